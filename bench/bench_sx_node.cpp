// Node re-solves of branch-and-bound on the simplex object: from the root
// basis of the LP relaxation of p0201 and misc03 (read from
// ../shared/bench/mip/miplib3; KELVO_MIPLIB_DIR overrides), a dive that
// branches on the most fractional variable, alternately down and up, each
// node re-solved from its parent's snapshot. Reported as node re-solves per
// second.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

// The tests' harness names the tests' data folder; unused here.
#define KELVO_TEST_DATA_DIR ""
#include "../tests/simplex/sx_lp_harness.h"
#include "../tests/tools/mps_read.cpp"
#include "simplex/mip_dat.h"
#include "simplex/sx_ad.h"

namespace {

std::string miplib_dir() {
    const char* env = std::getenv("KELVO_MIPLIB_DIR");
    if (env && *env) return env;
    return KELVO_SOURCE_DIR "/../shared/bench/mip/miplib3";
}

struct Relaxation {
    sxlp::Harness h;
    MipDat mip;
    std::unique_ptr<BranchAndBoundNode> root;

    bool load(const std::string& name) {
        mpsread::Problem p;
        std::string err;
        if (!mpsread::read_mps(miplib_dir() + "/" + name + ".mps.gz", p, &err)) return false;
        h.load(sxlp::Lp::fromMps(p));
        SxVec<int> kinds;
        kinds.zeros(h.a.numCols());
        for (int j = 0; j < p.cols(); ++j) kinds[j] = p.isInteger[j] ? 1 : 0;
        mip.sx_ = &h.a;
        mip.intTol_ = 1e-6;
        mip.prepare(kinds);
        h.a.attachMipDat(&mip);
        h.a.solveFromStart(0);
        if (h.a.status_ != 3) return false;
        mip.recordContinuousBounds();
        BranchAndBoundNode* r = nullptr;
        h.a.recordNodeResult(r);
        root.reset(r);
        return true;
    }
};

// Most fractional candidate of a record: its integer index, -1 when none.
int most_fractional(const MipDat& mip, const BranchAndBoundNode& n, int& floorOut) {
    int best = -1;
    double bestDist = -1.0;
    for (int t = 0; t < n.fractional.count; ++t) {
        const double v = n.candidateValues[t];
        const double d = std::fabs(v - std::floor(v) - 0.5);
        if (best < 0 || d < bestDist) {
            best = mip.colPosition_[n.fractional[t]];
            bestDist = d;
            floorOut = static_cast<int>(std::floor(v));
        }
    }
    return best;
}

void dive(benchmark::State& state, const char* name) {
    Relaxation r;
    if (!r.load(name)) {
        state.SkipWithError("instance not readable or root not optimal");
        return;
    }
    int64_t nodes = 0;
    for (auto _ : state) {
        std::vector<std::unique_ptr<BranchAndBoundNode>> path;
        BranchAndBoundNode* parent = r.root.get();
        for (int depth = 0; depth < 30; ++depth) {
            int f = 0;
            const int p = most_fractional(r.mip, *parent, f);
            if (p < 0) break;
            r.mip.branchVar_ = p;
            r.mip.branchFloor_ = f;
            r.mip.branchUp_ = depth % 2;
            r.h.a.solveNode(2, parent);
            ++nodes;
            if (r.h.a.status_ != 3) break;
            BranchAndBoundNode* child = nullptr;
            r.h.a.recordNodeResult(child);
            path.emplace_back(child);
            parent = child;
        }
        // Back to the root's bounds for the next dive.
        r.h.a.applyNodeBounds(r.root.get());
    }
    state.counters["nodes/s"] = benchmark::Counter(static_cast<double>(nodes), benchmark::Counter::kIsRate);
}

void BM_NodeDiveP0201(benchmark::State& state) { dive(state, "p0201"); }
void BM_NodeDiveMisc03(benchmark::State& state) { dive(state, "misc03"); }

}  // namespace

BENCHMARK(BM_NodeDiveP0201)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NodeDiveMisc03)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
