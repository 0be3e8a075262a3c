/*
 * Inner loops of the simplex method on plain arrays: bound-violation scans, reduced-cost and
 * pivot-row updates, row activity sums and the building of row-wise copies. Sparse rows are stored
 * as a start and a count, so gaps between rows are allowed. The numeric kernels add to or subtract
 * from what the output already holds, so the caller sets the starting values. Index maps use a
 * negative entry for something to leave out. No sizes are checked, and each kernel returns 0.
 */
#include "simplex/sx_loop_kernels.h"

namespace {

// Also true for NaN, so the sparse kernels keep such an entry instead of dropping it.
inline bool nonzero(double v) { return !(v == 0.0); }

// Adds v to sparse entry j. slot[j] is negative while j is absent and otherwise gives its place in
// the output. An entry stays once created: adding 2 and then -2 for the same j leaves it listed
// with value 0. The slots remain set on return, and outIdx tells which ones to clear.
inline void slot_add(int j, double v, int& nOut, int* outIdx, double* outVal, int* slot) {
    if (slot[j] < 0) {
        slot[j] = nOut;
        outIdx[nOut] = j;
        outVal[nOut] = v;
        ++nOut;
    } else {
        outVal[slot[j]] += v;
    }
}

// Shared body of the two scans. It reports positions i in head, not the column numbers j; skip is
// a template parameter so the unflagged scan can have its test compiled away.
template <class Skip>
int scan(const int& n, const int* head, const double* x, const int* code, const double* lower,
         const double* upper, const int* hasLower, const int* hasUpper, const double& tol,
         Skip skip, int& nBelow, int* below, int& nAbove, int* above) {
    // Both tests evaluated and the position written to both lists, counted
    // where it belongs: the outcome follows no pattern a branch could learn.
    const int end = n;
    // n and tol come by reference; with local copies the loop need not reread n after each int
    // store through below and above.
    const double t = tol;
    int nb = 0, na = 0;
    for (int i = 0; i < end; ++i) {
        if (skip(i)) continue;
        const int j = head[i];
        const int c = code[j];
        const double xv = x[i];
        // The & operators evaluate both sides, so lower[j] and upper[j] must be readable even for
        // a class without that bound. With lower 0, x = -0.5 and tol 0.1, the gap 0.5 exceeds 0.1
        // and i is listed below.
        const bool lo = (hasLower[c] != 0) & (lower[j] - xv > t);
        // A position already counted below is not counted above as well, so the two lists never
        // share an entry.
        const bool up = !lo & (hasUpper[c] != 0) & (xv - upper[j] > t);
        // Both counters are at most i here, so n places per list are enough. Whatever lies beyond
        // the final counts is leftover and must be ignored.
        below[nb] = i;
        above[na] = i;
        nb += lo;
        na += up;
    }
    nBelow = nb;
    nAbove = na;
    return 0;
}

// Adds one column's contribution, bound times coefficient, to the activity sums of its rows.
// Positive coefficients go to state1 and sum1, the rest, zero included, to state2 and sum2. With
// bound 3, a coefficient 2 adds 6 to sum1 and -2 adds -6 to sum2.
template <class Act>
int activity(const int& n, const int* rows, const double* a, const int* skip, const int* slotOf,
             double bound, int* state1, int* state2, double* sum1, double* sum2, Act) {
    for (int k = 0; k < n; ++k) {
        const int r = rows[k];
        // skip may be null, meaning no row is skipped; a negative slot also leaves the row out.
        if (skip && skip[r]) continue;
        const int s = slotOf[r];
        if (s < 0) continue;
        if (a[k] > 0.0) {
            // A sum is updated only while its state is at least 1. Otherwise the state becomes -2,
            // which fails this test from then on, so the sum stays frozen until the caller resets
            // the state.
            if (state1[s] >= 1)
                sum1[s] += bound * a[k];
            else
                state1[s] = -2;
        } else {
            if (state2[s] >= 1)
                sum2[s] += bound * a[k];
            else
                state2[s] = -2;
        }
    }
    return 0;
}

}  // namespace

// Checks every position; the flagged variant below omits those with a nonzero skip[i], indexed by
// position as well.
int scan_infeasible(const int& n, const int* head, const double* x, const int* code,
                    const double* lower, const double* upper, const int* hasLower,
                    const int* hasUpper, const double& tol, int& nBelow, int* below, int& nAbove,
                    int* above) {
    return scan(n, head, x, code, lower, upper, hasLower, hasUpper, tol,
                [](int) { return false; }, nBelow, below, nAbove, above);
}

int scan_infeasible_flagged(const int& n, const int* head, const double* x, const int* code,
                            const double* lower, const double* upper, const int* hasLower,
                            const int* hasUpper, const double& tol, const int* skip, int& nBelow,
                            int* below, int& nAbove, int* above) {
    return scan(n, head, x, code, lower, upper, hasLower, hasUpper, tol,
                [skip](int i) { return skip[i] != 0; }, nBelow, below, nAbove, above);
}

// Computes d -= y'A row by row, which reads the dense block in storage order and lets a zero y[i]
// save a whole row.
int pricing_dense(const int& nRows, const int& nN, const int& ld, const double* dense,
                  const double* y, double* d) {
    for (int i = 0; i < nRows; ++i) {
        if (y[i] == 0.0) continue;
        const double yi = y[i];
        // Widened before multiplying: row 50000 with ld 50000 starts at 2500000000, beyond a
        // 32-bit int.
        const double* row = dense + static_cast<long long>(i) * ld;
        for (int k = 0; k < nN; ++k) d[k] -= yi * row[k];
    }
    return 0;
}

// Sparse form of the same update; d is indexed directly by the stored column numbers.
int pricing_rowwise(const int& nRows, const int* start, const int* count, const int* col,
                    const double* val, const double* y, double* d) {
    const int n = nRows;
    for (int i = 0; i < n; ++i) {
        if (y[i] == 0.0) continue;
        const double yi = y[i];
        for (int p = start[i], e = start[i] + count[i]; p < e; ++p) d[col[p]] -= val[p] * yi;
    }
    return 0;
}

// Visits only the listed rows; mult runs parallel to the list, so mult[t] belongs to row rows[t].
int pricing_rowwise_listed(const int& nList, const int* rows, const double* mult,
                           const int* start, const int* count, const int* col, const double* val,
                           double* d) {
    for (int t = 0; t < nList; ++t) {
        if (mult[t] == 0.0) continue;
        const int i = rows[t];
        for (int p = start[i], e = start[i] + count[i]; p < e; ++p) d[col[p]] -= val[p] * mult[t];
    }
    return 0;
}

// y is indexed by position and rowOfPos finds the stored row. colToPos turns a column into its
// place in d, and a negative place drops the entry.
int pricing_rowwise_mapped(const int& nBasic, const int* rowOfPos, const int* start,
                           const int* count, const int* col, const double* val,
                           const int* colToPos, const double* y, double* d) {
    for (int i = 0; i < nBasic; ++i) {
        if (y[i] == 0.0) continue;
        const int r = rowOfPos[i];
        for (int p = start[r], e = start[r] + count[r]; p < e; ++p) {
            const int pos = colToPos[col[p]];
            if (pos >= 0) d[pos] -= val[p] * y[i];
        }
    }
    return 0;
}

// Adds rho times the listed dense rows to alpha; rho[t] goes with rows[t], and ld is the distance
// between row starts.
int row_dense_accumulate(const int& nList, const int* rows, const double* rho, const int& ld,
                         const int& nN, const double* dense, double* alpha) {
    for (int t = 0; t < nList; ++t) {
        const double* row = dense + static_cast<long long>(rows[t]) * ld;
        for (int k = 0; k < nN; ++k) alpha[k] += rho[t] * row[k];
    }
    return 0;
}

int row_rowwise_accumulate(const int& nList, const int* rows, const double* rho,
                           const int* start, const int* count, const int* col, const double* val,
                           double* alpha) {
    const int n = nList;
    for (int t = 0; t < n; ++t) {
        const int i = rows[t];
        const double r = rho[t];  // a local: alpha's stores may not alias it
        for (int p = start[i], e = start[i] + count[i]; p < e; ++p) alpha[col[p]] += val[p] * r;
    }
    return 0;
}

// Starts at start[i] + 1, so the first stored entry of each row takes no part. The row layout must
// keep that place for the entry to be left out; a row with count 0 or 1 adds nothing.
int row_full_accumulate(const int& nList, const int* rows, const double* rho, const int* start,
                        const int* count, const int* col, const double* val, double* alpha) {
    for (int t = 0; t < nList; ++t) {
        const int i = rows[t];
        for (int p = start[i] + 1, e = start[i] + count[i]; p < e; ++p)
            alpha[col[p]] += val[p] * rho[t];
    }
    return 0;
}

// Same sum, but the list holds positions that rowOfPos translates to rows. rho still follows the
// list index t, not the position.
int row_full_accumulate_listed(const int& nList, const int* pos, const double* rho,
                               const int* rowOfPos, const int* start, const int* count,
                               const int* col, const double* val, double* alpha) {
    for (int t = 0; t < nList; ++t) {
        const int i = rowOfPos[pos[t]];
        for (int p = start[i] + 1, e = start[i] + count[i]; p < e; ++p)
            alpha[col[p]] += val[p] * rho[t];
    }
    return 0;
}

// As the listed form, with columns translated by colToPos, so alpha is indexed by position and
// unmapped columns are dropped.
int row_full_accumulate_mapped(const int& nList, const int* pos, const double* rho,
                               const int* rowOfPos, const int* start, const int* count,
                               const int* col, const double* val, const int* colToPos,
                               double* alpha) {
    for (int t = 0; t < nList; ++t) {
        const int i = rowOfPos[pos[t]];
        for (int p = start[i] + 1, e = start[i] + count[i]; p < e; ++p) {
            const int k = colToPos[col[p]];
            if (k >= 0) alpha[k] += val[p] * rho[t];
        }
    }
    return 0;
}

// Collects the result as index and value pairs instead of a full vector. nOut is not reset here,
// so a call continues the output already gathered, and slot must match that output on entry.
int row_dense_sparse(const int& nList, const int* rows, const double* rho, const int& ld,
                     const int& nN, const double* dense, int& nOut, int* outIdx, double* outVal,
                     int* slot) {
    for (int t = 0; t < nList; ++t) {
        const double* row = dense + static_cast<long long>(rows[t]) * ld;
        for (int k = 0; k < nN; ++k)
            if (nonzero(row[k])) slot_add(k, rho[t] * row[k], nOut, outIdx, outVal, slot);
    }
    return 0;
}

// The test looks at the stored value, not the product, so a zero rho[t] still creates entries with
// value 0.
int row_rowwise_sparse(const int& nList, const int* rows, const double* rho, const int* start,
                       const int* count, const int* col, const double* val, int& nOut,
                       int* outIdx, double* outVal, int* slot) {
    for (int t = 0; t < nList; ++t) {
        const int i = rows[t];
        for (int p = start[i], e = start[i] + count[i]; p < e; ++p)
            if (nonzero(val[p])) slot_add(col[p], rho[t] * val[p], nOut, outIdx, outVal, slot);
    }
    return 0;
}

// Combines the skipped first entry, the position maps and sparse output; slot and outIdx refer to
// mapped positions, not column numbers.
int row_full_sparse_mapped(const int& nList, const int* pos, const double* rho,
                           const int* rowOfPos, const int* start, const int* count,
                           const int* col, const double* val, const int* colToPos, int& nOut,
                           int* outIdx, double* outVal, int* slot) {
    for (int t = 0; t < nList; ++t) {
        const int i = rowOfPos[pos[t]];
        for (int p = start[i] + 1, e = start[i] + count[i]; p < e; ++p) {
            const int k = colToPos[col[p]];
            if (k >= 0 && nonzero(val[p])) slot_add(k, rho[t] * val[p], nOut, outIdx, outVal, slot);
        }
    }
    return 0;
}

// Counts the mapped entries per minor index and per list item. Both arrays are only incremented,
// so they must be cleared beforehand. Such counts give the room each segment needs in the fill
// kernels below.
int count_row_col_entries(const int& nList, const int* list, const int* start, const int* count,
                          const int* minor, const int* minorMap, int* countByMinor,
                          int* countByList) {
    for (int k = 0; k < nList; ++k) {
        const int j = list[k];
        for (int p = start[j], e = start[j] + count[j]; p < e; ++p) {
            const int r = minorMap[minor[p]];
            if (r < 0) continue;
            countByMinor[r] += 1;
            countByList[k] += 1;
        }
    }
    return 0;
}

// Writes the listed vectors out by minor index with values, and by list item as a pattern.
// minorPos must hold the segment starts on entry. Since k rises through the loop, each minor
// segment ends up ordered by list index.
int fill_rowwise_copy(const int& nList, const int* list, const int* start, const int* count,
                      const int* minor, const double* val, const int* minorMap, int* minorPos,
                      const int* minorReset, int* byMinorIdx, double* byMinorVal,
                      const int* listStart, int* byListIdx) {
    int nMinor = 0;
    for (int k = 0; k < nList; ++k) {
        const int j = list[k];
        int kp = listStart[k];
        for (int p = start[j], e = start[j] + count[j]; p < e; ++p) {
            const int r = minorMap[minor[p]];
            if (r < 0) continue;
            // Tracks the highest minor index met, so that only the cursors that can have moved are
            // restored.
            if (r + 1 > nMinor) nMinor = r + 1;
            byMinorIdx[minorPos[r]] = k;
            byMinorVal[minorPos[r]] = val[p];
            minorPos[r] += 1;
            byListIdx[kp++] = r;
        }
    }
    // Puts the write cursors back to minorReset, ready for a later fill.
    for (int r = 0; r < nMinor; ++r) minorPos[r] = minorReset[r];
    return 0;
}

// The counterpart of the copy above: here the values go to the list side and the minor side gets
// only the pattern. It sets the cursors itself, so minorPos need not be prepared.
int fill_rowwise_pattern(const int& nList, const int* list, const int* start, const int* count,
                         const int* minor, const double* val, const int* minorMap, int* minorPos,
                         const int* minorStart, const int* listStart, int* byListIdx,
                         double* byListVal, int* byMinorIdx) {
    // A first pass finds how many minor indices occur, because the cursors must be set before
    // anything is written.
    int nMinor = 0;
    for (int k = 0; k < nList; ++k) {
        const int j = list[k];
        for (int p = start[j], e = start[j] + count[j]; p < e; ++p) {
            const int r = minorMap[minor[p]];
            if (r >= 0 && r + 1 > nMinor) nMinor = r + 1;
        }
    }
    for (int r = 0; r < nMinor; ++r) minorPos[r] = minorStart[r];
    for (int k = 0; k < nList; ++k) {
        const int j = list[k];
        int kp = listStart[k];
        for (int p = start[j], e = start[j] + count[j]; p < e; ++p) {
            const int r = minorMap[minor[p]];
            if (r < 0) continue;
            byListIdx[kp] = r;
            byListVal[kp] = val[p];
            ++kp;
            // With minorStart[r] = 5, two entries of r land in places 5 and 6 and leave the cursor
            // at 7; the final loop sets it back to 5.
            byMinorIdx[minorPos[r]++] = k;
        }
    }
    for (int r = 0; r < nMinor; ++r) minorPos[r] = minorStart[r];
    return 0;
}

// Takes an integer bound and widens it, so both entry points share one summation in double.
int activity_add_int(const int& n, const int* rows, const double* a, const int* skip,
                     const int* slotOf, const int& bound, int* state1, int* state2, double* sum1,
                     double* sum2) {
    return activity(n, rows, a, skip, slotOf, static_cast<double>(bound), state1, state2, sum1,
                    sum2, 0);
}

int activity_add_real(const int& n, const int* rows, const double* a, const int* skip,
                      const int* slotOf, const double& bound, int* state1, int* state2,
                      double* sum1, double* sum2) {
    return activity(n, rows, a, skip, slotOf, bound, state1, state2, sum1, sum2, 0);
}
