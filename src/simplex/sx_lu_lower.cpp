// Second stage of the sparse column solve: x = L^-T s, with s the result of
// the eta stage (factor columns and values) and x by factor row. The sparse
// forms visit only the steps that can produce a nonzero, in decreasing step
// order: steps of input columns and of candidate columns (columns with an
// entry in a row whose result is already nonzero).
#include <algorithm>
#include <cmath>

#include "simplex/sx_lu.h"

// Solves by substitution from the highest input step down, since the column at step k has entries
// only in rows of step k or later, whose results are then known. The three sparse forms share one
// driver: ftranLowerStart handles the dense and trivial cases or queues the inputs, then the main
// loop takes the larger of the next input step and the largest candidate step. Once every
// remaining step is known to be reached, the search is dropped and ftranLowerSequential or
// ftranLowerFinish walks the steps one by one. The shared work vectors must be clean again on
// return, because the next solve relies on it.
SxVec<int> ltState;
SxVec<int> ltInputSteps;
SxVec<int> ltInputOrder;
SxVec<int> ltCandidates;
SxVec<int> ltOutPos;

namespace {

// The three marks are negative so that in the list form any value of 0 or more can be read as a
// position in ltCandidates.
constexpr int kClear = -9;
constexpr int kInput = -1;
constexpr int kCandidate = -2;
constexpr int kContinue = 0;

// The running sparse form: 0 scan, 1 list, 2 heap; candidate count.
struct LowerRun {
    int form = 0;
    int nCand = 0;
    const double* val = nullptr;
};
LowerRun lt_run;

void lt_grow(int m) {
    // Only growth is handled here; entries already present are expected to be clean from the
    // previous solve, so every exit path has to restore them.
    if (ltState.count < m) ltState.resizeFill(m, kClear);
    if (ltOutPos.count < m) ltOutPos.resizeFill(m, -1);
}

// Max-heap of steps in ltCandidates, elements from index 1 on.
void heap_push(int step) {
    ltCandidates.push(step);
    int h = ltCandidates.count - 1;
    int* a = ltCandidates.data;
    // With the root at index 1 the parent of h is h / 2, and the new step rises until its parent
    // is at least as large. Pushing 9 below 7 at the root swaps them and stops at h = 1.
    while (h > 1 && a[h / 2] < a[h]) {
        std::swap(a[h / 2], a[h]);
        h /= 2;
    }
}

int heap_pop() {
    int* a = ltCandidates.data;
    const int top = a[1];
    const int last = ltCandidates.count - 1;
    // The last leaf replaces the root and sinks below its larger child. With a single element this
    // is a self-assignment, n becomes 0 and the loop ends at once.
    a[1] = a[last];
    ltCandidates.count -= 1;
    const int n = ltCandidates.count - 1;
    int h = 1;
    for (;;) {
        int b = h;
        if (2 * h <= n && a[2 * h] > a[b]) b = 2 * h;
        if (2 * h + 1 <= n && a[2 * h + 1] > a[b]) b = 2 * h + 1;
        if (b == h) break;
        std::swap(a[b], a[h]);
        h = b;
    }
    return top;
}

void candidates_reset() {
    lt_run.nCand = 0;
    ltCandidates.count = 0;
    // The filler makes the vector count one more than the number of candidates, which is why nCand
    // is kept separately.
    if (lt_run.form == 2) ltCandidates.push(0);  // heap slot 0 unused
}

}  // namespace

void SxLU::ftranLowerDense(const SxVec<int>& idx, const SxVec<double>& val, SxVec<double>& out,
                           SxVec<double>& work) {
    const int m = dim;
    const SxColMatrix<double>& A = *lFactor;
    out.zeros(m);
    const int n = idx.count;
    if (n < 1) return;
    int j = 0;
    // The input with the largest step is where the solution starts: rows of later steps have a
    // zero result.
    for (int p = 1; p < n; ++p)
        if (stepOfCol.data[idx.data[p]] > stepOfCol.data[idx.data[j]]) j = p;
    const int c = idx.data[j];
    const int kmax = stepOfCol.data[c];
    const int i = rowOfStep.data[kmax];
    out.data[i] = val.data[j] / A.value.data[A.start.data[c]];
    // Row i then holds only its own pivot, so its result enters no other column, and there is no
    // other input.
    if (n == 1 && rowPattern->count.data[i] == 1) return;
    work.zeros(m);
    vec_dscatter(n, idx.data, val.data, work.data);
    for (int k = kmax - 1; k >= 0; --k) {
        const int ck = colOfStep.data[k];
        const int st = A.start.data[ck], cnt = A.count.data[ck];
        double t = work.data[ck];
        // Entry 0 is the pivot, so the sum starts at q = 1; the other rows belong to later steps,
        // whose results are final.
        for (int q = 1; q < cnt; ++q) t -= A.value.data[st + q] * out.data[A.rowIndex.data[st + q]];
        if (t != 0.0) out.data[rowOfStep.data[k]] = t / A.value.data[st];
    }
}

int SxLU::ftranLowerStepInput(int k, double z, SxVec<int>& outIdx, SxVec<double>& outVal) {
    const SxColMatrix<double>& A = *lFactor;
    const int c = colOfStep.data[k], i = rowOfStep.data[k];
    const int st = A.start.data[c], n = A.count.data[c];
    double t = z;
    // Used to stop early: once as many column entries have matched as there are results so far,
    // the rest of the column can only meet absent rows.
    const int nOut = outIdx.count;
    if (nOut > 0) {
        int met = 0;
        for (int q = 1; q < n; ++q) {
            const int pos = ltOutPos.data[A.rowIndex.data[st + q]];
            if (pos < 0) continue;
            t -= A.value.data[st + q] * outVal.data[pos];
            if (++met == nOut) break;
        }
    }
    // A result that cancels exactly is not stored, and the returned 0 tells the caller that the
    // row makes no new candidates.
    if (t == 0.0) return 0;
    ltOutPos.data[i] = outIdx.count;
    outIdx.push(i);
    outVal.push(t / A.value.data[st]);
    // The row's entry count, its pivot included: 1 means no other column is reached, and k + 1
    // means every column of steps 0..k is.
    return rowPattern->count.data[i];
}

int SxLU::ftranLowerStep(int k, SxVec<int>& outIdx, SxVec<double>& outVal) {
    // A column that is not an input has a zero right-hand side, so only earlier results
    // contribute.
    return ftranLowerStepInput(k, 0.0, outIdx, outVal);
}

int SxLU::ftranLowerEnd(SxVec<int>& outIdx, SxVec<double>& outVal) {
    // The positions must be reset before zeros are dropped, since a row removed from outIdx could
    // no longer be found and would keep a stale position.
    for (int p = 0; p < outIdx.count; ++p) ltOutPos.data[outIdx.data[p]] = -1;
    drop_zero_entries(outIdx, outVal);
    return -1;
}

void SxLU::ftranLowerDenseTail(int k2, SxVec<int>& outIdx, SxVec<double>& outVal,
                               SxVec<double>& work) {
    const SxColMatrix<double>& A = *lFactor;
    work.setCount(dim);
    double* w = work.data;
    // No clearing of the whole vector is needed: the caller has checked that the stored results
    // cover every step above k2, and the next loop zeroes the remaining rows.
    for (int p = 0; p < outIdx.count; ++p) w[outIdx.data[p]] = outVal.data[p];
    for (int k = 0; k <= k2; ++k) w[rowOfStep.data[k]] = 0.0;
    for (int k = k2; k >= 0; --k) {
        const int c = colOfStep.data[k], i = rowOfStep.data[k];
        const int st = A.start.data[c], n = A.count.data[c];
        double t = 0.0;
        for (int q = 1; q < n; ++q) t -= A.value.data[st + q] * w[A.rowIndex.data[st + q]];
        w[i] = t / A.value.data[st];
        if (w[i] != 0.0) {
            ltOutPos.data[i] = outIdx.count;
            outIdx.push(i);
            outVal.push(w[i]);
        }
    }
}

int SxLU::ftranLowerFinish(int k1, int k2, SxVec<int>& outIdx, SxVec<double>& outVal,
                           SxVec<double>& work) {
    // Steps 0..k1 are those that may still carry a mark, while steps k2..0 are still to be solved.
    // No input may be pending here, because the steps below use a zero right-hand side.
    for (int k = 0; k <= k1; ++k) ltState.data[colOfStep.data[k]] = kClear;
    candidates_reset();
    // True when every step above k2 has a stored result, so a dense vector by row costs no extra
    // fill. With dim = 100 and k2 = 59 this needs 40 results: 40 + 59 + 1 = 100. Short tails stay
    // with the indexed steps.
    if (static_cast<int64_t>(outIdx.count) + k2 + 1 == dim && k2 >= 10) {
        ftranLowerDenseTail(k2, outIdx, outVal, work);
    } else {
        for (int k = k2; k >= 0; --k) ftranLowerStep(k, outIdx, outVal);
    }
    return ftranLowerEnd(outIdx, outVal);
}

int SxLU::ftranLowerSequential(int k, const SxVec<double>& val, SxVec<int>& outIdx,
                               SxVec<double>& outVal, SxVec<double>& work) {
    if (ltInputOrder.count == 0) return ftranLowerFinish(k, k - 1, outIdx, outVal, work);
    // Candidate marks, which in the list form are also 0 or more, must go before the same field is
    // reused for positions in the input.
    for (int s = 0; s <= k; ++s) ltState.data[colOfStep.data[s]] = kClear;
    candidates_reset();
    for (int t = 0; t < ltInputOrder.count; ++t) {
        const int p = ltInputOrder.data[t];
        // From here on a state of 0 or more is the index of the column's value in val.
        ltState.data[colOfStep.data[ltInputSteps.data[p]]] = p;
    }
    for (int s = k - 1; s >= 0; --s) {
        const int c = colOfStep.data[s];
        const int p = ltState.data[c];
        if (p >= 0) {
            ltState.data[c] = kClear;
            // Only the count matters now, as the walk itself meets the inputs in decreasing step
            // order.
            ltInputOrder.count -= 1;
            ftranLowerStepInput(s, val.data[p], outIdx, outVal);
            // With the last input used up, the steps below need no state lookup.
            if (ltInputOrder.count == 0) return ftranLowerFinish(s - 1, s - 1, outIdx, outVal, work);
        } else {
            ftranLowerStep(s, outIdx, outVal);
        }
    }
    return ftranLowerEnd(outIdx, outVal);
}

int SxLU::ftranLowerStart(const SxVec<int>& idx, const SxVec<double>& val, SxVec<int>& outIdx,
                          SxVec<double>& outVal, SxVec<double>& work, int& kmax) {
    const int m = dim;
    const SxColMatrix<double>& A = *lFactor;
    const int n = idx.count;
    outIdx.setCount(0);
    outVal.setCount(0);
    if (n < 1) return -1;
    // Dense substitution in place over steps k0..0 of a vector by factor row.
    auto denseInPlace = [&](double* y, int k0) {
        for (int k = k0; k >= 0; --k) {
            const int c = colOfStep.data[k], i = rowOfStep.data[k];
            const int st = A.start.data[c], cnt = A.count.data[c];
            double t = y[i];
            for (int q = 1; q < cnt; ++q) t -= A.value.data[st + q] * y[A.rowIndex.data[st + q]];
            y[i] = t / A.value.data[st];
        }
    };
    if (n == m) {
        work.zeros(m);
        // Each input value waits in the slot of its column's pivot row; the substitution reads it
        // at that step and overwrites it with the result.
        for (int p = 0; p < n; ++p) work.data[rowOfStep.data[stepOfCol.data[idx.data[p]]]] = val.data[p];
        denseInPlace(work.data, m - 1);
        // The dense shortcuts never touch ltState or ltOutPos, so they can return without any
        // cleanup.
        for (int k = m - 1; k >= 0; --k) {
            const int i = rowOfStep.data[k];
            if (work.data[i] != 0.0) {
                outIdx.push(i);
                outVal.push(work.data[i]);
            }
        }
        return -1;
    }
    int j = 0;
    for (int p = 1; p < n; ++p)
        if (stepOfCol.data[idx.data[p]] > stepOfCol.data[idx.data[j]]) j = p;
    const int c = idx.data[j];
    kmax = stepOfCol.data[c];
    const int i = rowOfStep.data[kmax];
    const int nRow = rowPattern->count.data[i];
    // A row at step kmax has entries only in columns of steps 0..kmax, so a count of m implies
    // kmax = m - 1.
    if (nRow == m) {
        // Row i reaches every column: the result is dense.
        outVal.zeros(m);
        for (int p = 0; p < n; ++p) outVal.data[rowOfStep.data[stepOfCol.data[idx.data[p]]]] = val.data[p];
        denseInPlace(outVal.data, kmax);
        return 1;
    }
    // For example, kmax = 30 with 31 entries in the row: all columns of steps 0..30 are reached,
    // and searching for candidates would gain nothing.
    if (nRow == kmax + 1) {
        // Row i reaches every column up to its step: dense by step over kmax..0.
        work.setCount(m);
        double* w = work.data;
        for (int k = 0; k <= kmax; ++k) w[k] = 0.0;
        for (int p = 0; p < n; ++p) w[stepOfCol.data[idx.data[p]]] = val.data[p];
        for (int k = kmax; k >= 0; --k) {
            const int ck = colOfStep.data[k];
            const int st = A.start.data[ck], cnt = A.count.data[ck];
            double t = w[k];
            for (int q = 1; q < cnt; ++q) {
                const int s = stepOfRow.data[A.rowIndex.data[st + q]];
                // Rows of steps above kmax have a zero result and their slots in w were not set,
                // so they must be skipped.
                if (s <= kmax) t -= A.value.data[st + q] * w[s];
            }
            w[k] = t / A.value.data[st];
        }
        for (int k = kmax; k >= 0; --k)
            if (w[k] != 0.0) {
                outIdx.push(rowOfStep.data[k]);
                outVal.push(w[k]);
            }
        return -1;
    }
    ltOutPos.data[i] = 0;
    outIdx.push(i);
    outVal.push(val.data[j] / A.value.data[A.start.data[c]]);
    if (n == 1 && nRow == 1) {
        // This return bypasses ftranLowerEnd, so the one position set above is undone here.
        ltOutPos.data[i] = -1;
        return -1;
    }
    // Pending inputs: every entry but j, in ascending step order.
    ltInputSteps.setCount(n);
    ltInputOrder.setCount(0);
    for (int p = 0; p < n; ++p) {
        // Indexed like idx and val, so that ltInputOrder can hold positions p and reach both the
        // step and the value through them.
        ltInputSteps.data[p] = stepOfCol.data[idx.data[p]];
        if (p == j) continue;
        ltInputOrder.push(p);
        // The mark keeps a pending input from also becoming a candidate, which would solve its
        // step twice.
        ltState.data[idx.data[p]] = kInput;
    }
    // Ascending order puts the next step to solve at the back, where it is removed by lowering the
    // count.
    std::sort(ltInputOrder.data, ltInputOrder.data + ltInputOrder.count,
              [](int a, int b) { return ltInputSteps.data[a] < ltInputSteps.data[b]; });
    return kContinue;
}

int SxLU::ftranLowerScan(const SxVec<int>& idx, const SxVec<double>& val, SxVec<int>& outIdx,
                         SxVec<double>& outVal, SxVec<double>& work) {
    return ftranLowerSparse(0, idx, val, outIdx, outVal, work);
}

int SxLU::ftranLowerList(const SxVec<int>& idx, const SxVec<double>& val, SxVec<int>& outIdx,
                         SxVec<double>& outVal, SxVec<double>& work) {
    return ftranLowerSparse(1, idx, val, outIdx, outVal, work);
}

int SxLU::ftranLowerHeap(const SxVec<int>& idx, const SxVec<double>& val, SxVec<int>& outIdx,
                         SxVec<double>& outVal, SxVec<double>& work) {
    return ftranLowerSparse(2, idx, val, outIdx, outVal, work);
}

int SxLU::ftranLowerSparse(int form, const SxVec<int>& idx, const SxVec<double>& val,
                           SxVec<int>& outIdx, SxVec<double>& outVal, SxVec<double>& work) {
    lt_grow(dim);
    lt_run.form = form;
    lt_run.val = val.data;
    candidates_reset();
    int cur = -1;
    const int start = ftranLowerStart(idx, val, outIdx, outVal, work, cur);
    if (start != kContinue) return start;

    // Makes the clear columns below step k of row i's list candidates.
    auto addCandidates = [&](int k) {
        const int i = rowOfStep.data[k];
        const int* cols = rowPattern->colRows(i);
        const int n = rowPattern->count.data[i];
        for (int t = 0; t < n; ++t) {
            const int c = cols[t];
            // Skips pending inputs and columns that are already candidates; both will be visited
            // anyway.
            if (ltState.data[c] != kClear) continue;
            const int s = stepOfCol.data[c];
            // Leaves out the row's own pivot column, which is at step k and already clear.
            if (s >= k) continue;
            if (form == 1) {
                // The position is taken before the push, so it is the index the step is about to
                // get.
                ltState.data[c] = ltCandidates.count;
                ltCandidates.push(s);
            } else {
                ltState.data[c] = kCandidate;
                if (form == 2) heap_push(s);
            }
            ++lt_run.nCand;
        }
    };
    // Takes the candidate at step s out of the candidate structure.
    auto removeListCandidate = [&](int s) {
        const int c = colOfStep.data[s];
        const int pos = ltState.data[c];
        const int last = ltCandidates.data[ltCandidates.count - 1];
        ltCandidates.data[pos] = last;
        // When s is itself the last element this writes its own mark back, so the caller must
        // clear the state of s after this call, not before.
        ltState.data[colOfStep.data[last]] = pos;
        ltCandidates.count -= 1;
    };

    // The first result was stored by ftranLowerStart, so its row is expanded here before the loop.
    int report = rowPattern->count.data[rowOfStep.data[cur]];
    if (report > 1) addCandidates(cur);

    for (;;) {
        const int pending = ltInputOrder.count;
        const int nextIn = pending ? ltInputSteps.data[ltInputOrder.data[pending - 1]] : -1;
        if (pending == 0) {
            if (lt_run.nCand == 0) break;
            // Candidates are distinct steps below cur, so cur of them means all are reached: with
            // cur = 5 and 5 candidates, steps 4..0 remain and no search is needed.
            if (lt_run.nCand == cur) return ftranLowerFinish(cur - 1, cur - 1, outIdx, outVal, work);
        }
        // The largest candidate step above the next input, -1 when none.
        int cand = -1;
        if (lt_run.nCand > 0) {
            if (form == 0) {
                // Stops above nextIn, because if no candidate lies higher the input is solved
                // next.
                for (int k = cur - 1; k > nextIn; --k)
                    if (ltState.data[colOfStep.data[k]] == kCandidate) {
                        cand = k;
                        break;
                    }
            } else if (form == 1) {
                const int nc = lt_run.nCand;
                // Limits the walk over steps to about the number of candidates. With cur = 50, nc
                // = 3 and nextIn = 10 only steps 49, 48 and 47 are tested before the list is
                // searched for its maximum.
                const int low = std::max(nextIn + 1, cur - nc);
                for (int k = cur - 1; k >= low; --k)
                    if (ltState.data[colOfStep.data[k]] >= 0) {
                        cand = k;
                        break;
                    }
                // If low is nextIn + 1, the walk has already covered every step above the next
                // input and the list has nothing to add.
                if (cand < 0 && low > nextIn + 1) {
                    int best = -1;
                    for (int t = 0; t < ltCandidates.count; ++t) best = std::max(best, ltCandidates.data[t]);
                    if (best > nextIn) cand = best;
                }
            } else {
                const int top = ltCandidates.data[1];
                if (top > nextIn) cand = top;
            }
        }
        int k;
        if (cand >= 0) {
            k = cand;
            if (form == 1)
                removeListCandidate(k);
            else if (form == 2)
                heap_pop();
            ltState.data[colOfStep.data[k]] = kClear;
            lt_run.nCand -= 1;
            report = ftranLowerStep(k, outIdx, outVal);
        } else {
            // An input is certainly pending here: without one nextIn is -1, and any candidate
            // would have been above it.
            k = nextIn;
            const int p = ltInputOrder.data[pending - 1];
            ltInputOrder.count -= 1;
            ltState.data[idx.data[p]] = kClear;
            report = ftranLowerStepInput(k, val.data[p], outIdx, outVal);
        }
        cur = k;
        // A zero result, or a row with only its pivot, reaches no further column.
        if (report <= 1) continue;
        // A full row at step k = 7 has 8 entries and reaches all of steps 0..7, so the walk below
        // can take every step in turn.
        if (report == k + 1) return ftranLowerSequential(k, val, outIdx, outVal, work);
        addCandidates(k);
    }
    // Inputs and candidates are used up and each cleared its mark when taken, so only the output
    // positions are left to reset.
    return ftranLowerEnd(outIdx, outVal);
}
