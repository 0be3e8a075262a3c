// Block<T>: the runtime's growable array. It keeps the array and its
// capacity; the owner keeps the element count beside it.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <type_traits>
#include <utility>

#include "platform/heap_settings.h"
#include "platform/zero_area.h"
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
    ~Block() { release(data); }

    Block(const Block&) = delete;
    Block& operator=(const Block&) = delete;
    Block(Block&& o) noexcept : data(o.data), capacity(o.capacity) {
        o.data = nullptr;
        o.capacity = 0;
    }
    Block& operator=(Block&& o) noexcept {
        if (this != &o) {
            release(data);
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
        if constexpr (kPlain) {
            // Plain data lives in malloc'ed memory: the allocator extends or
            // remaps the array in place where it can, instead of copying it
            // at every growth. Only the new tail is zeroed.
            refitPlain(n, true);
        } else {
            T* nd = nullptr;
            if (n > 0) {
                if (talvik_alloc_should_fail()) talvik_block_out_of_memory();
                const std::int64_t keep = n < capacity ? n : capacity;
                nd = new (std::nothrow) T[static_cast<std::size_t>(n)]();
                if (!nd) talvik_block_out_of_memory();
                for (std::int64_t i = 0; i < keep; ++i) nd[i] = std::move(data[i]);
            }
            delete[] data;
            data = nd;
            capacity = n;
        }
    }

    // Capacity exactly n with unspecified contents, for an owner that writes
    // every element before reading it (no zeroing, nothing kept). Plain data
    // only. Same capacity: the contents stay.
    void resizeUninit(std::int64_t n) {
        static_assert(kPlain, "resizeUninit is for plain data");
        if (n == capacity) return;
        if (n < 0 || static_cast<std::uint64_t>(n) > max_elements()) talvik_block_out_of_memory();
        std::free(data);
        data = nullptr;
        capacity = 0;
        if (n > 0) {
            if (talvik_alloc_should_fail()) talvik_block_out_of_memory();
            data = static_cast<T*>(std::malloc(static_cast<std::size_t>(n) * sizeof(T)));
            if (!data) talvik_block_out_of_memory();
            capacity = n;
        }
    }

    // Doubling rule: room for at least m elements, from max(capacity, 1)
    // doubled until it reaches m. Never shrinks.
    void grow(std::int64_t m) {
        if (m > capacity) resize(doubledCapacity(m));
    }

    // The same three for an owner that writes every slot it takes before
    // reading it: the elements in use are kept, the new part is left
    // unwritten, so its memory is first touched where it is used. Plain
    // data only.
    // Capacity exactly n (no array when n is 0).
    void resizeKeepUninit(std::int64_t n) {
        static_assert(kPlain, "resizeKeepUninit is for plain data");
        if (n == capacity) return;
        if (n < 0 || static_cast<std::uint64_t>(n) > max_elements()) talvik_block_out_of_memory();
        refitPlain(n, false);
    }
    // Room for at least m elements by the doubling rule of grow.
    void growUninit(std::int64_t m) {
        if (m > capacity) resizeKeepUninit(doubledCapacity(m));
    }
    // Room for at least m elements, exactly m when it has to grow.
    void reserveUninit(std::int64_t m) {
        if (m > capacity) resizeKeepUninit(m);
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
    static constexpr bool kPlain = std::is_trivially_copyable<T>::value &&
                                   std::is_trivially_default_constructible<T>::value &&
                                   alignof(T) <= alignof(std::max_align_t);

    // max(capacity, 1) doubled until it reaches m (> capacity).
    std::int64_t doubledCapacity(std::int64_t m) const {
        std::int64_t c = capacity < 1 ? 1 : capacity;
        while (c < m) {
            if (c > INT64_MAX / 2) talvik_block_out_of_memory();
            c *= 2;
        }
        return c;
    }

    // Plain data lives in malloc'ed memory: the allocator extends or remaps
    // the array in place where it can, instead of copying it at every
    // growth. n is checked; the new tail is zeroed when asked.
    void refitPlain(std::int64_t n, bool zeroTail) {
        if (n == 0) {
            std::free(data);
            data = nullptr;
            capacity = 0;
            return;
        }
        if (talvik_alloc_should_fail()) talvik_block_out_of_memory();
        const std::size_t bytes = static_cast<std::size_t>(n) * sizeof(T);
        if (n > capacity && capacity > 0 && bytes >= kFreshGrowFrom && bytes < platform::kHeapMappedFrom) {
            growFresh(n, zeroTail);
            return;
        }
        T* nd = static_cast<T*>(std::realloc(static_cast<void*>(data), bytes));
        if (!nd) talvik_block_out_of_memory();
        if (zeroTail && n > capacity) {
            const std::size_t tail = static_cast<std::size_t>(n - capacity) * sizeof(T);
            // The clear writes every page of the tail: bring them in at once.
            platform::populate_pages(static_cast<void*>(nd + capacity), tail);
            std::memset(static_cast<void*>(nd + capacity), 0, tail);
        }
        data = nd;
        capacity = n;
    }

    // Growth of a heap array of some size: a moved array would be copied
    // into fresh pages one fault at a time, so the new block is taken
    // directly and the pages the copy (and a cleared tail) will write come
    // in at once.
    static constexpr std::size_t kFreshGrowFrom = std::size_t(64) << 10;
    void growFresh(std::int64_t n, bool zeroTail) {
        const std::size_t bytes = static_cast<std::size_t>(n) * sizeof(T);
        const std::size_t kept = static_cast<std::size_t>(capacity) * sizeof(T);
        T* nd = static_cast<T*>(std::malloc(bytes));
        if (!nd) talvik_block_out_of_memory();
        platform::populate_pages(static_cast<void*>(nd), zeroTail ? bytes : kept);
        std::memcpy(static_cast<void*>(nd), static_cast<const void*>(data), kept);
        if (zeroTail) std::memset(static_cast<void*>(reinterpret_cast<char*>(nd) + kept), 0, bytes - kept);
        std::free(data);
        data = nd;
        capacity = n;
    }

    static void release(T* p) {
        if constexpr (kPlain)
            std::free(p);
        else
            delete[] p;
    }

    static constexpr std::uint64_t max_elements() {
        return static_cast<std::uint64_t>(PTRDIFF_MAX) / (sizeof(T) + 16);
    }
};
