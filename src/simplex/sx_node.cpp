// Branch-and-bound nodes on the simplex object: the node's bounds put in
// place (absolutely or as tightenings), the warm re-solve from the node's
// basis with its restart rules and cut-off, and the record of the outcome.
#include <algorithm>
#include <cmath>

#include "simplex/bb_node.h"
#include "simplex/mip_dat.h"
#include "front/numeric_utils.h"
#include "simplex/sx_ad.h"

// Sums iterCount_ over the solveNode calls that run to their end; the early return for an LP
// without a basis adds nothing.
int sxNodeIterationTotal = 0;

namespace {

// Rounds to the nearest integer rather than truncating: an LP value of 2.9999999 has to become 3,
// where a plain cast would give 2.
IntBound rounded(double x) { return to_int_bound(std::round(x)); }

}  // namespace

// Intersects one recorded integer bound change with the column's present state, so it can only
// tighten. A contradiction shows up solely in status_, which the caller has to test after the
// call.
void SxAD::applyIntegerBoundChange(int j, int code, IntBound lo, IntBound up) {
    // A fixing record carries its value in lo; up is not read.
    if (bound_class.fixed[code]) {
        fixInteger(j, lo);
        return;
    }
    const int cur = boundType_.data[j];
    // The column is already fixed: code 5 holds 0, code 6 holds 1 and code 7 holds the value in
    // intLo. Nothing can change, so the record is only checked against that value. With code 6 and
    // a recorded upper bound of 0, 0 < 1 makes the node infeasible.
    if (cur == 5 || cur == 6 || cur == 7) {
        const IntBound v = cur == 5 ? 0 : (cur == 6 ? 1 : intLo(j));
        if ((bound_class.hasLower[code] && v < lo) || (bound_class.hasUpper[code] && up < v))
            failInfeasible();
        return;
    }
    // On a free binary only a lower bound of at least 1 or an upper bound of at most 0 says
    // anything new. A lower bound of 1 fixes it at 1, a lower bound of 2 is infeasible, and a
    // lower bound of 0 changes nothing.
    if (cur == 8) {
        if (bound_class.hasLower[code] && lo >= 1) {
            if (lo == 1)
                fixBinary(j, 1);
            else
                failInfeasible();
        } else if (bound_class.hasUpper[code] && up <= 0) {
            if (up == 0)
                fixBinary(j, 0);
            else
                failInfeasible();
        }
        return;
    }
    if (bound_class.hasLower[code]) {
        setIntegerLower(j, lo);
        // The upper bound must not be applied to a column whose lower bound has already proved the
        // node infeasible.
        if (status_ == kSxPrimalInfeasible) return;
    }
    if (bound_class.hasUpper[code]) setIntegerUpper(j, up);
}

// Overwrites the bounds with the node's own, so it may relax as well as tighten; this is what
// allows a jump between unrelated nodes. Two indexings are in play: codes go by the column's place
// in colPosition_, while bound values go by the place k in the general or semi list.
void SxAD::applyNodeBounds(const BranchAndBoundNode* node) {
    const MipDat* m = mipLink_;
    if (!m || !node) return;
    const SxVec<int>& codes = node->codes;
    for (int k = 0; k < m->binaryList_.count; ++k) {
        const int j = m->binaryList_.data[k];
        const int c = codes.data[m->colPosition_.data[j]];
        // For a binary the code alone determines both bounds, so an equal code means nothing to
        // do. The general integers below get no such shortcut, since the same code can come with
        // other values.
        if (c == boundType_.data[j]) continue;
        boundType_.data[j] = c;
        // Code 5 gives [0,0], code 6 gives [1,1] and code 8 gives [0,1].
        const int l = c == 6 ? 1 : 0, u = c == 5 ? 0 : 1;
        lower_.data[j] = l;
        upper_.data[j] = u;
        setIntegerBounds(j, l, u);
    }
    for (int k = 0; k < m->generalList_.count; ++k) {
        const int j = m->generalList_.data[k];
        const IntBound l = node->intLower.data[k], u = node->intUpper.data[k];
        boundType_.data[j] = codes.data[m->colPosition_.data[j]];
        setIntegerBounds(j, l, u);
        lower_.data[j] = static_cast<double>(l);
        upper_.data[j] = static_cast<double>(u);
    }
    for (int k = 0; k < m->semiList_.count; ++k) {
        const int j = m->semiList_.data[k];
        const int c = codes.data[m->colPosition_.data[j]];
        boundType_.data[j] = c;
        // The code selects the storage: below 5 both bounds are real, from 5 to 13 both are
        // integer, and from 14 on the lower bound is integer and the upper one real. A bound the
        // code lacks leaves the old value in place. recordNodeResult writes by the same split, so
        // the two must change together.
        if (bound_class.hasLower[c]) {
            if (c < 5) {
                lower_.data[j] = node->semiLower.data[k];
            } else {
                setIntLo(j, node->semiIntLower.data[k]);
                lower_.data[j] = static_cast<double>(node->semiIntLower.data[k]);
            }
        }
        if (bound_class.hasUpper[c]) {
            if (c >= 5 && c <= 13) {
                setIntUp(j, node->semiIntUpper.data[k]);
                upper_.data[j] = static_cast<double>(node->semiIntUpper.data[k]);
            } else {
                upper_.data[j] = node->semiUpper.data[k];
            }
        }
    }
    // These columns first return to their starting bounds, and only then come the node's own
    // changes. Without the reset, a column altered for the previous node but absent from this
    // node's boundChanges would keep the wrong bounds.
    for (int t = 0; t < m->startCol_.count; ++t) {
        const int j = m->startCol_.data[t];
        boundType_.data[j] = m->startCode_.data[t];
        lower_.data[j] = m->startLower_.data[t];
        upper_.data[j] = m->startUpper_.data[t];
    }
    if (node->boundChanges) node->boundChanges->apply(*this);
}

// The tightening counterpart of applyNodeBounds: the record goes through the fixing and tightening
// operations on top of the present bounds. It stops at the first infeasibility, leaving the
// changes made so far in place.
void SxAD::applyNodeBoundChanges(const BranchAndBoundNode* node) {
    const MipDat* m = mipLink_;
    if (!m || !node) return;
    const SxVec<int>& codes = node->codes;
    for (int k = 0; k < m->binaryList_.count; ++k) {
        const int j = m->binaryList_.data[k];
        const int c = codes.data[m->colPosition_.data[j]];
        // A record code of 8 never relaxes a fixed binary.
        if (c == boundType_.data[j] || c == 8) continue;
        fixInteger(j, c == 5 ? 0 : 1);
        if (status_ == kSxPrimalInfeasible) return;
    }
    for (int k = 0; k < m->generalList_.count; ++k) {
        const int j = m->generalList_.data[k];
        applyIntegerBoundChange(j, codes.data[m->colPosition_.data[j]], node->intLower.data[k],
                                node->intUpper.data[k]);
        if (status_ == kSxPrimalInfeasible) return;
    }
    for (int k = 0; k < m->semiList_.count; ++k) {
        const int j = m->semiList_.data[k];
        const int c = codes.data[m->colPosition_.data[j]];
        if (c >= 5 && c <= 13) {
            applyIntegerBoundChange(j, c, node->semiIntLower.data[k], node->semiIntUpper.data[k]);
        } else {
            // From code 14 on the lower bound sits in the integer array and is widened here; the
            // upper bound is real in both cases.
            const double lo = c >= 14 ? static_cast<double>(node->semiIntLower.data[k]) : node->semiLower.data[k];
            const double up = node->semiUpper.data[k];
            if (bound_class.fixed[c]) {
                // A fixed real column takes its value from the upper bound of the record.
                fixContinuous(j, up);
            } else {
                if (bound_class.hasLower[c]) {
                    tightenLower(j, lo);
                    if (status_ == kSxPrimalInfeasible) return;
                }
                if (bound_class.hasUpper[c]) tightenUpper(j, up);
            }
        }
        if (status_ == kSxPrimalInfeasible) return;
    }
}

// Solves the LP of one node and leaves the verdict in status_ and objValue_, which is 1e50 for
// anything but an optimum. Mode 0 leaves the present bounds alone, and mode -9 runs without
// cut-off and cover cuts. A null node, or one without a snapshot, starts from the present basis.
void SxAD::solveNode(int mode, BranchAndBoundNode* node) {
    const SxBasis* warm = node ? node->snapshot : nullptr;
    // An LP that presolve proved infeasible before a basis was built has
    // nothing to re-solve from: it stays infeasible.
    if (!warm && status_ == kSxPrimalInfeasible && head_.count < nBasic_ + nNonbasic_) {
        objValue_ = 1e50;
        return;
    }
    if (mode != 0 && node) applyNodeBounds(node);
    beginSolve();
    // Cleared once outside the retry loop, so resolveNode resets the set of changed integers on
    // its first pass and keeps it on a retry.
    changedIntsOn_ = 0;
    const MipDat* m = mipLink_;
    const int incumbent = m && m->incumbentCount_ > 0;
    if (incumbent && mode != -9) cutoffOn_ = 1;
    const int nbModeSaved = nonbasicCopyMode_;
    nonbasicCopyMode_ = 2;
    // A numerical breakdown is retried with half the update limit, which means more frequent
    // refactorisation. From 100 the limits run 100, 50, 25, 12, 6, 3, 1, and at 1 the broken
    // status stands. The reduced limit is not put back here.
    for (;;) {
        // Each attempt reloads the snapshot, as the failed one has moved the basis. Later cuts can
        // join only after loadBasis, because they are found by comparison with nRowsLoaded_. The
        // stamp lets keepLoadedFactor recognise the same snapshot and skip another copy.
        if (warm) {
            loadBasis(*warm);
            freeNonbasicRows();
            activateLaterCuts();
            loadedFactorPending_ = 1;
            loadedStamp_ = warm->stamp;
        }
        resolveNode(mode);
        if (status_ != kSxBroken || maxUpdates_ < 2) break;
        maxUpdates_ /= 2;
        status_ = kSxToBeIterated;
    }
    if (status_ == kSxOptimal) {
        if (mode != -9) {
            if (cutMode_ >= 2 && iterCount_ > 0) coverCutRounds(2);
        } else if (tightenOn_ || activeRows_.count < numRows()) {
            // Nonbasic continuous columns go back onto the data's bounds
            // from the implied ones the node's tightening left them on.
            polish(2);
        }
    }
    // Tested again because the cut rounds or the polish may have changed the status.
    if (status_ == kSxOptimal) {
        if (quadMode_) {
            objValue_ = objective();
        } else {
            solution(x_);
            objValue_ = objectiveFromBasis();
        }
        // A node that merely equals the incumbent is dropped too: with an incumbent of 100, an
        // objective of 100 becomes infeasible while 99.5 stays optimal.
        if (mode != -9 && incumbent && m->incumbentObj_ <= objValue_)
            status_ = kSxPrimalInfeasible;
        else if (mode == -9 && tightenOn_)
            computeSlackValues();
    }
    if (status_ != kSxOptimal) objValue_ = 1e50;
    cutoffOn_ = 0;
    nonbasicCopyMode_ = nbModeSaved;
    sxNodeIterationTotal += iterCount_;
}

// Applies the branching changes to the loaded basis, restores feasibility with the dual method and
// finishes with the primal loop or a crash start. Infeasibility found while bounds are applied
// returns before any iteration.
void SxAD::resolveNode(int mode) {
    if (quadMode_) {
        refactor();
        if (status_ != kSxToBeIterated) return;
        settlePendingFlips();
        computeBasicValues();
        updateGradient();
    } else {
        luUpdates_ = -1;
    }
    dualValid_ = redCostValid_ = 0;
    if (tightenOn_) prepareChangeSets();
    const MipDat* m = mipLink_;
    if (mode != 0 && m) {
        if (m->branchVar_ >= 0) {
            // branchVar_ is a position in order_, not a column index. For a value of 3.4 the floor
            // is 3: the up branch sets the lower bound to 4, the down branch the upper bound to 3.
            const int j = m->order_.data[m->branchVar_];
            const IntBound f = m->branchFloor_;
            if (boundType_.data[j] == 8)
                fixBinary(j, m->branchUp_ ? 1 : 0);
            else if (m->branchUp_)
                setIntegerLower(j, f + 1);
            else
                setIntegerUpper(j, f);
            if (status_ == kSxPrimalInfeasible) return;
        }
        if (m->changeRecord_) {
            applyNodeBoundChanges(m->changeRecord_);
            if (status_ == kSxPrimalInfeasible) return;
        }
        for (int t = 0; t < m->fixIndex_.count; ++t) {
            fixInteger(m->order_.data[m->fixIndex_.data[t]], m->fixValue_.data[t]);
            if (status_ == kSxPrimalInfeasible) return;
        }
        if (m->fixAll_ && m->nDiscrete_ > 0)
            for (int p = 0; p < m->nDiscrete_; ++p) {
                fixInteger(m->order_.data[p], m->fixAllValues_.data[p]);
                if (status_ == kSxPrimalInfeasible) return;
            }
    }
    if (changedIntsWanted_ && !changedIntsOn_) {
        if (!changedInts_) changedInts_ = std::make_unique<SxIndexSet>();
        changedInts_->reset(m ? m->nDiscrete_ : 0);
        changedIntsOn_ = 1;
    }
    // The limit is replaced for this dual run only and must be restored before the returns below.
    const int dualLimitSaved = iterLimitDual_;
    if (prm_->itrmod_dual) iterLimitDual_ = structuralCount();
    int v1 = 0, v2 = 0;
    const int presolveMode = mode == 0 || mode == -9 ? 0 : 2;
    if (!quadMode_) {
        v1 = dualResolve(1, presolveMode, 0);
    } else {
        // The quadratic mode runs this dual pass without superbasics, with nonbasic columns
        // snapped to their bounds and the cut-off suspended.
        const int cutoffSaved = cutoffOn_;
        cutoffOn_ = 0;
        nSuperbasic_ = 0;
        superVar_ = superPos_ = -1;
        hessState_ = 1;
        snapNonbasicToBounds();
        v2 = dualResolve(1, presolveMode, 0);
        cutoffOn_ = cutoffSaved;
    }
    iterLimitDual_ = dualLimitSaved;
    if (v1 > 0) return;
    // In the quadratic mode a finished dual pass is final only when it proves infeasibility;
    // otherwise the control loop still has to run.
    if (v2 > 0 && status_ == kSxPrimalInfeasible) return;
    if (status_ == kSxTimeLimit || status_ == kSxInterrupted) return;
    // The dual loop's "no entering column" leaves the row that proves the
    // node infeasible far outside its bounds; the primal method confirms that
    // from the same basis in a few pivots, where a crash start re-solves the
    // whole LP only to reach the same verdict.
    const int restart = status_ == kSxBroken || status_ == kSxIterationLimit ||
                        (status_ != kSxDualInfeasible && maxPrimalInfeasibility() > 0.5);
    // The dual verdict has to be cleared before either continuation starts iterating.
    status_ = kSxToBeIterated;
    if (!restart) {
        solveLoop(0);
        return;
    }
    if (phase_ != 0) setPhase(0);
    startFromCrash(1);
}

// Writes the solved LP into a node record: status, bound, branching candidates, bounds and basis.
// A null node is allocated here and handed back through the reference.
void SxAD::recordNodeResult(BranchAndBoundNode*& node) {
    MipDat* m = mipLink_;
    if (!m) return;
    const double tol = m->intTol_;
    solution(x_);
    // Fractional integer variables, by header position.
    SxVec<int>& frac = fracWork_;
    frac.count = 0;
    auto consider = [&](int j) {
        // Passes over header entries beyond the columns, real columns and fixed integers, none of
        // which can be branched on.
        if (j >= numCols() || colKind_.data[j] != 0) return;
        const int c = boundType_.data[j];
        if (c < 5 || bound_class.fixed[c]) return;
        const double x = x_.data[j];
        if (std::fabs(x - std::round(x)) <= int_tol_at(x, tol)) return;
        if (aboveThreshold(j, x)) return;
        frac.push(j);
    };
    for (int p = 0; p < nBasic_ + nSuperbasic_; ++p) consider(head_.data[p]);
    if (nSuperbasic_ < nValued_)
        for (int k = nSuperbasic_; k < nNonbasic_; ++k) {
            const int s = nbStatus_.data[k];
            if (s != kNbLower && s != kNbUpper) consider(head_.data[nBasic_ + k]);
        }
    // A forced branching column joins the list even at an integral value, which also keeps the
    // node from being recorded as integral below.
    const int forced = forcedBranchCol_ >= 0 && forcedBranchCol_ < numCols() ? forcedBranchCol_ : -1;
    if (forced >= 0 && std::find(frac.data, frac.data + frac.count, forced) == frac.data + frac.count)
        frac.push(forced);

    if (!node) node = m->current_ ? BranchAndBoundNode::initChild(m->current_) : new BranchAndBoundNode(m);
    node->status = status_;
    node->bound = objValue_;
    node->generation = m->generation_;
    if (frac.count > 0 && m->sortFractional_)
        std::sort(frac.data, frac.data + frac.count, [&](int a, int b) {
            return m->colPosition_.data[a] < m->colPosition_.data[b];
        });
    node->fractional.setCount(frac.count);
    node->candidateValues.setCount(frac.count);
    for (int t = 0; t < frac.count; ++t) {
        node->fractional.data[t] = frac.data[t];
        node->candidateValues.data[t] = frac.data[t] == forced ? forcedBranchValue_ : x_.data[frac.data[t]];
    }
    const int nd = m->nDiscrete_;
    node->codes.setCount(nd);
    for (int p = 0; p < nd; ++p) node->codes.data[p] = boundType_.data[m->order_.data[p]];

    const int ng = m->generalList_.count, ns = m->semiList_.count;
    // An entry whose code lacks the bound stays 0, not infinite.
    node->intLower.zeros(ng);
    node->intUpper.zeros(ng);
    node->semiIntLower.zeros(ns);
    node->semiIntUpper.zeros(ns);
    node->semiLower.zeros(ns);
    node->semiUpper.zeros(ns);
    // With no candidate left the record describes a point: unfixed integers are stored as fixed at
    // their rounded values. Only the node's codes change, not boundType_.
    const int integral = frac.count == 0;
    auto codeAt = [&](int j) -> int& { return node->codes.data[m->colPosition_.data[j]]; };
    if (integral)
        for (int k = 0; k < m->binaryList_.count; ++k) {
            const int j = m->binaryList_.data[k];
            if (!bound_class.fixed[boundType_.data[j]]) codeAt(j) = fixed_int_code(rounded(x_.data[j]));
        }
    for (int k = 0; k < ng; ++k) {
        const int j = m->generalList_.data[k];
        const int c = boundType_.data[j];
        if (integral) {
            const IntBound r = bound_class.fixed[c] ? intLo(j) : rounded(x_.data[j]);
            if (!bound_class.fixed[c]) codeAt(j) = fixed_int_code(r);
            node->intLower.data[k] = node->intUpper.data[k] = r;
        } else {
            if (bound_class.hasLower[c]) node->intLower.data[k] = intLo(j);
            if (bound_class.hasUpper[c]) node->intUpper.data[k] = intUp(j);
        }
    }
    for (int k = 0; k < ns; ++k) {
        const int j = m->semiList_.data[k];
        const int c = boundType_.data[j];
        // A semi column keeps its range if the node is not integral, its code is real, or its
        // value lies above the threshold.
        const int keep = !integral || c < 5 || aboveThreshold(j, x_.data[j]);
        if (!keep) {
            const IntBound r = bound_class.fixed[c] ? intLo(j) : rounded(x_.data[j]);
            if (!bound_class.fixed[c]) codeAt(j) = fixed_int_code(r);
            node->semiIntLower.data[k] = node->semiIntUpper.data[k] = r;
        } else if (c < 5) {
            node->semiLower.data[k] = lower_.data[j];
            if (bound_class.hasUpper[c]) node->semiUpper.data[k] = upper_.data[j];
        } else if (c <= 13) {
            if (bound_class.hasLower[c]) node->semiIntLower.data[k] = intLo(j);
            if (bound_class.hasUpper[c]) node->semiIntUpper.data[k] = intUp(j);
        } else {
            if (bound_class.hasLower[c]) node->semiIntLower.data[k] = intLo(j);
            if (bound_class.hasUpper[c]) node->semiUpper.data[k] = upper_.data[j];
        }
    }
    if (m->startCol_.count > 0 && m->sx_ == this) {
        if (m->collectBoundChanges() > 0) {
            if (!node->boundChanges) node->boundChanges = new NodeBoundChanges();
            node->boundChanges->fill(*this);
        } else if (node->boundChanges) {
            // An old change set must go, since applyNodeBounds would apply it again; null means
            // the starting bounds hold.
            node->boundChanges->release();
            delete node->boundChanges;
            node->boundChanges = nullptr;
        }
    }
    // The snapshot object is reused when the node is recorded again; solveNode later warm-starts
    // from it.
    if (!node->snapshot) node->snapshot = new SxBasis();
    saveBasis(*node->snapshot);
}

// Cut rows appended after a snapshot was taken are not in its basis: they
// join it with their slacks basic.
void SxAD::activateLaterCuts() {
    const int nr = numRows();
    // Rows below nRowsLoaded_ were known to the snapshot. With 40 loaded and 43 present, only rows
    // 40 to 42 are examined, and those already active are skipped.
    if (activeRows_.count >= nr || nRowsLoaded_ >= nr) return;
    SxVec<int>& rows = cutRowWork_;
    rows.count = 0;
    for (int i = nRowsLoaded_; i < nr; ++i)
        if (rowPos_.data[i] < 0) rows.push(i);
    activateRows(rows);
}
