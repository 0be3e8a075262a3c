// The coordinate lists the Newton assembly enters (nonlinear Hessian and
// Jacobian), the Hessian diagonal magnitudes and small kernels of the
// Newton set-up. Arrays indexed from 1 as the work store holds them.
#pragma once
#include <cstdint>

namespace ipm {

// Appends every entry of the compressed Hessian (column j: rows
// rows[ptr[j-1]-1 .. ptr[j]-2], values vals) as (ihrw1, jhcl1, hnl1) =
// (row, j, value), at most cap of them; *count := entries made. More than
// cap: the capacity line at level 2 and *status 10 (entries made kept).
int clhnl1(int32_t n, const int32_t* ptr, const int32_t* rows, const double* vals, int64_t cap, int32_t* ihrw1,
           int32_t* jhcl1, double* hnl1, int64_t* count, int32_t* status);
// The same for the compressed Jacobian of rows 1..m (row starts ptr[0..m],
// 1-based, for rows 0..m; row 0 the objective, not listed).
int clanl1(int32_t m, const int32_t* ptr, const int32_t* cols, const double* vals, int64_t cap, int32_t* iarw1,
           int32_t* jacl1, double* anl1, int64_t* count, int32_t* status);

// The work-store forms: the Hessian update (hsupdt_entry) / the gradient
// update (grupdt), then the list from the prepared arrays ("j2h", "j1h",
// "ah" / "ig", "jg", "ag") into "ihrw1", "jhcl1", "hnl1" / "iarw1",
// "jacl1", "anl1". A failed update: the trace and *status 10. *count (when
// given) := the entries made.
int hessnl(int32_t* mgx, const double* x, int32_t* mgy, const double* y, int32_t* maxint, int32_t* maxdou,
           int32_t* iw, double* dw, int32_t* status, int64_t* count = nullptr);
int clanl1_entry(int32_t* mgx, const double* x, int32_t* iw, double* dw, int32_t* status, int64_t* count = nullptr);

// d_j := Σ |H_jj| over the explicit matrix's diagonal entries plus, with the
// exact Hessian mode and quadratic terms, Σ |h| of every term of a (j, j)
// position (objective terms as they are, constraint terms times y_f).
struct HessDiagData {
    int32_t n = 0;
    int32_t neh = 0;  // explicit matrix: column starts, rows, values
    const int32_t* hptr = nullptr;
    const int32_t* hrow = nullptr;
    const double* hval = nullptr;
    int32_t hessMode = 0, neq = 0;
    const int32_t* j2q = nullptr;
    const int32_t* j1q = nullptr;
    const int32_t* ipq = nullptr;
    const int32_t* iq = nullptr;
    const double* aq = nullptr;
};
int hess_abs_diag(const HessDiagData& h, const double* y, double* d);

// d_r += |xhval_k / σ²| for every diagonal extended-Hessian entry (r, r),
// r ≥ 1; other entries change nothing. Null rows or columns: nothing.
int clgofssdp(int32_t nexh, const int32_t* xhrow, const int32_t* xhcol, const double* xhval, double sigma2,
              double* d);

// w_i += α·Σ a_ic·v_c over the stored linear part of rows 1..m (row starts
// il for rows 0..m, column 0 a constant), only with the flag set and
// elements present.
int linear_part_axpy(int32_t flag, int32_t m, int32_t nel, const int32_t* il, const int32_t* jl, const double* al,
                     double alpha, const double* v, double* w);

// 1 when (|c| + 1e-10)/(a + 1e-10) >= (|d| + 1e-10)/(b + 1e-10), else 0.
int relative_ratio_ge(double a, double b, double c, double d);

// out[p_i - 1] := x_i / d_i + e_i (i = 1..n), then the watch-file line of
// iteration itntot with nvar values of out.
int unscaled_point(int32_t itntot, int32_t n, const double* x, const double* d, const double* e, const int32_t* p,
                   int32_t nvar, double* out);

}  // namespace ipm
