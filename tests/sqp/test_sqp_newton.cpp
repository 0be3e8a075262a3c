// The Newton step on the active set and the trust-region step logic.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "sqp/sqp_hessian_update.h"
#include "sqp/sqp_kkt.h"
#include "sqp/sqp_merit.h"
#include "sqp/sqp_subproblem.h"
#include "sqp_fixture.h"

using namespace sqptest;

namespace {

// Dense solve with partial pivoting (small systems only).
std::vector<double> dense_solve(std::vector<std::vector<double>> a, std::vector<double> b) {
    const size_t n = b.size();
    // The arguments are copies, so the caller's matrix and right side survive the elimination. The
    // matrix must be nonsingular, because no pivot is tested for zero before the division.
    for (size_t k = 0; k < n; ++k) {
        size_t piv = k;
        for (size_t i = k + 1; i < n; ++i)
            if (std::fabs(a[i][k]) > std::fabs(a[piv][k])) piv = i;
        // Pivoting matters here: the system solved below has a zero block on the diagonal of its
        // multiplier rows, so the natural order gives no guarantee of a usable pivot.
        std::swap(a[k], a[piv]);
        std::swap(b[k], b[piv]);
        for (size_t i = k + 1; i < n; ++i) {
            const double f = a[i][k] / a[k][k];
            // The inner loop starts at j = k and so overwrites a[i][k]. The factor f has to be
            // taken before it and is still needed for b[i] afterwards.
            for (size_t j = k; j < n; ++j) a[i][j] -= f * a[k][j];
            b[i] -= f * b[k];
        }
    }
    std::vector<double> x(n);
    // The test runs before the decrement, so the body sees n-1 down to 0 and the unsigned index is
    // never used after wrapping. Each x[k] needs the later ones already solved.
    for (size_t k = n; k-- > 0;) {
        double s = b[k];
        for (size_t j = k + 1; j < n; ++j) s -= a[k][j] * x[j];
        x[k] = s / a[k][k];
    }
    return x;
}

// Three free variables, f with the constant Hessian H below and gradient
// H x + (1, -1, 2); equalities x0 + 2 x1 - x2 = 1 and 3 x0 - x1 + x2 = 2;
// optionally one lower-only inequality x0 - x1 >= -10 (never active).
const double kH[3][3] = {{4, 1, 0}, {1, 3, 0.5}, {0, 0.5, 2}};

// The optional third row appears in four places that must agree: the row counts, the bound cl, the
// linear entries and c[2]. The start point gives c = (-0.3, 1.0) against b = (1, 2), so both
// equalities begin violated and the Newton step gets a nonzero right side for each.
void equality_problem(Fx& fx, bool withInequality) {
    fx.size(counts(0, 0, 0, 3, 2, withInequality ? 1 : 0, 0, 0));
    fx.start = {0.2, -0.1, 0.3};
    fx.b = {1.0, 2.0};
    if (withInequality) {
        fx.cl = {-10.0};
        // Starts and variable numbers are 1-based. The first range [1,1) is empty, then the rows
        // take [1,4), [4,7) and [7,9); nel is the last start minus one, 9 - 1 = 8.
        fx.linStart = {1, 1, 4, 7, 9};
        fx.linVar = {1, 2, 3, 1, 2, 3, 1, 2};
        fx.linCoef = {1, 2, -1, 3, -1, 1, 1, -1};
        fx.nel = 8;
    } else {
        fx.linStart = {1, 1, 4, 7};
        fx.linVar = {1, 2, 3, 1, 2, 3};
        fx.linCoef = {1, 2, -1, 3, -1, 1};
        fx.nel = 6;
    }
    // Must match the number of entries the hess callback below writes and returns.
    fx.nhnmx1 = 5;
    fx.fun = [withInequality](const double* x, double* f, double* c) {
        double q = 0;
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j) q += 0.5 * x[i] * kH[i][j] * x[j];
        *f = q + x[0] - x[1] + 2 * x[2];
        c[0] = x[0] + 2 * x[1] - x[2];
        c[1] = 3 * x[0] - x[1] + x[2];
        if (withInequality) c[2] = x[0] - x[1];
    };
    // The factor 0.5 in the objective cancels because kH is symmetric, so the gradient is kH x
    // plus the linear part. A change to kH must keep that symmetry.
    fx.grad = [](const double* x, double* g) {
        const double lin[3] = {1, -1, 2};
        for (int i = 0; i < 3; ++i) {
            g[i] = lin[i];
            for (int j = 0; j < 3; ++j) g[i] += kH[i][j] * x[j];
        }
    };
    // Only the lower triangle goes out, with 1-based indices; hence the -1 when reading kH. The
    // pair (3,1) is left out because its value is 0, which leaves five entries.
    fx.hess = [](const double*, const double*, int32_t, int32_t* r, int32_t* c, double* v) {
        const int32_t rs[] = {1, 2, 2, 3, 3}, cs[] = {1, 1, 2, 2, 3};
        for (int k = 0; k < 5; ++k) {
            r[k] = rs[k];
            c[k] = cs[k];
            v[k] = kH[rs[k] - 1][cs[k] - 1];
        }
        return 5;
    };
}

// Holds the objects a trust-region test needs, built on the caller's Fx. Tests change fx.level and
// fx.x after construction and the objects see it, so the Fx must outlive this struct. The problem
// is declared first and is therefore destroyed last, after the objects constructed from it.
struct Trust {
    std::unique_ptr<SqpProblem> p;
    std::unique_ptr<SqpSubproblem> sp;
    std::unique_ptr<SqpMerit> merit;
    std::unique_ptr<SqpHessianUpdate> qn;

    explicit Trust(Fx& fx) {
        p = fx.make();
        sp = std::make_unique<SqpSubproblem>(*p);
        sp->initTrustExtension();
        merit = std::make_unique<SqpMerit>(*p, 1e6);
        qn = std::make_unique<SqpHessianUpdate>(p->n, 0, 0.2, 1.0);
    }
    // ASSERT_EQ needs a function returning void. On failure it leaves only build(), and the
    // calling test carries on.
    void build() { ASSERT_EQ(sp->buildTrust(*p, *qn, *merit), 0); }
};

// Answers a script of codes (the last one repeats) and counts the solves.
class ScriptedKkt : public SqpKktSystem {
public:
    // The counter belongs to the test, since the system itself is created through the makeKkt
    // factory and handed over. It must outlive the system.
    ScriptedKkt(int32_t np, int32_t nd, int64_t nnz, std::vector<int> codes, int* solves)
        : SqpKktSystem(np, nd, nnz), codes_(std::move(codes)), solves_(solves) {}
    void beginStructure() override {}
    void addStructure(int32_t, int32_t) override {}
    void endStructure() override {}
    void beginValues() override {}
    void addValue(int32_t, int32_t, double) override {}
    int solve() override {
        // The shared counter is the position in the script, so a second system made by the factory
        // would continue the script, not restart it. With codes {20, 20, 0} the solves answer 20,
        // 20, 0 and then 0 again. The list must not be empty, or size() - 1 would wrap.
        const size_t k = static_cast<size_t>(*solves_);
        ++*solves_;
        return codes_[k < codes_.size() ? k : codes_.size() - 1];
    }

private:
    std::vector<int> codes_;
    int* solves_;
};

}  // namespace

TEST(SqpNewtonStep, EqualityConstrainedStepMatchesADenseSolve) {
    Fx fx;
    equality_problem(fx, false);
    Trust t(fx);
    t.build();
    // The two lists are the active set the Newton step works from. Emptied, they leave three steps
    // and two multipliers as the unknowns, hence five right-hand entries below.
    t.sp->atLower.clear();
    t.sp->atUpper.clear();
    ASSERT_EQ(t.sp->newtonStep(*t.p), 0);
    // The Hessian block, the two rows, G_de and the multiplier diagonal.
    EXPECT_EQ(t.sp->system.size(), 5u + 6u + 3u + 2u);
    EXPECT_EQ(t.sp->systemRhs.size(), 5u);

    // [H -A'; -A 0] [d; y] = [-g; c - b].
    const double A[2][3] = {{1, 2, -1}, {3, -1, 1}};
    std::vector<std::vector<double>> K(5, std::vector<double>(5, 0.0));
    std::vector<double> rhs(5);
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) K[i][j] = kH[i][j];
        rhs[i] = -fx.gradF[i];
    }
    for (int r = 0; r < 2; ++r) {
        // With -A on both sides the matrix stays symmetric. The first block then reads g + H d =
        // A' y, so y has the sign of the problem's multipliers, and the second reads c + A d = b.
        for (int j = 0; j < 3; ++j) K[3 + r][j] = K[j][3 + r] = -A[r][j];
        rhs[3 + r] = fx.c[r] - fx.b[r];
    }
    const std::vector<double> z = dense_solve(K, rhs);
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(t.sp->dxN[i], z[i], 1e-10) << i;
    for (int r = 0; r < 2; ++r) EXPECT_NEAR(t.sp->rowMult[r], z[3 + r], 1e-10) << r;
    EXPECT_EQ(t.sp->newtonExhausted, 0);
}

TEST(SqpNewtonStep, ActiveLowerBoundAddsItsRow) {
    // x0 lower-only (>= 0), x1 free; x0 + x1 = 1; from (0.5, 0.5).
    Fx fx;
    fx.size(counts(1, 0, 0, 1, 1, 0, 0, 0));
    fx.start = {0.5, 0.5};
    fx.xl = {0.0};
    fx.b = {1.0};
    fx.linStart = {1, 1, 3};
    fx.linVar = {1, 2};
    fx.linCoef = {1, 1};
    fx.nel = 2;
    fx.nhnmx1 = 2;
    fx.fun = [](const double* x, double* f, double* c) {
        *f = x[0] * x[0] + x[1] * x[1] + 3 * x[0];
        c[0] = x[0] + x[1];
    };
    fx.grad = [](const double* x, double* g) {
        g[0] = 2 * x[0] + 3;
        g[1] = 2 * x[1];
    };
    fx.hess = [](const double*, const double*, int32_t, int32_t* r, int32_t* c, double* v) {
        r[0] = c[0] = 1;
        r[1] = c[1] = 2;
        v[0] = v[1] = 2.0;
        return 2;
    };
    Trust t(fx);
    t.build();
    SqpSubproblem& sp = *t.sp;
    // Makes x0 >= 0 active by hand. The bound then forces d0 = -0.5, and since the equality
    // already holds at (0.5, 0.5), d0 + d1 = 0 gives d1 = 0.5.
    sp.atLower = {0};
    sp.atUpper.clear();
    ASSERT_EQ(sp.newtonStep(*t.p), 0);
    ASSERT_EQ(sp.boundList, (std::vector<int32_t>{0}));
    // Bound rows follow the primal steps and the equality rows: 2 + 1 = 3 here.
    const int32_t boundRow = sp.n + sp.me;
    bool found = false;
    // The coefficient is -1 because bound rows use the same negated form as the constraint rows:
    // -d0 = 0.5.
    for (const SqpSubproblem::Entry& e : sp.system) found = found || (e.row == boundRow && e.col == 0 && e.value == -1.0);
    EXPECT_TRUE(found);
    EXPECT_EQ(sp.systemRhs[boundRow], 0.5);  // minus the step bound -0.5
    EXPECT_NEAR(sp.dxN[0], -0.5, 1e-12);
    EXPECT_NEAR(sp.dxN[1], 0.5, 1e-12);
    // The bound's multiplier: g + H d - lambda a - z e0 = 0 at d.
    const double z0 = (2 * 0.5 + 3) + 2 * -0.5 - sp.rowMult[0];
    EXPECT_NEAR(sp.colMult[0], z0, 1e-10);
}

TEST(SqpNewtonStep, InactiveInequalityIsDroppedAndItsSlackFollows) {
    Fx fx;
    equality_problem(fx, true);
    Trust t(fx);
    t.build();
    SqpSubproblem& sp = *t.sp;
    sp.atLower.clear();
    sp.atUpper.clear();
    ASSERT_EQ(sp.newtonStep(*t.p), 0);
    // Rows 0 and 1 are the equalities; an entry in row 2 would mean the inactive inequality had
    // stayed in the system.
    for (const SqpSubproblem::Entry& e : sp.activeEntries) EXPECT_LT(e.row, sp.me);
    EXPECT_EQ(sp.systemRhs.size(), 3u + 2u);
    const double jd = sp.dxN[0] - sp.dxN[1];
    // The slack is no unknown of the system. Its step comes afterwards from the linearised row c +
    // J d - (s + ds) = 0, and is stored behind the three variables.
    EXPECT_NEAR(sp.dxN[3], fx.c[2] + jd - fx.s[0], 1e-12);
    // A dropped row must report exactly zero multipliers, for the row and for its slack, not
    // values left from elsewhere.
    EXPECT_EQ(sp.rowMult[2], 0.0);
    EXPECT_EQ(sp.colMult[3], 0.0);
}

TEST(SqpNewtonStep, RetriesRaiseTheRegularisation) {
    struct Case {
        const char* what;
        std::vector<int> codes;
        int result, solves, exhausted;
        double gde;
        std::string trace;
    };
    const std::vector<Case> cases = {
        {"rank defect twice", {20, 20, 0}, 0, 3, 0, 2e-10,
         "ir = 20\nG_de Updated. val = 1.00000e-10\nir = 20\nG_de Updated. val = 2.00000e-10\nir = 0\n"},
        {"values again", {30, 0}, 0, 2, 0, 0.0, "ir = 30\nir = 0\n"},
        {"failure", {7}, 1, 1, 1, 0.0, "ir = 7\n"},
    };
    // Code 20 raises G_de and solves again, code 30 solves again with G_de unchanged, and code 7
    // gives up after one solve with result 1.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Fx fx;
        equality_problem(fx, false);
        Trust t(fx);
        t.build();
        // Declared inside the loop so that each case starts its script at the first code.
        int solves = 0;
        t.sp->makeKkt = [&](int32_t np, int32_t nd, int64_t nnz) {
            return std::make_unique<ScriptedKkt>(np, nd, nnz, c.codes, &solves);
        };
        // Tracing is switched on only after the build, which keeps the build's own output out of
        // the way.
        fx.level = 2;
        testing::internal::CaptureStdout();
        EXPECT_EQ(t.sp->newtonStep(*t.p), c.result);
        const std::string out = testing::internal::GetCapturedStdout();
        fx.level = 0;
        EXPECT_NE(out.find(c.trace), std::string::npos) << out;
        EXPECT_EQ(solves, c.solves);
        EXPECT_EQ(t.sp->newtonExhausted, c.exhausted);
        EXPECT_EQ(t.sp->G_de, c.gde);
        // The primal diagonal went in with the last G_de.
        size_t gde = 0;
        // Adds one for each matching diagonal entry. The Hessian's diagonal 4, 3, 2 is held in
        // separate entries at the same positions and cannot match any of the values of G_de used
        // here.
        for (const SqpSubproblem::Entry& e : t.sp->system)
            gde += e.row == e.col && e.row < 3 && e.value == c.gde;
        EXPECT_GE(gde, 3u);
    }
}

TEST(SqpNewtonStep, StillDefectiveAfterAHundredAttemptsIsUnusable) {
    Fx fx;
    equality_problem(fx, false);
    Trust t(fx);
    t.build();
    int solves = 0;
    t.sp->makeKkt = [&](int32_t np, int32_t nd, int64_t nnz) {
        return std::make_unique<ScriptedKkt>(np, nd, nnz, std::vector<int>{20}, &solves);
    };
    // Running out of attempts still returns 0; only newtonExhausted tells this apart from a good
    // solve. A caller that looks at the return value alone would use the step.
    EXPECT_EQ(t.sp->newtonStep(*t.p), 0);
    EXPECT_EQ(solves, 100);
    EXPECT_EQ(t.sp->newtonExhausted, 1);
    // This call turns the exhausted flag into newtonUnusable, which the multiplier choice below
    // depends on, so it has to come first.
    EXPECT_EQ(t.merit->checkNewtonStep(*t.sp), 0);
    EXPECT_EQ(t.sp->newtonUnusable, 1);
    // An unusable step leaves the multipliers to the subproblem.
    t.sp->rowDuals = {7.0, 8.0};
    t.sp->takeNewtonMultipliers(*t.p);
    EXPECT_EQ(fx.lambda, (std::vector<double>{7.0, 8.0}));
}

TEST(SqpNewtonStep, MultiplierSignsChooseTheSource) {
    // One equality, one lower-only inequality whose slack is active.
    Fx fx;
    equality_problem(fx, true);
    Trust t(fx);
    SqpSubproblem& sp = *t.sp;
    // Nothing is built or solved in this test, so the active slack is entered by hand: the list
    // names slack 0, and its record, stored after the n variables, points back to position 0.
    sp.lowerSlackList = {0};
    sp.records[sp.n].state = -1;
    sp.records[sp.n].pos = 0;
    sp.rowDuals = {5.0, 6.0, 7.0};
    for (double mult : {-1.0, 1.0}) {
        SCOPED_TRACE(mult);
        sp.rowMult = {1.0, 2.0, mult};
        const int32_t stamp = t.p->hessStamp;
        sp.takeNewtonMultipliers(*t.p);
        // One wrong sign rejects the whole Newton set. With -1 for the lower-only row, lambda
        // becomes {5, 6, 7}, including the equality whose own Newton multiplier was not in
        // question.
        EXPECT_EQ(fx.lambda, mult < 0 ? sp.rowDuals : sp.rowMult);
        // The stamp advances whichever source is chosen, as the Hessian callback takes the
        // multipliers as input.
        EXPECT_EQ(t.p->hessStamp, stamp + 1);
    }
}

TEST(SqpTrustLogic, NewtonStepSizeCheck) {
    Fx fx;
    fx.size(counts(0, 0, 0, 2, 0, 0, 0, 0));
    Trust t(fx);
    SqpSubproblem& sp = *t.sp;
    sp.solution[0] = 1.0;  // |dx| = 1
    struct Case {
        double dxN;
        int result, unusable;
    };
    for (const Case& c : {Case{5e4, 0, 0}, Case{2e5, 1, 0}, Case{2e7, 0, 1}}) {
        SCOPED_TRACE(c.dxN);
        // Starts the flag at the opposite of the expected value, so the check has to write it both
        // when it sets and when it clears it.
        sp.newtonUnusable = 1 - c.unusable;
        // The factors 0.6 and 0.8 make the norm of the Newton step equal to c.dxN. Against |dx| =
        // 1, a ratio of 5e4 passes, 2e5 returns 1 while the step stays usable, and 2e7 marks it
        // unusable.
        sp.dxN[0] = 0.6 * c.dxN;
        sp.dxN[1] = 0.8 * c.dxN;
        EXPECT_EQ(t.merit->checkNewtonStep(sp), c.result);
        EXPECT_EQ(sp.newtonUnusable, c.unusable);
    }
    // The initial radius: 100 times the larger norm, or |dx| alone when the
    // Newton step is unusable.
    sp.dxN[0] = 3.0;
    sp.dxN[1] = 0.0;
    sp.newtonUnusable = 0;
    t.merit->initialRadius(sp);
    EXPECT_DOUBLE_EQ(t.merit->radius, 300.0);
    sp.newtonUnusable = 1;
    t.merit->initialRadius(sp);
    EXPECT_DOUBLE_EQ(t.merit->radius, 100.0);
}

TEST(SqpTrustLogic, RadiusFollowsTheActualChangeWithinItsLimits) {
    Fx fx;
    fx.size(counts(0, 0, 0, 1, 0, 0, 0, 0));
    fx.level = 2;
    Trust t(fx);
    SqpMerit& m = *t.merit;
    struct Case {
        double radius, dF;
        double want;
        int accepted;
        const char* trace;
    };
    const Case cases[] = {
        {1.0, 1.0, 0.5, 0, "dk = 5.000000e-01.\n"},     // increase: halved, rejected
        {1.0, -1.0, 2.0, 1, "dk = 2.000000e+00.\n"},    // decrease: doubled, kept
        {1e-20, 1.0, 1e-20, 0, "dk = 1.000000e-20.\n"},  // never below 1e-20
        {1e20, -1.0, 1e20, 1, "dk = 1.000000e+20.\n"},   // never above 1e20
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.trace);
        fx.x[0] = 1.0;
        // The saved point is 1 and the trial point 2, so the final x shows whether acceptStep kept
        // the trial or went back.
        t.p->savePoint();
        fx.x[0] = 2.0;
        m.radius = c.radius;
        // No trial is run here; the test writes the merit change and the failure flag itself. With
        // pred at 0 throughout, the sign of dF_sk is what separates the cases.
        m.pred = 0;
        m.dF_sk = c.dF;
        m.trialFailed = false;
        testing::internal::CaptureStdout();
        EXPECT_EQ(m.acceptStep(*t.p), c.accepted);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.trace);
        EXPECT_EQ(m.radius, c.want);
        EXPECT_EQ(fx.x[0], c.accepted ? 2.0 : 1.0);
    }
}

TEST(SqpTrustLogic, TrialWithoutAFiniteMeritOrAnEvaluationIsRejected) {
    // Beyond 1.5 the merit is NaN, or the entry fails with a tempting value.
    for (bool nan : {true, false}) {
        SCOPED_TRACE(nan ? "NaN merit" : "failed evaluation");
        Fx fx;
        fx.size(counts(0, 0, 0, 1, 0, 0, 0, 0));
        fx.start = {1.0};
        fx.fun = [nan](const double* x, double* f, double*) {
            *f = x[0] > 1.5 ? (nan ? std::numeric_limits<double>::quiet_NaN() : -100.0) : x[0];
        };
        if (!nan) fx.failAt = [](int entry, const double* x) { return entry == 0 && x[0] > 1.5; };
        Trust t(fx);
        SqpMerit& m = *t.merit;
        // The merit at x = 1 must be known before the trial, which moves to 1 + 1 = 2 and so past
        // 1.5. In the failing case, -100 would look like a large decrease, so the evaluation's
        // failure has to be what rejects it.
        m.computeCurrentMerit(*t.p);
        m.step[0] = 1.0;
        m.pred = -1.0;
        m.radius = 4.0;
        m.tryStep(*t.p);
        EXPECT_TRUE(m.trialFailed);
        EXPECT_EQ(m.acceptStep(*t.p), 0);
        // A failed trial shrinks the radius just as an increase does, from 4 to 2.
        EXPECT_EQ(m.radius, 2.0);
        EXPECT_EQ(fx.x[0], 1.0);
    }
}

TEST(SqpTrustLogic, StepLengthAndNewtonFraction) {
    // f = x with x lower-only (>= -1 from 0): slope 1, no curvature.
    Fx fx;
    fx.size(counts(1, 0, 0, 0, 0, 0, 0, 0));
    fx.xl = {-1.0};
    fx.fun = [](const double* x, double* f, double*) { *f = x[0]; };
    fx.grad = [](const double*, double* g) { g[0] = 1.0; };
    Trust t(fx);
    t.build();
    SqpMerit& m = *t.merit;
    m.computeCurrentMerit(*t.p);
    m.radius = 0.5;
    const double up = 1.0, down = -1.0;
    EXPECT_NEAR(m.stepLength(*t.p, *t.sp, &up), -0.5, 1e-12);   // uphill: taken backwards
    EXPECT_NEAR(m.stepLength(*t.p, *t.sp, &down), 0.5, 1e-12);  // within the radius
    m.radius = 10.0;
    EXPECT_NEAR(m.stepLength(*t.p, *t.sp, &down), 1.0, 1e-12);  // never past 1

    // The Newton point -3 breaks the step bound -1: from -0.5 the fraction
    // stops at the bound; from beyond the bound it is 0, not negative.
    SqpSubproblem& sp = *t.sp;
    ASSERT_EQ(sp.stepLower[0], -1.0);
    sp.dxN[0] = -3.0;
    double cp = -0.5;
    // From -0.5 towards -3 the move is -2.5, of which only -0.5 fits before the bound: 0.5 / 2.5 =
    // 0.2.
    EXPECT_NEAR(m.newtonFraction(*t.p, sp, &cp), 0.2, 1e-12);
    cp = -2.0;
    EXPECT_EQ(m.newtonFraction(*t.p, sp, &cp), 0.0);
    sp.dxN[0] = -0.9;
    // cp is still -2, outside the bound, but the Newton point -0.9 lies inside, so the full
    // fraction is allowed.
    EXPECT_EQ(m.newtonFraction(*t.p, sp, &cp), 1.0);
}

TEST(SqpNewtonStep, ElasticFormSolvesAndMovesTheElasticVariablesOnce) {
    // x in [0, 1] with x^2 <= -1: elastic from the first subproblem.
    Fx fx;
    fx.size(counts(0, 0, 1, 0, 0, 0, 1, 0));
    fx.start = {0.5};
    fx.xl = {0.0};
    fx.xu = {1.0};
    fx.cu = {-1.0};
    fx.nanmx1 = 1;
    fx.nhnmx1 = 1;
    fx.fun = [](const double* x, double* f, double* c) {
        *f = x[0];
        c[0] = x[0] * x[0];
    };
    fx.grad = [](const double*, double* g) { g[0] = 1.0; };
    fx.jac = [](const double* x, int32_t, int32_t* f, int32_t* v, double* val) {
        f[0] = v[0] = 1;
        val[0] = 2 * x[0];
        return 1;
    };
    fx.hess = [](const double*, const double* lam, int32_t, int32_t* r, int32_t* c, double* v) {
        r[0] = c[0] = 1;
        // The Lagrangian is f - lambda c. The objective is linear and c = x^2, which leaves -2
        // lambda.
        v[0] = -2 * lam[0];
        return 1;
    };
    Trust t(fx);
    SqpSubproblem& sp = *t.sp;
    t.build();
    // This first solve is expected to fail: it returns 1 and switches normalMode to 0. The
    // subproblem must then be built again, because the elastic form has further columns.
    ASSERT_EQ(sp.solveTrust(*t.p, *t.merit, 0), 1);
    ASSERT_EQ(sp.normalMode, 0);
    t.build();
    ASSERT_EQ(sp.solveTrust(*t.p, *t.merit, 0), 0);
    // One N column (the upper-only row), carrying the violation 1.25.
    ASSERT_EQ(sp.nCount(), 1);
    // Elastic columns follow the ncolQP ordinary ones, the P columns before the N columns.
    const double dN = sp.solution[sp.ncolQP + sp.pCount()];
    EXPECT_GT(dN, 0.0);
    // Newton steps may be repeated, so they must not touch elasticN. Only moveElasticVariables
    // applies the change, once, which is why the final value is dN and not a multiple of it.
    for (int round = 0; round < 2; ++round) {
        ASSERT_EQ(sp.newtonStep(*t.p), 0);
        EXPECT_EQ(t.p->elasticN[0], 0.0);
    }
    // The active slack stays on its bound, and the Newton point's elastic
    // step is its own (the elastic block has no Hessian, only G_de).
    EXPECT_EQ(sp.dxN[1], sp.stepUpper[1]);
    EXPECT_EQ(sp.nPrimal(), 2);
    sp.moveElasticVariables(*t.p);
    // The amount added is the subproblem's step, read from solution, not the elastic part of the
    // Newton point.
    EXPECT_EQ(t.p->elasticN[0], dN);
}
