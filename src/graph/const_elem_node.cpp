/*
 * Gives constant elements, which are tuples of values, their comparison, hashing, printing and
 * slicing, and manages the component storage of the general ones. The base methods work through
 * getDim, getValue and getComponent, so they do not depend on how a node stores its parts. A
 * general node holds pointers to component nodes, kept in the node, in a pointer block or on the
 * heap according to its capacity. Copies and slices share the component nodes. Hashing and
 * matching belong together: elements that match over k components must also hash alike over them.
 */
#include "graph/const_elem_node.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "graph/graph_printers.h"
#include "graph/graph_seams.h"
#include "runtime/msg.h"
#include "runtime/names.h"
#include "runtime/text_store.h"

// The comma expression runs the registration during static initialization and yields 0 only to
// give the constant a value; without the constant the printers would not be registered here.
[[maybe_unused]] static const int kGraphPrintersRegistered = (register_graph_message_printers(), 0);

TALVIK_POOLED_PLAIN_IMPL(ConstElemNodeValue)
TALVIK_POOLED_PLAIN_IMPL(ConstElemNodeGeneral)

// ---------------------------------------------------------------- ConstElemNode

ElemValue ConstElemNode::getElemValue() const { return ElemValue(*this); }

ConstIndexArea* ConstElemNode::makeConstIndexArea(int, AreaCond*, ElemRefList&) {
    // Built with the constant index areas; nothing calls it before they exist.
    MsgStream << "ConstElemNode::makeConstIndexArea: constant index areas are not available.\n";
    fatal_exit();
}

ConstIndexArea* ConstElemNode::makeConstIndexArea(int cn, AreaCond* cond) {
    ElemRefList none;
    return makeConstIndexArea(cn, cond, none);
}

// Returns the index the item landed on, which is the count before the call.
int ConstElemNode::appendTo(ElemArc* item, int& count, Block<ElemArc*>& list) {
    list.grow(count + 1);
    list[count] = item;
    return count++;
}

int ConstElemNode::appendFactors(int& count, Block<ElemNode*>& list) {
    list.grow(count + 1);
    list[count] = this;
    return count++;
}

void ConstElemNode::setFixedVal(ElemNode*) {
    MsgStream << "ElemNode:: setFixedVal available "
              << "only for ElemNameNode and ConstElemNode.\n";
    fatal_exit();
}

char* ConstElemNode::ContChar(int size, char* buf) const {
    BoundedText out(buf, size);
    int nd = getDim();
    for (int i = 0; i < nd; ++i) {
        char tmp[30];
        if (i > 0) out << ",";
        out << getValue(i).toText(sizeof tmp, tmp);
    }
    if (out.overflowed()) {
        if (message1(4)) MsgStream << "ConstElemNode::ContChar:Warning buffer too short.\n";
    }
    return buf;
}

bool ConstElemNode::equalsConstElemNode(const ConstElemNode* other) const {
    return matchesValue(other->getElemValue(), -1) != 0;
}

void ConstElemNode::print(int, int) const {
    int nd = getDim();
    for (int i = 0; i < nd; ++i) {
        if (i > 0) MsgStream << ",";
        getValue(i).print();
    }
}

ConstElemNodeGeneral ConstElemNode::extract(int ip, int ie) const {
    int nd = getDim();
    check_extract_range("ConstElemNode::extract", ip, ie, nd);
    if (ie < 0) ie = nd;
    return ConstElemNodeGeneral(*this, ip, ie);
}

// From (a,b,c), ip 1 with a negative ie gives a new node (b,c), but ip 2 gives the node c itself.
// The result may therefore be shared with this element, so a caller must not take it for a private
// copy.
ConstElemNode* ConstElemNode::extractRef(int ip, int ie) {
    int nd = getDim();
    check_extract_range("ConstElemNode::extractRef", ip, ie, nd);
    if (ie < 0) ie = nd;
    if (ie - ip == 1) return getComponent(ip);
    return new ConstElemNodeGeneral(*this, ip, ie);
}

int ConstElemNode::asInt() const {
    int nd = getDim();
    if (nd != 1) {
        MsgStream << "ConstElemNode::asInt() nDim is " << nd << " ( > 1)\n";
        fatal_exit();
    }
    return static_cast<int>(getValue(0));
}

// VT_NONE stands both for an empty element and for mixed types.
ValueType ConstElemNode::getCommonType() const {
    int nd = getDim();
    if (nd == 0) return VT_NONE;
    ValueType t = getValue(0).getType();
    for (int i = 1; i < nd; ++i)
        if (getValue(i).getType() != t) return VT_NONE;
    return t;
}

// A k that is negative or too large takes in all components, unlike matchesValue, where a too
// large k is no match.
int ConstElemNode::hashForward(int m, int k) const {
    int nd = getDim();
    if (k < 0 || k > nd) k = nd;
    int h = 0;
    for (int i = 0; i < k; ++i) h = getValue(i).hash(h, m);
    return h;
}

// Folds from the last component to the first. A 0 becomes 1 because a step of 0 would keep a probe
// on one bucket.
int ConstElemNode::hashBackward(int m, int k) const {
    int nd = getDim();
    if (k < 0 || k > nd) k = nd;
    int h = 0;
    for (int i = k - 1; i >= 0; --i) h = getValue(i).hash(h, m);
    return h == 0 ? 1 : h;
}

// (1,2) and (1,3) match for k = 1 but not for k = -1, which also demands equal dimensions. k = 3
// exceeds both and gives 0, while k = 0 compares nothing and gives 1.
int ConstElemNode::matchesValue(const ElemValue& v, int k) const {
    int nd = getDim();
    if (k < 0) {
        if (nd != v.nDim) return 0;
        k = nd;
    } else if (k > nd || k > v.nDim) {
        return 0;
    }
    for (int i = 0; i < k; ++i)
        if (!Value::equals(getValue(i), v.values[i])) return 0;
    return 1;
}

// Leaves pos just past the cells written: from 3, two components fill 3 and 4 and pos ends at 5.
int ConstElemNode::storeValueCells(int* pos, ShowDataCells& rec) const {
    const int n = getDim();
    for (int i = 0; i < n; ++i) rec.setValueCell(*pos + i, getValue(i));
    *pos += n;
    return n;
}

int ConstElemNode::matchesElem(const ConstElemNode& e, int k) const {
    int nd = getDim(), ne = e.getDim();
    if (k < 0) {
        if (nd != ne) return 0;
        k = nd;
    } else if (k > nd || k > ne) {
        return 0;
    }
    for (int i = 0; i < k; ++i)
        if (!Value::equals(getValue(i), e.getValue(i))) return 0;
    return 1;
}

// The first unequal component decides: (1,5) is greater than (1,3), as the first pair ties and 5
// is not less than 3. Equal elements give 0, and so does an empty one, before dimensions are
// compared.
int ElemGreaterThan(const ConstElemNode& a, const ConstElemNode& b) {
    int na = a.getDim(), nb = b.getDim();
    if (na == 0 || nb == 0) return 0;
    if (na != nb) {
        if (message1(5)) MsgStream << "ElemGreaterThan: Dimemsion mismatch.\n";
        fatal_exit();
    }
    for (int i = 0; i < na; ++i) {
        if (Value::lessThan(a.getValue(i), b.getValue(i))) return 0;
        if (Value::notEquals(a.getValue(i), b.getValue(i))) return 1;
    }
    return 0;
}

// --------------------------------------------------------- ConstElemNodeGeneral

// Component arrays of up to kInlineComponents live in the node itself, up to
// one pointer block in a block, larger ones on the heap.
namespace {
int storage_tier(int cap) { return cap <= ConstElemNodeGeneral::kInlineComponents ? 0 : cap <= kPtrBlockPointers ? 1 : 2; }
}  // namespace

// cap alone decides between block pool and heap, so freeArray must later get a cap of the same
// tier. The caller fills in the pointers.
ConstElemNode** ConstElemNodeGeneral::newArray(int cap) {
    if (cap <= kPtrBlockPointers) return reinterpret_cast<ConstElemNode**>(ptr_block_get());
    ConstElemNode** a = new (std::nothrow) ConstElemNode*[cap];
    if (!a) {
        std::fputs("PtrBlock<T>: Out of memory\n", stderr);
        std::exit(1);
    }
    return a;
}

void ConstElemNodeGeneral::freeArray(ConstElemNode** a, int cap) {
    if (cap <= kInlineComponents || !a) return;
    if (cap <= kPtrBlockPointers) ptr_block_put(reinterpret_cast<void**>(a));
    else delete[] a;
}

void ConstElemNodeGeneral::initStorage(int cap) {
    capacity = cap;
    if (cap > kInlineComponents) place_.array = newArray(cap);
}

ConstElemNodeGeneral::ConstElemNodeGeneral() : n(0) { initStorage(0); }

ConstElemNodeGeneral::ConstElemNodeGeneral(const ConstElemNode& e) : n(e.getDim()) {
    initStorage(n);
    ConstElemNode** c = comps();
    for (int i = 0; i < n; ++i) c[i] = const_cast<ConstElemNode*>(e.getComponent(i));
}

ConstElemNodeGeneral::ConstElemNodeGeneral(const ConstElemNodeGeneral& e) : ConstElemNode(), n(e.n) {
    initStorage(n);
    ConstElemNode** c = comps();
    ConstElemNode* const* from = e.comps();
    for (int i = 0; i < n; ++i) c[i] = from[i];
}

// A reversed or empty range gives no components. A negative ie does not mean the end here; extract
// and extractRef resolve it first.
ConstElemNodeGeneral::ConstElemNodeGeneral(const ConstElemNode& e, int ip, int ie) : n(ie > ip ? ie - ip : 0) {
    initStorage(n);
    ConstElemNode** c = comps();
    for (int k = 0; k < n; ++k) c[k] = const_cast<ConstElemNode*>(e.getComponent(ip + k));
}

ConstElemNodeGeneral::ConstElemNodeGeneral(const ConstElemNode& a, const ConstElemNode& b)
    : n(a.getDim() + b.getDim()) {
    initStorage(n);
    ConstElemNode** c = comps();
    int na = a.getDim();
    for (int i = 0; i < na; ++i) c[i] = const_cast<ConstElemNode*>(a.getComponent(i));
    for (int i = na; i < n; ++i) c[i] = const_cast<ConstElemNode*>(b.getComponent(i - na));
}

// Makes a new node per value, unlike the constructors that copy pointers from another element.
ConstElemNodeGeneral::ConstElemNodeGeneral(const ElemValue& v) : n(v.nDim) {
    initStorage(n);
    ConstElemNode** c = comps();
    for (int i = 0; i < n; ++i) c[i] = new ConstElemNodeValue(v.values[i]);
}

// Releases the array but not the nodes in it, since other elements may point to the same
// components.
ConstElemNodeGeneral::~ConstElemNodeGeneral() {
    if (capacity > kInlineComponents) freeArray(place_.array, capacity);
}

ConstElemNode* ConstElemNodeGeneral::simplify() {
    if (n == 1) return comps()[0];
    return new ConstElemNodeGeneral(*this);
}

// The new place is filled before the old array is released, and the release uses the old capacity,
// which tells freeArray where that array came from.
void ConstElemNodeGeneral::setCapacity(int cap) {
    Place next = {};
    ConstElemNode** a = cap <= kInlineComponents ? next.inline_ : (next.array = newArray(cap));
    int keep = std::min(n, cap);
    ConstElemNode** old = comps();
    for (int i = 0; i < keep; ++i) a[i] = old[i];
    if (capacity > kInlineComponents) freeArray(place_.array, capacity);
    place_ = next;
    capacity = cap;
}

void ConstElemNodeGeneral::reserve(int needed) {
    if (needed <= capacity) return;
    // Within one tier only the number changes, so it still leads freeArray to the right store. A
    // heap array of 1000 asked for 1001 becomes 2000, which spares repeated appends a copy each
    // time.
    const int t = storage_tier(needed);
    if (t < 2) {
        // The node or the block has room up to its tier's size.
        if (t == storage_tier(capacity)) capacity = needed;
        else setCapacity(needed);
        return;
    }
    int cap = std::max(capacity, 1);
    while (cap < needed) cap *= 2;
    setCapacity(cap);
}

void ConstElemNodeGeneral::append(ConstElemNode* e) {
    reserve(n + 1);
    comps()[n++] = e;
}

void ConstElemNodeGeneral::appendComponents(ConstElemNode& e) {
    int k = e.getDim();
    // Room is made first because reserve may move the array, and c must point to the final one.
    reserve(n + k);
    ConstElemNode** c = comps();
    for (int i = 0; i < k; ++i) c[n++] = e.getComponent(i);
}

void ConstElemNodeGeneral::appendValueText(const char* item) { append(new ConstElemNodeValue(item)); }
void ConstElemNodeGeneral::appendDouble(double d) { append(new ConstElemNodeValue(d)); }
void ConstElemNodeGeneral::appendInt(int i) { append(new ConstElemNodeValue(i)); }

// Appends the components of each item, so a pair adds two. Kinds are checked item by item, and a
// nonzero one ends the program.
void ConstElemNodeGeneral::appendItems(int nItems, ConstElemNode* const* items, const unsigned char* kinds) {
    for (int i = 0; i < nItems; ++i) {
        if (kinds[i] != 0) {
            if (message1(6))
                MsgStream << "talvik::invalid formatted string for construction of ConstElemNode.\n";
            fatal_exit();
        }
        appendComponents(*items[i]);
    }
}
