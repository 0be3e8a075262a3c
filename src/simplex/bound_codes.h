// Bound-type codes 0..19 of simplex columns and the operations that work by
// class: 0-4 continuous (fixed, lower and upper, lower only, upper only,
// free), 5-13 the first integer family (fixed at 0, fixed at 1, fixed
// elsewhere, binary, two consecutive values, lower and upper, lower only,
// upper only, free), 14-19 the second integer family (lower and upper 14 and
// 15, lower only 16, upper only 17 and 18, free 19). The five class tables
// alone define a code's class.
#pragma once
#include <cstdint>

constexpr int kBoundCodeCount = 20;

// An integer bound or value of an integer column. A finite bound may lie
// beyond the 32-bit range; values are held within +-2^53, the range in which
// a double still tells neighbouring integers apart.
using IntBound = int64_t;
constexpr IntBound kIntBoundMax = 9007199254740992;  // 2^53
// x as an IntBound, held within +-kIntBoundMax (a NaN gives 0).
IntBound to_int_bound(double x);

struct BoundClassTables {
    int fixed[kBoundCodeCount];
    int twoSided[kBoundCodeCount];
    int hasLower[kBoundCodeCount];
    int hasUpper[kBoundCodeCount];
    int free[kBoundCodeCount];
};
extern const BoundClassTables bound_class;

// Codes 5..13: the first integer family.
inline bool is_first_int_family(int code) { return static_cast<unsigned>(code - 5) < 9u; }

// Code of an integer variable fixed at v: 0 -> 5, 1 -> 6, other -> 7.
int fixed_int_code(IntBound v);
// Code of integer bounds l <= u: fixed, 8 for {0,1}, 9 for {l,l+1}, else 10.
int int_bound_code(IntBound l, IntBound u);
// 1 when the code has a lower bound and v < l, -1 when it has an upper
// bound and v > u, else 0.
int int_bound_side(int code, IntBound l, IntBound u, IntBound v);

// Domain printers (standard output).
void print_domain_int(int code, IntBound l, IntBound u);
void print_domain_by_bound_code(int code, double l, double u);
void print_domain_mixed(int code, IntBound l, double u);
// "0", a whole number up to 100000 in magnitude as %d, else "+%e" / "%e".
void print_bound_value(double x);

// The class of a column when bounds beyond threshold t count as infinite.
int effective_bound_code(double t, int code, double l, double u);
// -1 when x < -tol, 1 when x > tol, else 0.
int tol_sign(double x, double tol);
// l - x or x - u when beyond tol on a side the code has, else 0.
double bound_violation(int code, double l, double u, double x, double tol);
// 1 for a finite value, 0 for an infinity or a NaN.
int is_finite(double x);
// First position of v in a[0..n-1], -1 when absent.
int int_array_find(int n, const int* a, int v);

// Scans of a row (n entries: columns idx[k], coefficients a[k]) for entries
// whose bounds make the row activity infinite on the minimum or maximum
// side. Fixed entries are skipped. count := entries walked and counted;
// posMin/posMax are entry positions, -1 when none.
// First-position scans: stop when both sides have a position; a free entry
// gives both and stops; the entry giving the second side is not counted.
void row_inf_scan(int n, const int* idx, const double* a, const int* code, int& count,
                  int& posMin, int& posMax);
void row_inf_scan_eff(int n, const int* idx, const double* a, const int* code, const double* l,
                      const double* u, double t, int& count, int& posMin, int& posMax);
// Finer scans: per side -1 none, the position when exactly one, -2 when
// several (a free entry counts on both sides and is not counted itself).
void row_inf_scan2(int n, const int* idx, const double* a, const int* code, int& count,
                   int& posMin, int& posMax);
void row_inf_scan2_eff(int n, const int* idx, const double* a, const int* code,
                       const double* l, const double* u, double t, int& count, int& posMin,
                       int& posMax);

// Adds the row's minimum and maximum activity to lo and hi (columns bounded
// where it matters; exact-zero bound terms skipped).
void row_activity_range(int n, const int* idx, const double* a, const int* code,
                        const double* l, const double* u, double& lo, double& hi);

// Sums over a sparse row, skipping terms whose chosen value is exactly 0.
double sparse_dot(int n, const int* idx, const double* a, const double* x);
double sparse_dot_skip(int n, const int* idx, const double* a, int p, const double* x);
// Sum of a[k] * (a[k] > 0 ? xa : xb)[idx[k]]: the maximum activity with
// (upper, lower), the minimum with (lower, upper).
double bound_side_sum(int n, const int* idx, const double* a, const double* xa,
                      const double* xb);
double bound_side_sum_skip(int n, const int* idx, const double* a, int p, const double* xa,
                           const double* xb);
