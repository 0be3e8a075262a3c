#include "prep/eval_core.h"

#include <vector>

#include "io/result_file.h"
#include "kelvo/solve_progress.h"
#include "prep/calc_params.h"
#include "prep/fncin.h"
#include "prep/model_bridge.h"
#include "prep/prep_driver.h"
#include "prep/trace_units.h"
#include "prep/work_area.h"

EvalCore eval_core;

namespace {

EvalCoreSeams g_seams;

constexpr int32_t kFailed = 10;

// The slices of the core inside one pair of work areas (entry 1 each).
struct Slices {
    int32_t* iprc;
    int32_t* ipfc;
    int32_t* ipfr;
    int32_t* khess;
    int32_t* ig;  // entry for row 0
    int32_t* jg;
    int32_t* iarw0;
    int32_t* jacl0;
    double* scvc;
    double* scvr;  // entry for row 0
    double* sftvar;
    double* xorg;
    double* fnl0;
    double* ag;
    double* anl0;
};

Slices slices(int32_t* iw, double* dw) {
    const EvalCore& c = eval_core;
    auto i = [iw](int32_t p) { return iw + (p - 1); };
    auto d = [dw](int32_t p) { return dw + (p - 1); };
    return Slices{i(c.iprc), i(c.ipfc),  i(c.ipfr),  i(c.khess),  i(c.ig), i(c.jg),   i(c.iarw0), i(c.jacl0),
                  d(c.scvc), d(c.scvr),  d(c.sftvar), d(c.xorg),  d(c.fnl0), d(c.ag), d(c.anl0)};
}

// x_model(iprc(j)) := x(j) / scvc(j) + shift(j); removed variables keep
// what xorg holds.
void map_point_back(const Slices& s, const double* x) {
    const EvalCore& c = eval_core;
    for (int32_t j = 0; j < c.n; ++j) {
        const int32_t v = s.iprc[j];
        if (v < 1 || v > c.nvar) continue;
        s.xorg[v - 1] = x[j] / s.scvc[j] + s.sftvar[j];
    }
}

// Scratch of grupdt, kept between calls.
struct GradScratch {
    std::vector<int32_t> rowStart;  // raw entries bucketed by internal row
    std::vector<int32_t> byRow;
    std::vector<int32_t> position;  // per raw entry: entry of the pattern, 0 none, -1 skipped
    std::vector<int32_t> columnAt;  // per column: entry of the current row, 0 none
};
GradScratch g_scratch;

// For each raw entry its entry in the scaled pattern (1-based), 0 when the
// pattern lacks it, -1 when the entry does not take part. One pass over
// the raw list and one over the pattern.
void locate_raw_entries(const Slices& s) {
    const EvalCore& c = eval_core;
    const int32_t negn = c.negn > 0 ? c.negn : 0;
    const int32_t rows = c.m + 1;
    GradScratch& g = g_scratch;
    g.position.assign(static_cast<size_t>(negn), -1);
    g.rowStart.assign(static_cast<size_t>(rows) + 1, 0);
    std::vector<int32_t> rowOf(static_cast<size_t>(negn), -1);
    std::vector<int32_t> colOf(static_cast<size_t>(negn), 0);
    for (int32_t k = 0; k < negn; ++k) {
        const int32_t f = s.iarw0[k];
        const int32_t v = s.jacl0[k];
        if (f < 1 || f > c.nfnc || v < 1 || v > c.nvar) continue;
        const int32_t i = s.ipfr[f - 1];
        const int32_t j = s.ipfc[v - 1];
        if (i < 0 || j < 0) continue;
        if (calcprm::ifdf == 0 && s.khess[f - 1] == 0) continue;
        g.position[static_cast<size_t>(k)] = 0;
        if (i > c.m || j < 1 || j > c.n || c.neg < 1) continue;  // not in the pattern
        rowOf[static_cast<size_t>(k)] = i;
        colOf[static_cast<size_t>(k)] = j;
        ++g.rowStart[static_cast<size_t>(i) + 1];
    }
    for (int32_t i = 0; i < rows; ++i) g.rowStart[static_cast<size_t>(i) + 1] += g.rowStart[static_cast<size_t>(i)];
    g.byRow.assign(static_cast<size_t>(g.rowStart[static_cast<size_t>(rows)]), 0);
    {
        std::vector<int32_t> fill(g.rowStart.begin(), g.rowStart.end() - 1);
        for (int32_t k = 0; k < negn; ++k) {
            const int32_t i = rowOf[static_cast<size_t>(k)];
            if (i >= 0) g.byRow[static_cast<size_t>(fill[static_cast<size_t>(i)]++)] = k;
        }
    }
    if (c.neg < 1) return;
    g.columnAt.assign(static_cast<size_t>(c.n) + 1, 0);
    for (int32_t i = 0; i < rows; ++i) {
        const int32_t b = g.rowStart[static_cast<size_t>(i)];
        const int32_t e = g.rowStart[static_cast<size_t>(i) + 1];
        if (b == e) continue;
        const int32_t first = s.ig[i] > 1 ? s.ig[i] : 1;
        const int32_t last = s.ig[i + 1] - 1 < c.neg ? s.ig[i + 1] - 1 : c.neg;
        // Backwards, so that a repeated column answers its first entry.
        for (int32_t p = last; p >= first; --p) {
            const int32_t j = s.jg[p - 1];
            if (j >= 1 && j <= c.n) g.columnAt[static_cast<size_t>(j)] = p;
        }
        for (int32_t q = b; q < e; ++q) {
            const int32_t k = g.byRow[static_cast<size_t>(q)];
            g.position[static_cast<size_t>(k)] = g.columnAt[static_cast<size_t>(colOf[static_cast<size_t>(k)])];
        }
        for (int32_t p = last; p >= first; --p) {
            const int32_t j = s.jg[p - 1];
            if (j >= 1 && j <= c.n) g.columnAt[static_cast<size_t>(j)] = 0;
        }
    }
}

}  // namespace

EvalCoreSeams& eval_core_seams() { return g_seams; }

void reset_eval_core() { eval_core = EvalCore(); }

int gnupdt(const int32_t* stamp, const double* x, int32_t* iw, double* dw, int32_t* ierr) {
    *ierr = 0;
    EvalCore& c = eval_core;
    if (c.mggnx == *stamp) return 0;
    const Slices s = slices(iw, dw);
    map_point_back(s, x);
    int32_t nvarex = c.nvar;
    adjvnm(&nvarex);

    if (calcprm::ifdf >= 2) {
        int32_t ir = 0;
        fnupdt(stamp, x, iw, dw, &ir);
        if (ir != 0) {
            trace_failed_call("gnupdt", "fnupdt");
            *ierr = kFailed;
            return 0;
        }
        ir = 0;
        const double h = calcprm::wc_del;
        if (g_seams.grdfin)
            g_seams.grdfin(&c.nvar, &c.nfnc, s.xorg, &c.negn, s.fnl0, &c.nanmx0, s.iarw0, s.jacl0, s.anl0, &h,
                           iw + (c.iwf - 1), &c.niwf, dw + (c.dwf - 1), &c.ndwf, &ir);
        else
            ir = kFailed;  // no finite differences in this build
        if (ir != 0) {
            trace_failed_call("gnupdt", "grdfin");
            *ierr = kFailed;
            return 0;
        }
    } else {
        int32_t ir = 0;
        const float t0 = timer_now();
        gradnl(&nvarex, s.xorg, &c.negn, &c.nanmx0, s.iarw0, s.jacl0, s.anl0, &ir);
        const float t1 = timer_now();
        step_timer_add(&step_timers.tgrad, &step_timers.ngrad, t1 - t0);
        if (ir != 0) {
            trace_failed_call("gnupdt", "gradnl");
            *ierr = kFailed;
            return 0;
        }
    }
    c.mggnx = *stamp;
    return 0;
}

int grupdt(const int32_t* stamp, const double* x, int32_t* iw, double* dw, int32_t* ierr) {
    *ierr = 0;
    EvalCore& c = eval_core;
    if (c.mggx == *stamp) return 0;
    int32_t ir = 0;
    gnupdt(stamp, x, iw, dw, &ir);
    if (ir != 0) {
        trace_failed_call("grupdt", "gnupdt");
        *ierr = kFailed;
        return 0;
    }
    const Slices s = slices(iw, dw);
    for (int32_t e = 0; e < c.neg; ++e) s.ag[e] = 0.0;
    locate_raw_entries(s);
    const std::vector<int32_t>& position = g_scratch.position;
    for (int32_t k = 0; k < c.negn; ++k) {
        const int32_t e = position[static_cast<size_t>(k)];
        if (e < 0) continue;
        const int32_t f = s.iarw0[k];
        const int32_t i = s.ipfr[f - 1];
        const int32_t j = s.ipfc[s.jacl0[k] - 1];
        if (e == 0) {
            if (get_output_level() >= 2)
                both_units_write("(a,a,i10,a,i10,a,a)",
                                 {ftn_text("grupdt: Element "), ftn_text("("), ftn_int(i), ftn_text(","),
                                  ftn_int(j), ftn_text(")"), ftn_text(" is not entried in gradient data.")});
            *ierr = kFailed;
            return 0;
        }
        s.ag[e - 1] += (s.scvr[i] / s.scvc[j - 1]) * s.anl0[k];
    }
    c.mggx = *stamp;
    return 0;
}

int fnupdt(const int32_t* stamp, const double* x, int32_t* iw, double* dw, int32_t* ierr) {
    *ierr = 0;
    EvalCore& c = eval_core;
    if (c.mgfnx == *stamp) return 0;
    const Slices s = slices(iw, dw);
    map_point_back(s, x);
    // Only the model's own functions are evaluated; the dummy objective,
    // the elastic and the derivative-free functions after them stay 0.
    int32_t nfncex = c.nfnc;
    adjfnm(&c.nfnc, &prep_scalars.isobdm, &nfncex);
    if (nfncex < 0) nfncex = 0;
    for (int32_t k = nfncex; k < c.nfnc; ++k) s.fnl0[k] = 0.0;
    int32_t ir = 0;
    const float t0 = timer_now();
    funnl(&c.nvar, &nfncex, s.xorg, s.fnl0, &ir);
    const float t1 = timer_now();
    step_timer_add(&step_timers.tfunc, &step_timers.nfunc, t1 - t0);
    if (ir != 0) {
        trace_failed_call("fnupdt", "funnl");
        *ierr = kFailed;
        return 0;
    }
    c.mgfnx = *stamp;
    return 0;
}

int inival(double* x, int32_t* iw, double* dw, int32_t* ierr) {
    *ierr = 0;
    const EvalCore& c = eval_core;
    const Slices s = slices(iw, dw);
    // The model's numbering: columns mapped back, removed variables as
    // xorg holds them.
    for (int32_t j = 0; j < c.nvar; ++j) {
        const int32_t k = s.ipfc[j];
        if (k >= 1 && k <= c.n) s.xorg[j] = x[k - 1] / s.scvc[k - 1] + s.sftvar[k - 1];
    }
    // initvr writes the model's starting value into every entry; a removed
    // variable's entry holds the value the preprocessing fixed it at, which
    // the output phase reads back, so those entries are kept.
    std::vector<double> removed;
    for (int32_t j = 0; j < c.nvar; ++j) {
        const int32_t k = s.ipfc[j];
        if (k < 1 || k > c.n) removed.push_back(s.xorg[j]);
    }
    int32_t nvarex = c.nvar;
    adjvnm(&nvarex);
    int32_t ir = 0;
    initvr(&nvarex, s.xorg, &ir);
    for (int32_t j = 0, r = 0; j < c.nvar; ++j) {
        const int32_t k = s.ipfc[j];
        if (k < 1 || k > c.n) s.xorg[j] = removed[static_cast<size_t>(r++)];
    }
    if (ir != 0) {
        trace_failed_call("inival", "initvr");
        *ierr = kFailed;
        return 0;
    }
    for (int32_t j = 0; j < c.nvar; ++j) {
        const int32_t k = s.ipfc[j];
        if (k >= 1 && k <= c.n) x[k - 1] = (s.xorg[j] - s.sftvar[k - 1]) * s.scvc[k - 1];
    }
    return 0;
}
