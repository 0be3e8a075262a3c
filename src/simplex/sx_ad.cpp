/*
 * Keeps the data of one simplex object and frames its solves. A load stores the matrix by columns,
 * one slack or artificial column per row, and a row-wise copy is derived from it when needed. The
 * header head_ lists the basic columns first and the nonbasic ones behind them, with superbasics
 * leading the nonbasic part. Rows may be inactive: rowPos_ maps a row to its basis position, and
 * work vectors are indexed by that position, not by row number. Cut rows are added to the stored
 * matrices first and join the basis only through activateRows, which ends with a new
 * factorisation.
 */
#include "simplex/sx_ad.h"

#include <algorithm>
#include <climits>
#include <initializer_list>
#include <cmath>

#include "simplex/mip_dat.h"
#include "front/numeric_utils.h"
#include "kelvo/progress_marks.h"
#include "kelvo/result_bridges.h"

// Shared by the objects of the process and raised on each reset, so an object gets a new id
// whenever its parameters are set.
int sxObjectSerial = 0;

void zero_ints(int n, int* a) { vec_ifill(n, 0, a); }
void zero_doubles(int n, double* a) { vec_dfill(n, 0.0, a); }

namespace {

void print_mark(char ch) {
    const int kind = 0;
    progress_char(&kind, ch);
}

}  // namespace

SxAD::SxAD() { reset(); }

SxAD::~SxAD() = default;

// Must come before the load, since the reset drops the matrix, the row copy and the factor. A null
// pointer leaves the object untouched.
void SxAD::setParam(const SxParam* p) {
    if (!p) return;
    param_ = *p;
    reset();
}

// Relies on param_ being filled already, because the limits and tolerances below are derived from
// it.
void SxAD::reset() {
    objectId_ = sxObjectSerial++;
    checkCount_ = solveCount_ = iterCount_ = 0;
    sortTime_ = presolveTime_ = postsolveTime_ = 0.0;
    sortCalls_ = presolveCalls_ = postsolveCalls_ = 0;
    objConst_ = 0.0;
    objValue_ = 0.0;
    nColsLoaded_ = nRowsLoaded_ = nnzLoaded_ = 0;
    nCols_ = nRows_ = nnz_ = 0;
    nRowSlacks_ = nArtificial_ = 0;
    nBasic_ = nNonbasic_ = nSuperbasic_ = nArtInBasis_ = 0;
    nAtZero_ = nValued_ = nPushLower_ = nPushUpper_ = 0;
    nAtLower_ = nAtUpper_ = nPendLower_ = nPendUpper_ = 0;
    quadMode_ = 0;
    hessValid_ = 0;
    A_.reset();
    Arow_.reset();
    lu_.reset();
    luUpdates_ = -1;
    luFillLimit_ = 0;
    nonbasicCopyMode_ = 1;
    rowMode_ = colMode_ = dualValid_ = redCostValid_ = 0;
    phase_ = 0;
    status_ = kSxToBeIterated;
    leaveVar_ = leavePos_ = enterVar_ = enterPos_ = superVar_ = superPos_ = -1;
    fixedMapsOn_ = -1;
    progressOn_ = 1;
    cutoffOn_ = 0;
    cutRoundLimit_ = cutCountLimit_ = -1;
    cutsInLp_ = cutsFound_ = 0;
    tightenOn_ = 1;
    // Points at the object's own copy, so a later change in the caller's settings has no effect
    // until setParam is called again.
    prm_ = &param_;
    mipLink_ = nullptr;
    sbCacheOn_ = 0;
    sbCacheMax_ = 1000;
    sbCacheCandidateBelow_ = 10;

    const SxParam& p = param_;
    iterLimitPrimal_ = p.rmaxp_;
    iterLimitDual_ = p.rmaxd_;
    // The tolerance climbs from base to maximum in tolxn equal steps. With tolx 1e-6, tolxr0 0.5,
    // tolxr1 1 and tolxn 10 the base is 5e-7, the maximum 1e-6 and the step 5e-8.
    primalTolBase_ = p.tolx * p.tolxr0;
    primalTolMax_ = p.tolx * p.tolxr1;
    primalTolStep_ = (primalTolMax_ - primalTolBase_) / p.tolxn;
    primalTol_ = primalTolBase_;
    primalTolCount_ = 0;
    dualTolBase_ = p.toly * p.tolxr0;
    dualTolMax_ = p.toly * p.tolxr1;
    dualTolStep_ = (dualTolMax_ - dualTolBase_) / p.tolxn;
    dualTol_ = dualTolBase_;
    dualTolCount_ = 0;
    pivotTol_ = p.tola;
    pivotAgreeTol_ = 100.0 * p.tola;
    pricingTolMin_ = 1e-10;
    smallPivot_ = 1e-4;
    maxUpdates_ = p.mB_reinv_nmax;
    denseRowOn_ = 1;
    radxOn_ = p.radx > 0.0 ? 1 : 0;
    radx_ = p.radx;
    activityTol_ = 1e-10;
    integralTol_ = 1e-8;
    minBoundMove_ = 1e-5;
    hessPivotTol_ = 1e-15;
    rowScanDensity_ = 0.5;
    quadRatioTol_ = 0.1 * primalTolBase_;
    quadCurvatureTol_ = 1e-10;
    quadDirectionTol_ = 1e-10;
    quadGradPeriod_ = 50;
    quadCacheLimit_ = 10;
    presolveSweepLimit_ = 500;
    coverCutFraction_ = 0.5;
}

// ---- loading ----

void SxAD::loadMatrix(int nCols, int nRows, SxVec<int>& rowOf, SxVec<int>& colOf,
                      SxVec<double>& value, bool keepSmall) {
    // The drop takes the three vectors by reference and can shorten them, so the entry count is
    // read only afterwards.
    if (keepSmall)
        drop_small_entries(rowOf, colOf, value, 0.0);
    else if (prm_->mA_tolb)
        drop_small_entries(rowOf, colOf, value, prm_->mA_told);
    const int nnz = value.count;
    nColsLoaded_ = nCols_ = nCols;
    nRowsLoaded_ = nRows_ = nRows;
    nnzLoaded_ = nnz_ = nnz;
    slackOf_.fill(nRows, -1);
    artificialOf_.fill(nRows, -1);
    nRowSlacks_ = 0;
    nArtificial_ = 0;
    // Columns of positive kind are slacks. Their kinds must be set before the load, and the entry
    // only tells which row the slack belongs to, because buildMatrix writes its coefficient
    // itself.
    for (int k = 0; k < nnz; ++k) {
        const int j = colOf.data[k];
        if (colKind_.data[j] > 0) {
            slackOf_.data[rowOf.data[k]] = j;
            ++nRowSlacks_;
        }
    }
    // A row without a slack gets an artificial column behind the loaded ones. With 5 columns and 3
    // rows of which only row 1 has a slack, rows 0 and 2 get columns 5 and 6. The test on the
    // count relies on at most one slack entry per row.
    if (nRowSlacks_ < nRows)
        for (int i = 0; i < nRows; ++i)
            if (slackOf_.data[i] < 0) artificialOf_.data[i] = nCols + nArtificial_++;
    const int total = nCols + nArtificial_;
    colKind_.resize(total);
    boundType_.resize(total);
    lower_.resize(total);
    upper_.resize(total);
    cost_.resize(total);
    // Kind -1 is the mark by which activateRows later counts artificials in the basis. Both bounds
    // are zero, so a nonzero value there means the row is not met.
    for (int j = nCols; j < total; ++j) {
        colKind_.data[j] = -1;
        boundType_.data[j] = 0;
        lower_.data[j] = upper_.data[j] = 0.0;
        cost_.data[j] = 0.0;
    }
    buildMatrix(rowOf, colOf, value);
    // The former row copy describes the old matrix. Users such as computeSlackValues rebuild it
    // when they find it absent.
    Arow_.reset();
}

// Works on copies because loadMatrix may drop entries from the vectors it is given, and the
// caller's arrays are const.
void SxAD::loadMatrixArrays(int nCols, int nRows, int nnz, const int* rowOf, const int* colOf,
                            const double* value) {
    SxVec<int> r, c;
    SxVec<double> v;
    r.assignArray(nnz, rowOf);
    c.assignArray(nnz, colOf);
    v.assignArray(nnz, value);
    loadMatrix(nCols, nRows, r, c, v);
}

// Sizes each column from the triplets, then fills it. Slack and artificial columns get their
// single entry, always -1, which slackRow later reads as the first entry of the column.
void SxAD::buildMatrix(const SxVec<int>& rowOf, const SxVec<int>& colOf,
                       const SxVec<double>& value) {
    const int nc = nColsLoaded_ + nArtificial_;
    const int nr = nRowsLoaded_;
    const int nnz = value.count;
    A_ = std::make_unique<SxColMatrix<double>>();
    loadedValid_ = 0;  // a kept node factor describes the old matrix
    SxColMatrix<double>& A = *A_;
    A.init(nc, nr, sx_checked_size(static_cast<int64_t>(nnz) + nArtificial_));
    A.countColumns(nnz, colOf.data);
    // Artificials do not occur in the triplets, so their one slot is added by hand. This has to
    // precede rebuildStarts, which lays the columns out by capacity.
    for (int i = 0; i < nr; ++i)
        if (artificialOf_.data[i] >= 0) A.capacity.data[artificialOf_.data[i]] += 1;
    A.rebuildStarts();
    for (int i = 0; i < nr; ++i) {
        if (slackOf_.data[i] >= 0) A.append(slackOf_.data[i], i, -1.0);
        if (artificialOf_.data[i] >= 0) A.append(artificialOf_.data[i], i, -1.0);
    }
    for (int k = 0; k < nnz; ++k) {
        const int j = colOf.data[k];
        // Slack triplets are skipped here, since their entry was written above. Appending them
        // again would overrun the slot counted for the column.
        if (colKind_.data[j] <= 0) A.append(j, rowOf.data[k], value.data[k]);
    }
}

// Only stores the bounds; commitGivenBounds makes them current. The lengths come from the loaded
// sizes, so the load must come first. A null rowValues or types keeps what was stored before, and
// lower and upper are read only together with types.
void SxAD::setGivenBounds(const int* types, const double* lower, const double* upper,
                          const double* rowValues) {
    if (rowValues) rowConst_.assignArray(nRowsLoaded_, rowValues);
    if (types) {
        givenType_.assignArray(nColsLoaded_, types);
        givenLower_.assignArray(nColsLoaded_, lower);
        givenUpper_.assignArray(nColsLoaded_, upper);
    }
}

// Overwrites the current bounds, including any that were tightened or branched on. The given ones
// cover the loaded columns only, so the arrays are lengthened to take in artificials and later
// slacks.
void SxAD::commitGivenBounds() {
    const int n = numCols();
    boundType_.assign(givenType_);
    lower_.assign(givenLower_);
    upper_.assign(givenUpper_);
    if (boundType_.count < n) {
        boundType_.resize(n);
        lower_.resize(n);
        upper_.resize(n);
    }
}

// Takes the given bounds back for continuous columns only. A column with an integer code on either
// side, or one listed in the discrete catalogue, keeps its current bounds, so the box of the
// present node survives.
void SxAD::commitGivenContinuousBounds() {
    const MipDat* m = mipLink_;
    const int n = std::min(givenType_.count, boundType_.count);
    for (int j = 0; j < n; ++j) {
        if (boundType_.data[j] >= 5 || givenType_.data[j] >= 5) continue;
        if (m && j < m->colPosition_.count && m->colPosition_.data[j] >= 0) continue;
        boundType_.data[j] = givenType_.data[j];
        lower_.data[j] = givenLower_.data[j];
        upper_.data[j] = givenUpper_.data[j];
    }
}

// Flags are -1 for an inactive row, 1 for a row whose slack is free and so cannot be violated, and
// 0 otherwise. The bound types and row positions must be current.
void SxAD::initRowFlags() {
    const int nr = numRows();
    rowFlag_.setCount(nr);
    for (int i = 0; i < nr; ++i) {
        const int s = slackOf_.data[i];
        if (rowPosOf(i) < 0)
            rowFlag_.data[i] = -1;
        else if (s >= 0 && bound_class.free[boundType_.data[s]])
            rowFlag_.data[i] = 1;
        else
            rowFlag_.data[i] = 0;
    }
}

// The slack enters its row with -1, so its value is the row sum less the row constant. For 2x + 3y
// - s = 4 at x = 1, y = 2 this gives s = 8 - 4 = 4. The structural values in x_ must be set
// before.
void SxAD::computeSlackValues() {
    if (!Arow_) buildRowCopy();
    for (int i = 0; i < numRows(); ++i) {
        const int s = slackOf_.data[i];
        if (s >= 0) x_.data[s] = rowResidual(i, x_.data);
    }
}

// Measures each row at x_ against the given slack bounds, not the tightened ones. A row without a
// slack is an equation, so the size of its residual is the violation.
void SxAD::rowResiduals() {
    if (!Arow_) buildRowCopy();
    const int nr = numRows();
    residual_.setCount(nr);
    for (int i = 0; i < nr; ++i) {
        const double r = rowResidual(i, x_.data);
        const int s = slackOf_.data[i];
        // Slacks of rows added after the load carry no given bounds.
        const bool given = s < givenType_.count;
        residual_.data[i] = s >= 0 ? bound_violation(given ? givenType_.data[s] : boundType_.data[s],
                                                     given ? givenLower_.data[s] : lower_.data[s],
                                                     given ? givenUpper_.data[s] : upper_.data[s], r,
                                                     primalTol_)
                                   : std::fabs(r);
    }
}

// ---- column access ----

int SxAD::slackRow(int j) const { return A_->count.data[j] > 0 ? A_->colRows(j)[0] : -1; }

// The count covers active rows only, but the row list handed out is the whole column. A caller
// walking it must go over the full column length and skip inactive rows itself.
int SxAD::activeEntryCount(int j, const int** rows) const {
    const int* r = A_->colRows(j);
    const int n = A_->count.data[j];
    if (rows) *rows = r;
    if (rowPos_.count == 0) return n;
    int c = 0;
    for (int k = 0; k < n; ++k)
        if (rowPos_.data[r[k]] >= 0) ++c;
    return c;
}

void SxAD::addColumnTo(int j, double* v) const { addScaledColumnTo(1.0, j, v); }

// The target v is indexed by basis position and needs nBasic_ entries. Entries in inactive rows
// are passed over.
void SxAD::addScaledColumnTo(double alpha, int j, double* v) const {
    const int* r = A_->colRows(j);
    const double* a = A_->colValues(j);
    const int n = A_->count.data[j];
    for (int k = 0; k < n; ++k) {
        const int p = rowPosOf(r[k]);
        if (p >= 0) v[p] += alpha * a[k];
    }
}

void SxAD::addColumnSum(int sign, int n, const int* cols, const double* mult, double* v) const {
    for (int t = 0; t < n; ++t) {
        const double m = mult[t];
        if (m == 0.0) continue;
        addScaledColumnTo(sign < 0 ? -m : m, cols[t], v);
    }
}

// With Abs the terms are summed by size, which shows how much cancels in the plain product: terms
// 3 and -3 give 0 plain and 6 with Abs.
template <bool Abs>
double SxAD::columnDotOf(int j, const double* v) const {
    const int* r = A_->colRows(j);
    const double* a = A_->colValues(j);
    const int n = A_->count.data[j];
    double s = 0.0;
    for (int k = 0; k < n; ++k) {
        const int p = rowPosOf(r[k]);
        if (p < 0 || v[p] == 0.0) continue;
        if constexpr (Abs)
            s += std::fabs(a[k] * v[p]);
        else
            s += a[k] * v[p];
    }
    return s;
}

double SxAD::columnDot(int j, const double* v) const { return columnDotOf<false>(j, v); }

double SxAD::columnAbsDot(int j, const double* v) const { return columnDotOf<true>(j, v); }

// Returns positions instead of row numbers, ready for use with the basis. Room for nBasic_ entries
// is enough when a column has at most one entry per active row.
void SxAD::extractColumn(int j, SxVec<int>& idx, SxVec<double>& val) const {
    idx.reallocate(nBasic_, 0);
    val.reallocate(nBasic_, 0);
    const int* r = A_->colRows(j);
    const double* a = A_->colValues(j);
    const int n = A_->count.data[j];
    for (int k = 0; k < n; ++k) {
        const int p = rowPosOf(r[k]);
        if (p < 0) continue;
        idx.push(p);
        val.push(a[k]);
    }
}

// ---- row-wise copy ----

int SxAD::rowEntries(int i, const int** cols, const double** vals) const {
    // Steps over the first entry of the list, which is the row's slack or artificial, and so
    // counts one less. Code that fills or sorts the row copy must keep that entry in front. The
    // row copy must exist.
    const int n = Arow_->count.data[i];
    if (cols) *cols = Arow_->colRows(i) + 1;
    if (vals) *vals = Arow_->colValues(i) + 1;
    return n - 1;
}

// Row sum without the slack, less the row constant. Rows beyond the stored constants, such as cuts
// added after the load, count with constant 0.
double SxAD::rowResidual(int i, const double* x) const {
    const int* c;
    const double* a;
    const int n = rowEntries(i, &c, &a);
    double s = 0.0;
    for (int k = 0; k < n; ++k)
        if (x[c[k]] != 0.0) s += a[k] * x[c[k]];
    return s - (rowConst_.count > i ? rowConst_.data[i] : 0.0);
}

// Sum of the sizes of the terms in rowResidual, as a scale for judging its rounding error: terms
// 1e6 and -1e6 leave a residual of 0 but a size of 2e6.
double SxAD::rowTermSize(int i, const double* x) const {
    const int* c;
    const double* a;
    const int n = rowEntries(i, &c, &a);
    double s = rowConst_.count > i ? std::fabs(rowConst_.data[i]) : 0.0;
    for (int k = 0; k < n; ++k) s += std::fabs(a[k] * x[c[k]]);
    return s;
}

// Returns 1 when the coefficients on non-fixed columns agree in size with the first one within
// tolx: 2, -2, 2 passes and 2, 3 does not. A row with no such column passes too. The start value
// -1 means none seen yet, which no magnitude can equal.
int SxAD::equalMagnitudeRow(int i) const {
    const int* c;
    const double* a;
    const int n = rowEntries(i, &c, &a);
    double first = -1.0;
    for (int k = 0; k < n; ++k) {
        if (bound_class.fixed[boundType_.data[c[k]]]) continue;
        const double m = std::fabs(a[k]);
        if (first < 0.0)
            first = m;
        else if (!(std::fabs(m - first) < prm_->tolx))
            return 0;
    }
    return 1;
}

// Orders the row by falling coefficient size, so that scans meet the large coefficients first. The
// slack entry in front is left in place. The effort grows with the square of the row length.
void SxAD::sortRowEntries(int i) {
    int* c = Arow_->colRows(i) + 1;
    double* a = Arow_->colValues(i) + 1;
    const int n = Arow_->count.data[i] - 1;
    if (n < 2) return;
    sortIdx_.assignArray(n, c);
    sortVal_.assignArray(n, a);
    // Picks the largest remaining entry from the copy and fills its gap with the last one. From 1,
    // -5, 3 it takes -5, leaving 1, 3, then takes 3 and then 1.
    for (int place = 0; place < n; ++place) {
        const int best = sortVal_.argmaxAbs();
        c[place] = sortIdx_.data[best];
        a[place] = sortVal_.data[best];
        const int last = sortVal_.count - 1;
        sortIdx_.data[best] = sortIdx_.data[last];
        sortVal_.data[best] = sortVal_.data[last];
        sortIdx_.count -= 1;
        sortVal_.count -= 1;
    }
}

namespace {

// Lays out a row-wise container over the rows of A: capacities the row
// counts, then per row its slack and artificial entries.
template <class RowStore, class Append>
void row_copy(const SxColMatrix<double>& A, const SxVec<int>& colKind, const SxVec<int>& slackOf,
              const SxVec<int>& artificialOf, RowStore& R, Append append) {
    const int nr = A.rows, nc = A.nCols();
    int64_t nnz = 0;
    for (int j = 0; j < nc; ++j) nnz += A.count.data[j];
    // Rows and columns change places: each list of R is a row of A, which is why later code asks
    // the row copy for nCols() to get the number of rows.
    R.init(nr, nc, sx_checked_size(nnz));
    for (int j = 0; j < nc; ++j) R.countColumns(A.count.data[j], A.colRows(j));
    R.rebuildStarts();
    // The slack or artificial must be appended before the structural entries, because rowEntries
    // takes the first entry of each list to be that one.
    for (int i = 0; i < nr; ++i) {
        if (slackOf.data[i] >= 0) append(i, slackOf.data[i], -1.0);
        if (artificialOf.data[i] >= 0) append(i, artificialOf.data[i], -1.0);
    }
    for (int j = 0; j < nc; ++j) {
        // Only structural columns are copied here; slack and artificial entries were placed above
        // and would otherwise appear twice. The kinds must therefore cover each column of A, also
        // those added by cuts.
        if (colKind.data[j] != 0) continue;
        const int* r = A.colRows(j);
        const double* a = A.colValues(j);
        for (int k = 0; k < A.count.data[j]; ++k) append(r[k], j, a[k]);
    }
}

}  // namespace

void SxAD::buildRowCopy() {
    Arow_ = std::make_unique<SxColMatrix<double>>();
    SxColMatrix<double>& R = *Arow_;
    row_copy(*A_, colKind_, slackOf_, artificialOf_, R,
             [&R](int i, int j, double a) { R.append(i, j, a); });
}

// Same layout as the row copy but without values, so positions in the two agree until the row copy
// is sorted.
void SxAD::buildRowPattern(SxColPattern& out) const {
    row_copy(*A_, colKind_, slackOf_, artificialOf_, out,
             [&out](int i, int j, double) { out.append(i, j); });
}

void SxAD::setupRowCopy() {
    // With statMode_ the copy and its row sorts count as the sort time.
    const float t0 = prm_->statMode_ ? cpu_seconds() : 0.0f;
    buildRowCopy();
    const int nr = Arow_->nCols();
    // Row kinds: 1 for coefficients of equal size, where sorting gains nothing, 2 for a sorted row
    // and 0 for one left in column order.
    rowKind_.zeros(nr);
    int64_t entries = 0;
    for (int i = 0; i < nr; ++i) {
        entries += Arow_->count.data[i];
        if (equalMagnitudeRow(i)) {
            rowKind_.data[i] = 1;
            continue;
        }
        // Sort mode 0 sorts each row of unequal coefficients. In other modes only rows with a
        // non-fixed integer column are sorted, so the current bound types must be in place.
        bool sortIt = prm_->sortMode_ == 0;
        if (!sortIt) {
            const int* c;
            const int n = rowEntries(i, &c, nullptr);
            for (int k = 0; k < n && !sortIt; ++k) {
                const int code = boundType_.data[c[k]];
                sortIt = code > 4 && !bound_class.fixed[code];
            }
        }
        if (sortIt) {
            rowKind_.data[i] = 2;
            sortRowEntries(i);
        }
    }
    // Switched on from an average of 100 entries per row, slack entries included: 250 entries in 2
    // rows average 125 and set it. A model without rows sets it too, which also avoids the
    // division by zero.
    denseRowOn_ = (nr == 0 || static_cast<double>(entries) / nr >= 100.0) ? 1 : 0;
    if (prm_->statMode_) {
        add_elapsed(t0, &sortTime_);
        sortCalls_ += 1;
    }
}

// ---- status and solve frame ----

void SxAD::setStatus(int s) {
    status_ = s;
    if (s == kSxBroken && sxQuietMarks == 0) print_mark('#');
}

// An infeasible status with an empty header means infeasibility was found before any basis
// existed, so there is no point to read. With a header the infeasible point is still available.
int SxAD::hasSolution() const {
    if (status_ == kSxBroken) return 0;
    if (status_ == kSxPrimalInfeasible && numCols() > 0 && head_.count == 0) return 0;
    return 1;
}

void SxAD::beginSolve() {
    solveCount_ += 1;
    iterCount_ = 0;
    presolveTightenings_ = presolveRemovals_ = 0;
    if (prm_->itrmod_prim) {
        // A negative limit means none; the product is clamped to the int range.
        if (prm_->rmaxp_ < 0) {
            iterLimitPrimal_ = prm_->rmaxp_;
        } else {
            // The limit is columns times ratio, but never below rmaxp_. With 2000 columns and
            // ratio 5 it is 10000 if rmaxp_ is 3000, and 20000 if rmaxp_ is 20000. The clamping is
            // done in double because converting an out-of-range value to int is undefined; the
            // negated test also catches NaN.
            double lim = std::trunc(static_cast<double>(nColsLoaded_) * prm_->itrrat_prim);
            if (!(lim <= INT_MAX)) lim = INT_MAX;
            if (lim < 0.0) lim = 0.0;
            const int l = static_cast<int>(lim);
            iterLimitPrimal_ = l < prm_->rmaxp_ ? prm_->rmaxp_ : l;
        }
    }
    status_ = kSxToBeIterated;
}

// Polishing runs only for a final optimal solve that used tightening or left rows inactive. It
// comes before the crossed basics are settled and the objective is taken, so that the reported
// value belongs to the final point.
void SxAD::finishSolve(int final) {
    if (final && status_ == kSxOptimal && (tightenOn_ || activeRows_.count < numRows())) polish(1);
    if (final) settleCrossedBasics();
    if (!progressOn_) return;
    if (hasSolution()) {
        // This call also fills x_, which the slack computation after it reads. Swapping the two
        // would give slacks of an older point.
        objValue_ = objective();
        if (tightenOn_ && A_ != nullptr) computeSlackValues();
    } else {
        objValue_ = 1e50;
    }
}

// Reports a limit only through status_, so callers must test the status after each call. Time is
// asked before the stop request, and without a linked search neither is checked.
void SxAD::checkpoint(int mark) {
    checkCount_ += 1;
    if (mipLink_) {
        if (mipLink_->checkTime()) {
            status_ = kSxTimeLimit;
            return;
        }
        if (mipLink_->checkStop()) {
            status_ = kSxInterrupted;
            return;
        }
    }
    if (sxQuietMarks) return;
    if (progressOn_ && mark != 0) {
        // The quadratic objective needs the whole point and overwrites x_; the linear one is
        // summed from the basis and leaves x_ alone.
        objValue_ = quadMode_ ? objective() : objectiveFromBasis();
        const int pivots = iterCount_;
        const double zero = 0.0;
        if (phase_ >= 1) {
            const int kind = 2;
            const double dualInf = ensureDualInfo();
            set_lp_iteration_progress(&kind, &pivots, &zero, &dualInf, &objValue_);
        } else {
            const int kind = 1;
            const double primalInf = sumPrimalInfeasibility(primalTol_);
            set_lp_iteration_progress(&kind, &pivots, &primalInf, &zero, &objValue_);
        }
    }
    print_mark(mark == 0 ? '0' : mark == 1 ? '1' : mark == 2 ? '2' : '.');
}

// A cheap check for inner loops: of 16 calls only the last asks for the time, and the count then
// starts again. Calls without a linked search are not counted.
int SxAD::timeUp() {
    if (!mipLink_ || ++timeTick_ < 16) return 0;
    timeTick_ = 0;
    if (!mipLink_->checkTime()) return 0;
    status_ = kSxTimeLimit;
    return 1;
}

// The checkpoint runs while phase_ still holds the old phase, so the infeasibility reported is
// that of the phase just ended. If it hits a limit the phase stays as it was and optimality is not
// declared.
void SxAD::setPhase(int p) {
    if (phase_ != p) {
        checkpoint(p);
        if (status_ != kSxToBeIterated) return;
        phase_ = p;
    }
    if (p == 2) status_ = kSxOptimal;
}

// Raises the tolerance one step per call and falls back to the base once the maximum has been
// used. With tolxn 3 the sequence is base, +1, +2, +3 steps, then base again. Setting the base
// anew also clears the rounding of the repeated sums.
void SxAD::stepPrimalTolerance() {
    if (primalTolCount_ >= prm_->tolxn) {
        primalTol_ = primalTolBase_;
        primalTolCount_ = 0;
    } else {
        primalTolCount_ += 1;
        primalTol_ += primalTolStep_;
    }
}

void SxAD::stepDualTolerance() {
    if (dualTolCount_ >= prm_->tolxn) {
        dualTol_ = dualTolBase_;
        dualTolCount_ = 0;
    } else {
        dualTolCount_ += 1;
        dualTol_ += dualTolStep_;
    }
}

// ---- objective, solution, duals ----

const double& SxAD::nonbasicValue(int k) const {
    // The method returns a reference, so the zero needs static storage. Statuses other than lower,
    // upper and zero, superbasics among them, have their value stored in value_.
    static const double zero = 0.0;
    const int j = head_.data[nBasic_ + k];
    switch (nbStatus_.data[k]) {
        case kNbLower: return lower_.data[j];
        case kNbUpper: return upper_.data[j];
        case kNbZero: return zero;
        default: return value_.data[nBasic_ + k];
    }
}

// Columns fixed at a nonzero value are outside the header and take their lower bound. Those in
// neither place keep the zero set first, which is right for columns fixed at zero.
void SxAD::solution(SxVec<double>& x) {
    x.zeros(numCols());
    for (int t = 0; t < fixedOther_.count; ++t) x.data[fixedOther_.data[t]] = lower_.data[fixedOther_.data[t]];
    for (int k = 0; k < nBasic_; ++k) x.data[head_.data[k]] = value_.data[k];
    for (int k = 0; k < nNonbasic_; ++k) x.data[head_.data[nBasic_ + k]] = nonbasicValue(k);
}

double SxAD::objectiveAt(const double* x) const {
    const int n = numCols();
    // In quadratic mode grad_ holds c + Qx, and its product with x would count the quadratic part
    // twice. With c = 1, Q = 2, x = 3 the value is 3 + 9 = 12, whereas the gradient 7 times 3
    // gives 21.
    if (quadMode_) {
        double s = objConst_;
        for (int j = 0; j < n && j < cost_.count; ++j)
            if (cost_.data[j] != 0.0) s += cost_.data[j] * x[j];
        return s + 0.5 * quadForm(x);
    }
    const double* g = grad_.count >= n ? grad_.data : cost_.data;
    double s = objConst_;
    for (int j = 0; j < n; ++j)
        if (g[j] != 0.0) s += g[j] * x[j];
    return s;
}

double SxAD::objective() {
    if (!hasSolution()) return 1e50;
    solution(x_);
    return objectiveAt(x_.data);
}

// Same sum as the linear branch of objectiveAt, taken over basic, nonbasic and fixed columns
// without expanding the point. Columns fixed at zero add nothing and are left out.
double SxAD::objectiveFromBasis() {
    const int n = numCols();
    const double* g = grad_.count >= n ? grad_.data : cost_.data;
    double s = objConst_;
    for (int k = 0; k < nBasic_; ++k) {
        const double gj = g[head_.data[k]];
        if (gj != 0.0) s += gj * value_.data[k];
    }
    for (int k = 0; k < nNonbasic_; ++k) {
        const double gj = g[head_.data[nBasic_ + k]];
        if (gj != 0.0) s += gj * nonbasicValue(k);
    }
    for (int t = 0; t < fixedOther_.count; ++t) {
        const int j = fixedOther_.data[t];
        if (g[j] != 0.0) s += g[j] * lower_.data[j];
    }
    return s;
}

void SxAD::updateGradient() {
    // Before a basis header exists there is no point to take Q at.
    if (!quadMode_ || head_.count < nBasic_ + nNonbasic_) {
        grad_.assign(cost_);
        return;
    }
    // Overwrites x_ with the current point, then forms c + Qx. The gradient is valid for this
    // point only and must be renewed when the point moves.
    solution(x_);
    quadProduct(x_, grad_);
    for (int j = 0; j < cost_.count && j < grad_.count; ++j) grad_.data[j] += cost_.data[j];
}

// Superbasics occupy the first nonbasic positions, so only those are priced, as gradient less
// column times duals. The vector is sized for the full nonbasic part, but the entries behind the
// superbasics are not computed here.
void SxAD::computeSuperbasicReducedCosts() {
    redCost_.setCount(nNonbasic_);
    for (int k = 0; k < nSuperbasic_; ++k) {
        const int j = head_.data[nBasic_ + k];
        redCost_.data[k] = grad_.data[j] - columnDot(j, dual_.data);
    }
}

// Duals are kept by basis position and are spread back to row numbers. Inactive rows get 0, and an
// empty active list means position and row number coincide.
void SxAD::getDuals(double* out) const {
    if (activeRows_.count != nRowsLoaded_) zero_doubles(nRowsLoaded_, out);
    // Rows added after the load (cuts) have no place in out.
    for (int k = 0; k < dual_.count && k < nBasic_; ++k) {
        const int i = activeRows_.count ? activeRows_.data[k] : k;
        if (i < nRowsLoaded_) out[i] = dual_.data[k];
    }
}

// Basic columns and columns fixed outside the header report 0; slacks or artificials behind the
// loaded columns are left out.
void SxAD::getReducedCosts(double* out) const {
    zero_doubles(nColsLoaded_, out);
    for (int k = 0; k < redCost_.count && k < nNonbasic_; ++k) {
        const int j = head_.data[nBasic_ + k];
        if (j < nColsLoaded_) out[j] = redCost_.data[k];
    }
}

// Compares the object's bounds with those of the caller, since tightening may have moved them. A
// column resting on its lower bound gets -1 if that is the caller's bound, else -5: with a
// caller's bound of 0 tightened to 2 it gets -5. Upper bounds give 1 or 5, superbasics 5. Basic
// columns are not written, so codes must be preset.
void SxAD::statusCodes(SxVec<int>& codes, const int* types, const double* lower,
                       const double* upper, double tol) const {
    auto lowerAgrees = [&](int j) {
        return bound_class.hasLower[types[j]] && std::fabs(lower_.data[j] - lower[j]) <= tol;
    };
    auto upperAgrees = [&](int j) {
        return bound_class.hasUpper[types[j]] && std::fabs(upper_.data[j] - upper[j]) <= tol;
    };
    for (int k = 0; k < nNonbasic_; ++k) {
        const int j = head_.data[nBasic_ + k];
        if (j >= codes.count) continue;
        int c;
        if (k < nSuperbasic_)
            c = 5;
        else if (nbStatus_.data[k] == kNbLower)
            c = lowerAgrees(j) ? -1 : -5;
        else if (nbStatus_.data[k] == kNbUpper)
            c = upperAgrees(j) ? 1 : 5;
        else
            c = lowerAgrees(j) ? -1 : (upperAgrees(j) ? 1 : 5);
        codes.data[j] = c;
    }
    // Fixed columns are in no header position and need their own pass. The lower bound is tried
    // first, so a column the caller fixes as well gets -1.
    for (const SxVec<int>* list : {&fixedZero_, &fixedOther_})
        for (int t = 0; t < list->count; ++t) {
            const int j = list->data[t];
            if (j >= codes.count) continue;
            codes.data[j] = lowerAgrees(j) ? -1 : (upperAgrees(j) ? 1 : -5);
        }
}

// ---- cut rows ----

void SxAD::reserveCutRows(int n, int e, const int* cols) {
    SxColMatrix<double>& A = *A_;
    const int nc = A.nCols();
    // Free slots at the tail are taken by the new slack columns, while cut entries go into the
    // spare capacity of existing columns. A column of capacity 6 with 5 entries cannot take 2
    // more, and one such column forces a rebuild.
    const int64_t freeSlots = static_cast<int64_t>(A.storageSize()) - A.used;
    cutCount_.zeros(nc);
    bool crowded = false;
    for (int k = 0; k < e; ++k) cutCount_.data[cols[k]] += 1;
    for (int j = 0; j < nc && !crowded; ++j)
        crowded = A.capacity.data[j] - A.count.data[j] < cutCount_.data[j];
    // The new slack columns take one slot each at the free tail.
    if (n >= freeSlots || crowded) {
        growMatrixForCuts(n, e, cols);
        return;
    }
    const int nr = A.rows;
    A.start.resize(nc + n);
    A.capacity.resize(nc + n);
    A.count.resize(nc + n);
    A.rows = nr + n;
    // The slack of new row nr + t is column nc + t. reserveCutRowsByRows uses the same numbering,
    // so both copies must receive the same cuts in the same order.
    for (int t = 0; t < n; ++t) A.appendFresh(nc + t, nr + t, -1.0);
    nCols_ = nc + n;
    nRows_ = nr + n;
    nnz_ += n;
}

// Builds a larger matrix and replaces A_, so pointers into the old columns are invalid afterwards.
// Structural columns with little spare room get 50 extra slots, which keeps the next rounds of
// cuts from rebuilding again.
void SxAD::growMatrixForCuts(int n, int e, const int* cols) {
    const SxColMatrix<double>& A = *A_;
    const int nc = A.nCols(), nr = A.rows;
    cutCount_.zeros(nc);
    for (int k = 0; k < e; ++k) cutCount_.data[cols[k]] += 1;
    auto fresh = std::make_unique<SxColMatrix<double>>();
    SxColMatrix<double>& B = *fresh;
    int64_t enlarged = 0;
    SxVec<int> caps;
    caps.zeros(nc + n);
    for (int j = 0; j < nc; ++j) {
        int cap = A.capacity.data[j];
        if (colKind_.count > j && colKind_.data[j] == 0 && cap - A.count.data[j] < 50) {
            cap += 50;
            ++enlarged;
        }
        // Room for the new entries comes on top of the cushion: capacity 6 with 5 entries and 2
        // cut entries becomes 6 + 50 + 2 = 58.
        caps.data[j] = cap + cutCount_.data[j];
    }
    for (int t = 0; t < n; ++t) caps.data[nc + t] = 1;
    const int64_t storage = 5 * (static_cast<int64_t>(A.used) + n + e) + 50 * enlarged;
    B.init(nc + n, nr + n, sx_checked_size(storage));
    B.setCapacities(caps);
    B.rebuildStarts();
    for (int j = 0; j < nc; ++j) B.setColumn(j, A.count.data[j], A.colRows(j), A.colValues(j));
    for (int t = 0; t < n; ++t) B.append(nc + t, nr + t, -1.0);
    // The replacement has to wait until the columns are copied, because A still refers to the old
    // matrix.
    A_ = std::move(fresh);
    nCols_ = nc + n;
    nRows_ = nr + n;
    nnz_ += n;
}

// Row numbers in rows are those of the enlarged matrix, new rows starting at the old row count.
// Slots are reserved first because the appends rely on free capacity, and nnz_ is raised by the
// slacks there and by the cut entries here.
void SxAD::addCutRows(int n, int e, const int* rows, const int* cols, const int* coef) {
    reserveCutRows(n, e, cols);
    for (int k = 0; k < e; ++k) A_->append(cols[k], rows[k], static_cast<double>(coef[k]));
    nnz_ += e;
}

// Row-wise counterpart of reserveCutRows. The lists are rows here, so the list count grows by the
// cuts and R.rows, the number of columns, by their slacks.
void SxAD::reserveCutRowsByRows(int n, int e, const int* rows) {
    SxColMatrix<double>& R = *Arow_;
    const int nl = R.nCols();
    R.start.resize(nl + n);
    R.capacity.resize(nl + n);
    R.count.resize(nl + n);
    R.rows += n;
    // Checked before any start is assigned, since compacting moves the lists and changes R.used.
    if (static_cast<int64_t>(R.storageSize()) - R.used < static_cast<int64_t>(n) + e)
        R.compact(sx_checked_size(5 * (static_cast<int64_t>(R.used) + n + e)));
    for (int t = 0; t < n; ++t) R.capacity.data[nl + t] = 1;
    // New lists get a slot per entry; an entry of an existing row grows that
    // row when it is appended.
    for (int k = 0; k < e; ++k)
        if (rows[k] >= nl) R.capacity.data[rows[k]] += 1;
    // New lists at the free tail, each starting with its slack entry.
    const int firstSlack = R.rows - n;
    // The slack goes in first, as rowEntries expects. Each start is taken from R.used before that
    // is advanced by the capacity, so the lists follow one another without overlap.
    for (int t = 0; t < n; ++t) {
        R.start.data[nl + t] = R.used;
        R.used += R.capacity.data[nl + t];
        R.append(nl + t, firstSlack + t, -1.0);
    }
    if (rowKind_.count > 0) rowKind_.resize(nl + n);
}

void SxAD::addCutRowsByRows(int n, int e, const int* rows, const int* cols, const int* coef) {
    reserveCutRowsByRows(n, e, rows);
    for (int k = 0; k < e; ++k) Arow_->appendGrow(rows[k], cols[k], static_cast<double>(coef[k]));
}

// ---- row flags and the active rows ----

void SxAD::markLeavingRow() {
    // Only a slack or artificial stands for a row, so a leaving structural column flags none. The
    // flag lets collectFlaggedRows pick the row up later.
    if (leaveVar_ >= 0 && colKind_.data[leaveVar_] != 0) {
        const int row = slackRow(leaveVar_);
        if (row >= 0) rowFlag_.data[row] = 1;
    }
    if (basicFlag_.count == 0) basicFlag_.zeros(nBasic_);
    if (leavePos_ >= 0) basicFlag_.data[leavePos_] = 1;
}

// Counts first so that the list is allocated once at its exact size. The rows come out in the
// order of their basis positions.
void SxAD::collectFlaggedRows(SxVec<int>& list) const {
    const int n = activeRows_.count;
    int count = 0;
    for (int k = 0; k < n; ++k)
        if (rowFlag_.data[activeRows_.data[k]] != 0) ++count;
    list.reallocate(count, count);
    int t = 0;
    for (int k = 0; k < n; ++k)
        if (rowFlag_.data[activeRows_.data[k]] != 0) list.data[t++] = activeRows_.data[k];
}

// Removes the rows whose rowPos_ has been set to -1 and closes the gaps in order. Working in place
// is possible because the write position never passes the read position. The row-activity record
// is kept by position and has to move along.
void SxAD::compactActiveRows() {
    int kept = 0;
    const bool record = rowMinStatus_.count >= activeRows_.count && activeRows_.count > 0;
    for (int k = 0; k < activeRows_.count; ++k) {
        const int r = activeRows_.data[k];
        if (rowPos_.data[r] == -1) continue;
        activeRows_.data[kept] = r;
        rowPos_.data[r] = kept;
        if (record) {
            rowMinStatus_.data[kept] = rowMinStatus_.data[k];
            rowMaxStatus_.data[kept] = rowMaxStatus_.data[k];
            rowMinAct_.data[kept] = rowMinAct_.data[k];
            rowMaxAct_.data[kept] = rowMaxAct_.data[k];
        }
        ++kept;
    }
    activeRows_.count = kept;
    if (record) {
        rowMinStatus_.count = rowMaxStatus_.count = kept;
        rowMinAct_.count = rowMaxAct_.count = kept;
    }
    // The header's length is split anew: with 20 columns in the header and 7 rows kept, 13 are
    // nonbasic. The header must therefore match the reduced rows, or the split falls in the wrong
    // place.
    nNonbasic_ = head_.count - kept;
    nBasic_ = kept;
}

// Brings inactive rows into the basis, each with its slack or artificial as the basic column. A
// row already active must not be listed, as its column would enter the header twice. An empty list
// returns at once and spares the refactorisation.
void SxAD::activateRows(const SxVec<int>& rows) {
    const int add = rows.count;
    if (add == 0) return;
    const int nr = numRows();
    const int nPos = nBasic_ + nNonbasic_;
    // New header: present basic positions, one per new row, the nonbasic ones.
    SxVec<int> head;
    SxVec<double> value;
    head.setCount(nPos + add);
    value.setCount(nPos + add);
    for (int k = 0; k < nBasic_; ++k) {
        head.data[k] = head_.data[k];
        value.data[k] = value_.count > k ? value_.data[k] : 0.0;
    }
    // With its own slack basic at coefficient -1, a new row keeps the basis nonsingular, because
    // the old basis columns and the new slacks form a block triangular matrix.
    for (int t = 0; t < add; ++t) {
        const int i = rows.data[t];
        head.data[nBasic_ + t] = slackOf_.data[i] >= 0 ? slackOf_.data[i] : artificialOf_.data[i];
        value.data[nBasic_ + t] = 0.0;
    }
    // A stored value is carried over only for statuses where nonbasicValue reads it; for the
    // others the bound or zero counts and the entry is cleared.
    for (int k = 0; k < nNonbasic_; ++k) {
        head.data[nBasic_ + add + k] = head_.data[nBasic_ + k];
        const int st = nbStatus_.count > k ? nbStatus_.data[k] : kNbZero;
        const bool keep = st != kNbLower && st != kNbZero && st != kNbUpper;
        value.data[nBasic_ + add + k] = keep && value_.count > nBasic_ + k ? value_.data[nBasic_ + k] : 0.0;
    }
    head_.swapContents(head);
    value_.swapContents(value);
    if (basicFlag_.count > 0) {
        const int old = basicFlag_.count;
        basicFlag_.resize(old + add);
    }
    // Raised only after the header is copied, because the loops above use the old count as the
    // offset of the nonbasic part.
    nBasic_ += add;
    nArtInBasis_ = 0;
    for (int k = 0; k < nBasic_; ++k)
        if (colKind_.data[head_.data[k]] == -1) ++nArtInBasis_;
    // Active rows and their positions.
    if (activeRows_.count + add >= nr) {
        // Every row active: positions become row numbers, and the row-activity
        // record, kept by position, moves with them (the list need not have
        // been in row order).
        const int old = activeRows_.count;
        if (rowMinStatus_.count >= old && old > 0) {
            SxVec<int> minS, maxS;
            SxVec<double> minA, maxA;
            minS.fill(nr, -2);
            maxS.fill(nr, -2);
            minA.zeros(nr);
            maxA.zeros(nr);
            for (int k = 0; k < old; ++k) {
                const int r = activeRows_.data[k];
                minS.data[r] = rowMinStatus_.data[k];
                maxS.data[r] = rowMaxStatus_.data[k];
                minA.data[r] = rowMinAct_.data[k];
                maxA.data[r] = rowMaxAct_.data[k];
            }
            rowMinStatus_.swapContents(minS);
            rowMaxStatus_.swapContents(maxS);
            rowMinAct_.swapContents(minA);
            rowMaxAct_.swapContents(maxA);
        }
        activeRows_.setCount(nr);
        activeRows_.iota(0, 1);
        rowPos_.setCount(nr);
        rowPos_.iota(0, 1);
    } else {
        // New rows go to the end of the list, matching the positions their slacks took in the
        // header. Rows still inactive keep -1.
        for (int t = 0; t < add; ++t) activeRows_.push(rows.data[t]);
        rowPos_.fill(nr, -1);
        for (int k = 0; k < activeRows_.count; ++k) rowPos_.data[activeRows_.data[k]] = k;
    }
    // The row-activity record grows: new statuses unknown (-2).
    const int na = activeRows_.count;
    if (rowMinStatus_.count < na) {
        rowMinStatus_.resizeFill(na, -2);
        rowMaxStatus_.resizeFill(na, -2);
        rowMinAct_.resize(na);
        rowMaxAct_.resize(na);
    }
    // These three come last, once header, counts and row positions are final; run earlier they
    // would work on a basis of the old size.
    rebuildPositions();
    setupNonbasicCopy();
    refactor();
}

// An empty rowPos_ means that no row is inactive, so there is nothing to do.
void SxAD::activateAllRows() {
    const int nr = numRows();
    if (rowPos_.count == 0) return;
    SxVec<int> rows;
    for (int i = 0; i < nr; ++i)
        if (rowPos_.data[i] < 0) rows.push(i);
    activateRows(rows);
}

// Suits cut rows, which are numbered consecutively. None of the rows from first to first + count -
// 1 may be active yet; a count of zero does nothing.
void SxAD::activateRowRange(int first, int count) {
    SxVec<int> rows;
    for (int t = 0; t < count; ++t) rows.push(first + t);
    activateRows(rows);
}
