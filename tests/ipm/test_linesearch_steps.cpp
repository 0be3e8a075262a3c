// The merit line search in its primal and primal-dual forms, the penalty
// update, the common primal step, the move to the accepted point and the
// multiplier step, on small hand-built work stores with a scripted
// function evaluation.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "../prep/kernel_test_util.h"
#include "io/result_file.h"
#include "ipm/ipm_kernels.h"
#include "ipm/ipm_newton.h"
#include "work_store_fixture.h"

namespace {

using kernel_test::stdout_of;

// f(x) = (x - centre)^2 / 2 on one variable; `bump` is added to the first
// `bumpCalls` calls (all when negative); `fail` calls fail, `nan` calls give
// a value that is not a number.
struct Script {
    // With centre 3 the point x = 1 gives f = 2, the value Line stores as the current f, so a
    // trial is judged against 2.
    double centre = 3.0, bump = 0.0;
    // fail and nan count down as they are used up, while calls counts up and includes the failed
    // calls.
    int bumpCalls = 0, fail = 0, nan = 0, calls = 0;
    int32_t lastStamp = 0;
};
// The scripted function has no argument through which a test could pass its state, so the script
// is a global. Line's constructor resets it, so a test must change it after building its Line.
Script g_f;

// Failure is reported through *ier alone; the return value is 0 on both paths.
int scripted_calfun(int32_t* stamp, const double* x, double*, double* f, int32_t*, int32_t*, int32_t*, double*,
                    int32_t* ier) {
    // Counting comes before the failure branch, so the call totals the tests expect include
    // evaluations that failed.
    ++g_f.calls;
    g_f.lastStamp = *stamp;
    *ier = 0;
    // A failing call leaves *f unwritten, so the line search has to reject the trial from the
    // status and not from the value.
    if (g_f.fail > 0) {
        --g_f.fail;
        *ier = 10;
        return 0;
    }
    *f = 0.5 * (x[0] - g_f.centre) * (x[0] - g_f.centre);
    // calls has already been raised, so bumpCalls = 1 hits exactly the first evaluation.
    if (g_f.bumpCalls < 0 || g_f.calls <= g_f.bumpCalls) *f += g_f.bump;
    // Here *ier stays 0, so the bad value itself is the one sign that the trial is unusable.
    if (g_f.nan > 0) {
        --g_f.nan;
        *f = std::numeric_limits<double>::quiet_NaN();
    }
    return 0;
}

// One variable x = 1 with the lower bound 0, no rows, no slacks.
struct Line {
    // The store must be declared before the references below: members are initialised in
    // declaration order, and xt, zlt, delx and delzl are bound to arrays that the store hands out.
    ipm_test::WorkStore w;
    // A pointer to this member is installed by the constructor, and the destructor withdraws it
    // before the member goes away.
    ipm::NewtonSeams seams;
    int32_t *neval, *nevmx, *mrstrt, *large, *imup, *irup;
    double *alphx, *alphs, *alphz, *alphw, *rhomax;
    std::vector<double>& xt;
    std::vector<double>& zlt;
    std::vector<double>& delx;
    std::vector<double>& delzl;
    // dx and dz are the directions of x and of its bound multiplier. The default dz = 0.5 moves
    // the multiplier 1 away from zero, so it does not block.
    Line(double dx, double dz = 0.5)
        : xt(w.da("xt", {0.0})), zlt(w.da("zlt", {0.0})), delx(w.da("delx", {dx})), delzl(w.da("delzl", {dz})) {
        mrstrt = w.i("mrstrt", 0);
        w.i("n", 1), w.i("nlo", 1), w.i("nup", 0), w.i("m", 0), w.i("me", 0), w.i("mlo", 0), w.i("mup", 0);
        w.i("mi", 0);
        // gamma shortens a blocked step, so a ratio of 0.25 becomes 0.225. beta is the factor for
        // a rejected trial, so 0.5 halves the step.
        w.d("gamma", 0.9), w.d("beta", 0.5), w.d("eps0", 1e-4), w.d("epsmch", 2.220446049250313e-16);
        nevmx = w.i("nevmx", 5);
        w.i("mgx", 4);
        // x = 1 and f = 2 must agree with the script: (1 - 3)^2 / 2 = 2. Changing centre or x
        // alone would shift what counts as a decrease.
        w.da("x", {1.0}), w.da("s", {}), w.d("f", 2.0), w.da("gi", {});
        w.da("xl", {0.0}), w.da("xu", {}), w.da("ge", {}), w.da("gl", {}), w.da("gu", {});
        w.da("dels", {}), w.da("df", {-2.0});
        // The 1 is the distance of x from its lower bound, 1 - 0; the step ratio is this distance
        // divided by the size of the move.
        w.da("dgxl", {1.0}), w.da("dgxu", {}), w.da("dgsl", {}), w.da("dgsu", {});
        w.da("re", {}), w.d("emu", 1e-3), w.da("erh", {1.0}), w.da("scmu", {1.0}), w.da("rho", {});
        w.ia("ixl", {1}), w.ia("ixu", {}), w.ia("isl", {}), w.ia("isu", {});
        w.da("st", {}), w.d("ft", 0.0), w.da("git", {});
        // The outputs start at -1, a value that no test expects, so a result that was never
        // written shows up.
        alphx = w.d("alphx", -1.0), alphs = w.d("alphs", -1.0);
        neval = w.i("neval", -1);
        w.da("xwrk", {0.0}), w.da("swrk", {}), w.i("maxint", 1), w.i("maxdou", 1), w.ia("iw", {0}), w.da("dw", {0.0});
        // The primal-dual items.
        w.da("zl", {1.0}), w.da("zu", {}), w.da("wl", {}), w.da("wu", {});
        w.da("delzu", {}), w.da("delwl", {}), w.da("delwu", {});
        w.da("zut", {}), w.da("wlt", {}), w.da("wut", {});
        alphz = w.d("alphz", -1.0), alphw = w.d("alphw", -1.0);
        // large starts well below lgmax, so the count of updates without a raise does not itself
        // force a penalty raise in these tests.
        imup = w.i("imup", 0), w.i("lgmax", 10), large = w.i("large", 3), w.d("rhofac", 10.0);
        rhomax = w.d("rhomax", -1.0), w.d("rhomin", 1e-3), w.da("y", {}), w.da("dely", {});
        irup = w.i("irup", -1), w.d("nyu", 0.1);
        // A fresh script for each Line puts the call count back to 0, which the loops over cases
        // rely on.
        g_f = Script();
        seams.calfun = scripted_calfun;
        ipm::newton_set_seams(&seams);
    }
    // The seams and the output level outlive the test, so both are put back here; otherwise a
    // later test would run with this script or print messages.
    ~Line() {
        ipm::newton_set_seams(nullptr);
        set_output_level(0);
    }
};

// The direction 2 leads away from the bound, so the step starts at 1 and the trial is x = 3 with f
// = 0, below the current 2.
TEST(StapxsPrimal, UnblockedFullStepPassesAtOnce) {
    Line l(2.0);
    EXPECT_EQ(ipm::stapxs_entry(), 0);
    EXPECT_EQ(*l.alphx, 1.0);
    EXPECT_EQ(*l.alphs, 1.0);
    // neval counts rejected trials, not evaluations: it is 0 here although the function was called
    // once.
    EXPECT_EQ(*l.neval, 0);
    EXPECT_EQ(l.xt[0], 3.0);
    EXPECT_EQ(g_f.calls, 1);
    EXPECT_EQ(g_f.lastStamp, 5);  // mgx + 1
}

// The distance 1 over the move 4 gives the ratio 0.25, and gamma turns it into the step 0.225.
TEST(StapxsPrimal, BlockedStepStartsAtGammaTimesTheRatio) {
    Line l(-4.0);
    // With this centre f(1) is still 2, so the stored value stays valid, and the trial at 0.1
    // gives 0.605.
    g_f.centre = -1.0;  // decreasing towards the bound
    EXPECT_EQ(ipm::stapxs_entry(), 0);
    EXPECT_DOUBLE_EQ(*l.alphx, 0.9 * 0.25);
    // The trial keeps one tenth of the distance to the bound: 1 - 4 * 0.225 = 0.1.
    EXPECT_DOUBLE_EQ(l.xt[0], 1.0 - 0.9);
    EXPECT_EQ(*l.neval, 0);
}

// Each case starts with the same unblocked step 1 to x = 11. When that trial fails or is not a
// number after a restart, the step is halved to x = 6, where f = 4.5 is still above 2; the search
// takes it all the same, because the restart rule accepts the first usable trial.
TEST(StapxsPrimal, ReductionLimitAndRestartAcceptance) {
    struct Case {
        const char* name;
        int mrstrt, nevmx, fail, nan;
        int code, neval, calls;
        const char* text;
    };
    const Case cases[] = {
        // nevmx 0: the first rejection ends the search.
        {"limit", 0, 0, 0, 0, 10, 1, 1, "(neval,nevmx) = (         1,         0)"},
        // After a restart the first rejected trial is taken.
        {"restart", 1, 5, 0, 0, 0, 0, 1, " F increases, but stop loop"},
        // A failed or not-a-number trial is never taken, not even then.
        {"failed trial", 1, 5, 1, 0, 0, 1, 2, " F increases, but stop loop"},
        {"nan trial", 1, 5, 0, 1, 0, 1, 2, " F increases, but stop loop"},
        {"failed at the limit", 0, 0, 1, 0, 10, 1, 1, "stapxs: Step reduction limit exceeded"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new Line per case resets the store and the script, so the case values have to be set
        // after this line.
        Line l(10.0);  // trial 11: f = 32 > 2
        *l.mrstrt = c.mrstrt;
        *l.nevmx = c.nevmx;
        g_f.fail = c.fail;
        g_f.nan = c.nan;
        // The messages checked below are printed at this level; Line's destructor sets it back to
        // 0.
        set_output_level(2);
        int code = -1;
        const std::string out = stdout_of([&] { code = ipm::stapxs_entry(); });
        EXPECT_EQ(code, c.code);
        EXPECT_EQ(*l.neval, c.neval);
        EXPECT_EQ(g_f.calls, c.calls);
        EXPECT_NE(out.find(c.text), std::string::npos) << out;
        // Both the plain restart and the restarts after an unusable trial must print this text, so
        // it belongs to the restart and not to the kind of rejection.
        if (c.mrstrt) {
            EXPECT_NE(out.find("nochk = "), std::string::npos) << out;
        }
        if (c.code == 10) {
            EXPECT_NE(out.find("stapxs: Step reduction limit exceeded"), std::string::npos) << out;
        }
        // Hitting the limit leaves the step at 1.0 although neval is already 1: the limit ends the
        // search before the step is halved. Where the search goes on, one halving gives 0.5.
        EXPECT_DOUBLE_EQ(*l.alphx, c.neval == 1 && c.code == 0 ? 0.5 : 1.0);
    }
}

// The primal direction 2 blocks nothing, but the multiplier 1 with direction -4 has the ratio
// 0.25. The smaller step 0.225 is then used for x, s, z and w alike.
TEST(StapxsPrimalDual, CommonStepForAllFourItems) {
    Line l(2.0, -4.0);  // the dual step blocks: gamma * 0.25
    EXPECT_EQ(ipm::stapxs_pd_entry(), 0);
    EXPECT_DOUBLE_EQ(*l.alphx, 0.225);
    // These are exact comparisons, since one number has to serve all four items, including s and
    // w, which have no entries here.
    EXPECT_EQ(*l.alphs, *l.alphx);
    EXPECT_EQ(*l.alphz, *l.alphx);
    EXPECT_EQ(*l.alphw, *l.alphx);
    EXPECT_DOUBLE_EQ(l.zlt[0], 1.0 - 0.225 * 4.0);
    // At x = 1.45 the function is about 1.2, below 2, so the first trial is accepted without a
    // reduction.
    EXPECT_DOUBLE_EQ(l.xt[0], 1.0 + 0.45);
    EXPECT_EQ(*l.neval, 0);
    EXPECT_EQ(*l.large, 3);  // no penalty update
}

// The first rejection by value triggers one penalty update. With no rows there is no weight to
// raise, so the update counts up large from 3 to 4 and reports rhomin as rhomax.
TEST(StapxsPrimalDual, PenaltyUpdateWithoutRowsRaisesLarge) {
    Line l(2.0);
    g_f.bump = 1000.0;  // the first trial increases the merit
    g_f.bumpCalls = 1;
    EXPECT_EQ(ipm::stapxs_pd_entry(), 0);
    EXPECT_EQ(*l.neval, 1);
    EXPECT_EQ(*l.large, 4);
    EXPECT_EQ(*l.imup, 1);
    // irup started at -1, so 0 shows that the update ran and raised no weight.
    EXPECT_EQ(*l.irup, 0);
    EXPECT_EQ(*l.rhomax, 1e-3);
    // The dual step is gamma times 1 although nothing blocks, then halved once.
    EXPECT_DOUBLE_EQ(*l.alphx, 0.45);
    // The second trial uses the step 0.45 and reaches x = 1.9, where f = 0.605 without the bump,
    // and is accepted.
    EXPECT_DOUBLE_EQ(*l.alphz, 0.45);
}

// This form has its own limit of 100 reductions, whatever nevmx holds.
TEST(StapxsPrimalDual, StopsAfterOneHundredReductions) {
    // Every trial increases the merit (one penalty update), or every
    // evaluation fails (no update: a failure is no measured increase).
    for (bool failing : {false, true}) {
        SCOPED_TRACE(failing);
        Line l(2.0);
        // The count is far above the 101 calls made, so the failures do not run out before the
        // limit is reached.
        if (failing) g_f.fail = 1000;
        else g_f.bump = 1000.0, g_f.bumpCalls = -1;
        set_output_level(2);
        int code = -1;
        const std::string out = stdout_of([&] { code = ipm::stapxs_pd_entry(); });
        EXPECT_EQ(code, 10);
        // The first trial and 100 reduced ones make 101 evaluations; the 101st rejection is the
        // one that exceeds the limit.
        EXPECT_EQ(*l.neval, 101);
        EXPECT_EQ(g_f.calls, 101);
        EXPECT_EQ(*l.nevmx, 5);  // the user's limit stays
        // large rises by 1 and not by 101, so the penalty update runs once per search however many
        // trials are rejected.
        EXPECT_EQ(*l.large, failing ? 3 : 4);
        EXPECT_NE(out.find("(       101,       100)"), std::string::npos) << out;
    }
}

// ---- penalty update ----

TEST(Rhoupdt, WeightsByCase) {
    // A row's weight is compared with |t|, where t = y + dely, and a raised weight becomes rhofac
    // * |t|, but at least rhomin. Normally a row is raised when |t| is strictly above its weight;
    // with imup set or large at lgmax all three rows are. irup counts the raised rows, and large
    // returns to 0 if there were any and otherwise goes up by 1.
    struct Case {
        const char* name;
        int imup, large, lgmax;
        std::vector<double> y, dely, rho;
        std::vector<double> want;
        int irup, largeAfter;
        double rhomax;
    };
    const std::vector<Case> cases = {
        // |t| = 1.5 > 1: set to 2|t|; 2 < 3 and 0.5 = 0.5: unchanged.
        {"above", 0, 2, 5, {1.0, -2.0, 0.5}, {0.5, 0.0, 0.0}, {1.0, 3.0, 0.5}, {3.0, 3.0, 0.5}, 1, 0, 3.0},
        {"imup", 1, 2, 5, {1.0, -2.0, 0.5}, {0.5, 0.0, 0.0}, {1.0, 3.0, 0.5}, {3.0, 4.0, 1.0}, 3, 0, 4.0},
        {"large", 0, 5, 5, {1.0, -2.0, 0.5}, {0.5, 0.0, 0.0}, {1.0, 3.0, 0.5}, {3.0, 4.0, 1.0}, 3, 0, 4.0},
        {"none", 0, 2, 5, {1.0}, {0.0}, {7.0}, {7.0}, 0, 3, 0.1},
        {"floor", 0, 0, 5, {0.01}, {0.0}, {0.0}, {0.1}, 1, 0, 0.1},
        {"no rows", 0, 2, 5, {}, {}, {}, {}, 0, 3, 0.1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ipm_test::WorkStore w;
        // m follows the length of y, so the empty case runs the kernel with no rows at all.
        w.i("m", static_cast<int>(c.y.size())), w.i("imup", c.imup), w.i("lgmax", c.lgmax);
        int* large = w.i("large", c.large);
        int* irup = w.i("irup", -1);
        w.d("rhofac", 2.0);
        double* rhomax = w.d("rhomax", -1.0);
        w.d("rhomin", 0.1);
        w.da("y", c.y), w.da("dely", c.dely);
        std::vector<double>& rho = w.da("rho", c.rho);
        EXPECT_EQ(ipm::rhoupdt_entry(), 0);
        // The comparison covers the rows of the case and ignores any further storage behind them.
        EXPECT_EQ(std::vector<double>(rho.begin(), rho.begin() + static_cast<long>(c.want.size())), c.want);
        EXPECT_EQ(*irup, c.irup);
        EXPECT_EQ(*large, c.largeAfter);
        // rhomax covers the raised weights and starts from rhomin: in the case "none" the weight 7
        // is untouched and rhomax is 0.1, not 7.
        EXPECT_EQ(*rhomax, c.rhomax);
        EXPECT_GE(*rhomax, 0.1);
    }
}

// ---- common primal step and trial point ----

TEST(PrimalStepLength, SmallerOfTheTwoBlockedSteps) {
    // The ratio for x is 1 / 4 = 0.25 and the ratio for s is 2 / |ds|, so ds = -8 ties and ds =
    // -20 wins with 0.1. The smaller one, times gamma, becomes the step of both.
    struct Case {
        double dx, ds;
        int ie;
        double want;
    };
    const Case cases[] = {
        {1.0, 1.0, 0, 1.0},          // nothing blocks
        {-4.0, 1.0, 0, 0.9 * 0.25},  // x blocks
        {-4.0, -8.0, 0, 0.9 * 0.25}, // s's ratio 2/8 ties x's
        {-4.0, -20.0, 0, 0.9 * 0.1}, // s blocks first
        {-4.0, -20.0, 1, 1.0},       // IE status on: no bound blocks
    };
    for (const Case& c : cases) {
        const int32_t n = 1, nl = 1, zero = 0, one = 1;
        // gx and gs are the distances to the bounds and are what the ratios use, not x and s: with
        // s = 3 but gs = 2, the direction -20 gives 2 / 20.
        const double gamma = 0.9, x[1] = {1.0}, s[1] = {3.0}, gx[1] = {1.0}, gs[1] = {2.0};
        const int32_t ixl[1] = {1}, isl[1] = {1};
        const double dx[1] = {c.dx}, ds[1] = {c.ds};
        double ax = -1, as = -1, xw[2], sw[2];
        int32_t ixw[2], isw[2];
        // The push and the pop enclose just this call, so the status does not leak into the next
        // case.
        if (c.ie) pushIEStatus(1);
        ipm::primal_step_length(&n, &nl, &zero, &zero, &zero, &one, &zero, &one, &one, &zero, &one, &gamma, x, s, gx,
                                nullptr, gs, nullptr, ixl, nullptr, isl, nullptr, dx, ds, &ax, &as, xw, sw, ixw, isw);
        if (c.ie) popIEStatus();
        EXPECT_DOUBLE_EQ(ax, c.want) << c.dx << " " << c.ds << " " << c.ie;
        EXPECT_EQ(as, ax);
    }
    const int32_t three = 3;
    const double x[3] = {1.0, -2.0, 0.0}, d[3] = {0.5, 1.0, -4.0}, alpha = 2.0;
    double xt[3];
    // The trial is x + alpha * d for each entry, so the second one is -2 + 2 * 1 = 0.
    ipm::axpy_trial(&three, x, &alpha, d, xt);
    EXPECT_EQ(xt[0], 2.0);
    EXPECT_EQ(xt[1], 0.0);
    EXPECT_EQ(xt[2], -8.0);
}

// ---- move to the accepted point ----

struct Seen {
    // failHsupdt is an input, the status the recorder hands back; the other fields are what the
    // recorders saw.
    int hsupdtCalls = 0, grupdtCalls = 0, mgx = 0, mgy = 0, failHsupdt = 0;
    double x = 0, y = 0;
};
Seen g_seen;
int rec_hsupdt(int32_t* mgx, const double* x, int32_t* mgy, const double* y, int32_t*, int32_t*, int32_t*, double*,
               int32_t* st) {
    ++g_seen.hsupdtCalls;
    // The first entries are enough to tell the points apart: x goes from 0 to 1.5 and y from 1 to
    // 2.
    g_seen.mgx = *mgx, g_seen.mgy = *mgy, g_seen.x = x[0], g_seen.y = y[0];
    *st = g_seen.failHsupdt;
    return 0;
}
int rec_grupdt(const int32_t*, const double*, int32_t*, double*, int32_t* ierr) {
    ++g_seen.grupdtCalls;
    *ierr = 0;
    return 0;
}

// The move is done first and the Hessian update second, so a failing update still leaves the new
// point in the store. Both outcomes are run with the same data.
TEST(Vrupdt, TrialPointBecomesCurrentBeforeTheUpdates) {
    for (int fail : {0, 10}) {
        SCOPED_TRACE(fail);
        ipm_test::WorkStore w;
        w.i("n", 2), w.i("nlo", 1), w.i("nup", 1), w.i("m", 2), w.i("mlo", 1), w.i("mup", 0), w.i("mi", 1);
        // Each multiplier group has its own step. With alphz = 0 the directions of 9 must have no
        // effect, while y moves by half and wl by a quarter of its direction.
        w.d("alphy", 0.5), w.d("alphz", 0.0), w.d("alphw", 0.25);
        w.da("dely", {2.0, -4.0}), w.da("delzl", {9.0}), w.da("delzu", {9.0}), w.da("delwl", {4.0}), w.da("delwu", {});
        w.da("xt", {1.5, 2.5}), w.da("st", {3.5}), w.d("ft", 7.0), w.da("git", {8.0, 9.0});
        int* mgx = w.i("mgx", 4);
        int* mgy = w.i("mgy", 6);
        auto& x = w.da("x", {0.0, 0.0});
        auto& y = w.da("y", {1.0, 1.0});
        auto& s = w.da("s", {0.0});
        double* f = w.d("f", 0.0);
        auto& gi = w.da("gi", {0.0, 0.0});
        auto& zl = w.da("zl", {1.0});
        auto& zu = w.da("zu", {2.0});
        auto& wl = w.da("wl", {3.0});
        w.da("wu", {});
        w.i("maxint", 1), w.i("maxdou", 1), w.ia("iw", {0}), w.da("dw", {0.0});
        ipm::NewtonSeams seams;
        seams.hsupdt = rec_hsupdt;
        seams.grupdt = rec_grupdt;
        ipm::newton_set_seams(&seams);
        // The recorder is shared by both passes, so it is cleared before the failure status is
        // set.
        g_seen = Seen();
        g_seen.failHsupdt = fail;
        set_output_level(2);
        int code = -1;
        const std::string out = stdout_of([&] { code = ipm::vrupdt_entry(); });
        // Level and seams are put back before the checks, so the tests that follow start from the
        // usual state whatever the checks find.
        set_output_level(0);
        ipm::newton_set_seams(nullptr);
        EXPECT_EQ(code, fail ? 10 : 0);
        // The new point is in place either way.
        EXPECT_EQ(x, (std::vector<double>{1.5, 2.5}));
        EXPECT_EQ(s, (std::vector<double>{3.5}));
        // 1 + 0.5 * 2 = 2 and 1 - 0.5 * 4 = -1.
        EXPECT_EQ(y, (std::vector<double>{2.0, -1.0}));
        EXPECT_EQ(*f, 7.0);
        EXPECT_EQ(gi, (std::vector<double>{8.0, 9.0}));
        EXPECT_EQ(zl[0], 1.0);  // alphz 0
        EXPECT_EQ(zu[0], 2.0);
        EXPECT_EQ(wl[0], 4.0);
        EXPECT_EQ(*mgx, 5);
        EXPECT_EQ(*mgy, 7);
        // The Hessian update sees the new counters and the new point.
        EXPECT_EQ(g_seen.hsupdtCalls, 1);
        EXPECT_EQ(g_seen.mgx, 5);
        EXPECT_EQ(g_seen.mgy, 7);
        EXPECT_EQ(g_seen.x, 1.5);
        EXPECT_EQ(g_seen.y, 2.0);
        // The gradient update comes after the Hessian update and is skipped when that one fails.
        EXPECT_EQ(g_seen.grupdtCalls, fail ? 0 : 1);
        EXPECT_EQ(out.find("vrupdt: Error in hsupdt") != std::string::npos, fail != 0) << out;
    }
}

// ---- multiplier step ----

TEST(Stapy, StepOfTheMultipliersByCase) {
    // The step starts from alphz = 0.9 and is cut where a multiplier would cross zero. Lower row,
    // kind 2: 0.5 / 2 = 0.25. Upper row, kind 1, where the multiplier is kept at or below zero:
    // 0.3 / 1 = 0.3. A lower row of kind 1 is not cut but reported as non convex.
    struct Case {
        const char* name;
        int ml, mu;
        std::vector<int> kinds;  // objective first
        std::vector<double> y, dely;
        double want;
        const char* text;  // null: no record
    };
    const std::vector<Case> cases = {
        {"kind 0", 1, 1, {0, 0, 0, 0}, {0.5, 0.5, 0.5}, {1.0, -2.0, 2.0}, 0.9, nullptr},
        {"lower kind 2", 1, 0, {0, 0, 2}, {0.5, 0.5}, {1.0, -2.0}, 0.25,
         "stapy: STEP of Y restricted. inum =     1 alphy =   0.250  alphz =   0.900"},
        {"lower kind 1", 1, 0, {0, 0, 1}, {0.5, 0.5}, {1.0, -2.0}, 0.9,
         "stapy: Non convex problem. i =     2 ihknd :    1"},
        {"upper kind 1", 0, 1, {0, 0, 1}, {0.5, -0.3}, {1.0, 1.0}, 0.3, "inum =     1"},
        // A multiplier already on the wrong side: the step is 0, never negative.
        {"wrong sign", 1, 0, {0, 0, 2}, {0.5, -0.5}, {1.0, -2.0}, 0.0, "alphy =   0.000"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ipm_test::WorkStore w;
        const int m = static_cast<int>(c.y.size());
        // The first row is the equality; the rows left after the lower and upper ones go to mlu,
        // which comes out as 0 in all five cases.
        w.i("m", m), w.i("me", 1), w.i("ml", c.ml), w.i("mu", c.mu), w.i("mlu", m - 1 - c.ml - c.mu);
        w.ia("ihknd", c.kinds), w.da("y", c.y), w.da("dely", c.dely), w.d("alphz", 0.9);
        double* alphy = w.d("alphy", -1.0);
        set_output_level(2);
        // The status is 0 in each case, also when the kernel reports a non convex problem.
        const std::string out = stdout_of([] { EXPECT_EQ(ipm::stapy_entry(), 0); });
        set_output_level(0);
        EXPECT_DOUBLE_EQ(*alphy, c.want);
        if (c.text) {
            EXPECT_NE(out.find(c.text), std::string::npos) << out;
        } else {
            // With kind 0 the second row would reach zero at 0.25, yet it neither cuts the step
            // nor prints a record.
            EXPECT_EQ(out, "");
        }
    }
}

}  // namespace
