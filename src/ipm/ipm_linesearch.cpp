// The merit line search of the line-search family, the penalty update, the
// common primal step to the boundary and the trial point.
#include <algorithm>
#include <cmath>

#include "io/result_file.h"
#include "prep/eval_entries.h"
#include "ipm/ipm_newton.h"
#include "ipm/model_steps.h"
#include "ipm/step_kernels.h"
#include "ipm/ws_access.h"
#include "kelvo/data_pool.h"
#include "prep/trace_units.h"

namespace ipm {

namespace {

const char* const kSrc = "stapxs";
// Counts rejected trials: after 100 reductions, the rejection of trial 101 ends the search.
constexpr int32_t kPdReductionLimit = 100;

// Everything both forms read, fetched once per search.
struct Search {
    IpmBoundView b;
    int32_t me = 0;
    double gamma = 0, beta = 0, eps0 = 0, epsmch = 0;
    int32_t* mgx = nullptr;
    const double *x = nullptr, *s = nullptr, *f = nullptr, *gi = nullptr;
    const double *xl = nullptr, *xu = nullptr, *ge = nullptr, *gl = nullptr, *gu = nullptr;
    const double *delx = nullptr, *dels = nullptr, *df = nullptr, *re = nullptr;
    // Not const, because stapxs_pd_entry lets penalty_update rewrite the weights during the
    // search.
    double* rho = nullptr;
    double *xt = nullptr, *st = nullptr, *ft = nullptr, *git = nullptr;
    double *alphx = nullptr, *alphs = nullptr;
    int32_t* neval = nullptr;
    int32_t *maxint = nullptr, *maxdou = nullptr, *iw = nullptr;
    double* dw = nullptr;
};

// Counts and parameters such as gamma and emu are copied, so a running search does not see later
// changes to them. Results such as alphx, alphs, ft and neval are kept as pointers, and writing
// through them is how the search hands back its outcome.
Search fetch(const WsAccess& w) {
    Search q;
    IpmBoundView& b = q.b;
    b.n = *w.i("n"), b.m = *w.i("m"), b.mi = *w.i("mi");
    b.nlo = *w.i("nlo"), b.nup = *w.i("nup"), b.mlo = *w.i("mlo"), b.mup = *w.i("mup");
    b.ixl = w.ia("ixl"), b.ixu = w.ia("ixu"), b.isl = w.ia("isl"), b.isu = w.ia("isu");
    b.dgxl = w.da("dgxl"), b.dgxu = w.da("dgxu"), b.dgsl = w.da("dgsl"), b.dgsu = w.da("dgsu");
    b.scmu = w.da("scmu"), b.erh = w.da("erh"), b.emu = *w.d("emu");
    // The bound walk of the merit reads the multipliers too.
    b.zl = w.da("zl"), b.zu = w.da("zu"), b.wl = w.da("wl"), b.wu = w.da("wu");
    q.me = *w.i("me");
    q.gamma = *w.d("gamma"), q.beta = *w.d("beta"), q.eps0 = *w.d("eps0"), q.epsmch = *w.d("epsmch");
    q.mgx = w.i("mgx");
    q.x = w.da("x"), q.s = w.da("s"), q.f = w.d("f"), q.gi = w.da("gi");
    q.xl = w.da("xl"), q.xu = w.da("xu"), q.ge = w.da("ge"), q.gl = w.da("gl"), q.gu = w.da("gu");
    q.delx = w.da("delx"), q.dels = w.da("dels"), q.df = w.da("df"), q.re = w.da("re"), q.rho = w.da("rho");
    q.xt = w.da("xt"), q.st = w.da("st"), q.ft = w.d("ft"), q.git = w.da("git");
    q.alphx = w.d("alphx"), q.alphs = w.d("alphs"), q.neval = w.i("neval");
    q.maxint = w.i("maxint"), q.maxdou = w.i("maxdou"), q.iw = w.ia("iw"), q.dw = w.da("dw");
    return q;
}

// The primal step bounds: a blocked step times gamma, capped at 1.
void primal_steps(const Search& q, double* ax, double* as) {
    const IpmBoundView& b = q.b;
    int32_t fx = 0, fs = 0;
    max_step_xs(&b.nlo, &b.nup, &b.mlo, &b.mup, b.ixl, b.ixu, b.isl, b.isu, b.dgxl, b.dgxu, b.dgsl, b.dgsu, q.delx,
                q.dels, ax, &fx, as, &fs);
    // A flag of 0 marks a step stopped by a bound, and gamma keeps it short of that bound. The cap
    // comes afterwards: with gamma 0.9, a blocked step of 0.8 becomes 0.72, while one of 2 becomes
    // 1.8 and then 1.
    if (fx == 0) *ax *= q.gamma;
    if (fs == 0) *as *= q.gamma;
    *ax = std::min(1.0, *ax);
    *as = std::min(1.0, *as);
}

// The arguments x, s, g and f must belong to the same point: x, s, gi, f for the current one, xt,
// st, git, ft for the trial. The weights come from q.rho, so merits taken before and after a
// penalty update cannot be compared.
double merit_at(const Search& q, const IpmBoundView& b, const double* x, const double* s, const double* g,
                const double* f) {
    double pf = 0.0;
    barrier_penalty_merit(b, &q.me, x, s, q.xl, q.xu, q.ge, q.gl, q.gu, g, q.rho, f, &pf);
    return pf;
}

// Slope of the merit at the current point along delx and dels. It depends on rho and has to be
// taken again when the weights change.
double merit_slope_at(const Search& q) {
    double d1 = 0.0, d2 = 0.0, d = 0.0;
    merit_dir_derivative(q.b, q.delx, q.dels, q.df, q.re, q.rho, &d1, &d2, &d);
    return d;
}

// x and s at their steps, moved off the bounds, evaluated at mgx + 1;
// false when the evaluation failed.
bool trial_point(const Search& q, int (*calfun)(int32_t*, const double*, double*, double*, int32_t*, int32_t*,
                                               int32_t*, double*, int32_t*)) {
    axpy_trial(&q.b.n, q.x, q.alphx, q.delx, q.xt);
    axpy_trial(&q.b.mi, q.s, q.alphs, q.dels, q.st);
    // This has to precede the evaluation, so that git and ft belong to the shifted point the merit
    // will use.
    push_off_bounds(q.b, q.xl, q.xu, q.gl, q.gu, q.xt, q.st);
    // The number is a local copy, so *mgx itself is not advanced here.
    int32_t stamp = *q.mgx + 1, ier = 0;
    (calfun ? calfun : calfun_entry)(&stamp, q.xt, q.git, q.ft, q.maxint, q.maxdou, q.iw, q.dw, &ier);
    return ier == 0;
}

void limit_record(int32_t neval, int32_t limit) {
    if (get_output_level() < 2) return;
    both_units_write("(a)", {ftn_text("stapxs: Step reduction limit exceeded")});
    both_units_write("(a,a,i10,a,i10,a)", {ftn_text("(neval,nevmx) = "), ftn_text("("), ftn_int(neval), ftn_text(","),
                                           ftn_int(limit), ftn_text(")")});
}

}  // namespace

// Backtracking search on the primal merit. x and s share the smaller of their two step bounds, and
// each rejected trial multiplies it by beta. Answers 0 with the accepted point in xt, st, git and
// ft, or 10 when the reductions run out.
int stapxs_entry() {
    const WsAccess w(kSrc);
    Search q = fetch(w);
    // With mrstrt set, the first trial with a finite merit is taken even if the merit rises.
    const int32_t nochk = *w.i("mrstrt") != 0 ? 1 : 0;
    const int32_t nevmx = *w.i("nevmx");
    double ax = 1.0, as = 1.0;
    primal_steps(q, &ax, &as);
    *q.alphx = *q.alphs = std::min(ax, as);
    const double m0 = merit_at(q, q.b, q.x, q.s, q.gi, q.f);
    const double dpf = merit_slope_at(q);
    *q.neval = 0;
    bool ok = trial_point(q, newton_seams().calfun);
    for (;;) {
        // The 0.0 after a failed evaluation is not compared with m0, since usable is then false.
        const double m1 = ok ? merit_at(q, q.b, q.xt, q.st, q.git, q.ft) : 0.0;
        // A failed evaluation or a merit that is not a number is no decrease.
        const bool usable = ok && std::isfinite(m1);
        if (usable) {
            // Sufficient decrease, with epsmch as slack for rounding. With dpf = -10, eps0 = 1e-4
            // and a step of 0.5, the merit must fall by about 5e-4. The two steps are equal, so
            // alphx stands for both.
            if ((m1 - m0) - q.epsmch <= q.eps0 * *q.alphx * dpf) return 0;
            if (nochk) {
                unit_write_list(kStdoutUnit,
                                {ftn_text("nochk = "), ftn_int(nochk), ftn_text(" F increases, but stop loop")});
                return 0;
            }
        }
        // Counts rejections, so a first trial that is accepted leaves 0.
        ++*q.neval;
        // The next trial uses the number mgx + 1 again at a different point, with this reset
        // between the two evaluations.
        reset_mgfnx();
        // With nevmx = 3 there are three reductions and four trials. The test precedes the
        // reduction, so on failure alphx still belongs to the last point tried.
        if (*q.neval > nevmx) {
            limit_record(*q.neval, nevmx);
            return 10;
        }
        *q.alphx *= q.beta;
        *q.alphs *= q.beta;
        ok = trial_point(q, newton_seams().calfun);
    }
}

// The same backtracking with a primal-dual merit: the penalty merit plus nyu times a barrier term
// that also reads the multipliers. One common step moves x, s and the four multiplier groups, and
// the penalty weights may be updated once per search.
int stapxs_pd_entry() {
    const WsAccess w(kSrc);
    Search q = fetch(w);
    IpmBoundView& b = q.b;
    // In these arrays, and in cnt and ad, index 0 is lower x, 1 upper x, 2 lower rows and 3 upper
    // rows; the loops rely on the shared order.
    const double* dz[4] = {w.da("delzl"), w.da("delzu"), w.da("delwl"), w.da("delwu")};
    double* zt[4] = {w.da("zlt"), w.da("zut"), w.da("wlt"), w.da("wut")};
    const double* z[4] = {b.zl, b.zu, b.wl, b.wu};
    const int32_t cnt[4] = {b.nlo, b.nup, b.mlo, b.mup};
    double& alphz = *w.d("alphz");
    double& alphw = *w.d("alphw");
    const double nyu = *w.d("nyu");
    int32_t* imup = w.i("imup");
    int32_t* large = w.i("large");
    int32_t* irup = w.i("irup");
    const int32_t* lgmax = w.i("lgmax");
    double* rhomax = w.d("rhomax");
    const double* rhomin = w.d("rhomin");
    const double* rhofac = w.d("rhofac");
    const double* y = w.da("y");
    const double* dely = w.da("dely");

    double ax = 1.0, as = 1.0, ad[4];
    primal_steps(q, &ax, &as);
    const double one = 1.0;
    for (int k = 0; k < 4; ++k) max_step_dual(&cnt[k], z[k], dz[k], &q.gamma, &one, &ad[k]);
    // Brings the two primal and four dual limits to one value, which is why ax alone is stored in
    // all four step lengths below.
    common_step(&ax, &as, &ad[0], &ad[1], &ad[2], &ad[3]);
    *q.alphx = *q.alphs = alphz = alphw = ax;

    double c0 = 0.0, d0 = 0.0;
    pd_barrier_value(b, q.x, q.s, q.xl, q.xu, q.gl, q.gu, &c0);
    pd_barrier_slope(b, q.x, q.s, q.xl, q.xu, q.gl, q.gu, &d0);
    double m0 = merit_at(q, b, q.x, q.s, q.gi, q.f) + nyu * c0;
    double dpf = merit_slope_at(q) + nyu * d0;
    *q.neval = 0;
    // A copy of the view aimed at the trial multipliers. The loop refills those arrays in place,
    // so the pointers are set just once.
    IpmBoundView bt = b;
    bt.zl = zt[0], bt.zu = zt[1], bt.wl = zt[2], bt.wu = zt[3];
    bool updated = false;
    for (;;) {
        for (int k = 0; k < 4; ++k) {
            const double a = k < 2 ? alphz : alphw;
            // Each round starts from z, not from the previous trial, so shortened steps do not add
            // up.
            for (int32_t i = 0; i < cnt[k]; ++i) zt[k][i] = z[k][i] + a * dz[k][i];
        }
        const bool ok = trial_point(q, newton_seams().calfun);
        double m1 = 0.0;
        if (ok) {
            double c1 = 0.0;
            pd_barrier_value(bt, q.xt, q.st, q.xl, q.xu, q.gl, q.gu, &c1);
            m1 = merit_at(q, b, q.xt, q.st, q.git, q.ft) + nyu * c1;
        }
        if (ok && std::isfinite(m1)) {
            const double d = (m1 - m0) - q.epsmch;
            if (d <= *q.alphx * q.eps0 * dpf) return 0;
            // Only a merit that did not fall at all triggers the update; a decrease that is merely
            // too small just shortens the step. The updated flag keeps the reference values from
            // moving more than once.
            if (d >= 0.0 && !updated) {
                *imup = 1;
                penalty_update(&b.m, imup, lgmax, large, rhomax, rhomin, rhofac, y, dely, q.rho, irup);
                updated = true;
                // The reference merit and slope under the new weights; C and
                // D keep their first values.
                m0 = merit_at(q, b, q.x, q.s, q.gi, q.f) + nyu * c0;
                dpf = merit_slope_at(q) + nyu * d0;
            }
        }
        ++*q.neval;
        reset_mgfnx();
        if (*q.neval > kPdReductionLimit) {
            limit_record(*q.neval, kPdReductionLimit);
            return 10;
        }
        *q.alphx *= q.beta;
        *q.alphs *= q.beta;
        // The multiplier steps shrink with the primal ones, so the next trial again lies on the
        // common direction.
        alphz *= q.beta;
        alphw *= q.beta;
    }
}

// Updates the weights with imup as the store holds it, whereas the search sets it to 1 first.
int rhoupdt_entry() {
    const WsAccess w(kSrc);
    penalty_update(w.i("m"), w.i("imup"), w.i("lgmax"), w.i("large"), w.d("rhomax"), w.d("rhomin"), w.d("rhofac"),
                   w.da("y"), w.da("dely"), w.da("rho"), w.i("irup"));
    return 0;
}

int primal_step_length(const int32_t*, const int32_t*, const int32_t*, const int32_t*, const int32_t*,
                       const int32_t* nlo, const int32_t* nup, const int32_t*, const int32_t* mlo,
                       const int32_t* mup, const int32_t*, const double* gamma, const double*, const double*,
                       const double* dgxl, const double* dgxu, const double* dgsl, const double* dgsu,
                       const int32_t* ixl, const int32_t* ixu, const int32_t* isl, const int32_t* isu,
                       const double* delx, const double* dels, double* alphx, double* alphs, double*, double*,
                       int32_t*, int32_t*) {
    // The ratio test yields a forward and a backward limit, and just the forward ones, fx and fs,
    // form the result. With fx = 0.5 blocked, fs = 1 free and gamma = 0.9, both steps become 0.45.
    double fx = 1.0, bx = -1.0, fs = 1.0, bs = -1.0;
    int32_t sfx = 0, sbx = 0, sfs = 0, sbs = 0, kfx = 0, kbx = 0, kfs = 0, kbs = 0;
    step_ratio_test(nlo, nup, ixl, ixu, dgxl, dgxu, delx, &fx, &bx, &sfx, &sbx, &kfx, &kbx);
    step_ratio_test(mlo, mup, isl, isu, dgsl, dgsu, dels, &fs, &bs, &sfs, &sbs, &kfs, &kbs);
    if (sfx == 0) fx *= *gamma;
    if (sfs == 0) fs *= *gamma;
    *alphx = *alphs = std::min({1.0, fx, fs});
    return 0;
}

// Entry i depends on entry i alone, so xt may be the same array as x. With *n = 0 nothing is
// written.
int axpy_trial(const int32_t* n, const double* x, const double* alpha, const double* d, double* xt) {
    for (int32_t i = 0; i < *n; ++i) xt[i] = x[i] + *alpha * d[i];
    return 0;
}

}  // namespace ipm
