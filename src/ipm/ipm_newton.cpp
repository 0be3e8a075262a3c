/*
 * Builds and solves the Newton system of an interior-point step and can check the direction
 * afterwards. newton_items collects the named arrays from the DataPool; setitv eliminates the
 * bound multipliers into diagonals and right-hand side, refreshes the Jacobian and Hessian lists,
 * solves for x, s and y, and recovers the multiplier steps. chkitv puts the direction back into
 * the linearized equations and reports what is left. Replacement routines and the tt3 filler are
 * file-wide state, so they must be set before the solve they are meant for.
 */
#include "ipm/ipm_newton.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "front/numeric_utils.h"
#include "io/result_file.h"
#include "prep/eval_entries.h"
#include "ipm/hessian_update.h"
#include "ipm/ipm_dfmt.h"
#include "ipm/ipm_kernels.h"
#include "ipm/newton_lists.h"
#include "ipm/setrr.h"
#include "ipm/solve1.h"
#include "ipm/step_check.h"
#include "ipm/step_kernels.h"
#include "kelvo/data_pool.h"
#include "kelvo/solve_progress.h"
#include "prep/calc_params.h"
#include "prep/eval_core.h"
#include "prep/inisol.h"
#include "prep/prep_driver.h"
#include "prep/trace_units.h"
#include "prep/work_area.h"
#include "runtime/msg.h"
#include "sparse/dspsi.h"

namespace ipm {

namespace {

const char* const kSrc = "setitv";
// Lower limit for the divisors, so a gap of exactly 0 does not divide by zero.
constexpr double kGapFloor = 1e-50;

DataPool* pool() { return DataPool::instance(); }
// A name that is not in the pool gives null, and the value readers below turn that into 0.
// Optional items can thus be asked for without a test at each call.
int32_t* iref(const char* name) {
    return pool()->exists(name) ? pool()->get(name, kSrc, __LINE__)->intValue() : nullptr;
}
int32_t ival(const char* name) {
    const int32_t* p = iref(name);
    return p ? *p : 0;
}
double dval(const char* name) {
    return pool()->exists(name) ? *pool()->get(name, kSrc, __LINE__)->doubleValue() : 0.0;
}
int32_t* ints(const char* name) {
    return pool()->exists(name) ? pool()->get(name, kSrc, __LINE__)->intArray() : nullptr;
}
double* doubles(const char* name) {
    return pool()->exists(name) ? pool()->get(name, kSrc, __LINE__)->doubleArray() : nullptr;
}

// Replaceable steps: a null member means the built-in routine, as the run_ wrappers below decide
// at each call.
NewtonSeams g_seams;
Tt3Fill g_tt3 = nullptr;

int run_solve1(NewtonSystem& s) { return g_seams.solve1 ? g_seams.solve1(s) : solve1(s); }
int run_solve2(NewtonSystem& s, int* iw, double* dw) {
    return g_seams.solve2 ? g_seams.solve2(s, iw, dw) : solve2(s, iw, dw);
}
int run_hsupdt(int32_t* mgx, const double* x, int32_t* mgy, const double* y, int32_t* maxint, int32_t* maxdou,
               int32_t* iw, double* dw, int32_t* st) {
    return g_seams.hsupdt ? g_seams.hsupdt(mgx, x, mgy, y, maxint, maxdou, iw, dw, st)
                          : hsupdt_entry(mgx, x, mgy, y, maxint, maxdou, iw, dw, st);
}
int run_grupdt(const int32_t* stamp, const double* x, int32_t* iw, double* dw, int32_t* ierr) {
    return g_seams.grupdt ? g_seams.grupdt(stamp, x, iw, dw, ierr) : grupdt(stamp, x, iw, dw, ierr);
}

void add_time(const char* name, float t0) {
    const float dt = timer_now() - t0;
    stat_add_time(name, &dt, static_cast<int>(std::char_traits<char>::length(name)));
}

// Calls fn(class, i, k) for every bound: class 0 lower x, 1 upper x, 2 lower
// s, 3 upper s; i the entry of its class (0-based), k the per-bound entry.
template <class Fn>
void each_bound(const NewtonItems& a, Fn fn) {
    // The running number k follows this order, which erh, scmu and uvwrk share. With nlo = 2 and
    // nup = 1, the first lower slack bound has k = 3.
    const int32_t cnt[4] = {a.nlo, a.nup, a.mlo, a.mup};
    int64_t k = 0;
    for (int c = 0; c < 4; ++c)
        for (int32_t i = 0; i < cnt[c]; ++i, ++k) fn(c, i, k);
}

// The values are copies taken when the reference is made; only dz leads back to the caller's
// array.
struct BoundRef {
    double gap, dual, r;  // gap, multiplier, complementarity residual
    int32_t pos;          // position in the solution vector (1-based)
    double sign;          // +1 lower, -1 upper
    double* dz;           // the direction entry
};

// rcx and rcs hold their lower bounds first and the upper ones after them, hence the offsets nlo
// and mlo. Slacks follow the n variables in the solution: with n = 5, isl[i] = 2 means position 7.
BoundRef bound_ref(const NewtonItems& a, int c, int32_t i) {
    switch (c) {
        case 0: return {a.dgxl[i], a.zl[i], a.rcx[i], a.ixl[i], 1.0, a.delzl + i};
        case 1: return {a.dgxu[i], a.zu[i], a.rcx[a.nlo + i], a.ixu[i], -1.0, a.delzu + i};
        case 2: return {a.dgsl[i], a.wl[i], a.rcs[i], a.n + a.isl[i], 1.0, a.delwl + i};
        default: return {a.dgsu[i], a.wu[i], a.rcs[a.mlo + i], a.n + a.isu[i], -1.0, a.delwu + i};
    }
}

// Entries the Jacobian list holds after clanl1 (rows 1..m of the gradient
// matrix, at most cap).
int32_t listed_jacobian_count(int32_t m, int32_t cap) {
    // ig is read from entry 1, so the rows 1 to m span ig[1] up to ig[m + 1]. The result is held
    // between 0 and cap.
    const int32_t* ig = ival("neg") > 0 ? ints("ig") : nullptr;
    if (!ig || m <= 0) return 0;
    return std::max(0, std::min(cap, ig[m + 1] - ig[1]));
}

// Releases the direction arrays of the full-system refinement and records
// the time of the call on every way out.
struct CallEnd {
    float t0;
    // Set once the arrays are bound, so a call that bound nothing releases nothing.
    bool attached = false;
    ~CallEnd() {
        if (attached) setrr_release();
        add_time("setitv", t0);
    }
};

}  // namespace

// The semidefinite passes of the right-hand side.
void sdp_rhs(const NewtonItems& a) {
    const SetitvSdpItems& q = a.sdp;
    double* w = q.az;
    // Without the work vector or the block orders, b stays as it is.
    if (!w || !q.adim) return;
    const int32_t n = a.n;
    // Adds factor times the product of the constraint matrices with M to the first n entries of b,
    // block by block. The three uses below add emu times the xx1 product and subtract those of zz
    // and tt3.
    auto pass = [&](const double* M, double factor, bool fill) {
        // Blocks lie one after another with d * d entries each: orders 2 and 3 start at 0 and 4.
        int64_t off = 0;
        for (int32_t k = 1; k <= q.nblk; ++k) {
            const int32_t d = q.adim[k - 1];
            // A block whose fill fails adds nothing, but the offset must still move past it or the
            // later blocks would be read from the wrong place.
            if (fill && g_tt3(q, a.x, n, k, off, q.tt3) != 0) {
                off += static_cast<int64_t>(d) * d;
                continue;
            }
            atprodsdp(q.arow, q.acol, q.aval, q.amat, q.alen, M, n, d, w, k, off);
            for (int32_t j = 0; j < n; ++j) a.b[j] += factor * w[j];
            off += static_cast<int64_t>(d) * d;
        }
    };
    pass(q.xx1, a.emu, false);
    pass(q.zz, -1.0, false);
    if (g_tt3 && q.tt3) pass(q.tt3, -1.0, true);
}

// The struct is copied, so the caller's need not live on; null brings all built-in routines back.
void newton_set_seams(const NewtonSeams* s) { g_seams = s ? *s : NewtonSeams(); }
const NewtonSeams& newton_seams() { return g_seams; }
void setitv_set_tt3_fill(Tt3Fill f) { g_tt3 = f; }

// Takes a snapshot: scalars are copied, arrays are referred to where they lie. It has to be taken
// again after a value such as emu changes or an array is registered anew.
NewtonItems newton_items() {
    NewtonItems a;
    a.uvwrk = doubles("uvwrk");
    a.emu = dval("emu");
    a.erh = doubles("erh");
    a.scmu = doubles("scmu");
    a.n = ival("n"), a.nl = ival("nl"), a.nu = ival("nu"), a.nlu = ival("nlu"), a.nf = ival("nf");
    a.nlo = ival("nlo"), a.nup = ival("nup");
    a.m = ival("m"), a.me = ival("me"), a.mlo = ival("mlo"), a.mup = ival("mup"), a.mi = ival("mi");
    a.mgx = iref("mgx"), a.mgy = iref("mgy");
    a.x = doubles("x"), a.y = doubles("y");
    a.zl = doubles("zl"), a.zu = doubles("zu"), a.wl = doubles("wl"), a.wu = doubles("wu");
    a.dgxl = doubles("dgxl"), a.dgxu = doubles("dgxu"), a.dgsl = doubles("dgsl"), a.dgsu = doubles("dgsu");
    a.dgx = doubles("dgx"), a.dgs = doubles("dgs");
    a.ixl = ints("ixl"), a.ixu = ints("ixu"), a.isl = ints("isl"), a.isu = ints("isu");
    a.rcx = doubles("rcx"), a.rcs = doubles("rcs"), a.rlx = doubles("rlx"), a.rls = doubles("rls");
    a.re = doubles("re");
    a.nanmx1 = ival("nanmx1"), a.iarw1 = ints("iarw1"), a.jacl1 = ints("jacl1"), a.anl1 = doubles("anl1");
    a.nhnmx1 = ival("nhnmx1"), a.ihrw1 = ints("ihrw1"), a.jhcl1 = ints("jhcl1"), a.hnl1 = doubles("hnl1");
    a.irmeth = ival("irmeth"), a.dvmg = dval("dvmg"), a.irhmth = ival("irhmth"), a.adval = dval("adval");
    a.idefc = ints("idefc"), a.irdf = iref("irdf");
    a.delx = doubles("delx"), a.dels = doubles("dels"), a.dely = doubles("dely");
    a.delzl = doubles("delzl"), a.delzu = doubles("delzu"), a.delwl = doubles("delwl"), a.delwu = doubles("delwu");
    a.b = doubles("b"), a.sol = doubles("sol"), a.solsc = doubles("solsc"), a.sol0 = doubles("sol0");
    a.b0 = doubles("b0");
    a.maxint = iref("maxint"), a.maxdou = iref("maxdou"), a.iw = ints("iw"), a.dw = doubles("dw");
    SetitvSdpItems& q = a.sdp;
    q.issdp = ival("issdp");
    // Outside semidefinite mode these fields keep their defaults and sdp_rhs is not called.
    if (q.issdp == 1) {
        q.nblk = ival("nblk"), q.isnlsdp = ival("isnlsdp");
        q.adim = ints("adim"), q.ahead = ints("ahead"), q.arow = ints("arow"), q.acol = ints("acol");
        q.aval = doubles("aval"), q.amat = ints("amat"), q.alen = iref("alen");
        q.xx1 = doubles("xx1"), q.zz = doubles("zz"), q.tt3 = doubles("tt3"), q.az = doubles("az");
        q.anzero = ints("anzero"), q.nnzero = iref("nnzero"), q.ahzero = ints("ahzero");
        q.xlen = iref("xlen"), q.xrow = ints("xrow"), q.xcol = ints("xcol"), q.xval = doubles("xval");
        q.xhead = ints("xhead"), q.ipfc = ints("ipfc");
        // The mapped lists exist once the trust-region step made them.
        q.xhrow = ints("xhrowKelvo"), q.xhcol = ints("xhcolKelvo"), q.xhval = doubles("xhval");
        // The count is taken over only when all three lists exist, so a nonzero nexh implies
        // usable pointers.
        q.nexh = q.xhrow && q.xhcol && q.xhval ? ival("nexh") : 0;
    }
    return a;
}

// For each variable j, out[j - 1] becomes the sum over the stored entries of its matrix in block
// k, each times the matching entry of M. Row, column and list positions are 1-based, and offset is
// where block k starts in M.
int atprodsdp(const int32_t* arow, const int32_t* acol, const double* aval, const int32_t* amat,
              const int32_t* alen, const double* M, int32_t n, int32_t dim, double* out, int32_t k,
              int64_t offset) {
    const double* B = M + offset;
    // Each block has n + 1 list starts, the last one closing variable n. With n = 3, block 2
    // begins at index 4.
    const int64_t base = static_cast<int64_t>(k - 1) * (n + 1);
    // Caps the ranges at the list length; a null alen means no cap.
    const int64_t last = alen ? *alen : INT64_MAX;
    for (int32_t j = 1; j <= n; ++j) {
        double t = 0.0;
        const int64_t from = amat[base + j - 1], to = std::min<int64_t>(amat[base + j] - 1, last);
        for (int64_t e = from; e <= to; ++e) {
            const int64_t r = arow[e - 1], c = acol[e - 1];
            const double v = aval[e - 1];
            const double mrc = B[(r - 1) + (c - 1) * dim];
            // An off-diagonal entry is stored once but stands for two places: the value 2 at
            // (1,2), with 3 in both places of M, adds 2 * (3 + 3) = 12.
            t += r == c ? v * mrc : v * (mrc + B[(c - 1) + (r - 1) * dim]);
        }
        out[j - 1] = t;
    }
    return 0;
}

// The return value is always 0 and the outcome is in *ier, which is written on failure only, so
// the caller must set it to 0 beforehand. Codes set here are 2, 5, 10 and 39, besides whatever the
// backsolve reports. The arrays dgx, dgs and b are overwritten on each call that gets past the
// switch check.
int setitv(const SetitvSwitches& sw, const NewtonItems& a, int32_t* ier) {
    const int32_t n = a.n, m = a.m, mi = a.mi;
    int dyn = 0;
    get_dynamic_scaling_state(&dyn);
    CallEnd end{timer_now()};
    // In this combination the solver layer writes the direction itself, so its arrays must be
    // bound before the solve. Adding to an earlier direction is not supported there and ends the
    // run.
    if (sw.factor != 0 && dyn != 0) {
        if (sw.addvec != 0) {
            unit_write_list(kStdoutUnit, {ftn_text("setitv: factor & addvec not assumed case.")});
            fatal_exit();
        }
        setrr_bind_direction(a.delx, a.dels, a.dely);
        setrr_bind_bound_duals(1, a.delzl, a.delzu, a.delwl, a.delwu);
        end.attached = true;
    }
    // Read once, so the matrix and the later recovery of the multiplier steps use the same
    // formula.
    const bool ie = ie_status_on() != 0;

    // Diagonals and the right-hand side share the divisor of each bound.
    for (int32_t j = 0; j < n; ++j) a.dgx[j] = sw.delta;
    for (int32_t i = 0; i < mi; ++i) a.dgs[i] = 0.0;
    // b holds n dual rows, then mi slack rows, then m primal rows; sol has the same layout. These
    // lines assign, and the bound and semidefinite terms are added afterwards.
    for (int32_t j = 0; j < n; ++j) a.b[j] = -sw.wdual * a.rlx[j];
    for (int32_t i = 0; i < mi; ++i) a.b[n + i] = -sw.wdual * a.rls[i];
    for (int32_t k = 0; k < m; ++k) a.b[n + mi + k] = sw.wprim * a.re[k];
    // Eliminates each bound's multiplier. A lower bound with gap 0.5, multiplier 2 and residual
    // 0.1 adds 2 / 0.5 = 4 to its diagonal and, with wcomp 1, subtracts 0.1 / 0.5 = 0.2 from b.
    // Several bounds on the same entry add up.
    each_bound(a, [&](int c, int32_t i, int64_t k) {
        const BoundRef r = bound_ref(a, c, i);
        double v = r.dual, D = std::max(r.gap, kGapFloor);
        if (ie) {
            // In IE mode the divisor is sqrt(t^2 + gap^2) rather than the gap, and ieSlope
            // supplies the matching numerator. A negative gap therefore still gives a positive
            // divisor.
            double t = a.emu * a.scmu[k], g = r.gap, e = a.erh[k], z = r.dual;
            D = std::max(std::sqrt(t * t + g * g), kGapFloor);
            v = ieSlope(&g, &z, &e, &t);
        }
        double* diag = r.pos <= n ? &a.dgx[r.pos - 1] : &a.dgs[r.pos - n - 1];
        *diag += v / D;
        a.b[r.pos - 1] -= r.sign * sw.wcomp * r.r / D;
    });
    if (a.sdp.issdp == 1) sdp_rhs(a);

    // Jacobian and Hessian lists at the point.
    int32_t st = 0;
    // The gradients are brought to the point before clanl1 lists them. A failure skips the
    // listing, and both cases end in the same exit with code 10.
    run_grupdt(a.mgx, a.x, a.iw, a.dw, &st);
    int64_t nJac = 0, nHess = 0;
    if (st == 0) {
        const bool has = ival("neg") > 0;
        clanl1(m, has ? ints("ig") : nullptr, ints("jg"), doubles("ag"), a.nanmx1, a.iarw1, a.jacl1, a.anl1, &nJac,
               &st);
    }
    if (st != 0) {
        trace_failed_call("setitv", "clanl1");
        *ier = 10;
        return 0;
    }
    // The Hessian depends on the multipliers too, hence both point numbers, mgx and mgy.
    run_hsupdt(a.mgx, a.x, a.mgy, a.y, a.maxint, a.maxdou, a.iw, a.dw, &st);
    if (st == 0) {
        const bool has = ival("neh") > 0;
        clhnl1(n, has ? ints("j2h") : nullptr, ints("j1h"), doubles("ah"), a.nhnmx1, a.ihrw1, a.jhcl1, a.hnl1,
               &nHess, &st);
    }
    if (st != 0) {
        trace_failed_call("setitv", "clhnl1");
        *ier = 10;
        return 0;
    }

    // Solves with the factors the solver still holds and just a new right-hand side, so a call
    // with factor set must have come before. The blocks n + mi and m must have the same sizes as
    // then.
    if (sw.factor == 0) {
        const float t0 = timer_now();
        int e = 0;
        solve1_solver().dspsl(2, n + mi, m, a.b, a.sol, &e);
        add_time("setitv:dspsl(2)", t0);
        if (e != 0) {
            unit_write_list(kStdoutUnit, {ftn_text("setitv: Error in backsolve")});
            *ier = e;
        }
    } else {
        NewtonSystem s;
        s.n = n, s.m = m, s.mi = mi;
        s.x = a.x, s.y = a.y, s.dgx = a.dgx, s.dgs = a.dgs;
        s.il = ints("il"), s.jl = ints("jl"), s.al = doubles("al"), s.nel = ival("nel");
        s.neq = ival("neq"), s.neqi = ival("neqi");
        if (s.neq > 0) {
            s.j2q = ints("j2q"), s.j1q = ints("j1q"), s.ipq = ints("ipq"), s.iq = ints("iq"), s.aq = doubles("aq");
            const NewtonSizes& z = newton_sizes;
            // The hx positions in newton_sizes are 1-based within iw and dw, hence the - 1. They
            // are used only when there are entries and both work arrays exist.
            if (a.iw && a.dw && z.nehx > 0) {
                s.hxptr = a.iw + (z.hxptr - 1), s.hxrow = a.iw + (z.hxrow - 1), s.hxcol = a.iw + (z.hxcol - 1);
                s.hxval = a.dw + (z.hxval - 1);
            }
        }
        s.nanmx1 = static_cast<int32_t>(nJac), s.iarw1 = a.iarw1, s.jacl1 = a.jacl1, s.anl1 = a.anl1;
        s.nhnmx1 = static_cast<int32_t>(nHess), s.ihrw1 = a.ihrw1, s.jhcl1 = a.jhcl1, s.hnl1 = a.hnl1;
        s.hessMode = calcprm::iquas;
        s.hessScale = 1.0;
        s.idefc = a.idefc;
        s.sdp = &a.sdp;
        const int32_t* kinds = ints("ihknd");
        // Entry 0 of the list is skipped. The shift is made only for an existing list, so that
        // null remains recognizable as null.
        s.nonlinearRow = kinds ? kinds + 1 : nullptr;
        s.colNumber = ints("iprc");
        const int32_t* rows = ints("iprr");
        s.rowNumber = rows ? rows + 1 : nullptr;
        s.irmeth = a.irmeth, s.irhmth = a.irhmth, s.adval = a.adval, s.irdf = a.irdf;
        s.b = a.b, s.sol = a.sol, s.sol0 = a.sol0, s.b0 = a.b0;
        int rc;
        if (calcprm::iquas == 3) {
            rc = run_solve2(s, a.iw, a.dw);
        } else {
            const float t0 = timer_now();
            rc = run_solve1(s);
            add_time("setitv:solve1", t0);
        }
        // The particular codes are tested before the general nonzero case, which would otherwise
        // turn them all into 10.
        if (rc == 50) {
            if (get_output_level() >= 2) both_units_write("(a)", {ftn_text("setitv: Anl DEVIATED")});
            *ier = 5;
            return 0;
        }
        if (rc == 2) {
            *ier = 2;
            return 0;
        }
        if (rc == dspsi_overflow) {
            // The Newton system's entries pass the range of doubles: the
            // data exceed what the method can carry, no internal fault.
            *ier = 39;
            return 0;
        }
        if (rc != 0) {
            trace_failed_call("setitv", "solve1");
            *ier = 10;
            return 0;
        }
    }

    if (sw.factor != 0 && dyn != 0) return 0;  // the solver layer left the direction; released on the way out
    const double* sx = a.sol;
    const double* ss = a.sol + n;
    const double* sy = a.sol + n + mi;
    // A plain solve replaces the direction; with addvec the solution is a correction, and delx to
    // delwu must already hold the direction it adds to.
    if (sw.addvec == 0) {
        std::copy(sx, sx + n, a.delx);
        std::copy(ss, ss + mi, a.dels);
        std::copy(sy, sy + m, a.dely);
        // Undoes the elimination bound by bound. For the lower bound with gap 0.5, multiplier 2
        // and residual 0.1, a solution entry of 0.1 gives (-0.2 - 0.1) / 0.5 = -0.6. At an upper
        // bound the sign flips delta, since a growing x closes that gap.
        each_bound(a, [&](int c, int32_t i, int64_t k) {
            const BoundRef r = bound_ref(a, c, i);
            const double delta = r.sign * a.sol[r.pos - 1];
            if (!ie) {
                *r.dz = (-r.dual * delta - r.r) / std::max(r.gap, kGapFloor);
                return;
            }
            double t = a.emu * a.scmu[k], g = r.gap;
            const double R = std::max(std::sqrt(t * t + g * g), kGapFloor);
            // uvwrk takes the place of v / R, which is why only the residual is divided here.
            if (sw.useuv != 0) {
                *r.dz = -a.uvwrk[k] * delta - r.r / R;
            } else {
                // The same value as ieSlope gave the diagonal, rearranged: ieWeight is 1 - g / R.
                // With g = 3, t = 4, erh = 2 and multiplier 2, it is 0.4 + 1.2 = 1.6. The two must
                // agree, or the recovered step would not fit the solved system.
                const double v = 0.5 * a.erh[k] * ieWeight(&t, &g) + r.dual * g / R;
                *r.dz = (-v * delta - r.r) / R;
            }
        });
    } else {
        for (int32_t j = 0; j < n; ++j) a.delx[j] += sx[j];
        for (int32_t i = 0; i < mi; ++i) a.dels[i] += ss[i];
        for (int32_t k = 0; k < m; ++k) a.dely[k] += sy[k];
        each_bound(a, [&](int c, int32_t i, int64_t) {
            const BoundRef r = bound_ref(a, c, i);
            const double delta = r.sign * a.sol[r.pos - 1];
            *r.dz += (-r.dual * delta - r.r) / std::max(r.gap, kGapFloor);
        });
    }
    return 0;
}

// Runs one step with the default switches on the items now in the pool and answers the code.
int setitv_entry() {
    int32_t ier = 0;
    setitv(SetitvSwitches(), newton_items(), &ier);
    return ier;
}

// Measures how well the direction fulfils the linearized dual and primal equations. It answers 20
// when wcv is too short, or the code of a failed evaluation. Large residuals do not change the
// answer; they only show in the report at output level 3 and above.
int chkitv(const NewtonItems& a, int32_t nwcv, double* wcv) {
    const int32_t n = a.n, m = a.m, mi = a.mi;
    const int32_t lengths[5] = {n, n, n, mi, m};
    int32_t ptr[5], endp = 0;
    const int32_t first = 1, k = 5;
    // Gives the 1-based starts of the five pieces and the first free position. With n = 3, mi = 2
    // and m = 4 they are 1, 4, 7, 10, 12 and 16, so wcv needs 15 entries.
    prefix_offsets(&first, &k, lengths, ptr, &endp);
    if (endp - 1 > nwcv) {
        unit_write(kStdoutUnit, "(a,i5,a,i5)",
                   {ftn_text("chkitv: nwcv ("), ftn_int(nwcv), ftn_text(") is too short. idst = "), ftn_int(endp)});
        return 20;
    }
    double* hdx = wcv + (ptr[0] - 1);
    double* jty = wcv + (ptr[1] - 1);
    double* vx = wcv + (ptr[2] - 1);
    double* vs = wcv + (ptr[3] - 1);
    double* pr = wcv + (ptr[4] - 1);
    int32_t stamp = -5, ier = 0;
    calgdx(&stamp, a.x, a.mgy, a.y, a.delx, hdx, a.maxint, a.maxdou, a.iw, a.dw, &ier);
    if (ier != 0) {
        trace_failed_call("chkitv", "calgdx");
        return ier;
    }
    // The number is passed by pointer, so it is set again before the second evaluation.
    stamp = -5;
    atprod_entry(&stamp, a.x, a.dely, jty, a.maxint, a.maxdou, a.iw, a.dw, &ier);
    if (ier != 0) {
        trace_failed_call("chkitv", "atprod");
        return ier;
    }
    step_check_dual_vector(n, a.nlo, a.nup, a.ixl, a.ixu, a.delzl, a.delzu, mi, a.mlo, a.mup, a.isl, a.isu, a.delwl,
                           a.delwu, vx, vs);
    // The slack part reads the inequality multipliers' steps from position
    // n on: put them at the start of the row vector, which follows vs.
    std::copy(a.dely + a.me, a.dely + a.me + mi, pr);
    double s1 = 0.0, s2 = 0.0;
    // Shifting pr back by n makes index n land on its first entry, where the inequality steps were
    // just put.
    chkrlv(n, mi, hdx, jty, vx, a.rlx, pr - n, vs, a.rls, &s1, &s2);
    const bool trace = get_output_level() >= 3;
    if (trace)
        unit_write(kReportUnit, "(a,a,a,a)",
                   {ftn_text("chkitv: |rlx+d(rlx)|: "), ftn_text(ipm_dfmt(s1, 20, 10).c_str()),
                    ftn_text("|rls+d(rls)|: "), ftn_text(ipm_dfmt(s2, 20, 10).c_str())});
    // J dx with -ds in the inequality rows.
    for (int32_t i = 0; i < m; ++i) pr[i] = 0.0;
    // The row vector is used a second time here; the multiplier steps in it are no longer needed
    // after chkrlv. Equality rows come first, so the slacks start at me.
    for (int32_t i = 0; i < mi; ++i) pr[a.me + i] = -a.dels[i];
    JacobianData j;
    j.m = m, j.n = n;
    j.il = ints("il"), j.jl = ints("jl"), j.al = doubles("al"), j.nel = ival("nel");
    j.neq = ival("neq"), j.neqi = ival("neqi");
    if (j.neq > 0) j.j2q = ints("j2q"), j.j1q = ints("j1q"), j.ipq = ints("ipq"), j.iq = ints("iq"), j.aq = doubles("aq");
    // Without the il list the linear part is empty, and the product below runs over the listed
    // entries alone.
    if (!j.il) j.nel = 0, j.m = 0;
    // nanmx1 in the items is the capacity of the list, so the number of entries actually filled is
    // worked out from ig.
    j.nanmx1 = listed_jacobian_count(m, a.nanmx1), j.iarw1 = a.iarw1, j.jacl1 = a.jacl1, j.anl1 = a.anl1;
    if (j.il) {
        jacobian_product_add(j, a.x, a.delx, pr);
    } else {
        for (int32_t t = 0; t < j.nanmx1; ++t) pr[a.iarw1[t] - 1] += a.anl1[t] * a.delx[a.jacl1[t] - 1];
    }
    double e1 = 0.0, e2 = 0.0;
    step_check_sums(a.me, mi, a.re, pr, &e1, &e2);
    if (trace)
        unit_write(kReportUnit, "(a,a,a,a)",
                   {ftn_text("chkitv: |re +(Ae)dx|: "), ftn_text(ipm_dfmt(e1, 20, 10).c_str()),
                    ftn_text("|re +(Ai)dx|: "), ftn_text(ipm_dfmt(e2, 20, 10).c_str())});
    return 0;
}

int chkitv_entry() {
    const NewtonItems a = newton_items();
    return chkitv(a, ival("nwcv"), doubles("wcv"));
}

int announce_nonlinear_rows() {
    // The sizes follow the split of the Newton system: n + mi for x and s together, then m rows.
    int nin = ival("n") + ival("mi"), min = ival("m"), ierr = 0;
    dspsi_set_nonlinear_rows(&nin, &min, ints("ihknd"), &ierr);
    return 0;
}

}  // namespace ipm
