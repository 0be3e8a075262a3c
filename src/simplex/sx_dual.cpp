// The dual simplex loop and the re-solve control around it: warm re-solves
// after bound changes, the dual run from a basis made dual feasible by
// shifting costs, and the checks that decide on a fallback to the primal
// method.
#include <cmath>

#include "front/numeric_utils.h"
#include "simplex/sx_ad.h"
#include "simplex/sx_neighbour.h"

namespace {

// Bound violation of the basic position p beyond tol: the amount, with
// side -1 (below lower) or +1 (above upper); 0 when within. In a branch-
// and-bound node the tolerance also grows with the bound's size: a point on
// a large integer bound carries rounding errors of that size, and a node
// that holds it must not end infeasible on them.
inline double basic_violation(const SxAD& a, int p, double tol, int& side) {
    // The lower bound is tested first, and a side without a bound can never be violated. The wider
    // tolerance applies only when mipLink_ is set, and only after the plain test has failed.
    const int j = a.head_.data[p];
    const int t = a.boundType_.data[j];
    const double x = a.value_.data[p];
    if (bound_class.hasLower[t]) {
        const double v = a.lower_.data[j] - x;
        if (v > tol && !(a.mipLink_ && v <= diff_tol_at(a.lower_.data[j], 0.0, tol))) {
            side = -1;
            return v;
        }
    }
    if (bound_class.hasUpper[t]) {
        const double v = x - a.upper_.data[j];
        if (v > tol && !(a.mipLink_ && v <= diff_tol_at(a.upper_.data[j], 0.0, tol))) {
            side = 1;
            return v;
        }
    }
    side = 0;
    return 0.0;
}

// Keeps the list of infeasible basic positions in step with one position.
inline void track_position(SxAD& a, int p) {
    // leaveSlot_ holds each position's index in leaveList_, or -1 when it is not listed. If that
    // already agrees with the current violation nothing is done, so calling this again for an
    // unchanged position is harmless.
    int side;
    const bool out = basic_violation(a, p, a.primalTol_, side) > 0.0;
    int* slot = a.leaveSlot_.data;
    if (out == (slot[p] >= 0)) return;
    SxVec<int>& list = a.leaveList_;
    if (out) {
        slot[p] = list.count;
        list.push(p);
        return;
    }
    // Removes the entry in constant time by moving the last one into its place. With list 4, 7, 2,
    // removing 4 gives 2, 7 and slot[2] = 0. When p is itself the last entry, the final write of
    // -1 must come after slot[last], or p would still appear listed.
    const int at = slot[p];
    const int last = list.data[list.count - 1];
    list.data[at] = last;
    slot[last] = at;
    list.count -= 1;
    slot[p] = -1;
}

// Needed whenever all basic values may have changed. The slots are reset first, because
// track_position relies on them to decide whether a position is already in the list.
void rebuild_infeasible_list(SxAD& a) {
    const int m = a.nBasic_;
    a.leaveSlot_.fill(m, -1);
    a.leaveList_.reallocate(m, 0);
    for (int p = 0; p < m; ++p) track_position(a, p);
}

// Entry of the transformed entering column at basic position r.
double column_entry(const SxAD& a, int r) {
    if (a.colMode_ > 0) return a.colVal_.data[r];
    if (a.colMode_ < 0)
        for (int e = 0; e < a.colIdx_.count; ++e)
            if (a.colIdx_.data[e] == r) return a.colVal_.data[e];
    return 0.0;
}

}  // namespace

// Picks the basic variable with the largest bound violation; leaveVar_ stays -1 when there is
// none. Flagged positions may be in the list but are passed over.
void SxAD::dualChooseLeaving() {
    leavePos_ = leaveVar_ = -1;
    leaveDir_ = 0;
    const bool flags = basicFlag_.count >= nBasic_ && nBasic_ > 0;
    double best = 0.0;
    for (int t = 0; t < leaveList_.count; ++t) {
        const int p = leaveList_.data[t];
        if (flags && basicFlag_.data[p]) continue;
        int side;
        const double v = basic_violation(*this, p, primalTol_, side);
        // Equal violations go to the smallest position. The order of the list depends on earlier
        // removals, so without this rule the choice would depend on it too.
        if (v > best || (v == best && v > 0.0 && p < leavePos_)) {
            best = v;
            leavePos_ = p;
            leaveDir_ = side;
        }
    }
    if (leavePos_ >= 0) leaveVar_ = head_.data[leavePos_];
}

// Each pass takes a violated basic variable to its bound and brings in the column the dual ratio
// test selects, until no violation is left or a limit, the cutoff or a failure stops it. Reduced
// costs must be valid on entry, which both callers see to.
void SxAD::dualLoop() {
    int count = 0;
    double dq = 0.0;
    rebuild_infeasible_list(*this);
    for (;;) {
        if (iterLimitDual_ >= 0 && count >= iterLimitDual_) {
            setStatus(kSxIterationLimit);
            break;
        }
        if (iterCount_ % 100 == 0) {
            checkpoint(-1);
            if (status_ != kSxToBeIterated) break;
        }
        if (timeUp()) break;
        // The objective is carried forward by the last primal step times the entering reduced
        // cost, which is cheap but gathers rounding errors. A cutoff is therefore accepted only
        // after the objective has been computed afresh from the basis.
        if (cutoffOn_ && count > 0) {
            objValue_ += primalStep_ * dq;
            if (sx_is_cut_off(*this)) {
                objValue_ = objectiveFromBasis();
                if (sx_is_cut_off(*this)) {
                    setStatus(kSxPrimalInfeasible);
                    break;
                }
            }
        }
        dualChooseLeaving();
        if (leaveVar_ < 0) {
            setPhase(2);
            break;
        }
        const int r = leavePos_;
        // No column can enter to repair this row. dualResolve turns the status into its fallback
        // code or into a final answer, depending on fallbackAllowed and quadratic mode.
        if (dualRatioTest() < 0) {
            setStatus(kSxDualInfeasible);
            break;
        }
        const int q = enterPos_;
        dq = redCost_.data[q];
        enterRedCost_ = dq;
        const int jl = leaveVar_;
        const bool fixedLeave = bound_class.fixed[boundType_.data[jl]];
        const double xr = value_.data[r];
        // The change of the entering variable that puts the leaving one exactly on its violated
        // bound. With a value of 7, an upper bound of 5 and a pivot of 0.5, theta is 4, and the
        // leaving variable moves by 0.5 * 4 down to 5.
        const double theta =
            (leaveDir_ >= 0 ? xr - upper_.data[jl] : xr - lower_.data[jl]) / pivot_;
        // Forces a dual step of at least this size in the right direction, so that a degenerate
        // pivot still makes progress. With dualTolStep_ = 1e-9 and a pivot of 0.5, a zero step
        // becomes -2e-9 at an upper bound and 2e-9 at a lower one. For a fixed leaving variable
        // only the sign is enforced.
        const double s = fixedLeave ? 0.0 : std::fabs(dualTolStep_ / pivot_);
        if (leaveDir_ >= 0) {
            if (dualStep_ > -s) dualStep_ = -s;
        } else if (dualStep_ < s) {
            dualStep_ = s;
        }
        primalStep_ = theta;

        int recompute = 0;
        bool repeat = false;
        // A doubtful pivot is first blamed on the updates made since the last factorisation, and
        // the pass is repeated on fresh factors. If there were none, the pivot is accepted and
        // everything is recomputed. Later code tests recompute only for being nonzero; the
        // different numbers merely tell the causes apart.
        if (std::fabs(pivot_) < smallPivot_) {
            if (luUpdates_ != 0) repeat = true;
            else recompute = 7;
        } else if (needsRefactor()) {
            recompute = 1;
        } else {
            transformEnteringColumn();
            // The same pivot is known from the row and from the column. If the two disagree, the
            // factors have lost accuracy.
            if (std::fabs(column_entry(*this, r) - pivot_) > pivotAgreeTol_) {
                if (luUpdates_ != 0) repeat = true;
                else recompute = 8;
            } else if (!updateFactor()) {
                recompute = 9;
            } else if (colMode_ != 0 && theta != 0.0) {
                updateBasicValues();
            }
        }
        if (repeat) {
            refactor();
            count += 1;
            iterCount_ += 1;
            if (status_ != kSxToBeIterated) break;
            continue;
        }
        if (recompute != 0) {
            refactorNewBasis();
            if (status_ != kSxToBeIterated) break;
        }

        if (redCostValid_) updateDualsAfterPivot(0);
        dualValid_ = 0;
        // Reads the entering variable's old value, so it must run before position q takes on the
        // bound status of the leaving variable. It also overwrites what updateBasicValues left in
        // slot r.
        value_.data[r] = nonbasicValue(q) + theta;
        if (leaveDir_ >= 0) setAtUpper(q);
        else setAtLower(q);
        if (fixedLeave) dropLeavingFixed();
        else exchangeBasic();
        if (recompute != 0) {
            computeBasicValues();
            rebuild_infeasible_list(*this);
        } else {
            // Without a recomputation only positions with an entry in the entering column can have
            // changed, so only those are checked. Position r is checked even when theta is zero,
            // because it now holds another variable with other bounds.
            if (theta != 0.0) {
                if (colMode_ > 0) {
                    const double* col = colVal_.data;
                    for (int p = 0; p < nBasic_; ++p)
                        if (col[p] != 0.0) track_position(*this, p);
                }
                else
                    for (int e = 0; e < colIdx_.count; ++e) track_position(*this, colIdx_.data[e]);
            }
            track_position(*this, r);
        }
        stepDualTolerance();
        count += 1;
        iterCount_ += 1;
    }
}

// Ends superbasic status for all positions. Values outside their bounds by more than tol go to the
// violated bound and are counted; the others keep their position and value and are merely no
// longer counted as superbasic.
int SxAD::releaseSuperbasics(double tol) {
    int moved = 0;
    for (int k = 0; k < nSuperbasic_; ++k) {
        const int j = head_.data[nBasic_ + k];
        const int t = boundType_.data[j];
        const double v = nonbasicValue(k);
        if (bound_class.hasLower[t] && lower_.data[j] - v > tol) {
            setAtLower(k);
            ++moved;
        } else if (bound_class.hasUpper[t] && v - upper_.data[j] > tol) {
            setAtUpper(k);
            ++moved;
        }
    }
    nSuperbasic_ = 0;
    return moved;
}

// Re-solves after bound changes, in cycles of dual loop, dual check and tightening. A return of 1
// means that status_ holds the answer; a negative code means the dual method could not settle the
// problem and the caller has to go on another way. With warm set, the first cycle trusts the
// existing values and reduced costs.
int SxAD::dualResolve(int fallbackAllowed, int presolveMode, int warm) {
    if (status_ != kSxToBeIterated) resetStatus();
    if (tightenOn_) {
        dropFixedNonbasic();
        if (presolveMode == 0) {
            initRowFlags();
            sx_prepare_change_sets(*this);
        }
        sx_presolve_pass(*this, presolveMode);
        if (status_ != kSxToBeIterated) return 1;
        // Quadratic mode keeps nonbasic values: one that the pass's fixings
        // put outside its bounds goes to the bound.
        if (quadMode_) snapNonbasicToBounds();
        // Rows are removed only while luUpdates_ is negative, the mark for a factorisation that is
        // still due, because removal changes the size of the basis. Positions and the nonbasic
        // copy are rebuilt to match.
        if (luUpdates_ < 0) {
            SxVec<int> rows, partners;
            collectFlaggedRows(rows);
            if (rows.count > 0 && pairRemovalRows(rows, partners, 2) != 0) {
                removeRows(rows, partners);
                rebuildPositions();
                setupNonbasicCopy();
            }
        }
    }
    // The linear dual loop works on basic and nonbasic positions only.
    if (!quadMode_ && nSuperbasic_ > 0) {
        releaseSuperbasics(primalTol_);
        // The basic values depend on the nonbasic ones just moved, so the first cycle has to
        // recompute them.
        warm = 0;
    }
    for (int cycle = 0;; ++cycle) {
        phase_ = 1;
        if (cycle > 0 || !warm) {
            // The order matters: the basic values need the factors and the settled flips, the
            // gradient needs the values, and the reduced costs need the duals. If flipping bounds
            // cannot cure every wrong sign, the dual loop has no valid start and the call gives up
            // with -1.
            if (luUpdates_ < 0 && !refactor()) return 1;
            settlePendingFlips();
            computeBasicValues();
            if (quadMode_) updateGradient();
            computeDuals();
            computeReducedCosts();
            SxVec<int>& left = ratioList_;
            if (flipDualInfeasible(left, dualTolBase_)) return -1;
        }
        if (cutoffOn_) {
            objValue_ = quadMode_ ? objective() : objectiveFromBasis();
            if (sx_is_cut_off(*this)) {
                setStatus(kSxPrimalInfeasible);
                return 1;
            }
        }
        const int itersBefore = iterCount_;
        const double primalTolSaved = primalTol_, dualTolSaved = dualTol_;
        primalTol_ = primalTolBase_;
        dualTol_ = dualTolBase_;
        if (quadMode_) {
            superVar_ = superPos_ = -1;
            hessState_ = 1;
            sx_qp_dual_loop(*this);
        } else {
            if (!redCostValid_) {
                computeDuals();
                computeReducedCosts();
            }
            dualLoop();
        }
        primalTol_ = primalTolSaved;
        dualTol_ = dualTolSaved;
        if (status_ != kSxOptimal) break;

        resetStatus();
        // The loop ran with dualTolBase_; its result is checked again here against toly. If a
        // column still prices out, the negative luUpdates_ makes the next cycle factorise and
        // recompute everything.
        if (priceDualInfeasible(prm_->toly) >= 0) {
            luUpdates_ = -1;
            continue;
        }
        if (!cutoffOn_) {
            setStatus(kSxOptimal);
            return 1;
        }
        // Without a new iteration the cutoff test made before the loop still holds.
        if (iterCount_ != itersBefore) {
            objValue_ = quadMode_ ? objective() : objectiveFromBasis();
            if (sx_is_cut_off(*this)) {
                setStatus(kSxPrimalInfeasible);
                return 1;
            }
        }
        if (!tightenOn_) {
            setStatus(kSxOptimal);
            return 1;
        }
        sx_prepare_change_sets(*this);
        if (sx_reduced_cost_tightening(*this, sx_incumbent_gap(*this), prm_->toly) == 0) {
            if (status_ != kSxToBeIterated) return 1;
            setStatus(kSxOptimal);
            return 1;
        }
        if (status_ != kSxToBeIterated) return 1;
        // The count is taken after the reduced-cost tightening, so only changes made by the
        // presolve pass itself lead to another cycle.
        const long changes = sx_change_count(*this);
        sx_presolve_pass(*this, 2);
        if (status_ != kSxToBeIterated) return 1;
        if (sx_change_count(*this) == changes) {
            setStatus(kSxOptimal);
            return 1;
        }
    }
    switch (status_) {
        case kSxPrimalInfeasible: return 1;
        case kSxDualInfeasible:
            if (!quadMode_) return fallbackAllowed ? -7 : 1;
            return -7;
        case kSxToBeIterated:
            if (quadMode_) return hessState_ == 1 ? -7 : -9;
            return -7;
        case kSxIterationLimit: return -8;
        default: return -7;
    }
}

// Runs the dual loop at most twice. After a decided first run the duals are computed afresh and
// priced against toly: if a column still prices out, the status stays reset and the caller sees an
// undecided problem, otherwise the second run settles it.
void SxAD::dualPhase() {
    for (int run = 0; run < 2; ++run) {
        const double primalTolSaved = primalTol_, dualTolSaved = dualTol_;
        primalTol_ = primalTolBase_;
        dualTol_ = dualTolBase_;
        if (!redCostValid_) {
            computeDuals();
            computeReducedCosts();
        }
        dualLoop();
        primalTol_ = primalTolSaved;
        dualTol_ = dualTolSaved;
        if (run > 0 || !isDecided()) return;
        resetStatus();
        phase_ = 1;
        computeDuals();
        computeReducedCosts();
        if (priceDualInfeasible(prm_->toly) >= 0) return;
    }
}

// Makes the basis dual feasible by force, runs the dual phase and then restores the costs. The
// return value tells whether any cost was shifted; if so, the reduced costs left behind belong to
// the shifted problem, not to the restored one.
int SxAD::dualWithCostShift() {
    SxVec<int> left;
    flipDualInfeasible(left, prm_->toly);
    const bool gradOwn = grad_.count >= numCols();
    shiftPos_.count = shiftCost_.count = shiftGrad_.count = 0;
    for (int t = 0; t < left.count; ++t) {
        const int k = left.data[t];
        const int j = head_.data[nBasic_ + k];
        const double d = redCost_.data[k];
        shiftPos_.push(j);
        shiftCost_.push(cost_.data[j]);
        shiftGrad_.push(gradOwn ? grad_.data[j] : 0.0);
        // Subtracting the reduced cost from the cost makes the reduced cost zero: cost 3 with d =
        // -2 becomes 5. The variable index is saved instead of the position, because pivots move
        // variables between positions.
        cost_.data[j] -= d;
        if (gradOwn) grad_.data[j] -= d;
        redCost_.data[k] = 0.0;
    }
    dualPhase();
    // Back to the unshifted entries, in reverse so that a variable listed
    // twice ends with its first saved value.
    for (int t = shiftPos_.count - 1; t >= 0; --t) {
        const int j = shiftPos_.data[t];
        cost_.data[j] = shiftCost_.data[t];
        if (gradOwn) grad_.data[j] = shiftGrad_.data[t];
    }
    return shiftPos_.count > 0;
}
