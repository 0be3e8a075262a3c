#include "graph/cp_equation_area.h"

#include "graph/const_elem_hash_table.h"
#include "graph/const_elem_node.h"
#include "graph/const_set_node.h"
#include "graph/elem_arc.h"
#include "graph/index_area.h"
#include "runtime/msg.h"

TALVIK_POOLED_TRACKED_IMPL(CPEquationIndexArea)
TALVIK_POOLED_TRACKED_IMPL(EquationArc)

CPEquationIndexArea::CPEquationIndexArea(IndexArea* area) : area_(area) {
    if (!area_) {
        MsgStream << "bug in CPEquationIndexArea::CPEquationIndexArea()\n";
        fatal_exit();
    }
    area_->collectElemNameNodes(indexElems_);
    // The tuples are the area's own element nodes where it has them.
    IndexAreaIterator it(area_);
    ElemComponentCache components;
    it.components = &components;
    // Nothing below reads the index elements until the walk is over.
    it.quiet = true;
    ElemValue tuple;
    ConstElemNode* node = nullptr;
    for (it.firstElemNode(tuple, node); node; it.nextElemNode(tuple, node)) {
        if (!tuples_) tuples_ = new ConstSetNodeGeneral();
        tuples_->addElem(node);
    }
    // The index is made once over all the tuples, not regrown as they come;
    // the tuples share the cache's component nodes. The array's unused
    // doubled tail is handed back first, for the index to take.
    if (tuples_) {
        tuples_->fitCapacity();
        tuples_->newHashTableByComponents();
    }
}

CPEquationIndexArea::~CPEquationIndexArea() {
    if (!tuples_) return;
    // The set made its index itself and shares it with no copy.
    delete tuples_->getHashTable();
    delete tuples_;
}

int CPEquationIndexArea::rowCount() const { return tuples_ ? tuples_->getnElem() : 1; }

int CPEquationIndexArea::currentRow() const {
    if (!tuples_) return 0;
    if (!area_->member) return 0;
    return tuples_->getElemPos(area_->member->getElemValue());
}

bool CPEquationIndexArea::rowsFollowWalk() const {
    if (!tuples_ || !area_->member) return false;
    const ConstElemHashTable* t = tuples_->getHashTable();
    return t && t->sdim < 0 && t->n == tuples_->getnElem() && t->distinct;
}

bool CPEquationIndexArea::usesIndexElem(const ElemNode* node) const { return indexElems_.contains(node); }

// ------------------------------------------------------------------ equation arcs

EquationArcOps& equation_arc_ops() {
    static EquationArcOps ops;
    return ops;
}

EquationArc::EquationArc(EquationNode* t) : Arc(0, nullptr), target(t) {
    if (equation_arc_ops().checkIndex) word = equation_arc_ops().checkIndex(target, index);
}

EquationArc::EquationArc(EquationNode* t, ElemNode* indexElem) : Arc(0, indexElem), target(t) {
    if (equation_arc_ops().contNumFor) cn = equation_arc_ops().contNumFor(target, index);
    if (equation_arc_ops().checkIndex) word = equation_arc_ops().checkIndex(target, index);
}

void EquationArc::print(int mode) const {
    if (equation_arc_ops().print) equation_arc_ops().print(target, mode);
}

int EquationArc::setdpc(ElemRefList& a, ElemRefList& b, ElemRefList& c) {
    return equation_arc_ops().setdpc ? equation_arc_ops().setdpc(target, index, a, b, c) : 0;
}

void EquationArc::enSuperOperands() {
    if (equation_arc_ops().enSuperOperands) equation_arc_ops().enSuperOperands(target, cn);
}
