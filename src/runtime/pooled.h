// Pooled allocation for model node classes.
//
//   class Foo { TALVIK_POOLED_CLASS(Foo) ... };      // in the class body
//   TALVIK_POOLED_TRACKED_IMPL(Foo)                   // in one .cpp: pool, or tracked heap when no pool
//   TALVIK_POOLED_PLAIN_IMPL(Foo)                     // in one .cpp: the pool must exist
//
// The IMPL macro defines the class's pool place and binds it, by class name,
// to its row of the pool registry (pool_registry.h); the registry's creators
// then make the pool "FooBuffer" in its turn. `new Foo` takes an object from
// that pool; `delete` gives it back. A class without a registry row (a test
// class) gets its pool from talvik_make_pool(Foo::talvikPoolPlace(), ...).
// TALVIK_POOLED_CLASS leaves the access at public.
#pragma once
#include <cstddef>
#include <new>

#include "runtime/listbuffer.h"
#include "runtime/pool_registry.h"
#include "runtime/tracked_heap.h"

#define TALVIK_POOLED_CLASS(T)                                  \
public:                                                         \
    [[maybe_unused]] static void* operator new(std::size_t size);            \
    [[maybe_unused]] static void operator delete(void* p, std::size_t size); \
    [[maybe_unused]] static PoolPlace& talvikPoolPlace();                    \
    template <class>                                                         \
    friend class ::ListBuffer;

#define TALVIK_POOLED_PLAIN_IMPL(T) TALVIK_POOLED_IMPL_(T, 0, TALVIK_CAT(talvik_pool_place_, __COUNTER__))
#define TALVIK_POOLED_TRACKED_IMPL(T) TALVIK_POOLED_IMPL_(T, 1, TALVIK_CAT(talvik_pool_place_, __COUNTER__))

#define TALVIK_POOLED_IMPL_(T, TRACKED, PLACE)                                                     \
    static PoolPlace PLACE(#T, &talvik_pool_ops<T>, TRACKED);                                      \
    [[maybe_unused]] static const int TALVIK_CAT(PLACE, _bound) = (talvik_bind_pool(PLACE), 0);    \
    PoolPlace& T::talvikPoolPlace() { return PLACE; }                                              \
    void* T::operator new(std::size_t size) { return talvik_pooled_new<T, TRACKED>(PLACE, size); } \
    void T::operator delete(void* p, std::size_t size) { talvik_pooled_delete<T, TRACKED>(PLACE, p, size); }

// The pool of a pooled class, null while it does not exist.
template <class T>
ListBuffer<T>* pool_of() {
    return static_cast<ListBuffer<T>*>(T::talvikPoolPlace().pool);
}

template <class T, int Tracked>
inline void* talvik_pooled_new(PoolPlace& place, std::size_t size) {
    if (Buffer* b = place.pool) return static_cast<ListBuffer<T>*>(b)->get(size);
    if (!place.bound) {
        // Allocated before the class's binder ran (static initialisation).
        talvik_bind_pool(place);
        if (Buffer* b = place.pool) return static_cast<ListBuffer<T>*>(b)->get(size);
    }
    if (Tracked) return talvik_hatget(size);
    talvik_pool_missing(place, "operator new");
}

template <class T, int Tracked>
inline void talvik_pooled_delete(PoolPlace& place, void* p, std::size_t size) {
    if (!p) return;
    if (Tracked && !talvik_hatrelease(p, size)) return;
    Buffer* b = place.pool;
    if (!b) talvik_pool_missing(place, "operator delete");
    static_cast<ListBuffer<T>*>(b)->put(p, size);
}
