// SetEntityNode: the anonymous set made by a set operator (union,
// intersection, difference, direct product, filter, dimension extension)
// over one or two operand sets, each reached through a SetArc. It evaluates
// into a program-graph operation node over its operands' values.
#pragma once
#include "graph/entity.h"
#include "graph/set_node.h"
#include "runtime/pooled.h"

class EFSet;

class SetEntityNode : public SetNode {
    TALVIK_POOLED_CLASS(SetEntityNode)
public:
    // One operand: a new arc over set, indexed by index.
    SetEntityNode(EFSet* op, SetNode* set, ElemNode* index);
    // One operand: the given arc.
    SetEntityNode(EFSet* op, SetArc* arc);
    // Two operands [a, b] (the arc to b is made first). Operands of known,
    // different dimension stop the run unless op is the direct product.
    SetEntityNode(EFSet* op, SetNode* a, ElemNode* aIndex, SetNode* b, ElemNode* bIndex);
    // Same operator, every operand arc cloned.
    SetEntityNode(const SetEntityNode& other);
    SetEntityNode& operator=(const SetEntityNode&) = delete;
    ~SetEntityNode() override = default;

    SetArc* arcAt(int i) const;

    PGSet* eval(ElemNode* index, int cn, int mode, IndexArea* extra) override;
    SetNode* resolve(ElemArc* index) override;
    void collectElemNameNodes(ElemArc* index, ElemRefList* first, ElemRefList* second) override;
    bool isUpToDate(int cn) const override;
    void autoAssign(ElemNode* index, int position, AutoAssignList& list) override;
    int getDim() const override;
    int refresh() override;
    bool hasSetType() const override;
    bool equalsSetEntityNode(const SetEntityNode* other) const override;
    bool equals(const SetNode* other) const override { return other->equalsSetEntityNode(this); }
    SetNode* getOperatorArity(int& count) override;
    void resetAreasFor(SetNode* set) override;
    int getOpenFlag() const override;
    void describe(int flag, int cn) const override;

    EFSet* op;
    Entity operands;
};
