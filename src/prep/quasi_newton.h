// Quasi-Newton kernels: the Powell-damped BFGS update of a dense matrix
// (packed upper triangle by rows, neh = n(n+1)/2, or diagonal, neh = n) with
// its secant check, and the limited-memory form B = theta*I - W M^-1 W^T,
// W = [theta*S, Y]: damping, middle matrix, product and diagonal. The dense
// LU of the middle matrix runs on LAPACK.
//
// Limited-memory store: S and Y are n x mbf, column-major; k <= mbf pairs,
// the oldest at position `start`, positions advancing cyclically. M is the
// middle matrix of order 2*mbf (column-major) with its pivots; ipvt[0] == 0
// marks a middle matrix that is not factored (singular), for which the
// product and the diagonal fall back to theta*I.
//
// Conventions of the numerical code: every argument by pointer, arrays as a
// pointer to their entry 1.
#pragma once
#include <cstdint>

// Damped update: r := damped gradient difference, bs := B*s, *sbs, *sr
// returned. The update is skipped (B unchanged) when s'Bs or s'r is not
// above a tiny positive threshold.
int bfgs_damped_update(const double* damp, const int32_t* n, const int32_t* neh, const double* s, const double* y,
                       double* r, double* bs, double* b, double* sbs, double* sr);

// Secant check after an update: packed storage compares B*s with y
// (gsnorm out, when not null); diagonal storage stops on a negative entry.
int cnfsec(const int32_t* n, const int32_t* neh, const double* b, const double* s, const double* y, double* r,
           double* gsnorm);

// r := theta_d * y + (1 - theta_d) * bs.
int lbfgs_damping(const double* damp, const int32_t* n, const double* s, const double* bs, const double* y,
                  double* r);

// Builds and factorises M; *ierr 10 (and ipvt[0] = 0) when it is singular.
int lbfgs_middle_matrix(const int32_t* n, const int32_t* k, const int32_t* mbf, const int32_t* start,
                        const double* theta, const double* S, const double* Y, double* M, int32_t* ipvt,
                        double* work, int32_t* ierr);

// out := B*v, or out += alpha * B*v when accumulate is nonzero. w: 2*mbf.
int lbfgs_multiply(const int32_t* accumulate, const double* alpha, const int32_t* n, const int32_t* k,
                   const int32_t* mbf, const int32_t* start, const double* theta, const double* M,
                   const int32_t* ipvt, double* w, const double* Y, const double* S, const double* v, double* out);

// diag := the diagonal of B. w: 2*mbf.
int lbfgs_diagonal(const int32_t* n, const int32_t* k, const int32_t* mbf, const int32_t* start,
                   const double* theta, const double* M, const int32_t* ipvt, double* w, const double* Y,
                   const double* S, double* diag);

// LU with partial pivoting of the n x n matrix a (leading dimension lda):
// dgefa, and dgeco with the reciprocal condition estimate in the 1-norm;
// info > 0 (dgefa) or rcond 0 (dgeco) for an exactly singular matrix.
// dgesl solves with the factors: job 0 A x = b, any other A^T x = b.
int dgefa(double* a, const int32_t* lda, const int32_t* n, int32_t* ipvt, int32_t* info);
int dgeco(double* a, const int32_t* lda, const int32_t* n, int32_t* ipvt, double* rcond, double* z);
int dgesl(const double* a, const int32_t* lda, const int32_t* n, const int32_t* ipvt, double* b, const int32_t* job);
