// The temporal network of the Marvek engine on precedence networks of 200,
// 1,000 and 3,000 activities: all longest paths, and the grouped order.
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "marvek/temporal_network.h"

namespace {

// Start and completion nodes per activity as the engine builds them: spans,
// the source before and the sink after every activity, and three random
// finish-to-start precedences per activity.
void buildTimeNetwork(TemporalNetwork& t, int activities, unsigned seed) {
    std::mt19937 gen(seed);
    std::uniform_int_distribution<int> span(1, 10);
    t.init(2 * activities);
    for (int a = 0; a < activities; ++a) {
        const int s = span(gen);
        t.addEdge(2 * a, 2 * a + 1, s);
        t.addEdge(2 * a + 1, 2 * a, -(s + 5));
    }
    for (int a = 2; a < activities; ++a) {
        t.addEdge(1, 2 * a, 0);
        t.addEdge(2 * a + 1, 2, 0);
    }
    for (int a = 3; a < activities; ++a) {
        for (int k = 0; k < 3; ++k) {
            const int b = 2 + static_cast<int>(gen() % static_cast<unsigned>(a - 2));
            t.addEdge(2 * b + 1, 2 * a, 0);
        }
    }
}

void BM_LongestPaths(benchmark::State& state) {
    const int activities = static_cast<int>(state.range(0));
    for (auto _ : state) {
        state.PauseTiming();
        TemporalNetwork t;
        buildTimeNetwork(t, activities, 9);
        state.ResumeTiming();
        benchmark::DoNotOptimize(t.computeLongestPaths());
    }
}
BENCHMARK(BM_LongestPaths)->Arg(200)->Arg(1000)->Arg(3000)->Unit(benchmark::kMillisecond);

void BM_SortTopologically(benchmark::State& state) {
    const int activities = static_cast<int>(state.range(0));
    std::mt19937 gen(4);
    TemporalNetwork t;
    t.init(activities);
    for (int a = 1; a < activities; ++a) {
        t.addEdge(0, a, 0);
        for (int k = 0; k < 3 && a > 1; ++k) t.addEdge(1 + static_cast<int>(gen() % static_cast<unsigned>(a - 1)), a, 0);
    }
    std::vector<int> priority(static_cast<size_t>(activities)), group(static_cast<size_t>(activities));
    for (int a = 0; a < activities; ++a) {
        priority[static_cast<size_t>(a)] = static_cast<int>(gen() % 1000);
        group[static_cast<size_t>(a)] = static_cast<int>(gen() % 20);
    }
    for (auto _ : state) benchmark::DoNotOptimize(t.sortTopologically(priority, group));
    state.SetItemsProcessed(state.iterations() * activities);
}
BENCHMARK(BM_SortTopologically)->Arg(200)->Arg(1000)->Arg(3000);

}  // namespace

BENCHMARK_MAIN();
