// The branch-and-bound object's status word, time limit and stop check.
#include <gtest/gtest.h>

#include "bb/mip_dat.h"
#include "front/solve_progress.h"
#include "runtime/run_control.h"

namespace {

TEST(MipDat, TimeLimit) {
    MipDat mip;
    EXPECT_EQ(mip.status_, 5);
    EXPECT_EQ(mip.timeLimitOn_, 0);
    EXPECT_EQ(mip.timeLimit_, 10000.0);
    mip.timeLimit_ = -1.0;  // passed, but not armed
    EXPECT_EQ(mip.checkTime(), 0);
    EXPECT_EQ(mip.status_, 5);
    mip.timeLimitOn_ = 1;
    EXPECT_EQ(mip.checkTime(), 1);
    EXPECT_EQ(mip.status_, 1);
    mip.timeLimit_ = 1e9;
    EXPECT_EQ(mip.checkTime(), 1);  // the status word already ended the search
    EXPECT_EQ(mip.resetStatus(), 0);
    EXPECT_EQ(mip.checkTime(), 0);
    EXPECT_EQ(mip.setStatus(2), 1);
    EXPECT_EQ(mip.status_, 2);
}

TEST(MipDat, StopRequest) {
    MipDat mip;
    reset_stop_request_poll();
    set_run_control_word(0);
    EXPECT_EQ(mip.checkStop(), 0);
    EXPECT_EQ(mip.status_, 5);
    set_run_control_word(2);
    reset_stop_request_poll();
    EXPECT_EQ(mip.checkStop(), 1);
    EXPECT_EQ(mip.status_, 4);
    set_run_control_word(0);
    reset_stop_request_poll();
}

}  // namespace
