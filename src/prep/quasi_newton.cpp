/*
 * Keeps a quasi-Newton approximation B of a Hessian in two forms. The stored form holds B itself,
 * as a packed triangle or a diagonal, and a damped BFGS step changes it in place; a secant check
 * can follow. The limited-memory form keeps up to mbf pairs in S and Y with a factor theta: its
 * middle matrix has to be built and factored first, and the product and the diagonal then solve
 * with those factors. Both forms share one damping rule. Nothing is remembered between calls,
 * since all state lies in the caller's arrays.
 */
#include "prep/quasi_newton.h"

#include <cfenv>
#include <cmath>
#include <cstdio>
#include <vector>

#include "io/result_file.h"
#include "prep/core_settings.h"
#include "prep/trace_units.h"

#include "platform/dense_libs.h"

namespace {

// Updates below this s'Bs or s'r would put Inf or NaN into B.
constexpr double kTiny = 1.0e-300;

double dot(int32_t n, const double* x, const double* y) {
    const int one = 1;
    return ddot_(&n, x, &one, y, &one);
}

// Walks the stored entries of B in order, calling fn(p, i, j) (1-based);
// answers the last position.
template <class Fn>
int64_t each_entry(int32_t n, int32_t neh, Fn&& fn) {
    // For n = 3 the packed positions 1 to 6 stand for (1,1), (1,2), (1,3), (2,2), (2,3), (3,3).
    // For n = 1 the packed and the diagonal layout are the same single entry.
    int64_t p = 0;
    if (neh == n) {
        for (int32_t i = 1; i <= n; ++i) fn(++p, i, i);
        return p;
    }
    for (int32_t i = 1; i <= n; ++i)
        for (int32_t j = i; j <= n; ++j) {
            // The answer p + 1 differs from neh, so check_positions notices the mismatch.
            if (p >= neh) return p + 1;  // more entries than stored: stop before reading past B
            fn(++p, i, j);
        }
    return p;
}

// A walk that ends anywhere but at neh means that n and neh fit neither storage layout.
void check_positions(int64_t last, int32_t neh) {
    if (last != neh) {
        std::printf(" Impossible. (ip,neh) = %lld %d\n", static_cast<long long>(last), neh);
        core_impossible_stop();
    }
}

void packed_product(int32_t n, int32_t neh, const double* b, const double* s, double* bs) {
    for (int32_t i = 0; i < n; ++i) bs[i] = 0.0;
    const int64_t last = each_entry(n, neh, [&](int64_t p, int32_t i, int32_t j) {
        bs[i - 1] += b[p - 1] * s[j - 1];
        // An off-diagonal entry is stored once but acts in two rows; a diagonal entry must not be
        // added twice.
        if (j != i) bs[j - 1] += b[p - 1] * s[i - 1];
    });
    check_positions(last, neh);
}

// Picks td so that s'r = td*sy + (1 - td)*sbs does not fall below damp*sbs. With damp 0.2, sbs 10
// and sy 1, the test 2 <= 1 fails, td = 8/9, and s'r = 8/9 + 10/9 = 2, which is just damp*sbs. For
// sbs > 0 and damp < 1 the divisor is positive, because sy is then below sbs.
double damping_factor(double damp, double sbs, double sy) {
    return damp * sbs <= sy ? 1.0 : (1.0 - damp) * sbs / (sbs - sy);
}

// Pair position of the i-th oldest pair (1-based).
int32_t pair_position(int32_t i, int32_t start, int32_t mbf) {
    // The store is a ring: with start 4 and mbf 5 the third oldest pair is at 4 + 3 - 1 = 6, which
    // wraps to 1.
    int32_t p = start + i - 1;
    while (p > mbf) p -= mbf;
    return p;
}

// LAPACK counts pivots from 1, so a 0 cannot come from a factorisation and can serve as the mark.
bool factored(const int32_t* ipvt) { return ipvt[0] != 0; }

}  // namespace

int bfgs_damped_update(const double* damp, const int32_t* n, const int32_t* neh, const double* s, const double* y,
                       double* r, double* bs, double* b, double* sbs, double* sr) {
    // The product needs the old B, so it is formed before any entry of b changes.
    packed_product(*n, *neh, b, s, bs);
    *sbs = dot(*n, s, bs);
    const double sy = dot(*n, s, y);
    const double td = damping_factor(*damp, *sbs, sy);
    for (int32_t i = 0; i < *n; ++i) r[i] = td * y[i] + (1.0 - td) * bs[i];
    *sr = (1.0 - td) * *sbs + td * sy;
    // Written as negated comparisons so that a NaN also ends here. By now r, bs, *sbs and *sr are
    // already set.
    if (!(*sbs > kTiny) || !(*sr > kTiny)) return 0;  // no curvature information: B stays
    const double a = *sbs, c = *sr;
    // Subtracts bs*bs'/s'Bs and adds r*r'/s'r. In packed storage the new B maps s to bs - bs + r =
    // r, the damped vector and not y itself.
    const int64_t last = each_entry(*n, *neh, [&](int64_t p, int32_t i, int32_t j) {
        b[p - 1] += -bs[i - 1] * bs[j - 1] / a + r[i - 1] * r[j - 1] / c;
    });
    check_positions(last, *neh);
    return 0;
}

int cnfsec(const int32_t* n, const int32_t* neh, const double* b, const double* s, const double* y, double* r,
           double* gsnorm) {
    // Diagonal storage is only tested for sign; r and *gsnorm stay unwritten on this path.
    if (*neh == *n) {
        for (int32_t j = 1; j <= *n; ++j) {
            // A NaN fails this comparison too and is treated like a negative entry.
            if (b[j - 1] >= 0.0) continue;
            std::printf(" cnfsec: negative diagonal in G(Diagonal bfgs)\n j2 = %d ah(j2) = %20.10E\n", j, b[j - 1]);
            core_impossible_stop();
        }
        return 0;
    }
    // r receives B*s before y is read, so r and y must be separate arrays.
    packed_product(*n, *neh, b, s, r);
    double rn = 0.0, yn = 0.0;
    for (int32_t i = 0; i < *n; ++i) {
        r[i] -= y[i];
        rn += std::fabs(r[i]);
        yn += std::fabs(y[i]);
    }
    // The 1 in the divisor keeps g finite for y = 0 and makes the test absolute for small y.
    const double g = rn / (yn + 1.0);
    if (gsnorm != nullptr) *gsnorm = g;
    if (get_output_level() >= 2) both_units_write("(a,1pd20.10)", {ftn_text("cnfsec: gsnorm = "), ftn_real(g)});
    // The negation lets a NaN through to the message, which is written at any output level.
    if (!(g < 1.0e-10))
        unit_write(kStdoutUnit, "(a,1pd20.10)",
                   {ftn_text("cnfsec: Secant condition not satisfied. gsnorm = "), ftn_real(g)});
    return 0;
}

// The same damping as in bfgs_damped_update, but bs = B*s is supplied by the caller and no matrix
// is touched.
int lbfgs_damping(const double* damp, const int32_t* n, const double* s, const double* bs, const double* y,
                  double* r) {
    const double sbs = dot(*n, s, bs);
    const double sy = dot(*n, s, y);
    const double td = damping_factor(*damp, sbs, sy);
    for (int32_t i = 0; i < *n; ++i) r[i] = td * y[i] + (1.0 - td) * bs[i];
    return 0;
}

int lbfgs_middle_matrix(const int32_t* n, const int32_t* k, const int32_t* mbf, const int32_t* start,
                        const double* theta, const double* S, const double* Y, double* M, int32_t* ipvt,
                        double* work, int32_t* ierr) {
    const int32_t nn = *n, kk = *k, mb = *mbf, ord = 2 * mb;
    const double th = *theta;
    *ierr = 0;
    // The index is widened to 64 bits before it is multiplied, as are the column offsets into S
    // and Y.
    auto at = [&](int32_t i, int32_t j) -> double& { return M[static_cast<int64_t>(j - 1) * ord + (i - 1)]; };
    auto scol = [&](int32_t i) { return S + static_cast<int64_t>(pair_position(i, *start, mb) - 1) * nn; };
    auto ycol = [&](int32_t i) { return Y + static_cast<int64_t>(pair_position(i, *start, mb) - 1) * nn; };
    // Pairs of a run-away iteration can overflow the products: traps are
    // held while the matrix is formed, and a non-finite entry counts as a
    // singular matrix.
    fenv_t env;
    // Saves the floating-point environment and stops traps; it has to be paired with the fesetenv
    // below.
    feholdexcept(&env);
    for (int64_t e = 0; e < static_cast<int64_t>(ord) * ord; ++e) M[e] = 0.0;
    for (int32_t i = 1; i <= kk; ++i)
        for (int32_t j = 1; j <= i; ++j) at(i, j) = at(j, i) = th * dot(nn, scol(i), scol(j));
    // The off-diagonal block takes s_j'y_i only where pair j is newer than pair i; its other
    // entries stay 0. This is why the pairs must be numbered by age and not by their place in the
    // store.
    for (int32_t i = 1; i <= kk; ++i)
        for (int32_t j = i + 1; j <= kk; ++j) at(j, mb + i) = at(mb + i, j) = dot(nn, scol(j), ycol(i));
    for (int32_t i = 1; i <= kk; ++i) at(mb + i, mb + i) = -dot(nn, scol(i), ycol(i));
    // Slots without a pair get a unit diagonal, so that a partly filled store does not make M
    // singular. Their right-hand sides are 0 and therefore stay 0 in the solves.
    for (int32_t i = kk + 1; i <= mb; ++i) at(i, i) = at(mb + i, mb + i) = 1.0;
    bool finite = true;
    for (int64_t e = 0; e < static_cast<int64_t>(ord) * ord; ++e) finite = finite && std::isfinite(M[e]);
    // Flags raised by an overflow are dropped before the caller's environment returns.
    feclearexcept(FE_ALL_EXCEPT);
    fesetenv(&env);
    // Left at 0 when an entry is not finite, which leads into the singular branch without a
    // factorisation.
    double rcond = 0.0;
    if (finite) dgeco(M, &ord, &ord, ipvt, &rcond, work);
    if (!(rcond > coretol::epsmch)) {
        // A singular factor must never be used: the caller falls back to theta*I.
        ipvt[0] = 0;
        *ierr = 10;
    }
    return 0;
}

int lbfgs_multiply(const int32_t* accumulate, const double* alpha, const int32_t* n, const int32_t* k,
                   const int32_t* mbf, const int32_t* start, const double* theta, const double* M,
                   const int32_t* ipvt, double* w, const double* Y, const double* S, const double* v, double* out) {
    const int32_t nn = *n, mb = *mbf, ord = 2 * mb;
    // Without factors no pair is used, and the loops below reduce to theta*v.
    const int32_t kk = factored(ipvt) ? *k : 0;
    const double th = *theta;
    auto scol = [&](int32_t i) { return S + static_cast<int64_t>(pair_position(i, *start, mb) - 1) * nn; };
    auto ycol = [&](int32_t i) { return Y + static_cast<int64_t>(pair_position(i, *start, mb) - 1) * nn; };
    if (kk > 0) {
        // All 2*mbf slots are cleared because the solve runs over the full order, also with fewer
        // pairs.
        for (int32_t i = 0; i < ord; ++i) w[i] = 0.0;
        for (int32_t i = 1; i <= kk; ++i) {
            w[i - 1] = th * dot(nn, scol(i), v);
            w[mb + i - 1] = dot(nn, ycol(i), v);
        }
        const int32_t job = 0;
        dgesl(M, &ord, &ord, ipvt, w, &job);
    }
    // The solve is finished and v[j] is read before out[j] is written, so out may be the same
    // array as v. *alpha is read only when accumulating.
    for (int32_t j = 0; j < nn; ++j) {
        double t = th * v[j];
        for (int32_t i = 1; i <= kk; ++i) t -= th * w[i - 1] * scol(i)[j] + w[mb + i - 1] * ycol(i)[j];
        if (*accumulate != 0) out[j] += *alpha * t;
        else out[j] = t;
    }
    return 0;
}

int lbfgs_diagonal(const int32_t* n, const int32_t* k, const int32_t* mbf, const int32_t* start,
                   const double* theta, const double* M, const int32_t* ipvt, double* w, const double* Y,
                   const double* S, double* diag) {
    const int32_t nn = *n, mb = *mbf, ord = 2 * mb;
    const int32_t kk = factored(ipvt) ? *k : 0;
    const double th = *theta;
    auto scol = [&](int32_t i) { return S + static_cast<int64_t>(pair_position(i, *start, mb) - 1) * nn; };
    auto ycol = [&](int32_t i) { return Y + static_cast<int64_t>(pair_position(i, *start, mb) - 1) * nn; };
    const int32_t job = 0;
    // Entry j is theta minus row j of W times M^-1 times that same row, which costs one solve of
    // order 2*mbf per variable.
    for (int32_t j = 0; j < nn; ++j) {
        double d = th;
        if (kk > 0) {
            for (int32_t i = 0; i < ord; ++i) w[i] = 0.0;
            for (int32_t i = 1; i <= kk; ++i) {
                w[i - 1] = th * scol(i)[j];
                w[mb + i - 1] = ycol(i)[j];
            }
            dgesl(M, &ord, &ord, ipvt, w, &job);
            for (int32_t i = 1; i <= kk; ++i) d -= w[i - 1] * th * scol(i)[j] + ycol(i)[j] * w[mb + i - 1];
        }
        diag[j] = d;
    }
    return 0;
}

int dgefa(double* a, const int32_t* lda, const int32_t* n, int32_t* ipvt, int32_t* info) {
    int inf = 0;
    dgetrf_(n, n, a, lda, ipvt, &inf);
    *info = inf;
    return 0;
}

int dgeco(double* a, const int32_t* lda, const int32_t* n, int32_t* ipvt, double* rcond, double* z) {
    (void)z;
    // The estimator needs 4n doubles and n integers, so the workspace is allocated here and z is
    // not used.
    std::vector<double> work(4 * static_cast<size_t>(*n > 0 ? *n : 1));
    std::vector<int> iwork(static_cast<size_t>(*n > 0 ? *n : 1));
    // The factorisation and the estimate may overflow or divide by a zero
    // pivot on a nearly singular matrix: traps are held here and the
    // answer is judged by rcond instead.
    fenv_t env;
    feholdexcept(&env);
    // The norm must be taken from the matrix itself, before dgetrf_ overwrites it with the
    // factors.
    const double anorm = dlange_("1", n, n, a, lda, work.data());
    int info = 0;
    dgetrf_(n, n, a, lda, ipvt, &info);
    if (info == 0 && std::isfinite(anorm)) dgecon_("1", n, a, lda, &anorm, rcond, work.data(), iwork.data(), &info);
    else info = 1;
    // Every failure ends as rcond 0, so a caller has one value to test.
    if (info != 0 || !std::isfinite(*rcond)) *rcond = 0.0;
    feclearexcept(FE_ALL_EXCEPT);
    fesetenv(&env);
    return 0;
}

// b holds the right-hand side on entry and the solution on return; a and ipvt must come from dgefa
// or dgeco.
int dgesl(const double* a, const int32_t* lda, const int32_t* n, const int32_t* ipvt, double* b, const int32_t* job) {
    const int one = 1;
    int info = 0;
    dgetrs_(*job == 0 ? "N" : "T", n, &one, a, lda, ipvt, b, n, &info);
    return 0;
}
