// The unrolled vector kernels against plain loops.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "sparse/sx_kernels.h"

namespace {

// Inputs for one kernel run. Every array holds n + 3 elements, and idx and map are permutations of
// the whole range 0..n+2, so an index taken from the first n entries may point at one of the three
// elements beyond n and is still in bounds. The fixed seed makes a failing size repeatable.
struct KernelData {
    std::vector<double> x, y, z;
    std::vector<int> idx, map, ix, iy;
    explicit KernelData(int n, unsigned seed) {
        std::mt19937 rng(seed);
        std::uniform_real_distribution<double> u(-10.0, 10.0);
        std::uniform_int_distribution<int> ui(-50, 50);
        const int len = n + 3;  // room beyond n shows writes past the end
        x.resize(len);
        y.resize(len);
        z.resize(len);
        ix.resize(len);
        iy.resize(len);
        for (int i = 0; i < len; ++i) {
            // The quotients seldom come out exact in binary, so adding the products in another
            // order would usually change the last bits of a sum. That gives the exact comparisons
            // of the dot kernels something to catch.
            x[i] = u(rng) / 3.0;
            y[i] = u(rng) / 7.0;
            z[i] = u(rng);
            ix[i] = ui(rng);
            iy[i] = ui(rng);
        }
        // A permutation of 0..len-1 as indices (distinct targets).
        idx.resize(len);
        for (int i = 0; i < len; ++i) idx[i] = i;
        std::shuffle(idx.begin(), idx.end(), rng);
        // map starts as a copy of idx and is shuffled once more, so it too is a permutation. The
        // composed index map[idx[i]] therefore stays in range and never repeats.
        map = idx;
        std::shuffle(map.begin(), map.end(), rng);
    }
};

// Every kernel for n = 0, 1, b-1, b, b+1 and 23 of its block size b.
std::vector<int> sizes_for(int b) { return {0, 1, b - 1, b, b + 1, 23}; }

// Plain loops build the three reference sums: direct, through one index array, and through two.
// They are compared with EXPECT_EQ and not with a tolerance, so a kernel that kept separate
// partial sums and joined them at the end would fail.
TEST(SxKernels, DotKernelsSumInIndexOrder) {
    for (int n : sizes_for(5)) {
        // The size is part of the seed, so each n gets its own data.
        KernelData d(n, 11 + n);
        double s = 0, si = 0, si2 = 0;
        for (int i = 0; i < n; ++i) {
            s += d.x[i] * d.y[i];
            si += d.x[i] * d.y[d.idx[i]];
            // The index goes through idx first and map second. Swapping the two would pick other
            // elements of y.
            si2 += d.x[i] * d.y[d.map[d.idx[i]]];
        }
        // Bit-identical: the same sums in the same order.
        EXPECT_EQ(vec_ddot(n, d.x.data(), d.y.data()), s) << n;
        EXPECT_EQ(vec_ddoti(n, d.x.data(), d.idx.data(), d.y.data()), si) << n;
        EXPECT_EQ(vec_ddoti2(n, d.x.data(), d.idx.data(), d.map.data(), d.y.data()), si2) << n;
    }
    // A negative count gives an empty sum of 0.0, even though the arrays hold data.
    const double x[2] = {1, 2};
    EXPECT_EQ(vec_ddot(-3, x, x), 0.0);
}

// Each kernel gets the same treatment: y and w both start as copies of d.y, the kernel writes y, a
// plain loop writes w, and the two must agree in full. The reset before each kernel keeps one
// result from leaking into the next.
TEST(SxKernels, DenseDoubleKernels) {
    // For b = 4 the sizes are 0, 1, 3, 4, 5 and 23, and for b = 7 they are 0, 1, 6, 7, 8 and 23.
    // The last leaves a remainder in both cases: 23 = 5 * 4 + 3 = 3 * 7 + 2.
    for (int b : {4, 7}) {
        for (int n : sizes_for(b)) {
            KernelData d(n, 100 + n);
            // The comparison covers all n + 3 elements, so the three beyond n must still hold
            // their starting values. ASSERT_EQ returns from the lambda only: a mismatch is
            // recorded once for that kernel and the test goes on to the next one.
            auto check = [&](const std::vector<double>& got, const std::vector<double>& want,
                             const char* what) {
                for (size_t i = 0; i < got.size(); ++i) ASSERT_EQ(got[i], want[i]) << what << " n=" << n;
            };
            std::vector<double> y = d.y, w = d.y;
            vec_dfill(n, 2.5, y.data());
            for (int i = 0; i < n; ++i) w[i] = 2.5;
            check(y, w, "dfill");
            y = d.y, w = d.y;
            vec_dcopy(n, d.x.data(), y.data());
            for (int i = 0; i < n; ++i) w[i] = d.x[i];
            check(y, w, "dcopy");
            y = d.y, w = d.y;
            vec_dneg_copy(n, d.x.data(), y.data());
            for (int i = 0; i < n; ++i) w[i] = -d.x[i];
            check(y, w, "dneg_copy");
            y = d.y, w = d.y;
            vec_dscale_copy(n, 1.5, d.x.data(), y.data());
            for (int i = 0; i < n; ++i) w[i] = 1.5 * d.x[i];
            check(y, w, "dscale_copy");
            y = d.y, w = d.y;
            vec_dadd(n, d.x.data(), y.data());
            for (int i = 0; i < n; ++i) w[i] = d.y[i] + d.x[i];
            check(y, w, "dadd");
            y = d.y, w = d.y;
            vec_dsub(n, d.x.data(), y.data());
            for (int i = 0; i < n; ++i) w[i] = d.y[i] - d.x[i];
            check(y, w, "dsub");
            y = d.y, w = d.y;
            vec_daxpy(n, -0.75, d.x.data(), y.data());
            for (int i = 0; i < n; ++i) w[i] = d.y[i] + -0.75 * d.x[i];
            check(y, w, "daxpy");
            std::vector<double> z = d.z, wz = d.z;
            // The product goes to a third array, so z needs its own pair of copies while d.x and
            // d.y are only read.
            vec_dmul(n, d.x.data(), d.y.data(), z.data());
            for (int i = 0; i < n; ++i) wz[i] = d.x[i] * d.y[i];
            check(z, wz, "dmul");
        }
    }
}

// The same y against w scheme with an index list. The first n indices are distinct, so no scatter
// hits a target twice and the order of the writes cannot affect the result.
TEST(SxKernels, IndexedDoubleKernels) {
    for (int n : sizes_for(4)) {
        KernelData d(n, 200 + n);
        auto check = [&](const std::vector<double>& got, const std::vector<double>& want,
                         const char* what) {
            for (size_t i = 0; i < got.size(); ++i) ASSERT_EQ(got[i], want[i]) << what << " n=" << n;
        };
        const int* idx = d.idx.data();
        std::vector<double> y = d.y, w = d.y;
        // A gather reads through idx and writes y[0..n-1] densely.
        vec_dgather(n, idx, d.x.data(), y.data());
        for (int i = 0; i < n; ++i) w[i] = d.x[idx[i]];
        check(y, w, "dgather");
        y = d.y, w = d.y;
        vec_dgather_add(n, idx, d.x.data(), y.data());
        for (int i = 0; i < n; ++i) w[i] = d.y[i] + d.x[idx[i]];
        check(y, w, "dgather_add");
        y = d.y, w = d.y;
        // A scatter writes through idx, so elements at n and beyond may change here. The reference
        // loop changes the same ones, and all the others must stay as they were.
        vec_dscatter_const(n, idx, -4.0, y.data());
        for (int i = 0; i < n; ++i) w[idx[i]] = -4.0;
        check(y, w, "dscatter_const");
        y = d.y, w = d.y;
        vec_dscatter(n, idx, d.x.data(), y.data());
        for (int i = 0; i < n; ++i) w[idx[i]] = d.x[i];
        check(y, w, "dscatter");
        y = d.y, w = d.y;
        vec_dscatter_sub(n, idx, d.x.data(), y.data());
        for (int i = 0; i < n; ++i) w[idx[i]] = w[idx[i]] - d.x[i];
        check(y, w, "dscatter_sub");
        y = d.y, w = d.y;
        vec_daxpyi(n, idx, 3.0, d.x.data(), y.data());
        for (int i = 0; i < n; ++i) w[idx[i]] = w[idx[i]] + 3.0 * d.x[i];
        check(y, w, "daxpyi");
        y = d.y, w = d.y;
        // The index applies to both sides: element idx[i] of x goes to element idx[i] of y. Unlike
        // the scatter above, the source is not packed.
        vec_dcopyi(n, idx, d.x.data(), y.data());
        for (int i = 0; i < n; ++i) w[idx[i]] = d.x[idx[i]];
        check(y, w, "dcopyi");
        // The reference reads idx[0] before its loop, so it needs at least one entry.
        if (n >= 1) {
            // best is a position in idx and not an element number of x. The strict comparison
            // keeps the earliest position among equal magnitudes.
            int best = 0;
            for (int k = 1; k < n; ++k)
                if (std::fabs(d.x[idx[k]]) > std::fabs(d.x[idx[best]])) best = k;
            EXPECT_EQ(vec_idamaxi(n, idx, d.x.data()), best);
        }
    }
    const double x[3] = {-5, 5, 1};
    const int idx[3] = {0, 1, 2};
    EXPECT_EQ(vec_idamaxi(3, idx, x), 0);  // a tie keeps the first
    // The list holds the single index 2, yet the answer is 0, because the result counts positions
    // in the list.
    EXPECT_EQ(vec_idamaxi(1, idx + 2, x), 0);
}

// The integer kernels follow the same scheme. Comparing whole vectors also covers the three
// elements beyond n.
TEST(SxKernels, IntKernels) {
    for (int b : {4, 7}) {
        for (int n : sizes_for(b)) {
            KernelData d(n, 300 + n);
            const int* idx = d.idx.data();
            auto check = [&](const std::vector<int>& got, const std::vector<int>& want,
                             const char* what) { ASSERT_EQ(got, want) << what << " n=" << n; };
            std::vector<int> y = d.iy, w = d.iy;
            vec_icopy(n, d.ix.data(), y.data());
            for (int i = 0; i < n; ++i) w[i] = d.ix[i];
            check(y, w, "icopy");
            y = d.iy, w = d.iy;
            vec_iscatter(n, idx, d.ix.data(), y.data());
            for (int i = 0; i < n; ++i) w[idx[i]] = d.ix[i];
            check(y, w, "iscatter");
            y = d.iy, w = d.iy;
            vec_igather(n, idx, d.ix.data(), y.data());
            for (int i = 0; i < n; ++i) w[i] = d.ix[idx[i]];
            check(y, w, "igather");
            y = d.iy, w = d.iy;
            vec_ifill(n, 9, y.data());
            for (int i = 0; i < n; ++i) w[i] = 9;
            check(y, w, "ifill");
            y = d.iy, w = d.iy;
            vec_iscatter_const(n, idx, -9, y.data());
            for (int i = 0; i < n; ++i) w[idx[i]] = -9;
            check(y, w, "iscatter_const");
            y = d.iy, w = d.iy;
            vec_iadd_const(n, 3, y.data());
            for (int i = 0; i < n; ++i) w[i] += 3;
            check(y, w, "iadd_const");
            y = d.iy, w = d.iy;
            // The targets are distinct, so each one is lowered by 2 exactly once.
            vec_iscatter_add_const(n, idx, -2, y.data());
            for (int i = 0; i < n; ++i) w[idx[i]] += -2;
            check(y, w, "iscatter_add_const");
            y = d.iy, w = d.iy;
            // Only the first n entries of idx are inverted, so elements that they don't name keep
            // their old values.
            vec_inverse_perm(n, idx, y.data());
            for (int i = 0; i < n; ++i) w[idx[i]] = i;
            check(y, w, "inverse_perm");
            y = d.iy, w = d.iy;
            // Start 4 and step -3 give 4, 1, -2, -5 and so on.
            vec_iprogression(n, 4, -3, y.data());
            for (int i = 0; i < n; ++i) w[i] = 4 - 3 * i;
            check(y, w, "iprogression");
            y = d.iy, w = d.iy;
            // The progression 4, 6, 8 follows the order of the list, so its i-th term lands at
            // idx[i].
            vec_iprogression_indexed(n, idx, 4, 2, y.data());
            for (int i = 0; i < n; ++i) w[idx[i]] = 4 + 2 * i;
            check(y, w, "iprogression_indexed");
        }
    }
}

// vec_ifind and vec_iargmax_indexed answer with positions counted from 1, which leaves 0 free to
// mean that nothing was found or the list was empty.
TEST(SxKernels, SearchesAndTests) {
    const int x[4] = {5, 7, 5, 2};
    EXPECT_EQ(vec_ifind(4, x, 5), 1);
    EXPECT_EQ(vec_ifind(4, x, 2), 4);
    EXPECT_EQ(vec_ifind(4, x, 6), 0);
    EXPECT_EQ(vec_ifind(0, x, 5), 0);
    // The first occurrence wherever it lies against the blocks of four, and
    // nothing found past the given length.
    for (int n = 0; n <= 11; ++n)
        for (int at = 0; at < n; ++at) {
            std::vector<int> z(n + 4, 3);
            z[at] = 8;
            // A second match two places later must not win. With n = 6 and at = 3 the value sits
            // at 3 and 5, and the answer is 4.
            if (at + 2 < n) z[at + 2] = 8;
            EXPECT_EQ(vec_ifind(n, z.data(), 8), at + 1) << n << " " << at;
            z.assign(n + 4, 3);
            // The only match now lies just past the count, inside the allocated room, so a search
            // that read a full block too far would report it.
            z[n] = 8;
            EXPECT_EQ(vec_ifind(n, z.data(), 8), 0) << n;
        }
    const int y[3] = {4, 9, 9};
    const int idx[3] = {0, 1, 2};
    EXPECT_EQ(vec_iargmax_indexed(3, idx, y), 2);
    EXPECT_EQ(vec_iargmax_indexed(0, idx, y), 0);
    const int rev[3] = {2, 1, 0};
    // Read through rev the values are 9, 9, 4, so the first maximum is at position 1.
    EXPECT_EQ(vec_iargmax_indexed(3, rev, y), 1);

    // The comparison is by magnitude: -2.0 reaches the threshold 2.0, equality included, and
    // nothing reaches 2.5. An empty range gives 0 even for the threshold 0.0.
    const double v[5] = {0.0, 1e-3, -2.0, 0.0, 0.0};
    EXPECT_EQ(vec_any_ge(5, v, 2.0), 1);
    EXPECT_EQ(vec_any_ge(5, v, 2.5), 0);
    EXPECT_EQ(vec_any_ge(0, v, 0.0), 0);
}

// The arguments are count, array and stride. An empty or negative count is all zero by convention,
// and NaN counts as nonzero.
TEST(SxKernels, AllZeroTest) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    std::vector<double> z(23, 0.0);
    EXPECT_EQ(vec_all_zero(0, z.data(), 1), 1);
    EXPECT_EQ(vec_all_zero(-2, z.data(), 1), 1);
    for (int n : {1, 3, 4, 5, 23}) {
        EXPECT_EQ(vec_all_zero(n, z.data(), 1), 1) << n;
        // The one nonzero element visits every position, so both full blocks and remainders have
        // to notice it. The tiny -1e-300 shows that there is no tolerance.
        for (int bad = 0; bad < n; ++bad) {
            std::vector<double> w = z;
            w[bad] = nan;
            EXPECT_EQ(vec_all_zero(n, w.data(), 1), 0) << n << " " << bad;
            w[bad] = -1e-300;
            EXPECT_EQ(vec_all_zero(n, w.data(), 1), 0) << n << " " << bad;
        }
    }
    // Strided: only every inc-th element counts; a negative inc walks from the
    // far end of the same elements (never before x[0]).
    std::vector<double> s = {0.0, 1.0, 0.0, 1.0, 0.0};
    EXPECT_EQ(vec_all_zero(3, s.data(), 2), 1);
    EXPECT_EQ(vec_all_zero(3, s.data(), -2), 1);
    // Starting at s[1] with stride 2 the two elements are s[1] and s[3], both 1.0.
    EXPECT_EQ(vec_all_zero(2, s.data() + 1, 2), 0);
    EXPECT_EQ(vec_all_zero(2, s.data() + 1, -2), 0);
    std::vector<double> t = {0.0, 0.0, 0.0, 0.0, 5.0};
    // Three elements at stride -2 are t[4], t[2] and t[0], so the 5.0 is seen. With a count of 2
    // the walk covers t[2] and t[0] only.
    EXPECT_EQ(vec_all_zero(3, t.data(), -2), 0);
    EXPECT_EQ(vec_all_zero(2, t.data(), -2), 1);
}

TEST(SxKernels, NonPositiveCountsChangeNothing) {
    double x[3] = {1, 2, 3}, y[3] = {7, 8, 9};
    vec_dcopy(0, x, y);
    vec_dcopy(-3, x, y);
    EXPECT_EQ(y[0], 7);
    EXPECT_EQ(y[2], 9);
    int iy[2] = {4, 4};
    vec_ifill(-1, 0, iy);
    EXPECT_EQ(iy[0], 4);
}

// Halves round away from zero. Adding 0.5 and truncating would turn -2.5 into -2.
TEST(SxKernels, NearestInteger) {
    EXPECT_EQ(sx_nint(2.5), 3);
    EXPECT_EQ(sx_nint(-2.5), -3);
    EXPECT_EQ(sx_nint(1.49), 1);
    EXPECT_EQ(sx_nint(-0.2), 0);
}

}  // namespace
