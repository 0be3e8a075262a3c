// Division choices for one node and the choice of the node to divide, on
// a node record's saved relaxation.
#include <cmath>

#include "simplex/bb_node.h"
#include "bb/global_stats.h"
#include "relax_fixture.h"
#include "simplex/sx_param.h"

namespace {
// Fixture for division choices made on a hand-written node record. saved() stores a node's triple
// and relaxation value in rec, mip.current_ leads the engine to that record, and the chosen
// division is read back from mip.division_. Tests that loop over cases call SetUp() again
// themselves to start each case with fresh counters.
struct DivisionTest : RelaxTest {
    BranchAndBoundNode rec{&mip};
    SxParam sxp;
    void SetUp() override {
        RelaxTest::SetUp();
        reset_global_stats_for_test();
        e().sxParam_ = &sxp;
        mip.current_ = &rec;
    }
    // rec is destroyed before the base part of the fixture, so mip must not keep pointing at it.
    void TearDown() override { mip.current_ = nullptr; }
    // The node's column in the record: triple and relaxation value.
    int saved(int node, int code, double l, double u, double x) {
        const int j = column(node, code, l, u);
        // Resizing keeps the columns saved earlier, so a test can save several nodes one after
        // another.
        rec.boxCodes.resize(cols), rec.boxLower.resize(cols), rec.boxUpper.resize(cols);
        rec.boxValues.resize(cols);
        rec.boxCodes[j] = code, rec.boxLower[j] = l, rec.boxUpper[j] = u, rec.boxValues[j] = x;
        return j;
    }
    const MipDat::DivisionRecord& d() const { return mip.division_; }
    // Child c's explicit triple.
    void expectChild(int c, int code, double l, double u) {
        // Guards the reads below against a child that was not made. A failed ASSERT leaves only
        // this helper, not the calling test.
        ASSERT_LT(c, d().childCode.count);
        EXPECT_EQ(d().childCode[c], code) << c;
        // Code 3 has no lower side and code 2 no upper side; callers pass 0 there and it is not
        // compared.
        if (code != 3) {
            EXPECT_DOUBLE_EQ(d().childLower[c], l) << c;
        }
        if (code != 2) {
            EXPECT_DOUBLE_EQ(d().childUpper[c], u) << c;
        }
    }
};
}  // namespace

TEST_F(DivisionTest, IntegerSplits) {
    struct Case {
        double x;
        int sign;
        double below, above;
    } cases[] = {
        {2.99999999995, -9, 3, 4}, {2.5, -9, 2, 3}, {0.4, -6, -1, 1}, {-0.4, -6, -1, 1},
        {0.0, 1, -1, 1},           {9.5, -9, 9, 10}, // clamped to the upper bound 9
    };
    // 2.99999999995 counts as 3 and splits into <= 3 and >= 4, not at 2 and 3. Signs -6 and 1
    // leave the value 0 out: 0.4 would split at 0 and 1, but gives <= -1 and >= 1.
    for (const Case& c : cases) {
        SetUp();
        // Column numbers start again at 0 for each case, matching the record that is filled anew.
        rows = cols = 0;
        const int k = e().newVariableNode(10, -9, 9);
        saved(k, 10, -9, 9, c.x);
        e().sign_[k] = c.sign;
        e().beginDivision(k);
        ASSERT_EQ(e().chooseIntegerSplit(k), 2) << c.x;
        expectChild(0, 3, 0, c.below);
        expectChild(1, 2, c.above, 0);
    }
    // Beyond the exact integers: the continuous split.
    rows = cols = 0;
    SetUp();
    const int big = e().newVariableNode(10, -1e300, 1e300);
    saved(big, 10, 0, 4e300, 3e300);
    EXPECT_EQ(e().chooseIntegerSplit(big), 1);  // [0, 4e300]: capped at the bound limit
    expectChild(0, 3, 0, prm.blTolx_);
    // Only the saved box is changed; the next call reads the record again and so sees a box with 0
    // inside.
    rec.boxLower[colOf(big)] = -4e300;  // across 0: split at 0
    EXPECT_EQ(e().chooseIntegerSplit(big), 2);
    // Kind 1 stores a split point in values instead of explicit child triples: one point stands
    // for two children.
    EXPECT_EQ(d().kind, 1);
    EXPECT_EQ(d().values[0], 0.0);
}

// A box across 0 splits at 0, not at its midpoint (-1000 for the first case), and [10, 20] splits
// at 15. A box reaching beyond blTolx_ gets a single child cut off at that limit, on whichever
// side is too far out.
TEST_F(DivisionTest, ContinuousSplitAndBoundLimit) {
    struct Case {
        double l, u, blTolx;
        int children, code;
        double value;
    } cases[] = {
        {-5000, 3000, 1e9, 2, -1, 0.0},
        {10, 20, 1e9, 2, -1, 15.0},
        {0, 1e30, 1e6, 1, 3, 1e6},
        {-1e30, 0, 1e6, 1, 2, -1e6},
    };
    for (const Case& c : cases) {
        SetUp();
        rows = cols = 0;
        prm.blTolx_ = c.blTolx;
        const int x = var(c.l, c.u);
        // The saved value 0 lies outside [10, 20], yet that case still splits at 15: the box
        // decides there, not the relaxation value.
        saved(x, 1, c.l, c.u, 0);
        e().beginDivision(x);
        ASSERT_EQ(e().chooseContinuousSplit(x), c.children) << c.l;
        if (c.children == 2) {
            EXPECT_EQ(d().kind, 1);
            EXPECT_EQ(d().values[0], c.value);
        } else {
            expectChild(0, c.code, c.value, c.value);
            // SetUp() clears the statistics for each case, so the count is exactly 1.
            EXPECT_EQ(global_stat(gsBoundRule), 1);
        }
    }
    prm.blTolx_ = 1e9;
}

TEST_F(DivisionTest, ExplicitChildren) {
    sxp.tolx = 1e-7;
    const int x = var(-5, 5);
    saved(x, 1, -5, 5, 0);
    e().beginDivision(x);
    // Three children: the value itself, and the two sides starting tolx = 1e-7 away from it, so
    // the outer children do not contain 2.
    EXPECT_EQ(e().divideAroundValue(x, 2.0), 3);
    expectChild(0, 0, 2, 2);
    expectChild(1, 2, 2.0000001, 0);
    expectChild(2, 3, 0, 1.9999999);
    // Each choice replaces the children of the one before: child 2 was an upper bound above and is
    // now fixed at -1 with code 7.
    EXPECT_EQ(e().divideIntoSignValues(x), 3);
    expectChild(2, 7, -1, -1);
    // Sign 1 leaves just the positive side, starting at minBoundMove_. Sign -6 excludes only zero,
    // so a negative child is added.
    e().sign_[x] = 1;
    EXPECT_EQ(e().divideBySign(x), 1);
    expectChild(0, 2, sx.minBoundMove_, 0);
    e().sign_[x] = -6;
    EXPECT_EQ(e().divideBySign(x), 2);
    expectChild(1, 3, 0, -sx.minBoundMove_);
    SxVec<double> list;
    list.push(1.0);
    // A value 5e-10 from a listed one counts as the same and is dropped, while one 1e-8 away is
    // kept.
    e().addDistinctValue(1.0000000005, list);
    EXPECT_EQ(list.count, 1);
    e().addDistinctValue(1.00000001, list);
    EXPECT_EQ(list.count, 2);
    // The breakpoint is where 2y - 1 reaches 0, so the list receives the value of y and not that
    // of the scaled argument.
    e().addArgumentBreakpoint(list, 0.0, 2.0, -1.0);  // (0 + 1)/2
    EXPECT_EQ(list[2], 0.5);
}

TEST_F(DivisionTest, ScaledIntegerSteps) {
    const int x = var(-20, 20);
    const int c = unary(56, x, 1, 0, 0, 0.0, 2.0);  // 2 ceil(x)
    saved(x, 1, -20, 20, 0);
    saved(c, 1, -10, 10, 3.0);  // u = 1.5
    e().beginDivision(c);
    ASSERT_EQ(e().chooseScaledIntegerSplit(c), 2);
    expectChild(0, 3, 0, 2.0);
    expectChild(1, 2, 4.0, 0);
    // The neighbouring steps are 2 * 1 = 2 and 2 * 3 = 6. At 10 the next step would be 12, outside
    // the box, which leaves <= 8 and = 10.
    rec.boxValues[colOf(c)] = 4.0;  // u = 2 exactly: below, equal, above
    ASSERT_EQ(e().chooseScaledIntegerSplit(c), 3);
    expectChild(0, 3, 0, 2.0);
    expectChild(1, 0, 4.0, 4.0);
    expectChild(2, 2, 6.0, 0);
    rec.boxValues[colOf(c)] = 10.0;  // at the upper bound: no child above
    EXPECT_EQ(e().chooseScaledIntegerSplit(c), 2);
}

TEST_F(DivisionTest, SpecialPointsOfUnaryNodes) {
    // The number of children is one more than the number of split points: x^3 at 1 splits at 0 and
    // 1 and gives three. A value on the bound of the box is no split point, so x^2 at 3 falls back
    // to (-2 + 3) / 2 = 0.5.
    struct Case {
        int op, n;
        double yl, yu, ys;
        int children;
        double first;
    } cases[] = {
        {2, 3, -2, 3, 1.0, 3, -0.0},   // x^3: the relaxation value and the zero
        {2, 3, -2, 3, 3.0, 2, 0.0},    // value at the bound: only the zero
        {2, 2, -2, 3, 1.0, 2, 1.0},    // x^2: only the relaxation value
        {2, 2, -2, 3, 3.0, 2, 0.5},    // x^2 at the bound: the midpoint
        {26, 0, 0.5, 3, M_PI / 2 + 1e-8, 2, 0.5 + 0.0}, // sin near pi/2: no split there
    };
    for (const Case& c : cases) {
        SetUp();
        rows = cols = 0;
        const int y = var(c.yl, c.yu);
        const int v = unary(c.op, y, 1, 0, c.n);
        saved(y, 1, c.yl, c.yu, c.ys);
        saved(v, 1, -100, 100, 0);
        SxVec<int> l;
        SxVec<double> sc;
        l.push(v), sc.push(1.0);
        const int r = e().divideByCandidates(l, sc);
        EXPECT_EQ(r, c.children) << c.op << " " << c.ys;
        ASSERT_GE(d().values.count, 1);
        // The division is made on the argument y, although the candidate passed in is the function
        // node v.
        EXPECT_EQ(d().items[0], y);
        if (c.op == 26) {
            // The multiples of pi/2 around the value are pi/2 itself (too
            // close) and pi: the split is at the value (not usable: too
            // close to nothing) or at pi.
            for (int i = 0; i < d().values.count; ++i)
                EXPECT_GT(std::fabs(d().values[i] - M_PI / 2), 1e-9);
        } else {
            EXPECT_NEAR(d().values[0], c.first, 1e-12) << c.op << " " << c.ys;
        }
    }
}

TEST_F(DivisionTest, ZeroSharedWithAProductGivesThreeChildren) {
    const int y = var(-2, 3), z = var(0, 1);
    const int v = unary(2, y, 1, 0, 3);
    bil(y, z);
    saved(y, 1, -2, 3, 3.0);  // value at the bound: the zero alone
    saved(v, 1, -8, 27, 0);
    SxVec<int> l;
    SxVec<double> s;
    l.push(v), s.push(1.0);
    // The same cube with its value at the bound gives two children in the test above. Here y is
    // also a factor of y * z, and fixing y = 0 makes both the cube and the product vanish, so zero
    // gets a child of its own.
    EXPECT_EQ(e().divideByCandidates(l, s), 3);
    expectChild(0, 0, 0, 0);
}

TEST_F(DivisionTest, MidpointFallbackAndOpenSides) {
    const int y = e().newVariableNode(2, 1, 0);  // lower only
    const int v = unary(12, y);
    // The value 1.0 lies on the lower bound, so it offers no split point and only the midpoint
    // rule is left.
    saved(y, 2, 1, 0, 1.0);
    saved(v, 2, std::exp(1.0), 0, 2.7);
    SxVec<int> l;
    SxVec<double> s;
    l.push(v), s.push(1.0);
    prm.blMode_ = 0;
    EXPECT_EQ(e().divideByCandidates(l, s), 0);  // never the midpoint of an open side
    EXPECT_EQ(global_stat(gsDivFail), 1);
    prm.blMode_ = 4;
    // Mode 4 lets blTolx_ stand for the missing upper bound, which makes a midpoint possible.
    EXPECT_EQ(e().divideByCandidates(l, s), 2);
    EXPECT_EQ(global_stat(gsDivF1mida), 1);
    EXPECT_DOUBLE_EQ(d().values[0], (1.0 + prm.blTolx_) / 2);
    SxVec<int> empty;
    SxVec<double> none;
    EXPECT_EQ(e().divideByCandidates(empty, none), 0);
}

TEST_F(DivisionTest, EqualScoresDivideTheFirstCandidate) {
    const int x = var(0, 4), y = var(0, 4), z = var(0, 4);
    const int p = bil(x, y), q = bil(y, z);
    saved(x, 1, 0, 4, 1.0), saved(y, 1, 0, 4, 2.0), saved(z, 1, 0, 4, 3.0);
    saved(p, 1, 0, 16, 0), saved(q, 1, 0, 16, 0);
    // fractional and candidateValues are parallel lists. q is pushed before p although p was
    // created first, so the test tells list order from node order.
    rec.fractional.push(q), rec.candidateValues.push(0.5);
    rec.fractional.push(p), rec.candidateValues.push(0.5);
    // Two operands with one split point each give 2 * 2 = 4 children.
    EXPECT_EQ(e().divideNode(), 4);  // both operands at their values
    EXPECT_EQ(d().node, q);
    EXPECT_EQ(d().items[0], y);
    EXPECT_EQ(d().items[1], z);
    EXPECT_EQ(global_stat(gsDivRatioB), 1);
}

TEST_F(DivisionTest, IntegerCandidatesAndSignNodes) {
    const int k = e().newVariableNode(10, 0, 9);
    e().opcode_[k] = 71;
    e().intVarNodes_.push(k);
    const int x = var(-1, 1);
    const int s = unary(68, x);
    saved(k, 10, 0, 9, 4.5), saved(x, 1, -1, 1, 0.5), saved(s, 1, -1, 1, 0.2);
    // The sign node has the higher score and comes first in the list, so k can win only because it
    // is an integer variable.
    rec.engineCandidates.push(s), rec.engineCandidateValues.push(5.0);
    rec.engineCandidates.push(k), rec.engineCandidateValues.push(0.5);
    EXPECT_EQ(e().divideNode(), 2);  // the integer variable first
    EXPECT_EQ(d().node, k);
    EXPECT_EQ(global_stat(gsDivRatioA), 1);
    // Cutting both lists to one entry drops k. It is still in intVarNodes_ with the fractional
    // value 4.5, but it is no longer a candidate, so the sign node is divided into its three
    // values.
    rec.engineCandidates.count = rec.engineCandidateValues.count = 1;
    EXPECT_EQ(e().divideNode(), 3);
    expectChild(1, 6, 1, 1);
}
