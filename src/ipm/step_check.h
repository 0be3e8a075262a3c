// Kernels of the Newton-step check and the Jacobian product of the
// full-system refinement. Arrays indexed from 1 as the work store holds
// them; index arrays hold 1-based positions.
#pragma once
#include <cstdint>

namespace ipm {

// v := 0 (n), v[ixl_i] -= zl_i, v[ixu_i] += zu_i; w := 0 (mi),
// w[isl_i] -= wl_i, w[isu_i] += wu_i.
int step_check_dual_vector(int32_t n, int32_t nlo, int32_t nup, const int32_t* ixl, const int32_t* ixu,
                           const double* zl, const double* zu, int32_t mi, int32_t mlo, int32_t mup,
                           const int32_t* isl, const int32_t* isu, const double* wl, const double* wu, double* v,
                           double* w);

// The constraint side of the product: w := J·d over the linear Jacobian of
// rows 1..m (row starts il for rows 0..m, column 0 a constant), plus uᵀH_j d
// of the quadratic terms of each row j, plus the listed Jacobian entries.
struct JacobianData {
    int32_t m = 0;
    const int32_t* il = nullptr;
    const int32_t* jl = nullptr;
    const double* al = nullptr;
    int32_t nel = 0;
    int32_t n = 0, neq = 0, neqi = 0;
    const int32_t* j2q = nullptr;
    const int32_t* j1q = nullptr;
    const int32_t* ipq = nullptr;
    const int32_t* iq = nullptr;
    const double* aq = nullptr;
    int32_t nanmx1 = 0;
    const int32_t* iarw1 = nullptr;
    const int32_t* jacl1 = nullptr;
    const double* anl1 = nullptr;
};
// w += J·d with the quadratic part taken at u.
void jacobian_product_add(const JacobianData& j, const double* u, const double* d, double* w);

// r := 0 (m), r[offset + i] := -t_i (i = 1..count), then r += J·d.
int step_check_primal_residual(const JacobianData& j, int32_t offset, int32_t count, const double* t,
                               const double* u, const double* d, double* r);

// s1 := Σ_{i<=k} |a_i + b_i|, s2 := Σ_{k<i<=k+l} |a_i + b_i|.
int step_check_sums(int32_t k, int32_t l, const double* a, const double* b, double* s1, double* s2);

// The file "chkrlv": a_i = p_i - q_i + r_i against b_i = -t_i (i = 1..n),
// an empty line, then a_i = u_(n+i) + v_i against b_i = -w_i (i = 1..m);
// s1, s2 the sums of |a_i - b_i| of the two parts. A file that cannot be
// written is skipped with a one-line message; the sums are formed anyway.
int chkrlv(int32_t n, int32_t m, const double* p, const double* q, const double* r, const double* t,
           const double* u, const double* v, const double* w, double* s1, double* s2);

// w := J·v with the quadratic part at u, after the gradient update
// (grupdt at mgx, x). A failed update: the trace ("aprod", "grupdt"), *ier
// 10 and w untouched.
int aprod(const JacobianData& j, int32_t* mgx, const double* x, int32_t* iw, double* dw, const double* u,
          const double* v, double* w, int32_t* ier);

}  // namespace ipm
