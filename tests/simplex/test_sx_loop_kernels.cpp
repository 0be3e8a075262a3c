// Kernels of the simplex loop against plain references.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "simplex/bound_codes.h"
#include "simplex/sx_loop_kernels.h"

namespace {

// A random row-wise store: nr rows over nc columns, the first entry of every
// row its "slack" column nc + row.
struct RowStore {
    int nr = 0, nc = 0;
    // Row i occupies col and val from start[i] to start[i] + count[i] - 1. There is no closing
    // entry in start, so a row's end has to come from count. An empty row has count 0 and shares
    // its start with the next row.
    std::vector<int> start, count, col;
    std::vector<double> val;
    RowStore(int rows, int cols, unsigned seed, bool withSlack) : nr(rows), nc(cols) {
        std::mt19937 rng(seed);
        std::uniform_real_distribution<double> u(-2.0, 2.0);
        for (int i = 0; i < nr; ++i) {
            start.push_back(static_cast<int>(col.size()));
            if (withSlack) {
                // The slack has to go in before the loop over j: the whole-matrix test and its
                // reference step over it by starting at start[i] + 1.
                col.push_back(nc + i);
                val.push_back(-1.0);
            }
            for (int j = 0; j < nc; ++j)
                if (rng() % 3 == 0) {
                    // Columns are appended in ascending order, each with a chance of about one in
                    // three, so no column repeats within a row.
                    col.push_back(j);
                    val.push_back(u(rng));
                }
            count.push_back(static_cast<int>(col.size()) - start.back());
        }
    }
};

// All numbers here are exact in binary, so the violations of exactly tol (1.0 - 0.75 and 1.25 -
// 1.0) really compare equal to 0.25 and show that equality is not reported.
TEST(SxLoopKernels, InfeasibilityScansAreStrict) {
    // Positions: 0 below by exactly tol, 1 below by more, 2 above by more,
    // 3 free, 4 above by exactly tol, 5 lower-only far above.
    const int head[6] = {0, 1, 2, 3, 4, 5};
    // The code decides which bounds count, whatever the arrays hold. Code 4 at position 3 has
    // neither bound, so -9 against a stored lower of 0 is ignored; code 2 at position 5 has no
    // upper bound, so 9 against a stored upper of 0 is ignored too.
    const int code[6] = {1, 1, 1, 4, 1, 2};
    const double lower[6] = {1.0, 1.0, 0.0, 0.0, 0.0, 0.0};
    const double upper[6] = {2.0, 2.0, 1.0, 0.0, 1.0, 0.0};
    const double tol = 0.25;
    const double x[6] = {0.75, 0.5, 1.5, -9.0, 1.25, 9.0};
    int nb = -1, na = -1, below[6], above[6];
    scan_infeasible(6, head, x, code, lower, upper, bound_class.hasLower, bound_class.hasUpper,
                    tol, nb, below, na, above);
    // below and above start uninitialised and only the first nb and na entries are written, so the
    // counts are asserted before an entry is read.
    ASSERT_EQ(nb, 1);
    EXPECT_EQ(below[0], 1);
    ASSERT_EQ(na, 1);
    EXPECT_EQ(above[0], 2);
    // Flags position 1, the only one below its bound. nb still holds 1 from the first scan, so the
    // 0 expected afterwards also shows that the scan restarts its counts.
    const int skip[6] = {0, 1, 0, 0, 0, 0};
    scan_infeasible_flagged(6, head, x, code, lower, upper, bound_class.hasLower,
                            bound_class.hasUpper, tol, skip, nb, below, na, above);
    EXPECT_EQ(nb, 0);
    EXPECT_EQ(na, 1);
}

TEST(SxLoopKernels, PricingAndPivotRowsAgreeWithReferences) {
    const int nr = 12, nN = 15;
    RowStore R(nr, nN, 3, false);
    std::mt19937 rng(5);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    // Row-major with stride nN: entry (i, k) is at i * nN + k. Zeros fill the places the sparse
    // store leaves out.
    std::vector<double> dense(nr * nN, 0.0), y(nr);
    for (int i = 0; i < nr; ++i) {
        for (int p = R.start[i]; p < R.start[i] + R.count[i]; ++p) dense[i * nN + R.col[p]] = R.val[p];
        // Rows 0, 3, 6 and 9 get a zero multiplier, so the pricing kernels meet both zero and
        // nonzero ones.
        y[i] = i % 3 == 0 ? 0.0 : u(rng);
    }
    std::vector<double> want(nN, 1.0);
    for (int i = 0; i < nr; ++i)
        for (int k = 0; k < nN; ++k) want[k] -= y[i] * dense[i * nN + k];
    // Starting from 1 instead of 0 shows that the kernels subtract from what the array holds; one
    // that overwrote it would miss want by 1.
    std::vector<double> d1(nN, 1.0), d2(nN, 1.0), d3(nN, 1.0);
    pricing_dense(nr, nN, nN, dense.data(), y.data(), d1.data());
    pricing_rowwise(nr, R.start.data(), R.count.data(), R.col.data(), R.val.data(), y.data(), d2.data());
    std::vector<int> rows(nr);
    // The list names all rows in order, so the listed form must give the same result as the full
    // one.
    for (int i = 0; i < nr; ++i) rows[i] = i;
    pricing_rowwise_listed(nr, rows.data(), y.data(), R.start.data(), R.count.data(), R.col.data(),
                           R.val.data(), d3.data());
    for (int k = 0; k < nN; ++k) {
        EXPECT_NEAR(d1[k], want[k], 1e-12);
        EXPECT_NEAR(d2[k], want[k], 1e-12);
        EXPECT_NEAR(d3[k], want[k], 1e-12);
    }
    // Listed pivot rows: dense, row-wise and sparse forms.
    const std::vector<int> list = {7, 2, 10};
    // rho runs parallel to list, not to the row numbers: row 7 is scaled by 0.5, row 2 by -2 and
    // row 10 by 1.5.
    const std::vector<double> rho = {0.5, -2.0, 1.5};
    std::vector<double> ref(nN, 0.0);
    for (size_t t = 0; t < list.size(); ++t)
        for (int k = 0; k < nN; ++k) ref[k] += rho[t] * dense[list[t] * nN + k];
    std::vector<double> a1(nN, 0.0), a2(nN, 0.0);
    row_dense_accumulate(3, list.data(), rho.data(), nN, nN, dense.data(), a1.data());
    row_rowwise_accumulate(3, list.data(), rho.data(), R.start.data(), R.count.data(), R.col.data(),
                           R.val.data(), a2.data());
    // slot maps a column to its place in idx, with -1 for a column not listed yet. It must be all
    // -1 on entry, or a column would be taken as already listed.
    std::vector<int> slot(nN, -1), idx(nN), idx2(nN), slot2(nN, -1);
    std::vector<double> sv(nN), sv2(nN);
    int n1 = 0, n2 = 0;
    row_dense_sparse(3, list.data(), rho.data(), nN, nN, dense.data(), n1, idx.data(), sv.data(),
                     slot.data());
    row_rowwise_sparse(3, list.data(), rho.data(), R.start.data(), R.count.data(), R.col.data(),
                       R.val.data(), n2, idx2.data(), sv2.data(), slot2.data());
    // First-appearance order: the columns of row 7 first, in its order.
    std::vector<int> order;
    for (int t = 0; t < 3; ++t)
        for (int p = R.start[list[t]]; p < R.start[list[t]] + R.count[list[t]]; ++p)
            if (std::find(order.begin(), order.end(), R.col[p]) == order.end()) order.push_back(R.col[p]);
    ASSERT_EQ(n2, static_cast<int>(order.size()));
    for (int s = 0; s < n2; ++s) {
        EXPECT_EQ(idx2[s], order[s]);
        EXPECT_NEAR(sv2[s], ref[idx2[s]], 1e-12);
        EXPECT_EQ(slot2[idx2[s]], s);
    }
    ASSERT_EQ(n1, n2);
    // Values are looked up through slot, so this check does not depend on the order in which the
    // dense form lists its columns.
    for (int s = 0; s < n1; ++s) EXPECT_NEAR(sv[slot[idx[s]]], ref[idx[s]], 1e-12);
    for (int k = 0; k < nN; ++k) {
        EXPECT_NEAR(a1[k], ref[k], 1e-12);
        EXPECT_NEAR(a2[k], ref[k], 1e-12);
    }
}

// An infinite entry makes a skipped zero visible, since 0 * inf is NaN. Pricing passes over row 0
// and gives 0 - 2 * 1 = -2, while the pivot row kernel multiplies it in and ends as NaN.
TEST(SxLoopKernels, PricingSkipsZeroMultipliersPivotRowsDoNot) {
    const double inf = std::numeric_limits<double>::infinity();
    const double dense[2] = {inf, 1.0};  // two rows of one column
    const double y[2] = {0.0, 2.0};
    double d = 0.0;
    pricing_dense(2, 1, 1, dense, y, &d);
    EXPECT_EQ(d, -2.0);
    const int rows[2] = {0, 1};
    double alpha = 0.0;
    row_dense_accumulate(2, rows, y, 1, 1, dense, &alpha);
    EXPECT_TRUE(std::isnan(alpha));
}

TEST(SxLoopKernels, WholeMatrixKernelsSkipTheSlackAndMapColumns) {
    const int nr = 6, nc = 9;
    RowStore R(nr, nc, 8, true);
    // Basic positions 0..3 stand for rows 4, 0, 5, 2.
    const std::vector<int> rowOfPos = {4, 0, 5, 2};
    std::vector<int> colToPos(nc + nr, -1);
    for (int j = 0; j < nc; j += 2) colToPos[j] = j / 2;  // mapped columns 0,2,4,6,8
    // Column nc + 4 = 13 is mapped on purpose: the pivot row kernels must leave position 5 alone,
    // while pricing must fill it.
    colToPos[nc + 4] = 5;                                 // and the slack of row 4
    const std::vector<int> pos = {2, 0};
    const std::vector<double> rho = {1.5, -1.0};
    std::vector<double> full(nc + nr, 0.0), listed(nc + nr, 0.0), mapped(6, 0.0), ref(nc + nr, 0.0);
    // The plain kernel takes row numbers, the others positions that they translate through
    // rowOfPos. Positions 2 and 0 are rows 5 and 4, so all of them work on the same two rows.
    std::vector<int> rows = {rowOfPos[2], rowOfPos[0]};
    row_full_accumulate(2, rows.data(), rho.data(), R.start.data(), R.count.data(), R.col.data(),
                        R.val.data(), full.data());
    row_full_accumulate_listed(2, pos.data(), rho.data(), rowOfPos.data(), R.start.data(),
                               R.count.data(), R.col.data(), R.val.data(), listed.data());
    row_full_accumulate_mapped(2, pos.data(), rho.data(), rowOfPos.data(), R.start.data(),
                               R.count.data(), R.col.data(), R.val.data(), colToPos.data(),
                               mapped.data());
    for (int t = 0; t < 2; ++t) {
        const int i = rows[t];
        for (int p = R.start[i] + 1; p < R.start[i] + R.count[i]; ++p) ref[R.col[p]] += rho[t] * R.val[p];
    }
    // Had the slack of row 5 been included, this would be 1.5 * -1 = -1.5.
    EXPECT_EQ(full[nc + 5], 0.0);  // slacks skipped
    for (int j = 0; j < nc + nr; ++j) {
        EXPECT_NEAR(full[j], ref[j], 1e-12);
        EXPECT_NEAR(listed[j], ref[j], 1e-12);
        if (colToPos[j] >= 0) {
            EXPECT_NEAR(mapped[colToPos[j]], ref[j], 1e-12);
        }
    }
    EXPECT_EQ(mapped[5], 0.0);  // the mapped slack of row 4 was skipped
    // idx and slot work in mapped positions here, not columns, so six places are enough.
    std::vector<int> slot(6, -1), idx(6);
    std::vector<double> sv(6);
    int n = 0;
    row_full_sparse_mapped(2, pos.data(), rho.data(), rowOfPos.data(), R.start.data(),
                           R.count.data(), R.col.data(), R.val.data(), colToPos.data(), n,
                           idx.data(), sv.data(), slot.data());
    for (int s = 0; s < n; ++s) EXPECT_NEAR(sv[s], mapped[idx[s]], 1e-12);
    // Pricing over all entries of the basic rows, mapped columns only.
    const std::vector<double> y = {1.0, 0.0, -0.5, 2.0};
    std::vector<double> d(6, 0.0), dref(6, 0.0);
    pricing_rowwise_mapped(4, rowOfPos.data(), R.start.data(), R.count.data(), R.col.data(),
                           R.val.data(), colToPos.data(), y.data(), d.data());
    for (int b = 0; b < 4; ++b) {
        const int i = rowOfPos[b];
        // Unlike the pivot row reference, this starts at the slack. Row 4 is at basic position 0
        // with y = 1, so its slack entry of -1 brings d[5] to 1. y is indexed by basic position b,
        // not by row.
        for (int p = R.start[i]; p < R.start[i] + R.count[i]; ++p)
            if (colToPos[R.col[p]] >= 0) dref[colToPos[R.col[p]]] -= R.val[p] * y[b];
    }
    for (int k = 0; k < 6; ++k) EXPECT_NEAR(d[k], dref[k], 1e-12);
}

// The basis matrix built from the column-wise matrix and from the row-wise
// copy is the same.
TEST(SxLoopKernels, BasisMatrixBothWays) {
    const int nr = 8, nc = 14;
    RowStore R(nr, nc, 21, false);  // rows as major
    // Column-wise store of the same matrix.
    std::vector<int> cStart(nc), cCount(nc, 0), cRow, cPos(nc);
    std::vector<double> cVal;
    for (int p = 0; p < static_cast<int>(R.col.size()); ++p) cCount[R.col[p]] += 1;
    int acc = 0;
    for (int j = 0; j < nc; ++j) {
        cStart[j] = acc;
        // cPos is a moving write cursor for each column; cStart keeps the beginnings, which the
        // kernels need later.
        cPos[j] = acc;
        acc += cCount[j];
    }
    cRow.resize(acc);
    cVal.resize(acc);
    for (int i = 0; i < nr; ++i)
        for (int p = R.start[i]; p < R.start[i] + R.count[i]; ++p) {
            cRow[cPos[R.col[p]]] = i;
            // The cursor advances only here, after both the row and the value have used it.
            cVal[cPos[R.col[p]]++] = R.val[p];
        }
    // Rows 1 and 6 inactive; active positions by row. Basic variables by position.
    std::vector<int> rowMap(nr, -1), activeRows;
    for (int i = 0; i < nr; ++i)
        if (i != 1 && i != 6) {
            // Active rows are renumbered without gaps: rows 0, 2, 3, 4, 5, 7 become 0 to 5. The -1
            // left for rows 1 and 6 keeps their entries out of the basis matrix.
            rowMap[i] = static_cast<int>(activeRows.size());
            activeRows.push_back(i);
        }
    const int m = static_cast<int>(activeRows.size());
    const std::vector<int> basic = {3, 0, 11, 7, 5, 9};
    std::vector<int> varPos(nc, -1);
    // The inverse of basic, for the row-wise pass: varPos[3] = 0, varPos[0] = 1, and -1 for a
    // column outside the basis. It needs as many basic columns as active rows, here six.
    for (int k = 0; k < m; ++k) varPos[basic[k]] = k;

    // Column-wise: list = basic columns, minors = active rows.
    std::vector<int> byRowCount(m, 0), byPosCount(m, 0);
    // The counts per minor index come first, then those per list entry. Minors are rows here and
    // positions in the row-wise call below, which is why the two outputs change places there.
    count_row_col_entries(m, basic.data(), cStart.data(), cCount.data(), cRow.data(), rowMap.data(),
                          byRowCount.data(), byPosCount.data());
    std::vector<int> rowStart(m), posStart(m);
    for (int r = 0, s = 0; r < m; ++r) {
        rowStart[r] = s;
        s += byRowCount[r];
    }
    for (int k = 0, s = 0; k < m; ++k) {
        posStart[k] = s;
        s += byPosCount[k];
    }
    const int nnz = posStart[m - 1] + byPosCount[m - 1];
    // running holds one cursor per row and has to enter as a copy of the row starts; the check
    // after the call expects it back at those starts.
    std::vector<int> running = rowStart, rowPosIdx(nnz), posRowIdx(nnz);
    std::vector<double> rowVal(nnz);
    fill_rowwise_copy(m, basic.data(), cStart.data(), cCount.data(), cRow.data(), cVal.data(),
                      rowMap.data(), running.data(), rowStart.data(), rowPosIdx.data(),
                      rowVal.data(), posStart.data(), posRowIdx.data());
    EXPECT_EQ(running, rowStart);

    // Row-wise: list = active rows, minors = basic positions.
    std::vector<int> byRow2(m, 0), byPos2(m, 0);
    count_row_col_entries(m, activeRows.data(), R.start.data(), R.count.data(), R.col.data(),
                          varPos.data(), byPos2.data(), byRow2.data());
    EXPECT_EQ(byRow2, byRowCount);
    EXPECT_EQ(byPos2, byPosCount);
    // The -7 is a junk value: this kernel has to set its cursors itself, and they must end at the
    // starts of the positions, its minor index.
    std::vector<int> running2(m, -7), rowPosIdx2(nnz), posRowIdx2(nnz);
    std::vector<double> rowVal2(nnz);
    fill_rowwise_pattern(m, activeRows.data(), R.start.data(), R.count.data(), R.col.data(),
                         R.val.data(), varPos.data(), running2.data(), posStart.data(),
                         rowStart.data(), rowPosIdx2.data(), rowVal2.data(), posRowIdx2.data());
    EXPECT_EQ(running2, posStart);
    // Same rows (basic position and value per entry) and column patterns, as sets.
    for (int r = 0; r < m; ++r) {
        std::vector<std::pair<int, double>> a, b;
        for (int p = rowStart[r]; p < rowStart[r] + byRowCount[r]; ++p) {
            a.push_back({rowPosIdx[p], rowVal[p]});
            b.push_back({rowPosIdx2[p], rowVal2[p]});
        }
        // The two builds may visit a row's entries in different orders, so both sides are sorted.
        // The values are only copied, never computed, so exact equality holds.
        std::sort(a.begin(), a.end());
        std::sort(b.begin(), b.end());
        EXPECT_EQ(a, b) << "row " << r;
    }
    for (int k = 0; k < m; ++k) {
        std::vector<int> a(posRowIdx.begin() + posStart[k], posRowIdx.begin() + posStart[k] + byPosCount[k]);
        std::vector<int> b(posRowIdx2.begin() + posStart[k], posRowIdx2.begin() + posStart[k] + byPosCount[k]);
        std::sort(a.begin(), a.end());
        std::sort(b.begin(), b.end());
        EXPECT_EQ(a, b) << "position " << k;
    }
}

// A positive coefficient adds to the first sum, a negative or zero one to the second, each in the
// slot of its row. The integer and real forms run on the same entries; the small values make exact
// comparison valid.
TEST(SxLoopKernels, ActivitySums) {
    // Entries in rows 0..3: row 2 flagged; slots 3,2,1,0.
    const int rows[4] = {0, 1, 2, 3};
    const double a[4] = {2.0, -1.0, 5.0, 0.0};
    const int skip[4] = {0, 0, 1, 0};
    const int slotOf[4] = {3, 2, 1, 0};
    // Slot 2 belongs to row 1, whose coefficient -1 goes to the second sum. Its state of 0 there
    // makes the kernel record -2 and leave the sum untouched.
    int s1[4] = {1, 1, 1, 1}, s2[4] = {1, 1, 0, 1};
    double sum1[4] = {0, 0, 0, 0}, sum2[4] = {0, 0, 0, 0};
    activity_add_int(4, rows, a, skip, slotOf, 3, s1, s2, sum1, sum2);
    EXPECT_EQ(sum1[3], 6.0);   // row 0: 3 x 2
    EXPECT_EQ(s2[2], -2);      // row 1: second state 0 -> unknown
    EXPECT_EQ(sum2[2], 0.0);
    EXPECT_EQ(sum1[1], 0.0);   // row 2 flagged
    EXPECT_EQ(sum2[0], 0.0);   // row 3: a = 0 goes to the second sum (adds 0)
    EXPECT_EQ(s2[0], 1);
    int t1[4] = {0, 1, 1, 1}, t2[4] = {1, 1, 1, 1};
    double u1[4] = {0, 0, 0, 0}, u2[4] = {0, 0, 0, 0};
    // Without a flag array no row is left out, so row 2 now contributes 5 * 0.5 = 2.5 to slot 1.
    // All states used by the checked sums are 1, so row 1 adds -0.5 this time.
    activity_add_real(4, rows, a, nullptr, slotOf, 0.5, t1, t2, u1, u2);
    EXPECT_EQ(u1[3], 1.0);
    EXPECT_EQ(u2[2], -0.5);
    EXPECT_EQ(u1[1], 2.5);
}

}  // namespace
