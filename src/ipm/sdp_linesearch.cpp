// The merit line search of the semidefinite line-search methods: one common
// step for x, s, the bound multipliers, X and Z, inside the bounds and the
// cone, reduced by beta until the merit decreases enough.
#include <algorithm>
#include <cmath>
#include <vector>

#include "io/result_file.h"
#include "prep/eval_entries.h"
#include "ipm/ipm_newton.h"
#include "ipm/model_steps.h"
#include "ipm/sdp_kernels.h"
#include "ipm/sdp_prep.h"
#include "ipm/sdp_steps.h"
#include "ipm/step_kernels.h"
#include "kelvo/data_pool.h"
#include "prep/trace_units.h"
#include "prep/work_area.h"

namespace {

const char* const kSrc = "mncCalled.cc";
// Weight of the primal-dual terms and limit of the reductions of this
// search; local, so that the user's nyu and maxred stay as they are.
constexpr double kNyu = 0.01;
constexpr int32_t kReductionLimit = 100;

// Replaceable hooks for the function evaluation and the value refresh; an empty hook selects the
// normal routine.
SdpStepSeams g_seams;

// The getters return pointers into the work store, so writing through one changes the item itself,
// as happens with neval and rhosdp.
struct Items {
    DataPool* pool = DataPool::instance();
    int32_t* i(const char* name) const { return pool->get(name, kSrc, __LINE__)->intValue(); }
    int32_t* ia(const char* name) const { return pool->get(name, kSrc, __LINE__)->intArray(); }
    double* d(const char* name) const { return pool->get(name, kSrc, __LINE__)->doubleValue(); }
    double* da(const char* name) const { return pool->get(name, kSrc, __LINE__)->doubleArray(); }
};

// Widened before the product: order 50000 gives 2500000000, beyond 32 bits.
int64_t square(int32_t d) { return static_cast<int64_t>(d) * d; }

// A nonzero return means a failed evaluation, on which stapxssdp_entry gives up with status 10.
int evaluate(int32_t* stamp, const double* x, double* gi, double* f) {
    if (g_seams.calfun) return g_seams.calfun(stamp, x, gi, f);
    const Items w;
    int32_t ier = 0;
    calfun_entry(stamp, x, gi, f, w.i("maxint"), w.i("maxdou"), w.ia("iw"), w.da("dw"), &ier);
    return ier;
}

}  // namespace

void sdp_steps_set_seams(const SdpStepSeams* s) { g_seams = s ? *s : SdpStepSeams(); }

const SdpStepSeams& sdp_steps_seams() { return g_seams; }

void sdp_steps_refresh(const double* x, int alen, double* aval, int xlen, double* xval) {
    if (g_seams.refresh) return g_seams.refresh(x, alen, aval, xlen, xval);
    sdpprep_refresh_values(x, alen, aval, xlen, xval);
}

int sdp_steps_evaluate(int32_t* stamp, const double* x, double* gi, double* f) { return evaluate(stamp, x, gi, f); }

// Needs the lower Cholesky factors of X and Z in tt and tt2 on entry. Returns 0 with an accepted
// step, 10 for a failed evaluation or too many reductions, 111 for a trial block without a factor,
// or the status of sdp_block_step. With the merit test on, the accepted trial is left in xt, st,
// ft, git and the four trial multiplier arrays, X in tt and Z in zz; xx itself is not written
// here.
int stapxssdp_entry() {
    const Items w;
    IpmBoundView b;
    b.n = *w.i("n"), b.m = *w.i("m"), b.mi = *w.i("mi");
    b.nlo = *w.i("nlo"), b.nup = *w.i("nup"), b.mlo = *w.i("mlo"), b.mup = *w.i("mup");
    b.ixl = w.ia("ixl"), b.ixu = w.ia("ixu"), b.isl = w.ia("isl"), b.isu = w.ia("isu");
    b.dgxl = w.da("dgxl"), b.dgxu = w.da("dgxu"), b.dgsl = w.da("dgsl"), b.dgsu = w.da("dgsu");
    b.zl = w.da("zl"), b.zu = w.da("zu"), b.wl = w.da("wl"), b.wu = w.da("wu");
    b.scmu = w.da("scmu"), b.erh = w.da("erh"), b.emu = *w.d("emu");
    const int32_t me = *w.i("me");
    const double gamma = *w.d("gamma"), beta = *w.d("beta"), eps0 = *w.d("eps0"), epsmch = *w.d("epsmch");
    const int32_t mgx = *w.i("mgx");
    const double *x = w.da("x"), *s = w.da("s"), *f = w.d("f"), *gi = w.da("gi");
    const double *xl = w.da("xl"), *xu = w.da("xu"), *ge = w.da("ge"), *gl = w.da("gl"), *gu = w.da("gu");
    const double *delx = w.da("delx"), *dels = w.da("dels"), *df = w.da("df"), *re = w.da("re");
    // dz, zt, z and cnt share one order: lower x, upper x, lower s, upper s. The loops over k rely
    // on it.
    const double* dz[4] = {w.da("delzl"), w.da("delzu"), w.da("delwl"), w.da("delwu")};
    double* zt[4] = {w.da("zlt"), w.da("zut"), w.da("wlt"), w.da("wut")};
    const double* z[4] = {b.zl, b.zu, b.wl, b.wu};
    const int32_t cnt[4] = {b.nlo, b.nup, b.mlo, b.mup};
    double* rho = w.da("rho");
    double *xt = w.da("xt"), *st = w.da("st"), *ft = w.d("ft"), *git = w.da("git");
    double &alphx = *w.d("alphx"), &alphs = *w.d("alphs"), &alphz = *w.d("alphz"), &alphw = *w.d("alphw");
    int32_t* neval = w.i("neval");
    int32_t* imup = w.i("imup");
    const int32_t ismerit = *w.i("ismerit");
    const int32_t* isnlsdp = w.i("isnlsdp");
    const int32_t nblk = std::max(*w.i("nblk"), 0);
    const int32_t* adim = nblk > 0 ? w.ia("adim") : nullptr;
    const int32_t atsize = std::max(*w.i("atsize"), 0);
    double *xx = w.da("xx"), *delxx = w.da("delxx"), *zz = w.da("zz"), *delzz = w.da("delzz");
    double *tt = w.da("tt"), *tt2 = w.da("tt2"), *tt3 = w.da("tt3");
    double* rhosdp = w.d("rhosdp");
    const double resdp = *w.d("resdp");

    // Step length: primal bounds, dual bounds, blocks.
    double ax = 1.0, as = 1.0;
    int32_t fx = 0, fs = 0;
    max_step_xs(&b.nlo, &b.nup, &b.mlo, &b.mup, b.ixl, b.ixu, b.isl, b.isu, b.dgxl, b.dgxu, b.dgsl, b.dgsu, delx,
                dels, &ax, &fx, &as, &fs);
    // gamma shortens a primal step whose flag is still 0 after max_step_xs; then x and s share the
    // smaller step, capped at 1.0.
    if (fx == 0) ax *= gamma;
    if (fs == 0) as *= gamma;
    ax = std::min({1.0, ax, as});
    as = ax;
    double ad[4];
    const double one = 1.0;
    for (int k = 0; k < 4; ++k) max_step_dual(&cnt[k], z[k], dz[k], &gamma, &one, &ad[k]);
    common_step(&ax, &as, &ad[0], &ad[1], &ad[2], &ad[3]);
    double alpha = ax;
    double s1 = 0.0, s2 = 0.0;
    if (nblk > 0) {
        int32_t dmax = 0;
        for (int32_t k = 0; k < nblk; ++k) dmax = std::max(dmax, adim[k]);
        SdpEigWork& ew = sdp_eig_work();
        ew.reserve(dmax);
        int64_t o = 0;
        for (int32_t k = 0; k < nblk; ++k) {
            double step = 1.0, tx = 0.0, tz = 0.0;
            // The blocks lie one after another, so o moves on by the square of each order, and the
            // traces are summed for the slope below. A failed block ends the search before any
            // trial is formed.
            const int st_ = sdp_block_step(delxx, delzz, tt, tt2, ew.copy.data(), adim[k], o, &step, &tx, &tz);
            if (st_ != 0) return st_;
            s1 += tx;
            s2 += tz;
            alpha = std::min(alpha, step);
            o += square(adim[k]);
        }
    }
    alpha = std::min(alpha, 1.0);
    // Called with the capped step, so the halving begins at a length the vectors allow too; the
    // result then goes to all four step lengths alike.
    if (nblk > 0) alpha = sdp_factorable_step(xx, zz, delxx, delzz, nblk, adim, alpha);
    alphx = alphs = alphz = alphw = alpha;

    // Without the merit test the step is taken as it stands: neval and imup are not set, and tt
    // and tt2 keep the factors.
    if (ismerit == 0) {
        ipm::axpy_trial(&b.n, x, &alphx, delx, xt);
        ipm::axpy_trial(&b.mi, s, &alphs, dels, st);
        for (int32_t i = 0; i < atsize; ++i) zz[i] += alpha * delzz[i];
        int32_t stamp = mgx + 1;
        if (evaluate(&stamp, xt, git, ft) != 0) {
            trace_failed_call("stapxs", "calfun");
            return 10;
        }
        return 0;
    }

    // Merit and slope at alpha = 0.
    auto vector_merit = [&](const double* px, const double* ps, const double* pg, const double* pf) {
        double v = 0.0;
        barrier_penalty_merit(b, &me, px, ps, xl, xu, ge, gl, gu, pg, rho, pf, &v);
        return v;
    };
    auto vector_slope = [&] {
        double d1 = 0.0, d2 = 0.0, d = 0.0;
        merit_dir_derivative(b, delx, dels, df, re, rho, &d1, &d2, &d);
        return d;
    };
    double B0 = 0.0, dB0 = 0.0;
    pd_barrier_value(b, x, s, xl, xu, gl, gu, &B0);
    pd_barrier_slope(b, x, s, xl, xu, gl, gu, &dB0);
    double C0 = 0.0, dC0 = 0.0;
    if (nblk > 0) {
        // Must come before the loop: tt and tt2 still hold the factors here, and the first trial
        // overwrites them with the trial X and Z.
        C0 = sdp_merit_value(xx, zz, tt, tt2, nblk, adim, b.emu, kNyu);
        dC0 = sdp_merit_slope(zz, xx, delzz, delxx, b.emu, kNyu, s1, s2, nblk, adim);
    }
    const double R0 = *rhosdp * resdp;
    double phi0 = vector_merit(x, s, gi, f) + kNyu * B0 + C0 + R0;
    double dphi0 = vector_slope() + kNyu * dB0 + dC0 - R0;

    *neval = 0;
    bool raised = false;
    // A view with the trial multipliers in place of the current ones. It holds pointers, so it
    // sees each new trial without being rebuilt.
    IpmBoundView bt = b;
    bt.zl = zt[0], bt.zu = zt[1], bt.wl = zt[2], bt.wu = zt[3];
    for (;;) {
        if (raised) {
            phi0 = vector_merit(x, s, gi, f) + kNyu * B0 + C0 + R0;
            dphi0 = vector_slope() + kNyu * dB0 + dC0 - R0;
        }
        ipm::axpy_trial(&b.n, x, &alphx, delx, xt);
        ipm::axpy_trial(&b.mi, s, &alphs, dels, st);
        for (int k = 0; k < 4; ++k) {
            const double a = k < 2 ? alphz : alphw;
            for (int32_t i = 0; i < cnt[k]; ++i) zt[k][i] = z[k][i] + a * dz[k][i];
        }
        for (int32_t i = 0; i < atsize; ++i) {
            tt[i] = xx[i] + alpha * delxx[i];
            tt2[i] = zz[i] + alpha * delzz[i];
        }
        push_off_bounds(b, xl, xu, gl, gu, xt, st);
        int32_t stamp = mgx + 1;
        if (evaluate(&stamp, xt, git, ft) != 0) {
            trace_failed_call("stapxs", "calfun");
            return 10;
        }
        double resdpT = 0.0;
        // getresdp takes x from the item xt and X from tt, so both must hold this trial by now.
        getresdp(&resdpT, isnlsdp);
        double Ct = 0.0;
        // The positive definite cone is convex, so steps shorter than the one sdp_factorable_step
        // accepted stay inside it apart from rounding. A missing factor is therefore returned as
        // an error, not used as a reason to reduce.
        if (nblk > 0 && sdp_merit_blocks(tt, tt2, tt3, nblk, adim, b.emu, kNyu, &Ct) != 0) return 111;
        double Bt = 0.0;
        pd_barrier_value(bt, xt, st, xl, xu, gl, gu, &Bt);
        const double phi = vector_merit(xt, st, git, ft) + kNyu * Bt + Ct + *rhosdp * resdpT;
        // epsmch gives the test a little slack for rounding. With dphi0 = -2, eps0 = 0.1 and alphx
        // = 0.5 the merit has to fall by at least 0.1, less epsmch.
        const double d = phi - phi0 - epsmch;
        // A merit that is not a number is no decrease.
        if (d <= eps0 * alphx * dphi0) {
            for (int32_t i = 0; i < atsize; ++i) zz[i] = tt2[i];
            return 0;
        }
        // Penalties are raised at most once per call, and only if the merit did not fall at all;
        // the same pass then goes on to the step reduction.
        if (d >= 0.0 && !raised) {
            *imup = 1;
            raised = true;
            penalty_update(w.i("m"), imup, w.i("lgmax"), w.i("large"), w.d("rhomax"), w.d("rhomin"), w.d("rhofac"),
                           w.da("y"), w.da("dely"), rho, w.i("irup"));
            rhoupdsdp(rhosdp, zz, delzz, &nblk, adim, &atsize);
        }
        ++*neval;
        reset_mgfnx();
        // neval counts rejected trials: 100 reductions are allowed and the 101st rejection ends
        // the search.
        if (*neval > kReductionLimit) {
            if (get_output_level() >= 2)
                both_units_write("(a,a,a,i10,a,i10,a)",
                                 {ftn_text("stapxs: Step reduction limit exceeded"), ftn_text("(neval,nevmx) = "),
                                  ftn_text("("), ftn_int(*neval), ftn_text(","), ftn_int(kReductionLimit),
                                  ftn_text(")")});
            return 10;
        }
        // All five lengths shrink by one factor and stay equal: the decrease test uses alphx, the
        // blocks use alpha.
        alphx *= beta;
        alphs *= beta;
        alphz *= beta;
        alphw *= beta;
        alpha *= beta;
    }
}
