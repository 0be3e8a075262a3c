// The gs solver's symbolic step and its multifrontal numeric factorisation,
// each alone, on the normal-equations matrices A·Aᵀ + I of netlib
// instances (read from ../shared/bench/lp/netlib), in the default order
// (separation driver with minimum local fill). Counters: lencol, ns, namax,
// opfact, so that the time per operation shows.
#include <benchmark/benchmark.h>

#include <cstdio>

#include "../tests/sparse/gs_harness.cpp"
#include "netlib_graph.h"
#include "sparse/orderings.h"

namespace {

// Times two stages of a sparse factorisation separately on matrices built from named LP instances.
// loadMatrix reads the matrix and computes its elimination order before timing starts, so neither
// cost enters the loops. The symbolic benchmark repeats the analysis itself, while the numeric one
// analyses once and repeats only the factorisation on that result. Registration happens during
// static initialisation, before the main function runs the benchmarks.
const char* const kInstances[] = {"25fv47", "ship08l", "degen3", "pilot87", "80bau3b"};

std::vector<int> defaultOrder(const netlib_graph::LowerMatrix& m) {
    std::vector<int64_t> xadj(m.n + 2), work(m.n + 2);
    std::vector<int> adj(m.row.size() + 2);
    int64_t size = 0;
    lowerAdjacency(m.n, static_cast<int64_t>(m.row.size()), m.row.data(), m.col.data(),
                   xadj.data(), adj.data(), size);
    // The first size was only a bound taken from the entry count. After the resize, adj.data() has
    // to be fetched again, because resizing may move the storage.
    adj.resize(size + 2);
    symAdjacency(m.n, xadj.data(), adj.data(), work.data());
    std::vector<int> perm(m.n + 2), iperm(m.n + 2);
    int nparts = 0, parts[2];
    sepOrder(10, m.n, size, xadj.data(), adj.data(), nullptr, perm.data(), iperm.data(), nparts,
             parts);
    // Slot 0 of perm is padding, so entry 0 of the result is perm[1] and exactly n entries are
    // copied.
    return std::vector<int>(perm.begin() + 1, perm.begin() + 1 + m.n);
}

bool loadMatrix(const char* name, gs_test::SymMatrix& a, std::vector<int>& order) {
    netlib_graph::LowerMatrix m;
    if (!netlib_graph::normalMatrix(name, m)) return false;
    a.n = m.n;
    // Entries are appended, so the caller must pass an empty matrix.
    for (size_t q = 0; q < m.row.size(); ++q) a.entries.push_back({m.row[q], m.col[q], m.val[q]});
    order = defaultOrder(m);
    return true;
}

void setCounters(benchmark::State& state, const gs_test::Symbolic& s) {
    state.counters["lencol"] = static_cast<double>(s.lencol);
    state.counters["ns"] = s.sizes.ns;
    state.counters["namax"] = s.sizes.namax;
    state.counters["opfact"] = s.opfact;
}

void BM_Symbolic(benchmark::State& state, const char* name) {
    gs_test::SymMatrix a;
    std::vector<int> order;
    if (!loadMatrix(name, a, order)) {
        state.SkipWithError("netlib instance not found (../shared/bench/lp/netlib)");
        return;
    }
    gs_test::Symbolic s;
    for (auto _ : state) {
        s = gs_test::runSymbolic(a, order);
        benchmark::DoNotOptimize(s.lencol);
    }
    setCounters(state, s);
}

void BM_Numeric(benchmark::State& state, const char* name) {
    gs_test::SymMatrix a;
    std::vector<int> order;
    if (!loadMatrix(name, a, order)) {
        state.SkipWithError("netlib instance not found (../shared/bench/lp/netlib)");
        return;
    }
    gs_test::Symbolic s = gs_test::runSymbolic(a, order);
    gs_test::Numeric num;
    // num keeps the address of s, so s must outlive it; declaring s first ensures that.
    num.sym = &s;
    num.cap = gs_test::generousCapacities(s);
    num.scaling = 1;
    // This untimed run ends the benchmark on a nonzero result before any iteration is measured.
    if (num.factor(a) != 0) {
        state.SkipWithError("factorisation failed");
        return;
    }
    for (auto _ : state) {
        num.factorOnce(a);
        benchmark::DoNotOptimize(num.res.nonzL);
    }
    setCounters(state, s);
}

int registerAll() {
    for (const char* name : kInstances) {
        benchmark::RegisterBenchmark((std::string("gs_symbolic/") + name).c_str(), BM_Symbolic, name)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark((std::string("gs_numeric/") + name).c_str(), BM_Numeric, name)
            ->Unit(benchmark::kMillisecond);
    }
    return 0;
}
// The variable exists only so that its initialiser calls registerAll before main.
const int registered = registerAll();

}  // namespace

BENCHMARK_MAIN();
