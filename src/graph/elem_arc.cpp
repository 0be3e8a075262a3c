/*
 * Tests elements for fixed values, retargets an arc to the element that replaces a product, and
 * compares set arcs.
 */
#include "graph/elem_arc.h"

#include "graph/elem_entity_node.h"
#include "graph/elem_name_node.h"
#include "graph/interim_set_arc.h"

bool elem_has_fixed_value(ElemNode* e) {
    if (!e) return false;
    if (ElemNameNode* n = e->asElemNameNode()) return n->isFixed();
    return e->getFixedValue() != nullptr;
}

void ElemArc::rebind(ElemNode* element) {
    if (!element) element = target;
    if (!element) return;
    if (ElemNode* r = element->replacement()) {
        // The replacement takes its components from the old element before the arc moves, and cn
        // must then number a definition of the new target.
        r->setComponentsFrom(element);
        target = r;
        cn = r->getlastContNum();
    }
}

bool set_arcs_equal(const SetArc* a, const SetArc* b) {
    if (a == b) return true;
    if (!a || !b || a->cn != b->cn) return false;
    if (!a->target->equals(b->target)) return false;
    if (!a->index || !b->index) return a->index == b->index;
    return a->index->equals(*b->index);
}

void ElemArc::collectDomainArcs(ElemRefList& out) const { collectDomainDependencies(getEffectiveNode(), cn, out); }
