// Starting points of the interior-point iteration (varini, vrini2), the save
// and restart files of its variables (svvar, ldvar) and the dynamic scaling
// of the problem before the first iteration (sclg, sclprb, unsclg) with the
// gathering of the second-derivative values (geget).
//
// Conventions of the numerical code: arrays as pointers to their entry 1,
// error codes 0 (success) and 10 (a called routine failed).
#pragma once
#include <cstdint>

#include "prep/eval_entries.h"
#include "ipm/init_kernels.h"

// ---- save and restart files ----
// Process-wide settings, absent / absent / 0 at start: no file is written
// or read unless a caller names one. A null or empty name clears it.
void ipm_set_save_file(const char* name);
void ipm_set_load_file(const char* name);
void ipm_set_perturbation(double size);
const char* ipm_save_file();  // null when absent
const char* ipm_load_file();  // null when absent
double ipm_perturbation();

// The nine vectors of a saved point and the scale factors of the internal
// form (scvc n entries, scvr m + 1 entries with the objective first).
struct IpmVarFile {
    int32_t n = 0, mi = 0, m = 0, nlo = 0, nup = 0, mlo = 0, mup = 0, me = 0;
    double* x = nullptr;
    double* s = nullptr;
    double* y = nullptr;
    double* zl = nullptr;
    double* zu = nullptr;
    double* wl = nullptr;
    double* wu = nullptr;
    double* rho = nullptr;
    double* emu = nullptr;
    const int32_t* ixl = nullptr;
    const int32_t* ixu = nullptr;
    const int32_t* isl = nullptr;
    const int32_t* isu = nullptr;
    const double* scvc = nullptr;
    const double* scvr = nullptr;
};

// Writes the point in unscaled units to `file`. A file that cannot be
// written gives "Cannot open F." and the solve goes on.
void svvar(const IpmVarFile& v, const char* file);
// Work-store form: 0 without a save-file name, else saves and answers 1.
int svvar_entry();
// Loads the point from the load file: *status 0 loaded, 10 no load-file
// name (nothing changed). A missing or bad file ends the run with status 1
// before any vector is written.
int ldvar(const IpmVarFile& v, int32_t* status);
// A value in [-1, 1) from the perturbation's own generator (minimal
// standard, seed 1, continued across loads).
double ldvar_random();
// Back to seed 1 (tests that follow the sequence from its start).
void ldvar_random_restart();

// ---- starting point (line-search family) ----
// The evaluations the starting points and the dynamic scaling call
// (calfun_entry, grdobj_entry and atprod_entry unless a test puts its own
// in).
struct IpmStartEval {
    int (*calfun)(int32_t* stamp, const double* x, double* gi, double* f, int32_t* maxint, int32_t* maxdou,
                  int32_t* iw, double* dw, int32_t* ier);
    int (*grdobj)(int32_t* stamp, const double* x, double* df, int32_t* maxint, int32_t* maxdou, int32_t* iw,
                  double* dw, int32_t* ier);
    int (*atprod)(int32_t* stamp, const double* x, const double* y, double* aty, int32_t* maxint,
                  int32_t* maxdou, int32_t* iw, double* dw, int32_t* ier) = atprod_entry;
};
IpmStartEval& ipm_start_eval();

// The function data that sclf00 divides: scvr (m + 1), ge (me), gl (mlo),
// gu (mup), s (mi); linear elements by row (il rows 0..m and the end, jl,
// al), quadratic entries tagged with their function (iq, aq; nq of them).
struct IpmFunctionData {
    int32_t m = 0, me = 0, mlo = 0, mup = 0, mi = 0, nq = 0;
    double* scvr = nullptr;
    double* sfr = nullptr;
    double* ge = nullptr;
    double* gl = nullptr;
    double* gu = nullptr;
    double* s = nullptr;
    const int32_t* il = nullptr;
    double* al = nullptr;
    const int32_t* iq = nullptr;
    double* aq = nullptr;
};

// Everything varini reads and writes.
struct VariniArgs {
    int32_t initx = 1, cleary = 1, ipmflg = 0;
    int32_t n = 0, nl = 0, nu = 0, nlu = 0, nf = 0, m = 0, me = 0, ml = 0, mu = 0, mlu = 0, mi = 0;
    int32_t nlo() const { return nl + nlu; }
    int32_t nup() const { return nu + nlu; }
    int32_t mlo() const { return ml + mlu; }
    int32_t mup() const { return mu + mlu; }
    const int32_t* ixl = nullptr;
    const int32_t* ixu = nullptr;
    const int32_t* isl = nullptr;
    const int32_t* isu = nullptr;
    double* xl = nullptr;
    double* xu = nullptr;
    double rho0 = 1.0, emu0 = 0.0;
    double* rhomax = nullptr;
    int32_t* mgx = nullptr;
    int32_t* mgy = nullptr;
    double *x = nullptr, *s = nullptr, *y = nullptr;
    double *zl = nullptr, *zu = nullptr, *wl = nullptr, *wu = nullptr;
    double* emu = nullptr;
    double* rho = nullptr;
    double* erhini = nullptr;
    double *erh = nullptr, *scmu = nullptr;  // nlo + nup + mlo + mup
    double *dgxl = nullptr, *dgxu = nullptr, *dgsl = nullptr, *dgsu = nullptr;
    double* gi = nullptr;
    double* f = nullptr;
    double* df = nullptr;
    int32_t* mrstrt = nullptr;
    int32_t *maxint = nullptr, *maxdou = nullptr, *iw = nullptr;
    double* dw = nullptr;
    const double* scvc = nullptr;
    IpmFunctionData fn;  // ge, gl, gu, s and the scale factors
};
// The first primal-dual point (restarted from the load file when one is
// named); *status 0 or 10.
int varini(VariniArgs& a, int32_t* status);
// Work-store form: (initialise x, clear y, unused); answers 0 or 10.
int varini_entry(int32_t init_x, int32_t clear_y, int32_t unused);
// The function-scaling step in scaling-off mode: measures df and gi, then
// unit factors. *status 0 or 10.
int sclf(VariniArgs& a, int32_t* status);
// Divides the function data by the objective factor fa and the constraint
// factor fc.
int sclf00(const double* fa, const double* fc, IpmFunctionData& d);

// ---- dynamic scaling ----
// Answers 1 when factors were computed and applied; 0 when the scaling is
// off or the trial Jacobian product failed (nothing rescaled then).
int sclg(int level, int issdp, int* isnlsdp);
// Semidefinite runs: the objective and the blocks scaled to order one by
// exact powers of two (kept in sdp_scale.h's factors); 1 when the data
// changed, so that the run starts again from a fresh initial point.
int sdp_scale_data(int level, int isnlsdp);
// Applies 1/SX, 1/SC, 1/SF of the last sclg (written to the cells) and
// then forgets them; with no scaling in force the cells get 1 and nothing
// changes.
int unsclg(double* sx, double* sc, double* sf);
// Multiplies the problem data in dw by the variable factor sx, the
// constraint factor sc and the objective factor sf.
int sclprb(const double* sx, const double* sc, const double* sf, int32_t* maxint, int32_t* maxdou, int32_t* iw,
           double* dw);
// The orders sclg measures: multiplier steps (zord), primal step (xord),
// second derivatives (gord over gcount values), slack step (sord over
// scount) and equality right-hand sides (geord over gecount).
struct SclgOrders {
    double zord = 0.0, xord = 0.0, gord = 0.0, sord = 0.0, geord = 0.0;
    int gcount = 0, scount = 0, gecount = 0;
};
// The factor rule of sclg: SX, SC and SF from the orders; its three steps
// SX from zord and xord, SF from gord (SX raised when SF meets its floor,
// by the margin returned), SC from sord and geord.
int sclg_rule(const SclgOrders& o, int level, double* sx, double* sc, double* sf);
double sclg_sx(double zord, double xord, int level);
double sclg_sf(const SclgOrders& o, int level, double* sx, double* margin);
double sclg_sc(const SclgOrders& o, double margin, int level);
// SC held so that the largest row side (rowSize, in the units before SC)
// stays at least 100 times the stopping tolerance eps, and never above 1
// for that. The tests of feasibility are absolute: rows scaled under the
// tolerance pass with residuals as large as the rows themselves, and the
// barrier parameter then falls to nothing at a point that violates them
// (a big penalty's multipliers ask for SC 1e-7 and a column in units of
// 1e-6 scales the rows by 1e-3 more).
double sclg_row_floor(double sc, double rowSize, double eps);
// The last factors applied by sclg ({1, 1, 1} when none is in force), and
// their record (sclg).
void sclg_factors(double* sx, double* sc, double* sf);
void sclg_keep_factors(double sx, double sc, double sf);
// G := the Hessian values of the Lagrangian at (x, y) in their pattern,
// then (exact Hessian with quadratic terms) the objective's quadratic
// entries; *count := the number gathered. *ier 0 or 10.
int geget(int32_t* mgx, const double* x, int32_t* mgy, const double* y, double* G, int32_t* count,
          int32_t* maxint, int32_t* maxdou, int32_t* iw, double* dw, int32_t* ier);
// Statistics of G at the trial point (xt, dely) when trial is set, else at
// (x, y); answers the count of significant values.
int gegetstat(int trial, int level, int32_t* count, double stats[4]);
// Shows G at (x, y) under the label "G  ".
void gegetdisp();
// The cached Hessian values stale: mghx, mghy, mgxqh := -1.
void reset_mghx();

// ---- starting point (higher-order family) ----
// Work-store form; answers 0, 10 (failed evaluation), or 5 / 2 / 10 from a
// failed Newton solve.
int vrini2_entry();
// Pieces of vrini2. The narrowest two-sided range of the variables and rows
// (1e50 and *at -1 when there is none; *at counts variables from 1, rows
// after the n variables).
double vrini2_narrowest(const IpmInitPoint& p, int32_t n, int64_t* at, int level);
// The primal scale from the estimate's magnitude (1 below 1e-8), lowered so
// that no range becomes narrower than 1e-5.
double vrini2_primal_scale(double magnitude, double skewmn, int level);
// Shift of the one-sided primal estimates: max(0.001, minus their most
// negative distance to the bound).
double vrini2_primal_shift(const IpmInitPoint& p, const double* delx, const double* dels);
// Shift of the multiplier estimates: max(0.001, -1.5 min(0, dumin)).
double vrini2_dual_shift(double dumin);
// The operation counts of one factorisation and one solve of the sparse
// solver's last symbolic step.
void get_op_counts(double* opfact, double* opsolve);
// Number of corrector solves from the cost ratio: halvings of
// (opfact / opsolve) / fccorr down below 1, at least 1.
int32_t corrector_count(double opfact, double opsolve, double fccorr);
