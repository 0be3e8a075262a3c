// Barrier-parameter updates of an interior-point iteration: the per-bound
// barrier factors scmu of the restart-aware methods, the update of emu with
// the switch into local mode, the fraction-to-boundary factor gamma, and the
// step lengths of the bound multipliers. Arrays run over the four bound
// classes (lower x, upper x, lower s, upper s), 0-based in the kernels.
#pragma once
#include <cstdint>

// Ideal complementarity target for distance b, dual c and dual bound d
// (d <= 0: no dual bound); a is the flip threshold of small negative
// distances. In [1e-13, 1e50].
double calcMuIdeal(double a, double b, double c, double d);
// Safeguarded ideal values; a0 the target product, a1 the fallback.
double modifyMuIdealPos(double a0, double a1, double x, double z, double rho);
double modifyMuIdeal(double a0, double a1, double x, double z, double rho);

// Tuning values by method code and restart state (both read from the work
// store); getGapFactor and getScmuMax leave *v alone for other codes.
void getGapFactor(double* v);
void getScmuMax(double* v);
void getNmnstTol(double* v);
void getMuTarget(double* v);
// The stopping test's tolerance on the mean complementarity product, in the
// point's units (1e-8 until set): getMuTarget answers it for tepm (code 16),
// a tenth of it after a restart; 1e-8 and 1e-9 for the others.
void setMuTargetTolerance(double tolerance);
void getErhiniRestart(double* v);

// The per-bound factor forms; every factor stays at most 1e50.
void updateScmuRestart(double muFactor, int32_t nlo, int32_t nup, int32_t mlo, int32_t mup, const double* dgxl,
                       const double* dgxu, const double* dgsl, const double* dgsu, const double* zl, const double* zu,
                       const double* wl, const double* wu, const double* erh, double emu, double* scmu);
void updateScmu(double muFactor, int32_t nlo, int32_t nup, int32_t mlo, int32_t mup, const double* dgxl,
                const double* dgxu, const double* dgsl, const double* dgsu, const double* zl, const double* zu,
                const double* wl, const double* wu, const double* erh, double emu, double* scmu);
void initScmuRestart(int32_t nlo, int32_t nup, int32_t mlo, int32_t mup, const double* dgxl, const double* dgxu,
                     const double* dgsl, const double* dgsu, const double* zl, const double* zu, const double* wl,
                     const double* wu, const double* erh, double emu, double* scmu);
// Exterior mode: bound k may be crossed, its multiplier kept below the
// weight erh[k] of the crossing. Where the problem needs a larger multiplier
// the crossing pays less than it gains and the point runs away along it. A
// bound crossed (gap < 0) whose multiplier presses on the weight (at 0.9 of
// it, or led past it by its last step dz) gets a weight ten times larger, at
// most cap. Null step arrays count as zero. Answers the number raised.
int raiseCrossingWeights(int32_t nlo, int32_t nup, int32_t mlo, int32_t mup, const double* dgxl, const double* dgxu,
                         const double* dgsl, const double* dgsu, const double* zl, const double* zu,
                         const double* wl, const double* wu, const double* dzl, const double* dzu,
                         const double* dwl, const double* dwu, double* erh, double cap);
// Work-store step after varini: initScmuRestart when traditionalIPM is 1,
// the method code is not 0 and mrstrt is 1. Answers 0.
int mncInitScmu();

// Flag 1 when the residuals allow a cut of emu (semidefinite path).
int imuchk(const double* vl, const double* rc, const double* ve, const double* gnom, const double* emu,
           int32_t* flag);

// Work-store steps run once per iteration, in this order.
void emupdt();
void gmmupd();

// Step lengths alphz, alphw of the bound multipliers (work-store step).
int stapzw();
