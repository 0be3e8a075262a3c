// Unary operator propagation: the rule table, outward rounding at the
// bounds, trials with their refutations, and a randomised soundness check
// over every operator with a rule.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

#include "bb/unary_bounds.h"
#include "engine_fixture.h"
#include "simplex/bound_codes.h"

namespace {

const double kInf = std::numeric_limits<double>::infinity();

// Distance in ulps of a from b (0 when equal).
double ulps(double a, double b) {
    // The unit is the gap between |b| and the next double above it; for b = 1 that is 2^-52.
    return std::fabs(a - b) / (std::nextafter(std::fabs(b), kInf) - std::fabs(b));
}

// A bound code with its two bounds. In these tests 0 is fixed, 1 has both bounds, 2 only a lower,
// 3 only an upper and 4 none; 10 is an integer range, which becomes 5 once fixed. A bound that the
// code does not have carries no meaning.
struct Tri {
    int c;
    double l, u;
};

// Checks propagation in both directions for node = f(arg). For x^2 with the argument in [-2, 3],
// the node [1, 100] shrinks to [1, 9], one change. The argument stays, as both x <= -1 and x >= 1
// remain possible. With the argument at least 1 and the node in [0, 4], both move: the node to [1,
// 4] and the argument to [1, 2].
TEST_F(NodeEngineTest, UnaryRuleTable) {
    GlobalNodeEngine& e = *eng;
    struct Case {
        const char* what;
        int op, n;
        Tri node, arg;
        // A moved bound counts as one change, and so does a fixing, although it sets both ends:
        // x^0 turns [0, 10] into the fixed value 1 and returns 1.
        int rc;  // -1 infeasible, else the change count (-2: not checked)
        Tri nodeOut, argOut;
    } cases[] = {
        {"x^2 straddling", 2, 2, {1, 1, 100}, {1, -2, 3}, 1, {1, 1, 9}, {1, -2, 3}},
        {"x^2 too small", 2, 2, {1, 1, 100}, {1, -0.5, 0.5}, -1, {}, {}},
        {"x^2 negative node", 2, 2, {1, -5, -1}, {1, -2, 3}, -1, {}, {}},
        {"x^2 positive arg", 2, 2, {4, 0, 0}, {1, 2, 3}, 2, {1, 4, 9}, {1, 2, 3}},
        {"x^2 backward", 2, 2, {1, 0, 4}, {2, 1, 0}, 2, {1, 1, 4}, {1, 1, 2}},
        {"x^0 fixed at 1", 2, 0, {1, 0, 10}, {1, -3, 3}, 1, {0, 1, 1}, {1, -3, 3}},
        {"x^3 both ways", 2, 3, {1, -8, 27}, {4, 0, 0}, 2, {1, -8, 27}, {1, -2, 3}},
        {"log int arg", 8, 0, {4, 0, 0}, {10, 0, 5}, -2, {}, {10, 1, 5}},
        {"log fixed 0", 8, 0, {4, 0, 0}, {0, 0, 0}, -1, {}, {}},
        {"acosh arg below 1", 45, 0, {4, 0, 0}, {3, 0, 0.5}, -1, {}, {}},
        {"exp node fixed -1", 12, 0, {0, -1, -1}, {4, 0, 0}, -1, {}, {}},
        {"sin no rule", 26, 0, {1, -5, 5}, {1, -1, 1}, 0, {1, -5, 5}, {1, -1, 1}},
        {"abs no rule", 54, 0, {1, -5, 5}, {1, -1, 1}, 0, {1, -5, 5}, {1, -1, 1}},
        {"sqrt no rule", 16, 0, {1, -5, 5}, {1, -1, 1}, 0, {1, -5, 5}, {1, -1, 1}},
        {"atanh int arg", 46, 0, {4, 0, 0}, {10, -3, 3}, 2, {0, 0, 0}, {5, 0, 0}},
        {"coth node inside unit", 43, 0, {1, -0.5, 0.5}, {4, 0, 0}, -1, {}, {}},
        {"acoth arg inside unit", 49, 0, {4, 0, 0}, {1, -0.5, 0.5}, -1, {}, {}},
        {"SPD d = 0", 70, 0, {1, 5, 6}, {1, -1, 1}, 0, {1, 5, 6}, {1, -1, 1}},
        {"PD sqrt", 3, 0, {1, 0, 2}, {4, 0, 0}, 2, {1, 0, 2}, {1, 0, 4}},
    };
    for (const Case& k : cases) {
        // Needed before every row, because an infeasible one leaves status -1 and the next may
        // expect 4.
        ok();
        // propagateUnary changes codes and bounds in place, so it works on copies and the row
        // stays intact.
        Tri nd = k.node, ar = k.arg;
        // The real exponent is read by the power operators; the row for operator 70 keeps 0 here
        // and expects no change.
        const double dd = k.op == 3 ? 0.5 : 0.0;
        const int rc = e.propagateUnary(nd.c, nd.l, nd.u, ar.c, ar.l, ar.u, k.op, k.n, dd, 1);
        if (k.rc == -1) {
            EXPECT_EQ(rc, -1) << k.what;
            EXPECT_EQ(sx.status_, -1) << k.what;
            // Rows that end infeasible give no output boxes, so there is nothing more to compare.
            continue;
        }
        EXPECT_EQ(sx.status_, 4) << k.what;
        // The log row skips the count and the node and checks only the argument: log needs x > 0,
        // so the integer range [0, 5] starts at 1.
        if (k.rc != -2) {
            EXPECT_EQ(rc, k.rc) << k.what;
            EXPECT_EQ(nd.c, k.nodeOut.c) << k.what;
            EXPECT_EQ(nd.l, k.nodeOut.l) << k.what;
            EXPECT_EQ(nd.u, k.nodeOut.u) << k.what;
        }
        EXPECT_EQ(ar.c, k.argOut.c) << k.what;
        // Compares a side only when the code says it exists.
        if (bound_class.hasLower[ar.c]) {
            EXPECT_EQ(ar.l, k.argOut.l) << k.what;
        }
        if (bound_class.hasUpper[ar.c]) {
            EXPECT_EQ(ar.u, k.argOut.u) << k.what;
        }
    }
}

TEST_F(NodeEngineTest, UnaryOutwardBoundsAndTrials) {
    GlobalNodeEngine& e = *eng;
    // exp over [0, 1]: [1, e] with e rounded up.
    Tri nd{1, -5, 10}, ar{1, 0, 1};
    EXPECT_EQ(e.propagateUnary(nd.c, nd.l, nd.u, ar.c, ar.l, ar.u, 12, 0, 0, 1), 2);
    EXPECT_EQ(nd.l, 1.0);
    // Compared in long double because the double nearest to e may lie below the true value, which
    // an upper bound must not.
    EXPECT_GE(static_cast<long double>(nd.u), std::exp(1.0L));
    EXPECT_LE(ulps(nd.u, std::exp(1.0)), 5);

    // 1/x with the node [3, 5]: the sign settles the branch; the argument
    // bounds enclose the true 1/5 and 1/3, which nearest rounding cuts.
    reset_engine_counters_for_test();
    nd = {1, 3, 5}, ar = {1, -1, 2};
    EXPECT_GT(e.propagateUnary(nd.c, nd.l, nd.u, ar.c, ar.l, ar.u, 2, -1, 0, 1), 0);
    // The double 0.2 lies slightly above 1/5, so a valid lower bound has to be its lower neighbour
    // or less. In the same way the double nearest to 1/3 is too small for the upper bound.
    EXPECT_LE(ar.l, 0.19999999999999998335);
    EXPECT_GE(ar.u, 0.33333333333333337034);
    EXPECT_LE(ulps(ar.l, 0.2), 5);
    EXPECT_LE(ulps(ar.u, 1.0 / 3), 5);
    EXPECT_EQ(engine_counter_value(kCountRefute), 0);

    // 1/x with the node [-0.5, 5]: the negative branch is refuted by a trial.
    nd = {1, -0.5, 5}, ar = {1, -1, 2};
    // On the negative branch x lies in [-1, 0), so 1/x is at most -1, which the node's lower bound
    // -0.5 rules out. On the positive one x <= 2 gives a node of at least 0.5, and the node's
    // upper bound 5 gives x >= 0.2.
    EXPECT_GT(e.propagateUnary(nd.c, nd.l, nd.u, ar.c, ar.l, ar.u, 2, -1, 0, 1), 0);
    EXPECT_EQ(engine_counter_value(kCountRefute), 1);
    EXPECT_EQ(engine_counter_value(kCountCancel), 1);
    // The trial ended infeasible, but that must not leak out as the status of the whole call.
    EXPECT_EQ(sx.status_, 4);
    EXPECT_LE(ar.l, 0.2);
    EXPECT_LE(ulps(ar.l, 0.2), 5);
    EXPECT_EQ(ar.u, 2);
    EXPECT_EQ(nd.l, 0.5);
    EXPECT_EQ(nd.u, 5);

    // asin: the argument to [-1, 1], the node to pi/2 each side, outward.
    nd = {1, -10, 10}, ar = {1, -3, 3};
    EXPECT_GT(e.propagateUnary(nd.c, nd.l, nd.u, ar.c, ar.l, ar.u, 32, 0, 0, 1), 0);
    EXPECT_EQ(ar.l, -1);
    EXPECT_EQ(ar.u, 1);
    // The double M_PI / 2 is below the true value, so the bounds are checked against a long double
    // constant.
    EXPECT_LE(static_cast<long double>(nd.l), -1.57079632679489661923L);
    EXPECT_GE(static_cast<long double>(nd.u), 1.57079632679489661923L);
    EXPECT_LE(ulps(nd.u, M_PI / 2), 5);

    // exp node fixed at 2 fixes the argument at log 2.
    nd = {0, 2, 2}, ar = {4, 0, 0};
    EXPECT_EQ(e.propagateUnary(nd.c, nd.l, nd.u, ar.c, ar.l, ar.u, 12, 0, 0, 1), 1);
    EXPECT_EQ(ar.c, 0);
    // A fixing takes the nearest double and is not rounded outward, hence the exact comparison.
    EXPECT_EQ(ar.l, std::log(2.0));
    // With w = 0 the argument still tightens, but does not count.
    nd = {1, 1, 2}, ar = {4, 0, 0};
    EXPECT_EQ(e.propagateUnary(nd.c, nd.l, nd.u, ar.c, ar.l, ar.u, 12, 0, 0, 0), 0);
    EXPECT_EQ(ar.c, 1);
    EXPECT_LE(ar.l, 0.0);
}

// The operators with a rule, with the parameters used for them.
struct OpCase {
    int op, n;
    double d;
    double lo, hi;  // range of argument values to draw from
};

// Reference values, computed apart from the engine and in long double to keep their own error
// small. An operator added to the list of the randomised test needs a case here, or its image is
// taken as 0.
long double fLong(int op, long double x, int n, long double d) {
    switch (op) {
    case 2: return std::pow(x, n);
    case 3: return std::pow(x, d);
    // Keeps the sign and takes the power of the magnitude: x = -4 with d = 0.5 gives -2.
    case 70: return (x < 0 ? -1 : 1) * std::pow(std::fabs(x), d);
    case 8: return std::log(x);
    case 12: return std::exp(x);
    case 32: return std::asin(x);
    case 33: return std::acos(x);
    case 34: return std::atan(x);
    case 35: return std::acos(1 / x);
    case 36: return std::asin(1 / x);
    // Written as pi/2 - atan(x), which runs smoothly through x = 0, where atan(1/x) would jump.
    case 37: return 1.57079632679489661923132169163975144L - std::atan(x);
    case 38: return std::sinh(x);
    case 39: return std::cosh(x);
    case 40: return std::tanh(x);
    case 41: return 1 / std::cosh(x);
    case 42: return 1 / std::sinh(x);
    case 43: return 1 / std::tanh(x);
    case 44: return std::asinh(x);
    case 45: return std::acosh(x);
    case 46: return std::atanh(x);
    case 47: return std::acosh(1 / x);
    case 48: return std::asinh(1 / x);
    case 49: return std::atanh(1 / x);
    case 64: return x * std::log(x);
    default: return 0;
    }
}

// Draws an argument box, takes points from it, builds a node box around some of their images and
// propagates. A point that satisfied both boxes before must satisfy both afterwards; how tight the
// result is does not matter here.
TEST_F(NodeEngineTest, UnaryRandomisedSoundness) {
    GlobalNodeEngine& e = *eng;
    const OpCase ops[] = {
        {2, 2, 0, -4, 4},   {2, 3, 0, -4, 4},    {2, -1, 0, -4, 4},  {2, -2, 0, -4, 4},
        {2, -3, 0, -3, 3},  {2, 4, 0, -3, 3},    {3, 0, 0.5, 0, 9},  {3, 0, -1.5, 0.1, 9},
        {70, 0, 0.5, -9, 9}, {70, 0, -0.5, -9, 9}, {8, 0, 0, 0.01, 20}, {12, 0, 0, -5, 5},
        {32, 0, 0, -1, 1},  {33, 0, 0, -1, 1},   {34, 0, 0, -20, 20}, {35, 0, 0, -9, 9},
        {36, 0, 0, -9, 9},  {37, 0, 0, -20, 20}, {38, 0, 0, -5, 5},  {39, 0, 0, -5, 5},
        {40, 0, 0, -5, 5},  {41, 0, 0, -5, 5},   {42, 0, 0, -5, 5},  {43, 0, 0, -5, 5},
        {44, 0, 0, -20, 20}, {45, 0, 0, 1, 20},  {46, 0, 0, -1, 1},  {47, 0, 0, 0.01, 1},
        {48, 0, 0, -5, 5},  {49, 0, 0, -9, 9},   {64, 0, 0, 0.001, 5},
    };
    // A fixed seed, so that a failure comes back with the same boxes on the next run.
    std::mt19937_64 rng(99);
    std::uniform_real_distribution<double> W(0.0, 1.0);
    // The argument's code changes with every trial and the node's with every fourth, so sixteen
    // trials meet all pairs.
    const int codes[4] = {1, 2, 3, 4};
    for (const OpCase& oc : ops) {
        for (int trial = 0; trial < 1000; ++trial) {
            auto draw = [&] { return oc.lo + W(rng) * (oc.hi - oc.lo); };
            double a = draw(), b = draw();
            if (a > b) std::swap(a, b);
            // Every fifth trial an integer argument with integral points.
            const bool integral = trial % 5 == 4 && std::ceil(a) <= std::floor(b);
            if (integral) a = std::ceil(a), b = std::floor(b);
            Tri ar{integral ? 10 : codes[trial % 4], a, b};
            // Points of the argument box (end points included) and their images.
            double xs[8];
            long double ys[8];
            for (int i = 0; i < 8; ++i) {
                // A side without a bound reaches out to the operator's range, so points beyond a
                // or b are tried too.
                double lo = bound_class.hasLower[ar.c] ? a : oc.lo;
                double hi = bound_class.hasUpper[ar.c] ? b : oc.hi;
                if (lo > hi) std::swap(lo, hi);
                // The first two points are the ends themselves, where a bound rounded the wrong
                // way would show first.
                xs[i] = i == 0 ? lo : (i == 1 ? hi : lo + W(rng) * (hi - lo));
                if (integral) xs[i] = std::round(xs[i]);
                ys[i] = fLong(oc.op, xs[i], oc.n, oc.d);
            }
            // A node box around some of the images.
            const long double y0 = ys[2 + trial % 6], y1 = ys[2 + (trial / 6) % 6];
            Tri nd{codes[(trial / 4) % 4], static_cast<double>(std::min(y0, y1)) - W(rng),
                   static_cast<double>(std::max(y0, y1)) + W(rng)};
            // A NaN or infinite image, from outside the domain or at a pole, gives no usable node
            // box.
            if (!std::isfinite(nd.l) || !std::isfinite(nd.u)) continue;
            const Tri nd0 = nd, ar0 = ar;
            // A fixing takes the nearest value (within the fixing tolerance).
            auto inside = [](const Tri& t, long double v) {
                if (std::isnan(static_cast<double>(v))) return false;
                if (bound_class.fixed[t.c]) return std::fabs(v - t.l) <= 1e-12L * (1 + std::fabs(t.l));
                if (bound_class.hasLower[t.c] && v < t.l) return false;
                if (bound_class.hasUpper[t.c] && v > t.u) return false;
                return true;
            };
            ok();
            const int rc = e.propagateUnary(nd.c, nd.l, nd.u, ar.c, ar.l, ar.u, oc.op, oc.n, oc.d, 1);
            for (int i = 0; i < 8; ++i) {
                // Only points that were feasible in both boxes at the start prove anything; the
                // others may be cut off.
                if (!inside(ar0, xs[i]) || !inside(nd0, ys[i]) || std::isinf(ys[i])) continue;
                // Such a point is a witness that the boxes are feasible, so -1 would be wrong, and
                // ASSERT ends the test at the first one lost.
                ASSERT_NE(rc, -1) << "op " << oc.op << " n " << oc.n << " lost x=" << xs[i] << " arg "
                                  << ar0.c << " [" << ar0.l << ", " << ar0.u << "] node " << nd0.c
                                  << " [" << nd0.l << ", " << nd0.u << "]";
                EXPECT_TRUE(inside(ar, xs[i]))
                    << "op " << oc.op << " n " << oc.n << " x=" << xs[i] << " arg " << ar0.c << " ["
                    << ar0.l << ", " << ar0.u << "] -> [" << ar.l << ", " << ar.u << "] node "
                    << nd0.c << " [" << nd0.l << ", " << nd0.u << "]";
                EXPECT_TRUE(inside(nd, ys[i])) << "op " << oc.op << " n " << oc.n << " x=" << xs[i]
                                               << " node [" << nd.l << ", " << nd.u << "]";
            }
            // After an infeasible result the bounds are not used, so NaN is ruled out only for the
            // other results.
            if (rc >= 0) {
                EXPECT_FALSE(std::isnan(nd.l) || std::isnan(nd.u) || std::isnan(ar.l) ||
                             std::isnan(ar.u))
                    << "op " << oc.op;
            }
        }
    }
}

// The last argument gives the rounding direction, -1 down and 1 up. A return of 0 means that v
// holds a value.
TEST(UnaryBounds, OutwardValuesAndInverses) {
    double v = 0;
    EXPECT_EQ(powIntOutward(v, 3.0, 2, -1), 0);
    EXPECT_EQ(v, 9.0);
    EXPECT_EQ(powIntOutward(v, 0.1, 2, -1), 0);
    // The product of two doubles fits exactly into __float128, so this compares with the true
    // square of the double 0.1.
    EXPECT_LE(static_cast<__float128>(v), static_cast<__float128>(0.1) * 0.1);
    EXPECT_EQ(powIntOutward(v, 0.1, 2, 1), 0);
    EXPECT_GE(static_cast<__float128>(v), static_cast<__float128>(0.1) * 0.1);
    EXPECT_EQ(powIntOutward(v, -2.0, -3, 1), 0);
    EXPECT_EQ(v, -0.125);
    // The pole at 0 and the overflow of 1e400 both return -9 instead of an infinite bound.
    EXPECT_EQ(powIntOutward(v, 0.0, -2, 1), -9);
    EXPECT_EQ(powIntOutward(v, 1e200, 2, 1), -9);
    EXPECT_EQ(unaryValueOutward(v, 12, 0.0, 0, 0, 1), 0);
    EXPECT_EQ(v, 1.0);  // exact point
    // A point outside the domain returns -1, a different answer from the -9 of a pole or overflow.
    EXPECT_EQ(unaryValueOutward(v, 8, -1.0, 0, 0, 1), -1);
    EXPECT_EQ(unaryInverseOutward(v, 2, 5.0, -1, 0, 1, -1), 0);
    // The inverse of 1/x at 5, rounded down: the neighbour below the double 0.2, which itself is
    // above 1/5.
    EXPECT_EQ(v, 0.19999999999999998335);
    EXPECT_EQ(unaryInverseOutward(v, 12, 1.0, 0, 0, 1, -1), 0);
    // log 1 is exactly 0, and rounding down must not move an exact result.
    EXPECT_EQ(v, 0.0);
}

}  // namespace
