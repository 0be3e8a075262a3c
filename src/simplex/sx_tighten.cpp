// Reduced-cost tightening after an optimal node LP: a nonbasic column at a
// bound with reduced cost d can move at most G/|d| away from that bound
// before the objective reaches the incumbent (gap G). New bounds apply only
// when they are tighter than the present ones.
#include <cmath>

#include "simplex/mip_dat.h"
#include "front/numeric_utils.h"
#include "simplex/sx_ad.h"

namespace {

bool twoSided(int code) { return bound_class.twoSided[code] != 0; }

}  // namespace

// Second-kind column above its threshold at the lower bound: a continuous
// upper bound newU.
void SxAD::rcSecondUpperContinuous(int j, double newU) {
    if (twoSided(boundType_.data[j])) {
        // The step is measured from the old bound and so is passed on before upper_ changes: from
        // 10 to 7 it is -3. A gain of minBoundMove_ or less is not taken.
        if (newU - upper_.data[j] < -minBoundMove_) {
            activityUpperShift(j, newU - upper_.data[j]);
            boundType_.data[j] = 1;
            upper_.data[j] = newU;
        }
    } else if (!beyondRadx(newU)) {
        activityUpperDirty(j);
        boundType_.data[j] = 1;
        upper_.data[j] = newU;
    }
}

// Derives an upper bound from lower + G/d. The codes split three ways: below 5 continuous, 5 to 13
// integer, 14 and up second kind. d must be positive, which the caller's test d >= tau ensures for
// tau > 0. With G = 6, d = 2 and lower 1, a continuous column gets upper 4.
void SxAD::rcAtLower(int j, double G, double d) {
    const int code = boundType_.data[j];
    const double g = G / d;
    if (code < 5) {
        const double newU = lower_.data[j] + g;
        if (beyondRadx(newU)) return;
        if (twoSided(code)) {
            if (!(upper_.data[j] - newU > minBoundMove_)) return;
            if (fixAtLowerIfNarrow(j, g)) return;
            activityUpperShift(j, newU - upper_.data[j]);
            upper_.data[j] = newU;
        } else {
            if (fixAtLowerIfNarrow(j, g)) return;
            activityUpperDirty(j);
            boundType_.data[j] = 1;
            upper_.data[j] = newU;
        }
        return;
    }
    const bool second = code >= 14;
    const int t = second ? secondKindThreshold(j) : 0;
    const double tau = mipLink_ ? mipLink_->intTol_ : 0.0;
    // A second-kind column whose lower bound is at or above its threshold is
    // continuous there: no integer fixing.
    const bool continuousHere = second && !(lower_.data[j] < t - tau);
    // With G < d not even one unit step fits into the gap, so a column bound to integers has to
    // stay at its lower bound.
    if (G < d && !continuousHere) {
        fixIntegerAtLower(j);
        return;
    }
    // For codes 8 and 9 fixing is the only gain; with G >= d they keep their bounds.
    if (code == 8 || code == 9) return;
    if (!second) {
        IntBound k = 0;
        int flag = 0;
        // Only whole steps count: G = 7 and d = 2 give g = 3.5 and k = 3, and a lower bound of 2
        // makes the new upper bound 5.
        floor_tol_flag(g, integralTol_, &k, &flag);
        if (flag < 0) return;
        k += intLo(j);
        if (twoSided(code)) {
            if (k >= intUp(j)) return;
            activityUpperShiftInt(j, k - intUp(j));
        } else {
            activityUpperDirty(j);
        }
        upper_.data[j] = k;
        setIntUp(j, k);
        boundType_.data[j] = int_bound_code(intLo(j), k);
        return;
    }
    const double newU = (continuousHere ? lower_.data[j] : intLo(j)) + g;
    // Up to the threshold the column takes integers, so the bound is rounded down; beyond it the
    // bound stays as computed. With threshold 5 and lower 0, g = 3.4 gives 3 and g = 6.4 gives
    // 6.4.
    if (!continuousHere && atOrBelowThreshold(j, newU)) {
        IntBound k = 0;
        int flag = 0;
        floor_tol_flag(g, integralTol_, &k, &flag);
        if (flag < 0) return;
        k += intLo(j);
        if (twoSided(code)) {
            if (!(k < upper_.data[j])) return;
            activityUpperShift(j, k - upper_.data[j]);
        } else {
            activityUpperDirty(j);
        }
        upper_.data[j] = k;
        setIntUp(j, k);
        boundType_.data[j] = int_bound_code(intLo(j), k);
        return;
    }
    rcSecondUpperContinuous(j, newU);
}

// Mirror of rcAtLower for negative d: raises the lower bound towards upper - G/|d|. For the second
// kind the upper bound may lie in the continuous part while the new lower bound falls among the
// integers, so the place of newL decides the rounding.
void SxAD::rcAtUpper(int j, double G, double d) {
    const int code = boundType_.data[j];
    const double ad = std::fabs(d);
    const double g = G / ad;
    if (code < 5) {
        const double newL = upper_.data[j] - g;
        if (beyondRadx(newL)) return;
        if (twoSided(code)) {
            if (!(newL - lower_.data[j] > minBoundMove_)) return;
            if (fixAtUpperIfNarrow(j, g)) return;
            activityLowerShift(j, newL - lower_.data[j]);
            lower_.data[j] = newL;
        } else {
            if (fixAtUpperIfNarrow(j, g)) return;
            activityLowerDirty(j);
            boundType_.data[j] = 1;
            lower_.data[j] = newL;
        }
        return;
    }
    if (code < 14) {
        if (G < ad) {
            fixIntegerAtUpper(j);
            return;
        }
        if (code == 8 || code == 9) return;
        IntBound k = 0;
        int flag = 0;
        floor_tol_flag(g, integralTol_, &k, &flag);
        if (flag < 0) return;
        // With upper 9, G = 7 and |d| = 2, three whole steps fit and the lower bound becomes 6.
        k = intUp(j) - k;
        if (twoSided(code)) {
            if (k <= intLo(j)) return;
            activityLowerShiftInt(j, k - intLo(j));
        } else {
            activityLowerDirty(j);
        }
        lower_.data[j] = k;
        setIntLo(j, k);
        boundType_.data[j] = int_bound_code(k, intUp(j));
        return;
    }
    const int t = secondKindThreshold(j);
    const double newL = upper_.data[j] - g;
    if (atOrBelowThreshold(j, newL)) {
        IntBound k = 0;
        int flag = 0;
        // Rounded up, as a lower bound among integers: 3.4 becomes 4. If k reaches the threshold,
        // what remains of the range is continuous, hence code 1 below.
        ceil_tol_flag(newL, integralTol_, &k, &flag);
        if (flag < 0) return;
        if (twoSided(code)) {
            if (k <= intLo(j)) return;
            activityLowerShiftInt(j, k - intLo(j));
            if (k == t) boundType_.data[j] = 1;
        } else {
            activityLowerDirty(j);
            if (k == t)
                boundType_.data[j] = 1;
            else if (code == 17)
                boundType_.data[j] = 14;
            else if (code == 18)
                boundType_.data[j] = 15;
        }
        lower_.data[j] = k;
        setIntLo(j, k);
        return;
    }
    if (twoSided(code) ? !(newL - lower_.data[j] > minBoundMove_) : beyondRadx(newL)) return;
    // Compares G/|d| with the tolerances without dividing. A tiny gap fixes the column at its
    // upper bound; a clearly negative one means the objective is already past the incumbent, so
    // the node is given up as infeasible.
    if (G >= activityTol_ * ad) {
        if (twoSided(code))
            activityLowerShift(j, newL - lower_.data[j]);
        else
            activityLowerDirty(j);
        boundType_.data[j] = 1;
        lower_.data[j] = newL;
    } else if (G < -primalTol_ * ad) {
        failInfeasible();
    } else {
        fixAtUpper(j);
    }
}

// Returns by how much sweepTightenings_ grew. Superbasics are skipped, and a reduced cost is used
// only if its sign holds the column at its bound and its size is at least tau. The loop limits are
// read anew on each pass because a fixing shortens the header.
int SxAD::reducedCostTightening(double G, double tau) {
    const float t0 = prm_->statMode_ ? cpu_seconds() : 0.0f;
    const int before = sweepTightenings_;
    int t = nSuperbasic_;
    while (t < nNonbasic_ && t < redCost_.count && status_ != kSxPrimalInfeasible) {
        const int j = head_.data[nBasic_ + t];
        const int s = nbStatus_.data[t];
        const double d = redCost_.data[t];
        if (colKind_.data[j] <= 0) {
            if ((s == kNbLower || s == kNbPendLower) && d >= tau)
                rcAtLower(j, G, d);
            else if ((s == kNbUpper || s == kNbPendUpper) && -d >= tau)
                rcAtUpper(j, G, d);
        }
        // A fixing drops the position and moves the last one into it.
        if (t < nNonbasic_ && head_.data[nBasic_ + t] == j) ++t;
    }
    if (prm_->statMode_) {
        add_elapsed(t0, &postsolveTime_);
        postsolveCalls_ += 1;
    }
    return sweepTightenings_ - before;
}
