// Schedule construction and schedule search of the Marvek engine on
// generated instances of 30 and 120 activities, 4 resources, with 1 and 3
// modes per activity: constructions per second and search iterations per
// second.
#include <benchmark/benchmark.h>

#include <random>
#include <string>
#include <vector>

#include "marvek/marvek_impl.h"

namespace {

// Activities with random durations and requirements on four resources,
// three random precedences each, due dates and a preprocessed engine whose
// `current` record holds the index order.
void buildInstance(MarvekImpl& e, int activities, int modesPer, unsigned seed) {
    // Fixed seeds give the same instance on every run, so timings of two builds can be compared.
    std::mt19937 gen(seed);
    auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(gen); };
    // The zero-length mode is declared first, so source and sink can both take it as mode 0. They
    // are activities 0 and 1, and the generated ones follow from 2; the precedences and the order
    // chain below count on this numbering.
    e.declareMode("dummy", 0);
    e.declareActivity("source");
    e.declareActivity("sink");
    e.addMode(0, 0);
    e.addMode(1, 0);
    std::vector<int> res;
    for (int r = 0; r < 4; ++r) {
        res.push_back(e.declareResource("r" + std::to_string(r)));
        // A capacity is at least 4 and a requirement at most 4, so a single activity fits on an
        // otherwise empty resource in whichever mode it runs.
        e.setCapacity(res.back(), pick(4, 8), 1, INF);
    }
    for (int i = 0; i < activities; ++i) {
        const int a = e.declareActivity("a" + std::to_string(i));
        for (int m = 0; m < modesPer; ++m) {
            const int d = pick(1, 10);
            const int mode = e.declareMode("a" + std::to_string(i) + "_" + std::to_string(m), d);
            for (int r : res) {
                if (pick(0, 1)) e.setRequirements(mode, r, pick(1, 4), 1, d, 0, false);
            }
            e.addMode(a, mode);
        }
        e.setDueDate(a, pick(5, 4 * activities), true);
        if (i > 0) {
            // Predecessors are drawn from 2 to i + 1, below the activity's own index i + 2, so no
            // cycle can arise: for i = 5, activity 7 follows three draws from 2 to 6, which may
            // coincide.
            for (int k = 0; k < 3; ++k) e.addTemporal(2 + pick(0, i - 1), a, 3, 0);
        }
    }
    e.solve(0);
    const int n = e.getNumActivities();
    SolutionRecord& cur = e.solutions[static_cast<size_t>(e.role.current)];
    // Links source, generated activities in index order, sink, then the end marker n. With n = 5
    // the chain is 0, 2, 3, 4, 1, 5. As predecessors have lower indices, this order respects the
    // precedences.
    int prev = 0;
    for (int a = 2; a <= n; ++a) {
        const int x = a == n ? 1 : a;
        cur.next[static_cast<size_t>(prev)] = x;
        cur.prev[static_cast<size_t>(x)] = prev;
        prev = x;
    }
    cur.next[1] = n;
    cur.prev[static_cast<size_t>(n)] = 1;
}

void BM_Construction(benchmark::State& state) {
    MarvekImpl e;
    buildInstance(e, static_cast<int>(state.range(0)), static_cast<int>(state.range(1)), 3);
    SolutionRecord& cur = e.solutions[static_cast<size_t>(e.role.current)];
    for (auto _ : state) {
        e.buildSchedule(cur);
        benchmark::DoNotOptimize(cur.objective);
    }
    state.counters["constructions/s"] = benchmark::Counter(static_cast<double>(state.iterations()),
                                                          benchmark::Counter::kIsRate);
}
BENCHMARK(BM_Construction)->Args({30, 1})->Args({30, 3})->Args({120, 1})->Args({120, 3});

void BM_SearchIterations(benchmark::State& state) {
    const int iterations = 50;
    int64_t done = 0;
    for (auto _ : state) {
        // A search alters its engine, so each iteration gets a new one with a schedule already
        // built, all outside the timing.
        state.PauseTiming();
        MarvekImpl e;
        buildInstance(e, static_cast<int>(state.range(0)), static_cast<int>(state.range(1)), 5);
        e.setIterationLimit(iterations);
        SolutionRecord& cur = e.solutions[static_cast<size_t>(e.role.current)];
        e.buildSchedule(cur);
        state.ResumeTiming();
        e.search(0);
        // The engine's own count is summed instead of assuming 50 per search, so the rate holds
        // even if a search ends early.
        done += e.getNumIterations();
    }
    state.counters["iterations/s"] = benchmark::Counter(static_cast<double>(done), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_SearchIterations)->Args({30, 1})->Args({30, 3})->Args({120, 1})->Args({120, 3})->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
