/*
 * Keeps the link from a node to an element operand in step with that element. An unresolved arc
 * targets the element itself; once the element has a fixed value, update moves the target to the
 * constant and keeps the element in resolvedFrom, so the link can be undone. Callers can ask
 * isUpToDate and call update when it answers false, since neither a fixed value set on the element
 * nor one released from it reaches the arc by itself.
 */
#include "graph/arc.h"

#include "graph/const_elem_node.h"
#include "runtime/msg.h"

TALVIK_POOLED_TRACKED_IMPL(ElemArc)

// ------------------------------------------------------------------------- Arc

Arc::Arc(int cn_, ElemNode* indexElem) : cn(cn_) {
    if (indexElem) index = new ElemArc(indexElem);
}

void Arc::print(int mode) const {
    if (mode != 0) return;
    if (cn >= 0) MsgStream << "_(" << cn << ")_";
    if (index) {
        MsgStream << "_[";
        // Mode 1 keeps the index arc from writing its own "_(cn)_"; its target is still printed.
        index->print(1);
        MsgStream << "]_";
    }
}

bool Arc::isFixed() const { return index ? index->isFixed() : true; }

// --------------------------------------------------------------------- ElemArc

ElemArc::ElemArc(ElemNode* e) : Arc(e->getlastContNum(), nullptr), target(e) {
    if (e->getFixedValue() || !e->isUpToDate(cn)) update();
    // Runs after update, so a resolved arc starts with cn 0 whatever number update fetched from
    // the constant.
    if (ConstElemNode* fixed = e->getFixedValue()) {
        resolvedFrom = e;
        target = fixed;
        cn = 0;
    }
}

ElemArc* ElemArc::clone() const { return new ElemArc((resolvedFrom ? resolvedFrom : target)->refresh()); }

void ElemArc::print(int mode) const {
    Arc::print(mode);
    if (target) target->print(mode, cn);
}

bool ElemArc::isFixed() const { return target ? target->isFixed() : false; }

bool ElemArc::isUpToDate() const {
    // Compares pointers: another constant node makes the arc stale, and so does a released value,
    // where getFixedValue gives null.
    if (resolvedFrom) return resolvedFrom->getFixedValue() == target;
    if (target->getFixedValue()) return false;
    return target->isUpToDate(cn);
}

int ElemArc::update() {
    if (resolvedFrom) {
        if (ConstElemNode* fixed = resolvedFrom->getFixedValue()) {
            target = fixed;
        } else {
            target = resolvedFrom;
            resolvedFrom = nullptr;
        }
    } else if (ConstElemNode* fixed = target->getFixedValue()) {
        resolvedFrom = target;
        target = fixed;
    }
    cn = target->newDefinition();
    return cn;
}

void ElemArc::releaseFixedVal() {
    if (resolvedFrom) {
        // The release must come first: update then finds no fixed value and points the arc back at
        // the element.
        resolvedFrom->releaseFixedVal();
        update();
    } else {
        target->releaseFixedVal();
    }
}

bool ElemArc::equals(const ElemArc& o) const {
    if (cn != o.cn) return false;
    if ((resolvedFrom == nullptr) != (o.resolvedFrom == nullptr)) return false;
    if (resolvedFrom && !resolvedFrom->equals(o.resolvedFrom)) return false;
    if (!target || !o.target) return target == o.target;
    return target->equals(o.target);
}

ElemNode* ElemArc::getEffectiveNode() const {
    if (ElemNode* s = target->standsFor()) return s;
    return target;
}

void ElemArc::collectElemNameNodes(ElemRefList& out) const { getEffectiveNode()->collectElemNameNodes(cn, out); }

void ElemArc::collectElemNameNodesRenewed(ElemRefList& out) const {
    if (resolvedFrom) {
        // Works on the element, not the constant, and leaves the arc's own cn as it is.
        ElemNode* s = resolvedFrom->standsFor();
        const int renewed = resolvedFrom->newDefinition();
        (s ? s : resolvedFrom)->collectElemNameNodesRenewed(renewed, out);
        return;
    }
    getEffectiveNode()->collectElemNameNodesRenewed(cn, out);
}

void ElemArc::collectElemNameNodesDirect(ElemRefList& out) const { target->collectElemNameNodesDirect(cn, out); }
