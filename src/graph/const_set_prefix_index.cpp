// Prefix groupings of a general constant set: for a prefix length k, the
// positions of the elements longer than k bucketed by the hash of their first
// k components, each bucket in position order. A lookup then reads one bucket
// instead of the whole set.
#include <vector>

#include "graph/const_elem_hash_table.h"
#include "graph/const_set_node.h"

struct ConstSetNodeGeneral::PrefixGroups {
    int k = 0;
    int requests = 0;          // requests seen before the grouping was made
    int buckets = 0;           // 0 until made
    std::vector<int> start;    // bucket b holds pos[start[b] .. start[b+1]-1]
    std::vector<int> pos;
};

struct ConstSetNodeGeneral::PrefixIndex {
    int count = 0;                          // nElem when made
    ConstElemNode* const* data = nullptr;   // the element array when made
    std::vector<PrefixGroups> lengths;
};

namespace {
// Below this size a scan costs about what a bucket read does.
constexpr int kScanLimit = 16;
}  // namespace

void ConstSetNodeGeneral::dropPrefixIndex() const {
    delete prefixIndex_;
    prefixIndex_ = nullptr;
}

const ConstSetNodeGeneral::PrefixGroups* ConstSetNodeGeneral::prefixGroups(int k) const {
    if (k < 1 || nElem <= kScanLimit) return nullptr;
    // Elements written straight into the array bypass addElem: check too.
    if (prefixIndex_ && (prefixIndex_->count != nElem || prefixIndex_->data != elems.data)) dropPrefixIndex();
    if (!prefixIndex_) {
        prefixIndex_ = new PrefixIndex();
        prefixIndex_->count = nElem;
        prefixIndex_->data = elems.data;
    }
    PrefixGroups* g = nullptr;
    for (PrefixGroups& c : prefixIndex_->lengths)
        if (c.k == k) g = &c;
    if (!g) {
        prefixIndex_->lengths.emplace_back();
        g = &prefixIndex_->lengths.back();
        g->k = k;
    }
    if (g->buckets > 0) return g;
    // A set asked once is answered by a scan; the grouping pays from the second.
    if (g->requests++ == 0) return nullptr;

    int indexed = 0;
    for (int i = 0; i < nElem; ++i)
        if (elems[i]->getDim() > k) ++indexed;
    g->buckets = ConstElemHashTable::primeSize(indexed);
    std::vector<int> hash(static_cast<size_t>(nElem), -1);
    g->start.assign(static_cast<size_t>(g->buckets) + 1, 0);
    for (int i = 0; i < nElem; ++i) {
        if (elems[i]->getDim() <= k) continue;  // nothing after the prefix
        hash[i] = elems[i]->hashForward(g->buckets, k);
        ++g->start[static_cast<size_t>(hash[i]) + 1];
    }
    for (int b = 0; b < g->buckets; ++b) g->start[b + 1] += g->start[b];
    g->pos.resize(static_cast<size_t>(indexed));
    std::vector<int> fill(g->start.begin(), g->start.end() - 1);
    for (int i = 0; i < nElem; ++i)
        if (hash[i] >= 0) g->pos[static_cast<size_t>(fill[hash[i]]++)] = i;
    return g;
}

void ConstSetNodeGeneral::collectMatching(const ElemValue& v, int sdim, ConstSetNodeGeneral& r) const {
    if (hashTable && hashTable->sdim == sdim) {
        ConstSetNodeGeneral found;
        hashTable->findAll(elems.data, nElem, v, &found);
        for (int i = 0; i < found.nElem; ++i) r.addIfAbsent(found.getElemValue(i), 0, -1);
        return;
    }
    if (const PrefixGroups* g = prefixGroups(sdim)) {
        if (v.nDim < sdim) return;  // no element can match a shorter value
        const int b = v.hashForward(g->buckets, sdim);
        for (int q = g->start[b]; q < g->start[b + 1]; ++q) {
            const int i = g->pos[static_cast<size_t>(q)];
            if (elems[i]->matchesValue(v, sdim)) r.addIfAbsent(elems[i]->getElemValue(), sdim, -1);
        }
        return;
    }
    for (int i = 0; i < nElem; ++i) {
        if (!elems[i]->matchesValue(v, sdim)) continue;
        if (elems[i]->getDim() <= sdim) continue;  // nothing after the prefix
        r.addIfAbsent(elems[i]->getElemValue(), sdim, -1);
    }
}
