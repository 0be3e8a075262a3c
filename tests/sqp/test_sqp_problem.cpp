/*
 * Checks the SQP problem object, and the subproblem sized from it, against small models whose
 * results can be worked out by hand. A test sizes an Fx fixture with class counts, fills in
 * bounds, start point and callbacks, and then calls make(), which also sets the initial point. The
 * problem works on the fixture's own arrays, so tests change multipliers or callbacks after make()
 * and read results back from the fixture. Variables are ordered lower-only, upper-only, two-sided,
 * free, and constraints equality, lower-only, upper-only, two-sided; the expected indices rest on
 * that order.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "sqp/sqp_common.h"
#include "sqp/sqp_problem.h"
#include "sqp/sqp_subproblem.h"
#include "sqp_fixture.h"

using namespace sqptest;

namespace {

// Argument order matters once a NaN is involved: a comparison with NaN is false, so the second
// argument comes back. A NaN in first place therefore drops out, while one in second place is
// passed on.
TEST(SqpMinMax, FailedComparisonGivesTheSecondValue) {
    const double nan = std::nan("");
    EXPECT_EQ(sqp_max(1.0, 2.0), 2.0);
    EXPECT_EQ(sqp_min(1.0, 2.0), 1.0);
    EXPECT_EQ(sqp_max(nan, 3.0), 3.0);
    EXPECT_TRUE(std::isnan(sqp_max(3.0, nan)));
    EXPECT_EQ(sqp_min(nan, 3.0), 3.0);
    EXPECT_EQ(sqp_min(5.0, 4.0, 3.0), 3.0);
    EXPECT_EQ(sqp_max(nan, 1.0, 0.5), 1.0);
}

TEST(SqpProblem, StartPointIsClippedIntoTheBoundsAndSlacksStartInTheirBounds) {
    Fx fx;
    fx.size(counts(1, 1, 4, 1, 0, 1, 1, 1));
    // lower-only [0, -); upper-only (-, 5]; two-sided [1,2] three times, [3,1]; free.
    fx.xl = {0, 1, 1, 1, 3};
    fx.xu = {5, 2, 2, 2, 1};
    // The sixth variable has the crossed bounds [3,1] and starts at 0. The expected 3 means the
    // lower bound wins: min(0, 1) = 0, then max(0, 3) = 3; clipping in the other order would give
    // 1.
    fx.start = {-3, 7, 0.5, 3, 1.5, 0, -9};
    fx.cl = {2, 1};
    fx.cu = {4, 5};
    auto p = fx.make();
    EXPECT_EQ(fx.x, (std::vector<double>{0, 5, 1, 2, 1.5, 3, -9}));
    // One slack for each inequality: the lower-only row starts at its bound 2, the upper-only row
    // at 4, and the two-sided row [1,5] at 3, the middle of its range.
    EXPECT_EQ(fx.s, (std::vector<double>{2, 4, 3}));
    EXPECT_EQ(p->evalStamp, 1);
    EXPECT_EQ(p->hessStamp, 1);
}

// The QP has one column per variable and one per inequality slack. The elastic form appends a P
// column for each equality, lower-only and two-sided row, and an N column for each equality,
// upper-only and two-sided row. In the first case that is 3 + 2 = 5, then 5 + 3 + 2 = 10.
TEST(SqpProblem, ColumnCountsAndBoundCodes) {
    struct Case {
        SqpCounts k;
        int32_t ncolQP, ncolElastic;
        // Bound codes in column order: 1 two-sided, 2 lower-only, 3 upper-only, 4 free. The
        // appended elastic columns have code 2.
        std::vector<int32_t> codes;
    };
    const std::vector<Case> cases = {
        {counts(1, 1, 1, 0, 1, 1, 0, 1), 5, 10, {2, 3, 1, 2, 1, 2, 2, 2, 2, 2}},
        {counts(1, 1, 1, 1, 1, 1, 1, 1), 7, 13, {2, 3, 1, 4, 2, 3, 1, 2, 2, 2, 2, 2, 2}},
        {counts(0, 0, 2, 1, 2, 0, 0, 0), 3, 7, {1, 1, 4, 2, 2, 2, 2}},
    };
    for (const Case& c : cases) {
        Fx fx;
        fx.size(c.k);
        auto p = fx.make();
        EXPECT_EQ(p->ncolQP, c.ncolQP);
        EXPECT_EQ(p->ncolElastic, c.ncolElastic);
        EXPECT_EQ(p->elasticP.size(), static_cast<size_t>(c.k.me + c.k.ml + c.k.mlu));
        EXPECT_EQ(p->elasticN.size(), static_cast<size_t>(c.k.me + c.k.mu + c.k.mlu));
        SqpSubproblem sp(*p);
        EXPECT_EQ(sp.boundCode, c.codes);
        EXPECT_EQ(sp.ncolQP, c.ncolQP);
        EXPECT_EQ(sp.ncolElastic, c.ncolElastic);
        EXPECT_EQ(sp.stepLower.size(), static_cast<size_t>(c.ncolElastic));
        EXPECT_EQ(sp.columnInfoQP.size(), static_cast<size_t>(c.ncolQP));
        EXPECT_EQ(sp.columnInfoElastic.size(), static_cast<size_t>(c.ncolElastic));
        EXPECT_EQ(sp.rhs.size(), static_cast<size_t>(c.k.m));
        EXPECT_EQ(sp.hessian.capacity, c.k.n);
        EXPECT_EQ(sp.triplets.capacity, 4096);
        EXPECT_EQ(sp.normalMode, 1);
        EXPECT_EQ(sp.normalBasisSaved + sp.elasticBasisSaved, 0);
    }
}

// A two-sided bound has a slot in both the lower and the upper array, and the sign of the value
// picks the one that receives it: positive goes to the lower side, negative to the upper.
TEST(SqpProblem, MultipliersLandInTheirClassSlots) {
    Fx fx;
    fx.size(counts(1, 1, 1, 1, 0, 1, 1, 1));
    auto p = fx.make();
    // Two-sided variable 2: zl[2 - nu] = zl[1], zu[2 - nl] = zu[1].
    struct Two {
        double v, zl, zu;
    };
    for (const Two& t : {Two{0, 0, 0}, Two{2, 2, 0}, Two{-3, 0, -3}}) {
        // The 99 marks both slots as stale, so the check also proves that the side not chosen is
        // reset to 0 and keeps no earlier multiplier.
        fx.zl[1] = fx.zu[1] = 99;
        p->setVariableMultiplier(2, t.v);
        EXPECT_EQ(fx.zl[1], t.zl) << t.v;
        EXPECT_EQ(fx.zu[1], t.zu) << t.v;
        fx.wl[1] = fx.wu[1] = 99;
        p->setSlackMultiplier(2, t.v);
        EXPECT_EQ(fx.wl[1], t.zl) << t.v;
        EXPECT_EQ(fx.wu[1], t.zu) << t.v;
    }
    p->setVariableMultiplier(0, -4);  // lower-only: zl[0], any sign
    p->setVariableMultiplier(1, 6);   // upper-only: zu[1 - nl]
    p->setVariableMultiplier(3, 8);   // free: ignored
    // The trailing 0 and the -3 in zu are left from the loop's last value, -3. The 8 given to the
    // free variable appears in neither array.
    EXPECT_EQ(fx.zl, (std::vector<double>{-4, 0}));
    EXPECT_EQ(fx.zu, (std::vector<double>{6, -3}));
    p->setSlackMultiplier(0, -4);
    p->setSlackMultiplier(1, 6);
    EXPECT_EQ(fx.wl, (std::vector<double>{-4, 0}));
    EXPECT_EQ(fx.wu, (std::vector<double>{6, -3}));
    p->setLambda(2, 1.5);
    EXPECT_EQ(fx.lambda[2], 1.5);
}

TEST(SqpProblem, EvaluationWrappersReturnTheCodeTheEntryLeft) {
    Fx fx;
    fx.size(counts(0, 0, 0, 2, 1, 0, 0, 0));
    fx.fun = [](const double* x, double* f, double* c) {
        *f = x[0] * x[0] + x[1];
        c[0] = x[0] - x[1];
    };
    fx.grad = [](const double* x, double* g) {
        g[0] = 2 * x[0];
        g[1] = 1;
    };
    fx.start = {3, 1};
    auto p = fx.make();
    EXPECT_EQ(p->evaluateFunctions(), 0);
    EXPECT_EQ(fx.f, 10);
    EXPECT_EQ(fx.c[0], 2);
    EXPECT_EQ(p->evaluateObjectiveGradient(), 0);
    EXPECT_EQ(fx.gradF, (std::vector<double>{6, 1}));
    // From here the entry fails with 10, and each wrapper must hand that code on unchanged,
    // setInitialPoint() included.
    fx.failWith = 10;
    EXPECT_EQ(p->evaluateFunctions(), 10);
    EXPECT_EQ(p->evaluateObjectiveGradient(), 10);
    EXPECT_EQ(p->evaluateConstraintGradients(), 10);
    EXPECT_EQ(p->evaluateLagrangianHessian(), 10);
    EXPECT_EQ(p->setInitialPoint(), 10);
    fx.failWith = 0;
    // An earlier failure does not stick: once the entry succeeds again, the wrapper returns 0.
    EXPECT_EQ(p->evaluateConstraintGradients(), 0);
}

// Four classes of variables; c1 = 2x0 - 3x3 + 5 (equality), c2 = x1 + 2x1^2 +
// 3 x0 x2 (lower-only), c3 = sin(x2) x3 (upper-only, nonlinear); the
// objective has a linear and two quadratic terms, which only gradF carries.
struct Mixed {
    Fx fx;
    Mixed() {
        fx.size(counts(1, 1, 1, 1, 1, 1, 1, 0));
        // Linear terms by function, with function 0 the objective and 1-based starts. Function 1
        // owns entries 2 to 4, and variable index 0 stands for the constant: 5 + 2x0 - 3x3.
        // Function 3 owns none, since its start equals the next one.
        fx.linStart = {1, 2, 5, 6, 6};
        fx.linVar = {1, 0, 1, 4, 2};
        fx.linCoef = {7, 5, 2, -3, 1};
        fx.nel = 5;
        fx.neq = 3;
        // Quadratic terms take two levels: qStart lists the partners of each variable, and
        // qTermStart the terms of each pair. Pair 3 is (2,2) in 1-based numbering and owns terms 3
        // and 4, one for the objective and one for c2.
        fx.qStart = {1, 3, 4, 4, 4};
        fx.qOther = {3, 4, 2};
        fx.qTermStart = {1, 2, 3, 5};
        fx.qFunc = {2, 0, 0, 2};
        // A squared term stores its second derivative, so 2x1^2 has the coefficient 4.
        fx.qCoef = {3.0, 1.5, 0.5, 4.0};
        fx.nanmx1 = 2;
        fx.jac = [](const double* x, int32_t room, int32_t* f, int32_t* v, double* val) {
            const int32_t fs[] = {3, 3}, vs[] = {3, 4};
            const double vals[] = {std::cos(x[2]) * x[3], std::sin(x[2])};
            // Writing stops at the room given, yet the full count is returned, which lets the
            // caller notice a list that did not fit.
            for (int32_t e = 0; e < 2 && e < room; ++e) {
                f[e] = fs[e];
                v[e] = vs[e];
                val[e] = vals[e];
            }
            return 2;
        };
        fx.nhnmx1 = 2;
        fx.hess = [](const double* x, const double* lam, int32_t room, int32_t* r, int32_t* c, double* v) {
            const int32_t rs[] = {3, 4}, cs[] = {3, 3};
            // Second derivatives of -lam[2] * c3, because the Lagrangian subtracts the
            // constraints. The one for x2 twice turns positive, as the sine's second derivative is
            // itself negative.
            const double vals[] = {lam[2] * std::sin(x[2]) * x[3], -lam[2] * std::cos(x[2])};
            for (int32_t e = 0; e < 2 && e < room; ++e) {
                r[e] = rs[e];
                c[e] = cs[e];
                v[e] = vals[e];
            }
            return 2;
        };
        fx.xl = {-10, -10};
        fx.xu = {10, 10};
        fx.start = {0.7, -1.3, 0.4, 2.1};
    }
};

TEST(SqpProblem, LagrangianGradientMatchesTheDenseForm) {
    Mixed mx;
    Fx& fx = mx.fx;
    auto p = mx.fx.make();
    // These values are not the gradient of the model's objective. The result must use them as
    // given, which shows that the objective's linear and quadratic terms are not added a second
    // time.
    fx.gradF = {0.25, -1.5, 3.0, 0.75};
    fx.lambda = {1.5, -0.5, 2.5};
    fx.zl = {0.3, 0.2};   // x0, x2
    fx.zu = {-0.4, -0.1}; // x1, x2
    ASSERT_EQ(p->evaluateConstraintGradients(), 0);
    // Only the two nonlinear entries from the callback are stored; the linear and quadratic parts
    // join in lagrangianGradient().
    EXPECT_EQ(p->gradCount, 2);
    std::vector<double> out(4);
    p->lagrangianGradient(out.data());

    const std::vector<double>& x = fx.x;
    const double J[3][4] = {{2, 0, 0, -3},
                            {3 * x[2], 1 + 4 * x[1], 3 * x[0], 0},
                            {0, 0, std::cos(x[2]) * x[3], std::sin(x[2])}};
    const double z[4] = {0.3, -0.4, 0.2 - 0.1, 0};
    for (int i = 0; i < 4; ++i) {
        // For x0 this gives 0.25 - 0.3 - 1.5 * 2 + 0.5 * 3 * 0.4 = -2.45.
        double want = fx.gradF[i] - z[i];
        for (int k = 0; k < 3; ++k) want -= fx.lambda[k] * J[k][i];
        EXPECT_NEAR(out[i], want, 1e-12) << i;
    }
}

TEST(SqpProblem, LagrangianHessianListHasTheNonlinearThenOneEntryPerQuadraticTerm) {
    Mixed mx;
    Fx& fx = mx.fx;
    auto p = mx.fx.make();
    fx.lambda = {1.5, -0.5, 2.5};
    // Room for the two nonlinear entries plus one for each of the four quadratic terms.
    EXPECT_EQ(p->hessianCapacity(), 2 + 4);
    ASSERT_EQ(p->evaluateLagrangianHessian(), 0);
    const SqpHessianList& h = p->hessian;
    ASSERT_EQ(h.count, 6);
    const double l2 = fx.lambda[1];
    // Positions are 1-based with row >= column. The two terms at (2,2) stay separate entries, so a
    // user of the list has to sum duplicates.
    const std::vector<int32_t> rows = {3, 4, 3, 4, 2, 2};
    const std::vector<int32_t> cols = {3, 3, 1, 1, 2, 2};
    const std::vector<double> vals = {fx.lambda[2] * std::sin(fx.x[2]) * fx.x[3], -fx.lambda[2] * std::cos(fx.x[2]),
                                      -l2 * 3.0, 1.5, 0.5, -l2 * 4.0};
    for (int k = 0; k < 6; ++k) {
        EXPECT_EQ(h.rows[k], rows[k]) << k;
        EXPECT_EQ(h.cols[k], cols[k]) << k;
        EXPECT_DOUBLE_EQ(h.vals[k], vals[k]) << k;
    }
    // The single-variable term gives one gradient term q x_i, not two.
    fx.gradF.assign(4, 0.0);
    fx.lambda = {0, 1, 0};
    std::vector<double> out(4);
    fx.nel = 0;  // no linear part
    p->gradCount = 0;
    // Terms marked 0 belong to the objective and are skipped here. With x1 = -1.3 the remaining
    // term gives -4 * -1.3 = 5.2.
    fx.qFunc = {0, 0, 0, 2};  // only the (x1, x1) term of c2 left
    p->lagrangianGradient(out.data());
    EXPECT_DOUBLE_EQ(out[1], -4.0 * fx.x[1]);
    EXPECT_EQ(out[0], 0);
    EXPECT_EQ(out[2], 0);
}

TEST(SqpProblem, HessianCapacityWithoutQuadraticTermsIsTheNonlinearRoom) {
    Mixed mx;
    mx.fx.neq = 0;
    auto p = mx.fx.make();
    EXPECT_EQ(p->hessianCapacity(), 2);
    mx.fx.lambda = {0, 0, 1};
    ASSERT_EQ(p->evaluateLagrangianHessian(), 0);
    EXPECT_EQ(p->hessian.count, 2);
}

TEST(SqpProblem, AnEntryReportingMoreThanTheRoomIsAFailureNotAnOverrun) {
    Mixed mx;
    Fx& fx = mx.fx;
    auto p = mx.fx.make();
    // A successful evaluation first fills the list, so the count of 0 below shows that a failure
    // discards the old entries.
    ASSERT_EQ(p->evaluateLagrangianHessian(), 0);
    // The callback stays inside its room and only reports one entry too many; the count alone must
    // trigger the failure.
    fx.hess = [](const double*, const double*, int32_t room, int32_t* r, int32_t* c, double* v) {
        for (int32_t e = 0; e < room; ++e) {
            r[e] = c[e] = 1;
            v[e] = 1;
        }
        return room + 1;
    };
    EXPECT_EQ(p->evaluateLagrangianHessian(), 10);
    EXPECT_EQ(fx.err, 10);
    EXPECT_EQ(p->hessian.count, 0);
    fx.jac = [](const double*, int32_t room, int32_t*, int32_t*, double*) { return room + 5; };
    EXPECT_EQ(p->evaluateConstraintGradients(), 10);
    EXPECT_EQ(p->gradCount, 0);
}

TEST(SqpProblem, PointCopiesAndRelease) {
    Fx fx;
    fx.size(counts(0, 0, 0, 2, 0, 1, 0, 0));
    auto p = fx.make();
    const double xn[] = {1, 2}, sn[] = {3};
    p->setPoint(xn, sn);
    p->savePoint();
    // Overwriting the live point after savePoint() shows that the saved one is a separate copy.
    fx.x = {5, 5};
    EXPECT_EQ(p->xSaved, (std::vector<double>{1, 2}));
    EXPECT_EQ(p->sSaved, (std::vector<double>{3}));
    p->release();
    EXPECT_TRUE(p->gradL.empty());
    EXPECT_EQ(p->hessian.capacity, 0);
}

}  // namespace
