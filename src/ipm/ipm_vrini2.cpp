// The starting point of the higher-order family: a primal estimate and a
// dual estimate from two solves of the Newton system with one factorisation,
// each shifted strictly inside its bounds, two scalings of the problem chosen
// from their sizes, and a balancing of the complementarity products.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "front/numeric_utils.h"
#include "io/result_file.h"
#include "prep/eval_entries.h"
#include "ipm/init_kernels.h"
#include "ipm/ipm_dfmt.h"
#include "ipm/ipm_kernels.h"
#include "ipm/ipm_newton.h"
#include "ipm/ipm_start.h"
#include "ipm/step_kernels.h"
#include "ipm/ws_access.h"
#include "kelvo/data_pool.h"
#include "prep/scaling.h"
#include "prep/trace_units.h"
#include "prep/work_area.h"
#include "sparse/dspsi.h"
#include "sparse/gs_solver.h"

namespace {

const char* const kSrc = "mncCalled";
// Cap on the upper-bound right-hand sides of the primal estimate; lower bounds enter uncapped.
constexpr double kXlim = 10000.0;
// Width that the narrowest two-sided range should keep after the primal scaling.
constexpr double kBoumn = 1e-5;
// Sizes below this count as zero when a scale is chosen, so that no problem is divided by a
// vanishing number.
constexpr double kTiny = 1e-8;
constexpr double kPushIn = 0.5;
constexpr double kMinShift = 0.001;
constexpr double kDualShiftFactor = 1.5;
constexpr double kCx0Divisor = 100.0;
constexpr double kDualScaleCap = 1e8;

std::string i_col(long long v, int w) {
    char b[32];
    std::snprintf(b, sizeof b, "%*lld", w, v);
    return b;
}
void both(const std::string& rec) { both_units_write("(a)", {ftn_text(rec.c_str())}); }
void report(const std::string& rec) {
    if (report_unit_connected()) unit_write(kReportUnit, "(a)", {ftn_text(rec.c_str())});
}
void list(const char* text, double v) { unit_write_list(kStdoutUnit, {ftn_text(text), ftn_real(v)}); }

// The statistics line of one estimate.
void cent(const char* letter, int32_t n, const double* v) {
    // The median is taken over nonzero magnitudes, while the outer figures are the signed least
    // and largest values. An empty vector skips the median and reports 0 for it.
    double hi = 0.0, lo = 0.0;
    vec_maxmin(&n, v, &hi, &lo);
    const double med = n > 0 ? abs_median_nonzero(&n, v) : 0.0;
    char l[3];
    std::snprintf(l, sizeof l, "%-2s", letter);
    both(std::string("cent(") + l + ")=" + ipm_dfmt(lo, 10, 3) + ipm_dfmt(med, 10, 3) + ipm_dfmt(hi, 10, 3) + " # " +
         i_col(n, 10));
}

// The largest absolute value follows from the two extremes: for entries between -7 and 3 it is 7.
double magnitude(int32_t n, const double* v) {
    double hi = 0.0, lo = 0.0;
    vec_maxmin(&n, v, &hi, &lo);
    return std::max(std::fabs(hi), std::fabs(lo));
}

// Newton solve with the dynamic scaling off; the code of a failure (5 after
// "obsolete (ANL DEVIATE)").
int32_t newton(const ipm::SetitvSwitches& sw, const ipm::NewtonItems& items) {
    // The scaling state is global, so it is saved, switched off for this solve and put back before
    // the status is looked at. A failed solve thus leaves the caller's setting intact.
    int state = 0, off = 0;
    get_dynamic_scaling_state(&state);
    set_dynamic_scaling_state(&off);
    int32_t ier = 0;
    ipm::setitv(sw, items, &ier);
    set_dynamic_scaling_state(&state);
    if (ier == 5) unit_write_list(kStdoutUnit, {ftn_text("obsolete (ANL DEVIATE)")});
    return ier;
}

// Divides the problem by the variable factor b and the objective factor c
// (with the quadratic terms the linear rescaling leaves), caches stale.
void scale_problem(double b, double c) {
    const ipm::WsAccess w(kSrc);
    ScaledForm f;
    f.n = *w.i("n"), f.m = *w.i("m"), f.nl = *w.i("nl"), f.nu = *w.i("nu"), f.nlu = *w.i("nlu");
    f.me = *w.i("me"), f.ml = *w.i("ml"), f.mu = *w.i("mu"), f.mlu = *w.i("mlu");
    f.il = w.ia("il"), f.jl = w.ia("jl"), f.al = w.da("al");
    f.xl = w.da("xl"), f.xu = w.da("xu"), f.ge = w.da("ge"), f.gl = w.da("gl"), f.gu = w.da("gu");
    f.scvr = w.da("scvr"), f.scvc = w.da("scvc");
    // rescale_by_factors may change scvr in place, and the quadratic entries below need the ratio
    // of new to old row factors. The copy has m + 1 entries because rows are numbered from 0 to m
    // here.
    const std::vector<double> before(f.scvr, f.scvr + f.m + 1);
    rescale_by_factors(b, c, f);
    // A quadratic entry follows its row's factor over the square of the
    // variable factor.
    const int32_t neqi = w.pool->exists("neqi") ? *w.i("neqi") : 0;
    const int32_t* j2q = w.ia("j2q");
    const int32_t* ipq = w.ia("ipq");
    const int32_t* iq = w.ia("iq");
    double* aq = w.da("aq");
    // Three levels of 1-based pointers: j2q gives a column's range of positions, ipq the entries
    // of a position, iq the row of an entry. The loop is skipped when the problem has no quadratic
    // entries or an array is absent.
    if (neqi > 0 && j2q && ipq && iq && aq)
        for (int32_t col = 1; col <= f.n; ++col)
            for (int32_t q = j2q[col - 1]; q < j2q[col]; ++q)
                for (int32_t t = ipq[q - 1]; t < ipq[q]; ++t) {
                    const int32_t r = iq[t - 1];
                    // With x = b x', a product of two variables carries b squared. For b = 10 and
                    // an unchanged row factor, an entry of 3 becomes 300.
                    if (r >= 0 && r <= f.m) aq[t - 1] *= f.scvr[r] / before[static_cast<size_t>(r)] * b * b;
                }
    reset_mgfnx();
    reset_mggx();
    reset_mghx();
}

void dump(const char* head, int32_t n, const char* tag, const double* v) {
    // Leaves before formatting a line per entry, which would be costly for large n.
    if (get_output_level() < 3 || !report_unit_connected()) return;
    report(head + i_col(n, 8));
    for (int32_t i = 1; i <= n; ++i) report(std::string("     ") + tag + i_col(i, 8) + ") = " + ipm_dfmt(v[i - 1], 17, 10));
}

// Two-sided value: d inside [tl, tu] stays, else pushed to the nearer of
// tl, tu, never past the middle.
double push_in(double d, double lo, double up) {
    // The push is half the bound's size, but at least 0.5. For the range 0 to 10, tl is 0.5 and tu
    // is 5, so 0.1 becomes 0.5 and 8 becomes 5. For the range 0 to 0.4, tl would lie outside, and
    // a value of 0.3 goes to the middle, 0.2. Needs lo < up to end strictly inside.
    const double tl = lo + kPushIn * std::max(std::fabs(lo), 1.0);
    const double tu = up - kPushIn * std::max(std::fabs(up), 1.0);
    const double mid = (lo + up) / 2.0;
    if (d <= tl) return std::min(tl, mid);
    if (d >= tu) return std::max(tu, mid);
    return d;
}

}  // namespace

// Finds the smallest distance between two bounds over the two-sided variables and rows. With none,
// the answer stays 1e50 and *at stays -1, which later leaves the primal scale uncapped. *at is a
// 1-based position, with rows counted after the n variables.
double vrini2_narrowest(const IpmInitPoint& p, int32_t n, int64_t* at, int level) {
    double skewmn = 1e50;
    *at = -1;
    auto narrower = [&](double width, int64_t pos) {
        // Equal widths keep the first position found.
        if (width >= skewmn) return;
        skewmn = width, *at = pos;
        if (level >= 2) report("iskmn = " + i_col(pos, 10) + " skewmn = " + ipm_dfmt(skewmn, 15, 8));
    };
    for (int32_t i = 1; i <= p.nlu; ++i) narrower(p.xu[p.nu + i - 1] - p.xl[p.nl + i - 1], int64_t{p.nl} + p.nu + i);
    for (int32_t i = 1; i <= p.mlu; ++i) narrower(p.gu[p.mu + i - 1] - p.gl[p.ml + i - 1], int64_t{n} + p.ml + p.mu + i);
    return skewmn;
}

// Takes the size of the estimate as the scale, but caps it so that the narrowest range does not
// shrink below kBoumn. A magnitude of 500 with skewmn = 0.001 gives t = 100, so the scale is 100
// and the range becomes 1e-5 wide. The cap is at least 1, so it never turns an enlarging scale
// into a stronger one.
double vrini2_primal_scale(double magnitude, double skewmn, int level) {
    double xsscl = magnitude < kTiny ? 1.0 : magnitude;
    const double t = std::max(1.0, skewmn / kBoumn);
    if (t < xsscl) {
        if (level >= 2) {
            both("MODIFY xsscl from " + ipm_dfmt(xsscl, 17, 10) + " to " + ipm_dfmt(t, 17, 10) +
                 " for not making small skew.");
            both(" skewmn " + ipm_dfmt(skewmn, 17, 10) + " boumn = " + ipm_dfmt(kBoumn, 17, 10));
        }
        xsscl = t;
    }
    return xsscl;
}

// Looks for the deepest bound violation among one-sided variables and rows; two-sided ones are
// handled by push_in. A worst distance of -3 gives a shift of 3, and with no violation the shift
// is 0.001. The bounds are read through p, so the call belongs after scale_problem.
double vrini2_primal_shift(const IpmInitPoint& p, const double* delx, const double* dels) {
    double prmin = 0.0;
    for (int32_t i = 0; i < p.nl; ++i) prmin = std::min(prmin, delx[i] - p.xl[i]);
    for (int32_t i = 0; i < p.nu; ++i) prmin = std::min(prmin, p.xu[i] - delx[p.nl + i]);
    for (int32_t i = 0; i < p.ml; ++i) prmin = std::min(prmin, dels[i] - p.gl[i]);
    for (int32_t i = 0; i < p.mu; ++i) prmin = std::min(prmin, p.gu[i] - dels[p.ml + i]);
    return std::max(kMinShift, -prmin);
}

// The factor 1.5 leaves the most negative multiplier positive after the shift: -2 gives a shift of
// 3 and ends at 1. When none is negative the shift is 0.001.
double vrini2_dual_shift(double dumin) { return std::max(kMinShift, -kDualShiftFactor * std::min(dumin, 0.0)); }

// Builds the starting point in a fixed order: primal solve, primal scaling, x and s, dual solve,
// dual scaling, multipliers, evaluation, balancing. Both solves write to delx and dels, so x and s
// must be taken before the second. Answers 0, the code of a failed Newton solve, or 10 when an
// evaluation fails.
int vrini2_entry() {
    const ipm::WsAccess w(kSrc);
    const int level = get_output_level();
    const int32_t n = *w.i("n"), nl = *w.i("nl"), nu = *w.i("nu"), nlu = *w.i("nlu"), nf = *w.i("nf");
    const int32_t m = *w.i("m"), me = *w.i("me"), ml = *w.i("ml"), mu = *w.i("mu"), mlu = *w.i("mlu");
    const int32_t mi = *w.i("mi"), nlo = *w.i("nlo"), nup = *w.i("nup"), mlo = *w.i("mlo"), mup = *w.i("mup");
    const int32_t *ixl = w.ia("ixl"), *ixu = w.ia("ixu"), *isl = w.ia("isl"), *isu = w.ia("isu");
    double *xl = w.da("xl"), *xu = w.da("xu"), *ge = w.da("ge"), *gl = w.da("gl"), *gu = w.da("gu");
    double *x = w.da("x"), *s = w.da("s"), *y = w.da("y");
    double *zl = w.da("zl"), *zu = w.da("zu"), *wl = w.da("wl"), *wu = w.da("wu");
    double *rcx = w.da("rcx"), *rcs = w.da("rcs"), *rlx = w.da("rlx"), *rls = w.da("rls"), *re = w.da("re");
    double *delx = w.da("delx"), *dels = w.da("dels"), *dely = w.da("dely");
    int32_t *mgx = w.i("mgx"), *mgy = w.i("mgy");
    int32_t *maxint = w.i("maxint"), *maxdou = w.i("maxdou"), *iw = w.ia("iw");
    double* dw = w.da("dw");
    const int64_t nb = int64_t{nlo} + nup + mlo + mup;

    // 1-4. Targets off, complementarity right-hand sides, narrowest range.
    if (level >= 2) both("vrini2: xlim = " + ipm_dfmt(kXlim, 17, 10) + " boumn = " + ipm_dfmt(kBoumn, 17, 10));
    double *erh = w.da("erh"), *scmu = w.da("scmu");
    for (int64_t k = 0; k < nb; ++k) erh[k] = -1.0, scmu[k] = 1.0;
    for (int32_t k = 0; k < nlo; ++k) rcx[k] = -xl[k];
    // An upper bound of 1e20 enters as 10000, so that a huge bound does not dominate the estimate.
    for (int32_t k = 0; k < nup; ++k) rcx[nlo + k] = std::min(xu[k], kXlim);
    for (int32_t k = 0; k < mlo; ++k) rcs[k] = -gl[k];
    for (int32_t k = 0; k < mup; ++k) rcs[mlo + k] = std::min(gu[k], kXlim);
    IpmInitPoint p;
    p.nl = nl, p.nu = nu, p.nlu = nlu, p.ml = ml, p.mu = mu, p.mlu = mlu;
    p.ixl = ixl, p.ixu = ixu, p.isl = isl, p.isu = isu, p.xl = xl, p.xu = xu, p.gl = gl, p.gu = gu;
    p.x = x, p.s = s, p.zl = zl, p.zu = zu, p.wl = wl, p.wu = wu;
    int64_t iskmn = -1;
    const double skewmn = vrini2_narrowest(p, n, &iskmn, level);
    double *dgxl = w.da("dgxl"), *dgxu = w.da("dgxu"), *dgsl = w.da("dgsl"), *dgsu = w.da("dgsu");
    // Multipliers and gaps of 1 give each bound the same weight in the factorisation, before any
    // real iterate exists. Both solves run with these values; the actual multipliers are set after
    // the second.
    std::fill(zl, zl + nlo, 1.0), std::fill(dgxl, dgxl + nlo, 1.0);
    std::fill(zu, zu + nup, 1.0), std::fill(dgxu, dgxu + nup, 1.0);
    std::fill(wl, wl + mlo, 1.0), std::fill(dgsl, dgsl + mlo, 1.0);
    std::fill(wu, wu + mup, 1.0), std::fill(dgsu, dgsu + mup, 1.0);

    // 5-6. Starting x, the objective gradient, primal residual.
    *mgx = -10;
    int32_t st = 0;
    initx(&n, &nl, &nu, &nlu, &nf, xl, xu, x, maxint, maxdou, iw, dw, &st);
    *mgy = -10;
    int32_t ier = 0;
    // The gradient is taken at the point from initx. rlx is used later to choose pair candidates
    // and the dual scale.
    ipm_start_eval().grdobj(mgx, x, rlx, maxint, maxdou, iw, dw, &ier);
    if (ier != 0) {
        trace_failed_call("initx2", "grdobj");
        return 10;
    }
    std::fill(rls, rls + mi, 0.0);
    // The first me rows are equalities and bring their right-hand sides; the other rows start with
    // a zero residual.
    for (int32_t i = 0; i < m; ++i) re[i] = i < me ? -ge[i] : 0.0;

    // 7-11. Primal estimate and the primal scale.
    const ipm::NewtonItems items = ipm::newton_items();
    ipm::SetitvSwitches sw;
    // Factorises and solves with the dual part weighted out, so delx and dels hold an estimate of
    // the point itself, not a step from x.
    sw.factor = 1, sw.addvec = 0, sw.wdual = 0.0, sw.wprim = 1.0, sw.wcomp = 1.0, sw.delta = 0.0, sw.useuv = 0;
    if (const int32_t code = newton(sw, items)) return code;
    if (level >= 2) {
        both_units_write_list({ftn_text("INITIAL FOR PRIMAL")});
        cent("x", n, delx);
        cent("s", mi, dels);
    }
    const double xsscl = vrini2_primal_scale(magnitude(n, delx), skewmn, level);
    if (level >= 2) {
        list("#DEBUG XSSCL USED : ", xsscl);
        list("skewmn = ", skewmn);
        unit_write_list(kStdoutUnit, {ftn_text("iskmn = "), ftn_int(iskmn)});
        unit_write_list(kStdoutUnit, {ftn_text("n  = "), ftn_int(n)});
        unit_write_list(kStdoutUnit, {ftn_text("mi = "), ftn_int(mi)});
    }
    scale_problem(xsscl, 1.0);
    // The estimates and complementarity terms were formed in the old units and must follow the
    // rescaled problem. Without a cap on the scale, the largest entry of delx becomes 1 in size.
    for (int32_t i = 0; i < n; ++i) delx[i] /= xsscl;
    for (int32_t i = 0; i < mi; ++i) dels[i] /= xsscl;
    for (int32_t k = 0; k < nlo + nup; ++k) rcx[k] /= xsscl;
    for (int32_t k = 0; k < mlo + mup; ++k) rcs[k] /= xsscl;

    // 12. Free-variable pairs: their estimates count by magnitude.
    {
        int32_t* ixwrk = w.ia("ixwrk");
        int32_t* ifrpt = w.ia("ifrpt");
        int32_t* idefc = w.ia("idefc");
        if (idefc) std::fill(idefc, idefc + n, 0);
        if (ifrpt && ixwrk) {
            std::fill(ifrpt, ifrpt + n, 0);
            int32_t ncand = 0;
            // Candidates are lower-only variables, the first nl, whose objective gradient is
            // exactly zero; their 1-based numbers are packed into ixwrk.
            for (int32_t i = 1; i <= nl; ++i)
                if (rlx[i - 1] == 0.0) ixwrk[ncand++] = i;
            const int32_t lv = level;
            std::vector<double> dwork(static_cast<size_t>(std::max(n, 1)));
            std::vector<int32_t> iwork(static_cast<size_t>(std::max(n, 1))), iwork2(iwork.size());
            int32_t count = ncand > 0 ? frvdct(&lv, &ncand, delx, ixwrk, ifrpt, dwork.data(), iwork.data()) : 0;
            if (level >= 2)
                unit_write_list(kStdoutUnit, {ftn_text("vrini2: nifv(candidate) = "), ftn_int(count)});
            const int32_t* il = w.ia("il");
            const int32_t* jl = w.ia("jl");
            const double* al = w.da("al");
            if (il && jl && al) {
                if (count > 0) frvcnf(&n, &m, il + 1, jl, al, ifrpt, &count, dwork.data());
                if (level >= 2)
                    unit_write_list(kStdoutUnit, {ftn_text("vrini2: nifv(confirmed) = "), ftn_int(count)});
                const int32_t links =
                    frvslk(&n, &m, &nl, &nu, &me, &ml, &mu, rlx, il + 1, jl, al, ifrpt, iwork.data(), iwork2.data());
                if (level >= 2)
                    unit_write_list(kStdoutUnit, {ftn_text("vrini2: frvslk(ifrnum) = "), ftn_int(links)});
            }
            for (int32_t i = 1; i <= n; ++i) {
                // The entry encodes the partner: a positive j is variable j, a negative one is
                // slack -j, and 0 means none, so -3 leads to dels[2]. The range tests keep the
                // indexing inside both arrays.
                const int32_t j = ifrpt[i - 1];
                if (j > 0 && j <= n) {
                    delx[i - 1] = std::fabs(delx[i - 1]), delx[j - 1] = std::fabs(delx[j - 1]);
                    if (level >= 2)
                        both("FRVPAIR(X&X) initial " + ipm_dfmt(delx[i - 1], 17, 10) + ipm_dfmt(delx[j - 1], 17, 10));
                } else if (j < 0 && -j <= mi) {
                    delx[i - 1] = std::fabs(delx[i - 1]), dels[-j - 1] = std::fabs(dels[-j - 1]);
                    if (level >= 2)
                        both("FRVPAIR(X&S) initial " + ipm_dfmt(delx[i - 1], 17, 10) + ipm_dfmt(dels[-j - 1], 17, 10));
                }
            }
        }
    }

    // 13-16. The primal point strictly inside its bounds.
    if (level >= 2) both("vrini2: epsivr = " + ipm_dfmt(kPushIn, 17, 10));
    // Two-sided variables follow the lower-only and upper-only ones in x, while their bounds lie
    // behind the nl entries of xl and the nu entries of xu.
    for (int32_t i = 0; i < nlu; ++i) x[nl + nu + i] = push_in(delx[nl + nu + i], xl[nl + i], xu[nu + i]);
    // Free variables have no bound to keep away from and take the estimate as it is.
    for (int32_t j = nl + nu + nlu; j < n; ++j) x[j] = delx[j];
    const double dp = vrini2_primal_shift(p, delx, dels);
    if (level >= 2) both("vrini2: prmin = " + ipm_dfmt(dp, 17, 10));
    // One shift serves variables and rows alike, added above lower bounds and subtracted below
    // upper ones, so each value moves away from its bound.
    for (int32_t i = 0; i < nl; ++i) x[i] = delx[i] + dp;
    for (int32_t i = 0; i < nu; ++i) x[nl + i] = delx[nl + i] - dp;
    for (int32_t i = 0; i < ml; ++i) s[i] = dels[i] + dp;
    for (int32_t i = 0; i < mu; ++i) s[ml + i] = dels[ml + i] - dp;
    for (int32_t i = 0; i < mlu; ++i) s[ml + mu + i] = push_in(dels[ml + mu + i], gl[ml + i], gu[mu + i]);
    dump("vrini2: DUMP initial x. n = ", n, "X(", x);

    // 18-20. Dual estimate with the same factors and the dual scale.
    sw.factor = 0, sw.wdual = 1.0, sw.wprim = 0.0, sw.wcomp = 0.0;
    if (const int32_t code = newton(sw, items)) return code;
    if (level >= 2) {
        cent("x", n, delx);
        cent("s", mi, dels);
        cent("y", m, dely);
    }
    double zwscl = std::max(magnitude(n, delx), magnitude(mi, dels));
    if (zwscl < kTiny) zwscl = 1.0;
    // The cap bounds how far a very large dual estimate can shrink the objective.
    zwscl = std::min(zwscl, kDualScaleCap);
    const double cx0 = std::fabs(vec_dot(&n, rlx, x));
    // Lowers the scale so that cx0 over zwscl does not fall below 100: with cx0 = 5000, a scale of
    // 300 is cut to 50. A cx0 near zero is passed over, since it would give a vanishing scale.
    if (kTiny < cx0 / kCx0Divisor && cx0 / kCx0Divisor < zwscl) {
        zwscl = cx0 / kCx0Divisor;
        if (level >= 2) list("DUMPED zwscl to be ", zwscl);
    }
    if (level >= 2) {
        unit_write_list(kStdoutUnit, {ftn_text("#DEBUG cx0 = "), ftn_real(cx0), ftn_text(" cx0min = "),
                                      ftn_real(kCx0Divisor), ftn_text(" zwsmax = "), ftn_real(cx0 / kCx0Divisor)});
        list("#DEBUG ZWSCL USED : ", zwscl);
    }
    // A variable factor of 1 leaves x and s valid; the dual estimates are what must be divided
    // afterwards.
    scale_problem(1.0, zwscl);
    for (int32_t i = 0; i < n; ++i) delx[i] /= zwscl;
    for (int32_t i = 0; i < mi; ++i) dels[i] /= zwscl;
    for (int32_t i = 0; i < m; ++i) dely[i] /= zwscl;

    // 21. Multipliers positive with a common shift.
    std::copy(dely, dely + m, y);
    double dumin = 0.0;
    // The two sides of a variable read the same entry with opposite signs. For delx = 3 on a
    // two-sided variable, zl = -3 and zu = 3; if -3 is the minimum, the shift is 4.5 and they end
    // at 1.5 and 7.5. y has no sign condition here and is not shifted.
    for (int32_t k = 0; k < nlo; ++k) zl[k] = -delx[ixl[k] - 1], dumin = std::min(dumin, zl[k]);
    for (int32_t k = 0; k < nup; ++k) zu[k] = delx[ixu[k] - 1], dumin = std::min(dumin, zu[k]);
    for (int32_t k = 0; k < mlo; ++k) wl[k] = -dels[isl[k] - 1], dumin = std::min(dumin, wl[k]);
    for (int32_t k = 0; k < mup; ++k) wu[k] = dels[isu[k] - 1], dumin = std::min(dumin, wu[k]);
    const double dd = vrini2_dual_shift(dumin);
    if (level >= 2) both("vrini2: dumin = " + ipm_dfmt(dd, 17, 10));
    for (int32_t k = 0; k < nlo; ++k) zl[k] += dd;
    for (int32_t k = 0; k < nup; ++k) zu[k] += dd;
    for (int32_t k = 0; k < mlo; ++k) wl[k] += dd;
    for (int32_t k = 0; k < mup; ++k) wu[k] += dd;
    dump("vrini2: DUMP zl. nlo = ", nlo, "ZL(", zl);

    // 22. Fresh evaluation at the scaled point.
    dspsi_reset_pack_flag();
    *mgx = 0, *mgy = 0;
    double* sfr = w.da("sfr");
    if (sfr) ipm_set_scales(w.da("scvr"), sfr);
    // x and the problem data have both changed since the gradient was taken, so gi and f must be
    // computed afresh at the scaled point.
    ipm_start_eval().calfun(mgx, x, w.da("gi"), w.d("f"), maxint, maxdou, iw, dw, &ier);
    if (ier != 0) {
        trace_failed_call("varini", "calfun");
        return 10;
    }
    if (level >= 3 && report_unit_connected()) {
        const double* gi = w.da("gi");
        report("vrini2: DUMP initial F(scaled). m = " + i_col(m, 5));
        for (int32_t i = 1; i <= m; ++i) report("     F(" + i_col(i, 5) + ") = " + ipm_dfmt(gi[i - 1], 10, 3));
    }

    // 23. Complementarity balanced, emu from the total gap.
    double psft = 0.0, dsft = 0.0, dsft2 = 0.0;
    // Works through the pointers in p on the point just built, so x, s and the four multiplier
    // arrays must be final by now. emu is set after it, from the balanced point.
    mhsft2(p, &psft, &dsft, &dsft2);
    double* emu = w.d("emu");
    stmzw0(p, emu);

    // 24-25. Counters, parameters, corrector count.
    *mgx += 1;
    const double emu0 = *w.d("emu0"), rho0 = *w.d("rho0");
    // A positive emu0 overrides the computed value; zero or a negative one keeps it.
    if (emu0 > 0.0) *emu = emu0;
    std::fill(w.da("rho"), w.da("rho") + m, rho0);
    *w.d("rhomax") = rho0;
    // The operation counts of factorising and solving, together with fccorr, decide mxgonz, the
    // limit that itvho later puts on its centrality corrections.
    double opfact = 0.0, opsolve = 0.0;
    get_op_counts(&opfact, &opsolve);
    *w.i("mxgonz") = corrector_count(opfact, opsolve, *w.d("fccorr"));
    return 0;
}
