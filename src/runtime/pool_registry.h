// The pool registry: one table of every class pool of the runtime state with
// its name ("<Class>Buffer"), objects per chunk, release flag and place in the
// creation and deletion orders, plus the places of the runtime's buffers, the
// shared constants, the two row stores and the start-up hooks.
//
// Classes of later folders bind themselves to their places, so this folder
// includes none of their headers and the orders hold whatever the link order:
//   - a pooled class binds through the macros of pooled.h (by class name);
//   - a shared constant:  TALVIK_BIND_SHARED_CONSTANT(SharedConstant::x, make, destroy)
//   - a row store:        TALVIK_BIND_ROW_STORE(RowStore::x, make, destroy)
//   - a start-up hook:    TALVIK_BIND_STARTUP_HOOK(StartupHook::x, fn)
// A binding that arrives after its group was made is made at once.
#pragma once
#include <cstddef>
#include <cstdint>

#include "runtime/listbuffer.h"

// How to make the pool of one class, independent of the class's type.
struct PoolOps {
    std::size_t objectSize;
    Buffer* (*make)(const char* poolName, int perChunk, int release);
};

template <class T>
Buffer* talvik_make_list_buffer(const char* poolName, int perChunk, int release) {
    return new ListBuffer<T>(poolName, perChunk, release);
}

template <class T>
inline constexpr PoolOps talvik_pool_ops = {sizeof(T), &talvik_make_list_buffer<T>};

// The pool pointer of one pooled class; a constant-initialised static of the
// class's own .cpp (see pooled.h), so it is valid before any start-up code.
struct PoolPlace {
    const char* className;
    const PoolOps* ops;
    int tracked;
    Buffer* pool = nullptr;  // the pool, null while it does not exist
    int bound = 0;           // 1 once bound to the registry
    int entry = -1;          // registry row, -1 for a class without one

    constexpr PoolPlace(const char* c, const PoolOps* o, int t) : className(c), ops(o), tracked(t) {}
};

enum class PoolGroup { ValueAndBound, Node, ProgramGraph };

struct PoolEntry {
    const char* className;
    const char* poolName;
    int perChunk;
    int release;
    PoolGroup group;
    PoolPlace* place;  // null until the class binds
};

// Binds a class's place to its registry row (by class name; a namespace
// qualifier is ignored). A class without a row stays unbound to any group:
// its pool is made with talvik_make_pool only. Binding twice is harmless;
// two classes for one row end the run.
void talvik_bind_pool(PoolPlace& place);
// Destroys the place's pool if any and frees its registry row.
void talvik_unbind_pool(PoolPlace& place);

int pool_registry_size();
const PoolEntry& pool_registry_entry(int i);
const PoolEntry* pool_registry_find(const char* className);

// Reports an allocation or release for a class whose pool does not exist
// and takes the fatal exit.
[[noreturn]] void talvik_pool_missing(const PoolPlace& place, const char* op);

// Makes a pool for the place (when it has none) and returns it.
Buffer* talvik_make_pool(PoolPlace& place, const char* poolName, int perChunk, int release);
// Destroys the place's pool through its virtual destructor; null afterwards.
void talvik_destroy_pool(PoolPlace& place);
// Frees the chunks of the registry's pools that hold no live object;
// returns the bytes freed.
std::int64_t release_empty_pool_chunks();

// Creators and deleters. With force 0 a creator does nothing while the
// tracked heap's address map exists, and so does every deleter except
// delete_node_pools. Existing pools, buffers and constants are kept.
void create_char_and_value_buffers(int force);
void create_value_and_bound_pools(int force);
void create_node_pools();
void create_pg_pools(int force);
void create_shared_constants(int force);
void delete_shared_constants();
void delete_pg_pools();
void delete_node_pools();
void delete_value_and_bound_pools();
void delete_char_and_value_buffers();

// The start-up order of the creators (force 0, row stores included) and the
// teardown order of the deleters.
void run_pool_creation_sequence();
void run_pool_deletion_sequence();

// Set while delete_pg_pools destroys the program-graph pools.
extern int pg_pools_closing;

// ---- shared constants ----
enum class SharedConstant { defaultConstElem, zeroExprArc, emptySetArc, emptyIndexArea, emptyConstSet };
constexpr int kSharedConstantCount = 5;

// make() builds the constant; destroy(p) ends it as the constant requires
// (for an arc whose target stays live: the class's operator delete only).
// create_shared_constants makes them in enum order, then the type objects;
// delete_shared_constants ends the type objects 5..0, then the constants in
// reverse order. Null functions unbind.
void talvik_bind_shared_constant(SharedConstant which, void* (*make)(), void (*destroy)(void*));
void* talvik_shared_constant(SharedConstant which);
template <class T>
T* shared_constant(SharedConstant which) {
    return static_cast<T*>(talvik_shared_constant(which));
}
// The type objects: heap ints holding 0..5, told apart by identity; null
// while they do not exist.
int* talvik_type_object(int code);

// ---- row stores ("SetEvalRow", "ExprEvalRow", 100 values per chunk) ----
// The owning folder binds a maker and a destroyer; its own create/delete
// functions are then talvik_create_row_store(which, force) and
// talvik_delete_row_store(which), which follow the creators' rules above.
enum class RowStore { SetEvalRow, ExprEvalRow };

void talvik_bind_row_store(RowStore which, void* (*make)(const char* name, int valuesPerChunk),
                           void (*destroy)(void*));
void talvik_create_row_store(RowStore which, int force);
void talvik_delete_row_store(RowStore which);
void* talvik_row_store(RowStore which);

// ---- start-up hooks reached from the tracked heap's forced sequence ----
enum class StartupHook { CreateGlobalObjects, ResetSystemRegisters };

void talvik_bind_startup_hook(StartupHook which, void (*fn)(int force));
void talvik_run_startup_hook(StartupHook which, int force);

// Test aid: called with ("make" | "destroy" | "call", name) for every pool,
// buffer, constant, row store and hook the registry makes, destroys or calls.
using RegistryTrace = void (*)(const char* event, const char* name);
void talvik_set_registry_trace(RegistryTrace fn);

#define TALVIK_CAT_(a, b) a##b
#define TALVIK_CAT(a, b) TALVIK_CAT_(a, b)
#define TALVIK_BIND_SHARED_CONSTANT(WHICH, MAKE, DESTROY)                  \
    [[maybe_unused]] static const int TALVIK_CAT(talvik_bind_sc_, __COUNTER__) = \
        (talvik_bind_shared_constant(WHICH, MAKE, DESTROY), 0);
#define TALVIK_BIND_ROW_STORE(WHICH, MAKE, DESTROY)                        \
    [[maybe_unused]] static const int TALVIK_CAT(talvik_bind_rs_, __COUNTER__) = \
        (talvik_bind_row_store(WHICH, MAKE, DESTROY), 0);
#define TALVIK_BIND_STARTUP_HOOK(WHICH, FN)                                \
    [[maybe_unused]] static const int TALVIK_CAT(talvik_bind_sh_, __COUNTER__) = \
        (talvik_bind_startup_hook(WHICH, FN), 0);
