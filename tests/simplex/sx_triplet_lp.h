// Test helper: linear programs as triplets in the form the re-optimisation
// entry takes (every row an equality A x = b; inequality rows get an
// explicit bounded slack column), read from MPS files or written by hand.
#pragma once
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "simplex/sx_ad.h"
#include "tools/mps_read.h"

namespace sxre {

// Bound-type code of a column with these bounds (infinite sides absent).
inline int code_of(double l, double u) {
    const bool hl = std::isfinite(l), hu = std::isfinite(u);
    if (hl && hu) return l == u ? 0 : 1;
    if (hl) return 2;
    if (hu) return 3;
    return 4;
}

struct TripletLp {
    int n = 0, m = 0;
    std::vector<int> type;
    std::vector<double> lo, up, cost, rhs;
    std::vector<int> ri, ci;
    std::vector<double> v;
    double objConstant = 0.0;

    int addColumn(double l, double u, double c) {
        type.push_back(code_of(l, u));
        lo.push_back(std::isfinite(l) ? l : 0.0);
        up.push_back(std::isfinite(u) ? u : 0.0);
        cost.push_back(c);
        return n++;
    }
    void setBounds(int j, double l, double u) {
        type[j] = code_of(l, u);
        lo[j] = std::isfinite(l) ? l : 0.0;
        up[j] = std::isfinite(u) ? u : 0.0;
    }
    // l <= sum a_k x_{cols_k} <= u through a slack column s: a'x - s = 0.
    int addRow(const std::vector<int>& cols, const std::vector<double>& a, double l, double u) {
        const int s = addColumn(l, u, 0.0);
        for (size_t k = 0; k < cols.size(); ++k) entry(m, cols[k], a[k]);
        entry(m, s, -1.0);
        rhs.push_back(0.0);
        return m++;
    }
    void entry(int i, int j, double a) {
        ri.push_back(i);
        ci.push_back(j);
        v.push_back(a);
    }
};

inline TripletLp from_mps(const std::string& file) {
    mpsread::Problem p;
    std::string err;
    TripletLp lp;
    EXPECT_TRUE(mpsread::read_mps(std::string(KELVO_TEST_DATA_DIR) + "/bench/netlib/" + file, p, &err))
        << err;
    for (int j = 0; j < p.cols(); ++j) lp.addColumn(p.colLower[j], p.colUpper[j], p.sense * p.cost[j]);
    std::vector<std::vector<int>> cols(p.rows());
    std::vector<std::vector<double>> vals(p.rows());
    for (const auto& t : p.A) {
        cols[t.row].push_back(t.col);
        vals[t.row].push_back(t.value);
    }
    for (int i = 0; i < p.rows(); ++i)
        if (p.rowType[i] != 'N') lp.addRow(cols[i], vals[i], p.rowLower[i], p.rowUpper[i]);
    lp.objConstant = p.objConstant;
    return lp;
}

struct Result {
    int status = 0, flag = 0;
    double obj = 0;
    std::vector<double> x, y, d;
    std::vector<int> atLower, atUpper;
};

// One call of the re-optimisation entry with the whole problem.
inline Result reopt(SxAD& a, const TripletLp& lp, int resetQuad = 0, int nQuad = 0) {
    Result r;
    r.x.assign(lp.n, 0.0);
    r.y.assign(lp.m, 0.0);
    r.d.assign(lp.n, 0.0);
    r.atLower.assign(lp.n, -1);
    r.atUpper.assign(lp.n, -1);
    int nl = 0, nu = 0;
    const int qr = 0, qc = 0;
    const double qv = 1.0;
    r.status = a.reopt(0, 1, lp.n, 0, lp.type.data(), lp.lo.data(), lp.up.data(), 0, lp.m,
                       static_cast<int>(lp.v.size()), lp.ri.data(), lp.ci.data(), lp.v.data(),
                       lp.rhs.data(), resetQuad, nQuad, &qr, &qc, &qv, lp.cost.data(), &r.flag,
                       &r.obj, r.x.data(), r.y.data(), r.d.data(), &nl, r.atLower.data(), &nu,
                       r.atUpper.data());
    r.atLower.resize(nl);
    r.atUpper.resize(nu);
    return r;
}

// Largest violation of rows and bounds at x.
inline double max_violation(const TripletLp& lp, const std::vector<double>& x) {
    std::vector<double> act(lp.m, 0.0);
    for (size_t k = 0; k < lp.v.size(); ++k) act[lp.ri[k]] += lp.v[k] * x[lp.ci[k]];
    double worst = 0.0;
    for (int i = 0; i < lp.m; ++i) worst = std::max(worst, std::fabs(act[i] - lp.rhs[i]));
    for (int j = 0; j < lp.n; ++j) {
        const int t = lp.type[j];
        if (t <= 2) worst = std::max(worst, lp.lo[j] - x[j]);
        if (t <= 1 || t == 3) worst = std::max(worst, x[j] - lp.up[j]);
    }
    return worst;
}

inline void expect_rel(double want, double got, double tol, const char* what) {
    EXPECT_LE(std::fabs(got - want), tol * (1.0 + std::fabs(want))) << what << ": " << got << " vs " << want;
}

}  // namespace sxre
