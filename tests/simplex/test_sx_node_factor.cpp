// The factor kept for the children of one node: children solved with the
// kept copy take the same pivots to the same point as children whose
// factor is built afresh, also after the snapshot they start from was
// saved over with another basis.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "simplex/mip_dat.h"
#include "sx_lp_harness.h"

namespace {

struct NodeLp {
    sxlp::Harness h;
    MipDat mip;

    void load(const std::string& name) {
        mpsread::Problem p;
        std::string err;
        const std::string path =
            std::string(KELVO_TEST_DATA_DIR) + "/bench/miplib3/" + name + ".mps.gz";
        ASSERT_TRUE(mpsread::read_mps(path, p, &err)) << err;
        const sxlp::Lp lp = sxlp::Lp::fromMps(p);
        h.load(lp);
        SxVec<int> kinds;
        kinds.zeros(h.a.numCols());
        for (int j = 0; j < lp.n; ++j) kinds[j] = p.isInteger[j] ? 1 : 0;
        mip.sx_ = &h.a;
        mip.intTol_ = 1e-6;
        mip.prepare(kinds);
        mip.recordContinuousBounds();
        h.a.attachMipDat(&mip);
        h.a.cutMode_ = 0;
    }
};

// Everything a child solve leaves that the search reads.
struct Outcome {
    int status, iters;
    double obj;
    std::vector<double> x;
    std::vector<int> head;
};

Outcome outcome_of(SxAD& a) {
    Outcome o{a.status_, a.iterCount_, a.objValue_, {}, {}};
    a.solution(a.x_);
    o.x.assign(a.x_.data, a.x_.data + a.numCols());
    o.head.assign(a.head_.data, a.head_.data + a.nBasic_);
    return o;
}

void expect_same(const Outcome& kept, const Outcome& fresh, const std::string& where) {
    EXPECT_EQ(kept.status, fresh.status) << where;
    EXPECT_EQ(kept.iters, fresh.iters) << where;
    EXPECT_EQ(std::memcmp(&kept.obj, &fresh.obj, sizeof(double)), 0) << where;
    ASSERT_EQ(kept.x.size(), fresh.x.size()) << where;
    for (size_t j = 0; j < kept.x.size(); ++j)
        ASSERT_EQ(std::memcmp(&kept.x[j], &fresh.x[j], sizeof(double)), 0) << where << " x" << j;
    EXPECT_EQ(kept.head, fresh.head) << where;
}

class KeptNodeFactor : public ::testing::TestWithParam<const char*> {};

TEST_P(KeptNodeFactor, ChildrenMatchChildrenWithAFreshFactor) {
    // Object 0 keeps and reuses the factor; object 1 forgets it before
    // every solve, so each of its children factorises afresh.
    NodeLp t[2];
    BranchAndBoundNode* rootRaw[2] = {nullptr, nullptr};
    for (int k = 0; k < 2; ++k) {
        t[k].load(GetParam());
        t[k].h.a.solveFromStart(0);
        ASSERT_EQ(t[k].h.a.status_, 3);
        t[k].h.a.recordNodeResult(rootRaw[k]);
    }
    std::unique_ptr<BranchAndBoundNode> root[2] = {std::unique_ptr<BranchAndBoundNode>(rootRaw[0]),
                                                   std::unique_ptr<BranchAndBoundNode>(rootRaw[1])};
    ASSERT_GT(root[0]->fractional.count, 1);
    auto child = [&](int k, int t0, int up) {
        SxAD& a = t[k].h.a;
        const BranchAndBoundNode* r = root[k].get();
        t[k].mip.branchVar_ = t[k].mip.colPosition_[r->fractional[t0]];
        t[k].mip.branchFloor_ = static_cast<int>(std::floor(r->candidateValues[t0]));
        t[k].mip.branchUp_ = up;
        if (k == 1) a.loadedValid_ = 0;
        a.solveNode(1, root[k].get());
        return outcome_of(a);
    };
    // Both children of every candidate, as strong branching solves them.
    // Once a child ends with all rows in its basis but another header, its
    // basis is saved over the root's snapshot (a re-solved node saves into
    // its own snapshot), so the later children load a basis that the kept
    // factor does not describe.
    const int n = root[0]->fractional.count;
    const int rootRows = root[0]->snapshot->nBasic;
    const std::vector<int> rootHead(root[0]->snapshot->variables.data,
                                    root[0]->snapshot->variables.data + rootRows);
    bool savedOver = false;
    for (int t0 = 0; t0 < n; ++t0)
        for (int up = 0; up < 2; ++up) {
            const Outcome kept = child(0, t0, up), fresh = child(1, t0, up);
            expect_same(kept, fresh, "candidate " + std::to_string(t0) + (up ? " up" : " down"));
            if (!savedOver && kept.status == 3 && t[0].h.a.nBasic_ == rootRows &&
                kept.head != rootHead) {
                for (int k = 0; k < 2; ++k) t[k].h.a.saveBasis(*root[k]->snapshot);
                savedOver = true;
            }
        }
    EXPECT_TRUE(savedOver);
    // flugpl's children (the node presolve sums each row afresh from its
    // present bounds) load no basis the kept factor describes: none reuses
    // it there, and their outcomes above still match the fresh factor's.
    if (std::string(GetParam()) != "flugpl") {
        EXPECT_GT(t[0].h.a.loadedReuses_, 0);
    }
    EXPECT_EQ(t[1].h.a.loadedReuses_, 0);
}

INSTANTIATE_TEST_SUITE_P(Miplib, KeptNodeFactor,
                         ::testing::Values("p0033", "lseu", "bell5", "flugpl"));

}  // namespace
