// Builds rcpsp engine data through the declaration operations, the way the
// conversion does: source "a0" with the dummy mode first, the sink last,
// precedences from the source and to the sink, groups for immediate pairs.
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <utility>
#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "sched/rcpsp.h"

namespace rcpsptest {

struct Use {
    int resource;
    std::vector<int> amounts;  // per unit; one value is repeated over the time
};

// Owns the options and the data of one test problem. The order of calls matters: declare
// resources, then modes, activities, precedences and constraints, set makespanWeight if wanted,
// call finish() once, and then take solutions from solution() and schedule them with build().
// Engine numbers start at 1, which is the source, so the first inner activity "a1" has number 2.
class Instance {
public:
    explicit Instance(int horizon, bool echo = false) {
        rcpsp_set_default_options(o);
        o.echo = echo;
        rcpsp_init_data(d, o);
        rcpsp_set_horizon(d, horizon);
        dummy = rcpsp_declare_mode(d, "m-1");
        rcpsp_set_mode_time(d, 0);
        rcpsp_declare_activity(d, "a0");
        rcpsp_add_activity_mode(d, dummy);
    }

    // Capacity per unit 1..horizon.
    int resource(const std::vector<int>& amounts, const std::vector<int>& weights) {
        // The name is built from the count before the declaration, hence the + 1.
        int r = rcpsp_declare_resource(d, "r" + std::to_string(d.numResources() + 1));
        // The length passed is that of amounts, so weights must have at least as many entries.
        rcpsp_set_resource_capacity(d, static_cast<int>(amounts.size()), amounts.data(), weights.data());
        return r;
    }
    // The same capacity in each unit of the horizon. The default weight RCPSP_INF makes it a hard
    // limit; another weight is the price per unit of overuse.
    int resource(int amount, int weight = RCPSP_INF) {
        return resource(std::vector<int>(static_cast<size_t>(d.horizon), amount),
                        std::vector<int>(static_cast<size_t>(d.horizon), weight));
    }

    int mode(int time, const std::vector<Use>& uses) {
        int m = rcpsp_declare_mode(d, "m" + std::to_string(d.numModes()));
        rcpsp_set_mode_time(d, time);
        for (const Use& u : uses) {
            std::vector<int> a = u.amounts;
            // The engine gets a bare pointer without a length, so a list of several amounts must
            // already cover the mode's time. A single amount is spread out: time 3 with {2}
            // becomes 2, 2, 2. A mode of time 0 still gets one entry.
            if (a.size() == 1) a.assign(static_cast<size_t>(std::max(time, 1)), a[0]);
            rcpsp_add_mode_resource(d, u.resource, a.data());
        }
        return m;
    }

    // An inner activity "a<k>"; returns its engine number.
    int activity(const std::vector<int>& modes) {
        int a = rcpsp_declare_activity(d, "a" + std::to_string(d.numActivities()));
        // The call names no activity and applies to the one just declared, so modes must be added
        // before another activity is declared. Their order sets the positions that set_modes()
        // counts from 1.
        for (int m : modes) rcpsp_add_activity_mode(d, m);
        return a;
    }

    int precedence(int a, int b, int lag = 0) {
        return rcpsp_declare_precedence(d, "p" + std::to_string(d.numPrecedences()), RCPSP_STANDARD, a, b, lag);
    }
    // The last argument is a resource number here, where precedence() passes a lag. The two
    // partners are put in one group at once.
    int immediate(int a, int b, int r) {
        int p = rcpsp_declare_precedence(d, "p" + std::to_string(d.numPrecedences()), RCPSP_IMMEDIATE, a, b, r);
        rcpsp_merge_groups(d, a, b);
        return p;
    }

    // A negative sense penalises a left side above rhs, a positive one a left side below it, and 0
    // any difference. The terms go to the constraint just declared.
    int constraint(int weight, int sense, int rhs, const std::vector<RcpspTerm>& terms,
                   const std::string& name = "") {
        int c = rcpsp_declare_constraint(d, name.empty() ? "c" + std::to_string(d.numConstraints() + 1) : name,
                                         weight);
        for (const RcpspTerm& t : terms) rcpsp_add_constraint_term(d, t.kind, t.activity, t.mode, t.coefficient);
        rcpsp_set_constraint_sense(d, sense, rhs);
        rcpsp_set_constraint_type(d, 1);
        return c;
    }

    // Sink, source and sink precedences, groups of activities lying on
    // chains between immediate partners, checks and preprocessing.
    void finish() {
        // Counted before the sink is declared, so the loop below covers the inner activities
        // 2..inner and leaves out source and sink.
        const int inner = d.numActivities();
        sink = rcpsp_declare_activity(d, "a" + std::to_string(inner));
        rcpsp_add_activity_mode(d, dummy);
        for (int a = 2; a <= inner; ++a) {
            // Activities that already have a predecessor or successor get no extra link; they hang
            // on the source or the sink through the others.
            if (d.activities[a].predecessors.empty())
                rcpsp_declare_precedence(d, "source_a" + std::to_string(a - 1), RCPSP_STANDARD, 1, a, 0);
            if (d.activities[a].successors.empty())
                rcpsp_declare_precedence(d, "a" + std::to_string(a - 1) + "_sink", RCPSP_STANDARD, a, sink, 0);
        }
        // Reads the declared precedences, so it has to come after the last of them.
        merge_strong_components();
        // The makespan is priced as a constraint "completion of the sink <= 0": with weight 2 and
        // a sink completed at 17 the penalty is 34. It must be declared before the checks and
        // preprocessing that follow.
        if (makespanWeight > 0)
            constraint(makespanWeight, -1, 0, {RcpspTerm{RCPSP_TERM_COMPLETION, sink, 0, 1}}, "minSpanAct");
        rcpsp_check_activities(d);
        rcpsp_resolve_mode_rules(d);
        rcpsp_preprocess(d);
        rcpsp_init_construction(d);
    }

    // A solution in list order by activity number (a precedence-compatible
    // order when every precedence runs from lower to higher numbers), with
    // the given mode positions (1 when not given).
    std::unique_ptr<RcpspSolution, void (*)(RcpspSolution*)> solution(std::vector<int> positions = {}) {
        // The deleter returns the solution to the engine's own free function. Call finish() first,
        // since the order and modes set here include the sink.
        std::unique_ptr<RcpspSolution, void (*)(RcpspSolution*)> s(rcpsp_new_solution(d), rcpsp_free_solution);
        set_order(*s, {});
        set_modes(*s, positions);
        return s;
    }

    // Rewrites the activity list as a doubly linked list in which 0 marks both ends. A given order
    // must name each activity once, source and sink included, because links of omitted ones are
    // left as they were. For 1, 3, 2 the result is first = 1, next[1] = 3, next[3] = 2 and last =
    // 2.
    void set_order(RcpspSolution& s, std::vector<int> order) {
        if (order.empty())
            for (int a = 1; a <= d.numActivities(); ++a) order.push_back(a);
        s.first = s.last = 0;
        for (int x : order) {
            s.prev[x] = s.last;
            s.next[x] = 0;
            if (s.last) s.next[s.last] = x; else s.first = x;
            s.last = x;
        }
        // The groups are linked once the whole list stands, so a new order also renews them.
        rcpsp_link_groups(d, s);
    }

    void set_modes(RcpspSolution& s, const std::vector<int>& positions) {
        for (int a = 1; a <= d.numActivities(); ++a) {
            // positions[0] belongs to activity 2. For the source the subtraction wraps to a huge
            // number, which the test a >= 2 below keeps from being used.
            size_t k = static_cast<size_t>(a) - 2;
            int pos = a >= 2 && k < positions.size() ? positions[k] : 1;
            // s.mode holds an activity-mode number, an index into d.activityModes, not a mode
            // number. A position must lie between 1 and the activity's number of modes.
            s.mode[a] = d.activities[a].modes[static_cast<size_t>(pos) - 1];
        }
    }

    bool build(RcpspSolution& s) {
        // When no schedule can be constructed, there is nothing to evaluate and the caller gets
        // false.
        if (!rcpsp_construct(d, s)) return false;
        rcpsp_evaluate(d, s);
        return true;
    }

    rcpsp_options o;
    RcpspData d;
    int dummy = 0;
    int sink = 0;
    // Read by finish(), so it must be set before that call; 0 leaves the makespan unpriced.
    int makespanWeight = 0;

private:
    // Groups activities that can reach each other when immediate links count in both directions.
    // With 2 and 4 immediate partners and the chain 2, 3, 4, activity 3 reaches 2 through 4, so it
    // joins their group.
    void merge_strong_components() {
        const int n = d.numActivities();
        std::vector<std::vector<char>> reach(static_cast<size_t>(n) + 1, std::vector<char>(static_cast<size_t>(n) + 1, 0));
        for (int p = 1; p <= d.numPrecedences(); ++p) {
            const RcpspPrecedence& q = d.precedences[p];
            reach[q.predecessor][q.successor] = 1;
            if (q.kind == RCPSP_IMMEDIATE) reach[q.successor][q.predecessor] = 1;
        }
        // Transitive closure by Warshall's method. The intermediate k must be the outermost loop,
        // or paths through several activities could be missed.
        for (int k = 1; k <= n; ++k)
            for (int i = 1; i <= n; ++i)
                if (reach[i][k])
                    for (int j = 1; j <= n; ++j)
                        if (reach[k][j]) reach[i][j] = 1;
        for (int i = 1; i <= n; ++i)
            for (int j = i + 1; j <= n; ++j)
                if (reach[i][j] && reach[j][i]) rcpsp_merge_groups(d, i, j);
    }
};

// Runs f in a child and returns its standard output and exit status.
template <class F>
inline std::pair<std::string, int> run_child(F f) {
    int fds[2];
    if (pipe(fds) != 0) return {"", -1};
    // Text still buffered in the parent would otherwise be copied by fork and written a second
    // time by the child.
    fflush(stdout);
    pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        dup2(fds[1], 1);
        f();
        // _exit does not flush stdio buffers, so this has to come first. _exit is used to skip the
        // exit handlers inherited from the test program.
        fflush(stdout);
        _exit(0);
    }
    // While the parent holds the write end open, read would not report the end of the output and
    // the loop below would hang.
    close(fds[1]);
    std::string out;
    char buf[4096];
    ssize_t k;
    while ((k = read(fds[0], buf, sizeof buf)) > 0) out.append(buf, static_cast<size_t>(k));
    close(fds[0]);
    int status = 0;
    // Waiting comes after reading, because a child that fills the pipe blocks until someone
    // empties it.
    waitpid(pid, &status, 0);
    // A child ended by a signal has no exit status and is reported as -1, like a failed pipe.
    return {out, WIFEXITED(status) ? WEXITSTATUS(status) : -1};
}

// Per-unit usage of resource r by a built schedule, units 1..horizon.
inline std::vector<int64_t> usage(const RcpspData& d, const RcpspSolution& s, int r) {
    // Index 0 stays unused; unit k is the time from k - 1 to k. A piece covers the units from + 1
    // to to, counted from the start: start 4 with a piece from 0 to 2 adds its amount to units 5
    // and 6. The schedule must end within the horizon, or the index would run past the vector.
    std::vector<int64_t> u(static_cast<size_t>(d.horizon) + 1, 0);
    for (int a = 1; a <= d.numActivities(); ++a) {
        int am = s.mode[a];
        const RcpspMode& m = d.modes[d.activityModes[am].mode];
        for (const RcpspRequirement& q : m.requirements) {
            if (q.resource != r) continue;
            for (const RcpspPiece& pc : q.pieces)
                for (int k = pc.from + 1; k <= pc.to; ++k) u[static_cast<size_t>(s.start[a] + k)] += pc.amount;
        }
    }
    return u;
}

// Here am is an activity-mode number, as stored in s.mode. A requirement without pieces does not
// count as use.
inline bool mode_uses(const RcpspData& d, int am, int r) {
    const RcpspMode& m = d.modes[d.activityModes[am].mode];
    for (const RcpspRequirement& q : m.requirements)
        if (q.resource == r && !q.pieces.empty()) return true;
    return false;
}

// Penalty of a built schedule, recomputed from starts and modes alone.
inline int64_t penalty_from_scratch(const RcpspData& d, const RcpspSolution& s) {
    int64_t total = 0;
    // Overuse is priced for soft capacities: amount 2, weight 3 and usage 5 add 9. Overuse of a
    // hard capacity adds nothing here and is caught by expect_feasible instead.
    for (int r = 1; r <= d.numResources(); ++r) {
        std::vector<int64_t> u = usage(d, s, r);
        for (const RcpspCapacity& c : d.resources[r].segments)
            for (int k = c.from + 1; k <= c.to; ++k)
                if (u[static_cast<size_t>(k)] > c.amount && c.weight != RCPSP_INF)
                    total += static_cast<int64_t>(c.weight) * (u[static_cast<size_t>(k)] - c.amount);
    }
    for (int c = 1; c <= d.numConstraints(); ++c) {
        const RcpspConstraint& k = d.constraints[c];
        int64_t lhs = 0;
        for (const RcpspTerm& t : k.terms) {
            int mode = d.activityModes[s.mode[t.activity]].mode;
            // A term with mode 0 counts in whatever mode the activity has; otherwise it counts
            // only when that mode is chosen.
            if (t.mode && t.mode != mode) continue;
            int64_t v = t.kind == RCPSP_TERM_MODE         ? 1
                        : t.kind == RCPSP_TERM_START      ? s.start[t.activity]
                        : t.kind == RCPSP_TERM_COMPLETION ? s.start[t.activity] + d.modes[mode].time
                                                          : d.modes[mode].time;
            lhs += t.coefficient * v;
        }
        // v is the size of the violation and is 0 when the constraint holds. With sense -1, rhs 10
        // and a left side of 13, v is 3, and weight 2 adds 6.
        int64_t v = k.sense < 0 ? std::max<int64_t>(0, lhs - k.rhs)
                    : k.sense > 0 ? std::max<int64_t>(0, k.rhs - lhs)
                                  : std::llabs(lhs - k.rhs);
        total += k.weight * v;
    }
    return total;
}

// Every rule a built schedule must meet, checked from starts and modes.
inline void expect_feasible(const RcpspData& d, const RcpspSolution& s) {
    const int n = d.numActivities();
    for (int a = 1; a <= n; ++a) {
        ASSERT_NE(s.mode[a], 0);
        const RcpspActivity& act = d.activities[a];
        int mode = d.activityModes[s.mode[a]].mode;
        ASSERT_EQ(s.completion[a], s.start[a] + d.modes[mode].time);
        ASSERT_GE(s.start[a], 0);
        ASSERT_LT(s.completion[a], d.horizon);
        // Under rule 3 both activities must use the same position in their own mode lists, not the
        // same mode.
        if (act.modeRule == 3) {
            ASSERT_EQ(d.activityModes[s.mode[a]].position, d.activityModes[s.mode[act.ruleActivity]].position);
        }
    }
    for (int p = 1; p <= d.numPrecedences(); ++p) {
        const RcpspPrecedence& q = d.precedences[p];
        int lag = q.kind == RCPSP_IMMEDIATE ? 0 : q.lag;
        ASSERT_GE(s.start[q.successor], s.completion[q.predecessor] + lag) << q.name;
        if (q.kind != RCPSP_IMMEDIATE) continue;
        int r = q.resource;
        // The pair binds through resource r, so nothing is checked unless the chosen modes of both
        // partners use it.
        if (!mode_uses(d, s.mode[q.predecessor], r) || !mode_uses(d, s.mode[q.successor], r)) continue;
        for (int x = 1; x <= n; ++x) {
            if (x == q.predecessor || x == q.successor || !mode_uses(d, s.mode[x], r)) continue;
            // The gap is half open. If the first partner completes at 5 and the second starts at
            // 8, another user of the resource may not start at 5, 6 or 7, but may start at 8.
            bool inside = s.start[x] >= s.completion[q.predecessor] && s.start[x] < s.start[q.successor];
            ASSERT_FALSE(inside) << d.activities[x].name << " starts between " << d.activities[q.predecessor].name
                                 << " and " << d.activities[q.successor].name;
        }
    }
    for (int r = 1; r <= d.numResources(); ++r) {
        std::vector<int64_t> u = usage(d, s, r);
        for (const RcpspCapacity& c : d.resources[r].segments)
            for (int k = c.from + 1; k <= c.to; ++k) {
                if (c.weight == RCPSP_INF) {
                    ASSERT_LE(u[static_cast<size_t>(k)], c.amount) << "resource " << r << " unit " << k;
                }
            }
    }
}

// A random instance: n inner activities, `resources` resources with capacities
// that vary over time (hard or soft), 1-3 modes per activity with amounts
// that vary over the processing time, forward precedences with lags, a few
// immediate pairs and mode-order pairs, and linear constraints of every term
// kind.
inline void random_instance(Instance& in, std::mt19937& rng, int n, int resources) {
    // Both bounds are included.
    auto U = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    const int H = in.d.horizon;
    std::vector<int> res;
    for (int r = 0; r < resources; ++r) {
        std::vector<int> amounts(static_cast<size_t>(H)), weights(static_cast<size_t>(H));
        bool hard = U(0, 1) == 0;
        int step = U(5, 40);
        for (int k = 0; k < H; ++k) {
            int block = k / step;
            // Capacity and weight change with the block number. With step 10, a soft resource at k
            // = 42 is in block 4 and gets amount 2 + 1 = 3 and weight 1 + 4 = 5. In blocks 3, 7
            // and so on the weight is 0, so overuse is free there.
            amounts[static_cast<size_t>(k)] = hard ? 4 + (block % 2) : 2 + (block % 3);
            weights[static_cast<size_t>(k)] = hard ? RCPSP_INF : (block % 4 == 3 ? 0 : 1 + block % 5);
        }
        res.push_back(in.resource(amounts, weights));
    }
    std::vector<int> acts;
    std::vector<int> modeCount;
    for (int i = 0; i < n; ++i) {
        int k = U(1, 3);
        // Mode-order partners need equal mode counts: every third activity
        // copies the count of the one before.
        if (i % 3 == 2) k = modeCount.back();
        std::vector<int> modes;
        for (int j = 0; j < k; ++j) {
            int t = U(1, 6);
            std::vector<Use> uses;
            for (int r : res) {
                if (U(0, 2) == 0) continue;
                std::vector<int> a(static_cast<size_t>(t));
                // Amounts stay at 3 or less, below the smallest hard capacity of 4, so a single
                // activity fits a hard resource at any time.
                for (int& x : a) x = U(0, 3);
                uses.push_back({r, a});
            }
            modes.push_back(in.mode(t, uses));
        }
        acts.push_back(in.activity(modes));
        modeCount.push_back(k);
        // The rule applies to the activity just declared and names the one before it, so this must
        // run before the next declaration.
        if (i % 3 == 2 && U(0, 1) == 0) rcpsp_set_mode_rule(in.d, 3, acts[acts.size() - 2]);
    }
    // j > i makes the links run from lower to higher numbers. That rules out cycles and keeps the
    // default order of solution() valid.
    for (int i = 0; i < n; ++i)
        for (int j = i + 1; j < n; ++j)
            if (U(0, 99) < 12) in.precedence(acts[static_cast<size_t>(i)], acts[static_cast<size_t>(j)], U(0, 2));
    // Picks one of the resources for the pair, so resources must be at least 1.
    for (int i = 0; i + 1 < n; ++i)
        if (U(0, 99) < 25) in.immediate(acts[static_cast<size_t>(i)], acts[static_cast<size_t>(i + 1)], res[static_cast<size_t>(U(0, resources - 1))]);
    for (int c = 0; c < 3; ++c) {
        std::vector<RcpspTerm> terms;
        for (int t = 0; t < 3; ++t) {
            int a = acts[static_cast<size_t>(U(0, n - 1))];
            int kind = U(1, 4);
            int mode = 0;
            // A mode term gets a specific mode. Other kinds get one in about a third of the cases
            // and otherwise keep 0, which means any mode.
            if (kind == RCPSP_TERM_MODE || U(0, 2) == 0) {
                const std::vector<int>& ms = in.d.activities[a].modes;
                // Terms hold mode numbers, so the activity-mode number from the list is translated
                // first.
                mode = in.d.activityModes[ms[static_cast<size_t>(U(0, static_cast<int>(ms.size()) - 1))]].mode;
            }
            terms.push_back({kind, a, mode, U(-3, 3)});
        }
        in.constraint(U(1, 5), U(-1, 1), U(0, 30), terms);
    }
    in.makespanWeight = U(0, 2);
    in.finish();
}

}  // namespace rcpsptest
