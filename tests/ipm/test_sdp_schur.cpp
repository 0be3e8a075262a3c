// Schur-complement elements of the semidefinite blocks: the three formulas
// against a dense trace, the formula choice, and the element buffer.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "ipm/sdp_schur.h"
#include "ipm/sdp_tape.h"
#include "sdp_structure_fixture.h"
#include "work_store_fixture.h"

namespace {

using namespace sdp_test;

// Tr(A_i M1 A_j M2) densely.
double dense_element(const Packed& p, int k, int i, int j, const Mat& M1, const Mat& M2) {
    const int d = p.adim[static_cast<size_t>(k)];
    const size_t o = static_cast<size_t>(p.offset[static_cast<size_t>(k)]);
    const Mat m1(M1.begin() + static_cast<long>(o), M1.begin() + static_cast<long>(o) + d * d);
    const Mat m2(M2.begin() + static_cast<long>(o), M2.begin() + static_cast<long>(o) + d * d);
    return trace(mul(mul(mul(p.dense(k, i - 1), m1, d), p.dense(k, j - 1), d), m2, d), d);
}

struct SchurCase {
    const char* name;
    int d;
    std::vector<Entry> entries;  // block 0, variables 0..2
};

// Formula 1 builds M1 A_j M2 from rank-one terms when A_j has fewer terms
// than the order ("diagonal only", "mixed") and by a matrix product
// otherwise ("off-diagonal only" j = 2, "order 1"): both ways are covered.
TEST(SdpSchurElement, EveryFormulaAgreesWithTheDenseTrace) {
    const SchurCase cases[] = {
        {"diagonal only", 4, {{0, 0, 1, 1, 2.0}, {0, 0, 3, 3, -1.5}, {0, 1, 2, 2, 0.7}, {0, 2, 4, 4, 1.1},
                              {0, 2, 1, 1, -0.3}}},
        {"off-diagonal only", 4, {{0, 0, 2, 1, 1.3}, {0, 1, 4, 2, -0.8}, {0, 1, 3, 1, 0.6}, {0, 2, 4, 3, 2.1}}},
        {"mixed", 5, {{0, 0, 1, 1, 0.9}, {0, 0, 5, 2, -1.2}, {0, 1, 3, 3, 1.7}, {0, 1, 4, 1, 0.4},
                      {0, 1, 2, 2, -0.6}, {0, 2, 5, 5, 0.8}, {0, 2, 3, 2, 1.5}, {0, 2, 1, 1, 0.25}}},
        {"order 1", 1, {{0, 0, 1, 1, 3.0}, {0, 1, 1, 1, -2.0}, {0, 2, 1, 1, 0.5}}},
        // Variables 0 and 1 with at least 4 d entries (repeats add up): their
        // elements with formulas 2 and 3 read the kept product M1 A_i M2.
        {"many entries", 2, {{0, 0, 1, 1, 0.5}, {0, 0, 2, 1, 1.5}, {0, 0, 2, 2, -0.7}, {0, 0, 1, 1, 0.25},
                             {0, 0, 2, 1, -0.4}, {0, 0, 2, 2, 1.2}, {0, 0, 1, 1, 0.3}, {0, 0, 2, 1, 0.9},
                             {0, 1, 2, 2, 0.8}, {0, 1, 1, 1, -1.1}, {0, 1, 2, 1, 0.6}, {0, 1, 2, 2, 0.2},
                             {0, 1, 1, 1, 0.35}, {0, 1, 2, 1, -0.75}, {0, 1, 2, 2, 1.4}, {0, 1, 1, 1, 0.1},
                             {0, 2, 2, 1, 1.3}}},
    };
    std::mt19937 rng(5);
    for (const SchurCase& c : cases) {
        const Packed p(3, {c.d}, c.entries);
        const Mat M1 = random_sym(rng, c.d), M2 = random_sym(rng, c.d);
        for (int code = 1; code <= 3; ++code) {
            sdp_schur_reset();
            // The caller's order: per j, i ascending with i = j last.
            for (int j = 1; j <= 3; ++j)
                for (int i = 1; i <= j; ++i) {
                    const double got = sdp_schur_element_code(code, i, j, p.arow.data(), p.acol.data(), p.aval.data(),
                                                              p.amat.data(), c.d, 3, M2.data(), M1.data(), 1, 0);
                    const double want = dense_element(p, 0, i, j, M1, M2);
                    EXPECT_NEAR(got, want, 1e-12 * std::max(1.0, std::fabs(want)))
                        << c.name << " formula " << code << " (" << i << "," << j << ")";
                }
        }
    }
    sdp_schur_release();
}

// The products kept for variables with many entries live on across a
// reset, which marks them stale: new M1, M2 in the same arrays, and then a
// block of another order under the same (block, variable), must give the
// elements of the new matrices.
TEST(SdpSchurElement, KeptProductsFollowNewBlocksAfterReset) {
    std::mt19937 rng(21);
    for (int d : {3, 5}) {
        std::vector<Entry> e;
        for (int v = 0; v < 2; ++v)  // 4 d entries each (repeats add up)
            for (int t = 0; t < 4 * d; ++t) e.push_back({0, v, 1 + t % d, 1 + (t * 7 + v) % (t % d + 1), 0.1 * (t + 1) - v});
        const Packed p(2, {d}, e);
        Mat M1 = random_sym(rng, d), M2 = random_sym(rng, d);
        for (int round = 0; round < 2; ++round) {
            if (round == 1) {  // overwritten in place
                const Mat a = random_sym(rng, d), b = random_sym(rng, d);
                std::copy(a.begin(), a.end(), M1.begin());
                std::copy(b.begin(), b.end(), M2.begin());
            }
            sdp_schur_reset();
            for (int j = 1; j <= 2; ++j)
                for (int i = 1; i <= j; ++i) {
                    const double got = sdp_schur_element_code(2, i, j, p.arow.data(), p.acol.data(), p.aval.data(),
                                                              p.amat.data(), d, 2, M2.data(), M1.data(), 1, 0);
                    const double want = dense_element(p, 0, i, j, M1, M2);
                    EXPECT_NEAR(got, want, 1e-12 * std::max(1.0, std::fabs(want)))
                        << "order " << d << " round " << round << " (" << i << "," << j << ")";
                }
        }
    }
    sdp_schur_release();
}

TEST(SdpSchurElement, SecondBlockAtItsOffset) {
    // Block 2 (order 3) after a block of order 2: the formulas read M1, M2
    // and the slots of block 2 only.
    const Packed p(2, {2, 3},
                   {{0, 0, 1, 1, 5.0}, {1, 0, 2, 1, 1.5}, {1, 0, 3, 3, -0.5}, {1, 1, 3, 2, 0.75}, {1, 1, 1, 1, 2.0}});
    std::mt19937 rng(9);
    const Mat M1 = concat({random_sym(rng, 2), random_sym(rng, 3)});
    const Mat M2 = concat({random_sym(rng, 2), random_sym(rng, 3)});
    for (int code = 1; code <= 3; ++code) {
        sdp_schur_reset();
        for (int j = 1; j <= 2; ++j)
            for (int i = 1; i <= j; ++i) {
                const double got = sdp_schur_element_code(code, i, j, p.arow.data(), p.acol.data(), p.aval.data(),
                                                          p.amat.data(), 3, 2, M2.data(), M1.data(), 2, 4);
                EXPECT_NEAR(got, dense_element(p, 1, i, j, M1, M2), 1e-12) << code << " " << i << j;
            }
    }
    sdp_schur_release();
}

TEST(SdpSchurElement, FormulaThreeOnSingleDiagonalEntries) {
    // a at (p, p) in A_i, b at (r, r) in A_j: a b M1(r, p) M2(r, p).
    const int d = 4, pp = 2, r = 4;
    const double a = 1.5, b = -0.5;
    const Packed p(2, {d}, {{0, 0, pp, pp, a}, {0, 1, r, r, b}});
    std::mt19937 rng(3);
    const Mat M1 = random_sym(rng, d), M2 = random_sym(rng, d);
    const double got = sdp_schur_element_code(3, 1, 2, p.arow.data(), p.acol.data(), p.aval.data(), p.amat.data(), d,
                                              2, M2.data(), M1.data(), 1, 0);
    const size_t at = static_cast<size_t>((pp - 1) * d + (r - 1));  // (r, p)
    EXPECT_DOUBLE_EQ(got, a * b * M1[at] * M2[at]);
}

#ifndef NDEBUG
TEST(SdpSchurElementDeathTest, ACachedColumnUsedForAnotherColumnStops) {
    const Packed p(2, {3}, {{0, 0, 1, 1, 1.0}, {0, 1, 2, 1, 1.0}});
    const Mat M(9, 1.0);
    EXPECT_DEATH(
        {
            sdp_schur_reset();
            // Column 2 started (i = 1 < j), then column 1 asked before i = j.
            sdp_schur_element_code(1, 1, 2, p.arow.data(), p.acol.data(), p.aval.data(), p.amat.data(), 3, 2,
                                   M.data(), M.data(), 1, 0);
            sdp_schur_element_code(1, 1, 1, p.arow.data(), p.acol.data(), p.aval.data(), p.amat.data(), 3, 2,
                                   M.data(), M.data(), 1, 0);
        },
        "");
}
#endif

// A column at once gives the elements one call each would, bit for bit,
// and both agree with the dense trace, also after M1 and M2 are
// overwritten in place and the elements reset (formula 1 keeps a transposed
// M1 and the entry positions per reset). Block 2 has enough variables for
// formula 1 in columns of five rows and more, with A_j below the order
// (rank-one terms) and above it (the matrix product).
TEST(SdpSchurColumn, SameBitsAsOneElementAtATime) {
    std::mt19937 rng(17);
    std::uniform_int_distribution<int> count(0, 12), val(-9, 9);
    const int n = 12;
    const std::vector<int> dims = {3, 7};
    std::vector<Entry> e;
    for (int k = 0; k < 2; ++k)
        for (int j = 0; j < n; ++j)
            for (int t = count(rng); t > 0; --t) {
                std::uniform_int_distribution<int> at(1, dims[static_cast<size_t>(k)]);
                const int r = at(rng), c = t % 3 == 0 ? r : at(rng);  // repeats add up
                e.push_back({k, j, r, c, 0.25 * val(rng) + 0.1});
            }
    const Packed p(n, dims, e);
    const int nblk = 2, nnzero = static_cast<int>(p.anzero.size());
    sdpprep_choose_formulas(&nblk, p.ahzero.data(), &nnzero, p.anzero.data(), &n, p.amat.data(), p.adim.data());
    int formula1Columns = 0;
    for (int pj = p.ahzero[1]; pj < p.ahzero[2]; ++pj)
        if (sdp_schur_formula(pj) == 1 && pj - p.ahzero[1] >= 4) ++formula1Columns;
    ASSERT_GE(formula1Columns, 3);
    Mat M1 = concat({random_sym(rng, 3), random_sym(rng, 7)}), M2 = concat({random_sym(rng, 3), random_sym(rng, 7)});
    std::vector<double> column(static_cast<size_t>(n));
    // Block by block, so that the second round of a block reads the same
    // arrays as its first.
    for (int k = 1; k <= 2; ++k)
        for (int round = 0; round < 2; ++round) {
            if (round == 1) {  // overwritten in place
                const Mat a = concat({random_sym(rng, 3), random_sym(rng, 7)});
                const Mat b = concat({random_sym(rng, 3), random_sym(rng, 7)});
                std::copy(a.begin(), a.end(), M1.begin());
                std::copy(b.begin(), b.end(), M2.begin());
            }
            std::vector<double> one, all;
            sdp_schur_reset();
            for (int pj = p.ahzero[k - 1]; pj < p.ahzero[k]; ++pj)
                for (int pi = p.ahzero[k - 1]; pi <= pj; ++pi)
                    one.push_back(sdp_schur_element(p.anzero[pi - 1], p.anzero[pj - 1], pj, p.arow.data(),
                                                    p.acol.data(), p.aval.data(), p.amat.data(), p.adim[k - 1], n,
                                                    M2.data(), M1.data(), k, p.offset[k - 1]));
            sdp_schur_reset();
            for (int pj = p.ahzero[k - 1]; pj < p.ahzero[k]; ++pj) {
                const int rows = pj - p.ahzero[k - 1] + 1;
                sdp_schur_column(p.anzero[pj - 1], pj, p.anzero.data() + (p.ahzero[k - 1] - 1), rows, p.arow.data(),
                                 p.acol.data(), p.aval.data(), p.amat.data(), p.adim[k - 1], n, M2.data(), M1.data(),
                                 k, p.offset[k - 1], column.data());
                for (int t = 0; t < rows; ++t) {
                    all.push_back(column[static_cast<size_t>(t)]);
                    const int i = p.anzero[p.ahzero[k - 1] - 1 + t], j = p.anzero[pj - 1];
                    const double want = dense_element(p, k - 1, i, j, M1, M2);
                    EXPECT_NEAR(all.back(), want, 1e-12 * std::max(1.0, std::fabs(want)))
                        << "block " << k << " round " << round << " (" << i << "," << j << ")";
                }
            }
            ASSERT_EQ(all.size(), one.size());
            for (size_t t = 0; t < all.size(); ++t)
                EXPECT_EQ(all[t], one[t]) << "block " << k << " round " << round << " element " << t;
        }
    sdp_schur_release();
}

TEST(SdpFormulaCode, TiesGoToTheLargerNumber) {
    struct Case {
        double f1, f2, f3;
        int want;
    } cases[] = {
        {1.0, 2.0, 3.0, 1}, {2.5, 2.0, 3.0, 2}, {2.0, 2.0, 3.0, 2},  // F1 = F2 < F3
        {1.0, 3.0, 3.0, 1},                                          // F2 = F3, F1 < F3
        {3.0, 3.0, 3.0, 3}, {4.0, 3.0, 3.0, 3},                      // F2 = F3, F1 >= F3
        {1.0, 5.0, 2.0, 1}, {2.0, 5.0, 2.0, 3},
    };
    for (const Case& c : cases) EXPECT_EQ(sdp_formula_code(c.f1, c.f2, c.f3), c.want) << c.f1 << " " << c.f2 << " " << c.f3;
}

TEST(SdpChooseFormulas, FirstSingleEntryPairByBlockOrder) {
    // Four blocks of orders 1, 2, 3, 7, each with one entry for variable 1.
    const Packed p(1, {1, 2, 3, 7}, {{0, 0, 1, 1, 1.0}, {1, 0, 2, 2, 1.0}, {2, 0, 3, 1, 1.0}, {3, 0, 5, 5, 1.0}});
    const int nblk = 4, nnzero = static_cast<int>(p.anzero.size()), n = 1;
    ASSERT_EQ(nnzero, 4);
    sdpprep_choose_formulas(&nblk, p.ahzero.data(), &nnzero, p.anzero.data(), &n, p.amat.data(), p.adim.data());
    EXPECT_EQ(sdp_schur_formula(1), 1);
    EXPECT_EQ(sdp_schur_formula(2), 2);
    EXPECT_EQ(sdp_schur_formula(3), 3);
    EXPECT_EQ(sdp_schur_formula(4), 3);
    EXPECT_EQ(sdp_schur_size(), 4);  // one pair per block
    sdp_schur_release();
}

TEST(SdpChooseFormulas, EntryCountsRunningSumAndBufferSize) {
    // Block 1 (order 10): variable 1 with 30 entries, variable 2 with one.
    // Variable 1: F1 = 1000 + 660 + 66 = 1726, F2 = 660 + 726 = 1386,
    // F3 = 2.2 * 133 * 30 = 8778: formula 2. Variable 2 (S = 31): F1 = 1090.2,
    // F2 = 772.2, F3 = 368.28: formula 3. Block 2 (order 2) has three
    // variables: buffer 3 + 6 doubles, all zero.
    std::vector<Entry> e;
    for (int r = 1; r <= 10; ++r)
        for (int c = 1; c <= r && e.size() < 30; ++c) e.push_back({0, 0, r, c, 1.0});
    e.push_back({0, 1, 4, 4, 1.0});
    e.push_back({1, 0, 1, 1, 1.0}), e.push_back({1, 1, 2, 1, 1.0}), e.push_back({1, 2, 2, 2, 1.0});
    const Packed p(3, {10, 2}, e);
    ipm_test::WorkStore w;
    w.i("nblk", 2), w.ia("ahzero", p.ahzero), w.i("nnzero", static_cast<int>(p.anzero.size()));
    w.ia("anzero", p.anzero), w.i("n", 3), w.ia("amat", p.amat), w.ia("adim", p.adim);
    sdp_tape_put(9.0);  // left over from an earlier run
    EXPECT_EQ(sdpprep_choose_formulas_entry(), 0);
    EXPECT_EQ(sdp_schur_formula(1), 2);
    EXPECT_EQ(sdp_schur_formula(2), 3);
    ASSERT_EQ(sdp_schur_size(), 9);
    for (int t = 0; t < 9; ++t) EXPECT_EQ(sdp_schur_pop(), 0.0);
    sdp_schur_release();
}

TEST(SdpSchurBuffer, ValuesPopInPushOrderAfterReset) {
    sdp_schur_release();
    const std::vector<double> pass{1.5, -2.0, 0.0, 7.25, 3.0};
    for (int round = 0; round < 2; ++round) {
        sdp_schur_reset();
        for (double v : pass) sdp_schur_push(v + round);
        sdp_schur_reset();
        for (double v : pass) EXPECT_EQ(sdp_schur_pop(), v + round) << round;
        EXPECT_EQ(sdp_schur_pop(), 0.0);  // past the last value
    }
    // The Hessian product reads the same values.
    sdp_tape_rewind();
    double v = 0.0;
    EXPECT_EQ(sdp_tape_get(&v), 0);
    EXPECT_EQ(v, pass[0] + 1);
    sdp_schur_release();
    EXPECT_EQ(sdp_schur_size(), 0);
}

}  // namespace
