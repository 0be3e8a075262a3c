/*
 * Adjusts a starting point and its multipliers for an interior-point method and looks for links
 * between variables. stmzw0 and mhsft2 share one walk, each_bound, which hands them references, so
 * what they assign lands in the caller's arrays. frvdct proposes pairs of free variables, frvcnf
 * drops pairs that fail in a constraint row, and frvslk adds links to inequality rows in the same
 * array ifrpt, where a positive entry is a partner variable and a negative one a row. The other
 * functions are small numerical helpers.
 */
#include "ipm/init_kernels.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <utility>
#include <vector>

#include "io/result_file.h"
#include "ipm/vec_stats.h"
#include "platform/rand15.h"
#include "prep/trace_units.h"
#include "runtime/run_info.h"

namespace {

int level() { return get_output_level(); }

// Calls fn(gap, primal value, multiplier, direction of the gap, bound,
// one-sided) for every bound: lower x, upper x, lower s, upper s.
template <class Fn>
void each_bound(const IpmInitPoint& p, Fn fn) {
    // The references point into x and zl, so a callback that assigns to them changes the point at
    // once, while the gap it received by value becomes stale.
    for (int32_t i = 0; i < p.nlo(); ++i) {
        double& v = p.x[p.ixl[i] - 1];
        fn(v - p.xl[i], v, p.zl[i], 1.0, p.xl[i], i < p.nl, 0);
    }
    for (int32_t i = 0; i < p.nup(); ++i) {
        double& v = p.x[p.ixu[i] - 1];
        fn(p.xu[i] - v, v, p.zu[i], -1.0, p.xu[i], i < p.nu, 0);
    }
    for (int32_t i = 0; i < p.mlo(); ++i) {
        double& v = p.s[p.isl[i] - 1];
        fn(v - p.gl[i], v, p.wl[i], 1.0, p.gl[i], i < p.ml, 1);
    }
    for (int32_t i = 0; i < p.mup(); ++i) {
        double& v = p.s[p.isu[i] - 1];
        fn(p.gu[i] - v, v, p.wu[i], -1.0, p.gu[i], i < p.mu, 1);
    }
}

void print(const char* text) { put_message(stdout, text); }

}  // namespace

// The first pass adds gap times multiplier over all bounds, the second repairs one-sided entries.
// tau has to be complete before the first repair, because repairs change the products it is summed
// from. Boxed entries count in the total but are not changed.
int stmzw0(const IpmInitPoint& p, double* emu) {
    double total = 0.0;
    each_bound(p, [&](double g, double&, double& z, double, double, bool, int) { total += g * z; });
    const double tau = 1e-5 * total;
    if (level() >= 2) both_units_write("(a,1pd20.10)", {ftn_text("stmzw0: target = "), ftn_real(tau)});
    int32_t moved[2] = {0, 0}, changed[2] = {0, 0};  // x, s
    each_bound(p, [&](double g, double& v, double& z, double dir, double bound, bool one_sided, int isS) {
        // A product that is NaN fails the comparison and is left alone. With a total of 0, tau is
        // 0 and zero products are not below it.
        if (!one_sided || !(g * z < tau)) return;
        if (z == 0.0) {
            // A zero multiplier never divides: a positive gap sets the
            // multiplier, a zero gap moves both to sqrt(tau).
            if (g > 0.0) {
                z = tau / g;
                ++changed[isS];
            } else {
                // Gap and multiplier both become sqrt(tau), so their product is tau: a total of 10
                // gives tau = 1e-4 and 0.01 for each.
                const double r = std::sqrt(tau);
                v = bound + dir * r;
                z = r;
                ++moved[isS];
            }
        } else if (g <= z) {
            // The smaller factor is the one raised. With tau = 1e-4, z = 2 and a gap of 1e-6, the
            // gap becomes 5e-5; with the two values swapped, the multiplier does.
            v = bound + dir * (tau / z);
            ++moved[isS];
        } else {
            z = tau / g;
            ++changed[isS];
        }
    });
    // A boxed entry counts twice, once for each side. The divisor is held to at least 1 for a
    // problem without bounds, and emu does not go below 1: a total of 30 over 10 bounds gives 3, a
    // total of 5 gives 1.
    const int64_t nb = static_cast<int64_t>(p.nlo()) + p.nup() + p.mlo() + p.mup();
    *emu = std::max(1.0, total / static_cast<double>(std::max<int64_t>(1, nb)));
    if (level() >= 2) {
        both_units_write("(a,i5,a,i5,a,i5,a,i5)",
                         {ftn_text("stmzw0: ixmd "), ftn_int(moved[0]), ftn_text(" izmd "), ftn_int(changed[0]),
                          ftn_text(" ismd "), ftn_int(moved[1]), ftn_text(" iwmd "), ftn_int(changed[1])});
        both_units_write("(a,1pd20.10)", {ftn_text("stmzw0: Set emu to be "), ftn_real(*emu)});
    }
    return 0;
}

// Sums are kept apart for one-sided (index 0) and boxed bounds (index 1). One-sided gaps 1 and 3
// with multipliers 2 and 4 give P1 = 14, G1 = 4 and Z1 = 6, hence psft = 14/12 and dsft = 14/8 =
// 1.75. The shifts are fixed before the walk that applies them, since it changes these sums.
int mhsft2(const IpmInitPoint& p, double* psft, double* dsft, double* dsft2) {
    auto sums = [&](double out[2][3]) {
        for (int c = 0; c < 2; ++c) out[c][0] = out[c][1] = out[c][2] = 0.0;
        each_bound(p, [&](double g, double&, double& z, double, double, bool one_sided, int) {
            double* o = out[one_sided ? 0 : 1];
            o[0] += g * z;
            o[1] += g;
            o[2] += z;
        });
    };
    double before[2][3];
    sums(before);
    const double P1 = before[0][0], G1 = before[0][1], Z1 = before[0][2], P2 = before[1][0], G2 = before[1][1];
    *psft = Z1 > 0.0 ? 0.5 * P1 / Z1 : 0.0;
    *dsft = G1 > 0.0 ? 0.5 * P1 / G1 : 0.0;
    *dsft2 = G2 > 0.0 ? P2 / G2 : 0.0;
    // Lower-only entries move up, upper-only down; boxed ones keep their
    // value. A boxed entry stands in both lists and so gets dsft2 on both
    // multipliers.
    each_bound(p, [&](double, double& v, double& z, double dir, double, bool one_sided, int) {
        if (one_sided) {
            // The factor dir makes the gap grow by psft at a lower and at an upper bound alike.
            v += dir * *psft;
            z += *dsft;
        } else {
            z += *dsft2;
        }
    });
    double after[2][3];
    sums(after);
    if (level() >= 2) {
        both_units_write("(a,1pd10.3,a,1pd10.3,a,1pd10.3,a,1pd10.3)",
                         {ftn_text("mhsft2: psft = "), ftn_real(*psft), ftn_text(" dsft  = "), ftn_real(*dsft),
                          ftn_text("  gap = "), ftn_real(P1), ftn_text("  newgap = "), ftn_real(after[0][0])});
        both_units_write("(a,1pd10.3,a,1pd10.3,a,1pd10.3)",
                         {ftn_text(" dsft2 = "), ftn_real(*dsft2), ftn_text(" gap2 = "), ftn_real(P2),
                          ftn_text(" newgap2 = "), ftn_real(after[1][0])});
    }
    return 0;
}

int sort_by_value(double* values, int32_t* indices, int32_t lo, int32_t hi) {
    double* v = values - 1;
    int32_t* ix = indices - 1;
    while (lo < hi) {
        const int32_t mid = lo + (hi - lo) / 2;
        std::swap(v[lo], v[mid]);
        std::swap(ix[lo], ix[mid]);
        // During the scan v[lo+1..last] is below the pivot in v[lo], and v[last+1..i-1] is not.
        // The swap after it puts the pivot at its final place, so neither part needs it again.
        int32_t last = lo;
        for (int32_t i = lo + 1; i <= hi; ++i)
            if (v[i] < v[lo]) {
                ++last;
                std::swap(v[last], v[i]);
                std::swap(ix[last], ix[i]);
            }
        std::swap(v[lo], v[last]);
        std::swap(ix[lo], ix[last]);
        // Recurse into the smaller part, loop on the larger one.
        if (last - lo < hi - last) {
            // The recursive call gets less than half of the range, so the nesting stays
            // logarithmic even when the splits are bad.
            sort_by_value(values, indices, lo, last - 1);
            lo = last + 1;
        } else {
            sort_by_value(values, indices, last + 1, hi);
            hi = last - 1;
        }
    }
    return 0;
}

// After the sort, kn walks down through the negative values and kp up through the positive ones,
// both away from zero. Values -3, -1, 1, 2, 3 pair -1 with 1, skip 2 and pair -3 with 3. Only the
// negative partner's entry in ifrpt is set; the others keep what the caller put there.
int frvdct(const int32_t* level_in, const int32_t* nfree, const double* delx, const int32_t* free_idx, int32_t* ifrpt,
           double* dwork, int32_t* iwork) {
    const int32_t n = *nfree;
    const int lv = *level_in;
    char text[256];
    for (int32_t k = 0; k < n; ++k) {
        iwork[k] = free_idx[k];
        dwork[k] = delx[free_idx[k] - 1];
    }
    auto dump = [&](const char* head) {
        print(head);
        for (int32_t k = 0; k < n; ++k) {
            std::snprintf(text, sizeof text, " dxwrk[%d] = %17.10e  idx[%d] = %d\n", k + 1, dwork[k], k + 1, iwork[k]);
            print(text);
        }
    };
    if (lv >= 4) dump("frvdct: before sort\n");
    if (n > 0) sort_by_value(dwork, iwork, 1, n);
    if (lv >= 4) dump("frvdct: after sort\n");
    int32_t neg = 0, nzero = 0, npos = 0, ineg = 0, ipos = 0;
    for (int32_t k = 1; k <= n; ++k) {
        const double v = dwork[k - 1];
        if (v < 0.0) ++neg, ineg = k;
        else if (v == 0.0) ++nzero;
        else {
            if (npos == 0) ipos = k;
            ++npos;
        }
    }
    if (lv >= 2) {
        std::snprintf(text, sizeof text, "frvdct: n = %d, neg = %d, nzero = %d, npos = %d, ipos = %d, ineg = %d\n", n,
                      neg, nzero, npos, ipos, ineg);
        print(text);
    }
    if (neg == 0 || npos == 0) return 0;
    int32_t pairs = 0, kp = ipos;
    double missMin = -1.0;
    int32_t missA = 0, missB = 0;
    for (int32_t kn = ineg; kn >= 1 && kp <= n; --kn) {
        const double a = dwork[kn - 1];
        double r = 0.0;
        while (kp <= n) {
            const double b = dwork[kp - 1];
            // With a < 0 < b the denominator is |a| + b, so r is a relative mismatch: a = -3 and b
            // = 2 give -0.2. A b that is too small here is also too small for the later values of
            // a, so kp can pass it for good.
            r = (b + a) / (b - a);
            if (r < -1e-13) {
                ++kp;
                continue;
            }
            break;
        }
        if (kp > n) break;
        // If r is above the tolerance, kp stays, because the same b may still match the next,
        // larger |a|.
        if (r <= 1e-13) {
            const double b = dwork[kp - 1];
            ifrpt[iwork[kn - 1] - 1] = iwork[kp - 1];
            ++pairs;
            if (lv >= 2) {
                std::snprintf(text, sizeof text, "(%d,%d) [(%d,%d)] may be ifv pair (%17.10e,%17.10e)\n", kn, kp,
                              iwork[kn - 1], iwork[kp - 1], a, b);
                print(text);
            }
            ++kp;
        } else if (lv >= 2 && (missMin < 0.0 || std::fabs(r) < missMin)) {
            missMin = std::fabs(r);
            missA = iwork[kn - 1];
            missB = iwork[kp - 1];
            std::snprintf(text, sizeof text, "missMin = %17.10e at = %d and at = %d\n", missMin, missA, missB);
            print(text);
        }
    }
    return pairs;
}

// Each row is spread into work, tested, and then cleared through its own entries, which avoids
// resetting all n for every row. The spreading must finish first, since a partner may stand later
// in the row and repeated columns add up.
int frvcnf(const int32_t* n, const int32_t* m, const int32_t* ia, const int32_t* ja, const double* a,
           int32_t* ifrpt, int32_t* count, double* work) {
    for (int32_t j = 0; j < *n; ++j) work[j] = 0.0;
    const bool trace = get_output_level() >= 2;
    for (int32_t r = 0; r < *m; ++r) {
        for (int32_t e = ia[r]; e < ia[r + 1]; ++e)
            if (ja[e - 1] > 0) work[ja[e - 1] - 1] += a[e - 1];
        for (int32_t e = ia[r]; e < ia[r + 1]; ++e) {
            const int32_t j = ja[e - 1];
            if (j <= 0) continue;
            const int32_t p = ifrpt[j - 1];
            if (p <= 0) continue;
            const double a1 = work[j - 1], a2 = work[p - 1];
            // A partner absent from this row reads as 0, so a nonzero a1 then breaks the pair.
            if (a1 + a2 == 0.0) {
                if (trace)
                    both_units_write("(a,i5,a,i5,a,1pd17.10,a,1pd17.10)",
                                     {ftn_text("frvcnf: "), ftn_int(j), ftn_text(" and "), ftn_int(p),
                                      ftn_text(" satisfy ifv pairs cond. a1="), ftn_real(a1), ftn_text(" a2="),
                                      ftn_real(a2)});
                continue;
            }
            if (trace)
                both_units_write("(a,i5,a,i5,a,1pd17.10,a,1pd17.10)",
                                 {ftn_text("frvcnf: "), ftn_int(j), ftn_text(" and "), ftn_int(p),
                                  ftn_text(" is NOT ifv pairs a1="), ftn_real(a1), ftn_text(" a2="), ftn_real(a2)});
            // With the link cleared, later entries of the same column skip the test, and the pair
            // lowers *count once.
            ifrpt[j - 1] = 0;
            --*count;
        }
        for (int32_t e = ia[r]; e < ia[r + 1]; ++e)
            if (ja[e - 1] > 0) work[ja[e - 1] - 1] = 0.0;
    }
    return 0;
}

int frvslk(const int32_t* n, const int32_t* m, const int32_t* nl, const int32_t* nu, const int32_t* me,
           const int32_t* ml, const int32_t* mu, const double* rlx, const int32_t* ia, const int32_t* ja,
           const double* a, int32_t* ifrpt, int32_t* iwork1, int32_t* iwork2) {
    // iwork1: occurrences in constraint rows; iwork2: the mark (+1 lower
    // only, -1 upper only, 0 not a candidate).
    for (int32_t j = 0; j < *n; ++j) iwork1[j] = 0;
    for (int32_t r = 0; r < *m; ++r)
        for (int32_t e = ia[r]; e < ia[r + 1]; ++e)
            if (ja[e - 1] > 0) ++iwork1[ja[e - 1] - 1];
    for (int32_t j = 1; j <= *n; ++j) iwork2[j - 1] = j <= *nl ? 1 : j <= *nl + *nu ? -1 : 0;
    for (int32_t j = 1; j <= *n; ++j) {
        // A link already in ifrpt rules out j, and a positive one its partner too, so pairs must
        // be entered before this call.
        const int32_t p = ifrpt[j - 1];
        if (p != 0) iwork2[j - 1] = 0;
        if (p > 0 && p <= *n) iwork2[p - 1] = 0;
    }
    for (int32_t j = 1; j <= *n; ++j)
        if (iwork1[j - 1] != 1 || rlx[j - 1] != 0.0) iwork2[j - 1] = 0;
    int32_t links = 0;
    for (int32_t k = 1; k <= *ml + *mu; ++k) {
        const int32_t row = *me + k;
        const int32_t sign = k <= *ml ? 1 : -1;
        for (int32_t e = ia[row - 1]; e < ia[row]; ++e) {
            const int32_t j = ja[e - 1];
            if (j <= 0 || iwork2[j - 1] * sign != 1) continue;
            const double c = a[e - 1];
            if (!(sign > 0 ? c > 0.0 : c < 0.0)) continue;
            // The stored value is -k, which cannot be mistaken for a partner variable: with me =
            // 3, row 5 is stored as -2.
            ifrpt[j - 1] = *me - row;
            iwork2[j - 1] = 0;
            ++links;
            if (get_output_level() >= 2)
                both_units_write("(a,i6,a,4i6,1pd10.3)",
                                 {ftn_text("frvslk: pair#"), ftn_int(links), ftn_text(" found. "), ftn_int(row),
                                  ftn_int(j), ftn_int(sign), ftn_int(sign), ftn_real(c)});
            break;
        }
    }
    return links;
}

double abs_median_nonzero(const int32_t* n, const double* v) {
    std::vector<double> a;
    for (int32_t i = 0; i < *n; ++i)
        if (v[i] != 0.0) a.push_back(std::fabs(v[i]));
    const int k = static_cast<int>(a.size());
    if (k == 0) return 0.0;
    // One entry would ask for rank 0, so it is answered here. Four and five entries both ask for
    // rank 2; nothing is averaged.
    if (k == 1) return a[0];
    return select_rank(k, a.data(), 1, k / 2);
}

// For emu = 1e-2, all three measures must be at most 1e-3. Below 1e-5 the ratio gets the fixed
// limit 1e-6, which joins the upper rule at the switch, and ve is not tested.
int local_mode_test(const double* vl, const double* rcsum, const double* ve, const double* gnom,
                    const double* emu, int32_t* imup) {
    const double r = *rcsum / *gnom, mu = *emu;
    if (mu >= 1e-5) *imup = r <= 0.1 * mu && *vl <= 0.1 * mu && *ve <= 0.1 * mu ? 1 : 0;
    else *imup = r <= 1e-6 && *vl <= 0.1 * mu ? 1 : 0;
    return 0;
}

double random_unit() {
    const int a = platform::rand15(), b = platform::rand15();
    const double lo = std::min(a, b);
    double hi = std::max(a, b);
    // Two zero draws would give 0/0; with the divisor 1 the result is -1. Draws of 100 and 400
    // give 2 * (0.25 - 0.5) = -0.5.
    if (hi == 0.0) hi = 1.0;
    return 2.0 * (lo / hi - 0.5);
}
