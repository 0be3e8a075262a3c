// The method reached through the front-end's dispatcher and the entries
// this folder binds: limits, the result in the record, names, release.
#include <unistd.h>

#include <cstdio>
#include <string>

#include "front/method_entries.h"
#include "front/param_arrays.h"
#include "front/param_read.h"
#include "front/wkfrbc.h"
#include "support/test_support.h"
#include "wcsp_model.h"

namespace {

using namespace wcsp_model;

class WcspDispatch : public WcspModel {
protected:
    void SetUp() override {
        WcspModel::SetUp();
        reset_parameter_state();
        bind_wcsp_method_entries();
        char cwd[4096];
        ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
        oldDir_ = cwd;
        ASSERT_EQ(chdir(dir_.path().c_str()), 0);
    }
    void TearDown() override {
        EXPECT_EQ(chdir(oldDir_.c_str()), 0);
        reset_parameter_state();
        WcspModel::TearDown();
    }
    testsupport::TempDir dir_;
    std::string oldDir_;
};

TEST_F(WcspDispatch, DispatcherRunsTheSearchAndFillsTheRecord) {
    build_alldiff_example();
    // The work store refers to the block it was read from: the run's own.
    int nv = 3, nf = 3, mx = 0;
    testing::internal::CaptureStdout();
    ASSERT_EQ(read_parameters(&g_kelvoPrm, &nv, &nf, &mx), 1);
    testing::internal::GetCapturedStdout();
    intary[22] = 9;    // the method wcsp
    intary[8] = 300;   // maxitn
    intary[66] = 600;  // maxtim

    current_result = new kelvoResult();  // the solve run's record, replaced by the method's
    int status = -1, phase = -1, code = -1;
    testing::internal::CaptureStdout();
    wkfrbc(&status, &phase, &code);
    testing::internal::GetCapturedStdout();
    ASSERT_NE(current_result, nullptr);
    EXPECT_EQ(current_result->algorithm_, 9);
    EXPECT_STREQ(current_result->terminateReason, "End_by_Iteration_limit");
    EXPECT_DOUBLE_EQ(current_result->optimal, 14.0);
    ASSERT_TRUE(current_result->hasVectors());
    EXPECT_EQ(current_result->varValue, (std::vector<double>{2.0, 3.0, 1.0}));
    method_entries().wcsp_name_result(current_result);
    EXPECT_EQ(current_result->fncName[1], "cost");
    method_entries().wcsp_free_globals();
    EXPECT_EQ(wcsp_build(), nullptr);
}

}  // namespace
