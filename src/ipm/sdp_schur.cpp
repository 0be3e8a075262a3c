#include "ipm/sdp_schur.h"

#include <algorithm>
#include <cassert>
#include <map>
#include <utility>
#include <vector>

#include "ipm/sdp_lapack.h"
#include "ipm/sdp_tape.h"
#include "kelvo/data_pool.h"

namespace {

constexpr const char* kSource = "mncCalled.cc";
constexpr double kKappa = 2.2;

std::vector<int32_t> g_codes;  // per anzero position
// Column cache of formulas 1 (W, V) and 2 (W as U), order g_capacity.
std::vector<double> g_w, g_v;
int32_t g_capacity = 0;
bool g_build = true;  // the next formula 1 or 2 call builds the cache
int32_t g_block = 0, g_col = 0;

void reserve_cache(int32_t dim) {
    if (dim <= g_capacity) return;
    const size_t len = static_cast<size_t>(dim) * static_cast<size_t>(dim);
    g_w.resize(len);
    g_v.resize(len);
    g_capacity = dim;
}

struct Range {
    int64_t first, last;  // 1-based, inclusive
};

Range slot(const int32_t* amat, int32_t n, int32_t k, int32_t j) {
    const int64_t pos = static_cast<int64_t>(n + 1) * (k - 1) + j;
    return {amat[pos - 1], static_cast<int64_t>(amat[pos]) - 1};
}

// U := A_j M1 (order d, column-major), A_j symmetric from one triangle.
void fill_product(std::vector<double>& U, const int32_t* arow, const int32_t* acol, const double* aval, Range r,
                  const double* M1, int32_t d) {
    const int64_t dd = d;
    std::fill(U.begin(), U.begin() + dd * dd, 0.0);
    for (int64_t f = r.first; f <= r.last; ++f) {
        const int64_t p = arow[f - 1] - 1, q = acol[f - 1] - 1;
        const double a = aval[f - 1];
        for (int64_t t = 0; t < dd; ++t) {
            U[static_cast<size_t>(t * dd + p)] += a * M1[t * dd + q];
            if (p != q) U[static_cast<size_t>(t * dd + q)] += a * M1[t * dd + p];
        }
    }
}

std::vector<double> g_m1t;  // M1 transposed for fill_left_product
// The copy's source and the reset it was made in: M1 stays the same for
// every column of a block between two resets.
const double* g_m1t_src = nullptr;
int64_t g_m1t_order = 0;
uint64_t g_m1t_stamp = 0;
uint64_t g_reset_stamp = 1;  // advanced by every reset

// T := M1^T A_j (order d, column-major) = (A_j M1)^T: contiguous updates
// of T, and the product T M2 then runs untransposed. M1 (X^-1) is symmetric
// only to rounding, and the iterates follow which side is read: rows, as
// the other formulas read it. The rows are read from a transposed copy
// (d^2 moves against the 2 f d of the terms, f >= d here), so every term
// runs over contiguous memory; the sums are the same.
void fill_left_product(std::vector<double>& T, const int32_t* arow, const int32_t* acol, const double* aval,
                       Range r, const double* M1, int32_t d) {
    const int64_t dd = d;
    std::fill(T.begin(), T.begin() + dd * dd, 0.0);
    if (static_cast<int64_t>(g_m1t.size()) < dd * dd) g_m1t.resize(static_cast<size_t>(dd * dd));
    double* m1t = g_m1t.data();
    if (g_m1t_src != M1 || g_m1t_order != dd || g_m1t_stamp != g_reset_stamp) {
        for (int64_t c = 0; c < dd; ++c)
            for (int64_t s = 0; s < dd; ++s) m1t[s * dd + c] = M1[c * dd + s];
        g_m1t_src = M1, g_m1t_order = dd, g_m1t_stamp = g_reset_stamp;
    }
    auto add = [&](int64_t col, int64_t src, double a) {
        double* __restrict t = T.data() + col * dd;
        const double* __restrict row = m1t + src * dd;
        for (int64_t s = 0; s < dd; ++s) t[s] += a * row[s];
    };
    for (int64_t f = r.first; f <= r.last; ++f) {
        const int64_t p = arow[f - 1] - 1, q = acol[f - 1] - 1;
        add(q, p, aval[f - 1]);
        if (p != q) add(p, q, aval[f - 1]);
    }
}

// V := M1 A_j M2 through T = M1 A_j.
void left_product(std::vector<double>& V, std::vector<double>& T, const int32_t* arow, const int32_t* acol,
                  const double* aval, Range r, const double* M1, const double* M2, int32_t d) {
    if (d <= 0) return;
    fill_left_product(T, arow, acol, aval, r, M1, d);
    cblas_dgemm_cm("N", "N", d, d, d, 1.0, T.data(), d, M2, d, 0.0, V.data(), d);
}

std::vector<double> g_row;  // a row of M1 for rank_product

// Terms of A_j as a sum of rank-one matrices (two per off-diagonal entry).
int64_t rank_terms(const int32_t* arow, const int32_t* acol, Range r) {
    int64_t t = 0;
    for (int64_t f = r.first; f <= r.last; ++f) t += arow[f - 1] == acol[f - 1] ? 1 : 2;
    return t;
}

// V := M1^T A_j M2 as the sum over the entries a_pq of a (row p of M1)^T
// (row q of M2) (and the mirrored term): 2 d^2 operations a term against
// 2 d^3 for the product through A_j M1, so the cheaper way when A_j has
// fewer terms than the order.
void rank_product(std::vector<double>& V, const int32_t* arow, const int32_t* acol, const double* aval, Range r,
                  const double* M1, const double* M2, int32_t d) {
    const int64_t dd = d;
    std::fill(V.begin(), V.begin() + dd * dd, 0.0);
    std::vector<double>& row = g_row;
    if (static_cast<int64_t>(row.size()) < dd) row.resize(static_cast<size_t>(dd));
    auto add = [&](int64_t p, int64_t q, double a) {
        for (int64_t t = 0; t < dd; ++t) row[static_cast<size_t>(t)] = M1[t * dd + p];
        const double* m1p = row.data();
        for (int64_t c = 0; c < dd; ++c) {
            const double coef = a * M2[c * dd + q];
            if (coef == 0.0) continue;
            double* v = V.data() + c * dd;
            for (int64_t t = 0; t < dd; ++t) v[t] += coef * m1p[t];
        }
    };
    for (int64_t f = r.first; f <= r.last; ++f) {
        const int64_t p = arow[f - 1] - 1, q = acol[f - 1] - 1;
        add(p, q, aval[f - 1]);
        if (p != q) add(q, p, aval[f - 1]);
    }
}

// M1 A_i M2 of coefficient matrices with many entries, kept from their
// first use until the next reset: an element of such an i with any j is then
// <A_j, M1 A_i M2>, f_j operations instead of f_i f_j (formula 3) or f_i d
// (formula 2); the product costs d^3 once. The store is bounded; a reset
// marks the products stale and keeps their storage for the next M1, M2.
constexpr int64_t kHeavyFactor = 4;                 // f_i >= 4 d
constexpr int64_t kHeavyStoreLimit = int64_t(1) << 23;  // doubles
struct HeavyProduct {
    std::vector<double> V;
    uint64_t stamp = 0;  // g_heavy_stamp when V was formed
};
std::map<std::pair<int32_t, int32_t>, HeavyProduct> g_heavy;
int64_t g_heavy_size = 0;
uint64_t g_heavy_stamp = 1;
std::vector<double> g_heavy_w;

const double* heavy_product(const int32_t* arow, const int32_t* acol, const double* aval, Range ri,
                            const double* M1, const double* M2, int32_t d, int32_t k, int32_t i) {
    const auto key = std::make_pair(k, i);
    const int64_t dd = static_cast<int64_t>(d) * d;
    if (d <= 0) return nullptr;
    auto found = g_heavy.find(key);
    if (found != g_heavy.end() && found->second.stamp == g_heavy_stamp) return found->second.V.data();
    const int64_t have = found == g_heavy.end() ? 0 : static_cast<int64_t>(found->second.V.size());
    if (have != dd) {  // new, or a block of another order under the same key
        if (g_heavy_size - have + dd > kHeavyStoreLimit) return nullptr;
        if (found == g_heavy.end()) found = g_heavy.emplace(key, HeavyProduct()).first;
        found->second.V.resize(static_cast<size_t>(dd));
        g_heavy_size += dd - have;
    }
    if (static_cast<int64_t>(g_heavy_w.size()) < dd) g_heavy_w.resize(static_cast<size_t>(dd));
    HeavyProduct& h = found->second;
    left_product(h.V, g_heavy_w, arow, acol, aval, ri, M1, M2, d);
    h.stamp = g_heavy_stamp;
    return h.V.data();
}

// Marks every kept product stale.
void heavy_expire() { ++g_heavy_stamp; }

void heavy_clear() {
    g_heavy.clear();
    g_heavy_size = 0;
    ++g_heavy_stamp;
}

// Formula 1 by columns: S := V + V^T off the diagonal and V on it (the
// very sums the element loop forms per entry), and the entry positions
// p d + q of a block, made once per reset.
std::vector<double> g_sym;
std::vector<int32_t> g_pos;  // per entry of arow/acol (0-based)
struct PosStamp {
    const int32_t* arow = nullptr;
    const int32_t* acol = nullptr;
    uint64_t stamp = 0;
};
std::vector<PosStamp> g_pos_made;  // per block

const int32_t* block_positions(const int32_t* arow, const int32_t* acol, const int32_t* amat, int32_t n,
                               int32_t k, int32_t d) {
    const int64_t first = amat[static_cast<int64_t>(n + 1) * (k - 1)];
    const int64_t end = amat[static_cast<int64_t>(n + 1) * k];  // one past the block's last entry
    if (static_cast<int64_t>(g_pos.size()) < end) g_pos.resize(static_cast<size_t>(end));
    if (static_cast<int32_t>(g_pos_made.size()) < k) g_pos_made.resize(static_cast<size_t>(k));
    PosStamp& m = g_pos_made[static_cast<size_t>(k - 1)];
    if (m.arow != arow || m.acol != acol || m.stamp != g_reset_stamp) {
        for (int64_t f = first; f < end; ++f)
            g_pos[static_cast<size_t>(f - 1)] = (arow[f - 1] - 1) * d + (acol[f - 1] - 1);
        m.arow = arow, m.acol = acol, m.stamp = g_reset_stamp;
    }
    return g_pos.data();
}

// Sum of a_e S(pos_e) over the entries e of r, in their order.
inline double sym_sum(const double* S, const int32_t* pos, const double* aval, Range r) {
    double s = 0.0;
    for (int64_t e = r.first - 1; e < r.last; ++e) s += aval[e] * S[pos[e]];
    return s;
}

// Four such sums side by side: four independent chains of additions, each
// in its own entry order.
void sym_sum4(const double* S, const int32_t* pos, const double* aval, const Range* r, double* out) {
    int64_t len = r[0].last - r[0].first + 1;
    for (int t = 1; t < 4; ++t) len = std::min(len, r[t].last - r[t].first + 1);
    const int64_t b0 = r[0].first - 1, b1 = r[1].first - 1, b2 = r[2].first - 1, b3 = r[3].first - 1;
    double s0 = 0.0, s1 = 0.0, s2 = 0.0, s3 = 0.0;
    for (int64_t e = 0; e < len; ++e) {
        s0 += aval[b0 + e] * S[pos[b0 + e]];
        s1 += aval[b1 + e] * S[pos[b1 + e]];
        s2 += aval[b2 + e] * S[pos[b2 + e]];
        s3 += aval[b3 + e] * S[pos[b3 + e]];
    }
    double s[4] = {s0, s1, s2, s3};
    for (int t = 0; t < 4; ++t) {
        for (int64_t e = r[t].first - 1 + len; e < r[t].last; ++e) s[t] += aval[e] * S[pos[e]];
        out[t] = s[t];
    }
}

}  // namespace

int32_t sdp_formula_code(double f1, double f2, double f3) {
    if (f2 < f3) return f1 < f2 ? 1 : 2;
    return f1 < f3 ? 1 : 3;
}

void sdpprep_choose_formulas(const int32_t* nblk, const int32_t* ahzero, const int32_t* nnzero,
                             const int32_t* anzero, const int32_t* n, const int32_t* amat, const int32_t* adim) {
    const int32_t nb = std::max(*nblk, 0), np = std::max(*nnzero, 0), nv = *n;
    int64_t size = 0;
    int32_t maxdim = 0;
    for (int32_t k = 1; k <= nb; ++k) {
        const int64_t c = ahzero[k] - ahzero[k - 1];
        size += c * (c + 1) / 2;
        maxdim = std::max(maxdim, adim[k - 1]);
    }
    sdp_tape_resize(size);
    g_codes.assign(static_cast<size_t>(np), 0);
    for (int32_t k = 1; k <= nb; ++k) {
        const double d = adim[k - 1];
        double S = 0.0;
        for (int32_t s = ahzero[k - 1]; s < ahzero[k]; ++s) {
            const Range r = slot(amat, nv, k, anzero[s - 1]);
            const double f = static_cast<double>(r.last - r.first + 1);
            S += f;
            const double F1 = d * d * d + kKappa * d * f + kKappa * S;
            const double F2 = kKappa * d * f + kKappa * (d + 1.0) * S;
            const double F3 = kKappa * (2.0 * kKappa * f + 1.0) * S;
            g_codes[static_cast<size_t>(s - 1)] = sdp_formula_code(F1, F2, F3);
        }
    }
    reserve_cache(maxdim);
    g_build = true;
}

int sdpprep_choose_formulas_entry() {
    DataPool* pool = DataPool::instance();
    const int32_t* nblk = pool->get("nblk", kSource, __LINE__)->intValue();
    const int32_t* ahzero = pool->get("ahzero", kSource, __LINE__)->intArray();
    const int32_t* nnzero = pool->get("nnzero", kSource, __LINE__)->intValue();
    const int32_t* anzero = pool->get("anzero", kSource, __LINE__)->intArray();
    const int32_t* n = pool->get("n", kSource, __LINE__)->intValue();
    const int32_t* amat = pool->get("amat", kSource, __LINE__)->intArray();
    const int32_t* adim = pool->get("adim", kSource, __LINE__)->intArray();
    sdpprep_choose_formulas(nblk, ahzero, nnzero, anzero, n, amat, adim);
    return 0;
}

int32_t sdp_schur_formula(int32_t p) {
    return p >= 1 && static_cast<size_t>(p) <= g_codes.size() ? g_codes[static_cast<size_t>(p - 1)] : 0;
}

double sdp_schur_element_code(int32_t code, int32_t i, int32_t j, const int32_t* arow, const int32_t* acol,
                              const double* aval, const int32_t* amat, int32_t dim, int32_t n, const double* M2,
                              const double* M1, int32_t k, int64_t offset) {
    assert(i <= j);
    const int64_t d = dim;
    const double* m1 = M1 + offset;
    const double* m2 = M2 + offset;
    const Range ri = slot(amat, n, k, i);
    double result = 0.0;
    if (code != 1 && ri.last - ri.first + 1 >= kHeavyFactor * d) {
        if (const double* V = heavy_product(arow, acol, aval, ri, m1, m2, dim, k, i)) {
            const Range rj = slot(amat, n, k, j);
            for (int64_t e = rj.first; e <= rj.last; ++e) {
                const int64_t p = arow[e - 1] - 1, q = acol[e - 1] - 1;
                double t = V[p * d + q];
                if (p != q) t += V[q * d + p];
                result += aval[e - 1] * t;
            }
            if (i == j) g_build = true;
            return result;
        }
    }
    if (code == 1 || code == 2) {
        if (g_build) {
            reserve_cache(dim);
            const Range rj = slot(amat, n, k, j);
            if (code == 2) fill_product(g_w, arow, acol, aval, rj, m1, dim);
            else if (rank_terms(arow, acol, rj) < d) rank_product(g_v, arow, acol, aval, rj, m1, m2, dim);
            else left_product(g_v, g_w, arow, acol, aval, rj, m1, m2, dim);
            g_build = false;
            g_block = k, g_col = j;
        }
        // A cache built for another column would give wrong elements.
        assert(g_block == k && g_col == j);
        if (code == 1) {
            const double* V = g_v.data();
            for (int64_t e = ri.first; e <= ri.last; ++e) {
                const int64_t p = arow[e - 1] - 1, q = acol[e - 1] - 1;
                double t = V[p * d + q];
                if (p != q) t += V[q * d + p];
                result += aval[e - 1] * t;
            }
        } else {
            const double* U = g_w.data();
            for (int64_t e = ri.first; e <= ri.last; ++e) {
                const int64_t p = arow[e - 1] - 1, q = acol[e - 1] - 1;
                const double* m2p = m2 + p * d;
                const double* uq = U + q * d;
                double t = 0.0;
                for (int64_t s = 0; s < d; ++s) t += m2p[s] * uq[s];
                if (p != q) {
                    const double* up = U + p * d;
                    const double* m2q = m2 + q * d;
                    for (int64_t s = 0; s < d; ++s) t += up[s] * m2q[s];
                }
                result += aval[e - 1] * t;
            }
        }
        if (i == j) g_build = true;
        return result;
    }
    const Range rj = slot(amat, n, k, j);
    auto M = [d](const double* m, int64_t r, int64_t c) { return m[c * d + r]; };
    for (int64_t e = ri.first; e <= ri.last; ++e) {
        const int64_t pe = arow[e - 1] - 1, qe = acol[e - 1] - 1;
        double s = 0.0;
        for (int64_t f = rj.first; f <= rj.last; ++f) {
            const int64_t pf = arow[f - 1] - 1, qf = acol[f - 1] - 1;
            double t = M(m1, pf, pe) * M(m2, qf, qe);
            if (qf != pf) t += M(m2, pf, qe) * M(m1, qf, pe);
            if (pe != qe) {
                t += M(m2, qf, pe) * M(m1, pf, qe);
                if (qf != pf) t += M(m2, pf, pe) * M(m1, qf, qe);
            }
            s += aval[f - 1] * t;
        }
        result += aval[e - 1] * s;
    }
    return result;
}

double sdp_schur_element(int32_t i, int32_t j, int32_t p, const int32_t* arow, const int32_t* acol,
                         const double* aval, const int32_t* amat, int32_t dim, int32_t n, const double* M2,
                         const double* M1, int32_t k, int64_t offset) {
    return sdp_schur_element_code(sdp_schur_formula(p), i, j, arow, acol, aval, amat, dim, n, M2, M1, k, offset);
}

void sdp_schur_column(int32_t j, int32_t pj, const int32_t* is, int32_t count, const int32_t* arow,
                      const int32_t* acol, const double* aval, const int32_t* amat, int32_t dim, int32_t n,
                      const double* M2, const double* M1, int32_t k, int64_t offset, double* out) {
    const int32_t code = sdp_schur_formula(pj);
    // Positions p d + q must fit the 32-bit list.
    if (code != 1 || dim <= 0 || dim > 46340) {
        for (int32_t t = 0; t < count; ++t)
            out[t] = sdp_schur_element_code(code, is[t], j, arow, acol, aval, amat, dim, n, M2, M1, k, offset);
        return;
    }
    const int64_t d = dim;
    const double* m1 = M1 + offset;
    const double* m2 = M2 + offset;
    reserve_cache(dim);
    const Range rj = slot(amat, n, k, j);
    if (rank_terms(arow, acol, rj) < d) rank_product(g_v, arow, acol, aval, rj, m1, m2, dim);
    else left_product(g_v, g_w, arow, acol, aval, rj, m1, m2, dim);
    if (static_cast<int64_t>(g_sym.size()) < d * d) g_sym.resize(static_cast<size_t>(d * d));
    double* S = g_sym.data();
    const double* V = g_v.data();
    for (int64_t p = 0; p < d; ++p) {
        S[p * d + p] = V[p * d + p];
        for (int64_t q = p + 1; q < d; ++q) S[p * d + q] = S[q * d + p] = V[p * d + q] + V[q * d + p];
    }
    const int32_t* pos = block_positions(arow, acol, amat, n, k, dim);
    int32_t t = 0;
    for (; t + 4 <= count; t += 4) {
        const Range r[4] = {slot(amat, n, k, is[t]), slot(amat, n, k, is[t + 1]), slot(amat, n, k, is[t + 2]),
                            slot(amat, n, k, is[t + 3])};
        sym_sum4(S, pos, aval, r, out + t);
    }
    for (; t < count; ++t) out[t] = sym_sum(S, pos, aval, slot(amat, n, k, is[t]));
    // The column is complete: the next formula 1 or 2 call builds anew.
    g_build = true;
}

void sdp_schur_reset() {
    sdp_tape_rewind();
    g_build = true;
    ++g_reset_stamp;
    heavy_expire();
}

void sdp_schur_push(double v) { sdp_tape_put(v); }

double sdp_schur_pop() {
    double v = 0.0;
    sdp_tape_get(&v);
    return v;
}

int64_t sdp_schur_size() { return sdp_tape_size(); }

void sdp_schur_release() {
    std::vector<int32_t>().swap(g_codes);
    std::vector<double>().swap(g_w);
    std::vector<double>().swap(g_v);
    g_capacity = 0;
    g_build = true;
    heavy_clear();
    std::vector<double>().swap(g_heavy_w);
    std::vector<double>().swap(g_row);
    std::vector<double>().swap(g_m1t);
    g_m1t_src = nullptr;
    std::vector<double>().swap(g_sym);
    std::vector<int32_t>().swap(g_pos);
    std::vector<PosStamp>().swap(g_pos_made);
    ++g_reset_stamp;
    sdp_tape_clear();
}
