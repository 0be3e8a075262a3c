// Symbolic step: tree, structure of L, brother groups, supernodes, counts.
#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <random>

#include "gs_harness.h"

using namespace gs_test;

namespace {

// Both variants hold n diagonal and n - 1 off-diagonal entries in the lower triangle. With the
// full row last, eliminating a column touches just row n and makes no fill; with it first, column
// 1 links the rows below it to each other and L becomes a full triangle.
SymMatrix arrow(int n, bool fullRowFirst) {
    SymMatrix a;
    a.n = n;
    for (int j = 1; j <= n; ++j) a.entries.push_back({j, j, 10.0});
    for (int j = 1; j < n; ++j) {
        if (fullRowFirst) a.entries.push_back({j + 1, 1, 1.0});
        else a.entries.push_back({n, j, 1.0});
    }
    return a;
}

SymMatrix denseMatrix(int n) {
    SymMatrix a;
    a.n = n;
    for (int j = 1; j <= n; ++j)
        for (int i = j; i <= n; ++i) a.entries.push_back({i, j, i == j ? n + 1.0 : 1.0});
    return a;
}

// Column structure of L by plain elimination on a boolean matrix, in the
// final (ordered) numbering.
std::vector<std::vector<int>> denseStructure(const SymMatrix& a, const std::vector<int>& perm,
                                             const std::vector<int>& invp) {
    // Slow reference for colRows: the work is cubic, so n stays at 200 or below. The result is
    // 1-based and cols[0] stays empty.
    const int n = a.n;
    std::vector<std::vector<char>> m(n + 1, std::vector<char>(n + 1, 0));
    for (const Entry& e : a.entries) {
        // Entries carry original numbers, so invp moves both ends to the final numbering first.
        // Both halves are set because the permutation can turn a lower entry into an upper one.
        int r = invp[e.i], c = invp[e.j];
        m[r][c] = m[c][r] = 1;
    }
    // Puts k at the head of cols[k] even when the matrix has no diagonal entry; the pair loop
    // below starts at 1 to skip exactly that element.
    for (int i = 1; i <= n; ++i) m[i][i] = 1;
    (void)perm;
    std::vector<std::vector<int>> cols(n + 1);
    for (int k = 1; k <= n; ++k) {
        for (int i = k; i <= n; ++i)
            if (m[i][k]) cols[k].push_back(i);
        // Eliminating column k joins the rows below it pairwise. For cols[1] = {1, 3, 4} this sets
        // m[3][4] and m[4][3], so row 4 appears in column 3 once k gets there; k must therefore
        // run upwards.
        for (size_t x = 1; x < cols[k].size(); ++x)
            for (size_t y = 1; y < cols[k].size(); ++y) m[cols[k][x]][cols[k][y]] = 1;
    }
    return cols;
}

}  // namespace

TEST(GsSymbolic, EmptyMatrix) {
    SymMatrix a;
    Symbolic s = runSymbolic(a, {});
    EXPECT_EQ(s.sizes.ns, 0);
    EXPECT_EQ(s.nschd[1], 1);
    EXPECT_EQ(s.sizes.mxns, 0);
    EXPECT_EQ(s.sizes.mxfa, 0);
    EXPECT_EQ(s.lencol, 0);
}

TEST(GsSymbolic, DiagonalMatrix) {
    SymMatrix a;
    a.n = 6;
    for (int j = 1; j <= 6; ++j) a.entries.push_back({j, j, 1.0});
    Symbolic s = runSymbolic(a, {});
    // Without off-diagonal entries no column has a row to choose as its parent, so each hangs from
    // the virtual root n + 1 = 7, whose own parent is 0.
    for (int j = 1; j <= 6; ++j) EXPECT_EQ(s.parntTree[j], 7);
    EXPECT_EQ(s.parntTree[7], 0);
    EXPECT_EQ(s.sizes.ns, 6);
    EXPECT_EQ(s.sizes.namax, 1);
    EXPECT_EQ(s.lencol, 6);
    EXPECT_EQ(s.sizes.mxns, 0);
}

TEST(GsSymbolic, DenseMatrixIsOneSupernode) {
    SymMatrix a = denseMatrix(7);
    Symbolic s = runSymbolic(a, {});
    EXPECT_EQ(s.sizes.ns, 1);
    EXPECT_EQ(s.sizes.namax, 7);
    // One front covers the 7 columns, and its lower triangle holds 7 * 8 / 2 = 28 values.
    EXPECT_EQ(s.sizes.mxfa, 28);
    EXPECT_EQ(s.sizes.mxns, 0);
    EXPECT_EQ(s.nshd[2] - s.nshd[1], 0);
    EXPECT_EQ(s.lenns, 7);
}

TEST(GsSymbolic, ArrowCountsDependOnWhereTheFullRowIs) {
    Symbolic last = runSymbolic(arrow(5, false), {});
    EXPECT_EQ(last.lencol, 9);
    EXPECT_DOUBLE_EQ(last.opfact, 6.0);
    EXPECT_DOUBLE_EQ(last.opsolve, 10.5);
    Symbolic first = runSymbolic(arrow(5, true), {});
    EXPECT_EQ(first.lencol, 15);
}

TEST(GsSymbolic, BrotherGroupsNeedThreeColumns) {
    // Columns with identical strictly lower structure {r1, r2} ending in a
    // dense 2×2 block: three of them form a group, two do not.
    for (int count : {2, 3, 4}) {
        SymMatrix a;
        a.n = count + 2;
        for (int j = 1; j <= a.n; ++j) a.entries.push_back({j, j, 5.0});
        // The entry (count + 2, count + 1) is not stored; eliminating column 1 creates it as fill,
        // which makes the last block dense. Column count + 1 is thus the common parent, and the
        // value expected in ibrth is the group's first column, 1.
        for (int j = 1; j <= count; ++j) {
            a.entries.push_back({count + 1, j, 1.0});
            a.entries.push_back({count + 2, j, 1.0});
        }
        Symbolic s = runSymbolic(a, {});
        for (int j = 1; j <= count; ++j)
            EXPECT_EQ(s.ibrth[j], count >= 3 ? 1 : 0) << "count " << count << " col " << j;
        EXPECT_EQ(s.brotherFound, count >= 3 ? 1 : 0);
        EXPECT_EQ(s.ibrth[count + 1], 0);
    }
}

TEST(GsSymbolic, RandomPatternsMatchDenseElimination) {
    std::mt19937 rng(7);
    for (int n : {1, 2, 5, 17, 60, 200}) {
        for (int rep = 0; rep < 3; ++rep) {
            SymMatrix a = randomMatrix(n, 1 + rep, 0.0, rng);
            std::vector<int> order(n);
            std::iota(order.begin(), order.end(), 1);
            std::shuffle(order.begin(), order.end(), rng);
            Symbolic s = runSymbolic(a, order);
            // perm/invp inverse permutations, and the order composed with a
            // postorder: every column's parent comes after it and each
            // subtree is a contiguous range ending at its root.
            for (int i = 1; i <= n; ++i) EXPECT_EQ(s.invp[s.perm[i]], i);
            for (int i = 1; i <= n; ++i) EXPECT_GT(s.parntTree[i], i);
            // Structure of L equal to a dense symbolic elimination.
            auto ref = denseStructure(a, s.perm, s.invp);
            int64_t total = 0;
            for (int j = 1; j <= n; ++j) {
                std::vector<int> got(s.colRows.begin() + s.colPtr[j],
                                     s.colRows.begin() + s.colPtr[j + 1]);
                ASSERT_EQ(got, ref[j]) << "n " << n << " column " << j;
                total += static_cast<int64_t>(got.size());
                // The parent is the first row below the diagonal.
                EXPECT_EQ(s.parntTree[j], got.size() > 1 ? got[1] : n + 1);
            }
            EXPECT_EQ(s.lencol, total);
            // Columns of a supernode share their structure.
            for (int k = 1; k <= s.sizes.ns; ++k) {
                // Compares a column with its left neighbour stripped of the diagonal: {3, 4, 7} in
                // column 3 requires {4, 7} in column 4. Supernodes of one column skip the loop.
                for (int c = s.nschd[k] + 1; c < s.nschd[k + 1]; ++c) {
                    std::vector<int> prev(s.colRows.begin() + s.colPtr[c - 1] + 1,
                                          s.colRows.begin() + s.colPtr[c]);
                    std::vector<int> cur(s.colRows.begin() + s.colPtr[c],
                                         s.colRows.begin() + s.colPtr[c + 1]);
                    EXPECT_EQ(prev, cur);
                }
            }
            EXPECT_EQ(s.nschd[s.sizes.ns + 1], n + 1);
        }
    }
}

TEST(GsSymbolic, PartitionBreakEndsTheSupernodeWithItsLine) {
    SymMatrix a = denseMatrix(6);
    testing::internal::CaptureStdout();
    // A dense matrix gives a single supernode without a break. The third argument 4 starts a new
    // one at column 4, so the supernodes are columns 1 to 3 and 4 to 6, although the structure
    // would let them merge.
    Symbolic s = runSymbolic(a, {}, 4, 0);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("before nfgs97(mfgsym)"), std::string::npos);
    EXPECT_NE(out.find(", break supernode at ipsep = "), std::string::npos);
    EXPECT_NE(out.find("( beggning of last partition )"), std::string::npos);
    ASSERT_EQ(s.sizes.ns, 2);
    EXPECT_EQ(s.nschd[2], 4);
    // The first supernode's update stays on the stack, unclaimed.
    EXPECT_EQ(s.nsasm[2], 0);
}

TEST(GsSymbolic, SizeLinesAtPrintLevelTwo) {
    testing::internal::CaptureStdout();
    runSymbolic(arrow(5, false), {}, 0, 2);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("namax :"), std::string::npos);
    EXPECT_NE(out.find(" lencol:"), std::string::npos);
    EXPECT_NE(out.find("mxdst  :"), std::string::npos);
}

TEST(GsSymbolicDeath, SmfctTwoCountMismatchStops) {
    SymMatrix a = arrow(4, false);
    Pattern p = patternOf(a);
    Symbolic s = runSymbolic(a, {});
    std::vector<int> pordr(6), leaf(p.jnum.size() + 2);
    std::vector<int64_t> xleaf(6, 1), irln(6);
    std::vector<int> jrln(20);
    std::vector<int> parnt(6, 5);
    int ir = 0;
    // A lower triangle of 4 columns holds at most 10 entries, so the 99 passed in cannot be met.
    // EXPECT_EXIT runs the call in a child process, which keeps the exit from ending the test
    // program; the empty pattern accepts any error output.
    EXPECT_EXIT(smfct2(4, 0, 99, parnt.data(), pordr.data(), xleaf.data(), leaf.data(),
                       irln.data(), jrln.data(), ir),
                testing::ExitedWithCode(1), "");
}

TEST(GsSymbolic, RowCountFillModeStoresColumnsAndReportsOverflow) {
    // Arrow with the full row last: row 5 has entries in columns 1..4.
    SymMatrix a = arrow(5, false);
    Pattern p = patternOf(a);
    const int n = 5;
    std::vector<int> perm(n + 2), invp(n + 2), wk1(n + 3), wk2(n + 3), wk3(n + 3),
        btree(2 * n + 4), parnt(n + 2), pordr(n + 2), nch(n + 2), leaf(p.jnum.size() + 2),
        adp(n + 2);
    std::vector<int64_t> xleaf(n + 2), irln(n + 2);
    for (int i = 1; i <= n; ++i) perm[i] = invp[i] = i;
    int64_t lencol = 0;
    int ir = 0;
    // Has to run first: it produces the tree in parnt and the row leaves in xleaf and leaf, from
    // which gnclno lists the columns of each row.
    smfct0(1, n, 0, p.ihd.data(), p.jnum.data(), perm.data(), invp.data(), wk1.data(),
           wk2.data(), wk3.data(), btree.data(), parnt.data(), pordr.data(), nch.data(),
           leaf.data(), xleaf.data(), adp.data(), lencol, irln.data(), ir);
    std::vector<int> jcol(10);
    int64_t count = 0;
    gnclno(1, n, parnt.data(), xleaf.data(), leaf.data(), irln.data(), jcol.data(), 8, count, ir);
    EXPECT_EQ(ir, 0);
    EXPECT_EQ(count, 4);
    // Rows 1 to 4 have nothing left of the diagonal and take no space, so row 5 starts at slot 1.
    // The diagonal itself is not stored, hence a count of 4, not 5.
    EXPECT_EQ(irln[5], 1);
    EXPECT_EQ(std::vector<int>(jcol.begin() + 1, jcol.begin() + 5), (std::vector<int>{1, 2, 3, 4}));
    testing::internal::CaptureStdout();
    // Same inputs, but room for 2 entries while row 5 needs 4. gnclno reports this through ir and
    // a printed message instead of ending the process.
    gnclno(1, n, parnt.data(), xleaf.data(), leaf.data(), irln.data(), jcol.data(), 2, count, ir);
    EXPECT_NE(testing::internal::GetCapturedStdout().find("Too many non zero on L"),
              std::string::npos);
    EXPECT_EQ(ir, 10);
}

TEST(GsSymbolicDeath, ImpossibleStatesEndWithStatusOne) {
    // setbro: three equal columns whose parents differ.
    std::vector<int64_t> irln = {0, 1, 4, 7, 10, 11, 12};
    std::vector<int> jrln = {0, 1, 4, 5, 2, 4, 5, 3, 4, 5, 4, 5};
    std::vector<int> parnt = {0, 4, 4, 5, 5, 6, 0};
    std::vector<int> ibrth(7);
    EXPECT_EXIT(setbro(5, 11, parnt.data(), irln.data(), jrln.data(), ibrth.data()),
                testing::ExitedWithCode(1), "");
    // gnrlix: a row missing from the front.
    int nanum[4] = {0, 2, 5, 9};
    int list[3] = {0, 5, 7};
    EXPECT_EXIT(gnrlix(3, nanum, 2, list), testing::ExitedWithCode(1), "");
    int good[3] = {0, 5, 9};
    // Replaces row numbers by their places in the front, in the list itself: 5 is second and 9 is
    // third.
    gnrlix(3, nanum, 2, good);
    EXPECT_EQ(good[1], 2);
    EXPECT_EQ(good[2], 3);
}
