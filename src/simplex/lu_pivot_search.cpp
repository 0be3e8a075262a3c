#include <cmath>
#include <utility>

#include "simplex/sx_lu.h"

LuSearchState lu_search;

namespace {

// Caches the offset of column c's largest magnitude (first on ties) and its
// threshold u * magnitude.
inline void column_max(SxColMatrix<double>& a, int c, SxVec<int>& maxPos,
                       SxVec<double>& colThreshold, double u) {
    if (maxPos.data[c] != -1) return;
    const double* v = a.colValues(c);
    const int n = a.count.data[c];
    int best = 0;
    double bv = n > 0 ? std::fabs(v[0]) : 0.0;
    for (int k = 1; k < n; ++k) {
        const double x = std::fabs(v[k]);
        if (x > bv) {
            bv = x;
            best = k;
        }
    }
    maxPos.data[c] = best;
    colThreshold.data[c] = u * bv;
}

// Moves r' to the tail of its list and its former successor to the head.
void rotate_behind(SxBucketList& l, int key, int r) {
    const int p = l.prev.data[r], s = l.next.data[r];
    if (p < 0 || s < 0) return;
    const int h = l.head.data[key], t = l.tail.data[key];
    l.next.data[t] = h;
    l.prev.data[h] = t;
    l.prev.data[s] = -1;
    l.next.data[r] = -1;
    l.head.data[key] = s;
    l.tail.data[key] = r;
}

}  // namespace

int lu_pivot_search(SxBucketList& rowCounts, SxBucketList& colCounts, SxColMatrix<double>& a,
                    SxColPattern& rowPattern, SxVec<int>& candidates, SxVec<int>& maxPos,
                    SxVec<double>& colThreshold, double u, int limit, int n, int& pivotCol,
                    int& pivotRow) {
    LuSearchState& s = lu_search;
    s.best = static_cast<int64_t>(n) * n;
    s.initialBest = s.best;
    s.j = 2;
    s.bound = 2;
    s.examined = 0;
    s.chosenCol = -1;
    s.chosenRow = -1;
    s.chosenPos = -1;
    int* cand = candidates.data;
    int stopRow = -1;  // row at which the search stopped inside a row walk
    const int* colKey = colCounts.keyOf.data;
    const int* rowKey = rowCounts.keyOf.data;
    bool done = false;

    for (;;) {
        const int j = s.j;
        const int64_t jm1 = j - 1;
        // Rows of count j.
        if (j < rowCounts.head.count) {
            for (int r = rowCounts.head.data[j]; r >= 0 && !done; r = rowCounts.next.data[r]) {
                const int* cols = rowPattern.colRows(r);
                const int len = rowPattern.count.data[r];
                int nc = 0, seen = 0, cc = 0;
                for (int p = 0; p < len && seen < j; ++p) {
                    const int c = cols[p];
                    const int key = colKey[c];
                    if (key <= 0) continue;
                    ++seen;
                    if (nc == 0 || key < cc) {
                        cc = key;
                        nc = 0;
                        cand[nc++] = c;
                    } else if (key == cc) {
                        cand[nc++] = c;
                    }
                }
                if (nc > 0) {
                    const int64_t cost = (cc - 1) * jm1;
                    if (cost < s.best) {
                        for (int t = 0; t < nc; ++t) {
                            const int c = cand[t];
                            column_max(a, c, maxPos, colThreshold, u);
                            const int* rows = a.colRows(c);
                            int pos = -1;
                            if (rows[maxPos.data[c]] == r) {
                                pos = maxPos.data[c];
                            } else {
                                const int cnt = a.count.data[c];
                                for (int q = 0; q < cnt; ++q)
                                    if (rows[q] == r) {
                                        pos = q;
                                        break;
                                    }
                                if (pos >= 0 && !(std::fabs(a.colValues(c)[pos]) >= colThreshold.data[c]))
                                    pos = -1;
                            }
                            if (pos >= 0) {
                                s.chosenCol = c;
                                s.chosenRow = r;
                                s.chosenPos = pos;
                                s.best = cost;
                                if (cost <= s.bound) {
                                    done = true;
                                    stopRow = r;
                                }
                                break;
                            }
                        }
                    }
                }
                if (done) break;
                ++s.examined;
                if (s.best < s.initialBest && s.examined >= limit) {
                    done = true;
                    stopRow = r;
                }
            }
        }
        if (done) break;
        if (s.chosenCol >= 0 && s.best <= j * jm1) break;

        // Columns of count j.
        if (j < colCounts.head.count) {
            for (int c = colCounts.head.data[j]; c >= 0; c = colCounts.next.data[c]) {
                const int* rows = a.colRows(c);
                const int cnt = a.count.data[c];
                int nc = 0, rc = 0;
                for (int q = 0; q < cnt; ++q) {
                    const int key = rowKey[rows[q]];
                    if (key <= 0) continue;
                    if (nc == 0 || key < rc) {
                        rc = key;
                        nc = 0;
                        cand[nc++] = q;
                    } else if (key == rc) {
                        cand[nc++] = q;
                    }
                }
                if (nc > 0) {
                    const int64_t cost = (rc - 1) * jm1;
                    if (cost < s.best) {
                        column_max(a, c, maxPos, colThreshold, u);
                        const double* v = a.colValues(c);
                        bool accepted = false;
                        for (int t = 0; t < nc; ++t) {
                            const int q = cand[t];
                            if (q == maxPos.data[c] || std::fabs(v[q]) >= colThreshold.data[c]) {
                                s.chosenCol = c;
                                s.chosenRow = rows[q];
                                s.chosenPos = q;
                                s.best = cost;
                                accepted = true;
                                break;
                            }
                        }
                        if (accepted && s.best <= j * jm1) {
                            done = true;
                            break;
                        }
                    }
                }
                ++s.examined;
                if (s.best < s.initialBest && s.examined >= limit && s.chosenCol >= 0) {
                    done = true;
                    break;
                }
            }
        }
        if (done) break;
        if (j + 1 > n) {
            if (s.best == s.initialBest || s.chosenCol < 0) return 0;
            break;
        }
        s.bound = static_cast<int64_t>(j) * j;
        s.j = j + 1;
    }

    // End of a successful search.
    const int c = s.chosenCol, r = s.chosenRow;
    if (stopRow >= 0) rotate_behind(rowCounts, s.j, stopRow);
    if (s.chosenPos != 0) {
        const int st = a.start.data[c];
        const int p = st + s.chosenPos;
        std::swap(a.rowIndex.data[st], a.rowIndex.data[p]);
        std::swap(a.value.data[st], a.value.data[p]);
        // The cached maximum moves with the entries.
        if (maxPos.data[c] == 0)
            maxPos.data[c] = s.chosenPos;
        else if (maxPos.data[c] == s.chosenPos)
            maxPos.data[c] = 0;
    }
    colCounts.remove(c);
    rowCounts.remove(r);
    if (a.count.data[c] > 1) rowCounts.decrementKeys(a.colRows(c) + 1, a.count.data[c] - 1);
    pivotCol = c;
    pivotRow = r;
    return 3;
}
