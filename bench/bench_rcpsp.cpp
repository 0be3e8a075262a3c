// The rcpsp engine on generated instances of 30, 120 and 300 activities with
// 4 resources: one construction and evaluation of a random
// precedence-compatible order (items = schedules), and one tabu step.
#include <benchmark/benchmark.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

#include "sched/rcpsp.h"

namespace {

using SolutionPtr = std::unique_ptr<RcpspSolution, void (*)(RcpspSolution*)>;

// Activities with 1-3 modes of 1-10 periods over 4 resources, 1-3
// predecessors each among the earlier ones, a few immediate pairs, capacities
// that are hard on two resources and soft on the others, due dates on every
// fifth activity and the makespan.
void generate(RcpspData& d, int n, unsigned seed) {
    std::mt19937 rng(seed);
    auto U = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    rcpsp_options o;
    rcpsp_set_default_options(o);
    rcpsp_init_data(d, o);
    // The horizon leaves ample slack: for n = 30 it is 700 periods, while the longest possible
    // modes laid end to end take 300.
    const int H = 20 * n + 100;
    rcpsp_set_horizon(d, H);
    std::vector<int> res;
    for (int r = 0; r < 4; ++r) {
        std::vector<int> amounts(static_cast<size_t>(H)), weights(static_cast<size_t>(H));
        for (int k = 0; k < H; ++k) {
            // Capacity moves through 8, 9 and 10 in blocks of 50 periods and then starts over, so
            // period 150 is back at 8. A mode needs at most 5 of a resource, so one activity alone
            // stays within it.
            amounts[static_cast<size_t>(k)] = 8 + (k / 50) % 3;
            weights[static_cast<size_t>(k)] = r < 2 ? RCPSP_INF : 3;
        }
        // The capacity call names no resource: it applies to the one declared just before. Modes,
        // activities and constraints are filled in the same way, so each declaration must be
        // directly followed by its own settings.
        res.push_back(rcpsp_declare_resource(d, "r" + std::to_string(r)));
        rcpsp_set_resource_capacity(d, H, amounts.data(), weights.data());
    }
    int dummy = rcpsp_declare_mode(d, "m-1");
    rcpsp_set_mode_time(d, 0);
    // Modes are declared in a first pass and remembered per activity, then attached in a second
    // pass when the activities exist.
    std::vector<std::vector<int>> modes(static_cast<size_t>(n) + 1);
    for (int a = 1; a <= n; ++a) {
        int k = U(1, 3);
        for (int j = 0; j < k; ++j) {
            int m = rcpsp_declare_mode(d, "m" + std::to_string(d.numModes()));
            int t = U(1, 10);
            rcpsp_set_mode_time(d, t);
            for (int r : res) {
                if (U(0, 1)) continue;
                // The amount is drawn once and repeated for all t periods, so a mode's need is
                // constant over its length.
                std::vector<int> amounts(static_cast<size_t>(t), U(1, 5));
                rcpsp_add_mode_resource(d, r, amounts.data());
            }
            modes[static_cast<size_t>(a)].push_back(m);
        }
    }
    // Activities are numbered from 1: the source is 1, the generated activity called a5 is 6, and
    // the sink is n + 2.
    rcpsp_declare_activity(d, "a0");
    rcpsp_add_activity_mode(d, dummy);
    for (int a = 1; a <= n; ++a) {
        rcpsp_declare_activity(d, "a" + std::to_string(a));
        for (int m : modes[static_cast<size_t>(a)]) rcpsp_add_activity_mode(d, m);
    }
    const int sink = rcpsp_declare_activity(d, "a" + std::to_string(n + 1));
    rcpsp_add_activity_mode(d, dummy);
    int p = 0;
    for (int a = 3; a <= n + 1; ++a) {
        int k = U(0, 3);
        for (int j = 0; j < k; ++j) {
            // A predecessor always has a lower index than its successor, which keeps the network
            // free of cycles.
            int b = U(2, a - 1);
            rcpsp_declare_precedence(d, "p" + std::to_string(p++), RCPSP_STANDARD, b, a, U(0, 2));
        }
    }
    // For n = 30 this pairs 2 with 3 and 19 with 20. The links again run from lower to higher
    // index, so they add no cycle.
    for (int a = 2; a + 1 <= n + 1; a += 17) {
        rcpsp_declare_precedence(d, "p" + std::to_string(p++), RCPSP_IMMEDIATE, a, a + 1, res[0]);
        rcpsp_merge_groups(d, a, a + 1);
    }
    // Must come after all other precedences, because it looks at the lists they filled: only
    // activities still without a predecessor or successor are tied to the source or the sink.
    for (int a = 2; a <= n + 1; ++a) {
        if (d.activities[a].predecessors.empty())
            rcpsp_declare_precedence(d, "source_a" + std::to_string(a - 1), RCPSP_STANDARD, 1, a, 0);
        if (d.activities[a].successors.empty())
            rcpsp_declare_precedence(d, "a" + std::to_string(a - 1) + "_sink", RCPSP_STANDARD, a, sink, 0);
    }
    // Every fifth activity gets a bound of three times its index on its completion, for example 21
    // for activity 7.
    for (int a = 2; a <= n + 1; a += 5) {
        rcpsp_declare_constraint(d, "c-v" + std::to_string(a), 10);
        rcpsp_add_constraint_term(d, RCPSP_TERM_COMPLETION, a, 0, 1);
        rcpsp_set_constraint_sense(d, -1, 3 * a);
    }
    // With a bound of 0, the excess is the sink's completion time itself, which makes the makespan
    // part of the objective.
    rcpsp_declare_constraint(d, "minSpanAct", 1);
    rcpsp_add_constraint_term(d, RCPSP_TERM_COMPLETION, sink, 0, 1);
    rcpsp_set_constraint_sense(d, -1, 0);
    // The checks and preprocessing work on the finished model, so nothing may be declared after
    // them.
    rcpsp_check_activities(d);
    rcpsp_resolve_mode_rules(d);
    rcpsp_preprocess(d);
}

void BM_RcpspConstructEvaluate(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    RcpspData d;
    generate(d, n, 42);
    rcpsp_options o;
    rcpsp_set_default_options(o);
    rcpsp_init_construction(d);
    rcpsp_random_seed(1);
    // A pool of random orders and modes, made outside the timing.
    std::vector<SolutionPtr> pool;
    for (int k = 0; k < 32; ++k) {
        pool.emplace_back(rcpsp_new_solution(d), rcpsp_free_solution);
        rcpsp_random_order(d, *pool.back());
        rcpsp_initial_modes(o, d, *pool.back(), nullptr);
    }
    SolutionPtr s(rcpsp_new_solution(d), rcpsp_free_solution);
    size_t k = 0;
    int64_t built = 0;
    for (auto _ : state) {
        // The pool is cycled and only read: the order and modes are copied into one reset record,
        // so building never alters the inputs.
        const RcpspSolution& from = *pool[k++ % pool.size()];
        rcpsp_reset_solution(d, *s);
        rcpsp_copy_order(d, *s, from);
        rcpsp_copy_modes(d, *s, from);
        // Construction can fail, and only a built schedule is evaluated. The built counter shows
        // the share that succeeded, while items count every attempt.
        if (rcpsp_construct(d, *s)) {
            rcpsp_evaluate(d, *s);
            ++built;
        }
        benchmark::DoNotOptimize(s->penalty);
    }
    state.SetItemsProcessed(state.iterations());
    state.counters["built"] = static_cast<double>(built) / static_cast<double>(state.iterations());
    rcpsp_free_construction();
}
BENCHMARK(BM_RcpspConstructEvaluate)->Arg(30)->Arg(120)->Arg(300);

void BM_RcpspTabuStep(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    RcpspData d;
    generate(d, n, 42);
    rcpsp_options o;
    rcpsp_set_default_options(o);
    rcpsp_random_seed(1);
    rcpsp_init_search(d);
    rcpsp_tabu_init(2 * d.numActivities());
    rcpsp_tabu_reset(o.initialTenure);
    SolutionPtr cur(rcpsp_new_solution(d), rcpsp_free_solution), best(rcpsp_new_solution(d), rcpsp_free_solution);
    bool ok = false;
    // A random order with random modes may have no feasible schedule, so up to 30 starts are tried
    // before giving up.
    for (int t = 0; t < 30 && !ok; ++t) {
        rcpsp_reset_solution(d, *cur);
        rcpsp_random_order(d, *cur);
        rcpsp_initial_modes(o, d, *cur, nullptr);
        ok = rcpsp_construct(d, *cur);
    }
    if (!ok) {
        state.SkipWithError("no schedule");
        rcpsp_free_search();
        return;
    }
    rcpsp_evaluate(d, *cur);
    // Gives the empty best record a defined penalty before it is first compared with the starting
    // schedule.
    best->penalty = RCPSP_NO_PENALTY;
    rcpsp_keep_better(d, *best, *cur, false);
    int64_t evaluated = 0;
    for (auto _ : state) {
        // The current solution is carried from one iteration to the next, so the loop times
        // successive steps of one search, not repeats of the same step.
        rcpsp_tabu_step(o, d, *best, *cur);
        rcpsp_keep_better(d, *best, *cur, false);
        // The step statistics cover the latest step only, so they are added up here after each
        // one.
        evaluated += rcpsp_last_step().evaluated;
    }
    state.counters["moves/step"] = static_cast<double>(evaluated) / static_cast<double>(state.iterations());
    state.counters["best"] = static_cast<double>(best->penalty);
    cur.reset();
    best.reset();
    rcpsp_free_search();
}
BENCHMARK(BM_RcpspTabuStep)->Arg(30)->Arg(120)->Arg(300)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
