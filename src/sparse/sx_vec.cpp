/*
 * Implements the free functions around SxVec: BLAS wrappers, index sorts, argmax scans, in-place
 * compaction and permutation. SxVec::sortAscending chains two of them: sx_sort_order fills an
 * index array, which apply_permutation then uses up while moving the values. Both drop functions
 * run the same compaction loop and differ only in their test and in the arrays they move together.
 */
#include "sparse/sx_vec.h"

#include <algorithm>

#include "platform/dense_libs.h"

int sx_blas_idamax(int n, const double* x) {
    if (n < 1) return -1;
    const int one = 1;
    return idamax_(&n, x, &one) - 1;
}

double sx_blas_dnrm2(int n, const double* x) {
    if (n < 1) return 0.0;
    const int one = 1;
    return dnrm2_(&n, x, &one);
}

// Merge sort of the identity permutation: O(n log n), no deep recursion,
// equal keys stay in position order.
void sx_sort_order(int n, const int* keys, int* perm) {
    for (int i = 0; i < n; ++i) perm[i] = i;
    std::stable_sort(perm, perm + n, [keys](int a, int b) { return keys[a] < keys[b]; });
}

void sx_sort_order(int n, const double* keys, int* perm) {
    for (int i = 0; i < n; ++i) perm[i] = i;
    // A NaN compares false with everything, which would break the strict weak ordering stable_sort
    // requires; ranking NaNs equal to each other and above all numbers restores it.
    std::stable_sort(perm, perm + n, [keys](int a, int b) {
        const double ka = keys[a], kb = keys[b];
        if (std::isnan(ka)) return false;
        if (std::isnan(kb)) return true;
        return ka < kb;
    });
}

int argmax_double(int n, const double* x) {
    if (n < 1) return -1;
    int best = 0;
    for (int i = 1; i < n; ++i)
        if (x[i] > x[best]) best = i;
    return best;
}

int argmax_int(int n, const int* x) {
    if (n < 1) return -1;
    int best = 0;
    for (int i = 1; i < n; ++i)
        if (x[i] > x[best]) best = i;
    return best;
}

int argmax_abs_indexed(int n, const int* idx, const double* x) {
    if (n < 1) return -1;
    return vec_idamaxi(n, idx, x);
}

namespace {

// Front cursor up, back cursor down; the last survivor fills each hole.
template <class Drop, class Move>
int drop_entries(int count, Drop drop, Move move) {
    int i = 0, end = count;
    while (i < end) {
        if (!drop(i)) {
            ++i;
            continue;
        }
        // Position i is now a hole; skipping dropped entries at the tail ensures only a survivor
        // moves in. Dropping zeros from 0, 5, 0, 7 moves 7 to the front and leaves 7, 5 with end
        // 2.
        --end;
        while (end > i && drop(end)) --end;
        if (end > i) {
            move(end, i);
            ++i;
        }
    }
    return end;
}

}  // namespace

void drop_zero_entries(SxVec<int>& idx, SxVec<double>& val) {
    const int n = drop_entries(
        val.count, [&](int k) { return val.data[k] == 0.0; },
        [&](int from, int to) {
            idx.data[to] = idx.data[from];
            val.data[to] = val.data[from];
        });
    idx.count = n;
    val.count = n;
}

void drop_small_entries(SxVec<int>& a, SxVec<int>& b, SxVec<double>& val, double tol) {
    const int n = drop_entries(
        val.count,
        [&](int k) {
            const double v = val.data[k];
            return std::isnan(v) || (-tol <= v && v <= tol);
        },
        [&](int from, int to) {
            a.data[to] = a.data[from];
            b.data[to] = b.data[from];
            val.data[to] = val.data[from];
        });
    a.count = n;
    b.count = n;
    val.count = n;
}

// Walks each cycle once, keeping its first value in saved; entries reset to the identity mark
// finished positions. With perm 2, 0, 1, values a, b, c become c, a, b. perm must be a true
// permutation: a repeated index can keep the inner loop from ever returning to i.
void apply_permutation(int n, int* perm, double* x) {
    for (int i = 0; i < n; ++i) {
        if (perm[i] == i) continue;
        const double saved = x[i];
        int j = i;
        for (;;) {
            const int k = perm[j];
            perm[j] = j;
            if (k == i) {
                x[j] = saved;
                break;
            }
            x[j] = x[k];
            j = k;
        }
    }
}

void copy_doubles(int n, const double* src, double* dst) {
    if (n <= 0) return;
    const int m = n % 4;
    for (int i = 0; i < m; ++i) dst[i] = src[i];
    for (int i = m; i < n; i += 4) {
        dst[i] = src[i];
        dst[i + 1] = src[i + 1];
        dst[i + 2] = src[i + 2];
        dst[i + 3] = src[i + 3];
    }
}

int nearly_equal(double a, double b) {
    const double d = a - b;
    return (-1e-10 <= d && d <= 1e-10) ? 1 : 0;
}
