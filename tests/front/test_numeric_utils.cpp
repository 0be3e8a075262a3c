#include <gtest/gtest.h>
#include <unistd.h>

#include <climits>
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
