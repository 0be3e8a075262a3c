// Dense factor R'R of the reduced Hessian of the superbasic variables: an
// upper-triangular R in a column-major square array, grown by whole blocks,
// extended by one column when a variable becomes superbasic and reduced by
// plane rotations when one leaves. Outer indices are superbasic indices;
// after deletions the factor columns may be permuted against them, which two
// maps record.
#pragma once
#include <cstdint>

#include "sparse/sx_vec.h"

// From this index on the triangular solves use the vector kernels.
constexpr int kSxHessKernelThreshold = 80;
// Spare rows and columns added when the array grows.
constexpr int kSxHessGrowth = 50;

class SxHessFactor {
public:
    explicit SxHessFactor(int threshold = kSxHessKernelThreshold);
    SxHessFactor(const SxHessFactor&) = delete;
    SxHessFactor& operator=(const SxHessFactor&) = delete;

    // dimension := n, permutation off; the array is reallocated (contents
    // discarded) when the leading dimension is below n + 50.
    void reset(int n);
    // Leading dimension := dimension + 50, keeping the factor.
    void grow();
    // Appends a column: off-diagonal part zero (or col, by outer index) and
    // diagonal d.
    void addColumn(double d);
    void addColumn(double d, const double* col);
    // Removes outer index k; the outer index of the old last column becomes
    // k. Returns 0 when the factor became empty, else 1.
    int deleteColumn(int k);
    // b := R'^-1 b; b := (R'R)^-1 b; x := (R'R)^-1 b; b := R'^-1 b and
    // x := R^-1 (new b). Vectors by outer index.
    void solveRt(double* b);
    void solveRtR(double* b);
    void solveRtRInto(const double* b, double* x);
    void solveBoth(double* b, double* x);
    // x := column k (outer) of (R'R)^-1.
    void inverseColumn(int k, double* x);
    // (R'R)(i, j) for outer indices i, j.
    double element(int i, int j) const;
    // Cholesky factorisation of the symmetric matrix in the upper triangle of
    // the leading dimension x dimension block; 1 on success, 0 when a pivot
    // is below tol (or not a number).
    int factorize(double tol);

    int dimension() const { return dim_; }
    int leadingDimension() const { return ld_; }
    int permuted() const { return permuted_; }
    // Factor column of outer index k.
    int factorIndex(int k) const { return permuted_ ? outerToFactor_.data[k] : k; }
    // Element (i, j) of the array, 0-based.
    double& at(int i, int j) { return array_.data[i + static_cast<int64_t>(j) * ld_]; }
    double at(int i, int j) const { return array_.data[i + static_cast<int64_t>(j) * ld_]; }

private:
    int ld_ = 0;
    int dim_ = 0;
    int permuted_ = 0;
    int threshold_;
    SxVec<int> factorToOuter_;
    SxVec<int> outerToFactor_;
    SxVec<double> array_;
    SxVec<double> work1_, work2_;

    void appendIndex();
    void gather(const double* b);
    void scatter(double* b) const;
};

// Storage released by the last growth, reused by the next one.
extern SxVec<double> sxHessSpare;

// Column-major kernels over the first n rows and columns of a (leading
// dimension ld); formulas and loop bounds 1-based as in the comments.
// Cholesky of the upper triangle by panels of eight: 1, or 0 when a pivot
// is below tol.
int dchol_upper_panels(const int& n, double* a, const int& ld, const double& tol);
// b := R'^-1 b; x := R^-1 x. Indices beyond thr use the vector kernels.
int forwardsolve_rt(const int& n, const double* a, const int& ld, double* b, const int& thr);
int backsolve_r(const int& n, const double* a, const int& ld, double* x, const int& thr);
// x := column k (1-based) of (R'R)^-1.
int inverse_rtr_column(const int& n, const double* a, const int& ld, const int& k, double* x);
double rtr_element(const double* a, const int& ld, const int& i, const int& j);
// Column k (1-based) := zero off-diagonal part, or col (gathered through
// map when map is given), with diagonal d.
int set_diag_column(double* a, const int& ld, const int& k, const double& d);
int set_factor_column(double* a, const int& ld, const int& k, const double& d,
                      const double* col, const int* map);
// Deletes column c (1-based) of R by rotations; cs, sn hold n entries.
int delete_column_rotations(const int& n, double* a, const int& ld, const int& c, double* cs,
                            double* sn);
