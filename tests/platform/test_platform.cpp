#include "platform/platform.h"

#include <gtest/gtest.h>

TEST(Platform, ClocksAdvanceAndSleepWaits) {
    double t0 = platform::monotonic_seconds();
    platform::WallTime w0 = platform::wall_time_now();
    platform::sleep_ms(30);
    double t1 = platform::monotonic_seconds();
    platform::WallTime w1 = platform::wall_time_now();
    EXPECT_GE(t1 - t0, 0.029);
    EXPECT_GE(w0.millis, 0);
    EXPECT_LT(w0.millis, 1000);
    EXPECT_GE(w1.sec * 1000 + w1.millis, w0.sec * 1000 + w0.millis + 29);
    EXPECT_GE(platform::cpu_seconds(), 0.0);
}

TEST(Platform, MessageBoxWritesTitleAndTextToStderrAndExits1) {
    EXPECT_EXIT(platform::message_box_exit("実行環境エラー", "no result path"),
                testing::ExitedWithCode(1), "実行環境エラー\nno result path");
}
