// Dense products of a semidefinite block with weighted sums of its sparse
// constraint matrices. Block b (1-based) has order adim[b-1]; its dense
// matrices S, B and C are stored column by column from `offset` (0-based)
// of their arrays. Matrix k (1..m+1, the last one the block's own) of block
// b holds the entries ahead[(b-1)(m+1)+k-1] .. ahead[(b-1)(m+1)+k]-1
// (1-based) of arow, acol, aval, in block numbering, one triangle listed.
#pragma once
#include <cstdint>

namespace ipm {

struct SdpBlockData {
    int32_t m = 0;
    const int32_t* adim = nullptr;
    const int32_t* ahead = nullptr;
    const int32_t* arow = nullptr;
    const int32_t* acol = nullptr;
    const double* aval = nullptr;
};

// C_b := S_b·(Σ_k w_k·A_k)·B_b over k = 1..m, by DSYMM with the lower
// triangle of S_b.
int sdp_weighted_block_product(double* C, const double* S, const double* B, const SdpBlockData& a,
                               const double* w, int32_t b, int64_t offset);

// C_b := S_b·(M·B_b − I) with M = Σ_k w_k·A_k + A_{m+1}, or, with `single`
// set, M the given sparse matrix (count entries of rows, cols, vals).
int sdp_shifted_block_product(double* C, const double* S, const double* B, const SdpBlockData& a,
                              const double* w, int32_t b, int64_t offset, int single, int32_t count,
                              const int32_t* rows, const int32_t* cols, const double* vals);

}  // namespace ipm
