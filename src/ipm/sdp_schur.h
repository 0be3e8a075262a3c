// Elements Tr(A_{k,i} M1 A_{k,j} M2) of the semidefinite part of the Newton
// system, for the non-empty (block, variable) pairs, by one of three
// formulas chosen per (block, j) from the sparsity of the coefficient
// matrices; and the sequential buffer the elements go through (the entry
// tape of sdp_tape.h, which the Hessian product reads too).
//
// Coefficient matrices: A_{k,j} (block k, variable j, both 1-based) holds
// the packed entries amat[(n+1)(k-1)+j-1] .. amat[(n+1)(k-1)+j]-1 (1-based)
// of arow, acol, aval, one triangle listed. M1, M2: full block storage.
//
// Caller's order: for one block and one j, the elements of that column
// with i ascending and i = j last; formulas 1 and 2 keep a product of the
// column between these calls.
#pragma once
#include <cstdint>

// 1, 2 or 3 from the three costs: the cheaper of 1 and 2 when 2 beats 3,
// else 1 when it beats 3; ties go to the larger number.
int32_t sdp_formula_code(double f1, double f2, double f3);

// Chooses the formula of every non-empty pair (anzero positions, block k
// from ahzero[k-1] to ahzero[k]-1), sizes the buffer (sum over the blocks
// of c(c+1)/2, c the pairs of the block) with zeros, allocates the caches
// at the largest block order and rewinds.
void sdpprep_choose_formulas(const int32_t* nblk, const int32_t* ahzero, const int32_t* nnzero,
                             const int32_t* anzero, const int32_t* n, const int32_t* amat, const int32_t* adim);
// Work-store entry (nblk, ahzero, nnzero, anzero, n, amat, adim); 0.
int sdpprep_choose_formulas_entry();
// Code of the pair at position p (1-based in anzero); 0 when unknown.
int32_t sdp_schur_formula(int32_t p);

// Tr(A_{k,i} M1 A_{k,j} M2) with the formula of position p (that of j);
// dim the order of block k, offset its start in M1 and M2 (0-based).
double sdp_schur_element(int32_t i, int32_t j, int32_t p, const int32_t* arow, const int32_t* acol,
                         const double* aval, const int32_t* amat, int32_t dim, int32_t n, const double* M2,
                         const double* M1, int32_t k, int64_t offset);
// The same by the given formula (1, 2, or 3 for any other code).
double sdp_schur_element_code(int32_t code, int32_t i, int32_t j, const int32_t* arow, const int32_t* acol,
                              const double* aval, const int32_t* amat, int32_t dim, int32_t n, const double* M2,
                              const double* M1, int32_t k, int64_t offset);

// The elements of column j (position pj, block k) for the rows
// i = is[0..count-1], ascending with is[count-1] = j, into out: the values
// of sdp_schur_element called for each i in that order, bit for bit.
// Formula 1 sums a symmetrised M1 A_j M2 over the entries of several A_i
// at once.
void sdp_schur_column(int32_t j, int32_t pj, const int32_t* is, int32_t count, const int32_t* arow,
                      const int32_t* acol, const double* aval, const int32_t* amat, int32_t dim, int32_t n,
                      const double* M2, const double* M1, int32_t k, int64_t offset, double* out);

// Rewinds the buffer and drops the cached column and the products M1 A_i M2
// kept for coefficient matrices with many entries (valid for one M1, M2).
void sdp_schur_reset();
// Stores v at the cursor and advances.
void sdp_schur_push(double v);
// The value at the cursor (0.0 past the last one) and advances.
double sdp_schur_pop();
// Values the buffer holds.
int64_t sdp_schur_size();

// Frees the codes, caches and buffer (end of the interior-point run).
void sdp_schur_release();
