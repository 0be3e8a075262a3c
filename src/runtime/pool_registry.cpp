/*
 * Keeps one table of object pools and decides when they are made and destroyed, along with the
 * character and value buffers, shared constants, row stores and start-up hooks. A class binds its
 * place to a row; the pool is made when that row's group is created, or at binding if the group is
 * already live, so the two may happen in either order. Creators skip what exists and deleters skip
 * what is absent. For everything but the node pools, unforced creators and the deleters do nothing
 * while the hat map exists.
 */
#include "runtime/pool_registry.h"

#include <cstring>

#include "runtime/msg.h"
#include "runtime/tracked_heap.h"

int pg_pools_closing = 0;

namespace {

using G = PoolGroup;
// Both names come from the class name, so Value gives the pool name "ValueBuffer". The place stays
// null until talvik_bind_pool fills it.
#define POOL(C, N, R, GROUP) {#C, #C "Buffer", N, R, GROUP, nullptr}

// Creation order within each group is the order of the rows.
PoolEntry g_pools[] = {
    // create_value_and_bound_pools
    POOL(Value, 1000, 1, G::ValueAndBound),
    POOL(ConstElemNodeValue, 1000, 1, G::ValueAndBound),
    POOL(ConstElemNodeGeneral, 1000, 1, G::ValueAndBound),
    POOL(Bound, 100, 1, G::ValueAndBound),
    POOL(PGSet, 50, 1, G::ValueAndBound),
    POOL(PGSetArgPGSet, 50, 1, G::ValueAndBound),
    // create_node_pools
    POOL(ConstElemHashTable, 50, 1, G::Node),
    POOL(ConstSetNodeGeneral, 100, 1, G::Node),
    POOL(ConstSetNodeSequence, 100, 1, G::Node),
    POOL(ConstSetNodeInterval, 100, 1, G::Node),
    POOL(ConstExprNode, 100, 1, G::Node),
    POOL(ConstExprNodeRandom, 100, 1, G::Node),
    POOL(ConstIndexAreaGeneral, 100, 1, G::Node),
    POOL(ConstIndexAreaGraphAdj, 100, 1, G::Node),
    POOL(ExprSuperNode, 100, 1, G::Node),
    POOL(ExprEntityNode, 100, 1, G::Node),
    POOL(SetEntityNode, 100, 1, G::Node),
    POOL(ElemEntityNode, 100, 1, G::Node),
    POOL(EquationEntityNode, 100, 1, G::Node),
    POOL(ExprNameNode, 100, 1, G::Node),
    POOL(SetNameNode, 100, 1, G::Node),
    POOL(ElemNameNode, 100, 1, G::Node),
    POOL(EquationNameNode, 100, 1, G::Node),
    POOL(SetGraphNode, 100, 1, G::Node),
    POOL(ExprArc, 200, 1, G::Node),
    POOL(SetArc, 200, 1, G::Node),
    POOL(ElemArc, 200, 1, G::Node),
    POOL(EquationArc, 100, 1, G::Node),
    POOL(IndexAreaGroupData, 50, 1, G::Node),
    POOL(IndexArea, 50, 1, G::Node),
    POOL(ParentSetData, 50, 1, G::Node),
    POOL(ValueStream, 20, 1, G::Node),
    POOL(CompoundAreaCond, 10, 1, G::Node),
    POOL(PlainAreaCondElemAndExpr, 10, 1, G::Node),
    POOL(PlainAreaCondElemAndSet, 10, 1, G::Node),
    POOL(PlainAreaCondExprAndExpr, 10, 1, G::Node),
    POOL(PlainAreaCondElemAndElem, 10, 1, G::Node),
    POOL(DimextEFSet, 10, 1, G::Node),
    POOL(FilterEFSet, 10, 1, G::Node),
    POOL(MatchEF, 10, 1, G::Node),
    POOL(MapEFElem, 10, 1, G::Node),
    POOL(Element, 50, 1, G::Node),
    POOL(Parameter, 50, 1, G::Node),
    POOL(GraphEntity, 10, 1, G::Node),
    POOL(ElemNameMap, 30, 1, G::Node),
    POOL(MapEntity, 5, 1, G::Node),
    POOL(CPTerm, 10, 1, G::Node),
    POOL(CPVariable, 10, 1, G::Node),
    POOL(CPConst, 10, 1, G::Node),
    POOL(CPEquationIndexArea, 10, 1, G::Node),
    POOL(CPResult, 10, 1, G::Node),
    POOL(CPForStmt, 10, 1, G::Node),
    // create_pg_pools (then "PGExprNameCharBuffer")
    POOL(PGCharArg, 1000, 0, G::ProgramGraph),
    POOL(PGDoubleArg, 1000, 0, G::ProgramGraph),
    POOL(PGExprArg, 1000, 0, G::ProgramGraph),
    POOL(PGVarArg, 1000, 0, G::ProgramGraph),
    POOL(PGExprName, 1000, 0, G::ProgramGraph),
    POOL(PGExprSuper, 1000, 1, G::ProgramGraph),
    POOL(PGVar, 1000, 1, G::ProgramGraph),
    POOL(PGExprEntity, 1000, 1, G::ProgramGraph),
    POOL(PGExprMold, 1000, 1, G::ProgramGraph),
    POOL(PGExprMoldConts, 1000, 1, G::ProgramGraph),
};
#undef POOL
constexpr int kPoolCount = sizeof(g_pools) / sizeof(g_pools[0]);
// A row added to the table has to be counted here as well; the three groups make up 6 + 46 + 10.
static_assert(kPoolCount == 62, "the registry holds 62 pools");

// Every row of the Node group has to appear here, because deletion goes by this list and not by
// the table. A pool left out would survive while its group is marked as not live. The assertion
// below checks the number of names, not their spelling, and destroy_by_name passes over a name it
// can't find.
const char* const kNodeDeleteOrder[] = {
    "SetNameNode", "CPForStmt", "CPResult", "CPEquationIndexArea", "CPConst", "CPVariable", "CPTerm",
    "MapEntity", "ElemNameMap", "GraphEntity", "MatchEF", "MapEFElem", "FilterEFSet", "DimextEFSet",
    "Element", "Parameter", "PlainAreaCondElemAndElem", "PlainAreaCondExprAndExpr",
    "PlainAreaCondElemAndSet", "PlainAreaCondElemAndExpr", "CompoundAreaCond", "ValueStream",
    "ParentSetData", "IndexArea", "IndexAreaGroupData", "EquationArc", "ElemArc", "SetArc", "ExprArc",
    "SetGraphNode", "EquationNameNode", "ElemNameNode", "ExprNameNode", "EquationEntityNode",
    "ElemEntityNode", "SetEntityNode", "ExprEntityNode", "ExprSuperNode", "ConstIndexAreaGraphAdj",
    "ConstIndexAreaGeneral", "ConstExprNodeRandom", "ConstExprNode", "ConstSetNodeInterval",
    "ConstSetNodeSequence", "ConstSetNodeGeneral", "ConstElemHashTable"};
static_assert(sizeof(kNodeDeleteOrder) / sizeof(kNodeDeleteOrder[0]) == 46, "46 node pools");

// "PGExprNameCharBuffer" is destroyed between the first and second pool.
const char* const kPgDeleteOrder[] = {"PGExprSuper", "PGExprMold", "PGExprMoldConts", "PGExprEntity",
                                      "PGVar",       "PGExprName", "PGVarArg",        "PGExprArg",
                                      "PGDoubleArg", "PGCharArg"};

// Same order as creation, unlike the other two lists.
const char* const kValueDeleteOrder[] = {"Value", "ConstElemNodeValue", "ConstElemNodeGeneral",
                                         "Bound", "PGSet",              "PGSetArgPGSet"};

// Indexed by the PoolGroup value. A set flag means the group has been created, so a class that
// binds later gets its pool at once.
bool g_group_live[3] = {false, false, false};
RegistryTrace g_trace = nullptr;

void trace(const char* event, const char* name) {
    if (g_trace) g_trace(event, name);
}

// Drops any namespace, since the table holds bare class names: "a::b::Value" is looked up as
// "Value".
const char* unqualified(const char* name) {
    const char* p = std::strrchr(name, ':');
    return p ? p + 1 : name;
}

int find_pool(const char* className) {
    const char* n = unqualified(className);
    for (int i = 0; i < kPoolCount; ++i)
        if (std::strcmp(g_pools[i].className, n) == 0) return i;
    return -1;
}

void make_entry(PoolEntry& e) {
    // A row with no class bound is skipped and left for talvik_bind_pool to make. The test for an
    // existing pool lets the creators run again without replacing it.
    if (!e.place || e.place->pool) return;
    talvik_make_pool(*e.place, e.poolName, e.perChunk, e.release);
    trace("make", e.poolName);
}

void destroy_entry(PoolEntry& e) {
    if (!e.place || !e.place->pool) return;
    trace("destroy", e.poolName);
    talvik_destroy_pool(*e.place);
}

void make_group(PoolGroup g) {
    for (PoolEntry& e : g_pools)
        if (e.group == g) make_entry(e);
    // Set even if no class of the group is bound yet, which is what lets a later binding catch up.
    g_group_live[static_cast<int>(g)] = true;
}

void destroy_by_name(const char* className) {
    const int i = find_pool(className);
    if (i >= 0) destroy_entry(g_pools[i]);
}

ArrayBuffer* make_array_buffer(ArrayBuffer*& ptr, const char* name, int chunk) {
    if (!ptr) {
        ptr = new ArrayBuffer(name, chunk);
        trace("make", name);
    }
    return ptr;
}

template <class B>
void destroy_buffer(B*& ptr) {
    if (!ptr) return;
    // The name is read from the buffer itself, so the trace has to come before the delete.
    trace("destroy", ptr->name());
    delete ptr;
    ptr = nullptr;
}

// ---- shared constants, row stores, hooks ----
struct ConstantPlace {
    const char* name;
    void* value;
    void* (*make)();
    void (*destroy)(void*);
};
ConstantPlace g_constants[kSharedConstantCount] = {
    {"defaultConstElem", nullptr, nullptr, nullptr}, {"zeroExprArc", nullptr, nullptr, nullptr},
    {"emptySetArc", nullptr, nullptr, nullptr},      {"emptyIndexArea", nullptr, nullptr, nullptr},
    {"emptyConstSet", nullptr, nullptr, nullptr}};
int* g_type_objects[6] = {};
const char* const kTypeObjectNames[6] = {"typeObject0", "typeObject1", "typeObject2",
                                         "typeObject3", "typeObject4", "typeObject5"};
bool g_constants_live = false;
// Set while the makers run. It stops a nested create_shared_constants and makes a binding that
// arrives meanwhile record its maker without calling it.
bool g_constants_in_progress = false;

struct RowStorePlace {
    const char* name;
    int valuesPerChunk;
    void* store;
    void* (*make)(const char*, int);
    void (*destroy)(void*);
    // Records that creation was asked for, even when no maker was bound and store is still null; a
    // later binding then makes the store.
    bool live;
};
RowStorePlace g_row_stores[2] = {{"SetEvalRow", 100, nullptr, nullptr, nullptr, false},
                                 {"ExprEvalRow", 100, nullptr, nullptr, nullptr, false}};

struct HookPlace {
    const char* name;
    void (*fn)(int);
};
HookPlace g_hooks[2] = {{"create_global_objects", nullptr}, {"reset_system_registers", nullptr}};
bool g_forced_done = false;

void make_constant(ConstantPlace& c) {
    // A constant whose maker is not bound yet stays null; binding the maker later can still make
    // it.
    if (!c.make || c.value) return;
    c.value = c.make();
    trace("make", c.name);
}

void make_row_store(RowStorePlace& r) {
    if (!r.make || r.store) return;
    r.store = r.make(r.name, r.valuesPerChunk);
    trace("make", r.name);
}

}  // namespace

// ---- binding ----

void talvik_bind_pool(PoolPlace& place) {
    if (place.bound) return;
    const int i = find_pool(place.className);
    // Marked before the lookup result is tested, so a class with no row also counts as bound and
    // is not looked up again. The group creators don't reach its pool.
    place.bound = 1;
    if (i < 0) return;
    PoolEntry& e = g_pools[i];
    // A row has room for one place, so a second class with the same unqualified name ends the run
    // instead of displacing the first.
    if (e.place && e.place != &place) {
        MsgStream << "talvik_bind_pool: Impossible. two classes bound to " << e.poolName << "\n";
        fatal_exit();
    }
    e.place = &place;
    place.entry = i;
    if (g_group_live[static_cast<int>(e.group)]) make_entry(e);
}

// Destroys the pool first, then detaches the row, so the class can be bound again. The row is
// cleared only if it still points at this place.
void talvik_unbind_pool(PoolPlace& place) {
    talvik_destroy_pool(place);
    if (place.entry >= 0 && g_pools[place.entry].place == &place) g_pools[place.entry].place = nullptr;
    place.entry = -1;
    place.bound = 0;
}

int pool_registry_size() { return kPoolCount; }
const PoolEntry& pool_registry_entry(int i) { return g_pools[i]; }
const PoolEntry* pool_registry_find(const char* className) {
    const int i = find_pool(className);
    return i < 0 ? nullptr : &g_pools[i];
}

Buffer* talvik_make_pool(PoolPlace& place, const char* poolName, int perChunk, int release) {
    // The pool is built through the place's own ops, as the table knows just names and sizes. When
    // a pool already exists it is returned unchanged and the other arguments have no effect.
    if (!place.pool) place.pool = place.ops->make(poolName, perChunk, release);
    return place.pool;
}

void talvik_destroy_pool(PoolPlace& place) {
    if (!place.pool) return;
    // The pointer stays valid while the destructor runs: destructors of the
    // live objects may give further objects back to this same pool.
    delete place.pool;
    place.pool = nullptr;
}

// Rows without a pool are passed over; the result is the sum of what the existing pools report.
std::int64_t release_empty_pool_chunks() {
    std::int64_t freed = 0;
    for (PoolEntry& e : g_pools)
        if (e.place && e.place->pool) freed += e.place->pool->releaseEmptyChunks();
    return freed;
}

// ---- creators ----

void create_char_and_value_buffers(int force) {
    // A forced call goes ahead even when the hat map exists; run_forced_creation_sequence relies
    // on this.
    if (!force && hat_map_exists()) return;
    make_array_buffer(NameCharBuf, "NameCharBuf", 2000);
    if (!pBb) {
        pBb = new PtrBlockBuffer("pBb", 1000, 8);
        trace("make", "pBb");
    }
    make_array_buffer(ValueIntBuffer, "ValueIntBuffer", 2000);
    make_array_buffer(ValueDoubleBuffer, "ValueDoubleBuffer", 2000);
    make_array_buffer(ValueCharBuffer, "ValueCharBuffer", 2000);
}

void create_value_and_bound_pools(int force) {
    if (!force && hat_map_exists()) return;
    make_group(PoolGroup::ValueAndBound);
}

// Takes no force argument and does not consult the hat map, and neither does delete_node_pools.
void create_node_pools() { make_group(PoolGroup::Node); }

void create_pg_pools(int force) {
    if (!force && hat_map_exists()) return;
    make_group(PoolGroup::ProgramGraph);
    // Made after the pools of its group, yet destroyed second in delete_pg_pools.
    make_array_buffer(PGExprNameCharBuffer, "PGExprNameCharBuffer", 5000);
}

void create_shared_constants(int force) {
    if (!force && hat_map_exists()) return;
    // A constant's maker may reach the tracked heap, whose first use runs
    // the creators again: the constants under way are not made twice.
    if (g_constants_in_progress) return;
    g_constants_in_progress = true;
    for (ConstantPlace& c : g_constants) make_constant(c);
    for (int k = 0; k < 6; ++k) {
        if (g_type_objects[k]) continue;
        // The object holds its own code, so *talvik_type_object(3) is 3.
        g_type_objects[k] = new int(k);
        trace("make", kTypeObjectNames[k]);
    }
    // From here on, once the progress flag drops too, talvik_bind_shared_constant runs a newly
    // bound maker at once.
    g_constants_live = true;
    g_constants_in_progress = false;
}

// ---- deleters ----

void delete_shared_constants() {
    if (hat_map_exists()) return;
    // Reverse of creation: type objects 5 down to 0, then the constants from last to first.
    for (int k = 5; k >= 0; --k) {
        if (!g_type_objects[k]) continue;
        trace("destroy", kTypeObjectNames[k]);
        delete g_type_objects[k];
        g_type_objects[k] = nullptr;
    }
    for (int i = kSharedConstantCount - 1; i >= 0; --i) {
        ConstantPlace& c = g_constants[i];
        if (!c.value) continue;
        trace("destroy", c.name);
        void* v = c.value;
        // Cleared before the destroy call, so talvik_shared_constant returns null while it runs
        // and a nested deletion can't destroy the value twice.
        c.value = nullptr;
        if (c.destroy) c.destroy(v);
    }
    g_constants_live = false;
}

void delete_pg_pools() {
    if (hat_map_exists()) return;
    // Has external linkage, so code run by the objects' destructors can read it: 1 while the
    // program-graph pools are being torn down, 0 again once they are gone.
    pg_pools_closing = 1;
    destroy_by_name(kPgDeleteOrder[0]);
    destroy_buffer(PGExprNameCharBuffer);
    for (std::size_t i = 1; i < sizeof(kPgDeleteOrder) / sizeof(kPgDeleteOrder[0]); ++i)
        destroy_by_name(kPgDeleteOrder[i]);
    g_group_live[static_cast<int>(PoolGroup::ProgramGraph)] = false;
    pg_pools_closing = 0;
}

void delete_node_pools() {
    for (const char* n : kNodeDeleteOrder) destroy_by_name(n);
    // With the flag down, a class bound later waits for the next create_node_pools.
    g_group_live[static_cast<int>(PoolGroup::Node)] = false;
}

void delete_value_and_bound_pools() {
    if (hat_map_exists()) return;
    for (const char* n : kValueDeleteOrder) destroy_by_name(n);
    g_group_live[static_cast<int>(PoolGroup::ValueAndBound)] = false;
}

void delete_char_and_value_buffers() {
    if (hat_map_exists()) return;
    // Exact reverse of the order in create_char_and_value_buffers.
    destroy_buffer(ValueCharBuffer);
    destroy_buffer(ValueDoubleBuffer);
    destroy_buffer(ValueIntBuffer);
    destroy_buffer(pBb);
    destroy_buffer(NameCharBuf);
}

// If the hat map already exists, the node pools are the one part made here, since the other
// creators are called without force.
void run_pool_creation_sequence() {
    create_char_and_value_buffers(0);
    create_value_and_bound_pools(0);
    create_node_pools();
    talvik_create_row_store(RowStore::SetEvalRow, 0);
    talvik_create_row_store(RowStore::ExprEvalRow, 0);
    create_pg_pools(0);
    create_shared_constants(0);
}

// Constants go first and the character and value buffers last, mirroring creation. While the hat
// map exists, the node pools are removed and the other steps return at once.
void run_pool_deletion_sequence() {
    delete_shared_constants();
    delete_pg_pools();
    talvik_delete_row_store(RowStore::ExprEvalRow);
    talvik_delete_row_store(RowStore::SetEvalRow);
    delete_node_pools();
    delete_value_and_bound_pools();
    delete_char_and_value_buffers();
}

// The tracked heap's first allocation makes everything outside the node
// pools, by force, in this order.
void run_forced_creation_sequence() {
    // Objects already made are kept, because force overrides the hat map test and not the tests
    // for existing objects.
    create_char_and_value_buffers(1);
    create_value_and_bound_pools(1);
    create_pg_pools(1);
    create_shared_constants(1);
    talvik_run_startup_hook(StartupHook::CreateGlobalObjects, 1);
    talvik_run_startup_hook(StartupHook::ResetSystemRegisters, 1);
    talvik_create_row_store(RowStore::SetEvalRow, 1);
    talvik_create_row_store(RowStore::ExprEvalRow, 1);
    // From now on talvik_bind_startup_hook runs a hook as soon as it is bound, since this sequence
    // has already passed it by.
    g_forced_done = true;
}

// ---- shared constants ----

void talvik_bind_shared_constant(SharedConstant which, void* (*make)(), void (*destroy)(void*)) {
    ConstantPlace& c = g_constants[static_cast<int>(which)];
    c.make = make;
    c.destroy = destroy;
    // During a creation pass the maker is just recorded, so binding does not run it from inside
    // another constant's maker.
    if (g_constants_live && !g_constants_in_progress) make_constant(c);
}

void* talvik_shared_constant(SharedConstant which) { return g_constants[static_cast<int>(which)].value; }

// Null for a code outside 0 to 5, and also before creation and after deletion.
int* talvik_type_object(int code) { return code >= 0 && code < 6 ? g_type_objects[code] : nullptr; }

// ---- row stores ----

void talvik_bind_row_store(RowStore which, void* (*make)(const char*, int), void (*destroy)(void*)) {
    RowStorePlace& r = g_row_stores[static_cast<int>(which)];
    r.make = make;
    r.destroy = destroy;
    // Creation came before the binding, so the store it could not make then is made now.
    if (r.live) make_row_store(r);
}

void talvik_create_row_store(RowStore which, int force) {
    if (!force && hat_map_exists()) return;
    RowStorePlace& r = g_row_stores[static_cast<int>(which)];
    make_row_store(r);
    r.live = true;
}

void talvik_delete_row_store(RowStore which) {
    if (hat_map_exists()) return;
    RowStorePlace& r = g_row_stores[static_cast<int>(which)];
    // Dropped before the store is tested, so a store that was never made also stops waiting for
    // its maker.
    r.live = false;
    if (!r.store) return;
    trace("destroy", r.name);
    void* s = r.store;
    // Cleared before the destroy call, so talvik_row_store does not hand out a store that is being
    // destroyed.
    r.store = nullptr;
    if (r.destroy) r.destroy(s);
}

void* talvik_row_store(RowStore which) { return g_row_stores[static_cast<int>(which)].store; }

// ---- start-up hooks ----

void talvik_bind_startup_hook(StartupHook which, void (*fn)(int)) {
    HookPlace& h = g_hooks[static_cast<int>(which)];
    h.fn = fn;
    // Bound after the tracked heap's forced sequence: catch up.
    if (fn && g_forced_done) talvik_run_startup_hook(which, 1);
}

void talvik_run_startup_hook(StartupHook which, int force) {
    HookPlace& h = g_hooks[static_cast<int>(which)];
    // An unbound hook is skipped without a trace; the forced sequence may run before its owner has
    // bound it.
    if (!h.fn) return;
    trace("call", h.name);
    h.fn(force);
}

void talvik_set_registry_trace(RegistryTrace fn) { g_trace = fn; }

void talvik_pool_missing(const PoolPlace& place, const char* op) {
    // For the Value row and op "f" the text is "Value::f() Impossible. ValueBuffer does not
    // exist". A place with no row has no pool name, so its class name is used instead.
    const PoolEntry* e = place.entry >= 0 ? &g_pools[place.entry] : nullptr;
    MsgStream << place.className << "::" << op << "() Impossible. ";
    if (e)
        MsgStream << e->poolName;
    else
        MsgStream << "the pool of " << place.className;
    MsgStream << " does not exist\n";
    fatal_exit();
}
