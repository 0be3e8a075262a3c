// The dense linear algebra routines the methods call: the reference BLAS and
// LAPACK (Fortran names, 32-bit ints, arguments by address) and ATLAS's C
// interface (<cblas.h>). The program does not link these libraries: each
// routine below is defined in dense_libs.cpp, opens its library on its first
// call and then calls that library's own routine. A run that calls none of
// them (an LP by the simplex, the weighted-CSP search) loads none of the
// libraries, nor the Fortran runtime they bring.
#pragma once

extern "C" {
#include <cblas.h>

// BLAS (libblas.so.3)
double dasum_(const int* n, const double* x, const int* incx);
void dcopy_(const int* n, const double* x, const int* incx, double* y, const int* incy);
double ddot_(const int* n, const double* x, const int* incx, const double* y, const int* incy);
double dnrm2_(const int* n, const double* x, const int* incx);
int idamax_(const int* n, const double* x, const int* incx);
void dgemm_(const char* transa, const char* transb, const int* m, const int* n, const int* k, const double* alpha,
            const double* a, const int* lda, const double* b, const int* ldb, const double* beta, double* c,
            const int* ldc);
void dsymm_(const char* side, const char* uplo, const int* m, const int* n, const double* alpha, const double* a,
            const int* lda, const double* b, const int* ldb, const double* beta, double* c, const int* ldc);

// LAPACK (liblapack.so.3)
void dgebal_(const char* job, const int* n, double* a, const int* lda, int* ilo, int* ihi, double* scale,
             int* info);
void dgehrd_(const int* n, const int* ilo, const int* ihi, double* a, const int* lda, double* tau, double* work,
             const int* lwork, int* info);
void dhseqr_(const char* job, const char* compz, const int* n, const int* ilo, const int* ihi, double* h,
             const int* ldh, double* wr, double* wi, double* z, const int* ldz, double* work, const int* lwork,
             int* info);
void dpotrf_(const char* uplo, const int* n, double* a, const int* lda, int* info);
void dpotrs_(const char* uplo, const int* n, const int* nrhs, const double* a, const int* lda, double* b,
             const int* ldb, int* info);
void dsygst_(const int* itype, const char* uplo, const int* n, double* a, const int* lda, const double* b,
             const int* ldb, int* info);
void dsytrd_(const char* uplo, const int* n, double* a, const int* lda, double* d, double* e, double* tau,
             double* work, const int* lwork, int* info);
void dstebz_(const char* range, const char* order, const int* n, const double* vl, const double* vu, const int* il,
             const int* iu, const double* abstol, const double* d, const double* e, int* m, int* nsplit, double* w,
             int* iblock, int* isplit, double* work, int* iwork, int* info);
void dsyev_(const char* jobz, const char* uplo, const int* n, double* a, const int* lda, double* w, double* work,
            const int* lwork, int* info);
double dlange_(const char* norm, const int* m, const int* n, const double* a, const int* lda, double* work);
void dgetrf_(const int* m, const int* n, double* a, const int* lda, int* ipiv, int* info);
void dgetrs_(const char* trans, const int* n, const int* nrhs, const double* a, const int* lda, const int* ipiv,
             double* b, const int* ldb, int* info);
void dgecon_(const char* norm, const int* n, const double* a, const int* lda, const double* anorm, double* rcond,
             double* work, int* iwork, int* info);
}

namespace platform {

// The three libraries, by the names the system's loader knows them by.
enum class DenseLib { kCblas, kLapack, kBlas };

// The system name of `lib` ("libcblas.so.3", "liblapack.so.3", "libblas.so.3").
const char* dense_library_name(DenseLib lib);

// The address of routine `name` in `lib`, the library opened on the first
// call. A library or routine that cannot be had ends the run with the
// environment-error message (as the loader ended a run that linked it).
void* dense_routine(DenseLib lib, const char* name);

// Whether `lib` has been opened by this process (by dense_routine or
// otherwise, e.g. a test program that links it).
bool dense_library_loaded(DenseLib lib);

}  // namespace platform
