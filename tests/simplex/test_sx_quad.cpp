#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "simplex/sx_ad.h"
#include "sx_small_lp.h"

namespace {

struct Trip {
    std::vector<int> r, c;
    std::vector<double> v;
    void add(int i, int j, double x) {
        r.push_back(i);
        c.push_back(j);
        v.push_back(x);
    }
    void loadInto(SxAD& a) const { a.loadQuadratic(static_cast<int>(v.size()), r.data(), c.data(), v.data()); }
};

// Dense Q of order n from triplets (pairs summed, symmetric).
Dense dense_q(const Trip& t, int n) {
    Dense Q(n, std::vector<double>(n, 0.0));
    for (size_t k = 0; k < t.v.size(); ++k) {
        Q[t.r[k]][t.c[k]] += t.v[k];
        if (t.r[k] != t.c[k]) Q[t.c[k]][t.r[k]] += t.v[k];
    }
    return Q;
}

std::vector<double> mat_vec(const Dense& M, const std::vector<double>& x) {
    std::vector<double> y(M.size(), 0.0);
    for (size_t i = 0; i < M.size(); ++i)
        for (size_t j = 0; j < x.size(); ++j) y[i] += M[i][j] * x[j];
    return y;
}

double dot(const std::vector<double>& a, const std::vector<double>& b) {
    double s = 0.0;
    for (size_t i = 0; i < a.size(); ++i) s += a[i] * b[i];
    return s;
}

void expect_rel(double got, double want, double tol, const char* what) {
    EXPECT_NEAR(got, want, tol * (std::fabs(want) + 1.0)) << what;
}

// A random symmetric Q over n columns: a band block, general off-diagonal
// entries, a diagonal dominant enough to be positive definite, some pairs
// split into two triplets (either order). Diagonal only when `diagonal`.
Trip random_q(int n, std::mt19937& rng, bool diagonal) {
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    Trip t;
    for (int j = 0; j < n; ++j) t.add(j, j, 6.0 + u(rng));
    if (diagonal) return t;
    // Band: rows j-1, j, j+1 of the columns 2 .. n/2.
    for (int j = 2; j < n / 2; ++j) t.add(j - 1, j, 0.5 * u(rng));
    // General entries, one split in two halves of the other order.
    for (int k = 0; k < n; ++k) {
        const int i = static_cast<int>(rng() % n), j = static_cast<int>(rng() % n);
        if (i == j || std::abs(i - j) == 1) continue;
        const double x = 0.5 * u(rng);
        if (k % 3 == 0) {
            t.add(i, j, 0.5 * x);
            t.add(j, i, 0.5 * x);
        } else {
            t.add(i, j, x);
        }
    }
    return t;
}

}  // namespace

TEST(SxQuadStorage, ModesAndColumnKinds) {
    {
        SxAD a;
        Trip t;
        t.add(0, 0, 2.0);
        t.add(3, 3, 5.0);
        t.loadInto(a);
        EXPECT_EQ(a.quadMode_, 2);
        EXPECT_EQ(a.quadMatrix_, nullptr);
        EXPECT_EQ(a.quadColumn_[0], 1);
        EXPECT_EQ(a.quadColumn_[3], 1);
        EXPECT_EQ(a.quadColumn_[1], 0);
        SxVec<double> x, g;
        const double xs[4] = {1.5, 7.0, 9.0, -2.0};
        x.assignArray(4, xs);
        a.quadProduct(x, g);
        const double want[4] = {3.0, 0.0, 0.0, -10.0};
        for (int j = 0; j < 4; ++j) EXPECT_EQ(g[j], want[j]);
        EXPECT_EQ(a.quadForm(xs), 2.0 * 2.25 + 5.0 * 4.0);
    }
    {
        SxAD a;
        Trip t;
        t.add(0, 3, 1.5);
        t.loadInto(a);
        EXPECT_EQ(a.quadMode_, 1);
        ASSERT_NE(a.quadMatrix_, nullptr);
        EXPECT_EQ(a.quadColumn_[0], 9);
        EXPECT_EQ(a.quadColumn_[3], 9);
        EXPECT_EQ(a.quadMatrix_->count[0], 1);
        EXPECT_EQ(a.quadMatrix_->count[3], 1);
        EXPECT_EQ(a.quadEntry(0, 3), 1.5);
        EXPECT_EQ(a.quadEntry(3, 0), 1.5);
        EXPECT_EQ(a.quadEntry(0, 0), 0.0);
    }
    {
        // A zero triplet neither counts nor widens the span.
        SxAD a;
        Trip t;
        t.add(1, 1, 2.0);
        t.add(0, 7, 0.0);
        t.loadInto(a);
        EXPECT_EQ(a.quadMode_, 2);
        EXPECT_EQ(a.quadLast_, 1);
        EXPECT_EQ(a.quadSpan_, 2);
        SxAD b;
        Trip z;
        z.add(2, 2, 0.0);
        z.loadInto(b);
        EXPECT_EQ(b.quadMode_, 0);
        EXPECT_EQ(b.quadSpan_, 0);
    }
    {
        // Column 3 with rows 2, 3, 4: a band; column 2 with row 3 only.
        SxAD a;
        Trip t;
        t.add(4, 3, 0.25);
        t.add(3, 3, 1.0);
        t.add(2, 3, -0.5);
        t.loadInto(a);
        EXPECT_EQ(a.quadColumn_[3], 2);
        EXPECT_EQ(a.quadColumn_[2], 9);
        EXPECT_EQ(a.quadColumn_[4], 9);
        // Band entries sit at (row - first row).
        const SxColMatrix<double>& Q = *a.quadMatrix_;
        const int* rows = Q.colRows(3);
        const double* vals = Q.colValues(3);
        EXPECT_EQ(rows[0], 2);
        EXPECT_EQ(rows[1], 3);
        EXPECT_EQ(rows[2], 4);
        EXPECT_EQ(vals[0], -0.5);
        EXPECT_EQ(vals[1], 1.0);
        EXPECT_EQ(vals[2], 0.25);
        EXPECT_EQ(a.quadDiag_[3], 1.0);
    }
    {
        // Rows {2, 2, 4} in column 5 (one repeat in the other order): the
        // repeat is summed, so the column is general with two entries.
        SxAD a;
        Trip t;
        t.add(2, 5, 1.0);
        t.add(5, 2, 0.5);
        t.add(4, 5, 3.0);
        t.loadInto(a);
        EXPECT_EQ(a.quadColumn_[5], 9);
        EXPECT_EQ(a.quadMatrix_->count[5], 2);
        EXPECT_EQ(a.quadEntry(2, 5), 1.5);
        EXPECT_EQ(a.quadEntry(5, 2), 1.5);
        EXPECT_EQ(a.quadEntry(3, 5), 0.0);
        EXPECT_EQ(a.quadEntry(4, 5), 3.0);
        const double x[6] = {0, 0, 1.0, 1.0, 1.0, 1.0};
        EXPECT_EQ(a.quadForm(x), 2.0 * (1.5 + 3.0));
    }
}

TEST(SxQuadStorage, ProductsMatchDenseAlgebra) {
    std::mt19937 rng(21);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    for (bool diagonal : {false, true}) {
        for (int n : {1, 5, 40}) {
            SCOPED_TRACE(testing::Message() << "n " << n << " diagonal " << diagonal);
            const Trip t = random_q(n, rng, diagonal);
            SxAD a;
            t.loadInto(a);
            EXPECT_EQ(a.quadMode_, diagonal || n == 1 ? 2 : 1);
            const Dense Q = dense_q(t, n);
            for (int i = 0; i < n; ++i)
                for (int j = 0; j < n; ++j) ASSERT_EQ(a.quadEntry(i, j), Q[i][j]) << i << "," << j;
            std::vector<double> x(n);
            for (int j = 0; j < n; ++j) x[j] = j % 4 == 1 ? 0.0 : u(rng);
            SxVec<double> xv, g;
            xv.assignArray(n, x.data());
            a.quadProduct(xv, g);
            const std::vector<double> want = mat_vec(Q, x);
            for (int j = 0; j < n; ++j) expect_rel(g[j], want[j], 1e-12, "Qx");
            expect_rel(a.quadForm(x.data()), dot(x, want), 1e-12, "x'Qx");
        }
    }
}

namespace {

// A small LP with a basis, nS superbasics and Q over every column; dense
// B^-1 a_j, null-space columns and Q to check against.
struct QuadCase {
    SmallLp lp;
    Trip t;
    Dense Q;
    int m, nS;
    QuadCase(unsigned seed, bool diagonal, int superbasics)
        : lp(6, 10, seed), m(6), nS(superbasics) {
        std::mt19937 rng(seed * 7 + 1);
        lp.randomBasis();
        t = random_q(lp.nc, rng, diagonal);
        t.loadInto(lp.a);
        Q = dense_q(t, lp.nc);
        EXPECT_EQ(lp.a.refactor(), 1);
        lp.a.nSuperbasic_ = nS;
        for (int k = 0; k < nS; ++k) lp.a.nbStatus_[k] = kNbValued;
    }
    std::vector<double> w(int j) {  // B^-1 a_j by basic position
        std::vector<double> col(m), out;
        for (int i = 0; i < m; ++i) col[i] = lp.A[i][j];
        EXPECT_TRUE(dense_solve(lp.basisMatrix(), col, out));
        return out;
    }
    // Full vector over columns: e_j (j >= 0) + sum of z over positions.
    std::vector<double> full(int j, const std::vector<double>& z) {
        std::vector<double> v(lp.nc, 0.0);
        if (j >= 0) v[j] = 1.0;
        for (size_t i = 0; i < z.size(); ++i) v[lp.a.head_[static_cast<int>(i)]] += z[i];
        return v;
    }
    std::vector<double> nullColumn(int j) {
        std::vector<double> z = w(j);
        for (double& x : z) x = -x;
        return full(j, z);
    }
    int super(int k) { return lp.a.head_[m + k]; }
};

}  // namespace

TEST(SxQuadBasis, GradientCurvatureCouplingAndReducedHessianMatchDense) {
    for (bool diagonal : {false, true}) {
        for (unsigned seed = 1; seed <= 4; ++seed) {
            SCOPED_TRACE(testing::Message() << "seed " << seed << " diagonal " << diagonal);
            QuadCase qc(seed, diagonal, 3);
            SxAD& a = qc.lp.a;
            const int m = qc.m, nS = qc.nS, n = qc.lp.nc;
            std::mt19937 rng(seed);
            std::uniform_real_distribution<double> u(-1.0, 1.0);
            const int j = a.head_[m + nS + 1];  // a nonbasic, non-superbasic column

            // Gradient updates over basic and superbasic positions.
            std::vector<double> z(m + nS);
            for (double& x : z) x = u(rng);
            SxVec<double> zv, g;
            zv.assignArray(m + nS, z.data());
            std::vector<double> g0(n);
            for (double& x : g0) x = u(rng);
            g.assignArray(n, g0.data());
            a.quadGradientAxpy(0.3, j, zv, g);
            a.quadGradientStep(-1, j, zv, g);
            const std::vector<double> q = mat_vec(qc.Q, qc.full(j, z));
            for (int i = 0; i < n; ++i) expect_rel(g[i], g0[i] - 0.7 * q[i], 1e-12, "gradient");

            // Curvature and coupling along the candidate's own direction.
            std::vector<double> zb = qc.w(j);
            for (double& x : zb) x = -x;
            SxVec<double> zbv, c;
            zbv.assignArray(m, zb.data());
            const std::vector<double> zq = qc.full(j, zb);
            const std::vector<double> Qzq = mat_vec(qc.Q, zq);
            const double delta = dot(zq, Qzq);
            expect_rel(a.quadCurvature(j, zbv), delta, 1e-12, "curvature");
            // The size of its terms, |z|'|Q||z|, with the signs taken out.
            double size = 0.0;
            for (int r = 0; r < n; ++r)
                for (int k = 0; k < n; ++k) size += std::fabs(zq[r] * qc.Q[r][k] * zq[k]);
            expect_rel(a.quadCurvatureScale(j, zbv), size, 1e-12, "curvature scale");
            const int any = a.quadCoupling(j, zbv, c);
            ASSERT_EQ(c.count, nS + 1);
            int wantAny = 0;
            for (int k = 0; k < nS; ++k) {
                const double ck = dot(qc.nullColumn(qc.super(k)), Qzq);
                expect_rel(c[k], ck, 1e-11, "coupling");
                wantAny |= ck != 0.0;
            }
            EXPECT_EQ(any, wantAny);
            expect_rel(c[nS], delta, 1e-12, "coupling delta");

            // Reduced Hessian through the factor: R'R = Z'QZ.
            ASSERT_EQ(a.refactorHessian(), 1);
            EXPECT_EQ(a.hessValid_, 1);
            for (int r = 0; r < nS; ++r)
                for (int k = 0; k < nS; ++k) {
                    const double h = dot(qc.nullColumn(qc.super(r)), mat_vec(qc.Q, qc.nullColumn(qc.super(k))));
                    expect_rel(a.hessFactor_->element(r, k), h, 1e-11, "Z'QZ");
                }

            // Null-space column over all columns.
            SxVec<double> nz;
            a.nullSpaceColumn(j, nz);
            const std::vector<double> want = qc.nullColumn(j);
            ASSERT_EQ(nz.count, n);
            for (int i = 0; i < n; ++i) expect_rel(nz[i], want[i], 1e-12, "null-space column");

            // Block of Q between superbasics and a tracked list.
            SxVec<int> tracked;
            for (int col : {j, qc.super(0), 0}) tracked.push(col);
            a.quadSuperbasicBlock(tracked);
            for (int k = 0; k < tracked.count; ++k) {
                std::vector<double> got(nS, 0.0);
                for (int e = 0; e < a.quadBlock_.count[k]; ++e) {
                    EXPECT_NE(a.quadBlock_.colValues(k)[e], 0.0);
                    got[a.quadBlock_.colRows(k)[e]] = a.quadBlock_.colValues(k)[e];
                }
                for (int s = 0; s < nS; ++s) EXPECT_EQ(got[s], qc.Q[qc.super(s)][tracked[k]]);
            }
        }
    }
}

TEST(SxQuadBasis, CouplingThroughQWhenTheColumnIsEmptyInTheActiveRows) {
    // A column without matrix entries still couples with a superbasic
    // variable through Q; the coupling must not be reported as zero.
    SmallLp lp(3, 4, 2);
    SxAD& a = lp.a;
    lp.randomBasis();
    ASSERT_EQ(a.refactor(), 1);
    // Empty column: the last nonbasic one with its entries removed.
    const int j = a.head_[a.nBasic_ + a.nNonbasic_ - 1];
    a.A_->count[j] = 0;
    const int v = a.head_[a.nBasic_];
    Trip t;
    t.add(j, j, 2.0);
    t.add(v, v, 3.0);
    t.add(v, j, 0.5);
    t.loadInto(a);
    a.nSuperbasic_ = 1;
    SxVec<double> z, c;
    z.zeros(a.nBasic_);
    EXPECT_EQ(a.quadCurvature(j, z), 2.0);
    EXPECT_EQ(a.quadCoupling(j, z, c), 1);
    EXPECT_EQ(c[1], 2.0);
    // Q e_j is zero on the basic variables, so c[0] = Q[v][j].
    EXPECT_NEAR(c[0], 0.5, 1e-12);
}

TEST(SxQuadBasis, CurvatureWithoutQuadraticTermsIsZeroAndASingularHessianFails) {
    QuadCase qc(3, false, 2);
    SxAD& a = qc.lp.a;
    // Q on one column that is neither superbasic nor basic.
    const int only = a.head_[qc.m + 4];
    Trip t;
    t.add(only, only, 1.0);
    t.loadInto(a);
    SxVec<double> z;
    z.zeros(qc.m);
    const int j = a.head_[qc.m + 3];
    EXPECT_EQ(a.quadCurvature(j, z), 0.0);
    // Z'QZ is zero on the superbasics: the factorisation fails, the state is
    // broken and the factor is no longer valid.
    a.hessState_ = 1;
    EXPECT_EQ(a.refactorHessian(), 0);
    EXPECT_EQ(a.hessState_, -9);
    EXPECT_EQ(a.hessValid_, 0);
}

TEST(SxQuadBasis, ObjectiveAndGradientAddTheQuadraticPart) {
    QuadCase qc(5, false, 0);
    SxAD& a = qc.lp.a;
    a.objConst_ = 1.25;
    a.computeBasicValues();
    SxVec<double> x;
    a.solution(x);
    std::vector<double> xs(x.data, x.data + x.count);
    const std::vector<double> Qx = mat_vec(qc.Q, xs);
    double want = 1.25 + 0.5 * dot(xs, Qx);
    for (int j = 0; j < qc.lp.nc; ++j) want += a.cost_[j] * xs[j];
    expect_rel(a.objectiveAt(x.data), want, 1e-12, "objective");
    a.updateGradient();
    for (int j = 0; j < qc.lp.nc; ++j) expect_rel(a.grad_[j], a.cost_[j] + Qx[j], 1e-12, "gradient");
}
