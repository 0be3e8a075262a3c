// The presolve pass over the rows: activity ranges, redundant rows,
// forcing and singleton rows, and the bounds a row implies for its
// columns. A row reads s = sum a_j x_j - rowConst_ with s its slack column
// (bounds of the row), or = 0 when it has none.
#include <cmath>

#include "simplex/bound_triples.h"
#include "front/numeric_utils.h"
#include "simplex/sx_ad.h"

namespace {

// The code indexes the tables of bound_class directly, so it must be a real bound code; the -1
// that processRow uses for a row without slack must not get here.
bool hasLower(int code) { return bound_class.hasLower[code] != 0; }
bool hasUpper(int code) { return bound_class.hasUpper[code] != 0; }
bool isFixed(int code) { return bound_class.fixed[code] != 0; }

constexpr double kRowTol = 1e-10;

}  // namespace

// ---- change sets and records ----

void SxAD::prepareChangeSets() {
    // The two bound sets are indexed by column and the revisit set by row, hence the two sizes.
    const int nc = numCols(), nr = numRows();
    for (auto* set : {&lowerRaised_, &upperLowered_, &revisitRows_}) {
        const int n = set == &revisitRows_ ? nr : nc;
        if (!*set) *set = std::make_unique<SxIndexSet>();
        // A set that already has the right size is left alone, so bound changes queued before
        // presolvePass are still there for its first queued sweep.
        if ((*set)->position.count != n) (*set)->reset(n);
    }
}

void SxAD::clearChangeSets() {
    if (lowerRaised_) lowerRaised_->clear();
    if (upperLowered_) upperLowered_->clear();
    if (revisitRows_) revisitRows_->clear();
}

void SxAD::resetRowActivity() {
    // While rowPos_ is in use, the activity arrays are indexed by a row's position among the
    // active rows and not by its number; read them through rowPosOf.
    const int n = rowPos_.count ? activeRows_.count : numRows();
    // A status of -2 means not computed, -1 an infinite side, and 0 or more a finite side with
    // that many unfixed entries.
    rowMinStatus_.fill(n, -2);
    rowMaxStatus_.fill(n, -2);
    rowMinAct_.zeros(n);
    rowMaxAct_.zeros(n);
}

// Returns 99 when every entry is fixed, 20 when the unfixed ones all have code 8, 10 when they all
// have two bounds, else 0. Callers compare with >= 10 and >= 20, so the order of these numbers
// matters, and a fully fixed row also passes as binary.
int SxAD::rowClassFor(int i, const int* codes) const {
    const int* c;
    const int n = rowEntries(i, &c, nullptr);
    bool any = false, binary = true, boxed = true;
    for (int k = 0; k < n; ++k) {
        const int code = codes[c[k]];
        if (isFixed(code)) continue;
        any = true;
        if (code != 8) binary = false;
        if (!bound_class.twoSided[code]) boxed = false;
    }
    return !any ? 99 : binary ? 20 : boxed ? 10 : 0;
}

void SxAD::classifyRows() {
    if (!Arow_) setupRowCopy();
    const int nr = numRows();
    rowClass_.setCount(nr);
    for (int i = 0; i < nr; ++i) rowClass_.data[i] = rowClassFor(i, boundType_.data);
}

void SxAD::classifyAddedRows(int first) {
    const int nr = numRows();
    // Extends the classes only when they cover exactly the rows before `first`. Otherwise the
    // count stays short, and presolvePass classifies all rows anew.
    if (!Arow_ || rowClass_.count != first || first >= nr) return;
    // Cut rows hold for the whole search: their class comes from the
    // columns' given domains, not from the bounds of the node at hand.
    const bool given = givenType_.count >= numCols() - (nr - first);
    rowClass_.resize(nr);
    for (int i = first; i < nr; ++i)
        rowClass_.data[i] = rowClassFor(i, given ? givenType_.data : boundType_.data);
}

int SxAD::isBinaryRow(int i) const {
    return (i < rowClass_.count && rowClass_.data[i] >= 20) ? 1 : 0;
}

// Sorts each changed column's rows by which end of the activity moved. For raised lower bounds
// listB holds the minimum markers: with a = 2 a higher lower bound lifts the row's minimum, with a
// = -2 it cuts the maximum. For lowered upper bounds the caller swaps the lists.
void SxAD::markRowsOfChangedVars(SxIndexSet& set, SxVec<int>& listA, SxVec<int>& listB) {
    for (int t = 0; t < set.members.count; ++t) {
        const int j = set.members.data[t];
        const int* r = A_->colRows(j);
        const double* a = A_->colValues(j);
        const int n = A_->count.data[j];
        for (int k = 0; k < n; ++k) {
            const int row = r[k];
            if (rowFlag_.data[row] != 0) continue;
            (a[k] >= 0.0 ? listB : listA).data[row] = 1;
            revisitRows_->insert(row);
        }
    }
    // Emptied once its changes are marked, so that it can collect those of the coming sweep.
    set.clear();
}

void SxAD::markRowRemoved(int i) {
    rowFlag_.data[i] = 1;
    sweepRemovals_ += 1;
    const int p = rowPosOf(i);
    // Back to "not computed", so a later use of the row would start with a full scan and not with
    // old sums.
    if (p >= 0 && p < rowMinStatus_.count) rowMinStatus_.data[p] = rowMaxStatus_.data[p] = -2;
}

// ---- redundancy tests (activity sides of row i at its position) ----

int SxAD::lowerSideRedundant(int i, int s) const {
    // The row cannot fall below its lower side when even its minimum reaches it. The minimum must
    // be finite, which processRow makes sure of before asking.
    return rowMinAct_.data[rowPosOf(i)] - lower_.data[s] > -kRowTol ? 1 : 0;
}

int SxAD::upperSideRedundant(int i, int s) const {
    return rowMaxAct_.data[rowPosOf(i)] - upper_.data[s] < kRowTol ? 1 : 0;
}

int SxAD::equalityRowRedundant(int i) const {
    // Without a slack the row must equal 0, so it is redundant only when both ends of its range
    // lie within kRowTol of 0.
    const int p = rowPosOf(i);
    return rowMinStatus_.data[p] >= 1 && rowMaxStatus_.data[p] >= 1 &&
                   rowMinAct_.data[p] > -kRowTol && rowMaxAct_.data[p] < kRowTol
               ? 1
               : 0;
}

int SxAD::bothSidesRedundant(int i, int s) const {
    const int p = rowPosOf(i);
    return rowMinStatus_.data[p] >= 1 && rowMaxStatus_.data[p] >= 1 &&
                   rowMinAct_.data[p] - lower_.data[s] > -kRowTol && upperSideRedundant(i, s)
               ? 1
               : 0;
}

int SxAD::tightenDirection(int i, int s, int minSide, int maxSide) const {
    // With neither side usable this still answers -1, so callers rule that case out first.
    if (!maxSide) return -1;
    if (!minSide) return 1;
    const int p = rowPosOf(i);
    // Picks the side with less room, where deductions are stronger. With upper 5, minimum 3,
    // maximum 10 and lower 0 the rooms are 2 and 10, so the answer is -1, the upper side; a tie
    // also gives -1.
    return upper_.data[s] - rowMinAct_.data[p] > rowMaxAct_.data[p] - lower_.data[s] ? 1 : -1;
}

// ---- activity range of one row ----

void SxAD::rowActivityBounds(int i) {
    // Computes both ends of the row's range, and on the way may tighten a column that is its only
    // unbounded entry. If that proves infeasibility it returns before setting the statuses, so
    // callers must test status_ before they use them.
    const int p = rowPosOf(i);
    const int* c;
    const double* a;
    const int n = rowEntries(i, &c, &a);
    const double rc = rowConst_.count > i ? rowConst_.data[i] : 0.0;
    const int* code = boundType_.data;
    const double* lo = lower_.data;
    const double* up = upper_.data;
    auto boxed = [&](int count) {
        rowMinStatus_.data[p] = rowMaxStatus_.data[p] = count;
        if (count > 0) {
            double mn = -rc, mx = -rc;
            row_activity_range(n, c, a, code, lo, up, mn, mx);
            rowMinAct_.data[p] = mn;
            rowMaxAct_.data[p] = mx;
        } else {
            // With nothing left unfixed, each column's lower bound is its value, and both ends are
            // the row's residual.
            rowMinAct_.data[p] = rowMaxAct_.data[p] = rowResidual(i, lo);
        }
    };
    // Unfixed entries of these classes have two bounds, so neither end can be infinite and a count
    // is enough. This holds as long as no column loses a bound after the row was classified.
    if (i < rowClass_.count && rowClass_.data[i] >= 10) {
        int count = 0;
        for (int k = 0; k < n; ++k)
            if (!isFixed(code[c[k]])) ++count;
        boxed(count);
        return;
    }
    // posMin and posMax give the position of the one entry that makes that end infinite. -1 means
    // there is none, and another negative value means the end is infinite with no single entry to
    // tighten.
    int count, posMin, posMax;
    if (radxOn_)
        row_inf_scan2_eff(n, c, a, code, lo, up, radx_, count, posMin, posMax);
    else
        row_inf_scan2(n, c, a, code, count, posMin, posMax);
    const int s = slackOf_.data[i];
    const int before = sweepTightenings_;
    if (posMax >= 0) {
        // The others' maximum bounds the one unbounded entry from below
        // (a > 0) or above.
        const double others = bound_side_sum_skip(n, c, a, posMax, up, lo) - rc;
        // For x + y >= 4 with y <= 3 and x unbounded above, others is 3 and x >= (4 - 3) / 1 = 1
        // follows. A negative ak turns the same quotient into an upper bound, which is why ak is
        // passed along.
        const double ak = a[posMax];
        if (s < 0)
            applyImpliedBound(c[posMax], ak, -others / ak);
        else if (hasLower(code[s]))
            applyImpliedBound(c[posMax], ak, (lo[s] - others) / ak);
        if (status_ == kSxPrimalInfeasible) return;
    }
    // The mirror case: the others' minimum and the row's upper side limit the entry from the other
    // direction, so the coefficient is passed with its sign reversed.
    if (posMin >= 0) {
        const double others = bound_side_sum_skip(n, c, a, posMin, lo, up) - rc;
        const double ak = a[posMin];
        if (s < 0)
            applyImpliedBound(c[posMin], -ak, -others / ak);
        else if (hasUpper(code[s]))
            applyImpliedBound(c[posMin], -ak, (up[s] - others) / ak);
        if (status_ == kSxPrimalInfeasible) return;
    }
    // A new bound may have made an infinite end finite, so the positions and the count from the
    // first scan are out of date.
    if (sweepTightenings_ != before) {
        if (radxOn_)
            row_inf_scan_eff(n, c, a, code, lo, up, radx_, count, posMin, posMax);
        else
            row_inf_scan(n, c, a, code, count, posMin, posMax);
    }
    if (posMin != -1) {
        rowMinStatus_.data[p] = -1;
        if (posMax != -1) {
            rowMaxStatus_.data[p] = -1;
        } else {
            rowMaxStatus_.data[p] = count;
            // The maximum takes upper bounds for positive coefficients and lower bounds for
            // negative ones; the minimum below passes the two arrays the other way round.
            rowMaxAct_.data[p] = bound_side_sum(n, c, a, up, lo) - rc;
        }
    } else if (posMax != -1) {
        rowMaxStatus_.data[p] = -1;
        rowMinStatus_.data[p] = count;
        rowMinAct_.data[p] = bound_side_sum(n, c, a, lo, up) - rc;
    } else {
        boxed(count);
    }
}

// ---- single rows ----

int SxAD::singleFreeEntry(int i) const {
    // Returns a position within the row, not a column number: -1 when every entry is fixed, -9
    // when more than one is not.
    const int* c;
    const int n = rowEntries(i, &c, nullptr);
    int found = -1;
    for (int k = 0; k < n; ++k) {
        if (isFixed(boundType_.data[c[k]])) continue;
        if (found >= 0) return -9;
        found = k;
    }
    return found;
}

void SxAD::checkRowAfterFixing(int i) {
    // Expects every entry to be fixed, so that the lower bounds are the values and the residual is
    // the row's final value. The row is then either satisfied and removed, or the problem is
    // infeasible.
    const double r = rowResidual(i, lower_.data);
    // The residual carries rounding errors of the size of its terms.
    const double tol = diff_tol_at(rowTermSize(i, lower_.data), 0.0, primalTol_);
    const int s = slackOf_.data[i];
    if (s < 0) {
        if (std::fabs(r) <= tol)
            markRowRemoved(i);
        else
            failInfeasible();
        return;
    }
    if (bound_violation_side(boundType_.data[s], lower_.data[s], upper_.data[s], r, tol) != 0)
        failInfeasible();
    else
        markRowRemoved(i);
}

// Turns a row with one unfixed entry, at position k, into bounds on that column. With s = 2x + 3
// and s between 7 and 11, r is 3 and x must lie between 2 and 4. For a negative ak the sign passed
// to applyImpliedBound swaps the two directions.
void SxAD::singletonRow(int i, int k) {
    const int* c;
    const double* a;
    const int n = rowEntries(i, &c, &a);
    const int j = c[k];
    const double ak = a[k];
    const double rc = rowConst_.count > i ? rowConst_.data[i] : 0.0;
    const double r = sparse_dot_skip(n, c, a, k, lower_.data) - rc;
    const int s = slackOf_.data[i];
    if (s >= 0) {
        const int sc = boundType_.data[s];
        if (hasLower(sc)) {
            applyImpliedBound(j, ak, (lower_.data[s] - r) / ak);
            if (status_ == kSxPrimalInfeasible) return;
        }
        if (hasUpper(sc)) {
            applyImpliedBound(j, -ak, (upper_.data[s] - r) / ak);
            if (status_ == kSxPrimalInfeasible) return;
        }
        // While the column still has some freedom its bounds now say all that the row said. Once
        // it is fixed, the row has to be checked at that value.
        if (!isFixed(boundType_.data[j]))
            markRowRemoved(i);
        else
            checkRowAfterFixing(i);
        return;
    }
    // Without a slack the row is an equation: 2x - 6 = 0 has r = -6 and gives v = 3.
    const double v = -r / ak;
    if (boundType_.data[j] >= 5) {
        // v carries the error of r, of the size of the row's terms, over ak.
        const double err = diff_tol_at(rowTermSize(i, lower_.data), 0.0, 0.0) / std::fabs(ak);
        // The tolerance grows with the rounding error but stops at 0.5, half the distance between
        // two integers.
        const double tol = std::fmin(0.5, std::fmax(int_tol_at(v, integralTol_), err));
        if (isSecondKind(j) && aboveThreshold(j, v))
            fixContinuous(j, v);
        else
            fixIntegral(j, v, tol);
    } else {
        fixContinuous(j, v);
    }
    if (status_ == kSxPrimalInfeasible) return;
    checkRowAfterFixing(i);
}

// Returns 1 when the row has been dealt with here and the caller must stop, 0 when it needs the
// general treatment.
int SxAD::singletonOrEmptyCheck(int i) {
    const int p = rowPosOf(i);
    const int mn = rowMinStatus_.data[p], mx = rowMaxStatus_.data[p];
    if (mn == 0 && mx == 0) {
        checkRowAfterFixing(i);
        return 1;
    }
    // A count above 1 on a finite side settles it. An infinite side carries no count, so the
    // entries themselves are looked at next.
    if (mn > 1 || mx > 1) return 0;
    const int k = singleFreeEntry(i);
    if (k == -9) return 0;
    if (k >= 0)
        singletonRow(i, k);
    else
        checkRowAfterFixing(i);
    return 1;
}

// ---- row-implied tightening ----

double SxAD::rowRoom(int i, int dir) const {
    // The room is how far the row's activity may move away from its extreme: for dir < 0 the upper
    // side less the minimum, else the maximum less the lower side. With upper side 10 and minimum
    // 4, no entry may add more than 6 to the minimum. A row without slack has 0 for both sides.
    const int p = rowPosOf(i);
    const int s = slackOf_.data[i];
    if (s >= 0) return dir < 0 ? upper_.data[s] - rowMinAct_.data[p] : rowMaxAct_.data[p] - lower_.data[s];
    return dir < 0 ? -rowMinAct_.data[p] : rowMaxAct_.data[p];
}

// The room is the row's side less an activity sum that is updated
// incrementally; its error grows with the size of the terms it was summed
// from, not with its own (possibly small) value.
double SxAD::rowRoomTol(int i, int dir) const {
    const int p = rowPosOf(i);
    const int s = slackOf_.data[i];
    const double act = dir < 0 ? rowMinAct_.data[p] : rowMaxAct_.data[p];
    const double side = s < 0 ? 0.0 : dir < 0 ? upper_.data[s] : lower_.data[s];
    const int* c;
    const double* a;
    const int n = rowEntries(i, &c, &a);
    double terms = std::fabs(act);
    for (int k = 0; k < n; ++k) {
        const int j = c[k];
        const int code = boundType_.data[j];
        double b = 0.0;
        if (hasLower(code)) b = std::fabs(lower_.data[j]);
        if (hasUpper(code)) b = std::fmax(b, std::fabs(upper_.data[j]));
        // Bounds past radx are left out, as one of them would swamp the sum and make the tolerance
        // useless.
        if (!beyondRadx(b)) terms += std::fabs(a[k]) * b;
    }
    return diff_tol_at(side, terms, primalTol_);
}

void SxAD::forceRow(int i, int dir) {
    const int* c;
    const double* a;
    const int n = rowEntries(i, &c, &a);
    for (int k = 0; k < n && status_ != kSxPrimalInfeasible; ++k) {
        const int j = c[k];
        const int code = boundType_.data[j];
        if (isFixed(code)) continue;
        // dir is the row's side and d the column's: for dir = -1 a positive coefficient holds its
        // column at the lower bound, a negative one at the upper.
        const int d = a[k] > 0.0 ? dir : -dir;
        if (is_first_int_family(code))
            fixIntegerAtBound(j, d);
        else
            fixAtBound(j, d);
    }
    // With every entry now at a bound the row is settled, so it is either removed or found
    // infeasible.
    if (status_ != kSxPrimalInfeasible) checkRowAfterFixing(i);
}

void SxAD::tightenFromRow(int i, int dir) {
    // The sign of the room decides: positive allows tightening, zero forces each entry to its
    // bound, and below -tol no point satisfies the row. Values between -tol and 0 need the further
    // test below.
    const double g = rowRoom(i, dir);
    if (beyondRadx(g)) return;
    const int kind = i < rowKind_.count ? rowKind_.data[i] : 0;
    const double tol = rowRoomTol(i, dir);
    if (g > 0.0) {
        if (kind == 1 || kind == 2)
            tightenSortedRow(i, dir, g, tol);
        else
            tightenRow(i, dir, g, tol);
        return;
    }
    if (g == 0.0) {
        forceRow(i, dir);
        return;
    }
    if (g < -tol) {
        failInfeasible();
        return;
    }
    // A slightly negative room: infeasible when an entry's share of it is.
    const int* c;
    const double* a;
    const int n = rowEntries(i, &c, &a);
    if (kind == 1 || kind == 2) {
        // Only the last unfixed entry is tested. These kinds of row rely on |a| not growing along
        // the row, so that entry has the largest share: with g = -1e-8, tol = 1e-7 and a = 0.01
        // the share is -1e-6, which is infeasible.
        for (int k = n - 1; k >= 0; --k) {
            if (isFixed(boundType_.data[c[k]])) continue;
            if (g / std::fabs(a[k]) < -tol) {
                failInfeasible();
                return;
            }
            break;
        }
    } else {
        for (int k = 0; k < n; ++k) {
            if (isFixed(boundType_.data[c[k]])) continue;
            if (g / std::fabs(a[k]) < -tol) {
                failInfeasible();
                return;
            }
        }
    }
    // The negative room is small enough to pass as rounding, so the row is treated as one with
    // room 0.
    forceRow(i, dir);
}

// One entry (column j, coefficient a) against room g on side dir.
void SxAD::tightenEntry(int j, double a, int dir, double g, double tol) {
    const int code = boundType_.data[j];
    const double m = std::fabs(a);
    const int d = a > 0.0 ? dir : -dir;
    if (code == 8 || code == 9) {
        // A move of 1 uses m of the room. With g = 3 and a = 5 it does not fit, so the column is
        // fixed at the bound it was summed with.
        if (g - m < -tol) fixIntegerAtBound(j, d);
        return;
    }
    if (code == 10 || (code >= 11 && code <= 13)) {
        // With code 10 there is nothing to gain when the column's whole range fits into the room;
        // codes 11 to 13 go on without this test.
        if (code == 10 && !(g - m * (intUp(j) - intLo(j)) < -tol)) return;
        IntBound k = 0;
        int flag = 0;
        // g / m carries the room's error divided by m: a looser bound
        // than the exact floor only keeps points, never loses one.
        floor_tol_flag(g / m, std::fmin(0.5, std::fmax(integralTol_, tol / m)), &k, &flag);
        if (flag < 0) return;
        // k is the number of whole steps that fit. With a = 3, g = 10 and range 0 to 9 the full
        // range needs 27, g / m is 3.33, and for dir = -1 the upper bound comes down to 3.
        if (k == 0) {
            fixIntegerAtBound(j, d);
        } else if (d < 0) {
            setIntegerUpper(j, intLo(j) + k);
        } else {
            setIntegerLower(j, intUp(j) - k);
        }
        return;
    }
    const bool oneSided = (code >= 2 && code <= 4) || code >= 14;
    if (!oneSided && code != 1) return;
    // t keeps the sign of a, so each case below measures |t| from the bound that the activity sum
    // used. With a = -2, g = 6, dir = -1 and upper bound 5, t is -3 and v = 2 becomes a lower
    // bound.
    const double t = g / a;
    double v;
    if (a <= 0.0)
        v = dir < 0 ? upper_.data[j] + t : lower_.data[j] - t;
    else
        v = dir <= 0 ? lower_.data[j] + t : upper_.data[j] - t;
    if (code == 1) {
        const double r = upper_.data[j] - lower_.data[j];
        if (!(g - m * r < -tol)) return;
        // q is minus the length cut off the range. With range 10, m = 2 and g = 12 it is (12 - 20)
        // / 2 = -4. Cuts that are tiny in size or against the range are dropped, so that the
        // sweeps do not go on over negligible moves.
        const double q = (g - m * r) / m;
        if (!(q < -minBoundMove_ && q / r < -kRowTol)) return;
    } else {
        if (beyondRadx(v)) return;
        // Almost no movement is left, so the column is fixed at its bound and not given a range of
        // nearly zero width.
        if (std::fabs(t) < kRowTol) {
            fixAtBound(j, d);
            return;
        }
    }
    if (d < 1)
        impliedUpperContinuous(j, v);
    else
        impliedLowerContinuous(j, v);
}

void SxAD::tightenRow(int i, int dir, double g, double tol) {
    // One room serves the whole loop because tightenEntry moves the bound opposite to the one
    // summed in g, or fixes the column at the summed one. Neither changes g.
    const int* c;
    const double* a;
    const int n = rowEntries(i, &c, &a);
    for (int k = 0; k < n && status_ != kSxPrimalInfeasible; ++k) {
        if (isFixed(boundType_.data[c[k]])) continue;
        tightenEntry(c[k], a[k], dir, g, tol);
    }
}

void SxAD::tightenSortedRow(int i, int dir, double g, double tol) {
    const int* c;
    const double* a;
    const int n = rowEntries(i, &c, &a);
    // R is the widest range tried so far. As |a| does not grow along the row, a later entry with
    // no wider range uses no more room than that one did: after coefficient 5 with range 4 (20),
    // coefficient 3 with range 4 (12) is passed over. Entries without two finite bounds are not
    // filtered.
    double R = 0.0;
    for (int k = 0; k < n && status_ != kSxPrimalInfeasible; ++k) {
        const int j = c[k];
        const int code = boundType_.data[j];
        if (isFixed(code)) continue;
        if (code == 8 || code == 9) {
            if (R >= 1.0) continue;
            R = 1.0;
        } else if (code == 10 || code == 1) {
            const double r = code == 10 ? intUp(j) - intLo(j) : upper_.data[j] - lower_.data[j];
            if (!(r > R)) continue;
            R = r;
        }
        tightenEntry(j, a[k], dir, g, tol);
    }
}

// Here each unfixed entry can move by exactly 1, so it either fits into the room or is fixed. This
// relies on the row's class of 20 or more, which tightenSide checks.
void SxAD::tightenBinaryRow(int i, int dir) {
    const double g = rowRoom(i, dir);
    if (beyondRadx(g)) return;
    const double tol = rowRoomTol(i, dir);
    if (g < -tol) {
        failInfeasible();
        return;
    }
    const int* c;
    const double* a;
    const int n = rowEntries(i, &c, &a);
    const int kind = i < rowKind_.count ? rowKind_.data[i] : 0;
    auto dirOf = [&](int k) { return a[k] > 0.0 ? dir : -dir; };
    if (kind == 2) {
        for (int k = 0; k < n && status_ != kSxPrimalInfeasible; ++k) {
            if (isFixed(boundType_.data[c[k]])) continue;
            // Later coefficients are no larger, so the first entry that fits ends the search: with
            // g = 3 and coefficients 5, 4, 2 the first two are fixed and 2 stops the loop.
            if (!(g - std::fabs(a[k]) < -tol)) return;
            fixBinaryByDirection(c[k], dirOf(k));
        }
        return;
    }
    if (kind == 1) {
        int first = -1;
        for (int k = 0; k < n && first < 0; ++k)
            if (!isFixed(boundType_.data[c[k]])) first = k;
        // One test answers for the whole row, which relies on rows of this kind having
        // coefficients of equal magnitude. Either all unfixed entries are fixed or none is.
        if (first < 0 || !(g - std::fabs(a[first]) < -tol)) return;
        for (int k = first; k < n && status_ != kSxPrimalInfeasible; ++k)
            if (!isFixed(boundType_.data[c[k]])) fixBinaryByDirection(c[k], dirOf(k));
        if (status_ != kSxPrimalInfeasible) checkRowAfterFixing(i);
        return;
    }
    // No order is assumed here, so every entry is tested. The row is settled at once only if none
    // of them stayed free.
    bool stayed = false;
    for (int k = 0; k < n && status_ != kSxPrimalInfeasible; ++k) {
        if (isFixed(boundType_.data[c[k]])) continue;
        if (g - std::fabs(a[k]) < -tol)
            fixBinaryByDirection(c[k], dirOf(k));
        else
            stayed = true;
    }
    if (!stayed && status_ != kSxPrimalInfeasible) checkRowAfterFixing(i);
}

// ---- the pass ----

// The incremental upkeep of a row's activity sums each bound change into
// it; after a large bound comes down the sum holds the rounding error of
// the large terms it once had (at 2^31 bounds, errors of 1e-6 on rooms of a
// few units), which no tolerance drawn from the present bounds covers. The
// finite sides are therefore summed afresh from the present bounds before
// a row is used; the upkeep keeps the counts and marks the rows to visit.
// The cost is the row's length, as is the tightening pass over it.
void SxAD::freshRowActivity(int i) {
    const int p = rowPosOf(i);
    // This full scan can tighten bounds and find infeasibility, so processRow tests status_ after
    // each call.
    if (rowMinStatus_.data[p] <= -2 || rowMaxStatus_.data[p] <= -2) {
        rowActivityBounds(i);
        return;
    }
    const int* c;
    const double* a;
    const int n = rowEntries(i, &c, &a);
    const double rc = rowConst_.count > i ? rowConst_.data[i] : 0.0;
    // Sides with status -1 are skipped, since a sum over an infinite bound would mean nothing.
    if (rowMinStatus_.data[p] >= 0) rowMinAct_.data[p] = bound_side_sum(n, c, a, lower_.data, upper_.data) - rc;
    if (rowMaxStatus_.data[p] >= 0) rowMaxAct_.data[p] = bound_side_sum(n, c, a, upper_.data, lower_.data) - rc;
}

void SxAD::tightenSide(int i, int dir) {
    if (i < rowClass_.count && rowClass_.data[i] >= 20)
        tightenBinaryRow(i, dir);
    else
        tightenFromRow(i, dir);
}

// Rule for one row; minMark/maxMark < 0 in the full sweep (sides usable
// when finite), else the queued sweep's side markers.
void SxAD::processRow(int i, int minMark, int maxMark) {
    const int p = rowPosOf(i);
    auto infeasible = [&]() { return status_ == kSxPrimalInfeasible; };
    auto flagged = [&]() { return rowFlag_.data[i] != 0; };
    freshRowActivity(i);
    if (infeasible()) return;
    // Rows with one unfixed entry or none are finished here, so the code below can count on at
    // least two.
    if (singletonOrEmptyCheck(i) || infeasible()) return;
    // A side is usable when it is finite, still has unfixed entries, and was marked as changed;
    // the -1 of the full sweep counts as marked.
    const int mn = rowMinStatus_.data[p] >= 1 && minMark != 0;
    const int mx = rowMaxStatus_.data[p] >= 1 && maxMark != 0;
    if (!mn && !mx) return;
    const int s = slackOf_.data[i];
    const int sc = s >= 0 ? boundType_.data[s] : -1;
    int dir;
    if (s < 0) {
        if (equalityRowRedundant(i)) {
            markRowRemoved(i);
            return;
        }
        // With both sides usable the smaller room wins: minimum -2 and maximum 7 give rooms 2 and
        // 7, so dir is -1.
        dir = !mx ? -1 : !mn ? 1 : (-rowMinAct_.data[p] <= rowMaxAct_.data[p] ? -1 : 1);
    } else if (bound_class.twoSided[sc]) {
        if (bothSidesRedundant(i, s)) {
            markRowRemoved(i);
            return;
        }
        dir = tightenDirection(i, s, mn, mx);
    } else if (hasLower(sc)) {
        // With only a lower side, the minimum can show the row redundant, but deductions come from
        // the maximum. The branch for an upper side has the two exchanged.
        if (mn && lowerSideRedundant(i, s)) {
            markRowRemoved(i);
            return;
        }
        if (!mx) return;
        dir = 1;
    } else {
        if (mx && upperSideRedundant(i, s)) {
            markRowRemoved(i);
            return;
        }
        if (!mn) return;
        dir = -1;
    }
    // The counter tells whether this row changed any bound. If it did not, its activity is the
    // same and the other side has nothing new to work from.
    int t0 = sweepTightenings_;
    tightenSide(i, dir);
    if (infeasible() || sweepTightenings_ == t0 || flagged()) return;
    // The other side, from the updated activity.
    if (s < 0) {
        if (!(mn && mx) || isBinaryRow(i)) return;
        freshRowActivity(i);
        if (infeasible()) return;
        if (singletonOrEmptyCheck(i) || infeasible()) return;
        // Only the finite sides were summed afresh, so an infinite opposite side has no activity
        // value to use.
        if ((-dir < 0 ? rowMinStatus_.data[p] : rowMaxStatus_.data[p]) < 0) return;
        t0 = sweepTightenings_;
        tightenFromRow(i, -dir);
        if (infeasible() || flagged() || sweepTightenings_ == t0) return;
    } else if (bound_class.twoSided[sc]) {
        freshRowActivity(i);
        if (infeasible()) return;
        if (bothSidesRedundant(i, s)) {
            markRowRemoved(i);
            return;
        }
        if (singletonOrEmptyCheck(i) || infeasible()) return;
        const int minFinite = rowMinStatus_.data[p] >= 1, maxFinite = rowMaxStatus_.data[p] >= 1;
        // A second try is made only when the opposite side has become the tighter one.
        if (!(minFinite || maxFinite) || tightenDirection(i, s, minFinite, maxFinite) == dir) return;
        t0 = sweepTightenings_;
        tightenSide(i, -dir);
        if (infeasible() || flagged() || sweepTightenings_ == t0) return;
    }
    freshRowActivity(i);
    if (infeasible()) return;
    // The tightening may have left the row with one unfixed entry or none, which can be settled
    // now without waiting for another sweep.
    singletonOrEmptyCheck(i);
}

// Repeats sweeps over the rows until one changes no bound, infeasibility is found or the sweep
// limit is reached. Mode 0 starts with a sweep over every row still present; other modes start
// from the changes already queued, and all later sweeps visit only rows touched by changed
// columns.
void SxAD::presolvePass(int mode) {
    if (!Arow_) setupRowCopy();
    const float t0 = prm_->statMode_ ? cpu_seconds() : 0.0f;
    if (prm_->statMode_) presolveCalls_ += 1;
    const int nr = numRows();
    const int na = rowPos_.count ? activeRows_.count : nr;
    // Existing activity data is kept if it is long enough, so a pass can build on the statuses of
    // an earlier one.
    if (rowMinStatus_.count < na) resetRowActivity();
    if (rowFlag_.count < nr) initRowFlags();
    if (rowClass_.count < nr) classifyRows();
    prepareChangeSets();
    minMarker_.zeros(nr);
    maxMarker_.zeros(nr);
    sweepTightenings_ = sweepRemovals_ = 0;
    sweepNumber_ = 0;
    // A negative limit means no limit.
    while (presolveSweepLimit_ < 0 || sweepNumber_ < presolveSweepLimit_) {
        if (mode == 0 && sweepNumber_ == 0) {
            for (int i = 0; i < nr && status_ != kSxPrimalInfeasible; ++i)
                if (rowFlag_.data[i] == 0) processRow(i, -1, -1);
        } else {
            // The swapped marker arrays match the bound that moved: for a >= 0 a raised lower
            // bound marks the minimum, a lowered upper bound the maximum.
            markRowsOfChangedVars(*lowerRaised_, maxMarker_, minMarker_);
            markRowsOfChangedVars(*upperLowered_, minMarker_, maxMarker_);
            const SxVec<int>& rows = revisitRows_->members;
            // The count is read again on each turn, so a row added to the set during the loop is
            // visited too.
            for (int t = 0; t < rows.count; ++t) {
                const int i = rows.data[t];
                if (status_ != kSxPrimalInfeasible && rowFlag_.data[i] == 0)
                    processRow(i, minMarker_.data[i], maxMarker_.data[i]);
                // Cleared for skipped rows as well, or an old mark would make an unchanged side
                // look changed in a later sweep.
                minMarker_.data[i] = maxMarker_.data[i] = 0;
            }
            revisitRows_->clear();
        }
        if (status_ == kSxPrimalInfeasible) break;
        presolveRemovals_ += sweepRemovals_;
        // Removing rows changes no bound and so gives the other rows nothing new; only tightenings
        // call for another sweep.
        if (sweepTightenings_ == 0) break;
        presolveTightenings_ += sweepTightenings_;
        sweepNumber_ += 1;
        sweepTightenings_ = sweepRemovals_ = 0;
    }
    // After a stop by infeasibility or by the limit, changes may still be queued; they are dropped
    // and do not carry over into the next pass.
    clearChangeSets();
    if (prm_->statMode_) {
        const double dt = cpu_seconds() - t0;
        if (dt > 0.0) presolveTime_ += dt;
    }
}
