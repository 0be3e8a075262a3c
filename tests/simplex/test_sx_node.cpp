// Node re-solves of branch-and-bound on the simplex object: warm solves
// from a parent's basis against cold solves with the same bounds, cut-off,
// the restart after an iteration limit, the bound application rules and
// the node records.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "simplex/mip_dat.h"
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
        // Cover cuts would change the LP that the cold solves compare with.
        h.a.cutMode_ = 0;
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
    // The instance's root solved and recorded, its first fractional variable
    // set as the branching (floor 0, the given side).
    std::unique_ptr<BranchAndBoundNode> branchedRoot(const std::string& name, int up) {
        loadFile(name);
        h.a.solveFromStart(0);
        BranchAndBoundNode* root = nullptr;
        h.a.recordNodeResult(root);
        mip.branchVar_ = firstFractional(root);
        mip.branchFloor_ = 0;
        mip.branchUp_ = up;
        return std::unique_ptr<BranchAndBoundNode>(root);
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
    const std::unique_ptr<BranchAndBoundNode> root = t.branchedRoot("p0033", 1);
    SxAD& a = t.h.a;
    a.solveNode(2, root.get());
    ASSERT_EQ(a.status_, 3);
    const double opt = a.objValue_;
    t.mip.incumbentCount_ = 1;
    t.mip.incumbentObj_ = opt;
    a.solveNode(2, root.get());
    EXPECT_EQ(a.status_, -1);
    EXPECT_EQ(a.objValue_, 1e50);
    EXPECT_EQ(a.cutoffOn_, 0);
    // An incumbent above p0033's integer optimum (3089): the node cannot be
    // pruned, and re-solves to its optimum.
    t.mip.incumbentObj_ = opt + 1000.0;
    a.solveNode(2, root.get());
    EXPECT_EQ(a.status_, 3);
    EXPECT_NEAR(a.objValue_, opt, 1e-9 * std::fabs(opt));
}

TEST(NodeResolve, TighteningsOfAPrunedSolveDoNotCarryOver) {
    MipLp t;
    const std::unique_ptr<BranchAndBoundNode> root = t.branchedRoot("p0033", 1);
    SxAD& a = t.h.a;
    a.solveNode(2, root.get());
    ASSERT_EQ(a.status_, 3);
    const double opt = a.objValue_;
    const std::vector<int> codes(a.boundType_.data, a.boundType_.data + a.numCols());
    const std::vector<double> lower(a.lower_.data, a.lower_.data + a.numCols());
    const std::vector<double> upper(a.upper_.data, a.upper_.data + a.numCols());
    // With the incumbent just above the node's optimum (far below the
    // integer optimum 3089) reduced-cost fixings and presolve prune it.
    t.mip.incumbentCount_ = 1;
    t.mip.incumbentObj_ = opt + 1.0;
    a.solveNode(2, root.get());
    EXPECT_EQ(a.status_, -1);
    // The same node without the incumbent: the bounds and optimum of the
    // first solve, none of the pruned solve's tightenings.
    t.mip.incumbentCount_ = 0;
    a.solveNode(2, root.get());
    ASSERT_EQ(a.status_, 3);
    EXPECT_NEAR(a.objValue_, opt, 1e-9 * std::fabs(opt));
    EXPECT_EQ(std::vector<int>(a.boundType_.data, a.boundType_.data + a.numCols()), codes);
    EXPECT_EQ(std::vector<double>(a.lower_.data, a.lower_.data + a.numCols()), lower);
    EXPECT_EQ(std::vector<double>(a.upper_.data, a.upper_.data + a.numCols()), upper);
}

// min -x0 + x1 with x0 <= 1.5; x1 an integer in no row. With the incumbent
// 0.5 above the optimum the reduced cost 1 fixes x1 at 0; presolve finds
// nothing more, so the re-solve ends after that one tightening round.
TEST(NodeResolve, TighteningThatPresolveCannotExtendEndsTheResolve) {
    MipLp t;
    sxlp::Lp lp;
    lp.n = 2;
    lp.m = 1;
    lp.cost = {-1.0, 1.0};
    lp.colLower = {0.0, 0.0};
    lp.colUpper = {3.0, 3.0};
    lp.rowLower = {-sxlp::kInf};
    lp.rowUpper = {1.5};
    lp.A = {{0, 0, 1.0}};
    t.loadLp(lp, {0, 1});
    SxAD& a = t.h.a;
    a.param_.statMode_ = 1;
    a.solveFromStart(0);
    ASSERT_EQ(a.status_, 3);
    t.mip.incumbentCount_ = 1;
    t.mip.incumbentObj_ = a.objValue_ + 0.5;
    const int calls = a.postsolveCalls_;
    a.solveNode(0, nullptr);
    EXPECT_EQ(a.status_, 3);
    EXPECT_DOUBLE_EQ(a.objValue_, -1.5);
    EXPECT_EQ(a.boundType_[1], 5);
    EXPECT_EQ(a.postsolveCalls_ - calls, 1);
}

TEST(NodeResolve, IterationLimitOfTheDualResolveRestartsFromACrashBasis) {
    MipLp t;
    const std::unique_ptr<BranchAndBoundNode> root = t.branchedRoot("lseu", 1);
    SxAD& a = t.h.a;
    // Unlimited, the warm re-solve of this node takes several iterations.
    a.solveNode(2, root.get());
    ASSERT_EQ(a.status_, 3);
    ASSERT_GT(a.iterCount_, 1);
    a.param_.itrmod_dual = 0;
    a.iterLimitDual_ = 1;
    a.solveNode(2, root.get());
    ASSERT_EQ(a.status_, 3);
    double coldObj;
    int coldStatus, coldIters;
    cold_with_bounds_of(a, t.h.lp, coldObj, coldStatus, coldIters);
    EXPECT_NEAR(a.objValue_, coldObj, 1e-9 * std::fabs(coldObj));
}

// min x0 + 2 x1 + ... + 6 x5 over binaries with x0 + ... + x5 >= 5.9 and
// x0 + ... + x4 - x5 <= 4.2: the LP sets x0..x4 at 1 and x5 at 0.9.
// Branching x5 down leaves the first row 0.9 short: the dual loop ends
// without an entering column, far outside the leaving row's bounds. The
// verdict is confirmed from that basis, in fewer iterations than a cold
// solve of the same bounds (a restart from a crash basis costs as many).
TEST(NodeResolve, InfeasibleChildIsConfirmedWithoutACrashRestart) {
    MipLp t;
    sxlp::Lp lp;
    lp.n = 6;
    lp.m = 2;
    lp.cost = {1.0, 2.0, 3.0, 4.0, 5.0, 6.0};
    lp.colLower.assign(6, 0.0);
    lp.colUpper.assign(6, 1.0);
    lp.rowLower = {5.9, -sxlp::kInf};
    lp.rowUpper = {sxlp::kInf, 4.2};
    for (int j = 0; j < 6; ++j) {
        lp.A.push_back({0, j, 1.0});
        lp.A.push_back({1, j, j < 5 ? 1.0 : -1.0});
    }
    t.loadLp(lp, std::vector<char>(6, 1));
    SxAD& a = t.h.a;
    a.tightenOn_ = 0;
    a.solveFromStart(0);
    ASSERT_EQ(a.status_, 3);
    EXPECT_NEAR(a.objValue_, 15.0 + 5.4, 1e-9);
    BranchAndBoundNode* rootRaw = nullptr;
    a.recordNodeResult(rootRaw);
    const std::unique_ptr<BranchAndBoundNode> root(rootRaw);
    ASSERT_EQ(root->fractional.count, 1);
    t.mip.branchVar_ = t.firstFractional(root.get());
    t.mip.branchFloor_ = 0;
    t.mip.branchUp_ = 0;
    a.solveNode(2, root.get());
    EXPECT_EQ(a.status_, -1);
    EXPECT_EQ(a.objValue_, 1e50);
    const int warmIters = a.iterCount_;
    double coldObj;
    int coldStatus, coldIters;
    cold_with_bounds_of(a, lp, coldObj, coldStatus, coldIters);
    EXPECT_EQ(coldStatus, -1);
    EXPECT_LT(warmIters, coldIters);
}

// Breakdown of the node re-solve: the update limit is halved and kept.
int refactorFailures = 0;
int fail_counted(const SxAD&) { return refactorFailures > 0 ? (--refactorFailures, 1) : 0; }

TEST(NodeResolve, BreakdownRetriesWithAHalvedUpdateLimit) {
    MipLp t;
    const std::unique_ptr<BranchAndBoundNode> root = t.branchedRoot("p0033", 0);
    SxAD& a = t.h.a;
    refactorFailures = 1;
    sxRefactorFailHook = fail_counted;
    a.solveNode(2, root.get());
    sxRefactorFailHook = nullptr;
    EXPECT_EQ(a.status_, 3);
    EXPECT_EQ(a.maxUpdates_, 25);
    double coldObj;
    int coldStatus, coldIters;
    cold_with_bounds_of(a, t.h.lp, coldObj, coldStatus, coldIters);
    EXPECT_NEAR(a.objValue_, coldObj, 1e-9 * std::fabs(coldObj));
}

}  // namespace

namespace {

// flugpl after its root solve: general integers, continuous columns.
struct Flugpl : MipLp {
    Flugpl() {
        loadFile("flugpl");
        h.a.solveFromStart(0);
        mip.recordContinuousBounds();
    }
    int general(int k) const { return mip.generalList_[k]; }
};

// The small convex QP 2821 with every column integer (its optimum -6 at the
// all-ones point is integral). A child of the root with x2 >= 2 is solved
// warm from the root's basis, then the children of its first fractional
// variable from its own snapshot: each through the quadratic follow-up of
// the node protocol, each equal to a cold solve with the same bounds.
TEST(NodeResolve, IntegerQpNodesEqualColdSolves) {
    mpsread::Problem p;
    std::string err;
    ASSERT_TRUE(mpsread::read_mps(std::string(KELVO_TEST_DATA_DIR) + "/bench/qp/2821-quadobj.mps", p,
                                  &err))
        << err;
    const sxlp::Lp lp = sxlp::Lp::fromMps(p);
    auto loadQ = [&](SxAD& a) {
        std::vector<int> r, c;
        std::vector<double> v;
        for (const auto& t : p.Q) {
            r.push_back(t.row);
            c.push_back(t.col);
            v.push_back(t.value * p.sense);
        }
        a.loadQuadratic(static_cast<int>(v.size()), r.data(), c.data(), v.data());
    };
    // The warm node's status, objective and point against a cold solve of
    // the same bounds.
    auto expectCold = [&](SxAD& warm, const char* what) {
        SCOPED_TRACE(what);
        const int status = warm.status_;
        const double obj = warm.objValue_;
        SxVec<double> xw;
        warm.solution(xw);
        int coldStatus;
        double coldObj;
        SxVec<double> xc;
        {
            sxlp::Harness c;
            c.load(lp);
            c.a.boundType_.assign(warm.boundType_);
            c.a.lower_.assign(warm.lower_);
            c.a.upper_.assign(warm.upper_);
            loadQ(c.a);
            c.a.tightenOn_ = 0;
            c.a.solveFromStart(0);
            coldStatus = c.a.status_;
            coldObj = c.a.objValue_;
            c.a.solution(xc);
        }
        sxQuietMarks = 1;  // the warm harness is still running
        ASSERT_EQ(status, coldStatus);
        if (status != 3) return;
        EXPECT_NEAR(obj, coldObj, 1e-8 * (1.0 + std::fabs(obj)));
        EXPECT_GT(obj, -6.0 + 1e-6);
        for (int j = 0; j < lp.n; ++j) EXPECT_NEAR(xw[j], xc[j], 1e-7) << j;
    };

    // With presolve the node's fixings leave an integral point; without it
    // the node is fractional and its children are solved from its snapshot.
    for (int presolve : {1, 0}) {
        SCOPED_TRACE(presolve ? "presolve on" : "presolve off");
        MipLp t;
        t.loadLp(lp, std::vector<char>(lp.n, 1));
        SxAD& a = t.h.a;
        a.tightenOn_ = presolve;
        loadQ(a);
        ASSERT_NE(a.quadMode_, 0);
        a.solveFromStart(0);
        ASSERT_EQ(a.status_, 3);
        EXPECT_NEAR(a.objValue_, -6.0, 1e-8);

        t.mip.branchVar_ = t.mip.colPosition_[2];
        t.mip.branchFloor_ = 1;
        t.mip.branchUp_ = 1;
        a.solveNode(1, nullptr);
        EXPECT_GE(a.lower_[2], 2.0);
        expectCold(a, "x2 >= 2 from the root basis");
        ASSERT_EQ(a.status_, 3);
        BranchAndBoundNode* node = nullptr;
        a.recordNodeResult(node);
        std::unique_ptr<BranchAndBoundNode> own(node);
        if (presolve) {
            EXPECT_EQ(node->fractional.count, 0);
            continue;
        }
        ASSERT_GT(node->fractional.count, 0);
        const int col = node->fractional[0];
        const double v = node->candidateValues[0];
        for (int up : {0, 1}) {
            t.mip.branchVar_ = t.mip.colPosition_[col];
            t.mip.branchFloor_ = static_cast<int>(std::floor(v));
            t.mip.branchUp_ = up;
            a.solveNode(2, node);
            if (up)
                EXPECT_GE(a.lower_[col], std::floor(v) + 1);
            else
                EXPECT_LE(a.upper_[col], std::floor(v));
            expectCold(a, up ? "up child from the node's snapshot" : "down child from the node's snapshot");
        }
    }
}

// p0033 with every binary fixed at 1 (a node's fixings) is infeasible, and
// presolve proves it before a basis exists. Re-solving it, with presolve on
// or off, answers infeasible again (it used to read a basis that was never
// built).
TEST(NodeResolve, PresolveInfeasibleLpStaysInfeasibleWhenResolved) {
    mpsread::Problem p;
    std::string err;
    ASSERT_TRUE(mpsread::read_mps(miplib_path("p0033"), p, &err)) << err;
    sxlp::Lp lp = sxlp::Lp::fromMps(p);
    for (int j = 0; j < lp.n; ++j) lp.colLower[j] = lp.colUpper[j];
    for (int presolve : {1, 0}) {
        MipLp t;
        t.loadLp(lp, p.isInteger);
        SxAD& a = t.h.a;
        a.solveFromStart(0);
        ASSERT_EQ(a.status_, -1);
        a.tightenOn_ = presolve;
        a.solveNode(0, nullptr);
        EXPECT_EQ(a.status_, -1) << "presolve " << presolve;
        EXPECT_EQ(a.objValue_, 1e50);
    }
}

TEST(IntegerBoundChange, FixedIntegersOnlyAcceptBoundsThatContainTheirValue) {
    struct Case {
        int fixedAt, code, lo, up, status;
    };
    // code 10: lower and upper; 11: lower only; 12: upper only.
    const Case cases[] = {
        {0, 10, 1, 5, -1}, {0, 10, 0, 5, 4},  {1, 12, 0, 0, -1}, {1, 11, 1, 0, 4},
        {3, 10, 4, 9, -1}, {3, 10, 0, 3, 4},  {3, 12, 0, 2, -1}, {3, 11, 4, 0, -1},
    };
    for (const Case& c : cases) {
        Flugpl t;
        SxAD& a = t.h.a;
        const int j = t.general(0);
        a.setFixedInteger(j, c.fixedAt);
        const int code = a.boundType_[j];
        EXPECT_EQ(code, c.fixedAt == 0 ? 5 : (c.fixedAt == 1 ? 6 : 7));
        a.resetStatus();
        a.applyIntegerBoundChange(j, c.code, c.lo, c.up);
        EXPECT_EQ(a.status_, c.status) << c.fixedAt << " " << c.code << " " << c.lo << " " << c.up;
        EXPECT_EQ(a.boundType_[j], code);
        EXPECT_EQ(a.lower_[j], c.fixedAt);
    }
}

TEST(IntegerBoundChange, BinaryFixedByItsNewBounds) {
    struct Case {
        int code, lo, up, status, fixedCode;
    };
    const Case cases[] = {
        {11, 1, 0, 4, 6}, {11, 2, 0, -1, 8}, {12, 0, 0, 4, 5}, {12, 0, -1, -1, 8}, {8, 0, 1, 4, 8},
    };
    for (const Case& c : cases) {
        MipLp t;
        t.loadFile("p0033");
        SxAD& a = t.h.a;
        a.solveFromStart(0);
        const int j = t.mip.binaryList_[0];
        ASSERT_EQ(a.boundType_[j], 8);
        a.resetStatus();
        a.applyIntegerBoundChange(j, c.code, c.lo, c.up);
        EXPECT_EQ(a.status_, c.status) << c.code << " " << c.lo << " " << c.up;
        if (c.status == 4) {
            EXPECT_EQ(a.boundType_[j], c.fixedCode);
        }
    }
}

TEST(IntegerBoundChange, GeneralIntegerTightensAndTracksChanges) {
    Flugpl t;
    SxAD& a = t.h.a;
    const int j0 = t.general(0), j1 = t.general(1), j2 = t.general(2);
    a.changedInts_ = std::make_unique<SxIndexSet>();
    a.changedInts_->reset(t.mip.nDiscrete_);
    // Before tracking is on nothing is noted.
    a.resetStatus();
    a.changedIntsOn_ = 0;
    a.applyIntegerBoundChange(j2, 12, 0, static_cast<int>(a.upper_[j2]) - 1);
    a.changedIntsOn_ = 1;
    const int up0 = static_cast<int>(a.upper_[j0]);
    a.applyIntegerBoundChange(j0, 12, 0, up0 - 1);
    EXPECT_EQ(static_cast<int>(a.upper_[j0]), up0 - 1);
    EXPECT_EQ(a.upper_[j0], up0 - 1);
    const int lo1 = static_cast<int>(a.lower_[j1]);
    a.applyIntegerBoundChange(j1, 11, lo1 + 1, 0);
    EXPECT_EQ(static_cast<int>(a.lower_[j1]), lo1 + 1);
    EXPECT_EQ(a.status_, 4);
    std::vector<int> members(a.changedInts_->members.data,
                             a.changedInts_->members.data + a.changedInts_->members.count);
    std::sort(members.begin(), members.end());
    std::vector<int> want = {t.mip.colPosition_[j0], t.mip.colPosition_[j1]};
    std::sort(want.begin(), want.end());
    EXPECT_EQ(members, want);
    // A lower bound above the upper one: infeasible.
    a.applyIntegerBoundChange(j0, 10, up0 + 1, up0 + 2);
    EXPECT_EQ(a.status_, -1);
}

TEST(NodeBounds, RecordCodeEightNeverRelaxesAFixedBinaryAsAChange) {
    MipLp t;
    t.loadFile("p0033");
    SxAD& a = t.h.a;
    a.solveFromStart(0);
    BranchAndBoundNode* root = nullptr;
    a.recordNodeResult(root);
    std::unique_ptr<BranchAndBoundNode> own(root);
    const int j = t.mip.binaryList_[0];
    const int p = t.mip.colPosition_[j];
    root->codes[p] = 8;
    a.fixBinary(j, 0);
    ASSERT_EQ(a.boundType_[j], 5);
    a.applyNodeBoundChanges(root);
    EXPECT_EQ(a.boundType_[j], 5);
    EXPECT_EQ(a.upper_[j], 0.0);
    a.applyNodeBounds(root);
    EXPECT_EQ(a.boundType_[j], 8);
    EXPECT_EQ(a.lower_[j], 0.0);
    EXPECT_EQ(a.upper_[j], 1.0);
    // A record code 6 as a change fixes a free binary at 1.
    root->codes[p] = 6;
    a.applyNodeBoundChanges(root);
    EXPECT_EQ(a.boundType_[j], 6);
    EXPECT_EQ(a.lower_[j], 1.0);
}

TEST(NodeBounds, FixingsAndFixEveryIntegerFixTheirVariables) {
    MipLp t;
    t.loadFile("p0033");
    SxAD& a = t.h.a;
    a.solveFromStart(0);
    BranchAndBoundNode* root = nullptr;
    a.recordNodeResult(root);
    std::unique_ptr<BranchAndBoundNode> own(root);
    // Two fixings.
    t.mip.fixIndex_.push(0);
    t.mip.fixValue_.push(1);
    t.mip.fixIndex_.push(3);
    t.mip.fixValue_.push(0);
    a.solveNode(1, root);
    EXPECT_EQ(a.boundType_[t.mip.order_[0]], 6);
    EXPECT_EQ(a.boundType_[t.mip.order_[3]], 5);
    // Other integers keep the record's bounds or tighter: the row
    // x0 + x1 + x2 + x3 <= 1 lets presolve fix x1 and x2 at 0 once x0 is 1.
    for (int p = 0; p < t.mip.nDiscrete_; ++p) {
        const int j = t.mip.order_[p];
        EXPECT_GE(a.lower_[j], root->codes[p] == 6 ? 1.0 : 0.0) << p;
        EXPECT_LE(a.upper_[j], root->codes[p] == 5 ? 0.0 : 1.0) << p;
        if (root->codes[p] != 8) {
            EXPECT_EQ(a.boundType_[j], root->codes[p]) << p;
        }
    }
    ASSERT_EQ(t.mip.order_[0], 0);
    EXPECT_EQ(a.boundType_[1], 5);
    EXPECT_EQ(a.boundType_[2], 5);
    // Every integer fixed at zero: p0033 has no such feasible point.
    t.mip.fixIndex_.clear();
    t.mip.fixValue_.clear();
    t.mip.fixAll_ = 1;
    t.mip.fixAllValues_.zeros(t.mip.nDiscrete_);
    a.solveNode(1, root);
    for (int p = 0; p < t.mip.nDiscrete_; ++p) EXPECT_EQ(a.boundType_[t.mip.order_[p]], 5);
    EXPECT_EQ(a.status_, -1);
    EXPECT_EQ(a.objValue_, 1e50);
}

// min -x - y with x <= 1.5, y <= 0.5: x of the second integer family
// (threshold 1), y a general integer, z a binary kept at 0 by its cost.
sxlp::Lp small_mixed() {
    sxlp::Lp lp;
    lp.n = 3;
    lp.m = 2;
    lp.cost = {-1.0, -1.0, 1.0};
    lp.colLower = {0.0, 0.0, 0.0};
    lp.colUpper = {3.0, 3.0, 1.0};
    lp.rowLower = {-sxlp::kInf, -sxlp::kInf};
    lp.rowUpper = {1.5, 0.5};
    lp.A = {{0, 0, 1.0}, {1, 1, 1.0}, {1, 2, 1.0}};
    return lp;
}

TEST(NodeRecord, SecondFamilyAboveItsThresholdIsNotFractional) {
    MipLp t;
    t.h.load(small_mixed());
    SxVec<int> kinds;
    kinds.zeros(t.h.a.numCols());
    kinds[0] = 3;
    kinds[1] = 1;
    kinds[2] = 1;
    t.mip.sx_ = &t.h.a;
    t.mip.intTol_ = 1e-6;
    t.mip.prepare(kinds);
    t.h.a.attachMipDat(&t.mip);
    t.h.a.tightenOn_ = 0;
    t.h.a.solveFromStart(0);
    ASSERT_EQ(t.h.a.status_, 3);
    BranchAndBoundNode* n = nullptr;
    t.h.a.recordNodeResult(n);
    std::unique_ptr<BranchAndBoundNode> own(n);
    ASSERT_EQ(n->fractional.count, 1);
    EXPECT_EQ(n->fractional[0], 1);
    EXPECT_DOUBLE_EQ(n->candidateValues[0], 0.5);
    EXPECT_EQ(n->status, 3);
    EXPECT_DOUBLE_EQ(n->bound, -2.0);
}

TEST(NodeRecord, IntegralPointKeepsRoundedCodesAndBounds) {
    MipLp t;
    sxlp::Lp lp = small_mixed();
    lp.rowUpper = {2.0, 1.0};
    t.loadLp(lp, {1, 1, 1});
    SxAD& a = t.h.a;
    a.tightenOn_ = 0;
    a.solveFromStart(0);
    ASSERT_EQ(a.status_, 3);
    BranchAndBoundNode* n = nullptr;
    a.recordNodeResult(n);
    std::unique_ptr<BranchAndBoundNode> own(n);
    EXPECT_EQ(n->fractional.count, 0);
    // x = 2 and y = 1 (general integers), z = 0 (binary).
    const int px = t.mip.colPosition_[0], py = t.mip.colPosition_[1], pz = t.mip.colPosition_[2];
    EXPECT_EQ(n->codes[px], 7);
    EXPECT_EQ(n->codes[py], 6);
    EXPECT_EQ(n->codes[pz], 5);
    ASSERT_EQ(n->intLower.count, 2);
    for (int k = 0; k < 2; ++k) {
        const int j = t.mip.generalList_[k];
        EXPECT_EQ(n->intLower[k], j == 0 ? 2 : 1);
        EXPECT_EQ(n->intUpper[k], n->intLower[k]);
    }
}

TEST(NodeRecord, SortedFractionalsParentsSnapshotAndBoundChangeRecord) {
    Flugpl t;
    SxAD& a = t.h.a;
    BranchAndBoundNode* plain = nullptr;
    a.recordNodeResult(plain);
    std::unique_ptr<BranchAndBoundNode> own(plain);
    ASSERT_GT(plain->fractional.count, 1);
    EXPECT_EQ(plain->parentId, -1);
    EXPECT_EQ(plain->boundChanges, nullptr);
    t.mip.sortFractional_ = 1;
    t.mip.generation_ = 7;
    t.mip.current_ = plain;
    BranchAndBoundNode* sorted = nullptr;
    a.recordNodeResult(sorted);
    std::unique_ptr<BranchAndBoundNode> own2(sorted);
    t.mip.current_ = nullptr;  // the records are owned here
    EXPECT_EQ(sorted->parentId, plain->id);
    EXPECT_EQ(sorted->depth, 1);
    EXPECT_EQ(sorted->generation, 7);
    std::vector<int> a1(plain->fractional.data, plain->fractional.data + plain->fractional.count);
    std::vector<int> a2(sorted->fractional.data, sorted->fractional.data + sorted->fractional.count);
    EXPECT_TRUE(std::is_permutation(a1.begin(), a1.end(), a2.begin(), a2.end()));
    for (int t2 = 1; t2 < sorted->fractional.count; ++t2)
        EXPECT_LT(t.mip.colPosition_[sorted->fractional[t2 - 1]],
                  t.mip.colPosition_[sorted->fractional[t2]]);
    for (int k = 0; k < sorted->fractional.count; ++k)
        EXPECT_EQ(sorted->candidateValues[k], plain->candidateValues[std::find(a1.begin(), a1.end(), a2[k]) - a1.begin()]);

    // The snapshot is created once and reused; a continuous bound that
    // differs from its start value creates the change record, none frees it.
    const SxBasis* snap = sorted->snapshot;
    ASSERT_NE(snap, nullptr);
    ASSERT_GT(t.mip.startCol_.count, 0);
    const int c = t.mip.startCol_[0];
    const int code = a.boundType_[c];
    const double up = a.upper_[c];
    a.boundType_[c] = 1;
    a.upper_[c] = a.lower_[c] + 1.0;
    a.recordNodeResult(sorted);
    EXPECT_EQ(sorted->snapshot, snap);
    ASSERT_NE(sorted->boundChanges, nullptr);
    a.boundType_[c] = code;
    a.upper_[c] = up;
    a.recordNodeResult(sorted);
    EXPECT_EQ(sorted->boundChanges, nullptr);
}

}  // namespace
