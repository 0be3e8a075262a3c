// Interim growable array for the expression folder, with the runtime's
// Block<T> interface (data, capacity, exact resize). Replaced by the
// runtime's own Block<T> once the memory foundation is merged.
#pragma once
#include <cstdio>
#include <cstdlib>
#include <new>

namespace expr_interim {

template <class T>
struct Block {
    T* data = nullptr;
    int capacity = 0;

    Block() = default;
    explicit Block(int n) { resize(n); }
    Block(const Block&) = delete;
    Block& operator=(const Block&) = delete;
    ~Block() { delete[] data; }

    // Makes the capacity exactly n, keeping the first min(n, capacity) entries.
    void resize(int n) {
        if (n == capacity) return;
        T* p = nullptr;
        if (n > 0) {
            p = new (std::nothrow) T[n];
            if (!p) {
                std::fputs("Block<T>: Out of memory\n", stderr);
                std::exit(1);
            }
            int keep = n < capacity ? n : capacity;
            for (int i = 0; i < keep; ++i) p[i] = data[i];
        }
        delete[] data;
        data = p;
        capacity = n;
    }
    T& operator[](int i) { return data[i]; }
    const T& operator[](int i) const { return data[i]; }
};

// The growth rule of the engine and the argument lists: max(capacity, 1)
// doubled until it holds n entries; a capacity that suffices stays.
template <class T>
inline void grow_to(Block<T>& b, int n) {
    if (b.capacity >= n) return;
    long c = b.capacity > 0 ? b.capacity : 1;
    while (c < n) c *= 2;
    b.resize(static_cast<int>(c));
}

}  // namespace expr_interim

using expr_interim::Block;
using expr_interim::grow_to;
