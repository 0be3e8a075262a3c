// Stand-ins for the classes, constants and row stores of later folders, bound
// to the registry for the length of a test.
#pragma once
#include <memory>
#include <string>
#include <vector>

#include "runtime/pool_registry.h"

// Stands in for a pooled class: records pg_pools_closing when destroyed.
struct Filler {
    void* a = nullptr;
    void* b = nullptr;
    double c = 0;
    // Logs the flag's value at the moment of destruction, which lets a test see in which phase a
    // pool was emptied. Without a log nothing is recorded.
    ~Filler() {
        if (closing_log) closing_log->push_back(pg_pools_closing);
    }
    // Shared by all Fillers and not owned. While set, it must point to a vector that outlives the
    // Fillers destroyed in that time.
    static std::vector<int>* closing_log;
};

// Call bind() first, then takeOver() as needed, and unbind() before this object goes away: the
// registry holds the addresses of the places owned here, and there is no destructor that withdraws
// them.
struct RegistryStandIns {
    // Held by pointer so that a place keeps its address when the vector grows; the registry refers
    // to it by that address.
    std::vector<std::unique_ptr<PoolPlace>> places;
    std::vector<PoolPlace*> displaced;  // real classes' places taken over for a test
    // Static, as are the functions below, because the registry takes plain function pointers
    // without an object.
    static std::vector<std::string> events;
    static int constants_made;

    static void record(const char* event, const char* name) { events.push_back(std::string(event) + " " + name); }
    // Each constant gets the next number, so two constants never hold the same value in one test
    // program as long as the counter is not reset.
    static void* make_constant() { return new int(++constants_made); }
    static void destroy_constant(void* p) { delete static_cast<int*>(p); }
    // The store is a string that records its arguments: name "row" and per 8 give "row:8".
    static void* make_store(const char* name, int per) { return new std::string(name + (":" + std::to_string(per))); }
    static void destroy_store(void* p) { delete static_cast<std::string*>(p); }

    // Binds a Filler pool to every row that no real class has bound, and
    // stand-ins to the constants and row stores.
    void bind(int tracked) {
        // A row that already has a place is left alone, so calling this in a program that links
        // real classes fills only the gaps.
        for (int i = 0; i < pool_registry_size(); ++i) {
            const PoolEntry& e = pool_registry_entry(i);
            if (e.place) continue;
            places.push_back(std::make_unique<PoolPlace>(e.className, &talvik_pool_ops<Filler>, tracked));
            talvik_bind_pool(*places.back());
        }
        for (int k = 0; k < kSharedConstantCount; ++k)
            talvik_bind_shared_constant(static_cast<SharedConstant>(k), make_constant, destroy_constant);
        talvik_bind_row_store(RowStore::SetEvalRow, make_store, destroy_store);
        talvik_bind_row_store(RowStore::ExprEvalRow, make_store, destroy_store);
        // Cleared and traced last, so the log starts empty, without events from the binding above.
        events.clear();
        talvik_set_registry_trace(record);
    }
    // Puts a Filler pool in the row of a class that a later folder has bound
    // already, for the length of the test; unbind() gives the row back.
    void takeOver(const char* className, int tracked) {
        const PoolEntry* e = pool_registry_find(className);
        if (!e || !e->place) return;
        bool ours = false;
        for (auto& p : places) ours = ours || p.get() == e->place;
        if (ours) return;
        // The real place is remembered before it is unbound, as unbind() needs it to restore the
        // row. The row is emptied first and only then given to the Filler pool.
        PoolPlace* real = e->place;
        talvik_unbind_pool(*real);
        displaced.push_back(real);
        places.push_back(std::make_unique<PoolPlace>(real->className, &talvik_pool_ops<Filler>, tracked));
        talvik_bind_pool(*places.back());
    }
    void unbind() {
        talvik_set_registry_trace(nullptr);
        for (auto& p : places) talvik_unbind_pool(*p);
        places.clear();
        for (PoolPlace* real : displaced) talvik_bind_pool(*real);
        displaced.clear();
        for (int k = 0; k < kSharedConstantCount; ++k)
            talvik_bind_shared_constant(static_cast<SharedConstant>(k), nullptr, nullptr);
        talvik_bind_row_store(RowStore::SetEvalRow, nullptr, nullptr);
        talvik_bind_row_store(RowStore::ExprEvalRow, nullptr, nullptr);
    }
    // Null when the class is unknown or its row has no place; otherwise whatever pool the place
    // currently holds.
    Buffer* pool(const char* className) {
        const PoolEntry* e = pool_registry_find(className);
        return e && e->place ? e->place->pool : nullptr;
    }
    // The cast is unchecked. It is valid only for a row that holds a Filler pool, so a class with
    // a real place needs takeOver() first.
    ListBuffer<Filler>* filler_pool(const char* className) {
        return static_cast<ListBuffer<Filler>*>(pool(className));
    }
};

// The orders of the pools, buffers and constants as the runtime state makes
// and destroys them.
namespace order {
inline const std::vector<std::string> value_pools = {"Value", "ConstElemNodeValue", "ConstElemNodeGeneral",
                                                     "Bound", "PGSet",              "PGSetArgPGSet"};
inline const std::vector<std::string> node_pools_made = {
    "ConstElemHashTable", "ConstSetNodeGeneral", "ConstSetNodeSequence", "ConstSetNodeInterval",
    "ConstExprNode", "ConstExprNodeRandom", "ConstIndexAreaGeneral", "ConstIndexAreaGraphAdj",
    "ExprSuperNode", "ExprEntityNode", "SetEntityNode", "ElemEntityNode", "EquationEntityNode",
    "ExprNameNode", "SetNameNode", "ElemNameNode", "EquationNameNode", "SetGraphNode", "ExprArc", "SetArc",
    "ElemArc", "EquationArc", "IndexAreaGroupData", "IndexArea", "ParentSetData", "ValueStream",
    "CompoundAreaCond", "PlainAreaCondElemAndExpr", "PlainAreaCondElemAndSet", "PlainAreaCondExprAndExpr",
    "PlainAreaCondElemAndElem", "DimextEFSet", "FilterEFSet", "MatchEF", "MapEFElem", "Element", "Parameter",
    "GraphEntity", "ElemNameMap", "MapEntity", "CPTerm", "CPVariable", "CPConst", "CPEquationIndexArea",
    "CPResult", "CPForStmt"};
// Not simply the reverse of node_pools_made, so it can't be derived from it: SetNameNode goes
// first, MatchEF goes before MapEFElem, and Element and Parameter follow the four EF classes in
// the order they were made.
inline const std::vector<std::string> node_pools_destroyed = {
    "SetNameNode", "CPForStmt", "CPResult", "CPEquationIndexArea", "CPConst", "CPVariable", "CPTerm",
    "MapEntity", "ElemNameMap", "GraphEntity", "MatchEF", "MapEFElem", "FilterEFSet", "DimextEFSet",
    "Element", "Parameter", "PlainAreaCondElemAndElem", "PlainAreaCondExprAndExpr",
    "PlainAreaCondElemAndSet", "PlainAreaCondElemAndExpr", "CompoundAreaCond", "ValueStream",
    "ParentSetData", "IndexArea", "IndexAreaGroupData", "EquationArc", "ElemArc", "SetArc", "ExprArc",
    "SetGraphNode", "EquationNameNode", "ElemNameNode", "ExprNameNode", "EquationEntityNode",
    "ElemEntityNode", "SetEntityNode", "ExprEntityNode", "ExprSuperNode", "ConstIndexAreaGraphAdj",
    "ConstIndexAreaGeneral", "ConstExprNodeRandom", "ConstExprNode", "ConstSetNodeInterval",
    "ConstSetNodeSequence", "ConstSetNodeGeneral", "ConstElemHashTable"};
inline const std::vector<std::string> pg_pools_made = {"PGCharArg",   "PGDoubleArg", "PGExprArg",    "PGVarArg",
                                                       "PGExprName",  "PGExprSuper", "PGVar",        "PGExprEntity",
                                                       "PGExprMold",  "PGExprMoldConts"};
inline const std::vector<std::string> constants = {"defaultConstElem", "zeroExprArc", "emptySetArc",
                                                   "emptyIndexArea", "emptyConstSet"};

// Appends one event per class in the form that record() writes, so "make" and "Bound" give "make
// BoundBuffer".
inline void add_pools(std::vector<std::string>& out, const char* event, const std::vector<std::string>& classes) {
    for (const std::string& c : classes) out.push_back(std::string(event) + " " + c + "Buffer");
}
inline std::vector<std::string> buffers_made() {
    return {"make NameCharBuf", "make pBb", "make ValueIntBuffer", "make ValueDoubleBuffer", "make ValueCharBuffer"};
}
// Eleven events: the five named constants, then typeObject0 to typeObject5.
inline std::vector<std::string> constants_made() {
    std::vector<std::string> v;
    for (const std::string& c : constants) v.push_back("make " + c);
    for (int k = 0; k < 6; ++k) v.push_back("make typeObject" + std::to_string(k));
    return v;
}
}  // namespace order
