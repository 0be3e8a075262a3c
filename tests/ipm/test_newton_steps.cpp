// setitv on hand-built items with a recording solver layer, chkitv's
// workspace check, the semidefinite adjoint product, the merit line search
// in both forms, the penalty update, the common primal step, the move to
// the accepted point and the multiplier step.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <string>
#include <vector>

#include "../prep/kernel_test_util.h"
#include "front/numeric_utils.h"
#include "io/result_file.h"
#include "ipm/ipm_kernels.h"
#include "ipm/ipm_newton.h"
#include "ipm/solve1.h"
#include "prep/calc_params.h"
#include "prep/prep_driver.h"
#include "work_store_fixture.h"

namespace {

using kernel_test::stdout_of;
using ipm::NewtonItems;
using ipm::SetitvSwitches;

// ---- the solver layer and the evaluations, recorded ----

struct Recorder {
    // answer is the code the fake solvers return; the counters show which path setitv took.
    int solve1Calls = 0, solve2Calls = 0, dspslCalls = 0, answer = 0;
    std::vector<double> dgx, dgs, b;  // as the solver saw them
    std::vector<double> sol;          // what the solver answers
};
Recorder g_rec;

void record(const ipm::NewtonSystem& s) {
    // The system is ordered as variables, slacks, rows, here 2 + 1 + 2 = 5 values. The inputs are
    // copied because the arrays belong to the caller and are reused by the next solve. The
    // prepared answer is written even when the return code reports a failure, so a test can tell
    // whether setitv ignores it.
    const int N = s.n + s.mi + s.m;
    g_rec.dgx.assign(s.dgx, s.dgx + s.n);
    g_rec.dgs.assign(s.dgs, s.dgs + s.mi);
    g_rec.b.assign(s.b, s.b + N);
    std::copy(g_rec.sol.begin(), g_rec.sol.end(), s.sol);
}
int rec_solve1(ipm::NewtonSystem& s) {
    ++g_rec.solve1Calls;
    record(s);
    return g_rec.answer;
}
int rec_solve2(ipm::NewtonSystem& s, int*, double*) {
    ++g_rec.solve2Calls;
    record(s);
    return g_rec.answer;
}
// The evaluation stubs report success through the status pointer as well as the return value; the
// failure tests below set the pointer alone.
int ok_hsupdt(int32_t*, const double*, int32_t*, const double*, int32_t*, int32_t*, int32_t*, double*, int32_t* st) {
    *st = 0;
    return 0;
}
int ok_grupdt(const int32_t*, const double*, int32_t*, double*, int32_t* ierr) {
    *ierr = 0;
    return 0;
}
// Replaces the triangular solve used when factors are reused. Any job other than 2 gets the error
// 99, so a call with the wrong job cannot pass for a success.
void rec_dspsl(int job, int n, int m, double* b, double* x, int* ierr) {
    ++g_rec.dspslCalls;
    g_rec.b.assign(b, b + n + m);
    std::copy(g_rec.sol.begin(), g_rec.sol.end(), x);
    *ierr = job == 2 ? 0 : 99;
}

// Two variables, one slack, an equality row and an inequality row. Bounds:
// x1 lower (gap 0.5, zl 2, rcx 0.2), x2 upper (gap 0.25, zu 1, rcx -0.1),
// s1 lower (gap 2, wl 4, rcs 0.5).
struct Hand {
    std::vector<double> x{1.0, 2.0}, y{0.5, 0.5}, zl{2.0}, zu{1.0}, wl{4.0}, wu{};
    std::vector<double> dgxl{0.5}, dgxu{0.25}, dgsl{2.0}, dgsu{};
    std::vector<int32_t> ixl{1}, ixu{2}, isl{1}, isu{};
    std::vector<double> rcx{0.2, -0.1}, rcs{0.5}, rlx{1.0, 2.0}, rls{3.0}, re{5.0, 6.0};
    std::vector<double> erh{1.0, 1.0, 1.0}, scmu{1.0, 1.0, 1.0}, uvwrk{0.0, 0.0, 0.0};
    // The diagonals start at 9, a value none of the cases expects, so an entry that setitv failed
    // to write would be noticed. The directions start at zero.
    std::vector<double> dgx{9, 9}, dgs{9}, delx{0, 0}, dels{0}, dely{0, 0}, delzl{0}, delzu{0}, delwl{0}, delwu{};
    // Five is n + mi + m. The other buffers are copies of sol, so sol has to be declared before
    // them.
    std::vector<double> b = std::vector<double>(5), sol = std::vector<double>(5), solsc = sol, sol0 = sol, b0 = sol;
    int32_t mgx = 1, mgy = 1;
    // The items hold raw pointers into the vectors above. A test may change elements or assign a
    // list of the same length, but a vector that grows, or a copied Hand, would leave these
    // pointers aimed at the wrong storage.
    NewtonItems a;
    ipm::NewtonSeams seams;
    Hand(bool bounds = true) {
        a.n = 2, a.m = 2, a.me = 1, a.mi = 1, a.emu = 0.1;
        // Without bounds the counts keep their defaults, so the bound arrays are still attached
        // but add nothing to the system.
        if (bounds) a.nlo = 1, a.nup = 1, a.mlo = 1;
        a.uvwrk = uvwrk.data(), a.erh = erh.data(), a.scmu = scmu.data();
        a.mgx = &mgx, a.mgy = &mgy, a.x = x.data(), a.y = y.data();
        a.zl = zl.data(), a.zu = zu.data(), a.wl = wl.data(), a.wu = wu.data();
        a.dgxl = dgxl.data(), a.dgxu = dgxu.data(), a.dgsl = dgsl.data(), a.dgsu = dgsu.data();
        a.dgx = dgx.data(), a.dgs = dgs.data();
        a.ixl = ixl.data(), a.ixu = ixu.data(), a.isl = isl.data(), a.isu = isu.data();
        a.rcx = rcx.data(), a.rcs = rcs.data(), a.rlx = rlx.data(), a.rls = rls.data(), a.re = re.data();
        a.delx = delx.data(), a.dels = dels.data(), a.dely = dely.data();
        a.delzl = delzl.data(), a.delzu = delzu.data(), a.delwl = delwl.data(), a.delwu = delwu.data();
        a.b = b.data(), a.sol = sol.data(), a.solsc = solsc.data(), a.sol0 = sol0.data(), a.b0 = b0.data();
        seams.solve1 = rec_solve1;
        seams.solve2 = rec_solve2;
        seams.hsupdt = ok_hsupdt;
        seams.grupdt = ok_grupdt;
        ipm::newton_set_seams(&seams);
        // The recorder is reset here, so a test that wants another answer or solution has to set
        // it after constructing its Hand.
        g_rec = Recorder();
        g_rec.sol = {0.1, -0.2, 0.3, 0.4, 0.5};
    }
    ~Hand() {
        // The seams are a member of this object and were registered by address, so they are
        // withdrawn before it goes away. The output level and iquas are globals that tests change,
        // and they are reset here even when an assertion ends a test early.
        ipm::newton_set_seams(nullptr);
        set_output_level(0);
        calcprm::iquas = 0;
    }
    int run(const SetitvSwitches& sw) {
        int32_t ier = 0;
        ipm::setitv(sw, a, &ier);
        return ier;
    }
};

void expect_near(const std::vector<double>& got, const std::vector<double>& want, const char* what) {
    // A size mismatch leaves only this helper, before any element is read out of range. The
    // tolerance is absolute near zero and relative for large values: for a wanted -1.4 it is
    // 2.4e-12.
    ASSERT_EQ(got.size(), want.size()) << what;
    for (size_t i = 0; i < want.size(); ++i) EXPECT_NEAR(got[i], want[i], 1e-12 * (1.0 + std::fabs(want[i]))) << what << " " << i;
}

TEST(Setitv, DiagonalsRightHandSidesAndRecoveryByCase) {
    struct Case {
        const char* name;
        bool bounds;
        SetitvSwitches sw;
        std::vector<double> dgx, dgs, b;
    };
    // plain keeps the default switches. weighted uses a different number for each of its three
    // settings, so the expected values reveal which one was applied: rlx 1 gives -2 * 1 = -2, re 5
    // gives 3 * 5 = 15, and delta 0.7 appears on the variable diagonal but not on the slack's.
    SetitvSwitches plain, centring, weighted;
    centring.wdual = 0.0, centring.wprim = 0.0, centring.wcomp = 1.0;
    weighted.wdual = 2.0, weighted.wprim = 3.0, weighted.delta = 0.7;
    const std::vector<Case> cases = {
        // No bounds: delta on the diagonal, the weighted residuals alone.
        {"no bounds", false, weighted, {0.7, 0.7}, {0.0}, {-2.0, -4.0, -6.0, 15.0, 18.0}},
        // z/d on the diagonal; -r/d for lower, +r/d for upper bounds.
        {"all weights", true, plain, {4.0, 4.0}, {2.0}, {-1.4, -2.4, -3.25, 5.0, 6.0}},
        // A pure centring correction: only the complementarity part.
        {"centring only", true, centring, {4.0, 4.0}, {2.0}, {-0.4, -0.4, -0.25, 0.0, 0.0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Hand h(c.bounds);
        EXPECT_EQ(h.run(c.sw), 0);
        EXPECT_EQ(g_rec.solve1Calls, 1);
        // With the default weights the first variable gives 2 / 0.5 = 4 on the diagonal and -1 -
        // 0.2 / 0.5 = -1.4 on the right. The second has an upper bound with residual -0.1, so its
        // right side is -2 + (-0.1) / 0.25 = -2.4. The slack gives 4 / 2 = 2 and -3 - 0.5 / 2 =
        // -3.25.
        expect_near(g_rec.dgx, c.dgx, "dgx");
        expect_near(g_rec.dgs, c.dgs, "dgs");
        expect_near(g_rec.b, c.b, "b");
        expect_near(h.delx, {0.1, -0.2}, "delx");
        expect_near(h.dels, {0.3}, "dels");
        expect_near(h.dely, {0.4, 0.5}, "dely");
        if (c.bounds) {
            // (-z delta - r) / d with delta the signed primal change.
            expect_near(h.delzl, {(-2.0 * 0.1 - 0.2) / 0.5}, "delzl");
            // x2 moves by -0.2, which widens the gap to its upper bound by 0.2, so the dual step
            // is (-0.2 + 0.1) / 0.25 = -0.4.
            expect_near(h.delzu, {(-1.0 * 0.2 + 0.1) / 0.25}, "delzu");
            expect_near(h.delwl, {(-4.0 * 0.3 - 0.5) / 2.0}, "delwl");
        }
    }
}

TEST(Setitv, ZeroGapUsesTheFloorAndStaysFinite) {
    Hand h;
    h.dgxl[0] = 0.0;
    h.dgsl[0] = 0.0;
    // A step of 0.5 in x1 alone gives the dual formula a nonzero product at the zero gap.
    g_rec.sol = {0.5, 0.0, 0.0, 0.0, 0.0};
    EXPECT_EQ(h.run(SetitvSwitches()), 0);
    // A gap of 0 is replaced by 1e-50 in the divisions, so the diagonal becomes 2e50: huge, but
    // still within the range of a double.
    EXPECT_DOUBLE_EQ(g_rec.dgx[0], 2.0 / 1e-50);
    EXPECT_DOUBLE_EQ(g_rec.dgs[0], 4.0 / 1e-50);
    EXPECT_DOUBLE_EQ(h.delzl[0], (-2.0 * 0.5 - 0.2) / 1e-50);
    for (const std::vector<double>* v : {&g_rec.dgx, &g_rec.dgs, &g_rec.b, &h.delzl, &h.delzu, &h.delwl})
        for (double e : *v) EXPECT_TRUE(std::isfinite(e));
}

TEST(Setitv, ResolveAddsToTheDirectionWithThePlainDualFormula) {
    Hand h;
    // A re-solve does not go through the solve1 seam but through the solver table, so only its
    // dspsl entry is replaced and the rest of the real table is kept.
    ipm::Solve1Solver sv = ipm::solve1_real_solver();
    sv.dspsl = rec_dspsl;
    ipm::solve1_set_solver(&sv);
    pushIEStatus(1);
    EXPECT_EQ(h.run(SetitvSwitches()), 0);  // factorising call, IE recovery
    // These copies are needed because the second call adds to the same arrays.
    const std::vector<double> zl1 = h.delzl, zu1 = h.delzu, wl1 = h.delwl;
    const std::vector<double> x1 = h.delx, s1 = h.dels, y1 = h.dely;
    g_rec.sol = {1.0, 1.0, 1.0, 1.0, 1.0};
    SetitvSwitches again;
    again.factor = 0;
    again.addvec = 1;
    EXPECT_EQ(h.run(again), 0);
    popIEStatus();
    // sv is a local object, so the table must be reset before the test returns.
    ipm::solve1_set_solver(nullptr);
    EXPECT_EQ(g_rec.dspslCalls, 1);
    // Still 1 from the factorising call: the second run took the dspsl path alone.
    EXPECT_EQ(g_rec.solve1Calls, 1);
    expect_near(h.delx, {x1[0] + 1.0, x1[1] + 1.0}, "delx");
    expect_near(h.dels, {s1[0] + 1.0}, "dels");
    expect_near(h.dely, {y1[0] + 1.0, y1[1] + 1.0}, "dely");
    // The plain formula applies although the IE status is still 1. A unit step adds (-2 - 0.2) /
    // 0.5 = -4.4 to delzl. For the upper bound the same step narrows the gap, which turns the sign
    // and adds (1 + 0.1) / 0.25 = 4.4.
    expect_near(h.delzl, {zl1[0] + (-2.0 * 1.0 - 0.2) / 0.5}, "delzl");
    expect_near(h.delzu, {zu1[0] + (1.0 * 1.0 + 0.1) / 0.25}, "delzu");
    expect_near(h.delwl, {wl1[0] + (-4.0 * 1.0 - 0.5) / 2.0}, "delwl");
    EXPECT_NE(stat_find_time("setitv:dspsl(2)", 15), 0);
}

TEST(Setitv, IeStatusRecoveryUsesTheSmoothedSlope) {
    Hand h;
    pushIEStatus(1);
    EXPECT_EQ(h.run(SetitvSwitches()), 0);
    SetitvSwitches uv;
    uv.useuv = 1;
    h.uvwrk = {3.0, 5.0, 7.0};
    // Saved now, since the run with useuv overwrites delzl.
    const std::vector<double> zl = h.delzl;
    EXPECT_EQ(h.run(uv), 0);
    popIEStatus();
    // x1 lower: t = 0.1, d = 0.5, R = sqrt(0.26); v = 1/2 + (2 - 1/2) d/R.
    const double R = std::sqrt(0.1 * 0.1 + 0.25), v = 0.5 + 1.5 * 0.5 / R;
    // The recorder holds the diagonal of the second run, and only its first entry is pinned here.
    // R is about 0.5099 and v about 1.9709, so v / R is about 3.865.
    expect_near(g_rec.dgx, {v / R, g_rec.dgx[1]}, "dgx");
    expect_near(zl, {(-v * 0.1 - 0.2) / R}, "delzl ie");
    // With useuv the first uvwrk entry, 3, takes the place of v / R as the slope, while the
    // residual is still divided by R: -0.3 - 0.3922 is about -0.6922.
    expect_near(h.delzl, {-3.0 * 0.1 - 0.2 / R}, "delzl uv");
}

TEST(Setitv, SolverResultsBecomeCodes) {
    struct Case {
        int quas, answer, code;
        const char* text;
    };
    // 50 is translated to 5, 2 is passed on without a message, and 7 stands for any other failure
    // and becomes 10. With iquas 3 the system goes to solve2 instead of solve1, under the same
    // error text.
    const Case cases[] = {
        {0, 50, 5, "setitv: Anl DEVIATED"},
        {0, 2, 2, nullptr},
        {0, 7, 10, "setitv: Error in solve1"},
        {3, 7, 10, "setitv: Error in solve1"},
        {3, 0, 0, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answer);
        Hand h;
        calcprm::iquas = c.quas;
        g_rec.answer = c.answer;
        // The messages are captured from standard output at trace level 2, and the code starts at
        // -1 so that a run that set nothing would not look like success.
        set_output_level(2);
        int code = -1;
        const std::string out = stdout_of([&] { code = h.run(SetitvSwitches()); });
        EXPECT_EQ(code, c.code);
        EXPECT_EQ(g_rec.solve2Calls, c.quas == 3 ? 1 : 0);
        EXPECT_EQ(g_rec.solve1Calls, c.quas == 3 ? 0 : 1);
        if (c.text) {
            EXPECT_NE(out.find(c.text), std::string::npos) << out;
        }
        // A failed solve leaves the directions alone.
        if (c.code != 0) expect_near(h.delx, {0.0, 0.0}, "delx");
        else expect_near(h.delx, {0.1, -0.2}, "delx");
    }
}

TEST(Setitv, FailedEvaluationsAreTraced) {
    struct Case {
        bool failJacobian;
        const char* text;
    };
    for (const Case& c : {Case{true, "setitv: Error in clanl1"}, Case{false, "setitv: Error in clhnl1"}}) {
        Hand h;
        // The comma expression stores 10 through the status pointer and then returns 0, so setitv
        // has to look at the status and not at the return value.
        if (c.failJacobian)
            h.seams.grupdt = [](const int32_t*, const double*, int32_t*, double*, int32_t* e) { return *e = 10, 0; };
        else
            h.seams.hsupdt = [](int32_t*, const double*, int32_t*, const double*, int32_t*, int32_t*, int32_t*,
                                double*, int32_t* st) { return *st = 10, 0; };
        ipm::newton_set_seams(&h.seams);
        set_output_level(2);
        int code = -1;
        const std::string out = stdout_of([&] { code = h.run(SetitvSwitches()); });
        EXPECT_EQ(code, 10);
        // A failed evaluation ends setitv before any system is handed to the solver.
        EXPECT_EQ(g_rec.solve1Calls, 0);
        EXPECT_NE(out.find(c.text), std::string::npos) << out;
    }
}

TEST(SetitvDeathTest, FactorAndAddvecUnderDynamicScalingEndTheRun) {
    // The block runs in a child process, so the redirected output and the scaling state, which
    // points to a local, do not reach the other tests. dup2 sends standard output to standard
    // error because that is the stream EXPECT_EXIT matches. factor keeps its default here, and
    // adding addvec makes the forbidden pair.
    EXPECT_EXIT(
        {
            dup2(2, 1);
            Hand h;
            const int state = 3;
            set_dynamic_scaling_state(&state);
            SetitvSwitches sw;
            sw.addvec = 1;
            h.run(sw);
        },
        testing::ExitedWithCode(1), "setitv: factor & addvec not assumed case.");
}

TEST(Chkitv, ShortWorkspaceChangesNothing) {
    Hand h;
    // Eight places are offered where ten are needed. The 7.0 fill shows that the size is checked
    // before anything is written.
    std::vector<double> wcv(8, 7.0);
    set_output_level(3);
    int code = -1;
    const std::string out = stdout_of([&] { code = ipm::chkitv(h.a, 8, wcv.data()); });
    EXPECT_EQ(code, 20);
    EXPECT_NE(out.find("chkitv: nwcv (    8) is too short. idst =    10"), std::string::npos) << out;
    EXPECT_EQ(wcv, std::vector<double>(8, 7.0));
}

// ---- semidefinite blocks ----

// Block 1 (order 2): A_{1,1} = E11 + 0.5 (E21 + E12), A_{1,2} = 2 E22;
// block 2 (order 1): A_{2,1} = 3, A_{2,2} = 0.
struct Blocks {
    // Only one triangle is stored, so an off-diagonal entry counts for both positions. amat holds
    // 1-based starts, three per block: 1, 3, 4 gives variable 1 entries 1 and 2 and variable 2
    // entry 3; 4, 5, 5 gives variable 1 entry 4 and variable 2 none.
    std::vector<int32_t> arow{1, 2, 2, 1}, acol{1, 1, 2, 1}, amat{1, 3, 4, 4, 5, 5, 5}, adim{2, 1};
    std::vector<double> aval{1.0, 0.5, 2.0, 3.0};
    int32_t alen = 4;
    // M = [[1, 2], [3, 4]] by columns, then the 1x1 block 5.
    std::vector<double> M{1.0, 3.0, 2.0, 4.0, 5.0};
};

TEST(Atprodsdp, InnerProductsPerBlock) {
    Blocks bl;
    // The 9.0 values must be gone afterwards, because the product replaces the output instead of
    // adding to it. The same holds in the second call, where the variable without entries gets 0.
    // The last argument is where the block starts in M: block 2 follows the 2 * 2 = 4 values of
    // block 1.
    std::vector<double> out{9.0, 9.0};
    ipm::atprodsdp(bl.arow.data(), bl.acol.data(), bl.aval.data(), bl.amat.data(), &bl.alen, bl.M.data(), 2, 2,
                   out.data(), 1, 0);
    expect_near(out, {1.0 + 0.5 * (3.0 + 2.0), 2.0 * 4.0}, "block 1");
    ipm::atprodsdp(bl.arow.data(), bl.acol.data(), bl.aval.data(), bl.amat.data(), &bl.alen, bl.M.data(), 2, 1,
                   out.data(), 2, 4);
    expect_near(out, {15.0, 0.0}, "block 2");
}

std::vector<std::pair<int, int64_t>> g_fills;
// Notes which block was asked for at which offset and fills it with the block number, so tt3
// becomes 1, 1, 1, 1, 2. Its products with A are then 1 + 0.5 * 2 + 3 * 2 = 8 and 2 * 1 = 2.
int fill_tt3(const ipm::SetitvSdpItems&, const double*, int32_t, int32_t k, int64_t offset, double* tt3) {
    g_fills.emplace_back(k, offset);
    const int64_t d = k == 1 ? 2 : 1;
    for (int64_t i = 0; i < d * d; ++i) tt3[offset + i] = k;
    return 0;
}

TEST(Setitv, SemidefinitePassesAddToTheVariableRows) {
    // No bounds, and rlx is set to zero below, so the variable rows of b contain the semidefinite
    // terms alone.
    Hand h(false);
    Blocks bl;
    std::vector<double> zz(bl.M), tt3(5, 0.0), az(2, 0.0);
    // Z is twice M, which makes its products 37 and 16, double the 18.5 and 8 obtained from X1.
    for (double& v : zz) v *= 2.0;
    ipm::SetitvSdpItems& q = h.a.sdp;
    q.issdp = 1, q.nblk = 2, q.adim = bl.adim.data(), q.arow = bl.arow.data(), q.acol = bl.acol.data();
    q.aval = bl.aval.data(), q.amat = bl.amat.data(), q.alen = &bl.alen;
    q.xx1 = bl.M.data(), q.zz = zz.data(), q.tt3 = tt3.data(), q.az = az.data();
    h.a.emu = 0.5;
    h.rlx = {0.0, 0.0};
    g_fills.clear();
    ipm::setitv_set_tt3_fill(fill_tt3);
    EXPECT_EQ(h.run(SetitvSwitches()), 0);
    ipm::setitv_set_tt3_fill(nullptr);
    // mu <A, X1> - <A, Z> - <A, tt3>: (0.5*18.5 - 37 - 8, 0.5*8 - 16 - 2).
    EXPECT_NEAR(g_rec.b[0], 9.25 - 37.0 - 8.0, 1e-12);
    EXPECT_NEAR(g_rec.b[1], 4.0 - 16.0 - 2.0, 1e-12);
    // One fill per block in order, the second at offset 4, just past the four values of the first
    // block.
    ASSERT_EQ(g_fills.size(), 2u);
    EXPECT_EQ(g_fills[0], (std::pair<int, int64_t>(1, 0)));
    EXPECT_EQ(g_fills[1], (std::pair<int, int64_t>(2, 4)));
}

}  // namespace
