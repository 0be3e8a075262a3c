// Propagation rules of product, division, sum and unary nodes, and the
// fixing of objective variables used by the objective alone.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "bb/engine_counters.h"
#include "bb/global_stats.h"
#include "simplex/bound_codes.h"
#include "store_fixture.h"

namespace {

struct PropagationTest : StoreTest {
    void set(int n, int bc, double l, double u) {
        eng->boundClass_[n] = bc;
        eng->lower_[n] = l;
        eng->upper_[n] = u;
    }
    void expectBox(int n, double l, double u, double tol = 1e-12) {
        EXPECT_TRUE(bound_class.hasLower[code(n)]) << "node " << n;
        EXPECT_TRUE(bound_class.hasUpper[code(n)]) << "node " << n;
        EXPECT_NEAR(lo(n), l, tol) << "node " << n;
        EXPECT_NEAR(up(n), u, tol) << "node " << n;
    }
};

TEST_F(PropagationTest, ProductTable) {
    GlobalNodeEngine& g = e();
    // P = 2*x*y, y fixed at 3, x in [1, 4]: P in [6, 24], x kept.
    {
        const int x = var(1, 4), y = fixedVar(3), P = bil(x, y, 2.0);
        set(P, 4, 0, 0);
        EXPECT_GT(g.propagateProduct(P), 0);
        expectBox(P, 6, 24);
        expectBox(x, 1, 4);
        // P tightened to [12, 18] sends x to [2, 3].
        set(P, 1, 12, 18);
        EXPECT_GT(g.propagateProduct(P), 0);
        expectBox(x, 2, 3);
    }
    // P fixed at 5 with c = 5, y in [1, 4], x in [0, 3]: x in [0.25, 1].
    {
        const int x = var(0, 3), y = var(1, 4), P = bil(x, y, 5.0);
        set(P, 0, 5, 5);
        EXPECT_GT(g.propagateProduct(P), 0);
        expectBox(x, 0.25, 1);
        expectBox(y, 1, 4);
    }
    // c = 1, P >= 0 tighter than the forward product, y of unknown sign, x
    // positive: only y >= 0.
    {
        const int x = var(1, 2), y = var(-3, 5), P = bil(x, y, 1.0);
        set(P, 1, 0, 100);
        EXPECT_EQ(g.propagateProduct(P), 2);  // P to [0, 10], y >= 0
        expectBox(y, 0, 5);
        expectBox(x, 1, 2);
        expectBox(P, 0, 10);
    }
    // Negative coefficient exchanges the sides: P = -x*y <= 0 gives y >= 0.
    {
        const int x = var(1, 2), y = var(-3, 5), P = bil(x, y, -1.0);
        set(P, 1, -100, 0);
        EXPECT_EQ(g.propagateProduct(P), 2);
        expectBox(y, 0, 5);
    }
    // w = 2*n/d with n in [1, 2], d in [2, 4]: w in [0.5, 2].
    {
        const int n = var(1, 2), d = var(2, 4), w = g.newNode();
        g.defineDivision(w, 2.0, n, d);
        set(w, 4, 0, 0);
        EXPECT_GT(g.propagateProductForward(w), 0);
        expectBox(w, 0.5, 2);
        // Both ways: w fixed at 1 makes n = w*d/2 within [1, 2] and d within
        // 2*n/w = [2, 4]; w = 1 with n = 1 needs d = 2: tighten n to [1, 2].
        set(w, 0, 1, 1);
        set(n, 1, 0, 10);
        EXPECT_GT(g.propagateProduct(w), 0);
        expectBox(n, 1, 2);
    }
    // x and y fixed: P fixed at c*x*y.
    {
        const int x = fixedVar(2), y = fixedVar(-1.5), P = bil(x, y, 3.0);
        set(P, 4, 0, 0);
        EXPECT_EQ(g.propagateProduct(P), 1);
        EXPECT_EQ(code(P), 0);
        EXPECT_EQ(lo(P), -9);
    }
    // One factor fixed at 0: P fixed at 0.
    {
        const int x = fixedVar(0), y = var(-3, 5), P = bil(x, y, 3.0);
        set(P, 1, -1, 1);
        EXPECT_EQ(g.propagateProduct(P), 1);
        EXPECT_EQ(code(P), 0);
        EXPECT_EQ(lo(P), 0);
    }
    // x*y >= 2 with both positive and at most 4: each at least 0.5.
    {
        const int x = var(0.1, 4), y = var(0.1, 4), P = bil(x, y, 1.0);
        set(P, 1, 2, 16);
        EXPECT_GT(g.propagateProduct(P), 0);
        EXPECT_NEAR(lo(x), 0.5, 1e-12);
        EXPECT_NEAR(lo(y), 0.5, 1e-12);
    }
    // Empty: P in [50, 60] above the forward product [0, 16].
    {
        const int x = var(0, 4), y = var(0, 4), P = bil(x, y, 1.0);
        set(P, 1, 50, 60);
        EXPECT_EQ(g.propagateProduct(P), -1);
        EXPECT_EQ(sx.status_, -1);
        ok();
    }
    EXPECT_EQ(sx.status_, 4);
}

TEST_F(PropagationTest, SumRuleUsesTheLinearRow) {
    GlobalNodeEngine& g = e();
    const int x = var(0, 1), y = var(0, 2);
    const int s = sum({x, y}, {1.0, 2.0}, 1.0);
    set(s, 4, 0, 0);
    // Forward only: s in [1, 6]; the terms are not touched.
    EXPECT_GT(g.propagateSum(s, 0), 0);
    expectBox(s, 1, 6);
    set(s, 1, 1, 2);
    EXPECT_EQ(g.propagateSum(s, 0), 0);
    expectBox(y, 0, 2);
    // Both ways: 2y <= 1 - x at most 1.
    EXPECT_GT(g.propagateSum(s, 1), 0);
    expectBox(y, 0, 0.5);
}

TEST_F(PropagationTest, AbsNode) {
    GlobalNodeEngine& g = e();
    // |3x| scaled by 2 over a +-1 integer variable: w fixed at 6.
    const int pm = g.newVariableNode(10, -1, 1);
    g.sign_[pm] = -6;
    const int w = unary(54, pm, 3.0, 0.0, 0, 0.0, 2.0);
    set(w, 1, -100, 100);
    EXPECT_EQ(g.propagateUnaryNode(w, 1), 1);
    EXPECT_EQ(code(w), 0);
    EXPECT_EQ(lo(w), 6);
    // A fixed argument: w = c*|a*x + b|.
    const int f = fixedVar(-2), wf = unary(54, f, 1.0, 0.5, 0, 0.0, 1.0);
    set(wf, 4, 0, 0);
    EXPECT_EQ(g.propagateUnaryNode(wf, 1), 1);
    EXPECT_EQ(lo(wf), 1.5);
    // Straddling argument x in [-2, 3]: w in [0, 3]; then w <= 1 restricts
    // x to [-1, 1].
    const int x = var(-2, 3), wx = unary(54, x);
    set(wx, 4, 0, 0);
    EXPECT_GT(g.propagateUnaryNode(wx, 0), 0);
    expectBox(wx, 0, 3);
    expectBox(x, -2, 3);
    set(wx, 1, 0, 1);
    EXPECT_GT(g.propagateUnaryNode(wx, 1), 0);
    expectBox(x, -1, 1);
    // Non-negative argument: the affine rule.
    const int y = var(1, 2), wy = unary(54, y, 1.0, -3.0);
    set(wy, 4, 0, 0);
    EXPECT_GT(g.propagateUnaryNode(wy, 1), 0);
    expectBox(wy, 1, 2);
}

TEST_F(PropagationTest, CeilFloorAndSign) {
    GlobalNodeEngine& g = e();
    const int x = var(0.5, 2.5);
    const int wc = unary(56, x), wf = unary(57, x);
    set(wc, 4, 0, 0);
    set(wf, 4, 0, 0);
    EXPECT_GT(g.propagateUnaryNode(wc, 1), 0);
    expectBox(wc, 1, 3);
    EXPECT_GE(code(wc), 5);
    EXPECT_LE(code(wc), 13);
    EXPECT_GT(g.propagateUnaryNode(wf, 1), 0);
    expectBox(wf, 0, 2);
    EXPECT_GE(code(wf), 5);
    EXPECT_EQ(g.propagateUnaryNode(wf, 1), 0);
    expectBox(x, 0.5, 2.5);  // no backward step
    // sgn with w/c fixed at 1 and backward asked: x >= 1e-7.
    const int z = var(-1, 1), ws = unary(68, z, 1.0, 0.0, 0, 0.0, 2.0);
    set(ws, 0, 2, 2);
    EXPECT_GT(g.propagateUnaryNode(ws, 1), 0);
    EXPECT_NEAR(lo(z), 1e-7, 1e-20);
    EXPECT_EQ(up(z), 1);
    // Forward only leaves the argument alone.
    const int z2 = var(-1, 1), ws2 = unary(68, z2);
    set(ws2, 0, 1, 1);
    g.propagateUnaryNode(ws2, 0);
    expectBox(z2, -1, 1);
    // w/c at -1 with x >= 0.5: empty.
    const int z3 = var(0.5, 1), ws3 = unary(68, z3);
    set(ws3, 0, -1, -1);
    EXPECT_EQ(g.propagateUnaryNode(ws3, 1), -1);
    ok();
}

TEST_F(PropagationTest, PowersAndSmallArgumentCoefficient) {
    GlobalNodeEngine& g = e();
    // x^0 over a +-1 variable: w fixed at c.
    const int pm = g.newVariableNode(10, -1, 1);
    g.sign_[pm] = -6;
    const int w0 = unary(2, pm, 1.0, 0.0, 0, 0.0, 4.0);
    set(w0, 1, -10, 10);
    EXPECT_GT(g.propagateUnaryNode(w0, 1), 0);
    EXPECT_EQ(code(w0), 0);
    EXPECT_EQ(lo(w0), 4);
    // exp(x) with w <= e: backward gives x <= 1.
    const int x = var(-5, 5), w = unary(12, x);
    set(w, 3, 0, std::exp(1.0));
    EXPECT_GT(g.propagateUnaryNode(w, 1), 0);
    EXPECT_NEAR(up(x), 1.0, 1e-12);
    EXPECT_GE(up(x), 1.0 - 1e-15);
    // a = 1e-9 with backward asked: only the forward step.
    const int y = var(-5, 5), wy = unary(12, y, 1e-9);
    set(wy, 1, 0, 0.5);
    const int r = g.propagateUnaryNode(wy, 1);
    EXPECT_EQ(sx.status_, -1);  // exp(1e-9 * y) is near 1, above 0.5
    EXPECT_EQ(r, -1);
    ok();
    const int y2 = var(-5, 5), wy2 = unary(12, y2, 1e-9);
    set(wy2, 4, 0, 0);
    EXPECT_GT(g.propagateUnaryNode(wy2, 1), 0);
    expectBox(y2, -5, 5);
    EXPECT_NEAR(lo(wy2), std::exp(-5e-9), 1e-12);
    // A scaled square: w = 3*(2x + 1)^2, x in [0, 1]: w in [3, 27]; w <= 12
    // gives x <= 0.5.
    const int s = var(0, 1), ws = unary(2, s, 2.0, 1.0, 2, 0.0, 3.0);
    set(ws, 4, 0, 0);
    EXPECT_GT(g.propagateUnaryNode(ws, 1), 0);
    expectBox(ws, 3, 27, 1e-9);
    set(ws, 1, 3, 12);
    EXPECT_GT(g.propagateUnaryNode(ws, 1), 0);
    EXPECT_NEAR(up(s), 0.5, 1e-12);
    EXPECT_GE(up(s), 0.5);
}

TEST_F(PropagationTest, AllBilinearSigns) {
    GlobalNodeEngine& g = e();
    const int x = var(-1, 1), y = var(1, 2), z = var(-1, 1);
    const int p = bil(x, y), q = bil(z, y);
    g.sign_[p] = 1;   // x*y > 0 with y > 0: x > 0
    g.sign_[q] = -9;  // unknown: nothing
    g.sign_[y] = 1;
    EXPECT_GT(g.propagateAllBilinear(), 0);
    EXPECT_EQ(g.sign_[x], 1);
    EXPECT_GT(lo(x), 0);
    EXPECT_EQ(lo(z), -1);
    // A deleted product's slot is skipped; a contradiction stops with -1.
    del(q);
    g.sign_[p] = -1;
    EXPECT_EQ(g.propagateAllBilinear(), -1);
    ok();
}

TEST_F(PropagationTest, FixObjectiveMonotone) {
    GlobalNodeEngine& g = e();
    // Objective 2a - b + 5 with b also used by a row: a fixed at its lower
    // bound, b left alone, the constant settled.
    const int a = var(1, 4), b = var(0, 3), c = var(2, 6);
    const int obj = sum({a, b, -1}, {2.0, -1.0, 5.0});
    const int row = sum({b, c}, {1.0, 1.0});
    g.rowNode_.push(obj);
    g.rowNode_.push(row);
    g.nodeRow_[row] = 1;
    g.objRowScale_ = 1.0;
    const long long ffix = engine_counter_value(kCountFix);
    EXPECT_EQ(g.fixObjectiveMonotone(), 2);
    EXPECT_EQ(g.boundClass_[a], 0);
    EXPECT_EQ(g.upper_[a], 1);
    EXPECT_EQ(g.boundClass_[b], 1);
    EXPECT_EQ(engine_counter_value(kCountFix), ffix + 1);
    // A variable objective with s > 0 is fixed at its lower bound; with
    // s < 0 and no upper bound it is recorded once.
    const int v = var(3, 7);
    g.rowNode_[0] = v;
    EXPECT_EQ(g.fixObjectiveMonotone(), 1);
    EXPECT_EQ(g.upper_[v], 3);
    EXPECT_EQ(engine_counter_value(kCountFix), ffix + 2);
    const int w = g.newVariableNode(2, 0, 0);
    g.rowNode_[0] = w;
    g.objRowScale_ = -1.0;
    EXPECT_EQ(g.fixObjectiveMonotone(), 0);
    EXPECT_EQ(g.fixObjectiveMonotone(), 0);
    ASSERT_EQ(g.objFixSums_.count, 1);
    EXPECT_EQ(g.objFixSums_[0], w);
    // The objective is also a row root, or used by a live node: nothing.
    g.objRowScale_ = 1.0;
    g.rowNode_[0] = row;
    EXPECT_EQ(g.fixObjectiveMonotone(), 0);
    g.rowNode_[0] = b;
    EXPECT_EQ(g.fixObjectiveMonotone(), 0);
    EXPECT_EQ(g.boundClass_[b], 1);
    // An objective sum of an integer class is declined.
    const int isum = sum({c}, {1.0});
    set(isum, 10, 2, 6);
    g.rowNode_[0] = isum;
    const long long skipped = global_stat(gsSkipFinvSP);
    EXPECT_EQ(g.fixObjectiveMonotone(), 0);
    EXPECT_EQ(global_stat(gsSkipFinvSP), skipped + 1);
    EXPECT_EQ(g.boundClass_[c], 1);
}

}  // namespace
