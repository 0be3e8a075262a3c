// Forwarding of the re-solve paths' calls to other parts of the engine.
// Stand-ins hold the place of operations this library does not have yet:
//   - the full solve from the start and the crash start: the crash basis,
//     its repair and the control loop, without the start's own tightening
//     and restart on breakdown;
//   - cut-off: no branch-and-bound link, never cut off;
//   - bound tightening and presolve: no change.
#include "simplex/sx_neighbour.h"

#include "simplex/sx_ad.h"

void sx_control_loop(SxAD& a, int mode) { a.solveLoop(mode); }

// Stand-in until the crash start of the node re-solve exists.
void sx_start_from_crash(SxAD& a) {
    a.clearBasis();
    a.fixedZero_.count = a.fixedOther_.count = 0;
    const int nr = a.numRows();
    a.activeRows_.setCount(nr);
    a.activeRows_.iota(0, 1);
    a.rowPos_.setCount(nr);
    a.rowPos_.iota(0, 1);
    a.nBasic_ = nr;
    a.initRowFlags();
    if (!a.Arow_) a.setupRowCopy();
    SxColPattern rows;
    a.buildRowPattern(rows);
    a.crashBasis(rows);
    a.setupNonbasicCopy();
    a.refactor();
    if (a.status_ != kSxToBeIterated) return;
    a.computeBasicValues();
    a.repairArtificials();
    if (a.status_ != kSxToBeIterated) return;
    a.solveLoop(1);
}

// Stand-in until the full solve from the start exists.
void sx_solve_from_start(SxAD& a, int final) {
    a.beginSolve();
    a.phase_ = 0;
    a.updateGradient();
    sx_start_from_crash(a);
    a.finishSolve(final);
}

// Stand-in: without a branch-and-bound link nothing is cut off.
int sx_is_cut_off(SxAD&) { return 0; }

double sx_incumbent_gap(SxAD&) { return 1e50; }

// Stand-ins until bound tightening and presolve exist: no change.
void sx_prepare_change_sets(SxAD&) {}
void sx_presolve_pass(SxAD&, int) {}
long sx_change_count(SxAD&) { return 0; }
int sx_reduced_cost_tightening(SxAD&, double, double) { return 0; }

// The quadratic mode: its dual loop starts from a stale reduced-Hessian
// factor.
void sx_qp_dual_loop(SxAD& a) {
    a.hessValid_ = 0;
    a.qpDualLoop();
}
void sx_load_quadratic(SxAD& a, int n, const int* rows, const int* cols, const double* values) {
    a.loadQuadratic(n, rows, cols, values);
}
