#include "ipm/barrier_updates.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "io/result_file.h"
#include "ipm/ipm_dfmt.h"
#include "ipm/ipm_driver.h"
#include "ipm/ipm_kernels.h"
#include "ipm/sdp_blocks.h"
#include "ipm/step_kernels.h"
#include "kelvo/data_pool.h"
#include "prep/trace_units.h"

namespace {

constexpr const char* kSource = "mncCalled";
constexpr double kIdealFloor = 1e-13;
constexpr double kFactorCap = 1e50;
constexpr double kGapFloor = 1e-50;

// Constants the method keeps in single precision.
constexpr double kF001 = static_cast<double>(0.01f);
constexpr double kF1em4 = static_cast<double>(1e-4f);
constexpr double kF02 = static_cast<double>(0.2f);
constexpr double kF03 = static_cast<double>(0.3f);
constexpr double kF01 = static_cast<double>(0.1f);
constexpr double kF099 = static_cast<double>(0.99f);

struct Items {
    DataPool* pool = DataPool::instance();
    int32_t* i(const char* name) const { return pool->get(name, kSource, __LINE__)->intValue(); }
    int32_t* ia(const char* name) const { return pool->get(name, kSource, __LINE__)->intArray(); }
    double* d(const char* name) const { return pool->get(name, kSource, __LINE__)->doubleValue(); }
    double* da(const char* name) const { return pool->get(name, kSource, __LINE__)->doubleArray(); }
};

int method_code() { return *Items().i("method"); }
int restart_state() { return *Items().i("mrstrt"); }

// Runs f(x, z, rho, k) over the bounds of the four classes in order.
template <class F>
void each_bound(int32_t nlo, int32_t nup, int32_t mlo, int32_t mup, const double* dgxl, const double* dgxu,
                const double* dgsl, const double* dgsu, const double* zl, const double* zu, const double* wl,
                const double* wu, const double* erh, F f) {
    const int32_t cnt[4] = {nlo, nup, mlo, mup};
    const double* gaps[4] = {dgxl, dgxu, dgsl, dgsu};
    const double* duals[4] = {zl, zu, wl, wu};
    int64_t k = 0;
    for (int c = 0; c < 4; ++c)
        for (int32_t i = 0; i < cnt[c]; ++i, ++k) f(gaps[c][i], duals[c][i], erh[k], k);
}

double pow_a(double a, double e) { return std::pow(a, e); }

}  // namespace

// ---------------------------------------------------------------------------
// Per-bound barrier factors

double calcMuIdeal(double a, double b, double c, double d) {
    if (!(d > 0.0)) {  // no dual bound (also rho = 0)
        const double p = b * c;
        return p > kIdealFloor ? std::min(p, kFactorCap) : kIdealFloor;
    }
    double cc = c < 0.0 ? 0.0 : c;
    if (cc > d) cc = d;
    if (b <= 0.0 && b >= -a) b = -b;
    const double q = 2.0 * cc / d;
    double r;
    // At q = 1 the formula grows without bound: its limit is the cap.
    if (q == 1.0) return b != 0.0 ? kFactorCap : kIdealFloor;
    if (b >= 0.0) {
        if (q > 1.0) return kIdealFloor;
        r = b * std::sqrt(1.0 / ((1.0 - q) * (1.0 - q)) - 1.0);
    } else {
        if (q < 1.0) return kIdealFloor;
        r = -b * std::sqrt(1.0 / ((q - 1.0) * (q - 1.0)) - 1.0);
    }
    if (!(r > kIdealFloor)) return kIdealFloor;  // NaN (0 times inf) too
    return std::min(r, kFactorCap);
}

double modifyMuIdealPos(double a0, double a1, double x, double z, double rho) {
    double p = 0.001;
    getGapFactor(&p);
    if (x < 0.0) return a1;
    if (z > x) {
        const double t = std::max(p * x, a0 / z);
        return t < x ? calcMuIdeal(-1.0, t, z, rho) : a1;
    }
    return a0 / x < z ? calcMuIdeal(-1.0, x, a0 / x, rho) : a1;
}

double modifyMuIdeal(double a0, double a1, double x, double z, double rho) {
    double p = 0.001;
    getGapFactor(&p);
    if (x >= 0.0) return modifyMuIdealPos(a0, a1, x, z, rho);
    if (-x < rho - z) {
        if (0.5 * rho < z) return calcMuIdeal(-1.0, std::min(-a0, p * x), z, rho);
        return calcMuIdeal(-1.0, -p * x, z, rho);
    }
    return calcMuIdeal(-1.0, x, rho - a0, rho);
}

void getGapFactor(double* v) {
    const int m = method_code();
    if (m == 0 || m == 1) *v = 0.001;
    else if (m == 15 || m == 16) *v = 0.01;
}

void getScmuMax(double* v) {
    const int m = method_code();
    if (m == 0 || m == 1 || restart_state() != 0) *v = 1000.0;
    else if (m == 15 || m == 16) *v = 100000.0;
}

void getNmnstTol(double* v) { *v = restart_state() != 0 ? 1e-9 : 1e-10; }
// The floor of the per-bound target products. The run's stopping test weighs
// the mean product in the objective's units from preprocessing, and the
// start point may have scaled the objective since. tepm lets a bound's
// target reach 1e5 emu, so a floor fixed at 1e-8 in the point's own units
// held its products there, above what the test accepts, to the iteration
// limit: its floor is the test's tolerance in the point's units. Trust's
// targets stay within 1000 emu and yield to emu first; lepm keeps 1e-8, as
// its step control moves its ends both ways on the lower floor.
namespace {
double g_productTolerance = 1e-8;
}

void setMuTargetTolerance(double tolerance) {
    if (tolerance > 0.0 && std::isfinite(tolerance)) g_productTolerance = tolerance;
}

void getMuTarget(double* v) {
    const double floor = method_code() == 16 ? g_productTolerance : 1e-8;
    *v = restart_state() != 0 ? 0.1 * floor : floor;
}

void getErhiniRestart(double* v) { *v = 1000.0; }

void updateScmuRestart(double /*muFactor*/, int32_t nlo, int32_t nup, int32_t mlo, int32_t mup, const double* dgxl,
                       const double* dgxu, const double* dgsl, const double* dgsu, const double* zl, const double* zu,
                       const double* wl, const double* wu, const double* erh, double emu, double* scmu) {
    double a0 = 1e-8;
    getMuTarget(&a0);
    each_bound(nlo, nup, mlo, mup, dgxl, dgxu, dgsl, dgsu, zl, zu, wl, wu, erh,
               [&](double x, double z, double rho, int64_t k) {
                   const double first = calcMuIdeal(1e-4, x, z, rho);
                   const double mod = modifyMuIdeal(a0, first, x, z, rho);
                   if (emu * scmu[k] < mod) scmu[k] = std::min(mod / emu, kFactorCap);
               });
}

void updateScmu(double muFactor, int32_t nlo, int32_t nup, int32_t mlo, int32_t mup, const double* dgxl,
                const double* dgxu, const double* dgsl, const double* dgsu, const double* zl, const double* zu,
                const double* wl, const double* wu, const double* erh, double emu, double* scmu) {
    double a0 = 1e-8, cap = 1000.0;
    getMuTarget(&a0);
    getScmuMax(&cap);
    each_bound(nlo, nup, mlo, mup, dgxl, dgxu, dgsl, dgsu, zl, zu, wl, wu, erh,
               [&](double x, double z, double rho, int64_t k) {
                   const double first = calcMuIdeal(1e-4, x, z, rho);
                   const double mod = modifyMuIdeal(a0, first, x, z, rho);
                   const double target = emu * scmu[k];
                   if (target < mod && std::fabs(target / muFactor - mod) > 1e-12)
                       scmu[k] = std::min(mod / emu, cap);
               });
}

void initScmuRestart(int32_t nlo, int32_t nup, int32_t mlo, int32_t mup, const double* dgxl, const double* dgxu,
                     const double* dgsl, const double* dgsu, const double* zl, const double* zu, const double* wl,
                     const double* wu, const double* erh, double emu, double* scmu) {
    each_bound(nlo, nup, mlo, mup, dgxl, dgxu, dgsl, dgsu, zl, zu, wl, wu, erh,
               [&](double x, double z, double rho, int64_t k) {
                   const double xp = std::max(x, 1e-5);
                   const double first = calcMuIdeal(1e50, xp, z, rho);
                   const double mod = modifyMuIdeal(1e-7, first, xp, z, rho);
                   const double f = mod / emu;
                   scmu[k] = f < kFactorCap ? f : kFactorCap;  // NaN and inf capped too
               });
}

int raiseCrossingWeights(int32_t nlo, int32_t nup, int32_t mlo, int32_t mup, const double* dgxl, const double* dgxu,
                         const double* dgsl, const double* dgsu, const double* zl, const double* zu,
                         const double* wl, const double* wu, const double* dzl, const double* dzu,
                         const double* dwl, const double* dwu, double* erh, double cap) {
    // On the smoothed complementarity z = e/2 (1 - d / sqrt(t^2 + d^2)), a
    // multiplier at 0.9 e puts the bound more than its centring width t
    // outside: crossed for good, not on the way back in. A multiplier whose
    // last direction led past e presses on it too: its box held it back.
    constexpr double kPressed = 0.9, kRaise = 10.0;
    const int32_t cnt[4] = {nlo, nup, mlo, mup};
    const double* gaps[4] = {dgxl, dgxu, dgsl, dgsu};
    const double* duals[4] = {zl, zu, wl, wu};
    const double* steps[4] = {dzl, dzu, dwl, dwu};
    int raised = 0;
    int64_t k = 0;
    for (int c = 0; c < 4; ++c)
        for (int32_t i = 0; i < cnt[c]; ++i, ++k) {
            const double d = gaps[c][i], z = duals[c][i], e = erh[k];
            if (!(d < 0.0 && e > 0.0 && e < cap)) continue;
            const double dz = steps[c] ? steps[c][i] : 0.0;
            if (z >= kPressed * e || z + dz > e) {
                erh[k] = std::min(kRaise * e, cap);
                ++raised;
            }
        }
    return raised;
}

int mncInitScmu() {
    const Items w;
    if (*w.i("traditionalIPM") != 1 || *w.i("method") == 0 || *w.i("mrstrt") != 1) return 0;
    initScmuRestart(*w.i("nlo"), *w.i("nup"), *w.i("mlo"), *w.i("mup"), w.da("dgxl"), w.da("dgxu"), w.da("dgsl"),
                    w.da("dgsu"), w.da("zl"), w.da("zu"), w.da("wl"), w.da("wu"), w.da("erh"), *w.d("emu"),
                    w.da("scmu"));
    return 0;
}

// ---------------------------------------------------------------------------
// emu, local mode and gamma

int imuchk(const double* vl, const double* rc, const double* ve, const double* gnom, const double* emu,
           int32_t* flag) {
    const double r = *rc / *gnom, e = *emu;
    if (e >= 1e-5)
        *flag = (r <= 0.1 * e && *vl <= 0.1 * e && *ve <= 0.1 * e) ? 1 : 0;
    else
        *flag = (r <= 1e-6 && *vl <= 0.1 * e) ? 1 : 0;
    return 0;
}

void emupdt() {
    const Items w;
    double& emu = *w.d("emu");
    int32_t& imup = *w.i("imup");
    int32_t& local = *w.i("local");
    int32_t& mrstrt = *w.i("mrstrt");
    double& zeta1 = *w.d("zeta1");
    double& gnom = *w.d("gnom");
    const double vg = *w.d("vg"), vl = *w.d("vl"), ve = *w.d("ve");
    const int level = get_output_level();

    imup = 0;
    const double rc = *w.d("rcxnm") + *w.d("rcsnm");
    const double a = std::fabs(vg) + vl + ve;
    const bool sdp = *w.i("issdp") == 1;
    if (sdp) {
        const int32_t t = *w.i("nlo") + *w.i("nup") + *w.i("mlo") + *w.i("mup");
        gnom = std::max(1, t) + *w.i("atdim");
    }
    const double kkt = std::fabs(rc) / gnom + vl + ve;
    if (level >= 2) {
        const std::string rec = "MODIFIED_KKT residual :" + ipm_dfmt(kkt, 17, 10) + "  " +
                                ipm_dfmt(std::fabs(rc) / gnom, 10, 3) + ipm_dfmt(ve, 10, 3) + ipm_dfmt(vl, 10, 3);
        unit_write(kStdoutUnit, "(a)", {ftn_text(rec.c_str())});
    }

    if (sdp) {
        // A dual residual the stopping test accepts (against its own terms)
        // is measured so here too while the gap is still above what a
        // stalled run may end with: over the costs alone the residual can
        // sit above a tenth of the barrier parameter at the solve's accuracy
        // (a dense row whose terms are many times the costs) and hold the
        // parameter, and with it the gap, for good.
        double dual = vl;
        if (w.pool->exists("rlxnm") && w.pool->exists("rlsnm") && w.pool->exists("n") && w.pool->exists("mi") &&
            w.pool->exists("eps")) {
            double costs = 0.0;
            const double* df = w.pool->exists("df") ? w.da("df") : nullptr;
            const int32_t n = *w.i("n");
            for (int32_t j = 0; df && j < n; ++j) costs += std::fabs(df[j]);
            const double own =
                ipm_sdp_dual_residual(*w.d("rlxnm"), *w.d("rlsnm"), n, *w.i("mi"), costs, sdp_slot_terms_of_store());
            // Only on the path (the mean complementarity within twice the
            // parameter): off it the residual over the costs is what paces
            // the parameter, which would otherwise run ahead of the gap.
            // And only while the last stopping test's relative gap is above
            // the floor a stalled gap is accepted at: below it a smaller
            // parameter buys no accepted answer, while the blocks may lose
            // their factors (one with a large eigenvalue leaves its partner
            // one of about the parameter over it, beyond double precision
            // of its largest once the parameter is some 1e-9).
            const double eps = *w.d("eps");
            double relgap = 0.0;
            const bool gapOpen = ipm_last_sdp_relative_gap(&relgap) && relgap >= std::max(eps, ipm_sdp_gap_floor);
            if (gapOpen && own < eps && std::fabs(vg) <= 2.0 * emu) dual = std::min(dual, own);
        }
        imuchk(&dual, &rc, &ve, &gnom, &emu, &imup);
        if (imup != 1) return;
        const double old = emu;
        if (emu >= 10.0) emu = kF02 * vg;
        else if (emu >= kF001) emu = kF03 * vg;
        else if (emu >= kF1em4) emu = kF01 * vg;
        // Small: a tenth, but not far below the gap itself. Run ahead of a
        // gap held up by short steps, the target left the steps shorter
        // still, down to none, the gap stalled some 1e-7 of the objective.
        else emu = std::max(0.1 * emu, std::min(emu, 0.01 * vg));
        // vg is signed: a barrier parameter that is not positive and finite
        // would flip the barrier terms.
        if (!(emu > 0.0) || !std::isfinite(emu)) emu = 0.1 * old;
        return;
    }

    const double tau1 = *w.d("tau1");
    const double emuOld = emu;
    bool go = false;
    if ((mrstrt == 1 && kkt <= kF001) || (mrstrt == 2 && kkt <= emu)) {
        emu = 0.1 * emu;
        mrstrt = 2;
        zeta1 = emu / pow_a(a, 1.0 + tau1);
        local = 1;
        imup = 1;
        go = true;
    } else if (mrstrt == 2 || local != 0) {
        go = true;
    } else {
        go = kkt <= emu * *w.d("emtol") * *w.d("em0") && emu / *w.d("emzl0") < *w.d("gpmin");
    }
    if (!go) return;

    const double munew = std::max(kkt / (*w.d("em0") * *w.d("emmu")), emu / *w.d("emmu0"));
    if (*w.i("localModeExist") == 1 && local == 0 && *w.i("nonmon") != 0 && emuOld <= *w.d("epskkt")) {
        local = 1;
        if (level >= 2) unit_write_list(kStdoutUnit, {ftn_text("### SWITCH to the local mode ")});
    }
    if (local == 0) {
        emu = munew;
        imup = 1;
    } else {
        double t = zeta1 * pow_a(a, 1.0 + tau1);
        if (mrstrt != 0) t = std::max(t, 0.01 * emu);
        if (zeta1 > 0.0) {
            if (emu > t) {
                emu = std::max(t, emu / 100.0);
                imup = 1;
            } else if (kkt <= 1e-8) {
                emu = 0.1 * emu;
                zeta1 = emu / pow_a(a, 1.0 + tau1);
                imup = 1;
            }
        } else if (mrstrt != 2) {
            zeta1 = munew / pow_a(a, 1.0 + tau1);
            emu = munew;
            imup = 1;
        }
    }
    if (*w.i("highr") != 0) {
        // The value it drops to is meant in the objective's own units:
        // complementarity scales with the objective factor, which the start
        // point may make small (2e-7 on modszk1, where 1e-13 scaled held the
        // gap at 3e-6 of the objective).
        // The objective's own size counts too: at an objective of 6e-6 (costs
        // in small units beside a penalty that keeps the objective factor at
        // one) 1e-13 held the gap at 1e-7 of it and the run stalled.
        const double* scvr = w.pool->exists("scvr") ? w.da("scvr") : nullptr;
        double unit = scvr && scvr[0] != 0.0 ? std::min(1.0, std::fabs(scvr[0])) : 1.0;
        const double terms = w.pool->exists("df") && w.pool->exists("x")
                                 ? ipm_objective_terms(*w.i("n"), w.da("df"), w.da("x"))
                                 : 0.0;
        if (terms > 0.0) unit = std::min(unit, terms);
        if (emu < 1e-10) {
            emu = 1e-13 * unit;
            imup = 1;
        }
    } else if (emu < 0.0) {
        emu = 0.0;
        imup = 1;
    }
}

void gmmupd() {
    const Items w;
    double& gamma = *w.d("gamma");
    const double gamma0 = *w.d("gamma0");
    if (*w.i("local") == 0) {
        gamma = gamma0;
        return;
    }
    if (*w.i("ipmflg") == 2) {
        gamma = gamma0;
    } else {
        double& zeta2 = *w.d("zeta2");
        const double tau2 = *w.d("tau2");
        const double a = std::fabs(*w.d("vg")) + *w.d("vl") + *w.d("ve");
        const double g = 1.0 - zeta2 * pow_a(a, tau2);
        if (zeta2 >= 0.0 && g >= gamma0) {
            gamma = g;
        } else {
            zeta2 = (1.0 - gamma0) / pow_a(a, tau2);
            const double cap = kF099 * *w.d("zeta1");
            if (cap < zeta2) zeta2 = cap;
            gamma = gamma0;
        }
    }
    if (get_output_level() >= 2) {
        const std::string rec = "gmmupd: set gamma = " + ipm_dfmt(gamma, 17, 10);
        unit_write(kStdoutUnit, "(a)", {ftn_text(rec.c_str())});
    }
}

// ---------------------------------------------------------------------------
// Bound-multiplier step lengths

int stapzw() {
    const Items w;
    const int32_t cnt[4] = {*w.i("nlo"), *w.i("nup"), *w.i("mlo"), *w.i("mup")};
    double* z[4] = {w.da("zl"), w.da("zu"), w.da("wl"), w.da("wu")};
    double* dz[4] = {w.da("delzl"), w.da("delzu"), w.da("delwl"), w.da("delwu")};
    const double* erh = w.da("erh");
    double tol = 1e-10;
    getNmnstTol(&tol);
    double alpha[4];
    double& alphz = *w.d("alphz");
    double& alphw = *w.d("alphw");

    if (*w.i("nmnst") != 0) {
        if (get_output_level() >= 2) unit_write(kStdoutUnit, "(a)", {ftn_text("stapzw: NO box constraint considered")});
        const double gamma = *w.d("gamma");
        int64_t off = 0;
        for (int g = 0; g < 4; ++g) {
            int32_t flag = 0;
            mult_step_nonneg(&tol, &cnt[g], z[g], dz[g], erh + off, &alpha[g], &flag);
            alpha[g] = flag == 10 ? 1.0 : gamma * alpha[g];
            off += cnt[g];
        }
        alphz = std::min({1.0, alpha[0], alpha[1]});
        alphw = std::min({1.0, alpha[2], alpha[3]});
    } else {
        const double* xt = w.da("xt");
        const double* st = w.da("st");
        const int32_t* lists[4] = {w.ia("ixl"), w.ia("ixu"), w.ia("isl"), w.ia("isu")};
        const double* bounds[4] = {w.da("xl"), w.da("xu"), w.da("gl"), w.da("gu")};
        const double* vals[4] = {xt, xt, st, st};
        const double sign[4] = {1.0, -1.0, 1.0, -1.0};
        double* lo[4] = {w.da("zlblo"), w.da("zublo"), w.da("wlblo"), w.da("wublo")};
        double* hi[4] = {w.da("zlbup"), w.da("zubup"), w.da("wlbup"), w.da("wubup")};
        const double* scmu = w.da("scmu");
        const double emu = *w.d("emu"), emzl = *w.d("emzl"), emzu = *w.d("emzu");
        const bool ie = ie_status_on() != 0;
        // In the local mode the barrier parameter may fall well below the
        // products z * gap the point holds. A box whose top follows it
        // alone stops every multiplier above it from moving up: the step
        // loses the dual residual it was solved for, and the run stalls
        // with the multipliers frozen. The top follows the point's mean
        // product there instead.
        double top = emu;
        if (w.pool->exists("local") && *w.i("local") != 0) {
            const double* gaps[4] = {w.da("dgxl"), w.da("dgxu"), w.da("dgsl"), w.da("dgsu")};
            double sum = 0.0;
            int64_t count = 0;
            for (int g = 0; g < 4; ++g)
                for (int32_t i = 0; i < cnt[g]; ++i, ++count) sum += std::max(gaps[g][i], 0.0) * std::max(z[g][i], 0.0);
            if (count > 0 && std::isfinite(sum)) top = std::max(emu, sum / static_cast<double>(count));
        }
        int64_t k = 0;
        for (int g = 0; g < 4; ++g) {
            for (int32_t i = 0; i < cnt[g]; ++i, ++k) {
                double gap = sign[g] * (vals[g][lists[g][i] - 1] - bounds[g][i]);
                if (!(gap >= kGapFloor)) gap = kGapFloor;
                if (!ie) {
                    lo[g][i] = (emu / emzl) / gap;
                    hi[g][i] = (top * emzu) / gap;
                } else {
                    const double e = erh[k];
                    const double am = scmu[k] * emu;
                    const double h = ieWeight(&am, &gap);
                    lo[g][i] = 0.0;
                    hi[g][i] = std::min(e, 0.5 * h * e * emzu);
                }
            }
            int32_t flag = 0;
            mult_step_box(&tol, &cnt[g], z[g], dz[g], lo[g], hi[g], &alpha[g], &flag);
        }
        alphz = std::min(alpha[0], alpha[1]);
        alphw = std::min(alpha[2], alpha[3]);
    }
    alphz = alphw = std::min(alphz, alphw);
    return 0;
}
