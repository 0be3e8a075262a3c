// The quadratic loop after a refresh: dual infeasibility left in the
// superbasic reduced gradient is taken up by a Newton step instead of a
// pricing pass that never looks at it.
#include <gtest/gtest.h>

#include <cmath>

#include "simplex/sx_ad.h"

namespace {

// An SQP subproblem met on the way to the optimum of hs039: four free
// columns, two equality rows with a tiny and a zero coefficient, a positive
// diagonal Hessian. The incrementally updated gradient leaves a superbasic
// reduced cost of about 2e-6 after the Newton steps; before the mend the
// loop refreshed and priced that point until its iteration limit (-70).
TEST(SxQpRefresh, StrictlyConvexEqualityQpWithATinyCoefficientEndsOptimal) {
    const int saved = sxQuietMarks;
    sxQuietMarks = 1;
    const int types[4] = {4, 4, 4, 4};
    const double lower[4] = {0, 0, 0, 0}, upper[4] = {0, 0, 0, 0};
    const int rows[8] = {0, 0, 0, 0, 1, 1, 1, 1}, cols[8] = {0, 1, 2, 3, 0, 1, 2, 3};
    const double a[2][4] = {{-3.1234302655670665, 1.0, -2.9553828445440591e-06, 0.0},
                            {2.0407287148033064, -1.0, 0.0, 0.0016515558116459161}};
    double vals[8];
    for (int k = 0; k < 8; ++k) vals[k] = a[rows[k]][cols[k]];
    const double rhs[2] = {0.024024590159484424, -0.0028216914991015655};
    const int hr[4] = {0, 1, 2, 3}, hc[4] = {0, 1, 2, 3};
    const double h[4] = {5.0418670912874468, 0.073033010695784412, 0.81481020628333378, 3.0181326979833476};
    const double cost[4] = {-1.0, 0.0, 0.0, 0.0};

    SxAD sx;
    int flag = 0, nLower = 0, nUpper = 0, lowerList[4], upperList[4];
    double objective = 0.0, x[4] = {}, duals[2] = {}, reduced[4] = {};
    const int status = sx.reopt(0, 1, 4, 0, types, lower, upper, 0, 2, 8, rows, cols, vals, rhs, 1, 4, hr, hc, h,
                                cost, &flag, &objective, x, duals, reduced, &nLower, lowerList, &nUpper, upperList);
    sxQuietMarks = saved;
    ASSERT_EQ(status, 3);
    EXPECT_EQ(flag, 1);
    // Feasible, and the objective's gradient H x + c lies in the row space:
    // g = A'y for the least-squares y of (A A') y = A g.
    double g[4];
    for (int j = 0; j < 4; ++j) g[j] = h[j] * x[j] + cost[j];
    for (int r = 0; r < 2; ++r) {
        double ax = 0.0;
        for (int j = 0; j < 4; ++j) ax += a[r][j] * x[j];
        EXPECT_NEAR(ax, rhs[r], 1e-12);
    }
    double aat[2][2] = {}, ag[2] = {};
    for (int r = 0; r < 2; ++r)
        for (int j = 0; j < 4; ++j) {
            ag[r] += a[r][j] * g[j];
            for (int q = 0; q < 2; ++q) aat[r][q] += a[r][j] * a[q][j];
        }
    const double det = aat[0][0] * aat[1][1] - aat[0][1] * aat[1][0];
    const double y0 = (ag[0] * aat[1][1] - aat[0][1] * ag[1]) / det;
    const double y1 = (aat[0][0] * ag[1] - aat[1][0] * ag[0]) / det;
    for (int j = 0; j < 4; ++j) EXPECT_NEAR(g[j], a[0][j] * y0 + a[1][j] * y1, 1e-8) << j;
}

}  // namespace
