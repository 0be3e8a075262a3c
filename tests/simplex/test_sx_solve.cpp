// Complete solves from the start: netlib LPs with presolve on through the
// crash start and through a crossover start from the optimal point, the
// retry after a breakdown with a halved update limit, and problems without
// structural columns.
#include <gtest/gtest.h>

#include <vector>

#include "sx_lp_harness.h"

namespace {

struct Instance {
    const char* name;
    double optimum;
};

const Instance kInstances[] = {
    {"afiro", -4.647531429e+02},  {"sc50a", -6.457507706e+01}, {"sc50b", -7.000000000e+01},
    {"blend", -3.081214985e+01},  {"adlittle", 2.254949632e+05}, {"kb2", -1.749900130e+03},
    // Long runs of degenerate steps from the crash start: the bounds are
    // widened for a while.
    {"cycle", -5.226393025e+00},  {"modszk1", 3.206197291e+02},
};

sxlp::Lp read_lp(const char* name) {
    mpsread::Problem p;
    std::string err;
    EXPECT_TRUE(mpsread::read_mps(sxlp::netlib_path(name), p, &err)) << err;
    return sxlp::Lp::fromMps(p);
}

class ColdSolve : public ::testing::TestWithParam<Instance> {};

TEST_P(ColdSolve, CrashStartWithPresolveReachesTheOptimum) {
    const Instance& in = GetParam();
    sxlp::Harness h;
    h.load(read_lp(in.name));
    ASSERT_EQ(h.a.tightenOn_, 1);
    h.a.solveFromStart(1);
    ASSERT_EQ(h.a.status_, 3);
    const double tol = 1e-6 * std::fabs(in.optimum);
    EXPECT_NEAR(h.objective(), in.optimum, tol);
    EXPECT_NEAR(h.a.objValue_ + h.lp.objConstant, in.optimum, tol);
    EXPECT_LE(h.maxViolation(), h.a.param().tolx);
    // No widened bound is left behind: each column's bounds lie within the
    // data's (presolve may only have tightened them).
    for (int j = 0; j < h.lp.n; ++j) {
        if (h.lp.colLower[j] > -sxlp::kInf) {
            EXPECT_GE(h.a.lower_.data[j], h.lp.colLower[j]) << j;
        }
        if (h.lp.colUpper[j] < sxlp::kInf) {
            EXPECT_LE(h.a.upper_.data[j], h.lp.colUpper[j]) << j;
        }
    }
}

// A crossover start from the cold solve's optimal point reaches the
// optimum: with no column hinted, or with every column the optimum puts on
// a bound hinted there.
void expect_crossover_from_the_optimum(const Instance& in, bool hintBounds) {
    const sxlp::Lp lp = read_lp(in.name);
    sxlp::Harness ref;
    ref.load(lp);
    ref.a.solveFromStart(1);
    ASSERT_EQ(ref.a.status_, 3);
    SxVec<double> x;
    ref.a.solution(x);
    const int nc = ref.a.numCols();
    std::vector<double> point(x.data, x.data + nc);

    sxlp::Harness h;
    h.load(lp);
    std::vector<int> hint(nc, 0);
    for (int j = 0; hintBounds && j < nc; ++j) {
        const double l = h.a.lower_.data[j], u = h.a.upper_.data[j];
        const double t = 1e-9 * (1.0 + std::fabs(point[j]));
        if (l > -1e30 && std::fabs(point[j] - l) <= t) hint[j] = -1;
        else if (u < 1e30 && std::fabs(point[j] - u) <= t) hint[j] = 1;
    }
    h.a.solveFromStart(1, hint.data(), point.data(), nullptr, 1);
    ASSERT_EQ(h.a.status_, 3);
    EXPECT_NEAR(h.objective(), in.optimum, 1e-6 * std::fabs(in.optimum));
    EXPECT_LE(h.maxViolation(), h.a.param().tolx);
}

TEST_P(ColdSolve, CrossoverStartFromTheOptimalPoint) { expect_crossover_from_the_optimum(GetParam(), false); }

// As an interior point hands it over: every column the optimum puts on a
// bound is hinted there, degenerate basic ones too, so on a degenerate
// optimum fewer columns than rows are candidates for the basis and the
// rest start on artificials.
TEST_P(ColdSolve, CrossoverStartWithEveryColumnAtABoundHinted) { expect_crossover_from_the_optimum(GetParam(), true); }

INSTANTIATE_TEST_SUITE_P(Netlib, ColdSolve, ::testing::ValuesIn(kInstances),
                         [](const ::testing::TestParamInfo<Instance>& i) {
                             return std::string(i.param.name);
                         });

// Breakdown retries: the hook fails every refactorisation while the update
// limit is above a floor and records the limits it saw.
std::vector<int> seenLimits;
int failFloor = 0;
int fail_above_floor(const SxAD& a) {
    if (seenLimits.empty() || seenLimits.back() != a.maxUpdates_) seenLimits.push_back(a.maxUpdates_);
    return a.maxUpdates_ > failFloor ? 1 : 0;
}

struct HookGuard {
    explicit HookGuard(int floor) {
        seenLimits.clear();
        failFloor = floor;
        sxRefactorFailHook = fail_above_floor;
    }
    ~HookGuard() { sxRefactorFailHook = nullptr; }
};

TEST(SolveRetry, HalvesTheUpdateLimitUntilTheSolveSucceedsAndKeepsIt) {
    sxlp::Harness h;
    h.load(read_lp("afiro"));
    ASSERT_EQ(h.a.maxUpdates_, 50);
    {
        HookGuard g(12);
        h.a.solveFromStart(1);
    }
    EXPECT_EQ(seenLimits, (std::vector<int>{50, 25, 12}));
    ASSERT_EQ(h.a.status_, 3);
    EXPECT_NEAR(h.objective(), -4.647531429e+02, 1e-6 * 464.75);
    EXPECT_EQ(h.a.maxUpdates_, 12);
    // A later solve of the same object starts from the halved limit.
    {
        HookGuard g(0);
        failFloor = 12;
        h.a.solveFromStart(1);
    }
    EXPECT_EQ(seenLimits.front(), 12);
    EXPECT_EQ(h.a.status_, 3);
}

TEST(SolveRetry, AtLimitOneTheBreakdownIsFinal) {
    sxlp::Harness h;
    h.load(read_lp("sc50a"));
    {
        HookGuard g(0);
        h.a.solveFromStart(1);
    }
    EXPECT_EQ(seenLimits, (std::vector<int>{50, 25, 12, 6, 3, 1}));
    EXPECT_EQ(h.a.status_, -9);
    EXPECT_EQ(h.a.maxUpdates_, 1);
    EXPECT_EQ(h.a.objValue_, 1e50);
}

// A crossover start whose basis breaks down twice (the first two
// refactorisations fail) is not retried a third time at a smaller limit:
// the solve goes on from the crash basis and reaches the optimum.
int failuresLeft = 0;
int fail_first(const SxAD& a) {
    if (seenLimits.empty() || seenLimits.back() != a.maxUpdates_) seenLimits.push_back(a.maxUpdates_);
    return failuresLeft > 0 ? (--failuresLeft, 1) : 0;
}

TEST(SolveRetry, CrossoverBrokenTwiceGoesOnFromTheCrashBasis) {
    for (const Instance& in : {kInstances[1], kInstances[3]}) {
        const sxlp::Lp lp = read_lp(in.name);
        sxlp::Harness ref;
        ref.load(lp);
        ref.a.solveFromStart(1);
        ASSERT_EQ(ref.a.status_, 3) << in.name;
        SxVec<double> x;
        ref.a.solution(x);
        std::vector<double> point(x.data, x.data + ref.a.numCols());
        std::vector<int> hint(point.size(), 0);

        sxlp::Harness h;
        h.load(lp);
        seenLimits.clear();
        failuresLeft = 2;
        sxRefactorFailHook = fail_first;
        h.a.solveFromStart(1, hint.data(), point.data(), nullptr, 1);
        sxRefactorFailHook = nullptr;
        EXPECT_EQ(seenLimits, (std::vector<int>{50, 25})) << in.name;
        ASSERT_EQ(h.a.status_, 3) << in.name;
        EXPECT_NEAR(h.objective(), in.optimum, 1e-6 * std::fabs(in.optimum)) << in.name;
        EXPECT_LE(h.maxViolation(), h.a.param().tolx) << in.name;
    }
}

// Updated values that drifted onto their bounds: for the first three basis
// changes of phase 1 that leave a basic value outside its bounds, the hook
// puts every such value on the bound it breaks, so phase 1 sees no
// infeasibility until its optimality check refactors and recomputes the
// values. Each of those checks finds the infeasibility moved and reduced
// costs still open; phase 1 goes on and the run reaches the published
// optimum instead of calling the model infeasible.
int hidesLeft = 0, hides = 0;
void hide_infeasible_values(SxAD& a) {
    if (a.phase_ != 0 || hidesLeft == 0) return;
    bool any = false;
    for (int i = 0; i < a.nBasic_; ++i) {
        const int j = a.head_.data[i];
        const int t = a.boundType_.data[j];
        double& x = a.value_.data[i];
        if (bound_class.hasLower[t] && x < a.lower_.data[j] - a.primalTolBase_) {
            x = a.lower_.data[j];
            any = true;
        } else if (bound_class.hasUpper[t] && x > a.upper_.data[j] + a.primalTolBase_) {
            x = a.upper_.data[j];
            any = true;
        }
    }
    if (any) --hidesLeft, ++hides;
}

TEST(SolveFromStart, PhaseOneGoesOnWhileItsInfeasibilityMovesBetweenChecks) {
    // The two whose crash basis leaves phase 1 several basis changes.
    for (const Instance& in : {kInstances[4], kInstances[6]}) {
        sxlp::Harness h;
        h.load(read_lp(in.name));
        hidesLeft = 3;
        hides = 0;
        sxPrimalStepHook = hide_infeasible_values;
        h.a.solveFromStart(1);
        sxPrimalStepHook = nullptr;
        EXPECT_EQ(hides, 3) << in.name;
        ASSERT_EQ(h.a.status_, 3) << in.name;
        EXPECT_NEAR(h.objective(), in.optimum, 1e-6 * std::fabs(in.optimum)) << in.name;
        EXPECT_LE(h.maxViolation(), h.a.param().tolx) << in.name;
    }
}

// The end of a solve puts basic values that crossed their bounds within
// the feasibility tolerance back on them by dual steps. The fixture: at the
// optimum of a degenerate LP, the bound of a basic column that sits on it
// moves up by 1e-7, so the column crosses it as the ratio test's tolerance
// lets it; the LP's optimum moves by no more than 1e-7 times a multiplier.
TEST(SolveFromStart, EndPutsBasicsThatCrossedTheirBoundsBackOnThem) {
    for (const Instance& in : {kInstances[0], kInstances[1], kInstances[3]}) {
        sxlp::Harness h;
        h.load(read_lp(in.name));
        h.a.tightenOn_ = 0;
        ASSERT_EQ(h.solve(), 3) << in.name;
        SxAD& a = h.a;
        int moved = -1;
        for (int k = 0; k < a.nBasic_ && moved < 0; ++k) {
            const int j = a.head_.data[k];
            if (bound_class.hasLower[a.boundType_.data[j]] && !bound_class.fixed[a.boundType_.data[j]] &&
                a.value_.data[k] == a.lower_.data[j])
                moved = j;
        }
        ASSERT_GE(moved, 0) << in.name;
        a.lower_.data[moved] += 1e-7;
        a.finishSolve(1);
        ASSERT_EQ(a.status_, 3) << in.name;
        SxVec<double> x;
        a.solution(x);
        double crossing = 0.0, size = 1.0;
        for (int j = 0; j < a.numCols(); ++j) {
            const int t = a.boundType_.data[j];
            size = std::fmax(size, std::fabs(x[j]));
            if (bound_class.hasLower[t]) crossing = std::fmax(crossing, a.lower_.data[j] - x[j]);
            if (bound_class.hasUpper[t]) crossing = std::fmax(crossing, x[j] - a.upper_.data[j]);
        }
        EXPECT_LE(crossing, 1e-12 * size) << in.name;
        EXPECT_NEAR(h.objective(), in.optimum, 1e-6 * std::fabs(in.optimum)) << in.name;
    }
}

// Rows only: an equality row 0 = b and a range row l <= 0 <= u.
TEST(SolveFromStart, WithoutStructuralColumnsChecksEveryRow) {
    struct Case {
        double eqRhs, rowLo, rowUp;
        int status;
    };
    const Case cases[] = {{0.0, -1.0, 1.0, 3}, {5.0, -1.0, 1.0, -1}, {0.0, 1.0, 2.0, -1}};
    for (const Case& c : cases) {
        sxlp::Lp lp;
        lp.n = 0;
        lp.m = 2;
        lp.rowLower = {c.eqRhs, c.rowLo};
        lp.rowUpper = {c.eqRhs, c.rowUp};
        sxlp::Harness h;
        h.load(lp);
        h.a.solveFromStart(1);
        EXPECT_EQ(h.a.status_, c.status) << c.eqRhs << " " << c.rowLo;
        if (c.status == 3) {
            EXPECT_EQ(h.a.x_[h.slackOfRow[1]], 0.0);
        }
    }
}

}  // namespace

namespace {

// x0 + x1 <= 0 with x >= 0 lets presolve fix x0 and x1 at 0; the final
// re-solve on the given bounds must hold no column fixed out that its own
// bounds do not fix.
TEST(SolveFromStart, FinalResolveReturnsColumnsPresolveFixed) {
    sxlp::Lp lp;
    lp.n = 3;
    lp.m = 2;
    lp.cost = {1.0, 1.0, -1.0};
    lp.colLower = {0.0, 0.0, 0.0};
    lp.colUpper = {sxlp::kInf, sxlp::kInf, 3.0};
    lp.rowLower = {-sxlp::kInf, -sxlp::kInf};
    lp.rowUpper = {0.0, 5.0};
    lp.A = {{0, 0, 1.0}, {0, 1, 1.0}, {1, 1, 1.0}, {1, 2, 1.0}};
    sxlp::Harness h;
    h.load(lp);
    h.a.solveFromStart(0);
    ASSERT_EQ(h.a.status_, 3);
    const int fixedByPresolve = h.a.fixedZero_.count + h.a.fixedOther_.count;
    h.a.polish(1);
    ASSERT_EQ(h.a.status_, 3);
    EXPECT_NEAR(h.objective(), -3.0, 1e-12);
    for (const SxVec<int>* list : {&h.a.fixedZero_, &h.a.fixedOther_})
        for (int t = 0; t < list->count; ++t)
            EXPECT_TRUE(bound_class.fixed[h.a.boundType_[list->data[t]]]) << list->data[t];
    EXPECT_GT(fixedByPresolve, 0);
    EXPECT_EQ(h.a.nBasic_ + h.a.nNonbasic_, h.a.numCols() - h.a.fixedZero_.count - h.a.fixedOther_.count);
}

}  // namespace
