/*
 * Turns one interior-point iterate into residual vectors, their 1-norms and the scalar measures of
 * the stopping test. setrc fills the bound gaps and complementarity residuals, setrl the dual
 * residuals and dual objective, and ipm_eq_residual the primal residual. ipm_kkt_measures then
 * reads those gaps and norms, so it has to run after the other three for the same iterate. Index
 * arrays such as ixl and isl hold 1-based numbers, while the C++ arrays start at 0.
 */
#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "io/result_file.h"
#include "prep/eval_entries.h"
#include "ipm/ipm_kernels.h"
#include "prep/trace_units.h"
#include "prep/work_area.h"

namespace {

// A count of zero or less gives 0, and a NaN entry makes the whole sum NaN.
double abs_sum(int32_t count, const double* v) {
    double s = 0.0;
    for (int32_t i = 0; i < count; ++i) s += std::fabs(v[i]);
    return s;
}

// Complementarity residual of one bound with gap d, dual z and bound index k.
double comp_residual(double d, double z, double mu, const double* scmu, const double* erh, int64_t k, bool ie) {
    // The root form stays defined for a gap d that is zero or negative, because R is the length of
    // (t, d).
    if (ie) {
        const double t = mu * (scmu ? scmu[k - 1] : 0.0);
        // With t = 3 and d = 4, R = 5 and q = 1 - 4/5 = 0.2, so the result is 5 z - 0.5 erh.
        const double R = std::sqrt(t * t + d * d);
        // 1/2 (R - d) as 1/2 R q with q = 1 - d / R, exact for tiny t.
        const double q = ieWeight(&t, &d);
        return R * z - 0.5 * R * q * (erh ? erh[k - 1] : 0.0);
    }
    // The plain form measures z * d against its target scmu * mu; without scmu the target is 0.
    if (mu > 0.0) return z * d - (scmu ? scmu[k - 1] : 0.0) * mu;
    return z * d;
}

}  // namespace

// Works in two passes: first all four sets of gaps, then the complementarity residuals from them.
// rcx holds the lower bounds followed by the upper ones, and rcs does the same for the slacks. xl,
// xu and idgpt are changed in place in the higher-order mode, so a relaxed bound stays relaxed for
// later calls.
int setrc(const int32_t* highr, const int32_t* n, const int32_t* /*m*/, const int32_t* nlo, const int32_t* nup,
          const int32_t* mlo, const int32_t* mup, const int32_t* /*mi*/, const double* erh, const double* scmu,
          int32_t* idgpt, const int32_t* ixl, const int32_t* ixu, const int32_t* isl, const int32_t* isu,
          double* xl, double* xu, const double* gl, const double* gu, const double* x, const double* zl,
          const double* zu, const double* s, const double* wl, const double* wu, const double* emu,
          double* dgxl, double* dgxu, double* dgsl, double* dgsu, double* rcx, double* rcxnm, double* rcs,
          double* rcsnm) {
    (void)n;
    const double mu = *emu;
    const bool higher = *highr != 0 && idgpt != nullptr;
    double exterr = 0.0;
    for (int32_t i = 1; i <= *nlo; ++i) {
        const int32_t j = ixl[i - 1];
        // A variable outside its bound by more than mu gets the bound moved outward by 1e-8. The
        // idgpt mark allows this once per variable: one relaxed at its lower bound is not relaxed
        // at its upper one either. With mu = 1e-6, xl = 0 and x = -2e-6, xl becomes -1e-8 and the
        // gap -1.99e-6.
        if (higher && mu <= 1.0 && x[j - 1] - xl[i - 1] < -mu && idgpt[j - 1] == 0) {
            xl[i - 1] -= 1e-8;
            idgpt[j - 1] = 1;
        }
        dgxl[i - 1] = x[j - 1] - xl[i - 1];
        // Taking 1e-8 off again gives the gap to the bound as it stood before its move; exterr
        // keeps the most negative one.
        if (higher && idgpt[j - 1] != 0) exterr = std::min(exterr, dgxl[i - 1] - 1e-8);
    }
    for (int32_t i = 1; i <= *nup; ++i) {
        const int32_t j = ixu[i - 1];
        if (higher && mu <= 1.0 && xu[i - 1] - x[j - 1] < -mu && idgpt[j - 1] == 0) {
            xu[i - 1] += 1e-8;
            idgpt[j - 1] = 2;
        }
        dgxu[i - 1] = xu[i - 1] - x[j - 1];
        if (higher && idgpt[j - 1] != 0) exterr = std::min(exterr, dgxu[i - 1] - 1e-8);
    }
    // Slack bounds are never moved. The slack is found through isl, the bound by its position in
    // the list.
    for (int32_t i = 1; i <= *mlo; ++i) dgsl[i - 1] = s[isl[i - 1] - 1] - gl[i - 1];
    for (int32_t i = 1; i <= *mup; ++i) dgsu[i - 1] = gu[i - 1] - s[isu[i - 1] - 1];

    const bool ie = ie_status_on() != 0;
    // Offsets of the bound sets in the common numbering: lower, upper, lower slack, upper slack.
    const int64_t L = *nlo, U = *nup, SL = *mlo;
    for (int32_t i = 1; i <= *nlo; ++i) rcx[i - 1] = comp_residual(dgxl[i - 1], zl[i - 1], mu, scmu, erh, i, ie);
    for (int32_t i = 1; i <= *nup; ++i)
        rcx[L + i - 1] = comp_residual(dgxu[i - 1], zu[i - 1], mu, scmu, erh, L + i, ie);
    for (int32_t i = 1; i <= *mlo; ++i)
        rcs[i - 1] = comp_residual(dgsl[i - 1], wl[i - 1], mu, scmu, erh, L + U + i, ie);
    // The position in rcs skips only the lower slack bounds, but the one in scmu and erh skips all
    // three earlier sets. With nlo = 2, nup = 1 and mlo = 1 the first upper slack bound is written
    // to rcs[1] and reads scmu[4].
    for (int32_t i = 1; i <= *mup; ++i)
        rcs[SL + i - 1] = comp_residual(dgsu[i - 1], wu[i - 1], mu, scmu, erh, L + U + SL + i, ie);
    *rcxnm = abs_sum(*nlo + *nup, rcx);
    *rcsnm = abs_sum(*mlo + *mup, rcs);
    if (get_output_level() >= 2 && exterr != 0.0)
        both_units_write("(a,1p,d17.10)", {ftn_text("setrc: exterr = "), ftn_real(exterr)});
    return 0;
}

// Builds rlx = df - aty - zl + zu and rls = y - wl + wu over the inequality rows, adding each
// bound's share of the dual objective in the same loops. pmod collects objective changes made by
// the eps shifts. A failed evaluation returns 10 before the residuals and norms are set.
int setrl(const double* x, const int32_t* highr, const int32_t* n, const int32_t* nl, const int32_t* nlo,
          const int32_t* nup, const int32_t* m, const int32_t* ml, const int32_t* mlo, const int32_t* mup,
          const int32_t* me, const int32_t* mi, const int32_t* ixl, const int32_t* ixu, const int32_t* isl,
          const int32_t* isu, const double* zl, const double* zu, const double* wl, const double* wu,
          const int32_t* ifrpt, const int32_t* idgpt, int32_t* mgx, const double* y, const double* s,
          const double* f, const double* xl, const double* xu, const double* ge, const double* gl,
          const double* gu, int32_t* maxint, int32_t* maxdou, int32_t* iw, double* dw, double* df, double* aty,
          double* dobj, double* pmod, double* rlx, double* rlxnm, double* rls, double* rlsnm) {
    (void)m;
    *dobj = 0.0;
    *pmod = 0.0;
    const bool higher = *highr != 0 && ifrpt != nullptr && idgpt != nullptr;
    // The higher-order mode adds eps to the costs of the paired variables
    // (and their slacks): it moves the objective by eps times their values,
    // which the printed multipliers carry as a gap. eps is 1e-8 of |f| where
    // those values sum to at most 0.1, and smaller where they sum to more,
    // so that the move stays a tenth of the stopping tolerance whatever
    // their units.
    double paired = 0.0;
    if (higher)
        for (int32_t i = 1; i <= *n; ++i) {
            // A positive entry names a partner variable, a negative one the slack -p; zero means
            // no partner, and then idgpt = -1 marks a variable shifted alone.
            const int32_t p = ifrpt[i - 1];
            if (p > 0) paired += std::fabs(x[i - 1]) + std::fabs(x[p - 1]);
            else if (p < 0) paired += std::fabs(x[i - 1]) + (s ? std::fabs(s[-p - 1]) : 0.0);
            else if (idgpt[i - 1] == -1) paired += std::fabs(x[i - 1]);
        }
    // With |f| = 1000 and paired = 10, eps = 1e-5 * 0.1 / 10 = 1e-7, which moves the objective by
    // about 1e-6, or 1e-9 of |f|. A sum that is not finite falls back to the unreduced factor.
    const double eps = 1e-8 * std::fabs(*f) * (paired > 0.1 && std::isfinite(paired) ? 0.1 / paired : 1.0);
    int32_t ier = 0;
    grdobj_entry(mgx, x, df, maxint, maxdou, iw, dw, &ier);
    if (ier != 0) {
        trace_failed_call("setrl", "grdobj");
        return 10;
    }
    // The shifts are added to df, so they must follow the gradient call and precede the forming of
    // rlx.
    if (higher)
        for (int32_t i = 1; i <= *n; ++i) {
            const int32_t p = ifrpt[i - 1];
            // The first nl variables are pushed with +eps and the later ones with -eps.
            const double sg = i <= *nl ? 1.0 : -1.0;
            if (p > 0) {
                df[i - 1] += eps;
                df[p - 1] += eps;
                *pmod += eps * (x[i - 1] + x[p - 1]);
            } else if (p < 0) {
                df[i - 1] += sg * eps;
                *pmod += sg * eps * x[i - 1];
            } else if (idgpt[i - 1] == -1) {
                df[i - 1] += sg * eps;
            }
        }
    atprod_entry(mgx, x, y, aty, maxint, maxdou, iw, dw, &ier);
    if (ier != 0) {
        trace_failed_call("setrl", "atprod");
        return 10;
    }
    for (int32_t i = 1; i <= *n; ++i) rlx[i - 1] = df[i - 1] - aty[i - 1];
    for (int32_t k = 1; k <= *me; ++k) *dobj += y[k - 1] * ge[k - 1];
    for (int32_t i = 1; i <= *nlo; ++i) {
        // A variable with bounds on both sides is visited in both loops and collects both
        // multipliers.
        rlx[ixl[i - 1] - 1] -= zl[i - 1];
        *dobj += xl[i - 1] * zl[i - 1];
    }
    for (int32_t i = 1; i <= *nup; ++i) {
        rlx[ixu[i - 1] - 1] += zu[i - 1];
        *dobj -= xu[i - 1] * zu[i - 1];
    }
    *rlxnm = abs_sum(*n, rlx);
    // The first me entries of y belong to the equality rows, so the slack part starts at y[me].
    for (int32_t i = 1; i <= *mi; ++i) rls[i - 1] = y[*me + i - 1];
    if (higher)
        for (int32_t i = 1; i <= *n; ++i) {
            // Only pairs with a slack matter here; this adds to rls and so must come after its
            // assignment from y.
            if (ifrpt[i - 1] >= 0) continue;
            const int32_t k = -ifrpt[i - 1];
            const double sg = k <= *ml ? 1.0 : -1.0;
            rls[k - 1] += sg * eps;
            *pmod += sg * eps * s[k - 1];
        }
    for (int32_t i = 1; i <= *mlo; ++i) {
        rls[isl[i - 1] - 1] -= wl[i - 1];
        *dobj += gl[i - 1] * wl[i - 1];
    }
    for (int32_t i = 1; i <= *mup; ++i) {
        rls[isu[i - 1] - 1] += wu[i - 1];
        *dobj -= gu[i - 1] * wu[i - 1];
    }
    *rlsnm = abs_sum(*mi, rls);
    return 0;
}

// Sums |rls| but leaves out what rounding in the terms of each row can explain, when that rounding
// is large enough to matter against tol. Without rls or rows the answer is 0; without y or a
// needed bound array it is the plain sum.
double ipm_slack_residual_past_rounding(int32_t me, int32_t mi, const double* y, const double* rls, int32_t mlo,
                                        const int32_t* isl, const double* wl, int32_t mup, const int32_t* isu,
                                        const double* wu, double tol) {
    constexpr double kRounding = 4.0 * std::numeric_limits<double>::epsilon();
    if (!rls || mi <= 0) return 0.0;
    const double plain = abs_sum(mi, rls);
    if (!y || (mlo > 0 && (!isl || !wl)) || (mup > 0 && (!isu || !wu))) return plain;
    std::vector<double> terms(static_cast<size_t>(mi), 0.0);
    // The size of the terms, not of their difference, bounds the rounding: large multipliers that
    // cancel leave a residual of their own rounding order.
    for (int32_t k = 0; k < mi; ++k) terms[k] = std::fabs(y[me + k]);
    for (int32_t b = 0; b < mlo; ++b)
        if (isl[b] >= 1 && isl[b] <= mi) terms[isl[b] - 1] += std::fabs(wl[b]);
    for (int32_t b = 0; b < mup; ++b)
        if (isu[b] >= 1 && isu[b] <= mi) terms[isu[b] - 1] += std::fabs(wu[b]);
    double rounding = 0.0;
    for (double t : terms) rounding += kRounding * t;
    // Rounding averaged per row below 1e-2 * tol is ignored. For tol = 1e-8 and one row the terms
    // must reach about 1.1e5. The negated comparison also sends NaN to the plain sum.
    if (!(rounding / std::max(1.0, static_cast<double>(mi)) >= 1e-2 * tol)) return plain;
    double past = 0.0;
    // Terms of 1e6 allow about 8.9e-10, so a residual of 1e-9 counts as about 1.1e-10; rows below
    // their allowance count as 0, not negative.
    for (int32_t k = 0; k < mi; ++k) past += std::max(0.0, std::fabs(rls[k]) - kRounding * terms[k]);
    return past;
}

// gi holds the equality rows first, compared with ge, then the inequality rows, compared with
// their slacks.
int ipm_eq_residual(const int32_t* m, const int32_t* me, const int32_t* mi, const double* gi, const double* ge,
                    const double* s, double* re, double* renm) {
    (void)m;
    for (int32_t k = 1; k <= *me; ++k) re[k - 1] = gi[k - 1] - ge[k - 1];
    for (int32_t i = 1; i <= *mi; ++i) re[*me + i - 1] = gi[*me + i - 1] - s[i - 1];
    *renm = abs_sum(*me + *mi, re);
    return 0;
}

int vec_maxmin(const int32_t* n, const double* v, double* vmax, double* vmin) {
    *vmax = 0.0;
    *vmin = 0.0;
    // An empty vector answers 0 for both values.
    if (*n <= 0) return 0;
    *vmax = *vmin = v[0];
    for (int32_t i = 1; i < *n; ++i) {
        *vmax = std::max(*vmax, v[i]);
        *vmin = std::min(*vmin, v[i]);
    }
    return 0;
}

// For a negative gap the smaller of e - z and the violation -d is taken, and only the second case
// raises vmax. With d = -0.5 and z = 1, e = 1.2 gives 0.2, while e = 3 gives 0.5 and lifts vmax to
// at least 0.5.
double ie_comp_term(double d, double z, double e, double* vmax) {
    if (d >= 0.0) return d * z;
    if (e - z <= -d) return e - z;
    *vmax = std::max(*vmax, -d);
    return -d;
}

int ipm_kkt_measures(const int32_t* ipmflg, const int32_t* n, const int32_t* nlo, const int32_t* nup,
                     const int32_t* m, const int32_t* mlo, const int32_t* mup, const int32_t* mi,
                     const double* zl, const double* zu, const double* wl, const double* wu, const double* dgxl,
                     const double* dgxu, const double* dgsl, const double* dgsu, const double* df,
                     const double* rlxnm, const double* rlsnm, const double* renm, const double* renm0,
                     const double* erh, const IpmSdpItems& sdp, double* gnom, double* vg, double* vl, double* ve,
                     double* xsvio) {
    double gap = 0.0;
    for (int32_t i = 0; i < *nup; ++i) gap += dgxu[i] * zu[i];
    for (int32_t i = 0; i < *nlo; ++i) gap += dgxl[i] * zl[i];
    for (int32_t i = 0; i < *mlo; ++i) gap += dgsl[i] * wl[i];
    for (int32_t i = 0; i < *mup; ++i) gap += dgsu[i] * wu[i];
    if (sdp.issdp == 1 && sdp.adim && sdp.xx && sdp.zz) {
        // Blocks lie one after another as full squares: with orders 2 and 3 the second starts at
        // entry 4.
        int64_t at = 0;
        for (int32_t b = 0; b < sdp.nblk; ++b) {
            const int64_t len = static_cast<int64_t>(sdp.adim[b]) * sdp.adim[b];
            for (int64_t e = 0; e < len; ++e) gap += sdp.xx[at + e] * sdp.zz[at + e];
            at += len;
        }
    }
    const int64_t bounds = static_cast<int64_t>(*nlo) + *nup + *mlo + *mup;
    *gnom = std::max<double>(1.0, static_cast<double>(bounds));
    if (sdp.issdp == 1) *gnom += sdp.atdim;
    if (get_output_level() >= 2) both_units_write_list({ftn_text("#DEBUG gnom = "), ftn_real(*gnom)});
    // The start at 0 keeps xsvio at 0 when no gap is negative, whichever sets are empty.
    double lo = 0.0, hi = 0.0, smallest = 0.0;
    const int32_t* counts[4] = {nlo, nup, mlo, mup};
    const double* gaps[4] = {dgxl, dgxu, dgsl, dgsu};
    for (int k = 0; k < 4; ++k) {
        vec_maxmin(counts[k], gaps[k], &hi, &lo);
        smallest = std::min(smallest, lo);
    }
    *xsvio = -std::min(0.0, smallest);
    // Mode 2 forms its own vg further down and does not use gap for it.
    if (*ipmflg != 2) *vg = *xsvio + gap / *gnom;

    // df enters as setrl left it, eps shifts included, and its 1-norm can raise the scale of the
    // dual residual.
    double dfsum = 0.0;
    for (int32_t i = 0; i < *n; ++i) dfsum += std::fabs(df[i]);
    *vl = *rlxnm / std::max({1.0, static_cast<double>(*n), dfsum}) + *rlsnm / std::max(1.0, static_cast<double>(*mi));

    if (*ipmflg == 2) {
        double v = 0.0, sum = 0.0;
        const double* duals[4] = {zl, zu, wl, wu};
        // k runs on across the four sets, matching the order in which setrc numbers erh.
        int64_t k = 0;
        for (int b = 0; b < 4; ++b)
            for (int32_t i = 0; i < *counts[b]; ++i, ++k)
                sum += ie_comp_term(gaps[b][i], duals[b][i], erh ? erh[k] : 0.0, &v);
        *vg = sum / std::max<double>(1.0, static_cast<double>(bounds)) + v;
    }
    // Dividing by at least renm0 makes ve relative to that norm once it exceeds both 1 and the row
    // count.
    const double rows = static_cast<double>(*m) + (sdp.issdp == 1 ? sdp.atsize : 0);
    *ve = *renm / std::max({1.0, rows, *renm0});
    return 0;
}
