// AreaCond: a condition that restricts an index area to the tuples that
// satisfy it. Its operations stand in their fixed slot order; the condition
// classes themselves come with the index areas.
#pragma once
#include "runtime/block.h"

class ConstIndexArea;
class ElemArc;
class ElemNode;
class ExprNode;
class SetNode;

// "AreaCond::expnad() is not valid.\n" and the fatal exit.
[[noreturn]] void areaCondExpandNotValid();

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
    // The named elements the condition refers to go to the first three
    // lists, those it binds itself (ranges over a set) to the other three.
    /* 6 */ virtual void collectElemNameNodes(int* count, Block<ElemNode*>& nodes, Block<int>& contNums,
                                              int* boundCount, Block<ElemNode*>& boundNodes,
                                              Block<int>& boundContNums) = 0;
    /* 7 */ virtual void releaseExprTargets(int x) = 0;
    /* 8 */ virtual void markAll() = 0;
    /* 9 */ virtual int isPreferredGenerator() = 0;
    /* 10 */ virtual AreaCond* markIndex(int count, ElemNode** nodes, ElemNode* node) = 0;
    /* 11 */ virtual AreaCond* generatorPart(int* count, Block<ElemNode*>& nodes, Block<int>& contNums) = 0;
    /* 12 */ virtual int contains(const AreaCond* other) const = 0;
    // Default: not valid for this condition (the run stops).
    /* 13 */ virtual ConstIndexArea* expand(int, ElemNode**, int*) { areaCondExpandNotValid(); }
    /* 14 */ virtual ConstIndexArea* expandAll() = 0;
    /* 15 */ virtual void update() = 0;
    /* 16 */ virtual void releaseFixedVal() = 0;
    // The element-match pass: the condition's free elements (and those of
    // its expression operands) that are not among the first count nodes go
    // to the element-match report; answers the number found.
    /* 17 */ virtual int countElementMatches(int count, ElemNode* const* nodes, const int* contNums) = 0;
    /* 18 */ virtual AreaCond* clone() const = 0;
    /* 19 */ virtual int isUpToDate() const = 0;
    /* 20 */ virtual void enSuperExprs() = 0;
    // The condition as text; mode 0 adds ";\n".
    /* 21 */ virtual void print(int mode) const = 0;

    virtual ~AreaCond() = default;

    // Operations every condition shares.
    // This (new) condition joined to an existing one: the new one when there
    // is none or it contains the existing one, the existing one when that
    // contains this, else And(existing, new).
    AreaCond* andWith(AreaCond* existing);
    // The named elements the condition refers to and does not bind itself.
    void collectFreeElemNameNodes(int* count, Block<ElemNode*>& nodes, Block<int>& contNums);
    bool sharesFreeElem(AreaCond* other);
    // Some free element is among the named elements elem depends on (latest).
    bool refersToElem(ElemNode* elem);
    bool refersToArc(ElemArc* arc);
    // Lists, in a kind-1 group of the element-match report, the free
    // elements not among the first count nodes; answers their number.
    int reportUnmatched(int count, ElemNode* const* nodes, const int* contNums);
    // prepare, eval and finish in an evaluation step of its own.
    int evalIsolated();
};
