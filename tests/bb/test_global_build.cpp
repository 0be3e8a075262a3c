// The engine's building driver on small tapes: variable bounds under scales,
// shifts and the bound limit, the unary rewrites, untranslatable codes, the
// first local solve and its trace.
#include <unistd.h>

#include <cmath>
#include <string>

#include "tape_fixture.h"

namespace {

// Runs the engine's build step on small tapes and inspects the graph it leaves. The tests describe
// columns, rows and tape nodes through the fixture, set the parameters, and only then call build,
// since it reads what was set up before. The results are read from the engine's variable, row and
// unary tables. Loops over several cases must clear the fixture between builds, because columns
// are appended and a former engine would remain.
constexpr double kPi = 3.14159265358979323846;

TEST_F(BuildTest, ScalesOneAndShiftsZeroKeepTheBounds) {
    tape.nv = 2;
    tape.n = 2;
    column(1, -3.0, 4.0);
    column(2, 1.5, 0.0);
    // Tape code 7 is the product of its operands; here it serves as the objective, entry 0 of
    // rowF.
    const int p = tape.node(7, {0, 1});
    tape.m = 0;
    tape.rowF = {p};
    GlobalNodeEngine& e = build();
    ASSERT_FALSE(e.isInfeasible());
    EXPECT_EQ(e.boundClass_[0], 1);
    EXPECT_EQ(e.lower_[0], -3.0);
    EXPECT_EQ(e.upper_[0], 4.0);
    // The column has a lower bound only, so the 0.0 given as its upper value must not become a
    // bound.
    EXPECT_EQ(e.boundClass_[1], 2);
    EXPECT_EQ(e.lower_[1], 1.5);
    EXPECT_EQ(e.varScale_[0], 1.0);
    EXPECT_EQ(e.varShift_[1], 0.0);
    EXPECT_EQ(e.varNode_[0], 0);
    EXPECT_EQ(e.opcode_[0], 1);
}

TEST_F(BuildTest, IntegerShifts) {
    struct Case {
        // A shift very close to an integer is snapped before it moves integer bounds:
        // 3.00000000001 moves [0, 5] to [3, 8], and 1e-12 leaves it in place. A shift of 2.5 is
        // used as it is.
        double shift, moved;
    } cases[] = {{2.5, 2.5}, {3.00000000001, 3.0}, {1e-12, 0.0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shift);
        TearDown();
        // Zeroing the counts empties the column tables; otherwise the new columns would land
        // behind those of the previous case.
        sx.boundType_.count = sx.lower_.count = sx.upper_.count = 0;
        sx.colKind_.count = sx.cost_.count = 0;
        mip.varCode_.count = 0;
        tape = Tape{};
        tape.nv = 2;
        tape.n = 2;
        column(10, 0.0, 5.0);  // integer, two-sided
        column(1, 0.0, 1.0);
        tape.colShift = {c.shift, 0.0};
        tape.rowF = {tape.node(7, {0, 1})};
        GlobalNodeEngine& e = build();
        EXPECT_EQ(e.opcode_[0], 71);
        EXPECT_EQ(e.lower_[0], 0.0 + c.moved);
        EXPECT_EQ(e.upper_[0], 5.0 + c.moved);
        // The stored shift is the negated original one, not the snapped value used for the bounds.
        EXPECT_EQ(e.varShift_[0], -c.shift);
    }
}

TEST_F(BuildTest, BoundLimitRaisesAFarLowerBound) {
    // The limit has to be set before the build, which applies it to the variable bounds.
    prm.blMode_ = 4;
    prm.blTolx_ = 1e9;
    tape.nv = 2;
    tape.n = 2;
    column(1, -1e12, 1.0);
    column(1, 0.0, 1.0);
    tape.rowF = {tape.node(7, {0, 1})};
    GlobalNodeEngine& e = build();
    EXPECT_EQ(e.lower_[0], -1e9);
    // Only the -1e12 lies outside the limit, so one bound is counted.
    EXPECT_EQ(global_stat(gsBoundVar), 1);
}

// The argument of the rewritten node: c * f(a x + b).
struct Unary {
    int code;
    double c, a, b;
};
// The node must be a unary one with a valid slot, because the slot indexes the three parallel
// tables directly.
Unary unaryOf(const GlobalNodeEngine& e, int node) {
    const int s = e.opSlot_[node];
    return {e.opcode_[node], e.unCoef_[s], e.unArgCoef_[s], e.unArgOffset_[s]};
}

TEST_F(BuildTest, PeriodicRewrites) {
    struct Case {
        int tapeCode;
        Unary want;
    } cases[] = {
        {21, {26, 1.0, kPi, kPi / 2}},   // cospi(x) = sin(pi x + pi/2)
        {31, {28, -1.0, 1.0, kPi / 2}},  // cot(x) = -tan(x + pi/2)
        {27, {26, 1.0, 1.0, kPi / 2}},   // cos(x) = sin(x + pi/2)
        {20, {26, 1.0, kPi, 0.0}},       // sinpi(x) = sin(pi x)
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tapeCode);
        TearDown();
        sx.boundType_.count = sx.lower_.count = sx.upper_.count = 0;
        sx.colKind_.count = sx.cost_.count = 0;
        mip.varCode_.count = 0;
        tape = Tape{};
        tape.nv = 1;
        tape.n = 1;
        // The interval stays away from 0, where cot has a pole.
        column(1, 0.2, 0.4);
        const int f = tape.node(c.tapeCode, {0});
        tape.rowF = {f};
        GlobalNodeEngine& e = build();
        const int r = e.rowNode_[0];
        ASSERT_GE(r, 0);
        const Unary u = unaryOf(e, r);
        EXPECT_EQ(u.code, c.want.code);
        // The build may move a factor of the objective into its row scale, so the two are
        // multiplied before comparing.
        EXPECT_DOUBLE_EQ(u.c * e.objRowScale_, c.want.c);
        EXPECT_DOUBLE_EQ(u.a, c.want.a);
        EXPECT_DOUBLE_EQ(u.b, c.want.b);
    }
}

TEST_F(BuildTest, UntranslatableTapeCodeStopsBeforeBuilding) {
    // Each build runs in the child process of the death test, so its exit does not end the loop.
    for (int code : {75, 5, 50, 58, 61}) {
        SCOPED_TRACE(code);
        Tape t;
        t.nv = 1;
        t.n = 1;
        t.node(4, {0});
        t.node(code, {0});
        tape = t;
        column(1, 0.0, 1.0);
        // The message goes to standard output: sent to the checked stream.
        EXPECT_EXIT((dup2(2, 1), build()), ::testing::ExitedWithCode(1),
                    "<<GLOBAL 1>> unknown operator for GLOBAL module appeared.");
    }
}

// The solver hook is a plain function without a context argument, so the calls are counted in a
// global.
int g_ls0Calls = 0;
int ls0Double(int, int start, const double*, const double*, double*, double* obj) {
    ++g_ls0Calls;
    // The first solve is made without a start, which is passed as -1.
    EXPECT_EQ(start, -1);
    *obj = 0.0;
    return 1;
}

TEST_F(BuildTest, FirstLocalSolveAndItsTrace) {
    struct Case {
        // lsPres_ decides whether the solver is called, and print_mode whether the call is traced;
        // the trace needs both.
        int lsPres, printMode;
        int calls;
        bool lines;
    } cases[] = {{0, 1, 0, false}, {1, 0, 1, false}, {1, 1, 1, true}};
    for (const Case& c : cases) {
        TearDown();
        sx.boundType_.count = sx.lower_.count = sx.upper_.count = 0;
        sx.colKind_.count = sx.cost_.count = 0;
        mip.varCode_.count = 0;
        tape = Tape{};
        tape.nv = 2;
        tape.n = 2;
        column(1, 0.0, 1.0);
        column(1, 0.0, 1.0);
        tape.rowF = {tape.node(7, {0, 1})};
        prm.lsPres_ = c.lsPres;
        sxp.print_mode = c.printMode;
        mip.localNlpSolve_ = ls0Double;
        g_ls0Calls = 0;
        testing::internal::CaptureStdout();
        build();
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(g_ls0Calls, c.calls);
        const size_t start = out.find("|LS0.start\n"), end = out.find("|LS0.dt=");
        EXPECT_EQ(start != std::string::npos, c.lines) << out;
        EXPECT_EQ(end != std::string::npos, c.lines);
        if (c.lines) {
            EXPECT_LT(start, end);
            // The search begins at the closing line, so the returned 1 must be reported there and
            // not earlier in the output.
            EXPECT_NE(out.find(", rv=1\n", end), std::string::npos);
        }
    }
    sxp.print_mode = 0;
}

TEST_F(BuildTest, EqualityRowFixesItsNodeAndInequalityBoundsIt) {
    // Row 1: x*y = 2 (no slack); row 2: x/y + x <= 3 through a slack in
    // (-inf, 3].
    tape.nv = 2;
    tape.n = 2;
    column(1, 0.0, 4.0);
    column(1, 1.0, 4.0);
    // The slack has an upper bound of 3 only; the 0.0 is unused.
    const int s = column(3, 0.0, 3.0, 1);
    const int p = tape.node(7, {0, 1});
    const int q = tape.node(6, {0, 1});
    tape.m = 2;
    // rowF counts the objective as entry 0, which is absent here, so constraint rows start at 1.
    // The rhs and entry helpers count the same rows from 0.
    tape.rowF = {-1, p, q};
    rhs(0, 2.0);
    rhs(1, 0.0);
    entry(1, 0, 1.0);
    // Row 2 reads x/y + x - s = 0, so s equals the row's expression. Both can share one node, and
    // the slack's bound of 3 becomes the node's bound.
    entry(1, s, -1.0);
    GlobalNodeEngine& e = build();
    ASSERT_FALSE(e.isInfeasible());
    const int r1 = e.rowNode_[1];
    ASSERT_GE(r1, 0);
    EXPECT_TRUE(bound_class.fixed[e.boundClass_[r1]]);
    EXPECT_DOUBLE_EQ(e.lower_[r1], 2.0);
    const int r2 = e.rowNode_[2];
    ASSERT_GE(r2, 0);
    EXPECT_EQ(e.varNode_[s], r2);
    EXPECT_TRUE(bound_class.hasUpper[e.boundClass_[r2]]);
    // The bound is compared with <= because the build is free to tighten it further.
    EXPECT_LE(e.upper_[r2], 3.0);
}

}  // namespace
