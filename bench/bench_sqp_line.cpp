// One line-search SQP subproblem: build (evaluation, triplets, right-hand
// sides, the dense quasi-Newton Hessian, costs) plus solveLine, on a
// generated problem of 300 free variables and 200 nonlinear equality rows
// with five entries each. The point alternates between two nearby points,
// so every solve starts warm from the last basis and has work to do. The
// "elastic" counter shows whether a normal solve failed (the simplex
// engine's iteration limit on the cold first solve) and the elastic form
// was measured instead.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "../tests/sqp/sqp_fixture.h"
#include "sqp/sqp_merit.h"
#include "sqp/sqp_subproblem.h"

namespace {

constexpr int32_t kVars = 300, kRows = 200, kPerRow = 5;

int32_t var_of(int32_t row, int32_t k) { return (row * 7 + k * 61) % kVars; }

void generated(sqptest::Fx& fx) {
    fx.size(sqptest::counts(0, 0, 0, kVars, kRows, 0, 0, 0));
    fx.start.assign(kVars, 0.1);
    for (int32_t r = 0; r < kRows; ++r) fx.b[r] = 0.5;
    fx.nanmx1 = kRows * kPerRow;
    // c_r = sum_k sin(x_v(r,k)) / (k+1); f = sum (x_i - 1)^2 / 2.
    fx.fun = [](const double* x, double* f, double* c) {
        double s = 0;
        for (int32_t i = 0; i < kVars; ++i) s += (x[i] - 1) * (x[i] - 1) / 2;
        *f = s;
        for (int32_t r = 0; r < kRows; ++r) {
            c[r] = 0;
            for (int32_t k = 0; k < kPerRow; ++k) c[r] += std::sin(x[var_of(r, k)]) / (k + 1);
        }
    };
    fx.grad = [](const double* x, double* g) {
        for (int32_t i = 0; i < kVars; ++i) g[i] = x[i] - 1;
    };
    fx.jac = [](const double* x, int32_t, int32_t* f, int32_t* v, double* val) {
        int32_t e = 0;
        for (int32_t r = 0; r < kRows; ++r)
            for (int32_t k = 0; k < kPerRow; ++k, ++e) {
                f[e] = r + 1;
                v[e] = var_of(r, k) + 1;
                val[e] = std::cos(x[var_of(r, k)]) / (k + 1);
            }
        return e;
    };
}

void BM_SqpBuildAndSolveLine(benchmark::State& state) {
    sqptest::Fx fx;
    generated(fx);
    auto p = fx.make();
    SqpSubproblem sp(*p);
    SqpMerit merit(*p, 1e10);
    sp.initLineExtension(*p, 1.0, 0.2);
    int64_t solved = 0, step = 0;
    for (auto _ : state) {
        for (int32_t i = 0; i < kVars; ++i) fx.x[i] = 0.1 + ((step + i) % 2) * 1e-3;
        ++step;
        sp.buildLine(*p, merit);
        solved += sp.solveLine(*p, merit, 0) == 0;
    }
    state.counters["solved"] = static_cast<double>(solved);
    // 1 when a normal solve failed and the elastic form took over.
    state.counters["elastic"] = sp.normalMode == 0 ? 1 : 0;
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SqpBuildAndSolveLine)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
