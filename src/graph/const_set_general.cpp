// ConstSetNodeGeneral: deduplication, lookups into other sets, grouping,
// the sorted order, maximum, equality, printing and operator evaluation.
#include <cstring>
#include <memory>

#include "graph/const_elem_hash_table.h"
#include "graph/const_set_node.h"
#include "graph/ef_operators.h"
#include "graph/graph_seams.h"
#include "runtime/msg.h"
#include "runtime/names.h"

// ------------------------------------------------------------------ lookups

ConstSetLookup::ConstSetLookup(const ConstSetNodeGeneral& s, long long expectedLookups) : set_(s) {
    // A scan costs n per lookup; a table costs about n once.
    const long long n = s.nElem;
    // With n = 100, 50 expected lookups (5000) build a table, while 40 (4000) keep the scan.
    if (!s.hashTable && n > 8 && expectedLookups > 4 && n * expectedLookups > 4096)
        local_ = new ConstElemHashTable(s, -1, -1);
}

ConstSetLookup::~ConstSetLookup() { delete local_; }

int ConstSetLookup::find(const ElemValue& v) const {
    if (local_) return local_->findExact(set_.elems.data, set_.nElem, v);
    return set_.getElemPos(v);
}

// ------------------------------------------------------------- construction

ConstSetNodeGeneral::ConstSetNodeGeneral(const ConstSetNode& s, int nGroups, const int* start,
                                         const int* count, int& nKeys, Block<ConstSetNodeGeneral*>& parts)
    : ConstSetNode() {
    // Each element of s gives a key joined from its nGroups component ranges, and parts[j]
    // collects the elements with key j in s's order. Split by the first component, (1,5), (1,6),
    // (2,5) leave the keys 1, 2 here and the parts {(1,5), (1,6)} and {(2,5)}.
    const int n = s.getnElem();
    for (int i = 0; i < n; ++i) {
        ConstElemNode* e = s.getElem(i);
        auto* key = new ConstElemNodeGeneral();
        for (int g = 0; g < nGroups; ++g) {
            ConstElemNodeGeneral piece(*e, start[g], start[g] + count[g]);
            key->appendComponents(piece);
        }
        addElem(key);
    }
    // Keeps one key per element of s, repeats included; removeDuplicates shifts the positions in
    // this set, so the last loop needs this copy to find element i's key.
    ConstSetNodeGeneral keys(*this);
    newHashTable(-1, -1);
    removeDuplicates();
    nKeys = nElem;
    parts.grow(nKeys);
    for (int j = 0; j < nKeys; ++j) parts[j] = new ConstSetNodeGeneral();
    for (int i = 0; i < n; ++i) {
        int pos = getElemPos(keys.getElemValue(i));
        parts[pos]->addElem(s.getElem(i));
    }
}

// An element stays when the lookup of its value returns its own position, so the first of its
// equals survives. After a drop, copyFrom takes t's null table, since the old positions no longer
// fit.
void ConstSetNodeGeneral::removeDuplicates() {
    ConstSetNodeGeneral t;
    t.elems.resize(nElem);
    for (int i = 0; i < nElem; ++i)
        if (getElemPos(elems[i]->getElemValue()) == i) t.addElem(elems[i]);
    if (t.nElem == nElem) return;  // nothing repeated: keep the array and the table
    copyFrom(t);
}

// Only the part cut out by ip and ie is compared and stored, so values that differ elsewhere count
// as one element.
void ConstSetNodeGeneral::addIfAbsent(const ElemValue& v, int ip, int ie) {
    ElemValue part = v.extract(ip, ie);
    if (nElem > 0 && getElemPos(part) >= 0) return;
    addElem(part.newConstElemNode());
}

// ------------------------------------------------------------------- maximum

ConstElemNode* ConstSetNodeGeneral::getMaxElem() {
    if (nElem == 0) {
        if (message1(24)) MsgStream << "ConstSetNodeGeneral::getMaxElem set is empty.\n";
        fatal_exit();
    }
    ConstElemNode* best = elems[0];
    for (int i = 1; i < nElem; ++i)
        if (ElemGreaterThan(*elems[i], *best)) best = elems[i];
    return best;
}

// -------------------------------------------------------------- sorted order

namespace {

// The sort's own Park-Miller generator: seeded 1 at program start, never reset.
long g_sort_seed = 1;

// Schrage's method: q is m / a and r is m % a, so the products stay within 32 bits. Rounding the
// divisor up keeps the result in lo..hi: for 10 candidates it is 214748365, and the largest s,
// 2147483646, gives offset 9.
int draw_index(int lo, int hi) {
    const long m = 2147483647L, a = 48271L, q = 44488L, r = 3399L;
    long s = a * (g_sort_seed % q) - r * (g_sort_seed / q);
    if (s <= 0) s += m;
    g_sort_seed = s;
    return lo + static_cast<int>(s / ((m - 1) / (hi - lo + 1) + 1));
}

inline void swap_ints(int* o, int i, int j) {
    int t = o[i];
    o[i] = o[j];
    o[j] = t;
}

// During a pass o[lo] is the pivot and o[lo+1..last] hold the positions with smaller keys; the
// keys themselves never move.
void numeric_quicksort(int* o, int lo, int hi, const double* k) {
    while (lo < hi) {
        swap_ints(o, lo, lo + (hi - lo) / 2);
        int last = lo;
        for (int i = lo + 1; i <= hi; ++i)
            if (k[o[lo]] > k[o[i]]) swap_ints(o, ++last, i);
        swap_ints(o, lo, last);
        // The two sides are independent: recurse on the smaller one.
        if (last - lo < hi - last) {
            // Looping on the larger side keeps the recursion about log2 of the count deep at
            // worst, even when equal keys make each pass remove only the pivot.
            numeric_quicksort(o, lo, last - 1, k);
            lo = last + 1;
        } else {
            numeric_quicksort(o, last + 1, hi, k);
            hi = last - 1;
        }
    }
}

void general_quicksort(int* o, int lo, int hi, ConstElemNode* const* e) {
    while (lo < hi) {
        swap_ints(o, lo, draw_index(lo, hi));
        int last = lo;
        for (int i = lo + 1; i <= hi; ++i)
            if (ElemGreaterThan(*e[o[lo]], *e[o[i]])) swap_ints(o, ++last, i);
        swap_ints(o, lo, last);
        // The left side goes first because both sides draw pivots from the shared generator:
        // another order would change the pivots, and could change which of several equal elements
        // comes first.
        general_quicksort(o, lo, last - 1, e);
        lo = last + 1;
    }
}

}  // namespace

// Fills o with positions in ascending order of value, ended by -1. In a run of equal elements only
// the first entry keeps its position and the rest become -2, so readers skip -2 and stop at -1:
// elements 5, 3, 5 give 1, 0, -2, -1. An empty set leaves o untouched.
void ConstSetNodeGeneral::setOrder(Block<int>& o) {
    if (nElem == 0) return;
    if (orderCache) {
        o.resize(nElem + 1);
        for (int i = 0; i <= nElem; ++i) o[i] = (*orderCache)[i];
        return;
    }
    GraphProfileScope profile("setOrder");
    // Plain double keys serve only when every element has one component and all share the type int
    // or double; otherwise the whole set is sorted with ElemGreaterThan.
    const ValueType kind0 = elems[0]->getCommonType();
    bool numeric = kind0 == VT_INT || kind0 == VT_DOUBLE;
    for (int i = 0; numeric && i < nElem; ++i)
        numeric = elems[i]->getDim() == 1 && elems[i]->getCommonType() == kind0;
    o.resize(nElem + 1);
    for (int i = 0; i < nElem; ++i) o[i] = i;
    o[nElem] = -1;
    if (numeric) {
        Block<double> keys(nElem);
        for (int i = 0; i < nElem; ++i) keys[i] = static_cast<double>(elems[i]->getValue(0));
        numeric_quicksort(o.data, 0, nElem - 1, keys.data);
    } else {
        general_quicksort(o.data, 0, nElem - 1, elems.data);
    }
    orderCache = new Block<int>(nElem + 1);
    Block<int>& cache = *orderCache;
    for (int i = 0; i <= nElem; ++i) {
        cache[i] = o[i];
        // The closing -1 is not a position, so the loop must leave before using it as an index
        // into elems.
        if (i == nElem) break;
        const ConstElemNode* runStart = elems[o[i]];
        while (i < nElem - 1 && elems[o[i + 1]]->matchesElem(*runStart, -1)) {
            ++i;
            o[i] = -2;
            cache[i] = -2;
        }
    }
}

// ------------------------------------------------------------------ equality

int ConstSetNodeGeneral::equalsGeneral(const ConstSetNode* other, int) const {
    // Compares position by position: the same elements in another order are not equal here.
    if (other->getnElem() != nElem) return 0;
    for (int i = 0; i < nElem; ++i)
        if (!elems[i]->matchesValue(other->getElemValue(i), -1)) return 0;
    return 1;
}

int ConstSetNodeGeneral::Equal(const ConstSetNode* other, int flag) const {
    if (flag != 0) return 0;
    return other->equalsGeneral(this, 1);
}

// ------------------------------------------------------------------ printing

void ConstSetNodeGeneral::describeAsRangeChar(char*& range) const {
    char text[2048];
    BoundedText out(text, sizeof text);
    out << "{";
    const int n = nElem;
    for (int i = 0; i < n; ++i) {
        // The gap runs from index 11 to n - 11, so n = 21 still prints everything and n = 22
        // leaves out only element 11.
        if (n > 20 && i > 10 && i < n - 10) {
            if (i == 11) out << "< ... > ";
            continue;
        }
        char buf[1024];
        out << elems[i]->ContChar(sizeof buf, buf);
        if (i != n - 1) out << " ";
    }
    out << "}";
    range = dup_string(text);
}

void ConstSetNodeGeneral::showData(int row, int& p, ShowDataCells& rec) const {
    if (nElem == 0) return;
    // The length uses the first element's dimension for the whole row, so it fits the cells
    // written only when the elements share one dimension.
    rec.setRowLength(row, nElem * elems[0]->getDim());
    for (int i = 0; i < nElem; ++i) {
        const int nd = elems[i]->getDim();
        for (int d = 0; d < nd; ++d) rec.setIndexCell(p++, elems[i]->getValue(d));
    }
}

// ---------------------------------------------------------------- operators

ConstSetNode* ConstSetNodeGeneral::eval(EFSet* op, const ConstSetNodeGeneral& other) {
    return op->eval(*this, other);
}

ConstSetNode* ConstSetNodeGeneral::eval(EFSet* op) {
    return op->eval(static_cast<const ConstSetNodeGeneral&>(*this));
}
