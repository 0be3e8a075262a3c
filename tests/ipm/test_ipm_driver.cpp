// The interior-point driver on a step table of doubles: the ways out of a
// run and their statuses, the variant dispatch, the traces and the clean-up.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include <map>
#include <string>

#include "io/result_file.h"
#include "ipm/ipm_driver.h"
#include "ipm/ipm_items.h"
#include "ipm/ipm_kernels.h"
#include "work_store_fixture.h"

namespace {

double* ws_double(const char* name) { return DataPool::instance()->get(name, __FILE__, __LINE__)->doubleValue(); }
int* ws_int(const char* name) { return DataPool::instance()->get(name, __FILE__, __LINE__)->intValue(); }

bool any_driver_item_left() {
    for (int k = 0; kIpmDriverItemNames[k]; ++k)
        if (DataPool::instance()->exists(kIpmDriverItemNames[k])) return true;
    return false;
}

class Driver : public testing::Test {
protected:
    ipm_test::WorkStore w;
    int* method;
    int* itnmax;
    int* ipmflg;
    int* itntot;
    double* vg;
    double* vl;
    double* ve;
    double* eps;
    double* f;
    // Calls per step name, and the codes steps answer.
    std::map<std::string, int> calls;
    std::map<std::string, int> code;
    // Measures of iteration itn (0: the initial point).
    std::function<void(int itn)> measures = [this](int) { *vg = *vl = *ve = 1.0; };
    std::function<void(int itn)> onStep = [](int) {};
    double now = 0.0;
    int oldLevel = get_output_level();

    void SetUp() override {
        method = w.i("method", 2);
        w.i("n", 2), w.i("m", 1), w.i("mi", 1), w.i("nlo", 2), w.i("nup", 0), w.i("mlo", 1), w.i("mup", 0);
        w.i("nf", 0), w.i("me", 0), w.i("nblk", 1), w.i("alen", 1), w.ia("adim", {2});
        itntot = w.i("itntot", -7);
        w.i("nevtot", -7);
        itnmax = w.i("itnmax", 50);
        ipmflg = w.i("ipmflg", 0);
        w.i("iysup", 0), w.i("icrsov", 0), w.i("scaling", 0);
        vg = w.d("vg", 0.0), vl = w.d("vl", 0.0), ve = w.d("ve", 0.0), f = w.d("f", 0.0);
        eps = w.d("eps", 1e-8);
        w.d("emtol", 0.1), w.d("rhotol", 1e10), w.d("omega", 5.0), w.d("gamma", 0.99), w.d("exrho", 2.0);
        w.d("epsil0", 1e-10);
        w.ia("ifrpt", {3, 3}), w.ia("idgpt", {3, 3}), w.ia("idefc", {1, 1, 1, 1});
        w.da("rcx", {0.0, 0.0}), w.da("rcs", {0.0});
        set_output_level(0);
        IpmDriverSteps s;
        auto step = [this](const char* name) {
            return std::function<int()>([this, name] {
                ++calls[name];
                onStep(0);
                return code.count(name) ? code[name] : 0;
            });
        };
        auto act = [this](const char* name) { return std::function<void()>([this, name] { ++calls[name]; }); };
        s.bound_counts = step("bound_counts");
        s.varini = step("varini");
        s.sclg = [this](int, int, int) { ++calls["sclg"]; return code["sclg"]; };
        s.nonlinear_rows = step("nonlinear_rows");
        s.vrini2 = step("vrini2");
        s.chkdgp = step("chkdgp");
        s.setrc = step("setrc");
        s.setrl = step("setrl");
        s.eq_residual = step("eq_residual");
        s.measures = [this] {
            ++calls["measures"];
            measures(*itntot < 0 ? 0 : *itntot);
            return 0;
        };
        s.setitv = step("setitv");
        s.chkitv = step("chkitv");
        s.rhoupdt = step("rhoupdt");
        s.stapxs_primal = step("stapxs_primal");
        s.stapxs_pd = step("stapxs_pd");
        s.itvho = step("itvho");
        s.stsst = step("stsst");
        s.stxsst = step("stxsst");
        s.stxzstsdp = step("stxzstsdp");
        s.sdp_setup = step("sdp_setup");
        s.scmu_update = [this](bool restart, double) { ++calls[restart ? "scmu_restart" : "scmu"]; };
        s.emupdt = [this] {
            ++calls["emupdt"];
            *ws_double("emu") = 0.5;
        };
        s.gmmupd = act("gmmupd");
        s.stapzw = step("stapzw");
        s.stapy = step("stapy");
        s.gqsv0 = step("gqsv0");
        s.cnfhes = step("cnfhes");
        s.vrupdt = step("vrupdt");
        s.svvar = step("svvar");
        s.jogl00 = act("jogl00");
        s.setgpm = act("setgpm");
        s.disctp = act("disctp");
        s.ittrace = [this](int) { ++calls["ittrace"]; };
        s.distrj = act("distrj");
        s.stop_request = step("stop_request");
        s.primal_dim = step("primal_dim");
        s.resdump = [this](int) { ++calls["resdump"]; };
        s.multiplier_stats = act("multiplier_stats");
        s.itlog_residual = [this](int, double) { ++calls["itlog"]; };
        s.push_ie = pushIEStatus;
        s.pop_ie = popIEStatus;
        s.clock = [this] { return now += 1.0; };
        ipm_set_driver_steps(&s);
    }
    void TearDown() override {
        ipm_set_driver_steps(nullptr);
        set_output_level(oldLevel);
    }
    int run(double maxtime = -1.0, double* elapsed = nullptr) {
        double e = -1.0;
        int status = 0;
        calls.clear();
        now = 0.0;
        mnc001(&maxtime, elapsed ? elapsed : &e, &status);
        EXPECT_FALSE(any_driver_item_left());
        return status;
    }
    // Converges at the end of iteration k.
    void converge_at(int k) {
        measures = [this, k](int itn) { *vg = *vl = *ve = itn >= k ? 0.0 : 1.0; };
    }
};

TEST_F(Driver, ZeroTimeEndsAtOnceWithoutTouchingTheWorkStore) {
    double elapsed = -1.0;
    *itntot = -7;
    EXPECT_EQ(run(0.0, &elapsed), 40);
    EXPECT_EQ(elapsed, 0.0);
    EXPECT_TRUE(calls.empty());
    EXPECT_EQ(*itntot, -7);
    EXPECT_EQ(*ws_double("omega"), 5.0);
}

TEST_F(Driver, NegativeTimeNeverStopsAndAPositiveLimitGives40) {
    converge_at(5);
    EXPECT_EQ(run(-1.0), 0);  // the clock runs 1 s per reading
    EXPECT_EQ(*itntot, 5);
    double elapsed = 0.0;
    EXPECT_EQ(run(3.0, &elapsed), 40);
    EXPECT_EQ(*itntot, 3);
    EXPECT_GT(elapsed, 0.0);
}

TEST_F(Driver, IterationLimitZeroEndsWithFiveWithoutAnIteration) {
    *itnmax = 0;
    EXPECT_EQ(run(), 5);
    EXPECT_EQ(calls["measures"], 1);
    EXPECT_EQ(calls["emupdt"], 0);
    EXPECT_EQ(*itntot, 1);
    EXPECT_EQ(*ws_int("ifrpt"), 0);
    EXPECT_EQ(*ws_double("omega"), 0.0);
}

TEST_F(Driver, AMeasureExactlyEpsDoesNotConvergeAndTheLimitLeavesItnmaxPlusOne) {
    *itnmax = 3;
    measures = [this](int) { *vg = *eps, *vl = *ve = 0.0; };
    EXPECT_EQ(run(), 5);
    EXPECT_EQ(*itntot, 4);
    EXPECT_EQ(calls["stapxs_pd"], 3);
    measures = [this](int) { *vg = -0.5 * *eps, *vl = *ve = 0.0; };
    EXPECT_EQ(run(), 0);
    EXPECT_EQ(*itntot, 1);
    EXPECT_EQ(calls["svvar"], 1);
}

TEST_F(Driver, StopRequestPenaltyLimitAndBoundViolation) {
    code["stop_request"] = 10;
    EXPECT_EQ(run(), 14);
    code["stop_request"] = 0;
    *ws_double("rhotol") = 1.0;
    onStep = [](int) {
        if (DataPool::instance()->exists("rhomax")) *ws_double("rhomax") = 2.0;
    };
    EXPECT_EQ(run(), 6);
    // A point that meets the constraints shows no infeasibility: the end
    // names the penalty limit.
    measures = [this](int) { *vg = *vl = 1.0, *ve = 0.0; };
    EXPECT_EQ(run(), 37);
    measures = [this](int) { *vg = *vl = *ve = 1.0; };
    onStep = [](int) {
        if (DataPool::instance()->exists("xsvio")) *ws_double("xsvio") = 1e-8;
    };
    *ipmflg = 2;
    converge_at(1);
    EXPECT_EQ(run(), 16);
    EXPECT_EQ(calls["svvar"], 1);
    EXPECT_EQ(calls["chkdgp"], 0);  // not with exterior points allowed
}

TEST_F(Driver, NewtonSystemCodesOfTheLineSearchFamily) {
    struct Case {
        int setitv, status;
        bool obsolete;
    } cases[] = {{2, 2, false}, {10, 10, false}, {5, 10, true}, {7, 10, false}};
    for (const Case& c : cases) {
        code["setitv"] = c.setitv;
        testing::internal::CaptureStdout();
        EXPECT_EQ(run(), c.status) << c.setitv;
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(out == "Obsolete return irloc(SETITV) = 5\n", c.obsolete) << out;
    }
    code["setitv"] = 0;
    code["stapxs_pd"] = 3;
    EXPECT_EQ(run(), 4);
    *method = 0;  // primal form
    code["stapxs_primal"] = 1;
    EXPECT_EQ(run(), 4);
    EXPECT_EQ(calls["stapzw"], 0);
}

TEST_F(Driver, AFailingStepEndsWithTen) {
    for (const char* name : {"bound_counts", "varini", "chkdgp", "setrl", "gqsv0", "cnfhes", "vrupdt"}) {
        code.clear();
        code[name] = 1;
        EXPECT_EQ(run(), 10) << name;
        EXPECT_EQ(ie_stack_depth(), 0) << name;
        EXPECT_EQ(currentIEStatus(), 0) << name;
    }
    code.clear();
    *ws_int("iysup") = 1;
    code["stapy"] = 1;
    EXPECT_EQ(run(), 10);
}

TEST_F(Driver, AScaledProblemStartsAgainFromAFreshInitialPoint) {
    *ws_int("scaling") = 1;
    converge_at(1);
    EXPECT_EQ(run(), 0);
    EXPECT_EQ(calls["varini"], 1);
    EXPECT_FALSE(ipm_last_run_scaled());
    code["sclg"] = 1;
    EXPECT_EQ(run(), 0);
    EXPECT_EQ(calls["varini"], 2);
    EXPECT_TRUE(ipm_last_run_scaled());
    EXPECT_EQ(calls["nonlinear_rows"], 1);
}

TEST_F(Driver, HigherOrderConvergesOnTheGapNotOnATinyComplementarity) {
    *method = 4;
    *f = 100.0;  // dobj 0: a gap as large as the objective
    // A complementarity at rounding level leaves the gap open (residuals
    // times multipliers as large as a penalty): no convergence.
    measures = [this](int itn) { *vg = itn >= 2 ? 5e-13 : 1.0, *vl = *ve = 0.0; };
    *itnmax = 4;
    EXPECT_EQ(run(), 5);
    // The gap within the tolerance of the objective from iteration 2 on.
    measures = [this](int itn) {
        *ws_double("dobj") = itn >= 2 ? 100.0 * (1.0 - 5e-9) : 0.0;
        *vg = itn >= 2 ? 5e-13 : 1.0, *vl = *ve = 0.0;
    };
    EXPECT_EQ(run(), 0);
    EXPECT_EQ(*itntot, 2);
    EXPECT_EQ(calls["itvho"], 2);
    EXPECT_EQ(calls["vrini2"], 1);
    EXPECT_EQ(calls["varini"], 0);
    EXPECT_EQ(calls["stapxs_pd"], 0);
    // An optimum at zero: objectives 1e-13 and -1e-13 never come within
    // the tolerance of each other, but the gap is 2e-13 of terms of one
    // (costs 1 and -1 at 0.5): converged; at a point with no terms, not.
    std::vector<double>& x = w.da("x", {0.5, 0.5});
    w.da("df", {1.0, -1.0});
    *f = 1e-13;
    measures = [this](int) { *ws_double("dobj") = -1e-13, *vg = 1e-14, *vl = *ve = 0.0; };
    EXPECT_EQ(run(), 0);
    EXPECT_EQ(*itntot, 1);
    x = {0.0, 0.0};
    EXPECT_EQ(run(), 5);
    *f = 100.0;
    *ws_double("dobj") = 0.0;
    measures = [this](int) { *vg = 2e-12, *vl = *ve = 0.0; };
    EXPECT_EQ(run(), 5);
    // The run-away bound of the measures follows the data's size (here the
    // objective's 100): 2e12 goes on, 2e15 diverged.
    measures = [this](int) { *vg = 2e12, *vl = *ve = 0.0; };
    EXPECT_EQ(run(), 5);
    measures = [this](int) { *vg = 2e15, *vl = *ve = 0.0; };
    EXPECT_EQ(run(), 13);
    struct Case {
        const char* step;
        int code, status;
    } cases[] = {{"vrini2", 2, 2}, {"vrini2", 5, 10}, {"vrini2", 3, 10}, {"itvho", 2, 2}, {"itvho", 5, 10}, {"itvho", 9, 10}};
    for (const Case& c : cases) {
        code.clear();
        code[c.step] = c.code;
        EXPECT_EQ(run(), c.status) << c.step << " " << c.code;
    }
}

// The objective scaled down by 5e6 by the start (as the higher-order start
// does on modszk1): a gap of 7e-10 in scaled units is 1.1e-5 of the
// objective, so the relative gap may not accept it, whatever the
// complementarity. The relative gap is measured against the objectives as
// they will be printed, with no floor of 1 in any unit: the same gap on an
// unscaled objective of 6.4e-5 is as far off.
TEST_F(Driver, HigherOrderGapIsMeasuredInThePrintedUnits) {
    *method = 4;
    *itnmax = 4;
    std::vector<double>& scvr = w.da("scvr", {1.0, 1.0});
    struct Case {
        double scale, f, dobj, vg;  // the start point sets scvr[0] := entry * scale
        int status;
        double entry = 1.0;         // scvr[0] as preprocessing left it
    } cases[] = {
        {2e-7, 6.4e-5 + 7e-10, 6.4e-5, 1e-9, 5},  // relative gap 1.1e-5
        {1.0, 6.4e-5 + 7e-10, 6.4e-5, 1e-9, 5},   // unscaled: still 1.1e-5 of the objective
        {2e-7, 6.4e-5 * (1 + 5e-9), 6.4e-5, 1e-9, 0},     // 5e-9 of the objective: converged
        {-2e-7, -6.4e-5 * (1 + 5e-9), -6.4e-5, 1e-9, 0},  // a maximisation's negative factor
        {2e-7, 6.4e-5 + 7e-10, 6.4e-5, 5e-13, 5},  // vg 5e-13 scaled is 2.5e-6 in own units
        {1.0, 100.0, 0.0, 5e-13, 5},               // unscaled: a tiny vg leaves the gap open
        // Preprocessing's own factor 4: a scaled gap of 2e-9 on 6.4e-5 is
        // 3e-5 of the objective whatever the factors.
        {0.1, 6.4e-5 + 2e-9, 6.4e-5, 1e-9, 5, 4.0},
        {1.0, 6.4e-5 + 2e-9, 6.4e-5, 1e-9, 5, 4.0},
        {1.0, 6.4e-5 * (1 + 5e-9), 6.4e-5, 1e-9, 0, 4.0},
    };
    for (const Case& c : cases) {
        scvr[0] = c.entry;
        measures = [this, &c, &scvr](int) {
            scvr[0] = c.entry * c.scale;
            *ws_double("dobj") = c.dobj;
            *f = c.f, *vg = c.vg, *vl = *ve = 0.0;
        };
        EXPECT_EQ(run(), c.status) << c.scale << " " << c.f << " " << c.vg << " " << c.entry;
    }
}

// One unit for both stopping tests; the relative gap in it.
TEST(DriverUnits, ObjectiveUnitAndRelativeGap) {
    struct Case {
        double scvr0, scvrNow, unit;
    } units[] = {{1.0, 1.0, 1.0}, {2.0, 2e-5, 1e5}, {-3.0, 3e-3, 1e3}, {0.0, 5.0, 1.0}, {5.0, 0.0, 1.0}};
    for (const Case& c : units) EXPECT_DOUBLE_EQ(ipm_objective_unit(c.scvr0, c.scvrNow), c.unit) << c.scvr0;
    EXPECT_DOUBLE_EQ(ipm_relative_gap(-3.0, 0.5, 1.0), 3.0);          // |dobj| below 1
    EXPECT_DOUBLE_EQ(ipm_relative_gap(2e-6, 1e-2, 1e4), 2e-2 / 100);  // both scaled up
    EXPECT_DOUBLE_EQ(ipm_relative_gap(1e-8, -4.0, 1.0), 2.5e-9);
}

// The higher-order test's gap in the units of the printed objectives
// (f / scvr + shift), relative to them with no floor.
TEST(DriverUnits, PrintedRelativeGap) {
    struct Case {
        double gap, pobj, dobj, scvr, shift, expected;
    } cases[] = {
        // Printed -0.99899 and -1.00107 of objectives scaled by 150: 2e-3 off,
        // whatever a floor of 1 in the scaled units would say.
        {0.3126, -149.8485, -150.1611, 150.0, 0.0, (0.3126 / 150.0) / (150.1611 / 150.0)},
        // Objectives printed in units of 1e-6.
        {1e-7, 1.0000001, 1.0, 1e6, 0.0, 1e-7 / 1.0000001},
        // A shift moves the printed objectives.
        {0.1, 1.0, 0.9, 1.0, 1000.0, 0.1 / 1001.0},
        // A maximisation's factor is negative: printed 2 and 2.1.
        {0.2, -4.0, -4.2, -2.0, 0.0, 0.1 / 2.1},
        {0.0, 0.0, 0.0, 1.0, 0.0, 0.0},
    };
    for (const Case& c : cases)
        EXPECT_NEAR(ipm_printed_relative_gap(c.gap, c.pobj, c.dobj, c.scvr, c.shift), c.expected,
                    1e-12 * c.expected)
            << c.pobj << " " << c.scvr;
    // A gap on zero objectives, and a NaN, never pass.
    EXPECT_EQ(ipm_printed_relative_gap(1e-30, 0.0, 0.0, 1.0, 0.0), HUGE_VAL);
    EXPECT_EQ(ipm_printed_relative_gap(std::nan(""), 1.0, 1.0, 1.0, 0.0), HUGE_VAL);
}

// An LP's error against its printed value sign*f/|s| + shift, at ten times
// the tolerance (1e-7 of the value): -95 printed from f = -0.0027 at
// s = 2.8421e-5 (the objective in other units); an error of 2e-4 printed is
// 2.1e-6 of the value, 1e-8 printed passes. An optimum at zero falls to the
// floor of 1e-6 in preprocessing's units.
TEST(DriverUnits, ValueErrorAgainstThePrintedValue) {
    const double s = 0.0027 / 95.0;
    EXPECT_TRUE(ipm_value_error_large(2e-4 * s, -0.0027, s, 0.0, 1.0, 1e-8));
    EXPECT_FALSE(ipm_value_error_large(1e-8 * s, -0.0027, s, 0.0, 1.0, 1e-8));
    // The shift counts: f = 0 printed as -95.
    EXPECT_FALSE(ipm_value_error_large(1e-8 * s, 0.0, s, -95.0, 1.0, 1e-8));
    EXPECT_TRUE(ipm_value_error_large(2e-5 * s, 0.0, s, -95.0, 1.0, 1e-8));
    // A negative factor flips the sign of f: -(-0.0027)/s - 190 = -95.
    EXPECT_FALSE(ipm_value_error_large(1e-8 * s, -0.0027, -s, -190.0, 1.0, 1e-8));
    EXPECT_TRUE(ipm_value_error_large(2e-5 * s, -0.0027, -s, -190.0, 1.0, 1e-8));
    // Zero value: the floor 1e-6 (unit 1, s 1), so 1e-13 passes, 1e-12 not;
    // unit 1e-3 makes the floor 1e-3.
    EXPECT_FALSE(ipm_value_error_large(5e-14, 0.0, 1.0, 0.0, 1.0, 1e-8));
    EXPECT_TRUE(ipm_value_error_large(1e-12, 0.0, 1.0, 0.0, 1.0, 1e-8));
    EXPECT_FALSE(ipm_value_error_large(1e-12, 0.0, 1.0, 0.0, 1e-3, 1e-8));
    EXPECT_TRUE(ipm_value_error_large(std::nan(""), 1.0, 1.0, 0.0, 1.0, 1e-8));
}

// The semidefinite dual residual is measured against its terms. control3
// under the quasi-Newton word: sum |c - A(Z)| = 2.0e-6 over 136 columns,
// costs summing to 1 and terms of A(Z) to 1325 ends within 1e-8 (over the
// columns alone it was 1.5e-8, and the run went to its limit); the same in
// every unit of the whole problem, while a residual of 1e-3 of the terms
// never passes.
TEST(DriverUnits, SemidefiniteDualResidualAgainstItsTerms) {
    for (double f : {1.0, 1e3, 1e6}) {
        EXPECT_NEAR(ipm_sdp_dual_residual(2.0e-6 * f, 0.0, 136, 0, f, 1325.0 * f), 2.0e-6 / 1325.0, 1e-20) << f;
        EXPECT_GT(ipm_sdp_dual_residual(1.325 * f, 0.0, 136, 0, f, 1325.0 * f), 1e-4) << f;
    }
    // Without block terms (rows alone) the columns and costs are the floor;
    // the rows' residual is per row.
    EXPECT_DOUBLE_EQ(ipm_sdp_dual_residual(4.0, 0.0, 4, 0, 2.0, 0.0), 1.0);
    EXPECT_DOUBLE_EQ(ipm_sdp_dual_residual(0.0, 6.0, 4, 3, 2.0, 0.0), 2.0);
    EXPECT_FALSE(ipm_sdp_dual_residual(std::nan(""), 0.0, 1, 0, 1.0, 1.0) < 1.0);
}

// The semidefinite relative gap is primal minus dual objective: the
// complementarity gap and the dual residual weighted by x, over the
// objective, with a floor of 1e-3 for an objective at or near zero.
TEST(DriverUnits, SemidefiniteRelativeGap) {
    const double x[2] = {1e-5, 98738.0}, rl[2] = {0.0, 1.1e-10};
    // The stop of the non-attained infimum min x1: vg 6.8e-9 over gnom 3
    // and a dual residual that x2 makes 1.09e-5, against the floor.
    EXPECT_NEAR(ipm_sdp_relative_gap(6.8e-9, 3.0, 2, x, rl, 1e-5, 1.0), (2.04e-8 + 98738.0 * 1.1e-10) / 1e-3, 1e-12);
    // arch8: vg 8.8e-8 over gnom 335 is 4.2e-6 of the objective 7.057.
    EXPECT_NEAR(ipm_sdp_relative_gap(8.8e-8, 335.0, 0, nullptr, nullptr, 7.057, 1.0), 8.8e-8 * 335.0 / 7.057, 1e-15);
    // Signed parts: c'x - d of x = (-2, 3), residual (0.5, -0.5) and <X, Z>
    // = 2 is 2 - 1 - 1.5; the unit scales both parts.
    const double xs[2] = {-2.0, 3.0}, rs[2] = {0.5, -0.5};
    EXPECT_DOUBLE_EQ(ipm_sdp_relative_gap(1.0, 2.0, 2, xs, rs, -4.0, 1.0), 0.5 / 4.0);
    EXPECT_DOUBLE_EQ(ipm_sdp_relative_gap(1.0, 1.0, 0, nullptr, nullptr, -4e3, 1e-3), 1e-3 / 4.0);
    // Not a number is never small.
    EXPECT_FALSE(ipm_sdp_relative_gap(std::nan(""), 1.0, 0, nullptr, nullptr, 1.0, 1.0) < 1.0);
    // An objective of 0.119 whose terms add up to 0.35 (the optimum 1.4667
    // of a random file written in other units, as the run saw it): a gap of
    // 1.4e-6 of the objective is 4.8e-7 of the terms, and the run stopped
    // there 1.4e-6 off. The gap is measured against the objective itself,
    // the same in every unit down to the floor.
    for (double units : {1e-2, 1.0, 1e3, 1e6}) {
        const double r = ipm_sdp_relative_gap(1.4e-6 * 0.119 * units, 1.0, 0, nullptr, nullptr, 0.119 * units, 1.0);
        EXPECT_NEAR(r, 1.4e-6, 1e-15) << units;
        EXPECT_FALSE(r < ipm_sdp_gap_floor) << units;
    }
    // An optimum of zero (min x with x >= 0, reached at x = 0, where the
    // objective's terms vanish too): the gap x z against the floor, so
    // that it ends; a zero gap is zero.
    EXPECT_LT(ipm_sdp_relative_gap(1e-10, 1.0, 0, nullptr, nullptr, 1e-10, 1.0), ipm_sdp_gap_floor);
    EXPECT_EQ(ipm_sdp_relative_gap(0.0, 1.0, 0, nullptr, nullptr, 0.0, 1.0), 0.0);
}

// A semidefinite run converges only when its relative gap also meets the
// tolerance (never below the floor); else it goes on to the limit, whose
// small residual makes it 120. A vanished step for the stall count ends a
// line-search run as diverged, blocks beyond the run-away limit do too, and
// the penalty limit is not infeasibility.
TEST_F(Driver, SemidefiniteGapStallBlocksAndPenaltyLimit) {
    std::vector<double>& x = w.da("x", {1.0, 1.0});
    std::vector<double>& rlx = w.da("rlx", {0.0, 0.0});
    w.da("s", {1.0});
    w.i("atsize", 4);
    std::vector<double>& zz = w.da("zz", {1.0, 0.0, 0.0, 1.0});
    w.da("xx", {1.0, 0.0, 0.0, 1.0});
    *itnmax = 10;
    *eps = 1e-8;
    double gnom = 1.0;
    onStep = [](int) {
        if (DataPool::instance()->exists("alphx")) *ws_double("alphx") = 1.0;
    };
    measures = [this, &gnom](int itn) {
        *vg = *vl = *ve = itn >= 2 ? 1e-9 : 1.0;
        *f = 1.0;
        if (DataPool::instance()->exists("gnom")) *ws_double("gnom") = gnom;
    };
    struct Case {
        const char* name;
        double x1, rl1, gnom;
        int status;
    } cases[] = {
        {"gap and residual small", 1.0, 1e-12, 1.0, 0},
        {"complementarity over a large gnom", 1.0, 0.0, 5000.0, 120},
        {"dual residual at a large x", 1e5, 1e-10, 1.0, 120},
        {"relative gap 5e-7: under the floor 1e-6", 1.0, 4e-7, 1.0, 0},
        {"relative gap 2e-6: over the floor", 1.0, 2e-6, 1.0, 120},
    };
    for (const Case& c : cases) {
        *method = 18;
        x[1] = c.x1, rlx[1] = c.rl1, gnom = c.gnom;
        EXPECT_EQ(run(), c.status) << c.name;
    }
    // Stall: the step stays below the tiny step from the first iteration.
    measures = [this](int) { *vg = *vl = *ve = 1.0; };
    onStep = [](int) {
        if (DataPool::instance()->exists("alphx")) *ws_double("alphx") = 1e-9;
    };
    for (int m : {18, 19, 20}) {
        *method = m;
        EXPECT_EQ(run(), 13) << m;
        EXPECT_EQ(*itntot, ipm_sdp_stall_count) << m;
    }
    // Near the optimum (measures under the floor, over eps) refused steps
    // are no stall: the run goes on, here to the limit with its gap message,
    // and takes the step that comes later.
    measures = [this](int) { *vg = *vl = *ve = 1e-7; };
    for (int m : {18, 19, 20}) {
        *method = m;
        EXPECT_EQ(run(), 120) << m;
        EXPECT_EQ(*itntot, *itnmax + 1) << m;
    }
    x[1] = 1.0, rlx[1] = 0.0;
    measures = [this](int itn) { *vg = *vl = *ve = itn > ipm_sdp_stall_count + 2 ? 1e-9 : 1e-7; };
    for (int m : {18, 19, 20}) {
        *method = m;
        EXPECT_EQ(run(), 0) << m;
        EXPECT_EQ(*itntot, ipm_sdp_stall_count + 3) << m;
    }
    measures = [this](int) { *vg = *vl = *ve = 1.0; };
    // The trust-region method has no such test (its radius rules): it runs
    // to the iteration limit.
    *method = 21;
    EXPECT_EQ(run(), 120);
    EXPECT_EQ(*itntot, *itnmax + 1);
    // Blocks of Z beyond the limit.
    onStep = [](int) {};
    *method = 18;
    zz[3] = 2e20;
    EXPECT_EQ(run(), 13);
    EXPECT_EQ(*itntot, 1);
    zz[3] = 1.0;
    // The penalty limit.
    *ws_double("rhotol") = 1.0;
    onStep = [](int) {
        if (DataPool::instance()->exists("rhomax")) *ws_double("rhomax") = 2.0;
    };
    EXPECT_EQ(run(), 37);
    *method = 2;
    EXPECT_EQ(run(), 6);
}

// A point that ran away ends the run as diverged (status 13) before the next
// Newton matrix; a large but finite measure does not.
TEST(DriverUnits, RunAwayPoints) {
    const double inf = std::numeric_limits<double>::infinity(), nan = std::nan("");
    const std::vector<double> x0 = {1.0, -2.0}, s0 = {3.0};
    struct Case {
        const char* name;
        std::vector<double> x, s;
        double f, vg, vl, ve;
        bool diverged;
    } cases[] = {
        {"ordinary", x0, s0, 5.0, 1e3, 1e14, 1.0, false},
        {"x at the limit", {1e20, 0.0}, s0, 5.0, 1.0, 1.0, 1.0, false},
        {"x past it", {1.0, -1.1e20}, s0, 5.0, 1.0, 1.0, 1.0, true},
        {"s past it", x0, {2e20}, 5.0, 1.0, 1.0, 1.0, true},
        {"x NaN", {nan, 1.0}, s0, 5.0, 1.0, 1.0, 1.0, true},
        {"objective infinite", x0, s0, -inf, 1.0, 1.0, 1.0, true},
        {"measure NaN", x0, s0, 5.0, 1.0, nan, 1.0, true},
        {"measure infinite", x0, s0, 5.0, 1.0, 1.0, inf, true},
        {"objective past the limit", x0, s0, -2e20, 1.0, 1.0, 1.0, true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ipm_point_diverged(static_cast<int32_t>(c.x.size()), c.x.data(), static_cast<int32_t>(c.s.size()),
                                     c.s.data(), c.f, c.vg, c.vl, c.ve),
                  c.diverged)
            << c.name;
    // The bound grows with the data's size: x = 1e21 is ordinary in data of
    // size 1e21, and a run-away at 1e42.
    const std::vector<double> big = {1e21, 1.0};
    EXPECT_TRUE(ipm_point_diverged(2, big.data(), 1, s0.data(), 1e21, 1.0, 1.0, 1.0));
    EXPECT_FALSE(ipm_point_diverged(2, big.data(), 1, s0.data(), 1e21, 1.0, 1.0, 1.0, 1e21));
    const std::vector<double> away = {1e42, 1.0};
    EXPECT_TRUE(ipm_point_diverged(2, away.data(), 1, s0.data(), 1e21, 1.0, 1.0, 1.0, 1e21));
}

TEST(DriverEnds, DataSizeAndThePenaltyLimitsEnd) {
    const double inf = std::numeric_limits<double>::infinity();
    const std::vector<double> a = {-3.0, 2.0}, b = {inf, -1e9};
    // The largest finite magnitude; the objective counts; at least 1.
    EXPECT_EQ(ipm_data_size({{a.data(), 2}, {b.data(), 2}, {nullptr, 5}}, 4.0), 1e9);
    EXPECT_EQ(ipm_data_size({{a.data(), 2}}, -7.0), 7.0);
    EXPECT_EQ(ipm_data_size({{nullptr, 3}}, 0.25), 1.0);
    // At the penalty limit: a run-away objective diverged, a feasible point
    // the penalty limit, an infeasible one infeasible.
    EXPECT_EQ(ipm_penalty_limit_status(-4e11, 1.0, 1.0), 13);
    EXPECT_EQ(ipm_penalty_limit_status(-4e11, 1e3, 1.0), 6);
    EXPECT_EQ(ipm_penalty_limit_status(std::nan(""), 1.0, 0.0), 13);
    EXPECT_EQ(ipm_penalty_limit_status(73.4, 1.0, 1e-9), 37);
    EXPECT_EQ(ipm_penalty_limit_status(73.4, 1.0, 0.5), 6);
    // Costs as large as the limit ask for such weights: no infeasibility
    // shown; a run-away objective still diverged.
    EXPECT_EQ(ipm_penalty_limit_status(73.4, 1.0, 0.5, true), 37);
    EXPECT_EQ(ipm_penalty_limit_status(-4e11, 1.0, 1.0, true), 13);
    // The largest cost in the model's units: df scvc / scvr0.
    const std::vector<double> df = {2.0, -8.0, 1.0}, scvc = {1.0, 0.5, 4.0};
    EXPECT_EQ(ipm_largest_model_cost(3, df.data(), scvc.data(), 0.25), 16.0);
    EXPECT_EQ(ipm_largest_model_cost(3, nullptr, scvc.data(), 0.25), 0.0);
    // A full step beyond the limit, or with a non-finite or overflowing
    // part, runs away; the test itself never overflows.
    const double big = std::numeric_limits<double>::max();
    const std::vector<double> x = {1.0, -2.0}, s = {3.0};
    const std::vector<double> small = {5.0, 1.0}, far = {0.0, -2e20}, huge = {big, 0.0}, nan = {std::nan(""), 0.0};
    EXPECT_FALSE(ipm_step_runs_away(2, x.data(), small.data(), 1, s.data(), small.data(), 1e20));
    EXPECT_TRUE(ipm_step_runs_away(2, x.data(), far.data(), 1, s.data(), small.data(), 1e20));
    EXPECT_TRUE(ipm_step_runs_away(2, x.data(), small.data(), 1, s.data(), far.data() + 1, 1e20));
    EXPECT_TRUE(ipm_step_runs_away(2, x.data(), huge.data(), 0, nullptr, nullptr, 1e20));
    EXPECT_TRUE(ipm_step_runs_away(2, x.data(), nan.data(), 0, nullptr, nullptr, 1e20));
    EXPECT_FALSE(ipm_step_runs_away(2, x.data(), far.data(), 0, nullptr, nullptr, ipm_run_away_limit(1e3)));
    EXPECT_EQ(ipm_run_away_limit(0.5), ipm_huge_iterate);
    EXPECT_EQ(ipm_run_away_limit(1e300), ipm_huge_iterate * 1e280);
}

// Row lists in the store's layout (row 0 the objective) built from rows of
// (1-based column, value) entries.
struct RowLists {
    std::vector<int32_t> ptr{1}, col;
    std::vector<double> val;
    explicit RowLists(const std::vector<std::vector<std::pair<int32_t, double>>>& rows) {
        for (const auto& r : rows) {
            for (const auto& e : r) col.push_back(e.first), val.push_back(e.second);
            ptr.push_back(static_cast<int32_t>(col.size()) + 1);
        }
    }
    IpmRowList list() const { return {ptr.data(), col.data(), val.data()}; }
};

TEST(DriverEnds, PenaltyLimitFollowsTheMultipliersTheColumnsAsk) {
    // min x0 - x1 + R (e1 + e2), -x0 + 2 x1 + e1 >= 1, 2 x0 + 2 x1 - e2 <= 5:
    // e_i holds row i's multiplier at R, so weights of R are what the data
    // ask, whatever rhotol; weights far past R x rhotol are not. The verdict
    // stays when a column or a row changes its units (a column in units
    // 1/k: its cost and coefficients times k; a row times k: its
    // coefficients times k, its multiplier and weight over k).
    const double rhotol = 1e12;
    for (const double r : {1e14, 1e20}) {
        for (const double k : {1e-6, 1e-3, 1.0, 1e3, 1e6}) {
            for (const char* change : {"column e1", "column x1", "row r1"}) {
                const std::string what = change;
                const double ce = what == "column e1" ? k : 1.0, cx = what == "column x1" ? k : 1.0;
                const double kr = what == "row r1" ? k : 1.0;
                const std::vector<double> df = {1.0, -1.0 * cx, r * ce, r};
                const RowLists rows({{{1, 1.0}, {2, -cx}, {3, r * ce}, {4, r}},
                                     {{1, -kr}, {2, 2.0 * cx * kr}, {3, ce * kr}},
                                     {{1, 2.0}, {2, 2.0 * cx}, {4, -1.0}}});
                for (const auto& c : {std::make_pair(1.2 * r, false), std::make_pair(2.0 * r * rhotol, true)}) {
                    SCOPED_TRACE(what + " x" + std::to_string(k) + ", R = " + std::to_string(r) +
                                 ", weight " + std::to_string(c.first));
                    // The weight on row r1 alone, then on r2 alone.
                    const std::vector<double> rho1 = {c.first / kr, 1.0}, rho2 = {1.0, c.first};
                    EXPECT_EQ(ipm_penalty_limit_passed(4, 2, rho1.data(), c.first / kr, rhotol, 1.0, df.data(),
                                                       {rows.list()}),
                              c.second);
                    EXPECT_EQ(ipm_penalty_limit_passed(4, 2, rho2.data(), c.first, rhotol, 1.0, df.data(),
                                                       {rows.list()}),
                              c.second);
                }
            }
        }
    }
    // Without the elastic columns the costs ask for weights of about one:
    // the limit is rhotol times the unit (at least one) as before.
    const std::vector<double> df = {1.0, -1.0, 0.0, 0.0};
    const RowLists plain({{{1, 1.0}, {2, -1.0}}, {{1, -1.0}, {2, 2.0}}, {{1, 2.0}, {2, 2.0}}});
    const std::vector<double> over = {2e12, 1.0}, under = {5e11, 1.0};
    EXPECT_TRUE(ipm_penalty_limit_passed(4, 2, over.data(), 2e12, rhotol, 1.0, df.data(), {plain.list()}));
    EXPECT_FALSE(ipm_penalty_limit_passed(4, 2, under.data(), 5e11, rhotol, 1.0, df.data(), {plain.list()}));
    EXPECT_FALSE(ipm_penalty_limit_passed(4, 2, over.data(), 2e12, rhotol, 4.0, df.data(), {plain.list()}));
    // A nonlinear entry at the point counts as a linear one: column 2 with
    // gradient 1e3 and a derivative 1e-3 in row 2 asks for 1e6.
    const std::vector<double> dfn = {1.0, 1e3, 0.0, 0.0};
    const RowLists nonlinear({{}, {}, {{2, 1e-3}}});
    const std::vector<double> rho = {1.0, 5e17};
    EXPECT_TRUE(ipm_penalty_limit_passed(4, 2, rho.data(), 5e17, rhotol, 1.0, dfn.data(), {plain.list()}));
    EXPECT_FALSE(ipm_penalty_limit_passed(4, 2, rho.data(), 5e17, rhotol, 1.0, dfn.data(),
                                          {plain.list(), nonlinear.list()}));
    // Without the weights or the gradient only the largest weight counts.
    EXPECT_TRUE(ipm_penalty_limit_passed(4, 2, nullptr, 2e12, rhotol, 1.0, df.data(), {plain.list()}));
    EXPECT_TRUE(ipm_penalty_limit_passed(4, 2, under.data(), 2e12, rhotol, 1.0, nullptr, {plain.list()}));
    EXPECT_FALSE(ipm_penalty_limit_passed(4, 2, nullptr, 5e11, rhotol, 1.0, df.data(), {plain.list()}));
}

TEST(DriverEnds, RowMultipliersAreWeighedAgainstWhatTheCostsAsk) {
    // Rows 2 x0 + 0.5 x1 and 1e-3 x2 (the objective's list first). With
    // costs (4, 1, 0) row 1 asks up to max(4 / 2, 1 / 0.5) = 2 and row 2,
    // whose column costs nothing, only the unit; a cost of 1 on x2 asks
    // 1 / 1e-3 = 1000 of row 2.
    const RowLists rows({{}, {{1, 2.0}, {2, 0.5}}, {{3, 1e-3}}});
    const std::vector<double> free2 = {4.0, 1.0, 0.0}, paid2 = {4.0, 1.0, 1.0};
    const struct {
        const char* what;
        std::vector<double> y;
        const std::vector<double>* df;
        double unit, beyond;
    } cases[] = {
        {"multipliers the costs hold", {3.0, -0.5}, &free2, 1.0, 1.5},
        {"a row of costless columns at 50", {1.0, 50.0}, &free2, 1.0, 50.0},
        {"the same in rows whose unit multiplier is 100", {1.0, 50.0}, &free2, 100.0, 0.5},
        {"50 on row 2 alone, x2 costing 1", {0.0, 50.0}, &paid2, 1.0, 0.05},
        {"a multiplier that is no number", {NAN, 0.0}, &free2, 1.0, NAN},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const double got = ipm_row_multipliers_beyond_asks(3, 2, c.y.data(), c.df->data(), c.unit, {rows.list()});
        if (std::isnan(c.beyond))
            EXPECT_TRUE(std::isnan(got));
        else
            EXPECT_DOUBLE_EQ(got, c.beyond);
    }
    // Without multipliers or costs there is nothing to weigh.
    const std::vector<double> y = {1.0, 50.0};
    EXPECT_EQ(ipm_row_multipliers_beyond_asks(3, 2, nullptr, free2.data(), 1.0, {rows.list()}), 0.0);
    EXPECT_EQ(ipm_row_multipliers_beyond_asks(3, 2, y.data(), nullptr, 1.0, {rows.list()}), 0.0);
}

TEST(DriverEnds, RowsAreHeldInTheirOwnTerms) {
    // -7250 x0 - 4.4e-7 x1 = 0 (x >= 0: both 0), x0 - x1 = 0 and
    // 1e6 x0 <= 1 as the inequality row; the objective's list first.
    const RowLists rows({{}, {{1, -7250.0}, {2, -4.4e-7}}, {{1, 1.0}, {2, -1.0}}, {{1, 1e6}}});
    const std::vector<double> ge = {0.0, 0.0}, gu = {1.0};
    const std::vector<int32_t> isu = {1};
    IpmRowSides sides;
    sides.me = 2, sides.mi = 1, sides.mup = 1;
    sides.ge = ge.data(), sides.gu = gu.data(), sides.isu = isu.data();
    const struct {
        std::vector<double> x;
        bool held;
        int32_t row;
    } cases[] = {
        {{0.0, 0.0}, true, 0},
        // Columns left at 1e-15: the first row misses by its whole size,
        // though 7e-12 is nothing beside the data.
        {{1e-15, 1e-15}, false, 1},
        {{0.0, 1e-15}, false, 1},
    };
    for (const auto& c : cases) {
        int32_t row = 0;
        EXPECT_EQ(ipm_rows_held(2, c.x.data(), sides, {rows.list()}, ipm_row_own_terms_limit, &row), c.held)
            << c.x[0] << " " << c.x[1];
        EXPECT_EQ(row, c.row);
    }
    // Without the first row: terms that cancel (a miss at their rounding
    // holds, one of 1e-6 of them does not) and the inequality row.
    const RowLists two({{}, {{1, 1.0}, {2, -1.0}}, {{1, 1e6}}});
    IpmRowSides one = sides;
    one.me = 1;
    const struct {
        std::vector<double> x;
        bool held;
        int32_t row;
    } rest[] = {
        {{3.0, 3.0 * (1.0 + 1e-15)}, false, 2},  // 3e6 x0 past its bound 1
        {{5e-7, 5e-7 * (1.0 + 1e-12)}, true, 0},
        {{5e-7, 5e-7 * (1.0 + 1e-6)}, false, 1},
        {{1e-6 * (1.0 + 1e-12), 1e-6 * (1.0 + 1e-12)}, true, 0},
        {{1e-6 * (1.0 + 1e-6), 1e-6 * (1.0 + 1e-6)}, false, 2},
    };
    for (const auto& c : rest) {
        int32_t row = 0;
        EXPECT_EQ(ipm_rows_held(2, c.x.data(), one, {two.list()}, ipm_row_own_terms_limit, &row), c.held)
            << c.x[0] << " " << c.x[1];
        EXPECT_EQ(row, c.row);
    }
}

TEST(DriverEnds, RowTermsAreWeighedByTheirSides) {
    // x0 - x1 = 2 and 3 x0 + x1 >= -4 (the objective's list first): a walk
    // along x0 = x1 + 2 grows the first row's terms while it holds.
    const RowLists rows({{}, {{1, 1.0}, {2, -1.0}}, {{1, 3.0}, {2, 1.0}}});
    const std::vector<double> ge = {2.0}, gl = {-4.0};
    const std::vector<int32_t> isl = {1};
    IpmRowSides sides;
    sides.me = 1, sides.mi = 1, sides.mlo = 1;
    sides.ge = ge.data(), sides.gl = gl.data(), sides.isl = isl.data();
    const struct {
        std::vector<double> x;
        double floor, ratio;
    } cases[] = {
        {{3.0, 1.0}, 0.0, 2.5},  // the second row: 10 of its side 4
        {{2e6, 2e6 - 2.0}, 0.0, (8e6 - 2.0) / 4.0},  // and 4e6 - 2 of the first row's 2
        {{2e6, 2e6 - 2.0}, 1e3, (8e6 - 2.0) / 1e3},  // sides below the floor weigh as the floor
        {{NAN, 0.0}, 0.0, NAN},
    };
    for (const auto& c : cases) {
        const double got = ipm_row_terms_over_sides(2, c.x.data(), sides, {rows.list()}, c.floor);
        if (std::isnan(c.ratio))
            EXPECT_TRUE(std::isnan(got)) << got;
        else
            EXPECT_DOUBLE_EQ(got, c.ratio) << c.x[0] << " " << c.floor;
    }
    EXPECT_EQ(ipm_row_terms_over_sides(2, nullptr, sides, {rows.list()}, 0.0), 0.0);
}

TEST(DriverEnds, ColumnsHoldStationarityInTheirOwnTerms) {
    // x0 + a x1 = 0 (y = 3) and 2 x0 + x2 in [lo, up] (wl, wu), the
    // objective's list first; x0 >= 0 (zl = 2), x1 free, x2 <= u (zu = 0.25).
    // At df = (6, 3a, 0.25) and wl = 0.5 stationarity holds exactly:
    // 6 = 3 + 2 * 0.5 + 2, 3a = a * 3, 0.25 = 0.5 - 0.25. x0's terms sum to
    // 12; x1's to 6a.
    const std::vector<double> y = {3.0, 0.0}, zl = {2.0}, zu = {0.25};
    const std::vector<int32_t> isl = {1}, isu = {1}, ixl = {1}, ixu = {3};
    const struct {
        double a;
        std::vector<double> df;
        double wl, wu;
        bool held;
        int32_t column;
    } cases[] = {
        {1e-6, {6.0, 3e-6, 0.25}, 0.5, 0.0, true, 0},
        // x1 off by 1e-5 of its terms, 5e-11 of the largest: its rows'
        // multipliers miss in its units.
        {1e-6, {6.0, 3e-6 * (1.0 + 1e-5), 0.25}, 0.5, 0.0, false, 2},
        {1e-9, {6.0, 3e-9 * (1.0 + 1e-5), 0.25}, 0.5, 0.0, false, 2},
        // Off by 1e-7 of its terms: what the output's checks allow.
        {1e-6, {6.0, 3e-6 * (1.0 + 1e-7), 0.25}, 0.5, 0.0, true, 0},
        // Terms below 1e-10 of the largest are the run's rounding, however
        // far off.
        {1e-12, {6.0, 3e-12 * 1.5, 0.25}, 0.5, 0.0, true, 0},
        // A residual smaller than x0's multiplier is the output's to take
        // up; a larger one would turn its sign.
        {1e-6, {7.5, 3e-6, 0.25}, 0.5, 0.0, true, 0},
        {1e-6, {8.5, 3e-6, 0.25}, 0.5, 0.0, false, 1},
        // The row's printed multiplier is wl less wu: 1e-6 beside wl = 0.5
        // is taken up by the bound multipliers; where wu presses instead,
        // x2 misses by about 1 of its terms of 1.
        {1e-6, {6.0, 3e-6, 0.25}, 0.5, 1e-6, true, 0},
        {1e-6, {6.0, 3e-6, 0.25}, 1e-6, 0.5, false, 3},
    };
    for (const auto& c : cases) {
        const RowLists rows({{}, {{1, 1.0}, {2, c.a}}, {{1, 2.0}, {3, 1.0}}});
        const std::vector<double> wl = {c.wl}, wu = {c.wu};
        IpmColumnDuals d;
        d.me = 1, d.mi = 1, d.mlo = 1, d.mup = 1, d.nlo = 1, d.nup = 1;
        d.isl = isl.data(), d.isu = isu.data(), d.ixl = ixl.data(), d.ixu = ixu.data();
        d.df = c.df.data(), d.y = y.data(), d.wl = wl.data(), d.wu = wu.data(), d.zl = zl.data(), d.zu = zu.data();
        int32_t column = 0;
        EXPECT_EQ(ipm_columns_held(3, d, {rows.list()}, ipm_column_own_terms_limit, &column), c.held)
            << c.a << " " << c.df[0] << " " << c.df[1] << " " << c.wl << " " << c.wu;
        EXPECT_EQ(column, c.column);
    }
}

TEST(DriverEnds, BoundCrossingsAreWeighedByTheirColumnsOwnSize) {
    // x0 - x1 - x2 = 0 and 1e3 x0 + x2 <= 5e3 (the objective's list
    // first); x0, x1 >= 0, x2 <= 10. A column's size: its value, its
    // bounds, and its smallest row size per unit of its entry.
    const RowLists rows({{}, {{1, 1.0}, {2, -1.0}, {3, -1.0}}, {{1, 1e3}, {3, 1.0}}});
    const std::vector<double> ge = {0.0}, gu = {5e3}, xl = {0.0, 0.0}, xu = {10.0};
    const std::vector<int32_t> isu = {1}, ixl = {1, 2}, ixu = {3};
    IpmRowSides sides;
    sides.me = 1, sides.mi = 1, sides.mup = 1;
    sides.ge = ge.data(), sides.gu = gu.data(), sides.isu = isu.data();
    const struct {
        std::vector<double> x;
        double crossing;
    } cases[] = {
        // x1 1e-8 below 0 in a row of terms 1e-5: 1e-8 of 2.002e-5.
        {{1e-5, -1e-8, 1e-5 + 1e-8}, 1e-8 / 2.002e-5},
        // The same crossing in a row of terms 1.
        {{1.0, -1e-8, 1.0 + 1e-8}, 1e-8 / (2.0 + 2e-8)},
        // x2 1e-6 above 10; its first row (20 + 2e-6) is smaller than its
        // second (1e3 x0 + x2 = 10010.000001).
        {{10.0 + 1e-6, 0.0, 10.0 + 1e-6}, 1e-6 / (20.0 + 2e-6)},
        // Within a few ulps of the largest value (1e3): round-off.
        {{1e3, -1e-14, 0.0}, 0.0},
        {{1.0, 0.0, 1.0}, 0.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.x[0]) + " " + std::to_string(c.x[1]) + " " + std::to_string(c.x[2]));
        const std::vector<double> dgxl = {c.x[0] - xl[0], c.x[1] - xl[1]}, dgxu = {xu[0] - c.x[2]};
        IpmColumnBounds b;
        b.nlo = 2, b.nup = 1, b.ixl = ixl.data(), b.ixu = ixu.data();
        b.xl = xl.data(), b.xu = xu.data(), b.dgxl = dgxl.data(), b.dgxu = dgxu.data();
        EXPECT_NEAR(ipm_largest_own_crossing(3, c.x.data(), b, sides, {rows.list()}), c.crossing,
                    1e-9 * c.crossing);
        // Without the rows only the value and the bounds: 1e-8 of 1e-8.
        if (c.x[1] == -1e-8) {
            EXPECT_DOUBLE_EQ(ipm_largest_own_crossing(3, c.x.data(), b, sides, {}), 1.0);
        }
    }
    // The first case with x1 in another unit (its model value x1 / 1e3)
    // is the same share; with x1 shifted by 100 (model value 100 - 1e-8
    // beside a bound of 100) the crossing is 1e-8 of 100.
    const std::vector<double> x = {1e-5, -1e-8, 1e-5 + 1e-8}, dgxl = {x[0], x[1]}, dgxu = {xu[0] - x[2]};
    const std::vector<double> unit = {1.0, 1e3, 1.0}, none = {0.0, 0.0, 0.0}, shift = {0.0, 100.0, 0.0};
    IpmColumnBounds b;
    b.nlo = 2, b.nup = 1, b.ixl = ixl.data(), b.ixu = ixu.data();
    b.xl = xl.data(), b.xu = xu.data(), b.dgxl = dgxl.data(), b.dgxu = dgxu.data();
    b.scale = unit.data(), b.shift = none.data();
    EXPECT_NEAR(ipm_largest_own_crossing(3, x.data(), b, sides, {rows.list()}), 1e-8 / 2.002e-5, 1e-9 * 5e-4);
    b.scale = nullptr, b.shift = shift.data();
    EXPECT_NEAR(ipm_largest_own_crossing(3, x.data(), b, sides, {rows.list()}), 1e-10, 1e-9 * 1e-10);
}

TEST(DriverEnds, CrossedColumnsGoBackOnTheirBoundsWhereTheRowsStillHold) {
    // x0 - x1 - x2 = 0 and 1e3 x0 + x2 <= 5e4; x0, x1 >= 0, x2 <= 10.
    const RowLists rows({{}, {{1, 1.0}, {2, -1.0}, {3, -1.0}}, {{1, 1e3}, {3, 1.0}}});
    const std::vector<double> ge = {0.0}, gu = {5e4}, xl = {0.0, 0.0}, xu = {10.0};
    const std::vector<int32_t> isu = {1}, ixl = {1, 2}, ixu = {3};
    IpmRowSides sides;
    sides.me = 1, sides.mi = 1, sides.mup = 1;
    sides.ge = ge.data(), sides.gu = gu.data(), sides.isu = isu.data();
    const struct {
        const char* what;
        std::vector<double> x, after;
        int32_t moved;
    } cases[] = {
        {"x1 1e-13 below 0 in a row of terms 2", {1.0, -1e-13, 1.0 + 1e-13}, {1.0, 0.0, 1.0 + 1e-13}, 1},
        {"x2 1e-12 above 10 in a row of terms 20", {10.0 + 1e-12, 0.0, 10.0 + 1e-12}, {10.0 + 1e-12, 0.0, 10.0}, 1},
        {"both at once", {10.0, -1e-13, 10.0 + 1e-12}, {10.0, 0.0, 10.0}, 2},
        // Back on 0, x1 leaves its row 1e-8 off in terms of 2e-5.
        {"a row that would break", {1e-5, -1e-8, 1e-5 + 1e-8}, {1e-5, -1e-8, 1e-5 + 1e-8}, 0},
        {"nothing crossed", {1.0, 0.5, 0.5}, {1.0, 0.5, 0.5}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<double> x = c.x, dgxl = {x[0] - xl[0], x[1] - xl[1]}, dgxu = {xu[0] - x[2]};
        IpmColumnBounds b;
        b.nlo = 2, b.nup = 1, b.ixl = ixl.data(), b.ixu = ixu.data();
        b.xl = xl.data(), b.xu = xu.data(), b.dgxl = dgxl.data(), b.dgxu = dgxu.data();
        EXPECT_EQ(ipm_bring_back_crossings(3, x.data(), b, dgxl.data(), dgxu.data(), sides, {rows.list()},
                                           ipm_row_own_terms_limit),
                  c.moved);
        EXPECT_EQ(x, c.after);
        // The gaps follow the point.
        EXPECT_EQ(dgxl, (std::vector<double>{x[0] - xl[0], x[1] - xl[1]}));
        EXPECT_EQ(dgxu, (std::vector<double>{xu[0] - x[2]}));
    }
}

TEST_F(Driver, RunAwayPointEndsAsDivergedBeforeTheNextIteration) {
    std::vector<double>& x = w.da("x", {1.0, 1.0});
    w.da("s", {1.0});
    *itnmax = 10;
    for (int m : {0, 2, 14}) {
        *method = m;
        x[0] = 1.0;
        *itntot = -7;
        calls.clear();
        // The second iteration's step sends x away.
        measures = [this, &x](int itn) {
            *vg = *vl = *ve = 1.0;
            if (itn == 2) x[0] = 5e20;
        };
        EXPECT_EQ(run(), 13) << m;
        EXPECT_EQ(*itntot, 2) << m;
    }
}

// The other variants test the mean complementarity absolutely, in the units
// preprocessing gave the objective: a large objective does not loosen it
// (a relative test stopped SDP runs with objectives of 100-900 at 1e-5), and
// a start point that scales the objective further does not either.
TEST_F(Driver, GapOfTheOtherVariantsIsAbsoluteInThePreprocessedUnits) {
    *method = 2;
    *itnmax = 4;
    std::vector<double>& scvr = w.da("scvr", {1.0, 1.0});
    struct Case {
        double startScale, f, vg;  // the start point multiplies scvr[0] by startScale
        int status;
    } cases[] = {
        {1.0, 1e4, 5e-5, 5},    // relative 5e-9 of a large objective: not converged
        {1.0, 1e4, 5e-9, 0},
        {1.0, 0.0, 5e-9, 0},
        {1.0, 0.5, 2e-8, 5},
        {1e-5, 6.4e-5, 5e-14, 0},
        {1e-5, 6.4e-5, 5e-13, 5},  // 5e-8 in preprocessed units
        {-1e-5, -6.4e-5, 5e-13, 5},  // a negative factor
    };
    for (const Case& c : cases) {
        scvr[0] = 2.0;
        measures = [this, &c, &scvr](int) {
            scvr[0] = 2.0 * c.startScale;
            *f = c.f, *vg = c.vg, *vl = *ve = 0.0;
        };
        EXPECT_EQ(run(), c.status) << c.startScale << " " << c.f << " " << c.vg;
    }
}

TEST_F(Driver, TrustRegionCodes) {
    struct Case {
        int method;
        const char* step;
        int code, status;
    } cases[] = {{1, "stsst", 2, 2},   {16, "stsst", 5, 10}, {14, "stxsst", 20, 35},
                 {14, "stxsst", 2, 2}, {1, "stsst", 7, 10}};
    *itnmax = 2;
    for (const Case& c : cases) {
        *method = c.method;
        code.clear();
        code[c.step] = c.code;
        testing::internal::CaptureStdout();
        EXPECT_EQ(run(), c.status) << c.method << " " << c.code;
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(out == "Obsolete return irloc(STXSST,STXZST) = 5\n", c.code == 5) << out;
    }
    // A minus-step report does not outlive convergence.
    code.clear();
    *method = 14;
    converge_at(2);
    int n = 0;
    onStep = [&n, this](int) {
        if (calls["stxsst"] == 1 && n++ == 0) code["stxsst"] = 122;
        else code["stxsst"] = 0;
    };
    EXPECT_EQ(run(), 0);
    EXPECT_EQ(calls["stxsst"], 2);
}

TEST_F(Driver, SemidefiniteMethodsEndAtTheirSeam) {
    *method = 18;
    code["sdp_setup"] = 10;
    EXPECT_EQ(run(), 10);
    EXPECT_EQ(calls["sdp_setup"], 1);
    EXPECT_EQ(calls["bound_counts"], 0);
    // With the set-up bound: an iteration limit at a small residual is
    // 120, a user stop stays 14.
    code["sdp_setup"] = 0;
    *itnmax = 1;
    EXPECT_EQ(run(), 120);
    code["stop_request"] = 10;
    EXPECT_EQ(run(), 14);
    code["stop_request"] = 0;
    *method = 11;
    code["stxzstsdp"] = 77;
    EXPECT_EQ(run(), 77);
}

TEST_F(Driver, RestartAwareMethodsUpdateTheBarrierFactors) {
    *method = 15;
    converge_at(1);
    onStep = [](int) {
        if (DataPool::instance()->exists("imup")) *ws_int("imup") = 1;
    };
    EXPECT_EQ(run(), 0);
    EXPECT_EQ(calls["scmu"], 1);
    EXPECT_EQ(calls["stapzw"], 1);
    *method = 0;  // traditional, but code 0 never updates
    EXPECT_EQ(run(), 0);
    EXPECT_EQ(calls["scmu"], 0);
}

TEST_F(Driver, TracesAtLevelTwoAndDumpNumbersRunOverSolves) {
    set_output_level(2);
    converge_at(1);
    const int before = ipm_dump_counter();
    testing::internal::CaptureStdout();
    EXPECT_EQ(run(), 0);
    EXPECT_EQ(run(), 0);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("mnc001: n = 2, nlo = 2, nup = 0, nf = 0\n"), std::string::npos) << out;
    EXPECT_NE(out.find("mnc001: m = 1, me = 0, mlo = 1, mup = 0\n"), std::string::npos) << out;
    EXPECT_NE(out.find("mncal: renm = "), std::string::npos) << out;
    // The first solve: the initial state, then the iteration.
    EXPECT_NE(out.find(std::string("VARNOTCH# ") + std::to_string(before + 1) + "  (initial state)"),
              std::string::npos);
    EXPECT_NE(out.find(std::string("VARNOTCH# ") + std::to_string(before + 2) + "  (at itn = 1)"), std::string::npos);
    EXPECT_NE(out.find(std::string("VARNOTCH# ") + std::to_string(before + 4) + "  (at itn = 1)"), std::string::npos);
    EXPECT_EQ(ipm_dump_counter(), before + 4);
    EXPECT_EQ(calls["resdump"], 2);
    EXPECT_EQ(calls["itlog"], 0);  // the log entry is for level 1 only
}

TEST_F(Driver, CrossoverHandOverAddsMuAndSolvesOnce) {
    *ws_int("icrsov") = 1;
    converge_at(1);
    EXPECT_EQ(run(), 0);
    EXPECT_EQ(calls["setitv"], 2);
    EXPECT_DOUBLE_EQ(DataPool::instance()->get("rcx", __FILE__, __LINE__)->doubleArray()[1], 0.5);  // emu after the update
    code["svvar"] = 0;
    int n = 0;
    onStep = [&n, this](int) {
        if (calls["setitv"] == 2 && n++ == 0) code["setitv"] = 2;
    };
    EXPECT_EQ(run(), 2);
}

TEST(DriverVariants, FlagsOfTheMethodCodes) {
    struct Case {
        int method, highr, trad, local, sdp, merit, nlsdp, line;
    } cases[] = {{0, 0, 1, 0, 0, 0, 0, 1},  {1, 0, 1, 1, 0, 0, 0, 0},  {4, 1, 0, 0, 0, 0, 0, 0},
                 {14, 0, 0, 1, 0, 0, 0, 0}, {15, 0, 1, 1, 0, 0, 0, 1}, {16, 0, 1, 1, 0, 0, 0, 0},
                 {19, 0, 0, 0, 1, 1, 0, 1}, {21, 0, 0, 0, 1, 1, 1, 0}, {11, 0, 0, 0, 0, 0, 0, 0}};
    for (const Case& c : cases) {
        const IpmVariant v = ipm_variant_of(c.method);
        EXPECT_EQ(v.highr, c.highr) << c.method;
        EXPECT_EQ(v.traditionalIPM, c.trad) << c.method;
        EXPECT_EQ(v.localModeExist, c.local) << c.method;
        EXPECT_EQ(v.issdp, c.sdp) << c.method;
        EXPECT_EQ(v.ismerit, c.merit) << c.method;
        EXPECT_EQ(v.isnlsdp, c.nlsdp) << c.method;
        EXPECT_EQ(v.nonmon, c.sdp ? 0 : 1) << c.method;
        EXPECT_EQ(ipm_line_search_family(c.method), c.line != 0) << c.method;
    }
}

// The terms a zero optimum's gap is judged against, taken as a floor of
// the printed relative gap in every unit.
TEST(DriverUnits, ObjectiveTermsAsTheGapsFloor) {
    // Costs 1, -1, 0 at x = (0.3, 0.3, 2): the objective is 0, its terms 0.6.
    const double df[] = {1.0, -1.0, 0.0}, x[] = {0.3, 0.3, 2.0};
    EXPECT_DOUBLE_EQ(ipm_objective_terms(3, df, x), 0.6);
    for (const double k : {1e-6, 1e-3, 1.0, 1e3, 1e6}) {
        const double dfk[] = {k, -k, 0.0};
        const double terms = ipm_objective_terms(3, dfk, x);
        EXPECT_NEAR(terms, 0.6 * k, 1e-15 * k) << k;
        // Objectives printed in units of 1/scvr: the terms count in the
        // same units as the gap.
        for (const double scvr : {1e-4, 1.0, 1e4}) {
            const double gap = 6e-13 * k * scvr;
            EXPECT_NEAR(ipm_printed_relative_gap(gap, 1e-13 * k * scvr, -5e-13 * k * scvr, scvr, 0.0, terms * scvr),
                        1e-12, 1e-24)
                << k << " " << scvr;
            // Without the terms the same gap is the whole objective's size.
            EXPECT_GT(ipm_printed_relative_gap(gap, 1e-13 * k * scvr, -5e-13 * k * scvr, scvr, 0.0), 1.0);
        }
    }
    // No gradient or point, no terms; a NaN among them leaves none either.
    EXPECT_EQ(ipm_objective_terms(3, nullptr, x), 0.0);
    const double dfNan[] = {std::nan(""), 1.0, 0.0};
    EXPECT_EQ(ipm_objective_terms(3, dfNan, x), 0.0);
}

}  // namespace
