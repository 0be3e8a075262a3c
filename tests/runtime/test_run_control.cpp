// The run-control word, the host interface and the user-stop poll of data
// reading and model expansion, with the poll clock stepped by the tests.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "death_text.h"
#include "runtime/run_control.h"
#include "support/runtime_run.h"
#include "support/test_support.h"

namespace {

double g_now = 0.0;
// Handed to the poll as its clock, so that the tests decide how much time lies between two looks.
double stepped_clock() { return g_now; }

const char* const kStop = "User Termination(at Model Expansion)\n";
const char* const kPaused = "ユーザによるモデル展開停止中";
const char* const kResumed = "モデル展開を再開します";
const char* const kMessage212 = "<<TALVIK 212>> ユーザによる中断(モデル展開)\n";

// Moves the clock to t and polls once with the three texts that the tests expect back.
void poll_at(double t) {
    g_now = t;
    check_user_interrupt(kStop, kPaused, kResumed);
}

class RunControl : public RuntimeRun {
protected:
    // Word, mode and variable are put into a known state, since they would outlive a single test.
    // The stop file gets a path here but is not created.
    void SetUp() override {
        RuntimeRun::SetUp();
        set_user_interrupt_clock(stepped_clock);
        set_run_control_word(0);
        set_front_end_mode(0);
        unsetenv("PLX_KELVO_STOP_FLAG_FILE");
        stop_file_ = dir_.path() + "/stop.flag";
    }
    void TearDown() override {
        set_run_control_word(0);
        set_front_end_mode(0);
        unsetenv("PLX_KELVO_STOP_FLAG_FILE");
        // The stepped clock is taken out before the base class tears the runtime down.
        set_user_interrupt_clock(nullptr);
        RuntimeRun::TearDown();
    }
    testsupport::TempDir dir_;
    std::string stop_file_;
};

TEST_F(RunControl, StopWordEndsTheRunAtTheNextLook) {
    poll_at(100.0);
    set_run_control_word(2);
    poll_at(100.3);  // within half a second of the last look: nothing looked at
    // Exactly half a second after the look at 100.0 is enough, so the limit itself belongs to the
    // time when the poll looks again.
    EXPECT_FATAL_TEXT(poll_at(100.5), kMessage212);
    // With the detail switch on, the caller's stop text follows.
    set_message_detail_switch(1);
    EXPECT_FATAL_TEXT(poll_at(101.0), std::string(kMessage212) + kStop);
    set_message_detail_switch(0);
    // A fresh start-up forgets the last look.
    set_run_control_word(0);
    poll_at(102.0);
    talvik_start_root();
    set_run_control_word(2);
    // Just 0.1 seconds after the look at 102.0: without the new start-up this poll would be
    // skipped and the run would go on.
    EXPECT_FATAL_TEXT(poll_at(102.1), kMessage212);
}

TEST_F(RunControl, StopFileInFrontEndModeIsLeftInPlace) {
    set_front_end_mode(1);
    setenv("PLX_KELVO_STOP_FLAG_FILE", stop_file_.c_str(), 1);
    poll_at(10.0);  // no file: the run goes on
    testsupport::write_file(stop_file_, "");
    // 0.2 seconds after the last look the new file goes unnoticed; at 10.7 it ends the run.
    poll_at(10.2);
    EXPECT_FATAL_TEXT(poll_at(10.7), kMessage212);
    // The run reacts to the file but does not remove it, so whoever created it has to clear it
    // away.
    EXPECT_EQ(access(stop_file_.c_str(), F_OK), 0);
}

TEST_F(RunControl, FrontEndModeNeedsTheStopFileVariable) {
    set_front_end_mode(1);
    EXPECT_EXIT(poll_at(1.0), testing::ExitedWithCode(1),
                literal_re("実行環境エラー\nPLX_KELVO_STOP_FLAG_FILE is not defined\n"));
    setenv("PLX_KELVO_STOP_FLAG_FILE", "", 1);
    EXPECT_EXIT(poll_at(1.0), testing::ExitedWithCode(1),
                literal_re("実行環境エラー\nstrlen(PLX_KELVO_STOP_FLAG_FILE) is zero\n"));
}

TEST_F(RunControl, OutsideFrontEndModeNeitherVariableNorFileIsLookedAt) {
    // In front-end mode the unset variable would end the run here with an environment error.
    poll_at(1.0);  // the variable is unset
    testsupport::write_file(stop_file_, "");
    setenv("PLX_KELVO_STOP_FLAG_FILE", stop_file_.c_str(), 1);
    // A full second has passed, so the half-second limit is not what keeps the file from being
    // noticed.
    poll_at(2.0);
    EXPECT_TRUE(log_.records.empty());
}

// Lets a host thread resume once the paused title arrived.
class PauseListener : public StatusLog {
public:
    // Stores the record first and raises the flag after it, so the paused title is in the list
    // before the other thread goes on.
    void writeStatus(const StatusRecord& status) override {
        StatusLog::writeStatus(status);
        paused.store(true);
    }
    // Written by the polling thread and read by the resuming one, hence atomic.
    std::atomic<bool> paused{false};
};

TEST_F(RunControl, PauseWaitsForResumeFromAnotherThread) {
    PauseListener listener;
    set_aux_output_listener(&listener);
    KelvoSolverImpl host;
    EXPECT_EQ(host.pause(), 0);
    // Resuming before the poll has seen the pause would set the word back to 0 early, and neither
    // title would be written. The thread therefore waits for the first record.
    std::thread resumer([&] {
        while (!listener.paused.load()) std::this_thread::yield();
        host.resume();
    });
    // Blocks inside the poll until the other thread has resumed.
    poll_at(5.0);
    resumer.join();
    EXPECT_EQ(run_control_word(), 0);
    EXPECT_EQ(listener.records,
              (std::vector<StatusRecord>{{{"ステータス", kPaused}}, {{"ステータス", kResumed}}}));
}

TEST(KelvoSolverImplTest, WordAndIsPaused) {
    KelvoSolverImpl impl;
    KelvoSolver& host = impl;
    EXPECT_FALSE(host.isPaused());
    EXPECT_EQ(host.pause(), 0);
    EXPECT_EQ(run_control_word(), 1);
    EXPECT_TRUE(host.isPaused());
    host.stop();
    EXPECT_EQ(run_control_word(), 2);
    // A stop counts as paused too: the answer is true for word 1 and for word 2.
    EXPECT_TRUE(host.isPaused());
    // Resume clears a stop as well as a pause and leaves the word at 0 for the tests that follow.
    EXPECT_EQ(host.resume(), 0);
    EXPECT_EQ(run_control_word(), 0);
    EXPECT_FALSE(host.isPaused());
}

}  // namespace
