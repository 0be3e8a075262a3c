// Double-hashing index of a general constant set: element positions keyed on
// the first sdim components (-1: all). It stores positions only.
#pragma once
#include <cstdint>

#include "runtime/block.h"
#include "graph/elem_value.h"
#include "runtime/pooled.h"

class ConstElemNode;
class ConstSetNodeGeneral;

class ConstElemHashTable {
    TALVIK_POOLED_CLASS(ConstElemHashTable)
public:
    // A table for `expected` elements (< 0: the set's count) holding every
    // element of the set.
    ConstElemHashTable(const ConstSetNodeGeneral& set, int expected, int sdim);
    // The same table over all components (sdim -1), each component's part of
    // the hashes worked out once per distinct component node instead of once
    // per element: for sets of tuples that share their component nodes.
    struct ByComponents {};
    ConstElemHashTable(const ConstSetNodeGeneral& set, ByComponents);
    ~ConstElemHashTable() = default;
    ConstElemHashTable(const ConstElemHashTable&) = delete;
    ConstElemHashTable& operator=(const ConstElemHashTable&) = delete;

    // The bucket count for n elements: the first prime above 1.5 n + 1.
    static int primeSize(int n);

    // Enters position pos of the set's element; answers the bucket used.
    int insert(const ConstSetNodeGeneral& set, int pos);
    // Position of the first element whose first sdim components equal v's,
    // among positions below count; negative when none.
    int find(const ConstElemNode* const* elems, int count, const ElemValue& v) const;
    // As find, but the element must equal v in every component.
    int findExact(const ConstElemNode* const* elems, int count, const ElemValue& v) const;
    // Adds to result the rest (components from sdim on) of every element whose
    // first sdim components equal v's, in position order.
    void findAll(ConstElemNode* const* elems, int count, const ElemValue& v,
                 ConstSetNodeGeneral* result) const;
    // Enters the positions appended to the set since the last update,
    // rehashing into a larger table when it gets more than 2/3 full.
    void update(const ConstSetNodeGeneral& set);
    // size = newSize, every bucket empty.
    void resize(int newSize);

    int n = 0;
    int size = 0;
    Block<int> buckets;
    int sdim = -1;
    // No two positions entered hold equal elements (in every component).
    // Equal elements share a probe sequence, so entering the second meets
    // the first; whoever enters positions by hand clears it likewise.
    bool distinct = true;

private:
    // Enters position pos at h, stepping by step while buckets are taken.
    // probes, when given, holds each entered position's first bucket and
    // step (pos's own included): equal elements share them, so an element
    // met with others is not compared for the distinctness mark.
    int place(const ConstSetNodeGeneral& set, int pos, int h, int step,
              const std::uint64_t* probes = nullptr);
    template <class Match>
    int probe(const ElemValue& v, Match match) const;
};
