// Message 233: the reports of failed math calls (through the callback) and
// of floating-point traps (end to end through a guarded run that sets its
// recovery point, arms the trap and fails).
#include "runtime/math_error.h"

#include <fenv.h>
#include <setjmp.h>
#include <signal.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#include "platform/fp_traps.h"
#include "runtime/frontend.h"
#include "runtime/msg.h"
#include "runtime/reset_hooks.h"
#include "runtime/run_info.h"
#include "support/test_support.h"

namespace {

using testsupport::escape;
using testsupport::read_file;
using testsupport::RecordingListener;

// Set by SetUp and used on both sides of a death test: the child writes the two files, the parent
// reads them. They are globals because the hooks are plain functions without an argument for them.
std::string g_log_path;
std::string g_stdout_path;

void log_line(const std::string& line) {
    // Opened and closed for each line, so the text has reached the file before the process ends
    // and keeps its order with what the listener writes to the same path.
    std::FILE* f = std::fopen(g_log_path.c_str(), "a");
    std::fprintf(f, "%s\n", line.c_str());
    std::fclose(f);
}

// Runs inside the fatal exit: the trap must be given back by then.
void log_trap_state() {
    // The line reads trap, armed flag, mask of unmasked exceptions. "trap|0|0" means that the trap
    // is off and no exception is unmasked.
    log_line("trap|" + std::to_string(platform::fpe_trap_armed()) + "|" + std::to_string(fegetexcept()));
}

// A stand-in for the derivative engine: asked to record the failing node,
// it has a location text for the context line.
bool g_location_recorded = false;
void record_failure_location() { g_location_recorded = true; }
bool take_evaluation_error_text(const char** text) {
    // Answers once per recorded failure. A report that did not record the location first gets no
    // text here, so the expected context line also proves that the recording took place.
    if (!g_location_recorded) return false;
    g_location_recorded = false;
    *text = "x/y of \"c1\"";
    return true;
}
bool g_refreshing = false;
bool refreshing_initial_value() { return g_refreshing; }

const char kContext[] = "\tx/y of \"c1\"\n";

std::string location_line(MessageLanguage lang) {
    return lang == MessageLanguage::English ? "Error occurred in tarnel2.tvk:19\n"
                                            : "tarnel2.tvkの19行目の実行中にエラーが起きました．\n";
}

std::string first_line(MessageLanguage lang) {
    return lang == MessageLanguage::English ? "<<TALVIK 233>> Floating point arithmetic error.\n"
                                            : "<<TALVIK 233>> 浮動小数点例外が発生しました。\n";
}

// What the listener gets from the fatal exit after `report`.
std::string status_log(const std::string& report) {
    // The last '>' of a report closes "<<TALVIK 233>>", since neither the descriptions nor the
    // context line contain one. The first cell of the row is everything up to it, location line
    // included; the second starts two characters on, after the space.
    std::size_t gt = report.rfind('>');
    return "row|ステータス|モデル記述エラー発生\nrow|" + escape(report.substr(0, gt + 1)) + "|" +
           escape(report.substr(gt + 2)) + "\nfinish|Finish\n";
}

// Guarded work as the solve driver runs it: the recovery point in this
// frame first, then the trap.
[[noreturn]] void guarded_run(void (*work)()) {
    // Static, because the trap jumps through it after being given only its address.
    static sigjmp_buf recovery;
    // Returns 0 when the point is set and nonzero when the trap jumps back here, which leads to
    // the report. The jump needs this frame to be alive, so the call cannot move into a helper
    // that returns before the work. The 1 saves the signal mask, so that SIGFPE does not stay
    // blocked after the jump out of its handler.
    if (sigsetjmp(recovery, 1) != 0) fpe_handler();
    // Statuses 4 and 5 differ from the expected 1, so a failed test tells whether arming failed or
    // the work came back.
    if (!platform::arm_fpe_trap(&recovery)) std::exit(4);
    work();
    platform::disarm_fpe_trap();
    std::exit(5);  // the work was meant to fail
}

// Volatile operands keep the compiler from computing the results in advance or dropping them: the
// operation has to run while the trap is armed.
volatile double g_zero = 0.0;
volatile double g_one = 1.0;
volatile double g_big = 1000.0;
volatile double g_sink = 0.0;

class MathErrorReport : public testing::Test {
protected:
    void SetUp() override {
        g_log_path = tmp_.path() + "/log";
        g_stdout_path = tmp_.path() + "/stdout";
    }
    void TearDown() override {
        // Listener, sources, handler, language and position belong to the whole process, so each
        // is put back for the next test.
        set_aux_output_listener(nullptr);
        set_error_context_sources(ErrorContextSources{});
        set_math_error_sources(MathErrorSources{});
        set_math_error_handler(nullptr);
        set_message_language(MessageLanguage::Japanese);
        set_source_position(-1, "");
        // Covers a test that armed the trap in this process and left before its own disarm.
        platform::disarm_fpe_trap();
        g_location_recorded = false;
        g_refreshing = false;
    }

    // In the death-test child: output to a file, a listener, a model line,
    // the fake derivative engine.
    static void start_child(MessageLanguage lang) {
        std::freopen(g_stdout_path.c_str(), "w", stdout);
        // Static, since the fatal exit calls the listener long after this function has returned.
        static RecordingListener listener;
        listener.log_path = g_log_path;
        set_aux_output_listener(&listener);
        register_fatal_reset_hook(log_trap_state);
        set_message_language(lang);
        set_source_position(19, "tarnel2.tvk");
        ErrorContextSources context;
        context.take_evaluation_error_text = take_evaluation_error_text;
        set_error_context_sources(context);
        MathErrorSources sources;
        sources.record_failure_location = record_failure_location;
        sources.refreshing_initial_value = refreshing_initial_value;
        set_math_error_sources(sources);
    }

    // The cases of one test share the two files, and the log is opened for appending, so text of
    // the previous case would otherwise remain.
    void clear_files() {
        std::remove(g_log_path.c_str());
        std::remove(g_stdout_path.c_str());
    }

    testsupport::TempDir tmp_;
};

struct CallbackCase {
    MessageLanguage lang;
    MathErrorRecord record;
    // Expected text between the message's first line and the context line.
    const char* description;
};

// Carries the current case to callback_under_trap, which can take no argument because guarded_run
// accepts only void(*)().
MathErrorRecord g_record;
MessageLanguage g_lang;

// The callback under a live trap: every report but the underflow one ends
// the run with status 1 and gives the trap back first.
void callback_under_trap() { talvik_matherr(g_record); }

TEST_F(MathErrorReport, FatalKindsPrintTheirReportAndEndTheRun) {
    const MessageLanguage EN = MessageLanguage::English, JA = MessageLanguage::Japanese;
    // A record is kind, function name, two arguments and the return value. The second argument is
    // often set where it must not appear: {sqrt, -4, 7} prints sqrt(-4). In these cases it is
    // printed for pow and atan2 on a domain error and for pow on singularity and overflow; atan2
    // on singularity shows only the first. Kind 9 ends in the same general text as the partial
    // loss.
    const CallbackCase cases[] = {
        {EN, {kMathErrDomain, "log", -1, 0, 0},
         "log: Argument domain error was occured.\nlog(-1) can not be calculated.\n"
         "\tThis error also arises in computing pow(-1,x).\n"},
        {JA, {kMathErrDomain, "log", -1, 0, 0},
         "log: 引数の範囲エラーです。\nlog(-1) は計算することができません。\n"
         "\tこのエラーは pow(-1,x) の計算でも起こります．\n"},
        {EN, {kMathErrDomain, "atan2", 0, -0.5, 0},
         "atan2: Argument domain error was occured.\natan2(0,-0.5) can not be calculated.\n"},
        {JA, {kMathErrDomain, "pow", -8, 0.25, 0}, "pow: 引数の範囲エラーです。\npow(-8,0.25) は計算することができません。\n"},
        {JA, {kMathErrDomain, "sqrt", -4, 7, 0}, "sqrt: 引数の範囲エラーです。\nsqrt(-4) は計算することができません。\n"},
        {EN, {kMathErrSingularity, "pow", 0, -1, 0}, "pow: Invalid argument of pow.\npow(0,-1) can not be calculated.\n"},
        {JA, {kMathErrSingularity, "pow", 0, -1, 0}, "pow: pow の引数が無効です。\npow(0,-1) は計算することができません。\n"},
        {EN, {kMathErrSingularity, "log", 0, 3, 0}, "log: Invalid argument.\nlog(0) can not be calculated.\n"},
        {JA, {kMathErrSingularity, "atan2", 0, 3, 0}, "atan2: 引数が無効です。\natan2(0) は計算することができません。\n"},
        {EN, {kMathErrOverflow, "pow", 10, 400, 0}, "pow: Overflow occured.\npow(10,400) can not be calculated.\n"},
        {JA, {kMathErrOverflow, "exp", 1000, 2, 0}, "exp: オーバーフローしました。\nexp(1000) は計算することができません。\n"},
        {EN, {kMathErrTotalLoss, "sin", 1e300, 2, 0}, "sin: Total loss of precision.\nsin(1e+300)\n"},
        {JA, {kMathErrTotalLoss, "sin", 1e300, 2, 0}, "sin: 有効桁数のすべてが失われました。\nsin(1e+300)\n"},
        {EN, {kMathErrPartialLoss, "exp", 1, 2, 0}, "expOther floating error was occured.\nexp(1) \n"},
        {JA, {9, "pow", 2.5, 2, 0}, "pow他の浮動小数点例外が発生しました。\npow(2.5) \n"},
    };
    for (const CallbackCase& c : cases) {
        SCOPED_TRACE(c.description);
        clear_files();
        g_record = c.record;
        g_lang = c.lang;
        EXPECT_EXIT(
            {
                start_child(g_lang);
                guarded_run(callback_under_trap);
            },
            testing::ExitedWithCode(1), "");
        std::string report = location_line(c.lang) + first_line(c.lang) + c.description + kContext;
        EXPECT_EQ(read_file(g_stdout_path), report);
        // The trap line comes first: the trap is off and the masks are back before the listener
        // receives the text.
        EXPECT_EQ(read_file(g_log_path), "trap|0|0\n" + status_log(report));
    }
}

TEST_F(MathErrorReport, UnderflowIsReportedAndTheRunGoesOnUnderTheSameTrap) {
    struct Case {
        MessageLanguage lang;
        const char* description;
    } cases[] = {
        {MessageLanguage::English, "pow: Underflow occured.\npow(1e-200,2) can not be calculated exactly.\n"},
        {MessageLanguage::Japanese, "pow: アンダーフローしました。\npow(1e-200,2) は正確には計算されません。\n"},
    };
    // Runs in the test process itself, without a child, so the sources are set here and not by
    // start_child. refreshing_initial_value stays unset.
    set_source_position(19, "tarnel2.tvk");
    ErrorContextSources context;
    context.take_evaluation_error_text = take_evaluation_error_text;
    set_error_context_sources(context);
    MathErrorSources sources;
    sources.record_failure_location = record_failure_location;
    set_math_error_sources(sources);
    static sigjmp_buf recovery;
    // Reached a second time only if a trap fires below, which an underflow report must not cause.
    if (sigsetjmp(recovery, 1) != 0) FAIL() << "trap fired";
    ASSERT_TRUE(platform::arm_fpe_trap(&recovery));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.description);
        set_message_language(c.lang);
        testing::internal::CaptureStdout();
        int r = talvik_matherr({kMathErrUnderflow, "pow", 1e-200, 2, 0});
        std::string out = testing::internal::GetCapturedStdout();
        std::string report = location_line(c.lang) + first_line(c.lang) + c.description + kContext;
        // Underflow is the kind that returns to the caller; the value 1 and the following checks
        // could not be reached after a fatal exit.
        EXPECT_EQ(r, 1);
        EXPECT_EQ(out, report);
        EXPECT_EQ(message_buffer_text(), report);
        EXPECT_TRUE(platform::fpe_trap_armed());
        // Division by zero and overflow must still be unmasked, or a later failure in the run
        // would pass unnoticed.
        EXPECT_EQ(fegetexcept() & (FE_DIVBYZERO | FE_OVERFLOW), FE_DIVBYZERO | FE_OVERFLOW);
    }
    platform::disarm_fpe_trap();
}

// After an underflow report a division by zero in the same run is still a
// reported trap with status 1, not a death by signal.
void underflow_then_divide() {
    talvik_matherr({kMathErrUnderflow, "pow", 1e-200, 2, 0});
    g_sink = g_one / g_zero;
}

TEST_F(MathErrorReport, DivisionAfterAnUnderflowReportIsStillReported) {
    const MessageLanguage JA = MessageLanguage::Japanese;
    EXPECT_EXIT(
        {
            start_child(MessageLanguage::Japanese);
            guarded_run(underflow_then_divide);
        },
        testing::ExitedWithCode(1), "");
    std::string underflow = location_line(JA) + first_line(JA) +
                            "pow: アンダーフローしました。\npow(1e-200,2) は正確には計算されません。\n" + kContext;
    std::string trap = location_line(JA) + first_line(JA) + "\t零除算あるいは log(0) を計算しようとしました．\n" + kContext;
    // Both reports are on stdout, but the listener has only the second: the underflow report did
    // not go through the fatal exit.
    EXPECT_EQ(read_file(g_stdout_path), underflow + trap);
    EXPECT_EQ(read_file(g_log_path), "trap|0|0\n" + status_log(trap));
}

void divide_by_zero() { g_sink = g_one / g_zero; }
void zero_by_zero() { g_sink = g_zero / g_zero; }
// The largest double is about e to the 709.78, so exp(1000) overflows.
void exp_overflow() { g_sink = std::exp(g_big); }
// A signal sent without any arithmetic behind it carries none of the known causes and gets the
// text for other exceptions.
void raise_fpe() { raise(SIGFPE); }

struct TrapCase {
    MessageLanguage lang;
    void (*work)();
    // Exceptions unmasked before the trap is armed, and at the same time the mask expected in the
    // log once it has been given back; 0 unmasks none.
    int unmasked_before;
    bool refreshing;
    const char* cause;
};
TrapCase g_trap;

TEST_F(MathErrorReport, TrapEndsTheRunWithTheCauseAndTheFailingOperation) {
    const MessageLanguage EN = MessageLanguage::English, JA = MessageLanguage::Japanese;
    const TrapCase cases[] = {
        {JA, divide_by_zero, 0, false, "\t零除算あるいは log(0) を計算しようとしました．\n"},
        {EN, divide_by_zero, 0, false, "\tDivided by zero or try to compute log(0).\n"},
        {JA, exp_overflow, 0, true, "\tオーバーフローしました．\n"},
        {EN, exp_overflow, 0, false, "\tOverflow in calclation.\n"},
        {JA, raise_fpe, 0, false, "\t 0割り，オーバーフロー，不正値以外のエラーです．\n"},
        {EN, raise_fpe, 0, false, "\t Exception other than 0div,overflow,invalid value.\n"},
        // Invalid traps only where it was unmasked before; the masks then go back to that.
        {JA, zero_by_zero, FE_INVALID, false, "\t不正な数です．\n"},
        {EN, zero_by_zero, FE_INVALID, false, "Invalid number detected.\n"},
    };
    for (const TrapCase& c : cases) {
        SCOPED_TRACE(c.cause);
        clear_files();
        g_trap = c;
        EXPECT_EXIT(
            {
                start_child(g_trap.lang);
                g_refreshing = g_trap.refreshing;
                feenableexcept(g_trap.unmasked_before);
                guarded_run(g_trap.work);
            },
            testing::ExitedWithCode(1), "");
        std::string report = location_line(c.lang) + first_line(c.lang) + c.cause + kContext;
        // The blank line for a refreshed initial value is on the stream only.
        EXPECT_EQ(read_file(g_stdout_path), (c.refreshing ? "\n" : "") + report);
        EXPECT_EQ(read_file(g_log_path),
                  "trap|0|" + std::to_string(c.unmasked_before) + "\n" + status_log(report));
    }
}

// A stand-in for the elementary functions' recording double.
MathErrorRecord g_seen;
// Returns 7 where the default handler returns 1 for an underflow, so the result tells which of the
// two ran.
int recording_handler(const MathErrorRecord& record) {
    g_seen = record;
    return 7;
}

TEST_F(MathErrorReport, HookDispatchesToTheHandlerInEffect) {
    EXPECT_EQ(math_error_handler(), &talvik_matherr);
    set_math_error_handler(recording_handler);
    EXPECT_EQ(math_error_handler(), &recording_handler);
    // The handler in effect receives the record unchanged, and its return value is passed on.
    EXPECT_EQ(talvik_report_math_error({kMathErrOverflow, "exp", 800, 0, HUGE_VAL}), 7);
    EXPECT_EQ(g_seen.kind, kMathErrOverflow);
    EXPECT_STREQ(g_seen.name, "exp");
    EXPECT_EQ(g_seen.arg1, 800);
    EXPECT_EQ(g_seen.retval, HUGE_VAL);

    // Null selects the default handler again; it does not switch reporting off.
    set_math_error_handler(nullptr);
    EXPECT_EQ(math_error_handler(), &talvik_matherr);
    testing::internal::CaptureStdout();
    EXPECT_EQ(talvik_report_math_error({kMathErrUnderflow, "exp", -800, 0, 0}), 1);
    std::string out = testing::internal::GetCapturedStdout();
    // The text shows that the default handler really ran, and that exp is printed with its first
    // argument only.
    EXPECT_NE(out.find("exp(-800) は正確には計算されません。\n"), std::string::npos) << out;
}

}  // namespace
