/*
 * Supplies the fallback behaviour of set nodes that have a value but take no new definitions.
 * Operations that would edit or walk a declared set end the run through fatal_exit. Whole-set
 * assignments and operateConst instead evaluate the node to a constant set and check that it
 * already includes the given elements, ending in report_not_superset if it does not. Nothing here
 * changes the node's value.
 */
#include "graph/set_node.h"

#include "graph/const_set_node.h"
#include "graph/ef_operators.h"
#include "graph/graph_printers.h"
#include "graph/pg_set.h"
#include "runtime/msg.h"

// The comma expression runs the registration while this unit's statics are initialised, then
// yields 0; the constant exists only to trigger that call.
[[maybe_unused]] static const int kGraphPrintersRegistered = (register_graph_message_printers(), 0);

ConstSetNode* SetNode::evalConstSet(ElemNode* index) {
    return eval(index, -1, 1, nullptr)->evalConst();
}

// The details print only when message3 returns nonzero, but the run ends either way.
void report_not_superset(const SetNode* r, const SetNode* s) {
    if (message3(104, r, s)) {
        MsgStream << "talvik:<< INDEX ERROR >> \n";
        r->describe(1, -1);
        MsgStream << " is not a superset of ";
        s->describe(0, 0);
    }
    fatal_exit();
}

namespace {

[[noreturn]] void misuse(const char* text) {
    MsgStream << text;
    fatal_exit();
}

[[noreturn]] void internal_misuse(const char* text) {
    if (message1(15)) MsgStream << text;
    fatal_exit();
}

}  // namespace

// The assignment is a claim to verify: {1, 2, 3} accepts {1, 3} and stays as it is, while {1, 4}
// ends the run. Area and index must be null because both sides are evaluated unindexed.
void SetNode::assign(ConstIndexArea* area, SetNode* rhs, ElemNode* rhsIndex) {
    if (area) misuse("SetNode::operateConst impossible. de is non null.");
    if (rhsIndex) misuse("SetNode::operateConst impossible. ae is non null.");
    ConstSetNode* self = evalConstSet(nullptr);
    ConstSetNode* other = rhs->evalConstSet(nullptr);
    if (!constSetIncludes(*self, *other)) report_not_superset(this, rhs);
}

void SetNode::assign(ElemNode*, SetNode*, ElemNode*) {
    if (message1(238)) MsgStream << "Assign is only defined except SetNameNode.\n";
    fatal_exit();
}

void SetNode::assign(int, ValueStream*) {
    if (message1(238)) MsgStream << "Assign is only defined except SetNameNode.\n";
    fatal_exit();
}

void SetNode::cancelAssign() { internal_misuse("cancelAssign is only defined for SetNameNode.\n"); }

void SetNode::setParent(ElemNode*, int, SetArc**) {
    internal_misuse(" setParent is defined only for SetNameNode.\n");
}

void SetNode::addCond(AreaCond*) {
    internal_misuse("SetNode::addCond addCond is only valid for SetNameNode.");
}

void SetNode::operate(EFSet*, ElemNode*, ElemNode*, AreaCond*) {
    internal_misuse("SetNode::operate operate is only valid for SetNameNode.");
}

void SetNode::autoAssign(ElemNode* index, int position, AutoAssignList& list) {
    list.append(this, index, position);
}

ConstElemNode* SetNode::first(ElemNode*) { misuse("SetNode::first() is only valid for SetNameNode. \n"); }
ConstElemNode* SetNode::last(ElemNode*) { misuse("SetNode::last() is only valid for SetNameNode. \n"); }
ConstElemNode* SetNode::next(ElemNode*, const ElemValue&) {
    misuse("SetNode::next is only valid for SetNameNode. \n");
}
ConstElemNode* SetNode::prev(ElemNode*, const ElemValue&) {
    misuse("SetNode::prev is only valid for SetNameNode. \n");
}
int SetNode::position(ElemNode*, const ElemValue&) {
    misuse("SetNode::position is only valid for SetNameNode. \n");
}
ConstElemNode* SetNode::elementAt(ElemNode*, int) {
    misuse("SetNode::elementAt is only valid for SetNameNode. \n");
}

bool SetNode::includes(ElemNode* index, const ElemValue& v) {
    return evalConstSet(index)->getElemPos(v) >= 0;
}

void SetNode::operateConst(const char*, EFSet* op, int sdim, ConstSetNode* set) {
    if (sdim != 0) {
        MsgStream << "SetNode::operateConst impossible sdim = " << sdim << "\n";
        fatal_exit();
    }
    // An empty operand passes under any operator, before this node is evaluated.
    if (set->isEmpty()) return;
    ConstSetNode* self = evalConstSet(nullptr);
    // Union passes only when its operand is already included, since the result then equals the
    // present value. Any other operator with a nonempty operand ends the run.
    if (op == theOps.unionSet && op && constSetIncludes(*self, *set)) return;
    report_not_superset(this, set);
}

bool SetNode::includesSet(ConstSetNode* s) {
    ConstSetNode* self = evalConstSet(nullptr);
    return constSetIncludes(*self, *s) != 0;
}

// Only the unindexed form is accepted, and it adds nothing: rhs must already be included.
void SetNode::incrementalAssign(ConstIndexArea* area, SetNode* rhs, ElemNode* e, ElemNode* ed) {
    if (area) {
        if (message1(151)) MsgStream << "SetNode::incrementalAssign.";
        fatal_exit();
    }
    if (ed) misuse("SetNode::   ed is non-null.");
    if (e) misuse("SetNode::  e   is non-null.");
    if (!includesSet(rhs->evalConstSet(nullptr))) report_not_superset(this, rhs);
}
