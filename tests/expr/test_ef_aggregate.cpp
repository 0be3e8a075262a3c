// Aggregating, discrete and marker functions.
#include <cmath>
#include <limits>
#include <vector>

#include "expr/ef_aggregate.h"
#include "expr_fixture.h"

namespace {

using AggregateTest = ExprTest;

const double kNaN = std::numeric_limits<double>::quiet_NaN();

// The operands of one tape node: node values with coefficients, stored in
// reverse natural order; the effective value of natural operand i is x[i].
struct Operands {
    int n;
    std::vector<int> sonPos, sonIndex;
    std::vector<double> sonCoef, values, g, work;

    // Builds the node so that stored operand i reads values[i] and has natural position sonPos[i].
    // Each value is divided by coef, which must not be zero, so that coefficient times value gives
    // back x. With x = {3, 1} and coef 0.5, values is {2, 6, 0}, and natural operand 0 is 0.5 * 6
    // = 3.
    Operands(const std::vector<double>& x, double coef) : n(static_cast<int>(x.size())) {
        for (int i = 0; i < n; ++i) {
            sonPos.push_back(n - 1 - i);
            sonIndex.push_back(i);
            sonCoef.push_back(coef);
            values.push_back(x[n - 1 - i] / coef);
        }
        // One slot beyond the operands stands for the node itself; grad passes n as its index. It
        // also keeps values non-empty when there are no operands.
        values.push_back(0.0);
        // The 7.0 is a sentinel: an entry that still holds it after grad was not written by the
        // function under test.
        g.assign(n + 1, 7.0);
        work.assign(n + 1, 0.0);
    }
    // The result is returned but not stored in values[n], so a later grad sees 0.0 in the node's
    // own slot.
    double eval(EF* ef) { return ef->ADeval(n, sonPos.data(), sonIndex.data(), sonCoef.data(), values.data(), work.data()); }
    // One buffer serves as both work arguments, so this helper suits only functions that do not
    // need the two kept apart.
    void grad(EF* ef) {
        ef->ADgrad(n, sonPos.data(), sonIndex.data(), sonCoef.data(), n, values.data(), g.data(), work.data(),
                   work.data());
    }
};

double by_double(EF* ef, const std::vector<double>& x) {
    Block<double> b(static_cast<std::int64_t>(x.size()));
    for (size_t i = 0; i < x.size(); ++i) b[i] = x[i];
    return ef->evalByDouble(static_cast<int>(x.size()), b);
}

// The helper owns the argument objects and deletes them after the call, so eval must leave the
// pointers in args as they were.
double by_args(EF* ef, const std::vector<double>& x) {
    ArgBlock args(static_cast<std::int64_t>(x.size()));
    for (size_t i = 0; i < x.size(); ++i) args[i] = new PGDoubleArg(x[i]);
    double r = ef->eval(static_cast<int>(x.size()), args);
    for (size_t i = 0; i < x.size(); ++i) delete args[i];
    return r;
}

// Not-a-number compares unequal to itself, so a plain equality check would fail exactly where it
// is the wanted result.
bool same(double got, double want) { return std::isnan(want) ? std::isnan(got) : got == want; }

// The count is the number of operands whose value, truncated toward zero, has already occurred.
// {2, 0, 2, 1, 0} repeats one 2 and one 0, giving 2; {0.5, -0.5, 0} truncates to three zeros, also
// giving 2. Not-a-number operands match nothing, not even each other.
TEST_F(AggregateTest, AlldiffCountsRepeatedTruncatedValuesForAnyValue) {
    struct Case {
        std::vector<double> x;
        double count;
    } cases[] = {
        {{2, 0, 2, 1, 0}, 2},
        {{0, 1, 2}, 0},
        {{3.7, 3.2, 1}, 1},
        {{}, 0},
        // Negative, huge and not-a-number values.
        {{-1, -1.5, 5, -2}, 1},
        {{1e9, 3, 1e9, 1e9}, 2},
        {{kNaN, kNaN, 1}, 0},
        {{kNaN, 4e15, -4e15, 4e15, 0}, 1},
        {{0.5, -0.5, 0}, 2},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(by_double(AllDiffEF_instance, c.x), c.count);
        EXPECT_EQ(by_args(AllDiffEF_instance, c.x), c.count);
        // The tape counts the node values: coefficients change nothing.
        Operands ops(c.x, 1.0);
        // Replacing the coefficients after construction triples the effective values. {3.7, 3.2,
        // 1} would become 11.1, 9.6 and 3, with no repeats, yet the count must stay 1.
        for (int i = 0; i < ops.n; ++i) ops.sonCoef[i] = 3.0;
        EXPECT_EQ(ops.eval(AllDiffEF_instance), c.count);
        ops.grad(AllDiffEF_instance);
        // The gradient is simply the operand's coefficient, although the value is a count.
        for (int i = 0; i < ops.n; ++i) EXPECT_EQ(ops.g[i], 3.0);
    }
    EXPECT_EQ(AllDiffEF_instance->hasHessian(), 0);
    EXPECT_EQ(AllDiffEF_instance->operatorCode(), 75);
}

// The wanted values fit a scan that replaces the best so far only when a comparison succeeds.
// Comparisons with not-a-number fail, so a later one is skipped, while one in first place stays to
// the end.
TEST_F(AggregateTest, MaxNAndMinNKeepTheEarlierOperandOnTiesAndNeverTakeANaN) {
    struct Case {
        EF* ef;
        std::vector<double> x;
        double want;
    } cases[] = {
        {MaxNEF_instance, {1, 3, 3}, 3},       {MaxNEF_instance, {1, kNaN, 0}, 1},
        {MaxNEF_instance, {kNaN, 1, 2}, kNaN}, {MaxNEF_instance, {-4}, -4},
        {MinNEF_instance, {1, -3, -3}, -3},    {MinNEF_instance, {1, kNaN, 2}, 1},
        {MinNEF_instance, {kNaN, 1}, kNaN},
    };
    for (const Case& c : cases) {
        EXPECT_TRUE(same(by_double(c.ef, c.x), c.want)) << c.ef->name;
        EXPECT_TRUE(same(by_args(c.ef, c.x), c.want)) << c.ef->name;
        // In stored order on the tape: natural order reversed here, so give
        // the operands reversed to keep the scan order.
        std::vector<double> rev(c.x.rbegin(), c.x.rend());
        // The negative coefficient shows that effective values are compared. For {1, 3, 3} the
        // node values are -0.5, -1.5 and -1.5, whose largest belongs to the operand 1, while the
        // right maximum is 3.
        Operands ops(rev, -2.0);
        EXPECT_TRUE(same(ops.eval(c.ef), c.want)) << c.ef->name;
        ops.grad(c.ef);
        // Even the operand that supplied the extreme gets a zero gradient, written over the 7.0.
        for (int i = 0; i < ops.n; ++i) EXPECT_EQ(ops.g[i], 0.0);
    }
}

// The first half of the operands are keys and the second half their labels. In {3, 1, 2, 10, 20,
// 30} the smallest key, 1, is second, so argmin gives 20; the largest, 3, is first, so argmax
// gives 10. On a tie the earlier key wins.
TEST_F(AggregateTest, ArgminAndArgmaxGiveTheLabelOfTheExtremeKey) {
    struct Case {
        std::vector<double> x;  // keys then labels
        double argmin, argmax;
    } cases[] = {
        {{3, 1, 2, 10, 20, 30}, 20, 10},
        {{1, 1, 5, 6}, 5, 5},
        {{2, kNaN, 1, 7, 8, 9}, 9, 7},
        {{kNaN, 4, 2, 7, 8, 9}, 7, 7},  // a not-a-number first key stays
    };
    for (const Case& c : cases) {
        EXPECT_EQ(by_double(ArgminEF_instance, c.x), c.argmin);
        EXPECT_EQ(by_double(ArgmaxEF_instance, c.x), c.argmax);
        EXPECT_EQ(by_args(ArgminEF_instance, c.x), c.argmin);
        // Stored in reverse order with a coefficient: natural order decides.
        Operands ops(c.x, 0.5);
        // A scan in stored order would take 30, 20, 10 as the keys of the first case, so the right
        // label depends on going through sonPos.
        EXPECT_EQ(ops.eval(ArgminEF_instance), c.argmin);
        EXPECT_EQ(ops.eval(ArgmaxEF_instance), c.argmax);
    }
}

TEST_F(AggregateTest, NotZeroAndTheMarkers) {
    const double cases[][2] = {{0.0, 0.0}, {-0.0, 0.0}, {2.0, 1.0}, {kNaN, 1.0}};
    for (const auto& c : cases) {
        // Both zeros count as zero, while not-a-number counts as nonzero because it differs from
        // 0.
        EXPECT_EQ(by_double(NotZeroEF_instance, {c[0]}), c[1]);
        Operands ops({c[0]}, -1.0);
        EXPECT_EQ(ops.eval(NotZeroEF_instance), c[1]);
    }
    EXPECT_STREQ(ValGroupEF_instance->name, "selection");
    for (EF* ef : {ValGroupEF_instance, AsMatrixEF_instance, DfoelemEF_instance}) {
        EXPECT_EQ(by_double(ef, {1.0, 2.0}), 0.0);
        Operands ops({1.0, 2.0}, 1.0);
        EXPECT_EQ(ops.eval(ef), 0.0);
        EXPECT_EQ(ef->hasHessian(), 0);
        // AllDiff reports the same code, so the operator code does not tell these functions apart.
        EXPECT_EQ(ef->operatorCode(), 75);
    }
    // AsMatrix writes neither derivatives nor a pattern.
    Operands ops({1.0, 2.0}, 1.0);
    ops.grad(AsMatrixEF_instance);
    EXPECT_EQ(ops.g[0], 7.0);
    int pattern[4] = {5, 5, 5, 5};
    AsMatrixEF_instance->ADhessPattern(2, nullptr, pattern, nullptr);
    EXPECT_EQ(pattern[0], 5);
    // MaxN does write its pattern: all 2 * 2 entries go from 5 to 0, and no operand positions are
    // needed for that.
    MaxNEF_instance->ADhessPattern(2, nullptr, pattern, nullptr);
    for (int p : pattern) EXPECT_EQ(p, 0);
}

// AllDiff and ValGroup give the bare operand list, whereas MaxN wraps the same list in its name.
TEST_F(AggregateTest, SelectionAndAlldiffTextsJoinTheOperands) {
    ArgBlock args(2);
    args[0] = new PGDoubleArg(1.0);
    args[1] = new PGDoubleArg(2.5);
    char buf[64];
    EXPECT_STREQ(AllDiffEF_instance->toText(2, args, sizeof buf, buf), "1,2.5");
    EXPECT_STREQ(ValGroupEF_instance->toText(2, args, sizeof buf, buf), "1,2.5");
    EXPECT_STREQ(MaxNEF_instance->toText(2, args, sizeof buf, buf), "MaxN(1,2.5)");
    delete args[0];
    delete args[1];
}

TEST_F(AggregateTest, MisuseStops) {
    Operands none({}, 1.0);
    Operands three({1, 2, 3}, 1.0);
    // EXPECT_EXIT runs the statement in a child process and matches only what that process writes
    // to stderr, so the redirection has to come before the call.
    EXPECT_EXIT((stdout_to_stderr(), none.eval(MaxNEF_instance)), testing::ExitedWithCode(1),
                "MaxNEF::ADeval try to eval MaxN\\(narg=0\\)");
    EXPECT_EXIT((stdout_to_stderr(), by_double(MinNEF_instance, {})), testing::ExitedWithCode(1),
                "MinNEF::evalByDouble try to eval MinN\\(narg=0\\)");
    // Keys and labels must pair up, so an odd operand count such as 3 ends the program.
    EXPECT_EXIT((stdout_to_stderr(), three.eval(ArgmaxEF_instance)), testing::ExitedWithCode(1),
                "ArgmmEF::ADeval, narg = 3\\(odd number\\)\n");
    EXPECT_EXIT((stdout_to_stderr(), by_double(ArgminEF_instance, {1, 2, 3})), testing::ExitedWithCode(1),
                "ArgmmEF::evalBuDouble, narg = 3\\(odd number\\)\n");
}

}  // namespace
