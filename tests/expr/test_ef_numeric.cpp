// The numeric function library: values against the C library, derivatives
// against central differences, the edge cases, the unimplemented stops and
// the math-error reports.
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "expr/ef_aggregate.h"
#include "expr/ef_junction.h"
#include "expr/ef_numeric.h"
#include "expr_fixture.h"
#include "runtime/msg.h"

namespace {

using NumericTest = ExprTest;

// NaN compares unequal to itself, so a result expected to be NaN has to be checked with std::isnan
// and not with EXPECT_EQ.
const double kNaN = std::numeric_limits<double>::quiet_NaN();
// The tests expect this positive infinity as the derivative where floor, ceil, fmod and atan2 have
// none; as an ordinary value it can be compared with ==.
const double kInf = std::numeric_limits<double>::infinity();

// One operand on the tape: values[0] the operand node, values[1] the node.
struct OneOperand {
    // The natural operand number leads through sonPos to a storage slot, and sonIndex leads from
    // the slot to an entry of values; sonCoef goes by slot. With one operand every step is 0.
    int sonPos[1] = {0};
    int sonIndex[1] = {0};
    double sonCoef[1];
    double values[2];
    double g[1] = {0.0};
    double h[1] = {0.0};
    // ADeval writes its scratch here. derivatives() may run on an object whose value() was not
    // called, and then work holds nothing from an evaluation.
    double work[4], work2[4], work3[4];

    // c is the coefficient and v the raw node value, so the function sees c*v. With c = -0.5 and v
    // = -0.6 the effective operand is 0.3.
    OneOperand(double c, double v) {
        sonCoef[0] = c;
        values[0] = v;
        values[1] = 0.0;
    }
    // Returns the result without storing it in values[1]; derivatives() puts the node value there
    // itself.
    double value(EF* ef) { return ef->ADeval(1, sonPos, sonIndex, sonCoef, values, work); }
    // Derivatives with the node value y given.
    void derivatives(EF* ef, double y) {
        // The fifth argument of ADgrad and ADhess, 1, is the index of the node's own value, so y
        // has to be in place before either call. Taking y from the caller lets derivatives be
        // tested for functions whose evaluation stops.
        values[1] = y;
        // ADgrad goes first because ADhess receives the g it fills.
        ef->ADgrad(1, sonPos, sonIndex, sonCoef, 1, values, g, work, work2);
        ef->ADhess(1, sonPos, sonIndex, sonCoef, 1, values, g, h, work, work2, work3);
    }
};

// Where a row of the table has a value to check, the comparison is exact. Rewriting one of these
// references in a mathematically equal form can change the last bit and fail the test.
double ref_sec(double x) { return 1.0 / std::cos(x); }
double ref_csc(double x) { return 1.0 / std::sin(x); }
double ref_cot(double x) { return 1.0 / std::tan(x); }
double ref_sech(double x) { return 1.0 / std::cosh(x); }
double ref_csch(double x) { return 1.0 / std::sinh(x); }
double ref_coth(double x) { return 1.0 / std::tanh(x); }
// Real only for |x| >= 1: the sample -2.5 becomes acos(-0.4).
double ref_asec(double x) { return std::acos(1.0 / x); }
double ref_acsc(double x) { return std::asin(1.0 / x); }
// This branch is odd and jumps at 0: -1.1 gives about -0.74, not an angle between pi/2 and pi.
// Samples therefore have to keep clear of 0.
double ref_acot(double x) { return std::atan(1.0 / x); }
// Needs 0 < x <= 1, so that acosh gets an argument of at least 1; 0.6 becomes acosh(1.667).
double ref_asech(double x) { return std::acosh(1.0 / x); }
double ref_acsch(double x) { return std::asinh(1.0 / x); }
// Needs |x| > 1, the reciprocal of the open interval on which atanh is finite.
double ref_acoth(double x) { return std::atanh(1.0 / x); }
double ref_asinpi(double x) { return std::asin(x) / M_PI; }
double ref_acospi(double x) { return std::acos(x) / M_PI; }
double ref_atanpi(double x) { return std::atan(x) / M_PI; }
double ref_sinpi(double x) { return std::sin(M_PI * x); }
double ref_cospi(double x) { return std::cos(M_PI * x); }
double ref_tanpi(double x) { return std::tan(M_PI * x); }
double ref_exp10(double x) { return std::pow(10.0, x); }
double ref_fabs(double x) { return std::fabs(x); }
double ref_floor(double x) { return std::floor(x); }
double ref_ceil(double x) { return std::ceil(x); }

// One row of the one-operand table. ef is the address of the global pointer, read only inside the
// test loop, so a row does not depend on when the singleton was created.
struct UnaryCase {
    EF** ef;
    const char* name;
    int code;
    // Gives the expected value and also feeds the central differences, so it has to be defined a
    // little to both sides of each sample.
    double (*ref)(double);
    bool hasValue;          // false: the value operations stop on this platform
    bool firstDerivative;   // false: the first derivative stops as well
    std::vector<double> xs;  // effective operand values
};

// Samples stay inside the domain and off the kinks by more than the difference step: asin stops at
// 0.9, and floor and ceil use 2.5 but no integer. The erf row takes erf_formula as its own
// reference, so it checks the paths and derivatives; closeness to the C library is tested
// separately.
std::vector<UnaryCase> unary_cases() {
    return {
        {&SinEF_instance, "sin", 26, ::sin, true, true, {0.3, -1.1, 2.0}},
        {&CosEF_instance, "cos", 27, ::cos, true, true, {0.3, -1.1, 2.0}},
        {&TanEF_instance, "tan", 28, ::tan, true, true, {0.3, -1.1, 2.0}},
        {&SecEF_instance, "sec", 29, ref_sec, true, true, {0.3, -1.1, 2.0}},
        {&CscEF_instance, "csc", 30, ref_csc, true, true, {0.3, -1.1, 2.0}},
        {&CotEF_instance, "cot", 31, ref_cot, true, true, {0.3, -1.1, 2.0}},
        {&SinhEF_instance, "sinh", 38, ::sinh, true, true, {0.3, -1.1, 2.0}},
        {&CoshEF_instance, "cosh", 39, ::cosh, true, true, {0.3, -1.1, 2.0}},
        {&TanhEF_instance, "tanh", 40, ::tanh, true, true, {0.3, -1.1, 2.0}},
        {&SechEF_instance, "sech", 41, ref_sech, true, true, {0.3, -1.1, 2.0}},
        {&CschEF_instance, "csch", 42, ref_csch, true, true, {0.3, -1.1, 2.0}},
        {&CothEF_instance, "coth", 43, ref_coth, true, true, {0.3, -1.1, 2.0}},
        {&ASinEF_instance, "asin", 32, ::asin, true, true, {0.3, -0.6, 0.9}},
        {&ACosEF_instance, "acos", 33, ::acos, true, true, {0.3, -0.6, 0.9}},
        {&ATanEF_instance, "atan", 34, ::atan, true, true, {0.3, -1.1, 4.0}},
        {&ASecEF_instance, "asec", 35, ref_asec, true, true, {1.5, -2.5, 4.0}},
        {&ACscEF_instance, "acsc", 36, ref_acsc, true, true, {1.5, -2.5, 4.0}},
        {&ACotEF_instance, "acot", 37, ref_acot, true, true, {0.3, -1.1, 4.0}},
        {&ASinhEF_instance, "asinh", 44, ::asinh, false, true, {0.3, -1.1, 4.0}},
        {&ACoshEF_instance, "acosh", 45, ::acosh, false, true, {1.3, 2.5, 4.0}},
        {&ATanhEF_instance, "atanh", 46, ::atanh, false, true, {0.3, -0.6, 0.9}},
        {&ASechEF_instance, "asech", 47, ref_asech, false, true, {0.3, 0.6, 0.9}},
        {&ACschEF_instance, "acsch", 48, ref_acsch, false, true, {0.3, -1.1, 4.0}},
        {&ACothEF_instance, "acoth", 49, ref_acoth, false, true, {1.3, -2.5, 4.0}},
        {&SinpiEF_instance, "sinpi", 20, ref_sinpi, false, false, {0.3, -0.2}},
        {&CospiEF_instance, "cospi", 21, ref_cospi, false, false, {0.3, -0.2}},
        {&TanpiEF_instance, "tanpi", 22, ref_tanpi, false, false, {0.3, -0.2}},
        {&ASinpiEF_instance, "asinpi", 23, ref_asinpi, false, true, {0.3, -0.6}},
        {&ACospiEF_instance, "acospi", 24, ref_acospi, false, true, {0.3, -0.6}},
        {&ATanpiEF_instance, "atanpi", 25, ref_atanpi, false, true, {0.3, -1.1}},
        {&ExpEF_instance, "exp", 12, ::exp, true, true, {0.3, -1.1, 2.0}},
        {&Exp2EF_instance, "exp2", 13, ::exp2, false, true, {0.3, -1.1, 2.0}},
        {&Exp10EF_instance, "exp10", 14, ref_exp10, false, true, {0.3, -1.1, 2.0}},
        {&Expm1EF_instance, "expm1", 15, ::expm1, false, true, {0.3, -1.1, 2.0}},
        {&LogEF_instance, "log", 8, ::log, true, true, {0.3, 1.1, 20.0}},
        {&Log2EF_instance, "log2", 9, ::log2, false, true, {0.3, 1.1, 20.0}},
        {&Log10EF_instance, "log10", 10, ::log10, true, true, {0.3, 1.1, 20.0}},
        {&Log1pEF_instance, "log1p", 11, ::log1p, false, true, {0.3, -0.6, 20.0}},
        {&SqrtEF_instance, "sqrt", 16, ::sqrt, true, true, {0.3, 1.1, 20.0}},
        {&CbrtEF_instance, "cbrt", 17, ::cbrt, false, true, {0.3, 1.1, 20.0}},
        {&FabsEF_instance, "fabs", 54, ref_fabs, true, true, {0.3, -1.1}},
        {&CeilEF_instance, "ceil", 56, ref_ceil, true, true, {0.3, -1.1, 2.5}},
        {&FloorEF_instance, "floor", 57, ref_floor, true, true, {0.3, -1.1, 2.5}},
        {&ErfEF_instance, "erf", 75, erf_formula, true, true, {0.3, -1.1, 2.0, 5.0}},
    };
}

// The 1 added to |want| makes the tolerance absolute near zero and relative for large values: with
// rel = 1e-6 it is 1e-6 at want = 0 and 1e-4 at want = 99. A NaN on either side makes the
// comparison false, so it fails the check.
bool near(double got, double want, double rel) {
    return std::fabs(got - want) <= rel * (1.0 + std::fabs(want));
}

TEST_F(NumericTest, EveryOneOperandFunctionGivesItsValueAndDerivativesThroughEveryPath) {
    // The magnitudes are powers of two, so x / c and the product c * v are exact and give back x
    // to the last bit. A coefficient such as 3 could round and break the exact comparison of
    // values. The negative one also exposes a lost sign.
    const double coefs[] = {1.0, -0.5, 2.0};
    for (const UnaryCase& uc : unary_cases()) {
        EF* ef = *uc.ef;
        ASSERT_NE(ef, nullptr) << uc.name;
        EXPECT_STREQ(ef->name, uc.name);
        EXPECT_EQ(ef->operatorCode(), uc.code) << uc.name;
        EXPECT_EQ(ef->hasHessian(), 1) << uc.name;
        // Starts at 0 so that the 1 expected below can only come from the call.
        int pattern = 0;
        ef->ADhessPattern(1, nullptr, &pattern, nullptr);
        EXPECT_EQ(pattern, 1) << uc.name;
        for (double x : uc.xs) {
            for (double c : coefs) {
                const double v = x / c;
                OneOperand t(c, v);
                const double want = uc.ref(x);
                if (uc.hasValue) {
                    EXPECT_EQ(t.value(ef), want) << uc.name << " x=" << x << " c=" << c;
                    // evalByDouble and eval take the effective operand directly, with no
                    // coefficient, so they get x where the tape got v.
                    Block<double> b(1);
                    b[0] = x;
                    EXPECT_EQ(ef->evalByDouble(1, b), want) << uc.name;
                    ArgBlock args(1);
                    args[0] = new PGDoubleArg(x);
                    EXPECT_EQ(ef->eval(1, args), want) << uc.name;
                    // The test owns the argument it created. The checks above are EXPECT and not
                    // ASSERT, so a failure still reaches this delete.
                    delete args[0];
                }
                // Rows with both flags off, sinpi, cospi and tanpi, have only their name, code and
                // Hessian pattern checked here; calling them would end the process.
                if (!uc.firstDerivative) continue;
                // Per unit of v, with the node value as ADeval would give it.
                const double eps = 1e-5 * (1.0 + std::fabs(v));
                // The node value is recomputed at the shifted point. With the old value kept, a
                // derivative worked out from the function's own result would not move, and the
                // second difference would be wrong.
                auto grad_at = [&](double vv) {
                    OneOperand s(c, vv);
                    s.derivatives(ef, uc.ref(c * vv));
                    return s.g[0];
                };
                t.derivatives(ef, want);
                // The shift is in v, so the quotient already contains the factor c: for exp with c
                // = 2 and x = 2 it is close to 2*exp(2).
                const double fd1 = (uc.ref(c * (v + eps)) - uc.ref(c * (v - eps))) / (2 * eps);
                // Differencing the gradient once keeps more digits than a second difference of
                // values, which would divide rounding errors by eps squared. The result carries c
                // squared, and its tolerance is ten times wider than that of the first derivative.
                const double fd2 = (grad_at(v + eps) - grad_at(v - eps)) / (2 * eps);
                EXPECT_TRUE(near(t.g[0], fd1, 1e-6)) << uc.name << " x=" << x << " c=" << c << " g=" << t.g[0]
                                                     << " fd=" << fd1;
                EXPECT_TRUE(near(t.h[0], fd2, 1e-5)) << uc.name << " x=" << x << " c=" << c << " h=" << t.h[0]
                                                     << " fd=" << fd2;
            }
        }
    }
}

TEST_F(NumericTest, AbsoluteValueAndRoundingAtTheirKinks) {
    OneOperand zero(1.0, 0.0);
    EXPECT_EQ(zero.value(FabsEF_instance), 0.0);
    // Zero is the kink of fabs: the value is 0, but both derivatives are expected to be NaN.
    zero.derivatives(FabsEF_instance, 0.0);
    EXPECT_TRUE(std::isnan(zero.g[0]));
    EXPECT_TRUE(std::isnan(zero.h[0]));
    // The effective operand is -2, so the slope -1 times the coefficient -1 gives a derivative of
    // +1 per unit of the node value.
    OneOperand neg(-1.0, 2.0);
    EXPECT_EQ(neg.value(FabsEF_instance), 2.0);
    neg.derivatives(FabsEF_instance, 2.0);
    EXPECT_EQ(neg.g[0], 1.0);
    EXPECT_EQ(neg.h[0], 0.0);

    Block<double> b(1);
    b[0] = -2.5;
    EXPECT_EQ(FloorEF_instance->evalByDouble(1, b), -3.0);
    EXPECT_EQ(CeilEF_instance->evalByDouble(1, b), -2.0);
    for (EF* ef : {FloorEF_instance, CeilEF_instance}) {
        // Both signs of zero count as integers, and NaN is expected to behave like an integer
        // point. The node value passed is 0.0 even for 3.0, so the answer has to come from the
        // operand.
        for (double x : {0.0, -0.0, 3.0, -2.0, kNaN}) {
            OneOperand t(1.0, x);
            t.derivatives(ef, 0.0);
            EXPECT_EQ(t.g[0], kInf) << ef->name << " " << x;
            EXPECT_EQ(t.h[0], kInf) << ef->name << " " << x;
        }
        // Strictly between integers both functions are flat, so the derivatives are plain zeros.
        OneOperand t(1.0, -2.5);
        t.derivatives(ef, 0.0);
        EXPECT_EQ(t.g[0], 0.0);
        EXPECT_EQ(t.h[0], 0.0);
    }
}

TEST_F(NumericTest, ErrorFunctionIsOddAndCloseToTheLibrary) {
    Block<double> b(1);
    b[0] = 0.0;
    EXPECT_EQ(ErfEF_instance->evalByDouble(1, b), 0.0);
    // From 6.0 on, the true value rounds to 1.0 in double precision, so the last three points test
    // the saturated end and 0.1 to 2.5 the curved part.
    for (double x : {0.1, 0.5, 1.0, 2.5, 6.0, 6.2, 9.0}) {
        EXPECT_NEAR(erf_formula(-x), -erf_formula(x), 1e-15) << x;
        EXPECT_NEAR(erf_formula(x), std::erf(x), 1e-12) << x;
    }
}

// Two operands on the tape, the second natural operand stored first.
struct TwoOperands {
    // Natural operand 0, a, lies in slot 1 and operand 1, b, in slot 0. A function that ignored
    // sonPos would compute f(b, a), which shows for atan2 and fmod.
    int sonPos[2] = {1, 0};
    int sonIndex[2] = {0, 1};
    double sonCoef[2];
    double values[3];
    // Indexed like values, not in natural order: g[1] belongs to a and g[0] to b.
    double g[2] = {0.0, 0.0};
    // A full 2 by 2 matrix by rows, h[row * 2 + column], with the same stored numbering as g. It
    // starts at zero and stays so for functions without a Hessian.
    double h[4] = {0.0, 0.0, 0.0, 0.0};
    double work[4], work2[4], work3[4];

    // Effective a = ca*va, b = cb*vb.
    TwoOperands(double a, double b, double ca = 1.0, double cb = 1.0) {
        // Coefficients go by slot, hence cb first. Dividing by them requires nonzero values, and
        // an exact comparison also needs the division to come out even: b = -1.5 with cb = 3
        // stores -0.5, which multiplies back exactly.
        sonCoef[0] = cb;
        sonCoef[1] = ca;
        values[0] = b / cb;
        values[1] = a / ca;
        values[2] = 0.0;
    }
    // Follows the order the tape needs: evaluate, store the result as node 2, then the gradient,
    // then the Hessian, which is given the g just computed.
    double run(EF* ef) {
        const double y = ef->ADeval(2, sonPos, sonIndex, sonCoef, values, work);
        values[2] = y;
        ef->ADgrad(2, sonPos, sonIndex, sonCoef, 2, values, g, work, work2);
        if (ef->hasHessian()) ef->ADhess(2, sonPos, sonIndex, sonCoef, 2, values, g, h, work, work2, work3);
        return y;
    }
};

// Takes effective operands in natural order, so it serves as a reference free of slots and
// coefficients.
double by_double(EF* ef, double a, double b) {
    Block<double> v(2);
    v[0] = a;
    v[1] = b;
    return ef->evalByDouble(2, v);
}

TEST_F(NumericTest, SmoothTwoOperandFunctionsMatchTheLibraryAndCentralDifferences) {
    struct Case {
        EF* ef;
        int code;
        double (*ref)(double, double);
        double a, b, ca, cb;
    } cases[] = {
        {ATan2EF_instance, 50, ::atan2, 1.0, 2.0, 1.0, 1.0},   {ATan2EF_instance, 50, ::atan2, -0.7, 0.4, 2.0, -1.0},
        {ATan2EF_instance, 50, ::atan2, 0.5, -1.5, -1.0, 3.0}, {HypotEF_instance, 51, ::hypot, 3.0, 4.0, 1.0, 1.0},
        {HypotEF_instance, 51, ::hypot, -1.2, 0.5, -2.0, 0.5},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.ef->operatorCode(), c.code);
        TwoOperands t(c.a, c.b, c.ca, c.cb);
        EXPECT_EQ(t.run(c.ef), c.ref(c.a, c.b));
        EXPECT_EQ(by_double(c.ef, c.a, c.b), c.ref(c.a, c.b));
        // Stored operand 0 is b's node, 1 is a's; derivatives per node value.
        const double va = c.a / c.ca, vb = c.b / c.cb, eps = 1e-5;
        // A function of the raw node values, so its differences include ca and cb just as g does.
        auto f = [&](double xa, double xb) { return c.ref(c.ca * xa, c.cb * xb); };
        const double fa = (f(va + eps, vb) - f(va - eps, vb)) / (2 * eps);
        const double fb = (f(va, vb + eps) - f(va, vb - eps)) / (2 * eps);
        EXPECT_NEAR(t.g[1], fa, 1e-7);
        EXPECT_NEAR(t.g[0], fb, 1e-7);
        // Returns the gradient in natural order, undoing the slot swap. The node values are
        // multiplied by their coefficients first because the constructor divides by them again.
        auto grads = [&](double xa, double xb, double out[2]) {
            TwoOperands s(c.ca * xa, c.cb * xb, c.ca, c.cb);
            s.run(c.ef);
            out[0] = s.g[1];
            out[1] = s.g[0];
        };
        double p[2], m[2];
        grads(va + eps, vb, p);
        grads(va - eps, vb, m);
        // Shifting a's node gives the second derivative in a from the first component and the
        // mixed one from the second.
        const double haa = (p[0] - m[0]) / (2 * eps), hab = (p[1] - m[1]) / (2 * eps);
        grads(va, vb + eps, p);
        grads(va, vb - eps, m);
        const double hbb = (p[1] - m[1]) / (2 * eps);
        EXPECT_NEAR(t.h[1 * 2 + 1], haa, 1e-6);
        // Both mixed entries are compared with the same difference, so a function that filled only
        // one triangle would fail.
        EXPECT_NEAR(t.h[1 * 2 + 0], hab, 1e-6);
        EXPECT_NEAR(t.h[0 * 2 + 1], hab, 1e-6);
        EXPECT_NEAR(t.h[0 * 2 + 0], hbb, 1e-6);
    }
}

TEST_F(NumericTest, Atan2OnTheTapeAgreesWithEvalWhereTheSecondOperandIsZero) {
    // atan2(1, x) with x first in storage (the constant 1 after it).
    int sonPos[2] = {1, 0};
    int sonIndex[2] = {0, 1};
    double sonCoef[2] = {1.0, 1.0};
    double g[2], work[4], work2[4];
    // At x = 0 the quotient 1/x is infinite, yet the derivatives are finite: -1 for x and 0 for
    // the constant. At x = 0.5 they are -0.8 and 0.4, with g[0] belonging to x because it is
    // stored first.
    for (double x : {0.5, -2.0, 0.0}) {
        double values[3] = {x, 1.0, 0.0};
        values[2] = ATan2EF_instance->ADeval(2, sonPos, sonIndex, sonCoef, values, work);
        EXPECT_EQ(values[2], std::atan2(1.0, x));
        EXPECT_EQ(values[2], by_double(ATan2EF_instance, 1.0, x));
        ATan2EF_instance->ADgrad(2, sonPos, sonIndex, sonCoef, 2, values, g, work, work2);
        EXPECT_DOUBLE_EQ(g[0], -1.0 / (1.0 + x * x)) << x;
        EXPECT_DOUBLE_EQ(g[1], x / (1.0 + x * x)) << x;
    }
    // At the origin there is no derivative: 1/b.
    TwoOperands origin(0.0, 0.0);
    // atan2(0, 0) is 0 in the C library, so only the derivatives are infinite here.
    EXPECT_EQ(origin.run(ATan2EF_instance), 0.0);
    EXPECT_EQ(origin.g[0], kInf);
    EXPECT_EQ(origin.g[1], kInf);
    EXPECT_EQ(origin.h[0], kInf);
}

TEST_F(NumericTest, MaxMinAndRemaindersPutTheirDerivativesWhereTheTablesSay) {
    struct Case {
        EF* ef;
        int code;
        // On a tie, or when either operand is NaN, max yields the second operand and the
        // derivative goes there: (NaN, 1) gives 1 and (1, NaN) gives NaN. For fmod, an exact
        // multiple such as 2 and 2 is a jump with infinite slope in a, while 5.5 and 2 give slope
        // 1; the derivative in b is NaN in both rows.
        double a, b, value, da, db;  // natural derivatives
    } cases[] = {
        {MaxEF_instance, 53, 2.0, 2.0, 2.0, 0.0, 1.0}, {MaxEF_instance, 53, 3.0, 1.0, 3.0, 1.0, 0.0},
        {MaxEF_instance, 53, kNaN, 1.0, 1.0, 0.0, 1.0}, {MaxEF_instance, 53, 1.0, kNaN, kNaN, 0.0, 1.0},
        {MinEF_instance, 52, 2.0, 2.0, 2.0, 0.0, 1.0}, {MinEF_instance, 52, -3.0, 1.0, -3.0, 1.0, 0.0},
        {FmodEF_instance, 55, 2.0, 2.0, 0.0, kInf, kNaN}, {FmodEF_instance, 55, 5.5, 2.0, 1.5, 1.0, kNaN},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.ef->operatorCode(), c.code);
        EXPECT_EQ(c.ef->hasHessian(), 0);
        const double got = by_double(c.ef, c.a, c.b);
        if (std::isnan(c.value)) {
            EXPECT_TRUE(std::isnan(got)) << c.ef->name;
        } else {
            EXPECT_EQ(got, c.value) << c.ef->name << " " << c.a << "," << c.b;
        }
        TwoOperands t(c.a, c.b);
        const double y = t.run(c.ef);
        if (!std::isnan(c.value)) {
            EXPECT_EQ(y, c.value);
        }
        // Treats NaN as equal to NaN, which == would not, so a table entry can ask for it.
        auto same = [](double x, double w) { return std::isnan(w) ? std::isnan(x) : x == w; };
        EXPECT_TRUE(same(t.g[1], c.da)) << c.ef->name << " " << c.a << "," << c.b << ": " << t.g[1];
        EXPECT_TRUE(same(t.g[0], c.db)) << c.ef->name << " " << c.a << "," << c.b << ": " << t.g[0];
        // The 7s are fillers: a zero afterwards proves that ADhessPattern wrote all four entries.
        int pattern[4] = {7, 7, 7, 7};
        c.ef->ADhessPattern(2, t.sonPos, pattern, nullptr);
        for (int p : pattern) EXPECT_EQ(p, 0);
    }
    // A coefficient scales the derivative of the first fmod operand, but not the infinity.
    TwoOperands scaled(5.5, 2.0, -2.0, 1.0);
    // The node value of a is -2.75, and the slope 1 times the coefficient -2 gives -2.
    scaled.run(FmodEF_instance);
    EXPECT_EQ(scaled.g[1], -2.0);
    TwoOperands atZero(4.0, 2.0, -2.0, 1.0);
    atZero.run(FmodEF_instance);
    // 4 is a multiple of 2. Multiplying the infinity by the coefficient -2 would turn it negative,
    // so a positive one shows that it is left unscaled.
    EXPECT_EQ(atZero.g[1], kInf);
}

// The unimplemented stops: which operation stops, and the name it gives.
TEST(NumericStops, UnimplementedFunctionsStopNamingTheFunctionTheyNeed) {
    // The table is built before create_ef_singletons() runs, so it has to hold addresses of the
    // pointers; copying the pointers here would miss the objects created below. The name expected
    // is that of the underlying function: acoth stops for want of atanh, and the derivative of
    // sinpi for want of cospi.
    struct Case {
        EF** ef;
        bool derivative;
        const char* named;
    } cases[] = {
        {&ACothEF_instance, false, "atanh"},   {&ACschEF_instance, false, "asinh"},
        {&ASechEF_instance, false, "acosh"},   {&ASinhEF_instance, false, "asinh"},
        {&ACoshEF_instance, false, "acosh"},   {&ATanhEF_instance, false, "atanh"},
        {&SinpiEF_instance, false, "sinpi"},   {&CospiEF_instance, false, "cospi"},
        {&TanpiEF_instance, false, "tanpi"},   {&ASinpiEF_instance, false, "asinpi"},
        {&ACospiEF_instance, false, "acospi"}, {&ATanpiEF_instance, false, "atanpi"},
        {&Exp2EF_instance, false, "exp2"},     {&Exp10EF_instance, false, "exp10"},
        {&Expm1EF_instance, false, "expm1"},   {&Log2EF_instance, false, "log2"},
        {&Log1pEF_instance, false, "log1p"},   {&CbrtEF_instance, false, "cbrt"},
        {&RemainderEF_instance, false, "remainder"},
        {&SinpiEF_instance, true, "cospi"},    {&CospiEF_instance, true, "sinpi"},
        {&TanpiEF_instance, true, "cospi"},
    };
    // This is a plain TEST with no fixture, so it creates the singletons itself and deletes them
    // at the end.
    create_ef_singletons();
    for (const Case& c : cases) {
        // The anchors make the pattern cover all of the child's standard error, so extra output
        // fails the check too.
        const std::string want = std::string("^talvik:<< UNIMPLEMENTED FUNCTION INVOKED >> \n\tSorry, function: '") +
                                 c.named + "' is not implemented yet for this platform\\.\n$";
        EF* ef = *c.ef;
        // Sized for two operands so that remainder can share the arrays; calls with one operand
        // read the first entries. The node itself is entry 2 of values in either case.
        int sonPos[2] = {0, 1}, sonIndex[2] = {0, 1};
        double sonCoef[2] = {1.0, 1.0}, values[3] = {0.5, 0.25, 0.1}, g[2], work[4];
        if (c.derivative) {
            EXPECT_EXIT(ef->ADgrad(1, sonPos, sonIndex, sonCoef, 2, values, g, work, work),
                        testing::ExitedWithCode(1), want)
                << ef->name;
        } else {
            // EXPECT_EXIT runs the call in a child process, so the exit does not end the loop.
            // Only remainder takes two operands.
            EXPECT_EXIT(ef->ADeval(ef == RemainderEF_instance ? 2 : 1, sonPos, sonIndex, sonCoef, values, work),
                        testing::ExitedWithCode(1), want)
                << ef->name;
        }
    }
    // eval and evalByDouble stop the same way.
    Block<double> b(1);
    b[0] = 0.5;
    EXPECT_EXIT(ACothEF_instance->evalByDouble(1, b), testing::ExitedWithCode(1), "'atanh'");
    delete_ef_singletons();
}

// The math-error hook's recording double.
std::vector<MathErrorRecord> recorded;
// A free function has no object to keep its records in, hence the global list. It answers 1 for
// kind 4 and 0 for the others, so the callers meet both answers.
int record_math_error(const MathErrorRecord& r) {
    recorded.push_back(r);
    return r.kind == 4 ? 1 : 0;
}

// Adds the recorder to the numeric fixture, so that math errors can be inspected instead of ending
// the run.
class MathErrors : public NumericTest {
protected:
    void SetUp() override {
        NumericTest::SetUp();
        recorded.clear();
        set_math_error_handler(record_math_error);
    }
    void TearDown() override {
        // Removed before the base teardown, so the recorder does not stay installed for later
        // tests that expect the ordinary report.
        set_math_error_handler(nullptr);
        NumericTest::TearDown();
    }
};

TEST_F(MathErrors, LibraryErrorsReachTheHookWithKindNameAndArguments) {
    // As the rows show, kind 1 is an argument outside the domain, 2 a pole such as log(0), 3 an
    // overflow and 4 an underflow.
    struct Case {
        EF* ef;
        double x;
        int kind;
        const char* name;
    } cases[] = {
        {LogEF_instance, -1.0, 1, "log"},  {LogEF_instance, 0.0, 2, "log"},    {ExpEF_instance, 1000.0, 3, "exp"},
        {ExpEF_instance, -1000.0, 4, "exp"}, {SqrtEF_instance, -4.0, 1, "sqrt"}, {ASinEF_instance, 2.0, 1, "asin"},
    };
    for (const Case& c : cases) {
        // Through the tape and through the arguments alike.
        for (int path = 0; path < 2; ++path) {
            // Without this, the record from the other path would remain and the count of one below
            // would fail.
            recorded.clear();
            double y;
            if (path == 0) {
                // The node value is the negated argument, so the recorded arg1 equals c.x only if
                // the coefficient was applied before the check.
                OneOperand t(-1.0, -c.x);
                y = t.value(c.ef);
            } else {
                ArgBlock args(1);
                args[0] = new PGDoubleArg(c.x);
                y = c.ef->eval(1, args);
                delete args[0];
            }
            // An ASSERT, because recorded[0] is read next and an empty list would be out of
            // bounds. It also rules out a second report for the same error.
            ASSERT_EQ(recorded.size(), 1u) << c.name << " " << c.x;
            EXPECT_EQ(recorded[0].kind, c.kind) << c.name << " " << c.x;
            EXPECT_STREQ(recorded[0].name, c.name);
            EXPECT_EQ(recorded[0].arg1, c.x);
            if (c.kind == 4) {
                EXPECT_EQ(y, 0.0);  // the computation goes on with the library's result
            }
        }
    }
    recorded.clear();
    Block<double> b(1);
    b[0] = 2.0;
    EXPECT_EQ(LogEF_instance->evalByDouble(1, b), std::log(2.0));
    // An ordinary result has to leave the hook uncalled.
    EXPECT_TRUE(recorded.empty());
    // Two-argument records: the power uses the same check.
    EXPECT_EQ(by_double(PowEF_instance, 10.0, 400.0), kInf);
    // 10 to the power 400 lies beyond the largest double, about 1.8e308, so this is an overflow
    // like exp(1000).
    ASSERT_EQ(recorded.size(), 1u);
    EXPECT_EQ(recorded[0].kind, 3);
    EXPECT_STREQ(recorded[0].name, "pow");
    EXPECT_EQ(recorded[0].arg1, 10.0);
    EXPECT_EQ(recorded[0].arg2, 400.0);
}

TEST_F(NumericTest, ADomainErrorEndsTheRunThroughTheRuntimeReport) {
    set_message_language(MessageLanguage::English);
    OneOperand t(1.0, -1.0);
    // EXPECT_EXIT matches only standard error, so the child first redirects its standard output
    // there. The language is set before the child starts, since the expected text is English.
    EXPECT_EXIT((stdout_to_stderr(), t.value(LogEF_instance)), testing::ExitedWithCode(1),
                "<<TALVIK 233>> Floating point arithmetic error\\.\nlog: Argument domain error was occured\\.\n"
                "log\\(-1\\) can not be calculated\\.\n");
    set_message_language(MessageLanguage::Japanese);
}

TEST_F(NumericTest, StartUpCreatesTheSixtySevenFunctionsInOrder) {
    // This array copies the pointers, so the singletons must exist already. The first 56 are
    // sorted by class name with capitals before small letters, and the rest follow in creation
    // order. A function added in the middle shifts the serial of each later one.
    EF* const order[] = {
        ACosEF_instance,    ACoshEF_instance,   ACospiEF_instance,  ACotEF_instance,    ACothEF_instance,
        ACscEF_instance,    ACschEF_instance,   ASecEF_instance,    ASechEF_instance,   ASinEF_instance,
        ASinhEF_instance,   ASinpiEF_instance,  ATan2EF_instance,   ATanEF_instance,    ATanhEF_instance,
        ATanpiEF_instance,  CbrtEF_instance,    CeilEF_instance,    CosEF_instance,     CoshEF_instance,
        CospiEF_instance,   CotEF_instance,     CothEF_instance,    CscEF_instance,     CschEF_instance,
        DivEF_instance,     Exp10EF_instance,   Exp2EF_instance,    ExpEF_instance,     Expm1EF_instance,
        FabsEF_instance,    FloorEF_instance,   FmodEF_instance,    HypotEF_instance,   JunctionEF_instance,
        Log10EF_instance,   Log1pEF_instance,   Log2EF_instance,    LogEF_instance,     MaxEF_instance,
        MinEF_instance,     PowEF_instance,     PowexcEF_instance,  ProdEF_instance,    RemainderEF_instance,
        SecEF_instance,     SechEF_instance,    SinEF_instance,     SinhEF_instance,    SinpiEF_instance,
        SqrtEF_instance,    SubEF_instance,     SumEF_instance,     TanEF_instance,     TanhEF_instance,
        TanpiEF_instance,   ExternalEF_instance, AllDiffEF_instance, ValGroupEF_instance, MaxNEF_instance,
        MinNEF_instance,    NotZeroEF_instance, ErfEF_instance,     AsMatrixEF_instance, ArgminEF_instance,
        ArgmaxEF_instance,  DfoelemEF_instance,
    };
    // Has to hold before the loop, which reads 67 entries by a fixed count.
    ASSERT_EQ(sizeof order / sizeof order[0], 67u);
    for (int i = 0; i < 67; ++i) {
        ASSERT_NE(order[i], nullptr) << i;
        EXPECT_EQ(order[i]->serial, i) << order[i]->name;
    }
    EXPECT_EQ(EF::nextSerial, 67);
    EXPECT_EQ(SumEF_instance->serial, 52);
    // Argmin and argmax share one class and differ by this flag, which the base pointer does not
    // show, hence the cast.
    EXPECT_EQ(static_cast<ArgmmEF*>(ArgminEF_instance)->isMax, 0);
    EXPECT_EQ(static_cast<ArgmmEF*>(ArgmaxEF_instance)->isMax, 1);
    EXPECT_STREQ(ArgminEF_instance->name, "ARGMIN");
    EXPECT_STREQ(ArgmaxEF_instance->name, "ARGMAX");
    EXPECT_EQ(DfofuncEF_instance, nullptr);
    EXPECT_EQ(static_cast<AsMatrixEF*>(AsMatrixEF_instance)->matrix, nullptr);
    // The derivative-free function is made once, on first use.
    DfofuncEF* d = dfofunc_instance("dfo", 3);
    // It takes the next free serial after the 67 made at start-up, numbers 0 to 66.
    EXPECT_EQ(d->serial, 67);
    // The second call returns the existing object and ignores its arguments: number and name stay
    // 3 and "dfo".
    EXPECT_EQ(dfofunc_instance("other", 4), d);
    EXPECT_EQ(d->funcNo, 3);
    EXPECT_STREQ(d->name, "dfo");
    // Teardown clears every pointer.
    delete_ef_singletons();
    EXPECT_EQ(SinEF_instance, nullptr);
    EXPECT_EQ(DfoelemEF_instance, nullptr);
    EXPECT_EQ(DfofuncEF_instance, nullptr);
    // Numbering has to start again at 0 after a teardown; if it ran on, the sum function would not
    // get 52 a second time.
    create_ef_singletons();
    EXPECT_EQ(SumEF_instance->serial, 52);
}

}  // namespace
