// Dense kernels of the semidefinite iteration and the merit pieces built on
// them: block Cholesky factors and log-determinants, the smallest
// generalised eigenvalue of a block direction, the block step, the block
// merit value and slope, the semidefinite Hessian product, and the
// directional derivative, curvature and common step length of the whole
// merit function Phi = F_BP + 0.5 F_PD.
//
// Block storage: nblk blocks of orders adim[0..nblk-1], each held in full
// column by column, one after another (block b starts after the squares of
// the earlier orders). Factors are lower (X = L L^T) unless said otherwise.
//
// Status codes: 1 a block of X or Z is not positive definite (block
// factors), 111 Cholesky failure (log-determinant), 113 DSYGST, 114 DSYTRD,
// 115 DSTEBZ failed. A failed step computation gives step 0.0 with its
// status, never a full step.
#pragma once
#include <cstdint>
#include <vector>

// ---- scratch of the eigenvalue kernel ----

// Work arrays of sdp_min_eig for blocks up to order `capacity`: grown only,
// so that sized once for the largest block it serves every block and call.
struct SdpEigWork {
    int32_t capacity = 0;
    std::vector<double> d, e, tau, w, work, copy;
    std::vector<int> iblock, isplit, iwork;
    void reserve(int32_t n);
    void release();
};
// The program-wide scratch the kernels below use.
SdpEigWork& sdp_eig_work();

// ---- dense kernels ----

// L := A (order n), lower Cholesky factor of L, *logdet := 2 sum log L_ii;
// 111 and *logdet := 0 when A is not positive definite. It reads the lower
// triangle, as the iteration's factors do, so that a block whose triangles
// differ by rounding gives the same value both ways.
int sdp_chol_logdet(const double* A, int32_t n, double* L, double* logdet);

// Smallest eigenvalue of L^-1 dM L^-T (L the lower factor of M) into
// *lambda and its trace tr(M^-1 dM) into *trace; W (n*n) is overwritten.
// 0, or 113/114/115 (also 115 for a non-finite eigenvalue).
int sdp_min_eig(const double* dM, const double* L, double* W, int32_t n, double* lambda, double* trace);

// Step of one block (order n at offset): 0.95 of the distance to the
// boundary of X + a dX and Z + a dZ, 1.0 when that is 1.0 or more; *tx, *tz
// := tr(X^-1 dX), tr(Z^-1 dZ). W: n*n scratch. On a failed eigenvalue
// computation *step := 0.0 and its status is returned.
int sdp_block_step(const double* dX, const double* dZ, const double* Lx, const double* Lz, double* W, int32_t n,
                   int64_t offset, double* step, double* tx, double* tz);

// nu (sum <X_b, Z_b> - mu (Lx + Lz)) - mu Lx with Lx, Lz the sums of the
// log-determinants read from the lower factors.
double sdp_merit_value(const double* X, const double* Z, const double* Lx, const double* Lz, int32_t nblk,
                       const int32_t* adim, double mu, double nu);
// Directional derivative of sdp_merit_value along (dX, dZ), given the
// traces tx = tr(X^-1 dX), tz = tr(Z^-1 dZ) summed over the blocks.
double sdp_merit_slope(const double* Z, const double* X, const double* dZ, const double* dX, double mu, double nu,
                       double tx, double tz, int32_t nblk, const int32_t* adim);

// tr(dX X^-1 dX Z) summed over the blocks into *weighted, Lx the lower
// factors of X (sdp_block_factors); 0, or 1 when a solve with one fails.
int sdp_block_curvature(const double* Z, const double* Lx, const double* dX, int32_t nblk, const int32_t* adim,
                        double* weighted);

// M := a I (order n).
void sdp_scaled_identity(double* M, int32_t n, double a);

// Lower Cholesky factors of every block of X into LX and of Z into LZ (same
// storage); stops at the first failure, X before Z within a block: 1.
int sdp_block_factors(const double* X, const double* Z, double* LX, double* LZ, int32_t nblk, const int32_t* adim);

// Block part of Phi: -mu sum log det X_b + nu sum (<X_b, Z_b> - mu (log det
// X_b + log det Z_b)) into *out; work holds the largest block. 111 at the
// first block that is not positive definite (*out untouched).
int sdp_merit_blocks(const double* X, const double* Z, double* work, int32_t nblk, const int32_t* adim, double mu,
                     double nu, double* out);

// ---- semidefinite Hessian product ----

// What the product reads: the variables of each block (anzero, 1-based,
// block b from ahzero[b-1] to ahzero[b]-1, ascending) and the extended
// Hessian entries (1-based rows, columns; entries outside 1..n skipped).
struct SdpHessianData {
    int32_t n = 0, nblk = 0, nexh = 0;
    const int32_t* ahzero = nullptr;
    const int32_t* anzero = nullptr;
    const int32_t* xhrow = nullptr;
    const int32_t* xhcol = nullptr;
    const double* xhval = nullptr;
};
// y += G x: the block entries from the tape (rewound first) and minus the
// extended entries divided by the square of the semidefinite scale factor.
// 0, or 1 when the tape holds fewer values than the blocks need.
int sdp_hessian_product(const SdpHessianData& h, const double* x, double* y);
// The same with the data fetched from the work store ("n", "nblk",
// "ahzero", "anzero", "nexh", "xhrowKelvo", "xhcolKelvo", "xhval").
int gvprodsdp(double* y, const double* x);
// d^T G d with G the extended entries' part of gvprodsdp alone (the
// elements' second derivatives weighted by Z), formed in a scratch vector.
double sdp_hessian_curvature(const double* d);

// ---- merit slope, curvature and step length (work-store forms) ----

// Directional derivative of Phi along (dx, ds, dX, dZ); s1, s2 the block
// traces from getStepSizeSDP.
double calcDelMeritFunctionSDP(const double* dx, const double* ds, const double* dX, const double* dZ, double s1,
                               double s2);
// Second derivative of Phi along the direction in x and the bound terms,
// with the elements' second derivatives (the block terms in X and Z are
// getStepAndDpf's); *ier 10 when the Hessian update fails (then 0.0).
double clacqsdp(const double* dx, const double* ds, const double* dzl, const double* dzu, const double* dwl,
                const double* dwu, int32_t* ier);
// The common step length: the vector steps of x, s and the multipliers
// (gamma applied) and the block steps of X and Z, at most 1.0. The lower
// factors of X and Z are left in the items tt and tt2; *sum1, *sum2 get the
// block traces. A status set on entry, a failed factorisation (1) or a
// failed block step (113-115) gives 0.0 with the status. The step is halved
// while X + a dX or Z + a dZ has no Cholesky factor (eigenvalues computed
// near a singular block can overshoot the boundary).
double getStepSizeSDP(const double* dx, const double* ds, const double* dzl, const double* dzu, const double* dwl,
                      const double* dwu, const double* dX, const double* dZ, double* sum1, double* sum2,
                      int32_t* status);

// The largest of step, step/2, step/4, ... (60 halvings at most) at which
// every block of X + t dX and Z + t dZ has a Cholesky factor.
double sdp_factorable_step(const double* X, const double* Z, const double* dX, const double* dZ, int32_t nblk,
                           const int32_t* adim, double step);

// Frees the program-wide scratch of this file (end of a run, tests).
void sdp_kernels_release();
