// Arithmetic elementary functions over arguments, plain numbers and the
// tape operand convention.
#include <cmath>
#include <limits>

#include "expr_fixture.h"

namespace {

using ArithTest = ExprTest;

// Evaluates a two-operand function through the three value paths; the tape
// stores the second natural operand first.
struct Swapped {
    // Stored operand 0 is natural operand 1 and the reverse, so a function that ignores sonPos
    // would compute b / a instead of a / b.
    int sonPos[2] = {1, 0};
    int sonIndex[2] = {0, 1};
    double sonCoef[2];
    double values[3];
    double g[2];
    // Row-major over stored operands: h[0] is b with b, h[1] and h[2] are mixed, and h[3] is a
    // with a.
    double h[4];
    double work[4], work2[4], work3[4];

    // The coefficients must be nonzero because the node values are divided by them. Swapped(1.7,
    // 2.3, 2, 0.5) stores values[0] = 4.6 for b and values[1] = 0.85 for a.
    Swapped(double a, double b, double ca = 1.0, double cb = 1.0) {
        // values[0] holds b's node, values[1] a's; effective a = ca*va, b = cb*vb
        sonCoef[0] = cb;
        sonCoef[1] = ca;
        values[0] = b / cb;
        values[1] = a / ca;
        values[2] = 0.0;
    }
    // Runs value, gradient and Hessian in that order. The result goes into values[2] first, since
    // both derivative calls are given 2 as the node's index, and ADhess also receives the gradient
    // just computed. Afterwards g and h are in stored order.
    double run(EF* ef) {
        double y = ef->ADeval(2, sonPos, sonIndex, sonCoef, values, work);
        values[2] = y;
        ef->ADgrad(2, sonPos, sonIndex, sonCoef, 2, values, g, work, work2);
        ef->ADhess(2, sonPos, sonIndex, sonCoef, 2, values, g, h, work, work2, work3);
        return y;
    }
};

TEST_F(ArithTest, DivisionWithPermutedOperandsGivesValueAndDerivativesPerStoredOperand) {
    // div(2, x) at x = 4, stored with x first.
    PGVar x("x", 4.0);
    ArgBlock args(2);
    args[0] = new PGDoubleArg(2.0);
    args[1] = new PGVarArg(&x, 1.0);
    EXPECT_DOUBLE_EQ(DivEF_instance->eval(2, args), 0.5);
    Block<double> v(2);
    v[0] = 2.0;
    v[1] = 4.0;
    EXPECT_DOUBLE_EQ(DivEF_instance->evalByDouble(2, v), 0.5);
    Swapped s(2.0, 4.0);
    EXPECT_DOUBLE_EQ(s.run(DivEF_instance), 0.5);
    // With a = 2 and b = 4, the derivative in b is -a / b^2 = -2 / 16, and the one in a is 1 / b =
    // 1 / 4.
    EXPECT_DOUBLE_EQ(s.g[0], -0.125);  // on x
    EXPECT_DOUBLE_EQ(s.g[1], 0.25);    // on the constant 2
    // The second derivative in b is 2a / b^3 = 4 / 64, the mixed one is -1 / b^2, and the one in a
    // vanishes because a quotient is linear in its numerator.
    EXPECT_DOUBLE_EQ(s.h[0], 2.0 * 2.0 / 64.0);
    EXPECT_DOUBLE_EQ(s.h[1], -1.0 / 16.0);
    EXPECT_DOUBLE_EQ(s.h[3], 0.0);
    delete args[0];
    delete args[1];
}

TEST_F(ArithTest, TwoOperandDerivativesMatchCentralDifferencesInBothStorageOrders) {
    struct Case {
        EF* ef;
        double a, b;
    } cases[] = {
        {DivEF_instance, 3.0, -1.5}, {PowEF_instance, 1.7, 2.3}, {PowEF_instance, 2.0, -0.5},
        {PowexcEF_instance, -1.3, 3.0}, {PowexcEF_instance, 0.8, 2.5},
    };
    // Central differences have an error of order eps squared, about 1e-10, plus rounding of
    // roughly 1e-16 / 1e-5. Both stay well under the tolerances used below.
    const double eps = 1e-5;
    for (const Case& c : cases) {
        Block<double> v(2);
        // The lambda overwrites both entries of the shared block v on every call, so no state
        // passes from one evaluation to the next.
        auto f = [&](double a, double b) {
            v[0] = a;
            v[1] = b;
            return c.ef->evalByDouble(2, v);
        };
        // Natural derivatives by central differences.
        double fa = (f(c.a + eps, c.b) - f(c.a - eps, c.b)) / (2 * eps);
        // This is computed for powexc too but not compared there: with base -1.3 the shifted
        // exponents 3 + eps and 3 - eps have no real power.
        double fb = (f(c.a, c.b + eps) - f(c.a, c.b - eps)) / (2 * eps);
        bool powexc = c.ef == PowexcEF_instance;  // its derivative in the exponent is 0 by definition
        // Stored in swapped order with coefficients 2 (a) and 0.5 (b).
        Swapped s(c.a, c.b, 2.0, 0.5);
        EXPECT_NEAR(s.run(c.ef), f(c.a, c.b), 1e-12) << c.ef->name;
        // The gradient is taken with respect to the node value, so the chain rule multiplies the
        // natural derivative by the operand's coefficient, here 2 for a.
        EXPECT_NEAR(s.g[1], fa * 2.0, 1e-5) << c.ef->name;
        if (!powexc) {
            EXPECT_NEAR(s.g[0], fb * 0.5, 1e-5) << c.ef->name;
        }
        // Second derivative in a by differences of the first.
        Swapped p(c.a + eps, c.b, 2.0, 0.5), m(c.a - eps, c.b, 2.0, 0.5);
        p.run(c.ef);
        m.run(c.ef);
        double faa = (p.g[1] / 2.0 - m.g[1] / 2.0) / (2 * eps);
        // The coefficient enters a second derivative twice, hence the factor 2 * 2 = 4.
        EXPECT_NEAR(s.h[3], faa * 4.0, 1e-4) << c.ef->name;
        // Pattern follows the stored order.
        int pat[4];
        c.ef->ADhessPattern(2, s.sonPos, pat, nullptr);
        if (c.ef == DivEF_instance) {
            // In natural order these two entries would be exchanged, so the pair shows that the
            // pattern was mapped through sonPos.
            EXPECT_EQ(pat[3], 0);  // a-a
            EXPECT_EQ(pat[0], 1);  // b-b
        }
    }
}

TEST_F(ArithTest, ProductSumAndEdgeValues) {
    int pos[2] = {0, 1}, idx[2] = {0, 1};
    double coef[2] = {1.0, 1.0};
    double values[3] = {3.0, 0.0, 0.0};
    double g[2], h[4], w[2], w2[2], w3[2];
    // The second operand is zero, so its derivative, 3, cannot be found by dividing the product 0
    // by the operand. The mixed second derivative is still the product of the two coefficients, 1.
    values[2] = ProdEF_instance->ADeval(2, pos, idx, coef, values, w);
    EXPECT_EQ(values[2], 0.0);
    ProdEF_instance->ADgrad(2, pos, idx, coef, 2, values, g, w, w2);
    EXPECT_EQ(g[0], 0.0);
    EXPECT_EQ(g[1], 3.0);
    ProdEF_instance->ADhess(2, pos, idx, coef, 2, values, g, h, w, w2, w3);
    EXPECT_EQ(h[0], 0.0);
    EXPECT_EQ(h[1], 1.0);
    EXPECT_EQ(h[2], 1.0);

    ArgBlock none;
    Block<double> nov;
    // With no operands the results are the neutral elements, 1 for a product and 0 for a sum, and
    // the empty blocks are not read.
    EXPECT_EQ(ProdEF_instance->eval(0, none), 1.0);
    EXPECT_EQ(SumEF_instance->eval(0, none), 0.0);
    EXPECT_EQ(ProdEF_instance->evalByDouble(0, nov), 1.0);
    EXPECT_EQ(SumEF_instance->evalByDouble(0, nov), 0.0);

    Block<double> v(2);
    struct Case {
        EF* ef;
        double a, b, r;
    } cases[] = {{PowEF_instance, 0.0, 0.0, 1.0},    {PowEF_instance, 0.0, -1.0, 0.0},
                 {PowEF_instance, 2.0, 3.0, 8.0},    {PowexcEF_instance, -2.0, 3.0, -8.0},
                 {PowexcEF_instance, -3.0, 2.0, 9.0}, {PowexcEF_instance, 0.0, -2.0, 0.0},
                 {SubEF_instance, 5.0, 2.0, 3.0}};
    for (const Case& c : cases) {
        v[0] = c.a;
        v[1] = c.b;
        EXPECT_EQ(c.ef->evalByDouble(2, v), c.r) << c.ef->name << "(" << c.a << "," << c.b << ")";
    }
    v[0] = 4.0;
    // A single operand is negated. The block still has a second entry from the last case, which
    // the count of 1 excludes.
    EXPECT_EQ(SubEF_instance->evalByDouble(1, v), -4.0);
}

// Compares the derivatives with products formed directly from the definition. Because x[2] is
// zero, g[2] is the one nonzero gradient entry: 3 * 1.5 * -4 * 12 * 2.5 = -540. In the Hessian,
// only the row and column of operand 2 can be nonzero.
TEST_F(ArithTest, ProductDerivativesOfManyOperandsMatchTheirDefinition) {
    const int n = 5;
    int pos[n], idx[n];
    double coef[n], values[n + 1], g[n], h[n * n], w[n], w2[n], w3[n];
    double x[n] = {1.5, -2.0, 0.0, 3.0, 0.5};
    for (int i = 0; i < n; ++i) {
        pos[i] = i;
        idx[i] = i;
        coef[i] = i + 1.0;
        values[i] = x[i];
    }
    values[n] = ProdEF_instance->ADeval(n, pos, idx, coef, values, w);
    ProdEF_instance->ADgrad(n, pos, idx, coef, n, values, g, w, w2);
    ProdEF_instance->ADhess(n, pos, idx, coef, n, values, g, h, w, w2, w3);
    for (int i = 0; i < n; ++i) {
        // Starts with the operand's own coefficient and multiplies in the effective values of the
        // others.
        double gi = coef[i];
        for (int k = 0; k < n; ++k)
            if (k != i) gi *= coef[k] * x[k];
        EXPECT_DOUBLE_EQ(g[i], gi) << i;
        for (int j = 0; j < n; ++j) {
            double hij = 0.0;
            // The diagonal stays 0 because a product is linear in each single operand.
            if (i != j) {
                hij = coef[i] * coef[j];
                for (int k = 0; k < n; ++k)
                    if (k != i && k != j) hij *= coef[k] * x[k];
            }
            EXPECT_DOUBLE_EQ(h[i * n + j], hij) << i << "," << j;
        }
    }
}

TEST_F(ArithTest, NegativeBaseWithFractionalExponentReportsAndGivesZero) {
    Block<double> v(2);
    v[0] = -2.0;
    v[1] = 0.5;
    testing::internal::CaptureStdout();
    double r = PowexcEF_instance->evalByDouble(2, v);
    // Ending the capture before the checks keeps the text of a failed check from being swallowed
    // with the output.
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(r, 0.0);
    EXPECT_EQ(out, "power error(at powexc_local), x = -2 y = 0.5\n");
}

TEST_F(ArithTest, DivisionByZeroInTheTapeIsZeroOnlyInWeightedConstraintMode) {
    int pos[2] = {0, 1}, idx[2] = {0, 1};
    double coef[2] = {1.0, 1.0};
    double values[2] = {1.0, 0.0};
    double w[2];
    EXPECT_TRUE(std::isinf(DivEF_instance->ADeval(2, pos, idx, coef, values, w)));
    wcsp_mode = 1;
    // The operands are the same as in the infinite case above; the mode alone turns 1 / 0 into 0.
    EXPECT_EQ(DivEF_instance->ADeval(2, pos, idx, coef, values, w), 0.0);
    Block<double> v(2);
    v[0] = 1.0;
    v[1] = 0.0;
    EXPECT_TRUE(std::isinf(DivEF_instance->evalByDouble(2, v)));  // only the tape evaluation
}

TEST_F(ArithTest, PowMathErrorsReachTheHook) {
    // Static variables can be used by a lambda without capturing them, so the hook can record here
    // and still be a plain function.
    static int kind = 0;
    static const char* name = nullptr;
    kind = 0;
    math_error_hook = [](MathErrorRecord* r) {
        kind = r->kind;
        name = r->name;
        return 0;
    };
    Block<double> v(2);
    // 1e300 to the tenth power is far beyond the range of a double, so this is the overflow case,
    // reported as kind 3.
    v[0] = 1e300;
    v[1] = 10.0;
    PowEF_instance->evalByDouble(2, v);
    EXPECT_EQ(kind, 3);
    EXPECT_STREQ(name, "pow");
    // Resetting before each call ensures that a kind left by the previous case cannot satisfy the
    // next check.
    kind = 0;
    // A negative base with the exponent 1/3 has no real result and is reported as kind 1.
    v[0] = -8.0;
    v[1] = 1.0 / 3.0;
    PowEF_instance->evalByDouble(2, v);
    EXPECT_EQ(kind, 1);
    kind = 0;
    v[0] = 2.0;
    v[1] = 3.0;
    PowEF_instance->evalByDouble(2, v);
    // Still 0 because 2^3 raises no error and the hook is not called.
    EXPECT_EQ(kind, 0);
    // The hook is global, so it is cleared to keep later tests from reporting into these statics.
    math_error_hook = nullptr;
}

TEST_F(ArithTest, TextOfOperandsIsCutToTheBuffer) {
    ArgBlock args(2);
    args[0] = new PGCharArg("abc");
    args[1] = new PGCharArg("de");
    // Six bytes hold five characters and the terminator, so "abc+de" loses its last letter and
    // "pow(abc,de)" is cut after "pow(a".
    char buf[6];
    EXPECT_STREQ(SumEF_instance->toText(2, args, sizeof buf, buf), "abc+d");
    EXPECT_STREQ(PowEF_instance->toText(2, args, sizeof buf, buf), "pow(a");
    char big[32];
    EXPECT_STREQ(PowEF_instance->toText(2, args, sizeof big, big), "pow(abc,de)");
    delete args[0];
    delete args[1];
}

TEST_F(ArithTest, RegistryCreatesTheSingletonsInOrderWithCodes) {
    // SetUp created them once; serials follow the creation order.
    EXPECT_LT(DivEF_instance->serial, PowEF_instance->serial);
    EXPECT_LT(PowEF_instance->serial, PowexcEF_instance->serial);
    EXPECT_LT(PowexcEF_instance->serial, ProdEF_instance->serial);
    EXPECT_LT(ProdEF_instance->serial, SubEF_instance->serial);
    EXPECT_LT(SubEF_instance->serial, SumEF_instance->serial);
    struct Case {
        EF* ef;
        int code;
        const char* name;
        // Sum and sub are linear and so have no Hessian. Pow and powexc share the name "pow",
        // which leaves the operator code, 19 against 18, to tell them apart.
        int hess;
    } cases[] = {{SumEF_instance, 4, "sum", 0},  {SubEF_instance, 5, "sub", 0},
                 {DivEF_instance, 6, "div", 1},  {ProdEF_instance, 7, "prod", 1},
                 {PowexcEF_instance, 18, "pow", 1}, {PowEF_instance, 19, "pow", 1}};
    for (const Case& c : cases) {
        EXPECT_EQ(c.ef->operatorCode(), c.code);
        EXPECT_STREQ(c.ef->name, c.name);
        EXPECT_EQ(c.ef->hasHessian(), c.hess);
    }
    // Deleting also nulls the instance pointers. The entries of cases still hold the old addresses
    // and must not be used after this.
    delete_ef_singletons();
    EXPECT_EQ(SumEF_instance, nullptr);
    // Restores what SetUp had created, so that code running after this test body finds the
    // instances in place.
    create_ef_singletons();
}

}  // namespace
