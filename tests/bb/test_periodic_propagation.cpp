// Sine and tangent propagation with their period placement, and the
// natural operator ranges.
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "engine_fixture.h"
#include "simplex/bound_codes.h"

namespace {

// Checks interval propagation through sine and tangent and the natural range of each operator, on
// intervals held as a bound class with two ends. The propagation calls take the node and its
// argument by reference and may tighten either, so each check sets both anew or knowingly goes on
// with the previous result. The return value tells how much was tightened, with -1 for an empty
// intersection. Fixed cases come first; a randomised test then checks that no point that fits both
// intervals is ever cut off.
struct P3 {
    int c;
    double l, u;
};

TEST_F(NodeEngineTest, SineCases) {
    GlobalNodeEngine& e = *eng;
    const long double pi = 3.14159265358979323846264338327950288L;
    // The ends move to the admissible stretches of sin >= 0.5.
    P3 nd{1, 0.5, 1}, ar{1, 0, 10};
    // sin x >= 0.5 holds on [pi/6, 5 pi/6] and again one period later, up to about 8.90. The end 0
    // moves up to pi/6, and 10 lies beyond the second stretch and moves back to its end.
    EXPECT_EQ(e.propagateSin(nd.c, nd.l, nd.u, ar.c, ar.l, ar.u), 2);
    // The reference is in long double because M_PI is itself rounded. A bound may err only
    // outward, or a valid x at the edge would be lost.
    EXPECT_LE(static_cast<long double>(ar.l), pi / 6);
    EXPECT_NEAR(ar.l, M_PI / 6, 1e-12);
    EXPECT_GE(static_cast<long double>(ar.u), 2 * pi + 5 * pi / 6);
    EXPECT_NEAR(ar.u, 2 * M_PI + 5 * M_PI / 6, 1e-12);
    // A rising piece bounds the node on both sides.
    nd = {1, -1, 1}, ar = {1, 0, 1};
    EXPECT_GE(e.propagateSin(nd.c, nd.l, nd.u, ar.c, ar.l, ar.u), 1);
    EXPECT_EQ(nd.l, 0);
    EXPECT_GE(static_cast<long double>(nd.u), std::sin(1.0L));
    EXPECT_NEAR(nd.u, std::sin(1.0), 1e-15);
    // The peak inside: only the lower bound.
    nd = {1, -1, 1}, ar = {1, 1, 2};
    // sin rises to 1 and falls again on [1, 2], so the lower bound is the smaller end value, sin 1
    // = 0.841 against sin 2 = 0.909, and the upper stays at 1.
    EXPECT_EQ(e.propagateSin(nd.c, nd.l, nd.u, ar.c, ar.l, ar.u), 1);
    EXPECT_LE(static_cast<long double>(nd.l), std::sin(1.0L));
    EXPECT_NEAR(nd.l, std::sin(1.0), 1e-15);
    EXPECT_EQ(nd.u, 1);
    // Far from 0 the ends are not placed; nothing changes and nothing breaks.
    nd = {1, -0.5, 0.5}, ar = {1, 0, 1e20};
    EXPECT_EQ(e.propagateSin(nd.c, nd.l, nd.u, ar.c, ar.l, ar.u), 0);
    EXPECT_EQ(ar.l, 0);
    EXPECT_EQ(ar.u, 1e20);
    ar = {1, -3e300, 1e300};
    EXPECT_EQ(e.propagateSin(nd.c, nd.l, nd.u, ar.c, ar.l, ar.u), 0);
    // A fixed argument fixes the node; an empty intersection is infeasible.
    nd = {1, -1, 1}, ar = {0, 2, 2};
    EXPECT_EQ(e.propagateSin(nd.c, nd.l, nd.u, ar.c, ar.l, ar.u), 1);
    EXPECT_EQ(nd.c, 0);
    EXPECT_EQ(nd.l, std::sin(2.0));
    nd = {1, 0.5, 0.9}, ar = {1, 3.5, 5.5};  // sin < 0 there
    // On [3.5, 5.5] the sine stays below 0 and cannot meet [0.5, 0.9]. Besides the return value,
    // the engine's status must record it.
    EXPECT_EQ(e.propagateSin(nd.c, nd.l, nd.u, ar.c, ar.l, ar.u), -1);
    EXPECT_EQ(sx.status_, -1);
}

TEST_F(NodeEngineTest, TangentCases) {
    GlobalNodeEngine& e = *eng;
    P3 nd{1, -3, 3}, ar{1, 1, 2};  // the pole pi/2 inside
    // Across the pole the tangent is unbounded on both sides, so the node learns nothing. The ends
    // stay as well, since tan 1 = 1.557 and tan 2 = -2.185 both lie in [-3, 3].
    EXPECT_EQ(e.propagateTan(nd.c, nd.l, nd.u, ar.c, ar.l, ar.u), 0);
    EXPECT_EQ(nd.l, -3);
    EXPECT_EQ(nd.u, 3);
    nd = {4, 0, 0}, ar = {1, 0, 1};
    // Without a pole in [0, 1] the tangent is increasing, so the free node takes both ends from
    // the argument, 0 and tan 1.
    EXPECT_EQ(e.propagateTan(nd.c, nd.l, nd.u, ar.c, ar.l, ar.u), 2);
    EXPECT_EQ(nd.l, 0);
    EXPECT_GE(static_cast<long double>(nd.u), std::tan(1.0L));
    EXPECT_NEAR(nd.u, std::tan(1.0), 1e-15);
    // The node [0, 1] on x in [-1, 1.2]: x in [0, pi/4].
    nd = {1, 0, 1}, ar = {1, -1, 1.2};
    EXPECT_GT(e.propagateTan(nd.c, nd.l, nd.u, ar.c, ar.l, ar.u), 0);
    EXPECT_LE(ar.l, 0.0);
    EXPECT_NEAR(ar.l, 0, 1e-15);
    EXPECT_GE(static_cast<long double>(ar.u), 0.78539816339744830962L);
    EXPECT_NEAR(ar.u, M_PI / 4, 1e-15);
    nd = {4, 0, 0}, ar = {0, 0.5, 0.5};
    EXPECT_EQ(e.propagateTan(nd.c, nd.l, nd.u, ar.c, ar.l, ar.u), 1);
    EXPECT_EQ(nd.l, std::tan(0.5));
}

TEST_F(NodeEngineTest, OperatorRanges) {
    GlobalNodeEngine& e = *eng;
    // M_PI / 2 lies slightly below the true pi/2, so the next double above it is the tightest end
    // that still encloses the range of asin.
    const double halfUp = std::nextafter(M_PI / 2, 4.0);
    struct {
        const char* what;
        int op, n;
        double d, c;
        P3 in;
        int rc;
        P3 out;
    } cases[] = {
        {"sech c = -2", 41, 0, 0, -2, {4, 0, 0}, 2, {1, -2, 0}},
        {"sech c = 3", 41, 0, 0, 3, {4, 0, 0}, 2, {1, 0, 3}},
        {"even power, negative c", 2, 2, 0, -1, {4, 0, 0}, 1, {3, 0, 0}},
        {"even negative power strict", 2, -2, 0, 1, {13, 0, 0}, 1, {11, 1, 0}},
        {"odd power", 2, 3, 0, 1, {4, 0, 0}, 0, {4, 0, 0}},
        {"exp strict sign", 12, 0, 0, -1, {10, -5, 5}, 1, {10, -5, -1}},
        {"sin within |c|", 26, 0, 0, -2, {4, 0, 0}, 2, {1, -2, 2}},
        {"asin", 32, 0, 0, 1, {4, 0, 0}, 2, {1, -halfUp, halfUp}},
        {"atan integer open", 34, 0, 0, 2, {13, 0, 0}, 2, {10, -3, 3}},
        {"acos negative c", 33, 0, 0, -1, {4, 0, 0}, 2, {1, -std::nextafter(M_PI, 4.0), 0}},
        {"acot integer open", 37, 0, 0, 1, {13, 0, 0}, 2, {10, 1, 3}},
        {"cosh", 39, 0, 0, 2, {4, 0, 0}, 1, {2, 2, 0}},
        {"tanh integer open", 40, 0, 0, 1, {13, 0, 0}, 2, {5, 0, 0}},
        {"x log x", 64, 0, 0, 1, {4, 0, 0}, 1, {2, -0.36787944117144233, 0}},
        {"log", 8, 0, 0, 1, {4, 0, 0}, 0, {4, 0, 0}},
        {"PD d < 0", 3, 0, -0.5, 1, {1, -3, 3}, 1, {1, 0, 3}},
    };
    // The natural range is scaled by the coefficient c, and a negative c flips it: sech lies in
    // (0, 1], so c = -2 gives [-2, 0]. Where the row says integer open, an unreachable end moves
    // to the nearest whole number inside: 2 atan stays within (-pi, pi), which leaves -3 to 3.
    for (const auto& k : cases) {
        ok();
        P3 t = k.in;
        EXPECT_EQ(e.applyOperatorRange(t.c, t.l, t.u, k.op, k.n, k.d, k.c), k.rc) << k.what;
        EXPECT_EQ(t.c, k.out.c) << k.what;
        // An end that the class does not have is written as 0 in the table and carries no meaning,
        // so it is compared only when the class has it.
        if (bound_class.hasLower[t.c]) {
            EXPECT_EQ(t.l, k.out.l) << k.what;
        }
        if (bound_class.hasUpper[t.c]) {
            EXPECT_EQ(t.u, k.out.u) << k.what;
        }
    }
    // The x log x minimum -1/e stays inside.
    EXPECT_LE(-0.36787944117144233, -0.3678794411714423215955L);
}

TEST_F(NodeEngineTest, PeriodicRandomisedSoundness) {
    GlobalNodeEngine& e = *eng;
    std::mt19937_64 rng(31);
    std::uniform_real_distribution<double> U(-30.0, 30.0), W(0.0, 1.0), Y(-1.2, 1.2), T(-6, 6);
    for (int trial = 0; trial < 6000; ++trial) {
        const bool isSin = trial % 2 == 0;
        double a = U(rng), b = a + (trial % 3 == 0 ? 20 : 4) * W(rng);
        // Dividing the trial number by 2 first lets sine and tangent both go through the three
        // argument classes, although they alternate by parity. The node class below uses trial / 6
        // for the same reason.
        P3 ar{1 + (trial / 2) % 3, a, b};  // boxed, lower only, upper only
        double y0 = isSin ? Y(rng) : T(rng), y1 = isSin ? Y(rng) : T(rng);
        if (y0 > y1) std::swap(y0, y1);
        P3 nd{1 + (trial / 6) % 4, y0, y1};
        const P3 ar0 = ar, nd0 = nd;
        ok();
        const int rc = isSin ? e.propagateSin(nd.c, nd.l, nd.u, ar.c, ar.l, ar.u)
                             : e.propagateTan(nd.c, nd.l, nd.u, ar.c, ar.l, ar.u);
        auto in = [](const P3& t, long double v) {
            return !(bound_class.hasLower[t.c] && v < t.l) && !(bound_class.hasUpper[t.c] && v > t.u);
        };
        for (int p = 0; p < 16; ++p) {
            // A missing end is replaced by one 30 away from the other, which gives a finite window
            // of several periods to sample.
            const double lo = bound_class.hasLower[ar0.c] ? ar0.l : ar0.u - 30;
            const double hi = bound_class.hasUpper[ar0.c] ? ar0.u : ar0.l + 30;
            // The first two samples are the ends themselves, where a bound rounded the wrong way
            // would show first.
            const double x = p == 0 ? lo : (p == 1 ? hi : lo + W(rng) * (hi - lo));
            const long double y = isSin ? std::sin(static_cast<long double>(x))
                                        : std::tan(static_cast<long double>(x));
            // Only points that satisfied both intervals before the call must survive it; the
            // others may be cut off freely.
            if (!in(ar0, x) || !in(nd0, y)) continue;
            ASSERT_NE(rc, -1) << "trial " << trial << " lost x=" << x;
            EXPECT_TRUE(in(ar, x)) << "trial " << trial << (isSin ? " sin" : " tan") << " x=" << x
                                   << " arg [" << ar0.l << ", " << ar0.u << "] -> [" << ar.l << ", "
                                   << ar.u << "] node " << nd0.c << " [" << nd0.l << ", " << nd0.u << "]";
            EXPECT_TRUE(in(nd, y)) << "trial " << trial << (isSin ? " sin" : " tan") << " x=" << x;
        }
        if (rc >= 0) {
            // This covers the ends that the class does not use as well, since a NaN there could
            // become visible with a later change of class.
            EXPECT_FALSE(std::isnan(nd.l) || std::isnan(nd.u) || std::isnan(ar.l) || std::isnan(ar.u));
        }
    }
}

}  // namespace
