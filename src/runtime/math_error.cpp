// Message 233: the report after a floating-point trap and the reports of
// failed elementary-function calls.
#include "runtime/math_error.h"

#include <cstring>

#include "platform/fp_traps.h"
#include "runtime/msg.h"

namespace {

// Reports floating-point failures as message 233 and decides whether the run goes on. A failed
// elementary-function call comes in through the handler in effect, by default talvik_matherr; a
// trap comes in through fpe_handler. Both note the failure place, rewind the message buffer, then
// print the location line, the first line, the cause and the context line, in that order. An
// underflow returns 1 to the caller; the other reports close the buffer and take the fatal exit.
MathErrorSources g_sources;
MathErrorHandler g_handler = nullptr;

bool english() { return message_language() == MessageLanguage::English; }

// The match is exact and a null name matches nothing, so an unnamed record is reported as a
// one-argument function.
bool named(const MathErrorRecord& r, const char* name) { return r.name && std::strcmp(r.name, name) == 0; }

const char* name_of(const MathErrorRecord& r) { return r.name ? r.name : ""; }

// Has to run before print_error_context, so that the context line can name the place recorded
// here; an empty slot is skipped.
void record_failure_location() {
    if (g_sources.record_failure_location) g_sources.record_failure_location();
}

void print_first_line() {
    if (english())
        MsgOut << "<<TALVIK 233>> Floating point arithmetic error." << "\n";
    else
        MsgOut << "<<TALVIK 233>> 浮動小数点例外が発生しました。\n";
}

// MsgOut formats doubles with %g, so pow with -2 and 0.5 gives "(-2,0.5)", rounded to six
// significant digits.
void print_args(const MathErrorRecord& r, bool two) {
    MsgOut << "(" << r.arg1;
    if (two) MsgOut << "," << r.arg2;
    MsgOut << ")";
}

// name, title, name(args), ending
void kind_report(const MathErrorRecord& r, const char* title_ja, const char* title_en, bool two,
                 const char* end_ja, const char* end_en) {
    // A domain error of log(-1) in English gives "log: Argument domain error was occured." and
    // then "log(-1) can not be calculated."; title and ending bring their own newlines.
    MsgOut << name_of(r) << (english() ? title_en : title_ja);
    MsgOut << name_of(r);
    print_args(r, two);
    MsgOut << (english() ? end_en : end_ja);
}

const char kCannotJa[] = " は計算することができません。\n";
const char kCannotEn[] = " can not be calculated.\n";

[[noreturn]] void finish_fatal() {
    // Closing the buffer keeps its text, which fatal_exit then sends with the error status.
    msgout_finish();
    fatal_exit();
}

}  // namespace

void set_math_error_sources(const MathErrorSources& sources) { g_sources = sources; }
const MathErrorSources& math_error_sources() { return g_sources; }

void set_math_error_handler(MathErrorHandler handler) { g_handler = handler; }

MathErrorHandler math_error_handler() { return g_handler ? g_handler : talvik_matherr; }

int talvik_report_math_error(const MathErrorRecord& record) { return math_error_handler()(record); }

void matherr_domain_message(const MathErrorRecord& r) {
    bool two = named(r, "pow") || named(r, "atan2");
    kind_report(r, ": 引数の範囲エラーです。\n", ": Argument domain error was occured.\n", two, kCannotJa, kCannotEn);
    // A pow call with a negative base can surface as a failed log of that base: log(-2) adds a
    // line naming pow(-2,x).
    if (!two && named(r, "log")) {
        // The power function is computed through the logarithm.
        if (english())
            MsgOut << "\tThis error also arises in computing pow(" << r.arg1 << ",x).\n";
        else
            MsgOut << "\tこのエラーは pow(" << r.arg1 << ",x) の計算でも起こります．\n";
    }
    print_error_context();
}

void matherr_singularity_message(const MathErrorRecord& r) {
    if (named(r, "pow"))
        kind_report(r, ": pow の引数が無効です。\n", ": Invalid argument of pow.\n", true, kCannotJa, kCannotEn);
    else
        kind_report(r, ": 引数が無効です。\n", ": Invalid argument.\n", false, kCannotJa, kCannotEn);
    print_error_context();
}

void matherr_overflow_message(const MathErrorRecord& r) {
    kind_report(r, ": オーバーフローしました。\n", ": Overflow occured.\n", named(r, "pow"), kCannotJa, kCannotEn);
    print_error_context();
}

void matherr_underflow_message(const MathErrorRecord& r) {
    kind_report(r, ": アンダーフローしました。\n", ": Underflow occured.\n", named(r, "pow"),
                " は正確には計算されません。\n", " can not be calculated exactly.\n");
    print_error_context();
}

void matherr_tloss_message(const MathErrorRecord& r) {
    MsgOut << name_of(r) << (english() ? ": Total loss of precision.\n" : ": 有効桁数のすべてが失われました。\n");
    MsgOut << name_of(r) << "(" << r.arg1 << ")\n";
    print_error_context();
}

void matherr_other_message(const MathErrorRecord& r) {
    MsgOut << name_of(r) << (english() ? "Other floating error was occured.\n" : "他の浮動小数点例外が発生しました。\n");
    MsgOut << name_of(r) << "(" << r.arg1 << ") \n";
    print_error_context();
}

int talvik_matherr(const MathErrorRecord& record) {
    record_failure_location();
    // Only the reports that end the run give the trap of the solve back; after
    // an underflow the computation goes on under the same trap, so a later
    // division by zero in this solve is still reported.
    bool ends_run = record.kind != kMathErrUnderflow;
    if (ends_run) platform::disarm_fpe_trap();
    // Drops what an earlier message left in the buffer, so that the text sent at the fatal exit
    // holds this report alone.
    msgout_rewind();
    print_error_location();
    print_first_line();
    switch (record.kind) {
    case kMathErrDomain:
        matherr_domain_message(record);
        break;
    case kMathErrSingularity:
        matherr_singularity_message(record);
        break;
    case kMathErrOverflow:
        matherr_overflow_message(record);
        break;
    case kMathErrUnderflow:
        matherr_underflow_message(record);
        // The caller continues with record.retval, so the buffer is closed here instead of in
        // finish_fatal.
        msgout_finish();
        return 1;
    case kMathErrTotalLoss:
        matherr_tloss_message(record);
        break;
    // Partial loss, kind 6, has no case of its own and lands here together with unknown numbers.
    default:
        matherr_other_message(record);
        break;
    }
    finish_fatal();
}

void fpe_handler() {
    // Back to the state before the solve: a trap while the run is being
    // ended must not jump to the recovery point again.
    platform::disarm_fpe_trap();
    record_failure_location();
    msgout_rewind();
    // MsgStream bypasses the message buffer: the line break shows on the output without becoming
    // part of the text sent at exit.
    if (g_sources.refreshing_initial_value && g_sources.refreshing_initial_value()) MsgStream << "\n";
    print_error_location();
    print_first_line();
    bool en = english();
    switch (platform::last_fpe_cause()) {
    case platform::FpeCause::Invalid:
        MsgOut << (en ? "Invalid number detected.\n" : "\t不正な数です．\n");
        break;
    case platform::FpeCause::DivideByZero:
        MsgOut << (en ? "\tDivided by zero or try to compute log(0).\n" : "\t零除算あるいは log(0) を計算しようとしました．\n");
        break;
    case platform::FpeCause::Overflow:
        MsgOut << (en ? "\tOverflow in calclation.\n" : "\tオーバーフローしました．\n");
        break;
    default:
        MsgOut << (en ? "\t Exception other than 0div,overflow,invalid value.\n"
                      : "\t 0割り，オーバーフロー，不正値以外のエラーです．\n");
        break;
    }
    print_error_context();
    finish_fatal();
}
