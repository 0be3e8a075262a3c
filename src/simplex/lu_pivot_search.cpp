/*
 * Chooses the next pivot of a sparse LU elimination by Markowitz cost, (row count - 1) * (column
 * count - 1), among entries large enough against their row and column. From j = 2 upward it walks
 * the rows with j active entries, then the columns with j, until the best cost is low enough for j
 * or enough lines were examined. On success the pivot goes to the front of its column, its row and
 * column leave the count lists, and 3 is returned; 0 means no usable entry.
 */
#include <algorithm>
#include <cmath>
#include <utility>

#include "simplex/sx_lu.h"

// Each search resets the fields it uses at its start and leaves its last state here, so two
// searches must not run at once.
LuSearchState lu_search;

namespace {

// Largest magnitude among row r's active entries, computed from its list
// when not known.
double row_max(int r, SxColMatrix<double>& a, SxColPattern& rowPattern, const int* colKey,
               double* rowMax) {
    // A negative stored value means not known, so a row whose entries change needs a negative
    // value again before its maximum is recomputed.
    if (rowMax[r] >= 0.0) return rowMax[r];
    const int* cols = rowPattern.colRows(r);
    const int len = rowPattern.count.data[r];
    double mx = 0.0;
    for (int p = 0; p < len; ++p) {
        const int c = cols[p];
        if (colKey[c] <= 0) continue;
        const int q = a.find(c, r);
        if (q >= 0) mx = std::max(mx, std::fabs(a.colValues(c)[q]));
    }
    rowMax[r] = mx;
    return mx;
}

// Largest magnitude in active column c, computed when not known.
inline double col_max(const SxColMatrix<double>& a, int c, double* colMax) {
    if (colMax[c] >= 0.0) return colMax[c];
    const double* v = a.colValues(c);
    const int n = a.count.data[c];
    double mx = 0.0;
    for (int q = 0; q < n; ++q) mx = std::max(mx, std::fabs(v[q]));
    colMax[c] = mx;
    return mx;
}

// Moves r' to the tail of its list and its former successor to the head.
void rotate_behind(SxBucketList& l, int key, int r) {
    const int p = l.prev.data[r], s = l.next.data[r];
    if (p < 0 || s < 0) return;
    const int h = l.head.data[key], t = l.tail.data[key];
    // The tail is joined to the head and the ring is cut after r: with 4 7 2 9 and r = 7 the list
    // becomes 2 9 4 7. A later walk of this list then starts beyond the rows already examined.
    l.next.data[t] = h;
    l.prev.data[h] = t;
    l.prev.data[s] = -1;
    l.next.data[r] = -1;
    l.head.data[key] = s;
    l.tail.data[key] = r;
}

}  // namespace

int lu_pivot_search(SxBucketList& rowCounts, SxBucketList& colCounts, SxColMatrix<double>& a,
                    SxColPattern& rowPattern, SxVec<int>& candidates, SxVec<double>& rowMax,
                    SxVec<double>& colMax, double u, int limit, int n, int& pivotCol,
                    int& pivotRow) {
    LuSearchState& s = lu_search;
    // Higher than the largest possible cost, (n - 1) * (n - 1), so best equal to initialBest means
    // nothing was found. The cast keeps the product from overflowing int.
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
                // Cheapest column count of the row: no entry can cost less.
                int seen = 0, cc = 0;
                for (int p = 0; p < len && seen < j; ++p) {
                    const int key = colKey[cols[p]];
                    if (key <= 0) continue;
                    ++seen;
                    if (cc == 0 || key < cc) cc = key;
                }
                if (seen > 0 && (cc - 1) * jm1 < s.best) {
                    // An unknown row maximum is taken from the row's entries,
                    // whose offsets are kept for the second pass.
                    const bool known = rowMax.data[r] >= 0.0;
                    if (!known) {
                        double mx = 0.0;
                        seen = 0;
                        for (int p = 0; p < len && seen < j; ++p) {
                            const int c = cols[p];
                            if (colKey[c] <= 0) continue;
                            const int q = a.find(c, r);
                            // A negative offset is stored too, so that cand[t] in the second pass
                            // still belongs to the same active entry.
                            cand[seen++] = q;
                            if (q >= 0) mx = std::max(mx, std::fabs(a.colValues(c)[q]));
                        }
                        rowMax.data[r] = mx;
                    }
                    // With u = 0.1 and a row maximum of 5, an entry needs a magnitude of at least
                    // 0.5, and also at least a tenth of its column's maximum.
                    const double thr = u * rowMax.data[r];
                    int bc = -1, bpos = -1, bkey = 0;
                    seen = 0;
                    for (int p = 0; p < len && seen < j; ++p) {
                        const int c = cols[p];
                        const int key = colKey[c];
                        if (key <= 0) continue;
                        const int t = seen++;
                        if ((bc >= 0 && key >= bkey) || (key - 1) * jm1 >= s.best) continue;
                        const int q = known ? a.find(c, r) : cand[t];
                        if (q < 0) continue;
                        const double x = std::fabs(a.colValues(c)[q]);
                        if (!(x > 0.0 && x >= thr && x >= u * col_max(a, c, colMax.data))) continue;
                        bc = c;
                        bpos = q;
                        bkey = key;
                        if (key == cc) break;
                    }
                    if (bc >= 0) {
                        s.chosenCol = bc;
                        s.chosenRow = r;
                        s.chosenPos = bpos;
                        s.best = (bkey - 1) * jm1;
                        if (s.best <= s.bound) {
                            done = true;
                            stopRow = r;
                        }
                    }
                }
                if (done) break;
                ++s.examined;
                // The limit ends the search only once a candidate is held; until then the walk
                // goes on past it.
                if (s.best < s.initialBest && s.examined >= limit) {
                    done = true;
                    stopRow = r;
                }
            }
        }
        if (done) break;
        // With no line of count 1, an entry not yet looked at has a row count of at least j + 1
        // and a column count of at least j, so it costs at least j * (j - 1), which is 6 for j =
        // 3.
        if (s.chosenCol >= 0 && s.best <= j * jm1) break;

        // Columns of count j.
        if (j < colCounts.head.count) {
            for (int c = colCounts.head.data[j]; c >= 0; c = colCounts.next.data[c]) {
                const int* rows = a.colRows(c);
                const int cnt = a.count.data[c];
                int rc = 0;
                for (int q = 0; q < cnt; ++q) {
                    const int key = rowKey[rows[q]];
                    if (key > 0 && (rc == 0 || key < rc)) rc = key;
                }
                if (rc > 0 && (rc - 1) * jm1 < s.best) {
                    const double* v = a.colValues(c);
                    const double cthr = u * col_max(a, c, colMax.data);
                    int bq = -1, bkey = 0;
                    for (int q = 0; q < cnt; ++q) {
                        const int i = rows[q];
                        const int key = rowKey[i];
                        if (key <= 0) continue;
                        if ((bq >= 0 && key >= bkey) || (key - 1) * jm1 >= s.best) continue;
                        const double x = std::fabs(v[q]);
                        // row_max comes last because it may have to look up the whole row.
                        if (!(x > 0.0 && x >= cthr &&
                              x >= u * row_max(i, a, rowPattern, colKey, rowMax.data)))
                            continue;
                        bq = q;
                        bkey = key;
                        if (key == rc) break;
                    }
                    if (bq >= 0) {
                        s.chosenCol = c;
                        s.chosenRow = rows[bq];
                        s.chosenPos = bq;
                        s.best = (bkey - 1) * jm1;
                        if (s.best <= j * jm1) {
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
            // Without a candidate the lists and both outputs stay unchanged, though the stored
            // maxima may have been filled in.
            if (s.best == s.initialBest || s.chosenCol < 0) return 0;
            break;
        }
        // Both walks for j are done, so in the next row walk an unseen entry has both counts at j
        // + 1 or more and costs at least j * j: 4 for rows of count 3.
        s.bound = static_cast<int64_t>(j) * j;
        s.j = j + 1;
    }

    // End of a successful search.
    const int c = s.chosenCol, r = s.chosenRow;
    // Must run before the removals below: it needs stopRow still linked in the list for s.j, and
    // that row may be the chosen one.
    if (stopRow >= 0) rotate_behind(rowCounts, s.j, stopRow);
    // The pivot must be first in its column, because decrementKeys below is given the entries
    // after it. Row index and value move together.
    if (s.chosenPos != 0) {
        const int st = a.start.data[c];
        const int p = st + s.chosenPos;
        std::swap(a.rowIndex.data[st], a.rowIndex.data[p]);
        std::swap(a.value.data[st], a.value.data[p]);
    }
    colCounts.remove(c);
    rowCounts.remove(r);
    if (a.count.data[c] > 1) rowCounts.decrementKeys(a.colRows(c) + 1, a.count.data[c] - 1);
    pivotCol = c;
    pivotRow = r;
    return 3;
}
