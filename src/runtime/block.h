// Block<T>: the runtime's growable array. It keeps the array and its
// capacity; the owner keeps the element count beside it.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>
#include <type_traits>
#include <utility>

#include "runtime/alloc.h"

[[noreturn]] void talvik_block_out_of_memory();

template <class T>
class Block {
public:
    T* data = nullptr;
    std::int64_t capacity = 0;

    Block() = default;
    // n value-initialised elements (no array when n is 0).
    explicit Block(std::int64_t n) { resize(n); }
    ~Block() { delete[] data; }

    Block(const Block&) = delete;
    Block& operator=(const Block&) = delete;
    Block(Block&& o) noexcept : data(o.data), capacity(o.capacity) {
        o.data = nullptr;
        o.capacity = 0;
    }
    Block& operator=(Block&& o) noexcept {
        if (this != &o) {
            delete[] data;
            data = o.data;
            capacity = o.capacity;
            o.data = nullptr;
            o.capacity = 0;
        }
        return *this;
    }

    T& operator[](std::int64_t i) { return data[i]; }
    const T& operator[](std::int64_t i) const { return data[i]; }

    // Makes the capacity exactly n, keeping the first min(n, capacity)
    // elements; new elements are value-initialised. Same capacity: no-op.
    void resize(std::int64_t n) {
        if (n == capacity) return;
        if (n < 0 || static_cast<std::uint64_t>(n) > max_elements()) talvik_block_out_of_memory();
        T* nd = nullptr;
        if (n > 0) {
            if (talvik_alloc_should_fail()) talvik_block_out_of_memory();
            const std::int64_t keep = n < capacity ? n : capacity;
            if constexpr (std::is_trivially_copyable<T>::value && std::is_trivially_default_constructible<T>::value) {
                // Plain data: copy the kept part and zero only the new tail.
                nd = new (std::nothrow) T[static_cast<std::size_t>(n)];
                if (!nd) talvik_block_out_of_memory();
                if (keep > 0) std::memcpy(nd, data, static_cast<std::size_t>(keep) * sizeof(T));
                std::memset(static_cast<void*>(nd + keep), 0, static_cast<std::size_t>(n - keep) * sizeof(T));
            } else {
                nd = new (std::nothrow) T[static_cast<std::size_t>(n)]();
                if (!nd) talvik_block_out_of_memory();
                for (std::int64_t i = 0; i < keep; ++i) nd[i] = std::move(data[i]);
            }
        }
        delete[] data;
        data = nd;
        capacity = n;
    }

    // Capacity exactly n with unspecified contents, for an owner that writes
    // every element before reading it (no zeroing, nothing kept). Plain data
    // only. Same capacity: the contents stay.
    void resizeUninit(std::int64_t n) {
        static_assert(std::is_trivially_copyable<T>::value && std::is_trivially_default_constructible<T>::value,
                      "resizeUninit is for plain data");
        if (n == capacity) return;
        if (n < 0 || static_cast<std::uint64_t>(n) > max_elements()) talvik_block_out_of_memory();
        delete[] data;
        data = nullptr;
        capacity = 0;
        if (n > 0) {
            if (talvik_alloc_should_fail()) talvik_block_out_of_memory();
            data = new (std::nothrow) T[static_cast<std::size_t>(n)];
            if (!data) talvik_block_out_of_memory();
            capacity = n;
        }
    }

    // Doubling rule: room for at least m elements, from max(capacity, 1)
    // doubled until it reaches m. Never shrinks.
    void grow(std::int64_t m) {
        if (m <= capacity) return;
        std::int64_t c = capacity < 1 ? 1 : capacity;
        while (c < m) {
            if (c > INT64_MAX / 2) talvik_block_out_of_memory();
            c *= 2;
        }
        resize(c);
    }

    // Appends the other block's elements behind this block's capacity.
    void append(const Block& other) {
        if (other.capacity == 0) return;
        const std::int64_t old = capacity;
        if (other.capacity > INT64_MAX - old) talvik_block_out_of_memory();
        if (&other == this) {
            resize(old * 2);
            for (std::int64_t i = 0; i < old; ++i) data[old + i] = data[i];
            return;
        }
        resize(old + other.capacity);
        for (std::int64_t i = 0; i < other.capacity; ++i) data[old + i] = other.data[i];
    }

private:
    static constexpr std::uint64_t max_elements() {
        return static_cast<std::uint64_t>(PTRDIFF_MAX) / (sizeof(T) + 16);
    }
};
