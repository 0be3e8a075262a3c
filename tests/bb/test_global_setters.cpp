// Strict, side, counter and log setters, row slack tightening, bound-limit
// lists, node-indexed images and the family accessors of the node engine.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

#include "simplex/bound_triples.h"
#include "bb/interval_images.h"
#include "engine_fixture.h"

namespace {

using F128 = __float128;
const double kInf = std::numeric_limits<double>::infinity();

TEST_F(NodeEngineTest, StrictSideAndCounterSetters) {
    GlobalNodeEngine& e = *eng;
    enum Op {
        RaiseStrict, LowerStrict, UnitStrict, AbsTol, AbsInt, Above, Below, AbsBelow, Positive,
        Negative, BeyondOne, AbovePi, BelowPi, Magnitude, OpenToZero, AbsStrictAny, ZeroAnd
    };
    // The double M_PI / 2 lies just below the true pi/2 and the next double lies just above it.
    // "above pi/2" therefore uses piHalf as its lower bound and "below pi/2" uses the neighbour as
    // its upper bound, so neither cuts off a valid point.
    const double piHalf = M_PI / 2;
    // Each row gives the starting code and bounds, the argument v, then the expected return value
    // and resulting triple. Codes 1 to 4 are continuous with both bounds, lower only, upper only
    // and none; 10 to 13 are the integer counterparts, and 0 is fixed. Integer results may be
    // recoded further: [0, 0] becomes 5, [0, 1] becomes 8 and [1, 2] becomes 9. A bound the code
    // does not have is written as 0 and carries no meaning.
    struct {
        const char* what;
        Op op;
        int code;
        double l, u, v;
        int rc, outCode;
        double outL, outU;
    } cases[] = {
        {"strict raise", RaiseStrict, 1, 0, 2, 1, 1, 1, 1, 2},
        {"strict touching", RaiseStrict, 1, 0, 2, 2, -1, 1, 0, 2},
        {"strict fixed within band", RaiseStrict, 0, 2, 2, 2 + 4e-9, 0, 0, 2, 2},
        {"strict fixed beyond band", RaiseStrict, 0, 2, 2, 2 + 6e-9, -1, 0, 2, 2},
        {"strict lower", LowerStrict, 2, 1, 0, 3, 1, 1, 1, 3},
        {"strict lower touching", LowerStrict, 1, 1, 5, 1, -1, 1, 1, 5},
        {"unit continuous", UnitStrict, 4, 0, 0, 0, 2, 1, -1, 1},
        {"unit integer fixes 0", UnitStrict, 10, -3, 3, 0, 1, 5, 0, 0},
        {"abs tol", AbsTol, 1, -5, 0.5, -2, 1, 1, -2, 0.5},
        {"abs int", AbsInt, 13, 0, 0, -2.7, 2, 10, -2, 2},
        {"above 2 strictly", Above, 10, 0, 9, 2, 1, 10, 3, 9},
        {"below 2 strictly", Below, 10, 0, 9, 2, 1, 8, 0, 1},
        {"abs below 2", AbsBelow, 13, 0, 0, 2, 2, 10, -1, 1},
        {"positive cont", Positive, 1, -1, 1, 0, 1, 1, 0, 1},
        {"positive int", Positive, 10, -1, 4, 0, 1, 10, 1, 4},
        {"negative int", Negative, 10, -4, 4, 0, 1, 10, -4, -1},
        {"negative int empty", Negative, 10, 0, 4, 0, -1, 10, 0, 4},
        {"beyond one cont", BeyondOne, 2, 0, 0, 0, 1, 2, 1, 0},
        {"above pi/2 int", AbovePi, 13, 0, 0, 0, 1, 11, 2, 0},
        {"above pi/2 cont", AbovePi, 4, 0, 0, 0, 1, 2, piHalf, 0},
        {"below pi/2 cont", BelowPi, 4, 0, 0, 0, 1, 3, 0, std::nextafter(piHalf, 4.0)},
        {"magnitude upper side", Magnitude, 1, -5, 1, 2, 1, 1, -5, -2},
        {"magnitude lower side", Magnitude, 1, -1, 5, 2, 1, 1, 2, 5},
        {"magnitude straddles", Magnitude, 1, -5, 5, 2, 0, 1, -5, 5},
        {"open to zero cont", OpenToZero, 4, 0, 0, 3, 2, 1, 0, 3},
        {"open to zero int", OpenToZero, 13, 0, 0, 3, 2, 9, 1, 2},
        {"open to zero int neg", OpenToZero, 13, 0, 0, -3, 2, 9, -2, -1},
        {"abs strict int", AbsStrictAny, 13, 0, 0, 3, 2, 10, -2, 2},
        {"zero and negative", ZeroAnd, 4, 0, 0, -2, 2, 1, -2, 0},
    };
    // ok() comes first in every pass because a row expected to fail leaves sx.status_ at -1, which
    // would spoil the status check of the next row.
    for (const auto& c : cases) {
        ok();
        int bc = c.code;
        double l = c.l, u = c.u;
        int rc = 0;
        switch (c.op) {
        case RaiseStrict: rc = e.raiseLowerStrict(bc, l, u, c.v); break;
        case LowerStrict: rc = e.lowerUpperStrict(bc, l, u, c.v); break;
        case UnitStrict: rc = e.restrictUnitStrict(bc, l, u); break;
        case AbsTol: rc = e.restrictAbsTol(bc, l, u, c.v); break;
        case AbsInt: rc = e.restrictAbsInt(bc, l, u, c.v); break;
        case Above: rc = e.raiseLowerAbove(bc, l, u, c.v); break;
        case Below: rc = e.lowerUpperBelow(bc, l, u, c.v); break;
        case AbsBelow: rc = e.restrictAbsBelow(bc, l, u, c.v); break;
        case Positive: rc = e.positiveSide(bc, l, u); break;
        case Negative: rc = e.negativeSide(bc, l, u); break;
        case BeyondOne: rc = e.beyondOne(bc, l, u); break;
        case AbovePi: rc = e.abovePiHalf(bc, l, u); break;
        case BelowPi: rc = e.belowPiHalf(bc, l, u); break;
        case Magnitude: rc = e.magnitudeAtLeast(bc, l, u, c.v); break;
        case OpenToZero: rc = e.restrictOpenToZero(bc, l, u, c.v); break;
        case AbsStrictAny: rc = e.restrictAbsStrictAny(bc, l, u, c.v); break;
        case ZeroAnd: rc = e.restrictToZeroAnd(bc, l, u, c.v); break;
        }
        EXPECT_EQ(rc, c.rc) << c.what;
        // An infeasible result must show up in the solver status as well as in the return value; 4
        // is the status a feasible row has to keep.
        EXPECT_EQ(sx.status_, c.rc < 0 ? -1 : 4) << c.what;
        // The triple is not compared after a failure, so the output columns of rows with rc -1
        // have no effect on the test.
        if (c.rc < 0) continue;
        EXPECT_EQ(bc, c.outCode) << c.what;
        // Only bounds that the resulting code really has are compared. In "above pi/2 int" the
        // code becomes 11, so the lower bound 2 is checked and the upper 0 is ignored.
        if (bound_class.hasLower[bc]) {
            EXPECT_EQ(l, c.outL) << c.what;
        }
        if (bound_class.hasUpper[bc]) {
            EXPECT_EQ(u, c.outU) << c.what;
        }
    }
    // pi/2 bounds enclose the true pi/2 = 1.5707963267948966192...
    EXPECT_LT(static_cast<long double>(piHalf), 1.57079632679489661923L);
    EXPECT_GT(static_cast<long double>(std::nextafter(piHalf, 4.0)), 1.57079632679489661923L);

    // Counter forms add their changes; integer forms round.
    ok();
    // The counter starts at 5 to show that the calls add to it instead of overwriting it: 1.5
    // rounds up to 2 (+1), 7.2 down to 7 (+1), [2.5, 6.5] shrinks to [3, 6] (+2) and the repeated
    // [3, 6] adds nothing, which gives 9.
    int counter = 5, bc = 10;
    double l = 0, u = 9;
    EXPECT_EQ(e.raiseLowerCount(bc, l, u, 1.5, counter), 1);
    EXPECT_EQ(e.lowerUpperCount(bc, l, u, 7.2, counter), 1);
    EXPECT_EQ(e.restrictCount(bc, l, u, 2.5, 6.5, counter), 2);
    EXPECT_EQ(e.roundToIntBoundsCount(bc, l, u, 3, 6, counter), 0);
    EXPECT_EQ(counter, 9);
    EXPECT_EQ(l, 3);
    EXPECT_EQ(u, 6);
    EXPECT_EQ(e.raiseLowerCeil(bc, l, u, 3e10, counter), 0);  // not representable: skipped
    EXPECT_EQ(counter, 9);
    // With continuous code 1 the same limit 7.2 is stored unrounded, whereas the integer code
    // above turned it into 7.
    bc = 1, l = 0, u = 9;
    EXPECT_EQ(e.lowerUpperCount(bc, l, u, 7.2, counter), 1);
    EXPECT_EQ(u, 7.2);
    EXPECT_EQ(counter, 10);
}

// The fixTo functions evaluate an operator at a given argument and fix the triple to that value,
// failing if the value is undefined or lies outside the current bounds. The log helpers work on
// plain doubles and report through the same return value and status.
TEST_F(NodeEngineTest, OperatorValueFixingAndLogs) {
    GlobalNodeEngine& e = *eng;
    int bc = 1;
    double l = -10, u = 10;
    EXPECT_EQ(e.fixToLog(bc, l, u, 1.0), 1);
    EXPECT_EQ(l, 0.0);
    // The triple is set up again before each success case, since the previous call has already
    // fixed it and a different value would then be infeasible. Here (-2)^3 = -8 lies within [-10,
    // 10].
    bc = 1, l = -10, u = 10;
    EXPECT_EQ(e.fixToIntPower(bc, l, u, -2.0, 3), 1);
    EXPECT_EQ(l, -8.0);
    bc = 1, l = 0, u = 10;
    EXPECT_EQ(e.fixToRealPower(bc, l, u, 4.0, 0.5), 1);
    EXPECT_EQ(u, 2.0);
    bc = 1, l = -10, u = 10;
    // The signed power keeps the sign and raises the magnitude: -4 with exponent 0.5 gives
    // -(4^0.5) = -2, where an ordinary real power would be undefined.
    EXPECT_EQ(e.fixToSignedPower(bc, l, u, -4.0, 0.5), 1);
    EXPECT_EQ(l, -2.0);
    bc = 1, l = -10, u = 10;
    EXPECT_EQ(e.fixToXLogX(bc, l, u, 1.0), 1);
    EXPECT_EQ(u, 0.0);
    EXPECT_EQ(e.fixToLog(bc, l, u, -1.0), -1);  // outside the domain
    EXPECT_EQ(sx.status_, -1);
    ok();
    bc = 1, l = 0, u = 1;
    EXPECT_EQ(e.fixToIntPower(bc, l, u, 3.0, 2), -1);  // 9 outside [0, 1]

    ok();
    // The two helpers differ in what they do with the output: logOrInfeasible replaces the 7 in v
    // by log(e^2) = 2, while addLogOrInfeasible adds to sum, so 1 + log(1) + log(e) = 2.
    double v = 7, sum = 1;
    EXPECT_EQ(e.logOrInfeasible(std::exp(2.0), v), 0);
    EXPECT_NEAR(v, 2.0, 1e-15);
    EXPECT_EQ(e.addLogOrInfeasible(1.0, sum), 0);
    EXPECT_EQ(sum, 1);
    EXPECT_EQ(e.addLogOrInfeasible(std::exp(1.0), sum), 0);
    EXPECT_NEAR(sum, 2.0, 1e-15);
    EXPECT_EQ(sx.status_, 4);
    EXPECT_EQ(e.logOrInfeasible(0.0, v), -1);
    EXPECT_EQ(sx.status_, -1);
    ok();
    EXPECT_EQ(e.addLogOrInfeasible(-3.0, sum), -1);
    // A failed call must leave the running sum as it was, here still 2.
    EXPECT_NEAR(sum, 2.0, 1e-15);
}

// The same kinds of setter addressed by node index: they read and write the engine's stored
// bounds, which lo, up and code read back.
TEST_F(NodeEngineTest, NodeIndexedSettersAndRatios) {
    GlobalNodeEngine& e = *eng;
    // The last three arguments of addNode are the bound code, lower and upper. x is continuous in
    // [0, 1] and n is integer in [0, 9].
    const int x = addNode(1, -1, 1, 0, 1), n = addNode(1, -1, 10, 0, 9);
    // 1/3 is not a double: the lower bound stays below it, the upper above.
    EXPECT_EQ(e.raiseNodeLowerRatio(x, 1, 3), 1);
    // Multiplying back in 128-bit floating point is exact for a double times 3, so the comparison
    // shows the rounding direction of the stored bound without adding an error of its own.
    EXPECT_LE(static_cast<F128>(lo(x)) * 3, 1);
    EXPECT_EQ(e.lowerNodeUpperRatio(x, 2, 3), 1);
    EXPECT_GE(static_cast<F128>(up(x)) * 3, 2);
    EXPECT_EQ(e.raiseNodeLowerRatio(x, 1, 0), 0);  // infinite quotient: no change
    // 7/2 = 3.5 is rounded up to 4 because n has an integer code.
    EXPECT_EQ(e.raiseNodeLowerRatio(n, 7, 2), 1);
    EXPECT_EQ(lo(n), 4);
    int counter = 0;
    EXPECT_EQ(e.lowerNodeUpperCount(n, 6.5, counter), 1);
    EXPECT_EQ(up(n), 6);
    EXPECT_EQ(counter, 1);
    EXPECT_EQ(e.nodeSign(n), 1);
    EXPECT_EQ(e.nodeLowerPositive(n), 1);
    EXPECT_EQ(e.nodeUpperNegative(n), 0);
    // n now lies in [4, 6], so it cannot be made non-positive.
    EXPECT_EQ(e.makeNodeNonPositive(n), -1);
    ok();
    const int y = addNode(1, -1, 4, 0, 0);
    e.sign_[y] = 1;
    // The sign 1 on a free node becomes a lower bound of 5e-9 instead of 0, which keeps the node
    // off zero and changes its code from 4 to 2.
    EXPECT_EQ(e.pushFromZeroBySign(y), 1);
    EXPECT_EQ(code(y), 2);
    EXPECT_EQ(lo(y), 5e-9);
    e.sign_[y] = -1;
    EXPECT_EQ(e.pushFromZeroBySign(y), -1);  // lower 5e-9 above -5e-9
    ok();
    // The starting values are ones the node does not have, so the checks would notice if
    // readNodeBounds left the outputs unwritten.
    int bc = -1;
    double l = -7, u = -7;
    e.readNodeBounds(bc, l, u, n);
    EXPECT_EQ(bc, code(n));
    EXPECT_EQ(l, 4);
}

// For a term a*x with slack s, the upper form limits x from its opposite bound: upper := lower +
// s/a for a > 0 and lower := upper + s/a for a < 0. The lower form mirrors this. Results must be
// rounded outward so that no feasible point is lost.
TEST_F(NodeEngineTest, RowSlackTightening) {
    GlobalNodeEngine& e = *eng;
    // Row 0.1*x0 - 3*x1 + x2 with slacks from the caller.
    int codes[3] = {1, 1, 0};
    double lowers[3] = {0, -1, 5}, uppers[3] = {10, 1, 5};
    const int vars[3] = {0, 1, 2};
    const double coefs[3] = {0.1, -3, 1};
    int counter = 0;
    // Upper slack 0.3: x0 <= 0 + 0.3/0.1, x1 >= 1 + 0.3/-3.
    EXPECT_EQ(e.tightenRowTermsUpper(3, vars, coefs, 0.3, codes, lowers, uppers, counter), 2);
    // x0 gets about 0 + 0.3/0.1 = 3. The product of two doubles fits exactly in 128-bit floating
    // point, so this proves that the stored upper bound was not rounded below the true quotient.
    EXPECT_GE(static_cast<F128>(uppers[0]) * static_cast<F128>(0.1), static_cast<F128>(0.3));
    EXPECT_LE(static_cast<F128>(lowers[1]), 1 - static_cast<F128>(0.3) / 3);
    // Together with the check before it, this brackets the new bound: at most 1 - 0.1 = 0.9 so
    // that it is valid, and above 0.89 so that it is not needlessly loose.
    EXPECT_GT(lowers[1], 0.89);
    EXPECT_EQ(lowers[2], 5);  // fixed terms are skipped
    // Lower slack -0.3 on an integer column: lower := upper + s/a, rounded up.
    int ic[1] = {10};
    double il[1] = {0}, iu[1] = {5};
    const int v0[1] = {0};
    const double one[1] = {1};
    counter = 0;
    // 5 + (-2.5)/1 = 2.5, which the integer code rounds up to 3. The range [3, 5] keeps code 10.
    EXPECT_EQ(e.tightenRowTermsLower(1, v0, one, -2.5, ic, il, iu, counter), 1);
    EXPECT_EQ(il[0], 3);
    EXPECT_EQ(ic[0], 10);
    // Both slacks at once.
    int bc[1] = {1};
    double bl[1] = {0}, bu[1] = {4};
    counter = 0;
    // The lower slack gives 4 - 1 = 3, which tightens, while the upper slack gives 0 + 5 = 5,
    // which is weaker than the current 4. Only one side changes.
    EXPECT_EQ(e.tightenRowTerms(1, v0, one, -1, 5, bc, bl, bu, counter), 1);
    EXPECT_EQ(bl[0], 3);
    EXPECT_EQ(bu[0], 4);
    // An empty result stops at once.
    bc[0] = 1, bl[0] = 0, bu[0] = 4;
    counter = 0;
    // The new upper bound 0 - 1 = -1 falls below the lower bound 0, so the term has no values
    // left.
    EXPECT_EQ(e.tightenRowTermsUpper(1, v0, one, -1, bc, bl, bu, counter), -1);
    EXPECT_EQ(sx.status_, -1);
}

// Covers bounds of very large magnitude: checkBoundLimit and its list form either reject or accept
// them depending on prm.blMode_, while clipValuesToBoundLimit pulls them back to 1e9 in magnitude.
TEST_F(NodeEngineTest, BoundLimitListsAndValueClips) {
    GlobalNodeEngine& e = *eng;
    const int codes[3] = {1, 2, 3};
    const double lowers[3] = {0, 2e9, 0}, uppers[3] = {1, 0, -2e9};
    const int idx[2] = {0, 2};
    // idx picks entries 0 and 2. Entry 0 is harmless, and entry 2 has code 3 with upper bound
    // -2e9, which is beyond the limit.
    EXPECT_EQ(e.checkBoundLimitList(2, idx, codes, lowers, uppers), -1);
    EXPECT_EQ(engine_counter_value(kCountBoundLimit), 1);  // stopped at the first
    ok();
    // Mode 2 accepts the same list that was just rejected, and mode 4 below rejects again, so the
    // outcome depends on the mode and not only on the bounds.
    prm.blMode_ = 2;
    EXPECT_EQ(e.checkBoundLimitList(2, idx, codes, lowers, uppers), 0);
    EXPECT_EQ(e.checkBoundLimit(2, 2e9, 0), 0);
    prm.blMode_ = 4;
    EXPECT_EQ(e.checkBoundLimit(2, 2e9, 0), -1);
    ok();
    // Values are clipped whatever the code says; a continuous code stays.
    int bc = 2;
    double l = -5e9, u = 7e9;
    // Code 2 has no upper bound, yet u is clipped as well and counted, which is why the result is
    // 2.
    EXPECT_EQ(e.clipValuesToBoundLimit(bc, l, u), 2);
    EXPECT_EQ(bc, 2);
    EXPECT_EQ(l, -1e9);
    EXPECT_EQ(u, 1e9);
    // An integer code is rounded inward and recoded.
    bc = 11, l = 2.5, u = std::numeric_limits<double>::quiet_NaN();
    // The NaN upper is replaced by 1e9, and since the triple then has two bounds, lower-only code
    // 11 becomes 10. The lower bound 2.5 rounds up to 3.
    EXPECT_EQ(e.clipValuesToBoundLimit(bc, l, u), 1);
    EXPECT_EQ(bc, 10);
    EXPECT_EQ(l, 3);
    EXPECT_EQ(u, 1e9);
    // The count runs on from the 1 read earlier in this test, so a call inserted above can shift
    // the expected number.
    EXPECT_EQ(engine_counter_value(kCountBoundLimit), 5);
    bc = 1, l = 0, u = 1;
    EXPECT_EQ(e.clipValuesToBoundLimit(bc, l, u), 0);
}

// affineBounds maps a triple for x to one for c*x + d, and reciprocalScaleBounds to one for x/c.
// Exact rows fix the codes, then random points check that rounding never excludes a true image.
TEST(IntervalImages, AffineAndReciprocalImagesEnclose) {
    // rc, a and b are the input triple and code, l and u the expected image. A negative c swaps
    // the sides: x >= 3 with -2x + 1 gives code 12 with upper bound -5. In the third row the
    // offset 0.5 makes the image of an integer range continuous, so code 10 becomes 1.
    struct Case {
        int rc;
        double a, b, c, d;
        int code;
        double l, u;
    } cases[] = {
        {1, 0, 3, 2, 1, 1, 1, 7},      {11, 3, 0, -2, 1, 12, 0, -5},
        {10, 1, 4, 1, 0.5, 1, 1.5, 4.5}, {0, 2, 2, -1, 0, 0, -2, -2},
    };
    for (const Case& k : cases) {
        int code = -1;
        double l = -77, u = -77;
        affineBounds(code, l, u, k.rc, k.a, k.b, k.c, k.d);
        EXPECT_EQ(code, k.code);
        if (bound_class.hasLower[code]) {
            EXPECT_EQ(l, k.l);
        }
        if (bound_class.hasUpper[code]) {
            EXPECT_EQ(u, k.u);
        }
    }
    int code = -1;
    double l = 0, u = 0;
    reciprocalScaleBounds(code, l, u, 10, 2, 8, 2);
    EXPECT_EQ(code, 10);
    EXPECT_EQ(l, 1);
    EXPECT_EQ(u, 4);
    reciprocalScaleBounds(code, l, u, 1, 1, 2, 3);  // [1/3, 2/3] outward
    // This is the double just above 2/3. Rounding to nearest would give the one below, which would
    // cut off x = 2.
    EXPECT_EQ(u, 0.66666666666666674068);
    // Node index -1 means that there is no node: the scale 5 has nothing to act on, the bound
    // arrays can be null, and the result is the offset 2.5 as a fixed value.
    affineBoundsOfNode(code, l, u, nullptr, nullptr, nullptr, -1, 5, 2.5);
    EXPECT_EQ(code, 0);
    EXPECT_EQ(l, 2.5);

    std::mt19937_64 rng(21);
    std::uniform_real_distribution<double> U(-20.0, 20.0), W(0.0, 1.0);
    for (int i = 0; i < 4000; ++i) {
        double a = U(rng), b = U(rng);
        if (a > b) std::swap(a, b);
        const double x = a + W(rng) * (b - a), c = U(rng), d = U(rng);
        // Rounding in a + w*(b - a) can place x just outside [a, b], where enclosure is not
        // promised, and c = 0 would make x/c meaningless.
        if (x < a || x > b || c == 0.0) continue;
        // Every third draw uses lower-only code 2, so b no longer bounds x and the image must have
        // one side only, on the side given by the sign of c.
        const int rc = (i % 3 == 0) ? 2 : 1;  // one-sided triples too
        affineBounds(code, l, u, rc, a, b, c, d);
        const F128 y = static_cast<F128>(c) * x + d;
        if (bound_class.hasLower[code]) {
            EXPECT_LE(static_cast<F128>(l), y);
        }
        if (bound_class.hasUpper[code]) {
            EXPECT_GE(static_cast<F128>(u), y);
        }
        reciprocalScaleBounds(code, l, u, rc, a, b, c);
        // l <= x/c  <=>  l*c <= x for c > 0 (reversed for c < 0); l*c exact.
        const F128 lc = static_cast<F128>(l) * c, uc = static_cast<F128>(u) * c;
        if (bound_class.hasLower[code]) {
            EXPECT_TRUE(c > 0 ? lc <= x : lc >= x);
        }
        if (bound_class.hasUpper[code]) {
            EXPECT_TRUE(c > 0 ? uc >= x : uc <= x);
        }
    }
}

// Works on stored node bounds through affine links, intersections and products. The steps build on
// each other: the bounds reached for x, z and w are the input of later checks, so a changed value
// moves many expectations.
TEST_F(NodeEngineTest, NodeRecordsLinksAndProducts) {
    GlobalNodeEngine& e = *eng;
    const int x = addNode(1, -1, 1, 0, 3), y = addNode(1, -1, 4, 0, 0);
    // y = 2x + 1 both ways, then y <= 5 carried back to x.
    EXPECT_EQ(e.propagateNodeAffine(y, x, 2, 1, 1), 2);
    EXPECT_EQ(code(y), 1);
    EXPECT_EQ(lo(y), 1);
    EXPECT_EQ(up(y), 7);
    // tc, tl and tu are a local copy of y's triple. The setThenPropagate calls tighten this copy
    // and carry a change over to x through y = 2x + 1.
    int tc = code(y);
    double tl = lo(y), tu = up(y);
    // y <= 5 gives x <= (5 - 1)/2 = 2.
    EXPECT_EQ(e.setThenPropagateUpper(x, 2, 1, tc, tl, tu, 5), 1);
    EXPECT_EQ(up(x), 2);
    EXPECT_EQ(tu, 5);
    EXPECT_EQ(e.setThenPropagateUpper(x, 2, 1, tc, tl, tu, 6), 0);  // no change, no propagation
    // y = 4 lies within [1, 5] and fixes x at (4 - 1)/2 = 1.5.
    EXPECT_EQ(e.setThenPropagateFix(x, 2, 1, tc, tl, tu, 4), 1);
    EXPECT_EQ(code(x), 0);
    EXPECT_EQ(lo(x), 1.5);
    // The copy is already fixed at 4, so a lower bound of 9 is infeasible.
    EXPECT_EQ(e.setThenPropagateLower(x, 2, 1, tc, tl, tu, 9), -1);
    ok();
    const int z = addNode(1, -1, 2, -2.5, 0), w = addNode(1, -1, 1, 2, 3);
    EXPECT_EQ(e.intersectNodeByNode(z, w, -1), 1);  // z within -w: [-2.5, -2]
    EXPECT_EQ(code(z), 1);
    EXPECT_EQ(lo(z), -2.5);
    EXPECT_EQ(up(z), -2);
    const int f = addNode(1, -1, 4, 0, 0);
    const double third = -1.0 / 3;
    // The negative factor pairs the upper bound 3 of w with the lower bound of f and 2 with the
    // upper, roughly [-1, -2/3]. Both ends are compared with 128-bit products to confirm outward
    // rounding.
    EXPECT_EQ(e.intersectNodeByNode(f, w, third), 2);
    EXPECT_LE(static_cast<F128>(lo(f)), static_cast<F128>(third) * 3);
    EXPECT_GE(static_cast<F128>(up(f)), static_cast<F128>(third) * 2);
    // Reads as w - 1 within [1, 1.5], which is inverted to w within [2, 2.5]; only the upper bound
    // improves on [2, 3].
    EXPECT_EQ(e.inverseAffineNodeFromRecord(w, 1, -1, 1, 1, 1.5), 1);  // w within [2, 2.5]
    EXPECT_EQ(up(w), 2.5);
    EXPECT_EQ(lo(w), 2);
    EXPECT_EQ(e.intersectNodeRecord(w, 2, 2.25, 0), 1);
    EXPECT_EQ(e.intersectNodeScaled(w, 0.5, 3, 0, 4.8), 1);  // w <= 0.5*4.8
    EXPECT_EQ(lo(w), 2.25);

    int pc = -1;
    double pl = 0, pu = 0;
    // Entries of -1 are skipped, so only x, fixed at 1.5, and w, now [2.25, 2.4], are multiplied.
    const int list[4] = {-1, x, w, -1};
    e.productOfList(pc, pl, pu, 4, list);  // 1.5 * [2.25, 2.4]
    EXPECT_EQ(pc, 1);
    EXPECT_EQ(pl, 3.375);
    EXPECT_EQ(pu, 3.6);
    const int pair[2] = {-1, w};
    e.productOfPair(pc, pl, pu, pair);
    EXPECT_EQ(pl, 2.25);
    const int none[2] = {-1, -1};
    e.productOfPair(pc, pl, pu, none);
    EXPECT_EQ(pl, 2.25);  // unchanged
    e.productOfTwoNodes(pc, pl, pu, z, w);
    EXPECT_EQ(pc, 1);
    EXPECT_LT(pu, 0);

    // With w in [2.25, 2.4] the image w - 2.25 is [0, 0.15] and gives 1, 2 - w is [-0.4, -0.25]
    // and gives 2, and w - 2.4 only reaches zero from below and gives -1.
    EXPECT_EQ(e.affineImageSign(0, w, 1, -2.25), 1);
    EXPECT_EQ(e.affineImageSign(0, w, -1, 2), 2);
    EXPECT_EQ(e.affineImageSign(0, w, 1, -2.4), -1);
    // Mode 2 reads the node's LP column bounds.
    sx.boundType_.push(3);
    sx.lower_.push(0);
    sx.upper_.push(-1);
    e.nodeCol_[w] = 0;
    // Column 0 has upper-only code 3 with bound -1, so the answer is 2 although w's own bounds are
    // positive.
    EXPECT_EQ(e.affineImageSign(2, w, 1, 0), 2);
}

// Fills the per-family arrays by hand and reads them back through the accessors. A node's second
// addNode argument is its slot in the arrays of its family, so pushes and slot numbers must stay
// in step.
TEST_F(NodeEngineTest, FamilyAccessorsAndFolding) {
    GlobalNodeEngine& e = *eng;
    const int z = addNode(1, -1, 0, 5, 5);
    // Unary slot 0: 3*exp(2*z + 1); slot 1: log(2*z + 4).
    for (int k = 0; k < 2; ++k) {
        // The ids 1 and 2 match ex and lg when z is node 0, so the order in which the nodes are
        // created matters.
        e.unNode_.push(k + 1);
        e.unArg_.push(z);
        e.unArgCoef_.push(2.0);
        e.unArgOffset_.push(k == 0 ? 1.0 : 4.0);
        e.unCoef_.push(3.0);
        e.unIntParam_.push(0);
        e.unRealParam_.push(0.0);
    }
    const int ex = addNode(12, 0, 4, 0, 0), lg = addNode(8, 1, 4, 0, 0);
    double coef = 0, c = 0, d = 0;
    int arg = -1;
    e.expTerm(ex, coef, arg, c);
    // The inner offset moves into the coefficient: 3*exp(2z + 1) = (3e)*exp(2z), which leaves a
    // pure multiple of z in the exponent.
    EXPECT_DOUBLE_EQ(coef, 3 * std::exp(1.0));
    EXPECT_EQ(arg, z);
    EXPECT_EQ(c, 2.0);
    // log(2z + 4) equals log(2) + log(z + 2), so the shift compared is 4/2 = 2. For ex the
    // quotient 1/2 would match 0.5, but it is not a logarithm.
    EXPECT_EQ(e.isLogOfShifted(lg, z, 2.0), 1);
    EXPECT_EQ(e.isLogOfShifted(lg, z, 2.1), 0);
    EXPECT_EQ(e.isLogOfShifted(ex, z, 0.5), 0);
    e.innerAffineWithCoef(lg, coef, arg, c, d);
    EXPECT_EQ(d, 4.0);
    EXPECT_EQ(e.operand(lg, 0), z);
    EXPECT_EQ(e.unaryOperand(ex), z);
    int n = 0;
    double a = 0;
    // ex is not a power node, so the neutral exponent 1 comes back in both forms.
    e.powerParams(ex, n, a);
    EXPECT_EQ(n, 1);
    EXPECT_EQ(a, 1.0);
    // lg is briefly turned into a real power to test its parameters. n comes back as -1 although
    // the stored integer parameter is 0, and the opcode is restored afterwards because later
    // checks count lg as opcode 8.
    e.unRealParam_[1] = -0.5;
    e.opcode_[lg] = 3;
    e.powerParamsWithCoef(lg, n, a, coef);
    EXPECT_EQ(n, -1);
    EXPECT_EQ(a, -0.5);
    EXPECT_EQ(coef, 3.0);
    e.opcode_[lg] = 8;

    // Division and sum families.
    e.divArgs_.push(ex);
    e.divArgs_.push(lg);
    e.divCoef_.push(-1.0);
    const int dv = addNode(6, 0, 4, 0, 0);
    int num = -1, den = -1, cnt = 0;
    e.divisionPair(dv, num, den);
    EXPECT_EQ(num, ex);
    EXPECT_EQ(den, lg);
    const int* pr = nullptr;
    e.divisionTerm(dv, coef, cnt, pr);
    EXPECT_EQ(cnt, 2);
    EXPECT_EQ(pr[1], lg);
    EXPECT_EQ(e.operand(dv, 1), lg);
    e.sumTerms_.init(1, 10, 4);
    e.sumTerms_.appendGrow(0, ex, 2.0);
    e.sumTerms_.appendGrow(0, dv, -1.0);
    e.sumConst_.push(7.0);
    const int sm = addNode(4, 0, 4, 0, 0);
    const int* ops = nullptr;
    const double* cf = nullptr;
    double k0 = 0;
    e.sumTerm(sm, cnt, ops, cf, k0);
    EXPECT_EQ(cnt, 2);
    EXPECT_EQ(ops[1], dv);
    EXPECT_EQ(cf[0], 2.0);
    EXPECT_EQ(k0, 7.0);
    EXPECT_EQ(e.operand(sm, 1), dv);
    EXPECT_EQ(e.operand(z, 0), -1);
    const int nodes[3] = {ex, sm, lg};
    EXPECT_EQ(e.countWithOpcode(8, 3, nodes), 1);
    EXPECT_EQ(e.firstFixedOrAbsent(3, nodes), -1);
    const int withFixed[2] = {ex, z};
    // The result is a position in the list, not a node index: z, fixed at 5, stands second.
    EXPECT_EQ(e.firstFixedOrAbsent(2, withFixed), 1);

    // Users: ex is used by dv (marked -8) and by sm.
    e.users_.init(e.nodeCount() + 2, e.nodeCount() + 2, 8);
    e.addUse(ex, dv);
    // dv is registered before sm, so finding sm as the first live user shows that the marked dv
    // was skipped.
    e.addUse(ex, sm);
    e.nodeCol_[dv] = -8;
    EXPECT_EQ(e.firstUserWithOpcode(ex, 4), sm);
    EXPECT_EQ(e.firstLiveUser(ex), sm);
    EXPECT_EQ(e.firstLiveUserExcept(ex, sm), -1);
    int users = 0, live = 0, pos = 0;
    e.countLiveUsers(ex, users, live);
    EXPECT_EQ(users, 2);
    EXPECT_EQ(live, 1);
    e.countLiveUsersUpTo(ex, 0, pos, cnt);
    EXPECT_EQ(pos, 1);
    EXPECT_EQ(cnt, 1);
    EXPECT_EQ(e.isColumnMarked(dv), 1);
    EXPECT_EQ(e.isUnusedNode(ex), 0);
    // Only uses registered through addUse count. lg is an operand of dv, but no use was recorded
    // for it.
    EXPECT_EQ(e.isUnusedNode(lg), 1);
    EXPECT_EQ(e.isVariableNode(z), 1);
    EXPECT_EQ(e.isLeafNode(ex), 0);
    EXPECT_EQ(e.isContinuousVariableNode(z), 1);

    // Rows and folding: z is the objective node, root of row 0 and carries
    // problem variable 1.
    e.rowNode_.push(z);
    e.rowNode_.push(lg);
    e.nodeRow_[lg] = 1;
    EXPECT_EQ(e.rowOfNode(z), 0);
    EXPECT_EQ(e.rowOfNode(lg), 1);
    e.unlinkNodeRow(lg);
    // Unlinking leaves -9 in the row entry, which differs from the -1 that folding writes for row
    // 0 below.
    EXPECT_EQ(e.rowNode_[1], -9);
    EXPECT_EQ(e.rowOfNode(lg), -1);
    e.objNode_ = z;
    e.objScale_ = 2.0;
    e.objConst_ = 1.0;
    e.objRowScale_ = -1.0;
    for (double v : {0.0, 0.0}) {
        e.varNode_.push(-1);
        e.varScale_.push(3.0);
        e.varShift_.push(v);
    }
    e.varNode_[1] = z;
    e.nodeVar_[z] = 1;
    // Folding replaces the fixed z = 5 by constants wherever it is referenced: the objective
    // constant becomes 1 + 2*5 = 11, the objective row constant -1*5 = -5 and the shift of
    // variable 1 becomes 3*5 = 15. The links to z are cleared, while variable 0, which never
    // pointed to z, keeps its scale 3.
    e.foldFixedNode(z);
    EXPECT_EQ(e.objConst_, 11.0);
    EXPECT_EQ(e.objNode_, -1);
    EXPECT_EQ(e.objRowConst_, -5.0);
    EXPECT_EQ(e.rowNode_[0], -1);
    EXPECT_EQ(e.varShift_[1], 15.0);
    EXPECT_EQ(e.varScale_[1], 1.0);
    EXPECT_EQ(e.varNode_[1], -1);
    EXPECT_EQ(e.varScale_[0], 3.0);
    EXPECT_EQ(e.nodeVar_[z], -1);
    e.convexTerms_.push(1);
    e.convexMark2_.push(1);
    e.clearConvexLists();
    EXPECT_EQ(e.convexTerms_.count + e.convexMark2_.count, 0);
}

TEST_F(NodeEngineTest, SignsBranchingAndAccounting) {
    GlobalNodeEngine& e = *eng;
    const int u = addNode(1, -1, 10, -1, 1), v = addNode(1, -1, 1, -1, 1);
    e.sign_[u] = -6;
    EXPECT_EQ(e.isUnitSignNode(u), 1);
    EXPECT_EQ(e.isUnitSignNode(v), 0);  // continuous code
    // Strict signs reject zero itself but accept a value as small as 1e-40 on the right side. Code
    // -6 rejects 1e-60 yet accepts -1e-40, and -9 accepts zero.
    struct {
        int sign;
        double x;
        int out;
    } viol[] = {{1, 0.0, 1}, {1, 1e-40, 0}, {-1, 0.0, 1}, {-1, -1e-40, 0},
                {-6, 1e-60, 1}, {-6, -1e-40, 0}, {-9, 0.0, 0}};
    for (const auto& k : viol) {
        e.sign_[v] = k.sign;
        EXPECT_EQ(e.violatesNodeSign(v, k.x), k.out) << k.sign << " " << k.x;
    }
    int s = -9;
    normalizeSignCode(s);
    EXPECT_EQ(s, -6);
    s = -2;
    normalizeSignCode(s);
    EXPECT_EQ(s, -1);
    s = 0;
    normalizeSignCode(s);
    EXPECT_EQ(s, 0);
    EXPECT_EQ(signCodeKnown(-6), 1);
    EXPECT_EQ(signCodeKnown(2), 0);
    EXPECT_EQ(sign3(-0.0), 0);
    EXPECT_EQ(sign3(-1e-300), -1);

    // The value is clipped to 5e8 in magnitude, and each call replaces the single candidate
    // instead of appending one. With blMode_ 0 the value is stored unclipped.
    EXPECT_EQ(e.setBranchCandidate(3, 5e9), 2);
    EXPECT_EQ(mip.branchCands_.count, 1);
    EXPECT_EQ(mip.branchCands_[0], 3);
    EXPECT_EQ(mip.branchValues_[0], 5e8);
    EXPECT_EQ(e.setBranchCandidate(4, -2e9), 2);
    EXPECT_EQ(mip.branchValues_[0], -5e8);
    prm.blMode_ = 0;
    EXPECT_EQ(e.setBranchCandidate(4, -2e9), 2);
    EXPECT_EQ(mip.branchValues_[0], -2e9);

    e.value_[v] = 0.25;
    EXPECT_EQ(e.valueGap(v), 1.25);  // no column: the lower bound stands in
    sx.x_.push(1.0);
    e.nodeCol_[v] = 0;
    // Once a column is attached, its LP value 1.0 is used: |0.25 - 1| = 0.75.
    EXPECT_EQ(e.valueGap(v), 0.75);

    const int codes[3] = {1, 10, 2};
    const double lowers[3] = {0, 0, 1}, uppers[3] = {1, 4, 0}, vals[3] = {0.5, 2.5, 0.5};
    // Entry 2 has lower bound 1 and value 0.5; its upper 0 is ignored under code 2. The zero check
    // also stops there, and the fractional check stops at 2.5 in entry 1 because entry 0 is
    // continuous.
    EXPECT_EQ(firstBoundViolation(3, codes, lowers, uppers, vals, 1e-9), 2);
    EXPECT_EQ(firstZeroViolation(3, codes, lowers, uppers, 1e-9), 2);
    EXPECT_EQ(firstFractional(3, codes, vals, 1e-9), 1);
    EXPECT_EQ(e.isDivisionPointOf(codes, lowers, uppers, 0, 0.5), 1);
    // The two calls bracket the margin that an interior point must keep from the bounds: 5e-8 is
    // too close to 0 and 2e-7 is far enough.
    EXPECT_EQ(e.interiorByTolx(1, 0, 1, 5e-8), 0);
    EXPECT_EQ(e.interiorByTolx(1, 0, 1, 2e-7), 1);

    recordLocalSolveTime(7, 1.5);
    recordLocalSolveTime(7, 0.5);
    recordLocalSolveTime(3, 4.0);
    recordLocalSolveTime(5, 1.0);
    int cnt = 0;
    double t = 0;
    localSolveTime(7, cnt, t);
    EXPECT_EQ(cnt, 2);
    EXPECT_EQ(t, 2.0);
    localSolveTime(8, cnt, t);
    EXPECT_EQ(cnt, 0);
    // Asking for 1 combines the records of 3 and 5, so the count is 2 and the time 4 + 1 = 5; the
    // solves under 7 are not included.
    localSolveTime(1, cnt, t);
    EXPECT_EQ(cnt, 2);
    EXPECT_EQ(t, 5.0);
}

}  // namespace
