// The gs solver's operations: parameters, analysis, the nfles factor with
// its resize-and-retry codes, solves, failures, the nonlinear-row list and
// the work hand-back.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <set>
#include <random>
#include <string>

#include "gs_solver_driver.h"

using namespace gs_driver;
using gs_test::relResidual;

namespace {

// The solver keeps its state in one global object, reached through gs_state() with no handle, so
// each test resets it before and after. Parameters, factor areas or shifts left by one test would
// otherwise change the next.
class GsSolver : public testing::Test {
protected:
    void SetUp() override { resetSolver(); }
    void TearDown() override { resetSolver(); }
};
using GsSolverDeath = GsSolver;

// Vectors here are 1-based to match the row numbers: b has n + 1 places, b[0] stays 0 and is no
// part of the system.
std::vector<double> rhsOf(int n, std::mt19937& rng) {
    std::uniform_real_distribution<double> v(-1.0, 1.0);
    std::vector<double> b(n + 1, 0.0);
    for (int i = 1; i <= n; ++i) b[i] = v(rng);
    return b;
}

// The search goes on one character after each hit, so overlapping matches count too: "aa" is found
// twice in "aaa".
int countOf(const std::string& text, const std::string& what) {
    int c = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++c;
    return c;
}

// Shapes of small netlib instances (rows, columns): the matrices are
// generated with their sizes.
const LpShape kShapes[] = {{"afiro", 27, 32, 3}, {"sc50a", 50, 48, 3}, {"sc50b", 50, 48, 3},
                           {"blend", 74, 83, 5}, {"adlittle", 56, 97, 4}, {"kb2", 43, 41, 6}};

// [H Aᵀ; A 0] with H symmetric indefinite.
SymMatrix randomKkt(int nh, int m, std::mt19937& rng) {
    // Only the lower triangle is entered, i >= j. Rows nh + 1 to nh + m get no diagonal entry,
    // which is what makes the lower right block zero.
    SymMatrix a;
    a.n = nh + m;
    std::uniform_real_distribution<double> v(-2.0, 2.0);
    std::uniform_int_distribution<int> col(1, nh);
    std::set<std::pair<int, int>> seen;
    for (int j = 1; j <= nh; ++j) {
        // The diagonal may take either sign, which makes H indefinite in general and gives the
        // kernel a reason to use 2x2 pivots.
        a.entries.push_back({j, j, v(rng)});
        for (int t = 0; t < 2; ++t) {
            const int i = col(rng);
            // The pair is ordered before the lookup, so (2, 5) and (5, 2) count as one position
            // and no off-diagonal of H is entered twice. The diagonal is skipped because it has
            // its entry already.
            if (i == j || !seen.insert({std::max(i, j), std::min(i, j)}).second) continue;
            a.entries.push_back({std::max(i, j), std::min(i, j), v(rng)});
        }
    }
    for (int r = 1; r <= m; ++r) {
        // The first column cycles through 1..nh, so each constraint row has at least one entry,
        // and with m <= nh these columns differ from row to row. The random two may repeat it or
        // each other; sort and unique leave one to three columns.
        std::vector<int> cols = {((r - 1) % nh) + 1, col(rng), col(rng)};
        std::sort(cols.begin(), cols.end());
        cols.erase(std::unique(cols.begin(), cols.end()), cols.end());
        for (int c : cols) a.entries.push_back({nh + r, c, v(rng)});
    }
    return a;
}

}  // namespace

TEST_F(GsSolver, ParametersDefaultsAndTraces) {
    // p is a reference to the live parameters, so the checks after each call below see what that
    // call changed.
    const GsParams& p = gs_state().prm;
    EXPECT_EQ(p.factorIni, 1.05);
    EXPECT_EQ(p.factorRes, 1.5);
    EXPECT_EQ(p.strIni, 1.05);
    EXPECT_EQ(p.strRes, 1.2);
    EXPECT_EQ(p.stkIni, 1.05);
    EXPECT_EQ(p.stkRes, 1.5);
    EXPECT_EQ(p.naIni, 1.3);
    EXPECT_EQ(p.nlstkIni, 0.1);
    EXPECT_EQ(p.nprmIni, 0.2);
    EXPECT_EQ(p.marginIni, 1.05);
    EXPECT_EQ(p.marginRes, 1.3);
    EXPECT_EQ(p.u, 0.01);
    EXPECT_EQ(p.eps, 1.0e-15);
    EXPECT_EQ(p.epsadd, 1.0e-8);
    EXPECT_EQ(p.cacheSize1, 8000);
    EXPECT_EQ(p.cacheSize2, 8000);
    EXPECT_EQ(p.alpha_r, 0.2);
    EXPECT_EQ(p.scalingFlag, 1);
    EXPECT_EQ(p.epsscl, 1.0e-8);

    dspsi_output_level = 2;
    // A copy, unlike p: the call with null pointers only must print the parameters and leave them
    // equal byte for byte.
    const GsParams before = p;
    testing::internal::CaptureStdout();
    GSPRM(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
          nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(0, std::memcmp(&before, &p, sizeof p));
    EXPECT_EQ(countOf(out, "\n"), 14);
    EXPECT_NE(out.find("GSPRM: u   =  1.000e-02\n"), std::string::npos);
    EXPECT_NE(out.find("GSPRM: factor(Ini/Res) =  1.050e+00/ 1.500e+00\n"), std::string::npos);
    EXPECT_NE(out.find("GSPRM: cacheSize1 =    8000 cacheSize2 =    8000\n"), std::string::npos);
    EXPECT_NE(out.find("GSPRM: scalingFlag = 1\n"), std::string::npos);

    // One pointer changes one value.
    const double epsadd = 0.5;
    const int scaling = 0;
    testing::internal::CaptureStdout();
    GSPRM(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
          nullptr, nullptr, nullptr, &epsadd, nullptr, nullptr, nullptr, &scaling, nullptr);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(p.epsadd, 0.5);
    EXPECT_EQ(p.scalingFlag, 0);
    EXPECT_EQ(p.u, 0.01);

    // gsmlu_ hands back the old u through its first pointer and takes the new one from its second:
    // u becomes 0.01 while the parameter becomes 1.0e-3.
    double u = 0;
    const double nu = 1.0e-3;
    testing::internal::CaptureStdout();
    gsmlu_(&u, &nu);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "gsmlu_: reset u_ =  1.000e-03\n");
    EXPECT_EQ(u, 0.01);
    EXPECT_EQ(p.u, 1.0e-3);
    dspsi_output_level = 1;
    testing::internal::CaptureStdout();
    // Null is accepted where the old value would go, and at output level 1 the reset message is
    // not printed.
    gsmlu_(nullptr, &u);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

TEST_F(GsSolver, OnePartAddsNoEntryAndRowKindsFollowNprimal) {
    // Rows 1 to 3 have positive diagonals and rows 4 and 5 negative ones, in line with the nprimal
    // of 3 passed to the analysis.
    SymMatrix a;
    a.n = 5;
    a.entries = {{1, 1, 4}, {2, 2, 4}, {3, 3, 4}, {4, 4, -4}, {5, 5, -4},
                 {4, 1, 1}, {5, 2, 1}, {5, 3, 1}};
    Driver d;
    dspsi_output_level = 1;
    testing::internal::CaptureStdout();
    // The reverse order: invp is not the identity.
    ASSERT_EQ(d.analyse(a, {5, 4, 3, 2, 1}, 3), 0);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("nelemAdd (to make the leftmost of last partition to be parent) = 0\n"),
              std::string::npos);
    const GsState& g = gs_state();
    ASSERT_NE(g.rstab, nullptr);
    ASSERT_NE(g.rstabSave, nullptr);
    // rstab is indexed by elimination position, not by row, so row i is looked up through invp,
    // whose values are 1-based. Rows up to nprimal carry the mark 1.0e-50 and the later ones
    // -1.0e-50; the sign tells the row kinds apart.
    for (int i = 1; i <= 5; ++i) {
        EXPECT_EQ(g.rstab[d.invp[i - 1]], i <= 3 ? 1.0e-50 : -1.0e-50) << i;
        EXPECT_EQ(g.rstabSave[d.invp[i - 1]], g.rstab[d.invp[i - 1]]);
    }
    // perm and invp stay inverse after the postorder.
    for (int k = 0; k < 5; ++k) EXPECT_EQ(d.invp[d.perm[k] - 1], k + 1);
    EXPECT_EQ(d.factor(), 0);

    resetSolver();
    // With epsadd at zero no diagonal shifts are wanted, so the analysis leaves both rstab arrays
    // unallocated. nprimal is recorded all the same.
    const double zero = 0.0;
    GSPRM(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
          nullptr, nullptr, nullptr, &zero, nullptr, nullptr, nullptr, nullptr, nullptr);
    Driver e;
    ASSERT_EQ(e.analyse(a, {}, 3), 0);
    EXPECT_EQ(gs_state().rstab, nullptr);
    EXPECT_EQ(gs_state().rstabSave, nullptr);
    EXPECT_EQ(gs_state().nprimal, 3);
}

TEST_F(GsSolver, TwoPartsTieAnEarlyNodeToTheLastPartsFirstNode) {
    // Parts {1, 2, 3} and {4, 5, 6}. Node 1's parent is 6 (inside the last
    // part): two entries tie it to 4. Node 3's parent is 4 itself: none.
    SymMatrix a;
    a.n = 6;
    a.entries = {{1, 1, 1}, {2, 2, 1}, {3, 3, 1}, {4, 4, 1}, {5, 5, 1}, {6, 6, 1},
                 {6, 1, 1}, {3, 2, 1}, {4, 3, 1}, {6, 4, 1}, {6, 5, 1}};
    Driver d;
    dspsi_output_level = 1;
    testing::internal::CaptureStdout();
    ASSERT_EQ(d.analyse(a, {}, 6, 1, {0, 3, 6}), 0);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("nelemAdd (to make the leftmost of last partition to be parent) = 2\n"),
              std::string::npos);
    const GsState& g = gs_state();
    // The analysis may renumber the nodes, and parnt speaks of positions, so rows are translated
    // through invp before they are compared.
    auto pos = [&](int row) { return d.invp[row - 1]; };
    EXPECT_EQ(g.parnt[pos(1)], pos(4));
    EXPECT_EQ(g.parnt[pos(3)], pos(4));
    EXPECT_EQ(g.npart, 2);
    EXPECT_EQ(g.partition[1], 3);

    // Without the partition node 1 does not hang under 4.
    resetSolver();
    // The same matrix without a partition is the control: it shows that the parent seen above came
    // from the added entries and not from the matrix itself.
    Driver e;
    ASSERT_EQ(e.analyse(a, {}, 6), 0);
    EXPECT_NE(gs_state().parnt[e.invp[0]], e.invp[3]);
}

TEST_F(GsSolverDeath, FactorisationOfSeveralPartsIsRefused) {
    SymMatrix a;
    a.n = 4;
    a.entries = {{1, 1, 1}, {2, 2, 1}, {3, 3, 1}, {4, 4, 1}, {4, 1, 1}};
    // The analysis accepts two parts; it is the factorisation that ends the process with code 1.
    // EXPECT_EXIT runs the block in a child process, so the test program itself goes on.
    EXPECT_EXIT(
        {
            resetSolver();
            Driver d;
            d.analyse(a, {}, 4, 1, {0, 2, 4});
            d.factor();
        },
        testing::ExitedWithCode(1), "only a single part is factorised");
}

TEST_F(GsSolver, BrotherColumnsAreReported) {
    SymMatrix a;
    a.n = 5;
    // Columns 1, 2 and 3 have the same rows below the diagonal, 4 and 5, which makes them
    // brothers. The solve further down checks that the factor is still right when brother columns
    // are in use.
    a.entries = {{1, 1, 4}, {2, 2, 4}, {3, 3, 4}, {4, 4, 4}, {5, 5, 4}, {4, 1, 1}, {5, 1, 1},
                 {4, 2, 1}, {5, 2, 1}, {4, 3, 1}, {5, 3, 1}, {5, 4, 1}};
    dspsi_output_level = 2;
    Driver d;
    testing::internal::CaptureStdout();
    ASSERT_EQ(d.analyse(a, {}, 5), 0);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("Gs: brother column FOUND.\n"), std::string::npos);
    EXPECT_EQ(gs_state().brotherFound, 1);
    EXPECT_NE(gs_state().ibrth, nullptr);
    std::mt19937 rng(5);
    std::vector<double> b = rhsOf(5, rng);
    dspsi_output_level = 0;
    ASSERT_EQ(d.factor(), 0);
    EXPECT_LE(relResidual(a, d.solve(b), b), 1e-12);

    resetSolver();
    dspsi_output_level = 2;
    SymMatrix diag;
    diag.n = 3;
    // A diagonal matrix has no off-diagonal rows to share, so no brothers are found and ibrth is
    // released again.
    diag.entries = {{1, 1, 1}, {2, 2, 2}, {3, 3, 3}};
    Driver e;
    testing::internal::CaptureStdout();
    ASSERT_EQ(e.analyse(diag, {}, 3), 0);
    out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("Gs: brother column NOT found. free ibrth\n"), std::string::npos);
    EXPECT_EQ(gs_state().ibrth, nullptr);
}

// The LP-shaped matrices: normal equations and quasi-definite systems, both
// orders, scaling on and off.
TEST_F(GsSolver, NormalAndQuasiDefiniteSystemsSolveWithTheirInertia) {
    std::mt19937 rng(11);
    for (const LpShape& s : kShapes) {
        auto cols = randomLp(s, rng);
        std::uniform_real_distribution<double> dv(0.1, 10.0);
        std::vector<double> D(s.nc + 1);
        // D is kept positive, between 0.1 and 10, because the inertia expected below depends on
        // it.
        for (int c = 1; c <= s.nc; ++c) D[c] = dv(rng);
        const SymMatrix normal = normalMatrix(s.m, cols, D, 1e-4);
        const SymMatrix qd = quasiDefinite(s.m, cols, D, 1e-4);
        for (int which = 0; which < 2; ++which) {
            const SymMatrix& a = which == 0 ? normal : qd;
            // All rows of the normal equations count as primal, while in the quasi-definite system
            // only the first nc do. For afiro that means 27 positive pivots in the first case, and
            // 32 positive and 27 negative in the second.
            const int nprimal = which == 0 ? a.n : s.nc;
            const std::vector<double> b = rhsOf(a.n, rng);
            for (int scaling = 0; scaling <= 1; ++scaling)
                for (int ordered = 0; ordered <= 1; ++ordered) {
                    SCOPED_TRACE(std::string(s.name) + (which ? " qd" : " normal") +
                                 " scaling " + std::to_string(scaling) + " ordered " +
                                 std::to_string(ordered));
                    // The reset puts the parameters back to their defaults, so it has to come
                    // before GSPRM, and GSPRM before the analysis.
                    resetSolver();
                    GSPRM(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                          nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                          nullptr, &scaling, nullptr);
                    Driver d;
                    // An empty order means the rows are taken as they stand; otherwise the order
                    // from sepOrderOf is used.
                    ASSERT_EQ(d.analyse(a, ordered ? sepOrderOf(a) : std::vector<int>{}, nprimal),
                              0);
                    ASSERT_EQ(d.factor(), 0);
                    EXPECT_EQ(gs_state().factStatus, 1);
                    // No diagonal may have been shifted. The inertia and the residual below are
                    // then those of the given matrix and not of a changed one.
                    int modified = 0;
                    GsDiagonalModified(&modified);
                    EXPECT_EQ(modified, 0);
                    int rc = -1;
                    const std::vector<double> x = d.solve(b, &rc);
                    EXPECT_EQ(rc, 0);
                    EXPECT_LE(relResidual(a, x, b), 1e-10);
                    int pos = 0, neg = 0, two = 0;
                    factorInertia(pos, neg, two);
                    EXPECT_EQ(pos, which == 0 ? a.n : s.nc);
                    EXPECT_EQ(neg, which == 0 ? 0 : s.m);
                    // The 2x2 pivots found by walking the factor must agree with the number the
                    // kernel counted while it factorised.
                    EXPECT_EQ(two, gs_state().twoByTwo);
                }
        }
    }
}

TEST_F(GsSolver, IndefiniteKktSystemsMatchTheDenseInertia) {
    std::mt19937 rng(23);
    int twoSeen = 0;
    for (int trial = 0; trial < 12; ++trial) {
        // Sizes grow from 20 + 5 = 25 rows in trial 0 to 97 + 38 = 135 rows in trial 11.
        const int nh = 20 + trial * 7, m = 5 + trial * 3;
        const SymMatrix a = randomKkt(nh, m, rng);
        int dpos = 0, dneg = 0, dzero = 0;
        gs_test::denseInertia(a, dpos, dneg, dzero);
        // A matrix with a zero eigenvalue has no inertia that a nonsingular factor could match, so
        // such a trial is left out.
        if (dzero != 0) continue;
        for (int ordered = 0; ordered <= 1; ++ordered) {
            SCOPED_TRACE("trial " + std::to_string(trial) + " ordered " + std::to_string(ordered));
            resetSolver();
            Driver d;
            ASSERT_EQ(d.analyse(a, ordered ? sepOrderOf(a) : std::vector<int>{}, nh), 0);
            ASSERT_EQ(d.factor(), 0);
            const std::vector<double> b = rhsOf(a.n, rng);
            EXPECT_LE(relResidual(a, d.solve(b), b), 1e-10);
            int pos = 0, neg = 0, two = 0;
            factorInertia(pos, neg, two);
            // By Sylvester's law the signs of the pivots do not depend on the elimination order,
            // so both orders must give the dense counts.
            EXPECT_EQ(pos, dpos);
            EXPECT_EQ(neg, dneg);
            EXPECT_EQ(two, gs_state().twoByTwo);
            twoSeen += two;
        }
    }
    // Without this check the test could pass with no 2x2 pivot ever taken.
    EXPECT_GT(twoSeen, 0);
}

TEST_F(GsSolver, SmallFactorAreaIsResizedAndTheRepeatSucceeds) {
    std::mt19937 rng(31);
    for (const LpShape& s : kShapes) {
        SCOPED_TRACE(s.name);
        auto cols = randomLp(s, rng);
        std::vector<double> D(s.nc + 1, 1.0);
        const SymMatrix a = quasiDefinite(s.m, cols, D, 1e-4);
        const std::vector<double> b = rhsOf(a.n, rng);
        // Both runs use the same order, so they differ only in the size of the areas and their
        // solutions can be compared entry by entry.
        const std::vector<int> order = sepOrderOf(a);
        resetSolver();
        Driver ref;
        ASSERT_EQ(ref.analyse(a, order, s.nc), 0);
        ASSERT_EQ(ref.factor(), 0);
        const std::vector<double> xref = ref.solve(b);

        resetSolver();
        // These two values, given as the first and tenth arguments, make the factor area too small
        // for the first attempt to fit.
        const double half = 0.5, none = 0.0;
        GSPRM(&half, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &none,
              nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
        Driver d;
        ASSERT_EQ(d.analyse(a, order, s.nc), 0);
        dspsi_output_level = 2;
        testing::internal::CaptureStdout();
        // factorOnce makes a single attempt, so the code 30 can be seen here. It means that the
        // area was resized and that the values must be entered and factorised again, which
        // factor() does later on.
        const int first = d.factorOnce();
        const std::string out = testing::internal::GetCapturedStdout();
        dspsi_output_level = 0;
        EXPECT_EQ(first, 30);
        EXPECT_EQ(gs_state().factStatus, 3);
        EXPECT_NE(out.find("RESIZE FACTOR"), std::string::npos);
        int rc = -1;
        d.solve(b, &rc);
        EXPECT_EQ(rc, 99);  // no factor yet
        ASSERT_EQ(d.factor(), 0);
        const std::vector<double> x = d.solve(b);
        // The bound is relative for large entries and absolute for small ones: 1e-9 times 1 +
        // |xref|.
        for (int i = 1; i <= a.n; ++i) EXPECT_NEAR(x[i], xref[i], 1e-9 * (1 + std::fabs(xref[i])));
    }
}

TEST_F(GsSolver, FreeReportsTheAreasAndIsHarmlessTwice) {
    SymMatrix a;
    a.n = 5;
    // A diagonal matrix of order 5 has no fill, so its factor holds exactly 5 entries. The area
    // report is checked against that number.
    for (int i = 1; i <= 5; ++i) a.entries.push_back({i, i, double(i)});
    Driver d;
    ASSERT_EQ(d.analyse(a, {}, 5), 0);
    ASSERT_EQ(d.factor(), 0);
    dspsi_output_level = 2;
    testing::internal::CaptureStdout();
    EXPECT_EQ(GsFree(), 0);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("## factTimeTotal        = "), std::string::npos);
    EXPECT_NE(out.find("#INVES Lfact          5 "), std::string::npos);
    EXPECT_NE(out.find("#INVES dstk           0          5 "), std::string::npos);
    EXPECT_EQ(countOf(out, "#INVES "), 7);
    const GsState& g = gs_state();
    EXPECT_EQ(g.factStatus, 0);
    EXPECT_EQ(g.apl, nullptr);
    EXPECT_EQ(g.jrln, nullptr);
    EXPECT_EQ(g.rstab, nullptr);
    EXPECT_EQ(g.mxfact, 0);
    dspsi_output_level = 0;
    // With everything already released a second call still answers 0, and a solve after it answers
    // 99 because there is no factor.
    EXPECT_EQ(GsFree(), 0);
    int rc = -1;
    std::vector<double> b(6, 1.0);
    d.solve(b, &rc);
    EXPECT_EQ(rc, 99);
}

TEST_F(GsSolver, SingularPairFailsWithoutShiftAndIsShiftedWithIt) {
    SymMatrix a;
    a.n = 2;
    // Both rows are equal, so eliminating the first leaves 1 - 1 * 1 / 1 = 0 as the second pivot.
    // With epsadd at zero nothing can replace it and the factorisation answers 99.
    a.entries = {{1, 1, 1.0}, {2, 1, 1.0}, {2, 2, 1.0}};
    const double zero = 0.0;
    GSPRM(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
          nullptr, nullptr, nullptr, &zero, nullptr, nullptr, nullptr, nullptr, nullptr);
    Driver d;
    ASSERT_EQ(d.analyse(a, {}, 2), 0);
    EXPECT_EQ(d.factor(), 99);
    EXPECT_EQ(gs_state().factStatus, 3);
    int rc = -1;
    std::vector<double> b = {0.0, 1.0, 1.0};
    d.solve(b, &rc);
    EXPECT_EQ(rc, 99);

    // The reset brings back the default epsadd of 1.0e-8, so the zero pivot is shifted this time
    // and the factorisation succeeds. GsDiagonalModified then reports the change.
    resetSolver();
    Driver e;
    ASSERT_EQ(e.analyse(a, {}, 2), 0);
    EXPECT_EQ(e.factor(), 0);
    int modified = 0;
    GsDiagonalModified(&modified);
    EXPECT_EQ(modified, 1);
    e.solve(b, &rc);
    EXPECT_EQ(rc, 0);
    // Restoring the diagonal takes the shift back, so neither the flag nor the count of shifts may
    // remember it.
    gs_restore_diagonal();
    modified = 0;
    GsDiagonalModified(&modified);
    EXPECT_EQ(modified, 0);
    EXPECT_EQ(gs_state().cnsAddCount, 0);
}

TEST_F(GsSolverDeath, MisuseAndBadStreamElementsStop) {
    EXPECT_EXIT(
        {
            resetSolver();
            GsSetElem(1, 1, 1.0, 1, nullptr);
        },
        testing::ExitedWithCode(1), "Impossible. factStatus = 0 at GsSetElem");
    // The statement is kept in a lambda because the preprocessor splits macro arguments at commas
    // inside braces, and the initialiser lists here are full of them.
    auto outside = []() {
        resetSolver();
        SymMatrix a;
        a.n = 3;
        a.entries = {{1, 1, 1}, {2, 2, 1}, {3, 3, 1}, {2, 1, 1}};
        Driver d;
        d.analyse(a, {}, 3);
        // The sequence for values is clear, then enter, then factorise. Here the one element
        // entered lies at (3, 1), while the only off-diagonal position analysed is (2, 1).
        GsClearMatrix(3, d.perm.data());
        StreamDouble::entries().assign(1, Entry{3, 1, 1.0});  // not in the pattern
        int ndrnk = 0, idrnk[1];
        GsFact(3, d.perm.data(), d.invp.data(), &ndrnk, idrnk);
    };
    EXPECT_EXIT(outside(), testing::ExitedWithCode(1), "GsFact: Impossible. error in stelmi.");
}

TEST_F(GsSolver, ElementsEnteredByPositionEqualTheStream) {
    std::mt19937 rng(41);
    const SymMatrix a = randomKkt(30, 10, rng);
    const std::vector<double> b = rhsOf(a.n, rng);
    Driver ref;
    ASSERT_EQ(ref.analyse(a, {}, 30), 0);
    ASSERT_EQ(ref.factor(), 0);
    const std::vector<double> xref = ref.solve(b);

    resetSolver();
    Driver d;
    ASSERT_EQ(d.analyse(a, {}, 30), 0);
    // Starting at 30 lets the loop run at least once; it repeats while the factorisation asks for
    // more room, at most 20 times.
    int code = 30;
    for (int round = 0; round < 20 && code == 30; ++round) {
        // The stream is emptied so that the values can come only from GsSetElem. Both the clearing
        // and the entering belong inside the loop, because each attempt needs the full set of
        // values again.
        StreamDouble::entries().clear();
        ASSERT_EQ(GsClearMatrix(a.n, d.perm.data()), 0);
        for (const Entry& e : a.entries)
            ASSERT_EQ(GsSetElem(e.i, e.j, e.v, a.n, d.invp.data()), 0);
        int ndrnk = 0, idrnk[1];
        code = GsFact(a.n, d.perm.data(), d.invp.data(), &ndrnk, idrnk);
    }
    ASSERT_EQ(code, 0);
    const std::vector<double> x = d.solve(b);
    for (int i = 1; i <= a.n; ++i) EXPECT_NEAR(x[i], xref[i], 1e-12 * (1 + std::fabs(xref[i])));
    // An entry outside the structure answers 10.
    ASSERT_EQ(GsClearMatrix(a.n, d.perm.data()), 0);
    bool found = false;
    // Column 1 is searched downwards for a row that is neither in the matrix nor filled in by the
    // elimination.
    for (int i = 2; i <= a.n && !found; ++i) {
        bool inPattern = false;
        for (const Entry& e : a.entries) inPattern |= (e.i == i && e.j == 1);
        if (inPattern) continue;
        // Fill may still hold it; only a position outside L answers 10.
        const int rc = GsSetElem(i, 1, 1.0, a.n, d.invp.data());
        if (rc == 10) found = true;
    }
    EXPECT_TRUE(found);
}

TEST_F(GsSolver, DenseBlockComesFromTheStore) {
    // The store keeps rows 4..5 x columns 1..2 as its dense block; the
    // stream leaves them out.
    std::mt19937 rng(43);
    const SymMatrix a = randomKkt(4, 3, rng);
    SymMatrix full = a;
    // randomKkt gives row 4 + r an entry in column r, so a already has values at (5, 1) and (6,
    // 2). full therefore lists both positions twice, once for the stream and once for the store.
    full.entries.push_back({5, 1, 0.75});
    full.entries.push_back({6, 2, -1.25});
    // The hooks are lambdas without captures, so the block they read must have static storage.
    static SymMatrix* block;
    static SymMatrix blockStore;
    blockStore.n = full.n;
    blockStore.entries = {{5, 1, 0.75}, {6, 2, -1.25}};
    block = &blockStore;
    auto has = []() { return 1; };
    auto get = [](int i, int j) {
        double v = 0.0;
        for (const Entry& e : block->entries)
            if (e.i == i && e.j == j) v += e.v;
        return v;
    };
    const std::vector<double> b = rhsOf(full.n, rng);
    Driver d;
    // The pattern must hold the block's positions.
    ASSERT_EQ(d.analyse(full, {}, 4), 0);
    // From here on the driver streams only the sparse part. The block's values reach the
    // factorisation through the two hooks, and the residual is taken against full to show that
    // they arrived.
    d.a = a;
    gs_dspsi_hooks().hasAsdDense = has;
    gs_dspsi_hooks().getAsdDense = get;
    ASSERT_EQ(d.factor(), 0);
    EXPECT_LE(relResidual(full, d.solve(b), b), 1e-12);
}

TEST_F(GsSolver, NonlinearRowsKeepEpsAndLoseTheirShiftsAfterAFactorisation) {
    // Primal rows 1..3 and constraint rows 4..6; rows 5 and 6 are isolated
    // zero diagonals that the kernel shifts. Row 6 is nonlinear.
    SymMatrix a;
    a.n = 6;
    // Row 4 also has a zero diagonal, but eliminating rows 1 and 2 makes its pivot 0 - 1/2 - 1/2 =
    // -1, so it needs no shift. Nothing reaches rows 5 and 6, whose pivots stay zero.
    a.entries = {{1, 1, 2}, {2, 2, 2}, {3, 3, 2}, {4, 1, 1}, {4, 2, 1}, {4, 4, 0},
                 {5, 5, 0}, {6, 6, 0}};
    Driver d;
    ASSERT_EQ(d.analyse(a, {}, 3), 0);
    gs_dspsi_hooks().itrInitialized = ItrDouble::initialized;
    gs_dspsi_hooks().itrClearDiag = ItrDouble::clearDiag;
    gs_dspsi_hooks().itrSetDiag = ItrDouble::setDiag;

    // The dspsi order: three primal rows (base 3), then the constraint rows;
    // rowMap[offset + i] is offset + the row's place.
    const int offset = 10, m = 3, base = 3;
    std::vector<int> rowMap(offset + m + 1, 0);
    for (int i = 1; i <= m; ++i) rowMap[offset + i] = offset + i;
    const int linear[4] = {0, 0, 0, 0};
    dspsi_output_level = 2;
    testing::internal::CaptureStdout();
    ASSERT_EQ(GsSetNonlCns(offset, m, linear, base, rowMap.data(), d.invp.data()), 0);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("Gs: 0/3 row are nonlinear\n"), std::string::npos);
    EXPECT_NE(out.find("Gs: THIS IS LINEAR problem\n"), std::string::npos);
    EXPECT_NE(out.find("eps_ =  1.0000000000e-15\n"), std::string::npos);
    // A linear problem replaces eps by -1.0e-50. The call does not put the old value back, so the
    // test sets eps again before the nonlinear case.
    EXPECT_EQ(gs_state().prm.eps, -1.0e-50);
    EXPECT_EQ(gs_state().linearFlag, 1);

    gs_state().prm.eps = 1.0e-15;
    // Place 0 is the objective's flag and places 1 to m are the constraints'. The flag at 3 maps
    // through rowMap and base to row 3 + 3 = 6, and nonlCns keeps its position 0-based.
    const int nonlinear[4] = {0, 0, 0, 1};
    testing::internal::CaptureStdout();
    ASSERT_EQ(GsSetNonlCns(offset, m, nonlinear, base, rowMap.data(), d.invp.data()), 0);
    out = testing::internal::GetCapturedStdout();
    dspsi_output_level = 0;
    EXPECT_NE(out.find("Gs: THIS IS NONLINEAR problem\n"), std::string::npos);
    EXPECT_EQ(gs_state().prm.eps, 1.0e-15);
    EXPECT_EQ(gs_state().linearFlag, 0);
    ASSERT_EQ(gs_state().nNonlCns, 1);
    EXPECT_EQ(gs_state().nonlCns[0], d.invp[5] - 1);

    ASSERT_EQ(d.factor(), 0);
    const GsState& g = gs_state();
    // Rows 5 and 6 were both shifted, and both are passed on through itrSetDiag, although row 6
    // has its own shift removed again afterwards.
    EXPECT_EQ(g.cnsAddCount, 2);
    EXPECT_EQ(g.rstab[d.invp[5]], -1.0e-50);              // nonlinear: back to the mark
    EXPECT_NEAR(g.rstab[d.invp[4]], -1.0e-8, 1e-20);      // linear: keeps its shift
    EXPECT_EQ(g.rstab[d.invp[3]], -1.0e-50);              // not shifted
    ASSERT_EQ(ItrDouble::diag().size(), 2u);
    EXPECT_EQ(ItrDouble::diag()[0].first, 5);
    EXPECT_EQ(ItrDouble::diag()[1].first, 6);
    EXPECT_EQ(ItrDouble::clears(), d.rounds);  // once per factorisation
    // The next factorisation starts from the kept shift, which is large
    // enough now; the nonlinear row is shifted again.
    ASSERT_EQ(d.factor(), 0);
    EXPECT_NEAR(g.rstab[d.invp[4]], -1.0e-8, 1e-20);
    // Only row 6 needed a new shift, which takes the running count from 2 to 3.
    EXPECT_EQ(g.cnsAddCount, 3);
    gs_restore_diagonal();
    EXPECT_EQ(g.rstab[d.invp[4]], -1.0e-50);
    EXPECT_EQ(g.cnsAddCount, 0);

    // Objective nonlinear alone: also nonlinear.
    const int objective[4] = {1, 0, 0, 0};
    gs_state().prm.eps = 1.0e-15;
    ASSERT_EQ(GsSetNonlCns(offset, m, objective, base, rowMap.data(), d.invp.data()), 0);
    EXPECT_EQ(gs_state().linearFlag, 0);
    EXPECT_EQ(gs_state().prm.eps, 1.0e-15);
}

TEST_F(GsSolverDeath, NonlinearRowMappedBelowOneStops) {
    // Row 1 is flagged as nonlinear, and with rowMap[1] = 0 and base 0 it maps to row 0, which is
    // no valid 1-based row.
    const int flags[3] = {0, 1, 0};
    const int rowMap[3] = {0, 0, 0};
    const int invp[2] = {1, 2};
    EXPECT_EXIT(
        {
            resetSolver();
            GsSetNonlCns(0, 2, flags, 0, rowMap, invp);
        },
        testing::ExitedWithCode(1), "Bug in GsSetNonlCns irow < 0");
}

TEST_F(GsSolver, DoubleWorkLendsTheStackBeyondN) {
    std::mt19937 rng(51);
    const SymMatrix a = randomKkt(25, 8, rng);
    Driver d;
    double* w = nullptr;
    EXPECT_EQ(GsGetDoubleWork(1, &w), 1);  // nothing built
    ASSERT_EQ(d.analyse(a, {}, 25), 0);
    ASSERT_EQ(d.factor(), 0);
    const GsState& g = gs_state();
    // The first n places of dstk, which is 1-based, stay reserved, so the loan begins at dstk + 1
    // + n and can hold at most mxdstk - n values.
    const int64_t spare = g.mxdstk - g.n;
    dspsi_output_level = 2;
    testing::internal::CaptureStdout();
    EXPECT_EQ(GsGetDoubleWork(spare, &w), 0);
    EXPECT_EQ(w, g.dstk + 1 + g.n);
    w = nullptr;
    // One value more than the spare room is refused with 1, and the caller's pointer is left as it
    // was.
    EXPECT_EQ(GsGetDoubleWork(spare + 1, &w), 1);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(w, nullptr);
    EXPECT_NE(out.find("RETURN dstk as work\n"), std::string::npos);
    EXPECT_NE(out.find("NOT RETURN dstk as work\n"), std::string::npos);
    EXPECT_NE(out.find("GsGetDoubleWork: NFLES mode amount = "), std::string::npos);
}

TEST_F(GsSolver, AllocationFailuresAnswerTwoAndLeaveNothing) {
    std::mt19937 rng(61);
    const SymMatrix a = randomKkt(15, 5, rng);
    // Each round makes a later allocation fail. Small k hit the analysis, larger ones the build of
    // the factor, and once k is past the last allocation nothing fails, which is why 0 is accepted
    // too.
    for (int k = 0; k < 40; ++k) {
        resetSolver();
        gs_fail_allocation_at(k);
        Driver d;
        const int rc = d.analyse(a, {}, 15);
        if (rc == 0) {
            // The failure falls into the nfles build.
            const int f = d.factor();
            EXPECT_TRUE(f == 0 || f == 2) << k;
            if (f == 2) {
                EXPECT_EQ(gs_state().apl, nullptr);
            }
            continue;
        }
        // A failed analysis must release what it had already allocated, so the pointers are null
        // again whichever allocation failed.
        EXPECT_EQ(rc, 2) << k;
        EXPECT_EQ(gs_state().parnt, nullptr);
        EXPECT_EQ(gs_state().jrln, nullptr);
        EXPECT_EQ(gs_state().partition, nullptr);
    }
}
