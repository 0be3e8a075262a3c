// The first primal-dual point of the line-search family: starting values,
// bound multipliers balanced against the distances to the bounds, emu, rho
// and the per-bound targets, with the measurement of the function data
// (scaling-off mode) and the restart from a loaded point.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#include "io/result_file.h"
#include "ipm/barrier_updates.h"
#include "prep/eval_entries.h"
#include "ipm/ipm_dfmt.h"
#include "ipm/ipm_kernels.h"
#include "ipm/ipm_start.h"
#include "ipm/step_kernels.h"
#include "kelvo/data_pool.h"
#include "kelvo/solve_progress.h"
#include "prep/core_settings.h"
#include "prep/trace_units.h"
#include "prep/work_area.h"

namespace {

const char* const kSrc = "mncCalled";
// A variable bound at or beyond this magnitude counts as infinite in varini and gets the tiny
// kFloor multiplier instead of one based on distance.
constexpr double kInfBound = 1e49;
// Serves twice: as the multiplier of an infinite variable bound, and as the smallest slack
// distance that emu is divided by, which keeps that quotient free of a zero divisor.
constexpr double kFloor = 1e-50;

std::string i_col(long long v, int w) {
    char b[32];
    std::snprintf(b, sizeof b, "%*lld", w, v);
    return b;
}

void console(const std::string& rec) { unit_write(kStdoutUnit, "(a)", {ftn_text(rec.c_str())}); }
void both(const std::string& rec) { both_units_write("(a)", {ftn_text(rec.c_str())}); }
void report(const std::string& rec) {
    if (report_unit_connected()) unit_write(kReportUnit, "(a)", {ftn_text(rec.c_str())});
}

// Multiplier of a bound at distance d (steps 9 and 10).
double start_multiplier(double d) { return d > 100.0 ? 100.0 / d : 1.0; }

// A loaded multiplier folded into (0, 2E) around the target E.
double fold(double v, double e) {
    // A negative value is mirrored to positive but capped at half the target: with e = 10, -3
    // gives 3 and -8 gives 5.
    if (v < 0.0) return std::min(-v, e / 2.0);
    // A value above the target is reflected below it, and the floor of 1 stops a far one from
    // turning negative: with e = 10, 15 gives 5, while 25 would give -5 and becomes 1.
    if (v > e) return std::max(2.0 * e - v, 1.0);
    return v;
}

// Restart: targets, the point moved off its bounds, multipliers folded.
int restart(VariniArgs& a, int32_t* status) {
    // Each count covers the one-sided entries first and the boxed ones after them. So k > nl marks
    // a boxed variable, and its partner in xu sits at nu + (k - nl), counted from 1. The rows
    // follow the same layout with ml and mu.
    const int32_t nlo = a.nlo(), nup = a.nup(), mlo = a.mlo(), mup = a.mup();
    unit_write_list(kStdoutUnit, {ftn_text("RESTART MODE INITIALIZE (V071225)")});
    // Must run before e is read, since the target for the whole restart is taken from erhini.
    getErhiniRestart(a.erhini);
    const double e = *a.erhini;
    unit_write_list(kStdoutUnit, {ftn_text("erhini (restart) = "), ftn_real(e)});
    // Summed in 64 bits so that four large 32-bit counts cannot overflow.
    const int64_t nb = static_cast<int64_t>(nlo) + nup + mlo + mup;
    for (int64_t k = 0; k < nb; ++k) a.erh[k] = e, a.scmu[k] = 1.0;
    // With ipmflg 2 the point keeps its place even on a bound; distances, multipliers and emu are
    // still reset below.
    const bool move = a.ipmflg != 2;
    // A value too close to its bound goes 1 inside, but never past the
    // middle of a range (a boxed entry follows the one-sided ones).
    for (int32_t k = 1; k <= nlo; ++k) {
        double& v = a.x[a.ixl[k - 1] - 1];
        const double lo = a.xl[k - 1];
        if (move && v - lo <= 1e-8) {
            double t = lo + 1.0;
            // For a boxed variable with bounds 0 and 1, one unit inside would land on the upper
            // bound, so the midpoint 0.5 is taken instead.
            if (k > a.nl) t = std::min(t, (lo + a.xu[a.nu + (k - a.nl) - 1]) / 2.0);
            v = t;
        }
    }
    // Runs after the lower pass and reads the x that pass may have moved. A boxed entry is pushed
    // down here only if it is still within 1e-8 of its upper bound.
    for (int32_t k = 1; k <= nup; ++k) {
        double& v = a.x[a.ixu[k - 1] - 1];
        const double up = a.xu[k - 1];
        if (move && up - v < 1e-8) {
            double t = up - 1.0;
            // The larger of the two candidates wins here: bounds 0 and 1 give max(0, 0.5) = 0.5,
            // and bounds 0 and 10 give max(9, 5) = 9.
            if (k > a.nu) t = std::max(t, (a.xl[a.nl + (k - a.nu) - 1] + up) / 2.0);
            v = t;
        }
    }
    // The row bounds in fn already went through sclf00, so the slacks are compared with them in
    // the same scaling.
    const double* gl = a.fn.gl;
    const double* gu = a.fn.gu;
    for (int32_t k = 1; k <= mlo; ++k) {
        double& v = a.s[a.isl[k - 1] - 1];
        const double lo = gl[k - 1];
        if (move && v - lo < 1e-8) {
            double t = lo + 1.0;
            if (k > a.ml) t = std::min(t, (lo + gu[a.mu + (k - a.ml) - 1]) / 2.0);
            v = t;
        }
    }
    for (int32_t k = 1; k <= mup; ++k) {
        double& v = a.s[a.isu[k - 1] - 1];
        const double up = gu[k - 1];
        if (move && up - v < 1e-8) {
            double t = up - 1.0;
            if (k > a.mu) t = std::max(t, (gl[a.ml + (k - a.mu) - 1] + up) / 2.0);
            v = t;
        }
    }
    // The distances of the final point (a boxed entry moved by its upper
    // pass has a new lower distance too).
    for (int32_t k = 0; k < nlo; ++k) a.dgxl[k] = a.x[a.ixl[k] - 1] - a.xl[k];
    for (int32_t k = 0; k < nup; ++k) a.dgxu[k] = a.xu[k] - a.x[a.ixu[k] - 1];
    for (int32_t k = 0; k < mlo; ++k) a.dgsl[k] = a.s[a.isl[k] - 1] - gl[k];
    for (int32_t k = 0; k < mup; ++k) a.dgsu[k] = gu[k] - a.s[a.isu[k] - 1];
    // Folding needs no distances, only the common target e, so the multipliers may be treated
    // after the point is final.
    for (int32_t k = 0; k < nlo; ++k) a.zl[k] = fold(a.zl[k], e);
    for (int32_t k = 0; k < nup; ++k) a.zu[k] = fold(a.zu[k], e);
    for (int32_t k = 0; k < mlo; ++k) a.wl[k] = fold(std::fabs(a.wl[k]), e);
    for (int32_t k = 0; k < mup; ++k) a.wu[k] = fold(a.wu[k], e);
    *a.emu = 1e-7;
    unit_write_list(kStdoutUnit, {ftn_text("axis emu = "), ftn_real(*a.emu)});
    *a.mgx += 1;
    int32_t ier = 0;
    // The f and gi computed earlier in varini belong to the starting x, so they are evaluated
    // again at the restart point.
    ipm_start_eval().calfun(a.mgx, a.x, a.gi, a.f, a.maxint, a.maxdou, a.iw, a.dw, &ier);
    if (ier != 0) {
        // Failure travels through *status; the return value is 0 here as well. mrstrt is not set
        // on this path, so a caller must look at the status first.
        trace_failed_call("varini", "calfun");
        *status = 10;
        return 0;
    }
    *a.mrstrt = 1;
    return 0;
}

}  // namespace

// One shared set of callbacks, built on the first call with the real entry points. It is returned
// by reference, so an assignment to a member redirects every later evaluation in varini, sclf and
// restart.
IpmStartEval& ipm_start_eval() {
    static IpmStartEval e{calfun_entry, grdobj_entry, atprod_entry};
    return e;
}

// Divides the objective by *fa and the rows by *fc, in place, across every array that carries
// those units. Both must be nonzero. With *fa = 4 and *fc = 2, an objective coefficient 8 becomes
// 2 and a row bound 10 becomes 5.
int sclf00(const double* fa, const double* fc, IpmFunctionData& d) {
    if (get_output_level() >= 2) both("sclf00: f is SCALED dfnrm  = " + ipm_dfmt(*fa, 10, 3) + " ginrm = " + ipm_dfmt(*fc, 10, 3));
    const double a = 1.0 / *fa, b = 1.0 / *fc;
    // scvr has m + 1 entries, with the objective at 0 and the rows from 1. The factors multiply
    // what is there, so repeated scalings accumulate.
    for (int32_t i = 1; i <= d.m; ++i) d.scvr[i] *= b;
    d.scvr[0] *= a;
    for (int32_t i = 0; i < d.me; ++i) d.ge[i] *= b;
    for (int32_t i = 0; i < d.mlo; ++i) d.gl[i] *= b;
    for (int32_t i = 0; i < d.mup; ++i) d.gu[i] *= b;
    // Slacks are measured against gl and gu, so they must shrink by the same factor or their
    // distances would change meaning.
    for (int32_t i = 0; i < d.mi; ++i) d.s[i] *= b;
    // il holds 1-based starts for rows 0 to m, so it needs m + 2 entries. With il[0] = 1 and il[1]
    // = 3, al[0] and al[1] belong to the objective and take the factor a. A null il or al skips
    // the block.
    if (d.il && d.al)
        for (int32_t r = 0; r <= d.m; ++r)
            for (int32_t e = d.il[r]; e < d.il[r + 1]; ++e) d.al[e - 1] *= r == 0 ? a : b;
    // Here each entry names its own row in iq, with 0 for the objective, so no row starts are
    // needed.
    if (d.iq && d.aq)
        for (int32_t t = 0; t < d.nq; ++t) d.aq[t] *= d.iq[t] == 0 ? a : b;
    return 0;
}

// Measures the gradient and the row values at x for the log only, then applies unit factors, so
// the problem data keep their values. A failed gradient ends it with status 10.
int sclf(VariniArgs& a, int32_t* status) {
    const int level = get_output_level();
    int32_t ier = 0;
    ipm_start_eval().grdobj(a.mgx, a.x, a.df, a.maxint, a.maxdou, a.iw, a.dw, &ier);
    if (ier != 0) {
        trace_failed_call("sclf", "grdobj");
        *status = 10;
        return 0;
    }
    // The mean is taken over entries above epsmch, so a sparse gradient is not diluted: df = (3,
    // 0, -5) gives 8 / 2 = 4 rather than 8 / 3.
    int32_t nnz = 0;
    for (int32_t i = 0; i < a.n; ++i)
        if (std::fabs(a.df[i]) > coretol::epsmch) ++nnz;
    // An all-zero gradient would otherwise divide by zero; with this it yields the lower limit 1.
    nnz = std::max(nnz, 1);
    const double dfnrm = std::max(vec_asum(&a.n, a.df) / nnz, 1.0);
    if (level >= 2)
        both("#nonz(df) = " + i_col(nnz, 8) + " n = " + i_col(a.n, 8) + " dfnrm = " + ipm_dfmt(dfnrm, 10, 3));
    // A failed evaluation only leaves the measure out: the caller's own
    // evaluation that follows reports it.
    ipm_start_eval().calfun(a.mgx, a.x, a.gi, a.f, a.maxint, a.maxdou, a.iw, a.dw, &ier);
    // After a failed evaluation gi is not read, and the sum 0 makes ginrm 1. The divisor max(m, 1)
    // covers a problem without rows.
    const double gsum = ier == 0 ? vec_asum(&a.m, a.gi) : 0.0;
    const double ginrm = std::max(gsum / std::max(a.m, 1), 1.0);
    if (level >= 2) {
        if (ier == 0) both("d1nrm(m,gi) = " + ipm_dfmt(gsum, 17, 10) + " m = " + i_col(a.m, 8));
        both("|f| = " + ipm_dfmt(dfnrm, 10, 3) + " |g| = " + ipm_dfmt(ginrm, 10, 3) +
             " BUT reset them to UNITY scaling off mode");
    }
    // Both factors are 1, whatever was measured above.
    const double one = 1.0;
    sclf00(&one, &one, a.fn);
    reset_mggx();
    if (a.fn.sfr) ipm_set_scales(a.fn.scvr, a.fn.sfr);
    return 0;
}

// Builds the whole cold start first and only then tries a saved point, so a failed load leaves a
// usable start behind. The order matters: x before the evaluations, gi before the slacks, emu and
// the slacks before the row multipliers. The caller supplies erhini beforehand when ie_status_on
// is set.
int varini(VariniArgs& a, int32_t* status) {
    *status = 0;
    const int level = get_output_level();
    const int32_t nlo = a.nlo(), nup = a.nup(), mlo = a.mlo(), mup = a.mup();
    // 1-2. Starting x, cleared y and s.
    if (a.initx) {
        *a.mgx = 0;
        int32_t st = 0;
        // Without initx, x is used as the caller left it.
        initx(&a.n, &a.nl, &a.nu, &a.nlu, &a.nf, a.xl, a.xu, a.x, a.maxint, a.maxdou, a.iw, a.dw, &st);
    }
    *a.mgy = 0;
    if (a.cleary) std::fill(a.y, a.y + a.m, 0.0);
    std::fill(a.s, a.s + a.mi, 0.0);
    // 3-6. Function data measured, values and gradient at x.
    sclf(a, status);
    if (*status != 0) return 0;
    int32_t ier = 0;
    ipm_start_eval().calfun(a.mgx, a.x, a.gi, a.f, a.maxint, a.maxdou, a.iw, a.dw, &ier);
    // sclf lets its own failed calfun pass, so this is where bad function values at the starting x
    // stop the run.
    if (ier != 0) {
        trace_failed_call("varini", "calfun");
        *status = 10;
        return 0;
    }
    if (level >= 3 && report_unit_connected()) {
        report("varini: DUMP initial F(scaled). m = " + i_col(a.m, 5));
        report("     F(" + i_col(0, 5) + ") = " + ipm_dfmt(*a.f, 10, 3));
        for (int32_t i = 1; i <= a.m; ++i) report("     F(" + i_col(i, 5) + ") = " + ipm_dfmt(a.gi[i - 1], 10, 3));
    }
    ipm_start_eval().grdobj(a.mgx, a.x, a.df, a.maxint, a.maxdou, a.iw, a.dw, &ier);
    if (ier != 0) {
        trace_failed_call("varini", "grdobj");
        *status = 10;
        return 0;
    }
    // 7. Mean magnitude of the gradient.
    const double dfmag = vec_asum(&a.n, a.df) / std::max(a.n, 1);
    if (level >= 2) both("varini: dfmag =  " + ipm_dfmt(dfmag, 17, 10));
    // 8-10. Targets off; variable-bound multipliers.
    *a.emu = 0.0;
    const int64_t nb = static_cast<int64_t>(nlo) + nup + mlo + mup;
    // The -1 stays in place unless the ie branches below overwrite it. Blocks follow in the order
    // xl, xu, gl, gu: with nlo = 3, nup = 2 and mlo = 1, the first upper row bound uses erh[6].
    for (int64_t k = 0; k < nb; ++k) a.erh[k] = -1.0, a.scmu[k] = 1.0;
    // Chooses between two starts: a flat multiplier of 1 with target erhini, or a multiplier
    // computed from the distance with the target left off.
    const bool ie = ie_status_on() != 0;
    for (int32_t k = 1; k <= nlo; ++k) {
        if (ie) {
            a.zl[k - 1] = 1.0, a.erh[k - 1] = *a.erhini;
        } else {
            const double lo = a.xl[k - 1];
            // A distance of 250 gives 100 / 250 = 0.4, and anything up to 100 gives 1. An infinite
            // bound gets 1e-50, practically no multiplier but still positive.
            a.zl[k - 1] = lo > -kInfBound ? start_multiplier(a.x[a.ixl[k - 1] - 1] - lo) : kFloor;
        }
    }
    for (int32_t k = 1; k <= nup; ++k) {
        if (ie) {
            a.zu[k - 1] = 1.0, a.erh[nlo + k - 1] = *a.erhini;
        } else {
            const double up = a.xu[k - 1];
            a.zu[k - 1] = up < kInfBound ? start_multiplier(up - a.x[a.ixu[k - 1] - 1]) : kFloor;
        }
    }
    // 11. emu.
    *a.emu = a.emu0 > 0.0 ? a.emu0 : 1.0;
    if (level >= 2) console("varini: Set emu to be " + ipm_dfmt(*a.emu, 17, 10));
    // 12-14. Slacks and row-bound multipliers; a slack on its bound counts
    // as 1e-50 away.
    if (a.initx && a.mi != 0) inits(&a.m, &a.ml, &a.mu, &a.mlu, a.gi + a.me, a.fn.gl, a.fn.gu, a.s);
    for (int32_t k = 1; k <= mlo; ++k) {
        if (ie) {
            a.wl[k - 1] = 1.0, a.erh[nlo + nup + k - 1] = *a.erhini;
        } else {
            const double d = std::max(a.s[a.isl[k - 1] - 1] - a.fn.gl[k - 1], kFloor);
            // Aims at multiplier times distance equal to emu but never goes below 1: with emu = 1,
            // a distance of 0.25 gives 4 and a distance of 10 gives 1.
            a.wl[k - 1] = std::max(1.0, *a.emu / d);
        }
    }
    for (int32_t k = 1; k <= mup; ++k) {
        if (ie) {
            a.wu[k - 1] = 1.0, a.erh[nlo + nup + mlo + k - 1] = *a.erhini;
        } else {
            const double d = std::max(a.fn.gu[k - 1] - a.s[a.isu[k - 1] - 1], kFloor);
            a.wu[k - 1] = std::max(1.0, *a.emu / d);
        }
    }
    // 15. Penalties.
    std::fill(a.rho, a.rho + a.m, a.rho0);
    *a.rhomax = a.rho0;
    // 16. A saved point to restart from?
    IpmVarFile v;
    // v takes the counts by value but the arrays by address, so loaded values land in the same
    // storage that restart then works on.
    v.n = a.n, v.mi = a.mi, v.m = a.m, v.nlo = nlo, v.nup = nup, v.mlo = mlo, v.mup = mup, v.me = a.me;
    v.x = a.x, v.s = a.s, v.y = a.y, v.zl = a.zl, v.zu = a.zu, v.wl = a.wl, v.wu = a.wu, v.rho = a.rho;
    v.emu = a.emu, v.ixl = a.ixl, v.ixu = a.ixu, v.isl = a.isl, v.isu = a.isu, v.scvc = a.scvc;
    v.scvr = a.fn.scvr;
    int32_t ld = 0;
    ldvar(v, &ld);
    // A nonzero ld means no point was loaded: the cold start stands, mrstrt is 0, and status stays
    // 0 because this is not an error.
    if (ld != 0) {
        *a.mrstrt = 0;
        return 0;
    }
    return restart(a, status);
}

// Gathers the arguments from the data pool by name, runs varini and returns its status: 0, or 10
// after a failed evaluation. This differs from varini itself, whose return value is 0 either way.
int varini_entry(int32_t init_x, int32_t clear_y, int32_t /*unused*/) {
    DataPool* pool = DataPool::instance();
    auto I = [&](const char* n) { return pool->get(n, kSrc, __LINE__)->intValue(); };
    auto IA = [&](const char* n) -> int32_t* { return pool->get(n, kSrc, __LINE__)->intArray(); };
    auto D = [&](const char* n) { return pool->get(n, kSrc, __LINE__)->doubleValue(); };
    auto DA = [&](const char* n) { return pool->get(n, kSrc, __LINE__)->doubleArray(); };
    // The optional lookups give null for a name the pool lacks, and sclf00 and sclf test for that
    // null before using the array.
    auto IA_opt = [&](const char* n) -> int32_t* { return pool->exists(n) ? IA(n) : nullptr; };
    auto DA_opt = [&](const char* n) -> double* { return pool->exists(n) ? DA(n) : nullptr; };
    VariniArgs a;
    // Counts and settings are copied by value, while mgx, emu, f, mrstrt and the arrays stay
    // pointers, so what varini writes to them needs no copying back.
    a.initx = init_x, a.cleary = clear_y, a.ipmflg = *I("ipmflg");
    a.n = *I("n"), a.nl = *I("nl"), a.nu = *I("nu"), a.nlu = *I("nlu"), a.nf = *I("nf");
    a.m = *I("m"), a.me = *I("me"), a.ml = *I("ml"), a.mu = *I("mu"), a.mlu = *I("mlu"), a.mi = *I("mi");
    a.ixl = IA("ixl"), a.ixu = IA("ixu"), a.isl = IA("isl"), a.isu = IA("isu");
    a.xl = DA("xl"), a.xu = DA("xu");
    a.rho0 = *D("rho0"), a.emu0 = *D("emu0"), a.rhomax = D("rhomax");
    a.mgx = I("mgx"), a.mgy = I("mgy");
    a.x = DA("x"), a.s = DA("s"), a.y = DA("y");
    a.zl = DA("zl"), a.zu = DA("zu"), a.wl = DA("wl"), a.wu = DA("wu");
    a.emu = D("emu"), a.rho = DA("rho"), a.erhini = D("erhini"), a.erh = DA("erh"), a.scmu = DA("scmu");
    a.dgxl = DA("dgxl"), a.dgxu = DA("dgxu"), a.dgsl = DA("dgsl"), a.dgsu = DA("dgsu");
    a.gi = DA("gi"), a.f = D("f"), a.df = DA("df"), a.mrstrt = I("mrstrt");
    a.maxint = I("maxint"), a.maxdou = I("maxdou"), a.iw = IA("iw"), a.dw = DA("dw");
    a.scvc = DA("scvc");
    IpmFunctionData& d = a.fn;
    // Must follow the assignments above: mlo() and mup() are computed from a's own counts, and d.s
    // shares the slack array of a.
    d.m = a.m, d.me = a.me, d.mlo = a.mlo(), d.mup = a.mup(), d.mi = a.mi;
    d.scvr = DA("scvr"), d.sfr = DA_opt("sfr"), d.ge = DA("ge"), d.gl = DA("gl"), d.gu = DA("gu"), d.s = a.s;
    d.il = IA_opt("il"), d.al = DA_opt("al");
    // These entries are attached only when the count is positive and both arrays exist; otherwise
    // sclf00 has none to scale.
    if (pool->exists("neqi") && *I("neqi") > 0 && pool->exists("iq") && pool->exists("aq")) {
        DataItem* iq = pool->get("iq", kSrc, __LINE__);
        DataItem* aq = pool->get("aq", kSrc, __LINE__);
        d.iq = iq->intArray(), d.aq = aq->doubleArray();
        // The smallest of the three keeps the loop in sclf00 inside both arrays: a count of 10
        // with lengths 8 and 9 gives nq = 8.
        d.nq = std::min({*I("neqi"), iq->length(), aq->length()});
    }
    int32_t status = 0;
    varini(a, &status);
    return status;
}
