// The node-solver framework of the branch-and-bound side: budgets, the
// counts, the best objective, the undoing of the scaling.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "ipm/ipm_driver.h"
#include "ipm/ipm_framework.h"
#include "kelvo/param_arrays.h"
#include "work_store_fixture.h"

namespace {

// Drives ipmfwk_ through its three phases with the solver, the scaling test and the unscaling
// replaced by hooks: phase 0 sets the limits and budgets, phase 1 runs one node solve, phase 2
// prints the totals. The fixture puts scalars such as method and ibbmxt into a work store and
// changes some between calls, while the solve hook records the method and budget it was given.
// Counts and used time carry over from one phase 1 call to the next, so phase 0 comes first and
// the order of calls matters within a test.
class Framework : public testing::Test {
protected:
    // Declared first: the initialisers below call it, and members are built in declaration order.
    ipm_test::WorkStore w;
    int* itnmax = w.i("itnmax", 7);
    int* ibbmxt = w.i("ibbmxt", -1);
    int* method = w.i("method", 10);
    int* scaling = w.i("scaling", 0);
    int* itntot = w.i("itntot", 3);
    double* f = w.d("f", 8.0);
    std::vector<double>& scvr = w.da("scvr", {2.0});
    std::vector<double>& sfr = w.da("sfr", {1.0});
    GlobalOptSettings saved = global_opt_settings;
    // What the solve double saw and answers.
    int methodSeen = -1;
    double budgetSeen = -1.0;
    int answer = 0;
    bool scaledAnswer = false;
    int unscaled = 0;

    void SetUp() override {
        global_opt_settings.glstmax = 3600.0;
        global_opt_settings.glsrmax = 0.5;
        global_opt_settings.gls1rmax = 0.1;
        IpmFrameworkHooks h;
        h.solve = [this](double* maxtime, double* elapsed, int32_t* status) {
            // Read during the call, because the framework has put method back to 10 by the time it
            // returns.
            methodSeen = *method;
            budgetSeen = *maxtime;
            *elapsed = 2.0;
            *status = answer;
        };
        h.scaled = [this] { return scaledAnswer; };
        h.unscale = [this](double* x, double* c, double* ff) {
            ++unscaled;
            *x = 0.5, *c = 0.25, *ff = 0.125;
        };
        ipm_set_framework_hooks(&h);
    }
    void TearDown() override {
        // The hooks capture this fixture, so they must be gone before it is destroyed.
        ipm_set_framework_hooks(nullptr);
        global_opt_settings = saved;
    }
    std::string phase(int p, int mode = -1, double* fac = nullptr) {
        double local[3] = {-9, -9, -9};
        double* x = fac ? fac : local;
        int32_t status = 0;
        testing::internal::CaptureStdout();
        ipmfwk_(&p, &mode, &x[0], &x[1], &x[2], &status);
        return testing::internal::GetCapturedStdout();
    }
};

TEST_F(Framework, PhaseZeroSetsTheLimitAndTheBudgets) {
    EXPECT_EQ(phase(0), "IPM_maxtime/total = 3600, IPM_maxtime/call = 360\n");
    EXPECT_EQ(*itnmax, 50);
    *ibbmxt = 100;
    // With ibbmxt at 100 the total is 0.5 * 100 = 50 instead of glstmax, and one call gets 0.1 *
    // 50 = 5.
    EXPECT_EQ(phase(0), "IPM_maxtime/total = 50, IPM_maxtime/call = 5\n");
    EXPECT_EQ(phase(2), "IPM total succCount/totalCount = 0/0, totaltime(IPM) = 0\n");
}

TEST_F(Framework, NodeSolvesCountAndReportOnlyABetterObjective) {
    *ibbmxt = 100;
    phase(0);
    // Taken from the totals so that the test holds for whatever value is there: a best of -10
    // gives f = -42, hence an objective of -42 / 2 + 1 = -20.
    const double best = ipm_framework_totals().best;
    *f = (std::min(best, 0.0) - 11.0) * 2.0;  // objective f/2 + 1 below the best so far
    double fac[3];
    const std::string first = phase(1, 2, fac);
    EXPECT_EQ(methodSeen, 16);
    EXPECT_EQ(*method, 10);
    EXPECT_EQ(budgetSeen, 5.0);
    EXPECT_EQ(fac[0], 1.0);
    EXPECT_EQ(first.rfind("ipm(#callCount=1,itntot=3,obj=", 0), 0u) << first;
    EXPECT_NE(first.find("time(IPM)=2/0)\n"), std::string::npos) << first;
    // The same objective again: a success without a line; a failure counts.
    EXPECT_EQ(phase(1, 0), "");
    EXPECT_EQ(methodSeen, 1);
    answer = 40;
    EXPECT_EQ(phase(1, 1), "");
    EXPECT_EQ(methodSeen, 11);
    EXPECT_EQ(phase(2), "IPM total succCount/totalCount = 2/3, totaltime(IPM) = 6\n");
    // The budget runs out: min(per call, total - used) = min(5, 50 - 48).
    for (int k = 0; k < 21; ++k) phase(1, 0);
    // By now 24 calls of 2 seconds have used 48 of the 50; the failed ones are charged too.
    phase(1, 0);
    EXPECT_EQ(budgetSeen, 2.0);
    phase(1, 0);
    EXPECT_EQ(budgetSeen, 0.0);
}

TEST_F(Framework, TheScalingIsUndoneOnlyWhenThisCallScaled) {
    *ibbmxt = 100;
    phase(0);
    *scaling = 1;
    double fac[3];
    phase(1, 0, fac);
    EXPECT_EQ(unscaled, 0);
    EXPECT_EQ(fac[2], 1.0);
    scaledAnswer = true;
    phase(1, 0, fac);
    EXPECT_EQ(unscaled, 1);
    EXPECT_EQ(fac[0], 0.5);
    *scaling = 0;
    // The scaled hook still answers true here, so the scaling item alone prevents the undoing.
    phase(1, 0, fac);
    EXPECT_EQ(unscaled, 1);
    EXPECT_EQ(fac[1], 1.0);
}

TEST_F(Framework, NoTimeLeftEndsEveryNodeAtOnceThroughTheDriver) {
    IpmFrameworkHooks h = ipm_real_framework_hooks();
    // Only counts and leaves its arguments alone, so the 1.0 expected in fac[0] does not come from
    // the hook.
    h.unscale = [this](double*, double*, double*) { ++unscaled; };
    ipm_set_framework_hooks(&h);
    *ibbmxt = 0;
    *scaling = 1;
    phase(0);
    for (int k = 0; k < 2; ++k) {
        double fac[3] = {0, 0, 0};
        int p = 1, mode = 0;
        int32_t status = 0;
        ipmfwk_(&p, &mode, &fac[0], &fac[1], &fac[2], &status);
        EXPECT_EQ(status, 40);
        EXPECT_EQ(fac[0], 1.0);
        EXPECT_EQ(*method, 10);
    }
    EXPECT_EQ(unscaled, 0);
    EXPECT_EQ(ipm_framework_totals().successes, 0);
}

void unknown_phase() {
    int p = 3, mode = 0, status = 0;
    double a, b, c;
    ipmfwk_(&p, &mode, &a, &b, &c, &status);
}

TEST(FrameworkDeath, AnUnknownPhaseIsAFailure) {
    EXPECT_EXIT(unknown_phase(), testing::ExitedWithCode(1), "");
}

}  // namespace
