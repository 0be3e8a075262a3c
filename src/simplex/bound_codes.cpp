/*
 * Looks up a column's bound code in five tables and uses the class found there to print domains,
 * measure violations and scan or sum sparse rows. The row functions take coefficient a[k] and
 * column idx[k], read codes and bounds by column, and report positions by k. The plain and
 * threshold scans share the same walks; the threshold ones first pass each code through
 * effective_bound_code. No state is kept between calls.
 */
#include "simplex/bound_codes.h"

#include <cmath>
#include <cstdio>

// Fixed codes 0, 5, 6 and 7 are also marked as two-sided and as having both bounds, so code that
// treats fixed columns differently must test fixed before twoSided.
const BoundClassTables bound_class = {
    // fixed
    {1, 0, 0, 0, 0, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
    // two-sided
    {1, 1, 0, 0, 0, 1, 1, 1, 1, 1, 1, 0, 0, 0, 1, 1, 0, 0, 0, 0},
    // has lower
    {1, 1, 1, 0, 0, 1, 1, 1, 1, 1, 1, 1, 0, 0, 1, 1, 1, 0, 0, 0},
    // has upper
    {1, 1, 0, 1, 0, 1, 1, 1, 1, 1, 1, 0, 1, 0, 1, 1, 0, 1, 1, 0},
    // free
    {0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 1},
};

IntBound to_int_bound(double x) {
    // A NaN would pass both limit tests and reach the cast, which is undefined for it. Infinities
    // and other values past the limits are clamped before the cast, which then drops the fraction
    // toward zero: 2.7 gives 2 and -2.7 gives -2.
    if (!(x == x)) return 0;
    const double m = static_cast<double>(kIntBoundMax);
    if (x >= m) return kIntBoundMax;
    if (x <= -m) return -kIntBoundMax;
    return static_cast<IntBound>(x);
}

int fixed_int_code(IntBound v) {
    if (v == 0) return 5;
    if (v == 1) return 6;
    return 7;
}

int int_bound_code(IntBound l, IntBound u) {
    if (l == u) return fixed_int_code(l);
    if (u == l + 1) return l == 0 ? 8 : 9;
    return 10;
}

int int_bound_side(int code, IntBound l, IntBound u, IntBound v) {
    if (bound_class.hasLower[code] && v < l) return 1;
    if (bound_class.hasUpper[code] && v > u) return -1;
    return 0;
}

void print_bound_value(double x) {
    if (x == 0.0) {
        std::printf("0");
    } else if (std::fabs(x) <= 100000.0 && x == std::floor(x)) {
        std::printf("%d", static_cast<int>(x));
    } else if (x > 0.0) {
        std::printf("+%e", x);
    } else {
        std::printf("%e", x);
    }
}

namespace {

// Brackets: "(" ")" continuous, "{" "}" first integer family, "{" ")" second.
const char* open_bracket(int code) { return code < 5 ? "(" : "{"; }
const char* close_bracket(int code) { return (code < 5 || code >= 14) ? ")" : "}"; }

// The three codes that print a fixed text; 1 when printed.
int print_fixed_text(int code) {
    switch (code) {
        case 5: std::printf("{0}"); return 1;
        case 6: std::printf("{1}"); return 1;
        case 8: std::printf("{0,1}"); return 1;
        default: return 0;
    }
}

// A printer of one bound side, given as int or double.
template <class L, class U>
void print_domain(int code, L l, U u, void (*pl)(L), void (*pu)(U)) {
    if (print_fixed_text(code)) return;
    std::printf("%s", open_bracket(code));
    // Tested before twoSided, which is set for fixed codes as well, so code 7 at 4 prints {4} and
    // not {4,4}. Code 2 with lower bound 3 prints (3,+) and code 16 prints {3,+).
    if (bound_class.fixed[code]) {
        pl(l);
    } else if (bound_class.twoSided[code]) {
        pl(l);
        std::printf(",");
        pu(u);
    } else if (bound_class.hasLower[code]) {
        pl(l);
        std::printf(",+");
    } else if (bound_class.hasUpper[code]) {
        std::printf("-,");
        pu(u);
    } else {
        std::printf("-,+");
    }
    std::printf("%s", close_bracket(code));
}

void print_int(IntBound v) { std::printf("%lld", static_cast<long long>(v)); }

}  // namespace

void print_domain_int(int code, IntBound l, IntBound u) {
    print_domain<IntBound, IntBound>(code, l, u, print_int, print_int);
}

void print_domain_by_bound_code(int code, double l, double u) {
    print_domain<double, double>(code, l, u, print_bound_value, print_bound_value);
}

void print_domain_mixed(int code, IntBound l, double u) {
    print_domain<IntBound, double>(code, l, u, print_int, print_bound_value);
}

int effective_bound_code(double t, int code, double l, double u) {
    if (bound_class.fixed[code]) return code;
    // With t = 1e6, bounds 0 and 1e7 give 2, bounds -1e7 and 5 give 3, and -1e7 and 1e7 give 4.
    // Integer codes also change to these continuous ones, so the result tells the class but no
    // longer the integer family.
    if (bound_class.twoSided[code]) {
        if (l >= -t) return u > t ? 2 : code;
        return u <= t ? 3 : 4;
    }
    if (bound_class.free[code]) return code;
    if (bound_class.hasLower[code]) return l < -t ? 4 : code;
    if (bound_class.hasUpper[code]) return u > t ? 4 : code;
    return code;
}

int tol_sign(double x, double tol) {
    if (x < -tol) return -1;
    if (x > tol) return 1;
    return 0;
}

double bound_violation(int code, double l, double u, double x, double tol) {
    // The full distance is returned, with the tolerance not subtracted: lower bound 0, x = -0.5
    // and tol = 0.1 give 0.5.
    if (bound_class.hasLower[code] && l - x > tol) return l - x;
    if (bound_class.hasUpper[code] && x - u > tol) return x - u;
    return 0.0;
}

int is_finite(double x) { return std::isfinite(x) ? 1 : 0; }

int int_array_find(int n, const int* a, int v) {
    for (int i = 0; i < n; ++i)
        if (a[i] == v) return i;
    return -1;
}

namespace {

// Sides on which an entry of class `code` with coefficient a is infinite.
// A one-sided entry with a zero coefficient counts on the maximum side only
// while the minimum side has no position yet.
inline void inf_sides(int code, double a, bool minFound, bool& infMin, bool& infMax) {
    infMin = infMax = false;
    if (bound_class.twoSided[code]) return;
    if (bound_class.free[code]) {
        infMin = infMax = true;
    } else if (bound_class.hasLower[code]) {
        // With a negative coefficient, a column that can grow without limit drives the row's
        // minimum to minus infinity; with a positive one it drives the maximum up. An upper-only
        // column mirrors this.
        if (a < 0.0) infMin = true;
        else if (a > 0.0 || !minFound) infMax = true;
    } else if (bound_class.hasUpper[code]) {
        if (a > 0.0) infMin = true;
        else if (a < 0.0 || !minFound) infMax = true;
    }
}

template <class CodeOf>
void scan_first(int n, const double* a, CodeOf codeOf, int& count, int& posMin, int& posMax) {
    count = 0;
    posMin = posMax = -1;
    for (int k = 0; k < n; ++k) {
        const int c = codeOf(k);
        if (bound_class.fixed[c]) continue;
        if (bound_class.free[c]) {
            posMin = posMax = k;
            return;
        }
        bool iMin, iMax;
        inf_sides(c, a[k], posMin >= 0, iMin, iMax);
        if (iMin && posMin < 0) {
            // The return comes before the count: for a fixed entry, a lower-only entry with
            // coefficient 1 and another with -1, the scan ends with posMax 1, posMin 2 and count
            // 1.
            if (posMax >= 0) {
                posMin = k;
                return;
            }
            posMin = k;
        } else if (iMax && posMax < 0) {
            if (posMin >= 0) {
                posMax = k;
                return;
            }
            posMax = k;
        }
        ++count;
    }
}

// The first note stores the position and a second turns it into -2, which then stays, since
// positions are never negative.
inline void note_side(int& pos, int k) { pos = pos == -1 ? k : -2; }

template <class CodeOf>
void scan_fine(int n, const double* a, CodeOf codeOf, int& count, int& posMin, int& posMax) {
    count = 0;
    posMin = posMax = -1;
    for (int k = 0; k < n; ++k) {
        const int c = codeOf(k);
        if (bound_class.fixed[c]) continue;
        bool iMin, iMax;
        inf_sides(c, a[k], posMin != -1, iMin, iMax);
        if (iMin) note_side(posMin, k);
        if (iMax) note_side(posMax, k);
        if (!bound_class.free[c]) ++count;
        // One infinite entry per side does not end the walk, because a second would change the
        // answer to -2. The entry that ends it has already been counted unless it is free, unlike
        // in scan_first.
        if (posMin == -2 && posMax == -2) return;
    }
}

}  // namespace

void row_inf_scan(int n, const int* idx, const double* a, const int* code, int& count,
                  int& posMin, int& posMax) {
    scan_first(n, a, [&](int k) { return code[idx[k]]; }, count, posMin, posMax);
}

void row_inf_scan_eff(int n, const int* idx, const double* a, const int* code, const double* l,
                      const double* u, double t, int& count, int& posMin, int& posMax) {
    scan_first(
        n, a,
        [&](int k) {
            const int j = idx[k];
            return effective_bound_code(t, code[j], l[j], u[j]);
        },
        count, posMin, posMax);
}

void row_inf_scan2(int n, const int* idx, const double* a, const int* code, int& count,
                   int& posMin, int& posMax) {
    scan_fine(n, a, [&](int k) { return code[idx[k]]; }, count, posMin, posMax);
}

void row_inf_scan2_eff(int n, const int* idx, const double* a, const int* code,
                       const double* l, const double* u, double t, int& count, int& posMin,
                       int& posMax) {
    scan_fine(
        n, a,
        [&](int k) {
            const int j = idx[k];
            return effective_bound_code(t, code[j], l[j], u[j]);
        },
        count, posMin, posMax);
}

void row_activity_range(int n, const int* idx, const double* a, const int* code,
                        const double* l, const double* u, double& lo, double& hi) {
    double fixedSum = 0.0;
    for (int k = 0; k < n; ++k) {
        const int j = idx[k];
        const int c = code[j];
        const double ak = a[k];
        if (bound_class.fixed[c]) {
            if (l[j] != 0.0) fixedSum += ak * l[j];
        } else if (c == 8) {
            // Code 8 stands for bounds 0 and 1, so l and u are not read.
            if (ak > 0.0) hi += ak;
            else if (ak < 0.0) lo += ak;
        } else if (ak > 0.0) {
            if (l[j] != 0.0) lo += ak * l[j];
            if (u[j] != 0.0) hi += ak * u[j];
        } else {
            // A negative coefficient swaps the roles of the bounds: with a = -2 and bounds 1 and
            // 3, lo gets -6 and hi gets -2.
            if (u[j] != 0.0) lo += ak * u[j];
            if (l[j] != 0.0) hi += ak * l[j];
        }
    }
    if (fixedSum != 0.0) {
        lo += fixedSum;
        hi += fixedSum;
    }
}

namespace {

// Index-order sums, unrolled by four with the remainder after the blocks.
template <class Term>
double unrolled_sum(int n, Term term) {
    double s = 0.0;
    // For n = 10 the blocks cover 0 to 7 and the last loop adds 8 and 9. Terms are added one at a
    // time in index order, so the rounding matches that of a plain loop.
    const int whole = n - n % 4;
    int k = 0;
    for (; k < whole; k += 4) {
        s += term(k);
        s += term(k + 1);
        s += term(k + 2);
        s += term(k + 3);
    }
    for (; k < n; ++k) s += term(k);
    return s;
}

}  // namespace

double sparse_dot(int n, const int* idx, const double* a, const double* x) {
    return unrolled_sum(n, [&](int k) {
        const double v = x[idx[k]];
        return v == 0.0 ? 0.0 : a[k] * v;
    });
}

double sparse_dot_skip(int n, const int* idx, const double* a, int p, const double* x) {
    return unrolled_sum(n, [&](int k) {
        const double v = x[idx[k]];
        // p is a position in the row, not a column number; a p outside 0..n-1, such as -1, leaves
        // nothing out.
        return (k == p || v == 0.0) ? 0.0 : a[k] * v;
    });
}

double bound_side_sum(int n, const int* idx, const double* a, const double* xa,
                      const double* xb) {
    return unrolled_sum(n, [&](int k) {
        // For coefficients 2 and -1, upper bounds 3 and 5 and lower bounds 0 and 1, (upper, lower)
        // gives 6 - 1 = 5 and (lower, upper) gives 0 - 5 = -5.
        const double v = (a[k] > 0.0 ? xa : xb)[idx[k]];
        return v == 0.0 ? 0.0 : a[k] * v;
    });
}

double bound_side_sum_skip(int n, const int* idx, const double* a, int p, const double* xa,
                           const double* xb) {
    return unrolled_sum(n, [&](int k) {
        const double v = (a[k] > 0.0 ? xa : xb)[idx[k]];
        return (k == p || v == 0.0) ? 0.0 : a[k] * v;
    });
}
