// The quadratic loop after a refresh: dual infeasibility left in the
// superbasic reduced gradient is taken up by a Newton step instead of a
// pricing pass that never looks at it, and what a Newton step on refreshed
// data cannot remove ends the loop instead of more refreshes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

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

// Equality-constrained QPs shaped like the line-search SQP's subproblems
// far from a solution: free columns, rows of two entries, a Hessian
// diag(small) + sum of `rank` terms big v v' (a quasi-Newton matrix with a
// wide spectrum) and costs of 1e4. Steps of 1e5 and more make the rounding
// floor of a freshly computed reduced gradient 1e-7 to 1e-4, above the
// dual tolerance 1e-7; before the mend the loop alternated refresh and
// Newton step until its iteration limit (-70). The optimum is checked
// against the KKT system solved by elimination in long double.
struct StiffQp {
    int n, rank;
    double big, small, cost;
    unsigned seed;
};

TEST(SxQpRefresh, RoundingFloorAboveTheDualToleranceEndsOptimal) {
    const StiffQp cases[] = {
        {60, 6, 1e5, 0.5, 3e4, 1},   // floor about 5e-7: within 10 x toly
        {40, 4, 1e5, 0.1, 3e4, 1},   // about 3e-6
        {40, 4, 1e5, 0.05, 1e5, 1},  // about 2e-5
        {20, 2, 1e6, 0.01, 3e4, 2},
    };
    for (const StiffQp& c : cases) {
        SCOPED_TRACE(testing::Message() << "n " << c.n << " big " << c.big << " small " << c.small << " seed "
                                        << c.seed);
        std::mt19937_64 gen(c.seed);
        const auto unit = [&gen]() { return static_cast<double>(gen() >> 11) * 0x1.0p-53; };
        const int n = c.n, m = n / 2;
        std::vector<int> types(n, 4), rows, cols;
        std::vector<double> lower(n, 0.0), upper(n, 0.0), vals, rhs(m);
        std::vector<std::vector<double>> A(m, std::vector<double>(n, 0.0));
        for (int r = 0; r < m; ++r) {
            A[r][2 * r] = -2.4 + 0.1 * unit();
            A[r][2 * r + 1] = 2.0 + 0.1 * unit();
            for (int j : {2 * r, 2 * r + 1}) {
                rows.push_back(r);
                cols.push_back(j);
                vals.push_back(A[r][j]);
            }
            rhs[r] = -0.5 * unit();
        }
        std::vector<std::vector<double>> Q(n, std::vector<double>(n, 0.0));
        for (int i = 0; i < n; ++i) Q[i][i] = c.small * (1 + unit());
        for (int k = 0; k < c.rank; ++k) {
            std::vector<double> v(n);
            double norm = 0.0;
            for (double& x : v) {
                x = unit() - 0.5;
                norm += x * x;
            }
            const double w = c.big * (0.5 + unit()) / norm;
            for (int i = 0; i < n; ++i)
                for (int j = 0; j < n; ++j) Q[i][j] += w * v[i] * v[j];
        }
        std::vector<int> hr, hc;
        std::vector<double> hv, cost(n);
        for (int i = 0; i < n; ++i)
            for (int j = i; j < n; ++j) {
                hr.push_back(i);
                hc.push_back(j);
                hv.push_back(Q[i][j]);
            }
        for (double& x : cost) x = c.cost * (2 * unit() - 1);

        const int saved = sxQuietMarks;
        sxQuietMarks = 1;
        SxAD sx;
        int flag = 0, nLower = 0, nUpper = 0;
        std::vector<int> lowerList(n), upperList(n);
        double objective = 0.0;
        std::vector<double> x(n), duals(m), reduced(n);
        const int status = sx.reopt(0, 1, n, 0, types.data(), lower.data(), upper.data(), 0, m,
                                    static_cast<int>(vals.size()), rows.data(), cols.data(), vals.data(), rhs.data(),
                                    1, static_cast<int>(hv.size()), hr.data(), hc.data(), hv.data(), cost.data(),
                                    &flag, &objective, x.data(), duals.data(), reduced.data(), &nLower,
                                    lowerList.data(), &nUpper, upperList.data());
        sxQuietMarks = saved;
        EXPECT_EQ(status, 3);
        if (status != 3) continue;

        // [Q A'; A 0] [x; -y] = [-c; b] by Gaussian elimination with
        // partial pivoting.
        const int k = n + m;
        std::vector<std::vector<long double>> K(k, std::vector<long double>(k + 1, 0.0L));
        for (int i = 0; i < n; ++i) {
            for (int j = 0; j < n; ++j) K[i][j] = Q[i][j];
            for (int r = 0; r < m; ++r) K[i][n + r] = A[r][i];
            K[i][k] = -cost[i];
        }
        for (int r = 0; r < m; ++r) {
            for (int j = 0; j < n; ++j) K[n + r][j] = A[r][j];
            K[n + r][k] = rhs[r];
        }
        for (int col = 0; col < k; ++col) {
            int piv = col;
            for (int r = col + 1; r < k; ++r)
                if (std::fabs(K[r][col]) > std::fabs(K[piv][col])) piv = r;
            std::swap(K[col], K[piv]);
            for (int r = col + 1; r < k; ++r) {
                const long double f = K[r][col] / K[col][col];
                for (int j = col; j <= k; ++j) K[r][j] -= f * K[col][j];
            }
        }
        std::vector<long double> z(k);
        for (int r = k - 1; r >= 0; --r) {
            long double s = K[r][k];
            for (int j = r + 1; j < k; ++j) s -= K[r][j] * z[j];
            z[r] = s / K[r][r];
        }
        double scale = 0.0;
        for (int j = 0; j < n; ++j) scale = std::max(scale, static_cast<double>(std::fabs(z[j])));
        for (int j = 0; j < n; ++j) EXPECT_NEAR(x[j], static_cast<double>(z[j]), 1e-8 * scale) << j;
    }
}

}  // namespace

