/*
 * Defines CBLAS, BLAS and LAPACK entry points under their usual names and forwards each call to a
 * shared library loaded at run time. The first call of a routine opens its library, if no earlier
 * call did, finds the symbol and keeps the address in a static; later calls go straight through
 * it. A missing library or symbol therefore shows up at first use, as a message that ends the
 * program, and not at start-up. The open handles are shared by all threads.
 */
#include "platform/dense_libs.h"

#include <dlfcn.h>

#include <atomic>
#include <mutex>
#include <string>

#include "platform/platform.h"

namespace platform {

namespace {

// Must exceed the largest DenseLib value, which indexes g_handle directly. Another library needs
// an enumerator, a larger count here and a name in dense_library_name.
constexpr int kLibs = 3;
// Null until the library is opened. A stored handle is never closed or replaced, because the
// routine addresses kept in the forwarders stay valid only while the library is loaded.
std::atomic<void*> g_handle[kLibs];
// Held only while a library is being opened; once the handle is stored, callers get by with the
// atomic load.
std::mutex g_open_mutex;

int index_of(DenseLib lib) { return static_cast<int>(lib); }

// Does not return, so callers go on without a failure path: after it, a handle or routine address
// is known to be non-null.
[[noreturn]] void missing(const std::string& what) {
    platform::message_box_exit("実行環境エラー", (what + "\n").c_str());
}

void* open_library(DenseLib lib) {
    // Acquire pairs with the release store below: a thread that sees the handle also sees the
    // finished load.
    void* h = g_handle[index_of(lib)].load(std::memory_order_acquire);
    if (h) return h;
    std::lock_guard<std::mutex> lock(g_open_mutex);
    // Looked at again under the lock, since another thread may have opened the library while this
    // one waited. The mutex already gives the ordering, so relaxed is enough.
    h = g_handle[index_of(lib)].load(std::memory_order_relaxed);
    if (h) return h;
    // Local binding: the library's own references resolve as they did when
    // it was linked (LAPACK's BLAS calls go to libblas.so.3, its dependency).
    h = dlopen(dense_library_name(lib), RTLD_NOW | RTLD_LOCAL);
    if (!h) {
        // dlerror hands out its text once and then forgets it, so it is read once into a variable
        // before being tested and used.
        const char* err = dlerror();
        missing(std::string("cannot load ") + dense_library_name(lib) + ": " + (err ? err : "unknown error"));
    }
    g_handle[index_of(lib)].store(h, std::memory_order_release);
    return h;
}

}  // namespace

const char* dense_library_name(DenseLib lib) {
    // The names carry the major version 3, so an unversioned development link is not needed at run
    // time.
    switch (lib) {
        case DenseLib::kCblas: return "libcblas.so.3";
        case DenseLib::kLapack: return "liblapack.so.3";
        case DenseLib::kBlas: return "libblas.so.3";
    }
    return "";
}

// Looks the name up through the library's own handle, not in the global scope, where the forwarder
// of the same name in this file could be found and would call itself.
void* dense_routine(DenseLib lib, const char* name) {
    void* h = open_library(lib);
    // Discards any earlier error text; the test below goes by the null address alone.
    dlerror();
    void* f = dlsym(h, name);
    if (!f) missing(std::string("no routine ") + name + " in " + dense_library_name(lib));
    return f;
}

// Asks without loading anything. It is also true when some other part of the process loaded the
// library, in which case g_handle stays null and a later open_library call still opens it.
bool dense_library_loaded(DenseLib lib) {
    if (g_handle[index_of(lib)].load(std::memory_order_acquire)) return true;
    // RTLD_NOLOAD returns a handle only for a library already resident, but it does raise the
    // reference count, hence the dlclose.
    void* h = dlopen(dense_library_name(lib), RTLD_NOW | RTLD_NOLOAD);
    if (!h) return false;
    dlclose(h);  // drops the reference taken by the look-up only
    return true;
}

}  // namespace platform

// Each routine looks its target up once (thread-safe static) and forwards
// its arguments unchanged.
#define KELVO_DENSE_ROUTINE(lib, name) \
    static const auto fn = reinterpret_cast<decltype(&name)>(platform::dense_routine(platform::DenseLib::lib, #name))

extern "C" {

// ATLAS's C interface
double cblas_ddot(const int N, const double* X, const int incX, const double* Y, const int incY) {
    // The macro takes the pointer type from the declared prototype and the symbol from the same
    // name, so a prototype that differs from the library's would compile and then fail at the
    // call.
    KELVO_DENSE_ROUTINE(kCblas, cblas_ddot);
    return fn(N, X, incX, Y, incY);
}
void cblas_daxpy(const int N, const double alpha, const double* X, const int incX, double* Y, const int incY) {
    KELVO_DENSE_ROUTINE(kCblas, cblas_daxpy);
    fn(N, alpha, X, incX, Y, incY);
}
// All four arguments are written: a=3 and b=4 come back with c=0.6, s=0.8 and a=5, and b
// overwritten too.
void cblas_drotg(double* a, double* b, double* c, double* s) {
    KELVO_DENSE_ROUTINE(kCblas, cblas_drotg);
    fn(a, b, c, s);
}
void cblas_dgemm(const enum CBLAS_ORDER Order, const enum CBLAS_TRANSPOSE TransA, const enum CBLAS_TRANSPOSE TransB,
                 const int M, const int N, const int K, const double alpha, const double* A, const int lda,
                 const double* B, const int ldb, const double beta, double* C, const int ldc) {
    KELVO_DENSE_ROUTINE(kCblas, cblas_dgemm);
    fn(Order, TransA, TransB, M, N, K, alpha, A, lda, B, ldb, beta, C, ldc);
}
// Only the triangle chosen by Uplo is updated; the other half of C keeps its old contents.
void cblas_dsyrk(const enum CBLAS_ORDER Order, const enum CBLAS_UPLO Uplo, const enum CBLAS_TRANSPOSE Trans,
                 const int N, const int K, const double alpha, const double* A, const int lda, const double beta,
                 double* C, const int ldc) {
    KELVO_DENSE_ROUTINE(kCblas, cblas_dsyrk);
    fn(Order, Uplo, Trans, N, K, alpha, A, lda, beta, C, ldc);
}

// BLAS
double dasum_(const int* n, const double* x, const int* incx) {
    KELVO_DENSE_ROUTINE(kBlas, dasum_);
    return fn(n, x, incx);
}
void dcopy_(const int* n, const double* x, const int* incx, double* y, const int* incy) {
    KELVO_DENSE_ROUTINE(kBlas, dcopy_);
    fn(n, x, incx, y, incy);
}
// Resolved in the BLAS library, unlike cblas_ddot, so a program using both has both libraries
// open. Here every argument goes by address.
double ddot_(const int* n, const double* x, const int* incx, const double* y, const int* incy) {
    KELVO_DENSE_ROUTINE(kBlas, ddot_);
    return fn(n, x, incx, y, incy);
}
double dnrm2_(const int* n, const double* x, const int* incx) {
    KELVO_DENSE_ROUTINE(kBlas, dnrm2_);
    return fn(n, x, incx);
}
// The result counts from 1, as in Fortran: for 1, -5, 2 it is 2, so C code subtracts 1 before
// indexing.
int idamax_(const int* n, const double* x, const int* incx) {
    KELVO_DENSE_ROUTINE(kBlas, idamax_);
    return fn(n, x, incx);
}
void dgemm_(const char* transa, const char* transb, const int* m, const int* n, const int* k, const double* alpha,
            const double* a, const int* lda, const double* b, const int* ldb, const double* beta, double* c,
            const int* ldc) {
    KELVO_DENSE_ROUTINE(kBlas, dgemm_);
    fn(transa, transb, m, n, k, alpha, a, lda, b, ldb, beta, c, ldc);
}
void dsymm_(const char* side, const char* uplo, const int* m, const int* n, const double* alpha, const double* a,
            const int* lda, const double* b, const int* ldb, const double* beta, double* c, const int* ldc) {
    KELVO_DENSE_ROUTINE(kBlas, dsymm_);
    fn(side, uplo, m, n, alpha, a, lda, b, ldb, beta, c, ldc);
}

// LAPACK
void dgebal_(const char* job, const int* n, double* a, const int* lda, int* ilo, int* ihi, double* scale,
             int* info) {
    KELVO_DENSE_ROUTINE(kLapack, dgebal_);
    fn(job, n, a, lda, ilo, ihi, scale, info);
}
// Calling with lwork at -1 only reports the best work size in work[0]; this also holds for the
// other routines here that take lwork.
void dgehrd_(const int* n, const int* ilo, const int* ihi, double* a, const int* lda, double* tau, double* work,
             const int* lwork, int* info) {
    KELVO_DENSE_ROUTINE(kLapack, dgehrd_);
    fn(n, ilo, ihi, a, lda, tau, work, lwork, info);
}
void dhseqr_(const char* job, const char* compz, const int* n, const int* ilo, const int* ihi, double* h,
             const int* ldh, double* wr, double* wi, double* z, const int* ldz, double* work, const int* lwork,
             int* info) {
    KELVO_DENSE_ROUTINE(kLapack, dhseqr_);
    fn(job, compz, n, ilo, ihi, h, ldh, wr, wi, z, ldz, work, lwork, info);
}
void dpotrf_(const char* uplo, const int* n, double* a, const int* lda, int* info) {
    KELVO_DENSE_ROUTINE(kLapack, dpotrf_);
    fn(uplo, n, a, lda, info);
}
// Expects a as dpotrf_ left it, with the same uplo; b is overwritten by the solution.
void dpotrs_(const char* uplo, const int* n, const int* nrhs, const double* a, const int* lda, double* b,
             const int* ldb, int* info) {
    KELVO_DENSE_ROUTINE(kLapack, dpotrs_);
    fn(uplo, n, nrhs, a, lda, b, ldb, info);
}
// Here b must already hold the Cholesky factor from dpotrf_, not the original matrix.
void dsygst_(const int* itype, const char* uplo, const int* n, double* a, const int* lda, const double* b,
             const int* ldb, int* info) {
    KELVO_DENSE_ROUTINE(kLapack, dsygst_);
    fn(itype, uplo, n, a, lda, b, ldb, info);
}
void dsytrd_(const char* uplo, const int* n, double* a, const int* lda, double* d, double* e, double* tau,
             double* work, const int* lwork, int* info) {
    KELVO_DENSE_ROUTINE(kLapack, dsytrd_);
    fn(uplo, n, a, lda, d, e, tau, work, lwork, info);
}
void dstebz_(const char* range, const char* order, const int* n, const double* vl, const double* vu, const int* il,
             const int* iu, const double* abstol, const double* d, const double* e, int* m, int* nsplit, double* w,
             int* iblock, int* isplit, double* work, int* iwork, int* info) {
    KELVO_DENSE_ROUTINE(kLapack, dstebz_);
    fn(range, order, n, vl, vu, il, iu, abstol, d, e, m, nsplit, w, iblock, isplit, work, iwork, info);
}
void dsyev_(const char* jobz, const char* uplo, const int* n, double* a, const int* lda, double* w, double* work,
            const int* lwork, int* info) {
    KELVO_DENSE_ROUTINE(kLapack, dsyev_);
    fn(jobz, uplo, n, a, lda, w, work, lwork, info);
}
double dlange_(const char* norm, const int* m, const int* n, const double* a, const int* lda, double* work) {
    KELVO_DENSE_ROUTINE(kLapack, dlange_);
    return fn(norm, m, n, a, lda, work);
}
// Overwrites a with its factors, so a norm needed later for dgecon_ has to be taken with dlange_
// beforehand.
void dgetrf_(const int* m, const int* n, double* a, const int* lda, int* ipiv, int* info) {
    KELVO_DENSE_ROUTINE(kLapack, dgetrf_);
    fn(m, n, a, lda, ipiv, info);
}
// Needs both the factors and the ipiv from dgetrf_, unchanged.
void dgetrs_(const char* trans, const int* n, const int* nrhs, const double* a, const int* lda, const int* ipiv,
             double* b, const int* ldb, int* info) {
    KELVO_DENSE_ROUTINE(kLapack, dgetrs_);
    fn(trans, n, nrhs, a, lda, ipiv, b, ldb, info);
}
// Takes the factors in a but the norm of the original matrix in anorm, and both must use the same
// norm.
void dgecon_(const char* norm, const int* n, const double* a, const int* lda, const double* anorm, double* rcond,
             double* work, int* iwork, int* info) {
    KELVO_DENSE_ROUTINE(kLapack, dgecon_);
    fn(norm, n, a, lda, anorm, rcond, work, iwork, info);
}

}  // extern "C"
