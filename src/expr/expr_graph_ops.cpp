/*
 * Fills the service table through which expression nodes reach index areas, element names,
 * expansion plans and super nodes, so that those nodes need not know the classes behind it. The
 * local functions adapt the graph classes to its entries; default_expr_graph_ops puts them into a
 * fresh table, then lets the plan, the super nodes and the registered binders add theirs. Callers
 * read the one shared table through expr_graph_ops, and set_expr_graph_ops replaces it whole. A
 * binder must tolerate repeated calls, since it runs for the shared table and for each default
 * table made later.
 */
#include "expr/expr_graph_ops.h"

#include <vector>

#include "expr/expr_super_node.h"
#include "graph/cp_plan.h"

#include "expr/elem_report.h"
#include "graph/area_cond.h"
#include "graph/const_set_node.h"
#include "graph/elem_arc.h"
#include "graph/elem_entity_node.h"
#include "graph/elem_name_node.h"
#include "graph/index_area.h"
#include "graph/plain_area_cond.h"
#include "graph/set_node.h"
#include "model/interning.h"
#include "runtime/msg.h"

namespace {

// The iterator (odometer order) or the cursor (base-set order) of an area;
// the empty value ends either.
class AreaWalk : public ExprAreaWalk {
public:
    // One of the two walkers is made and the other pointer stays null, so cursor_ alone decides
    // the branch in the later calls and the destructor can delete both.
    AreaWalk(IndexArea* area, int cursor) : area_(area) {
        if (cursor) cursor_ = new IndexAreaCursor(area);
        else iterator_ = new IndexAreaIterator(area);
    }
    ~AreaWalk() override {
        delete cursor_;
        delete iterator_;
    }
    AreaWalk(const AreaWalk&) = delete;
    AreaWalk& operator=(const AreaWalk&) = delete;

    bool first(ElemValue& tuple) override {
        if (cursor_) cursor_->first(tuple);
        else iterator_->first(tuple);
        return tuple.nDim > 0;
    }
    bool next(ElemValue& tuple) override {
        if (cursor_) cursor_->next(tuple);
        else iterator_->next(tuple);
        return tuple.nDim > 0;
    }
    int size() override {
        if (cursor_) return cursor_->size();
        return static_cast<int>(area_->countTuples());
    }

private:
    IndexArea* area_;
    IndexAreaCursor* cursor_ = nullptr;
    IndexAreaIterator* iterator_ = nullptr;
};

IndexArea* new_area(ElemNode* index) { return index ? new IndexArea(index) : new IndexArea(); }

ElemNode* product_index_elem(ElemNode* index) {
    ElemRefList named;
    collect_elem_name_nodes_latest(index, named);
    return makeIndexProductElem(named, nullptr);
}

void add_cond(IndexArea* area, AreaCond* cond) { area->addCond(cond); }
AreaCond* area_cond(IndexArea* area) { return area->cond; }
ExprAreaWalk* new_walk(IndexArea* area, int cursor) { return new AreaWalk(area, cursor); }

void collect_area(IndexArea* area, ExprCollectLists& lists) {
    area->collectElemNameNodes(lists.elems);
    if (area->cond)
        area->cond->collectElemNameNodes(&lists.elems.count, lists.elems.nodes, lists.elems.cns,
                                         &lists.bound.count, lists.bound.nodes, lists.bound.cns);
}

void area_index_nodes(IndexArea* area, ElemRefList& out) { area->collectElemNameNodes(out); }

void area_domain_elems(IndexArea* area, ElemRefList& out) {
    if (area->member) area->member->collectDomainArcs(out);
}

int area_bound_twice(IndexArea* area, const ElemRefList& bound) {
    ElemRefList own;
    area->collectElemNameNodes(own);
    int ambiguous = 0;
    for (int i = 0; i < own.count; ++i) {
        if (!bound.contains(own.nodes[i])) continue;
        ElemMatchReport& report = elem_match_report();
        // The report entry is opened at the first clash, so an area without clashes leaves no
        // entry behind. With own elements i, j, k and bound elements i, k there is one entry with
        // two names, and the answer is 2.
        if (ambiguous++ == 0) report.openEntry(ElemMatchReport::Ambiguous, nullptr);
        char name[256];
        report.addElementName(own.nodes[i]->ContChar(sizeof name, name));
    }
    return ambiguous;
}

// The conditions in force (scoped and the module's) that refer to the area.
void add_relevant_conds(IndexArea* area) {
    Block<AreaCond*> conds;
    const int n = conds_in_force(conds);
    if (n > 0) area->addRelevantConds(n, conds.data);
}

int cond_match_elements(AreaCond* cond, ElemRefList& bound) {
    return cond->countElementMatches(bound.count, bound.nodes.data, bound.cns.data);
}

void describe_area(IndexArea* area, int mode) {
    // An area that expands to no set is passed over without output.
    if (ConstSetNode* s = area->expand()) s->describe(mode, -1);
}

IndexArea* intern_area_over(ElemArc* arc) { return intern_index_area(new IndexArea(arc, 0)); }

const char* elem_name(ElemNode* e) {
    ElemNameNode* n = e ? e->asElemNameNode() : nullptr;
    return n && n->getName() ? n->getName() : "<NONAME>";
}

// Owners above this layer that bind entries of their own.
std::vector<void (*)(ExprGraphOps&)>& binders() {
    static std::vector<void (*)(ExprGraphOps&)> list;
    return list;
}

// The table lives in a function so that it is made on first use; a binder registered from a static
// initialiser of another source file finds it ready whatever the order of initialisation.
ExprGraphOps& store() {
    static ExprGraphOps ops = default_expr_graph_ops();
    return ops;
}

}  // namespace

ExprGraphOps default_expr_graph_ops() {
    ExprGraphOps ops;
    ops.newArea = new_area;
    ops.productIndexElem = product_index_elem;
    ops.addRelevantConds = add_relevant_conds;
    ops.addCond = add_cond;
    ops.areaCond = area_cond;
    ops.newWalk = new_walk;
    ops.collectArea = collect_area;
    ops.areaIndexNodes = area_index_nodes;
    ops.areaDomainElems = area_domain_elems;
    ops.areaBoundTwice = area_bound_twice;
    ops.condMatchElements = cond_match_elements;
    ops.describeArea = describe_area;
    ops.internAreaOver = intern_area_over;
    ops.elemName = elem_name;
    bind_cp_plan_ops(ops);
    bind_super_node_ops(ops);
    // The registered binders run last, so an entry they set replaces the one bound above.
    for (void (*bind)(ExprGraphOps&) : binders()) bind(ops);
    return ops;
}

void set_expr_graph_ops(const ExprGraphOps& ops) { store() = ops; }
const ExprGraphOps& expr_graph_ops() { return store(); }

void add_expr_graph_ops_binder(void (*bind)(ExprGraphOps& ops)) {
    // The binder is listed before store() is called: if that call makes the table, the list run
    // inside it already applies the binder, and the direct call then applies it a second time.
    binders().push_back(bind);
    bind(store());
}

void expr_graph_op_missing(const char* name) {
    MsgStream << "Impossible: the expression graph service " << name << " is not available.\n";
    fatal_exit();
}
