/*
 * Ties a node to an operand set and forwards most questions to that set, adding the index arc and
 * the definition number cn it holds. The constructor fixes cn at the set's latest number, has the
 * set check the index and counts the reference; update() later moves cn to what the set's
 * refresh() returns. The as... methods set out only when the target answers with a node.
 */
#include "graph/set_arc.h"

#include "graph/const_set_node.h"
#include "graph/elem_arc.h"
#include "graph/elem_entity_node.h"
#include "graph/index_area.h"
#include "graph/pg_set.h"
#include "runtime/pool_registry.h"

TALVIK_POOLED_TRACKED_IMPL(SetArc)

namespace {

void* make_empty_set_arc() { return new SetArc(new ConstSetNodeGeneral(), nullptr); }
// The empty set under the arc stays live; its pool ends it.
void destroy_empty_set_arc(void* p) { SetArc::operator delete(p, sizeof(SetArc)); }

}  // namespace

TALVIK_BIND_SHARED_CONSTANT(SharedConstant::emptySetArc, make_empty_set_arc, destroy_empty_set_arc)

SetArc* empty_set_arc() { return shared_constant<SetArc>(SharedConstant::emptySetArc); }

SetArc::SetArc(SetNode* set, ElemNode* indexElem) : Arc(set->getlastContNum(), indexElem), target(set) {
    // index is the member that the Arc base has already built, not the indexElem parameter.
    area = set->checkIndex(index);
    set->addReference();
}

SetArc* SetArc::clone() const {
    ElemNode* ix = getIndexElem();
    if (index && index->resolvedFrom) ix = index->resolvedFrom;
    SetNode* to = target->resolve(index);
    return new SetArc(to, ix ? ix->refresh() : nullptr);
}

void SetArc::print(int mode) const {
    Arc::print(mode);
    target->describe(mode, cn);
}

bool SetArc::isUpToDate() const {
    if (index && !index->isUpToDate()) return false;
    return target->isUpToDate(cn);
}

void SetArc::update() {
    if (index) index->update();
    cn = target->refresh();
}

bool SetArc::equals(const SetArc& other) const { return cn == other.cn && target->equals(other.target); }

SetNode* SetArc::asAdjacencySet(ElemArc*& out) const {
    SetNode* s = target->asAdjacencySet();
    if (s) out = index;
    return s;
}

SetNameNode* SetArc::asSetNameNode(ElemArc*& out) const {
    SetNameNode* s = target->asSetNameNode();
    if (s) out = index;
    return s;
}

ConstSetNode* SetArc::asConstSetNode(ElemArc*& out) const {
    ConstSetNode* s = target->asConstSetNode();
    if (s) out = index;
    return s;
}

void SetArc::collectDependencies(ElemRefList& list) const {
    // Elements that the target binds are gathered apart and subtracted afterwards. The removal is
    // given the whole list, not just what this call appended.
    ElemRefList bound;
    target->collectElemNameNodes(index, &list, &bound);
    removeListedNodes(list, bound.count, bound.nodes.data);
}

void SetArc::resetAreasFor(SetNode* set) const {
    // Without an area there is nothing to reset here, so even a matching set is passed on to the
    // target.
    if (set == target && area) {
        area->reset();
        return;
    }
    target->resetAreasFor(set);
}

PGSet* SetArc::eval(int mode) const { return target->eval(getIndexElem(), cn, mode, area); }

ConstSetNode* SetArc::evalConst() const { return eval(1)->evalConst(); }

bool SetArc::dependsOnNoElement() const {
    if (index) return false;
    ElemRefList named, own;
    target->collectElemNameNodes(nullptr, &named, &own);
    return named.count == 0;
}
