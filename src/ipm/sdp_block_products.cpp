/*
 * Computes S·M·B for one dense block, where M is a weighted sum of sparse symmetric matrices. Both
 * products build W = M·B directly from the sparse entries, so M is never formed densely, and one
 * dsymm call then applies S from the left. The block of C is cleared before S and B are read, so C
 * needs storage of its own.
 */
#include "ipm/sdp_block_products.h"

#include <algorithm>
#include <vector>

#include "platform/dense_libs.h"

namespace ipm {

namespace {

// W += wk·A·B for the entries first..last (1-based) of one sparse matrix.
void add_sparse_times(std::vector<double>& W, const double* B, int32_t nb, const int32_t* rows,
                      const int32_t* cols, const double* vals, int64_t first, int64_t last, double wk) {
    for (int64_t t = first; t <= last; ++t) {
        const int32_t r = rows[t - 1], c = cols[t - 1];
        const double a = vals[t - 1] * wk;
        if (a == 0.0) continue;
        for (int32_t j = 0; j < nb; ++j) {
            const int64_t col = static_cast<int64_t>(j) * nb;
            // Entry (r, c) adds a times row c of B to row r of W, and its unlisted mirror adds a
            // times row r to row c. A diagonal entry has no mirror and must count once.
            W[static_cast<size_t>(col + r - 1)] += a * B[col + c - 1];
            if (r != c) W[static_cast<size_t>(col + c - 1)] += a * B[col + r - 1];
        }
    }
}

void symm(double* C, const double* S, const std::vector<double>& W, int32_t nb) {
    const int n = nb;
    const double one = 1.0, zero = 0.0;
    dsymm_("L", "L", &n, &n, &one, S, &n, W.data(), &n, &zero, C, &n);
}

void matrix_range(const SdpBlockData& a, int32_t b, int32_t k, int64_t* first, int64_t* last) {
    // With m = 2, matrix 1 of block 2 has pos = 4 and runs from ahead[3] to ahead[4] - 1. An empty
    // matrix gives last = first - 1, so the loop over it makes no pass.
    const int64_t pos = static_cast<int64_t>(b - 1) * (a.m + 1) + k;
    *first = a.ahead[pos - 1];
    *last = a.ahead[pos] - 1;
}

}  // namespace

int sdp_weighted_block_product(double* C, const double* S, const double* B, const SdpBlockData& a,
                               const double* w, int32_t b, int64_t offset) {
    const int32_t nb = a.adim[b - 1];
    if (nb <= 0) return 0;
    const size_t nn = static_cast<size_t>(nb) * static_cast<size_t>(nb);
    std::vector<double> W(nn, 0.0);
    std::fill(C + offset, C + offset + static_cast<int64_t>(nn), 0.0);
    // Stops at m, which leaves the block's own matrix m+1 out of the sum.
    for (int32_t k = 1; k <= a.m; ++k) {
        int64_t first = 0, last = 0;
        matrix_range(a, b, k, &first, &last);
        add_sparse_times(W, B + offset, nb, a.arow, a.acol, a.aval, first, last, w[k - 1]);
    }
    symm(C + offset, S + offset, W, nb);
    return 0;
}

int sdp_shifted_block_product(double* C, const double* S, const double* B, const SdpBlockData& a,
                              const double* w, int32_t b, int64_t offset, int single, int32_t count,
                              const int32_t* rows, const int32_t* cols, const double* vals) {
    const int32_t nb = a.adim[b - 1];
    if (nb <= 0) return 0;
    const size_t nn = static_cast<size_t>(nb) * static_cast<size_t>(nb);
    std::vector<double> W(nn, 0.0);
    std::fill(C + offset, C + offset + static_cast<int64_t>(nn), 0.0);
    if (single) {
        add_sparse_times(W, B + offset, nb, rows, cols, vals, 1, count, 1.0);
    } else {
        for (int32_t k = 1; k <= a.m + 1; ++k) {
            int64_t first = 0, last = 0;
            matrix_range(a, b, k, &first, &last);
            // w holds m weights only; matrix m+1 enters with weight 1.
            add_sparse_times(W, B + offset, nb, a.arow, a.acol, a.aval, first, last, k <= a.m ? w[k - 1] : 1.0);
        }
    }
    // Taking the identity off W before the dsymm call yields S·M·B - S with a single dense
    // product.
    for (int32_t i = 0; i < nb; ++i) W[static_cast<size_t>(i) * nb + i] -= 1.0;
    symm(C + offset, S + offset, W, nb);
    return 0;
}

}  // namespace ipm
