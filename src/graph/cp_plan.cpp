/*
 * Expands a plan, a tree of loop nodes holding terms and their factors, into the rows of a result
 * table. buildPlan copies the tree under a root for the equation's index area and has optimize
 * rewrite it: rare factors get loops over their defined tuples, caches are sized, and factors move
 * out to the outermost loop that can hold them. Then run walks the loops, refreshing each node's
 * factors before its terms read them. Factors are shared by pointer between node lists and terms,
 * and cache keys are built from the loops' iteration counters, so both must stay in step.
 */
#include "graph/cp_plan.h"

#include <cstddef>
#include <cstring>
#include <memory>

#include "expr/const_expr_node.h"
#include "expr/expr_graph_ops.h"
#include "expr/expr_name_node.h"
#include "expr/expr_node.h"
#include "expr/pg.h"
#include "graph/area_cond.h"
#include "graph/const_elem_node.h"
#include "graph/const_index_area.h"
#include "graph/const_set_node.h"
#include "graph/cp_equation_area.h"
#include "graph/ef_operators.h"
#include "graph/elem_arc.h"
#include "graph/elem_name_node.h"
#include "graph/index_area.h"
#include "graph/named_elem_seams.h"
#include "graph/tuple_row_slice.h"
#include "runtime/cpresult.h"
#include "runtime/msg.h"
#include "runtime/run_control.h"

TALVIK_POOLED_TRACKED_IMPL(CPConst)
TALVIK_POOLED_TRACKED_IMPL(CPVariable)
TALVIK_POOLED_TRACKED_IMPL(CPTerm)
TALVIK_POOLED_TRACKED_IMPL(CPForStmt)

namespace {

// Caches of this many entries or more are not kept.
constexpr std::int64_t kCacheLimit = 1000000;
// Densities strictly below this make a loop over the defined tuples.
constexpr double kSparseDensity = 0.1;

// The current values of a list of named elements, to be put back.
struct SavedValues {
    struct Entry {
        ElemNode* node = nullptr;
        ElemValue value;
        ConstSetNode* set = nullptr;
        int position = 0;
    };
    // A loop body saves a few elements, once per pass: they stay in the
    // object itself unless there are more.
    static constexpr int kLocal = 4;
    Entry local[kLocal];
    std::unique_ptr<Entry[]> more;
    Entry* entries = local;
    int count = 0;

    SavedValues() = default;
    // Copying is ruled out because entries may point at the object's own local array; a copied
    // pointer would still refer to the source object.
    SavedValues(const SavedValues&) = delete;
    SavedValues& operator=(const SavedValues&) = delete;

    // Takes the first upTo elements of the list, which must hold at least that many. With 4 or
    // fewer the entries stay in the object; with 5 a heap array is made and entries is pointed at
    // it.
    void save(const ElemRefList& list, int upTo) {
        count = 0;
        if (upTo > kLocal) {
            more.reset(new Entry[static_cast<std::size_t>(upTo)]);
            entries = more.get();
        }
        for (int i = 0; i < upTo; ++i) {
            ElemNode* e = list.nodes[i];
            Entry& to = entries[count++];
            to.node = e;
            if (const ElemNameNode* named = e->asElemNameNode())
                to.value = named->currentValue();
            else
                to.value = e->getElemValue();
            to.set = e->getValueSet();
            to.position = e->getValuePosition();
        }
    }
    void restore() {
        for (int i = 0; i < count; ++i)
            if (!unchanged(entries[i]))
                named_elem_set_current_value(entries[i].node, entries[i].value, entries[i].set, entries[i].position);
    }

private:
    // The same cell: same kind and the same int, double bits or text.
    static bool sameCell(const Value& a, const Value& b) {
        if (a.getType() != b.getType()) return false;
        switch (a.getType()) {
            case VT_INT:
                return a.intValue() == b.intValue();
            // Doubles are compared by their bits, so 0.0 and -0.0 count as different, and a NaN
            // equals a NaN of the same bits. With == a changed sign of zero would go unnoticed and
            // not be put back.
            case VT_DOUBLE: {
                const double x = a.doubleValue(), y = b.doubleValue();
                return std::memcmp(&x, &y, sizeof x) == 0;
            }
            case VT_TEXT:
                return a.textValue() == b.textValue();
            default:
                return true;
        }
    }
    // True when the element still holds the saved value and set position
    // exactly, so that putting them back would change nothing (a pair also
    // sets its components, so it is always put back).
    static bool unchanged(const Entry& e) {
        // An element that is not a named one has no cheap current value to compare, so it is
        // reported as changed and restore writes it back.
        ElemNameNode* named = e.node->asElemNameNode();
        if (!named || named->isPair()) return false;
        if (named->getValueSet() != e.set || named->getValuePosition() != e.position) return false;
        const ElemValue& v = named->currentValue();
        if (v.nDim != e.value.nDim) return false;
        for (int d = 0; d < v.nDim; ++d)
            if (!sameCell(v[d], e.value[d])) return false;
        return true;
    }
};

// The named elements a factor depends on: those its node reports, and those
// of its own subscript (a constant table reports none of its own).
void collect_factor_elems(ExprArc* arc, ElemRefList& out) {
    // The subscript's elements are collected first and the node's own after them into one list; an
    // element found both ways enters the result once, so that the cache setup counts it once.
    ExprCollectLists lists;
    if (arc->index) arc->index->collectElemNameNodes(lists.elems);
    arc->collectElemNameNodes(lists);
    for (int i = 0; i < lists.elems.count; ++i)
        if (!out.contains(lists.elems.nodes[i])) out.append(lists.elems.nodes[i], lists.elems.cns[i]);
}

void copy_refs(const ElemRefList& from, ElemRefList& to) {
    to.count = 0;
    for (int i = 0; i < from.count; ++i) to.append(from.nodes[i], from.cns[i]);
}

bool meets(const ElemRefList& a, const ElemRefList& b) {
    for (int i = 0; i < a.count; ++i)
        if (b.contains(a.nodes[i])) return true;
    return false;
}

bool has_repeat(const ElemRefList& list) {
    for (int i = 0; i < list.count; ++i)
        for (int k = i + 1; k < list.count; ++k)
            if (list.nodes[i] == list.nodes[k]) return true;
    return false;
}

void poll_model_expansion() {
    check_user_interrupt("User Termination(at Model Expansion)\n", "ユーザによるモデル展開停止中",
                         "モデル展開を再開します");
}

// The two variable references handed to the row table, shared by all plans.
Arg* g_pair[2] = {nullptr, nullptr};

CPPlanHooks g_hooks;

}  // namespace

CPPlanHooks& cp_plan_hooks() { return g_hooks; }

// ------------------------------------------------------------------ caches

std::int64_t CPFactorCache::setup(const ElemRefList& elems, CPForStmt* const* stack, int height) {
    loops.clear();
    cacheOn = 0;
    entries = 0;
    int matched = 0;
    for (int e = 0; e < elems.count; ++e) {
        for (int s = height - 1; s >= 0; --s) {
            ElemRefList bound;
            stack[s]->loopElems(bound);
            if (bound.contains(elems.nodes[e])) {
                loops.append(stack[s]);
                ++matched;
                break;
            }
        }
    }
    loops.unique();
    if (matched < elems.count || loops.count == height) return 0;
    sizes.grow(loops.count > 0 ? loops.count : 1);
    std::int64_t product = 1;
    for (int k = 0; k < loops.count; ++k) {
        sizes[k] = loops[k]->loopSize();
        if (sizes[k] <= 0) return 0;
        // Both numbers are tested before they are multiplied: each is then below 1000000, so the
        // product stays below 10^12 and cannot overflow 64 bits. The product itself is tested
        // after the loop and before the next factor.
        if (product >= kCacheLimit || sizes[k] >= kCacheLimit) return 0;
        product *= sizes[k];
    }
    if (product >= kCacheLimit) return 0;
    entries = product;
    valid.resize(0);
    valid.resize(product);
    cacheOn = 1;
    return product;
}

// Reads the loops' iteration counters as digits of a mixed-radix number, the first loop being the
// most significant. With sizes 3 and 4 and iterations 2 and 1 the key is 1 + 4 * 2 = 9, within the
// 12 entries. The key is in range only while each counter lies between 0 and its size less one,
// which run maintains.
std::int64_t CPFactorCache::key() const {
    if (loops.count == 0) return 0;  // a factor bound by no loop: one entry
    std::int64_t k = loops[0]->iteration;
    for (int i = 1; i < loops.count; ++i) k = loops[i]->iteration + sizes[i] * k;
    return k;
}

// ------------------------------------------------------------------ factors

CPConst::CPConst(ExprArc* arc) : expr(arc) {
    collect_factor_elems(arc, elems);
    restoresIndexValues = arc->refersToName() ? 1 : 0;
}

// The cache and the table slice are not taken over, as the copy may end up under other loops than
// the source. A copy therefore has to go through setupCache before it can cache anything.
CPConst::CPConst(const CPConst& other)
    : expr(other.expr), value(other.value), restoresIndexValues(other.restoresIndexValues) {
    copy_refs(other.elems, elems);
}

bool CPConst::dependsOn(const ElemRefList& areaElems) const { return meets(elems, areaElems); }

void CPConst::setupCache(CPForStmt* const* stack, int height) {
    const std::int64_t n = cache.setup(elems, stack, height);
    cachedValues.resize(0);
    if (n > 0) cachedValues.resize(n);
}

CPConst::~CPConst() = default;

// Prepares the quick lookup for a table subscripted by exactly two one-dimensional named elements,
// such as a[i,j], when the table is not dense and its index set has two dimensions. The state is
// set to -1 first, so each early return below records that there is no slice and compute does not
// try again.
void CPConst::setupSlice() {
    sliceState_ = -1;
    // Declared expressions only (stand-ins may answer asExprNameNode too).
    auto* name = dynamic_cast<ExprNameNode*>(expr->target);
    ElemNode* subscript = expr->subscriptNode();
    if (!name || !subscript) return;
    ConstExprNode* table = name->directTable(expr->cn);
    if (!table || table->denseDims() > 0 || !table->getIndexSet() || table->getIndexSet()->getDim() != 2) return;
    Block<ElemNode*> factors;
    int nf = 0;
    subscript->appendFactors(nf, factors);
    if (nf != 2) return;
    for (int i = 0; i < 2; ++i) {
        ElemNameNode* named = factors[i]->asElemNameNode();
        if (!named || named->getDim() != 1) return;
    }
    slice_ = std::make_unique<TupleRowSlice>(*table->getIndexSet());
    sliceName_ = name;
    sliceSubscript_ = subscript;
    sliceFirst_ = factors[0];
    sliceSecond_ = factors[1];
    sliceState_ = 1;
}

// State 0 makes the next compute build the slice anew from the table as it then stands. The
// remembered name and subscript may stay, since they are read only after setupSlice has set them
// again.
void CPConst::releaseSlice() {
    slice_.reset();
    sliceState_ = 0;
}

// Tries the slice first. A located pair usually gives its number at once; if tableValueAt
// declines, the expression is evaluated with the position already found, and with kUnknown it is
// evaluated the ordinary way. Any other negative position means the pair is not in the table, and
// holds is then asked about it.
double CPConst::compute() {
    if (sliceState_ == 0) setupSlice();
    int position = TupleRowSlice::kUnknown;
    int held = -1;
    // The slice was built for one subscript node and its two factors. If the arc now has another
    // subscript, those factors no longer describe it, so the slice is passed over.
    if (sliceState_ == 1 && expr->subscriptNode() == sliceSubscript_) {
        position = slice_->locate(sliceFirst_, sliceSecond_);
        if (position != TupleRowSlice::kUnknown) {
            if (position < 0) held = slice_->holds(expr->check(), sliceFirst_, sliceSecond_);
            // A number of the table, or 0 for a pair it lacks: nothing is
            // evaluated, so no element moves.
            double v = 0.0;
            if (sliceName_->tableValueAt(expr->cn, expr->check(), position, held, v)) return v;
        }
    }
    SavedValues saved;
    if (restoresIndexValues) saved.save(elems, elems.count);
    const double v = position != TupleRowSlice::kUnknown
                         ? sliceName_->evalAsDoubleAt(sliceSubscript_, expr->cn, expr->check(), position, held)
                         : expr->evalAsDouble(0, 0);
    if (restoresIndexValues) saved.restore();
    return v;
}

// Leaves the result in value, which emit multiplies later; the cached path has to set it as well,
// because the last pass may have left the number of another key there.
double CPConst::evaluate() {
    if (!cache.cacheOn) return value = compute();
    const std::int64_t k = cache.key();
    if (!cache.valid[k]) {
        cachedValues[k] = compute();
        cache.valid[k] = 1;
    }
    return value = cachedValues[k];
}

CPVariable::CPVariable(ExprArc* arc) : expr(arc) { collect_factor_elems(arc, elems); }

CPVariable::CPVariable(const CPVariable& other) : expr(other.expr), current(other.current) {
    copy_refs(other.elems, elems);
}

bool CPVariable::dependsOn(const ElemRefList& areaElems) const { return meets(elems, areaElems); }

void CPVariable::setupCache(CPForStmt* const* stack, int height) {
    const std::int64_t n = cache.setup(elems, stack, height);
    cachedVariables.resize(0);
    if (n > 0) cachedVariables.resize(n);
}

// Leaves the argument for the current pass in current, where emit picks it up. With the cache on,
// one argument object is handed out for each pass with the same key, so it must not be altered or
// deleted for the sake of one term; without it each call makes a new object.
Arg* CPVariable::resolve() {
    if (cache.cacheOn) {
        const std::int64_t k = cache.key();
        if (cache.valid[k]) return current = cachedVariables[k];
        current = new PGExprArg(expr->eval(0), 1.0);
        cachedVariables[k] = current;
        cache.valid[k] = 1;
        return current;
    }
    return current = new PGExprArg(expr->eval(0), 1.0);
}

// ------------------------------------------------------------------ terms

CPTerm* CPTerm::multiply(const CPTerm* a, const CPTerm* b) {
    auto* t = new CPTerm();
    for (const CPTerm* src : {a, b}) {
        for (int i = 0; i < src->consts.count; ++i) t->consts.append(src->consts[i]);
        for (int i = 0; i < src->vars.count; ++i) t->vars.append(src->vars[i]);
    }
    return t;
}

// Finds the constant factor with the lowest share of defined tuples among those its subscript
// could take: 50 defined of 1000 possible gives 0.05. Only densities below 1 compete, and with no
// such factor a default result is returned. For the winner the defined tuples of its definitions 0
// to cn are then united into one set.
CPSparsest CPTerm::sparsestFactor() const {
    CPSparsest best;
    const CPConst* winner = nullptr;
    for (int f = 0; f < consts.count; ++f) {
        ExprArc* arc = consts[f]->expr;
        ExprNode* node = arc->target;
        if (!node || !node->asExprNameNode()) continue;
        const int cn = arc->cn;
        double sum = 0.0;
        for (int k = 0; k <= cn; ++k) {
            IndexArea* a = node->getIndexArea(k);
            if (a)
                sum += static_cast<double>(a->countTuples());
            else
                sum = arc->index ? 0.0 : 1.0;
        }
        double density;
        if (!arc->index) {
            density = sum;
        } else {
            IndexArea over(arc->index->target);
            // When the subscript has a dependent group its tuples are not counted; the sum divides
            // itself, giving density 1, which cannot win, or 0 when nothing is defined.
            const double divisor = over.hasDependentGroup() ? sum : static_cast<double>(over.countTuples());
            density = divisor == 0.0 ? 0.0 : sum / divisor;
        }
        if (density < 1.0 && density < best.density) {
            best.density = density;
            winner = consts[f];
        }
    }
    if (!winner) return CPSparsest();
    ExprArc* arc = winner->expr;
    best.index = arc->index;
    // A factor with no defined tuples makes the whole product zero, which lets sparsify drop the
    // term without a loop.
    best.zero = best.density == 0.0 ? 1 : 0;
    for (int k = 0; k <= arc->cn; ++k) {
        IndexArea* a = arc->target->getIndexArea(k);
        if (!a) continue;
        ConstSetNode* s = a->expand();
        if (!s) continue;
        best.definedSet = best.definedSet ? best.definedSet->eval(theOps.unionSet, *ConstSetNode::asGeneral(s)) : s;
    }
    return best;
}

// Multiplies the constants' values and adds one entry to the row. The values and arguments must
// have been refreshed by evaluate and resolve before, in this node's pass or in that of an
// enclosing loop. Constants 2 and 3.5 give the coefficient 7; a term without constants has 1. The
// shared pair has room for two variables, so a third stops the run.
void CPTerm::emit(int row, CPResult* table) const {
    if (vars.count > 2) {
        MsgStream << "CPTerm::emit Impossible. " << vars.count << " variable factors in one term.\n";
        fatal_exit();
    }
    double coefficient = 1.0;
    for (int i = 0; i < consts.count; ++i) coefficient *= consts[i]->value;
    g_pair[0] = g_pair[1] = nullptr;
    for (int i = 0; i < vars.count; ++i) g_pair[i] = vars[i]->current;
    table->addTerm(row, g_pair, coefficient, vars.count);
}

void CPTerm::substitute(CPConst* from, CPConst* to) {
    for (int i = 0; i < consts.count; ++i)
        if (consts[i] == from) consts[i] = to;
}

void CPTerm::substitute(CPVariable* from, CPVariable* to) {
    for (int i = 0; i < vars.count; ++i)
        if (vars[i] == from) vars[i] = to;
}

// ------------------------------------------------------------------ building

CPForStmt::CPForStmt(ExprArc* arc, int isVariable) {
    if (!arc) return;
    auto* t = new CPTerm();
    if (isVariable) {
        auto* v = new CPVariable(arc);
        vars.append(v);
        t->vars.append(v);
    } else {
        auto* c = new CPConst(arc);
        consts.append(c);
        t->consts.append(c);
    }
    terms.append(t);
}

CPForStmt::CPForStmt(CPForStmt* child, IndexArea* a) : area(a) {
    if (child) children.append(child);
}

// The child nodes are copied all the way down, but the factors and terms are the same objects as
// in the source. Changing a term's factor through the copy is therefore seen in the source too.
CPForStmt::CPForStmt(const CPForStmt& other)
    : area(other.area), eqArea(other.eqArea), iteration(other.iteration), definedTuples(other.definedTuples) {
    consts.copyFrom(other.consts);
    vars.copyFrom(other.vars);
    terms.copyFrom(other.terms);
    definedConds.copyFrom(other.definedConds);
    for (int i = 0; i < other.children.count; ++i)
        if (other.children[i]) children.append(new CPForStmt(*other.children[i]));
}

CPForStmt* CPForStmt::makeSum(CPForStmt* a, CPForStmt* b) {
    auto* n = new CPForStmt();
    if (a) n->children.append(a);
    if (b) n->children.append(b);
    return n;
}

namespace {
// A copy of the node's own fields and factor lists, without terms and children.
CPForStmt* shell_of(const CPForStmt& n) {
    auto* r = new CPForStmt();
    r->area = n.area;
    r->eqArea = n.eqArea;
    r->iteration = n.iteration;
    r->definedTuples = n.definedTuples;
    r->definedConds.copyFrom(n.definedConds);
    r->consts.copyFrom(n.consts);
    r->vars.copyFrom(n.vars);
    return r;
}
}  // namespace

// Gives a tree of this node's shape in which each term is multiplied by t. The factors of t enter
// the terms but no node's list, so an enclosing node has to evaluate them.
CPForStmt* CPForStmt::multiplyTerm(const CPTerm* t) const {
    CPForStmt* r = shell_of(*this);
    for (int i = 0; i < children.count; ++i) r->children.append(children[i]->multiplyTerm(t));
    for (int i = 0; i < terms.count; ++i) r->terms.append(CPTerm::multiply(t, terms[i]));
    return r;
}

// Distributes the product: b is rebuilt once under this node for each term here, so (x + y) * b
// becomes x * b + y * b. This node keeps its own factor lists and so evaluates x and y before its
// children run.
CPForStmt* CPForStmt::multiply(const CPForStmt* b) const {
    CPForStmt* r = shell_of(*this);
    for (int i = 0; i < children.count; ++i) r->children.append(children[i]->multiply(b));
    for (int i = 0; i < terms.count; ++i) r->children.append(b->multiplyTerm(terms[i]));
    // The copies of b made above still share b's factors, and each factor has one value and one
    // cache. Giving each child its own factors keeps one child's loops from disturbing another's.
    // Factors evaluated in this node are not in the children's lists and so stay shared.
    for (int i = 0; i < r->children.count; ++i) r->children[i]->cloneFactors();
    return r;
}

// Holds when each term in the tree has a factor of density 0.1 or less; one denser term anywhere
// is enough for false. A node with neither terms nor children passes.
bool CPForStmt::isSparse() const {
    for (int i = 0; i < terms.count; ++i)
        if (!(terms[i]->sparsestFactor().density <= kSparseDensity)) return false;
    for (int i = 0; i < children.count; ++i)
        if (!children[i]->isSparse()) return false;
    return true;
}

void CPForStmt::collectFactors(CPList<CPConst*>& cs, CPList<CPVariable*>& vs) const {
    for (int i = 0; i < consts.count; ++i) cs.append(consts[i]);
    for (int i = 0; i < vars.count; ++i) vs.append(vars[i]);
    for (int i = 0; i < children.count; ++i) children[i]->collectFactors(cs, vs);
}

void CPForStmt::substitute(CPConst* from, CPConst* to) {
    for (int i = 0; i < consts.count; ++i)
        if (consts[i] == from) consts[i] = to;
    for (int i = 0; i < terms.count; ++i) terms[i]->substitute(from, to);
    for (int i = 0; i < children.count; ++i) children[i]->substitute(from, to);
}

void CPForStmt::substitute(CPVariable* from, CPVariable* to) {
    for (int i = 0; i < vars.count; ++i)
        if (vars[i] == from) vars[i] = to;
    for (int i = 0; i < terms.count; ++i) terms[i]->substitute(from, to);
    for (int i = 0; i < children.count; ++i) children[i]->substitute(from, to);
}

// Replaces each factor listed in this subtree by a copy, in the lists and in the terms together,
// so that a term still reads the object its node evaluates. Repeats are removed first, because
// after one substitution the old pointer no longer occurs. The old factors are not deleted, as
// other trees may hold them.
void CPForStmt::cloneFactors() {
    CPList<CPConst*> cs;
    CPList<CPVariable*> vs;
    collectFactors(cs, vs);
    cs.unique();
    vs.unique();
    for (int i = 0; i < cs.count; ++i) substitute(cs[i], new CPConst(*cs[i]));
    for (int i = 0; i < vs.count; ++i) substitute(vs[i], new CPVariable(*vs[i]));
}

void CPForStmt::clear() {
    area = nullptr;
    consts.clear();
    vars.clear();
    terms.clear();
    children.clear();
    eqArea = nullptr;
    definedTuples = nullptr;
    definedConds.clear();
}

void CPForStmt::loopElems(ElemRefList& out) const {
    if (area) area->collectElemNameNodes(out);
}

// The count for defined tuples includes those the conditions will reject, because run advances
// iteration for these as well. Counting only the accepted ones would let cache keys run past the
// table.
std::int64_t CPForStmt::loopSize() {
    if (definedTuples) return definedTuples->getnElem();
    return area ? area->countTuples() : 1;
}

int CPForStmt::nodeCount() const {
    int n = 1;
    for (int i = 0; i < children.count; ++i) n += children[i]->nodeCount();
    return n;
}

// ------------------------------------------------------------------ expansion

CPResult* CPForStmt::buildPlan(CPEquationIndexArea* eq) {
    auto* root = new CPForStmt(new CPForStmt(*this), eq ? eq->getArea() : nullptr);
    auto* table = new CPResult(eq ? eq->rowCount() : 1);
    root->optimize();
    root->setEquationIndexAreaDecision(eq);
    ElemRefList elements;
    root->run(0, elements, 0, table);
    // The slices of data tables serve one run (the data may change after it).
    CPList<CPConst*> cs;
    CPList<CPVariable*> vs;
    root->collectFactors(cs, vs);
    for (int i = 0; i < cs.count; ++i) cs[i]->releaseSlice();
    return table;
}

struct CPForStmt::Stacks {
    CPList<CPForStmt*> nodes;
};

// The order matters. Sparse loops come first because they change which loops surround a factor.
// Caches are then sized from the full path above each factor, before hoisting shortens it.
// Constants and variables that depend on no loop come out at the top and are evaluated at the
// root, and flatten last dissolves the nodes left empty.
void CPForStmt::optimize() {
    Stacks st;
    CPList<CPForStmt*> out;
    sparsify(true, st, out);

    CPList<CPForStmt*> stack;
    setupCaches(stack);

    CPList<CPConst*> leftConsts;
    hoistConsts(leftConsts);
    for (int i = 0; i < leftConsts.count; ++i) consts.append(leftConsts[i]);
    CPList<CPVariable*> leftVars;
    hoistVars(leftVars);
    for (int i = 0; i < leftVars.count; ++i) vars.append(leftVars[i]);
    uniqueFactors();

    CPList<CPForStmt*> handed;
    flatten(true, handed);
}

// Works from the leaves up, with st holding the path from the root. Terms worth a loop of their
// own are moved to out, and terms that are zero are dropped. A return of 0 means that the node has
// nothing left and its parent removes it.
int CPForStmt::sparsify(bool isRoot, Stacks& st, CPList<CPForStmt*>& out) {
    st.nodes.append(this);
    for (int k = 0; k < children.count;) {
        if (children[k]->sparsify(false, st, out))
            ++k;
        else
            children.removeAt(k);
    }

    // The elements, conditions and threshold of the path from the root.
    ElemRefList elems;
    CPList<AreaCond*> conds;
    double threshold = kSparseDensity;
    for (int s = 0; s < st.nodes.count; ++s) {
        CPForStmt* node = st.nodes[s];
        if (!node->area) continue;
        // Each area's elements apart: the collection skips elements listed.
        ElemRefList own;
        node->loopElems(own);
        for (int i = 0; i < own.count; ++i) elems.append(own.nodes[i], own.cns[i]);
        if (node->area->cond) conds.append(node->area->cond);
        for (int c = 0; c < node->definedConds.count; ++c) conds.append(node->definedConds[c]);
        if (node->definedTuples || node->area->isOpen()) continue;
        node->area->prepareGroups();
        if (node->area->getBaseSet()) {
            // The threshold becomes the lowest of 0.1 and the densities of the areas on the path.
            // If an area already keeps only 0.05 of its tuples, a factor has to be rarer than that
            // before looping over its tuples replaces the path.
            const double d = node->area->density();
            if (d < threshold) threshold = d;
        }
    }

    for (int k = 0; k < terms.count;) {
        int zero = 0;
        CPForStmt* loop = makeSparseLoop(terms[k], st, elems, conds, threshold, zero);
        if (loop) {
            out.append(loop);
            terms.removeAt(k);
        } else if (zero) {
            terms.removeAt(k);
        } else {
            ++k;
        }
    }

    const int result = isRoot || children.count > 0 || terms.count > 0;
    if (isRoot) {
        // The root's content moves down into a copy, taken before clear empties the root. The root
        // then has no loop of its own, so the new sparse loops can stand beside the remaining nest
        // and bind the equation's elements themselves.
        CPForStmt* copy = (children.count > 0 || terms.count > 0) ? new CPForStmt(*this) : nullptr;
        clear();
        if (copy) children.append(copy);
        for (int i = 0; i < out.count; ++i) children.append(out[i]);
    }
    st.nodes.count--;
    return result;
}

// Turns a term into a loop over its rarest factor's defined tuples with loops over the other path
// elements inside. For a path over i, j, k and a factor a[i,j] this is a loop over the pairs (i,j)
// with k inside. Null with zero at 0 means the term stays where it is; null with zero at 1 means
// it can be dropped.
CPForStmt* CPForStmt::makeSparseLoop(CPTerm* term, Stacks& st, const ElemRefList& elems, CPList<AreaCond*>& conds,
                                     double threshold, int& zero) {
    zero = 0;
    // An element bound twice on the path cannot be split clearly between the defined tuples and
    // the free loops. This is tested before the zero case, so such a term stays even when a factor
    // has no tuples.
    if (has_repeat(elems)) return nullptr;
    const CPSparsest sp = term->sparsestFactor();
    if (sp.zero) {
        zero = 1;
        return nullptr;
    }
    if (!sp.definedSet || !sp.index || !(sp.density < threshold)) return nullptr;

    // The defined set's index elements: the subscript's named elements, when
    // the subscript is made of them alone and they cover the set's tuples.
    ElemRefList defElems;
    sp.index->collectElemNameNodes(defElems);
    Block<ElemNode*> factors;
    int nf = 0;
    sp.index->appendFactors(nf, factors);
    int dims = 0;
    for (int i = 0; i < nf; ++i) {
        if (!factors[i]->asElemNameNode() || !defElems.contains(factors[i])) return nullptr;
        dims += factors[i]->getDim();
    }
    // The count rejects repeated elements: a[i,i] has two factors but one collected element. The
    // dimensions must add up to the set's, so that each tuple sets all the elements and nothing is
    // left over.
    if (nf != defElems.count || dims != sp.definedSet->getDim()) return nullptr;

    ElemRefList freeElems;
    for (int i = 0; i < elems.count; ++i)
        if (!defElems.contains(elems.nodes[i])) freeElems.append(elems.nodes[i], elems.cns[i]);

    // The nest over the free elements; it receives the term and the factors
    // of the path, and the conditions when it has a loop.
    ElemRefList outer;
    copy_refs(defElems, outer);
    CPForStmt* nest = nullptr;
    CPForStmt* innermost = nullptr;
    Block<IndexArea*> areas;
    int nAreas = 0;
    auto addLoop = [&](IndexArea* a) {
        auto* node = new CPForStmt();
        node->area = a;
        if (innermost)
            innermost->children.append(node);
        else
            nest = node;
        innermost = node;
        areas.grow(nAreas + 1);
        areas[nAreas++] = a;
    };
    ElemRefList pairs;
    // Each free element gets its own loop, nested in path order. Pairs with a component are set
    // aside and share a single area, added last and therefore innermost.
    for (int i = 0; i < freeElems.count; ++i) {
        ElemNameNode* named = freeElems.nodes[i]->asElemNameNode();
        if (named && named->isPair() && named->getPairComponent(0))
            pairs.append(freeElems.nodes[i], freeElems.cns[i]);
        else
            addLoop(new IndexArea(freeElems.nodes[i]));
    }
    if (pairs.count > 0) {
        auto* a = new IndexArea(pairs.nodes[0]);
        for (int i = 1; i < pairs.count; ++i) a->addIndexElem(pairs.nodes[i]);
        addLoop(a);
    }
    if (!nest) {
        nest = innermost = new CPForStmt();
    } else {
        // The conditions go to the innermost area, where the elements of all the loops are set.
        // Clones are attached because the same path conditions are used for other terms too.
        // Below, each area is told which elements are already bound outside it, the defined ones
        // first, and then adds its own for the next.
        for (int c = 0; c < conds.count; ++c) areas[nAreas - 1]->addCond(conds[c]->clone());
        for (int k = 0; k < nAreas; ++k) {
            areas[k]->collectOuterElems(outer.count, outer.nodes.data, outer.cns.data);
            ElemRefList own;
            areas[k]->collectElemNameNodes(own);
            for (int i = 0; i < own.count; ++i) outer.append(own.nodes[i], own.cns[i]);
        }
    }
    innermost->terms.append(term);
    for (int s = 0; s < st.nodes.count; ++s) {
        CPForStmt* node = st.nodes[s];
        // The new loop will hang from the root and not under the path, so the path's nodes no
        // longer evaluate factors for it. Their factors are taken along here and given separate
        // copies by cloneFactors at the end.
        for (int i = 0; i < node->consts.count; ++i) innermost->consts.append(node->consts[i]);
        for (int i = 0; i < node->vars.count; ++i) innermost->vars.append(node->vars[i]);
    }

    // The loop over the defined tuples.
    auto* loop = new CPForStmt();
    loop->area = new IndexArea(new ElemArc(sp.index->target), 1);
    auto* tuples = new ConstIndexAreaGeneral(sp.definedSet, defElems.count, defElems.nodes.data, defElems.cns.data);
    tuples->materialize(sp.index->target);
    loop->definedTuples = tuples;
    // With no free element there is no inner area to carry the conditions, so they are tested on
    // each defined tuple in run. Otherwise they already sit on the innermost area.
    if (freeElems.count == 0) loop->definedConds.copyFrom(conds);
    loop->children.append(nest);
    loop->cloneFactors();
    return loop;
}

void CPForStmt::setupCaches(CPList<CPForStmt*>& stack) {
    // The tuple count of a dependent group changes with the outer elements, so such a loop has no
    // fixed size for a cache. Left off the stack, it is not found as a binder, and a factor whose
    // element only it binds stays uncached.
    const bool pushed = !area || !area->hasDependentGroup();
    if (pushed) stack.append(this);
    for (int i = 0; i < consts.count; ++i) consts[i]->setupCache(stack.items.data, stack.count);
    for (int i = 0; i < vars.count; ++i) vars[i]->setupCache(stack.items.data, stack.count);
    for (int i = 0; i < children.count; ++i) children[i]->setupCaches(stack);
    if (pushed) stack.count--;
}

// Each node keeps the constants that depend on its own loop elements and hands the others to its
// parent. In a loop over i with j inside, c[i] moves from the inner loop to the outer and is
// computed once per i, while d[i,j] stays inside. The terms stay put and read the value through
// the shared pointer.
void CPForStmt::hoistConsts(CPList<CPConst*>& out) {
    CPList<CPConst*> gathered;
    for (int i = 0; i < children.count; ++i) children[i]->hoistConsts(gathered);
    for (int i = 0; i < consts.count; ++i) gathered.append(consts[i]);
    consts.clear();
    ElemRefList mine;
    loopElems(mine);
    for (int i = 0; i < gathered.count; ++i) {
        if (area && gathered[i]->dependsOn(mine))
            consts.append(gathered[i]);
        else
            out.append(gathered[i]);
    }
}

void CPForStmt::hoistVars(CPList<CPVariable*>& out) {
    CPList<CPVariable*> gathered;
    for (int i = 0; i < children.count; ++i) children[i]->hoistVars(gathered);
    for (int i = 0; i < vars.count; ++i) gathered.append(vars[i]);
    vars.clear();
    ElemRefList mine;
    loopElems(mine);
    for (int i = 0; i < gathered.count; ++i) {
        if (area && gathered[i]->dependsOn(mine))
            vars.append(gathered[i]);
        else
            out.append(gathered[i]);
    }
}

// After hoisting, one factor may have reached a node from several children; listed once, it is
// evaluated once per pass. The terms are left alone, since a repeated factor there counts in the
// product.
void CPForStmt::uniqueFactors() {
    consts.unique();
    vars.unique();
    for (int i = 0; i < children.count; ++i) children[i]->uniqueFactors();
}

// Dissolves nodes that have no loop, factors or terms and hands their children to the parent; a
// return of 1 tells the parent to take out in place of the node. The root is kept in any case
// because buildPlan goes on using it.
int CPForStmt::flatten(bool isRoot, CPList<CPForStmt*>& out) {
    CPList<CPForStmt*> kept;
    for (int i = 0; i < children.count; ++i) {
        CPList<CPForStmt*> handed;
        if (children[i]->flatten(false, handed)) {
            for (int k = 0; k < handed.count; ++k) kept.append(handed[k]);
        } else {
            kept.append(children[i]);
        }
    }
    children.copyFrom(kept);
    if (!isRoot && !area && consts.count == 0 && vars.count == 0 && terms.count == 0) {
        for (int i = 0; i < children.count; ++i) out.append(children[i]);
        return 1;
    }
    return 0;
}

// Marks, on each branch, the deepest loop that binds an element of the equation's index, because
// only there is the whole tuple set and its row known. Children are asked first, and a node above
// a decided one just passes the 1 on. A node whose children are only partly decided stops the run.
int CPForStmt::setEquationIndexAreaDecision(CPEquationIndexArea* eq) {
    if (!eq) return 1;
    int decided = 0;
    for (int i = 0; i < children.count; ++i) decided += children[i]->setEquationIndexAreaDecision(eq);
    if (children.count > 0 && decided == children.count) return 1;
    if (decided > 0) {
        MsgStream << "Bug in CPForStmt::setEquationIndexAreaDecision()\n";
        fatal_exit();
    }
    if (!area) return 0;
    ElemRefList mine;
    loopElems(mine);
    for (int i = 0; i < mine.count; ++i) {
        if (eq->usesIndexElem(mine.nodes[i])) {
            eqArea = eq;
            return 1;
        }
    }
    return 0;
}

void CPForStmt::runBody(int row, ElemRefList& elements, int depth, CPResult* table) {
    SavedValues saved;
    // Evaluation and inner loops may move the elements of the enclosing loops. The first depth
    // entries are these elements, this node's own included, and they are put back after the body
    // so that the walks continue from their own values.
    saved.save(elements, depth);
    for (int i = 0; i < consts.count; ++i) consts[i]->evaluate();
    for (int i = 0; i < vars.count; ++i) vars[i]->resolve();
    for (int i = 0; i < terms.count; ++i) terms[i]->emit(row, table);
    for (int i = 0; i < children.count; ++i) children[i]->run(row, elements, depth, table);
    saved.restore();
}

namespace {
// True when each constant depends on no element and is cached: it is computed at the first
// evaluate and merely read afterwards, whichever row is being filled.
bool fixed_consts(const CPList<CPConst*>& consts) {
    for (int i = 0; i < consts.count; ++i)
        if (consts[i]->elems.count > 0 || !consts[i]->cache.cacheOn) return false;
    return true;
}
}  // namespace

// The terms' factors are checked besides the node's own, since hoisting may have moved their
// evaluation to an outer node. Any loop further down also rules the body out, because it would set
// elements.
bool CPForStmt::bodyIsRowInvariant() const {
    if (vars.count > 0 || !fixed_consts(consts)) return false;
    for (int i = 0; i < terms.count; ++i)
        if (terms[i]->vars.count > 0 || !fixed_consts(terms[i]->consts)) return false;
    for (int i = 0; i < children.count; ++i) {
        const CPForStmt* c = children[i];
        if (c->area || c->definedTuples || !c->bodyIsRowInvariant()) return false;
    }
    return true;
}

void CPForStmt::runInvariantBody(int row, CPResult* table) {
    for (int i = 0; i < consts.count; ++i) consts[i]->evaluate();
    for (int i = 0; i < terms.count; ++i) terms[i]->emit(row, table);
    for (int i = 0; i < children.count; ++i) children[i]->runInvariantBody(row, table);
}

void CPForStmt::run(int row, ElemRefList& elements, int depth, CPResult* table) {
    if (!area) {
        runBody(row, elements, depth, table);
        return;
    }
    ElemRefList mine;
    loopElems(mine);
    // Cuts off what a sibling's deeper loops appended, so that the list holds just the enclosing
    // loops' elements before this node's are added.
    elements.count = depth;
    for (int i = 0; i < mine.count; ++i) elements.append(mine.nodes[i], mine.cns[i]);
    const int inner = depth + mine.count;

    auto body = [&](const ElemValue& tuple) {
        int r = row;
        bool published = false;
        if (eqArea) {
            r = eqArea->currentRow();
            if (g_hooks.publishElement) {
                g_hooks.publishElement(tuple);
                published = true;
            }
        }
        runBody(r, elements, inner, table);
        // Advanced only after the body, so that the first pass has number 0 and the cache keys of
        // the body's factors count tuples from 0.
        ++iteration;
        if (published && g_hooks.withdrawElement) g_hooks.withdrawElement();
    };

    iteration = 0;
    // The walk may be replaced by counting only if the loop is over the equation's own area, step
    // k of its walk is row k, and the body reads nothing that the walk sets.
    if (!definedTuples && eqArea && area == eqArea->getArea() && eqArea->rowsFollowWalk() && bodyIsRowInvariant()) {
        // The body reads no index element and the rows are the walk's steps
        // in order: the rows are counted instead of walked (each still gets
        // its own pass of the body and its tuple published).
        ConstSetNodeGeneral* tuples = eqArea->tuples();
        const int n = tuples->getnElem();
        ElemValue tuple;
        for (int r = 0; r < n; ++r) {
            if (r > 0) poll_model_expansion();
            const bool published = g_hooks.publishElement != nullptr;
            if (published) {
                tuple.assign(*tuples->getElem(r));
                g_hooks.publishElement(tuple);
            }
            runInvariantBody(r, table);
            ++iteration;
            if (published && g_hooks.withdrawElement) g_hooks.withdrawElement();
        }
    } else if (definedTuples) {
        const int n = definedTuples->getnElem();
        for (int t = 0; t < n; ++t) {
            if (t > 0) poll_model_expansion();
            const ElemValue tuple = definedTuples->getElem(t);
            bool pass = true;
            for (int c = 0; c < definedConds.count && pass; ++c) pass = definedConds[c]->eval() != 0;
            if (pass) {
                body(tuple);
            } else {
                ++iteration;  // cache keys count tuple positions
            }
        }
    } else {
        IndexAreaIterator it(area);
        ElemValue tuple;
        // A tuple of no dimensions marks the end of the walk; an empty area therefore runs the
        // body not even once.
        for (it.first(tuple); tuple.nDim > 0; it.next(tuple)) body(tuple);
    }
    // After the walk the counter equals the number of tuples, one more than the highest valid key
    // digit, so it is set back before anything outside the loop can build a key from it.
    iteration = 0;
}

// ------------------------------------------------------------------ services

namespace {
CPForStmt* plan_leaf(ExprArc* arc) { return new CPForStmt(arc, 0); }
CPForStmt* plan_sum(CPForStmt* a, CPForStmt* b) { return CPForStmt::makeSum(a, b); }
CPForStmt* plan_product(CPForStmt* a, CPForStmt* b) { return a->multiply(b); }
CPForStmt* plan_over_area(IndexArea* area, CPForStmt* body) { return new CPForStmt(body, area); }
bool plan_is_simple(CPForStmt* plan) { return plan->isSparse(); }
}  // namespace

// Gives the expression side plain function pointers for building plans. A sum takes its two
// operands in as children without copying them, whereas a product builds new nodes and leaves the
// operands' nodes standing.
void bind_cp_plan_ops(ExprGraphOps& ops) {
    ops.planLeaf = plan_leaf;
    ops.planSum = plan_sum;
    ops.planProduct = plan_product;
    ops.planOverArea = plan_over_area;
    ops.planIsSimple = plan_is_simple;
}
