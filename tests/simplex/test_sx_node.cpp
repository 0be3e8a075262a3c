// Node re-solves of branch-and-bound on the simplex object: warm solves
// from a parent's basis against cold solves with the same bounds, cut-off,
// the restart after an iteration limit, the bound application rules and
// the node records.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "bb/mip_dat.h"
#include "sx_lp_harness.h"

namespace {

std::string miplib_path(const std::string& name) {
    return std::string(KELVO_TEST_DATA_DIR) + "/bench/miplib3/" + name + ".mps.gz";
}

// An LP relaxation in a harness with a branch-and-bound object whose
// catalogue holds the integer columns.
struct MipLp {
    sxlp::Harness h;
    MipDat mip;
    std::vector<char> isInt;

    void loadLp(const sxlp::Lp& lp, const std::vector<char>& ints) {
        isInt = ints;
        h.load(lp);
        SxVec<int> kinds;
        kinds.zeros(h.a.numCols());
        for (int j = 0; j < lp.n; ++j) kinds[j] = ints[j] ? 1 : 0;
        mip.sx_ = &h.a;
        mip.intTol_ = 1e-6;
        mip.prepare(kinds);
        mip.recordContinuousBounds();
        h.a.attachMipDat(&mip);
    }
    void loadFile(const std::string& name) {
        mpsread::Problem p;
        std::string err;
        ASSERT_TRUE(mpsread::read_mps(miplib_path(name), p, &err)) << err;
        loadLp(sxlp::Lp::fromMps(p), p.isInteger);
    }
    // Integer index of the first fractional variable of a record.
    int firstFractional(const BranchAndBoundNode* n) const {
        return mip.colPosition_[n->fractional[0]];
    }
};

// A cold solve of the same LP with the bounds the object holds now (no
// presolve: its rounding of integer bounds would tighten the relaxation).
void cold_with_bounds_of(const SxAD& from, const sxlp::Lp& lp, double& obj, int& status,
                         int& iters) {
    sxlp::Harness c;
    c.load(lp);
    c.a.boundType_.assign(from.boundType_);
    c.a.lower_.assign(from.lower_);
    c.a.upper_.assign(from.upper_);
    c.a.intLower_.assign(from.intLower_);
    c.a.intUpper_.assign(from.intUpper_);
    c.a.tightenOn_ = 0;
    c.a.solveFromStart(0);
    status = c.a.status_;
    obj = c.a.objValue_;
    iters = c.a.iterCount_;
}

struct Branching {
    const char* name;
    double root;
    int up;
};

class NodeResolve : public ::testing::TestWithParam<Branching> {};

TEST_P(NodeResolve, WarmChildEqualsColdSolveInFewerIterations) {
    const Branching& b = GetParam();
    MipLp t;
    t.loadFile(b.name);
    SxAD& a = t.h.a;
    a.solveFromStart(0);
    ASSERT_EQ(a.status_, 3);
    EXPECT_NEAR(a.objValue_, b.root, 5e-6 * std::fabs(b.root));
    BranchAndBoundNode* root = nullptr;
    a.recordNodeResult(root);
    std::unique_ptr<BranchAndBoundNode> own(root);
    ASSERT_GT(root->fractional.count, 0);
    EXPECT_EQ(root->parentId, -1);

    // Two branchings in a row on the first fractional variable.
    const BranchAndBoundNode* parent = root;
    std::vector<std::unique_ptr<BranchAndBoundNode>> kept;
    for (int depth = 0; depth < 2; ++depth) {
        const int p = t.firstFractional(parent);
        const int j = t.mip.order_[p];
        const double v = parent->candidateValues[0];
        t.mip.branchVar_ = p;
        t.mip.branchFloor_ = static_cast<int>(std::floor(v));
        t.mip.branchUp_ = b.up;
        a.solveNode(2, const_cast<BranchAndBoundNode*>(parent));
        const int warmStatus = a.status_, warmIters = a.iterCount_;
        const double warmObj = a.objValue_;
        if (b.up)
            EXPECT_GE(a.lower_[j], std::floor(v) + 1);
        else
            EXPECT_LE(a.upper_[j], std::floor(v));
        double coldObj;
        int coldStatus, coldIters;
        cold_with_bounds_of(a, t.h.lp, coldObj, coldStatus, coldIters);
        ASSERT_EQ(warmStatus, coldStatus) << "depth " << depth;
        if (warmStatus != 3) break;
        EXPECT_NEAR(warmObj, coldObj, 1e-9 * std::fabs(coldObj)) << "depth " << depth;
        EXPECT_LT(warmIters, coldIters) << "depth " << depth;
        EXPECT_GE(warmObj, parent->bound - 1e-9 * std::fabs(parent->bound));
        BranchAndBoundNode* child = nullptr;
        t.mip.current_ = const_cast<BranchAndBoundNode*>(parent);
        a.recordNodeResult(child);
        t.mip.current_ = nullptr;
        kept.emplace_back(child);
        EXPECT_EQ(child->parentId, parent->id);
        if (child->fractional.count == 0) break;
        parent = child;
    }
}

INSTANTIATE_TEST_SUITE_P(Miplib, NodeResolve,
                         ::testing::Values(Branching{"p0033", 2520.57, 0},
                                           Branching{"p0033", 2520.57, 1},
                                           Branching{"lseu", 834.68, 0},
                                           Branching{"lseu", 834.68, 1},
                                           Branching{"flugpl", 1167185.73, 0},
                                           Branching{"flugpl", 1167185.73, 1}),
                         [](const ::testing::TestParamInfo<Branching>& i) {
                             return std::string(i.param.name) + (i.param.up ? "Up" : "Down");
                         });

TEST(NodeResolve, IncumbentEqualToTheOptimumCutsTheNodeOff) {
    MipLp t;
    t.loadFile("p0033");
    SxAD& a = t.h.a;
    a.solveFromStart(0);
    BranchAndBoundNode* root = nullptr;
    a.recordNodeResult(root);
    std::unique_ptr<BranchAndBoundNode> own(root);
    t.mip.branchVar_ = t.firstFractional(root);
    t.mip.branchFloor_ = 0;
    t.mip.branchUp_ = 1;
    a.solveNode(2, root);
    ASSERT_EQ(a.status_, 3);
    const double opt = a.objValue_;
    t.mip.incumbentCount_ = 1;
    t.mip.incumbentObj_ = opt;
    a.solveNode(2, root);
    EXPECT_EQ(a.status_, -1);
    EXPECT_EQ(a.objValue_, 1e50);
    EXPECT_EQ(a.cutoffOn_, 0);
    t.mip.incumbentObj_ = opt + 1.0;
    a.solveNode(2, root);
    EXPECT_EQ(a.status_, 3);
    EXPECT_NEAR(a.objValue_, opt, 1e-9 * std::fabs(opt));
}

TEST(NodeResolve, IterationLimitOfTheDualResolveRestartsFromACrashBasis) {
    MipLp t;
    t.loadFile("lseu");
    SxAD& a = t.h.a;
    a.solveFromStart(0);
    BranchAndBoundNode* root = nullptr;
    a.recordNodeResult(root);
    std::unique_ptr<BranchAndBoundNode> own(root);
    t.mip.branchVar_ = t.firstFractional(root);
    t.mip.branchFloor_ = 0;
    t.mip.branchUp_ = 1;
    a.param_.itrmod_dual = 0;
    a.iterLimitDual_ = 1;
    a.solveNode(2, root);
    ASSERT_EQ(a.status_, 3);
    double coldObj;
    int coldStatus, coldIters;
    cold_with_bounds_of(a, t.h.lp, coldObj, coldStatus, coldIters);
    EXPECT_NEAR(a.objValue_, coldObj, 1e-9 * std::fabs(coldObj));
}

// Breakdown of the node re-solve: the update limit is halved and kept.
int refactorFailures = 0;
int fail_counted(const SxAD&) { return refactorFailures > 0 ? (--refactorFailures, 1) : 0; }

TEST(NodeResolve, BreakdownRetriesWithAHalvedUpdateLimit) {
    MipLp t;
    t.loadFile("p0033");
    SxAD& a = t.h.a;
    a.solveFromStart(0);
    BranchAndBoundNode* root = nullptr;
    a.recordNodeResult(root);
    std::unique_ptr<BranchAndBoundNode> own(root);
    t.mip.branchVar_ = t.firstFractional(root);
    t.mip.branchUp_ = 0;
    t.mip.branchFloor_ = 0;
    refactorFailures = 1;
    sxRefactorFailHook = fail_counted;
    a.solveNode(2, root);
    sxRefactorFailHook = nullptr;
    EXPECT_EQ(a.status_, 3);
    EXPECT_EQ(a.maxUpdates_, 25);
    double coldObj;
    int coldStatus, coldIters;
    cold_with_bounds_of(a, t.h.lp, coldObj, coldStatus, coldIters);
    EXPECT_NEAR(a.objValue_, coldObj, 1e-9 * std::fabs(coldObj));
}

}  // namespace
