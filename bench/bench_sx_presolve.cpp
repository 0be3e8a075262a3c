// Bound changes with their row-activity updates, and one full presolve pass,
// on a generated sparse model: 20,000 rows over 50,000 columns, five
// entries per column. The presolve model is 0/1 (knapsack rows of random
// capacity); the bound-change model has continuous columns in [0, 10].
#include <benchmark/benchmark.h>

#include <memory>
#include <random>

#include "simplex/sx_ad.h"

namespace {

// Builds a random model by writing the solver object's fields directly, then times two kinds of
// work on it. The bound-change benchmark keeps one model for its whole run, so its bounds go on
// shrinking from one iteration to the next. The presolve benchmark builds a new model for every
// iteration with the clock paused.
constexpr int kRows = 20000, kCols = 50000, kPerCol = 5;

// Loads the model: column codes `code` in [0, 1] (binary) or [0, 10], one
// upper-bounded slack per row.
std::unique_ptr<SxAD> make_model(int code, unsigned seed) {
    auto a = std::make_unique<SxAD>();
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> row(0, kRows - 1), coef(1, 9);
    const int nc = kCols + kRows;
    a->colKind_.zeros(nc);
    SxVec<int> r, c;
    SxVec<double> v;
    std::vector<double> rowSum(kRows, 0.0);
    for (int j = 0; j < kCols; ++j)
        for (int t = 0; t < kPerCol; ++t) {
            // Rows are drawn with replacement, so a column may name the same row twice; rowSum
            // counts both coefficients.
            const int i = row(rng);
            const double a_ij = coef(rng);
            r.push(i);
            c.push(j);
            v.push(a_ij);
            rowSum[i] += a_ij;
        }
    for (int i = 0; i < kRows; ++i) {
        a->colKind_[kCols + i] = 1;
        r.push(i);
        c.push(kCols + i);
        v.push(-1.0);
    }
    a->loadMatrix(nc, kRows, r, c, v);
    const int total = a->numCols();
    a->boundType_.fill(total, code);
    a->lower_.zeros(total);
    a->upper_.fill(total, code == 8 ? 1.0 : 10.0);
    a->intLower_.zeros(total);
    a->intUpper_.fill(total, 1);
    std::uniform_real_distribution<double> frac(0.2, 0.9);
    for (int i = 0; i < kRows; ++i) {
        const int s = kCols + i;
        a->boundType_[s] = 3;
        a->lower_[s] = 0.0;
        // The limit is 20 to 90 percent of the row's largest activity: with rowSum 25, fraction
        // 0.5 and columns up to 10, it is 125 against a possible 250. This must follow the fills
        // above, which give slacks the column bounds.
        a->upper_[s] = rowSum[i] * frac(rng) * (code == 8 ? 1.0 : 10.0);
    }
    a->rowConst_.zeros(kRows);
    a->setupRowCopy();
    a->initRowFlags();
    a->resetRowActivity();
    a->classifyRows();
    a->prepareChangeSets();
    return a;
}

void BM_BoundChangesWithActivity(benchmark::State& state) {
    auto a = make_model(1, 5);
    for (int i = 0; i < kRows; ++i) a->rowActivityBounds(i);
    std::mt19937 rng(9);
    std::uniform_int_distribution<int> col(0, kCols - 1);
    int64_t changes = 0;
    for (auto _ : state) {
        for (int t = 0; t < 10000; ++t) {
            const int j = col(rng);
            // Repeated hits compound, 10 to 9.99 to 9.98001, and the bound stays above the lower
            // bound 0.
            a->tightenUpper(j, a->upper_[j] * 0.999);
        }
        // Cleared inside the timed loop, so the rate includes this cost once per 10,000 changes.
        a->clearChangeSets();
        changes += 10000;
    }
    state.SetItemsProcessed(changes);
}
BENCHMARK(BM_BoundChangesWithActivity)->Unit(benchmark::kMicrosecond);

void BM_PresolvePassFull(benchmark::State& state) {
    unsigned seed = 1;
    for (auto _ : state) {
        state.PauseTiming();
        // The seed advances so that each iteration presolves a different model; the counters below
        // keep the last one's figures.
        auto a = make_model(8, seed++);
        state.ResumeTiming();
        a->presolvePass(0);
        benchmark::DoNotOptimize(a->presolveTightenings_);
        state.PauseTiming();
        state.counters["tightenings"] = static_cast<double>(a->presolveTightenings_);
        state.counters["removed"] = static_cast<double>(a->presolveRemovals_);
        a.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_PresolvePassFull)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

BENCHMARK_MAIN();
