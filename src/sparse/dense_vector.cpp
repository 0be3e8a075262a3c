/*
 * Gives the iterative solve its dense vector arithmetic, two raise-to-maximum loops and two calls
 * of the limited-memory product. A DenseVector either owns its array or views one that belongs to
 * someone else; assignment and the compound operators write into the array already held, so
 * results computed through a view land in the other owner's memory. The free operators copy their
 * left operand and apply the compound one. The product entries read sizes and offsets from the
 * single layout returned by lmqn_layout, which must be filled in before they have any effect.
 */
#include "sparse/dense_vector.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <new>

namespace {

// The new array is not initialised: the sizing constructor zeroes it and the copy constructor
// overwrites it.
double* newArray(int n) {
    if (n <= 0) return nullptr;
    // The byte count saturates instead of overflowing.
    const size_t maxCount = std::numeric_limits<size_t>::max() / sizeof(double);
    const size_t count = static_cast<size_t>(n) > maxCount ? maxCount : static_cast<size_t>(n);
    return new double[count];
}

}  // namespace

DenseVector::DenseVector(int n) : view(0), dim(n < 0 ? 0 : n), data(newArray(n)) {
    for (int i = 0; i < dim; ++i) data[i] = 0.0;
}

DenseVector::DenseVector(double* values, int n) : view(1), dim(n < 0 ? 0 : n), data(values) {}

// A copy owns its array even when the source is a view, so the results of the free operators do
// not depend on the source's lifetime.
DenseVector::DenseVector(const DenseVector& other)
    : view(0), dim(other.dim), data(newArray(other.dim)) {
    if (dim > 0) std::memcpy(data, other.data, sizeof(double) * static_cast<size_t>(dim));
}

DenseVector::~DenseVector() {
    if (view == 0) delete[] data;
}

DenseVector& DenseVector::operator=(const DenseVector& other) {
    if (this == &other) return *this;
    if (dim != other.dim) {
        std::printf("Invalid assignment dim.lhs = %d dim.rhs %d\n", dim, other.dim);
        std::fflush(stdout);
    }
    // A shorter right side fills only its own length; the rest stays.
    const int m = dim < other.dim ? dim : other.dim;
    // Two views may overlap in memory, which memmove permits and memcpy does not.
    if (m > 0) std::memmove(data, other.data, sizeof(double) * static_cast<size_t>(m));
    return *this;
}

// The entrywise operations stop at the shorter operand, never reading past it.
DenseVector& DenseVector::operator+=(const DenseVector& other) {
    const int m = dim < other.dim ? dim : other.dim;
    for (int i = 0; i < m; ++i) data[i] += other.data[i];
    return *this;
}

DenseVector& DenseVector::operator-=(const DenseVector& other) {
    const int m = dim < other.dim ? dim : other.dim;
    for (int i = 0; i < m; ++i) data[i] -= other.data[i];
    return *this;
}

DenseVector& DenseVector::operator*=(double a) {
    for (int i = 0; i < dim; ++i) data[i] *= a;
    return *this;
}

double DenseVector::norm1() const {
    double s0 = 0.0, s1 = 0.0, s2 = 0.0, s3 = 0.0;
    int i = 0;
    // Four partial sums take four entries per pass and the tail follows singly: dim 10 gives two
    // passes for entries 0 to 7, then 8 and 9. Changing the grouping can change the last bits of
    // the result.
    for (; i + 4 <= dim; i += 4) {
        s0 += std::fabs(data[i]);
        s1 += std::fabs(data[i + 1]);
        s2 += std::fabs(data[i + 2]);
        s3 += std::fabs(data[i + 3]);
    }
    double s = s0 + s1 + s2 + s3;
    for (; i < dim; ++i) s += std::fabs(data[i]);
    return s;
}

double dot(const DenseVector& a, const DenseVector& b) {
    double s = 0.0;
    const int m = a.dim < b.dim ? a.dim : b.dim;
    for (int i = 0; i < m; ++i) s += a.data[i] * b.data[i];
    return s;
}

DenseVector operator+(const DenseVector& a, const DenseVector& b) {
    DenseVector r(a);
    r += b;
    return r;
}

DenseVector operator-(const DenseVector& a, const DenseVector& b) {
    DenseVector r(a);
    r -= b;
    return r;
}

DenseVector operator*(double s, const DenseVector& v) {
    DenseVector r(v);
    r *= s;
    return r;
}

void vec_max_scaled(const double& a, const int& n, const double* x, double* y) {
    // Selected rather than branched on (zeros and raises follow no pattern);
    // a zero x or a NaN product leaves y as it is.
    const double s = a;
    const int end = n;
    for (int i = 0; i < end; ++i) {
        const double v = s * x[i];
        const bool raise = (x[i] != 0.0) & (v > y[i]);
        y[i] = raise ? v : y[i];
    }
}

// Repeated indices are fine: each comparison sees the value raised before it, so the largest
// product stays. Unlike vec_max_scaled, a zero x counts here and lifts a y of -1 to 0.
void vec_max_scaled_indexed(const double& a, const int& n, const int* idx, const double* x,
                            double* y) {
    for (int i = 0; i < n; ++i) {
        const double v = a * x[i];
        if (v > y[idx[i]]) y[idx[i]] = v;
    }
}

LmqnLayout& lmqn_layout() {
    static LmqnLayout layout;
    return layout;
}

namespace {

// Without a product routine or without either work array it returns and leaves y untouched, so a
// caller that adds to y simply gets no contribution.
void lmqnCall(int flag, double factor, const double* x, double* y, int* iwork, double* dwork) {
    const LmqnLayout& l = lmqn_layout();
    if (!l.multiply || !iwork || !dwork) return;
    l.multiply(flag, factor, l.n, l.mk, l.mkmax, l.theta, dwork + l.kOffset,
               iwork + l.pivotsOffset, dwork + l.workOffset, dwork + l.yOffset,
               dwork + l.sOffset, x, y);
}

}  // namespace

void lmqn_product_entry(const double* x, double* y, int* iwork, double* dwork) {
    lmqnCall(0, 0.0, x, y, iwork, dwork);
}

void lmqn_product_entry2(const double* x, double scalar, double* y, int* iwork, double* dwork) {
    lmqnCall(1, scalar, x, y, iwork, dwork);
}
