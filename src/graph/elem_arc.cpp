#include "graph/elem_arc.h"

#include "graph/const_elem_node.h"
#include "graph/elem_name_node.h"
#include "runtime/msg.h"

TALVIK_POOLED_TRACKED_IMPL(ElemArc)

bool elem_has_fixed_value(ElemNode* e) {
    if (!e) return false;
    if (ElemNameNode* n = e->asElemNameNode()) return n->isFixed();
    return e->getFixedValue() != nullptr;
}

ElemArc::ElemArc(ElemNode* element) : Arc(element->getlastContNum(), nullptr), target(element) {
    if (ConstElemNode* fixed = element->getFixedValue()) {
        resolve(element, fixed);
        return;
    }
    if (!element->isUpToDate(cn)) update();
}

void ElemArc::resolve(ElemNode* element, ConstElemNode* value) {
    resolvedFrom = element;
    target = value;
    cn = value->newDefinition();
}

ElemArc* ElemArc::clone() const { return new ElemArc((resolvedFrom ? resolvedFrom : target)->refresh()); }

void ElemArc::print(int flag) const {
    Arc::print(flag);
    if (target) target->print(flag, cn);
}

bool ElemArc::isFixed() const { return target ? target->isFixed() : false; }

bool ElemArc::isUpToDate() const {
    if (resolvedFrom) return false;
    if (elem_has_fixed_value(target)) return false;
    return target->isUpToDate(cn);
}

int ElemArc::update() {
    if (resolvedFrom && !elem_has_fixed_value(resolvedFrom)) {
        target = resolvedFrom;
        resolvedFrom = nullptr;
    } else if (!resolvedFrom) {
        if (ConstElemNode* fixed = target->getFixedValue()) {
            resolve(target, fixed);
            return cn;
        }
    }
    cn = target->newDefinition();
    return cn;
}

void ElemArc::releaseFixedVal() {
    if (resolvedFrom) {
        resolvedFrom->releaseFixedVal();
        update();
    } else {
        target->releaseFixedVal();
    }
}

void ElemArc::rebind(ElemNode* element) {
    if (!element) element = target;
    if (!element) return;
    if (ElemNode* r = element->replacement()) {
        r->setComponentsFrom(element);
        target = r;
        cn = r->getlastContNum();
    }
}

ElemNode* ElemArc::getEffectiveNode() const {
    if (ElemNode* s = target->standsFor()) return s;
    return target;
}

bool ElemArc::equals(const ElemArc& other) const {
    if (cn != other.cn) return false;
    if ((resolvedFrom == nullptr) != (other.resolvedFrom == nullptr)) return false;
    if (resolvedFrom && !resolvedFrom->equals(other.resolvedFrom)) return false;
    if (!target || !other.target) return false;
    return target->equals(other.target);
}

ConstIndexArea* ElemArc::makeConstIndexArea(AreaCond* cond, ElemRefList& outer) {
    return target->makeConstIndexArea(cn, cond, outer);
}

void ElemArc::collectElemNameNodes(ElemRefList& out) const { getEffectiveNode()->collectElemNameNodes(cn, out); }

void ElemArc::collectElemNameNodesRenewed(ElemRefList& out) const {
    if (resolvedFrom) {
        const int renewed = resolvedFrom->newDefinition();
        ElemNode* node = resolvedFrom->standsFor();
        (node ? node : resolvedFrom)->collectElemNameNodesRenewed(renewed, out);
        return;
    }
    getEffectiveNode()->collectElemNameNodesRenewed(cn, out);
}

void ElemArc::collectElemNameNodesDirect(ElemRefList& out) const { target->collectElemNameNodesDirect(cn, out); }

int ElemArc::appendTo(int& count, Block<ElemArc*>& list) { return target->appendTo(this, count, list); }
