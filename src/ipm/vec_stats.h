// Order statistics and summaries of a vector of doubles for the traces of
// the interior-point methods: selection by rank, the mean absolute value of
// the significant components, and the summaries vvord_ and disp.
#pragma once

// The element at position p (from 1) of v(first..last) in ascending order
// (v from entry 1); the range is left partly reordered. 1 <= p <= length.
double vvselect(double* v, int first, int last, int p);
// The same routine under the argument order of the initial-point kernels.
inline double select_rank(int last, double* values, int first, int k) { return vvselect(values, first, last, k); }

// Mean of |v_i| over the components with |v_i| > eps; -1.0 when none.
double vvabsmean(double eps, int k, const double* v);

// Summary of v(1..n): {ave, smallest, middle, largest} into stats when some
// component exceeds eps in magnitude; returns that count. Prints at level 2.
int vvord_(double eps, int level, const char* name, const int* n, const double* v, double stats[4]);

// Prints the summary of v(1..n) under a three-character label.
void disp(const char label[3], const int* n, const double* v);
