// The factor of a basis loaded from a node snapshot, kept for the next load
// of the same basis. Every child of a node starts from the node's basis and
// the first use of the factor rebuilds it; strong branching solves two
// children per candidate, so one node factorises the same basis hundreds of
// times. A fresh factor depends only on the basis matrix and the threshold
// it starts from, so a copy of it is the factor a new factorisation would
// give, at the cost of copying the used storage.
#include "simplex/sx_ad.h"
#include "simplex/sx_lu.h"

namespace {

// dst := src; of the row (and value) storage only the used part is copied,
// the free tail stays as room of the same size.
void copy_pattern(SxColPattern& dst, const SxColPattern& src) {
    dst.rows = src.rows;
    dst.used = src.used;
    dst.start.assign(src.start);
    dst.capacity.assign(src.capacity);
    dst.count.assign(src.count);
    dst.rowIndex.reallocate(src.rowIndex.capacity, src.rowIndex.count);
    for (int k = 0; k < src.used; ++k) dst.rowIndex.data[k] = src.rowIndex.data[k];
}

void copy_matrix(SxColMatrix<double>& dst, const SxColMatrix<double>& src) {
    copy_pattern(dst, src);
    dst.value.reallocate(src.value.capacity, src.value.count);
    for (int k = 0; k < src.used; ++k) dst.value.data[k] = src.value.data[k];
}

// The parts of a fresh factor that its solves and updates read.
void copy_factor(SxLU& dst, const SxLU& src) {
    dst.dim = src.dim;
    dst.nnzCache = src.nnzCache;
    dst.updateCount = src.updateCount;
    if (!dst.lFactor) dst.lFactor = std::make_unique<SxColMatrix<double>>();
    if (!dst.rowPattern) dst.rowPattern = std::make_unique<SxColPattern>();
    copy_matrix(*dst.lFactor, *src.lFactor);
    copy_pattern(*dst.rowPattern, *src.rowPattern);
    dst.colOfStep.assign(src.colOfStep);
    dst.rowOfStep.assign(src.rowOfStep);
    dst.stepOfCol.assign(src.stepOfCol);
    dst.stepOfRow.assign(src.stepOfRow);
    dst.etaIndex.assign(src.etaIndex);
    dst.etaRunKind.assign(src.etaRunKind);
    dst.etaRunEnd.assign(src.etaRunEnd);
    dst.etaFirst.assign(src.etaFirst);
    dst.etaLast.assign(src.etaLast);
    dst.etaValue.assign(src.etaValue);
    dst.mark.assign(src.mark);
    dst.colMax.assign(src.colMax);
}

bool same_prefix(const SxVec<int>& kept, const int* now, int n) {
    if (kept.count != n) return false;
    for (int k = 0; k < n; ++k)
        if (kept.data[k] != now[k]) return false;
    return true;
}

}  // namespace

int SxAD::reuseLoadedFactor() {
    const int m = nBasic_;
    const int byColumns = numRows() <= numCols() || !Arow_;
    if (!loadedValid_ || !lu_ || !loadedLu_ || !A_ || loadedLu_->dim != m ||
        loadedNumRows_ != numRows() || loadedUsed_ != A_->used || loadedByColumns_ != byColumns ||
        loadedPhase_ != (phase_ != 0) || !same_prefix(loadedHead_, head_.data, m) ||
        !same_prefix(loadedRows_, activeRowList(), m))
        return 0;
    // A sibling that removed rows left the factor at another order.
    if (lu_->dim != m) lu_->resize(m);
    copy_factor(*lu_, *loadedLu_);
    factorAttempts_ = loadedAttempts_;
    luUpdates_ = 0;
    luFillLimit_ = loadedFillLimit_;
    ++loadedReuses_;
    return 1;
}

void SxAD::keepLoadedFactor() {
    const int m = nBasic_;
    if (loadedValid_ && loadedStamp_ != 0 && keptStamp_ == loadedStamp_) return;
    loadedValid_ = 0;
    if (!lu_ || !lu_->lFactor || !lu_->rowPattern || !A_ || lu_->updateCount != 0) return;
    if (!loadedLu_) loadedLu_ = std::make_unique<SxLU>();
    copy_factor(*loadedLu_, *lu_);
    loadedHead_.assignArray(m, head_.data);
    loadedRows_.assignArray(m, activeRowList());
    loadedNumRows_ = numRows();
    loadedUsed_ = A_->used;
    loadedByColumns_ = numRows() <= numCols() || !Arow_;
    loadedPhase_ = phase_ != 0;
    loadedAttempts_ = factorAttempts_;
    loadedFillLimit_ = luFillLimit_;
    keptStamp_ = loadedStamp_;
    loadedValid_ = 1;
}
