// Point evaluations of the node engine's unary operators.
#include "bb/global_eval.h"

#include <climits>
#include <cmath>

#include "front/numeric_utils.h"

namespace {

// Width of the strip just outside a closed domain where inputs are snapped to the boundary value
// instead of refused, so rounding noise passes: 1 + 1e-9 counts as 1 for asinValue, while 1 + 1e-8
// is a domain error. The end of the band itself is excluded in the inverse functions.
constexpr double kEdgeTol = 5e-9;     // domain-edge band
constexpr double kInvZeroTol = 1e-50;  // inverse integer power near 0
constexpr double kRoundTol = 1e-10;
constexpr double kPi = 3.141592653589793;
const double kHalfPi = kPi * 0.5;

// Must hold before a double is cast to int, since an out-of-range cast is undefined behaviour.
// Infinities and NaN both fail it.
bool inIntRange(double v) { return v >= static_cast<double>(INT_MIN) && v <= static_cast<double>(INT_MAX); }

// Stores r and returns its overflow code.
int store(double& out, double r) {
    out = r;
    return overflowCode(r);
}

// The failure convention of these helpers: -1 means outside the domain and leaves out untouched,
// while -9 from store means the result was infinite and has already been written. NaN fails each
// comparison and so ends at -1.
int asinValue(double& out, double x) {
    if (x >= -1.0 && x <= 1.0) return store(out, std::asin(x));
    if (x > 1.0 && x < 1.0 + kEdgeTol) return store(out, kHalfPi);
    if (x < -1.0 && x > -1.0 - kEdgeTol) return store(out, -kHalfPi);
    return -1;
}

int acosValue(double& out, double x) {
    if (x >= -1.0 && x <= 1.0) return store(out, std::acos(x));
    if (x > 1.0 && x < 1.0 + kEdgeTol) return store(out, 0.0);
    if (x < -1.0 && x > -1.0 - kEdgeTol) return store(out, kPi);
    return -1;
}

// Uses asec(x) = acos(1/x), so x = 2 gives acos(0.5), about 1.0472. The domain is |x| >= 1, which
// puts the tolerance band on the inner side of each edge, the reverse of asinValue.
int asecValue(double& out, double x) {
    if (x <= -1.0 || x >= 1.0) return store(out, std::acos(1.0 / x));
    if (x > -1.0 && x < -1.0 + kEdgeTol) return store(out, kPi);
    if (x < 1.0 && x > 1.0 - kEdgeTol) return store(out, 0.0);
    return -1;
}

int acscValue(double& out, double x) {
    if (x <= -1.0 || x >= 1.0) return store(out, std::asin(1.0 / x));
    if (x > -1.0 && x < -1.0 + kEdgeTol) return store(out, -kHalfPi);
    if (x < 1.0 && x > 1.0 - kEdgeTol) return store(out, kHalfPi);
    return -1;
}

int acoshValue(double& out, double x) {
    if (x >= 1.0) return store(out, std::acosh(x));
    if (x < 1.0 && x > 1.0 - kEdgeTol) return store(out, 0.0);
    return -1;
}

// There is no tolerance band because atanh tends to infinity at both ends, leaving no finite edge
// value to snap to.
int atanhValue(double& out, double x) {
    if (x > -1.0 && x < 1.0) return store(out, std::atanh(x));
    return -1;
}

int asechValue(double& out, double x) {
    if (x > 0.0 && x <= 1.0) return store(out, std::acosh(1.0 / x));
    if (x > 1.0 && x < 1.0 + kEdgeTol) return store(out, 0.0);
    return -1;
}

int acschValue(double& out, double x) {
    // NaN needs its own test here: the single comparison with zero would let it through, and store
    // reports 0 for a NaN.
    if (x == 0.0 || std::isnan(x)) return -1;
    return store(out, std::asinh(1.0 / x));
}

int acothValue(double& out, double x) {
    if (x < -1.0 || x > 1.0) return store(out, std::atanh(1.0 / x));
    return -1;
}

// Exponential-type results: an infinite value is no failure.
int storeExp(double& out, double r) {
    // Returns 1 for a finite value and 0 for an infinite one. Neither is negative, so callers that
    // test for c < 0 accept an overflowed exponential, unlike with store.
    out = r;
    return isFiniteValue(r);
}

int pdValue(double& out, double x, double a) {
    // Written as a negated comparison so that NaN is refused as well.
    if (!(x >= -kEdgeTol)) return -1;
    // The band from -kEdgeTol to 0 is treated as exactly zero, so x = -1e-9 with a = 0.5 yields 0.
    // A negative exponent is a pole there and has to be caught here, because powNonNegative would
    // return 0 for it.
    if (x <= 0.0) {
        if (a < 0.0) return -9;
        return store(out, a == 0.0 ? 1.0 : 0.0);
    }
    return store(out, powNonNegative(x, a));
}

int spdValue(double& out, double x, double a) {
    if (a < 0.0 && x == 0.0) return -9;
    return store(out, powSigned(x, a));
}

// Goes through int, so a magnitude beyond the int range fails with -1 even though the double
// itself could be rounded.
int roundValue(double& out, double x, bool up) {
    int k = 0;
    if ((up ? ceilIntTol(x, k) : floorIntTol(x, k)) < 0) return -1;
    return store(out, static_cast<double>(k));
}

}  // namespace

// Only infinity is an error; NaN gives 0. Functions that can meet NaN must reject it before
// calling store if it should count as a failure.
int overflowCode(double r) { return std::isinf(r) ? -9 : 0; }
int isFiniteValue(double r) { return std::isinf(r) ? 0 : 1; }
int isPositive(double x) { return x > 0.0 ? 1 : 0; }

int safeReciprocal(double& out, double x) {
    // Only an exact zero is refused here. A tiny subnormal x still overflows to infinity, which
    // store then reports as -9.
    if (x == 0.0) return -1;
    return store(out, 1.0 / x);
}

// Total by definition: exponent 0 gives 1 even at x = 0, and any other exponent gives 0 for x <=
// 0. That includes negative exponents, so callers must screen the pole first, as pdValue and
// spdValue do.
double powNonNegative(double x, double a) {
    if (a == 0.0) return 1.0;
    if (x <= 0.0) return 0.0;
    return std::pow(x, a);
}

// Odd extension of the power, sign(x) * |x|^a, which keeps fractional exponents real for negative
// x: x = -8 with a = 1/3 gives about -2. With a = 0 it returns the sign, -1 for negative x and 1
// otherwise.
double powSigned(double x, double a) {
    if (x >= 0.0) return powNonNegative(x, a);
    if (a == 0.0) return -1.0;
    return -std::pow(-x, a);
}

double powInt(double x, int n) {
    if (n == 0 || x == 1.0) return 1.0;
    // Also reached for negative n, where the true power has a pole; evalOperator and
    // evalCodeWithDerivative return -9 for that case before calling.
    if (x == 0.0) return 0.0;
    if (n < 0) {
        if (x >= 0.0) return powNonNegative(x, n);
        const double m = powNonNegative(-x, n);
        return (n % 2 == 0) ? m : -m;
    }
    // With x = -1 the product never reaches zero or infinity, so the loop below would run all n -
    // 1 steps; parity gives the answer directly.
    if (x == -1.0) return (n % 2 == 0) ? 1.0 : -1.0;
    // Product of n factors, ended once it can no longer change.
    double p = x;
    for (int i = 1; i < n; ++i) {
        p *= x;
        if (p == 0.0 || std::isinf(p)) break;
    }
    // After an early break the sign of the zero reflects the step where the loop stopped, not n,
    // so an odd power of a negative x gets its negative zero explicitly.
    if (p == 0.0 && x < 0.0 && n % 2 != 0) p = -0.0;
    return p;
}

double powIntBySquaring(double x, int n) {
    // Widened before negating because -INT_MIN does not fit in an int.
    int64_t e = n < 0 ? -static_cast<int64_t>(n) : static_cast<int64_t>(n);
    double base = x, r = 1.0;
    // Walks the bits of e from the lowest, with base holding x^(2^i). For x = 3, n = 5: r becomes
    // 3, base goes 9 then 81, and r ends at 243. The last squaring is skipped since its result
    // would go unused and might overflow.
    while (e > 0) {
        if (e & 1) r *= base;
        e >>= 1;
        if (e > 0) base *= base;
    }
    return n < 0 ? 1.0 / r : r;
}

int ceilIntTol(double x, int& k) {
    if (std::isnan(x)) return -1;
    const double f = std::floor(x);
    // An x less than 1e-10 above an integer rounds down to it: 2.00000000005 gives 2, while 2.3
    // gives 3. For infinite x the difference is NaN, so r stays infinite and fails the range
    // check.
    const double r = (x - f < kRoundTol) ? f : f + 1.0;
    if (!inIntRange(r)) return -1;
    k = static_cast<int>(r);
    return 1;
}

// Mirror of ceilIntTol: 2.99999999995 gives 3, 2.7 gives 2. Returns 1 on success; on -1, k is left
// alone.
int floorIntTol(double x, int& k) {
    if (std::isnan(x)) return -1;
    const double f = std::floor(x);
    const double r = ((f + 1.0) - x < kRoundTol) ? f + 1.0 : f;
    if (!inIntRange(r)) return -1;
    k = static_cast<int>(r);
    return 1;
}

// Smallest int strictly greater than x. The tolerant ceiling may land at or just below x, and one
// step up then suffices: both 3.0 and 3.00000000005 give 4, while 2.5 gives 3. The INT_MAX test
// prevents signed overflow.
int ceilIntStrict(double x, int& k) {
    int c = 0;
    if (ceilIntTol(x, c) < 0) return -1;
    if (c <= x) {
        if (c == INT_MAX) return -1;
        ++c;
    }
    k = c;
    return 1;
}

// Largest int strictly less than x: 3.0 and 2.99999999995 both give 2. The tolerant floor can land
// above x, hence the step down, guarded at INT_MIN.
int floorIntStrict(double x, int& k) {
    int c = 0;
    if (floorIntTol(x, c) < 0) return -1;
    if (x <= c) {
        if (c == INT_MIN) return -1;
        --c;
    }
    k = c;
    return 1;
}

int isIntegralTol10(double x, int& k) { return is_integral_tol(x, &k, kRoundTol); }
int roundNearestTol10(double x) { return round_nearest(x); }
int floorTol10(double x) { return floor_tol(x, kRoundTol); }
int ceilTol10(double x) { return ceil_tol(x, kRoundTol); }

// Evaluates the operator chosen by code; n matters only for code 2, and a only for 3 and 70. Test
// the result for < 0 to detect failure: success is 0 through store, but codes 12 to 15 return 1
// for a finite value and 0 for an infinite one. On -9 value may already hold an infinity.
int evalOperator(double& value, double x, int code, int n, double a) {
    switch (code) {
    case 8:
        if (!(x > 0.0)) return -1;
        return store(value, std::log(x));
    case 9:
        if (!(x > 0.0)) return -1;
        return store(value, std::log2(x));
    case 10:
        if (!(x > 0.0)) return -1;
        return store(value, std::log10(x));
    case 11:
        if (!(x > -1.0)) return -1;
        return store(value, std::log1p(x));
    case 12: return storeExp(value, std::exp(x));
    case 13: return storeExp(value, std::exp2(x));
    case 14: return storeExp(value, std::pow(10.0, x));
    case 15: return storeExp(value, std::expm1(x));
    case 16: return pdValue(value, x, 0.5);
    case 17: return store(value, std::cbrt(x));
    case 2:
        if (n < 0 && x == 0.0) return -9;
        return store(value, powInt(x, n));
    case 3: return pdValue(value, x, a);
    case 70: return spdValue(value, x, a);
    case 64:
        if (!(x > 0.0)) return -1;
        return store(value, x * std::log(x));
    case 26: return store(value, std::sin(x));
    case 27: return store(value, std::cos(x));
    case 28: {
        if (std::cos(x) == 0.0) return -1;
        return store(value, std::tan(x));
    }
    case 29: return safeReciprocal(value, std::cos(x));
    case 30: return safeReciprocal(value, std::sin(x));
    case 31: return safeReciprocal(value, std::tan(x));
    case 32: return asinValue(value, x);
    case 33: return acosValue(value, x);
    case 34: return store(value, std::atan(x));
    case 35: return asecValue(value, x);
    case 36: return acscValue(value, x);
    // Written this way rather than as atan(1/x) so the result is continuous through x = 0 and lies
    // between 0 and pi: x = -1 gives 3*pi/4, not -pi/4.
    case 37: return store(value, kHalfPi - std::atan(x));
    case 38: return store(value, std::sinh(x));
    case 39: return store(value, std::cosh(x));
    case 40: return store(value, std::tanh(x));
    case 41: return safeReciprocal(value, std::cosh(x));
    case 42: return safeReciprocal(value, std::sinh(x));
    case 43: return safeReciprocal(value, std::tanh(x));
    case 44: return store(value, std::asinh(x));
    case 45: return acoshValue(value, x);
    case 46: return atanhValue(value, x);
    case 47: return asechValue(value, x);
    case 48: return acschValue(value, x);
    case 49: return acothValue(value, x);
    case 54: return store(value, std::fabs(x));
    case 65: return store(value, x);
    // Sign with a dead zone: anything within kEdgeTol of zero, such as 3e-9, gives 0.
    case 68: return store(value, x < -kEdgeTol ? -1.0 : (x > kEdgeTol ? 1.0 : 0.0));
    case 56: return roundValue(value, x, true);
    case 57: return roundValue(value, x, false);
    default: return -9;
    }
}

// Solves f(x) = y for the operator chosen by code, largely by calling the opposite function with
// the same helpers and return codes as evalOperator. The sign argument matters only where two
// roots exist: even powers and codes 39 and 41. Codes without a case, such as 26 and 27, return
// -9.
int evalInverse(double& x, double y, int code, int n, double a, int sign) {
    switch (code) {
    case 2: {
        if (n == 0) return -9;
        const bool even = n % 2 == 0;
        if (even && y < 0.0) return -1;  // no real x with x^n < 0
        // A negative power approaches zero only as x grows without bound, so a y this close to
        // zero has no usable root.
        if (n < 0 && std::fabs(y) <= kInvZeroTol) return -1;
        // powSigned supplies the real odd root of a negative y: y = -8, n = 3 gives about -2. For
        // even n it yields the non-negative root, so y = 9, n = 2 with a negative sign ends at -3.
        double r = powSigned(y, 1.0 / static_cast<double>(n));
        if (even && sign < 0) r = -r;
        return store(x, r);
    }
    case 3:
        if (a == 0.0) return -9;
        return pdValue(x, y, 1.0 / a);
    case 70:
        if (a == 0.0) return -9;
        return spdValue(x, y, 1.0 / a);
    case 12:
        if (!(y > 0.0)) return -1;
        return store(x, std::log(y));
    case 8: return storeExp(x, std::exp(y));
    case 32: return store(x, std::sin(y));
    case 33: return store(x, std::cos(y));
    case 34:
        if (std::cos(y) == 0.0) return -1;
        return store(x, std::tan(y));
    case 35: return safeReciprocal(x, std::cos(y));
    case 36: return safeReciprocal(x, std::sin(y));
    case 37: return safeReciprocal(x, std::tan(y));
    case 38: return store(x, std::asinh(y));
    case 40: return atanhValue(x, y);
    case 42: return acschValue(x, y);
    case 43: return acothValue(x, y);
    case 39:
    case 41: {
        // Both functions are even, so r and -r solve the equation equally. The local r keeps x
        // untouched on failure, and success returns 1 here rather than 0, one more reason to test
        // only for negative codes.
        double r = 0.0;
        const int c = code == 39 ? acoshValue(r, y) : asechValue(r, y);
        if (c < 0) return c;
        if (sign < 0) r = -r;
        x = r;
        return isFiniteValue(r);
    }
    case 44: return store(x, std::sinh(y));
    case 45: return store(x, std::cosh(y));
    case 46: return store(x, std::tanh(y));
    case 47: return safeReciprocal(x, std::cosh(y));
    case 48: return safeReciprocal(x, std::sinh(y));
    case 49: return safeReciprocal(x, std::tanh(y));
    case 4:
    case 65: return store(x, y);
    default: return -9;
    }
}

// Computes value and slope together in locals and writes both outputs only on success, which
// returns 0; any negative code leaves them unchanged. It is stricter than evalOperator, since the
// slope must be finite too, and operators without a case here, such as 9, 16 and 56, return -9.
int evalCodeWithDerivative(double& value, double& derivative, double x, int code, int n,
                           double a) {
    double v = 0.0, d = 0.0;
    int c = 0;
    switch (code) {
    case 2:
        if (n < 0 && x == 0.0) return -9;
        // The derivative needs n - 1, which would overflow for INT_MIN. For ordinary input such as
        // x = 2, n = 3 the pair is 8 and 12.
        if (n == INT_MIN) return -9;
        v = powInt(x, n);
        d = n * powInt(x, n - 1);
        break;
    case 3:
        // Zero and the tolerance band that pdValue accepts are excluded here, because the slope is
        // unbounded at 0 when a lies between 0 and 1.
        if (!(x > 0.0)) return -9;
        v = a == 0.0 ? 1.0 : std::pow(x, a);
        d = a == 1.0 ? a : a * std::pow(x, a - 1.0);
        break;
    case 70:
        v = powSigned(x, a);
        // The derivative of the odd extension is even in x, hence the absolute value: x = -2, a =
        // 3 gives value -8 and slope 12.
        d = a == 1.0 ? a : (x == 0.0 ? 0.0 : a * std::pow(std::fabs(x), a - 1.0));
        break;
    case 12:
        v = d = std::exp(x);
        break;
    case 8:
        if (!(x > 0.0)) return -9;
        v = std::log(x);
        d = 1.0 / x;
        break;
    case 64:
        if (!(x > 0.0)) return -9;
        v = x * std::log(x);
        d = std::log(x) + 1.0;
        break;
    case 26:
        v = std::sin(x);
        d = std::cos(x);
        break;
    case 27:
        v = std::cos(x);
        d = -std::sin(x);
        break;
    case 28: {
        const double cs = std::cos(x);
        if (cs == 0.0) return -1;
        v = std::tan(x);
        d = 1.0 / (cs * cs);
        break;
    }
    case 29: {
        if ((c = safeReciprocal(v, std::cos(x))) < 0) return c;
        d = v * std::tan(x);
        break;
    }
    case 30: {
        double ct = 0.0;
        if ((c = safeReciprocal(v, std::sin(x))) < 0) return c;
        if ((c = safeReciprocal(ct, std::tan(x))) < 0) return c;
        d = -v * ct;
        break;
    }
    case 31: {
        if ((c = safeReciprocal(v, std::tan(x))) < 0) return c;
        // Reuses the value already computed, from cot' = -(1 + cot^2).
        d = -1.0 - v * v;
        break;
    }
    case 32:
        if ((c = asinValue(v, x)) < 0) return c;
        // At x = 1 this is infinite, and in the band beyond it the root is NaN, so a value snapped
        // by asinValue is still rejected by the final finiteness check. The other inverse
        // functions with a band behave the same way.
        d = 1.0 / std::sqrt(1.0 - x * x);
        break;
    case 33:
        if ((c = acosValue(v, x)) < 0) return c;
        d = -1.0 / std::sqrt(1.0 - x * x);
        break;
    case 34:
        v = std::atan(x);
        d = 1.0 / (x * x + 1.0);
        break;
    case 35:
        if ((c = asecValue(v, x)) < 0) return c;
        // The absolute value keeps the slope positive on both branches, x <= -1 and x >= 1.
        d = 1.0 / (std::fabs(x) * std::sqrt(x * x - 1.0));
        break;
    case 36:
        if ((c = acscValue(v, x)) < 0) return c;
        d = -1.0 / (std::fabs(x) * std::sqrt(x * x - 1.0));
        break;
    case 37:
        v = kHalfPi - std::atan(x);
        d = -1.0 / (x * x + 1.0);
        break;
    case 38:
        v = std::sinh(x);
        d = std::cosh(x);
        break;
    case 39:
        v = std::cosh(x);
        d = std::sinh(x);
        break;
    case 40:
        v = std::tanh(x);
        d = 1.0 - v * v;
        break;
    case 41:
        if ((c = safeReciprocal(v, std::cosh(x))) < 0) return c;
        d = -std::tanh(x) * v;
        break;
    case 42: {
        double ct = 0.0;
        if ((c = safeReciprocal(v, std::sinh(x))) < 0) return c;
        if ((c = safeReciprocal(ct, std::tanh(x))) < 0) return c;
        d = -ct * v;
        break;
    }
    case 43: {
        double cs = 0.0;
        if ((c = safeReciprocal(v, std::tanh(x))) < 0) return c;
        if ((c = safeReciprocal(cs, std::sinh(x))) < 0) return c;
        d = -cs * cs;
        break;
    }
    case 44:
        v = std::asinh(x);
        // hypot avoids squaring x directly, which would overflow for x near 1e200 and flush the
        // slope to zero.
        d = 1.0 / std::hypot(x, 1.0);
        break;
    case 45:
        if ((c = acoshValue(v, x)) < 0) return c;
        d = 1.0 / std::sqrt(x * x - 1.0);
        break;
    case 46:
        if ((c = atanhValue(v, x)) < 0) return c;
        d = 1.0 / (1.0 - x * x);
        break;
    case 47:
        if ((c = asechValue(v, x)) < 0) return c;
        d = -1.0 / (std::sqrt(1.0 - x * x) * x);
        break;
    case 48:
        if ((c = acschValue(v, x)) < 0) return c;
        d = -1.0 / (std::fabs(x) * std::hypot(x, 1.0));
        break;
    case 49:
        if ((c = acothValue(v, x)) < 0) return c;
        // Same formula as atanh, but |x| > 1 makes it negative: x = 2 gives -1/3.
        d = 1.0 / (1.0 - x * x);
        break;
    case 54:
        // The absolute value has a kink at 0 and therefore no single slope.
        if (x == 0.0) return -9;
        v = std::fabs(x);
        d = x > 0.0 ? 1.0 : -1.0;
        break;
    default: return -9;
    }
    // Infinite or undefined results give no usable tangent.
    if (!std::isfinite(v) || !std::isfinite(d)) return -9;
    value = v;
    derivative = d;
    return 0;
}
