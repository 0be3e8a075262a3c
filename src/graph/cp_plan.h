// The expansion plan of an indexed equation of degree at most two: a tree of
// loop nodes (CPForStmt) over index areas whose constant factors (CPConst)
// are evaluated to numbers, whose variable factors (CPVariable) are resolved
// to model variables, and whose products (CPTerm) are written as rows of
// terms into a CPResult. Before it runs, a plan is optimised: terms whose
// parameter is defined on few tuples get loops over those tuples only,
// factors move to the nearest loop that binds them, and factor values are
// cached across iterations of loops they do not depend on.
#pragma once
#include <cstdint>
#include <memory>

#include "graph/elem_node.h"
#include "runtime/block.h"
#include "runtime/pooled.h"

class Arg;
class AreaCond;
class ConstElemNode;
class ConstIndexArea;
class ConstSetNode;
class CPEquationIndexArea;
class CPForStmt;
class CPResult;
class ElemArc;
class ExprArc;
class ExprNameNode;
class IndexArea;
class TupleRowSlice;

// A list of pointers that grows by doubling.
template <class T>
struct CPList {
    Block<T> items;
    int count = 0;

    void append(T item) {
        items.grow(count + 1);
        items[count++] = item;
    }
    T& operator[](int i) { return items[i]; }
    T operator[](int i) const { return items[i]; }
    void clear() { count = 0; }
    bool contains(T item) const {
        for (int i = 0; i < count; ++i)
            if (items[i] == item) return true;
        return false;
    }
    // Removes entry i, keeping the order of the others.
    void removeAt(int i) {
        for (int k = i + 1; k < count; ++k) items[k - 1] = items[k];
        --count;
    }
    // Drops repeated entries (first kept) and null entries.
    void unique() {
        int n = 0;
        for (int i = 0; i < count; ++i) {
            T item = items[i];
            bool seen = item == nullptr;
            for (int k = 0; k < n && !seen; ++k) seen = items[k] == item;
            if (!seen) items[n++] = item;
        }
        count = n;
    }
    void copyFrom(const CPList& other) {
        count = 0;
        for (int i = 0; i < other.count; ++i)
            if (other.items[i]) append(other.items[i]);
    }
};

// The cache part shared by constant and variable factors: the enclosing
// loops the factor depends on, their tuple counts and the validity flags.
struct CPFactorCache {
    CPList<CPForStmt*> loops;
    Block<std::int64_t> sizes;
    Block<char> valid;
    std::int64_t entries = 0;
    int cacheOn = 0;

    // Records, for each element, the innermost stacked loop that binds it.
    // Returns the number of entries of the cache (0: off).
    std::int64_t setup(const ElemRefList& elems, CPForStmt* const* stack, int height);
    std::int64_t key() const;
};

class CPConst {
    TALVIK_POOLED_CLASS(CPConst)
public:
    explicit CPConst(ExprArc* expr);
    // Expression, element list and flags; the cache starts empty.
    CPConst(const CPConst& other);
    CPConst& operator=(const CPConst&) = delete;
    ~CPConst();

    // True when one of the factor's index elements is among the list.
    bool dependsOn(const ElemRefList& areaElems) const;
    void setupCache(CPForStmt* const* stack, int height);
    // The current value, from the cache when it holds one.
    double evaluate();
    double compute();
    // Drops the slice of the factor's data table (see setupSlice()).
    void releaseSlice();

    ExprArc* expr = nullptr;
    double value = 0.0;
    ElemRefList elems;
    CPFactorCache cache;
    Block<double> cachedValues;
    int restoresIndexValues = 0;

private:
    // A parameter read from its data table over a pair of named elements
    // finds the pair through a slice of the table by the first element
    // (when the slice can tell); compute() then reads the value itself.
    void setupSlice();

    int sliceState_ = 0;  // 0 not looked at, 1 in use, -1 not applicable
    std::unique_ptr<TupleRowSlice> slice_;
    ExprNameNode* sliceName_ = nullptr;
    ElemNode* sliceSubscript_ = nullptr;
    ElemNode* sliceFirst_ = nullptr;
    ElemNode* sliceSecond_ = nullptr;
};

class CPVariable {
    TALVIK_POOLED_CLASS(CPVariable)
public:
    explicit CPVariable(ExprArc* expr);
    CPVariable(const CPVariable& other);
    CPVariable& operator=(const CPVariable&) = delete;

    bool dependsOn(const ElemRefList& areaElems) const;
    void setupCache(CPForStmt* const* stack, int height);
    // The variable of the current tuple: a new argument on the graph that
    // evaluating the arc gives (from the cache when it holds one).
    Arg* resolve();

    ExprArc* expr = nullptr;
    Arg* current = nullptr;
    ElemRefList elems;
    CPFactorCache cache;
    Block<Arg*> cachedVariables;
};

// The result of the density test of a term's constant factors.
struct CPSparsest {
    ConstSetNode* definedSet = nullptr;
    ElemArc* index = nullptr;
    double density = 1.0;
    int zero = 0;
};

class CPTerm {
    TALVIK_POOLED_CLASS(CPTerm)
public:
    CPTerm() = default;
    CPTerm(const CPTerm&) = delete;
    CPTerm& operator=(const CPTerm&) = delete;

    // A new term with the factors of a followed by those of b.
    static CPTerm* multiply(const CPTerm* a, const CPTerm* b);
    // The constant factor of the smallest density below 1.0.
    CPSparsest sparsestFactor() const;
    // The product of the factors' current values and variables into the row.
    void emit(int row, CPResult* table) const;
    void substitute(CPConst* from, CPConst* to);
    void substitute(CPVariable* from, CPVariable* to);

    CPList<CPVariable*> vars;
    CPList<CPConst*> consts;
};

// What a running plan tells the rest of the system: the tuple of the
// equation being expanded, for diagnostics. Unset: nothing is published.
struct CPPlanHooks {
    void (*publishElement)(const ElemValue& tuple) = nullptr;
    void (*withdrawElement)() = nullptr;
};
CPPlanHooks& cp_plan_hooks();

class CPForStmt {
    TALVIK_POOLED_CLASS(CPForStmt)
public:
    CPForStmt() = default;
    // A leaf: a variable factor (isVariable) or a constant factor, and a term
    // holding it.
    CPForStmt(ExprArc* arc, int isVariable);
    // A loop over the area (null: no loop) with the child as its only child.
    CPForStmt(CPForStmt* child, IndexArea* area);
    // Shares the factor and term entries; copies the children.
    CPForStmt(const CPForStmt& other);
    CPForStmt& operator=(const CPForStmt&) = delete;
    ~CPForStmt() = default;

    static CPForStmt* makeSum(CPForStmt* a, CPForStmt* b);
    CPForStmt* multiplyTerm(const CPTerm* t) const;
    CPForStmt* multiply(const CPForStmt* b) const;
    bool isSparse() const;
    void cloneFactors();

    // Expands the plan over the equation's area into a new row table.
    CPResult* buildPlan(CPEquationIndexArea* eqArea);

    // The passes of buildPlan, open for tests.
    void optimize();
    int setEquationIndexAreaDecision(CPEquationIndexArea* eqArea);
    void run(int row, ElemRefList& elements, int depth, CPResult* table);

    // Empties the node: no area, empty lists, no mark.
    void clear();
    // The named index elements the node's loop binds.
    void loopElems(ElemRefList& out) const;
    // The number of tuples of the node's loop.
    std::int64_t loopSize();
    // Number of nodes of the subtree, this included.
    int nodeCount() const;

    IndexArea* area = nullptr;
    CPList<CPConst*> consts;
    CPList<CPVariable*> vars;
    CPList<CPTerm*> terms;
    CPList<CPForStmt*> children;
    CPEquationIndexArea* eqArea = nullptr;
    int iteration = 0;
    // A loop over the tuples where a parameter is defined: its tuples (the
    // index elements positioned by each) and the conditions every tuple
    // must pass.
    ConstIndexArea* definedTuples = nullptr;
    CPList<AreaCond*> definedConds;

private:
    struct Stacks;
    int sparsify(bool isRoot, Stacks& st, CPList<CPForStmt*>& out);
    CPForStmt* makeSparseLoop(CPTerm* term, Stacks& st, const ElemRefList& elems, CPList<AreaCond*>& conds,
                              double threshold, int& zero);
    void setupCaches(CPList<CPForStmt*>& stack);
    void hoistConsts(CPList<CPConst*>& out);
    void hoistVars(CPList<CPVariable*>& out);
    void uniqueFactors();
    int flatten(bool isRoot, CPList<CPForStmt*>& out);
    // True when running the node's body (its own loop aside) gives the same
    // terms whatever the index elements hold: no loop below it, no variable,
    // and only constants over no element, each computed once.
    bool bodyIsRowInvariant() const;
    // runBody for such a body: nothing in it changes an index element, so
    // their values are not saved and restored around it.
    void runInvariantBody(int row, CPResult* table);
    void collectFactors(CPList<CPConst*>& cs, CPList<CPVariable*>& vs) const;
    void substitute(CPConst* from, CPConst* to);
    void substitute(CPVariable* from, CPVariable* to);
    void runBody(int row, ElemRefList& elements, int depth, CPResult* table);
};

// Binds the expression nodes' plan services to these classes.
struct ExprGraphOps;
void bind_cp_plan_ops(ExprGraphOps& ops);
