// Randomised checks of the sparse LU on bases shaped like simplex bases:
// 3 to 12 entries per column, orders 50 to 1000, solves with B and B' after
// the factorisation and after a sequence of column replacements.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>

#include "lu_helper.h"

namespace {

// n distinct rows of 0..m-1 besides `avoid`, each with a value of magnitude
// 0.5 to 1.5 and random sign.
std::vector<std::pair<int, double>> random_entries(std::mt19937& rng, int m, int n, int avoid) {
    std::uniform_real_distribution<double> mag(0.5, 1.5);
    std::set<int> rows;
    if (avoid >= 0) rows.insert(avoid);
    std::vector<std::pair<int, double>> out;
    while (static_cast<int>(out.size()) < n) {
        const int r = static_cast<int>(rng() % m);
        if (!rows.insert(r).second) continue;
        out.push_back({r, (rng() & 1 ? -1.0 : 1.0) * mag(rng)});
    }
    return out;
}

// A structurally nonsingular matrix (one entry per column on a random
// permutation) with 3 to 12 entries per column.
LuTestMatrix random_basis(int m, std::mt19937& rng) {
    std::vector<int> perm(m);
    for (int i = 0; i < m; ++i) perm[i] = i;
    std::shuffle(perm.begin(), perm.end(), rng);
    std::uniform_real_distribution<double> mag(0.5, 1.5);
    LuTestMatrix M(m);
    for (int c = 0; c < m; ++c) {
        M.add(perm[c], c, (rng() & 1 ? -1.0 : 1.0) * mag(rng));
        const int extra = 2 + static_cast<int>(rng() % 10);
        for (auto& e : random_entries(rng, m, extra, perm[c])) M.add(e.first, c, e.second);
    }
    return M;
}

// Replaces row r of M by `a` (factor column, value).
void replace_row(LuTestMatrix& M, int r, const std::vector<std::pair<int, double>>& a) {
    for (auto& col : M.cols)
        col.erase(std::remove_if(col.begin(), col.end(),
                                 [r](const std::pair<int, double>& e) { return e.first == r; }),
                  col.end());
    for (auto& e : a) M.add(r, e.first, e.second);
}

// Relative residuals of the column solve (M' x = b) and the row solve
// (M y = c) for a few right-hand sides.
void expect_solves(SxLU& lu, const LuTestMatrix& M, std::mt19937& rng) {
    const int m = M.m;
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    std::vector<double> rhs(m), work(m), out(m);
    for (int rep = 0; rep < 2; ++rep) {
        for (double& v : rhs) v = u(rng);
        work = rhs;
        lu.ftran(work.data(), out.data());
        EXPECT_LE(residual_mt(M, out, rhs), 1e-9);
        work = rhs;
        lu.btran(work.data(), out.data());
        EXPECT_LE(residual_m(M, out, rhs), 1e-9);
    }
}

}  // namespace

TEST(SxLURandom, SparseBasesFactorSolveAndUpdate) {
    const int sizes[] = {50, 137, 300, 600, 1000};
    for (int m : sizes)
        for (unsigned seed = 1; seed <= 2; ++seed)
            for (double u : {0.1, 0.01}) {
                SCOPED_TRACE(testing::Message() << "m=" << m << " seed=" << seed << " u=" << u);
                std::mt19937 rng(seed * 1000 + m);
                LuTestMatrix M = random_basis(m, rng);
                SxLU lu;
                ASSERT_EQ(lu_factor(lu, M, u), 1);
                ASSERT_TRUE(lu_marks_clear(lu));
                expect_solves(lu, M, rng);

                // Column replacements: a new row of M (3 to 12 entries) at a
                // position where the current solve shows it independent.
                SxVec<int> w1, w2;
                SxVec<double> w3;
                w1.zeros(m);
                w2.zeros(m);
                w3.zeros(m);
                int done = 0;
                for (int step = 0; step < 40; ++step) {
                    const auto a = random_entries(rng, m, 3 + static_cast<int>(rng() % 10), -1);
                    std::vector<double> rhs(m, 0.0), x(m);
                    for (auto& e : a) rhs[e.first] = e.second;
                    lu.ftran(rhs.data(), x.data());
                    const double xmax = max_abs(x);
                    // The largest of eight sampled entries, as a ratio test
                    // with a choice among ties would take.
                    int r = static_cast<int>(rng() % m);
                    for (int tries = 0; tries < 7; ++tries) {
                        const int cand = static_cast<int>(rng() % m);
                        if (std::fabs(x[cand]) > std::fabs(x[r])) r = cand;
                    }
                    if (!(std::fabs(x[r]) > 0.1 * xmax)) continue;
                    SxVec<int> idx;
                    SxVec<double> val;
                    for (auto& e : a) {
                        idx.push(e.first);
                        val.push(e.second);
                    }
                    lu.ftranSpike(idx, val);
                    replace_row(M, r, a);
                    ASSERT_EQ(lu.update(r, idx, val, w1, w2, w3), 1) << "update " << step;
                    ++done;
                    if (step % 8 == 7) expect_solves(lu, M, rng);
                }
                EXPECT_GT(done, 20);
                EXPECT_EQ(lu.updateCount, done);
                expect_solves(lu, M, rng);
            }
}
