// ElemArc: the arc to an element node. While the element holds a fixed
// value the arc is resolved: it points at a constant node of that value and
// remembers the element in resolvedFrom (cn is then 0).
#pragma once
#include "graph/arc.h"
#include "graph/elem_node.h"
#include "runtime/pooled.h"

class ElemArc : public Arc {
    TALVIK_POOLED_CLASS(ElemArc)
public:
    explicit ElemArc(ElemNode* element);

    // A new arc over the refreshed element (or the one it was resolved from).
    ElemArc* clone() const;

    void print(int flag) const override;
    bool isFixed() const override;

    bool isResolved() const { return resolvedFrom != nullptr; }
    // A resolved arc is never up to date (the fixed value is a new node on
    // every look).
    bool isUpToDate() const;
    // Follows a released or newly fixed value and takes a new definition
    // number from the (new) target, which it answers.
    int update();
    void releaseFixedVal();
    // Replaces the target by element's replacement (element defaults to
    // the target); nothing when neither exists.
    void rebind(ElemNode* element = nullptr);
    ElemNode* getEffectiveNode() const;
    bool equals(const ElemArc& other) const;

    // Forwarders to the target.
    ElemValue getElemValue() const { return target->getElemValue(); }
    int getDim() const { return target->getDim(); }
    ConstIndexArea* makeConstIndexArea(AreaCond* cond, ElemRefList& outer);
    SetArc* getDomainArc() const { return target->getDomainArc(cn); }
    void collectElemNameNodes(ElemRefList& out) const;
    void collectElemNameNodesRenewed(ElemRefList& out) const;
    void collectElemNameNodesDirect(ElemRefList& out) const;
    int appendTo(int& count, Block<ElemArc*>& list);
    int appendFactors(int& count, Block<ElemNode*>& list) { return target->appendFactors(count, list); }
    void getComponents(Block<ElemNode*>& list) { target->getComponents(list); }
    ElemNameNode* asElemNameNode() { return target->asElemNameNode(); }
    bool domainHasSetType() const { return target->domainHasSetType(); }
    int getOpenFlag() const { return target->getOpenFlag(); }

    ElemNode* target = nullptr;
    ElemNode* resolvedFrom = nullptr;

private:
    void resolve(ElemNode* element, ConstElemNode* value);
};

// True when the element holds a fixed value (its getFixedValue gives a
// node); a declared element answers without making that node.
bool elem_has_fixed_value(ElemNode* e);
