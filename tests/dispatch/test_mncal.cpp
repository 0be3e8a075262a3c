// The calculation phase's dispatcher: its decision table, the default
// tolerance, the objective-space settings, the refusals on a small
// preparation block, the crossover indicators and the integrality check.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "io/result_file.h"
#include "ipm/ipm_driver.h"
#include "ipm/ipm_kernels.h"
#include "dispatch/mncal.h"
#include "prep/calc_params.h"
#include "prep/prep_driver.h"
#include "ipm/work_store_fixture.h"

namespace {

TEST(MncalDecision, TableByMethodAndProblemClass) {
    struct Case {
        int method, linear, quadratic;
        MncalAction action;
    };
    const Case cases[] = {
        {7, 1, 0, MncalAction::Lsqp},          {8, 0, 0, MncalAction::Tsqp},
        {3, 1, 0, MncalAction::Simplex},       {3, 0, 1, MncalAction::SimplexOnQp},
        {3, 0, 0, MncalAction::SimplexOnNlp},  {5, 1, 0, MncalAction::Simplex},
        {5, 0, 1, MncalAction::Simplex},       {5, 0, 0, MncalAction::SimplexOnNlp},
        {10, 0, 0, MncalAction::Simplex},      {4, 0, 1, MncalAction::HigherNotLinear},
        {4, 0, 0, MncalAction::HigherNotLinear}, {4, 1, 0, MncalAction::InteriorPoint},
        {14, 0, 1, MncalAction::InteriorPoint}, {0, 0, 0, MncalAction::InteriorPoint},
    };
    for (const Case& c : cases)
        EXPECT_EQ(mncal_decision(c.method, c.linear, c.quadratic), c.action) << c.method << c.linear << c.quadratic;
}

TEST(MncalDecision, DefaultToleranceAndObjectiveSpace) {
    EXPECT_EQ(mncal_default_eps(0.0, 1, 0, 1e-8, 1e-7, 1e-6), 0.0);
    EXPECT_EQ(mncal_default_eps(-1.0, 1, 0, 1e-8, 1e-7, 1e-6), 1e-8);
    EXPECT_EQ(mncal_default_eps(-1.0, 0, 1, 1e-8, 1e-7, 1e-6), 1e-7);
    EXPECT_EQ(mncal_default_eps(-1.0, 0, 0, 1e-8, 1e-7, 1e-6), 1e-6);
    EXPECT_TRUE(std::isnan(mncal_default_eps(std::nan(""), 1, 0, 1e-8, 1e-7, 1e-6)));

    double addcut = 0.0, cutoff = 1e50;
    mncal_objective_space(&addcut, &cutoff, -2.0, 3.0);
    EXPECT_EQ(addcut, 0.0);
    EXPECT_EQ(cutoff, 1e50);
    addcut = 1.5;
    cutoff = 1e49;
    mncal_objective_space(&addcut, &cutoff, -2.0, 3.0);
    EXPECT_EQ(addcut, 3.0);
    EXPECT_EQ(cutoff, (1e49 - 3.0) * -2.0);
}

// A preparation block of two variables and one row: the row kinds 0..m and
// the variable types, as prep leaves them.
class MncalRefusal : public testing::Test {
protected:
    std::vector<int32_t> iw;
    std::vector<double> dw{1.0, 0.0, 1.0, 0.0};
    PrepScalars savedScalars;
    int savedMethod = 0, savedCross = 0;
    double savedEps = 0.0, savedLp = 0.0, savedQp = 0.0;

    void SetUp() override {
        savedScalars = prep_scalars;
        savedMethod = calcprm::method, savedCross = calcprm::icrsov;
        savedEps = calcprm::eps, savedLp = calcprm::epslp, savedQp = calcprm::epsqp;
        calcprm::epslp = 1e-8;
        calcprm::epsqp = 1e-7;
        set_output_level(2);
    }
    void TearDown() override {
        prep_scalars = savedScalars;
        calcprm::method = savedMethod, calcprm::icrsov = savedCross;
        calcprm::eps = savedEps, calcprm::epslp = savedLp, calcprm::epsqp = savedQp;
        set_output_level(1);
    }
    // objectiveKind / rowKind: 0 linear, 1 quadratic, 3 nonlinear.
    int run(int method, int cross, int objectiveKind, int rowKind, int ivtyp1, std::string* out) {
        iw = {objectiveKind, rowKind, ivtyp1, 0};
        PrepScalars& s = prep_scalars;
        s.n = 2, s.m = 1, s.ihknd = 1, s.ivtyp = 3, s.scvr = 1, s.sfr = 2;
        calcprm::method = method;
        calcprm::icrsov = cross;
        int32_t maxint = static_cast<int32_t>(iw.size()), maxdou = static_cast<int32_t>(dw.size()), ier = -1;
        testing::internal::CaptureStdout();
        mncal(&maxint, iw.data(), &maxdou, dw.data(), &maxint, iw.data(), &maxdou, dw.data(), &ier);
        *out = testing::internal::GetCapturedStdout();
        return ier;
    }
};

TEST_F(MncalRefusal, CodesAndFrameLinesOfTheRefusals) {
    std::string out;
    // Integer variables, crossover on, an interior-point method: 32, at once.
    EXPECT_EQ(run(14, 1, 0, 0, 1, &out), 32);
    EXPECT_NE(out.find("ENTER calculation routine"), std::string::npos) << out;
    EXPECT_EQ(out.find("EXIT  calculation routine"), std::string::npos) << out;
    // The simplex with crossover asked on a linear problem would run: only
    // the refusals are reached here.
    calcprm::eps = -1.0;
    EXPECT_EQ(run(3, 1, 1, 0, 0, &out), 34);
    EXPECT_EQ(calcprm::icrsov, 0);
    EXPECT_EQ(calcprm::eps, 1e-7);
    EXPECT_NE(out.find("EXIT  calculation routine"), std::string::npos) << out;
    EXPECT_EQ(run(5, 0, 0, 3, 0, &out), 9);
    EXPECT_EQ(run(3, 0, 0, 3, 0, &out), 9);
    EXPECT_EQ(run(4, 0, 1, 0, 0, &out), 12);
    EXPECT_NE(out.find("EXIT  calculation routine"), std::string::npos) << out;
}

TEST_F(MncalRefusal, TheInteriorPointRoadRunsTheDriverInTheIterationFrame) {
    std::string out;
    calcprm::eps = 0.0;
    // The interior-point road runs the driver inside the iteration frame,
    // here on an empty work store whose bound classes fail.
    ipm_test::WorkStore w;
    for (const char* name : {"method", "n", "m", "mi", "nlo", "nup", "mlo", "mup", "nf", "me", "itntot", "nevtot",
                             "itnmax", "ipmflg", "iysup", "icrsov", "scaling"})
        w.i(name, 0);
    for (const char* name : {"vg", "vl", "ve", "f", "eps", "emtol", "rhotol", "omega", "gamma", "exrho", "epsil0"})
        w.d(name, 0.0);
    IpmDriverSteps steps = ipm_real_driver_steps();
    steps.bound_counts = [] { return 10; };
    ipm_set_driver_steps(&steps);
    EXPECT_EQ(run(14, 0, 0, 0, 0, &out), 10);
    ipm_set_driver_steps(nullptr);
    EXPECT_EQ(calcprm::eps, 0.0);
    EXPECT_NE(out.find("<iteration begin>\nmnc001: n = 0, nlo = 0"), std::string::npos) << out;
    EXPECT_NE(out.find("<iteration end>\nEXIT  calculation routine"), std::string::npos) << out;
}

TEST(Smmc10, AJobOtherThanZeroOrOneEndsTheRunWithStatusOne) {
    Smmc10Views v;
    int32_t ier = 0;
    const int32_t job = 2;
    EXPECT_EXIT(smmc10(&job, v, &ier), testing::ExitedWithCode(1), "");
}

TEST(CrossoverIndicators, RatiosDecideTheSideAndTiesMeanAtTheBound) {
    // L = 1, U = 1, B = 1, F = 1. Variable 1: equal ratios -> at its lower
    // bound. Variable 2: far from its upper bound -> 0. Variable 3: the
    // upper dual step is smaller, so the lower side is examined.
    const int32_t total = 4, nl = 1, nu = 1, nlu = 1, nf = 1, nlo = 2, nup = 2;
    const std::vector<double> gapLo{1.0, 1e-9}, gapUp{100.0, 5.0}, zLo{2.0, 3.0}, zUp{1e-9, 4.0};
    const std::vector<double> step{0.5, 1.0, 1e-3, 9.0}, stepLo{1.0, 2.0}, stepUp{1.0, 1.0};
    std::vector<int32_t> ind(4, 99);
    std::vector<double> dual(4, -1.0);
    crossover_indicators(&total, &nl, &nu, &nlu, &nf, &nlo, &nup, gapLo.data(), gapUp.data(), zLo.data(), zUp.data(),
                         step.data(), stepLo.data(), stepUp.data(), ind.data(), dual.data());
    EXPECT_EQ(ind, (std::vector<int32_t>{-1, 0, -1, 0}));
    EXPECT_EQ(dual[0], 2.0);
    EXPECT_EQ(dual[1], 1e-9);
    EXPECT_EQ(dual[2], 3.0);
    EXPECT_EQ(dual[3], -1.0);  // no bound: no dual written
}

TEST(CrossoverIndicators, GuardsGivenInTheDataUnitsKeepTheDecision) {
    // Two lower-bounded variables: the first with gap 1 and primal step
    // 1e-2 but dual 1e-3 moving by 1e-4 (between its bounds), the second
    // with gap 1e-3 moving by 1e-3 and dual 1 by 1e-6 (at its bound).
    // Gaps and steps times p, duals times d, the guards with them: the
    // same decision. Before, the guard was 1e-10 in any units, and gaps of
    // 1e-12 took every bound as active.
    const int32_t total = 2, nl = 2, nu = 0, nlu = 0, nf = 0, nlo = 2, nup = 0;
    for (const double p : {1e-12, 1e-6, 1.0, 1e6}) {
        for (const double d : {1e-6, 1.0, 1e6}) {
            SCOPED_TRACE(std::to_string(p) + " " + std::to_string(d));
            const std::vector<double> gap{p, 1e-3 * p}, step{1e-2 * p, 1e-3 * p}, z{1e-3 * d, d},
                dz{1e-4 * d, 1e-6 * d}, none{0.0};
            std::vector<int32_t> ind(2, 99);
            std::vector<double> dual(2, -1.0);
            crossover_indicators(&total, &nl, &nu, &nlu, &nf, &nlo, &nup, gap.data(), none.data(), z.data(),
                                 none.data(), step.data(), dz.data(), none.data(), ind.data(), dual.data(),
                                 kCrossoverGuard * p, kCrossoverGuard * d);
            EXPECT_EQ(ind, (std::vector<int32_t>{0, -1}));
        }
    }
}

TEST(CheckIntegrality, RoundsWithinEpsintAndFlagsTheRest) {
    const double saved = calcprm::epsint;
    calcprm::epsint = 1e-5;
    const int32_t n = 5;
    const std::vector<int32_t> ivtyp{1, 3, 0, 2, 3};
    std::vector<double> x{2.000001, 1.5, 0.3, 1.0 - 1e-7, 0.5};
    int32_t flag = -1, ier = 0;
    check_integrality(&n, x.data(), ivtyp.data(), &flag, &ier);
    EXPECT_EQ(ier, 0);
    EXPECT_EQ(x, (std::vector<double>{2.0, 1.5, 0.3, 1.0, 0.5}));
    EXPECT_EQ(flag, 0);  // the last: type 3 below 1, not integral
    x[4] = 0.0;
    check_integrality(&n, x.data(), ivtyp.data(), &flag, &ier);
    EXPECT_EQ(flag, 1);
    calcprm::epsint = saved;
}

}  // namespace
