/*
 * Cholesky-based kernels for the block matrices X and Z of the interior-point iteration, plus
 * wrappers that read the work store and turn the kernels into merit slopes, curvatures and step
 * lengths. Blocks lie one after another in full column storage, so the block loops advance an
 * offset by n*n. The step routine factors X and Z, reduces dX and dZ by those factors to bound the
 * step, and sums the traces that the merit slope needs. One eigenvalue workspace and one product
 * vector are shared between calls, so their contents last only until the next user. Failures come
 * back as nonzero codes.
 */
#include "ipm/sdp_kernels.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "ipm/sdp_lapack.h"
#include "ipm/sdp_scale.h"
#include "ipm/sdp_tape.h"
#include "ipm/step_kernels.h"
#include "kelvo/data_pool.h"
#include "runtime/run_info.h"

namespace {

constexpr const char* kSource = "mncCalled";

// Widened before multiplying: order 46341 already gives 2147488281, past the int32_t range.
int64_t square(int32_t n) { return static_cast<int64_t>(n) * n; }

// 2 sum log of the diagonal of the triangular factor of one block.
double factor_logdet(const double* L, int32_t n) {
    double sum = 0.0;
    // det(L L^T) is the product of the squared diagonal, hence the factor 2: a diagonal of 2 and 3
    // gives log 36. Column i starts at i*n, so its diagonal entry is at i*n + i. Every diagonal
    // entry must be positive.
    for (int32_t i = 0; i < n; ++i) sum += std::log(L[static_cast<int64_t>(i) * n + i]);
    return 2.0 * sum;
}

// Typed access to the work store for one call.
struct Items {
    // The getters dereference what the pool answers without a check, so an item that may be absent
    // has to be asked for with has() first.
    DataPool* pool = DataPool::instance();
    int32_t i(const char* name) const { return *pool->get(name, kSource, __LINE__)->intValue(); }
    int32_t* ip(const char* name) const { return pool->get(name, kSource, __LINE__)->intValue(); }
    int32_t* ia(const char* name) const { return pool->get(name, kSource, __LINE__)->intArray(); }
    double d(const char* name) const { return *pool->get(name, kSource, __LINE__)->doubleValue(); }
    double* da(const char* name) const { return pool->get(name, kSource, __LINE__)->doubleArray(); }
    bool has(const char* name) const { return pool->exists(name); }
};

// Counts, lists, gaps, multipliers and weights of the current point.
IpmBoundView bound_view(const Items& w) {
    IpmBoundView b;
    b.n = w.i("n"), b.m = w.i("m"), b.mi = w.i("mi");
    b.nlo = w.i("nlo"), b.nup = w.i("nup"), b.mlo = w.i("mlo"), b.mup = w.i("mup");
    b.ixl = w.ia("ixl"), b.ixu = w.ia("ixu"), b.isl = w.ia("isl"), b.isu = w.ia("isu");
    b.dgxl = w.da("dgxl"), b.dgxu = w.da("dgxu"), b.dgsl = w.da("dgsl"), b.dgsu = w.da("dgsu");
    b.zl = w.da("zl"), b.zu = w.da("zu"), b.wl = w.da("wl"), b.wu = w.da("wu");
    b.scmu = w.da("scmu"), b.erh = w.da("erh");
    b.emu = w.d("emu");
    return b;
}

struct BlockItems {
    int32_t nblk = 0;
    const int32_t* adim = nullptr;
    int32_t maxdim = 0;
    int64_t size = 0;
};

// A missing or non-positive nblk gives an empty result and adim is not fetched, so callers need
// only test nblk. Orders 2 and 3 give maxdim 3 and size 13.
BlockItems block_items(const Items& w) {
    BlockItems k;
    k.nblk = w.has("nblk") ? w.i("nblk") : 0;
    if (k.nblk <= 0) {
        k.nblk = 0;
        return k;
    }
    k.adim = w.ia("adim");
    for (int32_t b = 0; b < k.nblk; ++b) {
        k.maxdim = std::max(k.maxdim, k.adim[b]);
        k.size += square(k.adim[b]);
    }
    return k;
}

// Scratch vectors of this file, kept between calls.
std::vector<double> g_product;  // G d of sdp_hessian_curvature, H d of clacqsdp

// Grows but does not shrink or clear: the caller must overwrite or zero its n entries. A later,
// larger request may move the buffer, and any later request hands out the same memory.
double* product_scratch(int32_t n) {
    const size_t len = static_cast<size_t>(std::max(n, 1));
    if (g_product.size() < len) g_product.resize(len);
    return g_product.data();
}

}  // namespace

// ---------------------------------------------------------------- scratch

void SdpEigWork::reserve(int32_t n) {
    if (n <= capacity) return;
    const size_t un = static_cast<size_t>(n);
    // LAPACK wants arrays of at least one entry, also for order 1.
    const size_t off = std::max<size_t>(un - 1, 1);
    // dstebz needs 4n doubles and 3n integers of workspace; the tridiagonal reduction makes do
    // with n of the same doubles.
    d.resize(un), e.resize(off), tau.resize(off), w.resize(un), work.resize(4 * un);
    copy.resize(un * un);
    iblock.resize(un), isplit.resize(un), iwork.resize(3 * un);
    capacity = n;
}

// Replacing the whole object resets capacity together with the vectors; emptying the vectors alone
// would make reserve believe they were still large enough.
void SdpEigWork::release() { *this = SdpEigWork(); }

SdpEigWork& sdp_eig_work() {
    static SdpEigWork work;
    return work;
}

void sdp_kernels_release() {
    sdp_eig_work().release();
    // Swapping with a temporary gives the memory back, which clear() would not do.
    std::vector<double>().swap(g_product);
}

// ---------------------------------------------------------------- dense kernels

namespace {

// Largest entry the eigenvalue routines take: their squares stay finite.
constexpr double kEigLimit = 1e150;

bool within_eig_limit(const double* v, int64_t len) {
    for (int64_t k = 0; k < len; ++k)
        if (!(std::fabs(v[k]) <= kEigLimit)) return false;  // NaN fails too
    return true;
}

}  // namespace

// Factors a copy, so A survives. Only the lower triangle of L is the factor; the strict upper one
// still holds entries of A. An order of 0 answers logdet 0 and success; 111 means the block is not
// positive definite.
int sdp_chol_logdet(const double* A, int32_t n, double* L, double* logdet) {
    blas_dcopy(square(n), A, L);
    if (n > 0 && lapack_dpotrf("L", n, L, n) != 0) {
        *logdet = 0.0;
        return 111;
    }
    *logdet = factor_logdet(L, n);
    return 0;
}

// Finds the smallest eigenvalue of L^-1 dM L^-T, where M = L L^T, and the trace of that matrix,
// which equals tr(M^-1 dM). W is n*n scratch and is destroyed. The codes tell the stage: 113 for
// entries out of range or the reduction by L, 114 for the tridiagonal form, 115 for the eigenvalue
// search. After 114 or 115 the trace is already set while lambda is still 0.
int sdp_min_eig(const double* dM, const double* L, double* W, int32_t n, double* lambda, double* trace) {
    *lambda = 0.0;
    *trace = 0.0;
    if (n <= 0) return 0;
    SdpEigWork& s = sdp_eig_work();
    s.reserve(n);
    // The reductions square their entries: beyond kEigLimit (or not a
    // number) they would overflow, so the eigenvalue is not found.
    if (!within_eig_limit(dM, square(n))) return 113;
    blas_dcopy(square(n), dM, W);
    // Problem type 1 overwrites the lower triangle of W with that of L^-1 dM L^-T, so the strict
    // upper part of W means nothing from here on.
    if (lapack_dsygst(1, "L", n, W, n, L, n) != 0) return 113;
    if (!within_eig_limit(W, square(n))) return 113;
    double tr = 0.0;
    // The trace has to be taken before dsytrd overwrites W with its reflectors.
    for (int32_t i = 0; i < n; ++i) tr += W[static_cast<int64_t>(i) * n + i];
    *trace = tr;
    if (lapack_dsytrd("L", n, W, n, s.d.data(), s.e.data(), s.tau.data(), s.work.data(), n) != 0) return 114;
    if (!within_eig_limit(s.d.data(), n) || !within_eig_limit(s.e.data(), n - 1)) return 114;
    int found = 0, nsplit = 0;
    // Range "I" with indices 1 to 1 asks for the smallest eigenvalue alone; the bounds -1e15 and
    // 1e15 are not referenced in that mode. Order "E" sorts over the whole matrix, so the answer
    // is in w[0].
    const int info = lapack_dstebz("I", "E", n, -1e15, 1e15, 1, 1, 1e-15, s.d.data(), s.e.data(), &found, &nsplit,
                                   s.w.data(), s.iblock.data(), s.isplit.data(), s.work.data(), s.iwork.data());
    if (info != 0 || found < 1 || !std::isfinite(s.w[0])) return 115;
    *lambda = s.w[0];
    return 0;
}

// Bounds the step for the block at offset. The offset applies to the directions and factors, while
// W is scratch used from its start, first for X and then for Z. On failure the step is 0 and the
// first nonzero code is returned; Z is not tried once X has failed.
int sdp_block_step(const double* dX, const double* dZ, const double* Lx, const double* Lz, double* W, int32_t n,
                   int64_t offset, double* step, double* tx, double* tz) {
    *tx = 0.0;
    *tz = 0.0;
    *step = 1.0;
    double lx = 0.0, lz = 0.0;
    int status = sdp_min_eig(dX + offset, Lx + offset, W, n, &lx, tx);
    if (status == 0) status = sdp_min_eig(dZ + offset, Lz + offset, W, n, &lz, tz);
    if (status != 0) {
        *step = 0.0;
        return status;
    }
    // X + t dX has the same signs of eigenvalues as I + t L^-1 dX L^-T, so it stays positive
    // definite while 1 + t lx > 0. With lx = -2 and lz = 0.5 the limits are 0.5 and 1, and the
    // step becomes 0.95 * 0.5 = 0.475.
    const double ax = lx < 0.0 ? -1.0 / lx : 1.0;
    const double az = lz < 0.0 ? -1.0 / lz : 1.0;
    const double a = 0.95 * std::min(ax, az);
    *step = a >= 1.0 ? 1.0 : a;
    return 0;
}

double sdp_merit_value(const double* X, const double* Z, const double* Lx, const double* Lz, int32_t nblk,
                       const int32_t* adim, double mu, double nu) {
    double T = 0.0, lx = 0.0, lz = 0.0;
    int64_t off = 0;
    for (int32_t b = 0; b < nblk; ++b) {
        const int32_t n = adim[b];
        T += blas_ddot(square(n), X + off, Z + off);
        lx += factor_logdet(Lx + off, n);
        lz += factor_logdet(Lz + off, n);
        off += square(n);
    }
    return nu * (T - mu * (lx + lz)) - mu * lx;
}

// Derivative of sdp_merit_value along (dX, dZ). The log-determinant of X changes at the rate
// tr(X^-1 dX), so tx and tz must be the traces of sdp_min_eig summed over all blocks. The inner
// products run over full storage, so both triangles of every matrix must be filled.
double sdp_merit_slope(const double* Z, const double* X, const double* dZ, const double* dX, double mu, double nu,
                       double tx, double tz, int32_t nblk, const int32_t* adim) {
    double S = 0.0;
    int64_t off = 0;
    for (int32_t b = 0; b < nblk; ++b) {
        const int64_t len = square(adim[b]);
        S += blas_ddot(len, X + off, dZ + off) + blas_ddot(len, Z + off, dX + off);
        off += len;
    }
    return nu * (S - mu * (tx + tz)) - mu * tx;
}

int sdp_block_curvature(const double* Z, const double* Lx, const double* dX, int32_t nblk, const int32_t* adim,
                        double* weighted) {
    *weighted = 0.0;
    int32_t maxdim = 0;
    for (int32_t b = 0; b < nblk; ++b) maxdim = std::max(maxdim, adim[b]);
    // Sized once for the largest block and reused; each block uses the leading n*n entries with
    // leading dimension n.
    std::vector<double> P(static_cast<size_t>(square(maxdim))), Q(P.size());
    int64_t off = 0;
    for (int32_t b = 0; b < nblk; ++b) {
        const int32_t n = adim[b];
        const int64_t len = square(n);
        if (n > 0) {
            // P := X^-1 dX, Q := Z dX; tr(P Q) = sum_ij P_ij Q_ji.
            blas_dcopy(len, dX + off, P.data());
            if (lapack_dpotrs("L", n, n, Lx + off, n, P.data(), n) != 0) return 1;
            // A general product reads both triangles of Z and dX, unlike the Cholesky routines,
            // which read the lower one.
            blas_dgemm("N", "N", n, n, n, 1.0, Z + off, n, dX + off, n, 0.0, Q.data(), n);
            double t = 0.0;
            for (int64_t c = 0; c < n; ++c)
                for (int64_t r = 0; r < n; ++r) t += P[static_cast<size_t>(c * n + r)] * Q[static_cast<size_t>(r * n + c)];
            *weighted += t;
        }
        off += len;
    }
    return 0;
}

void sdp_scaled_identity(double* M, int32_t n, double a) {
    const int64_t len = square(n);
    for (int64_t e = 0; e < len; ++e) M[e] = 0.0;
    for (int32_t i = 0; i < n; ++i) M[static_cast<int64_t>(i) * n + i] = a;
}

// Stops at the first block where X or Z is not positive definite and answers 1; earlier blocks are
// then factored and later ones untouched. LX and LZ need the full length of all blocks.
int sdp_block_factors(const double* X, const double* Z, double* LX, double* LZ, int32_t nblk, const int32_t* adim) {
    int64_t off = 0;
    for (int32_t b = 0; b < nblk; ++b) {
        const int32_t n = adim[b];
        const int64_t len = square(n);
        blas_dcopy(len, X + off, LX + off);
        blas_dcopy(len, Z + off, LZ + off);
        if (n > 0 && (lapack_dpotrf("L", n, LX + off, n) != 0 || lapack_dpotrf("L", n, LZ + off, n) != 0)) return 1;
        off += len;
    }
    return 0;
}

// Same value as sdp_merit_blocks' counterpart sdp_merit_value, but it factors the blocks itself. A
// failure answers 111 and leaves out unwritten.
int sdp_merit_blocks(const double* X, const double* Z, double* work, int32_t nblk, const int32_t* adim, double mu,
                     double nu, double* out) {
    double lx = 0.0, lz = 0.0, P = 0.0;
    int64_t off = 0;
    for (int32_t b = 0; b < nblk; ++b) {
        const int32_t n = adim[b];
        double v = 0.0;
        // Only the log-determinant is kept, so X and Z share one buffer that needs room for just
        // the largest block.
        int status = sdp_chol_logdet(X + off, n, work, &v);
        if (status != 0) return status;
        lx += v;
        status = sdp_chol_logdet(Z + off, n, work, &v);
        if (status != 0) return status;
        lz += v;
        P += blas_ddot(square(n), X + off, Z + off);
        off += square(n);
    }
    *out = -mu * lx + nu * (P - mu * (lx + lz));
    return 0;
}

// ---------------------------------------------------------------- Hessian product

int sdp_hessian_product(const SdpHessianData& h, const double* x, double* y) {
    int status = 0;
    // The values are read in sequence, so every product must start from the beginning of the tape.
    sdp_tape_rewind();
    for (int32_t b = 0; b < h.nblk; ++b) {
        // ahzero and anzero hold 1-based positions and variables. With ahzero = 1, 4 the first
        // block owns entries 1 to 3 of anzero and takes six values from the tape, in the order
        // (1,1), (2,1), (2,2), (3,1), (3,2), (3,3). Changing the loop order would pair values with
        // the wrong variables.
        const int32_t first = h.ahzero[b], last = h.ahzero[b + 1] - 1;
        // Variables ascend within a block, so q <= p is the pair j <= i.
        for (int32_t p = first; p <= last; ++p) {
            const int32_t i = h.anzero[p - 1];
            for (int32_t q = first; q <= p; ++q) {
                const int32_t j = h.anzero[q - 1];
                double v = 0.0;
                // A failed read is remembered but does not end the loop, so y may then be
                // incomplete and the status must be looked at.
                if (sdp_tape_get(&v) != 0) status = 1;
                y[j - 1] += v * x[i - 1];
                if (j != i) y[i - 1] += v * x[j - 1];
            }
        }
    }
    if (h.nexh > 0 && h.xhrow && h.xhcol && h.xhval) {
        // The model weighs its second derivatives with the Z of the scaled
        // blocks: the block factor carries them to the run's units.
        const double s2 = sdp_scale_squared() / sdp_block_factor();
        // Each off-diagonal entry is applied to both of its positions, so the list must hold one
        // triangle only. With a squared scale of 4 and a block factor of 2, s2 is 2 and a value of
        // 6 subtracts 3 x(c) from y(r).
        for (int32_t k = 0; k < h.nexh; ++k) {
            const int32_t r = h.xhrow[k], c = h.xhcol[k];
            if (r < 1 || c < 1 || r > h.n || c > h.n) continue;
            const double v = h.xhval[k];
            y[r - 1] -= v * x[c - 1] / s2;
            if (r != c) y[c - 1] -= v * x[r - 1] / s2;
        }
    }
    return status;
}

// Adds the product to y without clearing it, so the caller sets the starting values.
int gvprodsdp(double* y, const double* x) {
    const Items w;
    SdpHessianData h;
    h.n = w.i("n");
    h.nblk = w.has("nblk") ? std::max(w.i("nblk"), 0) : 0;
    if (h.nblk > 0) {
        h.ahzero = w.ia("ahzero");
        h.anzero = w.ia("anzero");
    }
    h.nexh = w.has("nexh") ? w.i("nexh") : 0;
    // If one of the three arrays is missing, the pointers are not set here and sdp_hessian_product
    // passes over the element part.
    if (h.nexh > 0 && w.has("xhrowKelvo") && w.has("xhcolKelvo") && w.has("xhval")) {
        h.xhrow = w.ia("xhrowKelvo");
        h.xhcol = w.ia("xhcolKelvo");
        h.xhval = w.da("xhval");
    }
    return sdp_hessian_product(h, x, y);
}

double sdp_hessian_curvature(const double* d) {
    const Items w;
    SdpHessianData h;
    h.n = w.i("n");
    // The elements' second derivatives only: the Schur part of the Newton
    // matrix is no curvature of the merit (getStepAndDpf adds the blocks').
    h.nexh = w.has("nexh") ? w.i("nexh") : 0;
    if (h.nexh <= 0 || !w.has("xhrowKelvo") || !w.has("xhcolKelvo") || !w.has("xhval")) return 0.0;
    h.xhrow = w.ia("xhrowKelvo");
    h.xhcol = w.ia("xhcolKelvo");
    h.xhval = w.da("xhval");
    double* gd = product_scratch(h.n);
    // The product is added to its target and the scratch vector keeps old values, so it has to be
    // zeroed first.
    for (int32_t i = 0; i < h.n; ++i) gd[i] = 0.0;
    sdp_hessian_product(h, d, gd);
    double sum = 0.0;
    for (int32_t i = 0; i < h.n; ++i) sum += d[i] * gd[i];
    return sum;
}

// ---------------------------------------------------------------- merit pieces

double calcDelMeritFunctionSDP(const double* dx, const double* ds, const double* dX, const double* dZ, double s1,
                               double s2) {
    // s1 and s2 go in as the block traces for X and Z, the sums getStepSizeSDP leaves in sum1 and
    // sum2. They must belong to the same dX and dZ.
    const Items w;
    const IpmBoundView b = bound_view(w);
    double d1 = 0.0, d2 = 0.0, vec = 0.0, pd = 0.0;
    merit_dir_derivative(b, dx, ds, w.da("df"), w.da("re"), w.da("rho"), &d1, &d2, &vec);
    pd_barrier_slope(b, w.da("x"), w.da("s"), w.da("xl"), w.da("xu"), w.da("gl"), w.da("gu"), &pd);
    double blocks = 0.0;
    const BlockItems k = block_items(w);
    if (k.nblk > 0)
        blocks = sdp_merit_slope(w.da("zz"), w.da("xx"), dZ, dX, b.emu, 0.5, s1, s2, k.nblk, k.adim);
    // For linear data X - F(x) shrinks by the factor 1 - t along the direction, so the weighted
    // residual falls at the rate rhosdp * resdp.
    return vec + 0.5 * pd + blocks - w.d("rhosdp") * w.d("resdp");
}

// Second-order term of the merit along the direction from the bounds, the function Hessian and the
// elements. It answers 0 when calgdx reports an error, so ier must be checked before the value is
// used.
double clacqsdp(const double* dx, const double* ds, const double* dzl, const double* dzu, const double* dwl,
                const double* dwu, int32_t* ier) {
    const Items w;
    const IpmBoundView b = bound_view(w);
    int32_t* mgx = w.ip("mgx");
    int32_t* mgy = w.ip("mgy");
    int32_t* maxint = w.ip("maxint");
    int32_t* maxdou = w.ip("maxdou");
    // This is the vector sdp_hessian_curvature also writes to. merit_curvature must therefore
    // consume hd before that call at the end.
    double* hd = product_scratch(b.n);
    calgdx(mgx, w.da("x"), mgy, w.da("y"), dx, hd, maxint, maxdou, w.ia("iw"), w.da("dw"), ier);
    if (*ier != 0) return 0.0;
    double c = 0.0, p2 = 0.0;
    merit_curvature(b, dx, ds, hd, &c);
    pd_barrier_curvature(b, w.da("x"), w.da("s"), w.da("xl"), w.da("xu"), w.da("gl"), w.da("gu"), dx, ds, dzl, dzu,
                         dwl, dwu, &p2);
    return c + 0.5 * p2 + sdp_hessian_curvature(dx);
}

// Tests the step by real Cholesky factorisations of the moved X and Z and halves it until both
// succeed: 0.8, then 0.4, then 0.2. A step of 0 comes back without any test.
double sdp_factorable_step(const double* X, const double* Z, const double* dX, const double* dZ, int32_t nblk,
                           const int32_t* adim, double step) {
    int32_t maxdim = 0;
    for (int32_t b = 0; b < nblk; ++b) maxdim = std::max(maxdim, adim[b]);
    std::vector<double> T(static_cast<size_t>(square(maxdim)));
    // T is rebuilt for each block because the factorisation overwrites it, and the first failing
    // block ends the test.
    auto factorable = [&](const double* M, const double* dM, double t) {
        int64_t off = 0;
        for (int32_t b = 0; b < nblk; ++b) {
            const int32_t n = adim[b];
            const int64_t len = square(n);
            for (int64_t i = 0; i < len; ++i) T[static_cast<size_t>(i)] = M[off + i] + t * dM[off + i];
            if (n > 0 && lapack_dpotrf("L", n, T.data(), n) != 0) return false;
            off += len;
        }
        return true;
    };
    // Halving keeps the point inside: X and X + t dX are positive definite,
    // so every point between them is.
    for (int i = 0; i < 60 && step > 0.0; ++i) {
        if (factorable(X, dX, step) && factorable(Z, dZ, step)) return step;
        step *= 0.5;
    }
    return step;
}

// Cuts the step in turn by the bounds on x and s, by the multipliers, by the eigenvalues of each
// block and by a final factorisation test. A failure in the blocks answers 0 with the code in
// status.
double getStepSizeSDP(const double* dx, const double* ds, const double* dzl, const double* dzu, const double* dwl,
                      const double* dwu, const double* dX, const double* dZ, double* sum1, double* sum2,
                      int32_t* status) {
    const Items w;
    const IpmBoundView b = bound_view(w);
    const double gamma = w.d("gamma");
    double ax = 1.0, as = 1.0;
    int32_t sx = 0, ss = 0;
    max_step_xs(&b.nlo, &b.nup, &b.mlo, &b.mup, b.ixl, b.ixu, b.isl, b.isu, b.dgxl, b.dgxu, b.dgsl, b.dgsu, dx, ds,
                &ax, &sx, &as, &ss);
    if (sx == 0) ax *= gamma;
    if (ss == 0) as *= gamma;
    double a[6];
    // x and s move together, so both take the smaller limit, at most 1: 0.8 and 0.6 give 0.6.
    a[0] = a[1] = std::min(std::min(ax, as), 1.0);
    const double start = 1.0;
    max_step_dual(&b.nlo, b.zl, dzl, &gamma, &start, &a[2]);
    max_step_dual(&b.nup, b.zu, dzu, &gamma, &start, &a[3]);
    max_step_dual(&b.mlo, b.wl, dwl, &gamma, &start, &a[4]);
    max_step_dual(&b.mup, b.wu, dwu, &gamma, &start, &a[5]);
    common_step(&a[0], &a[1], &a[2], &a[3], &a[4], &a[5]);
    // status is read before this routine writes it, so the caller must pass it in as 0.
    if (*status != 0) {
        put_message(stdout, "error in setalh\n");
        return 0.0;
    }
    *sum1 = 0.0;
    *sum2 = 0.0;
    const BlockItems k = block_items(w);
    if (k.nblk == 0) return a[0];
    // The work blocks tt and tt2 are overwritten with the factors of X and Z; nothing needed later
    // may be stored there.
    double* LX = w.da("tt");
    double* LZ = w.da("tt2");
    *status = sdp_block_factors(w.da("xx"), w.da("zz"), LX, LZ, k.nblk, k.adim);
    if (*status != 0) return 0.0;
    SdpEigWork& s = sdp_eig_work();
    // Must cover the largest block before the loop: s.copy is passed down as W, and sdp_min_eig
    // calls reserve on the same workspace. Growth there would move the buffer under the pointer.
    s.reserve(k.maxdim);
    double result = a[0];
    int64_t off = 0;
    for (int32_t blk = 0; blk < k.nblk; ++blk) {
        const int32_t n = k.adim[blk];
        double step = 1.0, tx = 0.0, tz = 0.0;
        *status = sdp_block_step(dX, dZ, LX, LZ, s.copy.data(), n, off, &step, &tx, &tz);
        if (*status != 0) return 0.0;
        *sum1 += tx;
        *sum2 += tz;
        result = std::min(result, step);
        off += square(n);
    }
    // The factors in tt and tt2 belong to the current point, so the moved matrices are factored
    // afresh.
    return sdp_factorable_step(w.da("xx"), w.da("zz"), dX, dZ, k.nblk, k.adim, result);
}
