// Pooled allocation for model node classes.
//
//   class Foo { TALVIK_POOLED_CLASS(Foo) ... };      // in the class body
//   TALVIK_POOLED_TRACKED_IMPL(Foo)                   // in one .cpp: pool, or tracked heap when no pool
//   TALVIK_POOLED_PLAIN_IMPL(Foo)                     // in one .cpp: the pool must exist
//
// Interim form: plain heap allocation until the pools are in place.
#pragma once
#include <cstddef>
#include <new>

#define TALVIK_POOLED_CLASS(T)                                  \
public:                                                         \
    static void* operator new(std::size_t size);                \
    static void operator delete(void* p, std::size_t size);

#define TALVIK_POOLED_PLAIN_IMPL(T)                                                  \
    void* T::operator new(std::size_t size) { return ::operator new(size); }         \
    void T::operator delete(void* p, std::size_t) { ::operator delete(p); }

#define TALVIK_POOLED_TRACKED_IMPL(T) TALVIK_POOLED_PLAIN_IMPL(T)
