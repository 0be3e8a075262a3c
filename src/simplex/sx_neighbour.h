// Calls from the re-solve paths into operations of other parts of the
// engine: the primal control loop, the starts from scratch, the objective
// cut-off of branch-and-bound, bound tightening and presolve, and the
// quadratic mode. Each forwards to the owning operation.
#pragma once

class SxAD;

// The control loop from the present basis (mode 0 linear, 1 quadratic).
void sx_control_loop(SxAD& a, int mode);
// A full solve from a crash basis (the finishing flag as for finishSolve).
void sx_solve_from_start(SxAD& a, int final);
// Crash basis from the present data, then the control loop.
void sx_start_from_crash(SxAD& a);
// 1 when the incumbent of branch-and-bound cuts the present objective off.
int sx_is_cut_off(SxAD& a);
// Gap of the incumbent to objValue_ (no incumbent: a huge value).
double sx_incumbent_gap(SxAD& a);
void sx_prepare_change_sets(SxAD& a);
void sx_presolve_pass(SxAD& a, int mode);
// Total count of the presolve passes' tightenings in this solve.
long sx_change_count(SxAD& a);
// Number of bounds tightened.
int sx_reduced_cost_tightening(SxAD& a, double gap, double tol);
void sx_qp_dual_loop(SxAD& a);
void sx_load_quadratic(SxAD& a, int n, const int* rows, const int* cols, const double* values);
