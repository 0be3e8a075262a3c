// The simplex object's basis factor: threshold retries, the refactorisation
// policy and the solves, against dense linear algebra on small LPs.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "simplex/sx_ad.h"

#include "sx_small_lp.h"

// Checks the basis factor of SxAD by setting a basis in its header, factoring it and comparing
// what the solves return with dense_solve on the same columns of lp.A. The header head_ lists the
// basic columns first and the nonbasic ones after them, and position k of the factor belongs to
// head_[k]. A solve is only meaningful after refactor() has run on the current header. The
// exchange of a column instead goes through enterPos_, enterVar_ and leavePos_, then spikeEntering
// and updateFactor, with the header swap left to the caller.
TEST(SxFactor, SolvesAgreeWithDenseAlgebra) {
    for (unsigned seed = 1; seed <= 6; ++seed) {
        SmallLp lp(7, 9, seed);
        SxAD& a = lp.a;
        lp.randomBasis();
        ASSERT_EQ(a.refactor(), 1);
        EXPECT_EQ(a.luUpdates_, 0);
        // The fill limit is taken from the fresh factor: twice its nonzeros, truncated, plus 100.
        // A factor of 40 nonzeros gets a limit of 180.
        EXPECT_EQ(a.luFillLimit_, static_cast<int>(std::trunc(a.lu_->nnz() * 2.0)) + 100);
        const Dense B = lp.basisMatrix(), Bt = transpose(B);
        const int m = lp.nr;
        // Transformed columns, all columns.
        for (int j = 0; j < lp.nc; ++j) {
            // Basic columns are included: the column at head_[k] must come back as the unit vector
            // of position k.
            std::vector<double> col(m), want;
            for (int i = 0; i < m; ++i) col[i] = lp.A[i][j];
            ASSERT_TRUE(dense_solve(B, col, want));
            SxVec<double> got;
            a.transformColumn(j, got);
            expect_near(want, got.data, got.count, "column");
        }
        // Rows of the inverse, dense and sparse.
        for (int r = 0; r < m; ++r) {
            // Row r of the inverse is the y with B'y = e_r, hence the dense solve with the
            // transpose.
            std::vector<double> e(m, 0.0), want;
            e[r] = 1.0;
            ASSERT_TRUE(dense_solve(Bt, e, want));
            SxVec<double> got;
            a.basisInverseRow(r, got);
            expect_near(want, got.data, got.count, "row");
            SxVec<int> idx;
            SxVec<double> val;
            a.basisInverseRowSparse(r, idx, val);
            // The pairs may come in any order, so they are scattered into a dense vector first. An
            // index given twice would be added up here, not reported.
            std::vector<double> scattered(m, 0.0);
            for (int t = 0; t < idx.count; ++t) scattered[idx[t]] += val[t];
            expect_near(want, scattered.data(), m, "sparse row");
        }
        // Duals: B'y = c_B.
        a.grad_.assign(a.cost_);
        std::vector<double> cB(m), y;
        // cB runs over basic positions, while the solution y runs over rows, because the rows of
        // B' are the basic columns.
        for (int k = 0; k < m; ++k) cB[k] = a.cost_[a.head_[k]];
        ASSERT_TRUE(dense_solve(Bt, cB, y));
        a.computeDuals();
        EXPECT_EQ(a.dualValid_, 1);
        expect_near(y, a.dual_.data, a.dual_.count, "duals");
        // Basic values: x_B = B^-1 (rhs - sum x_j a_j) over the nonbasic
        // positions by status.
        std::vector<double> rhs(m), xB;
        for (int i = 0; i < m; ++i) rhs[i] = a.rowConst_[i];
        for (int k = 0; k < a.nNonbasic_; ++k) {
            const int j = a.head_[a.nBasic_ + k];
            const int st = a.nbStatus_[k];
            // 0.75 stands for the value of a nonbasic position whose status is none of the three
            // named ones; it has to equal what the object holds there or the basic values differ.
            const double v = st == kNbLower ? a.lower_[j] : st == kNbUpper ? a.upper_[j] : st == kNbZero ? 0.0 : 0.75;
            for (int i = 0; i < m; ++i) rhs[i] -= v * lp.A[i][j];
        }
        ASSERT_TRUE(dense_solve(B, rhs, xB));
        a.computeBasicValues();
        expect_near(xB, a.value_.data, m, "basic values");
        // A sum of columns.
        const int cols[3] = {0, 2, 5};
        // The zero multiplier covers a column that must contribute nothing. The right-hand side
        // below is the negated sum, here b = -1.5 a_0 + 2 a_5.
        const double mult[3] = {1.5, 0.0, -2.0};
        std::vector<double> b(m, 0.0), want;
        for (int t = 0; t < 3; ++t)
            for (int i = 0; i < m; ++i) b[i] -= mult[t] * lp.A[i][cols[t]];
        ASSERT_TRUE(dense_solve(B, b, want));
        SxVec<double> got;
        a.solveColumnSum(-1, 3, cols, mult, got);
        expect_near(want, got.data, got.count, "column sum");
    }
}

TEST(SxFactor, BasisFromEitherCopyIsTheSame) {
    for (unsigned seed = 11; seed <= 14; ++seed) {
        SmallLp lp(8, 10, seed);
        SxAD& a = lp.a;
        a.buildRowCopy();
        lp.randomBasis();
        SxLU byCols, byRows;
        byCols.init(lp.nr);
        byRows.init(lp.nr);
        // Neither object is factored in this test, so lFactor still holds the entries of B as they
        // were assembled, stored by row of B.
        a.buildBasisByColumns(byCols);
        a.buildBasisByRows(byRows);
        // Factor column i (active row i): the same (position, value) entries;
        // factor row k: the same active rows.
        for (int i = 0; i < lp.nr; ++i) {
            std::vector<std::pair<int, double>> c1, c2;
            for (int t = 0; t < byCols.lFactor->count[i]; ++t)
                c1.push_back({byCols.lFactor->colRows(i)[t], byCols.lFactor->colValues(i)[t]});
            for (int t = 0; t < byRows.lFactor->count[i]; ++t)
                c2.push_back({byRows.lFactor->colRows(i)[t], byRows.lFactor->colValues(i)[t]});
            // The two builds may emit entries in different orders, so both lists are sorted. The
            // values are then compared exactly, which works as long as they are copied without
            // arithmetic.
            std::sort(c1.begin(), c1.end());
            std::sort(c2.begin(), c2.end());
            EXPECT_EQ(c1, c2) << "row " << i;
            std::vector<std::pair<int, double>> want;
            for (int k = 0; k < lp.nr; ++k)
                if (lp.A[i][a.head_[k]] != 0.0) want.push_back({k, lp.A[i][a.head_[k]]});
            EXPECT_EQ(c1, want) << "row " << i;
            std::vector<int> p1(byCols.rowPattern->colRows(i), byCols.rowPattern->colRows(i) + byCols.rowPattern->count[i]);
            std::vector<int> p2(byRows.rowPattern->colRows(i), byRows.rowPattern->colRows(i) + byRows.rowPattern->count[i]);
            std::sort(p1.begin(), p1.end());
            std::sort(p2.begin(), p2.end());
            EXPECT_EQ(p1, p2) << "position " << i;
        }
    }
}

TEST(SxFactor, InactiveRowsStayOutOfTheBasis) {
    SmallLp lp(6, 8, 21);
    SxAD& a = lp.a;
    // Rows 1 and 4 out of the active problem: four basic positions.
    const std::vector<int> active = {0, 2, 3, 5};
    // rowPos_ and activeRows_ are inverse maps and must be changed together: here rowPos_[3]
    // becomes 2, while rowPos_[1] and rowPos_[4] stay -1.
    a.rowPos_.fill(lp.nr, -1);
    a.activeRows_.count = 0;
    for (int k = 0; k < 4; ++k) {
        a.activeRows_.push(active[k]);
        a.rowPos_[active[k]] = k;
    }
    // Draws four columns until they are independent on the active rows. A column with entries only
    // in rows 1 and 4, for instance, is zero in B, so that draw is rejected before refactor() sees
    // it.
    for (;;) {
        std::vector<int> cols(lp.nc);
        for (int j = 0; j < lp.nc; ++j) cols[j] = j;
        std::shuffle(cols.begin(), cols.end(), lp.rng);
        cols.resize(4);
        lp.setBasis(cols);
        Dense B(4, std::vector<double>(4));
        for (int i = 0; i < 4; ++i)
            for (int k = 0; k < 4; ++k) B[i][k] = lp.A[active[i]][cols[k]];
        std::vector<double> x;
        if (!dense_solve(B, std::vector<double>(4, 1.0), x)) continue;
        ASSERT_EQ(a.refactor(), 1);
        for (int j = 0; j < lp.nc; ++j) {
            std::vector<double> col(4), want;
            for (int i = 0; i < 4; ++i) col[i] = lp.A[active[i]][j];
            ASSERT_TRUE(dense_solve(B, col, want));
            SxVec<double> got;
            a.transformColumn(j, got);
            expect_near(want, got.data, got.count, "column");
        }
        break;
    }
}

// Two equal columns make B singular at every threshold, so refactor() uses up its retries: 8
// attempts in phase 0, 9 in phases 1 and 2. Failure leaves luUpdates_ at -1, distinct from the 0
// of a fresh factor.
TEST(SxFactor, SingularBasisRetriesThenBreaks) {
    struct Case {
        int phase, attempts;
    };
    for (const Case& c : {Case{0, 8}, Case{1, 9}, Case{2, 9}}) {
        SmallLp lp(4, 5, 3);
        SxAD& a = lp.a;
        // Structural column 0 at two basic positions.
        lp.setBasis({0, 0, lp.ns, lp.ns + 1});
        a.phase_ = c.phase;
        sxQuietMarks = 1;
        EXPECT_EQ(a.refactor(), 0);
        // The flag lives outside the object, so it is cleared here to keep it from carrying over
        // into later tests.
        sxQuietMarks = 0;
        EXPECT_EQ(a.factorAttempts_, c.attempts) << "phase " << c.phase;
        EXPECT_EQ(a.status_, kSxBroken);
        EXPECT_EQ(a.luUpdates_, -1);
        EXPECT_EQ(a.luFillLimit_, 0);
    }
}

TEST(SxFactor, NoActiveRowNothingIsFactored) {
    SxAD a;
    a.colKind_.zeros(2);
    SxVec<int> r, c;
    SxVec<double> v;
    a.loadMatrix(2, 0, r, c, v);
    a.head_.push(0);
    a.head_.push(1);
    a.nNonbasic_ = 2;
    a.nbStatus_.fill(2, kNbZero);
    // Stale counters, so that the zeros expected below show a reset and not just initial values.
    a.luUpdates_ = 5;
    a.luFillLimit_ = 9;
    EXPECT_EQ(a.refactor(), 1);
    EXPECT_EQ(a.lu_, nullptr);
    EXPECT_EQ(a.luUpdates_, 0);
    EXPECT_EQ(a.luFillLimit_, 0);
    SxVec<double> out;
    // Outputs are filled before each call, because an empty result must come from the call
    // clearing them.
    out.fill(3, 7.0);
    a.transformColumn(0, out);
    EXPECT_EQ(out.count, 0);
    out.fill(3, 7.0);
    a.basisInverseRow(0, out);
    EXPECT_EQ(out.count, 0);
    SxVec<int> idx;
    idx.fill(2, 1);
    out.fill(3, 7.0);
    a.basisInverseRowSparse(0, idx, out);
    EXPECT_EQ(idx.count + out.count, 0);
    a.computeDuals();
    EXPECT_EQ(a.dualValid_, 0);
    EXPECT_EQ(a.dual_.count, 0);
    a.enterVar_ = 0;
    a.enterIdx_.fill(2, 1);
    a.spikeEntering();
    EXPECT_EQ(a.enterIdx_.count, 0);
    // Both header positions are nonbasic, so there is no basic value to write and the 4.0 must
    // survive.
    a.value_.fill(2, 4.0);
    a.computeBasicValues();
    EXPECT_EQ(a.value_[0], 4.0);
}

TEST(SxFactor, RefactorisationPolicy) {
    SmallLp lp(5, 6, 7);
    SxAD& a = lp.a;
    lp.randomBasis();
    ASSERT_EQ(a.refactor(), 1);
    struct Case {
        double pivot;
        int maxUpdates, updates, fillLimitDelta, want;
    };
    // The sign of the pivot is ignored, and an update count equal to the maximum already triggers:
    // 3 of 3 refactorises, 2 of 3 does not.
    const Case cases[] = {
        {1.0, 50, 0, 0, 0},      // fresh factor, good pivot
        {0.99e-4, 50, 0, 0, 1},  // small pivot always refactorises
        {-0.99e-4, -1, 0, 0, 1},
        {1.0, 0, 0, 0, 1},       // no updates allowed: every change
        {1.0, 3, 3, 0, 1},
        {1.0, 3, 2, 0, 0},
        {1.0, -1, 1000, 0, 0},   // no limit on updates
        {1.0, -1, 0, -1, 1},     // fill above the limit
    };
    for (const Case& c : cases) {
        a.pivot_ = c.pivot;
        a.maxUpdates_ = c.maxUpdates;
        a.luUpdates_ = c.updates;
        // A delta of 0 puts the fill exactly at the limit, which is still accepted; -1 puts it one
        // nonzero above.
        a.luFillLimit_ = a.lu_->nnz() + c.fillLimitDelta;
        EXPECT_EQ(a.needsRefactor(), c.want) << c.pivot << " " << c.maxUpdates << " " << c.updates;
    }
}

TEST(SxFactor, UpdateAgreesWithRefactorisation) {
    for (unsigned seed = 31; seed <= 38; ++seed) {
        SmallLp lp(8, 10, seed);
        SxAD& a = lp.a;
        lp.randomBasis();
        ASSERT_EQ(a.refactor(), 1);
        const int m = lp.nr;
        // An entering nonbasic column whose transformed entry at some row is
        // large enough to pivot on.
        int q = -1, r = -1;
        SxVec<double> alpha;
        // q counts nonbasic positions from 0, so its header index is m + q; r is a basic position.
        // The bound of 0.5 keeps the exchange well away from a tiny pivot.
        for (int k = 0; k < a.nNonbasic_ && q < 0; ++k) {
            a.transformColumn(a.head_[m + k], alpha);
            for (int i = 0; i < m; ++i)
                if (std::fabs(alpha[i]) > 0.5) {
                    q = k;
                    r = i;
                    break;
                }
        }
        ASSERT_GE(q, 0);
        a.enterPos_ = q;
        a.enterVar_ = a.head_[m + q];
        a.leavePos_ = r;
        // Must run before updateFactor, which works on the entering column prepared here with the
        // old factor.
        a.spikeEntering();
        ASSERT_EQ(a.updateFactor(), 1);
        EXPECT_EQ(a.luUpdates_, 1);
        // The updated factor solves with the new basis.
        std::swap(a.head_[r], a.head_[m + q]);
        std::vector<std::vector<double>> upd;
        for (int j = 0; j < lp.nc; ++j) {
            a.transformColumn(j, alpha);
            upd.emplace_back(alpha.data, alpha.data + m);
        }
        // Gives the nonbasic positions a known value for both computations; computeBasicValues
        // then overwrites the first m entries.
        a.value_.fill(a.head_.count, 0.75);
        a.computeBasicValues();
        std::vector<double> updValues(a.value_.data, a.value_.data + m);
        // refactorNewBasis from the old header gives the same.
        std::swap(a.head_[r], a.head_[m + q]);
        // Applies the exchange from enterPos_ and leavePos_ itself, so the header must be the old
        // one at the call.
        ASSERT_EQ(a.refactorNewBasis(), 1);
        EXPECT_EQ(a.luUpdates_, 0);
        EXPECT_EQ(a.head_[m + q], a.enterVar_);  // header left as it was
        // The header is exchanged again because computeBasicValues reads the basic and nonbasic
        // columns from it, and they have to match the new factor.
        std::swap(a.head_[r], a.head_[m + q]);
        for (int j = 0; j < lp.nc; ++j) {
            a.transformColumn(j, alpha);
            expect_near(upd[j], alpha.data, m, "updated column");
        }
        a.computeBasicValues();
        expect_near(updValues, a.value_.data, m, "updated values");
    }
}
