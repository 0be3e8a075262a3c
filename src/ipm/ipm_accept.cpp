// The move to the accepted point, the step of the constraint multipliers,
// the first half of the quasi-Newton pair and the Hessian check.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "io/result_file.h"
#include "prep/eval_entries.h"
#include "ipm/hessian_update.h"
#include "ipm/ipm_newton.h"
#include "ipm/step_kernels.h"
#include "ipm/ws_access.h"
#include "kelvo/data_pool.h"
#include "prep/calc_params.h"
#include "prep/eval_core.h"
#include "prep/prep_driver.h"
#include "prep/trace_units.h"
#include "prep/work_area.h"
#include "prep/work_views.h"

namespace ipm {

namespace {

const char* const kSrc = "vrupdt";
// Status for a failed evaluation, and in gqsv0_entry also for pair storage that was not laid out.
constexpr int kFailed = 10;

// Fixed notation in w columns with d decimals, the leading zero kept;
// w asterisks when it does not fit.
std::string fixed(double v, int w, int d) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%*.*f", w, d, v);
    // snprintf cuts a very long number at 63 characters, which is still longer than the widths
    // used here, so it ends as asterisks and not as a wrong number.
    return static_cast<int>(std::strlen(buf)) > w ? std::string(static_cast<size_t>(w), '*') : std::string(buf);
}

// Exponent form 0.ddddE+xx with d decimals in w columns.
std::string exponent(double v, int w, int d) {
    char buf[64];
    // Zero and non-finite values have no usable logarithm, so they skip the scaling.
    if (!std::isfinite(v) || v == 0.0) {
        std::snprintf(buf, sizeof buf, "%*.*f", w, d, v);
    } else {
        // ex is chosen to bring the mantissa into [0.1, 1): 1234.5 gives ex = 4 and 0.12345. With
        // 10 decimals 0.99999999999 would round to 1.0000000000, so the test below raises ex to 1
        // and prints 0.1000000000E+01.
        int ex = static_cast<int>(std::floor(std::log10(std::fabs(v)))) + 1;
        double m = v / std::pow(10.0, ex);
        char mant[48];
        std::snprintf(mant, sizeof mant, "%.*f", d, m);
        if (std::fabs(std::strtod(mant, nullptr)) >= 1.0) {  // rounding reached the next power
            ++ex;
            std::snprintf(mant, sizeof mant, "%.*f", d, v / std::pow(10.0, ex));
        }
        std::snprintf(buf, sizeof buf, "%sE%c%02d", mant, ex < 0 ? '-' : '+', ex < 0 ? -ex : ex);
    }
    const std::string s(buf);
    if (static_cast<int>(s.size()) > w) return std::string(static_cast<size_t>(w), '*');
    return std::string(static_cast<size_t>(w) - s.size(), ' ') + s;
}

void add_scaled(int32_t n, double a, const double* d, double* v) {
    for (int32_t i = 0; i < n; ++i) v[i] += a * d[i];
}

// The four vectors of the quasi-Newton pair storage (n doubles each).
struct Pair {
    // The pointers lead into dw and own nothing. gqsv0_entry fills s and y; cnfhes_entry uses all
    // four as scratch, with bs for the gradient at the unmoved point.
    double *s, *y, *bs, *r;
};
// The positions count from 1, hence the - 1. Without a laid-out pair they would all coincide at
// the start of dw, so callers check pair_laid_out first.
Pair pair_vectors(double* dw) {
    const PrepScalars& p = prep_scalars;
    return {dw + (p.sh - 1), dw + (p.yh - 1), dw + (p.wh - 1), dw + (p.gsh - 1)};
}
// Preprocessing lays the pair storage out only for a quasi-Newton mode or
// at output level 3; otherwise every position is left at 1.
bool pair_laid_out() {
    const PrepScalars& p = prep_scalars;
    return p.sh != p.yh;
}

// df - J'y at x under stamp into g (df and aty as scratch); 0 or 10 after
// the trace of the failed evaluation.
int lagrangian_gradient(const char* caller, int32_t* stamp, const double* x, const double* y, double* df,
                        double* aty, double* g, int32_t n, int32_t* maxint, int32_t* maxdou, int32_t* iw,
                        double* dw) {
    // The objective gradient comes first and the transposed Jacobian product second; if either
    // fails, g is not written.
    int32_t ier = 0;
    grdobj_entry(stamp, x, df, maxint, maxdou, iw, dw, &ier);
    if (ier != 0) {
        trace_failed_call(caller, "grdobj");
        return kFailed;
    }
    atprod_entry(stamp, x, y, aty, maxint, maxdou, iw, dw, &ier);
    if (ier != 0) {
        trace_failed_call(caller, "atprod");
        return kFailed;
    }
    for (int32_t j = 0; j < n; ++j) g[j] = df[j] - aty[j];
    return 0;
}

}  // namespace

// Copies the trial point over the current one, steps the multipliers, then updates the Hessian and
// gradients. The stamps mgx and mgy go up before those updates, which receive them together with
// the new x and y. The move is not undone on failure. The outcome is in *status, which is written
// only on failure, so the caller must set it to 0 first; the return value is 0 either way.
int vrupdt(const VrupdtItems& a, int32_t* status) {
    ++*a.mgx;
    std::copy(a.xt, a.xt + a.n, a.x);
    ++*a.mgy;
    std::copy(a.st, a.st + a.mi, a.s);
    add_scaled(a.m, a.alphy, a.dely, a.y);
    *a.f = *a.ft;
    std::copy(a.git, a.git + a.m, a.gi);
    add_scaled(a.nlo, a.alphz, a.delzl, a.zl);
    add_scaled(a.nup, a.alphz, a.delzu, a.zu);
    add_scaled(a.mlo, a.alphw, a.delwl, a.wl);
    add_scaled(a.mup, a.alphw, a.delwu, a.wu);
    // A function set in the seams replaces the default update of the same name.
    const NewtonSeams& sm = newton_seams();
    int32_t st = 0;
    (sm.hsupdt ? sm.hsupdt : hsupdt_entry)(a.mgx, a.x, a.mgy, a.y, a.maxint, a.maxdou, a.iw, a.dw, &st);
    if (st != 0) {
        trace_failed_call("vrupdt", "hsupdt");
        *status = kFailed;
        // Leaving here skips grupdt, so no gradient update follows a failed Hessian update.
        return 0;
    }
    (sm.grupdt ? sm.grupdt : grupdt)(a.mgx, a.x, a.iw, a.dw, &st);
    if (st != 0) {
        trace_failed_call("vrupdt", "grupdt");
        *status = kFailed;
    }
    return 0;
}

int vrupdt_entry() {
    const WsAccess w(kSrc);
    // Sizes and step lengths are read as values, while arrays, f and the stamps go in as pointers,
    // so vrupdt changes them in place.
    VrupdtItems a;
    a.n = *w.i("n"), a.nlo = *w.i("nlo"), a.nup = *w.i("nup"), a.m = *w.i("m");
    a.mlo = *w.i("mlo"), a.mup = *w.i("mup"), a.mi = *w.i("mi");
    a.alphy = *w.d("alphy"), a.alphz = *w.d("alphz"), a.alphw = *w.d("alphw");
    a.dely = w.da("dely"), a.delzl = w.da("delzl"), a.delzu = w.da("delzu"), a.delwl = w.da("delwl");
    a.delwu = w.da("delwu");
    a.xt = w.da("xt"), a.st = w.da("st"), a.ft = w.d("ft"), a.git = w.da("git");
    a.mgx = w.i("mgx"), a.mgy = w.i("mgy");
    a.x = w.da("x"), a.y = w.da("y"), a.s = w.da("s"), a.f = w.d("f"), a.gi = w.da("gi");
    a.zl = w.da("zl"), a.zu = w.da("zu"), a.wl = w.da("wl"), a.wu = w.da("wu");
    a.maxint = w.i("maxint"), a.maxdou = w.i("maxdou"), a.iw = w.ia("iw"), a.dw = w.da("dw");
    int32_t status = 0;
    vrupdt(a, &status);
    return status;
}

// Starts from alphz and shortens alphy until no tested multiplier passes zero. A lower row with y
// = 2 and dely = -4 allows 0.5, and so does an upper row with y = -3 and dely = 6. The result is
// one common step, so the tightest row decides for the whole of y. Equality and boxed rows set no
// limit.
int stapy_entry() {
    const WsAccess w(kSrc);
    const int32_t me = *w.i("me"), ml = *w.i("ml"), mu = *w.i("mu");
    const int32_t* kind = w.ia("ihknd");  // entry 0 the objective
    const double* y = w.da("y");
    const double* dely = w.da("dely");
    const double alphz = *w.d("alphz");
    double& alphy = *w.d("alphy");
    const bool trace = get_output_level() >= 2;
    alphy = alphz;
    int32_t count = 0;
    // A multiplier already on the wrong side gives a negative ratio: it
    // counts as 0, so no multiplier moves backwards.
    auto limit = [&](int32_t i) {
        const double r = std::max(0.0, -y[i - 1] / dely[i - 1]);
        ++count;
        alphy = std::min(alphy, r);
    };
    for (int32_t i = me + 1; i <= me + ml; ++i) {
        // Entry 0 of kind belongs to the objective, so row i is at kind[i], while its multiplier
        // is at y[i - 1].
        const int32_t k = kind[i];
        if (k == 0) continue;
        if (k == 2) {
            if (dely[i - 1] < 0.0) limit(i);
            continue;
        }
        if (trace)
            both_units_write("(a,i5,a,i5)", {ftn_text("stapy: Non convex problem. i = "), ftn_int(i),
                                              ftn_text(" ihknd :"), ftn_int(k)});
    }
    for (int32_t i = me + ml + 1; i <= me + ml + mu; ++i)
        if (kind[i] == 1 && dely[i - 1] > 0.0) limit(i);
    if (trace && count >= 1)
        both_units_write("(a,i5,a,a,a,a)", {ftn_text("stapy: STEP of Y restricted. inum = "), ftn_int(count),
                                            ftn_text(" alphy = "), ftn_text(fixed(alphy, 7, 3).c_str()),
                                            ftn_text("  alphz = "), ftn_text(fixed(alphz, 7, 3).c_str())});
    return 0;
}

// Stores the step and the Lagrangian gradient at the current x, but with the multipliers already
// advanced. It adds alphy * dely itself, so it needs y before vrupdt steps it and alphy after
// stapy_entry has set it.
int gqsv0_entry() {
    if (calcprm::iquas == 0) return 0;
    const WsAccess w(kSrc);
    const int32_t n = *w.i("n"), m = *w.i("m");
    const double alphx = *w.d("alphx"), alphy = *w.d("alphy");
    const double* delx = w.da("delx");
    CalcSizes& cs = calc_sizes;
    bool moves = false;
    for (int32_t j = 0; j < n && !moves; ++j) moves = delx[j] != 0.0;
    // A zero step gives no pair: 1/alphx would be infinite and the damped
    // update would divide by s'Bs = 0.
    if (!(alphx != 0.0) || !moves) {
        // The value -1 marks that there is no pair for this step.
        cs.mgxqh = -1;
        return 0;
    }
    if (!pair_laid_out()) return kFailed;  // a quasi-Newton mode always has it
    const double* y = w.da("y");
    const double* dely = w.da("dely");
    double* ywrk = w.da("ywrk");
    for (int32_t k = 0; k < m; ++k) ywrk[k] = y[k] + alphy * dely[k];
    int32_t* mgx = w.i("mgx");
    double* dw = w.da("dw");
    const Pair p = pair_vectors(dw);
    double* df = w.da("df");
    double* aty = w.da("aty");
    int32_t ier = 0;
    grdobj_entry(mgx, w.da("x"), df, w.i("maxint"), w.i("maxdou"), w.ia("iw"), dw, &ier);
    if (ier != 0) {
        trace_failed_call("gqsv0", "grdobj");
        return kFailed;
    }
    atprod_entry(mgx, w.da("x"), ywrk, aty, w.i("maxint"), w.i("maxdou"), w.ia("iw"), dw, &ier);
    if (ier != 0) {
        trace_failed_call("gqsv0", "atprod");
        return kFailed;
    }
    // s holds the full direction delx and not the step alphx * delx, so the factor 1/alphx is kept
    // for y: a step of 0.5 gives 2.
    cs.yhfac = 1.0 / alphx;
    for (int32_t j = 0; j < n; ++j) {
        p.s[j] = delx[j];
        p.y[j] = df[j] - aty[j];
    }
    // Set last, so a failed evaluation above leaves the earlier mark in place.
    cs.mgxqh = *mgx;
    return 0;
}

// Compares the Hessian product with a gradient difference along delx at five shrinking steps and
// reports the sum of absolute differences. For a smooth function and a correct Hessian the error
// falls to about a quarter with each halving, until rounding takes over. x and y stay unchanged,
// but df, aty and xwrk are overwritten.
int cnfhes_entry() {
    if (calcprm::iquas != 0 || get_output_level() < 3) return 0;
    if (!pair_laid_out()) return 0;  // no scratch space: nothing to compare in
    const WsAccess w(kSrc);
    const int32_t n = *w.i("n");
    int32_t* mgx = w.i("mgx");
    int32_t* mgy = w.i("mgy");
    const double* x = w.da("x");
    const double* y = w.da("y");
    const double* delx = w.da("delx");
    double* df = w.da("df");
    double* aty = w.da("aty");
    double* xwrk = w.da("xwrk");
    int32_t* maxint = w.i("maxint");
    int32_t* maxdou = w.i("maxdou");
    int32_t* iw = w.ia("iw");
    double* dw = w.da("dw");
    const Pair p = pair_vectors(dw);
    if (lagrangian_gradient("cnfhes", mgx, x, y, df, aty, p.bs, n, maxint, maxdou, iw, dw) != 0) return kFailed;
    // The halving comes before the first use, so alphx = 1 tests 0.5, 0.25, 0.125, 0.0625 and
    // 0.03125.
    double t = *w.d("alphx");
    for (int32_t k = 1; k <= 5; ++k) {
        t *= 0.5;
        for (int32_t j = 0; j < n; ++j) {
            p.s[j] = t * delx[j];
            xwrk[j] = x[j] + p.s[j];
        }
        // Each trial point gets its own stamp, -6 to -10, and mgx stays with the unmoved x.
        int32_t stamp = -5 - k;
        if (lagrangian_gradient("cnfhes", &stamp, xwrk, y, df, aty, p.y, n, maxint, maxdou, iw, dw) != 0)
            return kFailed;
        // bs must keep the gradient at x through all five rounds, so the difference is formed in
        // y, which is evaluated anew each time.
        for (int32_t j = 0; j < n; ++j) p.y[j] -= p.bs[j];
        int32_t ier = 0;
        // The product is taken at the unmoved x, with the step already scaled by t, so it compares
        // directly with the difference in y.
        calgdx(mgx, x, mgy, y, p.s, p.r, maxint, maxdou, iw, dw, &ier);
        if (ier != 0) {
            trace_failed_call("cnfhes", "calgdx");
            return kFailed;
        }
        double err = 0.0;
        for (int32_t j = 0; j < n; ++j) {
            p.r[j] = p.y[j] - p.r[j];
            err += std::fabs(p.r[j]);
        }
        unit_write(kReportUnit, "(a,i2,a,a,a,a)",
                   {ftn_text("cnfhes:("), ftn_int(k), ftn_text(") "), ftn_text(fixed(t, 10, 3).c_str()),
                    ftn_text(" |DH| = "), ftn_text(exponent(err, 17, 10).c_str())});
    }
    return 0;
}

}  // namespace ipm
