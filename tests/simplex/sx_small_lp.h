// Test helper: small LPs loaded into a simplex object with a dense copy of
// the loaded matrix, hand-made bases and dense linear algebra to check
// against.
#pragma once
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "simplex/sx_ad.h"

namespace sxtest {

using Dense = std::vector<std::vector<double>>;

// x := M^-1 b by Gaussian elimination with partial pivoting; false when M is
// singular.
inline bool dense_solve(Dense M, std::vector<double> b, std::vector<double>& x) {
    const int n = static_cast<int>(M.size());
    for (int c = 0; c < n; ++c) {
        int p = c;
        for (int r = c + 1; r < n; ++r)
            if (std::fabs(M[r][c]) > std::fabs(M[p][c])) p = r;
        if (std::fabs(M[p][c]) < 1e-9) return false;
        std::swap(M[p], M[c]);
        std::swap(b[p], b[c]);
        for (int r = c + 1; r < n; ++r) {
            const double f = M[r][c] / M[c][c];
            for (int k = c; k < n; ++k) M[r][k] -= f * M[c][k];
            b[r] -= f * b[c];
        }
    }
    x.assign(n, 0.0);
    for (int r = n - 1; r >= 0; --r) {
        double s = b[r];
        for (int k = r + 1; k < n; ++k) s -= M[r][k] * x[k];
        x[r] = s / M[r][r];
    }
    return true;
}

inline Dense transpose(const Dense& M) {
    Dense T(M[0].size(), std::vector<double>(M.size()));
    for (size_t i = 0; i < M.size(); ++i)
        for (size_t j = 0; j < M[i].size(); ++j) T[j][i] = M[i][j];
    return T;
}

// A random LP of nr rows and ns structural columns; rows with even index
// have a slack column (kind 1), odd rows get an artificial. Dense copy of
// the loaded matrix (slacks and artificials -1 in their rows).
struct SmallLp {
    SxAD a;
    int nr, ns, nc = 0;
    Dense A;  // nr x columns
    std::mt19937 rng;

    SmallLp(int rows, int structurals, unsigned seed) : nr(rows), ns(structurals), rng(seed) {
        std::uniform_real_distribution<double> u(-2.0, 2.0);
        std::uniform_real_distribution<double> u01(0.0, 1.0);
        const int nSlack = (nr + 1) / 2;
        const int nLoaded = ns + nSlack;
        a.colKind_.zeros(nLoaded);
        SxVec<int> r, c;
        SxVec<double> v;
        for (int j = 0; j < ns; ++j)
            for (int i = 0; i < nr; ++i)
                if (u01(rng) < 0.45 || i == j % nr) {
                    r.push(i);
                    c.push(j);
                    v.push(u(rng) + (u(rng) > 0 ? 0.5 : -0.5));
                }
        for (int t = 0; t < nSlack; ++t) {
            a.colKind_[ns + t] = 1;
            r.push(2 * t);
            c.push(ns + t);
            v.push(-1.0);
        }
        a.loadMatrix(nLoaded, nr, r, c, v);
        nc = a.numCols();
        A.assign(nr, std::vector<double>(nc, 0.0));
        for (int j = 0; j < nc; ++j)
            for (int k = 0; k < a.A_->count[j]; ++k) A[a.A_->colRows(j)[k]][j] += a.A_->colValues(j)[k];
        a.cost_.zeros(nc);
        a.lower_.zeros(nc);
        a.upper_.zeros(nc);
        for (int j = 0; j < ns; ++j) {
            a.cost_[j] = u(rng);
            a.lower_[j] = u(rng);
            a.upper_[j] = a.lower_[j] + 3.0;
        }
        std::vector<double> rhs(nr);
        for (int i = 0; i < nr; ++i) rhs[i] = i % 2 ? u(rng) : 0.0;
        a.rowConst_.assignArray(nr, rhs.data());
    }
    // Header: the given basic columns, then every other column nonbasic with
    // the status pattern -91, 91, 0, 10 (valued 0.75).
    void setBasis(const std::vector<int>& basic) {
        a.head_.count = 0;
        a.nbStatus_.count = 0;
        for (int j : basic) a.head_.push(j);
        const int codes[4] = {kNbLower, kNbUpper, kNbZero, kNbValued};
        int t = 0;
        for (int j = 0; j < nc; ++j)
            if (std::find(basic.begin(), basic.end(), j) == basic.end()) {
                a.head_.push(j);
                a.nbStatus_.push(codes[t++ % 4]);
            }
        a.nBasic_ = static_cast<int>(basic.size());
        a.nNonbasic_ = a.head_.count - a.nBasic_;
        a.value_.fill(a.head_.count, 0.75);
    }
    Dense basisMatrix() const {
        Dense B(nr, std::vector<double>(nr, 0.0));
        for (int i = 0; i < nr; ++i)
            for (int k = 0; k < nr; ++k) B[i][k] = A[i][a.head_[k]];
        return B;
    }
    // A random nonsingular basis mixing structural and slack/artificial columns.
    std::vector<int> randomBasis() {
        for (;;) {
            std::vector<int> cols(nc);
            for (int j = 0; j < nc; ++j) cols[j] = j;
            std::shuffle(cols.begin(), cols.end(), rng);
            cols.resize(nr);
            setBasis(cols);
            std::vector<double> x;
            if (dense_solve(basisMatrix(), std::vector<double>(nr, 1.0), x)) return cols;
        }
    }
};

inline void expect_near(const std::vector<double>& want, const double* got, int n, const char* what) {
    ASSERT_EQ(static_cast<int>(want.size()), n) << what;
    for (int k = 0; k < n; ++k) EXPECT_NEAR(got[k], want[k], 1e-9 * (1 + std::fabs(want[k]))) << what << " " << k;
}

}  // namespace sxtest

using namespace sxtest;
