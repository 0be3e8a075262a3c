/*
 * Checks how geterr turns a phase and a code into a status, a message number and a text padded
 * with blanks. Most cases are table lookups that depend on the two inputs alone. Codes 28 and 29
 * of phase 1 also depend on why the search stopped, so those tests first run bb_progress with
 * hooks that trip the wanted rule, then call geterr. The fixture resets that shared progress state
 * and the control word around each test.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <string>

#include "front/geterr.h"
#include "kelvo/solve_hooks.h"
#include "kelvo/solve_progress.h"

namespace {

// The branch-and-bound end reason is set the way the search sets it: a
// progress event that trips a stop rule.
int g_memLimit = -1;
// Negative turns the gap rule off. The hooks are lambdas without captures, so their settings have
// to live in globals.
double g_gapTol = -1.0;
int64_t g_used = 0;
// Reports 4096 MB of available physical memory, so a limit of -1 does not trip and only g_used
// against a positive limit can cause a memory stop.
int64_t fake_memory(int64_t* v, int64_t* w, int64_t* p) {
    *v = *w = 0;
    *p = int64_t(4096) << 20;
    return g_used;
}

class GeterrTest : public ::testing::Test {
protected:
    SolveHooks savedSolveHooks_ = solve_hooks();
    void SetUp() override {
        solve_hooks() = SolveHooks();
        solve_hooks().memory_report = fake_memory;
        solve_hooks().bb_memory_limit_mb = [] { return g_memLimit; };
        solve_hooks().bb_gap_tolerance = [] { return g_gapTol; };
        g_memLimit = -1;
        g_gapTol = -1.0;
        g_used = 0;
        reset_progress();
        set_solve_run_control_word(0);
    }
    void TearDown() override {
        // Done before the saved hooks come back, because reset_progress itself calls a hook.
        reset_progress();
        solve_hooks() = savedSolveHooks_;
        set_solve_run_control_word(0);
    }

    // Runs geterr on a message buffer pre-filled with 'X'.
    struct Out {
        int status, number;
        std::string msg;
    };
    Out run(int phase, int code) {
        char buf[kGeterrMessageLength + 1];
        // The X filling shows which bytes geterr wrote: blanks must replace it after a text, and
        // it must survive when no message is given.
        std::string(kGeterrMessageLength, 'X').copy(buf, kGeterrMessageLength);
        // The terminator lies just past the length handed to geterr, so the buffer can be read as
        // a C string although the text fills its whole length with blanks.
        buf[kGeterrMessageLength] = '\0';
        // Starting from -1 makes an output that was not written differ from the expected values,
        // which are 0 or more.
        Out o{-1, -1, ""};
        EXPECT_EQ(geterr(&phase, &code, buf, &o.status, &o.number, kGeterrMessageLength), 0);
        o.msg = buf;
        return o;
    }
    static std::string padded(const std::string& s) {
        // The text must fit the message length, because the subtraction is unsigned and would wrap
        // round.
        return s + std::string(kGeterrMessageLength - s.size(), ' ');
    }
};

TEST_F(GeterrTest, TablesGiveStatusNumberAndPaddedText) {
    struct Case {
        int phase, code, status, number;
        const char* text;
    };
    // Phase 2 codes above 100 are 100 plus flags: 1 equality, 2 constraint, 4 bound, 8 wrong sign
    // of a reduced cost, 16 substituted bound, 32 objective too large. Primal violations are named
    // first, then 8, 16 and 32 in that order. So 109 = 100 + 8 + 1 reports the equality, 148 = 100
    // + 32 + 16 the substituted bound, and 105 = 100 + 4 + 1 has a combined text of its own.
    const Case cases[] = {
        {0, 5, 10, 2, "<<KELVO 2>> infeasible(linear constraints and variable bounds)."},
        {0, 2, 5, 1, "<<KELVO 1>> memory error in preprocessing."},
        {0, 124, 5, 124, "<<KELVO 124>> No SDP constraint is detected."},
        {0, 11, 5, 7, "<<KELVO 7>> internal error. [prep]"},
        {0, 99, 5, 7, "<<KELVO 7>> internal error. [prep]"},
        {1, 6, 10, 11, "<<KELVO 11>> infeasible."},
        {1, 101, 10, 40, "<<KELVO 40>> SQP iteration limit exceeded."},
        {1, 102, 10, 41, "<<KELVO 41>> SQP internal error."},
        {1, 10, 5, 7, "<<KELVO 7>> internal error. [mncal]"},
        {1, 24, 10, 20, "<<KELVO 20>> MIP iter. failed  (no feas.sol.)."},
        {1, 122, 5, 122, "<<KELVO 122>> minus stepsize detected"},
        // The interior-point timeout and the simplex/asqp one, worded apart.
        {1, 15, 10, 39, "<<KELVO 39>> IPM iteration timeout."},
        {1, 36, 10, 39, "<<KELVO 39>> iteration timeout."},
        {1, 3, 5, 7, "<<KELVO 7>> internal error. [geterr]"},
        {2, 2, 10, 7, " memory error in outabc       "},
        {2, 50, 10, 7, "restoration of solution failed"},
        {2, 100, 10, 7, "restoration of solution failed"},
        {2, 101, 10, 36, "<<KELVO 36>> Equality constraint violated."},
        {2, 102, 10, 35, "<<KELVO 35>> Constraint violated."},
        {2, 103, 10, 35, "<<KELVO 35>> Constraint violated."},
        {2, 104, 10, 33, "<<KELVO 33>> Bound violated."},
        {2, 105, 10, 34, "<<KELVO 34>> Bound and Constraint violated."},
        {2, 107, 10, 34, "<<KELVO 34>> Bound and Constraint violated."},
        // A reduced cost of the wrong sign; a primal violation beside it is named first.
        {2, 108, 10, 128, "<<KELVO 128>> Dual feasibility violated."},
        {2, 109, 10, 36, "<<KELVO 36>> Equality constraint violated."},
        {2, 112, 10, 33, "<<KELVO 33>> Bound violated."},
        {2, 115, 10, 34, "<<KELVO 34>> Bound and Constraint violated."},
        {2, 116, 10, 129, "<<KELVO 129>> integer variable at 2e9 for a missing bound (result not proved)."},
        {2, 120, 10, 33, "<<KELVO 33>> Bound violated."},  // a violation is told first
        {2, 124, 10, 128, "<<KELVO 128>> Dual feasibility violated."},  // a wrong sign before a substituted bound
        {2, 132, 10, 130, "<<KELVO 130>> objective value above 1e49 (no value to report)."},
        {2, 148, 10, 129, "<<KELVO 129>> integer variable at 2e9 for a missing bound (result not proved)."},
        {2, 133, 10, 36, "<<KELVO 36>> Equality constraint violated."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "phase " << c.phase << " code " << c.code);
        Out o = run(c.phase, c.code);
        EXPECT_EQ(o.status, c.status);
        EXPECT_EQ(o.number, c.number);
        EXPECT_EQ(o.msg, padded(c.text));
    }
    EXPECT_EQ(std::string(" memory error in outabc       ").size(), 30u);
}

TEST_F(GeterrTest, CodeZeroLeavesTheMessageInAnyPhase) {
    // Phases 3 and -1 are unknown, yet with code 0 they return normally, so the code has to be
    // looked at before the phase is rejected.
    for (int phase : {0, 1, 2, 3, -1}) {
        Out o = run(phase, 0);
        EXPECT_EQ(o.status, 0);
        EXPECT_EQ(o.number, 0);
        EXPECT_EQ(o.msg, std::string(kGeterrMessageLength, 'X'));
    }
}

TEST_F(GeterrTest, ShortBufferTakesTheTextsFirstBytes) {
    // Twelve dots and a terminator. Only 12 is passed as the length, so the terminator must
    // survive, and the text is cut right after "<<KELVO 11>>", which is 12 characters long.
    char buf[13] = "............";
    int phase = 1, code = 6, status = 0, number = 0;
    geterr(&phase, &code, buf, &status, &number, 12);
    EXPECT_EQ(std::string(buf), "<<KELVO 11>>");
}

TEST_F(GeterrTest, BranchAndBoundEndsFollowTheEndReason) {
    // reason 1: the memory limit; reason 2: the gap; anything else a user stop
    auto trip = [&](int reason) {
        // Clears what the previous case left behind, so that its end reason cannot decide this
        // one.
        reset_progress();
        g_memLimit = -1;
        g_gapTol = -1.0;
        g_used = 0;
        if (reason == 1) {
            g_memLimit = 100;
            g_used = int64_t(101) << 20;
        }
        if (reason == 2) g_gapTol = 0.5;
        // Incumbent and bound are equal, so the gap is 0: below a tolerance of 0.5, but ignored at
        // -1. For reason 1, 101 MB used exceeds the limit of 100. For reason 0 neither rule trips,
        // and the word is set by hand with no reason recorded.
        bb_progress(1, 0, 10.0, 10.0, 1, 1);
        if (reason == 0) set_solve_run_control_word(2);  // a user stop
    };
    struct Case {
        int code, reason, number;
        const char* text;
    };
    // Code 28 is the end with a feasible solution and 29 the one without. The gap stop gives
    // number 45 for both, and only the text tells them apart, by 45b.
    const Case cases[] = {
        {28, 1, 43, "<<KELVO 43>> B&B memory error (with feas.sol.)."},
        {28, 2, 45, "<<KELVO 45>> B&B gap reaches under the limit."},
        {28, 0, 31, "<<KELVO 31>> B&B terminated by user (with feas.sol.)."},
        {29, 1, 44, "<<KELVO 44>> B&B memory error (no feas.sol.)."},
        {29, 2, 45, "<<KELVO 45b>> B&B gap reaches under the limit."},
        {29, 0, 32, "<<KELVO 32>> B&B terminated by user (no feas.sol.)."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "code " << c.code << " reason " << c.reason);
        trip(c.reason);
        EXPECT_EQ(solve_run_control_word(), 2);
        Out o = run(1, c.code);
        EXPECT_EQ(o.status, 10);
        EXPECT_EQ(o.number, c.number);
        EXPECT_EQ(o.msg, padded(c.text));
        // Calling geterr uses up the stop: the control word, 2 before the call, is 0 afterwards.
        EXPECT_EQ(solve_run_control_word(), 0);
    }
}

// The statement runs in a child process, which must exit with code 1 from inside geterr; returning
// normally would fail the test. Flushing comes before dup2 so that text already buffered still
// goes to the old standard output. The pattern allows one or more blanks before the 3.
TEST_F(GeterrTest, UnknownPhaseWithACodeEndsTheRun) {
    // standard output goes to standard error, where the death test reads it
    EXPECT_EXIT(
        {
            std::fflush(stdout);
            dup2(2, 1);
            run(3, 1);
        },
        testing::ExitedWithCode(1), "Unknown phase\\. iphase = +3");
}

}  // namespace
