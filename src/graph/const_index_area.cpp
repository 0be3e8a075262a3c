/*
 * Implements two kinds of constant index area: a stored table of tuples, and a live view of one
 * node's neighbours in a graph. The stored kind keeps a tuple set plus one column per base
 * element, where row i of a column names a set and a position in it. Optional maps translate
 * between tuple numbers and set positions, and without them tuple i is read at set position i.
 * Walking a row through position() moves the current values of the named elements, and conditions
 * and element values are then evaluated against them. Nested areas fill only their columns, so
 * materialize must run before tuple values can be read from them. The graph kind stores no tuples
 * and asks the graph on every call.
 */
#include "graph/const_index_area.h"

#include <cstdio>
#include <vector>

#include "graph/area_cond.h"
#include "graph/compound_area_cond.h"
#include "graph/const_set_node.h"
#include "graph/ef_operators.h"
#include "graph/elem_entity_node.h"
#include "graph/elem_name_node.h"
#include "graph/elem_arc.h"
#include "graph/graph_entity.h"
#include "graph/interim_set_arc.h"
#include "graph/named_elem_seams.h"
#include "runtime/msg.h"

TALVIK_POOLED_TRACKED_IMPL(ConstIndexAreaGeneral)
TALVIK_POOLED_TRACKED_IMPL(ConstIndexAreaGraphAdj)

namespace {

void print_address(const void* p) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%p", p);
    MsgStream << buf;
}

// A null source stays null, so a list that was left out is still left out in the copy. The block
// has at least one cell even for count 0.
Block<int>* copy_ints(const Block<int>* src, std::int64_t count) {
    if (!src) return nullptr;
    auto* b = new Block<int>(count > 0 ? count : 1);
    for (std::int64_t i = 0; i < count; ++i) (*b)[i] = (*src)[i];
    return b;
}

}  // namespace

// ----------------------------------------------------------- AttributedSet

void AttributedSet::dropMaps() {
    delete thisOfsToSetOfs;
    delete setOfsToThisOfs;
    thisOfsToSetOfs = nullptr;
    setOfsToThisOfs = nullptr;
    nSetOfs = 0;
}

// The set pointer is shared with o, while the maps are duplicated, so later changes to one side's
// maps do not reach the other. n must be the tuple count of o, because it is the length of
// thisOfsToSetOfs.
void AttributedSet::copyFrom(const AttributedSet& o, int n) {
    dropMaps();
    set = o.set;
    owned = o.owned;
    if (o.hasMaps()) {
        thisOfsToSetOfs = copy_ints(o.thisOfsToSetOfs, n);
        setOfsToThisOfs = copy_ints(o.setOfsToThisOfs, o.nSetOfs);
        nSetOfs = o.nSetOfs;
    }
}

// ---------------------------------------------------------------- BaseData

BaseData::~BaseData() {
    delete multiple;
    delete offsets;
}

// Rows must arrive in order k = 0, 1, 2 and so on. Both lists are created only when needed:
// put(0,S,0), put(1,S,1), put(2,T,1) keeps just single = S for two rows, then the third gives
// multiple = [S,S,T] and offsets = [0,1,1].
void BaseData::put(int k, ConstSetNode* set, int offset) {
    if (k == 0 && !multiple) {
        single = set;
    } else if (!multiple && set != single) {
        multiple = new Block<ConstSetNode*>();
        multiple->grow(k + 1);
        // The earlier rows all used the single set, so they are written out before row k can
        // differ.
        for (int i = 0; i < k; ++i) (*multiple)[i] = single;
    }
    if (multiple) {
        multiple->grow(k + 1);
        (*multiple)[k] = set;
    }
    // Offsets stay omitted while each row's offset equals its row number; the first exception
    // writes out 0..k-1 for the rows before it.
    if (!offsets && offset != k) makeOffsetsExplicit(k);
    if (offsets) {
        offsets->grow(k + 1);
        (*offsets)[k] = offset;
    }
}

// Duplicates the lists but shares the sets and the base element. n is the row count, which the
// column itself does not store.
BaseData* BaseData::copy(int n) const {
    auto* b = new BaseData();
    b->baseElem = baseElem;
    b->single = single;
    if (multiple) {
        b->multiple = new Block<ConstSetNode*>(n > 0 ? n : 1);
        for (int i = 0; i < n; ++i) (*b->multiple)[i] = (*multiple)[i];
    }
    b->offsets = copy_ints(offsets, n);
    return b;
}

// Cuts the lists to the n rows in use and keeps one cell when there are none.
void BaseData::fit(int n) {
    const int keep = n > 0 ? n : 1;
    if (multiple) multiple->resize(keep);
    if (offsets) offsets->resize(keep);
}

// Replaces the implied offset i of row i by a real list. filter needs this before it moves rows,
// since a moved row no longer sits at its own offset.
void BaseData::makeOffsetsExplicit(int n) {
    if (offsets) return;
    offsets = new Block<int>(n > 0 ? n : 1);
    for (int i = 0; i < n; ++i) (*offsets)[i] = i;
}

// ------------------------------------------------------ ConstIndexAreaGeneral

struct ConstIndexAreaGeneral::Snapshot {
    int n = 0;
    int nBase = 0;
    Block<BaseData*> bases;
    AttributedSet tuples;

    // The snapshot owns its column copies. Restoring copies them again rather than handing them
    // over, so they are always freed here.
    ~Snapshot() {
        for (int j = 0; j < nBase; ++j) delete bases[j];
    }
};

// Tuples only: with no columns, position() moves no element.
ConstIndexAreaGeneral::ConstIndexAreaGeneral(ConstSetNode* set) : n(1) { tuples.set = set; }

// Starts with empty columns and an empty tuple set of its own, which is what lets appendTuple add
// to that set directly.
ConstIndexAreaGeneral::ConstIndexAreaGeneral(int k, ElemNode* const* elems) {
    tuples.set = new ConstSetNodeGeneral();
    tuples.owned = true;
    for (int j = 0; j < k; ++j) {
        auto* b = new BaseData();
        b->baseElem = elems[j];
        addColumn(b);
    }
}

// Tuple i is element i of the domain, so the column needs neither offsets nor maps.
ConstIndexAreaGeneral::ConstIndexAreaGeneral(int cn, ElemNode* e, AreaCond* cond) {
    ConstSetNode* s = e->getDomainConstSet(cn);
    tuples.set = s;
    n = s->getnElem();
    auto* b = new BaseData();
    b->baseElem = e;
    b->single = s;
    addColumn(b);
    // Filtering comes after the column is added, because the condition is evaluated with e moved
    // through that column.
    if (cond) filter(cond, 0);
}

// Builds the rows for nodes[level..m-1] by recursion. w[0..level-1] must already hold the outer
// levels' choices. Only columns are filled above the last level, and the tuple set stays empty
// until materialize or appendTuple adds to it.
ConstIndexAreaGeneral::ConstIndexAreaGeneral(int level, int m, ElemNode* const* nodes, const int* contNums,
                                             AreaWorkValue* w, AreaCond* cond) {
    tuples.set = new ConstSetNodeGeneral();
    tuples.owned = true;
    auto* L = new ConstIndexAreaGeneral(contNums[level], nodes[level], nullptr);
    if (cond) {
        // The part of the condition that markIndex returns for this level thins out the domain
        // here, before any deeper area is built for its elements.
        if (AreaCond* part = cond->markIndex(level, const_cast<ElemNode**>(nodes), nodes[level]))
            L->filter(part, 0);
    }
    // Sets the outer elements again from w after the domain has been built and filtered, so the
    // deeper levels start from the chosen outer values.
    for (int j = 0; j < level; ++j) named_elem_set_current_value(nodes[j], w[j].value, w[j].set, w[j].pos);

    if (level == m - 1) {
        // The last level takes the domain's column as it is.
        addColumn(L->bases[0]);
        // Detaches the column from L. The destructor deletes the first nBase columns, so without
        // this the column just taken over would be freed with L.
        L->bases[0] = nullptr;
        L->nBase = 0;
        n = L->n;
        delete L;
        return;
    }
    for (int j = level; j < m; ++j) {
        auto* b = new BaseData();
        b->baseElem = nodes[j];
        addColumn(b);
    }
    const BaseData* lc = L->bases[0];
    // Each element of this level is repeated once per row of the area below it. With two elements
    // whose inner areas have 3 and 2 rows, the first fills rows 0..2, the second rows 3..4, and n
    // ends at 5.
    for (int t = 0; t < L->n; ++t) {
        ConstSetNode* ls = lc->setAt(t);
        const int lo = lc->offsetAt(t);
        w[level].value = ls->getElemValue(lo);
        w[level].set = ls;
        w[level].pos = lo;
        // Must come before the inner area is built, as the domains and conditions of deeper levels
        // may depend on this element's current value.
        named_elem_set_current_value(nodes[level], w[level].value, ls, lo);
        auto* R = new ConstIndexAreaGeneral(level + 1, m, nodes, contNums, w, cond);
        for (int r = 0; r < R->n; ++r) {
            bases[0]->put(n + r, ls, lo);
            for (int j = 1; j < nBase; ++j) {
                // The inner area's columns begin at level + 1, so its column j - 1 matches column
                // j here.
                const BaseData* rc = R->bases[j - 1];
                bases[j]->put(n + r, rc->setAt(r), rc->offsetAt(r));
            }
        }
        // n moves only after all rows of R are stored, because it is the base of their row
        // numbers.
        n += R->n;
        delete R;
    }
    delete L;
    // The outermost level's lists are the ones that stay.
    if (level == 0)
        for (int j = 0; j < nBase; ++j) bases[j]->fit(n);
}

// Splits each value of s among the k elements and keeps the row only if every part lies in its
// element's domain. With dimensions 2 and 1, a value (a,b,c) gives the parts (a,b) and (c). The
// tuple set itself is left empty.
ConstIndexAreaGeneral::ConstIndexAreaGeneral(ConstSetNode* s, int k, ElemNode* const* nodes, const int* contNums) {
    tuples.set = new ConstSetNodeGeneral();
    tuples.owned = true;
    Block<ConstIndexAreaGeneral*> domains(k > 0 ? k : 1);
    Block<int> dims(k > 0 ? k : 1);
    for (int j = 0; j < k; ++j) {
        domains[j] = new ConstIndexAreaGeneral(contNums ? contNums[j] : -1, nodes[j], nullptr);
        dims[j] = nodes[j]->getDim();
        auto* b = new BaseData();
        b->baseElem = nodes[j];
        b->single = domains[j]->tuples.set;
        b->offsets = new Block<int>(1);
        addColumn(b);
    }
    Block<int> pos(k > 0 ? k : 1);
    const int count = s->getnElem();
    for (int e = 0; e < count; ++e) {
        const ElemValue v = s->getElemValue(e);
        int from = 0;
        bool inside = true;
        for (int j = 0; j < k && inside; ++j) {
            const ElemValue part(v, from, from + dims[j]);
            from += dims[j];
            ConstIndexAreaGeneral* L = domains[j];
            int p = L->search(part, nullptr, 0);
            // search answers with a tuple number of the domain area, while column offsets count
            // positions in the set, hence the translation.
            if (p >= 0) p = L->setPosOf(p);
            if (p < 0) inside = false;
            pos[j] = p;
        }
        // The parts must also use up the whole value; one with components left over is dropped.
        if (!inside || from != v.nDim) continue;
        for (int j = 0; j < k; ++j) {
            bases[j]->offsets->grow(n + 1);
            (*bases[j]->offsets)[n] = pos[j];
        }
        ++n;
    }
    for (int j = 0; j < k; ++j) delete domains[j];
}

// Tuples come from c and the single column from d, row by row, so d needs an element for each one
// of c. Where A or B can be evaluated without any element, positions in that larger set are stored
// instead. *f1 and *f2 are only ever cleared, to report that c or d was used directly, so the
// caller sets them beforehand.
ConstIndexAreaGeneral::ConstIndexAreaGeneral(ElemNode* e, SetArc* A, ConstSetNode* c, int* f1, SetArc* B,
                                             ConstSetNode* d, int* f2, ConstSetNode* baseHint) {
    n = c->getnElem();
    ConstSetNode* R = (A && A->dependsOnNoElement()) ? A->evalConst() : nullptr;
    if (R) {
        tuples.set = R;
        tuples.thisOfsToSetOfs = new Block<int>(n > 0 ? n : 1);
        setReferenceIndex(R, *tuples.thisOfsToSetOfs, c);
        tuples.nSetOfs = R->getnElem();
        tuples.setOfsToThisOfs = new Block<int>(tuples.nSetOfs > 0 ? tuples.nSetOfs : 1);
        for (int p = 0; p < tuples.nSetOfs; ++p) (*tuples.setOfsToThisOfs)[p] = -1;
        // Runs backwards so that the first of several equal tuples wins. If c's elements sit at
        // positions 2, 0, 2 of a three-element R, the result is [1,-1,0]: position 2 leads to
        // tuple 0, and position 1 to none.
        for (int t = n - 1; t >= 0; --t) (*tuples.setOfsToThisOfs)[(*tuples.thisOfsToSetOfs)[t]] = t;
    } else {
        tuples.set = c;
        if (f1) *f1 = 0;
    }
    auto* b = new BaseData();
    b->baseElem = e;
    ConstSetNode* bs = nullptr;
    // baseHint saves evaluating B, but counts only when B depends on no element.
    if (B && B->dependsOnNoElement()) bs = baseHint ? baseHint : B->evalConst();
    if (bs) {
        b->single = bs;
        b->offsets = new Block<int>(d->getnElem() > 0 ? d->getnElem() : 1);
        setReferenceIndex(bs, *b->offsets, d);
    } else {
        b->single = d;
        if (f2) *f2 = 0;
    }
    addColumn(b);
}

ConstIndexAreaGeneral::~ConstIndexAreaGeneral() {
    freeColumns();
    delete snapshot_;
}

void ConstIndexAreaGeneral::freeColumns() {
    for (int j = 0; j < nBase; ++j) delete bases[j];
    nBase = 0;
}

// The area takes ownership of b; freeColumns deletes it.
void ConstIndexAreaGeneral::addColumn(BaseData* b) {
    bases.grow(nBase + 1);
    bases[nBase++] = b;
}

int ConstIndexAreaGeneral::setPosOf(int i) const {
    return tuples.hasMaps() ? (*tuples.thisOfsToSetOfs)[i] : i;
}

// Moves the base element of each column to its value in row i; columns without a base element are
// skipped. Callers must pass a valid row, since i is not checked here.
void ConstIndexAreaGeneral::position(int i) {
    for (int j = 0; j < nBase; ++j) {
        const BaseData* b = bases[j];
        if (!b->baseElem) continue;
        ConstSetNode* s = b->setAt(i);
        const int p = b->offsetAt(i);
        // A general set hands its element node itself: no value in between.
        if (s->getConstKind() == 1 && p >= 0 && p < s->getnElem())
            named_elem_set_current_node(b->baseElem, *static_cast<ConstSetNodeGeneral*>(s)->getElem(p), s, p);
        else
            named_elem_set_current_value(b->baseElem, s->getElemValue(p), s, p);
    }
}

// Without maps the area's own set is returned, not a copy, so changing the result changes the
// area. With maps each call builds a new set holding the selected element nodes in tuple order.
ConstSetNode* ConstIndexAreaGeneral::getConstSet() {
    ConstSetNode* s = tuples.set;
    if (!tuples.hasMaps()) {
        // An area without tuples may still refer to a set that has elements, and must not hand
        // those out.
        if (n == 0 && s->getnElem() != 0) return new ConstSetNodeGeneral();
        return s;
    }
    auto* r = new ConstSetNodeGeneral();
    for (int i = 0; i < n; ++i) r->addElem(s->getElem(setPosOf(i)));
    return r;
}

// Returns the tuple number or -1 and moves no element. When the caller already has a position in
// this very set, the value is not looked up.
int ConstIndexAreaGeneral::search(const ElemValue& v, ConstSetNode* set, int pos) {
    ConstSetNode* s = tuples.set;
    int p;
    if (set && set == s) p = pos;
    else p = s->getnElem() > 0 ? s->getElemPos(v) : -1;
    if (p < 0) return -1;
    if (tuples.hasMaps()) return p < tuples.nSetOfs ? (*tuples.setOfsToThisOfs)[p] : -1;
    return p < n ? p : -1;
}

// As search, but a hit also moves the base elements to the tuple found.
int ConstIndexAreaGeneral::locate(const ElemValue& v, ConstSetNode* set, int pos) {
    const int t = search(v, set, pos);
    if (t < 0) return 0;
    position(t);
    return 1;
}

// Moves the base elements even if the tuple set has nothing at this position, as in an area that
// has not been materialized; the value is then empty. An index out of range moves nothing.
ElemValue ConstIndexAreaGeneral::getElem(int i) {
    if (i < 0 || i >= n) return ElemValue();
    position(i);
    const int p = setPosOf(i);
    if (p < 0 || p >= tuples.set->getnElem()) return ElemValue();
    return tuples.set->getElemValue(p);
}

// The same value as getElem gives, with the base elements left where they are.
ElemValue ConstIndexAreaGeneral::tupleValue(int i) const {
    if (i < 0 || i >= n) return ElemValue();
    const int p = setPosOf(i);
    if (p < 0 || p >= tuples.set->getnElem()) return ElemValue();
    return tuples.set->getElemValue(p);
}

// For a general set the value is assigned straight from the element node into the caller's object.
// Every other case, including an index out of range, goes through tupleValue.
void ConstIndexAreaGeneral::tupleValueInto(int i, ElemValue& out) const {
    const int p = i >= 0 && i < n ? setPosOf(i) : -1;
    if (p >= 0 && p < tuples.set->getnElem() && tuples.set->getConstKind() == 1) {
        out.assign(*static_cast<const ConstSetNodeGeneral*>(tuples.set)->getElem(p));
        return;
    }
    out = tupleValue(i);
}

// Null means either an index out of range or a tuple set with no element there; in the second case
// the base elements have already moved.
ConstElemNode* ConstIndexAreaGeneral::getElemNode(int i) {
    if (i < 0 || i >= n) return nullptr;
    position(i);
    const int p = setPosOf(i);
    if (p < 0 || p >= tuples.set->getnElem()) return nullptr;
    return tuples.set->getElem(p);
}

void ConstIndexAreaGeneral::setOrder(Block<int>& order) {
    // The set's order goes to scratch storage: it covers every set position
    // (duplicates marked -2), the caller's list only the n tuples.
    Block<int> setOrder;
    ConstSetNode* s = tuples.set;
    const int count = s->getnElem();
    if (count > 0) {
        if (s->getConstKind() == 1 || s->getConstKind() == 2) {
            s->setOrder(setOrder);
        } else {
            // Other kinds of set are ordered through a temporary general copy, deleted once the
            // order has been taken.
            ConstSetNodeGeneral* g = ConstSetNode::asGeneral(s);
            g->setOrder(setOrder);
            delete g;
        }
    }
    // One cell more than n, for the closing -1.
    order.resize(n + 1);
    int k = 0;
    // Turns set positions into tuple numbers and skips those without a tuple. With set order
    // [2,0,1] and setOfsToThisOfs [0,-1,1], two tuples give [1,0,-1].
    for (int q = 0; q < count && k < n; ++q) {
        const int p = setOrder[q];
        if (p == -1) break;
        if (p < 0) continue;
        int t;
        if (tuples.hasMaps()) t = p < tuples.nSetOfs ? (*tuples.setOfsToThisOfs)[p] : -1;
        else t = p < n ? p : -1;
        if (t >= 0) order[k++] = t;
    }
    order[k] = -1;
}

int ConstIndexAreaGeneral::getDim() const { return tuples.set->getDim(); }

void ConstIndexAreaGeneral::getBaseElems(int& count, Block<ElemNode*>& list) const {
    count = nBase;
    list.grow(nBase);
    for (int j = 0; j < nBase; ++j) list[j] = bases[j]->baseElem;
}

int ConstIndexAreaGeneral::isSameBase(const ConstIndexArea* other) const {
    const ConstIndexAreaGeneral* g = const_cast<ConstIndexArea*>(other)->asGeneral();
    if (!g || tuples.hasMaps()) return 0;
    return g->tuples.set == tuples.set ? 1 : 0;
}

// Keeps the tuples for which cond holds and closes the gaps in place. If tuples 1 and 3 of 4 pass
// on an area without maps, thisOfsToSetOfs becomes [1,3] and setOfsToThisOfs [-1,0,-1,1]. The
// tuple set itself is not changed.
void ConstIndexAreaGeneral::filter(AreaCond* cond, int mode) {
    // With a snapshot present, each filter starts from the saved tuples, not from what an earlier
    // filter left.
    if (snapshot_) restoreSnapshot();
    // Tells whether the tuple set really lists the tuples; for an area with only its columns
    // filled, maps would point at nothing. It has to be worked out before n and the maps change.
    const bool covered = tuples.hasMaps() || (n > 0 && tuples.set->getnElem() == n);
    Block<int> kept(n > 0 ? n : 1);
    for (int j = 0; j < nBase; ++j) bases[j]->makeOffsetsExplicit(n);
    int k = 0;
    for (int i = 0; i < n; ++i) {
        position(i);
        if (!evalAreaCond(cond)) continue;
        // k never passes i, so a row is overwritten only after it has been evaluated.
        if (k != i) {
            for (int j = 0; j < nBase; ++j) {
                BaseData* b = bases[j];
                (*b->offsets)[k] = (*b->offsets)[i];
                if (b->multiple) (*b->multiple)[k] = (*b->multiple)[i];
            }
        }
        // Set positions are recorded through the old maps, which is why those are dropped only
        // after the loop.
        kept[k++] = setPosOf(i);
    }
    n = k;
    // Mode 1 callers rebuild the tuple set; until they do, the maps keep
    // getConstSet and the lookups to the kept tuples.
    (void)mode;
    tuples.dropMaps();
    if (!covered) return;
    const int count = tuples.set->getnElem();
    tuples.thisOfsToSetOfs = new Block<int>(n > 0 ? n : 1);
    tuples.setOfsToThisOfs = new Block<int>(count > 0 ? count : 1);
    tuples.nSetOfs = count;
    for (int p = 0; p < count; ++p) (*tuples.setOfsToThisOfs)[p] = -1;
    for (int i = 0; i < n; ++i) {
        (*tuples.thisOfsToSetOfs)[i] = kept[i];
        (*tuples.setOfsToThisOfs)[kept[i]] = i;
    }
}

// Switch for the column-wise route; when false, materialize evaluates the element tuple by tuple.
bool ConstIndexAreaGeneral::columnBuild = true;

// Fills the tuple set with the value of e at each row. The columns stay as they are, and the base
// elements end at the last row.
void ConstIndexAreaGeneral::materialize(ElemNode* e) {
    // Appends only to an empty set of the area's own; anything else (a
    // domain set, a set listed before) is replaced by a new one.
    if (!tuples.owned || tuples.hasMaps() || tuples.set->getnElem() != 0) {
        tuples.dropMaps();
        tuples.set = new ConstSetNodeGeneral();
        tuples.owned = true;
    }
    auto* s = static_cast<ConstSetNodeGeneral*>(tuples.set);
    ElemComponentCache components;
    // The column route declines before it adds anything to s, so the loop below can start from the
    // same empty set.
    if (columnBuild && materializeByColumns(e, s, components)) return;
    for (int i = 0; i < n; ++i) {
        position(i);
        s->addElem(e->getElemValue().newConstElemNode(components));
    }
}

namespace {

// The factors of a product of named elements, in the order its value lists
// them; false for any other element.
bool product_factors(ElemNode* e, std::vector<ElemNameNode*>& out) {
    if (ElemNameNode* name = e->asElemNameNode()) {
        // A pair is not one plain column value, so it rules out the column route.
        if (name->isPair()) return false;
        out.push_back(name);
        return true;
    }
    auto* p = dynamic_cast<ElemEntityNode*>(e);
    if (!p || p->op != theOps.dprodElem || p->nArcs != 2) return false;
    // Left before right gives the order of the value: (i*j)*k yields i, j, k. On failure out may
    // already hold some factors, so the caller must discard it.
    for (int k = 0; k < 2; ++k)
        if (!p->arcs[k] || !p->arcs[k]->target || !product_factors(p->arcs[k]->target, out)) return false;
    return true;
}

}  // namespace

// Returns the number of factors, at least 2, with columns[f] as the column that supplies factor f,
// or 0 when the rows cannot be read straight from the columns.
int ConstIndexAreaGeneral::columnFactors(ElemNode* e, Block<int>& columns) const {
    std::vector<ElemNameNode*> factors;
    if (!product_factors(e, factors) || factors.size() < 2) return 0;
    // Every column sets one plain named element from one general set: then
    // position(i) leaves factor k at the element of its column's tuple i.
    for (int j = 0; j < nBase; ++j) {
        const BaseData* b = bases[j];
        ElemNameNode* name = b->baseElem ? b->baseElem->asElemNameNode() : nullptr;
        if (!name || name->isPair() || b->multiple || !b->single || b->single->getConstKind() != 1) return 0;
        // With two columns for one element, position() would leave it at the later one, whereas
        // the lookup below takes the first.
        for (int q = 0; q < j; ++q)
            if (bases[q]->baseElem == b->baseElem) return 0;
        const ConstSetNode* set = b->single;
        // Only component 0 of each element is copied later, so elements of any other dimension are
        // refused.
        for (int p = 0; p < set->getnElem(); ++p)
            if (set->getElem(p)->getDim() != 1) return 0;
        for (int i = 0; i < n; ++i) {
            const int p = b->offsetAt(i);
            if (p < 0 || p >= set->getnElem()) return 0;
        }
    }
    const int k = static_cast<int>(factors.size());
    columns.resize(k);
    // A factor may occur twice and then names the same column twice; a factor that no column sets
    // ends the attempt.
    for (int f = 0; f < k; ++f) {
        columns[f] = -1;
        for (int j = 0; j < nBase && columns[f] < 0; ++j)
            if (bases[j]->baseElem == factors[static_cast<size_t>(f)]) columns[f] = j;
        if (columns[f] < 0) return 0;
    }
    return k;
}

bool ConstIndexAreaGeneral::materializeByColumns(ElemNode* e, ConstSetNodeGeneral* s, ElemComponentCache& cache) {
    Block<int> columns;
    const int k = n > 0 ? columnFactors(e, columns) : 0;
    if (k == 0) return false;
    // The product's tuple i lists the elements its factors' columns hold at
    // i: each element's shared node is taken from the cache once per column.
    std::vector<std::vector<ConstElemNodeValue*>> shared(static_cast<size_t>(nBase));
    s->reserve(s->nElem + n);
    for (int f = 0; f < k; ++f) {
        auto& memo = shared[static_cast<size_t>(columns[f])];
        if (memo.empty()) memo.assign(static_cast<size_t>(bases[columns[f]]->single->getnElem()), nullptr);
    }
    for (int i = 0; i < n; ++i) {
        auto* node = new ConstElemNodeGeneral();
        for (int f = 0; f < k; ++f) {
            const BaseData* b = bases[columns[f]];
            const int p = b->offsetAt(i);
            ConstElemNodeValue*& c = shared[static_cast<size_t>(columns[f])][static_cast<size_t>(p)];
            // Nodes are fetched on first use. A column over 3 elements asks the cache at most 3
            // times, however many rows repeat them.
            if (!c) c = cache.get(b->single->getElem(p)->getValue(0));
            node->append(c);
        }
        s->addElem(node);
    }
    // The elements end at the last tuple, as the walk tuple by tuple leaves them.
    position(n - 1);
    return true;
}

// Adds v as a new last tuple and takes its column entries from row pos of src. The columns are
// matched by number, so both areas must list their base elements in the same order.
void ConstIndexAreaGeneral::appendTuple(int pos, const ConstIndexAreaGeneral* src, const ElemValue& v) {
    // A set the area does not own must not grow, so its tuples first go into a new set that shares
    // their nodes. The maps are still needed while copying; afterwards tuple i is element i and
    // they can go.
    if (!tuples.owned) {
        auto* copy = new ConstSetNodeGeneral();
        for (int i = 0; i < n; ++i) copy->addElem(tuples.set->getElem(setPosOf(i)));
        tuples.dropMaps();
        tuples.set = copy;
        tuples.owned = true;
    }
    auto* s = static_cast<ConstSetNodeGeneral*>(tuples.set);
    const int p = s->addElem(new ConstElemNodeGeneral(v));
    if (tuples.hasMaps()) {
        tuples.thisOfsToSetOfs->grow(n + 1);
        (*tuples.thisOfsToSetOfs)[n] = p;
        tuples.setOfsToThisOfs->grow(p + 1);
        // Positions between the old end of the map and p belong to no tuple.
        for (int q = tuples.nSetOfs; q < p; ++q) (*tuples.setOfsToThisOfs)[q] = -1;
        (*tuples.setOfsToThisOfs)[p] = n;
        tuples.nSetOfs = p + 1;
    }
    for (int j = 0; j < nBase && j < src->nBase; ++j) {
        const BaseData* sc = src->bases[j];
        bases[j]->put(n, sc->setAt(pos), sc->offsetAt(pos));
    }
    // Last, because the maps and columns above use the old n as the new row's number.
    ++n;
}

// Adds a column that makes e run over the tuples themselves. Without maps copy_ints returns null,
// and the omitted offsets mean position i for row i.
void ConstIndexAreaGeneral::addBaseElem(ElemNode* e) {
    auto* b = new BaseData();
    b->baseElem = e;
    b->single = tuples.set;
    b->offsets = copy_ints(tuples.thisOfsToSetOfs, n);
    addColumn(b);
}

// Replaces any earlier snapshot. Columns and maps are copied because filter rewrites them in
// place.
void ConstIndexAreaGeneral::takeSnapshot() {
    delete snapshot_;
    snapshot_ = new Snapshot();
    snapshot_->n = n;
    snapshot_->bases.grow(nBase > 0 ? nBase : 1);
    for (int j = 0; j < nBase; ++j) snapshot_->bases[j] = bases[j]->copy(n);
    snapshot_->nBase = nBase;
    snapshot_->tuples.copyFrom(tuples, n);
}

// Needs an existing snapshot and leaves it intact, so it can be restored again. n is set first, as
// it is the length of the lists copied after it.
void ConstIndexAreaGeneral::restoreSnapshot() {
    freeColumns();
    n = snapshot_->n;
    for (int j = 0; j < snapshot_->nBase; ++j) addColumn(snapshot_->bases[j]->copy(n));
    tuples.copyFrom(snapshot_->tuples, n);
}

// Sets list[i] to the position in ref of element i of s. Every element of s must occur in ref; a
// missing one stops the run.
void ConstIndexAreaGeneral::setReferenceIndex(ConstSetNode* ref, Block<int>& list, ConstSetNode* s) {
    const int count = s->getnElem();
    list.grow(count);
    for (int i = 0; i < count; ++i) {
        const int p = ref->getnElem() > 0 ? ref->getElemPos(s->getElemValue(i)) : -1;
        if (p < 0) {
            MsgStream << "setReferenceIndex: Impossible. s is not included by" << " sOrg.\n";
            fatal_exit();
        }
        list[i] = p;
    }
}

void ConstIndexAreaGeneral::print(int) const {
    MsgStream << "ConstIndexAreaGeneral(nElem = " << n << "," << " nBase = " << nBase << "){\n";
    MsgStream << "set:";
    MsgStream << "AttributedSet(add=";
    print_address(tuples.set);
    MsgStream << "," << " nElem = " << n << "){\n";
    MsgStream << "set:";
    tuples.set->describe(0, -1);
    if (tuples.hasMaps()) {
        MsgStream << "*thisOfsToSetOfs:";
        for (int i = 0; i < n; ++i) MsgStream << (*tuples.thisOfsToSetOfs)[i] << " ";
        MsgStream << "\n";
        MsgStream << "*setOfsToThisOfs:";
        for (int p = 0; p < tuples.nSetOfs; ++p) MsgStream << (*tuples.setOfsToThisOfs)[p] << " ";
        MsgStream << "\n";
    }
    MsgStream << "\n}\n";
    MsgStream << "bases:";
    for (int j = 0; j < nBase; ++j) {
        const BaseData* b = bases[j];
        MsgStream << "BaseData(nElem = " << n << ", BaseElem = ";
        if (b->baseElem) b->baseElem->print(1, -1);
        else MsgStream << "<NULL>";
        MsgStream << "){\n";
        if (!b->multiple) {
            MsgStream << "BaseSet(Single)<";
            print_address(b->single);
            MsgStream << ">:";
            if (b->single) b->single->describe(0, -1);
        } else {
            MsgStream << "BaseSet(Multiple):";
            for (int i = 0; i < n; ++i) {
                MsgStream << "[" << i << "]<";
                print_address((*b->multiple)[i]);
                MsgStream << ">:";
                (*b->multiple)[i]->describe(1, -1);
                MsgStream << " ";
            }
            MsgStream << "\n";
        }
        MsgStream << "BaseElemOffset:";
        if (!b->offsets) {
            MsgStream << "Omitted";
        } else {
            // These are positions in the base set, not tuple numbers.
            for (int i = 0; i < n; ++i) MsgStream << (*b->offsets)[i] << " ";
        }
        MsgStream << "\n" << "}\n";
    }
}

// ----------------------------------------------------- ConstIndexAreaGraphAdj

ConstIndexAreaGraphAdj::ConstIndexAreaGraphAdj(ElemNode* indElem_, ElemNode* baseElem_, GraphEntity* graph_)
    : indElem(indElem_), baseElem(baseElem_), baseSet(graph_->expandedM), graph(graph_) {}

ConstSetNode* ConstIndexAreaGraphAdj::getConstSet() { return graph->adjacencySet(indElem); }

// The count is not stored, so it follows the graph's answer at the time of the call.
int ConstIndexAreaGraphAdj::getnElem() const { return graph->degree(indElem); }

// Turns neighbour number j into a position in baseSet and moves baseElem there. j is not checked
// here, so getElem and getElemNode test it first.
int ConstIndexAreaGraphAdj::positionOn(int j) {
    const int p = graph->neighbourAt(indElem, j);
    named_elem_set_current_value(baseElem, baseSet->getElemValue(p), baseSet, p);
    return p;
}

ElemValue ConstIndexAreaGraphAdj::getElem(int i) {
    if (i < 0 || i >= getnElem()) return ElemValue();
    return baseSet->getElemValue(positionOn(i));
}

ConstElemNode* ConstIndexAreaGraphAdj::getElemNode(int i) {
    if (i < 0 || i >= getnElem()) return nullptr;
    return baseSet->getElem(positionOn(i));
}

// Returns the neighbour's number, while p receives its position in baseSet. Unlike the stored
// area's search, a hit also moves baseElem; a miss leaves it alone.
int ConstIndexAreaGraphAdj::search(const ElemValue& v, ConstSetNode* set, int pos) {
    int p = -1;
    const int off = graph->findNeighbour(indElem, v, set, pos, &p);
    if (off >= 0) named_elem_set_current_value(baseElem, baseSet->getElemValue(p), baseSet, p);
    return off;
}

int ConstIndexAreaGraphAdj::locate(const ElemValue& v, ConstSetNode* set, int pos) {
    // No separate positioning is needed, since search has already moved baseElem on a hit.
    return search(v, set, pos) >= 0 ? 1 : 0;
}

// This kind of area has no order to give; a call stops the run.
void ConstIndexAreaGraphAdj::setOrder(Block<int>&) {
    MsgStream << "ConstIndexAreaGraphAdj::setOrder should not be called.\n";
    fatal_exit();
}

int ConstIndexAreaGraphAdj::getDim() const { return baseElem->getDim(); }

void ConstIndexAreaGraphAdj::getBaseElems(int& count, Block<ElemNode*>& list) const {
    count = 1;
    list.grow(1);
    list[0] = baseElem;
}

void ConstIndexAreaGraphAdj::print(int) const {
    MsgStream << "indElem:";
    indElem->print(1, -1);
    MsgStream << "\n" << "baseElem:";
    baseElem->print(1, -1);
    MsgStream << "\n" << "baseSet:";
    baseSet->describe(1, -1);
    MsgStream << "\n" << "graph:\n";
    graph->print();
}
