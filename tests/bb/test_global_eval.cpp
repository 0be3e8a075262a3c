// Point evaluations of the node engine's operators.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <limits>

#include "bb/global_eval.h"

namespace {

const double kPi = 3.141592653589793;
// Double outputs start at this value, and a row that expects it demands that the routine wrote
// nothing. None of the real results in the tables equals it.
const double kUntouched = -777.0;
const double kNaN = std::numeric_limits<double>::quiet_NaN();

struct EvalCase {
    const char* what;
    int code;
    double x;
    int n;
    double a;
    int rc;
    double value;  // kUntouched: the output must stay as it was
};

// The tolerance grows with the expected size but never drops below 1e-12: 461.21 may be off by
// about 4.6e-10, while 0.5 still gets 1e-12. Infinite expectations must be handled by the caller.
void expectValue(const EvalCase& c, int rc, double out) {
    EXPECT_EQ(rc, c.rc) << c.what;
    if (c.value == kUntouched)
        EXPECT_EQ(out, kUntouched) << c.what;
    else
        EXPECT_NEAR(out, c.value, 1e-12 * std::max(1.0, std::fabs(c.value))) << c.what;
}

// A code of -1 marks an argument outside the domain or, for ceil and floor, NaN or a result beyond
// int; -9 marks a zero base with a negative exponent, an overflow or a code without a routine.
// Finite results of codes 12 to 15 return 1, yet exp overflow returns 0 with infinity. An output
// may be written even on -9, as sinh at 1000 shows.
TEST(GlobalEval, ValueTable) {
    // Neighbouring rows bracket the tolerances: asin takes 1 + 1e-9 as 1 and gives pi/2 but
    // refuses 1 + 1e-8, and sgn turns 4e-9 into 0 but 6e-9 into 1. The rows at 1e200 and 1e-200
    // would fail if the argument were squared, which overflows or underflows; asinh(1e200) is
    // ln(2e200), about 461.21.
    const EvalCase cases[] = {
        {"log 0", 8, 0.0, 0, 0, -1, kUntouched},
        {"log e", 8, std::exp(1.0), 0, 0, 0, 1.0},
        {"xlogx 0", 64, 0.0, 0, 0, -1, kUntouched},
        {"xlogx e", 64, std::exp(1.0), 0, 0, 0, std::exp(1.0)},
        {"PD band", 3, -3e-9, 0, 0.5, 0, 0.0},
        {"PD below band", 3, -1e-8, 0, 0.5, -1, kUntouched},
        {"PD 4^0.5", 3, 4.0, 0, 0.5, 0, 2.0},
        {"PD 0^-1", 3, 0.0, 0, -1.0, -9, kUntouched},
        {"SPD -8^(1/3)", 70, -8.0, 0, 1.0 / 3.0, 0, -2.0},
        {"SPD 0^-1", 70, 0.0, 0, -1.0, -9, kUntouched},
        {"asin 1+1e-9", 32, 1.0 + 1e-9, 0, 0, 0, kPi / 2},
        {"asin 1+1e-8", 32, 1.0 + 1e-8, 0, 0, -1, kUntouched},
        {"acos -1-1e-9", 33, -1.0 - 1e-9, 0, 0, 0, kPi},
        {"asec 1-1e-9", 35, 1.0 - 1e-9, 0, 0, 0, 0.0},
        {"acsc 0.5", 36, 0.5, 0, 0, -1, kUntouched},
        {"acot 0", 37, 0.0, 0, 0, 0, kPi / 2},
        {"PI 0^-1", 2, 0.0, -1, 0, -9, kUntouched},
        {"PI (-2)^3", 2, -2.0, 3, 0, 0, -8.0},
        {"PI overflow", 2, 1e200, 2, 0, -9, INFINITY},
        {"sgn 4e-9", 68, 4e-9, 0, 0, 0, 0.0},
        {"sgn 6e-9", 68, 6e-9, 0, 0, 0, 1.0},
        {"sgn -6e-9", 68, -6e-9, 0, 0, 0, -1.0},
        {"asinh -1e9", 44, -1e9, 0, 0, 0, -21.41641301750635},
        {"asinh 1e200", 44, 1e200, 0, 0, 0, 461.2101657793},
        {"acsch 1e-200", 48, 1e-200, 0, 0, 0, 461.2101657793},
        {"acsch 0", 48, 0.0, 0, 0, -1, kUntouched},
        {"atanh 1", 46, 1.0, 0, 0, -1, kUntouched},
        {"atanh 0.5", 46, 0.5, 0, 0, 0, 0.5493061443340549},
        {"acoth 2", 49, 2.0, 0, 0, 0, 0.5493061443340549},
        {"acoth 0.5", 49, 0.5, 0, 0, -1, kUntouched},
        {"acosh 1-1e-9", 45, 1.0 - 1e-9, 0, 0, 0, 0.0},
        {"acosh 1e300", 45, 1e300, 0, 0, 0, 691.4686750787736},
        {"asech 2", 47, 2.0, 0, 0, -1, kUntouched},
        {"csc 0", 30, 0.0, 0, 0, -1, kUntouched},
        {"sech 1000", 41, 1000.0, 0, 0, 0, 0.0},
        {"sinh overflow", 38, 1000.0, 0, 0, -9, INFINITY},
        {"exp 0", 12, 0.0, 0, 0, 1, 1.0},
        {"exp overflow", 12, 1000.0, 0, 0, 0, INFINITY},
        {"cos 0", 27, 0.0, 0, 0, 0, 1.0},
        {"sec 0", 29, 0.0, 0, 0, 0, 1.0},
        {"cot pi/4", 31, kPi / 4, 0, 0, 0, 1.0},
        {"log2 8", 9, 8.0, 0, 0, 0, 3.0},
        {"log10 100", 10, 100.0, 0, 0, 0, 2.0},
        {"log10 0", 10, 0.0, 0, 0, -1, kUntouched},
        {"log1p -1", 11, -1.0, 0, 0, -1, kUntouched},
        {"exp2 3", 13, 3.0, 0, 0, 1, 8.0},
        {"exp10 2", 14, 2.0, 0, 0, 1, 100.0},
        {"expm1 0", 15, 0.0, 0, 0, 1, 0.0},
        {"sqrt 9", 16, 9.0, 0, 0, 0, 3.0},
        {"sqrt -1", 16, -1.0, 0, 0, -1, kUntouched},
        {"cbrt -27", 17, -27.0, 0, 0, 0, -3.0},
        {"abs -3", 54, -3.0, 0, 0, 0, 3.0},
        {"S1", 65, 2.5, 0, 0, 0, 2.5},
        {"ceil 2.1", 56, 2.1, 0, 0, 0, 3.0},
        {"floor 2.99999999999", 57, 2.99999999999, 0, 0, 0, 3.0},
        {"ceil 3e9", 56, 3e9, 0, 0, -1, kUntouched},
        {"floor -3e9", 57, -3e9, 0, 0, -1, kUntouched},
        {"ceil NaN", 56, kNaN, 0, 0, -1, kUntouched},
        {"no routine", 0, 1.0, 0, 0, -9, kUntouched},
        {"no routine", 50, 1.0, 0, 0, -9, kUntouched},
    };
    for (const EvalCase& c : cases) {
        double out = kUntouched;
        const int rc = evalOperator(out, c.x, c.code, c.n, c.a);
        // An infinite expectation would make the tolerance infinite too, and EXPECT_NEAR would
        // then accept a finite result. The sign of the infinity is not compared.
        if (std::isinf(c.value)) {
            EXPECT_EQ(rc, c.rc) << c.what;
            EXPECT_TRUE(std::isinf(out)) << c.what;
        } else {
            expectValue(c, rc, out);
        }
    }
}

// The code names the forward operator, y is its value and x the argument sought, so code 8 with y
// = 0 expects exp(0) = 1. Where two arguments share a value, sign picks one: y = 4 with n = 2
// yields -2 for sign -1 and 2 for sign 1. An odd power has one real root, so y = -8 with n = 3
// yields -2 even with sign 1. Values out of the operator's reach, such as 0.5 for cosh, return -1.
TEST(GlobalEval, InverseTable) {
    struct InvCase {
        const char* what;
        int code;
        double y;
        int n;
        double a;
        // Overflow codes follow the function that does the inverting: log at y = 1000 needs
        // exp(1000) and returns 0 with infinity, while asinh needs sinh(1000) and returns -9 with
        // infinity, as in the forward table.
        int sign, rc;
        double x;
    } cases[] = {
        {"PI n2 y4 neg", 2, 4.0, 2, 0, -1, 0, -2.0},
        {"PI n2 y4 pos", 2, 4.0, 2, 0, 1, 0, 2.0},
        {"PI n3 y-8", 2, -8.0, 3, 0, 1, 0, -2.0},
        {"PI n2 y-4", 2, -4.0, 2, 0, 1, -1, kUntouched},
        {"PI n-1 tiny", 2, 1e-60, -1, 0, 1, -1, kUntouched},
        {"PI n-1 y0.5", 2, 0.5, -1, 0, 1, 0, 2.0},
        {"PD a2", 3, 9.0, 0, 2.0, 1, 0, 3.0},
        {"SPD a3", 70, -8.0, 0, 3.0, 1, 0, -2.0},
        {"exp at 0", 12, 0.0, 0, 0, 1, -1, kUntouched},
        {"exp at 1", 12, 1.0, 0, 0, 1, 0, 0.0},
        {"log at 0", 8, 0.0, 0, 0, 1, 1, 1.0},
        {"log overflow", 8, 1000.0, 0, 0, 1, 0, INFINITY},
        {"asin", 32, kPi / 2, 0, 0, 1, 0, 1.0},
        {"sinh", 38, -1e9, 0, 0, 1, 0, -21.41641301750635},
        {"csch", 42, 1e-200, 0, 0, 1, 0, 461.2101657793},
        {"tanh 1", 40, 1.0, 0, 0, 1, -1, kUntouched},
        {"cosh neg", 39, std::cosh(2.0), 0, 0, -1, 1, -2.0},
        {"cosh pos", 39, std::cosh(2.0), 0, 0, 1, 1, 2.0},
        {"cosh 0.5", 39, 0.5, 0, 0, 1, -1, kUntouched},
        {"sech neg", 41, 1.0 / std::cosh(1.0), 0, 0, -1, 1, -1.0},
        {"asinh", 44, 1000.0, 0, 0, 1, -9, INFINITY},
        {"acsch 0", 48, 0.0, 0, 0, 1, -1, kUntouched},
        {"S1", 65, 3.0, 0, 0, 1, 0, 3.0},
        {"sum", 4, -3.0, 0, 0, 1, 0, -3.0},
        {"sin none", 26, 0.5, 0, 0, 1, -9, kUntouched},
    };
    for (const InvCase& c : cases) {
        double x = kUntouched;
        const int rc = evalInverse(x, c.y, c.code, c.n, c.a, c.sign);
        EXPECT_EQ(rc, c.rc) << c.what;
        if (std::isinf(c.x))
            EXPECT_TRUE(std::isinf(x)) << c.what;
        else if (c.x == kUntouched)
            EXPECT_EQ(x, kUntouched) << c.what;
        else
            EXPECT_NEAR(x, c.x, 1e-12 * std::max(1.0, std::fabs(c.x))) << c.what;
    }
}

// Value and derivative are written together or not at all, so a point can fail because of its
// slope: asin at 1 has the value pi/2 but a vertical tangent. Codes can differ from the plain
// evaluation as well; log at 0 gives -9 here and -1 there. Code 70 keeps the sign of x, so x = -2
// with a = 2 gives -4 with slope 2 * |x| = 4.
TEST(GlobalEval, DerivativeTable) {
    struct DerCase {
        const char* what;
        int code;
        double x;
        int n;
        double a;
        int rc;
        double value, derivative;
    } cases[] = {
        {"log 0", 8, 0.0, 0, 0, -9, kUntouched, kUntouched},
        {"log 2", 8, 2.0, 0, 0, 0, std::log(2.0), 0.5},
        {"xlogx 0", 64, 0.0, 0, 0, -9, kUntouched, kUntouched},
        {"xlogx 1", 64, 1.0, 0, 0, 0, 0.0, 1.0},
        {"abs 0", 54, 0.0, 0, 0, -9, kUntouched, kUntouched},
        {"abs -2", 54, -2.0, 0, 0, 0, 2.0, -1.0},
        {"PI 0^-2", 2, 0.0, -2, 0, -9, kUntouched, kUntouched},
        {"PI 2^-1", 2, 2.0, -1, 0, 0, 0.5, -0.25},
        {"PD 0", 3, 0.0, 0, 0.5, -9, kUntouched, kUntouched},
        {"PD a1", 3, 3.0, 0, 1.0, 0, 3.0, 1.0},
        {"SPD at 0", 70, 0.0, 0, 2.0, 0, 0.0, 0.0},
        {"SPD -2 a2", 70, -2.0, 0, 2.0, 0, -4.0, 4.0},
        {"exp overflow", 12, 1000.0, 0, 0, -9, kUntouched, kUntouched},
        {"cos 0", 27, 0.0, 0, 0, 0, 1.0, 0.0},
        {"sec 0", 29, 0.0, 0, 0, 0, 1.0, 0.0},
        {"cot pi/4", 31, kPi / 4, 0, 0, 0, 1.0, -2.0},
        {"csc 0", 30, 0.0, 0, 0, -1, kUntouched, kUntouched},
        {"asin 0.5", 32, 0.5, 0, 0, 0, std::asin(0.5), 1.0 / std::sqrt(0.75)},
        {"asin 1 vertical", 32, 1.0, 0, 0, -9, kUntouched, kUntouched},
        {"asinh 1e200", 44, 1e200, 0, 0, 0, 461.2101657793, 1e-200},
        {"tanh 0", 40, 0.0, 0, 0, 0, 0.0, 1.0},
        {"coth 0", 43, 0.0, 0, 0, -1, kUntouched, kUntouched},
        {"ceil", 56, 2.5, 0, 0, -9, kUntouched, kUntouched},
        {"sgn", 68, 2.5, 0, 0, -9, kUntouched, kUntouched},
        {"log10", 10, 2.5, 0, 0, -9, kUntouched, kUntouched},
    };
    for (const DerCase& c : cases) {
        double v = kUntouched, d = kUntouched;
        EXPECT_EQ(evalCodeWithDerivative(v, d, c.x, c.code, c.n, c.a), c.rc) << c.what;
        EXPECT_NEAR(v, c.value, 1e-12 * std::max(1.0, std::fabs(c.value))) << c.what;
        // The floor is 1e-200 instead of 1 so that tiny slopes are still tested relatively: for
        // asinh at 1e200 the tolerance is 1e-212, and a derivative flushed to 0 would fail.
        EXPECT_NEAR(d, c.derivative, 1e-12 * std::max(1e-200, std::fabs(c.derivative))) << c.what;
    }
}

// Some undefined cases yield a number here, not a code: powInt(0, -1) is 0, whereas the operator
// with code 2 returns -9. powNonNegative treats a negative base as 0, hence 0 for exponent 0.5 and
// 1 for exponent 0. powSigned gives -(|x|^a) for negative x, so exponent 0 yields -1.
TEST(GlobalEval, PowerRoutines) {
    EXPECT_EQ(powInt(-2.0, -3), -0.125);
    EXPECT_EQ(powInt(-2.0, -2), 0.25);
    EXPECT_EQ(powInt(0.0, -1), 0.0);
    EXPECT_EQ(powInt(3.0, 0), 1.0);
    EXPECT_EQ(powInt(1.5, 4), 5.0625);
    EXPECT_EQ(powInt(-1.0, INT_MAX), -1.0);
    EXPECT_TRUE(std::isinf(powInt(2.0, INT_MAX)));
    EXPECT_EQ(powInt(0.5, INT_MAX), 0.0);
    EXPECT_EQ(powInt(-3.0, 3), -27.0);
    EXPECT_EQ(powIntBySquaring(2.0, 10), 1024.0);
    EXPECT_EQ(powIntBySquaring(-2.0, -3), -0.125);
    // The magnitude of INT_MIN does not fit in an int, so this exponent cannot simply be negated
    // as one; the true result underflows to 0.
    EXPECT_EQ(powIntBySquaring(2.0, INT_MIN), 0.0);
    EXPECT_EQ(powNonNegative(-4.0, 0.5), 0.0);
    EXPECT_EQ(powNonNegative(-4.0, 0.0), 1.0);
    EXPECT_EQ(powSigned(-4.0, 0.5), -2.0);
    EXPECT_EQ(powSigned(-4.0, 0.0), -1.0);
    double r = kUntouched;
    EXPECT_EQ(safeReciprocal(r, 0.0), -1);
    EXPECT_EQ(r, kUntouched);
    // 1e-320 is nonzero but subnormal, and its reciprocal 1e320 exceeds the largest double, hence
    // the overflow code instead of -1.
    EXPECT_EQ(safeReciprocal(r, 1e-320), -9);
    EXPECT_EQ(overflowCode(-INFINITY), -9);
    EXPECT_EQ(isFiniteValue(INFINITY), 0);
    EXPECT_EQ(isPositive(0.0), 0);
}

// On 1 k holds the result; on -1 it keeps its old value. The Tol routines snap to an integer about
// 1e-11 away, while the Strict ones step past an exact integer, so 2 gives 3 upwards and 1
// downwards. The int limit applies to the result, not to x: INT_MAX fails in ceilIntStrict because
// the answer would be INT_MAX + 1, yet INT_MIN passes floorIntTol.
TEST(GlobalEval, IntegerRounding) {
    struct RoundCase {
        const char* what;
        int (*f)(double, int&);
        double x;
        int rc, k;
    } cases[] = {
        {"ceilTol 2+1e-11", ceilIntTol, 2.00000000001, 1, 2},
        {"ceilTol 2.1", ceilIntTol, 2.1, 1, 3},
        {"ceilTol -2.5", ceilIntTol, -2.5, 1, -2},
        {"floorTol 3-1e-11", floorIntTol, 2.99999999999, 1, 3},
        {"floorTol 2.9", floorIntTol, 2.9, 1, 2},
        {"ceilStrict 2", ceilIntStrict, 2.0, 1, 3},
        {"ceilStrict 2.5", ceilIntStrict, 2.5, 1, 3},
        {"floorStrict 2", floorIntStrict, 2.0, 1, 1},
        {"floorStrict 2.5", floorIntStrict, 2.5, 1, 2},
        {"ceilTol 3e9", ceilIntTol, 3e9, -1, -5},
        {"floorTol -3e9", floorIntTol, -3e9, -1, -5},
        {"ceilTol NaN", ceilIntTol, kNaN, -1, -5},
        {"floorTol NaN", floorIntTol, kNaN, -1, -5},
        {"ceilTol INT_MAX+0.5", ceilIntTol, 2147483647.5, -1, -5},
        {"ceilStrict INT_MAX", ceilIntStrict, 2147483647.0, -1, -5},
        {"floorStrict INT_MIN", floorIntStrict, -2147483648.0, -1, -5},
        {"floorTol INT_MIN", floorIntTol, -2147483648.0, 1, INT_MIN},
    };
    for (const RoundCase& c : cases) {
        // No successful row expects -5, so it shows whether k was written.
        int k = -5;
        EXPECT_EQ(c.f(c.x, k), c.rc) << c.what;
        EXPECT_EQ(k, c.k) << c.what;
    }
    int k = 0;
    EXPECT_EQ(isIntegralTol10(3.00000000001, k), 1);
    EXPECT_EQ(k, 3);
    EXPECT_EQ(isIntegralTol10(3.000001, k), 0);
    EXPECT_EQ(floorTol10(2.99999999999), 3);
    EXPECT_EQ(ceilTol10(2.00000000001), 2);
    EXPECT_EQ(roundNearestTol10(2.6), 3);
}

}  // namespace
