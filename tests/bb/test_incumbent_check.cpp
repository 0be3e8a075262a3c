// The last check of a branch-and-bound answer against the loaded rows and
// column bounds: exact integer points pass at every size and unit, one unit
// off in an integer column or a continuous value past its row does not.
// The column a node is split at when its rounded point breaks a row.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "bb/incumbent_check.h"
#include "simplex/sx_rows_fixture.h"

namespace {

using sxrows::kInf;

// Loads the rows with the bounds as given and the search's tolerances.
void load_as_given(sxrows::RowsLp& lp) {
    lp.load();
    lp.a.givenType_.assign(lp.a.boundType_);
    lp.a.givenLower_.assign(lp.a.lower_);
    lp.a.givenUpper_.assign(lp.a.upper_);
    lp.a.integralTol_ = 1e-8;
    lp.a.primalTol_ = lp.a.primalTolMax_ = 5e-9;
}

// 3x + 7y = s, x + y - z <= cap, z continuous in [0, 0.5]; x and y integer
// in [0, u]. Every row and its bounds carry the factor `unit`.
struct Model {
    sxrows::RowsLp lp;
    Model(int64_t s, int64_t u, double cap, double unit) {
        const double ub = static_cast<double>(u);
        lp.col(10, 0.0, ub);
        lp.col(10, 0.0, ub);
        lp.col(1, 0.0, 0.5);
        const double rs = unit * static_cast<double>(s);
        lp.row({{0, 3.0 * unit}, {1, 7.0 * unit}}, rs, rs);
        lp.row({{0, unit}, {1, unit}, {2, -unit}}, -kInf, unit * cap);
        load_as_given(lp);
    }
    // The point with the slack columns at the rows' activities.
    BrokenPlace check(double x, double y, double z) {
        std::vector<double> p(lp.a.numCols(), 0.0);
        p[0] = x;
        p[1] = y;
        p[2] = z;
        for (int i = 0; i < 2; ++i) p[lp.slackCol[i]] = lp.a.rowResidual(i, p.data());
        BrokenPlace where;
        const int broken = incumbent_breaks_rows(lp.a, p.data(), static_cast<int>(p.size()), &where);
        EXPECT_EQ(broken, where.row >= 0 || where.column >= 0 ? 1 : 0);
        return where;
    }
};

TEST(IncumbentCheck, ExactIntegerPointsPassAndOneUnitOffFailsInEveryUnit) {
    // s = 3x + 7y with the least x >= 0; y near 1.4e9 and 1.4e11.
    struct Size {
        int64_t s, u, x, y;
    } sizes[] = {{10000000001, 10000000000, 0, 0}, {1000000000001, 1000000000000, 0, 0}};
    for (Size& z : sizes) {
        while ((z.s - 3 * z.x) % 7 != 0) ++z.x;
        z.y = (z.s - 3 * z.x) / 7;
    }
    for (const Size& z : sizes)
        for (double unit : {1e-6, 1e-3, 1.0, 1e3, 1e6}) {
            SCOPED_TRACE(testing::Message() << "s " << z.s << ", unit " << unit);
            ASSERT_EQ(3 * z.x + 7 * z.y, z.s);
            ASSERT_GT(z.y, 0);
            const double cap = static_cast<double>(z.x + z.y);
            Model m(z.s, z.u, cap, unit);
            const double x = static_cast<double>(z.x), y = static_cast<double>(z.y);
            // The answer itself, and with the continuous column taking up a
            // row's room of half a unit.
            BrokenPlace w = m.check(x, y, 0.0);
            EXPECT_EQ(w.row, -1);
            EXPECT_EQ(w.column, -1);
            EXPECT_EQ(m.check(x, y, 0.5).row, -1);
            // One unit off in y breaks the equality (by 7 of its units).
            w = m.check(x, y + 1.0, 0.0);
            EXPECT_EQ(w.row, 0);
            // (measured in doubles: rows of 1e18 resolve 128)
            EXPECT_NEAR(w.excess, 7.0 * unit, 1e-4 * 7.0 * unit);
            EXPECT_EQ(m.check(x - 1.0, y, 0.0).row, 0);
            // x + y one above the cap with z at 0 breaks the inequality;
            // z = 1 would hold it, but z is bounded by 0.5.
            Model wide(z.s + 3, z.u, cap, unit);
            EXPECT_EQ(wide.check(x + 1.0, y, 0.0).row, 1);
            EXPECT_EQ(wide.check(x + 1.0, y, 0.5).row, 1);
            w = wide.check(x + 1.0, y, 1.0);
            EXPECT_EQ(w.row, -1);
            EXPECT_EQ(w.column, 2);
        }
}

// A row with integer coefficients at integer values holds exactly or is
// broken by whole units, however large its terms: one unit off is broken
// where a tolerance drawn from the terms' size (dozens of units near 2^53)
// would let it pass. Sides from exact integer arithmetic.
TEST(IncumbentCheck, IntegerRowOneUnitOffIsBrokenAtEverySize) {
    const struct Case {
        const char* what;
        double a0, a1;
        int64_t x, y, side;  // side = a0 x + a1 y exactly
    } cases[] = {
        {"small", 3, 7, 5, 11, 92},
        {"coefficients near 1e6 on values near 1e9", -1000003, 7, 54888456, 196307030, -54887246516158},
        {"65537 x + 17 y at 3.5e9", 65537, 17, 3459533683, 0, 226727458982771},
        {"terms near 2^53", 1, 1, 4503599627370496, 4503599627370495, 9007199254740991},
        {"coefficients near 1e6, terms near 6e15", 1000003, -99991, 5900000000, 41, 5900017695900369},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (int64_t off : {0, -1, 1}) {
            for (bool equality : {true, false}) {
                sxrows::RowsLp lp;
                lp.col(10, -1e16, 1e16);
                lp.col(10, -1e16, 1e16);
                const double side = static_cast<double>(c.side + off);
                ASSERT_EQ(static_cast<int64_t>(side), c.side + off);
                lp.row({{0, c.a0}, {1, c.a1}}, equality ? side : -kInf, side);
                load_as_given(lp);
                std::vector<double> p(lp.a.numCols(), 0.0);
                p[0] = static_cast<double>(c.x);
                p[1] = static_cast<double>(c.y);
                p[lp.slackCol[0]] = static_cast<double>(c.side);
                BrokenPlace where;
                const int broken = incumbent_breaks_rows(lp.a, p.data(), static_cast<int>(p.size()), &where);
                // An equality is broken either way; "<= side" only when the
                // side came down by one.
                const bool expect = equality ? off != 0 : off < 0;
                EXPECT_EQ(broken, expect ? 1 : 0) << "off " << off << (equality ? " (=)" : " (<=)");
                EXPECT_EQ(where.row, expect ? 0 : -1);
            }
        }
    }
}

// An integer rounded over a small distance gives the row no room: the row
// must hold at the point itself. An integer 1e-3 off breaks 3x + 7y = 10;
// in a big-M row x - M z <= 0 the LP's z = 5e-10 (integral to 1e-8)
// carries x = 5 at M = 1e10, and z rounded to 0 leaves the row broken by 5,
// while at M = 1e4 the LP point is z = 5e-4, no integer, and with z = 1 the
// row holds.
TEST(IncumbentCheck, RoundedIntegerGivesTheRowNoRoom) {
    Model m(10, 100, 3.0, 1.0);  // x = 1, y = 1 holds 3x + 7y = 10
    EXPECT_EQ(m.check(1.0, 1.0, 0.0).row, -1);
    EXPECT_EQ(m.check(1.0, 1.0 + 1e-3, 0.0).row, 0);
    // Outside a column's bounds: x = -1 with y chosen to hold the row.
    Model neg(-3 + 7, 100, 3.0, 1.0);
    const BrokenPlace w = neg.check(-1.0, 1.0, 0.0);
    EXPECT_EQ(w.row, -1);
    EXPECT_EQ(w.column, 0);
    for (double M : {1e4, 1e9, 1e10, 1e12}) {
        SCOPED_TRACE(M);
        sxrows::RowsLp lp;
        lp.col(1, 0.0, 5.0);   // x continuous
        lp.col(8, 0.0, 1.0);   // z binary
        lp.row({{0, 1.0}, {1, -M}}, -kInf, 0.0);
        load_as_given(lp);
        std::vector<double> p(lp.a.numCols(), 0.0);
        p[0] = 5.0;
        BrokenPlace where;
        EXPECT_EQ(incumbent_breaks_rows(lp.a, p.data(), static_cast<int>(p.size()), &where), 1);
        EXPECT_EQ(where.row, 0);
        EXPECT_EQ(where.excess, 5.0);
        p[1] = 1.0;
        EXPECT_EQ(incumbent_breaks_rows(lp.a, p.data(), static_cast<int>(p.size()), &where), 0);
    }
}

// Integers a double cannot carry: an integer bound beyond 2^53, or a row
// over bounded integers spanning more than 2^53 units of its smallest
// coefficient, both judged on the bounds the rows imply. 2^53 - 1 and rows
// just inside are exact; a row with a continuous column is left to it; a
// bound beyond 2^53 that a row caps is in range.
TEST(IncumbentCheck, IntegersBeyondTwoToTheFiftyThree) {
    const double two53 = 9007199254740992.0;
    struct Case {
        const char* what;
        double ub;       // bound of both integer columns
        double a0, a1;   // row a0 x + a1 y (+ z when `cont`) <= side
        double side;
        bool cont;
        int column, row;  // expected place (-1: none)
    } cases[] = {
        {"bound 2^53 - 1", two53 - 1, 1.0, 0.0, two53 - 1, false, -1, -1},
        {"bound 2^53", two53, 1.0, 0.0, two53, false, -1, -1},
        {"bound 2^53 + 2", two53 + 2, 1.0, 0.0, two53 + 2, false, 0, -1},
        {"bound 2^53 + 2 capped by its row at 1e9", two53 + 2, 1.0, 0.0, 1e9, false, -1, -1},
        {"9848 x + 81617 y <= 5326980225, x to 2^53 - 1", two53 - 1, 9848.0, 81617.0, 5326980225.0, false, -1,
         -1},
        {"the same row capped near 2^53 units", two53 - 1, 9848.0, 81617.0, 9848.0 * two53 * 1.01, false, -1, 0},
        {"row of 1e9 x + y, x to 1e6", 1e6, 1e9, 1.0, 1e15, false, -1, -1},
        {"row of 1e9 x + y, x to 1e8", 1e8, 1e9, 1.0, 1e17, false, -1, 0},
        {"the same row in small units", 1e8, 1e3, 1e-6, 1e11, false, -1, 0},
        {"the same row with a continuous column", 1e8, 1e9, 1.0, 1e17, true, -1, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        sxrows::RowsLp lp;
        lp.col(10, 0.0, c.ub);
        lp.col(10, 0.0, std::fmin(c.ub, 10.0));
        lp.col(1, 0.0, 1.0);
        std::vector<std::pair<int, double>> e = {{0, c.a0}};
        if (c.a1 != 0.0) e.push_back({1, c.a1});
        if (c.cont) e.push_back({2, 1.0});
        lp.row(e, -kInf, c.side);
        load_as_given(lp);
        BrokenPlace w;
        EXPECT_EQ(integers_beyond_exact(lp.a, &w), c.column >= 0 || c.row >= 0 ? 1 : 0);
        EXPECT_EQ(w.column, c.column);
        EXPECT_EQ(w.row, c.row);
    }
}

// A knapsack row with weights near 1e12 and the capacity 1000e12 + 12345:
// (0, 868, 132) lies 9967 beyond it, and x2 = 132 - 9.967e-9 looks integral.
// The split takes the column whose rounding moved the row most, else the
// largest coefficient among the columns with room, and its floor leaves two
// nonempty ranges with the rounded integer on the side the LP value came
// from.
TEST(IncumbentCheck, SplitOfANodeWhoseRoundedPointBreaksARow) {
    const double w[3] = {1e12 - 63, 1e12 + 7, 1e12 + 123};
    const double cap = 1000e12 + 12345;
    const double below = 132.0 - 9967.0 / w[2];
    struct Bounds {
        double lo, up;
    };
    const struct Case {
        const char* what;
        double x2;              // LP value of x2 (x0 = 0, x1 = 868)
        Bounds b[3];            // present bounds
        int column;             // expected split (-1: none)
        double floor;           // expected floor of the candidate value
    } cases[] = {
        {"x2 rounded up", below, {{0, 1000}, {0, 1000}, {0, 1000}}, 2, 131},
        {"exact point: the largest coefficient", 132, {{0, 1000}, {0, 1000}, {132, 1000}}, 2, 132},
        {"x2 fixed: the next column with room", 132, {{0, 1000}, {868, 1000}, {132, 132}}, 1, 868},
        {"x2 above its integer at its upper bound", 132 + 1e-8, {{0, 1000}, {0, 1000}, {0, 132}}, 2, 131},
        {"x2 below its integer at its lower bound", below, {{0, 1000}, {0, 1000}, {132, 1000}}, 2, 132},
        {"every column fixed", 132, {{0, 0}, {868, 868}, {132, 132}}, -1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        sxrows::RowsLp lp;
        for (const Bounds& b : c.b) lp.col(b.lo == b.up ? 7 : 10, b.lo, b.up);
        lp.row({{0, w[0]}, {1, w[1]}, {2, w[2]}}, -kInf, cap);
        lp.load();
        lp.a.integralTol_ = 1e-8;
        lp.a.primalTol_ = lp.a.primalTolMax_ = 5e-9;
        std::vector<double> x(lp.a.numCols(), 0.0), r;
        x[1] = 868.0;
        x[2] = c.x2;
        r = x;
        r[2] = std::round(c.x2);
        r[lp.slackCol[0]] = x[lp.slackCol[0]] = lp.a.rowResidual(0, r.data());
        // The rounded point breaks the row by 9967 units.
        BrokenPlace where;
        ASSERT_EQ(incumbent_breaks_rows(lp.a, r.data(), static_cast<int>(r.size()), &where), 1);
        EXPECT_EQ(where.row, 0);
        EXPECT_NEAR(where.excess, 9967.0, 1.0);
        double value = -1.0;
        const int j = split_column_for_row(lp.a, x.data(), r.data(), 0, &value);
        EXPECT_EQ(j, c.column);
        if (j < 0) continue;
        const double f = std::floor(value);
        EXPECT_EQ(f, c.floor);
        EXPECT_LE(c.b[j].lo, f);
        EXPECT_LT(f, c.b[j].up);
    }
}

}  // namespace
