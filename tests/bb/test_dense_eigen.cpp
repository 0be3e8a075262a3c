// Dense eigenvalue routines: balancing, Hessenberg reduction and the scan
// for the first eigenvalue that is clearly negative or clearly complex.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "bb/dense_eigen.h"

extern "C" void dsyev_(const char* jobz, const char* uplo, const int* n, double* a,
                       const int* lda, double* w, double* work, const int* lwork, int* info);

namespace {

int firstUnstable(int n, std::vector<double> a, double imagTol = 1e-13) {
    std::vector<double> wr(static_cast<size_t>(n)), wi(static_cast<size_t>(n));
    balanc(n, a.data());
    elmhes(n, a.data());
    int ierr = 99;
    hqr_first_unstable(n, a.data(), wr.data(), wi.data(), 1e-14, imagTol, 1e-30, ierr);
    return ierr;
}

double smallestEigenvalue(int n, std::vector<double> a) {
    std::vector<double> w(static_cast<size_t>(n));
    int info = 0, lwork = -1;
    double q = 0.0;
    dsyev_("N", "U", &n, a.data(), &n, w.data(), &q, &lwork, &info);
    lwork = static_cast<int>(q);
    std::vector<double> work(static_cast<size_t>(lwork));
    dsyev_("N", "U", &n, a.data(), &n, w.data(), work.data(), &lwork, &info);
    EXPECT_EQ(info, 0);
    return w[0];
}

TEST(DenseEigen, SmallCases) {
    // 1x1: balancing and reduction change nothing.
    std::vector<double> one = {-3.5};
    balanc(1, one.data());
    elmhes(1, one.data());
    EXPECT_EQ(one[0], -3.5);
    EXPECT_EQ(firstUnstable(1, {0.0}), 0);
    EXPECT_EQ(firstUnstable(1, {-1.0}), 1);
    // diag(3, -2, 5): the scan from the last index stops at index 2.
    std::vector<double> d = {3, 0, 0, 0, -2, 0, 0, 0, 5};
    std::vector<double> wr(3, 0.0), wi(3, 0.0);
    int ierr = 0;
    hqr_first_unstable(3, d.data(), wr.data(), wi.data(), 1e-14, 1e-13, 1e-30, ierr);
    EXPECT_EQ(ierr, 2);
    EXPECT_EQ(wr[2], 5);
    EXPECT_EQ(wr[1], -2);
    // A rotation block with imaginary tolerance 0.5: -2; above 1: 0.
    EXPECT_EQ(firstUnstable(2, {0, 1, -1, 0}, 0.5), -2);
    EXPECT_EQ(firstUnstable(2, {0, 1, -1, 0}, 2.0), 0);
    // A complex pair with a negative real part and a small imaginary part.
    EXPECT_EQ(firstUnstable(2, {-1, 1e-3, -1e-3, -1}, 0.5), 2);
    // Entries below the tiny subdiagonal split the matrix.
    std::vector<double> h = {1, 1e-31, 0, 1};
    hqr_first_unstable(2, h.data(), wr.data(), wi.data(), 1e-14, 1e-13, 1e-30, ierr);
    EXPECT_EQ(ierr, 0);
    EXPECT_EQ(wr[0], 1);
    EXPECT_EQ(wr[1], 1);
    // An unbalanced matrix keeps its eigenvalues through balancing.
    std::vector<double> u = {1, 1e6, 1e-6, -4};
    EXPECT_EQ(firstUnstable(2, u), 2);
}

TEST(DenseEigen, RandomSymmetricAgainstReference) {
    std::mt19937 rng(12345);
    std::uniform_real_distribution<double> unit(-1.0, 1.0);
    int checked = 0, negative = 0;
    for (int trial = 0; trial < 400; ++trial) {
        const int n = 1 + trial % 30;
        std::vector<double> a(static_cast<size_t>(n) * n);
        for (int j = 0; j < n; ++j)
            for (int i = 0; i <= j; ++i) a[static_cast<size_t>(j) * n + i] = a[static_cast<size_t>(i) * n + j] = unit(rng);
        // Shift the spectrum so that about half the cases are definite.
        const double lmin = smallestEigenvalue(n, a);
        const double shift = -lmin + (trial % 2 == 0 ? 1e-3 : -1e-3) * (1 + trial % 7);
        for (int i = 0; i < n; ++i) a[static_cast<size_t>(i) * n + i] += shift;
        const double ref = smallestEigenvalue(n, a);
        if (std::abs(ref + 1e-14) < 1e-8) continue;
        const int k = firstUnstable(n, a);
        EXPECT_EQ(k == 0, ref > -1e-14) << "n=" << n << " ref=" << ref << " k=" << k;
        EXPECT_LE(k, n);  // symmetric: never complex, never a failure
        EXPECT_GE(k, 0);
        ++checked;
        negative += ref < 0;
    }
    EXPECT_GT(checked, 350);
    EXPECT_GT(negative, 100);
}

}  // namespace
