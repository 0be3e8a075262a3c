// Cost of outward rounding in the node engine's bound images: products and
// scaled images with the residual-tested routines against plain
// round-to-nearest arithmetic.
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "bb/global_engine.h"
#include "bb/interval_images.h"
#include "simplex/ip_param.h"
#include "simplex/mip_dat.h"
#include "bb/outward_round.h"
#include "simplex/sx_ad.h"

namespace {

// Measures single bound operations over a table of 1024 seeded random values, which each benchmark
// builds before its timed loop. The seed is fixed, so every benchmark walks the same operands in
// the same order, and BM_MulPlain serves as the baseline for BM_MulDown. The free routines are
// called directly, while the last two benchmarks go through a GlobalNodeEngine wired up by
// BenchEngine.
std::vector<double> values(int n) {
    std::mt19937_64 rng(3);
    std::uniform_real_distribution<double> u(-100.0, 100.0);
    std::vector<double> v(n);
    for (double& x : v) x = u(rng);
    return v;
}

void BM_MulPlain(benchmark::State& st) {
    const std::vector<double> v = values(1024);
    size_t i = 0;
    for (auto _ : st) {
        // Masking with 1023 wraps the index without a division, as the table length is a power of
        // two: at i = 1023 the pair is v[1023] and v[0].
        benchmark::DoNotOptimize(v[i & 1023] * v[(i + 1) & 1023]);
        ++i;
    }
}
BENCHMARK(BM_MulPlain);

void BM_MulDown(benchmark::State& st) {
    const std::vector<double> v = values(1024);
    size_t i = 0;
    for (auto _ : st) {
        benchmark::DoNotOptimize(mulDown(v[i & 1023], v[(i + 1) & 1023]));
        ++i;
    }
}
BENCHMARK(BM_MulDown);

void BM_ProductBounds(benchmark::State& st) {
    const std::vector<double> v = values(1024);
    size_t i = 0;
    for (auto _ : st) {
        int code = 0;
        double l = 0, u = 0;
        const double a = v[i & 1023], b = v[(i + 1) & 1023];
        const double c = v[(i + 2) & 1023], d = v[(i + 3) & 1023];
        // Each pair is sorted so that the lower end never exceeds the upper: a = 5 and b = -3 go
        // in as [-3, 5].
        productBounds(code, l, u, 1, a < b ? a : b, a < b ? b : a, 1, c < d ? c : d, c < d ? d : c);
        benchmark::DoNotOptimize(l);
        benchmark::DoNotOptimize(u);
        ++i;
    }
}
BENCHMARK(BM_ProductBounds);

void BM_ScaleBounds(benchmark::State& st) {
    const std::vector<double> v = values(1024);
    size_t i = 0;
    for (auto _ : st) {
        int code = 1;
        // The interval is set anew on each pass, so every factor scales [-1, 2] and not the result
        // of the pass before.
        double l = -1.0, u = 2.0;
        scaleBounds(code, l, u, v[i & 1023]);
        benchmark::DoNotOptimize(l);
        benchmark::DoNotOptimize(u);
        ++i;
    }
}
BENCHMARK(BM_ScaleBounds);

// An engine over its own branch-and-bound and simplex objects.
struct BenchEngine {
    MipDat mip;
    IpParam prm;
    SxAD sx;
    GlobalNodeEngine eng{nullptr};
    BenchEngine() {
        mip.param_ = &prm;
        mip.sx_ = &sx;
        eng.mip_ = &mip;
        eng.sx_ = &sx;
    }
};

void BM_IntersectAffineRecord(benchmark::State& st) {
    const std::vector<double> v = values(1024);
    BenchEngine b;
    size_t i = 0;
    for (auto _ : st) {
        int code = 4;
        double l = 0, u = 0;
        const double a = v[i & 1023], c = v[(i + 1) & 1023], d = v[(i + 2) & 1023];
        b.eng.intersectAffineRecord(code, l, u, 1, a, a + 10.0, c, d);
        benchmark::DoNotOptimize(l);
        benchmark::DoNotOptimize(u);
        ++i;
    }
}
BENCHMARK(BM_IntersectAffineRecord);

void BM_RaiseLowerAny(benchmark::State& st) {
    const std::vector<double> v = values(1024);
    BenchEngine b;
    size_t i = 0;
    for (auto _ : st) {
        int code = (i & 1) ? 1 : 10;
        // Table values lie between -100 and 100, so each one falls strictly inside the starting
        // interval. The bounds are reset on every pass, otherwise earlier raises would carry over.
        double l = -200, u = 200;
        b.eng.raiseLowerAny(code, l, u, v[i & 1023]);
        benchmark::DoNotOptimize(l);
        ++i;
    }
}
BENCHMARK(BM_RaiseLowerAny);

}  // namespace

BENCHMARK_MAIN();
