// The evaluation core: the internal, reduced and scaled problem that the
// numerical methods work on, its maps back to the model, and the refresh of
// function values and gradients at an internal point.
//
// Internal numbering: columns 1..n, rows 0..m (row 0 the objective). The
// scaled value of a column is x = (x_model - shift) * scvc, so
// x_model = x / scvc + shift. Preprocessing lays the slices below out in
// the method's work areas iw and dw (1-based positions) and fills the
// counts; the routines here cut the slices out by those positions.
//
// Conventions of the numerical code: every argument by pointer, arrays as a
// pointer to their entry 1, a work area as a pointer to its element 1, a
// result code through the last argument (0 success, 10 failure). A failed
// refresh leaves its stamp, so the next call with the same stamp tries again.
#pragma once
#include <cstdint>

struct EvalCore {
    // Counts.
    int32_t nvar = 0;    // model variables
    int32_t nfnc = 0;    // model functions
    int32_t n = 0;       // internal columns
    int32_t m = 0;       // internal constraint rows
    int32_t neg = 0;     // entries of the scaled gradient matrix
    int32_t negn = 0;    // length of the raw gradient list
    int32_t nanmx0 = 0;  // raw entries the last refresh delivered
    // Stamps: the iterate number at which the data was last made current.
    int32_t mggx = -1;   // scaled gradient matrix
    int32_t mggnx = -1;  // raw gradient list
    int32_t mgfnx = -1;  // function values fnl0

    // Slices of iw (1-based start positions).
    int32_t iprc = 0;    // [n] column -> model variable (from 1)
    int32_t ipfc = 0;    // [nvar] model variable -> column, negative when removed
    int32_t ipfr = 0;    // [nfnc] model function -> row 0..m, negative when removed
    int32_t khess = 0;   // [nfnc] nonzero: a nonlinear function
    int32_t ig = 0;      // [m+2] rows 0..m: row i at positions ig(i) .. ig(i+1)-1 of jg/ag
    int32_t jg = 0;      // [neg] column of each entry
    int32_t iarw0 = 0;   // [negn] raw list: model function (from 1)
    int32_t jacl0 = 0;   // [negn] raw list: model variable (from 1)
    int32_t iwf = 0;     // function-evaluation block, niwf entries
    int32_t niwf = 0;

    // Slices of dw.
    int32_t scvc = 0;    // [n] column scales
    int32_t scvr = 0;    // [m+1] row scales, entry 0 the objective
    int32_t sftvar = 0;  // [n] column shifts
    int32_t xorg = 0;    // [nvar] the point in the model's numbering
    int32_t fnl0 = 0;    // [nfnc] function values at xorg
    int32_t ag = 0;      // [neg] scaled gradient values
    int32_t anl0 = 0;    // [negn] raw gradient values
    int32_t dwf = 0;     // function-evaluation block, ndwf entries
    int32_t ndwf = 0;
};
// The core of the present solve.
extern EvalCore eval_core;
// Back to the empty core (start of a solve, tests).
void reset_eval_core();

// Steps that later parts of preprocessing provide. Null: not available.
struct EvalCoreSeams {
    // The raw gradient list by finite differences at xorg (derivative mode
    // 2 or more), with the function values f0 there and the step h.
    int (*grdfin)(const int32_t* nvar, const int32_t* nfnc, double* xorg, const int32_t* capacity,
                  const double* f0, int32_t* ne, int32_t* rows, int32_t* cols, double* vals, const double* h,
                  int32_t* iwf, int32_t* niwf, double* dwf, int32_t* ndwf, int32_t* ierr) = nullptr;
};
EvalCoreSeams& eval_core_seams();

// The number of the model's own variables (nvar less the variables the
// front-end appended).
int adjvnm(int32_t* nvarex);

// Makes the scaled gradient matrix current at the internal point x(1..n).
int grupdt(const int32_t* stamp, const double* x, int32_t* iw, double* dw, int32_t* ierr);
// Makes the raw gradient list current at x.
int gnupdt(const int32_t* stamp, const double* x, int32_t* iw, double* dw, int32_t* ierr);
// Makes the function values fnl0 current at x.
int fnupdt(const int32_t* stamp, const double* x, int32_t* iw, double* dw, int32_t* ierr);
// The starting point of a method: x(1..n) from the model's starting values,
// removed variables keeping what xorg holds.
int inival(double* x, int32_t* iw, double* dw, int32_t* ierr);
