// The interface of every set-valued node: declared sets, set operation
// results, graph sets and constant sets. The 51 operations stand in their
// fixed slot order; the defaults serve the kinds that do not override them.
#pragma once
#include "runtime/block.h"
#include "graph/elem_node.h"
#include "graph/elem_value.h"

class AreaCond;
class ConstElemNode;
class ConstIndexArea;
class ConstSetNode;
class EFSet;
class ElemArc;
class IndexArea;
class PGSet;
class SetArc;
class SetEntityNode;
class SetGraphNode;
class SetNameNode;
class SetNode;
class ValueStream;

// The caller-owned list that auto-assignment appends to: per entry the set,
// the index element handed down and a position.
struct AutoAssignList {
    int count = 0;
    Block<SetNode*> sets;
    Block<ElemNode*> elems;
    Block<int> positions;

    void append(SetNode* set, ElemNode* elem, int position) {
        sets.grow(count + 1);
        elems.grow(count + 1);
        positions.grow(count + 1);
        sets[count] = set;
        elems[count] = elem;
        positions[count] = position;
        ++count;
    }
};

class SetNode {
public:
    // The program-graph set that stands for the node's value at definition cn
    // (-1: the latest); mode 1 evaluates now.
    /* 0 */ virtual PGSet* eval(ElemNode* index, int cn, int mode, IndexArea* extra) = 0;
    /* 1 */ virtual int getlastContNum() const { return 0; }
    /* 2 */ virtual SetNode* resolve(ElemArc*) { return this; }
    /* 3 */ virtual int isGraph() const { return 0; }
    /* 4 */ virtual void setGraph(int) {}
    /* 5 */ virtual void assign(ConstIndexArea* area, SetNode* rhs, ElemNode* rhsIndex);
    /* 6 */ virtual void assign(ElemNode* index, SetNode* rhs, ElemNode* rhsIndex);
    /* 7 */ virtual void assign(int setType, ValueStream* reader);
    /* 8 */ virtual void cancelAssign();
    /* 9 */ virtual void collectElemNameNodes(ElemArc*, ElemRefList*, ElemRefList*) {}
    /* 10 */ virtual bool isUpToDate(int) const { return true; }
    /* 11 */ virtual void setParent(ElemNode* index, int count, SetArc** parents);
    /* 12 */ virtual void addCond(AreaCond* cond);
    /* 13 */ virtual void operate(EFSet* op, ElemNode* index, ElemNode* elem, AreaCond* cond);
    /* 14 */ virtual void autoAssign(ElemNode* index, int position, AutoAssignList& list);
    /* 15 */ virtual int getDim() const = 0;
    /* 16 */ virtual ConstElemNode* first(ElemNode* index);
    /* 17 */ virtual ConstElemNode* last(ElemNode* index);
    /* 18 */ virtual ConstElemNode* next(ElemNode* index, const ElemValue& v);
    /* 19 */ virtual ConstElemNode* prev(ElemNode* index, const ElemValue& v);
    /* 20 */ virtual void setSetType(int) {}
    /* 21 */ virtual int getSetType() const { return 0; }
    /* 22 */ virtual int position(ElemNode* index, const ElemValue& v);
    /* 23 */ virtual bool includes(ElemNode* index, const ElemValue& v);
    /* 24 */ virtual ConstElemNode* elementAt(ElemNode* index, int k);
    /* 25 */ virtual void operateConst(const char* name, EFSet* op, int sdim, ConstSetNode* set);
    /* 26 */ virtual int refresh() { return 0; }
    /* 27 */ virtual bool hasSetType() const { return false; }
    /* 28 */ virtual void* getAttr(int) const { return nullptr; }
    /* 29 */ virtual int getnAttr() const { return 0; }
    /* 30 */ virtual int addAttr(void*) { return 0; }
    /* 31 */ virtual IndexArea* checkIndex(ElemArc*) { return nullptr; }
    /* 32 */ virtual const char* getName() const { return nullptr; }
    /* 33 */ virtual bool includesSet(ConstSetNode* s);
    /* 34 */ virtual void incrementalAssign(ConstIndexArea* area, SetNode* rhs, ElemNode* e,
                                            ElemNode* ed);
    /* 35 */ virtual bool equalsSetGraphNode(const SetGraphNode*) const { return false; }
    /* 36 */ virtual bool equalsOtherKind(const SetNode*) const { return false; }
    /* 37 */ virtual bool equalsSetNameNode(const SetNameNode*) const { return false; }
    /* 38 */ virtual bool equalsConstSetNode(const ConstSetNode*) const { return false; }
    /* 39 */ virtual bool equalsSetEntityNode(const SetEntityNode*) const { return false; }
    /* 40 */ virtual bool equals(const SetNode* other) const = 0;
    /* 41 */ virtual int checkIndexElements(ElemArc*, ElemRefList&) { return 0; }
    /* 42 */ virtual int addReference() { return 0; }
    /* 43 */ virtual SetNode* asAdjacencySet() { return nullptr; }
    /* 44 */ virtual SetNameNode* asSetNameNode() { return nullptr; }
    /* 45 */ virtual void setName(const char*) {}
    /* 46 */ virtual ConstSetNode* asConstSetNode() { return nullptr; }
    /* 47 */ virtual SetNode* getOperatorArity(int& count) { count = 0; return nullptr; }
    /* 48 */ virtual void resetAreasFor(SetNode*) {}
    /* 49 */ virtual int getOpenFlag() const { return 0; }
    // Writes the set on MsgStream: flag 1 brief, otherwise in full.
    /* 50 */ virtual void describe(int flag, int cn) const = 0;

    virtual ~SetNode() = default;

    // The constant value of this node (latest definition, evaluated now).
    ConstSetNode* evalConstSet(ElemNode* index);
};

// "r is not a superset of s": message 104 and its detail, then the fatal exit.
[[noreturn]] void report_not_superset(const SetNode* r, const SetNode* s);
