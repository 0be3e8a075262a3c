// Rounds of knapsack cover cuts on the simplex object: separation over the
// binary rows of an optimal LP, the cuts appended as new rows with their
// slacks, one re-solve per round, and the rollback of a round whose
// re-solve broke down.
#include <algorithm>
#include <cmath>

#include "bb/cover_cut.h"
#include "kelvo/solve_progress.h"
#include "simplex/bound_codes.h"
#include "simplex/sx_ad.h"

namespace {

// Kind of a cut's slack column: a row's slack.
constexpr int kAddedSlackKind = 1;

template <class T>
void reserve_twice(SxVec<T>& v, int n) {
    if (v.capacity < n) v.grow(sx_checked_size(2 * static_cast<int64_t>(n)));
}

// Drops the lists from `lists` on and sets the other dimension; the free
// tail starts after the last list kept.
void cut_back_lists(SxColMatrix<double>& M, int lists, int other) {
    M.start.count = M.capacity.count = M.count.count = lists;
    M.rows = other;
    int end = 0;
    for (int j = 0; j < lists; ++j) end = std::max(end, M.start.data[j] + M.capacity.data[j]);
    M.used = end;
}

}  // namespace

int SxAD::coverCutLimit() const {
    int lim = -1;
    auto take = [&](int v) {
        if (lim < 0 || v < lim) lim = v;
    };
    int runWide = 0;
    get_bb_node_sampling(nullptr, nullptr, &runWide);
    if (runWide >= 1) take(runWide);
    if (coverCutFraction_ > 0.0)
        take(static_cast<int>(std::floor(static_cast<double>(nRowsLoaded_) * coverCutFraction_)));
    if (cutCountLimit_ >= 1) take(cutCountLimit_);
    return lim;
}

void SxAD::coverCutRounds(int /*mode*/) {
    if (numRows() < 10) return;
    CoverSeparation w;
    const int limit = coverCutLimit();
    for (int r = 0;; ++r) {
        if (cutRoundLimit_ >= 0 && r >= cutRoundLimit_) break;
        if (limit >= 0 && cutsInLp_ >= limit) break;
        const int k = separateCoverCuts(w);
        if (k == 0) break;
        cutsFound_ += k;
        if (!addCuts(k, w) || status_ != kSxOptimal) break;
    }
}

int SxAD::separateCoverCuts(CoverSeparation& w) {
    w.rows.count = w.cols.count = w.coefs.count = w.rhs.count = 0;
    if (!Arow_) setupRowCopy();
    const int nr = numRows();
    const double eps = primalTol_;
    bool solved = false;
    int found = 0;
    // Cuts stay in the LP for the whole search, so a row is read with the
    // columns' given domains: a binary fixed by a branching is an item, not
    // a constant (a cut built on node fixings would cut off other nodes).
    auto fixedCol = [&](int j) {
        return bound_class.fixed[j < givenType_.count ? givenType_.data[j] : boundType_.data[j]] != 0;
    };
    auto fixedValue = [&](int j) { return j < givenLower_.count ? givenLower_.data[j] : lower_.data[j]; };
    auto binaryCol = [&](int j) { return mipLink_ ? binaryShortcut(j) != 0 : boundType_.data[j] == 8; };
    for (int i = 0; i < nr; ++i) {
        if (rowPos_.count > i && rowPos_.data[i] < 0) continue;
        if (i < rowClass_.count && rowClass_.data[i] < 20) continue;
        const int* c;
        const double* a;
        const int n = rowEntries(i, &c, &a);
        bool anyOpen = false, binary = true, equal = true;
        double first = -1.0;
        for (int k = 0; k < n && binary; ++k) {
            if (fixedCol(c[k])) continue;
            anyOpen = true;
            binary = binaryCol(c[k]);
            const double m = std::fabs(a[k]);
            if (first < 0.0)
                first = m;
            else if (!(std::fabs(m - first) < prm_->tolx))
                equal = false;
        }
        if (!anyOpen || !binary || equal) continue;
        const int s = slackOf_.data[i];
        if (s >= 0 && bound_class.free[boundType_.data[s]]) continue;
        if (!solved) {
            solution(x_);
            ensureDualInfo();
            solved = true;
        }
        // Bounds of the row activity sum(a x): the slack is the activity
        // less the row constant; a row without slack is an equality.
        const double rc = rowConst_.count > i ? rowConst_.data[i] : 0.0;
        bool hasUp = true, hasLo = true;
        double up = rc, lo = rc;
        if (s >= 0) {
            const int code = boundType_.data[s];
            hasUp = bound_class.hasUpper[code] != 0;
            hasLo = bound_class.hasLower[code] != 0;
            up = (bound_class.fixed[code] ? lower_.data[s] : upper_.data[s]) + rc;
            lo = lower_.data[s] + rc;
        }
        double cap = 0.0;
        bool usable = false;
        for (int side = 0; side < 2 && !usable; ++side) {
            if (side == 0 ? !hasUp : !hasLo) continue;
            const double sign = side == 0 ? 1.0 : -1.0;
            cap = side == 0 ? up : -lo;
            w.items.clear();
            double total = 0.0;
            for (int k = 0; k < n; ++k) {
                const int j = c[k];
                const double coef = sign * a[k];
                if (fixedCol(j)) {
                    cap -= coef * fixedValue(j);
                    continue;
                }
                KnapsackItem it;
                it.col = j;
                const double v = x_.data[j];
                if (coef >= 0.0) {
                    it.orient = 1;
                    it.weight = coef;
                    it.value = v;
                } else {
                    it.orient = -1;
                    it.weight = -coef;
                    it.value = 1.0 - v;
                    cap += -coef;
                }
                total += it.weight;
                w.items.push_back(it);
            }
            usable = total - cap >= eps;
        }
        if (!usable) continue;
        // Lifting order: basic items and items of zero reduced cost first,
        // then the others by increasing absolute reduced cost.
        const int ni = static_cast<int>(w.items.size());
        w.key.setCount(ni);
        for (int t = 0; t < ni; ++t) {
            const int p = varPos_.count > w.items[t].col ? varPos_.data[w.items[t].col] : -1;
            const double d = p >= 0 && p < redCost_.count ? redCost_.data[p] : 0.0;
            w.key.data[t] = d == 0.0 ? -1.0 : std::fabs(d);
        }
        int rhs = 0;
        if (!lifted_cover_cut(w.items, cap, eps, w.work, rhs, w.key.data)) continue;
        const int row = nr + found;
        for (int t = 0; t < ni; ++t) {
            const int alpha = w.work.coef[t];
            if (alpha == 0) continue;
            w.rows.push(row);
            w.cols.push(w.items[t].col);
            if (w.items[t].orient > 0) {
                w.coefs.push(alpha);
            } else {
                w.coefs.push(-alpha);
                rhs -= alpha;
            }
        }
        w.rhs.push(rhs);
        ++found;
    }
    return found;
}

void SxAD::reserveRowVectors(int n) {
    reserve_twice(slackOf_, n);
    reserve_twice(artificialOf_, n);
    if (rowConst_.count > 0) reserve_twice(rowConst_, n);
    if (rowFlag_.count > 0) reserve_twice(rowFlag_, n);
    if (rowKind_.count > 0) reserve_twice(rowKind_, n);
}

void SxAD::resizeRowVectors(int n) {
    reserveRowVectors(n);
    slackOf_.resizeFill(n, -1);
    artificialOf_.resizeFill(n, -1);
    if (rowConst_.count > 0) rowConst_.resize(n);
    if (rowFlag_.count > 0) rowFlag_.resize(n);
    if (rowKind_.count > 0) rowKind_.resize(n);
    if (rowClass_.count > n) rowClass_.count = n;
}

void SxAD::reserveColumnVectors(int n) {
    reserve_twice(colKind_, n);
    reserve_twice(boundType_, n);
    reserve_twice(lower_, n);
    reserve_twice(upper_, n);
    reserve_twice(cost_, n);
    if (grad_.count > 0) reserve_twice(grad_, n);
    if (quadMode_ && quadColumn_.count > 0) reserve_twice(quadColumn_, n);
}

void SxAD::resizeColumnVectors(int n) {
    reserveColumnVectors(n);
    colKind_.resize(n);
    boundType_.resize(n);
    lower_.resize(n);
    upper_.resize(n);
    cost_.resize(n);
    if (grad_.count > 0) grad_.resize(n);
    if (quadMode_ && quadColumn_.count > 0 && quadColumn_.count < n) quadColumn_.resize(n);
}

void (*sxCutsAddedHook)(const SxAD& a, int k, const CoverSeparation& cuts) = nullptr;

bool SxAD::addCuts(int k, const CoverSeparation& w) {
    if (sxCutsAddedHook) sxCutsAddedHook(*this, k, w);
    const int oldRows = numRows(), oldCols = numCols();
    const int savedRows = nRows_, savedCols = nCols_, savedNnz = nnz_;
    // What a rollback restores: both matrices and the basis. The cut entries
    // go to the ends of their columns and the cut rows after the last row, so
    // the matrices are restored by cutting them back, without copies of them.
    const int listsBefore = A_->nCols(), rowListsBefore = Arow_ ? Arow_->nCols() : 0;
    const bool hadRowCopy = Arow_ != nullptr;
    SxBasis snap;
    saveBasis(snap);

    resizeRowVectors(oldRows + k);
    resizeColumnVectors(oldCols + k);
    for (int t = 0; t < k; ++t) {
        const int i = oldRows + t, j = oldCols + t;
        slackOf_.data[i] = j;
        if (rowFlag_.count > i) rowFlag_.data[i] = 0;
        colKind_.data[j] = kAddedSlackKind;
        boundType_.data[j] = 3;
        lower_.data[j] = 0.0;
        upper_.data[j] = w.rhs.data[t];
    }
    const int e = w.rows.count;
    addCutRows(k, e, w.rows.data, w.cols.data, w.coefs.data);
    if (Arow_) addCutRowsByRows(k, e, w.rows.data, w.cols.data, w.coefs.data);
    classifyAddedRows(oldRows);
    status_ = kSxToBeIterated;
    activateRowRange(oldRows, k);

    if (status_ != kSxBroken) {
        status_ = kSxToBeIterated;
        computeBasicValues();
        if (!quadMode_) updateGradient();
        dualValid_ = redCostValid_ = 0;
        if (tightenOn_) prepareChangeSets();
        const int v = dualResolve(1, 2, 0);
        if (v != 1 && status_ != kSxTimeLimit && status_ != kSxInterrupted && status_ != kSxBroken) {
            status_ = kSxToBeIterated;
            solveLoop(0);
        }
    }
    if (status_ != kSxBroken) {
        cutsInLp_ += k;
        return true;
    }

    // Rollback: the LP before the round, with its counts, rows and columns.
    for (int t = 0; t < w.rows.count; ++t) --A_->count.data[w.cols.data[t]];
    cut_back_lists(*A_, listsBefore, oldRows);
    if (hadRowCopy)
        cut_back_lists(*Arow_, rowListsBefore, oldCols);
    else
        Arow_.reset();
    nRows_ = savedRows;
    nCols_ = savedCols;
    nnz_ = savedNnz;
    resizeRowVectors(oldRows);
    resizeColumnVectors(oldCols);
    loadBasis(snap);
    setupNonbasicCopy();
    status_ = kSxToBeIterated;
    if (refactor()) {
        computeBasicValues();
        if (!quadMode_) updateGradient();
        computeDuals();
        computeReducedCosts();
        status_ = kSxOptimal;
        solution(x_);
        objValue_ = quadMode_ ? objective() : objectiveFromBasis();
    }
    return false;
}
