// The candidate direction's basic part D_B = -B^-1 (a_q + S D_S): from the
// superbasic column cache while nS is below its threshold (10 by default,
// 0: always), else by one forward solve. Both ways give the same D_B.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "simplex/sx_ad.h"

namespace {

// min 1/2 sum_j h_j x_j^2 + c'x over free columns with three equality rows:
// at the optimum the three rows hold three basics and every other column is
// superbasic, so n = 12, 13, 14 leave nS = 9, 10, 11.
struct SolvedQp {
    SxAD sx;
    int status = 0;
    explicit SolvedQp(int n) {
        const int m = 3;
        std::vector<int> types(n, 4), rows, cols, hr(n), hc(n);
        std::vector<double> lower(n, 0.0), upper(n, 0.0), vals, h(n), cost(n);
        for (int r = 0; r < m; ++r)
            for (int j = 0; j < n; ++j) {
                rows.push_back(r);
                cols.push_back(j);
                vals.push_back(1.0 + std::fmod(0.37 * (r + 1) * (j + 2), 1.3) - (j % 3 == r ? 2.0 : 0.0));
            }
        for (int j = 0; j < n; ++j) {
            hr[j] = hc[j] = j;
            h[j] = 1.0 + 0.25 * j;
            cost[j] = std::sin(1.0 + j);
        }
        const double rhs[3] = {1.0, -2.0, 0.5};
        int flag = 0, nLower = 0, nUpper = 0;
        std::vector<int> lowerList(n), upperList(n);
        std::vector<double> x(n), reduced(n);
        double objective = 0.0, duals[3] = {};
        const int saved = sxQuietMarks;
        sxQuietMarks = 1;
        status = sx.reopt(0, 1, n, 0, types.data(), lower.data(), upper.data(), 0, m,
                          static_cast<int>(vals.size()), rows.data(), cols.data(), vals.data(), rhs, 1, n, hr.data(),
                          hc.data(), h.data(), cost.data(), &flag, &objective, x.data(), duals, reduced.data(),
                          &nLower, lowerList.data(), &nUpper, upperList.data());
        sxQuietMarks = saved;
    }
    // D for a fixed D_S (before its negation) and w = B^-1 a_q.
    std::vector<double> direction(int cacheBelow) {
        const int m = sx.nBasic_, nS = sx.nSuperbasic_;
        sx.sbCacheCandidateBelow_ = cacheBelow;
        sx.qpW_.setCount(m);
        for (int i = 0; i < m; ++i) sx.qpW_.data[i] = 0.5 - i;
        sx.qpD_.setCount(m + nS);
        for (int k = 0; k < nS; ++k) sx.qpD_.data[m + k] = std::cos(0.7 * k);
        sx.candidateDirection();
        return std::vector<double>(sx.qpD_.data, sx.qpD_.data + m + nS);
    }
};

TEST(SxQpCache, CachedAndSolvedCandidateDirectionsAgree) {
    for (int n : {12, 13, 14}) {
        SCOPED_TRACE(n);
        SolvedQp qp(n);
        ASSERT_EQ(qp.status, 3);
        const int m = qp.sx.nBasic_, nS = qp.sx.nSuperbasic_;
        ASSERT_EQ(m, 3);
        ASSERT_EQ(nS, n - 3);
        const std::vector<double> cached = qp.direction(0), solved = qp.direction(1);
        for (int i = 0; i < m + nS; ++i) EXPECT_NEAR(cached[i], solved[i], 1e-12 * (1.0 + std::fabs(solved[i])));
        // B D_B + S D_S = -B w: the row equations along the direction.
        std::vector<double> rowSum(m, 0.0);
        for (int p = 0; p < m + nS; ++p) qp.sx.addScaledColumnTo(solved[p], qp.sx.head_.data[p], rowSum.data());
        std::vector<double> bw(m, 0.0);
        for (int i = 0; i < m; ++i) qp.sx.addScaledColumnTo(0.5 - i, qp.sx.head_.data[i], bw.data());
        for (int i = 0; i < m; ++i) EXPECT_NEAR(rowSum[i], -bw[i], 1e-10);
    }
}

// The default threshold: with the cached columns spoiled, D_B still comes
// out right from nS = 10 on (forward solve) but not at nS = 9 (cache).
TEST(SxQpCache, CandidateDirectionUsesTheCacheBelowTenSuperbasics) {
    for (int n : {12, 13, 14}) {
        SCOPED_TRACE(n);
        SolvedQp qp(n);
        ASSERT_EQ(qp.status, 3);
        const int m = qp.sx.nBasic_, nS = qp.sx.nSuperbasic_;
        const std::vector<double> solved = qp.direction(1);
        for (int k = 0; k < nS; ++k) {
            SxVec<double>* c = qp.sx.superbasicColumn(k);
            ASSERT_NE(c, nullptr);
            for (int i = 0; i < c->count; ++i) c->data[i] *= 2.0;
        }
        const std::vector<double> byDefault = qp.direction(10);
        double apart = 0.0;
        for (int i = 0; i < m; ++i) apart = std::max(apart, std::fabs(byDefault[i] - solved[i]));
        if (nS < 10)
            EXPECT_GT(apart, 1e-6);
        else
            EXPECT_LT(apart, 1e-12);
    }
}

}  // namespace
