// Measures and traces around the interior-point iterations (work-store
// steps): the jog of the linear coefficients, the smallest complementarity
// product, the spread diagnostic, the one-line iteration trace with the
// progress record, the point of very small problems, the stop request and
// the hand-over of the primal dimension to the sparse solver.
#pragma once
#include <cstdint>

// Multiplies every linear coefficient by 1 + epsjog r, r in [-1, 1] drawn
// from the program's 0..32767 generator; nothing when epsjog <= 0.
void jogl00();
// gpmin := the smallest z_i d_i over every bound (0 without bounds).
void setgpm();
// |Xz - mean|_1 / mean on the report unit, output level 3 or more.
void disctp();
// The iteration trace of iteration `iteration`; 0 is the trace before the
// first iteration (flags, step lengths and neval shown as 0).
void ittrace(int32_t iteration);
// The point in the model's numbering to the watch file, and at level 2 the
// point itself for n <= 10.
void distrj();
// The unscaled point x_i / scvc_i + sftvar_i, placed by iprc, handed to the
// watch file with the iteration number.
int xorgrec(int32_t itntot, int32_t n, const double* x);
// 10 when a stop was requested, else 0.
int ipm_stop_request();
// Hands n to the sparse solver as its primal dimension; answers 0.
int ipm_primal_dim();
