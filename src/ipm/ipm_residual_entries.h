// The iterate check chkdgp, the work-store forms of the residual operations
// (each fetches its items by name once per call and runs the kernel form of
// ipm_kernels.h) and the inner product of two semidefinite blocks.
#pragma once
#include <cstdint>

// 0, or 10 when some value is not strictly inside one of its bounds (a gap
// that is not a number fails too); at trace level 2 each failing entry is
// listed on both trace units.
int chkdgp(const int32_t* n, const int32_t* mi, const int32_t* nlo, const int32_t* nup, const int32_t* mlo,
           const int32_t* mup, const int32_t* ixl, const int32_t* ixu, const int32_t* isl, const int32_t* isu,
           const double* x, const double* s, const double* xl, const double* xu, const double* gl,
           const double* gu);

// Work-store forms; each answers the kernel's code.
int chkdgp_entry();
int setrc_entry();
int setrl_entry();
int ipm_eq_residual_entry();
int ipm_kkt_measures_entry();

// <X, Z> - d * shift over the d*d entries of one block from offset (0-based)
// into *result.
int calcBlockGap(const double* X, const double* Z, const int32_t* d, const double* shift, double* result,
                 const int64_t* offset);
// The same at shift mu: the semidefinite gap of block at offset.
double sdp_block_gap(const double* X, const double* Z, int32_t d, double mu, int64_t offset);
