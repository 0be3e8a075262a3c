// Node work of the global optimiser on a generated bilinear graph: the
// tightening to a fixpoint and the relaxation build that every node runs
// (nodes per second), for growing graphs with shared operands.
#include <benchmark/benchmark.h>

#include "bb/global_engine.h"
#include "simplex/ip_param.h"
#include "simplex/mip_dat.h"
#include "simplex/sx_ad.h"

namespace {

// Rows r_i = p_i + p_(i+1) over products p_i = x_i x_(i+1) (each x shared
// by two products, each product by two rows).
struct Graph {
    MipDat mip;
    IpParam prm;
    SxAD sx;
    GlobalNodeEngine eng{nullptr};
    explicit Graph(int n) {
        mip.param_ = &prm;
        mip.sx_ = &sx;
        eng.mip_ = &mip;
        eng.sx_ = &sx;
        sx.status_ = 4;
        SxVec<int> xs, ps;
        for (int i = 0; i <= n; ++i) xs.push(eng.newVariableNode(1, -1.0 - i % 3, 2.0 + i % 5));
        for (int i = 0; i < n; ++i) {
            const int p = eng.newNode();
            eng.defineBilinear(p, 1.0, xs[i], xs[i + 1]);
            ps.push(p);
        }
        eng.rowNode_.push(-9);
        for (int i = 0; i + 1 < n; ++i) {
            const int r = eng.newNode();
            const int ops[] = {ps[i], ps[i + 1]};
            const double cs[] = {1.0, 1.0};
            eng.defineSum(r, 2, ops, cs, 0.0);
            eng.upper_[r] = 3.0;
            eng.nodeRow_[r] = eng.rowNode_.count;
            eng.rowNode_.push(r);
        }
        const int nodes = eng.nodeCount();
        for (int m = 0; m < nodes; ++m) {
            eng.nodeCol_[m] = m;
            eng.colNode_.push(m);
            sx.boundType_.push(eng.boundClass_[m]);
            sx.lower_.push(eng.lower_[m]);
            sx.upper_.push(eng.upper_[m]);
            sx.colKind_.push(0);
        }
        eng.nCol_ = eng.nColAux_ = nodes;
        eng.indexNodes();
    }
};

void BM_NodeTighteningAndRelaxation(benchmark::State& st) {
    const int n = static_cast<int>(st.range(0));
    Graph g(n);
    for (auto _ : st) {
        g.sx.status_ = 4;
        g.eng.prepareNodeBounds(-1);
        g.eng.buildRelaxationLP(0);
        benchmark::DoNotOptimize(g.sx.status_);
    }
    st.SetItemsProcessed(st.iterations());
}
BENCHMARK(BM_NodeTighteningAndRelaxation)->Arg(1000)->Arg(10000)->Arg(100000)->Iterations(4);

}  // namespace

BENCHMARK_MAIN();
