// One harness solve (crash start, primal loop) of netlib instances read from
// ../shared/bench/lp/netlib (KELVO_NETLIB_DIR overrides), with iterations
// and refactorisations as counters. KELVO_PRIMAL_SET="a,b,c" names other
// instances.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "../tests/simplex/sx_lp_harness.h"

namespace {

// Registers one benchmark per instance name while the program's static objects are initialised,
// before the benchmark main runs. Each one reads its file once, then loads and solves the problem
// in a new harness on every iteration. An empty directory variable counts as unset.
std::string netlib_dir() {
    const char* env = std::getenv("KELVO_NETLIB_DIR");
    if (env && *env) return env;
    return KELVO_SOURCE_DIR "/../shared/bench/lp/netlib";
}

void solve_instance(benchmark::State& state, const std::string& name) {
    mpsread::Problem p;
    std::string err;
    if (!mpsread::read_mps(netlib_dir() + "/" + name + ".mps.gz", p, &err)) {
        state.SkipWithError(err.c_str());
        return;
    }
    const sxlp::Lp lp = sxlp::Lp::fromMps(p);
    int iters = 0, refactors = 0, status = 0;
    double obj = 0.0, viol = 0.0;
    for (auto _ : state) {
        // A new harness keeps a solve from starting at the previous one's result; loading and the
        // objective and violation checks are timed too.
        sxlp::Harness h;
        h.load(lp);
        status = h.solve();
        iters = h.a.iterCount_;
        refactors = h.a.primalRefactors_;
        obj = h.objective();
        viol = h.maxViolation();
        benchmark::DoNotOptimize(obj);
    }
    state.counters["iterations"] = iters;
    state.counters["refactorisations"] = refactors;
    state.counters["status"] = status;
    state.counters["objective"] = obj;
    state.counters["violation"] = viol;
}

int register_all() {
    std::vector<std::string> names = {"25fv47", "scfxm1"};
    // A set variable replaces the default names. Empty parts are dropped, so "a,,b" gives two
    // instances and an empty value none.
    if (const char* env = std::getenv("KELVO_PRIMAL_SET")) {
        names.clear();
        std::stringstream ss(env);
        std::string s;
        while (std::getline(ss, s, ','))
            if (!s.empty()) names.push_back(s);
    }
    // The lambda copies the name, because the list is gone by the time the benchmarks run.
    for (const std::string& n : names)
        benchmark::RegisterBenchmark(("primal/" + n).c_str(),
                                     [n](benchmark::State& st) { solve_instance(st, n); })
            ->Unit(benchmark::kMillisecond);
    return 0;
}

// Exists only so that its initialiser performs the registration.
const int registered = register_all();

}  // namespace
BENCHMARK_MAIN();
