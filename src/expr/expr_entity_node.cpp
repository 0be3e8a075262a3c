/*
 * Implements an operation node of an expression graph: an operation, its ordered operand arcs and,
 * for operations such as a sum over indexes, an index area. Nearly all work recurses through the
 * arcs: eval builds program graphs, evaluate and evalAsDouble compute numbers, makeExpandPlan
 * builds loop plans, and the other methods collect index elements or answer questions about the
 * operands. Over an area, the operands are evaluated again at each step of a Walk, so they must be
 * evaluated between its first and next calls. The degree and the area-operation flag are cached,
 * so operands should be complete before either is asked for.
 */
#include "expr/expr_entity_node.h"

#include <cstdio>
#include <cstring>

#include "expr/const_expr_node.h"
#include "expr/ef_junction.h"
#include "expr/ef_match.h"
#include "expr/elem_report.h"
#include "graph/elem_arc.h"
#include "graph/index_area_seams.h"
#include "graph/const_set_node.h"
#include "runtime/msg.h"
#include "runtime/value.h"

TALVIK_POOLED_TRACKED_IMPL(ExprEntityNode)

namespace {

// The first characters are compared inline: most operations differ there.
bool named(const EF* op, const char* name) {
    return op && op->name && op->name[0] == name[0] && std::strcmp(op->name, name) == 0;
}

[[noreturn]] void stop_stdout(const char* text) {
    std::fputs(text, stdout);
    std::fflush(stdout);
    fatal_exit();
}

// Gives up a program graph that nothing else holds.
void give_up(PGExpr* g) {
    if (!g) return;
    // A reference is taken before release is called, and if release hands back a graph, one
    // reference to that graph is dropped.
    g->incRef_count();
    if (PGExpr* rest = g->release()) rest->decRef_count();
}

// Appends g to a doubling array of program-graph pointers.
void push(Block<PGExpr*>& list, int& n, PGExpr* g) {
    list.grow(n + 1);
    list[n++] = g;
}

// A walk over the area, deleted with the object.
class Walk {
public:
    // Size is asked only of walks opened with cursor 1.
    Walk(IndexArea* area, int cursor) : w_(EXPR_OP(newWalk)(area, cursor)) {}
    ~Walk() { delete w_; }
    // Copying is ruled out because two copies would delete the same walk.
    Walk(const Walk&) = delete;
    Walk& operator=(const Walk&) = delete;
    ExprAreaWalk* operator->() { return w_; }

private:
    ExprAreaWalk* w_;
};

bool contains(const ElemRefList& l, const ElemNode* e) { return l.contains(e); }

}  // namespace

// ---------------------------------------------------------------- construction

ExprEntityNode::ExprEntityNode(EF* o) : op(o) {}

ExprEntityNode::ExprEntityNode(EF* o, ExprNode* t, ElemNode* s) : op(o) { addOperand(t, s); }

ExprEntityNode::ExprEntityNode(EF* o, ExprNode* t1, ElemNode* s1, ExprNode* t2, ElemNode* s2) : op(o) {
    addOperand(t1, s1);
    addOperand(t2, s2);
}

ExprEntityNode::ExprEntityNode(EF* o, ExprNode* t, ElemNode* s, ElemNode* areaIndex, AreaCond* cond) : op(o) {
    addOperand(t, s);
    // For a sum or a product the index is first converted by productIndexElem; a null index skips
    // this and goes to newArea as it is.
    if ((op == SumEF_instance || op == ProdEF_instance) && areaIndex)
        area = EXPR_OP(newArea)(EXPR_OP(productIndexElem)(areaIndex));
    else
        area = EXPR_OP(newArea)(areaIndex);
    if (void (*relevant)(IndexArea*) = expr_graph_ops().addRelevantConds) relevant(area);
    // The explicit condition is added last, after the optional hook has added the relevant ones.
    if (cond) EXPR_OP(addCond)(area, cond);
}

// The arcs belong to their pool for the whole run, as the node does.
ExprEntityNode::~ExprEntityNode() = default;

void ExprEntityNode::addOperand(ExprNode* t, ElemNode* s) { addArc(new ExprArc(t, s)); }

void ExprEntityNode::addArc(ExprArc* arc) {
    arcs.grow(nArcs + 1);
    arcs[nArcs++] = arc;
}

ExprArc* ExprEntityNode::getContArc(int i) const {
    // A bad index stops the run, so callers use the result unchecked. Methods that read arcs
    // directly test for a null arc themselves.
    if (i < 0 || i >= nArcs) {
        MsgStream << "Entity::getContArc(i) : " << "i is invalid argument.\n";
        fatal_exit();
    }
    return arcs[i];
}

ExprNode* ExprEntityNode::clone() {
    ExprEntityNode* c = new ExprEntityNode(op);
    // The arcs are cloned one by one, but the operation and the area are shared with the original,
    // so a change to the area shows in both. The cached degree and flag are not carried over.
    for (int i = 0; i < nArcs; ++i) c->addArc(getContArc(i)->clone());
    c->area = area;
    return c;
}

// ---------------------------------------------------------------- eval

PGExpr* ExprEntityNode::eval(ElemNode*, int, int mode, IndexArea*) {
    if (op == DfofuncEF_instance && op && nArcs == 0) {
        if (message1(1046)) MsgStream << "entryVariable is not used in model file";
        fatal_exit();
    }
    // The row thread is opened and closed only in mode 1 (the seams are
    // looked up then, not for every operation of a row).
    if (mode == 1) {
        const IndexAreaSeams& rows = index_area_seams();
        if (rows.open_expr_eval_thread) rows.open_expr_eval_thread();
    }
    PGExpr* result = nullptr;
    if (area) {
        result = evalOverArea(mode);
    } else if (op == DfofuncEF_instance && op) {
        Block<PGExpr*> all;
        int n = 0;
        // Finds the smallest power of two that holds all operands: for 5 of them cap goes 1, 2, 4,
        // 8.
        int cap = 1;
        while (cap < nArcs) cap *= 2;
        all.resize(cap);
        for (int i = 0; i < nArcs; ++i) push(all, n, getContArc(i)->eval(0));
        result = new PGExprEntity(op->name, op, n, all.data);
    } else if (nArcs == 1) {
        result = new PGExprEntity(op->name, op, getContArc(0)->eval(0));
    } else if (nArcs == 2 && named(op, "Match")) {
        // The second operand serves only to choose the concrete operation. Its graph is given up
        // once resolve has used it, and only the first operand enters the result. The node's own
        // op stays as it was, so the next eval chooses again.
        PGExpr* rhs = getContArc(1)->eval(1);
        MatchEF* resolved = static_cast<MatchEF*>(op)->resolve(rhs);
        give_up(rhs);
        result = new PGExprEntity(resolved->name, resolved, getContArc(0)->eval(0));
    } else if (nArcs == 2) {
        PGExpr* a = getContArc(0)->eval(0);
        // A number as the second operand goes in as the argument itself (its
        // one-argument operation would only be lifted and freed).
        ExprArc* second = getContArc(1);
        ConstExprNode* c = second->target ? second->target->asConstExprNode() : nullptr;
        Arg* number = c ? c->evalAsNumberArg(second->subscriptNode()) : nullptr;
        if (number) result = new PGExprEntity(op->name, op, a, number);
        else result = new PGExprEntity(op->name, op, a, second->eval(0));
    } else if (nArcs == 3) {
        // Operands are evaluated in separate statements because C++ leaves the order of evaluating
        // function arguments open; this keeps them in operand order.
        PGExpr* a = getContArc(0)->eval(0);
        PGExpr* b = getContArc(1)->eval(0);
        result = new PGExprEntity(op->name, op, a, b, getContArc(2)->eval(0));
    } else if (nArcs == 4) {
        PGExpr* a = getContArc(0)->eval(0);
        PGExpr* b = getContArc(1)->eval(0);
        PGExpr* c = getContArc(2)->eval(0);
        result = new PGExprEntity(op->name, op, a, b, c, getContArc(3)->eval(0));
    } else {
        // Reached without an area when there are no operands or more than four.
        MsgStream << "ExprEntityNode::eval cannot be called for " << (op && op->name ? op->name : "")
                  << " with " << nArcs << " operands.\n";
        fatal_exit();
    }
    // The branches above have no early return, so a row thread opened in mode 1 is closed on each
    // path that returns. A new branch must keep to this.
    if (mode == 1) {
        const IndexAreaSeams& rows = index_area_seams();
        if (rows.close_expr_eval_thread) rows.close_expr_eval_thread();
    }
    return result;
}

// Evaluates the operands at each tuple of the area and lays the graphs out in the order the
// operation expects. The branches differ in that layout and in how they treat an empty area.
PGExpr* ExprEntityNode::evalOverArea(int) {
    Block<PGExpr*> list;
    int n = 0;
    ElemValue tuple;
    if (op == SumEF_instance || op == ProdEF_instance) {
        Walk w(area, 0);
        // An empty area gives the neutral constant, 0 for a sum and 1 for a product. Otherwise the
        // walk already stands on the first tuple, which is why the loops below test at their end.
        if (!w->first(tuple)) return new PGExprEntity(op == SumEF_instance ? 0.0 : 1.0);
        ExprArc* a0 = getContArc(0);
        // This shortcut is for sums only: count and terms carry over from tuple to tuple, and a
        // single node is made from them at the end.
        if (op == SumEF_instance && a0->target->hasLinearComponents()) {
            // The operand's linear terms make the sum directly.
            int count = 0;
            ArgBlock terms;
            do {
                a0->target->evalLinearComponents(nullptr, count, terms);
            } while (w->next(tuple));
            return new PGExprEntity(SumEF_instance, count, terms.data);
        }
        do {
            push(list, n, a0->eval(0));
        } while (w->next(tuple));
        return new PGExprEntity(op->name, op, n, list.data);
    }
    if (op == AllDiffEF_instance || op == MaxNEF_instance || op == MinNEF_instance ||
        op == ValGroupEF_instance) {
        Walk w(area, 0);
        ExprArc* a0 = getContArc(0);
        // An empty area is no special case here: the node is then made with n = 0 operands.
        for (bool more = w->first(tuple); more; more = w->next(tuple)) push(list, n, a0->eval(0));
        return new PGExprEntity(op->name, op, n, list.data);
    }
    if (named(op, "Selection")) {
        Walk w(area, 1);
        const int size = w->size();
        // Slot 0 takes the first operand and slot 1 + p the value for domain position p, so the
        // values end up in domain order whatever the order of the walk. A walk of size 3 needs 4
        // slots.
        Block<PGExpr*> slots(size + 1);
        slots[0] = getContArc(0)->eval(0);
        SelectionEF* selection = dynamic_cast<SelectionEF*>(op);
        if (!selection) stop_stdout("Impossible\n");
        ConstSetNode* domain = selection->domain;
        for (bool more = w->first(tuple); more; more = w->next(tuple)) {
            // Without a domain each tuple gets -1 and stops the run just as an unknown value does.
            // The upper test keeps 1 + p inside the slots.
            const int p = domain ? domain->getElemPos(tuple) : -1;
            if (p < 0 || p >= size) stop_stdout("Error. DiscreteVariable's value out of the domain");
            slots[1 + p] = getContArc(1)->eval(0);
        }
        // A position that no tuple filled still holds null; it must be caught before the slots
        // become arguments.
        for (int i = 1; i <= size; ++i)
            if (!slots[i]) stop_stdout("Error. DiscreteVariable's value out of the domain");
        return new PGExprEntity(op->name, op, size + 1, slots.data);
    }
    if (named(op, "AsMatrix")) {
        SdpMatrixRef* matrix = EXPR_OP(newMatrix)();
        // This changes the node itself: from here on op is the operation tied to the new matrix,
        // and the result is built with it.
        op = new_as_matrix_ef(matrix);
        Walk w(area, 1);
        for (bool more = w->first(tuple); more; more = w->next(tuple))
            EXPR_OP(matrixSetDimension)(matrix, tuple, getContArc(0)->eval(0));
        // The entries are only registered during the walk; once all are known, matrixBuild fills
        // the list and answers how many graphs it holds.
        const int count = EXPR_OP(matrixBuild)(matrix, list);
        return new PGExprEntity(op->name, op, count, list.data);
    }
    if (dynamic_cast<ArgmmEF*>(op)) {
        Block<PGExpr*> second;
        int m = 0;
        Walk w(area, 0);
        for (bool more = w->first(tuple); more; more = w->next(tuple)) {
            push(list, n, getContArc(0)->eval(0));
            push(second, m, getContArc(1)->eval(0));
        }
        // All first operands come before all second ones: two tuples give x1, x2, y1, y2. Hence
        // the separate list during the walk.
        for (int i = 0; i < m; ++i) push(list, n, second[i]);
        return new PGExprEntity(op->name, op, n, list.data);
    }
    if (named(op, "Count")) {
        CountEF* count = dynamic_cast<CountEF*>(op);
        if (!count) stop_stdout("Impossible\n");
        // Besides the first operand, each flag that is set adds one more operand per tuple.
        const int first = count->firstFlag ? 1 : 0, second = count->secondFlag ? 1 : 0;
        Block<PGExpr*> b, c;
        int nb = 0, nc = 0, tuples = 0;
        Walk w(area, 0);
        for (bool more = w->first(tuple); more; more = w->next(tuple)) {
            ++tuples;
            push(list, n, getContArc(0)->eval(0));
            if (first) push(b, nb, getContArc(1)->eval(0));
            // The arc number shifts: with firstFlag set this operand is arc 2, without it arc 1.
            if (second) push(c, nc, getContArc(first ? 2 : 1)->eval(0));
        }
        for (int i = 0; i < nb; ++i) push(list, n, b[i]);
        for (int i = 0; i < nc; ++i) push(list, n, c[i]);
        // Checks the blocks laid end to end: with both flags set and 4 tuples, 3 * 4 = 12 graphs
        // are expected.
        const int ideal = (first + second + 1) * tuples;
        if (n != ideal) {
            std::printf("Impossible\n");
            std::printf("lpIdeal = %d, lp = %d\n", ideal, n);
            std::fflush(stdout);
            fatal_exit();
        }
        return new PGExprEntity(op->name, op, n, list.data);
    }
    if (op == DfoelemEF_instance) {
        Walk w(area, 1);
        const int size = w->size();
        for (bool more = w->first(tuple); more; more = w->next(tuple)) push(list, n, getContArc(0)->eval(0));
        // The walk must have produced as many graphs as it announced, or the vector would not
        // match the area.
        if (n != size) {
            std::printf("ExprEntityNode:: Impossible, ip = %d, n = %d\n", n, size);
            std::fflush(stdout);
            fatal_exit();
        }
        return new PGExprEntity(op->name, op, n, list.data);
    }
    // The external function: a vector over the area and two scalars.
    Walk w(area, 1);
    // Any area operation not handled above ends here, and it needs three operands: getContArc
    // stops the run if the second or third is missing.
    for (bool more = w->first(tuple); more; more = w->next(tuple)) push(list, n, getContArc(0)->eval(0));
    PGExpr* y0 = getContArc(1)->eval(0);
    PGExpr* y1 = getContArc(2)->eval(0);
    // The node starts without arguments. Each graph is then appended, the vector first and the two
    // scalars after it, with narg and args kept up to date by appendAsArg; the array is finally
    // cut to narg.
    PGExprEntity* e = new PGExprEntity(op->name, external_ef_for(n, 2), 0, nullptr);
    for (int i = 0; i < n; ++i) list[i]->appendAsArg(op, e->narg, e->args);
    y0->appendAsArg(op, e->narg, e->args);
    y1->appendAsArg(op, e->narg, e->args);
    e->args.resize(e->narg);
    return e;
}

// ---------------------------------------------------------------- values

void ExprEntityNode::evaluate(Value& out, ElemNode*, int, IndexArea*, int& isZero) {
    // Computes the number directly, without building a program graph. isZero reports a zero to the
    // caller, which lets an enclosing sum skip the term and an enclosing product stop early.
    static const int sonPos[2] = {0, 1};
    static const int sonIndex[2] = {0, 1};
    static const double sonCoef[2] = {1.0, 1.0};
    double values[2];
    double work[8] = {};
    if (!area) {
        if (nArcs == 2) {
            Value va, vb;
            int za = 0, zb = 0;
            getContArc(0)->evaluate(va, za);
            getContArc(1)->evaluate(vb, zb);
            const double a = static_cast<double>(va), b = static_cast<double>(vb);
            isZero = 0;
            double r;
            if (op == ProdEF_instance) {
                r = a * b;
                // The flag comes from the operands and not from r; for sum, difference, power and
                // quotient it stays 0 whatever the result.
                isZero = za || zb;
            } else if (op == SumEF_instance) {
                r = a + b;
            } else if (op == SubEF_instance) {
                r = a - b;
            } else if (op == PowexcEF_instance) {
                r = powexc(a, b);
            } else if (op == DivEF_instance) {
                r = a / b;
            } else {
                values[0] = a;
                values[1] = b;
                // Operations without a formula of their own here go through ADeval, and their flag
                // is taken from the result.
                r = op->ADeval(2, sonPos, sonIndex, sonCoef, values, work);
                isZero = r == 0.0;
            }
            out = Value(r);
        } else if (nArcs == 1) {
            Value va;
            int za = 0;
            getContArc(0)->evaluate(va, za);
            values[0] = static_cast<double>(va);
            const double r = op->ADeval(1, sonPos, sonIndex, sonCoef, values, work);
            isZero = r == 0.0;
            out = Value(r);
        }
        return;
    }
    const bool isSum = op == SumEF_instance, isProd = op == ProdEF_instance;
    const bool isMin = op == MinNEF_instance, isMax = op == MaxNEF_instance;
    if (!isSum && !isProd && !isMin && !isMax) stop_stdout("Unknown operation (evaluate(): ExprEntityNode\n");
    ExprArc* a0 = getContArc(0);
    Walk w(area, 0);
    ElemValue tuple;
    // Start values are 0 for a sum and 1 for a product. For minimum and maximum the 1 has no
    // effect, since seen makes the first value replace it: a minimum over 5 and 3 sets r to 5,
    // then to 3.
    double r = isSum ? 0.0 : 1.0;
    bool seen = false;
    for (bool more = w->first(tuple); more; more = w->next(tuple)) {
        Value v;
        int z = 0;
        a0->evaluate(v, z);
        if (isSum) {
            if (!z) r += static_cast<double>(v);
        } else if (isProd) {
            if (z) {
                // One factor flagged zero settles the product, so the remaining tuples are not
                // evaluated.
                r = 0.0;
                break;
            }
            r *= static_cast<double>(v);
        } else {
            const double x = static_cast<double>(v);
            if (!seen || (isMin ? x < r : x > r)) r = x;
            seen = true;
        }
    }
    // A minimum or maximum of nothing has no value, whereas an empty sum gives 0 and an empty
    // product 1.
    if ((isMin || isMax) && !seen) {
        MsgStream << "ExprEntityNode::evaluate cannot be called for " << op->name << " over an empty area.\n";
        fatal_exit();
    }
    isZero = r == 0.0;
    out = Value(r);
}

double ExprEntityNode::evalAsDouble(ElemNode*, int, IndexArea*, int a, int b) {
    Block<double> v;
    int n = 0;
    // These four gather one number per tuple and leave the reduction to evalByDouble, which gets n
    // = 0 for an empty area.
    if (area && (op == SumEF_instance || op == ProdEF_instance || op == MaxNEF_instance || op == MinNEF_instance)) {
        ExprArc* a0 = getContArc(0);
        Walk w(area, 0);
        ElemValue tuple;
        for (bool more = w->first(tuple); more; more = w->next(tuple)) {
            v.grow(n + 1);
            v[n++] = a0->evalAsDouble(a, b);
        }
        return op->evalByDouble(n, v);
    }
    if (op == AllDiffEF_instance || op == ValGroupEF_instance)
        stop_stdout("evalAsDouble should not be called for Oper AllDiff/ValGroup");
    // At least one slot is reserved, so the block has storage even without operands.
    v.grow(nArcs > 0 ? nArcs : 1);
    for (int i = 0; i < nArcs; ++i) v[n++] = getContArc(i)->evalAsDouble(a, b);
    return op->evalByDouble(n, v);
}

// Answers 0, 1 or 2 for a polynomial of that degree and -1 for anything else; -2 in the field
// means not computed yet.
int ExprEntityNode::getDegree(int, ElemArc*) {
    if (degree != -2) return degree;
    int mx = 1, mn = 1, sum = 0;
    bool allZero = true;
    Block<int> d(nArcs > 0 ? nArcs : 1);
    for (int i = 0; i < nArcs; ++i) {
        ExprArc* arc = arcs[i];
        const int di = arc ? arc->getDegree() : -1;
        // An operand beyond degree 2 settles the answer, but this early return leaves the cache
        // unset, so the next call looks again.
        if (di == -1 || di > 2) return -1;
        d[i] = di;
        // The first operand replaces the start value 1; otherwise a sum of constants would count
        // as linear.
        if (i == 0 || di > mx) mx = di;
        if (i == 0 || di < mn) mn = di;
        sum += di;
        if (di != 0) allZero = false;
    }
    (void)mn;
    (void)sum;
    int r;
    if (op == SumEF_instance || op == SubEF_instance) {
        r = mx;
    } else if (op == ProdEF_instance) {
        // Degrees add up in a product of two: 1 + 1 gives 2, while 2 + 1 gives 3, which becomes -1
        // below. With any other operand count, as for a product over an area, only constant
        // factors keep a degree.
        if (nArcs == 2) r = d[0] + d[1];
        else r = mx <= 0 ? 0 : -1;
    } else if (op == DivEF_instance) {
        // Division by a constant keeps the numerator's degree. The count is tested first, so d[1]
        // is not read when there is no second operand.
        r = nArcs < 2 || d[1] != 0 ? -1 : d[0];
    } else {
        // Any other operation on constants is constant; with a variable inside it is not treated
        // as a polynomial.
        r = allZero ? 0 : -1;
    }
    if (r > 2) r = -1;
    degree = r;
    return r;
}

// ---------------------------------------------------------------- structure

bool ExprEntityNode::superReady(int, IndexArea*) {
    for (int i = 0; i < nArcs; ++i) getContArc(i)->prepareSuper();
    return true;
}

int ExprEntityNode::refreshContNum() {
    for (int i = 0; i < nArcs; ++i) getContArc(i)->refreshContNum();
    return 0;
}

// An area (a sum, a product, a count...) binds its own index elements: the
// operands' uses of them, and its condition's, are not free uses of the
// whole expression; the condition's other elements are.
void ExprEntityNode::collectElemNameNodes(ElemArc*, ExprCollectLists& lists) {
    if (!area) {
        for (int i = 0; i < nArcs; ++i) getContArc(i)->collectElemNameNodes(lists);
        return;
    }
    ElemRefList binds;
    EXPR_OP(areaIndexNodes)(area, binds);
    // Uses inside the area go to a separate list first, so the area's own elements can be filtered
    // out before the merge. For a sum over i of a term in i and j, i lands in bound and j in
    // elems.
    ExprCollectLists inner;
    EXPR_OP(collectArea)(area, inner);
    for (int i = 0; i < nArcs; ++i) getContArc(i)->collectElemNameNodes(inner);
    for (int k = 0; k < binds.count; ++k)
        if (!lists.bound.contains(binds.nodes[k])) lists.bound.append(binds.nodes[k], binds.cns[k]);
    for (int k = 0; k < inner.bound.count; ++k)
        if (!lists.bound.contains(inner.bound.nodes[k])) lists.bound.append(inner.bound.nodes[k], inner.bound.cns[k]);
    for (int k = 0; k < inner.elems.count; ++k) {
        ElemNode* e = inner.elems.nodes[k];
        if (binds.contains(e) || lists.elems.contains(e)) continue;
        lists.elems.append(e, inner.elems.cns[k]);
    }
}

bool ExprEntityNode::isUpToDate(int) {
    for (int i = 0; i < nArcs; ++i)
        if (!getContArc(i)->isUpToDate()) return false;
    return true;
}

void ExprEntityNode::release(ExprNode* node) {
    for (int i = 0; i < nArcs; ++i) {
        ExprArc* arc = getContArc(i);
        // An arc steps its number back only when it points to this node and holds the node's
        // latest number; otherwise the request passes on through the arc.
        if (arc->target == node && node->getlastContNum() == arc->cn) --arc->cn;
        else arc->release(node);
    }
}

const char* ExprEntityNode::getName() {
    if (op && op == DfofuncEF_instance) return op->name;
    return nullptr;
}

bool ExprEntityNode::containsAreaOperation(int) {
    if (area) return true;
    // A negative flag means not known yet; 0 and 1 are remembered answers. Later calls do not look
    // at the operands again.
    if (areaOpFlag >= 0) return areaOpFlag != 0;
    for (int i = 0; i < nArcs; ++i) {
        if (getContArc(i)->containsAreaOperation()) {
            areaOpFlag = 1;
            return true;
        }
    }
    areaOpFlag = 0;
    return false;
}

bool ExprEntityNode::immediateConst() {
    for (int i = 0; i < nArcs; ++i)
        if (!getContArc(i)->immediateConst()) return false;
    return true;
}

bool ExprEntityNode::isConstant() {
    for (int i = 0; i < nArcs; ++i) {
        ExprArc* arc = arcs[i];
        if (!arc || !arc->target) return false;
        // A subscript that is not fixed makes the value depend on the index, even when the target
        // itself is constant.
        if (arc->index && !arc->index->isFixed()) return false;
        if (!arc->target->isConstant()) return false;
    }
    return true;
}

int ExprEntityNode::refersToName(int) {
    for (int i = 0; i < nArcs; ++i)
        if (getContArc(i)->refersToName() == 1) return 1;
    return 0;
}

void ExprEntityNode::updateValue(int) {
    for (int i = 0; i < nArcs; ++i) getContArc(i)->updateValue();
}

// Answers the number of problems found. The bound list is extended while the area is checked and
// cut back at the end, so a sibling operand does not see this area's elements: 2 entries from the
// caller may grow to 3 and return to 2.
int ExprEntityNode::matchElements(ElemArc*, ElemRefList& bound) {
    int problems = 0;
    if (!area) {
        for (int i = 0; i < nArcs; ++i) problems += getContArc(i)->matchElements(bound);
        return problems;
    }
    const int callerCount = bound.count;
    // The area's own elements are added first, because its domain may refer to them as well as to
    // the caller's.
    EXPR_OP(areaIndexNodes)(area, bound);
    ElemRefList domain;
    EXPR_OP(areaDomainElems)(area, domain);
    ElemRefList unbound;
    for (int i = 0; i < domain.count; ++i) {
        // Testing unbound too makes the report name each missing element once. However many are
        // missing, they count as one problem.
        if (contains(bound, domain.nodes[i]) || contains(unbound, domain.nodes[i])) continue;
        unbound.append(domain.nodes[i], domain.cns[i]);
    }
    if (unbound.count > 0) {
        ElemMatchReport& report = elem_match_report();
        report.openEntry(ElemMatchReport::UnmatchedInIndex, getName());
        for (int i = 0; i < unbound.count; ++i) {
            const char* name = expr_graph_ops().elemName ? expr_graph_ops().elemName(unbound.nodes[i]) : nullptr;
            report.addElementName(name ? name : "<NONAME>");
        }
        ++problems;
    }
    // The own elements must be gone before the next test; otherwise each of them would look bound
    // twice.
    bound.count = callerCount;
    if (EXPR_OP(areaBoundTwice)(area, bound)) {
        ++problems;
        elem_match_report().setLastContext(op->name);
    }
    // They are bound again for the condition and the operand, which may both use them.
    EXPR_OP(areaIndexNodes)(area, bound);
    if (AreaCond* cond = EXPR_OP(areaCond)(area)) problems += EXPR_OP(condMatchElements)(cond, bound);
    problems += getContArc(0)->matchElements(bound);
    bound.count = callerCount;
    return problems;
}

// ---------------------------------------------------------------- super nodes and plans

void ExprEntityNode::enSuper() {
    if (nArcs == 0) return;
    if (!area && named(op, "Match")) {
        MsgStream << "enSuper is called for non-multiple, Match operation.\n";
        fatal_exit();
    }
    // Only the first operand is passed on; a node without operands has returned before this.
    getContArc(0)->enSuper(0);
}

PGExpr* ExprEntityNode::symblicEval(IndexArea*, int, ElemNameMap* map) {
    // Cases this method does not cover answer null instead of stopping the run as eval does, so
    // the caller must test the result.
    if (area || named(op, "Match") || nArcs < 1 || nArcs > 4) return nullptr;
    PGExpr* g[4] = {};
    for (int i = 0; i < nArcs; ++i) g[i] = getContArc(i)->symblicEval(map);
    switch (nArcs) {
    case 1: return new PGExprEntity(op->name, op, g[0]);
    case 2: return new PGExprEntity(op->name, op, g[0], g[1]);
    case 3: return new PGExprEntity(op->name, op, g[0], g[1], g[2]);
    default: return new PGExprEntity(op->name, op, g[0], g[1], g[2], g[3]);
    }
}

// Builds the loop plan for this expression, or answers null when there is none. out receives the
// index elements of the loops, and bound grows as areas are entered.
CPForStmt* ExprEntityNode::makeExpandPlan(ExprArc* self, ElemRefList& bound, ElemRefList& out) {
    // Since out is cleared on entry, each operand gets a list of its own, which take then appends;
    // passing the same list twice would lose the first operand's elements.
    out.count = 0;
    auto take = [&out](const ElemRefList& l) {
        for (int i = 0; i < l.count; ++i) out.append(l.nodes[i], l.cns[i]);
    };
    if (op == SumEF_instance && area) {
        ElemRefList own;
        EXPR_OP(areaIndexNodes)(area, own);
        // The area's elements join bound before the operand is planned, so that the operand's plan
        // sees them as bound.
        for (int i = 0; i < own.count; ++i) bound.append(own.nodes[i], own.cns[i]);
        take(own);
        ElemRefList inner;
        CPForStmt* body = getContArc(0)->makeExpandPlan(bound, inner);
        take(inner);
        return body ? EXPR_OP(planOverArea)(area, body) : nullptr;
    }
    if (op == SumEF_instance || op == SubEF_instance) {
        ElemRefList o0, o1;
        CPForStmt* f0 = getContArc(0)->makeExpandPlan(bound, o0);
        CPForStmt* f1;
        if (op == SumEF_instance) {
            f1 = getContArc(1)->makeExpandPlan(bound, o1);
        } else {
            // -b as the product of -1 and the second operand.
            ExprArc* b = getContArc(1);
            ExprEntityNode* neg = new ExprEntityNode(ProdEF_instance, new ConstExprNode(-1.0), nullptr, b->target,
                                                     b->subscriptNode());
            ExprArc* negArc = new ExprArc(neg, nullptr);
            f1 = negArc->makeExpandPlan(bound, o1);
        }
        // Both plans are needed; on failure out stays empty.
        if (!f0 || !f1) return nullptr;
        take(o0);
        take(o1);
        return EXPR_OP(planSum)(f0, f1);
    }
    if (op == DivEF_instance) {
        ElemRefList o0;
        CPForStmt* f0 = getContArc(0)->makeExpandPlan(bound, o0);
        ExprArc* b = getContArc(1);
        // a / b is planned as a times 1 / b, with 1 / b kept whole as a leaf, so only the
        // numerator is split further and only its elements reach out.
        ExprEntityNode* inv =
            new ExprEntityNode(DivEF_instance, new ConstExprNode(1.0), nullptr, b->target, b->subscriptNode());
        CPForStmt* leaf = EXPR_OP(planLeaf)(new ExprArc(inv, nullptr));
        if (!f0 || !leaf) return nullptr;
        take(o0);
        return EXPR_OP(planProduct)(f0, leaf);
    }
    if (op == ProdEF_instance) {
        if (nArcs != 2) return EXPR_OP(planLeaf)(self);
        ElemRefList o0, o1;
        CPForStmt* f0 = getContArc(0)->makeExpandPlan(bound, o0);
        CPForStmt* f1 = getContArc(1)->makeExpandPlan(bound, o1);
        if (!f0 || !f1) return nullptr;
        // If both factors bring loop elements, at least one plan has to be simple. A factor
        // without such elements passes in any case.
        if (o0.count > 0 && o1.count > 0 && !EXPR_OP(planIsSimple)(f0) && !EXPR_OP(planIsSimple)(f1))
            return nullptr;
        take(o0);
        take(o1);
        return EXPR_OP(planProduct)(f0, f1);
    }
    // This reads the cached field and does not compute it, so getDegree must have run before;
    // while the field is still -2 the answer is null.
    return degree == 0 ? EXPR_OP(planLeaf)(self) : nullptr;
}

// ---------------------------------------------------------------- print

void ExprEntityNode::print(int mode, int) {
    // Mode 1 writes the one-line form, the name followed by the area if there is one and the
    // operands in parentheses. Mode 0 adds a nested block with each operand in full, and other
    // modes print nothing.
    if (mode != 0 && mode != 1) return;
    MsgStream << (op && op->name ? op->name : "");
    if (area) {
        MsgStream << "(";
        EXPR_OP(describeArea)(area, 1);
        MsgStream << ")";
    }
    MsgStream << "(";
    for (int i = 0; i < nArcs; ++i) {
        if (i > 0) MsgStream << ",";
        getContArc(i)->print(1);
    }
    MsgStream << ")";
    if (mode == 0) {
        MsgStream << "{\n";
        for (int i = 0; i < nArcs; ++i) {
            MsgStream << "Oper" << i << "{ \n";
            getContArc(i)->print(0);
            MsgStream << "}\n";
        }
        MsgStream << "}\n";
    }
}
