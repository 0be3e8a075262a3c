/*
 * Stores element tuples and carries out the work on them: copying, slicing, joining, hashing,
 * comparing and turning them into constant nodes. The cell count decides where a tuple lives, and
 * freeValues later reads the same count to decide where a heap array goes, so nDim and values have
 * to change together. Assignments free the old cells before allocating new ones, and moves hand a
 * heap array over without copying it. The component cache at the end lets many tuples share nodes
 * for equal cells.
 */
#include "graph/elem_value.h"

#include <cstdint>
#include <cstring>
#include <new>
#include <type_traits>

#include "graph/const_elem_node.h"
#include "graph/graph_seams.h"
#include "runtime/msg.h"

namespace {
// Arrays of 3..kKeptDims cells given back, kept for the next value of their
// size: tuples are made and dropped by the hundred thousand while a model
// expands, and a list pop is far cheaper than the allocator. Each list keeps
// at most kKeptPerDim arrays. (Work on a helper stack runs while its caller
// waits, so one list serves the process.)
constexpr int kKeptDims = 4;
constexpr int kKeptPerDim = 4096;
// The link lies over the first bytes of a returned array, so the lists need no memory of their
// own.
struct KeptArray {
    KeptArray* next;
};
// Indexed directly by cell count; slots 0 to 2 stay empty because such short tuples do not reach
// the heap.
struct KeptArrays {
    KeptArray* head[kKeptDims + 1] = {};
    int count[kKeptDims + 1] = {};
};
KeptArrays g_kept;

// The cells come back unconstructed: a reused array still holds old bytes and the list link, so
// the caller must write all n.
Value* take_raw_array(int n) {
    void* raw;
    if (n <= kKeptDims && g_kept.head[n]) {
        KeptArray* a = g_kept.head[n];
        g_kept.head[n] = a->next;
        --g_kept.count[n];
        raw = a;
    } else {
        raw = ::operator new(static_cast<std::size_t>(n) * sizeof(Value));
    }
    return static_cast<Value*>(raw);
}

Value* take_array(int n) {
    Value* v = take_raw_array(n);
    for (int i = 0; i < n; ++i) ::new (static_cast<void*>(v + i)) Value();
    return v;
}

// Cells are plain bytes (Value is trivially copyable): copies go as one
// block; the few cells of a short tuple one by one, without a copy call.
void copy_cells(Value* to, const Value* from, int n) {
    if (n <= 4) {
        for (int i = 0; i < n; ++i)
            std::memcpy(static_cast<void*>(to + i), static_cast<const void*>(from + i), sizeof(Value));
        return;
    }
    std::memcpy(static_cast<void*>(to), static_cast<const void*>(from), static_cast<std::size_t>(n) * sizeof(Value));
}

// n must be the count the array was taken with. It selects the list, and a wrong count would later
// hand out an array of the wrong size.
void give_array(Value* v, int n) {
    static_assert(std::is_trivially_destructible<Value>::value, "cells need no destructor");
    if (n <= kKeptDims && g_kept.count[n] < kKeptPerDim) {
        KeptArray* a = reinterpret_cast<KeptArray*>(v);
        a->next = g_kept.head[n];
        g_kept.head[n] = a;
        ++g_kept.count[n];
        return;
    }
    ::operator delete(static_cast<void*>(v));
}
}  // namespace

// Does not release cells already held, so it is for constructors or for use after freeValues. A
// negative n is stored as 0.
void ElemValue::allocValues(int n) {
    nDim = n;
    if (n <= 0) {
        nDim = 0;
        values = nullptr;
    } else if (n <= kInlineDims) {
        values = inlineCells();
        // The inline storage is raw bytes, so the cells are constructed in place before anyone
        // assigns to them.
        for (int i = 0; i < n; ++i) ::new (static_cast<void*>(values + i)) Value();
    } else {
        values = take_array(n);
    }
}

void ElemValue::allocCells(int n) {
    static_assert(std::is_trivially_copyable<Value>::value, "cells are written as bytes");
    nDim = n;
    if (n <= 0) {
        nDim = 0;
        values = nullptr;
    } else if (n <= kInlineDims) {
        values = inlineCells();
    } else {
        values = take_raw_array(n);
    }
}

// Needs nDim still to match the array. Afterwards the value is empty, so a second call does
// nothing.
void ElemValue::freeValues() {
    if (values && values != inlineCells()) give_array(values, nDim);
    values = nullptr;
    nDim = 0;
}

// Overwrites this value's pointer without releasing it; move assignment therefore calls freeValues
// first.
void ElemValue::takeFrom(ElemValue& src) noexcept {
    static_assert(std::is_trivially_copyable<Value>::value, "cells are copied as bytes");
    nDim = src.nDim;
    // Inline cells die with src, so they are copied and the pointer is set to this object's own
    // storage. An empty src has a null pointer and takes the other branch.
    if (src.values == src.inlineCells()) {
        values = inlineCells();
        std::memcpy(static_cast<void*>(values), src.values, static_cast<std::size_t>(nDim) * sizeof(Value));
    } else {
        values = src.values;
    }
    // With src emptied, its destructor cannot give the same array back a second time.
    src.nDim = 0;
    src.values = nullptr;
}

ElemValue::ElemValue(double x) {
    allocValues(1);
    values[0] = Value(x);
}

ElemValue::ElemValue(int i) {
    allocValues(1);
    values[0] = Value(i);
}

ElemValue::ElemValue(const ElemValue& src, int d) {
    allocValues(1);
    values[0] = src.values[d];
}

// For example, from = 1 and to = 3 copy cells 1 and 2. The bounds are not checked here; extract
// checks them first.
ElemValue::ElemValue(const ElemValue& src, int from, int to) {
    allocValues(from < to ? to - from : 0);
    for (int i = 0; i < nDim; ++i) values[i] = src.values[from + i];
}

ElemValue::ElemValue(const ElemValue& src) {
    allocCells(src.nDim);
    if (nDim > 0) copy_cells(values, src.values, nDim);
}

ElemValue::ElemValue(ElemValue&& src) noexcept { takeFrom(src); }

ElemValue::ElemValue(const ElemValue& a, const ElemValue& b) {
    if (a.nDim == 0 || b.nDim == 0) return;
    allocCells(a.nDim + b.nDim);
    copy_cells(values, a.values, a.nDim);
    copy_cells(values + a.nDim, b.values, b.nDim);
}

ElemValue::ElemValue(const ConstElemNode& e) {
    allocCells(e.getDim());
    for (int i = 0; i < nDim; ++i) copy_cells(values + i, &e.getValue(i), 1);
}

// The second parameter only separates this from ElemValue(int), which makes one cell holding the
// number.
ElemValue::ElemValue(int n, int) { allocValues(n); }

ElemValue::~ElemValue() { freeValues(); }

ElemValue& ElemValue::operator=(const ElemValue& src) {
    if (this == &src) return *this;
    // Equal dimensions reuse the present cells, so no storage is released or taken.
    if (src.nDim != nDim) {
        freeValues();
        allocCells(src.nDim);
    }
    if (nDim > 0) copy_cells(values, src.values, nDim);
    return *this;
}

void ElemValue::assign(const ConstElemNode& e) {
    const int d = e.getDim();
    if (d != nDim) {
        freeValues();
        allocCells(d);
    }
    for (int i = 0; i < nDim; ++i) copy_cells(values + i, &e.getValue(i), 1);
}

// The source must lie outside this value because freeValues may recycle the old array before the
// copy. For n <= 0 the source is not read.
void ElemValue::assignCells(const Value* cells, int n) {
    if (n != nDim) {
        freeValues();
        allocCells(n);
    }
    if (nDim > 0) copy_cells(values, cells, nDim);
}

ElemValue& ElemValue::operator=(ElemValue&& src) noexcept {
    // Without this test freeValues would drop the cells before takeFrom could read them.
    if (this == &src) return *this;
    freeValues();
    takeFrom(src);
    return *this;
}

ValueType ElemValue::getType(int d) const {
    if (d < 0 || d >= nDim) {
        MsgStream << "ValueType ElemValue::getType(int d) const\n" << "index is out of range.\n";
        fatal_exit();
    }
    return values[d].getType();
}

// Each cell is hashed with the running number as its seed, so the order of components matters. A k
// above nDim also means all, and k = 0 gives 0.
int ElemValue::hashForward(int m, int k) const {
    if (k < 0 || k > nDim) k = nDim;
    int h = 0;
    for (int i = 0; i < k; ++i) h = values[i].hash(h, m);
    return h;
}

int ElemValue::hashBackward(int m, int k) const {
    if (k < 0 || k > nDim) k = nDim;
    int h = 0;
    for (int i = k - 1; i >= 0; --i) h = values[i].hash(h, m);
    // A 0 becomes 1, so the empty value hashes to 1 here but to 0 in hashForward.
    return h == 0 ? 1 : h;
}

void ElemValue::print() const {
    for (int i = 0; i < nDim; ++i) {
        if (i > 0) MsgStream << ",";
        values[i].print();
    }
}

// With pos = 2 and three components, cells 2, 3 and 4 are written and pos becomes 5, ready for the
// next tuple.
void ElemValue::storeIndexCells(int& pos, ShowDataCells& rec) const {
    for (int i = 0; i < nDim; ++i) rec.setIndexCell(pos + i, values[i]);
    pos += nDim;
}

// Validates the range ip..ie of an n-component tuple and stops the run with
// the invalid-parameter text when it is not inside the tuple.
void check_extract_range(const char* what, int ip, int ie, int n) {
    // For n = 3, ip = 1 with ie = 3 passes and ip = 3 fails. An empty tuple has no valid range,
    // since ip = 0 already exceeds n - 1.
    if (ip < 0 || ip > n - 1 || (ie >= 0 && (ie < ip || ie > n))) {
        MsgStream << what << " invalid parameter " << " ip = " << ip << "," << " ie = " << ie << ","
                  << " nDim = " << n << "\n";
        fatal_exit();
    }
}

ElemValue ElemValue::extract(int ip, int ie) const {
    check_extract_range("ConstElemNode::extract", ip, ie, nDim);
    if (ie < 0) ie = nDim;
    return ElemValue(*this, ip, ie);
}

void ElemValue::gather(int n, const ElemValue& src, int nGroups, const Block<int>& start,
                       const Block<int>& count) {
    // Collected in a temporary so that src may be this same value. With n = 3, starts {0, 4} and
    // counts {2, 1}, cells 0, 1 and 4 are taken; if the groups run short, the remaining cells stay
    // empty.
    ElemValue r(n, 0);
    int k = 0;
    for (int g = 0; g < nGroups; ++g)
        for (int j = 0; j < count[g] && k < n; ++j) r.values[k++] = src.values[start[g] + j];
    *this = std::move(r);
}

// This value must already have the target positions; cells outside the groups keep their contents.
void ElemValue::scatter(const ElemValue& packed, int nGroups, const Block<int>& start,
                        const Block<int>& count) {
    int k = 0;
    for (int g = 0; g < nGroups; ++g)
        for (int j = 0; j < count[g] && k < packed.nDim; ++j) values[start[g] + j] = packed.values[k++];
}

ConstElemNode* ElemValue::newConstElemNode() const {
    if (nDim == 0) return nullptr;
    if (nDim == 1) return new ConstElemNodeValue(values[0]);
    ConstElemNodeGeneral* g = new ConstElemNodeGeneral();
    for (int i = 0; i < nDim; ++i) g->append(new ConstElemNodeValue(values[i]));
    return g;
}

ConstElemNode* ElemValue::newConstElemNode(ElemComponentCache& cache) const {
    if (nDim <= 1) return newConstElemNode();
    ConstElemNodeGeneral* g = new ConstElemNodeGeneral();
    for (int i = 0; i < nDim; ++i) g->append(cache.get(values[i]));
    return g;
}

// ------------------------------------------------------------ component cache

namespace {
// The kind is compared too, so values of different kinds get separate nodes even if they compare
// equal.
bool same_value(const Value& a, const Value& b) { return a.getType() == b.getType() && Value::equals(a, b); }

// Slot of v in a table of `buckets` (a power of two). Value::hash by a power
// of two keeps only the first bytes of a text (names such as "C001234" all
// met in a few slots), so the hash is taken by a prime and then mixed.
int cache_slot(const Value& v, int buckets) {
    const std::uint64_t h = static_cast<std::uint64_t>(v.hash(0, 2147483647));
    // The high half of the product is used because its low bits depend only on the low bits of h.
    // The mask also brings a negative cast result into 0..buckets-1.
    return static_cast<int>(((h + 1) * 0x9E3779B97F4A7C15ull) >> 32) & (buckets - 1);
}
}  // namespace

// Only the pointers move, so nodes already handed out stay valid. The mask needs buckets to be a
// power of two.
void ElemComponentCache::rehash(int buckets) {
    std::vector<ConstElemNodeValue*> old(static_cast<size_t>(buckets), nullptr);
    old.swap(nodes_);
    buckets_ = buckets;
    for (ConstElemNodeValue* n : old) {
        if (!n) continue;
        int h = cache_slot(n->value, buckets_);
        while (nodes_[static_cast<size_t>(h)]) h = (h + 1) & (buckets_ - 1);
        nodes_[static_cast<size_t>(h)] = n;
    }
}

ConstElemNodeValue* ElemComponentCache::get(const Value& v) {
    // Keeping the table at most half full guarantees a free slot, which ends the probing loop. The
    // first call makes 64 slots, and with 32 nodes held the next call doubles them to 128.
    if (2 * (count_ + 1) > buckets_) rehash(buckets_ == 0 ? 64 : 2 * buckets_);
    int h = cache_slot(v, buckets_);
    int steps = 0;
    while (ConstElemNodeValue* n = nodes_[static_cast<size_t>(h)]) {
        if (same_value(n->value, v)) return n;
        h = (h + 1) & (buckets_ - 1);
        if (++steps > longest_) longest_ = steps;
    }
    ConstElemNodeValue* n = new ConstElemNodeValue(v);
    nodes_[static_cast<size_t>(h)] = n;
    ++count_;
    return n;
}

// The first differing component decides: (1,2) against (1,3) gives 0, (2,0) against (1,9) gives 1.
// Equal tuples give 0.
int ElemValueGreaterThan(const ElemValue& a, const ElemValue& b) {
    if (a.nDim == 0 || b.nDim == 0) return 0;
    if (a.nDim != b.nDim) {
        if (message1(62)) MsgStream << "ElemValueGreaterThan: Dimemsion mismatch.\n";
        fatal_exit();
    }
    for (int i = 0; i < a.nDim; ++i) {
        if (Value::lessThan(a.values[i], b.values[i])) return 0;
        if (Value::notEquals(a.values[i], b.values[i])) return 1;
    }
    return 0;
}

int ElemValueEqual(const ElemValue& a, const ElemValue& b) {
    if (a.nDim != b.nDim) return 0;
    for (int i = 0; i < a.nDim; ++i)
        if (!Value::equals(a.values[i], b.values[i])) return 0;
    return 1;
}
