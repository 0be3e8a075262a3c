// Relaxation build of the node LP plus the violation list on a generated
// graph of bilinear nodes p_i = x_i x_(i+1): time per node should stay flat
// as the graph grows (row buffers are reused between builds).
#include <benchmark/benchmark.h>

#include <random>

#include "simplex/bb_node.h"
#include "bb/global_engine.h"
#include "simplex/ip_param.h"
#include "simplex/mip_dat.h"
#include "simplex/sx_ad.h"

namespace {

struct BilinearGraph {
    MipDat mip;
    IpParam prm;
    SxAD sx;
    GlobalNodeEngine eng{nullptr};
    BranchAndBoundNode rec{&mip};
    SxVec<int> products;
    explicit BilinearGraph(int n) {
        mip.param_ = &prm;
        mip.sx_ = &sx;
        eng.mip_ = &mip;
        eng.sx_ = &sx;
        std::mt19937 rng(7);
        std::uniform_real_distribution<double> u(0.0, 2.0);
        SxVec<int> xs;
        for (int i = 0; i <= n; ++i) xs.push(eng.newVariableNode(1, -1.0 - i % 3, 1.0 + i % 5));
        for (int i = 0; i < n; ++i) {
            const int p = eng.newNode();
            eng.defineBilinear(p, 1.0 + (i % 4), xs[i], xs[i + 1]);
            products.push(p);
        }
        // Every node gets a column with its bounds and an LP value.
        const int nodes = eng.nodeCount();
        for (int m = 0; m < nodes; ++m) {
            eng.nodeCol_[m] = m;
            eng.colNode_.push(m);
            sx.boundType_.push(eng.boundClass_[m]);
            sx.lower_.push(eng.lower_[m]);
            sx.upper_.push(eng.upper_[m]);
            sx.colKind_.push(0);
            sx.x_.push(u(rng));
        }
        eng.nCol_ = nodes;
    }
};

void BM_RelaxationAndViolations(benchmark::State& st) {
    const int n = static_cast<int>(st.range(0));
    BilinearGraph g(n);
    for (auto _ : st) {
        int rows = 0, cols = g.eng.nCol_;
        g.eng.relRow_.count = g.eng.relCol_.count = g.eng.relVal_.count = 0;
        for (int k = 0; k < g.products.count; ++k) g.eng.addBilinearEnvelope(&rows, &cols, g.products[k]);
        benchmark::DoNotOptimize(g.eng.collectViolations(0, &g.rec, 0));
        benchmark::DoNotOptimize(rows);
    }
    st.SetItemsProcessed(st.iterations() * n);
}
BENCHMARK(BM_RelaxationAndViolations)->Arg(1000)->Arg(10000)->Arg(100000);
// Repeated builds of the largest graph: the steady state, after the first
// build has grown the buffers.
BENCHMARK(BM_RelaxationAndViolations)->Arg(100000)->Iterations(5);

}  // namespace

BENCHMARK_MAIN();
