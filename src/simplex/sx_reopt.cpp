// Warm re-solve from the present basis, the restart from scratch, the
// re-optimisation entry that takes a whole problem per call, and the
// work-store helpers of the problem record.
#include <cmath>

#include "kelvo/data_pool.h"
#include "simplex/sx_ad.h"
#include "simplex/sx_neighbour.h"

// Re-solves a problem from the basis the simplex object already holds, and turns to a solve from
// the start when that basis cannot be used. resolve takes only the data that changed: it first
// deals with new costs or a new matrix under the old bounds, then installs the new bounds and runs
// the dual method, with the primal loop to finish. reopt takes the whole problem on each call and
// shifts costs for a while to become dual feasible; those shifts and its saved switches must be
// undone before it returns. The functions at the end read counts and positions from the data pool
// by name and copy or apply scale factors.
int SxAD::solveFromScratch(int final, const int* types, const double* lower, const double* upper,
                           const double* rowValues) {
    setGivenBounds(types, lower, upper, rowValues);
    if (types) commitGivenBounds();
    sx_solve_from_start(*this, final);
    return status_;
}

// Null costs or types leave those data as they are. A matrixMode of 0 keeps the matrix, a positive
// one loads a new matrix and keeps the basis, and a negative one loads it and solves from the
// start.
int SxAD::resolve(int final, int matrixMode, int nRows, int nCols, int nnz, const int* rowOf,
                  const int* colOf, const double* value, const int* kinds, const double* costs,
                  const double* rowValues, const int* types, const double* lower,
                  const double* upper) {
    beginSolve();
    phase_ = 0;
    const int nCostCols = matrixMode != 0 ? nCols : nColsLoaded_;
    if (costs) {
        // The array grows but does not shrink, so costs beyond nCostCols keep their values.
        if (cost_.count < nCostCols) cost_.resize(nCostCols);
        for (int j = 0; j < nCostCols; ++j) cost_.data[j] = costs[j];
    }
    if (matrixMode != 0) {
        if (kinds) colKind_.assignArray(nCols, kinds);
        else if (colKind_.count != nCols) colKind_.resize(nCols);
        loadMatrixArrays(nCols, nRows, nnz, rowOf, colOf, value);
        setupRowCopy();
        if (numCols() == 0 || matrixMode < 0)
            return solveFromScratch(final, types, lower, upper, rowValues);
        rebuildPositions();
        setupNonbasicCopy();
        // A basis that cannot be factored with the new matrix is no use for a warm start. Basic
        // values are computed only after this, since they need the new factors.
        if (!refactor()) return solveFromScratch(final, types, lower, upper, rowValues);
        settlePendingFlips();
        computeBasicValues();
    } else if (numCols() == 0) {
        return solveFromScratch(final, types, lower, upper, rowValues);
    }

    // This stage still works with the old bounds; the new ones are set further down, so that each
    // stage faces only one kind of change.
    if (!quadMode_ && (matrixMode != 0 || costs)) {
        // Bounds of violated basic positions moved to their values, so that
        // the primal method starts feasible; put back afterwards.
        const int nInf = collectInfeasible(primalTol_, infeasBelow_, infeasAbove_);
        SxVec<int> shiftedVar, shiftedSide;
        SxVec<double> shiftedBound;
        for (int side = 0; side < 2; ++side) {
            const SxVec<int>& list = side == 0 ? infeasBelow_ : infeasAbove_;
            for (int t = 0; t < list.count; ++t) {
                const int p = list.data[t];
                const int j = head_.data[p];
                // Positions below nBasic_ are basic, the others nonbasic: with nBasic_ = 5,
                // position 7 is nonbasic number 2.
                const double x = p < nBasic_ ? value_.data[p] : nonbasicValue(p - nBasic_);
                SxVec<double>& bound = side == 0 ? lower_ : upper_;
                shiftedVar.push(j);
                shiftedSide.push(side);
                // The old bound is saved before it is overwritten. A lower bound of 0 with a value
                // of -0.5 becomes -0.5, and the violation is gone.
                shiftedBound.push(bound.data[j]);
                bound.data[j] = x;
            }
        }
        if (nInf > 0) {
            settlePendingFlips();
            computeBasicValues();
        }
        rebuildPositions();
        updateGradient();
        sx_control_loop(*this, 0);
        // Going backwards matters if a bound was moved twice: the value saved first is written
        // last. This comes before any return, so the moved bounds do not stay behind.
        for (int t = shiftedVar.count - 1; t >= 0; --t)
            (shiftedSide.data[t] == 0 ? lower_ : upper_).data[shiftedVar.data[t]] = shiftedBound.data[t];
        if (status_ == kSxBroken) {
            finishSolve(final);
            return status_;
        }
        settlePendingFlips();
        // Nonbasic variables may rest on bounds that have just moved back, so the basic values are
        // computed again.
        computeBasicValues();
        // Optimal here means only optimal for the old bounds, so iterating goes on. Any other
        // outcome ends the solve below.
        if (status_ == kSxOptimal) resetStatus();
        if (status_ != kSxToBeIterated) {
            finishSolve(final);
            return status_;
        }
    }

    setGivenBounds(types, lower, upper, rowValues);
    if (types) {
        applyGivenBounds(primalTol_);
        commitGivenBounds();
    }
    if (activeRows_.count < numRows() && rowPos_.count > 0) {
        activateAllRows();
        if (status_ != kSxToBeIterated) {
            finishSolve(final);
            return status_;
        }
    }
    initRowFlags();
    if (tightenOn_) {
        sx_prepare_change_sets(*this);
        sx_presolve_pass(*this, 0);
        if (status_ != kSxToBeIterated) {
            finishSolve(final);
            return status_;
        }
    }
    // The dual method with cost shifts serves the linear case only; a quadratic problem goes
    // straight to the control loop.
    if (quadMode_) {
        snapNonbasicToBounds();
        settlePendingFlips();
        computeBasicValues();
        updateGradient();
        sx_control_loop(*this, 1);
    } else {
        if (luUpdates_ < 0 && !refactor()) {
            finishSolve(final);
            return status_;
        }
        settlePendingFlips();
        releaseSuperbasics(primalTol_);
        computeBasicValues();
        phase_ = 1;
        // The duals are built from the gradient and the reduced costs from the duals, so this
        // order must stay. Without new costs a gradient of full length is still valid.
        if (costs || grad_.count < numCols()) updateGradient();
        computeDuals();
        computeReducedCosts();
        const int shifted = dualWithCostShift();
        // An optimum found with shifted costs belongs to other costs, so the primal loop must
        // finish the work with the real ones. The same loop takes over after any other status not
        // listed here.
        const bool done = status_ == kSxDualInfeasible || status_ == kSxPrimalInfeasible ||
                          (status_ == kSxOptimal && !shifted);
        if (!done) {
            resetStatus();
            sx_control_loop(*this, 0);
        }
    }
    finishSolve(final);
    return status_;
}

// Any output pointer may be null, and without a solution only flag is written. The upper list is
// filled only together with lowerList; both hold column numbers below n.
int SxAD::reopt(int, int final, int n, int, const int* types, const double* lower,
                const double* upper, int, int m, int nnz, const int* rowOf, const int* colOf,
                const double* value, const double* rowValues, int resetQuad, int nQuad,
                const int* quadRow, const int* quadCol, const double* quadValue,
                const double* costs, int* flag, double* objectiveOut, double* x, double* duals,
                double* reducedCosts, int* nLower, int* lowerList, int* nUpper, int* upperList) {
    // Both switches are changed for this call only. There are two returns, and each has to put
    // them back.
    const int quietSaved = sxQuietMarks;
    const int tightenSaved = tightenOn_;
    sxQuietMarks = 1;
    tightenOn_ = 0;
    int moved = 0;
    // A basis of another shape cannot be carried over.
    bool cold = head_.count == 0 || n != nColsLoaded_ || m != nRowsLoaded_;
    if (cold) clearBasis();

    colKind_.zeros(n);
    if (cold) {
        if (types) {
            boundType_.assignArray(n, types);
            lower_.assignArray(n, lower);
            upper_.assignArray(n, upper);
        } else {
            boundType_.fill(n, 4);
            lower_.zeros(n);
            upper_.zeros(n);
        }
    }
    loadMatrixArrays(n, m, nnz, rowOf, colOf, value);
    {
        SxVec<int> codes;
        codes.assign(boundType_);
        // The row copy is built while all columns carry the same code, so it does not depend on
        // the present bounds; the swap then brings the real codes back.
        boundType_.setAll(4);
        setupRowCopy();
        boundType_.swapContents(codes);
    }
    if (!cold) {
        if (status_ != kSxToBeIterated) resetStatus();
        rebuildPositions();
        setupNonbasicCopy();
        if (!refactor()) {
            resetStatus();
            // From here on the call runs as a cold one and skips all warm steps.
            cold = true;
        }
    }
    sx_load_quadratic(*this, nQuad, quadRow, quadCol, quadValue);
    if (costs) {
        if (cost_.count < numCols()) cost_.resize(numCols());
        for (int j = 0; j < n; ++j) cost_.data[j] = costs[j];
    }
    if (rowValues) rowConst_.assignArray(m, rowValues);

    const int dualLimitSaved = iterLimitDual_;
    int superbasicBefore = 0;
    if (!cold) {
        beginSolve();
        phase_ = 0;
        // With this option the dual method gets n iterations, 40 for 40 columns. The saved limit
        // is put back on each warm path out.
        if (prm_->itrmod_dual) iterLimitDual_ = n;
        superbasicBefore = nSuperbasic_;
    }
    if (types) {
        setGivenBounds(types, lower, upper, nullptr);
        if (!cold) {
            const double tol = primalTol_;
            // Nonbasic positions hold the superbasic variables first, then the rest. A variable
            // whose value now lies outside its new bounds is swapped to the border and the border
            // moves up: with 2 superbasics, position 5 trades places with position 2 and the count
            // becomes 3. What lands in position 5 was checked already, so the loop misses nothing.
            for (int k = nSuperbasic_; k < nNonbasic_; ++k) {
                const int j = head_.data[nBasic_ + k];
                if (j >= n) continue;  // artificial columns stay where they are
                makeValued(k);
                const int t = types[j];
                const double v = value_.data[nBasic_ + k];
                // The test reads the arguments, because the new bounds are committed only after
                // the loop.
                if ((bound_class.hasLower[t] && lower[j] - v > tol) ||
                    (bound_class.hasUpper[t] && v - upper[j] > tol)) {
                    swapNonbasic(k, nSuperbasic_);
                    nSuperbasic_ += 1;
                    ++moved;
                }
            }
            applyGivenBounds(primalTol_);
        }
        commitGivenBounds();
    }

    bool shifted = false;
    SxVec<int> shiftVar;
    SxVec<double> shiftCost, shiftGrad;
    // Restores costs and gradient entries to their values before the shift. In a quadratic problem
    // the gradient also depends on x, so callers follow this with updateGradient.
    auto putCostsBack = [&]() {
        for (int t = shiftVar.count - 1; t >= 0; --t) {
            cost_.data[shiftVar.data[t]] = shiftCost.data[t];
            grad_.data[shiftVar.data[t]] = shiftGrad.data[t];
        }
    };
    if (cold) {
        sx_solve_from_start(*this, final);
    } else {
        // Warm: factor, values, duals; what flips cannot make dual feasible
        // gets its cost shifted.
        if (luUpdates_ < 0) refactor();
        settlePendingFlips();
        // A quadratic optimum may lie between bounds, so superbasic variables are kept there.
        if (!quadMode_) releaseSuperbasics(primalTol_);
        computeBasicValues();
        updateGradient();
        computeDuals();
        computeReducedCosts();
        SxVec<int> left;
        if (status_ == kSxToBeIterated && flipDualInfeasible(left, dualTolBase_)) {
            for (int t = 0; t < left.count; ++t) {
                const int k = left.data[t];
                const int j = head_.data[nBasic_ + k];
                shiftVar.push(j);
                shiftCost.push(cost_.data[j]);
                shiftGrad.push(grad_.data[j]);
                // Taking the reduced cost off the cost makes it zero: a cost of 3 with reduced
                // cost -2 becomes 5 with reduced cost 0. Only nonbasic costs change, so the duals
                // stay valid.
                cost_.data[j] -= redCost_.data[k];
                grad_.data[j] -= redCost_.data[k];
                redCost_.data[k] = 0.0;
            }
            shifted = shiftVar.count > 0;
        }
        bool finished = false;
        if (quadMode_ && nSuperbasic_ <= superbasicBefore && moved == 0 && hessState_ != 1) {
            // A singular or indefinite reduced Hessian with nothing moved:
            // this subproblem is reported broken; the object stays usable.
            putCostsBack();
            updateGradient();
            superVar_ = superPos_ = -1;
            hessState_ = 1;
            setStatus(kSxBroken);
            // This return bypasses the common ending, so the dual limit, flag and both switches
            // are handled here.
            iterLimitDual_ = dualLimitSaved;
            if (flag) *flag = 0;
            sxQuietMarks = quietSaved;
            tightenOn_ = tightenSaved;
            return status_;
        }
        // The state of the reduced Hessian belongs to one set of superbasic variables and is void
        // once that set has changed.
        if (resetQuad || moved > 0) {
            superVar_ = superPos_ = -1;
            hessState_ = 1;
        }
        if (status_ == kSxToBeIterated) {
            const int r = dualResolve(0, 0, 1);
            // A conclusive dual result counts only for the true costs; with shifted ones the
            // primal loop has to follow.
            if (r > 0 && !shifted) {
                finished = true;
            } else if (r < -6) {
                // Tries again as a linear problem with all nonbasic variables on bounds.
                // Feasibility does not depend on the objective, so a proof of infeasibility also
                // holds for the quadratic problem; any other result is dropped and the solve
                // continues below.
                const int quadSaved = quadMode_, cutSaved = cutoffOn_;
                quadMode_ = 0;
                cutoffOn_ = 0;
                nSuperbasic_ = 0;
                superVar_ = superPos_ = -1;
                hessState_ = 1;
                snapNonbasicToBounds();
                const int r2 = dualResolve(1, 0, 0);
                quadMode_ = quadSaved;
                cutoffOn_ = cutSaved;
                if (r2 > 0 && status_ == kSxPrimalInfeasible) finished = true;
            }
        }
        if (!finished) {
            if (shifted) {
                putCostsBack();
                shifted = false;
                updateGradient();
                computeDuals();
                computeReducedCosts();
            }
            // Kept because resetStatus wipes the status that decides between a crash start and
            // going on from the present basis.
            const int was = status_;
            resetStatus();
            if (was == kSxBroken || hessState_ == -9) {
                if (phase_ != 0) setPhase(0);
                sx_start_from_crash(*this);
            } else {
                sx_control_loop(*this, 0);
            }
        }
        // The costs are still shifted here only if the linear retry proved infeasibility; the
        // other paths have put them back.
        if (shifted) {
            putCostsBack();
            updateGradient();
        }
        // Restored before the possible restart, so that it runs with the usual limit and not with
        // n.
        iterLimitDual_ = dualLimitSaved;
        if (status_ == kSxIterationLimit || hessState_ == -9)
            sx_solve_from_start(*this, final);
        else
            finishSolve(final);
    }

    if (hasSolution()) {
        if (flag) *flag = 1;
        const double obj = objective();
        if (objectiveOut) *objectiveOut = obj;
        if (x)
            for (int j = 0; j < n; ++j) x[j] = x_.data[j];
        // Computed afresh, as the last iterations may have left values that no longer match the
        // final basis and costs.
        if (duals || reducedCosts) {
            computeDuals();
            computeReducedCosts();
        }
        if (duals) getDuals(duals);
        if (reducedCosts) getReducedCosts(reducedCosts);
        if (lowerList) {
            int nl = 0, nu = 0;
            for (int k = 0; k < nNonbasic_; ++k) {
                const int j = head_.data[nBasic_ + k];
                // Only the caller's own columns are listed. Superbasic variables appear in neither
                // list, while a pending flip counts for the side it names.
                if (j >= n) continue;
                const int c = nbStatus_.data[k];
                if (c == kNbLower || c == kNbPendLower) lowerList[nl++] = j;
                else if ((c == kNbUpper || c == kNbPendUpper) && upperList) upperList[nu++] = j;
            }
            if (nLower) *nLower = nl;
            if (nUpper) *nUpper = nu;
        }
    } else if (flag) {
        *flag = 0;
    }
    sxQuietMarks = quietSaved;
    tightenOn_ = tightenSaved;
    return status_;
}

// ---- work store ----

namespace {

int pool_int(const char* name) {
    DataPool* pool = DataPool::instance();
    // A missing item reads as 0, so an empty store looks like a problem without rows and columns.
    if (!pool->exists(name)) return 0;
    return *pool->get(name, __FILE__, __LINE__)->intValue();
}

// Positions (1-based) of scvc, scvr, the objective scale and the objective
// constant in the double work area; 0 when not laid out.
bool work_positions(int pos[4]) {
    DataPool* pool = DataPool::instance();
    if (!pool->exists("workArrayPositions")) return false;
    DataItem* item = pool->get("workArrayPositions", __FILE__, __LINE__);
    // All four positions must be present and at least 1. On false, pos may be partly filled and
    // must not be used.
    if (item->length() < 4) return false;
    const int* p = item->intArray();
    for (int k = 0; k < 4; ++k) {
        pos[k] = p[k];
        if (pos[k] < 1) return false;
    }
    return true;
}

}  // namespace

int work_sizes(int* n, int* nl, int* nu, int* nlu, int* nf, int* m, int* me, int* mi, int* ml,
               int* mu, int* mlu) {
    *n = pool_int("n");
    *nl = pool_int("nl");
    *nu = pool_int("nu");
    *nlu = pool_int("nlu");
    *nf = pool_int("nf");
    *m = pool_int("m");
    *me = pool_int("me");
    *mi = pool_int("mi");
    *ml = pool_int("ml");
    *mu = pool_int("mu");
    *mlu = pool_int("mlu");
    return 0;
}

// The lengths come from the store, not from the caller: x needs n entries and y needs m + 1.
// Returns 10 without touching either side when there is no layout.
int work_copy_values(const int* direction, double* dw, double* x, double* y) {
    int pos[4];
    if (!work_positions(pos)) return 10;
    const int n = pool_int("n"), m = pool_int("m");
    // Positions count from 1, so position 11 is dw + 10.
    double* scvc = dw + pos[0] - 1;
    double* scvr = dw + pos[1] - 1;
    if (*direction == 1) {
        for (int j = 0; j < n; ++j) scvc[j] = x[j];
        for (int i = 0; i <= m; ++i) scvr[i] = y[i];
    } else {
        for (int j = 0; j < n; ++j) x[j] = scvc[j];
        for (int i = 0; i <= m; ++i) y[i] = scvr[i];
    }
    return 0;
}

// Returns a copy of m + 1 factors with the objective's at index 0, or an empty vector when the
// layout or the work area is missing. Callers must check for empty before they index.
std::vector<double> work_row_scales() {
    int pos[4];
    std::vector<double> rows;
    if (!work_positions(pos)) return rows;
    const int m = pool_int("m");
    DataPool* pool = DataPool::instance();
    if (m < 0 || !pool->exists("dw")) return rows;
    const double* dw = pool->get("dw", "work_row_scales", __LINE__)->doubleArray();
    rows.assign(dw + pos[1] - 1, dw + pos[1] - 1 + m + 1);
    return rows;
}

// The constant is added after the division because it is not scaled itself: value 6, scale 2 and
// constant 1 give 4. Without a layout the value is passed through unchanged and 10 is returned.
int work_unscale_objective(const double* value, const double* dw, double* out) {
    int pos[4];
    if (!work_positions(pos)) {
        *out = *value;
        return 10;
    }
    *out = *value / dw[pos[2] - 1] + dw[pos[3] - 1];
    return 0;
}
