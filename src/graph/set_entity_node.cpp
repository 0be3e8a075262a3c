/*
 * Builds a set from an operator and one or two operand sets, and evaluates it into a program-graph
 * node over the operands' nodes. Each operand sits behind a SetArc, so dimension, equality,
 * updating and name collection loop over those arcs. The node has no definitions of its own: the
 * cn it is given goes unused and refresh() answers 0.
 */
#include "graph/set_entity_node.h"

#include "graph/ef_operators.h"
#include "graph/pg_set.h"
#include "graph/set_arc.h"
#include "graph/set_eval_rows.h"
#include "runtime/msg.h"

TALVIK_POOLED_TRACKED_IMPL(SetEntityNode)

SetEntityNode::SetEntityNode(EFSet* o, SetNode* set, ElemNode* index) : op(o) {
    operands.append(new SetArc(set, index));
}

SetEntityNode::SetEntityNode(EFSet* o, SetArc* arc) : op(o) { operands.append(arc); }

SetEntityNode::SetEntityNode(EFSet* o, SetNode* a, ElemNode* aIndex, SetNode* b, ElemNode* bIndex) : op(o) {
    SetArc* arcB = new SetArc(b, bIndex);
    SetArc* arcA = new SetArc(a, aIndex);
    operands.append(arcA);
    operands.append(arcB);
    // A direct product joins tuples, so operands of dimension 2 and 3 are fine there. For the
    // other operators they stop the run, unless one dimension is -1, which means unknown.
    if (op == theOps.dprodSet) return;
    const int da = a->getDim();
    const int db = b->getDim();
    if (da == -1 || db == -1 || da == db) return;
    if (message2(91, this)) {
        MsgStream << "talvik:<< DIMENSION MISMATCH IN OPERATION>> \n" << op->getName();
        operands.print(1);
    }
    MsgStream << "\n";
    fatal_exit();
}

SetEntityNode::SetEntityNode(const SetEntityNode& other) : SetNode(), op(other.op), operands(other.operands) {}

SetArc* SetEntityNode::arcAt(int i) const { return static_cast<SetArc*>(operands.getContArc(i)); }

PGSet* SetEntityNode::eval(ElemNode*, int, int mode, IndexArea*) {
    // The operands are evaluated in mode 0, which leaves the leaves of declared sets pending with
    // a recorded row. In mode 1 this thread collects those rows; in mode 0 they land in the
    // caller's thread.
    if (mode == 1) pushEvalRowThread();
    EFSet* bound = op->fixOperands();
    PGSet* result;
    if (operands.count == 1) {
        PGSet* a = arcAt(0)->eval(0);
        result = new PGSet(bound->getName(), bound, a);
    } else {
        PGSet* b = arcAt(1)->eval(0);
        PGSet* a = arcAt(0)->eval(0);
        result = new PGSet(bound->getName(), bound, a, b);
    }
    // result already points at the pending leaves, and processing fills them in place, so it need
    // not be built again.
    if (mode == 1) processEvalRowThread();
    return result;
}

// The copy clones each operand arc, and cloning an arc resolves its target in turn, so the whole
// operand tree is resolved.
SetNode* SetEntityNode::resolve(ElemArc*) { return new SetEntityNode(*this); }

void SetEntityNode::collectElemNameNodes(ElemArc* index, ElemRefList* first, ElemRefList* second) {
    if (index && first) index->collectElemNameNodes(*first);
    for (int i = 0; i < operands.count; ++i) arcAt(i)->collectElemNameNodes(first, second);
}

bool SetEntityNode::isUpToDate(int) const {
    for (int i = 0; i < operands.count; ++i)
        if (!arcAt(i)->isUpToDate()) return false;
    return true;
}

void SetEntityNode::autoAssign(ElemNode* index, int position, AutoAssignList& list) {
    if (op == theOps.intersectionSet || op == theOps.dprodSet) {
        int offset = 0;
        for (int i = 0; i < operands.count; ++i) {
            SetArc* a = arcAt(i);
            a->autoAssign(position + offset, list);
            // Operands of a product stand side by side in the tuple: with dimensions 2 and 1 and
            // position 0, the first is assigned at 0 and the second at 2. For an intersection both
            // start at the same position.
            if (op == theOps.dprodSet) offset += a->getDim();
        }
        return;
    }
    if (message2(92, this)) {
        MsgStream << "Warning: No auto assign performed for undetermined case as ";
        describe(1, 0);
        MsgStream << "\n";
    }
    SetNode::autoAssign(index, position, list);
}

int SetEntityNode::getDim() const {
    int dims[2] = {0, 0};
    bool unknown = false;
    for (int i = 0; i < operands.count && i < 2; ++i) {
        dims[i] = arcAt(i)->getDim();
        if (dims[i] == -1) unknown = true;
    }
    // A product with an operand of unknown dimension is of unknown
    // dimension, and so is any rule that would answer a negative one.
    if (unknown && op == theOps.dprodSet) return -1;
    const int d = op->getDim(operands.count, dims);
    return d < 0 ? -1 : d;
}

int SetEntityNode::refresh() {
    for (int i = 0; i < operands.count; ++i) arcAt(i)->update();
    return 0;
}

bool SetEntityNode::hasSetType() const {
    for (int i = 0; i < operands.count; ++i)
        if (!arcAt(i)->hasSetType()) return false;
    return true;
}

bool SetEntityNode::equalsSetEntityNode(const SetEntityNode* other) const {
    if (other->op != op || other->operands.count != operands.count) return false;
    for (int i = 0; i < operands.count; ++i)
        if (!arcAt(i)->equals(*other->arcAt(i))) return false;
    return true;
}

SetNode* SetEntityNode::getOperatorArity(int& count) {
    count = op->reserved1();
    return count > 0 ? this : nullptr;
}

void SetEntityNode::resetAreasFor(SetNode* set) {
    for (int i = 0; i < operands.count; ++i) arcAt(i)->resetAreasFor(set);
}

int SetEntityNode::getOpenFlag() const {
    bool negative = false;
    for (int i = 0; i < operands.count; ++i) {
        const int f = arcAt(i)->getOpenFlag();
        if (f == 0) return 0;
        if (f < 0) negative = true;
    }
    // An operand with flag 0 decides at once; otherwise one negative flag outweighs positive ones,
    // so 1 and -1 give -1.
    return negative ? -1 : 1;
}

void SetEntityNode::describe(int flag, int) const {
    if (flag == 0) {
        describe(1, 0);
        MsgStream << "{\n";
        operands.print(0);
        MsgStream << "}\n";
    } else if (flag == 1) {
        MsgStream << op->getName();
        operands.print(1);
    }
}
