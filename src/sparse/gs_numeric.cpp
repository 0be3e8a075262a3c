/*
 * Enters a symmetric matrix into packed supernode columns, factorises it front by front and solves
 * with the factor. nsPointers must run before stmigs, which fills and optionally scales the
 * values. nfgs97 then takes the supernodes in order: nsAssemble builds a front from matrix values
 * and stacked child updates, dgfp97 eliminates what it can, and the remaining triangle and delayed
 * columns go on stacks for the parent. Interchanges are only logged during this loop; nsRemap and
 * nsToPivotOrder afterwards turn the row lists into pivot numbers, which nflesSolve relies on.
 */
#include "sparse/gs_numeric.h"

#include <algorithm>
#include <chrono>
#include <cmath>

#include "prep/trace_units.h"

// One shared set of hooks, null until someone assigns them; the code below tests each hook before
// calling it.
GsNumericSeams& gs_numeric_seams() {
    static GsNumericSeams seams;
    return seams;
}

// Each column is stored from its diagonal down, so it is one shorter than the column before it in
// the supernode. With 2 columns and 4 rows the first takes positions 1..4, the second 5..7, and
// the next supernode starts at 8.
void nsPointers(int ns, int64_t lenns, const int* nschd, const int64_t* irln, const int* jrln,
                int64_t* ipvt, int* indx) {
    (void)lenns;
    (void)jrln;
    int64_t pos = 1;
    for (int k = 1; k <= ns; ++k) {
        int64_t r = irln[k + 1] - irln[k];
        for (int j = nschd[k]; j < nschd[k + 1]; ++j) {
            ipvt[j] = pos;
            pos += r;
            --r;
            indx[j] = k;
        }
    }
}

void nsClearValues(int64_t lencol, double* values) {
    for (int64_t q = 1; q <= lencol; ++q) values[q] = 0.0;
}

void nsAddElem(int i, int j, double value, const int* invp, const int* indx,
               const int64_t* ipvt, const int* nschd, const int64_t* irln, const int* jrln,
               double* values, int& ir) {
    ir = 0;
    int c = invp[i];
    int r = invp[j];
    // Only the lower triangle is stored, so the earlier position becomes the column; (i, j) and
    // (j, i) reach the same place and add up.
    if (c > r) std::swap(c, r);
    const int k = indx[c];
    // A supernode's own columns lead its row list, so skipping c - nschd[k] rows lands on c's
    // diagonal. Offsets from there match offsets from ipvt[c]: with rows 5, 7, 8, 12 for column 5,
    // row 8 goes to ipvt[5] + 2.
    const int64_t first = irln[k] + (c - nschd[k]);
    const int* lo = jrln + first;
    const int* hi = jrln + irln[k + 1];
    // The row list is ascending without repeats: when it runs without a gap
    // (a dense front), r's place follows from its first row.
    const int* at = (lo != hi && hi[-1] - lo[0] == hi - lo - 1)
                        ? (r >= lo[0] && r <= hi[-1] ? lo + (r - lo[0]) : hi)
                        : std::lower_bound(lo, hi, r);
    if (at == hi || *at != r) {
        ir = 10;
        return;
    }
    values[ipvt[c] + (at - lo)] += value;
}

void nsMaxUpdate(int ns, int64_t lenns, int64_t lencol, const int* nschd, const int64_t* irln,
                 const int* jrln, int64_t& margin0) {
    (void)lenns;
    (void)lencol;
    (void)jrln;
    margin0 = 0;
    for (int k = 1; k <= ns; ++k) {
        // The rows left below the supernode's own columns. Columns delayed by pivoting are not
        // counted, so a real update matrix can be larger than this bound.
        const int64_t m = (irln[k + 1] - irln[k]) - (nschd[k + 1] - nschd[k]);
        margin0 = std::max(margin0, m * (m + 1) / 2);
    }
}

// The values must be cleared beforehand, since every source here adds to them. On an invalid
// element it stops with ir = 10, leaving the values partly filled and unscaled.
void stmigs(int n, int ns, int64_t lenns, int64_t lencol, double epsadd, const double* rstab,
            int scalingFlag, double epsscl, double* dsc, const int* nschd, const int* perm,
            const int* invp, const int64_t* irln, const int* jrln, double* values,
            const int* indx, const int64_t* ipvt, GsElementSource& source, int& ir) {
    (void)lenns;
    ir = 0;
    GsNumericSeams& seams = gs_numeric_seams();
    if (seams.add_dense_block) seams.add_dense_block(ns, nschd, irln, jrln, perm, values);
    // rstab goes by ordered index, like ipvt, and is added in unscaled units before any factor is
    // computed.
    if (epsadd > 0.0)
        for (int i = 1; i <= n; ++i) values[ipvt[i]] += rstab[i];
    for (;;) {
        int i = 0, j = 0;
        double v = 0.0;
        int64_t pos = 0;
        const int status = source.next(i, j, v, pos);
        if (status == 0) break;
        // Preset to the error code so that an index out of range, which never reaches nsAddElem,
        // is reported like an entry outside the structure.
        int code = 10;
        if (status == 1) {
            const bool inRange = i >= 1 && i <= n && j >= 1 && j <= n;
            if (inRange)
                nsAddElem(i, j, v, invp, indx, ipvt, nschd, irln, jrln, values, code);
            if (code == 0) continue;
        }
        unit_write(kStdoutUnit, "(a,i8,a,i8,a,1p,d10.3,a)",
                   {ftn_text("stmigs: Invalid element "), ftn_int(i), ftn_text(","), ftn_int(j),
                    ftn_text(","), ftn_real(v),
                    ftn_text(status == 1 ? " from emiaij" : " in emiaij")});
        ir = 10;
        return;
    }
    if (!scalingFlag) return;
    double s = 0.0;
    for (int64_t q = 1; q <= lencol; ++q) s += std::fabs(values[q]);
    // The threshold is relative to the sum of all stored magnitudes, so it follows the size of the
    // matrix.
    const double floor = epsscl * s;
    for (int k = 1; k <= ns; ++k) {
        int64_t r = irln[k + 1] - irln[k];
        for (int j = nschd[k]; j < nschd[k + 1]; ++j, --r) {
            double v = std::fabs(values[ipvt[j]]);
            // A diagonal too small to scale by is replaced by the largest entry of its stored
            // column, and by 1 if that is below the threshold too.
            if (v < floor) {
                v = 0.0;
                for (int64_t q = 0; q < r; ++q) v = std::max(v, std::fabs(values[ipvt[j] + q]));
                if (v < floor) v = 1.0;
            }
            // An all-zero column (or matrix) keeps the factor 1.
            if (v == 0.0) v = 1.0;
            // A diagonal of 4 gives the factor 0.5, and 4 * 0.5 * 0.5 = 1 after scaling.
            dsc[perm[j]] = 1.0 / std::sqrt(v);
        }
    }
    // A separate pass, because an entry needs the factors of both its column and its row, and the
    // row may belong to a later supernode. Scaling at once would also spoil the values the factors
    // are taken from.
    for (int k = 1; k <= ns; ++k) {
        const int64_t base = irln[k];
        int64_t r = irln[k + 1] - irln[k];
        for (int j = nschd[k]; j < nschd[k + 1]; ++j, --r) {
            const double dj = dsc[perm[j]];
            const int64_t rowStart = base + (j - nschd[k]);
            for (int64_t q = 0; q < r; ++q)
                values[ipvt[j] + q] *= dj * dsc[perm[jrln[rowStart + q]]];
        }
    }
}

namespace {

// Packed lower triangle: valid for r >= c only, which is why frontSwap treats the parts around i
// and j separately.
inline double& at(const int64_t* ifa, double* f, int r, int c) { return f[ifa[c] + (r - c)]; }

}  // namespace

// Example with nfront = 5, i = 2, j = 4: the diagonals change places, (3,2) with (4,3), (5,2) with
// (5,4), and (2,1) with (4,1). Entry (4,2) couples the two positions and stays. The part left of i
// includes columns already eliminated, so their factor rows move along.
void frontSwap(int nfront, int i, int j, const int64_t* ifa, double* front) {
    std::swap(at(ifa, front, i, i), at(ifa, front, j, j));
    for (int k = i + 1; k < j; ++k) std::swap(at(ifa, front, k, i), at(ifa, front, j, k));
    for (int r = j + 1; r <= nfront; ++r) std::swap(at(ifa, front, r, i), at(ifa, front, r, j));
    for (int q = 1; q < i; ++q) std::swap(at(ifa, front, i, q), at(ifa, front, j, q));
}

namespace {

// Interchange of front positions f < c with the names' bookkeeping.
int swapPositions(NflesData& d, int nfront, int f, int c, int64_t ipl, int& npm) {
    // Checked before the front is touched, so a full list leaves this interchange wholly undone.
    if (npm >= d.mxnpm) return 20;
    frontSwap(nfront, f, c, d.ifa, d.apl);
    const int gf = d.jplnm[ipl + f - 1];
    const int gc = d.jplnm[ipl + c - 1];
    ++npm;
    d.ipm1[npm] = gf;
    d.ipm2[npm] = gc;
    // The names in jplnm stay where they are; ipvt records which matrix column now sits under each
    // name. Earlier supernodes still use the old meaning until nsRemap applies the logged pairs.
    std::swap(d.ipvt[gf], d.ipvt[gc]);
    return 0;
}

}  // namespace

// Pivots are gathered at the front's leading positions, with f the next free one. Each round tries
// the columns f..nfs in turn, first as a 1×1 pivot and then paired with p, the largest fully
// summed row below, and restarts at f after a success. Rows beyond nfs count in the size tests but
// cannot be pivots, as their columns still await contributions.
int dgfp97(NflesData& d, int nfront, int nfs, int64_t ipl, int& npm, int& kpiv, int& npiv,
           int& twoByTwo) {
    const int64_t* ifa = d.ifa;
    double* A = d.apl;
    auto a_ = [&](int r, int c) -> double& { return A[ifa[c] + (r - c)]; };
    npiv = 0;
    int f = 1;
    while (f <= nfs) {
        bool accepted = false;
        for (int c = f; c <= nfs && !accepted; ++c) {
            double a = a_(c, c);
            double bmag = -1.0, b = 0.0;
            int p = 0;
            for (int q = c + 1; q <= nfs; ++q) {
                const double v = std::fabs(a_(q, c));
                if (v > bmag) {
                    bmag = v;
                    b = a_(q, c);
                    p = q;
                }
            }
            double go = 0.0;
            for (int r = nfs + 1; r <= nfront; ++r) go = std::max(go, std::fabs(a_(r, c)));
            // Column c's entries left of its diagonal lie in row c of the packed triangle. Those
            // before f are finished factor entries and are left out.
            for (int q = f; q < c; ++q) go = std::max(go, std::fabs(a_(c, q)));
            const double g = std::max(std::fabs(b), go);
            // A near-zero column is judged in the matrix's own units: on
            // scaled values each entry is divided by its two factors, so
            // scaling never turns a sound pivot into a shifted one. The
            // shift is made in those units too, like rstab, which is added
            // before the scaling.
            double mx = std::max(std::fabs(a), g);
            double sc2 = 1.0;
            // Only the leading candidate is tested for a shift, so a column is not modified merely
            // because the search passes over it.
            if (c == f && d.dsc) {
                auto scaleAt = [&](int r) { return d.dsc[d.perm[d.ipvt[d.jplnm[ipl + r - 1]]]]; };
                const double sf = scaleAt(f);
                sc2 = sf * sf;
                mx = std::fabs(a) / sc2;
                for (int r = f + 1; r <= nfront; ++r)
                    mx = std::max(mx, std::fabs(a_(r, f)) / (sf * scaleAt(r)));
            }
            if (c == f && mx < d.epsadd) {
                const int i = static_cast<int>(d.ipvt[d.jplnm[ipl + f - 1]]);
                double add;
                // The sign of rstab picks the kind of shift: columns with a positive entry get a
                // positive addition, others a negative one that is also booked in rstab.
                if (d.rstab[i] > 0.0) {
                    add = 0.2;
                    GsCountDiagonalAdd();
                } else {
                    add = -d.epsadd;
                    d.rstab[i] += add;
                    GsCountConstraintAdd();
                }
                // Scaled values carry the factor twice on the diagonal, so a shift in matrix units
                // is multiplied by sc2.
                a_(c, c) += add * sc2;
                a = a_(c, c);
                if (d.printFlag)
                    unit_write(kStdoutUnit, "(1x,a,a,i10,a,1p,e24.16,a,1p,e24.16)",
                               {ftn_text("dgfp97: add "), ftn_text("D["), ftn_int(i),
                                ftn_text("] = "), ftn_real(mx), ftn_text(" addsml/mdl = "),
                                ftn_real(add)});
            }
            // The pivot must exceed u times the largest other entry of its column, which bounds
            // the multipliers by 1/u. With u = 0.01 and g = 5 it has to be above 0.05.
            if (std::fabs(a) >= d.eps && std::fabs(a) > d.u * g) {
                // 1×1 pivot at c.
                if (c != f) {
                    const int rc = swapPositions(d, nfront, f, c, ipl, npm);
                    if (rc != 0) return rc;
                }
                const double dv = a_(f, f);
                // The update needs the undivided column, so the division waits until all trailing
                // columns are done. With pivot 2 and entries 4 and 6 below it, the first trailing
                // column loses 8 and 12, and the stored multipliers become 2 and 3.
                for (int r = f + 1; r <= nfront; ++r) {
                    const double lr = a_(r, f) / dv;
                    if (lr == 0.0) continue;
                    double* col = &a_(r, r);
                    const double* src = &a_(r, f);
                    for (int s = 0; s <= nfront - r; ++s) col[s] -= src[s] * lr;
                }
                for (int r = f + 1; r <= nfront; ++r) a_(r, f) /= dv;
                ++npiv;
                ++kpiv;
                d.ipknd[kpiv] = 1;
                d.iford[kpiv] = d.jplnm[ipl + f - 1];
                f += 1;
                accepted = true;
                continue;
            }
            // The last fully summed column has no partner below it.
            if (p == 0) continue;
            const double dd = a_(p, p);
            const double det = a * dd - b * b;
            const double s = std::max(std::fabs(a), std::fabs(dd)) + std::fabs(b);
            // Written as a negated comparison so that an all-zero block, where 0/0 gives NaN, is
            // rejected too.
            if (!(std::fabs(det) / s > d.eps)) continue;
            // The same threshold idea for a pair: t must exceed every entry outside the block in
            // both columns. For a = dd = 0, b = 2 and u = 0.01, det = -4 and s = 2, so t = 200.
            const double t = std::fabs(det) / (d.u * s);
            if (!(t > go)) continue;
            // Collects what go left out: column p below its diagonal, the other fully summed rows
            // of column c, and row p to the left, without b itself.
            double g2 = 0.0;
            for (int r = p + 1; r <= nfront; ++r) g2 = std::max(g2, std::fabs(a_(r, p)));
            for (int q = c + 1; q <= nfs; ++q)
                if (q != p) g2 = std::max(g2, std::fabs(a_(q, c)));
            for (int q = f; q < p; ++q)
                if (q != c) g2 = std::max(g2, std::fabs(a_(p, q)));
            if (!(t > g2)) continue;
            // 2×2 pivot (c, p) moved to (f, f+1).
            if (c != f) {
                const int rc = swapPositions(d, nfront, f, c, ipl, npm);
                if (rc != 0) return rc;
            }
            // The first interchange cannot have moved p, since p > c >= f.
            if (p != f + 1) {
                const int rc = swapPositions(d, nfront, f + 1, p, ipl, npm);
                if (rc != 0) return rc;
            }
            const double a11 = a_(f, f), a21 = a_(f + 1, f), a22 = a_(f + 1, f + 1);
            const double dt = a11 * a22 - a21 * a21;
            // The inverse of the block is kept in place of the block, so the solve multiplies by
            // it instead of dividing.
            const double e11 = a22 / dt, e21 = -a21 / dt, e22 = a11 / dt;
            // Both columns are about to be overwritten by multipliers, while the trailing update
            // still needs the original entries.
            for (int r = f + 2; r <= nfront; ++r) {
                d.wt1[r] = a_(r, f);
                d.wt2[r] = a_(r, f + 1);
            }
            for (int r = f + 2; r <= nfront; ++r) {
                const double l1 = d.wt1[r] * e11 + d.wt2[r] * e21;
                const double l2 = d.wt1[r] * e21 + d.wt2[r] * e22;
                a_(r, f) = l1;
                a_(r, f + 1) = l2;
            }
            for (int r = f + 2; r <= nfront; ++r) {
                const double w1 = d.wt1[r], w2 = d.wt2[r];
                if (w1 == 0.0 && w2 == 0.0) continue;
                double* col = &a_(r, r);
                const double* l1 = &a_(r, f);
                const double* l2 = &a_(r, f + 1);
                for (int s2 = 0; s2 <= nfront - r; ++s2) col[s2] -= w2 * l2[s2] + w1 * l1[s2];
            }
            a_(f, f) = e11;
            a_(f + 1, f) = e21;
            a_(f + 1, f + 1) = e22;
            npiv += 2;
            ++twoByTwo;
            // The kinds 2 and 0 mark the first and second column of a pair; nflesSolve uses the 2
            // to treat both together.
            d.ipknd[kpiv + 1] = 2;
            d.ipknd[kpiv + 2] = 0;
            d.iford[kpiv + 1] = d.jplnm[ipl + f - 1];
            d.iford[kpiv + 2] = d.jplnm[ipl + f];
            kpiv += 2;
            f += 2;
            accepted = true;
        }
        // No remaining column passes, so f..nfs stay uneliminated; nfgs97 delays them to the
        // parent.
        if (!accepted) break;
    }
    return 0;
}

// Walks backwards so that, when supernode K - 1 is rewritten, map holds exactly the interchanges
// made after it. Within a supernode the pairs are also taken last to first, which composes them in
// the order they were made. If supernode 2 exchanged names 5 and 7, a 5 in supernode 1's list
// becomes 7.
void nsRemap(NflesData& d, int N) {
    int* map = d.remap;
    for (int g = 1; g <= d.n; ++g) map[g] = g;
    for (int K = N; K >= 2; --K) {
        for (int t = d.ipmhd[K + 1] - 1; t >= d.ipmhd[K]; --t)
            std::swap(map[d.ipm1[t]], map[d.ipm2[t]]);
        for (int64_t q = d.iplhd[K - 1]; q < d.iplhd[K]; ++q) d.jplnm[q] = map[d.jplnm[q]];
    }
}

// Needs all n entries of iford, hence a completed factorisation, and must follow nsRemap: the
// logged pairs refer to names, not pivot numbers, and both routines use the same scratch array.
void nsToPivotOrder(NflesData& d, int N) {
    int* inv = d.remap;
    for (int t = 1; t <= d.n; ++t) inv[d.iford[t]] = t;
    for (int64_t q = 1; q < d.iplhd[N + 1]; ++q) d.jplnm[q] = inv[d.jplnm[q]];
}

namespace {

// Assembles the front of supernode k at the factor position: the own
// columns from the matrix values, then the children's update matrices.
// Answers 0 or 17 (the front would reach matrix values not yet consumed).
int nsAssemble(NflesData& d, int k, int nd, int nfront, int64_t ipl, int64_t& mpos,
               int sp, int64_t& needed) {
    const int64_t* ifa = d.ifa;
    double* A = d.apl;
    const int64_t flen = ifa[nfront + 1] - ifa[1];
    const int64_t last = ifa[1] + flen - 1;
    // The factor grows towards the matrix values in the same array, and the next unread value is
    // at offset + mpos. A front ending at 120 with that value at 118 overlaps by 3, which is the
    // number reported.
    if (last >= d.offset + mpos) {
        needed = last - (d.offset + mpos) + 1;
        return 17;
    }
    for (int64_t q = ifa[1]; q <= last; ++q) A[q] = 0.0;
    const int ncol = d.nschd[k + 1] - d.nschd[k];
    const int64_t r = d.irln[k + 1] - d.irln[k];
    for (int t = 1; t <= ncol; ++t) {
        // Delayed columns occupy the first nd positions, so the supernode's own columns start
        // after them.
        const int l = nd + t;
        const int64_t cnt = r - t + 1;
        const double* src = d.apl + d.offset + mpos;
        double* dst = A + ifa[l];
        for (int64_t q = 0; q < cnt; ++q) dst[q] = src[q];
        mpos += cnt;
    }
    // The lowest stack slot of this supernode's children, which extend up to sp; 0 means there are
    // none.
    const int lo = d.nsasm[k];
    if (lo == 0) return 0;
    // Delayed names of the children lie just above the delayed-index stack's
    // top, in stack order.
    int64_t delayedAt = 0;
    for (int s = lo; s <= sp; ++s) {
        // A negative start marks an update already added into a brother's entry. Such a slot has
        // no delayed columns, so delayedAt stays in step.
        if (d.ndstk[s] < 0) continue;
        const int ch = d.nstk[s];
        const int dc = d.nfstk[s];
        int m = 0;
        for (int t = 1; t <= dc; ++t) d.ifind[++m] = d.indx[d.jplnm[ipl + delayedAt + t - 1]];
        delayedAt += dc;
        // nsnum counts positions within the parent's own rows, so nd shifts them past the delayed
        // columns.
        for (int64_t q = d.nshd[ch]; q < d.nshd[ch + 1]; ++q) d.ifind[++m] = nd + d.nsnum[q];
        const double* u = d.dstk + d.ndstk[s];
        for (int cc = 1; cc <= m; ++cc) {
            // The child's packed triangle is read straight through, so ifind must ascend for each
            // entry to land in the front's lower triangle.
            const int C = d.ifind[cc];
            double* col = A + ifa[C] - C;
            for (int rr = cc; rr <= m; ++rr) col[d.ifind[rr]] += *u++;
        }
    }
    return 0;
}

}  // namespace

// On a nonzero answer the loop stops at once, so the row lists are neither remapped nor renumbered
// and the counts set at the end stay 0.
int nfgs97(NflesData& d, NflesResult& res) {
    const auto t0 = std::chrono::steady_clock::now();
    res = NflesResult();
    const int n = d.n;
    for (int i = 1; i <= n; ++i) {
        d.ipvt[i] = i;
        d.narem[i] = 0;
    }
    d.narem[n + 1] = 0;
    int64_t p = 1;      // factor position
    int64_t ipl = 1;    // structure position
    int64_t mpos = 1;   // next matrix value not yet consumed
    int64_t dtop = 1;   // next free position of the dense stack
    int nls = 0;        // delayed-index stack top
    int sp = 0;
    int npm = 0;
    int kpiv = 0;
    int N = 0;
    for (int k = 1; k <= d.ns; ++k) {
        const int c0 = d.nschd[k];
        const int lastCol = d.nschd[k + 1] - 1;
        const int ncol = lastCol - c0 + 1;
        const int64_t rows = d.irln[k + 1] - d.irln[k];
        const int nd = d.narem[c0];
        const int64_t nfront64 = nd + rows;
        // 1. Front list: delayed columns first, then the supernode's rows.
        if (ipl + nfront64 - 1 > d.strCap) {
            res.needed = ipl + nfront64 - 1;
            return 13;
        }
        if (nfront64 > d.mxna) {
            res.needed = nfront64;
            return 14;
        }
        const int nfront = static_cast<int>(nfront64);
        const int nfs = nd + ncol;
        // The children pushed their delayed names last, so the top nd entries belong to this front
        // and are popped here.
        nls -= nd;
        for (int t = 1; t <= nd; ++t) d.jplnm[ipl + t - 1] = d.jfstk[nls + t];
        for (int64_t q = 0; q < rows; ++q) d.jplnm[ipl + nd + q] = d.jrln[d.irln[k] + q];
        // 2. Local positions and column starts.
        for (int l = 1; l <= nfront; ++l) d.indx[d.jplnm[ipl + l - 1]] = l;
        // For nfront = 3 at p = 10 the column starts are 10, 13 and 15, with 16 as end mark, so
        // flen is 6.
        d.ifa[1] = p;
        for (int l = 1; l <= nfront; ++l) d.ifa[l + 1] = d.ifa[l] + (nfront - l + 1);
        const int64_t flen = d.ifa[nfront + 1] - p;
        if (p + flen - 1 > d.facCap) {
            res.needed = p + flen - 1;
            return 11;
        }
        res.frontPeak = std::max(res.frontPeak, nfront);
        res.frontEnd = std::max(res.frontEnd, p + flen - 1);
        // 3. Assembly; the children's stack entries are then released.
        int64_t needed = 0;
        if (nsAssemble(d, k, nd, nfront, ipl, mpos, sp, needed) != 0) {
            res.needed = needed;
            return 17;
        }
        if (d.nsasm[k] != 0) {
            // The first child holding its own matrix has the lowest start, so resetting dtop to it
            // frees all the children's space.
            for (int s = d.nsasm[k]; s <= sp; ++s)
                if (d.ndstk[s] >= 0) {
                    dtop = d.ndstk[s];
                    break;
                }
            sp = d.nsasm[k] - 1;
        }
        // 4. Partial factorisation.
        const int npmStart = npm;
        int npiv = 0;
        if (dgfp97(d, nfront, nfs, ipl, npm, kpiv, npiv, res.twoByTwo) != 0) {
            res.needed = d.mxnpm + 1;
            return 16;
        }
        // 5. Update matrix: merged into a brother's entry or copied on the stack.
        p = d.ifa[npiv + 1];
        // p now stands just past the eliminated columns, where the update triangle begins. The
        // next front is assembled from there, so the triangle must be saved first. m includes the
        // delayed columns.
        const int m = nfront - npiv;
        const int64_t usize = static_cast<int64_t>(m) * (m + 1) / 2;
        bool merged = false;
        // Merging is possible when neither supernode has delayed columns and both updates have the
        // same order. The sum then takes no more stack space, and start stays -1 for nsAssemble to
        // skip.
        if (d.brotherFlag && d.ibrth[c0] != 0 && ncol == 1 && sp > 0 && npiv == nfs &&
            d.ndstk[sp] >= 0 && d.nfstk[sp] == 0) {
            const int top = d.nstk[sp];
            const int topLast = d.nschd[top + 1] - 1;
            const int64_t topRows = d.irln[top + 1] - d.irln[top];
            const int topCols = d.nschd[top + 1] - d.nschd[top];
            if (d.ibrth[topLast] == d.ibrth[c0] && topRows - topCols == m) {
                const double* src = d.apl + p;
                double* dst = d.dstk + d.ndstk[sp];
                for (int64_t q = 0; q < usize; ++q) dst[q] += src[q];
                merged = true;
            }
        }
        int64_t start = -1;
        if (!merged) {
            if (dtop + usize - 1 > d.dstkCap) {
                res.needed = dtop + usize - 1;
                return 12;
            }
            const double* src = d.apl + p;
            double* dst = d.dstk + dtop;
            for (int64_t q = 0; q < usize; ++q) dst[q] = src[q];
            start = dtop;
            dtop += usize;
            res.dstkPeak = std::max(res.dstkPeak, dtop - 1);
        }
        // 6. Delayed columns go to the parent.
        const int delayed = nfs - npiv;
        if (delayed > 0) {
            const int parent = d.parnt[lastCol];
            // A root has no parent to take its leftover columns, so the factorisation cannot be
            // completed.
            if (parent > n || parent < 1) {
                res.failCol = static_cast<int>(d.ipvt[d.jplnm[ipl + npiv]]);
                return 30;
            }
            if (nls + delayed > d.mxnls) {
                res.needed = nls + delayed;
                return 15;
            }
            for (int t = 1; t <= delayed; ++t) d.jfstk[nls + t] = d.jplnm[ipl + npiv + t - 1];
            nls += delayed;
            res.nlsPeak = std::max(res.nlsPeak, nls);
            // Counted at the parent's first column, where its front reads nd.
            d.narem[parent] += delayed;
        }
        ++sp;
        d.nstk[sp] = k;
        d.ndstk[sp] = start;
        d.nfstk[sp] = delayed;
        // 7. Record the supernode.
        if (npiv > 0) {
            // Only supernodes with a pivot are recorded. Otherwise ipl stays put and the list is
            // overwritten by the next front, its delayed names being already in jfstk.
            ++N;
            d.infct[N] = npiv;
            d.iplhd[N] = ipl;
            d.ipmhd[N] = npmStart + 1;
            d.ipmlj[k] = N;
            ipl += nfront;
        } else {
            d.ipmlj[k] = 0;
        }
    }
    // End marks: the list and interchange ranges of supernode K are read up to the entry of K + 1.
    d.iplhd[N + 1] = ipl;
    d.ipmhd[N + 1] = npm + 1;
    res.npmPeak = npm;
    nsRemap(d, N);
    res.N = N;
    res.nonzL = p - 1;
    res.nonzLstr = ipl - 1;
    nsToPivotOrder(d, N);
    const double secs =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    if (gs_numeric_seams().stat_add_time) gs_numeric_seams().stat_add_time("nfgs97", secs);
    return 0;
}

// Forward, block diagonal and backward sweeps, in that order; the forward one also fills posdiag
// for the other two. With jplnm in pivot order, the row names index x directly.
void nflesSolve(int N, const int* infct, int n, const int64_t* iplhd, const int* jplnm,
                const double* apl, const int* ipknd, double* x, int64_t* posdiag) {
    int64_t pos = 1;
    for (int K = 1; K <= N; ++K) {
        const int* L = jplnm + iplhd[K] - 1;  // L[1..len]
        const int len = static_cast<int>(iplhd[K + 1] - iplhd[K]);
        for (int t = 1; t <= infct[K]; ++t) {
            const int j = L[t];
            posdiag[j] = pos;
            // In the first column of a pair the entry below the diagonal belongs to the inverted
            // block, not to the multipliers, so it is skipped.
            const int skip = ipknd[j] == 2 ? 2 : 1;
            const double xj = x[j];
            if (xj != 0.0)
                for (int u = t + skip; u <= len; ++u) x[L[u]] -= apl[pos + (u - t)] * xj;
            pos += len - t + 1;
        }
    }
    for (int i = 1; i <= n; ++i) {
        // A pair is multiplied by its stored inverse and takes two steps of i. Both old values are
        // read first, since each result needs both.
        if (ipknd[i] == 2) {
            const double e11 = apl[posdiag[i]], e21 = apl[posdiag[i] + 1];
            const double e22 = apl[posdiag[i + 1]];
            const double x1 = x[i], x2 = x[i + 1];
            x[i] = e11 * x1 + e21 * x2;
            x[i + 1] = e21 * x1 + e22 * x2;
            ++i;
        } else {
            x[i] /= apl[posdiag[i]];
        }
    }
    // Supernodes and columns run in reverse, so each x[L[u]] read here is already final.
    for (int K = N; K >= 1; --K) {
        const int* L = jplnm + iplhd[K] - 1;
        const int len = static_cast<int>(iplhd[K + 1] - iplhd[K]);
        for (int t = infct[K]; t >= 1; --t) {
            const int j = L[t];
            const int64_t pj = posdiag[j];
            const int skip = ipknd[j] == 2 ? 2 : 1;
            double sum = 0.0;
            for (int u = t + skip; u <= len; ++u) sum += apl[pj + (u - t)] * x[L[u]];
            x[j] -= sum;
        }
    }
}
