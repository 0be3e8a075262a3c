// The dual simplex loop and the re-solve control around it.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "simplex/sx_ad.h"
#include "sx_lp_harness.h"
#include "tools/mps_read.h"

using namespace sxlp;

namespace {

// A covering LP: min c'x, c > 0, 0 <= x <= 10, rows a'x >= b with a >= 0.5
// where present; every row has a slack column, so the slack basis with the
// columns at their lower bounds is dual feasible and primal infeasible.
// Some columns get a negative cost and start at their upper bound; the
// last row is an equality (an artificial column, fixed at 0, in the basis).
Lp covering_lp(int m, int n, unsigned seed) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> coef(0.5, 2.0), rhs(1.0, 5.0), cost(1.0, 3.0), u01(0, 1);
    Lp lp;
    lp.n = n;
    lp.m = m;
    for (int j = 0; j < n; ++j) {
        const bool negative = j % 7 == 3;
        lp.cost.push_back(negative ? -0.25 : cost(rng));
        lp.colLower.push_back(0.0);
        lp.colUpper.push_back(negative ? 1.0 : 10.0);
    }
    for (int i = 0; i < m; ++i) {
        for (int j = 0; j < n; ++j)
            if (u01(rng) < 0.3 || j == i % n) lp.A.push_back({i, j, coef(rng)});
        const double b = rhs(rng);
        lp.rowLower.push_back(i == m - 1 ? b + 20.0 : b);
        lp.rowUpper.push_back(i == m - 1 ? b + 20.0 : kInf);
    }
    return lp;
}

// Slack basis over the active rows: each active row's slack (or artificial)
// basic, every other column nonbasic at lower (upper when its cost is
// negative and it has one); factor, values, duals and reduced costs.
void slack_start(SxAD& a, const std::vector<int>& rows) {
    a.clearBasis();
    a.fixedZero_.count = a.fixedOther_.count = 0;
    const int nr = a.numRows(), nc = a.numCols();
    a.activeRows_.count = 0;
    a.rowPos_.fill(nr, -1);
    std::vector<int> basic(nc, 0);
    for (int i : rows) {
        a.rowPos_[i] = a.activeRows_.count;
        a.activeRows_.push(i);
        const int j = a.slackOf_[i] >= 0 ? a.slackOf_[i] : a.artificialOf_[i];
        a.head_.push(j);
        basic[j] = 1;
    }
    a.nBasic_ = static_cast<int>(rows.size());
    for (int i = 0; i < nr; ++i)
        if (a.rowPos_[i] < 0 && a.slackOf_[i] >= 0) basic[a.slackOf_[i]] = 1;
    for (int i = 0; i < nr; ++i)
        if (a.rowPos_[i] < 0 && a.artificialOf_[i] >= 0) basic[a.artificialOf_[i]] = 1;
    for (int j = 0; j < nc; ++j) {
        if (basic[j]) continue;
        const int t = a.boundType_[j];
        const bool up = bound_class.hasUpper[t] && (a.cost_[j] < 0 || !bound_class.hasLower[t]);
        a.head_.push(j);
        a.nbStatus_.push(up ? kNbUpper : kNbLower);
        (up ? a.nAtUpper_ : a.nAtLower_) += 1;
    }
    a.nNonbasic_ = a.head_.count - a.nBasic_;
    a.value_.zeros(a.head_.count);
    a.initRowFlags();
    a.setupRowCopy();
    a.rebuildPositions();
    a.setupNonbasicCopy();
    a.tightenOn_ = 0;
    a.beginSolve();
    ASSERT_TRUE(a.refactor());
    a.computeBasicValues();
    a.updateGradient();
    a.computeDuals();
    a.computeReducedCosts();
}

std::vector<int> all_rows(int m) {
    std::vector<int> r(m);
    for (int i = 0; i < m; ++i) r[i] = i;
    return r;
}

double cold_objective(const Lp& lp) {
    Harness h;
    h.load(lp);
    h.a.tightenOn_ = 0;
    EXPECT_EQ(h.solve(), 3);
    return h.objective();
}

void expect_rel(double want, double got, const std::string& what) {
    EXPECT_LE(std::fabs(got - want), 1e-9 * (1.0 + std::fabs(want))) << what << ": " << got << " vs " << want;
}

Lp netlib(const char* name) {
    mpsread::Problem p;
    std::string err;
    EXPECT_TRUE(mpsread::read_mps(netlib_path(name), p, &err)) << err;
    return Lp::fromMps(p);
}

}  // namespace

TEST(SxDual, LoopSolvesFromDualFeasibleSlackBasis) {
    const struct {
        int m, n;
        unsigned seed;
    } cases[] = {{5, 8, 1}, {30, 40, 2}, {80, 60, 3}, {150, 200, 4}};
    for (const auto& c : cases) {
        const Lp lp = covering_lp(c.m, c.n, c.seed);
        Harness h;
        h.load(lp);
        slack_start(h.a, all_rows(lp.m));
        EXPECT_EQ(h.a.dualResolve(1, 0, 1), 1);
        const std::string what = "m=" + std::to_string(c.m);
        ASSERT_EQ(h.a.status_, 3) << what;
        EXPECT_GT(h.a.iterCount_, 0) << what;
        EXPECT_LT(h.maxViolation(), 1e-8) << what;
        EXPECT_TRUE(h.a.countersAgree()) << what;
        expect_rel(cold_objective(lp), h.objective(), what);
    }
}

TEST(SxDual, ResolvesAfterRowsAreAdded) {
    const Lp lp = covering_lp(60, 50, 11);
    Harness h;
    h.load(lp);
    std::vector<int> first(all_rows(40));
    slack_start(h.a, first);
    ASSERT_EQ(h.a.dualResolve(1, 0, 1), 1);
    ASSERT_EQ(h.a.status_, 3);
    const double relaxed = h.a.objectiveFromBasis();
    SxVec<int> added;
    for (int i = 40; i < 60; ++i) added.push(i);
    h.a.activateRows(added);
    EXPECT_EQ(h.a.dualResolve(1, 0, 0), 1);
    ASSERT_EQ(h.a.status_, 3);
    EXPECT_EQ(h.a.nBasic_, 60);
    EXPECT_LT(h.maxViolation(), 1e-8);
    const double full = cold_objective(lp);
    EXPECT_GT(full, relaxed + 1e-6);
    expect_rel(full, h.objective(), "rows added");
}

TEST(SxDual, ResolvesBenchInstancesAfterBoundChanges) {
    for (const char* name : {"afiro", "sc50a", "sc50b", "adlittle", "blend", "kb2"}) {
        const Lp lp = netlib(name);
        Harness h;
        h.load(lp);
        h.a.tightenOn_ = 0;
        ASSERT_EQ(h.solve(), 3) << name;
        SxVec<double> x;
        h.a.solution(x);
        // The structural column of largest value gets an upper bound at 70%
        // of it, then a second one a raised lower bound.
        int big = 0;
        for (int j = 1; j < lp.n; ++j)
            if (x[j] > x[big]) big = j;
        Lp changed = lp;
        changed.colUpper[big] = lp.colLower[big] > -kInf ? lp.colLower[big] + 0.7 * (x[big] - lp.colLower[big]) : 0.7 * x[big];
        int low = -1;
        for (int j = 0; j < lp.n && low < 0; ++j)
            if (j != big && x[j] == lp.colLower[j] && lp.colUpper[j] > lp.colLower[j] + 1.0) low = j;
        if (low >= 0) changed.colLower[low] = lp.colLower[low] + 0.5;
        for (int j : {big, low}) {
            if (j < 0) continue;
            h.a.boundType_[j] = code_of(changed.colLower[j], changed.colUpper[j]);
            h.a.lower_[j] = changed.colLower[j] > -kInf ? changed.colLower[j] : 0.0;
            h.a.upper_[j] = changed.colUpper[j] < kInf ? changed.colUpper[j] : 0.0;
        }
        for (int k = 0; k < h.a.nNonbasic_; ++k) {
            const int j = h.a.head_[h.a.nBasic_ + k];
            if (j == low) h.a.setAtLower(k);
        }
        h.a.resetStatus();
        const int iters = h.a.iterCount_;
        const int r = h.a.dualResolve(1, 0, 0);
        Harness cold;
        cold.load(changed);
        cold.a.tightenOn_ = 0;
        const int coldStatus = cold.solve();
        if (coldStatus != 3) {
            EXPECT_EQ(h.a.status_, coldStatus) << name;
            continue;
        }
        ASSERT_EQ(r, 1) << name;
        ASSERT_EQ(h.a.status_, 3) << name;
        EXPECT_GT(h.a.iterCount_, iters) << name;
        h.lp = changed;
        EXPECT_LT(h.maxViolation(), 1e-8) << name;
        expect_rel(cold.objective(), h.objective(), name);
    }
}

TEST(SxDual, IterationLimitZeroStopsAtOnce) {
    const Lp lp = covering_lp(10, 12, 5);
    Harness h;
    h.load(lp);
    slack_start(h.a, all_rows(lp.m));
    h.a.iterLimitDual_ = 0;
    h.a.dualLoop();
    EXPECT_EQ(h.a.status_, kSxIterationLimit);
    EXPECT_EQ(h.a.iterCount_, 0);
    h.a.resetStatus();
    EXPECT_EQ(h.a.dualResolve(1, 0, 0), -8);
}

namespace {

// One row x0 + x1 (+ slack) against a right-hand side that x >= 0 cannot
// reach from below; equality (fixed artificial) or <= row (slack with an
// upper bound only).
Lp unreachable_row(bool equality) {
    Lp lp;
    lp.n = 2;
    lp.m = 1;
    lp.cost = {1.0, 1.0};
    lp.colLower = {0.0, 0.0};
    lp.colUpper = {kInf, kInf};
    lp.A = {{0, 0, 1.0}, {0, 1, 1.0}};
    lp.rowLower = {equality ? -2.0 : -kInf};
    lp.rowUpper = {-2.0};
    return lp;
}

}  // namespace

TEST(SxDual, FixedLeavingVariableGetsASecondRatioTest) {
    // The basic variable is above its upper bound; no column can bring it
    // down. A fixed one is tried in the other direction and pivots; a
    // one-sided one is declared dual unbounded at once.
    for (bool equality : {true, false}) {
        Harness h;
        h.load(unreachable_row(equality));
        slack_start(h.a, {0});
        ASSERT_GT(h.a.value_[0], h.a.upper_[h.a.head_[0]]);
        h.a.iterLimitDual_ = 1;
        h.a.dualLoop();
        if (equality) {
            EXPECT_EQ(h.a.status_, kSxIterationLimit);
            EXPECT_EQ(h.a.iterCount_, 1);
        } else {
            EXPECT_EQ(h.a.status_, kSxDualInfeasible);
            EXPECT_EQ(h.a.iterCount_, 0);
        }
    }
}

TEST(SxDual, DualStepIsClampedBySignOrRaisedToTheMinimum) {
    // Zero costs: every ratio is 0, so the chosen step shows the clamp.
    for (bool equality : {true, false}) {
        Lp lp;
        lp.n = 2;
        lp.m = 1;
        lp.cost = {0.0, 0.0};
        lp.colLower = {0.0, 0.0};
        lp.colUpper = {kInf, kInf};
        lp.A = {{0, 0, 1.0}, {0, 1, 3.0}};
        lp.rowLower = {2.0};
        lp.rowUpper = {equality ? 2.0 : kInf};
        Harness h;
        h.load(lp);
        slack_start(h.a, {0});
        h.a.iterLimitDual_ = 1;
        h.a.dualLoop();
        ASSERT_EQ(h.a.iterCount_, 1);
        const double s = std::fabs(h.a.dualTolStep_ / h.a.pivot_);
        ASSERT_GT(s, 0.0);
        if (equality) {
            EXPECT_EQ(h.a.dualStep_, 0.0);
        } else {
            EXPECT_DOUBLE_EQ(std::fabs(h.a.dualStep_), s);
            // Leaving below its lower bound: the step is not negative.
            EXPECT_GT(h.a.dualStep_, 0.0);
        }
    }
}

TEST(SxDual, ViolatedReducedCostAfterOptimalLoopStartsAnotherCycle) {
    const Lp lp = covering_lp(20, 25, 8);
    Harness h;
    h.load(lp);
    slack_start(h.a, all_rows(lp.m));
    ASSERT_EQ(h.a.dualResolve(1, 0, 1), 1);
    ASSERT_EQ(h.a.status_, 3);
    // Reduced costs as a fresh computation gives them.
    h.a.computeDuals();
    h.a.computeReducedCosts();
    SxVec<double> exact;
    exact.assign(h.a.redCost_);
    // A drifted entry: at lower with a negative reduced cost.
    int k = 0;
    while (h.a.nbStatus_[k] != kNbLower) ++k;
    h.a.redCost_[k] = -1e-3;
    h.a.resetStatus();
    h.a.luUpdates_ = 3;
    EXPECT_EQ(h.a.dualResolve(1, 0, 1), 1);
    EXPECT_EQ(h.a.status_, 3);
    EXPECT_EQ(h.a.luUpdates_, 0);  // refactorised for the second cycle
    EXPECT_NEAR(h.a.redCost_[k], exact[k], 1e-12);
}

TEST(SxDual, ResolveControlResultCodes) {
    {
        // Flips cannot repair a one-sided column with a wrong-signed cost.
        Lp lp = covering_lp(6, 6, 9);
        lp.cost[0] = -1.0;
        lp.colUpper[0] = kInf;
        Harness h;
        h.load(lp);
        slack_start(h.a, all_rows(lp.m));
        EXPECT_EQ(h.a.dualResolve(1, 0, 0), -1);
    }
    for (int fallback : {0, 1}) {
        // Primal infeasible: the dual loop ends with -3.
        Harness h;
        h.load(unreachable_row(false));
        slack_start(h.a, {0});
        EXPECT_EQ(h.a.dualResolve(fallback, 0, 0), fallback ? -7 : 1);
        EXPECT_EQ(h.a.status_, kSxDualInfeasible);
    }
}

TEST(SxDual, CostShiftRestoresEveryEntryExactly) {
    for (bool negative : {false, true}) {
        Lp lp = covering_lp(15, 20, 12);
        if (negative)
            for (int j = 0; j < lp.n; j += 4) {
                lp.cost[j] = -0.1 * (j + 1) / 3.0;
                lp.colUpper[j] = kInf;
            }
        Harness h;
        h.load(lp);
        slack_start(h.a, all_rows(lp.m));
        SxVec<double> cost, grad;
        cost.assign(h.a.cost_);
        grad.assign(h.a.grad_);
        const int shifted = h.a.dualWithCostShift();
        EXPECT_EQ(shifted != 0, negative);
        for (int j = 0; j < h.a.numCols(); ++j) {
            EXPECT_EQ(h.a.cost_[j], cost[j]) << j;
            EXPECT_EQ(h.a.grad_[j], grad[j]) << j;
        }
        // The shifted problem was solved: the basis is primal feasible.
        EXPECT_EQ(h.a.status_, 3);
        EXPECT_LT(h.maxViolation(), 1e-8);
    }
}

namespace {

// The loaded problem of a harness as the arrays a re-solve takes.
struct Loaded {
    std::vector<int> r, c, kinds, types;
    std::vector<double> v, lo, up, cost, rowConst;
    explicit Loaded(const SxAD& a) {
        for (int j = 0; j < a.nColsLoaded_; ++j)
            for (int e = 0; e < a.A_->count[j]; ++e) {
                r.push_back(a.A_->colRows(j)[e]);
                c.push_back(j);
                v.push_back(a.A_->colValues(j)[e]);
            }
        for (int j = 0; j < a.nColsLoaded_; ++j) {
            kinds.push_back(a.colKind_[j]);
            types.push_back(a.givenType_[j]);
            lo.push_back(a.givenLower_[j]);
            up.push_back(a.givenUpper_[j]);
            cost.push_back(a.cost_[j]);
        }
        for (int i = 0; i < a.nRowsLoaded_; ++i) rowConst.push_back(a.rowConst_[i]);
    }
    int resolve(SxAD& a, int matrixMode) {
        return a.resolve(1, matrixMode, a.nRowsLoaded_, static_cast<int>(kinds.size()),
                         static_cast<int>(v.size()), r.data(), c.data(), v.data(), kinds.data(),
                         cost.data(), rowConst.data(), types.data(), lo.data(), up.data());
    }
};

}  // namespace

TEST(SxDual, ResolveFallsBackToAColdSolve) {
    // afiro with one more column that has no entries: put into the basis,
    // it makes the stored basis singular.
    Lp lp = netlib("afiro");
    lp.n += 1;
    lp.cost.push_back(0.0);
    lp.colLower.push_back(0.0);
    lp.colUpper.push_back(1.0);
    const double optimum = cold_objective(lp);
    for (int mode : {1, -1}) {
        Harness h;
        h.load(lp);
        h.a.tightenOn_ = 0;
        ASSERT_EQ(h.solve(), 3);
        Loaded data(h.a);
        if (mode > 0) {
            const int empty = lp.n - 1;
            const int k = h.a.varPos_[empty];
            ASSERT_GE(k, 0);
            std::swap(h.a.head_[0], h.a.head_[h.a.nBasic_ + k]);
            h.a.rebuildPositions();
        }
        const int status = data.resolve(h.a, mode);
        EXPECT_EQ(status, 3) << mode;
        expect_rel(optimum, h.objective(), "mode " + std::to_string(mode));
    }
}

TEST(SxDual, WarmResolveWithNewBoundsUsesTheStoredBasis) {
    const Lp lp = netlib("sc50a");
    Harness h;
    h.load(lp);
    h.a.tightenOn_ = 0;
    ASSERT_EQ(h.solve(), 3);
    SxVec<double> x;
    h.a.solution(x);
    int big = 0;
    for (int j = 1; j < lp.n; ++j)
        if (x[j] > x[big]) big = j;
    Lp changed = lp;
    changed.colUpper[big] = 0.5 * x[big];
    Loaded data(h.a);
    data.types[big] = code_of(changed.colLower[big], changed.colUpper[big]);
    data.up[big] = changed.colUpper[big];
    const int status = h.a.resolve(1, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr, nullptr,
                                   nullptr, data.types.data(), data.lo.data(), data.up.data());
    ASSERT_EQ(status, 3);
    const int warmIters = h.a.iterCount_;
    Harness cold;
    cold.load(changed);
    cold.a.tightenOn_ = 0;
    ASSERT_EQ(cold.solve(), 3);
    EXPECT_LT(warmIters, cold.a.iterCount_);
    h.lp = changed;
    EXPECT_LT(h.maxViolation(), 1e-8);
    expect_rel(cold.objective(), h.objective(), "warm resolve");
}
