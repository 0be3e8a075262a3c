// Operations inside the simplex iterations: the pivot row, the transformed
// entering column, the updates after a pivot, the pricing and dual
// ratio-test entries and the bound flips that repair dual infeasibility.
#include <cmath>
#include <ctime>

#include "simplex/sx_ad.h"
#include "simplex/sx_price_kernels.h"

namespace {
const int kLower = -91, kUpper = 91;

// The status codes for which dualRatioDense computes a dual step from the ratio; with any other
// status the step is 0.
bool is_bound_code(int c) { return c == -91 || c == -92 || c == 91 || c == 92; }
}  // namespace

// These totals grow only while printUi_ is nonzero; without it the clock is not read.
SxTransformStats sxTransformStats;

double abs_value(double x) { return std::fabs(x); }

int within_upper(int code, double u, double v, double tol) {
    return bound_class.hasUpper[code] && std::fabs(u - v) <= tol;
}

// A missing factor or a limit of 0 or less selects the dense route. With limit 0.1, a density of
// 0.03 counts as sparse.
int factor_sparse_enough(SxLU* factor, double limit) {
    return factor != nullptr && limit > 0.0 && factor->density() < limit;
}

// Returns a nonbasic position, not a variable, and -1 when the kernel finds no candidate.
int SxAD::priceDualInfeasible(double tol) {
    int j = -1;
    sxdinf(nNonbasic_, nbStatus_.data, redCost_.data, tol, kLower, kUpper, j);
    return j;
}

double SxAD::maxDualInfeasibility(double tol) {
    int j = -1;
    double v = tol;
    sxdmax(nNonbasic_, nbStatus_.data, redCost_.data, j, v, kLower, kUpper);
    return j >= 0 ? v : 0.0;
}

int SxAD::listDualInfeasible(SxVec<int>& list, double tol) {
    list.reallocate(nNonbasic_, 0);
    int count = 0;
    sxdinfs(nNonbasic_, nbStatus_.data, redCost_.data, tol, kLower, kUpper, count, list.data);
    list.count = count;
    return count;
}

int SxAD::priceWithWeights(double tol) {
    // Positions that have no weight yet start at the reference value 1, while existing weights are
    // kept.
    if (devexWeight_.count < nNonbasic_) {
        const int old = devexWeight_.count;
        devexWeight_.resize(nNonbasic_);
        for (int k = old; k < nNonbasic_; ++k) devexWeight_.data[k] = 1.0;
    }
    int j = -1;
    sxpricd(nNonbasic_, nbStatus_.data, redCost_.data, devexWeight_.data, tol, j, kLower, kUpper);
    return j;
}

// Tries to remove dual infeasibility by moving variables to their opposite bound. Returns 0 with
// an empty list when none remains; otherwise returns 1 with the infeasible positions left in list.
int SxAD::flipDualInfeasible(SxVec<int>& list, double tol) {
    for (int pass = 0;; ++pass) {
        if (priceDualInfeasible(tol) < 0) {
            list.count = 0;
            return 0;
        }
        listDualInfeasible(list, tol);
        // The second pass only checks the outcome of the flips, so there is one round of them and
        // the loop cannot cycle.
        if (pass > 0) return 1;
        int twoSided = 0, moved = 0;
        for (int t = 0; t < list.count; ++t) {
            const int k = list.data[t];
            const int code = boundType_.data[head_.data[nBasic_ + k]];
            // In this mode only fixed variables behind the superbasic positions are flipped, and
            // moved stays 0, so the basic values are not recomputed.
            if (quadMode_) {
                if (k >= nSuperbasic_ && bound_class.fixed[code]) {
                    flipBound(k);
                    ++twoSided;
                }
                continue;
            }
            if (!bound_class.twoSided[code]) continue;
            flipBound(k);
            ++twoSided;
            // A fixed variable has equal bounds, so flipping it changes its status but not its
            // value. Only the other flips make new basic values necessary.
            if (!bound_class.fixed[code]) ++moved;
        }
        if (moved > 0) {
            settlePendingFlips();
            computeBasicValues();
        }
        // Without a flip a second pass would find the same list, so it is returned at once.
        if (twoSided == 0) return 1;
    }
}

// Forms the leaving row of the tableau from a row of the inverse of B. rowMode_ records where the
// result lies: 1 in pivotRow_ by position, -1 in the index and value lists, 0 for no row. The
// ratio tests and updateDualsAfterPivot select their loops by it.
void SxAD::computePivotRow() {
    if (nNonbasic_ == 0) {
        rowMode_ = 0;
        return;
    }
    // A forced dense row comes first, then the size rule, then the factor's density. With
    // mindimBsp_ = 500, a basis of 800 rows takes the sparse form whatever its density; a value
    // below 1 disables that rule.
    if (nBasic_ == 0 || denseRowOn_)
        rowMode_ = 1;
    else if (prm_->mindimBsp_ >= 1 && prm_->mindimBsp_ <= nBasic_)
        rowMode_ = -1;
    else
        rowMode_ = factor_sparse_enough(lu_.get(), prm_->nzUN) ? -1 : 1;
    basisInverseRowSparse(leavePos_, rhoIdx_, rhoVal_);
    // Exact zeros are removed so the pricing does not visit rows that contribute nothing. The
    // compacted row also serves the dual update after the pivot.
    int kept = 0;
    for (int t = 0; t < rhoIdx_.count; ++t) {
        if (rhoVal_.data[t] == 0.0) continue;
        rhoIdx_.data[kept] = rhoIdx_.data[t];
        rhoVal_.data[kept++] = rhoVal_.data[t];
    }
    rhoIdx_.count = rhoVal_.count = kept;
    if (rowMode_ > 0)
        pricingRowDense(rhoIdx_, rhoVal_, pivotRow_);
    else
        pricingRowSparse(rhoIdx_, rhoVal_, pivotRowIdx_, pivotRowVal_);
}

// Applies the dual step using the row from computePivotRow, so it must run before another row is
// formed.
void SxAD::updateDualsAfterPivot(int withDuals) {
    const double t = dualStep_;
    if (t == 0.0) {
        if (redCostValid_) redCost_.data[enterPos_] = 0.0;
        return;
    }
    if (withDuals)
        for (int e = 0; e < rhoIdx_.count; ++e) dual_.data[rhoIdx_.data[e]] -= t * rhoVal_.data[e];
    if (redCostValid_) {
        if (rowMode_ > 0)
            for (int k = 0; k < nNonbasic_; ++k) redCost_.data[k] += t * pivotRow_.data[k];
        else if (rowMode_ < 0)
            for (int e = 0; e < pivotRowIdx_.count; ++e)
                redCost_.data[pivotRowIdx_.data[e]] += t * pivotRowVal_.data[e];
        // The slot of the entering variable passes to the leaving one, whose reduced cost becomes
        // t. With reduced cost -6 and pivot 2, t = 3: the loop brings the slot to -6 + 3 * 2 = 0,
        // and 3 is then stored for the leaving variable.
        redCost_.data[enterPos_] = t;
    }
}

// Solves for the entering column in terms of the basis. colMode_ tells the later updates how to
// read it: positive for colVal_ by position, negative for colIdx_ with colVal_, 0 for an empty
// column.
void SxAD::transformEnteringColumn() {
    colIdx_.count = colVal_.count = 0;
    if (nBasic_ == 0) {
        colMode_ = 0;
        return;
    }
    colMode_ = factor_sparse_enough(lu_.get(), prm_->nzUB) ? -1 : 1;
    spikeEntering();
    if (enterIdx_.count == 0) {
        colMode_ = 0;
        return;
    }
    const bool timed = prm_->printUi_ != 0;
    const std::clock_t t0 = timed ? std::clock() : 0;
    if (colMode_ >= 0) {
        lu_->ftranLowerDense(enterIdx_, enterVal_, colVal_, luWorkD_);
        if (timed) {
            sxTransformStats.dense += 1;
            sxTransformStats.denseTime += static_cast<double>(std::clock() - t0) / CLOCKS_PER_SEC;
        }
        return;
    }
    luWorkD_.zeros(nBasic_);
    // The sparse solvers return the mode themselves, so later code must go by colMode_ after the
    // call and not by the choice made above.
    if (prm_->modeUi_ == 0)
        colMode_ = lu_->ftranLowerScan(enterIdx_, enterVal_, colIdx_, colVal_, luWorkD_);
    else if (prm_->modeUi_ == 1)
        colMode_ = lu_->ftranLowerList(enterIdx_, enterVal_, colIdx_, colVal_, luWorkD_);
    else
        colMode_ = lu_->ftranLowerHeap(enterIdx_, enterVal_, colIdx_, colVal_, luWorkD_);
    if (timed) {
        sxTransformStats.sparse += 1;
        sxTransformStats.sparseTime += static_cast<double>(std::clock() - t0) / CLOCKS_PER_SEC;
    }
}

// Sums the squares of the transformed column over the positions set in mask. The column (3, 0, -4)
// with mask (1, 1, 0) gives 9.
double SxAD::referenceWeight(const int* mask) const {
    double s = 0.0;
    if (colMode_ > 0) {
        // A masked-out or zero entry adds +0.0, which leaves the sum as it is.
        const double* v = colVal_.data;
        for (int i = 0, m = nBasic_; i < m; ++i) s += (mask[i] != 0) & (v[i] != 0.0) ? v[i] * v[i] : 0.0;
    } else if (colMode_ < 0) {
        for (int e = 0; e < colIdx_.count; ++e)
            if (mask[colIdx_.data[e]] && colVal_.data[e] != 0.0) s += colVal_.data[e] * colVal_.data[e];
    }
    return s;
}

void SxAD::updateBasicValues() {
    const double t = primalStep_;
    if (colMode_ > 0)
        for (int i = 0; i < nBasic_; ++i) value_.data[i] -= t * colVal_.data[i];
    else if (colMode_ < 0)
        for (int e = 0; e < colIdx_.count; ++e) value_.data[colIdx_.data[e]] -= t * colVal_.data[e];
}

// Moves x_, which is indexed by variable, along the transformed column. head_ must still describe
// the basis for which the column was computed.
void SxAD::updateSolution(double step) {
    // A positive reduced cost means that the entering variable improves by decreasing. A step of 2
    // then becomes -2, and a basic variable with column entry 3 rises by 6.
    if (redCost_.count > enterPos_ && redCost_.data[enterPos_] > 0.0) step = -step;
    if (colMode_ > 0)
        for (int i = 0; i < nBasic_; ++i) x_.data[head_.data[i]] -= colVal_.data[i] * step;
    else if (colMode_ < 0)
        for (int e = 0; e < colIdx_.count; ++e)
            x_.data[head_.data[colIdx_.data[e]]] -= colVal_.data[e] * step;
    x_.data[enterVar_] += step;
}

// Computes the entering reduced cost afresh from costs and transformed column instead of reading
// the updated value in redCost_. It needs the old head_, so it belongs before the basis exchange.
double SxAD::enteringReducedCost() const {
    const double* g = grad_.count >= numCols() ? grad_.data : cost_.data;
    double d = g[enterVar_];
    if (colMode_ > 0)
        for (int i = 0; i < nBasic_; ++i) d -= colVal_.data[i] * g[head_.data[i]];
    else if (colMode_ < 0)
        for (int e = 0; e < colIdx_.count; ++e) d -= colVal_.data[e] * g[head_.data[colIdx_.data[e]]];
    return d;
}

int SxAD::dualRatioDense() {
    // The superbasic positions come first among the nonbasic ones and are left out of this test.
    const int first = nSuperbasic_, last = nNonbasic_ - 1;
    ratioList_.reallocate(nNonbasic_ + 1, 0);
    int j = -1, count = 0;
    // If every nonbasic position is at its lower bound or pending there, the statuses need no
    // checking, and kernels that do not take them are used.
    const bool allLower = nAtLower_ + nPendLower_ == nNonbasic_;
    if (allLower) {
        if (leaveDir_ >= 0)
            sxdrtlp(first, last, pivotRow_.data, redCost_.data, pivotTol_, dualTol_, count, ratioList_.data, j);
        else
            sxdrtln(first, last, pivotRow_.data, redCost_.data, pivotTol_, dualTol_, count, ratioList_.data, j);
    } else if (leaveDir_ >= 0) {
        sxdrtp(first, last, pivotRow_.data, redCost_.data, pivotTol_, dualTol_, nbStatus_.data, kLower, kUpper, j, count, ratioList_.data);
    } else {
        sxdrtn(first, last, pivotRow_.data, redCost_.data, pivotTol_, dualTol_, nbStatus_.data, kLower, kUpper, j, count, ratioList_.data);
    }
    if (j < 0) return -1;
    // The pivot data are set only when a candidate exists; after -1 they still hold their earlier
    // values. With reduced cost 6 and pivot -2, the step is 3.
    enterPos_ = j;
    pivot_ = pivotRow_.data[j];
    enterVar_ = head_.data[nBasic_ + j];
    dualStep_ = allLower || is_bound_code(nbStatus_.data[j]) ? -redCost_.data[j] / pivot_ : 0.0;
    return j;
}

int SxAD::dualRatioSparse() {
    const int nnz = pivotRowIdx_.count;
    ratioList_.reallocate(nnz + 1, 0);
    int j = -1, count = 0;
    double step = 0.0;
    if (leaveDir_ >= 0)
        sxdrtsp(nbStatus_.data, kLower, kUpper, nnz, pivotRowIdx_.data, pivotRowVal_.data, redCost_.data, pivotTol_, dualTol_, count, ratioList_.data, j, step);
    else
        sxdrtsn(nbStatus_.data, kLower, kUpper, nnz, pivotRowIdx_.data, pivotRowVal_.data, redCost_.data, pivotTol_, dualTol_, count, ratioList_.data, j, step);
    if (j < 0) return -1;
    // The kernel's j indexes the sparse row, so it has to be translated to a nonbasic position
    // before it can be used with head_ or returned.
    const int q = pivotRowIdx_.data[j];
    enterPos_ = q;
    pivot_ = pivotRowVal_.data[j];
    enterVar_ = head_.data[nBasic_ + q];
    dualStep_ = step;
    return q;
}

int SxAD::dualRatioTest() {
    computePivotRow();
    if (rowMode_ == 0) return -1;
    int q = rowMode_ > 0 ? dualRatioDense() : dualRatioSparse();
    // A fixed leaving variable has the same value at both bounds, so it may leave in either
    // direction. leaveDir_ stays reversed after the second attempt, even if that finds nothing.
    if (q < 0 && leavePos_ >= 0 && bound_class.fixed[boundType_.data[head_.data[leavePos_]]]) {
        leaveDir_ = -leaveDir_;
        q = rowMode_ > 0 ? dualRatioDense() : dualRatioSparse();
    }
    return q;
}

// tol only decides whether a violation counts; the whole distance is then added. With lower bound
// 0 and tol 1e-6, the value -0.5 adds 0.5.
double SxAD::sumPrimalInfeasibility(double tol) const {
    double s = 0.0;
    auto add = [&](int j, double x) {
        const int t = boundType_.data[j];
        if (bound_class.hasLower[t] && lower_.data[j] - x > tol) s += lower_.data[j] - x;
        else if (bound_class.hasUpper[t] && x - upper_.data[j] > tol) s += x - upper_.data[j];
    };
    const bool flags = basicFlag_.count >= nBasic_;
    for (int i = 0; i < nBasic_; ++i)
        if (!flags || basicFlag_.data[i] == 0) add(head_.data[i], value_.data[i]);
    for (int k = 0; k < nSuperbasic_; ++k) add(head_.data[nBasic_ + k], nonbasicValue(k));
    return s;
}

// ---- superbasic column cache ----

namespace {
// A column beyond the end of the flag array counts as having no quadratic term.
bool has_quad(const SxVec<int>& q, int j) { return j < q.count && q.data[j] != 0; }
}  // namespace

void SxAD::initSuperbasicCache() {
    sbCache_.clear();
    sbCache_.resize(sbCacheMax_);
    sbCacheOn_ = 0;
}

void SxAD::freeSuperbasicCache() {
    for (auto& e : sbCache_) e.reset();
    sbCacheOn_ = 0;
}

// Slot k holds the solved column of superbasic position k. Columns without a quadratic term are
// skipped and may leave old data in their slot, so superbasicProduct and superbasicAccumulate test
// has_quad again before reading.
void SxAD::refreshSuperbasicColumn(int k) {
    const int j = head_.data[nBasic_ + k];
    if (!has_quad(quadColumn_, j)) return;
    if (static_cast<int>(sbCache_.size()) <= k) sbCache_.resize(k + 1);
    if (!sbCache_[k]) sbCache_[k] = std::make_unique<SxVec<double>>();
    transformColumn(j, *sbCache_[k]);
}

void SxAD::buildSuperbasicCache() {
    if (nSuperbasic_ > sbCacheMax_) {
        sbCacheOn_ = 0;
        return;
    }
    if (static_cast<int>(sbCache_.size()) < sbCacheMax_) sbCache_.resize(sbCacheMax_);
    sbCacheOn_ = 1;
    for (int k = 0; k < nSuperbasic_; ++k) refreshSuperbasicColumn(k);
}

void SxAD::addSuperbasicColumn(int j, const SxVec<double>& column) {
    // The new column takes the slot just after the current superbasics, so nSuperbasic_ must not
    // have been raised yet.
    const int k = nSuperbasic_;
    // An incomplete cache cannot be continued, but the first superbasic always starts it anew.
    // With sbCacheMax_ = 10, adding at k = 9 switches the cache off.
    if (k > 0 && (!sbCacheOn_ || k >= sbCacheMax_ - 1)) {
        sbCacheOn_ = 0;
        return;
    }
    if (static_cast<int>(sbCache_.size()) <= k) sbCache_.resize(k + 1);
    if (!sbCache_[k]) sbCache_[k] = std::make_unique<SxVec<double>>();
    if (has_quad(quadColumn_, j)) sbCache_[k]->assign(column);
    sbCacheOn_ = 1;
}

// Takes the superbasic part of v, stored from position m on, and sets the basic part to the
// movement that keeps the active rows unchanged: minus the solved columns times their multipliers.
void SxAD::superbasicProduct(SxVec<double>& v, int cacheBelow) {
    const int m = nBasic_;
    for (int i = 0; i < m; ++i) v.data[i] = 0.0;
    if (m == 0) return;
    // A cacheBelow of 0 sets no limit; with 50, the cache is used for at most 49 superbasics.
    const bool cached = sbCacheOn_ && (cacheBelow == 0 || nSuperbasic_ < cacheBelow);
    // Columns without a cached product go through one solve of their sum.
    rhsWork_.zeros(m);
    bool anyUncached = false;
    for (int k = 0; k < nSuperbasic_; ++k) {
        const double vk = v.data[m + k];
        if (vk == 0.0) continue;
        const SxVec<double>* c = cached && k < static_cast<int>(sbCache_.size()) &&
                                         has_quad(quadColumn_, head_.data[m + k])
                                     ? sbCache_[k].get()
                                     : nullptr;
        // A slot whose length does not match the basis is not used; its column joins the sum that
        // is solved once at the end.
        if (c && c->count == m) {
            for (int i = 0; i < m; ++i) v.data[i] -= vk * c->data[i];
        } else {
            addScaledColumnTo(vk, head_.data[m + k], rhsWork_.data);
            anyUncached = true;
        }
    }
    if (!anyUncached) return;
    luWorkD_.setCount(m);
    solveBasis(rhsWork_.data, luWorkD_.data);
    for (int i = 0; i < m; ++i) v.data[i] -= luWorkD_.data[i];
}

// Adds the cached columns with a plus sign, the opposite of superbasicProduct, and keeps the basic
// part already in v. Columns without a cached product add nothing.
void SxAD::superbasicAccumulate(SxVec<double>& v) {
    const int m = nBasic_;
    for (int p = 0; p < nSuperbasic_ && p < static_cast<int>(sbCache_.size()); ++p) {
        const double vp = v.data[m + p];
        if (vp == 0.0 || !has_quad(quadColumn_, head_.data[m + p]) || !sbCache_[p]) continue;
        const SxVec<double>& c = *sbCache_[p];
        for (int i = 0; i < m && i < c.count; ++i) v.data[i] += vp * c.data[i];
    }
}

// Carries the cached columns over to the new basis without a solve. It needs pivot_, leavePos_ and
// the transformed entering column of the same pivot.
void SxAD::updateSuperbasicCache() {
    const int r = leavePos_;
    for (int k = 0; k < nSuperbasic_ && k < static_cast<int>(sbCache_.size()); ++k) {
        SxVec<double>* c = sbCache_[k].get();
        if (!c || c->count <= r || c->data[r] == 0.0) continue;
        // With the column (4, 6), entering column (1, 2), r = 1 and pivot 2, ratio is 3 and the
        // result is (1, 3). The loop reduces entry r to about 0, so ratio is stored there
        // afterwards.
        const double ratio = c->data[r] / pivot_;
        if (colMode_ > 0)
            for (int i = 0; i < nBasic_; ++i) c->data[i] -= ratio * colVal_.data[i];
        else if (colMode_ < 0)
            for (int e = 0; e < colIdx_.count; ++e) c->data[colIdx_.data[e]] -= ratio * colVal_.data[e];
        c->data[r] = ratio;
    }
}
