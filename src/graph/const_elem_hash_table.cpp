#include "graph/const_elem_hash_table.h"

#include <algorithm>
#include <cmath>

#include "graph/const_elem_node.h"
#include "graph/const_set_node.h"
#include "runtime/msg.h"

TALVIK_POOLED_TRACKED_IMPL(ConstElemHashTable)

namespace {
constexpr double kLoadFactor = 1.5;
constexpr int kSizeAddend = 1;
}  // namespace

int ConstElemHashTable::primeSize(int n) {
    long long v = static_cast<long long>(n * kLoadFactor) + kSizeAddend;
    if (v % 2 == 0) ++v;
    long long limit = static_cast<long long>(std::sqrt(static_cast<double>(v)));
    for (;;) {
        v += 2;
        ++limit;
        if (v % 3 == 0) {
            if (3 <= limit) continue;
            break;
        }
        bool accepted = false;
        for (long long d = 5;; d += 2) {
            if (v % d == 0) {
                accepted = d > limit;
                break;
            }
            if (d > limit) {
                accepted = true;
                break;
            }
        }
        if (accepted) break;
    }
    return static_cast<int>(v);
}

ConstElemHashTable::ConstElemHashTable(const ConstSetNodeGeneral& set, int expected, int sdimIn)
    : sdim(sdimIn) {
    int count = set.getnElem();
    // A table smaller than the set could never hold it.
    resize(primeSize(std::max(expected < 0 ? count : expected, count)));
    for (int i = 0; i < count; ++i) insert(set, i);
    n = count;
}

void ConstElemHashTable::resize(int newSize) {
    size = newSize;
    distinct = true;
    buckets.resize(newSize);
    for (int i = 0; i < newSize; ++i) buckets[i] = -1;
}

int ConstElemHashTable::insert(const ConstSetNodeGeneral& set, int pos) {
    const ConstElemNode* e = set.getElem(pos);
    int h = e->hashForward(size, sdim);
    int step = e->hashBackward(size, sdim);
    while (buckets[h] != -1) {
        if (distinct) {
            const ConstElemNode* other = set.getElem(buckets[h]);
            if (other && other->matchesElem(*e, -1)) distinct = false;
        }
        h = static_cast<int>((static_cast<long long>(h) + step) % size);
    }
    buckets[h] = pos;
    return h;
}

template <class Match>
int ConstElemHashTable::probe(const ElemValue& v, Match match) const {
    if (size <= 0) return -1;
    int h = v.hashForward(size, sdim);
    int step = v.hashBackward(size, sdim);
    for (int tries = 0; tries < size; ++tries) {
        int pos = buckets[h];
        if (pos == -1) return -1;
        if (match(pos)) return pos;
        h = static_cast<int>((static_cast<long long>(h) + step) % size);
    }
    return -1;
}

int ConstElemHashTable::find(const ConstElemNode* const* elems, int count, const ElemValue& v) const {
    // Equal keys share one probe sequence in position order, so the first
    // match is the first occurrence; a position past this set's own elements
    // (a table shared with a longer set) means there is none here.
    int pos = probe(v, [&](int p) { return p < count && elems[p]->matchesValue(v, sdim); });
    return pos < count ? pos : -1;
}

int ConstElemHashTable::findExact(const ConstElemNode* const* elems, int count,
                                  const ElemValue& v) const {
    int pos = probe(v, [&](int p) { return p < count && elems[p]->matchesValue(v, -1); });
    return pos < count ? pos : -1;
}

void ConstElemHashTable::findAll(ConstElemNode* const* elems, int count, const ElemValue& v,
                                 ConstSetNodeGeneral* result) const {
    if (sdim < 0) {
        MsgStream << "ConstElemHashTable: impossible sdim = " << sdim << " \n";
        fatal_exit();
    }
    if (size <= 0) return;
    int h = v.hashForward(size, sdim);
    int step = v.hashBackward(size, sdim);
    for (int tries = 0; tries < size; ++tries) {
        int pos = buckets[h];
        if (pos == -1) return;
        if (pos < count && elems[pos]->matchesValue(v, sdim))
            result->addElem(elems[pos]->extractRef(sdim, -1));
        h = static_cast<int>((static_cast<long long>(h) + step) % size);
    }
}

void ConstElemHashTable::update(const ConstSetNodeGeneral& set) {
    int c = set.getnElem();
    int newSize = size;
    int growth = c;
    while (c * kLoadFactor > newSize) {
        growth *= 2;
        newSize = primeSize(growth);
    }
    int from = n;
    if (newSize != size) {
        resize(newSize);
        from = 0;
    }
    for (int i = from; i < c; ++i) insert(set, i);
    n = c;
}
