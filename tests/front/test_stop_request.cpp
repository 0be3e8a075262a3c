/*
 * Checks that a solve can be asked to stop through a file whose path is given by an environment
 * variable. poll() calls check_stop_flag_file and hands back its status: 10 to stop, 0 to go on. A
 * hit deletes the file and sets the run control word to 2, and later polls answer from that word.
 * A test that wants the file looked at again therefore sets the word back to 0 and moves g_clock
 * on.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "kelvo/solve_hooks.h"
#include "kelvo/solve_progress.h"
#include "runtime/frontend.h"
#include "support/test_support.h"

namespace {

double g_clock = 0.0;

class StopRequestTest : public ::testing::Test {
protected:
    SolveHooks savedSolveHooks_ = solve_hooks();
    void SetUp() override {
        solve_hooks() = SolveHooks();
        solve_hooks().stop_poll_clock = [] { return g_clock; };
        g_clock = 100.0;
        // Forgets the time of the last look, which would otherwise carry over between tests and
        // could throttle the first poll.
        reset_stop_request_poll();
        set_solve_run_control_word(0);
        set_front_end_mode(1);
        flag = dir.path() + "/stop.flag";
        setenv("PLX_KELVO_STOP_FLAG_FILE", flag.c_str(), 1);
    }
    void TearDown() override {
        unsetenv("PLX_KELVO_STOP_FLAG_FILE");
        set_front_end_mode(0);
        set_solve_run_control_word(0);
        reset_stop_request_poll();
        solve_hooks() = savedSolveHooks_;
    }
    bool exists(const std::string& p) { return access(p.c_str(), F_OK) == 0; }
    int poll() {
        int status = -1;
        EXPECT_EQ(check_stop_flag_file(&status), 0);
        return status;
    }

    testsupport::TempDir dir;
    std::string flag;
};

TEST_F(StopRequestTest, FileFoundStopsDeletesAndLatches) {
    EXPECT_EQ(poll(), 0);
    EXPECT_EQ(solve_run_control_word(), 0);

    testsupport::write_file(flag, "");
    g_clock += 0.5;
    EXPECT_EQ(poll(), 10);
    EXPECT_EQ(solve_run_control_word(), 2);
    EXPECT_FALSE(exists(flag));

    // the word answers at once, before any throttle
    EXPECT_EQ(poll(), 10);
}

TEST_F(StopRequestTest, PollsWithinHalfASecondLookOnce) {
    testsupport::write_file(flag, "x");
    EXPECT_EQ(poll(), 10);
    set_solve_run_control_word(0);

    // At 100.3 the last look, at 100.0, is under half a second old, so the new file stays unseen.
    g_clock += 0.3;
    testsupport::write_file(flag, "x");
    EXPECT_EQ(poll(), 0);
    EXPECT_TRUE(exists(flag));
    EXPECT_EQ(solve_run_control_word(), 0);

    g_clock += 0.2;  // 0.5 s after the last look
    EXPECT_EQ(poll(), 10);
    EXPECT_FALSE(exists(flag));
}

TEST_F(StopRequestTest, OnlyARegularFileCounts) {
    ASSERT_EQ(mkdir(flag.c_str(), 0755), 0);
    EXPECT_EQ(poll(), 0);
    EXPECT_TRUE(exists(flag));
    EXPECT_EQ(solve_run_control_word(), 0);
    rmdir(flag.c_str());
}

TEST_F(StopRequestTest, OutsideFrontEndModeNothingIsLookedAt) {
    set_front_end_mode(0);
    testsupport::write_file(flag, "");
    EXPECT_EQ(poll(), 0);
    EXPECT_TRUE(exists(flag));
    // With the variable gone, a poll in front-end mode would exit the process; outside it the
    // variable is not even read.
    unsetenv("PLX_KELVO_STOP_FLAG_FILE");
    g_clock += 1.0;
    EXPECT_EQ(poll(), 0);
}

TEST_F(StopRequestTest, MissingOrEmptyVariableIsAnEnvironmentError) {
    unsetenv("PLX_KELVO_STOP_FLAG_FILE");
    // EXPECT_EXIT polls in a child process, so the exit does not end the test run.
    EXPECT_EXIT(poll(), testing::ExitedWithCode(1),
                "実行環境エラー\nPLX_KELVO_STOP_FLAG_FILE is not defined\n");
    setenv("PLX_KELVO_STOP_FLAG_FILE", "", 1);
    EXPECT_EXIT(poll(), testing::ExitedWithCode(1),
                "実行環境エラー\nstrlen\\(PLX_KELVO_STOP_FLAG_FILE\\) is zero\n");
}

}  // namespace
