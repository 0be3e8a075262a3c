// Quadratic mode of the simplex: the reduced-Hessian factor's append, delete
// and solve at dimensions 100, 500 and 1000, and the primal quadratic loop on
// a generated convex QP (2,000 variables, banded Q, 500 rows).
#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <vector>

#ifndef KELVO_TEST_DATA_DIR
#define KELVO_TEST_DATA_DIR KELVO_SOURCE_DIR "/tests/data"
#endif
#include "../tests/simplex/sx_lp_harness.h"
#include "simplex/sx_hess_factor.h"

namespace {

void BM_HessAppendDeleteSolve(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    std::mt19937 rng(1);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    // A diagonally dominant SPD matrix, factorised.
    SxHessFactor f;
    f.reset(n);
    for (int j = 0; j < n; ++j) {
        for (int i = 0; i < j; ++i) f.at(i, j) = 0.1 * u(rng) / n;
        f.at(j, j) = 2.0;
    }
    if (!f.factorize(1e-15)) state.SkipWithError("factorisation failed");
    std::vector<double> col(n + 1), b(n + 1);
    for (auto _ : state) {
        // Append a column (r = R'^-1 a, diagonal from the curvature left),
        // delete a random one, solve.
        for (int i = 0; i < n; ++i) col[i] = 0.1 * u(rng) / n;
        f.solveRt(col.data());
        double rr = 0.0;
        for (int i = 0; i < n; ++i) rr += col[i] * col[i];
        f.addColumn(std::sqrt(2.0 - rr), col.data());
        f.deleteColumn(static_cast<int>(rng() % (n + 1)));
        for (int i = 0; i < n; ++i) b[i] = u(rng);
        f.solveRtR(b.data());
        benchmark::DoNotOptimize(b.data());
    }
}
BENCHMARK(BM_HessAppendDeleteSolve)->Arg(100)->Arg(500)->Arg(1000);

void BM_QpPrimalLoop(benchmark::State& state) {
    const int n = 2000, m = 500;
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> u(-1.0, 1.0), pos(0.5, 1.5);
    sxlp::Lp lp;
    lp.n = n;
    lp.m = m;
    lp.cost.resize(n);
    for (double& c : lp.cost) c = 2.0 * u(rng);
    lp.colLower.assign(n, 0.0);
    lp.colUpper.assign(n, 10.0);
    lp.rowLower.assign(m, -sxlp::kInf);
    lp.rowUpper.resize(m);
    for (int i = 0; i < m; ++i) {
        lp.rowUpper[i] = 5.0 * pos(rng);
        // Ten entries near the row's own stretch of columns.
        for (int t = 0; t < 10; ++t) lp.A.push_back({i, (4 * i + t) % n, pos(rng)});
    }
    // Banded Q (half-bandwidth 2), diagonally dominant.
    std::vector<int> qr, qc;
    std::vector<double> qv;
    for (int j = 0; j < n; ++j) {
        qr.push_back(j), qc.push_back(j), qv.push_back(2.0);
        for (int k = 1; k <= 2 && j + k < n; ++k)
            qr.push_back(j), qc.push_back(j + k), qv.push_back(0.3 * u(rng));
    }
    int64_t iterations = 0;
    for (auto _ : state) {
        sxlp::Harness h;
        h.load(lp);
        h.a.loadQuadratic(static_cast<int>(qv.size()), qr.data(), qc.data(), qv.data());
        h.start();
        h.a.hessState_ = 1;
        h.a.hessValid_ = 0;
        iterations += h.a.qpPrimalLoop();
        if (h.a.status_ != kSxOptimal) state.SkipWithError("not solved to optimality");
    }
    state.counters["iterations/s"] = benchmark::Counter(static_cast<double>(iterations),
                                                        benchmark::Counter::kIsRate);
}
BENCHMARK(BM_QpPrimalLoop)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
