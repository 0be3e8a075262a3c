// The simplex object's basis factor: building B for the LU factor, the
// threshold retries, the update-or-refactorise policy and the solves the
// loops use.
#include <cfloat>
#include <climits>
#include <cmath>

#include "front/numeric_utils.h"
#include "simplex/sx_ad.h"
#include "simplex/sx_loop_kernels.h"

namespace {

// Storage of the factor's two containers: three times the basis nonzeros.
int factor_storage(int64_t nnz, int m) { return sx_checked_size(3 * nnz + m + 1); }

// Lays out per-column capacities from counts and returns the total.
int64_t lay_out(SxColPattern& P, const int* counts, int n) {
    int64_t total = 0;
    for (int k = 0; k < n; ++k) {
        P.capacity.data[k] = counts[k];
        total += counts[k];
    }
    P.rebuildStarts();
    return total;
}

// A repeated (row, column) entry of the constraint matrix reaches B as two
// entries of one factor column at one basis position. The factor's count
// lists and row lists count entries, not positions, so such a pair would
// make a row look longer than it is and pivot on half of the value. Merges
// repeats into one entry holding their sum (a sum of exactly 0 is no entry)
// and, when anything merged, lists the rows afresh. mark: m times -1, left so.
void merge_repeated_entries(SxColMatrix<double>& L, SxColPattern& P, int m, SxVec<int>& mark) {
    // While a column is scanned, mark.data[k] holds the storage slot of the first entry met at
    // index k, or -1 if none has been met. With st = 10, indices 4, 7, 4 and values 2, 5, 3 become
    // slots 10 and 11 with values 5 and 5, and kept ends at 2.
    bool merged = false;
    for (int c = 0; c < m; ++c) {
        const int st = L.start.data[c], n = L.count.data[c];
        int kept = 0;
        for (int t = 0; t < n; ++t) {
            const int k = L.rowIndex.data[st + t];
            const int at = mark.data[k];
            if (at >= 0) {
                L.value.data[at] += L.value.data[st + t];
                merged = true;
                continue;
            }
            mark.data[k] = st + kept;
            L.rowIndex.data[st + kept] = k;
            L.value.data[st + kept] = L.value.data[st + t];
            ++kept;
        }
        // The second pass clears the marks through the kept entries, so the cost follows the entry
        // count and not m. The mark is cleared before the zero test, since an entry that cancelled
        // (2 and -2) holds one too. Compacting in place works because nonzero never exceeds t.
        int nonzero = 0;
        for (int t = 0; t < kept; ++t) {
            const int k = L.rowIndex.data[st + t];
            mark.data[k] = -1;
            if (L.value.data[st + t] == 0.0) continue;
            L.rowIndex.data[st + nonzero] = k;
            L.value.data[st + nonzero++] = L.value.data[st + t];
        }
        L.count.data[c] = nonzero;
    }
    if (!merged) return;
    // Merging can only shorten the lists, so the capacities laid out from the unmerged counts
    // still have room for the relisted entries.
    for (int k = 0; k < m; ++k) P.count.data[k] = 0;
    for (int c = 0; c < m; ++c)
        for (int t = 0, n = L.count.data[c]; t < n; ++t) P.append(L.colRows(c)[t], c);
}

// The same for a sparse vector (indices below m).
void merge_repeated_entries(SxVec<int>& idx, SxVec<double>& val, SxVec<int>& mark) {
    // Here a mark holds the slot in the compacted list. Sums of exactly 0 stay in the vector,
    // unlike in the matrix version; spikeEntering drops zeros after its solve.
    int kept = 0;
    for (int t = 0; t < idx.count; ++t) {
        const int k = idx.data[t];
        if (mark.data[k] >= 0) {
            val.data[mark.data[k]] += val.data[t];
            continue;
        }
        mark.data[k] = kept;
        idx.data[kept] = k;
        val.data[kept++] = val.data[t];
    }
    for (int t = 0; t < kept; ++t) mark.data[idx.data[t]] = -1;
    idx.count = val.count = kept;
}

}  // namespace

// Gathers B from the columns named in head_ in two passes: count the entries per active row and
// per basis position, lay out exact capacities, then fill. The factor's columns are the active
// rows and their indices are basis positions; the pattern P lists the other way round, factor
// columns per basis position.
void SxAD::buildBasisByColumns(SxLU& lu) {
    const int m = nBasic_;
    // Active rows by row: rowPos_, or every row at its own position.
    const int* rowMap = rowPos_.data;
    // An empty rowPos_ means that no row has been left out, so an identity map stands in for it.
    if (rowPos_.count == 0) {
        rowMapWork_.setCount(numRows());
        rowMapWork_.iota(0, 1);
        rowMap = rowMapWork_.data;
    }
    const SxColMatrix<double>& A = *A_;
    SxVec<int>& byRow = luWork1_;
    SxVec<int>& byPos = luWork2_;
    byRow.zeros(m);
    byPos.zeros(m);
    count_row_col_entries(m, head_.data, A.start.data, A.count.data, A.rowIndex.data, rowMap,
                          byRow.data, byPos.data);
    // The sum is 64-bit because factor_storage triples it before the size is checked; 1000 entries
    // with m = 100 ask for 3 * 1000 + 100 + 1 = 3101 places.
    int64_t nnz = 0;
    for (int k = 0; k < m; ++k) nnz += byPos.data[k];
    if (!lu.lFactor) lu.lFactor = std::make_unique<SxColMatrix<double>>();
    if (!lu.rowPattern) lu.rowPattern = std::make_unique<SxColPattern>();
    SxColMatrix<double>& L = *lu.lFactor;
    SxColPattern& P = *lu.rowPattern;
    const int storage = factor_storage(nnz, m);
    L.init(m, m, storage);
    P.init(m, m, storage);
    lay_out(L, byRow.data, m);
    lay_out(P, byPos.data, m);
    listWork_.assign(L.start);
    fill_rowwise_copy(m, head_.data, A.start.data, A.count.data, A.rowIndex.data, A.value.data,
                      rowMap, listWork_.data, L.start.data, L.rowIndex.data, L.value.data,
                      P.start.data, P.rowIndex.data);
    // The fill is not handed the count arrays, so the lengths from the counting pass are set here.
    // The merge reads them as the extent of each column and must come after.
    for (int k = 0; k < m; ++k) {
        L.count.data[k] = byRow.data[k];
        P.count.data[k] = byPos.data[k];
    }
    merge_repeated_entries(L, P, m, lu.mark);
}

// Builds the same two structures as buildBasisByColumns, but walks the active rows of the row copy
// and picks out the basic columns. It needs Arow_, which factorBasis checks before choosing this
// route.
void SxAD::buildBasisByRows(SxLU& lu) {
    const int m = nBasic_;
    const SxColMatrix<double>& R = *Arow_;
    const int nc = numCols();
    // The whole map is reset on each call, so a column that has left the basis keeps no old
    // position. With head_ starting 5, 2 and m = 2, column 5 maps to 0, column 2 to 1 and the
    // others to -1.
    basicPosOf_.fill(nc, -1);
    for (int k = 0; k < m; ++k) basicPosOf_.data[head_.data[k]] = k;
    // Factor column t is the t-th active row.
    const int* list = activeRows_.data;
    // When the active list does not have m entries, position t stands for row t itself.
    if (activeRows_.count != m) {
        listWork_.setCount(m);
        listWork_.iota(0, 1);
        list = listWork_.data;
    }
    SxVec<int>& byRow = luWork1_;
    SxVec<int>& byPos = luWork2_;
    byRow.zeros(m);
    byPos.zeros(m);
    // The two count arrays are passed in the opposite order to the column route, because the lists
    // walked here are rows and the mapped indices are basis positions.
    count_row_col_entries(m, list, R.start.data, R.count.data, R.rowIndex.data, basicPosOf_.data,
                          byPos.data, byRow.data);
    int64_t nnz = 0;
    for (int k = 0; k < m; ++k) nnz += byPos.data[k];
    if (!lu.lFactor) lu.lFactor = std::make_unique<SxColMatrix<double>>();
    if (!lu.rowPattern) lu.rowPattern = std::make_unique<SxColPattern>();
    SxColMatrix<double>& L = *lu.lFactor;
    SxColPattern& P = *lu.rowPattern;
    const int storage = factor_storage(nnz, m);
    L.init(m, m, storage);
    P.init(m, m, storage);
    lay_out(L, byRow.data, m);
    lay_out(P, byPos.data, m);
    rowMapWork_.setCount(m);
    fill_rowwise_pattern(m, list, R.start.data, R.count.data, R.rowIndex.data, R.value.data,
                         basicPosOf_.data, rowMapWork_.data, P.start.data, L.start.data,
                         L.rowIndex.data, L.value.data, P.rowIndex.data);
    for (int k = 0; k < m; ++k) {
        L.count.data[k] = byRow.data[k];
        P.count.data[k] = byPos.data[k];
    }
    merge_repeated_entries(L, P, m, lu.mark);
}

// Returns 1 once B is factorised at some pivot threshold u and 0 when the thresholds run out.
// factorAttempts_ is left at the number of tries.
int SxAD::factorBasis(std::unique_ptr<SxLU>& lu, SxVec<int>& work, SxVec<double>& dwork) {
    const int m = nBasic_;
    factorAttempts_ = 0;
    if (!lu) lu = std::make_unique<SxLU>();
    if (lu->dim != m) lu->init(m);
    // B is gathered from the columns when there are no more rows than columns, or when no row copy
    // exists. A problem with 1000 rows and 200 columns goes through the rows if Arow_ is present.
    const bool byColumns = numRows() <= numCols() || !Arow_;
    double u = phase_ != 0 ? prm_->du1 : prm_->du0;
    // B is built again on each try because the factorisation works in the storage that the build
    // filled.
    for (;;) {
        if (byColumns)
            buildBasisByColumns(*lu);
        else
            buildBasisByRows(*lu);
        ++factorAttempts_;
        work.zeros(m);
        dwork.zeros(m);
        if (lu->factor(work, dwork, u)) return 1;
        // The test looks at the threshold just tried, so the last attempt may lie below duc. With
        // u = 0.1 and duc = 0.005 the tries use 0.1, 0.01 and 0.001 before giving up.
        if (u < prm_->duc) return 0;
        u *= 0.1;
    }
}

// Gives lu_ a factor of the basis in head_ and restarts the update count and the fill limit that
// needsRefactor compares against. On failure luUpdates_ = -1 marks the factor as unusable, which
// computeDuals and basicRoundingError test.
int SxAD::refactor() {
    // The flag is taken and cleared before anything can return, so a loaded factor is considered
    // for one call only, even if that call fails.
    const int afterLoad = loadedFactorPending_;
    loadedFactorPending_ = 0;
    if (nBasic_ == 0) {
        luUpdates_ = 0;
        luFillLimit_ = 0;
        return 1;
    }
    const int failHook = sxRefactorFailHook && sxRefactorFailHook(*this);
    if (!failHook && afterLoad && reuseLoadedFactor()) return 1;
    if (failHook || !factorBasis(lu_, candWork_, thresholdWork_)) {
        luUpdates_ = -1;
        luFillLimit_ = 0;
        setStatus(kSxBroken);
        return 0;
    }
    luUpdates_ = 0;
    // Updates may let the factor grow to memrat times its fresh size plus 100; 2000 entries with
    // memrat = 3 give a limit of 6100.
    double lim = std::trunc(static_cast<double>(lu_->nnz()) * prm_->memrat) + 100.0;
    // The negated comparison also catches a NaN, and the clamp keeps the conversion to int within
    // range.
    if (!(lim <= INT_MAX)) lim = INT_MAX;
    luFillLimit_ = static_cast<int>(lim);
    if (afterLoad) keepLoadedFactor();
    return 1;
}

// Factorises the basis as it will be after the pivot. The entering variable is put at leavePos_
// only for the duration of the call; head_ is restored whether or not it succeeds, so afterwards
// the factor describes the new basis while head_ still lists the old one.
int SxAD::refactorNewBasis() {
    const int q = nBasic_ + enterPos_;
    const int r = leavePos_;
    const int a = head_.data[r];
    head_.data[r] = head_.data[q];
    head_.data[q] = a;
    const int ok = refactor();
    head_.data[q] = head_.data[r];
    head_.data[r] = a;
    return ok;
}

// Replaces the column at leavePos_ in the factor, using the partly solved column that
// spikeEntering left in enterIdx_ and enterVal_. These must still belong to the entering variable
// of this pivot.
int SxAD::updateFactor() {
    luWork1_.zeros(nBasic_);
    luWork2_.zeros(nBasic_);
    luWorkD_.zeros(nBasic_);
    if (lu_->update(leavePos_, enterIdx_, enterVal_, luWork1_, luWork2_, luWorkD_)) {
        luUpdates_ += 1;
        return 1;
    }
    luUpdates_ = -1;
    return 0;
}

int SxAD::needsRefactor() {
    // A pivot small in size makes an update inaccurate, so the new basis is factorised from
    // scratch instead.
    if (std::fabs(pivot_) < smallPivot_) return 1;
    // A negative maxUpdates_ switches this limit off; with 100, the hundredth update makes the
    // next check ask for a fresh factor.
    if (maxUpdates_ >= 0 && luUpdates_ >= maxUpdates_) return 1;
    if (!lu_ || lu_->nnz() > luFillLimit_) return 1;
    return 0;
}

// Leaves the entering column after the first part of the solve with B. transformEnteringColumn
// finishes the solve from it and updateFactor stores it in the factor, so both depend on this
// result.
void SxAD::spikeEntering() {
    if (nBasic_ == 0) {
        enterIdx_.count = 0;
        enterVal_.count = 0;
        return;
    }
    extractColumn(enterVar_, enterIdx_, enterVal_);
    // Repeats are merged before the solve, so that each position occurs once in the list.
    merge_repeated_entries(enterIdx_, enterVal_, lu_->mark);
    lu_->ftranSpike(enterIdx_, enterVal_);
    int kept = 0;
    for (int t = 0; t < enterIdx_.count; ++t) {
        if (enterVal_.data[t] == 0.0) continue;
        enterIdx_.data[kept] = enterIdx_.data[t];
        enterVal_.data[kept++] = enterVal_.data[t];
    }
    enterIdx_.count = enterVal_.count = kept;
}

void SxAD::solveBasis(double* rhs, double* out) {
    if (nBasic_ == 0) return;
    lu_->ftran(rhs, out);
}

// Since the solve is linear, the columns are summed first and one solve serves all n of them.
// rhsWork_ is overwritten.
void SxAD::solveColumnSum(int sign, int n, const int* cols, const double* mult,
                          SxVec<double>& out) {
    if (nBasic_ == 0) {
        out.count = 0;
        return;
    }
    rhsWork_.zeros(nBasic_);
    addColumnSum(sign, n, cols, mult, rhsWork_.data);
    out.setCount(nBasic_);
    solveBasis(rhsWork_.data, out.data);
}

void SxAD::transformColumn(int j, SxVec<double>& out) {
    const int m = nBasic_;
    out.zeros(m);
    if (m == 0) return;
    rhsWork_.zeros(m);
    const int* r = A_->colRows(j);
    const double* a = A_->colValues(j);
    // If no entry falls in an active row, the result is the zero vector already set above and the
    // solve is skipped.
    bool any = false;
    for (int k = 0, n = A_->count.data[j]; k < n; ++k) {
        const int p = rowPosOf(r[k]);
        if (p < 0) continue;
        // Adding rather than assigning sums repeated entries of the column, in line with the merge
        // done for the factor.
        rhsWork_.data[p] += a[k];
        any = true;
    }
    if (any) solveBasis(rhsWork_.data, out.data);
}

void SxAD::basisInverseRow(int r, SxVec<double>& out) {
    if (nBasic_ == 0) {
        out.count = 0;
        return;
    }
    rhsWork_.zeros(nBasic_);
    out.setCount(nBasic_);
    lu_->btranUnit(r, rhsWork_.data, out.data);
}

// Estimates how far rounding may have moved the value of basic position p: row p of the inverse of
// B is taken in absolute value, weighted by the term sizes of the active rows, summed and scaled
// by kRel.
double SxAD::basicRoundingError(int p, const double* x) {
    // This is 2^-46, about 1.4e-14, so a weighted sum of 1e6 allows about 1.4e-8.
    constexpr double kRel = 64.0 * DBL_EPSILON;
    const int m = nBasic_;
    // Without a usable factor or a row copy the allowance is 0, and the caller then judges by its
    // plain tolerance.
    if (p < 0 || p >= m || !Arow_ || !lu_ || lu_->dim != m || luUpdates_ < 0) return 0.0;
    roundRow_.zeros(m);
    rhsWork_.zeros(m);
    lu_->btranUnit(p, rhsWork_.data, roundRow_.data);
    double s = 0.0;
    for (int k = 0; k < m; ++k) {
        const double r = roundRow_.data[k];
        if (r == 0.0) continue;
        const int i = activeRows_.count == m ? activeRows_.data[k] : k;
        s += std::fabs(r) * rowTermSize(i, x);
    }
    // An overflowed or NaN sum gives no allowance, as an infinite one would excuse any violation.
    return std::isfinite(s) ? kRel * s : 0.0;
}

// Returns 1 if a basic or superbasic variable breaks a bound by more than the tolerance and the
// rounding allowance explain.
int SxAD::infeasibleBeyondRounding() {
    const double tol = std::fmax(primalTol_, primalTolMax_);
    // Gives the full distance outside the bound, not the part beyond tol, and 0 when the distance
    // is within tol.
    auto excess = [&](int j, double x) {
        const int t = boundType_.data[j];
        if (bound_class.hasLower[t] && lower_.data[j] - x > tol) return lower_.data[j] - x;
        if (bound_class.hasUpper[t] && x - upper_.data[j] > tol) return x - upper_.data[j];
        return 0.0;
    };
    const int m = nBasic_;
    const bool flags = basicFlag_.count >= m && m > 0;
    bool filled = false;
    for (int i = 0; i < m; ++i) {
        if (flags && basicFlag_.data[i] != 0) continue;
        const int j = head_.data[i];
        const double v = excess(j, value_.data[i]);
        if (v == 0.0) continue;
        // The full solution is needed only for the rounding estimate, so it is formed once, at the
        // first violation found.
        if (!filled) {
            solution(roundX_);
            filled = true;
        }
        // With tol = 1e-6 and an estimate of 1e-6, a violation of 1.5e-6 is forgiven and one of
        // 3e-6 is reported.
        if (v > tol + basicRoundingError(i, roundX_.data)) return 1;
    }
    for (int k = 0; k < nSuperbasic_; ++k) {
        const int j = head_.data[m + k];
        const double x = nonbasicValue(k);
        const double v = excess(j, x);
        if (v > 0.0 && v > diff_tol_at(x, 0.0, tol)) return 1;
    }
    return 0;
}

void SxAD::basisInverseRowSparse(int r, SxVec<int>& idx, SxVec<double>& val) {
    if (nBasic_ == 0) {
        idx.count = val.count = 0;
        return;
    }
    lu_->btranUnitSparse(r, idx, val);
}

void SxAD::btranDense(double* rhs, double* out) {
    if (nBasic_ == 0) return;
    lu_->btran(rhs, out);
}

// Gathers the costs of the basic variables in basis order and solves with the transpose of B,
// giving one multiplier per active row. work is overwritten, and c must cover the variables in
// head_.
void SxAD::btranCosts(const SxVec<double>& c, SxVec<double>& work, SxVec<double>& out) {
    const int m = nBasic_;
    if (m == 0) {
        out.count = 0;
        return;
    }
    work.setCount(m);
    for (int k = 0; k < m; ++k) work.data[k] = c.data[head_.data[k]];
    out.setCount(m);
    btranDense(work.data, out.data);
}

// Forms the row constants less the contribution of the variables in fixedOther_ at their lower
// bounds. A constant 10 with coefficient 3 and bound 2 leaves 4.
void SxAD::activeRhs(SxVec<double>& out) const {
    const int m = nBasic_;
    out.zeros(m);
    if (rowConst_.count > 0)
        for (int k = 0; k < m; ++k) {
            const int i = activeRows_.count == m ? activeRows_.data[k] : k;
            if (i < rowConst_.count) out.data[k] = rowConst_.data[i];
        }
    for (int t = 0; t < fixedOther_.count; ++t) {
        const int j = fixedOther_.data[t];
        const double l = lower_.data[j];
        if (l != 0.0) addScaledColumnTo(-l, j, out.data);
    }
}

// Recomputes the basic values from scratch: the nonbasic contributions are moved to the right-hand
// side and one solve follows. Nonbasic values must be settled first, which is why
// flipDualInfeasible settles pending flips before calling this.
void SxAD::computeBasicValues() {
    const int m = nBasic_;
    if (m == 0) return;
    activeRhs(rhsWork_);
    for (int k = 0; k < nNonbasic_; ++k) {
        if (nbStatus_.data[k] == kNbZero) continue;
        const double v = nonbasicValue(k);
        if (v != 0.0) addScaledColumnTo(-v, head_.data[m + k], rhsWork_.data);
    }
    // The solve writes only the first m places; the array is sized to hold nonbasic positions
    // behind them as well.
    if (value_.count < m + nNonbasic_) value_.resize(m + nNonbasic_);
    solveBasis(rhsWork_.data, value_.data);
}

void SxAD::computeDuals() {
    if (nBasic_ == 0) {
        dualValid_ = 0;
        dual_.count = 0;
        return;
    }
    // A basis without a usable factor is factorised first.
    if ((!lu_ || lu_->dim != nBasic_ || luUpdates_ < 0) && !refactor()) {
        dualValid_ = 0;
        dual_.count = 0;
        return;
    }
    // The gradient replaces the linear costs once it covers all columns; a shorter one is ignored.
    const SxVec<double>& g = grad_.count >= numCols() ? grad_ : cost_;
    btranCosts(g, luWorkD_, dual_);
    dualValid_ = 1;
}
