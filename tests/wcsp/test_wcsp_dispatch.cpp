// The method reached through the front-end's dispatcher and the entries
// this folder binds: limits, the result in the record, names, release.
#include <unistd.h>

#include <cstdio>
#include <optional>
#include <string>

#include "front/method_entries.h"
#include "front/param_read.h"
#include "front/solve_front_end.h"
#include "front/wkfrbc.h"
#include "kelvo/param_arrays.h"
#include "support/scratch_dir.h"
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
        ASSERT_TRUE(dir_.emplace("kelvo_").ok());
    }
    void TearDown() override {
        dir_.reset();
        reset_parameter_state();
        WcspModel::TearDown();
    }
    std::optional<ScratchDir> dir_;
};

// The whole road of one solve: the parameter file read by the front-end,
// the method it fixes, the dispatcher's limits, the search stopping at the
// file's iteration limit, the record named and the tables released.
TEST_F(WcspDispatch, ParameterFileLimitsReachTheSearchThroughTheFrontEnd) {
    build_alldiff_example();
    testsupport::write_file(dir_->path() + "/kelvo.prm", "begin\nmeth: wcsp\ncrit: maxitn = 300\nend\n");
    testing::internal::CaptureStdout();
    kelvoResult* r = solve_front_end(&g_kelvoPrm, m);
    testing::internal::GetCapturedStdout();
    ASSERT_NE(r, nullptr);
    ASSERT_EQ(r, current_result);
    EXPECT_EQ(r->algorithm_, 9);
    EXPECT_STREQ(r->terminateReason, "End_by_Iteration_limit");
    EXPECT_EQ(r->iteration, 300);
    EXPECT_DOUBLE_EQ(r->optimal, 14.0);
    ASSERT_TRUE(r->hasVectors());
    EXPECT_EQ(r->varValue, (std::vector<double>{2.0, 3.0, 1.0}));
    EXPECT_EQ(r->fncName[1], "cost");
    EXPECT_EQ(wcsp_build(), nullptr);
}

}  // namespace
