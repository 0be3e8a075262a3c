/*
 * Builds the linked groups of an index area, keeps one constant area for each, and converts
 * between whole tuples and the groups' parts. The constructor fixes the grouping and the open
 * flags; refreshGroups then makes the areas, and must run before sizes, tuples or searches mean
 * anything. buildTuple scatters the groups' parts into a tuple and search gathers them back, both
 * through ghd, nodeOrder and nodeOffset. searchAllTuples walks another area and remembers the
 * parts already found in a FoundParts table per group. The seam functions at the end expose these
 * services as plain function pointers.
 */
#include "graph/index_area_group_data.h"

#include <cstdint>
#include <utility>
#include <vector>

#include "graph/area_cond.h"
#include "graph/const_index_area.h"
#include "graph/ef_operators.h"
#include "graph/elem_arc.h"
#include "graph/elem_entity_node.h"
#include "graph/graph_entity.h"
#include "graph/index_area.h"
#include "graph/index_area_seams.h"
#include "graph/set_arc.h"
#include "runtime/msg.h"

TALVIK_POOLED_TRACKED_IMPL(IndexAreaGroupData)

namespace {

bool meets(const ElemRefList& a, const ElemRefList& b) {
    for (int i = 0; i < a.count; ++i)
        if (b.contains(a.nodes[i])) return true;
    return false;
}

// Without a condition, out stays as it was, so the link and dependency tests below see an empty
// list.
void free_elems_of(AreaCond* cond, ElemRefList& out) {
    if (cond) cond->collectFreeElemNameNodes(&out.count, out.nodes, out.cns);
}

// The parts of one group found so far: an open-addressing table of the
// components at `at` of the tuples that gave them. Two parts are the same
// when each component has the same kind and compares equal, so a part taken
// as found is one a look-up would find again.
class FoundParts {
public:
    // The components are positions in the whole tuple; count gives how many of them are valid.
    explicit FoundParts(Block<int> components, int count) : at_(std::move(components)), dim_(count) {}

    // The slot of value's part (hash h): where it sits, or the free slot
    // where it goes; found tells which.
    int find(const ElemValue& value, std::uint64_t h, bool& found) const {
        found = false;
        // The table has no slots until the first add. The -1 given here is never used as an index,
        // because add grows an empty table and looks for the slot again.
        if (slots_.empty()) return -1;
        const int mask = static_cast<int>(slots_.size()) - 1;
        // Linear probing with wrap-around. It ends because add keeps the table at most half full,
        // so a free slot exists.
        for (int s = static_cast<int>(h) & mask;; s = (s + 1) & mask) {
            const ElemValue& p = slots_[static_cast<size_t>(s)];
            // A value of dimension 0 marks a free slot, so a stored part needs at least one
            // component.
            if (p.nDim == 0) return s;
            if (samePart(p, value)) {
                found = true;
                return s;
            }
        }
    }
    // value's part, as search puts it together.
    ElemValue partOf(const ElemValue& value) const {
        ElemValue part(dim_, 0);
        for (int c = 0; c < dim_; ++c) part[c] = value[at_[c]];
        return part;
    }
    // Adds part (of hash h; find gave slot).
    void add(ElemValue&& part, std::uint64_t h, int slot) {
        // Grows before the table gets more than half full: with 64 slots and 32 parts, 2 * 33
        // exceeds 64 and the table goes to 128. Growing moves the parts, so the slot that find
        // gave is stale and has to be looked up again.
        if (2 * (count_ + 1) > static_cast<int>(slots_.size())) {
            grow();
            slot = freeSlot(h);
        }
        slots_[static_cast<size_t>(slot)] = std::move(part);
        ++count_;
    }
    // Hash of value's part; 0 when a component lies beyond the value.
    std::uint64_t hashOf(const ElemValue& value, bool& inside) const {
        // Chains the component hashes in order, starting from 0. The rehash in grow repeats this
        // chain on stored parts and must stay identical, or parts would no longer be found.
        int h = 0;
        inside = true;
        for (int c = 0; c < dim_; ++c) {
            if (at_[c] >= value.nDim) {
                inside = false;
                return 0;
            }
            h = value[at_[c]].hash(h, 2147483647);
        }
        return mix(h);
    }

    // Whether tuples a and b have the same part.
    bool samePartIn(const ElemValue& a, const ElemValue& b) const {
        for (int c = 0; c < dim_; ++c) {
            // A component beyond either tuple counts as different, so the caller goes on to
            // hashOf, which reports it.
            if (at_[c] >= a.nDim || at_[c] >= b.nDim) return false;
            const Value& x = a[at_[c]];
            const Value& y = b[at_[c]];
            if (x.getType() != y.getType() || !Value::equals(x, y)) return false;
        }
        return true;
    }

private:
    // Reads value without a bounds check; hashOf must have reported the value as inside first.
    bool samePart(const ElemValue& part, const ElemValue& value) const {
        for (int c = 0; c < dim_; ++c) {
            const Value& a = part[c];
            const Value& b = value[at_[c]];
            if (a.getType() != b.getType() || !Value::equals(a, b)) return false;
        }
        return true;
    }
    // The product is shifted after the multiplication, keeping its upper 32 bits, and callers mask
    // off the low bits of that. A hash of 0 gives 0x9E3779B9, which in a table of 64 lands in slot
    // 57.
    static std::uint64_t mix(int h) { return (static_cast<std::uint64_t>(h) + 1) * 0x9E3779B97F4A7C15ull >> 32; }
    int freeSlot(std::uint64_t h) const {
        const int mask = static_cast<int>(slots_.size()) - 1;
        int s = static_cast<int>(h) & mask;
        while (slots_[static_cast<size_t>(s)].nDim != 0) s = (s + 1) & mask;
        return s;
    }
    // Starting at 64 and doubling keeps the size a power of two, which the masks in find and
    // freeSlot rely on.
    void grow() {
        std::vector<ElemValue> old(slots_.empty() ? 64 : 2 * slots_.size());
        old.swap(slots_);
        for (ElemValue& p : old) {
            if (p.nDim == 0) continue;
            int h = 0;
            // A stored part is already compact, so component c is read directly and not through
            // at_.
            for (int c = 0; c < dim_; ++c) h = p[c].hash(h, 2147483647);
            slots_[static_cast<size_t>(freeSlot(mix(h)))] = std::move(p);
        }
    }

    Block<int> at_;
    int dim_ = 0;
    int count_ = 0;
    std::vector<ElemValue> slots_;
};

}  // namespace

// Makes no group area: the flags and index elements set here are what refreshGroups works from.
IndexAreaGroupData::IndexAreaGroupData(IndexArea* area) : owner(area) {
    // 1. Nodes, offsets, dimension, condition.
    ElemArc* member = owner->member;
    if (member) member->appendTo(nNodes, nodeArcs);
    nodeOffset.resize(nNodes > 0 ? nNodes : 1);
    int offset = 0;
    // Each node's components start where the previous node's end: dimensions 2, 1 and 3 give
    // offsets 0, 2 and 3.
    for (int i = 0; i < nNodes; ++i) {
        nodeOffset[i] = offset;
        offset += nodeArcs[i]->getDim();
    }
    dim = member ? member->getDim() : 0;
    cond = owner->cond;

    // 2. The links between nodes.
    links_.resize(nNodes > 0 ? static_cast<std::int64_t>(nNodes) * nNodes : 1);
    ElemRefList condElems;
    free_elems_of(cond, condElems);
    std::vector<ElemRefList> names(nNodes > 0 ? nNodes : 1);
    // The names of all nodes are collected first, because the pair loop below also reads those of
    // later nodes.
    for (int i = 0; i < nNodes; ++i) nodeArcs[i]->collectElemNameNodes(names[i]);
    int condNode = -1;
    for (int i = 0; i < nNodes; ++i) {
        ElemRefList domain;
        nodeArcs[i]->collectDomainArcs(domain);
        const bool isCondNode = cond && meets(names[i], condElems);
        // The last node that meets the condition is kept, but any would do: the links below join
        // all such nodes into one group.
        if (isCondNode) condNode = i;
        for (int j = 0; j < nNodes; ++j) {
            if (j == i) continue;
            if (meets(names[i], names[j])) links_[i * nNodes + j] = links_[j * nNodes + i] = 1;
            // A domain link is set in one direction only, from the dependent node to the one it
            // depends on. setGroupData tests both directions, so the two still share a group.
            if (meets(domain, names[j])) links_[i * nNodes + j] = 1;
            if (isCondNode && meets(condElems, names[j])) links_[i * nNodes + j] = links_[j * nNodes + i] = 1;
        }
    }
    // The condition shares no element with any node. Linking every pair makes a single group,
    // which then carries the condition.
    if (cond && condNode < 0 && nNodes > 0) {
        for (std::int64_t k = 0; k < links_.capacity; ++k) links_[k] = 1;
        condNode = 0;
    }

    // 3. The groups: connected components in order of their smallest node.
    Block<int> groupOf(nNodes > 0 ? nNodes : 1);
    // -1 marks a node that no walk has reached yet.
    for (int i = 0; i < nNodes; ++i) groupOf[i] = -1;
    for (int i = 0; i < nNodes; ++i)
        if (groupOf[i] < 0) setGroupData(i, links_, n++, groupOf);

    // 4. Group heads and node order.
    ghd.resize(n + 1);
    nodeOrder.resize(nNodes > 0 ? nNodes : 1);
    int k = 0;
    // Group g owns nodeOrder[ghd[g]] up to, but not including, nodeOrder[ghd[g + 1]]. With three
    // nodes where only 0 and 2 are linked, nodeOrder is 0, 2, 1 and ghd is 0, 2, 3.
    for (int g = 0; g < n; ++g) {
        ghd[g] = k;
        for (int i = 0; i < nNodes; ++i)
            if (groupOf[i] == g) nodeOrder[k++] = i;
    }
    ghd[n] = nNodes;
    for (int g = 0; g < n; ++g) {
        if (ghd[g + 1] - ghd[g] == 0) {
            MsgStream << "IndexAreaGroupData: impossible ghd[i+1]-ghd[i] == 0.\n";
            fatal_exit();
        }
    }
    if (condNode >= 0) condGroup = groupOf[condNode];

    // 5. The index element of each group: its nodes' direct product, left-nested.
    groupArcs.resize(n > 0 ? n : 1);
    groupAreas.resize(n > 0 ? n : 1);
    flags.resize(n > 0 ? n : 1);
    // A group of one node uses that node's arc as it is; nodes a, b, c give (a x b) x c. The
    // factors follow nodeOrder, and buildTuple and search count on that order when they map
    // components.
    for (int g = 0; g < n; ++g) {
        ElemArc* arc = nodeArcs[nodeOrder[ghd[g]]];
        for (int p = ghd[g] + 1; p < ghd[g + 1]; ++p)
            arc = new ElemArc(new ElemEntityNode(theOps.dprodElem, arc, nodeArcs[nodeOrder[p]]));
        groupArcs[g] = arc;
    }

    // 6, 7. Open groups: they depend on an element that is not the area's own.
    ElemRefList own;
    if (member) member->collectElemNameNodes(own);
    for (int g = 0; g < n; ++g) {
        ElemRefList deps;
        if (g == condGroup)
            for (int i = 0; i < condElems.count; ++i) deps.append(condElems.nodes[i], condElems.cns[i]);
        groupArcs[g]->collectDomainArcs(deps);
        // 0 means the group depends on nothing outside, 1 that refreshGroups must rebuild it each
        // time, and 2 that it depends on an outside element but its domain is a graph set, so its
        // area is kept once built.
        int flag = 0;
        for (int i = 0; i < deps.count && !flag; ++i)
            if (!own.contains(deps.nodes[i])) flag = 1;
        if (flag) {
            SetArc* domain = groupArcs[g]->getDomainArc();
            if (domain && dynamic_cast<SetGraphNode*>(domain->asAdjacencySet())) flag = 2;
        }
        flags[g] = flag;
    }
}

// Areas with a snapshot are not deleted here. refreshGroups applies the same test before replacing
// an area, and the two must stay in step.
IndexAreaGroupData::~IndexAreaGroupData() {
    for (int g = 0; g < n; ++g)
        if (groupAreas[g] && !groupAreas[g]->hasSnapshot()) delete groupAreas[g];
}

void IndexAreaGroupData::setGroupData(int i, const Block<char>& links, int g, Block<int>& groupOf) {
    if (groupOf[i] == g) return;
    // Cannot happen while links are followed both ways, since the earlier walk would have taken in
    // this node's whole component.
    if (groupOf[i] >= 0) {
        MsgStream << "setGroupData::Impossible frgnm[num] = " << groupOf[i] << " g = " << g << "\n";
        fatal_exit();
    }
    groupOf[i] = g;
    for (int j = 0; j < nNodes; ++j)
        if (j != i && (links[i * nNodes + j] || links[j * nNodes + i])) setGroupData(j, links, g, groupOf);
}

void IndexAreaGroupData::refreshGroups() {
    for (int g = 0; g < n; ++g) {
        // An existing area is replaced only for flag 1; a missing one is built whatever its flag.
        if (groupAreas[g] && flags[g] != 1) continue;
        if (groupAreas[g] && !groupAreas[g]->hasSnapshot()) delete groupAreas[g];
        // Only the condition's group receives the condition; the others are built unconditioned.
        groupAreas[g] = groupArcs[g]->makeConstIndexArea(g == condGroup ? cond : nullptr, owner->outerElems);
    }
}

void IndexAreaGroupData::getGroupSizes(Block<int>& list) const {
    list.grow(n > 0 ? n : 1);
    // A group without an area counts as size 0.
    for (int g = 0; g < n; ++g) list[g] = groupAreas[g] ? groupAreas[g]->getnElem() : 0;
}

int IndexAreaGroupData::hasOpenGroup() const {
    for (int g = 0; g < n; ++g)
        if (flags[g] == 1) return 1;
    return 0;
}

// Unlike hasOpenGroup, this also counts the groups with flag 2, whose areas are not rebuilt.
int IndexAreaGroupData::hasDependentGroup() const {
    for (int g = 0; g < n; ++g)
        if (flags[g] != 0) return 1;
    return 0;
}

ElemValue IndexAreaGroupData::makeTuple(const int* counters) { return buildTuple<true>(counters); }

ElemValue IndexAreaGroupData::makeTupleUnplaced(const int* counters) { return buildTuple<false>(counters); }

// Each part is spread to the offsets of its group's nodes. With three one-dimensional nodes in
// groups {0, 2} and {1}, parts (7, 9) and (8) give (7, 8, 9). One missing area or empty part makes
// the whole tuple empty.
template <bool Place>
ElemValue IndexAreaGroupData::buildTuple(const int* counters) {
    ElemValue out(dim, 0);
    for (int g = 0; g < n; ++g) {
        if (!groupAreas[g]) return ElemValue();
        const ConstIndexAreaGeneral* general = Place ? nullptr : groupAreas[g]->asGeneral();
        const ElemValue part = general ? general->tupleValue(counters[g]) : groupAreas[g]->getElem(counters[g]);
        if (part.nDim == 0) return ElemValue();
        int c = 0;
        for (int p = ghd[g]; p < ghd[g + 1]; ++p) {
            const int node = nodeOrder[p];
            const int d = nodeArcs[node]->getDim();
            // A node over an empty domain may report no dimension.
            for (int k = 0; k < d && c < part.nDim; ++k, ++c)
                if (nodeOffset[node] + k < out.nDim) out[nodeOffset[node] + k] = part[c];
        }
    }
    return out;
}

// Reverses buildTuple: the value (7, 8, 9) is cut into (7, 9) for group {0, 2} and (8) for group
// {1}, and each part must be found.
int IndexAreaGroupData::search(const ElemValue& value, ConstSetNode* set, int position) {
    // A single group holds all nodes in ascending order, so the value needs no rearranging and
    // locate's own result is returned. With several groups, set and position are not used and the
    // answer is 1 or 0.
    if (set && n == 1) return groupAreas[0] ? groupAreas[0]->locate(value, set, position) : 0;
    for (int g = 0; g < n; ++g) {
        if (!groupAreas[g]) return 0;
        int partDim = 0;
        for (int p = ghd[g]; p < ghd[g + 1]; ++p) partDim += nodeArcs[nodeOrder[p]]->getDim();
        ElemValue part(partDim, 0);
        int c = 0;
        for (int p = ghd[g]; p < ghd[g + 1]; ++p) {
            const int node = nodeOrder[p];
            const int d = nodeArcs[node]->getDim();
            for (int k = 0; k < d; ++k) {
                const int at = nodeOffset[node] + k;
                // A value too short for the group's nodes is not found.
                if (at >= value.nDim) return 0;
                part[c++] = value[at];
            }
        }
        if (!groupAreas[g]->locate(part, nullptr, 0)) return 0;
    }
    return 1;
}

int IndexAreaGroupData::searchAllTuples(IndexArea* other) {
    if (hasDependentGroup() || !other->member || other->hasDependentGroup()) return -1;
    std::vector<FoundParts> found;
    found.reserve(static_cast<size_t>(n));
    for (int g = 0; g < n; ++g) {
        if (!groupAreas[g]) return -1;
        Block<int> components;
        int count = 0;
        groupComponents(g, components, count);
        // A part without components would look like a free slot in FoundParts.
        if (count == 0) return -1;
        found.emplace_back(std::move(components), count);
    }
    IndexAreaIterator it(other);
    // Each tuple's positioning of other's elements would be replaced by the
    // next's: only the last tuple's is made, after the walk. (Nothing in the
    // walk reads them: the groups here depend on no element.)
    it.placing = false;
    // Two buffers take turns, so the previous tuple stays available for comparison without a copy.
    ElemValue a, b;
    ElemValue* tuple = &a;
    ElemValue* last = &b;
    it.first(*tuple);
    // A first tuple that is not found leaves every group as a single search
    // of it does.
    if (tuple->nDim > 0 && !search(*tuple, nullptr, 0)) return 0;
    for (; tuple->nDim > 0; it.next(*tuple)) {
        // If the groups have 1000 and 50 distinct parts, a walk over all 50000 combinations calls
        // locate 1050 times in this loop instead of 100000.
        for (int g = 0; g < n; ++g) {
            // The part of the tuple before was found.
            if (last->nDim > 0 && found[g].samePartIn(*tuple, *last)) continue;
            bool inside, known;
            const std::uint64_t h = found[g].hashOf(*tuple, inside);
            if (!inside) return 0;
            const int slot = found[g].find(*tuple, h, known);
            if (known) continue;
            ElemValue part = found[g].partOf(*tuple);
            // Only parts that were located get added, so a known part needs no second look-up.
            if (!groupAreas[g]->locate(part, nullptr, 0)) return 0;
            found[g].add(std::move(part), h, slot);
        }
        // After the loop, last holds the final tuple of the walk, or is still empty if there was
        // none.
        std::swap(tuple, last);
    }
    // Other's elements, then the groups', as the last search of a placing
    // walk leaves them.
    it.placeShown();
    if (last->nDim > 0 && !search(*last, nullptr, 0)) return 0;
    // An empty walk also ends here, as there was no tuple to miss.
    return 1;
}

// With node dimensions 2, 1 and 3, group {0, 2} covers components 0, 1, 3, 4 and 5. Only the first
// count entries of out are valid.
void IndexAreaGroupData::groupComponents(int g, Block<int>& out, int& count) const {
    count = 0;
    // Nodes are ascending, so their components are too.
    for (int p = ghd[g]; p < ghd[g + 1]; ++p) {
        const int node = nodeOrder[p];
        const int d = nodeArcs[node]->getDim();
        for (int k = 0; k < d; ++k) {
            out.grow(count + 1);
            out[count++] = nodeOffset[node] + k;
        }
    }
}

int IndexAreaGroupData::singleComponent(int g) const {
    Block<int> components;
    int count = 0;
    groupComponents(g, components, count);
    return count == 1 ? components[0] : -1;
}

// Groups are compared by number, so equal groups standing in a different order give 0, as does a
// missing area on either side.
int IndexAreaGroupData::sameGrouping(const IndexAreaGroupData* other) const {
    if (!other || other->n != n) return 0;
    for (int g = 0; g < n; ++g) {
        if (!groupAreas[g] || !other->groupAreas[g]) return 0;
        if (!groupAreas[g]->isSameBase(other->groupAreas[g])) return 0;
        Block<int> mine, theirs;
        int a = 0, b = 0;
        groupComponents(g, mine, a);
        other->groupComponents(g, theirs, b);
        if (a != b) return 0;
        for (int k = 0; k < a; ++k)
            if (mine[k] != theirs[k]) return 0;
    }
    return 1;
}

// ------------------------------------------------------------------ seams

namespace {

IndexAreaGroupData* seam_new(IndexArea* owner) { return new IndexAreaGroupData(owner); }
void seam_delete(IndexAreaGroupData* g) { delete g; }
int seam_count(IndexAreaGroupData* g) { return g->groupCount(); }
void seam_prepare(IndexAreaGroupData* g) { g->refreshGroups(); }
ConstIndexArea* seam_area(IndexAreaGroupData* g, int k) { return g->groupArea(k); }
void seam_sizes(IndexAreaGroupData* g, Block<int>& sizes) { g->getGroupSizes(sizes); }
int seam_has_open(IndexAreaGroupData* g) { return g->hasOpenGroup(); }
int seam_has_dependent(IndexAreaGroupData* g) { return g->hasDependentGroup(); }
ElemValue seam_tuple(IndexAreaGroupData* g, const int* counters) { return g->makeTuple(counters); }
ElemValue seam_tuple_unplaced(IndexAreaGroupData* g, const int* counters) { return g->makeTupleUnplaced(counters); }
int seam_search(IndexAreaGroupData* g, const ElemValue& v, ConstSetNode* set, int position) {
    return g->search(v, set, position);
}
// Answers whether both groupings have the same bases and components; a 0 does not rule out that
// one area contains the other.
int seam_includes(IndexAreaGroupData* g, IndexAreaGroupData* other) { return g->sameGrouping(other); }
int seam_search_all(IndexAreaGroupData* g, IndexArea* other) { return g->searchAllTuples(other); }

}  // namespace

// Sets the group entries of the table and leaves its other entries untouched.
void bind_group_data_seams(IndexAreaSeams& s) {
    s.group_new = seam_new;
    s.group_delete = seam_delete;
    s.group_count = seam_count;
    s.group_prepare = seam_prepare;
    s.group_area = seam_area;
    s.group_sizes = seam_sizes;
    s.group_has_open = seam_has_open;
    s.group_has_dependent = seam_has_dependent;
    s.group_tuple = seam_tuple;
    s.group_tuple_unplaced = seam_tuple_unplaced;
    s.group_search = seam_search;
    s.group_includes = seam_includes;
    s.group_search_all = seam_search_all;
}
