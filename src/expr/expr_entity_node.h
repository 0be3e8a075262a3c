// ExprEntityNode: the anonymous result of an operator applied to expression
// operands (a + b, x[i] * c[i], sin(y), a sum or product over an index
// area, MaxN, alldiff, a selection, a derivative-free function call, ...).
#pragma once
#include "expr/ef_aggregate.h"
#include "expr/expr_node.h"

class ConstSetNode;

// The operator of a selection: carries the domain set whose positions order
// the selected values. Made per node by the model classes, recognised by
// its name "Selection".
class SelectionEF : public DiscreteEF {
public:
    ConstSetNode* domain;
    explicit SelectionEF(ConstSetNode* d) : DiscreteEF("Selection"), domain(d) {}
};

// The operator of a count: the first flag says that a second operand is
// present, the second that a further one is. Made per node by the model
// classes, recognised by its name "Count".
class CountEF : public DiscreteEF {
public:
    int firstFlag;
    int secondFlag;
    CountEF(int first, int second) : DiscreteEF("Count"), firstFlag(first), secondFlag(second) {}
    // The second operand holds lower bounds, the further one upper bounds.
    bool hasLowerBound() const { return firstFlag != 0; }
    bool hasUpperBound() const { return secondFlag != 0; }
};

class ExprEntityNode : public ExprNode {
    TALVIK_POOLED_CLASS(ExprEntityNode)
public:
    EF* op;
    int nArcs = 0;
    Block<ExprArc*> arcs;
    IndexArea* area = nullptr;
    int areaOpFlag = -1;  // containsAreaOperation cache
    int degree = -2;      // getDegree cache

    // No operands (a derivative-free function; operands come later).
    explicit ExprEntityNode(EF* op);
    ExprEntityNode(EF* op, ExprNode* t, ElemNode* s);
    ExprEntityNode(EF* op, ExprNode* t1, ElemNode* s1, ExprNode* t2, ElemNode* s2);
    // One operand aggregated over the area of areaIndex under cond.
    ExprEntityNode(EF* op, ExprNode* t, ElemNode* s, ElemNode* areaIndex, AreaCond* cond);
    ExprEntityNode(const ExprEntityNode&) = delete;
    ExprEntityNode& operator=(const ExprEntityNode&) = delete;
    ~ExprEntityNode() override;

    // Appends an operand arc.
    void addOperand(ExprNode* t, ElemNode* s);
    void addArc(ExprArc* arc);
    // Operand i; past the last one the run stops.
    ExprArc* getContArc(int i) const;

    PGExpr* eval(ElemNode* subscript, int cn, int mode, IndexArea* check) override;
    double evalAsDouble(ElemNode* subscript, int cn, IndexArea* check, int a, int b) override;
    bool superReady(int cn, IndexArea* area) override;
    ExprNode* clone() override;
    int refreshContNum() override;
    void collectElemNameNodes(ElemArc* subscript, ExprCollectLists& lists) override;
    bool isUpToDate(int cn) override;
    void release(ExprNode* node) override;
    const char* getName() override;
    int matchElements(ElemArc* subscript, ElemRefList& bound) override;
    void enSuper() override;
    PGExpr* symblicEval(IndexArea* area, int cn, ElemNameMap* map) override;
    bool containsAreaOperation(int cn) override;
    ExprEntityNode* asExprEntityNode() override { return this; }
    bool immediateConst() override;
    bool isConstant() override;
    int getDegree(int cn, ElemArc* subscript) override;
    CPForStmt* makeExpandPlan(ExprArc* self, ElemRefList& bound, ElemRefList& out) override;
    int refersToName(int cn) override;
    void updateValue(int cn) override;
    void evaluate(Value& out, ElemNode* subscript, int cn, IndexArea* check, int& isZero) override;
    void print(int mode, int cn) override;

private:
    PGExpr* evalOverArea(int mode);
};
