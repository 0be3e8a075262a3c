// The fill-reducing orderings on the graphs of A·D·Aᵀ of netlib instances
// (read from ../shared/bench/lp/netlib): the separation driver with minimum
// local fill (the default), the minimum-degree path with dense nodes, and a
// plain quotient minimum-degree order of the whole graph for comparison.
// Counters: nnz(L) and the factor op count of the resulting order.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <vector>

#include "../tests/sparse/gs_harness.cpp"
#include "netlib_graph.h"
#include "sparse/orderings.h"

namespace {

const char* const kInstances[] = {"25fv47", "ship08l", "degen3", "pilot87", "80bau3b"};

struct Problem {
    gs_test::SymMatrix a;
    std::vector<int64_t> xadj;
    std::vector<int> adjncy;
    int64_t size = 0;
};

bool load(const char* name, Problem& p) {
    netlib_graph::LowerMatrix m;
    if (!netlib_graph::normalMatrix(name, m)) return false;
    p.a.n = m.n;
    for (size_t q = 0; q < m.row.size(); ++q) p.a.entries.push_back({m.row[q], m.col[q], m.val[q]});
    p.xadj.assign(m.n + 2, 0);
    p.adjncy.assign(m.row.size() + 2, 0);
    lowerAdjacency(m.n, static_cast<int64_t>(m.row.size()), m.row.data(), m.col.data(),
                   p.xadj.data(), p.adjncy.data(), p.size);
    p.adjncy.resize(p.size + 2);
    std::vector<int64_t> work(m.n + 2);
    symAdjacency(m.n, p.xadj.data(), p.adjncy.data(), work.data());
    return true;
}

enum Kind { kSep, kMmd, kPlain };

void order(const Problem& p, Kind kind, std::vector<int>& perm) {
    const int n = p.a.n;
    perm.assign(n + 2, 0);
    std::vector<int> iperm(n + 2);
    if (kind == kSep) {
        int nparts = 0, parts[2];
        sepOrder(10, n, p.size, p.xadj.data(), p.adjncy.data(), nullptr, perm.data(),
                 iperm.data(), nparts, parts);
    } else if (kind == kMmd) {
        mmdOrder(n, p.size, p.xadj.data(), p.adjncy.data(), perm.data(), iperm.data());
    } else {
        // The whole graph, no dense node taken out; qmdOrder works in place.
        std::vector<int64_t> x = p.xadj;
        std::vector<int> a = p.adjncy;
        std::vector<int> deg(n + 2), marker(n + 2), rch(n + 2), nbr(n + 2), qs(n + 2), ql(n + 2);
        qmdOrder(n, x.data(), a.data(), perm.data(), iperm.data(), deg.data(), marker.data(),
                 rch.data(), nbr.data(), qs.data(), ql.data());
    }
}

void BM_Order(benchmark::State& state, const char* name, Kind kind) {
    Problem p;
    if (!load(name, p)) {
        state.SkipWithError("netlib instance not found (../shared/bench/lp/netlib)");
        return;
    }
    std::vector<int> perm;
    for (auto _ : state) {
        order(p, kind, perm);
        benchmark::DoNotOptimize(perm.data());
    }
    gs_test::Symbolic s = gs_test::runSymbolic(p.a, std::vector<int>(perm.begin() + 1, perm.begin() + 1 + p.a.n));
    state.counters["nnzL"] = static_cast<double>(s.lencol);
    state.counters["opfact"] = s.opfact;
    state.counters["n"] = p.a.n;
    state.counters["adj"] = static_cast<double>(p.size);
}

int registerAll() {
    for (const char* name : kInstances) {
        benchmark::RegisterBenchmark((std::string("sepOrder/") + name).c_str(), BM_Order, name, kSep)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark((std::string("mmdOrder/") + name).c_str(), BM_Order, name, kMmd)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark((std::string("plainQmd/") + name).c_str(), BM_Order, name, kPlain)
            ->Unit(benchmark::kMillisecond);
    }
    return 0;
}
const int registered = registerAll();

}  // namespace

BENCHMARK_MAIN();
