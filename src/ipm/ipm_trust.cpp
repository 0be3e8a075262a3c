/*
 * Computes one trust-region step of the interior-point iteration, from the linear systems to a
 * trial point that passes a merit test. setdv assembles and solves one condensed Newton system
 * through the operations it is given, then recovers the bound multiplier directions. The two
 * loops, stxsst_entry and stsst_entry, fetch their data from the process-wide pool, solve for a
 * Newton direction and for a second, more strongly regularised one, and update the penalties. They
 * then move from the first direction towards the second until the quadratic model promises enough,
 * and shrink or enlarge the radius until the merit accepts the trial point. Switches, radius,
 * reference merit and counters live in pool cells, so they carry over between calls.
 */
#include "ipm/ipm_trust.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <memory>
#include <utility>
#include <vector>

#include "front/numeric_utils.h"
#include "io/result_file.h"
#include "prep/eval_entries.h"
#include "ipm/hessian_update.h"
#include "ipm/ipm_kernels.h"
#include "ipm/ipm_start.h"
#include "ipm/ipm_variants.h"
#include "ipm/model_steps.h"
#include "ipm/newton_list_entries.h"
#include "ipm/newton_lists.h"
#include "ipm/sdp_scale.h"
#include "ipm/setrr.h"
#include "ipm/setrr_copies.h"
#include "ipm/solve1.h"
#include "ipm/step_kernels.h"
#include "ipm/vec_stats.h"
#include "kelvo/data_pool.h"
#include "prep/calc_params.h"
#include "prep/eval_core.h"
#include "prep/inisol.h"
#include "prep/trace_units.h"
#include "prep/work_area.h"
#include "runtime/run_info.h"

namespace {

constexpr const char* kSrc = "mncCalled";
// Least divisor for a bound's gap. A gap of exactly 0 with multiplier 1 then puts 1e50 on the
// diagonal instead of infinity.
constexpr double kGapFloor = 1e-50;
constexpr int32_t kTipmMethod = 14;  // the method word tipm (its steps: stxsst)

// Replacement routines for tests. An empty member means that the real routine runs, so each caller
// tests its member first.
TrustSeams g_seams;

// Answers null for an item the pool does not hold, which lets callers treat arrays as optional.
// The lookup by ws_ival has no such test.
int32_t* ws_ints(const char* name) {
    DataPool* p = DataPool::instance();
    return p->exists(name) ? p->get(name, kSrc, __LINE__)->intArray() : nullptr;
}
double* ws_doubles(const char* name) {
    DataPool* p = DataPool::instance();
    return p->exists(name) ? p->get(name, kSrc, __LINE__)->doubleArray() : nullptr;
}
// Copies the value at the time of the call and does not check that the item exists, so it suits
// settings that must be present.
int32_t ws_ival(const char* name) { return *DataPool::instance()->get(name, kSrc, __LINE__)->intValue(); }

// Calls fn(dual, gap, residual, position, sign, direction entry) per bound.
template <class Fn>
void each_bound(const ipm::NewtonItems& a, Fn fn) {
    // Positions are 1-based in the joined vector of n variables followed by the slacks, hence the
    // n added for the slack bounds. The residuals of the upper bounds follow those of the lower
    // ones in the same array. The sign is +1 where the gap grows with the variable (lower bound)
    // and -1 where it falls (upper bound).
    for (int32_t i = 0; i < a.nlo; ++i) fn(a.zl[i], a.dgxl[i], a.rcx[i], a.ixl[i], 1.0, a.delzl + i);
    for (int32_t i = 0; i < a.nup; ++i) fn(a.zu[i], a.dgxu[i], a.rcx[a.nlo + i], a.ixu[i], -1.0, a.delzu + i);
    for (int32_t i = 0; i < a.mlo; ++i) fn(a.wl[i], a.dgsl[i], a.rcs[i], a.n + a.isl[i], 1.0, a.delwl + i);
    for (int32_t i = 0; i < a.mup; ++i)
        fn(a.wu[i], a.dgsu[i], a.rcs[a.mlo + i], a.n + a.isu[i], -1.0, a.delwu + i);
}

// The per-bound index k runs over the four classes in order.
template <class Fn>
void each_bound_k(const ipm::NewtonItems& a, Fn fn) {
    // With nlo = 2, nup = 1 and mlo = 1, k is 0 and 1 for the lower bounds, 2 for the upper one
    // and 3 for the slack's lower bound. setdv indexes scmu and erh with k, so the order of the
    // classes in each_bound must match the layout of those arrays.
    int64_t k = 0;
    each_bound(a, [&](double z, double g, double r, int32_t pos, double sign, double* dz) {
        fn(z, g, r, pos, sign, dz, k);
        ++k;
    });
}

}  // namespace

// ---------------------------------------------------------------- setdv

SetdvOps setdv_real_ops(const ipm::NewtonItems& a) {
    // The operations capture the items by value, so they outlive the argument, but the pointers
    // inside still lead to the caller's arrays. lists must run before solve, since solve hands
    // over just as many entries as lists counted.
    SetdvOps ops;
    ops.hdiag = [a](double* d) {
        int32_t ier = 0;
        ipm::hess_abs_diag_entry(a.mgx, a.x, a.mgy, a.y, d, a.maxint, a.maxdou, a.iw, a.dw, &ier);
        return static_cast<int>(ier);
    };
    // The entries the lists hold, from the last lists call.
    auto counts = std::make_shared<std::pair<int64_t, int64_t>>(0, 0);
    // The Jacobian is refreshed and listed first, then the Hessian. A failure in a refresh skips
    // the listing that depends on it, and a failure at any of these stages answers 10, so solve is
    // not reached with half-built lists.
    ops.lists = [a, counts] {
        int32_t st = 0;
        int64_t count = 0;
        grupdt(a.mgx, a.x, a.iw, a.dw, &st);
        if (st == 0)
            ipm::clanl1(a.m, ws_ival("neg") > 0 ? ws_ints("ig") : nullptr, ws_ints("jg"), ws_doubles("ag"), a.nanmx1,
                   a.iarw1, a.jacl1, a.anl1, &count, &st);
        counts->first = count;
        if (st != 0) {
            trace_failed_call("setdv", "clanl1");
            return 10;
        }
        hsupdt_entry(a.mgx, a.x, a.mgy, a.y, a.maxint, a.maxdou, a.iw, a.dw, &st);
        if (st == 0)
            ipm::clhnl1(a.n, ws_ival("neh") > 0 ? ws_ints("j2h") : nullptr, ws_ints("j1h"), ws_doubles("ah"), a.nhnmx1,
                   a.ihrw1, a.jhcl1, a.hnl1, &count, &st);
        counts->second = count;
        if (st != 0) {
            trace_failed_call("setdv", "clhnl1");
            return 10;
        }
        return 0;
    };
    // Gathers the system for the solver from three sources: the items, the pool's linear and
    // quadratic element lists, and the two lists built by lists. hweight scales the Hessian, so 0
    // leaves the diagonals to carry the curvature.
    ops.solve = [a, counts](double hweight) {
        ipm::NewtonSystem s;
        s.n = a.n, s.m = a.m, s.mi = a.mi;
        s.x = a.x, s.y = a.y, s.dgx = a.dgx, s.dgs = a.dgs;
        s.il = ws_ints("il"), s.jl = ws_ints("jl"), s.al = ws_doubles("al"), s.nel = ws_ival("nel");
        s.neq = ws_ival("neq"), s.neqi = ws_ival("neqi");
        if (s.neq > 0) {
            s.j2q = ws_ints("j2q"), s.j1q = ws_ints("j1q"), s.ipq = ws_ints("ipq"), s.iq = ws_ints("iq");
            s.aq = ws_doubles("aq");
            const NewtonSizes& z = newton_sizes;
            if (a.iw && a.dw && z.nehx > 0) {
                // The offsets in newton_sizes count from 1, so an offset of 5 means iw + 4. They
                // are used just when both work arrays exist and nehx is positive; otherwise the
                // system keeps its defaults for these pointers.
                s.hxptr = a.iw + (z.hxptr - 1), s.hxrow = a.iw + (z.hxrow - 1), s.hxcol = a.iw + (z.hxcol - 1);
                s.hxval = a.dw + (z.hxval - 1);
            }
        }
        // Only the entries clanl1 and clhnl1 wrote.
        s.nanmx1 = static_cast<int32_t>(counts->first), s.iarw1 = a.iarw1, s.jacl1 = a.jacl1, s.anl1 = a.anl1;
        s.nhnmx1 = static_cast<int32_t>(counts->second), s.ihrw1 = a.ihrw1, s.jhcl1 = a.jhcl1, s.hnl1 = a.hnl1;
        s.hessMode = calcprm::iquas;
        s.hessScale = hweight;
        s.idefc = a.idefc;
        s.sdp = &a.sdp;
        const int32_t* kinds = ws_ints("ihknd");
        // Steps over entry 0 so that index 0 means row 1. The null test comes before the addition
        // because an absent item must stay null for the solver.
        s.nonlinearRow = kinds ? kinds + 1 : nullptr;
        s.colNumber = ws_ints("iprc");
        const int32_t* rows = ws_ints("iprr");
        s.rowNumber = rows ? rows + 1 : nullptr;
        s.irmeth = a.irmeth, s.irhmth = a.irhmth, s.adval = a.adval, s.irdf = a.irdf;
        s.b = a.b, s.sol = a.sol, s.sol0 = a.sol0, s.b0 = a.b0;
        // The trust and tipm words' directions are refined: near an LP's
        // optimum the diagonal spans many orders, and a solve that misses the
        // rows by 1e-7..1e-4 left that error in the point at every step (the
        // equality residual rose from 1e-11 to 6e-7 and the run stalled).
        s.refineEvery = ws_ival("method") == 1 || ws_ival("method") == kTipmMethod;
        return ipm::newton_seams().solve1 ? ipm::newton_seams().solve1(s) : ipm::solve1(s);
    };
    return ops;
}

namespace {

// Calls f(row, column, |a_ij|) (row 0-based, column as listed, 1-based) for
// every entry of the linear rows' lists in the pool and of the nonlinear
// rows' Jacobian in a.
template <class F>
void each_row_entry(const ipm::NewtonItems& a, F&& f) {
    // Visits the linear rows first, then the listed nonlinear Jacobian. il holds 1-based
    // positions: with il[1] = 1 and il[2] = 4, row 1 owns the entries at jl[0] to jl[2], which are
    // reported as row 0. If il, jl or al is absent, nel counts as 0 and the linear part is
    // skipped; a column number of 0 marks an entry to pass over.
    DataPool* p = DataPool::instance();
    auto ints = [p](const char* n) { return p->exists(n) ? p->get(n, kSrc, __LINE__)->intArray() : nullptr; };
    auto ival = [p](const char* n) { return p->exists(n) ? *p->get(n, kSrc, __LINE__)->intValue() : 0; };
    const int32_t* il = ints("il");
    const int32_t* jl = ints("jl");
    const double* al = p->exists("al") ? p->get("al", kSrc, __LINE__)->doubleArray() : nullptr;
    const int32_t nel = il && jl && al ? ival("nel") : 0;
    for (int32_t r = 1; nel > 0 && r <= a.m; ++r)
        for (int32_t t = il[r]; t < il[r + 1] && t <= nel; ++t)
            if (jl[t - 1] != 0) f(r - 1, jl[t - 1], std::fabs(al[t - 1]));
    const int32_t* ig = ival("neg") > 0 ? ints("ig") : nullptr;
    // The number of Jacobian entries in rows 1 to m, without those of row 0, held to the capacity
    // nanmx1 so that the loop cannot run past the list arrays.
    const int32_t listed = ig && a.m > 0 ? std::max(0, std::min(a.nanmx1, ig[a.m + 1] - ig[1])) : 0;
    for (int32_t k = 0; k < listed; ++k)
        if (a.iarw1[k] >= 1 && a.iarw1[k] <= a.m) f(a.iarw1[k] - 1, a.jacl1[k], std::fabs(a.anl1[k]));
}

// The largest |a_ij| of each inequality row (slack i sits in row me + i).
std::vector<double> slack_row_sizes(const ipm::NewtonItems& a) {
    // Equality rows come first, so with me = 2 the 0-based row 3 belongs to slack 1. Rows below me
    // are ignored, and a row without entries keeps size 0, which the caller has to allow for.
    std::vector<double> size(static_cast<size_t>(std::max(a.mi, 0)), 0.0);
    each_row_entry(a, [&](int32_t r, int32_t, double v) {
        const int32_t i = r - a.me;
        if (i >= 0 && i < a.mi) size[i] = std::max(size[i], v);
    });
    return size;
}

// The size of each column beside its rows: max over rows i of
// |a_ij| / max_k |a_ik| (at most 1; a column in a unit of its own scales with
// it, a row's unit cancels).
std::vector<double> column_row_shares(const ipm::NewtonItems& a) {
    // Two passes are needed because a share can be formed only once the maximum of its row is
    // final. A row with entries 2 and 8 gives its columns the shares 0.25 and 1, and a column
    // found in several rows keeps its largest share. A column without entries keeps 0.
    std::vector<double> share(static_cast<size_t>(std::max(a.n, 0)), 0.0);
    std::vector<double> rowSize(static_cast<size_t>(std::max(a.m, 0)), 0.0);
    each_row_entry(a, [&](int32_t i, int32_t j, double v) {
        if (j >= 1 && j <= a.n) rowSize[i] = std::max(rowSize[i], v);
    });
    each_row_entry(a, [&](int32_t i, int32_t j, double v) {
        if (j >= 1 && j <= a.n && rowSize[i] > 0.0) share[j - 1] = std::max(share[j - 1], v / rowSize[i]);
    });
    return share;
}

}  // namespace

// The outcome travels in *ier, while the function value is 0 on each path. Success leaves *ier
// untouched, so the caller must set it to 0 beforehand, as run_setdv does. Failures give 10 for an
// evaluation, a list or an unsolved system, 5 for a deviated Jacobian and 2 when the solver itself
// answers 2.
int setdv(const SetdvSwitches& sw, const ipm::NewtonItems& a, const SetdvOps& ops, int32_t* ier) {
    const int32_t n = a.n, m = a.m, mi = a.mi;
    int dyn = 0;
    get_dynamic_scaling_state(&dyn);
    const bool ie = ie_status_on() != 0;
    const int level = get_output_level();
    // Extra diagonal that grows with each retry. It enters through the hdmode 1 branch alone, so a
    // caller that asks for retries needs hdmode 1 for a retry to change the system.
    double dadd = 0.0;
    int retries = 0;
    // Every way out restores what step 3 pushed and detaches the arrays.
    bool pushed = false, attached = false;
    // Clears its flags after the work, so that calling it twice does no harm. Any new return from
    // the loop must call it first, or the pushed diagonals and the bound direction arrays stay in
    // force after the call.
    auto finish = [&] {
        if (pushed) ipm::popdxs();
        if (attached) ipm::setrr_release();
        pushed = attached = false;
    };
    std::vector<double> own(static_cast<size_t>(std::max(a.nlo + a.nup + a.mlo + a.mup, 1)));
    // A retry rebuilds the diagonals and the right-hand side from their base values. The bound
    // terms below are accumulated into dgx, dgs and b, so starting anywhere later would add them
    // twice.
    for (;;) {
        // Base diagonals.
        if (sw.hdmode == 1) {
            if (ops.hdiag(a.dgx) != 0) {
                trace_failed_call("setdv", "hdiagabs");
                finish();
                *ier = 10;
                return 0;
            }
            // Semidefinite problems: the diagonal of the elements' extended
            // Hessian joins it.
            if (a.sdp.issdp == 1 && a.sdp.nexh > 0)
                ipm::clgofssdp(a.sdp.nexh, a.sdp.xhrow, a.sdp.xhcol, a.sdp.xhval, sdp_scale_squared() / sdp_block_factor(), a.dgx);
            // The floor of 1e-4 keeps a column without curvature from getting a zero diagonal. For
            // an entry of 0 and omega = 0.5 the result is 0.00005; after one retry with dbase = 2
            // it is 0.5 * 2.0001 = 1.00005.
            for (int32_t j = 0; j < n; ++j) a.dgx[j] = (dadd + std::max(a.dgx[j], 1e-4)) * sw.omega;
        } else {
            for (int32_t j = 0; j < n; ++j) a.dgx[j] = sw.omega * sw.dbase;
        }
        // Slacks have no Hessian entry of their own. With idmeth other than 1 their diagonal
        // therefore starts at 0 and rests on the bound terms and the slack floor.
        for (int32_t i = 0; i < mi; ++i) a.dgs[i] = sw.idmeth == 1 ? sw.omega * sw.dbase : 0.0;
        // With dynamic scaling on, the base diagonals are pushed before the bound terms join them.
        // The output arrays are bound here as well, because the success branch below fills the
        // directions only when dyn is 0. The attached flag keeps a retry from pushing and binding
        // again.
        if (dyn != 0 && !attached) {
            if (sw.omega != 0.0) {
                ipm::pshdxs(n, a.dgx, mi, a.dgs);
                pushed = true;
            }
            ipm::setrr_bind_direction(a.delx, a.dels, a.dely);
            if (sw.nodual == 0) ipm::setrr_bind_bound_duals(1, a.delzl, a.delzu, a.delwl, a.delwu);
            else ipm::setrr_bind_bound_duals(0, nullptr, nullptr, nullptr, nullptr);
            attached = true;
        }
        // Bound terms and the right-hand side.
        for (int32_t j = 0; j < n; ++j) a.b[j] = -a.rlx[j];
        for (int32_t i = 0; i < mi; ++i) a.b[n + i] = -a.rls[i];
        // The row part is divided by 1 + theta because the primal solution is multiplied by the
        // same factor later. With theta = 1 and a residual of 4 the system sees 2, and doubling
        // the solution restores the full 4. theta must not be -1.
        for (int32_t k = 0; k < m; ++k) a.b[n + mi + k] = a.re[k] / (1.0 + sw.theta);
        // Eliminates the multiplier direction of each bound. For a lower bound with multiplier 2,
        // gap 0.5 and residual 0.1, the diagonal gains 2 / 0.5 = 4 and the right-hand side loses
        // 0.1 / 0.5 = 0.2; for an upper bound it gains 0.2. The recovery after the solve inverts
        // this elimination, so the two must change together.
        each_bound_k(a, [&](double z, double g, double r, int32_t pos, double sign, double*, int64_t k) {
            double v = z, D = std::max(g, kGapFloor);
            if (ie) {
                // In this mode the divisor combines the gap with the scaled barrier term t: t = 3
                // and a gap of 4 give 5. It stays positive at a zero gap as long as t is not 0.
                // The same divisor is used again when the multiplier direction is recovered.
                double t = a.emu * a.scmu[k], gg = g, e = a.erh[k], zz = z;
                D = std::sqrt(t * t + gg * gg);
                v = ieSlope(&gg, &zz, &e, &t);
            }
            // Splits the joined 1-based position: with n = 3, position 5 is slack 2 and lands in
            // dgs[1].
            double* diag = pos <= n ? &a.dgx[pos - 1] : &a.dgs[pos - n - 1];
            *diag += v / D;
            a.b[pos - 1] -= sign * r / D;
        });
        if (sw.slackFloor > 0.0) {
            // Held to each row's own size (kTrustSlackFloor).
            const std::vector<double> size = slack_row_sizes(a);
            // Row sizes below 1 count as 1, so a floor of 0.1 becomes 0.01 for a row of size 10
            // and stays 0.1 for a row of size 0.5. The bound terms are already in dgs, so a larger
            // diagonal is left as it is.
            for (int32_t i = 0; i < mi; ++i)
                a.dgs[i] = std::max(a.dgs[i], sw.slackFloor / std::max(1.0, size[i]));
        }
        if (sw.columnFloor > 0.0) {
            // Held to each column's own size beside its rows (kTrustColumnFloor).
            const std::vector<double> share = column_row_shares(a);
            // The share is squared because a diagonal entry is of second order in the unit of its
            // variable. A floor of 0.1 with a share of 0.5 gives 0.025; a column without row
            // entries has share 0 and keeps its diagonal.
            for (int32_t j = 0; j < n; ++j) a.dgx[j] = std::max(a.dgx[j], sw.columnFloor * share[j] * share[j]);
        }
        if (a.sdp.issdp == 1) ipm::sdp_rhs(a);
        if (ops.lists() != 0) {
            finish();
            *ier = 10;
            return 0;
        }
        // 0 goes on to the directions, 50 and 2 end the call with codes of their own, and 10 ends
        // it as a plain failure. Other codes count as a rank defect, which a larger diagonal may
        // cure.
        const int r = ops.solve(sw.hweight);
        if (r == 50) {
            if (level >= 2) both_units_write("(a)", {ftn_text("setdv: Anl DEVIATED")});
            finish();
            *ier = 5;
            return 0;
        }
        if (r == 2) {
            trace_failed_call("setdv", "solve1");
            finish();
            *ier = 2;
            return 0;
        }
        if (r == 0) {
            // The primal parts get the factor 1 + theta and the row multipliers do not, which
            // matches the scaling of the right-hand side above.
            if (dyn == 0) {
                const double w = 1.0 + sw.theta;
                for (int32_t j = 0; j < n; ++j) a.delx[j] = w * a.sol[j];
                for (int32_t i = 0; i < mi; ++i) a.dels[i] = w * a.sol[n + i];
                for (int32_t k = 0; k < m; ++k) a.dely[k] = a.sol[n + mi + k];
                if (sw.nodual == 0) {
                    // Recovers each multiplier direction from the linearised product of gap and
                    // multiplier. With multiplier 2, gap 0.5, residual 0.1 and a signed step of
                    // 0.3, the result is (-0.6 - 0.1) / 0.5 = -1.4. With nodual set, the
                    // multiplier arrays are left alone.
                    each_bound_k(a, [&](double z, double g, double rr, int32_t pos, double sign, double* dz,
                                        int64_t k) {
                        const double step = sign * w * a.sol[pos - 1];
                        if (!ie) {
                            *dz = (-z * step - rr) / std::max(g, kGapFloor);
                            return;
                        }
                        double t = a.emu * a.scmu[k], gg = g;
                        const double R = std::sqrt(t * t + gg * gg);
                        const double v = 0.5 * a.erh[k] * ieWeight(&t, &gg) + z * gg / R;
                        *dz = (-v * step - rr) / R;
                    });
                }
            }
            finish();
            return 0;
        }
        // Leaves the loop for the failure exit below. Otherwise dadd grows by dbase per round, so
        // two retries with dbase = 2 add 4 before the factor omega.
        if (r == 10 || sw.retry == 0 || retries >= kSetdvRetryLimit) break;
        ++retries;
        dadd += sw.dbase;
        if (level >= 2) both_units_write("(a,f10.3)", {ftn_text("setdv: RANK defect RETRY. dadd = "), ftn_real(dadd)});
    }
    trace_failed_call("setdv", "solve1");
    finish();
    *ier = 10;
    return 0;
}

// ---------------------------------------------------- trust-region steps

void trust_set_seams(const TrustSeams* s) { g_seams = s ? *s : TrustSeams(); }

namespace {

// Every item of the two steps, fetched once per call.
struct TrustItems {
    // Plain values are settings read once per call. Pointers lead to arrays or to pool cells that
    // the steps write back, such as the radius, the reference merit and the counters, and those
    // changes are what the next call sees.
    ipm::NewtonItems a;  // sizes, point, gaps, residuals, lists, system vectors
    int32_t* itif;
    double gamma;
    double* rho;
    int32_t *imup, *lgmax, *large, *irup;
    double *rhomax, *rhomin, *rhofac;
    // The radius persists between calls. dltrs asks for a fresh starting radius and is cleared
    // once that has been computed.
    double* delta;
    int32_t* dltrs;
    // delcs and delcl compare the true change of the merit with the predicted one, dFq. With delcs
    // = 0.25, delcl = 0.75 and dFq = -4, a change above -1 divides the radius by delrs, a change
    // below -3 multiplies it by delrl, and anything between keeps it.
    double delr0, delcs, delcl, delrs, delrl;
    int32_t ivmeth, ivmixm, idmeth, ngstep;
    // dnu is the increment of the mixing weight nu, and betaq the fraction of the second
    // direction's predicted change that a family member has to reach.
    double dnu, betaq, dd;
    int32_t nonmon;
    int32_t method;
    // omegex tells whether omega already holds a reference merit. nmnst is 0 unless the
    // non-monotone test accepted the step: then 1 marks a step that did not raise the merit and 2
    // one that did.
    int32_t *omegex, *nmnst;
    double* omega;
    double *s, *f, *gi, *df, *xl, *xu, *ge, *gl, *gu;
    double *delxn, *delsn, *delxp, *delsp;
    double *xt, *st, *ft, *git;
    double *alphx, *alphs, *alphz, *alphw;
    // neval counts the family members tried after the first, ilp is 1 when the second direction
    // was taken, and itm is 1 once a trial point was refused. idlt records the last change of the
    // radius: 0 kept, 1 shrunk, 2 enlarged.
    int32_t *neval, *ilp, *itm, *idlt;
    double *ywrk, *zlwrk, *zuwrk, *wlwrk, *wuwrk;
    double *xwrk, *swrk;
    int32_t *ixwrk, *iswrk;
    double nyu;
    int32_t ipmmst, ipmmqv;
    double *zlt, *zut, *wlt, *wut;
    double *dzlp, *dzup, *dwlp, *dwup, *dzln, *dzun, *dwln, *dwun;
};

// Items read through iv and dv must exist in the pool, since the scalar ones are dereferenced at
// once. Arrays read through ws_doubles and ws_ints may be absent and are then null.
TrustItems fetch_items() {
    DataPool* p = DataPool::instance();
    auto iv = [p](const char* n) { return p->get(n, kSrc, __LINE__)->intValue(); };
    auto dv = [p](const char* n) { return p->get(n, kSrc, __LINE__)->doubleValue(); };
    TrustItems t;
    t.a = ipm::newton_items();
    t.itif = iv("itif");
    t.gamma = *dv("gamma");
    t.rho = ws_doubles("rho");
    t.imup = iv("imup"), t.lgmax = iv("lgmax"), t.large = iv("large"), t.irup = iv("irup");
    t.rhomax = dv("rhomax"), t.rhomin = dv("rhomin"), t.rhofac = dv("rhofac");
    t.delta = dv("delta"), t.dltrs = iv("dltrs");
    t.delr0 = *dv("delr0"), t.delcs = *dv("delcs"), t.delcl = *dv("delcl"), t.delrs = *dv("delrs");
    t.delrl = *dv("delrl");
    t.ivmeth = *iv("ivmeth"), t.ivmixm = *iv("ivmixm"), t.idmeth = *iv("idmeth"), t.ngstep = *iv("ngstep");
    t.dnu = *dv("dnu"), t.betaq = *dv("betaq"), t.dd = *dv("d");
    t.nonmon = *iv("nonmon");
    t.method = *iv("method");
    t.omegex = iv("omegex"), t.nmnst = iv("nmnst"), t.omega = dv("omega");
    t.s = ws_doubles("s"), t.f = dv("f"), t.gi = ws_doubles("gi"), t.df = ws_doubles("df");
    t.xl = ws_doubles("xl"), t.xu = ws_doubles("xu"), t.ge = ws_doubles("ge"), t.gl = ws_doubles("gl");
    t.gu = ws_doubles("gu");
    t.delxn = ws_doubles("delxn"), t.delsn = ws_doubles("delsn");
    t.delxp = ws_doubles("delxp"), t.delsp = ws_doubles("delsp");
    t.xt = ws_doubles("xt"), t.st = ws_doubles("st"), t.ft = dv("ft"), t.git = ws_doubles("git");
    t.alphx = dv("alphx"), t.alphs = dv("alphs"), t.alphz = dv("alphz"), t.alphw = dv("alphw");
    t.neval = iv("neval"), t.ilp = iv("ilp"), t.itm = iv("itm"), t.idlt = iv("idlt");
    t.ywrk = ws_doubles("ywrk"), t.zlwrk = ws_doubles("zlwrk"), t.zuwrk = ws_doubles("zuwrk");
    t.wlwrk = ws_doubles("wlwrk"), t.wuwrk = ws_doubles("wuwrk");
    t.xwrk = ws_doubles("xwrk"), t.swrk = ws_doubles("swrk");
    t.ixwrk = ws_ints("ixwrk"), t.iswrk = ws_ints("iswrk");
    t.nyu = *dv("nyu"), t.ipmmst = *iv("ipmmst"), t.ipmmqv = *iv("ipmmqv");
    t.zlt = ws_doubles("zlt"), t.zut = ws_doubles("zut"), t.wlt = ws_doubles("wlt"), t.wut = ws_doubles("wut");
    t.dzlp = ws_doubles("dzlp"), t.dzup = ws_doubles("dzup"), t.dwlp = ws_doubles("dwlp");
    t.dwup = ws_doubles("dwup");
    t.dzln = ws_doubles("dzln"), t.dzun = ws_doubles("dzun"), t.dwln = ws_doubles("dwln");
    t.dwun = ws_doubles("dwun");
    return t;
}

int run_setdv(const SetdvSwitches& sw, const ipm::NewtonItems& a) {
    // Must start at 0, because setdv writes the status on failure alone. A test routine reports
    // through its return value instead.
    int32_t ier = 0;
    if (g_seams.setdv) return g_seams.setdv(sw, a, &ier);
    setdv(sw, a, setdv_real_ops(a), &ier);
    return ier;
}

int run_calfun(const TrustItems& t) {
    // The trial point is evaluated under the stamp after the current one. The stamp is a local
    // copy, so *mgx still names the current point if the trial is refused.
    int32_t stamp = *t.a.mgx + 1, ier = 0;
    if (g_seams.calfun) return g_seams.calfun(&stamp, t.xt, t.git, t.ft);
    calfun_entry(&stamp, t.xt, t.git, t.ft, t.a.maxint, t.a.maxdou, t.a.iw, t.a.dw, &ier);
    return ier;
}

// The directions a setdv call writes.
ipm::NewtonItems with_dirs(const ipm::NewtonItems& a, double* dx, double* ds, double* dy, double* dzl, double* dzu,
                           double* dwl, double* dwu) {
    // A shallow copy in which the seven output pointers alone differ. The diagonals, the
    // right-hand side and the solution arrays stay shared, so each solve overwrites those of the
    // one before.
    ipm::NewtonItems b = a;
    b.delx = dx, b.dels = ds, b.dely = dy, b.delzl = dzl, b.delzu = dzu, b.delwl = dwl, b.delwu = dwu;
    return b;
}

IpmBoundView bound_view(const TrustItems& t, const double* zl, const double* zu, const double* wl,
                        const double* wu) {
    // The multipliers are arguments because the current and the trial point need views of their
    // own. The gap arrays in both views are those of the current point.
    const ipm::NewtonItems& a = t.a;
    IpmBoundView b;
    b.n = a.n, b.m = a.m, b.mi = a.mi, b.nlo = a.nlo, b.nup = a.nup, b.mlo = a.mlo, b.mup = a.mup;
    b.ixl = a.ixl, b.ixu = a.ixu, b.isl = a.isl, b.isu = a.isu;
    b.dgxl = a.dgxl, b.dgxu = a.dgxu, b.dgsl = a.dgsl, b.dgsu = a.dgsu;
    b.zl = zl, b.zu = zu, b.wl = wl, b.wu = wu;
    b.scmu = a.scmu, b.erh = a.erh, b.emu = a.emu;
    return b;
}

// Hessian products for the quadratic models.
struct HessCtx {
    // Carries the items through the untyped context pointer of the step data, so it must live as
    // long as the step data is in use.
    const TrustItems* t;
};
int hess_product(void* ctx, const double* d, double* out) {
    if (g_seams.hprod) return g_seams.hprod(d, out);
    const TrustItems& t = *static_cast<HessCtx*>(ctx)->t;
    int32_t ier = 0;
    calgdx(t.a.mgx, t.a.x, t.a.mgy, t.a.y, d, out, t.a.maxint, t.a.maxdou, t.a.iw, t.a.dw, &ier);
    return ier;
}

// Gives 0 for an empty or absent vector, so a missing class of bounds adds nothing to the
// comparison of the two directions.
double d1(int32_t n, const double* v) { return n > 0 && v ? vec_asum(&n, v) : 0.0; }

void copy(int32_t n, const double* from, double* to) {
    // std::copy does not allow the target to start inside the source range, so equal pointers are
    // skipped.
    if (n > 0 && from != to) std::copy(from, from + n, to);
}

void blend(int32_t n, double nu, const double* newton, const double* second, double* out) {
    // Starts from the two kept directions at each call, so errors do not pile up over the family.
    // Weight 0 gives the Newton direction; weight 0.25 between entries 4 and 8 gives 0.75 * 4 +
    // 0.25 * 8 = 5.
    for (int32_t i = 0; i < n; ++i) out[i] = (1.0 - nu) * newton[i] + nu * second[i];
}

void line(const char* text, double v) {
    both_units_write("(a,1pd20.10)", {ftn_text(text), ftn_real(v)});
}

// The settings the loops rely on: dnu > 0 ends the family, delrs > 1 the
// retries.
bool settings_valid(const char* who, const TrustItems& t) {
    char text[160];
    // The negated comparison refuses a NaN as well. With dnu = 0.25 the weights 0.25, 0.5 and 0.75
    // are tried and the next one reaches 1; a dnu of 0 would keep the family loop at the same
    // weight for good. The test of delrs below ensures that a refused radius shrinks.
    if (!(t.dnu > 0.0)) {
        std::snprintf(text, sizeof text, "%s: setting dnu = %g must be positive\n", who, t.dnu);
        put_message(stdout, text);
        return false;
    }
    if (!(t.delrs > 1.0)) {
        std::snprintf(text, sizeof text, "%s: setting delrs = %g must exceed 1\n", who, t.delrs);
        put_message(stdout, text);
        return false;
    }
    return true;
}

// Radius at which the retry loop gives up. From a radius of 1 with delrs = 2 this takes 40
// halvings, since 2^-39 is still above it.
const double kTinyDelta = static_cast<double>(1e-12f);

// The end of a step whose Newton direction left the range of doubles.
constexpr int kNewtonPastRange = 39;

// Whether the direction (dx, ds) has an entry so large that the sum of the
// squares of n + mi such entries passes the range of doubles: the merit at
// a point along it (squares of its gaps) cannot be formed. A NaN counts.
bool direction_past_range(int32_t n, const double* dx, int32_t mi, const double* ds) {
    // For n + mi = 3 the limit is about 6.7e153, and three squares of that size still sum to less
    // than the largest double. The added 1 avoids a division by zero when both counts are 0, and
    // the negated comparisons below catch NaN.
    const double limit = std::sqrt(DBL_MAX / (static_cast<double>(n) + static_cast<double>(mi) + 1.0));
    for (int32_t i = 0; dx && i < n; ++i)
        if (!(std::fabs(dx[i]) <= limit)) return true;
    for (int32_t i = 0; ds && i < mi; ++i)
        if (!(std::fabs(ds[i]) <= limit)) return true;
    return false;
}

int deviated_exit(int level) {
    if (level >= 2) both_units_write("(a)", {ftn_text("stxsst: Anl DEVIATED")});
    return 5;
}

// A Newton system's status: deviated (5) and 2 end the step; -1 goes on.
int newton_status_exit(int status, int level) {
    // Codes such as 10 also answer -1: the caller then goes on without a Newton direction instead
    // of ending the step. Callers must test for rc >= 0, because 0 would count as an exit.
    if (status == 5) return deviated_exit(level);
    if (status == 2) {
        trace_failed_call("stxsst", "setdv");
        return 2;
    }
    return -1;
}

// The next shift of the Newton system when its direction is out of line
// with the second one; false once past the limit.
bool raise_shift(double* dnadd) {
    *dnadd = *dnadd == 0.0 ? 1e-4 : 2.0 * *dnadd;
    // The shift runs 1e-4, 2e-4, 4e-4 and so on. The new value is stored even when the answer is
    // false.
    return *dnadd <= kTrustShiftLimit;
}

// The close of the direction phase of both steps: the second direction's
// status, the multiplier step when no Newton direction is kept, the check
// of the Newton direction (level 3, diagnostic only: its code does not
// steer the step) and the penalty update. -1 goes on, else the step's code.
int close_directions(TrustItems& t, int secondStatus, bool haveNewton, int level) {
    // The second direction is the fallback of both loops, so any failure of its system ends the
    // step, whereas a failed Newton system does not.
    const ipm::NewtonItems& a = t.a;
    int32_t m = a.m;
    if (secondStatus == 5) return deviated_exit(level);
    if (secondStatus != 0) {
        trace_failed_call("stxsst", "setdv");
        return secondStatus;
    }
    // Without a Newton direction dely holds no usable step, so the second direction's row
    // multipliers take its place.
    if (!haveNewton) copy(m, t.ywrk, a.dely);
    if (level >= 3 && haveNewton) {
        int32_t nwcv = ws_ival("nwcv");
        ipm::chkitv(a, nwcv, ws_doubles("wcv"));
    }
    // With both directions at hand the penalties take account of both multiplier steps. This must
    // happen before the radius loop, because the model and the merit values there have to use the
    // same penalties.
    if (haveNewton)
        rhoupd2(&m, t.imup, t.lgmax, t.large, t.rhomax, t.rhomin, a.re, t.rhofac, a.y, t.ywrk, a.dely, t.rho,
                t.irup);
    else
        penalty_update(&m, t.imup, t.lgmax, t.large, t.rhomax, t.rhomin, t.rhofac, a.y, t.ywrk, t.rho, t.irup);
    return -1;
}

}  // namespace

// ------------------------------------------------------------- stxsst

int stxsst_entry() {
    // Moves variables, slacks and bound multipliers together. On 0 the accepted point is in xt, st
    // and the trial multipliers, with its function values in ft and git; the current point is not
    // changed. Other answers are 10, 5 and 2 from settings or systems, the code of a failed
    // evaluation, 20 for a radius that became too small, 39 for a Newton direction out of range
    // and 122 when a model step fails.
    TrustItems t = fetch_items();
    if (!settings_valid("stxsst", t)) return 10;
    const ipm::NewtonItems& a = t.a;
    const int level = get_output_level();
    const int32_t n = a.n, mi = a.mi, m = a.m, nlo = a.nlo, nup = a.nup, mlo = a.mlo, mup = a.mup;
    *t.ilp = 0, *t.itm = 0;
    double dnadd = 0.0;

    // The two systems write to separate arrays because the family needs both directions intact.
    // The exception is the Newton row multiplier step, which goes straight to dely while the
    // second one goes to ywrk.
    const ipm::NewtonItems newtonDirs = with_dirs(a, t.delxn, t.delsn, a.dely, t.dzln, t.dzun, t.dwln, t.dwun);
    const ipm::NewtonItems secondDirs = with_dirs(a, t.delxp, t.delsp, t.ywrk, t.dzlp, t.dzup, t.dwlp, t.dwup);
    SetdvSwitches newtonSw;
    newtonSw.idmeth = t.idmeth;
    newtonSw.omega = dnadd;  // no shift until the check asks for one
    SetdvSwitches secondSw;
    // With ivmeth 0 the second system drops the Hessian and relies on its diagonal, without
    // retries. Otherwise it keeps the full Hessian beside the diagonal and may retry with more
    // diagonal on a rank defect.
    secondSw.retry = t.ivmeth != 0 ? 1 : 0;
    secondSw.hdmode = 1;
    secondSw.idmeth = t.idmeth;
    secondSw.dbase = t.dd;
    secondSw.hweight = t.ivmeth == 0 ? 0.0 : 1.0;
    // This loop serves the tipm word only: its columns keep the least diagonal.
    newtonSw.columnFloor = secondSw.columnFloor = kTrustColumnFloor;

    const IpmDirection newtonDir{a.delx, a.dels, a.delzl, a.delzu, a.delwl, a.delwu};
    const IpmDirection secondDir{t.delxp, t.delsp, t.dzlp, t.dzup, t.dwlp, t.dwup};
    HessCtx hctx{&t};
    std::vector<double> hwork(static_cast<size_t>(std::max(n, 1)));
    IpmStepData sd;
    sd.b = bound_view(t, a.zl, a.zu, a.wl, a.wu);
    sd.x = a.x, sd.s = t.s, sd.xl = t.xl, sd.xu = t.xu, sd.gl = t.gl, sd.gu = t.gu, sd.df = t.df, sd.re = a.re;
    sd.rho = t.rho, sd.gamma = t.gamma, sd.nyu = t.nyu, sd.ipmmst = t.ipmmst, sd.ipmmqv = t.ipmmqv;
    sd.hprod = hess_product, sd.hctx = &hctx, sd.hwork = hwork.data();
    const IpmBoundView trialView = bound_view(t, t.zlt, t.zut, t.wlt, t.wut);
    const int32_t me = a.me;

    // The merit is the barrier penalty function plus nyu times a primal-dual term. That term
    // depends on the multipliers, so the view passed in must belong to the same point as x and s.
    auto merit_at = [&](const IpmBoundView& v, const double* x, const double* s, const double* g, const double* f) {
        double pf = 0.0, c = 0.0;
        barrier_penalty_merit(v, &me, x, s, t.xl, t.xu, t.ge, t.gl, t.gu, g, t.rho, f, &pf);
        pd_barrier_value(v, x, s, t.xl, t.xu, t.gl, t.gu, &c);
        return pf + t.nyu * c;
    };
    auto trial_point = [&] {
        for (int32_t i = 0; i < n; ++i) t.xt[i] = a.x[i] + *t.alphx * a.delx[i];
        for (int32_t i = 0; i < mi; ++i) t.st[i] = t.s[i] + *t.alphs * a.dels[i];
        for (int32_t i = 0; i < nlo; ++i) t.zlt[i] = a.zl[i] + *t.alphz * a.delzl[i];
        for (int32_t i = 0; i < nup; ++i) t.zut[i] = a.zu[i] + *t.alphz * a.delzu[i];
        for (int32_t i = 0; i < mlo; ++i) t.wlt[i] = a.wl[i] + *t.alphw * a.delwl[i];
        for (int32_t i = 0; i < mup; ++i) t.wut[i] = a.wu[i] + *t.alphw * a.delwu[i];
    };
    auto all_steps = [&](double v) { *t.alphx = *t.alphs = *t.alphz = *t.alphw = v; };

    int newtonStatus = run_setdv(newtonSw, newtonDirs);
    bool haveNewton = false;
    int secondStatus = 0;
    for (;;) {
        // Newton outcome.
        if (const int rc = newton_status_exit(newtonStatus, level); rc >= 0) return rc;
        haveNewton = newtonStatus == 0;
        // Checked before anything is formed along the direction, since the merit at such a point
        // would overflow.
        if (haveNewton && direction_past_range(n, t.delxn, mi, t.delsn)) return kNewtonPastRange;
        if (haveNewton) {
            copy(n, t.delxn, a.delx), copy(mi, t.delsn, a.dels);
            copy(nlo, t.dzln, a.delzl), copy(nup, t.dzun, a.delzu);
            copy(mlo, t.dwln, a.delwl), copy(mup, t.dwun, a.delwu);
        }
        // A value of 1 in itif both requests a new starting radius and opens the non-monotone test
        // below.
        if (*t.itif == 1) *t.dltrs = 1;
        *t.nmnst = 0;
        // The non-monotone test.
        if (haveNewton && *t.itif == 1) {
            // The penalties are updated before F0 is formed, so that F0 and the trial merit are
            // measured with the same weights.
            penalty_update(&m, t.imup, t.lgmax, t.large, t.rhomax, t.rhomin, t.rhofac, a.y, a.dely, t.rho, t.irup);
            const double F0 = merit_at(sd.b, a.x, t.s, t.gi, t.f);
            if (*t.omegex == 0) {
                *t.omegex = 1;
                *t.omega = F0;
                reset_mgfnx();
                if (level >= 2) unit_write_list(kStdoutUnit, {ftn_text("FIRST TIME, DO NOT NON-MONOTONE UPDATE")});
            } else {
                double d1v = 0.0, d2v = 0.0, dpf = 0.0, p1 = 0.0;
                merit_dir_derivative(sd.b, a.delx, a.dels, t.df, a.re, t.rho, &d1v, &d2v, &dpf);
                pd_barrier_slope(sd.b, a.x, t.s, t.xl, t.xu, t.gl, t.gu, &p1);
                dpf += t.nyu * p1;
                bool accepted = false;
                if (dpf <= 0.0 && t.nonmon != 0) {
                    // Step lengths for the variables, the slacks and the four multiplier classes,
                    // each capped at 1. common_step reconciles them, and the first entry then
                    // serves as the one length for all parts.
                    double st6[6];
                    const double one = 1.0;
                    max_step_capped(&nlo, &nup, a.x, a.ixl, a.ixu, t.xl, t.xu, a.delx, &t.gamma, &one, &st6[0]);
                    max_step_capped(&mlo, &mup, t.s, a.isl, a.isu, t.gl, t.gu, a.dels, &t.gamma, &one, &st6[1]);
                    max_step_dual(&nlo, a.zl, a.delzl, &t.gamma, &one, &st6[2]);
                    max_step_dual(&nup, a.zu, a.delzu, &t.gamma, &one, &st6[3]);
                    max_step_dual(&mlo, a.wl, a.delwl, &t.gamma, &one, &st6[4]);
                    max_step_dual(&mup, a.wu, a.delwu, &t.gamma, &one, &st6[5]);
                    common_step(&st6[0], &st6[1], &st6[2], &st6[3], &st6[4], &st6[5]);
                    all_steps(st6[0]);
                    trial_point();
                    const int ev = run_calfun(t);
                    if (ev != 0) {
                        trace_failed_call("stxsst", "calfun");
                        return ev;
                    }
                    const double Fp = merit_at(trialView, t.xt, t.st, t.git, t.ft);
                    // Compares with the reference merit instead of the current one, so a rise can
                    // be accepted. With a reference of 10, F0 = 6 and Fp = 8 the step is taken,
                    // nmnst becomes 2 and the reference falls to 8. With Fp = 5 instead, nmnst is
                    // 1 and the reference becomes 6.
                    if (Fp < *t.omega) {
                        *t.nmnst = F0 < Fp ? 2 : 1;
                        *t.omega = std::max(F0, Fp);
                        *t.neval = 0;
                        return 0;
                    }
                }
                if (!accepted) reset_mgfnx();
            }
        }
        // The second direction and the check of the Newton direction.
        secondStatus = run_setdv(secondSw, secondDirs);
        if (!haveNewton) break;
        const double xSD = d1(n, t.delxp) + d1(mi, t.delsp) + d1(nlo, t.dzlp) + d1(nup, t.dzup) +
                           d1(mlo, t.dwlp) + d1(mup, t.dwup);
        const double xN = d1(n, t.delxn) + d1(mi, t.delsn) + d1(nlo, t.dzln) + d1(nup, t.dzun) +
                          d1(mlo, t.dwln) + d1(mup, t.dwun);
        // A Newton direction more than 100 times as long as the second one suggests a nearly
        // singular system. Its diagonal is then raised and the whole test starts again with the
        // new direction.
        if (xN <= 100.0 * xSD) break;
        if (!raise_shift(&dnadd)) {
            // No shift brings the Newton direction into line: go on without it.
            haveNewton = false;
            break;
        }
        newtonSw.omega = dnadd;
        newtonStatus = run_setdv(newtonSw, newtonDirs);
    }
    if (const int rc = close_directions(t, secondStatus, haveNewton, level); rc >= 0) return rc;
    const int32_t have = haveNewton ? 1 : 0;
    // Done after the penalty update and with both directions known. Without a request the radius
    // left by the last call is used.
    if (*t.dltrs != 0) {
        init_delta_P(sd.b, secondDir, newtonDir, &have, &t.delr0, t.delta);
        *t.dltrs = 0;
    }
    double nu = 0.0;
    int32_t k = 0;
    double alphaLP = 0.0, dFqLP = 0.0, dFq = 0.0;
    // Finds the best length along the second direction within the current radius. Its predicted
    // change dFqLP is the yardstick for the family, so it must be computed again whenever the
    // radius changes.
    auto lp_step = [&]() {
        sd.delta = *t.delta;
        int32_t st = 0;
        double als = 0.0;
        stLPxs_P(sd, secondDir, &alphaLP, &als, &dFqLP, &st);
        return static_cast<int>(st);
    };
    int lp = lp_step();
    if (lp == 10) {
        trace_failed_call("stxsst", "stlpxs");
        return 10;
    }
    if (lp == 1) return 122;
    for (;;) {
        // The trial family.
        bool takeLP = false;
        // Starts with the direction already in delx, which is the Newton one at nu = 0. nu and k
        // are not reset when the radius loop comes round, so a retry continues the family where
        // the last pass stopped.
        for (;;) {
            if (haveNewton) {
                sd.delta = *t.delta;
                int32_t st = 0;
                double al = 0.0, as = 0.0;
                stNUxs_P(sd, newtonDir, &al, &as, &dFq, &st);
                if (st != 0) return 122;
                all_steps(al);
            } else {
                // A huge prediction fails the test below, so without a Newton direction the loop
                // runs through the weights and ends with the second direction.
                dFq = 1.0 / DBL_MIN;
            }
            // Predicted changes are negative for a decrease. With dFqLP = -2 and betaq = 0.1, a
            // member passes when its model promises -0.2 or lower.
            if (dFq <= t.betaq * dFqLP) break;
            nu += t.dnu;
            if (nu >= 1.0) {
                takeLP = true;
                break;
            }
            ++k;
            blend(n, nu, t.delxn, t.delxp, a.delx);
            blend(mi, nu, t.delsn, t.delsp, a.dels);
            blend(nlo, nu, t.dzln, t.dzlp, a.delzl);
            blend(nup, nu, t.dzun, t.dzup, a.delzu);
            blend(mlo, nu, t.dwln, t.dwlp, a.delwl);
            blend(mup, nu, t.dwun, t.dwup, a.delwu);
        }
        if (takeLP) {
            all_steps(alphaLP);
            dFq = dFqLP;
            copy(n, t.delxp, a.delx), copy(mi, t.delsp, a.dels);
            copy(nlo, t.dzlp, a.delzl), copy(nup, t.dzup, a.delzu);
            copy(mlo, t.dwlp, a.delwl), copy(mup, t.dwup, a.delwu);
            *t.ilp = 1;
        }
        trial_point();
        const int ev = run_calfun(t);
        if (ev != 0) {
            trace_failed_call("stxsst", "calfun");
            return ev;
        }
        const double F = merit_at(sd.b, a.x, t.s, t.gi, t.f);
        const double Fp = merit_at(trialView, t.xt, t.st, t.git, t.ft);
        const double dF = Fp - F;
        // The radius is adjusted before the acceptance test below, so an accepted step with a poor
        // prediction still leaves a smaller radius for the next call.
        if (dF > t.delcs * dFq) {
            *t.delta /= t.delrs;
            *t.idlt = 1;
            if (*t.delta < kTinyDelta) {
                if (level >= 2)
                    both_units_write("(a,1pd20.10,a)", {ftn_text("stxsst: Too small delta "), ftn_real(*t.delta),
                                                         ftn_text(" exit trust region loop")});
                return 20;
            }
        } else if (dF >= t.delcl * dFq) {
            if (level >= 2) both_units_write("(a,1pd10.3)", {ftn_text("stxsst: KEEP     DELTA = "), ftn_real(*t.delta)});
            *t.idlt = 0;
        } else {
            *t.delta *= t.delrl;
            if (level >= 2)
                both_units_write("(a,1pd10.3)", {ftn_text("stxsst: ENLARGED DELTA = "), ftn_real(*t.delta)});
            *t.idlt = 2;
        }
        // Allows a rise of 1e-8 times |F| + 1 so that rounding near the solution does not refuse a
        // step: at F = 99 the margin is 1e-6.
        if (Fp - (std::fabs(F) + 1.0) * 1e-8 <= F) {
            if (level >= 2) line("stxsst: F(xt) = ", Fp);
            *t.neval = k;
            return 0;
        }
        *t.itm = 1;
        reset_mgfnx();
        lp = lp_step();
        if (lp == 10) {
            trace_failed_call("stxsst", "stlpxs");
            return 10;
        }
        if (lp == 1) return 122;
    }
}

// -------------------------------------------------------------- stsst

namespace {

void trial_line(int32_t k, double nu, double dFq, double alpha) {
    both_units_write("(i2,1x,a,f8.3,a,2x,a,1pd20.10,2x,a,0pf15.8)",
                     {ftn_int(k), ftn_text("("), ftn_real(nu), ftn_text(")"), ftn_text("dFq = "), ftn_real(dFq),
                      ftn_text("alpha = "), ftn_real(alpha)});
}

void lp_line(double dFq, double alpha) {
    both_units_write("(2x,a,2x,a,1pd20.10,2x,a,0pf15.8)",
                     {ftn_text(" (   LP   )"), ftn_text("dFq = "), ftn_real(dFq), ftn_text("alpha = "),
                      ftn_real(alpha)});
}

}  // namespace

// Same scheme as stxsst_entry, but the trial moves just the variables and slacks, and the merit
// has no primal-dual term. Multiplier directions are left in the pool without a step being applied
// here. The family can also be made by solving a new system per weight instead of mixing the two
// directions.
int stsst_entry() {
    TrustItems t = fetch_items();
    if (!settings_valid("stsst", t)) return 10;
    const ipm::NewtonItems& a = t.a;
    const int level = get_output_level();
    const int32_t n = a.n, mi = a.mi, m = a.m;
    *t.ilp = 0, *t.itm = 0;
    double dnadd = 0.0;

    // The Newton and the second system share the same arrays for the bound multiplier directions,
    // unlike in stxsst_entry. The nodual switch set before the second solve keeps it from
    // overwriting the Newton ones; family systems write to work arrays.
    const ipm::NewtonItems newtonDirs =
        with_dirs(a, t.delxn, t.delsn, a.dely, a.delzl, a.delzu, a.delwl, a.delwu);
    const ipm::NewtonItems secondDirs = with_dirs(a, t.delxp, t.delsp, t.ywrk, a.delzl, a.delzu, a.delwl, a.delwu);
    const ipm::NewtonItems familyDirs = with_dirs(a, a.delx, a.dels, t.ywrk, t.zlwrk, t.zuwrk, t.wlwrk, t.wuwrk);
    SetdvSwitches newtonSw;
    newtonSw.idmeth = t.idmeth;
    newtonSw.omega = dnadd;  // no shift until the check asks for one
    SetdvSwitches secondSw;
    secondSw.retry = t.ivmeth != 0 ? 1 : 0;
    secondSw.hdmode = 1;
    secondSw.idmeth = t.idmeth;
    secondSw.dbase = t.dd;
    secondSw.hweight = t.ivmeth == 0 ? 0.0 : 1.0;
    // The trust word only (tepm shares this loop).
    const double slackFloor = t.method == 1 ? kTrustSlackFloor : 0.0;
    newtonSw.slackFloor = secondSw.slackFloor = slackFloor;
    const double columnFloor = t.method == 1 ? kTrustColumnFloor : 0.0;
    newtonSw.columnFloor = secondSw.columnFloor = columnFloor;

    const IpmDirection current{a.delx, a.dels, nullptr, nullptr, nullptr, nullptr};
    const IpmDirection second{t.delxp, t.delsp, nullptr, nullptr, nullptr, nullptr};
    const IpmDirection newton{t.delxn, t.delsn, nullptr, nullptr, nullptr, nullptr};
    HessCtx hctx{&t};
    std::vector<double> hwork(static_cast<size_t>(std::max(n, 1)));
    IpmStepData sd;
    sd.b = bound_view(t, a.zl, a.zu, a.wl, a.wu);
    sd.x = a.x, sd.s = t.s, sd.xl = t.xl, sd.xu = t.xu, sd.gl = t.gl, sd.gu = t.gu, sd.df = t.df, sd.re = a.re;
    sd.rho = t.rho, sd.gamma = t.gamma;
    sd.hprod = hess_product, sd.hctx = &hctx, sd.hwork = hwork.data();
    const int32_t me = a.me;
    auto merit_at = [&](const double* x, const double* s, const double* g, const double* f) {
        double pf = 0.0;
        barrier_penalty_merit(sd.b, &me, x, s, t.xl, t.xu, t.ge, t.gl, t.gu, g, t.rho, f, &pf);
        return pf;
    };
    auto trial_point = [&] {
        for (int32_t i = 0; i < n; ++i) t.xt[i] = a.x[i] + *t.alphx * a.delx[i];
        for (int32_t i = 0; i < mi; ++i) t.st[i] = t.s[i] + *t.alphs * a.dels[i];
    };
    auto console = [&](const char* tag, double Fp, double F0) {
        unit_write(kStdoutUnit, "(a,1pd17.10,a,d17.10,a,d17.10,a,d10.3)",
                   {ftn_text(tag), ftn_real(Fp), ftn_text(" F = "), ftn_real(F0), ftn_text(" OMEG = "),
                    ftn_real(*t.omega), ftn_text(" alpha = "), ftn_real(*t.alphx)});
    };
    static double Fp = 0.0;  // the last trial merit, shown by the trace of a later call

    int newtonStatus = run_setdv(newtonSw, newtonDirs);
    bool haveNewton = false;
    int secondStatus = 0;
    for (;;) {
        if (const int rc = newton_status_exit(newtonStatus, level); rc >= 0) return rc;
        haveNewton = newtonStatus == 0;
        if (haveNewton && direction_past_range(n, t.delxn, mi, t.delsn)) return kNewtonPastRange;
        if (haveNewton) copy(n, t.delxn, a.delx), copy(mi, t.delsn, a.dels);
        if (*t.itif == 1) *t.dltrs = 1;
        *t.nmnst = 0;
        if (haveNewton && *t.itif == 1) {
            penalty_update(&m, t.imup, t.lgmax, t.large, t.rhomax, t.rhomin, t.rhofac, a.y, a.dely, t.rho, t.irup);
            const double F0 = merit_at(a.x, t.s, t.gi, t.f);
            if (*t.omegex == 0) {
                *t.omegex = 1;
                *t.omega = F0;
                reset_mgfnx();
                if (level >= 2) unit_write_list(kStdoutUnit, {ftn_text("FIRST TIME, DO NOT NON-MONOTONE UPDATE")});
            } else {
                double d1v = 0.0, d2v = 0.0, dpf = 0.0;
                merit_dir_derivative(sd.b, a.delx, a.dels, t.df, a.re, t.rho, &d1v, &d2v, &dpf);
                if (level >= 2) unit_write_list(kStdoutUnit, {ftn_text("stsst: dpf(newton) = "), ftn_real(dpf)});
                if (dpf <= 0.0 && t.nonmon != 0) {
                    // Gives separate lengths for variables and slacks. The multipliers need none
                    // because this merit does not move them.
                    ipm::primal_step_length(&n, &a.nl, &a.nu, &a.nlu, &a.nf, &a.nlo, &a.nup, &m, &a.mlo, &a.mup, &mi,
                                            &t.gamma, a.x, t.s, a.dgxl, a.dgxu, a.dgsl, a.dgsu, a.ixl, a.ixu,
                                            a.isl, a.isu, a.delx, a.dels, t.alphx, t.alphs, t.xwrk, t.swrk,
                                            t.ixwrk, t.iswrk);
                    trial_point();
                    const int ev = run_calfun(t);
                    if (ev != 0) {
                        trace_failed_call("stxsst", "calfun");
                        return ev;
                    }
                    Fp = merit_at(t.xt, t.st, t.git, t.ft);
                    if (Fp < *t.omega) {
                        *t.nmnst = Fp <= F0 ? 1 : 2;
                        if (level >= 2) console(*t.nmnst == 1 ? "*CNV STEP* F+ = " : "*NMN STEP* F+ = ", Fp, F0);
                        *t.omega = std::max(F0, Fp);
                        *t.neval = 0;
                        return 0;
                    }
                }
                if (level >= 2) console("*ORG STEP* F+ = ", Fp, F0);
                reset_mgfnx();
            }
        }
        // When a Newton direction exists, its bound multiplier directions must survive the second
        // solve. Without one, the second system has to supply them.
        secondSw.nodual = haveNewton ? 1 : 0;
        secondStatus = run_setdv(secondSw, secondDirs);
        if (!haveNewton) break;
        const double xSD = d1(n, t.delxp) + d1(mi, t.delsp);
        const double xN = d1(n, t.delxn) + d1(mi, t.delsn);
        if (level >= 3) {
            disp("dX ", &n, t.delxn);
            disp("dS ", &mi, t.delsn);
            disp("dY ", &m, a.dely);
            disp("dZL", &a.nlo, a.delzl);
            disp("dZU", &a.nup, a.delzu);
            gegetdisp();
        }
        if (level >= 2) {
            if (xSD > 0.0)
                unit_write(kStdoutUnit, "(a,1pd10.3,2x,a,d10.3,a,d10.3)",
                           {ftn_text("#chksd |xN| = "), ftn_real(xN), ftn_text("|xSD| = "), ftn_real(xSD),
                            ftn_text(" rate = "), ftn_real(xN / xSD)});
            else
                unit_write(kStdoutUnit, "(a,1pd10.3,2x,a,d10.3)",
                           {ftn_text("#chksd |xN| = "), ftn_real(xN), ftn_text("|xSD| = "), ftn_real(xSD)});
        }
        // Far looser than the factor 100 in stxsst_entry: with a second direction of size 0.5, a
        // Newton direction up to 500000 passes.
        if (xN <= xSD * 1e6) {
            if (level >= 2) unit_write_list(kStdoutUnit, {ftn_text("#chksd CHECKPASSED by     dnadd = "), ftn_real(dnadd)});
            break;
        }
        const bool inLine = raise_shift(&dnadd);
        if (level >= 2) unit_write_list(kStdoutUnit, {ftn_text("#chksd CHECKFAILED reset dnadd = "), ftn_real(dnadd)});
        if (!inLine) {
            haveNewton = false;
            break;
        }
        newtonSw.omega = dnadd;
        newtonStatus = run_setdv(newtonSw, newtonDirs);
    }
    if (const int rc = close_directions(t, secondStatus, haveNewton, level); rc >= 0) return rc;
    const int32_t have = haveNewton ? 1 : 0;
    if (*t.dltrs != 0) {
        init_delta_T(sd.b, second, newton, &have, &t.delr0, t.delta);
        *t.dltrs = 0;
    }
    double nu = 0.0, dFq = 0.0, dFqLP = 0.0, lpx = 0.0, lps = 0.0;
    int32_t k = 0;
    auto lp_step = [&]() {
        sd.delta = *t.delta;
        int32_t st = 0;
        stLPxs_T(sd, second, &lpx, &lps, &dFqLP, &st);
        return static_cast<int>(st);
    };
    int lp = lp_step();
    // Any nonzero status ends the step here and is passed on unchanged.
    if (lp != 0) {
        trace_failed_call("stxsst", "stlpxs");
        return lp;
    }
    for (;;) {
        if (level >= 2) lp_line(dFqLP, lpx);
        bool takeLP = false;
        for (;;) {
            if (level >= 2 && k == 1) {
                lp_line(dFqLP, lpx);
                trial_line(0, 0.0, dFq, *t.alphx);
            }
            if (haveNewton) {
                sd.delta = *t.delta;
                stNUxs_T(sd, current, t.alphx, t.alphs, &dFq);
            } else {
                dFq = 1.0 / DBL_MIN;
            }
            // With ngstep 1 a backward step counts as no predicted change. It then fails the test
            // below whenever the second direction predicts a decrease, so the family moves on.
            if (t.ngstep == 1 && *t.alphx < 0.0) dFq = 0.0;
            if (level >= 2) {
                trial_line(k, nu, dFq, *t.alphx);
                if (k > 0) trial_line(k, nu, dFq, *t.alphx);
            }
            if (dFq <= t.betaq * dFqLP) break;
            nu += t.dnu;
            if (nu >= 1.0) {
                takeLP = true;
                break;
            }
            ++k;
            // Mixing costs no solve but needs both directions. In the other case a new system is
            // solved for this weight, even when the Newton system failed, which gives the step
            // another chance at a usable direction.
            if (t.ivmixm != 0 && haveNewton) {
                blend(n, nu, t.delxn, t.delxp, a.delx);
                blend(mi, nu, t.delsn, t.delsp, a.dels);
                continue;
            }
            SetdvSwitches fam;
            fam.hdmode = t.ivmeth == 0 ? 0 : 1;
            fam.idmeth = t.idmeth;
            fam.dbase = t.dd;
            // With ivmeth 0 the Hessian fades out while the diagonal grows: nu = 0.25 gives
            // Hessian weight 0.75 and diagonal weight 0.25. Otherwise the full Hessian stays and
            // nu scales the diagonal taken from it.
            fam.hweight = t.ivmeth == 0 ? 1.0 - nu : 1.0;
            fam.omega = nu;
            fam.slackFloor = slackFloor;
            fam.columnFloor = columnFloor;
            const int fs = run_setdv(fam, familyDirs);
            if (const int rc = newton_status_exit(fs, level); rc >= 0) return rc;
            if (fs == 0) {
                // The first family system that succeeds stands in for the missing Newton
                // direction. Its multiplier steps are copied from the work arrays too, so that
                // they belong to the same system as the primal direction.
                if (!haveNewton) {
                    copy(n, a.delx, t.delxn), copy(mi, a.dels, t.delsn), copy(m, t.ywrk, a.dely);
                    copy(a.nlo, t.zlwrk, a.delzl), copy(a.nup, t.zuwrk, a.delzu);
                    copy(a.mlo, t.wlwrk, a.delwl), copy(a.mup, t.wuwrk, a.delwu);
                    haveNewton = true;
                }
            } else {
                // Marks the contents of delx as unusable. The next round then gets the huge
                // prediction and moves on to the following weight.
                haveNewton = false;
            }
        }
        // The family is exhausted: the second direction is taken with the lengths and the
        // prediction found by lp_step at the current radius.
        if (takeLP) {
            *t.alphx = lpx, *t.alphs = lps;
            dFq = dFqLP;
            copy(n, t.delxp, a.delx), copy(mi, t.delsp, a.dels);
            *t.ilp = 1;
        }
        trial_point();
        const int ev = run_calfun(t);
        if (ev != 0) {
            trace_failed_call("stxsst", "calfun");
            return ev;
        }
        const double F = merit_at(a.x, t.s, t.gi, t.f);
        Fp = merit_at(t.xt, t.st, t.git, t.ft);
        const double dF = Fp - F;
        if (level >= 2) {
            both_units_write("(a,1pd20.10,a,d20.10)",
                             {ftn_text("F(NEW) = "), ftn_real(Fp), ftn_text(" F(OLD) = "), ftn_real(F)});
            const char* head = *t.ilp == 1 ? "STEP^LP       " : nu == 0.0 ? "NEWTON STEP   " : nullptr;
            if (head)
                both_units_write("(a,a,1pd20.10,a,d20.10)",
                                 {ftn_text(head), ftn_text("  dFq = "), ftn_real(dFq), ftn_text(" dF = "),
                                  ftn_real(dF)});
            else
                both_units_write("(a,i2,a,1pd20.10,a,d20.10)",
                                 {ftn_text("STEP^NU    ("), ftn_int(k), ftn_text(") dFq = "), ftn_real(dFq),
                                  ftn_text(" dF = "), ftn_real(dF)});
        }
        if (dF > t.delcs * dFq) {
            *t.delta /= t.delrs;
            if (level >= 2)
                both_units_write("(a,1pd10.3)", {ftn_text("stxsst: SHRINKED DELTA = "), ftn_real(*t.delta)});
            *t.idlt = 1;
            // Unlike stxsst_entry, which answers 20 here, this loop ends with 0 and leaves the
            // last trial point in place, with neval set as for an accepted step.
            if (*t.delta < kTinyDelta) {
                if (level >= 2) {
                    both_units_write("(a,1pd20.10,a)", {ftn_text("stxsst: Too small delta "), ftn_real(*t.delta),
                                                         ftn_text(" exit trust region loop")});
                    line("stxsst: F(xt) = ", Fp);
                }
                *t.neval = k;
                return 0;
            }
        } else if (dF >= t.delcl * dFq) {
            if (level >= 2) both_units_write("(a,1pd10.3)", {ftn_text("stxsst: KEEP     DELTA = "), ftn_real(*t.delta)});
            *t.idlt = 0;
        } else {
            *t.delta *= t.delrl;
            if (level >= 2)
                both_units_write("(a,1pd10.3)", {ftn_text("stxsst: ENLARGED DELTA = "), ftn_real(*t.delta)});
            *t.idlt = 2;
        }
        if (Fp - (std::fabs(F) + 1.0) * 1e-8 <= F) {
            if (level >= 2) line("stxsst: F(xt) = ", Fp);
            *t.neval = k;
            return 0;
        }
        *t.itm = 1;
        if (level >= 2)
            both_units_write("(a,1pd20.10,a,d20.10)",
                             {ftn_text("RETRY F(NEW) = "), ftn_real(Fp), ftn_text(" F(OLD) = "), ftn_real(F)});
        // The trial was refused, so the step along the second direction is computed afresh with
        // the changed radius before the family is tried again.
        reset_mgfnx();
        lp = lp_step();
        if (lp != 0) {
            trace_failed_call("stxsst", "stlpxs");
            return lp;
        }
    }
}
