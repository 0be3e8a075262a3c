// Finite-difference preparation: one objective of 2,000 variables (dense
// pattern, 2,000 groups) and a banded problem of 100,000 variables (each
// function on three neighbours), pairs handed in by a stand-in for the
// gradient-list set-up.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <utility>
#include <vector>

#include "prep/finite_diff.h"

namespace {

std::vector<std::pair<int32_t, int32_t>> g_pairs;

// The number of pairs is set before the capacity check, so it is known even when the call ends
// with error 10 and writes no pairs. On success ierr is left as the caller set it.
int given_pairs(const int32_t*, const int32_t*, const int32_t* capacity, int32_t* npairs, int32_t* nlinear,
                int32_t* rows, int32_t* cols, double* vals, int32_t* ierr) {
    *nlinear = 0;
    *npairs = static_cast<int32_t>(g_pairs.size());
    if (*npairs > *capacity) {
        *ierr = 10;
        return 0;
    }
    for (size_t k = 0; k < g_pairs.size(); ++k) {
        rows[k] = g_pairs[k].first;
        cols[k] = g_pairs[k].second;
        vals[k] = 0.0;
    }
    return 0;
}

void run(benchmark::State& state, int32_t n, int32_t m, int32_t niwf, int32_t ndwf) {
    fd_hooks().gradient_pairs = &given_pairs;
    std::vector<int32_t> kfun(static_cast<size_t>(m), 0);
    kfun[0] = -1;
    std::vector<int32_t> iwf(static_cast<size_t>(niwf));
    std::vector<double> dwf(static_cast<size_t>(ndwf));
    for (auto _ : state) {
        // These are passed by address and ist is read back afterwards, so each iteration starts
        // again from the same positions instead of going on from the previous result.
        int32_t ist = 3, idst = 1, ierr = 0;
        fdprep(&n, &m, kfun.data(), iwf.data(), &niwf, dwf.data(), &ndwf, &ist, &idst, &ierr);
        if (ierr != 0) state.SkipWithError("fdprep failed");
        benchmark::DoNotOptimize(ist);
    }
    // Both counters describe the last preparation; the input is the same each time.
    state.counters["groups"] = fd_state.nft;
    state.counters["nehfd"] = fd_state.nehfd;
}

void BM_FdprepOneDenseFunction(benchmark::State& state) {
    const int32_t n = 2000;
    g_pairs.clear();
    // All variables meet in function 1, so no two can be perturbed together and each needs a group
    // of its own.
    for (int32_t j = 1; j <= n; ++j) g_pairs.push_back({1, j});
    run(state, n, 1, 8000000, 4000000);
}
BENCHMARK(BM_FdprepOneDenseFunction)->Unit(benchmark::kMillisecond);

void BM_FdprepBanded(benchmark::State& state) {
    // Two functions fewer than variables keep i + 2 in range: the last function, 99,998, uses
    // variables 99,998 to 100,000.
    const int32_t n = 100000, m = n - 2;
    g_pairs.clear();
    for (int32_t i = 1; i <= m; ++i)
        for (int32_t d = 0; d < 3; ++d) g_pairs.push_back({i, i + d});
    run(state, n, m, 8000000, 4000000);
}
BENCHMARK(BM_FdprepBanded)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
