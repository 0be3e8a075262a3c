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

#include "prep/eval_entries.h"
#include "ipm/hessian_update.h"
#include "ipm/ipm_kernels.h"
#include "ipm/ipm_start.h"
#include "ipm/step_kernels.h"
#include "ipm/vec_stats.h"
#include "ipm/ws_access.h"
#include "kelvo/data_pool.h"
#include "kelvo/solve_progress.h"
#include "prep/work_area.h"
#include "prep/work_views.h"
#include "runtime/run_info.h"
#include "sparse/gs_solver.h"

namespace {

const char* const kSrc = "sclg";
// Variable bounds beyond this magnitude count as infinite, and sclprb leaves them unscaled.
constexpr double kInf = 1e49;
constexpr double kThreshold = 1e-12;

// Constants of the scaling.
constexpr double kSFlimit = 1e-5;
// With this and the next constant both 1, the two branches in sclg_sc meet, and each positive
// order is brought to 1.
constexpr double kSXupper = 1.0;
constexpr double kSXlower = 1.0;
constexpr double kZordLimit = 1000.0;
// The largest row side keeps at least this many times the stopping
// tolerance (see sclg_row_floor).
constexpr double kRowsOverTolerance = 100.0;
constexpr double kGsmallLimit = 0.1;
constexpr double kGordMax = 10000.0;

// The factors in force (1 when none).
double g_sx = 1.0, g_sc = 1.0, g_sf = 1.0;

void say(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
void say(const char* fmt, ...) {
    // Longer messages are cut to 511 characters, not overrun.
    char buf[512];
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(buf, sizeof buf, fmt, ap);
    va_end(ap);
    put_message(stdout, buf);
}

}  // namespace

void reset_mghx() { calc_sizes.mghx = calc_sizes.mghy = calc_sizes.mgxqh = -1; }

void sclg_factors(double* sx, double* sc, double* sf) { *sx = g_sx, *sc = g_sc, *sf = g_sf; }

// Only records the factors. sclprb applies factors but does not record them, so both calls are
// needed before unsclg can undo a scaling.
void sclg_keep_factors(double sx, double sc, double sf) { g_sx = sx, g_sc = sc, g_sf = sf; }

// Multiplies the problem data in the pool in place, so a second call compounds the first.
// Variables are scaled as sx times x; coefficients are therefore divided by sx once per variable
// factor and multiplied by the factor of their row. The current iterate is not touched here.
int sclprb(const double* sxp, const double* scp, const double* sfp, int32_t* /*maxint*/, int32_t* /*maxdou*/,
           int32_t* /*iw*/, double* /*dw*/) {
    const double sx = *sxp, sc = *scp, sf = *sfp;
    const ipm::WsAccess w(kSrc);
    const int32_t n = w.iv("n"), m = w.iv("m"), me = w.iv("me"), mlo = w.iv("mlo"), mup = w.iv("mup");
    const int32_t nlo = w.iv("nlo"), nup = w.iv("nup"), nel = w.iv("nel"), neqi = w.iv("neqi");
    double* scvr = w.da("scvr");
    // Entry 0 belongs to the objective and entries 1 to m to the rows, so the array holds m + 1
    // values.
    scvr[0] *= sf;
    for (int32_t i = 1; i <= m; ++i) scvr[i] *= sc;
    double *ge = w.da("ge"), *gl = w.da("gl"), *gu = w.da("gu");
    for (int32_t i = 0; i < me; ++i) ge[i] *= sc;
    for (int32_t i = 0; i < mlo; ++i) gl[i] *= sc;
    for (int32_t i = 0; i < mup; ++i) gu[i] *= sc;
    double* scvc = w.da("scvc");
    for (int32_t j = 0; j < n; ++j) scvc[j] *= sx;
    double *xl = w.da("xl"), *xu = w.da("xu");
    // An infinite bound must stay as it is: -1e50 times 0.01 would give -1e48, which would then
    // pass for a finite bound.
    for (int32_t k = 0; k < nlo; ++k)
        if (xl[k] >= -kInf) xl[k] *= sx;
    for (int32_t k = 0; k < nup; ++k)
        if (xu[k] <= kInf) xu[k] *= sx;
    const int32_t* il = w.ia("il");
    const int32_t* jl = w.ia("jl");
    double* al = w.da("al");
    if (il && jl && al)
        for (int32_t r = 0; r <= m; ++r) {
            // Row starts are 1-based; a start past nel means there is nothing in this row to
            // scale. Row 0 is the objective.
            if (il[r] > nel) continue;
            const double f = r == 0 ? sf : sc;
            // Column 0 marks a constant term, which takes the row factor alone. With sc = 2 and sx
            // = 4 a coefficient 6 becomes 3, but a constant 6 becomes 12.
            for (int32_t e = il[r]; e < il[r + 1]; ++e) al[e - 1] *= jl[e - 1] == 0 ? f : f / sx;
        }
    const int32_t* j2q = w.ia("j2q");
    const int32_t* ipq = w.ia("ipq");
    const int32_t* iq = w.ia("iq");
    double* aq = w.da("aq");
    // Walks columns, then their pairs, then the terms of each pair; iq names the row, 0 being the
    // objective. A product of two variables grows by sx squared, so with sf = 2 and sx = 4 a term
    // 8 becomes 1.
    if (neqi != 0 && j2q && ipq && iq && aq)
        for (int32_t c = 1; c <= n; ++c)
            for (int32_t q = j2q[c - 1]; q < j2q[c]; ++q)
                for (int32_t t = ipq[q - 1]; t < ipq[q]; ++t) aq[t - 1] *= (iq[t - 1] == 0 ? sf : sc) / (sx * sx);
    // Values computed before the scaling no longer fit the data, so the evaluation tags are reset
    // together.
    reset_mgfnx();
    reset_mggx();
    reset_mghx();
    double* sfr = w.da("sfr");
    if (sfr) set_objective_scaling(&scvr[0], &sfr[0]);
    return 0;
}

// Returns the reciprocals through the arguments even when there is nothing to undo; they are then
// all 1. Otherwise it runs sclprb with them and sets the record back to 1, so a repeated call
// changes nothing.
int unsclg(double* sx, double* sc, double* sf) {
    *sx = 1.0 / g_sx, *sc = 1.0 / g_sc, *sf = 1.0 / g_sf;
    if (g_sx == 1.0 && g_sc == 1.0 && g_sf == 1.0) return 0;
    const ipm::WsAccess w(kSrc);
    sclprb(sx, sc, sf, w.i("maxint"), w.i("maxdou"), w.ia("iw"), w.da("dw"));
    g_sx = g_sc = g_sf = 1.0;
    return 0;
}

// Brings the second derivatives up to date for the given point, then copies them into G: first the
// neh values of ah, then the objective's quadratic terms. G must have room for both. The return
// value is 0 even on failure, so callers have to look at ier, which is then 10, or at count, which
// stays 0.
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
    const ipm::WsAccess w(kSrc);
    const int32_t neh = w.iv("neh"), n = w.iv("n"), neq = w.iv("neq"), iquas = w.iv("iquas");
    const double* ah = w.da("ah");
    int32_t k = 0;
    if (ah)
        for (; k < neh; ++k) G[k] = ah[k];
    const int32_t* j2q = w.ia("j2q");
    const int32_t* ipq = w.ia("ipq");
    const int32_t* iq = w.ia("iq");
    const double* aq = w.da("aq");
    // The quadratic terms are appended only when iquas is 0.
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
    const ipm::WsAccess w(kSrc);
    const int32_t neqi = w.iv("neqi"), neh = w.iv("neh");
    // The sum is formed in 64 bits so that it cannot overflow, and at least one element is kept so
    // that data() points at real storage.
    G.assign(static_cast<size_t>(std::max<int64_t>(int64_t{neqi} + neh, 1)), 0.0);
    int32_t got = 0, ier = 0;
    int32_t* mgx = w.i("mgx");
    int32_t* mgy = w.i("mgy");
    if (trial) {
        // The trial point is evaluated under tags of its own, held in locals; the pool's tags are
        // saved and put back so that they still describe the current point.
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
    const ipm::WsAccess w(kSrc);
    const int32_t neqi = w.iv("neqi"), neh = w.iv("neh");
    if (level >= 2) say("geget.cc: length(scl) = %d ( neqi = %d, neh = %d)\n", neqi + neh, neqi, neh);
    std::vector<double> G;
    // got is the number of values actually gathered, 0 after a failed evaluation, and is what the
    // statistics use; the caller's count receives the full length neqi + neh.
    int32_t got = gather(trial != 0, G);
    *count = neqi + neh;
    return vvord_(kThreshold, level, "G", &got, G.data(), stats);
}

void gegetdisp() {
    const ipm::WsAccess w(kSrc);
    const int32_t neqi = w.iv("neqi"), neh = w.iv("neh");
    say("geget.cc: length(scl) = %d ( neqi = %d, neh = %d)\n", neqi + neh, neqi, neh);
    std::vector<double> G;
    int32_t got = gather(false, G);
    disp("G  ", &got, G.data());
}

double sclg_sx(double zord, double xord, int level) {
    // SX brings the multiplier-step order (at most 1000) and the primal
    // step order together.
    const double target = std::min(zord, kZordLimit);
    // With zord = 5000 and xord = 10 the target is capped at 1000 and SX is 100; with zord = 2 and
    // xord = 8 it is 1/8. An order of zero or less gives no information and leaves SX at 1.
    const double sx = xord <= 0.0 ? 1.0 : target > xord ? target / xord : 1.0 / xord;
    if (level >= 2) say("sclg: zordTarget = %17.10e, SX = %17.10e\n", target, sx);
    return sx;
}

// Chooses SF for the given SX and may change SX too. Without usable second derivatives SF equals
// SX. Otherwise the aim is sf * gord / sx^2 = 1, the order of the scaled second derivatives, as
// long as gord is below its cap.
double sclg_sf(const SclgOrders& o, int level, double* sxio, double* marginp) {
    double sx = *sxio;
    double sf = sx;
    if (o.gcount > 0 && o.gord > 1e-4) {
        const double sx2 = sx * sx;
        if (sx2 > 1.0) {
            if (level >= 2) say("small X (x small mode):\n");
            if (o.gord / sx2 < kGsmallLimit) {
                if (level >= 2) say("gord = %17.10e too large SF, SF = %17.10e \n", o.gord, sx2);
                // For sx = 10 and gord = 4 the quotient 0.04 is below 0.1, so SX drops to
                // sqrt(40), about 6.32, and SF is 10.
                sx = std::sqrt(o.gord / kGsmallLimit);
                sf = 1.0 / kGsmallLimit;
                if (level >= 2) say("reset SX = %17.10e ( sqrt(Gord/GsmallLimit), SF = %17.10e ) \n", sx, sf);
                // Happens when gord is below 0.1: 0.05 would give SX = 0.707, against the purpose
                // of this branch, so both factors fall back to 1.
                if (sx < 1.0) {
                    if (level >= 2)
                        say("x small mode(SX should be large) , but SX become less than 1, reset SX,SF = 1 \n");
                    sx = sf = 1.0;
                }
            } else {
                if (level >= 2) say("gord = %17.10e ( large enough ), SX*SX = %17.10e \n", o.gord, sx2);
                // With sx = 10, gord = 400 gives SF = 0.25; the cap makes gord = 1e6 count as
                // 10000, giving 0.01 instead of 0.0001.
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
        // Raising SF to its floor goes with a larger SX so that sf / sx^2 is unchanged: SF = 1e-7
        // gives a margin of 10, SX grows tenfold and SF becomes 1e-5.
        margin = std::sqrt(kSFlimit / sf);
        sx *= margin;
        sf = kSFlimit;
        if (level >= 2) say("RESET SX = %12.5e SF = %12.5e sxmargin = %12.5e\n", sx, sf, margin);
    }
    *sxio = sx;
    *marginp = margin;
    return sf;
}

double sclg_sc(const SclgOrders& o, double margin, int level) {
    double sc = 1.0;
    // The slack order is divided by the margin by which SX was raised; -1 marks that there are no
    // slacks, so geord wins the maximum below or SC stays 1. For sord = 50, margin = 10 and geord
    // = 2 the larger order is 5 and SC is 0.2.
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
    return sc;
}

double sclg_row_floor(double sc, double rowSize, double eps) {
    const double least = kRowsOverTolerance * eps;
    // Written with negated comparisons so that a NaN row size or tolerance also leaves SC
    // unchanged.
    if (!(rowSize > 0.0) || !std::isfinite(rowSize) || !(least > 0.0) || sc * rowSize >= least) return sc;
    // Only ever raises SC, and not beyond 1 by this rule. With sc = 1e-6, rowSize = 10 and eps =
    // 1e-6 the scaled side 1e-5 is under the floor 1e-4, so SC becomes 1e-5.
    return std::max(sc, std::min(1.0, least / rowSize));
}

// The order matters: SF needs SX and may revise it, and SC needs the margin that comes out of
// that. The factors are only computed here, neither applied nor recorded.
int sclg_rule(const SclgOrders& o, int level, double* sx, double* sc, double* sf) {
    double margin = 1.0;
    *sx = sclg_sx(o.zord, o.xord, level);
    *sf = sclg_sf(o, level, sx, &margin);
    *sc = sclg_sc(o, margin, level);
    return 0;
}

void get_op_counts(double* opfact, double* opsolve) {
    *opfact = gs_state().opFact;
    *opsolve = gs_state().opSolve;
}

// Counts how often the cost ratio of a factorization to a solve, divided by fccorr, can be halved
// before it falls below 1, with a minimum of 1. Costs of 1e6 and 1e4 with fccorr = 5 give 20,
// hence 5 halvings.
int32_t corrector_count(double opfact, double opsolve, double fccorr) {
    double r = opsolve > 0.0 ? opfact / opsolve / fccorr : 0.0;
    // An infinite ratio, as from fccorr = 0, has to be caught here because halving it would never
    // end the loop.
    if (!std::isfinite(r) || r <= 0.0) return 1;
    int32_t k = 0;
    while (r >= 1.0) r /= 2.0, ++k;
    return std::max(k, 1);
}
