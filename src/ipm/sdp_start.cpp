/*
 * Builds the starting matrices X and Z and the starting barrier parameter of the semidefinite
 * part. sdp_start_point runs the two initialisers, then, unless isnlsdp is 1, passes the pool's
 * arrays to sdp_scale_start. That routine sizes the start from the norms of the coefficient
 * matrices: it raises small diagonals of X, keeps its off-diagonals, and replaces Z by a diagonal
 * matrix matched to X.
 */
#include <algorithm>
#include <cmath>
#include <vector>

#include "front/data_pool.h"
#include "ipm/sdp_blocks.h"

namespace {

constexpr const char* kSrc = "initxx.cc";

struct Items {
    DataPool* pool = DataPool::instance();
    int32_t i(const char* name) const { return *pool->get(name, kSrc, __LINE__)->intValue(); }
    int32_t* ia(const char* name) const { return pool->get(name, kSrc, __LINE__)->intArray(); }
    double* dp(const char* name) const { return pool->get(name, kSrc, __LINE__)->doubleValue(); }
    double* da(const char* name) const { return pool->get(name, kSrc, __LINE__)->doubleArray(); }
};

}  // namespace

int sdp_scale_start(const int32_t* arow, const int32_t* acol, const double* aval, const int32_t* amat, int32_t n,
                    const double* c, double* X, double* Z, const int32_t* adim, int32_t nblk, double* mu) {
    // Frobenius norms of F_j over all blocks (j = n: the constant term);
    // an off-diagonal entry stands for both triangles.
    std::vector<double> norm2(static_cast<size_t>(n) + 1, 0.0);
    // Sum of the block orders. When it is 0 the routine returns with X, Z and mu untouched, which
    // also keeps the division by its root valid.
    int64_t order = 0;
    for (int32_t k = 0; k < nblk; ++k) {
        order += adim[k];
        for (int32_t j = 0; j <= n; ++j) {
            const int64_t s = static_cast<int64_t>(n + 1) * k + j;
            for (int64_t p = amat[s]; p < amat[s + 1]; ++p) {
                const double v = aval[p - 1];
                norm2[static_cast<size_t>(j)] += (arow[p - 1] == acol[p - 1] ? 1.0 : 2.0) * v * v;
            }
        }
    }
    if (order <= 0) return 0;
    double fmax = std::sqrt(norm2[static_cast<size_t>(n)]), cmax = 0.0;
    for (int32_t j = 0; j < n; ++j) {
        const double f = std::sqrt(norm2[static_cast<size_t>(j)]);
        fmax = std::max(fmax, f);
        cmax = std::max(cmax, (1.0 + std::fabs(c[j])) / (1.0 + f));
    }
    // With total order 4, fmax 3 and cmax 0.5, beta is 4 / 2 = 2, alpha is 4 * 0.5 = 2 and m is 4.
    const double beta = (1.0 + fmax) / std::sqrt(static_cast<double>(order));
    const double alpha = static_cast<double>(order) * cmax;
    const double m = std::max(1.0, alpha * beta);
    int64_t o = 0;
    for (int32_t k = 0; k < nblk; ++k) {
        const int64_t d = adim[k];
        for (int64_t i = 0; i < d; ++i) X[o + i * (d + 1)] = std::max(X[o + i * (d + 1)], beta);
        o += d * d;
    }
    *mu = m;
    // Second pass over the same storage: Z is computed from the diagonal of X as raised above.
    // Each product X_ii Z_ii comes to 1.1 m; with m = 4 and x = 2, Z_ii is 2.2.
    o = 0;
    for (int32_t k = 0; k < nblk; ++k) {
        const int64_t d = adim[k];
        std::fill(Z + o, Z + o + d * d, 0.0);
        for (int64_t i = 0; i < d; ++i) {
            const double x = X[o + i * (d + 1)];
            Z[o + i * (d + 1)] = x >= 1e-20 ? 1.1 * m / x : 1.1 * m;
        }
        o += d * d;
    }
    return 0;
}

int sdp_start_point() {
    initxx();
    initzz_entry();
    const Items w;
    // Here X, Z and emu stay as the two initialisers left them.
    if (w.i("isnlsdp") == 1) return 0;
    return sdp_scale_start(w.ia("arow"), w.ia("acol"), w.da("aval"), w.ia("amat"), w.i("n"), w.da("df"), w.da("xx"),
                           w.da("zz"), w.ia("adim"), w.i("nblk"), w.dp("emu"));
}
