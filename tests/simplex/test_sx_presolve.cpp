// The presolve pass over hand-made rows and reduced-cost tightening.
#include <gtest/gtest.h>

#include <cmath>

#include "sx_rows_fixture.h"

using sxrows::kInf;
using sxrows::RowsLp;

TEST(SxPresolve, RedundantRowsLeaveWithoutTightening) {
    // x1 + x2 >= 1 with both in [1, 5]: the minimum 2 already meets it.
    RowsLp p;
    const int x1 = p.col(1, 1, 5), x2 = p.col(1, 1, 5);
    p.row({{x1, 1.0}, {x2, 1.0}}, 1.0, kInf);
    // x3 + x4 = 0 without slack, both in [0, 1e-11]: sides within 1e-10 of 0.
    const int x3 = p.col(1, 0, 1e-11), x4 = p.col(1, 0, 1e-11);
    p.equation({{x3, 1.0}, {x4, 1.0}}, 0.0);
    p.load();
    p.a.presolvePass(0);
    EXPECT_EQ(p.a.status_, 4);
    EXPECT_EQ(p.a.rowFlag_[0], 1);
    EXPECT_EQ(p.a.rowFlag_[1], 1);
    EXPECT_EQ(p.a.presolveRemovals_, 2);
    EXPECT_EQ(p.a.presolveTightenings_, 0);
    // The sweep removed rows but tightened nothing: the pass ended there.
    EXPECT_EQ(p.a.sweepNumber_, 0);
    for (int j : {x1, x2}) EXPECT_EQ(p.code(j), 1);
    EXPECT_EQ(p.up(x3), 1e-11);
}

TEST(SxPresolve, QueuedModeWithNoChangesEndsAfterOneSweep) {
    RowsLp p;
    const int x = p.col(1, 0, 1), y = p.col(1, 0, 1);
    p.row({{x, 1.0}, {y, 1.0}}, 1.5, kInf);
    p.load();
    p.a.presolvePass(1);
    EXPECT_EQ(p.a.status_, 4);
    EXPECT_EQ(p.a.sweepNumber_, 0);
    EXPECT_EQ(p.a.rowFlag_[0], 0);
    EXPECT_EQ(p.lo(x), 0.0);
    // A change queued before the pass is followed up in mode 1.
    p.a.rowActivityBounds(0);
    p.a.tightenUpper(y, 0.6);
    p.a.presolvePass(1);
    EXPECT_EQ(p.a.status_, 4);
    EXPECT_NEAR(p.lo(x), 0.9, 1e-12);  // x >= 1.5 - 0.6
}

TEST(SxPresolve, ZeroRoomForcesEveryColumnToItsExtreme) {
    // x1 + x2 - x3 + 0.5 z >= 3.5 with x1, x2 in [0, 1], x3 in [0, 2] and
    // integer z in [0, 3]: the maximum is 3.5, so the room is exactly 0.
    RowsLp p;
    const int x1 = p.col(1, 0, 1), x2 = p.col(1, 0, 1), x3 = p.col(1, 0, 2), z = p.col(10, 0, 3);
    p.row({{x1, 1.0}, {x2, 1.0}, {x3, -1.0}, {z, 0.5}}, 3.5, kInf);
    p.load();
    p.a.presolvePass(0);
    EXPECT_EQ(p.a.status_, 4);
    EXPECT_EQ(p.lo(x1), 1.0);
    EXPECT_EQ(p.lo(x2), 1.0);
    EXPECT_EQ(p.up(x3), 0.0);
    EXPECT_EQ(p.code(z), 7);
    EXPECT_EQ(p.lo(z), 3.0);
    for (int j : {x1, x2, x3}) EXPECT_EQ(p.code(j), 0);
    EXPECT_EQ(p.a.rowFlag_[0], 1);
}

TEST(SxPresolve, SortedBinaryRowFixesOnlyTheLargeCoefficients) {
    // 2 y3 + 4 y1 + y4 + 3 y2 <= 2.5: y1 and y2 go to 0, the scan stops at 2.
    RowsLp p;
    const int y3 = p.col(8, 0, 1), y1 = p.col(8, 0, 1), y4 = p.col(8, 0, 1), y2 = p.col(8, 0, 1);
    p.row({{y3, 2.0}, {y1, 4.0}, {y4, 1.0}, {y2, 3.0}}, -kInf, 2.5);
    p.load();
    ASSERT_EQ(p.a.rowKind_[0], 2);
    ASSERT_EQ(p.a.rowClass_[0], 20);
    p.a.presolvePass(0);
    EXPECT_EQ(p.a.status_, 4);
    EXPECT_EQ(p.code(y1), 5);
    EXPECT_EQ(p.code(y2), 5);
    EXPECT_EQ(p.code(y3), 8);
    EXPECT_EQ(p.code(y4), 8);
    EXPECT_EQ(p.a.rowFlag_[0], 0);
}

TEST(SxPresolve, EqualMagnitudeBinaryRowFixesAllOrNothing) {
    // y1 + y2 + y3 >= 3: every binary at 1 and the row checked away.
    RowsLp p;
    const int y1 = p.col(8, 0, 1), y2 = p.col(8, 0, 1), y3 = p.col(8, 0, 1);
    p.row({{y1, 1.0}, {y2, 1.0}, {y3, 1.0}}, 3.0, kInf);
    p.load();
    ASSERT_EQ(p.a.rowKind_[0], 1);
    p.a.presolvePass(0);
    EXPECT_EQ(p.a.status_, 4);
    for (int j : {y1, y2, y3}) EXPECT_EQ(p.code(j), 6);
    EXPECT_EQ(p.a.rowFlag_[0], 1);

    // y1 + y2 + y3 >= 1 leaves every binary free: nothing fixed, and the row
    // is neither checked as if fixed nor removed.
    RowsLp q;
    const int z1 = q.col(8, 0, 1), z2 = q.col(8, 0, 1), z3 = q.col(8, 0, 1);
    q.row({{z1, 1.0}, {z2, 1.0}, {z3, 1.0}}, 1.0, kInf);
    q.load();
    q.a.presolvePass(0);
    EXPECT_EQ(q.a.status_, 4);
    for (int j : {z1, z2, z3}) EXPECT_EQ(q.code(j), 8);
    EXPECT_EQ(q.a.rowFlag_[0], 0);
}

TEST(SxPresolve, UpperOnlyIntegerRoundsItsImpliedDecrease) {
    // x + y >= c, x integer <= 10 (no lower bound), y in [0, 1]: the room
    // 11 - c is how far x may fall below 10.
    struct Case {
        double c;
        double lower;
    } cases[] = {{9.000000005, 8.0}, {9.1, 9.0}};
    for (const Case& k : cases) {
        RowsLp p;
        const int x = p.col(12, -kInf, 10), y = p.col(1, 0, 1);
        p.row({{x, 1.0}, {y, 1.0}}, k.c, kInf);
        p.load();
        p.a.presolvePass(0);
        EXPECT_EQ(p.a.status_, 4) << k.c;
        EXPECT_EQ(p.lo(x), k.lower) << k.c;
        EXPECT_EQ(p.a.intLower_[x], static_cast<int>(k.lower)) << k.c;
        EXPECT_EQ(p.code(x), int_bound_code(static_cast<int>(k.lower), 10)) << k.c;
    }
}

TEST(SxPresolve, NearlyTouchingContinuousBoundFixes) {
    // x + y <= 1 + 5e-11 with x >= 0 (no upper bound), y in [1, 2]: x may
    // rise 5e-11 only and is fixed at 0 instead of getting that bound.
    RowsLp p;
    const int x = p.col(2, 0, kInf), y = p.col(1, 1, 2);
    p.row({{x, 1.0}, {y, 1.0}}, -kInf, 1.0 + 5e-11);
    p.load();
    p.a.presolvePass(0);
    EXPECT_EQ(p.a.status_, 4);
    EXPECT_EQ(p.code(x), 0);
    EXPECT_EQ(p.up(x), 0.0);
    EXPECT_EQ(p.code(y), 0);
    EXPECT_EQ(p.up(y), 1.0);
}

TEST(SxPresolve, ImpliedBoundsOfContinuousColumnsAndAChain) {
    // 2x + y <= 6 gives x <= 3 (y >= 0); x - z >= 0 then gives z <= 3.
    RowsLp p;
    const int x = p.col(1, 0, 10), y = p.col(1, 0, 10), z = p.col(2, 0, kInf);
    p.row({{x, 2.0}, {y, 1.0}}, -kInf, 6.0);
    p.row({{x, 1.0}, {z, -1.0}}, 0.0, kInf);
    p.load();
    p.a.presolvePass(0);
    EXPECT_EQ(p.a.status_, 4);
    EXPECT_EQ(p.up(x), 3.0);
    EXPECT_EQ(p.up(y), 6.0);
    EXPECT_EQ(p.up(z), 3.0);
    EXPECT_EQ(p.code(z), 1);
    EXPECT_GE(p.a.sweepNumber_, 1);
}

TEST(SxPresolve, SingletonRows) {
    // 2x >= 4 with a slack: x gets lower 2 and the row goes; 3w = 6 without
    // a slack fixes w at 2; an integer singleton k = 2.5 is infeasible.
    RowsLp p;
    const int x = p.col(1, 0, 10), w = p.col(1, 0, 10);
    p.row({{x, 2.0}}, 4.0, kInf);
    p.equation({{w, 3.0}}, 6.0);
    p.load();
    p.a.presolvePass(0);
    EXPECT_EQ(p.a.status_, 4);
    EXPECT_EQ(p.lo(x), 2.0);
    EXPECT_EQ(p.code(x), 1);
    EXPECT_EQ(p.a.rowFlag_[0], 1);
    EXPECT_EQ(p.code(w), 0);
    EXPECT_EQ(p.lo(w), 2.0);
    EXPECT_EQ(p.a.rowFlag_[1], 1);

    RowsLp q;
    const int k = q.col(10, 0, 5);
    q.equation({{k, 2.0}}, 5.0);
    q.load();
    q.a.presolvePass(0);
    EXPECT_EQ(q.a.status_, -1);
}

TEST(SxPresolve, InfeasibleRowsStopThePass) {
    struct Case {
        const char* name;
        void (*build)(RowsLp&);
    } cases[] = {
        {"fixed row misses its slack bound",
         [](RowsLp& p) {
             const int x = p.col(0, 1, 1), y = p.col(0, 2, 2);
             p.row({{x, 1.0}, {y, 1.0}}, 5.0, kInf);
         }},
        {"fixed equation misses its constant",
         [](RowsLp& p) {
             const int x = p.col(0, 1, 1), y = p.col(0, 2, 2);
             p.equation({{x, 1.0}, {y, 1.0}}, 4.0);
         }},
        {"room below the tolerance",
         [](RowsLp& p) {
             const int x = p.col(1, 0, 1), y = p.col(1, 0, 1);
             p.row({{x, 1.0}, {y, 1.0}}, 3.0, kInf);
         }},
        {"binary row over its limit",
         [](RowsLp& p) {
             const int y1 = p.col(8, 0, 1), y2 = p.col(8, 0, 1);
             p.row({{y1, 1.0}, {y2, 2.0}}, 3.5, kInf);
         }},
        {"integer singleton equation without an integer solution",
         [](RowsLp& p) {
             const int k = p.col(10, 0, 3), y = p.col(0, 0, 0);
             p.equation({{k, 2.0}, {y, 1.0}}, 3.0);
         }},
    };
    for (const Case& c : cases) {
        RowsLp p;
        c.build(p);
        // A second row after the infeasible one must not be touched.
        const int v = p.col(1, 0, 10), w = p.col(1, 0, 10);
        p.row({{v, 1.0}, {w, 1.0}}, -kInf, 4.0);
        p.load();
        p.a.presolvePass(0);
        EXPECT_EQ(p.a.status_, -1) << c.name;
        EXPECT_EQ(p.up(v), 10.0) << c.name;
    }
}

// ---- reduced-cost tightening ----

namespace {

// One structural column (plus a slack row) nonbasic at a bound with the
// given reduced cost.
struct RcCase {
    const char* name;
    int code;
    double l, u;
    int status;  // kNbLower or kNbUpper
    double d, gap;
    int marker;  // 0/1 column listed by the link
    int statusAfter, codeAfter;
    double lAfter, uAfter;
};

void run_rc(const RcCase& c) {
    RowsLp p;
    const int j = p.col(c.code, c.l, c.u);
    const int other = p.col(1, 0, 1);
    p.row({{j, 1.0}, {other, 1.0}}, -kInf, 100);
    p.load();
    p.linkMip(c.marker ? std::vector<int>{j} : std::vector<int>{});
    SxAD& a = p.a;
    a.head_.push(j);
    a.nbStatus_.push(c.status);
    a.value_.zeros(1);
    a.redCost_.fill(1, c.d);
    a.redCostValid_ = 1;
    a.nNonbasic_ = 1;
    a.reducedCostTightening(c.gap, 1e-7);
    EXPECT_EQ(a.status_, c.statusAfter) << c.name;
    EXPECT_EQ(p.code(j), c.codeAfter) << c.name;
    EXPECT_NEAR(p.lo(j), c.lAfter, 1e-12) << c.name;
    EXPECT_NEAR(p.up(j), c.uAfter, 1e-12) << c.name;
}

}  // namespace

TEST(SxReducedCostTightening, TableOfSingleColumns) {
    const RcCase cases[] = {
        {"continuous at lower, d 2, gap 6", 1, 0, 10, kNbLower, 2.0, 6.0, 0, 4, 1, 0, 3},
        {"continuous lower-only gets an upper bound", 2, 1, kInf, kNbLower, 4.0, 2.0, 0, 4, 1, 1, 1.5},
        {"continuous at upper, d -1, gap 2", 1, 0, 10, kNbUpper, -1.0, 2.0, 0, 4, 1, 8, 10},
        {"integer at lower 4, gap 1, d 2: fixed", 10, 4, 9, kNbLower, 2.0, 1.0, 0, 4, 7, 4, 4},
        {"integer at lower, gap 5, d 2: upper 6", 10, 4, 9, kNbLower, 2.0, 5.0, 0, 4, 10, 4, 6},
        {"integer bound not tighter: unchanged", 10, 0, 3, kNbLower, 1.0, 7.5, 0, 4, 10, 0, 3},
        {"integer at upper not tighter: unchanged", 10, 0, 3, kNbUpper, -1.0, 7.5, 0, 4, 10, 0, 3},
        {"integer at upper, gap 2.5, d -1", 10, 0, 9, kNbUpper, -1.0, 2.5, 0, 4, 10, 7, 9},
        {"0/1 at upper, d -0.5, gap 0.4: fixed at 1", 8, 0, 1, kNbUpper, -0.5, 0.4, 1, 4, 6, 1, 1},
        {"0/1 at upper, d -0.5, gap 0.6: nothing", 8, 0, 1, kNbUpper, -0.5, 0.6, 1, 4, 8, 0, 1},
        {"reduced cost below the threshold", 1, 0, 10, kNbLower, 5e-8, 1.0, 0, 4, 1, 0, 10},
        {"gap -1, d 2 at a continuous lower bound", 1, 0, 10, kNbLower, 2.0, -1.0, 0, -1, 1, 0, 10},
    };
    for (const RcCase& c : cases) run_rc(c);
}

TEST(SxReducedCostTightening, SecondKindAtItsThresholdStaysContinuous) {
    // Lower bound 3 at the threshold 3, d 2 > gap 1: the column may still
    // rise by 0.5; it gets upper 3.5 and is not fixed.
    RowsLp p;
    const int j = p.col(14, 3, 8);
    p.row({{j, 1.0}}, -kInf, 100);
    p.load();
    p.linkMip({});
    p.mip.colClass_[j] = 2;
    p.mip.classIndex_.fill(1, 0);
    p.mip.semiParam_.fill(1, 3);
    p.a.intLower_[j] = 3;
    p.a.head_.push(j);
    p.a.nbStatus_.push(kNbLower);
    p.a.value_.zeros(1);
    p.a.redCost_.fill(1, 2.0);
    p.a.nNonbasic_ = 1;
    p.a.reducedCostTightening(1.0, 1e-7);
    EXPECT_EQ(p.a.status_, 4);
    EXPECT_EQ(p.lo(j), 3.0);
    EXPECT_EQ(p.up(j), 3.5);
    EXPECT_EQ(p.code(j), 1);

    // Below the threshold the same numbers fix the column.
    RowsLp q;
    const int k = q.col(14, 1, 8);
    q.row({{k, 1.0}}, -kInf, 100);
    q.load();
    q.linkMip({});
    q.mip.colClass_[k] = 2;
    q.mip.classIndex_.fill(1, 0);
    q.mip.semiParam_.fill(1, 3);
    q.a.intLower_[k] = 1;
    q.a.head_.push(k);
    q.a.nbStatus_.push(kNbLower);
    q.a.value_.zeros(1);
    q.a.redCost_.fill(1, 2.0);
    q.a.nNonbasic_ = 1;
    q.a.reducedCostTightening(1.0, 1e-7);
    EXPECT_EQ(q.code(k), 6);
    EXPECT_EQ(q.up(k), 1.0);
}

TEST(SxReducedCostTightening, SkipsSuperbasicAndSlackPositionsAndStopsOnInfeasibility) {
    RowsLp p;
    const int s0 = p.col(1, 0, 10), a1 = p.col(1, 0, 10), a2 = p.col(1, 0, 10), a3 = p.col(1, 0, 10);
    p.row({{s0, 1.0}, {a1, 1.0}, {a2, 1.0}, {a3, 1.0}}, -kInf, 100);
    p.load();
    SxAD& a = p.a;
    const int slack = p.slackCol[0];
    // Positions: superbasic s0, the slack, a1 (infeasible room), a2.
    for (int j : {s0, slack, a1, a2}) a.head_.push(j);
    for (int st : {static_cast<int>(kNbValued), static_cast<int>(kNbLower), static_cast<int>(kNbLower),
                   static_cast<int>(kNbLower)})
        a.nbStatus_.push(st);
    a.value_.zeros(4);
    a.redCost_.fill(4, 2.0);
    a.nNonbasic_ = 4;
    a.nSuperbasic_ = 1;
    a.reducedCostTightening(-1.0, 1e-7);
    EXPECT_EQ(a.status_, -1);
    EXPECT_EQ(p.up(s0), 10.0);
    EXPECT_EQ(p.up(slack), 100.0);
    EXPECT_EQ(p.up(a2), 10.0);  // not examined after the failure

    // With a positive gap every plain position is tightened.
    a.status_ = 4;
    EXPECT_EQ(a.reducedCostTightening(6.0, 1e-7), 2);
    EXPECT_EQ(a.status_, 4);
    EXPECT_EQ(p.up(s0), 10.0);
    EXPECT_EQ(p.up(slack), 100.0);
    EXPECT_EQ(p.up(a1), 3.0);
    EXPECT_EQ(p.up(a2), 3.0);
    EXPECT_EQ(p.up(a3), 10.0);
}
