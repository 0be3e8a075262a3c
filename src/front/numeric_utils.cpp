/*
 * Shared numeric helpers of the solve front-end: rounding with tolerances, column printing, and
 * the assembly of a solve's final figures. The rounding templates decide in double and convert
 * last, so the 32-bit and 64-bit versions follow the same rules and differ only in where they
 * saturate. The final figures come from a hook when one is bound and from a fallback record
 * otherwise; report_final_result combines them with the output phase's values and hands them on
 * before anything is printed.
 */
#include "front/numeric_utils.h"

#include <algorithm>
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdarg>
#include <cstdio>

#include "front/output_phase.h"
#include "io/result_file.h"
#include "kelvo/result_bridges.h"
#include "kelvo/solve_hooks.h"
#include "kelvo/solve_progress.h"
#include "runtime/msg.h"
#include "runtime/run_info.h"

namespace {

int g_dynamic_scaling_state = 0;
double g_unscaled_objective = 0.0;  // kept across solves without result

// An integral double to int, saturating at the ends of the int range.
int to_int(double v) {
    // NaN and out-of-range values are settled before the cast, because converting them to int is
    // undefined in C++.
    if (std::isnan(v)) return 0;
    if (v >= static_cast<double>(INT_MAX)) return INT_MAX;
    if (v <= static_cast<double>(INT_MIN)) return INT_MIN;
    return static_cast<int>(v);
}

// Halves away from zero. std::round is exact; floor(x + 0.5) is not where
// x + 0.5 rounds (x = 2^53 - 1 gave 2^53).
double nearest(double x) { return std::round(x); }

bool fits_int(double v) { return v >= static_cast<double>(INT_MIN) && v <= static_cast<double>(INT_MAX); }

// The attribute lets the compiler check the arguments against the format.
void print(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
void print(const char* fmt, ...) {
    char buf[128];
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(buf, sizeof buf, fmt, ap);
    va_end(ap);
    put_message(stdout, buf);
}

// Field width for a number, from 1 to 6. Negative values count as one digit and larger ones stay
// at 6; as a printf width this is a minimum, so longer numbers are still printed whole.
int digits_for(int v) {
    if (v < 10) return 1;
    if (v < 100) return 2;
    if (v < 1000) return 3;
    if (v < 10000) return 4;
    if (v < 100000) return 5;
    return 6;
}

// Returns a copy, so changing it does not reach the stored figures; set_core_objective is the way
// to write the objective.
CoreFinalFigures core_figures() {
    const SolveHooks& h = solve_hooks();
    if (h.load_core_figures) {
        CoreFinalFigures c;
        h.load_core_figures(&c);
        return c;
    }
    return fallback_core_figures();
}

void set_core_objective(double f) {
    const SolveHooks& h = solve_hooks();
    if (h.set_core_objective)
        h.set_core_objective(f);
    else
        fallback_core_figures().objective = f;
}

}  // namespace

float cpu_seconds() {
    const int slot = 1;
    float t = 0.0f;
    timer_elapsed(&slot, &t);
    return t;
}

void fatal_stop(const char* reason) {
    char buf[1024];
    std::snprintf(buf, sizeof buf, "%e >> stop - %s.\n\n", static_cast<double>(cpu_seconds()),
                  reason ? reason : "");
    msgout_rewind();
    MsgOut << "\n" << buf;
    msgout_finish();
    fatal_exit();
}

int round_nearest(double x) { return to_int(nearest(x)); }

namespace {

// Up to this magnitude every integer has its own double; beyond it neighbouring integers share
// one, so 64-bit results saturate here and not at the int64_t limits.
constexpr double kWideLimit = 9007199254740992.0;  // 2^53

int64_t to_int64(double v) {
    if (std::isnan(v)) return 0;
    if (v >= kWideLimit) return static_cast<int64_t>(kWideLimit);
    if (v <= -kWideLimit) return -static_cast<int64_t>(kWideLimit);
    return static_cast<int64_t>(v);
}

// The rounding rules once, for the 32-bit and the 64-bit results; `conv`
// saturates the rounded value into the result's range.
template <class Conv>
auto floor_within(double x, double tol, Conv conv) {
    // A value less than tol below the next integer counts as that integer: x = 2.9999999 with tol
    // 1e-6 has k = 2, and 3 - x = 1e-7 gives 3.
    const double k = std::floor(x);
    return conv((k + 1.0) - x < tol ? k + 1.0 : k);
}

template <class Conv>
auto ceil_within(double x, double tol, Conv conv) {
    // Mirror of the floor: x = 3.0000001 with tol 1e-6 lies 1e-7 above k = 3 and gives 3, while
    // 3.1 gives 4.
    const double k = std::floor(x);
    // an integral x is its own ceiling, also with a tolerance of 0
    return conv(x - k < tol || x == k ? k : k + 1.0);
}

template <class T, class Conv>
int floor_flag(double x, double tol, T* k, int* flag, Conv conv) {
    // Same choice of k as floor_within, plus a flag that is 1 when the check of x against the
    // chosen k holds and -1 otherwise. NaN fails both comparisons and leaves k = 0 with flag -1.
    const double f = std::floor(x);
    int fl;
    if ((f + 1.0) - x < tol) {
        *k = conv(f + 1.0);
        fl = x - (f + 2.0) < tol ? 1 : -1;
    } else {
        *k = conv(f);
        fl = -tol < x - f ? 1 : -1;
    }
    *flag = fl;
    return fl;
}

template <class T, class Conv>
int ceil_flag(double x, double tol, T* k, int* flag, Conv conv) {
    const double f = std::floor(x);
    *k = conv(f);
    int fl;
    // The equality keeps an integral x as its own ceiling when tol is 0, as in ceil_within.
    if (x - f < tol || x == f) {
        fl = tol > f - (x + 1.0) ? 1 : -1;
    } else {
        *k = conv(f + 1.0);
        fl = -tol < (f + 1.0) - x ? 1 : -1;
    }
    *flag = fl;
    return fl;
}

}  // namespace

int floor_tol(double x, double tol) { return floor_within(x, tol, to_int); }

int ceil_tol(double x, double tol) { return ceil_within(x, tol, to_int); }

int floor_tol_flag(double x, double tol, int* k, int* flag) { return floor_flag(x, tol, k, flag, to_int); }

int ceil_tol_flag(double x, double tol, int* k, int* flag) { return ceil_flag(x, tol, k, flag, to_int); }

// For values past the int range: 3e9 stays 3000000000 here, while floor_tol returns INT_MAX.
int64_t floor_tol64(double x, double tol) { return floor_within(x, tol, to_int64); }

int64_t ceil_tol64(double x, double tol) { return ceil_within(x, tol, to_int64); }

int floor_tol_flag(double x, double tol, int64_t* k, int* flag) { return floor_flag(x, tol, k, flag, to_int64); }

int ceil_tol_flag(double x, double tol, int64_t* k, int* flag) { return ceil_flag(x, tol, k, flag, to_int64); }

// *k is written even when the answer is 0, so callers must test the result before using it.
int is_integral_tol(double x, int64_t* k, double tol) {
    const double r = nearest(x);
    *k = to_int64(r);
    // Written as a negated comparison so that NaN is refused too. Past the limit *k is saturated
    // and would no longer equal r.
    if (!(std::fabs(r) <= kWideLimit)) return 0;
    const double d = x - r;
    return -tol <= d && d <= tol ? 1 : 0;
}

int is_integral_tol(double x, int* k, double tol) {
    const double r = nearest(x);
    *k = to_int(r);
    // 3e9 is integral but has no int: *k becomes INT_MAX and the answer is 0.
    if (!fits_int(r)) return 0;
    const double d = x - r;
    return -tol <= d && d <= tol ? 1 : 0;
}

// A value is integral within the tolerance or a few units in its last
// place: at 3e9, k + 1/65537 is a fraction.
double int_tol_at(double x, double tol) {
    // At 3e9 the relative part is about 2.7e-6, well below 1/65537 = 1.5e-5. The cap keeps the
    // tolerance under half a unit, where every number would count as integral; the relative part
    // reaches it at 2^47.
    constexpr double kRel = 4.0 * DBL_EPSILON, kMax = 0.125;
    const double t = std::fmax(tol, std::fabs(x) * kRel);
    return t < kMax ? t : kMax;
}

double diff_tol_at(double a, double b, double tol) {
    constexpr double kRel = 64.0 * DBL_EPSILON;
    // Scales with the larger operand: at 1e9 about 1.4e-5 is added to tol. Above 1e300 or at
    // infinity only tol is used, so an infinite operand does not give an infinite tolerance.
    const double s = std::fmax(std::fabs(a), std::fabs(b));
    return s <= 1e300 ? tol + s * kRel : tol;
}

// No range limit, unlike is_integral_tol, since no integer is stored. Infinity and NaN give a NaN
// difference and answer 0.
int is_integral(double x, double tol) {
    const double d = x - nearest(x);
    return -tol <= d && d <= tol ? 1 : 0;
}

// The width comes from widthRef, so numbers up to that size line up: 7 with reference 120 is
// printed in three columns.
void print_int_field(int v, int widthRef) { print("%*d", digits_for(widthRef), v); }

void print_digit_blanks(int n) {
    for (int i = digits_for(n); i > 0; --i) put_message(stdout, " ");
}

void print_blank_column() { put_message(stdout, "             "); }

// The blank stands where a minus sign would be, keeping both signs equally wide.
void print_real_field(double x) {
    if (x >= 0.0)
        print(" %e", x);
    else
        print("%e", x);
}

void set_dynamic_scaling_state(const int* s) { g_dynamic_scaling_state = *s; }
void get_dynamic_scaling_state(int* s) { *s = g_dynamic_scaling_state; }

void get_bound_switch(int* s) { *s = 1; }
void get_scaling_switch(int* s) { *s = 1; }

double final_objective(int* doubleWorkLength, double* doubleWork) {
    // The objective at the printed point where the output phase has it.
    double printed = 0.0;
    if (output_printed_objective(&printed)) return printed;
    // `out` starts as the core objective, which is returned unchanged when no unscaling hook is
    // bound.
    double f = core_figures().objective, out = f;
    const SolveHooks& h = solve_hooks();
    if (h.unscale_objective) h.unscale_objective(doubleWorkLength, &f, doubleWork, &out);
    return out;
}

double printed_residual(double* tolerance, int* partialProblems) {
    const CoreFinalFigures core = core_figures();
    double residual = std::max(core.residual[0], std::max(core.residual[1], core.residual[2]));
    // The method measured its own (reduced, scaled) problem; the output
    // phase measured the model's after the reductions were undone. The
    // larger of the two is what holds for the model.
    double before = 0.0, after = 0.0;
    if (output_residuals(&before, &after)) residual = std::max(residual, after);
    // Either output pointer may be null.
    if (tolerance) *tolerance = core.tolerance;
    if (partialProblems) *partialProblems = core.partialProblems;
    return residual;
}

int report_final_result(const int* printSwitch, const int* status, const int* kelvoNumber,
                        const float* elapsed, const int* /*intWorkLength*/, const int* /*intWork*/,
                        int* doubleWorkLength, double* doubleWork) {
    CoreFinalFigures core = core_figures();
    double residual;
    if (*status == 5) {
        // Status 5 has no usable result: the core objective is set to 1e50, the residual to -1,
        // and g_unscaled_objective keeps its earlier value, which is still passed on below.
        set_core_objective(1e50);
        residual = -1.0;
    } else {
        g_unscaled_objective = final_objective(doubleWorkLength, doubleWork);
        double tolerance = 0.0;
        residual = printed_residual(&tolerance, nullptr);
    }

    const double elapsedD = elapsed ? static_cast<double>(*elapsed) : 0.0;
    const double gradTime = core.gradTime, hessTime = core.hessTime, funcTime = core.funcTime,
                 factorTime = core.factorTime;
    set_final_result(&core.iterations, &g_unscaled_objective, &residual, &elapsedD, &core.tolerance, status,
                     kelvoNumber, &core.gradEvals, &core.hessEvals, &core.funcEvals, &core.factorizations,
                     &gradTime, &hessTime, &funcTime, &factorTime, &core.eqSize, &core.eqNelem, &core.pivotsA,
                     &core.pivotsB, &core.partialProblems);

    // Printing follows set_final_result, so the hook runs once the figures of this solve have been
    // handed over.
    if (printSwitch && *printSwitch == 1 && get_output_level() >= 1) {
        const SolveHooks& h = solve_hooks();
        if (h.print_result_body) h.print_result_body();
    }
    return 0;
}

// The core objective as stored, without the unscaling or the printed-point value that
// final_objective applies.
void get_final_objective(double* out) {
    *out = core_figures().objective;
}
