// Node LP side of the engine: objective set-up and solve on the simplex
// object, column substitution, bound hand-over and snapshots, signed
// columns, branch application, the objective cut-off and the hand-over
// operations of the branch-and-bound object.
#include <cmath>

#include "bb/global_stats.h"
#include "kelvo/mem_block.h"
#include "relax_fixture.h"
#include "simplex/sx_param.h"

namespace {

// P = x*y with x in [0, 2], y in [1, 3]: the envelope rows loaded into
// the simplex object.
struct NodeLpTest : RelaxTest {
    int x = -1, y = -1, p = -1, X = -1, Y = -1, P = -1;
    void buildEnvelope() {
        x = var(0, 2), y = var(1, 3);
        p = bil(x, y);
        X = column(x, 1, 0, 2), Y = column(y, 1, 1, 3), P = column(p, 1, 0, 6);
        e().addBilinearEnvelope(&rows, &cols, p);
        readRows();  // loads the matrix
    }
};

}  // namespace

TEST_F(NodeLpTest, NoObjectiveRowSolvesWithZeroCosts) {
    buildEnvelope();
    sx.cost_.fill(cols, 7.0);
    e().solveNodeLP(0);
    EXPECT_EQ(sx.status_, 3);
    for (int j = 0; j < sx.cost_.count; ++j) EXPECT_EQ(sx.cost_[j], 0.0) << j;
}

TEST_F(NodeLpTest, SolvesTheEnvelopeAndRestoresOptionsAndSwitch) {
    buildEnvelope();
    e().rowNode_.push(p);  // maximise P: the row scaled by -1
    e().objRowScale_ = -1.0;
    e().objRowConst_ = 0.5;
    const int quiet = sxQuietMarks;
    sx.cutMode_ = 0;
    sx.tightenOn_ = 1;
    sx.cutoffOn_ = 1;
    reset_global_stats_for_test();
    e().solveNodeLP(0);
    ASSERT_EQ(sx.status_, 3);
    EXPECT_EQ(sx.cost_[P], -1.0);
    EXPECT_EQ(sx.objConst_, 0.5);
    EXPECT_NEAR(sx.objValue_, -6.0 + 0.5, 1e-9);  // P <= x + 2y - 2 at (2, 3)
    EXPECT_NEAR(sx.x_[P], 6.0, 1e-9);
    EXPECT_EQ(sxQuietMarks, quiet);
    EXPECT_EQ(sx.cutMode_, 0);
    EXPECT_EQ(sx.tightenOn_, 1);
    EXPECT_EQ(sx.cutoffOn_, 1);
    int n = 0;
    double t = 0;
    global_timer(gtLpLinear, n, t);
    EXPECT_EQ(n, 1);
    global_timer(gtLpQuadratic, n, t);
    EXPECT_EQ(n, 0);
}

TEST_F(NodeLpTest, SumObjectiveRowGoesThroughTheSubstitution) {
    buildEnvelope();
    // Row 0: 3 + 2x - 1y, scaled by 2, plus 1; y's column stands for 0.5 x.
    const int s = sum({x, y}, {2.0, -1.0}, 3.0);
    e().rowNode_.push(s);
    e().objRowScale_ = 2.0;
    e().objRowConst_ = 1.0;
    e().recordColumnSubstitution(Y, X, 0.5);
    e().solveNodeLP(0);
    EXPECT_EQ(sx.cost_[X], 4.0 - 1.0);
    EXPECT_EQ(sx.cost_[Y], 0.0);
    EXPECT_EQ(sx.objConst_, 7.0);
}

TEST_F(NodeLpTest, SubstitutedColumnTwiceInAListKeepsOneSummedEntry) {
    buildEnvelope();
    e().recordColumnSubstitution(P, X, 2.0);
    SxVec<int> c, oc, r, orr;
    SxVec<double> v, ov;
    const int cols3[] = {Y, P, P};
    const double vals3[] = {1.0, 3.0, 5.0};
    c.assignArray(3, cols3);
    v.assignArray(3, vals3);
    e().substituteColumns(c, v, oc, ov);
    ASSERT_EQ(oc.count, 3);
    EXPECT_EQ(oc[0], Y);
    EXPECT_EQ(oc[1], X);
    EXPECT_EQ(ov[1], 16.0);
    EXPECT_EQ(ov[2], 0.0);
    // An earlier entry of the replacement column itself takes the value.
    const int cols2[] = {X, P};
    c.assignArray(2, cols2);
    v.assignArray(2, vals3);
    e().substituteColumns(c, v, oc, ov);
    EXPECT_EQ(ov[0], 1.0 + 6.0);
    EXPECT_EQ(ov[1], 0.0);
    // Triplets: only the same row merges.
    const int rows3[] = {0, 0, 1};
    const int tc[] = {X, P, P};
    r.assignArray(3, rows3);
    c.assignArray(3, tc);
    v.assignArray(3, vals3);
    e().substituteColumnPairs(r, c, v, orr, oc, ov);
    EXPECT_EQ(ov[0], 1.0 + 6.0);
    EXPECT_EQ(ov[1], 0.0);
    EXPECT_EQ(oc[2], X);
    EXPECT_EQ(ov[2], 10.0);
}

TEST_F(NodeLpTest, QuadraticObjectiveThroughTheSubstitution) {
    buildEnvelope();
    e().recordColumnSubstitution(Y, X, 0.5);
    // (1/2)(2 y^2) + x - 4 P with y = x/2, plus 1.
    const int qr[] = {Y}, qc[] = {Y};
    const double qv[] = {2.0};
    e().qRow_.assignArray(1, qr);
    e().qCol_.assignArray(1, qc);
    e().qVal_.assignArray(1, qv);
    const int lc[] = {X, Y};
    const double lv[] = {1.0, -4.0};
    e().linObjCol_.assignArray(2, lc);
    e().linObjVal_.assignArray(2, lv);
    e().qObjConst_ = 1.0;
    e().solveNodeLP(1);
    EXPECT_EQ(sx.objConst_, 1.0);
    EXPECT_EQ(sx.cost_[X], 1.0 - 2.0);
    EXPECT_EQ(sx.cost_[Y], 0.0);
    // Both indices go through the substitution: (1/2)(2 * 0.25) x^2.
    EXPECT_EQ(sx.quadEntry(X, X), 0.5);
    EXPECT_EQ(sx.quadEntry(X, Y), 0.0);
    int n = 0;
    double t = 0;
    global_timer(gtLpQuadratic, n, t);
    EXPECT_EQ(n, 1);
}

// Without bilinear terms the quadratic part keeps its columns alone: each
// entry is diagonal, with and without a substitution.
TEST_F(NodeLpTest, DiagonalOnlyQuadraticPartIsLoadedOnTheDiagonal) {
    buildEnvelope();
    const int qc[] = {X, Y};
    const double qv[] = {2.0, -4.0};
    e().qRow_.clear();
    e().qCol_.assignArray(2, qc);
    e().qVal_.assignArray(2, qv);
    e().solveNodeLP(1);
    EXPECT_EQ(sx.quadEntry(X, X), 2.0);
    EXPECT_EQ(sx.quadEntry(Y, Y), -4.0);
    EXPECT_EQ(sx.quadEntry(X, Y), 0.0);
    e().recordColumnSubstitution(Y, X, 0.5);
    e().solveNodeLP(1);
    EXPECT_EQ(sx.quadEntry(X, X), 2.0 - 4.0 * 0.25);
    EXPECT_EQ(sx.quadEntry(X, Y), 0.0);
}

TEST_F(NodeLpTest, IntegerColumnsGetRoundedIntegerBounds) {
    const int v = var(0, 3);
    column(v, 10, 0.3, 2.7);
    const int w = var(0, 3);
    column(w, 10, 0.99999999995, 2.00000000001);
    readRows();
    e().solveNodeLP(0);
    EXPECT_EQ(sx.intLower_[0], 1);
    EXPECT_EQ(sx.intUpper_[0], 2);
    EXPECT_EQ(sx.intLower_[1], 1);
    EXPECT_EQ(sx.intUpper_[1], 2);
}

TEST_F(NodeLpTest, CompletingValuesFillsSubstitutedAndDerivedColumns) {
    buildEnvelope();
    const int q = unary(2, x, 2.0, 1.0, 2, 0.0, 3.0);  // 3 (2x + 1)^2
    const int Q = column(q, 1, 0, 100);
    e().recordColumnSubstitution(Y, X, 0.5);
    e().convexTerms2_.push(p);
    e().convexTerms2_.push(q);
    SxVec<double> vals;
    vals.fill(cols, 0.0);
    vals[X] = 2.0;
    e().completeSubstitutedValues(vals);
    EXPECT_EQ(vals[Y], 1.0);
    EXPECT_EQ(vals[P], 2.0);
    EXPECT_EQ(vals[Q], 75.0);
}

TEST_F(NodeLpTest, BoundHandOverCopiesWhatTheCodeMarks) {
    buildEnvelope();
    sx.boundType_[X] = 2, sx.lower_[X] = 0.5, sx.upper_[X] = 99;  // lower only
    sx.boundType_[Y] = 3, sx.lower_[Y] = -99, sx.upper_[Y] = 2.5; // upper only
    e().boundsFromLP(1, nullptr);
    EXPECT_EQ(e().altBoundClass_[x], 2);
    EXPECT_EQ(e().altLower_[x], 0.5);
    EXPECT_EQ(e().altUpper_[x], 2.0);  // kept from the primary copy
    EXPECT_EQ(e().altBoundClass_[y], 3);
    EXPECT_EQ(e().altLower_[y], 1.0);
    EXPECT_EQ(e().altUpper_[y], 2.5);
    EXPECT_EQ(e().boundClass_[x], 1);  // the primary set stays
    EXPECT_EQ(e().lower_[x], 0.0);
    // Back into the LP from node arrays.
    e().altBoundClass_[p] = 1, e().altLower_[p] = 1.0, e().altUpper_[p] = 4.0;
    e().boundsToLP(e().altBoundClass_.data, e().altLower_.data, e().altUpper_.data);
    EXPECT_EQ(sx.boundType_[P], 1);
    EXPECT_EQ(sx.lower_[P], 1.0);
    EXPECT_EQ(sx.upper_[P], 4.0);
    // A snapshot into another object, with the values.
    SxAD other;
    sx.x_.fill(cols, 0.25);
    reset_global_stats_for_test();
    e().snapshotLPBounds(&other, 1);
    ASSERT_EQ(other.boundType_.count, e().nCol_);
    EXPECT_EQ(other.upper_[P], 4.0);
    EXPECT_EQ(other.x_[P], 0.25);
    int n = 0;
    double t = 0;
    global_timer(gtBT, n, t);
    EXPECT_EQ(n, 1);
}

TEST_F(NodeLpTest, SignedColumnsArePushedOffZero) {
    const int a = var(0, 5), b = var(-5, 0), c = var(0, 0), d = var(0, 4);
    const int A = column(a, 1, 0, 5), B = column(b, 1, -5, 0);
    const int D = column(d, 10, 0, 4);
    e().sign_[a] = 1, e().sign_[b] = -1, e().sign_[d] = 1;
    for (int m : {a, b, d}) e().signedNodes_.push(m);
    sx.x_.fill(cols, 0.0);
    EXPECT_EQ(e().nudgeSignedColumns(), 3);
    EXPECT_EQ(sx.lower_[A], sx.minBoundMove_);
    EXPECT_EQ(sx.upper_[B], -sx.minBoundMove_);
    EXPECT_EQ(sx.lower_[D], 1.0);  // integer column: rounded up
    // A column fixed at 0 with a positive sign is empty.
    const int C = column(c, 0, 0, 0);
    e().sign_[c] = 1;
    e().signedNodes_.push(c);
    sx.x_.fill(cols, 0.0);
    EXPECT_EQ(e().nudgeSignedColumns(), -1);
    EXPECT_EQ(sx.status_, -1);
    EXPECT_EQ(sx.lower_[C], sx.minBoundMove_);
}

TEST_F(NodeLpTest, BranchApplicationByRecordKind) {
    const int u = var(-5, 5), v = var(-5, 5);
    MipDat::DivisionRecord& d = mip.division_;
    auto child = [&](int c) {
        ok();
        e().altBoundClass_.clear();  // fresh copy of the primary set
        return e().applyBranch(c);
    };
    // Two items, kind 0: child 1 fixes the second item at 0.
    d.items.count = 0;
    d.items.push(u);
    d.items.push(v);
    d.kind = 0;
    EXPECT_EQ(child(1), 1);
    EXPECT_EQ(e().altBoundClass_[v], 0);
    EXPECT_EQ(e().altLower_[v], 0.0);
    EXPECT_EQ(e().altUpper_[v], 0.0);
    EXPECT_EQ(e().altLower_[u], -5.0);
    EXPECT_EQ(e().boundClass_[v], 1);  // primary untouched
    // Two items, kind 1: the four quadrants of (1, -2).
    d.kind = 1;
    d.values.count = 0;
    d.values.push(1.0);
    d.values.push(-2.0);
    struct Quad {
        double ul, uu, vl, vu;
    } quads[4] = {{-5, 1, -2, 5}, {1, 5, -2, 5}, {-5, 1, -5, -2}, {1, 5, -5, -2}};
    for (int c = 0; c < 4; ++c) {
        EXPECT_EQ(child(c), 2) << c;
        EXPECT_EQ(e().altLower_[u], quads[c].ul) << c;
        EXPECT_EQ(e().altUpper_[u], quads[c].uu) << c;
        EXPECT_EQ(e().altLower_[v], quads[c].vl) << c;
        EXPECT_EQ(e().altUpper_[v], quads[c].vu) << c;
    }
    // One item split by the values [1, 2].
    d.items.count = 0;
    d.items.push(u);
    d.values.count = 0;
    d.values.push(1.0);
    d.values.push(2.0);
    const double want[3][2] = {{-5, 1}, {1, 2}, {2, 5}};
    for (int c = 0; c < 3; ++c) {
        EXPECT_GE(child(c), 1);
        EXPECT_EQ(e().altLower_[u], want[c][0]) << c;
        EXPECT_EQ(e().altUpper_[u], want[c][1]) << c;
    }
    // Kind 0 with one item: the child's stored triple.
    d.kind = 0;
    d.childCode.count = d.childLower.count = d.childUpper.count = 0;
    d.childCode.push(1), d.childLower.push(-1.0), d.childUpper.push(0.5);
    EXPECT_EQ(child(0), 2);
    EXPECT_EQ(e().altLower_[u], -1.0);
    EXPECT_EQ(e().altUpper_[u], 0.5);
}

TEST_F(NodeLpTest, BranchBeyondTheBoundLimitFails) {
    const int u = e().newVariableNode(2, 0.0, 0.0);  // lower only
    MipDat::DivisionRecord& d = mip.division_;
    d.items.push(u);
    d.kind = 1;
    d.values.push(2e9);
    EXPECT_EQ(e().applyBranch(1), -1);
    EXPECT_EQ(sx.status_, -1);
    ok();
    e().altBoundClass_.clear();
    EXPECT_EQ(e().applyBranch(0), 1);
    EXPECT_EQ(e().altUpper_[u], 2e9);
}

TEST_F(NodeLpTest, SignNodeBranchBoundsItsArgument) {
    const int u = var(-5, 5);
    const int s = unary(68, u, 2.0, -1.0, 0, 0.0, 3.0);  // 3 sign(2u - 1)
    MipDat::DivisionRecord& d = mip.division_;
    d.items.push(s);
    d.kind = 0;
    d.signRule = 1;
    d.childCode.push(0), d.childLower.push(3.0), d.childUpper.push(3.0);
    e().altBoundClass_.clear();
    EXPECT_GE(e().applyBranch(0), 1);
    EXPECT_EQ(e().altLower_[u], 0.5);  // 2u - 1 >= 0
    EXPECT_EQ(e().altUpper_[u], 5.0);
}

TEST_F(NodeLpTest, ObjectiveCutoffBySenseOfTheRow) {
    int code = 1;
    double lo = 3, up = 10;
    EXPECT_EQ(e().objectiveCutoff(&code, &lo, &up, 3.0), -1);  // no strict improvement
    EXPECT_EQ(sx.status_, -1);
    ok();
    EXPECT_EQ(e().objectiveCutoff(&code, &lo, &up, 5.0), 1);
    EXPECT_EQ(up, 5.0);
    e().objRowScale_ = -1.0;
    EXPECT_EQ(e().objectiveCutoff(&code, &lo, &up, 5.0), -1);
    ok();
    EXPECT_EQ(e().objectiveCutoff(&code, &lo, &up, 4.0), 1);
    EXPECT_EQ(lo, 4.0);
}

TEST_F(NodeLpTest, BranchAndBoundHandOver) {
    const int one = 1, zero = 0;
    set_problem_kind_flag(&one);
    EXPECT_EQ(mip.engineHasNoObjectiveRow(), 0);  // no engine yet
    mip.globalEngine_ = eng.get();
    EXPECT_EQ(mip.engineHasNoObjectiveRow(), 1);
    e().rowNode_.push(-9);
    EXPECT_EQ(mip.engineHasNoObjectiveRow(), 1);
    e().rowNode_[0] = var(0, 1);
    EXPECT_EQ(mip.engineHasNoObjectiveRow(), 0);
    e().rowNode_[0] = -9;
    set_problem_kind_flag(&zero);
    EXPECT_EQ(mip.engineHasNoObjectiveRow(), 0);
    mip.globalEngine_ = nullptr;
    // A new incumbent takes the point's storage and hands back the old one.
    SxVec<double> pt;
    pt.fill(2, 1.5);
    const double* data = pt.data;
    mip.acceptIncumbent(-3.0, pt, &sx, 2);
    EXPECT_EQ(mip.incumbentPoint_.data, data);
    EXPECT_EQ(pt.count, 0);
    EXPECT_EQ(mip.incumbentObj_, -3.0);
    EXPECT_EQ(mip.incumbentCount_, 1);
    EXPECT_EQ(mip.incumbentOrigin_, 2);
    EXPECT_EQ(mip.cutoffOn_, 1);
}
