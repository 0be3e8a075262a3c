// The Hessian of the Lagrangian handed to the interior-point Newton system,
// brought up to date after a move: the exact Hessian scattered into the
// sparse pattern (mode 0), a dense or diagonal damped BFGS matrix (modes 1
// and 2), or the diagonal of a limited-memory BFGS matrix (mode 3).
//
// Conventions of the numerical code: arrays as pointers to their entry 1.
#pragma once
#include <cstdint>

// The exact Hessian of the Lagrangian in the model's numbering: (nvar, nfnc,
// model point, per-function weights (objective -1), capacity) -> count and
// lower-triangle elements; ier 0 success.
using HessianEval = int (*)(const int32_t* nvar, const int32_t* nfnc, const double* x, const double* w,
                            const int32_t* capacity, int32_t* ne, int32_t* rows, int32_t* cols, double* vals,
                            int32_t* ier);

// Everything hsupdt reads and writes besides the settings and the counters
// of calc_sizes.
struct HsupdtArgs {
    int32_t nvar = 0, nfnc = 0, n = 0, m = 0;
    double* H = nullptr;  // neh entries in the storage of the mode
    int32_t neh = 0;
    // Mode 0: the pattern by column (j2h n+1 starts, j1h rows), the maps and
    // scales of the evaluation core, the model point and weights, and the
    // element buffer of the exact evaluation.
    const int32_t* j2h = nullptr;
    const int32_t* j1h = nullptr;
    const int32_t* iprc = nullptr;  // column -> model variable
    const int32_t* ipfc = nullptr;  // model variable -> column (negative: removed)
    const int32_t* ipfr = nullptr;  // model function -> row (negative: removed)
    const double* scvc = nullptr;
    const double* scvr = nullptr;   // entries 0..m
    const double* sftvar = nullptr;
    double* xorg = nullptr;
    double* yorg = nullptr;
    int32_t capacity = 0;
    int32_t* hrows = nullptr;
    int32_t* hcols = nullptr;
    double* hvals = nullptr;
    HessianEval analytic = nullptr;  // ifdf 0
    // Quasi-Newton: last step s and, on entry, the previous Lagrangian
    // gradient y (n each); Bs and r (n each); the limited-memory pair store
    // S, Y (mkmax * n each), its middle matrix K ((2 mkmax)^2), pivots and
    // work (2 mkmax).
    double* s = nullptr;
    double* y = nullptr;
    double* bs = nullptr;
    double* r = nullptr;
    double* S = nullptr;
    double* Y = nullptr;
    double* K = nullptr;
    int32_t* ipvt = nullptr;
    double* kwork = nullptr;
    // Evaluation work blocks for the gradients.
    int32_t* maxint = nullptr;
    int32_t* maxdou = nullptr;
    int32_t* iw = nullptr;
    double* dw = nullptr;
};

// Updates H at (x, stamp mgx; y, stamp mgy); *status 0, or 10 after a
// reported failure. A stamp pair equal to the last one does nothing.
int hsupdt(const HsupdtArgs& a, int32_t* mgx, const double* x, int32_t* mgy, const double* y, int32_t* status);

// The work-block form: cuts the slices of the evaluation core and the
// preparation's arrays out of iw, dw and calls hsupdt.
int hsupdt_entry(int32_t* mgx, const double* x, int32_t* mgy, const double* y, int32_t* maxint, int32_t* maxdou,
                 int32_t* iw, double* dw, int32_t* status);

// Records where the limited-memory matrix lies in the work blocks, its
// counts and its product for the dense-vector entries (limited-memory
// mode only; any other mode clears the record).
void record_lmqn_layout();

// H := theta * I: mode 2 as n diagonal entries, any other mode as the packed
// lower triangle by columns.
int hessian_init(int32_t mode, int32_t n, double* H, double theta);

// v(1..n) := 0.
int dvzero(const int32_t* n, double* v);

// The next write position of the limited-memory pair store (element
// offset from 1); 1 after the first call of a solve.
int32_t hsupdt_next_position();
