// Dynamic scaling before the first interior-point iteration: a trial Newton
// direction at the starting point gives the orders of the multiplier, primal
// and slack steps; with the order of the second derivatives they fix the
// factors SX (variables), SC (constraints) and SF (objective), which are
// applied to the problem data and kept so that they can be undone.
#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <string>
#include <vector>

#include "front/data_pool.h"
#include "front/numeric_utils.h"
#include "front/solve_progress.h"
#include "ipm/eval_entries.h"
#include "ipm/hessian_update.h"
#include "ipm/ipm_kernels.h"
#include "ipm/ipm_newton.h"
#include "ipm/ipm_residual_entries.h"
#include "ipm/ipm_start.h"
#include "ipm/sdp_prep.h"
#include "ipm/step_kernels.h"
#include "ipm/vec_stats.h"
#include "prep/work_area.h"
#include "prep/work_views.h"
#include "runtime/run_info.h"
#include "sparse/dspsi.h"
#include "sparse/gs_solver.h"

namespace {

const char* const kSrc = "sclg";
constexpr double kInf = 1e49;
constexpr double kThreshold = 1e-12;

// Constants of the scaling.
constexpr double kSFlimit = 1e-5;
constexpr double kSXupper = 1.0;
constexpr double kSXlower = 1.0;
constexpr double kZordLimit = 1000.0;
constexpr double kGsmallLimit = 0.1;
constexpr double kGordMax = 10000.0;

// The factors in force (1 when none).
double g_sx = 1.0, g_sc = 1.0, g_sf = 1.0;

void say(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
void say(const char* fmt, ...) {
    char buf[512];
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(buf, sizeof buf, fmt, ap);
    va_end(ap);
    put_message(stdout, buf);
}

struct Store {
    DataPool* pool = DataPool::instance();
    int32_t* i(const char* n) const { return pool->get(n, kSrc, __LINE__)->intValue(); }
    int32_t iv(const char* n) const { return pool->exists(n) ? *i(n) : 0; }
    int32_t* ia(const char* n) const { return pool->exists(n) ? pool->get(n, kSrc, __LINE__)->intArray() : nullptr; }
    double* d(const char* n) const { return pool->get(n, kSrc, __LINE__)->doubleValue(); }
    double* da(const char* n) const {
        return pool->exists(n) ? pool->get(n, kSrc, __LINE__)->doubleArray() : nullptr;
    }
};

// Order of a summary: the larger magnitude of its extremes; 0 with no
// significant component.
double order_of(int count, const double st[4]) {
    return count > 0 ? std::max(std::fabs(st[1]), std::fabs(st[3])) : 0.0;
}

}  // namespace

void reset_mghx() { calc_sizes.mghx = calc_sizes.mghy = calc_sizes.mgxqh = -1; }

void sclg_factors(double* sx, double* sc, double* sf) { *sx = g_sx, *sc = g_sc, *sf = g_sf; }

int sclprb(const double* sxp, const double* scp, const double* sfp, int32_t* /*maxint*/, int32_t* /*maxdou*/,
           int32_t* /*iw*/, double* /*dw*/) {
    const double sx = *sxp, sc = *scp, sf = *sfp;
    const Store w;
    const int32_t n = w.iv("n"), m = w.iv("m"), me = w.iv("me"), mlo = w.iv("mlo"), mup = w.iv("mup");
    const int32_t nlo = w.iv("nlo"), nup = w.iv("nup"), nel = w.iv("nel"), neqi = w.iv("neqi");
    double* scvr = w.da("scvr");
    scvr[0] *= sf;
    for (int32_t i = 1; i <= m; ++i) scvr[i] *= sc;
    double *ge = w.da("ge"), *gl = w.da("gl"), *gu = w.da("gu");
    for (int32_t i = 0; i < me; ++i) ge[i] *= sc;
    for (int32_t i = 0; i < mlo; ++i) gl[i] *= sc;
    for (int32_t i = 0; i < mup; ++i) gu[i] *= sc;
    double* scvc = w.da("scvc");
    for (int32_t j = 0; j < n; ++j) scvc[j] *= sx;
    double *xl = w.da("xl"), *xu = w.da("xu");
    for (int32_t k = 0; k < nlo; ++k)
        if (xl[k] >= -kInf) xl[k] *= sx;
    for (int32_t k = 0; k < nup; ++k)
        if (xu[k] <= kInf) xu[k] *= sx;
    const int32_t* il = w.ia("il");
    const int32_t* jl = w.ia("jl");
    double* al = w.da("al");
    if (il && jl && al)
        for (int32_t r = 0; r <= m; ++r) {
            if (il[r] > nel) continue;
            const double f = r == 0 ? sf : sc;
            for (int32_t e = il[r]; e < il[r + 1]; ++e) al[e - 1] *= jl[e - 1] == 0 ? f : f / sx;
        }
    const int32_t* j2q = w.ia("j2q");
    const int32_t* ipq = w.ia("ipq");
    const int32_t* iq = w.ia("iq");
    double* aq = w.da("aq");
    if (neqi != 0 && j2q && ipq && iq && aq)
        for (int32_t c = 1; c <= n; ++c)
            for (int32_t q = j2q[c - 1]; q < j2q[c]; ++q)
                for (int32_t t = ipq[q - 1]; t < ipq[q]; ++t) aq[t - 1] *= (iq[t - 1] == 0 ? sf : sc) / (sx * sx);
    reset_mgfnx();
    reset_mggx();
    reset_mghx();
    double* sfr = w.da("sfr");
    if (sfr) set_objective_scaling(&scvr[0], &sfr[0]);
    return 0;
}

int unsclg(double* sx, double* sc, double* sf) {
    *sx = 1.0 / g_sx, *sc = 1.0 / g_sc, *sf = 1.0 / g_sf;
    if (g_sx == 1.0 && g_sc == 1.0 && g_sf == 1.0) return 0;
    const Store w;
    sclprb(sx, sc, sf, w.i("maxint"), w.i("maxdou"), w.ia("iw"), w.da("dw"));
    g_sx = g_sc = g_sf = 1.0;
    return 0;
}

int geget(int32_t* mgx, const double* x, int32_t* mgy, const double* y, double* G, int32_t* count,
          int32_t* maxint, int32_t* maxdou, int32_t* iw, double* dw, int32_t* ier) {
    *ier = 0;
    *count = 0;
    hsupdt_entry(mgx, x, mgy, y, maxint, maxdou, iw, dw, ier);
    if (*ier != 0) {
        trace_failed_call("geget", "hsupdt");
        *ier = 10;
        return 0;
    }
    const Store w;
    const int32_t neh = w.iv("neh"), n = w.iv("n"), neq = w.iv("neq"), iquas = w.iv("iquas");
    const double* ah = w.da("ah");
    int32_t k = 0;
    if (ah)
        for (; k < neh; ++k) G[k] = ah[k];
    const int32_t* j2q = w.ia("j2q");
    const int32_t* ipq = w.ia("ipq");
    const int32_t* iq = w.ia("iq");
    const double* aq = w.da("aq");
    if (iquas == 0 && neq >= 1 && j2q && ipq && iq && aq)
        for (int32_t c = 1; c <= n; ++c)
            for (int32_t q = j2q[c - 1]; q < j2q[c]; ++q)
                for (int32_t t = ipq[q - 1]; t < ipq[q]; ++t)
                    if (iq[t - 1] == 0) G[k++] = aq[t - 1];
    *count = k;
    return 0;
}

namespace {

// G at the trial point (xt, dely) or at (x, y); the vector holds neqi + neh
// values.
int32_t gather(bool trial, std::vector<double>& G) {
    const Store w;
    const int32_t neqi = w.iv("neqi"), neh = w.iv("neh");
    G.assign(static_cast<size_t>(std::max<int64_t>(int64_t{neqi} + neh, 1)), 0.0);
    int32_t got = 0, ier = 0;
    int32_t* mgx = w.i("mgx");
    int32_t* mgy = w.i("mgy");
    if (trial) {
        const int32_t sx = *mgx, sy = *mgy;
        int32_t tx = -21, ty = -22;
        geget(&tx, w.da("xt"), &ty, w.da("dely"), G.data(), &got, w.i("maxint"), w.i("maxdou"), w.ia("iw"),
              w.da("dw"), &ier);
        *mgx = sx, *mgy = sy;
    } else {
        geget(mgx, w.da("x"), mgy, w.da("y"), G.data(), &got, w.i("maxint"), w.i("maxdou"), w.ia("iw"), w.da("dw"),
              &ier);
    }
    return got;
}

}  // namespace

int gegetstat(int trial, int level, int32_t* count, double stats[4]) {
    const Store w;
    const int32_t neqi = w.iv("neqi"), neh = w.iv("neh");
    if (level >= 2) say("geget.cc: length(scl) = %d ( neqi = %d, neh = %d)\n", neqi + neh, neqi, neh);
    std::vector<double> G;
    int32_t got = gather(trial != 0, G);
    *count = neqi + neh;
    return vvord_(kThreshold, level, "G", &got, G.data(), stats);
}

void gegetdisp() {
    const Store w;
    const int32_t neqi = w.iv("neqi"), neh = w.iv("neh");
    say("geget.cc: length(scl) = %d ( neqi = %d, neh = %d)\n", neqi + neh, neqi, neh);
    std::vector<double> G;
    int32_t got = gather(false, G);
    disp("G  ", &got, G.data());
}

int sclg_rule(const SclgOrders& o, int level, double* sxo, double* sco, double* sfo) {
    // SX brings the multiplier-step order (at most 1000) and the primal
    // step order together.
    const double target = std::min(o.zord, kZordLimit);
    double sx = o.xord <= 0.0 ? 1.0 : target > o.xord ? target / o.xord : 1.0 / o.xord;
    if (level >= 2) say("sclg: zordTarget = %17.10e, SX = %17.10e\n", target, sx);
    double sf = sx;
    if (o.gcount > 0 && o.gord > 1e-4) {
        const double sx2 = sx * sx;
        if (sx2 > 1.0) {
            if (level >= 2) say("small X (x small mode):\n");
            if (o.gord / sx2 < kGsmallLimit) {
                if (level >= 2) say("gord = %17.10e too large SF, SF = %17.10e \n", o.gord, sx2);
                sx = std::sqrt(o.gord / kGsmallLimit);
                sf = 1.0 / kGsmallLimit;
                if (level >= 2) say("reset SX = %17.10e ( sqrt(Gord/GsmallLimit), SF = %17.10e ) \n", sx, sf);
                if (sx < 1.0) {
                    if (level >= 2)
                        say("x small mode(SX should be large) , but SX become less than 1, reset SX,SF = 1 \n");
                    sx = sf = 1.0;
                }
            } else {
                if (level >= 2) say("gord = %17.10e ( large enough ), SX*SX = %17.10e \n", o.gord, sx2);
                sf = sx2 / std::min(o.gord, kGordMax);
                if (level >= 2) say("SF = %17.10e\n", sf);
            }
        } else {
            if (level >= 2) say("large X mode (SX should be small):\n");
            if (level >= 2) say("sclg: SX*SX = %17.10e\n", sx2);
            sf = sx2 / std::min(o.gord, kGordMax);
            if (level >= 2) say("sclg: SF  %17.10e\n", sf);
        }
    }
    double margin = 1.0;
    if (sf < kSFlimit) {
        margin = std::sqrt(kSFlimit / sf);
        sx *= margin;
        sf = kSFlimit;
        if (level >= 2) say("RESET SX = %12.5e SF = %12.5e sxmargin = %12.5e\n", sx, sf, margin);
    }
    double sc = 1.0;
    const double sord = o.scount > 0 ? o.sord / margin : -1.0;
    if (o.scount > 0 && level >= 2) say("sclg: sord = %12.5e\n", sord);
    double sgord = sord;
    if (o.gecount > 0) {
        if (level >= 2) say("sclg: geord = %12.5e\n", o.geord);
        sgord = std::max(sord, o.geord);
    }
    if (sgord > 0.0) {
        if (sgord >= kSXupper) sc = kSXupper / sgord;
        else if (sgord <= kSXlower) sc = kSXlower / sgord;
    }
    *sxo = sx, *sco = sc, *sfo = sf;
    return 0;
}

int sclg(int level, int issdp, int* /*isnlsdp*/) {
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
    const Store w;
    // Residuals at the starting point; their codes are not used here.
    setrc_entry();
    setrl_entry();
    ipm_eq_residual_entry();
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
    const double zlord = order_of(vvord_(kThreshold, level, "delzl ", &nlo, w.da("delzl"), st), st);
    const double zuord = order_of(vvord_(kThreshold, level, "delzu ", &nup, w.da("delzu"), st), st);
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
        atprod_entry(mgx, xt, w.da("dely"), aty.data(), w.i("maxint"), w.i("maxdou"), w.ia("iw"), w.da("dw"), &ier);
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
    // Order of the second derivatives (at the trial point when there is one).
    {
        int32_t length = 0;
        o.gcount = gegetstat(katy > 0, level, &length, st);
        o.gord = order_of(o.gcount, st);
    }
    o.scount = vvord_(kThreshold, level, "dS ", &mi, w.da("dels"), st);
    o.sord = order_of(o.scount, st);
    o.gecount = vvord_(kThreshold, level, "GE ", &me, w.da("ge"), st);
    o.geord = order_of(o.gecount, st);
    double sx = 1.0, sc = 1.0, sf = 1.0;
    sclg_rule(o, level, &sx, &sc, &sf);
    if (level >= 2) say("sclgRESULT: SX %12.5e SC %12.5e SF %12.5e\n", sx, sc, sf);
    g_sx = sx, g_sc = sc, g_sf = sf;
    sclprb(&sx, &sc, &sf, w.i("maxint"), w.i("maxdou"), w.ia("iw"), w.da("dw"));
    if (issdp) sclxx(sx);
    dspsi_reset_pack_flag();
    return 1;
}
