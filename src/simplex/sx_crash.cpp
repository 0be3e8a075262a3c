// Starting bases: the triangular crash basis from the row pattern, the
// crossover basis from a point with its push phase, and the repair of basic
// artificial columns.
#include <cmath>

#include "simplex/sx_ad.h"

namespace {

// Maps a nonbasic status code to its block number. crossoverBasis lays the nonbasic positions out
// in this block order, and the counters set at its end read groupCount by the same numbers, so a
// change here must be matched there.
int nb_group(int code) {
    switch (code) {
        case kNbZero: return 0;
        case kNbValued: return 1;
        case kNbLower: return 2;
        case kNbUpper: return 3;
        case kNbPushLower: return 4;
        default: return 5;
    }
}

// Entry of the transformed entering column at basic position r.
double entering_entry(const SxAD& a, int r) {
    // The sign of colMode_ tells how the column is stored: positive is a dense array indexed by
    // position, negative an index and value list that has to be searched, and zero a column
    // without entries. A position missing from the list counts as 0.
    if (a.colMode_ > 0) return a.colVal_.data[r];
    if (a.colMode_ < 0)
        for (int e = 0; e < a.colIdx_.count; ++e)
            if (a.colIdx_.data[e] == r) return a.colVal_.data[e];
    return 0.0;
}

}  // namespace

// Builds a triangular basis in which rows with a slack keep it and each other row takes a
// structural column that has no entry in the rows settled before it. Rows that find no such column
// fall back to their artificial. The bound values serve only to break ties, and value_ is left at
// zero, so the basic values still have to be computed.
void SxAD::crashBasis(const SxColPattern& R) {
    const int m = nBasic_;
    SxVec<int>& mark = buildMark_;
    // From here on mark steers everything: negative means the column is out of the choice or
    // already basic (-9), positive counts the open rows it occurs in, and zero means it can no
    // longer be chosen but will still become nonbasic.
    removeFixedColumns(mark);
    const int nc = numCols();
    const BoundClassTables& bc = bound_class;
    head_.setCount(m);
    buildKey_.zeros(m);
    // Basic position k stands for a row of the active list when that list covers all m positions,
    // otherwise for row k itself. slackOf_, artificialOf_ and R are indexed by row, while head_
    // and buildKey_ are indexed by position.
    auto rowOf = [&](int k) { return activeRows_.count >= m && m > 0 ? activeRows_.data[k] : k; };
    // Rows with a slack take it.
    for (int k = 0; k < m; ++k) {
        const int s = slackOf_.data[rowOf(k)];
        head_.data[k] = -1;
        if (s >= 0) {
            head_.data[k] = s;
            mark.data[s] = -9;
        }
    }
    // The others count their candidate columns.
    int maxKey = 0;
    for (int k = 0; k < m; ++k) {
        if (head_.data[k] >= 0) continue;
        const int i = rowOf(k);
        const int* cols = R.colRows(i);
        int key = 0;
        for (int e = 0, n = R.count.data[i]; e < n; ++e) {
            const int j = cols[e];
            // Basic slacks are already negative here, so neither they nor the columns of kind -1
            // add to the row's key.
            if (mark.data[j] < 0 || colKind_.data[j] == -1) continue;
            ++key;
            mark.data[j] += 1;
        }
        buildKey_.data[k] = key;
        if (key > maxKey) maxKey = key;
    }
    // Columns in rows that have their slack are excluded.
    for (int k = 0; k < m; ++k) {
        // A column that also occurs in a slack row would change that row's basic value, so its
        // count drops to zero. The keys are not reduced to match, hence a row with a positive key
        // may still find no candidate later.
        if (head_.data[k] < 0) continue;
        const int i = rowOf(k);
        const int* cols = R.colRows(i);
        for (int e = 0, n = R.count.data[i]; e < n; ++e)
            if (mark.data[cols[e]] > 0) mark.data[cols[e]] = 0;
    }
    // Rows by increasing count; each takes its least shared candidate.
    buildRows_.build(m, maxKey + 1, buildKey_.data);
    // Rows with key 0 are skipped: they either hold a slack or have no candidate at all. Starting
    // with the shortest rows gives those with the fewest choices their pick before longer rows use
    // the columns up.
    for (int key = 1; key <= maxKey; ++key) {
        for (int k = buildRows_.head.data[key]; k >= 0; k = buildRows_.next.data[k]) {
            const int i = rowOf(k);
            const int* cols = R.colRows(i);
            const int n = R.count.data[i];
            int best = -1, bestMark = 0;
            double bestScore = 0.0;
            for (int e = 0; e < n; ++e) {
                const int j = cols[e];
                const int mk = mark.data[j];
                if (mk <= 0) continue;
                const int t = boundType_.data[j];
                double score = 0.0;
                // The score is lower for a column with more room: with equal marks, bounds [0, 10]
                // give -10 and beat [0, 1] with -1. A free column scores 0.
                if (bc.hasLower[t] && bc.hasUpper[t])
                    score = lower_.data[j] - upper_.data[j];
                else if (bc.hasUpper[t])
                    score = -upper_.data[j];
                else if (bc.hasLower[t])
                    score = lower_.data[j];
                // The smaller mark wins first, because taking a column that few open rows share
                // blocks fewer later picks. On a full tie the entry met first in the row stays.
                if (best < 0 || mk < bestMark || (mk == bestMark && score < bestScore)) {
                    best = j;
                    bestMark = mk;
                    bestScore = score;
                }
            }
            if (best < 0) continue;
            head_.data[k] = best;
            // All other candidates of this row are retired, so a column picked later has no entry
            // here. This is what keeps the basis triangular, and with it nonsingular. The chosen
            // column is also zeroed by this loop and gets its -9 only afterwards, so the two steps
            // must stay in this order.
            for (int e = 0; e < n; ++e)
                if (mark.data[cols[e]] > 0) mark.data[cols[e]] = 0;
            mark.data[best] = -9;
        }
    }
    // Rows left without a column get their artificial.
    for (int k = 0; k < m; ++k) {
        if (head_.data[k] >= 0) continue;
        const int a = artificialOf_.data[rowOf(k)];
        head_.data[k] = a;
        mark.data[a] = -9;
        ++nArtInBasis_;
    }
    // The rest nonbasic: at lower, at upper, free at zero, each in column order.
    int nLower = 0, nUpper = 0, nFree = 0;
    for (int j = 0; j < nc; ++j) {
        if (mark.data[j] < 0 || colKind_.data[j] == -1) continue;
        const int t = boundType_.data[j];
        if (bc.hasLower[t]) ++nLower;
        else if (bc.hasUpper[t]) ++nUpper;
        else ++nFree;
    }
    const int nN = nLower + nUpper + nFree;
    head_.setCount(m + nN);
    nbStatus_.setCount(nN);
    value_.zeros(m + nN);
    // Each block starts where the previous one ends, which is why the counts had to be complete
    // before any column was placed. Both loops must apply the same skip test and the same bound
    // order, or the blocks would overlap.
    int pl = 0, pu = nLower, pf = nLower + nUpper;
    for (int j = 0; j < nc; ++j) {
        if (mark.data[j] < 0 || colKind_.data[j] == -1) continue;
        const int t = boundType_.data[j];
        int& at = bc.hasLower[t] ? pl : (bc.hasUpper[t] ? pu : pf);
        head_.data[m + at] = j;
        nbStatus_.data[at] = bc.hasLower[t] ? kNbLower : (bc.hasUpper[t] ? kNbUpper : kNbZero);
        ++at;
    }
    nNonbasic_ = nN;
    nAtLower_ = nLower;
    nAtUpper_ = nUpper;
    nAtZero_ = nFree;
    rebuildPositions();
}

// Builds a basis near the point x. A hint above zero asks for the upper bound, below zero for the
// lower bound, and zero makes the column a candidate for the basis. Nonbasic columns that are not
// at a bound keep their value from x and get a push status, which pushPhase later resolves.
void SxAD::crossoverBasis(const int* hint, const double* x) {
    const int m = nBasic_;
    SxVec<int>& mark = buildMark_;
    removeFixedColumns(mark);
    const BoundClassTables& bc = bound_class;
    auto rowOf = [&](int k) { return activeRows_.count >= m && m > 0 ? activeRows_.data[k] : k; };
    auto structural = [&](int j) { return j < nColsLoaded_ && colKind_.data[j] == 0; };
    // Distance of each loaded column to its bound and the side.
    crossDist_.zeros(nColsLoaded_);
    crossSide_.zeros(nColsLoaded_);
    for (int j = 0; j < nColsLoaded_; ++j) {
        const int t = boundType_.data[j];
        const double v = x[j];
        double dist;
        int side;
        // A nonzero hint fixes the side even when the other bound is nearer. Without a hint the
        // nearer bound counts, and the upper one on a tie: x = 4 in [0, 10] gives distance 4 and
        // side -1, while x = 5 gives distance 5 and side 1.
        if (hint[j] > 0) {
            dist = std::fabs(v - upper_.data[j]);
            side = 1;
        } else if (hint[j] < 0) {
            dist = std::fabs(v - lower_.data[j]);
            side = -1;
        } else if (bc.hasLower[t] && bc.hasUpper[t]) {
            const double dl = std::fabs(v - lower_.data[j]), du = std::fabs(v - upper_.data[j]);
            dist = du <= dl ? du : dl;
            side = du <= dl ? 1 : -1;
        } else if (bc.hasLower[t]) {
            dist = std::fabs(v - lower_.data[j]);
            side = -1;
        } else if (bc.hasUpper[t]) {
            dist = std::fabs(v - upper_.data[j]);
            side = 1;
        } else {
            dist = std::fabs(v);
            side = 0;
        }
        crossDist_.data[j] = dist;
        crossSide_.data[j] = side;
    }
    if (!Arow_) buildRowCopy();
    head_.setCount(m);
    buildKey_.zeros(m);
    for (int k = 0; k < m; ++k) {
        const int s = slackOf_.data[rowOf(k)];
        head_.data[k] = -1;
        // Only a slack with hint 0 goes into the basis at once. One that is hinted to a bound
        // stays out, and its row looks for a structural column first.
        if (s >= 0 && hint[s] == 0) {
            head_.data[k] = s;
            mark.data[s] = -9;
        }
    }
    int maxKey = 0;
    for (int k = 0; k < m; ++k) {
        if (head_.data[k] >= 0) continue;
        const int i = rowOf(k);
        const int* cols;
        const int n = rowEntries(i, &cols, nullptr);
        int key = 0;
        for (int e = 0; e < n; ++e) {
            const int j = cols[e];
            if (!structural(j) || mark.data[j] < 0) continue;
            ++key;
            // The key counts every usable structural column of the row, but the mark grows only
            // for those with hint 0. Hinted columns therefore lengthen the row in the ordering
            // without gaining a positive mark in this loop.
            if (hint[j] == 0) mark.data[j] += 1;
        }
        buildKey_.data[k] = key;
        if (key > maxKey) maxKey = key;
    }
    buildRows_.build(m, maxKey + 1, buildKey_.data);
    for (int key = 1; key <= maxKey; ++key) {
        for (int k = buildRows_.head.data[key]; k >= 0; k = buildRows_.next.data[k]) {
            const int* cols;
            const int n = rowEntries(rowOf(k), &cols, nullptr);
            int best = -1, bestMark = 0;
            for (int e = 0; e < n; ++e) {
                const int j = cols[e];
                const int mk = mark.data[j];
                if (!structural(j) || mk <= 0) continue;
                // Among equally shared columns the one farthest from its bound is taken, since a
                // column well inside its bounds would otherwise need a push later.
                if (best < 0 || mk < bestMark ||
                    (mk == bestMark && crossDist_.data[j] > crossDist_.data[best])) {
                    best = j;
                    bestMark = mk;
                }
            }
            if (best < 0) continue;
            head_.data[k] = best;
            for (int e = 0; e < n; ++e)
                if (structural(cols[e]) && mark.data[cols[e]] > 0) mark.data[cols[e]] = 0;
            mark.data[best] = -9;
        }
    }
    for (int k = 0; k < m; ++k) {
        if (head_.data[k] >= 0) continue;
        const int i = rowOf(k);
        // The artificial comes first. Only a row without one takes its slack, although that slack
        // was hinted to a bound, and it then becomes basic despite the hint.
        if (artificialOf_.data[i] >= 0) {
            head_.data[k] = artificialOf_.data[i];
            ++nArtInBasis_;
        } else {
            head_.data[k] = slackOf_.data[i];
        }
        mark.data[head_.data[k]] = -9;
    }
    // Classification of the remaining loaded columns.
    int groupCount[6] = {0, 0, 0, 0, 0, 0};
    // buildKey_ is used again, now by column instead of by row position: it holds the status code,
    // or -1 for a column that gets no nonbasic position. The row keys are no longer needed once
    // the rows are assigned.
    buildKey_.setCount(nColsLoaded_);
    for (int j = 0; j < nColsLoaded_; ++j) {
        buildKey_.data[j] = -1;
        if (mark.data[j] < 0) continue;
        const int t = boundType_.data[j];
        const double dist = crossDist_.data[j];
        const int side = crossSide_.data[j];
        int code;
        // A free column never gets a push status; it rests at zero or keeps its value. In
        // quadratic mode a point farther than tolx from the bound may also stay where it is.
        // Otherwise any distance above 1e-30 asks for a push, to the side found earlier.
        if (bc.free[t])
            code = dist == 0.0 ? kNbZero : kNbValued;
        else if (quadMode_ && dist > prm_->tolx)
            code = kNbValued;
        else if (dist <= 1e-30)
            code = side >= 0 ? kNbUpper : kNbLower;
        else
            code = side >= 0 ? kNbPushUpper : kNbPushLower;
        buildKey_.data[j] = code;
        groupCount[nb_group(code)] += 1;
    }
    int at[6];
    int nN = 0;
    // Turns the counts into start offsets. Counts 1, 0, 3, 2, 0, 1 give starts 0, 1, 1, 4, 6, 6
    // and nN = 7; an empty block shares its start with the next one.
    for (int g = 0; g < 6; ++g) {
        at[g] = nN;
        nN += groupCount[g];
    }
    head_.setCount(m + nN);
    nbStatus_.setCount(nN);
    value_.zeros(m + nN);
    // Basic loaded columns take their value from x, and columns beyond the loaded ones, such as
    // artificials, start at zero.
    for (int k = 0; k < m; ++k) value_.data[k] = head_.data[k] < nColsLoaded_ ? x[head_.data[k]] : 0.0;
    for (int j = 0; j < nColsLoaded_; ++j) {
        const int code = buildKey_.data[j];
        if (code == -1) continue;
        const int p = at[nb_group(code)]++;
        head_.data[m + p] = j;
        nbStatus_.data[p] = code;
        value_.data[m + p] = x[j];
    }
    nNonbasic_ = nN;
    nAtZero_ = groupCount[0];
    nValued_ = groupCount[1];
    nAtLower_ = groupCount[2];
    nAtUpper_ = groupCount[3];
    nPushLower_ = groupCount[4];
    nPushUpper_ = groupCount[5];
    rebuildPositions();
}

// Removes the push statuses one position at a time. Each such variable moves until it reaches a
// bound itself or until a basic variable blocks it, in which case the two trade places. The
// working tolerances are replaced for the phase and restored on every way out of the loop.
void SxAD::pushPhase() {
    setPhase(1);
    if (nPushLower_ + nPushUpper_ == 0 || status_ != kSxToBeIterated) return;
    const double savedPrimal = primalTol_, savedDual = dualTol_;
    primalTol_ = primalTolBase_;
    dualTol_ = prm_->toly;
    // The basis is about to change without these vectors being maintained, so they are emptied and
    // flagged invalid. The phase prices only the one column it moves.
    dual_.count = redCost_.count = 0;
    dualValid_ = redCostValid_ = 0;
    int k = nSuperbasic_;
    while (nPushLower_ + nPushUpper_ > 0 && k < nNonbasic_) {
        if (timeUp()) break;
        const int c = nbStatus_.data[k];
        if (c != kNbPushLower && c != kNbPushUpper) {
            ++k;
            continue;
        }
        enterPos_ = k;
        enterVar_ = head_.data[nBasic_ + k];
        transformEnteringColumn();
        const double d = enteringReducedCost();
        iterCount_ += 1;
        int dir;
        // With a clear reduced cost the variable moves the way that improves the objective: up
        // when d is negative, down when it is positive. A result of -2 from the ratio test then
        // means that nothing stops the move.
        if (d < -dualTol_ || d > dualTol_) {
            dir = d < 0.0 ? 1 : -1;
            if (primalRatioTest(dir) == -2) {
                setStatus(kSxUnbounded);
                break;
            }
        } else {
            // With a reduced cost near zero either direction will do, so both are tried. The
            // second test overwrites the leaving data in the members, hence the copies of the
            // first.
            const int down = primalRatioTest(-1);
            const int lp = leavePos_, lv = leaveVar_, ld = leaveDir_;
            const double piv = pivot_, step = primalStep_;
            const int up = primalRatioTest(1);
            if (down == -2 && up == -2) {
                setStatus(kSxUnbounded);
                break;
            }
            dir = 1;
            // The shorter move wins, and a tie goes up. With steps of -0.2 down and 0.5 up, the
            // saved downward result is put back.
            if (up == -2 || (down != -2 && std::fabs(step) < std::fabs(primalStep_))) {
                dir = -1;
                leavePos_ = lp;
                leaveVar_ = lv;
                leaveDir_ = ld;
                pivot_ = piv;
                primalStep_ = step;
            }
        }
        bool recompute = false;
        if (leavePos_ >= 0) {
            const int r = leavePos_;
            // The old value is read before position k passes to the leaving variable. Its new
            // value goes into slot r only after updateBasicValues, which would otherwise work on
            // the entering variable's value there.
            const double v = nonbasicValue(k);
            if (needsRefactor()) {
                refactorNewBasis();
                recompute = true;
            } else if (updateFactor()) {
                if (colMode_ != 0 && primalStep_ != 0.0) updateBasicValues();
                value_.data[r] = v + primalStep_;
            } else {
                recompute = true;
                refactorNewBasis();
            }
            if (status_ != kSxToBeIterated) break;
            if (leaveDir_ >= 0)
                setAtUpper(k);
            else
                setAtLower(k);
            const int jl = head_.data[r];
            // A fixed variable that leaves is dropped instead of becoming nonbasic. k then stays
            // put, so whatever occupies that position next is examined too.
            if (bound_class.fixed[boundType_.data[jl]] && k >= nSuperbasic_ && k != superPos_) {
                dropLeavingFixed();
            } else {
                exchangeBasic();
                ++k;
            }
        } else {
            if (colMode_ != 0 && primalStep_ != 0.0) updateBasicValues();
            if (dir > 0)
                setAtUpper(k);
            else
                setAtLower(k);
            ++k;
        }
        // This waits until the exchange is complete, because the values must be computed for the
        // new basis and the new bound statuses.
        if (recompute) computeBasicValues();
    }
    primalTol_ = savedPrimal;
    dualTol_ = savedDual;
    if (status_ == kSxToBeIterated) setPhase(1);
}

// Tries to pivot out artificials that are basic at zero within tolx, and returns how many rows
// were marked because no usable pivot exists in them. Artificials with a larger value, and
// positions already flagged, are left alone. If a factorisation ends in another status, the loop
// stops and the count covers only the rows handled so far.
int SxAD::repairArtificials() {
    const int m = nBasic_;
    const bool flags = basicFlag_.count >= m && m > 0;
    SxVec<int>& list = buildKey_;
    list.reallocate(m > 0 ? m : 1, 0);
    for (int r = 0; r < m; ++r)
        if ((!flags || basicFlag_.data[r] == 0) && colKind_.data[head_.data[r]] == -1 &&
            std::fabs(value_.data[r]) <= prm_->tolx)
            list.push(r);
    int marked = 0;
    for (int t = list.count - 1; t >= 0; --t) {
        const int r = list.data[t];
        leavePos_ = r;
        leaveVar_ = head_.data[r];
        // The row is computed from leavePos_, so that must be set first. rowMode_ picks dense or
        // listed storage as colMode_ does for columns, and when it is zero q stays -1.
        computePivotRow();
        int q = -1;
        double best = 0.0, pivotVal = 0.0;
        if (rowMode_ > 0) {
            for (int k = 0; k < nNonbasic_; ++k)
                if (std::fabs(pivotRow_.data[k]) > best) {
                    best = std::fabs(pivotRow_.data[k]);
                    q = k;
                }
        } else if (rowMode_ < 0) {
            for (int e = 0; e < pivotRowIdx_.count; ++e)
                if (std::fabs(pivotRowVal_.data[e]) > best) {
                    best = std::fabs(pivotRowVal_.data[e]);
                    pivotVal = pivotRowVal_.data[e];
                    q = pivotRowIdx_.data[e];
                }
        }
        iterCount_ += 1;
        // Without an entry above pivotTol_ no nonbasic column can replace the artificial, so the
        // row is marked and the artificial remains basic.
        if (q < 0 || best <= pivotTol_) {
            markLeavingRow();
            ++marked;
            continue;
        }
        enterPos_ = q;
        enterVar_ = head_.data[m + q];
        pivot_ = rowMode_ > 0 ? pivotRow_.data[q] : pivotVal;
        // On a row that depends on the others every alpha is rounding noise, and
        // noise can exceed the absolute floor; pivoting on it makes the basis
        // singular. The row solve and the column solve then give unrelated values,
        // while a true pivot agrees to many digits, so the two must agree
        // relative to the pivot's size (a relative test keeps noise of any
        // magnitude out and never rejects a large true pivot). Stale updates get
        // one retry on fresh factors before the row counts as redundant.
        transformEnteringColumn();
        if (std::fabs(entering_entry(*this, r) - pivot_) > pivotAgreeTol_ * std::fabs(pivot_)) {
            if (luUpdates_ != 0) {
                refactor();
                if (status_ != kSxToBeIterated) break;
                // Offsets the loop's decrement so that the same position is tried again: t = 3
                // becomes 4 here and 3 on the next pass. The retry ends because it is taken only
                // while updates are present on the factors.
                ++t;
                continue;
            }
            markLeavingRow();
            ++marked;
            continue;
        }
        // The entering variable keeps its value; the artificial stood at zero.
        value_.data[r] = nonbasicValue(q);
        bool done = false;
        if (!needsRefactor()) done = updateFactor() != 0;
        // Reached both when a refactorisation was due and when the update was refused; in either
        // case the factors are built anew for the changed basis.
        if (!done) {
            refactorNewBasis();
            if (status_ != kSxToBeIterated) break;
        }
        dropLeavingFixed();
    }
    return marked;
}
