/*
 * Checks a dense factor of the form R'R against independent dense arithmetic. Tests build a
 * symmetric positive definite matrix, load and factorize it, then may delete or append columns,
 * while a plain dense matrix kept in step says what the factor should now represent. Two shared
 * helpers compare the two sides: one rebuilds each element of the product, the other runs the
 * solves and compares them with dense solutions. The random generators have fixed seeds, so each
 * run sees the same matrices.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "simplex/sx_hess_factor.h"
#include "sx_small_lp.h"

namespace {

// A random symmetric positive definite matrix of order n.
Dense random_spd(int n, std::mt19937& rng) {
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    Dense M(n, std::vector<double>(n));
    for (auto& row : M)
        for (double& v : row) v = u(rng);
    Dense A(n, std::vector<double>(n, 0.0));
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j) {
            double s = 0.0;
            for (int k = 0; k < n; ++k) s += M[k][i] * M[k][j];
            // M'M is only guaranteed semidefinite; adding the identity lifts every eigenvalue to
            // at least about 1, so the pivots stay far above the 1e-15 tolerance used below.
            A[i][j] = s + (i == j ? 1.0 : 0.0);
        }
    return A;
}

void load_upper(SxHessFactor& f, const Dense& A) {
    const int n = static_cast<int>(A.size());
    // The order has to be set before elements are written through at. Only the upper triangle is
    // filled, column by column, which is enough because A is symmetric.
    f.reset(n);
    for (int j = 0; j < n; ++j)
        for (int i = 0; i <= j; ++i) f.at(i, j) = A[i][j];
}

double max_abs(const std::vector<double>& v) {
    double m = 0.0;
    for (double x : v) m = std::max(m, std::fabs(x));
    return m;
}

// Every solve of f against dense solutions with A.
void expect_solves(SxHessFactor& f, const Dense& A, std::mt19937& rng, double tol) {
    const int n = static_cast<int>(A.size());
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    std::vector<double> b(n), want;
    for (double& v : b) v = u(rng);
    ASSERT_TRUE(dense_solve(A, b, want));
    // Errors are judged relative to the largest solution entry; the added 1 keeps the allowance
    // from vanishing when the solution is tiny.
    const double scale = max_abs(want) + 1.0;

    std::vector<double> x = b;
    f.solveRtR(x.data());
    for (int i = 0; i < n; ++i) EXPECT_NEAR(x[i], want[i], tol * scale) << "solveRtR " << i;

    // The fill value 7.0 makes an entry that the solve fails to write show up as a mismatch. The
    // right-hand side must come back bit for bit unchanged, unlike in the in-place solve above.
    std::vector<double> into(n, 7.0), bb = b;
    f.solveRtRInto(bb.data(), into.data());
    EXPECT_EQ(bb, b);
    for (int i = 0; i < n; ++i) EXPECT_NEAR(into[i], want[i], tol * scale) << "solveRtRInto " << i;

    // solveBoth: x is the full solve, b becomes y with R'y = b, so y'y = b'A^-1 b.
    std::vector<double> y = b, xb(n);
    f.solveBoth(y.data(), xb.data());
    double yy = 0.0, bx = 0.0;
    for (int i = 0; i < n; ++i) {
        EXPECT_NEAR(xb[i], want[i], tol * scale) << "solveBoth " << i;
        yy += y[i] * y[i];
        bx += b[i] * want[i];
    }
    EXPECT_NEAR(yy, bx, tol * (std::fabs(bx) + 1.0));
    std::vector<double> yt = b;
    f.solveRt(yt.data());
    for (int i = 0; i < n; ++i) EXPECT_NEAR(yt[i], y[i], tol * (max_abs(y) + 1.0)) << "solveRt " << i;

    // Inverse columns: A x = e_k.
    for (int k : {0, n / 2, n - 1}) {
        std::vector<double> e(n, 0.0), col(n), w;
        e[k] = 1.0;
        ASSERT_TRUE(dense_solve(A, e, w));
        f.inverseColumn(k, col.data());
        for (int i = 0; i < n; ++i)
            EXPECT_NEAR(col[i], w[i], tol * (max_abs(w) + 1.0)) << "inverse column " << k << " " << i;
    }
}

void expect_product(const SxHessFactor& f, const Dense& A, double tol) {
    const int n = static_cast<int>(A.size());
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j)
            ASSERT_NEAR(f.element(i, j), A[i][j], tol * (std::fabs(A[i][j]) + 1.0)) << i << "," << j;
}

// A without row and column k, the old last moved into k.
Dense drop_index(const Dense& A, int k) {
    const int n = static_cast<int>(A.size());
    std::vector<int> keep;
    // With n = 4 and k = 1 the kept indices are 0, 3, 2. With k = n - 1 no index matches, so the
    // matrix is simply truncated.
    for (int i = 0; i < n - 1; ++i) keep.push_back(i == k ? n - 1 : i);
    Dense B(n - 1, std::vector<double>(n - 1));
    for (int i = 0; i < n - 1; ++i)
        for (int j = 0; j < n - 1; ++j) B[i][j] = A[keep[i]][keep[j]];
    return B;
}

}  // namespace

TEST(SxHessFactor, RandomOrdersAcrossPanelAndKernelThreshold) {
    std::mt19937 rng(11);
    // The orders sit just below, at and just above 8, 16 and 80, so that changes of code path near
    // those sizes are exercised.
    for (int n : {1, 2, 7, 8, 9, 16, 17, 63, 79, 80, 81, 82, 130, 200}) {
        SCOPED_TRACE(n);
        const Dense A = random_spd(n, rng);
        SxHessFactor f;
        load_upper(f, A);
        ASSERT_EQ(f.factorize(1e-15), 1);
        expect_product(f, A, 1e-10);
        expect_solves(f, A, rng, 1e-10);
    }
}

TEST(SxHessFactor, OneByOnePivotTolerance) {
    struct Case {
        double a;
        int ok;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // The tolerance is inclusive: a pivot of exactly 1e-15 is accepted and 9.9e-16 is refused. NaN
    // must be refused too, although every ordered comparison with it is false.
    for (const Case c : {Case{1e-15, 1}, Case{4.0, 1}, Case{9.9e-16, 0}, Case{0.0, 0},
                         Case{-1.0, 0}, Case{nan, 0}}) {
        SxHessFactor f;
        f.reset(1);
        f.at(0, 0) = c.a;
        ASSERT_EQ(f.factorize(1e-15), c.ok) << c.a;
        if (c.ok) {
            // The factor overwrites the loaded matrix, so the same element now holds R instead of
            // A.
            EXPECT_DOUBLE_EQ(f.at(0, 0), std::sqrt(c.a));
            // Dimension 1: b / R(1,1)^2.
            double b = 3.0, x = 0.0;
            f.solveRtR(&b);
            EXPECT_NEAR(b, 3.0 / c.a, 1e-12 * std::fabs(3.0 / c.a));
            f.inverseColumn(0, &x);
            EXPECT_NEAR(x, 1.0 / c.a, 1e-12 / c.a);
            EXPECT_EQ(f.permuted(), 0);
        }
    }
}

TEST(SxHessFactor, DeletingMatchesAFreshFactorWithTheLastMovedIn) {
    std::mt19937 rng(5);
    for (int n : {3, 12, 95}) {
        for (int k : {0, 1, n / 2, n - 2, n - 1}) {
            SCOPED_TRACE(testing::Message() << "n " << n << " k " << k);
            const Dense A = random_spd(n, rng);
            SxHessFactor f;
            load_upper(f, A);
            ASSERT_EQ(f.factorize(1e-15), 1);
            EXPECT_EQ(f.deleteColumn(k), 1);
            EXPECT_EQ(f.dimension(), n - 1);
            // Removing the last column needs no reordering, so the flag stays 0. For n = 3, k = 1
            // gives 1 and k = 2 gives 0.
            EXPECT_EQ(f.permuted(), k != n - 1 && n - 1 >= 2 ? 1 : 0);
            const Dense B = drop_index(A, k);
            expect_product(f, B, 1e-10);
            expect_solves(f, B, rng, 1e-10);
        }
    }
}

TEST(SxHessFactor, MixedDeletesAndAppendsFollowTheOuterOrder) {
    // Outer order kept as a dense matrix: delete k moves the last into k,
    // append adds a row and column at the end.
    std::mt19937 rng(8);
    const int big = 40;
    const Dense P = random_spd(big, rng);  // pool of rows and columns
    std::vector<int> outer;                // pool index of each outer index
    for (int i = 0; i < 20; ++i) outer.push_back(i);
    int next = 20;
    // Captures outer by reference, so each call reflects the deletes and appends made so far.
    auto current = [&]() {
        const int n = static_cast<int>(outer.size());
        Dense H(n, std::vector<double>(n));
        for (int i = 0; i < n; ++i)
            for (int j = 0; j < n; ++j) H[i][j] = P[outer[i]][outer[j]];
        return H;
    };
    SxHessFactor f;
    load_upper(f, current());
    ASSERT_EQ(f.factorize(1e-15), 1);
    std::uniform_int_distribution<int> pick(0, 1000);
    for (int step = 0; step < 30; ++step) {
        const int n = static_cast<int>(outer.size());
        // Two deletes are followed by one append, a net loss of one column per three steps. Thirty
        // steps take the order from 20 to 10 and use ten pool columns, so neither guard stops a
        // step.
        if (step % 3 != 2 && n > 2) {
            const int k = pick(rng) % n;
            f.deleteColumn(k);
            outer[k] = outer[n - 1];
            outer.pop_back();
        } else if (next < big) {
            // New column: r = R'^-1 a, diagonal sqrt(alpha - r'r).
            std::vector<double> r(n);
            for (int i = 0; i < n; ++i) r[i] = P[outer[i]][next];
            // This must run before the append, since it solves with the current R. Both a and r
            // are passed in the order the factor presents to callers, even after deletes have
            // permuted it internally.
            f.solveRt(r.data());
            double rr = 0.0;
            for (double v : r) rr += v * v;
            // The value under the root is a Schur complement of a positive definite matrix, hence
            // positive.
            f.addColumn(std::sqrt(P[next][next] - rr), r.data());
            outer.push_back(next++);
        }
        const Dense H = current();
        expect_product(f, H, 1e-9);
        expect_solves(f, H, rng, 1e-9);
    }
}

TEST(SxHessFactor, DeletingTheOnlyColumnEmptiesTheFactor) {
    SxHessFactor f;
    f.reset(0);
    f.addColumn(2.0);
    EXPECT_EQ(f.deleteColumn(0), 0);
    EXPECT_EQ(f.dimension(), 0);
    EXPECT_EQ(f.permuted(), 0);
    // Two columns, delete the first: one left, permutation off.
    f.addColumn(2.0);
    f.addColumn(3.0);
    EXPECT_EQ(f.deleteColumn(0), 1);
    EXPECT_EQ(f.dimension(), 1);
    EXPECT_EQ(f.permuted(), 0);
    // The surviving column has diagonal 3 and nothing above it, so the product element is 3 * 3 =
    // 9.
    EXPECT_NEAR(f.element(0, 0), 9.0, 1e-14);
}

TEST(SxHessFactor, AppendingAtFullLeadingDimensionGrowsByFiftyAndKeepsR) {
    std::mt19937 rng(3);
    SxHessFactor f;
    f.reset(0);
    ASSERT_EQ(f.leadingDimension(), 50);
    // Columns of a random upper triangle with positive diagonal.
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    std::vector<std::vector<double>> cols;
    for (int k = 0; k < 51; ++k) {
        std::vector<double> c(k + 1);
        for (double& v : c) v = u(rng);
        // Shifting the diagonal to at least 2 keeps it positive whatever was drawn.
        c[k] = 2.0 + std::fabs(c[k]);
        cols.push_back(c);
        // Fifty columns fill the storage exactly without growing it; only the 51st append, made
        // next, must enlarge it.
        if (k == 50) {
            EXPECT_EQ(f.leadingDimension(), 50);
        }
        f.addColumn(c[k], c.data());
    }
    EXPECT_EQ(f.leadingDimension(), 100);
    EXPECT_EQ(f.dimension(), 51);
    for (int k = 0; k < 51; ++k)
        for (int i = 0; i <= k; ++i) ASSERT_EQ(f.at(i, k), cols[k][i]) << i << "," << k;
}
