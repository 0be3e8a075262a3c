/*
 * Simplifies the problem held in the work areas before the solve. clean() reserves room behind
 * s.ist and s.idst, saves the starting point and bounds, sweeps twice over the fixing steps,
 * builds the added linear data and renumbers the variables. CleanState carries pointers from step
 * to step, while prep_scalars holds the positions that outlive the call. With the cleaning switch
 * off, fold_model_fixed does the substitution alone. Merged row pairs stay in g_pairs until
 * restore_merged_row_pairs undoes them, which must happen before another clean() empties the list.
 */
#include "prep/clean.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <map>
#include <utility>
#include <vector>

#include "io/result_file.h"
#include "kelvo/param_arrays.h"
#include "kelvo/solve_progress.h"
#include "prep/calc_params.h"
#include "prep/clean_steps.h"
#include "prep/elastic_model.h"
#include "prep/fncin.h"
#include "prep/model_bridge.h"
#include "prep/prep_driver.h"
#include "prep/trace_units.h"
#include "prep/vrbin.h"
#include "prep/work_area.h"

namespace {

// Replaced through the reference that clean_evaluator() returns; a replacement stays in force for
// later runs of clean() until it is set again.
CleanEvaluator g_evaluator = funnl;
std::vector<MergedRowPair> g_pairs;

// The interior-point words (the semidefinite ones aside).
bool interior_point_method() {
    // Decides whether meeting rows are merged. A method number not listed, 3 or 5 for instance,
    // leaves such rows as two inequalities.
    switch (calcprm::method) {
    case 0: case 1: case 2: case 4: case 6: case 13: case 14: case 15: case 16: return true;
    default: return false;
    }
}

// A lower row and an upper row on one linear sum whose sides meet leave the
// barrier problem no interior: both slacks must vanish, their multipliers
// grow as the gaps close, and the Newton matrix loses the pair's second
// pivot, whose shift then spoils every later direction. Each such pair
// becomes one equality row; the sums are compared entry by entry as the
// model gives them (the constant included).
void merge_meeting_rows(CleanState& c, const int32_t* khess, int32_t* kfun, double* cu, bool trace) {
    const FixProblem& fp = c.fp;
    // Grouping by the whole sorted entry list makes the match exact: x + y >= 4 and x + y <= 4
    // share a group, 2x + 2y <= 8 does not join them. A constant is one of the entries, so rows
    // with different constants stay apart and the sides can be compared as they stand.
    std::map<std::vector<std::pair<int32_t, double>>, std::vector<int32_t>> bySum;
    for (int32_t i = 0; i < fp.nfnc; ++i) {
        // Kind 1 supplies the lower side and kind 2 the upper one. A row with khess set or a
        // nonzero nonlinear value is not determined by its linear entries, so equal lists would
        // not mean equal rows.
        if (fp.removed[i] || (fp.kfun[i] != 1 && fp.kfun[i] != 2) || khess[i] != 0 || c.fnl[i] != 0.0) continue;
        std::vector<std::pair<int32_t, double>> sum;
        for (int32_t p = fp.lfirst[i]; p != 0; p = fp.lnext[p - 1]) sum.emplace_back(fp.lcol[p - 1], fp.lval[p - 1]);
        if (sum.empty()) continue;
        std::sort(sum.begin(), sum.end());
        bySum[std::move(sum)].push_back(i);
    }
    for (auto& [sum, rows] : bySum) {
        if (rows.size() < 2) continue;
        for (std::size_t a = 0; a < rows.size(); ++a) {
            // A -1 marks a row already used, so a row enters at most one pair. With one lower and
            // two upper rows meeting at 4, the first upper row is dropped and the second stays.
            const int32_t lo = rows[a];
            if (lo < 0 || fp.kfun[lo] != 1) continue;
            for (std::size_t b = 0; b < rows.size(); ++b) {
                const int32_t up = rows[b];
                if (up < 0 || fp.kfun[up] != 2 || !(fp.cu[up] == fp.cl[lo])) continue;
                MergedRowPair pair;
                // The kept row's upper side must be recorded before cu is overwritten below. The
                // dropped row keeps its kind and sides, so the record needs only its index.
                pair.kept = lo, pair.dropped = up, pair.kind = 1, pair.lo = fp.cl[lo], pair.hi = fp.cu[lo];
                g_pairs.push_back(pair);
                // kfun and cu are the model's own arrays, the ones fp reads too, not working
                // copies. Sides meeting at 4 leave the kept row with kind 0 and cl = cu = 4, which
                // is why the pair has to be restored later.
                kfun[lo] = 0;
                cu[lo] = fp.cl[lo];
                fp.removed[up] = 1;
                rows[a] = rows[b] = -1;
                if (trace)
                    both_units_write("(a,i8,a,i8,a)", {ftn_text("clean: rows"), ftn_int(lo + 1), ftn_text(" and"),
                                                       ftn_int(up + 1), ftn_text(" meet: one equality row")});
                break;
            }
        }
    }
}

// Reserves k blocks in iw (kind 1) or dw (kind 2) and advances *next past them. Positions are
// 1-based, hence the "- 1" wherever one becomes a pointer. A result of 1 means the area is too
// short and has been reported; callers turn it into code 10 for iw and 20 for dw, and must not
// touch the blocks.
int take(const char* routine, int32_t k, const int32_t* lengths, int32_t* pointers, int32_t* next,
         const int32_t* size, int32_t kind) {
    prefix_offsets(next, &k, lengths, pointers, next);
    // *next is the first free place, so the last one needed lies just before it: a *next of 23
    // asks for a size of at least 22.
    const int32_t last = *next - 1;
    const int over = kind == 1 ? iimckp(&last, size) : iimckp_dw(&last, size);
    if (!over) return 0;
    memory_short(&kind, routine, &last, static_cast<int>(std::strlen(routine)));
    return 1;
}

int level() { return get_output_level(); }

void line(const char* text) { both_units_write("(a)", {ftn_text(text)}); }

// For failures that are recorded in cleanFlag while the run carries on, as opposed to those that
// return a code.
void go_on(const char* text, int32_t code) {
    if (level() >= 2) both_units_write("(a,i5,a)", {ftn_text(text), ftn_int(code), ftn_text(" but continue")});
}

// cktpv over the working copies; a 30 (bounds made to cross) is an
// infeasibility that the methods must not receive.
int32_t check_types(PrepAreas& a, CleanState& c) {
    const PrepScalars& s = prep_scalars;
    int32_t ir = 0;
    cktpv(&s.nvar, a.iw + (s.itvar - 1), a.dw + (s.vrnam - 1), c.fp.kvar, c.fp.bl, c.fp.bu, &ir);
    return ir;
}

// One sweep of the fixing; *stop set on an error that ends the cleaning.
int sweep(PrepAreas& a, CleanState& c, bool first, int32_t* stop) {
    PrepScalars& s = prep_scalars;
    stlinf(c);
    int32_t ir = 0;
    rmexv(c, ir);
    if (ir != 0) {
        // The first sweep ends the cleaning with code 30 here. In the second the same failure
        // becomes cleanFlag 2 and the remaining steps still run, so the lists and the numbering
        // are completed.
        if (first) {
            trace_failed_call("clean", "rmexv");
            *stop = 30;
            return 0;
        }
        go_on("clean: rmexv ir = ", ir);
        s.cleanFlag = 2;
    }
    ir = 0;
    gnfix(c, ir);
    if (ir != 0) {
        go_on(first ? "clean: gnfix(1) ir = " : "gnfix(1): ir = ", ir);
        // This overwrites a 2 set by rmexv just above, whereas the bound check below writes its 2
        // only over a 0. When one sweep finds both kinds of infeasibility, the row one is
        // therefore reported.
        s.cleanFlag = 1;
    }
    ir = check_types(a, c);
    if (ir == 30 && s.cleanFlag == 0) s.cleanFlag = 2;
    if (!first && ir != 0 && level() >= 2) line("# SOME INTEGER VARIABLES REMOVED BY CLIPPING");
    std::vector<int32_t> order(static_cast<size_t>(s.nvar));
    // The identity order: the working arrays still follow the model's numbering, since the
    // renumbering comes after both sweeps.
    for (int32_t j = 1; j <= s.nvar; ++j) order[static_cast<size_t>(j - 1)] = j;
    report_fixed_variables(c, s.nvar, order.data());
    return 0;
}

// The element lists of the work areas, in the variable order's numbering.
CleanLists element_lists(PrepAreas& a) {
    const PrepScalars& s = prep_scalars;
    int32_t* iw = a.iw;
    double* dw = a.dw;
    CleanLists lists;
    lists.nvar = s.nvar;
    lists.nfnc = s.nfnc;
    lists.nel = s.nel;
    lists.lfirst = iw + (s.lfirst - 1);
    lists.lcol = iw + (s.lcol - 1);
    lists.lnext = iw + (s.lnext - 1);
    lists.lval = dw + (s.lval - 1);
    lists.neq = s.neq;
    lists.neg = s.neg;
    lists.neh = s.neh;
    // The quadratic, gradient and Hessian pointers are set only when their count is positive, so
    // code using them has to test the count first.
    if (s.neq > 0) {
        lists.qhead = iw + (s.qhead - 1);
        lists.qpartner = iw + (s.qpartner - 1);
        lists.qfunc = iw + (s.qfunc - 1);
        lists.qnext = iw + (s.qnext - 1);
        lists.qval = dw + (s.qval - 1);
    }
    if (s.neg > 0) {
        lists.ghead = iw + (s.ghead - 1);
        lists.gcol = iw + (s.gcol - 1);
        lists.gnext = iw + (s.gnext - 1);
    }
    if (s.neh > 0) {
        lists.hhead = iw + (s.hhead - 1);
        lists.hcol = iw + (s.hcol - 1);
        lists.hnext = iw + (s.hnext - 1);
    }
    lists.vorder = iw + (s.vorder - 1);
    return lists;
}

// The cleaning off: the variables fixed in the model (kind 0) leave the
// internal problem all the same, so their values go into the row constants
// and linear terms, as the cleaning's own fixing does. The variable order
// keeps them last, and no renumbering follows.
int fold_model_fixed(PrepAreas& a) {
    PrepScalars& s = prep_scalars;
    int32_t* iw = a.iw;
    double* dw = a.dw;
    const int32_t* kvar = iw + (s.kvar - 1);
    // Indexed by model number, like kvar; the flags kept in iw are indexed by internal position
    // instead and are set separately below.
    std::vector<int32_t> fixed(static_cast<size_t>(s.nvar), 0);
    bool any = false;
    for (int32_t j = 0; j < s.nvar; ++j)
        if (kvar[j] == 0) fixed[static_cast<size_t>(j)] = 1, any = true;
    // clean() has already set nadd to 0 and the three positions to 1, so returning here leaves a
    // valid empty set of added data.
    if (!any) return 0;
    const CleanLists lists = element_lists(a);
    const double* x = dw + (s.xorg - 1);
    int32_t nadd = 0, ir = 0;
    // The first call passes no arrays and yields the number of terms; the second fills arrays of
    // exactly that room. Flags and point must not change in between, or the count would no longer
    // fit.
    gnlin_terms(lists, fixed.data(), x, 0, 0, nullptr, nullptr, nullptr, nadd, ir);
    const int32_t alen[2] = {nadd, nadd};
    int32_t ap[2], av = 0;
    if (take("gnlin", 2, alen, ap, &s.ist, a.maxint, 1)) return 10;
    if (take("gnlin", 1, &nadd, &av, &s.idst, a.maxdou, 2)) return 20;
    const int32_t room = nadd;
    gnlin_terms(lists, fixed.data(), x, 1, room, iw + (ap[0] - 1), iw + (ap[1] - 1), dw + (av - 1), nadd, ir);
    if (ir != 0) {
        trace_failed_call("clean", "gnlin");
        return 40;
    }
    // The fixed flags are read by position in the variable order.
    int32_t* flags = iw + (s.fixedFlags - 1);
    // vorder maps a model number to its internal position: with vorder[0] = 3, fixing the first
    // variable sets flags[2].
    for (int32_t j = 0; j < s.nvar; ++j)
        if (fixed[static_cast<size_t>(j)]) flags[lists.vorder[j] - 1] = 1;
    s.nadd = nadd;
    s.addRow = ap[0];
    s.addCol = ap[1];
    s.addVal = av;
    return 0;
}

}  // namespace

CleanEvaluator& clean_evaluator() { return g_evaluator; }

const std::vector<MergedRowPair>& merged_row_pairs() { return g_pairs; }

void restore_merged_row_pairs(int32_t nfnc, int32_t* kfun, double* cl, double* cu, double* yorg, double* wl,
                              double* wu) {
    // Only the kept row was altered by the merge, so only its kind and sides are put back. Pairs
    // with an index outside 0..nfnc-1 are skipped.
    for (const MergedRowPair& p : g_pairs) {
        if (p.kept < 0 || p.kept >= nfnc || p.dropped < 0 || p.dropped >= nfnc) continue;
        kfun[p.kept] = p.kind;
        cl[p.kept] = p.lo;
        cu[p.kept] = p.hi;
        const int32_t lower = p.kind == 1 ? p.kept : p.dropped, upper = p.kind == 1 ? p.dropped : p.kept;
        // Read before the writes below, because the kept row is itself one of the two targets.
        // Without yorg the multiplier counts as 0, and wl and wu are zeroed for the pair.
        const double y = yorg ? yorg[p.kept] : 0.0;
        // The sign decides the owner. A multiplier of -2.5 gives the lower row 0 and the upper row
        // -2.5, with wu[upper] = 2.5; +3 gives the lower row 3, with wl[lower] = 3, and the upper
        // row 0.
        if (yorg) yorg[lower] = std::max(y, 0.0), yorg[upper] = std::min(y, 0.0);
        if (wl) wl[lower] = std::max(y, 0.0), wl[upper] = 0.0;
        if (wu) wu[upper] = -std::min(y, 0.0), wu[lower] = 0.0;
    }
    // Emptying the list makes a second call do nothing; otherwise it would split multipliers that
    // are already split.
    g_pairs.clear();
}

int clean(PrepAreas& a) {
    PrepScalars& s = prep_scalars;
    // Pairs left from an earlier problem would otherwise be restored into the rows of this one.
    g_pairs.clear();
    // 1. The saved problem and the working copies.
    const int32_t ilen[3] = {s.nvar, s.nfnc, s.nvar};
    int32_t ip[3];
    if (take("clean", 3, ilen, ip, &s.ist, a.maxint, 1)) return 10;
    const int32_t dlen[6] = {s.nvar, s.nfnc, s.nfnc, s.nvar, s.nvar, s.nfnc};
    int32_t dp[6];
    if (take("clean", 6, dlen, dp, &s.idst, a.maxdou, 2)) return 20;
    s.fixedFlags = ip[0];
    s.removedFlags = ip[1];
    s.kvarw = ip[2];
    s.xorg = dp[0];
    s.forg = dp[1];
    s.yorg = dp[2];
    s.blw = dp[3];
    s.buw = dp[4];
    s.fnl = dp[5];
    int32_t* iw = a.iw;
    double* dw = a.dw;
    std::fill(iw + (s.fixedFlags - 1), iw + (s.fixedFlags - 1) + s.nvar, 0);
    // Free rows bound nothing: they leave with the removed ones (the
    // values are still computed from the lists).
    {
        const int32_t* kfun = iw + (s.kfun - 1);
        int32_t* removed = iw + (s.removedFlags - 1);
        for (int32_t i = 0; i < s.nfnc; ++i) removed[i] = kfun[i] == 4 ? 1 : 0;
    }
    // The fixing works on these copies of the kinds and bounds, so the model's own kvar, bl and bu
    // stay as they arrived.
    std::copy(iw + (s.kvar - 1), iw + (s.kvar - 1) + s.nvar, iw + (s.kvarw - 1));
    dvcopy(&s.nvar, dw + (s.xini - 1), dw + (s.xorg - 1));
    std::fill(dw + (s.forg - 1), dw + (s.forg - 1) + s.nfnc, 0.0);
    std::fill(dw + (s.yorg - 1), dw + (s.yorg - 1) + s.nfnc, 0.0);
    dvcopy(&s.nvar, dw + (s.bl - 1), dw + (s.blw - 1));
    dvcopy(&s.nvar, dw + (s.bu - 1), dw + (s.buw - 1));
    const int32_t* khess = iw + (s.khess - 1);
    // Called twice: now with the values that came in, and again after the functions are evaluated
    // between the sweeps. With ifdf at 0 a row without khess gets 0, which also lets it qualify
    // for merging.
    auto nonlinear_parts = [&]() {
        for (int32_t i = 0; i < s.nfnc; ++i)
            dw[s.fnl - 1 + i] = calcprm::ifdf == 0 && khess[i] == 0 ? 0.0 : dw[s.fvalues - 1 + i];
    };
    nonlinear_parts();

    // 2. Cleaning off: an empty reduction store and no added linear data.
    const int32_t ist0 = s.ist, idst0 = s.idst;
    if (intary[2] == 0) {
        if (level() >= 2) line("clean: CLEANING PROCESS OMITTED.");
        s.nrln = 0;
        s.nerln = 0;
        // Position 1 turns into the start of the area, so pointers formed from these empty stores
        // remain valid while the counts are 0.
        s.ihrln = s.jrln = s.irln = s.njrln = s.itrln = s.arln = 1;
        s.nadd = 0;
        s.addRow = s.addCol = s.addVal = 1;
        return fold_model_fixed(a);
    }

    // 3. The reduction store and the arrays of the fixing.
    if (level() >= 2) line("clean: CLEANING PROCESS START.");
    // The first block has nfnc + 1 places because the store is closed with one entry more than it
    // has rows.
    const int32_t rlen[5] = {s.nfnc + 1, s.nel, s.nfnc, s.nfnc, s.nfnc};
    int32_t rp[5];
    if (take("clean", 5, rlen, rp, &s.ist, a.maxint, 1)) return 10;
    int32_t arln = 0;
    if (take("clean", 1, &s.nel, &arln, &s.idst, a.maxdou, 2)) return 20;
    // These blocks and the two doubles after them are scratch for this call; the compaction at the
    // end reclaims their room.
    const int32_t wlen[5] = {s.nfnc, s.nvar + 1, s.nfnc, s.nvar, s.nfnc};
    int32_t wp[5];
    if (take("clean", 5, wlen, wp, &s.ist, a.maxint, 1)) return 10;
    const int32_t xlen[2] = {s.nfnc, s.nvar};
    int32_t xp[2];
    if (take("clean", 2, xlen, xp, &s.idst, a.maxdou, 2)) return 20;

    CleanLists lists = element_lists(a);
    int32_t* vorder = iw + (s.vorder - 1);
    const int32_t* forder = iw + (s.forder - 1);
    int32_t* vinv = iw + (wp[3] - 1);
    int32_t* finv = iw + (wp[4] - 1);
    // Inverse orders, from internal position back to model number: vorder {2, 3, 1} gives vinv {3,
    // 1, 2}.
    for (int32_t j = 1; j <= s.nvar; ++j) vinv[vorder[j - 1] - 1] = j;
    for (int32_t i = 1; i <= s.nfnc; ++i) finv[forder[i - 1] - 1] = i;
    lists.vorder = vorder;
    lists.forder = forder;
    lists.vinv = vinv;
    lists.finv = finv;

    CleanState c;
    c.lists = &lists;
    FixProblem& fp = c.fp;
    fp.nvar = s.nvar;
    fp.kvar = iw + (s.kvarw - 1);
    fp.bl = dw + (s.blw - 1);
    fp.bu = dw + (s.buw - 1);
    fp.x = dw + (s.xorg - 1);
    c.fixedFlags = iw + (s.fixedFlags - 1);
    fp.fixed = c.fixedFlags;
    fp.itvar = iw + (s.itvar - 1);
    fp.vrnam = dw + (s.vrnam - 1);
    fp.nfnc = s.nfnc;
    fp.kfun = iw + (s.kfun - 1);
    fp.cl = dw + (s.cl - 1);
    fp.cu = dw + (s.cu - 1);
    fp.funam = dw + (s.funam - 1);
    fp.removed = iw + (s.removedFlags - 1);
    fp.ihrln = iw + (rp[0] - 1);
    fp.jrln = iw + (rp[1] - 1);
    fp.irln = iw + (rp[2] - 1);
    fp.njrln = iw + (rp[3] - 1);
    fp.itrln = iw + (rp[4] - 1);
    fp.arln = dw + (arln - 1);
    // Both counters point at the next free 1-based place, so 1 means empty; the counts are taken
    // by subtracting 1 when the store is closed.
    fp.nrln = 1;
    fp.nerln = 1;
    fp.maxrln = s.nfnc;
    fp.maxerln = s.nel;
    c.singleVar = iw + (wp[0] - 1);
    c.marks = iw + (wp[1] - 1);
    c.candidate = iw + (wp[2] - 1);
    std::fill(c.candidate, c.candidate + s.nfnc, 0);
    c.fconst = dw + (xp[0] - 1);
    std::fill(c.fconst, c.fconst + s.nfnc, 0.0);
    c.fnl = dw + (s.fnl - 1);
    c.tolerance = calcprm::epsfs;
    clean_bind_linear(c);
    // disln1 looks up names through vinv and finv, so it can run only after they are filled.
    if (level() >= 3) {
        both_units_write("(a)", {ftn_text("clean: call disln1 before cleaning")});
        disln1(lists, fp.funam, fp.vrnam);
    }

    // 4. First sweep, then the functions again at the saved point.
    int32_t stop = 0;
    sweep(a, c, true, &stop);
    if (stop != 0) return stop;
    int32_t nfncex = 0;
    adjfnm(&s.nfnc, &s.isobdm, &nfncex);
    double* fvalues = dw + (s.fvalues - 1);
    // Values beyond the count from adjfnm are not computed below and must not keep old numbers;
    // the max guards against a negative count.
    for (int32_t i = std::max(nfncex, 0); i < s.nfnc; ++i) fvalues[i] = 0.0;
    if (nfncex > 0) {
        int32_t ir = 0;
        const float t0 = timer_now();
        g_evaluator(&s.nvar, &nfncex, fp.x, fvalues, &ir);
        step_timer_add(&step_timers.tfunc, &step_timers.nfunc, timer_now() - t0);
        // An evaluation error is returned unchanged as the result of clean().
        if (ir != 0) return ir;
    }
    // 5. 6. The nonlinear parts at that point; the second sweep.
    nonlinear_parts();
    sweep(a, c, false, &stop);
    int32_t elastic = 0;
    elastic_mode(&elastic);
    // Merging waits until both sweeps are done, so it sees the final removed flags and nonlinear
    // values.
    if (stop == 0 && elastic == 0 && interior_point_method()) merge_meeting_rows(c, khess, iw + (s.kfun - 1), dw + (s.cu - 1), level() >= 2);

    // 7. The reduction store closed.
    fp.ihrln[fp.nrln - 1] = fp.nerln;
    s.nrln = fp.nrln - 1;
    s.nerln = fp.nerln - 1;

    // 8. The added linear data.
    int32_t nadd = 0, ir = 0;
    gnlin_terms(lists, c.fixedFlags, fp.x, 0, 0, nullptr, nullptr, nullptr, nadd, ir);
    const int32_t alen[2] = {nadd, nadd};
    int32_t ap[2], av = 0;
    if (take("gnlin", 2, alen, ap, &s.ist, a.maxint, 1)) return 10;
    if (take("gnlin", 1, &nadd, &av, &s.idst, a.maxdou, 2)) return 20;
    const int32_t room = nadd;
    gnlin_terms(lists, c.fixedFlags, fp.x, 1, room, iw + (ap[0] - 1), iw + (ap[1] - 1), dw + (av - 1), nadd, ir);
    if (ir != 0) {
        trace_failed_call("clean", "gnlin");
        return 40;
    }

    // 9. 10. The new numbering: kinds 1, 2, 3, 4, then the fixed ones.
    const int32_t two[2] = {s.nvar, s.nvar};
    int32_t op[2];
    if (take("clean", 2, two, op, &s.ist, a.maxint, 1)) return 10;
    int32_t* order = iw + (op[0] - 1);
    // Ordered by the working kinds, so variables fixed by the cleaning go last together with those
    // fixed in the model.
    vpprm(&s.nvar, fp.kvar, order, &ir);
    if (ir != 0) {
        trace_failed_call("clean", "vpprm");
        return 40;
    }
    // Up to here the flags follow the model's numbering, which gnlin_terms above relied on; from
    // now on they follow the new positions.
    permute_by_order(s.nvar, order, c.fixedFlags, iw + (op[1] - 1));
    std::vector<int32_t> map(static_cast<size_t>(s.nvar));
    // Old internal position to model number to new position. With vinv {3, 1, 2} and order {1, 3,
    // 2}, old column 1 belongs to variable 3 and becomes column 2.
    for (int32_t k = 1; k <= s.nvar; ++k) map[static_cast<size_t>(k - 1)] = order[vinv[k - 1] - 1];
    renumber_linear_columns(lists, map.data(), nadd, iw + (ap[1] - 1));

    // 11. The other lists in the new numbering.
    if (s.neq > 0) {
        const int32_t ql[4] = {s.nvar, s.neq, s.neq, s.neq};
        int32_t qp[4], qd = 0;
        if (take("clean", 4, ql, qp, &s.ist, a.maxint, 1)) return 10;
        if (take("clean", 1, &s.neq, &qd, &s.idst, a.maxdou, 2)) return 20;
        gnqlst(lists, map.data(), ir);
        if (ir != 0) return 10;
        if (level() >= 4) {
            both_units_write("(a)", {ftn_text("clean: call disqd after calling rpqlst")});
            disqd(s.nvar, s.nfnc, s.neq, lists.qhead, lists.qpartner, lists.qnext, lists.qfunc, lists.qval);
        }
    }
    if (s.neg > 0) {
        const int32_t gl[3] = {s.nfnc, s.neg, s.neg};
        int32_t gp[3];
        if (take("clean", 3, gl, gp, &s.ist, a.maxint, 1)) return 10;
        rpglst(lists, map.data(), ir);
        if (ir != 0) return 10;
        if (level() >= 4) {
            both_units_write("(a)", {ftn_text("clean: call disgd after calling rpglst")});
            disgd(s.nvar, s.nfnc, s.neg, lists.ghead, lists.gcol, lists.gnext);
        }
    }
    if (s.neh > 0) {
        const int32_t hl[3] = {s.nvar, s.neh, s.neh};
        int32_t hp[3];
        if (take("clean", 3, hl, hp, &s.ist, a.maxint, 1)) return 10;
        rphlst(lists, map.data(), ir);
        if (ir != 0) return 10;
        if (level() >= 4) {
            both_units_write("(a)", {ftn_text("clean: call dishd after calling rphlst")});
            dishs(s.nvar, s.nfnc, s.neh, lists.hhead, lists.hcol, lists.hnext);
        }
    }

    // 12. The new numbering is the variable order; the reduction store and
    // the added data move down behind the saved problem.
    std::copy(order, order + s.nvar, vorder);
    // vorder had to be updated before this point: order lies in the scratch room that the
    // compaction may overwrite, and map was built from the old order.
    int32_t k = 7;
    // Lengths actually filled, not those reserved, with the closing entry included: 3 rows, 7
    // entries and 2 added terms need 4+7+3+3+3+2+2 = 24 places. The blocks are listed in ascending
    // position.
    const int32_t movedI[7] = {s.nrln + 1, s.nerln, s.nrln, s.nrln, s.nrln, nadd, nadd};
    int32_t pi[7] = {rp[0], rp[1], rp[2], rp[3], rp[4], ap[0], ap[1]};
    s.ist = ist0;
    compact_int(nullptr, &s.ist, &k, movedI, pi, &s.ist, iw);
    k = 2;
    const int32_t movedD[2] = {s.nerln, nadd};
    int32_t pd[2] = {arln, av};
    s.idst = idst0;
    compact_double(nullptr, &s.idst, &k, movedD, pd, &s.idst, dw);
    // From here the stores must be reached through these positions; the pointers in fp and lists
    // still refer to the places before the move.
    s.ihrln = pi[0];
    s.jrln = pi[1];
    s.irln = pi[2];
    s.njrln = pi[3];
    s.itrln = pi[4];
    s.addRow = pi[5];
    s.addCol = pi[6];
    s.arln = pd[0];
    s.addVal = pd[1];
    s.nadd = nadd;

    // 13.
    if (level() >= 2) line("clean: CLEANING PROCESS END ");
    if (level() >= 4) {
        both_units_write("(a)", {ftn_text("clean: call disaln")});
        disaln(s.nadd, iw + (s.addRow - 1), iw + (s.addCol - 1), dw + (s.addVal - 1));
    }
    return 0;
}
