// Update of the LU factor after a basis change: the spike replaces one row
// of L, the window of steps it spans is shrunk by moving rows and columns
// without entries inside it out of the way, and the old pivot column is
// eliminated above its new diagonal with etas that share their second index.
#include <algorithm>
#include <cmath>
#include <utility>

#include "simplex/sx_lu.h"

namespace {

inline void place(SxLU& lu, int k, int row, int col) {
    lu.rowOfStep.data[k] = row;
    lu.colOfStep.data[k] = col;
    lu.stepOfRow.data[row] = k;
    lu.stepOfCol.data[col] = k;
}

}  // namespace

// Pairs p+1..to move one step earlier, the pair at `from` moves to `to`.
void SxLU::lu_cyclic_shift(int from, int to) {
    const int row = rowOfStep.data[from], col = colOfStep.data[from];
    for (int k = from; k < to; ++k) place(*this, k, rowOfStep.data[k + 1], colOfStep.data[k + 1]);
    place(*this, to, row, col);
}

// Largest step among the columns of row r's list; -1 when empty.
int SxLU::spikeRowMaxStep(int r) {
    const SxColPattern& P = *rowPattern;
    const int* cols = P.colRows(r);
    int q = -1;
    for (int t = 0; t < P.count.data[r]; ++t) q = std::max(q, stepOfCol.data[cols[t]]);
    return q;
}

// The step the old pivot column c = colOfStep[p] can move to; -1 when the
// column is empty.
int SxLU::lu_update_target(int p, int q, int r) {
    SxColMatrix<double>& A = *lFactor;
    const int c = colOfStep.data[p];
    const int n = A.count.data[c];
    if (n < 1) return -1;
    const int* rows = A.colRows(c);
    if (n == 1) return rows[0] != r ? stepOfRow.data[rows[0]] - 1 : q;
    if (rows[n - 1] != r) {
        int lo = stepOfRow.data[rows[0]];
        for (int t = 1; t < n; ++t) lo = std::min(lo, stepOfRow.data[rows[t]]);
        return lo - 1;
    }
    int lo = -1;
    for (int t = n - 2; t >= 0; --t) {
        const int s = stepOfRow.data[rows[t]];
        if (s > q) continue;
        lo = lo < 0 ? s : std::min(lo, s);
    }
    if (lo < 0) {
        const int st = A.start.data[c];
        std::swap(A.rowIndex.data[st], A.rowIndex.data[st + n - 1]);
        std::swap(A.value.data[st], A.value.data[st + n - 1]);
        return q;
    }
    return lo - 1;
}

// First step s in p+2..q whose row has exactly one column at steps >= p.
int SxLU::lu_update_scan_rows(int p, int q) {
    const SxColPattern& P = *rowPattern;
    for (int s = p + 2; s <= q; ++s) {
        const int row = rowOfStep.data[s];
        const int* cols = P.colRows(row);
        int cnt = 0;
        for (int t = 0; t < P.count.data[row] && cnt < 2; ++t)
            if (stepOfCol.data[cols[t]] >= p) ++cnt;
        if (cnt == 1) return s;
    }
    return -1;
}

// Moves the pair at s and every later row with a single column at or after
// the moving front ahead of the window; returns 1.
int SxLU::lu_update_move_rows(int& p, int& q, int s, int r, SxVec<int>& work1,
                              SxVec<int>& work2) {
    const SxColPattern& P = *rowPattern;
    const int m = dim;
    const int r0 = rowOfStep.data[p], c0 = colOfStep.data[p];
    const int r1 = rowOfStep.data[p + 1], c1 = colOfStep.data[p + 1];
    stepOfCol.data[c0] = m;
    stepOfCol.data[c1] = m;
    int ns = 0;
    for (int k = p + 2; k < s; ++k) {
        work1.data[ns] = rowOfStep.data[k];
        work2.data[ns] = colOfStep.data[k];
        stepOfCol.data[colOfStep.data[k]] = m;
        ++ns;
    }
    place(*this, p, rowOfStep.data[s], colOfStep.data[s]);
    int next = p + 1;
    bool lastFromQ = s == q;
    for (int k = s + 1; k <= q; ++k) {
        const int row = rowOfStep.data[k], col = colOfStep.data[k];
        const int* cols = P.colRows(row);
        int cnt = 0;
        for (int t = 0; t < P.count.data[row] && cnt < 2; ++t)
            if (stepOfCol.data[cols[t]] >= next) ++cnt;
        if (cnt >= 2) {
            work1.data[ns] = row;
            work2.data[ns] = col;
            stepOfCol.data[col] = m;
            ++ns;
            lastFromQ = false;
        } else {
            place(*this, next, row, col);
            ++next;
            lastFromQ = k == q;
        }
    }
    p = next;
    place(*this, p, r0, c0);
    place(*this, p + 1, r1, c1);
    for (int t = 0; t < ns; ++t) place(*this, p + 2 + t, work1.data[t], work2.data[t]);
    if (lastFromQ) q = spikeRowMaxStep(r);
    return 1;
}

// Last step s in q-1..p+1 whose column has one entry or no entry after its
// pivot in a row at step q or before.
int SxLU::lu_update_scan_cols(int p, int q) {
    const SxColMatrix<double>& A = *lFactor;
    for (int s = q - 1; s > p; --s) {
        const int c = colOfStep.data[s];
        const int n = A.count.data[c];
        if (n == 1) return s;
        const int* rows = A.colRows(c);
        bool inside = false;
        for (int t = 1; t < n && !inside; ++t) inside = stepOfRow.data[rows[t]] <= q;
        if (!inside) return s;
    }
    return -1;
}

// Moves the column at s, and every earlier one without entries in the rows
// still inside, to the window end.
void SxLU::lu_update_move_cols(int p, int& q, int s, SxVec<int>& work1, SxVec<int>& work2) {
    const SxColMatrix<double>& A = *lFactor;
    int ns = 0;
    for (int k = q; k > s; --k) {
        work1.data[ns] = rowOfStep.data[k];
        work2.data[ns] = colOfStep.data[k];
        stepOfRow.data[rowOfStep.data[k]] = -1;
        ++ns;
    }
    place(*this, q, rowOfStep.data[s], colOfStep.data[s]);
    --q;
    for (int k = s - 1; k > p; --k) {
        const int row = rowOfStep.data[k], col = colOfStep.data[k];
        const int n = A.count.data[col];
        const int* rows = A.colRows(col);
        bool inside = false;
        for (int t = 1; t < n && !inside; ++t) inside = stepOfRow.data[rows[t]] <= q;
        if (inside) {
            work1.data[ns] = row;
            work2.data[ns] = col;
            stepOfRow.data[row] = -1;
            ++ns;
        } else {
            place(*this, q, row, col);
            --q;
        }
    }
    for (int t = 0; t < ns; ++t) place(*this, q - t, work1.data[t], work2.data[t]);
}

// Puts each pivot of steps p..q first in its column; 0 when a column has no
// entry in its pivot row (a missing diagonal).
int SxLU::lu_update_pivot_first(int p, int q) {
    SxColMatrix<double>& A = *lFactor;
    for (int k = p; k <= q; ++k) {
        const int c = colOfStep.data[k], i = rowOfStep.data[k];
        const int st = A.start.data[c], n = A.count.data[c];
        if (n > 0 && A.rowIndex.data[st] == i) continue;
        int t = n - 1;
        while (t >= 0 && A.rowIndex.data[st + t] != i) --t;
        if (t < 0) return 0;
        std::swap(A.rowIndex.data[st], A.rowIndex.data[st + t]);
        std::swap(A.value.data[st], A.value.data[st + t]);
    }
    return 1;
}

// Moves (r, c0) to step q and eliminates c0's entries above the new
// diagonal; the column operations become etas (c, c0, mult).
int SxLU::lu_update_eliminate(int p, int q, SxVec<int>& work1, SxVec<int>& work2,
                              SxVec<double>& work3) {
    SxColMatrix<double>& A = *lFactor;
    SxColPattern& P = *rowPattern;
    const int c0 = colOfStep.data[p];
    lu_cyclic_shift(p, q);
    double* w = work3.data;
    int* lowerSteps = work1.data;  // steps at or after q, in order met
    int nLower = 0, upper = 0;
    {
        const int st = A.start.data[c0], n = A.count.data[c0];
        for (int t = 0; t < n; ++t) {
            const int s = stepOfRow.data[A.rowIndex.data[st + t]];
            w[s] = A.value.data[st + t];
            mark.data[s] = 1;
            if (s < q)
                ++upper;
            else
                lowerSteps[nLower++] = s;
        }
    }
    int nEta = 0;
    for (int s = p; s < q && upper > 0; ++s) {
        if (mark.data[s] != 1) continue;
        mark.data[s] = -1;
        --upper;
        const double v = w[s];
        if (!(std::fabs(v) > dropTol)) continue;
        const int c = colOfStep.data[s];
        const int st = A.start.data[c], n = A.count.data[c];
        const double mult = -(v / A.value.data[st]);
        for (int t = 1; t < n; ++t) {
            const int s2 = stepOfRow.data[A.rowIndex.data[st + t]];
            const double add = A.value.data[st + t] * mult;
            if (mark.data[s2] == 1) {
                w[s2] += add;
            } else {
                mark.data[s2] = 1;
                w[s2] = add;
                if (s2 < q)
                    ++upper;
                else
                    lowerSteps[nLower++] = s2;
            }
        }
        work2.data[nEta] = c;
        w[nEta] = mult;  // steps below s are done: their slots hold the multipliers
        ++nEta;
    }
    // A diagonal that is missing or cancelled to nothing leaves the basis singular.
    if (nLower == 0 || mark.data[q] != 1 || !(std::fabs(w[q]) > dropTol)) {
        mark.setAll(-1);
        return 0;
    }
    // Rebuild c0: diagonal first, then the lower entries by increasing step.
    {
        const int st = A.start.data[c0], n = A.count.data[c0];
        for (int t = 0; t < n; ++t) {
            const int i = A.rowIndex.data[st + t];
            const int pos = P.find(i, c0);
            if (pos >= 0) P.removeAt(i, pos);
        }
    }
    std::sort(lowerSteps, lowerSteps + nLower);
    A.clearColumn(c0, nLower);
    for (int t = 0; t < nLower; ++t) mark.data[lowerSteps[t]] = -1;
    const int rq = rowOfStep.data[q];
    A.append(c0, rq, w[q]);
    P.appendGrow(rq, c0);
    for (int t = 0; t < nLower; ++t) {
        const int s = lowerSteps[t];
        if (s == q) continue;
        const int i = rowOfStep.data[s];
        A.append(c0, i, w[s]);
        P.appendGrow(i, c0);
    }
    if (nEta > 0) {
        ensureEtaRoom(static_cast<int64_t>(etaCount()) + nEta);
        for (int j = 0; j < nEta; ++j) appendEta(work2.data[j], c0, w[j]);
    }
    return 1;
}

int SxLU::update(int r, SxVec<int>& spikeIdx, SxVec<double>& spikeVal, SxVec<int>& work1,
                 SxVec<int>& work2, SxVec<double>& work3) {
    SxColMatrix<double>& A = *lFactor;
    SxColPattern& P = *rowPattern;
    const int m = dim;
    drop_zero_entries(spikeIdx, spikeVal);
    const int ns = spikeIdx.count;
    const int cap = ns >= 2 ? std::min(ns + 5, m) : 1;

    // Old row out, new row in.
    {
        const int* cols = P.colRows(r);
        for (int t = 0; t < P.count.data[r]; ++t) {
            const int c = cols[t];
            const int pos = A.find(c, r);
            if (pos >= 0) A.removeAt(c, pos);
        }
    }
    for (int t = 0; t < ns; ++t) A.appendGrow(spikeIdx.data[t], r, spikeVal.data[t]);
    P.setColumnRows(r, cap, ns, spikeIdx.data);

    int p = stepOfRow.data[r];
    int q = -1;
    for (int t = 0; t < ns; ++t) q = std::max(q, stepOfCol.data[spikeIdx.data[t]]);
    nnzCache = -1;
    auto failed = [&]() {
        mark.setAll(-1);
        return 0;
    };
    auto succeed = [&](int from, int to) {
        if (!lu_update_pivot_first(from, to)) return failed();
        updateCount += 1;
        nnzCache = -1;
        return 1;
    };
    if (q < p) return failed();
    if (q == p) return succeed(p, q);

    int pass = 0;
    for (;;) {
        const int pStart = p;
        const int t = lu_update_target(p, q, r);
        if (t < 0) return failed();
        if (t != p) {
            if (t > q) return failed();
            lu_cyclic_shift(p, t);
            p = t;
            if (p == q) return succeed(p, q);
            if (p == q - 1) break;
        }
        if (pass > 0 && p == pStart) break;

        const int p0 = p, q0 = q;
        const bool rowsFirst = p + q < m;
        bool toElimination = false, nextPass = false;
        for (int round = 0; round < 2; ++round) {
            const bool rows = (round == 0) == rowsFirst;
            bool moved = false;
            if (rows) {
                const int s = lu_update_scan_rows(p, q);
                if (s >= 0) moved = lu_update_move_rows(p, q, s, r, work1, work2) != 0;
            } else {
                const int s = lu_update_scan_cols(p, q);
                if (s >= 0) {
                    lu_update_move_cols(p, q, s, work1, work2);
                    moved = true;
                }
            }
            if (q < p) return failed();
            if (round == 0 && moved) {
                if (p == q) return succeed(p, q);
                if (p + 1 == q) {
                    if (p == p0 && q == q0)
                        toElimination = true;
                    else
                        nextPass = true;
                    break;
                }
            }
        }
        if (!toElimination && !nextPass) {
            if (p == q) return succeed(p, q);
            if (p == p0 && q == q0) toElimination = true;
        }
        if (toElimination) break;
        ++pass;
    }
    if (!lu_update_eliminate(p, q, work1, work2, work3)) return failed();
    return succeed(q, q);
}
