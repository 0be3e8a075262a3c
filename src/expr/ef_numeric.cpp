// The numeric function library.
#include "expr/ef_numeric.h"

#include <cerrno>
#include <cfenv>
#include <cmath>
#include <cstdio>
#include <limits>
#include <math.h>

#include "expr/pg.h"
#include "runtime/msg.h"

// Computes values and first and second derivatives of the elementary numeric functions, with one
// or two operands. Library calls run through a wrapper that detects floating-point errors and
// reports them, while functions without a value here stop the run. For one operand, the tape
// methods form x = c * v from coefficient c and operand value v, then hand c, v, x and the stored
// result y to short closed formulas. A node therefore has to be evaluated before its gradient, and
// its gradient computed before its Hessian, since the formulas reuse those results.
EF* SinEF_instance = nullptr;
EF* CosEF_instance = nullptr;
EF* TanEF_instance = nullptr;
EF* SecEF_instance = nullptr;
EF* CscEF_instance = nullptr;
EF* CotEF_instance = nullptr;
EF* SinhEF_instance = nullptr;
EF* CoshEF_instance = nullptr;
EF* TanhEF_instance = nullptr;
EF* SechEF_instance = nullptr;
EF* CschEF_instance = nullptr;
EF* CothEF_instance = nullptr;
EF* ASinEF_instance = nullptr;
EF* ACosEF_instance = nullptr;
EF* ATanEF_instance = nullptr;
EF* ASecEF_instance = nullptr;
EF* ACscEF_instance = nullptr;
EF* ACotEF_instance = nullptr;
EF* ASinhEF_instance = nullptr;
EF* ACoshEF_instance = nullptr;
EF* ATanhEF_instance = nullptr;
EF* ASechEF_instance = nullptr;
EF* ACschEF_instance = nullptr;
EF* ACothEF_instance = nullptr;
EF* SinpiEF_instance = nullptr;
EF* CospiEF_instance = nullptr;
EF* TanpiEF_instance = nullptr;
EF* ASinpiEF_instance = nullptr;
EF* ACospiEF_instance = nullptr;
EF* ATanpiEF_instance = nullptr;
EF* ExpEF_instance = nullptr;
EF* Exp2EF_instance = nullptr;
EF* Exp10EF_instance = nullptr;
EF* Expm1EF_instance = nullptr;
EF* LogEF_instance = nullptr;
EF* Log2EF_instance = nullptr;
EF* Log10EF_instance = nullptr;
EF* Log1pEF_instance = nullptr;
EF* SqrtEF_instance = nullptr;
EF* CbrtEF_instance = nullptr;
EF* FabsEF_instance = nullptr;
EF* CeilEF_instance = nullptr;
EF* FloorEF_instance = nullptr;
EF* ErfEF_instance = nullptr;
EF* ATan2EF_instance = nullptr;
EF* HypotEF_instance = nullptr;
EF* MaxEF_instance = nullptr;
EF* MinEF_instance = nullptr;
EF* FmodEF_instance = nullptr;
EF* RemainderEF_instance = nullptr;

namespace {
const double kPi = 3.141592653589793;
// Change-of-base factors: exp2 has the derivative kLn2 * c * y, and log2 has 1 / (v * kLn2).
const double kLn2 = 0.6931471805599453;
const double kLn10 = 2.302585092994046;
// Answers for points without a usable derivative: fabs gives a not-a-number at 0, while ceil and
// floor give infinity at whole numbers.
const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

// Kind of the math error the last call raised, 0 for none.
int raised_kind() {
    // The order decides when several flags are set, with an invalid operation first. For example
    // log(-1) gives 1, log(0) gives 2 and exp(1000) gives 3.
    if (errno == EDOM || std::fetestexcept(FE_INVALID)) return 1;
    if (std::fetestexcept(FE_DIVBYZERO)) return 2;
    if (std::fetestexcept(FE_OVERFLOW)) return 3;
    // Underflow counts only when the library also set ERANGE, so the flag alone is not reported.
    if (std::fetestexcept(FE_UNDERFLOW) && errno == ERANGE) return 4;
    return 0;
}

void report(int kind, const char* name, double a, double b, double r) {
    if (!kind) return;
    // The record lives on this stack frame, so a hook must copy whatever it wants to keep after
    // returning.
    MathErrorRecord rec{kind, name, a, b, r};
    // An installed hook replaces the standard report; the two never both run.
    if (math_error_hook)
        math_error_hook(&rec);
    else
        talvik_report_math_error(rec);
}
}  // namespace

double math_checked1(const char* name, double (*fn)(double), double x) {
    // Both the exception flags and errno are sticky. Without this reset an error left by earlier
    // arithmetic would be blamed on this function.
    std::feclearexcept(FE_ALL_EXCEPT);
    errno = 0;
    double r = fn(x);
    // The flags are read right after the call, before other arithmetic can disturb them. The 0.0
    // fills the unused second operand of the record.
    report(raised_kind(), name, x, 0.0, r);
    // The library result is returned as it came, even after an error; changes a hook makes to its
    // record do not reach it.
    return r;
}

double math_checked2(const char* name, double (*fn)(double, double), double a, double b) {
    std::feclearexcept(FE_ALL_EXCEPT);
    // Same reset as in math_checked1, needed for the same reason; here both operands go into the
    // record.
    errno = 0;
    double r = fn(a, b);
    report(raised_kind(), name, a, b, r);
    return r;
}

void unimplemented_function(const char* name) {
    // Pushes out pending normal output first, so that it appears ahead of the error message.
    std::fflush(stdout);
    std::fprintf(stderr,
                 "talvik:<< UNIMPLEMENTED FUNCTION INVOKED >> \n\tSorry, function: '%s' is not implemented yet "
                 "for this platform.\n",
                 name);
    std::fflush(stderr);
    fatal_exit();
}

// ----------------------------------------------------------------- UnaryEF

double UnaryEF::eval(int, ArgBlock& args) { return value(args[0]->eval()); }
double UnaryEF::evalByDouble(int, Block<double>& v) { return value(v[0]); }

// With a single operand the stored order is trivial, so sonPos is ignored and entry 0 is used
// directly.
double UnaryEF::ADeval(int, const int*, const int* sonIndex, const double* sonCoef, const double* values,
                       double*) {
    return value(sonCoef[0] * values[sonIndex[0]]);
}

void UnaryEF::ADgrad(int, const int*, const int* sonIndex, const double* sonCoef, int node, const double* values,
                     double* g, double*, double*) {
    const double c = sonCoef[0];
    const double v = values[sonIndex[0]];
    // d1 differentiates with respect to v, not x, so the coefficient is already inside: sin with c
    // = 2 at v = 0 gives 2 * cos(0) = 2. values[node] must hold the result of ADeval for the same
    // operands.
    g[0] = d1(c, v, c * v, values[node]);
}

void UnaryEF::ADhess(int, const int*, const int* sonIndex, const double* sonCoef, int node, const double* values,
                     const double* g, double* h, double*, double*, double*) {
    const double c = sonCoef[0];
    const double v = values[sonIndex[0]];
    // g[0] must come from ADgrad at the same point, because many formulas build on it. For sqrt
    // with c = 4 and v = 1, y is 2, g is 4 / (2 * 2) = 1, and the second derivative is -1 * 1 / 2
    // = -0.5.
    h[0] = d2(c, v, c * v, values[node], g[0]);
}

void UnaryEF::ADhessPattern(int, const int*, int* pattern, int*) { pattern[0] = 1; }

// Definitions of one function: constructor, value, first and second derivative.
#define UNARY_DEF(Class, NAME, CODE, VALUE, D1, D2)                                                 \
    Class::Class() : UnaryEF(NAME, CODE) {}                                                         \
    double Class::value([[maybe_unused]] double x) { return VALUE; }                                \
    double Class::d1([[maybe_unused]] double c, [[maybe_unused]] double v, [[maybe_unused]] double x, \
                     [[maybe_unused]] double y) {                                                   \
        return D1;                                                                                  \
    }                                                                                               \
    double Class::d2([[maybe_unused]] double c, [[maybe_unused]] double v, [[maybe_unused]] double x, \
                     [[maybe_unused]] double y, [[maybe_unused]] double g) {                        \
        return D2;                                                                                  \
    }

// Uses the variable x by name, so it works only inside value(). The function name is also turned
// into text for the error record.
#define CHECKED(fn) math_checked1(#fn, ::fn, x)
// The comma gives the expression the type double, so a call that returns nothing can stand in a
// return statement.
#define STOP(fn) (unimplemented_function(fn), 0.0)

// Trigonometric.
UNARY_DEF(SinEF, "sin", 26, CHECKED(sin), c * std::cos(x), -c * c * y)
UNARY_DEF(CosEF, "cos", 27, CHECKED(cos), -c * std::sin(x), -c * c * y)
UNARY_DEF(TanEF, "tan", 28, CHECKED(tan), c / (std::cos(x) * std::cos(x)), 2.0 * c * g * y)
UNARY_DEF(SecEF, "sec", 29, 1.0 / CHECKED(cos), c * std::tan(x) * y,
          c * c * y * (std::tan(x) * std::tan(x) + y * y))
UNARY_DEF(CscEF, "csc", 30, 1.0 / CHECKED(sin), -c * y / std::tan(x),
          c * c * y * (1.0 / (std::tan(x) * std::tan(x)) + y * y))
UNARY_DEF(CotEF, "cot", 31, 1.0 / CHECKED(tan), -c / (std::sin(x) * std::sin(x)), -2.0 * c * g * y)
// Hyperbolic.
UNARY_DEF(SinhEF, "sinh", 38, CHECKED(sinh), c * std::cosh(x), c * c * y)
UNARY_DEF(CoshEF, "cosh", 39, CHECKED(cosh), c * std::sinh(x), c * c * y)
UNARY_DEF(TanhEF, "tanh", 40, CHECKED(tanh), c / (std::cosh(x) * std::cosh(x)), -2.0 * c * g * y)
UNARY_DEF(SechEF, "sech", 41, 1.0 / CHECKED(cosh), -c * std::tanh(x) * y,
          c * c * y * (std::tanh(x) * std::tanh(x) - y * y))
UNARY_DEF(CschEF, "csch", 42, 1.0 / CHECKED(sinh), -c * y / std::tanh(x),
          c * c * y * (1.0 / (std::tanh(x) * std::tanh(x)) + y * y))
UNARY_DEF(CothEF, "coth", 43, 1.0 / CHECKED(tanh), -c / (std::sinh(x) * std::sinh(x)), -2.0 * c * g * y)
// Inverse trigonometric.
UNARY_DEF(ASinEF, "asin", 32, CHECKED(asin), c / std::sqrt(1.0 - x * x), v * g * g * g)
UNARY_DEF(ACosEF, "acos", 33, CHECKED(acos), -c / std::sqrt(1.0 - x * x), v * g * g * g)
UNARY_DEF(ATanEF, "atan", 34, CHECKED(atan), c / (1.0 + x * x), -2.0 * v * c * g * g)
UNARY_DEF(ASecEF, "asec", 35, math_checked1("acos", ::acos, 1.0 / x),
          (x > 0.0 ? 1.0 : -1.0) / (v * std::sqrt(x * x - 1.0)), -g * (1.0 / v + v * (c * v * g) * (c * v * g)))
UNARY_DEF(ACscEF, "acsc", 36, math_checked1("asin", ::asin, 1.0 / x),
          (x > 0.0 ? -1.0 : 1.0) / (v * std::sqrt(x * x - 1.0)), -g * (1.0 / v + v * (c * v * g) * (c * v * g)))
UNARY_DEF(ACotEF, "acot", 37, math_checked1("atan", ::atan, 1.0 / x), -c / (1.0 + x * x), 2.0 * v * c * g * g)
// Inverse hyperbolic: no values on this platform.
UNARY_DEF(ASinhEF, "asinh", 44, STOP("asinh"), c / std::sqrt(x * x + 1.0), -v * g * g * g)
UNARY_DEF(ACoshEF, "acosh", 45, STOP("acosh"), c / std::sqrt(x * x - 1.0), -v * g * g * g)
UNARY_DEF(ATanhEF, "atanh", 46, STOP("atanh"), c / (1.0 - x * x), 2.0 * v * c * g * g)
UNARY_DEF(ASechEF, "asech", 47, STOP("acosh"), -1.0 / (v * std::sqrt(1.0 - x * x)),
          -g * (1.0 / v - x * x * v * g * g))
UNARY_DEF(ACschEF, "acsch", 48, STOP("asinh"), (x >= 0.0 ? -1.0 : 1.0) / (v * std::sqrt(x * x + 1.0)),
          -g * (1.0 / v + v * (c * v * g) * (c * v * g)))
UNARY_DEF(ACothEF, "acoth", 49, STOP("atanh"), c / (1.0 - x * x), 2.0 * v * c * g * g)
// Pi-scaled.
UNARY_DEF(SinpiEF, "sinpi", 20, STOP("sinpi"), STOP("cospi"), -kPi * kPi * c * c * y)
UNARY_DEF(CospiEF, "cospi", 21, STOP("cospi"), STOP("sinpi"), -kPi * kPi * c * c * y)
UNARY_DEF(TanpiEF, "tanpi", 22, STOP("tanpi"), STOP("cospi"), 2.0 * kPi * c * g * y)
UNARY_DEF(ASinpiEF, "asinpi", 23, STOP("asinpi"), c / (kPi * std::sqrt(1.0 - x * x)), kPi * kPi * v * g * g * g)
UNARY_DEF(ACospiEF, "acospi", 24, STOP("acospi"), -c / (kPi * std::sqrt(1.0 - x * x)), kPi * kPi * v * g * g * g)
UNARY_DEF(ATanpiEF, "atanpi", 25, STOP("atanpi"), c / (kPi * (1.0 + x * x)), -2.0 * kPi * v * c * g * g)
// Exponentials and logarithms.
UNARY_DEF(ExpEF, "exp", 12, CHECKED(exp), c * y, c * g)
UNARY_DEF(Exp2EF, "exp2", 13, STOP("exp2"), kLn2 * c * y, kLn2 * c * g)
UNARY_DEF(Exp10EF, "exp10", 14, STOP("exp10"), kLn10 * c * y, kLn10 * c * g)
UNARY_DEF(Expm1EF, "expm1", 15, STOP("expm1"), c * (y + 1.0), c * g)
UNARY_DEF(LogEF, "log", 8, CHECKED(log), 1.0 / v, -g * g)
UNARY_DEF(Log2EF, "log2", 9, STOP("log2"), 1.0 / (v * kLn2), -g / v)
UNARY_DEF(Log10EF, "log10", 10, CHECKED(log10), 1.0 / (v * kLn10), -g / v)
UNARY_DEF(Log1pEF, "log1p", 11, STOP("log1p"), c / (1.0 + x), -g * g)
// Roots.
UNARY_DEF(SqrtEF, "sqrt", 16, CHECKED(sqrt), c / (2.0 * y), -g * g / y)
UNARY_DEF(CbrtEF, "cbrt", 17, STOP("cbrt"), c / (3.0 * y * y), -2.0 * g / (3.0 * v))
// Absolute value and rounding.
UNARY_DEF(FabsEF, "fabs", 54, std::fabs(x),
          v > 0.0 ? std::fabs(c) : (v < 0.0 ? -std::fabs(c) : kNaN),
          (x == 0.0 || std::isnan(x)) ? kNaN : 0.0)
UNARY_DEF(CeilEF, "ceil", 56, std::ceil(x), (std::isnan(x) || std::fmod(x, 1.0) == 0.0) ? kInf : 0.0,
          (std::isnan(x) || std::fmod(x, 1.0) == 0.0) ? kInf : 0.0)
UNARY_DEF(FloorEF, "floor", 57, std::floor(x), (std::isnan(x) || std::fmod(x, 1.0) == 0.0) ? kInf : 0.0,
          (std::isnan(x) || std::fmod(x, 1.0) == 0.0) ? kInf : 0.0)
// Error function.
UNARY_DEF(ErfEF, "erf", 75, erf_formula(x), 2.0 / std::sqrt(kPi) * c * std::exp(-x * x),
          -4.0 / std::sqrt(kPi) * x * c * c * std::exp(-x * x))

#undef UNARY_DEF
#undef CHECKED
#undef STOP

double erf_formula(double x) {
    // Coefficients of the eight rational terms summed below. The entries of b are all positive, so
    // s + b[k] cannot become 0.
    static const double a[8] = {0.18158112513463706,   0.2963168851992274,     0.06818664514249395,
                                0.01569075431619667,   0.0022129011668151756,  0.00019139581309874287,
                                9.710132840105517e-06, 1.6664244717430776e-07};
    static const double b[8] = {0.5509427800560021, 0.061215864449553875, 1.530396620587704,
                                2.9995795231130065, 4.958677771282467,    7.414712510993354,
                                10.476510435654523, 14.845555734559795};
    // At x = 0 this is 2 / (1 + 1) = 1, which makes the final result exactly 0. For strongly
    // negative x it tends to 2, which brings the result to -1. Past the threshold the term is
    // negligible, and skipping it also keeps the exponential from overflowing for large x.
    const double t = x < 6.103997330986882 ? 2.0 / (std::exp(12.697489996511568 * x) + 1.0) : 0.0;
    const double s = x * x;
    double S = 0.0;
    for (int k = 0; k < 8; ++k) S += a[k] / (s + b[k]);
    // The sum is multiplied by the odd factor x, and t(-x) equals 2 - t(x), so below the threshold
    // in magnitude the formula is odd, as erf must be.
    return 1.0 - (x * std::exp(-s) * S + t);
}

// ---------------------------------------------------------------- two-operand

// atan2 on the tape agrees with eval; only where both operands are 0 (no
// derivative exists) the derivatives are 1/b.
double ATan2EF::value(double a, double b, bool) { return math_checked2("atan2", ::atan2, a, b); }

void ATan2EF::grad(double a, double b, double, double& da, double& db) {
    // The general formula would divide 0 by 0 here. 1.0 / b gives an infinity with the sign of the
    // zero in b instead.
    if (a == 0.0 && b == 0.0) {
        da = db = 1.0 / b;
        return;
    }
    const double r = a * a + b * b;
    // These are derivatives in a and b themselves, without coefficients. For a = 3 and b = 4, r is
    // 25, da is 0.16 and db is -0.12.
    da = b / r;
    db = -a / r;
}

void ATan2EF::hess(double a, double b, double, double& aa, double& ab, double& bb) {
    if (a == 0.0 && b == 0.0) {
        aa = ab = bb = 1.0 / b;
        return;
    }
    const double r = a * a + b * b;
    const double r2 = r * r;
    // For a = 3 and b = 4 the divisor is 625, giving aa = -0.0384, ab = -0.0112 and bb = 0.0384;
    // aa and bb are always opposite.
    aa = -2.0 * a * b / r2;
    ab = (a * a - b * b) / r2;
    bb = 2.0 * a * b / r2;
}

double HypotEF::value(double a, double b, bool) { return math_checked2("hypot", ::hypot, a, b); }

void HypotEF::grad(double a, double b, double y, double& da, double& db) {
    // Reuses the stored result y instead of a new root: operands 3 and 4 with y = 5 give 0.6 and
    // 0.8. At the origin, where no derivative exists, 0 / 0 gives a not-a-number.
    da = a / y;
    db = b / y;
}

void HypotEF::hess(double a, double b, double y, double& aa, double& ab, double& bb) {
    const double ga = a / y;
    const double gb = b / y;
    // Built from the first derivatives: for 3, 4 and y = 5, aa = (1 - 0.36) / 5 = 0.128, ab =
    // -0.096 and bb = 0.072.
    aa = (1.0 - ga * ga) / y;
    ab = -ga * gb / y;
    bb = (1.0 - gb * gb) / y;
}

// A tie or a not-a-number in either operand fails the comparison and gives b.
double MaxEF::value(double a, double b, bool) { return a > b ? a : b; }
void MaxEF::grad(double a, double b, double, double& da, double& db) {
    // Repeats the comparison of value, so the derivative belongs to the operand that was returned;
    // on a tie that is b, with da = 0 and db = 1.
    da = a > b ? 1.0 : 0.0;
    db = 1.0 - da;
}

// As in MaxEF, a failed comparison gives b, and grad has to use the same test.
double MinEF::value(double a, double b, bool) { return a < b ? a : b; }
void MinEF::grad(double a, double b, double, double& da, double& db) {
    da = a < b ? 1.0 : 0.0;
    db = 1.0 - da;
}

double FmodEF::value(double a, double b, bool) { return math_checked2("fmod", ::fmod, a, b); }

void FmodEF::ADgrad(int n, const int* sonPos, const int*, const double* sonCoef, int node, const double* values,
                    double* g, double*, double*) {
    // Entries are in stored order, so the role has to be looked up: role 0 is the dividend, whose
    // slope is its coefficient. fmod(7, 3) = 1 gives that coefficient, while fmod(6, 3) = 0 gives
    // infinity. The divisor gets a not-a-number, as no derivative is computed for it.
    for (int i = 0; i < n && i < 2; ++i) {
        if (sonPos[i] == 0)
            g[i] = values[node] == 0.0 ? kInf : sonCoef[i];
        else
            g[i] = kNaN;
    }
}

// There is no return statement because the call ends the run.
double RemainderEF::value(double, double, bool) { unimplemented_function("remainder"); }
