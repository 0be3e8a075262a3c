/*
 * Labels the variables and rows of a finished solution against their bounds and adds up which
 * kinds of violation occurred. Calls narrow down to one function: statch supplies the tolerance,
 * statch_with supplies empty sizes, and statch_sized runs the column loop and then the row loop,
 * both feeding the flags that make up the code. dual_sign_violation is a separate pass over the
 * reduced costs, which finds the active bounds itself through is_close and reads no status array.
 * No state is kept here between calls.
 */
#include "front/statch.h"

#include <algorithm>
#include <cmath>

#include "io/result_file.h"
#include "kelvo/data_pool.h"
#include "prep/trace_units.h"

namespace {

// These are result statuses, not the bound kinds in kvar and kfun, which the loops test as plain
// numbers: 0 is fixed at the lower entry, 1 has a lower bound, 2 an upper one, 3 both, and other
// values count as free.
constexpr int kFree = 0, kLower = 1, kUpper = 2, kFixed = 3, kViolated = 4;

void infeasible_line(const char* head, int i, double f, const char* boundName, double bound, double fs) {
    both_units_write_list({ftn_text(head), ftn_int(i), ftn_text(" f = "), ftn_real(f), ftn_text(boundName),
                           ftn_real(bound), ftn_text(" fs = "), ftn_real(fs)});
}

}  // namespace

int is_close(double a, double b, double c, double t) {
    // The added 1 keeps the test absolute near zero: with t = 1e-6, b = c = 0 allows a gap of 1e-6
    // and b = 1000 about 1e-3.
    return std::fabs(a - b) <= t * (std::max(std::fabs(b), std::fabs(c)) + 1.0) ? 1 : 0;
}

int exceeds(double a, double b, double c, double t) {
    // The slack grows with a and c, not with b.
    return a > b + t * (std::max(std::fabs(a), std::fabs(c)) + 1.0) ? 1 : 0;
}

int statch_with(double t, const int* nvar, const double* x, const int* kvar, const double* bl, const double* bu,
                const int* nfnc, const double* f, const double* fs, const int* kfun, const double* cl,
                const double* cu, int* vstat, int* fstat, int* code) {
    return statch_sized(t, nvar, x, kvar, bl, bu, nfnc, f, fs, kfun, cl, cu, vstat, fstat, code, StatchSizes{});
}

int statch_sized(double t, const int* nvar, const double* x, const int* kvar, const double* bl, const double* bu,
                 const int* nfnc, const double* f, const double* fs, const int* kfun, const double* cl,
                 const double* cu, int* vstat, int* fstat, int* code, const StatchSizes& sizes) {
    bool eqFlag = false, rowFlag = false, boundFlag = false;
    for (int i = 0; i < *nvar; ++i) {
        const double v = x[i];
        const int k = kvar[i];
        // The column's size: its value, its bounds and what the caller
        // knows of it (its rows), never a floor of 1.
        double size = std::fabs(v);
        // A bound entry is read only where the kind says it exists, so whatever stands in an
        // unused side cannot widen the tolerance.
        if (k == 0 || k == 1 || k == 3) size = std::max(size, std::fabs(bl[i]));
        if (k == 2 || k == 3) size = std::max(size, std::fabs(bu[i]));
        if (sizes.col) size = std::max(size, sizes.col[i]);
        const double tol = t * size + sizes.colFloor;
        int& st = vstat[i];
        st = kFree;
        if (k == 0) {
            if (std::fabs(v - bl[i]) <= tol) {
                st = kFixed;
            } else {
                st = kViolated;
                boundFlag = true;
            }
            continue;
        }
        if (k == 1 || k == 3) {
            if (v < bl[i] - tol) {
                st = kViolated;
                boundFlag = true;
                // Leaves before the upper test, which could otherwise overwrite the violated
                // status.
                continue;
            }
            if (std::fabs(v - bl[i]) <= tol) st = kLower;
        }
        if (k == 2 || k == 3) {
            if (v > bu[i] + tol) {
                st = kViolated;
                boundFlag = true;
            } else if (std::fabs(bu[i] - v) <= tol) {
                // Both bounds can lie within the tolerance, and then the nearer one wins, a tie
                // going to the upper. With bounds 0 and 1e-9, tolerance 1e-8 and v = 2e-10, the
                // distances are 2e-10 and 8e-10, so the status stays lower.
                const bool nearerLower = k == 3 && std::fabs(v - bl[i]) < std::fabs(bu[i] - v);
                st = st == kLower && nearerLower ? kLower : kUpper;
            }
        }
    }
    const bool verbose = get_output_level() >= 2;
    for (int i = 0; i < *nfnc; ++i) {
        const double v = f[i];
        const int k = kfun[i];
        // The row's size: its value, the magnitudes of its terms, its sides.
        double size = std::max(std::fabs(v), std::fabs(fs[i]));
        if (k == 0 || k == 1 || k == 3) size = std::max(size, std::fabs(cl[i]));
        if (k == 2 || k == 3) size = std::max(size, std::fabs(cu[i]));
        if (sizes.row) size = std::max(size, sizes.row[i]);
        const double tol = t * size + sizes.rowFloor;
        int& st = fstat[i];
        st = kFree;
        if (k == 0) {
            if (std::fabs(v - cl[i]) <= tol) {
                st = kFixed;
            } else {
                st = kViolated;
                eqFlag = true;
                if (verbose) infeasible_line("# INFS (statch) EQ i = ", i + 1, v, " cl = ", cl[i], fs[i]);
            }
            continue;
        }
        if (k == 1 || k == 3) {
            if (v < cl[i] - tol) {
                st = kViolated;
                rowFlag = true;
                if (verbose) infeasible_line("# INFS (statch) LW i = ", i + 1, v, " cl = ", cl[i], fs[i]);
                continue;
            }
            if (std::fabs(v - cl[i]) <= tol) st = kLower;
        }
        if (k == 2 || k == 3) {
            if (v > cu[i] + tol) {
                st = kViolated;
                rowFlag = true;
                if (verbose) infeasible_line("# INFS (statch) UP i = ", i + 1, v, " cu = ", cu[i], fs[i]);
            } else if (std::fabs(cu[i] - v) <= tol) {
                const bool nearerLower = k == 3 && std::fabs(v - cl[i]) < std::fabs(cu[i] - v);
                st = st == kLower && nearerLower ? kLower : kUpper;
            }
        }
    }
    *code = (eqFlag ? 1 : 0) + (rowFlag ? 2 : 0) + (boundFlag ? 4 : 0);
    // Violations are reported through *code alone: an equality row and a variable bound violated
    // together give 1 + 4 = 5.
    return 0;
}

double statch_tolerance() {
    DataPool* pool = DataPool::instance();
    // Without an epsil0 entry the tolerance is 0, and statch then accepts exact matches only. An
    // entry of 1e-16 gives 1e-8.
    const double epsil0 = pool->exists("epsil0") ? *pool->get("epsil0", "statch", __LINE__)->doubleValue() : 0.0;
    return std::sqrt(std::max(epsil0, 0.0));
}

int statch(const int* nvar, const double* x, const int* kvar, const double* bl, const double* bu, const int* nfnc,
           const double* f, const double* fs, const int* kfun, const double* cl, const double* cu, int* vstat,
           int* fstat, int* code) {
    return statch_with(statch_tolerance(), nvar, x, kvar, bl, bu, nfnc, f, fs, kfun, cl, cu, vstat, fstat, code);
}

int dual_sign_violation(double t, int nvar, const double* x, const int* kvar, const double* bl, const double* bu,
                        const double* g, const double* size, double floor) {
    for (int i = 0; i < nvar; ++i) {
        const int k = kvar[i];
        // A fixed variable cannot move, so its reduced cost may have either sign.
        if (k == 0) continue;
        // Unlike the status loops, this position test has the floor of 1: at x = 0.5 with t =
        // 1e-6, a bound within 1.5e-6 counts as reached.
        const bool atLower = (k == 1 || k == 3) && is_close(bl[i], x[i], 0.0, t);
        const bool atUpper = (k == 2 || k == 3) && is_close(bu[i], x[i], 0.0, t);
        if (atLower && atUpper) continue;
        const double tol = t * size[i] + floor;
        // A NaN fails every test.
        const bool ok = atLower ? g[i] >= -tol : atUpper ? g[i] <= tol : std::fabs(g[i]) <= tol;
        if (!ok) return i + 1;
    }
    return 0;
}
