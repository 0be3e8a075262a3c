// Kernels of the simplex loop: infeasibility scans, pricing, pivot-row
// accumulation, basis-matrix building and row-activity sums. Arrays by
// pointer, counts and scalars by reference, positions 0-based; every kernel
// returns 0. "Nonzero" means not equal to 0.0 (a NaN counts as nonzero).
// Compressed storage (row-wise copies, column-wise matrices): per major index
// a start and a count into minor-index and value arrays.
#pragma once

// Positions i whose variable head[i] lies below its lower bound by more than
// tol join `below`, else above its upper bound by more than tol join `above`.
// Both lists need room for n entries (places past the counts are scratch).
int scan_infeasible(const int& n, const int* head, const double* x, const int* code,
                    const double* lower, const double* upper, const int* hasLower,
                    const int* hasUpper, const double& tol, int& nBelow, int* below, int& nAbove,
                    int* above);
// The same over positions whose skip flag is 0.
int scan_infeasible_flagged(const int& n, const int* head, const double* x, const int* code,
                            const double* lower, const double* upper, const int* hasLower,
                            const int* hasUpper, const double& tol, const int* skip, int& nBelow,
                            int* below, int& nAbove, int* above);

// Pricing (zero multipliers skipped): d -= y_i x row i.
int pricing_dense(const int& nRows, const int& nN, const int& ld, const double* dense,
                  const double* y, double* d);
int pricing_rowwise(const int& nRows, const int* start, const int* count, const int* col,
                    const double* val, const double* y, double* d);
int pricing_rowwise_listed(const int& nList, const int* rows, const double* mult,
                           const int* start, const int* count, const int* col, const double* val,
                           double* d);
// Over the rows of the basic positions (whole-matrix copy), mapped columns.
int pricing_rowwise_mapped(const int& nBasic, const int* rowOfPos, const int* start,
                           const int* count, const int* col, const double* val,
                           const int* colToPos, const double* y, double* d);

// Pivot-row accumulation (no zero test on rho): alpha += rho_t x row rows[t].
int row_dense_accumulate(const int& nList, const int* rows, const double* rho, const int& ld,
                         const int& nN, const double* dense, double* alpha);
int row_rowwise_accumulate(const int& nList, const int* rows, const double* rho,
                           const int* start, const int* count, const int* col, const double* val,
                           double* alpha);
// Whole-matrix copy: the entries after each row's leading slack entry.
int row_full_accumulate(const int& nList, const int* rows, const double* rho, const int* start,
                        const int* count, const int* col, const double* val, double* alpha);
int row_full_accumulate_listed(const int& nList, const int* pos, const double* rho,
                               const int* rowOfPos, const int* start, const int* count,
                               const int* col, const double* val, double* alpha);
int row_full_accumulate_mapped(const int& nList, const int* pos, const double* rho,
                               const int* rowOfPos, const int* start, const int* count,
                               const int* col, const double* val, const int* colToPos,
                               double* alpha);

// Sparse results: count, index and value lists, and a slot per index (-1
// none); slots follow the order of first appearance. Only nonzero matrix
// entries contribute.
int row_dense_sparse(const int& nList, const int* rows, const double* rho, const int& ld,
                     const int& nN, const double* dense, int& nOut, int* outIdx, double* outVal,
                     int* slot);
int row_rowwise_sparse(const int& nList, const int* rows, const double* rho, const int* start,
                       const int* count, const int* col, const double* val, int& nOut,
                       int* outIdx, double* outVal, int* slot);
int row_full_sparse_mapped(const int& nList, const int* pos, const double* rho,
                           const int* rowOfPos, const int* start, const int* count,
                           const int* col, const double* val, const int* colToPos, int& nOut,
                           int* outIdx, double* outVal, int* slot);

// Basis matrix: for listed major indices (list entry k) and entries whose
// minor index maps to r >= 0: countByMinor[r] += 1, countByList[k] += 1.
int count_row_col_entries(const int& nList, const int* list, const int* start, const int* count,
                          const int* minor, const int* minorMap, int* countByMinor,
                          int* countByList);
// At r's running position (minorPos, advanced) store k and the value; at k's
// running position from listStart store r. minorPos is reset from
// minorReset at the end.
int fill_rowwise_copy(const int& nList, const int* list, const int* start, const int* count,
                      const int* minor, const double* val, const int* minorMap, int* minorPos,
                      const int* minorReset, int* byMinorIdx, double* byMinorVal,
                      const int* listStart, int* byListIdx);
// Roles exchanged: at k's running position r and the value, at r's running
// position k; minorPos starts from minorStart and is reset to it at the end.
int fill_rowwise_pattern(const int& nList, const int* list, const int* start, const int* count,
                         const int* minor, const double* val, const int* minorMap, int* minorPos,
                         const int* minorStart, const int* listStart, int* byListIdx,
                         double* byListVal, int* byMinorIdx);

// Row-activity sums over one column's entries (rows not flagged): a > 0 adds
// bound x a to sum1 of the row's slot while state1 is at least 1, else
// state1 := -2; a <= 0 likewise with sum2 and state2.
int activity_add_int(const int& n, const int* rows, const double* a, const int* skip,
                     const int* slotOf, const int& bound, int* state1, int* state2, double* sum1,
                     double* sum2);
int activity_add_real(const int& n, const int* rows, const double* a, const int* skip,
                      const int* slotOf, const double& bound, int* state1, int* state2,
                      double* sum1, double* sum2);
