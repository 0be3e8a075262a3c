// Maximum, minimum and junction nodes, the bilinear inequalities and the
// forward image of a product list.
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "engine_fixture.h"
#include "simplex/bound_codes.h"

namespace {

using F128 = __float128;

// Checks that bound tightening gives the expected intervals on hand-worked cases and loses no
// feasible point on random ones. A node's bound code decides which of its two stored bounds count,
// so expected and sampled values are read through that code. The propagation calls write tightened
// bounds back into the engine's node arrays and return -1 for infeasible, 0 for no change and a
// positive count otherwise. Selection nodes find their operands by slot in shared arrays that the
// helper extends two entries at a time.
struct SelectionTest : NodeEngineTest {
    // A selection node of code 52 or 53 over x0 and x1 (coefficients 1).
    int addSelect(int code, int x0, int x1, int bc, double l, double u) {
        GlobalNodeEngine& e = *eng;
        SxVec<int>& args = code == 53 ? e.maxArgs_ : e.minArgs_;
        SxVec<double>& cf = code == 53 ? e.maxArgCoef_ : e.minArgCoef_;
        SxVec<double>& of = code == 53 ? e.maxArgOffset_ : e.minArgOffset_;
        // Must be read before the pushes: with four entries already present, the new pair lands at
        // indices 4 and 5 and belongs to slot 2.
        const int slot = args.count / 2;
        for (int x : {x0, x1}) {
            args.push(x);
            cf.push(1.0);
            of.push(0.0);
        }
        return addNode(code, slot, bc, l, u);
    }
};

TEST_F(SelectionTest, MaxMinAndJunction) {
    GlobalNodeEngine& e = *eng;
    // max(x, y) with x below y: the node is y.
    int x = addNode(1, -1, 1, 0, 1), y = addNode(1, -1, 1, 2, 3);
    // Code 4 has neither bound, so the zeros are placeholders and the resulting [2, 3] must come
    // from the arguments. The return value 2 matches the two bounds gained.
    int m = addSelect(53, x, y, 4, 0, 0);
    EXPECT_EQ(e.propagateMax(m, 1), 2);
    EXPECT_EQ(code(m), 1);
    EXPECT_EQ(lo(m), 2);
    EXPECT_EQ(up(m), 3);
    // Overlapping arguments: the node's bounds, arguments untouched.
    x = addNode(1, -1, 1, 0, 5), y = addNode(1, -1, 1, 2, 3);
    m = addSelect(53, x, y, 1, -10, 10);
    EXPECT_EQ(e.propagateMax(m, 1), 2);
    EXPECT_EQ(lo(m), 2);
    EXPECT_EQ(up(m), 5);
    EXPECT_EQ(lo(x), 0);
    // A second call finds the upper bound unchanged and bounds the arguments.
    EXPECT_EQ(e.propagateMax(m, 1), 0);
    // min with the node [1, 10]: node [1, 3], then x raised to 1.
    x = addNode(1, -1, 1, 0, 5), y = addNode(1, -1, 1, 2, 3);
    // The upper bound becomes min(5, 3) = 3. A minimum of at least 1 forces both arguments to at
    // least 1, which moves x from 0 but leaves y at 2. One node bound and one argument bound
    // moved, hence 2.
    m = addSelect(52, x, y, 1, 1, 10);
    EXPECT_EQ(e.propagateMin(m, 1), 2);
    EXPECT_EQ(lo(m), 1);
    EXPECT_EQ(up(m), 3);
    EXPECT_EQ(lo(x), 1);
    EXPECT_EQ(up(x), 5);
    EXPECT_EQ(lo(y), 2);
    // max below an argument's lower bound: infeasible.
    x = addNode(1, -1, 1, 4, 5), y = addNode(1, -1, 1, 0, 1);
    // The maximum is at least 4 because x is, while the node allows at most 2.
    m = addSelect(53, x, y, 1, 0, 2);
    EXPECT_EQ(e.propagateMax(m, 1), -1);
    ok();

    // Junction (selector x0, alternatives x1 - 1 and 2*x2).
    const int s = addNode(1, -1, 1, -1, 2), a = addNode(1, -1, 1, 0, 4), b = addNode(1, -1, 1, 1, 2);
    // A junction takes three consecutive entries, selector first, and the node, coefficient and
    // offset arrays must stay parallel.
    for (int v : {s, a, b}) e.jn2Args_.push(v);
    for (double c : {1.0, 1.0, 2.0}) e.jn2Coef_.push(c);
    for (double d : {0.0, -1.0, 0.0}) e.jn2Offset_.push(d);
    const int j = addNode(59, 0, 4, 0, 0);
    // The selector interval [-1, 2] has 0 inside, so neither alternative can be chosen yet and the
    // answer is -1.
    EXPECT_EQ(e.junctionBranchByBounds(0, j), -1);
    // x1 - 1 spans [-1, 3] and 2*x2 spans [2, 4], so the hull is [-1, 4].
    EXPECT_EQ(e.propagateJunctionHull(j), 2);
    EXPECT_EQ(lo(j), -1);
    EXPECT_EQ(up(j), 4);
    // With the selector in [0.5, 2], strictly positive, alternative 1 is decided; [-2, -0.5] below
    // decides alternative 2.
    e.lower_[s] = 0.5;
    EXPECT_EQ(e.junctionBranchByBounds(0, j), 1);
    e.lower_[s] = -2, e.upper_[s] = -0.5;
    EXPECT_EQ(e.junctionBranchByBounds(1, j), 2);
}

// A bound code with its interval. A bound the code lacks is just a filler: in {2, 0.5, 0} the 0 is
// not an upper bound.
struct T3 {
    int c;
    double l, u;
};

// Bounds follow from dividing c by the other factor. For x*y >= 4 with x in [1, 2], y must reach 4
// / 2 = 2. In the integer row with c = 5, x >= 5 / 2 rounds up to 3 and y >= 5 / 3 rounds up to 2,
// so both end up fixed with code 7.
TEST_F(SelectionTest, BilinearInequalities) {
    GlobalNodeEngine& e = *eng;
    struct {
        const char* what;
        bool atLeast;
        double c;
        T3 x, y;
        int rc;
        // Left empty in the infeasible rows, because the loop moves on before reading them.
        T3 xo, yo;
    } cases[] = {
        {"x*y >= 4", true, 4, {1, 1, 2}, {1, -5, 5}, 1, {1, 1, 2}, {1, 2, 5}},
        {"x*y >= 1 small box", true, 1, {1, -0.5, 0.5}, {1, -0.5, 0.5}, -1, {}, {}},
        // The sums of the small example's objective as integer triples.
        {"sums >= 5", true, 5, {10, 1, 3}, {9, 1, 2}, 2, {7, 3, 3}, {7, 2, 2}},
        {"sums >= target", true, 80000, {10, 1, 3}, {9, 1, 2}, -1, {}, {}},
        {"x*y >= 2 negative pair", true, 2, {1, -4, 1}, {3, 0, -1}, 1, {1, -4, 0}, {3, 0, -1}},
        {"signs unknown", true, 1, {4, 0, 0}, {4, 0, 0}, 0, {4, 0, 0}, {4, 0, 0}},
        {"x*y <= -4", false, -4, {1, 1, 2}, {1, -5, 5}, 1, {1, 1, 2}, {1, -5, -2}},
        {"x*y <= -1 small box", false, -1, {1, -0.5, 0.5}, {1, -0.5, 0.5}, -1, {}, {}},
        {"x*y <= -6, y positive", false, -6, {1, -3, 3}, {1, 1, 2}, 2, {0, -3, -3}, {0, 2, 2}},
        {"x*y <= -1, y free, x negative", false, -1, {1, -2, -1}, {4, 0, 0}, 1, {1, -2, -1}, {2, 0.5, 0}},
    };
    for (const auto& k : cases) {
        // An infeasible row leaves sx.status_ at -1, so this has to come before the next row's
        // propagation.
        ok();
        const int x = addNode(1, -1, k.x.c, k.x.l, k.x.u), y = addNode(1, -1, k.y.c, k.y.l, k.y.u);
        const int rc = k.atLeast ? e.propagateProductAtLeast(x, y, k.c) : e.propagateProductAtMost(x, y, k.c);
        EXPECT_EQ(rc, k.rc) << k.what;
        if (k.rc < 0) {
            EXPECT_EQ(sx.status_, -1) << k.what;
            continue;
        }
        for (const auto& pr : {std::make_pair(x, k.xo), std::make_pair(y, k.yo)}) {
            EXPECT_EQ(code(pr.first), pr.second.c) << k.what;
            if (bound_class.hasLower[code(pr.first)]) {
                EXPECT_EQ(lo(pr.first), pr.second.l) << k.what;
            }
            if (bound_class.hasUpper[code(pr.first)]) {
                EXPECT_EQ(up(pr.first), pr.second.u) << k.what;
            }
        }
    }
}

// x^2 over [-3, 1] is [0, 9], not [1, 9], since 0 lies inside. Times y this gives [0, 18], and the
// coefficient 2 makes it [0, 36].
TEST_F(SelectionTest, ProductImage) {
    GlobalNodeEngine& e = *eng;
    // 2 * x^2 * y with x in [-3, 1], y in [1, 2]: [0, 36].
    const int x = addNode(1, -1, 1, -3, 1), y = addNode(1, -1, 1, 1, 2);
    e.prdFactors_.init(1, 10, 4);
    // Column 0 is the product's slot. Its entries pair a node with an exponent, and x goes in
    // first, which is why colValues(0)[0] further down is the exponent of x.
    e.prdFactors_.appendGrow(0, x, 2);
    e.prdFactors_.appendGrow(0, y, 1);
    e.prdCoef_.push(2.0);
    const int p = addNode(7, 0, 4, 0, 0);
    EXPECT_EQ(e.productImage(p), 2);
    EXPECT_EQ(code(p), 1);
    EXPECT_EQ(lo(p), 0);
    EXPECT_EQ(up(p), 36);
    // A factor whose power is infeasible on its own: x^-1 at x fixed 0.
    e.boundClass_[x] = 0, e.lower_[x] = e.upper_[x] = 0;
    e.prdFactors_.colValues(0)[0] = -1;
    EXPECT_EQ(e.productImage(p), -1);
}

TEST_F(SelectionTest, RandomisedProductsStayInside) {
    GlobalNodeEngine& e = *eng;
    std::mt19937_64 rng(17);
    std::uniform_real_distribution<double> U(-6.0, 6.0), W(0.0, 1.0);
    const int kinds[4] = {1, 2, 3, 4};
    for (int trial = 0; trial < 4000; ++trial) {
        // The two index expressions run through all 16 pairs of bound codes. The ends are drawn
        // independently, so they may need swapping.
        T3 tx{kinds[trial % 4], U(rng), U(rng)}, ty{kinds[(trial / 4) % 4], U(rng), U(rng)};
        if (tx.l > tx.u) std::swap(tx.l, tx.u);
        if (ty.l > ty.u) std::swap(ty.l, ty.u);
        const bool atLeast = trial % 2 == 0;
        // The size of c is at least 0.1 and its sign follows the direction, so a point with a zero
        // factor never satisfies the inequality.
        const double c = (atLeast ? 1 : -1) * (0.1 + 10 * W(rng));
        ok();
        const int x = addNode(1, -1, tx.c, tx.l, tx.u), y = addNode(1, -1, ty.c, ty.l, ty.u);
        const int rc = atLeast ? e.propagateProductAtLeast(x, y, c) : e.propagateProductAtMost(x, y, c);
        auto in = [](int cd, double l, double u, double v) {
            return !(bound_class.hasLower[cd] && v < l) && !(bound_class.hasUpper[cd] && v > u);
        };
        for (int p = 0; p < 12; ++p) {
            // Samples come from the box before tightening; a missing side is cut off at 20 in
            // size, well outside the drawn range of -6 to 6.
            const double lx = bound_class.hasLower[tx.c] ? tx.l : -20, hx = bound_class.hasUpper[tx.c] ? tx.u : 20;
            const double ly = bound_class.hasLower[ty.c] ? ty.l : -20, hy = bound_class.hasUpper[ty.c] ? ty.u : 20;
            const double px = p < 2 ? (p ? hx : lx) : lx + W(rng) * (hx - lx);
            // y on the curve x*y = c where that lies in y's box, else inside.
            double py = (p % 3 == 0 && px != 0) ? c / px : ly + W(rng) * (hy - ly);
            // The product of two 53-bit doubles needs at most 106 bits and fits the 113 of
            // __float128, so rounding cannot misjudge which side of c a point lies on.
            const F128 prod = static_cast<F128>(px) * py;
            if (py < ly || py > hy || px < lx || px > hx) continue;
            if (atLeast ? prod < c : prod > c) continue;
            // A point that gets here satisfies the original box and the inequality, so propagation
            // may neither report infeasibility nor cut it off.
            ASSERT_NE(rc, -1) << "trial " << trial << " lost (" << px << ", " << py << ")";
            EXPECT_TRUE(in(code(x), lo(x), up(x), px)) << "trial " << trial << " x " << px;
            EXPECT_TRUE(in(code(y), lo(y), up(y), py)) << "trial " << trial << " y " << py;
        }
    }
}

TEST_F(SelectionTest, RandomisedProductImagesEnclose) {
    GlobalNodeEngine& e = *eng;
    std::mt19937_64 rng(23);
    std::uniform_real_distribution<double> U(-4.0, 4.0), W(0.0, 1.0);
    std::uniform_int_distribution<int> E(-3, 4);
    const int kinds[3] = {1, 2, 3};
    // One column per trial, because the trial number serves as the product node's slot.
    e.prdFactors_.init(2000, 10, 4000);
    for (int trial = 0; trial < 2000; ++trial) {
        T3 tx{kinds[trial % 3], U(rng), U(rng)}, ty{kinds[(trial / 3) % 3], U(rng), U(rng)};
        if (tx.l > tx.u) std::swap(tx.l, tx.u);
        if (ty.l > ty.u) std::swap(ty.l, ty.u);
        int ex = E(rng), ey = E(rng);
        // A zero exponent would make the factor constant, so it is replaced.
        if (ex == 0) ex = 1;
        if (ey == 0) ey = 2;
        const double k = U(rng);
        const int x = addNode(1, -1, tx.c, tx.l, tx.u), y = addNode(1, -1, ty.c, ty.l, ty.u);
        e.prdFactors_.appendGrow(trial, x, ex);
        e.prdFactors_.appendGrow(trial, y, ey);
        e.prdCoef_.push(k);
        const int p = addNode(7, trial, 4, 0, 0);
        ok();
        const int rc = e.productImage(p);
        for (int q = 0; q < 10; ++q) {
            const double lx = bound_class.hasLower[tx.c] ? tx.l : -8, hx = bound_class.hasUpper[tx.c] ? tx.u : 8;
            const double ly = bound_class.hasLower[ty.c] ? ty.l : -8, hy = bound_class.hasUpper[ty.c] ? ty.u : 8;
            // The first sample puts x on its lower end and the second puts y on its upper end,
            // where extreme products tend to occur.
            const double px = q == 0 ? lx : lx + W(rng) * (hx - lx), py = q == 1 ? hy : ly + W(rng) * (hy - ly);
            // Zero to a negative power has no value to compare.
            if ((ex < 0 && px == 0) || (ey < 0 && py == 0)) continue;
            // The comparisons below allow no slack, so the sample is formed in long double to keep
            // its own rounding small.
            const long double v = k * std::pow(static_cast<long double>(px), ex) *
                                  std::pow(static_cast<long double>(py), ey);
            ASSERT_NE(rc, -1) << "trial " << trial;
            if (bound_class.hasLower[code(p)]) {
                EXPECT_LE(static_cast<long double>(lo(p)), v) << "trial " << trial;
            }
            if (bound_class.hasUpper[code(p)]) {
                EXPECT_GE(static_cast<long double>(up(p)), v) << "trial " << trial;
            }
        }
    }
}

}  // namespace
