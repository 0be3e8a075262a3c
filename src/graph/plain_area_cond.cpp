/*
 * Evaluates, chains and expands the leaf conditions over elements, sets and expressions. A caller
 * runs prepare() to capture the operands' current values or graphs, eval() to apply the operator
 * to them, and finish() to drop held expression graphs. In a chain, the present condition's last
 * operand is copied into a new condition with the next operand. An element-in-set condition may
 * also be a generator: init() decides this, markIndex() selects the factors that take part, and
 * expand() serves index areas from slices cut on the first bound call. CondScope objects share one
 * module-wide list, which conds_in_force() places after the global conditions.
 */
#include "graph/plain_area_cond.h"

#include "expr/expr_node.h"
#include "graph/const_index_area.h"
#include "graph/const_set_node.h"
#include "graph/ef_operators.h"
#include "graph/elem_arc.h"
#include "graph/elem_name_node.h"
#include "graph/index_def_list.h"
#include "graph/pg_set.h"
#include "graph/set_arc.h"
#include "runtime/msg.h"
#include "runtime/value.h"

TALVIK_POOLED_TRACKED_IMPL(PlainAreaCondElemAndSet)
TALVIK_POOLED_TRACKED_IMPL(PlainAreaCondElemAndElem)
TALVIK_POOLED_TRACKED_IMPL(PlainAreaCondExprAndExpr)
TALVIK_POOLED_TRACKED_IMPL(PlainAreaCondElemAndExpr)

namespace {

[[noreturn]] void stop(const char* text) {
    MsgStream << text;
    fatal_exit();
}

// Writes from *count onwards and advances it, so successive calls collect into the same pair of
// arrays. Both blocks grow together because nodes[k] and cns[k] describe one reference.
void append(int* count, Block<ElemNode*>& nodes, Block<int>& cns, const ElemRefList& list) {
    for (int i = 0; i < list.count; ++i) {
        nodes.grow(*count + 1);
        cns.grow(*count + 1);
        nodes[*count] = list.nodes[i];
        cns[*count] = list.cns[i];
        ++*count;
    }
}

// A null cns is allowed and gives each node the number -1.
ElemRefList as_list(int count, ElemNode* const* nodes, const int* cns) {
    ElemRefList r;
    for (int i = 0; i < count; ++i) r.append(nodes[i], cns ? cns[i] : -1);
    return r;
}

// Takes back what prepare took of an expression graph.
void give_up(PGExpr*& g) {
    if (!g) return;
    // The count is dropped on what release() hands back, which may be null, and not on g itself.
    if (PGExpr* h = g->release()) h->decRef_count();
    // The pointer is passed by reference so that the member itself becomes null; a second
    // finish(), or the destructor after finish(), then does nothing.
    g = nullptr;
}

// Takes a reference on the evaluated graph so that it can be held from prepare() to finish(); each
// non-null result must be paired with one give_up().
PGExpr* capture_graph(ExprArc* arc) {
    PGExpr* g = arc->eval(0);
    if (g) g->incRef_count();
    return g;
}

// A null graph yields a default Value, so eval() still has an operand to pass when an arc gave no
// graph.
Value value_of(PGExpr* g) {
    Value v;
    if (g) v.readFrom(g);
    return v;
}

// Splits the names of an expression in two: those in lists.elems go to nodes and cns, those in
// lists.bound go to bn and bcn. Each pair has its own running count.
void collect_expr(ExprArc* arc, int* count, Block<ElemNode*>& nodes, Block<int>& cns, int* bc,
                  Block<ElemNode*>& bn, Block<int>& bcn) {
    ExprCollectLists lists;
    arc->collectElemNameNodes(lists);
    append(count, nodes, cns, lists.elems);
    append(bc, bn, bcn, lists.bound);
}

int match_expr(ExprArc* arc, int count, ElemNode* const* nodes, const int* cns) {
    ElemRefList bound = as_list(count, nodes, cns);
    return arc->matchElements(bound);
}

[[noreturn]] void bad_code(int code) {
    MsgStream << "Impossible: condition operator code " << code << " is out of range.\n";
    fatal_exit();
}

}  // namespace

// ---------------------------------------------------------------- operator tables

EFACElemAndElem* elem_compare_op(int code) {
    switch (code) {
    case 0: return theOps.ltElem;
    case 1: return theOps.gtElem;
    case 2: return theOps.leElem;
    case 3: return theOps.geElem;
    case 4: return theOps.neElem;
    case 5: return theOps.eqElem;
    default: bad_code(code);
    }
}

EFACExprAndExpr* expr_compare_op(int code) {
    switch (code) {
    case 0: return theOps.ltExpr;
    case 1: return theOps.gtExpr;
    case 2: return theOps.leExpr;
    case 3: return theOps.geExpr;
    case 4: return theOps.neExpr;
    case 5: return theOps.eqExpr;
    default: bad_code(code);
    }
}

// Reads "<" and ">" as membership, with the open side towards the set: e < S and S > e both give
// belongTo, while e > S and S < e give notBelongTo.
EFACElemAndSet* elem_in_set_op(int code, int elemFirst) {
    static const char* const ops[] = {"<=", ">=", "!=", "=="};
    static const int numbers[] = {83, 84, 86, 85};
    switch (code) {
    // One arm is cast to the base class because the conditional operator needs a common type for
    // its two results.
    case 0: return elemFirst ? static_cast<EFACElemAndSet*>(theOps.belongTo) : theOps.notBelongTo;
    case 1: return elemFirst ? static_cast<EFACElemAndSet*>(theOps.notBelongTo) : theOps.belongTo;
    case 2:
    case 3:
    case 4:
    case 5:
        // The tables start at code 2: code 4 uses entry 2, which is "!=" with message 86. The
        // answer of message1 governs just the text; the run stops either way.
        if (message1(numbers[code - 2])) {
            MsgStream << "Invalid Conbination ";
            if (elemFirst)
                MsgStream << "[ (Element) " << ops[code - 2] << " (Set) ] \n";
            else
                MsgStream << "[ (Set) " << ops[code - 2] << " (Element) ] \n";
        }
        fatal_exit();
    default: bad_code(code);
    }
}

// ---------------------------------------------------------------- arc copies

ElemArc* copy_elem_arc(const ElemArc* a) {
    // The arc is constructed over resolvedFrom when there is one, and the next lines then set
    // target and resolvedFrom to the source's own pair. A copy of a resolved arc thus keeps both
    // nodes.
    auto* r = new ElemArc(a->resolvedFrom ? a->resolvedFrom : a->target);
    r->target = a->target;
    r->resolvedFrom = a->resolvedFrom;
    r->cn = a->cn;
    r->index = a->index;
    return r;
}

SetArc* copy_set_arc(const SetArc* a) {
    auto* r = new SetArc(a->target, a->getIndexElem());
    // The constructor takes just the target and the index, so the definition number and the area
    // have to be carried over separately.
    r->cn = a->cn;
    r->area = a->area;
    return r;
}

ExprArc* copy_expr_arc(const ExprArc* a) {
    auto* r = new ExprArc(a->target, a->subscriptNode());
    r->cn = a->cn;
    r->word = a->word;
    return r;
}

ConstIndexArea* PlainAreaCond::expandAll() { stop("PlainAreaCond::expnad() is not valid.\n"); }

// ================================================================ element in set

PlainAreaCondElemAndSet::PlainAreaCondElemAndSet(EFACElemAndSet* o, SetNode* s, ElemNode* setIndex, ElemNode* e)
    : op(o), elem(new ElemArc(e)), set(new SetArc(s, setIndex)), elemFirst(0) {
    init();
}

PlainAreaCondElemAndSet::PlainAreaCondElemAndSet(EFACElemAndSet* o, const ElemArc* elemArc, SetNode* s,
                                                 ElemNode* setIndex)
    : op(o), elem(copy_elem_arc(elemArc)), set(new SetArc(s, setIndex)), elemFirst(1) {
    init();
}

PlainAreaCondElemAndSet::PlainAreaCondElemAndSet(EFACElemAndSet* o, const SetArc* setArc, ElemNode* e)
    : op(o), elem(new ElemArc(e)), set(copy_set_arc(setArc)), elemFirst(0) {
    init();
}

// The arcs are cloned before init() runs, since init() reads both of them. The work arrays are
// derived afresh, so all marks of the clone are 1 whatever the source had marked, and the clone
// cuts its own slices when it is expanded.
PlainAreaCondElemAndSet::PlainAreaCondElemAndSet(const PlainAreaCondElemAndSet& other)
    : PlainAreaCond(),
      op(other.op),
      elem(other.elem->clone()),
      set(other.set->clone()),
      elemFirst(other.elemFirst),
      preferred(other.preferred) {
    init();
}

// Slices and the empty area returned by a bound expand() belong to this condition and end here, so
// a caller must neither delete them nor use them after the condition is gone.
PlainAreaCondElemAndSet::~PlainAreaCondElemAndSet() {
    for (int t = 0; t < nSlices; ++t) delete slices[t];
    delete keys;
    delete emptyArea;
}

// Splits the element into factors and decides whether the condition can list its own tuples. It
// needs op, elem and set in place, so the constructors call it from their bodies.
void PlainAreaCondElemAndSet::init() {
    nFactors = 0;
    elem->appendFactors(nFactors, factors);
    marks.grow(nFactors > 0 ? nFactors : 1);
    indexNodes.grow(nFactors > 0 ? nFactors : 1);
    factorValues.assign(nFactors, ElemValue());
    const bool plainSet = set->index == nullptr;
    bool all = true;
    for (int i = 0; i < nFactors; ++i) {
        marks[i] = 1;
        ElemRefList names;
        collect_elem_name_nodes_latest(factors[i], names);
        // A factor gets an index node when exactly one name occurs in it and the set has no
        // subscript. With a subscripted set these entries are null, which rules out a generator
        // for an element that has factors.
        indexNodes[i] = names.count == 1 && plainSet ? names.nodes[0] : nullptr;
        // The factor must be the name itself, not merely contain it. For (i, j) in S both factors
        // equal their index nodes; a larger element built around i has i as index node but differs
        // from it, so the set's tuples could not be read off as values of i.
        if (factors[i] != indexNodes[i]) all = false;
    }
    generator = op == theOps.belongTo && all ? 1 : 0;
}

// Needs a preceding prepare(), which supplies setGraph and the values. The marks are passed along
// so that the operator can tell which factor values are current.
int PlainAreaCondElemAndSet::eval() {
    ConstSetNode* s = setGraph ? setGraph->evalConst() : nullptr;
    if (!s) stop("PlainAreaCondElemAndSet::eval() Impossible. no set value.\n");
    return op->eval(elemValue, nFactors, factors.data, factorValues.data(), marks.data, *s);
}

// Reads the marked factors only; the values of unmarked ones are left from earlier and must not be
// relied on. The whole element is read only if each factor is marked, otherwise elemValue is left
// empty, because some indices may have no value yet.
void PlainAreaCondElemAndSet::prepare() {
    bool all = true;
    for (int i = 0; i < nFactors; ++i) {
        if (marks[i])
            factorValues[i] = factors[i]->getElemValue();
        else
            all = false;
    }
    elemValue = all ? elem->getElemValue() : ElemValue();
    // Evaluated now: a filter's evaluation processes no evaluation threads.
    setGraph = set->eval(1);
}

// The last operand decides what may follow. With the element first the set stands last, and a set
// cannot be compared with an expression; with the set first the element is carried on, as in S > i
// < x, which adds i < x.
AreaCond* PlainAreaCondElemAndSet::chainExpr(int code, ExprNode* e, ElemNode* index) {
    if (elemFirst) {
        if (message1(89)) MsgStream << "Invalid Combination (Expr) and (Set) \n";
        fatal_exit();
    }
    return new PlainAreaCondElemAndExpr(expr_compare_op(code), elem, e, index);
}

AreaCond* PlainAreaCondElemAndSet::chainSet(int code, SetNode* s, ElemNode* index) {
    if (elemFirst) {
        if (message1(88)) MsgStream << " cond(  (Set)  (Set) ) is not implemented \n";
        fatal_exit();
    }
    return new PlainAreaCondElemAndSet(elem_in_set_op(code, 1), elem, s, index);
}

// After "element, set" the set is the shared operand and the new condition is set-first, hence the
// 0 for elemFirst. After "set, element" two elements meet and an ordinary comparison is built.
AreaCond* PlainAreaCondElemAndSet::chainElem(int code, ElemNode* e) {
    if (elemFirst) return new PlainAreaCondElemAndSet(elem_in_set_op(code, 0), set, e);
    return new PlainAreaCondElemAndElem(elem_compare_op(code), elem, e);
}

// The set arc reports two lists: the first joins the element's names in nodes, the second goes to
// the bound names.
void PlainAreaCondElemAndSet::collectElemNameNodes(int* count, Block<ElemNode*>& nodes, Block<int>& cns, int* bc,
                                                   Block<ElemNode*>& bn, Block<int>& bcn) {
    ElemRefList own;
    elem->collectElemNameNodes(own);
    append(count, nodes, cns, own);
    ElemRefList first, second;
    set->collectElemNameNodes(&first, &second);
    append(count, nodes, cns, first);
    append(bc, bn, bcn, second);
}

void PlainAreaCondElemAndSet::markAll() {
    for (int i = 0; i < nFactors; ++i) marks[i] = 1;
}

// Marks the factors whose index is node or one of nodes, and returns this only when node itself
// occurs. For (i, j) in S with no nodes and node i the marks become 1, 0 and the condition can
// filter on i alone; with node k they become 0, 0 and the result is null. A non-generator leaves
// its marks untouched.
AreaCond* PlainAreaCondElemAndSet::markIndex(int count, ElemNode** nodes, ElemNode* node) {
    if (!generator) return nullptr;
    bool involved = false;
    for (int i = 0; i < nFactors; ++i) {
        ElemNode* n = indexNodes[i];
        bool bound = n == node;
        if (bound) involved = true;
        for (int j = 0; j < count && !bound; ++j) bound = nodes[j] == n;
        marks[i] = bound ? 1 : 0;
    }
    return involved ? this : nullptr;
}

// The element's names are appended even when the condition is no generator, so a null result does
// not mean that the lists are unchanged.
AreaCond* PlainAreaCondElemAndSet::generatorPart(int* count, Block<ElemNode*>& nodes, Block<int>& cns) {
    ElemRefList own;
    elem->collectElemNameNodes(own);
    append(count, nodes, cns, own);
    return generator ? this : nullptr;
}

ConstIndexArea* PlainAreaCondElemAndSet::decompose(ConstSetNode* s) {
    return new ConstIndexAreaGeneral(s, nFactors, indexNodes.data, nullptr);
}

ConstIndexArea* PlainAreaCondElemAndSet::expandAll() { return decompose(set->evalConst()); }

// Groups the set's tuples by the values of the bound nodes and builds one index area for each
// group. It runs once per condition, guarded by sliced.
void PlainAreaCondElemAndSet::cutSlices(int count, ElemNode** nodes) {
    Block<int> start(count), len(count);
    nBound = count;
    boundNodes.grow(count);
    for (int j = 0; j < count; ++j) {
        boundNodes[j] = nodes[j];
        int from = 0, f = 0;
        // A bound node's position in the tuple is the sum of the dimensions of the factors before
        // it. With one-dimensional factors (i, j, k) and bound nodes k, i, start becomes 2, 0 and
        // len becomes 1, 1.
        for (; f < nFactors && indexNodes[f] != nodes[j]; ++f) from += factors[f]->getDim();
        // A bound node must be the index node of some factor, else there is no column to slice on.
        if (f == nFactors) stop("PlainAreaCondElemAndSet::expand() Impossible.\n");
        start[j] = from;
        len[j] = factors[f]->getDim();
        if (nodes[j]->getDim() != len[j]) {
            // Slicing with keys of the wrong length would pick wrong tuples.
            MsgStream << "PlainAreaCondElemAndSet::expand() Impossible. dpc[" << j << "]->getDim() = "
                      << nodes[j]->getDim() << ", slen[" << j << "] = " << len[j] << "\n";
            fatal_exit();
        }
    }
    ConstSetNode* s = set->evalConst();
    Block<ConstSetNodeGeneral*> parts;
    // Constructing the key set also cuts the set: keys holds the distinct bound values, and
    // parts[t] the tuples that go with the key at position t. expand() depends on this shared
    // numbering.
    keys = new ConstSetNodeGeneral(*s, count, start.data, len.data, nSlices, parts);
    slices.grow(nSlices > 0 ? nSlices : 1);
    for (int t = 0; t < nSlices; ++t) {
        ConstIndexArea* a = decompose(parts[t]);
        // The snapshot has to come before parts[t] is deleted below, because the area was built
        // from that part and stays in the cache after it.
        if (ConstIndexAreaGeneral* g = a->asGeneral()) g->takeSnapshot();
        slices[t] = a;
        delete parts[t];
    }
    sliced = true;
}

// With nothing bound, each call builds a new area that is not kept here; with bound nodes the
// result is a cached area owned by this condition. The first bound call fixes boundNodes, and
// later calls no longer look at the nodes argument, so callers must keep to the same bound nodes.
ConstIndexArea* PlainAreaCondElemAndSet::expand(int count, ElemNode** nodes, int*) {
    if (count < 1) return expandAll();
    if (!sliced) cutSlices(count, nodes);
    ElemValue key;
    for (int j = 0; j < nBound; ++j) {
        ElemValue v = boundNodes[j]->getElemValue();
        // Joins the current values in the order used for slicing: for bound nodes k, i with values
        // 3 and 7 the key is (3, 7). Another order would miss the keys.
        key = j == 0 ? v : ElemValue(key, v);
    }
    const int t = nSlices > 0 ? keys->getElemPos(key) : -1;
    if (t >= 0) return slices[t];
    // Bound values that match no tuple get an area without tuples, made on first need and then
    // shared, so callers receive an area rather than null.
    if (!emptyArea) {
        ConstSetNodeGeneral none;
        emptyArea = decompose(&none);
    }
    return emptyArea;
}

void PlainAreaCondElemAndSet::update() {
    if (!set->isUpToDate()) set->update();
    if (!elem->isUpToDate()) elem->update();
}

void PlainAreaCondElemAndSet::releaseFixedVal() { elem->releaseFixedVal(); }

int PlainAreaCondElemAndSet::countElementMatches(int count, ElemNode* const* nodes, const int* cns) {
    return reportUnmatched(count, nodes, cns);
}

int PlainAreaCondElemAndSet::isUpToDate() const { return set->isUpToDate() && elem->isUpToDate() ? 1 : 0; }

// Prints the operands in the order they were written; the argument of getName follows that order
// too. Mode 0 ends the condition as a statement, while other modes leave it open for embedding.
void PlainAreaCondElemAndSet::print(int mode) const {
    if (elemFirst) {
        elem->print(1);
        MsgStream << " " << op->getName(0) << " ";
        set->print(1);
    } else {
        set->print(1);
        MsgStream << " " << op->getName(1) << " ";
        elem->print(1);
    }
    if (mode == 0) MsgStream << ";\n";
}

// ================================================================ element and element

PlainAreaCondElemAndElem::PlainAreaCondElemAndElem(EFACElemAndElem* o, const ElemArc* l, ElemNode* r)
    : op(o), left(copy_elem_arc(l)), right(new ElemArc(r)) {}

PlainAreaCondElemAndElem::PlainAreaCondElemAndElem(const PlainAreaCondElemAndElem& other)
    : PlainAreaCond(), op(other.op), left(other.left->clone()), right(other.right->clone()) {}

int PlainAreaCondElemAndElem::eval() { return op->eval(leftValue, rightValue); }

// Copies both values, so eval() compares what the elements held at this moment even if an index
// moves on before it is called.
void PlainAreaCondElemAndElem::prepare() {
    leftValue = left->getElemValue();
    rightValue = right->getElemValue();
}

// The right element is the operand shared with the next condition: chaining "< x" onto i < j
// creates j < x, over a copy of the arc to j.
AreaCond* PlainAreaCondElemAndElem::chainExpr(int code, ExprNode* e, ElemNode* index) {
    return new PlainAreaCondElemAndExpr(expr_compare_op(code), right, e, index);
}

AreaCond* PlainAreaCondElemAndElem::chainSet(int code, SetNode* s, ElemNode* index) {
    return new PlainAreaCondElemAndSet(elem_in_set_op(code, 1), right, s, index);
}

AreaCond* PlainAreaCondElemAndElem::chainElem(int code, ElemNode* e) {
    return new PlainAreaCondElemAndElem(elem_compare_op(code), right, e);
}

void PlainAreaCondElemAndElem::collectElemNameNodes(int* count, Block<ElemNode*>& nodes, Block<int>& cns, int*,
                                                    Block<ElemNode*>&, Block<int>&) {
    ElemRefList own;
    left->collectElemNameNodes(own);
    right->collectElemNameNodes(own);
    append(count, nodes, cns, own);
}

void PlainAreaCondElemAndElem::update() {
    if (!left->isUpToDate()) left->update();
    if (!right->isUpToDate()) right->update();
}

void PlainAreaCondElemAndElem::releaseFixedVal() {
    left->releaseFixedVal();
    right->releaseFixedVal();
}

int PlainAreaCondElemAndElem::countElementMatches(int count, ElemNode* const* nodes, const int* cns) {
    return reportUnmatched(count, nodes, cns);
}

int PlainAreaCondElemAndElem::isUpToDate() const { return left->isUpToDate() && right->isUpToDate() ? 1 : 0; }

void PlainAreaCondElemAndElem::print(int mode) const {
    left->print(1);
    MsgStream << " " << op->getName() << " ";
    right->print(1);
    if (mode == 0) MsgStream << ";\n";
}

// ================================================================ expression and expression

PlainAreaCondExprAndExpr::PlainAreaCondExprAndExpr(EFACExprAndExpr* o, const ExprArc* l, ExprNode* r,
                                                   ElemNode* index)
    : op(o), left(copy_expr_arc(l)), right(new ExprArc(r, index)) {}

PlainAreaCondExprAndExpr::PlainAreaCondExprAndExpr(const PlainAreaCondExprAndExpr& other)
    : PlainAreaCond(), op(other.op), left(other.left->clone()), right(other.right->clone()) {}

PlainAreaCondExprAndExpr::~PlainAreaCondExprAndExpr() { finish(); }

// Reads the values out of the graphs at each call, so prepare() must have captured them and
// finish() must not have run yet; a graph that is null counts as a default Value.
int PlainAreaCondExprAndExpr::eval() { return op->eval(value_of(leftGraph), value_of(rightGraph)); }

void PlainAreaCondExprAndExpr::prepare() {
    // Drops graphs left from an earlier prepare() first; overwriting the pointers would lose the
    // references they hold.
    finish();
    leftGraph = capture_graph(left);
    rightGraph = capture_graph(right);
}

void PlainAreaCondExprAndExpr::finish() {
    give_up(leftGraph);
    give_up(rightGraph);
}

AreaCond* PlainAreaCondExprAndExpr::chainExpr(int code, ExprNode* e, ElemNode* index) {
    return new PlainAreaCondExprAndExpr(expr_compare_op(code), right, e, index);
}

// The right operand is an expression in this class, so a set can never follow and the call stops
// the run.
AreaCond* PlainAreaCondExprAndExpr::chainSet(int, SetNode*, ElemNode*) {
    if (message1(90)) MsgStream << "Invalid Combination (Expr) and (Set) \n";
    fatal_exit();
}

AreaCond* PlainAreaCondExprAndExpr::chainElem(int code, ElemNode* e) {
    return new PlainAreaCondElemAndExpr(expr_compare_op(code), right, e);
}

void PlainAreaCondExprAndExpr::collectElemNameNodes(int* count, Block<ElemNode*>& nodes, Block<int>& cns, int* bc,
                                                    Block<ElemNode*>& bn, Block<int>& bcn) {
    collect_expr(left, count, nodes, cns, bc, bn, bcn);
    collect_expr(right, count, nodes, cns, bc, bn, bcn);
}

void PlainAreaCondExprAndExpr::releaseExprTargets(int) {
    left->release(nullptr);
    right->release(nullptr);
}

// Unlike the element arcs, expression arcs are refreshed without asking isUpToDate() first.
void PlainAreaCondExprAndExpr::update() {
    left->refreshContNum();
    right->refreshContNum();
}

// Adds the matches of both sides, so a node matched in each expression contributes twice.
int PlainAreaCondExprAndExpr::countElementMatches(int count, ElemNode* const* nodes, const int* cns) {
    return match_expr(left, count, nodes, cns) + match_expr(right, count, nodes, cns);
}

int PlainAreaCondExprAndExpr::isUpToDate() const { return left->isUpToDate() && right->isUpToDate() ? 1 : 0; }

void PlainAreaCondExprAndExpr::enSuperExprs() {
    left->enSuper(0);
    right->enSuper(0);
}

void PlainAreaCondExprAndExpr::print(int mode) const {
    left->print(1);
    MsgStream << " " << op->getName() << " ";
    right->print(1);
    if (mode == 0) MsgStream << ";\n";
}

// ================================================================ element and expression

PlainAreaCondElemAndExpr::PlainAreaCondElemAndExpr(EFACExprAndExpr* o, const ExprArc* e, ElemNode* el)
    : op(o), elem(new ElemArc(el)), expr(copy_expr_arc(e)), elemFirst(0) {}

PlainAreaCondElemAndExpr::PlainAreaCondElemAndExpr(EFACExprAndExpr* o, const ElemArc* el, ExprNode* e,
                                                   ElemNode* index)
    : op(o), elem(copy_elem_arc(el)), expr(new ExprArc(e, index)), elemFirst(1) {}

PlainAreaCondElemAndExpr::PlainAreaCondElemAndExpr(const PlainAreaCondElemAndExpr& other)
    : PlainAreaCond(),
      op(other.op),
      elem(other.elem->clone()),
      expr(other.expr->clone()),
      elemFirst(other.elemFirst) {}

PlainAreaCondElemAndExpr::~PlainAreaCondElemAndExpr() { finish(); }

// Compares just the first component of the element, or a default Value when it has none. The
// operands are passed in written order: with the expression first, x < e is evaluated as (x, e),
// not (e, x), which matters for the ordering operators.
int PlainAreaCondElemAndExpr::eval() {
    const Value e = elemValue.nDim > 0 ? elemValue[0] : Value();
    const Value x = value_of(exprGraph);
    return elemFirst ? op->eval(e, x) : op->eval(x, e);
}

void PlainAreaCondElemAndExpr::prepare() {
    // Gives up a graph still held from an earlier prepare() before exprGraph is overwritten.
    finish();
    elemValue = elem->getElemValue();
    exprGraph = capture_graph(expr);
}

void PlainAreaCondElemAndExpr::finish() { give_up(exprGraph); }

// With the element first the expression stands last, so two expressions meet; otherwise the
// element is last and becomes the first operand of the new condition.
AreaCond* PlainAreaCondElemAndExpr::chainExpr(int code, ExprNode* e, ElemNode* index) {
    if (elemFirst) return new PlainAreaCondExprAndExpr(expr_compare_op(code), expr, e, index);
    return new PlainAreaCondElemAndExpr(expr_compare_op(code), elem, e, index);
}

// A set may follow only when the element is the last operand, that is, in the expression-first
// form; an expression followed by a set stops the run.
AreaCond* PlainAreaCondElemAndExpr::chainSet(int code, SetNode* s, ElemNode* index) {
    if (!elemFirst) return new PlainAreaCondElemAndSet(elem_in_set_op(code, 1), elem, s, index);
    if (message1(87)) MsgStream << "Invalid Combination (Expr) and (Set)\n";
    fatal_exit();
}

AreaCond* PlainAreaCondElemAndExpr::chainElem(int code, ElemNode* e) {
    if (elemFirst) return new PlainAreaCondElemAndExpr(expr_compare_op(code), expr, e);
    return new PlainAreaCondElemAndElem(elem_compare_op(code), elem, e);
}

void PlainAreaCondElemAndExpr::collectElemNameNodes(int* count, Block<ElemNode*>& nodes, Block<int>& cns, int* bc,
                                                    Block<ElemNode*>& bn, Block<int>& bcn) {
    ElemRefList own;
    elem->collectElemNameNodes(own);
    append(count, nodes, cns, own);
    collect_expr(expr, count, nodes, cns, bc, bn, bcn);
}

void PlainAreaCondElemAndExpr::releaseExprTargets(int) { expr->release(nullptr); }

void PlainAreaCondElemAndExpr::update() {
    if (!elem->isUpToDate()) elem->update();
    expr->refreshContNum();
}

void PlainAreaCondElemAndExpr::releaseFixedVal() { elem->releaseFixedVal(); }

int PlainAreaCondElemAndExpr::countElementMatches(int count, ElemNode* const* nodes, const int* cns) {
    return reportUnmatched(count, nodes, cns) + match_expr(expr, count, nodes, cns);
}

int PlainAreaCondElemAndExpr::isUpToDate() const { return elem->isUpToDate() && expr->isUpToDate() ? 1 : 0; }

void PlainAreaCondElemAndExpr::enSuperExprs() { expr->enSuper(0); }

void PlainAreaCondElemAndExpr::print(int mode) const {
    if (elemFirst) {
        elem->print(1);
        MsgStream << " " << op->getName() << " ";
        expr->print(1);
    } else {
        expr->print(1);
        MsgStream << " " << op->getName() << " ";
        elem->print(1);
    }
    if (mode == 0) MsgStream << ";\n";
}

// ================================================================ scoped conditions

namespace {
// Conditions of the live scopes, oldest first. Only the first g_nScoped entries are valid, since
// the block is not shrunk when a scope ends.
Block<AreaCond*> g_scoped;
int g_nScoped = 0;
}  // namespace

CondScope::CondScope(EFACElemAndSet* op, SetNode* set, ElemNode* setIndex, ElemNode* elem)
    : cond(new PlainAreaCondElemAndSet(op, set, setIndex, elem)) {
    g_scoped.grow(g_nScoped + 1);
    g_scoped[g_nScoped++] = cond;
}

// Searches from the end, where the newest scope sits, and closes the gap so that the order is kept
// even if scopes end out of turn: A, B, C without B becomes A, C. Only the list entry is removed;
// cond itself is not deleted here.
CondScope::~CondScope() {
    for (int i = g_nScoped - 1; i >= 0; --i) {
        if (g_scoped[i] != cond) continue;
        for (int j = i + 1; j < g_nScoped; ++j) g_scoped[j - 1] = g_scoped[j];
        --g_nScoped;
        break;
    }
}

int scoped_cond_count() { return g_nScoped; }
AreaCond* scoped_cond_at(int i) { return i >= 0 && i < g_nScoped ? g_scoped[i] : nullptr; }

// The hook for global conditions is optional and, when set, fills the list first and answers its
// count. With two global conditions and one scope, the scoped one lands at index 2 and the result
// is 3; without the hook the scoped ones start at index 0.
int conds_in_force(Block<AreaCond*>& list) {
    int n = 0;
    if (declared_node_seams().global_conds) n = declared_node_seams().global_conds(list);
    for (int i = 0; i < g_nScoped; ++i) {
        list.grow(n + 1);
        list[n++] = g_scoped[i];
    }
    return n;
}
