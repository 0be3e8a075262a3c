/*
 * Spreads assignments to a multi-dimensional index over the sets that its components range over.
 * The constructors flatten the domain arcs into entries, each a set, an optional set index element
 * and the offset of its slice in the tuple, and order them by set so that a group is a contiguous
 * range. Then assign hands each set its slice of a set expression, while rebuild does the same
 * with a constant set, tuple by tuple. Both mark the entries that received something, and
 * cancelAll uses those marks to take the assignments back.
 */
#include "graph/assign_table.h"

#include <unordered_map>

#include "graph/const_index_area.h"
#include "graph/const_set_node.h"
#include "graph/ef_operators.h"
#include "graph/elem_arc.h"
#include "graph/elem_entity_node.h"
#include "graph/elem_name_node.h"
#include "graph/index_area.h"
#include "graph/set_arc.h"
#include "graph/set_entity_node.h"
#include "runtime/msg.h"

namespace {

// The index line depends on message1's answer; the exit does not.
[[noreturn]] void index_error(int no) {
    if (message1(no)) MsgStream << "<< index  >> \n";
    fatal_exit();
}

}  // namespace

AssignTable::AssignTable(IndexArea* indexArea) {
    Block<ElemNode*> comps;
    ElemRefList names;
    if (indexArea && indexArea->member) {
        indexArea->member->getComponents(comps);
        indexArea->collectElemNameNodes(names);
    }
    const int nComps = static_cast<int>(comps.capacity);
    // Each component must be a named element of its own, or the names could not be paired with
    // domains.
    if (nComps != names.count) index_error(197);
    const int before = names.count;
    ElemNode* first = before > 0 ? names.nodes[0] : nullptr;
    if (before > 0) makeIndexProductElem(names, nullptr);
    // A shorter list means names were merged into a product element. That is accepted only as one
    // pair starting with the former first name; a partial merge or another order stops the run.
    if (names.count < before) {
        ElemNameNode* pair = names.count == 1 ? names.nodes[0]->asElemNameNode() : nullptr;
        if (!pair || !pair->isPair() || pair->getPairComponent(0) != first) index_error(195);
    }
    Block<SetArc*> arcs(names.count);
    for (int i = 0; i < names.count; ++i) arcs[i] = names.nodes[i]->getDomainArc(names.cns[i]);
    build(names.count, arcs.data, names.nodes.data);
}

AssignTable::AssignTable(IndexArea* a, int count, SetArc* const* arcs) : area(a) { build(count, arcs, nullptr); }

void AssignTable::build(int count, SetArc* const* arcs, ElemNode* const* comps) {
    // The sets behind each arc, with the place of their components.
    AutoAssignList found;
    Block<ElemNode*> foundComp;
    int running = 0;
    for (int i = 0; i < count; ++i) {
        const int before = found.count;
        arcs[i]->target->autoAssign(arcs[i]->getIndexElem(), running, found);
        foundComp.grow(found.count);
        for (int k = before; k < found.count; ++k) foundComp[k] = comps ? comps[i] : nullptr;
        // Offsets count dimensions, not arcs: arcs of dimension 1, 2 and 1 start at 0, 1 and 3.
        running += arcs[i]->getDim();
    }
    // Groups in the order of each set's first appearance.
    std::unordered_map<SetNode*, int> groupNo;
    Block<int> entryGroup(found.count);
    Block<int> groupSize;
    for (int k = 0; k < found.count; ++k) {
        auto it = groupNo.find(found.sets[k]);
        if (it == groupNo.end()) {
            it = groupNo.emplace(found.sets[k], nGroups).first;
            groupSet.grow(nGroups + 1);
            groupSize.grow(nGroups + 1);
            groupSet[nGroups] = found.sets[k];
            groupSize[nGroups] = 0;
            ++nGroups;
        }
        entryGroup[k] = it->second;
        ++groupSize[it->second];
    }
    groupStart.grow(nGroups + 1);
    groupStart[0] = 0;
    // Counting sort by group. Sets S, T, S give sizes 2 and 1 and starts 0, 2, 3, so the three
    // finds land in entries 0, 2 and 1. The extra last start closes the final group.
    for (int g = 0; g < nGroups; ++g) groupStart[g + 1] = groupStart[g] + groupSize[g];
    nEntries = found.count;
    setIndexElem.grow(nEntries);
    offset.grow(nEntries);
    compElem.grow(nEntries);
    assigned.grow(nEntries);
    Block<int> next(nGroups > 0 ? nGroups : 1);
    for (int g = 0; g < nGroups; ++g) next[g] = groupStart[g];
    for (int k = 0; k < found.count; ++k) {
        const int e = next[entryGroup[k]]++;
        setIndexElem[e] = found.elems[k];
        offset[e] = found.positions[k];
        compElem[e] = foundComp[k];
        assigned[e] = 0;
    }
}

// With starts 0, 2, 3, entry 2 belongs to group 1, and entry 3 gives -1.
int AssignTable::groupOf(int entry) const {
    for (int g = 0; g < nGroups; ++g)
        if (entry < groupStart[g + 1]) return g;
    return -1;
}

void AssignTable::addCond(AreaCond* cond) {
    if (area) area->addCond(cond);
}

void AssignTable::assign(IndexArea* definingArea, SetNode* set, ElemNode* index) {
    assign(definingArea, new SetArc(set, index));
}

void AssignTable::assign(IndexArea* definingArea, SetArc* arc) {
    // Per entry with a set index element, the tuples of the member sets it
    // reaches over the defining area.
    Block<ConstIndexAreaGeneral*> tables(nEntries > 0 ? nEntries : 1);
    if (definingArea) {
        ConstIndexArea* C = definingArea->getEquivConstIndexArea();
        ConstIndexAreaGeneral* Cg = C ? C->asGeneral() : nullptr;
        if (Cg) {
            int nb = 0;
            Block<ElemNode*> bases(Cg->nBase > 0 ? Cg->nBase : 1);
            Cg->getBaseElems(nb, bases);
            for (int k = 0; k < nEntries; ++k)
                if (setIndexElem[k]) tables[k] = new ConstIndexAreaGeneral(nb, bases.data);
            const int n = Cg->getnElem();
            for (int i = 0; i < n; ++i) {
                ElemValue t = Cg->getElem(i);
                // A table built with its own area drops the tuples that area does not find;
                // without one, all tuples count.
                if (area && !area->search(t, nullptr, 0)) continue;
                for (int g = 0; g < nGroups; ++g) {
                    // The first entry speaks for its group: entries of one set must be all indexed
                    // or all plain, as the loop below uses each index element untested.
                    if (!setIndexElem[groupStart[g]]) continue;
                    for (int k = groupStart[g]; k < groupStart[g + 1]; ++k)
                        tables[k]->appendTuple(i, Cg, setIndexElem[k]->getElemValue());
                }
            }
        }
    }
    // Serves as the base element for the index value that appendTuple put behind each tuple, and
    // is shared by all indexed entries.
    ElemNameNode* edum = new ElemNameNode("edum", nullptr, nullptr, nullptr);
    for (int g = 0; g < nGroups; ++g) {
        const bool indexed = setIndexElem[groupStart[g]] != nullptr;
        SetNode* target = groupSet[g];
        const int d = target->getDim();
        for (int k = groupStart[g]; k < groupStart[g + 1]; ++k) {
            // The slice is half open: a set of dimension 2 at offset 1 takes positions 1 and 2.
            SetNode* part = new SetEntityNode(new DimextEFSet(offset[k], offset[k] + d), arc);
            if (indexed && tables[k]) tables[k]->addBaseElem(edum);
            // An entry whose table is of unknown dimension receives nothing,
            // and stays unmarked so that cancelAll leaves the set alone.
            if (tables[k] && tables[k]->getDim() == -1) continue;
            target->incrementalAssign(tables[k], part, nullptr, indexed ? edum : nullptr);
            assigned[k] = 1;
        }
    }
}

void AssignTable::rebuild(const char* target, ConstSetNode* s) {
    if (nEntries == 0 || !s) return;
    // A single plain set takes s whole, so no projection is needed.
    if (nGroups == 1 && nEntries == 1 && !setIndexElem[0]) {
        groupSet[0]->operateConst(target, theOps.unionSet, 0, s);
        assigned[0] = 1;
        return;
    }
    Block<ConstSetNodeGeneral*> parts(nEntries);
    Block<int> indexDim(nEntries);
    Block<int> firstSame(nEntries);  // the first earlier entry with the same component element
    for (int k = 0; k < nEntries; ++k) {
        parts[k] = new ConstSetNodeGeneral();
        firstSame[k] = -1;
        for (int j = 0; j < k && compElem[k]; ++j)
            if (compElem[j] == compElem[k]) {
                firstSame[k] = j;
                break;
            }
    }
    Block<int> dims(nGroups);
    for (int g = 0; g < nGroups; ++g) dims[g] = groupSet[g]->getDim();
    Block<ElemValue> values(nEntries);
    const int n = s->getnElem();
    for (int i = 0; i < n; ++i) {
        ElemValue t = s->getElemValue(i);
        for (int k = 0; k < nEntries; ++k) values[k] = ElemValue();
        for (int g = 0; g < nGroups; ++g) {
            for (int k = groupStart[g]; k < groupStart[g + 1]; ++k) {
                if (!compElem[k]) continue;
                ElemValue proj(t, offset[k], offset[k] + dims[g]);
                const int j = firstSame[k];
                // A component element may span several sets, so its value is pieced together in
                // its first entry, which is filled before the later ones. For tuple (4, 7) and one
                // pair element over offsets 0 and 1, values[0] goes from (4) to (4, 7). A slice at
                // the first entry's own offset is the same piece and is not joined again.
                if (j < 0) {
                    values[k] = proj;
                } else if (offset[j] != offset[k]) {
                    values[j] = ElemValue(values[j], proj);
                }
            }
        }
        // Current values must be in place before the set index elements are read below, since
        // those may depend on them. Later entries of a shared component hold an empty value and
        // are skipped.
        for (int k = 0; k < nEntries; ++k) {
            if (!compElem[k] || values[k].nDim < 1) continue;
            if (ElemNameNode* e = compElem[k]->asElemNameNode()) e->setCurrentValue(values[k], nullptr, 0);
        }
        for (int k = 0; k < nEntries; ++k) indexDim[k] = setIndexElem[k] ? setIndexElem[k]->getElemValue().nDim : 0;
        for (int g = 0; g < nGroups; ++g) {
            for (int k = groupStart[g]; k < groupStart[g + 1]; ++k) {
                ElemValue p(t, offset[k], offset[k] + dims[g]);
                // The index value goes in front of the slice: index (2) and slice (5) are stored
                // as (2, 5), with indexDim 1 telling operateConst how many leading positions are
                // index.
                if (setIndexElem[k]) p = ElemValue(setIndexElem[k]->getElemValue(), p);
                parts[k]->addIfAbsent(p, 0, -1);
            }
        }
    }
    // Without tuples the loop above never set indexDim, which is read next.
    if (n == 0)
        for (int k = 0; k < nEntries; ++k) indexDim[k] = 0;
    for (int g = 0; g < nGroups; ++g) {
        ConstSetNode* C = nullptr;
        // Only a plain set is compared with its present content; indexed parts go on whenever they
        // are not empty.
        if (indexDim[groupStart[g]] == 0) C = groupSet[g]->evalConstSet(nullptr);
        for (int k = groupStart[g]; k < groupStart[g + 1]; ++k) {
            // Nothing new for the set: the part is deleted here because it is not handed on, and
            // the cleared mark keeps cancelAll from undoing an assignment that was not made.
            if (parts[k]->isEmpty() || (C && constSetIncludes(*C, *parts[k]))) {
                assigned[k] = 0;
                delete parts[k];
                continue;
            }
            groupSet[g]->operateConst(target, theOps.unionSet, indexDim[k], parts[k]);
            assigned[k] = 1;
        }
    }
}

// Cancels once per marked entry, so a set assigned through two entries is cancelled twice.
void AssignTable::cancelAll() {
    for (int g = 0; g < nGroups; ++g)
        for (int k = groupStart[g]; k < groupStart[g + 1]; ++k)
            if (assigned[k]) groupSet[g]->cancelAssign();
}
