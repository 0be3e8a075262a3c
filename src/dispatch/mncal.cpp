#include "dispatch/mncal.h"

#include <fenv.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "simplex/mip_dat.h"
#include "front/method_entries.h"
#include "io/result_file.h"
#include "prep/eval_entries.h"
#include "ipm/hessian_update.h"
#include "ipm/ipm_driver.h"
#include "ipm/ipm_framework.h"
#include "ipm/ipm_kernels.h"
#include "ipm/ipm_start.h"
#include "dispatch/mncal_sqp.h"
#include "kelvo/data_pool.h"
#include "kelvo/kelvo_prm.h"
#include "kelvo/mem_block.h"
#include "kelvo/result_bridges.h"
#include "kelvo/solve_hooks.h"
#include "kelvo/solve_progress.h"
#include "model/solve_driver.h"
#include "platform/fp_traps.h"
#include "prep/calc_params.h"
#include "prep/eval_core.h"
#include "prep/eval_core_bind.h"
#include "prep/model_bridge.h"
#include "prep/pack_kernels.h"
#include "prep/prep_driver.h"
#include "prep/scaling.h"
#include "prep/trace_units.h"
#include "prep/work_area.h"
#include "prep/work_views.h"
#include "runtime/run_info.h"
#include "bb/sx_driver.h"

namespace {

const char* const kSrc = "mncal";

// State kept for the process, as the dispatcher's own.
struct MncalState {
    int32_t linear = 0, quadratic = 0, nint = 0;
    int32_t ipStatus = 0;  // status of the interior-point run of this phase
    int32_t qpMode = 0;
    int32_t one = 1;
    int32_t integral = 0;
    int32_t smmc10Err = 0;
    // The residual a semidefinite run was judged by; negative where the
    // plain measures (vg, vl, ve) are the report.
    double judged = -1.0;
};
MncalState g_mn;

double* dview(const char* name) {
    DataPool* pool = DataPool::instance();
    return pool->exists(name) ? pool->get(name, kSrc, __LINE__)->doubleArray() : nullptr;
}

int32_t* iview(const char* name) {
    DataPool* pool = DataPool::instance();
    return pool->exists(name) ? pool->get(name, kSrc, __LINE__)->intArray() : nullptr;
}

int64_t item_length(const char* name) {
    DataPool* pool = DataPool::instance();
    return pool->exists(name) ? pool->get(name, kSrc, __LINE__)->length() : 0;
}

void both_units_line(const char* text) { both_units_write("(a)", {ftn_text(text)}); }

Smmc10Views views(int32_t* maxint, int32_t* iw, int32_t* maxdou, double* dw) {
    const PrepScalars& p = prep_scalars;
    Smmc10Views v;
    v.n = p.n, v.nl = p.nl, v.nu = p.nu, v.nlu = p.nlu, v.nf = p.nf, v.nlo = p.nlo, v.nup = p.nup;
    v.m = p.m, v.me = p.me, v.ml = p.ml, v.mu = p.mu, v.mlu = p.mlu, v.mlo = p.mlo, v.mup = p.mup, v.mi = p.mi;
    v.xl = dview("xl"), v.xu = dview("xu"), v.ge = dview("ge"), v.gl = dview("gl"), v.gu = dview("gu");
    v.x = dview("x"), v.s = dview("s"), v.y = dview("y"), v.zl = dview("zl"), v.zu = dview("zu");
    v.wl = dview("wl"), v.wu = dview("wu"), v.aty = dview("aty"), v.df = dview("df"), v.gi = dview("gi");
    v.scvr = dw + (p.scvr - 1), v.sfr = dw + (p.sfr - 1);
    v.ixl = iview("ixl"), v.ixu = iview("ixu"), v.isl = iview("isl"), v.isu = iview("isu");
    v.dgxl = dview("dgxl"), v.dgxu = dview("dgxu"), v.dgsl = dview("dgsl"), v.dgsu = dview("dgsu");
    v.rcx = dview("rcx"), v.rcs = dview("rcs"), v.rlx = dview("rlx"), v.rls = dview("rls"), v.re = dview("re");
    v.xwrk = dview("xwrk"), v.erh = dview("erh"), v.scmu = dview("scmu");
    v.f = &calc_sizes.f, v.vg = &calc_sizes.vg, v.vl = &calc_sizes.vl, v.ve = &calc_sizes.ve;
    v.maxint = maxint, v.iw = iw, v.maxdou = maxdou, v.dw = dw;
    return v;
}

// A view of length 0 may be absent; the kernels never read it then.
double g_none[1] = {0.0};
int32_t g_inone[1] = {0};
double* d_or(double* p) { return p ? p : g_none; }
int32_t* i_or(int32_t* p) { return p ? p : g_inone; }

// The attribute query of the branch-and-bound side, on internal indices.
void bb_attributes(int indexKind, int index, int* direction, double* down, double* up, double* priority,
                   int* semiAttr, int* err) {
    const int32_t kind = indexKind, i = index;
    varatt(&kind, &i, direction, down, up, priority, semiAttr, err);
}

// The crossover's simplex prices with absolute tolerances. The costs as the
// interior point leaves them (brought to order one, then scaled again by
// its start) can lie under them: a big penalty beside unit costs leaves the
// unit costs at 1e-11. The crossover takes the objective in the sizes the
// simplex's own scaling gives it (the same divisor), by a power of two so
// that it is undone exactly. The costs are taken as they will be once the
// columns are multiplied by primalFactor.
double crossover_cost_factor(const Smmc10Views& v, double primalFactor) {
    const int32_t* il = iview("il");
    const int32_t* jl = iview("jl");
    const double* al = dview("al");
    double sum = 0.0, cmin = 0.0, cmax = 0.0;
    auto add = [&](double a) {
        a = std::fabs(a);
        sum += a;
        if (a > 0.0 && (cmin == 0.0 || a < cmin)) cmin = a;
        cmax = std::max(cmax, a);
    };
    const int64_t nel = std::min(item_length("jl"), item_length("al"));
    if (il && jl && al && item_length("il") >= 2)
        for (int32_t p = il[0]; p < il[1] && p >= 1 && p <= nel; ++p)
            if (jl[p - 1] != 0) add(al[p - 1] / primalFactor);
    const int32_t* j2q = iview("j2q");
    const int32_t* ipq = iview("ipq");
    const int32_t* iq = iview("iq");
    const double* aq = dview("aq");
    // The quadratic lists, where the problem has them (the same checks as
    // the simplex's loading).
    if (j2q && ipq && iq && aq && item_length("j2q") >= v.n + 1 && item_length("j1q") > 0)
        for (int32_t j = 1; j <= v.n; ++j)
            for (int32_t p = j2q[j - 1]; p < j2q[j]; ++p)
                for (int32_t t = ipq[p - 1]; t < ipq[p]; ++t)
                    if (iq[t - 1] == 0) add(aq[t - 1] / (primalFactor * primalFactor));
    if (v.n <= 0 || !(sum > 0.0) || !std::isfinite(sum)) return 1.0;
    return objective_scale_factor(objective_divisor(sum / v.n, cmin, cmax));
}

// Multiplies the objective (with its factor) and the multipliers by g.
void scale_objective_and_multipliers(Smmc10Views& v, double g) {
    const double one = 1.0;
    sclprb(&one, &one, &g, v.maxint, v.maxdou, v.iw, v.dw);
    auto times = [g](double* a, int32_t len) {
        for (int32_t k = 0; a && k < len; ++k) a[k] *= g;
    };
    times(v.y, v.m);
    times(v.zl, v.nlo);
    times(v.zu, v.nup);
    times(v.wl, v.mlo);
    times(v.wu, v.mup);
    times(v.f, 1);
}

// The crossover's simplex also tests feasibility with absolute tolerances,
// while the interior point's start may have shrunk the columns and rows as
// a whole (a big penalty gives a big first step): sides and bounds of 1e-9
// let it take a point that breaks a row by several units of the model. The
// crossover takes the bounds and sides in sizes of order one: the power of
// two nearest their geometric mean, applied to every column and row alike
// so that the matrix keeps its entries (1 when the mean is already near
// one or there is nothing to measure).
double crossover_primal_factor(const Smmc10Views& v) {
    double logs = 0.0;
    int64_t count = 0;
    auto add = [&](const double* a, int32_t len) {
        for (int32_t k = 0; a && k < len; ++k) {
            const double t = std::fabs(a[k]);
            if (t > 0.0 && t < 1e49) logs += std::log(t), ++count;
        }
    };
    add(v.xl, v.nlo);
    add(v.xu, v.nup);
    add(v.gl, v.mlo);
    add(v.gu, v.mup);
    add(v.ge, v.me);
    if (count == 0) return 1.0;
    return objective_scale_factor(std::exp(logs / static_cast<double>(count)));
}

// Multiplies the columns and rows by p (the point with them, the
// multipliers by 1/p); the objective's value stays.
void scale_columns_and_rows(Smmc10Views& v, double p) {
    const double one = 1.0;
    sclprb(&p, &p, &one, v.maxint, v.maxdou, v.iw, v.dw);
    auto times = [](double* a, int32_t len, double g) {
        for (int32_t k = 0; a && k < len; ++k) a[k] *= g;
    };
    times(v.x, v.n, p);
    times(v.s, v.mi, p);
    times(v.y, v.m, 1.0 / p);
    times(v.zl, v.nlo, 1.0 / p);
    times(v.zu, v.nup, 1.0 / p);
    times(v.wl, v.mlo, 1.0 / p);
    times(v.wu, v.mup, 1.0 / p);
}

// The simplex branch, steps 1 to 9. cross: crossover from the interior point.
// afterIpm: a fresh start on the data as an interior point left it, brought
// back to the simplex's own sizes as for a crossover.
void simplex_branch(Smmc10Views& v, bool cross, int32_t* ier, bool afterIpm = false) {
    using namespace calcprm;
    const int32_t level = get_output_level();
    if (level >= 1) itlog_begin();
    g_mn.smmc10Err = 0;
    double costFactor = 1.0, primalFactor = 1.0;
    if (!cross && afterIpm) {
        const int32_t job0 = 0;
        smmc10(&job0, v, &g_mn.smmc10Err);
        primalFactor = crossover_primal_factor(v);
        costFactor = crossover_cost_factor(v, primalFactor);
        if (primalFactor != 1.0) scale_columns_and_rows(v, primalFactor);
        if (costFactor != 1.0) scale_objective_and_multipliers(v, costFactor);
    } else if (!cross) {
        const int32_t job0 = 0;
        smmc10(&job0, v, &g_mn.smmc10Err);
    } else {
        // The simplex's columns, rows, costs and the multipliers handed to
        // it take its own sizes; the indicators read the interior point's
        // gaps and steps with their guards in those sizes.
        primalFactor = crossover_primal_factor(v);
        costFactor = crossover_cost_factor(v, primalFactor);
        if (level >= 2) {
            both_units_write("(a,1pe17.10)", {ftn_text("crossover: primal factor = "), ftn_real(primalFactor)});
            both_units_write("(a,1pe17.10)", {ftn_text("crossover: cost factor = "), ftn_real(costFactor)});
        }
        const double primalGuard = kCrossoverGuard / primalFactor;
        const double dualGuard = kCrossoverGuard * primalFactor / costFactor;
        const int32_t zero = 0;
        crossover_indicators(&v.n, &v.nl, &v.nu, &v.nlu, &v.nf, &v.nlo, &v.nup, d_or(v.dgxl), d_or(v.dgxu),
                             d_or(v.zl), d_or(v.zu), d_or(dview("delx")), d_or(dview("delzl")),
                             d_or(dview("delzu")), i_or(iview("ixwrk")), d_or(v.xwrk), primalGuard, dualGuard);
        crossover_indicators(&v.mi, &v.ml, &v.mu, &v.mlu, &zero, &v.mlo, &v.mup, d_or(v.dgsl), d_or(v.dgsu),
                             d_or(v.wl), d_or(v.wu), d_or(dview("dels")), d_or(dview("delwl")),
                             d_or(dview("delwu")), i_or(iview("iswrk")), d_or(dview("swrk")), primalGuard,
                             dualGuard);
        if (primalFactor != 1.0) scale_columns_and_rows(v, primalFactor);
        if (costFactor != 1.0) scale_objective_and_multipliers(v, costFactor);
        const double dualFactor = costFactor / primalFactor;
        if (dualFactor != 1.0) {
            double* swrk = dview("swrk");
            for (int32_t j = 0; v.xwrk && j < v.n; ++j) v.xwrk[j] *= dualFactor;
            for (int32_t i = 0; swrk && i < v.mi; ++i) swrk[i] *= dualFactor;
        }
    }
    const int32_t global = method == 10 ? 1 : 0;
    const int32_t minusOne = -1;
    double unusedFac[3];
    int32_t unusedStatus = 0;
    if (global) {
        const int32_t phase0 = 0;
        ipmfwk_(&phase0, &minusOne, &unusedFac[0], &unusedFac[1], &unusedFac[2], &unusedStatus);
        // The point handed back is valued with the nonlinear functions too,
        // not with the linear and quadratic parts alone.
        bind_eval_core_to_prep();
        reset_mgfnx();
    }
    mncal_objective_space(&addcut, &cutoff, v.scvr[0], v.sfr[0]);
    g_mn.qpMode = g_mn.quadratic ? 1 : 0;
    mask_fp_traps();
    // The interior-point status counts only when this phase ran that method.
    int32_t ipStatus = cross ? g_mn.ipStatus : 0;
    set_variable_attribute_query(bb_attributes);
    SMXMNC(g_mn.qpMode, icrsov, ipStatus, ibbot, ibbp, ibbs, ibbmxp, ibbmxt, ibbqim, addcut, cutoff, told, tolx,
           irtdul, irtprm, imxdul, imxprm, immdul, immprm, g_mn.one, nrivfq, mxmisl, ubstp, v.n, v.mi,
           iview("ixwrk"), iview("iswrk"), v.x, v.s, v.xwrk, dview("swrk"), *ier);
    set_variable_attribute_query(nullptr);
    if (costFactor != 1.0) scale_objective_and_multipliers(v, 1.0 / costFactor);
    if (primalFactor != 1.0) scale_columns_and_rows(v, 1.0 / primalFactor);
    const int32_t job1 = 1;
    smmc10(&job1, v, &g_mn.smmc10Err);
    if (global) {
        const int32_t phase2 = 2;
        ipmfwk_(&phase2, &minusOne, &unusedFac[0], &unusedFac[1], &unusedFac[2], &unusedStatus);
    }
    if (level >= 1) itlog_close(&level);
}

}  // namespace

MncalAction mncal_decision(int method, int linear, int quadratic) {
    switch (method) {
    case 7: return MncalAction::Lsqp;
    case 8: return MncalAction::Tsqp;
    case 3:
        if (linear) return MncalAction::Simplex;
        return quadratic ? MncalAction::SimplexOnQp : MncalAction::SimplexOnNlp;
    case 5: return linear || quadratic ? MncalAction::Simplex : MncalAction::SimplexOnNlp;
    case 10: return MncalAction::Simplex;
    case 4: return linear ? MncalAction::InteriorPoint : MncalAction::HigherNotLinear;
    default: return MncalAction::InteriorPoint;
    }
}

double mncal_default_eps(double eps, int linear, int quadratic, double epslp, double epsqp, double epsNlp) {
    if (!(eps < 0.0)) return eps;
    if (linear) return epslp;
    if (quadratic) return epsqp;
    return epsNlp;
}

void mncal_objective_space(double* addcut, double* cutoff, double scvr1, double sfr1) {
    if (*addcut != 0.0) *addcut *= std::fabs(scvr1);
    if (*cutoff <= 1e49) *cutoff = (*cutoff - sfr1) * scvr1;
}

int smmc10(const int32_t* job, Smmc10Views& v, int32_t* ier) {
    int32_t stamp = 0;
    if (*job == 0) {
        initx(&v.n, &v.nl, &v.nu, &v.nlu, &v.nf, d_or(v.xl), d_or(v.xu), v.x, v.maxint, v.maxdou, v.iw, v.dw, ier);
        for (int32_t k = 0; k < v.m; ++k) v.y[k] = 0.0;
        for (int32_t k = 0; k < v.mi; ++k) v.s[k] = 0.0;
        int32_t hst = 0;
        hsupdt_entry(&stamp, v.x, &stamp, v.y, v.maxint, v.maxdou, v.iw, v.dw, &hst);
        ipm_set_scales(v.scvr, v.sfr);
        calfun_entry(&stamp, v.x, d_or(v.gi), v.f, v.maxint, v.maxdou, v.iw, v.dw, ier);
        if (v.mi > 0) inits(&v.m, &v.ml, &v.mu, &v.mlu, v.gi + v.me, d_or(v.gl), d_or(v.gu), v.s);
        ipm_eq_residual(&v.m, &v.me, &v.mi, d_or(v.gi), d_or(v.ge), d_or(v.s), d_or(v.re), &v.results[4]);
        return 0;
    }
    if (*job == 1) {
        calfun_entry(&stamp, v.x, d_or(v.gi), v.f, v.maxint, v.maxdou, v.iw, v.dw, ier);
        stixs(&v.nl, &v.nu, &v.nlu, &v.nlo, &v.nup, &v.nf, &v.me, &v.ml, &v.mu, &v.mlu, &v.mlo, &v.mup, &v.mi,
              i_or(v.ixl), i_or(v.ixu), i_or(v.isl), i_or(v.isu), ier);
        const int32_t highr = 0;
        const double emu = 0.0;
        double* r = v.results;
        setrc(&highr, &v.n, &v.m, &v.nlo, &v.nup, &v.mlo, &v.mup, &v.mi, v.erh, v.scmu, nullptr, i_or(v.ixl),
              i_or(v.ixu), i_or(v.isl), i_or(v.isu), d_or(v.xl), d_or(v.xu), d_or(v.gl), d_or(v.gu), v.x,
              d_or(v.zl), d_or(v.zu), d_or(v.s), d_or(v.wl), d_or(v.wu), &emu, d_or(v.dgxl), d_or(v.dgxu),
              d_or(v.dgsl), d_or(v.dgsu), d_or(v.rcx), &r[0], d_or(v.rcs), &r[1]);
        const int rl = setrl(v.x, &highr, &v.n, &v.nl, &v.nlo, &v.nup, &v.m, &v.ml, &v.mlo, &v.mup, &v.me, &v.mi,
                             i_or(v.ixl), i_or(v.ixu), i_or(v.isl), i_or(v.isu), d_or(v.zl), d_or(v.zu),
                             d_or(v.wl), d_or(v.wu), nullptr, nullptr, &stamp, d_or(v.y), d_or(v.s), v.f,
                             d_or(v.xl), d_or(v.xu), d_or(v.ge), d_or(v.gl), d_or(v.gu), v.maxint, v.maxdou, v.iw,
                             v.dw, d_or(v.df), d_or(v.aty), &r[5], &r[6], d_or(v.rlx), &r[2], d_or(v.rls), &r[3]);
        if (rl != 0) {
            trace_failed_call("mncal", "setrl");
            *ier = 10;
            return 0;
        }
        ipm_eq_residual(&v.m, &v.me, &v.mi, d_or(v.gi), d_or(v.ge), d_or(v.s), d_or(v.re), &r[4]);
        const int32_t ipmflg = calcprm::ipmflg;
        const double renm0 = 0.0;
        double gnom = 0.0, xsvio = 0.0;
        ipm_kkt_measures(&ipmflg, &v.n, &v.nlo, &v.nup, &v.m, &v.mlo, &v.mup, &v.mi, d_or(v.zl), d_or(v.zu),
                         d_or(v.wl), d_or(v.wu), d_or(v.dgxl), d_or(v.dgxu), d_or(v.dgsl), d_or(v.dgsu),
                         d_or(v.df), &r[2], &r[3], &r[4], &renm0, v.erh, IpmSdpItems(), &gnom, v.vg, v.vl, v.ve,
                         &xsvio);
        return 0;
    }
    unit_write_list(kStdoutUnit, {ftn_text("smmc10: impossible. job = "), ftn_int(*job)});
    std::fflush(stdout);
    std::exit(1);
}

int crossover_indicators(const int32_t* /*total*/, const int32_t* nl, const int32_t* nu, const int32_t* nlu,
                         const int32_t* nf, const int32_t* /*nlo*/, const int32_t* /*nup*/, const double* gapLo,
                         const double* gapUp, const double* zLo, const double* zUp, const double* step,
                         const double* stepLo, const double* stepUp, int32_t* indicator, double* dualOut,
                         double primalGuard, double dualGuard) {
    const double ep = primalGuard, ed = dualGuard;
    const int32_t L = *nl, U = *nu, B = *nlu;
    auto at_bound = [&](double gap, double z, double primalStep, double dualStep) {
        const double P = (std::fabs(primalStep) + ep) / (gap + ep);
        const double D = (std::fabs(dualStep) + ed) / (z + ed);
        return D <= P;
    };
    for (int32_t k = 1; k <= L; ++k) {
        indicator[k - 1] = at_bound(gapLo[k - 1], zLo[k - 1], step[k - 1], stepLo[k - 1]) ? -1 : 0;
        dualOut[k - 1] = zLo[k - 1];
    }
    for (int32_t k = 1; k <= U; ++k) {
        indicator[L + k - 1] = at_bound(gapUp[k - 1], zUp[k - 1], step[L + k - 1], stepUp[k - 1]) ? 1 : 0;
        dualOut[L + k - 1] = zUp[k - 1];
    }
    for (int32_t k = 1; k <= B; ++k) {
        const int32_t i = L + U + k;
        const bool lower = stepUp[U + k - 1] < stepLo[L + k - 1];
        const double gap = lower ? gapLo[L + k - 1] : gapUp[U + k - 1];
        const double z = lower ? zLo[L + k - 1] : zUp[U + k - 1];
        const double ds = lower ? stepLo[L + k - 1] : stepUp[U + k - 1];
        indicator[i - 1] = at_bound(gap, z, step[i - 1], ds) ? (lower ? -1 : 1) : 0;
        dualOut[i - 1] = z;
    }
    for (int32_t k = 1; k <= *nf; ++k) indicator[L + U + B + k - 1] = 0;
    return 0;
}

int count_integer_variables(const int32_t* n, const int32_t* ivtyp, int32_t* count) {
    *count = 0;
    for (int32_t i = 0; i < *n; ++i)
        if (ivtyp[i] != 0) ++*count;
    return 0;
}

int varatt(const int32_t* indexKind, const int32_t* index, int32_t* count, double* limit1, double* limit2,
           double* number, int32_t* threshold, int32_t* ier) {
    const PrepScalars& p = prep_scalars;
    int32_t j = *index;
    bool valid;
    if (*indexKind != 0) {
        const int32_t* iprc = iview("iprc");
        valid = iprc && j >= 1 && j <= p.n;
        if (valid) j = iprc[j - 1];
    } else {
        valid = j >= 1 && j <= p.nvar;
    }
    if (!valid) {
        if (get_output_level() >= 2)
            both_units_write("(a,i1,a,i6,a,i6,a,i6)",
                             {ftn_text("varatt: isperm = "), ftn_int(*indexKind), ftn_text(" nvar = "),
                              ftn_int(p.nvar), ftn_text(" n = "), ftn_int(p.n), ftn_text(" i (invalid) = "),
                              ftn_int(*index)});
        *ier = 10;
        return 0;
    }
    get_variable_attributes(&j, count, limit1, limit2, number, threshold);
    return 0;
}

int check_integrality(const int32_t* n, double* x, const int32_t* ivtyp, int32_t* flag, int32_t* ier) {
    *flag = 1;
    for (int32_t i = 1; i <= *n; ++i) {
        const int32_t type = ivtyp[i - 1];
        if (type == 0) continue;
        if (type == 3 && !(x[i - 1] < 1.0)) continue;
        if (type == 4) {
            const int32_t kind = 1;
            int32_t count = 0, threshold = 0;
            double l1 = 0.0, l2 = 0.0, num = 0.0;
            varatt(&kind, &i, &count, &l1, &l2, &num, &threshold, ier);
            if (*ier != 0) {
                *ier = 10;
                return 0;
            }
            if (!(x[i - 1] < static_cast<double>(threshold))) continue;
        }
        int32_t within = 0;
        double nearest = 0.0;
        nearest_int_check(x[i - 1], within, nearest);
        if (within) x[i - 1] = nearest;
        else *flag = 0;
    }
    return 0;
}

namespace {
// The integrality check on the values of the model's variables: a method
// may leave x scaled and shifted (the interior-point framework rescales it),
// and an integer judged in that space is no integer of the model. Rounded
// values go back into x in its own space. Answers whether a value moved.
bool check_integrality_of_model_values(const PrepScalars& p, int32_t* iw, double* dw, int32_t* flag,
                                       int32_t* ier) {
    double* x = dview("x");
    const int32_t* ivtyp = iw + (p.ivtyp - 1);
    const double* scvc = dw + (p.scvc - 1);
    const double* shift = dw + (p.sfc - 1);
    std::vector<double> model(static_cast<size_t>(std::max(p.n, 0)));
    for (int32_t i = 0; i < p.n; ++i) model[i] = x[i] / scvc[i] + shift[i];
    const std::vector<double> before = model;
    check_integrality(&p.n, model.data(), ivtyp, flag, ier);
    bool moved = false;
    for (int32_t i = 0; i < p.n; ++i) {
        if (model[i] == before[i] || std::isnan(before[i])) continue;
        x[i] = (model[i] - shift[i]) * scvc[i];
        moved = true;
    }
    return moved;
}

// Function values of the internal point x, evaluated afresh.
int refresh_function_values(int32_t* iw, double* dw) {
    bind_eval_core_to_prep();
    const int32_t stamp = 0;
    int32_t ier = 0;
    fnupdt(&stamp, dview("x"), iw, dw, &ier);
    return ier;
}

// Traps are on only while the solve driver has them armed.
bool traps_on() { return solve_trap_switch() != 0 && platform::fpe_trap_armed(); }
}  // namespace

void mask_fp_traps() {
    if (!traps_on()) return;
    fedisableexcept(FE_DIVBYZERO | FE_OVERFLOW);
}

void restore_fp_traps() {
    if (!traps_on()) return;
    feclearexcept(FE_ALL_EXCEPT);
    platform::unmask_fp_traps();
}

int mncal(int32_t* maxint, int32_t* iw, int32_t* maxdou, double* dw, int32_t* /*cmaxint*/, int32_t* /*ciw*/,
          int32_t* /*cmaxdou*/, double* /*cdw*/, int32_t* ier) {
    using namespace calcprm;
    *ier = 0;
    g_mn.one = 1;
    g_mn.ipStatus = 0;
    g_mn.judged = -1.0;
    set_bb_node_sampling(&mip_p, &mip_q, &cutlim);
    const int32_t level = get_output_level();
    if (level >= 2) both_units_line("ENTER calculation routine");

    const PrepScalars& p = prep_scalars;
    Smmc10Views v = views(maxint, iw, maxdou, dw);
    classify_problem_kind(&p.m, iw + (p.ihknd - 1), &g_mn.linear, &g_mn.quadratic);
    const int32_t* ivtyp = iw + (p.ivtyp - 1);
    count_integer_variables(&p.n, ivtyp, &g_mn.nint);
    if (g_mn.nint > 0 && method != 3 && method != 5 && icrsov != 0) {
        *ier = 32;
        return 0;
    }
    double epsNlp = 0.0;
    get_eps_NLP(&epsNlp);
    eps = mncal_default_eps(eps, g_mn.linear, g_mn.quadratic, epslp, epsqp, epsNlp);
    if (level >= 2)
        unit_write_list(kStdoutUnit, {ftn_text("mncal: eps = "), ftn_real(eps), ftn_text(" linear = "),
                                      ftn_int(g_mn.linear), ftn_text(" quadra = "), ftn_int(g_mn.quadratic),
                                      ftn_text(" epslp  = "), ftn_real(epslp), ftn_text(" epsqp = "), ftn_real(epsqp)});
    stextr(&ipmflg);

    bool checkIntegrality = true, exitLine = true;
    switch (mncal_decision(method, g_mn.linear, g_mn.quadratic)) {
    case MncalAction::Lsqp:
    case MncalAction::Tsqp:
        // The SQP methods know no integer variables: their solution goes
        // through the integrality check as every other continuous one.
        set_objective_scaling(v.scvr, v.sfr);
        // No crossover follows an SQP run: the result must not name one.
        icrsov = 0;
        clear_result_crossover();
        mncal_sqp(method, maxint, iw, maxdou, dw, ier);
        exitLine = false;
        break;
    case MncalAction::Simplex:
        icrsov = 0;
        simplex_branch(v, false, ier);
        restore_fp_traps();
        break;
    case MncalAction::SimplexOnQp:
        icrsov = 0;
        *ier = 34;
        restore_fp_traps();
        break;
    case MncalAction::SimplexOnNlp:
        icrsov = 0;
        *ier = 9;
        restore_fp_traps();
        break;
    case MncalAction::HigherNotLinear:
        *ier = 12;
        checkIntegrality = false;
        break;
    case MncalAction::InteriorPoint:
    {
        if (level >= 1) itlog_begin();
        // The evaluation core reads the prepared problem of this solve.
        bind_eval_core_to_prep();
        // The time limit counts the whole solve, as the simplex's does.
        double limit = ibbmxt >= 0 ? std::max(static_cast<double>(ibbmxt) - bb_clock(), 1e-9) : -1.0;
        double elapsed = 0.0;
        const bool sdp = method >= 18 && method <= 21;
        // The simplex can take a drifted point over on an LP, and on a QP
        // whose Hessian is exact: a quasi-Newton run keeps its matrix in
        // the packed form of its update, which the simplex cannot read.
        const bool simplexCanFollow = !sdp && (g_mn.linear || (g_mn.quadratic && calcprm::iquas == 0));
        ipm_set_simplex_follows(simplexCanFollow);
        ipm_set_linear_objective(!sdp && g_mn.linear);
        mnc001(&limit, &elapsed, ier);
        ipm_set_simplex_follows(false);
        ipm_set_linear_objective(false);
        const bool drifted = simplexCanFollow && ipm_last_point_drifted();
        if (*ier == 40) *ier = 15;
        g_mn.ipStatus = *ier;
        if (sdp && !ipm_last_sdp_residual(&g_mn.judged)) g_mn.judged = -1.0;
        if (level >= 1) {
            const double res =
                g_mn.judged >= 0.0 ? g_mn.judged : std::max({calc_sizes.vg, calc_sizes.vl, calc_sizes.ve});
            itlog_end(&level, &res);
        }
        calc_sizes.nsxpv = calc_sizes.nsxpvm = calc_sizes.nsxpp = 0;
        // Crossover belongs to linear and quadratic problems: on others the
        // simplex would start from a point of a problem it cannot solve.
        if (icrsov == 1 && !g_mn.linear && !g_mn.quadratic) {
            icrsov = 0;
            clear_result_crossover();
        }
        if (icrsov == 1) {
            simplex_branch(v, true, ier);
            restore_fp_traps();
            // After an interior point that stopped at a limit the simplex
            // starts afresh: only its own proof of optimality counts, and
            // any other end of it leaves the interior point's status.
            // After a point that walked along a direction of zero cost
            // the simplex's own end is the answer.
            if (g_mn.ipStatus != 0 && *ier != 0 && !drifted) *ier = g_mn.ipStatus;
        } else if (*ier == 0 && simplexCanFollow && ipm_last_point_wants_crossover()) {
            // The point converged with rows or bounds that do not hold in
            // their own terms (columns a little off, or past, the bounds
            // they belong on), or with columns whose multipliers miss
            // stationarity in theirs: a crossover puts them on their bounds
            // and takes the multipliers from its basis.
            // Should it fail, the simplex starts afresh, and its end is the
            // answer.
            if (level >= 1)
                std::printf("<interior point rows, bounds or multipliers off in their own terms: crossover follows>\n");
            set_result_crossover();
            icrsov = 1;
            simplex_branch(v, true, ier);
            icrsov = 0;
            restore_fp_traps();
            if (*ier != 0) {
                *ier = 0;
                simplex_branch(v, false, ier, true);
                restore_fp_traps();
            }
        } else if (drifted) {
            // A point that walked along a direction of zero cost dwarfs the
            // data, or an LP's value can be off by far more than its
            // tolerance: the simplex starts afresh, and its end is the answer.
            if (level >= 1) std::printf("<interior point no answer here: simplex follows>\n");
            set_result_crossover();
            simplex_branch(v, false, ier, true);
            restore_fp_traps();
        }
        break;
    }
    }
    if (checkIntegrality && *ier == 0) {
        int32_t err = 0;
        const bool rounded = check_integrality_of_model_values(p, iw, dw, &g_mn.integral, &err);
        if (err != 0) *ier = 10;
        else if (g_mn.integral == 0) *ier = 8;
        // The nonlinear values the output phase reports are the ones last
        // evaluated; after a rounding they belong to another point (a
        // not-equal row holds at 0.99999999 and fails at 1), so they are
        // evaluated again at the rounded point.
        else if (rounded && !g_mn.linear && !g_mn.quadratic && refresh_function_values(iw, dw) != 0) *ier = 10;
    }
    if (exitLine && level >= 2) both_units_line("EXIT  calculation routine");
    return 0;
}

namespace {

void mncal_entry(MemBlock* prep, MemBlock* calc, int* err) {
    int32_t ier = 0;
    mncal(&prep->maxint, prep->iw, &prep->maxdou, prep->dw, &calc->maxint, calc->iw, &calc->maxdou, calc->dw, &ier);
    *err = ier;
}

void core_figures(CoreFinalFigures* out) {
    const CalcSizes& c = calc_sizes;
    out->objective = c.f;
    out->residual[0] = c.vg;
    out->residual[1] = c.vl;
    out->residual[2] = c.ve;
    // A semidefinite run reports the measures its stopping test weighed
    // (the dual residual over its terms, not over the costs alone).
    if (g_mn.judged >= 0.0) out->residual[0] = g_mn.judged, out->residual[1] = out->residual[2] = 0.0;
    out->iterations = c.itntot;
    out->tolerance = calcprm::eps;
    const StepTimers& t = step_timers;
    out->gradEvals = t.ngrad;
    out->hessEvals = t.nhess;
    out->funcEvals = t.nfunc;
    out->factorizations = t.nfact;
    out->gradTime = t.tgrad;
    out->hessTime = t.thess;
    out->funcTime = t.tfunc;
    out->factorTime = t.tfact;
    out->pivotsA = c.nsxpv;
    out->pivotsB = c.nsxpvm;
    out->partialProblems = c.nsxpp;
}

void set_core_objective(double f) { calc_sizes.f = f; }

// The objective in the model's terms: f / scvr(0) + sfr(0) of the
// preparation block.
int unscale_objective(int* length, double* objective, double* dw, double* out) {
    const PrepScalars& p = prep_scalars;
    *out = *objective;
    if (!dw || p.scvr < 1 || p.sfr < 1 || p.scvr > *length || p.sfr > *length) return 10;
    const double scale = dw[p.scvr - 1];
    if (scale == 0.0) return 10;
    *out = *objective / scale + dw[p.sfr - 1];
    return 0;
}

}  // namespace

void mncal_set_method_entries(MethodEntries& e) {
    e.mncal = mncal_entry;
    SolveHooks& h = solve_hooks();
    h.load_core_figures = core_figures;
    h.set_core_objective = set_core_objective;
    h.unscale_objective = unscale_objective;
}
