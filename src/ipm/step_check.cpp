/*
 * Gathers bound multipliers, applies the constraint Jacobian and sums residuals. The shared kernel
 * is jacobian_product_add, which only adds to its output: the primal residual calls it on a vector
 * preset with -t, aprod on a cleared one once the gradient update has succeeded.
 */
#include "ipm/step_check.h"

#include <cmath>
#include <cstdio>

#include "platform/safe_file.h"
#include "prep/eval_core.h"
#include "prep/work_area.h"

namespace ipm {

int step_check_dual_vector(int32_t n, int32_t nlo, int32_t nup, const int32_t* ixl, const int32_t* ixu,
                           const double* zl, const double* zu, int32_t mi, int32_t mlo, int32_t mup,
                           const int32_t* isl, const int32_t* isu, const double* wl, const double* wu, double* v,
                           double* w) {
    for (int32_t i = 0; i < n; ++i) v[i] = 0.0;
    // Subtracting rather than assigning lets a variable with both bounds collect zu − zl:
    // multipliers 3 and 1 give −2.
    for (int32_t i = 0; i < nlo; ++i) v[ixl[i] - 1] -= zl[i];
    for (int32_t i = 0; i < nup; ++i) v[ixu[i] - 1] += zu[i];
    for (int32_t i = 0; i < mi; ++i) w[i] = 0.0;
    for (int32_t i = 0; i < mlo; ++i) w[isl[i] - 1] -= wl[i];
    for (int32_t i = 0; i < mup; ++i) w[isu[i] - 1] += wu[i];
    return 0;
}

void jacobian_product_add(const JacobianData& j, const double* u, const double* d, double* w) {
    for (int32_t i = 1; i <= j.m; ++i) {
        double s = 0.0;
        // The test against nel stops before entries that are not stored, and column 0 is skipped
        // because a constant has no derivative.
        for (int32_t t = j.il[i]; t < j.il[i + 1] && t <= j.nel; ++t)
            if (j.jl[t - 1] != 0) s += j.al[t - 1] * d[j.jl[t - 1] - 1];
        w[i - 1] += s;
    }
    if (j.neq > 0)
        for (int32_t c = 1; c <= j.n; ++c)
            for (int32_t q = j.j2q[c - 1]; q < j.j2q[c]; ++q) {
                const int32_t r = j.j1q[q - 1];
                for (int32_t t = j.ipq[q - 1]; t < j.ipq[q] && t <= j.neqi; ++t) {
                    const int32_t f = j.iq[t - 1];
                    if (f == 0) continue;
                    const double h = j.aq[t - 1];
                    // A pair is listed once, so an off-diagonal one adds both halves. For 2·x1·x2
                    // at u = (1, 3) along d = (1, 0), the halves are 0 and 6. A diagonal pair
                    // counts once, as the derivative of h·x²/2.
                    w[f - 1] += h * u[c - 1] * d[r - 1];
                    if (r != c) w[f - 1] += h * u[r - 1] * d[c - 1];
                }
            }
    for (int32_t k = 0; k < j.nanmx1; ++k) w[j.iarw1[k] - 1] += j.anl1[k] * d[j.jacl1[k] - 1];
}

int step_check_primal_residual(const JacobianData& j, int32_t offset, int32_t count, const double* t,
                               const double* u, const double* d, double* r) {
    for (int32_t i = 0; i < j.m; ++i) r[i] = 0.0;
    // Needs offset + count <= m; rows outside that range start from zero.
    for (int32_t i = 0; i < count; ++i) r[offset + i] = -t[i];
    jacobian_product_add(j, u, d, r);
    return 0;
}

int step_check_sums(int32_t k, int32_t l, const double* a, const double* b, double* s1, double* s2) {
    *s1 = 0.0;
    *s2 = 0.0;
    for (int32_t i = 0; i < k; ++i) *s1 += std::fabs(a[i] + b[i]);
    for (int32_t i = k; i < k + l; ++i) *s2 += std::fabs(a[i] + b[i]);
    return 0;
}

int chkrlv(int32_t n, int32_t m, const double* p, const double* q, const double* r, const double* t,
           const double* u, const double* v, const double* w, double* s1, double* s2) {
    platform::SafeFile file;
    FILE* f = file.open("chkrlv") ? file.stream() : nullptr;
    if (!f) std::printf("chkrlv: cannot write the file chkrlv (%s)\n", file.reason().c_str());
    // Returns the difference whether or not the file is open, so the sums do not depend on the
    // output.
    auto line = [&](double a, double b) {
        if (f) std::fprintf(f, "  %20.10E  %20.10E  %20.10E\n", a, b, std::fabs(a - b));
        return std::fabs(a - b);
    };
    *s1 = 0.0;
    *s2 = 0.0;
    for (int32_t i = 0; i < n; ++i) *s1 += line(p[i] - q[i] + r[i], -t[i]);
    if (f) std::fputc('\n', f);
    for (int32_t i = 0; i < m; ++i) *s2 += line(u[n + i] + v[i], -w[i]);
    if (f && !file.commit()) std::printf("chkrlv: cannot write the file chkrlv (%s)\n", file.reason().c_str());
    return 0;
}

int aprod(const JacobianData& j, int32_t* mgx, const double* x, int32_t* iw, double* dw, const double* u,
          const double* v, double* w, int32_t* ier) {
    int32_t e = 0;
    grupdt(mgx, x, iw, dw, &e);
    if (e != 0) {
        trace_failed_call("aprod", "grupdt");
        *ier = 10;
        return 0;
    }
    *ier = 0;
    for (int32_t i = 0; i < j.m; ++i) w[i] = 0.0;
    jacobian_product_add(j, u, v, w);
    return 0;
}

}  // namespace ipm
