// Scaling kernels of the linear part: column and row passes, the measure of
// how badly the columns are scaled, the extreme-magnitude searches and the
// mean absolute value.
//
// The linear part is one value array (positions 1..total, values[p - 1]) in
// two orderings:
//   by rows:    rptr[0..m+1], row i at positions rptr[i]..rptr[i+1]-1, cols[p-1]
//               the column of position p (0: the row's constant term);
//   by columns: cptr[0..n+1], column j at positions cptr[j]..cptr[j+1]-1,
//               rows[p-1] the row of column position p (0: the objective),
//               map[p-1] the place of that entry in the value array.
// Column scales scvc[j-1] (j = 1..n) are multiplied by each pass, row scales
// scvr[i] (i = 0..m, entry 0 the objective's, never touched here) divided.
#pragma once
#include <cstdint>

// Extremes of values(index(k)), k = 1..count: the largest magnitude and the
// smallest one among the entries of at least epsmch * largest.
// A non-finite value answers ierr 10.
int amxmnp(const int32_t& count, const int32_t& total, const int32_t* index, const double* values,
           double& largest, double& smallest, int32_t& ierr);

// The same over values(1..count).
int amxmn(const int32_t& count, const double* values, double& largest, double& smallest, int32_t& ierr);

// Column pass: column j (skip[j-1] == 0) divided by the geometric mean of
// its extremes and its factor multiplied by it; with `least`, the factor is
// kept at least least[j-1] (0: no floor); with `most`, at most most[j-1]
// (0: no ceiling).
int clscl(const int32_t& n, const int32_t& total, const int32_t* skip, const int32_t* cptr,
          const int32_t* rows, const int32_t* map, double* values, double* scvc, int32_t& ierr,
          const double* least = nullptr, const double* most = nullptr);

int roscl(const int32_t& m, const int32_t& total, const int32_t* rptr, const int32_t* cols,
          double* values, double* scvr, int32_t& ierr);

int clromx(const int32_t& n, const int32_t& total, const int32_t* cptr, const int32_t* rows,
           const int32_t* map, const double* values, double& ratio, int32_t& ierr);

// Sum |values(i)| / n; 0 when n < 1.
double mean_abs(const int32_t& n, const double* values);
