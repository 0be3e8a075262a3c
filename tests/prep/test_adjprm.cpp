// Method defaults of the unset parameters and the parameter set-up of a run.
#include <gtest/gtest.h>

#include <string>

#include "io/result_file.h"
#include "kelvo/bb_settings.h"
#include "kelvo/data_pool.h"
#include "front/param_test_util.h"
#include "prep/adjprm.h"
#include "prep/calc_params.h"

namespace {

// Fixture for the step after reading: adjprm fills the entries of intary and dblary that still
// hold the marker -10. I(n) and D(n) count from 1, so I(9) is intary[8].
class Adjprm : public ParamTest {
protected:
    // These settings are global and outlive a test, so they are put back here, before the base
    // fixture does its own cleanup.
    void TearDown() override {
        set_output_level(0);
        reset_bb_settings_store();
        const int on = 1;
        set_iis_detect(&on);
        reset_calc_params();
        ParamTest::TearDown();
    }
    // Reads the block with the parameter-file body, then adjusts.
    void adjust(kelvoPrm& prm, const std::string& body, int phase = 2) {
        // A failed ASSERT leaves only this helper. The test is marked as failed but continues with
        // its own checks, on arrays that were not adjusted.
        ASSERT_EQ(read(prm, ("begin\n" + body + "end\n").c_str(), nullptr), 1) << out_;
        int len = kChrCellLen;
        EXPECT_EQ(adjprm(&phase, intary, dblary, &chrary[0][0], &len), 0);
    }
};

TEST_F(Adjprm, AsqpTakesTheTrustRegionSet) {
    kelvoPrm prm;
    // Phase 7 differs from the helper's default of 2, so the check of I(49) shows that the
    // argument is passed on.
    adjust(prm, "meth: asqp\n", 7);
    EXPECT_EQ(I(29), 0);    // hessian
    EXPECT_EQ(I(9), 150);   // maxitn
    EXPECT_EQ(D(9), 0.0);   // add
    EXPECT_EQ(D(11), -1.0); // eps
    EXPECT_EQ(D(1), 50.0);  // Mzu
    EXPECT_EQ(D(3), 2.0);   // Mmu
    EXPECT_EQ(D(4), 1.6);   // Mtol
    EXPECT_EQ(D(23), 200.0);  // Mmu0
    EXPECT_EQ(I(45), 0);    // Muupd
    EXPECT_EQ(I(28), 0);    // ysteps
    // The block does not set out, so its entry is filled from the entry of mode and not from a
    // fixed number.
    EXPECT_EQ(I(61), I(15));  // out takes mode
    EXPECT_EQ(I(61), 1);
    EXPECT_EQ(I(49), 7);    // the phase
    EXPECT_EQ(I(23), 5);
}

TEST_F(Adjprm, ValuesTheUserSetStay) {
    kelvoPrm prm;
    prm.Mmu = -10.0;  // the marker itself counts as unset
    // Mtol is set in the object and Mzu in the block; a value from either source must survive the
    // adjustment.
    prm.Mtol = 3.5;
    adjust(prm, "meth: asqp\ncrit: maxitn = 7\npara: hessian = bfgs, Mzu = 9.0\nbranch: out = sil\n");
    EXPECT_EQ(I(9), 7);
    EXPECT_EQ(I(29), 1);
    EXPECT_EQ(D(1), 9.0);
    EXPECT_EQ(D(3), 2.0);
    EXPECT_EQ(D(4), 3.5);
    // An explicit sil gives 0 and is kept, where an unset out would have taken over mode.
    EXPECT_EQ(I(61), 0);

    // default_double replaces exactly -10.0.
    const double def = 4.0;
    double values[] = {-10.0, -10.000001, -1.0, 0.0};
    for (double& v : values) default_double(&v, &def);
    EXPECT_EQ(values[0], 4.0);
    EXPECT_EQ(values[1], -10.000001);
    EXPECT_EQ(values[2], -1.0);
}

TEST_F(Adjprm, MethodSettings) {
    // Each row pairs a block with the entries that its method decides. In the wcsp rows, maxtim =
    // -10 writes the marker and so brings in the default 60, while without that line I(67) already
    // holds -1, which counts as set. The lsqp row expects D(3) to remain -10.0: that method leaves
    // this marker unfilled.
    const struct {
        const char* body;
        std::function<void()> expect;
    } cases[] = {
        {"meth: range\n", [] { EXPECT_EQ(I(23), 3); EXPECT_EQ(D(9), 0.0); EXPECT_EQ(I(9), 150); }},
        {"meth: wcsp\ncrit: maxtim = -10\n", [] { EXPECT_EQ(I(9), -1); EXPECT_EQ(I(67), 60); }},
        {"meth: wcsp\n", [] { EXPECT_EQ(I(9), -1); EXPECT_EQ(I(67), -1); }},  // the block's -1: no limit
        {"meth: rcpsp\n", [] { EXPECT_EQ(I(9), -1); EXPECT_EQ(I(67), -1); }},
        {"meth: lbfgs\n", [] { EXPECT_EQ(I(29), 3); EXPECT_EQ(I(75), 1); EXPECT_EQ(I(90), 1); EXPECT_EQ(I(45), 1); }},
        {"meth: bfgs\n", [] { EXPECT_EQ(I(29), 1); EXPECT_EQ(I(75), 0); EXPECT_EQ(D(3), 200.0); EXPECT_EQ(D(4), 175.0); }},
        {"meth: qnsdp\n", [] { EXPECT_EQ(I(2), 0); EXPECT_EQ(I(87), 0); EXPECT_EQ(I(29), 1); }},
        {"meth: line\n", [] {
             EXPECT_EQ(I(90), 0); EXPECT_EQ(D(3), 5.0); EXPECT_EQ(D(4), 4.5); EXPECT_EQ(D(2), 10.0);
             EXPECT_EQ(D(5), 0.1); EXPECT_EQ(D(15), 1e-30); EXPECT_EQ(I(48), 1); EXPECT_EQ(I(28), 1); }},
        {"meth: lipm\n", [] { EXPECT_EQ(I(90), 1); EXPECT_EQ(D(3), 5.0); EXPECT_EQ(D(23), 200.0); }},
        {"meth: lepm\n", [] { EXPECT_EQ(I(90), 2); EXPECT_EQ(D(3), 750.0); EXPECT_EQ(D(4), 100.0); EXPECT_EQ(D(23), 10.0); }},
        {"meth: tipm\n", [] { EXPECT_EQ(I(90), 1); EXPECT_EQ(D(3), 1.5); EXPECT_EQ(D(4), 1.35); EXPECT_EQ(D(1), 50.0); }},
        {"meth: tepm\n", [] { EXPECT_EQ(I(90), 2); EXPECT_EQ(D(3), 7.0); EXPECT_EQ(D(23), 10.0); }},
        {"meth: lsdp\n", [] { EXPECT_EQ(I(87), 0); EXPECT_EQ(D(11), 1e-7); EXPECT_EQ(D(3), 5.0); }},
        {"meth: higher\n", [] {
             EXPECT_EQ(D(11), 1e-8); EXPECT_EQ(D(15), -1e-50); EXPECT_EQ(D(26), 1e-6); EXPECT_EQ(D(3), 3.0);
             EXPECT_EQ(D(6), 0.9995); EXPECT_EQ(I(9), 150); }},
        {"meth: tsqp\n", [] { EXPECT_EQ(I(11), 0); EXPECT_EQ(D(26), 1e-8); EXPECT_EQ(D(19), 1e-13); }},
        {"meth: lsqp\n", [] { EXPECT_EQ(D(15), -1e-50); EXPECT_EQ(I(29), 0); EXPECT_EQ(D(3), -10.0); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        // Values filled in for one method no longer equal the marker and would count as set for
        // the next, so each case starts from a fresh state.
        reset_parameter_state();
        kelvoPrm prm;
        adjust(prm, c.body);
        c.expect();
    }
}

TEST_F(Adjprm, GlobalCopiesTheOptimiserSettings) {
    kelvoPrm prm;
    // Both values are set in the object, and after adjust() they must be found in
    // global_opt_settings.
    prm.glsmeth = 4;
    prm.gradius = 123.0;
    adjust(prm, "meth: global\n");
    EXPECT_EQ(D(9), 1e-5);
    EXPECT_EQ(global_opt_settings.glsmeth, 4);
    EXPECT_EQ(global_opt_settings.gradius, 123.0);
}

TEST_F(Adjprm, UnchosenMethodIsFatal) {
    kelvoPrm prm;
    // Reading without a block leaves the method at the marker. This is asserted first because the
    // exit below depends on it.
    ASSERT_EQ(read(prm, nullptr, nullptr), 1);
    ASSERT_EQ(I(23), -10);
    int phase = 2, len = kChrCellLen;
    // The statement runs in a child process, and the expected text is matched against standard
    // error only. Standard output is therefore redirected there, after a flush that sends earlier
    // text to the old destination.
    EXPECT_EXIT(
        {
            std::fflush(stdout);
            dup2(2, 1);
            adjprm(&phase, intary, dblary, &chrary[0][0], &len);
        },
        testing::ExitedWithCode(1), "adjprm: Impossible intary\\(23\\) = -10");
}

// Calls the filling step directly, without a method, so the values checked are those that do not
// come from a method's own settings.
TEST_F(Adjprm, FillUnsetParametersIsTheCommonSet) {
    set_parameter_defaults();
    kelvoPrm prm;
    prm.transfer(intary, dblary);
    // Set after the transfer, so the entry no longer holds the marker and has to come through
    // unchanged.
    intary[9 - 1] = 12;
    fill_unset_parameters(intary, dblary);
    EXPECT_EQ(I(9), 12);
    EXPECT_EQ(D(1), 50.0);
    EXPECT_EQ(D(6), 0.99);
    EXPECT_EQ(D(26), 1e-8);
}

TEST_F(Adjprm, RunParameters) {
    // The last five columns are the expected results. In these rows ifdf is 2 - fdif, so level 2
    // gives 0 and level 0 gives 2. The verbose row shows that out = sil turns the print switch off
    // while the output level stays 2, and the csdp row that this method switches the iis detection
    // off although "on" was asked for.
    const struct {
        const char* outputMode;
        int fdif;
        const char* iis;
        const char* body;
        int level, debug, print, ifdf, iis_;
    } cases[] = {
        {"normal", 2, "on", "meth: asqp\n", 1, 0, 1, 0, 1},
        {"debug", 1, "off", "meth: simplex\n", 3, 1, 1, 1, 0},
        {"silent", 0, "on", "meth: simplex\n", 0, 0, 0, 2, 1},
        {"verbose", 2, "on", "meth: simplex\nbranch: out = sil\n", 2, 0, 0, 0, 1},
        {"normal", 2, "on", "meth: csdp\n", 1, 0, 1, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        reset_parameter_state();
        // load_run_parameters() writes to the globals of calcprm, so these are reset as well as
        // the parameter arrays.
        reset_calc_params();
        kelvoPrm prm;
        prm.outputMode = c.outputMode;
        prm.fdif_level = c.fdif;
        prm.iisDetect = c.iis;
        ASSERT_EQ(read(prm, ("begin\n" + std::string(c.body) + "end\n").c_str(), nullptr), 1);
        // Takes no arguments: it works on the state that read() has just left, so the order of the
        // two calls matters.
        load_run_parameters();
        EXPECT_EQ(calcprm::nelmax, -1);
        EXPECT_EQ(calcprm::neqmax, -1);
        EXPECT_EQ(calcprm::negmax, -1);
        EXPECT_EQ(calcprm::nehmax, -1);
        EXPECT_EQ(calcprm::shift_switch, 1);
        EXPECT_EQ(calcprm::output_unit, 6);
        EXPECT_EQ(calcprm::report_unit, 22);
        EXPECT_EQ(get_output_level(), c.level);
        EXPECT_EQ(calcprm::debug_switch, c.debug);
        EXPECT_EQ(bb_settings_print_switch(), c.print);
        EXPECT_EQ(calcprm::ifdf, c.ifdf);
        // Compared with the adjusted entry and not a fixed number, since the value depends on the
        // method.
        EXPECT_EQ(calcprm::iquas, I(29));
        // Neither expected answer is -1, so a call that left iis untouched would be noticed.
        int iis = -1;
        get_iis_detect(&iis);
        EXPECT_EQ(iis, c.iis_);
        // The adjusted working copies.
        EXPECT_EQ(calcprm::adjusted.outputMode, c.level);
        EXPECT_EQ(calcprm::adjusted.minimise, 1);
        EXPECT_EQ(calcprm::adjusted.maxcol, 3);
        EXPECT_EQ(calcprm::adjusted.maxrow, 2);
        EXPECT_EQ(calcprm::adjusted.maxint, 2000000);
        EXPECT_EQ(calcprm::adjusted.rmrate, 3.0);
        EXPECT_EQ(calcprm::adjusted.epsscl, prm.scleps);
        EXPECT_EQ(calcprm::adjusted.nsort, 10);
        // The tolerance must be the one in the array after adjustment, so a method's own value for
        // D(15) reaches the working copy.
        EXPECT_EQ(calcprm::adjusted.epsm, D(15));
    }
}

}  // namespace
