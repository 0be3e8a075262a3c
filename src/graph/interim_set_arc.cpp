/*
 * Implements an arc that reads a set at a stored definition number, the latest when the arc is
 * made, until update moves it on.
 */
#include "graph/interim_set_arc.h"

#include "graph/const_set_node.h"

TALVIK_POOLED_TRACKED_IMPL(SetArc)

SetArc::SetArc(SetNode* set, ElemNode* indexElem) : Arc(set->getlastContNum(), indexElem), target(set) {}

SetArc* SetArc::clone() const {
    ElemNode* ix = indexTarget();
    // An index resolved from another node is cloned from that source node, not from the resolved
    // one.
    if (index && index->resolvedFrom) ix = index->resolvedFrom;
    return new SetArc(target, ix ? ix->refresh() : nullptr);
}

void SetArc::print(int mode) const {
    Arc::print(mode);
    target->describe(1, cn);
}

bool SetArc::isUpToDate() const {
    if (!target->isUpToDate(cn)) return false;
    return !index || index->isUpToDate();
}

void SetArc::update() {
    if (index && !index->isUpToDate()) index->update();
    cn = target->getlastContNum();
}

bool SetArc::dependsOnNoElement() const {
    if (index) return false;
    ElemRefList named, own;
    target->collectElemNameNodes(nullptr, &named, &own);
    return named.count == 0;
}
