// The global entry and the tree search over engines built from small tapes:
// the optimum of each model is reached from relaxation points alone (the
// local solve is a failing double here).
#include <cmath>
#include <string>

#include "tape_fixture.h"

namespace {

Tape* g_tape = nullptr;
void tapeBuild(GlobalNodeEngine& e, const SxVec<int>& r, const SxVec<int>& c,
               const SxVec<double>& v) {
    e.build(*g_tape, r, c, v);
}
int noLocalSolve(int, int, const double*, const double*, double*, double*) { return 1; }

struct SearchTest : BuildTest {
    void SetUp() override {
        BuildTest::SetUp();
        g_tape = &tape;
        set_global_build(tapeBuild, nullptr);
        mip.localNlpSolve_ = noLocalSolve;
        mip.nodeLimit_ = 20000;
    }
    void TearDown() override {
        set_global_build(nullptr, nullptr);
        // The entry's process-wide switches back to their start values.
        g_divisionStats[0] = g_divisionStats[1] = 1;
        g_eliminationRules[0] = g_eliminationRules[1] = g_eliminationRules[2] = 1;
        mip.current_ = nullptr;
        BuildTest::TearDown();
    }
    int run() {
        tape.finish();
        mip.globalSolve(rows, cols, vals);
        return mip.treeSearch();
    }
    // Ends optimal with the value; the point (columns) when asked.
    void expectOptimum(int code, double value) {
        EXPECT_EQ(mip.status_, 0);
        EXPECT_EQ(code, 0);  // 33 would leave a bound unresolved
        ASSERT_GT(mip.incumbentCount_, 0);
        EXPECT_NEAR(mip.incumbentObj_, value, 1e-6);
    }
    // Row r: sum of (column, value) with a slack column of the given class
    // (code 3: row <= hi; 2: row >= lo) or none (equality at rhs).
    void row(int r, std::initializer_list<std::pair<int, double>> terms, int code, double lo,
             double hi, double rhsValue = 0.0) {
        for (const auto& t : terms) entry(r, t.first, t.second);
        if (code >= 0) entry(r, column(code, lo, hi, 1), -1.0);
        rhs(r, rhsValue);
    }
};

// min -x*y, x + y <= 2, x, y in [0, 2]: -1 at (1, 1).
TEST_F(SearchTest, MinusProduct) {
    tape.nv = 2, tape.n = 2, tape.m = 1;
    column(1, 0.0, 2.0), column(1, 0.0, 2.0);
    const int s = column(3, 0.0, 2.0, 1);
    entry(0, 0, 1.0), entry(0, 1, 1.0), entry(0, s, -1.0);
    rhs(0, 0.0);
    tape.rowF = {tape.node(7, {0, 1}, {-1.0, 1.0}), -1};
    expectOptimum(run(), -1.0);
}

// With juncMode_ 1 every child gets its own engine (own simplex object,
// the phase pass with 2); the optimum is the same.
TEST_F(SearchTest, OwnEnginePerChild) {
    prm.juncMode_ = 1;
    tape.nv = 2, tape.n = 2, tape.m = 1;
    column(1, 0.0, 2.0), column(1, 0.0, 2.0);
    row(0, {{0, 1.0}, {1, 1.0}}, 3, 0.0, 2.0);
    tape.rowF = {tape.node(7, {0, 1}, {-1.0, 1.0}), -1};
    const long frees = GlobalNodeEngine::ownedSimplexFrees();
    expectOptimum(run(), -1.0);
    EXPECT_GT(GlobalNodeEngine::ownedSimplexFrees(), frees);
}

// min -x^2 - y^2, x + y <= 3, x, y in [0, 2]: -5 at a vertex (2, 1) or
// (1, 2); (2, 0) and (0, 2) give only -4.
TEST_F(SearchTest, ConcaveSquares) {
    tape.nv = 2, tape.n = 2, tape.m = 1;
    column(1, 0.0, 2.0), column(1, 0.0, 2.0);
    row(0, {{0, 1.0}, {1, 1.0}}, 3, 0.0, 3.0);
    const int px = tape.node(19, {0, tape.C(2.0)}), py = tape.node(19, {1, tape.C(2.0)});
    tape.rowF = {tape.node(4, {px, py}, {-1.0, -1.0}), -1};
    expectOptimum(run(), -5.0);
    const SxVec<double>& x = mip.incumbentPoint_;
    ASSERT_GE(x.count, 2);
    EXPECT_NEAR(x[0] + x[1], 3.0, 1e-6);
}

// min sin x + sin(10x/3), x in [2.7, 7.5]: -1.899599 at 5.145735, past the
// local minima at 3.387 and 7.000.
TEST_F(SearchTest, PeriodicObjective) {
    tape.nv = 1, tape.n = 1, tape.m = 0;
    column(1, 2.7, 7.5);
    const int s1 = tape.node(26, {0}), s2 = tape.node(26, {0}, {10.0 / 3.0});
    tape.rowF = {tape.node(4, {s1, s2})};
    // The minimiser is found, but not proved: an exact node's relaxation
    // bound lies about 2e-8 below the incumbent (its rows hold the sines to
    // 1e-7), so that bound stays open and the result is 33.
    EXPECT_EQ(run(), 33);
    ASSERT_GT(mip.incumbentCount_, 0);
    EXPECT_NEAR(mip.incumbentObj_, -1.899599, 1e-6);
    EXPECT_GE(mip.undividedId_, 0);
    EXPECT_NEAR(mip.undividedBound_, mip.incumbentObj_, 1e-7);
    ASSERT_GE(mip.incumbentPoint_.count, 1);
    EXPECT_NEAR(mip.incumbentPoint_[0], 5.145735, 1e-4);
}

// max x*y, 3x + 2y <= 13, x, y integer in [0, 5]: 6 (the relaxation gives
// 169/24).
TEST_F(SearchTest, IntegerProduct) {
    tape.nv = 2, tape.n = 2, tape.m = 1;
    column(10, 0.0, 5.0), column(10, 0.0, 5.0);
    row(0, {{0, 3.0}, {1, 2.0}}, 3, 0.0, 13.0);
    tape.rowF = {tape.node(7, {0, 1}, {-1.0, 1.0}), -1};
    expectOptimum(run(), -6.0);
    const SxVec<double>& x = mip.incumbentPoint_;
    ASSERT_GE(x.count, 2);
    EXPECT_NEAR(x[0] * x[1], 6.0, 1e-6);
    EXPECT_NEAR(x[0], std::round(x[0]), 1e-9);
}

// The one-pool pooling problem: -400.
TEST_F(SearchTest, PoolingProblem) {
    // Columns: A, B into the pool; pool to X and Y; C to X and Y; quality p.
    enum { A, B, PX, PY, CX, CY, P };
    tape.nv = 7, tape.n = 7, tape.m = 5;
    for (double u : {300.0, 300.0, 100.0, 200.0, 100.0, 200.0}) column(1, 0.0, u, 0);
    column(1, 1.0, 3.0);
    for (int j : {A, B, PX, PY, CX, CY}) (void)j;
    sx.cost_[A] = 6.0, sx.cost_[B] = 16.0, sx.cost_[CX] = 10.0 - 9.0, sx.cost_[CY] = 10.0 - 15.0;
    sx.cost_[PX] = -9.0, sx.cost_[PY] = -15.0;
    // Flow balance A + B - PX - PY = 0.
    row(0, {{A, 1.0}, {B, 1.0}, {PX, -1.0}, {PY, -1.0}}, -1, 0, 0);
    // Quality balance 3A + B - p*PX - p*PY = 0.
    row(1, {{A, 3.0}, {B, 1.0}}, -1, 0, 0);
    // Demands PX + CX <= 100, PY + CY <= 200.
    row(2, {{PX, 1.0}, {CX, 1.0}}, 3, 0.0, 100.0);
    row(3, {{PY, 1.0}, {CY, 1.0}}, 3, 0.0, 200.0);
    // Qualities p*PX + 2CX <= 2.5(PX + CX), p*PY + 2CY <= 1.5(PY + CY).
    row(4, {{PX, -2.5}, {CX, -0.5}}, 3, 0.0, 0.0);
    row(5, {{PY, -1.5}, {CY, 0.5}}, 3, 0.0, 0.0);
    const int qx = tape.node(7, {P, PX}), qy = tape.node(7, {P, PY});
    const int balance = tape.node(4, {qx, qy}, {-1.0, -1.0});
    tape.rowF = {-1, -1, balance, -1, -1, qx, qy};
    tape.m = 6;
    expectOptimum(run(), -400.0);
}

// With print_mode on: the build's report, the framed first local solve,
// the report after the phases and the final one, in that order.
TEST_F(SearchTest, TraceOrder) {
    tape.nv = 2, tape.n = 2, tape.m = 1;
    column(1, 0.0, 2.0), column(1, 0.0, 2.0);
    row(0, {{0, 1.0}, {1, 1.0}}, 3, 0.0, 2.0);
    tape.rowF = {tape.node(7, {0, 1}, {-1.0, 1.0}), -1};
    prm.lsPres_ = 1;
    sxp.print_mode = 1;
    testing::internal::CaptureStdout();
    run();
    global_report_if_any(&mip);
    const std::string out = testing::internal::GetCapturedStdout();
    sxp.print_mode = 0;
    const size_t i = out.find("%\\NLI"), a = out.find("|LS0.start\n"), b = out.find("|LS0.dt="),
                 m = out.find("%\\NLM"), l = out.find("%\\NLL");
    ASSERT_NE(i, std::string::npos) << out;
    ASSERT_NE(l, std::string::npos) << out;
    EXPECT_LT(i, a);
    EXPECT_LT(a, b);
    EXPECT_LT(b, m);
    EXPECT_LT(m, l);
    EXPECT_NE(out.find(", rv=", b), std::string::npos);
}

// A second global solve reports its own figures: stage counts and rule
// counters start again at 0.
TEST_F(SearchTest, EachSolveCountsItsOwnFigures) {
    tape.nv = 2, tape.n = 2, tape.m = 1;
    column(1, 0.0, 2.0), column(1, 0.0, 2.0);
    row(0, {{0, 1.0}, {1, 1.0}}, 3, 0.0, 2.0);
    tape.rowF = {tape.node(7, {0, 1}, {-1.0, 1.0}), -1};
    tape.finish();
    int counts[2];
    long long ffix[2];
    for (int k = 0; k < 2; ++k) {
        mip.globalSolve(rows, cols, vals);
        double t = 0.0;
        global_timer(gtLB, counts[k], t);
        ffix[k] = engine_counter_value(kCountFix) + global_stat(gsFsub);
        mip.current_ = nullptr;
    }
    EXPECT_EQ(counts[0], 1);
    EXPECT_EQ(counts[1], 1);
    EXPECT_EQ(ffix[0], ffix[1]);
}

// Relaxations unbounded at a vertex that satisfies every relation: the root
// is not closed as solved, the incumbent is not claimed as the bound, and
// the run ends with a bound left open (33), not optimal.
struct UnboundedRootTest : SearchTest {
    void expectOpenBound() {
        EXPECT_EQ(run(), 33);
        EXPECT_EQ(global_stat(gsUndiv1), 0);
        EXPECT_GE(mip.unresolvedId_, 0);
        EXPECT_EQ(mip.unresolvedBound_, -1e50);
        EXPECT_EQ(mip.bestBoundOn_, 0);
        ASSERT_GT(mip.incumbentCount_, 0);
    }
    // min -x0, x1 - x0^3 - x2^2 = 0, x0^2 - x1 - x3^2 = 0, all free: -1 at
    // x0 = 1. The root relaxation ends unbounded at 0.
    void freeCubic() {
        tape.nv = 4, tape.n = 4, tape.m = 2;
        for (int j = 0; j < 4; ++j) column(4, 0.0, 0.0, 0, j == 0 ? -1.0 : 0.0);
        const int c3 = tape.node(19, {0, tape.C(3.0)}), s2 = tape.node(19, {2, tape.C(2.0)});
        const int s0 = tape.node(19, {0, tape.C(2.0)}), s3 = tape.node(19, {3, tape.C(2.0)});
        row(0, {{1, 1.0}}, -1, 0.0, 0.0);
        row(1, {{1, -1.0}}, -1, 0.0, 0.0);
        tape.rowF = {-1, tape.node(4, {c3, s2}, {-1.0, -1.0}), tape.node(4, {s0, s3}, {1.0, -1.0})};
    }
};

// Without a ray step (the program's default) nothing shows the vertex 0 to
// be no optimum.
TEST_F(UnboundedRootTest, VertexWithoutRayStep) {
    sxp.xexpCoef_ = 0.0;
    sx.setParam(&sxp);
    freeCubic();
    expectOpenBound();
    EXPECT_EQ(mip.incumbentObj_, 0.0);
}

// The ray step leaves the cubic's relations violated: the root is divided
// and the search proves -1.
TEST_F(UnboundedRootTest, RayStepOpensTheRoot) {
    freeCubic();
    expectOptimum(run(), -1.0);
}

// min -x - y, x*y <= 1, x, y >= 0 is unbounded: the ray point is feasible
// and lower, so it is an incumbent, and no bound is claimed.
TEST_F(UnboundedRootTest, Hyperbola) {
    tape.nv = 2, tape.n = 2, tape.m = 1;
    column(2, 0.0, 0.0, 0, -1.0), column(2, 0.0, 0.0, 0, -1.0);
    row(0, {}, 3, 0.0, 1.0);
    tape.rowF = {-1, tape.node(7, {0, 1}), -1};
    expectOpenBound();
    EXPECT_LT(mip.incumbentObj_, -1e9);
}

// x^2 + y^2 <= 1 and x + y >= 3: infeasible, result 20.
TEST_F(SearchTest, InfeasibleModel) {
    tape.nv = 2, tape.n = 2, tape.m = 2;
    column(4, 0.0, 0.0), column(4, 0.0, 0.0);
    const int px = tape.node(19, {0, tape.C(2.0)}), py = tape.node(19, {1, tape.C(2.0)});
    const int q = tape.node(4, {px, py});
    row(0, {}, 3, 0.0, 1.0);
    row(1, {{0, 1.0}, {1, 1.0}}, 2, 3.0, 0.0);
    tape.rowF = {-1, q, -1};
    const int code = run();
    EXPECT_EQ(code, 20);
    EXPECT_EQ(mip.incumbentCount_, 0);
}

}  // namespace
