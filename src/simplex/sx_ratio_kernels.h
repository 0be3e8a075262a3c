// Kernels of the primal ratio tests and of the leaving-row choice. Arguments
// by reference or pointer, positions 0-based, ranges as first and last
// index. Basic values move as x - dir * t * alpha (t >= 0): a position with
// dir * alpha > 0 moves towards its lower bound, dir * alpha < 0 towards its
// upper bound. Bound tests use the bound-class tables hasLower / hasUpper by
// the code of the variable head[p]. Every kernel returns 0.
#pragma once

// Pass 1 of the ratio test with bounds relaxed outwards by delta: for each
// candidate (|alpha| > pivTol and the bound it moves towards exists) the
// ratio (x - (l - delta)) / |alpha| or ((u + delta) - x) / |alpha|. For a
// position already beyond its relaxed bound the magnitude is taken when
// beyond is 0, and it blocks at ratio 0 otherwise. A ratio
// above rho is skipped, a smaller one restarts the tie list, an equal one is
// appended. rho and nTie carry over between calls (callers start with a
// huge rho and an empty list).
int harris_pass1_range(const int& first, const int& last, const int* head, const double* x,
                       const double* alpha, const int* code, const double* lower,
                       const double* upper, const int* hasLower, const int* hasUpper,
                       const int& dir, const double& delta, const double& pivTol, const int& beyond, double& rho,
                       int& nTie, int* tie);
// Positions 0..m-1, positions with a nonzero skip flag ignored.
int harris_pass1_flagged(const int& m, const int* head, const double* x, const double* alpha,
                         const int* skip, const int* code, const double* lower,
                         const double* upper, const int* hasLower, const int* hasUpper,
                         const int& dir, const double& delta, const double& pivTol, const int& beyond, double& rho,
                         int& nTie, int* tie);
// Positions p of 0..m-1 with alpha[p] != 0 (NaN included), ascending, into
// idx; their count into n.
int nonzero_positions(const int& m, const double* alpha, int& n, int* idx);
// Pass 1 over the listed positions of a dense alpha (ascending, every
// position with |alpha| > pivTol among them; skip may be null). The same
// candidates in the same order as the range or flagged form over all
// positions, so rho, the tie list (positions) and its order are the same.
int harris_pass1_listed(const int& n, const int* idx, const int* head, const double* x,
                        const double* alpha, const int* skip, const int* code,
                        const double* lower, const double* upper, const int* hasLower,
                        const int* hasUpper, const int& dir, const double& delta,
                        const double& pivTol, const int& beyond, double& rho, int& nTie,
                        int* tie);
// Sparse alpha (nnz entries at positions idx); the tie list holds slots.
int harris_pass1_sparse(const int& nnz, const int* idx, const double* val, const int* head,
                        const double* x, const int* code, const double* lower,
                        const double* upper, const int* hasLower, const int* hasUpper,
                        const int& dir, const double& delta, const double& pivTol, const int& beyond, double& rho,
                        int& nTie, int* tie);
int harris_pass1_flagged_sparse(const int& nnz, const int* idx, const double* val,
                                const int* skip, const int* head, const double* x,
                                const int* code, const double* lower, const double* upper,
                                const int* hasLower, const int* hasUpper, const int& dir,
                                const double& delta, const double& pivTol, const int& beyond, double& rho,
                                int& nTie, int* tie);

// Phase-1 breakpoint: a position below its lower bound moving up becomes
// feasible at l - delta, one above its upper bound moving down at u + delta;
// step (bound -/+ delta - x) / |alpha| for |alpha| > pivTol. The smallest
// step wins (strictly smaller replaces). best := position (dense) or slot
// (sparse), -1 when none; side -1 (lower) or +1 (upper).
int phase1_breakpoint(const int& m, const int& nBelow, const int* below, const int& nAbove,
                      const int* above, const int* head, const double* x, const double* alpha,
                      const double* lower, const double* upper, const int& dir,
                      const double& delta, const double& pivTol, double& step, int& best,
                      int& side);
// sign[p]: -1 below lower, +1 above upper, 0 feasible.
int phase1_breakpoint_sparse(const int& nnz, const int* idx, const double* val, const int* sign,
                             const int* head, const double* x, const double* lower,
                             const double* upper, const int& dir, const double& delta,
                             const double& pivTol, double& step, int& best, int& side);

// Largest bound violation above thresh (strictly larger than every earlier
// one, ties keep the first); a two-sided variable is tested against its
// lower bound first. pos := position, side -1 (lower) or +1 (upper), thresh
// := the violation; unchanged when none.
int max_violation(const int& first, const int& last, const int* head, const double* x,
                  const int* code, const double* lower, const double* upper,
                  const int* hasLower, const int* hasUpper, double& thresh, int& pos, int& side);
int max_violation_flagged(const int& first, const int& last, const int* skip, const int* head,
                          const double* x, const int* code, const double* lower,
                          const double* upper, const int* hasLower, const int* hasUpper,
                          double& thresh, int& pos, int& side);
// First position whose violation exceeds thresh; pos -1 when none.
int first_violation(const int& first, const int& last, const int* head, const double* x,
                    const int* code, const double* lower, const double* upper,
                    const int* hasLower, const int* hasUpper, const double& thresh, int& pos,
                    int& side);
