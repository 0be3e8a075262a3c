// The classic branch-and-bound search on lseu and p0201 (read from
// ../shared/bench/mip/miplib3; KELVO_MIPLIB_DIR overrides): the whole search
// from the solved root LP. Reported as nodes per second and LP pivots per
// node.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>

// The tests' harness names the tests' data folder; unused here.
#define KELVO_TEST_DATA_DIR ""
#include "../tests/simplex/sx_lp_harness.h"
#include "../tests/tools/mps_read.cpp"
#include "simplex/mip_dat.h"
#include "simplex/sx_ad.h"

extern int sxNodeIterationTotal;

namespace {

std::string miplib_dir() {
    const char* env = std::getenv("KELVO_MIPLIB_DIR");
    if (env && *env) return env;
    return KELVO_SOURCE_DIR "/../shared/bench/mip/miplib3";
}

void BM_ClassicSearch(benchmark::State& state, const char* name) {
    mpsread::Problem p;
    std::string err;
    if (!mpsread::read_mps(miplib_dir() + "/" + name + ".mps.gz", p, &err)) {
        state.SkipWithError(err.c_str());
        return;
    }
    const sxlp::Lp lp = sxlp::Lp::fromMps(p);
    double nodes = 0.0, pivots = 0.0;
    for (auto _ : state) {
        state.PauseTiming();
        sxlp::Harness h;
        IpParam prm;
        MipDat mip;
        h.load(lp);
        SxVec<int> kinds;
        kinds.zeros(h.a.numCols());
        for (int j = 0; j < p.cols(); ++j) kinds[j] = p.isInteger[j] ? 1 : 0;
        mip.param_ = &prm;
        mip.sx_ = &h.a;
        mip.intTol_ = 1e-6;
        mip.prepare(kinds);
        mip.recordContinuousBounds();
        h.a.attachMipDat(&mip);
        h.a.solveFromStart(0);
        const int before = sxNodeIterationTotal;
        state.ResumeTiming();
        benchmark::DoNotOptimize(mip.solve());
        state.PauseTiming();
        nodes += mip.nodeCounter_;
        pivots += sxNodeIterationTotal - before;
        state.ResumeTiming();
    }
    state.counters["nodes/s"] = benchmark::Counter(nodes, benchmark::Counter::kIsRate);
    state.counters["pivots/node"] = nodes > 0 ? pivots / nodes : 0.0;
}

BENCHMARK_CAPTURE(BM_ClassicSearch, lseu, "lseu")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ClassicSearch, p0201, "p0201")->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
