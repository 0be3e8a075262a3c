// The IE status stack with its fault messages, and the exterior-tolerant
// weight functions against their formulas in long double.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <string>

#include "ipm/ipm_kernels.h"

namespace {

TEST(IEStatus, PushPopAndBase) {
    const int two = 2, zero = 0;
    stextr(&two);
    pushIEStatus(0);
    EXPECT_EQ(baseIEStatus(), 1);
    EXPECT_EQ(ie_status_on(), 0);
    EXPECT_EQ(currentIEStatus(), 0);
    pushIEStatus(1);
    pushIEStatus(0);
    pushIEStatus(1);  // four saved entries fit
    EXPECT_EQ(ie_stack_depth(), 4);
    EXPECT_EQ(baseIEStatus(), 1);
    popIEStatus();
    EXPECT_EQ(currentIEStatus(), 0);
    popIEStatus();
    popIEStatus();
    popIEStatus();
    EXPECT_EQ(currentIEStatus(), 1);
    EXPECT_EQ(ie_stack_depth(), 0);
    EXPECT_EQ(baseIEStatus(), 1);
    stextr(&zero);
    EXPECT_EQ(ie_status_on(), 0);
}

// The messages go to standard output: check them in a child that writes
// stdout into stderr.
TEST(IEStatusDeath, MessagesOfTheFaults) {
    EXPECT_EXIT(
        {
            dup2(2, 1);
            const int zero = 0;
            stextr(&zero);
            for (int i = 0; i < 5; ++i) pushIEStatus(0);
        },
        testing::ExitedWithCode(1), "push\\(st = 0\\): Impossible, stack overflow, sp = 4");
    EXPECT_EXIT(
        {
            dup2(2, 1);
            const int zero = 0;
            stextr(&zero);
            popIEStatus();
        },
        testing::ExitedWithCode(1), "popIEStatus: Invalid sp = 0");
}

// 1 - b/R in long double; for b > 0 as a^2 / (R (R + b)), the same value
// without the cancellation of the reference itself.
long double weight_ld(long double a, long double b) {
    const long double r = std::sqrt(a * a + b * b);
    return b > 0 ? a * a / (r * (r + b)) : 1.0L - b / r;
}
long double slope_ld(long double a, long double b, long double c, long double d) {
    return c / 2 + (b - c / 2) * a / std::sqrt(a * a + d * d);
}

TEST(IEFunctions, WeightMatchesTheFormulaWithoutCancellation) {
    const double cases[][2] = {{1e-6, 1.0}, {3e-5, 2.0}, {1.0, 1e5}, {0.5, 1.0},  {-2.0, 3.0},
                               {1.0, -1.0}, {-4.0, -1e-3}, {1e-8, -5.0}, {2.0, 0.0}};
    for (const auto& c : cases) {
        const double got = ieWeight(&c[0], &c[1]);
        const long double want = c[1] == 0.0 ? 1.0L : weight_ld(c[0], c[1]);
        EXPECT_NEAR(got, static_cast<double>(want), 1e-14 * std::fabs(static_cast<double>(want)))
            << c[0] << " " << c[1];
    }
}

TEST(IEFunctions, SlopeMatchesTheFormulaAndItsLimits) {
    const double cases[][4] = {{1.0, 2.0, 3.0, 0.5}, {-1.0, 2.0, 3.0, 0.5}, {2.0, -1.0, 4.0, 1e-3},
                               {1.0, 2.0, 3.0, 1e-5}, {-1.0, 2.0, 7.0, 1e-6}};
    for (const auto& c : cases) {
        const double got = ieSlope(&c[0], &c[1], &c[2], &c[3]);
        const long double want = slope_ld(c[0], c[1], c[2], c[3]);
        EXPECT_NEAR(got, static_cast<double>(want), 1e-14 * std::fabs(static_cast<double>(want)) + 1e-15);
    }
    const double b = 2.0, c = 3.0, d = 0.0, pos = 1.5, neg = -1.5;
    EXPECT_DOUBLE_EQ(ieSlope(&pos, &b, &c, &d), b);
    EXPECT_DOUBLE_EQ(ieSlope(&neg, &b, &c, &d), c - b);
}

}  // namespace
