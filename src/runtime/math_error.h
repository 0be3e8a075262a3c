// The floating-point-exception report and the math-error reports (message
// 233), and the hook through which the elementary functions hand a failed
// C math call to them.
#pragma once

// A failed C math call, as the elementary functions describe it.
struct MathErrorRecord {
    int kind;  // one of the MathErrorKind values
    const char* name;  // the C function: "pow", "log", "exp", "atan2", ...
    double arg1;
    double arg2;  // used by two-argument functions only
    double retval;  // the library's result, used when the error is handled
};

enum MathErrorKind {
    kMathErrDomain = 1,
    kMathErrSingularity = 2,
    kMathErrOverflow = 3,
    kMathErrUnderflow = 4,
    kMathErrTotalLoss = 5,
    kMathErrPartialLoss = 6,
};

// The math-error callback: prints the report of the record's kind. Returns
// 1 for an underflow (the computation goes on with record.retval, and the
// floating-point trap of the solve stays as it is); every other kind puts
// the previous SIGFPE handler and masks back and takes the fatal exit.
int talvik_matherr(const MathErrorRecord& record);

// The reports of each kind (function name, title, arguments, ending,
// context line), printed through MsgOut in the message language.
void matherr_domain_message(const MathErrorRecord& record);
void matherr_singularity_message(const MathErrorRecord& record);
void matherr_overflow_message(const MathErrorRecord& record);
void matherr_underflow_message(const MathErrorRecord& record);
void matherr_tloss_message(const MathErrorRecord& record);
void matherr_other_message(const MathErrorRecord& record);

// The report after a floating-point trap returned to the solve's recovery
// point: location line, message 233 with the cause the handler recorded,
// context line; puts the previous SIGFPE handler and masks back and takes
// the fatal exit.
[[noreturn]] void fpe_handler();

// Where the elementary functions send a failed call. The handler in effect
// is talvik_matherr unless a test puts another in; null puts it back.
using MathErrorHandler = int (*)(const MathErrorRecord& record);
void set_math_error_handler(MathErrorHandler handler);
MathErrorHandler math_error_handler();
// Hands the record to the handler in effect and returns its result (1 when
// the computation goes on).
int talvik_report_math_error(const MathErrorRecord& record);

// What the reports read from the folders that own the evaluation state.
// Each is optional.
struct MathErrorSources {
    // Lets the current module's derivative engine record where the failing
    // evaluation lies, so that the context line can name it.
    void (*record_failure_location)() = nullptr;
    // True while a declared expression is being refreshed as a variable's
    // initial value; only looked at, the record stays.
    bool (*refreshing_initial_value)() = nullptr;
};
void set_math_error_sources(const MathErrorSources& sources);
// The sources in effect, so that an owner can fill its slot alone.
const MathErrorSources& math_error_sources();
