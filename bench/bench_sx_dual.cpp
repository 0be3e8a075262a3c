// The dual re-solve of the simplex object: from the stored optimal basis of
// an LP, one upper bound is tightened below the column's value and
// dualResolve re-solves (reported as dual iterations per second), on sc105
// and stocfor1 (read from ../shared/bench/lp/netlib; KELVO_NETLIB_DIR
// overrides) and on a generated sparse covering LP of 20,000 rows; and the
// save plus load of a basis snapshot.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

// The tests' harness names the tests' data folder; unused here.
#define KELVO_TEST_DATA_DIR ""
#include "../tests/simplex/sx_lp_harness.h"
#include "../tests/tools/mps_read.cpp"
#include "netlib_graph.h"
#include "simplex/sx_ad.h"

namespace {

using sxlp::Harness;
using sxlp::kInf;
using sxlp::Lp;

// min c'x, 0 <= x <= 10, rows a'x >= b with about five entries each.
Lp covering(int m, int n, unsigned seed) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> coef(0.5, 2.0), rhs(1.0, 5.0), cost(1.0, 3.0);
    std::uniform_int_distribution<int> col(0, n - 1);
    Lp lp;
    lp.n = n;
    lp.m = m;
    for (int j = 0; j < n; ++j) {
        lp.cost.push_back(cost(rng));
        lp.colLower.push_back(0.0);
        lp.colUpper.push_back(10.0);
    }
    for (int i = 0; i < m; ++i) {
        std::vector<int> used;
        // Taking column i % n gives every column an entry when m >= n. The four random picks may
        // repeat a column, so duplicates are dropped before the entries are added, and a row ends
        // with one to five.
        used.push_back(i % n);
        for (int t = 0; t < 4; ++t) used.push_back(col(rng));
        std::sort(used.begin(), used.end());
        used.erase(std::unique(used.begin(), used.end()), used.end());
        for (int j : used) lp.A.push_back({i, j, coef(rng)});
        // The row can be met: one column at its upper bound 10 with a coefficient of at least 0.5
        // contributes 5, and no right-hand side exceeds that.
        lp.rowLower.push_back(rhs(rng));
        lp.rowUpper.push_back(kInf);
    }
    return lp;
}

// Slack basis, dual feasible for a covering LP; then the dual solve.
void solve_from_slacks(SxAD& a) {
    a.clearBasis();
    const int m = a.numRows(), nc = a.numCols();
    a.activeRows_.setCount(m);
    a.activeRows_.iota(0, 1);
    a.rowPos_.setCount(m);
    a.rowPos_.iota(0, 1);
    std::vector<char> basic(nc, 0);
    // head_ first takes one basic column per row, the slack, or the artificial where slackOf_ is
    // negative. The remaining columns follow from position m on, with nbStatus_ running parallel
    // to that part.
    for (int i = 0; i < m; ++i) {
        const int j = a.slackOf_[i] >= 0 ? a.slackOf_[i] : a.artificialOf_[i];
        a.head_.push(j);
        basic[j] = 1;
    }
    a.nBasic_ = m;
    for (int j = 0; j < nc; ++j)
        if (!basic[j]) {
            a.head_.push(j);
            // With the slacks basic, the structural reduced costs are the costs themselves,
            // between 1 and 3, so the lower bound is their dual feasible side.
            a.nbStatus_.push(kNbLower);
            a.nAtLower_ += 1;
        }
    a.nNonbasic_ = a.head_.count - m;
    a.value_.zeros(a.head_.count);
    a.initRowFlags();
    a.setupRowCopy();
    a.rebuildPositions();
    a.setupNonbasicCopy();
    a.beginSolve();
    a.updateGradient();
    a.iterLimitDual_ = -1;
    a.dualResolve(1, 0, 0);
}

struct Prepared {
    Harness h;
    std::unique_ptr<SxBasis> basis;
    int column = -1;
    double upper = 0.0, tightened = 0.0;
    int type = 0, tightType = 0;
    bool ok = false;

    void finish() {
        SxAD& a = h.a;
        if (a.status_ != 3) return;
        SxVec<double> x;
        a.solution(x);
        // Halving the largest value, say from 8 to 4, makes the old optimum break the new bound as
        // long as that value is positive. Ties keep the first column.
        for (int j = 0; j < h.lp.n; ++j)
            if (column < 0 || x[j] > x[column]) column = j;
        type = a.boundType_[column];
        upper = a.upper_[column];
        tightened = 0.5 * x[column];
        // The tightened column has an upper bound even if it had none before, so its type changes
        // along with the bound; whether it has a lower bound is kept.
        tightType = bound_class.hasLower[type] ? 1 : 3;
        basis = std::make_unique<SxBasis>(a);
        ok = true;
    }
};

Prepared& netlib_instance(const std::string& name) {
    static std::map<std::string, std::unique_ptr<Prepared>> cache;
    // A failed read stays in the cache too, with ok false, and is not tried again. Google
    // Benchmark may call a benchmark function several times to settle the iteration count, and the
    // cache spares a new solve on each call.
    auto& slot = cache[name];
    if (slot) return *slot;
    slot = std::make_unique<Prepared>();
    mpsread::Problem p;
    std::string err;
    if (!mpsread::read_mps(netlib_graph::netlibDir() + "/" + name + ".mps.gz", p, &err)) return *slot;
    slot->h.load(Lp::fromMps(p));
    slot->h.a.tightenOn_ = 0;
    slot->h.solve();
    slot->finish();
    return *slot;
}

Prepared& generated_instance() {
    static std::unique_ptr<Prepared> g;
    if (g) return *g;
    g = std::make_unique<Prepared>();
    g->h.load(covering(20000, 20000, 5));
    g->h.a.tightenOn_ = 0;
    solve_from_slacks(g->h.a);
    g->finish();
    return *g;
}

void run_resolve(benchmark::State& state, Prepared& p) {
    if (!p.ok) {
        state.SkipWithError("instance not available or not solved");
        return;
    }
    SxAD& a = p.h.a;
    a.iterLimitDual_ = -1;
    int64_t iterations = 0;
    for (auto _ : state) {
        state.PauseTiming();
        // The original basis and bounds come back first, undoing the previous resolve, and the
        // basic values are computed with them. The tighter bound is set only afterwards, so the
        // column still has its old value, for instance 8 against a new bound of 4, and the timed
        // call has to repair that.
        a.loadBasis(*p.basis);
        a.boundType_[p.column] = p.type;
        a.upper_[p.column] = p.upper;
        a.setupNonbasicCopy();
        a.refactor();
        a.computeBasicValues();
        a.boundType_[p.column] = p.tightType;
        a.upper_[p.column] = p.tightened;
        a.beginSolve();
        state.ResumeTiming();
        a.dualResolve(1, 0, 0);
        iterations += a.iterCount_;
    }
    // This counter divides by the measured time, which leaves out the paused set-up; the next
    // divides by the benchmark iterations, so 12000 over 1000 resolves gives 12.
    state.counters["dual_iterations"] = benchmark::Counter(static_cast<double>(iterations), benchmark::Counter::kIsRate);
    state.counters["iterations_per_resolve"] = benchmark::Counter(static_cast<double>(iterations), benchmark::Counter::kAvgIterations);
}

void BM_DualResolveSc105(benchmark::State& s) { run_resolve(s, netlib_instance("sc105")); }
void BM_DualResolveStocfor1(benchmark::State& s) { run_resolve(s, netlib_instance("stocfor1")); }
void BM_DualResolveGenerated20k(benchmark::State& s) { run_resolve(s, generated_instance()); }

void BM_SnapshotSaveLoad(benchmark::State& state) {
    Prepared& p = netlib_instance("stocfor1");
    if (!p.ok) {
        state.SkipWithError("instance not available");
        return;
    }
    SxBasis b;
    for (auto _ : state) {
        p.h.a.saveBasis(b);
        benchmark::DoNotOptimize(p.h.a.loadBasis(b));
    }
    state.counters["snapshots"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

}  // namespace

BENCHMARK(BM_DualResolveSc105)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DualResolveStocfor1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DualResolveGenerated20k)->Unit(benchmark::kMillisecond);
// Shares the cached stocfor1 object with BM_DualResolveStocfor1, so after that benchmark it saves
// and loads the basis left by the last resolve, with the tightened bound still set.
BENCHMARK(BM_SnapshotSaveLoad)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
