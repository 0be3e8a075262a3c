// SetArc: the link from a node to an operand set. It records the definition
// number of the set it refers to and, for an indexed reference such as S[i],
// an ElemArc to the index element and the index area that the set's
// checkIndex answered for it. Making an arc counts a reference of the set.
#pragma once
#include "graph/arc.h"
#include "graph/set_node.h"

class ConstSetNode;
class IndexArea;
class PGSet;

class SetArc : public Arc {
    TALVIK_POOLED_CLASS(SetArc)
public:
    SetArc(SetNode* set, ElemNode* index);
    ~SetArc() override = default;

    // A new arc to the set's resolution for the index, indexed by the
    // refreshed index element (the resolved-from one when resolved).
    SetArc* clone() const;
    // The Arc part, then the target described at cn.
    void print(int mode) const override;

    bool isUpToDate() const;
    // Updates the index arc; cn becomes the target's refresh.
    void update();
    // Same cn and equal targets (index and area are not compared).
    bool equals(const SetArc& other) const;

    ElemNode* getIndexElem() const { return index ? index->target : nullptr; }
    ElemNode* indexTarget() const { return getIndexElem(); }
    int getDim() const { return target->getDim(); }
    bool hasSetType() const { return target->hasSetType(); }
    int getOpenFlag() const { return target->getOpenFlag(); }

    void collectElemNameNodes(ElemRefList* first, ElemRefList* second) const {
        target->collectElemNameNodes(index, first, second);
    }
    int checkIndexElements(ElemRefList& given) const { return target->checkIndexElements(index, given); }
    void autoAssign(int position, AutoAssignList& list) const {
        target->autoAssign(getIndexElem(), position, list);
    }
    // The target's answer; when not null, out = the index arc.
    SetNode* asAdjacencySet(ElemArc*& out) const;
    SetNameNode* asSetNameNode(ElemArc*& out) const;
    ConstSetNode* asConstSetNode(ElemArc*& out) const;
    SetNode* asAdjacencySet() const { return target->asAdjacencySet(); }
    // The free named elements the reference depends on are appended to the
    // list; those that the reference binds itself are removed from it.
    void collectDependencies(ElemRefList& list) const;
    // Resets the index area when set is the target, else passes the request on.
    void resetAreasFor(SetNode* set) const;

    // The target's value at cn for the index element (the arc's area as extra).
    PGSet* eval(int mode) const;
    // The target's value at cn for the index element, evaluated now.
    ConstSetNode* evalConst() const;
    // True when neither the index nor the set depends on a named element.
    bool dependsOnNoElement() const;

    IndexArea* area = nullptr;
    SetNode* target = nullptr;
};

// The shared arc to the empty constant set (definition 0 of declared nodes).
SetArc* empty_set_arc();
