// The simplex object's nonbasic bookkeeping (status codes with their
// counters, exchanges, drops, fixed lists), the row-oriented copy of the
// nonbasic columns, and the pricing products formed through it.
#include <cmath>
#include <utility>

#include "simplex/sx_ad.h"
#include "simplex/sx_loop_kernels.h"
#include "simplex/sx_price_kernels.h"

namespace {
const int kLower = -91, kUpper = 91;

template <class T>
void swap_at(SxVec<T>& v, int a, int b) {
    const T t = v.data[a];
    v.data[a] = v.data[b];
    v.data[b] = t;
}
}  // namespace

// ---- status codes and counters ----

int& SxAD::counterOf(int code) {
    // A code outside the listed ones lands on nPushUpper_, so callers have to pass one of the
    // eight kNb codes; countersAgree catches a stray code afterwards.
    switch (code) {
        case kNbValued: return nValued_;
        case kNbZero: return nAtZero_;
        case kNbLower: return nAtLower_;
        case kNbUpper: return nAtUpper_;
        case kNbPendLower: return nPendLower_;
        case kNbPendUpper: return nPendUpper_;
        case kNbPushLower: return nPushLower_;
        default: return nPushUpper_;
    }
}

// Reads the code still stored at k, so it has to run before that entry is overwritten or removed.
// setCode and dropNonbasic both depend on this order.
void SxAD::uncountStatus(int k) { counterOf(nbStatus_.data[k]) -= 1; }

// Moves position k from the counter of its old code to that of the new one. The counters are
// adjusted one at a time, so a direct write to nbStatus_ has to bring its own correction, as
// settlePendingFlips does.
void SxAD::setCode(int k, int code) {
    if (nbStatus_.data[k] == code) return;
    uncountStatus(k);
    nbStatus_.data[k] = code;
    counterOf(code) += 1;
}

void SxAD::setAtLower(int k) { setCode(k, kNbLower); }
void SxAD::setAtUpper(int k) { setCode(k, kNbUpper); }
void SxAD::setPendingLower(int k) { setCode(k, kNbPendLower); }
void SxAD::setPendingUpper(int k) { setCode(k, kNbPendUpper); }

void SxAD::makeValued(int k) {
    if (nbStatus_.data[k] == kNbValued) return;
    // The value goes into value_ before the code changes, so the slot already holds the right
    // number once kNbValued says to read it there.
    value_.data[nBasic_ + k] = nonbasicValue(k);
    setCode(k, kNbValued);
}

// Swaps the raw value_ slots of basic position i and nonbasic position k, then declares slot k
// valid whatever its code was. Unlike receiveValue, it does not go through nonbasicValue, so the
// slot must already hold the current value.
void SxAD::exchangeValue(int i, int k) {
    swap_at(value_, i, nBasic_ + k);
    setCode(k, kNbValued);
}

// Basic position i takes the value that nonbasic k stands for, and the old basic value is kept in
// slot k. The code becomes a pending one, chosen by side: 0 or 1 gives kNbPendUpper, -1 gives
// kNbPendLower. settlePendingFlips later turns it into a plain bound code.
void SxAD::receiveValue(int i, int k, int side) {
    const double v = nonbasicValue(k);
    const double old = value_.data[i];
    value_.data[i] = v;
    value_.data[nBasic_ + k] = old;
    setCode(k, side >= 0 ? kNbPendUpper : kNbPendLower);
}

void SxAD::flipBound(int k) {
    switch (nbStatus_.data[k]) {
        case kNbLower: setCode(k, kNbUpper); break;
        case kNbUpper: setCode(k, kNbLower); break;
        case kNbPendLower: setCode(k, kNbPendUpper); break;
        case kNbPendUpper: setCode(k, kNbPendLower); break;
        // A position at neither bound has no opposite side, so the sign of its reduced cost
        // decides: d = -2 goes to the upper bound, d = 0.5 to the lower. A missing reduced cost
        // counts as 0 and therefore goes to the upper bound.
        default: {
            const double d = redCost_.count > k ? redCost_.data[k] : 0.0;
            setCode(k, d <= 0.0 ? kNbUpper : kNbLower);
        }
    }
}

void SxAD::settlePendingFlips() {
    if (nPendLower_ == 0 && nPendUpper_ == 0) return;
    // Codes are written directly here and the counters are moved in bulk after the loop: with
    // nAtLower_ = 10 and nPendLower_ = 3, the result is 13 and 0. This balances as long as no
    // pending code sits below nSuperbasic_, because the scan starts there.
    for (int k = nSuperbasic_; k < nNonbasic_; ++k) {
        const int c = nbStatus_.data[k];
        if (c == kNbPendLower) nbStatus_.data[k] = kNbLower;
        else if (c == kNbPendUpper) nbStatus_.data[k] = kNbUpper;
    }
    nAtLower_ += nPendLower_;
    nAtUpper_ += nPendUpper_;
    nPendLower_ = nPendUpper_ = 0;
}

// Recounts the codes from scratch and compares them with the running counters. Returns 0 on a
// mismatch or on a code outside the eight, 1 otherwise; it changes nothing, so it can be called
// between any two updates.
int SxAD::countersAgree() const {
    int c[8] = {0, 0, 0, 0, 0, 0, 0, 0};
    const int codes[8] = {kNbValued, kNbZero, kNbLower, kNbUpper,
                          kNbPendLower, kNbPendUpper, kNbPushLower, kNbPushUpper};
    for (int k = 0; k < nNonbasic_; ++k) {
        int t = 0;
        while (t < 8 && codes[t] != nbStatus_.data[k]) ++t;
        if (t == 8) return 0;
        c[t] += 1;
    }
    return c[0] == nValued_ && c[1] == nAtZero_ && c[2] == nAtLower_ && c[3] == nAtUpper_ &&
           c[4] == nPendLower_ && c[5] == nPendUpper_ && c[6] == nPushLower_ &&
           c[7] == nPushUpper_;
}

// ---- positions ----

void SxAD::swapNonbasic(int k1, int k2) {
    if (k1 == k2) return;
    // Must come before the head_ swap: the copy update looks up the columns of both positions
    // through head_, and would touch the wrong entries afterwards.
    nbSwapPositions(k1, k2);
    const int j1 = head_.data[nBasic_ + k1], j2 = head_.data[nBasic_ + k2];
    swap_at(head_, nBasic_ + k1, nBasic_ + k2);
    swap_at(value_, nBasic_ + k1, nBasic_ + k2);
    swap_at(nbStatus_, k1, k2);
    // redCost_ may be shorter than the nonbasic list, so the swap is made when it covers both
    // positions.
    if (redCost_.count > k1 && redCost_.count > k2) swap_at(redCost_, k1, k2);
    if (varPos_.count > 0) {
        varPos_.data[j1] = k2;
        varPos_.data[j2] = k1;
    }
}

// Trades the variables at nonbasic position enterPos_ and basic position leavePos_ in head_,
// varPos_ and the nonbasic copy. Values, status codes and reduced costs stay as they are, so the
// caller updates those separately, for instance with exchangeValue or receiveValue.
void SxAD::exchangeBasic() {
    const int q = enterPos_, r = leavePos_;
    const int jl = head_.data[r], je = head_.data[nBasic_ + q];
    // Clearing finds the entering column through head_, so it runs before head_ is rewritten.
    // Placing the leaving column next relies on position q being empty.
    nbClearPosition(q);
    nbPlaceColumn(q, jl);
    head_.data[r] = je;
    head_.data[nBasic_ + q] = jl;
    if (varPos_.count > 0) {
        varPos_.data[je] = -2;
        varPos_.data[jl] = q;
    }
}

void SxAD::rebuildPositions() {
    // Basic variables keep -2, and so does a column absent from head_, while dropNonbasic writes
    // -1. Readers test just for a negative position, so the difference does not matter to them.
    varPos_.fill(numCols(), -2);
    for (int k = 0; k < nNonbasic_; ++k) varPos_.data[head_.data[nBasic_ + k]] = k;
}

// Chooses a code for position k from the value it has now, without moving that value unless it
// lies within tol of a bound. With bounds 0 and 1 and tol 1e-6, a value of 1 becomes kNbUpper and
// 0.4 becomes kNbValued. The given bounds take precedence where they cover j. Returns 1 if the
// code changed, and 0 for a free variable, which is left alone.
int SxAD::placeNonbasic(int k, int j, double tol) {
    const bool given = j < givenType_.count;
    const int t = given ? givenType_.data[j] : boundType_.data[j];
    if (bound_class.free[t]) return 0;
    const double lo = given ? givenLower_.data[j] : lower_.data[j];
    const double up = given ? givenUpper_.data[j] : upper_.data[j];
    const double v = nonbasicValue(k);
    const int before = nbStatus_.data[k];
    // The lower bound is tested first, so a variable whose two bounds are equal ends up at its
    // lower bound.
    if (bound_class.hasLower[t] && std::fabs(v - lo) <= tol)
        setCode(k, kNbLower);
    else if (bound_class.hasUpper[t] && std::fabs(v - up) <= tol)
        setCode(k, kNbUpper);
    else
        makeValued(k);
    return nbStatus_.data[k] != before;
}

// Puts nonbasics whose value lies strictly outside their bounds onto the violated bound; values
// inside keep their code. A column of kind -1 that violates neither bound goes to kNbUpper.
// Returns the number of positions changed.
int SxAD::snapNonbasicToBounds() {
    int changed = 0;
    for (int k = 0; k < nNonbasic_; ++k) {
        const int code = nbStatus_.data[k];
        if (code == kNbLower || code == kNbUpper) continue;
        const int j = head_.data[nBasic_ + k];
        const int t = boundType_.data[j];
        const double v = code == kNbZero ? 0.0 : value_.data[nBasic_ + k];
        // Zero stands for "leave as is" here, so neither kNbLower nor kNbUpper may have the value
        // 0.
        int to = 0;
        if (bound_class.hasLower[t] && lower_.data[j] > v)
            to = kNbLower;
        else if (bound_class.hasUpper[t] && upper_.data[j] < v)
            to = kNbUpper;
        else if (colKind_.data[j] == -1)
            to = kNbUpper;
        if (to == 0) continue;
        setCode(k, to);
        ++changed;
        // The superbasics are the leading positions. Once one of them moves to a bound that block
        // is no longer uniform, so its length is reset to 0; the loop runs to nNonbasic_ and is
        // not affected.
        if (k < nSuperbasic_) nSuperbasic_ = 0;
    }
    return changed;
}

// ---- fixed lists ----

void SxAD::appendFixedZero(int j) {
    if (fixedMapsOn_ > 0) {
        if (fixedZeroPos_.count < numCols()) fixedZeroPos_.resizeFill(numCols(), -1);
        // Recorded before the push, so the current count is the index that j is about to get.
        // Columns not in the list keep -1 from the fill.
        fixedZeroPos_.data[j] = fixedZero_.count;
    }
    fixedZero_.push(j);
}

void SxAD::appendFixedOther(int j) {
    if (fixedMapsOn_ > 0) {
        if (fixedOtherPos_.count < numCols()) fixedOtherPos_.resizeFill(numCols(), -1);
        fixedOtherPos_.data[j] = fixedOther_.count;
    }
    fixedOther_.push(j);
}

void SxAD::appendFixedByValue(int j) {
    // The lower bound serves as the fixed value, which presumes equal bounds. The comparison is
    // exact, so a value of 1e-12 goes to the other list.
    if (lower_.data[j] == 0.0)
        appendFixedZero(j);
    else
        appendFixedOther(j);
}

void SxAD::clearFixedMaps() {
    fixedZeroPos_.count = 0;
    fixedOtherPos_.count = 0;
    // With the flag negative, later appends extend the lists without tracking positions.
    fixedMapsOn_ = -1;
}

// Empties the nonbasic lists, counters, reduced costs and copy, and switches the fixed maps off.
// nBasic_ and the two fixed lists themselves are left unchanged.
void SxAD::clearBasis() {
    nNonbasic_ = nSuperbasic_ = nArtInBasis_ = 0;
    nAtZero_ = nValued_ = nPushLower_ = nPushUpper_ = 0;
    nAtLower_ = nAtUpper_ = nPendLower_ = nPendUpper_ = 0;
    head_.count = 0;
    value_.count = 0;
    nbStatus_.count = 0;
    redCost_.count = 0;
    redCostValid_ = 0;
    basicFlag_.count = 0;
    varPos_.count = 0;
    superVar_ = superPos_ = -1;
    hessState_ = 1;
    freeNonbasicRows();
    nbDense_.count = 0;
    clearFixedMaps();
}

// Discards the basis, then sets marks to -1 for fixed columns of kind 0 and for the slacks of rows
// that have no position. Fixed columns also enter the fixed lists; those slacks do not. Returns
// how many columns were marked.
int SxAD::removeFixedColumns(SxVec<int>& marks) {
    clearBasis();
    fixedZero_.reallocate(nColsLoaded_, 0);
    fixedOther_.reallocate(nColsLoaded_, 0);
    const int nc = numCols();
    marks.zeros(nc > nColsLoaded_ ? nc : nColsLoaded_);
    int n = 0;
    for (int j = 0; j < nc; ++j) {
        if (colKind_.data[j] != 0 || !bound_class.fixed[boundType_.data[j]]) continue;
        marks.data[j] = -1;
        ++n;
        appendFixedByValue(j);
    }
    if (rowPos_.count > 0)
        for (int i = 0; i < numRows(); ++i) {
            const int s = slackOf_.data[i];
            // A slack already marked is skipped, so the returned count includes no column twice.
            if (rowPos_.data[i] >= 0 || s < 0 || marks.data[s] == -1) continue;
            marks.data[s] = -1;
            ++n;
        }
    return n;
}

// Removes variable j from nonbasic position k, where head_ must currently hold it, and fills the
// gap with the last position. With nNonbasic_ = 5 and k = 1, the variable at position 4 moves to 1
// and four remain. The order of the nonbasics is therefore not preserved.
void SxAD::dropNonbasic(int k, int j) {
    uncountStatus(k);
    const int last = nNonbasic_ - 1;
    // The old column has to leave the copy while head_ still names it, and position k has to be
    // empty before the last column is moved in.
    nbClearPosition(k);
    if (k != last) {
        nbMovePosition(last, k);
        const int moved = head_.data[nBasic_ + last];
        head_.data[nBasic_ + k] = moved;
        value_.data[nBasic_ + k] = value_.data[nBasic_ + last];
        nbStatus_.data[k] = nbStatus_.data[last];
        if (redCostValid_ && redCost_.count > last) redCost_.data[k] = redCost_.data[last];
        if (varPos_.count > 0) varPos_.data[moved] = k;
    }
    if (varPos_.count > 0) varPos_.data[j] = -1;
    nNonbasic_ = last;
    head_.count -= 1;
    value_.count -= 1;
    nbStatus_.count -= 1;
    if (redCost_.count > last) redCost_.count = last;
    // A column of kind -1 lowers nArtInBasis_ and is not recorded as fixed; other columns go to
    // the list that matches their value.
    if (colKind_.data[j] == -1)
        nArtInBasis_ -= 1;
    else
        appendFixedByValue(j);
}

void SxAD::dropLeavingFixed() {
    // Read before the exchange, which puts the entering variable into this slot. Afterwards the
    // leaving variable sits at enterPos_ and is dropped from there.
    const int leaving = head_.data[leavePos_];
    exchangeBasic();
    dropNonbasic(enterPos_, leaving);
}

int SxAD::dropFixedNonbasic() {
    int n = 0;
    // Runs downwards because dropNonbasic moves the last position into k. That one has already
    // been examined, so nothing is skipped. Stopping at nSuperbasic_ keeps the leading superbasic
    // block intact.
    for (int k = nNonbasic_ - 1; k >= nSuperbasic_; --k) {
        const int j = head_.data[nBasic_ + k];
        if (colKind_.data[j] == -1 || !bound_class.fixed[boundType_.data[j]]) continue;
        // In quadratic mode a fixed variable with a stored value beyond primalTol_ stays in the
        // list. The negated test also keeps a NaN, which fails every comparison.
        if (quadMode_ && nbStatus_.data[k] == kNbValued &&
            !(std::fabs(value_.data[nBasic_ + k]) <= primalTol_))
            continue;
        dropNonbasic(k, j);
        ++n;
    }
    return n;
}

// Tests no bounds itself, so the caller answers for j being fixed. The position comes from varPos_
// when that covers j, otherwise from a search of head_.
void SxAD::dropIfFixedNonbasic(int j) {
    if (head_.count == 0) return;
    int k = -1;
    if (varPos_.count > j) {
        k = varPos_.data[j];
    } else {
        for (int t = 0; t < nNonbasic_ && k < 0; ++t)
            if (head_.data[nBasic_ + t] == j) k = t;
    }
    // Negative positions, meaning basic, dropped or not found, are caught by the same test that
    // protects the superbasics.
    if (k < nSuperbasic_ || k == superPos_) return;
    if (quadMode_ && nbStatus_.data[k] == kNbValued &&
        !(std::fabs(value_.data[nBasic_ + k]) <= primalTol_))
        return;
    dropNonbasic(k, j);
}

// Adds the listed variables behind the existing nonbasics, so head_ must end exactly at nBasic_ +
// nNonbasic_ on entry. Returns how many of them placeNonbasic moved away from the initial kNbLower
// code.
int SxAD::appendNonbasic(int n, const int* vars, double tol) {
    const SxVec<double>& g = grad_.count >= numCols() ? grad_ : cost_;
    int changes = 0;
    for (int t = 0; t < n; ++t) {
        const int j = vars[t];
        const int k = nNonbasic_;
        head_.push(j);
        if (value_.count < nBasic_ + k + 1) value_.resize(nBasic_ + k + 1);
        value_.data[nBasic_ + k] = 0.0;
        // A counted initial code is needed because setCode, called through placeNonbasic, first
        // takes the old code out of its counter.
        nbStatus_.push(kNbLower);
        nAtLower_ += 1;
        // Reduced cost as cost minus the column times the duals. Without a full dual vector or
        // without rows, the plain cost is used.
        const double d = g.data[j] - (dual_.count >= nBasic_ && nBasic_ > 0 ? columnDot(j, dual_.data) : 0.0);
        if (redCost_.count < k + 1) redCost_.resize(k + 1);
        redCost_.data[k] = d;
        if (varPos_.count > j) varPos_.data[j] = k;
        nNonbasic_ = k + 1;
        nbPlaceColumn(k, j);
        changes += placeNonbasic(k, j, tol);
    }
    return changes;
}

// ---- nonbasic copy ----

void SxAD::freeNonbasicRows() {
    nbDense_.count = 0;
    nbRows_.reset();
}

// Builds the form that the mode asks for: 0 is a dense row-major table, 1 is a list of entries per
// row, and 2 keeps no separate copy but uses Arow_ with varPos_ to translate columns into
// positions.
void SxAD::setupNonbasicCopy() {
    nbRows_.reset();
    const int m = nBasic_, nN = nNonbasic_;
    if (nonbasicCopyMode_ == 0) {
        // Rows are numCols() wide rather than nNonbasic_ wide, so nonbasics can be appended later
        // without laying the table out again. The size is formed in 64 bits before it is checked.
        nbStride_ = numCols();
        nbDense_.zeros(sx_checked_size(static_cast<int64_t>(m) * nbStride_));
        for (int k = 0; k < nN; ++k) nbPlaceColumn(k, head_.data[m + k]);
        return;
    }
    nbDense_.count = 0;
    if (nonbasicCopyMode_ == 2) {
        if (!Arow_) buildRowCopy();
        if (varPos_.count < numCols()) rebuildPositions();
        return;
    }
    auto rows = std::make_unique<SxColMatrix<double>>();
    SxColMatrix<double>& R = *rows;
    int64_t total = 0;
    R.init(m, nN, 0);
    // This first pass supplies the total that sizes the storage. The second init resets the
    // structure, and the next pass counts the row capacities from which rebuildStarts lays out the
    // rows.
    for (int k = 0; k < nN; ++k) {
        const int j = head_.data[m + k];
        const int* r = A_->colRows(j);
        for (int e = 0, n = A_->count.data[j]; e < n; ++e) {
            const int p = rowPosOf(r[e]);
            if (p < 0) continue;
            R.capacity.data[p] += 1;
            ++total;
        }
    }
    const int64_t reserve = static_cast<int64_t>(nnzLoaded_) + nArtificial_ - nRowsLoaded_;
    // Twice the entries plus m + 1 leaves room for rows to grow during exchanges: 100 entries in
    // 10 rows ask for 211 places, unless the reserve is larger.
    const int64_t storage = 2 * total + m + 1 > reserve ? 2 * total + m + 1 : reserve;
    R.init(m, nN, 0);
    R.rowIndex.reallocate(sx_checked_size(storage), sx_checked_size(storage));
    R.value.reallocate(sx_checked_size(storage), sx_checked_size(storage));
    for (int k = 0; k < nN; ++k) {
        const int j = head_.data[m + k];
        const int* r = A_->colRows(j);
        for (int e = 0, n = A_->count.data[j]; e < n; ++e) {
            const int p = rowPosOf(r[e]);
            if (p >= 0) R.capacity.data[p] += 1;
        }
    }
    R.rebuildStarts();
    // Ownership passes to nbRows_ before the fill, because nbPlaceColumn writes through that
    // member.
    nbRows_ = std::move(rows);
    for (int k = 0; k < nN; ++k) nbPlaceColumn(k, head_.data[m + k]);
}

// Writes column j into position k, which must be empty. The dense form sets just the rows where j
// has entries, so older ones would survive, and the row form appends without looking for
// duplicates. Rows without a position are skipped, and mode 2 needs no work.
void SxAD::nbPlaceColumn(int k, int j) {
    const int* r = A_->colRows(j);
    const double* a = A_->colValues(j);
    const int n = A_->count.data[j];
    if (nonbasicCopyMode_ == 0 && nbDense_.count > 0) {
        for (int e = 0; e < n; ++e) {
            const int p = rowPosOf(r[e]);
            if (p >= 0) nbDense_.data[p * nbStride_ + k] = a[e];
        }
    } else if (nonbasicCopyMode_ == 1 && nbRows_) {
        for (int e = 0; e < n; ++e) {
            const int p = rowPosOf(r[e]);
            if (p >= 0) nbRows_->appendGrow(p, k, a[e]);
        }
    }
}

// Takes the column from head_ and visits just its own rows, so head_ must still describe what the
// copy holds at k.
void SxAD::nbClearPosition(int k) {
    const int j = head_.data[nBasic_ + k];
    const int* r = A_->colRows(j);
    const int n = A_->count.data[j];
    if (nonbasicCopyMode_ == 0 && nbDense_.count > 0) {
        for (int e = 0; e < n; ++e) {
            const int p = rowPosOf(r[e]);
            if (p >= 0) nbDense_.data[p * nbStride_ + k] = 0.0;
        }
    } else if (nonbasicCopyMode_ == 1 && nbRows_) {
        for (int e = 0; e < n; ++e) {
            const int p = rowPosOf(r[e]);
            if (p < 0) continue;
            const int at = nbRows_->find(p, k);
            if (at >= 0) nbRows_->removeAt(p, at);
        }
    }
}

// Moves the entries of position k to k2, which must be empty; head_ is read but not changed. In
// the row form the entry stays where it is and just its index is rewritten.
void SxAD::nbMovePosition(int k, int k2) {
    const int j = head_.data[nBasic_ + k];
    const int* r = A_->colRows(j);
    const int n = A_->count.data[j];
    if (nonbasicCopyMode_ == 0 && nbDense_.count > 0) {
        for (int e = 0; e < n; ++e) {
            const int p = rowPosOf(r[e]);
            if (p < 0) continue;
            nbDense_.data[p * nbStride_ + k2] = nbDense_.data[p * nbStride_ + k];
            nbDense_.data[p * nbStride_ + k] = 0.0;
        }
    } else if (nonbasicCopyMode_ == 1 && nbRows_) {
        for (int e = 0; e < n; ++e) {
            const int p = rowPosOf(r[e]);
            if (p < 0) continue;
            const int at = nbRows_->find(p, k);
            if (at >= 0) nbRows_->colRows(p)[at] = k2;
        }
    }
}

void SxAD::nbSwapPositions(int k, int k2) {
    const int j1 = head_.data[nBasic_ + k], j2 = head_.data[nBasic_ + k2];
    // The column with more active entries is moved, and the shorter one is cleared and written
    // again. With 30 and 2 entries, the row form removes and appends 2 and relabels 30 in place.
    // head_ stays unchanged throughout, so the caller swaps it afterwards.
    if (activeEntryCount(j1, nullptr) >= activeEntryCount(j2, nullptr)) {
        nbClearPosition(k2);
        nbMovePosition(k, k2);
        nbPlaceColumn(k, j2);
    } else {
        nbClearPosition(k);
        nbMovePosition(k2, k);
        nbPlaceColumn(k2, j1);
    }
}

// ---- pricing products ----

void SxAD::nbGrowWork() {
    const int n = numCols();
    if (nbWork_.count < n) nbWork_.resize(n);
    if (nbMark_.count < n) nbMark_.resizeFill(n, -1);
}

void SxAD::gatherNonbasicCosts(const SxVec<double>* c, SxVec<double>& out) const {
    out.setCount(nNonbasic_);
    // A null cost vector means zero cost for every nonbasic, which phase1Duals uses.
    for (int k = 0; k < nNonbasic_; ++k) out.data[k] = c ? c->data[head_.data[nBasic_ + k]] : 0.0;
}

// Starts out with the nonbasic costs and subtracts the products with y, through whichever copy
// exists. If y is shorter than the basis, out keeps the plain costs.
void SxAD::reducedCostsByRows(const SxVec<double>* c, const SxVec<double>& y, SxVec<double>& out) {
    gatherNonbasicCosts(c, out);
    const int m = nBasic_, nN = nNonbasic_;
    if (m == 0 || y.count < m || nN == 0) return;
    if (nonbasicCopyMode_ == 0 && nbDense_.count > 0) {
        const int ld = static_cast<int>(nbStride_);
        pricing_dense(m, nN, ld, nbDense_.data, y.data, out.data);
        return;
    }
    if (nonbasicCopyMode_ == 1 && nbRows_) {
        pricing_rowwise(m, nbRows_->start.data, nbRows_->count.data, nbRows_->rowIndex.data,
                        nbRows_->value.data, y.data, out.data);
        return;
    }
    if (!Arow_) buildRowCopy();
    if (varPos_.count < numCols()) rebuildPositions();
    const int* rows = activeRowList();
    const SxColMatrix<double>& R = *Arow_;
    // Picks between mapping each entry to its position and working over all columns. For 20
    // nonbasics and 199 structurals the ratio is 0.1, so a threshold of 0.25 would select the
    // mapped form.
    if (static_cast<double>(nN) / (structuralCount() + 1) < rowScanDensity_) {
        pricing_rowwise_mapped(m, rows, R.start.data, R.count.data, R.rowIndex.data,
                               R.value.data, varPos_.data, y.data, out.data);
        return;
    }
    // Dense: -N'y over every column, then gathered.
    nbGrowWork();
    pricing_rowwise_listed(m, rows, y.data, R.start.data, R.count.data, R.rowIndex.data,
                           R.value.data, nbWork_.data);
    for (int k = 0; k < nN; ++k) out.data[k] += nbWork_.data[head_.data[m + k]];
    // The kernel accumulates into this array, so leftovers would be added to the next product.
    zero_doubles(numCols(), nbWork_.data);
}

// Gives the matrix row for each basis position: activeRows_ if it is complete, otherwise the
// identity 0, 1, 2 and so on. The pointer refers to a member array, so it must not be kept across
// a change of the row list.
const int* SxAD::activeRowList() {
    if (activeRows_.count == nBasic_ && rowPos_.count > 0) return activeRows_.data;
    if (rowListWork_.count != nBasic_) {
        rowListWork_.setCount(nBasic_);
        rowListWork_.iota(0, 1);
    }
    return rowListWork_.data;
}

void SxAD::pricingRowDense(const SxVec<int>& idx, const SxVec<double>& val, SxVec<double>& out) {
    const int nN = nNonbasic_, n = idx.count;
    out.zeros(nN);
    if (n == 0 || nBasic_ == 0 || nN == 0) return;
    if (nonbasicCopyMode_ == 0 && nbDense_.count > 0) {
        const int ld = static_cast<int>(nbStride_);
        row_dense_accumulate(n, idx.data, val.data, ld, nN, nbDense_.data, out.data);
        return;
    }
    if (nonbasicCopyMode_ == 1 && nbRows_) {
        row_rowwise_accumulate(n, idx.data, val.data, nbRows_->start.data, nbRows_->count.data,
                               nbRows_->rowIndex.data, nbRows_->value.data, out.data);
        return;
    }
    if (!Arow_) buildRowCopy();
    if (varPos_.count < numCols()) rebuildPositions();
    const int* rows = activeRowList();
    const SxColMatrix<double>& R = *Arow_;
    if (static_cast<double>(nN) / (structuralCount() + 1) < rowScanDensity_) {
        row_full_accumulate_mapped(n, idx.data, val.data, rows, R.start.data, R.count.data,
                                   R.rowIndex.data, R.value.data, varPos_.data, out.data);
        // The leading slack (or artificial) entry of each row, coefficient -1.
        for (int t = 0; t < n; ++t) {
            const int k = varPos_.data[R.colRows(rows[idx.data[t]])[0]];
            if (k >= 0) out.data[k] -= val.data[t];
        }
        return;
    }
    nbGrowWork();
    row_full_accumulate_listed(n, idx.data, val.data, rows, R.start.data, R.count.data,
                               R.rowIndex.data, R.value.data, nbWork_.data);
    // Same correction for the leading entry as in the mapped branch, but made by column index, so
    // it has to precede the gather by position.
    for (int t = 0; t < n; ++t) nbWork_.data[R.colRows(rows[idx.data[t]])[0]] -= val.data[t];
    for (int k = 0; k < nN; ++k) out.data[k] = nbWork_.data[head_.data[nBasic_ + k]];
    zero_doubles(numCols(), nbWork_.data);
}

// Computes the same row as pricingRowDense but returns it as position and value pairs. nbMark_
// serves as the slot table by which the kernels find a position already in the output.
void SxAD::pricingRowSparse(const SxVec<int>& idx, const SxVec<double>& val, SxVec<int>& outIdx,
                            SxVec<double>& outVal) {
    const int nN = nNonbasic_, n = idx.count;
    outIdx.count = outVal.count = 0;
    if (n == 0 || nBasic_ == 0 || nN == 0) return;
    nbGrowWork();
    outIdx.reallocate(nN, 0);
    outVal.reallocate(nN, 0);
    int nOut = 0;
    int* slot = nbMark_.data;
    if (nonbasicCopyMode_ == 0 && nbDense_.count > 0) {
        const int ld = static_cast<int>(nbStride_);
        row_dense_sparse(n, idx.data, val.data, ld, nN, nbDense_.data, nOut, outIdx.data,
                         outVal.data, slot);
    } else if (nonbasicCopyMode_ == 1 && nbRows_) {
        row_rowwise_sparse(n, idx.data, val.data, nbRows_->start.data, nbRows_->count.data,
                           nbRows_->rowIndex.data, nbRows_->value.data, nOut, outIdx.data,
                           outVal.data, slot);
    } else {
        if (!Arow_) buildRowCopy();
        if (varPos_.count < numCols()) rebuildPositions();
        const int* rows = activeRowList();
        const SxColMatrix<double>& R = *Arow_;
        row_full_sparse_mapped(n, idx.data, val.data, rows, R.start.data, R.count.data,
                               R.rowIndex.data, R.value.data, varPos_.data, nOut, outIdx.data,
                               outVal.data, slot);
        for (int t = 0; t < n; ++t) {
            const int k = varPos_.data[R.colRows(rows[idx.data[t]])[0]];
            if (k < 0) continue;
            // Appended without consulting the slot table, which relies on a row's leading column
            // not having been put out by the kernel already.
            outIdx.data[nOut] = k;
            outVal.data[nOut++] = -val.data[t];
        }
    }
    // Resets just the marks that were used, so the cost follows the output length and not the
    // number of columns.
    for (int t = 0; t < nOut; ++t) slot[outIdx.data[t]] = -1;
    outIdx.count = outVal.count = nOut;
}

// ---- duals and reduced costs ----

void SxAD::computeReducedCosts() {
    if (nNonbasic_ == 0) {
        redCostValid_ = 0;
        redCost_.count = 0;
        return;
    }
    const SxVec<double>& g = grad_.count >= numCols() ? grad_ : cost_;
    reducedCostsByRows(&g, dual_, redCost_);
    redCostValid_ = 1;
}

// Brings duals and reduced costs up to date, duals first because the reduced costs are formed from
// them. Returns the value found by sxdmax, or 0 if no candidate beats the starting threshold toly.
double SxAD::ensureDualInfo() {
    if (!dualValid_) computeDuals();
    if (!redCostValid_) computeReducedCosts();
    int j = -1;
    double v = prm_->toly;
    sxdmax(redCost_.count < nNonbasic_ ? redCost_.count : nNonbasic_, nbStatus_.data,
           redCost_.data, j, v, kLower, kUpper);
    return j >= 0 ? v : 0.0;
}

// Lists positions in head_ that violate a bound by more than tol: basic ones as 0 to m - 1,
// superbasic k as m + k. With m = 10, superbasic 2 appears as 12. Returns the total of both lists.
int SxAD::collectInfeasible(double tol, SxVec<int>& below, SxVec<int>& above) {
    const int m = nBasic_;
    below.reallocate(m + nSuperbasic_, 0);
    above.reallocate(m + nSuperbasic_, 0);
    int nb = 0, na = 0;
    if (basicFlag_.count >= m && m > 0)
        scan_infeasible_flagged(m, head_.data, value_.data, boundType_.data, lower_.data,
                                upper_.data, bound_class.hasLower, bound_class.hasUpper, tol,
                                basicFlag_.data, nb, below.data, na, above.data);
    else if (m > 0)
        scan_infeasible(m, head_.data, value_.data, boundType_.data, lower_.data, upper_.data,
                        bound_class.hasLower, bound_class.hasUpper, tol, nb, below.data, na,
                        above.data);
    for (int k = 0; k < nSuperbasic_; ++k) {
        const int c = nbStatus_.data[k];
        // A variable with one of these codes rests on its bound and cannot violate it.
        if (c == kNbLower || c == kNbUpper) continue;
        const int j = head_.data[m + k];
        const int t = boundType_.data[j];
        const double x = nonbasicValue(k);
        if (bound_class.hasLower[t] && lower_.data[j] - x > tol)
            below.data[nb++] = m + k;
        else if (bound_class.hasUpper[t] && x - upper_.data[j] > tol)
            above.data[na++] = m + k;
    }
    below.count = nb;
    above.count = na;
    return nb + na;
}

// Forms duals for the sum of infeasibilities: a basic variable below its bound costs -1, one above
// costs 1, and the rest cost 0. The result overwrites dual_ and redCost_ and is flagged valid, so
// ensureDualInfo would then use it as it stands. Returns the number of infeasible positions.
int SxAD::phase1Duals() {
    const int m = nBasic_;
    if (m == 0) {
        dualValid_ = redCostValid_ = 0;
        return 0;
    }
    const int n = collectInfeasible(primalTol_, infeasBelow_, infeasAbove_);
    if (n == 0) {
        // Nothing is left to repair, so both flags are cleared and the next ensureDualInfo
        // computes duals from the real costs.
        dualValid_ = redCostValid_ = 0;
        return 0;
    }
    phase1Cost_.zeros(m);
    for (int t = 0; t < infeasBelow_.count; ++t)
        if (infeasBelow_.data[t] < m) phase1Cost_.data[infeasBelow_.data[t]] = -1.0;
    for (int t = 0; t < infeasAbove_.count; ++t)
        if (infeasAbove_.data[t] < m) phase1Cost_.data[infeasAbove_.data[t]] = 1.0;
    dual_.setCount(m);
    btranDense(phase1Cost_.data, dual_.data);
    dualValid_ = 1;
    if (nNonbasic_ > 0) {
        reducedCostsByRows(nullptr, dual_, redCost_);
        redCostValid_ = 1;
    } else {
        redCostValid_ = 0;
    }
    return n;
}
