// The line-search SQP method: subproblem outcomes, multipliers, the Armijo
// search, statuses and the end rule.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "simplex/sx_ad.h"
#include "sqp/sqp_hessian_update.h"
#include "sqp/sqp_merit.h"
#include "sqp/sqp_residual.h"
#include "sqp/sqp_subproblem.h"
#include "sqp_harness.h"

using namespace sqptest;

namespace {

int count_of(const std::string& text, const std::string& what) {
    int n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

}  // namespace

TEST(SqpSubproblemOutcome, FeasibleSolveSavesTheBasisAndTheNextLoadsIt) {
    Fx fx;
    equality_qp(fx);
    fx.level = 2;
    auto p = fx.make();
    SqpSubproblem sp(*p);
    SqpMerit merit(*p, 1e6);
    sp.initLineExtension(*p, 2.0, 0.2);
    ASSERT_EQ(sp.buildLine(*p, merit), 0);
    testing::internal::CaptureStdout();
    EXPECT_EQ(sp.solveLine(*p, merit, 0), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Subproblem optimized.\n");
    EXPECT_EQ(sp.normalBasisSaved, 1);
    EXPECT_NEAR(sp.solution[0], 0.0, 1e-12);
    EXPECT_NEAR(sp.solution[1], 1.0, 1e-12);
    // The duals went to the multipliers: grad f(0,0) = (-2,-4) plus the QP
    // step 2 (0,1) equals lambda (1,1).
    EXPECT_NEAR(fx.lambda[0], -2.0, 1e-12);

    // The same subproblem again starts from the saved basis: no pivot.
    testing::internal::CaptureStdout();
    ASSERT_EQ(sp.buildLine(*p, merit), 0);
    EXPECT_EQ(sp.solveLine(*p, merit, 0), 0);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(sp.sxNormal->iterCount_, 0);
}

TEST(SqpSubproblemOutcome, InfeasibleFirstSubproblemTurnsElasticForGood) {
    Fx fx;
    infeasible_square(fx);
    fx.level = 2;
    auto p = fx.make();
    SqpSubproblem sp(*p);
    SqpMerit merit(*p, 1e6);
    sp.initLineExtension(*p, 1.0, 0.2);
    ASSERT_EQ(sp.buildLine(*p, merit), 0);
    testing::internal::CaptureStdout();
    EXPECT_EQ(sp.solveLine(*p, merit, 0), 1);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out, "Subproblem NOT optimized.\nError code: " + std::to_string(sp.sxNormal->status_) + "\n");
    EXPECT_NE(sp.sxNormal->status_, 3);
    EXPECT_EQ(sp.normalMode, 0);

    for (int round = 0; round < 2; ++round) {
        testing::internal::CaptureStdout();
        ASSERT_EQ(sp.buildLine(*p, merit), 0);
        EXPECT_EQ(sp.solveLine(*p, merit, 0), 0);
        const std::string el = testing::internal::GetCapturedStdout();
        EXPECT_EQ(el, "Elastic mode.\nElastic Subproblem optimized.\n");
        EXPECT_EQ(sp.normalMode, 0);
        EXPECT_EQ(sp.elasticBasisSaved, 1);
        EXPECT_EQ(sp.normalBasisSaved, 0);
    }
}

TEST(SqpSubproblemOutcome, UnboundedNormalQpRaisesTheShiftOrTurnsElastic) {
    // Two free steps, one row d0 = 0, cost -1 on d1 and no Hessian.
    Fx fx;
    fx.size(counts(0, 0, 0, 2, 1, 0, 0, 0));
    fx.level = 2;
    auto p = fx.make();
    SqpSubproblem sp(*p);
    SqpMerit merit(*p, 1e6);
    sp.initLineExtension(*p, 1.0, 0.2);
    const auto fill = [&sp] {
        sp.triplets.clear();
        sp.addTriplet(0, 0, 1.0);
        sp.rhs = {0.0};
        sp.hessian.count = 0;
        sp.cost[0] = 0.0;
        sp.cost[1] = -1.0;
    };
    fill();
    testing::internal::CaptureStdout();
    EXPECT_EQ(sp.solveTrust(*p, merit, 0), 1);
    EXPECT_EQ(sp.solveTrust(*p, merit, 0), 1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "mH_de Updated. val = 1.00000e-03\nmH_de Updated. val = 2.00000e-03\n");
    EXPECT_EQ(sp.normalMode, 1);
    sp.resetHessianShift();
    EXPECT_EQ(sp.mH_de, 0.001);

    fill();
    testing::internal::CaptureStdout();
    EXPECT_EQ(sp.solveLine(*p, merit, 0), 1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Subproblem NOT optimized.\nError code: -2\n");
    EXPECT_EQ(sp.normalMode, 0);
}

TEST(SqpSubproblemOutcome, TrustFormListsTheNonbasicColumnsAscending) {
    // min 1/2 (d0^2 + d1^2 + d2^2) - 5 d0 + 5 d1 + 5 d2 with d in [-1, 1]^3
    // and no row but the slack-free one d0 + d1 + d2 = d0 + d1 + d2: d0 at
    // its upper bound, d1 and d2 at their lower bounds.
    Fx fx;
    fx.size(counts(0, 0, 3, 0, 0, 0, 0, 0));
    auto p = fx.make();
    SqpSubproblem sp(*p);
    SqpMerit merit(*p, 1e6);
    sp.triplets.clear();
    for (int j = 0; j < 3; ++j) {
        sp.stepLower[j] = -1.0;
        sp.stepUpper[j] = 1.0;
        sp.hessian.rows[j] = sp.hessian.cols[j] = j;
        sp.hessian.vals[j] = 1.0;
    }
    sp.hessian.count = 3;
    sp.cost[0] = -5.0;
    sp.cost[1] = 5.0;
    sp.cost[2] = 5.0;
    ASSERT_EQ(sp.solveTrust(*p, merit, 0), 0);
    EXPECT_EQ(sp.atLower, (std::vector<int32_t>{1, 2}));
    EXPECT_EQ(sp.atUpper, (std::vector<int32_t>{0}));
}

TEST(SqpSubproblemOutcome, TakeMultipliersMapsDualsThroughTheSetters) {
    // x0 lower-only, x1 upper-only, x2 two-sided, x3 free; slacks of one
    // lower-only, one upper-only and one two-sided row.
    Fx fx;
    fx.size(counts(1, 1, 1, 1, 1, 1, 1, 1));
    fx.xl = {-10, -10};
    fx.xu = {10, 10};
    fx.cl = {-10, -10};
    fx.cu = {10, 10};
    auto p = fx.make();
    SqpSubproblem sp(*p);
    sp.rowDuals = {1.0, 2.0, 3.0, 4.0};
    const std::vector<double> col = {0.5, -0.25, -3.0, 9.0, 0.75, -1.5, 5.0};
    std::copy(col.begin(), col.end(), sp.colDuals.begin());
    sp.takeMultipliers(*p);
    EXPECT_EQ(fx.lambda, (std::vector<double>{1.0, 2.0, 3.0, 4.0}));
    EXPECT_EQ(fx.zl, (std::vector<double>{0.5, 0.0}));
    EXPECT_EQ(fx.zu, (std::vector<double>{-0.25, -3.0}));
    EXPECT_EQ(fx.wl, (std::vector<double>{0.75, 5.0}));
    EXPECT_EQ(fx.wu, (std::vector<double>{-1.5, 0.0}));
}

namespace {

// One free variable, f = x^2 at x = start (fun and grad may be replaced
// before the search); with `rows` one equality c = x, b = 1, whose merit
// weight is 0.
struct SearchCase {
    Fx fx;
    std::unique_ptr<SqpProblem> p;
    std::unique_ptr<SqpSubproblem> sp;
    std::unique_ptr<SqpMerit> merit;

    explicit SearchCase(int32_t rows, double start = 1.0) {
        fx.size(counts(0, 0, 0, 1, rows, 0, 0, 0));
        fx.start = {start};
        if (rows) fx.b = {1.0};
        fx.fun = [](const double* x, double* f, double* c) {
            *f = x[0] * x[0];
            c[0] = x[0];
        };
        if (!rows)
            fx.fun = [](const double* x, double* f, double*) { *f = x[0] * x[0]; };
        fx.grad = [](const double* x, double* g) { g[0] = 2 * x[0]; };
        p = fx.make();
        sp = std::make_unique<SqpSubproblem>(*p);
        merit = std::make_unique<SqpMerit>(*p, 1e6);
        if (rows) merit->eqW[0].w = 0.0;
    }
    int search() {
        p->evaluateObjectiveGradient();
        return merit->lineSearch(*p, *sp);
    }
};

}  // namespace

TEST(SqpLineSearch, FullStepIsTakenAtOnce) {
    SearchCase sc(0);
    sc.fx.level = 2;
    sc.sp->solution[0] = -1.0;  // straight to the minimum
    testing::internal::CaptureStdout();
    EXPECT_EQ(sc.search(), 0);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("stepsize = 1.000000e+00, search_times = 0.\n"), std::string::npos);
    EXPECT_EQ(sc.fx.x[0], 0.0);
}

TEST(SqpLineSearch, UphillDirectionEndsAfterAHundredTriesAtTheLastTrial) {
    // f = sqrt|x| from 0 with slope 1 claimed: every trial, however short,
    // raises the merit by more than the test allows.
    SearchCase sc(0, 0.0);
    sc.fx.fun = [](const double* x, double* f, double*) { *f = std::sqrt(std::fabs(x[0])); };
    sc.fx.grad = [](const double*, double* g) { g[0] = 1.0; };
    sc.fx.level = 2;
    sc.sp->solution[0] = 1.0;
    testing::internal::CaptureStdout();
    EXPECT_EQ(sc.search(), 0);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(count_of(out, "---------- TRY "), 100);
    EXPECT_NE(out.find("---------- TRY 99 ----------\n"), std::string::npos);
    EXPECT_NE(out.find("Can't find an appropriate stepsize.\n"), std::string::npos);
    EXPECT_EQ(out.find("stepsize ="), std::string::npos);
    double a = 1.0;
    for (int i = 0; i < 99; ++i) a *= 0.45;
    EXPECT_EQ(sc.merit->alpha, a);
    EXPECT_EQ(sc.fx.x[0], a);
}

TEST(SqpLineSearch, ElasticVariablesMoveByTheStepTaken) {
    SearchCase sc(1);
    SqpSubproblem& sp = *sc.sp;
    sp.normalMode = 0;
    // Columns: d, then P, then N of the equality.
    sp.solution[0] = -3.0;
    sp.solution[1] = 2.0;
    sp.solution[2] = 4.0;
    sc.p->elasticP = {1.0};
    sc.p->elasticN = {1.0};
    EXPECT_EQ(sc.search(), 0);
    // x = -2 at the full step is worse; 0.45 is accepted.
    EXPECT_EQ(sc.merit->alpha, 0.45);
    EXPECT_DOUBLE_EQ(sc.fx.x[0], 1.0 - 1.35);
    EXPECT_DOUBLE_EQ(sc.p->elasticP[0], 1.0 + 0.9);
    EXPECT_DOUBLE_EQ(sc.p->elasticN[0], 1.0 + 1.8);
}

TEST(SqpLineSearch, TrialsThatCannotBeEvaluatedAreNeverAccepted) {
    {
        // Below 0 the entry fails and leaves a tempting value behind.
        SearchCase sc(0);
        sc.fx.fun = [](const double* x, double* f, double*) { *f = x[0] < 0 ? -100.0 : x[0] * x[0]; };
        sc.fx.failAt = [](int entry, const double* x) { return entry == 0 && x[0] < 0; };
        sc.sp->solution[0] = -3.0;
        EXPECT_EQ(sc.search(), 0);
        EXPECT_DOUBLE_EQ(sc.merit->alpha, 0.45 * 0.45);
        EXPECT_DOUBLE_EQ(sc.fx.x[0], 1.0 - 3 * 0.45 * 0.45);
    }
    {
        // Every trial fails: back to the start point and its values.
        SearchCase sc(0, 0.5);
        sc.fx.fun = [](const double* x, double* f, double*) { *f = x[0] > 0.5 ? -100.0 : x[0] * x[0]; };
        sc.fx.failAt = [](int entry, const double* x) { return entry == 0 && x[0] > 0.5; };
        sc.sp->solution[0] = 1e20;
        EXPECT_EQ(sc.search(), 0);
        EXPECT_EQ(sc.merit->alpha, 0.0);
        EXPECT_EQ(sc.fx.x[0], 0.5);
        EXPECT_EQ(sc.fx.f, 0.25);
        EXPECT_EQ(sc.fx.err, 0);
    }
    {
        // The current point itself: the search reports the entry's code.
        SearchCase sc(0);
        sc.fx.failAt = [](int entry, const double*) { return entry == 0; };
        sc.sp->solution[0] = -1.0;
        EXPECT_EQ(sc.search(), 10);
        EXPECT_EQ(sc.fx.x[0], 1.0);
    }
}

TEST(SqpLsqp, EqualityQpConvergesInOneIteration) {
    Fx fx;
    equality_qp(fx);
    fx.level = 2;
    LsqpRun run;
    run.sqpdv = 2.0;
    const std::string out = run.runCaptured(fx);
    EXPECT_NE(out.find("-------------------- ITERATION 0 --------------------\n"), std::string::npos);
    EXPECT_NE(out.find("stepsize = 1.000000e+00, search_times = 0.\n"), std::string::npos);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.itntot, 1);
    EXPECT_NEAR(fx.x[0], 0.0, 1e-12);
    EXPECT_NEAR(fx.x[1], 1.0, 1e-12);
    EXPECT_NEAR(fx.lambda[0], -2.0, 1e-12);
    EXPECT_LT(std::max(std::max(run.vg, run.vl), run.ve), run.eps);
    // The log began and ended with the residual; a converged iteration
    // writes no step.
    EXPECT_EQ(out.rfind("<iteration begin>\n", 0), 0u);
    EXPECT_EQ(out.find("res="), std::string::npos);
    char last[64];
    std::snprintf(last, sizeof last, " %7.1e \n<iteration end>\n", std::max(std::max(run.vg, run.vl), run.ve));
    EXPECT_EQ(out.substr(out.size() - std::strlen(last)), last);
}

TEST(SqpLsqp, NoLinearisedFeasiblePointEndsInfeasible) {
    Fx fx;
    infeasible_square(fx);
    fx.level = 2;
    LsqpRun run;
    run.rhotol = 1e6;
    const std::string out = run.runCaptured(fx);
    EXPECT_EQ(run.status, 6);
    EXPECT_LT(run.itntot, 150);
    EXPECT_GE(run.itntot, 1);
    // Elastic within the first iteration, and only one normal failure.
    const size_t elastic = out.find("Elastic mode.\n");
    ASSERT_NE(elastic, std::string::npos);
    const size_t second = out.find("-------------------- ITERATION 1 ");
    if (second != std::string::npos) {
        EXPECT_LT(elastic, second);
    }
    EXPECT_EQ(count_of(out, "Subproblem NOT optimized."), 1);
    EXPECT_GE(fx.x[0], 0.0);
    EXPECT_LE(fx.x[0], 1.0);
}

TEST(SqpLsqp, IterationLimitAndTheEndRule) {
    // How many iterations the quartic needs.
    Fx probe;
    quartic(probe);
    LsqpRun full;
    const std::string log = full.runCaptured(probe);
    ASSERT_EQ(full.status, 0);
    const int32_t needed = full.itntot;
    ASSERT_GT(needed, 2);
    // The first unconverged iteration starts the residual line.
    EXPECT_EQ(count_of(log, "    res="), 1);

    struct Case {
        int32_t itnmax, status, itntot;
    };
    // At the limit the count is that of the iterations run.
    for (const Case& c : {Case{2, 101, 2}, Case{needed - 1, 101, needed - 1}, Case{needed, 0, needed},
                          Case{0, 101, 0}}) {
        SCOPED_TRACE(c.itnmax);
        Fx fx;
        quartic(fx);
        LsqpRun run;
        run.itnmax = c.itnmax;
        const std::string out = run.runCaptured(fx);
        EXPECT_EQ(run.status, c.status);
        EXPECT_EQ(run.itntot, c.itntot);
        if (c.itnmax == 0) {
            // No iteration: the point stays at the start, where the
            // residual is measured: without rows and multipliers gradL =
            // gradF, each entry its own measure, so vl = 1 (|gradF_i| >= 1).
            EXPECT_EQ(fx.x, (std::vector<double>{3.0, 3.0}));
            EXPECT_EQ(out, "<iteration begin>\n 1.0e+00 \n<iteration end>\n");
        }
    }
}

TEST(SqpLsqp, FailedEvaluationsEndWithInternalError) {
    struct Case {
        const char* what;
        int entry;  // which entry fails
        bool atStart;
        int32_t itntot;
    };
    for (const Case& c : {Case{"functions at the start point", 0, true, 1},
                          Case{"objective gradient at the new point", 2, false, 1},
                          Case{"constraint gradients at the new point", 1, false, 1}}) {
        SCOPED_TRACE(c.what);
        Fx fx;
        equality_qp(fx);
        const int entry = c.entry;
        const bool atStart = c.atStart;
        fx.failAt = [entry, atStart](int e, const double* x) {
            const bool start = x[0] == 0.0 && x[1] == 0.0;
            return e == entry && start == atStart;
        };
        LsqpRun run;
        run.sqpdv = 2.0;
        run.run(fx);
        EXPECT_EQ(run.status, 102);
        EXPECT_EQ(run.itntot, c.itntot);
    }
}

TEST(SqpLsqp, EndRuleTable) {
    Fx fx;
    fx.size(counts(0, 0, 0, 1, 0, 0, 0, 0));
    auto p = fx.make();
    SqpResidual r(*p);
    r.vg = 1;
    r.vl = 2;
    r.ve = 3;
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        int32_t status, count, itnmax;
        double res, eps;
        int32_t wantStatus, wantTotal;
    };
    const Case cases[] = {
        {0, 0, 0, inf, 1e-8, 101, 0},    // no iteration
        {0, 5, 5, 1e-9, 1e-8, 0, 5},     // converged in the last iteration
        {0, 5, 5, nan, 1e-8, 101, 5},    // NaN residual in the last one
        {6, 5, 5, 1.0, 1e-8, 101, 5},    // any other end in the last one
        {102, 3, 5, 1.0, 1e-8, 102, 3},  // before the limit the status stands
        {6, 3, 5, 1.0, 1e-8, 6, 3},
    };
    for (const Case& c : cases) {
        int32_t status = -1, total = -1;
        double vg = 0, vl = 0, ve = 0;
        testing::internal::CaptureStdout();
        sqp_finish(r, c.status, c.count, c.itnmax, c.res, c.eps, &status, &total, &vg, &vl, &ve);
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(status, c.wantStatus) << c.count << " " << c.itnmax << " " << c.res;
        EXPECT_EQ(total, c.wantTotal);
        EXPECT_EQ(vg, 1.0);
        EXPECT_EQ(vl, 2.0);
        EXPECT_EQ(ve, 3.0);
        EXPECT_NE(out.find("<iteration end>\n"), std::string::npos);
    }
}
