// The primal loop and the control loop on small LPs loaded through the
// harness: final statuses, limits, degeneracy, starts that are feasible,
// redundant rows, tolerances.
#include <gtest/gtest.h>

#include "sx_lp_harness.h"

namespace {

using sxlp::kInf;
using sxlp::Lp;

// Rows given densely: coefficients, lower and upper bounds.
Lp make_lp(const std::vector<std::vector<double>>& A, const std::vector<double>& rl,
           const std::vector<double>& ru, const std::vector<double>& c,
           const std::vector<double>& cl, const std::vector<double>& cu) {
    // The row count comes from A and the column count from c, so each row of A must hold at least
    // c.size() entries. Zeros are left out of the triplets, and infinite bounds pass through as
    // ±kInf.
    Lp lp;
    lp.m = static_cast<int>(A.size());
    lp.n = static_cast<int>(c.size());
    lp.cost = c;
    lp.colLower = cl;
    lp.colUpper = cu;
    lp.rowLower = rl;
    lp.rowUpper = ru;
    for (int i = 0; i < lp.m; ++i)
        for (int j = 0; j < lp.n; ++j)
            if (A[i][j] != 0.0) lp.A.push_back({i, j, A[i][j]});
    return lp;
}

struct Case {
    const char* name;
    Lp lp;
    int status;
    double objective;
};

TEST(PrimalSolve, SmallLpsEndWithTheirStatus) {
    // The optima can be checked by hand. In "optimal" both rows are tight at x = (1.6, 1.2),
    // giving -2.8. In "free column" the rows meet at (-1, 2), so the minimum of x0 is -1. In
    // "unbounded" x0 can grow with x1 along x0 - x1 = 1.
    const std::vector<Case> cases = {
        {"optimal", make_lp({{1, 2}, {3, 1}}, {-kInf, -kInf}, {4, 6}, {-1, -1}, {0, 0}, {kInf, kInf}),
         3, -2.8},
        {"equality and range",
         make_lp({{1, 1}, {1, -1}, {1, 3}}, {2, -1, 1}, {2, kInf, 5}, {1, 2}, {0, 0}, {3, kInf}), 3,
         2.0},
        {"free column", make_lp({{1, 1}, {1, -1}}, {1, -3}, {kInf, kInf}, {1, 0}, {-kInf, 0}, {kInf, kInf}),
         3, -1.0},
        {"infeasible", make_lp({{1, 1}, {1, 1}}, {-kInf, 2}, {1, kInf}, {1, 1}, {0, 0}, {kInf, kInf}), -1,
         0.0},
        {"unbounded", make_lp({{1, -1}}, {-kInf}, {1}, {-1, 0}, {0, 0}, {kInf, kInf}), -2, 0.0},
        // Beale's example cycles under plain largest-coefficient pricing.
        {"degenerate",
         make_lp({{0.25, -8, -1, 9}, {0.5, -12, -0.5, 3}, {0, 0, 1, 0}}, {-kInf, -kInf, -kInf}, {0, 0, 1},
                 {-0.75, 20, -0.5, 6}, {0, 0, 0, 0}, {kInf, kInf, kInf, kInf}),
         3, -1.25},
    };
    for (const Case& c : cases) {
        sxlp::Harness h;
        h.load(c.lp);
        EXPECT_EQ(h.solve(), c.status) << c.name;
        // The counters have to agree after infeasible and unbounded endings too, so this comes
        // before the skip.
        EXPECT_TRUE(h.a.countersAgree()) << c.name;
        if (c.status != 3) continue;
        EXPECT_NEAR(h.objective(), c.objective, 1e-9) << c.name;
        EXPECT_LE(h.maxViolation(), 1e-9) << c.name;
    }
}

// Both rows have only positive upper sides, so the origin satisfies them and no feasibility work
// is needed at the start.
Lp two_by_two() {
    return make_lp({{1, 2}, {3, 1}}, {-kInf, -kInf}, {4, 6}, {-1, -1}, {0, 0}, {kInf, kInf});
}

TEST(PrimalSolve, IterationLimitZeroStopsAtOnceNegativeMeansNone) {
    SxParam prm;
    prm.rmaxp_ = 0;
    prm.itrmod_prim = 0;
    sxlp::Harness h(&prm);
    h.load(two_by_two());
    EXPECT_EQ(h.solve(), -70);
    EXPECT_EQ(h.a.iterCount_, 0);
    // The changed limit is tried on a new harness, so nothing left by the stopped solve can help
    // the second one.
    prm.rmaxp_ = -1;
    sxlp::Harness g(&prm);
    g.load(two_by_two());
    EXPECT_EQ(g.solve(), 3);
}

TEST(PrimalSolve, FeasibleStartSkipsTheFeasibilityPhase) {
    sxlp::Harness h;
    h.load(two_by_two());  // the slack basis is feasible
    EXPECT_EQ(h.solve(), 3);
    EXPECT_EQ(h.a.phase1Cost_.count, 0);
    // A start that is not feasible goes through phase-1 costs.
    sxlp::Harness g;
    // With both columns at 0 the row x0 + x1 >= 2 is violated. The cheaper column then takes the
    // whole amount: x = (2, 0), cost 2.
    g.load(make_lp({{1, 1}}, {2}, {kInf}, {1, 2}, {0, 0}, {kInf, kInf}));
    EXPECT_EQ(g.solve(), 3);
    EXPECT_GT(g.a.phase1Cost_.count, 0);
    EXPECT_NEAR(g.objective(), 2.0, 1e-12);
}

TEST(PrimalSolve, DuplicatedEqualityRowIsRemovedAndPolishBringsItBack) {
    sxlp::Harness h;
    h.load(make_lp({{1, 1}, {1, 1}}, {2, 2}, {2, 2}, {1, 2}, {0, 0}, {10, 10}));
    EXPECT_EQ(h.solve(), 3);
    EXPECT_NEAR(h.objective(), 2.0, 1e-12);
    // Either copy of the row may be the one dropped, so the test accepts a position of -1 for one
    // or the other.
    EXPECT_EQ(h.a.rowPos_[0] == -1 || h.a.rowPos_[1] == -1, true);
    EXPECT_EQ(h.a.nBasic_, 1);
    EXPECT_TRUE(h.a.countersAgree());
    // The checks on the reduced basis must come before this call, because polishing gives both
    // rows a position again.
    h.a.polish(0);
    EXPECT_EQ(h.a.status_, 3);
    EXPECT_GE(h.a.rowPos_[0], 0);
    EXPECT_GE(h.a.rowPos_[1], 0);
    EXPECT_NEAR(h.objective(), 2.0, 1e-12);
}

TEST(PrimalSolve, LeavingArtificialsStayOutOfTheNonbasicPositions) {
    sxlp::Harness h;
    // The three equalities have the single solution (1, 1, 2), hence the objective 4.
    h.load(make_lp({{1, 1, 0}, {0, 1, 1}, {1, 0, 1}}, {2, 3, 3}, {2, 3, 3}, {1, 1, 1}, {0, 0, 0},
                   {kInf, kInf, kInf}));
    EXPECT_EQ(h.solve(), 3);
    EXPECT_NEAR(h.objective(), 4.0, 1e-12);
    // Nonbasic variables follow the basic ones in head_, so nonbasic position k is read at nBasic_
    // + k.
    for (int k = 0; k < h.a.nNonbasic_; ++k) EXPECT_NE(h.a.colKind_[h.a.head_[h.a.nBasic_ + k]], -1);
    EXPECT_EQ(h.a.nArtInBasis_, 0);
    EXPECT_TRUE(h.a.countersAgree());
}

TEST(PrimalTolerance, ClimbsInEqualStepsAndFallsBack) {
    SxAD a;
    EXPECT_DOUBLE_EQ(a.primalTol_, 1e-7);
    EXPECT_NEAR(a.primalTolStep_, 9.8e-12, 1e-20);
    // 10000 steps of 9.8e-12 add 9.8e-8 to the base 1e-7, which gives the end value 1.98e-7. One
    // more step goes back to the base and clears the count.
    for (int k = 0; k < 10000; ++k) a.stepPrimalTolerance();
    EXPECT_NEAR(a.primalTol_, 1.98e-7, 1e-15);
    EXPECT_EQ(a.primalTolCount_, 10000);
    a.stepPrimalTolerance();
    EXPECT_DOUBLE_EQ(a.primalTol_, 1e-7);
    EXPECT_EQ(a.primalTolCount_, 0);
}

TEST(PrimalTolerance, ResetFollowsTheLargestInfeasibility) {
    SxAD a;
    // One basic variable with bounds [0, 1] is set up by hand, without a harness or a loaded LP,
    // so its value alone decides the infeasibility.
    a.boundType_.fill(1, 1);
    a.lower_.fill(1, 0.0);
    a.upper_.fill(1, 1.0);
    a.head_.fill(1, 0);
    a.value_.fill(1, 0.0);
    a.nBasic_ = 1;
    struct Row {
        double x;
        int count, infeas;
        double tol;
    };
    const double base = a.primalTolBase_, step = a.primalTolStep_;
    // The last row violates its bound by base + 2.5 steps. Two whole steps fit, and the tolerance
    // goes one further, to base + 3 steps. That lies just above the violation, so nothing counts
    // as infeasible.
    const Row rows[] = {
        {-1e-3, 0, 1, base},                            // above the end value
        {1.0 + 5e-8, 0, 0, base},                       // below the base
        {-(base + 2.5 * step), 3, 0, base + 3 * step},  // in between: k = 2
    };
    for (const Row& r : rows) {
        // Tolerance and count start from values that no row expects, so a reset that left them
        // alone would fail.
        a.primalTol_ = 1.5e-7;
        a.primalTolCount_ = 7;
        a.value_[0] = r.x;
        a.resetPrimalTolerance();
        EXPECT_EQ(a.primalTolCount_, r.count) << r.x;
        EXPECT_EQ(a.infeasCount_, r.infeas) << r.x;
        EXPECT_NEAR(a.primalTol_, r.tol, 1e-18) << r.x;
        EXPECT_NEAR(a.maxInfeas_, std::fabs(r.x < 0 ? r.x : r.x - 1.0), 1e-18);
    }
}

TEST(PrimalLoop, StaleReducedCostOfWrongSignIsRejectedNotPivoted) {
    sxlp::Harness h;
    h.load(two_by_two());
    ASSERT_EQ(h.solve(), 3);
    // At the optimum every nonbasic reduced cost has the right sign; make one
    // look attractive.
    int k = -1;
    // Only variables at a bound with a clearly nonzero reduced cost qualify, since flipping the
    // sign of a near-zero one would not make it attractive. The last match is used.
    for (int t = 0; t < h.a.nNonbasic_; ++t)
        if ((h.a.nbStatus_[t] == kNbLower || h.a.nbStatus_[t] == kNbUpper) &&
            std::fabs(h.a.redCost_[t]) > 1e-6)
            k = t;
    ASSERT_GE(k, 0);
    const double d = h.a.redCost_[k];
    // The basis order is copied before the loop runs, because head_ is compared with it afterwards
    // to show that no pivot took place.
    std::vector<int> head(h.a.head_.data, h.a.head_.data + h.a.head_.count);
    h.a.redCost_[k] = -d;
    h.a.resetStatus();
    h.a.phase_ = 1;
    h.a.primalLoop(2);
    EXPECT_EQ(h.a.status_, 3);
    EXPECT_EQ(std::vector<int>(h.a.head_.data, h.a.head_.data + h.a.head_.count), head);
    // The true value is back, so the false one was recomputed and not just passed over.
    EXPECT_NEAR(h.a.redCost_[k], d, 1e-12);
}

TEST(PrimalSolve, FinishSolveFinalPolishesOnTheFullProblem) {
    sxlp::Harness h;
    h.load(make_lp({{1, 1}, {1, 1}}, {2, 2}, {2, 2}, {1, 2}, {0, 0}, {10, 10}));
    h.start();
    // The stages are run one by one here so that the basis can be seen between them: one basic
    // variable while the duplicate row is out, two after the final polish.
    h.a.solveLoop(1);
    ASSERT_EQ(h.a.status_, 3);
    ASSERT_EQ(h.a.nBasic_, 1);
    h.a.finishSolve(1);
    EXPECT_EQ(h.a.status_, 3);
    EXPECT_EQ(h.a.nBasic_, 2);
    EXPECT_NEAR(h.a.objValue_, 2.0, 1e-12);
}

TEST(PrimalSolve, TransformationsAreCountedOnlyWithPrintUi) {
    // The statistics are global and outlive a harness, so they are cleared first; counts from an
    // earlier solve would break the check for zero.
    sxTransformStats = SxTransformStats();
    sxlp::Harness h;
    h.load(two_by_two());
    h.solve();
    EXPECT_EQ(sxTransformStats.dense + sxTransformStats.sparse, 0);
    SxParam prm;
    prm.printUi_ = 1;
    sxlp::Harness g(&prm);
    g.load(two_by_two());
    g.solve();
    EXPECT_GT(sxTransformStats.dense + sxTransformStats.sparse, 0);
    // A solve this small may take less time than the clock can resolve, so zero is accepted for
    // the times although the counts must be positive.
    EXPECT_GE(sxTransformStats.denseTime + sxTransformStats.sparseTime, 0.0);
}

}  // namespace
