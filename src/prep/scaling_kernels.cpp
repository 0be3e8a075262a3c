#include "prep/scaling_kernels.h"

#include <cmath>
#include <cstdio>

#include "io/result_file.h"
#include "prep/core_settings.h"
#include "prep/trace_units.h"
#include "prep/work_area.h"

namespace {

// First position of a column or row that enters the extremes: the objective
// entry (row 0) or the constant term (column 0) at the front is left out.
// Answers the count of positions from `first` to `end` - 1, 0 when none.
int32_t usable_range(int32_t begin, int32_t end, int32_t total, const int32_t* owner, int32_t& first) {
    if (begin > total || begin >= end) return 0;
    first = begin;
    if (owner[begin - 1] == 0) ++first;
    return first < end ? end - first : 0;
}

}  // namespace

// Entries below this fraction of the largest are left out of the extremes:
// they are rounding noise in double arithmetic. A coefficient of the data
// 1e-12 of its row's largest (x - 1e12 z <= 0) is no noise: left out, it
// would be scaled to 1e-12 and then dropped from the simplex's matrix.
double extreme_floor() { return coretol::epsmch; }

int amxmnp(const int32_t& count, const int32_t& total, const int32_t* index, const double* values,
           double& largest, double& smallest, int32_t& ierr) {
    const double floor = extreme_floor();
    if (count < 1) {
        if (get_output_level() >= 2) both_units_write("(a)", {ftn_text("amxmnp: Array size equals zero")});
        largest = smallest = 1.0;
        return 0;
    }
    double amax = 0.0;
    for (int32_t k = 0; k < count; ++k) {
        const int32_t p = index[k];
        if (p < 1 || p > total) {
            std::printf(" amxmnp: Impossible. index(%d) = %d outside 1..%d\n", k + 1, p, total);
            core_impossible_stop();
        }
        const double a = std::fabs(values[p - 1]);
        if (!std::isfinite(a)) {
            // A NaN would make no entry qualify below, an infinity every
            // scale factor meaningless.
            both_units_write("(a)", {ftn_text("amxmnp: non-finite value")});
            largest = smallest = 1.0;
            ierr = 10;
            return 0;
        }
        if (a > amax) amax = a;
    }
    // Only an all-zero column has no extremes. A column whose entries are
    // all tiny (1e-21 once its rows are scaled by their large entries) is
    // scaled like any other: left at factor 1, the simplex would see zeros.
    if (!(amax > 0.0)) {
        largest = smallest = 1.0;
        return 0;
    }
    const double t = amax * floor;
    bool found = false;
    for (int32_t k = 0; k < count; ++k) {
        const double a = std::fabs(values[index[k] - 1]);
        if (a < t) continue;
        if (!found) {
            largest = smallest = a;
            found = true;
        } else if (a > largest) {
            largest = a;
        } else if (a < smallest) {
            smallest = a;
        }
    }
    return 0;
}

int amxmn(const int32_t& count, const double* values, double& largest, double& smallest, int32_t& ierr) {
    (void)ierr;
    const double floor = extreme_floor();
    largest = smallest = 1.0;
    if (count == 0) {
        if (get_output_level() >= 3) unit_write(kStdoutUnit, "(a)", {ftn_text("amxmn: Array size equals zero")});
        return 0;
    }
    if (count < 0) return 0;
    double amax = 0.0;
    for (int32_t k = 0; k < count; ++k) {
        const double a = std::fabs(values[k]);
        if (!std::isfinite(a)) return 0;  // no meaningful extremes: 1 and 1
        if (a > amax) amax = a;
    }
    if (!(amax > 0.0)) return 0;
    const double t = amax * floor;
    bool found = false;
    for (int32_t k = 0; k < count; ++k) {
        const double a = std::fabs(values[k]);
        if (!(a >= t)) continue;
        if (!found) {
            largest = smallest = a;
            found = true;
        } else if (a > largest) {
            largest = a;
        } else if (a < smallest) {
            smallest = a;
        }
    }
    return 0;
}

int clscl(const int32_t& n, const int32_t& total, const int32_t* skip, const int32_t* cptr,
          const int32_t* rows, const int32_t* map, double* values, double* scvc, int32_t& ierr,
          const double* least, const double* most) {
    for (int32_t j = 1; j <= n; ++j) {
        if (skip[j - 1] != 0) continue;
        int32_t first = 0;
        const int32_t cnt = usable_range(cptr[j], cptr[j + 1], total, rows, first);
        if (cnt < 1) continue;
        double big = 1.0, small = 1.0;
        int32_t ir = 0;
        amxmnp(cnt, total, map + (first - 1), values, big, small, ir);
        if (ir != 0) {
            trace_failed_call("clscl", "amxmnp");
            ierr = 10;
            return 0;
        }
        double s = std::sqrt(big * small);
        if (least && scvc[j - 1] * s < least[j - 1]) s = least[j - 1] / scvc[j - 1];
        if (most && most[j - 1] > 0.0 && scvc[j - 1] * s > most[j - 1]) s = most[j - 1] / scvc[j - 1];
        for (int32_t p = cptr[j]; p < cptr[j + 1]; ++p) values[map[p - 1] - 1] /= s;
        scvc[j - 1] *= s;
    }
    return 0;
}

int roscl(const int32_t& m, const int32_t& total, const int32_t* rptr, const int32_t* cols,
          double* values, double* scvr, int32_t& ierr) {
    for (int32_t i = 1; i <= m; ++i) {
        int32_t first = 0;
        const int32_t cnt = usable_range(rptr[i], rptr[i + 1], total, cols, first);
        if (cnt < 1) continue;
        double big = 1.0, small = 1.0;
        int32_t ir = 0;
        amxmn(cnt, values + (first - 1), big, small, ir);
        if (ir != 0) {
            trace_failed_call("roscl", "amxmn");
            ierr = 10;
            return 0;
        }
        const double s = std::sqrt(big * small);
        for (int32_t p = rptr[i]; p < rptr[i + 1]; ++p) values[p - 1] /= s;
        scvr[i] /= s;
    }
    return 0;
}

int clromx(const int32_t& n, const int32_t& total, const int32_t* cptr, const int32_t* rows,
           const int32_t* map, const double* values, double& ratio, int32_t& ierr) {
    ratio = 0.0;
    for (int32_t j = 1; j <= n; ++j) {
        int32_t first = 0;
        const int32_t cnt = usable_range(cptr[j], cptr[j + 1], total, rows, first);
        if (cnt < 1) continue;
        double big = 1.0, small = 1.0;
        int32_t ir = 0;
        amxmnp(cnt, total, map + (first - 1), values, big, small, ir);
        if (ir != 0) {
            trace_failed_call("clromx", "amxmnp");
            ierr = 10;
            return 0;
        }
        if (big / small > ratio) ratio = big / small;
    }
    return 0;
}

double mean_abs(const int32_t& n, const double* values) {
    if (n < 1) return 0.0;
    double s = 0.0;
    for (int32_t i = 0; i < n; ++i) s += std::fabs(values[i]);
    return s / n;
}
