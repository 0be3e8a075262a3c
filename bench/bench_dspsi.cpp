// The partitioned solver's jobs on K = [D Aᵀ; A -1e-4·I] of netlib instances
// (../shared/bench/lp/netlib or KELVO_NETLIB_DIR), D seeded random in
// [0.1, 10], every element code 0: job -1 (structure), job 1 (factorise and
// solve), job 2 (solve), and job 6 (iterative solve at the default itr_eps).
// Counters: nd, md and nonz(L); iterations per solve for job 6.
#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "netlib_graph.h"
#include "sparse/dspsi.h"
#include "sparse/gs_solver.h"

namespace {

// Times one solver job per benchmark on a matrix that load assembles as coordinate triplets and
// run hands to DSPSL. BM_Job brings the solver through the structure and factorisation jobs once,
// then repeats the chosen job inside the timed loop. The solver's state lives outside K and
// carries over from call to call, so the order of the run calls matters, and the counters come
// from global accessors, not from K.
const char* const kInstances[] = {"25fv47", "fit1p", "ship08l", "80bau3b"};

struct K {
    int n = 0, m = 0;
    std::vector<int> i, j, c;
    std::vector<double> a;
};

// Indices are 1-based and only the diagonal and the block below it are stored. With n = 3 and m =
// 2, an entry of row 1 in the first column lands at (4, 1), and the last diagonal element at (5,
// 5). The fixed seed gives each job on an instance the same D.
bool load(const char* name, K& k) {
    int rows = 0;
    std::vector<std::vector<std::pair<int, double>>> cols;
    if (!netlib_graph::readColumns(name, rows, cols)) return false;
    k = K();
    k.n = static_cast<int>(cols.size());
    k.m = rows;
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> dv(0.1, 10.0);
    auto add = [&](int r, int s, double v) {
        k.i.push_back(r), k.j.push_back(s), k.a.push_back(v), k.c.push_back(0);
    };
    for (int col = 1; col <= k.n; ++col) add(col, col, dv(rng));
    for (int col = 0; col < k.n; ++col)
        for (const auto& e : cols[col]) add(k.n + e.first, col + 1, e.second);
    for (int r = 1; r <= k.m; ++r) add(k.n + r, k.n + r, -1e-4);
    return true;
}

int run(int jb, K& k, std::vector<double>* b = nullptr, std::vector<double>* x = nullptr) {
    int ierr = 0, ne = static_cast<int>(k.i.size());
    DSPSL(&jb, &k.n, &k.m, &ne, k.i.data(), k.j.data(), k.a.data(), k.c.data(),
          b ? b->data() : nullptr, x ? x->data() : nullptr, &ierr);
    return ierr;
}

void counters(benchmark::State& state) {
    const DspsiInfo in = dspsi_info();
    state.counters["nd"] = in.nd;
    state.counters["md"] = in.md;
    state.counters["nonzL"] = static_cast<double>(gs_state().Lnnz);
}

void BM_Job(benchmark::State& state, const char* name, int which) {
    K k;
    if (!load(name, k)) {
        state.SkipWithError("instance not found");
        return;
    }
    const int N = k.n + k.m;
    std::vector<double> b(N), x(N);
    for (int t = 0; t < N; ++t) b[t] = std::sin(t + 1.0);
    // Factors must exist before jobs 2 and 6 can be timed, so jobs -1 and 1 run here untimed
    // whatever the chosen job is.
    run(-10, k);
    if (which == 6) run(-6, k);
    run(-1, k);
    run(1, k, &b, &x);
    for (auto _ : state) {
        // The -10 call ahead of each repeated structure job is kept off the clock, so the time
        // covers job -1 alone.
        if (which == -1) {
            state.PauseTiming();
            run(-10, k);
            state.ResumeTiming();
            run(-1, k);
        } else {
            run(which, k, &b, &x);
        }
    }
    counters(state);
    if (which == 6) {
        const DspsiInfo in = dspsi_info();
        state.counters["itersPerSolve"] =
            in.cgCount ? static_cast<double>(in.cgIterations) / static_cast<double>(in.cgCount) : 0;
    }
    run(-10, k);
}

// The initialiser runs before main, so all 16 pairs of instance and job are registered by the time
// the benchmarks start, under names such as dspsi_job-1/fit1p.
const int kRegistered = [] {
    for (const char* name : kInstances)
        for (int which : {-1, 1, 2, 6})
            benchmark::RegisterBenchmark(
                (std::string("dspsi_job") + std::to_string(which) + "/" + name).c_str(), BM_Job,
                name, which)
                ->Unit(benchmark::kMillisecond);
    return 0;
}();

}  // namespace

BENCHMARK_MAIN();
