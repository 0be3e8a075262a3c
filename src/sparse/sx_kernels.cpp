/*
 * Provides the elementwise loops on double and int arrays that the sparse code builds on: dot
 * products, copies, gathers, scatters, fills and searches. Most loops take the remainder first and
 * then run in unrolled blocks, which keeps the elements in ascending order. Index arrays are
 * 0-based and unchecked, and a count of zero or less touches no element. Routines that only write
 * answer 0, while the searches differ in their result: vec_idamaxi answers a 0-based place,
 * vec_ifind and vec_iargmax_indexed a 1-based one with 0 for none.
 */
#include "sparse/sx_kernels.h"

#include <cmath>

extern "C" int i_dnnt(double* x);

// For n = 12 the first loop takes elements 0 and 1, then blocks start at 2 and 7. All products go
// into one sum in index order; splitting it into partial sums could change the rounding.
double vec_ddot(const int& n, const double* x, const double* y) {
    double s = 0.0;
    if (n <= 0) return s;
    const int m = n % 5;
    for (int i = 0; i < m; ++i) s += x[i] * y[i];
    for (int i = m; i < n; i += 5) {
        s += x[i] * y[i];
        s += x[i + 1] * y[i + 1];
        s += x[i + 2] * y[i + 2];
        s += x[i + 3] * y[i + 3];
        s += x[i + 4] * y[i + 4];
    }
    return s;
}

// x is packed and y is full length: x[i] pairs with y[idx[i]], and a repeated index contributes
// each time.
double vec_ddoti(const int& n, const double* x, const int* idx, const double* y) {
    double s = 0.0;
    if (n <= 0) return s;
    const int m = n % 5;
    for (int i = 0; i < m; ++i) s += x[i] * y[idx[i]];
    for (int i = m; i < n; i += 5) {
        s += x[i] * y[idx[i]];
        s += x[i + 1] * y[idx[i + 1]];
        s += x[i + 2] * y[idx[i + 2]];
        s += x[i + 3] * y[idx[i + 3]];
        s += x[i + 4] * y[idx[i + 4]];
    }
    return s;
}

// Looks up y through two levels: idx[0] = 4 with map[4] = 1 pairs x[0] with y[1].
double vec_ddoti2(const int& n, const double* x, const int* idx, const int* map,
                  const double* y) {
    double s = 0.0;
    if (n <= 0) return s;
    const int m = n % 5;
    for (int i = 0; i < m; ++i) s += x[i] * y[map[idx[i]]];
    for (int i = m; i < n; i += 5) {
        s += x[i] * y[map[idx[i]]];
        s += x[i + 1] * y[map[idx[i + 1]]];
        s += x[i + 2] * y[map[idx[i + 2]]];
        s += x[i + 3] * y[map[idx[i + 3]]];
        s += x[i + 4] * y[map[idx[i + 4]]];
    }
    return s;
}

// The answer is a place in idx, not the element number. An empty list also gives 0, so callers
// must check n themselves. The strict comparison keeps the first of equal magnitudes: values -3,
// 3, 2 give 0.
int vec_idamaxi(const int& n, const int* idx, const double* x) {
    if (n <= 1) return 0;
    int best = 0;
    double bv = std::fabs(x[idx[0]]);
    for (int k = 1; k < n; ++k) {
        const double v = std::fabs(x[idx[k]]);
        if (v > bv) {
            bv = v;
            best = k;
        }
    }
    return best;
}

int vec_dfill(const int& n, const double& c, double* y) {
    if (n <= 0) return 0;
    const double v = c;
    const int m = n % 7;
    for (int i = 0; i < m; ++i) y[i] = v;
    for (int i = m; i < n; i += 7) {
        y[i] = v;
        y[i + 1] = v;
        y[i + 2] = v;
        y[i + 3] = v;
        y[i + 4] = v;
        y[i + 5] = v;
        y[i + 6] = v;
    }
    return 0;
}

// Block-4 elementwise kernels share one shape: remainder first, then blocks.
#define SX_BLOCK4(n, STMT)                       \
    do {                                         \
        if ((n) <= 0) return 0;                  \
        const int m_ = (n) % 4;                  \
        for (int i = 0; i < m_; ++i) { STMT; }   \
        for (int i0 = m_; i0 < (n); i0 += 4) {   \
            { const int i = i0; STMT; }          \
            { const int i = i0 + 1; STMT; }      \
            { const int i = i0 + 2; STMT; }      \
            { const int i = i0 + 3; STMT; }      \
        }                                        \
        return 0;                                \
    } while (0)

// Both block macros return from the enclosing function, so no statement after them would run. STMT
// is expanded once per element and must refer to it as i. For n = 17 this one handles 0 to 2
// singly, then blocks from 3 and 10. n is read again at each loop test, so it must not refer to an
// element being written.
#define SX_BLOCK7(n, STMT)                       \
    do {                                         \
        if ((n) <= 0) return 0;                  \
        const int m_ = (n) % 7;                  \
        for (int i = 0; i < m_; ++i) { STMT; }   \
        for (int i0 = m_; i0 < (n); i0 += 7) {   \
            { const int i = i0; STMT; }          \
            { const int i = i0 + 1; STMT; }      \
            { const int i = i0 + 2; STMT; }      \
            { const int i = i0 + 3; STMT; }      \
            { const int i = i0 + 4; STMT; }      \
            { const int i = i0 + 5; STMT; }      \
            { const int i = i0 + 6; STMT; }      \
        }                                        \
        return 0;                                \
    } while (0)

int vec_dcopy(const int& n, const double* x, double* y) { SX_BLOCK4(n, y[i] = x[i]); }
int vec_dneg_copy(const int& n, const double* x, double* y) { SX_BLOCK4(n, y[i] = -x[i]); }
int vec_dscale_copy(const int& n, const double& a, const double* x, double* y) {
    // The local copy keeps the factor fixed even if a refers to an element of y that the loop
    // overwrites.
    const double s = a;
    SX_BLOCK4(n, y[i] = s * x[i]);
}
int vec_dadd(const int& n, const double* x, double* y) { SX_BLOCK4(n, y[i] = y[i] + x[i]); }
int vec_dsub(const int& n, const double* x, double* y) { SX_BLOCK4(n, y[i] = y[i] - x[i]); }
int vec_daxpy(const int& n, const double& a, const double* x, double* y) {
    const double s = a;
    SX_BLOCK4(n, y[i] = y[i] + s * x[i]);
}
// z may be the same array as x or y, since each element is read before it is written.
int vec_dmul(const int& n, const double* x, const double* y, double* z) {
    SX_BLOCK4(n, z[i] = x[i] * y[i]);
}
// Packs the chosen elements of x into the front of y; vec_dscatter with the same idx puts them
// back.
int vec_dgather(const int& n, const int* idx, const double* x, double* y) {
    SX_BLOCK4(n, y[i] = x[idx[i]]);
}
int vec_dgather_add(const int& n, const int* idx, const double* x, double* y) {
    SX_BLOCK4(n, y[i] = y[i] + x[idx[i]]);
}
int vec_dscatter_const(const int& n, const int* idx, const double& c, double* y) {
    const double v = c;
    SX_BLOCK4(n, y[idx[i]] = v);
}
// If an index occurs twice, the later value stays.
int vec_dscatter(const int& n, const int* idx, const double* x, double* y) {
    SX_BLOCK4(n, y[idx[i]] = x[i]);
}
// Repeated indices accumulate, because y is read again for each element; the updates must
// therefore stay sequential.
int vec_dscatter_sub(const int& n, const int* idx, const double* x, double* y) {
    SX_BLOCK4(n, y[idx[i]] = y[idx[i]] - x[i]);
}
int vec_daxpyi(const int& n, const int* idx, const double& a, const double* x, double* y) {
    const double s = a;
    SX_BLOCK4(n, y[idx[i]] = y[idx[i]] + s * x[i]);
}
// Both sides use the same index, so nothing is packed and the other elements of y keep their
// values.
int vec_dcopyi(const int& n, const int* idx, const double* x, double* y) {
    SX_BLOCK4(n, y[idx[i]] = x[idx[i]]);
}

// A NaN fails the comparison and so does not count as reaching tol; an empty vector gives 0.
int vec_any_ge(const int& n, const double* x, const double& tol) {
    for (int i = 0; i < n; ++i)
        if (std::fabs(x[i]) >= tol) return 1;
    return 0;
}

// Written as a negated equality so that a NaN counts as nonzero, while -0.0 passes as zero.
int vec_all_zero(const int& n, const double* x, const int& inc) {
    if (n <= 0) return 1;
    if (inc == 1) {
        const int m = n % 4;
        for (int i = 0; i < m; ++i)
            if (!(x[i] == 0.0)) return 0;
        for (int i = m; i < n; i += 4) {
            if (!(x[i] == 0.0) || !(x[i + 1] == 0.0) || !(x[i + 2] == 0.0) ||
                !(x[i + 3] == 0.0))
                return 0;
        }
        return 1;
    }
    // Element 1 (1-based) of the walk: 1 for inc > 0, (1 - n) * inc + 1 otherwise.
    long long ix = inc < 0 ? static_cast<long long>(1 - n) * inc : 0;
    // With n = 4 and inc = -2, ix runs 6, 4, 2, 0: a negative step visits the same elements as a
    // positive one, from the far end.
    for (int i = 0; i < n; ++i, ix += inc)
        if (!(x[ix] == 0.0)) return 0;
    return 1;
}

int vec_icopy(const int& n, const int* x, int* y) { SX_BLOCK7(n, y[i] = x[i]); }
int vec_iscatter(const int& n, const int* idx, const int* x, int* y) {
    SX_BLOCK4(n, y[idx[i]] = x[i]);
}
int vec_igather(const int& n, const int* idx, const int* x, int* y) {
    SX_BLOCK4(n, y[i] = x[idx[i]]);
}
int vec_ifill(const int& n, const int& c, int* y) {
    const int v = c;
    SX_BLOCK7(n, y[i] = v);
}
int vec_iscatter_const(const int& n, const int* idx, const int& c, int* y) {
    const int v = c;
    SX_BLOCK7(n, y[idx[i]] = v);
}
int vec_iadd_const(const int& n, const int& c, int* y) {
    const int v = c;
    SX_BLOCK7(n, y[i] += v);
}
int vec_iscatter_add_const(const int& n, const int* idx, const int& c, int* y) {
    const int v = c;
    SX_BLOCK7(n, y[idx[i]] += v);
}

#undef SX_BLOCK4
#undef SX_BLOCK7

// p must hold each of 0 to n-1 once, and inv must be a separate array. For example, p = {2, 0, 1}
// gives inv = {1, 2, 0}.
int vec_inverse_perm(const int& n, const int* p, int* inv) {
    for (int i = 0; i < n; ++i) inv[p[i]] = i;
    return 0;
}

// Each term is built from the one before, so start 5 and step -2 give 5, 3, 1. step is read on
// every pass and must not refer to an element of y.
int vec_iprogression(const int& n, const int& start, const int& step, int* y) {
    if (n <= 0) return 0;
    y[0] = start;
    for (int i = 1; i < n; ++i) y[i] = y[i - 1] + step;
    return 0;
}

int vec_iprogression_indexed(const int& n, const int* idx, const int& start, const int& step,
                             int* y) {
    if (n <= 0) return 0;
    y[idx[0]] = start;
    for (int i = 1; i < n; ++i) y[idx[i]] = y[idx[i - 1]] + step;
    return 0;
}

int vec_ifind(const int& n, const int* x, const int& v) {
    const int nn = n, vv = v;
    int i = 0;
    // Four at a time: one branch per block on long lists.
    for (; i + 4 <= nn; i += 4)
        if ((x[i] == vv) | (x[i + 1] == vv) | (x[i + 2] == vv) | (x[i + 3] == vv)) break;
    // After a hit, i still stands at the start of its block, and this scan finds the exact place;
    // without one it covers the last one to three elements. A match at offset 6 stops the block
    // loop at 4 and returns 7.
    for (; i < nn; ++i)
        if (x[i] == vv) return i + 1;
    return 0;
}

// Compares signed values, not magnitudes, and keeps the first of equals: values 4, 9, 9 give 2.
int vec_iargmax_indexed(const int& n, const int* idx, const int* y) {
    if (n <= 0) return 0;
    int best = 0;
    int bv = y[idx[0]];
    for (int k = 1; k < n; ++k) {
        if (y[idx[k]] > bv) {
            bv = y[idx[k]];
            best = k;
        }
    }
    return best + 1;
}

// i_dnnt takes its argument by address, so it is handed the local copy of x.
int sx_nint(double x) { return i_dnnt(&x); }
