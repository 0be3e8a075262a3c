// The relative accuracy test of an interior point: residuals weighed against
// their own terms, the same in every unit of the objective and the columns.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "ipm/ipm_accuracy.h"

namespace {

// min 1e-4 x1 + x2 + R s (R = 1e4 here) over x1 + x2 + s >= 1 with
// 0 <= x1 <= 2, 0 <= x2, 0 <= s: optimum at x1 = 1, multiplier y = 1e-4.
// The point is near it; objective factor c, column factor t (x in units
// of 1/t: x times t, costs and multipliers of the column over t).
struct Point {
    std::vector<int32_t> ixl{1, 2, 3}, ixu{1}, isl{1};
    std::vector<double> x, df, aty, rlx, xl{0, 0, 0}, xu, dgxl, dgxu, zl, zu, gl{1}, dgsl, wl, y, rls;
    IpmAccuracyView view() const {
        IpmAccuracyView v;
        v.n = 3, v.me = 0, v.mi = 1, v.nlo = 3, v.nup = 1, v.mlo = 1, v.mup = 0;
        v.ixl = ixl.data(), v.ixu = ixu.data(), v.isl = isl.data();
        v.x = x.data(), v.df = df.data(), v.aty = aty.data(), v.rlx = rlx.data();
        v.xl = xl.data(), v.xu = xu.data(), v.gl = gl.data();
        v.dgxl = dgxl.data(), v.dgxu = dgxu.data(), v.dgsl = dgsl.data();
        v.zl = zl.data(), v.zu = zu.data(), v.wl = wl.data(), v.y = y.data(), v.rls = rls.data();
        return v;
    }
};

// x1's dual residual is r1 (absolute), s sits at sGap from its bound.
Point point(double c, double t, double r1, double sGap) {
    Point p;
    const double x[3] = {1.0, 1e-16, sGap};
    const double cost[3] = {1e-4, 1.0, 1e4};
    const double y = 1e-4;
    const double zl[3] = {1e-14, 1.0 - y, 1e4 - y};
    for (int j = 0; j < 3; ++j) {
        const double tj = j == 0 ? t : 1.0;
        p.x.push_back(x[j] * tj);
        p.df.push_back(c * cost[j] / tj);
        p.aty.push_back(c * y / tj);
        p.zl.push_back(c * zl[j] / tj);
        p.dgxl.push_back(x[j] * tj);
    }
    p.xu = {2.0 * t};
    p.dgxu = {1.0 * t};
    p.zu = {c * 1e-14 / t};
    // rlx = df - aty - zl + zu, with x1's residual planted.
    for (int j = 0; j < 3; ++j) p.rlx.push_back(p.df[j] - p.aty[j] - p.zl[j] + (j == 0 ? p.zu[0] : 0.0));
    p.rlx[0] = c * r1 / t;
    p.y = {c * y};
    p.wl = {c * y};
    p.rls = {0.0};
    p.dgsl = {1e-16 + sGap};
    return p;
}

TEST(IpmAccuracy, SmallTermsAreJudgedInTheirOwnSize) {
    // The objective's terms are 1e-4 (x1's): a residual of 4e-13 is 4e-9
    // of them, one of 1e-10 (which the absolute measures, against the mean
    // cost of 3e3, would pass) 1e-6: too large.
    EXPECT_LT(ipm_relative_accuracy(point(1, 1, 4e-13, 0).view(), 1.0), 1e-8);
    EXPECT_GT(ipm_relative_accuracy(point(1, 1, 1e-10, 0).view(), 1.0), 1e-7);
    // The penalty column 1e-12 off its bound: R 1e-12 = 1e-8 against the
    // objective's terms of about 2e-4: 5e-5 off.
    EXPECT_GT(ipm_relative_accuracy(point(1, 1, 0, 1e-12).view(), 1.0), 1e-6);
}

TEST(IpmAccuracy, ConstantTakenOutBeforeTheRunCountsInTheValue) {
    // x1's residual of 1e-10 is 1e-6 of the terms left (1e-4): too large
    // alone. With a constant of 25 that preprocessing took out (columns it
    // fixed) the value printed is 25.0001 and the error 4e-12 of it; a
    // constant that cancels the terms (value 0) leaves them the size.
    struct Case {
        double printed;
        bool passes;
    };
    for (const Case& k : {Case{NAN, false}, Case{25.0001, true}, Case{-25.0001, true}, Case{0.0, false}}) {
        SCOPED_TRACE(k.printed);
        const Point p = point(1, 1, 1e-10, 0);
        IpmAccuracyView v = p.view();
        v.printedValue = k.printed;
        const double rel = ipm_relative_accuracy(v, 1.0);
        if (k.passes)
            EXPECT_LT(rel, 1e-11);
        else
            EXPECT_GT(rel, 1e-7);
    }
}

TEST(IpmAccuracy, TheSameInEveryUnit) {
    const double units[] = {1e-6, 1e-3, 1.0, 1e3, 1e6};
    const double base[3] = {ipm_relative_accuracy(point(1, 1, 1e-12, 0).view(), 1.0),
                            ipm_relative_accuracy(point(1, 1, 1e-10, 0).view(), 1.0),
                            ipm_relative_accuracy(point(1, 1, 0, 1e-12).view(), 1.0)};
    for (const double c : units) {
        for (const double t : units) {
            SCOPED_TRACE("objective x" + std::to_string(c) + ", column x" + std::to_string(t));
            // The run's objective unit follows the objective's factor.
            const double got[3] = {ipm_relative_accuracy(point(c, t, 1e-12, 0).view(), 1.0 / c),
                                   ipm_relative_accuracy(point(c, t, 1e-10, 0).view(), 1.0 / c),
                                   ipm_relative_accuracy(point(c, t, 0, 1e-12).view(), 1.0 / c)};
            // Equal up to the floors (1e-6 of the median terms, which a
            // change of units can move to another column).
            for (int k = 0; k < 3; ++k) EXPECT_NEAR(got[k], base[k], 0.02 * base[k]) << k;
        }
    }
}

TEST(IpmAccuracy, RowResidualsCountThroughTheirMultipliersInEveryUnitOfTheRow) {
    // The row x1 + x2 + s >= 1 times q (its side, value and residuals times
    // q, its multiplier over q). A primal residual of 1e-3 of the row
    // moves the objective by y 1e-3 = 1e-7, 5e-4 of its terms; an
    // inequality row's dual residual 1e-6 at s = 1 by 1e-6. Before, the
    // test left both out: a row the scaling had made small passed with an
    // absolute residual larger than its side. The columns' share stays
    // what it was.
    const double units[] = {1e-6, 1e-3, 1.0, 1e3, 1e6};
    for (const double q : units) {
        SCOPED_TRACE("row x" + std::to_string(q));
        for (const double primal : {0.0, 1e-12, 1e-3}) {
            for (const double dual : {0.0, 1e-6}) {
                Point p = point(1, 1, 0, 0);
                p.gl = {q};
                p.dgsl = {q * p.dgsl[0]};
                p.y = {p.y[0] / q};
                p.wl = {p.wl[0] / q};
                std::vector<double> re{q * primal}, s{q * (1.0 + p.dgsl[0] / q)};
                p.rls = {dual / q};
                IpmAccuracyView v = p.view();
                v.re = re.data();
                v.s = s.data();
                double rows = -1.0;
                const double r = ipm_relative_accuracy(v, 1.0, &rows);
                EXPECT_LT(r, 1e-8);
                if (primal < 1e-10 && dual == 0.0) EXPECT_LT(rows, 1e-8) << primal << " " << dual;
                else EXPECT_GT(rows, 100 * ipm_row_share_limit) << primal << " " << dual;
            }
        }
    }
}

TEST(IpmAccuracy, AnObjectiveThatIsZeroAtTheOptimumHasAReachableTest) {
    // min x, x >= 0 near x = 0: the objective's terms vanish with the gap;
    // the floor in the objective's units decides.
    std::vector<int32_t> ixl{1};
    for (const double unit : {1e-6, 1.0, 1e6}) {
        SCOPED_TRACE(unit);
        const double c = 1.0 / unit;
        for (const double x : {1e-20, 1e-6}) {
            std::vector<double> xs{x}, df{c}, aty{0}, rlx{0}, xl{0}, dg{x}, z{c};
            IpmAccuracyView v;
            v.n = 1, v.nlo = 1, v.ixl = ixl.data();
            v.x = xs.data(), v.df = df.data(), v.aty = aty.data(), v.rlx = rlx.data();
            v.xl = xl.data(), v.dgxl = dg.data(), v.zl = z.data();
            const double r = ipm_relative_accuracy(v, unit);
            if (x < 1e-10) EXPECT_LT(r, 1e-8);
            else EXPECT_GT(r, 1e-8);
        }
    }
}

TEST(IpmAccuracy, NoTestWithoutTheArrays) {
    IpmAccuracyView v;
    v.n = 3;
    EXPECT_EQ(ipm_relative_accuracy(v, 1.0), 0.0);
}

}  // namespace

TEST(IpmAccuracy, ErrorOfTheObjectiveAgainstThePrimalTermsAndTheirReach) {
    // A residual of 2e-12 moves the objective (1e-4) by 2e-8 of itself.
    // Over the primal and dual terms together (2e-4) it looked like 1e-8,
    // and with the floor in a unit where the penalty cost made it 1e-3 (ten
    // times the objective) like 2e-9: both passed a point whose objective
    // is off by twice the tolerance. The floor is held to 1e-6 of the
    // objective's reach over the bounds (x1 <= 2: 2e-4).
    for (const double unit : {1.0, 1e-3}) {
        SCOPED_TRACE("unit " + std::to_string(unit));
        const double c = 1.0 / unit;
        EXPECT_GT(ipm_relative_accuracy(point(1, 1, 2e-12, 0).view(), unit), 1.9e-8);
        EXPECT_LT(ipm_relative_accuracy(point(1, 1, 2e-12, 0).view(), unit, nullptr, IpmAccuracyScale::AllTerms),
                  1.1e-8);
        // The same in the objective's factor c that such a unit stands for.
        EXPECT_GT(ipm_relative_accuracy(point(c, 1, 2e-12, 0).view(), 1.0), 1.9e-8);
        EXPECT_LT(ipm_relative_accuracy(point(c, 1, 4e-13, 0).view(), 1.0), 1e-8);
    }
}

TEST(IpmAccuracy, LinearObjectiveWeighedAgainstTermsThatCannotCancel) {
    // min a - b + x over a - b + x >= 1, a and b free, 0 <= x <= 2: the
    // optimum is 1, the row's multiplier 1. At a = b = 1000 (part of the way
    // along the ray a = b, which costs nothing) the primal terms are 2001,
    // the value and the dual objective's terms 1. The row's slack gap
    // (5e-6) is what the value can be off by: 5e-6 of it, though 2.5e-9 of
    // the terms. A linear objective is held to the former; other
    // objectives keep the primal terms.
    std::vector<int32_t> ixl{3}, ixu{3}, isl{1};
    for (const double gap : {5e-6, 1e-12}) {
        SCOPED_TRACE(gap);
        std::vector<double> x{1000, 1000, 1}, df{1, -1, 1}, aty{1, -1, 1}, rlx{0, 0, 0};
        std::vector<double> xl{0}, xu{2}, dgxl{1}, dgxu{1}, zl{0}, zu{0};
        std::vector<double> gl{1}, dgsl{gap}, wl{1}, y{1}, rls{0}, s{1 + gap};
        IpmAccuracyView v;
        v.n = 3, v.mi = 1, v.nlo = 1, v.nup = 1, v.mlo = 1;
        v.ixl = ixl.data(), v.ixu = ixu.data(), v.isl = isl.data();
        v.x = x.data(), v.df = df.data(), v.aty = aty.data(), v.rlx = rlx.data();
        v.xl = xl.data(), v.xu = xu.data(), v.dgxl = dgxl.data(), v.dgxu = dgxu.data();
        v.zl = zl.data(), v.zu = zu.data(), v.gl = gl.data(), v.dgsl = dgsl.data(), v.wl = wl.data();
        v.y = y.data(), v.rls = rls.data(), v.s = s.data();
        const double terms = ipm_relative_accuracy(v, 1.0);
        v.linearObjective = true;
        const double value = ipm_relative_accuracy(v, 1.0);
        if (gap > 1e-9) {
            EXPECT_LT(terms, 1e-8);
            EXPECT_GT(value, 4e-6);
        } else {
            EXPECT_LT(value, 1e-8);
        }
    }
}
