/*
 * Checks the clocks and the two ways a run can end: leaving the process with a status, or handing
 * that status to a hook that throws. Exits are tested in child processes, so the test program
 * itself survives them.
 */
#include "platform/platform.h"

#include <gtest/gtest.h>

TEST(Platform, ClocksAdvanceAndSleepWaits) {
    double t0 = platform::monotonic_seconds();
    platform::WallTime w0 = platform::wall_time_now();
    platform::sleep_ms(30);
    double t1 = platform::monotonic_seconds();
    platform::WallTime w1 = platform::wall_time_now();
    // One millisecond of slack below the 30 asked for.
    EXPECT_GE(t1 - t0, 0.029);
    EXPECT_GE(w0.millis, 0);
    EXPECT_LT(w0.millis, 1000);
    // Seconds and millis are joined because millis wraps: 5 s 990 to 6 s 020 is 30 ms.
    EXPECT_GE(w1.sec * 1000 + w1.millis, w0.sec * 1000 + w0.millis + 29);
    EXPECT_GE(platform::cpu_seconds(), 0.0);
}

TEST(Platform, MessageBoxWritesTitleAndTextToStderrAndExits1) {
    EXPECT_EXIT(platform::message_box_exit("実行環境エラー", "no result path"),
                testing::ExitedWithCode(1), "実行環境エラー\nno result path");
}

namespace {
struct Unwound {
    int status;
};
[[noreturn]] void throw_unwound(int status) { throw Unwound{status}; }
void returns(int) {}
}  // namespace

TEST(Platform, EndProcessExitsUnlessAHookUnwinds) {
    EXPECT_FALSE(platform::exit_unwinds());
    EXPECT_EXIT(platform::end_process(3), testing::ExitedWithCode(3), "");

    platform::set_exit_unwind_hook(throw_unwound);
    EXPECT_TRUE(platform::exit_unwinds());
    int status = 0;
    try {
        // The hook throws out of this call, carrying the status 1 that would have been the exit
        // code.
        platform::message_box_exit("title", "text");
    } catch (const Unwound& u) {
        status = u.status;
    }
    EXPECT_EQ(status, 1);
    // The hook outlasts the test unless cleared, and later exits in this process would then throw.
    platform::set_exit_unwind_hook(nullptr);
    EXPECT_FALSE(platform::exit_unwinds());

    // A hook that returns cannot keep the run going.
    EXPECT_EXIT(
        {
            platform::set_exit_unwind_hook(returns);
            platform::end_process(4);
        },
        testing::ExitedWithCode(4), "");
}
