// The interface of every element-valued node: declared elements, element
// operation results and constant elements. The 39 operations stand in their
// fixed slot order.
#pragma once
#include "runtime/block.h"
#include "graph/elem_value.h"

class AreaCond;
class ConstElemNode;
class ConstIndexArea;
class ConstSetNode;
class ElemArc;
class ElemEntityNode;
class ElemNameNode;
class ElemNode;
class SetArc;

// A counted list of element nodes with a definition number each.
struct ElemRefList {
    int count = 0;
    Block<ElemNode*> nodes;
    Block<int> cns;

    // Appends (node, cn), growing both arrays by doubling.
    void append(ElemNode* node, int cn) {
        nodes.grow(count + 1);
        cns.grow(count + 1);
        nodes[count] = node;
        cns[count] = cn;
        ++count;
    }
    bool contains(const ElemNode* node) const {
        for (int i = 0; i < count; ++i)
            if (nodes[i] == node) return true;
        return false;
    }
};

class ElemNode {
public:
    /* 0 */ virtual ElemValue getElemValue() const = 0;
    /* 1 */ virtual ConstIndexArea* makeConstIndexArea(int cn, AreaCond* cond, ElemRefList& outer) = 0;
    /* 2 */ virtual ConstIndexArea* makeConstIndexArea(int cn, AreaCond* cond) = 0;
    /* 3 */ virtual int getlastContNum() const = 0;
    /* 4 */ virtual ElemNode* refresh() = 0;
    /* 5 */ virtual void collectElemNameNodes(int cn, ElemRefList& out) = 0;
    /* 6 */ virtual void collectElemNameNodesRenewed(int cn, ElemRefList& out) = 0;
    /* 7 */ virtual void collectElemNameNodesDirect(int cn, ElemRefList& out) = 0;
    /* 8 */ virtual int newDefinition() = 0;
    /* 9 */ virtual bool isUpToDate(int cn) const = 0;
    // Appends the arc through which this element is reached (a product adds
    // its factors' arcs); answers the position of the last entry.
    /* 10 */ virtual int appendTo(ElemArc* item, int& count, Block<ElemArc*>& list) = 0;
    // Appends this element's product factors; answers the last position.
    /* 11 */ virtual int appendFactors(int& count, Block<ElemNode*>& list) = 0;
    /* 12 */ virtual int getDim() const = 0;
    /* 13 */ virtual ConstElemNode* getFixedValue() const = 0;
    /* 14 */ virtual void setFixedVal(ElemNode* source) = 0;
    /* 15 */ virtual void releaseFixedVal() = 0;
    /* 16 */ virtual char* ContChar(int size, char* buf) const = 0;
    /* 17 */ virtual bool equalsElemNameNode(const ElemNameNode* other) const = 0;
    /* 18 */ virtual bool equalsConstElemNode(const ConstElemNode* other) const = 0;
    /* 19 */ virtual bool equalsElemEntityNode(const ElemEntityNode* other) const = 0;
    /* 20 */ virtual bool equals(const ElemNode* other) const = 0;
    /* 21 */ virtual int getValuePosition() const = 0;
    /* 22 */ virtual ConstSetNode* getValueSet() const = 0;
    /* 23 */ virtual void setValueSource(ConstSetNode* set, int position) = 0;
    /* 24 */ virtual ConstSetNode* getDomainConstSet(int cn) = 0;
    /* 25 */ virtual SetArc* getDomainArc() const = 0;
    /* 26 */ virtual SetArc* getDomainArc(int cn) const = 0;
    /* 27 */ virtual ElemNode* replacement() = 0;
    /* 28 */ virtual bool isFixed() const = 0;
    /* 29 */ virtual ElemNameNode* asElemNameNode() = 0;
    // The list (its capacity is its count) receives the element's components.
    /* 30 */ virtual void getComponents(Block<ElemNode*>& list) = 0;
    /* 31 */ virtual void setComponentsFrom(ElemNode* node) = 0;
    /* 32 */ virtual void setPairComponents(ElemNode* a, ElemNode* b) = 0;
    /* 33 */ virtual ElemNode* standsFor() = 0;
    /* 34 */ virtual bool domainHasSetType() const = 0;
    /* 35 */ virtual int getOpenFlag() const = 0;
    /* 36 */ virtual void setName(const char* name) = 0;
    /* 37 */ virtual void reserved37() = 0;
    /* 38 */ virtual void print(int flag, int cn) const = 0;

    virtual ~ElemNode() = default;
};
