/*
 * Picks the dense rows and columns of a symmetric sparse matrix given as triplets, where indices 1
 * to n are columns and n+1 to n+m are constraint rows. setDensePart_M drives the work: it builds a
 * row-wise copy of the constraint part, marks columns from the leading block, and sorts the rows
 * and strips repeats. Dense rows are then found before dense columns, because the column counts
 * leave dense rows out. The marks finally become index lists owned by the caller. A return of 2
 * means memory ran out.
 */
#include "sparse/dense_part.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <vector>

#include "kelvo/gn_matrix.h"

// One object shared by the whole process, made on the first call. The caller gets a reference, so
// a changed setting holds for later detections.
DenseDetectSettings& dense_detect_settings() {
    static DenseDetectSettings s;
    return s;
}

namespace {
int level() { return dspsi_output_level; }
}  // namespace

// Both bounds are inclusive, and an empty or one-element range is left alone. The pivot is the
// middle element; recursion handles the left part while the loop goes on with the right.
void qsortInt(int* a, int first, int last) {
    while (first < last) {
        const int mid = first + (last - first) / 2;
        std::swap(a[first], a[mid]);
        const int pivot = a[first];
        int store = first;
        for (int i = first + 1; i <= last; ++i)
            if (a[i] < pivot) std::swap(a[++store], a[i]);
        std::swap(a[first], a[store]);
        qsortInt(a, first, store - 1);
        first = store + 1;
    }
}

void dispPack(int n, int m, const int* ihd, const int* jnum, int nelemA) {
    std::printf("dispPack: nin = %d, min = %d, nelemA = %d\n", n, m, nelemA);
    for (int r = 1; r <= m; ++r) {
        std::printf("row#%3d", r);
        for (int q = ihd[r]; q < ihd[r + 1]; ++q) std::printf("%3d(#%3d) ", jnum[q], q);
        std::printf("\n");
    }
}

void dispIntList(const char* name, int count, const int* list) {
    for (int k = 0; k < count; ++k) {
        std::printf(" %5s[%2d] = %3d ", name, k, list[k]);
        if (k % 3 == 2) std::printf("\n");
    }
    std::printf("\n");
}

// Lists the marked indices in ascending order: marks 0, 3, 0, 1 at positions 1 to 4 give {2, 4}.
// The array comes from malloc and passes to the caller; without marks the list is null and the
// return 0. If malloc fails, number already holds the count, so the caller has to reset it.
int isToNum(int count, const int* marks, int* number, int** list) {
    int c = 0;
    for (int i = 1; i <= count; ++i)
        if (marks[i] != 0) ++c;
    *number = c;
    *list = nullptr;
    if (c == 0) return 0;
    int* out = static_cast<int*>(std::malloc(sizeof(int) * static_cast<size_t>(c)));
    if (!out) return 2;
    int k = 0;
    for (int i = 1; i <= count; ++i)
        if (marks[i] != 0) out[k++] = i;
    *list = out;
    return 0;
}

// isDenseRow must arrive all zero, since rows that are not candidates are never written. The rows
// must be free of repeated columns: hit indexes hitRowCard and could otherwise exceed n.
int setDenseRow(int n, int m, const int* ihd, const int* jnum, int* isDenseRow) {
    const DenseDetectSettings& s = dense_detect_settings();
    try {
        std::vector<int> colCount(n + 1, 0), hitRowCard(n + 1, 0);
        for (int r = 1; r <= m; ++r)
            for (int q = ihd[r]; q < ihd[r + 1]; ++q) ++colCount[jnum[q]];
        for (int r = 1; r <= m; ++r) {
            int hit = 0;
            for (int q = ihd[r]; q < ihd[r + 1]; ++q)
                if (colCount[jnum[q]] >= s.denseRowNumMin) ++hit;
            ++hitRowCard[hit];
        }
        // cumulative counts the rows with at least k hits, and T follows k down while k is large
        // enough for that many rows. With denseRowNumMin 2 and denseRowRateMin 3, rows with 10, 9
        // and 4 hits pass at 9 (9 >= 6) and fail at 4 (4 < 9), so T = 9. T = n + 1 means no
        // candidates.
        int T = n + 1;
        int cumulative = 0;
        for (int k = n; k >= 1; --k) {
            if (hitRowCard[k] == 0) continue;
            cumulative += hitRowCard[k];
            if (cumulative >= s.denseRowNumMin) {
                if (k < cumulative * s.denseRowRateMin) break;
                T = k;
            }
        }
        int dense = 0, cand = 0;
        double lo = 1.5, hi = -1.5;
        if (T <= n) {
            for (int r = 1; r <= m; ++r)
                if (ihd[r + 1] - ihd[r] >= T) {
                    isDenseRow[r] = 1;
                    ++cand;
                }
            // Counts again, over the candidates only. rate is the mean share of candidates that
            // use the row's columns: 2 candidates and column counts 2, 2, 1 give 5 / (3 * 2) =
            // 0.83. Rows rejected below stay in the counts, so the order of rows does not matter.
            std::fill(colCount.begin(), colCount.end(), 0);
            for (int r = 1; r <= m; ++r)
                if (isDenseRow[r])
                    for (int q = ihd[r]; q < ihd[r + 1]; ++q) ++colCount[jnum[q]];
            for (int r = 1; r <= m; ++r) {
                if (!isDenseRow[r]) continue;
                double sum = 0;
                for (int q = ihd[r]; q < ihd[r + 1]; ++q) sum += colCount[jnum[q]];
                const double rate = sum / (static_cast<double>(ihd[r + 1] - ihd[r]) * cand);
                lo = std::min(lo, rate);
                hi = std::max(hi, rate);
                if (rate < s.denseRowCommonRateMin) isDenseRow[r] = 0;
                else ++dense;
            }
        }
        if (level() >= 2) {
            if (dense == 0) {
                std::printf("NO Dense rows found.\n");
            } else {
                std::printf("%d Dense rows found.\n", dense);
                std::printf("\t %d candidates. commonRate = [%9.2f,%9.2f] \n", cand, lo, hi);
            }
        }
    } catch (const std::bad_alloc&) {
        return 2;
    }
    return 0;
}

int setDenseColumnByCount(int n, int m, const int* ihd, const int* jnum, const int* isDenseRow,
                          int* isDenseCol) {
    try {
        std::vector<int> colCount(n + 1, 0);
        int M = 0;
        for (int r = 1; r <= m; ++r) {
            if (isDenseRow[r]) continue;
            ++M;
            for (int q = ihd[r]; q < ihd[r + 1]; ++q) ++colCount[jnum[q]];
        }
        int t = dense_detect_settings().criteriaOfNonzeroInColumn;
        // A negative setting, or one not below the number of remaining rows, turns the test off:
        // in rows without repeats no column count can exceed M.
        if (t < 0 || M <= t) t = M + 1;
        int counted = 0;
        for (int c = 1; c <= n; ++c)
            if (colCount[c] >= t) {
                ++counted;
                if (isDenseCol[c] == 0) isDenseCol[c] = 1;
            }
        if (level() >= 2) {
            std::printf("\n#DSC# Total Column %d \n", n);
            std::printf("#DSC# %d  Dense columns found.\n", counted);
        }
    } catch (const std::bad_alloc&) {
        return 2;
    }
    return 0;
}

// On success the caller owns *dsval and *dscst and releases them with free; either is null when
// its count is 0. On failure both are null and both counts 0. Entries from either triangle are
// accepted, and those with both indices above n are ignored.
int setDensePart_M(int n, int m, int nelm, const int* irow, const int* jcol, const int* icnst,
                   int* nin, int* min, int** dsval, int** dscst) {
    *nin = *min = 0;
    *dsval = *dscst = nullptr;
    try {
        std::vector<int> isDenseCol(n + 1, 0), touchedDiag(n + 1, 0), ihd(m + 2, 0);
        // 2. Row counts of A, the diagonal marks and the couplings inside D.
        int nelemA = 0;
        for (int k = 0; k < nelm; ++k) {
            const int lo = std::min(irow[k], jcol[k]), hi = std::max(irow[k], jcol[k]);
            if (lo <= n && n < hi) {
                ++ihd[hi - n];
                ++nelemA;
            } else if (hi <= n && lo == hi) {
                if (icnst[k] != 2) touchedDiag[lo] = 1;
                if (icnst[k] == -1) isDenseCol[lo] = 2;
            } else if (hi <= n) {
                isDenseCol[lo] = isDenseCol[hi] = 3;
            }
        }
        // 3. Starts one past each row's end; columns without a counted
        // diagonal are dense for stability.
        ihd[1] += 1;
        for (int r = 2; r <= m + 1; ++r) ihd[r] += ihd[r - 1];
        for (int c = 1; c <= n; ++c)
            if (!touchedDiag[c]) isDenseCol[c] = 2;
        // 4.
        std::vector<int> jnum(nelemA + 1, 0);
        for (int k = 0; k < nelm; ++k) {
            const int lo = std::min(irow[k], jcol[k]), hi = std::max(irow[k], jcol[k]);
            if (lo <= n && n < hi) jnum[--ihd[hi - n]] = lo;
        }
        // 5.
        int stability = 0, structure = 0;
        for (int c = 1; c <= n; ++c) {
            if (isDenseCol[c] == 2) {
                ++stability;
                if (level() >= 3) std::printf("col#%d is in dense part for stability.\n", c);
            } else if (isDenseCol[c] == 3) {
                ++structure;
                if (level() >= 3) std::printf("col#%d is in dense part for its structure.\n", c);
            }
        }
        if (level() >= 2 && stability > 0) {
            std::printf("Marked additional %d columns as 'dense'\n", stability + structure);
            std::printf("\t(%d columns for stability, %d columns for its structure.)\n", stability,
                        structure);
        }
        // 6. Sorted rows without repeats.
        int w = 1;
        for (int r = 1; r <= m; ++r) {
            const int from = ihd[r], to = ihd[r + 1];
            if (to - from > 1) qsortInt(jnum.data(), from, to - 1);
            ihd[r] = w;
            for (int q = from; q < to; ++q)
                if (q == from || jnum[q] != jnum[q - 1]) jnum[w++] = jnum[q];
        }
        ihd[m + 1] = w;
        if (level() >= 3) {
            std::printf("setDensePart_M: nelemA = %d nelemAOld = %d. (shrinked by %d) \n", w - 1,
                        nelemA, nelemA - (w - 1));
            dispPack(n, m, ihd.data(), jnum.data(), w - 1);
        }
        // 7.
        std::vector<int> isDenseRow(m + 1, 0);
        if (setDenseRow(n, m, ihd.data(), jnum.data(), isDenseRow.data()) != 0) return 2;
        if (setDenseColumnByCount(n, m, ihd.data(), jnum.data(), isDenseRow.data(),
                                  isDenseCol.data()) != 0)
            return 2;
        // 8.
        if (isToNum(n, isDenseCol.data(), nin, dsval) != 0) {
            *nin = 0;
            return 2;
        }
        if (level() >= 3) dispIntList("dsval", *nin, *dsval);
        if (isToNum(m, isDenseRow.data(), min, dscst) != 0) {
            std::free(*dsval);
            *dsval = nullptr;
            *nin = *min = 0;
            return 2;
        }
        if (level() >= 3) dispIntList("dscst", *min, *dscst);
    } catch (const std::bad_alloc&) {
        std::free(*dsval);
        *dsval = nullptr;
        *nin = *min = 0;
        return 2;
    }
    return 0;
}
