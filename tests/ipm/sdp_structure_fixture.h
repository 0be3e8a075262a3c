// Packed semidefinite coefficient structures for the tests: blocks of given
// orders and entries (block, slot, row, column, value), slot j < n a
// variable, slot n the constant matrix; rows and columns 1-based, one
// triangle given. Dense helpers on full column-major blocks.
#pragma once
#include <algorithm>
#include <cstdint>
#include <random>
#include <tuple>
#include <vector>

namespace sdp_test {

using Mat = std::vector<double>;

// k and j count from 0, r and c from 1. An off-diagonal element is given once, in either triangle;
// giving both (2,1) and (1,2) would add the two values.
struct Entry {
    int k, j, r, c;
    double v;
};

// amat holds 1-based starts into arow, acol and aval; slot j of block k sits at index (n+1)*k + j
// and ends where the next slot starts. With n = 2, slot 0 of block 1 is amat[3].
struct Packed {
    int n = 0;
    // The variables with entries in block k are anzero positions ahzero[k] to ahzero[k+1] - 1, all
    // 1-based.
    std::vector<int> adim, amat, arow, acol, ahzero, anzero;
    std::vector<double> aval;
    std::vector<int64_t> offset;  // block starts in full storage
    int atsize = 0;

    Packed(int nvar, std::vector<int> dims, std::vector<Entry> entries) : n(nvar), adim(std::move(dims)) {
        const int nblk = static_cast<int>(adim.size());
        // The sweep below moves one cursor through the entries, so they must be ordered by block,
        // then slot. An entry with k or j out of range would stop the cursor and drop itself and
        // all after it.
        std::stable_sort(entries.begin(), entries.end(),
                         [](const Entry& a, const Entry& b) { return std::tie(a.k, a.j) < std::tie(b.k, b.j); });
        amat.assign(static_cast<size_t>((n + 1) * nblk + 1), 0);
        size_t e = 0;
        for (int k = 0; k < nblk; ++k)
            for (int j = 0; j <= n; ++j) {
                // Set before the slot's entries are taken, so an empty slot gets the same start as
                // the one after it.
                amat[static_cast<size_t>((n + 1) * k + j)] = static_cast<int>(e) + 1;
                while (e < entries.size() && entries[e].k == k && entries[e].j == j) {
                    const Entry& t = entries[e++];
                    // Either triangle is folded into the lower one: (1,3) is stored as row 3,
                    // column 1.
                    arow.push_back(std::max(t.r, t.c));
                    acol.push_back(std::min(t.r, t.c));
                    aval.push_back(t.v);
                }
            }
        // The closing start lets count() and dense() read one past the last slot.
        amat.back() = static_cast<int>(e) + 1;
        ahzero.push_back(1);
        for (int k = 0; k < nblk; ++k) {
            // Stops before slot n, so the constant matrix is never listed as a variable.
            for (int j = 0; j < n; ++j)
                if (count(k, j) > 0) anzero.push_back(j + 1);
            ahzero.push_back(static_cast<int>(anzero.size()) + 1);
        }
        int64_t o = 0;
        // Orders 2 and 3 give offsets 0 and 4 and atsize 13.
        for (int d : adim) offset.push_back(o), o += static_cast<int64_t>(d) * d;
        atsize = static_cast<int>(o);
    }
    int count(int k, int j) const {
        return amat[static_cast<size_t>((n + 1) * k + j + 1)] - amat[static_cast<size_t>((n + 1) * k + j)];
    }
    int nblk() const { return static_cast<int>(adim.size()); }
    // Dense A_{k,j} (order adim[k]), both triangles.
    Mat dense(int k, int j) const {
        const int d = adim[static_cast<size_t>(k)];
        Mat a(static_cast<size_t>(d) * d, 0.0);
        for (int e = amat[static_cast<size_t>((n + 1) * k + j)]; e < amat[static_cast<size_t>((n + 1) * k + j + 1)];
             ++e) {
            const int r = arow[static_cast<size_t>(e - 1)] - 1, c = acol[static_cast<size_t>(e - 1)] - 1;
            // Repeated entries add up; a diagonal one is added once, since the mirror step skips
            // it.
            a[static_cast<size_t>(c * d + r)] += aval[static_cast<size_t>(e - 1)];
            if (r != c) a[static_cast<size_t>(r * d + c)] += aval[static_cast<size_t>(e - 1)];
        }
        return a;
    }
    // F_k(x) = A_{k,n} + sum_j x_j A_{k,j} for every block, full storage.
    Mat F(const std::vector<double>& x) const {
        Mat out(static_cast<size_t>(atsize), 0.0);
        for (int k = 0; k < nblk(); ++k)
            for (int j = 0; j <= n; ++j) {
                const Mat a = dense(k, j);
                const double w = j < n ? x[static_cast<size_t>(j)] : 1.0;
                for (size_t i = 0; i < a.size(); ++i) out[static_cast<size_t>(offset[static_cast<size_t>(k)]) + i] += w * a[i];
            }
        return out;
    }
};

inline Mat mul(const Mat& a, const Mat& b, int d) {
    Mat c(static_cast<size_t>(d) * d, 0.0);
    for (int j = 0; j < d; ++j)
        for (int k = 0; k < d; ++k) {
            const double t = b[static_cast<size_t>(j * d + k)];
            for (int i = 0; i < d; ++i) c[static_cast<size_t>(j * d + i)] += a[static_cast<size_t>(k * d + i)] * t;
        }
    return c;
}

inline double trace(const Mat& a, int d) {
    double t = 0.0;
    for (int i = 0; i < d; ++i) t += a[static_cast<size_t>(i * d + i)];
    return t;
}

inline Mat random_sym(std::mt19937& rng, int d) {
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    Mat a(static_cast<size_t>(d) * d);
    // Draws the lower triangle only and mirrors it, so order 3 takes 6 numbers from rng.
    for (int j = 0; j < d; ++j)
        for (int i = j; i < d; ++i) a[static_cast<size_t>(j * d + i)] = a[static_cast<size_t>(i * d + j)] = u(rng);
    return a;
}

// B B^T + d I.
inline Mat random_spd(std::mt19937& rng, int d) {
    const Mat b = random_sym(rng, d);
    // b is symmetric, so b * b equals B B^T and has no negative eigenvalue; adding d to the
    // diagonal lifts them all to at least d, up to rounding.
    Mat a = mul(b, b, d);
    for (int i = 0; i < d; ++i) a[static_cast<size_t>(i * d + i)] += d;
    return a;
}

inline Mat diag(std::vector<double> v) {
    const int d = static_cast<int>(v.size());
    Mat a(static_cast<size_t>(d) * d, 0.0);
    for (int i = 0; i < d; ++i) a[static_cast<size_t>(i * d + i)] = v[static_cast<size_t>(i)];
    return a;
}

// Blocks laid one after another.
inline Mat concat(std::vector<Mat> blocks) {
    // Blocks given in the order of adim land at the starts in Packed::offset, the layout F()
    // returns.
    Mat out;
    for (const Mat& b : blocks) out.insert(out.end(), b.begin(), b.end());
    return out;
}

}  // namespace sdp_test
