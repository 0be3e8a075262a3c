// The full solve from the start: active problem, optional presolve, a
// crossover or crash starting basis, the control loop, and the retry with a
// halved update limit after a numerical breakdown.
#include <cmath>

#include "simplex/mip_dat.h"
#include "simplex/sx_ad.h"

int (*sxRefactorFailHook)(const SxAD& a) = nullptr;
void (*sxPrimalStepHook)(SxAD& a) = nullptr;

void SxAD::attachMipDat(MipDat* mip) {
    mipLink_ = mip;
    if (mip && mip->param_) {
        tightenOn_ = mip->param_->pres_mode;
        cutMode_ = mip->param_->cutMode_;
    }
}

int SxAD::isCutOff() const {
    const MipDat* m = mipLink_;
    if (!m || m->incumbentCount_ <= 0) return 0;
    return m->incumbentObj_ <= objValue_ ? 1 : 0;
}

int SxAD::rootCutsWanted() const {
    const MipDat* m = mipLink_;
    return (m && m->nDiscrete_ > 0 && cutMode_ >= 1) ? 1 : 0;
}

// Without structural columns every row is a slack row: each row's slack is
// its constant residual, feasible or not.
void SxAD::solveSlackOnly() {
    const int nr = numRows();
    const double tol = prm_->tolx;
    x_.zeros(numCols());
    int bad = 0;
    for (int i = 0; i < nr; ++i) {
        const int s = slackOf_.data[i];
        // The residual of the row at x = 0; a slack (coefficient -1) takes it.
        const double v = rowConst_.count > i ? -rowConst_.data[i] : 0.0;
        if (s < 0) {
            if (std::fabs(v) > tol) bad = 1;
            continue;
        }
        const int t = boundType_.data[s];
        if (bound_violation(t, lower_.data[s], upper_.data[s], v, tol) > 0.0) bad = 1;
        x_.data[s] = v;
    }
    status_ = bad ? kSxPrimalInfeasible : kSxOptimal;
    objValue_ = bad ? 1e50 : objConst_;
}

void SxAD::solveFromStart(int final, const int* crossStatus, const double* crossValue,
                          const double* crossValue2, int driveOut) {
    if (structuralCount() <= 0) {
        solveSlackOnly();
        return;
    }
    beginSolve();
    phase_ = 0;
    const int cutsWanted = rootCutsWanted();
    int withPoint = crossStatus != nullptr && crossValue != nullptr;
    const int hasIntegers = mipLink_ && mipLink_->nDiscrete_ > 0;
    // Bounds may be widened on a continuous LP from the crash start (a
    // crossover starts next to the optimum).
    perturbDone_ = 0;
    perturbAllowed_ = !quadMode_ && !hasIntegers && !withPoint;
    int crossBreaks = 0;
    for (;;) {
        const int nr = numRows();
        activeRows_.setCount(nr);
        activeRows_.iota(0, 1);
        rowPos_.setCount(nr);
        rowPos_.iota(0, 1);
        clearBasis();
        nBasic_ = nr;
        initRowFlags();
        if (!Arow_) setupRowCopy();
        if (tightenOn_ || cutsWanted) classifyRows();
        if (tightenOn_ && !(hasIntegers && withPoint)) {
            prepareChangeSets();
            resetRowActivity();
            presolvePass(0);
            if (status_ != kSxToBeIterated) break;
            int removed = 0;
            for (int k = 0; k < activeRows_.count; ++k) {
                const int r = activeRows_.data[k];
                if (rowFlag_.data[r] == 1) {
                    rowPos_.data[r] = -1;
                    removed = 1;
                }
            }
            if (removed) {
                compactActiveRows();
                classifyRows();
            }
        }
        if (!quadMode_) updateGradient();
        if (withPoint)
            startFromCrossover(crossStatus, crossValue, crossValue2);
        else
            startFromCrash(driveOut);
        if (status_ != kSxBroken || maxUpdates_ < 2) break;
        // The retry starts afresh on the true bounds.
        restorePerturbedBounds(0);
        perturbDone_ = 0;
        status_ = kSxToBeIterated;
        if (withPoint && !quadMode_ && !hasIntegers && ++crossBreaks >= 2) {
            // The point's basis broke down twice: it is too close to
            // singular for updated factors. Solve from the crash basis.
            withPoint = 0;
            continue;
        }
        maxUpdates_ /= 2;
    }
    restorePerturbedBounds(status_ != kSxBroken);
    perturbAllowed_ = 0;
    if (status_ == kSxOptimal && cutsWanted) coverCutRounds(1);
    finishSolve(final);
}

void SxAD::startFromCrossover(const int* crossStatus, const double* crossValue,
                              const double* /*crossValue2*/) {
    crossoverBasis(crossStatus, crossValue);
    refactor();
    if (status_ != kSxToBeIterated) return;
    computeBasicValues();
    if (quadMode_) {
        setupNonbasicCopy();
        crossPushOn_ = 1;
        solveLoop(0);
        crossPushOn_ = 0;
        return;
    }
    freeNonbasicRows();
    pushPhase();
    if (status_ != kSxToBeIterated) return;
    setupNonbasicCopy();
    // Rows the point's interior columns could not cover keep an artificial
    // in the basis at zero. Left there, each is a fixed basic that blocks
    // every step through its row, and the primal loop wanders through long
    // degenerate runs; swap them for nonbasic columns first, as the crash
    // start does (the artificials stand at zero, so the point stays put).
    repairArtificials();
    if (status_ != kSxToBeIterated) return;
    computeBasicValues();
    computeDuals();
    computeReducedCosts();
    dualLoop();
    if (status_ != kSxOptimal) return;
    status_ = kSxToBeIterated;
    solveLoop(1);
}

void SxAD::startFromCrash(int driveOut) {
    {
        SxColPattern rows;
        buildRowPattern(rows);
        crashBasis(rows);
    }
    setupNonbasicCopy();
    refactor();
    if (status_ != kSxToBeIterated) return;
    computeBasicValues();
    repairArtificials();
    if (status_ != kSxToBeIterated) return;
    solveLoop(driveOut);
}
