/*
 * Finds a pair tuple's position from the set positions its two elements already carry, avoiding a
 * search per pair. The first lookup cuts the tuples into runs of equal first components. A change
 * of first component or second set then loads the matching runs into an array indexed by position
 * in the second set, which further lookups read directly. holds relies on that loaded slice, so
 * locate must have answered for the same elements first. Loading work is weighed against lookups
 * served, and the slice turns itself off when it does not pay.
 */
#include "graph/tuple_row_slice.h"

#include <algorithm>

#include "graph/const_elem_node.h"
#include "graph/const_set_node.h"
#include "graph/elem_node.h"
#include "graph/elem_value.h"
#include "graph/const_index_area.h"
#include "graph/index_area.h"
#include "graph/index_area_group_data.h"

namespace {
// The hash range of the runs' first components.
constexpr int kHashRange = 1000003;
// Loading slices may cost this many steps before the lookups must pay for them.
constexpr std::int64_t kFreeWork = 1 << 20;
}  // namespace

TupleRowSlice::TupleRowSlice(const ConstSetNodeGeneral& tuples) : tuples_(tuples) {}

// Runs are built in tuple order, so until the sort runs_.back() is the previous tuple's run. First
// components a, a, b, a give runs [0,2), [2,3) and [3,4), and load later gathers both runs of a.
// One missing or non-pair tuple turns the slice off for good.
void TupleRowSlice::indexRuns() {
    indexed_ = true;
    const int n = tuples_.getnElem();
    for (int i = 0; i < n; ++i) {
        const ConstElemNode* e = tuples_.getElem(i);
        if (!e || e->getDim() != 2) {
            disabled_ = true;
            runs_.clear();
            return;
        }
        if (!runs_.empty()) {
            const ConstElemNode* head = tuples_.getElem(runs_.back().start);
            if (head->getComponent(0) == e->getComponent(0) || Value::equals(head->getValue(0), e->getValue(0))) {
                runs_.back().end = i + 1;
                continue;
            }
        }
        runs_.push_back(Run{e->getValue(0).hash(0, kHashRange), i, i + 1});
    }
    std::sort(runs_.begin(), runs_.end(),
              [](const Run& a, const Run& b) { return a.hash != b.hash ? a.hash < b.hash : a.start < b.start; });
    work_ += n;
}

bool TupleRowSlice::load(ConstSetNode* firstSet, int firstPos, ConstSetNode* secondSet) {
    ++loads_;
    // Clearing only the entries the last slice filled keeps this step proportional to that slice,
    // not to the second set.
    for (int p : filled_) positions_[static_cast<std::size_t>(p)] = kAbsent;
    filled_.clear();
    // No slice counts as loaded until the end, so after an early return holds answers -1.
    firstSet_ = nullptr;
    if (secondSet != secondSet_ || positions_.size() != static_cast<std::size_t>(secondSet->getnElem())) {
        if (secondSet->getDim() != 1) return false;
        positions_.assign(static_cast<std::size_t>(secondSet->getnElem()), kAbsent);
        work_ += secondSet->getnElem();
        secondSet_ = secondSet;
        secondHolds_.assign(positions_.size(), -1);
    }
    const ElemValue first = firstSet->getElemValue(firstPos);
    if (first.nDim != 1) return false;
    const int h = first[0].hash(0, kHashRange);
    auto it = std::lower_bound(runs_.begin(), runs_.end(), h, [](const Run& r, int key) { return r.hash < key; });
    ElemValue second(1, 0);
    for (; it != runs_.end() && it->hash == h; ++it) {
        // Different values can share a hash, so the run's head is compared before the run is used.
        if (!Value::equals(tuples_.getElem(it->start)->getValue(0), first[0])) continue;
        // Runs of one hash lie in position order, so the first tuple of
        // equal ones is met first.
        for (int q = it->start; q < it->end; ++q) {
            second[0] = tuples_.getElem(q)->getValue(1);
            const int p = secondSet->getElemPos(second);
            // Skips tuples whose second component is not in the second set, and duplicates, whose
            // slot keeps the earlier position.
            if (p < 0 || positions_[static_cast<std::size_t>(p)] != kAbsent) continue;
            positions_[static_cast<std::size_t>(p)] = q;
            filled_.push_back(p);
        }
        work_ += it->end - it->start;
    }
    firstSet_ = firstSet;
    firstPos_ = firstPos;
    // The first component's answer goes with its slice; those in secondHolds_ do not depend on it
    // and stay.
    firstHolds_ = -1;
    if (secondHolds_.size() != positions_.size()) secondHolds_.assign(positions_.size(), -1);
    return true;
}

int TupleRowSlice::locate(const ElemNode* first, const ElemNode* second) {
    if (disabled_) return kUnknown;
    ConstSetNode* firstSet = first->getValueSet();
    ConstSetNode* secondSet = second->getValueSet();
    const int firstPos = first->getValuePosition();
    const int secondPos = second->getValuePosition();
    if (!firstSet || !secondSet || firstPos < 0 || secondPos < 0) return kUnknown;
    if (firstSet != firstSet_ || firstPos != firstPos_ || secondSet != secondSet_) {
        if (!indexed_) indexRuns();
        if (disabled_) return kUnknown;
        // Past 1,048,576 steps, loading must have served at least one lookup per four steps:
        // 2,000,000 steps with 400,000 lookups (4 * 400,000 = 1,600,000) turn the slice off, while
        // 600,000 lookups let it go on.
        if (work_ > kFreeWork && work_ > 4 * served_) {
            // The first component changes faster than its slices pay off.
            disabled_ = true;
            return kUnknown;
        }
        if (!load(firstSet, firstPos, secondSet)) {
            disabled_ = true;
            return kUnknown;
        }
    }
    if (static_cast<std::size_t>(secondPos) >= positions_.size()) return kUnknown;
    ++served_;
    return positions_[static_cast<std::size_t>(secondPos)];
}

int TupleRowSlice::holds(IndexArea* area, const ElemNode* first, const ElemNode* second) {
    // Kept answers are tied to the loaded first component and to positions in the second set, so
    // both must still match.
    if (!area || !firstSet_ || first->getValueSet() != firstSet_ || first->getValuePosition() != firstPos_ ||
        second->getValueSet() != secondSet_)
        return -1;
    const int secondPos = second->getValuePosition();
    if (secondPos < 0 || static_cast<std::size_t>(secondPos) >= secondHolds_.size()) return -1;
    // area_ is set before the tests below, so an area that fails them is examined once and later
    // calls stop at separable_.
    if (area != area_) {
        area_ = area;
        separable_ = false;
        firstHolds_ = -1;
        std::fill(secondHolds_.begin(), secondHolds_.end(), static_cast<signed char>(-1));
        if (area->equivCIA || !area->member || area->isOpen()) return -1;
        area->prepareGroups();
        if (area->equivCIA) return -1;
        IndexAreaGroupData* groups = area->getGroupData();
        if (!groups || groups->groupCount() < 1 || groups->hasDependentGroup()) return -1;
        groupComponents_.clear();
        for (int g = 0; g < groups->groupCount(); ++g) {
            const int c = groups->singleComponent(g);
            if (!groups->groupArea(g) || (c != 0 && c != 1)) return -1;
            groupComponents_.push_back(c);
        }
        separable_ = true;
    }
    if (!separable_) return -1;
    // A component's answer: every group over it holds its value.
    IndexAreaGroupData* groups = area->getGroupData();
    auto component = [&](int c, const ElemNode* e) {
        const ElemValue v = e->getElemValue();
        if (v.nDim != 1) return -1;
        for (std::size_t g = 0; g < groupComponents_.size(); ++g)
            if (groupComponents_[g] == c && !groups->groupArea(static_cast<int>(g))->locate(v, nullptr, 0)) return 0;
        return 1;
    };
    // A 0 for the first component settles the pair without asking about the second, and -1 leaves
    // it open. After a 1, the second component's answer is the pair's, so 1 and then 0 gives 0.
    if (firstHolds_ < 0) firstHolds_ = component(0, first);
    if (firstHolds_ <= 0) return firstHolds_;
    signed char& s = secondHolds_[static_cast<std::size_t>(secondPos)];
    if (s < 0) s = static_cast<signed char>(component(1, second));
    return s;
}
