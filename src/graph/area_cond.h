// AreaCond: a condition that restricts an index area to the tuples that
// satisfy it. Its operations stand in their fixed slot order; the condition
// classes themselves come with the index areas.
#pragma once
#include "runtime/block.h"

class ConstIndexArea;
class ElemNode;
class ExprNode;
class SetNode;

class AreaCond {
public:
    // Truth (non-zero) for the operand values captured by prepare.
    /* 0 */ virtual int eval() = 0;
    /* 1 */ virtual void prepare() = 0;
    /* 2 */ virtual void finish() = 0;
    // New plain conditions: this condition's right operand compared with an
    // expression, a set or an element (codes 0 "<", 1 ">", 2 "<=", 3 ">=",
    // 4 "!=", 5 "==").
    /* 3 */ virtual AreaCond* chainExpr(int opCode, ExprNode* expr, ElemNode* index) = 0;
    /* 4 */ virtual AreaCond* chainSet(int opCode, SetNode* set, ElemNode* index) = 0;
    /* 5 */ virtual AreaCond* chainElem(int opCode, ElemNode* elem) = 0;
    /* 6 */ virtual void collectElemNameNodes(int* count, Block<ElemNode*>& nodes, Block<int>& contNums,
                                              int* setCount, Block<SetNode*>& sets,
                                              Block<int>& setContNums) = 0;
    /* 7 */ virtual void releaseExprTargets(int x) = 0;
    /* 8 */ virtual void markAll() = 0;
    /* 9 */ virtual int isPreferredGenerator() = 0;
    /* 10 */ virtual AreaCond* markIndex(int count, ElemNode** nodes, ElemNode* node) = 0;
    /* 11 */ virtual AreaCond* generatorPart(int* count, Block<ElemNode*>& nodes, Block<int>& contNums) = 0;
    /* 12 */ virtual int contains(const AreaCond* other) const = 0;
    /* 13 */ virtual ConstIndexArea* expand(int count, ElemNode** nodes, int* contNums) = 0;
    /* 14 */ virtual ConstIndexArea* expandAll() = 0;
    /* 15 */ virtual void update() = 0;
    /* 16 */ virtual void releaseFixedVal() = 0;
    /* 17 */ virtual int countElementMatches(int a, int b, int c) = 0;
    /* 18 */ virtual AreaCond* clone() const = 0;
    /* 19 */ virtual int isUpToDate() const = 0;
    /* 20 */ virtual void enSuperExprs() = 0;
    // The condition as text; mode 0 adds ";\n".
    /* 21 */ virtual void print(int mode) const = 0;

    virtual ~AreaCond() = default;
};
