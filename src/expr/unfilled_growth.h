// Growth of a Block of plain data for owners that write every slot they
// take before reading it: the new part is left unwritten, so memory is first
// touched where it is used instead of by a zero-fill ahead of it.
#pragma once
#include <cstdint>
#include <cstdlib>
#include <type_traits>

#include "runtime/alloc.h"
#include "runtime/block.h"

// Capacity exactly n (n > 0), keeping the first min(n, capacity) elements.
template <class T>
void block_refit_unfilled(Block<T>& b, std::int64_t n) {
    static_assert(std::is_trivially_copyable<T>::value, "plain data only");
    if (talvik_alloc_should_fail()) talvik_block_out_of_memory();
    T* nd = static_cast<T*>(std::realloc(static_cast<void*>(b.data), static_cast<std::size_t>(n) * sizeof(T)));
    if (!nd) talvik_block_out_of_memory();
    b.data = nd;
    b.capacity = n;
}

// Room for at least m elements by the doubling rule of Block::grow.
template <class T>
inline void block_grow_unfilled(Block<T>& b, std::int64_t m) {
    if (m <= b.capacity) return;
    std::int64_t c = b.capacity < 1 ? 1 : b.capacity;
    while (c < m) c *= 2;
    block_refit_unfilled(b, c);
}

// Room for at least m elements, exactly m when it has to grow.
template <class T>
inline void block_reserve_unfilled(Block<T>& b, std::int64_t m) {
    if (m > b.capacity) block_refit_unfilled(b, m);
}

// Capacity exactly n; no array when n is 0.
template <class T>
inline void block_fit_unfilled(Block<T>& b, std::int64_t n) {
    if (n == b.capacity) return;
    if (n == 0)
        b.resize(0);
    else
        block_refit_unfilled(b, n);
}
