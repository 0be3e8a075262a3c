// Candidate points of the global optimiser: the incumbent test (with the
// near-feasible store), the local solve in a node, the search for a
// feasible point, the problem-variable box of a node and the test point.
#include <algorithm>
#include <cmath>

#include "simplex/bb_node.h"
#include "bb/global_engine.h"
#include "bb/global_eval.h"
#include "bb/global_stats.h"
#include "bb/interval_images.h"
#include "simplex/ip_param.h"
#include "simplex/mip_dat.h"
#include "front/numeric_utils.h"
#include "bb/engine_counters.h"
#include "platform/platform.h"
#include "simplex/bound_codes.h"
#include "simplex/sx_ad.h"
#include "simplex/sx_param.h"

// Turns points into incumbents and finds such points by local solves over the problem variables'
// box. The point lives in mip.candidate_: localSolve fills and rounds it, then tryIncumbent clamps
// it, evaluates it in the root engine and swaps it into the incumbent or near-feasible store, so
// callers must not expect it there afterwards. tryIncumbent answers -1 on acceptance alone; every
// refusal gives 0 or more. Boxes come from problemBounds, which works in the engine's second bound
// set, and isInfeasible() has to be checked before its arrays are read.
int GlobalNodeEngine::tryIncumbent(BranchAndBoundNode* node, int source) {
    MipDat& mip = *mip_;
    SxVec<double>& x = mip.candidate_;
    // 1. Into the problem-variable bounds.
    for (int j = 0; j < x.count && j < mip.varCode_.count; ++j) {
        const int c = mip.varCode_[j];
        if (bound_class.hasLower[c] && x[j] < mip.varLower_[j])
            x[j] = mip.varLower_[j];
        else if (bound_class.hasUpper[c] && x[j] > mip.varUpper_[j])
            x[j] = mip.varUpper_[j];
    }
    // 2-4. Rows and objective in the saved root engine.
    GlobalNodeEngine& root = mip.rootEngine_ ? *mip.rootEngine_ : *this;
    root.pointFromVariables(x.data);
    const int bad = root.firstFailingEvaluation(root.rowNode_);
    if (bad >= 0) {
        global_stat_add(gsCutsolInit);
        return bad;
    }
    double obj = 0.0;
    if (root.objectiveValue(&obj, 1) != 0) {
        global_stat_add(gsCutsolFx);
        const int r = root.rowNode_.count > 0 ? root.rowNode_[0] : 0;
        return r >= 0 ? r : 0;
    }
    // Lower is better and a tie is refused. Because this stands before the node bounds, a point
    // that does not beat the incumbent never reaches the near-feasible store.
    if (mip.incumbentCount_ > 0 && mip.incumbentObj_ <= obj) return 0;
    // 6. Bounds of every valued node.
    if (!((source == 7 || source == 8) && mip.param_->ftMode_ == 0)) {
        const int v = root.firstViolatedNode();
        if (v >= 0) {
            // nearObj_ means something only once nearCount_ is above 0. The swap leaves the
            // earlier near point's values in candidate_.
            if (mip.nearCount_ == 0 || obj < mip.nearObj_) {
                mip.nearObj_ = obj;
                mip.nearPoint_.swapContents(x);
                mip.nearSource_ = source;
                mip.nearDepth_ = node ? node->depth : -1;
                mip.nearId_ = node ? node->id : -1;
                mip.nearParentId_ = node ? node->parentId : -1;
                ++mip.nearCount_;
            }
            global_stat_add(gsCutsolPi);
            return v;
        }
    }
    // 7. Accept, with the slacks the point's rows give.
    root.variablesFromPoint(x.data);
    if (source != 0) global_local_result(source, 1);
    const double terms = root.objectiveTermSize();
    if (terms >= 0.0) mip.incumbentTermSize_ = terms;
    mip.newIncumbent(obj, node, source);
    // The swap comes after newIncumbent, so candidate_ still holds the accepted point during that
    // call.
    mip.incumbentPoint_.swapContents(x);
    mip.progress(8);
    if (!mip.checkIncumbentLimit()) mip.checkLimits();
    return -1;
}

int GlobalNodeEngine::localSolve(BranchAndBoundNode* node, double* lowers, double* uppers,
                                 int start) {
    MipDat& mip = *mip_;
    SxVec<double>& x = mip.candidate_;
    if (start != 1 && x.count != nVar_) {
        const int old = x.count;
        x.setCount(nVar_);
        for (int j = old; j < nVar_; ++j) x[j] = 0.0;
    }
    const int method = mip.param_->lsMeth_;
    const int quiet = sxQuietMarks;
    // The old value is put back before the first return below, so a failed solve does not leave
    // the mark set.
    sxQuietMarks = 1;
    const double t0 = global_clock();
    double obj = 0.0;
    const int status = mip.localNlpSolve(method, start, lowers, uppers, x.data, &obj);
    const double dt = global_clock() - t0;
    recordLocalSolveTime(method, dt > 0.0 ? dt : 0.0);
    sxQuietMarks = quiet;
    if (status != 0) return status;
    if (!std::isfinite(obj)) return -9;
    if (mip.incumbentCount_ > 0) {
        const double s = std::fabs(mip.objScale_);
        // The solver's objective is brought to the incumbent's units by the size of the scale,
        // with 0 read as 1. With objScale_ -10 and obj 30, 3 is compared with incumbentObj_: an
        // incumbent of 4 lets the point through, one of 3 gives -8.
        if (!(obj / (s != 0.0 ? s : 1.0) < mip.incumbentObj_)) return -8;
    }
    // Built once per engine and then reused, so it relies on the integer codes (above 4) staying
    // with the same variables.
    if (!intVarListBuilt_) {
        intVarList_.count = 0;
        for (int j = 0; j < nVar_ && j < mip.varCode_.count; ++j)
            if (mip.varCode_[j] > 4) intVarList_.push(j);
        intVarListBuilt_ = 1;
    }
    // Integrality is judged against the value's own size (a large integer
    // carries the rounding errors of the solve); the candidate then holds
    // the integers themselves.
    for (int k = 0; k < intVarList_.count; ++k) {
        const int j = intVarList_[k];
        if (j < x.count && std::fabs(x[j] - std::round(x[j])) > int_tol_at(x[j], 1e-8)) {
            global_stat_add(gsCutsolLSI);
            return j;
        }
    }
    // Rounding waits until every integer variable has passed, so a refused point keeps the
    // solver's values.
    for (int k = 0; k < intVarList_.count; ++k) {
        const int j = intVarList_[k];
        if (j < x.count) x[j] = std::round(x[j]);
    }
    // The method number doubles as the source. tryIncumbent records the success under it, and the
    // refusal is recorded here.
    if (tryIncumbent(node, method) == -1) return 0;
    global_local_result(method, 0);
    return -1;
}

void GlobalNodeEngine::searchFeasiblePoint(BranchAndBoundNode* node) {
    problemBounds(nullptr, pbCodes_, pbLower_, pbUpper_);
    if (isInfeasible()) return;
    if (intVarNodes_.count == 0) {
        const int r = localSolve(node, pbLower_.data, pbUpper_.data, 0);
        // Without integer nodes one solve on the plain box may be enough; the search goes on only
        // after a failure with status_ 5.
        if (r == 0 || mip_->status_ != 5) return;
    }
    const int widened = widenNarrowIntervals(nVar_, pbLower_.data, pbUpper_.data);
    // Without integer nodes this box has been solved above, so another solve needs at least one
    // widened interval.
    if (widened > 0 || intVarNodes_.count > 0) localSolve(node, pbLower_.data, pbUpper_.data, 0);
}

void GlobalNodeEngine::problemBounds(const BranchAndBoundNode* node, SxVec<int>& codes,
                                     SxVec<double>& lowers, SxVec<double>& uppers) {
    codes.setCount(nVar_);
    lowers.setCount(nVar_);
    uppers.setCount(nVar_);
    const int wasPrimary = boundSet_ == 0;
    if (node && node->boxCodes.count > 0) {
        // The node's box is laid over copies, which leaves the primary bounds as they were. Only
        // the sides its code claims are overwritten.
        altBoundClass_.assign(boundClass_);
        altLower_.assign(lower_);
        altUpper_.assign(upper_);
        for (int j = 0; j < colNode_.count && j < node->boxCodes.count; ++j) {
            const int m = colNode_[j];
            if (m < 0) continue;
            const int c = node->boxCodes[j];
            altBoundClass_[m] = c;
            if (bound_class.hasLower[c]) altLower_[m] = node->boxLower[j];
            if (bound_class.hasUpper[c]) altUpper_[m] = node->boxUpper[j];
        }
    } else {
        boundsFromLP(1, nullptr);
    }
    selectBoundSet(1);
    const double bigM = std::max(1e7, mip_->param_->blTolx_);
    for (int j = 0; j < nVar_; ++j) {
        const int m = j < varNode_.count ? varNode_[j] : -1;
        if (m < 0) {
            codes[j] = 0;
            // A variable without a node is a constant, and its shift is its value.
            lowers[j] = uppers[j] = varShift_[j];
            continue;
        }
        if (tightenSubtree(m, 0) < 0 || isInfeasible()) {
            global_stat_add(gsInfeGBO);
            // Leaves the loop rather than the method, so that the primary set is selected again
            // below. The entries from j on are then not filled.
            break;
        }
        int c = 4;
        double l = 0.0, u = 0.0;
        affineBounds(c, l, u, altBoundClass_[m], altLower_[m], altUpper_[m], varScale_[j],
                     varShift_[j]);
        if (!bound_class.hasLower[c]) l = -bigM;
        if (!bound_class.hasUpper[c]) u = bigM;
        codes[j] = c;
        lowers[j] = l;
        uppers[j] = u;
    }
    if (wasPrimary) selectBoundSet(0);
}

int GlobalNodeEngine::nodeHoldsTestPoint(const BranchAndBoundNode* node) {
    if (!node || (node->status != 3 && node->status != -2)) return 0;
    problemBounds(node, pbCodes_, pbLower_, pbUpper_);
    if (isInfeasible()) {
        global_stat_add(gsInfeGBO);
        return 0;
    }
    const SxVec<double>& t = mip_->testPoint_;
    for (int j = 0; j < t.count && j < nVar_; ++j) {
        const int c = pbCodes_[j];
        // Values on a bound count as inside, and no tolerance is given.
        if (bound_class.hasLower[c] && t[j] < pbLower_[j]) return 0;
        if (bound_class.hasUpper[c] && t[j] > pbUpper_[j]) return 0;
    }
    return 1;
}
