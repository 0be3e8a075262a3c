// The cleaning on a chain of 20,000 equality rows x(i) = x(i-1) with
// x(1) = 1, numbered last to first, so that each pass of the fixing frees
// only the next row of the chain: 20,000 passes.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>

#include "../tests/prep/hand_problem.h"
#include "kelvo/param_arrays.h"
#include "prep/calc_params.h"
#include "prep/clean.h"
#include "prep/work_area.h"

namespace {

handtest::HandProblem chain(int32_t n) {
    handtest::HandProblem p;
    for (int32_t j = 1; j <= n; ++j) p.vars.push_back({3, 0.0, 10.0, 0.0});
    p.funs.push_back({-1, 0.0, 0.0});
    for (int32_t j = 1; j <= n; ++j) p.lin.emplace_back(1, j, 1.0);
    // Function 1 + k holds the row of x(n + 1 - k).
    for (int32_t k = 1; k <= n; ++k) {
        const int32_t j = n + 1 - k;
        p.funs.push_back({0, j == 1 ? 1.0 : 0.0, 0.0});
        p.lin.emplace_back(1 + k, j, 1.0);
        if (j > 1) p.lin.emplace_back(1 + k, j - 1, -1.0);
    }
    p.maxint = 60 * n + 1000;
    p.maxdou = 40 * n + 1000;
    return p;
}

// Linear rows: no nonlinear part to evaluate.
int no_values(const int32_t*, const int32_t* count, const double*, double* f, int32_t* ierr) {
    for (int32_t i = 0; i < *count; ++i) f[i] = 0.0;
    *ierr = 0;
    return 0;
}

void BM_CleanChain(benchmark::State& state) {
    const int32_t n = static_cast<int32_t>(state.range(0));
    intary[2] = 1;
    calcprm::ifdf = 0;
    clean_evaluator() = no_values;
    for (auto _ : state) {
        state.PauseTiming();
        handtest::HandProblem p = chain(n);
        PrepAreas& a = p.build();
        prep_mem = PrepMemState{};
        state.ResumeTiming();
        const int r = clean(a);
        benchmark::DoNotOptimize(r);
        if (r != 0 || prep_scalars.nrln != n) {
            std::printf("clean %d, %d records\n", r, prep_scalars.nrln);
            state.SkipWithError("chain not fixed");
        }
    }
}
BENCHMARK(BM_CleanChain)->Arg(2000)->Arg(20000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
