// The operations every area condition shares.
#include "graph/area_cond.h"
#include "graph/compound_area_cond.h"
#include "graph/ef_operators.h"
#include "graph/elem_arc.h"
#include "graph/elem_name_node.h"
#include "graph/index_area_seams.h"
#include "runtime/msg.h"
#include "runtime/value.h"

namespace {

bool listed(int count, ElemNode* const* nodes, const ElemNode* node) {
    for (int i = 0; i < count; ++i)
        if (nodes[i] == node) return true;
    return false;
}

// The free elements of a condition.
ElemRefList free_elements(AreaCond* c) {
    ElemRefList r;
    c->collectFreeElemNameNodes(&r.count, r.nodes, r.cns);
    return r;
}

}  // namespace

AreaCond* AreaCond::andWith(AreaCond* existing) {
    // When each condition contains the other, this test wins and the new condition is returned; no
    // And node is built in either containment case.
    if (!existing || contains(existing)) return this;
    if (existing->contains(this)) return existing;
    return new CompoundAreaCond(theOps.andOp, existing, this);
}

void AreaCond::collectFreeElemNameNodes(int* count, Block<ElemNode*>& nodes, Block<int>& contNums) {
    // Bound elements are gathered apart, then struck from the caller's lists in place. With nodes
    // a, b, c and b bound, c moves to slot 1 and the count becomes 2. Matching is by node alone,
    // whatever the definition number, and order is kept.
    ElemRefList bound;
    collectElemNameNodes(count, nodes, contNums, &bound.count, bound.nodes, bound.cns);
    int kept = 0;
    for (int i = 0; i < *count; ++i) {
        if (listed(bound.count, bound.nodes.data, nodes[i])) continue;
        nodes[kept] = nodes[i];
        contNums[kept] = contNums[i];
        ++kept;
    }
    *count = kept;
}

bool AreaCond::sharesFreeElem(AreaCond* other) {
    ElemRefList mine = free_elements(this);
    ElemRefList theirs = free_elements(other);
    for (int i = 0; i < mine.count; ++i)
        if (theirs.contains(mine.nodes[i])) return true;
    return false;
}

bool AreaCond::refersToElem(ElemNode* elem) {
    if (!elem) return false;
    ElemRefList mine = free_elements(this);
    ElemRefList names;
    // Takes the latest definitions, so the cn of an arc passed through refersToArc plays no part.
    collect_elem_name_nodes_latest(elem, names);
    for (int i = 0; i < mine.count; ++i)
        if (names.contains(mine.nodes[i])) return true;
    return false;
}

bool AreaCond::refersToArc(ElemArc* arc) { return arc && refersToElem(arc->target); }

int AreaCond::reportUnmatched(int count, ElemNode* const* nodes, const int*) {
    ElemRefList mine = free_elements(this);
    int unmatched = 0;
    const IndexAreaSeams& seams = index_area_seams();
    for (int i = 0; i < mine.count; ++i) {
        if (listed(count, nodes, mine.nodes[i])) continue;
        // The group is opened at the first unmatched element only, so a full match leaves no empty
        // group in the report. The count is right even when the report hooks are not set.
        if (unmatched++ == 0 && seams.match_report_open) seams.match_report_open(1);
        if (seams.match_report_add) {
            char name[256];
            seams.match_report_add(mine.nodes[i]->ContChar(sizeof name, name));
        }
    }
    return unmatched;
}

int AreaCond::evalIsolated() {
    const IndexAreaSeams& seams = index_area_seams();
    // The old quoting mode is kept and put back after finish, so the caller's setting survives the
    // evaluation.
    const int quoting = Value::setTextQuoting(0);
    if (seams.push_set_eval_thread) seams.push_set_eval_thread();
    if (seams.open_expr_eval_thread) seams.open_expr_eval_thread();
    prepare();
    // The step opened above is processed and closed between prepare and eval, because eval works
    // on the operand values prepare captured.
    if (seams.process_set_eval_thread) seams.process_set_eval_thread();
    if (seams.close_expr_eval_thread) seams.close_expr_eval_thread();
    const int result = eval();
    finish();
    Value::setTextQuoting(quoting);
    return result;
}
