// The catalogue of discrete columns: classes, order by priority, root
// snapshot and branching attributes.
#include <vector>

#include "simplex/mip_dat.h"
#include "front/numeric_utils.h"
#include "simplex/bound_codes.h"
#include "simplex/sx_ad.h"

// Sorts the columns by kinds[i]: 0 is skipped, 1 and 2 are integer, other values semi-continuous.
// The first loop fills the class lists and order_, then order_ is sorted by priority, and only
// then are positions, root snapshot and branching attributes stored, since these are indexed by
// place in order_.
void MipDat::prepare(const SxVec<int>& kinds) {
    SxAD& sx = *sx_;
    const int n = kinds.count;
    nCols_ = n;
    colPosition_.fill(n, -1);
    colClass_.fill(n, -1);
    order_.reallocate(n, 0);
    binaryList_.reallocate(n, 0);
    generalList_.reallocate(n, 0);
    semiList_.reallocate(n, 0);
    semiParam_.reallocate(n, 0);
    nPriority_ = 0;
    colIntLower_.zeros(n);
    colIntUpper_.zeros(n);
    SxVec<double> prio;  // exists once the first positive priority is seen
    bool prioOn = false;
    // Points into the simplex object's own array: the codes written below change its bound types,
    // while its lower and upper bounds are only read.
    int* code = sx.boundType_.data;
    const double* lo = sx.lower_.data;
    const double* up = sx.upper_.data;

    for (int i = 0; i < n; ++i) {
        const int kind = kinds[i];
        if (kind == 0) continue;
        int dir = 0, semiAttr = 1;
        double down = -1.0, upc = -1.0, priority = 0.0;
        branch_attributes(i, dir, down, upc, priority, semiAttr);
        const int c = code[i];
        // A fixed column leaves nothing to branch on; it enters no list, keeps position and class
        // -1 and is counted as continuous.
        if (bound_class.fixed[c]) continue;
        const bool two = bound_class.twoSided[c] != 0;
        const bool hasL = bound_class.hasLower[c] != 0, hasU = bound_class.hasUpper[c] != 0;
        if (kind == 1 || kind == 2) {
            if (two) {
                // Rounds inwards: with a small tolerance, bounds 0.3 and 4.7 become 1 and 4.
                colIntLower_[i] = ceil_tol64(lo[i], intTol_);
                colIntUpper_[i] = floor_tol64(up[i], intTol_);
                code[i] = int_bound_code(colIntLower_[i], colIntUpper_[i]);
                // The rounded bounds decide what is binary, not the kind: code 8 goes to the
                // binary list whichever of the two integer kinds the column has.
                if (code[i] == 8)
                    binaryList_.push(i);
                else
                    generalList_.push(i);
            } else if (hasL) {
                // The missing upper bound stays 0 in colIntUpper_; the code, not that 0, tells
                // that there is none.
                code[i] = 11;
                colIntLower_[i] = ceil_tol64(lo[i], intTol_);
                generalList_.push(i);
            } else if (hasU) {
                code[i] = 12;
                colIntUpper_[i] = floor_tol64(up[i], intTol_);
                generalList_.push(i);
            } else {
                code[i] = 13;
                generalList_.push(i);
            }
        } else {
            // Kind 3 has a fixed parameter of 1; the others take the attribute, which is 1 unless
            // branch_attributes changes it.
            const int param = kind == 3 ? 1 : semiAttr;
            if (two) {
                code[i] = 14;
                colIntLower_[i] = ceil_tol64(lo[i], intTol_);
                colIntUpper_[i] = floor_tol64(up[i], intTol_);
            } else if (hasL) {
                code[i] = 16;
                colIntLower_[i] = ceil_tol64(lo[i], intTol_);
            } else if (hasU) {
                code[i] = 17;
                colIntUpper_[i] = floor_tol64(up[i], intTol_);
            } else {
                code[i] = 19;
            }
            semiList_.push(i);
            semiParam_.push(param);
        }
        order_.push(i);
        if (priority > 0.0) {
            if (!prioOn) {
                prioOn = true;
                // order_ already holds this column, so the count - 1 columns before it get 1e50 as
                // their priority. If columns 2, 5 and 7 are listed and only 7 has priority 3, prio
                // becomes 1e50, 1e50, 3 and stays parallel to order_.
                prio.fill(n, order_.count - 1, 1e50);
            }
            prio.push(priority);
            ++nPriority_;
        } else if (prioOn) {
            prio.push(1e50);
        }
    }

    // Puts the prioritised columns at positions 0 to nPriority_ - 1. chooseBranchPosition relies
    // on this when it ends its scan at v < nPriority_.
    if (nPriority_ != 0) {
        SxVec<int> perm;
        prio.sortOrder(perm);
        apply_permutation_cycles(order_.count, perm.data, order_.data);
    }

    nBinary_ = binaryList_.count;
    nGeneral_ = generalList_.count;
    nSemi_ = semiList_.count;
    // Each listed column is in exactly one class list, so this sum equals order_.count.
    nDiscrete_ = nBinary_ + nGeneral_ + nSemi_;
    nContinuous_ = n - nDiscrete_;

    // Also true when there are no discrete columns at all. With binaries only, the bound code
    // alone tells a column's state, so the integer bound arrays are dropped.
    if (nDiscrete_ == nBinary_) {
        colIntLower_.clear();
        colIntUpper_.clear();
        if (nDiscrete_ == 0) {
            order_.clear();
            binaryList_.clear();
            generalList_.clear();
            semiList_.clear();
            semiParam_.clear();
            return;
        }
        for (int k = 0; k < nDiscrete_; ++k) colPosition_[order_[k]] = k;
        for (int k = 0; k < nBinary_; ++k) colClass_[binaryList_[k]] = 0;
    } else {
        for (int k = 0; k < nDiscrete_; ++k) colPosition_[order_[k]] = k;
        // Indexed by position in order_, not by column; it gives the place within the column's
        // class list, which collectImpliedFixings uses to index a node's integer bounds.
        classIndex_.fill(nDiscrete_, -1);
        for (int k = 0; k < nBinary_; ++k) {
            const int j = binaryList_[k];
            colClass_[j] = 0;
            classIndex_[colPosition_[j]] = k;
        }
        for (int k = 0; k < nGeneral_; ++k) {
            const int j = generalList_[k];
            colClass_[j] = 1;
            classIndex_[colPosition_[j]] = k;
        }
        rootCodes_.reallocate(nDiscrete_, nDiscrete_);
        rootIntLower_.reallocate(nDiscrete_, nDiscrete_);
        rootIntUpper_.reallocate(nDiscrete_, nDiscrete_);
        for (int k = 0; k < nDiscrete_; ++k) {
            const int j = order_[k];
            // Taken after the first loop, so the snapshot holds the rewritten codes and the
            // rounded bounds.
            rootCodes_[k] = code[j];
            rootIntLower_[k] = colIntLower_[j];
            rootIntUpper_[k] = colIntUpper_[j];
        }
        if (nSemi_ > 0) {
            semiPosition_.reallocate(nSemi_, nSemi_);
            semiUpper_.reallocate(nSemi_, nSemi_);
            for (int k = 0; k < nSemi_; ++k) {
                const int j = semiList_[k];
                colClass_[j] = 2;
                classIndex_[colPosition_[j]] = k;
                semiPosition_[k] = colPosition_[j];
                // Keeps the simplex's own upper bound unrounded, unlike rootIntUpper_.
                semiUpper_[k] = up[j];
            }
        }
    }

    // Branching attributes per catalogue position.
    direction_.zeros(nDiscrete_);
    downCost_.zeros(nDiscrete_);
    upCost_.zeros(nDiscrete_);
    givenCosts_ = 0;
    for (int k = 0; k < nDiscrete_; ++k) {
        // Attributes are read again because the sort may have moved the columns; the first reading
        // used only priority and semiAttr.
        int dir = 0, semiAttr = 1;
        double down = -1.0, upc = -1.0, priority = 0.0;
        branch_attributes(order_[k], dir, down, upc, priority, semiAttr);
        direction_[k] = dir;
        // A negative cost means not given, while 0 counts as given; a column with both costs adds
        // 2 to givenCosts_.
        if (upc >= 0.0) {
            upCost_[k] = upc;
            ++givenCosts_;
        }
        if (down >= 0.0) {
            downCost_[k] = down;
            ++givenCosts_;
        }
    }
    // One given cost turns off pseudo-cost learning for the whole classic search, so the
    // observation counts and sums are prepared only when there is none.
    if (givenCosts_ == 0) {
        obsCount_.zeros(nDiscrete_);
        downSum_.zeros(nDiscrete_);
        upSum_.zeros(nDiscrete_);
    }
}
