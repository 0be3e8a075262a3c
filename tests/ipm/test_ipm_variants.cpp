// The penalty update with two estimates, the B/N measure, the higher-order
// step on a scripted Newton solve and setdv on scripted solver answers.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "io/result_file.h"
#include "ipm/ipm_trust.h"
#include "ipm/ipm_variants.h"
#include "work_store_fixture.h"

namespace {

struct Level {
    // Initialised before the constructor body runs, so it holds the level in force before the
    // change. The destructor puts that level back on every way out of a test, including the early
    // return of a failed ASSERT.
    int old = get_output_level();
    explicit Level(int l) { set_output_level(l); }
    ~Level() { set_output_level(old); }
};

TEST(Rhoupd2, RaisesOnlyBelowTheLargerEstimateUnlessForced) {
    const int m = 3, lgmax = 5;
    int large = 2, irup = -1, imup = 0;
    double rhomax = -1, rhomin = 0.5, rhofac = 2.0;
    // The expected values fit t = max(|y - ya|, |y - yb|). Row 0 gives max(0, 2) = 2, row 1 gives
    // max(3, 1) = 3 and row 2 gives 0.1. A raised row becomes rhofac * t, so row 1 moves from 1 to
    // 2 * 3 = 6.
    const double y[] = {1.0, 0.0, 0.0}, ya[] = {1.0, -3.0, 0.1}, yb[] = {-1.0, 1.0, 0.1};
    double rho[] = {2.0, 1.0, 0.25};  // row 0 equals t = 2: not raised
    rhoupd2(&m, &imup, &lgmax, &large, &rhomax, &rhomin, nullptr, &rhofac, y, ya, yb, rho, &irup);
    EXPECT_EQ(rho[0], 2.0);
    EXPECT_EQ(rho[1], 6.0);   // t = 3
    EXPECT_EQ(rho[2], 0.25);  // 0.1 < 0.25: stays, below rhomin
    EXPECT_EQ(irup, 1);
    EXPECT_EQ(large, 0);
    EXPECT_EQ(rhomax, 6.0);
    // Forced by large reaching lgmax: every row re-set, a forced update may lower.
    large = lgmax;
    // A forced update sets each row to max(rhomin, rhofac * t): 2 * 2 = 4, 2 * 3 = 6, and 0.5 for
    // the last row because 2 * 0.1 lies below rhomin.
    rhoupd2(&m, &imup, &lgmax, &large, &rhomax, &rhomin, nullptr, &rhofac, y, ya, yb, rho, &irup);
    EXPECT_EQ(rho[0], 4.0);
    EXPECT_EQ(rho[1], 6.0);
    EXPECT_EQ(rho[2], 0.5);
    // irup counts the rows that were re-set, not those whose value moved: row 1 counts although it
    // was 6 before.
    EXPECT_EQ(irup, 3);
    EXPECT_EQ(large, 0);
    // Nothing changes: large counts up, rhomax still covers every row.
    rhoupd2(&m, &imup, &lgmax, &large, &rhomax, &rhomin, nullptr, &rhofac, y, ya, yb, rho, &irup);
    EXPECT_EQ(irup, 0);
    EXPECT_EQ(large, 1);
    EXPECT_EQ(rhomax, 6.0);
    const int none = 0;
    // With no rows there is no penalty to take a maximum over, so rhomax falls back to rhomin. The
    // call still counts as one without a raise, and large goes from 1 to 2.
    rhomin = 7.0;
    rhoupd2(&none, &imup, &lgmax, &large, &rhomax, &rhomin, nullptr, &rhofac, y, ya, yb, rho, &irup);
    EXPECT_EQ(rhomax, 7.0);
    EXPECT_EQ(irup, 0);
    EXPECT_EQ(large, 2);
}

TEST(BnMeasure, SplitsByTheRelativeChangeAndPicksTheSideOfTwoSidedVariables) {
    // Variables: 1 lower only, 2 upper only, 3 two-sided, 4 free.
    BnInput in;
    in.nl = 1, in.nu = 1, in.nlu = 1;
    // Variable numbers are one-based. The one-sided entries come first and the two-sided ones
    // last, so variable 3 is the second entry of both lists, with gap 4 below and 0.5 above.
    const int ixl[] = {1, 3}, ixu[] = {2, 3};
    const double dgxl[] = {1.0, 4.0}, dgxu[] = {2.0, 0.5}, zl[] = {1.0, 1.0}, zu[] = {1.0, 1.0};
    in.ixl = ixl, in.ixu = ixu, in.dgxl = dgxl, in.dgxu = dgxu, in.zl = zl, in.zu = zu;
    // The free variable gets a step of 100 so that counting it by mistake would show in either
    // mean.
    const double delx[] = {0.5, 3.0, 1.0, 100.0};
    // 1: p 0.5 < q 2 -> B, |dx|/gap 0.5. 2: p 1.5 > q 1 -> N. 3: delzl 5 > delzu
    // -1, so the lower side: p 0.25 < q 5 -> B, ratio 0.25. 4 is free.
    const double delzl[] = {2.0, 5.0}, delzu[] = {1.0, -1.0};
    Level lv(2);
    testing::internal::CaptureStdout();
    BnMeasure r = dx_bn_measure(in, delx, delzl, delzu);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(r.nb, 2);
    // The B mean averages steps relative to the gap: (0.5 + 0.25) / 2 = 0.375.
    EXPECT_DOUBLE_EQ(r.meanB, 0.375);
    EXPECT_EQ(r.nn, 1);
    // The N mean takes the plain |dx|: variable 2 contributes 3.0, not its ratio 3 / 2 = 1.5.
    EXPECT_DOUBLE_EQ(r.meanN, 3.0);
    EXPECT_NE(out.find("nb =     2 |dx(B)| = "), std::string::npos) << out;
    // The upper side when delzl <= delzu; a NaN goes to N.
    const double delzl2[] = {2.0, -1.0}, delzu2[] = {1.0, -1.0};
    const double delx2[] = {NAN, 3.0, 1.0, 0.0};
    testing::internal::CaptureStdout();
    // Variable 3 now has equal multiplier steps, which selects the upper side: p = 1 / 0.5 = 2
    // exceeds q = 1, so it goes to N. Variable 2 stays in N as before, and the NaN of variable 1
    // makes three.
    r = dx_bn_measure(in, delx2, delzl2, delzu2);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(r.nb, 0);
    EXPECT_EQ(r.nn, 3);
    BnInput empty;
    // An input without variables has to give means of 0, not the NaN of 0 / 0.
    r = dx_bn_measure(empty, delx, delzl, delzu);
    EXPECT_EQ(r.nb + r.nn, 0);
    EXPECT_EQ(r.meanB, 0.0);
    EXPECT_EQ(r.meanN, 0.0);
}

// One variable x >= 0 at gap 1 with multiplier 1; the solve double writes
// the scripted direction.
class Itvho : public testing::Test {
protected:
    int ixl[1] = {1};
    double x[1] = {1.0}, zl[1] = {1.0}, dgxl[1] = {1.0}, xl[1] = {0.0};
    double rcx[1] = {0.0}, delx[1] = {0.0}, delzl[1] = {0.0}, xt[1] = {0.0}, xwrk[1] = {0.0}, zlblo[1] = {0.0};
    double dely[1] = {0.0};
    double ax = -1, as = -1, az = -1, aw = -1;
    ItvhoData d;
    std::vector<double> factorShifts;
    int solves = 0, evaluations = 0;
    // Direction (dx, dz) of a predictor or corrector and the increments of
    // each centrality corrector.
    double pdx = -2.0, pdz = 0.0, cdx = -2.0, cdz = 0.0;
    std::vector<double> centralityDx;

    void SetUp() override {
        d.n = 1, d.nl = 1, d.nlo = 1;
        d.ixl = ixl, d.x = x, d.zl = zl, d.dgxl = dgxl, d.xl = xl;
        d.rcx = rcx, d.delx = delx, d.dely = dely, d.delzl = delzl, d.xt = xt, d.xwrk = xwrk, d.zlblo = zlblo;
        d.gamma = 0.9, d.emu = 1.0, d.mxgonz = 0;
        d.alphx = &ax, d.alphs = &as, d.alphz = &az, d.alphw = &aw;
        // The two flags tell the stages apart: factor set means predictor, both clear means
        // corrector, and addvec adds a centrality increment to the direction already in delx.
        d.solve = [this](int factor, int addvec, double, double, double, double dadd) {
            ++solves;
            if (factor) {
                factorShifts.push_back(dadd);
                delx[0] = pdx, delzl[0] = pdz;
            } else if (!addvec) {
                delx[0] = cdx, delzl[0] = cdz;
            } else {
                // solves has already been incremented, and the predictor and corrector took calls
                // 1 and 2, so call 3 reads the first increment. This holds for a single
                // factorisation and needs solves to start at 0. Calls past the end of the list add
                // nothing.
                const size_t k = static_cast<size_t>(solves) - 3;
                delx[0] += k < centralityDx.size() ? centralityDx[k] : 0.0;
            }
            return 0;
        };
        d.evaluate = [this] {
            ++evaluations;
            return 0;
        };
    }
};

TEST_F(Itvho, OneFactorisationServesEveryCorrector) {
    d.mxgonz = 3;
    // With gap 1 the quality is the step to the bound, 1 / |dx|. The increments turn dx from -2
    // into -1.5, -1.1 and -1.01, and each gain is large enough to be kept.
    centralityDx = {0.5, 0.4, 0.09};  // quality 0.5 -> 0.667 -> 0.909 -> 0.990
    EXPECT_EQ(itvho(d), 0);
    EXPECT_EQ(factorShifts.size(), 1u);
    EXPECT_EQ(solves, 2 + 3);
    EXPECT_DOUBLE_EQ(delx[0], -1.01);
    EXPECT_DOUBLE_EQ(ax, 0.9 / 1.01);
    EXPECT_EQ(az, 1.0);  // nothing blocks the multiplier
    // The step is damped by gamma = 0.9, so x ends at 1 - 0.9 = 0.1 and keeps a tenth of its gap.
    EXPECT_DOUBLE_EQ(xt[0], 1.0 - ax * 1.01);
    EXPECT_EQ(evaluations, 1);
}

TEST_F(Itvho, ACentralityCorrectorStaysOnlyWhenItRaisesTheQuality) {
    // Both settings expect three solves, so mxgonz = 0 still tries one centrality corrector.
    for (int mx : {0, 1}) {
        for (bool better : {true, false}) {
            solves = 0;
            d.mxgonz = mx;
            // From quality 0.5: to 1/1.98 (1.0101 times) or 1/1.981 (1.0096 times).
            centralityDx = {better ? 0.02 : 0.019};
            EXPECT_EQ(itvho(d), 0);
            EXPECT_EQ(solves, 3) << mx;
            // The two cases bracket the required gain between 1.0096 and 1.0101 times. A rejected
            // corrector must also be undone, so delx returns to -2 and the step to 0.9 / 2 = 0.45.
            EXPECT_DOUBLE_EQ(delx[0], better ? -1.98 : -2.0) << mx << better;
            EXPECT_DOUBLE_EQ(ax, better ? 0.9 / 1.98 : 0.45) << mx << better;
        }
    }
}

TEST_F(Itvho, TheGuardRefactorisesWithGrowingShiftsUpToItsLimit) {
    // Predictor and corrector disagree: B means 2000 and 1.
    pdx = -2000.0, pdz = 1e7, cdx = -1.0, cdz = 1e7;
    d.emu = 1e-5;
    Level lv(2);
    testing::internal::CaptureStdout();
    EXPECT_EQ(itvho(d), 0);
    const std::string out = testing::internal::GetCapturedStdout();
    // One unshifted factorisation plus the permitted repeats. The shift starts at 1e-10 and grows
    // tenfold each time.
    ASSERT_EQ(factorShifts.size(), static_cast<size_t>(kItvhoRefactorLimit) + 1);
    EXPECT_EQ(factorShifts[0], 0.0);
    EXPECT_EQ(factorShifts[1], 1e-10);
    EXPECT_DOUBLE_EQ(factorShifts[2], 1e-9);
    EXPECT_DOUBLE_EQ(factorShifts[3], 1e-8);
    EXPECT_NE(out.find("#REFACT# |dx(B)aff| = "), std::string::npos) << out;
    // The point is evaluated once, not once per refactorisation.
    EXPECT_EQ(evaluations, 1);
    // A large mu never refactorises.
    factorShifts.clear();
    d.emu = 1e-4;
    testing::internal::CaptureStdout();
    EXPECT_EQ(itvho(d), 0);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(factorShifts.size(), 1u);
}

TEST_F(Itvho, FailuresAndAProblemWithoutBounds) {
    // Codes from the factorising solve, from a later solve and from the evaluation must each reach
    // the caller unchanged.
    d.solve = [](int, int, double, double, double, double) { return 5; };
    EXPECT_EQ(itvho(d), 5);
    d.solve = [](int factor, int, double, double, double, double) { return factor ? 0 : 2; };
    EXPECT_EQ(itvho(d), 2);
    d.solve = [](int, int, double, double, double, double) { return 0; };
    d.evaluate = [] { return 10; };
    EXPECT_EQ(itvho(d), 10);
    // Without bounds nothing limits the step, so both lengths are the full 1.0, not 0.9 from
    // gamma.
    d.nl = d.nlo = 0;
    d.evaluate = [] { return 0; };
    EXPECT_EQ(itvho(d), 0);
    EXPECT_EQ(ax, 1.0);
    EXPECT_EQ(az, 1.0);
}

// setdv on two variables (the first bounded below), one row, no slacks.
class Setdv : public testing::Test {
protected:
    int ixl[1] = {1};
    double x[2] = {1, 1}, zl[1] = {2.0}, dgxl[1] = {4.0}, dgx[2], dgs[1];
    double rcx[1] = {1.0}, rlx[2] = {1.0, 2.0}, re[1] = {3.0};
    // The -9 marks delzl as unwritten, which lets the nodual case show that it was left alone.
    double delx[2], dely[1], delzl[1] = {-9.0};
    double b[3], sol[3] = {0.5, 1.0, 1.5};
    ipm::NewtonItems a;
    SetdvOps ops;
    std::vector<int> answers;  // solver answers in turn (0 after the list)
    // Copies of the diagonal and right-hand side at each solve, needed because a retry builds them
    // again in the same arrays.
    std::vector<std::vector<double>> seenDgx, seenB;
    double hweightSeen = -1;

    void SetUp() override {
        a.n = 2, a.m = 1, a.me = 1, a.nlo = 1, a.nl = 1, a.nf = 1;
        a.x = x, a.zl = zl, a.dgxl = dgxl, a.dgx = dgx, a.dgs = dgs, a.ixl = ixl;
        a.rcx = rcx, a.rlx = rlx, a.re = re;
        a.delx = delx, a.dely = dely, a.delzl = delzl;
        a.b = b, a.sol = sol;
        // A zero Hessian diagonal means that whatever the solver sees in dgx was added by setdv.
        ops.hdiag = [](double* d) {
            d[0] = d[1] = 0.0;
            return 0;
        };
        ops.lists = [] { return 0; };
        ops.solve = [this](double hw) {
            hweightSeen = hw;
            seenDgx.push_back({dgx[0], dgx[1]});
            seenB.push_back({b[0], b[1], b[2]});
            // The position in answers follows from the number of recorded solves, so clearing
            // seenDgx also restarts the script.
            const size_t k = seenDgx.size() - 1;
            return k < answers.size() ? answers[k] : 0;
        };
    }
    int run(const SetdvSwitches& sw) {
        int32_t ier = 0;
        setdv(sw, a, ops, &ier);
        return ier;
    }
};

TEST_F(Setdv, BaseDiagonalDampingAndRecoveredDirections) {
    SetdvSwitches sw;
    sw.hdmode = 1, sw.omega = 3.0, sw.theta = 1.0, sw.hweight = 0.25;
    EXPECT_EQ(run(sw), 0);
    ASSERT_EQ(seenDgx.size(), 1u);
    EXPECT_DOUBLE_EQ(seenDgx[0][1], 1e-4 * 3.0);                // zero Hessian diagonal
    EXPECT_DOUBLE_EQ(seenDgx[0][0], 1e-4 * 3.0 + 2.0 / 4.0);    // plus the bound term
    EXPECT_DOUBLE_EQ(seenB[0][2], 1.5);                         // re at half weight
    EXPECT_DOUBLE_EQ(seenB[0][0], -1.0 - 1.0 / 4.0);            // -rlx - rcx / gap
    EXPECT_EQ(hweightSeen, 0.25);
    // sol is fixed at 0.5, 1.0, 1.5. With hweight 0.25 the first two entries come back doubled,
    // while the row entry is passed on as it is.
    EXPECT_EQ(delx[0], 1.0);
    EXPECT_EQ(delx[1], 2.0);
    EXPECT_EQ(dely[0], 1.5);                                    // not scaled
    // This gives -0.75; the unscaled dx of 0.5 would give -0.5 instead.
    EXPECT_DOUBLE_EQ(delzl[0], (-2.0 * 1.0 - 1.0) / 4.0);       // from the scaled dx
    delzl[0] = -9.0;
    sw.nodual = 1;
    EXPECT_EQ(run(sw), 0);
    EXPECT_EQ(delzl[0], -9.0);
}

TEST_F(Setdv, RankDefectsRetryWithAGrowingShift) {
    // Two rank defects, then success, because answers past the list are 0. That makes three
    // solves.
    answers = {20, 20};
    SetdvSwitches sw;
    sw.hdmode = 1, sw.retry = 1, sw.dbase = 1.0, sw.omega = 1.0;
    Level lv(2);
    testing::internal::CaptureStdout();
    EXPECT_EQ(run(sw), 0);
    const std::string out = testing::internal::GetCapturedStdout();
    ASSERT_EQ(seenDgx.size(), 3u);
    // The third attempt carries a shift of 2 on top of the damping 1e-4 * omega.
    EXPECT_DOUBLE_EQ(seenDgx[2][1], 2.0 + 1e-4);
    EXPECT_NE(out.find("setdv: RANK defect RETRY. dadd =      2.000"), std::string::npos) << out;
    // Without retry a defect is a failure; a persistent one stops at the cap.
    seenDgx.clear();
    sw.retry = 0;
    testing::internal::CaptureStdout();
    // The solver's 20 is reported to the caller as 10.
    EXPECT_EQ(run(sw), 10);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(seenDgx.size(), 1u);
    seenDgx.clear();
    // The list has to outlast kSetdvRetryLimit; otherwise the default answer 0 would end the
    // retries with success.
    answers.assign(100, 20);
    sw.retry = 1, sw.hdmode = 0;
    testing::internal::CaptureStdout();
    EXPECT_EQ(run(sw), 10);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(seenDgx.size(), static_cast<size_t>(kSetdvRetryLimit) + 1);
}

TEST_F(Setdv, SolverAnswers) {
    struct Case {
        int answer, ier;
        const char* text;
    } cases[] = {{50, 5, "setdv: Anl DEVIATED"}, {2, 2, "setdv: Error in solve1"}, {10, 10, "setdv: Error in solve1"}};
    Level lv(2);
    for (const Case& c : cases) {
        answers = {c.answer};
        seenDgx.clear();
        // Reset for each case, so that a direction written before the failure was noticed would
        // show.
        delx[0] = -7.0;
        testing::internal::CaptureStdout();
        EXPECT_EQ(run(SetdvSwitches()), c.ier);
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_NE(out.find(c.text), std::string::npos) << out;
        EXPECT_EQ(delx[0], -7.0);  // untouched on failure
    }
    ops.lists = [] { return 10; };
    EXPECT_EQ(run(SetdvSwitches()), 10);
}

TEST(TrustSettings, LoopsThatCouldNotEndAreRefusedOnEntry) {
    ipm_test::WorkStore w;
    double* dnu = w.d("dnu", 0.0);
    // A valid value, so the first refusal is due to dnu alone. Later dnu is made valid and delrs
    // is set to exactly 1, the edge that must still be refused.
    w.d("delrs", 2.0);
    testing::internal::CaptureStdout();
    EXPECT_EQ(stsst_entry(), 10);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "stsst: setting dnu = 0 must be positive\n");
    *dnu = 0.1;
    *DataPool::instance()->get("delrs", __FILE__, __LINE__)->doubleValue() = 1.0;
    testing::internal::CaptureStdout();
    EXPECT_EQ(stxsst_entry(), 10);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "stxsst: setting delrs = 1 must exceed 1\n");
}

}  // namespace
