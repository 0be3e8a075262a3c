/*
 * Factors a sparse symmetric matrix as L·D·Lᵀ with 1×1 and 2×2 pivots, frontal by frontal, and
 * solves with the result. Structure comes first: amalgSupNode merges frontals, genPartition turns
 * cut columns into frontal numbers, genBrotherFrontal marks children of the root for a joint
 * update, and the layout routines compute offsets and workspace sizes. p1SetA then adds the
 * values, p1ScaleA may scale them, p1NumFact overwrites them with the factor, and p1Solve uses it
 * in place. A frontal owns a dense pivot block in PB and the block of its update rows in L, both
 * stored by columns with the lower triangle in use. The numeric routines share the workspaces of
 * P1Data, so the order in which they overwrite each other's scratch matters.
 */
#include "sparse/gs_p1.h"

#include "platform/dense_libs.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "kelvo/gn_matrix.h"
#include "sparse/gs_solver.h"

namespace {

// Read as a number of bytes by p1Cache2Width; a negative value turns the row blocking off.
int cacheSize2Setting = 8000;
int panelWidth = kP1PanelWidth;

[[noreturn]] void stop(const char* text) {
    std::fflush(stdout);
    std::fputs(text, stderr);
    std::fflush(stderr);
    std::exit(1);
}

int level() { return dspsi_output_level; }

// Parent frontal: that of the first update row, -1 without update rows.
int parentOf(int K, const int* npiv, const int64_t* iLUhd, const int* iLU, const int* supnum) {
    // The list of K holds its own pivot columns first and then the update rows in ascending order,
    // so the entry after the npiv[K] pivots is the smallest update row. The answer is right only
    // once the list has been sorted.
    const int64_t first = iLUhd[K] + npiv[K];
    return first < iLUhd[K + 1] ? supnum[iLU[first]] : -1;
}

// The diagonal pivot values of a 1×1 pivot k or a 2×2 pivot (k, k+1) of a
// pivot block with leading dimension ld.
inline double pbAt(const double* pb, int64_t ld, int r, int c) { return pb[c * ld + r]; }

// w over columns [a, j) of row j of the factor held in `rowsrc` (element
// (j, k) at rowsrc[k*ld + j]), the pivot values read from pb; the update
// terms go to the accumulators at `pos` when acc is set. The partner of a
// second 2×2 column is left out (w = 0 there).
void rowTimesD(int a, int j, const double* rowsrc, int64_t ldr, int jrow, const double* pb,
               int64_t ldpb, const int* piv, double* w, int pos, double* diagP, double* diagM,
               bool acc) {
    // Gives w = D·lᵀ for row j, which colUpdate then multiplies by the columns of L. For a 2×2
    // pivot, both entries of w mix both entries of the row, so the two columns are handled in one
    // step.
    for (int k = a; k < j;) {
        if (piv[k] == 2) {
            const double l1 = rowsrc[k * ldr + jrow];
            // The first column of j's own pivot has not been divided by D yet, so it holds no
            // factor values. The zero weight keeps it out of the update of column j; the pair is
            // eliminated together later.
            if (k + 1 == j) {
                // j is the second column of this pivot.
                w[k - a] = 0.0;
                k += 1;
                continue;
            }
            const double l2 = rowsrc[(k + 1) * ldr + jrow];
            const double d11 = pbAt(pb, ldpb, k, k), d21 = pbAt(pb, ldpb, k + 1, k),
                         d22 = pbAt(pb, ldpb, k + 1, k + 1);
            w[k - a] = d11 * l1 + d21 * l2;
            w[k + 1 - a] = d22 * l2 + d21 * l1;
            // The three terms of l·D·lᵀ are recorded one by one rather than as a sum, so that
            // terms of opposite sign end up in different accumulators. The off-diagonal term
            // counts twice because D is symmetric.
            if (acc) {
                splitSign(pos, l1 * l1 * d11, diagP, diagM);
                splitSign(pos, l2 * l2 * d22, diagP, diagM);
                splitSign(pos, 2.0 * l1 * l2 * d21, diagP, diagM);
            }
            k += 2;
        } else {
            const double l = rowsrc[k * ldr + jrow];
            const double d = pbAt(pb, ldpb, k, k);
            w[k - a] = d * l;
            if (acc) splitSign(pos, l * l * d, diagP, diagM);
            k += 1;
        }
    }
}

}  // namespace

// ------------------------------------------------------------- kernels

void colUpdate(int m, int k, const double* A, int64_t lda, const double* x, double* y) {
    // Computes y -= A·x for an m by k block. Eight columns are combined per pass so that y is
    // loaded and stored once for eight products; the loop after it takes the remaining k mod 8
    // columns and skips those with a zero weight.
    int c = 0;
    for (; c + 8 <= k; c += 8) {
        const double* a0 = A + c * lda;
        const double x0 = x[c], x1 = x[c + 1], x2 = x[c + 2], x3 = x[c + 3], x4 = x[c + 4],
                     x5 = x[c + 5], x6 = x[c + 6], x7 = x[c + 7];
        for (int i = 0; i < m; ++i) {
            const double s = a0[i] * x0 + a0[lda + i] * x1 + a0[2 * lda + i] * x2 +
                             a0[3 * lda + i] * x3 + a0[4 * lda + i] * x4 +
                             a0[5 * lda + i] * x5 + a0[6 * lda + i] * x6 +
                             a0[7 * lda + i] * x7;
            y[i] -= s;
        }
    }
    for (; c < k; ++c) {
        const double xc = x[c];
        if (xc == 0.0) continue;
        const double* a0 = A + c * lda;
        for (int i = 0; i < m; ++i) y[i] -= a0[i] * xc;
    }
}

// Computes y -= Aᵀ·x, the transposed partner of colUpdate, with one dot product per column. The
// backward solve uses it because L is stored by columns.
void dotUpdate(int m, int k, const double* A, int64_t lda, const double* x, double* y) {
    for (int c = 0; c < k; ++c) {
        const double* a0 = A + c * lda;
        double s = 0.0;
        int i = 0;
        for (; i + 8 <= m; i += 8)
            s += a0[i] * x[i] + a0[i + 1] * x[i + 1] + a0[i + 2] * x[i + 2] +
                 a0[i + 3] * x[i + 3] + a0[i + 4] * x[i + 4] + a0[i + 5] * x[i + 5] +
                 a0[i + 6] * x[i + 6] + a0[i + 7] * x[i + 7];
        for (; i < m; ++i) s += a0[i] * x[i];
        y[c] -= s;
    }
}

// Records that x is subtracted from diagonal i, sorted by the sign of the effect. With x = 3,
// minus[i] falls by 3; with x = -2, plus[i] grows by 2. Hence plus stays at or above zero, minus
// at or below it, and plus + minus follows the updated diagonal. Zero changes neither.
void splitSign(int i, double x, double* plus, double* minus) {
    if (x > 0) minus[i] -= x;
    else if (x < 0) plus[i] -= x;
}

// Zeroes both scratch arrays from this position up to, but not including, the position `to`. The
// two must refer to the same arrays, since only the offsets are compared afterwards.
void GsElemPtr::GsClearRegion(const GsElemPtr& to) {
    if (to.base[0] != base[0] || to.base[1] != base[1] || to.base[2] != base[2])
        stop("GsElemPtr::GsClearRegion to's ptr differs from this's\n");
    for (int64_t q = pb; q < to.pb; ++q) base[0][q] = 0.0;
    for (int64_t q = lu; q < to.lu; ++q) base[1][q] = 0.0;
}

// ---------------------------------------------------------- partitions

void p1BhdFromSizes(int N, const int* npiv, int* bhd, int* supnum) {
    // Running sum over the pivot counts. With npiv = {2, 3}, bhd becomes {0, 2, 5} and supnum {0,
    // 0, 1, 1, 1}. bhd needs N + 1 entries, the last being the number of columns.
    int c = 0;
    for (int K = 0; K < N; ++K) {
        bhd[K] = c;
        for (int t = 0; t < npiv[K]; ++t) supnum[c + t] = K;
        c += npiv[K];
    }
    bhd[N] = c;
}

// Merges chains of frontals in which each one's parent is the next, and rewrites npiv, iLUhd and
// iLU in place for the newN groups. On entry partition holds column numbers. bhd and supnum are
// read but not rewritten, so on return they still describe the old frontals and have to be rebuilt
// from the new npiv.
void amalgSupNode(int nparts, int* partition, int N, int* bhd, int* supnum, int* npiv,
                  int64_t* iLUhd, int* iLU, int& newN) {
    const int nJy = 50, nKz = 5, nRx = 90;
    if (level() >= 1) std::printf("#amalg# nJy  %d nKz %d nRx %d\n", nJy, nKz, nRx);
    // First frontal of the last part, or -1 when there is a single part. It is looked up before
    // the merging because partition still holds columns and supnum the old numbering.
    const int lastPartTop = nparts >= 2 ? supnum[partition[nparts - 1]] : -1;
    std::vector<int> merge(N, -1);
    auto nL = [&](int K) { return static_cast<int>(iLUhd[K + 1] - iLUhd[K]) - npiv[K]; };
    // Cuts the chain s..J into groups, working from the top down. A group grows downwards while
    // the merged block stays dense enough, then the next group starts just below it.
    auto cutChain = [&](int s, int J) {
        int top = J;
        do {
            int64_t rows = nL(top);
            double structural = 0, full = 0, density = 100.0;
            int lowest = top, cols = 0;
            for (int i = top; i >= s; --i) {
                const int c = npiv[i];
                // Compares the update entries the members have with those the merged block would
                // store. Example: the top has 2 columns and 10 update rows, giving 20 of 20. A
                // member below with 3 columns and 6 update rows would have to store 3·12 entries,
                // giving 38 of 56, or 67.9 percent, so the group ends before it.
                const double st = structural + static_cast<double>(nL(i)) * c;
                const double fu = full + static_cast<double>(c) * rows;
                const double dens = fu == 0 ? 100.0 : 100.0 * st / fu;
                // The top itself is accepted whatever its density, so lowest is at least one valid
                // frontal and the outer loop moves down on each pass.
                if (i != top && dens <= nRx) break;
                structural = st;
                full = fu;
                density = dens;
                // Once member i is in the group, its columns become rows of the members below it,
                // so their full height grows by c.
                rows += c;
                lowest = i;
                cols += c;
            }
            // Groups with fewer than nKz columns are left unmerged. merge[lowest] = top is the
            // sole mark of a group; the frontals between keep -1 and are jumped over during the
            // rebuild.
            if (cols >= nKz) {
                merge[lowest] = top;
                if (level() >= 1)
                    std::printf("J=%d Created supnode (%d,%d) density = %8.1f\n", lowest, cols,
                                nL(top), density);
            }
            top = lowest - 1;
        } while (top - s >= nKz);
    };
    int s = -1;
    for (int J = 0; J < N; ++J) {
        // Sorting comes before parentOf, which takes the first entry after the pivots as the
        // smallest update row.
        std::sort(iLU + iLUhd[J], iLU + iLUhd[J + 1]);
        const int P = parentOf(J, npiv, iLUhd, iLU, supnum);
        // A chain is broken just below lastPartTop even if the parent is the next frontal.
        // Otherwise a group could join columns from both sides of the cut between the last part
        // and the others.
        const bool goesOn = P == J + 1 && P != lastPartTop;
        if (s < 0) {
            // A chain may start only at a frontal with at least nJy update rows; later members of
            // the chain need not reach that height.
            if (nL(J) >= nJy && goesOn) s = J;
            continue;
        }
        if (goesOn) continue;
        if (P == lastPartTop && level() >= 1)
            std::printf("P == J+1, but break P(%d) = lastPartTop (%d) \n", P, lastPartTop);
        cutChain(s, J);
        s = -1;
    }
    if (s >= 0) cutChain(s, N - 1);
    if (nparts >= 2 && N > 0) {
        int lastNodeTop = -1;
        for (int J = 0; J < N; ++J)
            if (merge[J] == N - 1) lastNodeTop = J;
        if (N - 1 == lastPartTop) lastNodeTop = N - 1;  // the last part is one frontal already
        bool force = false;
        if (lastNodeTop < 0) {
            std::printf("no amalgamation to last supernode exist\n");
            force = true;
        } else if (lastNodeTop <= lastPartTop) {
            std::printf("amalgSupNode:lastNodeTop = %d , lastPartTop = %d, no more amalgamation "
                        "required \n",
                        lastNodeTop, lastPartTop);
            if (lastNodeTop < lastPartTop)
                std::printf("Impossible( lastNodeTop < lastPartTop ), check required\n");
        } else {
            std::printf("amalgSupNode:lastNodeTop = %d , lastPartTop = %d, more amalgamation "
                        "required \n",
                        lastNodeTop, lastPartTop);
            force = true;
        }
        // The last part has to end up as a single frontal. When the density rule did not achieve
        // this, the groups found inside the part are dropped and lastPartTop..N-1 is merged
        // regardless of density.
        if (force && lastPartTop >= 0) {
            for (int J = lastPartTop + 1; J < N; ++J) merge[J] = -1;
            merge[lastPartTop] = N - 1;
        }
    }
    // Rebuild the lists in place: a group's list never starts after its
    // first member's old list, and its update rows never move forward.
    std::vector<int64_t> oldHd(iLUhd, iLUhd + N + 1);
    std::vector<int> oldPiv(npiv, npiv + N);
    int g = 0;
    int64_t w = 0;
    for (int J = 0; J < N;) {
        const int T = merge[J] >= 0 ? merge[J] : J;
        const int first = bhd[J], end = bhd[T + 1];
        iLUhd[g] = w;
        npiv[g] = end - first;
        // Update rows of T first into a small buffer when they could be
        // overwritten by the pivot run.
        const int64_t uFrom = oldHd[T] + oldPiv[T];
        const int64_t uTo = oldHd[T + 1];
        std::vector<int> upd(iLU + uFrom, iLU + uTo);
        // The merged list is the run of the group's columns followed by the update rows of its top
        // member. The rows of lower members are covered by these, because along a parent chain
        // they are either columns of the group or rows of the top. Groups of 2 and 3 columns under
        // a top with 4 update rows give 5 + 4 = 9 entries.
        for (int c = first; c < end; ++c) iLU[w++] = c;
        for (int r : upd) iLU[w++] = r;
        ++g;
        J = T + 1;
    }
    iLUhd[g] = w;
    newN = g;
    if (level() >= 1) std::printf("N changed from %d to %d\n", N, newN);
}

// Replaces the column numbers in partition by frontal numbers, in place, and checks that the parts
// can be worked on separately. partition needs nparts + 1 entries. The lists in iLU are sorted on
// the way.
void genPartition(int N, int n, const int* bhd, const int* supnum, int nparts, int* partition,
                  const int64_t* iLUhd, int* iLU) {
    (void)bhd;
    if (n == 0) {
        partition[0] = 0;
        if (nparts >= 1) partition[1] = 0;
        return;
    }
    for (int p = 0; p < nparts; ++p) {
        const int c = partition[p];
        partition[p] = supnum[c];
        // A cut must fall on the first column of a frontal. With bhd = {0, 2, 4, 7}, a cut at
        // column 4 becomes frontal 2, while column 5 shares its frontal with column 4 and ends the
        // program.
        if (c > 0 && supnum[c - 1] == supnum[c]) {
            char line[200];
            std::snprintf(line, sizeof line,
                          "genPartition: supernode cross the partitioning.\ntopPart = %d "
                          "supnum[topPart-1] = %d supnum[topPart] = %d\n",
                          c, supnum[c - 1], supnum[c]);
            stop(line);
        }
    }
    partition[nparts] = supnum[n - 1] + 1;
    if (nparts > 1) {
        std::printf("genPartition: nparts = %d\n", nparts);
        for (int p = 0; p < nparts; ++p)
            std::printf("genPartition: part #%d  %d...%d\n", p, partition[p],
                        partition[p + 1] - 1);
    }
    std::vector<int> part(N, 0);
    for (int p = 0; p < nparts; ++p)
        for (int K = partition[p]; K < partition[p + 1]; ++K) part[K] = p;
    for (int K = 0; K < N; ++K) {
        std::sort(iLU + iLUhd[K], iLU + iLUhd[K + 1]);
        const int nPB = bhd[K + 1] - bhd[K];
        const int64_t first = iLUhd[K] + nPB;
        if (first >= iLUhd[K + 1]) continue;
        const int P = supnum[iLU[first]];
        // The parent of a frontal has to be in the same part or in the last one. Looking at the
        // first update row is enough to find that parent, since the list has just been sorted.
        if (part[P] != part[K] && part[P] != nparts - 1) {
            stop("# Partition ERROR\n");
        }
    }
}

// Marks children of the last frontal whose updates p1NumFact gathers in BFront and applies
// together: 0 means an ordinary frontal, 1 a gathered one, and -1 the one that also triggers the
// joint update. partition must already hold frontal numbers, as genPartition leaves them.
void genBrotherFrontal(int nparts, const int* partition, int N, const int* bhd,
                       const int* supnum, const int* npiv, const int64_t* iLUhd, const int* iLU,
                       int* genFrontal, int64_t& lenBFront) {
    (void)bhd;
    lenBFront = 0;
    for (int K = 0; K < N; ++K) genFrontal[K] = 0;
    if (N == 0) return;
    const int root = N - 1;
    auto nL = [&](int K) { return static_cast<int>(iLUhd[K + 1] - iLUhd[K]) - npiv[K]; };
    // The joint update goes into the pivot block of the root and nowhere else, so it is given up
    // when the root has update rows of its own.
    if (nL(root) > 0) {
        if (level() >= 1) {
            std::printf("igreatP = %d, but, it is has LU part, abandoned making brother frontal\n",
                        root);
            std::printf("NO Brother Frontal constructed\n");
        }
        return;
    }
    const int BFrateCrit = 80;
    if (level() >= 1) std::printf("BFrateCrit = %d\n", BFrateCrit);
    const int r = npiv[root];
    int nBFCol = 0;
    int64_t nBFColDim = 0;
    double blocks = 0;
    for (int K = 0; K < root; ++K) {
        if (parentOf(K, npiv, iLUhd, iLU, supnum) != root) continue;
        // A child qualifies when its update rows cover more than 80 percent of the root's columns,
        // tested in integers. With r = 100, 80 rows fail (8000 > 8000 is false) and 81 pass.
        if (100 * static_cast<int64_t>(nL(K)) > static_cast<int64_t>(BFrateCrit) * r) {
            genFrontal[K] = 1;
            ++nBFCol;
            nBFColDim += npiv[K];
            blocks += static_cast<double>(nL(K)) * npiv[K];
        }
    }
    int ilast = -1;
    for (int p = 0; p < nparts; ++p) {
        int own = -1;
        // The last marked frontal of a part gets -1, because by then the part's other marked
        // frontals have been gathered. A part with one marked frontal has just the -1.
        for (int K = partition[p]; K < partition[p + 1] && K < N; ++K)
            if (genFrontal[K] != 0) own = K;
        if (own >= 0) {
            genFrontal[own] = -1;
            ilast = own;
        }
    }
    // One column of r entries for each pivot column of the marked frontals. Zero means that
    // nothing was marked.
    lenBFront = static_cast<int64_t>(r) * nBFColDim;
    if (level() >= 1) {
        if (lenBFront == 0) {
            std::printf("NO Brother Frontal constructed\n");
        } else {
            std::printf("Brother Frontal constructed\n");
            std::printf("nBFRow = %d, nBFCol = %d(nBFCol_dim = %lld), ilast = %d denseRate = "
                        "%7.1f\n",
                        r, nBFCol, static_cast<long long>(nBFColDim), ilast,
                        100.0 * blocks / static_cast<double>(lenBFront));
        }
    }
}

// --------------------------------------------------------------- layout

void p1Perm(int verbose, int n, const int* perm, int* ip1pm, int* ip1iv) {
    (void)verbose;
    // perm is 1-based, positions in the factor are 0-based. With perm = {3, 1, 2}, ip1pm = {1, 2,
    // 0} maps an original index less one to its position, and ip1iv = {3, 1, 2} maps a position
    // back to the 1-based original index.
    for (int i = 1; i <= n; ++i) ip1pm[perm[i - 1] - 1] = i - 1;
    for (int i = 1; i <= n; ++i) ip1iv[ip1pm[i - 1]] = i;
}

// Like p1Perm, but with the pivot exchanges taken in between: position i - 1 receives the unknown
// perm[k - 1], where k is read from ipvt through iford. ipvt and iford are addressed from 1, and k
// must run through 1..n without repeats for the inverse to be complete. numPivot counts the
// positions where k differs from i.
void p1PermPiv(int verbose, int n, const int* perm, const int64_t* ipvt, const int* iford,
               int* ip1pm, int* ip1iv) {
    int numPivot = 0;
    for (int i = 1; i <= n; ++i) {
        const int k = static_cast<int>(ipvt[iford[i]]);
        ip1pm[perm[k - 1] - 1] = i - 1;
        if (k != i) ++numPivot;
    }
    if (verbose) std::printf("#p1# numPivot = %d\n", numPivot);
    for (int i = 1; i <= n; ++i) ip1iv[ip1pm[i - 1]] = i;
}

// Splits the update rows into runs that fall into the same target frontal, and sizes the scratch
// for them. jlhd holds run starts counted from the first update row and needs nJ + 1 entries. With
// 2 pivots and update rows in targets 4, 4, 5, jlhd = {0, 2, 3}, lenPBUPD = 2·2 + 1·1 = 5 and
// lenLUUPD = 2·1 = 2.
void p1Targets(int nPB, int nRows, const int* rows, const int* supnum, int& nJ, int* jlhd,
               int64_t& lenPBUPD, int64_t& lenLUUPD) {
    nJ = 0;
    lenPBUPD = lenLUUPD = 0;
    int prev = -1, start = 0;
    for (int q = nPB; q < nRows; ++q) {
        const int J = supnum[rows[q]];
        // Comparing with the previous target is sufficient because the rows are sorted, so that
        // rows of one target are neighbours.
        if (J == prev) continue;
        if (prev >= 0) {
            const int64_t m = q - start;
            lenPBUPD += m * m;
            lenLUUPD += m * (nRows - q);
        }
        jlhd[nJ++] = q - nPB;
        start = q;
        prev = J;
    }
    jlhd[nJ] = nRows - nPB;
    // The last run has no rows below it and thus adds nothing to lenLUUPD.
    if (prev >= 0) {
        const int64_t m = nRows - start;
        lenPBUPD += m * m;
    }
}

namespace {

// Does the work for both layouts in three passes: offsets and column maps, then pivots, then
// workspace maxima. The last pass needs supnum complete, since update rows point to later
// frontals.
void layoutCommon(int verbose, bool pivoting, int n, int N, int64_t lenBFront, const int* npiv,
                  const int64_t* iLUhd, int* iLU, int* pivSize, int* bhd, int* bhdPartition,
                  int* supnum, int64_t* topPB, int64_t* topLU, P1Sizes& sz) {
    sz = P1Sizes();
    int c = 0;
    for (int K = 0; K < N; ++K) {
        const int nPB = npiv[K];
        const int nRows = static_cast<int>(iLUhd[K + 1] - iLUhd[K]);
        const int nL = nRows - nPB;
        bhd[K] = c;
        topPB[K] = sz.lenPB;
        topLU[K] = sz.lenLU;
        sz.lenPB += static_cast<int64_t>(nPB) * nPB;
        sz.lenLU += static_cast<int64_t>(nL) * nPB;
        sz.nPBMax = std::max(sz.nPBMax, nPB);
        sz.nKMax = std::max(sz.nKMax, nRows);
        std::sort(iLU + iLUhd[K], iLU + iLUhd[K + 1]);
        for (int t = 0; t < nPB; ++t) supnum[c + t] = K;
        c += nPB;
    }
    bhd[N] = c;
    sz.leniLU = iLUhd[N];
    // Puts the width back to kP1PanelWidth, the value used for lensLUMax below, so that the panels
    // of p1FactPB fit in sL.
    p1SetBlock50();
    if (!pivoting)
        for (int i = 0; i < n; ++i) pivSize[i] = 1;
    for (int K = 0; K < N; ++K) {
        int64_t inv = 0;
        // On entry the first column of a 2×2 pivot carries 2; its partner is marked -2 here, and
        // the numeric routines rely on that mark. Both columns must lie in the same frontal,
        // because the partner is written without looking at the frontal's end.
        for (int j = bhd[K]; j < bhd[K + 1];) {
            const int s = pivSize[j] == 2 ? 2 : 1;
            if (s == 2) {
                ++sz.nPNot1;
                pivSize[j + 1] = -2;
            }
            sz.nPMax = std::max(sz.nPMax, s);
            // Reserves 1 entry for a 1×1 pivot and 4 for a 2×2 pivot, of which p1FactPB writes 3,
            // the inverse being symmetric.
            inv += s * s;
            j += s;
        }
        sz.lenPBinvMax = std::max(sz.lenPBinvMax, inv);
        sz.lensLUMax = std::max(sz.lensLUMax, static_cast<int64_t>(kP1PanelWidth) * npiv[K]);
    }
    for (int i = 0; i < n; ++i) bhdPartition[i] = 0;
    // To begin with a frontal is one panel: its width stands at its first column and the other
    // columns hold 0. p1Panels can cut it further.
    for (int K = 0; K < N; ++K)
        if (npiv[K] > 0) bhdPartition[bhd[K]] = npiv[K];
    std::vector<int> jl(static_cast<size_t>(sz.nKMax) + 1);
    for (int K = 0; K < N; ++K) {
        const int nPB = npiv[K];
        const int nRows = static_cast<int>(iLUhd[K + 1] - iLUhd[K]);
        const int64_t nL = nRows - nPB;
        int nJ = 0;
        int64_t lp = 0, ll = 0;
        p1Targets(nPB, nRows, iLU + iLUhd[K], supnum, nJ, jl.data(), lp, ll);
        sz.nJLocMax = std::max(sz.nJLocMax, nJ);
        sz.lenPBUPDMax = std::max(sz.lenPBUPDMax, lp);
        sz.lenLUUPDMax = std::max(sz.lenLUUPDMax, ll);
        // sL serves several users in turn, and its size is the largest need: panel width times nPB
        // for the trailing update in p1FactPB, nL times nPB for the update below the pivot block,
        // and lenBFront for p1BrotherUpd.
        sz.lensLUMax = std::max(sz.lensLUMax, nL * nPB);
        sz.lenUpdWkMax = std::max(sz.lenUpdWkMax, nL * nL);
    }
    if (lenBFront > sz.lensLUMax) {
        if (level() >= 1) {
            if (pivoting)
                std::printf("Resize lensLUMax from %lld to %lld for BFront\n",
                            static_cast<long long>(sz.lensLUMax),
                            static_cast<long long>(lenBFront));
            else
                std::printf("Resize lensLUMax from %lld to %lld\n",
                            static_cast<long long>(sz.lensLUMax),
                            static_cast<long long>(lenBFront));
        }
        sz.lensLUMax = lenBFront;
    }
    sz.intStackMax = sz.nJLocMax + 5;
    if (verbose) {
        std::printf("#p1# n %d\n", n);
        std::printf("#p1# N %d\n", N);
        std::printf("#p1# leniLU %lld\n", static_cast<long long>(sz.leniLU));
        std::printf("#p1# lenPB  %lld\n", static_cast<long long>(sz.lenPB));
        std::printf("#p1# lenLU  %lld\n", static_cast<long long>(sz.lenLU));
        std::printf("#p1# lenPBUPDMax %lld\n", static_cast<long long>(sz.lenPBUPDMax));
        std::printf("#p1# lenLUUPDMax %lld\n", static_cast<long long>(sz.lenLUUPDMax));
        std::printf("#p1# lenPBinvMax %lld\n", static_cast<long long>(sz.lenPBinvMax));
        std::printf("#p1# lensLUMax   %lld\n", static_cast<long long>(sz.lensLUMax));
        std::printf("#p1# nKMax       %d\n", sz.nKMax);
        std::printf("#p1# nPBMax      %d\n", sz.nPBMax);
        std::printf("#p1# nPMax       %d\n", sz.nPMax);
        std::printf("#p1# nGenF       %d\n", 0);
        std::printf("#p1# nJLocMax    %d\n", sz.nJLocMax);
        std::printf("#p1# intStackMax %d\n", sz.intStackMax);
        std::printf("#p1# nPNot1      %d\n", pivoting ? sz.nPNot1 : 0);
        std::printf("#p1# lenUpdWkMax %lld\n", static_cast<long long>(sz.lenUpdWkMax));
    }
}

}  // namespace

// Layout for given pivots: pivSize is an input here, with 2 at the first column of a 2×2 pivot.
void p1Layout(int verbose, int n, int N, int64_t lenBFront, const int* npiv, const int64_t* iLUhd,
              int* iLU, int* pivSize, int* bhd, int* bhdPartition, int* supnum,
              const int* genFrontal, int64_t* topPB, int64_t* topLU, P1Sizes& sz) {
    (void)genFrontal;
    layoutCommon(verbose, true, n, N, lenBFront, npiv, iLUhd, iLU, pivSize, bhd, bhdPartition,
                 supnum, topPB, topLU, sz);
}

// Layout without 2×2 pivots: pivSize is filled with 1 and is purely an output.
void p1LayoutNoPiv(int verbose, int n, int N, const int* npiv, int64_t lenBFront,
                   const int64_t* iLUhd, int* iLU, int* pivSize, int* bhd, int* bhdPartition,
                   int* supnum, const int* genFrontal, int64_t* topPB, int64_t* topLU,
                   P1Sizes& sz) {
    (void)genFrontal;
    layoutCommon(verbose, false, n, N, lenBFront, npiv, iLUhd, iLU, pivSize, bhd, bhdPartition,
                 supnum, topPB, topLU, sz);
}

// Cuts the columns of a frontal into panels whose update rows take at most budget bytes, at 8
// bytes per entry. With budget = 800 and 20 update rows, five 1×1 columns fill 800 bytes and the
// sixth starts a new panel. A budget of zero or less leaves the layout's single panels.
void p1Panels(int budget, int N, const int* bhd, int* bhdPartition, const int64_t* iLUhd,
              const int* pivSize) {
    if (budget <= 0) return;
    for (int K = 0; K < N; ++K) {
        const int nPB = bhd[K + 1] - bhd[K];
        const int64_t nL = iLUhd[K + 1] - iLUhd[K] - nPB;
        for (int j = bhd[K]; j < bhd[K + 1]; ++j) bhdPartition[j] = 0;
        int start = bhd[K];
        int64_t acc = 0;
        for (int j = bhd[K]; j < bhd[K + 1];) {
            const int s = pivSize[j] == 2 ? 2 : 1;
            // Testing j > start gives a panel at least one pivot even if that pivot alone exceeds
            // the budget. Steps of s keep both columns of a 2×2 pivot in one panel.
            if (j > start && (acc + s * nL) * 8 > budget) {
                bhdPartition[start] = j - start;
                start = j;
                acc = 0;
            }
            acc += s * nL;
            j += s;
        }
        if (bhd[K + 1] > start) bhdPartition[start] = bhd[K + 1] - start;
    }
}

void p1SetCache2(int cacheSize2) { cacheSize2Setting = cacheSize2; }
void p1SetBlock50() { panelWidth = kP1PanelWidth; }
int p1BlockWidth() { return panelWidth; }
// Number of rows of m doubles that fit in the cache setting, at least 1; -1 means no blocking.
// With the initial 8000 and m = 50 this is 8000 / 8 / 50 = 20.
int p1Cache2Width(int m) {
    if (cacheSize2Setting < 0) return -1;
    return std::max(1, static_cast<int>(cacheSize2Setting * 0.125 / std::max(1, m)));
}

// ---------------------------------------------------------------- entry

int p1AddElem(int row, int col, double value, const P1Data& p, int64_t& pos) {
    // row and col are 1-based and may name either triangle. After the swap the smaller position is
    // the column and the larger the row, which selects the lower triangle.
    int i = p.ip1pm[row - 1], j = p.ip1pm[col - 1];
    if (i > j) std::swap(i, j);
    const int K = p.supnum[i];
    const int nPB = p.bhd[K + 1] - p.bhd[K];
    const int c = i - p.bhd[K];
    if (j - p.bhd[K] < nPB) {
        pos = p.topPB[K] + static_cast<int64_t>(c) * nPB + (j - p.bhd[K]);
        p.PB[pos] += value;
        // One number addresses both arrays: values below lenLU are positions in L, the others
        // positions in PB shifted by lenLU. With lenLU = 100, entry 7 of PB is reported as 107.
        // p1SetA undoes this shift.
        pos += p.sz.lenLU;
        return 0;
    }
    const int64_t nL = p.iLUhd[K + 1] - p.iLUhd[K] - nPB;
    const int* rows = p.iLU + p.iLUhd[K] + nPB;
    for (int64_t q = 0; q < nL; ++q)
        if (rows[q] == j) {
            pos = p.topLU[K] + c * nL + q;
            p.L[pos] += value;
            return 0;
        }
    // The element is not in the frontal's structure; pos is left unchanged and nothing has been
    // added.
    return 10;
}

// Adds the dense blocks, then the optional diagonal, then the elements delivered by the EMIAIJ
// hook. Everything is added onto what PB and L hold, so they have to be zero beforehand if a new
// matrix is to be set, which p1Clear does.
void p1SetA(int mode, const int* invp, const double* diagAdd, P1Data& p) {
    GsAddDenseBlockP1(p);
    if (diagAdd)
        for (int i = 1; i <= p.n; ++i) {
            const int f = p.ip1pm[i - 1];
            const int K = p.supnum[f];
            const int nPB = p.bhd[K + 1] - p.bhd[K];
            const int c = f - p.bhd[K];
            p.PB[p.topPB[K] + static_cast<int64_t>(c) * nPB + c] += diagAdd[invp[i - 1]];
        }
    GsDspsiHooks& h = gs_dspsi_hooks();
    if (!h.emiaij) return;
    for (;;) {
        int i = 0, j = 0, ierr = 0;
        double v = 0.0;
        int64_t at = 0;
        h.emiaij(&i, &j, &v, &at, &ierr);
        // The hook drives the loop by its status: 0 ends it, 1 delivers an element by its indices,
        // and 2 in mode 1 delivers a stored position that needs no search. In other modes 2 is
        // treated like 1.
        if (ierr == 0) break;
        if (ierr == 2 && mode == 1) {
            if (at >= 0 && at < p.sz.lenLU) {
                p.L[at] += v;
                continue;
            }
            if (at >= p.sz.lenLU && at < p.sz.lenLU + p.sz.lenPB) {
                p.PB[at - p.sz.lenLU] += v;
                continue;
            }
            stop("p1SetA: Impossible. stored position outside the blocks\n");
        }
        if (ierr != 1 && ierr != 2) stop("p1SetA: Impossible. status of EMIAIJ\n");
        int64_t pos = 0;
        if (i < 1 || i > p.n || j < 1 || j > p.n || p1AddElem(i, j, v, p, pos) != 0)
            stop("p1SetA: Impossible. element outside the structure\n");
        // In mode 0 the position found is handed back through EMISET. Its encoding is the one the
        // mode 1 branch above decodes, so a later run with the same structure can skip the search
        // in p1AddElem.
        if (mode == 0 && h.emiset) h.emiset(pos);
    }
}

void p1Clear(int64_t lenPB, int64_t lenLU, double* PB, double* L) {
    for (int64_t q = 0; q < lenPB; ++q) PB[q] = 0.0;
    for (int64_t q = 0; q < lenLU; ++q) L[q] = 0.0;
}

// Scales the matrix symmetrically, a(i,j) becoming a(i,j)·dsc(i)·dsc(j), and returns the factors.
// dsc is indexed by the 1-based original number, so it needs n + 1 entries and entry 0 is not set.
void p1ScaleA(double epsscl, const P1Data& p, double* dsc) {
    double sum = 0.0;
    int64_t count = 0;
    for (int K = 0; K < p.N; ++K) {
        const int nPB = p.bhd[K + 1] - p.bhd[K];
        const double* pb = p.PB + p.topPB[K];
        for (int c = 0; c < nPB; ++c)
            for (int r = c; r < nPB; ++r) {
                const double v = std::fabs(pb[c * nPB + r]);
                sum += v;
                if (v >= 1e-15) ++count;
            }
    }
    for (int64_t q = 0; q < p.sz.lenLU; ++q) {
        const double v = std::fabs(p.L[q]);
        sum += v;
        if (v >= 1e-15) ++count;
    }
    // Without any entry of size the matrix keeps its scale.
    const bool none = count == 0;
    // The threshold is epsscl times the mean size of the stored entries. Entries below 1e-15 are
    // left out of the count, so stored zeros do not pull the mean down.
    const double t = none ? 0.0 : sum / static_cast<double>(count) * epsscl;
    for (int K = 0; K < p.N; ++K) {
        const int nPB = p.bhd[K + 1] - p.bhd[K];
        const int64_t nL = p.iLUhd[K + 1] - p.iLUhd[K] - nPB;
        const double* pb = p.PB + p.topPB[K];
        const double* lu = p.L + p.topLU[K];
        for (int c = 0; c < nPB; ++c) {
            double v = std::fabs(pb[c * nPB + c]);
            // A diagonal below the threshold is replaced by the largest entry of its stored
            // column, and by 1 if that is too small as well. This avoids huge factors from tiny
            // diagonals. A diagonal of 4 gives dsc = 0.5 and is scaled to 4·0.5·0.5 = 1.
            if (v < t) {
                for (int r = c; r < nPB; ++r) v = std::max(v, std::fabs(pb[c * nPB + r]));
                for (int64_t q = 0; q < nL; ++q) v = std::max(v, std::fabs(lu[c * nL + q]));
                if (v < t) v = 1.0;
            }
            if (none || !(v > 0.0)) v = 1.0;
            dsc[p.ip1iv[p.bhd[K] + c]] = 1.0 / std::sqrt(v);
        }
    }
    // A separate pass, because the rows of a column belong to later positions whose factors are
    // known only after the first pass has ended.
    for (int K = 0; K < p.N; ++K) {
        const int nPB = p.bhd[K + 1] - p.bhd[K];
        const int64_t nL = p.iLUhd[K + 1] - p.iLUhd[K] - nPB;
        double* pb = p.PB + p.topPB[K];
        double* lu = p.L + p.topLU[K];
        const int* rows = p.iLU + p.iLUhd[K] + nPB;
        for (int c = 0; c < nPB; ++c) {
            const double sc = dsc[p.ip1iv[p.bhd[K] + c]];
            for (int r = c; r < nPB; ++r) pb[c * nPB + r] *= sc * dsc[p.ip1iv[p.bhd[K] + r]];
            for (int64_t q = 0; q < nL; ++q) lu[c * nL + q] *= sc * dsc[p.ip1iv[rows[q]]];
        }
    }
}

// Writes structure and values as text, an array being its name and length followed by one entry
// per line. Values go through %g and so keep six significant digits, which is enough to compare
// but not to restore them. Returns false if the file cannot be opened, written or closed.
bool p1Dump(const char* path, const P1Data& p) {
    FILE* f = std::fopen(path, "w");
    if (!f) return false;
    auto ints = [&](const char* name, const int* a, int64_t count) {
        std::fprintf(f, "%s %lld\n", name, static_cast<long long>(count));
        for (int64_t q = 0; q < count; ++q) std::fprintf(f, "%d\n", a[q]);
    };
    auto longs = [&](const char* name, const int64_t* a, int64_t count) {
        std::fprintf(f, "%s %lld\n", name, static_cast<long long>(count));
        for (int64_t q = 0; q < count; ++q) std::fprintf(f, "%lld\n", static_cast<long long>(a[q]));
    };
    auto doubles = [&](const char* name, const double* a, int64_t count) {
        std::fprintf(f, "%s %lld\n", name, static_cast<long long>(count));
        for (int64_t q = 0; q < count; ++q) std::fprintf(f, "%g\n", a[q]);
    };
    std::fprintf(f, "n %d\n", p.n);
    std::fprintf(f, "N %d\n", p.N);
    longs("iLUhd", p.iLUhd, p.N + 1);
    ints("iLU", p.iLU, p.sz.leniLU);
    ints("bhd", p.bhd, p.N + 1);
    ints("bhdPartition", p.bhdPartition, p.n);
    ints("supnum", p.supnum, p.n);
    ints("genFrontal", p.genFrontal, p.N);
    longs("topPB", p.topPB, p.N);
    longs("topLU", p.topLU, p.N);
    std::fprintf(f, "nJlocMax %d\n", p.sz.nJLocMax);
    ints("pivSize", p.pivSize, p.n);
    doubles("PB", p.PB, p.sz.lenPB);
    doubles("L", p.L, p.sz.lenLU);
    if (p.U) doubles("U", p.U, p.sz.lenLU);
    std::fprintf(f, "lenPBUPDMax %lld\n", static_cast<long long>(p.sz.lenPBUPDMax));
    std::fprintf(f, "lenLUUPDMax %lld\n", static_cast<long long>(p.sz.lenLUUPDMax));
    std::fprintf(f, "lenPBinvMax %lld\n", static_cast<long long>(p.sz.lenPBinvMax));
    std::fprintf(f, "lensLUMax %lld\n", static_cast<long long>(p.sz.lensLUMax));
    std::fprintf(f, "nKMax %d\n", p.sz.nKMax);
    std::fprintf(f, "intStackMax %d\n", p.sz.intStackMax);
    const bool ok = !std::ferror(f);
    // The error flag is taken before fclose, which ends the life of f; the order in this
    // expression closes the file even after a failed write.
    return std::fclose(f) == 0 && ok;
}

// --------------------------------------------------------------- factor

void p1SchurDsyrk(int accumulate, int nPB, int nL, const int* rows, const int* piv,
                  const double* pb, int64_t ldpb, const double* L21, int64_t ldl, double* W,
                  double* C, int64_t ldc, double* diagP, double* diagM) {
    // Forms C -= L21·D·L21ᵀ in the lower triangle, or C = -L21·D·L21ᵀ without accumulate. Columns
    // of 1×1 pivots are scaled by sqrt(|d|) and go through dsyrk in two groups by sign; 2×2 pivots
    // are applied directly.
    if (nL == 0) return;
    int n2 = 0;
    for (int k = 0; k < nPB; ++k)
        if (piv[k] == 2) ++n2;
    // The 2×2 pivots subtract from C before dsyrk runs, so old contents must be cleared first.
    // Without them the first dsyrk call overwrites C by its zero beta.
    if (n2 > 0 && !accumulate)
        for (int c = 0; c < nL; ++c)
            for (int r = c; r < nL; ++r) C[c * ldc + r] = 0.0;
    int p = 0, q = 0;
    for (int k = 0; k < nPB;) {
        const double* l1 = L21 + k * ldl;
        if (piv[k] == 2) {
            const double* l2 = L21 + (k + 1) * ldl;
            const double d11 = pbAt(pb, ldpb, k, k), d21 = pbAt(pb, ldpb, k + 1, k),
                         d22 = pbAt(pb, ldpb, k + 1, k + 1);
            for (int s = 0; s < nL; ++s) {
                const double y1 = d11 * l1[s] + d21 * l2[s];
                const double y2 = d21 * l1[s] + d22 * l2[s];
                double* col = C + s * ldc;
                for (int r = s; r < nL; ++r) col[r] -= y1 * l1[r] + y2 * l2[r];
                if (rows) {
                    splitSign(rows[s], l1[s] * l1[s] * d11, diagP, diagM);
                    splitSign(rows[s], l2[s] * l2[s] * d22, diagP, diagM);
                    splitSign(rows[s], 2.0 * l1[s] * l2[s] * d21, diagP, diagM);
                }
            }
            k += 2;
            continue;
        }
        const double d = pbAt(pb, ldpb, k, k);
        double* w;
        if (d > 0) {
            w = W + static_cast<int64_t>(p++) * nL;
        } else {
            // Positive pivots fill W from the front, the others from the back of the nPB - 2·n2
            // columns, so both groups end up contiguous without a count in advance. For d = 4, -1,
            // 9 the columns are 0, 2, 1, and the negative group starts at column p = 2.
            w = W + static_cast<int64_t>(nPB - 2 * n2 - 1 - q++) * nL;
        }
        const double sd = std::sqrt(std::fabs(d));
        for (int s = 0; s < nL; ++s) {
            w[s] = l1[s] * sd;
            if (rows) splitSign(rows[s], l1[s] * l1[s] * d, diagP, diagM);
        }
        k += 1;
    }
    // Beta must be 1 as soon as C holds something to keep: earlier content, the 2×2 terms or the
    // result of the first call.
    const bool applied = n2 > 0;
    if (p > 0)
        cblas_dsyrk(CblasColMajor, CblasLower, CblasNoTrans, nL, p, -1.0, W, nL,
                    (accumulate || applied) ? 1.0 : 0.0, C, static_cast<int>(ldc));
    if (q > 0)
        cblas_dsyrk(CblasColMajor, CblasLower, CblasNoTrans, nL, q, 1.0,
                    W + static_cast<int64_t>(p) * nL, nL,
                    (accumulate || applied || p > 0) ? 1.0 : 0.0, C, static_cast<int>(ldc));
}

namespace {

// Pivot block of frontal K: left-looking within panels of 50 columns,
// the trailing block updated after each panel.
int p1FactPB(P1Data& p, int K, int64_t& invAt) {
    // Returns 0, 1 if p1RDH rejects a 1×1 pivot, or 2 if p1RDH2 rejects a 2×2 pivot. The pivots
    // stay in pb and their inverses go to PBinv, since p1FactLU and the updates still need D
    // itself. invAt counts the inverse entries written.
    const int nPB = p.bhd[K + 1] - p.bhd[K];
    const int b0 = p.bhd[K];
    double* pb = p.PB + p.topPB[K];
    const int* piv = p.pivSize + b0;
    double* w = p.sL;  // panel width doubles, then W of the trailing update
    for (int a = 0; a < nPB;) {
        int e = std::min(nPB, a + p1BlockWidth());
        // A panel must not end between the two columns of a 2×2 pivot, so it gives up its last
        // column when the next one is a partner.
        if (e < nPB && piv[e] == -2) --e;
        for (int j = a; j < e; ++j) {
            const int pos = b0 + j;
            // Columns before a were applied to this column by the trailing update of earlier
            // panels, so the row product starts at a. The diagonal's accumulators are complete
            // once it has run, just before the pivot is judged.
            rowTimesD(a, j, pb, nPB, j, pb, nPB, piv, w, pos, p.diagP, p.diagM, true);
            // Column j, rows j.. to the end of the block.
            colUpdate(nPB - j, j - a, pb + static_cast<int64_t>(a) * nPB + j, nPB, w,
                      pb + static_cast<int64_t>(j) * nPB + j);
            if (piv[j] == 1) {
                double D = pb[static_cast<int64_t>(j) * nPB + j], Dinv = 0.0;
                if (p1RDH(pos, p.diagP[pos], p.diagM[pos], &D, &Dinv) != 0) return 1;
                // The value is stored back because p1RDH receives D by address and may replace it;
                // the later updates must use the same D as Dinv.
                pb[static_cast<int64_t>(j) * nPB + j] = D;
                p.PBinv[invAt++] = Dinv;
                for (int r = j + 1; r < nPB; ++r) pb[static_cast<int64_t>(j) * nPB + r] *= Dinv;
            } else if (piv[j] == -2) {
                const double a11 = pb[static_cast<int64_t>(j - 1) * nPB + j - 1];
                const double a21 = pb[static_cast<int64_t>(j - 1) * nPB + j];
                const double a22 = pb[static_cast<int64_t>(j) * nPB + j];
                double e11 = 0, e21 = 0, e22 = 0;
                if (p1RDH2(pos - 1, a11, a21, a22, p.diagP[pos - 1], p.diagM[pos - 1],
                           p.diagP[pos], p.diagM[pos], &e11, &e21, &e22) != 0)
                    return 2;
                p.PBinv[invAt++] = e11;
                p.PBinv[invAt++] = e21;
                p.PBinv[invAt++] = e22;
                double* c1 = pb + static_cast<int64_t>(j - 1) * nPB;
                double* c2 = pb + static_cast<int64_t>(j) * nPB;
                for (int r = j + 1; r < nPB; ++r) {
                    const double x1 = c1[r], x2 = c2[r];
                    c1[r] = x1 * e11 + x2 * e21;
                    c2[r] = x1 * e21 + x2 * e22;
                }
            }
        }
        if (e < nPB) {
            // Trailing block: rows and columns e..nPB-1 with the panel's
            // columns; the rows' update terms go to the accumulators.
            int* rows = p.KtoJ;
            for (int r = e; r < nPB; ++r) rows[r - e] = b0 + r;
            p1SchurDsyrk(1, e - a, nPB - e, rows, piv + a,
                         pb + static_cast<int64_t>(a) * nPB + a, nPB,
                         pb + static_cast<int64_t>(a) * nPB + e, nPB, p.sL,
                         pb + static_cast<int64_t>(e) * nPB + e, nPB, p.diagP, p.diagM);
        }
        a = e;
    }
    return 0;
}

// Lower block: L21 := A21 L11⁻ᵀ D⁻¹, column by column.
void p1FactLU(P1Data& p, int K) {
    // Runs after p1FactPB, whose block still holds D on the diagonal. The accumulators are
    // switched off because p1FactPB has already counted the terms of these rows.
    const int nPB = p.bhd[K + 1] - p.bhd[K];
    const int64_t nL = p.iLUhd[K + 1] - p.iLUhd[K] - nPB;
    if (nL == 0) return;
    const double* pb = p.PB + p.topPB[K];
    double* lu = p.L + p.topLU[K];
    const int* piv = p.pivSize + p.bhd[K];
    double* w = p.sL;
    for (int j = 0; j < nPB; ++j) {
        rowTimesD(0, j, pb, nPB, j, pb, nPB, piv, w, 0, nullptr, nullptr, false);
        colUpdate(static_cast<int>(nL), j, lu, nL, w, lu + j * nL);
        if (piv[j] == 1) {
            const double dinv = 1.0 / pb[static_cast<int64_t>(j) * nPB + j];
            for (int64_t q = 0; q < nL; ++q) lu[j * nL + q] *= dinv;
        } else if (piv[j] == -2) {
            const double a11 = pb[static_cast<int64_t>(j - 1) * nPB + j - 1];
            const double a21 = pb[static_cast<int64_t>(j - 1) * nPB + j];
            const double a22 = pb[static_cast<int64_t>(j) * nPB + j];
            // Inverts the symmetric 2×2 pivot. For 2, 1, 3 the determinant is 5 and the inverse is
            // 0.6, -0.2, 0.4. Both old values x1 and x2 are read before either column is
            // overwritten.
            const double det = a11 * a22 - a21 * a21;
            const double e11 = a22 / det, e21 = -a21 / det, e22 = a11 / det;
            double* c1 = lu + (j - 1) * nL;
            double* c2 = lu + j * nL;
            for (int64_t q = 0; q < nL; ++q) {
                const double x1 = c1[q], x2 = c2[q];
                c1[q] = x1 * e11 + x2 * e21;
                c2[q] = x1 * e21 + x2 * e22;
            }
        }
    }
}

// Column-by-column update of one run g of K's update rows (rows
// [q0, q1) of the update rows, a block of width given by the caller).
void p1UpdSmall(P1Data& p, int K, int g, int q0, int q1, const int64_t* pbOff,
                const int64_t* luOff) {
    // Writes the negated update into the scratch of run g: an m by m block for the target's pivot
    // block and a b by m block for the rows below the run. In the square block the columns start
    // at their diagonal, so just the lower triangle is filled.
    const int nPB = p.bhd[K + 1] - p.bhd[K];
    const int nL = static_cast<int>(p.iLUhd[K + 1] - p.iLUhd[K]) - nPB;
    const double* pb = p.PB + p.topPB[K];
    const double* lu = p.L + p.topLU[K];
    const int* piv = p.pivSize + p.bhd[K];
    const int* rows = p.iLU + p.iLUhd[K] + nPB;
    const int s0 = p.jlhd[g], s1 = p.jlhd[g + 1];
    const int m = s1 - s0, b = nL - s1;
    double* w = p.sL;
    // Restricts the requested rows to those of run g; an empty overlap does nothing. A row's
    // diagonal terms are recorded together with its column.
    for (int q = std::max(q0, s0); q < std::min(q1, s1); ++q) {
        rowTimesD(0, nPB, lu, nL, q, pb, nPB, piv, w, rows[q], p.diagP, p.diagM, true);
        const int s = q - s0;
        colUpdate(m - s, nPB, lu + q, nL, w, p.PBUPD + pbOff[g] + static_cast<int64_t>(s) * m + s);
        if (b > 0)
            colUpdate(b, nPB, lu + s1, nL, w, p.LUPD + luOff[g] + static_cast<int64_t>(s) * b);
    }
}

// Copies run g's parts of the dense update (updWk, ld nL) into the scratch.
void p1ScatterUpd(P1Data& p, int nL, int g, const int64_t* pbOff, const int64_t* luOff) {
    // The dense update already carries the minus sign, so it is added here, which leaves the
    // scratch in the same form as p1UpdSmall does. p1Assemble can then treat both alike.
    const int s0 = p.jlhd[g], s1 = p.jlhd[g + 1];
    const int m = s1 - s0, b = nL - s1;
    for (int s = 0; s < m; ++s) {
        const double* src = p.updWk + static_cast<int64_t>(s0 + s) * nL;
        double* dpb = p.PBUPD + pbOff[g] + static_cast<int64_t>(s) * m;
        for (int r = s; r < m; ++r) dpb[r] += src[s0 + r];
        double* dlu = p.LUPD + luOff[g] + static_cast<int64_t>(s) * b;
        for (int r = 0; r < b; ++r) dlu[r] += src[s1 + r];
    }
}

// Adds run g's scratch into its target frontal J.
void p1Assemble(P1Data& p, int K, int g, const int64_t* pbOff, const int64_t* luOff) {
    const int nPBK = p.bhd[K + 1] - p.bhd[K];
    const int nLK = static_cast<int>(p.iLUhd[K + 1] - p.iLUhd[K]) - nPBK;
    const int* rows = p.iLU + p.iLUhd[K] + nPBK;
    const int s0 = p.jlhd[g], s1 = p.jlhd[g + 1];
    const int m = s1 - s0, b = nLK - s1;
    const int J = p.supnum[rows[s0]];
    const int nPBJ = p.bhd[J + 1] - p.bhd[J];
    const int nLJ = static_cast<int>(p.iLUhd[J + 1] - p.iLUhd[J]) - nPBJ;
    const int* rowsJ = p.iLU + p.iLUhd[J];
    const int lenJ = nPBJ + nLJ;
    // Positions in J's list by one merge walk.
    int at = 0;
    // Both lists are ascending, so `at` moves forward only and the walk is linear in their
    // lengths. A row absent from J has no place to go and ends the program.
    for (int r = s0; r < nLK; ++r) {
        while (at < lenJ && rowsJ[at] < rows[r]) ++at;
        if (at == lenJ || rowsJ[at] != rows[r])
            stop("p1Assemble: Impossible. update row missing in the target frontal\n");
        p.KtoJ[r - s0] = at;
    }
    double* pbJ = p.PB + p.topPB[J];
    double* luJ = p.L + p.topLU[J];
    for (int s = 0; s < m; ++s) {
        // Rows of the run are pivot columns of J, so their positions are below nPBJ and address
        // the pivot block. Rows after the run belong to later frontals, hence the shift by nPBJ to
        // address J's part of L.
        const int cj = p.KtoJ[s];
        const double* src = p.PBUPD + pbOff[g] + static_cast<int64_t>(s) * m;
        for (int r = s; r < m; ++r) {
            const int rj = p.KtoJ[r];
            pbJ[static_cast<int64_t>(cj) * nPBJ + rj] += src[r];
        }
        const double* srcL = p.LUPD + luOff[g] + static_cast<int64_t>(s) * b;
        for (int r = 0; r < b; ++r) {
            const int rj = p.KtoJ[m + r] - nPBJ;
            luJ[static_cast<int64_t>(cj) * nLJ + rj] += srcL[r];
        }
    }
}

// Replaces the pivots in PB by their inverses, which p1Solve multiplies by. It has to run after
// p1FactLU and the updates of K, since they read D from the same places. The count check makes
// sure that pivSize was walked the same way as in p1FactPB.
void p1PutInverses(P1Data& p, int K, int64_t written) {
    const int nPB = p.bhd[K + 1] - p.bhd[K];
    double* pb = p.PB + p.topPB[K];
    const int* piv = p.pivSize + p.bhd[K];
    int64_t used = 0;
    for (int j = 0; j < nPB;) {
        if (piv[j] == 2) {
            pb[static_cast<int64_t>(j) * nPB + j] = p.PBinv[used++];
            pb[static_cast<int64_t>(j) * nPB + j + 1] = p.PBinv[used++];
            pb[static_cast<int64_t>(j + 1) * nPB + j + 1] = p.PBinv[used++];
            j += 2;
        } else {
            pb[static_cast<int64_t>(j) * nPB + j] = p.PBinv[used++];
            j += 1;
        }
    }
    if (used != written) {
        char line[96];
        std::snprintf(line, sizeof line, "PBinvptr = %lld, PBinvptr0 = %lld\n",
                      static_cast<long long>(written), static_cast<long long>(used));
        stop(line);
    }
}

// Subtracts the collected brothers' update from P's pivot block.
void p1BrotherUpd(P1Data& p, int nBrothers, int t, int P) {
    // BFront holds the brothers' L rows, one column of length r per pivot column, in the order of
    // BFCol; t is the number of those columns. The lower triangle of P's pivot block receives the
    // update.
    const int r = p.bhd[P + 1] - p.bhd[P];
    if (r == 0) return;
    double* C = p.PB + p.topPB[P];
    int n2 = 0;
    for (int b = 0; b < nBrothers; ++b) {
        const int K = p.BFCol[b];
        for (int j = p.bhd[K]; j < p.bhd[K + 1]; ++j)
            if (p.pivSize[j] == 2) ++n2;
    }
    double* W = p.sL;
    int pc = 0, qc = 0, twoAt = 0, col = 0;
    for (int b = 0; b < nBrothers; ++b) {
        const int K = p.BFCol[b];
        const int nPB = p.bhd[K + 1] - p.bhd[K];
        const double* pb = p.PB + p.topPB[K];
        for (int j = 0; j < nPB;) {
            const double* b1 = p.BFront + static_cast<int64_t>(col) * r;
            if (p.pivSize[p.bhd[K] + j] == 2) {
                const double* b2 = b1 + r;
                const double e11 = pb[static_cast<int64_t>(j) * nPB + j];
                const double e21 = pb[static_cast<int64_t>(j) * nPB + j + 1];
                const double e22 = pb[static_cast<int64_t>(j + 1) * nPB + j + 1];
                // The brothers' pivot blocks hold inverses by now, so D is regained by inverting
                // once more: with E the stored inverse, D = {e22, -e21, e11} / delta. y1 and y2
                // are the columns of B·D.
                const double delta = e11 * e22 - e21 * e21;
                // W is shared by three groups: positive pivots from the front, 2×2 work columns
                // from the back, and the other 1×1 pivots just before the 2·n2 columns kept for
                // these. With t = 5 and one 2×2 pivot, y1 and y2 take columns 4 and 3 and the 1×1
                // pivots share 0 to 2.
                double* y1 = W + static_cast<int64_t>(t - 1 - twoAt) * r;
                double* y2 = W + static_cast<int64_t>(t - 2 - twoAt) * r;
                twoAt += 2;
                for (int i = 0; i < r; ++i) {
                    y1[i] = (b1[i] * e22 - b2[i] * e21) / delta;
                    y2[i] = (b2[i] * e11 - b1[i] * e21) / delta;
                }
                for (int s = 0; s < r; ++s)
                    for (int i = s; i < r; ++i)
                        C[static_cast<int64_t>(s) * r + i] -= b1[i] * y1[s] + b2[i] * y2[s];
                j += 2;
                col += 2;
                continue;
            }
            const double d = 1.0 / pb[static_cast<int64_t>(j) * nPB + j];
            double* w = d > 0 ? W + static_cast<int64_t>(pc++) * r
                              : W + static_cast<int64_t>(t - 2 * n2 - 1 - qc++) * r;
            const double sd = std::sqrt(std::fabs(d));
            for (int i = 0; i < r; ++i) w[i] = sd * b1[i];
            j += 1;
            col += 1;
        }
    }
    if (pc > 0)
        cblas_dsyrk(CblasColMajor, CblasLower, CblasNoTrans, r, pc, -1.0, W, r, 1.0, C, r);
    if (qc > 0)
        cblas_dsyrk(CblasColMajor, CblasLower, CblasNoTrans, r, qc, 1.0,
                    W + static_cast<int64_t>(pc) * r, r, 1.0, C, r);
}

}  // namespace

// Factors frontals K0 to K1 - 1 in ascending order, so that updates from children arrive before a
// parent is eliminated. For a frontal the steps are: find the targets, factor the pivot block,
// form L, compute the update, store the inverses, assemble. Returns 0 or the code of p1FactPB.
int p1NumFact(int K0, int K1, P1Data& p) {
    // The shared state keeps a pointer to p, so p has to outlive its use there.
    gs_state().p1 = &p;
    for (int i = 0; i < p.n; ++i) p.diagP[i] = p.diagM[i] = 0.0;
    for (int64_t q = 0; q < p.sz.lenPBUPDMax; ++q) p.PBUPD[q] = 0.0;
    for (int64_t q = 0; q < p.sz.lenLUUPDMax; ++q) p.LUPD[q] = 0.0;
    for (int64_t q = 0; q < p.lenBFront; ++q) p.BFront[q] = 0.0;
    for (int K = 0; K < p.N; ++K) {
        const int nPB = p.bhd[K + 1] - p.bhd[K];
        const double* pb = p.PB + p.topPB[K];
        for (int c = 0; c < nPB; ++c) {
            // The accumulators start with the original diagonal split by sign, and the updates are
            // then recorded by splitSign in the same manner. Their sum follows the current
            // diagonal, while each alone shows how much has cancelled.
            const double v = pb[static_cast<int64_t>(c) * nPB + c];
            if (v > 0) p.diagP[p.bhd[K] + c] += v;
            else if (v < 0) p.diagM[p.bhd[K] + c] += v;
        }
    }
    // Offsets of the runs in the scratch (at most nKMax runs).
    int64_t* pbOffs = p.runOff;
    int64_t* luOffs = p.runOff + p.sz.nKMax + 1;
    int brotherParent = -1, nBrothers = 0, brotherCols = 0;
    for (int K = K0; K < K1; ++K) {
        const int nPB = p.bhd[K + 1] - p.bhd[K];
        const int nRows = static_cast<int>(p.iLUhd[K + 1] - p.iLUhd[K]);
        const int nL = nRows - nPB;
        const int* rows = p.iLU + p.iLUhd[K];
        int nJ = 0;
        int64_t lp = 0, ll = 0;
        // The scratch is laid out anew for K by prefix sums over its runs. start and cur then
        // bracket the region to be cleared at the end, so the next frontal finds zeros without
        // wiping the whole scratch.
        p1Targets(nPB, nRows, rows, p.supnum, nJ, p.jlhd, lp, ll);
        GsElemPtr start, cur;
        start.base[0] = cur.base[0] = p.PBUPD;
        start.base[1] = cur.base[1] = p.LUPD;
        for (int g = 0; g < nJ; ++g) {
            const int64_t m = p.jlhd[g + 1] - p.jlhd[g];
            const int64_t b = nL - p.jlhd[g + 1];
            pbOffs[g] = cur.pb;
            luOffs[g] = cur.lu;
            cur.pb += m * m;
            cur.lu += m * b;
        }
        int64_t invAt = 0;
        const int rc = p1FactPB(p, K, invAt);
        if (rc != 0) {
            // The scratch is returned to zero before leaving on a rejected pivot too. The frontals
            // already factored stay overwritten.
            start.GsClearRegion(cur);
            return rc;
        }
        p1FactLU(p, K);
        const double* pb = p.PB + p.topPB[K];
        const double* lu = p.L + p.topLU[K];
        if (p.genFrontal[K] == 0) {
            // Small frontals are updated column by column straight into the scratch. From
            // kP1DensePB pivots and kP1DenseL update rows on, the whole update is formed by dsyrk
            // in updWk and then copied out.
            if (nPB < kP1DensePB || nL < kP1DenseL) {
                for (int a = p.bhd[K]; a < p.bhd[K + 1]; ++a) {
                    const int width = p.bhdPartition[a];
                    if (width <= 0) continue;
                    const int block = p1Cache2Width(width);
                    const int step = block < 0 ? std::max(nL, 1) : block;
                    for (int q0 = 0; q0 < nL; q0 += step)
                        for (int g = 0; g < nJ; ++g)
                            if (p.jlhd[g] < q0 + step && p.jlhd[g + 1] > q0)
                                p1UpdSmall(p, K, g, q0, std::min(nL, q0 + step), pbOffs, luOffs);
                }
            } else {
                p1SchurDsyrk(0, nPB, nL, rows + nPB, p.pivSize + p.bhd[K], pb, nPB, lu, nL, p.sL,
                             p.updWk, nL, p.diagP, p.diagM);
                for (int g = 0; g < nJ; ++g) p1ScatterUpd(p, nL, g, pbOffs, luOffs);
            }
        } else {
            const int P = p.supnum[rows[nPB]];
            // First brother of a new collection. BFPos maps a global row to its place in P's list
            // and is -1 for rows that P does not have.
            if (P != brotherParent) {
                brotherParent = P;
                nBrothers = 0;
                brotherCols = 0;
                for (int i = 0; i < p.n; ++i) p.BFPos[i] = -1;
                const int nRowsP = static_cast<int>(p.iLUhd[P + 1] - p.iLUhd[P]);
                for (int t = 0; t < nRowsP; ++t) p.BFPos[p.iLU[p.iLUhd[P] + t]] = t;
            }
            const int r = p.bhd[P + 1] - p.bhd[P];
            const int* piv = p.pivSize + p.bhd[K];
            for (int q = 0; q < nL; ++q) {
                const int at = p.BFPos[rows[nPB + q]];
                if (at < 0) {
                    char line[96];
                    std::snprintf(line, sizeof line, "Impossible. K = %d, iLU[ip] = %d\n", K,
                                  rows[nPB + q]);
                    stop(line);
                }
                // The L rows of K are placed at P's row positions; rows that K lacks keep the zero
                // left from clearing, so they add nothing. The diagonal terms are recorded now,
                // while pb still holds D rather than its inverse.
                for (int c = 0; c < nPB; ++c)
                    p.BFront[static_cast<int64_t>(brotherCols + c) * r + at] = lu[c * nL + q];
                for (int c = 0; c < nPB;) {
                    const double l1 = lu[c * nL + q];
                    const double d11 = pb[static_cast<int64_t>(c) * nPB + c];
                    const int pos = rows[nPB + q];
                    if (piv[c] == 2) {
                        const double l2 = lu[(c + 1) * nL + q];
                        const double d21 = pb[static_cast<int64_t>(c) * nPB + c + 1];
                        const double d22 = pb[static_cast<int64_t>(c + 1) * nPB + c + 1];
                        splitSign(pos, l1 * l1 * d11, p.diagP, p.diagM);
                        splitSign(pos, l2 * l2 * d22, p.diagP, p.diagM);
                        splitSign(pos, 2.0 * l1 * l2 * d21, p.diagP, p.diagM);
                        c += 2;
                    } else {
                        splitSign(pos, l1 * l1 * d11, p.diagP, p.diagM);
                        c += 1;
                    }
                }
            }
            p.BFCol[nBrothers++] = K;
            brotherCols += nPB;
        }
        // The place of this call matters: the updates above read D from PB, while p1BrotherUpd
        // below expects the inverses of K as well.
        p1PutInverses(p, K, invAt);
        if (p.genFrontal[K] == 0) {
            for (int g = 0; g < nJ; ++g) p1Assemble(p, K, g, pbOffs, luOffs);
        } else if (p.genFrontal[K] == -1) {
            const int P = brotherParent;
            const int nPBP = p.bhd[P + 1] - p.bhd[P];
            const int nLP = static_cast<int>(p.iLUhd[P + 1] - p.iLUhd[P]) - nPBP;
            if (nLP != 0) {
                char line[160];
                std::snprintf(line, sizeof line,
                              "Improper Parent choice, Parent' nLU is not zero.\nP = %d "
                              "(nPB=%d,nL=%d)\n",
                              P, nPBP, nLP);
                stop(line);
            }
            p1BrotherUpd(p, nBrothers, brotherCols, P);
            for (int64_t q = 0; q < p.lenBFront; ++q) p.BFront[q] = 0.0;
            brotherParent = -1;
        }
        if (p.genFrontal[K] == 0) start.GsClearRegion(cur);
    }
    return 0;
}

// ----------------------------------------------------------------- solve

void p1Forward(int nPB, const int* piv, const double* pb, double* x) {
    // Solves with the unit lower triangle of a pivot block: columns within a panel, then one block
    // update for the rows below it.
    for (int a = 0; a < nPB;) {
        int e = std::min(nPB, a + p1BlockWidth());
        if (e < nPB && piv[e] == -2) --e;
        for (int j = a; j < e; ++j) {
            // The entry below the first column of a 2×2 pivot belongs to the stored inverse of D,
            // not to L, so the partner row is passed over.
            const int after = piv[j] == 2 ? j + 2 : j + 1;
            const double xj = x[j];
            if (xj == 0.0) continue;
            const double* col = pb + static_cast<int64_t>(j) * nPB;
            for (int r = after; r < e; ++r) x[r] -= col[r] * xj;
        }
        if (e < nPB)
            colUpdate(nPB - e, e - a, pb + static_cast<int64_t>(a) * nPB + e, nPB, x + a, x + e);
        a = e;
    }
}

// Solves with the transposed unit triangle, going through the panels from the end. Values from e
// on are final and enter through dotUpdate before the panel itself is solved.
void p1Backward(int nPB, const int* piv, const double* pb, double* x) {
    for (int e = nPB; e > 0;) {
        int s = std::max(0, e - p1BlockWidth());
        // If the panel would begin at the second column of a 2×2 pivot, it starts one later and
        // the pair goes to the next pass. With 60 columns and width 50, s = 10 becomes 11 when
        // column 10 is a partner.
        if (s > 0 && piv[s] == -2) ++s;
        if (e < nPB)
            dotUpdate(nPB - e, e - s, pb + static_cast<int64_t>(s) * nPB + e, nPB, x + e, x + s);
        for (int j = e - 1; j >= s; --j) {
            const int after = piv[j] == 2 ? j + 2 : j + 1;
            const double* col = pb + static_cast<int64_t>(j) * nPB;
            double sum = 0.0;
            for (int r = after; r < e; ++r) sum += col[r] * x[r];
            x[j] -= sum;
        }
        e = s;
    }
}

// Solves L·D·Lᵀ·x = b in place by a forward, a diagonal and a backward sweep. x is in factor
// order, so the caller applies the permutation and any scaling. work needs room for the largest
// number of update rows.
void p1Solve(const P1Data& p, double* x, double* work) {
    for (int K = 0; K < p.N; ++K) {
        const int nPB = p.bhd[K + 1] - p.bhd[K];
        const int nL = static_cast<int>(p.iLUhd[K + 1] - p.iLUhd[K]) - nPB;
        double* xk = x + p.bhd[K];
        p1Forward(nPB, p.pivSize + p.bhd[K], p.PB + p.topPB[K], xk);
        if (nL == 0) continue;
        const int* rows = p.iLU + p.iLUhd[K] + nPB;
        // The update rows are scattered over x, so they are gathered into work, updated as one
        // dense vector and written back.
        for (int q = 0; q < nL; ++q) work[q] = x[rows[q]];
        colUpdate(nL, nPB, p.L + p.topLU[K], nL, xk, work);
        for (int q = 0; q < nL; ++q) x[rows[q]] = work[q];
    }
    for (int K = 0; K < p.N; ++K) {
        const int nPB = p.bhd[K + 1] - p.bhd[K];
        const double* pb = p.PB + p.topPB[K];
        double* xk = x + p.bhd[K];
        const int* piv = p.pivSize + p.bhd[K];
        for (int j = 0; j < nPB;) {
            // PB holds the inverses of the pivots after p1NumFact, so this step multiplies. Both
            // old values are saved first because each result needs both.
            if (piv[j] == 2) {
                const double e11 = pb[static_cast<int64_t>(j) * nPB + j];
                const double e21 = pb[static_cast<int64_t>(j) * nPB + j + 1];
                const double e22 = pb[static_cast<int64_t>(j + 1) * nPB + j + 1];
                const double x1 = xk[j], x2 = xk[j + 1];
                xk[j] = e11 * x1 + e21 * x2;
                xk[j + 1] = e21 * x1 + e22 * x2;
                j += 2;
            } else {
                xk[j] *= pb[static_cast<int64_t>(j) * nPB + j];
                j += 1;
            }
        }
    }
    // Frontals are taken in descending order: the update rows of K belong to later frontals, whose
    // values must be final before they are gathered.
    for (int K = p.N - 1; K >= 0; --K) {
        const int nPB = p.bhd[K + 1] - p.bhd[K];
        const int nL = static_cast<int>(p.iLUhd[K + 1] - p.iLUhd[K]) - nPB;
        double* xk = x + p.bhd[K];
        if (nL > 0) {
            const int* rows = p.iLU + p.iLUhd[K] + nPB;
            for (int q = 0; q < nL; ++q) work[q] = x[rows[q]];
            dotUpdate(nL, nPB, p.L + p.topLU[K], nL, work, xk);
        }
        p1Backward(nPB, p.pivSize + p.bhd[K], p.PB + p.topPB[K], xk);
    }
}
