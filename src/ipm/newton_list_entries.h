// Work-store forms of the Newton-list kernels: the arrays are taken from
// the work store by name or cut from the evaluation core's slices of iw/dw.
#pragma once
#include <cstdint>

namespace ipm {

// The Hessian update (hsupdt_entry) at (x, y), then d (n) := the diagonal
// magnitudes (hess_abs_diag) of the explicit matrix ("neh", "j2h", "j1h",
// "ah") and, in the exact mode, of the quadratic terms. A failed update:
// the trace ("hdiagabs", "hsupdt") and *ier 10, d untouched.
int hess_abs_diag_entry(int32_t* mgx, const double* x, int32_t* mgy, const double* y, double* d, int32_t* maxint,
                        int32_t* maxdou, int32_t* iw, double* dw, int32_t* ier);

// w (m) += alpha·A·v over the stored linear part ("m", "nel", "il", "jl",
// "al"); nothing without elements.
int linear_part_update(const double* alpha, const double* v, double* w);

// out (nvar) := the point in the model's variables: x_i / scvc_i +
// sftvar_i at the model position iprc_i, then the watch-file line of
// iteration itntot.
int unscaled_point_entry(const int32_t* itntot, const double* x, double* out, int32_t* iw, double* dw);

}  // namespace ipm
