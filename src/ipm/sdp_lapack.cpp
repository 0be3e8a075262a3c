/*
 * Bridges by-value C++ calls to Fortran-style BLAS and LAPACK symbols, which take scalars by
 * address; one matrix product goes through CBLAS instead. Each factorisation, reduction or solve
 * wrapper starts info at 0, passes its address last and returns it, so a caller tests the return
 * value rather than an output argument. The unit-stride vector helpers take 64-bit counts and feed
 * the 32-bit routines in pieces. No state is kept between calls.
 */
#include "ipm/sdp_lapack.h"

#include <algorithm>
#include <climits>

#include "platform/dense_libs.h"

int lapack_dpotrf(const char* uplo, int n, double* a, int lda) {
    int info = 0;
    dpotrf_(uplo, &n, a, &lda, &info);
    return info;
}

int lapack_dsygst(int itype, const char* uplo, int n, double* a, int lda, const double* b, int ldb) {
    int info = 0;
    dsygst_(&itype, uplo, &n, a, &lda, b, &ldb, &info);
    return info;
}

int lapack_dsytrd(const char* uplo, int n, double* a, int lda, double* d, double* e, double* tau, double* work,
                  int lwork) {
    int info = 0;
    dsytrd_(uplo, &n, a, &lda, d, e, tau, work, &lwork, &info);
    return info;
}

int lapack_dstebz(const char* range, const char* order, int n, double vl, double vu, int il, int iu, double abstol,
                  const double* d, const double* e, int* m, int* nsplit, double* w, int* iblock, int* isplit,
                  double* work, int* iwork) {
    int info = 0;
    dstebz_(range, order, &n, &vl, &vu, &il, &iu, &abstol, d, e, m, nsplit, w, iblock, isplit, work, iwork, &info);
    return info;
}

int lapack_dpotrs(const char* uplo, int n, int nrhs, const double* a, int lda, double* b, int ldb) {
    int info = 0;
    dpotrs_(uplo, &n, &nrhs, a, &lda, b, &ldb, &info);
    return info;
}

void blas_dgemm(const char* transa, const char* transb, int m, int n, int k, double alpha, const double* a, int lda,
                const double* b, int ldb, double beta, double* c, int ldc) {
    dgemm_(transa, transb, &m, &n, &k, &alpha, a, &lda, b, &ldb, &beta, c, &ldc);
}

void cblas_dgemm_cm(const char* transa, const char* transb, int m, int n, int k, double alpha, const double* a,
                    int lda, const double* b, int ldb, double beta, double* c, int ldc) {
    // Any letter other than N or n maps to CblasTrans; C lands there too, which for real matrices
    // is the same operation.
    auto op = [](const char* t) { return *t == 'N' || *t == 'n' ? CblasNoTrans : CblasTrans; };
    cblas_dgemm(CblasColMajor, op(transa), op(transb), m, n, k, alpha, a, lda, b, ldb, beta, c, ldc);
}

void blas_dsymm(const char* side, const char* uplo, int m, int n, double alpha, const double* a, int lda,
                const double* b, int ldb, double beta, double* c, int ldc) {
    dsymm_(side, uplo, &m, &n, &alpha, a, &lda, b, &ldb, &beta, c, &ldc);
}

void blas_dcopy(int64_t n, const double* x, double* y) {
    const int one = 1;
    while (n > 0) {
        // With n = 3000000000 the first piece is 2147483647 doubles and the second 852516353; a
        // count of zero or less does not enter the loop and leaves y as it was.
        const int k = static_cast<int>(std::min<int64_t>(n, INT_MAX));
        dcopy_(&k, x, &one, y, &one);
        n -= k, x += k, y += k;
    }
}

double blas_ddot(int64_t n, const double* x, const double* y) {
    const int one = 1;
    double sum = 0.0;
    while (n > 0) {
        const int k = static_cast<int>(std::min<int64_t>(n, INT_MAX));
        // Partial results are added across the pieces, so an empty vector gives 0.0.
        sum += ddot_(&k, x, &one, y, &one);
        n -= k, x += k, y += k;
    }
    return sum;
}

double blas_dasum(int64_t n, const double* x) {
    const int one = 1;
    double sum = 0.0;
    while (n > 0) {
        const int k = static_cast<int>(std::min<int64_t>(n, INT_MAX));
        sum += dasum_(&k, x, &one);
        n -= k, x += k;
    }
    return sum;
}
