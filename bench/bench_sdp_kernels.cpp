// The dense kernels of the semidefinite iteration on one block of order 50,
// 200 and 800: the block Cholesky factors of X and Z (sdp_block_factors)
// and the smallest generalised eigenvalue of a direction (sdp_min_eig, the
// DSYGST/DSYTRD/DSTEBZ chain); time per call and per d^3.
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "ipm/sdp_kernels.h"

namespace {

// A positive definite X = B B^T + n I, Z = X + I, a symmetric direction dX
// and the lower factor of X.
struct Block {
    int32_t n;
    std::vector<double> X, Z, dX, LX, LZ, W;
    explicit Block(int32_t order) : n(order) {
        const size_t len = static_cast<size_t>(n) * n;
        std::mt19937 rng(17);
        std::uniform_real_distribution<double> u(-1.0, 1.0);
        std::vector<double> B(len);
        for (double& e : B) e = u(rng);
        X.assign(len, 0.0), dX.assign(len, 0.0), LX.assign(len, 0.0), LZ.assign(len, 0.0), W.assign(len, 0.0);
        auto at = [order](std::vector<double>& a, int32_t i, int32_t j) -> double& {
            return a[static_cast<size_t>(j) * order + i];
        };
        for (int32_t j = 0; j < n; ++j)
            for (int32_t i = j; i < n; ++i) {
                double s = i == j ? n : 0.0;
                for (int32_t k = 0; k < n; ++k) s += at(B, i, k) * at(B, j, k);
                at(X, i, j) = at(X, j, i) = s;
                at(dX, i, j) = at(dX, j, i) = u(rng);
            }
        Z = X;
        for (int32_t i = 0; i < n; ++i) Z[static_cast<size_t>(i) * n + i] += 1.0;
        sdp_block_factors(X.data(), Z.data(), LX.data(), LZ.data(), 1, &n);
    }
};

void per_cube(benchmark::State& state, int32_t n) {
    const double cube = static_cast<double>(n) * n * n;
    state.counters["ns_per_d3"] = benchmark::Counter(cube * static_cast<double>(state.iterations()),
                                                     benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_SdpBlockFactors(benchmark::State& state) {
    Block b(static_cast<int32_t>(state.range(0)));
    for (auto _ : state) {
        const int st = sdp_block_factors(b.X.data(), b.Z.data(), b.LX.data(), b.LZ.data(), 1, &b.n);
        benchmark::DoNotOptimize(st);
    }
    per_cube(state, b.n);
}

void BM_SdpMinEig(benchmark::State& state) {
    Block b(static_cast<int32_t>(state.range(0)));
    sdp_eig_work().reserve(b.n);
    double lambda = 0.0, trace = 0.0;
    for (auto _ : state) {
        const int st = sdp_min_eig(b.dX.data(), b.LX.data(), b.W.data(), b.n, &lambda, &trace);
        benchmark::DoNotOptimize(st);
        benchmark::DoNotOptimize(lambda);
    }
    per_cube(state, b.n);
}

BENCHMARK(BM_SdpBlockFactors)->Arg(50)->Arg(200)->Arg(800)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SdpMinEig)->Arg(50)->Arg(200)->Arg(800)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
