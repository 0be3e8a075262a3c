// Piecewise-constant functions of the Marvek engine: random edits on a
// function of 10,000 pieces, and book plus release of a 50-segment execution
// pattern on a resource already holding 1,000 bookings.
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "marvek/marvek_impl.h"

namespace {

void BM_RandomEdits(benchmark::State& state) {
    DiscreteFunction f(0, 20000, 0);
    for (int t = 0; t < 20000; t += 4) f.setKey(t % 7 + 1, t, t + 1);  // 10,000 pieces
    std::mt19937 gen(3);
    std::uniform_int_distribution<int> at(0, 19990), len(0, 8), val(-3, 3);
    for (auto _ : state) {
        const int from = at(gen), to = from + len(gen);
        const int v = val(gen);
        if (v & 1) {
            f.addKey(v, from, to);
        } else {
            f.setKey(v, from, to);
        }
        benchmark::DoNotOptimize(f.cursor);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_RandomEdits);

void BM_BookAndRelease(benchmark::State& state) {
    MarvekImpl::Resource r("r", 0);
    r.capacity.setKey(1000, 1, INF);
    r.reset();
    std::mt19937 gen(5);
    std::uniform_int_distribution<int> at(1, 20000), len(0, 5);
    for (int k = 0; k < 1000; ++k) {
        const int from = at(gen);
        r.consume(from, from + len(gen), 1, 10 + k);
    }
    // Start, 48 processing segments with pauses between some, completion.
    MarvekImpl::Mode m("m", 0, 96);
    m.setRequirements(r, 2, 1, 40, 0, false);
    m.setRequirements(r, 3, 41, 96, 0, false);
    m.setRequirements(r, 1, 0, 96, 1, false);
    std::vector<ExecutionSegment> pattern{{5000, 5000, 0}};
    int t = 5000;
    for (int s = 0; s < 48; ++s) {
        pattern.push_back({t, t + 1, 2});
        t += 1 + (s % 3 == 0 ? 2 : 0);
    }
    pattern.push_back({t, t, 0});
    MarvekImpl engine;
    for (auto _ : state) {
        engine.occupy(5, m, pattern, 1);
        engine.occupy(5, m, pattern, -1);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_BookAndRelease);

}  // namespace

BENCHMARK_MAIN();
