// Forwarding of the re-solve paths' calls to other parts of the engine.
#include "simplex/sx_neighbour.h"

#include "simplex/mip_dat.h"
#include "simplex/sx_ad.h"

void sx_control_loop(SxAD& a, int mode) { a.solveLoop(mode); }

// The crash start on the whole problem: every row active and basic.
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
    a.startFromCrash(1);
}

void sx_solve_from_start(SxAD& a, int final) { a.solveFromStart(final); }

int sx_is_cut_off(SxAD& a) { return a.isCutOff(); }

double sx_incumbent_gap(SxAD& a) {
    const MipDat* m = a.mipLink_;
    if (!m || m->incumbentCount_ <= 0) return 1e50;
    return m->incumbentObj_ - a.objValue_;
}

// Bound tightening and presolve.
void sx_prepare_change_sets(SxAD& a) { a.prepareChangeSets(); }
void sx_presolve_pass(SxAD& a, int mode) { a.presolvePass(mode); }
// The pass clears its sweep count on entry and leaves it at 0 when it
// settles, so the count that shows whether anything moved is the total.
long sx_change_count(SxAD& a) { return static_cast<long>(a.presolveTightenings_); }
int sx_reduced_cost_tightening(SxAD& a, double gap, double tau) {
    return a.reducedCostTightening(gap, tau);
}

// The quadratic mode: its dual loop starts from a stale reduced-Hessian
// factor.
void sx_qp_dual_loop(SxAD& a) {
    a.hessValid_ = 0;
    a.qpDualLoop();
}
void sx_load_quadratic(SxAD& a, int n, const int* rows, const int* cols, const double* values) {
    a.loadQuadratic(n, rows, cols, values);
}
