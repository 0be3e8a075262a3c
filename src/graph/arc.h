// Arcs: the links from a node to its operand nodes. Arc is the root; it
// records the definition number of the target it refers to and, for an
// indexed reference, an ElemArc to the index element. ElemArc is the arc to
// an element node; while the element holds a fixed value the arc is resolved:
// it points at a constant node of that value and remembers the element.
#pragma once
#include "graph/elem_node.h"
#include "runtime/pooled.h"

class ElemArc;

class Arc {
public:
    // cn: the definition number referred to (-1: none); a non-null index
    // element gets a new ElemArc.
    Arc(int cn, ElemNode* index);
    Arc(const Arc&) = delete;
    Arc& operator=(const Arc&) = delete;

    // Mode 0: "_(" cn ")_" when cn >= 0, then "_[" index "]_" when indexed;
    // any other mode writes nothing.
    /* 0 */ virtual void print(int mode) const;
    // True without index, else the index arc's answer.
    /* 1 */ virtual bool isFixed() const;
    virtual ~Arc() = default;

    int cn = -1;
    ElemArc* index = nullptr;  // not owned: arcs live in their pool
    void* word = nullptr;      // for the subclass's own use
};

class ElemArc : public Arc {
    TALVIK_POOLED_CLASS(ElemArc)
public:
    // An arc over e at its latest definition, resolved when e has a fixed value.
    explicit ElemArc(ElemNode* e);
    ~ElemArc() override = default;

    // A new arc over the refreshed element (the resolved-from one when resolved).
    ElemArc* clone() const;

    // The Arc part, then the target printed with the arc's cn.
    void print(int mode) const override;
    // The target's answer; false without target.
    bool isFixed() const override;

    bool isUpToDate() const;
    // Follows a fixed value set or released; cn becomes the target's new
    // definition number, which is returned.
    int update();
    void releaseFixedVal();
    // Same cn, same resolution state (equal resolved-from elements), equal targets.
    bool equals(const ElemArc& other) const;
    // What the target stands for (a pair element: its product), else the target.
    ElemNode* getEffectiveNode() const;
    bool isResolved() const { return resolvedFrom != nullptr; }
    // Replaces the target by element's replacement (element defaults to the
    // target); nothing when neither exists.
    void rebind(ElemNode* element = nullptr);
    // The named elements the effective node's domains depend on (at cn).
    void collectDomainArcs(ElemRefList& out) const;

    ElemValue getElemValue() const { return target->getElemValue(); }
    int getDim() const { return target->getDim(); }
    SetArc* getDomainArc() const { return target->getDomainArc(cn); }
    ConstIndexArea* makeConstIndexArea(AreaCond* cond, ElemRefList& outer) {
        return target->makeConstIndexArea(cn, cond, outer);
    }
    void collectElemNameNodes(ElemRefList& out) const;
    void collectElemNameNodesRenewed(ElemRefList& out) const;
    void collectElemNameNodesDirect(ElemRefList& out) const;
    // The target's appendTo with this arc as the item.
    int appendTo(int& count, Block<ElemArc*>& list) { return target->appendTo(this, count, list); }
    int appendFactors(int& count, Block<ElemNode*>& list) { return target->appendFactors(count, list); }
    void getComponents(Block<ElemNode*>& list) const { target->getComponents(list); }
    ElemNameNode* asElemNameNode() const { return target->asElemNameNode(); }
    bool domainHasSetType() const { return target->domainHasSetType(); }
    int getOpenFlag() const { return target->getOpenFlag(); }

    ElemNode* target = nullptr;
    ElemNode* resolvedFrom = nullptr;
};
