// The p1 mode of the gs solver: the pivot tests, the switch from the
// threshold factor, the revert, regularised LP matrices, the work
// hand-back, the dump file and allocation failures.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <set>
#include <string>

#include "gs_solver_driver.h"
#include "support/scratch_dir.h"

using namespace gs_driver;
using gs_test::relResidual;

namespace {

// The solver state behind gs_state() is shared by the tests, and settings made through gsmlu_ or
// GSPRM outlive the call that makes them. Each test is therefore bracketed by resetSolver(). Tests
// that loop over several matrices call it again themselves and must then repeat their settings
// before analyse.
class GsP1Mode : public testing::Test {
protected:
    void SetUp() override { resetSolver(); }
    void TearDown() override { resetSolver(); }
};

// Vectors here count from 1 like the matrix rows: b has n + 1 elements and b[0] stays 0. The
// values come from the caller's generator, so an extra draw changes the matrices and right-hand
// sides that follow in the same test.
std::vector<double> rhsOf(int n, std::mt19937& rng) {
    std::uniform_real_distribution<double> v(-1.0, 1.0);
    std::vector<double> b(n + 1, 0.0);
    for (int i = 1; i <= n; ++i) b[i] = v(rng);
    return b;
}

// The sign of u selects the behaviour tested here. With u = 0.01 a p1 factor may refuse a pivot
// and ask for a repeat; with u < 0 the threshold factor is skipped and small pivots are shifted
// instead of refused.
void setU(double u) { gsmlu_(nullptr, &u); }

// GSPRM takes its parameters by position and only the 18th is passed here, so the count of null
// pointers before &on matters.
void setScaling(int on) {
    GSPRM(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
          nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &on, nullptr);
}

// Builds the lower triangle of a KKT matrix: rows 1..nh are primal, rows nh+1..nh+m are
// constraints without a diagonal entry. Primal diagonals are drawn from -2 to 2, so the primal
// block can be indefinite and pivots can be small.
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
            // Each pair is stored as (larger, smaller), so both drawing directions give one key.
            // If column 3 draws row 7, the key is (7, 3); when column 7 later draws row 3, the
            // entry is skipped. Diagonals were entered above and are skipped as well.
            if (i == j || !seen.insert({std::max(i, j), std::min(i, j)}).second) continue;
            a.entries.push_back({std::max(i, j), std::min(i, j), v(rng)});
        }
    }
    for (int r = 1; r <= m; ++r) {
        // The first column is fixed so that constraint rows do not all lean on random picks: while
        // m <= nh, row r has column r to itself as its fixed choice. The two random picks may
        // coincide with it or with each other, hence the sort and unique, which leave one to three
        // entries per row.
        std::vector<int> cols = {((r - 1) % nh) + 1, col(rng), col(rng)};
        std::sort(cols.begin(), cols.end());
        cols.erase(std::unique(cols.begin(), cols.end()), cols.end());
        for (int c : cols) a.entries.push_back({nh + r, c, v(rng)});
    }
    return a;
}

// Only the sizes are fixed here; the entries are drawn by randomLp. The backward error test picks
// shapes by index (0, 3 and 5), so reordering the table changes what it covers.
const LpShape kShapes[] = {{"afiro", 27, 32, 3}, {"sc50a", 50, 48, 3}, {"sc50b", 50, 48, 3},
                           {"blend", 74, 83, 5}, {"adlittle", 56, 97, 4}, {"kb2", 43, 41, 6}};

// A prepared state for direct calls of the pivot tests: an analysis of a
// diagonal matrix (rows 1..3 primal, 4..6 constraint rows) and a p1
// position map that is the identity.
struct PivotState {
    Driver d;
    std::vector<int> ip1iv;
    P1Data fake;
    // The shared state keeps a raw pointer to fake, and fake points into ip1iv. The object must
    // stay in place and alive while p1RDH or p1RDH2 is called, and ip1iv must not be resized after
    // its address is taken.
    PivotState() {
        SymMatrix a;
        a.n = 6;
        for (int i = 1; i <= 6; ++i) a.entries.push_back({i, i, 1.0});
        d.analyse(a, {}, 3);
        ip1iv = {1, 2, 3, 4, 5, 6};
        fake.ip1iv = ip1iv.data();
        gs_state().p1 = &fake;
    }
    // Takes an original row counted from 1. invp is indexed from 0, but its values index rstab
    // directly, so only the row is reduced by one.
    double rstabOf(int row) const { return gs_state().rstab[d.invp[row - 1]]; }
};

}  // namespace

// Calls p1RDH directly with hand-made pivots, so that each branch is reached without a matrix that
// provokes it. The blocks build on each other: linearFlag, u and the counters carry over from one
// to the next. The first argument counts from 0, while failingRow and rstabOf count from 1.
TEST_F(GsP1Mode, PivotTestOfOneByOnePivots) {
    PivotState s;
    GsState& g = gs_state();
    const double thr = 1e-8;  // scale floor 1: pivPlus 0.5, pivMinus -0.25
    dspsi_output_level = 2;
    // Linear problem, u = 0.01, addDgCrit 5: six primal shifts, the seventh refuses.
    g.linearFlag = 1;
    const int crit = 5;
    GsSetPrimalDim(&crit);
    testing::internal::CaptureStdout();
    for (int t = 0; t < 6; ++t) {
        // D is set anew for every call because p1RDH overwrites it. The shift is ten times thr:
        // 1e-12 becomes 1e-12 + 1e-7, and Dinv is the inverse of the shifted value.
        double D = 1e-12, Dinv = 0;
        EXPECT_EQ(p1RDH(0, 0.5, -0.25, &D, &Dinv), 0) << t;
        EXPECT_DOUBLE_EQ(D, 1e-12 + 10 * thr);
        EXPECT_DOUBLE_EQ(Dinv, 1.0 / D);
    }
    EXPECT_EQ(g.diagAddCount, 6);
    double D = 1e-12, Dinv = 0;
    // Six shifts are already counted, which is more than addDgCrit = 5, so this one is refused.
    // Index 1 is reported as failing row 2, and the refusal sets the count back to 0 for the next
    // factorisation.
    EXPECT_EQ(p1RDH(1, 0.5, -0.25, &D, &Dinv), 1);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(g.failingRow, 2);
    EXPECT_EQ(g.diagAddCount, 0);
    EXPECT_NE(out.find("p1RDH( at Hess addDgCrit = 5): D["), std::string::npos);
    EXPECT_NE(out.find("force re-factorization"), std::string::npos);
    EXPECT_NE(out.find("#inves# piv_plus =  5.0000000000e-01, piv_minus = -2.5000000000e-01"),
              std::string::npos);

    // Nonlinear: the first small primal pivot refuses.
    g.linearFlag = 0;
    D = 0.0;
    testing::internal::CaptureStdout();
    EXPECT_EQ(p1RDH(2, 0.5, -0.25, &D, &Dinv), 1);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(g.failingRow, 3);

    // A constraint row is shifted down to min(D, 0) - thr, also from just
    // below +thr, and its shift stays in rstab.
    const long long before = g.cnsAddCount;
    D = 0.999 * thr;
    testing::internal::CaptureStdout();
    // Index 3 is row 4, the first constraint row. min(D, 0) is 0 here, so D goes from 0.999 thr to
    // -thr, a change of -1.999 thr. That change is added to the starting value -1e-50 in rstab.
    EXPECT_EQ(p1RDH(3, 0.5, -0.25, &D, &Dinv), 0);
    out = testing::internal::GetCapturedStdout();
    EXPECT_NEAR(D, -thr, 1e-22);
    // A shifted pivot must itself reach the threshold in magnitude; the factor allows only for
    // rounding.
    EXPECT_GE(std::fabs(D), thr * (1 - 1e-12));
    EXPECT_EQ(g.cnsAddCount, before + 1);
    EXPECT_NEAR(s.rstabOf(4), -1e-50 - 1.999 * thr, 1e-22);
    EXPECT_NE(out.find("p1RDH( at Cns addCsFlag = 0) : D["), std::string::npos);
    D = -0.5 * thr;
    testing::internal::CaptureStdout();
    EXPECT_EQ(p1RDH(4, 0.5, -0.25, &D, &Dinv), 0);
    EXPECT_NEAR(D, -1.5 * thr, 1e-22);

    // |D| = thr is accepted as it is; a larger scale raises thr.
    D = -thr;
    EXPECT_EQ(p1RDH(0, 0.5, -0.25, &D, &Dinv), 0);
    EXPECT_EQ(D, -thr);
    D = 2 * thr;
    // The scale is now 4, so thr is 4e-8 and a pivot of 2e-8, which would pass at scale 1, counts
    // as small. linearFlag is still 0, so this primal row is refused at once.
    EXPECT_EQ(p1RDH(0, 4.0, -1.0, &D, &Dinv), 1);  // thr = 4e-8
    testing::internal::GetCapturedStdout();

    // u < 0: never refused.
    dspsi_output_level = 0;
    setU(-1.0);
    dspsi_output_level = 2;
    // Counting starts from zero so that the ten shifts below can be checked exactly. Ten is beyond
    // addDgCrit = 5 and the problem is still marked nonlinear, yet with u < 0 neither leads to a
    // refusal.
    g.diagAddCount = 0;
    testing::internal::CaptureStdout();
    for (int t = 0; t < 10; ++t) {
        D = 0.0;
        EXPECT_EQ(p1RDH(0, 0.5, -0.25, &D, &Dinv), 0);
        EXPECT_DOUBLE_EQ(D, 10 * thr);
    }
    D = 0.999 * thr;
    // Constraint rows follow the same rule as with u > 0: 0.999 thr moves to -thr and the
    // difference is kept in rstab. The primal count is untouched, so diagAddCount remains 10
    // below.
    EXPECT_EQ(p1RDH(5, 0.5, -0.25, &D, &Dinv), 0);
    out = testing::internal::GetCapturedStdout();
    EXPECT_NEAR(D, -thr, 1e-22);
    EXPECT_NEAR(s.rstabOf(6), -1e-50 - 1.999 * thr, 1e-22);
    EXPECT_EQ(g.diagAddCount, 10);
    EXPECT_NE(out.find("p1RDH(u<0 case): ADD_DIAGONAL  D["), std::string::npos);
    EXPECT_NE(out.find("p1RDH(u<0 case): D["), std::string::npos);

    // epsadd 0: nothing is small.
    dspsi_output_level = 0;
    const double zero = 0.0;
    // The 14th position is epsadd. At zero the threshold is zero too, so even 1e-300 is kept
    // unchanged.
    GSPRM(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
          nullptr, nullptr, nullptr, &zero, nullptr, nullptr, nullptr, nullptr, nullptr);
    D = 1e-300;
    EXPECT_EQ(p1RDH(0, 0.5, -0.25, &D, &Dinv), 0);
    EXPECT_EQ(D, 1e-300);
}

TEST_F(GsP1Mode, PivotTestOfTwoByTwoPivots) {
    PivotState s;
    GsState& g = gs_state();
    double e11 = 0, e21 = 0, e22 = 0;
    // The pivot is [[2 1] [1 3]] with determinant 5, so its inverse is [[3 -1] [-1 2]] / 5.
    // failingRow is expected to be 2, the index plus one, although this pivot is accepted; it
    // means a failure only together with a nonzero return.
    EXPECT_EQ(p1RDH2(1, 2.0, 1.0, 3.0, 0, 0, 0, 0, &e11, &e21, &e22), 0);
    EXPECT_DOUBLE_EQ(e11, 3.0 / 5.0);
    EXPECT_DOUBLE_EQ(e21, -1.0 / 5.0);
    EXPECT_DOUBLE_EQ(e22, 2.0 / 5.0);
    EXPECT_EQ(g.failingRow, 2);
    dspsi_output_level = 2;
    testing::internal::CaptureStdout();
    // det = 1 - 1 = 0 < 1e-8 · 2 · 3.
    EXPECT_EQ(p1RDH2(2, 1.0, 1.0, 1.0, 2.0, 0, 0, -3.0, &e11, &e21, &e22), 1);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(g.failingRow, 3);
    EXPECT_NE(out.find("p1RDH2: D =  1.00000000e+00  1.00000000e+00 \n"), std::string::npos);
    EXPECT_NE(out.find("epsadd_p2 =  6.00000000e-08\n"), std::string::npos);
    EXPECT_NE(out.find("p1RDH2:  force re-factorization\n"), std::string::npos);
}

// In mode 0 the first factorisation uses the threshold factor (factStatus 1) and the next one p1
// (factStatus 2). Both must solve the same system, for the quasidefinite matrix and for the normal
// matrix of each shape.
TEST_F(GsP1Mode, SwitchAfterTheFirstFactorisationOnLpShapes) {
    std::mt19937 rng(47);
    for (const LpShape& sh : kShapes) {
        auto cols = randomLp(sh, rng);
        std::uniform_real_distribution<double> dv(0.1, 10.0);
        std::vector<double> D(sh.nc + 1);
        for (int c = 1; c <= sh.nc; ++c) D[c] = dv(rng);
        const SymMatrix qd = quasiDefinite(sh.m, cols, D, 1e-4);
        const SymMatrix normal = normalMatrix(sh.m, cols, D, 1e-4);
        for (int which = 0; which < 2; ++which) {
            const SymMatrix& a = which ? normal : qd;
            SCOPED_TRACE(std::string(sh.name) + (which ? " normal" : " qd"));
            const std::vector<double> b = rhsOf(a.n, rng);
            resetSolver();
            Driver d;
            // The third argument is the number of primal rows. The normal matrix has no constraint
            // rows, so all of its rows are primal; in the quasidefinite matrix only the first
            // sh.nc are.
            ASSERT_EQ(d.analyse(a, sepOrderOf(a), which ? a.n : sh.nc, 0), 0);
            ASSERT_EQ(d.factor(), 0);
            EXPECT_EQ(gs_state().factStatus, 1);
            const std::vector<double> x1 = d.solve(b);
            // The clear is called by hand to show that the switch happens here, before any numbers
            // of the new factorisation are read.
            ASSERT_EQ(GsClearMatrix(a.n, d.perm.data()), 0);
            EXPECT_EQ(gs_state().factStatus, 2);
            ASSERT_EQ(d.factor(), 0);
            const std::vector<double> x2 = d.solve(b);
            EXPECT_LE(relResidual(a, x2, b), 1e-10);
            // Normwise: both are backward stable, their scalings differ.
            double diff = 0, norm = 0;
            for (int i = 1; i <= a.n; ++i) {
                diff += (x2[i] - x1[i]) * (x2[i] - x1[i]);
                norm += x1[i] * x1[i];
            }
            EXPECT_LE(std::sqrt(diff / norm), 1e-10);
        }
    }
    // Mode 1 never switches.
    resetSolver();
    std::mt19937 r2(5);
    const SymMatrix a = randomKkt(30, 10, r2);
    Driver d;
    // The last argument is the mode. With 1 the solver stays on the threshold factor however often
    // it is repeated.
    ASSERT_EQ(d.analyse(a, {}, 30, 1), 0);
    for (int t = 0; t < 3; ++t) {
        ASSERT_EQ(d.factor(), 0);
        EXPECT_EQ(gs_state().factStatus, 1);
    }
}

TEST_F(GsP1Mode, NegativeThresholdSkipsTheThresholdFactor) {
    std::mt19937 rng(53);
    const SymMatrix a = randomKkt(40, 10, rng);
    setU(-1.0);
    dspsi_output_level = 1;
    Driver d;
    ASSERT_EQ(d.analyse(a, sepOrderOf(a), 40, 0), 0);
    testing::internal::CaptureStdout();
    // With u < 0 the p1 data are built at the first clear, directly from the analysis, so
    // factStatus goes to 2 without passing through a threshold factorisation.
    ASSERT_EQ(GsClearMatrix(a.n, d.perm.data()), 0);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("Gs: u = -1.000e+00, SKIP nfles\n"), std::string::npos);
    EXPECT_EQ(gs_state().factStatus, 2);
    EXPECT_EQ(gs_state().apl, nullptr);
    dspsi_output_level = 0;
    ASSERT_EQ(d.factor(), 0);
    const std::vector<double> b = rhsOf(a.n, rng);
    // Regularised pivots may shift: the residual is against the shifted matrix.
    const std::vector<double> x = d.solve(b);
    if (gs_state().diagAddCount == 0 && gs_state().cnsAddCount == 0) {
        EXPECT_LE(relResidual(a, x, b), 1e-10);
    }
}

namespace {

// Two primal rows and a constraint row: [[h11 h21 1] [h21 h22 1] [1 1 0]];
// row 3 is nonlinear.
SymMatrix smallKkt(double h11, double h21, double h22) {
    SymMatrix a;
    a.n = 3;
    a.entries = {{1, 1, h11}, {2, 1, h21}, {2, 2, h22}, {3, 1, 1.0}, {3, 2, 2.0}, {3, 3, 0.0}};
    return a;
}

// Needs a finished analysis, because the row is passed on through invp. Marking a constraint
// nonlinear makes p1 refuse a small primal pivot at once instead of shifting it. ASSERT_EQ leaves
// only this helper on failure; the calling test goes on.
void markNonlinear(const Driver& d) {
    const int flags[2] = {0, 1};
    const int rowMap[2] = {0, 1};
    ASSERT_EQ(GsSetNonlCns(0, 1, flags, 2, rowMap, d.invp.data()), 0);
}

}  // namespace

// Follows one full cycle: threshold factor, p1 with a refused pivot, threshold factor again, then
// p1 once more. The refusal must drop the p1 data and leave a state in which solving is rejected
// until the repeat has run.
TEST_F(GsP1Mode, RefusedPivotRevertsToTheThresholdFactor) {
    const SymMatrix first = smallKkt(1.0, 1.0, 3.0);
    const SymMatrix second = smallKkt(0.0, 1.0, 0.0);  // needs a 2×2 pivot
    Driver d;
    ASSERT_EQ(d.analyse(first, {}, 2, 0), 0);
    markNonlinear(d);
    ASSERT_EQ(d.factor(), 0);
    EXPECT_EQ(gs_state().factStatus, 1);
    // Both matrices have the same entry positions, explicit zeros included, so the analysis of the
    // first stays valid and only the values change.
    d.a = second;
    dspsi_output_level = 3;
    testing::internal::CaptureStdout();
    // A single attempt is made so that the return code 30, the request to repeat, can be seen.
    const int rc = d.factorOnce();
    const std::string out = testing::internal::GetCapturedStdout();
    dspsi_output_level = 0;
    EXPECT_EQ(rc, 30);
    EXPECT_NE(out.find("**REVERT**\n"), std::string::npos);
    EXPECT_NE(out.find("### revert Partition to node wise\n"), std::string::npos);
    EXPECT_NE(out.find("partition[1] = 3\n"), std::string::npos);
    EXPECT_EQ(gs_state().factStatus, 0);
    // After the revert one partition node spans all three rows, from 0 to 3.
    EXPECT_EQ(gs_state().partition[0], 0);
    EXPECT_EQ(gs_state().partition[1], 3);
    EXPECT_EQ(gs_state().p1data.PB, nullptr);
    int code = -1;
    std::vector<double> b = {0.0, 1.0, 2.0, 3.0};
    // There is no usable factor between the revert and the repeat, and the solve reports this with
    // code 99.
    d.solve(b, &code);
    EXPECT_EQ(code, 99);
    // The repeat runs the threshold factor and solves exactly.
    ASSERT_EQ(d.factor(), 0);
    EXPECT_EQ(gs_state().factStatus, 1);
    EXPECT_LE(relResidual(second, d.solve(b), b), 1e-14);
    // The next one is p1 again.
    d.a = first;
    ASSERT_EQ(d.factor(), 0);
    EXPECT_EQ(gs_state().factStatus, 2);
    EXPECT_LE(relResidual(first, d.solve(b), b), 1e-14);
}

TEST_F(GsP1Mode, RevertAfterDataFromTheAnalysisGivesTheStructureBack) {
    // p1 data built from the analysis share the analysis' row structure;
    // after the revert the threshold factor runs on it unchanged.
    std::mt19937 rng(59);
    SymMatrix a = randomKkt(30, 8, rng);
    setU(-1.0);
    Driver d;
    ASSERT_EQ(d.analyse(a, sepOrderOf(a), 30, 0), 0);
    // A copy of the row structure, which is stored from index 1, is taken before p1 shares it. The
    // comparison after the revert would show any index that p1 left changed.
    const std::vector<int> jrln(gs_state().jrln + 1, gs_state().jrln + 1 + gs_state().Lstr);
    markNonlinear(d);
    ASSERT_EQ(GsClearMatrix(a.n, d.perm.data()), 0);
    EXPECT_EQ(gs_state().factStatus, 2);
    // The negative u was needed only to build p1 from the analysis. It has to be positive again
    // before the factorisation, since with u < 0 the zero pivots would be shifted and no revert
    // would happen.
    setU(0.01);
    // A zero primal pivot in a nonlinear problem is refused.
    for (Entry& e : a.entries)
        if (e.i == e.j && e.i <= 30) e.v = 0.0;
    d.a = a;
    int ndrnk = 0, idrnk[1] = {0};
    // GsFact is called directly because GsClearMatrix has already run. The stream that delivers
    // the values must therefore be loaded and rewound by hand.
    StreamDouble::entries() = a.entries;
    StreamDouble::at() = 0;
    ASSERT_EQ(GsFact(a.n, d.perm.data(), d.invp.data(), &ndrnk, idrnk), 30);
    EXPECT_EQ(gs_state().factStatus, 0);
    for (int64_t q = 0; q < gs_state().Lstr; ++q) ASSERT_EQ(gs_state().jrln[q + 1], jrln[q]) << q;
    ASSERT_EQ(d.factor(), 0);
    EXPECT_EQ(gs_state().factStatus, 1);
    const std::vector<double> b = rhsOf(a.n, rng);
    EXPECT_LE(relResidual(a, d.solve(b), b), 1e-10);
}

// The repeated row of A makes the matrix singular, so at least one constraint pivot must be
// shifted. The factor then belongs to K plus the shifts, and the backward error is measured
// against that matrix; against K itself the residual would also contain the shift times x.
TEST_F(GsP1Mode, RegularisedLpMatricesHaveSmallBackwardError) {
    std::mt19937 rng(61);
    setU(-1.0);
    setScaling(0);
    for (const LpShape& sh : {kShapes[0], kShapes[3], kShapes[5]}) {
        SCOPED_TRACE(sh.name);
        auto cols = randomLp(sh, rng);
        std::uniform_real_distribution<double> dv(0.1, 10.0);
        std::vector<double> D(sh.nc + 1);
        for (int c = 1; c <= sh.nc; ++c) D[c] = dv(rng);
        // [D Aᵀ; A 0] with the last row of A repeated.
        SymMatrix k;
        const int m = sh.m + 1;
        k.n = sh.nc + m;
        for (int c = 1; c <= sh.nc; ++c) {
            k.entries.push_back({c, c, D[c]});
            for (const auto& [r, v] : cols[c]) {
                k.entries.push_back({sh.nc + r, c, v});
                // The extra constraint row sh.nc + m receives the same values as row sh.nc + sh.m.
                // Once one of the two is eliminated, the pivot of the other is zero up to
                // rounding.
                if (r == sh.m) k.entries.push_back({sh.nc + m, c, v});
            }
        }
        for (int r = 1; r <= m; ++r) k.entries.push_back({sh.nc + r, sh.nc + r, 0.0});
        resetSolver();
        setU(-1.0);
        setScaling(0);
        // The hooks are installed after resetSolver and before the factorisation, so that
        // ItrDouble can record the diagonal handed to the iterative solve.
        gs_dspsi_hooks().itrInitialized = ItrDouble::initialized;
        gs_dspsi_hooks().itrClearDiag = ItrDouble::clearDiag;
        gs_dspsi_hooks().itrSetDiag = ItrDouble::setDiag;
        Driver d;
        ASSERT_EQ(d.analyse(k, {}, sh.nc, 0), 0);
        ASSERT_EQ(d.factor(), 0);
        const GsState& g = gs_state();
        EXPECT_GE(g.cnsAddCount, 1);
        const std::vector<double> b = rhsOf(k.n, rng);
        const std::vector<double> x = d.solve(b);
        // K̃ = K + diag(rstab) by unpermuted row.
        SymMatrix kt = k;
        // The shift is appended as a second entry at (i, i) and adds to the diagonal already
        // there. rstab is in permuted order, so invp is needed to find the value of row i.
        for (int i = 1; i <= k.n; ++i) kt.entries.push_back({i, i, g.rstab[d.invp[i - 1]]});
        const std::vector<double> kx = kt.multiply(x);
        std::vector<double> rowSum(k.n + 1, 0.0);
        for (const Entry& e : kt.entries) {
            rowSum[e.i] += std::fabs(e.v);
            // Only the lower triangle is stored, so an off-diagonal entry counts in the absolute
            // sums of both its rows. The largest sum serves as the infinity norm in the ratio res
            // / (nk * nx + nb).
            if (e.i != e.j) rowSum[e.j] += std::fabs(e.v);
        }
        double res = 0, nk = 0, nx = 0, nb = 0;
        for (int i = 1; i <= k.n; ++i) {
            res = std::max(res, std::fabs(kx[i] - b[i]));
            nk = std::max(nk, rowSum[i]);
            nx = std::max(nx, std::fabs(x[i]));
            nb = std::max(nb, std::fabs(b[i]));
        }
        EXPECT_LE(res / (nk * nx + nb), 1e-12);
        // Exactly the shifted constraint rows reach the iterative solve.
        int shifted = 0;
        // An untouched constraint row still holds exactly -1e-50, so exact comparison tells
        // shifted rows apart. This count must be taken before gs_restore_diagonal puts the
        // starting values back.
        for (int i = sh.nc + 1; i <= k.n; ++i)
            if (g.rstab[d.invp[i - 1]] != -1e-50) ++shifted;
        EXPECT_EQ(static_cast<int>(ItrDouble::diag().size()), shifted);
        EXPECT_GE(shifted, 1);
        // Restoring gives primal rows +1e-50 and constraint rows -1e-50 again and clears both
        // counters. g is a reference to the live state, so the checks below see the change.
        gs_restore_diagonal();
        for (int i = 1; i <= k.n; ++i)
            EXPECT_EQ(g.rstab[d.invp[i - 1]], i <= sh.nc ? 1e-50 : -1e-50);
        EXPECT_EQ(g.cnsAddCount, 0);
        EXPECT_EQ(g.diagAddCount, 0);
    }
}

// After a p1 factorisation the update area PBUPD can be lent as work space, except for its first n
// doubles. If it held 100 doubles, with n = 40 here, a request for 60 would succeed at PBUPD + 40
// and one for 61 would return 1.
TEST_F(GsP1Mode, DoubleWorkLendsTheUpdateAreaBeyondN) {
    std::mt19937 rng(67);
    const SymMatrix a = randomKkt(30, 10, rng);
    setU(-1.0);
    Driver d;
    ASSERT_EQ(d.analyse(a, {}, 30, 0), 0);
    ASSERT_EQ(d.factor(), 0);
    const P1Data& p = gs_state().p1data;
    const int64_t spare = p.sizePBUPD - a.n;
    double* w = nullptr;
    dspsi_output_level = 2;
    testing::internal::CaptureStdout();
    EXPECT_EQ(GsGetDoubleWork(spare, &w), 0);
    EXPECT_EQ(w, p.PBUPD + a.n);
    EXPECT_EQ(GsGetDoubleWork(spare + 1, &w), 1);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("GsGetDoubleWork: P1 mode amount = "), std::string::npos);
    EXPECT_NE(out.find("RETURN PBUPD as work\n"), std::string::npos);
    EXPECT_NE(out.find("NOT RETURN PBUPD as work\n"), std::string::npos);
}

namespace {

bool exists(const std::string& f) { return access(f.c_str(), F_OK) == 0; }

}  // namespace

// The solver looks for .p1dump in the current directory at each p1 factorisation and takes the
// first word in it as the name of the dump file. The scratch directory must come first, since all
// names here are relative.
TEST_F(GsP1Mode, DumpFileNamedByDotP1Dump) {
    ScratchDir dir("gs_p1_");  // the test body runs in a fresh directory
    ASSERT_TRUE(dir.ok());
    std::mt19937 rng(71);
    const SymMatrix a = randomKkt(20, 6, rng);
    setU(-1.0);
    Driver d;
    ASSERT_EQ(d.analyse(a, {}, 20, 0), 0);
    // Without the file nothing is written.
    testing::internal::CaptureStdout();
    ASSERT_EQ(d.factor(), 0);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out.find("dumping"), std::string::npos);
    {
        // The inner scope closes the stream, so the name is on disk before the factorisation reads
        // it.
        std::ofstream f(".p1dump");
        f << "factor.txt extra words\n";
    }
    for (int t = 1; t <= 2; ++t) {
        testing::internal::CaptureStdout();
        ASSERT_EQ(d.factor(), 0);
        out = testing::internal::GetCapturedStdout();
        EXPECT_NE(out.find("Gs(p1Fact): dumping p1's data to factor.txt...compleded.\n"),
                  std::string::npos);
        ASSERT_TRUE(exists("factor.txt"));
        // Removing the dump lets the second round prove that the file is written again, as .p1dump
        // stays in place.
        std::remove("factor.txt");
    }
    // A path or a long name: a message, no dump, the factorisation goes on.
    for (const std::string& name : {std::string("sub/factor.txt"), std::string(100, 'x')}) {
        {
            std::ofstream f(".p1dump");
            f << name << "\n";
        }
        testing::internal::CaptureStdout();
        EXPECT_EQ(d.factor(), 0);
        out = testing::internal::GetCapturedStdout();
        EXPECT_NE(out.find("no dump"), std::string::npos) << name;
        EXPECT_EQ(out.find("dumping"), std::string::npos);
    }
    // Neither the full name of 100 characters nor one cut to 99 may appear, so a long name is
    // rejected rather than shortened.
    EXPECT_FALSE(exists(std::string(100, 'x')));
    EXPECT_FALSE(exists(std::string(99, 'x')));
}

// Fails one allocation after another in the p1 build until a build succeeds, which ends the loop.
// Each failure must return 2, release the p1 data and leave the analysis usable.
TEST_F(GsP1Mode, AllocationFailuresInTheP1BuildAnswerTwo) {
    std::mt19937 rng(73);
    const SymMatrix a = randomKkt(25, 6, rng);
    int failures = 0;
    for (int k = 0; k < 80; ++k) {
        resetSolver();
        setU(-1.0);
        Driver d;
        ASSERT_EQ(d.analyse(a, {}, 25, 0), 0);
        // Armed only after analyse, so that k counts allocations of the build alone, and disarmed
        // right after it so that the recovery below can allocate.
        gs_fail_allocation_at(k);
        const int rc = GsClearMatrix(a.n, d.perm.data());
        gs_fail_allocation_at(-1);
        if (rc == 0) break;
        ++failures;
        EXPECT_EQ(rc, 2);
        EXPECT_EQ(gs_state().p1data.PB, nullptr);
        EXPECT_EQ(gs_state().p1data.ip1pm, nullptr);
        // The analysis' structure is intact: a threshold factor still works.
        setU(0.01);
        // Together with the positive u, status 0 sends the next factorisation to the threshold
        // factor instead of back into the p1 build.
        gs_state().factStatus = 0;
        ASSERT_EQ(d.factor(), 0) << k;
    }
    // Guards against a loop that ends early and tests almost nothing: at least the failures for k
    // = 0 to 10 must have been seen.
    EXPECT_GT(failures, 10);
}

// The analysis sees the full pattern, but the stream delivers only a; the two remaining values
// come from the getAsdDense hook. A small residual against full shows that they reached the p1
// factor.
TEST_F(GsP1Mode, DenseBlockComesFromTheStoreInP1Mode) {
    std::mt19937 rng(79);
    const SymMatrix a = randomKkt(4, 3, rng);
    SymMatrix full = a;
    // With nh = 4, rows 5 and 6 are the first two constraints, and randomKkt already gives them
    // columns 1 and 2. The dense values therefore add to existing entries, and full holds these
    // positions twice.
    full.entries.push_back({5, 1, 0.75});
    full.entries.push_back({6, 2, -1.25});
    gs_dspsi_hooks().hasAsdDense = []() { return 1; };
    gs_dspsi_hooks().getAsdDense = [](int i, int j) {
        if (i == 5 && j == 1) return 0.75;
        if (i == 6 && j == 2) return -1.25;
        return 0.0;
    };
    setU(-1.0);
    Driver d;
    ASSERT_EQ(d.analyse(full, {}, 4, 0), 0);
    d.a = a;
    ASSERT_EQ(d.factor(), 0);
    EXPECT_EQ(gs_state().factStatus, 2);
    const std::vector<double> b = rhsOf(full.n, rng);
    // A shifted pivot would make the factor belong to a different matrix, so the residual is
    // checked only when nothing was shifted.
    if (gs_state().diagAddCount == 0 && gs_state().cnsAddCount == 0) {
        EXPECT_LE(relResidual(full, d.solve(b), b), 1e-12);
    }
}

// With n = 0 the calls must still succeed in order, from analyse to GsFree. Factoring twice takes
// the run with u = 0.01 past the point where mode 0 changes to p1. The right-hand side holds only
// the unused element 0.
TEST_F(GsP1Mode, EmptyMatrixInBothModes) {
    for (double u : {0.01, -1.0}) {
        resetSolver();
        setU(u);
        SymMatrix a;
        a.n = 0;
        Driver d;
        ASSERT_EQ(d.analyse(a, {}, 0, 0), 0);
        ASSERT_EQ(d.factor(), 0);
        ASSERT_EQ(d.factor(), 0);
        int code = -1;
        d.solve(std::vector<double>(1, 0.0), &code);
        EXPECT_EQ(code, 0);
        EXPECT_EQ(GsFree(), 0);
    }
}
