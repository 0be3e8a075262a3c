// The per-iteration kernels of the interior-point method on generated
// bound sets of 10^4, 10^5 and 10^6 bounds: step_ratio_test, max_step_xs,
// merit_dir_derivative and merit_curvature; time per bound entry.
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "ipm/step_kernels.h"

namespace {

// n variables, each with a lower bound and every other one also an upper
// bound; as many inequality values bounded the same way.
struct Bounds {
    // A variable brings about 1.5 bounds and its inequality value as many, so n is a third of the
    // requested count. For 10000, n is 3333, with 3333 lower and 1666 upper bounds on each side,
    // 9998 in total.
    int32_t n;
    std::vector<int32_t> ixl, ixu;
    std::vector<double> gl, gu, zl, zu, d, ds, df, scmu, erh, re, rho, hd;
    // The view holds raw pointers into the vectors above, so they must keep their size once the
    // constructor has set it, and the object should not be copied.
    IpmBoundView b;
    explicit Bounds(int32_t count) : n(count / 3) {
        std::mt19937 rng(9);
        std::uniform_real_distribution<double> pos(0.1, 2.0), dir(-1.0, 1.0);
        for (int32_t j = 1; j <= n; ++j) {
            // Indices are 1-based; even ones also get an upper bound.
            ixl.push_back(j);
            if (j % 2 == 0) ixu.push_back(j);
        }
        // sign chooses between values in [-1, 1) for directions and gradients and positive values
        // in [0.1, 2). One generator serves the calls in turn, so reordering them changes the
        // data.
        auto fill = [&](std::vector<double>& v, size_t len, bool sign) {
            v.resize(len);
            for (double& e : v) e = sign ? dir(rng) : pos(rng);
        };
        fill(gl, ixl.size(), false), fill(gu, ixu.size(), false), fill(zl, ixl.size(), false);
        fill(zu, ixu.size(), false), fill(d, static_cast<size_t>(n), true), fill(ds, static_cast<size_t>(n), true);
        fill(df, static_cast<size_t>(n), true), fill(hd, static_cast<size_t>(n), true);
        // scmu and erh span both sides: with n = 4 there are 4 lower and 2 upper bounds, so nb =
        // 12.
        const size_t nb = 2 * (ixl.size() + ixu.size());
        fill(scmu, nb, false), fill(erh, nb, false), fill(re, static_cast<size_t>(n), true);
        fill(rho, static_cast<size_t>(n), false);
        b.n = n, b.m = n, b.mi = n;
        // Variables and inequality values share the same index, distance and multiplier arrays;
        // only the directions d and ds differ.
        b.nlo = b.mlo = static_cast<int32_t>(ixl.size());
        b.nup = b.mup = static_cast<int32_t>(ixu.size());
        b.ixl = b.isl = ixl.data(), b.ixu = b.isu = ixu.data();
        b.dgxl = b.dgsl = gl.data(), b.dgxu = b.dgsu = gu.data();
        b.zl = b.wl = zl.data(), b.zu = b.wu = zu.data();
        b.scmu = scmu.data(), b.erh = erh.data(), b.emu = 0.1;
    }
    double entries() const { return 2.0 * static_cast<double>(ixl.size() + ixu.size()); }
};

void per_entry(benchmark::State& state, double entries) {
    state.counters["ns_per_entry"] =
        benchmark::Counter(entries * static_cast<double>(state.iterations()),
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_StepRatioTest(benchmark::State& state) {
    Bounds s(static_cast<int32_t>(state.range(0)));
    double f, bk;
    int32_t fs, bs, fb, bb;
    for (auto _ : state) {
        // The first call handles the variables, the second the inequality values. Together they
        // visit the number of bounds that entries() returns, and the second overwrites the results
        // of the first.
        step_ratio_test(&s.b.nlo, &s.b.nup, s.b.ixl, s.b.ixu, s.b.dgxl, s.b.dgxu, s.d.data(), &f, &bk, &fs, &bs, &fb,
                        &bb);
        step_ratio_test(&s.b.mlo, &s.b.mup, s.b.isl, s.b.isu, s.b.dgsl, s.b.dgsu, s.ds.data(), &f, &bk, &fs, &bs,
                        &fb, &bb);
        benchmark::DoNotOptimize(f);
    }
    per_entry(state, s.entries());
}

void BM_MaxStepXs(benchmark::State& state) {
    Bounds s(static_cast<int32_t>(state.range(0)));
    double ax, as;
    int32_t sx, ss;
    for (auto _ : state) {
        // Here a single call takes both bound sets and returns a separate step for each.
        max_step_xs(&s.b.nlo, &s.b.nup, &s.b.mlo, &s.b.mup, s.b.ixl, s.b.ixu, s.b.isl, s.b.isu, s.b.dgxl, s.b.dgxu,
                    s.b.dgsl, s.b.dgsu, s.d.data(), s.ds.data(), &ax, &sx, &as, &ss);
        benchmark::DoNotOptimize(ax);
    }
    per_entry(state, s.entries());
}

void BM_MeritDirDerivative(benchmark::State& state) {
    Bounds s(static_cast<int32_t>(state.range(0)));
    double d1, d2, d;
    for (auto _ : state) {
        // re and rho have n elements because the view sets m to n.
        merit_dir_derivative(s.b, s.d.data(), s.ds.data(), s.df.data(), s.re.data(), s.rho.data(), &d1, &d2, &d);
        benchmark::DoNotOptimize(d);
    }
    per_entry(state, s.entries());
}

void BM_MeritCurvature(benchmark::State& state) {
    Bounds s(static_cast<int32_t>(state.range(0)));
    double c;
    for (auto _ : state) {
        merit_curvature(s.b, s.d.data(), s.ds.data(), s.hd.data(), &c);
        benchmark::DoNotOptimize(c);
    }
    per_entry(state, s.entries());
}

// The arguments are total bound counts, not numbers of variables.
BENCHMARK(BM_StepRatioTest)->Arg(10000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_MaxStepXs)->Arg(10000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_MeritDirDerivative)->Arg(10000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_MeritCurvature)->Arg(10000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
