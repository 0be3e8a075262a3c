// Rounds of knapsack cover cuts on the simplex object: which rows give
// cuts, the cut found on a small knapsack (violated at the LP point, valid
// at every 0-1 point of the row), the re-solved LP, and the rollback of a
// round whose re-solve breaks down.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "bb/cover_cut.h"
#include "simplex/mip_dat.h"
#include "simplex/sx_lp_harness.h"

namespace {

using sxlp::kInf;

// Maximise 5x1 + 5x2 + 5x3 + 9x4 (minimise the negation) over binaries with
// a1 x1 + ... + a4 x4 <= cap, and filler rows (x_j + x_{j+1} <= 2, equal
// coefficients, never separated) up to `rows` rows.
sxlp::Lp knapsack_lp(const std::vector<double>& a, double cap, int rows) {
    sxlp::Lp lp;
    lp.n = 4;
    lp.m = rows;
    lp.cost = {-5.0, -5.0, -5.0, -9.0};
    lp.colLower.assign(4, 0.0);
    lp.colUpper.assign(4, 1.0);
    lp.rowLower.assign(rows, -kInf);
    lp.rowUpper.assign(rows, 2.0);
    lp.rowUpper[0] = cap;
    for (int j = 0; j < 4; ++j) lp.A.push_back({0, j, a[j]});
    for (int i = 1; i < rows; ++i) {
        lp.A.push_back({i, (i - 1) % 4, 1.0});
        lp.A.push_back({i, i % 4, 1.0});
    }
    return lp;
}

struct CutLp {
    sxlp::Harness h;
    IpParam prm;
    MipDat mip;

    explicit CutLp(const sxlp::Lp& lp) {
        h.load(lp);
        SxVec<int> kinds;
        kinds.zeros(h.a.numCols());
        for (int j = 0; j < lp.n; ++j) kinds[j] = 1;
        prm.cutMode_ = 0;  // the rounds are run by hand
        mip.param_ = &prm;
        mip.sx_ = &h.a;
        mip.intTol_ = 1e-6;
        mip.prepare(kinds);
        h.a.attachMipDat(&mip);
        h.a.solveFromStart(0);
    }
};

TEST(CoverRounds, NineRowsOrRowsWithoutACoverGetNoCut) {
    const std::vector<double> w = {5.0, 5.0, 5.0, 8.0};
    {
        CutLp t(knapsack_lp(w, 12.0, 9));
        ASSERT_EQ(t.h.a.status_, 3);
        t.h.a.coverCutRounds(1);
        EXPECT_EQ(t.h.a.numRows(), 9);
        EXPECT_EQ(t.h.a.cutsFound_, 0);
    }
    struct Case {
        const char* what;
        std::vector<double> a;
        double cap;
    } cases[] = {
        {"weights fit the capacity", w, 23.0},
        {"cardinality row", {1.0, 1.0, 1.0, 1.0}, 2.5},
    };
    for (const Case& c : cases) {
        CutLp t(knapsack_lp(c.a, c.cap, 10));
        ASSERT_EQ(t.h.a.status_, 3) << c.what;
        CoverSeparation sep;
        EXPECT_EQ(t.h.a.separateCoverCuts(sep), 0) << c.what;
        t.h.a.coverCutRounds(1);
        EXPECT_EQ(t.h.a.numRows(), 10) << c.what;
    }
}

TEST(CoverRounds, KnapsackCutIsViolatedValidAndTightensTheLp) {
    CutLp t(knapsack_lp({5.0, 5.0, 5.0, 8.0}, 12.0, 10));
    SxAD& a = t.h.a;
    ASSERT_EQ(a.status_, 3);
    SxVec<double> x;
    a.solution(x);
    EXPECT_NEAR(x[3], 1.0, 1e-9);
    const double before = a.objValue_;
    EXPECT_NEAR(before, -9.0 - 4.0, 1e-9);

    CoverSeparation sep;
    ASSERT_EQ(a.separateCoverCuts(sep), 1);
    ASSERT_EQ(sep.rhs.count, 1);
    std::vector<int> coef(4, 0);
    for (int e = 0; e < sep.rows.count; ++e) {
        EXPECT_EQ(sep.rows[e], 10);
        ASSERT_LT(sep.cols[e], 4);
        coef[sep.cols[e]] = sep.coefs[e];
    }
    double lhs = 0.0;
    for (int j = 0; j < 4; ++j) lhs += coef[j] * x[j];
    EXPECT_GT(lhs, sep.rhs[0] + 1e-6);
    const double wt[4] = {5.0, 5.0, 5.0, 8.0};
    for (int mask = 0; mask < 16; ++mask) {
        double load = 0.0;
        int act = 0;
        for (int j = 0; j < 4; ++j)
            if (mask >> j & 1) {
                load += wt[j];
                act += coef[j];
            }
        if (load <= 12.0) {
            EXPECT_LE(act, sep.rhs[0]) << "point " << mask;
        }
    }

    ASSERT_TRUE(a.addCuts(1, sep));
    EXPECT_EQ(a.status_, 3);
    EXPECT_EQ(a.numRows(), 11);
    EXPECT_EQ(a.cutsInLp_, 1);
    a.solution(x);
    const double after = a.objectiveAt(x.data);
    EXPECT_GE(after, before - 1e-9);
    double cutAct = 0.0;
    for (int j = 0; j < 4; ++j) cutAct += coef[j] * x[j];
    EXPECT_LE(cutAct, sep.rhs[0] + 1e-7);
    EXPECT_LT(t.h.maxViolation(), 1e-7);
}

TEST(CoverRounds, RoundsStopAtTheCutLimitAndKeepTheLpOptimal) {
    CutLp t(knapsack_lp({5.0, 5.0, 5.0, 8.0}, 12.0, 10));
    SxAD& a = t.h.a;
    a.coverCutRounds(1);
    EXPECT_EQ(a.status_, 3);
    EXPECT_GE(a.cutsInLp_, 1);
    EXPECT_EQ(a.numRows(), 10 + a.cutsInLp_);
    EXPECT_LE(a.cutsInLp_, a.coverCutLimit());
    EXPECT_EQ(a.coverCutLimit(), 5);  // half of the 10 loaded rows
    // With the limit reached before a round nothing is separated.
    a.cutCountLimit_ = a.cutsInLp_;
    const int found = a.cutsFound_;
    a.coverCutRounds(2);
    EXPECT_EQ(a.cutsFound_, found);
}

TEST(CoverRounds, CutsSeparatedAtANodeHoldForTheWholeProblem) {
    // At the node x4 = 1 the row leaves room 4 for x1..x3; a cut built on
    // that fixing (such as x1 <= 0) would cut off 0-1 points of the row that
    // other nodes reach, such as x1 = 1, x4 = 0.
    CutLp t(knapsack_lp({5.0, 6.0, 5.0, 8.0}, 12.0, 10));
    SxAD& a = t.h.a;
    ASSERT_EQ(a.status_, 3);
    t.mip.branchVar_ = t.mip.colPosition_[3];
    t.mip.branchFloor_ = 0;
    t.mip.branchUp_ = 1;
    a.tightenOn_ = 0;  // presolve would fix x1..x3 at 0 and leave no cut
    a.solveNode(1, nullptr);
    ASSERT_EQ(a.status_, 3);
    ASSERT_EQ(a.lower_[3], 1.0);
    CoverSeparation sep;
    const int k = a.separateCoverCuts(sep);
    EXPECT_GE(k, 1);
    const double wt[4] = {5.0, 6.0, 5.0, 8.0};
    for (int c = 0; c < k; ++c) {
        std::vector<int> coef(4, 0);
        for (int e = 0; e < sep.rows.count; ++e)
            if (sep.rows[e] == a.numRows() + c) coef[sep.cols[e]] = sep.coefs[e];
        for (int mask = 0; mask < 16; ++mask) {
            double load = 0.0;
            int act = 0;
            for (int j = 0; j < 4; ++j)
                if (mask >> j & 1) {
                    load += wt[j];
                    act += coef[j];
                }
            if (load <= 12.0) {
                EXPECT_LE(act, sep.rhs[c]) << "cut " << c << " point " << mask;
            }
        }
    }
}

TEST(CoverRounds, CutRowsAreClassifiedByTheGivenDomainsNotTheNodeFixings) {
    // A cut added where the node has fixed every column of it is still a
    // row of binaries for the rest of the search; the rows already there
    // keep the classes of the root.
    CutLp t(knapsack_lp({5.0, 6.0, 5.0, 8.0}, 12.0, 10));
    SxAD& a = t.h.a;
    ASSERT_EQ(a.status_, 3);
    ASSERT_EQ(a.rowClass_.count, 10);
    const std::vector<int> before(a.rowClass_.data, a.rowClass_.data + 10);
    ASSERT_EQ(before[0], 20);
    // As the problem load leaves them: the catalogued columns' codes given.
    for (int j = 0; j < 4; ++j) a.givenType_[j] = a.boundType_[j];
    CoverSeparation sep;
    const int k = a.separateCoverCuts(sep);
    ASSERT_GE(k, 1);
    for (int j = 0; j < 4; ++j) a.fixInteger(j, 0);
    a.addCuts(k, sep);
    ASSERT_EQ(a.numRows(), 10 + k);
    ASSERT_EQ(a.rowClass_.count, 10 + k);
    for (int i = 0; i < 10; ++i) EXPECT_EQ(a.rowClass_[i], before[i]) << i;
    for (int i = 10; i < 10 + k; ++i) EXPECT_EQ(a.rowClass_[i], 20) << i;
}

// Entries of every list of a column-wise matrix, each list in its order.
std::vector<std::vector<std::pair<int, double>>> lists_of(const SxColMatrix<double>& M) {
    std::vector<std::vector<std::pair<int, double>>> out(M.nCols());
    for (int j = 0; j < M.nCols(); ++j)
        for (int k = 0; k < M.count[j]; ++k) out[j].emplace_back(M.colRows(j)[k], M.colValues(j)[k]);
    return out;
}

int g_rowsBeforeCuts = 0;
int fail_with_cut_rows(const SxAD& a) { return a.numRows() > g_rowsBeforeCuts ? 1 : 0; }

TEST(CoverRounds, BrokenResolveRollsBackToTheLpBeforeTheRound) {
    CutLp t(knapsack_lp({5.0, 5.0, 5.0, 8.0}, 12.0, 10));
    SxAD& a = t.h.a;
    ASSERT_EQ(a.status_, 3);
    const double before = a.objValue_;
    const int rows = a.numRows(), cols = a.numCols(), nnz = a.nnz_;
    const int kinds = a.colKind_.count, codes = a.boundType_.count, slacks = a.slackOf_.count;
    const int rowCopyLists = a.Arow_->nCols(), colEntries = a.A_->used, basic = a.nBasic_;
    const auto columns = lists_of(*a.A_), rowLists = lists_of(*a.Arow_);
    const int colDim = a.A_->rows, rowDim = a.Arow_->rows;
    g_rowsBeforeCuts = rows;
    sxRefactorFailHook = &fail_with_cut_rows;
    a.coverCutRounds(1);
    sxRefactorFailHook = nullptr;
    EXPECT_EQ(a.cutsFound_, 1);
    EXPECT_EQ(a.cutsInLp_, 0);
    EXPECT_EQ(a.status_, 3);
    EXPECT_EQ(a.numRows(), rows);
    EXPECT_EQ(a.numCols(), cols);
    EXPECT_EQ(a.nnz_, nnz);
    EXPECT_EQ(a.colKind_.count, kinds);
    EXPECT_EQ(a.boundType_.count, codes);
    EXPECT_EQ(a.slackOf_.count, slacks);
    EXPECT_EQ(a.Arow_->nCols(), rowCopyLists);
    // The same entries (the storage may have grown for the round); the free
    // tail starts after the last list.
    for (int j = 0; j < a.A_->nCols(); ++j)
        EXPECT_LE(a.A_->start[j] + a.A_->capacity[j], a.A_->used) << j;
    EXPECT_GE(a.A_->used, colEntries);
    EXPECT_EQ(lists_of(*a.A_), columns);
    EXPECT_EQ(lists_of(*a.Arow_), rowLists);
    EXPECT_EQ(a.A_->rows, colDim);
    EXPECT_EQ(a.Arow_->rows, rowDim);
    EXPECT_EQ(a.nBasic_, basic);
    EXPECT_NEAR(a.objValue_, before, 1e-9);
    // A later solve sees exactly the LP before the round.
    a.solveFromStart(0);
    EXPECT_EQ(a.status_, 3);
    EXPECT_NEAR(a.objValue_, before, 1e-9);
    EXPECT_EQ(a.numRows(), rows);
}

}  // namespace
