// CompoundAreaCond: the And, Or or Not of conditions. Also the helpers every
// condition shares: the evaluation of a whole condition and the default of
// expand.
#pragma once
#include "graph/area_cond.h"
#include "runtime/pooled.h"

class EFAC;

// Evaluates the condition as a whole for the current element values: with
// text quoting off, prepare, eval, finish; answers eval's result.
int evalAreaCond(AreaCond* cond);

// The default expand of a condition that cannot list its tuples:
// "AreaCond::expnad() is not valid.\n" and the fatal exit.
[[noreturn]] void areaCondExpandNotValid();

class CompoundAreaCond : public AreaCond {
    TALVIK_POOLED_CLASS(CompoundAreaCond)
public:
    // op is the And, Or or Not singleton; left is null for Not. The parts
    // are shared, not owned.
    CompoundAreaCond(EFAC* op, AreaCond* left, AreaCond* right);
    // Same operator, clones of the parts.
    CompoundAreaCond(const CompoundAreaCond& other);
    CompoundAreaCond& operator=(const CompoundAreaCond&) = delete;
    ~CompoundAreaCond() override = default;

    int eval() override;
    void prepare() override;
    void finish() override;
    AreaCond* chainExpr(int opCode, ExprNode* expr, ElemNode* index) override;
    AreaCond* chainSet(int opCode, SetNode* set, ElemNode* index) override;
    AreaCond* chainElem(int opCode, ElemNode* elem) override;
    void collectElemNameNodes(int* count, Block<ElemNode*>& nodes, Block<int>& contNums, int* setCount,
                              Block<ElemNode*>& sets, Block<int>& setContNums) override;
    void releaseExprTargets(int x) override;
    void markAll() override;
    int isPreferredGenerator() override { return 0; }
    AreaCond* markIndex(int count, ElemNode** nodes, ElemNode* node) override;
    // Only And offers one: of its two sides' generators the one listing
    // more index nodes, the left one on a tie unless the right one is
    // preferred.
    AreaCond* generatorPart(int* count, Block<ElemNode*>& nodes, Block<int>& contNums) override;
    int contains(const AreaCond* other) const override;
    ConstIndexArea* expand(int count, ElemNode** nodes, int* contNums) override;
    ConstIndexArea* expandAll() override;
    void update() override;
    void releaseFixedVal() override;
    int countElementMatches(int count, ElemNode* const* nodes, const int* contNums) override;
    AreaCond* clone() const override;
    int isUpToDate() const override;
    void enSuperExprs() override;
    void print(int mode) const override;

    EFAC* op;
    AreaCond* left;
    AreaCond* right;
};
