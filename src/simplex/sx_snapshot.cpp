// Basis snapshots (save and restore of a settled basis) and the carrying of
// newly given bounds into the present basis.
#include <cassert>

#include "simplex/sx_ad.h"

namespace {

// dst := the first n entries of src (empty when src holds fewer).
template <class T>
void copy_prefix(SxVec<T>& dst, const SxVec<T>& src, int n) {
    if (src.count < n || n == 0) {
        dst.count = 0;
        return;
    }
    dst.assignArray(n, src.data);
}

// Saves so far, process-wide: each save gets its own number.
long basis_saves = 0;

}  // namespace

// Writes one flat list in the order basic, superbasic, other valued, at zero, at lower, at upper,
// fixed at zero, fixed elsewhere. Only the counts separate the groups, so loadBasis can cut the
// list only while order and counts agree.
void SxAD::saveBasis(SxBasis& b) {
    b.stamp = ++basis_saves;
    // Pending flips have to be settled before the counts are read: a snapshot has no group for
    // them, and loadBasis takes the number of nonbasics as valued + at zero + at lower + at upper.
    settlePendingFlips();
    assert(nPushLower_ == 0 && nPushUpper_ == 0);
    const int m = nBasic_, nN = nNonbasic_;
    if (activeRows_.count == m) {
        b.activeRows.assign(activeRows_);
    } else {
        b.activeRows.setCount(m);
        b.activeRows.iota(0, 1);
    }
    copy_prefix(b.minStatus, rowMinStatus_, m);
    copy_prefix(b.maxStatus, rowMaxStatus_, m);
    copy_prefix(b.minAct, rowMinAct_, m);
    copy_prefix(b.maxAct, rowMaxAct_, m);
    b.flaggedRows.count = 0;
    if (rowFlag_.count >= numRows() && activeRows_.count > 0) collectFlaggedRows(b.flaggedRows);
    copy_prefix(b.basicFlags, basicFlag_, m);

    b.nArtSaved = 0;
    b.nBasic = m;
    b.nSuperbasic = nSuperbasic_;
    b.nValued = nValued_;
    b.nAtZero = nAtZero_;
    b.nAtLower = nAtLower_;
    b.nAtUpper = nAtUpper_;
    b.nFixedZero = fixedZero_.count;
    b.nFixedOther = fixedOther_.count;
    const int total = m + nN + fixedZero_.count + fixedOther_.count;
    b.variables.setCount(total);
    b.values.setCount(nValued_);
    int* var = b.variables.data;
    // An artificial is stored as the complement of its row, so that loadBasis can look up
    // whichever column then belongs to that row. Row 3 becomes -4, and ~(-4) gives 3 again. The
    // call also counts it in nArtSaved, which therefore had to be cleared beforehand.
    auto stored = [&](int j) {
        if (colKind_.data[j] != -1) return j;
        b.nArtSaved += 1;
        return ~slackRow(j);
    };
    for (int k = 0; k < m; ++k) var[k] = stored(head_.data[k]);
    int valued = m, nValuedSeen = 0;
    for (int k = 0; k < nSuperbasic_; ++k) {
        var[valued++] = stored(head_.data[m + k]);
        b.values.data[nValuedSeen++] = nonbasicValue(k);
    }
    // With m = 3, nValued_ = 2, nAtZero_ = 1 and nAtLower_ = 4 the three groups begin at 5, 6 and
    // 10. The loop drops each nonbasic into its group and keeps header order inside the group.
    int atZero = m + nValued_, atLower = atZero + nAtZero_, atUpper = atLower + nAtLower_;
    for (int k = nSuperbasic_; k < nN; ++k) {
        const int j = head_.data[m + k];
        switch (nbStatus_.data[k]) {
            case kNbLower: var[atLower++] = j; break;
            case kNbUpper: var[atUpper++] = j; break;
            case kNbZero: var[atZero++] = j; break;
            default:
                var[valued++] = j;
                b.values.data[nValuedSeen++] = value_.data[m + k];
        }
    }
    int at = m + nN;
    for (int t = 0; t < fixedZero_.count; ++t) var[at++] = fixedZero_.data[t];
    for (int t = 0; t < fixedOther_.count; ++t) var[at++] = fixedOther_.data[t];
}

// Checks the snapshot before touching the basis: a return of 0 leaves the basis as it was, with
// only listWork_ overwritten. After a return of 1 the header and statuses are in place, but the
// snapshot carries no values for basic variables, so these have to be computed anew.
int SxAD::loadBasis(const SxBasis& b) {
    // The snapshot must describe this object's rows and columns: counts,
    // every row and every variable in range, no variable twice.
    const int nr = numRows(), nc = numCols();
    const int m = b.nBasic;
    const int nN = b.nValued + b.nAtZero + b.nAtLower + b.nAtUpper;
    if (m < 0 || m > nr || b.activeRows.count != m || nN < 0 || b.nSuperbasic < 0 ||
        b.nSuperbasic > b.nValued || b.values.count != b.nValued || b.nFixedZero < 0 ||
        b.nFixedOther < 0 ||
        b.variables.count != m + nN + b.nFixedZero + b.nFixedOther ||
        b.variables.count > nc)
        return 0;
    for (const SxVec<int>* v : {&b.basicFlags, &b.minStatus, &b.maxStatus})
        if (v->count != 0 && v->count != m) return 0;
    for (const SxVec<double>* v : {&b.minAct, &b.maxAct})
        if (v->count != 0 && v->count != m) return 0;
    SxVec<int>& mark = listWork_;
    mark.fill(nr > nc ? nr : nc, 0);
    for (int k = 0; k < m; ++k) {
        const int i = b.activeRows.data[k];
        if (i < 0 || i >= nr || mark.data[i]) return 0;
        mark.data[i] = 1;
    }
    for (int t = 0; t < b.flaggedRows.count; ++t) {
        const int i = b.flaggedRows.data[t];
        if (i < 0 || i >= nr || !mark.data[i]) return 0;
    }
    mark.fill(nc, 0);
    const int nPos = m + b.nSuperbasic;
    int arts = 0;
    for (int t = 0; t < b.variables.count; ++t) {
        int j = b.variables.data[t];
        // Complemented rows are accepted only among the basics and superbasics, the two groups
        // saveBasis encodes. Marking the looked-up column also catches an artificial listed a
        // second time by its plain index.
        if (j < 0) {
            if (t >= nPos || ~j >= nr || artificialOf_.data[~j] < 0) return 0;
            j = artificialOf_.data[~j];
            ++arts;
        }
        if (j >= nc || mark.data[j]) return 0;
        mark.data[j] = 1;
    }
    if (arts != b.nArtSaved) return 0;

    nBasic_ = m;
    activeRows_.assign(b.activeRows);
    // rowPos_ is the inverse of activeRows_; rows outside the basis keep -1.
    rowPos_.fill(nr, -1);
    for (int k = 0; k < m; ++k) rowPos_.data[activeRows_.data[k]] = k;
    rowMinStatus_.assign(b.minStatus);
    rowMaxStatus_.assign(b.maxStatus);
    rowMinAct_.assign(b.minAct);
    rowMaxAct_.assign(b.maxAct);
    initRowFlags();
    for (int t = 0; t < b.flaggedRows.count; ++t) rowFlag_.data[b.flaggedRows.data[t]] = 1;

    nSuperbasic_ = b.nSuperbasic;
    nValued_ = b.nValued;
    nAtZero_ = b.nAtZero;
    nAtLower_ = b.nAtLower;
    nAtUpper_ = b.nAtUpper;
    nPushLower_ = nPushUpper_ = nPendLower_ = nPendUpper_ = 0;
    nNonbasic_ = nN;
    basicFlag_.assign(b.basicFlags);
    nbStatus_.setCount(nN);
    // Statuses are not stored one by one; the group counts restore them in the order saveBasis
    // wrote. Counts of 2, 1, 0 and 1 give valued, valued, zero, upper.
    int k = 0;
    for (int t = 0; t < b.nValued; ++t) nbStatus_.data[k++] = kNbValued;
    for (int t = 0; t < b.nAtZero; ++t) nbStatus_.data[k++] = kNbZero;
    for (int t = 0; t < b.nAtLower; ++t) nbStatus_.data[k++] = kNbLower;
    for (int t = 0; t < b.nAtUpper; ++t) nbStatus_.data[k++] = kNbUpper;
    value_.setCount(m + nN);
    for (int t = 0; t < b.nValued; ++t) value_.data[m + t] = b.values.data[t];
    head_.assignArray(m + nN, b.variables.data);
    fixedZero_.assignArray(b.nFixedZero, b.variables.data + m + nN);
    fixedOther_.assignArray(b.nFixedOther, b.variables.data + m + nN + b.nFixedZero);
    nArtInBasis_ = 0;
    // Decodes the artificials in place and stops after the last one; the check of arts against
    // nArtSaved guarantees that none is left. Until this is done the header holds negative
    // entries, so it comes before rebuildPositions.
    for (int t = 0; t < nPos && nArtInBasis_ < b.nArtSaved; ++t) {
        const int e = head_.data[t];
        if (e >= 0) continue;
        head_.data[t] = artificialOf_.data[~e];
        ++nArtInBasis_;
    }
    rebuildPositions();
    clearFixedMaps();
    // The nonbasic copy belongs to the old header; pricing works from the
    // row-wise copy until the copy is set up again.
    freeNonbasicRows();
    luUpdates_ = -1;
    // The old duals and reduced costs do not fit the new header. An empty redCost_ also makes the
    // count tests in applyGivenBounds and reducedCostTightening pass over it.
    dualValid_ = redCostValid_ = 0;
    redCost_.count = 0;
    superVar_ = superPos_ = -1;
    return 1;
}

// Columns no longer fixed are first released from the fixed lists. Nonbasics that are now fixed
// then leave the header, and their positions go to released columns or are closed up from the
// tail. Released columns still left over are appended. Superbasics are not visited.
int SxAD::applyGivenBounds(double tol) {
    const bool given = givenType_.count >= nColsLoaded_ && nColsLoaded_ > 0;
    auto givenFixed = [&](int j) {
        return j < givenType_.count && bound_class.fixed[givenType_.data[j]];
    };
    // Released variables of the fixed lists.
    SxVec<int> released, moved;
    if (given && (fixedZero_.count > 0 || fixedOther_.count > 0)) {
        for (SxVec<int>* list : {&fixedZero_, &fixedOther_})
            for (int t = 0; t < list->count;) {
                const int j = list->data[t];
                const bool zeroList = list == &fixedZero_;
                if (j < givenType_.count && !givenFixed(j)) {
                    released.push(j);
                } else if (j < givenType_.count && (givenLower_.data[j] == 0.0) != zeroList) {
                    // Fixed again at another value: it changes lists.
                    moved.push(j);
                } else {
                    ++t;
                    continue;
                }
                // Removal by moving the last entry here, so t stays put to look at that entry
                // next: {4, 7, 9} without 4 becomes {9, 7}.
                list->data[t] = list->data[list->count - 1];
                list->count -= 1;
            }
        clearFixedMaps();
        for (int t = 0; t < moved.count; ++t) {
            const int j = moved.data[t];
            if (givenLower_.data[j] == 0.0) appendFixedZero(j);
            else appendFixedOther(j);
        }
    }
    const int m = nBasic_;
    const SxVec<double>& g = grad_.count >= numCols() ? grad_ : cost_;
    const bool duals = dual_.count >= m && m > 0;
    SxVec<int> marked;
    int changes = 0;
    for (int k = nSuperbasic_; k < nNonbasic_; ++k) {
        const int j = head_.data[m + k];
        if (colKind_.data[j] == -1) continue;
        if (!givenFixed(j)) {
            changes += placeNonbasic(k, j, tol);
            continue;
        }
        if (givenLower_.data[j] == 0.0)
            appendFixedZero(j);
        else
            appendFixedOther(j);
        if (varPos_.count > j) varPos_.data[j] = -2;
        nbClearPosition(k);
        if (released.count == 0) {
            marked.push(k);
            continue;
        }
        const int r = released.data[--released.count];
        head_.data[m + k] = r;
        if (varPos_.count > r) varPos_.data[r] = k;
        nbPlaceColumn(k, r);
        setCode(k, kNbLower);
        // Reduced cost of the incoming column: its gradient minus its product with the duals, say
        // 5 - 3 = 2, or the gradient alone when there are no duals.
        if (redCost_.count > k) redCost_.data[k] = g.data[r] - (duals ? columnDot(r, dual_.data) : 0.0);
        changes += placeNonbasic(k, r, tol);
    }
    // Marked positions (ascending) are filled from the unmarked tail.
    if (marked.count > 0) {
        // The status counts are corrected first, while nbStatus_ still holds the codes of the
        // leaving columns; the moves below overwrite them.
        for (int t = 0; t < marked.count; ++t) uncountStatus(marked.data[t]);
        SxVec<int> isMarked;
        isMarked.fill(nNonbasic_, 0);
        for (int t = 0; t < marked.count; ++t) isMarked.data[marked.data[t]] = 1;
        // Positions from end on are given up. With 6 positions and 1, 4, 5 marked, end drops past
        // 5 and 4, position 3 moves into 1, end becomes 3, and 4 lies beyond it: 3 positions
        // remain.
        int end = nNonbasic_;
        for (int t = 0; t < marked.count; ++t) {
            const int k = marked.data[t];
            if (k >= end) break;
            while (end > k + 1 && isMarked.data[end - 1]) --end;
            // No unmarked position is left behind k, so the list is cut at k itself.
            if (end <= k + 1) {
                end = k;
                break;
            }
            const int from = end - 1;
            const int j = head_.data[m + from];
            nbMovePosition(from, k);
            head_.data[m + k] = j;
            if (varPos_.count > j) varPos_.data[j] = k;
            value_.data[m + k] = value_.data[m + from];
            nbStatus_.data[k] = nbStatus_.data[from];
            if (redCost_.count > from) redCost_.data[k] = redCost_.data[from];
            isMarked.data[k] = 0;
            isMarked.data[from] = 1;
            end = from;
        }
        nNonbasic_ = end;
        head_.count = m + end;
        if (value_.count > m + end) value_.count = m + end;
        nbStatus_.count = end;
        if (redCost_.count > end) redCost_.count = end;
    }
    // Positions are marked only once released is empty, so leftovers here mean that no gap was
    // closed above.
    if (released.count > 0) changes += appendNonbasic(released.count, released.data, tol);
    return changes;
}
