// LU update after basis changes, and the sparse column solves.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "lu_helper.h"

namespace {

// Replaces row r of M (basis position r) by the sparse row `a` (factor
// column, value).
void replace_row(LuTestMatrix& M, int r, const std::vector<std::pair<int, double>>& a) {
    for (auto& col : M.cols)
        col.erase(std::remove_if(col.begin(), col.end(), [r](const std::pair<int, double>& e) {
                      return e.first == r;
                  }),
                  col.end());
    for (auto& e : a) M.add(r, e.first, e.second);
}

struct UpdateWork {
    SxVec<int> w1, w2;
    SxVec<double> w3;
    explicit UpdateWork(int m) {
        w1.zeros(m);
        w2.zeros(m);
        w3.zeros(m);
    }
};

// Dense ftran of a sparse column.
std::vector<double> ftran_dense(SxLU& lu, const std::vector<std::pair<int, double>>& a) {
    std::vector<double> rhs(lu.dim, 0.0), out(lu.dim, 0.0);
    for (auto& e : a) rhs[e.first] = e.second;
    lu.ftran(rhs.data(), out.data());
    return out;
}

// One replacement through ftranSpike and update; 1 when done, 0 when the
// update failed, -1 when no acceptable position was found.
int replace_column(SxLU& lu, LuTestMatrix& M, std::mt19937& rng, UpdateWork& w, double density) {
    const int m = M.m;
    std::uniform_real_distribution<double> u01(0.0, 1.0);
    std::vector<std::pair<int, double>> a;
    for (int i = 0; i < m; ++i)
        if (u01(rng) < density) a.push_back({i, 2.0 * u01(rng) - 1.0});
    if (a.empty()) a.push_back({static_cast<int>(rng() % m), 1.5});
    const std::vector<double> x = ftran_dense(lu, a);
    const double xmax = max_abs(x);
    int r = -1;
    for (int tries = 0; tries < 3 * m; ++tries) {
        const int cand = static_cast<int>(rng() % m);
        if (std::fabs(x[cand]) > 0.05 * xmax && std::fabs(x[cand]) > 1e-6) {
            r = cand;
            break;
        }
    }
    if (r < 0) return -1;
    SxVec<int> idx;
    SxVec<double> val;
    for (auto& e : a) {
        idx.push(e.first);
        val.push(e.second);
    }
    lu.ftranSpike(idx, val);
    replace_row(M, r, a);
    return lu.update(r, idx, val, w.w1, w.w2, w.w3);
}

TEST(SxLUUpdate, RandomReplacementSequencesMatchFreshFactors) {
    struct Case {
        int m;
        double density;
        unsigned seed;
    };
    const Case cases[] = {{10, 0.2, 1}, {25, 0.1, 2}, {60, 0.05, 3}, {120, 0.03, 4},
                          {200, 0.02, 5}, {300, 0.01, 6}, {40, 0.3, 7}};
    for (const Case& cs : cases) {
        SCOPED_TRACE(testing::Message() << "m=" << cs.m << " seed=" << cs.seed);
        LuTestMatrix M = lu_random_matrix(cs.m, cs.density, cs.seed);
        SxLU lu;
        ASSERT_EQ(lu_factor(lu, M, 0.1), 1);
        std::mt19937 rng(cs.seed * 31);
        UpdateWork w(cs.m);
        int done = 0;
        for (int step = 0; step < 50; ++step) {
            const int etas0 = lu.etaCount();
            const int res = replace_column(lu, M, rng, w, std::max(0.05, cs.density));
            if (res < 0) continue;
            ASSERT_EQ(res, 1) << "update " << step;
            ++done;
            ASSERT_EQ(lu.updateCount, done);
            ASSERT_TRUE(lu_marks_clear(lu));
            // The new etas share their second index.
            for (int t = etas0 + 2; t <= lu.etaCount(); ++t) ASSERT_EQ(lu.etaB(t), lu.etaB(etas0 + 1));
            // Solves agree with the dense matrix and with a fresh factor.
            std::vector<double> rhs(cs.m), work(cs.m), out(cs.m), fresh(cs.m);
            for (int i = 0; i < cs.m; ++i) rhs[i] = std::sin(1.0 + i * (step + 1));
            work = rhs;
            lu.ftran(work.data(), out.data());
            ASSERT_LE(residual_mt(M, out, rhs), 1e-9);
            SxLU ref;
            ASSERT_EQ(lu_factor(ref, M, 0.1), 1);
            work = rhs;
            ref.ftran(work.data(), fresh.data());
            const double sc = 1e-9 * std::max(1.0, max_abs(fresh));
            for (int i = 0; i < cs.m; ++i) ASSERT_NEAR(out[i], fresh[i], sc);
            work = rhs;
            lu.btran(work.data(), out.data());
            ASSERT_LE(residual_m(M, out, rhs), 1e-9);
            const int r = static_cast<int>(rng() % cs.m);
            std::vector<double> unit(cs.m), unitRef(cs.m);
            lu.btranUnit(r, work.data(), unit.data());
            ref.btranUnit(r, work.data(), unitRef.data());
            const double su = 1e-9 * std::max(1.0, max_abs(unitRef));
            for (int i = 0; i < cs.m; ++i) ASSERT_NEAR(unit[i], unitRef[i], su);
            SxVec<int> oi;
            SxVec<double> ov;
            lu.btranUnitSparse(r, oi, ov);
            std::vector<double> sparse(cs.m, 0.0);
            for (int p = 0; p < oi.count; ++p) sparse[oi[p]] += ov[p];
            for (int i = 0; i < cs.m; ++i) ASSERT_NEAR(sparse[i], unitRef[i], su);
        }
        EXPECT_GT(done, 10);
        // Runs still never mix.
        for (int s = 1; s <= lu.runCount(); ++s)
            for (int t = lu.etaRunEnd[s - 1] + 1; t < lu.etaRunEnd[s]; ++t) {
                if (lu.etaRunKind[s - 1] == 2) {
                    ASSERT_EQ(lu.etaB(t), lu.etaB(t - 1));
                }
                if (lu.etaRunKind[s - 1] == 1) {
                    ASSERT_EQ(lu.etaA(t), lu.etaA(t - 1));
                }
            }
    }
}

// Update with a hand-made spike on a factor without etas (the spike is then
// the new row itself); the new matrix is M with row r replaced.
int update_with(SxLU& lu, LuTestMatrix& M, int r, const std::vector<std::pair<int, double>>& a) {
    SxVec<int> idx;
    SxVec<double> val;
    for (auto& e : a) {
        idx.push(e.first);
        val.push(e.second);
    }
    lu.ftranSpike(idx, val);
    replace_row(M, r, a);
    UpdateWork w(M.m);
    return lu.update(r, idx, val, w.w1, w.w2, w.w3);
}

// Solves of the updated factor against a fresh factor of M.
void expect_matches_fresh(SxLU& lu, const LuTestMatrix& M) {
    SxLU ref;
    ASSERT_EQ(lu_factor(ref, M, 0.1), 1);
    const int m = M.m;
    std::vector<double> rhs(m), work(m), a(m), b(m);
    for (int i = 0; i < m; ++i) rhs[i] = 1.0 + i * 0.5;
    work = rhs;
    lu.ftran(work.data(), a.data());
    work = rhs;
    ref.ftran(work.data(), b.data());
    for (int i = 0; i < m; ++i) EXPECT_NEAR(a[i], b[i], 1e-12 * std::max(1.0, max_abs(b)));
    work = rhs;
    lu.btran(work.data(), a.data());
    work = rhs;
    ref.btran(work.data(), b.data());
    for (int i = 0; i < m; ++i) EXPECT_NEAR(a[i], b[i], 1e-12 * std::max(1.0, max_abs(b)));
}

TEST(SxLUUpdate, SpikeEndingAtItsOwnStepOnlyMovesThePivot) {
    LuTestMatrix M = lu_natural_matrix(6, {{4, 1, 0.25}});
    SxLU lu;
    ASSERT_EQ(lu_factor(lu, M, 0.1), 1);
    ASSERT_EQ(lu.etaCount(), 0);
    ASSERT_EQ(update_with(lu, M, 3, {{1, 2.0}, {3, 4.0}}), 1);
    EXPECT_EQ(lu.etaCount(), 0);
    EXPECT_EQ(lu.updateCount, 1);
    EXPECT_EQ(lu.stepOfRow[3], 3);
    EXPECT_EQ(lu.lFactor->colRows(3)[0], 3);
    EXPECT_EQ(lu.lFactor->colValues(3)[0], 4.0);
    EXPECT_TRUE(lu_marks_clear(lu));
    expect_matches_fresh(lu, M);
}

TEST(SxLUUpdate, SpikeWithoutEntryAtOrAfterItsStepFails) {
    LuTestMatrix M = lu_natural_matrix(6, {});
    SxLU lu;
    ASSERT_EQ(lu_factor(lu, M, 0.1), 1);
    EXPECT_EQ(update_with(lu, M, 3, {{0, 1.0}, {2, 1.0}}), 0);
    EXPECT_TRUE(lu_marks_clear(lu));
    EXPECT_EQ(lu.updateCount, 0);
}

TEST(SxLUUpdate, OldPivotColumnOutsideTheWindowMovesToItsEnd) {
    // A diagonal factor: the old pivot column keeps only the spike's entry.
    LuTestMatrix M(6);
    for (int i = 0; i < 6; ++i) M.add(i, i, 1.0 + i);
    SxLU lu;
    ASSERT_EQ(lu_factor(lu, M, 0.1), 1);
    const int p = 1, q = 4;
    const int r = lu.rowOfStep[p];
    const int c0 = lu.colOfStep[p], cq = lu.colOfStep[q];
    ASSERT_EQ(update_with(lu, M, r, {{c0, 3.0}, {cq, -1.0}}), 1);
    EXPECT_EQ(lu.etaCount(), 0);
    EXPECT_EQ(lu.stepOfRow[r], q);
    EXPECT_EQ(lu.stepOfCol[c0], q);
    EXPECT_TRUE(lu_marks_clear(lu));
    expect_matches_fresh(lu, M);
}

TEST(SxLUUpdate, CancelledEntryAboveTheDiagonalMakesNoEta) {
    // Rows: r1 (1, 1), r2 (2, 2, 1), r3 (., ., 1, 1). The spike of row 0
    // touches columns 0 and 3; eliminating column 0's entry in row 1 cancels
    // its entry in row 2 exactly: one eta, not two.
    LuTestMatrix M(4);
    M.add(0, 0, 1.0);
    M.add(1, 0, 1.0);
    M.add(1, 1, 1.0);
    M.add(2, 0, 2.0);
    M.add(2, 1, 2.0);
    M.add(2, 2, 1.0);
    M.add(3, 2, 1.0);
    M.add(3, 3, 1.0);
    SxLU lu;
    ASSERT_EQ(lu_factor(lu, M, 0.1), 1);
    for (int k = 0; k < 4; ++k) ASSERT_EQ(lu.rowOfStep[k], k);
    ASSERT_EQ(update_with(lu, M, 0, {{0, 5.0}, {3, 1.0}}), 1);
    EXPECT_EQ(lu.etaCount(), 1);
    EXPECT_EQ(lu.etaA(1), 1);
    EXPECT_EQ(lu.etaB(1), 0);
    EXPECT_EQ(lu.stepOfCol[0], 3);
    EXPECT_EQ(lu.lFactor->count[0], 1);  // only the new diagonal is left
    EXPECT_TRUE(lu_marks_clear(lu));
    expect_matches_fresh(lu, M);
}

TEST(SxLUUpdate, SingularReplacementFails) {
    // Row 1 replaced by a copy of row 2: the new diagonal cancels to zero.
    LuTestMatrix M(4);
    M.add(0, 0, 1.0);
    M.add(1, 0, 1.0);
    M.add(1, 1, 1.0);
    M.add(2, 0, 2.0);
    M.add(2, 1, 2.0);
    M.add(2, 2, 1.0);
    M.add(3, 2, 1.0);
    M.add(3, 3, 1.0);
    SxLU lu;
    ASSERT_EQ(lu_factor(lu, M, 0.1), 1);
    EXPECT_EQ(update_with(lu, M, 1, {{0, 2.0}, {1, 2.0}, {2, 1.0}}), 0);
    EXPECT_TRUE(lu_marks_clear(lu));
    EXPECT_EQ(lu.updateCount, 0);
    // Row 5 copied over row 9 of larger triangular matrices (entries and
    // pivots that keep the cancellation exact).
    for (unsigned seed : {1u, 2u, 3u}) {
        LuTestMatrix Q(20);
        for (int i = 0; i < 20; ++i) Q.add(i, i, 4.0);
        for (int i = 1; i < 20; ++i) Q.add(i, (i * 7 + static_cast<int>(seed)) % i, 1.0);
        SxLU lq;
        ASSERT_EQ(lu_factor(lq, Q, 1.0), 1);
        std::vector<std::pair<int, double>> row5;
        for (int c = 0; c < 20; ++c)
            for (auto& e : Q.cols[c])
                if (e.first == 5) row5.push_back({c, e.second});
        EXPECT_EQ(update_with(lq, Q, 9, row5), 0) << seed;
        EXPECT_TRUE(lu_marks_clear(lq));
    }
}

}  // namespace
