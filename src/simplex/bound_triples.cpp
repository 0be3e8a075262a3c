// Bound-triple predicates and small shared utilities of the node engine.
#include "simplex/bound_triples.h"

#include <cstdio>

#include "simplex/permute_cycles.h"
#include "simplex/bound_codes.h"

namespace {
bool hasLower(int code) { return bound_class.hasLower[code] != 0; }
bool hasUpper(int code) { return bound_class.hasUpper[code] != 0; }
}  // namespace

int bound_violation_side(int code, double lower, double upper, double x, double tol) {
    if (hasLower(code) && lower - x > tol) return 1;
    if (hasUpper(code) && upper - x < -tol) return -1;
    return 0;
}

int withinBoundsTol(int code, double lower, double upper, double x, double tol) {
    return bound_violation_side(code, lower, upper, x, tol) == 0 ? 1 : 0;
}

int intervalSign(int code, double lower, double upper) {
    // [0, 5] gives 1 and [-5, 0] gives -1; [0, 0] also gives 1 because the lower bound is tested
    // first. An end at zero is enough here, but not in intervalSignStrict.
    if (hasLower(code) && lower >= 0.0) return 1;
    if (hasUpper(code) && upper <= 0.0) return -1;
    return 0;
}

int intervalPosition(int code, double lower, double upper, double x) {
    if (hasLower(code) && x <= lower) return 1;
    if (hasUpper(code) && x >= upper) return -1;
    return 0;
}

int intervalSignStrict(int code, double lower, double upper) {
    if (bound_class.fixed[code]) return lower > 0.0 ? 1 : (lower < 0.0 ? -1 : 0);
    if (bound_class.twoSided[code]) {
        // A product of zero or less means that zero lies inside or at an end, so [0, 5] gives 0
        // and [1, 5] gives 1. A positive product means both ends have the same sign, so upper
        // alone decides.
        if (lower * upper <= 0.0) return 0;
        return upper > 0.0 ? 1 : -1;
    }
    if (hasLower(code)) return lower > 0.0 ? 1 : 0;
    if (hasUpper(code)) return upper < 0.0 ? -1 : 0;
    return 0;
}

int lowerBelowZero(int code, double d) { return (hasLower(code) && d < 0.0) ? 1 : 0; }
int upperAboveZero(int code, double d) { return (hasUpper(code) && d > 0.0) ? 1 : 0; }

int isTighterLower(int code1, double a, int code2, double b) {
    // A present bound beats an absent one. With both present, a must exceed b by more than 1e-9,
    // so of two nearly equal bounds neither is tighter than the other.
    return (hasLower(code1) && (!hasLower(code2) || a - b > 1e-9)) ? 1 : 0;
}

int isTighterUpper(int code1, double a, int code2, double b) {
    return (hasUpper(code1) && (!hasUpper(code2) || a - b < -1e-9)) ? 1 : 0;
}

void copyBounds(int& outCode, double& outLower, double& outUpper, int code, double lower,
                double upper) {
    outCode = code;
    // A side the code lacks keeps the old output value, so readers must check outCode before they
    // use it.
    if (hasLower(code)) outLower = lower;
    if (hasUpper(code)) outUpper = upper;
}

double mergeCrossingLower(int code, double lower, double upper, double v) {
    if (v >= upper) return v;
    return intervalSignStrict(code, lower, upper) == 0 ? 0.0 : (upper + v) / 2.0;
}

double mergeCrossingUpper(int code, double lower, double upper, double v) {
    if (lower >= v) return v;
    return intervalSignStrict(code, lower, upper) == 0 ? 0.0 : (lower + v) / 2.0;
}

long long binomial(int n, int k) {
    if (k < 0 || k > n) return 0;
    // C(6, 4) is taken as C(6, 2): c goes from 1 to 6 and then to 30 / 2 = 15. The product is
    // formed in 128 bits because it can pass 64 bits while the quotient still fits.
    if (k > n - k) k = n - k;
    // C(n, i) = C(n, i-1) * (n - i + 1) / i, exact at every step.
    long long c = 1;
    for (int i = 1; i <= k; ++i)
        c = static_cast<long long>(static_cast<__int128>(c) * (n - i + 1) / i);
    return c;
}

void printTimingRow(const char* name, int count, double t, double total) {
    std::printf("%s\t", name);
    if (count != 0) {
        std::printf("%d\tt=%e", count, t);
        if (t != 0.0 && total != 0.0) std::printf("\tr=%.2lf", 100.0 * t / total);
    }
    std::printf("\n");
}

void applyPermutation(int n, int* perm, int* a) {
    PermutedArray<int> arr{a};
    permute_cycles(n, perm, arr, false);
}

void applyPermutation2(int n, int* perm, int* a, int* b) {
    // Both arrays must move in one pass because perm ends as the identity; a second call with the
    // same perm would move nothing.
    PermutedPair<PermutedArray<int>, PermutedArray<int>> arr{{a}, {b}};
    permute_cycles(n, perm, arr, false);
}

void applyPermutationIntDouble(int n, int* perm, int* a, double* d) {
    PermutedPair<PermutedArray<int>, PermutedArray<double>> arr{{a}, {d}};
    permute_cycles(n, perm, arr, false);
}

// The codes 2, -2 and -9 count as unknown until normalizeSignCode has mapped them.
int signCodeKnown(int s) { return (s == 1 || s == -1 || s == -6) ? 1 : 0; }

void normalizeSignCode(int& s) {
    if (s == -9) s = -6;
    else if (s == 2) s = 1;
    else if (s == -2) s = -1;
}

int sign3(double x) { return x > 0 ? 1 : (x < 0 ? -1 : 0); }
