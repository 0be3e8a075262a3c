/*
 * Turns compressed Hessian and Jacobian storage into coordinate lists and holds small kernels on
 * the same 1-based data. The entry routines refresh the values first, then fetch the arrays from
 * the data pool and hand them to the list builders. A failed update or a full list is reported by
 * status 10, while success leaves status as the caller set it. The remaining kernels accumulate
 * diagonal magnitudes, apply the linear part, compare ratios and map a point back to model
 * variables.
 */
#include "ipm/newton_lists.h"

#include <cmath>

#include "front/watch_file.h"
#include "io/result_file.h"
#include "ipm/hessian_update.h"
#include "kelvo/data_pool.h"
#include "prep/eval_core.h"
#include "prep/trace_units.h"
#include "prep/work_area.h"

namespace ipm {

namespace {

const char* const kSrc = "newton_lists";

int32_t* ints(const char* name) {
    DataPool* pool = DataPool::instance();
    return pool->exists(name) ? pool->get(name, kSrc, __LINE__)->intArray() : nullptr;
}
double* doubles(const char* name) {
    DataPool* pool = DataPool::instance();
    return pool->exists(name) ? pool->get(name, kSrc, __LINE__)->doubleArray() : nullptr;
}
int32_t int_item(const char* name) {
    DataPool* pool = DataPool::instance();
    return pool->exists(name) ? *pool->get(name, kSrc, __LINE__)->intValue() : 0;
}

void capacity_line(const char* text, int64_t count, int64_t cap) {
    if (get_output_level() >= 2)
        both_units_write("(a,a,i10,a,i10,a)",
                         {ftn_text(text), ftn_text("("), ftn_int(count), ftn_text(","), ftn_int(cap), ftn_text(")")});
}

// Appends the compressed lists of owners first..last as (owner, other, value).
int64_t append_all(int32_t first, int32_t last, const int32_t* ptr, const int32_t* idx, const double* vals,
                   int64_t cap, int32_t* owner, int32_t* other, double* out, bool ownerFirst, bool* over) {
    // Pointers and indices count from 1 while the output arrays count from 0, which is why t - 1
    // is used for reading and count for writing.
    int64_t count = 0;
    *over = false;
    for (int32_t o = first; o <= last; ++o)
        for (int32_t t = ptr[o - first]; t < ptr[o - first + 1]; ++t) {
            // Tested before each write, so exactly cap entries still fit; one more sets over and
            // leaves the first cap entries in place.
            if (count >= cap) {
                *over = true;
                return count;
            }
            if (ownerFirst) {
                owner[count] = o;
                other[count] = idx[t - 1];
            } else {
                owner[count] = idx[t - 1];
                other[count] = o;
            }
            out[count] = vals[t - 1];
            ++count;
        }
    return count;
}

}  // namespace

int clhnl1(int32_t n, const int32_t* ptr, const int32_t* rows, const double* vals, int64_t cap, int32_t* ihrw1,
           int32_t* jhcl1, double* hnl1, int64_t* count, int32_t* status) {
    *count = 0;
    // An empty matrix gives count 0 and no error.
    if (!ptr || n <= 0 || ptr[n] <= ptr[0]) return 0;
    bool over = false;
    *count = append_all(1, n, ptr, rows, vals, cap, ihrw1, jhcl1, hnl1, false, &over);
    if (over) {
        capacity_line("clhnl1: nhnmx too large (nhnmx,nhnmx1) =", ptr[n] - ptr[0], cap);
        *status = 10;
    }
    return 0;
}

int clanl1(int32_t m, const int32_t* ptr, const int32_t* cols, const double* vals, int64_t cap, int32_t* iarw1,
           int32_t* jacl1, double* anl1, int64_t* count, int32_t* status) {
    *count = 0;
    if (!ptr || m <= 0 || ptr[m + 1] <= ptr[1]) return 0;
    bool over = false;
    *count = append_all(1, m, ptr + 1, cols, vals, cap, iarw1, jacl1, anl1, true, &over);
    if (over) {
        capacity_line("clanl1: nanmx too large (nanmx,nanmx1) =", ptr[m + 1] - ptr[1], cap);
        *status = 10;
    }
    return 0;
}

int hessnl(int32_t* mgx, const double* x, int32_t* mgy, const double* y, int32_t* maxint, int32_t* maxdou,
           int32_t* iw, double* dw, int32_t* status, int64_t* countOut) {
    int64_t count = 0;
    // Cleared before the update so that a failure reports an empty list.
    if (countOut) *countOut = 0;
    int32_t st = 0;
    hsupdt_entry(mgx, x, mgy, y, maxint, maxdou, iw, dw, &st);
    if (st != 0) {
        trace_failed_call("clhnl1", "hsupdt");
        *status = 10;
        return 0;
    }
    // The pool is read only after the update has succeeded. A null pointer list stands for no
    // elements, and a missing nhnmx1 reads as 0, so a nonempty matrix then counts as overflow
    // before anything is written.
    clhnl1(int_item("n"), int_item("neh") > 0 ? ints("j2h") : nullptr, ints("j1h"), doubles("ah"),
           int_item("nhnmx1"), ints("ihrw1"), ints("jhcl1"), doubles("hnl1"), &count, status);
    if (countOut) *countOut = count;
    return 0;
}

int clanl1_entry(int32_t* mgx, const double* x, int32_t* iw, double* dw, int32_t* status, int64_t* countOut) {
    int64_t count = 0;
    if (countOut) *countOut = 0;
    int32_t ierr = 0;
    grupdt(mgx, x, iw, dw, &ierr);
    if (ierr != 0) {
        trace_failed_call("clanl1", "grupdt");
        *status = 10;
        return 0;
    }
    // The same rules as for the Hessian list, with neg deciding whether there are elements.
    clanl1(int_item("m"), int_item("neg") > 0 ? ints("ig") : nullptr, ints("jg"), doubles("ag"),
           int_item("nanmx1"), ints("iarw1"), ints("jacl1"), doubles("anl1"), &count, status);
    if (countOut) *countOut = count;
    return 0;
}

int hess_abs_diag(const HessDiagData& h, const double* y, double* d) {
    for (int32_t j = 0; j < h.n; ++j) d[j] = 0.0;
    // Repeated diagonal entries add their magnitudes without cancelling: 3 and -2 give 5.
    if (h.neh > 0 && h.hptr)
        for (int32_t j = 1; j <= h.n; ++j)
            for (int32_t t = h.hptr[j - 1]; t < h.hptr[j]; ++t)
                if (h.hrow[t - 1] == j) d[j - 1] += std::fabs(h.hval[t - 1]);
    if (h.hessMode != 0 || h.neq <= 0) return 0;
    for (int32_t c = 1; c <= h.n; ++c)
        for (int32_t q = h.j2q[c - 1]; q < h.j2q[c]; ++q) {
            // Only the diagonal pairs of the quadratic part count; each can hold several terms
            // from different functions.
            if (h.j1q[q - 1] != c) continue;
            for (int32_t t = h.ipq[q - 1]; t < h.ipq[q]; ++t) {
                // Function 0 enters without a multiplier, any other f is weighted by y[f - 1].
                const int32_t f = h.iq[t - 1];
                d[c - 1] += f == 0 ? std::fabs(h.aq[t - 1]) : std::fabs(y[f - 1] * h.aq[t - 1]);
            }
        }
    return 0;
}

int clgofssdp(int32_t nexh, const int32_t* xhrow, const int32_t* xhcol, const double* xhval, double sigma2,
              double* d) {
    if (!xhrow || !xhcol) return 0;
    for (int32_t k = 0; k < nexh; ++k) {
        const int32_t r = xhrow[k];
        // Skips row numbers below 1 and off-diagonal elements.
        if (r < 1 || xhcol[k] != r) continue;
        // A value of -4 with sigma2 = 2 gives 2, added to the diagonal as 1 and 1.
        const double v = std::fabs(xhval[k] / sigma2);
        d[r - 1] += 0.5 * v;  // the row's half
        d[r - 1] += 0.5 * v;  // the column's half
    }
    return 0;
}

int linear_part_axpy(int32_t flag, int32_t m, int32_t nel, const int32_t* il, const int32_t* jl, const double* al,
                     double alpha, const double* v, double* w) {
    if (flag == 0 || nel < 1) return 0;
    for (int32_t i = 1; i <= m; ++i) {
        double s = 0.0;
        // Row i starts at il[i], so entry 0 of il is not used. The test against nel stops a row at
        // the end of the stored elements, and a zero column marks an element to skip.
        for (int32_t t = il[i]; t < il[i + 1] && t <= nel; ++t)
            if (jl[t - 1] != 0) s += al[t - 1] * v[jl[t - 1] - 1];
        w[i - 1] += alpha * s;
    }
    return 0;
}

int relative_ratio_ge(double a, double b, double c, double d) {
    const double eps = 1e-10;
    // The small shift keeps the quotients defined when a or b is 0. Only c and d are taken by
    // magnitude: a = 2, c = 4 against b = 1, d = -3 compares about 2 with 3 and answers 0.
    return (std::fabs(c) + eps) / (a + eps) >= (std::fabs(d) + eps) / (b + eps) ? 1 : 0;
}

int unscaled_point(int32_t itntot, int32_t n, const double* x, const double* d, const double* e, const int32_t* p,
                   int32_t nvar, double* out) {
    // x = 6 with d = 2, e = 1 and p = 3 puts 4 in out[2]. Positions that p does not name keep
    // their content, so out must already hold those values when nvar exceeds n.
    for (int32_t i = 0; i < n; ++i) out[p[i] - 1] = x[i] / d[i] + e[i];
    const int it = itntot, count = nvar;
    // Called after the loop because it receives the whole model point of nvar values.
    exwtds(&it, &count, out);
    return 0;
}

}  // namespace ipm
