// SxVec<T> and the free functions around it.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "sparse/sx_vec.h"

namespace {

// Appends one element at a time, so the capacity grows by the rule of push. T is deduced from both
// arguments, so the list must hold exactly the element type: a list of ints for a vector of
// doubles doesn't compile.
template <class T>
void push_all(SxVec<T>& v, std::initializer_list<T> xs) {
    for (T x : xs) v.push(x);
}

// A push into a full vector makes room for the needed size plus half of it, rounded down: 1 + 0 =
// 1, 5 + 2 = 7, 10 + 5 = 15. reallocate takes a capacity and a count and grants just the capacity
// asked for, which is how the test sets up full vectors.
TEST(SxVec, PushGrowsByHalfOfTheNeededSize) {
    SxVec<int> v;
    v.push(1);
    EXPECT_EQ(v.capacity, 1);
    SxVec<double> w;
    w.reallocate(4, 4);
    w.push(1.0);
    EXPECT_EQ(w.capacity, 7);
    EXPECT_EQ(w.count, 5);
    w.reallocate(9, 9);
    EXPECT_EQ(w.capacity, 9);
    w.push(2.0);
    EXPECT_EQ(w.capacity, 15);
    EXPECT_EQ(w.data[9], 2.0);
}

// By that rule the capacity passes through 1, 3, 6, 10, 16, 25 and on past 100, so the early
// elements have to survive many moves.
TEST(SxVec, PushKeepsContents) {
    SxVec<int> v;
    for (int i = 0; i < 100; ++i) v.push(i * 3);
    ASSERT_EQ(v.count, 100);
    for (int i = 0; i < 100; ++i) EXPECT_EQ(v[i], i * 3);
}

TEST(SxVec, ReallocateNeverShrinksAndZeroFrees) {
    SxVec<double> v;
    v.reallocate(7, 7);
    // The smaller request leaves the capacity at 7 but still sets the count to 2.
    v.reallocate(3, 2);
    EXPECT_EQ(v.capacity, 7);
    EXPECT_EQ(v.count, 2);
    // A capacity of 0 releases the storage and forces the count to 0, whatever count was passed.
    v.reallocate(0, 7);
    EXPECT_EQ(v.capacity, 0);
    EXPECT_EQ(v.count, 0);
    EXPECT_EQ(v.data, nullptr);
}

// The old elements 0 and 1 stay, and 2 to 11 get the fill value. Plain resize gives new elements
// the value zero.
TEST(SxVec, ResizeFillsNewElementsAndKeepsOld) {
    SxVec<int> v;
    push_all(v, {4, 5});
    v.resizeFill(12, -1);
    ASSERT_EQ(v.count, 12);
    EXPECT_EQ(v[0], 4);
    EXPECT_EQ(v[1], 5);
    for (int i = 2; i < 12; ++i) EXPECT_EQ(v[i], -1);
    SxVec<double> d;
    d.push(2.5);
    d.resize(3);
    EXPECT_EQ(d[0], 2.5);
    EXPECT_EQ(d[1], 0.0);
    EXPECT_EQ(d[2], 0.0);
}

// The sizes lie on both sides of 10 so that short and longer copies are both covered, for doubles
// and for ints.
TEST(SxVec, AssignByLoopAndByKernelGiveTheSameContents) {
    for (int n : {9, 10, 23}) {
        SxVec<double> a;
        SxVec<int> ia;
        for (int i = 0; i < n; ++i) {
            a.push(0.5 * i - 3);
            ia.push(7 * i - 20);
        }
        SxVec<double> b;
        b.assign(a);
        SxVec<int> ib;
        ib.assign(ia);
        SxVec<double> c;
        c.assignExact(a);
        ASSERT_EQ(b.count, n);
        // assign takes over the capacity and not just the count. Nine pushes leave a capacity of
        // 10, and b must have 10 as well.
        EXPECT_EQ(b.capacity, a.capacity);
        for (int i = 0; i < n; ++i) {
            EXPECT_EQ(b[i], a[i]);
            EXPECT_EQ(c[i], a[i]);
            EXPECT_EQ(ib[i], ia[i]);
        }
    }
}

TEST(SxVec, FillZerosAndArrays) {
    SxVec<double> v;
    v.fill(12, 1.5);
    for (int i = 0; i < 12; ++i) EXPECT_EQ(v[i], 1.5);
    // The second argument is a count and not an end: elements 2 to 11 are cleared. Read as an end
    // it would leave 10 and 11 at 1.5.
    v.zeroRange(2, 10);
    EXPECT_EQ(v[1], 1.5);
    for (int i = 2; i < 12; ++i) EXPECT_EQ(v[i], 0.0);
    const double src[3] = {1, 2, 3};
    // The 20 does not become the count, which comes from the second argument.
    v.assignArray(20, 3, src);
    EXPECT_EQ(v.count, 3);
    EXPECT_EQ(v[2], 3.0);
    SxVec<int> idx;
    push_all(idx, {4, 1});
    SxVec<double> val;
    push_all(val, {9.0, 8.0});
    // The count becomes 6, the pairs are written at 4 and 1, and everything else is cleared.
    // Element 0 held 1.0 from the array before, so its 0.0 shows the clearing.
    v.scatterFrom(6, idx, val);
    EXPECT_EQ(v.count, 6);
    EXPECT_EQ(v[4], 9.0);
    EXPECT_EQ(v[1], 8.0);
    EXPECT_EQ(v[0], 0.0);
    SxVec<int> iv;
    iv.fill(3, 2);
    iv.setAll(-4);
    EXPECT_EQ(iv[2], -4);
}

// These methods count from 0 and answer -1 or a null pointer when there is nothing to report,
// unlike vec_ifind with its positions from 1. Ties go to the first element.
TEST(SxVec, ArgmaxAndSearches) {
    SxVec<int> v;
    EXPECT_EQ(v.argmax(), -1);
    EXPECT_EQ(v.maxElement(), nullptr);
    push_all(v, {3, 5, 5});
    EXPECT_EQ(v.argmax(), 1);
    EXPECT_EQ(v.maxElement(), v.data + 1);
    EXPECT_EQ(v.indexOf(5), 1);
    EXPECT_EQ(v.indexOf(4), -1);
    EXPECT_EQ(v.firstNegative(), -1);
    v.push(-2);
    EXPECT_EQ(v.firstNegative(), 3);
    EXPECT_EQ(v.sum(), 11);
    EXPECT_DOUBLE_EQ(v.mean(), 11.0 / 4);
    SxVec<int> empty;
    // The mean of an empty vector is defined as 0.0 and not as a division by zero.
    EXPECT_EQ(empty.mean(), 0.0);
    SxVec<int> ix;
    // Through ix the values are visited as -2, 3, 5, 5. A walk in element order would meet v[1]
    // first and answer 1.
    push_all(ix, {3, 0, 2, 1});
    EXPECT_EQ(v.argmaxOver(ix), 2);  // v[2] = 5 comes before v[1] = 5 in ix
    SxVec<int> none;
    EXPECT_EQ(v.argmaxOver(none), -1);
}

// Magnitudes decide here, so -7.0 and 7.0 tie and the first one is reported. An empty vector gives
// -1, 0.0 or a null pointer.
TEST(SxVec, MagnitudesAndNorms) {
    SxVec<double> v;
    EXPECT_EQ(v.argmaxAbs(), -1);
    EXPECT_EQ(v.maxAbs(), 0.0);
    EXPECT_EQ(v.maxAbsElement(), nullptr);
    push_all(v, {-7.0, 7.0});
    EXPECT_EQ(v.argmaxAbs(), 0);
    EXPECT_EQ(v.maxAbs(), 7.0);
    v.push(-8.0);
    v.push(3.0);
    EXPECT_EQ(v.argmaxAbs(), 2);
    EXPECT_EQ(v.maxAbsElement(), v.data + 2);
    // The arguments are a start and a count: (3, 1) looks at 3.0 alone and (0, 2) at -7.0 and 7.0.
    // norm2 below reads them the same way.
    EXPECT_EQ(v.maxAbs(3, 1), 3.0);
    EXPECT_EQ(v.maxAbs(0, 2), 7.0);
    EXPECT_NEAR(v.norm2(), std::sqrt(49 + 49 + 64 + 9.0), 1e-12);
    EXPECT_NEAR(v.norm2(2, 2), std::sqrt(64 + 9.0), 1e-12);
    SxVec<double> one;
    one.push(-2.0);
    EXPECT_EQ(one.argmaxAbs(), 0);
    SxVec<double> b;
    push_all(b, {1.0, 2.0});
    // The lengths differ, and the product runs over the shorter one: -7 * 1 + 7 * 2 = 7. With an
    // empty operand it is 0.0.
    EXPECT_EQ(SxVec<double>::dot(v, b), -7.0 + 14.0);
    SxVec<double> e;
    EXPECT_EQ(SxVec<double>::dot(v, e), 0.0);
}

TEST(SxVec, IntMapsAndSums) {
    SxVec<int> map;
    push_all(map, {2, 0, 1});
    SxVec<int> inv;
    // The target is sized first, and it is larger than the map. Element 3 is the image of nothing,
    // so it becomes -1.
    inv.zeros(4);
    inv.invertFrom(map);
    EXPECT_EQ(inv[0], 1);
    EXPECT_EQ(inv[1], 2);
    EXPECT_EQ(inv[2], 0);
    EXPECT_EQ(inv[3], -1);
    SxVec<int> seq;
    seq.zeros(4);
    // The existing four elements become 5, 3, 1, -1.
    seq.iota(5, -2);
    EXPECT_EQ(seq[3], -1);
    SxVec<int> counts;
    push_all(counts, {2, 0, 3});
    SxVec<int> pre;
    pre.zeros(3);
    // The sums are exclusive: each element gets the total of the counts before it, so 2, 0, 3
    // gives 0, 2, 2 and the grand total 5 is not stored.
    pre.prefixSumFrom(counts);
    EXPECT_EQ(pre[0], 0);
    EXPECT_EQ(pre[1], 2);
    EXPECT_EQ(pre[2], 2);
    SxVec<int> occ;
    occ.zeros(3);
    const int idx[4] = {2, 2, 0, 2};
    EXPECT_EQ(occ.countOccurrences(4, idx), 4);
    // The return value is the number of indices handled in this call. An empty call returns 0 and
    // leaves the earlier tallies in place.
    EXPECT_EQ(occ.countOccurrences(0, idx), 0);
    EXPECT_EQ(occ[2], 3);
    EXPECT_EQ(occ[0], 1);
}

// perm[k] is the position of the k-th smallest key. The same perm serves three sorts of 4, 5 and 0
// keys, so each call must set its count anew.
TEST(SxVec, SortOrderIsAscendingAndStable) {
    SxVec<int> keys;
    push_all(keys, {2, 1, 2, 0});
    SxVec<int> perm;
    keys.sortOrder(perm);
    ASSERT_EQ(perm.count, 4);
    EXPECT_EQ(perm[0], 3);
    EXPECT_EQ(perm[1], 1);
    EXPECT_EQ(perm[2], 0);  // equal keys keep position order
    EXPECT_EQ(perm[3], 2);

    const double nan = std::numeric_limits<double>::quiet_NaN();
    SxVec<double> d;
    // NaN sorts behind every number, and the two NaNs keep their position order, 0 before 3.
    push_all(d, {nan, 3.0, -1.0, nan, 3.0});
    d.sortOrder(perm);
    EXPECT_EQ(perm[0], 2);
    EXPECT_EQ(perm[1], 1);
    EXPECT_EQ(perm[2], 4);
    EXPECT_EQ(perm[3], 0);
    EXPECT_EQ(perm[4], 3);

    SxVec<int> empty;
    empty.sortOrder(perm);
    EXPECT_EQ(perm.count, 0);
}

// Long runs of equal keys and rising-then-falling keys are known to drive a simple quicksort into
// quadratic time or deep recursion. With all keys equal, stability forces the identity
// permutation.
TEST(SxVec, SortOrderOfAMillionEqualAndOrganPipeKeys) {
    const int n = 1000000;
    SxVec<int> keys;
    keys.fill(n, 7);
    SxVec<int> perm;
    keys.sortOrder(perm);
    for (int i = 0; i < n; ++i) ASSERT_EQ(perm[i], i);

    SxVec<double> pipe;
    pipe.zeros(n);
    // The keys rise from 0 to 499999 and fall back to 0, so each value occurs twice.
    for (int i = 0; i < n; ++i) pipe[i] = i < n / 2 ? i : n - 1 - i;
    pipe.sortOrder(perm);
    for (int i = 1; i < n; ++i) ASSERT_LE(pipe[perm[i - 1]], pipe[perm[i]]);
    // The order check alone would accept a perm that repeats an index. Counting each index once
    // proves it a permutation.
    SxVec<int> seen;
    seen.zeros(n);
    for (int i = 0; i < n; ++i) seen[perm[i]] += 1;
    for (int i = 0; i < n; ++i) ASSERT_EQ(seen[i], 1);
    // This sort rearranges pipe itself, so it has to come after the checks that read pipe through
    // perm.
    pipe.sortAscending();
    for (int i = 1; i < n; ++i) ASSERT_LE(pipe[i - 1], pipe[i]);
}

// The new x[i] is the old x[perm[i]], for example x[0] = 13 from position 3. The permutation has a
// cycle of three (0, 3, 1), a swap (2, 5) and a fixed point (4). perm ends as the identity, so a
// caller who needs it again must keep a copy.
TEST(SxVecFree, ApplyPermutationLeavesIdentity) {
    double x[6] = {10, 11, 12, 13, 14, 15};
    int perm[6] = {3, 0, 5, 1, 4, 2};
    apply_permutation(6, perm, x);
    const double want[6] = {13, 10, 15, 11, 14, 12};
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(x[i], want[i]);
        EXPECT_EQ(perm[i], i);
    }
}

TEST(SxVecFree, SortAscending) {
    SxVec<double> d;
    push_all(d, {3.0, -1.0, 2.0, 2.0, 0.5});
    d.sortAscending();
    const double want[5] = {-1.0, 0.5, 2.0, 2.0, 3.0};
    for (int i = 0; i < 5; ++i) EXPECT_EQ(d[i], want[i]);
}

// Order is not kept. Slot 0 is zero, so the last pair (13, 2.0) moves in; slot 1 stays; slot 2 is
// zero and now last, so it just falls off.
TEST(SxVecFree, DropZeroEntriesMovesTheLastSurvivorIn) {
    SxVec<int> idx;
    push_all(idx, {10, 11, 12, 13});
    SxVec<double> val;
    push_all(val, {0.0, 1.0, 0.0, 2.0});
    drop_zero_entries(idx, val);
    ASSERT_EQ(val.count, 2);
    ASSERT_EQ(idx.count, 2);
    EXPECT_EQ(val[0], 2.0);
    EXPECT_EQ(idx[0], 13);
    EXPECT_EQ(val[1], 1.0);
    EXPECT_EQ(idx[1], 11);

    const double nan = std::numeric_limits<double>::quiet_NaN();
    SxVec<int> i2;
    push_all(i2, {0, 1, 2});
    SxVec<double> v2;
    push_all(v2, {0.0, nan, 0.0});
    // NaN is not equal to zero, so it survives together with its index 1.
    drop_zero_entries(i2, v2);
    ASSERT_EQ(v2.count, 1);
    EXPECT_TRUE(std::isnan(v2[0]));
    EXPECT_EQ(i2[0], 1);
}

// An entry stays only if its magnitude is above the threshold: -1e-8 equals it and goes, 1e-7
// stays. NaN goes too, unlike in drop_zero_entries.
TEST(SxVecFree, DropSmallEntriesKeepsVectorsPaired) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double vals[] = {1e-9, 5.0, -1e-8, nan, -3.0, 1e-7, 0.0, 2.0, nan};
    SxVec<int> a, b;
    SxVec<double> v;
    for (int k = 0; k < 9; ++k) {
        a.push(k);
        b.push(100 + k);
        v.push(vals[k]);
    }
    drop_small_entries(a, b, v, 1e-8);
    ASSERT_EQ(v.count, 4);
    EXPECT_EQ(a.count, 4);
    EXPECT_EQ(b.count, 4);
    std::vector<int> kept;
    for (int k = 0; k < 4; ++k) {
        // a holds the original position, so it tells which b and v each surviving entry must
        // carry, wherever it was moved.
        EXPECT_EQ(b[k], 100 + a[k]);
        EXPECT_EQ(v[k], vals[a[k]]);
        kept.push_back(a[k]);
    }
    // The survivors may stand in any order, so they are sorted before the comparison.
    std::sort(kept.begin(), kept.end());
    EXPECT_EQ(kept, (std::vector<int>{1, 4, 5, 7}));
    // Everything dropped.
    SxVec<int> c, e;
    SxVec<double> w;
    c.push(0);
    e.push(0);
    w.push(nan);
    drop_small_entries(c, e, w, 0.0);
    EXPECT_EQ(w.count, 0);
}

TEST(SxVecFree, ArgmaxFunctionsAndCompare) {
    const double x[4] = {1.0, -9.0, 9.0, 4.0};
    const int xi[3] = {2, 8, 8};
    // argmax_double compares signed values, so -9.0 does not compete with 9.0.
    EXPECT_EQ(argmax_double(4, x), 2);
    EXPECT_EQ(argmax_double(0, x), -1);
    EXPECT_EQ(argmax_int(3, xi), 1);
    EXPECT_EQ(argmax_int(0, xi), -1);
    const int idx[3] = {3, 1, 2};
    // The magnitudes in list order are 4, 9, 9, so the first maximum is at position 1. The next
    // line shows that the result is a position: it gives 0 although idx[0] is 3.
    EXPECT_EQ(argmax_abs_indexed(3, idx, x), 1);
    EXPECT_EQ(argmax_abs_indexed(1, idx, x), 0);
    EXPECT_EQ(argmax_abs_indexed(0, idx, x), -1);
    EXPECT_EQ(nearly_equal(1.0, 1.0 + 1e-11), 1);
    EXPECT_EQ(nearly_equal(1.0, 1.0 + 1e-9), 0);
}

// dst has one element more than is copied, and its -1 must survive.
TEST(SxVecFree, CopyDoubles) {
    double src[7], dst[7];
    for (int i = 0; i < 7; ++i) {
        src[i] = i + 0.25;
        dst[i] = -1;
    }
    copy_doubles(6, src, dst);
    for (int i = 0; i < 6; ++i) EXPECT_EQ(dst[i], src[i]);
    EXPECT_EQ(dst[6], -1);
}

TEST(SxVec, GrowthBeyondTheIntRangeIsAnAllocationFailure) {
    // The sum is formed in 64 bits, since INT_MAX + 1 would overflow an int before the check could
    // see it. INT_MAX itself is still accepted.
    EXPECT_THROW(sx_checked_size(int64_t{INT_MAX} + 1), std::bad_alloc);
    EXPECT_EQ(sx_checked_size(INT_MAX), INT_MAX);
}

}  // namespace
