/*
 * Checks the quasi-Newton matrix update against small hand-computed cases, in a dense form (packed
 * triangle B) and a diagonal form (D). The order of calls matters: saveReference records the point
 * and the Lagrangian gradient, the test then moves x, and updateDense or updateDiagonal forms s
 * and y from the differences. The update adds r r'/s'r and subtracts Bs s'B/s'Bs, where r is y
 * unless damping replaces it.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "sqp/sqp_hessian_update.h"
#include "sqp_fixture.h"

using namespace sqptest;

namespace {

TEST(SqpHessianUpdate, StartMatrixAndPackedPositions) {
    struct Case {
        double diagval, d0;
    };
    // A start value that is zero or negative falls back to 1.
    for (const Case& c : {Case{2.5, 2.5}, Case{0, 1}, Case{-1, 1}}) {
        SqpHessianUpdate dense(3, 1, 0.2, c.diagval);
        ASSERT_EQ(dense.B.size(), 6u);
        EXPECT_TRUE(dense.D.empty());
        for (int32_t i = 0; i < 3; ++i)
            for (int32_t j = 0; j < 3; ++j) EXPECT_EQ(dense.entry(i, j), i == j ? c.d0 : 0.0);
        SqpHessianUpdate diag(3, 0, 0.2, c.diagval);
        EXPECT_TRUE(diag.B.empty());
        EXPECT_EQ(diag.D, std::vector<double>(3, c.d0));
    }
    SqpHessianUpdate h(3, 1, 0, 0);
    // The upper triangle is packed row by row; -1 fills the places below the diagonal, which the
    // loop skips.
    const int64_t want[][3] = {{0, 1, 2}, {-1, 3, 4}, {-1, -1, 5}};
    for (int32_t i = 0; i < 3; ++i)
        for (int32_t j = i; j < 3; ++j) EXPECT_EQ(h.index(i, j), want[i][j]);
    // 64-bit positions for large orders.
    SqpHessianUpdate none(0, 1, 0, 0);
    // Setting n by hand avoids allocating the matrix. The last position, 5000049999, does not fit
    // in 32 bits.
    none.n = 100000;
    EXPECT_EQ(none.index(99999, 99999), int64_t{100000} * 100001 / 2 - 1);
}

// Two free variables, no constraints: gradL is gradF, which the closed form
// sets to `g` at the new point. Reference at x = 0 with gradient 0.
struct Qn {
    Fx fx;
    std::unique_ptr<SqpProblem> p;
    std::vector<double> g = {0, 0};
    Qn(int level = 0) {
        fx.size(counts(0, 0, 0, 2, 0, 0, 0, 0));
        fx.level = level;
        // The closure keeps the address of this object, so a Qn must stay where it was
        // constructed. Changing g changes the gradient that the next evaluation returns.
        fx.grad = [this](const double*, double* out) {
            out[0] = g[0];
            out[1] = g[1];
        };
        p = fx.make();
    }
    // Reference at the origin, then the step s and the new gradient y.
    void move(SqpHessianUpdate& h, std::vector<double> s, std::vector<double> y) {
        fx.x = {0, 0};
        fx.gradF = {0, 0};
        // Must come before x moves. It uses gradF as stored, without evaluating it, so the zeros
        // set above are the reference gradient and y becomes the whole difference.
        h.saveReference(*p);
        fx.x = s;
        g = y;
    }
};

TEST(SqpHessianUpdate, DenseUpdateWithAndWithoutDamping) {
    struct Case {
        double omega;
        std::vector<double> s, y;
        double b11;
        bool powell;
    };
    // Second case: s'Bs = 1 and s'y = 0.1 is below 0.2, so theta = 0.8 / 0.9 = 8/9, r = 8/9 * 0.1
    // + 0.8 = 8/9, and B11 = 1 + r - 1. The fourth gives theta = 2/3 and r = -1/3 + 1 = 2/3.
    const std::vector<Case> cases = {
        {0.2, {1, 0}, {2, 0}, 2.0, false},
        {0.2, {1, 0}, {0.1, 0}, 8.0 / 9.0, true},
        {0.0, {1, 0}, {0.1, 0}, 0.1, false},         // omega 0: sy >= 0 is not damped
        {0.0, {1, 0}, {-0.5, 0}, 2.0 / 3.0, true},   // ... a negative sy is
        {0.2, {0, 0}, {5, 5}, 1.0, false},           // zero step: unchanged
    };
    for (const Case& c : cases) {
        // At level 2 a damped update prints its message, so the captured text shows which branch
        // ran.
        Qn q(2);
        SqpHessianUpdate h(2, 1, c.omega, 0);
        q.move(h, c.s, c.y);
        testing::internal::CaptureStdout();
        EXPECT_EQ(h.updateDense(*q.p), 0);
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_NEAR(h.entry(0, 0), c.b11, 1e-15) << c.omega << " " << c.y[0];
        EXPECT_EQ(h.entry(1, 1), 1.0);
        EXPECT_EQ(h.entry(0, 1), 0.0);
        EXPECT_EQ(out, c.powell ? "Powell Mode\n" : "") << c.omega << " " << c.y[0];
    }
}

TEST(SqpHessianUpdate, AStepOrthogonalToTheDampedDifferenceLeavesTheMatrix) {
    // omega 1 damps r to 0; omega 0 with s'y = 0 keeps r = y with s'r = 0.
    struct Case {
        double omega;
        std::vector<double> y;
    };
    // s'r is the divisor of the added term, so at 0 the update has to be skipped. Both forms still
    // return 0 and keep the identity.
    for (const Case& c : {Case{1.0, {0.5, 0}}, Case{0.0, {0, 3}}}) {
        for (int32_t dense : {1, 0}) {
            Qn q;
            SqpHessianUpdate h(2, dense, c.omega, 0);
            q.move(h, {1, 0}, c.y);
            EXPECT_EQ(dense ? h.updateDense(*q.p) : h.updateDiagonal(*q.p), 0);
            if (dense)
                EXPECT_EQ(h.B, (std::vector<double>{1, 0, 1})) << c.omega;
            else
                EXPECT_EQ(h.D, (std::vector<double>{1, 1})) << c.omega;
        }
    }
}

TEST(SqpHessianUpdate, DenseSafeguardsButNoneForTheDiagonal) {
    struct Case {
        std::vector<double> y;
        double b11, b12, d1;
    };
    // s = (1, 0), omega 0, B = I: B11 becomes y1, B12 becomes y2.
    const std::vector<Case> cases = {
        {{1e-25, 0}, 1e-20, 0, 0},  // 1 + (1e-25 - 1) rounds to 0: the diagonal form keeps it
        {{1e25, 0}, 1e20, 0, 1e25},
        {{1, 1e-21}, 1, 0, 1},
        {{1, 0.5}, 1, 0.5, 1},
    };
    // The dense form holds its diagonal between 1e-20 and 1e20 and turns the off-diagonal 1e-21
    // into an exact 0, which EXPECT_DOUBLE_EQ tells apart from 1e-21. The diagonal form stores
    // whatever the arithmetic gives.
    for (const Case& c : cases) {
        Qn q;
        SqpHessianUpdate h(2, 1, 0.0, 0);
        q.move(h, {1, 0}, c.y);
        h.updateDense(*q.p);
        EXPECT_DOUBLE_EQ(h.entry(0, 0), c.b11) << c.y[0];
        EXPECT_DOUBLE_EQ(h.entry(0, 1), c.b12) << c.y[1];
        SqpHessianUpdate d(2, 0, 0.0, 0);
        q.move(d, {1, 0}, c.y);
        d.updateDiagonal(*q.p);
        EXPECT_DOUBLE_EQ(d.D[0], c.d1) << c.y[0];
    }
}

TEST(SqpHessianUpdate, DiagonalUpdateDampsLikeTheDenseOne) {
    Qn q(2);
    SqpHessianUpdate d(2, 0, 0.2, 2.0);
    q.move(d, {1, 1}, {0.1, 0.3});
    // D s = (2, 2), sBs = 4, sy = 0.4 < 0.8: damped.
    const double theta = 0.8 * 4 / (4 - 0.4);
    const double r0 = theta * 0.1 + 0.8 * 2, r1 = theta * 0.3 + 0.8 * 2;
    const double sr = r0 + r1;
    testing::internal::CaptureStdout();
    d.updateDiagonal(*q.p);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Powell Mode\n");
    // The final 1 is (D s)_i^2 / s'Ds = 4 / 4. With r0 about 1.689 and sr about 3.556, D[0] comes
    // to about 1.802.
    EXPECT_NEAR(d.D[0], 2 + r0 * r0 / sr - 1, 1e-14);
    EXPECT_NEAR(d.D[1], 2 + r1 * r1 / sr - 1, 1e-14);
}

TEST(SqpHessianUpdate, DenseUpdateLeavesTheLagrangianGradientAtTheNewPoint) {
    // x0 + x1 = b with lambda 2; objective gradient (3 x0, x1).
    Fx fx;
    fx.size(counts(0, 0, 0, 2, 1, 0, 0, 0));
    fx.linStart = {1, 1, 3};
    fx.linVar = {1, 2};
    fx.linCoef = {1, 1};
    fx.nel = 2;
    fx.grad = [](const double* x, double* g) {
        g[0] = 3 * x[0];
        g[1] = x[1];
    };
    auto p = fx.make();
    fx.lambda = {2};
    fx.x = {1, 1};
    fx.gradF = {3, 1};
    SqpHessianUpdate h(2, 1, 0.2, 0);
    h.saveReference(*p);
    // Objective gradient minus lambda times the row: (3 - 2, 1 - 2).
    EXPECT_EQ(h.gRef, (std::vector<double>{1, -1}));
    fx.x = {2, 1};
    h.updateDense(*p);
    // gradF still held (3, 1) when the update was called, so this shows that the update evaluates
    // the gradient at the new x itself.
    EXPECT_EQ(fx.gradF, (std::vector<double>{6, 1}));
    EXPECT_EQ(p->gradL, (std::vector<double>{4, -1}));
    // s = (1, 0), y = (3, 0): B11 = 1 + 9/3 - 1.
    EXPECT_DOUBLE_EQ(h.entry(0, 0), 3);
}

}  // namespace
