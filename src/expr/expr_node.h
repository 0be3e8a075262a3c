// ExprNode: the root of every expression node of the model graph, with its
// 45 operations in their fixed slot order and the shared default answers;
// ExprArc: the link from a node to one expression operand.
#pragma once
#include "expr/expr_graph_ops.h"
#include "expr/pg.h"
#include "graph/arc.h"
#include "graph/elem_node.h"
#include "runtime/pooled.h"

class AreaCond;
class ConstExprNode;
class ConstIndexArea;
class CPForStmt;
class ElemArc;
class ElemNameMap;
class ExprEntityNode;
class ExprNameNode;
class IndexArea;
class ShowDataRecord;
class Value;

// "subscript" is the element node an arc's subscript refers to (or null),
// "cn" a definition number, "check" the word checkIndex gave the arc.
class ExprNode {
public:
    /* 0 */ virtual PGExpr* eval(ElemNode* subscript, int cn, int mode, IndexArea* check) = 0;
    /* 1 */ virtual double evalAsDouble(ElemNode* subscript, int cn, IndexArea* check, int a, int b) = 0;
    /* 2 */ virtual bool superReady(int cn, IndexArea* area);
    /* 3 */ virtual int getlastContNum();
    /* 4 */ virtual IndexArea* getIndexArea(int i);
    /* 5 */ virtual ExprNode* clone();
    /* 6 */ virtual void assign(const char* dataText);
    /* 7 */ virtual void assign(ElemNode* index, ExprNode* definition, ElemNode* definitionIndex);
    /* 8 */ virtual void setKind(int kind);
    /* 9 */ virtual void popDefinition();
    /* 10 */ virtual void pushDefinition();
    /* 11 */ virtual IndexArea* checkIndex(ElemArc* subscript);
    /* 12 */ virtual int refreshContNum();
    /* 13 */ virtual void collectElemNameNodes(ElemArc* subscript, ExprCollectLists& lists);
    /* 14 */ virtual bool isUpToDate(int cn);
    /* 15 */ virtual void addCond(AreaCond* cond);
    /* 16 */ virtual void release(ExprNode* node);
    /* 17 */ virtual const char* getName();
    /* 18 */ virtual int matchElements(ElemArc* subscript, ElemRefList& bound);
    /* 19 */ virtual int addArcReference();
    /* 20 */ virtual void enSuper();
    /* 21 */ virtual PGExpr* symblicEval(IndexArea* area, int cn, ElemNameMap* map);
    /* 22 */ virtual bool containsAreaOperation(int cn);
    /* 23 */ virtual ConstExprNode* asConstExprNode();
    /* 24 */ virtual ConstExprNode* constantBehind();
    /* 25 */ virtual ExprNameNode* asExprNameNode();
    /* 26 */ virtual ExprEntityNode* asExprEntityNode();
    /* 27 */ virtual bool isConstExprNode();
    /* 28 */ virtual bool hasLinearComponents();
    /* 29 */ virtual void evalLinearComponents(ElemNode* subscript, int& count, ArgBlock& terms);
    /* 30 */ virtual bool immediateConst();
    /* 31 */ virtual Arg* evalAsArg(ElemNode* subscript);
    /* 32 */ virtual bool isConstant();
    /* 33 */ virtual void addBoundRecords(ShowDataRecord* lower, ShowDataRecord* upper, ShowDataRecord* third,
                                          ShowDataRecord* fourth, int kind, int until, ElemNode* index);
    /* 34 */ virtual int getDegree(int cn, ElemArc* subscript);
    /* 35 */ virtual CPForStmt* makeExpandPlan(ExprArc* self, ElemRefList& bound, ElemRefList& out);
    /* 36 */ virtual void setName(const char* name);
    /* 37 */ virtual int refersToName(int cn);
    /* 38 */ virtual void updateValue(int cn);
    /* 39 */ virtual void evaluate(Value& out, ElemNode* subscript, int cn, IndexArea* check, int& isZero);
    /* 40 */ virtual Value** getValueTable(int i);
    /* 41 */ virtual ConstIndexArea* getConstArea(int i);
    /* 42 */ virtual int getDefArraySize();
    /* 43 */ virtual Value* getConstValue(int i);
    /* 44 */ virtual void print(int mode, int cn) = 0;

    virtual ~ExprNode() = default;
};

// The graph value that super nodes answer for evalAsDouble: the node's own
// eval (mode 1) is built, read and given up.
double expr_graph_value(ExprNode* node, ElemNode* subscript, int cn, IndexArea* check);

class ExprArc : public Arc {
    TALVIK_POOLED_CLASS(ExprArc)
public:
    // The Arc part: cn = the target's definition number, index = the
    // subscript (or null), word = what the target's checkIndex answered.
    ExprNode* target = nullptr;
    int superDone = 0;

    // Records the target's latest definition, makes the subscript arc, asks
    // the target to check it and tells the target of the new reference.
    ExprArc(ExprNode* target, ElemNode* subscript);
    ExprArc(const ExprArc&) = delete;
    ExprArc& operator=(const ExprArc&) = delete;
    ~ExprArc() override = default;

    IndexArea* check() const { return static_cast<IndexArea*>(word); }

    // The Arc part, then the target at the arc's definition.
    void print(int mode) const override;
    // True when the subscript is constant (or absent) and the target holds no variable.
    bool isFixed() const override;

    // A new arc to the target's clone with the same subscript element.
    ExprArc* clone() const;
    // The element node the subscript refers to now, or null.
    ElemNode* subscriptNode() const;

    PGExpr* eval(int mode) { return target->eval(subscriptNode(), cn, mode, check()); }
    double evalAsDouble(int a, int b) { return target->evalAsDouble(subscriptNode(), cn, check(), a, b); }
    void evaluate(Value& out, int& isZero) { target->evaluate(out, subscriptNode(), cn, check(), isZero); }
    Arg* evalAsArg() { return target->evalAsArg(subscriptNode()); }
    int getDegree() { return target ? target->getDegree(cn, index) : -1; }
    CPForStmt* makeExpandPlan(ElemRefList& bound, ElemRefList& out) {
        return target->makeExpandPlan(this, bound, out);
    }
    int refersToName() { return target->refersToName(cn); }
    void updateValue() { target->updateValue(cn); }
    bool isUpToDate() { return target->isUpToDate(cn); }
    void release(ExprNode* node) { target->release(node); }
    void refreshContNum() { cn = target->refreshContNum(); }
    int matchElements(ElemRefList& bound) { return target->matchElements(index, bound); }
    ExprNameNode* asExprNameNode() { return target ? target->asExprNameNode() : nullptr; }
    bool immediateConst() { return !target || target->immediateConst(); }
    void collectElemNameNodes(ExprCollectLists& lists) { target->collectElemNameNodes(index, lists); }
    bool containsAreaOperation() { return target->containsAreaOperation(cn); }

    // For declared expressions: the target's constant when the subscript
    // refers to a named element of kind word 1, else null.
    ConstExprNode* constantBehindKindOne();
    // True when the subscript refers to the same element node as the given
    // element arc and that arc records definition 0.
    bool sameIndexAs(ElemArc* other) const;

    // Symbolic graph of the operand; a leaf that has none becomes a
    // placeholder recorded in the super-leaf table.
    PGExpr* symblicEval(ElemNameMap* map);
    // Turns the operand subtree into a super node (mode 1 and 2 reset the
    // leaf table and descend into the leaves; mode 2 without simplifying).
    void enSuper(int mode);
    void prepareSuper();
};
