// Activities of a linear row r = sum a_j x_j over column arrays (n entries:
// columns cols[k], coefficients a[k]).
#pragma once

// sum a_j p_j over a_j > 0 plus sum a_j q_j over a_j < 0 (lowers and uppers
// give the minimum activity, uppers and lowers the maximum).
double rowActivity(int n, const int* cols, const double* a, const double* p, const double* q);
// The same without entry k.
double rowActivityExcept(int n, const int* cols, const double* a, int k, const double* p,
                         const double* q);
// Adds the minimum (rounded down) and maximum (rounded up) activity over the
// column triples to min and max; an absent bound that a term needs makes
// that side infinite.
void rowActivityBounds(int n, const int* cols, const double* a, const int* codes,
                       const double* lowers, const double* uppers, double& min, double& max);
// count := non-fixed columns; minIdx/maxIdx: -1 when no column makes that
// activity infinite, the entry position when exactly one does, -2 for more.
void rowInfiniteContributors(int n, const int* cols, const double* a, const int* codes,
                             int& count, int& minIdx, int& maxIdx);
// sum a_j v_j over the entries with v_j != 0; the second form skips entry k.
double rowValue(int n, const int* cols, const double* a, const double* values);
double rowValueExcept(int n, const int* cols, const double* a, int k, const double* values);

// One pass: the finite parts of both activities (outward) with the
// infinite-contributor positions and the non-fixed count.
struct RowActivityScan {
    double minFinite = 0.0, maxFinite = 0.0;
    int minIdx = -1, maxIdx = -1, nonFixed = 0;
};
void scanRowActivity(int n, const int* cols, const double* a, const int* codes,
                     const double* lowers, const double* uppers, RowActivityScan& out);
