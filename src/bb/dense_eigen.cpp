// Dense eigenvalue routines on top of the reference LAPACK (32-bit ints).
#include "bb/dense_eigen.h"

#include <cmath>
#include <algorithm>
#include <cstdint>
#include <vector>

#include "platform/dense_libs.h"

namespace {
inline double& at(double* a, int n, int i, int j) {
    return a[static_cast<int64_t>(j) * n + i];
}
}  // namespace

void balanc(int n, double* a) {
    if (n < 2) return;
    int ilo = 0, ihi = 0, info = 0;
    std::vector<double> scale(static_cast<size_t>(n));
    // Scaling only: the permutation that isolates eigenvalues is not wanted.
    dgebal_("S", &n, a, &n, &ilo, &ihi, scale.data(), &info);
}

void elmhes(int n, double* a) {
    if (n < 3) return;
    const int ilo = 1, ihi = n;
    int info = 0, lwork = -1;
    double query = 0.0;
    std::vector<double> tau(static_cast<size_t>(n - 1));
    dgehrd_(&n, &ilo, &ihi, a, &n, tau.data(), &query, &lwork, &info);
    lwork = std::max(n, static_cast<int>(query));
    std::vector<double> work(static_cast<size_t>(lwork));
    dgehrd_(&n, &ilo, &ihi, a, &n, tau.data(), work.data(), &lwork, &info);
}

void hqr_first_unstable(int n, double* h, double* wr, double* wi, double negTol, double imagTol,
                        double tiny, int& ierr) {
    ierr = 0;
    if (n < 1) return;
    // Only the Hessenberg part is read; negligible subdiagonals split it.
    for (int j = 0; j < n; ++j)
        for (int i = j + 1; i < n; ++i) {
            double& v = at(h, n, i, j);
            if (i > j + 1 || std::fabs(v) <= tiny) v = 0.0;
        }
    for (int k = 0; k < n; ++k) wr[k] = wi[k] = 0.0;
    const int ilo = 1, ihi = n, ldz = 1;
    int info = 0, lwork = -1;
    double query = 0.0, z = 0.0;
    dhseqr_("E", "N", &n, &ilo, &ihi, h, &n, wr, wi, &z, &ldz, &query, &lwork, &info);
    lwork = std::max(n, static_cast<int>(query));
    std::vector<double> work(static_cast<size_t>(lwork));
    info = 0;
    dhseqr_("E", "N", &n, &ilo, &ihi, h, &n, wr, wi, &z, &ldz, work.data(), &lwork, &info);
    // On failure at index info only the eigenvalues above it are known.
    const int first = info > 0 ? info + 1 : 1;
    for (int k = n; k >= first; --k) {
        const int i = k - 1;
        if (wi[i] != 0.0) {
            // A complex pair (k - 1, k): judged at its upper index.
            if (std::fabs(wi[i]) > imagTol) {
                ierr = -k;
                return;
            }
            if (wr[i] < -negTol) {
                ierr = k;
                return;
            }
            --k;
            continue;
        }
        if (wr[i] < -negTol) {
            ierr = k;
            return;
        }
    }
    if (info > 0) ierr = n + info;
}
