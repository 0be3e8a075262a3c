// Pricing and dual ratio-test kernels of the simplex loops. Arguments by
// reference or pointer, positions 0-based, results through out-arguments;
// every kernel returns 0. A status s <= L is at lower, s >= U at upper,
// anything between is between (L = -91 and U = 91 at every call). At lower
// d >= 0 is dual feasible, at upper d <= 0, between d = 0.
#pragma once

// First position violating dual feasibility by more than tol; -1 when none.
int sxdinf(const int& n, const int* status, const double* d, const double& tol, const int& L,
           const int& U, int& j);
// Every such position in increasing order.
int sxdinfs(const int& n, const int* status, const double* d, const double& tol, const int& L,
            const int& U, int& count, int* list);
// The largest violation strictly above the entry value of v; j and v keep
// their entry values when none exceeds it. Ties keep the first.
int sxdmax(const int& n, const int* status, const double* d, int& j, double& v, const int& L,
           const int& U);
// Among the positions eligible with tol, the largest |d|/w (ties keep the
// lowest); -1 when none.
int sxpricd(const int& n, const int* status, const double* d, const double* w, const double& tol,
            int& j, const int& L, const int& U);

// Dual ratio tests over a dense pricing row alpha, positions first..last, the
// leaving variable going to its upper (p) or lower (n) bound: Harris two-pass
// with the bound relaxed by delta, pivots above tola. list (caller-owned,
// sized to the positions) receives the candidates.
int sxdrtp(const int& first, const int& last, const double* alpha, const double* d,
           const double& tola, const double& delta, const int* status, const int& L, const int& U,
           int& j, int& count, int* list);
int sxdrtn(const int& first, const int& last, const double* alpha, const double* d,
           const double& tola, const double& delta, const int* status, const int& L, const int& U,
           int& j, int& count, int* list);
// The same when every nonbasic position is at its lower bound.
int sxdrtlp(const int& first, const int& last, const double* alpha, const double* d,
            const double& tola, const double& delta, int& count, int* list, int& j);
int sxdrtln(const int& first, const int& last, const double* alpha, const double* d,
            const double& tola, const double& delta, int& count, int* list, int& j);
// Over a sparse pricing row: entry k stands for position index[k] with row
// entry alpha[k]; list and j hold entry numbers; step is the chosen ratio.
int sxdrtsp(const int* status, const int& L, const int& U, const int& nnz, const int* index,
            const double* alpha, const double* d, const double& tola, const double& delta,
            int& count, int* list, int& j, double& step);
int sxdrtsn(const int* status, const int& L, const int& U, const int& nnz, const int* index,
            const double* alpha, const double* d, const double& tola, const double& delta,
            int& count, int* list, int& j, double& step);
