// The gs solver's phases through its operations on A·D·Aᵀ + 1e-4·I of
// netlib instances (../shared/bench/lp/netlib or KELVO_NETLIB_DIR), D seeded
// random in [0.1, 10]: the ordering, GsSymfac, GsFact (work areas settled
// first), GsSolve, and the p1 factorisation (the second one with solver
// type 2, dense updates through cblas_dsyrk). Counters: nnz(L) and the
// factor's operation count; for p1 also lenPB + lenLU.
#include <benchmark/benchmark.h>

#include <random>

#include "../tests/sparse/gs_harness.cpp"
#include "../tests/sparse/gs_solver_driver.h"
#include "netlib_graph.h"

namespace {

// Times one solver phase per benchmark on scaled normal-equations matrices. BM_Phase builds the
// matrix and its order, then runs just the preparation its phase needs: nothing more for ordering,
// an analysis for the later ones, and an untimed factorisation before the factor and solve loops.
// The solver keeps its results in global state, so the counters have to be read before GsFree.
const char* const kInstances[] = {"25fv47", "ship08l", "degen3", "80bau3b"};

bool loadMatrix(const char* name, gs_test::SymMatrix& a) {
    int rows = 0;
    std::vector<std::vector<std::pair<int, double>>> cols;
    if (!netlib_graph::readColumns(name, rows, cols)) return false;
    // Columns move up by one to make them 1-based: cols[0] becomes cols1[1], and cols1[0] stays
    // empty. D gets a value for that empty column too.
    std::vector<std::vector<std::pair<int, double>>> cols1(cols.size() + 1);
    for (size_t c = 0; c < cols.size(); ++c) cols1[c + 1] = cols[c];
    // The fixed seed gives the phases of one instance the same D, so their times belong to the
    // same matrix.
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> dv(0.1, 10.0);
    std::vector<double> D(cols1.size());
    for (double& d : D) d = dv(rng);
    a = gs_driver::normalMatrix(rows, cols1, D, 1e-4);
    return true;
}

void setCounters(benchmark::State& state) {
    state.counters["nnzL"] = static_cast<double>(gs_state().Lnnz);
    state.counters["opfact"] = gs_state().opFact;
}

enum Phase { kOrder, kSymfac, kFact, kSolve, kP1Fact };

void BM_Phase(benchmark::State& state, const char* name, Phase phase) {
    gs_test::SymMatrix a;
    if (!loadMatrix(name, a)) {
        state.SkipWithError("netlib instance not found (../shared/bench/lp/netlib)");
        return;
    }
    gs_driver::resetSolver();
    const std::vector<int> order = gs_driver::sepOrderOf(a);
    if (phase == kOrder) {
        for (auto _ : state) benchmark::DoNotOptimize(gs_driver::sepOrderOf(a).data());
        return;
    }
    gs_driver::Driver d;
    if (phase == kSymfac) {
        for (auto _ : state) {
            // Each pass releases the previous analysis first, so the measured time includes that
            // release.
            GsFree();
            d.analyse(a, order, a.n);
        }
        setCounters(state);
        GsFree();
        return;
    }
    d.analyse(a, order, a.n, phase == kP1Fact ? 0 : 1);
    // For kP1Fact the second factorisation runs only if the first returned 0; both stay outside
    // the timing.
    if (d.factor() != 0 || (phase == kP1Fact && d.factor() != 0)) {
        state.SkipWithError("factorisation failed");
        return;
    }
    if (phase == kFact || phase == kP1Fact) {
        for (auto _ : state) benchmark::DoNotOptimize(d.factorOnce());
        if (phase == kP1Fact)
            state.counters["lenPB+lenLU"] = static_cast<double>(gs_state().p1data.sz.lenPB +
                                                                gs_state().p1data.sz.lenLU);
    } else {
        std::vector<double> b(a.n + 1, 1.0);
        for (auto _ : state) benchmark::DoNotOptimize(d.solve(b).data());
    }
    setCounters(state);
    GsFree();
}

int registerAll() {
    // Four instances times five phases give 20 benchmarks, with names such as gs_order/25fv47.
    const std::pair<const char*, Phase> phases[] = {
        {"order", kOrder}, {"symfac", kSymfac}, {"fact", kFact}, {"solve", kSolve}, {"p1fact", kP1Fact}};
    for (const char* name : kInstances)
        for (const auto& [label, phase] : phases)
            benchmark::RegisterBenchmark((std::string("gs_") + label + "/" + name).c_str(),
                                         BM_Phase, name, phase)
                ->Unit(benchmark::kMillisecond);
    return 0;
}
const int registered = registerAll();

}  // namespace

BENCHMARK_MAIN();
