// Sparse LU factor: factorisation, pivot search, count lists and solves.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>

#include "lu_helper.h"

namespace {

// Eta-file invariants: runs partition the file and never mix, etaFirst and
// etaLast match the indices, and each step's etas from the second on stand
// in one run of kind 1.
void check_eta_file(const SxLU& lu) {
    const int T = lu.etaCount();
    const int R = lu.runCount();
    ASSERT_EQ(lu.etaRunEnd[0], 1);
    ASSERT_EQ(lu.etaRunEnd[R], T + 1);
    std::vector<int> runOf(T + 1, 0);
    for (int s = 1; s <= R; ++s) {
        const int lo = lu.etaRunEnd[s - 1], hi = lu.etaRunEnd[s] - 1;
        ASSERT_LE(lo, hi) << "empty run " << s;
        for (int t = lo; t <= hi; ++t) {
            runOf[t] = s;
            if (t == lo) continue;
            switch (lu.etaRunKind[s - 1]) {
                case 1: ASSERT_EQ(lu.etaA(t), lu.etaA(lo)); break;
                case 2: ASSERT_EQ(lu.etaB(t), lu.etaB(lo)); break;
                default:
                    ASSERT_NE(lu.etaA(t), lu.etaA(t - 1));
                    ASSERT_NE(lu.etaB(t), lu.etaB(t - 1));
            }
        }
    }
    std::vector<int> first(lu.dim, 0), last(lu.dim, 0);
    for (int t = 1; t <= T; ++t) {
        const int a = lu.etaA(t), b = lu.etaB(t);
        if (first[a] == 0) first[a] = t;
        last[a] = std::max(last[a], t);
        last[b] = std::max(last[b], t);
    }
    for (int c = 0; c < lu.dim; ++c) {
        ASSERT_EQ(lu.etaFirst[c], first[c]) << c;
        ASSERT_EQ(lu.etaLast[c], last[c]) << c;
    }
    return;
}

// After a factorisation: a step's etas (one pivot column) from the second on
// lie in one run, of kind 1 when the step has three or more etas or its
// first eta shares that run; a step's first eta otherwise closes a run of
// kind 2.
void check_step_runs(const SxLU& lu) {
    const int T = lu.etaCount();
    std::vector<int> runOf(T + 1, 0);
    for (int s = 1; s <= lu.runCount(); ++s)
        for (int t = lu.etaRunEnd[s - 1]; t < lu.etaRunEnd[s]; ++t) runOf[t] = s;
    int t = 1;
    while (t <= T) {
        int e = t;
        while (e + 1 <= T && lu.etaA(e + 1) == lu.etaA(t)) ++e;
        if (e > t) {
            const int run = runOf[t + 1];
            for (int x = t + 1; x <= e; ++x) ASSERT_EQ(runOf[x], run);
            if (e - t >= 2 || runOf[t] == run) {
                ASSERT_EQ(lu.etaRunKind[run - 1], 1);
            } else {
                ASSERT_EQ(lu.etaRunKind[runOf[t] - 1], 2);
            }
        }
        t = e + 1;
    }
}

// Permutations, L's shape and the row lists after a successful factorisation.
void check_factor_shape(SxLU& lu) {
    const int m = lu.dim;
    const SxColMatrix<double>& L = *lu.lFactor;
    const SxColPattern& P = *lu.rowPattern;
    for (int k = 0; k < m; ++k) {
        ASSERT_EQ(lu.stepOfCol[lu.colOfStep[k]], k);
        ASSERT_EQ(lu.stepOfRow[lu.rowOfStep[k]], k);
    }
    std::vector<std::set<int>> colsOfRow(m);
    int64_t entries = 0;
    for (int k = 0; k < m; ++k) {
        const int c = lu.colOfStep[k];
        ASSERT_GE(L.count[c], 1);
        ASSERT_EQ(L.colRows(c)[0], lu.rowOfStep[k]) << "pivot first";
        for (int q = 1; q < L.count[c]; ++q) ASSERT_GT(lu.stepOfRow[L.colRows(c)[q]], k);
        for (int q = 0; q < L.count[c]; ++q) colsOfRow[L.colRows(c)[q]].insert(c);
        entries += L.count[c];
    }
    for (int i = 0; i < m; ++i) {
        std::set<int> listed(P.colRows(i), P.colRows(i) + P.count[i]);
        ASSERT_EQ(static_cast<int>(listed.size()), P.count[i]) << "duplicate in row list";
        ASSERT_EQ(listed, colsOfRow[i]) << "row " << i;
    }
    EXPECT_NEAR(lu.density(), static_cast<double>(entries) / m, 1e-12);
    EXPECT_EQ(lu.nnz(), entries + lu.etaCount());
    EXPECT_TRUE(lu_marks_clear(lu));
}

// Every solve against the dense matrix.
void check_solves(SxLU& lu, const LuTestMatrix& M, unsigned seed, double tol) {
    const int m = M.m;
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    std::vector<double> rhs(m), work(m), out(m);
    for (double& x : rhs) x = u(rng);
    work = rhs;
    lu.ftran(work.data(), out.data());
    EXPECT_LE(residual_mt(M, out, rhs), tol) << "ftran";
    for (double& x : rhs) x = u(rng);
    work = rhs;
    lu.btran(work.data(), out.data());
    EXPECT_LE(residual_m(M, out, rhs), tol) << "btran";

    SxVec<int> oi;
    SxVec<double> ov;
    for (int r : {0, m / 2, m - 1}) {
        std::vector<double> e(m, 0.0), dense(m), unit(m), w2(m);
        e[r] = 1.0;
        std::vector<double> e0 = e;
        lu.btran(e.data(), dense.data());
        EXPECT_LE(residual_m(M, dense, e0), tol) << "btran e_r";
        lu.btranUnit(r, w2.data(), unit.data());
        const double scale = 1e-10 * std::max(1.0, max_abs(dense));
        for (int c = 0; c < m; ++c) ASSERT_NEAR(unit[c], dense[c], scale);
        lu.btranUnitSparse(r, oi, ov);
        ASSERT_EQ(oi.count, ov.count);
        std::vector<int> seen(m, 0);
        for (int p = 0; p < oi.count; ++p) {
            const int c = oi[p];
            ASSERT_EQ(seen[c]++, 0) << "listed twice";
            ASSERT_NEAR(ov[p], unit[c], scale);
        }
        for (int c = 0; c < m; ++c) {
            if (!seen[c]) {
                ASSERT_EQ(unit[c], 0.0) << "missing nonzero " << c;
            }
        }
        EXPECT_TRUE(lu_marks_clear(lu));
    }
}

TEST(SxLUFactor, DiagonalAndPermutedIdentityUseSingletonsOnly) {
    for (int m : {1, 2, 7, 40}) {
        LuTestMatrix D(m);
        for (int i = 0; i < m; ++i) D.add(i, i, 1.0 + i);
        SxLU lu;
        ASSERT_EQ(lu_factor(lu, D, 0.1), 1);
        EXPECT_EQ(lu.etaCount(), 0);
        for (int c = 0; c < m; ++c) EXPECT_EQ(lu.lFactor->count[c], 1);
        check_factor_shape(lu);
        check_solves(lu, D, 5, 1e-12);

        // Basis column k is the unit column of active row rho(k): M[k][rho(k)] = 1.
        std::vector<int> rho(m);
        for (int i = 0; i < m; ++i) rho[i] = (3 * i + 1) % m;
        if (m % 3 == 0) std::reverse(rho.begin(), rho.end());
        std::set<int> distinct(rho.begin(), rho.end());
        if (static_cast<int>(distinct.size()) != m)
            for (int i = 0; i < m; ++i) rho[i] = m - 1 - i;
        LuTestMatrix Pm(m);
        for (int k = 0; k < m; ++k) Pm.add(k, rho[k], 1.0);
        SxLU lp;
        ASSERT_EQ(lu_factor(lp, Pm, 1.0), 1);
        EXPECT_EQ(lp.etaCount(), 0);
        std::vector<double> rhs(m), work(m), out(m);
        for (int i = 0; i < m; ++i) rhs[i] = 10.0 + i;
        work = rhs;
        lp.ftran(work.data(), out.data());
        for (int k = 0; k < m; ++k) EXPECT_EQ(out[k], rhs[rho[k]]);
        // A row whose pivot column has no other entry and no eta: one entry.
        SxVec<int> oi;
        SxVec<double> ov;
        lp.btranUnitSparse(0, oi, ov);
        ASSERT_EQ(oi.count, 1);
        EXPECT_EQ(oi[0], rho[0]);
        EXPECT_EQ(ov[0], 1.0);
    }
}

TEST(SxLUFactor, OrderOneAndEmptyColumn) {
    LuTestMatrix one(1);
    one.add(0, 0, -4.0);
    SxLU lu;
    ASSERT_EQ(lu_factor(lu, one, 0.1), 1);
    double rhs = 2.0, out = 0.0;
    lu.ftran(&rhs, &out);
    EXPECT_EQ(out, -0.5);
    LuTestMatrix empty(1);
    SxLU le;
    EXPECT_EQ(lu_factor(le, empty, 0.1), 0);
    EXPECT_TRUE(lu_marks_clear(le));
}

TEST(SxLUFactor, SingularMatricesFailWithMarksClear) {
    // Two identical columns, alone and inside a larger matrix.
    LuTestMatrix two(2);
    two.add(0, 0, 1.0);
    two.add(1, 0, 1.0);
    two.add(0, 1, 1.0);
    two.add(1, 1, 1.0);
    SxLU lu;
    EXPECT_EQ(lu_factor(lu, two, 0.1), 0);
    EXPECT_TRUE(lu_marks_clear(lu));
    for (unsigned seed : {1u, 2u, 3u}) {
        LuTestMatrix M = lu_random_matrix(30, 0.1, seed);
        M.cols[7] = M.cols[19];
        SxLU l2;
        EXPECT_EQ(lu_factor(l2, M, 0.1), 0) << seed;
        EXPECT_TRUE(lu_marks_clear(l2));
    }
}

TEST(SxLUFactor, CancelledEntriesAreDropped) {
    // Pivot (c0, r0) cancels column 1's entry in row 1 exactly; row 1 keeps
    // column 2, so the factorisation goes on without it.
    LuTestMatrix M(3);
    M.add(0, 0, 2.0);
    M.add(1, 0, 4.0);
    M.add(0, 1, 1.0);
    M.add(1, 1, 2.0);
    M.add(2, 1, 3.0);
    M.add(1, 2, 1.0);
    M.add(2, 2, 1.0);
    SxLU lu;
    ASSERT_EQ(lu_factor(lu, M, 0.1), 1);
    EXPECT_EQ(lu.colOfStep[0], 0);
    EXPECT_EQ(lu.rowOfStep[0], 0);
    EXPECT_EQ(lu.lFactor->count[1], 1);
    EXPECT_EQ(lu.lFactor->find(1, 1), -1);
    EXPECT_EQ(lu.rowPattern->find(1, 1), -1);
    check_factor_shape(lu);
    check_solves(lu, M, 9, 1e-12);

    // The same cancellation takes the last active entry of row 1: failure.
    LuTestMatrix S(3);
    S.add(0, 0, 2.0);
    S.add(1, 0, 4.0);
    S.add(0, 1, 1.0);
    S.add(1, 1, 2.0);
    S.add(2, 1, 3.0);
    S.add(2, 2, 1.0);
    SxLU ls;
    EXPECT_EQ(lu_factor(ls, S, 0.1), 0);
    EXPECT_TRUE(lu_marks_clear(ls));
}

// Largest magnitude in L over the largest in M.
double lu_growth(const SxLU& lu, const LuTestMatrix& M) {
    double a = 0.0, l = 0.0;
    for (const auto& col : M.cols)
        for (auto& e : col) a = std::max(a, std::fabs(e.second));
    const SxColMatrix<double>& L = *lu.lFactor;
    for (int c = 0; c < M.m; ++c)
        for (int q = 0; q < L.count[c]; ++q) l = std::max(l, std::fabs(L.colValues(c)[q]));
    return l / a;
}

TEST(SxLUFactor, SmallPivotOfItsColumnButNotOfItsRowIsRefused) {
    // Entry (0,0) = 1e-3 is the largest of column 0 under u = 0.01 (1e-3 >=
    // 0.01 * 0.1), but row 0 holds 1 in columns 1 and 2. Taking it would add
    // -1000 times column 0 to columns 1 and 2 and turn their entries into
    // about -99 (growth 50). The row test refuses it: row 0 pivots on column
    // 1, the multipliers stay within 1/u and nothing grows.
    LuTestMatrix M(3);
    const double a[3][3] = {{1e-3, 1.0, 1.0}, {0.1, 1.0, 2.0}, {0.1, 2.0, 1.0}};
    for (int i = 0; i < 3; ++i)
        for (int c = 0; c < 3; ++c) M.add(i, c, a[i][c]);
    SxLU lu;
    ASSERT_EQ(lu_factor(lu, M, 0.01), 1);
    EXPECT_EQ(lu.rowOfStep[0], 0);
    EXPECT_EQ(lu.colOfStep[0], 1);
    for (int t = 1; t <= lu.etaCount(); ++t) EXPECT_LE(std::fabs(lu.etaValue[t - 1]), 100.0);
    EXPECT_LE(lu_growth(lu, M), 2.0);
    check_factor_shape(lu);
    check_solves(lu, M, 4, 1e-15);
}

TEST(SxLUFactor, MarkowitzPivotsBoundTheirRowAndColumnRatios) {
    // Rows and columns scaled by up to 1e4 either way, so that the largest
    // entry of a column is often small in its row and the other way round.
    // A Markowitz step's column has at least two entries and starts etas;
    // its multipliers a_rj / a_rc and its ratios a_ic / a_rc are at most 1/u.
    unsigned seed = 0;
    for (int m : {40, 120}) {
        for (double u : {0.01, 0.1, 0.5}) {
            ++seed;
            SCOPED_TRACE(testing::Message() << "m=" << m << " u=" << u);
            LuTestMatrix M = lu_random_matrix(m, 0.08, seed);
            std::mt19937 rng(seed + 50);
            std::uniform_real_distribution<double> e(-4.0, 4.0);
            std::vector<double> rs(m), cs(m);
            for (double& x : rs) x = std::pow(10.0, e(rng));
            for (double& x : cs) x = std::pow(10.0, e(rng));
            for (int c = 0; c < m; ++c)
                for (auto& ent : M.cols[c]) ent.second *= rs[ent.first] * cs[c];
            SxLU lu;
            ASSERT_EQ(lu_factor(lu, M, u), 1);
            check_factor_shape(lu);
            const SxColMatrix<double>& L = *lu.lFactor;
            const double bound = (1.0 / u) * (1.0 + 1e-12);
            int steps = 0;
            for (int c = 0; c < m; ++c) {
                if (lu.etaFirst[c] == 0 || L.count[c] < 2) continue;
                ++steps;
                const double p = std::fabs(L.colValues(c)[0]);
                for (int q = 1; q < L.count[c]; ++q)
                    ASSERT_LE(std::fabs(L.colValues(c)[q]), bound * p) << "column " << c;
            }
            for (int t = 1; t <= lu.etaCount(); ++t) {
                if (L.count[lu.etaA(t)] >= 2) {
                    ASSERT_LE(std::fabs(lu.etaValue[t - 1]), bound) << t;
                }
            }
            EXPECT_GT(steps, 0);
            check_solves(lu, M, seed, 1e-10);
        }
    }
}

struct RandomCase {
    int m;
    double density;
};

TEST(SxLUFactor, RandomMatricesFactorAndSolve) {
    const RandomCase cases[] = {{5, 0.1}, {12, 0.05}, {30, 0.1}, {60, 0.03},
                                {120, 0.05}, {200, 0.01}, {300, 0.02}, {300, 0.1}};
    unsigned seed = 1;
    for (const RandomCase& rc : cases) {
        for (double u : {0.01, 0.1, 1.0}) {
            ++seed;
            SCOPED_TRACE(testing::Message() << "m=" << rc.m << " d=" << rc.density << " u=" << u);
            const LuTestMatrix M = lu_random_matrix(rc.m, rc.density, seed);
            SxLU lu;
            ASSERT_EQ(lu_factor(lu, M, u), 1);
            check_factor_shape(lu);
            check_eta_file(lu);
            check_step_runs(lu);
            // A threshold of 0.01 lets entries grow by up to 1e4 on these
            // matrices; the backward error grows with them.
            const double tol = u < 0.05 ? 1e-9 : 1e-10;
            check_solves(lu, M, seed, tol);
            // Refactorise the same object with a new matrix of the same order.
            const LuTestMatrix M2 = lu_random_matrix(rc.m, rc.density, seed + 1000);
            ASSERT_EQ(lu_factor(lu, M2, u), 1);
            EXPECT_EQ(lu.factorCount, 2);
            check_factor_shape(lu);
            check_eta_file(lu);
            check_solves(lu, M2, seed, tol);
        }
    }
}

TEST(SxLUFactor, FtranSpikeAppliesTheEtas) {
    const LuTestMatrix M = lu_random_matrix(80, 0.06, 77);
    SxLU lu;
    ASSERT_EQ(lu_factor(lu, M, 0.1), 1);
    ASSERT_GT(lu.etaCount(), 0);
    std::mt19937 rng(3);
    for (int trial = 0; trial < 20; ++trial) {
        // A sparse vector by active row, and its dense eta pass.
        std::vector<double> dense(80, 0.0);
        SxVec<int> idx;
        SxVec<double> val;
        const int nz = 1 + trial % 5;
        for (int p = 0; p < nz; ++p) {
            const int i = static_cast<int>(rng() % 80);
            if (dense[i] != 0.0) continue;
            dense[i] = 1.0 + p;
            idx.push(i);
            val.push(dense[i]);
        }
        for (int t = 1; t <= lu.etaCount(); ++t) dense[lu.etaB(t)] += lu.etaValue[t - 1] * dense[lu.etaA(t)];
        lu.ftranSpike(idx, val);
        ASSERT_EQ(idx.count, val.count);
        std::vector<int> seen(80, 0);
        for (int p = 0; p < idx.count; ++p) {
            ASSERT_EQ(seen[idx[p]]++, 0);
            ASSERT_NEAR(val[p], dense[idx[p]], 1e-12 * (1 + std::fabs(dense[idx[p]])));
        }
        for (int i = 0; i < 80; ++i) {
            if (!seen[i]) {
                ASSERT_EQ(dense[i], 0.0);
            }
        }
        EXPECT_TRUE(lu_marks_clear(lu));
    }
    // Indices that start no eta: unchanged.
    SxVec<int> idx;
    SxVec<double> val;
    for (int c = 0; c < 80 && idx.count < 3; ++c)
        if (lu.etaFirst[c] == 0) {
            idx.push(c);
            val.push(2.0 + c);
        }
    ASSERT_GT(idx.count, 0);
    const int n0 = idx.count;
    lu.ftranSpike(idx, val);
    ASSERT_EQ(idx.count, n0);
    for (int p = 0; p < n0; ++p) EXPECT_EQ(val[p], 2.0 + idx[p]);
}

TEST(SxLUFactor, SizingAndEtaFile) {
    SxLU lu;
    EXPECT_EQ(lu.dim, 0);
    EXPECT_EQ(lu.nnzCache, -1);
    lu.init(4);
    EXPECT_EQ(lu.dim, 4);
    EXPECT_GE(lu.etaValue.capacity, 20);
    EXPECT_GE(lu.etaIndex.capacity, 40);
    EXPECT_EQ(lu.etaRunEnd.count, 1);
    EXPECT_EQ(lu.etaRunEnd[0], 1);
    EXPECT_EQ(lu.rowCounts.head.count, 5);
    EXPECT_TRUE(lu_marks_clear(lu));
    // Runs: kind 0 start, then kind 1 and kind 2 groups, and a break back to 0.
    lu.appendEta(0, 1, 1.0);  // run 1: kind 0
    lu.appendEta(0, 2, 1.0);  // run 1 becomes kind 1
    lu.appendEta(0, 3, 1.0);
    lu.appendEta(1, 3, 1.0);  // leaves the kind-1 run: new kind 0
    lu.appendEta(2, 3, 1.0);  // kind 0 of length 2 with the same b: kind 2
    lu.appendEta(2, 1, 1.0);  // leaves: kind 0
    lu.appendEta(3, 0, 1.0);
    lu.appendEta(3, 2, 1.0);  // kind 0 of length 3 sharing a: new kind-1 run of the last two
    ASSERT_EQ(lu.runCount(), 4);
    EXPECT_EQ((std::vector<int>(lu.etaRunKind.data, lu.etaRunKind.data + 4)),
              (std::vector<int>{1, 2, 0, 1}));
    EXPECT_EQ((std::vector<int>(lu.etaRunEnd.data, lu.etaRunEnd.data + 5)),
              (std::vector<int>{1, 4, 6, 7, 9}));
    check_eta_file(lu);
    lu.resize(4);  // same order: nothing
    EXPECT_EQ(lu.etaCount(), 8);
    lu.resize(6);
    EXPECT_EQ(lu.etaCount(), 0);
    lu.resize(0);
    EXPECT_EQ(lu.dim, 0);
}

// ---- pivot search ----

// Count lists built from the loaded matrix (or from the given keys).
void search_setup(SxLU& lu, const LuTestMatrix& M, const std::vector<int>* rowKeys = nullptr,
                  const std::vector<int>* colKeys = nullptr) {
    lu_load(lu, M);
    const int m = M.m;
    lu.colCounts.build(m, m + 1, colKeys ? colKeys->data() : lu.lFactor->count.data);
    lu.rowCounts.build(m, m + 1, rowKeys ? rowKeys->data() : lu.rowPattern->count.data);
}

// Row and column maxima start unknown, so the search fills in those it needs.
int run_search(SxLU& lu, double u, int limit, int n, int& c, int& r,
               SxVec<double>* rowMaxOut = nullptr) {
    SxVec<int> cand;
    SxVec<double> rowMax, colMax;
    cand.zeros(lu.dim);
    rowMax.fill(lu.dim, -1.0);
    colMax.fill(lu.dim, -1.0);
    const int st = lu_pivot_search(lu.rowCounts, lu.colCounts, *lu.lFactor, *lu.rowPattern, cand,
                                   rowMax, colMax, u, limit, n, c, r);
    if (rowMaxOut) rowMaxOut->assign(rowMax);
    return st;
}

TEST(SxLUPivotSearch, ThresholdOneAcceptsOnlyRowAndColumnMaxima) {
    for (unsigned seed = 1; seed <= 20; ++seed) {
        const LuTestMatrix M = lu_random_matrix(25, 0.15, seed);
        SxLU lu;
        search_setup(lu, M);
        int c = -1, r = -1;
        SxVec<double> rowMax;
        ASSERT_EQ(run_search(lu, 1.0, 5, 25, c, r, &rowMax), 3);
        const SxColMatrix<double>& A = *lu.lFactor;
        EXPECT_EQ(A.colRows(c)[0], r);
        double mx = 0.0, cmx = 0.0;
        for (int j = 0; j < M.m; ++j)
            for (auto& e : M.cols[j])
                if (e.first == r) mx = std::max(mx, std::fabs(e.second));
        for (auto& e : M.cols[c]) cmx = std::max(cmx, std::fabs(e.second));
        EXPECT_EQ(std::fabs(A.colValues(c)[0]), mx);
        EXPECT_EQ(std::fabs(A.colValues(c)[0]), cmx);
        // A maximum the search filled in is exact.
        for (int i = 0; i < M.m; ++i) {
            if (rowMax[i] < 0.0) continue;
            double want = 0.0;
            for (int j = 0; j < M.m; ++j)
                for (auto& e : M.cols[j])
                    if (e.first == i) want = std::max(want, std::fabs(e.second));
            EXPECT_EQ(rowMax[i], want) << "row " << i;
        }
        EXPECT_EQ(lu.colCounts.keyOf[c], -1);
        EXPECT_EQ(lu.rowCounts.keyOf[r], -1);
        // The other rows of the column are one count lower.
        for (int q = 1; q < A.count[c]; ++q) {
            const int i = A.colRows(c)[q];
            const int before = lu.rowPattern->count[i];
            EXPECT_EQ(lu.rowCounts.keyOf[i], before - 1 >= 1 ? before - 1 : -1);
        }
    }
}

TEST(SxLUPivotSearch, CostOneEndsTheSearchAtOnce) {
    LuTestMatrix M(2);
    M.add(0, 0, 1.0);
    M.add(1, 0, 0.5);
    M.add(0, 1, 3.0);
    M.add(1, 1, 1.0);
    SxLU lu;
    search_setup(lu, M);
    int c = -1, r = -1;
    ASSERT_EQ(run_search(lu, 0.5, 5, 2, c, r), 3);
    EXPECT_EQ(lu_search.best, 1);
    EXPECT_EQ(lu_search.examined, 0);
    // Row 0 first: its entry in column 0 is its column's largest but fails
    // the row test (1 < 0.5 * 3); column 1 passes (the row's largest).
    EXPECT_EQ(c, 1);
    EXPECT_EQ(r, 0);
}

TEST(SxLUPivotSearch, FailsAfterTheLastCount) {
    // One row of count 3 in columns of count 1: found with n = 3, but with
    // n = 2 the search stops after count 2.
    LuTestMatrix M(3);
    for (int c = 0; c < 3; ++c) M.add(0, c, 1.0 + c);
    SxLU lu;
    search_setup(lu, M);
    int c = -1, r = -1;
    EXPECT_EQ(run_search(lu, 0.1, 5, 2, c, r), 0);
    EXPECT_EQ(lu_search.j, 2);
    search_setup(lu, M);
    EXPECT_EQ(run_search(lu, 0.1, 5, 3, c, r), 3);
    EXPECT_EQ(r, 0);
    EXPECT_EQ(lu_search.best, 0);
}

TEST(SxLUPivotSearch, NextSearchStartsBehindTheStoppingRow) {
    // Five rows and columns of count 2. Row 0's columns have their maxima
    // elsewhere (rejected with u = 1); row 1 takes column 0.
    LuTestMatrix M(5);
    M.add(1, 0, 1.0);
    M.add(4, 0, 1.0);
    M.add(0, 1, 0.5);
    M.add(3, 1, 2.0);
    M.add(0, 2, 0.5);
    M.add(2, 2, 2.0);
    M.add(1, 3, 1.0);
    M.add(3, 3, 1.0);
    M.add(2, 4, 1.0);
    M.add(4, 4, 1.0);
    SxLU lu;
    search_setup(lu, M);
    int c = -1, r = -1;
    ASSERT_EQ(run_search(lu, 1.0, 5, 5, c, r), 3);
    EXPECT_EQ(c, 0);
    EXPECT_EQ(r, 1);
    // Row 4 (in column 0) dropped to count 1; the list of count 2 now starts
    // behind row 1.
    std::vector<int> order;
    for (int i = lu.rowCounts.head[2]; i >= 0; i = lu.rowCounts.next[i]) order.push_back(i);
    EXPECT_EQ(order, (std::vector<int>{2, 3, 0}));
    EXPECT_EQ(lu.rowCounts.tail[2], 0);
    EXPECT_EQ(lu.rowCounts.keyOf[4], 1);
}

TEST(SxLUPivotSearch, RowWalkSkipsPivotedColumnsAndStopsAfterJ) {
    LuTestMatrix M(4);
    M.add(0, 0, 1.0);
    M.add(0, 1, 1.0);
    M.add(1, 1, 1.0);
    M.add(2, 1, 1.0);
    M.add(0, 2, 1.0);
    M.add(1, 2, 1.0);
    M.add(3, 2, 1.0);
    M.add(0, 3, 1.0);
    M.add(3, 3, 1.0);
    const std::vector<int> rowKeys = {2, 3, 3, 3};
    const std::vector<int> colKeys = {-1, 3, 3, 2};  // column 0 already pivoted
    SxLU lu;
    search_setup(lu, M, &rowKeys, &colKeys);
    int c = -1, r = -1;
    ASSERT_EQ(run_search(lu, 0.1, 5, 4, c, r), 3);
    // Walk of row 0: column 0 skipped, columns 1 and 2 seen, column 3 never.
    EXPECT_EQ(r, 0);
    EXPECT_EQ(c, 1);
    EXPECT_EQ(lu_search.best, 2);
}

TEST(SxBucketListCounts, HeadInsertionOperations) {
    SxBucketList b;
    b.setUp(6, 4);
    EXPECT_EQ(b.keyOf[5], -1);
    EXPECT_EQ(b.head[3], -1);
    const int keys[6] = {1, 2, 2, 3, 0, 1};
    b.build(6, 4, keys);
    b.shiftKey(0, 1);  // to the head of list 2
    EXPECT_EQ(b.head[2], 0);
    EXPECT_EQ(b.next[0], 1);
    EXPECT_EQ(b.head[1], 5);
    b.shiftKey(5, -1);  // key 0: out of every list
    EXPECT_EQ(b.keyOf[5], -1);
    EXPECT_EQ(b.head[1], -1);
    EXPECT_EQ(b.tail[1], -1);
    b.shiftKey(4, 3);  // from key 0 (unlisted) to the head of list 3
    EXPECT_EQ(b.head[3], 4);
    EXPECT_EQ(b.tail[3], 3);
    const int list[3] = {3, 1, 0};
    b.decrementKeys(list, 3);
    EXPECT_EQ(b.keyOf[3], 2);
    EXPECT_EQ(b.keyOf[1], 1);
    EXPECT_EQ(b.keyOf[0], 1);
    EXPECT_EQ(b.head[1], 0);
    EXPECT_EQ(b.next[0], 1);
    EXPECT_EQ(b.head[2], 3);
    EXPECT_EQ(b.next[3], 2);
    const int ones[2] = {0, 1};
    b.decrementKeys(ones, 2);  // key 1: out with key -1
    EXPECT_EQ(b.keyOf[0], -1);
    EXPECT_EQ(b.head[1], -1);
    const int rng[3] = {3, 2, 4};
    b.shiftRange(rng, 0, 1, 1);
    EXPECT_EQ(b.head[3], 2);
    EXPECT_EQ(b.next[2], 3);
    EXPECT_EQ(b.next[3], 4);
    b.removeAll(rng, 3);
    EXPECT_EQ(b.head[3], -1);
    EXPECT_EQ(b.tail[3], -1);
    for (int i = 0; i < 6; ++i) EXPECT_EQ(b.keyOf[i], -1);
}

}  // namespace
