// The p1 factor: kernels against dense references, the structure steps,
// storage, and the p1 mode of the gs solver against the threshold factor.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <set>
#include <string>

#include <unistd.h>

#include "gs_solver_driver.h"

using namespace gs_driver;
using gs_test::relResidual;

namespace {

// Solver state and settings outlive a single test, so both ends of a test reset them and the tests
// can run in any order.
class GsP1 : public testing::Test {
protected:
    void SetUp() override { resetSolver(); }
    void TearDown() override { resetSolver(); }
};

// 1-based, with slot 0 as padding. The draws advance the shared generator, so call order matters
// for reproducing a run.
std::vector<double> rhsOf(int n, std::mt19937& rng) {
    std::uniform_real_distribution<double> v(-1.0, 1.0);
    std::vector<double> b(n + 1, 0.0);
    for (int i = 1; i <= n; ++i) b[i] = v(rng);
    return b;
}

// Values range over [-2, 2), so unlike a convex problem the first nh diagonals take both signs.
// The m constraint rows have no diagonal entry at all.
SymMatrix randomKkt(int nh, int m, std::mt19937& rng) {
    SymMatrix a;
    a.n = nh + m;
    std::uniform_real_distribution<double> v(-2.0, 2.0);
    std::uniform_int_distribution<int> col(1, nh);
    std::set<std::pair<int, int>> seen;
    for (int j = 1; j <= nh; ++j) {
        a.entries.push_back({j, j, v(rng)});
        for (int t = 0; t < 2; ++t) {
            const int i = col(rng);
            // Skips the diagonal, which is already entered, and pairs seen before. The set holds
            // (larger, smaller), so drawing 5 in column 3 and 3 in column 5 counts as one pair.
            if (i == j || !seen.insert({std::max(i, j), std::min(i, j)}).second) continue;
            a.entries.push_back({std::max(i, j), std::min(i, j), v(rng)});
        }
    }
    for (int r = 1; r <= m; ++r) {
        // The first column is fixed by r, so every constraint row has at least one entry, and for
        // m <= nh no two rows share that one.
        std::vector<int> cols = {((r - 1) % nh) + 1, col(rng), col(rng)};
        std::sort(cols.begin(), cols.end());
        cols.erase(std::unique(cols.begin(), cols.end()), cols.end());
        for (int c : cols) a.entries.push_back({nh + r, c, v(rng)});
    }
    return a;
}

}  // namespace

TEST_F(GsP1, SecondFactorisationRunsInP1AndMatchesTheFirst) {
    std::mt19937 rng(7);
    for (int trial = 0; trial < 10; ++trial) {
        // Sizes grow from 30 + 8 in the first trial to 120 + 35 in the last.
        const SymMatrix a = randomKkt(30 + 10 * trial, 8 + 3 * trial, rng);
        const std::vector<double> b = rhsOf(a.n, rng);
        // Both passes use the same matrix and right-hand side, once with an empty order and once
        // with the one from sepOrderOf.
        for (int ordered = 0; ordered <= 1; ++ordered) {
            SCOPED_TRACE("trial " + std::to_string(trial) + " ordered " + std::to_string(ordered));
            resetSolver();
            Driver d;
            ASSERT_EQ(d.analyse(a, ordered ? sepOrderOf(a) : std::vector<int>{}, 30 + 10 * trial, 0), 0);
            ASSERT_EQ(d.factor(), 0);
            // Status 1 stands after the first factorisation and 2 after the second, which is how
            // the test knows that the p1 path really ran.
            EXPECT_EQ(gs_state().factStatus, 1);
            const std::vector<double> x1 = d.solve(b);
            ASSERT_EQ(d.factor(), 0);
            EXPECT_EQ(gs_state().factStatus, 2);
            const std::vector<double> x2 = d.solve(b);
            EXPECT_LE(relResidual(a, x2, b), 1e-10);
            // The bound is absolute for small components and relative for large ones.
            for (int i = 1; i <= a.n; ++i) EXPECT_NEAR(x2[i], x1[i], 1e-10 * (1 + std::fabs(x1[i])));
        }
    }
}

namespace {

using Dense = std::vector<std::vector<double>>;

// p1 data built by hand over a matrix in factor order (0-based dense),
// frontal sizes and row lists; every work area from the layout's sizes.
struct HandP1 {
    // p holds raw pointers into the vectors around it. Resizing one of them after construction, or
    // copying the object, would leave p pointing at the wrong storage.
    P1Data p;
    std::vector<int> ip1pm, ip1iv, iLU, pivSize, bhd, supnum, bhdPartition, genFrontal, jlhd,
        KtoJ, BFCol, BFPos, npiv;
    std::vector<int64_t> iLUhd, topPB, topLU, runOff;
    std::vector<double> PB, L, PBinv, PBUPD, LUPD, updWk, sL, BFront, diagP, diagM;

    // One row list per frontal, each beginning with the frontal's own columns. An empty piv means
    // 1×1 pivots throughout, and an empty gen means no frontal is collected.
    HandP1(int n, const std::vector<std::vector<int>>& lists, const std::vector<int>& sizes,
           std::vector<int> piv, int64_t lenBFront = 0, std::vector<int> gen = {}) {
        const int N = static_cast<int>(sizes.size());
        npiv = sizes;
        ip1pm.resize(n);
        ip1iv.resize(n);
        // The identity permutation, but in two bases: ip1pm holds 0-based positions and ip1iv
        // 1-based ones.
        for (int i = 0; i < n; ++i) {
            ip1pm[i] = i;
            ip1iv[i] = i + 1;
        }
        // Ends with N + 1 offsets, so the length of list K is iLUhd[K + 1] - iLUhd[K].
        iLUhd.push_back(0);
        for (const auto& l : lists) {
            iLU.insert(iLU.end(), l.begin(), l.end());
            iLUhd.push_back(static_cast<int64_t>(iLU.size()));
        }
        pivSize = piv.empty() ? std::vector<int>(n, 1) : piv;
        bhd.resize(N + 1);
        supnum.resize(n);
        bhdPartition.resize(n);
        genFrontal = gen.empty() ? std::vector<int>(N, 0) : gen;
        topPB.resize(N);
        topLU.resize(N);
        P1Sizes sz;
        // Must run before the allocations below, which take their lengths from sz. It also fills
        // bhd, supnum and the block offsets, and turns the 0 on the second column of a 2×2 pivot
        // into -2.
        p1Layout(0, n, N, lenBFront, npiv.data(), iLUhd.data(), iLU.data(), pivSize.data(),
                 bhd.data(), bhdPartition.data(), supnum.data(), genFrontal.data(), topPB.data(),
                 topLU.data(), sz);
        // The extra slot keeps data() usable when a length is zero, as for the L part of a single
        // frontal without rows below.
        PB.assign(sz.lenPB + 1, 0.0);
        L.assign(sz.lenLU + 1, 0.0);
        PBinv.assign(sz.lenPBinvMax + 1, 0.0);
        // At least n entries, whatever the largest block needs; sizePBUPD below repeats the same
        // bound.
        PBUPD.assign(std::max<int64_t>(sz.lenPBUPDMax, n) + 1, 0.0);
        LUPD.assign(sz.lenLUUPDMax + 1, 0.0);
        updWk.assign(sz.lenUpdWkMax + 1, 0.0);
        sL.assign(std::max<int64_t>(sz.lensLUMax, sz.nKMax + 1) + 1, 0.0);
        BFront.assign(lenBFront + 1, 0.0);
        jlhd.assign(sz.nKMax + 2, 0);
        KtoJ.assign(sz.nKMax + 2, 0);
        runOff.assign(2 * (sz.nKMax + 2), 0);
        BFCol.assign(N + 1, 0);
        BFPos.assign(n + 1, 0);
        diagP.assign(n + 1, 0.0);
        diagM.assign(n + 1, 0.0);
        p.n = n;
        p.N = N;
        p.ip1pm = ip1pm.data();
        p.ip1iv = ip1iv.data();
        p.iLUhd = iLUhd.data();
        p.iLU = iLU.data();
        p.pivSize = pivSize.data();
        p.bhd = bhd.data();
        p.supnum = supnum.data();
        p.bhdPartition = bhdPartition.data();
        p.genFrontal = genFrontal.data();
        p.topPB = topPB.data();
        p.topLU = topLU.data();
        p.PB = PB.data();
        p.L = L.data();
        p.sz = sz;
        p.lenBFront = lenBFront;
        p.sizePBUPD = std::max<int64_t>(sz.lenPBUPDMax, n);
        p.jlhd = jlhd.data();
        p.KtoJ = KtoJ.data();
        p.runOff = runOff.data();
        p.PBinv = PBinv.data();
        p.PBUPD = PBUPD.data();
        p.LUPD = LUPD.data();
        p.updWk = updWk.data();
        p.sL = sL.data();
        p.BFront = BFront.data();
        p.BFCol = BFCol.data();
        p.BFPos = BFPos.data();
        p.diagP = diagP.data();
        p.diagM = diagM.data();
    }
    // Enters the lower triangle of a (factor order) where the structure has it.
    void enter(const Dense& a) {
        const int n = p.n;
        for (int j = 0; j < n; ++j)
            for (int i = j; i < n; ++i) {
                // Zeros are skipped because many lie outside the row lists and would be refused.
                // The slots that do exist already hold 0.0.
                if (a[i][j] == 0.0) continue;
                int64_t pos = 0;
                ASSERT_EQ(p1AddElem(i + 1, j + 1, a[i][j], p, pos), 0) << i << "," << j;
            }
    }
};

// Dense L·D·Lᵀ with the given pivot sizes (1; 2 and -2).
struct DenseLdl {
    Dense L, Dinv;  // Dinv: inverse pivot blocks on the diagonal
    // The matrix comes by value because the Schur complements overwrite its lower triangle step by
    // step.
    DenseLdl(Dense a, const std::vector<int>& piv) {
        const int n = static_cast<int>(a.size());
        L.assign(n, std::vector<double>(n, 0.0));
        Dinv.assign(n, std::vector<double>(n, 0.0));
        for (int j = 0; j < n;) {
            // The step of two jumps over the second column, so its -2 is not read as a pivot size.
            if (piv[j] == 2) {
                const double a11 = a[j][j], a21 = a[j + 1][j], a22 = a[j + 1][j + 1];
                // Inverse of the symmetric block. For [0 5; 5 0] the determinant is -25, which
                // gives e11 = 0, e21 = 0.2 and e22 = 0.
                const double det = a11 * a22 - a21 * a21;
                const double e11 = a22 / det, e21 = -a21 / det, e22 = a11 / det;
                Dinv[j][j] = e11;
                Dinv[j + 1][j] = e21;
                Dinv[j + 1][j + 1] = e22;
                // Both columns of L use the unscaled entries a[r][j] and a[r][j + 1], so those are
                // left in place and L is written separately.
                for (int r = j + 2; r < n; ++r) {
                    L[r][j] = a[r][j] * e11 + a[r][j + 1] * e21;
                    L[r][j + 1] = a[r][j] * e21 + a[r][j + 1] * e22;
                }
                // Subtracts L·D·Lᵀ as L times the unscaled columns, since D·Lᵀ equals their
                // transpose. Just the lower triangle is kept up to date.
                for (int r = j + 2; r < n; ++r)
                    for (int c = j + 2; c <= r; ++c)
                        a[r][c] -= L[r][j] * a[c][j] + L[r][j + 1] * a[c][j + 1];
                j += 2;
            } else {
                const double d = a[j][j];
                Dinv[j][j] = 1.0 / d;
                for (int r = j + 1; r < n; ++r) L[r][j] = a[r][j] / d;
                for (int r = j + 1; r < n; ++r)
                    for (int c = j + 1; c <= r; ++c) a[r][c] -= L[r][j] * a[c][j];
                j += 1;
            }
        }
    }
};

// Compares the p1 factor with the dense one; answers the largest difference.
double factorDifference(const P1Data& p, const DenseLdl& ref) {
    double worst = 0.0;
    for (int K = 0; K < p.N; ++K) {
        // The frontal owns nPB columns; the remaining nL rows of its list lie below the diagonal
        // block.
        const int nPB = p.bhd[K + 1] - p.bhd[K];
        const int nL = static_cast<int>(p.iLUhd[K + 1] - p.iLUhd[K]) - nPB;
        const int b0 = p.bhd[K];
        const double* pb = p.PB + p.topPB[K];
        const double* lu = p.L + p.topLU[K];
        for (int c = 0; c < nPB; ++c) {
            for (int r = c; r < nPB; ++r) {
                // The diagonal block stores the inverse pivot on the diagonal and, for a 2×2
                // pivot, just beneath it. The other entries below the diagonal are L.
                const bool block = r == c || (r == c + 1 && p.pivSize[b0 + c] == 2);
                const double want = block ? ref.Dinv[b0 + r][b0 + c] : ref.L[b0 + r][b0 + c];
                // Dividing by 1 + |want| makes the measure absolute near zero and relative for
                // large entries.
                worst = std::max(worst, std::fabs(pb[c * nPB + r] - want) / (1 + std::fabs(want)));
            }
            for (int q = 0; q < nL; ++q) {
                // The list gives the factor row for slot q, skipping the nPB own columns at its
                // head.
                const int row = p.iLU[p.iLUhd[K] + nPB + q];
                const double want = ref.L[row][b0 + c];
                worst = std::max(worst, std::fabs(lu[c * nL + q] - want) / (1 + std::fabs(want)));
            }
        }
    }
    return worst;
}

// Two frontals: the first with nPB columns over nL rows, the second (the
// root, 125 columns, dense) holding those rows and more; 2×2 pivots at the
// given first columns of the first frontal.
struct TwoFrontals {
    int n, nPB, nL;
    Dense a;
    std::vector<int> piv;
    std::vector<std::vector<int>> lists;
    // nL may be at most 125, because the rows below the first frontal are the leading columns of
    // the root. Each first column of a 2×2 pivot must leave room for its partner inside the
    // frontal.
    TwoFrontals(int nPB_, int nL_, const std::vector<int>& twos, std::mt19937& rng)
        : n(nPB_ + 125), nPB(nPB_), nL(nL_) {
        std::uniform_real_distribution<double> v(-1.0, 1.0);
        a.assign(n, std::vector<double>(n, 0.0));
        for (int j = 0; j < nPB; ++j)
            for (int i = j; i < nPB + nL; ++i) a[i][j] = v(rng);
        for (int j = nPB; j < n; ++j)
            for (int i = j; i < n; ++i) a[i][j] = v(rng);
        // Every third diagonal is shifted by -20 and the others by 20, so the pivots have both
        // signs while staying well away from zero.
        for (int j = 0; j < n; ++j) a[j][j] += (j % 3 == 0 ? -20.0 : 20.0);
        piv.assign(n, 1);
        // Both diagonals are zeroed after the shift, so neither column can be a pivot alone; the
        // 5.0 between them makes the pair regular.
        for (int t : twos) {
            a[t][t] = 0.0;
            a[t + 1][t + 1] = 0.0;
            a[t + 1][t] = 5.0;
            piv[t] = 2;
            piv[t + 1] = 0;
        }
        std::vector<int> first, root;
        for (int i = 0; i < nPB + nL; ++i) first.push_back(i);
        for (int i = nPB; i < n; ++i) root.push_back(i);
        lists = {first, root};
        // Mirrors the finished lower triangle. It runs last so that the upper half includes the
        // 2×2 edits, since the residual check multiplies by the full matrix.
        for (int j = 0; j < n; ++j)
            for (int i = 0; i < j; ++i) a[i][j] = a[j][i];
    }
    std::vector<int> layoutPiv() const {
        std::vector<int> p = piv;
        return p;
    }
};

}  // namespace

class GsP1Kernels : public GsP1 {};

TEST_F(GsP1Kernels, ColumnAndDenseUpdatePathsEqualTheDenseFactor) {
    const double zero = 0.0;
    // The fourteenth argument is the one value passed; it has to be set before the factorisation
    // it is meant for.
    GSPRM(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
          nullptr, nullptr, nullptr, &zero, nullptr, nullptr, nullptr, nullptr, nullptr);
    std::mt19937 rng(17);
    struct Case {
        int nPB, nL;
    };
    // Two sizes, one column and one row apart. Both must match the same dense reference whichever
    // update path p1NumFact picks for them.
    for (const Case c : {Case{14, 99}, Case{15, 100}}) {
        SCOPED_TRACE(std::to_string(c.nPB) + " x " + std::to_string(c.nL));
        TwoFrontals t(c.nPB, c.nL, {2, 7}, rng);
        HandP1 h(t.n, t.lists, {t.nPB, 125}, t.layoutPiv());
        // The first columns of the blocks are 2 and 7, so their partners are 3 and 8. The
        // constructor was given 0 there.
        EXPECT_EQ(h.pivSize[3], -2);
        EXPECT_EQ(h.pivSize[8], -2);
        h.enter(t.a);
        ASSERT_EQ(p1NumFact(0, 2, h.p), 0);
        // The reference takes its pivot sizes from the p1 data, so both factorisations use
        // identical pivots and can be compared entry by entry.
        std::vector<int> piv(t.n);
        for (int i = 0; i < t.n; ++i) piv[i] = h.pivSize[i];
        DenseLdl ref(t.a, piv);
        EXPECT_LE(factorDifference(h.p, ref), 1e-12);
        // The accumulators give back every 1×1 pivot.
        for (int K = 0; K < 2; ++K) {
            const int nPB = h.bhd[K + 1] - h.bhd[K];
            for (int j = 0; j < nPB; ++j) {
                const int pos = h.bhd[K] + j;
                if (h.pivSize[pos] != 1) continue;
                // The stored diagonal is the inverse pivot, so the pivot itself is its reciprocal.
                const double d = 1.0 / h.PB[h.topPB[K] + j * nPB + j];
                // The pivot is the sum of a positive and a negative part that may nearly cancel.
                // The error bound is therefore scaled by the size of the two parts, not by their
                // sum.
                EXPECT_NEAR(h.diagP[pos] + h.diagM[pos], d,
                            1e-10 * (std::fabs(h.diagP[pos]) + std::fabs(h.diagM[pos])));
            }
        }
        // The scratch is left cleared.
        for (double v : h.PBUPD) EXPECT_EQ(v, 0.0);
        for (double v : h.LUPD) EXPECT_EQ(v, 0.0);
        // And the solve is exact.
        std::vector<double> b(t.n), x(t.n);
        // p1Solve overwrites x in place, so b keeps the right-hand side for the residual.
        for (int i = 0; i < t.n; ++i) b[i] = x[i] = std::sin(i + 1.0);
        p1Solve(h.p, x.data(), h.sL.data());
        double r = 0, nb = 0;
        for (int i = 0; i < t.n; ++i) {
            double s = 0;
            for (int j = 0; j < t.n; ++j) s += t.a[i][j] * x[j];
            r = std::max(r, std::fabs(s - b[i]));
            nb = std::max(nb, std::fabs(b[i]));
        }
        EXPECT_LE(r / nb, 1e-10);
    }
}

TEST_F(GsP1Kernels, ZeroPivotGoesToTheNegativePartAndAddsNothing) {
    // Pivots 2 and 0; the update is -2·l₀·l₀ᵀ.
    const double pb[4] = {2.0, 0.0, 0.0, 0.0};
    const double L21[6] = {1.0, 2.0, 3.0, 4.0, 5.0, 6.0};  // columns (1,2,3), (4,5,6)
    const int piv[2] = {1, 1};
    // W starts at 9 and C at 1, so a slot that should be overwritten but is merely added to would
    // show in the results.
    double W[6] = {9, 9, 9, 9, 9, 9};
    double C[9] = {1, 1, 1, 1, 1, 1, 1, 1, 1};
    double dP[3] = {0, 0, 0}, dM[3] = {0, 0, 0};
    const int rows[3] = {0, 1, 2};
    // With a first argument of 0 the product replaces C. Row 3 against row 2 gives -2·3·2 = -12,
    // not -11.
    p1SchurDsyrk(0, 2, 3, rows, piv, pb, 2, L21, 3, W, C, 3, dP, dM);
    // The zero pivot is grouped with the negatives and takes the second column of W, which it must
    // clear of the 9s.
    for (int s = 0; s < 3; ++s) EXPECT_EQ(W[3 + s], 0.0);  // the negative column
    for (int c = 0; c < 3; ++c)
        for (int r = c; r < 3; ++r) EXPECT_NEAR(C[c * 3 + r], -2.0 * L21[r] * L21[c], 1e-14);
    // A positive term l²d is taken off the negative accumulator.
    for (int r = 0; r < 3; ++r) {
        // The three entries come to -2, -8 and -18, while dP stays at zero.
        EXPECT_NEAR(dM[r], -2.0 * L21[r] * L21[r], 1e-14);
        EXPECT_EQ(dP[r], 0.0);
    }
    // Accumulating adds to C; nL = 0 touches nothing.
    p1SchurDsyrk(1, 2, 3, nullptr, piv, pb, 2, L21, 3, W, C, 3, nullptr, nullptr);
    EXPECT_NEAR(C[0], -4.0, 1e-14);
    double untouched = 5.0;
    p1SchurDsyrk(0, 2, 0, nullptr, piv, pb, 2, L21, 3, W, &untouched, 1, nullptr, nullptr);
    EXPECT_EQ(untouched, 5.0);
}

// The block width is 50. A pair at 49 and 50 cuts the first panel to 49 columns, so the next one
// would cover 49 to 98. The pair at 98 and 99 then falls on that seam too.
TEST_F(GsP1Kernels, TwoByTwoAcrossThePanelSeamShortensThePanel) {
    const double zero = 0.0;
    GSPRM(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
          nullptr, nullptr, nullptr, &zero, nullptr, nullptr, nullptr, nullptr, nullptr);
    std::mt19937 rng(19);
    std::uniform_real_distribution<double> v(-1.0, 1.0);
    const int n = 120;
    Dense a(n, std::vector<double>(n, 0.0));
    // Both triangles are written at once. The 8.0 on the diagonal is added to a draw from [-1, 1),
    // so untouched diagonals stay between 7 and 9.
    for (int j = 0; j < n; ++j)
        for (int i = j; i < n; ++i) a[i][j] = a[j][i] = v(rng) + (i == j ? 8.0 : 0.0);
    std::vector<int> piv(n, 1);
    for (int t : {49, 98}) {
        a[t][t] = a[t + 1][t + 1] = 0.0;
        a[t + 1][t] = a[t][t + 1] = 6.0;
        piv[t] = 2;
        piv[t + 1] = 0;
    }
    std::vector<int> all(n);
    for (int i = 0; i < n; ++i) all[i] = i;
    // One frontal owns all columns and has no rows below, so the whole factor sits in the diagonal
    // block.
    HandP1 h(n, {all}, {n}, piv);
    h.enter(a);
    ASSERT_EQ(p1NumFact(0, 1, h.p), 0);
    std::vector<int> ps(h.pivSize.begin(), h.pivSize.end());
    DenseLdl ref(a, ps);
    // The tuned dsyrk sums in its own order: rounding of 120-term updates
    // with a growth of the 2x2 pivots, far below any wrong update.
    EXPECT_LE(factorDifference(h.p, ref), 1e-11);
    // Both passes alone against the dense factor.
    std::vector<double> x(n), y(n);
    for (int i = 0; i < n; ++i) x[i] = y[i] = std::cos(i + 0.5);
    // p1Forward applies the inverse of L alone. The pivots stay out of it, which is why the dense
    // loop below has no division.
    p1Forward(n, h.pivSize.data(), h.PB.data(), x.data());
    for (int j = 0; j < n; ++j) {
        // For the first column of a 2×2 pivot the next row belongs to the pivot block, not to L,
        // so the elimination starts two rows down. The second column, marked -2, starts at the
        // next row.
        const int after = ps[j] == 2 ? j + 2 : j + 1;
        for (int r = after; r < n; ++r) y[r] -= ref.L[r][j] * y[j];
    }
    for (int i = 0; i < n; ++i) EXPECT_NEAR(x[i], y[i], 1e-11 * (1 + std::fabs(y[i])));
    // Runs on the output of the forward pass without the pivots in between, so the check isolates
    // Lᵀ.
    p1Backward(n, h.pivSize.data(), h.PB.data(), x.data());
    for (int j = n - 1; j >= 0; --j) {
        const int after = ps[j] == 2 ? j + 2 : j + 1;
        for (int r = after; r < n; ++r) y[j] -= ref.L[r][j] * y[r];
    }
    // Looser than the forward bound because x and y already carry the rounding of the first pass.
    for (int i = 0; i < n; ++i) EXPECT_NEAR(x[i], y[i], 1e-10 * (1 + std::fabs(y[i])));
    // The full solve.
    std::vector<double> b(n);
    for (int i = 0; i < n; ++i) b[i] = x[i] = std::sin(0.3 * i);
    p1Solve(h.p, x.data(), h.sL.data());
    double r = 0;
    for (int i = 0; i < n; ++i) {
        double s = 0;
        for (int j = 0; j < n; ++j) s += a[i][j] * x[j];
        r = std::max(r, std::fabs(s - b[i]));
    }
    EXPECT_LE(r, 1e-11);
}

TEST_F(GsP1Kernels, SmallCasesTargetsAndOrderOne) {
    // n = 1: x·(1/d).
    HandP1 h(1, {{0}}, {1}, {});
    // The 1×1 factor stores 1/4, and the solve multiplies by it: 3 · 0.25 = 0.75.
    h.enter({{4.0}});
    ASSERT_EQ(p1NumFact(0, 1, h.p), 0);
    double x = 3.0;
    p1Solve(h.p, &x, h.sL.data());
    EXPECT_EQ(x, 3.0 * (1.0 / 4.0));
    // A frontal without update rows has no targets; runs split by frontal.
    std::vector<int> supnum = {0, 0, 1, 1, 2, 3};
    // The outputs start at -1 so that the zeros expected below have to be written by the call.
    int nJ = -1;
    int jl[8];
    int64_t lp = -1, ll = -1;
    const int alone[2] = {0, 1};
    p1Targets(2, 2, alone, supnum.data(), nJ, jl, lp, ll);
    EXPECT_EQ(nJ, 0);
    EXPECT_EQ(jl[0], 0);
    EXPECT_EQ(lp, 0);
    EXPECT_EQ(ll, 0);
    const int rows[6] = {0, 1, 2, 3, 4, 5};
    // After the two own columns, rows 2 to 5 fall into frontals 1, 1, 2 and 3. That makes three
    // runs, starting at offsets 0, 2 and 3, with 4 closing the last.
    p1Targets(2, 6, rows, supnum.data(), nJ, jl, lp, ll);
    ASSERT_EQ(nJ, 3);
    EXPECT_EQ(jl[0], 0);
    EXPECT_EQ(jl[1], 2);
    EXPECT_EQ(jl[2], 3);
    EXPECT_EQ(jl[3], 4);
    // The sum of squared run lengths, 2² + 1² + 1² = 6: one square block per target.
    EXPECT_EQ(lp, 4 + 1 + 1);
    // Run length times the rows left after the run: 2·2 for the first, 1·1 for the second, and
    // nothing for the last.
    EXPECT_EQ(ll, 2 * 2 + 1 * 1);
    // Kernel settings.
    p1SetCache2(8000);
    // The values fit 8000 / (8 · 10) = 100 columns of ten doubles. For 5000 rows the quotient
    // falls below one and the answer is 1.
    EXPECT_EQ(p1Cache2Width(10), 100);
    EXPECT_EQ(p1Cache2Width(5000), 1);
    p1SetCache2(-1);
    // A negative setting comes back as -1 instead of a width.
    EXPECT_EQ(p1Cache2Width(10), -1);
    // Puts a positive setting back, because the value is held outside this test.
    p1SetCache2(8000);
    EXPECT_EQ(p1BlockWidth(), 50);
    // colUpdate and dotUpdate over more than eight columns.
    std::vector<double> A(3 * 11), xs(11), y(3, 0.0), z(11, 0.0);
    for (int q = 0; q < 33; ++q) A[q] = q * 0.5;
    for (int c = 0; c < 11; ++c) xs[c] = c + 1.0;
    colUpdate(3, 11, A.data(), 3, xs.data(), y.data());
    // Takes the y that colUpdate has just produced, so the second check must use that same y and
    // not the exact product.
    dotUpdate(3, 11, A.data(), 3, y.data(), z.data());
    for (int i = 0; i < 3; ++i) {
        double s = 0;
        for (int c = 0; c < 11; ++c) s += A[c * 3 + i] * xs[c];
        EXPECT_DOUBLE_EQ(y[i], -s);
    }
    for (int c = 0; c < 11; ++c) {
        double s = 0;
        for (int i = 0; i < 3; ++i) s += A[c * 3 + i] * y[i];
        EXPECT_DOUBLE_EQ(z[c], -s);
    }
    double plus[1] = {0}, minus[1] = {0};
    // The value is subtracted from the side opposite to its sign: 2 leaves minus at -2, and -3
    // leaves plus at 3. A NaN touches neither, or one of the sums would turn into NaN.
    splitSign(0, 2.0, plus, minus);
    splitSign(0, -3.0, plus, minus);
    splitSign(0, std::nan(""), plus, minus);
    EXPECT_EQ(minus[0], -2.0);
    EXPECT_EQ(plus[0], 3.0);
}

// The cursors agree in base[1] but not in base[0]. One differing base must be enough to end the
// process with code 1.
TEST(GsP1KernelsDeath, CursorsOverOtherArraysStop) {
    double a[2], b[2], c[2];
    GsElemPtr x, y;
    x.base[0] = a;
    x.base[1] = b;
    y.base[0] = c;
    y.base[1] = b;
    EXPECT_EXIT(x.GsClearRegion(y), testing::ExitedWithCode(1),
                "GsElemPtr::GsClearRegion to's ptr differs from this's");
}

namespace {

// Frontal lists over columns: `sizes` columns each, lists given.
struct Lists {
    int n;
    std::vector<int> npiv, bhd, supnum, iLU;
    std::vector<int64_t> iLUhd;
    // bhd and supnum follow from the sizes, so a test states just the sizes and the lists. Neither
    // the order within a list nor its agreement with the sizes is checked.
    Lists(int n_, const std::vector<int>& sizes, const std::vector<std::vector<int>>& lists)
        : n(n_), npiv(sizes), bhd(sizes.size() + 1), supnum(n_ + 1) {
        p1BhdFromSizes(static_cast<int>(sizes.size()), npiv.data(), bhd.data(), supnum.data());
        iLUhd.push_back(0);
        for (const auto& l : lists) {
            iLU.insert(iLU.end(), l.begin(), l.end());
            iLUhd.push_back(static_cast<int64_t>(iLU.size()));
        }
    }
    int N() const { return static_cast<int>(npiv.size()); }
};

// Half-open: range(5, 8) gives 5, 6, 7, and a >= b gives an empty list.
std::vector<int> range(int a, int b) {
    std::vector<int> r;
    for (int i = a; i < b; ++i) r.push_back(i);
    return r;
}

// Five one-column frontals over `rows` trailing columns of one frontal.
Lists chain(int singles, int rows) {
    std::vector<int> sizes(singles, 1);
    sizes.push_back(rows);
    std::vector<std::vector<int>> lists;
    for (int j = 0; j < singles; ++j) lists.push_back(range(j, singles + rows));
    lists.push_back(range(singles, singles + rows));
    return Lists(singles + rows, sizes, lists);
}

}  // namespace

TEST_F(GsP1Kernels, AmalgamationMergesOnlyLongDenseChains) {
    // Switches on the progress messages whose text is compared below.
    dspsi_output_level = 1;
    int part[2] = {0, 0};
    {
        Lists l = chain(5, 60);
        part[1] = l.n;
        int newN = 0;
        testing::internal::CaptureStdout();
        // Merges in place: npiv, the list offsets and the lists themselves are rewritten, and newN
        // tells how many leading frontals are valid afterwards.
        amalgSupNode(1, part, l.N(), l.bhd.data(), l.supnum.data(), l.npiv.data(),
                     l.iLUhd.data(), l.iLU.data(), newN);
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_NE(out.find("#amalg# nJy  50 nKz 5 nRx 90\n"), std::string::npos);
        EXPECT_NE(out.find("J=0 Created supnode (65,0) density =    100.0\n"), std::string::npos)
            << out;
        EXPECT_NE(out.find("N changed from 6 to 1\n"), std::string::npos);
        // The frontal without update rows ends the open chain with the -1 line.
        EXPECT_NE(out.find("P == J+1, but break P(-1) = lastPartTop (-1) \n"), std::string::npos);
        ASSERT_EQ(newN, 1);
        // The five single columns and the 60 of the last frontal become one frontal of 65 with no
        // rows below it.
        EXPECT_EQ(l.npiv[0], 65);
        EXPECT_EQ(l.iLUhd[1], 65);
        for (int i = 0; i < 65; ++i) EXPECT_EQ(l.iLU[i], i);
    }
    {
        // The chain starts below 50 update rows.
        Lists l = chain(5, 40);
        int newN = 0;
        testing::internal::CaptureStdout();
        amalgSupNode(1, part, l.N(), l.bhd.data(), l.supnum.data(), l.npiv.data(),
                     l.iLUhd.data(), l.iLU.data(), newN);
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(newN, 6);
        EXPECT_EQ(out.find("Created supnode"), std::string::npos);
    }
    {
        // Four one-column frontals whose top hangs under a later frontal.
        std::vector<int> sizes = {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 60};
        std::vector<std::vector<int>> lists;
        for (int j = 0; j < 4; ++j) {
            std::vector<int> l = range(j, 4);
            for (int r = 10; r < 70; ++r) l.push_back(r);
            lists.push_back(l);
        }
        for (int j = 4; j < 10; ++j) lists.push_back({j});
        lists.push_back(range(10, 70));
        Lists l(70, sizes, lists);
        int newN = 0;
        testing::internal::CaptureStdout();
        amalgSupNode(1, part, l.N(), l.bhd.data(), l.supnum.data(), l.npiv.data(),
                     l.iLUhd.data(), l.iLU.data(), newN);
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(newN, 11);
        EXPECT_EQ(out.find("Created supnode"), std::string::npos);
    }
    {
        // Density at or below 90 per cent stops the walk.
        Lists l = chain(5, 60);
        // Frontal 0 reaches only half of the rows: 30 of 64.
        std::vector<std::vector<int>> lists;
        std::vector<int> l0 = {0, 1, 2, 3, 4};
        for (int r = 5; r < 30; ++r) l0.push_back(r);
        lists.push_back(l0);
        for (int j = 1; j < 5; ++j) lists.push_back(range(j, 65));
        lists.push_back(range(5, 65));
        Lists m(65, {1, 1, 1, 1, 1, 60}, lists);
        int newN = 0;
        testing::internal::CaptureStdout();
        amalgSupNode(1, part, m.N(), m.bhd.data(), m.supnum.data(), m.npiv.data(),
                     m.iLUhd.data(), m.iLU.data(), newN);
        testing::internal::GetCapturedStdout();
        EXPECT_EQ(newN, 2);  // 1..5 merged, 0 alone
        EXPECT_EQ(m.npiv[0], 1);
        // The four remaining single columns and the 60 of the last frontal make 64.
        EXPECT_EQ(m.npiv[1], 64);
    }
}

TEST_F(GsP1Kernels, PartitionsSortWithOnePartAndCrossingStops) {
    Lists l(4, {2, 2}, {{1, 0, 3, 2}, {3, 2}});
    // Goes in as column bounds and comes out as frontal bounds: column 4 is the end of frontal 1,
    // so the entry becomes 2.
    int part[2] = {0, 4};
    testing::internal::CaptureStdout();
    genPartition(l.N(), 4, l.bhd.data(), l.supnum.data(), 1, part, l.iLUhd.data(), l.iLU.data());
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(part[0], 0);
    EXPECT_EQ(part[1], 2);
    // Each list is sorted within its own range; the entries do not move between frontals.
    EXPECT_EQ(l.iLU, (std::vector<int>{0, 1, 2, 3, 2, 3}));
    // The bounds are local to the lambda because genPartition rewrites its argument. The death
    // test runs the lambda in a separate process, so l stays as it is here.
    auto crossing = [&]() {
        int two[3] = {0, 1, 4};  // column 1 lies inside frontal 0
        genPartition(l.N(), 4, l.bhd.data(), l.supnum.data(), 2, two, l.iLUhd.data(),
                     l.iLU.data());
    };
    EXPECT_EXIT(crossing(), testing::ExitedWithCode(1),
                "genPartition: supernode cross the partitioning.\ntopPart = 1");
}

TEST_F(GsP1Kernels, BrotherFrontalsOfTheRoot) {
    dspsi_output_level = 1;
    // Root with update rows: none.
    {
        // The last frontal owns column 2 but also lists row 3, so it is no root without update
        // rows.
        Lists l(4, {2, 1}, {{0, 1, 2}, {2, 3}});
        // The 7s and the -1 make sure that the refusal writes zeros instead of leaving its outputs
        // untouched.
        std::vector<int> gen(2, 7);
        int64_t len = -1;
        int part[2] = {0, 2};
        testing::internal::CaptureStdout();
        genBrotherFrontal(1, part, l.N(), l.bhd.data(), l.supnum.data(), l.npiv.data(),
                          l.iLUhd.data(), l.iLU.data(), gen.data(), len);
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_NE(out.find("NO Brother Frontal constructed\n"), std::string::npos);
        EXPECT_EQ(len, 0);
        EXPECT_EQ(gen, (std::vector<int>{0, 0}));
    }
    // Children covering more than 80 per cent of the root's 10 columns.
    std::vector<std::vector<int>> lists;
    std::vector<int> sizes;
    for (int k = 0; k < 4; ++k) {
        std::vector<int> l = {k};
        // Nine of ten rows is 90 per cent and is collected. Eight is exactly 80 per cent, and the
        // limit itself does not count.
        const int reach = k == 2 ? 8 : 9;  // 8 rows: exactly 80%, not collected
        for (int r = 0; r < reach; ++r) l.push_back(4 + r);
        lists.push_back(l);
        sizes.push_back(1);
    }
    lists.push_back(range(4, 14));
    sizes.push_back(10);
    Lists l(14, sizes, lists);
    std::vector<int> gen(5, 0);
    int64_t len = 0;
    int part[2] = {0, 5};
    testing::internal::CaptureStdout();
    genBrotherFrontal(1, part, l.N(), l.bhd.data(), l.supnum.data(), l.npiv.data(),
                      l.iLUhd.data(), l.iLU.data(), gen.data(), len);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("BFrateCrit = 80\n"), std::string::npos);
    EXPECT_NE(out.find("Brother Frontal constructed\n"), std::string::npos);
    // Collected frontals are marked 1, except the last of them, which carries -1; the root and the
    // one left out stay 0.
    EXPECT_EQ(gen, (std::vector<int>{1, 1, 0, -1, 0}));
    // Ten rows of the root times the three columns collected.
    EXPECT_EQ(len, 10 * 3);
}

TEST_F(GsP1, BrothersThroughTheSolverStayExact) {
    // Six leaves, each coupled to all 20 columns of a dense root.
    std::mt19937 rng(29);
    std::uniform_real_distribution<double> v(-1.0, 1.0);
    SymMatrix a;
    a.n = 26;
    for (int j = 1; j <= 6; ++j) {
        a.entries.push_back({j, j, 5.0 + v(rng)});
        for (int r = 7; r <= 26; ++r) a.entries.push_back({r, j, v(rng)});
    }
    for (int c = 7; c <= 26; ++c)
        for (int r = c; r <= 26; ++r) a.entries.push_back({r, c, r == c ? -9.0 : v(rng)});
    const double minusOne = -1.0;
    // The twelfth argument is set before the analysis. With it, the very first factorisation
    // already ends in status 2.
    GSPRM(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
          nullptr, &minusOne, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
    Driver d;
    ASSERT_EQ(d.analyse(a, {}, 6), 0);
    ASSERT_EQ(d.factor(), 0);
    const P1Data& p = gs_state().p1data;
    EXPECT_EQ(gs_state().factStatus, 2);
    // The root may take in the last leaf; every other leaf is collected.
    const int r = p.bhd[p.N] - p.bhd[p.N - 1];
    int last = 0, marked = 0, cols = 0;
    for (int K = 0; K < p.N; ++K) {
        last += p.genFrontal[K] == -1;
        if (p.genFrontal[K] != 0) {
            ++marked;
            cols += p.bhd[K + 1] - p.bhd[K];
        }
    }
    EXPECT_EQ(last, 1);
    EXPECT_GE(marked, 5);
    // The shared block has one row per root column and one column per collected leaf column,
    // however the leaves were merged.
    EXPECT_EQ(p.lenBFront, static_cast<int64_t>(r) * cols);
    const std::vector<double> b = rhsOf(a.n, rng);
    EXPECT_LE(relResidual(a, d.solve(b), b), 1e-12);
}

TEST_F(GsP1, StorageSizesElementsAndRefillByPosition) {
    std::mt19937 rng(37);
    const SymMatrix a = randomKkt(40, 12, rng);
    const double zero = 0.0;
    const int noScaling = 0;
    // Sets the fourteenth argument to 0.0 and the eighteenth, the scaling switch, to 0, so the
    // entered values reach the factor unscaled.
    GSPRM(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
          nullptr, nullptr, nullptr, &zero, nullptr, nullptr, nullptr, &noScaling, nullptr);
    Driver d;
    ASSERT_EQ(d.analyse(a, sepOrderOf(a), 40, 0), 0);
    ASSERT_EQ(d.factor(), 0);  // nfles
    // Positions recorded by EMISET in the first p1 fill are replayed.
    static std::vector<int64_t> positions;
    positions.clear();
    gs_dspsi_hooks().emiset = [](int64_t v) { positions.push_back(v); };
    ASSERT_EQ(d.factor(), 0);  // p1, mode 0
    const P1Data& p = gs_state().p1data;
    ASSERT_EQ(gs_state().factStatus, 2);
    int64_t lenPB = 0, lenLU = 0;
    int twos = 0;
    // Recomputes both lengths from the structure: a full square of nPB² per diagonal block and
    // nL·nPB for the rows beneath it.
    for (int K = 0; K < p.N; ++K) {
        const int64_t nPB = p.bhd[K + 1] - p.bhd[K];
        const int64_t nL = p.iLUhd[K + 1] - p.iLUhd[K] - nPB;
        lenPB += nPB * nPB;
        lenLU += nL * nPB;
    }
    for (int i = 0; i < p.n; ++i)
        if (p.pivSize[i] == 2) {
            ++twos;
            EXPECT_EQ(p.pivSize[i + 1], -2);
        }
    EXPECT_EQ(lenPB, p.sz.lenPB);
    EXPECT_EQ(lenLU, p.sz.lenLU);
    EXPECT_EQ(twos, p.sz.nPNot1);
    // One position per entry, in the order of the entries. The replay below relies on this
    // pairing.
    EXPECT_EQ(positions.size(), a.entries.size());
    const std::vector<double> b = rhsOf(a.n, rng);
    const std::vector<double> x0 = d.solve(b);
    // Copies, because the next factorisation overwrites the same storage that p points to.
    std::vector<double> pb0(p.PB, p.PB + p.sz.lenPB), l0(p.L, p.L + p.sz.lenLU);

    // Mode 1: the stream gives values by position.
    static const std::vector<Entry>* ents;
    static size_t at;
    ents = &a.entries;
    at = 0;
    // Status 2 means that the value goes to the given position, so the indices are left at zero.
    // Status 0 ends the stream.
    gs_dspsi_hooks().emiaij = [](int* i, int* j, double* v, int64_t* pos, int* ierr) {
        if (at >= ents->size()) {
            // Rewinds at the end, so another pass over the stream would start from the first entry
            // again.
            at = 0;
            *ierr = 0;
            return;
        }
        *i = *j = 0;
        *v = (*ents)[at].v;
        *pos = positions[at];
        ++at;
        *ierr = 2;
    };
    ASSERT_EQ(d.factor(), 0);
    EXPECT_EQ(gs_state().aSetOnce, 1);
    // Exact equality holds because the same values land in the same slots and go through the same
    // arithmetic.
    for (int64_t q = 0; q < p.sz.lenPB; ++q) EXPECT_EQ(p.PB[q], pb0[q]);
    for (int64_t q = 0; q < p.sz.lenLU; ++q) EXPECT_EQ(p.L[q], l0[q]);
    const std::vector<double> x1 = d.solve(b);
    for (int i = 1; i <= a.n; ++i) EXPECT_EQ(x1[i], x0[i]);

    // An element outside the structure answers 10.
    ASSERT_EQ(GsClearMatrix(a.n, d.perm.data()), 0);
    int outside = 0;
    // Searches column 1 for a row that the structure does not hold. The probe writes 1.0 wherever
    // a slot exists, so it comes after the last use of the factor.
    for (int i = 2; i <= a.n && outside == 0; ++i) {
        int64_t pos = 0;
        if (p1AddElem(i, 1, 1.0, p, pos) == 10) outside = i;
    }
    EXPECT_GT(outside, 0);
    EXPECT_EQ(GsSetElem(outside, 1, 1.0, a.n, d.invp.data()), 10);
}

TEST_F(GsP1Kernels, ScalingMakesDiagonalsPlusMinusOne) {
    std::mt19937 rng(3);
    std::uniform_real_distribution<double> v(-1.0, 1.0);
    const int n = 6;
    // Columns 0 and 1 reach down to row 3, the others to row 5, which matches the two lists given
    // below.
    Dense a(n, std::vector<double>(n, 0.0));
    for (int j = 0; j < n; ++j)
        for (int i = j; i < n; ++i)
            if (j >= 2 || i < 4) a[i][j] = i == j ? (j % 2 ? -1.0 : 1.0) * (2.0 + j) : v(rng);
    HandP1 h(n, {range(0, 4), range(2, 6)}, {2, 4}, {});
    h.enter(a);
    std::vector<double> dsc(n + 1, 0.0);
    p1ScaleA(1e-8, h.p, dsc.data());
    for (int K = 0; K < 2; ++K) {
        const int nPB = h.bhd[K + 1] - h.bhd[K];
        for (int c = 0; c < nPB; ++c)
            EXPECT_NEAR(std::fabs(h.PB[h.topPB[K] + c * nPB + c]), 1.0, 1e-15);
    }
    // The factor is 1/sqrt(|diagonal|). For i = 3 the diagonal is 4, so the factor is 0.5, and 4 ·
    // 0.5 · 0.5 gives the 1 checked above.
    for (int i = 1; i <= n; ++i) EXPECT_NEAR(dsc[i], 1.0 / std::sqrt(2.0 + i - 1), 1e-15);
    // Nothing of size: every factor 1, no NaN.
    HandP1 z(n, {range(0, 4), range(2, 6)}, {2, 4}, {});
    // Nothing was entered into z, so every diagonal lies below the 1e-8 limit. The old factors in
    // dsc must be overwritten with 1.
    p1ScaleA(1e-8, z.p, dsc.data());
    for (int i = 1; i <= n; ++i) EXPECT_EQ(dsc[i], 1.0);
    for (double x : z.PB) EXPECT_EQ(x, 0.0);
}

TEST_F(GsP1Kernels, DumpWritesTheSectionsWithoutU) {
    HandP1 h(3, {{0, 1, 2}}, {3}, {});
    // No factorisation follows, so the dump shows the entered matrix itself: PB starts with 2 and
    // 1, the first column.
    h.enter({{2, 1, 0}, {1, 3, 1}, {0, 1, 4}});
    char path[] = "/tmp/gs_p1_dumpXXXXXX";
    const int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    // mkstemp is used just to reserve a unique name; p1Dump opens the path itself.
    close(fd);
    ASSERT_TRUE(p1Dump(path, h.p));
    FILE* f = std::fopen(path, "r");
    ASSERT_NE(f, nullptr);
    std::string text;
    char buf[256];
    while (std::fgets(buf, sizeof buf, f)) text += buf;
    std::fclose(f);
    std::remove(path);
    // rfind with start 0 can match at the beginning alone, so this is a prefix test.
    EXPECT_EQ(text.rfind("n 3\nN 1\niLUhd 2\n0\n3\niLU 3\n0\n1\n2\nbhd 2\n", 0), 0u) << text;
    EXPECT_NE(text.find("nJlocMax 0\npivSize 3\n1\n1\n1\nPB 9\n2\n1\n"), std::string::npos);
    // One frontal with no rows below it leaves L empty, and its section is still written with
    // length 0.
    EXPECT_NE(text.find("L 0\nlenPBUPDMax 0\n"), std::string::npos);
    EXPECT_EQ(text.find("\nU "), std::string::npos);
    EXPECT_NE(text.find("intStackMax 5\n"), std::string::npos);
    // A path that cannot be opened must be answered with false, not by ending the process.
    EXPECT_FALSE(p1Dump("/nonexistent-dir/p1.dump", h.p));
}
