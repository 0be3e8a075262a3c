// Dense vectors, the scaled raise and the limited-memory product entries.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "sparse/dense_vector.h"

namespace {

// Sizes the vector from the list, so the tests set differing lengths just by the number of values.
DenseVector make(std::initializer_list<double> v) {
    DenseVector d(static_cast<int>(v.size()));
    int i = 0;
    for (double x : v) d.data[i++] = x;
    return d;
}

}  // namespace

TEST(DenseVector, AssignmentOfDifferentLengthsPrintsAndCopiesTheShorter) {
    DenseVector lhs = make({0, 0, 0});
    DenseVector rhs = make({1, 2, 3, 4, 5});
    // The capture surrounds only the assignment, so the comparison below covers its whole output.
    testing::internal::CaptureStdout();
    lhs = rhs;
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Invalid assignment dim.lhs = 3 dim.rhs 5\n");
    EXPECT_EQ(lhs.dim, 3);
    EXPECT_EQ(lhs.data[2], 3.0);
    // A shorter right side fills its own length and leaves the rest.
    DenseVector longer = make({9, 9, 9, 9});
    DenseVector shorter = make({1, 2});
    testing::internal::CaptureStdout();
    longer = shorter;
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Invalid assignment dim.lhs = 4 dim.rhs 2\n");
    EXPECT_EQ(longer.data[1], 2.0);
    EXPECT_EQ(longer.data[2], 9.0);
    EXPECT_EQ(longer.data[3], 9.0);
}

TEST(DenseVector, ArithmeticAndSums) {
    DenseVector a = make({1, -2, 3, -4, 5});
    DenseVector b = make({1, 1, 1, 1, 1});
    EXPECT_EQ(a.norm1(), 15.0);
    // The signs tell the two sums apart: 1 - 2 + 3 - 4 + 5 = 3 here, while the absolute values
    // above add up to 15.
    EXPECT_EQ(dot(a, b), 3.0);
    DenseVector s = a + b;
    DenseVector d = a - b;
    DenseVector m = 2.0 * a;
    EXPECT_EQ(s.data[1], -1.0);
    EXPECT_EQ(d.data[4], 4.0);
    EXPECT_EQ(m.data[3], -8.0);
    EXPECT_EQ(m.view, 0);
    EXPECT_EQ(a.data[0], 1.0);  // operands unchanged
    // Length zero has to work for construction, sums and copying alike, with both sums giving 0.
    DenseVector empty(0);
    DenseVector empty2(0);
    EXPECT_EQ(empty.norm1(), 0.0);
    EXPECT_EQ(dot(empty, empty2), 0.0);
    DenseVector copy(empty);
    EXPECT_EQ(copy.dim, 0);
    // A shorter right side is never read past its end.
    DenseVector longer = make({1, 1, 1, 1});
    DenseVector two = make({5, 6});
    longer += two;
    EXPECT_EQ(longer.data[1], 7.0);
    EXPECT_EQ(longer.data[2], 1.0);
    // After the addition longer is {6, 7, 1, 1}; only the two shared positions count, 30 + 42 =
    // 72.
    EXPECT_EQ(dot(longer, two), 6.0 * 5 + 7.0 * 6);
}

TEST(VecMaxScaled, RaisesOnlyWhereTheProductIsLarger) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // One case per position: a zero x, a raise from 1 to 3, a raise from 1 to 6, a NaN, and a
    // negative product, -3, that stays below 0.
    double x[] = {0.0, 1.0, 2.0, nan, -1.0};
    double y[] = {-5.0, 1.0, 1.0, 7.0, 0.0};
    const double a = 3.0;
    const int n = 5;
    vec_max_scaled(a, n, x, y);
    EXPECT_EQ(y[0], -5.0);  // x = 0: unchanged although 3·0 > -5
    EXPECT_EQ(y[1], 3.0);
    EXPECT_EQ(y[2], 6.0);
    EXPECT_EQ(y[3], 7.0);   // NaN product
    EXPECT_EQ(y[4], 0.0);
    // The indices select positions in y, while x is read in sequence: xi[0] = 4 goes to yi[2],
    // giving 12, and xi[1] = 0 goes to yi[0], raising -1 to 0.
    int idx[] = {2, 0};
    double xi[] = {4.0, 0.0};
    double yi[] = {-1.0, 0.0, 1.0};
    const int m = 2;
    vec_max_scaled_indexed(a, m, idx, xi, yi);
    EXPECT_EQ(yi[2], 12.0);
    EXPECT_EQ(yi[0], 0.0);  // the indexed form raises at x = 0 too
}

namespace {
struct Call {
    int flag;
    double factor;
    int n, mk, mkmax;
    double theta;
    const double* K;
    const int* pivots;
    const double* v;
    double* out;
};
// The core is set as a plain function that carries no state of its own, so the recorder writes to
// globals. Each call overwrites the last one; callCount shows how many there were.
Call lastCall;
int callCount = 0;
void recordMultiply(int flag, double factor, int n, int mk, int mkmax, double theta, double* K,
                    int* pivots, double*, double*, double*, const double* v, double* out) {
    lastCall = {flag, factor, n, mk, mkmax, theta, K, pivots, v, out};
    ++callCount;
}
}  // namespace

TEST(LmqnProduct, EntriesCallTheCoreInModeZeroAndOne) {
    // The layout is shared by the whole program, so it is copied here and put back at the end. The
    // checks between are EXPECT, which do not leave the test early and skip that.
    LmqnLayout saved = lmqn_layout();
    LmqnLayout& l = lmqn_layout();
    l.n = 4;
    l.mk = 2;
    l.mkmax = 5;
    l.theta = 0.5;
    // The two offsets differ, so a mix-up would show in the pointer checks. The recorder only
    // keeps the addresses and never reads through them.
    l.pivotsOffset = 3;
    l.kOffset = 10;
    l.multiply = recordMultiply;
    int iwork[16] = {};
    double dwork[64] = {};
    double x[4] = {}, y[4] = {};
    callCount = 0;
    lmqn_product_entry(x, y, iwork, dwork);
    EXPECT_EQ(callCount, 1);
    EXPECT_EQ(lastCall.flag, 0);
    EXPECT_EQ(lastCall.factor, 0.0);
    EXPECT_EQ(lastCall.n, 4);
    EXPECT_EQ(lastCall.mk, 2);
    EXPECT_EQ(lastCall.mkmax, 5);
    EXPECT_EQ(lastCall.theta, 0.5);
    EXPECT_EQ(lastCall.K, dwork + 10);
    EXPECT_EQ(lastCall.pivots, iwork + 3);
    EXPECT_EQ(lastCall.v, x);
    EXPECT_EQ(lastCall.out, y);
    lmqn_product_entry2(x, -2.5, y, iwork, dwork);
    EXPECT_EQ(callCount, 2);
    EXPECT_EQ(lastCall.flag, 1);
    EXPECT_EQ(lastCall.factor, -2.5);
    lmqn_layout() = saved;
}
