// Dense eigenvalue routines of the convexity test: balancing, reduction to
// upper Hessenberg form and an eigenvalue scan that stops at the first
// eigenvalue that is clearly negative or clearly complex. Matrices are n x n,
// stored by columns, and overwritten in place.
#pragma once

// Balances a by a diagonal similarity (no isolating permutation).
void balanc(int n, double* a);
// Reduces a to upper Hessenberg form by a similarity; entries below the
// subdiagonal are left as work data.
void elmhes(int n, double* a);
// Eigenvalues of the Hessenberg part of h (h is destroyed), scanned from the
// last index down. ierr: k (1-based) when eigenvalue k is real and below
// -negTol; -k when eigenvalue k has an imaginary part above imagTol in
// magnitude; n + k when the iteration failed at index k; 0 otherwise.
// Subdiagonal entries at or below `tiny` in magnitude count as zero. wr and
// wi receive the parts computed (n entries each).
void hqr_first_unstable(int n, double* h, double* wr, double* wi, double negTol, double imagTol,
                        double tiny, int& ierr);
