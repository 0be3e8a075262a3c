// Conversion of a validated scheduling model into rcpsp engine data. The
// engine sees generated names only: activities "a%d", modes "m%d",
// resources "r%d", precedences "p%d", rows "c-v%d" / "c-f%d" (with "_%dl" /
// "_%du" for the two sides of a range), "minSpanAct" and the added
// precedences "source_%s" / "%s_sink".
#include <string>
#include <unordered_map>
#include <vector>

#include "sched/rcpsp.h"
#include "sched/rcpsp_entry.h"
#include "sched/sched_answer_check.h"
#include "sched/sched_arrays.h"
#include "sched/sched_report.h"

namespace {

std::string num(const char* prefix, int k) { return prefix + std::to_string(k); }

// The engine's term kind of a term code (1 mode, 2 start, 3 completion,
// 4 processing time).
int term_kind(int code) { return code; }

// Declares one constraint (or finds the one of that name) and adds terms.
struct RowWriter {
    RcpspData& d;
    std::unordered_map<std::string, int> byName;

    int declare(const std::string& name, int weight, int sense, int rhs) {
        auto it = byName.find(name);
        if (it != byName.end()) return it->second;
        const int c = rcpsp_declare_constraint(d, name, weight);
        rcpsp_set_constraint_sense(d, sense, rhs);
        rcpsp_set_constraint_type(d, 1);
        byName.emplace(name, c);
        return c;
    }
    // The one or two engine constraints of a row: a range gives ">=" on its
    // lower side and "<=" on its upper side.
    std::vector<int> rows(const char* stem, int row, int weight, int sense, const int* rhs) {
        if (sense == 2)
            return {declare(std::string(stem) + "_" + std::to_string(row) + "l", weight, 1, rhs[0]),
                    declare(std::string(stem) + "_" + std::to_string(row) + "u", weight, -1, rhs[1])};
        return {declare(stem + std::to_string(row), weight, sense, rhs[0])};
    }
};

int engine_mode(const RcpspData& d, int mode) {
    return mode == -2 ? 0 : rcpsp_name_lookup(d, num("m", mode), RCPSP_NAME_MODE);
}

// Groups: the strongly connected components of the precedence graph in
// which immediate precedences run both ways.
void merge_groups(RcpspData& d) {
    const int n = d.numActivities();
    auto forward = [&](int a, std::vector<int>& out) {
        out.clear();
        for (int p : d.activities[a].successors) out.push_back(d.precedences[p].successor);
        for (int p : d.activities[a].predecessors)
            if (d.precedences[p].kind == RCPSP_IMMEDIATE) out.push_back(d.precedences[p].predecessor);
    };
    auto backward = [&](int a, std::vector<int>& out) {
        out.clear();
        for (int p : d.activities[a].predecessors) out.push_back(d.precedences[p].predecessor);
        for (int p : d.activities[a].successors)
            if (d.precedences[p].kind == RCPSP_IMMEDIATE) out.push_back(d.precedences[p].successor);
    };
    // Post-order of an iterative depth-first search, from the source first.
    std::vector<int> post;
    post.reserve(static_cast<size_t>(n));
    std::vector<char> seen(static_cast<size_t>(n) + 1, 0);
    std::vector<std::pair<int, size_t>> stack;
    std::vector<std::vector<int>> next(static_cast<size_t>(n) + 1);
    for (int root = 1; root <= n; ++root) {
        if (seen[root]) continue;
        seen[root] = 1;
        forward(root, next[root]);
        stack.push_back({root, 0});
        while (!stack.empty()) {
            auto& top = stack.back();
            const std::vector<int>& out = next[top.first];
            if (top.second < out.size()) {
                const int b = out[top.second++];
                if (!seen[b]) {
                    seen[b] = 1;
                    forward(b, next[b]);
                    stack.push_back({b, 0});
                }
                continue;
            }
            post.push_back(top.first);
            next[top.first].clear();
            next[top.first].shrink_to_fit();
            stack.pop_back();
        }
    }
    std::vector<char> assigned(static_cast<size_t>(n) + 1, 0);
    std::vector<int> work, around;
    for (auto it = post.rbegin(); it != post.rend(); ++it) {
        const int root = *it;
        if (assigned[root]) continue;
        assigned[root] = 1;
        work.assign(1, root);
        while (!work.empty()) {
            const int a = work.back();
            work.pop_back();
            backward(a, around);
            for (int b : around) {
                if (assigned[b]) continue;
                assigned[b] = 1;
                rcpsp_merge_groups(d, root, b);
                work.push_back(b);
            }
        }
    }
}

}  // namespace

bool rcpsp_makespan_flag = false;
int rcpsp_model_mode_count = 0;

void rcpsp_convert(const rcpsp_options& o, RcpspData& d, bool printOnly) {
    rcpsp_init_data(d, o);
    if (!printOnly) sched_report_message("RCPSP パラメータ設定中\n");
    SchedArrays a;
    sched_build_rcpsp_arrays(0, &a);
    rcpsp_set_horizon(d, a.caps.horizon);
    rcpsp_model_mode_count = a.modeSetCount;

    // Resources with their capacity rows; the weights hold per resource one
    // entry per time unit (-1 hard) or a single -2 (hard throughout).
    const SchedCapacityRows& caps = a.caps;
    std::vector<int> resourceOf(static_cast<size_t>(caps.nResources) + 1, 0);
    size_t w = 0;
    const int rows = static_cast<int>(caps.capacityResource.size());
    for (int r = 0; r < rows; ++r) {
        const int number = caps.capacityResource[r];
        const int res = rcpsp_declare_resource(d, num("r", number));
        if (number >= 0 && number < static_cast<int>(caps.resourceNames.size()))
            d.resources[res].label = caps.resourceNames[static_cast<size_t>(number)];
        if (number >= 0 && number < static_cast<int>(resourceOf.size())) resourceOf[number] = res;
        const int from = caps.capacityRowStart[r], to = caps.capacityRowStart[r + 1];
        const int length = to - from;
        std::vector<int> weights(static_cast<size_t>(length), RCPSP_INF);
        if (w < caps.capacityWeights.size() && caps.capacityWeights[w] == -2) {
            ++w;
        } else {
            for (int k = 0; k < length && w < caps.capacityWeights.size(); ++k, ++w) {
                const int v = caps.capacityWeights[w];
                weights[static_cast<size_t>(k)] = v < 0 ? RCPSP_INF : v;
            }
        }
        rcpsp_set_resource_capacity(d, length, caps.capacityValues.data() + from, weights.data());
    }

    // Modes: the dummy mode first (its own requirement row when it has one),
    // then exactly the mode rows.
    const SchedModeRows& modes = a.modes;
    const int modeRows = static_cast<int>(modes.modeIds.size());
    auto addRequirements = [&](int i) {
        for (int g = modes.modeFirstGroup[i]; g < modes.modeFirstGroup[i + 1]; ++g) {
            const int res = rcpsp_name_lookup(d, num("r", modes.groupResource[g]), RCPSP_NAME_RESOURCE);
            // The amounts at offsets 1 .. duration are the processing periods.
            rcpsp_add_mode_resource(d, res, modes.groupAmounts.data() + modes.groupFirstAmount[g] + 1);
        }
    };
    int dummyRow = -1;
    for (int i = 0; i < modeRows && dummyRow < 0; ++i)
        if (modes.modeIds[i] == -1) dummyRow = i;
    rcpsp_declare_mode(d, "m-1");
    rcpsp_set_mode_time(d, dummyRow >= 0 ? modes.modeDurations[dummyRow] : 0);
    if (dummyRow >= 0) addRequirements(dummyRow);
    for (int i = 0; i < modeRows; ++i) {
        if (i == dummyRow) continue;
        const int m = rcpsp_declare_mode(d, num("m", modes.modeIds[i]));
        if (i < static_cast<int>(modes.modeNames.size())) d.modes[m].label = modes.modeNames[static_cast<size_t>(i)];
        rcpsp_set_mode_time(d, modes.modeDurations[i]);
        addRequirements(i);
    }

    // Activities: "a%d" with number k stands at position k + 1.
    const SchedCandidates& c = a.cands;
    const int n = c.nActivities;
    for (int k = 0; k < n; ++k) {
        const int act = rcpsp_declare_activity(d, num("a", k));
        if (c.activityNames && c.activityNames[k]) d.activities[act].label = c.activityNames[k];
        rcpsp_set_due_date(d, c.dueDates ? c.dueDates[k] : RCPSP_NO_DUE_DATE);
        if (k == 0) {
            rcpsp_add_activity_mode(d, rcpsp_name_lookup(d, "m-1", RCPSP_NAME_MODE));
            continue;
        }
        for (int j = c.candidateStart[k]; j < c.candidateStart[k + 1]; ++j)
            rcpsp_add_activity_mode(d, rcpsp_name_lookup(d, num("m", c.candidateModes[j]), RCPSP_NAME_MODE));
    }
    rcpsp_check_activities(d);

    RowWriter rw{d, {}};
    rcpsp_makespan_flag = a.objectiveActivity != -1;
    if (rcpsp_makespan_flag) {
        rw.declare("minSpanAct", a.objectiveIntWeight, -1, 0);
        rcpsp_add_constraint_term(d, RCPSP_TERM_COMPLETION, a.objectiveActivity + 1, 0, 1);
    }

    // Precedences, then immediate precedences numbered from 0 again. A
    // precedence without a lag has lag 0.
    const SchedRelations& rel = a.rel;
    for (size_t i = 0; i < rel.precedencePred.size(); ++i) {
        const int lag = rel.precedenceLag[i] == kNoLag ? 0 : rel.precedenceLag[i];
        rcpsp_declare_precedence(d, num("p", static_cast<int>(i)), RCPSP_STANDARD, rel.precedencePred[i] + 1,
                                 rel.precedenceSucc[i] + 1, lag);
    }
    for (size_t i = 0; i < rel.immediatePred.size(); ++i) {
        const int res = rcpsp_name_lookup(d, num("r", rel.immediateResource[i]), RCPSP_NAME_RESOURCE);
        rcpsp_declare_precedence(d, num("p", static_cast<int>(i)), RCPSP_IMMEDIATE, rel.immediatePred[i] + 1,
                                 rel.immediateSucc[i] + 1, res);
    }

    // Rows of one term.
    const SchedFixRows& fix = a.fix;
    for (int i = 0; i < fix.count(); ++i) {
        const int rhs[2] = {fix.rhs[i], fix.rhs2[i]};
        for (int k : rw.rows("c-v", i, fix.weight[i], fix.sense[i], rhs))
            rcpsp_add_term_to(d, k, term_kind(fix.code[i]), fix.activity[i] + 1, engine_mode(d, fix.mode[i]), 1);
    }

    // General rows: the linear terms, then the products into the same rows.
    const SchedLinearRows& lin = a.lin;
    auto generalRows = [&](int f) -> std::vector<int> {
        if (f < 0 || f >= static_cast<int>(lin.sense.size()) || lin.sense[f] == kSenseFree) return {};
        const int weight = f < static_cast<int>(a.generalWeights.size()) ? a.generalWeights[f] : -1;
        return rw.rows("c-f", f, weight, lin.sense[f], lin.rhs.data() + lin.rhsStart[f]);
    };
    for (int r = 0; r < lin.count(); ++r)
        for (int k : generalRows(lin.row[r]))
            for (int t = lin.termStart[r]; t < lin.termStart[r + 1]; ++t)
                rcpsp_add_term_to(d, k, term_kind(lin.termCode[t]), lin.termActivity[t] + 1,
                                  engine_mode(d, lin.termMode[t]), lin.termCoef[t]);
    const SchedProductRows& prod = a.prod;
    for (int r = 0; r < prod.count(); ++r)
        for (int k : generalRows(prod.row[r]))
            for (int t = prod.start[r]; t < prod.start[r + 1]; ++t)
                rcpsp_add_term_to(d, k, term_kind(prod.code[t]), prod.activity[t] + 1, engine_mode(d, prod.mode[t]),
                                  prod.coef[t]);

    // Mode orders: the first activity runs in the second's mode.
    for (size_t i = 0; i < rel.modeOrderFirst.size(); ++i) {
        d.currentActivity = rel.modeOrderFirst[i] + 1;
        rcpsp_set_mode_rule(d, 3, rel.modeOrderSecond[i] + 1);
    }

    // Every activity hangs between the source and the sink.
    const int sink = n;
    for (int x = 2; x <= n; ++x) {
        const std::string& name = d.activities[x].name;
        if (x < sink && d.activities[x].predecessors.empty())
            rcpsp_declare_precedence(d, "source_" + name, RCPSP_STANDARD, 1, x, 0);
    }
    for (int x = 1; x < sink; ++x) {
        const std::string& name = d.activities[x].name;
        if (d.activities[x].successors.empty()) rcpsp_declare_precedence(d, name + "_sink", RCPSP_STANDARD, x, sink, 0);
    }
    merge_groups(d);
    rcpsp_resolve_mode_rules(d);

    if (!printOnly)
        rcpsp_report_parameters_set(n - 2, modes.nModes, caps.nResources, static_cast<int>(rel.precedencePred.size()),
                                    static_cast<int>(rel.immediatePred.size()), lin.nModelRows,
                                    rcpsp_makespan_flag ? 0 : -1);
    else
        rcpsp_print_data_named(d, std::vector<std::string>(c.activityNames, c.activityNames + n), modes.modeNames,
                               caps.resourceNames, false, rcpsp_makespan_flag, {}, {});
    // The printed value is the sink's completion.
    if (!printOnly) sched_keep_answer_problem(a, rcpsp_makespan_flag);
    sched_free_rcpsp_arrays(&a);
}
