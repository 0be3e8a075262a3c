/*
 * Builds the index lists that tie bounds to columns and rows, and picks the starting x and s. All
 * of it rests on one ordering: lower-only entries, then upper-only, then two-sided, with free
 * columns last in x. Each bound array holds its one-sided entries before its two-sided ones, so
 * entry k of an index list and entry k of its bound array belong together. Starting values are
 * kept off their bounds by push_distance, except where inits copies the row values as they are.
 */
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "io/result_file.h"
#include "ipm/ipm_kernels.h"
#include "ipm/sdp_blocks.h"
#include "kelvo/data_pool.h"
#include "prep/calc_params.h"
#include "prep/eval_core.h"
#include "prep/trace_units.h"
#include "runtime/run_info.h"

namespace {

// Writes one list (one-sided block from `first`, then the two-sided block
// from `both`); answers the number of entries written.
int32_t fill_list(int32_t* list, int32_t oneSided, int32_t first, int32_t twoSided, int32_t both) {
    int32_t ip = 1;
    for (int32_t k = 0; k < oneSided; ++k) list[ip++ - 1] = first + k;
    for (int32_t k = 0; k < twoSided; ++k) list[ip++ - 1] = both + k;
    return ip - 1;
}

void impossible(int32_t stored, int32_t written) {
    char buf[80];
    std::snprintf(buf, sizeof buf, "stixs:Impossible. (nlo,ip-1)(%10d,%10d)\n", stored, written);
    put_message(stdout, buf);
}

// The floor of 1 keeps the distance from vanishing at a bound of 0: with eps = 0.01, a bound of 0
// gives 0.01 and one of -200 gives 2.
double push_distance(double bound, double eps) { return eps * std::max(std::fabs(bound), 1.0); }

void dump(const char* head, const char* tag, int32_t count, const double* v) {
    if (get_output_level() < 3 || !report_unit_connected()) return;
    unit_write(kReportUnit, "(a,i5)", {ftn_text(head), ftn_int(count)});
    for (int32_t i = 1; i <= count; ++i)
        unit_write(kReportUnit, "(5x,a,i5,a,1p,d10.3)", {ftn_text(tag), ftn_int(i), ftn_text(") = "), ftn_real(v[i - 1])});
}

}  // namespace

// With nl = 2, nu = 1 and nlu = 2, ixl becomes 1, 2, 4, 5 and ixu becomes 3, 4, 5. The return
// value is 0 even on a count mismatch, so a caller must read *status, which success leaves
// untouched.
int stixs(const int32_t* nl, const int32_t* nu, const int32_t* nlu, const int32_t* nlo, const int32_t* nup,
          const int32_t* /*nf*/, const int32_t* /*me*/, const int32_t* ml, const int32_t* mu, const int32_t* mlu,
          const int32_t* mlo, const int32_t* mup, const int32_t* /*mi*/, int32_t* ixl, int32_t* ixu, int32_t* isl,
          int32_t* isu, int32_t* status) {
    struct List {
        int32_t* list;
        int32_t oneSided, first, twoSided, both, stored;
    };
    const List lists[4] = {
        {ixl, *nl, 1, *nlu, *nl + *nu + 1, *nlo},
        {ixu, *nu, *nl + 1, *nlu, *nl + *nu + 1, *nup},
        {isl, *ml, 1, *mlu, *ml + *mu + 1, *mlo},
        {isu, *mu, *ml + 1, *mlu, *ml + *mu + 1, *mup},
    };
    for (const List& l : lists) {
        // A list longer than its stored count would run past its array.
        if (l.oneSided + l.twoSided != l.stored) {
            impossible(l.stored, l.oneSided + l.twoSided);
            *status = 10;
            return 0;
        }
        fill_list(l.list, l.oneSided, l.first, l.twoSided, l.both);
    }
    return 0;
}

int stixs_entry() {
    DataPool* pool = DataPool::instance();
    auto iv = [&](const char* name) { return pool->get(name, "stixs", __LINE__)->intValue(); };
    auto ia = [&](const char* name) { return pool->get(name, "stixs", __LINE__)->intArray(); };
    // Must start at 0, because stixs writes it only on a mismatch.
    int32_t status = 0;
    stixs(iv("nl"), iv("nu"), iv("nlu"), iv("nlo"), iv("nup"), iv("nf"), iv("me"), iv("ml"), iv("mu"), iv("mlu"),
          iv("mlo"), iv("mup"), iv("mi"), ia("ixl"), ia("ixu"), ia("isl"), ia("isu"), &status);
    return status;
}

int initx(const int32_t* n, const int32_t* nl, const int32_t* nu, const int32_t* nlu, const int32_t* nf,
          const double* xl, const double* xu, double* x, int32_t* /*maxint*/, int32_t* /*maxdou*/, int32_t* iw,
          double* dw, int32_t* status) {
    const int32_t L = *nl, U = *nu, B = *nlu;
    for (int32_t i = 1; i <= L; ++i) x[i - 1] = xl[i - 1] + 1.0;
    for (int32_t i = 1; i <= U; ++i) x[L + i - 1] = xu[i - 1] - 1.0;
    for (int32_t i = 1; i <= B; ++i) x[L + U + i - 1] = (xu[U + i - 1] + xl[L + i - 1]) / 2.0;
    for (int32_t i = 1; i <= *nf; ++i) x[L + U + B + i - 1] = 1.0;
    // Runs between the defaults and the push, so a bounded entry it changes is still moved inside
    // its bounds below.
    inival(x, iw, dw, status);
    for (int32_t i = 1; i <= *nf; ++i) x[L + U + B + i - 1] *= sdp_free_start();

    const double eps = calcprm::epsivr;
    for (int32_t i = 1; i <= L; ++i) {
        const double t = xl[i - 1] + push_distance(xl[i - 1], eps);
        if (x[i - 1] <= t) x[i - 1] = t;
    }
    for (int32_t i = 1; i <= U; ++i) {
        const double t = xu[i - 1] - push_distance(xu[i - 1], eps);
        if (x[L + i - 1] >= t) x[L + i - 1] = t;
    }
    for (int32_t i = 1; i <= B; ++i) {
        const double lo = xl[L + i - 1], up = xu[U + i - 1];
        const double tl = lo + push_distance(lo, eps), tu = up - push_distance(up, eps);
        const double mid = (lo + up) / 2.0;
        double& v = x[L + U + i - 1];
        // In a box too narrow for both margins the midpoint wins: with eps = 0.01 and bounds 0 and
        // 0.01, tl = 0.01 and tu = 0, and both tests leave v at 0.005.
        if (v <= tl) v = std::min(tl, mid);
        if (v >= tu) v = std::max(tu, mid);
    }
    dump("initx: DUMP initial X. n = ", "X(", *n, x);
    return 0;
}

int inits(const int32_t* /*m*/, const int32_t* ml, const int32_t* mu, const int32_t* mlu, const double* g,
          const double* gl, const double* gu, double* s) {
    const double eps = calcprm::epsivr;
    // When set, s repeats g exactly, even on or beyond a side, and no push is applied.
    const bool copy = ie_status_on() != 0;
    const int32_t L = *ml, U = *mu, B = *mlu;
    for (int32_t i = 1; i <= L; ++i)
        s[i - 1] = copy ? g[i - 1] : std::max(gl[i - 1] + push_distance(gl[i - 1], eps), g[i - 1]);
    for (int32_t i = 1; i <= U; ++i)
        s[L + i - 1] = copy ? g[L + i - 1] : std::min(gu[i - 1] - push_distance(gu[i - 1], eps), g[L + i - 1]);
    for (int32_t i = 1; i <= B; ++i) {
        const double gv = g[L + U + i - 1];
        double& sv = s[L + U + i - 1];
        if (copy) {
            sv = gv;
            continue;
        }
        const double lo = gl[L + i - 1], up = gu[U + i - 1];
        const double mid = (up + lo) / 2.0;
        const double tl = lo + push_distance(lo, eps), tu = up - push_distance(up, eps);
        // With sides 0 and 10 and eps = 0.01, g = 12 gives 9.9, g = -3 gives 0.01 and g = 4 stays.
        // A NaN g fails the first comparison and lands near the lower side.
        if (tl < gv) sv = tu <= gv ? std::max(tu, mid) : gv;
        else sv = std::min(tl, mid);
    }
    dump("inits: DUMP initial S. mi = ", "S(", L + U + B, s);
    return 0;
}
