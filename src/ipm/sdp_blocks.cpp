/*
 * Carries the semidefinite blocks through an interior-point iteration: starting values, residuals,
 * directions, step length and update. Dense blocks lie one after another, column by column, and
 * loops walk them with an offset o that grows by the squared order. Kernels work on given arrays,
 * while the entry forms fetch these from the data pool. The data come as packed coefficients
 * weighted by x or, with isnlsdp equal to 1, also as element lists with evaluated values. cholxz
 * must fill tt before invxx and getStepAndDpf use it, and invxx must fill xx1 before caldzz.
 */
#include "ipm/sdp_blocks.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "io/result_file.h"
#include "ipm/ipm_residual_entries.h"
#include "ipm/sdp_block_products.h"
#include "ipm/sdp_kernels.h"
#include "ipm/sdp_lapack.h"
#include "ipm/sdp_prep.h"
#include "ipm/sdp_scale.h"
#include "ipm/sdp_schur.h"
#include "ipm/step_kernels.h"
#include "kelvo/data_pool.h"

namespace {

constexpr const char* kSource = "mncCalled.cc";

// Widened before multiplying: an order of 50000 gives 2.5e9, more than 32 bits hold.
int64_t square(int32_t d) { return static_cast<int64_t>(d) * d; }

// Typed access to the pool. Pointers lead into the pool's own storage, so writing through them
// changes the shared item; src is the label passed along with each lookup.
struct Items {
    const char* src;
    explicit Items(const char* s = kSource) : src(s) {}
    DataPool* pool = DataPool::instance();
    int32_t* ip(const char* name) const { return pool->get(name, src, __LINE__)->intValue(); }
    int32_t i(const char* name) const { return *ip(name); }
    int32_t* ia(const char* name) const { return pool->get(name, src, __LINE__)->intArray(); }
    double* dp(const char* name) const { return pool->get(name, src, __LINE__)->doubleValue(); }
    double* da(const char* name) const { return pool->get(name, src, __LINE__)->doubleArray(); }
    // Flags that callers outside the semidefinite methods may not register.
    int32_t flag(const char* name) const { return pool->exists(name) ? i(name) : 0; }
};

// The packed coefficients as the block routines read them.
struct Coefs {
    // Each block owns n + 1 slots in amat: slots 0 to n-1 hold the coefficients of the variables,
    // slot n the constant matrix.
    int32_t n = 0;
    const int32_t* amat = nullptr;
    const int32_t* arow = nullptr;
    const int32_t* acol = nullptr;
    const double* aval = nullptr;
    // Entries of slot j of block k (0-based), 1-based positions.
    int64_t first(int32_t k, int32_t j) const { return amat[static_cast<int64_t>(n + 1) * k + j]; }
    // One below the start of the following slot, so an empty slot gives last = first - 1. The
    // final slot of the last block needs a closing entry in amat.
    int64_t last(int32_t k, int32_t j) const { return amat[static_cast<int64_t>(n + 1) * k + j + 1] - 1; }
};

Coefs coefs(const Items& w) {
    Coefs c;
    c.n = w.i("n");
    c.amat = w.ia("amat");
    c.arow = w.ia("arow");
    c.acol = w.ia("acol");
    c.aval = w.da("aval");
    return c;
}

// The nonlinear elements of the blocks (xhead 1-based per block).
struct Elems {
    // Block k uses the positions xhead[k] to xhead[k+1] - 1, so xhead needs one entry more than
    // there are blocks.
    const int32_t* xhead = nullptr;
    const int32_t* xrow = nullptr;
    const int32_t* xcol = nullptr;
    const double* xval = nullptr;
};

Elems elems(const Items& w) {
    Elems e;
    e.xhead = w.ia("xhead");
    e.xrow = w.ia("xrow");
    e.xcol = w.ia("xcol");
    e.xval = w.da("xval");
    return e;
}

// M(r, c) += a and, off the diagonal, M(c, r) += a (block at o, order d).
inline void add_sym(double* M, int64_t o, int64_t d, int64_t r, int64_t c, double a) {
    // o counts from 0, r and c from 1. With d = 3, entry (2, 1) goes to M[o + 1] and its mirror to
    // M[o + 3].
    M[o + (c - 1) * d + r - 1] += a;
    if (r != c) M[o + (r - 1) * d + c - 1] += a;
}

// M_k += sum over the slots j of w_j A_{k,j} (w null: slot weights 1).
void add_slots(double* M, int64_t o, int32_t d, const Coefs& a, int32_t k, int32_t j0, int32_t j1, const double* w,
               double wn) {
    // The range includes j1. Slots below n read their weight from w, while the constant slot n
    // takes wn because w has no entry for it.
    for (int32_t j = j0; j <= j1; ++j) {
        const double wj = j < a.n ? w[j] : wn;
        for (int64_t e = a.first(k, j); e <= a.last(k, j); ++e)
            add_sym(M, o, d, a.arow[e - 1], a.acol[e - 1], a.aval[e - 1] * wj);
    }
}

// M_k += sum of the elements of block k times s.
void add_elems(double* M, int64_t o, int32_t d, const Elems& x, int32_t k, double s) {
    for (int64_t e = x.xhead[k]; e < x.xhead[k + 1]; ++e) add_sym(M, o, d, x.xrow[e - 1], x.xcol[e - 1], s * x.xval[e - 1]);
}

// out(j) := <A_{k,j}, Z_k> for j < n over the coefficient values v.
void slot_inner_products(const Coefs& a, const double* v, const double* Z, int64_t o, int32_t d, int32_t k,
                         double* out) {
    const int64_t dd = d;
    for (int32_t j = 0; j < a.n; ++j) {
        double t = 0.0;
        for (int64_t e = a.first(k, j); e <= a.last(k, j); ++e) {
            const int64_t r = a.arow[e - 1], c = a.acol[e - 1];
            const double z = Z[o + (c - 1) * dd + r - 1];
            // Reads Z at both mirrored positions, so Z need not be exactly symmetric: a value 2 at
            // (2, 1) with Z entries 0.5 and 0.3 contributes 1.6. The values come in as v, which
            // lets getdelaz pass coefficient differences.
            t += r == c ? v[e - 1] * z : v[e - 1] * (z + Z[o + (r - 1) * dd + c - 1]);
        }
        out[j] = t;
    }
}

}  // namespace

// ---------------------------------------------------------------- block operations

int zerosdp(double* v, const int32_t* len) {
    // A negative length counts as zero.
    std::fill(v, v + std::max(*len, 0), 0.0);
    return 0;
}

int zerosdp_entry() {
    const Items w;
    const int32_t* atsize = w.ip("atsize");
    // The dual blocks zz are not in this list; initzz sets them.
    for (const char* name : {"xx", "xx1", "delxx", "delzz", "tt", "tt2", "tt3"}) zerosdp(w.da(name), atsize);
    return 0;
}

namespace {
// The start of a linear semidefinite run: the factor on the free
// variables' starting values and the barrier parameter.
double g_free_start = 1.0;
double g_start_mu = 1.0;
}  // namespace

// Both values hold until the next call, across runs too. initxx reads the first, where exactly 1
// means that the start was not moved, and initzz reads the second.
void sdp_set_start(double freeStart, double mu) { g_free_start = freeStart, g_start_mu = mu; }
double sdp_free_start() { return g_free_start; }

// The least t >= 1 with t S_ii >= margin |C_ii| on every diagonal entry
// where the constant C pulls below zero and the free variables' part S at
// the current x pushes above it (in the scaled units of the run).
double sdp_inside_factor(double margin) {
    const Items w("initxx.cc");
    // If an item is not registered the answer is 1, which leaves the start where it is.
    for (const char* name : {"isnlsdp", "n", "nblk", "adim", "amat", "arow", "acol", "aval", "x", "nl", "nu", "nlu"})
        if (!w.pool->exists(name)) return 1.0;
    // The element form holds F(x) whole and its derivatives; its constant
    // part is F(x) - sum_j x_j dF/dx_j only where every element is linear.
    const bool elementForm = w.i("isnlsdp") == 1;
    if (elementForm) {
        for (const char* name : {"xhead", "xrow", "xcol", "xval"})
            if (!w.pool->exists(name)) return 1.0;
        // Some element is not linear, so subtracting the derivative terms would not leave the
        // constant part.
        if (sdpprep_max_degree() > 1) return 1.0;
    }
    const Coefs a = coefs(w);
    const double* x = w.da("x");
    const int32_t nblk = w.i("nblk");
    const int32_t* adim = w.ia("adim");
    // The variables counted by nl, nu and nlu come first; free ones start at this 0-based index.
    const int32_t firstFree = w.i("nl") + w.i("nu") + w.i("nlu");
    Elems e;
    if (elementForm) e = elems(w);
    double t = 1.0;
    std::vector<double> S, C;
    for (int32_t k = 0; k < nblk; ++k) {
        const int32_t d = adim[k];
        S.assign(static_cast<size_t>(d), 0.0), C.assign(static_cast<size_t>(d), 0.0);
        // Starts C from the diagonal of F(x); the loop below takes the linear terms off again. For
        // an entry 3x - 5 at x = 1 this puts in -2, then subtracts 3 and leaves the constant -5.
        if (elementForm)
            for (int64_t p = e.xhead[k]; p < e.xhead[k + 1]; ++p)
                if (e.xrow[p - 1] == e.xcol[p - 1]) C[e.xrow[p - 1] - 1] += e.xval[p - 1];
        for (int32_t j = 0; j <= a.n; ++j) {
            // The constant already results from the subtraction, so slot n must not be added as
            // well.
            if (elementForm && j == a.n) break;
            for (int64_t p = a.first(k, j); p <= a.last(k, j); ++p) {
                if (a.arow[p - 1] != a.acol[p - 1]) continue;
                const size_t r = static_cast<size_t>(a.arow[p - 1] - 1);
                if (j == a.n) {
                    C[r] += a.aval[p - 1];
                    continue;
                }
                if (elementForm) C[r] -= a.aval[p - 1] * x[j];
                // Only free variables count towards S, since the factor is meant for their
                // starting values alone.
                if (j >= firstFree) S[r] += a.aval[p - 1] * x[j];
            }
        }
        // With C = -5, S = 3 and margin 2 the entry asks for t = 10/3. The largest demand over all
        // blocks wins.
        for (int32_t i = 0; i < d; ++i)
            if (C[i] < 0.0 && S[i] > 0.0) t = std::max(t, margin * -C[i] / S[i]);
    }
    // A tiny S can drive the quotient to infinity; the start then stays unmoved.
    return std::isfinite(t) ? t : 1.0;
}

// Sets *mu to the stored starting value and makes Z diagonal with X_ii·Z_ii = 1.1·mu on each
// diagonal position where X_ii is at least 1e-20.
int initzz(const double* X, double* Z, const int32_t* adim, const int32_t* nblk, double* mu) {
    *mu = g_start_mu;
    int64_t o = 0;
    for (int32_t k = 0; k < *nblk; ++k) {
        const int32_t d = adim[k];
        sdp_scaled_identity(Z + o, d, 0.0);
        for (int64_t i = 0; i < d; ++i) {
            const double x = X[o + i * d + i];
            // With mu = 0.1 and x = 2 the entry becomes 0.055. Below 1e-20 the division is left
            // out, so the entry stays finite and positive for positive mu.
            Z[o + i * d + i] = x >= 1e-20 ? 1.1 * *mu / x : 1.1 * *mu;
        }
        o += square(d);
    }
    return 0;
}

int initzz_entry() {
    const Items w;
    return initzz(w.da("xx"), w.da("zz"), w.ia("adim"), w.ip("nblk"), w.dp("emu"));
}

int calxzgap(const double* X, const double* Z, const double* mu, const int32_t* adim, const int32_t* nblk,
             double* rcxnm) {
    // The sum over the blocks is added to *rcxnm at the end, so the caller must have put the other
    // contributions, or zero, there before.
    double g = 0.0;
    int64_t o = 0;
    for (int32_t k = 0; k < *nblk; ++k) {
        g += sdp_block_gap(X, Z, adim[k], *mu, o);
        o += square(adim[k]);
    }
    *rcxnm += g;
    return 0;
}

int calxzgap_entry() {
    const Items w;
    return calxzgap(w.da("xx"), w.da("zz"), w.dp("emu"), w.ia("adim"), w.ip("nblk"), w.dp("rcxnm"));
}

// Computes az_j as the sum of <A_kj, Z_k> over the blocks and takes it off rlx in place. rlx must
// be rebuilt before another call, or the terms are subtracted twice. The constant slot n does not
// enter.
int calatz(const int32_t* arow, const int32_t* acol, const double* aval, const int32_t* amat, const int32_t* /*alen*/,
           const double* Z, const int32_t* n, double* az, double* azprev, const int32_t* adim, const int32_t* nblk,
           double* rlx, double* rlxnm) {
    Coefs a;
    a.n = *n, a.amat = amat, a.arow = arow, a.acol = acol, a.aval = aval;
    std::fill(az, az + a.n, 0.0);
    std::vector<double> v(static_cast<size_t>(std::max(a.n, 1)));
    int64_t o = 0;
    for (int32_t k = 0; k < *nblk; ++k) {
        slot_inner_products(a, aval, Z, o, adim[k], k, v.data());
        for (int32_t j = 0; j < a.n; ++j) {
            rlx[j] -= v[static_cast<size_t>(j)];
            az[j] += v[static_cast<size_t>(j)];
        }
        o += square(adim[k]);
    }
    std::copy(az, az + a.n, azprev);
    // The norm is the sum of magnitudes over all n entries, taken afresh and only after the last
    // block has changed rlx.
    double s = 0.0;
    for (int32_t j = 0; j < a.n; ++j) s += std::fabs(rlx[j]);
    *rlxnm = s;
    return 0;
}

int calatz_entry() {
    const Items w;
    return calatz(w.ia("arow"), w.ia("acol"), w.da("aval"), w.ia("amat"), w.ip("alen"), w.da("zz"), w.ip("n"),
                  w.da("az"), w.da("azprev"), w.ia("adim"), w.ip("nblk"), w.da("rlx"), w.dp("rlxnm"));
}

// Adds up magnitudes where calatz adds signed terms, which gives a scale free of cancellation:
// terms 5 and -5 yield 10 here and 0 there. Null arrays or n below 1 give 0.
double sdp_slot_terms(const int32_t* arow, const int32_t* acol, const double* aval, const int32_t* amat, int32_t n,
                      const double* Z, const int32_t* adim, int32_t nblk) {
    if (!arow || !acol || !aval || !amat || !Z || !adim || n <= 0) return 0.0;
    Coefs a;
    a.n = n, a.amat = amat, a.arow = arow, a.acol = acol, a.aval = aval;
    double terms = 0.0;
    int64_t o = 0;
    for (int32_t k = 0; k < nblk; ++k) {
        const int64_t d = adim[k];
        for (int32_t j = 0; j < n; ++j)
            for (int64_t e = a.first(k, j); e <= a.last(k, j); ++e) {
                const int64_t r = arow[e - 1], c = acol[e - 1];
                const double t = std::fabs(aval[e - 1] * Z[o + (c - 1) * d + r - 1]);
                // An off-diagonal entry stands for two terms. Z is read at one of the two
                // positions only, which relies on its symmetry.
                terms += r == c ? t : 2.0 * t;
            }
        o += square(adim[k]);
    }
    // Past overflow the terms are no measure: the residual then stands
    // against the costs alone.
    return std::isfinite(terms) ? terms : 0.0;
}

double sdp_slot_terms_of_store() {
    const Items w;
    for (const char* name : {"n", "nblk", "adim", "amat", "arow", "acol", "aval", "zz"})
        if (!w.pool->exists(name)) return 0.0;
    return sdp_slot_terms(w.ia("arow"), w.ia("acol"), w.da("aval"), w.ia("amat"), w.i("n"), w.da("zz"), w.ia("adim"),
                          w.i("nblk"));
}

// T must be renewed after X changes and before invxx or the curvature in getStepAndDpf use it. The
// status is both stored and returned.
int cholxz(const double* X, const double* Z, double* T, double* T2, const int32_t* nblk, const int32_t* adim,
           int32_t* status) {
    *status = sdp_block_factors(X, Z, T, T2, *nblk, adim);
    return *status;
}

int cholxz_entry() {
    const Items w;
    int32_t status = 0;
    cholxz(w.da("xx"), w.da("zz"), w.da("tt"), w.da("tt2"), w.ip("nblk"), w.ia("adim"), &status);
    return status;
}

// Forms the inverse of each X block by solving with its lower Cholesky factor in T. The first
// failing block ends the loop with status 112, and later blocks of X1 are then not computed.
int invxx(double* X1, const double* T, const int32_t* nblk, const int32_t* adim, int32_t* status) {
    *status = 0;
    int64_t o = 0;
    for (int32_t k = 0; k < *nblk; ++k) {
        const int32_t d = adim[k];
        // The identity is the right-hand side; dpotrs overwrites it with the solution, which is
        // the inverse.
        sdp_scaled_identity(X1 + o, d, 1.0);
        if (d > 0 && lapack_dpotrs("L", d, d, T + o, d, X1 + o, d) != 0) {
            *status = 112;
            return *status;
        }
        o += square(d);
    }
    return 0;
}

int invxx_entry() {
    const Items w;
    int32_t status = 0;
    invxx(w.da("xx1"), w.da("tt"), w.ip("nblk"), w.ia("adim"), &status);
    return status;
}

int updxx(double* X, const double* dX, const int32_t* atsize, const double* alpha) {
    const double a = *alpha;
    // X and dX share one layout, so a single pass over atsize values updates all blocks, both
    // triangles included.
    for (int64_t i = 0; i < *atsize; ++i) X[i] += a * dX[i];
    return 0;
}

int updxx_entry() {
    const Items w;
    return updxx(w.da("xx"), w.da("delxx"), w.ip("atsize"), w.dp("alphx"));
}

// ---------------------------------------------------------------- direction pieces

int initxx() {
    const Items w("initxx.cc");
    // nl is the isnlsdp flag here, not the count of that name in the pool. The function turns each
    // block into a multiple of the identity sized by the diagonal of F(x).
    const int32_t atsize = w.i("atsize"), nblk = w.i("nblk"), nl = w.i("isnlsdp");
    double* X = w.da("xx");
    const int32_t* adim = w.ia("adim");
    // Only diagonal positions are written below, so everything else has to be zero beforehand.
    std::fill(X, X + std::max(atsize, 0), 0.0);
    Coefs a;
    Elems e;
    const double* x = nullptr;
    if (nl == 1) e = elems(w);
    else a = coefs(w), x = w.da("x");
    int64_t o = 0;
    for (int32_t k = 0; k < nblk; ++k) {
        const int32_t d = adim[k];
        const int64_t dd = d;
        // Only the diagonal of F(x) counts: off-diagonal terms are dropped.
        if (nl == 1) {
            for (int64_t p = e.xhead[k]; p < e.xhead[k + 1]; ++p)
                if (e.xrow[p - 1] == e.xcol[p - 1]) X[o + (e.xrow[p - 1] - 1) * (dd + 1)] += e.xval[p - 1];
        } else {
            // Slot n, the constant matrix, enters with weight 1.
            for (int32_t j = 0; j <= a.n; ++j) {
                const double wj = j < a.n ? x[j] : 1.0;
                for (int64_t p = a.first(k, j); p <= a.last(k, j); ++p)
                    if (a.arow[p - 1] == a.acol[p - 1]) X[o + (a.arow[p - 1] - 1) * (dd + 1)] += a.aval[p - 1] * wj;
            }
        }
        // A moved start (linear data only) takes the linear rule in either form.
        const bool rootRule = nl == 1 && g_free_start == 1.0;
        // For diagonal values 1 and -4, m is 4: the root rule gives 1.2·2 = 2.4, the linear rule
        // 4. The floors 0.01 and 1 keep v positive for a zero diagonal, at 0.12 and 1.
        double m = rootRule ? 0.01 : 1.0;
        // Diagonal entries of a block lie dd + 1 positions apart.
        for (int64_t p = 0; p < dd; ++p) m = std::max(m, std::fabs(X[o + p * (dd + 1)]));
        const double v = rootRule ? 1.2 * std::sqrt(m) : m;
        for (int64_t p = 0; p < dd; ++p) X[o + p * (dd + 1)] = v;
        o += square(d);
    }
    return 0;
}

int setresdp(double* res, const int32_t* isnlsdp) {
    const Items w("setresdp.cc");
    const int32_t atsize = std::max(w.i("atsize"), 0), nblk = w.i("nblk");
    const int32_t* adim = w.ia("adim");
    // Works on a copy, so xx keeps its values while F(x) is subtracted. The result is the sum of
    // magnitudes of X - F(x) over full blocks, in which each off-diagonal difference counts twice.
    std::vector<double> R(w.da("xx"), w.da("xx") + atsize);
    Coefs a;
    Elems e;
    if (*isnlsdp == 1) e = elems(w);
    else a = coefs(w);
    const double* x = *isnlsdp == 1 ? nullptr : w.da("x");
    int64_t o = 0;
    for (int32_t k = 0; k < nblk; ++k) {
        const int32_t d = adim[k];
        if (*isnlsdp == 1) {
            // The elements already hold F(x) evaluated, so one subtraction is enough.
            add_elems(R.data(), o, d, e, k, -1.0);
        } else {
            std::vector<double> negx(static_cast<size_t>(std::max(a.n, 1)));
            // Negated weights, with -1 for the constant slot, turn the adding helper into a
            // subtraction.
            for (int32_t j = 0; j < a.n; ++j) negx[static_cast<size_t>(j)] = -x[j];
            add_slots(R.data(), o, d, a, k, 0, a.n, negx.data(), -1.0);
        }
        o += square(d);
    }
    *res = blas_dasum(atsize, R.data());
    return 0;
}

int setresdp_entry() {
    const Items w;
    double* resdp = w.dp("resdp");
    *resdp = 0.0;
    return setresdp(resdp, w.ip("isnlsdp"));
}

int caldxx(const int32_t* isnlsdp, double* dX, const double* dx) {
    const Items w("caldxx.cc");
    const int32_t atsize = std::max(w.i("atsize"), 0), nblk = w.i("nblk");
    const int32_t* adim = w.ia("adim");
    const double* X = w.da("xx");
    // dX becomes the linearized F(x + dx) minus X, so a full step lands X on the linearization.
    // With F = 2x - 1, x = 1, dx = 0.5 and X = 3, dX is -1 and X + dX = 2 = F(1.5).
    for (int64_t i = 0; i < atsize; ++i) dX[i] = -X[i];
    const Coefs a = coefs(w);
    Elems e;
    std::vector<double> wt(static_cast<size_t>(std::max(a.n, 1)));
    if (*isnlsdp == 1) {
        e = elems(w);
        // The element form needs dx alone, as F(x) itself is added from the elements.
        std::copy(dx, dx + a.n, wt.begin());
    } else {
        const double* x = w.da("x");
        for (int32_t j = 0; j < a.n; ++j) wt[static_cast<size_t>(j)] = x[j] + dx[j];
    }
    int64_t o = 0;
    for (int32_t k = 0; k < nblk; ++k) {
        const int32_t d = adim[k];
        if (*isnlsdp == 1) {
            // Stops before slot n because the elements already contain the constant part; the
            // weight 0.0 is therefore not used.
            add_slots(dX, o, d, a, k, 0, a.n - 1, wt.data(), 0.0);
            add_elems(dX, o, d, e, k, 1.0);
        } else {
            add_slots(dX, o, d, a, k, 0, a.n, wt.data(), 1.0);
        }
        o += square(d);
    }
    return 0;
}

int caldxx_entry() {
    const Items w;
    return caldxx(w.ip("isnlsdp"), w.da("delxx"), w.da("delx"));
}

int getdelaz_keep_prev() {
    // First of three steps: keep the old coefficients, let getdelaz_refresh renew them at the new
    // x, then call getdelaz. Saving after the refresh would make the differences vanish. Without
    // isnlsdp equal to 1 all three do nothing.
    const Items w("getdelaz.cc");
    if (w.flag("isnlsdp") != 1) return 0;
    const int32_t alen = w.i("alen");
    if (alen <= 0) return 0;
    const double* aval = w.da("aval");
    std::copy(aval, aval + alen, w.da("avalprev"));
    return 0;
}

int getdelaz_refresh() {
    const Items w("getdelaz.cc");
    if (w.flag("isnlsdp") != 1) return 0;
    sdpprep_refresh_values(w.da("x"), w.i("alen"), w.da("aval"), w.i("xlen"), w.da("xval"));
    return 0;
}

// Adds <A_old - A_new, Z> to y_j for every variable, that is, the effect of the changed
// coefficients at fixed Z.
int getdelaz(double* y) {
    const Items w("getdelaz.cc");
    if (w.flag("isnlsdp") != 1) return 0;
    const int32_t alen = w.i("alen"), nblk = w.i("nblk");
    const int32_t* adim = w.ia("adim");
    const double* Z = w.da("zz");
    const Coefs a = coefs(w);
    double* prev = w.da("avalprev");
    // avalprev is overwritten with the differences, so it serves one call only and must be saved
    // again before the next.
    for (int32_t e = 0; e < alen; ++e) prev[e] -= a.aval[e];
    std::vector<double> t(static_cast<size_t>(std::max(a.n, 1)));
    int64_t o = 0;
    for (int32_t k = 0; k < nblk; ++k) {
        slot_inner_products(a, prev, Z, o, adim[k], k, t.data());
        for (int32_t j = 0; j < a.n; ++j) y[j] += t[static_cast<size_t>(j)];
        o += square(adim[k]);
    }
    return 0;
}

// ---------------------------------------------------------------- dual direction and step

int caldzz(const double* /*X*/, const double* /*dX*/, const double* X1, const double* Z, double* dZ, double* T,
           const double* mu, const int32_t* n, const int32_t* nblk, const int32_t* adim, const int32_t* atsize,
           const int32_t* /*ahead*/, const int32_t* arow, const int32_t* acol, const double* aval, const int32_t* amat,
           const int32_t* /*alen*/, const double* dx, const int32_t* /*ipfc*/) {
    // Builds dZ = mu·X1 - Z - sym(T) - sym(Z·D·X1), where X1 is the inverse of X, D the sum of
    // dx_j·A_j, and sym the symmetric part.
    const int64_t size = std::max(*atsize, 0);
    for (int64_t i = 0; i < size; ++i) dZ[i] = *mu * X1[i] - Z[i];
    // Minus the symmetric part of T, block by block.
    auto minus_sym = [&](const double* M) {
        int64_t o = 0;
        for (int32_t k = 0; k < *nblk; ++k) {
            const int64_t d = adim[k];
            // Both positions of a pair lose the same mean: M entries 3 and 1 take 2 from each, so
            // a symmetric dZ stays symmetric.
            for (int64_t c = 0; c < d; ++c)
                for (int64_t r = 0; r < d; ++r) dZ[o + c * d + r] -= 0.5 * (M[o + c * d + r] + M[o + r * d + c]);
            o += d * d;
        }
    };
    // T arrives with a term prepared by the caller. It has to be used before the next lines turn T
    // into workspace for the product.
    minus_sym(T);
    std::fill(T, T + size, 0.0);
    ipm::SdpBlockData a;
    // amat has the layout the block products expect: n + 1 matrices per block, the constant one
    // last. The product sums the first n only, so the constant does not enter dZ.
    a.m = *n, a.adim = adim, a.ahead = amat, a.arow = arow, a.acol = acol, a.aval = aval;
    int64_t o = 0;
    for (int32_t k = 1; k <= *nblk; ++k) {
        ipm::sdp_weighted_block_product(T, Z, X1, a, dx, k, o);
        o += square(adim[k - 1]);
    }
    minus_sym(T);
    return 0;
}

int caldzz_entry() {
    const Items w;
    return caldzz(w.da("xx"), w.da("delxx"), w.da("xx1"), w.da("zz"), w.da("delzz"), w.da("tt3"), w.dp("emu"),
                  w.ip("n"), w.ip("nblk"), w.ia("adim"), w.ip("atsize"), w.ia("ahead"), w.ia("arow"), w.ia("acol"),
                  w.da("aval"), w.ia("amat"), w.ip("alen"), w.da("delx"), w.ia("ipfc"));
}

// Finds the largest step, then the merit slope and the curvature along the direction, and finally
// the step on [0, step]. The outputs are zeroed first and set only at the end, so a failure leaves
// them 0 and returns a nonzero status.
int getStepAndDpf(double* alpha, double* dpf, double* h, const double* dx, const double* ds, const double* dzl,
                  const double* dzu, const double* dwl, const double* dwu, const double* dX, const double* dZ) {
    *alpha = *dpf = *h = 0.0;
    double s1 = 0.0, s2 = 0.0;
    int32_t status = 0;
    const double step = getStepSizeSDP(dx, ds, dzl, dzu, dwl, dwu, dX, dZ, &s1, &s2, &status);
    if (status != 0) return status;
    // s1 and s2 were filled by getStepSizeSDP, so the slope has to be computed after it.
    const double slope = calcDelMeritFunctionSDP(dx, ds, dX, dZ, s1, s2);
    int32_t ier = 0;
    double curv = clacqsdp(dx, ds, dzl, dzu, dwl, dwu, &ier);
    if (ier != 0) return ier;
    // The barrier of the blocks, measured on the block direction itself as
    // the bound terms are on the slacks' steps: tr(dX X^-1 dX Z). Away from
    // feasibility dX differs from the change of F(x) by the residual the
    // step removes, and the Schur form dx^T H dx = tr(dF X^-1 dF Z)
    // overstates the curvature by orders; at a feasible point both agree.
    const Items w;
    // flag gives 0 when nblk is not registered; the curvature then consists of the part from
    // clacqsdp alone.
    const int32_t nblk = w.flag("nblk");
    if (nblk > 0 && dX) {
        double weighted = 0.0;
        // Reads the factor in tt, which must belong to the current X.
        if (sdp_block_curvature(w.da("zz"), w.da("tt"), dX, nblk, w.ia("adim"), &weighted) != 0) return 1;
        curv += weighted;
    }
    const double lo = 0.0;
    double t = step;
    quad_step_interval(&curv, &slope, &lo, &step, &t);
    *alpha = t, *dpf = slope, *h = curv;
    return 0;
}

// ---------------------------------------------------------------- run set-up

int sdp_run_setup_entry() {
    // At output level 3 or higher sdpcnf is called before anything is set up.
    if (get_output_level() >= 3) sdpcnf();
    // No data factors until the scaling of this run sets them.
    sdp_reset_data_factors();
    sdpprep_copy_entry();
    sdpprep_choose_formulas_entry();
    // Clears xx among others, so starting values from initxx must be set after this call.
    zerosdp_entry();
    return 0;
}

// Releases what the Schur part holds. The starting values from sdp_set_start are left as they are.
void sdp_run_release() { sdp_schur_release(); }
