// Settings of the sparse solver jobs.
#include <gtest/gtest.h>

#include <string>

#include "kelvo/gn_matrix.h"
#include "sparse/dense_part.h"
#include "sparse/dspsl_settings.h"

namespace {

// The settings are globals that outlive a test, and DSPPRM keeps the old value for a null pointer,
// so a leftover would show up in later tests. Resetting before and after shields these tests from
// others in the process, and others from these.
class DspslSettingsTest : public testing::Test {
protected:
    void reset() {
        dspsi_output_level = 0;
        dspsl_settings() = DspslSettings();
        dense_detect_settings() = DenseDetectSettings();
    }
    void SetUp() override { reset(); }
    void TearDown() override { reset(); }
};

}  // namespace

// With all pointers null and the output level at 0 nothing is printed.
TEST_F(DspslSettingsTest, NullPointersKeepAndPrintInOrder) {
    testing::internal::CaptureStdout();
    DSPPRM(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
           nullptr, nullptr, nullptr, nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    const int two = 2;
    testing::internal::CaptureStdout();
    // Only the level is passed, yet this same call already prints, so the new level takes effect
    // before the listing, which also covers settings left at their defaults.
    DSPPRM(&two, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
           nullptr, nullptr, nullptr);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out,
              "DSPPRM: outputLevel = 2\n"
              "DSPPRM: dumpswitch =     0\n"
              "DSPPRM: criteriaOfNonzeroInColumn =    10\n"
              "DSPPRM: beta =      0.170\n"
              "DSPPRM: dgap =      2.500\n"
              "DSPPRM: denseRowNumMin = 5\n"
              "DSPPRM: denseRowRateMin =      5.000\n"
              "DSPPRM: denseRowCommonRateMin =      0.500\n"
              "DSPPRM: itr_maxitr  = -1\n"
              "DSPPRM: itr_eps     =      0.00000000\n"
              "DSPPRM: itr_epsm    =      0.00000000\n"
              "DSPPRM: solverType = 1\n"
              "DSPPRM: orderingPackageType = 2\n");
}

// An unknown type is reported on stderr but still stored: 3 and 5 are both complained about and
// both read back.
TEST_F(DspslSettingsTest, ValuesAreStoredAndBadTypesReported) {
    const int crit = 7, rows = 3, maxitr = 40, st = 3, ot = 5;
    const double rate = 2.0, common = 0.25, eps = 1e-6;
    testing::internal::CaptureStderr();
    DSPPRM(nullptr, nullptr, &st, &ot, &crit, nullptr, nullptr, &rows, &rate, &common, &maxitr,
           &eps, nullptr);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("dsls4:Unknown solverType(3) \n"), std::string::npos);
    EXPECT_NE(err.find("dsls4:Unknown orderingPackageType(5) \n"), std::string::npos);
    EXPECT_EQ(dspsl_settings().solverType, 3);
    EXPECT_EQ(dspsl_settings().orderingPackageType, 5);
    EXPECT_EQ(dense_detect_settings().criteriaOfNonzeroInColumn, 7);
    EXPECT_EQ(dense_detect_settings().denseRowNumMin, 3);
    EXPECT_EQ(dense_detect_settings().denseRowRateMin, 2.0);
    EXPECT_EQ(dense_detect_settings().denseRowCommonRateMin, 0.25);
    EXPECT_EQ(dspsl_settings().itr_maxitr, 40);
    EXPECT_EQ(dspsl_settings().itr_eps, 1e-6);
    // Its pointer was null, so the default stays; 1e-32 is also why the eight-decimal listing
    // shows itr_epsm as 0.00000000.
    EXPECT_EQ(dspsl_settings().itr_epsm, 1e-32);
    const int one = 1, zero = 0;
    EXPECT_EQ(dsls4(&one, &zero), 0);
    testing::internal::CaptureStderr();
    // st, which is 3, serves here as the ordering type. The null solver type adds no message, as
    // the exact match shows.
    EXPECT_EQ(dsls4(nullptr, &st), 1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "dsls4:Unknown orderingPackageType(3) \n");
}
