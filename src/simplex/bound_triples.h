// Predicates and small operations on bound triples (code, lower, upper)
// of the node engine, by the shared bound-type codes.
#pragma once

// 1 when x lies below a present lower bound by more than tol, -1 when above
// a present upper bound by more than tol, else 0.
int bound_violation_side(int code, double lower, double upper, double x, double tol);
int withinBoundsTol(int code, double lower, double upper, double x, double tol);
int intervalSign(int code, double lower, double upper);
int intervalPosition(int code, double lower, double upper, double x);
int intervalSignStrict(int code, double lower, double upper);
int lowerBelowZero(int code, double d);
int upperAboveZero(int code, double d);
int isTighterLower(int code1, double a, int code2, double b);
int isTighterUpper(int code1, double a, int code2, double b);
// Copies the code and the bounds the code marks as present.
void copyBounds(int& outCode, double& outLower, double& outUpper, int code, double lower,
                double upper);
// Value a lower bound v takes when it crosses upper by less than the merge
// band (and mirror).
double mergeCrossingLower(int code, double lower, double upper, double v);
double mergeCrossingUpper(int code, double lower, double upper, double v);

// C(n, k) in 64 bits, computed stepwise; 0 for k < 0 or k > n.
long long binomial(int n, int k);
// "name\t", then "count\tt=%e" when count != 0 and "\tr=%.2lf" when t and
// total are non-zero, then a newline (standard output).
void printTimingRow(const char* name, int count, double t, double total);
// In place: entry j becomes the old entry perm[j]; perm is the identity
// afterwards.
void applyPermutation(int n, int* perm, int* a);
void applyPermutation2(int n, int* perm, int* a, int* b);
void applyPermutationIntDouble(int n, int* perm, int* a, double* d);

// First index whose value (or 0) lies outside its triple by more than tol;
// -1 when none.
int firstBoundViolation(int n, const int* codes, const double* lowers, const double* uppers,
                        const double* values, double tol);
int firstZeroViolation(int n, const int* codes, const double* lowers, const double* uppers,
                       double tol);
// First index with an integer code whose value is not within tol of an
// integer; -1 when none.
int firstFractional(int n, const int* codes, const double* values, double tol);

// Node sign codes: 1, -1 and -6 are known signs.
int signCodeKnown(int s);
// -9 -> -6, 2 -> 1, -2 -> -1; other codes unchanged.
void normalizeSignCode(int& s);
// -1, 0 or 1 by the exact sign of x.
int sign3(double x);
