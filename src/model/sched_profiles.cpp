// Resource requirement profiles (per mode row its duration and, per
// resource, the amount at every offset) and resource capacity profiles (one
// row of capacities per resource over the horizon, the overload weights and
// the horizon extension).
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "expr/expr_name_node.h"
#include "expr/expr_node.h"
#include "graph/const_set_node.h"
#include "graph/elem_value.h"
#include "graph/index_area.h"
#include "model/sched_model_eval.h"
#include "model/sched_problem.h"
#include "runtime/msg.h"

namespace {

// The text in own goes to the message stream only when the message call for that number returns
// nonzero; the run ends through fatal_exit() either way. Callers continue without an else branch,
// relying on this function not returning.
[[noreturn]] void stop(int no, const std::string& own, const char* a1 = nullptr) {
    const int ask = a1 ? message2(no, a1) : message1(no);
    if (ask) MsgStream << own.c_str();
    fatal_exit();
}

// Same printing rule as stop(), but the run continues, so callers must leave usable values behind.
void warn(int no, const std::string& own, const char* a1) {
    if (message2(no, a1)) MsgStream << own.c_str();
}

// The tuples of an area in cursor order.
std::vector<ElemValue> tuples_of(IndexArea* area) {
    // A null area yields an empty list, so callers' loops simply do not run.
    std::vector<ElemValue> out;
    if (!area) return out;
    IndexAreaCursor c(area);
    const int size = c.size();
    out.reserve(size);
    ElemValue v;
    for (int i = 0; i < size; ++i) {
        // The cursor is positioned with first() once and advanced with next() after that. The same
        // v is refilled each round and push_back stores a copy of it.
        if (i == 0)
            c.first(v);
        else
            c.next(v);
        // A tuple without dimensions ends the walk even if size() promised more.
        if (v.nDim == 0) break;
        out.push_back(v);
    }
    return out;
}

// Truncation goes toward zero, so a negative value gives a difference of zero or less and reports
// false: 2.5 gives 0.5 and true, -2.5 gives -0.5 and false. Both readers therefore refuse negative
// values before asking.
bool has_fraction(double v) { return v - std::trunc(v) > 0.0; }

// A size from data that an int array must hold.
int checked_size(int64_t n, const char* what) {
    // Sizes arrive as 64-bit values so that an oversized product is still exact here; the
    // narrowing below happens only after this test.
    if (n > INT32_MAX) {
        MsgStream << "The " << what << " of the schedule hold " << std::to_string(n).c_str()
                  << " values, more than an int array holds.\n";
        fatal_exit();
    }
    return static_cast<int>(n);
}

}  // namespace

std::vector<std::string> SchedulingProblemData::copyModeNames(const std::vector<int>& modes) const {
    std::vector<std::string> out;
    out.reserve(modes.size());
    for (int m : modes) {
        // Besides -1, a position at or past the end of modeSet gets the dummy name, and so does
        // every number when there is no modeSet. This also keeps getElemValue within its range.
        if (m < 0 || !modeSet || m >= modeSet->getnElem())
            out.emplace_back(kDummyModeText);
        else
            out.emplace_back(sched_quoted(modeSet->getElemValue(m)));
    }
    return out;
}

// ---------------------------------------------------------------- requirements

void SchedulingProblemData::readRequirements(const ResourceDecl* d, std::map<SchedReqKey, int>& amounts,
                                             std::map<SchedReqKey, int>& defaults) {
    // Merges one declaration into maps shared by all of them, so a key stated again by a later
    // definition or declaration replaces the earlier value. The ordered maps later deliver entries
    // by mode, then resource, then offset, which the row building depends on.
    ExprNode* node = d->node;
    bool real = false;
    const int last = node->getlastContNum();
    for (int def = 1; def <= last; ++def) {
        for (const ElemValue& t : tuples_of(sched_fresh_area(node->getIndexArea(def)))) {
            RoleMap roles;
            decodeRoles(d, t, roles);
            const double v = sched_number_at(node, &t);
            if (v < 0.0)
                stop(318, "ResourceRequrie \"" + d->name + "\"に負の値が与えられています.\n", d->name.c_str());
            // Only remembered here, so that a declaration with many fractional values warns once,
            // after the loop.
            if (has_fraction(v)) real = true;
            // operator[] of the map yields 0 for a role letter that has no entry.
            const SchedReqKey key{roles[kRoleMode], roles[kRoleResource], roles[kRoleDuration]};
            amounts[key] = static_cast<int>(v);
            // Written under the same key as the amount, which keeps both maps equal in keys and
            // lets buildProfileRows step through them in parallel.
            defaults[key] = d->defaultAmount;
        }
    }
    if (real)
        warn(306, "警告: ResourceRequire \"" + d->name + "\" の値に実数のものがあります．整数に切り捨てます.\n",
             d->name.c_str());
}

// One pass over the sorted keys closes a mode row whenever the mode changes. A mode's duration is
// its largest offset over all its resources, and its resource count is the number of changes of
// resource within it. With data for modes 1 and 4 and nModes 6, positions 0, 2, 3 and 5 are
// recorded as having no data.
void SchedulingProblemData::modeDurationsAndCounts(const std::map<SchedReqKey, int>& amounts,
                                                   std::vector<int>& durations, std::vector<int>& resourceCounts,
                                                   int nModes) {
    if (amounts.empty()) stop(280, "ResourceRequire にデータが設定されていません\n");
    durations.clear();
    resourceCounts.clear();
    auto it = amounts.begin();
    // If the first key is the dummy mode -1, this loop does nothing; the later gap loops start
    // from max(prevMode + 1, 0) for the same reason.
    for (int p = 0; p < it->first[0]; ++p) recordModeWithoutData(p);
    int prevMode = it->first[0], prevRes = it->first[1], duration = 0, count = 0;
    bool open = false;
    for (; it != amounts.end(); ++it) {
        const int m = it->first[0], r = it->first[1], d = it->first[2];
        if (d < 0) stop(279, "ResourceRequire の 引数 duration に負の値が用いられています\n");
        // prevMode already equals the first entry's mode, so open is what makes that entry start a
        // row with count 1.
        if (!open || m != prevMode) {
            if (open) {
                durations.push_back(duration);
                resourceCounts.push_back(count);
                for (int p = std::max(prevMode + 1, 0); p < m; ++p) recordModeWithoutData(p);
            }
            open = true;
            count = 1;
            duration = d;
        } else {
            duration = std::max(duration, d);
            if (r != prevRes) ++count;
        }
        prevMode = m;
        prevRes = r;
    }
    // The last mode has no successor to close it, so its row is added here.
    durations.push_back(duration);
    resourceCounts.push_back(count);
    for (int p = std::max(prevMode + 1, 0); p < nModes; ++p) recordModeWithoutData(p);
}

// Lays the sorted entries out flat: each mode row points to its first group, each group (one
// resource of that mode) to its first amount. A group holds duration + 1 amounts, since offsets
// run from 0 up to the duration inclusive. With duration 2, default 1 and amounts 3 at offset 0
// and 5 at offset 2, the group reads 3, 1, 5; a second resource with only 4 at offset 0 reads 4,
// 1, 1.
void SchedulingProblemData::buildProfileRows(const std::map<SchedReqKey, int>& amounts,
                                             const std::map<SchedReqKey, int>& defaults,
                                             const std::vector<int>& resourceCounts,
                                             const std::vector<int>& durations, SchedModeRows& out) {
    const size_t rows = durations.size();
    int64_t groups = 0, total = 0;
    for (size_t i = 0; i < rows; ++i) {
        groups += resourceCounts[i];
        // Widened before the addition and product so that the total cannot overflow int before
        // checked_size sees it.
        total += (static_cast<int64_t>(durations[i]) + 1) * resourceCounts[i];
    }
    const int nAmounts = checked_size(total, "resource requirements");
    out.modeIds.assign(rows, 0);
    out.modeDurations = durations;
    out.modeFirstGroup.assign(rows + 1, 0);
    out.groupResource.assign(static_cast<size_t>(groups), 0);
    out.groupFirstAmount.assign(static_cast<size_t>(groups) + 1, 0);
    out.groupAmounts.assign(static_cast<size_t>(nAmounts), 0);

    int row = -1, group = -1, next = 0;  // next: index of the group's next amount
    int groupEnd = 0, prevMode = 0, prevRes = 0, groupDefault = 0;
    // Fills the open group's remaining offsets with its default amount.
    auto closeGroup = [&]() {
        while (next < groupEnd) out.groupAmounts[next++] = groupDefault;
    };
    auto di = defaults.begin();
    for (auto it = amounts.begin(); it != amounts.end(); ++it, ++di) {
        const int m = it->first[0], r = it->first[1], d = it->first[2];
        // prevMode and prevRes start at 0, which are valid positions; without the row < 0 test,
        // data beginning with mode 0 and resource 0 would open no row and no group.
        const bool newMode = row < 0 || m != prevMode;
        if (newMode || r != prevRes) {
            // Must run before groupDefault and groupEnd change, because the old group's tail takes
            // the old group's default.
            closeGroup();
            if (newMode) {
                ++row;
                out.modeIds[row] = m;
                // group still names the previous group here, so group + 1 is the one opened just
                // below.
                out.modeFirstGroup[row] = group + 1;
            }
            ++group;
            out.groupResource[group] = r;
            out.groupFirstAmount[group] = next;
            groupEnd = next + durations[row] + 1;
        }
        groupDefault = di->second;
        // The offset is at most the mode's duration, so this place lies inside the group. Skipped
        // offsets before it take the default of the entry now being placed.
        const int at = out.groupFirstAmount[group] + d;
        while (next < at) out.groupAmounts[next++] = groupDefault;
        out.groupAmounts[next++] = it->second;
        prevMode = m;
        prevRes = r;
    }
    closeGroup();
    // Closing entries, so that the extent of group g is groupFirstAmount[g] to groupFirstAmount[g
    // + 1], and likewise for the groups of a mode row.
    out.groupFirstAmount[group + 1] = nAmounts;
    out.modeFirstGroup[row + 1] = group + 1;
}

// The order matters: modeDurationsAndCounts refuses empty data and negative offsets and delivers
// the sizes by which buildProfileRows allocates and indexes.
void SchedulingProblemData::buildRequirementProfiles(SchedModeRows& out) {
    if (resourceRequires.count == 0) stop(244, "rcpsp を適用するのに必要な ResourceRequire が定義されていません.\n");
    std::map<SchedReqKey, int> amounts, defaults;
    for (int i = 0; i < resourceRequires.count; ++i) readRequirements(resourceRequires[i], amounts, defaults);
    out = SchedModeRows();
    out.nModes = modeSet ? modeSet->getnElem() : 0;
    std::vector<int> durations, counts;
    modeDurationsAndCounts(amounts, durations, counts, out.nModes);
    buildProfileRows(amounts, defaults, counts, durations, out);
    out.modeNames = copyModeNames(out.modeIds);
}

// ---------------------------------------------------------------- capacities

void SchedulingProblemData::readCapacities(const ResourceDecl* c, std::map<SchedCapKey, int>& capacities,
                                           std::map<SchedCapKey, int>& weights, int& horizon) {
    ConstSetNode* times = c->timeSet ? sched_set_at(c->timeSet, nullptr) : nullptr;
    // The horizon is the number of elements in the time set, not the largest time found in the
    // data; without a time set it is 0, which buildCapacityProfiles refuses.
    horizon = times ? times->getnElem() : 0;
    ExprNameNode* declared = c->node->asExprNameNode();
    IndexArea* area = sched_fresh_area(declared ? declared->getDeclaredArea() : nullptr);
    const bool weightIndexed = c->weight && c->weightIndex;
    bool realValue = false, realWeight = false;
    for (const ElemValue& t : tuples_of(area)) {
        RoleMap roles;
        decodeRoles(c, t, roles);
        const SchedCapKey key{roles[kRoleResource], roles[kRoleTime]};
        const double v = sched_number_at(c->node, &t);
        if (v < 0.0) stop(319, "ResourceCapacity \"" + c->name + "\"に負の値が与えられています.\n", c->name.c_str());
        if (has_fraction(v)) realValue = true;
        capacities[key] = static_cast<int>(v);
        if (c->weight) {
            // A weight without an index of its own is evaluated without a tuple; an indexed one is
            // read at the capacity's tuple.
            const double w = sched_number_at(c->weight, weightIndexed ? &t : nullptr);
            if (w < 0.0)
                stop(320, "ResourceCapacity \"" + c->name + "\"の重みに負の値が与えられています.\n", c->name.c_str());
            if (has_fraction(w)) realWeight = true;
            // Stated weights are never negative at this point, which leaves -1 and -2 free as
            // markers in capacityWeights.
            weights[key] = static_cast<int>(w);
        }
    }
    if (realValue)
        warn(304, "警告: ResourceCapacity \"" + c->name + "\" の値に実数のものがあります．整数に切り捨てます.\n",
             c->name.c_str());
    if (realWeight)
        warn(305,
             "警告: ResourceCapacity \"" + c->name + "\"に与えられた重みに実数のものがあります．整数に切り捨てます.\n",
             c->name.c_str());
}

void SchedulingProblemData::buildCapacityRows(const std::map<SchedCapKey, int>& capacities,
                                              const std::map<SchedCapKey, int>& weights, SchedCapacityRows& out) {
    const int n = out.nResources, h = out.horizon;
    // Checked before the row starts are computed, so r * h below stays within int.
    const int nValues = checked_size(static_cast<int64_t>(n) * h, "resource capacities");
    out.capacityResource.resize(n);
    out.capacityRowStart.resize(static_cast<size_t>(n) + 1);
    out.capacityValues.assign(static_cast<size_t>(nValues), 0);
    for (int r = 0; r < n; ++r) {
        out.capacityResource[r] = r;
        out.capacityRowStart[r] = r * h;
    }
    out.capacityRowStart[n] = nValues;
    int prevRes = -1, prevTime = -1;
    for (const auto& e : capacities) {
        const int r = e.first[0], t = e.first[1];
        // Time units must run 0, 1, 2 and so on for each resource with data. Units 0, 1, 3 stop
        // with 303 at 3, because 2 was expected; a resource beginning at 1 stops with 302.
        if (r != prevRes) prevTime = -1;
        if (t != prevTime + 1) {
            if (prevTime == -1)
                stop(302, "ResourceCapacity の引数 \"timeStep\" に与える集合の要素は 0 始まりでなければなりません\n");
            stop(303, "ResourceCapacity の引数 \"timeStep\" に与える集合の要素は 1 刻みでなければなりません.\n");
        }
        // The step check has already ruled out a negative t, so only the upper end is tested.
        // Entries outside the resources or the horizon are left out.
        if (r >= 0 && r < n && t < h) out.capacityValues[static_cast<size_t>(r) * h + t] = e.second;
        prevRes = r;
        prevTime = t;
    }
    // Per resource one weight per unit (-1 where none is stated), or -2.
    out.capacityWeights.clear();
    // The weight list has no row starts, because a resource takes either one entry or h entries.
    // With h = 3, no weights for resource 0 and weight 5 at unit 1 of resource 1, it reads -2, -1,
    // 5, -1, and a reader must step through it from the front.
    auto w = weights.begin();
    for (int r = 0; r < n; ++r) {
        if (w == weights.end() || w->first[0] != r) {
            out.capacityWeights.push_back(-2);
            continue;
        }
        const size_t base = out.capacityWeights.size();
        out.capacityWeights.resize(base + h, -1);
        for (; w != weights.end() && w->first[0] == r; ++w)
            if (w->first[1] >= 0 && w->first[1] < h) out.capacityWeights[base + w->first[1]] = w->second;
    }
}

void SchedulingProblemData::buildCapacityProfiles(SchedCapacityRows& out) {
    if (resourceCapacities.count == 0)
        stop(245, "rcpsp を適用するのに必要な ResourceCapacity が定義されていません.\n");
    std::map<SchedCapKey, int> capacities, weights;
    int horizon = 0;
    for (int i = 0; i < resourceCapacities.count; ++i) {
        int h = 0;
        readCapacities(resourceCapacities[i], capacities, weights, h);
        // All declarations must agree on the number of time units, since a single horizon sets the
        // length of every row.
        if (i > 0 && h != horizon)
            stop(246, "異なる ResourceCapacity の引数 \"timeStep\" に与えられている集合が同一ではありません.\n");
        horizon = h;
    }
    if (horizon == 0) stop(362, "スケジュール期間が定まりません.timeStep に与えられた集合が空集合です．\n");
    out = SchedCapacityRows();
    // The horizon and the resource count must be set before buildCapacityRows, which takes its
    // dimensions from out.
    out.horizon = horizon;
    out.nResources = resourceSet ? resourceSet->getnElem() : 0;
    buildCapacityRows(capacities, weights, out);
    out.resourceNames.reserve(out.nResources);
    for (int r = 0; r < out.nResources; ++r)
        out.resourceNames.emplace_back(sched_quoted(resourceSet->getElemValue(out.capacityResource[r])));
}

// Builds longer copies of the rows and swaps them in at the end. A horizon of 20 with a longest
// duration of 7 grows by 17 to 37; with no durations it grows by 10.
void SchedulingProblemData::extendHorizon(SchedCapacityRows& caps, const std::vector<int>& modeDurations) {
    int longest = 0;
    for (int d : modeDurations) longest = std::max(longest, d);
    const int64_t extra = static_cast<int64_t>(longest) + 10;
    const int64_t h = caps.horizon;
    const int newHorizon = checked_size(h + extra, "time units");
    // capacityRowStart carries a closing entry, hence one row fewer than its size.
    const int rows = static_cast<int>(caps.capacityRowStart.empty() ? 0 : caps.capacityRowStart.size() - 1);
    std::vector<int> values, starts;
    values.reserve(static_cast<size_t>(checked_size(caps.capacityValues.size() + rows * extra, "resource capacities")));
    starts.reserve(static_cast<size_t>(rows) + 1);
    for (int i = 0; i < rows; ++i) {
        starts.push_back(static_cast<int>(values.size()));
        const int from = caps.capacityRowStart[i], to = caps.capacityRowStart[i + 1];
        values.insert(values.end(), caps.capacityValues.begin() + from, caps.capacityValues.begin() + to);
        // The added units keep the last declared capacity: a schedule that
        // runs past the horizon uses no more than the model grants.
        const int last = to > from ? caps.capacityValues[static_cast<size_t>(to) - 1] : 0;
        values.insert(values.end(), static_cast<size_t>(extra), last);
    }
    starts.push_back(static_cast<int>(values.size()));
    // The weights: a -2 stands for its whole resource and is stepped past;
    // a weighted resource holds one entry per unit and gains `extra` -1s.
    std::vector<int> weights;
    size_t read = 0;
    for (int i = 0; i < rows && read < caps.capacityWeights.size(); ++i) {
        if (caps.capacityWeights[read] == -2) {
            weights.push_back(-2);
            ++read;
            continue;
        }
        // The length comes from the row starts as they were before the extension, which is why the
        // swaps wait until both loops are done.
        const size_t units = static_cast<size_t>(caps.capacityRowStart[i + 1] - caps.capacityRowStart[i]);
        // Bounded by the list's end, so a list shorter than expected is copied only as far as it
        // goes.
        const size_t end = std::min(read + units, caps.capacityWeights.size());
        weights.insert(weights.end(), caps.capacityWeights.begin() + read, caps.capacityWeights.begin() + end);
        read = end;
        weights.insert(weights.end(), static_cast<size_t>(extra), -1);
    }
    caps.capacityValues.swap(values);
    caps.capacityRowStart.swap(starts);
    caps.capacityWeights.swap(weights);
    caps.horizon = newHorizon;
}
