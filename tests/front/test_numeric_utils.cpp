#include <gtest/gtest.h>
#include <unistd.h>

#include <climits>
#include <cstdint>
#include <cmath>
#include <cstdio>
#include <limits>
#include <string>

#include "front/numeric_utils.h"
#include "kelvo/solve_progress.h"

namespace {

std::string captured(void (*f)()) {
    testing::internal::CaptureStdout();
    f();
    return testing::internal::GetCapturedStdout();
}

TEST(NumericUtils, RoundingWithTolerance) {
    struct Case {
        int (*fn)(double, double);
        const char* name;
        double x, tol;
        int want;
    };
    const Case cases[] = {
        {floor_tol, "floor_tol", 2.9999999, 1e-6, 3},
        {floor_tol, "floor_tol", 2.5, 1e-6, 2},
        {floor_tol, "floor_tol", -2.5, 1e-6, -3},
        {floor_tol, "floor_tol", 3.0, 0.0, 3},
        {ceil_tol, "ceil_tol", 3.0000001, 1e-6, 3},
        {ceil_tol, "ceil_tol", 3.5, 1e-6, 4},
        {ceil_tol, "ceil_tol", 3.0, 0.0, 3},  // an integral x is its own ceiling
        {ceil_tol, "ceil_tol", -3.0, 0.0, -3},
        {ceil_tol, "ceil_tol", -2.5, 1e-6, -2},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.fn(c.x, c.tol), c.want) << c.name << "(" << c.x << ", " << c.tol << ")";

    EXPECT_EQ(round_nearest(2.5), 3);
    EXPECT_EQ(round_nearest(-2.5), -3);
    EXPECT_EQ(round_nearest(2.4999), 2);
    EXPECT_EQ(round_nearest(-0.4), 0);
}

TEST(NumericUtils, RoundingSaturatesAtTheIntRange) {
    const double big = 1e300;
    EXPECT_EQ(round_nearest(big), INT_MAX);
    EXPECT_EQ(round_nearest(-big), INT_MIN);
    EXPECT_EQ(floor_tol(3e9, 1e-6), INT_MAX);
    EXPECT_EQ(ceil_tol(-3e9, 1e-6), INT_MIN);
    EXPECT_EQ(round_nearest(std::numeric_limits<double>::quiet_NaN()), 0);
    int k = 0;
    EXPECT_EQ(is_integral_tol(3e9, &k, 1e-6), 0);  // no int holds it
    EXPECT_EQ(k, INT_MAX);
    EXPECT_EQ(is_integral(3e9, 1e-6), 1);
}

TEST(NumericUtils, RoundingFlags) {
    int k = 0, flag = 0;
    EXPECT_EQ(floor_tol_flag(2.9999999, 1e-6, &k, &flag), 1);
    EXPECT_EQ(k, 3);
    EXPECT_EQ(flag, 1);
    EXPECT_EQ(floor_tol_flag(2.5, 1e-6, &k, &flag), 1);
    EXPECT_EQ(k, 2);
    EXPECT_EQ(ceil_tol_flag(3.5, 1e-6, &k, &flag), 1);
    EXPECT_EQ(k, 4);
    EXPECT_EQ(ceil_tol_flag(3.0000001, 1e-6, &k, &flag), 1);
    EXPECT_EQ(k, 3);
    ceil_tol_flag(3.0, 0.0, &k, &flag);
    EXPECT_EQ(k, 3);
}

TEST(NumericUtils, IntegralityTests) {
    int k = 0;
    EXPECT_EQ(is_integral_tol(4.0000005, &k, 1e-6), 1);
    EXPECT_EQ(k, 4);
    EXPECT_EQ(is_integral_tol(-4.4, &k, 1e-6), 0);
    EXPECT_EQ(k, -4);
    EXPECT_EQ(is_integral(4.1, 1e-6), 0);
    EXPECT_EQ(is_integral(-7.0, 0.0), 1);
}

// Integer values of the size branch and bound meets: an integer a double
// holds exactly, or one carrying a few rounding steps of its size, is
// integral and rounds to its exact 64-bit value; a half-integer is
// fractional and floors/ceils to its neighbours. Beyond 2^53 a double
// holds no odd integer: no value there counts as integral.
TEST(NumericUtils, IntegralityRelativeToTheValuesSize) {
    const double intTol = 1e-8;
    const int64_t two53 = int64_t(1) << 53;
    const int64_t values[] = {(int64_t(1) << 31) - 1, int64_t(1) << 31,     (int64_t(1) << 31) + 1,
                              10000000001,            1000000000001,        -10000000001,
                              (int64_t(1) << 52) - 1, two53 - 1};
    for (int64_t v : values) {
        SCOPED_TRACE(v);
        const double x = static_cast<double>(v);
        ASSERT_EQ(static_cast<int64_t>(x), v);  // held exactly
        // The exact value and values a few rounding steps away.
        double near[3] = {x, x, x};
        if (std::fabs(x) < 1e13) {
            for (int s = 0; s < 4; ++s) {
                near[1] = std::nextafter(near[1], 1e300);
                near[2] = std::nextafter(near[2], -1e300);
            }
        }
        for (double y : near) {
            int64_t k = 0;
            EXPECT_EQ(is_integral_tol(y, &k, int_tol_at(y, intTol)), 1) << y;
            EXPECT_EQ(k, v);
        }
        EXPECT_LE(int_tol_at(x, intTol), 0.125);
        // A half-integer is fractional; the branching floor is exact.
        if (std::fabs(x) < double(int64_t(1) << 52)) {
            const double h = x + 0.5;
            int64_t k = 0;
            EXPECT_EQ(is_integral_tol(h, &k, int_tol_at(h, intTol)), 0);
            EXPECT_EQ(floor_tol64(h, int_tol_at(h, intTol)), v);
            EXPECT_EQ(ceil_tol64(h, int_tol_at(h, intTol)), v + 1);
        }
    }
    // Small values keep the given tolerance: 1e-6 off is fractional there.
    int64_t k = 0;
    EXPECT_EQ(int_tol_at(1000.0, intTol), intTol);
    EXPECT_EQ(is_integral_tol(1000.000001, &k, int_tol_at(1000.000001, intTol)), 0);
    const double beyond = 9007199254740994.0;  // 2^53 + 2
    EXPECT_EQ(is_integral_tol(beyond, &k, int_tol_at(beyond, intTol)), 0);
    // A fraction of a large denominator on a large value is a fraction:
    // k + 1/65537 and k + 2/65537 near 3e9 and 3.5e9 (a row 65537 x + 17 y
    // rounded there breaks by whole units).
    for (double base : {3000000000.0, 3459533683.0}) {
        for (double num : {1.0, 2.0}) {
            const double y = base + num / 65537.0;
            SCOPED_TRACE(y);
            EXPECT_EQ(is_integral_tol(y, &k, int_tol_at(y, intTol)), 0);
        }
    }
}

// The tolerance of a difference grows with the size of what was subtracted,
// never below the given one: a room of 0 formed from terms of size 1e10
// with one rounding error of theirs is not negative beyond it.
TEST(NumericUtils, DifferenceToleranceFollowsTheTermsSize) {
    for (double size : {1e-6, 1.0, 1e3, 1e6, 1e9, 1e10, 1e12}) {
        SCOPED_TRACE(size);
        const double side = size * 3.0;
        const double error = std::nextafter(side, 0.0) - side;  // one rounding step below
        const double tol = diff_tol_at(side, side, 5e-9);
        EXPECT_GE(tol, 5e-9);
        EXPECT_LE(-tol, error);
        EXPECT_LE(tol, 5e-9 + 1e-11 * side);  // still far below an integer step at 1e10
    }
}

TEST(NumericUtils, AlignedPrinting) {
    EXPECT_EQ(captured([] { print_int_field(7, 250); }), "  7");
    EXPECT_EQ(captured([] { print_int_field(7, 5); }), "7");
    EXPECT_EQ(captured([] { print_int_field(42, 100000); }), "    42");
    EXPECT_EQ(captured([] { print_digit_blanks(12345); }), "     ");
    EXPECT_EQ(captured([] { print_blank_column(); }), std::string(13, ' '));
    EXPECT_EQ(captured([] { print_real_field(-1.5); }), "-1.500000e+00");
    EXPECT_EQ(captured([] { print_real_field(1.5); }), " 1.500000e+00");
    EXPECT_EQ(captured([] { print_real_field(std::nan("")); }), "nan");
}

TEST(NumericUtils, StateWordAndFixedSwitches) {
    int s = -1;
    get_dynamic_scaling_state(&s);
    EXPECT_EQ(s, 0);
    int v = 3;
    set_dynamic_scaling_state(&v);
    get_dynamic_scaling_state(&s);
    EXPECT_EQ(s, 3);
    v = 0;
    set_dynamic_scaling_state(&v);
    int b = 0, c = 0;
    get_bound_switch(&b);
    get_scaling_switch(&c);
    EXPECT_EQ(b, 1);
    EXPECT_EQ(c, 1);
}

TEST(NumericUtils, FatalStopPrintsTheTimeStampedLineAndExits1) {
    EXPECT_EXIT(
        {
            std::fflush(stdout);
            dup2(2, 1);
            fatal_stop("x");
        },
        testing::ExitedWithCode(1), "\n[0-9]\\.[0-9]{6}e[+-][0-9]{2} >> stop - x\\.\n\n");
}

TEST(Timers, SlotsCountFromTheirStartOnTheRunClock) {
    const int slot = 2, fresh = kTimerSlots;
    float beforeStart = 0.0f;
    timer_elapsed(&fresh, &beforeStart);  // never started: the run clock itself
    timer_start(&slot);
    float e = -1.0f;
    timer_elapsed(&slot, &e);
    EXPECT_GE(e, 0.0f);
    EXPECT_LE(e, timer_now() - beforeStart);

    const int one = 1;
    timer_start(&one);
    float e1 = 0.0f;
    const float c = cpu_seconds();
    timer_elapsed(&one, &e1);
    EXPECT_LE(c, e1);  // the library's run time is slot 1

    for (int bad : {0, kTimerSlots + 1})
        EXPECT_EXIT(
            {
                std::fflush(stdout);
                dup2(2, 1);
                timer_start(&bad);
            },
            testing::ExitedWithCode(1), "timer_start: Impossible\\. slot = " + std::to_string(bad));
}

}  // namespace
