// Clean-up after optimality: fixed basic variables driven out by dual
// pivots, and the removal of flagged rows together with a partner basic
// variable.
#include <cmath>

#include "simplex/sx_ad.h"

// Lists the fixed basic variables and tries to pivot each one out by a dual ratio test. Returns
// how many of them no longer need attention, or 0 if the loop ended in any state but optimal.
int SxAD::driveOutFixedBasics() {
    const int m = nBasic_;
    const bool flags = basicFlag_.count >= m && m > 0;
    driveList_.reallocate(m > 0 ? m : 1, 0);
    for (int r = 0; r < m; ++r) {
        const int j = head_.data[r];
        if (!bound_class.fixed[boundType_.data[j]]) continue;
        // Columns of kind -1 whose basic position is already flagged are not listed again.
        if (flags && colKind_.data[j] == -1 && basicFlag_.data[r] != 0) continue;
        driveList_.push(j);
    }
    if (driveList_.count == 0) return 0;
    const int listed = driveList_.count;
    stayList_.count = 0;
    status_ = kSxToBeIterated;
    // The base tolerance applies only during these pivots. Every way out of the loop is a break,
    // so the restoring line below it is reached in each case.
    const double savedTol = primalTol_;
    primalTol_ = primalTolBase_;
    // Basic position of every column (-1 nonbasic).
    pairMap_.fill(numCols(), -1);
    for (int r = 0; r < nBasic_; ++r) pairMap_.data[head_.data[r]] = r;
    for (;;) {
        if (iterCount_ % 100 == 0) {
            checkpoint(-1);
            if (status_ != kSxToBeIterated) break;
        }
        if (timeUp()) break;
        // Entries are popped from the end of the list. A variable that has become nonbasic in the
        // meantime maps to -1 and is skipped; an exhausted list leaves r at -1, which ends the
        // loop as optimal.
        int r = -1;
        while (driveList_.count > 0 && r < 0) r = pairMap_.data[driveList_.data[--driveList_.count]];
        if (r < 0) {
            status_ = kSxOptimal;
            break;
        }
        leavePos_ = r;
        leaveVar_ = head_.data[r];
        // Both leaving directions are tried before giving up, since a variable with equal bounds
        // may leave at either of them.
        leaveDir_ = 1;
        int q = dualRatioTest();
        if (q < 0) {
            leaveDir_ = -1;
            q = dualRatioTest();
        }
        if (q < 0) {
            // No column can enter in either direction. A variable of kind 0 or higher stays basic
            // and is counted as such; for kind -1 the row is marked instead.
            if (colKind_.data[leaveVar_] >= 0)
                stayList_.push(leaveVar_);
            else
                markLeavingRow();
            continue;
        }
        // A step whose sign contradicts the leaving direction is cut to zero, so the dual update
        // does not move the wrong way.
        if ((dualStep_ > 0.0 && leaveDir_ < 0) || (dualStep_ < 0.0 && leaveDir_ > 0)) dualStep_ = 0.0;
        bool updated = false;
        if (!needsRefactor()) {
            spikeEntering();
            updated = updateFactor() != 0;
        }
        if (!updated) {
            refactorNewBasis();
            if (status_ != kSxToBeIterated) break;
        }
        // The duals are updated while leaveVar_ and position r still describe this pivot;
        // dropLeavingFixed comes only after that.
        if (dualValid_ || redCostValid_) updateDualsAfterPivot(dualValid_);
        value_.data[r] = nonbasicValue(q);
        const int leaving = leaveVar_;
        // The position map has to follow each pivot, because the pop at the top of the loop uses
        // it to tell basic from nonbasic variables.
        pairMap_.data[enterVar_] = r;
        pairMap_.data[leaving] = -1;
        dropLeavingFixed();
        if (!updated) computeBasicValues();
        iterCount_ += 1;
    }
    primalTol_ = savedTol;
    if (status_ != kSxOptimal) return 0;
    return listed - stayList_.count - driveList_.count;
}

int SxAD::pairRemovalRows(const SxVec<int>& rows, SxVec<int>& result, int mode) {
    const int nr = rows.count;
    const int nc = numCols();
    // Result codes: -9 is still open, -8 means the row stays, -1 means it can go without a
    // partner, and 0 or more is the basic position of the partner that leaves with it.
    result.fill(nr, -9);
    if (nr == 0) return 0;
    if (!Arow_) buildRowCopy();
    if (varPos_.count < nc) rebuildPositions();
    int open = nr;
    // Quadratic mode: rows covered by free nonbasic columns stay.
    if (quadMode_) {
        for (int t = 0; t < nr; ++t) {
            const int* cols;
            const int n = rowEntries(rows.data[t], &cols, nullptr);
            for (int e = 0; e < n; ++e) {
                const int k = varPos_.data[cols[e]];
                if (k < 0) continue;
                const int c = nbStatus_.data[k];
                // A nonbasic column that is superbasic or not at a bound, pending ones included,
                // keeps the row; one such column is enough.
                if (k < nSuperbasic_ || (c != kNbLower && c != kNbPendLower && c != kNbUpper &&
                                         c != kNbPendUpper)) {
                    result.data[t] = -8;
                    --open;
                    break;
                }
            }
        }
    }
    pairMap_.fill(nc, -1);
    for (int r = 0; r < nBasic_; ++r) pairMap_.data[head_.data[r]] = r;
    pairTaken_.zeros(nc);
    int assigned = 0;
    for (int t = 0; t < nr; ++t) {
        if (result.data[t] != -9) continue;
        const int i = rows.data[t];
        // The row's own logicals are preferred as partners. If both are basic the slack's position
        // wins, but both are marked taken, so neither can serve another row.
        const int a = artificialOf_.data[i], s = slackOf_.data[i];
        if (a >= 0 && pairMap_.data[a] >= 0) {
            result.data[t] = pairMap_.data[a];
            pairTaken_.data[a] = -7;
        }
        if (s >= 0 && pairMap_.data[s] >= 0) {
            result.data[t] = pairMap_.data[s];
            pairTaken_.data[s] = -7;
        }
        if (result.data[t] != -9) {
            ++assigned;
            --open;
        }
    }
    // Per row: -2 not listed, -1 listed and resolved, else its list index.
    SxVec<int>& listed = buildKey_;
    listed.fill(numRows(), -2);
    for (int t = 0; t < nr; ++t) listed.data[rows.data[t]] = result.data[t] == -9 ? t : -1;
    // Passes repeat until one changes nothing: resolving a row lowers the entry counts of its
    // columns, which can make a column the only choice for a row passed over earlier.
    bool progress = true;
    while (open > 0 && progress) {
        progress = false;
        for (int t = 0; t < nr && open > 0; ++t) {
            if (result.data[t] != -9) continue;
            const int i = rows.data[t];
            const int* cols;
            const int n = rowEntries(i, &cols, nullptr);
            int take = -1;
            if (mode == 0) {
                // Looks for a basic column, not yet taken, that occurs in just one active
                // unresolved row. Active rows outside the list count too, and counting stops at 2
                // because only a count of 1 matters.
                int seen = 0, single = -1;
                for (int e = 0; e < n && take < 0; ++e) {
                    const int j = cols[e];
                    if (pairMap_.data[j] < 0 || pairTaken_.data[j] == -7) continue;
                    ++seen;
                    single = j;
                    const int* cr;
                    const int cn = A_->count.data[j];
                    cr = A_->colRows(j);
                    int c = 0;
                    for (int f = 0; f < cn && c < 2; ++f) {
                        const int row = cr[f];
                        // Listed rows already resolved do not count.
                        if (rowPosOf(row) < 0 || listed.data[row] == -1) continue;
                        ++c;
                    }
                    if (c == 1) take = j;
                }
                if (take < 0) {
                    // The fallback accepts a column that also occurs in other rows, but only if it
                    // is the one remaining candidate of this row.
                    if (seen != 1) continue;
                    take = single;
                }
            } else {
                // This mode needs a row with no nonbasic column and at most one basic column,
                // which must be fixed. Columns that are neither basic nor nonbasic are ignored.
                // With no basic column at all, the row goes without a partner.
                int fixedBasic = -1, nFixed = 0;
                bool skip = false;
                for (int e = 0; e < n && !skip; ++e) {
                    const int j = cols[e];
                    if (pairMap_.data[j] < 0) {
                        if (varPos_.data[j] >= 0) skip = true;
                        continue;
                    }
                    if (!bound_class.fixed[boundType_.data[j]]) {
                        skip = true;
                        continue;
                    }
                    fixedBasic = j;
                    if (++nFixed > 1) skip = true;
                }
                if (skip) continue;
                if (fixedBasic < 0) {
                    result.data[t] = -1;
                    listed.data[i] = -1;
                    ++assigned;
                    --open;
                    progress = true;
                    continue;
                }
                take = fixedBasic;
            }
            result.data[t] = pairMap_.data[take];
            pairTaken_.data[take] = -7;
            listed.data[i] = -1;
            ++assigned;
            --open;
            progress = true;
        }
    }
    return assigned;
}

// Expects the codes written by pairRemovalRows. Rows with -8 or -9 are kept, -1 removes the row
// alone, and a position removes that basic variable too.
int SxAD::removeRows(const SxVec<int>& rows, const SxVec<int>& result) {
    const int m = nBasic_;
    // Positions leaving: -1 marks.
    buildMark_.zeros(m > 0 ? m : 1);
    putBackVar_.count = 0;
    putBackVal_.count = 0;
    for (int t = 0; t < rows.count; ++t) {
        const int p = result.data[t];
        if (p != -1 && p < 0) continue;
        const int i = rows.data[t];
        // Must happen before the nonbasic part is compacted, since the slacks to be dropped there
        // are recognised by their row having no position.
        rowPos_.data[i] = -1;
        rowFlag_.data[i] = -1;
        if (p < 0) continue;
        buildMark_.data[p] = -1;
        const int j = head_.data[p];
        if (colKind_.data[j] == 0) {
            // A fixed structural partner leaves the problem with its value, while one that can
            // still move is saved and returns as nonbasic below.
            if (bound_class.fixed[boundType_.data[j]]) {
                appendFixedByValue(j);
            } else {
                putBackVar_.push(j);
                putBackVal_.push(value_.data[p]);
            }
        } else if (colKind_.data[j] == -1) {
            nArtInBasis_ -= 1;
        }
        // A basic artificial of a row whose given slack is the partner
        // leaves with it.
        const int a = artificialOf_.data[i];
        if (a >= 0 && a != j)
            for (int r = 0; r < m; ++r)
                if (head_.data[r] == a && buildMark_.data[r] == 0) {
                    buildMark_.data[r] = -1;
                    nArtInBasis_ -= 1;
                }
    }
    // Basic part compacted in order.
    const bool flags = basicFlag_.count >= m && m > 0;
    // Both parts are compacted in place, and the write index never passes the read index. The
    // nonbasic part is still read from the old offset m: with 5 basics and 2 removed, it moves
    // from position 5 to 3.
    int kept = 0;
    for (int r = 0; r < m; ++r) {
        if (buildMark_.data[r] < 0) continue;
        head_.data[kept] = head_.data[r];
        value_.data[kept] = value_.data[r];
        if (flags) basicFlag_.data[kept] = basicFlag_.data[r];
        ++kept;
    }
    if (flags) basicFlag_.count = kept;
    // Nonbasic part compacted: slacks of removed rows leave.
    int nk = 0;
    for (int k = 0; k < nNonbasic_; ++k) {
        const int j = head_.data[m + k];
        const int code = nbStatus_.data[k];
        if (colKind_.data[j] > 0 && rowPosOf(slackRow(j)) < 0) {
            counterOf(code) -= 1;
            continue;
        }
        head_.data[kept + nk] = j;
        value_.data[kept + nk] = value_.data[m + k];
        nbStatus_.data[nk] = code;
        ++nk;
    }
    // Saved structural partners come back as nonbasic.
    for (int t = 0; t < putBackVar_.count; ++t) {
        const int j = putBackVar_.data[t];
        const double v = putBackVal_.data[t];
        const int ty = boundType_.data[j];
        const double l = lower_.data[j], u = upper_.data[j];
        // A returning variable counts as at a bound only within 1e-10 of it, and a tie goes to the
        // lower one. With bounds 0 and 1, the value 0.4 matches neither, so it becomes kNbValued
        // and keeps 0.4.
        const bool hl = bound_class.hasLower[ty], hu = bound_class.hasUpper[ty];
        int code = kNbValued;
        if (hl && hu) {
            const double dl = std::fabs(v - l), du = std::fabs(v - u);
            if (dl <= 1e-10 && dl <= du)
                code = kNbLower;
            else if (du <= 1e-10 && du < dl)
                code = kNbUpper;
        } else if (hl && std::fabs(v - l) <= 1e-10) {
            code = kNbLower;
        } else if (hu && std::fabs(v - u) <= 1e-10) {
            code = kNbUpper;
        }
        const int pos = kept + nk;
        if (head_.count <= pos) head_.resize(pos + 1);
        if (value_.count <= pos) value_.resize(pos + 1);
        // The nonbasic part can outgrow its old size here, because variables that were basic are
        // added to it.
        if (nbStatus_.count <= nk) nbStatus_.resize(nk + 1);
        head_.data[pos] = j;
        value_.data[pos] = v;
        nbStatus_.data[nk] = code;
        counterOf(code) += 1;
        ++nk;
    }
    head_.count = kept + nk;
    value_.count = kept + nk;
    nbStatus_.count = nk;
    redCost_.count = 0;
    // Duals and reduced costs belong to the old basis, so they are declared invalid.
    redCostValid_ = dualValid_ = 0;
    compactActiveRows();
    nBasic_ = kept;
    nNonbasic_ = nk;
    // An empty position map makes pairRemovalRows rebuild it on its next call, as the stored
    // positions no longer match head_.
    varPos_.count = 0;
    return 0;
}
