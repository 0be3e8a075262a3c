// Dense vectors of the iterative solve, the scaled raise of a weight vector
// and the entries that apply the limited-memory quasi-Newton matrix.
#pragma once

#include <cstdint>

// A vector of `dim` doubles, 0-based. view 0: the vector owns its array.
class DenseVector {
public:
    int view = 0;
    int dim = 0;
    double* data = nullptr;

    DenseVector() = default;
    explicit DenseVector(int n);
    // A view of someone else's array.
    DenseVector(double* values, int n);
    DenseVector(const DenseVector& other);
    ~DenseVector();

    // Copies min(dim, other.dim) entries; a dimension mismatch prints
    // "Invalid assignment dim.lhs = <dim> dim.rhs <other.dim>".
    DenseVector& operator=(const DenseVector& other);
    // Entrywise over the shorter of the two.
    DenseVector& operator+=(const DenseVector& other);
    DenseVector& operator-=(const DenseVector& other);
    DenseVector& operator*=(double a);
    double norm1() const;
};

// Σ a_i·b_i over the shorter of the two.
double dot(const DenseVector& a, const DenseVector& b);
DenseVector operator+(const DenseVector& a, const DenseVector& b);
DenseVector operator-(const DenseVector& a, const DenseVector& b);
DenseVector operator*(double s, const DenseVector& v);

// y[i] := a·x[i] where x[i] != 0 and the product is greater than y[i].
void vec_max_scaled(const double& a, const int& n, const double* x, double* y);
// y[idx[i]] := a·x[i] where that is greater than y[idx[i]].
void vec_max_scaled_indexed(const double& a, const int& n, const int* idx, const double* x,
                            double* y);

// The limited-memory product of the nonlinear core:
// (flag, factor, n, mk, mkmax, theta, K, pivots, work, Y, S, v, out).
using LbfgsMultiplyFn = void (*)(int flag, double factor, int n, int mk, int mkmax,
                                 double theta, double* K, int* pivots, double* work, double* Y,
                                 double* S, const double* v, double* out);

// Where the nonlinear core keeps its limited-memory matrix: the sizes and
// the offsets of its slices in the integer and double work arrays, and the
// product routine. The core fills it in.
struct LmqnLayout {
    int n = 0;
    int mk = 0;
    int mkmax = 0;
    double theta = 1.0;
    int64_t pivotsOffset = 0;  // into iwork
    int64_t kOffset = 0;       // into dwork
    int64_t workOffset = 0;
    int64_t yOffset = 0;
    int64_t sOffset = 0;
    LbfgsMultiplyFn multiply = nullptr;
};
LmqnLayout& lmqn_layout();

// y := B·x (mode 0, scalar 0.0).
void lmqn_product_entry(const double* x, double* y, int* iwork, double* dwork);
// y := y + scalar·B·x (mode 1).
void lmqn_product_entry2(const double* x, double scalar, double* y, int* iwork, double* dwork);
