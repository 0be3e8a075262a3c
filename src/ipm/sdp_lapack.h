// Thin wrapper over the reference LAPACK and BLAS routines that the
// semidefinite kernels call (32-bit ints, column-major). Each returns the
// routine's info where it has one.
#pragma once
#include <cstdint>

// Cholesky factor of the uplo triangle of a (order n, leading dimension lda).
int lapack_dpotrf(const char* uplo, int n, double* a, int lda);
// Reduces the symmetric a to the standard form with the factor b (itype 1:
// inv(L) a inv(L)^T for uplo "L").
int lapack_dsygst(int itype, const char* uplo, int n, double* a, int lda, const double* b, int ldb);
// Tridiagonal form of the symmetric a: diagonal d (n), off-diagonal e and
// tau (n-1 each, at least one entry), work of lwork >= 1 doubles.
int lapack_dsytrd(const char* uplo, int n, double* a, int lda, double* d, double* e, double* tau, double* work,
                  int lwork);
// Selected eigenvalues of the tridiagonal (d, e) by bisection into w (n);
// *m gets their number. work 4n doubles, iblock, isplit n ints, iwork 3n.
int lapack_dstebz(const char* range, const char* order, int n, double vl, double vu, int il, int iu, double abstol,
                  const double* d, const double* e, int* m, int* nsplit, double* w, int* iblock, int* isplit,
                  double* work, int* iwork);

// Solves a x = b with the uplo Cholesky factor in a (order n), nrhs
// right-hand sides in b (leading dimension ldb), overwritten by x.
int lapack_dpotrs(const char* uplo, int n, int nrhs, const double* a, int lda, double* b, int ldb);
// c := alpha op(a) op(b) + beta c (m x n, inner dimension k).
void blas_dgemm(const char* transa, const char* transb, int m, int n, int k, double alpha, const double* a, int lda,
                const double* b, int ldb, double beta, double* c, int ldc);
// The same through the CBLAS interface (ATLAS's tuned kernels: the dense
// products of the Schur elements, where the reference routine runs at a
// fraction of the speed).
void cblas_dgemm_cm(const char* transa, const char* transb, int m, int n, int k, double alpha, const double* a,
                    int lda, const double* b, int ldb, double beta, double* c, int ldc);
// c := alpha a b + beta c (side "L": a symmetric of order m, uplo triangle).
void blas_dsymm(const char* side, const char* uplo, int m, int n, double alpha, const double* a, int lda,
                const double* b, int ldb, double beta, double* c, int ldc);

// y := x over n doubles (unit strides); counts above the int range are
// passed in pieces.
void blas_dcopy(int64_t n, const double* x, double* y);
// x . y over n doubles.
double blas_ddot(int64_t n, const double* x, const double* y);
// Sum of |x(i)| over n doubles.
double blas_dasum(int64_t n, const double* x);
