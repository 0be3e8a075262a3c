/*
 * Joins conditions into a tree: each node holds an operator and one or two part conditions, and
 * hands most requests on to the parts. A null left marks a one-sided operator, so the walks test
 * left but take right for granted. A whole tree is evaluated through evalAreaCond, which puts
 * prepare before eval and finish after it. Requests to extend a condition go to the right part
 * alone.
 */
#include "graph/compound_area_cond.h"

#include "graph/ef_operators.h"
#include "runtime/msg.h"
#include "runtime/value.h"

TALVIK_POOLED_TRACKED_IMPL(CompoundAreaCond)

int evalAreaCond(AreaCond* cond) {
    // The old quoting mode is kept and put back last, and the result waits in r, so finish still
    // runs with quoting off.
    const int quoting = Value::setTextQuoting(0);
    cond->prepare();
    const int r = cond->eval();
    cond->finish();
    Value::setTextQuoting(quoting);
    return r;
}

void areaCondExpandNotValid() {
    MsgStream << "AreaCond::expnad() is not valid.\n";
    fatal_exit();
}

CompoundAreaCond::CompoundAreaCond(EFAC* op_, AreaCond* left_, AreaCond* right_)
    : op(op_), left(left_), right(right_) {}

// Cloning reaches down the whole tree, while op stays shared because later tests compare it by
// address with the operator singletons.
CompoundAreaCond::CompoundAreaCond(const CompoundAreaCond& o)
    : AreaCond(), op(o.op), left(o.left ? o.left->clone() : nullptr), right(o.right->clone()) {}

int CompoundAreaCond::eval() { return left ? op->eval(left, right) : op->eval(right); }

void CompoundAreaCond::prepare() {
    if (left) left->prepare();
    right->prepare();
}

void CompoundAreaCond::finish() {
    if (left) left->finish();
    right->finish();
}

AreaCond* CompoundAreaCond::chainExpr(int opCode, ExprNode* expr, ElemNode* index) {
    return right->chainExpr(opCode, expr, index);
}

AreaCond* CompoundAreaCond::chainSet(int opCode, SetNode* set, ElemNode* index) {
    return right->chainSet(opCode, set, index);
}

AreaCond* CompoundAreaCond::chainElem(int opCode, ElemNode* elem) { return right->chainElem(opCode, elem); }

void CompoundAreaCond::collectElemNameNodes(int* count, Block<ElemNode*>& nodes, Block<int>& contNums,
                                            int* setCount, Block<ElemNode*>& sets, Block<int>& setContNums) {
    if (left) left->collectElemNameNodes(count, nodes, contNums, setCount, sets, setContNums);
    right->collectElemNameNodes(count, nodes, contNums, setCount, sets, setContNums);
}

void CompoundAreaCond::releaseExprTargets(int x) {
    if (left) left->releaseExprTargets(x);
    right->releaseExprTargets(x);
}

void CompoundAreaCond::markAll() {
    if (left) left->markAll();
    right->markAll();
}

// Under Or or Not a part need not hold for the whole to hold, so only And passes the search on.
AreaCond* CompoundAreaCond::markIndex(int count, ElemNode** nodes, ElemNode* node) {
    if (op != theOps.andOp) return nullptr;
    if (left)
        if (AreaCond* part = left->markIndex(count, nodes, node)) return part;
    return right->markIndex(count, nodes, node);
}

AreaCond* CompoundAreaCond::generatorPart(int* count, Block<ElemNode*>& nodes, Block<int>& contNums) {
    if (op != theOps.andOp) return nullptr;
    AreaCond* g1 = left ? left->generatorPart(count, nodes, contNums) : nullptr;
    // The right part is tried on scratch lists, so the left part's result in the caller's lists
    // survives if it wins.
    int c2 = 0;
    Block<ElemNode*> nodes2;
    Block<int> contNums2;
    AreaCond* g2 = right->generatorPart(&c2, nodes2, contNums2);
    if (!g2) return g1;
    // Left listing 1 node and right 2 picks the right; 2 against 2 keeps the left. A preferred
    // right part wins even with fewer nodes. It then runs again, into the caller's lists.
    if (!g1 || c2 > *count || g2->isPreferredGenerator()) {
        *count = 0;
        return right->generatorPart(count, nodes, contNums);
    }
    return g1;
}

int CompoundAreaCond::contains(const AreaCond* other) const {
    if (left && left->contains(other)) return 1;
    return right->contains(other) ? 1 : 0;
}

ConstIndexArea* CompoundAreaCond::expand(int, ElemNode**, int*) { areaCondExpandNotValid(); }

ConstIndexArea* CompoundAreaCond::expandAll() {
    MsgStream << "CompoundAreaCond::expand() is not valid.\n";
    fatal_exit();
}

void CompoundAreaCond::update() {
    if (left) left->update();
    right->update();
}

void CompoundAreaCond::releaseFixedVal() {
    if (left) left->releaseFixedVal();
    right->releaseFixedVal();
}

int CompoundAreaCond::countElementMatches(int count, ElemNode* const* nodes, const int* contNums) {
    if (left && left->countElementMatches(count, nodes, contNums)) return 1;
    return right->countElementMatches(count, nodes, contNums) ? 1 : 0;
}

AreaCond* CompoundAreaCond::clone() const { return new CompoundAreaCond(*this); }

int CompoundAreaCond::isUpToDate() const {
    if (left && !left->isUpToDate()) return 0;
    return right->isUpToDate() ? 1 : 0;
}

void CompoundAreaCond::enSuperExprs() {
    if (left) left->enSuperExprs();
    right->enSuperExprs();
}

// Parts print with mode 1, so only an outermost call with mode 0 writes the closing semicolon, as
// in (left) op (right);
void CompoundAreaCond::print(int mode) const {
    if (left) {
        MsgStream << "(";
        left->print(1);
        MsgStream << ") ";
    }
    MsgStream << op->getName() << " (";
    right->print(1);
    MsgStream << ")";
    if (mode == 0) MsgStream << ";\n";
}
