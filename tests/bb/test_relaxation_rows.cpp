// Relaxation rows of product, quotient and unary nodes, read back from the
// simplex object; every row is also checked against points of the term's
// graph.
#include <cmath>

#include "bb/global_eval.h"
#include "relax_fixture.h"

namespace {
// Coefficient of column j in the row (0 when absent).
double coef(const RelaxTest::Row& r, int j) {
    // Looking up with find leaves the const row unchanged and lets a missing column read as 0, so
    // a test can assert that a column does not occur by expecting 0.
    auto it = r.a.find(j);
    return it == r.a.end() ? 0.0 : it->second;
}
}  // namespace

// With x in [0, 2] and y in [1, 3] the four product cuts are P >= x, P >= 3x + 2y - 6, P <= x + 2y
// - 2 and P <= 3x. The first and last come from x's lower bound 0 and are not written, so exactly
// two rows are expected.
TEST_F(RelaxTest, BilinearEnvelopeWritesTheTwoUsefulCuts) {
    const int x = var(0, 2), y = var(1, 3);
    const int p = bil(x, y);
    const int X = column(x, 1, 0, 2), Y = column(y, 1, 1, 3), P = column(p, 1, 0, 6);
    e().addBilinearEnvelope(&rows, &cols, p);
    const auto rs = readRows();
    ASSERT_EQ(rs.size(), 2u);
    // P - 3x - 2y >= -6, then P - x - 2y <= -2.
    EXPECT_EQ(coef(rs[0], P), 1.0);
    EXPECT_EQ(coef(rs[0], X), -3.0);
    EXPECT_EQ(coef(rs[0], Y), -2.0);
    // Both finite sides are minus a corner product: here the upper bounds give 2 * 3 = 6, and in
    // the second row x's upper and y's lower bound give 2 * 1 = 2.
    EXPECT_EQ(rs[0].lo, -6.0);
    EXPECT_EQ(rs[0].hi, RelaxTest::kInf);
    EXPECT_EQ(coef(rs[1], P), 1.0);
    EXPECT_EQ(coef(rs[1], X), -1.0);
    EXPECT_EQ(coef(rs[1], Y), -2.0);
    EXPECT_EQ(rs[1].hi, -2.0);
    EXPECT_EQ(rs[1].lo, -RelaxTest::kInf);
    // Steps of 0.25 are exact in binary, so the grid hits the ends of the box, where the cuts are
    // tight.
    for (double xv = 0; xv <= 2; xv += 0.25)
        for (double yv = 1; yv <= 3; yv += 0.25)
            EXPECT_TRUE(holds(rs, {{X, xv}, {Y, yv}, {P, xv * yv}}, 1e-12));
}

TEST_F(RelaxTest, LargeFactorScalesTheCutAndNegativeCoefficientSwapsSides) {
    const int x = var(1, 2), y = var(20, 40);
    const int p = bil(x, y);
    const int X = column(x, 1, 1, 2), Y = column(y, 1, 20, 40), P = column(p, 1, 20, 80);
    e().addBilinearEnvelope(&rows, &cols, p);
    auto rs = readRows();
    ASSERT_EQ(rs.size(), 4u);
    // The cut at the two lower bounds is P - 20x - y >= -20. Divided by its largest factor, 20, it
    // becomes P/20 - x - y/20 >= -1, so no coefficient exceeds 1 in size.
    EXPECT_DOUBLE_EQ(coef(rs[0], P), 1.0 / 20);
    EXPECT_DOUBLE_EQ(coef(rs[0], X), -1.0);
    EXPECT_DOUBLE_EQ(coef(rs[0], Y), -1.0 / 20);
    for (double xv = 1; xv <= 2; xv += 0.125)
        for (double yv = 20; yv <= 40; yv += 2.5)
            EXPECT_TRUE(holds(rs, {{X, xv}, {Y, yv}, {P, xv * yv}}, 1e-9));
    // c = -0.5: the cuts bound -0.5xy from the other sides.
    SetUp();
    // The counters belong to the test and go back to 0 together with the second SetUp call, so
    // that the next rows are counted from the start.
    rows = cols = 0;
    const int x2 = var(-1, 2), y2 = var(1, 3);
    const int q = bil(x2, y2, -0.5);
    // Here xy spans [-3, 6], so -0.5xy spans [-3, 1.5]. At (0.5, 2) the lower cuts on xy both give
    // -0.5, which limits Q to 0.25; the value 1.5 tested last is within the column's bounds but
    // not within the rows.
    const int X2 = column(x2, 1, -1, 2), Y2 = column(y2, 1, 1, 3), Q = column(q, 1, -3, 1.5);
    e().addBilinearEnvelope(&rows, &cols, q);
    rs = readRows();
    EXPECT_EQ(rs.size(), 4u);
    for (double xv = -1; xv <= 2; xv += 0.25)
        for (double yv = 1; yv <= 3; yv += 0.25)
            EXPECT_TRUE(holds(rs, {{X2, xv}, {Y2, yv}, {Q, -0.5 * xv * yv}}, 1e-12));
    // The point inside the box that no product reaches is cut off.
    EXPECT_FALSE(holds(rs, {{X2, 0.5}, {Y2, 2}, {Q, 1.5}}, 1e-9));
}

// A fixed factor turns the product into a multiple of the other factor: p = 1.5 * 2 * y = 3y, q =
// 1 * y, and r = 2 * 1 with nothing left to vary. The three calls cover the three outcomes, and
// only the first may use up a row.
TEST_F(RelaxTest, FixedOperandsGiveAnEquationASubstitutionOrFixedBounds) {
    const int x = var(2, 2), y = var(1, 3), z = var(1, 1);
    const int p = bil(x, y, 1.5), q = bil(z, y), r = bil(x, z);
    const int X = column(x, 0, 2, 2), Y = column(y, 1, 1, 3);
    column(z, 0, 1, 1);
    const int P = column(p, 1, 0, 9), Q = column(q, 1, 0, 9), R = column(r, 1, -5, 5);
    e().addBilinearEnvelope(&rows, &cols, p);  // P = 3y: a row
    e().addBilinearEnvelope(&rows, &cols, q);  // Q = 1y: a substitution
    e().addBilinearEnvelope(&rows, &cols, r);  // R fixed at 2
    const auto rs = readRows();
    ASSERT_EQ(rs.size(), 1u);
    EXPECT_EQ(coef(rs[0], P), 1.0);
    EXPECT_EQ(coef(rs[0], Y), -3.0);
    EXPECT_EQ(rs[0].lo, 0.0);
    // The fixed x must not appear in the row, as its value 2 is already part of the coefficient 3.
    EXPECT_EQ(coef(rs[0], X), 0.0);
    EXPECT_EQ(e().nColSubst_, 1);
    EXPECT_EQ(e().colSubst_[Q], Y);
    EXPECT_EQ(e().colSubstFactor_[Q], 1.0);
    // The wide bounds [-5, 5] given to R above are replaced by the constant product, and the bound
    // type becomes 0, the value also passed for the fixed columns x and z.
    EXPECT_EQ(sx.boundType_[R], 0);
    EXPECT_EQ(sx.lower_[R], 2.0);
    EXPECT_EQ(sx.upper_[R], 2.0);
}

TEST_F(RelaxTest, QuotientEnvelopeHoldsOnTheGraph) {
    // q = 2 n/d, so n = q d / 2.
    const int n = var(1, 4), d = var(1, 2);
    const int q = e().newNode();
    e().defineDivision(q, 2.0, n, d);
    const int N = column(n, 1, 1, 4), D = column(d, 1, 1, 2), Q = column(q, 1, 1, 8);
    e().addBilinearEnvelope(&rows, &cols, q);
    const auto rs = readRows();
    // Without this check an empty set of rows could let the loop below succeed without testing
    // anything.
    EXPECT_GT(rs.size(), 0u);
    // The grid runs over q and d and derives n, which reaches from 0.5 to 8 and so leaves its own
    // range [1, 4]. The rows therefore have to hold on the ranges of q and d alone.
    for (double qv = 1; qv <= 8; qv += 0.5)
        for (double dv = 1; dv <= 2; dv += 0.125)
            EXPECT_TRUE(holds(rs, {{N, qv * dv / 2}, {D, dv}, {Q, qv}}, 1e-12));
}

// The line has slope m through the point (2, 5), so w - m x is bounded by 5 - 2m, from below for
// sense 1 and from above for sense 0. For m = 12 the row is divided by 12, giving the bound
// -19/12; the slope -10 is still written unscaled, with the bound 25.
TEST_F(RelaxTest, LineRowScalesSteepSlopes) {
    const int w = var(-100, 100), x = var(-100, 100);
    const int W = column(w, 1, -100, 100), X = column(x, 1, -100, 100);
    struct Case {
        double m;
        int sense;
        double cw, cx, bound;
        bool lower;
    } cases[] = {
        {12, 1, 1.0 / 12, -1, (5 - 12 * 2.0) / 12, true},
        {-12, 0, 1.0 / 12, 1, (5 + 12 * 2.0) / 12, false},
        {3, 1, 1, -3, 5 - 6, true},
        {-10, 0, 1, 10, 5 + 20, false},
    };
    for (const Case& c : cases) {
        // The row count before the call is the index of the row about to be written, as readRows
        // returns the rows of the earlier cases too.
        const int before = rows;
        e().addLineRow(&rows, &cols, W, X, c.m, 5.0, 2.0, c.sense);
        const auto rs = readRows();
        const RelaxTest::Row& r = rs[before];
        EXPECT_DOUBLE_EQ(coef(r, W), c.cw) << c.m;
        EXPECT_DOUBLE_EQ(coef(r, X), c.cx) << c.m;
        EXPECT_DOUBLE_EQ(c.lower ? r.lo : r.hi, c.bound) << c.m;
        EXPECT_EQ(c.lower ? r.hi : r.lo, c.lower ? RelaxTest::kInf : -RelaxTest::kInf);
    }
}

TEST_F(RelaxTest, EquationWritersAndUnitCoefficientSubstitution) {
    const int w = var(-9, 9), x = var(-9, 9), v = var(-9, 9);
    const int W = column(w, 1, -9, 9), X = column(x, 1, -9, 9), V = column(v, 1, -9, 9);
    // The equation w = -x has a factor of size 1, so it is stored as a column substitution and the
    // row counter must not move.
    e().addScaledEquation(&rows, W, X, -1.0);  // substitution only
    EXPECT_EQ(rows, 0);
    EXPECT_EQ(e().colSubst_[W], X);
    EXPECT_EQ(e().colSubstFactor_[W], -1.0);
    e().addScaledEquation(&rows, V, X, 4.0);          // v - 4x = 0
    // The equation is v/2 - 0.5x = 0, that is v = x. Recording this does not affect the later
    // writers: the next two rows still name column V itself.
    e().addProductEquation(&rows, V, X, 2.0, 0.5);    // |a b| = 1: substitution
    e().addProductEquation(&rows, V, X, 2.0, 3.0);    // v/2 - 3x = 0
    e().addAffineEquation(&rows, V, X, 2.0, 3.0, 1.5);  // v/2 - 3x = 1.5
    const auto rs = readRows();
    ASSERT_EQ(rs.size(), 3u);
    EXPECT_EQ(coef(rs[0], V), 1.0);
    EXPECT_EQ(coef(rs[0], X), -4.0);
    EXPECT_EQ(coef(rs[1], V), 0.5);
    EXPECT_EQ(coef(rs[1], X), -3.0);
    EXPECT_EQ(rs[1].lo, 0.0);
    EXPECT_EQ(rs[2].lo, 1.5);
    EXPECT_EQ(rs[2].hi, 1.5);
    // The two substitutions are those of W and V; the equations with factors 4 and 6 became rows
    // instead.
    EXPECT_EQ(e().nColSubst_, 2);
}

TEST_F(RelaxTest, SubstitutionOfTheObjectiveColumnIsTurnedAround) {
    const int w = var(-9, 9), x = var(-9, 9);
    const int W = column(w, 1, -9, 9), X = column(x, 1, -9, 9);
    // Having w in rowNode_ is what sets up this case: its column has to survive. The request w =
    // 4x would eliminate W, so it is stored as x = 0.25w, and W keeps -1, the mark for no
    // substitution.
    e().rowNode_.push(w);
    e().recordColumnSubstitution(W, X, 4.0);
    EXPECT_EQ(e().colSubst_[W], -1);
    EXPECT_EQ(e().colSubst_[X], W);
    EXPECT_EQ(e().colSubstFactor_[X], 0.25);
}

TEST_F(RelaxTest, SinOverSevenToEightIsConcaveAfterTheShift) {
    double l = 7, u = 8;
    // The bounds are changed in place. Less one period, [7, 8] becomes about [0.717, 1.717], which
    // lies within (0, pi), where the sine is concave.
    shiftIntoFirstPeriod(2 * M_PI, l, u);
    EXPECT_NEAR(l, 0.717, 1e-3);
    EXPECT_NEAR(u, 1.717, 1e-3);
    const int x = var(7, 8);
    const int w = unary(26, x);
    const int X = column(x, 1, 7, 8), W = column(w, 1, -1, 1);
    e().addUnaryRelaxation(&rows, &cols, w);
    const auto rs = readRows();
    ASSERT_EQ(rs.size(), 3u);
    // Two tangents above the curve, the secant below.
    EXPECT_LT(rs[0].hi, RelaxTest::kInf);
    EXPECT_EQ(rs[0].lo, -RelaxTest::kInf);
    EXPECT_EQ(rs[1].lo, -RelaxTest::kInf);
    EXPECT_EQ(rs[2].hi, RelaxTest::kInf);
    // The rows are checked at the original x from 7 to 8, so the shift may serve only to find the
    // curvature and must not leak into the coefficients.
    for (double xv = 7; xv <= 8; xv += 0.05) EXPECT_TRUE(holds(rs, {{X, xv}, {W, std::sin(xv)}}, 1e-12));
    // At 7.5 the secant is at about 0.82, so 0.5 lies below the hull.
    EXPECT_FALSE(holds(rs, {{X, 7.5}, {W, 0.5}}, 1e-6));
}

// On [-1, 1] the secant of |x| is the constant 1, which W's upper bound already states, so only w
// >= x and w >= -x remain.
TEST_F(RelaxTest, AbsOverASymmetricIntervalWritesNoSecant) {
    const int x = var(-1, 1);
    const int w = unary(54, x);
    const int X = column(x, 1, -1, 1), W = column(w, 1, 0, 1);
    e().addUnaryRelaxation(&rows, &cols, w);
    auto rs = readRows();
    ASSERT_EQ(rs.size(), 2u);
    for (double xv = -1; xv <= 1; xv += 0.125) EXPECT_TRUE(holds(rs, {{X, xv}, {W, std::fabs(xv)}}, 1e-12));
    // An asymmetric interval adds the secant, which cuts the top off.
    SetUp();
    rows = cols = 0;
    const int x2 = var(-1, 3);
    const int w2 = unary(54, x2, 1.0, 0.0, 0, 0.0, 2.0);
    const int X2 = column(x2, 1, -1, 3), W2 = column(w2, 1, 0, 6);
    e().addUnaryRelaxation(&rows, &cols, w2);
    rs = readRows();
    ASSERT_EQ(rs.size(), 3u);
    for (double xv = -1; xv <= 3; xv += 0.125)
        EXPECT_TRUE(holds(rs, {{X2, xv}, {W2, 2 * std::fabs(xv)}}, 1e-12));
    // The secant of 2|x| joins (-1, 2) and (3, 6), so w <= x + 3. At x = 1 that allows 4, and 5 is
    // cut off although the column's bound is 6.
    EXPECT_FALSE(holds(rs, {{X2, 1}, {W2, 5}}, 1e-9));
}

TEST_F(RelaxTest, CeilHullRowsAndTheBandRow) {
    const int x = var(0.5, 2.5);
    const int w = unary(56, x);
    const int X = column(x, 1, 0.5, 2.5), W = column(w, 1, 1, 3);
    e().addUnaryRelaxation(&rows, &cols, w);
    auto rs = readRows();
    ASSERT_EQ(rs.size(), 3u);
    EXPECT_EQ(coef(rs[0], W), 1.0);  // band: 0 <= w - x <= 1 - 1e-10
    EXPECT_EQ(coef(rs[0], X), -1.0);
    EXPECT_EQ(rs[0].lo, 0.0);
    // The difference ceil(x) - x comes close to 1 but never reaches it, hence a closed bound just
    // short of 1.
    EXPECT_EQ(rs[0].hi, 1.0 - 1e-10);
    // The upper line joins (0.5, 1) to (1, 2), the value the ceiling jumps to just after 1. The
    // lower line joins (2, 2), the last point before the next jump, to the end point (2.5, 3).
    EXPECT_EQ(coef(rs[1], X), -2.0);  // w <= 2x
    EXPECT_EQ(rs[1].hi, 0.0);
    EXPECT_EQ(coef(rs[2], X), -2.0);  // w >= 2x - 2
    EXPECT_EQ(rs[2].lo, -2.0);
    SetUp();
    rows = cols = 0;
    const int x2 = var(0.5, 0.8);
    const int w2 = unary(56, x2);
    column(x2, 1, 0.5, 0.8);
    column(w2, 1, 1, 1.5);
    e().addUnaryRelaxation(&rows, &cols, w2);
    EXPECT_EQ(readRows().size(), 1u);  // both breakpoints are 1
}

TEST_F(RelaxTest, CeilAndFloorRowsHoldOnTheGraphForEveryArgumentAndCoefficient) {
    struct Case {
        int op;
        double a, b, c, xl, xu;
    } cases[] = {
        {56, 1, 0, 1, 0.5, 2.5},  {57, 1, 0, 1, 0.3, 3.7},  {56, 2, 0.25, 1, -1.2, 1.1},
        {56, -1, 0, 1, 0.5, 2.5}, {57, -2, 1, 1, -1.3, 0.9}, {56, 1, 0, 3, 0.5, 2.5},
        {57, 1.5, 0, -2, 0.2, 2.9}, {56, -0.5, 0.3, -1, -2.1, 3.3},
    };
    for (const Case& k : cases) {
        SetUp();
        rows = cols = 0;
        const int x = var(k.xl, k.xu);
        const int w = unary(k.op, x, k.a, k.b, 0, 0.0, k.c);
        // The bounds of W are far wider than any value in the table, so the rows have to come from
        // the bounds of x. A negative a reverses the argument's interval, and a negative c swaps
        // upper and lower rows.
        const int X = column(x, 1, k.xl, k.xu), W = column(w, 1, -100, 100);
        e().addUnaryRelaxation(&rows, &cols, w);
        const auto rs = readRows();
        for (int i = 0; i <= 400; ++i) {
            const double xv = k.xl + (k.xu - k.xl) * i / 400.0;
            const double s = k.a * xv + k.b;
            const double f = k.op == 56 ? std::ceil(s) : std::floor(s);
            // The tolerance must stay above the 1e-10 taken off the band: rounding can put an
            // argument just past an integer, where the difference is closer to 1 than the row
            // allows.
            EXPECT_TRUE(holds(rs, {{X, xv}, {W, k.c * f}}, 1e-9))
                << "op " << k.op << " a " << k.a << " c " << k.c << " x " << xv;
        }
    }
}

// Each interval keeps to one curvature, as rows are expected for every case. For example, sech
// turns at about 0.88, so [-0.5, 0.8] is still concave, and [3.5, 5.5] lies between pi and 2 pi,
// where the sine is convex.
TEST_F(RelaxTest, UnaryRowsHoldOnTheGraph) {
    struct Case {
        int op, n;
        double d, a, b, c, xl, xu;
    } cases[] = {
        {12, 0, 0, 1, 0, 1, -1, 2},     // exp: convex
        {8, 0, 0, 1, 0, 2, 0.5, 4},     // log: concave
        {8, 0, 0, 2, 1, -1, 1, 5},      // log above 1, negative coefficient
        {2, 2, 0, 1, 0, 1, -2, 3},      // square
        {2, 3, 0, 1, 0, 1, -3, -1.5},   // odd power below -1
        {2, 4, 0, 1, 0, 1, -3, -1.5},   // even power below -1
        {2, 3, 0, 1, 0, 1, 1.2, 2},     // odd power above 1
        {2, -1, 0, 1, 0, 1, 0.5, 3},    // reciprocal
        {3, 0, 0.5, 1, 0, 1, 0.1, 4},   // square root
        {3, 0, 2.5, 1, 0, 1, 1, 3},     // power above 1
        {40, 0, 0, 1, 0, 1, 0.2, 2},    // tanh on the positive side
        {41, 0, 0, 1, 0, 1, -0.5, 0.8}, // sech around 0
        {28, 0, 0, 1, 0, 1, 0.1, 1.2},  // tan below pi/2
        {26, 0, 0, 1, 0, 1, 3.5, 5.5},  // sin on the convex part
    };
    for (const Case& k : cases) {
        SetUp();
        rows = cols = 0;
        const int x = var(k.xl, k.xu);
        // The node stands for c * f(a x + b). The table lists n and d before a and b, while unary
        // takes them after, so the order matters when a case is added.
        const int w = unary(k.op, x, k.a, k.b, k.n, k.d, k.c);
        const int X = column(x, 1, k.xl, k.xu), W = column(w, 1, -1e6, 1e6);
        e().addUnaryRelaxation(&rows, &cols, w);
        const auto rs = readRows();
        EXPECT_GT(rs.size(), 0u) << k.op;
        for (int i = 0; i <= 200; ++i) {
            const double xv = k.xl + (k.xu - k.xl) * i / 200.0;
            double f = 0;
            // The reference value comes from the evaluator for the same operator code, without the
            // factor c, which is applied in the check. A negative return ends the test, as f would
            // then be no valid reference.
            ASSERT_GE(evalOperator(f, k.a * xv + k.b, k.op, k.n, k.d), 0);
            EXPECT_TRUE(holds(rs, {{X, xv}, {W, k.c * f}}, 1e-9)) << "op " << k.op << " x " << xv;
        }
    }
}

TEST_F(RelaxTest, NoRowsWhereTheCurvatureChangesOrAColumnIsFixed) {
    const int x = var(-1, 2);
    const int w = unary(2, x, 1, 0, 3);  // x^3 across 0
    column(x, 1, -1, 2);
    column(w, 1, -1, 8);
    e().addUnaryRelaxation(&rows, &cols, w);
    const int y = var(1, 1);
    const int v = unary(12, y);
    column(y, 0, 1, 1);
    column(v, 1, 0, 9);
    e().addUnaryRelaxation(&rows, &cols, v);
    // One check covers both calls, since they share the counter: the cube bends the other way at
    // 0, inside [-1, 2], and the exponential has a fixed argument, even though the bounds of its
    // own column, [0, 9], are still wide.
    EXPECT_EQ(rows, 0);
}
