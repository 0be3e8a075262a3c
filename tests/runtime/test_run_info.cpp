// Run clock, source position, put_message and the banner.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>

#include "platform/platform.h"
#include "runtime/run_info.h"
#include "support/test_support.h"

namespace {

using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStdout;

TEST(RunClock, KeepsTheWholeStart) {
    reset_run_clock();
    EXPECT_FALSE(run_clock_started());
    // Starts below zero, so the check for at least 0 shows that the call wrote the value.
    float f = -1.0f;
    int s = elapsed_seconds(&f);  // starts the clock itself
    EXPECT_TRUE(run_clock_started());
    EXPECT_EQ(s, 0);
    EXPECT_GE(f, 0.0f);
    EXPECT_LT(f, 0.1f);

    start_clock();
    s = get_elapsed_time(&f);
    EXPECT_LT(f, 0.1f);
    // The returned seconds are the fraction rounded down: 1.05 gives 1.
    EXPECT_EQ(s, static_cast<int>(std::floor(f)));

    // Sleeps a little over one second so that the whole seconds have to reach 1.
    platform::sleep_ms(1050);
    s = elapsed_seconds(&f);
    EXPECT_GE(f, 1.05f);
    EXPECT_EQ(s, static_cast<int>(std::floor(f)));
    // A null pointer is allowed and leaves just the whole seconds as the result.
    EXPECT_GE(elapsed_seconds(nullptr), 1);
}

TEST(SourcePosition, RecordsLineAndFile) {
    set_source_position(-1, nullptr);
    EXPECT_EQ(current_source_line(), -1);
    // A null file name reads back as empty text and not as null.
    EXPECT_STREQ(current_source_file(), "");
    set_source_position(33, "tarnel2.tvk");
    EXPECT_EQ(current_source_line(), 33);
    EXPECT_STREQ(current_source_file(), "tarnel2.tvk");
    set_source_position(-1, nullptr);
}

TEST(PutMessage, WritesTextUnchanged) {
    CaptureStdout();
    // The text must not serve as a format: with printf, %s and %d would read arguments that were
    // not passed.
    put_message(stdout, "100% %s %d\n");
    EXPECT_EQ(GetCapturedStdout(), "100% %s %d\n");

    testsupport::TempDir dir;
    std::string path = dir.path() + "/f";
    std::FILE* f = std::fopen(path.c_str(), "w");
    ASSERT_NE(f, nullptr);
    put_message(f, "a %n b\n");
    // Closing flushes the stream; reading the file earlier could miss the text.
    std::fclose(f);
    EXPECT_EQ(testsupport::read_file(path), "a %n b\n");
}

TEST(Banner, VersionAndNotice) {
    EXPECT_STREQ(kelvo_version(), "KELVO 11.1.9");
    CaptureStdout();
    print_banner();
    EXPECT_EQ(GetCapturedStdout(), "KELVO 11.1.9 - optimisation library of the tarnel2 program\n");
}

}  // namespace
