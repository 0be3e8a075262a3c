// Interval propagation of the node engine: one unary rule per operator and
// linear rows of growing length (time per term should stay flat); graphs
// built through look-up-then-define (time per node should stay flat).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <random>
#include <vector>

#include "bb/global_engine.h"
#include "simplex/ip_param.h"
#include "simplex/mip_dat.h"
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

// Per pair (x_i, y_i): x_i*y_i, log(x_i + 1) and the sum of both with a
// shared subterm, each looked up first and defined when missing; repeated
// requests (log(2x_i + 2), y_i*x_i kept in order) hit the existing nodes.
void BM_BuildGraphByLookup(benchmark::State& st) {
    const int target = static_cast<int>(st.range(0));
    for (auto _ : st) {
        BenchEngine b;
        GlobalNodeEngine& e = b.eng;
        b.sx.status_ = 4;
        std::vector<int> shared;
        for (int k = 0; k < 100; ++k) shared.push_back(e.newVariableNode(1, 0.0, 1.0 + k));
        while (e.nodeCount() < target) {
            const int x = e.newVariableNode(1, 0.0, 2.0), y = e.newVariableNode(1, 1.0, 3.0);
            const int xy[2] = {x, y};
            int p = e.findBilinearTerm(2, xy);
            if (p < 0) {
                p = e.newNode();
                e.defineBilinear(p, 1.0, x, y);
            }
            benchmark::DoNotOptimize(e.findBilinearTerm(2, xy));
            int lg = -9, op = 8, n = 0, xx = x;
            double c = 1, d = 0, a = 1, bb = 1;
            e.findUnaryTerm(lg, c, op, n, d, xx, a, bb);
            if (lg < 0) {
                lg = e.newNode();
                e.defineUnary(lg, op, 1.0, xx, a, bb, n, d);
            }
            int hit = -9;
            double k = 0;
            xx = x, a = 2, bb = 2;
            e.findLogTerm(hit, c, k, xx, a, bb);
            benchmark::DoNotOptimize(hit);
            const int terms[3] = {p, lg, shared[x % 100]};
            const double cs[3] = {1.0, 2.0, 1.0};
            int s = -9;
            double coef = 0, kk = 0;
            e.reduceLinear(s, coef, kk, 3, terms, cs, 0.0);
            if (s < 0) {
                s = e.newNode();
                e.defineSum(s, e.linNodes_.count, e.linNodes_.data, e.linCoefs_.data, 0.0);
            }
        }
        benchmark::DoNotOptimize(e.nodeCount());
    }
    st.SetItemsProcessed(st.iterations() * static_cast<int64_t>(target));
}
BENCHMARK(BM_BuildGraphByLookup)->Arg(10000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);


// Graphs of shared subterms: integer variables, products of two of them,
// exp of a product, and rows summing a recent product or exp, an exp and a
// shared variable. One tightenSubtree sweep from every row root; bounds are put
// back between sweeps. Time per node should stay flat.
void BM_TightenSubtreeSweep(benchmark::State& st) {
    const int target = static_cast<int>(st.range(0));
    BenchEngine b;
    GlobalNodeEngine& e = b.eng;
    b.sx.status_ = 4;
    std::mt19937_64 rng(7);
    std::vector<int> vars, base, roots;
    for (int k = 0; k < 1000; ++k) {
        const int v = e.newVariableNode(10, 0.0, 2.0);
        e.sign_[v] = 1;
        vars.push_back(v);
    }
    while (e.nodeCount() < target) {
        const int x = vars[rng() % vars.size()], y = vars[rng() % vars.size()];
        const int p = e.newNode();
        e.defineBilinear(p, 1.0, x, y);
        const int u = e.newNode();
        e.defineUnary(u, 12, 1.0, p, 0.01, 0.0, 0, 0.0);
        base.push_back(p);
        base.push_back(u);
        const int terms[3] = {base[base.size() - 1 - rng() % std::min<size_t>(base.size(), 64)], u,
                              vars[rng() % vars.size()]};
        const double cs[3] = {1.0, -2.0, 1.0};
        const int r = e.newNode();
        e.defineSum(r, 3, terms, cs, 0.0);
        e.upper_[r] = 5.0;
        e.boundClass_[r] = 1;
        roots.push_back(r);
    }
    SxVec<int> code0;
    SxVec<double> l0, u0;
    code0.assign(e.boundClass_), l0.assign(e.lower_), u0.assign(e.upper_);
    for (auto _ : st) {
        st.PauseTiming();
        e.boundClass_.assign(code0);
        e.lower_.assign(l0);
        e.upper_.assign(u0);
        b.sx.status_ = 4;
        st.ResumeTiming();
        long long changes = 0;
        for (int r : roots) changes += e.tightenSubtree(r, 1);
        benchmark::DoNotOptimize(changes);
    }
    st.SetItemsProcessed(st.iterations() * static_cast<int64_t>(e.nodeCount()));
}
BENCHMARK(BM_TightenSubtreeSweep)->Arg(10000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);

// A ladder of depth 60: each level two products of the two nodes below
// (2^60 paths from the top; one walk per node).
void BM_TightenLadder(benchmark::State& st) {
    BenchEngine b;
    GlobalNodeEngine& e = b.eng;
    b.sx.status_ = 4;
    int a = e.newVariableNode(10, 0.0, 1.0), c = e.newVariableNode(10, 0.0, 1.0);
    e.sign_[a] = e.sign_[c] = 1;
    for (int k = 0; k < 60; ++k) {
        const int p = e.newNode(), q = e.newNode();
        e.defineBilinear(p, 1.0, a, c);
        e.defineBilinear(q, -1.0, a, c);
        a = p, c = q;
    }
    const int top = e.newNode();
    e.defineBilinear(top, 1.0, a, c);
    SxVec<int> codes;
    SxVec<double> l0, u0;
    codes.assign(e.boundClass_), l0.assign(e.lower_), u0.assign(e.upper_);
    for (auto _ : st) {
        st.PauseTiming();
        e.boundClass_.assign(codes);
        e.lower_.assign(l0);
        e.upper_.assign(u0);
        b.sx.status_ = 4;
        st.ResumeTiming();
        benchmark::DoNotOptimize(e.tightenSubtree(top, 1));
    }
    st.SetItemsProcessed(st.iterations() * static_cast<int64_t>(e.nodeCount()));
}
BENCHMARK(BM_TightenLadder);

}  // namespace

BENCHMARK_MAIN();
