// Growable array {data, capacity} without an element count; the owner keeps
// the count. Interim until the runtime's Block<T> is in place.
#pragma once
#include <algorithm>

template <class T>
class Block {
public:
    T* data = nullptr;
    int capacity = 0;

    Block() = default;
    explicit Block(int n) { resize(n); }
    Block(const Block&) = delete;
    Block& operator=(const Block&) = delete;
    ~Block() { delete[] data; }

    void resize(int n) {
        if (n == capacity) return;
        T* nd = n > 0 ? new T[n]() : nullptr;
        int keep = std::min(n, capacity);
        for (int i = 0; i < keep; ++i) nd[i] = data[i];
        delete[] data;
        data = nd;
        capacity = n;
    }
    T& operator[](int i) { return data[i]; }
    const T& operator[](int i) const { return data[i]; }
};

// Grows b by doubling from max(capacity, 1) until it holds `needed` entries.
template <class T>
inline void grow_block(Block<T>& b, int needed) {
    if (b.capacity >= needed) return;
    int c = std::max(b.capacity, 1);
    while (c < needed) c *= 2;
    b.resize(c);
}
