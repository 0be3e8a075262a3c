// ElemEntityNode: the anonymous element made by an element operator applied
// to one or two operand elements: above all the direct product of index
// elements, or arithmetic on elements. Also the element-level routines that
// join index elements into the product chain of a declaration and expand a
// list of index elements into a constant index area.
#pragma once
#include "graph/elem_node.h"
#include "runtime/pooled.h"

class EFElem;

class ElemEntityNode : public ElemNode {
    TALVIK_POOLED_CLASS(ElemEntityNode)
public:
    ElemEntityNode(EFElem* op, ElemNode* e);
    ElemEntityNode(EFElem* op, ElemNode* a, ElemNode* b);
    // Takes the two arcs as operands without copying them.
    ElemEntityNode(EFElem* op, ElemArc* a, ElemArc* b);
    // Same operator, every arc cloned.
    ElemEntityNode(const ElemEntityNode& other);
    ElemEntityNode& operator=(const ElemEntityNode&) = delete;
    // Frees the operand array; the arcs live in their pool.
    ~ElemEntityNode() override;

    // Operand arc i; an index past the last stops the run.
    ElemArc* getContArc(int i) const;
    bool isProduct() const;

    ElemValue getElemValue() const override;
    ConstIndexArea* makeConstIndexArea(int cn, AreaCond* cond, ElemRefList& outer) override;
    ConstIndexArea* makeConstIndexArea(int cn, AreaCond* cond) override;
    int getlastContNum() const override { return 0; }
    ElemNode* refresh() override;
    void collectElemNameNodes(int cn, ElemRefList& out) override;
    void collectElemNameNodesRenewed(int cn, ElemRefList& out) override;
    void collectElemNameNodesDirect(int cn, ElemRefList& out) override;
    int newDefinition() override;
    bool isUpToDate(int cn) const override;
    int appendTo(ElemArc* item, int& count, Block<ElemArc*>& list) override;
    int appendFactors(int& count, Block<ElemNode*>& list) override;
    int getDim() const override;
    ConstElemNode* getFixedValue() const override { return nullptr; }
    void setFixedVal(ElemNode* source) override;
    void releaseFixedVal() override;
    char* ContChar(int size, char* buf) const override;
    bool equalsElemNameNode(const ElemNameNode*) const override { return false; }
    bool equalsConstElemNode(const ConstElemNode*) const override { return false; }
    bool equalsElemEntityNode(const ElemEntityNode* other) const override;
    bool equals(const ElemNode* other) const override { return other->equalsElemEntityNode(this); }
    int getValuePosition() const override { return 0; }
    ConstSetNode* getValueSet() const override { return nullptr; }
    void setValueSource(ConstSetNode*, int) override {}
    ConstSetNode* getDomainConstSet(int) override { return nullptr; }
    SetArc* getDomainArc() const override { return nullptr; }
    SetArc* getDomainArc(int) const override { return nullptr; }
    // For the product (a, b) where b runs over the adjacency set of a graph
    // indexed by a itself: the graph's edge element; else null.
    ElemNode* replacement() override;
    bool isFixed() const override;
    ElemNameNode* asElemNameNode() override { return nullptr; }
    // The factors of a product, in order; empty for other operators.
    void getComponents(Block<ElemNode*>& list) override;
    void setComponentsFrom(ElemNode*) override {}
    void setPairComponents(ElemNode*, ElemNode*) override {}
    ElemNode* standsFor() override { return nullptr; }
    bool domainHasSetType() const override;
    // 0 when some operand answers 0, else -1 when some answers a negative
    // value, else 1.
    int getOpenFlag() const override;
    void setName(const char*) override {}
    void reserved37() override {}
    // Mode 1: op(arg,arg); mode 0 adds each operand in full.
    void print(int flag, int cn) const override;

    EFElem* op;
    int nArcs = 0;
    ElemArc** arcs = nullptr;
    int capacity = 0;
};

// --------------------------------------------------------- element routines

// The index element of a list of named index elements: the entries found in
// the exclusion list are dropped, pairs whose product a graph's edge element
// replaces are joined into it, and the rest make the left-nested product
// chain ((e0 x e1) x e2) x ..., in list order. Null when nothing is left. The
// list keeps what remains.
ElemNode* makeIndexProductElem(ElemRefList& list, const ElemRefList* exclusion);

// Removes from list every entry whose node is one of the refCount nodes of
// ref, keeping the order of the rest.
void removeListedNodes(ElemRefList& list, int refCount, ElemNode* const* ref);

// Appends to out (its count first reset to 0) each of the count nodes that
// is not among the refCount reference nodes; answers the out count.
int mergeUniqueNodes(int refCount, ElemNode* const* ref, int count, ElemNode* const* nodes, int* outCount,
                     Block<ElemNode*>& out);

// Orders the list by the nodes' creation serials, ascending.
void sortBySerial(ElemRefList& list);

// Adds to list the named elements that the domains of e's elements (at
// definition cn; negative: e's latest) depend on, then drops the entries
// that those domains bind themselves.
void collectDomainDependencies(ElemNode* e, int cn, ElemRefList& list);

// The constant index area of the named elements of `nodes` jointly,
// restricted by cond and given the elements bound outside: a generator of
// the condition lists the tuples when it covers every element, else the
// product of the elements' domains is built. The tuple set is made from the
// values of elem (none for a scalar). The list is sorted by creation serial.
ConstIndexArea* expandElementsJointly(ElemRefList& nodes, AreaCond* cond, ElemRefList& outer, ElemNode* elem);
