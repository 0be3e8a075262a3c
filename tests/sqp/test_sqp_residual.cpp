#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "sqp/sqp_residual.h"
#include "sqp_fixture.h"

using namespace sqptest;

namespace {

// Each entry of the Lagrangian gradient is measured against the magnitudes
// of its own terms (at least 1), the worst entry counts: a big cost on one
// variable hides no error on another (against the whole gradient, 2 beside
// 1e12 would read as 1e-12).
TEST(SqpResidual, StationarityMeasuresEachVariableByItsOwnTerms) {
    struct Case {
        double g0, g1, l0, l1, vl;
    };
    for (const Case& c : {Case{0.3, 0.1, 0.2, 0.2, 0.2}, Case{4, 1, 0.2, 0.2, 0.2}, Case{1e12, 3, 0, 2, 2.0 / 3},
                          Case{1e12, 3, 1e3, 0, 1e-9}, Case{-8, 0.5, 0, -0.25, 0.25}}) {
        SCOPED_TRACE(testing::Message() << c.g0 << " " << c.g1);
        Fx fx;
        fx.size(counts(0, 0, 0, 2, 0, 0, 0, 0));
        auto p = fx.make();
        fx.gradF = {c.g0, c.g1};
        p->gradL = {c.l0, c.l1};
        SqpResidual r(*p);
        EXPECT_DOUBLE_EQ(r.compute(*p), c.vl);
        EXPECT_EQ(r.vg, 0);
        EXPECT_EQ(r.ve, 0);
        EXPECT_DOUBLE_EQ(r.vl, c.vl);
    }
}

// The row terms lambda * a and the bound multipliers enter a variable's
// measure by their magnitudes: min 3 x0 + 1e12 x1 with x0 + x1 = 2 and
// lambda = 1e12 leaves x0 the error 3 - 1e12 against 1e12 + 3.
TEST(SqpResidual, RowAndBoundTermsEnterTheMeasure) {
    Fx fx;
    fx.size(counts(1, 0, 0, 1, 1, 0, 0, 0));
    fx.linStart = {1, 1, 3};
    fx.linVar = {1, 2};
    fx.linCoef = {1, 1};
    fx.nel = 2;
    auto p = fx.make();
    fx.gradF = {3, 1e12};
    fx.lambda = {1e12};
    fx.zl = {-2};
    p->lagrangianGradient(p->gradL.data());
    EXPECT_DOUBLE_EQ(p->gradL[0], 3 - 1e12 + 2);
    EXPECT_DOUBLE_EQ(p->gradL[1], 0);
    std::vector<double> size(2);
    p->lagrangianGradientSizes(size.data());
    EXPECT_DOUBLE_EQ(size[0], 3 + 1e12 + 2);
    EXPECT_DOUBLE_EQ(size[1], 2e12);
    SqpResidual r(*p);
    r.compute(*p);
    EXPECT_DOUBLE_EQ(r.vl, (1e12 - 5) / (1e12 + 5));
}

TEST(SqpResidual, TraceLineOnlyAtLevelTwo) {
    for (int level : {1, 2}) {
        Fx fx;
        fx.size(counts(0, 0, 0, 2, 0, 0, 0, 0));
        fx.level = level;
        auto p = fx.make();
        fx.gradF = {1, 1};
        p->gradL = {0.2, 0.2};
        SqpResidual r(*p);
        testing::internal::CaptureStdout();
        r.compute(*p);
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(out, level == 2 ? "RESIDUAL: vg = 0.000000e+00, vl = 2.000000e-01, ve = 0.000000e+00.\n" : "");
    }
}

TEST(SqpResidual, ComplementarityAndFeasibilityOverEveryClass) {
    Fx fx;
    fx.size(counts(1, 1, 1, 1, 1, 1, 1, 1));
    fx.xl = {0, 1};
    fx.xu = {5, 4};
    fx.start = {1, 3, 2, 7};
    fx.cl = {2, 0};
    fx.cu = {6, 10};
    auto p = fx.make();
    // Slacks start at 2, 6, 5.
    fx.zl = {2, 3};   // |(0-1)*2| + |(1-2)*3|
    fx.zu = {-1, -4}; // |(5-3)*-1| + |(4-2)*-4|
    fx.wl = {1, 0.5}; // |(2-2)*1| + |(0-5)*0.5|
    fx.wu = {2, 1};   // |(6-6)*2| + |(5-10)*1|
    const double S = 2 + 3 + 2 + 8 + 0 + 2.5 + 0 + 5;
    fx.b = {1};
    fx.c = {4, 2.5, 6, 1};  // |4-1| + |2.5-2| + |6-6| + |1-5|
    fx.gradF = {1, 0, 0, 0};
    p->gradL.assign(4, 0.0);
    SqpResidual r(*p);
    const double res = r.compute(*p);
    EXPECT_DOUBLE_EQ(r.vg, S / 6);
    EXPECT_DOUBLE_EQ(r.ve, (3 + 0.5 + 0 + 4) / 4.0);
    EXPECT_EQ(r.vl, 0);
    EXPECT_DOUBLE_EQ(res, S / 6);
}

TEST(SqpResidual, ANaNPartMakesTheResidualNaN) {
    // Stationarity NaN with small feasibility, and complementarity NaN.
    for (int which = 0; which < 2; ++which) {
        Fx fx;
        fx.size(counts(1, 0, 0, 1, 1, 0, 0, 0));
        auto p = fx.make();
        fx.gradF = {1, 1};
        p->gradL = {0, 0};
        fx.b = {0};
        fx.c = {1e-12};
        if (which == 0)
            p->gradL[1] = std::nan("");
        else
            fx.zl[0] = std::nan("");
        SqpResidual r(*p);
        const double res = r.compute(*p);
        EXPECT_TRUE(std::isnan(res)) << which;
        EXPECT_FALSE(res < 1e-6) << which;
    }
}

}  // namespace
