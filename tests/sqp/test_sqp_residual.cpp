#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "sqp/sqp_residual.h"
#include "sqp_fixture.h"

using namespace sqptest;

namespace {

TEST(SqpResidual, StationarityIsScaledByNTimesTheGradientNorm) {
    struct Case {
        double g0, g1, vl;
    };
    for (const Case& c : {Case{0.3, 0.1, 0.4}, Case{1, 1, 0.1}}) {
        Fx fx;
        fx.size(counts(0, 0, 0, 2, 0, 0, 0, 0));
        auto p = fx.make();
        fx.gradF = {c.g0, c.g1};
        p->gradL = {0.2, 0.2};
        SqpResidual r(*p);
        EXPECT_DOUBLE_EQ(r.compute(*p), c.vl);
        EXPECT_EQ(r.vg, 0);
        EXPECT_EQ(r.ve, 0);
        EXPECT_DOUBLE_EQ(r.vl, c.vl);
    }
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
        EXPECT_EQ(out, level == 2 ? "RESIDUAL: vg = 0.000000e+00, vl = 1.000000e-01, ve = 0.000000e+00.\n" : "");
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
