// The merit function of the semidefinite methods, the reset of the residual
// penalty rhosdp and the residual of a trial X against F at the trial x.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "ipm/ipm_newton.h"
#include "ipm/sdp_kernels.h"
#include "ipm/sdp_lapack.h"
#include "ipm/sdp_prep.h"
#include "ipm/sdp_steps.h"
#include "ipm/step_kernels.h"
#include "kelvo/data_pool.h"
#include "runtime/run_info.h"

namespace {

struct Items {
    const char* src;
    explicit Items(const char* s) : src(s) {}
    DataPool* pool = DataPool::instance();
    int32_t i(const char* name) const { return *pool->get(name, src, __LINE__)->intValue(); }
    int32_t* ip(const char* name) const { return pool->get(name, src, __LINE__)->intValue(); }
    int32_t* ia(const char* name) const { return pool->get(name, src, __LINE__)->intArray(); }
    double d(const char* name) const { return *pool->get(name, src, __LINE__)->doubleValue(); }
    double* dp(const char* name) const { return pool->get(name, src, __LINE__)->doubleValue(); }
    double* da(const char* name) const { return pool->get(name, src, __LINE__)->doubleArray(); }
};

int64_t square(int32_t d) { return static_cast<int64_t>(d) * d; }

// 1.1 times the largest |t_i| (the first largest), 0 for no entries.
double penalty_of(const std::vector<double>& t) {
    // Strictly greater, starting from 0: the entries 3, -5, 5 give 5.5, and an entry that is not a
    // number fails the comparison and is passed over.
    double best = 0.0;
    for (double v : t)
        if (std::fabs(v) > best) best = std::fabs(v);
    return 1.1 * best;
}

}  // namespace

// The iterates and multipliers come from the arguments, the bounds, scales and penalties from the
// work store. *status is written only when a block has no Cholesky factor, so the caller has to
// set it beforehand. Z comes before X in the argument list, the reverse of sdp_merit_blocks.
double calcMeritFunctionSDP(double f, const double* gi, const double* x, const double* s, const double* zl,
                            const double* zu, const double* wl, const double* wu, const double* Z, const double* X,
                            const double* resdp, int32_t* status) {
    const Items w("calcMeritFunctionSDP.cc");
    IpmBoundView b;
    b.n = w.i("n"), b.m = w.i("m"), b.mi = w.i("mi");
    b.nlo = w.i("nlo"), b.nup = w.i("nup"), b.mlo = w.i("mlo"), b.mup = w.i("mup");
    b.ixl = w.ia("ixl"), b.ixu = w.ia("ixu"), b.isl = w.ia("isl"), b.isu = w.ia("isu");
    b.zl = zl, b.zu = zu, b.wl = wl, b.wu = wu;
    b.scmu = w.da("scmu"), b.erh = w.da("erh"), b.emu = w.d("emu");
    const int32_t me = w.i("me");
    const double* xl = w.da("xl");
    const double* xu = w.da("xu");
    const double* gl = w.da("gl");
    const double* gu = w.da("gu");
    double A = 0.0, B = 0.0, C = 0.0;
    barrier_penalty_merit(b, &me, x, s, xl, xu, w.da("ge"), gl, gu, gi, w.da("rho"), &f, &A);
    pd_barrier_value(b, x, s, xl, xu, gl, gu, &B);
    const int32_t nblk = std::max(w.i("nblk"), 0);
    if (nblk > 0) {
        const int32_t* adim = w.ia("adim");
        int32_t dmax = 0;
        for (int32_t k = 0; k < nblk; ++k) dmax = std::max(dmax, adim[k]);
        std::vector<double> work(static_cast<size_t>(std::max<int64_t>(square(dmax), 1)));
        if (sdp_merit_blocks(X, Z, work.data(), nblk, adim, b.emu, 0.5, &C) != 0) {
            put_message(stdout, "Error in clpf3!\n");
            *status = 111;
            return 0.0;
        }
    }
    // C already carries its weight 0.5 from inside sdp_merit_blocks, so it is not halved again
    // like B.
    return A + 0.5 * B + C + w.d("rhosdp") * *resdp;
}

int rhoupdtrsdp(const double* d1, const double* d2) {
    const Items w("rhoupdtrsdp.cc");
    const int32_t atsize = std::max(w.i("atsize"), 0);
    const double* Z = w.da("zz");
    std::vector<double> t(static_cast<size_t>(atsize));
    // With Z = 2, d1 = 1 and d2 = -6 the entry is max(3, 4) = 4, which alone would set rhosdp to
    // 4.4: the penalty covers both directions.
    for (int32_t i = 0; i < atsize; ++i) t[i] = std::max(std::fabs(Z[i] + d1[i]), std::fabs(Z[i] + d2[i]));
    *w.dp("rhosdp") = penalty_of(t);
    return 0;
}

// Replaces rhosdp instead of only raising it, so it may fall, and it becomes 0 when there are no
// entries. The block count and orders are not needed because the blocks lie in one run of atsize
// values.
int rhoupdsdp(double* rhosdp, const double* Z, const double* dZ, const int32_t*, const int32_t*,
              const int32_t* atsize) {
    const int32_t len = std::max(*atsize, 0);
    std::vector<double> t(static_cast<size_t>(len));
    for (int32_t i = 0; i < len; ++i) t[i] = Z[i] + dZ[i];
    *rhosdp = penalty_of(t);
    return 0;
}

int rhoupdsdp_entry() {
    const Items w("mncCalled.cc");
    return rhoupdsdp(w.dp("rhosdp"), w.da("zz"), w.da("delzz"), w.ip("nblk"), w.ia("adim"), w.ip("atsize"));
}

// Turns the X block at offset o into X_k - F_k(xt) for block k, counted from 0, with order d.
// Entry numbers and row and column indices start at 1, hence the subtractions of 1.
int getresdplin(double* R, int64_t o, int32_t k, int32_t d) {
    const Items w("getresdp.cc");
    const int32_t n = w.i("n");
    const int32_t* arow = w.ia("arow");
    const int32_t* acol = w.ia("acol");
    const double* aval = w.da("aval");
    const int32_t* amat = w.ia("amat");
    const int32_t* ahead = w.ia("ahead");
    const double* xt = w.da("xt");
    auto sub = [&](int64_t e, double v) {
        const int64_t r = arow[e - 1], c = acol[e - 1];
        double& at = R[o + (r - 1) * d + (c - 1)];
        at -= v;
        // The mirror position is copied from the updated one, not updated itself. Repeated entries
        // therefore add up, whichever triangle they name, and the two triangles agree wherever an
        // entry touches them.
        if (r != c) R[o + (c - 1) * d + (r - 1)] = at;
    };
    // Each block has n + 1 slots in amat, one per variable and the last for the constants, which
    // count with weight 1.
    const int64_t base = static_cast<int64_t>(n + 1) * k;
    for (int32_t j = 0; j < n; ++j)
        for (int64_t e = amat[base + j]; e < amat[base + j + 1]; ++e) sub(e, aval[e - 1] * xt[j]);
    for (int64_t e = amat[base + n]; e < ahead[k + 1]; ++e) sub(e, aval[e - 1]);
    return 0;
}

// The element values are already those of the whole block at the refreshed x, so they are
// subtracted unweighted, with the same mirroring as in getresdplin.
int getresdpnl(double* R, int64_t o, int32_t k, int32_t d) {
    const Items w("getresdp.cc");
    const int32_t* xrow = w.ia("xrow");
    const int32_t* xcol = w.ia("xcol");
    const double* xval = w.da("xval");
    const int32_t* xhead = w.ia("xhead");
    for (int64_t e = xhead[k]; e < xhead[k + 1]; ++e) {
        const int64_t r = xrow[e - 1], c = xcol[e - 1];
        double& at = R[o + (r - 1) * d + (c - 1)];
        at -= xval[e - 1];
        if (r != c) R[o + (c - 1) * d + (r - 1)] = at;
    }
    return 0;
}

// The residual is the sum of absolute values over the full blocks, so off-diagonal entries count
// twice: a block with rows 1, 2 and 2, -3 gives 8.
int getresdp(double* resdp, const int32_t* isnlsdp) {
    const Items w("getresdp.cc");
    const int32_t atsize = std::max(w.i("atsize"), 0);
    const int32_t nblk = std::max(w.i("nblk"), 0);
    // Has to run first: it brings aval and xval to the trial x, which the block loop then reads.
    // They stay at that point afterwards.
    sdp_steps_refresh(w.da("xt"), w.i("alen"), w.da("aval"), w.i("xlen"), w.da("xval"));
    const double* T = w.da("tt");
    // A copy, so that the trial X in tt survives for the caller.
    std::vector<double> R(T, T + atsize);
    const int32_t* adim = nblk > 0 ? w.ia("adim") : nullptr;
    int64_t o = 0;
    for (int32_t k = 0; k < nblk; ++k) {
        if (*isnlsdp != 0) getresdpnl(R.data(), o, k, adim[k]);
        else getresdplin(R.data(), o, k, adim[k]);
        o += square(adim[k]);
    }
    *resdp = blas_dasum(atsize, R.data());
    return 0;
}

// Unlike in the getresdp helpers, k counts from 1 here, and the residual has the opposite sign, F
// - X.
int cltt3sdp(const ipm::SetitvSdpItems& q, const double* x, int32_t n, int32_t k, int64_t offset, double* tt3) {
    const int32_t d = q.adim[k - 1];
    const int64_t dd = square(d);
    const Items w("cltt3sdp.cc");
    const double* X = w.da("xx") + offset;
    const double* Z = q.zz + offset;
    const double* X1 = q.xx1 + offset;
    // R := F_k(x) - X_k, both triangles.
    std::vector<double> R(static_cast<size_t>(dd));
    for (int64_t i = 0; i < dd; ++i) R[i] = -X[i];
    auto add = [&](int64_t r, int64_t c, double v) {
        R[(c - 1) * d + (r - 1)] += v;
        if (r != c) R[(r - 1) * d + (c - 1)] += v;
    };
    if (q.isnlsdp != 0) {
        for (int64_t e = q.xhead[k - 1]; e < q.xhead[k]; ++e) add(q.xrow[e - 1], q.xcol[e - 1], q.xval[e - 1]);
    } else {
        const int64_t base = static_cast<int64_t>(n + 1) * (k - 1);
        for (int32_t j = 0; j <= n; ++j) {
            // j = n is the constant slot with weight 1; its end is the first pointer of the next
            // block, and amat has one closing pointer after the last block.
            const double wj = j < n ? x[j] : 1.0;
            for (int64_t e = q.amat[base + j]; e < q.amat[base + j + 1]; ++e)
                add(q.arow[e - 1], q.acol[e - 1], q.aval[e - 1] * wj);
        }
    }
    // tt3_k := Z R X^-1.
    std::vector<double> P(static_cast<size_t>(dd), 0.0);
    for (int32_t c = 0; c < d; ++c)
        for (int32_t l = 0; l < d; ++l) {
            const double v = X1[static_cast<int64_t>(c) * d + l];
            if (v == 0.0) continue;
            for (int32_t r = 0; r < d; ++r) P[static_cast<int64_t>(c) * d + r] += R[static_cast<int64_t>(l) * d + r] * v;
        }
    double* T = tt3 + offset;
    for (int64_t i = 0; i < dd; ++i) T[i] = 0.0;
    // Second product, Z times P. Neither P nor the result needs to be symmetric, so all d * d
    // entries are computed instead of one triangle.
    for (int32_t c = 0; c < d; ++c)
        for (int32_t l = 0; l < d; ++l) {
            const double v = P[static_cast<int64_t>(c) * d + l];
            if (v == 0.0) continue;
            for (int32_t r = 0; r < d; ++r) T[static_cast<int64_t>(c) * d + r] += Z[static_cast<int64_t>(l) * d + r] * v;
        }
    return 0;
}
