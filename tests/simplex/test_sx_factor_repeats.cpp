// The basis factor when the constraint matrix holds repeated (row, column)
// entries: B holds their sum, from either copy of the matrix, in the
// factorisation and in the update's entering column.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "simplex/sx_ad.h"

#include "sx_small_lp.h"

namespace {

struct Triplet {
    int row, col;
    double value;
};

// nr inequality rows (slack column ns + i of coefficient -1 in row i) and ns
// structural columns from the triplets, repeats kept as given. A[i][j] is
// the dense sum.
struct RepeatLp {
    SxAD a;
    int nr, ns, nc;
    Dense A;

    RepeatLp(int rows, int structurals, const std::vector<Triplet>& t)
        : nr(rows), ns(structurals), nc(structurals + rows) {
        a.colKind_.zeros(nc);
        SxVec<int> r, c;
        SxVec<double> v;
        for (const Triplet& e : t) {
            r.push(e.row);
            c.push(e.col);
            v.push(e.value);
        }
        for (int i = 0; i < nr; ++i) {
            a.colKind_[ns + i] = 1;
            r.push(i);
            c.push(ns + i);
            v.push(-1.0);
        }
        a.loadMatrix(nc, nr, r, c, v);
        A.assign(nr, std::vector<double>(nc, 0.0));
        for (const Triplet& e : t) A[e.row][e.col] += e.value;
        for (int i = 0; i < nr; ++i) A[i][ns + i] = -1.0;
        a.cost_.zeros(nc);
        a.lower_.zeros(nc);
        a.upper_.fill(nc, 1.0);
        a.rowConst_.zeros(nr);
    }
    void setBasis(const std::vector<int>& basic) {
        a.head_.count = 0;
        a.nbStatus_.count = 0;
        for (int j : basic) a.head_.push(j);
        for (int j = 0; j < nc; ++j)
            if (std::find(basic.begin(), basic.end(), j) == basic.end()) {
                a.head_.push(j);
                a.nbStatus_.push(kNbLower);
            }
        a.nBasic_ = static_cast<int>(basic.size());
        a.nNonbasic_ = a.head_.count - a.nBasic_;
        a.value_.zeros(a.head_.count);
    }
    Dense basisMatrix() const {
        Dense B(nr, std::vector<double>(nr, 0.0));
        for (int i = 0; i < nr; ++i)
            for (int k = 0; k < nr; ++k) B[i][k] = A[i][a.head_[k]];
        return B;
    }
    // Every transformed column against B^-1 a_j.
    void expectColumnsSolved() {
        const Dense B = basisMatrix();
        for (int j = 0; j < nc; ++j) {
            std::vector<double> col(nr), want;
            for (int i = 0; i < nr; ++i) col[i] = A[i][j];
            ASSERT_TRUE(dense_solve(B, col, want));
            SxVec<double> got;
            a.transformColumn(j, got);
            expect_near(want, got.data, got.count, "column");
        }
    }
};

}  // namespace

// Column 0 holds row 0 twice (0.8 + 1.4) and row 1 once; the basis of
// column 0 and slack 1 has B = [[2.2, 0], [1, -1]]. Counted as two entries,
// factor row 0 looked like a row of two columns and no pivot was left.
TEST(SxFactorRepeats, RepeatedEntryIsOneEntryOfB) {
    RepeatLp lp(2, 1, {{0, 0, 0.8}, {0, 0, 1.4}, {1, 0, 1.0}});
    lp.setBasis({0, 2});
    ASSERT_EQ(lp.a.refactor(), 1);
    EXPECT_EQ(lp.a.factorAttempts_, 1);
    lp.expectColumnsSolved();
}

// The update's entering column sums its repeats too: from the slack basis,
// column 0 (row 0 twice) enters at position 0.
TEST(SxFactorRepeats, EnteringColumnWithRepeatsUpdates) {
    RepeatLp lp(2, 1, {{0, 0, 0.8}, {1, 0, 1.0}, {0, 0, 1.4}});
    SxAD& a = lp.a;
    lp.setBasis({1, 2});
    ASSERT_EQ(a.refactor(), 1);
    a.enterPos_ = 0;
    a.enterVar_ = 0;
    a.leavePos_ = 0;
    ASSERT_EQ(a.head_[a.nBasic_], 0);
    a.spikeEntering();
    EXPECT_EQ(a.enterIdx_.count, 2);
    ASSERT_EQ(a.updateFactor(), 1);
    std::swap(a.head_[0], a.head_[a.nBasic_]);
    lp.expectColumnsSolved();
}

// Repeats that cancel leave no entry: column 0 is then zero in B, which is
// singular, and the factor says so instead of pivoting on a zero.
TEST(SxFactorRepeats, CancellingRepeatsLeaveNoEntry) {
    RepeatLp lp(2, 1, {{0, 0, 1.5}, {0, 0, -1.5}});
    lp.setBasis({0, 2});
    sxQuietMarks = 1;
    EXPECT_EQ(lp.a.refactor(), 0);
    sxQuietMarks = 0;
    EXPECT_EQ(lp.a.status_, kSxBroken);
}

// Rows of 10 random columns with repeats, as a generated model may give:
// random nonsingular bases factor at the first threshold from either copy
// of the matrix and solve as the dense sum says.
TEST(SxFactorRepeats, RandomRowsWithRepeatsFactorFromEitherCopy) {
    for (unsigned seed = 1; seed <= 3; ++seed) {
        SCOPED_TRACE(testing::Message() << "seed " << seed);
        const int nr = 60, ns = 90;
        std::mt19937 rng(seed);
        std::uniform_real_distribution<double> pos(0.5, 1.5);
        std::vector<Triplet> t;
        for (int i = 0; i < nr; ++i)
            for (int k = 0; k < 10; ++k) {
                // Every third entry repeats the one before.
                const int j = k % 3 == 2 ? t.back().col : static_cast<int>(rng() % ns);
                t.push_back({i, j, pos(rng)});
            }
        RepeatLp lp(nr, ns, t);
        lp.a.buildRowCopy();
        // Structural columns where they keep B nonsingular, slacks elsewhere.
        std::vector<int> cols(lp.nc);
        for (int j = 0; j < lp.nc; ++j) cols[j] = j;
        std::vector<int> basic;
        for (;;) {
            std::shuffle(cols.begin(), cols.begin() + ns, rng);
            basic.assign(cols.begin(), cols.begin() + nr / 2);
            for (int i = nr / 2; i < nr; ++i) basic.push_back(ns + i);
            lp.setBasis(basic);
            std::vector<double> x;
            if (dense_solve(lp.basisMatrix(), std::vector<double>(nr, 1.0), x)) break;
        }
        for (int byRows = 0; byRows <= 1; ++byRows) {
            SxLU lu;
            lu.init(nr);
            if (byRows)
                lp.a.buildBasisByRows(lu);
            else
                lp.a.buildBasisByColumns(lu);
            // Factor column i holds each basis position at most once, with the sum.
            for (int i = 0; i < nr; ++i) {
                std::vector<std::pair<int, double>> got, want;
                for (int q = 0; q < lu.lFactor->count[i]; ++q)
                    got.push_back({lu.lFactor->colRows(i)[q], lu.lFactor->colValues(i)[q]});
                std::sort(got.begin(), got.end());
                for (int k = 0; k < nr; ++k)
                    if (lp.A[i][basic[k]] != 0.0) want.push_back({k, lp.A[i][basic[k]]});
                ASSERT_EQ(got.size(), want.size()) << "row " << i;
                for (size_t q = 0; q < got.size(); ++q) {
                    EXPECT_EQ(got[q].first, want[q].first);
                    EXPECT_NEAR(got[q].second, want[q].second, 1e-15);
                }
            }
            SxVec<int> cand;
            SxVec<double> thr;
            cand.zeros(nr);
            thr.zeros(nr);
            EXPECT_EQ(lu.factor(cand, thr, 0.01), 1) << (byRows ? "row copy" : "column copy");
        }
        ASSERT_EQ(lp.a.refactor(), 1);
        EXPECT_EQ(lp.a.factorAttempts_, 1);
        lp.expectColumnsSolved();
    }
}
