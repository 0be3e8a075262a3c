/*
 * Evaluates the operators of index expressions: conditions give 0 or 1, element operators fill an
 * ElemValue, and set operators return a newly allocated constant set. An operator overrides the
 * eval() forms it supports, and a call that reaches an unsupported form ends in fatal_exit(). The
 * getDim() methods work out the dimension of a result from the operand dimensions alone, without
 * evaluating anything. Operators without operands of their own are shared through theOps, which
 * create_operator_singletons() must fill before its pointers are used. The map, projection and
 * filter operators carry operands, so they are not among these shared objects.
 */
#include "graph/ef_operators.h"

#include <climits>
#include <cmath>

#include "graph/area_cond.h"
#include "graph/const_elem_hash_table.h"
#include "graph/const_set_node.h"
#include "graph/const_set_sequence.h"
#include "graph/elem_names.h"
#include "graph/graph_seams.h"
#include "runtime/global_objects.h"
#include "runtime/msg.h"
#include "runtime/names.h"

TALVIK_POOLED_TRACKED_IMPL(MapEFElem)
TALVIK_POOLED_TRACKED_IMPL(DimextEFSet)
TALVIK_POOLED_TRACKED_IMPL(FilterEFSet)

OperatorSingletons theOps;

namespace {

// Prints without asking message1() first, so the text appears at any message setting. Being
// noreturn, it lets functions with a result end in a call to it.
[[noreturn]] void stop(const char* text) {
    MsgStream << text;
    fatal_exit();
}

}  // namespace

// ================================================================ conditions

int EFAC::eval(AreaCond*, AreaCond*) {
    // Only the text depends on message1(); the program ends either way, so a condition operator
    // must override the form it is called with.
    if (message1(49)) MsgStream << "Wrong type of eval() invoked. \n" << "This is EFAC::eval(s1,s2)\n";
    fatal_exit();
}

int EFAC::eval(AreaCond*) {
    if (message1(49)) MsgStream << "Wrong type of eval() invoked. \n" << "This is EFAC::eval(s)\n";
    fatal_exit();
}

// The six comparisons rest on ElemValueEqual and ElemValueGreaterThan alone: "less" is "greater"
// with the operands swapped, and the "or equal" forms test equality first. A change to either
// function therefore changes the whole group.
int GreaterThanEFACElemAndElem::eval(const ElemValue& a, const ElemValue& b) const {
    return ElemValueGreaterThan(a, b);
}
int GreaterThanOrEqualEFACElemAndElem::eval(const ElemValue& a, const ElemValue& b) const {
    return ElemValueEqual(a, b) || ElemValueGreaterThan(a, b);
}
int LessThanEFACElemAndElem::eval(const ElemValue& a, const ElemValue& b) const {
    return ElemValueGreaterThan(b, a);
}
int LessThanOrEqualEFACElemAndElem::eval(const ElemValue& a, const ElemValue& b) const {
    return ElemValueEqual(a, b) || ElemValueGreaterThan(b, a);
}
int EqualEFACElemAndElem::eval(const ElemValue& a, const ElemValue& b) const { return ElemValueEqual(a, b); }
int NotEqualEFACElemAndElem::eval(const ElemValue& a, const ElemValue& b) const {
    return !ElemValueEqual(a, b);
}

namespace {

// Tests membership of a complete value v directly. When v is empty, it looks for an element that
// agrees with the known components only: flags[j] marks component j as known, with its value in
// values[j]. With two nodes of dimension 1, flags 1 and 0 and values[0] = (3), the element (3,7)
// matches and the result is 1.
int belongs(const ElemValue& v, int n, ElemNode* const* nodes, const ElemValue* values, const int* flags,
            ConstSetNode& s) {
    if (v.nDim != 0) return s.includes(v) ? 1 : 0;
    // A component marked as known but holding an empty value can match nothing, so the scan of the
    // set is skipped.
    for (int j = 0; j < n; ++j)
        if (flags[j] && values[j].nDim == 0) return 0;
    const int count = s.getnElem();
    for (int i = 0; i < count; ++i) {
        const ElemValue e = s.getElemValue(i);
        int off = 0;
        bool all = true;
        for (int j = 0; j < n && all; ++j) {
            const int dim = nodes[j]->getDim();
            if (flags[j]) {
                // An element too short to hold this component is no match; testing this first
                // keeps the slice below within the element's bounds.
                if (off + dim > e.nDim) {
                    all = false;
                } else {
                    ElemValue part(e, off, off + dim);
                    all = ElemValueEqual(part, values[j]) != 0;
                }
            }
            // The offset moves on for unknown components too, since they still take up room in the
            // element. With dimensions 2 and 1, the second component is compared at position 2
            // whether or not the first is known.
            off += dim;
        }
        // Components of the element beyond the last node are not compared. With no nodes at all,
        // the first element matches, so an empty v then belongs to any set that has elements.
        if (all) return 1;
    }
    return 0;
}

}  // namespace

int BelongToEFACElemAndSet::eval(const ElemValue& v, int n, ElemNode* const* nodes, const ElemValue* values,
                                 const int* flags, ConstSetNode& s) const {
    return belongs(v, n, nodes, values, flags, s);
}

int NotBelongToEFACElemAndSet::eval(const ElemValue& v, int n, ElemNode* const* nodes,
                                    const ElemValue* values, const int* flags, ConstSetNode& s) const {
    return !belongs(v, n, nodes, values, flags, s);
}

// The second condition is evaluated only when the first holds, so the first can guard a second
// that must not run otherwise. Any nonzero result is turned into 1.
int AndEFAC::eval(AreaCond* a, AreaCond* b) {
    if (!a->eval()) return 0;
    return b->eval() ? 1 : 0;
}
int AndEFAC::eval(AreaCond* c) { return EFAC::eval(c); }

// Stops at the first condition that holds; the second is evaluated only when the first gives 0.
int OrEFAC::eval(AreaCond* a, AreaCond* b) {
    if (a->eval()) return 1;
    return b->eval() ? 1 : 0;
}
int OrEFAC::eval(AreaCond* c) { return EFAC::eval(c); }

int NotEFAC::eval(AreaCond* a, AreaCond* b) { return EFAC::eval(a, b); }
int NotEFAC::eval(AreaCond* c) { return c->eval() ? 0 : 1; }

// ========================================================= element operators

void EFElem::eval(ElemValue&, const ElemValue&, const ElemValue&) {
    if (message1(15)) MsgStream << "EFElem::eval() Wrong type of eval() invoked. \n" << "This is eval(v1,v2)\n";
    fatal_exit();
}

void EFElem::eval(ElemValue&, const ElemValue&, ConstSetNode*, int) {
    if (message1(15))
        MsgStream << "EFElem::eval() Wrong type of eval() invoked. \n" << "This is eval(v,s,sInd)\n";
    fatal_exit();
}

namespace {

// The dimension rule of operators that keep the shape of their operand; -1 means that there is no
// operand to take it from.
int first_operand_dim(int nOper, const int* dims) { return nOper > 0 ? dims[0] : -1; }

}  // namespace

// Applies apply() to each pair of components as doubles, so (1,2) and (3,4) under addition give
// (4,6). Operands of unequal dimension end the program.
void ArithEFElem::eval(ElemValue& out, const ElemValue& a, const ElemValue& b) {
    if (a.nDim != b.nDim) {
        if (message1(53)) MsgStream << getName() << "EFElem::eval Dimension of operand differ.\n";
        fatal_exit();
    }
    ElemValue r(a.nDim, 0);
    for (int i = 0; i < a.nDim; ++i)
        r[i] = Value(apply(static_cast<double>(a[i]), static_cast<double>(b[i])));
    // The result is built apart and moved in last, so out may be the same object as a or b without
    // spoiling components still to be read.
    out = std::move(r);
}

int ArithEFElem::getDim(int nOper, const int* dims) const { return first_operand_dim(nOper, dims); }

void IDivEFElem::eval(ElemValue& out, const ElemValue& a, const ElemValue& b) {
    if (a.nDim != b.nDim) {
        message1(53);
        fatal_exit();
    }
    ElemValue r(a.nDim, 0);
    for (int i = 0; i < a.nDim; ++i) {
        const int x = static_cast<int>(a[i]), y = static_cast<int>(b[i]);
        // A zero divisor, and INT_MIN by -1, would trap in the division.
        if (y == 0 || (y == -1 && x == INT_MIN)) stop("IDivEFElem::eval division by zero.\n");
        // Stores the remainder, which takes the sign of the dividend: 7 and 3 give 1, -7 and 3
        // give -1.
        r[i] = Value(x % y);
    }
    out = std::move(r);
}

int IDivEFElem::getDim(int nOper, const int* dims) const { return first_operand_dim(nOper, dims); }

void DprodEFElem::eval(ElemValue& out, const ElemValue& a, const ElemValue& b) { out = ElemValue(a, b); }

// The joined tuple is as long as both operands together: dimensions 2 and 1 give 3.
int DprodEFElem::getDim(int nOper, const int* dims) const {
    return nOper >= 2 ? dims[0] + dims[1] : first_operand_dim(nOper, dims);
}

// Rounds each component up on its own and keeps the dimension; the set and the position in it play
// no part.
void CeilEFElem::eval(ElemValue& out, const ElemValue& v, ConstSetNode*, int) {
    ElemValue r(v.nDim, 0);
    for (int i = 0; i < v.nDim; ++i) r[i] = Value(std::ceil(static_cast<double>(v[i])));
    out = std::move(r);
}

int CeilEFElem::getDim(int nOper, const int* dims) const { return first_operand_dim(nOper, dims); }

void FloorEFElem::eval(ElemValue& out, const ElemValue& v, ConstSetNode*, int) {
    ElemValue r(v.nDim, 0);
    for (int i = 0; i < v.nDim; ++i) r[i] = Value(std::floor(static_cast<double>(v[i])));
    out = std::move(r);
}

int FloorEFElem::getDim(int nOper, const int* dims) const { return first_operand_dim(nOper, dims); }

namespace {

// Tests the four functions used by MapEFElem together, so its methods can call any of them without
// a null check.
const MapEntityOps& checked_map_ops() {
    const MapEntityOps& ops = map_entity_ops();
    if (!ops.name || !ops.definitionCount || !ops.rangeDim || !ops.eval)
        stop("MapEFElem: Impossible. no map operations.\n");
    return ops;
}

}  // namespace

MapEFElem::MapEFElem(MapEntity* m) : map(m) {
    const MapEntityOps& ops = checked_map_ops();
    // The index of the last definition is fixed here and passed to every later eval(), so
    // definitions added to the map afterwards do not change which one this operator uses. A map
    // with three definitions gives 2; one with none gives -1 and ends the program.
    lastCn = ops.definitionCount(m) - 1;
    if (lastCn < 0) {
        MsgStream << "<< Uninitialized map:" << ops.name(m) << " used.>>";
        fatal_exit();
    }
}

void MapEFElem::eval(ElemValue& out, const ElemValue& v, ConstSetNode* s, int sInd) {
    checked_map_ops().eval(map, out, lastCn, v, s, sInd);
}

int MapEFElem::getDim(int, const int*) const { return checked_map_ops().rangeDim(map); }

// ============================================================= set operators

ConstSetNode* EFSet::eval(const ConstSetNodeGeneral& s1, const ConstSetNodeGeneral&) {
    (void)s1;
    stop("invalid use : EFSet::eval(const ConstSetNodeGeneral&, const ConstSetNodeGeneral&)\n");
}

// One operand: a copy of the same form.
ConstSetNode* EFSet::eval(const ConstSetNode& s) { return new ConstSetNodeGeneral(s); }
// Intervals and sequences keep their compact form only through these overloads; a set passed as
// plain ConstSetNode is copied into the general form instead.
ConstSetNode* EFSet::eval(const ConstSetNodeInterval& s) { return new ConstSetNodeInterval(s); }
ConstSetNode* EFSet::eval(const ConstSetNodeSequence& s) { return new ConstSetNodeSequence(s); }
ConstSetNode* EFSet::eval(const ConstSetNodeGeneral& s) { return new ConstSetNodeGeneral(s); }

int EFSet::getDim(int nOper, const int* dims) const { return first_operand_dim(nOper, dims); }

// Starts from a copy of s1 and appends what is missing, so the elements of s1 come first. The
// search runs over the growing result, so an element repeated within s2 is appended once: {1,2}
// and {2,3,3} give {1,2,3}.
ConstSetNode* UnionEFSet::eval(const ConstSetNodeGeneral& s1, const ConstSetNodeGeneral& s2) {
    auto* r = new ConstSetNodeGeneral(s1);
    for (int i = 0; i < s2.nElem; ++i)
        if (r->getElemPos(s2.elems[i]->getElemValue()) < 0) r->addElem(s2.elems[i]);
    return r;
}

// Walks s1 and looks each element up in s2, so the result follows the order of s1. The count given
// to the lookup is the number of searches that follow.
ConstSetNode* IntersectionEFSet::eval(const ConstSetNodeGeneral& s1, const ConstSetNodeGeneral& s2) {
    auto* r = new ConstSetNodeGeneral();
    ConstSetLookup in2(s2, s1.nElem);
    for (int i = 0; i < s1.nElem; ++i)
        if (in2.find(s1.elems[i]->getElemValue()) >= 0) r->addElem(s1.elems[i]);
    return r;
}

// Requires s2 to be a subset of s1 and checks that before building anything: {1,2,3} less {2}
// gives {1,3}, while {1,2} less {5} ends the program. The inner block releases the first lookup
// before the second is made.
ConstSetNode* DiffEFSet::eval(const ConstSetNodeGeneral& s1, const ConstSetNodeGeneral& s2) {
    {
        ConstSetLookup in1(s1, s2.nElem);
        for (int i = 0; i < s2.nElem; ++i) {
            if (in1.find(s2.elems[i]->getElemValue()) < 0) {
                if (message1(58)) MsgStream << "DiffEFSet::eval s1 doesn't include s2.\n";
                fatal_exit();
            }
        }
    }
    auto* r = new ConstSetNodeGeneral();
    ConstSetLookup in2(s2, s1.nElem);
    for (int i = 0; i < s1.nElem; ++i)
        if (in2.find(s1.elems[i]->getElemValue()) < 0) r->addElem(s1.elems[i]);
    return r;
}

ConstSetNode* DprodEFSet::eval(const ConstSetNodeGeneral& s1, const ConstSetNodeGeneral& s2) {
    auto* r = new ConstSetNodeGeneral();
    // Multiplied in 64 bits because the product of two int counts may not fit an int: 50000 by
    // 50000 is 2500000000, above INT_MAX, and is refused.
    const long long total = static_cast<long long>(s1.nElem) * s2.nElem;
    if (total > INT_MAX) stop("DprodEFSet::eval the direct product has too many elements.\n");
    r->elems.resize(total);
    // The second set varies fastest, so the pair (i, j) lands at i * s2.nElem + j. The slots were
    // sized beforehand and are written directly; nElem is set once they are all filled.
    int k = 0;
    for (int i = 0; i < s1.nElem; ++i)
        for (int j = 0; j < s2.nElem; ++j) r->elems[k++] = new ConstElemNodeGeneral(*s1.elems[i], *s2.elems[j]);
    r->nElem = k;
    return r;
}

int DprodEFSet::getDim(int nOper, const int* dims) const {
    return nOper >= 2 ? dims[0] + dims[1] : first_operand_dim(nOper, dims);
}

// ------------------------------------------------------- projection, filter

namespace {

[[noreturn]] void one_set_only(const char* signature) {
    MsgStream << "Wrong type of eval() invoked. \n" << signature;
    fatal_exit();
}

}  // namespace

// Keeps components ip up to but not including ie; an ie of -1 means up to the end. The name is
// formatted in a local buffer, hence the copy that outlives the constructor.
DimextEFSet::DimextEFSet(int ip_, int ie_) : ip(ip_), ie(ie_) {
    char buf[30];
    name = copy_name(format_dimext_name(ip, ie, sizeof buf, buf));
}

// Only the overload for a single general set does the projection; the other forms end the program,
// so a caller must bring an interval or a sequence into general form first.
ConstSetNode* DimextEFSet::eval(const ConstSetNodeGeneral&, const ConstSetNodeGeneral&) {
    one_set_only("This is EFSet::eval(const ConstSetNode& s1,const ConstSetNode& s2)\n");
}
ConstSetNode* DimextEFSet::eval(const ConstSetNode&) { one_set_only("This is EFSet::eval(const ConstSetNode& s)\n"); }
ConstSetNode* DimextEFSet::eval(const ConstSetNodeInterval&) {
    one_set_only("This is EFSet::eval(const ConstSetNodeInterval& s)\n");
}
ConstSetNode* DimextEFSet::eval(const ConstSetNodeSequence&) {
    one_set_only("This is EFSet::eval(const ConstSetNodeSequence& s)\n");
}

ConstSetNode* DimextEFSet::eval(const ConstSetNodeGeneral& s) {
    auto* r = new ConstSetNodeGeneral();
    // All components of elements the set's table knows to be distinct: a
    // copy of each, in order, without searching the copy.
    const ConstElemHashTable* table = s.getHashTable();
    // The shortcut needs a table that covers all elements of the set and knows them to be
    // distinct. The loop then confirms that each element is kept in full, since cutting components
    // off can make distinct elements equal.
    bool whole = ip == 0 && table && table->distinct && table->n == s.nElem;
    for (int i = 0; whole && i < s.nElem; ++i) {
        const int d = s.elems[i]->getDim();
        whole = d >= 1 && (ie < 0 || d == ie);
    }
    if (whole) {
        for (int i = 0; i < s.nElem; ++i) r->addElem(s.elems[i]->getElemValue().newConstElemNode());
        return r;
    }
    // Shortened elements may coincide, so each is added only if absent: (1,2) and (1,3) with ip 0
    // and ie 1 leave the single element (1).
    for (int i = 0; i < s.nElem; ++i) r->addIfAbsent(s.elems[i]->getElemValue(), ip, ie);
    return r;
}

int DimextEFSet::getDim(int nOper, const int* dims) const {
    if (nOper != 1) stop("DimextEFSet::getDim() nOper is not 1. ");
    // With operand dimension 3 and ip 1, an ie of -1 gives 2 and an ie of 2 gives 1.
    return (ie == -1 ? dims[0] : ie) - ip;
}

FilterEFSet::FilterEFSet(ElemNode* prefix_, int sdim_) : sdim(sdim_), prefix(prefix_) {
    char buf[30];
    name = copy_name(format_filter_name(0, sdim, prefix, sizeof buf, buf));
}

ConstSetNode* FilterEFSet::eval(const ConstSetNodeGeneral&, const ConstSetNodeGeneral&) {
    one_set_only("This is EFSet::eval(const ConstSetNode& s1,const ConstSetNode& s2)\n");
}
ConstSetNode* FilterEFSet::eval(const ConstSetNode&) { one_set_only("This is EFSet::eval(const ConstSetNode& s)\n"); }
ConstSetNode* FilterEFSet::eval(const ConstSetNodeInterval&) {
    one_set_only("This is EFSet::eval(const ConstSetNodeInterval& s)\n");
}
ConstSetNode* FilterEFSet::eval(const ConstSetNodeSequence&) {
    one_set_only("This is EFSet::eval(const ConstSetNodeSequence& s)\n");
}

// The prefix is read at each evaluation, so the same operator can select different elements as the
// value of its prefix node changes.
ConstSetNode* FilterEFSet::eval(const ConstSetNodeGeneral& s) {
    auto* r = new ConstSetNodeGeneral();
    s.collectMatching(prefix->getElemValue(), sdim, *r);
    return r;
}

// Returns a new operator whose prefix is a constant holding the present value, so later changes of
// the original prefix node do not reach it. This operator stays as it is.
EFSet* FilterEFSet::fixOperands() { return new FilterEFSet(prefix->getElemValue().newConstElemNode(), sdim); }

int FilterEFSet::getDim(int nOper, const int* dims) const {
    if (nOper != 1) stop("FilterEFSet::getDim() nOper is not 1. ");
    // The sdim leading components are not counted in the result: operand dimension 3 with sdim 1
    // gives 2.
    return dims[0] - sdim;
}

// ================================================================ singletons

namespace {

template <class T>
void make_once(T*& p) {
    // An existing object is kept, so a repeated call neither leaks it nor invalidates pointers
    // already taken from theOps.
    if (!p) p = new T();
}

template <class T>
void drop(T*& p) {
    delete p;
    // Resetting the pointer makes a second drop harmless and lets make_once() build the object
    // anew.
    p = nullptr;
}

}  // namespace

// Each pointer filled here is released in delete_operator_singletons(); a new shared operator has
// to be entered in both.
void create_operator_singletons() {
    OperatorSingletons& o = theOps;
    make_once(o.gtElem), make_once(o.geElem), make_once(o.ltElem), make_once(o.leElem);
    make_once(o.eqElem), make_once(o.neElem);
    make_once(o.gtExpr), make_once(o.geExpr), make_once(o.ltExpr), make_once(o.leExpr);
    make_once(o.eqExpr), make_once(o.neExpr);
    make_once(o.belongTo), make_once(o.notBelongTo);
    make_once(o.andOp), make_once(o.orOp), make_once(o.notOp);
    make_once(o.sum), make_once(o.sub), make_once(o.prod), make_once(o.div), make_once(o.idiv);
    make_once(o.dprodElem), make_once(o.ceil), make_once(o.floor);
    make_once(o.unionSet), make_once(o.intersectionSet), make_once(o.diffSet), make_once(o.dprodSet);
}

void delete_operator_singletons() {
    OperatorSingletons& o = theOps;
    drop(o.gtElem), drop(o.geElem), drop(o.ltElem), drop(o.leElem), drop(o.eqElem), drop(o.neElem);
    drop(o.gtExpr), drop(o.geExpr), drop(o.ltExpr), drop(o.leExpr), drop(o.eqExpr), drop(o.neExpr);
    drop(o.belongTo), drop(o.notBelongTo), drop(o.andOp), drop(o.orOp), drop(o.notOp);
    drop(o.sum), drop(o.sub), drop(o.prod), drop(o.div), drop(o.idiv), drop(o.dprodElem);
    drop(o.ceil), drop(o.floor);
    drop(o.unionSet), drop(o.intersectionSet), drop(o.diffSet), drop(o.dprodSet);
}

// Registers the pair as the creator and deleter of the ConditionOperators global object; nothing
// here calls them directly.
TALVIK_BIND_GLOBAL_OBJECT(GlobalObject::ConditionOperators, create_operator_singletons,
                          delete_operator_singletons)
