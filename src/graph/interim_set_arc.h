// Interim set arc: the link to a set node with an optional index element, as
// far as graphs, element products and index areas use it. The declared sets
// replace this class with the full one.
#pragma once
#include "graph/arc.h"
#include "graph/set_node.h"

class ConstSetNode;

class SetArc : public Arc {
    TALVIK_POOLED_CLASS(SetArc)
public:
    SetArc(SetNode* set, ElemNode* index);
    ~SetArc() override = default;

    // A new arc to the same set, indexed by the refreshed index element.
    SetArc* clone() const;
    void print(int mode) const override;

    // The index arc's target; null without index.
    ElemNode* indexTarget() const { return index ? index->target : nullptr; }
    // The graph adjacency set behind the target, or null.
    SetNode* asAdjacencySet() const { return target->asAdjacencySet(); }
    // The target's value for the current index value.
    ConstSetNode* evalConst() const { return target->evalConstSet(indexTarget()); }
    int getDim() const { return target->getDim(); }
    bool isUpToDate() const;
    void update();
    // True when neither the index nor the set depends on a named element.
    bool dependsOnNoElement() const;

    SetNode* target = nullptr;
};
