// Records of continuous-column bound changes against the start state.
// Groups by the bound type after the change:
//   0 upper only, upper 0          (no value)
//   1 lower only, lower 0          (no value)
//   2 lower and upper, upper 0     (lower)
//   3 lower and upper, lower 0     (upper)
//   4 fixed at 0                   (no value)
//   5 lower and upper, neither 0   (lower, upper)
//   6 fixed elsewhere              (the value)
//   7 lower only, lower not 0      (lower)
//   8 upper only, upper not 0      (upper)
#include "simplex/bb_node.h"
#include "simplex/mip_dat.h"
#include "simplex/sx_ad.h"

namespace {

// Stores how the continuous columns' bounds differ from a start state as a compact record, and
// puts such a record back. recordContinuousBounds takes the start state, collectBoundChanges sorts
// the columns that now differ into lists by group, fill packs those lists with the bounds it reads
// from sx, and apply unpacks them. The lists sit in one static object shared by all callers, so
// fill must follow its own collectBoundChanges before another collection runs or the bounds move.
constexpr int kGroups = 9;

// Work lists of the last collection, refilled every time (no allocation once
// they have grown).
struct Work {
    SxVec<int> list[kGroups];
};
Work& work() {
    static Work w;
    return w;
}

// Also false for two equal infinities, whose difference is NaN, so such a pair counts as changed.
bool within(double a, double b, double tol) {
    const double d = a - b;
    return -tol <= d && d <= tol;
}

}  // namespace

void MipDat::recordContinuousBounds() {
    if (nContinuous_ <= 0) return;
    const SxAD& sx = *sx_;
    startCol_.reallocate(nContinuous_, 0);
    startCode_.reallocate(nContinuous_, 0);
    startLower_.reallocate(nContinuous_, 0);
    startUpper_.reallocate(nContinuous_, 0);
    for (int j = 0; j < nCols_; ++j) {
        if (colPosition_.count > j && colPosition_[j] >= 0) continue;
        const int c = sx.boundType_[j];
        if (c == 0 || c > 4) continue;  // fixed, or an integer family
        startCol_.push(j);
        startCode_.push(c);
        // Only the sides that the code has are stored. The other side holds 0.0, and
        // collectBoundChanges does not compare it while the code is unchanged.
        startLower_.push(c == 1 || c == 2 ? sx.lower_[j] : 0.0);
        startUpper_.push(c == 1 || c == 3 ? sx.upper_[j] : 0.0);
    }
    if (startCol_.count == 0) {
        startCol_.clear();
        startCode_.clear();
        startLower_.clear();
        startUpper_.clear();
    }
}

int MipDat::collectBoundChanges() {
    Work& w = work();
    for (auto& l : w.list) l.count = 0;
    const SxAD& sx = *sx_;
    int changed = 0;
    for (int k = 0; k < startCol_.count; ++k) {
        const int j = startCol_[k];
        const int c = sx.boundType_[j], c0 = startCode_[k];
        const double l = sx.lower_[j], u = sx.upper_[j];
        const double l0 = startLower_[k], u0 = startUpper_[k];
        int g = -1;
        switch (c) {
            case 0:
                if (c == c0 && within(l, l0, 1e-9)) break;
                g = l == 0.0 ? 4 : 6;
                break;
            case 1:
                if (c == c0 && within(l, l0, 1e-10) && within(u, u0, 1e-10)) break;
                // Zero is tested exactly, because groups 2 and 3 store nothing for the zero side
                // and apply writes 0.0 there. Bounds -2 and 0 give group 2, 0 and 5 give group 3,
                // and 1e-12 and 5 give group 5, so the tiny value is kept.
                g = u == 0.0 ? 2 : (l == 0.0 ? 3 : 5);
                break;
            case 2:
                if (c == c0 && within(l, l0, 1e-10)) break;
                g = l == 0.0 ? 1 : 7;
                break;
            case 3:
                if (c == c0 && within(u, u0, 1e-10)) break;
                g = u == 0.0 ? 0 : 8;
                break;
            default: break;  // free: not recorded
        }
        if (g >= 0) {
            w.list[g].push(j);
            ++changed;
        }
    }
    return changed;
}

void NodeBoundChanges::fill(const SxAD& sx) {
    const Work& w = work();
    int first = -1, last = -1, nCols = 0, nVals = 0;
    for (int g = 0; g < kGroups; ++g) {
        const int m = w.list[g].count;
        if (m == 0) continue;
        if (first < 0) first = g;
        last = g;
        nCols += m;
        // With two columns in group 3 and one in group 5, firstGroup is 3, the counts are 2, 0, 1,
        // and there are three columns and four values.
        nVals += g == 5 ? 2 * m : (g == 0 || g == 1 || g == 4 ? 0 : m);
    }
    if (first < 0) {
        release();
        return;
    }
    firstGroup = first;
    groupCounts.reallocate(last - first + 1, last - first + 1);
    columns.reallocate(nCols, 0);
    values.reallocate(nVals, 0);
    for (int g = first; g <= last; ++g) {
        const SxVec<int>& l = w.list[g];
        // An empty group between first and last keeps its zero count, since apply takes the group
        // number from the index.
        groupCounts[g - first] = l.count;
        for (int i = 0; i < l.count; ++i) {
            const int j = l[i];
            columns.push(j);
            switch (g) {
                case 2: case 6: case 7: values.push(sx.lower_[j]); break;
                case 3: case 8: values.push(sx.upper_[j]); break;
                case 5:
                    values.push(sx.lower_[j]);
                    values.push(sx.upper_[j]);
                    break;
                default: break;
            }
        }
    }
}

// columns and values are read with running indexes, so each case must take as many values as fill
// pushed, in the same order, lower before upper in group 5. Columns not in the record, and the
// absent side of a one-sided bound, keep what sx holds.
void NodeBoundChanges::apply(SxAD& sx) const {
    int col = 0, val = 0;
    for (int gi = 0; gi < groupCounts.count; ++gi) {
        const int g = firstGroup + gi;
        for (int i = 0; i < groupCounts[gi]; ++i) {
            const int j = columns[col++];
            int& c = sx.boundType_[j];
            double& l = sx.lower_[j];
            double& u = sx.upper_[j];
            switch (g) {
                case 0: c = 3; u = 0.0; break;
                case 1: c = 2; l = 0.0; break;
                case 2: c = 1; l = values[val++]; u = 0.0; break;
                case 3: c = 1; l = 0.0; u = values[val++]; break;
                case 4: c = 0; l = u = 0.0; break;
                case 5: c = 1; l = values[val++]; u = values[val++]; break;
                case 6: c = 0; l = u = values[val++]; break;
                case 7: c = 2; l = values[val++]; break;
                case 8: c = 3; u = values[val++]; break;
                default: break;
            }
        }
    }
}

void NodeBoundChanges::release() {
    firstGroup = 0;
    groupCounts.clear();
    columns.clear();
    values.clear();
}
