// aprod after a failed gradient update: the trace, code 10 and w untouched.
// The update fails here because the difference gradients have no routine
// in this build (ifdf 2) while the function values are current.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "io/result_file.h"
#include "ipm/step_check.h"
#include "prep/calc_params.h"
#include "prep/eval_core.h"

namespace {

TEST(Aprod, FailedGradientUpdateLeavesWUntouched) {
    const EvalCore saved = eval_core;
    const int savedIfdf = calcprm::ifdf;
    eval_core = EvalCore{};
    eval_core.mggx = -1, eval_core.mggnx = -1, eval_core.mgfnx = 5;
    eval_core.iprc = eval_core.ipfc = eval_core.ipfr = eval_core.khess = eval_core.ig = eval_core.jg = 1;
    eval_core.iarw0 = eval_core.jacl0 = eval_core.iwf = 1;
    eval_core.scvc = eval_core.scvr = eval_core.sftvar = eval_core.xorg = eval_core.fnl0 = eval_core.ag = 1;
    eval_core.anl0 = eval_core.dwf = 1;
    calcprm::ifdf = 2;
    const int savedLevel = get_output_level();
    set_output_level(2);
    std::vector<int32_t> iw(4, 0);
    std::vector<double> dw(4, 0.0);
    ipm::JacobianData j;
    j.m = 2;
    int32_t stamp = 5, ier = -1;
    const double x[1] = {0.0}, v[1] = {1.0};
    double w[2] = {3.0, 4.0};
    testing::internal::CaptureStdout();
    ipm::aprod(j, &stamp, x, iw.data(), dw.data(), x, v, w, &ier);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(ier, 10);
    EXPECT_EQ(w[0], 3.0);
    EXPECT_EQ(w[1], 4.0);
    EXPECT_NE(out.find("aprod: Error in grupdt"), std::string::npos) << out;
    calcprm::ifdf = savedIfdf;
    set_output_level(savedLevel);
    eval_core = saved;
}

}  // namespace
