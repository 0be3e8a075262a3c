/*
 * Computes the objective and constraint values, the objective gradient and the y-weighted sum of
 * constraint gradients at an internal point x. Each result adds up to three parts: nonlinear
 * functions through eval_core, and linear and quadratic terms from the lists in the DataPool,
 * which are looked up again on every call. The nonlinear refresh must come before its slices in iw
 * and dw are read, and its stamp decides whether the model is evaluated again. When the refresh
 * fails, the entry returns code 10 with its result unfinished.
 */
#include "prep/eval_entries.h"

#include "kelvo/data_pool.h"
#include "prep/eval_core.h"
#include "prep/work_area.h"

namespace {

constexpr int32_t kFailed = 10;

// The work store's linear and quadratic lists (1-based contents).
struct Lists {
    int n = 0, m = 0;
    const int* il = nullptr;
    const int* jl = nullptr;
    const double* al = nullptr;
    const int* j2q = nullptr;
    const int* j1q = nullptr;
    const int* ipq = nullptr;
    const int* iq = nullptr;
    const double* aq = nullptr;
};

int int_of(DataPool* pool, const char* name) {
    return pool->exists(name) ? *pool->get(name, "eval_entries", __LINE__)->intValue() : 0;
}

const int* int_list(DataPool* pool, const char* name, int* len = nullptr) {
    if (!pool->exists(name)) return nullptr;
    DataItem* d = pool->get(name, "eval_entries", __LINE__);
    if (len) *len = d->length();
    return d->intArray();
}

const double* double_list(DataPool* pool, const char* name) {
    return pool->exists(name) ? pool->get(name, "eval_entries", __LINE__)->doubleArray() : nullptr;
}

Lists lists() {
    DataPool* pool = DataPool::instance();
    Lists w;
    w.n = int_of(pool, "n");
    w.m = int_of(pool, "m");
    w.il = int_list(pool, "il");
    w.jl = int_list(pool, "jl");
    w.al = double_list(pool, "al");
    // Stays 0 when j2q is absent, so the length test below then fails as well.
    int nj2q = 0;
    w.j2q = int_list(pool, "j2q", &nj2q);
    w.j1q = int_list(pool, "j1q");
    w.ipq = int_list(pool, "ipq");
    w.iq = int_list(pool, "iq");
    w.aq = double_list(pool, "aq");
    // The quadratic lists are used together or not at all: a null j2q is what each_quadratic_term
    // tests. It needs n+1 entries because column i ends where column i+1 begins.
    if (nj2q < w.n + 1 || !w.j1q || !w.ipq || !w.iq || !w.aq) w.j2q = nullptr;
    return w;
}

// Slice positions count from 1, so 0 means unset; a freshly reset core therefore counts as having
// no nonlinear part.
bool has_nonlinear() { return eval_core.nfnc > 0 && eval_core.khess > 0 && eval_core.ipfr > 0; }

// Calls fn(i, j, row, q, firstOfPair) for every quadratic term (1-based i, j).
template <class Fn>
void each_quadratic_term(const Lists& w, Fn fn) {
    // Two levels of pointers: j2q gives the pairs of variable i, ipq the terms of each pair. With
    // ipq(p)=4 and ipq(p+1)=6, terms 4 and 5 are visited and only term 4 has the first flag set.
    if (!w.j2q) return;
    for (int i = 1; i <= w.n; ++i)
        for (int p = w.j2q[i - 1]; p < w.j2q[i]; ++p) {
            const int j = w.j1q[p - 1];
            for (int t = w.ipq[p - 1]; t < w.ipq[p]; ++t) fn(i, j, w.iq[t - 1], w.aq[t - 1], t == w.ipq[p - 1]);
        }
}

// Gradient elements of the nonlinear functions of row r, scaled.
template <class Fn>
void each_gradient_element(const int32_t* iw, const double* dw, int r, Fn fn) {
    // Needs a successful grupdt beforehand; the values in ag already carry the row and column
    // scales, so callers must not scale again.
    const EvalCore& c = eval_core;
    if (c.neg <= 0 || c.ig <= 0) return;
    const int32_t* ig = iw + (c.ig - 1);
    const int32_t* jg = iw + (c.jg - 1);
    const double* ag = dw + (c.ag - 1);
    for (int32_t e = ig[r]; e < ig[r + 1]; ++e) fn(jg[e - 1], ag[e - 1]);
}

}  // namespace

// Forces the next fnupdt with a nonnegative stamp to evaluate anew; the two gradient stamps are
// left as they are.
int reset_mgfnx() {
    eval_core.mgfnx = -1;
    return 0;
}

int calfun_entry(int32_t* stamp, const double* x, double* gi, double* f, int32_t* /*maxint*/,
                 int32_t* /*maxdou*/, int32_t* iw, double* dw, int32_t* ier) {
    const Lists w = lists();
    *f = 0.0;
    for (int k = 1; k <= w.m; ++k) gi[k - 1] = 0.0;
    if (!has_nonlinear()) *ier = 0;
    if (has_nonlinear()) {
        const EvalCore& c = eval_core;
        fnupdt(stamp, x, iw, dw, ier);
        if (*ier != 0) {
            trace_failed_call("calfun", "fnupdt");
            *ier = kFailed;
            return 0;
        }
        const int32_t* khess = iw + (c.khess - 1);
        const int32_t* ipfr = iw + (c.ipfr - 1);
        const double* fnl0 = dw + (c.fnl0 - 1);
        const double* scvr = dw + (c.scvr - 1);
        for (int32_t fn = 1; fn <= c.nfnc; ++fn) {
            const int32_t r = ipfr[fn - 1];
            // Functions with khess 0 are not added here, and a negative row marks a removed
            // function. The upper bound keeps the write inside gi(1..m).
            if (khess[fn - 1] == 0 || r < 0 || r > w.m) continue;
            const double v = fnl0[fn - 1] * scvr[r];
            if (r == 0) *f += v;
            else gi[r - 1] += v;
        }
    }
    if (w.il && w.jl && w.al)
        for (int r = 0; r <= w.m; ++r) {
            double s = 0.0;
            for (int e = w.il[r]; e < w.il[r + 1]; ++e) {
                const int col = w.jl[e - 1];
                // Column 0 marks a constant term, added without a factor x.
                s += col == 0 ? w.al[e - 1] : x[col - 1] * w.al[e - 1];
            }
            if (r == 0) *f += s;
            else gi[r - 1] += s;
        }
    each_quadratic_term(w, [&](int i, int j, int row, double q, bool first) {
        // Diagonal terms count half: q=4 and x=3 give 18, matching the gradient q*x=12 used in the
        // other entries. Off the diagonal the full product is taken.
        const double v = x[j - 1] * x[i - 1] * q * (i == j ? 0.5 : 1.0);
        // An objective term counts only as the first of its pair.
        if (first && row == 0) *f += v;
        else if (row >= 1 && row <= w.m) gi[row - 1] += v;
    });
    return 0;
}

int grdobj_entry(int32_t* stamp, const double* x, double* df, int32_t* /*maxint*/, int32_t* /*maxdou*/,
                 int32_t* iw, double* dw, int32_t* ier) {
    const Lists w = lists();
    if (has_nonlinear()) {
        grupdt(stamp, x, iw, dw, ier);
        if (*ier != 0) {
            trace_failed_call("grdobj", "grupdt");
            *ier = kFailed;
            return 0;
        }
    }
    *ier = 0;
    for (int j = 1; j <= w.n; ++j) df[j - 1] = 0.0;
    if (w.il && w.jl && w.al)
        for (int e = w.il[0]; e < w.il[1]; ++e)
            if (w.jl[e - 1] != 0) df[w.jl[e - 1] - 1] = w.al[e - 1];
    each_quadratic_term(w, [&](int i, int j, int row, double q, bool first) {
        if (!first || row != 0) return;
        // One stored pair serves both partial derivatives: q=2, x(i)=3, x(j)=5 add 6 to df(j) and
        // 10 to df(i).
        if (i != j) {
            df[j - 1] += q * x[i - 1];
            df[i - 1] += q * x[j - 1];
        } else {
            df[i - 1] += q * x[i - 1];
        }
    });
    if (has_nonlinear()) each_gradient_element(iw, dw, 0, [&](int32_t col, double v) { df[col - 1] += v; });
    return 0;
}

int atprod_entry(int32_t* stamp, const double* x, const double* y, double* aty, int32_t* /*maxint*/,
                 int32_t* /*maxdou*/, int32_t* iw, double* dw, int32_t* ier) {
    const Lists w = lists();
    if (has_nonlinear()) {
        grupdt(stamp, x, iw, dw, ier);
        if (*ier != 0) {
            trace_failed_call("atprod", "grupdt");
            *ier = kFailed;
            return 0;
        }
    }
    *ier = 0;
    for (int j = 1; j <= w.n; ++j) aty[j - 1] = 0.0;
    // Starts at row 1, leaving out the objective; constants in column 0 have no derivative.
    if (w.il && w.jl && w.al)
        for (int k = 1; k <= w.m; ++k)
            for (int e = w.il[k]; e < w.il[k + 1]; ++e)
                if (w.jl[e - 1] != 0) aty[w.jl[e - 1] - 1] += w.al[e - 1] * y[k - 1];
    each_quadratic_term(w, [&](int i, int j, int row, double q, bool first) {
        if ((first && row == 0) || row < 1 || row > w.m) return;
        const double p = y[row - 1] * q;
        if (i != j) {
            aty[j - 1] += p * x[i - 1];
            aty[i - 1] += p * x[j - 1];
        } else {
            aty[i - 1] += p * x[i - 1];
        }
    });
    if (has_nonlinear())
        for (int k = 1; k <= w.m; ++k)
            each_gradient_element(iw, dw, k, [&](int32_t col, double v) { aty[col - 1] += v * y[k - 1]; });
    return 0;
}
