// Bound changes of one column and the incremental upkeep of the row
// activity bounds. Bounds only tighten here; every change keeps the code,
// the integer bounds and the activity record consistent and reports
// infeasibility through status -1.
#include <climits>
#include <cmath>

#include "simplex/bound_triples.h"
#include "simplex/mip_dat.h"
#include "front/numeric_utils.h"
#include "simplex/sx_ad.h"

namespace {

// The class tables are indexed by the bound code without a range check, so the code must be valid
// before any of these helpers is called.
bool hasLower(int code) { return bound_class.hasLower[code] != 0; }
bool hasUpper(int code) { return bound_class.hasUpper[code] != 0; }
bool twoSided(int code) { return bound_class.twoSided[code] != 0; }
bool isFixed(int code) { return bound_class.fixed[code] != 0; }
// Codes 0 to 4 belong to continuous columns and codes from 5 up to integer ones. From 14 on they
// mark the second kind, whose bounds are integral up to a threshold and may be fractional above
// it.
bool isContinuous(int code) { return code < 5; }

// A difference that is exactly 0 or not a number counts as 0.
double clean_diff(double d) { return (d == 0.0 || std::isnan(d)) ? 0.0 : d; }


}  // namespace

// ---- small services ----

int SxAD::failInfeasible() {
    // Only the status is recorded; bounds and activities stay as they are. The callers therefore
    // test for a conflict before they write anything and stop after this call.
    status_ = kSxPrimalInfeasible;
    return -1;
}

// Maps a row to its slot in the activity arrays. A flagged row or a position past the status array
// gives -1. A negative result of rowPosOf passes the range test and is returned as it is, so
// callers test p >= 0.
int SxAD::activityPos(int r) const {
    if (rowFlag_.count > r && rowFlag_.data[r] != 0) return -1;
    const int p = rowPosOf(r);
    return p < rowMinStatus_.count ? p : -1;
}

// Hands f the activity slot, not the row number, together with the coefficient. Rows without a
// slot are passed over, so the update lambdas can index the arrays directly. With no matrix, or a
// column beyond it, nothing is visited.
template <class F>
void SxAD::forColumnEntries(int j, F f) {
    if (!A_ || j >= A_->nCols()) return;
    const int* r = A_->colRows(j);
    const double* a = A_->colValues(j);
    const int n = A_->count.data[j];
    for (int k = 0; k < n; ++k) {
        const int p = activityPos(r[k]);
        if (p >= 0) f(p, a[k]);
    }
}

// The change sets are optional and may cover fewer columns than exist; a column outside the set is
// not recorded.
void SxAD::noteLowerRaised(int j) {
    if (lowerRaised_ && j < lowerRaised_->position.count) lowerRaised_->insert(j);
}

void SxAD::noteUpperLowered(int j) {
    if (upperLowered_ && j < upperLowered_->position.count) upperLowered_->insert(j);
}

// The integer bound arrays may be shorter than the column range. Reads then convert the double
// bound, and the setters below skip the write, so lower_ and upper_ must be kept current for every
// column.
IntBound SxAD::intLo(int j) const {
    return intLower_.count > j ? intLower_.data[j] : to_int_bound(lower_.data[j]);
}

IntBound SxAD::intUp(int j) const {
    return intUpper_.count > j ? intUpper_.data[j] : to_int_bound(upper_.data[j]);
}

void SxAD::setIntLo(int j, IntBound v) {
    if (intLower_.count > j) intLower_.data[j] = v;
}

void SxAD::setIntUp(int j, IntBound v) {
    if (intUpper_.count > j) intUpper_.data[j] = v;
}

void SxAD::setIntegerBounds(int j, IntBound l, IntBound u) {
    setIntLo(j, l);
    setIntUp(j, u);
}

int SxAD::isSecondKind(int j) const { return boundType_.data[j] >= 14 ? 1 : 0; }

// Follows column j to its integer position, then to its class index, then to the parameter. Any
// break in that chain gives INT_MAX, so the column is handled as integral over its whole ordinary
// range.
int SxAD::secondKindThreshold(int j) const {
    const MipDat* m = mipLink_;
    if (!m || j >= m->colPosition_.count) return INT_MAX;
    const int p = m->colPosition_.data[j];
    if (p < 0 || p >= m->classIndex_.count) return INT_MAX;
    const int k = m->classIndex_.data[p];
    return (k >= 0 && k < m->semiParam_.count) ? m->semiParam_.data[k] : INT_MAX;
}

// The tolerance belongs to the integral side: with threshold 5 and tolerance 0.001, 5.0005 still
// counts as at the threshold and 5.5 as above it.
int SxAD::atOrBelowThreshold(int j, double x) const {
    const double tau = mipLink_ ? mipLink_->intTol_ : 0.0;
    return x - secondKindThreshold(j) <= tau ? 1 : 0;
}

int SxAD::aboveThreshold(int j, double x) const {
    return isSecondKind(j) && !atOrBelowThreshold(j, x) ? 1 : 0;
}

// Returns 1 for a column of class 0. Its activity can be updated with the bare coefficient,
// because the distance between its bounds 0 and 1 is one.
int SxAD::binaryShortcut(int j) const {
    const MipDat* m = mipLink_;
    return (m && j < m->nCols_ && j < m->colClass_.count && m->colClass_.data[j] == 0) ? 1 : 0;
}

void SxAD::noteChangedInteger(int j) {
    const MipDat* m = mipLink_;
    if (!changedIntsOn_ || !changedInts_ || !m || j >= m->nCols_ || j >= m->colPosition_.count)
        return;
    // The set is indexed by the column's integer position, not by j; a negative position means
    // there is nothing to record.
    const int p = m->colPosition_.data[j];
    if (p >= 0 && p < changedInts_->position.count) changedInts_->insert(p);
}

// Overwrites the code and both bound records, so any activity update must run before it: those
// updates measure the move from the old bounds and choose their rule by the old code.
void SxAD::setFixedInteger(int j, IntBound v) {
    boundType_.data[j] = fixed_int_code(v);
    lower_.data[j] = upper_.data[j] = static_cast<double>(v);
    setIntegerBounds(j, v, v);
}

// ---- incremental row activity ----

void SxAD::activityUpperDirty(int j) {
    countTightening();
    // An upper bound feeds the maximum activity through nonnegative coefficients and the minimum
    // through negative ones. Only that side is marked -2, which stops later shifts from adding to
    // a sum that is no longer maintained.
    forColumnEntries(j, [&](int p, double a) {
        (a >= 0.0 ? rowMaxStatus_ : rowMinStatus_).data[p] = -2;
    });
    noteUpperLowered(j);
}

void SxAD::activityLowerDirty(int j) {
    countTightening();
    // Mirror of the upper case: a lower bound feeds the minimum through nonnegative coefficients
    // and the maximum through negative ones.
    forColumnEntries(j, [&](int p, double a) {
        (a >= 0.0 ? rowMinStatus_ : rowMaxStatus_).data[p] = -2;
    });
    noteLowerRaised(j);
}

void SxAD::activityUpperShift(int j, double d) {
    // A shift rejected by beyondRadx is not added to the sums; the side is marked stale instead.
    // The test comes before countTightening because the dirty update counts the change itself.
    if (beyondRadx(d)) {
        activityUpperDirty(j);
        return;
    }
    countTightening();
    // d is the new bound minus the old one. If an upper bound drops from 10 to 7, d is -3: a
    // coefficient 2 changes the maximum by -6, and a coefficient -2 raises the minimum by 6.
    forColumnEntries(j, [&](int p, double a) {
        int& st = (a > 0.0 ? rowMaxStatus_ : rowMinStatus_).data[p];
        // A status above zero means the stored sum is current and can be shifted in place; with
        // any other status there is no valid sum to adjust.
        if (st > 0)
            (a > 0.0 ? rowMaxAct_ : rowMinAct_).data[p] += a * d;
        else
            st = -2;
    });
    noteUpperLowered(j);
}

void SxAD::activityUpperShiftInt(int j, IntBound d) { activityUpperShift(j, static_cast<double>(d)); }

void SxAD::activityLowerShift(int j, double d) {
    if (beyondRadx(d)) {
        activityLowerDirty(j);
        return;
    }
    countTightening();
    // For a lower bound raised from 1 to 4, d is 3: a coefficient 2 raises the minimum by 6, and a
    // coefficient -2 changes the maximum by -6.
    forColumnEntries(j, [&](int p, double a) {
        int& st = (a > 0.0 ? rowMinStatus_ : rowMaxStatus_).data[p];
        if (st > 0)
            (a > 0.0 ? rowMinAct_ : rowMaxAct_).data[p] += a * d;
        else
            st = -2;
    });
    noteLowerRaised(j);
}

void SxAD::activityLowerShiftInt(int j, IntBound d) { activityLowerShift(j, static_cast<double>(d)); }

void SxAD::activityBinaryToZero(int j) {
    countTightening();
    forColumnEntries(j, [&](int p, double a) {
        // Only the end of the range that counted the column at 1 moves. For coefficient -3 the
        // minimum contained -3, and subtracting it adds 3; for coefficient 3 the maximum loses 3.
        if (a < 0.0) {
            if (rowMinStatus_.data[p] >= 1) rowMinAct_.data[p] -= a;
        } else if (rowMaxStatus_.data[p] >= 1) {
            rowMaxAct_.data[p] -= a;
        }
        // Both statuses fall, even on the side whose sum did not move, because the column no
        // longer contributes a range to the row. The sums are adjusted first, as that step tests
        // the old status.
        rowMinStatus_.data[p] -= 1;
        rowMaxStatus_.data[p] -= 1;
    });
    noteUpperLowered(j);
}

void SxAD::activityBinaryToOne(int j) {
    countTightening();
    forColumnEntries(j, [&](int p, double a) {
        // The end that counted the column at 0 now has to include the coefficient: the minimum for
        // a nonnegative one, the maximum for a negative one. The other end already counted it at
        // 1.
        if (a >= 0.0) {
            if (rowMinStatus_.data[p] >= 1) rowMinAct_.data[p] += a;
        } else if (rowMaxStatus_.data[p] >= 1) {
            rowMaxAct_.data[p] += a;
        }
        rowMinStatus_.data[p] -= 1;
        rowMaxStatus_.data[p] -= 1;
    });
    noteLowerRaised(j);
}

namespace {

// Upper rule with delta: the upper bound's side gains a * delta; both
// statuses fall by one. Lower rule likewise on the lower bound's side.
struct ActivityRefs {
    int* minSt;
    int* maxSt;
    double* minAct;
    double* maxAct;
};

inline void upper_rule(const ActivityRefs& r, int p, double a, double delta) {
    if (a >= 0.0) {
        if (r.maxSt[p] > 0) r.maxAct[p] += a * delta;
    } else if (r.minSt[p] > 0) {
        r.minAct[p] += a * delta;
    }
    r.minSt[p] -= 1;
    r.maxSt[p] -= 1;
}

inline void lower_rule(const ActivityRefs& r, int p, double a, double delta) {
    if (a >= 0.0) {
        if (r.minSt[p] > 0) r.minAct[p] += a * delta;
    } else if (r.maxSt[p] > 0) {
        r.maxAct[p] += a * delta;
    }
    r.minSt[p] -= 1;
    r.maxSt[p] -= 1;
}

}  // namespace

void SxAD::activityLowerToUpper(int j) {
    countTightening();
    const ActivityRefs R{rowMinStatus_.data, rowMaxStatus_.data, rowMinAct_.data, rowMaxAct_.data};
    // The width upper minus lower is meaningful only when both bounds exist. Otherwise no sum is
    // shifted and only the statuses fall. The old bounds must still be in place here, so callers
    // overwrite them afterwards.
    if (twoSided(boundType_.data[j])) {
        const double d = upper_.data[j] - lower_.data[j];
        forColumnEntries(j, [&](int p, double a) { lower_rule(R, p, a, d); });
    } else {
        forColumnEntries(j, [&](int p, double) {
            R.minSt[p] -= 1;
            R.maxSt[p] -= 1;
        });
    }
    noteLowerRaised(j);
}

void SxAD::activityUpperToLower(int j) {
    countTightening();
    const ActivityRefs R{rowMinStatus_.data, rowMaxStatus_.data, rowMinAct_.data, rowMaxAct_.data};
    if (twoSided(boundType_.data[j])) {
        // The difference is negative or zero, since the upper bound comes down to the lower one.
        // For bounds 2 and 5 and coefficient 4, the maximum changes by -12 and meets the
        // contribution of the lower bound.
        const double d = lower_.data[j] - upper_.data[j];
        forColumnEntries(j, [&](int p, double a) { upper_rule(R, p, a, d); });
    } else {
        forColumnEntries(j, [&](int p, double) {
            R.minSt[p] -= 1;
            R.maxSt[p] -= 1;
        });
    }
    noteUpperLowered(j);
}

namespace {

// Fixing at a value: dl = value - lower, du = value - upper, by the class
// of the code. Calls back for the change sets (1 lower, 2 upper, 3 both).
template <class Walk>
int fix_activity(int code, double dl, double du, const ActivityRefs& R, Walk walk) {
    auto both_minus = [&](int p, double) {
        R.minSt[p] -= 1;
        R.maxSt[p] -= 1;
    };
    if (twoSided(code)) {
        // The column already has both bounds at the value, so neither sums nor statuses change and
        // no change set is told. Lowering the statuses here would count the column out a second
        // time.
        if (dl == 0.0 && du == 0.0) return 0;
        if (dl == 0.0) {
            walk([&](int p, double a) { upper_rule(R, p, a, du); });
            return 2;
        }
        if (du == 0.0) {
            walk([&](int p, double a) { lower_rule(R, p, a, dl); });
            return 1;
        }
        // Both ends move. For bounds 0 and 4, value 3 and coefficient 2, dl is 3 and du is -1: the
        // contribution to the minimum goes from 0 to 6 and to the maximum from 8 to 6, so the two
        // meet.
        walk([&](int p, double a) {
            if (R.minSt[p] > 0) {
                R.minAct[p] += a * (a >= 0.0 ? dl : du);
                R.minSt[p] -= 1;
            } else {
                // With no current sum there is nothing to shift, and the side is set to the stale
                // mark rather than counted down.
                R.minSt[p] = -2;
            }
            if (R.maxSt[p] > 0) {
                R.maxAct[p] += a * (a >= 0.0 ? du : dl);
                R.maxSt[p] -= 1;
            } else {
                R.maxSt[p] = -2;
            }
        });
        return 3;
    }
    // Only a lower bound exists here, so du has no meaning and is not used. When the value equals
    // that bound, the sums stay and the fixing is reported as a new upper bound alone.
    if (hasLower(code)) {
        if (dl == 0.0) {
            walk(both_minus);
            return 2;
        }
        walk([&](int p, double a) { lower_rule(R, p, a, dl); });
        return 3;
    }
    if (hasUpper(code)) {
        if (du == 0.0) {
            walk(both_minus);
            return 1;
        }
        walk([&](int p, double a) { upper_rule(R, p, a, du); });
        return 3;
    }
    walk(both_minus);
    return 3;
}

}  // namespace

void SxAD::activityFixInteger(int j, IntBound v) {
    countTightening();
    const ActivityRefs R{rowMinStatus_.data, rowMaxStatus_.data, rowMinAct_.data, rowMaxAct_.data};
    // Taken from the integer bounds, so the differences are exact integers before conversion. A
    // missing bound yields a meaningless difference, which fix_activity ignores by testing the
    // code first.
    const double dl = static_cast<double>(v - intLo(j));
    const double du = static_cast<double>(v - intUp(j));
    const int sets = fix_activity(boundType_.data[j], dl, du, R,
                                  [&](auto f) { forColumnEntries(j, f); });
    if (sets & 1) noteLowerRaised(j);
    if (sets & 2) noteUpperLowered(j);
}

void SxAD::activityFix(int j, double x) {
    countTightening();
    const ActivityRefs R{rowMinStatus_.data, rowMaxStatus_.data, rowMinAct_.data, rowMaxAct_.data};
    // Cleaning the differences matters because fix_activity compares them with exactly 0 to find
    // the bound that does not move, and a NaN would otherwise spread into the row sums.
    const double dl = clean_diff(x - lower_.data[j]);
    const double du = clean_diff(x - upper_.data[j]);
    const int sets = fix_activity(boundType_.data[j], dl, du, R,
                                  [&](auto f) { forColumnEntries(j, f); });
    if (sets & 1) noteLowerRaised(j);
    if (sets & 2) noteUpperLowered(j);
}

// ---- continuous fixings and room tests ----
// A column that is already fixed at the bound it would be fixed at is left
// alone: fixing it again would count it out of its rows twice.

void SxAD::fixAtLower(int j) {
    if (isFixed(boundType_.data[j]) && upper_.data[j] == lower_.data[j]) return;
    // The update needs the old upper bound and the old code, so it comes before both are
    // overwritten.
    if (tightenOn_) activityUpperToLower(j);
    boundType_.data[j] = 0;
    upper_.data[j] = lower_.data[j];
    dropIfFixedNonbasic(j);
}

void SxAD::fixAtUpper(int j) {
    if (isFixed(boundType_.data[j]) && upper_.data[j] == lower_.data[j]) return;
    if (tightenOn_) activityLowerToUpper(j);
    boundType_.data[j] = 0;
    lower_.data[j] = upper_.data[j];
    dropIfFixedNonbasic(j);
}

// Unlike fixAtLower and fixAtUpper, this updates the activities whether or not tightening is on. A
// direction of 0 counts as upward.
void SxAD::fixAtBound(int j, int dir) {
    if (isFixed(boundType_.data[j]) && upper_.data[j] == lower_.data[j]) return;
    if (dir >= 0) {
        activityLowerToUpper(j);
        lower_.data[j] = upper_.data[j];
    } else {
        activityUpperToLower(j);
        upper_.data[j] = lower_.data[j];
    }
    boundType_.data[j] = 0;
    dropIfFixedNonbasic(j);
}

// d is the remaining room. At activityTol_ or more the column is left alone and the result is 0;
// down to -primalTol_ it is fixed and the result is 1; below that the room is truly negative and
// the result is -1.
int SxAD::fixAtLowerIfNarrow(int j, double d) {
    if (d >= activityTol_) return 0;
    if (d >= -primalTol_) {
        fixAtLower(j);
        return 1;
    }
    return failInfeasible();
}

int SxAD::fixAtUpperIfNarrow(int j, double d) {
    if (d >= activityTol_) return 0;
    if (d >= -primalTol_) {
        fixAtUpper(j);
        return 1;
    }
    return failInfeasible();
}

// Returns 1 when the new upper bound x was dealt with here, by a fixing or by reporting
// infeasibility, so callers must stop on 1 and cannot read it as success. With 0 the bound still
// has to be applied.
int SxAD::upperAtLower(int j, double x) {
    if (!hasLower(boundType_.data[j]) || x - lower_.data[j] >= activityTol_) return 0;
    if (x - lower_.data[j] >= -primalTol_)
        fixAtLower(j);
    else
        failInfeasible();
    return 1;
}

int SxAD::lowerAtUpper(int j, double x) {
    if (!hasUpper(boundType_.data[j]) || upper_.data[j] - x >= activityTol_) return 0;
    if (upper_.data[j] - x >= -primalTol_)
        fixAtUpper(j);
    else
        failInfeasible();
    return 1;
}

void SxAD::fixContinuous(int j, double x) {
    // Values close to a bound are snapped to that bound, and values beyond it fail. What gets past
    // this line lies inside the existing bounds by at least activityTol_.
    if (upperAtLower(j, x) || lowerAtUpper(j, x)) return;
    if (tightenOn_) activityFix(j, x);
    boundType_.data[j] = 0;
    lower_.data[j] = upper_.data[j] = x;
    dropIfFixedNonbasic(j);
}

// ---- integer and 0/1 fixings ----

void SxAD::fixBinary(int j, int v) {
    if (v == 1) {
        if (tightenOn_) activityBinaryToOne(j);
    } else if (v == 0) {
        if (tightenOn_) activityBinaryToZero(j);
    } else {
        // Callers pass -1 for an integer that is neither 0 nor 1, so the conflict is reported here
        // before any record changes.
        failInfeasible();
        return;
    }
    setFixedInteger(j, v);
    dropIfFixedNonbasic(j);
    noteChangedInteger(j);
}

void SxAD::fixBinaryByDirection(int j, int dir) {
    if (isFixed(boundType_.data[j])) return;
    if (binaryShortcut(j)) {
        if (dir >= 0)
            activityBinaryToOne(j);
        else
            activityBinaryToZero(j);
    } else if (dir >= 0) {
        activityLowerToUpper(j);
    } else {
        activityUpperToLower(j);
    }
    // The value comes from the direction and not from the stored bounds, so a column without the
    // shortcut must also have bounds 0 and 1 when it is passed in.
    setFixedInteger(j, dir >= 0 ? 1 : 0);
    dropIfFixedNonbasic(j);
    noteChangedInteger(j);
}

// Fixes an integer column at its lower (dir < 0) or upper bound; the
// activity update runs when forced or while tightening is on.
void SxAD::fixIntegerSide(int j, int dir, int force) {
    if (isFixed(boundType_.data[j])) return;
    const bool act = force || tightenOn_;
    if (binaryShortcut(j)) {
        if (act) {
            if (dir >= 0)
                activityBinaryToOne(j);
            else
                activityBinaryToZero(j);
        }
        setFixedInteger(j, dir >= 0 ? 1 : 0);
    } else {
        if (act) {
            if (dir >= 0)
                activityLowerToUpper(j);
            else
                activityUpperToLower(j);
        }
        // The value has to be read before setIntegerBounds overwrites both integer bounds with it.
        const IntBound v = dir >= 0 ? intUp(j) : intLo(j);
        boundType_.data[j] = fixed_int_code(v);
        if (dir >= 0)
            lower_.data[j] = upper_.data[j];
        else
            upper_.data[j] = lower_.data[j];
        setIntegerBounds(j, v, v);
    }
    dropIfFixedNonbasic(j);
    noteChangedInteger(j);
}

void SxAD::fixIntegerAtLower(int j) { fixIntegerSide(j, -1, 0); }
void SxAD::fixIntegerAtUpper(int j) { fixIntegerSide(j, 1, 0); }
void SxAD::fixIntegerAtBound(int j, int dir) { fixIntegerSide(j, dir, 1); }

void SxAD::fixInteger(int j, IntBound v) {
    const int code = boundType_.data[j];
    if (isFixed(code)) {
        int ok;
        // A fixed column is only compared, never rewritten. Codes 5 and 6 carry their value 0 or 1
        // in the code itself, 7 keeps it in the integer bound, and other fixed codes are compared
        // as doubles within integralTol_.
        if (code == 5)
            ok = v == 0;
        else if (code == 6)
            ok = v == 1;
        else if (code == 7)
            ok = v == intLo(j);
        else
            ok = std::fabs(lower_.data[j] - v) <= integralTol_;
        if (!ok) failInfeasible();
        return;
    }
    if (binaryShortcut(j)) {
        // A binary column takes 0 or 1; any other value fails there.
        fixBinary(j, v == 0 ? 0 : v == 1 ? 1 : -1);
        return;
    }
    if (is_first_int_family(code)) {
        if (int_bound_side(code, intLo(j), intUp(j), v) != 0) {
            failInfeasible();
            return;
        }
        if (tightenOn_) activityFixInteger(j, v);
    } else {
        // A second-kind column may have a fractional upper bound, so that side is tested against
        // the double: with upper bound 7.5 the value 7 passes and 8 fails. Its lower bound is
        // compared as an integer.
        const bool bad = code >= 14
                             ? ((hasLower(code) && v < intLo(j)) ||
                                (hasUpper(code) && v - upper_.data[j] > integralTol_))
                             : bound_violation_side(code, lower_.data[j], upper_.data[j], v,
                                                    integralTol_) != 0;
        if (bad) {
            failInfeasible();
            return;
        }
        if (tightenOn_) activityFix(j, v);
    }
    setFixedInteger(j, v);
    dropIfFixedNonbasic(j);
    noteChangedInteger(j);
}

void SxAD::fixIntegral(int j, double x) { fixIntegral(j, x, int_tol_at(x, integralTol_)); }

void SxAD::fixIntegral(int j, double x, double tol) {
    IntBound k = 0;
    // Writes the rounded value to k, and everything after it works with k, so a slightly
    // fractional x never reaches the bounds.
    if (!is_integral_tol(x, &k, tol)) {
        failInfeasible();
        return;
    }
    if (binaryShortcut(j)) {
        fixBinary(j, k == 0 ? 0 : k == 1 ? 1 : -1);
        return;
    }
    const int code = boundType_.data[j];
    if (code >= 14) {
        if ((hasLower(code) && k < intLo(j)) || (hasUpper(code) && k - upper_.data[j] > integralTol_)) {
            failInfeasible();
            return;
        }
        activityFix(j, k);
    } else {
        if (int_bound_side(code, intLo(j), intUp(j), k) != 0) {
            failInfeasible();
            return;
        }
        activityFixInteger(j, k);
    }
    setFixedInteger(j, k);
    dropIfFixedNonbasic(j);
    noteChangedInteger(j);
}

// ---- bound setters ----

void SxAD::setIntegerUpper(int j, IntBound k) {
    const int code = boundType_.data[j];
    // The crossing test comes first: a bound equal to the lower one becomes a fixing, and a
    // smaller one is infeasible. After it, k is strictly above any lower bound.
    if (hasLower(code) && k <= intLo(j)) {
        if (k < intLo(j))
            failInfeasible();
        else
            fixIntegerAtLower(j);
        return;
    }
    if (hasUpper(code)) {
        if (is_first_int_family(code)) {
            if (k >= intUp(j)) return;
            if (tightenOn_) activityUpperShiftInt(j, k - intUp(j));
        } else {
            // Outside the first integer family the double bound is the reference, as it may be
            // fractional: lowering 7.5 to 6 must shift the activities by -1.5.
            if (!(k < upper_.data[j])) return;
            if (tightenOn_) activityUpperShift(j, k - upper_.data[j]);
        }
    } else if (tightenOn_) {
        activityUpperDirty(j);
    }
    // The new code follows from which bounds now exist; with no lower bound it is 12, upper bound
    // only. It is written after the activity update, which relies on the old bound.
    boundType_.data[j] = hasLower(code) ? int_bound_code(intLo(j), k) : 12;
    upper_.data[j] = k;
    setIntUp(j, k);
    noteChangedInteger(j);
}

void SxAD::setIntegerLower(int j, IntBound k) {
    const int code = boundType_.data[j];
    // A bound that does not improve is dropped before the upper bound is looked at, so repeating a
    // known lower bound cannot trigger a fixing.
    if (hasLower(code) && k <= intLo(j)) return;
    if (hasUpper(code) && intUp(j) <= k) {
        if (k > intUp(j))
            failInfeasible();
        else
            fixIntegerAtUpper(j);
        return;
    }
    if (tightenOn_) {
        if (hasLower(code))
            activityLowerShiftInt(j, k - intLo(j));
        else
            activityLowerDirty(j);
    }
    boundType_.data[j] = hasUpper(code) ? int_bound_code(k, intUp(j)) : 11;
    lower_.data[j] = k;
    setIntLo(j, k);
    noteChangedInteger(j);
}

void SxAD::tightenUpper(int j, double x) {
    if (beyondRadx(x)) return;
    const int code = boundType_.data[j];
    // Integer columns round down first, so 3.7 becomes 3. A second-kind column does so only while
    // x is at or below its threshold; above it, x is kept as a real bound further down.
    if (!isContinuous(code) && !aboveThreshold(j, x)) {
        IntBound k = 0;
        int flag = 0;
        floor_tol_flag(x, int_tol_at(x, integralTol_), &k, &flag);
        if (flag < 0) return;
        // For a 0/1 column the rounded bound is useful only below 1: 0 fixes it at its lower
        // bound, a negative value is infeasible, and 1 or more says nothing new.
        if (code == 8) {
            if (k == 0)
                fixIntegerAtLower(j);
            else if (k < 0)
                failInfeasible();
            return;
        }
        setIntegerUpper(j, k);
        return;
    }
    if (isContinuous(code) && upperAtLower(j, x)) return;
    if (!hasUpper(code)) {
        if (tightenOn_) activityUpperDirty(j);
        if (isContinuous(code))
            boundType_.data[j] = hasLower(code) ? 1 : 3;
        else
            boundType_.data[j] = hasLower(code) ? 14 : 17;
        upper_.data[j] = x;
        return;
    }
    // Gains of at most minBoundMove_ are dropped whole, bound and activity together, so that the
    // two never disagree.
    if (upper_.data[j] - x > minBoundMove_) {
        if (tightenOn_) activityUpperShift(j, x - upper_.data[j]);
        upper_.data[j] = x;
    }
}

// The continuous raise of a lower bound (a second-kind code turns
// continuous when its lower bound changes).
void SxAD::setContinuousLower(int j, double x) {
    if (lowerAtUpper(j, x)) return;
    const int code = boundType_.data[j];
    if (!hasLower(code)) {
        if (tightenOn_) activityLowerDirty(j);
        // A column that gets its first lower bound receives code 1 if it has an upper bound and 2
        // otherwise, both of them continuous codes.
        boundType_.data[j] = hasUpper(code) ? 1 : 2;
        lower_.data[j] = x;
        return;
    }
    if (x - lower_.data[j] <= minBoundMove_) return;
    if (tightenOn_) activityLowerShift(j, x - lower_.data[j]);
    if (code >= 14) boundType_.data[j] = hasUpper(code) ? 1 : 2;
    lower_.data[j] = x;
}

void SxAD::tightenLower(int j, double x) {
    if (beyondRadx(x)) return;
    const int code = boundType_.data[j];
    if (isContinuous(code)) {
        setContinuousLower(j, x);
        return;
    }
    IntBound k = 0;
    int flag = 0;
    ceil_tol_flag(x, int_tol_at(x, integralTol_), &k, &flag);
    if (flag < 0) return;
    if (code < 14) {
        if (code == 8) {
            if (k == 1)
                fixIntegerAtUpper(j);
            else if (k >= 2)
                failInfeasible();
            return;
        }
        setIntegerLower(j, k);
        return;
    }
    const int t = secondKindThreshold(j);
    // With threshold 5, x = 3.2 rounds up to 4 and stays an integral bound of the second kind. x =
    // 4.6 rounds up to 5, so the bound becomes the threshold itself. x = 6.3 is above it and is
    // kept unrounded. The last two make the column continuous.
    if (k < t) {
        if (hasLower(code) && k <= intLo(j)) return;
        if (tightenOn_) {
            if (hasLower(code))
                activityLowerShiftInt(j, k - intLo(j));
            else
                activityLowerDirty(j);
        }
        // Upper-only codes gain their lower bound: 17 -> 14, 18 -> 15.
        if (!hasUpper(code))
            boundType_.data[j] = 16;
        else if (code == 17)
            boundType_.data[j] = 14;
        else if (code == 18)
            boundType_.data[j] = 15;
        lower_.data[j] = k;
        setIntLo(j, k);
        return;
    }
    if (x > t) {
        setContinuousLower(j, x);
        return;
    }
    setContinuousLower(j, t);
}

// The activity updates written out here do not depend on tightenOn_, in contrast to
// setContinuousLower. The crossing test runs first, so a bound that meets the upper one turns into
// a fixing.
void SxAD::impliedLowerContinuous(int j, double b) {
    if (lowerAtUpper(j, b)) return;
    const int code = boundType_.data[j];
    if (!hasLower(code)) {
        activityLowerDirty(j);
        boundType_.data[j] = hasUpper(code) ? 1 : 2;
        lower_.data[j] = b;
    } else if (b - lower_.data[j] > minBoundMove_) {
        activityLowerShift(j, b - lower_.data[j]);
        lower_.data[j] = b;
    }
}

void SxAD::impliedUpperContinuous(int j, double b) {
    if (upperAtLower(j, b)) return;
    const int code = boundType_.data[j];
    if (!hasUpper(code)) {
        activityUpperDirty(j);
        boundType_.data[j] = hasLower(code) ? 1 : 3;
        upper_.data[j] = b;
    } else if (upper_.data[j] - b > minBoundMove_) {
        activityUpperShift(j, b - upper_.data[j]);
        upper_.data[j] = b;
    }
}

void SxAD::applyImpliedBound(int j, double a, double b) {
    if (beyondRadx(b)) return;
    // The sign of a selects the side in both branches: positive gives a lower bound, zero or
    // negative an upper one. Integer codes go through the tighten methods, because their bounds
    // have to be rounded.
    if (boundType_.data[j] >= 5) {
        if (a <= 0.0)
            tightenUpper(j, b);
        else
            tightenLower(j, b);
        return;
    }
    if (a > 0.0)
        impliedLowerContinuous(j, b);
    else
        impliedUpperContinuous(j, b);
}
