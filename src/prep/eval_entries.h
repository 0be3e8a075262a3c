// Evaluation entries on the work store: function values, objective
// gradient and J'y at an internal point, each under an evaluation stamp.
// The linear lists (il, jl, al; a column 0 entry is the row constant) and
// the quadratic pair lists (j2q, j1q, ipq, iq, aq) are read from the work
// store by name; the nonlinear values and gradient elements come from the
// evaluation core's slices of iw and dw. Arrays from entry 1 as pointers
// to it; ier 0 success, 10 failure.
#pragma once
#include <cstdint>

// f := objective, gi(1..m) := row values at x(1..n).
int calfun_entry(int32_t* stamp, const double* x, double* gi, double* f, int32_t* maxint, int32_t* maxdou,
                 int32_t* iw, double* dw, int32_t* ier);
// df(1..n) := objective gradient at x.
int grdobj_entry(int32_t* stamp, const double* x, double* df, int32_t* maxint, int32_t* maxdou, int32_t* iw,
                 double* dw, int32_t* ier);
// aty(1..n) := sum over rows k = 1..m of y(k) times the gradient of row k.
int atprod_entry(int32_t* stamp, const double* x, const double* y, double* aty, int32_t* maxint,
                 int32_t* maxdou, int32_t* iw, double* dw, int32_t* ier);
// Marks the cached function values stale.
int reset_mgfnx();
