// Ratio tests and the leaving-row choice on hand-made positions: three
// basic variables, one entering candidate; dense and sparse columns.
#include <gtest/gtest.h>

#include <vector>

#include "simplex/sx_ad.h"
#include "simplex/sx_ratio_kernels.h"

namespace {

// Basic positions 0..2 hold variables 0..2, the nonbasic position 0 holds
// variable 3 at its lower bound. Every variable has bounds [0, 10].
struct Ratio {
    SxAD a;
    Ratio() {
        a.boundType_.fill(5, 1);
        a.lower_.zeros(5);
        a.upper_.fill(5, 10.0);
        a.head_.assignArray(5, std::vector<int>{0, 1, 2, 3, 4}.data());
        a.value_.zeros(5);
        a.nBasic_ = 3;
        a.nNonbasic_ = 2;
        a.nbStatus_.assignArray(2, std::vector<int>{kNbLower, kNbValued}.data());
        a.enterPos_ = 0;
        a.enterVar_ = 3;
        a.phase_ = 1;
    }
    void basics(std::vector<double> x) {
        for (int i = 0; i < 3; ++i) a.value_[i] = x[i];
    }
    // Dense (sparse = false) or sparse entering column.
    void column(std::vector<double> alpha, bool sparse) {
        a.colIdx_.count = a.colVal_.count = 0;
        if (!sparse) {
            a.colMode_ = 1;
            a.colVal_.assignArray(3, alpha.data());
            return;
        }
        a.colMode_ = -1;
        for (int i = 0; i < 3; ++i)
            if (alpha[i] != 0.0) {
                a.colIdx_.push(i);
                a.colVal_.push(alpha[i]);
            }
    }
};

TEST(PrimalRatioTest, TiesAndFlipsDenseAndSparseAlike) {
    for (bool sparse : {false, true}) {
        Ratio r;
        r.a.primalTol_ = 0.5;
        // Relaxed ratios 1.5 and 1.5: the larger |alpha| leaves.
        r.basics({1.0, 2.5, 5.0});
        r.column({1.0, 2.0, 0.0}, sparse);
        EXPECT_EQ(r.a.primalRatioTest(1), 2);
        EXPECT_EQ(r.a.leavePos_, 1) << sparse;
        EXPECT_EQ(r.a.leaveDir_, -1);
        EXPECT_DOUBLE_EQ(r.a.pivot_, 2.0);
        EXPECT_DOUBLE_EQ(r.a.primalStep_, 1.25);
        // Equal |alpha|: the earlier position.
        r.basics({1.0, 1.0, 5.0});
        r.column({-1.0, 1.0, 0.0}, sparse);
        r.a.value_[0] = 9.0;  // moves up towards 10 + 0.5: ratio 1.5
        EXPECT_EQ(r.a.primalRatioTest(1), 2);
        EXPECT_EQ(r.a.leavePos_, 0) << sparse;
        EXPECT_EQ(r.a.leaveDir_, 1);
        EXPECT_DOUBLE_EQ(r.a.primalStep_, 1.0);
        // The entering variable's upper bound exactly rho away: a flip.
        r.a.upper_[3] = 1.5;
        EXPECT_EQ(r.a.primalRatioTest(1), 2);
        EXPECT_EQ(r.a.leavePos_, -1) << sparse;
        EXPECT_EQ(r.a.leaveVar_, -1);
        EXPECT_DOUBLE_EQ(r.a.primalStep_, 1.5);
        // Decreasing from its lower bound with nothing blocking: no step.
        r.column({0.0, 0.0, 0.0}, sparse);
        EXPECT_EQ(r.a.primalRatioTest(-1), 2);  // flips to its lower bound at distance 0
        r.a.boundType_[3] = 3;                  // upper bound only
        EXPECT_EQ(r.a.primalRatioTest(-1), -2);
        EXPECT_EQ(r.a.leavePos_, -1);
        EXPECT_DOUBLE_EQ(r.a.primalStep_, 0.0);
    }
}

TEST(PrimalRatioTest, FlaggedPositionsNeverBlock) {
    for (bool sparse : {false, true}) {
        Ratio r;
        r.basics({1.0, 2.0, 5.0});
        r.column({1.0, 1.0, 1.0}, sparse);
        r.a.basicFlag_.zeros(3);
        r.a.basicFlag_[0] = 1;
        EXPECT_EQ(r.a.primalRatioTest(1), 2);
        EXPECT_EQ(r.a.leavePos_, 1) << sparse;
    }
}

TEST(PrimalRatioTest, DegenerateStepIsRaisedToTheMinimumIncrement) {
    for (bool sparse : {false, true}) {
        Ratio r;
        r.basics({0.0, 3.0, 3.0});
        r.column({4.0, 1.0, 0.0}, sparse);
        EXPECT_EQ(r.a.primalRatioTest(1), 2);
        EXPECT_EQ(r.a.leavePos_, 0);
        EXPECT_DOUBLE_EQ(r.a.primalStep_, r.a.primalTolStep_ / 4.0);
    }
}

TEST(PrimalRatioTest, BasicBeyondItsRelaxedBoundBlocksAtOnceInPhaseOne) {
    for (bool sparse : {false, true}) {
        Ratio r;
        r.basics({-1e-3, 3.0, 3.0});  // already 1e-3 below its lower bound
        r.column({1.0, 1.0, 0.0}, sparse);
        EXPECT_EQ(r.a.primalRatioTest(1), 2);
        EXPECT_EQ(r.a.leavePos_, 0);
        // Moving on would push it further out: the step is the minimum one.
        EXPECT_DOUBLE_EQ(r.a.primalStep_, r.a.primalTolStep_);
    }
}

TEST(PrimalRatioTest, PhaseZeroBreakpointOfAnInfeasibleBasic) {
    for (bool sparse : {false, true}) {
        Ratio r;
        r.a.phase_ = 0;
        r.basics({8.0, 5.0, -5.0});  // position 2 lies below its lower bound
        r.a.infeasBelow_.fill(1, 2);
        r.a.infeasAbove_.count = 0;
        r.column({1.0, 0.0, -1.0}, sparse);
        EXPECT_EQ(r.a.primalRatioTest(1), 1);
        EXPECT_EQ(r.a.leavePos_, 2) << sparse;
        EXPECT_EQ(r.a.leaveVar_, 2);
        EXPECT_EQ(r.a.leaveDir_, -1);
        EXPECT_NEAR(r.a.primalStep_, 5.0 - r.a.primalTol_, 1e-12);
        // A feasible basic blocking first keeps the regular choice.
        r.a.value_[0] = 2.0;
        EXPECT_EQ(r.a.primalRatioTest(1), 2);
        EXPECT_EQ(r.a.leavePos_, 0) << sparse;
        // Without any regular candidate the breakpoint is taken.
        r.a.boundType_[3] = 2;  // no upper bound: no flip
        r.column({0.0, 0.0, -1.0}, sparse);
        EXPECT_EQ(r.a.primalRatioTest(1), 1);
        EXPECT_EQ(r.a.leavePos_, 2);
    }
}

TEST(QpRatioTest, CandidateBlocksItselfWhenItsBoundComesFirst) {
    Ratio r;
    r.a.primalTol_ = 0.5;
    r.basics({1.0, 5.0, 5.0});
    SxVec<double> d;
    d.assignArray(3, std::vector<double>{-1.0, 0.0, 0.0}.data());  // x0 moves down
    // Relaxed ratio of position 0: 1.5; the candidate is 1 from its upper bound.
    r.a.upper_[3] = 1.0;
    r.a.qpRatioTest(d, 1e-8, 2);
    EXPECT_EQ(r.a.leaveVar_, 1 + 2);
    EXPECT_EQ(r.a.leavePos_, 3);
    EXPECT_EQ(r.a.leaveDir_, 1);
    EXPECT_DOUBLE_EQ(r.a.primalStep_, 1.0);
    // f + delta = 1.7 > 1.5: the basic blocks, exact step 1.
    r.a.upper_[3] = 1.2;
    r.a.qpRatioTest(d, 1e-8, 2);
    EXPECT_EQ(r.a.leavePos_, 0);
    EXPECT_EQ(r.a.leaveDir_, -1);
    EXPECT_DOUBLE_EQ(r.a.primalStep_, 1.0);
    // Kind 1 never moves the candidate itself; kind -2 reverses the move.
    r.a.upper_[3] = 1.0;
    r.a.qpRatioTest(d, 1e-8, 1);
    EXPECT_EQ(r.a.leavePos_, 0);
    r.a.qpRatioTest(d, 1e-8, -2);  // x0 moves up towards 10.5; candidate at its lower bound
    EXPECT_EQ(r.a.leavePos_, 3);
    EXPECT_EQ(r.a.leaveDir_, -1);
    EXPECT_DOUBLE_EQ(r.a.primalStep_, 0.0);
}

TEST(QpChooseLeaving, ViolatingSuperbasicBeforeTheBasics) {
    Ratio r;
    r.basics({-5.0, 12.0, 3.0});
    r.a.nSuperbasic_ = 2;
    r.a.nbStatus_[0] = kNbValued;
    r.a.value_[3] = 5.0;   // within bounds
    r.a.value_[4] = 10.5;  // above its upper bound
    EXPECT_EQ(r.a.qpChooseLeaving(), 4);
    EXPECT_EQ(r.a.leaveVar_, 4);
    EXPECT_EQ(r.a.leaveDir_, 1);
    r.a.value_[4] = 10.0;
    // The basics: the largest violation (5 below beats 2 above).
    EXPECT_EQ(r.a.qpChooseLeaving(), 0);
    EXPECT_EQ(r.a.leaveDir_, -1);
    r.a.basicFlag_.zeros(3);
    r.a.basicFlag_[0] = 1;
    EXPECT_EQ(r.a.qpChooseLeaving(), 1);
    EXPECT_EQ(r.a.leaveDir_, 1);
    r.basics({0.0, 10.0 + 0.5 * r.a.primalTol_, 3.0});
    EXPECT_EQ(r.a.qpChooseLeaving(), -1);
    EXPECT_EQ(r.a.leaveVar_, -1);
}

TEST(RatioKernels, ViolationScansKeepTheFirstOnTies) {
    const int head[4] = {0, 1, 2, 3};
    const double x[4] = {-2.0, 3.0, 12.0, -2.0};
    const int code[4] = {1, 1, 1, 1};
    const double lo[4] = {0, 0, 0, 0}, up[4] = {10, 10, 10, 10};
    double thresh = 0.0;
    int pos = -1, side = 0;
    max_violation(0, 3, head, x, code, lo, up, bound_class.hasLower, bound_class.hasUpper, thresh,
                  pos, side);
    EXPECT_EQ(pos, 0);
    EXPECT_EQ(side, -1);
    EXPECT_DOUBLE_EQ(thresh, 2.0);
    first_violation(1, 3, head, x, code, lo, up, bound_class.hasLower, bound_class.hasUpper, 1.0,
                    pos, side);
    EXPECT_EQ(pos, 2);
    EXPECT_EQ(side, 1);
    first_violation(1, 1, head, x, code, lo, up, bound_class.hasLower, bound_class.hasUpper, 1.0,
                    pos, side);
    EXPECT_EQ(pos, -1);
}

}  // namespace
