// Interval propagation of the node engine: one unary rule per operator and
// linear rows of growing length (time per term should stay flat).
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "bb/global_engine.h"
#include "bb/ip_param.h"
#include "bb/mip_dat.h"
#include "simplex/sx_ad.h"

namespace {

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

void BM_PropagateUnary(benchmark::State& st) {
    const int op = static_cast<int>(st.range(0)), n = static_cast<int>(st.range(1));
    BenchEngine b;
    for (auto _ : st) {
        int nc = 1, ac = 1;
        double nl = -0.9, nu = 0.9, al = 0.2, au = 0.8;
        b.sx.status_ = 4;
        benchmark::DoNotOptimize(b.eng.propagateUnary(nc, nl, nu, ac, al, au, op, n, 0.5, 1));
        benchmark::DoNotOptimize(nl);
        benchmark::DoNotOptimize(al);
    }
}
BENCHMARK(BM_PropagateUnary)
    ->Args({12, 0})
    ->Args({8, 0})
    ->Args({2, 2})
    ->Args({2, 3})
    ->Args({2, -1})
    ->Args({3, 0})
    ->Args({32, 0})
    ->Args({34, 0})
    ->Args({39, 0})
    ->Args({42, 0})
    ->Args({64, 0});

void BM_PropagateLinearRow(benchmark::State& st) {
    const int n = static_cast<int>(st.range(0));
    BenchEngine b;
    std::mt19937_64 rng(1);
    std::uniform_real_distribution<double> U(0.5, 2.0);
    std::vector<int> cols(n), codes0(n, 1);
    std::vector<double> a(n), l0(n, 0.0), u0(n, 1.0);
    for (int i = 0; i < n; ++i) cols[i] = i, a[i] = (i % 2 ? -1 : 1) * U(rng);
    std::vector<int> codes = codes0;
    std::vector<double> l = l0, u = u0;
    for (auto _ : st) {
        st.PauseTiming();
        codes = codes0, l = l0, u = u0;
        st.ResumeTiming();
        int rc = 1;
        double rl = -0.5, ru = 0.5;
        b.sx.status_ = 4;
        benchmark::DoNotOptimize(b.eng.propagateLinearRow(rc, rl, ru, n, cols.data(), a.data(), 0.0,
                                                          codes.data(), l.data(), u.data(), 1));
    }
    st.SetItemsProcessed(st.iterations() * n);
}
BENCHMARK(BM_PropagateLinearRow)->Arg(10)->Arg(1000)->Arg(100000);

}  // namespace

BENCHMARK_MAIN();
