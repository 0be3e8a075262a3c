/*
 * Turns the model's raw linear, quadratic, gradient and Hessian entries into the 1-based linked
 * lists kept in the two work areas. Each outer step (linin, qudin, grdin, hesin) remembers the
 * area tops, gets raw arrays through its inner step and raw_elements, builds its lists behind them
 * and then packs those lists down over the raw arrays. Results are published as offsets and counts
 * in prep_scalars, and the element rooms in calcprm carry over from step to step. The orderings
 * vorder and forder must be set before the outer steps run, as must khess, the start point and the
 * function values for linin.
 */
#include "prep/element_lists.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "io/result_file.h"
#include "kelvo/solve_progress.h"
#include "prep/calc_params.h"
#include "prep/core_settings.h"
#include "prep/dfo_glue.h"
#include "prep/elastic_model.h"
#include "prep/eval_core.h"
#include "prep/finite_diff.h"
#include "prep/fncin.h"
#include "prep/model_bridge.h"
#include "prep/pack_kernels.h"
#include "prep/prep_driver.h"
#include "prep/trace_units.h"
#include "prep/work_area.h"

namespace {

// The smallest positive normal double. A constant at or below it counts as none, and a coefficient
// below it is dropped whatever the size of its row.
constexpr double kRmin = 2.2250738585072014e-308;
// Step of the difference Hessian whose pattern phase 7 takes.
constexpr double kPatternStep = 1e-6;

// The model's four element routines, called through this table so that they can be exchanged.
// call_gradient and call_hessian also compare its pointers with the built-in routines to decide
// how much room to clear.
ElementSources g_sources;
// Nonzero linear entries left out as too small, in the model's own numbering. gnllst empties and
// refills it in its pass without renumbering, so the two passes of linin don't record an entry
// twice.
std::vector<DroppedEntry> g_droppedEntries;

int level() { return get_output_level(); }

// Lays out k int arrays at *ist; 1 on a shortage (recorded for `routine`).
int lay_int(const char* routine, int32_t k, const int32_t* lengths, int32_t* pointers, int32_t* ist,
            const int32_t* maxint, bool check = true) {
    prefix_offsets(ist, &k, lengths, pointers, ist);
    // *ist is the next free 1-based position, so the last one in use is one less. With *ist = 1
    // and lengths 3 and 2 the arrays start at 1 and 4, *ist becomes 6 and last is 5. *ist stays
    // advanced when a shortage is reported.
    const int32_t last = *ist - 1;
    if (check && iimckp(&last, maxint)) {
        const int32_t kind = 1;
        memory_short(&kind, routine, &last, static_cast<int>(std::strlen(routine)));
        return 1;
    }
    return 0;
}

// The same for the double area, with kind 2 in the shortage record. Callers turn a 1 from here
// into code 20 and a 1 from lay_int into code 10, which tells the two areas apart.
int lay_double(const char* routine, int32_t k, const int32_t* lengths, int32_t* pointers, int32_t* idst,
               const int32_t* maxdou, bool check = true) {
    prefix_offsets(idst, &k, lengths, pointers, idst);
    const int32_t last = *idst - 1;
    if (check && iimckp_dw(&last, maxdou)) {
        const int32_t kind = 2;
        memory_short(&kind, routine, &last, static_cast<int>(std::strlen(routine)));
        return 1;
    }
    return 0;
}

[[noreturn]] void impossible(const char* text) {
    std::printf("%s", text);
    core_impossible_stop();
}

// One member of the inner-step family.
struct Family {
    const char* name;      // "linin0"
    const char* callee;    // "funl"
    const char* room;      // "nelmax"
    const char* mismatch;  // first line of the ir=10 mismatch
    int nInt;              // integer arrays per element
};

// raw_elements recognises the linear family by the address of this object, because its mismatch
// message has another layout. A copy of kLinear would take the other branch.
const Family kLinear{"linin0", "funl", "nelmax", "linin0: funl returns with ir=10,", 2};
const Family kQuadratic{"qudin0", "funq", "neqmax", "qudin0: funq returns with ir=10, but ne(", 3};
const Family kGradient{"grdin0", "gradnl", "negmax", "grdin0: gradnl returns with ir=10, but ne(", 2};
const Family kHessian{"hesin0", "hessnl", "nehmax", "hesin0: hessnl returns with ir=10, but ne(", 2};

// The model call of one attempt: answers the model's code with *ne set.
using ModelCall = int (*)(PrepAreas& a, const int32_t* nemax, int32_t* ne, int32_t* const* ints, double* vals);

int call_linear(PrepAreas&, const int32_t* nemax, int32_t* ne, int32_t* const* ints, double* vals) {
    int32_t ir = 0;
    g_sources.funl(nemax, ne, ints[0], ints[1], vals, &ir);
    // The elastic columns' entries of an elastic re-run, then the
    // derivative-free rows.
    int on = 0, extra = 0;
    elastic_mode(&on);
    if (on) elastic_linear_element_count(&extra);
    // The elastic entries go behind the model's own. *ne grows by them even when they don't fit,
    // so the caller learns the full need: with room 100, 95 model entries and 8 elastic ones, *ne
    // becomes 103 with code 10 and the next attempt gets 103.
    if (ir == 0 && extra > 0) {
        if (*nemax < *ne + extra) {
            ir = 10;
        } else {
            append_elastic_linear_elements(ints[0] + *ne, ints[1] + *ne, vals + *ne);
        }
        *ne += extra;
    }
    // Reached with code 0 only when everything so far fits. If dflin then needs more room, that
    // shows as another code 10 and costs one more attempt.
    if (ir == 0) dflin(nemax, ne, ints[0], ints[1], vals, &ir);
    return ir;
}

int call_quadratic(PrepAreas&, const int32_t* nemax, int32_t* ne, int32_t* const* ints, double* vals) {
    int32_t ir = 0;
    g_sources.funq(nemax, ne, ints[0], ints[1], ints[2], vals, &ir);
    if (ir == 0) dfqud_(nemax, ne, ints[0], ints[1], ints[2], vals, &ir);
    return ir;
}

// How much of a value room of nemax entries to clear: the room can be most
// of the work space, so only what the model's own source fills when that
// count is known beforehand.
int32_t cleared_room(int32_t nemax, bool modelSource) {
    // A negative room clears nothing. With room for 5000000 entries and a known count of 1200 only
    // 1200 are cleared; a negative known count means unknown and the whole room is cleared.
    int32_t clear = std::max<int32_t>(nemax, 0);
    if (modelSource) {
        const int32_t known = model_known_count();
        if (known >= 0) clear = std::min(clear, known);
    }
    return clear;
}

int call_gradient(PrepAreas& a, const int32_t* nemax, int32_t* ne, int32_t* const* ints, double* vals) {
    const PrepScalars& s = prep_scalars;
    int32_t nvarex = 0, nfncex = 0, ir = 0;
    adjfnm(&s.nfnc, &s.isobdm, &nfncex);
    adjvnm(&nvarex);
    // Cleared entries that the source leaves unwritten read as 0 and not as whatever the work area
    // held before. The shortcut by known count holds only for the built-in routine, since an
    // exchanged source may fill more.
    std::fill(vals, vals + cleared_room(*nemax, g_sources.gradnl == &gradnl), 0.0);
    const float t0 = timer_now();
    g_sources.gradnl(&nvarex, a.dw + (s.xini - 1), nemax, ne, ints[0], ints[1], vals, &ir);
    step_timer_add(&step_timers.tgrad, &step_timers.ngrad, timer_now() - t0);
    return ir;
}

int call_hessian(PrepAreas& a, const int32_t* nemax, int32_t* ne, int32_t* const* ints, double* vals) {
    const PrepScalars& s = prep_scalars;
    int32_t nvarex = 0, nfncex = 0, ir = 0;
    adjfnm(&s.nfnc, &s.isobdm, &nfncex);
    adjvnm(&nvarex);
    std::fill(vals, vals + cleared_room(*nemax, calcprm::ifdf == 0 && g_sources.hessnl == &hessnl), 0.0);
    *ne = 0;
    // With exact derivatives and iquas set the Hessian source isn't called at all. The answer is a
    // valid empty pattern, since *ne is already 0.
    if (calcprm::ifdf == 0 && calcprm::iquas != 0) {
        if (level() >= 1) std::printf("SKIP calling hessnl, iquas = %d\n", calcprm::iquas);
        return 0;
    }
    // Pattern of the Lagrangian: every function weighted.
    std::vector<double> y(static_cast<size_t>(std::max<int32_t>(s.nfnc, 1)), 1.0);
    // A copy of the start point, so that nothing written to x during the evaluation reaches the
    // work area.
    std::vector<double> x(a.dw + (s.xini - 1), a.dw + (s.xini - 1) + s.nvar);
    const float t0 = timer_now();
    if (calcprm::ifdf >= 1) {
        const int32_t flag = 1;
        const double h = kPatternStep;
        int32_t* iwf = a.iw + (s.iwf - 1);
        double* dwf = a.dw + (s.dwf - 1);
        hesfin(&flag, &s.nvar, &s.nfnc, &h, x.data(), y.data(), a.dw + (s.fvalues - 1), &calcprm::ifdf, nemax,
               ne, ints[0], ints[1], vals, iwf, &s.niwf, dwf, &s.ndwf, &ir);
        // A nonzero code while the entries fit can't be a lack of room, so it becomes a plain
        // failure. When *ne exceeds *nemax the code passes through, and a 10 makes raw_elements
        // try again with more room.
        if (ir != 0 && *ne <= *nemax) {
            trace_failed_call("hesin0", "hesfin");
            ir = 30;
        }
    } else {
        // The model's own variables and functions: the elastic and
        // derivative-free additions are linear and unknown to the model.
        g_sources.hessnl(&nvarex, &nfncex, x.data(), y.data(), nemax, ne, ints[0], ints[1], vals, &ir);
    }
    step_timer_add(&step_timers.thess, &step_timers.nhess, timer_now() - t0);
    return ir;
}

// Gets one family's raw entries into the work areas, growing the room until they fit. Answers 0;
// 10 when the integer area is short or the model asks for more room than it needs; 20 when the
// double area is short; 30 when the model call fails. On 0, ptr and *vptr are 1-based offsets of
// arrays holding *ne entries each, and *nemax is the room of the last attempt.
int raw_elements(const Family& f, ModelCall call, PrepAreas& a, int32_t* nemax, int32_t* ne, int32_t* ptr,
                 int32_t* vptr) {
    PrepScalars& s = prep_scalars;
    // The area tops on entry. Each new attempt starts from them again, so the arrays of a failed
    // attempt are overwritten and not left as a gap.
    const int32_t ist0 = s.ist, idst0 = s.idst;
    bool self = false;
    if (*nemax < 0) {
        // As much as fits; an area already full gives no room at all and the
        // model's answer then asks for more.
        const int32_t freeInt = std::max<int32_t>(0, (*a.maxint - s.ist) / f.nInt);
        // One entry takes nInt integers and one double, so the tighter area decides. With maxint
        // 1000, ist 101 and two arrays the integers allow 899 / 2 = 449; with maxdou 500 and idst
        // 201 the doubles allow 299, so *nemax is 299.
        const int32_t freeDbl = std::max<int32_t>(0, *a.maxdou - s.idst);
        *nemax = std::min(freeInt, freeDbl);
        // Room measured from the free space needs no shortage check, which would otherwise report
        // a full area before the model has said what it needs. After a reset the room is the
        // model's own figure and the check applies again.
        self = true;
    }
    for (;;) {
        int32_t lengths[3] = {*nemax, *nemax, *nemax};
        if (lay_int(f.name, f.nInt, lengths, ptr, &s.ist, a.maxint, !self)) return 10;
        if (lay_double(f.name, 1, lengths, vptr, &s.idst, a.maxdou, !self)) return 20;
        int32_t* ints[3] = {a.iw + (ptr[0] - 1), a.iw + (ptr[1] - 1), f.nInt > 2 ? a.iw + (ptr[2] - 1) : nullptr};
        *ne = 0;
        const int ir = call(a, nemax, ne, ints, a.dw + (*vptr - 1));
        if (ir == 10) {
            // Code 10 means too little room, yet the entries fit. Trying again with *ne would not
            // enlarge the room and could go on forever, so this ends as a failure. Past this test
            // *ne is larger than *nemax, so each new attempt has strictly more room and the loop
            // ends in a fit or a shortage.
            if (*nemax >= *ne) {
                if (level() >= 2) {
                    if (&f == &kLinear)
                        both_units_write("(a/a,i10,a,i10,a)",
                                         {ftn_text(f.mismatch), ftn_text(" but ne("), ftn_int(*ne),
                                          ftn_text(") <= nemax(nelmax)("), ftn_int(*nemax), ftn_text(").")});
                    else
                        both_units_write("(a,i10,a,a,a,i10,a)",
                                         {ftn_text(f.mismatch), ftn_int(*ne), ftn_text(") <= nemax("),
                                          ftn_text(f.room), ftn_text(")("), ftn_int(*nemax), ftn_text(").")});
                }
                trace_failed_call(f.name, f.callee);
                return 10;
            }
            if (level() >= 2) {
                char head[48];
                std::snprintf(head, sizeof head, "%s: reset nemax(%s) from ", f.name, f.room);
                both_units_write("(a,i5,a,i5)", {ftn_text(head), ftn_int(*nemax), ftn_text(" to "), ftn_int(*ne)});
            }
            *nemax = *ne;
            s.ist = ist0;
            s.idst = idst0;
            self = false;
            continue;
        }
        if (ir != 0) {
            trace_failed_call(f.name, f.callee);
            return 30;
        }
        break;
    }
    // Pack to the real count.
    int32_t k = f.nInt;
    int32_t counts[3] = {*ne, *ne, *ne};
    // The first array stays where it is and the others close up behind it, as only *ne of the
    // *nemax entries are in use. This matters most when the room was all the free space: without
    // it nothing would be left for the lists built next.
    compact_int(nullptr, &ptr[0], &k, counts, ptr, &s.ist, a.iw);
    k = 1;
    compact_double(nullptr, vptr, &k, counts, vptr, &s.idst, a.dw);
    if (s.ist - 1 > *a.maxint) {
        std::printf("linin0: Impossible. compressed ist(%d) exceedes maxint(%d)\n", s.ist, *a.maxint);
        core_impossible_stop();
    }
    if (s.idst - 1 > *a.maxdou) {
        std::printf("linin0: Impossible. compressed idst(%d) exceedes maxdou(%d)\n", s.idst, *a.maxdou);
        core_impossible_stop();
    }
    return 0;
}

bool bad_function(int32_t i, int32_t nfnc) { return i < 1 || i > nfnc; }

void invalid_line(const char* text, std::initializer_list<int32_t> values) {
    // Silent below output level 2. The caller still returns its error code, so the printed line is
    // only an explanation.
    if (level() < 2) return;
    char buf[160];
    int at = std::snprintf(buf, sizeof buf, "%s(", text);
    bool firstValue = true;
    for (int32_t v : values) {
        at += std::snprintf(buf + at, sizeof buf - static_cast<size_t>(at), "%s%10d", firstValue ? "" : ",", v);
        firstValue = false;
    }
    std::snprintf(buf + at, sizeof buf - static_cast<size_t>(at), ")");
    both_units_write("(a)", {ftn_text(buf)});
}

// Distinct (row, key) pairs as row-linked lists in increasing key order:
// head[rows], key[], next[]; *count := the pairs kept. Counting sort by row,
// then each row sorted: linear in the pairs apart from the row sorts.
void sorted_unique_lists(int32_t rows, const std::vector<int32_t>& row, const std::vector<int32_t>& key, int32_t* head,
                         int32_t* keys, int32_t* next, int32_t* count) {
    // Two spare slots let row r be counted at r + 1, so that after the running sums row r fills
    // bucket positions start[r] up to but not including start[r + 1]. Rows must lie in 1..rows;
    // the callers check the numbers before they renumber them.
    std::vector<int32_t> start(static_cast<size_t>(rows) + 2, 0);
    for (int32_t r : row) ++start[static_cast<size_t>(r) + 1];
    for (int32_t r = 1; r <= rows + 1; ++r) start[static_cast<size_t>(r)] += start[static_cast<size_t>(r) - 1];
    std::vector<int32_t> bucket(row.size());
    std::vector<int32_t> fill(start.begin(), start.end());
    for (size_t p = 0; p < row.size(); ++p) bucket[static_cast<size_t>(fill[static_cast<size_t>(row[p])]++)] = key[p];
    int32_t w = 0;
    // For two rows and the pairs (2,5), (1,3), (2,4), (2,5), row 2 sorts to 4, 5, 5 and loses one
    // 5. The result is head = 1, 2, keys = 3, 4, 5, next = 0, 3, 0 and a count of 3. Links are
    // 1-based and 0 ends a list; a row without pairs gets head 0.
    for (int32_t r = 1; r <= rows; ++r) {
        auto b = bucket.begin() + start[static_cast<size_t>(r)], e = bucket.begin() + start[static_cast<size_t>(r) + 1];
        std::sort(b, e);
        e = std::unique(b, e);
        const int32_t n = static_cast<int32_t>(e - b);
        head[r - 1] = n > 0 ? w + 1 : 0;
        for (int32_t q = 0; q < n; ++q) {
            keys[w + q] = *(b + q);
            next[w + q] = q + 1 < n ? w + q + 2 : 0;
        }
        w += n;
    }
    *count = w;
}

}  // namespace

ElementSources& element_sources() { return g_sources; }

// Entries that were exactly zero are counted by gnllst as dropped but aren't listed here. The
// reference shows the state after the latest pass without renumbering.
const std::vector<DroppedEntry>& dropped_linear_entries() { return g_droppedEntries; }

void reset_element_sources() { g_sources = ElementSources{funl, funq, gradnl, hessnl}; }

namespace {
// Runs during static initialisation, so the table holds the built-in routines without an explicit
// call to reset_element_sources.
[[maybe_unused]] const int g_sources_bound = (reset_element_sources(), 0);
}

// The four inner steps differ only in their family and model call. They hand back offsets into the
// work areas and not pointers, and *nemax returns the room finally used, for the outer step to
// keep.
int linin0(PrepAreas& a, int32_t* nemax, int32_t* ne, int32_t* rows, int32_t* cols, int32_t* vals) {
    int32_t p[2];
    const int r = raw_elements(kLinear, call_linear, a, nemax, ne, p, vals);
    *rows = p[0];
    *cols = p[1];
    return r;
}

int qudin0(PrepAreas& a, int32_t* nemax, int32_t* ne, int32_t* funcs, int32_t* var1, int32_t* var2, int32_t* vals) {
    int32_t p[3];
    const int r = raw_elements(kQuadratic, call_quadratic, a, nemax, ne, p, vals);
    *funcs = p[0];
    *var1 = p[1];
    *var2 = p[2];
    return r;
}

int grdin0(PrepAreas& a, int32_t* nemax, int32_t* ne, int32_t* rows, int32_t* cols, int32_t* vals) {
    int32_t p[2];
    const int r = raw_elements(kGradient, call_gradient, a, nemax, ne, p, vals);
    *rows = p[0];
    *cols = p[1];
    return r;
}

int hesin0(PrepAreas& a, int32_t* nemax, int32_t* ne, int32_t* rows, int32_t* cols, int32_t* vals) {
    int32_t p[2];
    const int r = raw_elements(kHessian, call_hessian, a, nemax, ne, p, vals);
    *rows = p[0];
    *cols = p[1];
    return r;
}

// Finds the constant term of each linear function as its value at the start point minus gradient
// times point. For 3x + 5 at x = 2 the value is 11 and the gradient 3, so c = 11 - 6 = 5.
// Nonlinear functions, and all functions when derivatives are differenced, get 0. list receives
// the 1-based numbers of the functions whose constant counts.
int linear_constants(const int32_t* nfnc, const int32_t* ifdf, const int32_t* khess, const double* xini,
                     const double* values, const int32_t* ng, const int32_t* grow, const int32_t* gcol,
                     const double* gval, double* c, int32_t* list, int32_t* count) {
    const bool exact = *ifdf == 0;
    for (int32_t i = 0; i < *nfnc; ++i) c[i] = exact && khess[i] == 0 ? values[i] : 0.0;
    for (int32_t k = 0; k < *ng; ++k) {
        const int32_t i = grow[k], j = gcol[k];
        if (i < 1 || i > *nfnc || !exact || khess[i - 1] != 0) continue;
        c[i - 1] -= xini[j - 1] * gval[k];
    }
    // A constant is the rounding of the sum above when it lies within that
    // sum's error; otherwise it is kept, however small.
    std::vector<double> size(static_cast<size_t>(*nfnc), 0.0);
    // The error of the sum grows with the size of its terms, not of its result. For 3x + 5 at x =
    // 2 the size is |5| + |6| = 11, and the constant is listed when it exceeds epsmch times 11.
    for (int32_t i = 0; i < *nfnc; ++i) size[static_cast<size_t>(i)] = std::fabs(c[i]);
    for (int32_t k = 0; k < *ng; ++k) {
        const int32_t i = grow[k], j = gcol[k];
        if (i < 1 || i > *nfnc || !exact || khess[i - 1] != 0) continue;
        size[static_cast<size_t>(i) - 1] += std::fabs(xini[j - 1] * gval[k]);
    }
    *count = 0;
    for (int32_t i = 1; i <= *nfnc; ++i) {
        const double v = std::fabs(c[i - 1]);
        if (v > kRmin && v > coretol::epsmch * size[static_cast<size_t>(i) - 1]) list[(*count)++] = i;
    }
    return 0;
}

// Builds the linear terms as one list per function from three sources: the linear entries, the
// gradients of linear functions (exact derivatives only) and the constants, stored as variable 0.
// Errors come back in *iret, 10 for an invalid number; the function value is always 0. On an error
// the output lists aren't written. column, next and value need room for nl + ng + nc entries,
// marker for nvar + 1.
int gnllst(const int32_t* /*linearOnly*/, const int32_t* renumber, const int32_t* nvar, const int32_t* nfnc,
           const int32_t* nl, const int32_t* lrow, const int32_t* lcol, const double* lval, const int32_t* ng,
           const int32_t* grow, const int32_t* gcol, const double* gval, const int32_t* nc, const int32_t* clist,
           const double* cval, const int32_t* ifdf, const int32_t* khess, const int32_t* vorder,
           const int32_t* forder, int32_t* first, int32_t* column, int32_t* next, double* value, int32_t* marker,
           int32_t* count, int32_t* dropped, int32_t* iret) {
    *iret = 0;
    *count = 0;
    *dropped = 0;
    if (!*renumber) g_droppedEntries.clear();
    // Each function's largest coefficient: an entry is dropped only when it is
    // zero, too small for its reciprocal to be a number, or below both epsmch
    // and kTinyEntry of that largest one. A small entry can carry a term as
    // large as any other of its row (1e-16 on a variable of size 1e14), so
    // its size alone never drops it.
    std::vector<double> largest(static_cast<size_t>(*nfnc) + 1, 0.0);
    // Numbers out of range are passed over here, because take checks and reports them later. The
    // maxima are kept under the original function numbers.
    auto note = [&](int32_t i, double v) {
        if (i >= 1 && i <= *nfnc) largest[static_cast<size_t>(i)] = std::max(largest[static_cast<size_t>(i)], std::fabs(v));
    };
    for (int32_t k = 0; k < *nl; ++k) note(lrow[k], lval[k]);
    if (*ifdf == 0)
        for (int32_t k = 0; k < *ng; ++k)
            if (grow[k] >= 1 && grow[k] <= *nfnc && khess[grow[k] - 1] == 0) note(grow[k], gval[k]);
    // The sources in order, checked, filtered and renumbered.
    std::vector<int32_t> fi, vj;
    std::vector<double> va;
    // Position among the entries handed to take over all three sources, used in the messages.
    // Gradient entries of nonlinear functions are skipped before they are counted.
    int32_t ip = 0;
    auto take = [&](int32_t i, int32_t j, double v, bool constant) {
        ++ip;
        if (bad_function(i, *nfnc)) {
            invalid_line("gnllst: Invalid func. number (ip,i,j) = ", {ip, i, j});
            *iret = 10;
            return;
        }
        if (j < 0 || j > *nvar) {
            invalid_line("gnllst: Invalid var.  number (ip,i,j) = ", {ip, i, j});
            *iret = 10;
            return;
        }
        if (!constant) {
            const double zero =
                std::max(kRmin, std::min(coretol::epsmch, kTinyEntry * largest[static_cast<size_t>(i)]));
            if (v == 0.0 || std::fabs(v) < zero) {
                ++*dropped;
                if (v != 0.0 && !*renumber) g_droppedEntries.push_back({i, j, v});
                return;
            }
        }
        // linear_constants lists only constants above kRmin, so a smaller one here means that list
        // and values don't belong together.
        if (constant && std::fabs(v) <= kRmin) impossible("gnllst: Impossible constant term\n");
        // Renumbering comes after the checks, which make the numbers valid as indices, and after
        // the threshold, which looks up the function's original number. Variable 0, the constant,
        // has no place in the ordering and keeps its number.
        if (*renumber) {
            i = forder[i - 1];
            if (j != 0) j = vorder[j - 1];
        }
        fi.push_back(i);
        vj.push_back(j);
        va.push_back(v);
    };
    for (int32_t k = 0; k < *nl && *iret == 0; ++k) take(lrow[k], lcol[k], lval[k], false);
    if (*ifdf == 0)
        for (int32_t k = 0; k < *ng && *iret == 0; ++k) {
            const int32_t i = grow[k];
            // Gradients of nonlinear functions belong to grdin's pattern. A function number out of
            // range isn't skipped, so that take can report it.
            if (i >= 1 && i <= *nfnc && khess[i - 1] != 0) continue;
            take(i, gcol[k], gval[k], false);
        }
    for (int32_t k = 0; k < *nc && *iret == 0; ++k) take(clist[k], 0, cval[clist[k] - 1], true);
    if (*iret != 0) return 0;

    // Grouped by function, in the order of arrival within a function.
    const int32_t kept = static_cast<int32_t>(fi.size());
    // Counting sort by function: after the running sums end[i] is where function i stops and end[i
    // - 1] where it starts. pos holds those starts and moves on as entries are placed, which keeps
    // the order of arrival.
    std::vector<int32_t> end(static_cast<size_t>(*nfnc) + 1, 0);
    for (int32_t i : fi) ++end[static_cast<size_t>(i)];
    for (int32_t i = 1; i <= *nfnc; ++i) end[static_cast<size_t>(i)] += end[static_cast<size_t>(i) - 1];
    if (end[static_cast<size_t>(*nfnc)] != kept) impossible("gnllst: Impossible ip = \n");
    std::vector<int32_t> pos(end.begin(), end.end() - 1);
    std::vector<int32_t> gj(static_cast<size_t>(kept));
    std::vector<double> gv(static_cast<size_t>(kept));
    for (int32_t p = 0; p < kept; ++p) {
        const int32_t at = pos[static_cast<size_t>(fi[static_cast<size_t>(p)]) - 1]++;
        gj[static_cast<size_t>(at)] = vj[static_cast<size_t>(p)];
        gv[static_cast<size_t>(at)] = va[static_cast<size_t>(p)];
    }
    // Merge repeats of a variable inside a function.
    for (int32_t j = 0; j <= *nvar; ++j) marker[j] = 0;
    int32_t w = 0, merged = 0;
    for (int32_t i = 1; i <= *nfnc; ++i) {
        const int32_t lo = i == 1 ? 0 : end[static_cast<size_t>(i) - 1], hi = end[static_cast<size_t>(i)];
        const int32_t groupStart = w;
        for (int32_t p = lo; p < hi; ++p) {
            const int32_t j = gj[static_cast<size_t>(p)];
            // marker[j] is the 1-based slot of variable j. With groupStart 10 and entries (3, 2),
            // (5, 1), (3, 4), variable 3 gets slot 11 and variable 5 slot 12; the third entry
            // finds 11 > 10 and adds up to 6. Then first is 11, and the links run 11 to 12 to 0. A
            // sum that cancels to 0 stays in the list.
            if (marker[j] > groupStart) {
                value[marker[j] - 1] += gv[static_cast<size_t>(p)];
                ++merged;
                continue;
            }
            column[w] = j;
            value[w] = gv[static_cast<size_t>(p)];
            ++w;
            marker[j] = w;
        }
        first[i - 1] = w > groupStart ? groupStart + 1 : 0;
        for (int32_t q = groupStart; q < w; ++q) next[q] = q + 1 < w ? q + 2 : 0;
        // Only the slots used by this function are reset, so the cost follows the entries and not
        // functions times variables. marker is all zero again at the end.
        for (int32_t q = groupStart; q < w; ++q) marker[column[q]] = 0;
    }
    if (w != kept - merged) impossible("gnllst: Impossible ipg = \n");
    *count = w;
    return 0;
}

// ---------------------------------------------------------------- outer steps

int linin(PrepAreas& a) {
    PrepScalars& s = prep_scalars;
    const int32_t ist0 = s.ist, idst0 = s.idst;
    int32_t lr = 0, lc = 0, lv = 0, nl = 0;
    int32_t room = calcprm::nelmax;
    int r = linin0(a, &room, &nl, &lr, &lc, &lv);
    if (r != 0) return r;
    calcprm::nelmax = room;
    int32_t gr = 0, gc = 0, gv = 0, ng = 0;
    room = calcprm::negmax;
    r = grdin0(a, &room, &ng, &gr, &gc, &gv);
    if (r != 0) return r;
    // The exact count becomes the starting room of the next gradient call, so grdin doesn't begin
    // by claiming all the free space. Should the source then have more entries, raw_elements
    // enlarges the room.
    calcprm::negmax = ng;
    s.nanmx0 = ng;

    int32_t one[1] = {s.nfnc}, cl[1] = {0}, cc[1] = {0};
    if (lay_int("linin", 1, one, cl, &s.ist, a.maxint)) return 10;
    if (lay_double("linin", 1, one, cc, &s.idst, a.maxdou)) return 20;
    int32_t nc = 0;
    const int32_t* khess = a.iw + (s.khess - 1);
    linear_constants(&s.nfnc, &calcprm::ifdf, khess, a.dw + (s.xini - 1), a.dw + (s.fvalues - 1), &ng,
                     a.iw + (gr - 1), a.iw + (gc - 1), a.dw + (gv - 1), a.dw + (cc[0] - 1), a.iw + (cl[0] - 1), &nc);

    // Upper bound for either list, as dropping and merging only shorten them. The true lengths are
    // known only after the passes, hence the packing at the end.
    const int32_t t = nl + ng + nc;
    int32_t ilen[7] = {s.nfnc, t, t, s.nfnc, t, t, s.nvar + 1}, ip[7];
    if (lay_int("linin", 7, ilen, ip, &s.ist, a.maxint)) return 10;
    int32_t dlen[2] = {t, t}, dp[2];
    if (lay_double("linin", 2, dlen, dp, &s.idst, a.maxdou)) return 20;

    int32_t counts[2] = {0, 0}, dropped = 0, ir = 0;
    const int32_t* vorder = a.iw + (s.vorder - 1);
    const int32_t* forder = a.iw + (s.forder - 1);
    // The first pass renumbers functions and variables by forder and vorder, the second keeps the
    // model's numbering. Each fills its own three integer arrays and one value array; the last
    // integer array is the marker that both share as scratch.
    for (int pass = 0; pass < 2; ++pass) {
        const int32_t renumber = pass == 0 ? 1 : 0;
        const int32_t* base = ip + 3 * pass;
        gnllst(&s.linearOnly, &renumber, &s.nvar, &s.nfnc, &nl, a.iw + (lr - 1), a.iw + (lc - 1), a.dw + (lv - 1),
               &ng, a.iw + (gr - 1), a.iw + (gc - 1), a.dw + (gv - 1), &nc, a.iw + (cl[0] - 1),
               a.dw + (cc[0] - 1), &calcprm::ifdf, khess, vorder, forder, a.iw + (base[0] - 1),
               a.iw + (base[1] - 1), a.iw + (base[2] - 1), a.dw + (dp[pass] - 1), a.iw + (ip[6] - 1),
               &counts[pass], &dropped, &ir);
        if (ir != 0) {
            trace_failed_call("linin", "gnllst");
            return 30;
        }
    }
    s.nel = counts[0];
    s.nel0s = counts[1];
    s.ndropped = dropped;
    // Pack the lists over the raw arrays.
    int32_t k = 6;
    int32_t plen[6] = {s.nfnc, s.nel, s.nel, s.nfnc, s.nel0s, s.nel0s};
    // Moving the tops back to their entry values makes the raw entries, the constants and the
    // marker free space again. Only the six list arrays are packed, so no offset to the others may
    // be used from here on.
    s.ist = ist0;
    compact_int(nullptr, &s.ist, &k, plen, ip, &s.ist, a.iw);
    k = 2;
    int32_t vlen[2] = {s.nel, s.nel0s};
    s.idst = idst0;
    compact_double(nullptr, &s.idst, &k, vlen, dp, &s.idst, a.dw);
    s.lfirst = ip[0];
    s.lcol = ip[1];
    s.lnext = ip[2];
    s.ills = ip[3];
    s.jlls = ip[4];
    s.jplls = ip[5];
    s.lval = dp[0];
    s.alls = dp[1];
    return 0;
}

namespace {

// The quadratic list (head[nvar], partner, function, next, value) in one
// numbering; 10 on an invalid number.
int gnqlst(int32_t renumber, const PrepAreas& a, int32_t nq, const int32_t* qf, const int32_t* q1,
           const int32_t* q2, const double* qv, int32_t* head, int32_t* partner, int32_t* func, int32_t* next,
           double* value, int32_t* count) {
    const PrepScalars& s = prep_scalars;
    const int32_t* vorder = a.iw + (s.vorder - 1);
    const int32_t* forder = a.iw + (s.forder - 1);
    std::vector<int32_t> buckets(static_cast<size_t>(s.nvar), 0);
    std::vector<int32_t> rj2(static_cast<size_t>(nq)), rj1(static_cast<size_t>(nq)), rf(static_cast<size_t>(nq));
    for (int32_t k = 0; k < nq; ++k) {
        int32_t i = qf[k], j1 = q1[k], j2 = q2[k];
        // Checked before renumbering, because the numbers are used as indices into vorder and
        // forder.
        if (j1 < 1 || j1 > s.nvar || j2 < 1 || j2 > s.nvar) {
            invalid_line("gnhlst: Invalid variable number (ip,j1,j2,i) = ", {k + 1, j1, j2, i});
            return 10;
        }
        if (bad_function(i, s.nfnc)) {
            invalid_line("gnhlst: Invalid func. number (ip,j1,j2,i) = ", {k + 1, j1, j2, i});
            return 10;
        }
        if (renumber) {
            i = forder[i - 1];
            j1 = vorder[j1 - 1];
            j2 = vorder[j2 - 1];
        }
        // Swapped after renumbering, since the new numbers can reverse the order. The smaller
        // number picks the bucket and the larger becomes the partner, so x2*x7 and x7*x2 both land
        // in bucket 2 with partner 7.
        if (j1 < j2) std::swap(j1, j2);
        rf[static_cast<size_t>(k)] = i;
        rj1[static_cast<size_t>(k)] = j1;
        rj2[static_cast<size_t>(k)] = j2;
    }
    int32_t total = 0;
    const int32_t n = s.nvar;
    const double zero = 0.0;
    const int32_t none = 0;
    // The build goes in four stages over the same arrays. Stage 0 gets only the bucket variable of
    // each element, stage 2 the whole element in the same order; stages 1 and 3 run once each,
    // after the loop before them. The order of stages must stay.
    for (int32_t k = 0; k < nq; ++k)
        quad_bucket_build(0, n, rj2[static_cast<size_t>(k)], none, none, zero, total, buckets.data(), next, partner,
                          func, value);
    quad_bucket_build(1, n, none, none, none, zero, total, buckets.data(), next, partner, func, value);
    for (int32_t k = 0; k < nq; ++k)
        quad_bucket_build(2, n, rj2[static_cast<size_t>(k)], rj1[static_cast<size_t>(k)], rf[static_cast<size_t>(k)],
                          qv[k], total, buckets.data(), next, partner, func, value);
    quad_bucket_build(3, n, none, none, none, zero, total, buckets.data(), next, partner, func, value);
    std::copy(buckets.begin(), buckets.end(), head);
    *count = total;
    return 0;
}

}  // namespace

int qudin(PrepAreas& a) {
    PrepScalars& s = prep_scalars;
    const int32_t ist0 = s.ist, idst0 = s.idst;
    int32_t qf = 0, q1 = 0, q2 = 0, qv = 0, nq = 0;
    int32_t room = calcprm::neqmax;
    int r = qudin0(a, &room, &nq, &qf, &q1, &q2, &qv);
    if (r != 0) return r;
    calcprm::neqmax = room;
    // Without quadratic elements the head arrays have length 0 too. The offsets are still
    // published, so readers must look at neq and neq0s before they follow a head.
    const int32_t nh = nq > 0 ? s.nvar : 0;
    int32_t ilen[8] = {nh, nq, nq, nq, nh, nq, nq, nq}, ip[8];
    if (lay_int("qudin", 8, ilen, ip, &s.ist, a.maxint)) return 10;
    int32_t dlen[2] = {nq, nq}, dp[2];
    if (lay_double("qudin", 2, dlen, dp, &s.idst, a.maxdou)) return 20;
    int32_t counts[2] = {0, 0};
    if (nq > 0) {
        for (int pass = 0; pass < 2; ++pass) {
            const int32_t* base = ip + 4 * pass;
            if (gnqlst(pass == 0 ? 1 : 0, a, nq, a.iw + (qf - 1), a.iw + (q1 - 1), a.iw + (q2 - 1), a.dw + (qv - 1),
                       a.iw + (base[0] - 1), a.iw + (base[1] - 1), a.iw + (base[2] - 1), a.iw + (base[3] - 1),
                       a.dw + (dp[pass] - 1), &counts[pass]) != 0) {
                trace_failed_call("qudin", "gnqlst");
                return 30;
            }
        }
    }
    s.neq = counts[0];
    s.neq0s = counts[1];
    int32_t k = 8;
    int32_t plen[8] = {nh, s.neq, s.neq, s.neq, nh, s.neq0s, s.neq0s, s.neq0s};
    s.ist = ist0;
    compact_int(nullptr, &s.ist, &k, plen, ip, &s.ist, a.iw);
    k = 2;
    int32_t vlen[2] = {s.neq, s.neq0s};
    s.idst = idst0;
    compact_double(nullptr, &s.idst, &k, vlen, dp, &s.idst, a.dw);
    s.qhead = ip[0];
    s.qpartner = ip[1];
    s.qfunc = ip[2];
    s.qnext = ip[3];
    s.j2qls = ip[4];
    s.j1qls = ip[5];
    s.iqls = ip[6];
    s.jpqls = ip[7];
    s.qval = dp[0];
    s.aqls = dp[1];
    return 0;
}

int grdin(PrepAreas& a) {
    PrepScalars& s = prep_scalars;
    const int32_t ist0 = s.ist, idst0 = s.idst;
    int32_t gr = 0, gc = 0, gv = 0, ng = 0;
    int32_t room = calcprm::negmax;
    int r = grdin0(a, &room, &ng, &gr, &gc, &gv);
    if (r != 0) return r;
    calcprm::negmax = room;
    s.nanmx0 = ng;
    const int32_t nh = ng > 0 ? s.nfnc : 0;
    int32_t ilen[3] = {nh, ng, ng}, ip[3];
    if (lay_int("grdin", 3, ilen, ip, &s.ist, a.maxint)) return 10;
    const int32_t* khess = a.iw + (s.khess - 1);
    const int32_t* vorder = a.iw + (s.vorder - 1);
    const int32_t* forder = a.iw + (s.forder - 1);
    std::vector<int32_t> rows, keys;
    rows.reserve(static_cast<size_t>(ng));
    keys.reserve(static_cast<size_t>(ng));
    const int32_t* raw_r = a.iw + (gr - 1);
    const int32_t* raw_c = a.iw + (gc - 1);
    for (int32_t k = 0; k < ng; ++k) {
        const int32_t i = raw_r[k], j = raw_c[k];
        // With exact derivatives the entries of linear functions are already in linin's lists, and
        // this is the opposite of the test in gnllst. With differences nothing is skipped, and
        // every function's entries join the pattern.
        if (i >= 1 && i <= s.nfnc && khess[i - 1] == 0 && calcprm::ifdf == 0) continue;
        if (bad_function(i, s.nfnc)) {
            invalid_line("gnglst: Invalid func. number (ip,i,j) = ", {k + 1, i, j});
            trace_failed_call("grdin", "gnglst");
            return 30;
        }
        if (j < 1 || j > s.nvar) {
            invalid_line("gnglst: Invalid var.  number (ip,i,j) = ", {k + 1, i, j});
            trace_failed_call("grdin", "gnglst");
            return 30;
        }
        rows.push_back(forder[i - 1]);
        keys.push_back(vorder[j - 1]);
    }
    int32_t count = 0;
    if (nh > 0)
        sorted_unique_lists(s.nfnc, rows, keys, a.iw + (ip[0] - 1), a.iw + (ip[1] - 1), a.iw + (ip[2] - 1), &count);
    if (level() >= 2)
        both_units_write("(a,a,i10,a,i10,a)", {ftn_text("gnglst: (ne,neg0) = "), ftn_text("("), ftn_int(count),
                                               ftn_text(","), ftn_int(ng), ftn_text(")")});
    s.neg = count;
    int32_t k = 3;
    int32_t plen[3] = {nh, count, count};
    s.ist = ist0;
    compact_int(nullptr, &s.ist, &k, plen, ip, &s.ist, a.iw);
    // Only the pattern is kept. The gradient values at the start point are given up by moving the
    // double top back without packing anything.
    s.idst = idst0;
    s.ghead = ip[0];
    s.gcol = ip[1];
    s.gnext = ip[2];
    return 0;
}

int hesin(PrepAreas& a) {
    PrepScalars& s = prep_scalars;
    const int32_t ist0 = s.ist, idst0 = s.idst;
    int32_t hr = 0, hc = 0, hv = 0, nh = 0;
    int32_t room = calcprm::nehmax;
    int r = hesin0(a, &room, &nh, &hr, &hc, &hv);
    if (r != 0) return r;
    calcprm::nehmax = room;
    s.nhnmx0 = nh;
    // The heads are laid out even when the Hessian is empty, unlike in qudin and grdin.
    // sorted_unique_lists then sets all nvar heads to 0, so the list can be walked without a test
    // of neh.
    int32_t ilen[3] = {s.nvar, nh, nh}, ip[3];
    if (lay_int("hesin", 3, ilen, ip, &s.ist, a.maxint)) return 10;
    const int32_t* vorder = a.iw + (s.vorder - 1);
    std::vector<int32_t> rows, keys;
    rows.reserve(static_cast<size_t>(nh));
    keys.reserve(static_cast<size_t>(nh));
    const int32_t* raw_r = a.iw + (hr - 1);
    const int32_t* raw_c = a.iw + (hc - 1);
    for (int32_t k = 0; k < nh; ++k) {
        const int32_t j1 = raw_r[k], j2 = raw_c[k];
        if (j1 < 1 || j1 > s.nvar || j2 < 1 || j2 > s.nvar) {
            invalid_line("gnhlst: Invalid variable number (ip,j1,j2) = ", {k + 1, j1, j2});
            trace_failed_call("hesin", "gnhlst");
            return 30;
        }
        const int32_t a1 = vorder[j1 - 1], a2 = vorder[j2 - 1];
        // The Hessian is symmetric, so each pair is stored once, under its smaller new number.
        // (3,5) and (5,3) both become row 3 with key 5, and the duplicate goes in the sort; a
        // diagonal entry keeps its row as key.
        rows.push_back(std::min(a1, a2));
        keys.push_back(std::max(a1, a2));
    }
    int32_t count = 0;
    sorted_unique_lists(s.nvar, rows, keys, a.iw + (ip[0] - 1), a.iw + (ip[1] - 1), a.iw + (ip[2] - 1), &count);
    if (level() >= 2)
        both_units_write("(a,a,i10,a,i10,a)", {ftn_text("gnhlst: (ne,neh0) = "), ftn_text("("), ftn_int(count),
                                               ftn_text(","), ftn_int(nh), ftn_text(")")});
    s.neh = count;
    int32_t k = 3;
    int32_t plen[3] = {s.nvar, count, count};
    s.ist = ist0;
    compact_int(nullptr, &s.ist, &k, plen, ip, &s.ist, a.iw);
    // As in grdin, the values are given up and only the positions stay.
    s.idst = idst0;
    s.hhead = ip[0];
    s.hcol = ip[1];
    s.hnext = ip[2];
    return 0;
}
