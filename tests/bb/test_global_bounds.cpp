// Directed rounding, bound-triple predicates, continuous setters and basic
// node queries of the node engine.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

#include "simplex/bound_triples.h"
#include "bb/engine_counters.h"
#include "bb/global_engine.h"
#include "simplex/ip_param.h"
#include "simplex/mip_dat.h"
#include "bb/outward_round.h"
#include "simplex/sx_ad.h"

namespace {

// Exercises the engine's numeric ground layer: arithmetic rounded outward, interval tests on bound
// triples, setters that tighten a triple, and queries on the node tables. A triple is a code with
// a lower and an upper value, and the code decides which of the two values count. Setters change
// the triple by reference, return a positive number for a change, 0 when no gain is reported and
// -1 when nothing is left; an empty result also puts -1 into the LP status. The engine tests share
// a fixture that connects the parameters and the LP object before the engine is built and clears
// the counters.
const double kInf = std::numeric_limits<double>::infinity();

TEST(OutwardRounding, CutsOnlyInexactResults) {
    const double third = 1.0 / 3.0;
    // The double 1/3 lies below the true third, so the exact product is 1 - 2^-54, which rounds to
    // 1.0. The downward form must step to the next double below, while 1.0 is already a valid
    // upper value.
    EXPECT_EQ(mulDown(third, 3.0), std::nextafter(1.0, 0.0));
    EXPECT_EQ(mulUp(third, 3.0), 1.0);
    EXPECT_EQ(mulDown(3.0, third), std::nextafter(1.0, 0.0));
    // The exact sum of the two doubles is about 0.30000000000000001665 and falls between these two
    // neighbours, so each direction must return its own one.
    EXPECT_EQ(addDown(0.1, 0.2), 0.29999999999999998890);
    EXPECT_EQ(addUp(0.1, 0.2), 0.30000000000000004441);
    // The nearest double to 2/3 lies below it. Dividing upward therefore moves one step, and
    // dividing downward keeps the rounded value; with a negative quotient the roles swap, as the
    // next cases show.
    EXPECT_EQ(divUp(2.0, 3.0), 0.66666666666666674068);
    EXPECT_EQ(divDown(2.0, 3.0), 2.0 / 3.0);
    EXPECT_EQ(divDown(-2.0, 3.0), std::nextafter(-2.0 / 3.0, -kInf));
    EXPECT_EQ(divUp(2.0, -3.0), -2.0 / 3.0);
    // Exact results stay exact.
    EXPECT_EQ(mulDown(-2.0, 4.0), -8.0);
    EXPECT_EQ(mulUp(-2.0, 4.0), -8.0);
    EXPECT_EQ(divDown(1.0, 4.0), 0.25);
    EXPECT_EQ(addUp(1.0, 2.0), 3.0);
    EXPECT_EQ(subDown(7.0, 1.0), 6.0);
    EXPECT_EQ(mulDown(0.0, 5.0), 0.0);
    // An infinite product must come back as infinity, not as a NaN from an error term such as inf
    // - inf.
    EXPECT_EQ(mulUp(kInf, 2.0), kInf);
    // Tiny products are widened even when the residual would underflow.
    EXPECT_LT(mulDown(1e-200, 1e-200), 0.0);
    // The true product 1e-400 is positive but rounds to 0, so 0 would not be a valid upper value.
    EXPECT_GT(mulUp(1e-200, 1e-200), 0.0);
    EXPECT_LT(widenDown(1.0), 1.0);
    // Widening does not test for exactness: it moves four doubles outward, here by 4 * 2^-52 from
    // 1.0.
    EXPECT_EQ(widenUp(1.0), std::nextafter(std::nextafter(std::nextafter(std::nextafter(1.0, 2.0), 2.0), 2.0), 2.0));
}

TEST(OutwardRounding, RandomisedEnclosure) {
    // The fixed seed makes a failing pair reproducible.
    std::mt19937_64 rng(12345);
    std::uniform_real_distribution<double> mant(-1.0, 1.0);
    std::uniform_int_distribution<int> expo(-30, 30);
    // Scaling by powers from 2^-30 to 2^30 mixes operands of very different size, where the
    // smaller one is partly or wholly lost in a double sum.
    auto draw = [&] { return std::ldexp(mant(rng), expo(rng)); };
    for (int i = 0; i < 20000; ++i) {
        const double a = draw(), b = draw();
        const __float128 A = a, B = b;
        // Sums and products of these doubles are exact in 113 bits.
        EXPECT_LE(static_cast<__float128>(addDown(a, b)), A + B);
        EXPECT_GE(static_cast<__float128>(addUp(a, b)), A + B);
        EXPECT_LE(static_cast<__float128>(subDown(a, b)), A - B);
        EXPECT_GE(static_cast<__float128>(subUp(a, b)), A - B);
        EXPECT_LE(static_cast<__float128>(mulDown(a, b)), A * B);
        EXPECT_GE(static_cast<__float128>(mulUp(a, b)), A * B);
        // Sums and products are still checked for b = 0, but a quotient has no meaning there.
        if (b == 0.0) continue;
        // q <= a/b  <=>  q*b <= a for b > 0 (reversed for b < 0); q*b is exact.
        const __float128 qd = static_cast<__float128>(divDown(a, b)) * B;
        const __float128 qu = static_cast<__float128>(divUp(a, b)) * B;
        if (b > 0) {
            EXPECT_LE(qd, A);
            EXPECT_GE(qu, A);
        } else {
            EXPECT_GE(qd, A);
            EXPECT_LE(qu, A);
        }
    }
}

TEST(BoundTriples, Predicates) {
    // code, lower, upper, x, tol, side
    struct {
        int code;
        // A positive tol relaxes the bounds and a negative one tightens them. With lower 0 and tol
        // -1e-7 a point must reach 1e-7, so 5e-8 counts as too low.
        double l, u, x, tol;
        // The side to move to: 1 when x lies below the lower bound, -1 when above the upper, 0
        // when inside. Code 3 has no lower bound, so x = -100 gives 0 although l is 0.
        int side;
    } cases[] = {
        {1, 0, 10, -1, 0, 1},    {1, 0, 10, 11, 0, -1},     {1, 0, 10, 5, 0, 0},
        {3, 0, 10, -100, 0, 0},  {2, 0, 10, 100, 0, 0},     {4, 0, 0, -1e300, 0, 0},
        {10, 1, 3, 0.95, 0.1, 0}, {10, 1, 3, 0.85, 0.1, 1}, {2, 0, 0, 5e-8, -1e-7, 1},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(bound_violation_side(c.code, c.l, c.u, c.x, c.tol), c.side) << c.code << " " << c.x;
        EXPECT_EQ(withinBoundsTol(c.code, c.l, c.u, c.x, c.tol), c.side == 0 ? 1 : 0);
    }
    // An interval that merely touches zero, [0, 5], already counts as positive here. The strict
    // variant below returns 0 for such a touch.
    EXPECT_EQ(intervalSign(1, 0, 5), 1);
    EXPECT_EQ(intervalSign(3, 0, -1), -1);
    // Code 4 is free, so the stored values 1 and 1 must be ignored.
    EXPECT_EQ(intervalSign(4, 1, 1), 0);
    // The result is the interval's place relative to the point: [2, 5] lies above 1 and below 6.
    EXPECT_EQ(intervalPosition(1, 2, 5, 1), 1);
    EXPECT_EQ(intervalPosition(1, 2, 5, 6), -1);
    EXPECT_EQ(intervalSignStrict(0, -3, -3), -1);
    EXPECT_EQ(intervalSignStrict(1, -1, 2), 0);
    EXPECT_EQ(intervalSignStrict(1, 1, 2), 1);
    EXPECT_EQ(intervalSignStrict(2, 0, 0), 0);
    EXPECT_EQ(intervalSignStrict(3, 0, -1), -1);
    EXPECT_EQ(lowerBelowZero(2, -1), 1);
    // Code 3 carries no lower bound, so the -1 in its place is not looked at and the answer is 0,
    // even though the interval reaches down without limit.
    EXPECT_EQ(lowerBelowZero(3, -1), 0);
    EXPECT_EQ(upperAboveZero(3, 1), 1);
    // A lower bound that exists beats a free triple, whatever number the free one stores.
    EXPECT_EQ(isTighterLower(2, 1.0, 4, 0.0), 1);
    // A gain of 1e-10 is too small to count as tighter, which keeps callers from reacting to
    // rounding noise.
    EXPECT_EQ(isTighterLower(2, 1.0, 2, 1.0 - 1e-10), 0);
    EXPECT_EQ(isTighterUpper(3, 1.0, 3, 2.0), 1);
    int code = -1;
    double l = -7, u = -7;
    // Only the values that the code uses are copied. Code 2 has a lower bound alone, so u keeps -7
    // and the 99 is dropped.
    copyBounds(code, l, u, 2, 3.0, 99.0);
    EXPECT_EQ(code, 2);
    EXPECT_EQ(l, 3.0);
    EXPECT_EQ(u, -7);
}

TEST(EngineUtilities, BinomialTimingPermutations) {
    EXPECT_EQ(binomial(5, 2), 10);
    EXPECT_EQ(binomial(4, 4), 1);
    EXPECT_EQ(binomial(40, 20), 137846528820LL);
    // The result fits in a signed 64-bit integer, but its last step written as C(61,30) * 62 / 31
    // would pass through about 1.44e19, above the limit of about 9.22e18.
    EXPECT_EQ(binomial(62, 31), 465428353255261088LL);
    EXPECT_EQ(binomial(3, 5), 0);

    testing::internal::CaptureStdout();
    // A zero count leaves only the name and a tab. A zero total drops the share column, which
    // avoids a division by zero; otherwise the share is a percentage, 2 / 8 = 25.00.
    printTimingRow("name", 0, 5.0, 10.0);
    printTimingRow("name", 3, 2.0, 0.0);
    printTimingRow("x", 1, 2.0, 8.0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "name\t\nname\t3\tt=2.000000e+00\nx\t1\tt=2.000000e+00\tr=25.00\n");

    // Position k receives the old element perm[k], so a[0] becomes a[2] = 12. The permutation has
    // two cycles, 0-2-1 and 3-4, so more than one cycle start must be found.
    int perm[5] = {2, 0, 1, 4, 3};
    int a[5] = {10, 11, 12, 13, 14};
    int b[5] = {0, 1, 2, 3, 4};
    double d[5] = {0.5, 1.5, 2.5, 3.5, 4.5};
    applyPermutation2(5, perm, a, b);
    const int wantA[5] = {12, 10, 11, 14, 13};
    for (int k = 0; k < 5; ++k) {
        EXPECT_EQ(a[k], wantA[k]);
        EXPECT_EQ(b[k], wantA[k] - 10);
        // The permutation is used up: it ends as the identity, so a caller who needs it again must
        // keep a copy.
        EXPECT_EQ(perm[k], k);
    }
    int perm2[5] = {2, 0, 1, 4, 3};
    applyPermutationIntDouble(5, perm2, b, d);
    EXPECT_EQ(d[0], 2.5);
    EXPECT_EQ(d[3], 4.5);
    // b already held {2, 0, 1, 4, 3} from the first call, so the old b[2] = 1 moves to the front.
    EXPECT_EQ(b[0], 1);
    int perm3[5] = {2, 0, 1, 4, 3};
    int c[5] = {10, 11, 12, 13, 14};
    apply_permutation_cycles(5, perm3, c);  // keeps the permutation
    EXPECT_EQ(c[0], 12);
    EXPECT_EQ(perm3[0], 2);
    EXPECT_EQ(perm3[4], 3);
    int perm4[3] = {1, 2, 0};
    int e[3] = {7, 8, 9};
    applyPermutation(3, perm4, e);
    EXPECT_EQ(e[0], 8);
    EXPECT_EQ(e[2], 7);
    EXPECT_EQ(perm4[2], 2);
}

// Members are destroyed in reverse order, so the engine goes before the objects it points to. Keep
// eng last.
struct EngineFixture : ::testing::Test {
    MipDat mip;
    IpParam prm;
    SxAD sx;
    std::unique_ptr<GlobalNodeEngine> eng;
    void SetUp() override {
        // The pointers go into mip before the engine is constructed from it.
        mip.param_ = &prm;
        mip.sx_ = &sx;
        eng.reset(new GlobalNodeEngine(&mip));
        // The counters live outside the engine and would otherwise carry over from an earlier
        // test.
        reset_engine_counters_for_test();
    }
};

TEST_F(EngineFixture, ContinuousSetters) {
    GlobalNodeEngine& e = *eng;
    struct {
        const char* what;
        int tol;  // 1: raiseLowerTol, 0: raiseLower
        int code;
        double l, u, v;
        // A return of 0 does not prove that the triple is untouched: the raise to 5e-17 is stored
        // but too small to be reported.
        int rc, outCode;
        // When bounds nearly meet, the triple becomes fixed. A value 3e-9 past the upper bound 2
        // is accepted as the fixed value, while 1e-8 past it is empty. If the gap is tiny but not
        // crossed, the result is 0 when the old interval contained zero, and the midpoint 0.95e-60
        // when it was strictly positive.
        double outL, outU;
        int status;
    } cases[] = {
        {"tiny raise stored", 0, 2, 0.0, 0.0, 5e-17, 0, 2, 5e-17, 0.0, 4},
        {"raise free", 0, 4, 0.0, 0.0, 3.0, 1, 2, 3.0, 0.0, 4},
        {"raise upper only", 0, 3, 0.0, 8.0, 3.0, 1, 1, 3.0, 8.0, 4},
        {"no raise", 0, 1, 2.0, 8.0, 1.0, 0, 1, 2.0, 8.0, 4},
        {"merge band fixes", 1, 1, 1.0, 2.0, 2.0 + 3e-9, 1, 0, 2.0 + 3e-9, 2.0 + 3e-9, 4},
        {"beyond band", 1, 1, 1.0, 2.0, 2.0 + 1e-8, -1, 1, 1.0, 2.0, -1},
        {"touching fixes at v", 1, 1, -1.0, 2.0, 2.0, 1, 0, 2.0, 2.0, 4},
        {"crossing unsigned", 1, 1, -1.0, 1e-60, 0.9e-60, 1, 0, 0.0, 0.0, 4},
        {"crossing signed", 1, 1, 1e-70, 1e-60, 0.9e-60, 1, 0, (1e-60 + 0.9e-60) / 2, (1e-60 + 0.9e-60) / 2, 4},
        {"fixed kept", 1, 0, 2.0, 2.0, 2.0 + 1e-9, 0, 0, 2.0, 2.0, 4},
        {"fixed emptied", 1, 0, 2.0, 2.0, 2.1, -1, 0, 2.0, 2.0, -1},
        {"tol plain raise", 1, 1, 1.0, 5.0, 3.0, 1, 1, 3.0, 5.0, 4},
    };
    for (const auto& c : cases) {
        // An emptied case leaves -1 behind, so the status must be restored before the next one.
        sx.status_ = 4;
        int code = c.code;
        double l = c.l, u = c.u;
        const int rc = c.tol ? e.raiseLowerTol(code, l, u, c.v) : e.raiseLower(code, l, u, c.v);
        EXPECT_EQ(rc, c.rc) << c.what;
        EXPECT_EQ(code, c.outCode) << c.what;
        EXPECT_EQ(l, c.outL) << c.what;
        EXPECT_EQ(u, c.outU) << c.what;
        EXPECT_EQ(sx.status_, c.status) << c.what;
    }
    // Mirror forms.
    sx.status_ = 4;
    int code = 1;
    double l = 1.0, u = 2.0;
    // Same band from the other side: 3e-9 below the lower bound still fixes the triple at the new
    // value, 1e-8 below empties it.
    EXPECT_EQ(e.lowerUpperTol(code, l, u, 1.0 - 3e-9), 1);
    EXPECT_EQ(code, 0);
    EXPECT_EQ(u, 1.0 - 3e-9);
    code = 2, l = 1.0;
    EXPECT_EQ(e.lowerUpperTol(code, l, u, 1.0 - 1e-8), -1);
    EXPECT_EQ(sx.status_, -1);
    sx.status_ = 4;
    // Code 4 makes the leftover l meaningless, so an upper value of -3 gives an upper-only triple
    // and no conflict.
    code = 4;
    EXPECT_EQ(e.lowerUpper(code, l, u, -3.0), 1);
    EXPECT_EQ(code, 3);
    EXPECT_EQ(u, -3.0);
}

TEST_F(EngineFixture, StatusAndBoundLimit) {
    GlobalNodeEngine& e = *eng;
    sx.status_ = -1;
    // Resetting turns -1 back into the working status 4 and counts one cancel.
    EXPECT_EQ(e.resetStatus(), 0);
    EXPECT_EQ(sx.status_, 4);
    EXPECT_EQ(engine_counter_value(kCountCancel), 1);
    EXPECT_STREQ(engine_counter_name(kCountBoundLimit), "\\bound");
    EXPECT_STREQ(engine_counter_name(kCountCancel), "cancel");
    EXPECT_STREQ(engine_counter_name(kCountFix), "ffix");

    int code = 1;
    // The upper bound is beyond the limit as well, so the raise does not empty the triple itself;
    // only the limit test can set the status.
    double l = 0.0, u = 3e9;
    EXPECT_EQ(e.raiseLower(code, l, u, 2e9), 1);  // stored, and the LP marked
    EXPECT_EQ(l, 2e9);
    EXPECT_EQ(sx.status_, -1);
    EXPECT_EQ(engine_counter_value(kCountBoundLimit), 1);

    e.resetStatus();
    // Mode 2 switches the limit test off: the same raise is stored, but neither status nor counter
    // changes.
    prm.blMode_ = 2;
    l = 0.0;
    EXPECT_EQ(e.raiseLower(code, l, u, 2e9), 1);
    EXPECT_EQ(sx.status_, 4);
    EXPECT_EQ(engine_counter_value(kCountBoundLimit), 1);
    prm.blMode_ = 4;
    // An upper bound below -1e9 leaves nothing inside the limit and is counted; -5e8 is inside and
    // is not.
    EXPECT_EQ(e.checkBoundLimitUpper(-2e9), -1);
    EXPECT_EQ(e.checkBoundLimitUpper(-5e8), 0);
    EXPECT_EQ(engine_counter_value(kCountBoundLimit), 2);
}

TEST_F(EngineFixture, NodeBasics) {
    GlobalNodeEngine& e = *eng;
    // A node is an index into parallel tables, so one entry must be pushed to each table used here
    // to keep them in step.
    auto add = [&](int code, int slot) {
        e.opcode_.push(code);
        e.opSlot_.push(slot);
        e.boundClass_.push(1);
        e.lower_.push(1.0);
        e.upper_.push(4.0);
        return e.opcode_.count - 1;
    };
    for (int v : {0, 1, 2}) e.jn2Args_.push(v);
    e.sumTerms_.init(1, 10, 4);
    e.sumTerms_.appendGrow(0, 1, 1.0);
    e.sumTerms_.appendGrow(0, 2, 1.0);
    // The slot selects the operands within the operator's own tables, and -1 means that there are
    // none. The junction has three operands, the sum as many as its stored terms, and the unary
    // one operand by its code alone, since no unary argument is stored here.
    const int j = add(59, 0), neg = add(59, -1), sum = add(4, 0), un = add(8, 0), leaf = add(1, -1);
    EXPECT_EQ(e.operandCount(j), 3);
    EXPECT_EQ(e.operandCount(neg), 0);
    EXPECT_EQ(e.operandCount(sum), 2);
    EXPECT_EQ(e.operandCount(un), 1);
    EXPECT_EQ(e.operandCount(leaf), 0);
    EXPECT_EQ(e.operandCount(-1), 0);
    EXPECT_EQ(e.isNode(leaf), 1);
    // One past the last index is not a node.
    EXPECT_EQ(e.isNode(leaf + 1), 0);

    // Fixing copies the kept bound over the other and sets class 0. Both fixes below are counted.
    e.fixAtLower(un);
    EXPECT_EQ(e.boundClass_[un], 0);
    EXPECT_EQ(e.upper_[un], 1.0);
    e.fixAtUpper(leaf);
    EXPECT_EQ(e.lower_[leaf], 4.0);
    EXPECT_EQ(engine_counter_value(kCountFix), 2);

    prm.tolxDiv_ = 1e-7;
    // In the box [0, 10] a point 0.05 from the end may divide it and one at 0.04 may not, yet 0.04
    // is enough when there is no upper bound. So the width of a box takes part in the test.
    EXPECT_EQ(e.isDivisionPoint(1, 0, 10, 0.05), 1);
    EXPECT_EQ(e.isDivisionPoint(1, 0, 10, 0.04), 0);
    EXPECT_EQ(e.isDivisionPoint(1, 0, 10, 5e-8), 0);
    EXPECT_EQ(e.isDivisionPoint(2, 0, 0, 0.04), 1);
    // Even a free variable is not divided at so large a value.
    EXPECT_EQ(e.isDivisionPoint(4, 0, 0, 2e9), 0);
    // The zero band ends between 1.9e-7 and 2.1e-7, in line with twice the tolerance of 1e-7.
    EXPECT_EQ(e.signByDivTol(1.9e-7), 0);
    EXPECT_EQ(e.signByDivTol(-2.1e-7), -1);
}

}  // namespace

namespace {

TEST_F(EngineFixture, UseCountsAndChains) {
    GlobalNodeEngine& e = *eng;
    auto add = [&](int code, int slot, int bc, double l, double u) {
        e.opcode_.push(code);
        e.opSlot_.push(slot);
        e.boundClass_.push(bc);
        e.lower_.push(l);
        e.upper_.push(u);
        return e.opcode_.count - 1;
    };
    // y = 2x + 1 over x = 3z + 4, z fixed at 5.
    const int z = add(1, -1, 0, 5.0, 5.0);
    const int x = add(65, 0, 4, 0, 0);
    const int y = add(65, 1, 4, 0, 0);
    // These tables are indexed by slot, so the pushes must follow slot order: slot 0 is x with
    // argument z, slot 1 is y with argument x.
    for (int v : {z, x}) e.s1Arg_.push(v);
    for (double v : {3.0, 2.0}) e.s1Coef_.push(v);
    for (double v : {4.0, 1.0}) e.s1Offset_.push(v);
    int node = y;
    double coef = 1.0, constant = 0.0;
    // The walk takes two links and then folds the fixed node into the constant: 2 * (3 * 5 + 4) +
    // 1 = 39. Nothing variable remains, hence node -1 and coefficient 0.
    EXPECT_EQ(e.resolveSingleChain(node, coef, constant), 3);
    EXPECT_EQ(constant, 39.0);
    EXPECT_EQ(node, -1);
    EXPECT_EQ(coef, 0.0);
    // A chain ending at a free node stops there.
    e.boundClass_[z] = 4;
    node = y, coef = 1.0, constant = 0.0;
    // Only the two links are taken now: 2 * (3z + 4) + 1 = 6z + 9.
    EXPECT_EQ(e.resolveSingleChain(node, coef, constant), 2);
    EXPECT_EQ(node, z);
    EXPECT_EQ(coef, 6.0);
    EXPECT_EQ(constant, 9.0);
    // With a zero coefficient the node does not matter, so it is dropped without taking a step.
    node = y, coef = 0.0;
    EXPECT_EQ(e.resolveSingleChain(node, coef, constant), 0);
    EXPECT_EQ(node, -1);

    e.users_.init(3, 3, 0);
    EXPECT_EQ(*e.addUse(z, x), 1);
    // A repeated use raises the count of the existing entry, so count[z] still shows one distinct
    // user.
    EXPECT_EQ(*e.addUse(z, x), 2);
    EXPECT_EQ(e.users_.count[z], 1);
    EXPECT_EQ(*e.addUse(z, y), 1);
    EXPECT_EQ(e.removeUse(z, x), 1);
    // The entry disappears when its last use goes, which leaves y as first user of z. Removing an
    // absent user gives -1, distinct from the 0 for a last use.
    EXPECT_EQ(e.removeUse(z, x), 0);
    EXPECT_EQ(e.users_.count[z], 1);
    EXPECT_EQ(e.users_.colRows(z)[0], y);
    EXPECT_EQ(e.removeUse(z, x), -1);
    // The only operand of y is x, so x gains y as user, and the removal below must undo exactly
    // that.
    e.addUsesOfOperands(y);
    EXPECT_EQ(e.users_.count[x], 1);
    e.removeUsesOfOperands(y);
    EXPECT_EQ(e.users_.count[x], 0);
}

}  // namespace

namespace {

TEST_F(EngineFixture, IntegerAndAnySetters) {
    GlobalNodeEngine& e = *eng;
    enum Op { RaiseInt, LowerInt, FixInt, FixValue, RaiseAny, LowerAny, RestrictAny };
    struct {
        const char* what;
        Op op;
        int code;
        double l, u, v, w;
        int rc, outCode;
        // The code follows the values of an integer triple: a fixed 1 gives 6, a fixed 3 gives 7,
        // [0, 1] gives 8, [1, 2] gives 9 and other boxes 10. An upper bound of 2.99999999999 is
        // taken as 3, and a lower value of 3e9 is ignored because it does not fit an int.
        double outL, outU;
    } cases[] = {
        {"raiseInt box", RaiseInt, 10, 1, 5, 3, 0, 1, 10, 3, 5},
        {"raiseInt free", RaiseInt, 13, 0, 0, 3, 0, 1, 11, 3, 0},
        {"raiseInt fixes", RaiseInt, 10, 1, 2.99999999999, 3, 0, 1, 7, 3, 3},
        {"raiseInt empties", RaiseInt, 10, 1, 2.5, 3, 0, -1, 10, 1, 2.5},
        {"raiseInt no gain", RaiseInt, 10, 3, 5, 3, 0, 0, 10, 3, 5},
        {"raiseInt to binary", RaiseInt, 10, -1, 1, 0, 0, 1, 8, 0, 1},
        {"lowerInt box", LowerInt, 10, 1, 5, 2, 0, 1, 9, 1, 2},
        {"lowerInt free", LowerInt, 13, 0, 0, -4, 0, 1, 12, 0, -4},
        {"fixInt same value", FixInt, 7, 3, 3, 3, 0, 0, 7, 3, 3},
        {"fixInt other value", FixInt, 7, 3, 3, 4, 0, -1, 7, 3, 3},
        {"fixInt in box", FixInt, 10, 0, 5, 1, 0, 1, 6, 1, 1},
        {"fixToValue near int", FixValue, 10, 0, 5, 2.00000000005, 0, 1, 7, 2, 2},
        {"fixToValue fraction", FixValue, 10, 0, 5, 2.5, 0, -1, 10, 0, 5},
        {"fixToValue cont", FixValue, 1, 0, 5, 2.5, 0, 1, 0, 2.5, 2.5},
        {"fixToValue cont out", FixValue, 1, 0, 5, 5.1, 0, -1, 1, 0, 5},
        {"fixToValue fixed", FixValue, 0, 2, 2, 2 + 1e-9, 0, 0, 0, 2, 2},
        {"raiseAny int", RaiseAny, 10, 0, 5, 1.2, 0, 1, 10, 2, 5},
        {"raiseAny cont", RaiseAny, 1, 0, 5, 1.2, 0, 1, 1, 1.2, 5},
        {"raiseAny huge int", RaiseAny, 11, 0, 0, 3e9, 0, 0, 11, 0, 0},
        {"lowerAny int", LowerAny, 11, 1, 0, 3.7, 0, 1, 10, 1, 3},
        {"restrictAny int", RestrictAny, 13, 0, 0, 0.5, 2.5, 2, 9, 1, 2},
        {"restrictAny cont", RestrictAny, 4, 0, 0, -1, 1, 2, 1, -1, 1},
        {"restrictAny empty", RestrictAny, 10, 0, 5, 2.2, 2.8, -1, 10, 3, 5},
    };
    for (const auto& c : cases) {
        sx.status_ = 4;
        int code = c.code;
        double l = c.l, u = c.u;
        int rc = 0;
        switch (c.op) {
        case RaiseInt: rc = e.raiseIntLower(code, l, u, static_cast<int>(c.v)); break;
        case LowerInt: rc = e.lowerIntUpper(code, l, u, static_cast<int>(c.v)); break;
        case FixInt: rc = e.fixInt(code, l, u, static_cast<int>(c.v)); break;
        case FixValue: rc = e.fixToValue(code, l, u, c.v); break;
        case RaiseAny: rc = e.raiseLowerAny(code, l, u, c.v); break;
        case LowerAny: rc = e.lowerUpperAny(code, l, u, c.v); break;
        // Integer limits are rounded inward: [0.5, 2.5] becomes [1, 2] and counts two changes,
        // while [2.2, 2.8] would need 3 <= x <= 2 and is empty.
        case RestrictAny: rc = e.restrictAny(code, l, u, c.v, c.w); break;
        }
        EXPECT_EQ(rc, c.rc) << c.what;
        EXPECT_EQ(sx.status_, c.rc < 0 ? -1 : 4) << c.what;
        // After a failure the triple may be half changed and must not be relied on, so only the
        // return value and status are compared.
        if (c.rc >= 0) {
            EXPECT_EQ(code, c.outCode) << c.what;
            EXPECT_EQ(l, c.outL) << c.what;
            EXPECT_EQ(u, c.outU) << c.what;
        }
    }
}

}  // namespace

namespace {

TEST_F(EngineFixture, ClipToBoundLimit) {
    GlobalNodeEngine& e = *eng;
    int code = 4;
    double l = 0, u = 0;
    // The return value is the number of bounds put in, and the counter rises by the same amount.
    EXPECT_EQ(e.clipToBoundLimit(code, l, u), 2);
    EXPECT_EQ(code, 1);
    EXPECT_EQ(l, -1e9);
    EXPECT_EQ(u, 1e9);
    EXPECT_EQ(engine_counter_value(kCountBoundLimit), 2);

    // Only the absent side is filled in; the integer lower bound 3 stays and the code remains an
    // integer one.
    code = 11, l = 3;
    EXPECT_EQ(e.clipToBoundLimit(code, l, u), 1);
    EXPECT_EQ(code, 10);
    EXPECT_EQ(l, 3);
    EXPECT_EQ(u, 1e9);

    code = 1, l = -1, u = 1;
    EXPECT_EQ(e.clipToBoundLimit(code, l, u), 0);
    EXPECT_EQ(sx.status_, 4);

    // A lower bound of 2e9 lies wholly beyond the limit 1e9. This counts once more, so the total
    // is 2 + 1 + 0 + 1 = 4.
    code = 2, l = 2e9;
    EXPECT_EQ(e.clipToBoundLimit(code, l, u), -1);
    EXPECT_EQ(sx.status_, -1);
    EXPECT_EQ(engine_counter_value(kCountBoundLimit), 4);

    // Without the limit test nothing is found; clipping still happens.
    sx.status_ = 4;
    prm.blMode_ = 2;
    code = 2, l = 5e8;
    EXPECT_EQ(e.clipToBoundLimit(code, l, u), 1);
    EXPECT_EQ(sx.status_, 4);
    EXPECT_EQ(code, 1);
    EXPECT_EQ(l, 5e8);

    // A limit beyond the int range leaves an integer triple continuous.
    prm.blMode_ = 4;
    // 1e10 exceeds the largest int, 2147483647, so the result carries the continuous box code 1
    // instead of 10.
    prm.blTolx_ = 1e10;
    code = 13;
    EXPECT_EQ(e.clipToBoundLimit(code, l, u), 2);
    EXPECT_EQ(code, 1);
    EXPECT_EQ(l, -1e10);
    EXPECT_EQ(u, 1e10);
}

}  // namespace

namespace {

TEST_F(EngineFixture, BoundRecordsAndAffineImages) {
    GlobalNodeEngine& e = *eng;
    int code = 4;
    double l = 0, u = 0;
    // The last two arguments are factor and shift: -1 * [0, 2] + 1 = [-1, 1]. The negative factor
    // swaps the ends.
    EXPECT_EQ(e.intersectAffineRecord(code, l, u, 1, 0, 2, -1, 1), 2);
    EXPECT_EQ(code, 1);
    EXPECT_EQ(l, -1);
    EXPECT_EQ(u, 1);
    code = 4;
    // A zero factor shrinks the image to the shift itself, so the target is fixed at 1.5.
    EXPECT_EQ(e.intersectAffineRecord(code, l, u, 1, 0, 2, 0, 1.5), 1);
    EXPECT_EQ(code, 0);
    EXPECT_EQ(l, 1.5);
    EXPECT_EQ(u, 1.5);

    int yc = 4, xc = 1;
    double yl = 0, yu = 0, xl = 0, xu = 3;
    // The relation y = 2x + 1 is applied both ways: x in [0, 3] gives y in [1, 7], and going back
    // gives x nothing new.
    EXPECT_GE(e.propagateAffine(yc, yl, yu, xc, xl, xu, 2, 1), 2);
    EXPECT_EQ(yc, 1);
    EXPECT_EQ(yl, 1);
    EXPECT_EQ(yu, 7);
    EXPECT_EQ(xc, 1);
    EXPECT_EQ(xl, 0);
    EXPECT_EQ(xu, 3);

    // fl(2/3) lies below 2/3: the upper bound steps one ulp up.
    code = 4;
    EXPECT_EQ(e.intersectInverseAffine(code, l, u, 1, 1, 2, 3, 0), 2);
    EXPECT_EQ(u, 0.66666666666666674068);
    EXPECT_EQ(l, 1.0 / 3.0);  // fl(1/3) lies below 1/3 already
    // Negative coefficient: x within (y - 1)/-2 for y in [1, 7].
    code = 4;
    EXPECT_EQ(e.intersectInverseAffine(code, l, u, 1, 1, 7, -2, 1), 2);
    EXPECT_EQ(l, -3);
    EXPECT_EQ(u, 0);

    // An integer record rounds a continuous target inward.
    code = 1, l = 0.5, u = 4.5;
    EXPECT_GE(e.intersectRecord(code, l, u, 10, 0, 3), 1);
    EXPECT_EQ(l, 1);
    EXPECT_EQ(u, 3);
    // An empty intersection marks the LP.
    code = 1, l = 0, u = 1;
    // The record x >= 1 scaled by 2 demands at least 2, but the target ends at 1.
    EXPECT_EQ(e.intersectScaledRecord(code, l, u, 2, 1, 0, 2), -1);
    EXPECT_EQ(sx.status_, -1);
    sx.status_ = 4;
    code = 1, l = 0, u = 10;
    EXPECT_EQ(e.intersectScaledRecord(code, l, u, 11, 1, 0, 0), 1);  // integer times 0
    EXPECT_EQ(code, 5);
    code = 1, l = -10, u = 10;
    // An upper bound times a negative factor becomes a lower bound: x <= 2 times -1.5 gives at
    // least -3.
    EXPECT_EQ(e.intersectScaledRecord(code, l, u, 3, 0, 2, -1.5), 1);
    EXPECT_EQ(l, -3);
    EXPECT_EQ(e.intersectScaledRecord(code, l, u, 4, 0, 0, 2), 0);

    // Randomised: every image contains the exact image of a point.
    std::mt19937_64 rng(11);
    std::uniform_real_distribution<double> U(-50.0, 50.0), W(0.0, 1.0);
    for (int i = 0; i < 3000; ++i) {
        double a = U(rng), b = U(rng);
        if (a > b) std::swap(a, b);
        const double x = a + W(rng) * (b - a), c = U(rng), d = U(rng);
        // Rounding can push the sampled point just outside [a, b], where the image need not
        // contain it.
        if (x < a || x > b || c == 0.0) continue;
        sx.status_ = 4;
        // Starting from a free triple makes the result the image alone.
        int tc = 4;
        double tl = 0, tu = 0;
        ASSERT_GE(e.intersectAffineRecord(tc, tl, tu, 1, a, b, c, d), 0);
        const __float128 y = static_cast<__float128>(c) * x + d;
        EXPECT_LE(static_cast<__float128>(tl), y);
        EXPECT_GE(static_cast<__float128>(tu), y);
    }
}

}  // namespace
