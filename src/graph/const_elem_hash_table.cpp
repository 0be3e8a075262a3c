/*
 * Finds the elements of a constant set by value instead of scanning it. A bucket holds a position
 * in the set, or -1 when free; a probe starts at the forward hash and moves on by the backward
 * hash until it meets a free bucket. The constructors and update enter positions in ascending
 * order, so equal keys are met in that order. Lookups take the element array from the caller, and
 * it must hold the elements that were entered. After the set has grown, update must run before the
 * new elements can be found.
 */
#include "graph/const_elem_hash_table.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "graph/const_elem_node.h"
#include "graph/const_set_node.h"
#include "runtime/msg.h"

TALVIK_POOLED_TRACKED_IMPL(ConstElemHashTable)

namespace {
constexpr double kLoadFactor = 1.5;
constexpr int kSizeAddend = 1;
// One component's part of an element hash: h -> (h * scale + rest) mod m.
using ComponentStep = HashStep;

// The steps of the component nodes met, keyed on the node (open addressing).
class ComponentSteps {
public:
    // The slot count stays a power of two, here and through the doubling in grow, because slot
    // masks with the count less one.
    explicit ComponentSteps(int m) : mod_(m) { slots_.resize(64); }

    // The step of c (the reference lasts until the next call).
    const ComponentStep& of(const ConstElemNode* c) {
        std::size_t i = slot(c);
        if (slots_[i].node == c) return slots_[i].step;
        // Room is made before two thirds are passed: with 64 slots the 43rd node doubles the
        // table. The slot is then looked up again, since the mask has changed.
        if ((used_ + 1) * 3 > slots_.size() * 2) {
            grow();
            i = slot(c);
        }
        Slot& s = slots_[i];
        s.node = c;
        s.step = c->getValue(0).hashStep(mod_);
        ++used_;
        return s.step;
    }

private:
    struct Slot {
        const ConstElemNode* node = nullptr;
        ComponentStep step;
    };
    // c's slot, or the free one where it belongs.
    std::size_t slot(const ConstElemNode* c) const {
        const std::size_t mask = slots_.size() - 1;
        std::size_t i = static_cast<std::size_t>((reinterpret_cast<std::uintptr_t>(c) >> 4) *
                                                  0x9E3779B97F4A7C15ull >> 32) & mask;
        while (slots_[i].node && slots_[i].node != c) i = (i + 1) & mask;
        return i;
    }
    void grow() {
        std::vector<Slot> old;
        old.swap(slots_);
        slots_.resize(old.size() * 2);
        for (const Slot& s : old)
            if (s.node) slots_[slot(s.node)] = s;
    }

    HashModulus mod_;
    std::vector<Slot> slots_;
    std::size_t used_ = 0;
};
}  // namespace

// limit never falls below the whole square root of v, as it rises by 1 for each 2 added to v. For
// n = 4 the search starts from 7, skips 9 and gives 11; the starting value itself is not tested.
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
            // A smallest divisor above limit can only be v itself, as with v = 5 and limit 2 for n
            // = 1.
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

ConstElemHashTable::ConstElemHashTable(const ConstSetNodeGeneral& set, ByComponents) : sdim(-1) {
    const int count = set.getnElem();
    resize(primeSize(count));
    if (size <= 1 || set.getDim() < 2) {
        // Nothing shared to gain from (or no room for the step form).
        for (int i = 0; i < count; ++i) insert(set, i);
        n = count;
        return;
    }
    ComponentSteps steps(size);
    const std::uint64_t m = static_cast<std::uint64_t>(size);
    // The steps of the last element's components: neighbouring tuples
    // mostly share their leading components.
    constexpr int kRecent = 4;
    const ConstElemNode* recentNode[kRecent] = {};
    ComponentStep recentStep[kRecent];
    ComponentStep elemSteps[kRecent];
    std::vector<ComponentStep> longSteps;
    // Equal elements hash alike: only those with the same first bucket and
    // step need comparing for the distinctness mark.
    std::vector<std::uint64_t> probes(static_cast<std::size_t>(count));
    for (int pos = 0; pos < count; ++pos) {
        const ConstElemNode* e = set.getElem(pos);
        const int d = e->getDim();
        ComponentStep* st = elemSteps;
        if (d > kRecent) {
            longSteps.resize(d);
            st = longSteps.data();
        }
        for (int i = 0; i < d; ++i) {
            const ConstElemNode* c = e->getComponent(i);
            if (i < kRecent) {
                if (recentNode[i] != c) {
                    recentNode[i] = c;
                    // The step is copied, because the reference from of lasts only until the next
                    // call.
                    recentStep[i] = steps.of(c);
                }
                st[i] = recentStep[i];
            } else {
                st[i] = steps.of(c);
            }
        }
        // These folds must give the same numbers as the hashForward and hashBackward that lookups
        // use; otherwise find would start at a wrong bucket.
        std::uint64_t fwd = 0;
        for (int i = 0; i < d; ++i) fwd = st[i].apply(fwd, m);
        std::uint64_t back = 0;
        for (int i = d - 1; i >= 0; --i) back = st[i].apply(back, m);
        if (back == 0) back = 1;
        // Start bucket in the upper half, step in the lower; both are below size and fit in 32
        // bits. The entry has to be set before place, which reads it for pos.
        probes[pos] = fwd << 32 | back;
        place(set, pos, static_cast<int>(fwd), static_cast<int>(back), probes.data());
    }
    n = count;
}

// Empties the table without touching n, so the caller must enter the elements again and set n.
void ConstElemHashTable::resize(int newSize) {
    size = newSize;
    distinct = true;
    buckets.resize(newSize);
    for (int i = 0; i < newSize; ++i) buckets[i] = -1;
}

int ConstElemHashTable::insert(const ConstSetNodeGeneral& set, int pos) {
    const ConstElemNode* e = set.getElem(pos);
    return place(set, pos, e->hashForward(size, sdim), e->hashBackward(size, sdim));
}

int ConstElemHashTable::place(const ConstSetNodeGeneral& set, int pos, int h, int step,
                              const std::uint64_t* probes) {
    const ConstElemNode* e = set.getElem(pos);
    // The loop ends only at a free bucket, so the table must have one; primeSize keeps the number
    // of buckets above the number of elements.
    while (buckets[h] != -1) {
        if (distinct && (!probes || probes[buckets[h]] == probes[pos])) {
            const ConstElemNode* other = set.getElem(buckets[h]);
            if (other && other->matchesElem(*e, -1)) distinct = false;
        }
        // The sum is taken in long long so that it cannot overflow. Size 11, start 9 and step 4
        // visit 9, 2, 6.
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
        // Entries are not removed one by one, so a free bucket proves that the key was not
        // entered.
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

// Start and step come from the first sdim components only, so with sdim 1 the pairs (1,5) and
// (1,7) share a path and the full comparison tells them apart.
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

// A table for 4 elements has 11 buckets. At 7 elements, 10.5 still fits and only the new ones are
// entered; at 10 elements, 15 does not, and primeSize(20) gives 37. Resizing empties the buckets,
// so entry then restarts at position 0.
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
