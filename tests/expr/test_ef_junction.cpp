// The junction and the external function.
#include <cmath>
#include <limits>
#include <vector>

#include "runtime/math_error.h"

#include "expr/ef_junction.h"
#include "expr/ef_numeric.h"
#include "expr_fixture.h"

namespace {

using JunctionTest = ExprTest;

const double kNaN = std::numeric_limits<double>::quiet_NaN();

TEST_F(JunctionTest, TheConditionChoosesTheBranchInEveryValuePath) {
    // Pairs of condition and expected result. Zero and above take the then-branch, 10; anything
    // that fails that comparison takes the else-branch, 20, which includes not-a-number.
    const double cases[][2] = {{0.0, 10.0}, {-0.5, 20.0}, {kNaN, 20.0}, {3.0, 10.0}};
    for (const auto& c : cases) {
        Block<double> v(3);
        v[0] = c[0];
        v[1] = 10.0;
        v[2] = 20.0;
        EXPECT_EQ(JunctionEF_instance->evalByDouble(3, v), c[1]) << c[0];
        ArgBlock args(3);
        args[0] = new PGDoubleArg(c[0]);
        args[1] = new PGDoubleArg(10.0);
        args[2] = new PGDoubleArg(20.0);
        EXPECT_EQ(JunctionEF_instance->eval(3, args), c[1]) << c[0];
        for (int i = 0; i < 3; ++i) delete args[i];
    }
}

TEST_F(JunctionTest, ATapeConditionWithItsCoefficientDecidesValueGradientAndActivity) {
    // Stored order: else-branch, condition, then-branch.
    int sonPos[3] = {2, 0, 1};
    int sonIndex[3] = {4, 5, 6};
    double g[3], work[3], work2[3];
    struct Case {
        double condCoef, condValue;
        // The sign of condCoef * condValue decides. -1 * 2 = -2 takes the else-branch, stored
        // operand 0, while 1 * 2 takes the then-branch, stored operand 2.
        int taken;  // stored operand of the branch taken
    } cases[] = {{-1.0, 2.0, 0}, {1.0, 2.0, 2}, {1.0, 0.0, 2}, {1.0, kNaN, 0}, {2.0, -0.25, 0}};
    for (const Case& c : cases) {
        double sonCoef[3] = {1.5, c.condCoef, -2.0};
        double values[8] = {0, 0, 0, 0, 5.0, c.condValue, 7.0, 0.0};
        // The branch's own coefficient applies to the result: 1.5 * 5 = 7.5 for else and -2 * 7 =
        // -14 for then.
        const double want = c.taken == 0 ? 1.5 * 5.0 : -2.0 * 7.0;
        EXPECT_EQ(JunctionEF_instance->ADeval(3, sonPos, sonIndex, sonCoef, values, work), want);

        JunctionEF_instance->ADgrad(3, sonPos, sonIndex, sonCoef, 7, values, g, work, work2);
        // The derivative is the coefficient on the branch taken and 0 elsewhere. The condition
        // gets 0 too, although it selects the value.
        for (int i = 0; i < 3; ++i) EXPECT_EQ(g[i], i == c.taken ? sonCoef[i] : 0.0) << i;
        // Activity is asked by node index, sonIndex[i], not by stored position. The condition
        // counts as inactive, just like the branch not taken.
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(JunctionEF_instance->isOperandActive(3, sonPos, sonIndex, sonCoef, values, work, sonIndex[i]),
                      i == c.taken ? 1 : 0)
                << i;
    }
    EXPECT_EQ(JunctionEF_instance->hasHessian(), 0);
    EXPECT_EQ(JunctionEF_instance->operatorCode(), 59);
    int pattern[9];
    JunctionEF_instance->ADhessPattern(3, sonPos, pattern, nullptr);
    // Along either branch the function is linear, so no pair of operands has a second derivative.
    for (int p : pattern) EXPECT_EQ(p, 0);
}

TEST_F(JunctionTest, GradientWithoutAConditionStops) {
    // The natural positions are 1 and 2, so no stored operand is the condition at position 0.
    int sonPos[2] = {1, 2};
    int sonIndex[2] = {0, 1};
    double sonCoef[2] = {1.0, 1.0}, values[3] = {1.0, 2.0, 0.0}, g[2], work[3];
    // The anchors require this message to be the whole of stderr.
    EXPECT_EXIT(JunctionEF_instance->ADgrad(2, sonPos, sonIndex, sonCoef, 2, values, g, work, work),
                testing::ExitedWithCode(1), "^JunctionEF::ADgrad impossible\\.\n$");
}

// The math-error hook's recording double.
int math_errors = 0;
// Each test that compares the count sets math_errors to 0 first, since it otherwise keeps growing
// across evaluations.
int count_math_error(const MathErrorRecord&) {
    ++math_errors;
    return 0;
}

// f = Junction(c*x, log(y), log(-y)) with y = 3 on an engine.
struct JunctionTape {
    AD ad;
    PGVar* x;
    PGVar* y;
    PGExprEntity* j;
    PGExprEntity* logY;
    PGExprEntity* logNegY;
    // With y = 3 the else-branch is log(-3), which gives not-a-number and one math error, so the
    // error count reveals whether that branch was computed. The logarithms are built before the
    // junction that refers to them, and setup runs once the function has been entered.
    JunctionTape(double condCoef, double xValue) {
        x = new PGVar("x", xValue);
        y = new PGVar("y", 3.0);
        logY = entity(LogEF_instance, {new PGVarArg(y, 1.0)});
        logNegY = entity(LogEF_instance, {new PGVarArg(y, -1.0)});
        j = entity(JunctionEF_instance,
                   {new PGVarArg(x, condCoef), new PGExprArg(logY, 1.0), new PGExprArg(logNegY, 1.0)});
        ad.entryFunction(named("f", j));
        ad.setup();
    }
};

TEST_F(JunctionTest, OperandsToEvaluateNamesTheChosenBranchOnly) {
    // A condition of coefficient -1 on the value 2 takes the else-branch.
    for (double coef : {-1.0, 1.0}) {
        JunctionTape t(coef, 2.0);
        // Installed before the evaluation because the coefficient -1 leads to log(-3), which
        // reports an error.
        set_math_error_handler(count_math_error);
        math_errors = 0;
        t.ad.evalFunction(0);  // starts the lazy mode
        // Tape indices put the variables first and the expression nodes after them, so an entity's
        // node is at nVar plus its order.
        const int u = t.ad.nVar + t.j->order;
        int count = 0;
        int* list = nullptr;
        JunctionEF_instance->operandsToEvaluate(&t.ad, t.ad.rec.nSons[u], t.ad.rec.sonIndex[u],
                                                t.ad.rec.sonCoef[u], count, list, t.ad.rec.sonPos[u]);
        ASSERT_EQ(count, 1);
        // The list must be an array of its own. It is released with delete[] below, which would
        // otherwise free the tape's operand indices.
        ASSERT_NE(list, t.ad.rec.sonIndex[u]);
        // The list holds tape indices rather than operand positions. For the coefficient -1 the
        // condition is -1 * 2 = -2, so the expected entry is the node of log(-y).
        EXPECT_EQ(list[0], t.ad.nVar + (coef < 0 ? t.logNegY : t.logY)->order);
        delete[] list;
        set_math_error_handler(nullptr);
    }
}

TEST_F(JunctionTest, EvalFunctionSkipsTheBranchNotTakenUnlessInTheWeightedConstraintMode) {
    set_math_error_handler(count_math_error);
    {
        JunctionTape t(1.0, 1.0);
        math_errors = 0;
        EXPECT_DOUBLE_EQ(t.ad.evalFunction(0), std::log(3.0));
        EXPECT_EQ(math_errors, 0);  // log(-3) was not computed
        // The else-branch when the condition is negative: now the logarithm
        // of a negative number is computed and reported.
        t.ad.setVarValue(t.x->order, -1.0);
        EXPECT_TRUE(std::isnan(t.ad.evalFunction(0)));
        EXPECT_EQ(math_errors, 1);
    }
    {
        JunctionTape t(1.0, 1.0);
        math_errors = 0;
        // The mode is switched on after the tape is built and takes effect during evaluation. The
        // value is still that of the chosen branch, but log(-3) is computed as well and adds one
        // error.
        wcsp_mode = 1;
        EXPECT_DOUBLE_EQ(t.ad.evalFunction(0), std::log(3.0));
        EXPECT_EQ(math_errors, 1);  // both branches
        // The mode is global, so it is put back before anything else is evaluated.
        wcsp_mode = 0;
    }
    set_math_error_handler(nullptr);
}

// An external routine: f = x0*x1 + p0, gradient (x1, x0, 99) with a value
// written for the parameter, Hessian (11 12; 21 22).
int routine_calls = 0;
// Stands in for a user routine and checks how it is called: one of f, g and h is non-null per
// call, and that output arrives zeroed. g has n + m = 3 entries, while h covers just the
// variables, n * n = 4.
void product_routine(int n, double* x, int m, double* p, double* f, double* g, double* h) {
    ++routine_calls;
    EXPECT_EQ(n, 2);
    EXPECT_EQ(m, 1);
    EXPECT_EQ((f != nullptr) + (g != nullptr) + (h != nullptr), 1);
    if (f) {
        EXPECT_EQ(*f, 0.0);
        *f = x[0] * x[1] + p[0];
    }
    if (g) {
        for (int i = 0; i < 3; ++i) EXPECT_EQ(g[i], 0.0);
        g[0] = x[1];
        g[1] = x[0];
        g[2] = 99.0;
    }
    if (h) {
        for (int i = 0; i < 4; ++i) EXPECT_EQ(h[i], 0.0);
        // The four values are distinct and unsymmetric, so a swapped row and column would show up
        // in the mapped Hessian.
        h[0] = 11.0;
        h[1] = 12.0;
        h[2] = 21.0;
        h[3] = 22.0;
    }
}

class ExternalTest : public JunctionTest {
protected:
    void TearDown() override {
        // A null pointer brings back the default routine, so product_routine does not stay
        // installed for later tests.
        set_external_routine(nullptr);
        JunctionTest::TearDown();
    }
    // Stored order: parameter, second variable, first variable.
    int sonPos[3] = {2, 1, 0};
    int sonIndex[3] = {0, 1, 2};
    double sonCoef[3] = {2.0, 3.0, -1.0};
    double values[4] = {0.5, 2.0, -4.0, 0.0};  // effective p = 1, x1 = 6, x0 = 4
    double g[3], h[9], work[9], work2[9], work3[9];

    // Fills the outputs and two work buffers with -7, so that an entry the function fails to write
    // cannot pass for a zero.
    void fill_garbage() {
        for (double& v : g) v = -7.0;
        for (double& v : h) v = -7.0;
        for (double& v : work2) v = -7.0;
        for (double& v : work3) v = -7.0;
    }
};

TEST_F(ExternalTest, ParametersHaveNoDerivativesAndTheHessianMapsToStoredOperands) {
    set_external_routine(product_routine);
    // Two variables followed by one parameter, in natural order; the stored order of the fixture
    // is the reverse.
    ExternalEF ext(2, 1);
    EXPECT_STREQ(ext.name, "External");
    EXPECT_EQ(ext.operatorCode(), 61);
    EXPECT_EQ(ext.hasHessian(), 1);
    fill_garbage();
    EXPECT_EQ(ext.ADeval(3, sonPos, sonIndex, sonCoef, values, work), 4.0 * 6.0 + 1.0);
    ext.ADgrad(3, sonPos, sonIndex, sonCoef, 3, values, g, work, work2);
    EXPECT_EQ(g[0], 0.0);         // the parameter, whatever the routine wrote
    EXPECT_EQ(g[1], 4.0 * 3.0);   // d/dx1 = x0, times x1's coefficient
    EXPECT_EQ(g[2], 6.0 * -1.0);  // d/dx0 = x1, times x0's coefficient
    ext.ADhess(3, sonPos, sonIndex, sonCoef, 3, values, g, h, work, work2, work3);
    // Rows and columns follow the stored order p, x1, x0, and each entry is scaled by both
    // coefficients. Row x1, column x0 takes the routine's 21 times 3 * -1 = -63, while row x0,
    // column x1 takes 12 * -3 = -36. The parameter's row and column are 0.
    const double want[9] = {0, 0, 0, 0, 22.0 * 9.0, 21.0 * -3.0, 0, 12.0 * -3.0, 11.0};
    for (int i = 0; i < 9; ++i) EXPECT_EQ(h[i], want[i]) << i;
    int pattern[9];
    ext.ADhessPattern(3, sonPos, pattern, nullptr);
    // The pattern marks every pair, including those with the parameter, whose Hessian values are
    // 0.
    for (int p : pattern) EXPECT_EQ(p, 1);

    // Natural order in eval and evalByDouble.
    Block<double> v(3);
    v[0] = 2.0;
    v[1] = 5.0;
    v[2] = 0.5;
    EXPECT_EQ(ext.evalByDouble(3, v), 10.5);
    ArgBlock args(3);
    for (int i = 0; i < 3; ++i) args[i] = new PGDoubleArg(v[i]);
    EXPECT_EQ(ext.eval(3, args), 10.5);
    for (int i = 0; i < 3; ++i) delete args[i];
    // One call each for ADeval, ADgrad, ADhess, evalByDouble and eval. This is the one test that
    // installs product_routine, so the count starts at 0.
    EXPECT_EQ(routine_calls, 5);
}

TEST_F(ExternalTest, TheDefaultRoutineGivesZeros) {
    ExternalEF ext(2, 1);
    fill_garbage();
    EXPECT_EQ(ext.ADeval(3, sonPos, sonIndex, sonCoef, values, work), 0.0);
    ext.ADgrad(3, sonPos, sonIndex, sonCoef, 3, values, g, work, work2);
    ext.ADhess(3, sonPos, sonIndex, sonCoef, 3, values, g, h, work, work2, work3);
    // The zeros replace the -7 garbage, so the function writes its outputs even though the default
    // routine contributes nothing.
    for (double d : g) EXPECT_EQ(d, 0.0);
    for (double d : h) EXPECT_EQ(d, 0.0);
    Block<double> v(3);
    EXPECT_EQ(ext.evalByDouble(3, v), 0.0);
    // The singleton has no operands and no buffers.
    ExternalEF* single = static_cast<ExternalEF*>(ExternalEF_instance);
    EXPECT_EQ(single->n_ + single->m_, 0);
    EXPECT_EQ(single->x.data, nullptr);
}

TEST_F(ExternalTest, HessianWithAWrongOperandCountStops) {
    ExternalEF ext(2, 1);
    // The count passed in, 2, must equal the variables plus parameters given at construction, 2 +
    // 1 = 3; a mismatch ends the program.
    EXPECT_EXIT((stdout_to_stderr(), ext.ADhess(2, sonPos, sonIndex, sonCoef, 3, values, g, h, work, work2, work3)),
                testing::ExitedWithCode(1), "Impossible, narg = 2, n_\\+m_ = 3\n");
}

}  // namespace
