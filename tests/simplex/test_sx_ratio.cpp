// Ratio tests and the leaving-row choice on hand-made positions: three
// basic variables, one entering candidate; dense and sparse columns.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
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

// Pass 1 over the nonzero positions of a dense column against the scan over
// every position: values from small grids, so that ratios and |alpha| tie
// often; bounds of every class, positions beyond their bounds, flags, both
// directions and both rules for positions beyond.
TEST(RatioKernels, ListedPassMatchesTheFullScanWithTies) {
    const int m = 300, nVar = 400;
    const double pivTol = 1e-9, delta = 0.25;
    std::mt19937 rng(17);
    auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
    const double alphas[] = {0.0, 0.0, 0.0, 1.0, -1.0, 2.0, -2.0, 0.5, -0.5, 1e-12, -1e-12, -0.0};
    const int codes[] = {0, 1, 2, 3, 4, 8, 10, 16, 17, 19};
    int checked = 0, withTies = 0;
    for (int trial = 0; trial < 400; ++trial) {
        std::vector<int> head(m), code(nVar), skip(m, 0), idx(m), tieA(m + 1), tieB(m + 1);
        std::vector<double> x(m), alpha(m), lower(nVar), upper(nVar);
        for (int j = 0; j < nVar; ++j) {
            code[j] = codes[pick(10)];
            lower[j] = pick(3) - 1.0;
            upper[j] = lower[j] + pick(3);
        }
        for (int p = 0; p < m; ++p) {
            head[p] = pick(nVar);
            x[p] = 0.5 * (pick(9) - 4);  // some beyond their bounds
            alpha[p] = alphas[pick(12)];
            skip[p] = pick(5) == 0;
        }
        if (trial % 50 == 0) alpha[pick(m)] = std::numeric_limits<double>::quiet_NaN();
        if (trial % 40 == 1) x[pick(m)] = std::numeric_limits<double>::quiet_NaN();
        if (trial % 40 == 2) x[pick(m)] = std::numeric_limits<double>::infinity();
        int nz = -1;
        nonzero_positions(m, alpha.data(), nz, idx.data());
        std::vector<int> expect;
        for (int p = 0; p < m; ++p)
            if (alpha[p] != 0.0) expect.push_back(p);
        ASSERT_EQ(std::vector<int>(idx.begin(), idx.begin() + nz), expect);
        const int dir = trial % 2 ? 1 : -1, beyond = (trial / 2) % 2;
        const bool flagged = trial % 3 == 0;
        double rhoA = 1e300, rhoB = 1e300;
        int nA = 0, nB = 0;
        if (flagged)
            harris_pass1_flagged(m, head.data(), x.data(), alpha.data(), skip.data(), code.data(),
                                 lower.data(), upper.data(), bound_class.hasLower,
                                 bound_class.hasUpper, dir, delta, pivTol, beyond, rhoA, nA,
                                 tieA.data());
        else
            harris_pass1_range(0, m - 1, head.data(), x.data(), alpha.data(), code.data(),
                               lower.data(), upper.data(), bound_class.hasLower,
                               bound_class.hasUpper, dir, delta, pivTol, beyond, rhoA, nA,
                               tieA.data());
        harris_pass1_listed(nz, idx.data(), head.data(), x.data(), alpha.data(),
                            flagged ? skip.data() : nullptr, code.data(), lower.data(),
                            upper.data(), bound_class.hasLower, bound_class.hasUpper, dir, delta,
                            pivTol, beyond, rhoB, nB, tieB.data());
        ASSERT_EQ(std::memcmp(&rhoA, &rhoB, sizeof rhoA), 0) << trial;
        ASSERT_EQ(nA, nB) << trial;
        for (int t = 0; t < nA; ++t) ASSERT_EQ(tieA[t], tieB[t]) << trial;
        checked += nA > 0;
        withTies += nA > 1;
    }
    EXPECT_GT(checked, 300);
    EXPECT_GT(withTies, 100);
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
