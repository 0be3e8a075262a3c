// Forwarding of the re-solve paths' calls to other parts of the engine.
// Stand-ins hold the place of operations this library does not have yet:
//   - control loop and starts from scratch: a slack basis and a plain
//     bounded primal simplex (composite phase 1, largest reduced cost,
//     smallest-index rule on long degenerate runs);
//   - cut-off: no branch-and-bound link, never cut off;
//   - tightening, presolve and row removal: no change;
//   - quadratic mode: the loop reports a breakdown (-9).
#include "simplex/sx_neighbour.h"

#include <cmath>
#include <limits>

#include "simplex/sx_ad.h"

namespace {

const double kInf = std::numeric_limits<double>::infinity();

// Every row active with its slack (or artificial) column basic; every other
// column nonbasic at a bound (at zero when it has none).
void slack_basis(SxAD& a) {
    a.clearBasis();
    a.fixedZero_.count = a.fixedOther_.count = 0;
    const int nr = a.numRows(), nc = a.numCols();
    a.activeRows_.setCount(nr);
    a.activeRows_.iota(0, 1);
    a.rowPos_.setCount(nr);
    a.rowPos_.iota(0, 1);
    SxVec<int> basic;
    basic.zeros(nc);
    a.head_.count = 0;
    for (int i = 0; i < nr; ++i) {
        const int j = a.slackOf_.data[i] >= 0 ? a.slackOf_.data[i] : a.artificialOf_.data[i];
        a.head_.push(j);
        basic.data[j] = 1;
        if (a.colKind_.data[j] == -1) a.nArtInBasis_ += 1;
    }
    a.nBasic_ = nr;
    a.nbStatus_.count = 0;
    for (int j = 0; j < nc; ++j) {
        if (basic.data[j]) continue;
        const int t = a.boundType_.data[j];
        int code = kNbZero;
        if (bound_class.hasLower[t]) code = kNbLower;
        else if (bound_class.hasUpper[t]) code = kNbUpper;
        a.head_.push(j);
        a.nbStatus_.push(code);
        (code == kNbLower ? a.nAtLower_ : code == kNbUpper ? a.nAtUpper_ : a.nAtZero_) += 1;
    }
    a.nNonbasic_ = a.head_.count - nr;
    a.value_.zeros(a.head_.count);
    a.basicFlag_.count = 0;
    a.rebuildPositions();
    a.setupNonbasicCopy();
    a.phase_ = 0;
    a.refactor();
}

// Room of nonbasic position k to move in direction dir.
double room(SxAD& a, int k, int dir) {
    const int j = a.head_.data[a.nBasic_ + k];
    const int t = a.boundType_.data[j];
    const double v = a.nonbasicValue(k);
    if (dir > 0) return bound_class.hasUpper[t] ? a.upper_.data[j] - v : kInf;
    return bound_class.hasLower[t] ? v - a.lower_.data[j] : kInf;
}

void primal_standin(SxAD& a) {
    if (a.status_ != kSxToBeIterated) return;
    if ((a.luUpdates_ < 0 || !a.lu_ || a.lu_->dim != a.nBasic_) && !a.refactor()) return;
    a.settlePendingFlips();
    a.nSuperbasic_ = 0;
    a.computeBasicValues();
    const double tolP = a.primalTolBase_, tolD = a.dualTolBase_;
    const int m = a.nBasic_;
    const int limit = 50 * (m + a.numCols()) + 1000;
    int degenerate = 0;
    SxVec<double> alpha;
    for (int it = 0;; ++it) {
        if (it >= limit) {
            a.setStatus(kSxIterationLimit);
            return;
        }
        if (it > 0 && it % 50 == 0) {
            if (!a.refactor()) return;
            a.computeBasicValues();
        }
        const int nInf = a.collectInfeasible(tolP, a.infeasBelow_, a.infeasAbove_);
        if (nInf > 0) {
            a.phase1Duals();
        } else {
            a.computeDuals();
            a.computeReducedCosts();
        }
        const bool bland = degenerate > 30;
        int q = -1, dir = 0;
        double best = nInf > 0 ? 1e-9 : tolD;
        for (int k = 0; k < a.nNonbasic_; ++k) {
            const int j = a.head_.data[m + k];
            if (bound_class.fixed[a.boundType_.data[j]]) continue;
            const double d = a.redCost_.data[k];
            const int code = a.nbStatus_.data[k];
            int s = 0;
            if (code == kNbLower) s = d < -best ? 1 : 0;
            else if (code == kNbUpper) s = d > best ? -1 : 0;
            else if (std::fabs(d) > best) s = d < 0 ? 1 : -1;
            if (s == 0 || room(a, k, s) <= tolP) continue;
            if (bland) {
                if (q < 0 || j < a.head_.data[m + q]) { q = k; dir = s; }
            } else {
                q = k;
                dir = s;
                best = std::fabs(d);
            }
        }
        if (q < 0) {
            a.dualValid_ = a.redCostValid_ = 0;
            if (nInf > 0) {
                a.setStatus(kSxPrimalInfeasible);
            } else {
                a.computeDuals();
                a.computeReducedCosts();
                a.setStatus(kSxOptimal);
            }
            return;
        }
        a.enterPos_ = q;
        a.enterVar_ = a.head_.data[m + q];
        a.transformColumn(a.enterVar_, alpha);
        const double flip = room(a, q, dir);
        double tBest = flip;
        int r = -1, rSide = 0;
        double rAlpha = 0.0;
        for (int i = 0; i < m; ++i) {
            const double al = alpha.data[i];
            if (std::fabs(al) < 1e-9) continue;
            const double move = -dir * al;
            const int j = a.head_.data[i];
            const int t = a.boundType_.data[j];
            const double x = a.value_.data[i];
            double ti;
            int side;
            if (move < 0) {
                if (!bound_class.hasLower[t] || x < a.lower_.data[j] - tolP) continue;
                ti = (x - a.lower_.data[j]) / -move;
                side = -1;
            } else {
                if (!bound_class.hasUpper[t] || x > a.upper_.data[j] + tolP) continue;
                ti = (a.upper_.data[j] - x) / move;
                side = 1;
            }
            if (ti < 0.0) ti = 0.0;
            const bool better = ti < tBest ||
                                (ti == tBest && r >= 0 &&
                                 (bland ? j < a.head_.data[r] : std::fabs(al) > std::fabs(rAlpha)));
            if (better) {
                tBest = ti;
                r = i;
                rSide = side;
                rAlpha = al;
            }
        }
        if (r < 0 && tBest == kInf) {
            a.setStatus(nInf > 0 ? kSxBroken : kSxUnbounded);
            return;
        }
        degenerate = tBest <= 1e-12 ? degenerate + 1 : 0;
        a.primalStep_ = dir * tBest;
        const double entering = a.nonbasicValue(q) + a.primalStep_;
        for (int i = 0; i < m; ++i) a.value_.data[i] -= a.primalStep_ * alpha.data[i];
        a.iterCount_ += 1;
        if (r < 0) {
            if (dir > 0) a.setAtUpper(q);
            else a.setAtLower(q);
            continue;
        }
        a.leavePos_ = r;
        a.leaveVar_ = a.head_.data[r];
        a.value_.data[r] = entering;
        if (rSide > 0) a.setAtUpper(q);
        else a.setAtLower(q);
        a.exchangeBasic();
        if (!a.refactor()) return;
        a.computeBasicValues();
    }
}

}  // namespace

// Stand-in until the primal control loop exists (see the file comment).
void sx_control_loop(SxAD& a, int mode) {
    if (mode != 0 || a.quadMode_) {
        a.setStatus(kSxBroken);
        return;
    }
    primal_standin(a);
}

// Stand-in until the full solve from the start exists.
void sx_solve_from_start(SxAD& a, int final) {
    a.resetStatus();
    slack_basis(a);
    if (a.status_ == kSxToBeIterated) sx_control_loop(a, 0);
    a.finishSolve(final);
}

// Stand-in until the crash start exists.
void sx_start_from_crash(SxAD& a) {
    slack_basis(a);
    if (a.status_ == kSxToBeIterated) sx_control_loop(a, 0);
}

// Stand-in: without a branch-and-bound link nothing is cut off.
int sx_is_cut_off(SxAD&) { return 0; }

double sx_incumbent_gap(SxAD&) { return 1e50; }

// Stand-ins until bound tightening and presolve exist: no change.
void sx_prepare_change_sets(SxAD&) {}
void sx_presolve_pass(SxAD&, int) {}
long sx_change_count(SxAD&) { return 0; }
int sx_reduced_cost_tightening(SxAD&, double, double) { return 0; }
int sx_pair_removal_rows(SxAD&, int) { return 0; }
void sx_remove_rows(SxAD&) {}

// Stand-ins until the quadratic mode exists: terms are not kept, and its
// dual loop reports a breakdown.
void sx_qp_dual_loop(SxAD& a) { a.setStatus(kSxBroken); }
void sx_load_quadratic(SxAD& a, int n, const int*, const int*, const double*) {
    a.quadMode_ = n > 0 ? 1 : 0;
}
