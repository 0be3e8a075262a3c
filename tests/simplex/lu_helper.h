// Test helper: loads a matrix given by sparse columns into an SxLU (columns
// into lFactor, row lists into rowPattern) and checks results against the
// dense matrix.
#pragma once
#include <cmath>
#include <memory>
#include <random>
#include <tuple>
#include <utility>
#include <vector>

#include "simplex/sx_lu.h"

struct LuTestMatrix {
    int m = 0;
    // cols[c] = (row, value) entries of factor column c.
    std::vector<std::vector<std::pair<int, double>>> cols;

    explicit LuTestMatrix(int order = 0) : m(order), cols(order) {}
    void add(int row, int col, double v) { cols[col].push_back({row, v}); }
    std::vector<std::vector<double>> dense() const {
        std::vector<std::vector<double>> d(m, std::vector<double>(m, 0.0));
        for (int c = 0; c < m; ++c)
            for (auto& e : cols[c]) d[e.first][c] += e.second;
        return d;
    }
};

// Column storage with exactly the needed capacities (spare slots per column
// are added with `spare`).
inline void lu_load(SxLU& lu, const LuTestMatrix& M, int spare = 0) {
    const int m = M.m;
    if (lu.dim != m) lu.init(m);
    lu.lFactor = std::make_unique<SxColMatrix<double>>();
    lu.rowPattern = std::make_unique<SxColPattern>();
    SxColMatrix<double>& A = *lu.lFactor;
    SxColPattern& P = *lu.rowPattern;
    std::vector<int> rowCount(m, 0);
    int nnz = 0;
    for (int c = 0; c < m; ++c) {
        nnz += static_cast<int>(M.cols[c].size());
        for (auto& e : M.cols[c]) rowCount[e.first] += 1;
    }
    A.init(m, m, nnz + spare * m + 1);
    P.init(m, m, nnz + spare * m + 1);
    for (int c = 0; c < m; ++c) {
        A.capacity[c] = static_cast<int>(M.cols[c].size()) + spare;
        P.capacity[c] = rowCount[c] + spare;
    }
    A.rebuildStarts();
    P.rebuildStarts();
    for (int c = 0; c < m; ++c)
        for (auto& e : M.cols[c]) {
            A.append(c, e.first, e.second);
            P.append(e.first, c);
        }
}

// Loads and factorises with work vectors of the right size.
inline int lu_factor(SxLU& lu, const LuTestMatrix& M, double u, int spare = 0) {
    lu_load(lu, M, spare);
    SxVec<int> cand;
    SxVec<double> thr;
    cand.zeros(M.m);
    thr.zeros(M.m);
    return lu.factor(cand, thr, u);
}

// A random sparse nonsingular matrix: a strong diagonal under a random
// column permutation, plus off-diagonal entries of the given density.
inline LuTestMatrix lu_random_matrix(int m, double density, unsigned seed) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> u01(0.0, 1.0);
    std::vector<int> perm(m);
    for (int i = 0; i < m; ++i) perm[i] = i;
    std::shuffle(perm.begin(), perm.end(), rng);
    LuTestMatrix M(m);
    for (int c = 0; c < m; ++c) {
        const int diagRow = perm[c];
        for (int r = 0; r < m; ++r) {
            if (r == diagRow) {
                M.add(r, c, (u01(rng) < 0.5 ? -1 : 1) * (2.0 + 3.0 * u01(rng)));
            } else if (u01(rng) < density) {
                M.add(r, c, 2.0 * u01(rng) - 1.0);
            }
        }
    }
    return M;
}

// Normwise relative residual of M^T x = rhs, (M^T x)[c] = sum_i M[i][c] x[i]:
// max |M^T x - rhs| / (||M^T|| ||x|| + ||rhs||) in the max norm.
inline double residual_mt(const LuTestMatrix& M, const std::vector<double>& x,
                          const std::vector<double>& rhs) {
    double worst = 0.0, normM = 0.0, normX = 0.0, normB = 0.0;
    for (int c = 0; c < M.m; ++c) {
        double s = 0.0, rowSum = 0.0;
        for (auto& e : M.cols[c]) {
            s += e.second * x[e.first];
            rowSum += std::fabs(e.second);
        }
        worst = std::max(worst, std::fabs(s - rhs[c]));
        normM = std::max(normM, rowSum);
        normX = std::max(normX, std::fabs(x[c]));
        normB = std::max(normB, std::fabs(rhs[c]));
    }
    const double scale = normM * normX + normB;
    return scale > 0.0 ? worst / scale : worst;
}

// The same for M x = rhs (x by column, rhs by row).
inline double residual_m(const LuTestMatrix& M, const std::vector<double>& x,
                         const std::vector<double>& rhs) {
    std::vector<double> s(M.m, 0.0), rowSum(M.m, 0.0);
    double normX = 0.0;
    for (int c = 0; c < M.m; ++c) {
        normX = std::max(normX, std::fabs(x[c]));
        for (auto& e : M.cols[c]) {
            s[e.first] += e.second * x[c];
            rowSum[e.first] += std::fabs(e.second);
        }
    }
    double worst = 0.0, normM = 0.0, normB = 0.0;
    for (int r = 0; r < M.m; ++r) {
        worst = std::max(worst, std::fabs(s[r] - rhs[r]));
        normM = std::max(normM, rowSum[r]);
        normB = std::max(normB, std::fabs(rhs[r]));
    }
    const double scale = normM * normX + normB;
    return scale > 0.0 ? worst / scale : worst;
}

inline double max_abs(const std::vector<double>& v) {
    double m = 0.0;
    for (double x : v) m = std::max(m, std::fabs(x));
    return m;
}

inline bool lu_marks_clear(const SxLU& lu) {
    for (int i = 0; i < lu.mark.count; ++i)
        if (lu.mark[i] != -1) return false;
    return true;
}

// A lower-triangular matrix in natural order: diagonal 1 + i/8, a full
// subdiagonal (so singleton steps take row and column i at step i) and the
// extra entries given as (row, col, value) with row > col.
inline LuTestMatrix lu_natural_matrix(int m, const std::vector<std::tuple<int, int, double>>& extra) {
    LuTestMatrix M(m);
    for (int i = 0; i < m; ++i) {
        M.add(i, i, 1.0 + i / 8.0);
        if (i > 0) M.add(i, i - 1, 0.5);
    }
    for (auto& e : extra) M.add(std::get<0>(e), std::get<1>(e), std::get<2>(e));
    return M;
}

// The work storage of the sparse lower solves is clean.
inline bool lower_storage_clean() {
    for (int i = 0; i < ltState.count; ++i)
        if (ltState[i] != -9) return false;
    for (int i = 0; i < ltOutPos.count; ++i)
        if (ltOutPos[i] != -1) return false;
    return true;
}
