// The report bridge of the scheduling engines: throttled progress on a test
// clock, the parameter-set notices, failures, invalid orders and the final
// report, as the result record holds them.
#include <gtest/gtest.h>

#include <string>

#include "kelvo/kelvo_result.h"
#include "sched/sched_report.h"

namespace {

// Both report copies are driven through replaceable function pointers. The fixture points the two
// clocks at these variables and current_result at its own record, so a test sets a time, calls a
// reporting function and reads the record's fields. The values carry over from test to test, so a
// test that depends on time assigns its variable first.
float g_now = 0.0f;
double g_run = 0.0;

class SchedBridge : public testing::Test {
protected:
    void SetUp() override {
        savedClock_ = sched_report_clock;
        savedRun_ = rcpsp_run_clock;
        savedResult_ = current_result;
        // A lambda without captures converts to the plain function pointer the hook needs; this is
        // why g_now and g_run stand at namespace scope and are not fixture members.
        sched_report_clock = [] { return g_now; };
        rcpsp_run_clock = [] { return g_run; };
        current_result = &r;
    }
    void TearDown() override {
        sched_report_clock = savedClock_;
        rcpsp_run_clock = savedRun_;
        // r dies with the fixture object after this call, so current_result must stop pointing at
        // it here.
        current_result = savedResult_;
    }
    kelvoResult r;

private:
    float (*savedClock_)() = nullptr;
    double (*savedRun_)() = nullptr;
    kelvoResult* savedResult_ = nullptr;
};

TEST_F(SchedBridge, ProgressAtMostOncePerSecondAfterTheNotice) {
    using Notice = void (*)(int, int, int, int, int, int, int);
    using Progress = void (*)(double, int, double, const char*, int, int, int);
    // Pairs each notice with the progress function of the same copy, since the notice sets the
    // time from which that copy measures its second.
    struct Copy {
        Notice notice;
        Progress progress;
        int algorithm;
        const char* text;
    };
    const Copy copies[] = {{sched_report_parameters_set, sched_report_progress, 12, "RCPSP パラメータの設定終了"},
                           {rcpsp_report_parameters_set, rcpsp_report_progress, 11, "RCPSP パラメータ設定終了"}};
    // Between the passes the clock goes back from 12.5 to 10. The notice at the top gives each
    // pass its own starting time.
    for (const Copy& c : copies) {
        g_now = 10.0f;
        c.notice(30, 31, 4, 48, 1, 2, 0);
        EXPECT_EQ(r.algorithm_, c.algorithm);
        EXPECT_EQ(r.errorMessage, c.text);
        EXPECT_EQ(r.nActivity, 30);
        EXPECT_EQ(r.nMode, 31);
        EXPECT_EQ(r.nResource, 4);
        EXPECT_EQ(r.nPrecedence, 48);
        EXPECT_EQ(r.nImmediatePrecedence, 1);
        EXPECT_EQ(r.nGeneralConstraint, 2);
        EXPECT_EQ(r.scheduleObjective, 0);
        // The notice restarted the clock: 0.4 s later nothing is stored.
        g_now = 10.4f;
        c.progress(50.0, 7, 0.4, "searching", 0, 44, 0);
        EXPECT_EQ(r.iteration, -1);
        // Exactly one second after the notice: published.
        g_now = 11.0f;
        // 11.0 less 10.0 is exactly 1 in float, so this checks that the limit itself already
        // publishes, with no rounding involved.
        c.progress(49.0, 8, 1.0, "searching", 0, 43, 0);
        EXPECT_EQ(r.iteration, 8);
        EXPECT_EQ(r.scheduleBest, 43.0);
        EXPECT_EQ(r.errorMessage, "searching");
        // 0.4 s after that publication: the record keeps the earlier values.
        g_now = 11.4f;
        // 11.4 is 1.4 s after the notice but only 0.4 s after the last publication, so holding
        // this call back shows that a publication restarts the interval too.
        c.progress(40.0, 9, 1.4, "later", 0, 40, 0);
        EXPECT_EQ(r.iteration, 8);
        EXPECT_EQ(r.scheduleBest, 43.0);
        g_now = 12.5f;
        c.progress(40.0, 10, 2.5, "later", 0, 40, 0);
        EXPECT_EQ(r.iteration, 10);
        // Both passes share r. Putting -1 back keeps the next pass's held-back check from resting
        // on the notice clearing iteration 10.
        r.iteration = -1;
        r.scheduleBest = -1.0;
    }
}

TEST_F(SchedBridge, FailuresOfBothCopiesAreNeverThrottled) {
    struct Case {
        bool rcpsp;
        int kind;
        int type;
        const char* text;
    };
    // The same kind means different things in the two copies: kind 1 gives code 7 in sched and 65
    // in rcpsp, kind 2 gives 66 and 7. Kinds 11 and 0 have no text and expect an empty message
    // with code -1. Texts are compared exactly, trailing blanks and newlines included.
    const Case cases[] = {
        {false, 1, 7, "<<KELVO 7>> internal error. [rcpsp]"},
        {false, 2, 66, "<<KELVO 66>> can't find feasible solution. "},
        {false, 3, 66, "<<KELVO 66>> can't find feasible solution. [user termination]"},
        {false, 4, 68, "<<KELVO 68>> can't open saveFile for restart\n"},
        {false, 5, 69, "<<KELVO 69>> can't open loadFile for restart\n"},
        {false, 8, 66, "<<KELVO 66>> can't find feasible solution. [time limit]"},
        {false, 9, 66, "<<KELVO 66>> can't find feasible solution. [no mode vector meets the non-renewable limits]"},
        {false, 10, 66, "<<KELVO 66>> can't find feasible solution. [iteration limit]"},
        {false, 11, -1, ""},
        {true, 1, 65, "<<KELVO 65>> failed to genelating initial solution"},
        {true, 2, 7, "<<KELVO 7>> internal error. [rcpsp]"},
        {true, 3, 65, "<<KELVO 65>> failed to genelating initial solution [user termination]"},
        {true, 4, 68, "<<KELVO 68>> can't open saveFile for restart\n"},
        {true, 5, 69, "<<KELVO 69>> can't open loadFile for restart\n"},
        {true, 0, -1, ""},
    };
    g_now = 3.0f;
    sched_report_parameters_set(1, 1, 1, 1, 0, 0, 0);
    rcpsp_report_parameters_set(1, 1, 1, 1, 0, 0, 0);
    // The clock stays at 3.0 throughout, so no time passes between calls. As the cases share one
    // record, the rows without text also show that an earlier message and code are overwritten.
    for (const Case& c : cases) {
        // Right after the notice: a progress call would be held back.
        if (c.rcpsp)
            rcpsp_report_failure(c.kind, 12, 77.0, 0.5, 40, 2);
        else
            sched_report_failure(c.kind, 12, 77.0, 0.5, 40, 2);
        EXPECT_EQ(r.errorMessage, c.text) << c.kind;
        EXPECT_EQ(r.errorCode, c.type) << c.kind;
        EXPECT_EQ(r.iteration, 12);
        // The rcpsp copy stores best -1 and status 5 whatever it is given.
        EXPECT_EQ(r.softPenaltyCopy, c.rcpsp ? -1.0 : 77.0) << c.kind;
        EXPECT_EQ(r.errorFlag, c.rcpsp ? 5 : 2) << c.kind;
    }
}

TEST_F(SchedBridge, InvalidOrdersNameBothActivities) {
    // Kind 1 is the precedence message 71 in this copy, while the rcpsp copy uses kind 1 for
    // message 70 and kind 2 for 71. The best value 5.0 is passed in but -1 is stored.
    sched_report_invalid_initial_order(1, 0, 5.0, 0.1, -1, 1, "a3", "a7");
    EXPECT_EQ(r.errorMessage,
              "<<KELVO 71>> initial order is invalid. a3's order have to be previous to a7 by way of precedence.\n");
    EXPECT_EQ(r.errorCode, 71);
    EXPECT_EQ(r.errorFlag, 5);
    EXPECT_EQ(r.softPenaltyCopy, -1.0);
    rcpsp_report_invalid_initial_order(1, 0, 5.0, 0.1, -1, 1, "x", "y");
    EXPECT_EQ(r.errorMessage,
              "<<KELVO 70>> initial order is invalid between x and y . activities related imprecedene have to "
              "continue.\n");
    EXPECT_EQ(r.errorCode, 70);
    rcpsp_report_invalid_initial_order(2, 0, 5.0, 0.1, -1, 1, "p", "q");
    EXPECT_EQ(r.errorMessage,
              "<<KELVO 71>> initial order is invalid. p's order have to be previous to q by way of precedence.\n");
    EXPECT_EQ(r.errorCode, 71);
    sched_report_invalid_initial_order(3, 0, 5.0, 0.1, -1, 1, "p", "q");
    EXPECT_EQ(r.errorMessage, "");
    EXPECT_EQ(r.errorCode, -1);
    // Names too long for the buffer: cut whole characters, never past it.
    std::string longName;
    // 600 characters of 3 bytes make 1800 bytes, well past the 1023 allowed below.
    for (int k = 0; k < 600; ++k) longName += "\xe4\xbd\x9c";  // a 3-byte character
    rcpsp_report_invalid_initial_order(1, 0, 0.0, 0.0, -1, 1, longName.c_str(), "b");
    EXPECT_LE(r.errorMessage.size(), 1023u);
    EXPECT_EQ(r.errorMessage.rfind("<<KELVO 70>> initial order is invalid between ", 0), 0u);
    // The prefix is 46 bytes, which leaves 977 of the 1023. That is 325 whole characters and 2
    // bytes over, so a plain byte cut would split a character and fail here; a clean cut gives at
    // most 1021.
    EXPECT_EQ((r.errorMessage.size() - std::string("<<KELVO 70>> initial order is invalid between ").size()) % 3, 0u);
}

TEST_F(SchedBridge, FinalReportKeepsAnEarlierReasonForCodeZero) {
    const char* texts[] = {"All_constraints_satisfied", "End_by_Iteration_limit", "End_by_CPU_time_limit",
                           "End_by_user_termination", "End_by_numerical_error"};
    // The loop ends on reason 5, so its text is the one that the call with code 0 below has to
    // leave in place.
    for (int reason = 1; reason <= 5; ++reason) {
        sched_report_final(reason, 100, 3.0, 2.0, 43);
        ASSERT_NE(r.terminateReason, nullptr);
        EXPECT_STREQ(r.terminateReason, texts[reason - 1]);
    }
    // Code 0 keeps only the reason; the iteration, residual and optimum are still replaced by this
    // call's numbers.
    sched_report_final(0, 250, 1.0, 4.0, 41);
    EXPECT_STREQ(r.terminateReason, "End_by_numerical_error");
    EXPECT_EQ(r.iteration, 250);
    EXPECT_EQ(r.optimal, 41.0);
    EXPECT_EQ(r.residual, 1.0);
    EXPECT_EQ(r.errorFlag, 0);
    EXPECT_EQ(r.errorMessage, "");
}

TEST_F(SchedBridge, RunClockOfTheRcpspEngine) {
    // The start call takes the clock's reading as its zero, so the elapsed time is 9.5 - 7.25 =
    // 2.25, exact in binary.
    g_run = 7.25;
    rcpsp_start_clock();
    g_run = 9.5;
    EXPECT_DOUBLE_EQ(rcpsp_elapsed(), 2.25);
}

}  // namespace
