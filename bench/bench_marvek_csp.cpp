// The Marvek engine's mode-selection search: repair iterations on 200
// variables of 3 values under 4 budget rows, and the re-synchronisation after
// one changed value.
#include <benchmark/benchmark.h>

#include <memory>
#include <random>
#include <vector>

#include "marvek/csp.h"

namespace {

struct Budgets {
    std::unique_ptr<CSP> csp;
    std::vector<std::unique_ptr<CSP::Linear>> rows;
    std::vector<int> target;

    explicit Budgets(unsigned seed) {
        const int n = 200, d = 3;
        std::mt19937 gen(seed);
        std::uniform_int_distribution<int> coef(1, 9), val(0, d - 1);
        csp.reset(make_csp(std::vector<int>(n, d)));
        for (int i = 0; i < n; ++i) target.push_back(val(gen));
        for (int r = 0; r < 4; ++r) {
            rows.emplace_back(new CSP::Linear(csp.get()));
            CSP::Linear& row = *rows.back();
            for (int i = 0; i < n; ++i) {
                for (int k = 0; k < d; ++k) {
                    const int c = coef(gen);
                    row.terms.push_back({c, i, k});
                    if (k == target[static_cast<size_t>(i)]) row.bound += c;
                }
            }
        }
        csp->prepare();
    }
};

// Each repair starts from the all-zero vector; items are iterations.
void BM_RepairIterations(benchmark::State& state) {
    Budgets b(7);
    b.csp->setIterationLimit(100000);
    int64_t iterations = 0;
    std::vector<int> zeros(200, 0), values;
    for (auto _ : state) {
        values = zeros;
        iterations += b.csp->solve(0, values, 200) - 1;
        benchmark::DoNotOptimize(values.data());
    }
    state.SetItemsProcessed(iterations);
}
BENCHMARK(BM_RepairIterations);

// One value changes between calls; no iteration (limit 0).
void BM_ResyncOneValue(benchmark::State& state) {
    Budgets b(11);
    b.csp->setIterationLimit(0);
    std::vector<int> values = b.target;
    b.csp->solve(0, values, 200);
    int i = 0;
    for (auto _ : state) {
        values[static_cast<size_t>(i)] = (values[static_cast<size_t>(i)] + 1) % 3;
        b.csp->solve(0, values, 200);
        i = (i + 1) % 200;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ResyncOneValue);

}  // namespace

BENCHMARK_MAIN();
