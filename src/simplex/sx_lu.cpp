/*
 * Factors a square sparse matrix, held by columns in lFactor with its row lists in rowPattern,
 * through column operations: each step picks a pivot, and multiples of the pivot column cancel the
 * pivot row in the columns still active. The reduced columns stay in lFactor with their pivot
 * first, and each operation is kept as an eta (a, b, v), meaning column b += v times column a.
 * btran solves with the factored matrix, lFactor first and then the etas from last to first; ftran
 * solves with its transpose, etas first. The solves need a completed factor(), and the shared
 * scratch array mark must be -1 throughout between calls.
 */
#include "simplex/sx_lu.h"

#include <cmath>
#include <utility>

// ---- sizing and the eta file ----

void SxLU::resize(int m) {
    // With an unchanged order nothing is touched, so etas already stored stay until factor()
    // empties the file.
    if (m == dim) return;
    if (m < 1) {
        dim = 0;
        nnzCache = -1;
        return;
    }
    nnzCache = -1;
    dim = m;
    colOfStep.reallocate(m, m);
    rowOfStep.reallocate(m, m);
    stepOfCol.reallocate(m, m);
    stepOfRow.reallocate(m, m);
    rowCounts.setUp(m, m + 1);
    colCounts.setUp(m, m + 1);
    mark.fill(m, -1);
    resetEtaFile();
}

// Drops both matrices, so lFactor and rowPattern must be supplied again before factor() or a solve
// dereferences them.
void SxLU::init(int m) {
    resize(m);
    lFactor.reset();
    rowPattern.reset();
    updateCount = 0;
    factorCount = 0;
}

// The capacities are first guesses of five etas per column, with two indices for each value. Eta
// numbers start at 1, so 0 in etaFirst and etaLast means that no eta uses the index, and the first
// run begins at eta 1.
void SxLU::resetEtaFile() {
    const int64_t m = dim;
    etaValue.reallocate(sx_checked_size(5 * m), 0);
    etaIndex.reallocate(sx_checked_size(10 * m), 0);
    etaFirst.zeros(dim);
    etaLast.zeros(dim);
    etaRunKind.reallocate(dim, 0);
    etaRunEnd.reallocate(sx_checked_size(m + 1), 1);
    etaRunEnd.data[0] = 1;
}

// The count is cached, with -1 for unknown; code that changes lFactor has to set nnzCache back to
// -1, as factor() does at its start and end. The sum runs in 64 bits before it is narrowed to int.
int SxLU::lEntries() {
    if (nnzCache < 0) {
        int64_t n = 0;
        if (lFactor)
            for (int c = 0; c < lFactor->nCols(); ++c) n += lFactor->count.data[c];
        nnzCache = sx_checked_size(n);
    }
    return nnzCache;
}

int SxLU::nnz() { return sx_checked_size(static_cast<int64_t>(etaCount()) + lEntries()); }

// Average number of entries per column rather than a filled fraction: 10 entries at dim 4 give
// 2.5.
double SxLU::density() {
    if (dim < 1) return 0.0;
    return static_cast<double>(lEntries()) / dim;
}

// Grows with slack once n reaches the capacity: n = 10 with capacity 10 asks for room for 22 etas,
// hence 44 indices.
void SxLU::ensureEtaRoom(int64_t n) {
    if (etaValue.capacity <= n) {
        etaValue.grow(sx_checked_size(2 * n + 2));
        etaIndex.grow(sx_checked_size(2 * (2 * n + 2)));
    }
}

// Stores the triple only. Until recordEta has also run for it, the run-based passes and the
// first/last tables do not know of the eta.
void SxLU::pushEta(int a, int b, double v) {
    etaIndex.push(a);
    etaIndex.push(b);
    etaValue.push(v);
}

void SxLU::appendEta(int a, int b, double v) {
    pushEta(a, b, v);
    recordEta(etaValue.count, a, b);
}

// Enters eta e (numbered from 1) into the lookup tables and the runs. Calls must come in eta order
// without gaps, because the last run is simply extended by one. Run s covers etas etaRunEnd[s-1]
// to etaRunEnd[s] - 1; kind 1 shares a, kind 2 shares b, kind 0 is mixed. For pairs (3,5), (3,7),
// (3,8), (4,8) the first three form a run of kind 1 and the fourth opens a mixed run.
void SxLU::recordEta(int e, int a, int b) {
    // etaFirst follows only the source a, which ftranSpike needs; etaLast follows both indices,
    // which btranUnitSparse needs.
    if (etaFirst.data[a] == 0) etaFirst.data[a] = e;
    if (etaLast.data[a] < e) etaLast.data[a] = e;
    if (etaLast.data[b] < e) etaLast.data[b] = e;
    const int R = etaRunKind.count;
    if (R == 0) {
        etaRunKind.push(0);
        etaRunEnd.push(e + 1);
        return;
    }
    etaRunEnd.data[R] += 1;
    const int a0 = etaA(e - 1), b0 = etaB(e - 1);
    const int len = etaRunEnd.data[R] - etaRunEnd.data[R - 1];
    const int kind = etaRunKind.data[R - 1];
    if (kind == 0 && len > 2) {
        const int newKind = b == b0 ? 2 : (a == a0 ? 1 : 0);
        if (newKind != 0) {
            // The newest two etas match, so they leave the mixed run and start their own: with e =
            // 5 the old run's end goes from 6 back to 4, and the new run holds etas 4 and 5.
            etaRunEnd.data[R] -= 2;
            etaRunKind.push(newKind);
            etaRunEnd.push(e + 1);
        }
    } else if (kind == 0 && len == 2) {
        if (b == b0)
            etaRunKind.data[R - 1] = 2;
        else if (a == a0)
            etaRunKind.data[R - 1] = 1;
    } else if ((kind == 2 && b != b0) || (kind == 1 && a != a0)) {
        // The new eta does not fit the uniform run: take it back out and let it open a mixed run
        // of length one.
        etaRunEnd.data[R] -= 1;
        etaRunKind.push(0);
        etaRunEnd.push(e + 1);
    }
}

// ---- factorisation ----

int SxLU::fail() {
    // The factorisation and the sparse solves start from marks of -1, so a failed attempt restores
    // that before reporting 0.
    mark.setAll(-1);
    return 0;
}

int SxLU::factor(SxVec<int>& candidates, SxVec<double>& rowMax, double u) {
    // Returns 1 on success and 0 when no pivot can be found or a row or column would run empty.
    // The entries of lFactor and rowPattern are reduced in place, so a failed call does not leave
    // the input matrix intact.
    const int m = dim;
    SxColMatrix<double>& A = *lFactor;
    // No magnitude is negative, so -1 marks a column maximum as not known; it is set again
    // whenever a column's entries change.
    colMax.fill(m, -1.0);
    rowMax.zeros(m);
    for (int c = 0; c < m; ++c) {
        const int* rows = A.colRows(c);
        const double* v = A.colValues(c);
        for (int q = 0; q < A.count.data[c]; ++q) {
            const double x = std::fabs(v[q]);
            if (x > rowMax.data[rows[q]]) rowMax.data[rows[q]] = x;
        }
    }
    colCounts.build(m, m + 1, A.count.data);
    rowCounts.build(m, m + 1, rowPattern->count.data);
    resetEtaFile();
    // Step m means "not pivoted yet": it exceeds every real step k, so a comparison with k
    // separates active columns from finished ones.
    stepOfCol.fill(m, m);
    stepOfRow.fill(m, m);
    colOfStep.setCount(m);
    nnzCache = -1;

    int k = 0;
    while (k < m) {
        // Row singletons go first because they need no etas and cause no fill.
        if (rowCounts.head.data[1] >= 0) {
            const int k0 = k;
            while (rowCounts.head.data[1] >= 0 && k < m) {
                if (!rowSingleton(k, rowMax.data)) return fail();
                ++k;
            }
            if (k == m) break;
            // A row singleton leaves the counts of the other active columns alone, so the pivot
            // columns can leave the count lists together, before these are next read.
            for (int t = k0; t < k; ++t) colCounts.remove(colOfStep.data[t]);
        }
        if (colCounts.head.data[1] >= 0) {
            if (!columnSingleton(k)) return fail();
        } else {
            if (!markowitzStep(k, candidates, rowMax, u)) return fail();
        }
        ++k;
    }

    // The steps fill stepOfRow but not rowOfStep; the solves walk by step and need the inverse
    // orders.
    colOfStep.invertFrom(stepOfCol);
    rowOfStep.invertFrom(stepOfRow);
    factorCount += 1;
    updateCount = 0;
    nnzCache = -1;
    return 1;
}

// Pivots on a row with one active entry. No other active column holds row r, so nothing has to be
// eliminated.
int SxLU::rowSingleton(int k, double* rowMax) {
    SxColMatrix<double>& A = *lFactor;
    SxColPattern& P = *rowPattern;
    const int r = rowCounts.head.data[1];
    rowCounts.remove(r);
    int c = -1;
    const int* cols = P.colRows(r);
    // The row list may still name columns pivoted earlier; the one with a step beyond k is the
    // active one.
    for (int p = 0; p < P.count.data[r]; ++p)
        if (stepOfCol.data[cols[p]] > k) {
            c = cols[p];
            break;
        }
    if (c < 0) return 0;
    const int q = A.find(c, r);
    if (q < 0) return 0;
    const int st = A.start.data[c];
    // The solves read the pivot at the start of the column, so it is swapped there; columnLeaves
    // also relies on this when it skips position 0.
    if (q != 0) {
        std::swap(A.rowIndex.data[st], A.rowIndex.data[st + q]);
        std::swap(A.value.data[st], A.value.data[st + q]);
    }
    const int n = A.count.data[c];
    for (int t = 1; t < n; ++t) {
        const int i = A.rowIndex.data[st + t];
        // Row i loses column c from its active part. If that was its last active column, no pivot
        // could be found for it later.
        if (rowCounts.keyOf.data[i] < 2) return 0;
        rowCounts.shiftKey(i, -1);
    }
    columnLeaves(c, rowMax);
    colOfStep.data[k] = c;
    stepOfCol.data[c] = k;
    stepOfRow.data[r] = k;
    return 1;
}

// Pivots on a column whose only entry is the pivot. Adding multiples of it changes nothing outside
// row r, so each elimination is one eta and one deletion, without fill. With pivot 4 and an entry
// 2 in column j, the multiplier is -0.5.
int SxLU::columnSingleton(int k) {
    SxColMatrix<double>& A = *lFactor;
    SxColPattern& P = *rowPattern;
    const int c = colCounts.head.data[1];
    const int r = A.colRows(c)[0];
    const double pivot = A.colValues(c)[0];
    stepOfCol.data[c] = k;
    stepOfRow.data[r] = k;
    colOfStep.data[k] = c;
    ensureEtaRoom(static_cast<int64_t>(etaCount()) + P.count.data[r] - 1);
    const int firstNew = etaCount() + 1;
    int p = 0;
    while (p < P.count.data[r]) {
        const int j = P.colRows(r)[p];
        // Finished columns and c itself, whose step was set to k above, are passed over. After a
        // removal p stays, since another entry may now stand there.
        if (stepOfCol.data[j] <= k) {
            ++p;
            continue;
        }
        P.removeAt(r, p);
        const int q = A.find(j, r);
        if (q < 0) return 0;
        const double arj = A.colValues(j)[q];
        A.removeAt(j, q);
        pushEta(c, j, -arj / pivot);
    }
    colCounts.remove(c);
    rowCounts.remove(r);
    // Counts and runs are brought up to date after the row has been cleared. A column left without
    // entries makes the matrix singular.
    for (int t = firstNew; t <= etaCount(); ++t) {
        const int j = etaB(t);
        if (A.count.data[j] < 1) return 0;
        colCounts.shiftKey(j, -1);
        colMax.data[j] = -1.0;
        recordEta(t, c, j);
    }
    return 1;
}

// The entries of pivot column c below its pivot leave the active matrix.
void SxLU::columnLeaves(int c, double* rowMax) {
    const SxColMatrix<double>& A = *lFactor;
    const int* rows = A.colRows(c);
    const double* v = A.colValues(c);
    for (int q = 1; q < A.count.data[c]; ++q)
        lu_row_max_changed(rowMax, rows[q], std::fabs(v[q]), 0.0);
}

int SxLU::markowitzStep(int k, SxVec<int>& candidates, SxVec<double>& rowMax, double u) {
    const int m = dim;
    const int n = m - k;
    // A lone remaining entry would have been taken as a singleton, so fewer than two active
    // columns here means that there is no pivot.
    if (n < 2) return 0;
    // The search effort is a fraction of the active order, raised to searchMin and then capped by
    // searchMax, which wins if the two conflict.
    int limit = static_cast<int>(n * searchFraction);
    if (limit < searchMin) limit = searchMin;
    if (limit > searchMax) limit = searchMax;
    int c = -1, r = -1;
    if (lu_pivot_search(rowCounts, colCounts, *lFactor, *rowPattern, candidates, rowMax, colMax, u,
                        limit, n, c, r) != 3)
        return 0;
    columnLeaves(c, rowMax.data);
    // Must be set before the loop below, which recognises c in row r's list by its step k and
    // leaves it alone.
    stepOfCol.data[c] = k;
    stepOfRow.data[r] = k;
    colOfStep.data[k] = c;
    const double pivot = lFactor->colValues(c)[0];
    SxColPattern& P = *rowPattern;
    int p = 0;
    while (p < P.count.data[r]) {
        const int j = P.colRows(r)[p];
        if (stepOfCol.data[j] <= k) {
            ++p;
            continue;
        }
        // Removes j from row r's list at p: the same position is looked at again.
        if (!eliminateColumn(c, r, j, pivot, p, rowMax.data)) return 0;
    }
    return 1;
}

namespace {
// Room given to a list that must move to grow: half as much again, at least 4.
int grown_capacity(int needed) { return needed + (needed >> 1) + 4; }
}  // namespace

// Column j += mult * column c, removing its entry in pivot row r; the row
// maxima follow the changed entries.
int SxLU::eliminateColumn(int c, int r, int j, double pivot, int rowPos, double* rowMax) {
    SxColMatrix<double>& A = *lFactor;
    SxColPattern& P = *rowPattern;
    const int q = A.find(j, r);
    if (q < 0) return 0;
    const int len0 = A.count.data[j];
    const double mult = -(A.colValues(j)[q] / pivot);
    appendEta(c, j, mult);

    // Scatter column c, update the matching entries of column j.
    const int cc = A.count.data[c];
    int sc = A.start.data[c];
    // mark[i] holds the storage position of column c's entry in row i. Rows met in column j are
    // cleared again, so those still marked afterwards are the fill rows.
    for (int t = 0; t < cc; ++t) mark.data[A.rowIndex.data[sc + t]] = sc + t;
    int matches = 0;
    {
        const int sj = A.start.data[j];
        for (int t = 0; t < len0; ++t) {
            const int i = A.rowIndex.data[sj + t];
            const int mp = mark.data[i];
            if (mp >= 0) {
                const double before = A.value.data[sj + t];
                A.value.data[sj + t] += mult * A.value.data[mp];
                lu_row_max_changed(rowMax, i, std::fabs(before), std::fabs(A.value.data[sj + t]));
                mark.data[i] = -1;
                ++matches;
            }
        }
    }
    // The pivot row occurs in both columns and counts as a match. With 4 entries in column c and 2
    // matches, column j gains 2 entries.
    const int fill = cc - matches;
    if (fill > 0) {
        // A moved column takes spare room, so that a column filling in step
        // after step is not moved at every step.
        if (A.capacity.data[j] < len0 + fill) A.reserveColumn(j, grown_capacity(len0 + fill));
        sc = A.start.data[c];  // the storage may have been compacted
        for (int t = 0; t < cc; ++t) {
            const int i = A.rowIndex.data[sc + t];
            // The marks may hold outdated positions if storage moved, so only their sign is used
            // here.
            if (mark.data[i] >= 0) {
                A.append(j, i, mult * A.value.data[sc + t]);
                lu_row_max_changed(rowMax, i, 0.0, std::fabs(mult * A.value.data[sc + t]));
                mark.data[i] = -1;
            }
        }
        // Enter j into the row lists of the fill rows.
        const int* fillRows = A.colRows(j) + len0;
        // F counts the fill rows whose lists are full and S their total length, to estimate the
        // room needed for moving them. If the free tail is too short, all lists are repacked with
        // one spare place each, and another for each fill row; otherwise only the full lists move.
        // fillRows points into A and stays valid, as only P changes here.
        int F = 0;
        int64_t S = 0;
        for (int t = 0; t < fill; ++t) {
            const int i = fillRows[t];
            if (P.capacity.data[i] <= P.count.data[i]) {
                ++F;
                S += P.count.data[i];
            }
        }
        if (F > 0 && S + 2 * F >= static_cast<int64_t>(P.storageSize()) - P.used) {
            P.setCapacities(P.count);
            P.addCapacity(1);
            P.addCapacityAt(fill, fillRows, 1);
            int64_t total = 0;
            for (int i = 0; i < P.nCols(); ++i) total += P.capacity.data[i];
            P.compact(sx_checked_size(8 * total));
            for (int t = 0; t < fill; ++t) P.append(fillRows[t], j);
        } else if (F > 0) {
            for (int t = 0; t < fill; ++t) {
                const int i = fillRows[t];
                if (P.capacity.data[i] <= P.count.data[i])
                    P.reserveColumn(i, grown_capacity(P.count.data[i] + 1));
                P.append(i, j);
            }
        } else {
            for (int t = 0; t < fill; ++t) P.append(fillRows[t], j);
        }
    }
    if (A.count.data[j] < 2) return 0;
    colMax.data[j] = -1.0;

    // Finish the column: fill rows count one more, the pivot row's entry
    // goes, then entries below the drop tolerance.
    for (int t = 0; t < fill; ++t) rowCounts.shiftKey(A.colRows(j)[len0 + t], 1);
    A.removeAt(j, q);
    P.removeAt(r, rowPos);
    int removed = 0;
    int t = 0;
    while (t < A.count.data[j]) {
        if (std::fabs(A.colValues(j)[t]) < dropTol) {
            const int i = A.colRows(j)[t];
            // Dropping the last active entry of a row or column would leave it without a pivot.
            if (rowCounts.keyOf.data[i] == 1 || A.count.data[j] < 2) return 0;
            rowCounts.shiftKey(i, -1);
            lu_row_max_changed(rowMax, i, std::fabs(A.colValues(j)[t]), 0.0);
            A.removeAt(j, t);
            const int pq = P.find(i, j);
            if (pq >= 0) P.removeAt(i, pq);
            ++removed;
        } else {
            ++t;
        }
    }
    // Fill adds, the pivot-row entry and dropped entries subtract: 2 fill entries and 1 dropped
    // give 2 - 1 - 1 = 0, and the column keeps its place in the count lists.
    const int net = fill - 1 - removed;
    if (net != 0) colCounts.shiftKey(j, net);
    return 1;
}

// ---- solves ----

void SxLU::ftran(double* rhs, double* out) {
    // rhs is indexed by column and overwritten; out is indexed by row.
    const int T = etaCount();
    const int* ei = etaIndex.data;
    const double* ev = etaValue.data;
    for (int t = 0; t < T; ++t) rhs[ei[2 * t + 1]] += ev[t] * rhs[ei[2 * t]];
    const SxColMatrix<double>& A = *lFactor;
    // A column pivoted at step k has its other entries in rows pivoted later, so going from the
    // last step down finds the needed out values ready.
    for (int k = dim - 1; k >= 0; --k) {
        const int c = colOfStep.data[k], r = rowOfStep.data[k];
        const int st = A.start.data[c], n = A.count.data[c];
        double s = rhs[c];
        if (n > 1) {
            for (int q = n - 1; q >= 1; --q) s -= A.value.data[st + q] * out[A.rowIndex.data[st + q]];
            rhs[c] = s;
        }
        out[r] = s / A.value.data[st];
    }
}

// out[a_t] += v_t out[b_t] for t = T .. 1, run by run.
void SxLU::etaPassBackward(double* out) {
    const int* ei = etaIndex.data;
    const double* ev = etaValue.data;
    for (int s = runCount(); s >= 1; --s) {
        // With run ends 1, 4, 6 the second run gives lo = 3 and hi = 4.
        const int lo = etaRunEnd.data[s - 1] - 1, hi = etaRunEnd.data[s] - 2;  // 0-based etas
        switch (etaRunKind.data[s - 1]) {
            case 1: {
                // An eta never has a equal to b, so out[a] is not read within this run and its sum
                // can be added once at the end.
                const int a = ei[2 * lo];
                double sum = 0.0;
                int t = hi;
                for (; t - 3 >= lo; t -= 4) {
                    sum += ev[t] * out[ei[2 * t + 1]];
                    sum += ev[t - 1] * out[ei[2 * t - 1]];
                    sum += ev[t - 2] * out[ei[2 * t - 3]];
                    sum += ev[t - 3] * out[ei[2 * t - 5]];
                }
                for (; t >= lo; --t) sum += ev[t] * out[ei[2 * t + 1]];
                out[a] += sum;
                break;
            }
            case 2: {
                // The shared b is no target in its run, so its value stays fixed, and a zero skips
                // the whole run.
                const double xb = out[ei[2 * lo + 1]];
                if (xb == 0.0) break;
                int t = hi;
                for (; t - 3 >= lo; t -= 4) {
                    out[ei[2 * t]] += ev[t] * xb;
                    out[ei[2 * t - 2]] += ev[t - 1] * xb;
                    out[ei[2 * t - 4]] += ev[t - 2] * xb;
                    out[ei[2 * t - 6]] += ev[t - 3] * xb;
                }
                for (; t >= lo; --t) out[ei[2 * t]] += ev[t] * xb;
                break;
            }
            default:
                for (int t = hi; t >= lo; --t) out[ei[2 * t]] += ev[t] * out[ei[2 * t + 1]];
                break;
        }
    }
}

// Solves forward by steps, with in indexed by row and overwritten and out indexed by column. A
// zero still has to be written to out, which is not cleared beforehand.
void SxLU::btran(double* in, double* out) {
    const SxColMatrix<double>& A = *lFactor;
    for (int k = 0; k < dim; ++k) {
        const int r = rowOfStep.data[k], c = colOfStep.data[k];
        if (in[r] == 0.0) {
            out[c] = 0.0;
            continue;
        }
        const int st = A.start.data[c], n = A.count.data[c];
        const double d = in[r] / A.value.data[st];
        for (int q = 1; q < n; ++q) in[A.rowIndex.data[st + q]] -= A.value.data[st + q] * d;
        out[c] = d;
    }
    if (etaCount() > 0) etaPassBackward(out);
}

void SxLU::btranUnit(int r, double* work, double* out) {
    const int m = dim;
    vec_dfill(m, 0.0, work);
    vec_dfill(m, 0.0, out);
    work[r] = 1.0;
    const SxColMatrix<double>& A = *lFactor;
    // Steps before that of row r would see only zeros, so the pass starts there.
    for (int k = stepOfRow.data[r]; k < m; ++k) {
        const int i = rowOfStep.data[k];
        if (work[i] == 0.0) continue;
        const int c = colOfStep.data[k];
        const int st = A.start.data[c], n = A.count.data[c];
        const double d = work[i] / A.value.data[st];
        for (int q = 1; q < n; ++q) work[A.rowIndex.data[st + q]] -= A.value.data[st + q] * d;
        out[c] = d;
    }
    if (etaCount() > 0) etaPassBackward(out);
}

// Sparse form of btranUnit: returns the result as index and value lists. rowWork must be all zero
// on entry, and is so again once every reached row's step is done.
void SxLU::btranUnitSparse(int r, SxVec<int>& outIdx, SxVec<double>& outVal) {
    const int m = dim;
    const SxColMatrix<double>& A = *lFactor;
    if (rowWork.count < m) rowWork.zeros(m);
    double* w = rowWork.data;
    outIdx.reallocate(m, 0);
    outVal.reallocate(m, 0);
    // Rows reached so far carry mark 0 until their step is done; their
    // values sit in w by row, which every step puts back to zero.
    w[r] = 1.0;
    mark.data[r] = 0;
    // Number of reached rows whose step is still to come; at 0 no later step can contribute.
    // Reached rows are known by mark, so a value that cancels to 0 is still processed.
    int outstanding = 1;
    for (int k = stepOfRow.data[r]; k < m && outstanding > 0; ++k) {
        const int i = rowOfStep.data[k];
        if (mark.data[i] == -1) continue;
        const int c = colOfStep.data[k];
        const int st = A.start.data[c], n = A.count.data[c];
        const double d = w[i] / A.value.data[st];
        w[i] = 0.0;
        mark.data[i] = -1;
        for (int q = 1; q < n; ++q) {
            const int i2 = A.rowIndex.data[st + q];
            const double l = A.value.data[st + q];
            if (mark.data[i2] != -1) {
                w[i2] -= l * d;
            } else {
                mark.data[i2] = 0;
                w[i2] = -l * d;
                ++outstanding;
            }
        }
        outIdx.push(c);
        outVal.push(d);
        --outstanding;
    }

    const int T = etaCount();
    if (T == 0) return;
    // Etas numbered above mx involve none of the present indices, so the backward pass can begin
    // at mx.
    int mx = 0;
    for (int p = 0; p < outIdx.count; ++p) {
        const int e = etaLast.data[outIdx.data[p]];
        if (e > mx) mx = e;
        if (mx == T) break;
    }
    if (mx == 0) return;
    // From here mark is indexed by column and gives the position in the output lists, -1 for
    // absent.
    for (int p = 0; p < outIdx.count; ++p) mark.data[outIdx.data[p]] = p;
    auto add = [&](int a, double x) {
        const int mp = mark.data[a];
        if (mp >= 0) {
            outVal.data[mp] += x;
        } else {
            mark.data[a] = outIdx.count;
            outIdx.push(a);
            outVal.push(x);
        }
    };
    const int* ei = etaIndex.data;
    const double* ev = etaValue.data;
    int s = runCount();
    while (s >= 1 && etaRunEnd.data[s - 1] > mx) --s;
    for (; s >= 1; --s) {
        const int lo = etaRunEnd.data[s - 1] - 1;  // 0-based etas
        int hi = etaRunEnd.data[s] - 2;
        if (hi > mx - 1) hi = mx - 1;
        switch (etaRunKind.data[s - 1]) {
            case 1: {
                const int a = ei[2 * lo];
                int t = hi;
                // a enters the result only if some b of the run is present. The first such b
                // creates it, and the loop after this one sums the remaining etas.
                if (mark.data[a] < 0) {
                    for (; t >= lo; --t) {
                        const int mb = mark.data[ei[2 * t + 1]];
                        if (mb >= 0) {
                            add(a, ev[t] * outVal.data[mb]);
                            --t;
                            break;
                        }
                    }
                }
                if (mark.data[a] >= 0) {
                    double sum = 0.0;
                    for (; t >= lo; --t) {
                        const int mb = mark.data[ei[2 * t + 1]];
                        if (mb >= 0) sum += ev[t] * outVal.data[mb];
                    }
                    outVal.data[mark.data[a]] += sum;
                }
                break;
            }
            case 2: {
                const int mb = mark.data[ei[2 * lo + 1]];
                if (mb < 0) break;
                const double xb = outVal.data[mb];
                for (int t = hi; t >= lo; --t) add(ei[2 * t], ev[t] * xb);
                break;
            }
            default:
                for (int t = hi; t >= lo; --t) {
                    const int mb = mark.data[ei[2 * t + 1]];
                    if (mb >= 0) add(ei[2 * t], ev[t] * outVal.data[mb]);
                }
                break;
        }
    }
    for (int p = 0; p < outIdx.count; ++p) mark.data[outIdx.data[p]] = -1;
}

// Applies the etas, in the order of ftran's first loop, to a sparse vector in place. idx must not
// repeat an index, since mark can point to only one position for it.
void SxLU::ftranSpike(SxVec<int>& idx, SxVec<double>& val) {
    const int T = etaCount();
    if (T == 0) return;
    // e0 is the first eta whose source a is present; earlier ones change nothing, and 0 means that
    // none applies.
    int e0 = 0;
    for (int p = 0; p < idx.count; ++p) {
        const int f = etaFirst.data[idx.data[p]];
        if (f > 0 && (e0 == 0 || f < e0)) e0 = f;
        if (e0 == 1) break;
    }
    if (e0 == 0) return;
    val.setCount(idx.count);
    for (int p = 0; p < idx.count; ++p) mark.data[idx.data[p]] = p;
    auto add = [&](int b, double x) {
        const int mp = mark.data[b];
        if (mp >= 0) {
            val.data[mp] += x;
        } else {
            mark.data[b] = idx.count;
            idx.push(b);
            val.push(x);
        }
    };
    const int* ei;
    const double* ev = etaValue.data;
    const int R = runCount();
    int s = 1;
    while (s <= R && etaRunEnd.data[s] <= e0) ++s;
    for (; s <= R; ++s) {
        ei = etaIndex.data;
        int lo = etaRunEnd.data[s - 1] - 1;  // 0-based etas
        // Within the run containing e0, the etas before it are skipped: e0 = 5 starts at 0-based
        // position 4.
        if (lo < e0 - 1) lo = e0 - 1;
        const int hi = etaRunEnd.data[s] - 2;
        switch (etaRunKind.data[s - 1]) {
            case 1: {
                const int ma = mark.data[ei[2 * lo]];
                // The whole run reads the same a, so if it is absent no target changes.
                if (ma < 0) break;
                const double xa = val.data[ma];
                for (int t = lo; t <= hi; ++t) add(ei[2 * t + 1], xa * ev[t]);
                break;
            }
            case 2: {
                const int b = ei[2 * lo + 1];
                for (int t = lo; t <= hi; ++t) {
                    const int ma = mark.data[ei[2 * t]];
                    if (ma >= 0) add(b, val.data[ma] * ev[t]);
                }
                break;
            }
            default:
                for (int t = lo; t <= hi; ++t) {
                    const int ma = mark.data[ei[2 * t]];
                    if (ma >= 0) add(ei[2 * t + 1], val.data[ma] * ev[t]);
                }
                break;
        }
    }
    for (int p = 0; p < idx.count; ++p) mark.data[idx.data[p]] = -1;
}
