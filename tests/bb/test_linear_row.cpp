// Linear row propagation and the row-activity routines: the row's cases,
// outward-rounded activities and a randomised soundness check.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "bb/row_activity.h"
#include "engine_fixture.h"
#include "simplex/bound_codes.h"

namespace {

using F128 = __float128;

// Hand-computed sums over four entries. The sign of a coefficient decides which array is read: the
// positive entries take lowers and the negative one takes uppers, which gives the smallest
// activity. Code 0 marks entry 3 as fixed, so both of its ends are 2.
TEST(RowActivity, ActivitiesContributorsAndValues) {
    const int cols[4] = {0, 1, 2, 3};
    const double a[4] = {2, -1, 1, 3};
    const int codes[4] = {1, 1, 2, 0};
    const double lowers[4] = {0, 1, 5, 2}, uppers[4] = {1, 4, 0, 2};
    EXPECT_EQ(rowActivity(4, cols, a, lowers, uppers), 0 - 4 + 5 + 6);
    // Leaving out position 1 drops its -1 * 4, so the sum rises from 7 to 11.
    EXPECT_EQ(rowActivityExcept(4, cols, a, 1, lowers, uppers), 0 + 5 + 6);
    // The bounds are added to what mn and mx already hold, so a caller has to initialise both.
    // Starting at 1 instead of 0 makes that visible.
    double mn = 1, mx = 1;
    rowActivityBounds(4, cols, a, codes, lowers, uppers, mn, mx);
    EXPECT_EQ(mn, 1 + 7);  // 0 - 4 + 5 + 6, added to 1
    EXPECT_TRUE(std::isinf(mx) && mx > 0);  // entry 2 has no upper bound
    int count = 0, pMin = 0, pMax = 0;
    rowInfiniteContributors(4, cols, a, codes, count, pMin, pMax);
    // The fixed entry 3 is not counted. pMin and pMax give the position of the one entry that
    // makes the minimum or maximum infinite, with -1 for none and -2 for several. Entry 2 lacks an
    // upper bound and has a positive coefficient, so it spoils the maximum alone.
    EXPECT_EQ(count, 3);
    EXPECT_EQ(pMin, -1);
    EXPECT_EQ(pMax, 2);
    // Entries 0 and 2 are now free, so each side has two infinite contributors and no single
    // position can be named.
    const int freeCodes[4] = {4, 1, 4, 0};
    rowInfiniteContributors(4, cols, a, freeCodes, count, pMin, pMax);
    EXPECT_EQ(pMin, -2);
    EXPECT_EQ(pMax, -2);
    const double vals[4] = {1, 0, 2, 1};
    EXPECT_EQ(rowValue(4, cols, a, vals), 2 + 2 + 3);
    EXPECT_EQ(rowValueExcept(4, cols, a, 3, vals), 4);
    // 0.1 + 0.2 rounded down and up.
    const int c2[2] = {1, 1};
    const double l2[2] = {0.1, 0.2}, u2[2] = {0.1, 0.2}, one[2] = {1, 1};
    mn = mx = 0;
    rowActivityBounds(2, cols, one, c2, l2, u2, mn, mx);
    // The exact sum of the stored 0.1 and 0.2 lies strictly between these two neighbouring
    // doubles, so the minimum must take the lower one and the maximum the upper one.
    EXPECT_EQ(mn, 0.29999999999999998890);
    EXPECT_EQ(mx, 0.30000000000000004441);
}

// One call of propagateLinearRow: the row's triple, coefficients a, constant c and column triples
// going in, then the expected return value and the triples coming out. A negative result needs no
// expected column data, so those vectors may be empty.
struct RowCase {
    const char* what;
    int w;
    int rc;
    double rl, ru;
    std::vector<double> a;
    double c;
    std::vector<int> codes;
    std::vector<double> lowers, uppers;
    int result;
    int rcOut;
    double rlOut, ruOut;
    std::vector<int> codesOut;
    std::vector<double> lowersOut, uppersOut;
};

TEST_F(NodeEngineTest, LinearRowCases) {
    GlobalNodeEngine& e = *eng;
    // Some cases by hand. "all fixed": 1 + 1*2 + 2*3 = 9 fixes the free row at 9. "slacks both
    // ways": the second column must lie in [2 - 1, 4 - 0] = [1, 4]. "single contributor": the free
    // column gets 1 - 5 = -4 as lower bound, while the other column gains nothing because the free
    // one is unbounded. "integer column rounds": 2x <= 4.5 gives x <= 2.25, hence 2, and the row's
    // upper bound drops to 4.
    const RowCase cases[] = {
        {"all fixed", 1, 4, 0, 0, {1, 2}, 1, {0, 0}, {2, 3}, {2, 3}, 1, 0, 9, 9, {0, 0}, {2, 3}, {2, 3}},
        {"fixed elsewhere", 1, 0, 9 + 1e-8, 9 + 1e-8, {1, 2}, 1, {0, 0}, {2, 3}, {2, 3}, -1, 0, 0, 0, {}, {}, {}},
        {"slacks both ways", 1, 1, 2, 4, {1, 1}, 0, {1, 1}, {0, 0}, {1, 10}, 2, 1, 2, 4,
         {1, 1}, {0, 1}, {1, 4}},
        {"single contributor", 1, 2, 1, 0, {1, 1}, 0, {4, 3}, {0, 0}, {0, 5}, 1, 2, 1, 0,
         {2, 3}, {-4, 0}, {0, 5}},
        {"w = 0 row only", 0, 4, 0, 0, {1, -1}, 0, {1, 1}, {0, 0}, {1, 10}, 2, 1, -10, 1,
         {1, 1}, {0, 0}, {1, 10}},
        {"w = 0 max finite", 0, 1, -100, 100, {1, 1}, 0, {3, 3}, {0, 0}, {1, 2}, 1, 1, -100, 3,
         {3, 3}, {0, 0}, {1, 2}},
        {"one free column", 1, 1, 0, 10, {2}, 1, {4}, {0}, {0}, 2, 1, 0, 10, {1}, {-0.5}, {4.5}},
        {"fixed row two columns", 1, 0, 3, 3, {1, 1}, 0, {1, 4}, {0, 0}, {1, 0}, 2, 0, 3, 3,
         {1, 1}, {0, 2}, {1, 3}},
        {"integer column rounds", 1, 1, 0, 4.5, {2}, 0, {13}, {0}, {0}, 3, 1, 0, 4, {10}, {0}, {2}},
    };
    for (const RowCase& k : cases) {
        // Called before each propagation, because a case that fails leaves -1 in sx.status_.
        ok();
        const int n = static_cast<int>(k.a.size());
        std::vector<int> cols(n), codes = k.codes;
        std::vector<double> lowers = k.lowers, uppers = k.uppers;
        for (int i = 0; i < n; ++i) cols[i] = i;
        int rc = k.rc;
        double rl = k.rl, ru = k.ru;
        const int r = e.propagateLinearRow(rc, rl, ru, n, cols.data(), k.a.data(), k.c, codes.data(),
                                           lowers.data(), uppers.data(), k.w);
        EXPECT_EQ(r, k.result) << k.what;
        // An infeasible row stops here: its expected vectors are empty, so the column loop below
        // would read past their ends.
        if (k.result < 0) {
            EXPECT_EQ(sx.status_, -1) << k.what;
            continue;
        }
        EXPECT_EQ(rc, k.rcOut) << k.what;
        // The code decides which sides exist. The value stored for a missing side means nothing,
        // so it is not compared.
        if (bound_class.hasLower[rc]) {
            EXPECT_EQ(rl, k.rlOut) << k.what;
        }
        if (bound_class.hasUpper[rc]) {
            EXPECT_EQ(ru, k.ruOut) << k.what;
        }
        for (int i = 0; i < n; ++i) {
            EXPECT_EQ(codes[i], k.codesOut[i]) << k.what << " column " << i;
            if (bound_class.hasLower[codes[i]]) {
                EXPECT_EQ(lowers[i], k.lowersOut[i]) << k.what << " column " << i;
            }
            if (bound_class.hasUpper[codes[i]]) {
                EXPECT_EQ(uppers[i], k.uppersOut[i]) << k.what << " column " << i;
            }
        }
    }
    // Nearest rounding would give 0.30000000000000004 for the row's lower bound.
    ok();
    const int cols[2] = {0, 1};
    const double a[2] = {1, 1};
    int codes[2] = {1, 1};
    double lowers[2] = {0.1, 0.2}, uppers[2] = {1, 1};
    int rc = 4;
    double rl = 0, ru = 0;
    EXPECT_EQ(e.propagateLinearRow(rc, rl, ru, 2, cols, a, 0, codes, lowers, uppers, 0), 2);
    // With w = 0 the row takes its bounds from the columns. A lower bound rounded up would cut off
    // the point (0.1, 0.2), whose exact row value is just below 0.30000000000000004.
    EXPECT_EQ(rl, 0.29999999999999998890);
    EXPECT_EQ(ru, 2);
}

// Builds random rows together with points inside their column boxes, propagates, and requires that
// each point feasible before is still feasible after. Tightening too little passes; only a lost
// point, a false infeasibility or a NaN fails.
TEST_F(NodeEngineTest, LinearRowRandomisedSoundness) {
    GlobalNodeEngine& e = *eng;
    std::mt19937_64 rng(5);
    std::uniform_real_distribution<double> U(-10.0, 10.0), W(0.0, 1.0);
    std::uniform_int_distribution<int> N(1, 6), C(0, 5);
    // Boxed columns (code 1) are listed twice and so drawn twice as often. The first four entries
    // are the continuous codes, which is what the row's own code is picked from.
    const int kinds[6] = {1, 2, 3, 4, 10, 1};
    for (int trial = 0; trial < 3000; ++trial) {
        const int n = N(rng);
        std::vector<int> cols(n), codes(n);
        std::vector<double> a(n), lowers(n), uppers(n);
        for (int i = 0; i < n; ++i) {
            cols[i] = i;
            do a[i] = U(rng);
            while (a[i] == 0.0);
            double l = U(rng), u = U(rng);
            if (l > u) std::swap(l, u);
            codes[i] = kinds[C(rng)];
            // Integer ends are moved outward to whole numbers, so rounding a sampled point cannot
            // take it out of its box.
            if (codes[i] == 10) l = std::floor(l), u = std::ceil(u);
            if (trial % 7 == 0 && i == 0) codes[i] = 0, u = l;  // a fixed column
            lowers[i] = l;
            uppers[i] = u;
        }
        const double c = U(rng);
        // Points of the column boxes and their row values.
        const int kPts = 6;
        std::vector<std::vector<double>> pts(kPts, std::vector<double>(n));
        std::vector<F128> rv(kPts);
        for (int p = 0; p < kPts; ++p) {
            // The product of two doubles is exact in 128 bits, so the reference value carries far
            // less rounding error than the bounds it is compared with.
            F128 s = c;
            for (int i = 0; i < n; ++i) {
                // A missing side is sampled out to 20 in size, beyond the [-10, 10] from which the
                // bounds are drawn.
                const double lo = bound_class.hasLower[codes[i]] ? lowers[i] : -20;
                const double hi = bound_class.hasUpper[codes[i]] ? uppers[i] : 20;
                // Point 0 sits on all the lower ends and point 1 on all the upper ends, where a
                // bound that is too tight by one rounding step shows up; the others are random.
                double x = p == 0 ? lo : (p == 1 ? hi : lo + W(rng) * (hi - lo));
                if (codes[i] == 10) x = std::round(x);
                if (x < lo) x = lo;
                if (x > hi) x = hi;
                pts[p][i] = x;
                s += static_cast<F128>(a[i]) * x;
            }
            rv[p] = s;
        }
        const double r0 = static_cast<double>(rv[2]), r1 = static_cast<double>(rv[3]);
        int rc = kinds[C(rng) % 4];
        // The row's range is laid around the values of points 2 and 3, so that trials normally
        // have feasible points to check.
        double rl = std::min(r0, r1) - W(rng), ru = std::max(r0, r1) + W(rng);
        const int rc0 = rc;
        const double rl0 = rl, ru0 = ru;
        // Propagation overwrites its arguments, so the original boxes are copied to judge
        // feasibility before the call.
        const std::vector<int> codes0 = codes;
        const std::vector<double> l0 = lowers, u0 = uppers;
        // A fixing takes the nearest value (within the fixing tolerance).
        auto in = [](int code, double l, double u, F128 v) {
            if (bound_class.fixed[code]) {
                const F128 d = v - static_cast<F128>(l);
                return (d < 0 ? -d : d) <= 1e-12 * (1 + std::fabs(l));
            }
            // Present sides are compared without any tolerance, since outward rounding must not
            // lose even the last bit.
            if (bound_class.hasLower[code] && v < l) return false;
            if (bound_class.hasUpper[code] && v > u) return false;
            return true;
        };
        ok();
        const int r = e.propagateLinearRow(rc, rl, ru, n, cols.data(), a.data(), c, codes.data(),
                                           lowers.data(), uppers.data(), 1);
        for (int p = 0; p < kPts; ++p) {
            bool feasible = in(rc0, rl0, ru0, rv[p]);
            for (int i = 0; i < n; ++i) feasible = feasible && in(codes0[i], l0[i], u0[i], pts[p][i]);
            // A point outside the original row or boxes says nothing about soundness.
            if (!feasible) continue;
            ASSERT_NE(r, -1) << "trial " << trial << " lost a feasible point";
            EXPECT_TRUE(in(rc, rl, ru, rv[p]))
                << "trial " << trial << " row " << rc0 << " [" << rl0 << ", " << ru0 << "] -> " << rc
                << " [" << rl << ", " << ru << "] value " << static_cast<double>(rv[p]) << " n " << n
                << " c0 " << codes0[0] << " [" << l0[0] << ", " << u0[0] << "] a0 " << a[0];
            for (int i = 0; i < n; ++i)
                EXPECT_TRUE(in(codes[i], lowers[i], uppers[i], pts[p][i]))
                    << "trial " << trial << " column " << i;
        }
        if (r >= 0) {
            // A comparison with NaN is false, so the side tests in the lambda would accept a NaN
            // bound; it has to be looked for separately.
            EXPECT_FALSE(std::isnan(rl) || std::isnan(ru));
            for (int i = 0; i < n; ++i) EXPECT_FALSE(std::isnan(lowers[i]) || std::isnan(uppers[i]));
        }
    }
}

}  // namespace
