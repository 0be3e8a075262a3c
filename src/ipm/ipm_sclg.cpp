// The dynamic scaling step itself: the trial Newton direction at the
// starting point, the orders of its pieces and of the second derivatives,
// and the factors they give, applied to the problem data.
#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <vector>

#include "front/numeric_utils.h"
#include "prep/eval_entries.h"
#include "ipm/ipm_kernels.h"
#include "ipm/ipm_newton.h"
#include "ipm/ipm_residual_entries.h"
#include "ipm/ipm_start.h"
#include "ipm/sdp_blocks.h"
#include "ipm/sdp_prep.h"
#include "ipm/sdp_scale.h"
#include "ipm/vec_stats.h"
#include "ipm/ws_access.h"
#include "kelvo/data_pool.h"
#include "prep/work_area.h"
#include "runtime/run_info.h"
#include "sparse/dspsi.h"
#include "sparse/gs_solver.h"

namespace {

const char* const kSrc = "sclg";
constexpr double kThreshold = 1e-12;
constexpr double kSFlimit = 1e-5;
constexpr double kSXupper = 1.0;
constexpr double kSXlower = 1.0;
constexpr double kZordLimit = 1000.0;
constexpr double kGsmallLimit = 0.1;
constexpr double kGordMax = 10000.0;
static_assert(kSXlower <= kSXupper, "the constraint band must not be empty");

void say(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
void say(const char* fmt, ...) {
    char buf[512];
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(buf, sizeof buf, fmt, ap);
    va_end(ap);
    put_message(stdout, buf);
}

double order_of(int count, const double st[4]) {
    return count > 0 ? std::max(std::fabs(st[1]), std::fabs(st[3])) : 0.0;
}

double max_abs(const double* v, int32_t len) {
    double m = 0.0;
    for (int32_t k = 0; v && k < len; ++k) m = std::max(m, std::fabs(v[k]));
    return m;
}

}  // namespace

int sclg(int level, int issdp, int* isnlsdp) {
    if (kSFlimit < 0.0) {
        if (level >= 2) say("__temp_SFlimit is negative, DONOT perform sclg.\n");
        return 0;
    }
    if (level >= 2) {
        say("__temp_SFlimit = %e\n", kSFlimit);
        say("sclg: SFlimit = %f, SXupper = %f, SXlower = %f\n", kSFlimit, kSXupper, kSXlower);
        say("sclg: __zord_Limit  = %17.10e\n", kZordLimit);
        say("sclg: __GsmallLimit = %17.10e\n", kGsmallLimit);
        say("sclg: __GordMax     = %17.10e\n", kGordMax);
    }
    const ipm::WsAccess w(kSrc);
    // Residuals at the starting point (the blocks' parts in the driver's
    // order); their codes are not used here.
    if (issdp) {
        getdelaz_refresh();
        initxx();
        initzz_entry();
    }
    setrc_entry();
    if (issdp) calxzgap_entry();
    setrl_entry();
    if (issdp) calatz_entry();
    ipm_eq_residual_entry();
    if (issdp) {
        double* resdp = w.d("resdp");
        *resdp = 0.0;
        setresdp(resdp, isnlsdp);
        *w.d("renm") += *resdp;
    }
    // The Schur elements of the trial direction read the factors of X and
    // Z and the inverse of X.
    if (issdp && (cholxz_entry() != 0 || invxx_entry() != 0)) return 0;
    // Trial direction with a loose pivot threshold and dynamic scaling off.
    double pivot = 0.0;
    const double loose = 1e-4;
    gsmlu_(&pivot, &loose);
    int state = 0, off = 0;
    get_dynamic_scaling_state(&state);
    set_dynamic_scaling_state(&off);
    ipm::setitv_entry();
    set_dynamic_scaling_state(&state);
    gsmlu_(nullptr, &pivot);

    const int32_t n = w.iv("n"), m = w.iv("m"), me = w.iv("me"), mi = w.iv("mi");
    const int32_t nlo = w.iv("nlo"), nup = w.iv("nup");
    double st[4] = {0.0, 0.0, 0.0, 0.0};
    SclgOrders o;
    const int kzl = vvord_(kThreshold, level, "delzl ", &nlo, w.da("delzl"), st);
    const double zlord = order_of(kzl, st);
    const int kzu = vvord_(kThreshold, level, "delzu ", &nup, w.da("delzu"), st);
    const double zuord = order_of(kzu, st);
    o.zord = std::max(zlord, zuord);
    if (level >= 2) say("zlord = %17.10e, zuord = %17.10e\n", zlord, zuord), say("zord = %17.10e\n", o.zord);
    const int ky = vvord_(kThreshold, level, "dY ", &m, w.da("dely"), st);
    const double yord = ky > 0 ? order_of(ky, st) : -1.0;
    if (level >= 2) say("yord = %17.10e\n", yord);
    int katy = 0;
    if (yord > 0.0 && yord < 1e10) {
        // Trial point along the primal step and the order of J'dy there.
        double alx = 0.0, als = 0.0;
        pushIEStatus(0);
        ipm::primal_step_length(w.i("n"), w.i("nl"), w.i("nu"), w.i("nlu"), w.i("nf"), w.i("nlo"), w.i("nup"),
                                w.i("m"), w.i("mlo"), w.i("mup"), w.i("mi"), w.d("gamma"), w.da("x"), w.da("s"),
                                w.da("dgxl"), w.da("dgxu"), w.da("dgsl"), w.da("dgsu"), w.ia("ixl"), w.ia("ixu"),
                                w.ia("isl"), w.ia("isu"), w.da("delx"), w.da("dels"), &alx, &als, w.da("xwrk"),
                                w.da("swrk"), w.ia("ixwrk"), w.ia("iswrk"));
        if (level >= 2) say("alx = %17.10e, als = %17.10e ( baseIEStatus = %d )\n", alx, als, baseIEStatus());
        popIEStatus();
        double* xt = w.da("xt");
        const double* x = w.da("x");
        const double* delx = w.da("delx");
        for (int32_t j = 0; j < n; ++j) xt[j] = x[j] + alx * delx[j];
        std::vector<double> aty(static_cast<size_t>(std::max(n, 1)), 0.0);
        int32_t* mgx = w.i("mgx");
        const int32_t saved = *mgx;
        *mgx = -20;
        int32_t ier = 0;
        ipm_start_eval().atprod(mgx, xt, w.da("dely"), aty.data(), w.i("maxint"), w.i("maxdou"), w.ia("iw"), w.da("dw"), &ier);
        *mgx = saved;
        if (ier != 0) {
            trace_failed_call("sclg", "atprod");
            return 0;
        }
        katy = vvord_(kThreshold, level, "aty ", &n, aty.data(), st);
        if (katy > 0 && level >= 2) say("atyord = %17.10e\n", order_of(katy, st));
    }
    o.xord = order_of(vvord_(kThreshold, level, "dX ", &n, w.da("delx"), st), st);
    if (level >= 2) say("sclg: xord = %12.5e\n", o.xord);
    // A semidefinite problem whose variables carry no bound multiplier step
    // has no multiplier order to aim at (its multipliers are the blocks of
    // Z): its variables keep their scale. 1/xord would shrink the objective,
    // and with it the gap of the stopping test, by the order of a first
    // direction taken far from the solution.
    double sx = 1.0;
    if (issdp && kzl + kzu == 0) {
        if (level >= 2) say("sclg: no bound multiplier step, SX = %17.10e\n", sx);
    } else {
        sx = sclg_sx(o.zord, o.xord, level);
    }
    // Order of the second derivatives (at the trial point when there is one).
    {
        int32_t length = 0;
        o.gcount = gegetstat(katy > 0, level, &length, st);
        o.gord = order_of(o.gcount, st);
    }
    double margin = 1.0;
    const double sf = sclg_sf(o, level, &sx, &margin);
    o.scount = vvord_(kThreshold, level, "dS ", &mi, w.da("dels"), st);
    o.sord = order_of(o.scount, st);
    o.gecount = vvord_(kThreshold, level, "GE ", &me, w.da("ge"), st);
    o.geord = order_of(o.gecount, st);
    const double sc = sclg_sc(o, margin, level);
    if (level >= 2) say("sclgRESULT: SX %12.5e SC %12.5e SF %12.5e\n", sx, sc, sf);
    sclg_keep_factors(sx, sc, sf);
    sclprb(&sx, &sc, &sf, w.i("maxint"), w.i("maxdou"), w.ia("iw"), w.da("dw"));
    if (issdp) sclxx(sx);
    dspsi_reset_pack_flag();
    return 1;
}

int sdp_scale_data(int level, int isnlsdp) {
    // The objective and the blocks of a semidefinite problem (with its
    // ordinary rows) go to order one by exact powers of two, so that the absolute measures of the
    // stopping test mean the same at any scale of the data: the blocks
    // (their coefficients, and the element values of nonlinear blocks)
    // here and at every refresh, the objective through its row factor,
    // which every reported value divides out.
    const ipm::WsAccess w(kSrc);
    const int32_t n = w.iv("n"), alen = w.iv("alen");
    double* aval = w.da("aval");
    const int32_t xlen = isnlsdp ? w.iv("xlen") : 0;
    double* xval = isnlsdp ? w.da("xval") : nullptr;
    const double cmax = max_abs(w.da("df"), n);
    // The coefficients, not the element values at the start point: a
    // property of the data.
    const double bmax = max_abs(aval, alen);
    double fo = 1.0, fb = 1.0;
    sdp_data_factors(cmax, bmax, &fo, &fb);
    if (level >= 2) say("sdp data: |c| %12.5e |F| %12.5e, objective factor %12.5e, block factor %12.5e\n", cmax, bmax, fo, fb);
    if (fo == 1.0 && fb == 1.0) return 0;
    for (int32_t k = 0; aval && k < alen; ++k) aval[k] *= fb;
    for (int32_t k = 0; xval && k < xlen; ++k) xval[k] *= fb;
    sdp_store_data_factors(fo, fb);
    // The ordinary rows (a diagonal block's rows among them) take the
    // blocks' factor: their residuals are measured with the blocks'.
    const double one = 1.0;
    sclprb(&one, &fb, &fo, w.i("maxint"), w.i("maxdou"), w.ia("iw"), w.da("dw"));
    dspsi_reset_pack_flag();
    return 1;
}
