/*
 * Supplies the fallback behaviour of expression nodes and the working part of the arcs that point
 * at them. A default either gives a neutral answer (null, zero, a fixed flag, the node itself) or
 * prints a message and stops the run where no answer would make sense. An arc fixes a target, a
 * definition number and a check word when built, and its later calls pass these back to the
 * target. The super-node step then rewrites an arc's target in place, using a leaf table shared
 * through the graph operations, so the order of clearing, counting and reading that table matters.
 */
#include "expr/expr_node.h"

#include <cstdio>

#include "expr/const_expr_node.h"
#include "graph/elem_arc.h"
#include "runtime/msg.h"
#include "runtime/value.h"

TALVIK_POOLED_TRACKED_IMPL(ExprArc)

// ---------------------------------------------------------------- defaults

bool ExprNode::superReady(int, IndexArea*) { return false; }
int ExprNode::getlastContNum() { return 0; }
IndexArea* ExprNode::getIndexArea(int) { return nullptr; }
ExprNode* ExprNode::clone() { return this; }

// message1 decides only whether the text is printed; the run stops either way.
void ExprNode::assign(const char*) {
    if (message1(237)) MsgStream << "Assign is only defined except ExprNameNode.\n";
    fatal_exit();
}

void ExprNode::assign(ElemNode*, ExprNode*, ElemNode*) {
    if (message1(237)) MsgStream << "Assign is only defined except ExprNameNode.\n";
    fatal_exit();
}

void ExprNode::setKind(int) {}
void ExprNode::popDefinition() {}
void ExprNode::pushDefinition() {}
IndexArea* ExprNode::checkIndex(ElemArc*) { return nullptr; }
int ExprNode::refreshContNum() { return 0; }
void ExprNode::collectElemNameNodes(ElemArc*, ExprCollectLists&) {}
bool ExprNode::isUpToDate(int) { return true; }

void ExprNode::addCond(AreaCond*) {
    MsgStream << "ExprNode::addCond addCond is only valid for ExprNameNode.";
    fatal_exit();
}

void ExprNode::release(ExprNode*) {}
const char* ExprNode::getName() { return nullptr; }
int ExprNode::matchElements(ElemArc*, ElemRefList&) { return 0; }
int ExprNode::addArcReference() { return 0; }
void ExprNode::enSuper() {}
PGExpr* ExprNode::symblicEval(IndexArea*, int, ElemNameMap*) { return nullptr; }
bool ExprNode::containsAreaOperation(int) { return false; }
ConstExprNode* ExprNode::asConstExprNode() { return nullptr; }
ConstExprNode* ExprNode::constantBehind() { return nullptr; }
ExprNameNode* ExprNode::asExprNameNode() { return nullptr; }
ExprEntityNode* ExprNode::asExprEntityNode() { return nullptr; }
bool ExprNode::isConstExprNode() { return false; }
bool ExprNode::hasLinearComponents() { return false; }

void ExprNode::evalLinearComponents(ElemNode*, int&, ArgBlock&) {
    MsgStream << "ExprNode::evalLinearComponents cannot be called.\n" << "valid only for ExprSuperNode.\n";
    fatal_exit();
}

// A node that keeps this answer needs its own evalAsArg, because the default one below stops the
// run.
bool ExprNode::immediateConst() { return true; }

Arg* ExprNode::evalAsArg(ElemNode*) {
    MsgStream << "ExprNode::evalAsArg cannot be called.\n"
              << "valid only for ExprNode whose immediateConst() return true.\n";
    fatal_exit();
}

bool ExprNode::isConstant() { return true; }
void ExprNode::addBoundRecords(ShowDataRecord*, ShowDataRecord*, ShowDataRecord*, ShowDataRecord*, int, int,
                               ElemNode*) {}
int ExprNode::getDegree(int, ElemArc*) { return 0; }
CPForStmt* ExprNode::makeExpandPlan(ExprArc*, ElemRefList&, ElemRefList&) { return nullptr; }
void ExprNode::setName(const char*) {}
int ExprNode::refersToName(int) { return 0; }
void ExprNode::updateValue(int) {}

void ExprNode::evaluate(Value&, ElemNode*, int, IndexArea*, int&) {
    std::printf("ExprNode::evaluate() called, evaluate called for ExprNode??? whose evaluate is not implemented\n");
    std::fflush(stdout);
    fatal_exit();
}

Value** ExprNode::getValueTable(int) { return nullptr; }
ConstIndexArea* ExprNode::getConstArea(int) { return nullptr; }
int ExprNode::getDefArraySize() { return 0; }
Value* ExprNode::getConstValue(int) { return nullptr; }

// A null graph counts as 0.0. The number is copied out before release, after which g is no longer
// touched; whatever release hands back has its count lowered.
double expr_graph_value(ExprNode* node, ElemNode* subscript, int cn, IndexArea* check) {
    PGExpr* g = node->eval(subscript, cn, 1, check);
    if (!g) return 0.0;
    const double v = g->getValue();
    g->incRef_count();
    if (PGExpr* rest = g->release()) rest->decRef_count();
    return v;
}

// ---------------------------------------------------------------- ExprArc

ExprArc::ExprArc(ExprNode* t, ElemNode* subscript) : Arc(t->getlastContNum(), subscript), target(t) {
    // The Arc base is built first, so index already holds the subscript arc (or null) here. cn was
    // taken from the target at that moment: a name node with nDefs 3 gives 2, and definitions
    // added later do not move it until refreshContNum.
    word = target->checkIndex(index);
    target->addArcReference();
}

ElemNode* ExprArc::subscriptNode() const { return index ? index->target : nullptr; }

// Goes through the constructor, so the copy takes the latest definition of the cloned target, not
// this arc's cn, and the subscript is checked anew.
ExprArc* ExprArc::clone() const { return new ExprArc(target->clone(), subscriptNode()); }

void ExprArc::print(int mode) const {
    Arc::print(mode);
    if (target) target->print(mode, cn);
}

bool ExprArc::isFixed() const { return Arc::isFixed() && target && target->isConstant(); }

// The kindWord operation may be unset; the answer is then null, as it is without a subscript.
ConstExprNode* ExprArc::constantBehindKindOne() {
    int (*kindWord)(ElemArc*) = expr_graph_ops().elemArcKindWord;
    if (!index || !kindWord || kindWord(index) != 1) return nullptr;
    return target->constantBehind();
}

bool ExprArc::sameIndexAs(ElemArc* other) const {
    if (!index || !other) return false;
    return other->cn == 0 && index->target == other->target;
}

// A null answer from the target marks this arc as a leaf.
PGExpr* ExprArc::symblicEval(ElemNameMap* map) {
    IndexArea* area = index ? EXPR_OP(internAreaOver)(index) : nullptr;
    if (PGExpr* g = target->symblicEval(area, cn, map)) return g;
    PGExprName* placeholder = new PGExprName(static_cast<const char*>(nullptr));
    EXPR_OP(recordLeaf)(this, map, placeholder);
    return placeholder;
}

// Works only once per arc: with superDone set, a further call leaves target and cn alone.
void ExprArc::enSuper(int mode) {
    if (mode == 2) EXPR_OP(setNoSimplify)(1);
    ElemNameMap* map = nullptr;
    if (!superDone) {
        if (mode == 1 || mode == 2) EXPR_OP(clearLeaves)();
        // Leaves of this operand take the table positions from start up to, but not including,
        // end. In modes other than 1 and 2 the table is not cleared, so start may be above 0: with
        // 4 leaves present and 2 added, the range is 4 to 6.
        const int start = EXPR_OP(leafCount)();
        EXPR_OP(clearLeafWord)();
        map = EXPR_OP(newElemNameMap)();
        PGExpr* g = symblicEval(map);
        const int end = EXPR_OP(leafCount)();
        if (end > start && g && g->isNull() && !EXPR_OP(leafMap)(start)) {
            // A plain leaf: the arc keeps its operand.
            ExprArc* leaf = EXPR_OP(leafArc)(start);
            delete g;
            // target and cn must move together, since cn numbers a definition of that particular
            // target.
            target = leaf->target;
            cn = leaf->cn;
        } else {
            target = EXPR_OP(newSuperNode)(g, start, end);
        }
        // The count is read again after the target is settled, not taken from end. Other modes
        // skip this descent.
        if (mode == 1 || mode == 2) EXPR_OP(enSuperAll)(start, EXPR_OP(leafCount)());
    }
    superDone = 1;
    if (mode == 2) EXPR_OP(setNoSimplify)(0);
    // map is null when the arc had been done before; otherwise it is kept until the descent has
    // finished.
    if (map) EXPR_OP(releaseElemNameMap)(map);
}

// Converts only when the target says it is not ready for this definition and area; the area is
// null without a subscript.
void ExprArc::prepareSuper() {
    IndexArea* area = index ? EXPR_OP(internAreaOver)(index) : nullptr;
    if (!target->superReady(cn, area)) enSuper(1);
}

// ---------------------------------------------------------------- shared constant

namespace {

// The arc to the constant 0.0: definition 0 of every declared expression.
void* make_zero_expr_arc() { return new ExprArc(new ConstExprNode(0.0), nullptr); }

// The arc's destructor leaves its target alone, so the constant is deleted here, and first, while
// the arc can still be read.
void destroy_zero_expr_arc(void* p) {
    ExprArc* arc = static_cast<ExprArc*>(p);
    delete arc->target;
    delete arc;
}

}  // namespace

TALVIK_BIND_SHARED_CONSTANT(SharedConstant::zeroExprArc, make_zero_expr_arc, destroy_zero_expr_arc)
