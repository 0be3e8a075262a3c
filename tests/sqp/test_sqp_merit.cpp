#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "sqp/sqp_merit.h"
#include "sqp/sqp_subproblem.h"
#include "sqp_fixture.h"

using namespace sqptest;

namespace {

// f = 1, equality c - b = -2, lower-only slack 2 below cLower with c = s.
struct Small {
    Fx fx;
    std::unique_ptr<SqpProblem> p;
    Small(int level = 0) {
        fx.size(counts(1, 0, 0, 1, 1, 1, 0, 0));
        fx.level = level;
        fx.b = {3};
        fx.cl = {4};
        fx.fun = [](const double*, double* f, double* c) {
            *f = 1;
            c[0] = 1;
            c[1] = 2;
        };
        p = fx.make();
        fx.s = {2};  // 2 below cLower
    }
};

TEST(SqpMerit, ExactPenaltyValueWithItsTraceLines) {
    Small sm;
    sm.fx.level = 2;
    SqpMerit mt(*sm.p, 1e10);
    testing::internal::CaptureStdout();
    const double F = mt.merit(*sm.p);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(F, 5);
    EXPECT_EQ(out,
              "F:  f = 1.000000e+00, ge = 2.000000e+00,  gi = 0.000000e+00,\n"
              "   sl = 2.000000e+00, su = 0.000000e+00, slu = 0.000000e+00,\n"
              "   xl = 0.000000e+00, xu = 0.000000e+00, xlu = 0.000000e+00.\n");
    // Below level 2 nothing is printed.
    sm.fx.level = 1;
    testing::internal::CaptureStdout();
    mt.merit(*sm.p);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    // A NaN violation adds 0; a weight scales its term.
    sm.fx.xl = {std::nan("")};
    mt.slackLowerW[0].w = 3;
    EXPECT_EQ(mt.merit(*sm.p), 1 + 2 + 6);
    // The variable below its bound counts too.
    sm.fx.xl = {0.5};
    sm.fx.x[0] = 0;
    EXPECT_EQ(mt.merit(*sm.p), 1 + 2 + 6 + 0.5);
}

TEST(SqpMerit, EveryBoundClassAddsItsPositivePart) {
    Fx fx;
    fx.size(counts(1, 1, 1, 0, 0, 1, 1, 1));
    fx.fun = [](const double*, double* f, double* c) {
        *f = 0;
        c[0] = c[1] = c[2] = 0;
    };
    auto p = fx.make();
    fx.xl = {1, 0};
    fx.xu = {2, 3};
    fx.x = {0.5, 2.5, 4};         // 0.5 below, 0.5 above, 1 above
    fx.cl = {1, -1};
    fx.cu = {2, 1};
    fx.s = {0, 0, -3};            // 1 below, in bounds, 2 below
    SqpMerit mt(*p, 1e10);
    mt.ineqW.assign(3, SqpWeight{0, 0});  // leave out |c - s|
    mt.varUpperW[0].w = 10;
    EXPECT_DOUBLE_EQ(mt.merit(*p), 0.5 + 10 * 0.5 + 1 + 1 + 0 + 2);
}

TEST(SqpMerit, LinearModelsUseTheNormalColumnsOnly) {
    Small sm;
    SqpProblem& p = *sm.p;
    SqpSubproblem sp(p);
    SqpMerit mt(p, 1e10);
    sm.fx.gradF = {0.5, 0};
    // Row 0 (equality): d0 + 10 on the first elastic column; row 1: the slack.
    sp.addTriplet(0, 0, 1.0);
    sp.addTriplet(0, p.ncolQP, 10.0);
    sp.addTriplet(1, 2, -1.0);
    sp.addTriplet(1, 1, 1.0);
    std::vector<double> d(p.ncolElastic, 0.0);
    d[0] = 1;
    d[1] = 2;
    d[2] = 0.5;
    d[p.ncolQP] = 100;
    EXPECT_EQ(mt.computeCurrentMerit(p), 5);
    // Fl = f + g.d + |c0 - b + d0| + |c1 - s + d1 - d2| = 1 + 0.5 + 1 + 1.5;
    // F_now = 5 holds the slack's bound term 2, which Fl leaves out.
    EXPECT_DOUBLE_EQ(mt.modelChange(p, sp, d.data()), 1 + 0.5 + 1 + 1.5 - 5);
    sp.solution = d;
    EXPECT_DOUBLE_EQ(mt.linearModel(p, sp), 4.0);
    EXPECT_DOUBLE_EQ(mt.elasticLinearModel(p, sp), 4.0 + 1 + 1.5);
    sm.fx.level = 2;
    testing::internal::CaptureStdout();
    mt.elasticLinearModel(p, sp);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "s-e-merit: ge_part = 1.000000e+00, gi_part = 1.500000e+00.\n");
}

// Steps near a solution: the objective and the merit are O(1), the descent
// along d far below their rounding unit. The change must keep its sign and
// size, and the step must go forwards.
TEST(SqpMerit, TinyDescentStepsKeepTheirModelChange) {
    struct Case {
        const char* name;
        double scale;     // d = scale * direction
        double residual;  // c0 - b of the equality
        double jd;        // J d of the equality per unit scale
        double weight;    // its penalty weight
    };
    const std::vector<Case> cases = {
        {"objective only", 1e-19, 0, 0, 1},
        {"objective only, smaller", 1e-22, 0, 0, 1},
        {"row shrinks", 1e-14, 3e-3, 1, 2},
        {"row residual zero, step leaves it", 1e-19, 0, 0.25, 1},
        {"large merit, moderate step", 1e-12, 0, 0, 1},
    };
    for (const Case& cs : cases) {
        Fx fx;
        fx.size(counts(0, 0, 0, 2, 1, 0, 0, 0));  // two free variables, one equality
        const double r = cs.residual;
        fx.fun = [r](const double*, double* f, double* c) {
            *f = 3.98662;
            c[0] = r;
        };
        fx.b = {0};
        auto p = fx.make();
        fx.gradF = {1.0, -2.0};
        SqpSubproblem sp(*p);
        sp.addTriplet(0, 0, cs.jd);
        SqpMerit mt(*p, 1e10);
        mt.eqW[0].w = cs.weight;
        mt.computeCurrentMerit(*p);
        // Downhill on the objective: d = -scale * gradF.
        const std::vector<double> d = {-cs.scale * 1.0, cs.scale * 2.0};
        const double gd = -5 * cs.scale;
        const double row = cs.weight * (std::fabs(r + cs.jd * d[0]) - std::fabs(r));
        const double expected = gd + row;
        const double change = mt.modelChange(*p, sp, d.data());
        EXPECT_LT(change, 0) << cs.name;
        EXPECT_NEAR(change, expected, 1e-9 * std::fabs(expected)) << cs.name;
        // The step goes forwards where the slope passes the method's
        // descent threshold -1e-20 (the total difference gave -0 here).
        mt.radius = 1.0;
        if (expected < -1e-20) {
            EXPECT_GT(mt.stepLength(*p, sp, d.data()), 0) << cs.name;
        }
    }
}

TEST(SqpMerit, CurvatureCountsOffDiagonalEntriesTwice) {
    Small sm;
    SqpProblem& p = *sm.p;
    SqpSubproblem sp(p);
    SqpMerit mt(p, 1e10);
    p.hessian.count = 2;
    p.hessian.rows = {1, 2};
    p.hessian.cols = {1, 1};
    p.hessian.vals = {2, 1};
    const std::vector<double> d = {1, 1, 0};
    EXPECT_DOUBLE_EQ(mt.curvature(p, d.data()), 4);
    mt.F_now = 0;
    EXPECT_DOUBLE_EQ(mt.quadraticModelChange(p, sp, d.data()), mt.modelChange(p, sp, d.data()) + 2);
}

TEST(SqpMerit, OrdinaryWeightsRiseAtOnceAndResetAfterTwoKeeps) {
    Small sm;
    SqpMerit mt(*sm.p, 1e10);
    SqpWeight r{1.0, 0};
    struct Step {
        double y, w;
    };
    const std::vector<Step> steps = {{1.0, 1.2}, {0.5, 1.2}, {0.5, 1.2}, {0.5, 0.6}, {-2.0, 2.4}};
    for (const Step& s : steps) {
        mt.updateWeight(r, s.y);
        EXPECT_DOUBLE_EQ(r.w, s.w) << s.y;
    }
    SqpWeight z{1.0, 2};
    mt.updateWeight(z, 0);
    EXPECT_DOUBLE_EQ(z.w, 1e-6);
    EXPECT_EQ(z.keep, 0);
}

TEST(SqpMerit, ElasticWeightsStayBetweenTheFloorAndTheLimit) {
    Small sm;
    SqpMerit mt(*sm.p, 1000);
    SqpWeight r{100, 0};
    mt.updateElasticWeight(r, 10);
    EXPECT_EQ(r.w, 100);
    EXPECT_EQ(r.keep, 1);
    mt.updateElasticWeight(r, 90);
    EXPECT_DOUBLE_EQ(r.w, 108);
    mt.updateElasticWeight(r, 5000);
    EXPECT_EQ(r.w, 1000);
    SqpWeight low{100, 2};
    mt.updateElasticWeight(low, 1);
    EXPECT_EQ(low.w, 100);
}

TEST(SqpMerit, EstimatesComeFromTheMatchingDuals) {
    Fx fx;
    fx.size(counts(1, 1, 1, 1, 1, 1, 1, 1));
    auto p = fx.make();
    SqpSubproblem sp(*p);
    SqpMerit mt(*p, 1e9);
    sp.rowDuals = {1000, 2000, 3000, 4000};
    for (int32_t j = 0; j < p->ncolQP; ++j) sp.colDuals[j] = 10 * (j + 1);
    sp.colDuals[p->ncolQP + 1] = -5000;  // rhoP of the lower-only row
    sp.normalMode = 0;
    mt.updateWeights(sp);
    auto w = [](const std::vector<SqpWeight>& f) {
        std::vector<double> v;
        for (const SqpWeight& r : f) v.push_back(r.w);
        return v;
    };
    auto near = [](const std::vector<double>& a, const std::vector<double>& b) {
        ASSERT_EQ(a.size(), b.size());
        for (size_t k = 0; k < a.size(); ++k) EXPECT_NEAR(a[k], b[k], 1e-9) << k;
    };
    near(w(mt.eqW), {1200});
    near(w(mt.ineqW), {2400, 3600, 4800});
    near(w(mt.varLowerW), {12});
    near(w(mt.varUpperW), {24});
    near(w(mt.varBothW), {36});
    near(w(mt.slackLowerW), {60});
    near(w(mt.slackUpperW), {72});
    near(w(mt.slackBothW), {84});
    near(w(mt.rhoP), {1200, 6000, 4800});
    near(w(mt.rhoN), {1200, 3600, 4800});
    // In normal mode the elastic weights stay.
    SqpMerit mt2(*p, 1e9);
    sp.normalMode = 1;
    mt2.updateWeights(sp);
    near(w(mt2.rhoP), {100, 100, 100});
}

TEST(SqpMerit, MaxWeightIgnoresTheElasticWeights) {
    Fx fx;
    fx.size(counts(0, 0, 1, 0, 1, 0, 0, 0));
    fx.level = 2;
    auto p = fx.make();
    SqpMerit mt(*p, 1.5);
    mt.rhoP[0].w = 1e6;
    mt.varBothW[0].w = 1.5;
    testing::internal::CaptureStdout();
    EXPECT_EQ(mt.maxWeight(), 1.5);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "PPmaxval = 1.500000e+00\n");
    fx.level = 0;
    EXPECT_TRUE(mt.weightLimitReached());
    mt.weightLimit = 1.6;
    EXPECT_FALSE(mt.weightLimitReached());
    Fx none;
    none.size(counts(0, 0, 0, 0, 0, 0, 0, 0));
    auto q = none.make();
    EXPECT_EQ(SqpMerit(*q, 1).maxWeight(), 0);
}

TEST(SqpMerit, StartValuesOfTheStepData) {
    Small sm;
    SqpMerit mt(*sm.p, 7);
    EXPECT_EQ(mt.radius, 1.0);
    EXPECT_DOUBLE_EQ(mt.golden, (std::sqrt(5.0) - 1) / 2);
    EXPECT_EQ(mt.step.size(), static_cast<size_t>(sm.p->ncolQP));
    EXPECT_EQ(mt.reductionFactor, 0.45);
    EXPECT_EQ(mt.armijoFactor, 1e-4);
    EXPECT_EQ(mt.weightLimit, 7);
    EXPECT_EQ(mt.rhoP.size(), 2u);
    EXPECT_EQ(mt.rhoP[0].w, 100);
}

}  // namespace
