// The control loop of a simplex solve and the bounded primal simplex with a
// composite phase 1, Devex-type pricing weights, an expanding feasibility
// tolerance and an adaptive pricing tolerance.
#include <cmath>
#include <cstdint>

#include "simplex/sx_ad.h"
#include "sparse/dense_vector.h"

namespace {

// The pricing tolerance after a rejected candidate with measure m.
double adapt_pricing_tol(double t, double m, double dualTol, double dualTolMax, double toly) {
    // cap is the next level above t, and the result does not exceed it. With cap = 1e-7, m = 1e-9
    // gives 1e-8, m = 5e-8 stays 5e-8 because ten times it would pass the cap, and m = 1e-6 gives
    // 1e-7.
    const double cap = dualTol > t ? dualTol : (dualTolMax > t ? dualTolMax : toly);
    if (cap <= m) return cap;
    return 10.0 * m < cap ? 10.0 * m : m;
}

}  // namespace

double SxAD::maxPrimalInfeasibility() const {
    // Starting from zero means a point inside all its bounds reports 0, not a negative slack.
    double best = 0.0;
    auto scan = [&](int j, double x) {
        const int t = boundType_.data[j];
        double c = 0.0;
        if (bound_class.hasLower[t]) c = lower_.data[j] - x;
        if (bound_class.hasUpper[t] && !(c > x - upper_.data[j])) c = x - upper_.data[j];
        if (c > best) best = c;
    };
    // The flags are consulted only when they cover every basic position, which also keeps a
    // shorter array from being read past its end. Flagged basics are left out of the maximum.
    const bool flags = basicFlag_.count >= nBasic_ && nBasic_ > 0;
    for (int i = 0; i < nBasic_; ++i)
        if (!flags || basicFlag_.data[i] == 0) scan(head_.data[i], value_.data[i]);
    // Superbasics directly follow the basics in head_. The remaining nonbasics are not scanned.
    for (int k = 0; k < nSuperbasic_; ++k) scan(head_.data[nBasic_ + k], nonbasicValue(k));
    return best;
}

int SxAD::exceedsUpper(int p, double amount) const {
    const int j = head_.data[p];
    if (!bound_class.hasUpper[boundType_.data[j]]) return 0;
    // p runs over basics first and nonbasics after them, and the two kinds get their values from
    // different places.
    const double x = p < nBasic_ ? value_.data[p] : nonbasicValue(p - nBasic_);
    return x - upper_.data[j] > amount ? 1 : 0;
}

void SxAD::resetPrimalTolerance() {
    const double M = maxPrimalInfeasibility();
    maxInfeas_ = M;
    // Past the maximum tolerance the violations count as real: they are collected against the base
    // tolerance, and a positive infeasCount_ makes primalLoop turn to phase 1.
    if (M > primalTolMax_) {
        infeasCount_ = collectInfeasible(primalTolBase_, infeasBelow_, infeasAbove_);
        primalTol_ = primalTolBase_;
        primalTolCount_ = 0;
    } else if (M <= primalTolBase_) {
        primalTol_ = primalTolBase_;
        primalTolCount_ = 0;
        infeasCount_ = 0;
    } else {
        // The extra step puts the tolerance above M. With base 5, step 0.1 and M = 5.25, k is 2,
        // the count 3 and the tolerance 5.3. All three branches keep primalTol_ equal to the base
        // plus primalTolCount_ steps.
        const int k = static_cast<int>((M - primalTolBase_) / primalTolStep_);
        primalTolCount_ = k + 1;
        primalTol_ = primalTolBase_ + (k + 1) * primalTolStep_;
        infeasCount_ = 0;
    }
}

// Each turn prices a column and then flips it between its bounds or exchanges it with a basic one;
// when pricing finds nothing, the turn becomes an optimality check on a fresh factor. Mode 1
// returns once phase 1 reaches feasibility. The outcome is left in status_ and phase_, and the
// return value counts the iterations of this call.
int SxAD::primalLoop(int mode) {
    const SxParam& p = *prm_;
    int iters = 0, checks = 0;
    double pricingTol = pricingTolMin_;
    bool devexOn = false;
    int devexCount = 0, sampleFill = 0, sampleNext = 0;
    // Both values are used as divisors below, so a zero or negative parameter falls back to 1.
    const int nSample = p.pcs_nsampleg > 0 ? p.pcs_nsampleg : 1;
    const int nPeriod = p.pcs_nperiod > 0 ? p.pcs_nperiod : 1;
    double M_prev = 0.0;
    // Consecutive basis changes that moved the entering column by no more
    // than the feasibility tolerance.
    int degenerateRun = 0;
    const int degenerateLimit = 50;

    auto count = [&]() {
        // iters belongs to this call and is what the iteration limit is compared with; iterCount_
        // runs on across calls and paces the checkpoint.
        ++iters;
        ++iterCount_;
    };

    for (;;) {
        // 1. Limits and the periodic check.
        if (iterLimitPrimal_ >= 0 && iters >= iterLimitPrimal_) {
            setStatus(kSxIterationLimit);
            break;
        }
        if (iterCount_ % 100 == 0) {
            checkpoint(-1);
            if (status_ != kSxToBeIterated) break;
        }
        if (timeUp()) break;
        // The run length is not reset here; perturbDone_, set by the call, is what prevents a
        // second widening. solveLoop takes the widening back after the second phase.
        if (degenerateRun >= degenerateLimit && perturbAllowed_ && !perturbDone_) perturbBasicBounds();
        // 2. Update flags.
        int U = 1;
        // U says the factor can be updated for the new basis, V that the duals can be updated
        // instead of recomputed. Either may be withdrawn further down, which leads to a
        // refactorization or fresh duals.
        int V = (phase_ != 0 && (dualValid_ || redCostValid_)) ? 1 : 0;
        // 3. Devex start.
        if (!devexOn) {
            // The reference set becomes the current nonbasics, all with weight 1. Clearing devexOn
            // anywhere below has the effect of restarting here on a later turn.
            devexWeight_.fill(nNonbasic_, 1.0);
            refFlag_.setCount(nBasic_ + nNonbasic_);
            for (int i = 0; i < nBasic_; ++i) refFlag_.data[i] = 0;
            for (int k = nBasic_; k < nBasic_ + nNonbasic_; ++k) refFlag_.data[k] = 1;
            devexSample_.zeros(nSample);
            sampleFill = sampleNext = 0;
            devexCount = 0;
            devexOn = true;
        }
        // 4-8. Pricing, the entering column and the ratio test.
        int q = -1, ratio = -2;
        double dq = 0.0, W = 0.0;
        bool optimalityCheck = false;
        // Repeats pricing while candidates are rejected, adapting the tolerance each time, until
        // the ratio test gives a usable step, no candidate is left or the problem proves
        // unbounded.
        for (;;) {
            if (!redCostValid_) {
                optimalityCheck = true;
                break;
            }
            const double t = phase_ == 0 ? dualTol_ : pricingTol;
            q = priceWithWeights(t);
            if (q < 0) {
                optimalityCheck = true;
                break;
            }
            enterPos_ = q;
            enterVar_ = head_.data[nBasic_ + q];
            dq = redCost_.data[q];
            if (phase_ != 0 && dualValid_) {
                const double* g = grad_.count >= numCols() ? grad_.data : cost_.data;
                // The updated reduced cost drifts, so it is recomputed from the duals before any
                // work is spent on the column. Storing it back lets the next pricing see the
                // corrected value.
                const double d = g[enterVar_] - columnDot(enterVar_, dual_.data);
                const double rel = std::fabs(d - dq) / (std::fabs(d) + 1.0);
                redCost_.data[q] = d;
                // U and V are declared outside this loop, so they stay withdrawn even if this
                // candidate is rejected and another one enters.
                if (rel > p.toly) U = V = 0;
                // A candidate whose fresh value is within tolerance or has changed sign is
                // dropped: dq = 0.5 against d = -0.2 gives a negative product, and the relative
                // error 0.7 / 1.2 goes into the new tolerance.
                if (std::fabs(d) <= t || d * dq < 0.0) {
                    pricingTol = adapt_pricing_tol(pricingTol, rel, dualTol_, dualTolMax_, p.toly);
                    continue;
                }
                dq = d;
            }
            transformEnteringColumn();
            if (devexOn) {
                const double w2 = (refFlag_.data[nBasic_ + q] ? 1.0 : 0.0) +
                                  referenceWeight(refFlag_.data);
                W = w2 > 0.0 ? std::sqrt(w2) : 0.0;
                // A sample is bad when the stored weight, even times rat_gq, falls short of the
                // computed one: weight 2, factor 3 and W = 7 give 6 < 7. The last nSample results
                // form a ring, judged only once it is full.
                const double bad =
                    devexWeight_.data[q] * p.rat_gq < (W > 1.0 ? W : 1.0) ? 1.0 : 0.0;
                devexSample_.data[sampleNext] = bad;
                sampleNext = (sampleNext + 1) % nSample;
                if (sampleFill < nSample) ++sampleFill;
                if (bad > 0.0 && sampleFill == nSample) {
                    double s = 0.0;
                    for (int i = 0; i < nSample; ++i) s += devexSample_.data[i];
                    if (s / nSample > p.pcs_tolaveg) devexOn = false;
                }
            }
            // A positive reduced cost improves the objective by moving the column down, a negative
            // one by moving it up.
            ratio = primalRatioTest(dq > 0.0 ? -1 : 1);
            if (ratio != -2) break;
            // Without a usable step the problem is called unbounded only if a dual infeasibility
            // of at least toly remains; a smaller one leads to another pricing with an adapted
            // tolerance.
            const double D = maxDualInfeasibility(pricingTolMin_);
            if (D >= p.toly) {
                setStatus(kSxUnbounded);
                qpDirKind_ = 0;
                break;
            }
            pricingTol = adapt_pricing_tol(pricingTol, D, dualTol_, dualTolMax_, p.toly);
        }
        if (status_ != kSxToBeIterated) break;

        if (!optimalityCheck) {
            if (leavePos_ < 0) {
                // 9. Bound flip.
                if (devexOn && ++devexCount % nPeriod == 0) devexOn = false;
                const int dir = dq > 0.0 ? -1 : 1;
                // The basics have to move by the step before the column is put at its other bound.
                if (colMode_ != 0 && primalStep_ != 0.0) updateBasicValues();
                if (dir > 0)
                    setAtUpper(q);
                else
                    setAtLower(q);
                if (phase_ == 0) phase1Duals();
                count();
                continue;
            }
            // 10. Basis change.
            const int r = leavePos_;
            const double theta = primalStep_;
            // A step longer than the base tolerance ends the run. Bound flips leave it as it is.
            degenerateRun = std::fabs(theta) <= primalTolBase_ ? degenerateRun + 1 : 0;
            {
                // Detects a step so large that it swallows the old value: v = 1 and theta = 1e17
                // come back as 0, an error of 1. In that case the basic values are recomputed
                // rather than updated.
                const double v = nonbasicValue(q);
                if (needsRefactor() || std::fabs(((v + theta) - theta) - v) > p.tolx) U = 0;
            }
            V = (V && U && phase_ != 0 && (dualValid_ || redCostValid_)) ? 1 : 0;
            if (V || devexOn) {
                // The row belongs to the outgoing basis, so it has to be computed before the
                // factor is updated.
                computePivotRow();
                // The pivot is known from both column and row. If they disagree by more than the
                // tolerance, the factor is no longer accurate: a refactorization follows and the
                // weights start over.
                if (rowMode_ > 0 && std::fabs(pivot_ - pivotRow_.data[q]) > primalTol_) {
                    U = V = 0;
                    devexOn = false;
                }
            }
            // Saved now because the entering value overwrites this slot, while the leaving value
            // is still needed afterwards.
            const double xr = value_.data[r];
            // A failed update is not fatal; it falls through to the refactorization.
            if (U && !updateFactor()) U = 0;
            if (!U) {
                ++primalRefactors_;
                refactorNewBasis();
                if (status_ != kSxToBeIterated) break;
            }
            if (devexOn) {
                if (++devexCount % nPeriod == 0) {
                    devexOn = false;
                } else {
                    const double ratioW = W / pivot_;
                    if (rowMode_ > 0)
                        vec_max_scaled(ratioW, nNonbasic_, pivotRow_.data, devexWeight_.data);
                    else if (rowMode_ < 0)
                        vec_max_scaled_indexed(ratioW, pivotRowIdx_.count, pivotRowIdx_.data,
                                               pivotRowVal_.data, devexWeight_.data);
                    devexWeight_.data[q] = ratioW > 1.0 ? ratioW : 1.0;
                    // Flags are stored by position but belong to variables, so they trade places
                    // just as the two variables do.
                    const int f = refFlag_.data[r];
                    refFlag_.data[r] = refFlag_.data[nBasic_ + q];
                    refFlag_.data[nBasic_ + q] = f;
                }
            }
            if (V) {
                // This step brings the entering reduced cost to zero: dq = 3 and a pivot of 2 give
                // -1.5, and 3 - 1.5 * 2 = 0.
                dualStep_ = -dq / pivot_;
                updateDualsAfterPivot(dualValid_);
            }
            if (U) {
                // Read before the position is handed to the leaving variable, after which it would
                // no longer give the entering value.
                const double v = nonbasicValue(q);
                if (colMode_ != 0 && theta != 0.0) updateBasicValues();
                value_.data[r] = v + theta;
            }
            if (leaveDir_ >= 0)
                setPendingUpper(q);
            else
                setPendingLower(q);
            // The leaving variable takes over the entering position with the value it really
            // reached: 5 with theta = 2 and pivot 1.5 ends at 2.
            value_.data[nBasic_ + q] = xr - theta * pivot_;
            const int jl = head_.data[r];
            if (bound_class.fixed[boundType_.data[jl]] && q >= nSuperbasic_ && q != superPos_) {
                // A fixed leaving variable can never usefully re-enter, so its position is dropped
                // and the last one moves into the gap. last has to be taken before the call
                // shrinks nNonbasic_, and weights and flags then follow the same move.
                const int last = nNonbasic_ - 1;
                dropLeavingFixed();
                if (devexOn && last != q) {
                    devexWeight_.data[q] = devexWeight_.data[last];
                    refFlag_.data[nBasic_ + q] = refFlag_.data[nBasic_ + last];
                }
                devexWeight_.count = nNonbasic_;
                refFlag_.count = nBasic_ + nNonbasic_;
            } else {
                exchangeBasic();
            }
            // Has to wait for the exchange, since the values are solved for the new set of basics.
            if (!U) computeBasicValues();
            if (sxPrimalStepHook) sxPrimalStepHook(*this);
            if (phase_ == 0) {
                // A step can change which basics violate their bounds, and with them the phase 1
                // costs, so these duals are recomputed after each step.
                phase1Duals();
            } else if (!U || !V) {
                computeDuals();
                computeReducedCosts();
            }
            stepPrimalTolerance();
            count();
            continue;
        }

        // 12. Optimality check.
        ++checks;
        // Taken before the refactorization, so that the stall test below can compare values from
        // the old factor with those from the new one.
        if (phase_ == 0 && checks >= 2) M_prev = maxPrimalInfeasibility();
        if (luUpdates_ != 0) {
            ++primalRefactors_;
            refactor();
            if (status_ != kSxToBeIterated) break;
        }
        // Nonbasics have to rest on their final bounds first, because the basic values are solved
        // from them.
        settlePendingFlips();
        computeBasicValues();
        resetPrimalTolerance();
        bool inf = infeasCount_ > 0;
        // Keeps the phases from alternating forever: after the first check this call no longer
        // falls back to phase 1, and from the fifth on a small remaining violation is accepted as
        // feasible.
        if (checks >= 2) {
            if (phase_ != 0)
                inf = false;
            else if (checks >= 5 && maxInfeas_ < 100.0 * p.tolx)
                inf = false;
        }
        // In a branch-and-bound node, values outside their bounds by no
        // more than the rounding of the rows they are solved from (large
        // terms cancelling to a small value) are on their bounds as far as
        // the data tell.
        if (inf && mipLink_ && !quadMode_ && !infeasibleBeyondRounding()) inf = false;
        const int oldPhase = phase_;
        if ((phase_ != 0 && inf) || (phase_ == 0 && !inf)) {
            setPhase(phase_ == 0 ? 1 : 0);
            if (status_ != kSxToBeIterated) break;
            // status_ is still open here, so solveLoop carries on with the second phase.
            if (oldPhase == 0 && mode == 1) break;
        }
        if (inf) {
            phase1Duals();
        } else {
            computeDuals();
            computeReducedCosts();
        }
        // Measured with the smallest pricing tolerance but accepted up to toly, so pricing that
        // stopped on a coarse tolerance cannot pass for optimal.
        const double D = redCostValid_ ? maxDualInfeasibility(pricingTolMin_) : 0.0;
        if (D < p.toly) {
            if (inf)
                setStatus(kSxPrimalInfeasible);
            else
                setPhase(2);
            break;
        }
        // Phase 1 with candidates left ends only when its infeasibility
        // stands still between checks; one that moved (a refactorization
        // can uncover rounding in the basic values) goes on pricing.
        if (phase_ == 0 && inf && oldPhase == phase_ && checks >= 2) {
            if (std::fabs(maxInfeas_ - M_prev) < 10.0 * p.tolx) {
                setStatus(kSxPrimalInfeasible);
                break;
            }
        }
        devexOn = false;
        // A check counts as an iteration, so that a loop of nothing but checks still reaches the
        // limit.
        count();
    }
    devexWeight_.count = 0;
    return iters;
}

// Each round restores feasibility if needed, optionally removes flagged rows, then optimizes.
// Another round follows when widened bounds were restored, fixed basics were driven out or a
// quadratic solve left the status open.
void SxAD::solveLoop(int withCleanup) {
    for (;;) {
        if (timeUp()) return;
        const int n = collectInfeasible(primalTol_, infeasBelow_, infeasAbove_);
        if (n > 0) {
            setPhase(0);
            if (status_ != kSxToBeIterated) return;
            // The superbasic set is dropped for the feasibility phase; one
            // outside its bounds would then be a nonbasic the phase never
            // looks at, so it goes to the bound it violates first.
            if (releaseSuperbasics(primalTol_) > 0) computeBasicValues();
            superVar_ = superPos_ = -1;
            hessValid_ = 0;
            phase1Duals();
            primalLoop(1);
        } else {
            if (phase_ > 1) phase_ = 1;
            setPhase(1);
        }
        if (status_ != kSxToBeIterated) return;
        if (withCleanup && tightenOn_) {
            SxVec<int> rows;
            collectFlaggedRows(rows);
            if (rows.count > 0) {
                SxVec<int> result;
                int removed = 0;
                if (pairRemovalRows(rows, result, 0) != 0) {
                    removeRows(rows, result);
                    removed = 1;
                }
                if (!refactor()) return;
                // Pending flips come before the basic values for the same reason as in primalLoop.
                // Positions and the nonbasic copy are rebuilt only if rows were really removed.
                if (nPendLower_ + nPendUpper_ > 0) settlePendingFlips();
                computeBasicValues();
                if (removed) {
                    rebuildPositions();
                    setupNonbasicCopy();
                }
            }
        }
        if (quadMode_) {
            // The reduced-Hessian factor and the candidate are stale after
            // the phase-1 or cleanup work above.
            superVar_ = superPos_ = -1;
            hessState_ = 1;
            hessValid_ = 0;
            qpW_.clear();
            qpPrimalLoop();
            if (status_ != kSxToBeIterated) return;
            continue;
        }
        computeDuals();
        computeReducedCosts();
        primalLoop(2);
        // The restoring call has to stand first: with the operands swapped, a solve that ended
        // without an optimum would keep the widened bounds.
        if (restorePerturbedBounds(1) && status_ == kSxOptimal) {
            // Optimal for the widened bounds: go on from this basis on the
            // true ones (a feasibility phase first where the basics moved
            // outside them).
            resetStatus();
            continue;
        }
        if (!withCleanup || status_ != kSxOptimal) return;
        // A zero result ends the solve; otherwise the basis has changed and another round has to
        // confirm optimality.
        if (driveOutFixedBasics() == 0) return;
        resetStatus();
    }
}

void SxAD::perturbBasicBounds() {
    perturbDone_ = 1;
    perturbCol_.count = perturbLower_.count = perturbUpper_.count = 0;
    perturbMark_.zeros(numCols());
    perturbState_ = 0x9e3779b97f4a7c15ULL;
    const bool flags = basicFlag_.count >= nBasic_ && nBasic_ > 0;
    // Only bounds of basics are widened. The nonbasics stay on theirs, so the current point does
    // not move.
    for (int p = 0; p < nBasic_; ++p)
        if (!(flags && basicFlag_.data[p])) perturbColumn(head_.data[p]);
}

void SxAD::perturbColumn(int j) {
    // A column is widened at most once; a second time would save the widened bounds as if they
    // were the true ones.
    if (perturbMark_.data[j]) return;
    const int t = boundType_.data[j];
    if (bound_class.fixed[t] || !(bound_class.hasLower[t] || bound_class.hasUpper[t])) return;
    perturbMark_.data[j] = 1;
    // Each widening is 1e-5 .. 2e-5 of the bound's size (at least 1): far
    // above the feasibility tolerance, so that ties come apart, and small
    // enough that a short clean-up restores the true bounds. A fixed
    // generator keeps the solve repeatable.
    const double scale = 1e-5;
    uint64_t& state = perturbState_;
    // This xorshift needs a nonzero state, as zero would reproduce itself forever.
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    // The top 53 bits divided by 2^53 give a fraction below 1, so u lies in [1, 2).
    const double u = 1.0 + static_cast<double>(state >> 11) * (1.0 / 9007199254740992.0);
    // Both bounds are saved before either changes. A lower bound of 100 with u = 1.5 then drops by
    // 1e-5 * 1.5 * 101 = 0.001515.
    perturbCol_.push(j);
    perturbLower_.push(lower_.data[j]);
    perturbUpper_.push(upper_.data[j]);
    if (bound_class.hasLower[t]) lower_.data[j] -= scale * u * (1.0 + std::fabs(lower_.data[j]));
    if (bound_class.hasUpper[t]) upper_.data[j] += scale * u * (1.0 + std::fabs(upper_.data[j]));
}

int SxAD::restorePerturbedBounds(int recompute) {
    // The result tells whether anything had been widened, which solveLoop uses to decide on
    // another round.
    if (perturbCol_.count == 0) return 0;
    for (int t = 0; t < perturbCol_.count; ++t) {
        const int j = perturbCol_.data[t];
        lower_.data[j] = perturbLower_.data[t];
        upper_.data[j] = perturbUpper_.data[t];
    }
    perturbCol_.count = perturbLower_.count = perturbUpper_.count = 0;
    perturbMark_.count = 0;
    if (!recompute) return 1;
    // Nonbasics on a widened bound read the true one now; the basic values
    // follow from them.
    settlePendingFlips();
    if (luUpdates_ < 0 && !refactor()) return 1;
    computeBasicValues();
    return 1;
}

// Tries to remove small bound violations left at an optimum with a short dual simplex run under a
// much tighter tolerance. The new basis is kept only if it passes both primal and dual tests;
// otherwise the saved one is reinstated.
void SxAD::settleCrossedBasics() {
    if (status_ != kSxOptimal || quadMode_ || nBasic_ == 0 || nSuperbasic_ > 0) return;
    double size = 1.0;
    for (int k = 0; k < nBasic_; ++k) size = std::fmax(size, std::fabs(value_.data[k]));
    // The tolerance follows the largest basic value: a size of 1000 gives 1e-8.
    const double tight = 1e-11 * size;
    if (maxPrimalInfeasibility() <= tight) return;
    SxBasis saved;
    saveBasis(saved);
    const double savedTol = primalTol_;
    const int savedLimit = iterLimitDual_, savedPhase = phase_;
    // 200 basics allow 70 iterations; a lower nonnegative limit already in force still holds.
    const int limit = 50 + nBasic_ / 10;
    primalTol_ = tight;
    iterLimitDual_ = iterLimitDual_ >= 0 && iterLimitDual_ < limit ? iterLimitDual_ : limit;
    status_ = kSxToBeIterated;
    computeDuals();
    computeReducedCosts();
    dualLoop();
    // Put back before the outcome is judged, so each way out leaves the caller's settings in
    // place.
    primalTol_ = savedTol;
    iterLimitDual_ = savedLimit;
    if (status_ == kSxOptimal && (luUpdates_ == 0 || refactor())) {
        // Judged on values and multipliers from a fresh factor.
        computeBasicValues();
        computeDuals();
        computeReducedCosts();
        if (maxPrimalInfeasibility() <= tight && maxDualInfeasibility(pricingTolMin_) < prm_->toly) return;
    }
    // Back to the basis the solve ended on.
    loadBasis(saved);
    setupNonbasicCopy();
    // The optimal status returns only at the end, once the old basis has been factored again; a
    // failed refactorization leaves without it.
    status_ = kSxToBeIterated;
    if (!refactor()) return;
    computeBasicValues();
    computeDuals();
    computeReducedCosts();
    phase_ = savedPhase;
    status_ = kSxOptimal;
}

// Solves on from the current basis with tightening switched off, after going back to the given
// bounds for modes 1 and 2 and activating all rows. The tightening switch is restored on both
// exits.
void SxAD::polish(int mode) {
    const int savedTighten = tightenOn_;
    tightenOn_ = 0;
    status_ = kSxToBeIterated;
    phase_ = 1;
    if ((mode == 1 || mode == 2) && givenType_.count > 0) {
        // Nonbasics keep their values, not their bound statuses: a bound
        // tightening put in place may not exist in the given bounds.
        for (int k = nSuperbasic_; k < nNonbasic_; ++k) makeValued(k);
        // The fixed values have to be read off before the given bounds are committed, since that
        // can change lower_.
        SxVec<double> fixedValues;
        for (int t = 0; t < fixedOther_.count; ++t) fixedValues.push(lower_.data[fixedOther_.data[t]]);
        if (mode == 1)
            commitGivenBounds();
        else
            commitGivenContinuousBounds();
        // Each nonbasic still carries its value and is now placed anew with respect to the given
        // bounds.
        for (int k = nSuperbasic_; k < nNonbasic_; ++k)
            placeNonbasic(k, head_.data[nBasic_ + k], primalTol_);
        releaseUnfixedColumns(fixedValues);
    }
    if (activeRows_.count < numRows()) {
        const int before = status_;
        activateAllRows();
        if (status_ != before) {
            tightenOn_ = savedTighten;
            return;
        }
    }
    initRowFlags();
    computeBasicValues();
    // Runs without the row clean-up and without driving out fixed basics.
    solveLoop(0);
    tightenOn_ = savedTighten;
}

// Columns held out of the problem as fixed whose bounds no longer fix them
// come back as nonbasics at their fixed values.
void SxAD::releaseUnfixedColumns(const SxVec<double>& otherValues) {
    SxVec<int> vars;
    SxVec<double> vals;
    // Both lists are compacted in place; kept never passes t, so no entry is overwritten before it
    // is read. otherValues is indexed by the original t and must match fixedOther_ as it stood on
    // entry.
    for (SxVec<int>* list : {&fixedZero_, &fixedOther_}) {
        int kept = 0;
        for (int t = 0; t < list->count; ++t) {
            const int j = list->data[t];
            if (bound_class.fixed[boundType_.data[j]]) {
                list->data[kept++] = j;
                continue;
            }
            vars.push(j);
            vals.push(list == &fixedZero_ ? 0.0 : otherValues.data[t]);
        }
        list->count = kept;
    }
    if (vars.count == 0) return;
    clearFixedMaps();
    // Remembers where the appended columns start, as the call raises nNonbasic_.
    const int k0 = nNonbasic_;
    appendNonbasic(vars.count, vars.data, primalTol_);
    for (int t = 0; t < vars.count; ++t) {
        const int k = k0 + t;
        // The position is made to carry a value first, then gets the fixed one, and only then is
        // placed against its new bounds.
        makeValued(k);
        value_.data[nBasic_ + k] = vals.data[t];
        placeNonbasic(k, vars.data[t], primalTol_);
    }
}
