// Operations on the semidefinite block matrices of the interior-point
// iteration (X in xx, Z in zz, X^-1 in xx1, the directions delxx, delzz and
// the work blocks tt, tt2, tt3), the direction pieces dX and dZ, the
// primal block residual, the starting X, the coefficient-change correction
// of the quasi-Newton difference, and the step of a whole direction.
//
// Block storage: nblk blocks of orders adim, each in full column by column,
// one after another (atsize doubles). Coefficient matrices A_{k,j}: the
// packed entries amat[(n+1)k+j] .. amat[(n+1)k+j+1]-1 (1-based, block k and
// variable j 0-based, j = n the constant matrix) of arow >= acol, aval.
//
// Kernel forms take sizes through pointers; the work-store forms (_entry and
// the argument-free routines) fetch their items by name and answer the
// kernel's code.
#pragma once
#include <cstdint>

// ---- block operations ----

// v(1..len) := 0.
int zerosdp(double* v, const int32_t* len);
// Clears xx, xx1, delxx, delzz, tt, tt2, tt3.
int zerosdp_entry();

// The start of a linear semidefinite run: the free variables' starting
// values times freeStart (read by initx) and the barrier parameter mu
// (initzz); one and one by default.
void sdp_set_start(double freeStart, double mu);
double sdp_free_start();
// How far the free variables' start must move out (t >= 1) so that on every
// block diagonal entry their part at x is margin times the constant's pull
// below zero; 1 where no entry needs it or the data are nonlinear. The
// element form splits F(x) into the two parts through its derivatives
// (its element values must be those at x: getdelaz_refresh).
double sdp_inside_factor(double margin);
// mu := the start's barrier parameter (1 by default); Z := diagonal
// 1.1 mu / X(i,i) (1.1 mu where X(i,i) < 1e-20).
int initzz(const double* X, double* Z, const int32_t* adim, const int32_t* nblk, double* mu);
int initzz_entry();  // writes emu

// rcxnm += sum over the blocks of <X_k, Z_k> - d_k mu (signed).
int calxzgap(const double* X, const double* Z, const double* mu, const int32_t* adim, const int32_t* nblk,
             double* rcxnm);
int calxzgap_entry();

// rlx(j) -= sum_k <A_{k,j}, Z_k> (off-diagonal entries counted twice); az
// and azprev := that sum; rlxnm := sum |rlx(j)|.
int calatz(const int32_t* arow, const int32_t* acol, const double* aval, const int32_t* amat, const int32_t* alen,
           const double* Z, const int32_t* n, double* az, double* azprev, const int32_t* adim, const int32_t* nblk,
           double* rlx, double* rlxnm);
int calatz_entry();

// The size of the terms of sum_k <A_{k,j}, Z_k> over the slots j < n: the
// sum of |a| |Z(r, c)| over their entries (off-diagonal ones twice). The
// dual residual c - A(Z) is computed to a share of it. 0 where it is not
// finite.
double sdp_slot_terms(const int32_t* arow, const int32_t* acol, const double* aval, const int32_t* amat, int32_t n,
                      const double* Z, const int32_t* adim, int32_t nblk);
// The same on the run's items; 0 where a block item is missing.
double sdp_slot_terms_of_store();

// Lower Cholesky factors of X into T and of Z into T2, block by block; 1
// at the first block of X or Z (X first) that is not positive definite,
// later blocks untouched.
int cholxz(const double* X, const double* Z, double* T, double* T2, const int32_t* nblk, const int32_t* adim,
           int32_t* status);
int cholxz_entry();  // answers the status

// X^-1 := the inverse from the lower factors in T; 112 when the solve fails.
int invxx(double* X1, const double* T, const int32_t* nblk, const int32_t* adim, int32_t* status);
int invxx_entry();  // answers the status

// X := X + alpha dX over atsize entries.
int updxx(double* X, const double* dX, const int32_t* atsize, const double* alpha);
int updxx_entry();

// ---- direction pieces, residual, starting X ----

// xx := m I per block: linear blocks m = max(1, |F(x)_pp|), nonlinear
// blocks 1.2 sqrt(max(0.01, |F(x)_pp|)) unless the start was moved (then
// the data are linear and take the linear rule).
int initxx();
// *res := sum of |X - F(x)| over every stored entry.
int setresdp(double* res, const int32_t* isnlsdp);
// resdp := setresdp with the item isnlsdp.
int setresdp_entry();
// dX := F(x + dx) - X (linear), F(x) + sum_j dx_j dF/dx_j - X (nonlinear).
int caldxx(const int32_t* isnlsdp, double* dX, const double* dx);
// delxx from delx.
int caldxx_entry();
// Nonlinear blocks only (isnlsdp 1; none of the three does anything else):
// avalprev := aval;
int getdelaz_keep_prev();
// aval, xval := the coefficients at the item x;
int getdelaz_refresh();
// avalprev := avalprev - aval, y(j) += sum_k <avalprev_{k,j}, Z_k>.
int getdelaz(double* y);

// ---- dual direction and step ----

// dZ := mu X^-1 - Z - sym(T) - sym(Z dX_A X^-1) with dX_A = sum_j dx_j
// A_{k,j} (j < n); T := Z dX_A X^-1 afterwards. X, dX, ahead and ipfc are
// not read.
int caldzz(const double* X, const double* dX, const double* X1, const double* Z, double* dZ, double* T,
           const double* mu, const int32_t* n, const int32_t* nblk, const int32_t* adim, const int32_t* atsize,
           const int32_t* ahead, const int32_t* arow, const int32_t* acol, const double* aval, const int32_t* amat,
           const int32_t* alen, const double* dx, const int32_t* ipfc);
int caldzz_entry();  // delzz from delx

// Step length, slope and curvature of the merit along a direction: alpha
// from getStepSizeSDP cut to the minimiser of h t^2/2 + dpf t on [0, alpha].
// Answers the status of the step computation (1, 113-115: alpha = dpf =
// h = 0) or of the curvature (10), else 0.
int getStepAndDpf(double* alpha, double* dpf, double* h, const double* dx, const double* ds, const double* dzl,
                  const double* dzu, const double* dwl, const double* dwu, const double* dX, const double* dZ);

// ---- run set-up ----

// The semidefinite set-up of an interior-point run: the structure dump at
// output level 3, the structure copy, the Schur-complement formulas and the
// cleared block matrices. 0.
int sdp_run_setup_entry();
// Frees what the set-up allocated for the run (formula codes, caches,
// element buffer).
void sdp_run_release();
