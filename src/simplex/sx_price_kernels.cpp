/*
 * Picks entering positions for a simplex method, either by largest violation in pricing or by a
 * two-pass ratio test in the dual. The pricing kernels share one signed measure of dual
 * infeasibility, while the exported ratio tests fix a direction and hand over to a common routine
 * for dense, all-lower or sparse rows. There a first pass collects candidates and finds the
 * tightest relaxed ratio, and a second takes the largest pivot whose true ratio stays within it.
 * No state survives a call, and the ratio tests leave j at -1 when nothing qualifies.
 */
#include "simplex/sx_price_kernels.h"

#include <cmath>
#include <cstdint>
#include <cstring>

namespace {

// v with its sign bit flipped when c holds (bit operations, no branch).
inline double flip_sign_if(double v, bool c) {
    std::uint64_t bits;
    // Copying the bytes keeps to the aliasing rules, which a pointer cast would break.
    std::memcpy(&bits, &v, sizeof bits);
    // The cast has to come before the shift: a bool promotes to int, which is too narrow for a
    // shift by 63.
    bits ^= static_cast<std::uint64_t>(c) << 63;
    std::memcpy(&v, &bits, sizeof bits);
    return v;
}

// Dual infeasibility of one position (0 when feasible within tol).
inline double violation(int s, double d, int L, int U) {
    // The sign is kept at a bound: at lower, d = 3 yields -3, which exceeds no nonnegative
    // tolerance, and d = -3 yields 3.
    if (s <= L) return -d;
    if (s >= U) return d;
    return std::fabs(d);
}

// Candidate test of the ratio tests. dir > 0: leaving to the upper bound.
// Returns 0 none, 1 bounded (num set), 2 free.
inline int candidate(int dir, int s, int L, int U, double a, double d, double tola, double delta,
                     double& num) {
    // delta widens the room d has at this bound, so -num / a is the relaxed ratio. With dir 1, d =
    // 2, a = 4 and delta = 0.1 it is -0.525 instead of -0.5.
    if (s <= L) {
        if (dir > 0 ? a > tola : a < -tola) {
            num = d + delta;
            return 1;
        }
        return 0;
    }
    // Mirror image of the lower case, since feasible d is nonpositive here: dir 1, d = -2, a = -4
    // and delta = 0.1 give num = -2.1 and again the ratio -0.525.
    if (s >= U) {
        if (dir > 0 ? a < -tola : a > tola) {
            num = d - delta;
            return 1;
        }
        return 0;
    }
    // Between the bounds d has to stay zero, so either sign of a blocks. num is not set for result
    // 2 and must not be read.
    return std::fabs(a) > tola ? 2 : 0;
}

// Ratio t within the bound r in the direction of the test.
inline bool within(int dir, double t, double r) { return dir > 0 ? t >= r : t <= r; }

// Ratios of dual feasible positions are at most zero for dir 1 and at least zero for dir -1, so
// the tightest is the largest or the smallest one. When a free position is met, list holds just
// the bounded candidates before it.
int dense_ratio(int dir, int first, int last, const double* alpha, const double* d, double tola,
                double delta, const int* status, int L, int U, int& j, int& count, int* list) {
    j = -1;
    count = 0;
    double r = 0.0;
    int f = -1;
    for (int k = first; k <= last; ++k) {
        double num = 0.0;
        const int c = candidate(dir, status[k], L, U, alpha[k], d[k], tola, delta, num);
        if (c == 0) continue;
        // A free position holds the step at zero, which makes further relaxed ratios pointless;
        // the positions after it are tested separately below.
        if (c == 2) {
            f = k;
            break;
        }
        const double rk = -num / alpha[k];
        list[count++] = k;
        if (j < 0 || (dir > 0 ? rk > r : rk < r)) {
            r = rk;
            j = k;
        }
    }
    // Beside a free position, a bounded candidate competes only if its own ratio is already zero
    // or past it, meaning d is zero or infeasible, and only with a larger pivot.
    if (f >= 0) {
        j = f;
        double p = std::fabs(alpha[f]);
        for (int t = 0; t < count; ++t) {
            const int k = list[t];
            const double tk = -d[k] / alpha[k];
            if (within(dir, tk, 0.0) && std::fabs(alpha[k]) > p) {
                p = std::fabs(alpha[k]);
                j = k;
            }
        }
        // p starts at a pivot above tola and only grows, so comparing with p covers the tolerance
        // as well.
        for (int k = f + 1; k <= last; ++k) {
            const double a = alpha[k];
            const int s = status[k];
            bool take;
            if (s <= L)
                take = (dir > 0 ? a > p : a < -p) && within(dir, -d[k] / a, 0.0);
            else if (s >= U)
                take = (dir > 0 ? a < -p : a > p) && within(dir, -d[k] / a, 0.0);
            else
                take = std::fabs(a) > p;
            if (take) {
                p = std::fabs(a);
                j = k;
            }
        }
        return 0;
    }
    if (count < 2) return 0;
    double p = std::fabs(alpha[j]);
    const int chosen = j;
    for (int t = 0; t < count; ++t) {
        const int k = list[t];
        if (k == chosen) continue;
        // r comes from relaxed ratios, the test here uses true ones. With dir 1 and delta = 0.1,
        // (d 2, alpha 4) gives r = -0.525; (d 5.2, alpha 10) has the true ratio -0.52, which is
        // within r, and wins with the larger pivot.
        if (within(dir, -d[k] / alpha[k], r) && std::fabs(alpha[k]) > p) {
            p = std::fabs(alpha[k]);
            j = k;
        }
    }
    return 0;
}

int lower_ratio(int dir, int first, int last, const double* alpha, const double* d, double tola,
                double delta, int& count, int* list, int& j) {
    j = -1;
    count = 0;
    double r = 0.0;
    for (int k = first; k <= last; ++k) {
        if (!(dir > 0 ? alpha[k] > tola : alpha[k] < -tola)) continue;
        const double rk = -(d[k] + delta) / alpha[k];
        list[count++] = k;
        if (j < 0 || (dir > 0 ? rk > r : rk < r)) {
            r = rk;
            j = k;
        }
    }
    if (count < 2) return 0;
    for (int t = 0; t < count; ++t) {
        const int k = list[t];
        if (!within(dir, -d[k] / alpha[k], r)) continue;
        // The candidates share one sign, so a signed comparison finds the largest magnitude.
        // alpha[j] moves along with j.
        if (dir > 0 ? alpha[k] > alpha[j] : alpha[k] < alpha[j]) j = k;
    }
    return 0;
}

int sparse_ratio(int dir, const int* status, int L, int U, int nnz, const int* index,
                 const double* alpha, const double* d, double tola, double delta, int& count,
                 int* list, int& j, double& step) {
    j = -1;
    count = 0;
    double r = 0.0;
    int chosen = -1;
    bool freeMet = false;
    for (int e = 0; e < nnz; ++e) {
        // alpha and list go by entry number e, d and status by position k.
        const int k = index[e];
        double num = 0.0;
        const int c = candidate(dir, status[k], L, U, alpha[e], d[k], tola, delta, num);
        if (c == 0) continue;
        // Unlike in the dense test, free entries and all candidates after them are listed too.
        // Only the search for r stops at the first free one, because r is not used then.
        list[count++] = e;
        if (c == 2) freeMet = true;
        if (freeMet) continue;
        const double re = -num / alpha[e];
        if (chosen < 0 || (dir > 0 ? re > r : re < r)) {
            r = re;
            chosen = e;
        }
    }
    // step keeps its entry value on this path, so it means something only when j is not -1.
    if (count == 0) return 0;
    double p = 0.0;
    for (int t = 0; t < count; ++t) {
        const int e = list[t];
        const int k = index[e];
        const int s = status[k];
        const bool between = s > L && s < U;
        double te = 0.0;
        bool ok;
        if (freeMet) {
            if (!between) te = -d[k] / alpha[e];
            ok = between || within(dir, te, 0.0);
        } else {
            te = -d[k] / alpha[e];
            // Accepting the chosen entry outright guarantees it stays eligible even if rounding
            // puts its true ratio just outside r.
            ok = e == chosen || within(dir, te, r);
        }
        if (ok && std::fabs(alpha[e]) > p) {
            p = std::fabs(alpha[e]);
            j = e;
            step = te;
        }
    }
    return 0;
}

}  // namespace

int sxdinf(const int& n, const int* status, const double* d, const double& tol, const int& L,
           const int& U, int& j) {
    j = -1;
    for (int k = 0; k < n; ++k)
        if (violation(status[k], d[k], L, U) > tol) {
            j = k;
            break;
        }
    return 0;
}

int sxdinfs(const int& n, const int* status, const double* d, const double& tol, const int& L,
            const int& U, int& count, int* list) {
    count = 0;
    for (int k = 0; k < n; ++k)
        if (violation(status[k], d[k], L, U) > tol) list[count++] = k;
    return 0;
}

int sxdmax(const int& n, const int* status, const double* d, int& j, double& v, const int& L,
           const int& U) {
    // v is threshold and result at once: entered as 0.5, violations of 0.3 and 2 leave it at 2.
    // The caller therefore has to set both j and v beforehand.
    for (int k = 0; k < n; ++k) {
        const double x = violation(status[k], d[k], L, U);
        if (x > v) {
            v = x;
            j = k;
        }
    }
    return 0;
}

int sxpricd(const int& n, const int* status, const double* d, const double* w, const double& tol,
            int& j, const int& L, const int& U) {
    const int nn = n, lo = L, up = U;
    const double t = tol;
    int jb = -1;
    double best = 0.0;
    // x < cut * w[k] proves x / w[k] < best (cut lies below best by far more
    // than the rounding of both products), so the division is skipped for
    // positions that cannot win; the choice is that of the plain scan.
    // The violation is taken branch-free: max(sLo d, sUp d) with the signs
    // (-1, -1) at lower, (1, 1) at upper and (1, -1) between gives -d, d and
    // |d|; only the rare positions that may win take the branch.
    double cut = 0.0;
    for (int k = 0; k < nn; ++k) {
        const int s = status[k];
        const double dk = d[k];
        // Between the bounds with d = -3, only b is flipped: a = -3, b = 3 and x = 3.
        const double a = flip_sign_if(dk, s <= lo), b = flip_sign_if(dk, s < up);
        const double x = a < b ? b : a;
        // The product form needs positive weights, as a negative w[k] would turn the inequality
        // round. The single & and | evaluate every test instead of branching between them.
        if (!((x > t) & ((jb < 0) | !(x < cut * w[k])))) continue;
        const double score = x / w[k];
        if (jb < 0 || score > best) {
            best = score;
            // With best = 4 the cut is 3.999996; at weight 2, x = 7.9 lies below 7.999992 and
            // skips the division, while x = 8 is divided, ties and loses to the earlier position.
            cut = best * 0.999999;
            jb = k;
        }
    }
    j = jb;
    return 0;
}

int sxdrtp(const int& first, const int& last, const double* alpha, const double* d,
           const double& tola, const double& delta, const int* status, const int& L, const int& U,
           int& j, int& count, int* list) {
    return dense_ratio(1, first, last, alpha, d, tola, delta, status, L, U, j, count, list);
}

int sxdrtn(const int& first, const int& last, const double* alpha, const double* d,
           const double& tola, const double& delta, const int* status, const int& L, const int& U,
           int& j, int& count, int* list) {
    return dense_ratio(-1, first, last, alpha, d, tola, delta, status, L, U, j, count, list);
}

int sxdrtlp(const int& first, const int& last, const double* alpha, const double* d,
            const double& tola, const double& delta, int& count, int* list, int& j) {
    // The caller vouches that the whole range is at lower; a position at upper would be tested
    // with the wrong sign.
    return lower_ratio(1, first, last, alpha, d, tola, delta, count, list, j);
}

int sxdrtln(const int& first, const int& last, const double* alpha, const double* d,
            const double& tola, const double& delta, int& count, int* list, int& j) {
    return lower_ratio(-1, first, last, alpha, d, tola, delta, count, list, j);
}

int sxdrtsp(const int* status, const int& L, const int& U, const int& nnz, const int* index,
            const double* alpha, const double* d, const double& tola, const double& delta,
            int& count, int* list, int& j, double& step) {
    return sparse_ratio(1, status, L, U, nnz, index, alpha, d, tola, delta, count, list, j, step);
}

int sxdrtsn(const int* status, const int& L, const int& U, const int& nnz, const int* index,
            const double* alpha, const double* d, const double& tola, const double& delta,
            int& count, int* list, int& j, double& step) {
    // For dual feasible d the resulting step is at least zero, opposite in sign to that of
    // sxdrtsp.
    return sparse_ratio(-1, status, L, U, nnz, index, alpha, d, tola, delta, count, list, j, step);
}
