// Leaf conditions: an element in (or not in) a set, and the comparisons of
// two elements, two expressions or an element with an expression. The
// element-in-set condition is the one condition that can list its own
// tuples: for (i, j) in S it reads the index area of i and j off the
// elements of S, sliced once by the values of the indices bound outside.
#pragma once
#include <vector>

#include "graph/area_cond.h"
#include "graph/elem_value.h"
#include "runtime/pooled.h"

class ConstIndexArea;
class ConstSetNode;
class ConstSetNodeGeneral;
class EFAC;
class EFACElemAndElem;
class EFACElemAndSet;
class EFACExprAndExpr;
class ExprArc;
class PGExpr;
class PGSet;
class SetArc;

// Comparison codes of chains: 0 "<", 1 ">", 2 "<=", 3 ">=", 4 "!=", 5 "==".
EFACElemAndElem* elem_compare_op(int code);
EFACExprAndExpr* expr_compare_op(int code);
// The membership operator of an element-in-set chain (codes 0 and 1); the
// other codes stop the run with messages 83 to 86.
EFACElemAndSet* elem_in_set_op(int code, int elemFirst);

// New arcs that refer to what the given ones refer to, at the same
// definition numbers.
ElemArc* copy_elem_arc(const ElemArc* arc);
SetArc* copy_set_arc(const SetArc* arc);
ExprArc* copy_expr_arc(const ExprArc* arc);

class PlainAreaCond : public AreaCond {
public:
    int contains(const AreaCond* other) const override { return other == this ? 1 : 0; }
    // "PlainAreaCond::expnad() is not valid.\n" and the fatal exit.
    ConstIndexArea* expandAll() override;
};

class PlainAreaCondElemAndSet : public PlainAreaCond {
    TALVIK_POOLED_CLASS(PlainAreaCondElemAndSet)
public:
    // set[setIndex] with the element; set first.
    PlainAreaCondElemAndSet(EFACElemAndSet* op, SetNode* set, ElemNode* setIndex, ElemNode* elem);
    // A copy of the element arc with set[setIndex]; element first.
    PlainAreaCondElemAndSet(EFACElemAndSet* op, const ElemArc* elemArc, SetNode* set, ElemNode* setIndex);
    // A copy of the set arc with the element; set first.
    PlainAreaCondElemAndSet(EFACElemAndSet* op, const SetArc* setArc, ElemNode* elem);
    // Same operator and side, clones of both arcs, empty values and no slices.
    PlainAreaCondElemAndSet(const PlainAreaCondElemAndSet& other);
    PlainAreaCondElemAndSet& operator=(const PlainAreaCondElemAndSet&) = delete;
    // Frees the work arrays, the cached values and the slice cache.
    ~PlainAreaCondElemAndSet() override;

    int eval() override;
    void prepare() override;
    void finish() override {}
    AreaCond* chainExpr(int opCode, ExprNode* expr, ElemNode* index) override;
    AreaCond* chainSet(int opCode, SetNode* set, ElemNode* index) override;
    AreaCond* chainElem(int opCode, ElemNode* elem) override;
    void collectElemNameNodes(int* count, Block<ElemNode*>& nodes, Block<int>& contNums, int* boundCount,
                              Block<ElemNode*>& boundNodes, Block<int>& boundContNums) override;
    void releaseExprTargets(int) override {}
    void markAll() override;
    int isPreferredGenerator() override { return preferred; }
    AreaCond* markIndex(int count, ElemNode** nodes, ElemNode* node) override;
    AreaCond* generatorPart(int* count, Block<ElemNode*>& nodes, Block<int>& contNums) override;
    // The tuples for the current values of the count bound nodes: the
    // slice of the set with those values (the set is sliced on the first
    // call); none bound: expandAll.
    ConstIndexArea* expand(int count, ElemNode** nodes, int* contNums) override;
    // The tuples of the set split over the factors' index nodes.
    ConstIndexArea* expandAll() override;
    void update() override;
    void releaseFixedVal() override;
    int countElementMatches(int count, ElemNode* const* nodes, const int* contNums) override;
    AreaCond* clone() const override { return new PlainAreaCondElemAndSet(*this); }
    int isUpToDate() const override;
    void enSuperExprs() override {}
    void print(int mode) const override;

    // The number of slices cut so far (0 before the first bound expand).
    int sliceCount() const { return nSlices; }
    bool isGenerator() const { return generator != 0; }

    EFACElemAndSet* op;
    ElemArc* elem = nullptr;
    SetArc* set = nullptr;
    int elemFirst = 0;
    ElemValue elemValue;
    PGSet* setGraph = nullptr;
    int nFactors = 0;
    Block<ElemNode*> factors;
    Block<int> marks;
    Block<ElemNode*> indexNodes;
    std::vector<ElemValue> factorValues;
    int generator = 0;
    int preferred = 0;

private:
    void init();
    ConstIndexArea* decompose(ConstSetNode* s);
    void cutSlices(int count, ElemNode** nodes);

    int nSlices = 0;
    bool sliced = false;
    Block<ConstIndexArea*> slices;
    ConstSetNodeGeneral* keys = nullptr;
    int nBound = 0;
    Block<ElemNode*> boundNodes;
    ConstIndexArea* emptyArea = nullptr;
};

class PlainAreaCondElemAndElem : public PlainAreaCond {
    TALVIK_POOLED_CLASS(PlainAreaCondElemAndElem)
public:
    // left = a copy of the arc, right = a new arc over the element.
    PlainAreaCondElemAndElem(EFACElemAndElem* op, const ElemArc* leftArc, ElemNode* right);
    PlainAreaCondElemAndElem(const PlainAreaCondElemAndElem& other);
    PlainAreaCondElemAndElem& operator=(const PlainAreaCondElemAndElem&) = delete;
    ~PlainAreaCondElemAndElem() override = default;

    int eval() override;
    void prepare() override;
    void finish() override {}
    AreaCond* chainExpr(int opCode, ExprNode* expr, ElemNode* index) override;
    AreaCond* chainSet(int opCode, SetNode* set, ElemNode* index) override;
    AreaCond* chainElem(int opCode, ElemNode* elem) override;
    void collectElemNameNodes(int* count, Block<ElemNode*>& nodes, Block<int>& contNums, int* boundCount,
                              Block<ElemNode*>& boundNodes, Block<int>& boundContNums) override;
    void releaseExprTargets(int) override {}
    void markAll() override {}
    int isPreferredGenerator() override { return 0; }
    AreaCond* markIndex(int, ElemNode**, ElemNode*) override { return nullptr; }
    AreaCond* generatorPart(int*, Block<ElemNode*>&, Block<int>&) override { return nullptr; }
    void update() override;
    void releaseFixedVal() override;
    int countElementMatches(int count, ElemNode* const* nodes, const int* contNums) override;
    AreaCond* clone() const override { return new PlainAreaCondElemAndElem(*this); }
    int isUpToDate() const override;
    void enSuperExprs() override {}
    void print(int mode) const override;

    EFACElemAndElem* op;
    ElemArc* left = nullptr;
    ElemArc* right = nullptr;
    ElemValue leftValue;
    ElemValue rightValue;
};

class PlainAreaCondExprAndExpr : public PlainAreaCond {
    TALVIK_POOLED_CLASS(PlainAreaCondExprAndExpr)
public:
    // left = a copy of the arc, right = a new arc over expr[index].
    PlainAreaCondExprAndExpr(EFACExprAndExpr* op, const ExprArc* leftArc, ExprNode* right, ElemNode* index);
    PlainAreaCondExprAndExpr(const PlainAreaCondExprAndExpr& other);
    PlainAreaCondExprAndExpr& operator=(const PlainAreaCondExprAndExpr&) = delete;
    // Gives up the graphs still held.
    ~PlainAreaCondExprAndExpr() override;

    int eval() override;
    void prepare() override;
    void finish() override;
    AreaCond* chainExpr(int opCode, ExprNode* expr, ElemNode* index) override;
    AreaCond* chainSet(int opCode, SetNode* set, ElemNode* index) override;
    AreaCond* chainElem(int opCode, ElemNode* elem) override;
    void collectElemNameNodes(int* count, Block<ElemNode*>& nodes, Block<int>& contNums, int* boundCount,
                              Block<ElemNode*>& boundNodes, Block<int>& boundContNums) override;
    void releaseExprTargets(int x) override;
    void markAll() override {}
    int isPreferredGenerator() override { return 0; }
    AreaCond* markIndex(int, ElemNode**, ElemNode*) override { return nullptr; }
    AreaCond* generatorPart(int*, Block<ElemNode*>&, Block<int>&) override { return nullptr; }
    void update() override;
    void releaseFixedVal() override {}
    int countElementMatches(int count, ElemNode* const* nodes, const int* contNums) override;
    AreaCond* clone() const override { return new PlainAreaCondExprAndExpr(*this); }
    int isUpToDate() const override;
    void enSuperExprs() override;
    void print(int mode) const override;

    EFACExprAndExpr* op;
    ExprArc* left = nullptr;
    ExprArc* right = nullptr;
    PGExpr* leftGraph = nullptr;
    PGExpr* rightGraph = nullptr;
};

class PlainAreaCondElemAndExpr : public PlainAreaCond {
    TALVIK_POOLED_CLASS(PlainAreaCondElemAndExpr)
public:
    // Expression first: expr = a copy of the arc, elem = a new arc.
    PlainAreaCondElemAndExpr(EFACExprAndExpr* op, const ExprArc* exprArc, ElemNode* elem);
    // Element first: elem = a copy of the arc, expr = a new arc over expr[index].
    PlainAreaCondElemAndExpr(EFACExprAndExpr* op, const ElemArc* elemArc, ExprNode* expr, ElemNode* index);
    PlainAreaCondElemAndExpr(const PlainAreaCondElemAndExpr& other);
    PlainAreaCondElemAndExpr& operator=(const PlainAreaCondElemAndExpr&) = delete;
    ~PlainAreaCondElemAndExpr() override;

    int eval() override;
    void prepare() override;
    void finish() override;
    AreaCond* chainExpr(int opCode, ExprNode* expr, ElemNode* index) override;
    AreaCond* chainSet(int opCode, SetNode* set, ElemNode* index) override;
    AreaCond* chainElem(int opCode, ElemNode* elem) override;
    void collectElemNameNodes(int* count, Block<ElemNode*>& nodes, Block<int>& contNums, int* boundCount,
                              Block<ElemNode*>& boundNodes, Block<int>& boundContNums) override;
    void releaseExprTargets(int x) override;
    void markAll() override {}
    int isPreferredGenerator() override { return 0; }
    AreaCond* markIndex(int, ElemNode**, ElemNode*) override { return nullptr; }
    AreaCond* generatorPart(int*, Block<ElemNode*>&, Block<int>&) override { return nullptr; }
    void update() override;
    void releaseFixedVal() override;
    int countElementMatches(int count, ElemNode* const* nodes, const int* contNums) override;
    AreaCond* clone() const override { return new PlainAreaCondElemAndExpr(*this); }
    int isUpToDate() const override;
    void enSuperExprs() override;
    void print(int mode) const override;

    EFACExprAndExpr* op;
    ElemArc* elem = nullptr;
    ExprArc* expr = nullptr;
    int elemFirst = 0;
    ElemValue elemValue;
    PGExpr* exprGraph = nullptr;
};

// Puts a condition "element in set[index]" in force while it lives: the
// statements built meanwhile take it (condsInForce lists it).
class CondScope {
public:
    CondScope(EFACElemAndSet* op, SetNode* set, ElemNode* setIndex, ElemNode* elem);
    ~CondScope();
    CondScope(const CondScope&) = delete;
    CondScope& operator=(const CondScope&) = delete;

    PlainAreaCondElemAndSet* cond;
};

// The conditions that scopes hold in force, innermost last.
int scoped_cond_count();
AreaCond* scoped_cond_at(int i);
// The scoped conditions and the module's global ones, appended to list;
// answers the new count.
int conds_in_force(Block<AreaCond*>& list);
