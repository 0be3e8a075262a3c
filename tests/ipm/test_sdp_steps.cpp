// The merit function of the semidefinite methods, the penalty reset, the
// residual of a trial X, the semidefinite line search and the pieces of the
// trust-region step.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "io/result_file.h"
#include "ipm/sdp_prep.h"
#include "ipm/sdp_steps.h"
#include "kelvo/data_pool.h"
#include "prep/eval_core.h"
#include "sdp_structure_fixture.h"
#include "work_store_fixture.h"

namespace {

using namespace sdp_test;

Mat identity(int d, double a = 1.0) {
    Mat m(static_cast<size_t>(d) * d, 0.0);
    for (int i = 0; i < d; ++i) m[static_cast<size_t>(i) * d + i] = a;
    return m;
}

// Element values the refresh hands out (the model's part in a real run).
std::vector<double> g_xval;
void fake_values(double* xval, double*) {
    for (size_t i = 0; i < g_xval.size(); ++i) xval[i] = g_xval[i];
}

// A problem of one variable x without bounds or rows and the blocks of p,
// with every item the step routines read. The evaluation core takes every
// refresh as current; the element values come from g_xval.
struct Problem {
    ipm_test::WorkStore w;
    int32_t savedStamp;
    Problem(const Packed& p, double x0, double mu) : savedStamp(eval_core.mgfnx) {
        eval_core.mgfnx = -10;
        sdp_data_entries().values = fake_values;
        const int d0 = p.atsize;
        w.i("n", p.n), w.i("m", 0), w.i("me", 0), w.i("mi", 0);
        w.i("nlo", 0), w.i("nup", 0), w.i("mlo", 0), w.i("mup", 0);
        for (const char* a : {"ixl", "ixu", "isl", "isu", "irup"}) w.ia(a, {});
        for (const char* a : {"xl", "xu", "ge", "gl", "gu", "s", "zl", "zu", "wl", "wu", "gi", "dels", "delzl",
                              "delzu", "delwl", "delwu", "dgxl", "dgxu", "dgsl", "dgsu", "re", "rho", "st", "zlt",
                              "zut", "wlt", "wut", "git", "y", "dely", "xval"})
            w.da(a, {});
        w.da("scmu", {}), w.da("erh", {});
        w.d("emu", mu), w.d("rhosdp", 0.0), w.d("resdp", 0.0);
        w.i("nblk", p.nblk()), w.ia("adim", p.adim), w.i("atsize", p.atsize);
        w.ia("amat", p.amat), w.ia("arow", p.arow), w.ia("acol", p.acol), w.da("aval", p.aval);
        std::vector<int> ahead{1};
        for (int k = 0; k < p.nblk(); ++k) ahead.push_back(p.amat[static_cast<size_t>((p.n + 1) * (k + 1))]);
        w.ia("ahead", ahead);
        w.i("alen", static_cast<int>(p.aval.size())), w.i("xlen", 0);
        w.i("mgx", 3), w.ia("iw", std::vector<int>(8)), w.da("dw", std::vector<double>(8));
        w.i("maxint", 8), w.i("maxdou", 8);
        w.da("x", {x0}), w.d("f", 0.0), w.da("xt", {0.0}), w.d("ft", 0.0);
        w.da("delx", {0.0}), w.da("df", {0.0});
        w.d("gamma", 0.99), w.d("beta", 0.5), w.d("eps0", 1e-4), w.d("epsmch", 1e-16);
        w.d("alphx", -1), w.d("alphs", -1), w.d("alphz", -1), w.d("alphw", -1);
        w.i("neval", -1), w.i("imup", 0), w.i("lgmax", 5), w.i("large", 0), w.i("isnlsdp", 0), w.i("ismerit", 1);
        w.d("rhofac", 2.0), w.d("rhomax", 0.0), w.d("rhomin", 1e-3);
        for (const char* a : {"xx", "zz", "delxx", "delzz", "tt", "tt2", "tt3", "xx1"})
            w.da(a, std::vector<double>(static_cast<size_t>(d0), 0.0));
    }
    ~Problem() {
        eval_core.mgfnx = savedStamp;
        sdp_data_entries_reset();
        sdpprep_free_values();
    }
    double* da(const char* n) { return DataPool::instance()->get(n, "t", 0)->doubleArray(); }
    double& d(const char* n) { return *DataPool::instance()->get(n, "t", 0)->doubleValue(); }
    int& i(const char* n) { return *DataPool::instance()->get(n, "t", 0)->intValue(); }
    void set(const char* n, const Mat& v) { std::copy(v.begin(), v.end(), da(n)); }
};

// One block of order d with A_0 = I and no constant matrix.
Packed identity_block(int d) {
    std::vector<Entry> e;
    for (int r = 1; r <= d; ++r) e.push_back({0, 0, r, r, 1.0});
    return Packed(1, {d}, e);
}

double merit_at_current(Problem& P, int32_t* status) {
    return calcMeritFunctionSDP(P.d("f"), P.da("gi"), P.da("x"), P.da("s"), P.da("zl"), P.da("zu"), P.da("wl"),
                                P.da("wu"), P.da("zz"), P.da("xx"), &P.d("resdp"), status);
}

// ---- merit and penalty ----

TEST(SdpMerit, IdentityBlocksGiveHalfTheOrderPlusThePenalty) {
    struct Case {
        int d;
        double f, rhosdp, resdp, want;
    } cases[] = {
        {1, 0.0, 0.0, 0.0, 0.5},
        {3, 0.0, 0.0, 0.0, 1.5},
        {2, 2.0, 3.0, 0.5, 2.0 + 1.0 + 1.5},
    };
    for (const Case& c : cases) {
        Problem P(identity_block(c.d), 1.0, 1.0);
        P.set("xx", identity(c.d)), P.set("zz", identity(c.d));
        P.d("f") = c.f, P.d("rhosdp") = c.rhosdp, P.d("resdp") = c.resdp;
        int32_t status = 0;
        EXPECT_NEAR(merit_at_current(P, &status), c.want, 1e-14) << "d = " << c.d;
        EXPECT_EQ(status, 0);
    }
}

TEST(SdpMerit, ANonPositiveDefiniteBlockFailsAtEveryOutputLevel) {
    const int saved = get_output_level();
    for (int level : {0, 1, 3}) {
        set_output_level(level);
        Problem P(identity_block(2), 1.0, 1.0);
        P.set("xx", Mat{1.0, 2.0, 2.0, 1.0}), P.set("zz", identity(2));
        int32_t status = 0;
        testing::internal::CaptureStdout();
        const double v = merit_at_current(P, &status);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "Error in clpf3!\n") << "level " << level;
        EXPECT_EQ(v, 0.0);
        EXPECT_EQ(status, 111);
    }
    set_output_level(saved);
}

TEST(SdpMerit, ANonPositiveBoundProductEntersAtItsFloor) {
    // x = 1 above its lower bound 0: the barrier of A is -mu log 1 = 0; B
    // takes max(z g, 1e-50) for z = 0 and z < 0 alike.
    const double mu = 0.5;
    for (double zl : {0.0, -2.0}) {
        Problem P(identity_block(1), 1.0, mu);
        P.i("nlo") = 1;
        P.w.ia("ixl", {1}), P.w.da("xl", {0.0}), P.w.da("zl", {zl}), P.w.da("scmu", {1.0}), P.w.da("erh", {0.0});
        P.set("xx", identity(1)), P.set("zz", identity(1));
        int32_t status = 0;
        const double blocks = -mu * 0.0 + 0.5 * (1.0 - mu * 0.0);
        EXPECT_NEAR(merit_at_current(P, &status), 0.5 * (1e-50 - mu * std::log(1e-50)) + blocks, 1e-12) << zl;
    }
}

TEST(SdpMerit, PenaltyResetFromOneOrTwoSteps) {
    Problem P(identity_block(2), 1.0, 1.0);
    P.set("zz", Mat{1.0, 0.5, 0.5, 2.0});
    const Mat dz{-3.0, 0.0, 0.0, 1.0};  // Z + dz: |-2| vs |3|: 3
    P.set("delzz", dz);
    rhoupdtrsdp(dz.data(), dz.data());
    const double two = P.d("rhosdp");
    EXPECT_NEAR(two, 3.3, 1e-14);
    P.d("rhosdp") = 0.0;
    EXPECT_EQ(rhoupdsdp_entry(), 0);
    EXPECT_EQ(P.d("rhosdp"), two);
    // Two steps: the larger candidate per entry.
    const Mat other{-6.0, 0.0, 0.0, 0.0};
    rhoupdtrsdp(dz.data(), other.data());
    EXPECT_NEAR(P.d("rhosdp"), 5.5, 1e-14);
}

// ---- residual ----

TEST(SdpResidual, TrialResidualOfLinearAndNonlinearBlocks) {
    // Block 1 (order 2): A_0 = [[1, 0], [0, 1]] and two entries at (2, 1),
    // constant [[0, 0], [0, 4]].
    const Packed p(1, {2}, {{0, 0, 1, 1, 1.0}, {0, 0, 2, 2, 1.0}, {0, 0, 2, 1, 1.0}, {0, 0, 2, 1, 2.0},
                            {0, 1, 2, 2, 4.0}});
    {
        Problem P(p, 0.0, 1.0);
        P.set("xt", {2.0});
        P.set("tt", p.F({2.0}));
        double r = -1.0;
        const int32_t lin = 0;
        EXPECT_EQ(getresdp(&r, &lin), 0);
        EXPECT_NEAR(r, 0.0, 1e-14) << "tt = F(xt)";
    }
    {
        // Repeated entries are subtracted one after another, the mirror
        // takes the accumulated value: an unsymmetric tt becomes symmetric.
        Problem P(p, 0.0, 1.0);
        P.set("xt", {1.0});
        P.set("tt", Mat{1.0, 10.0, 0.0, 5.0});
        double r = -1.0;
        const int32_t lin = 0;
        getresdp(&r, &lin);
        // (1,1): 0; (2,1) stored at position 2: 0 - 1 - 2 = -3, mirrored to
        // position 1; (2,2): 5 - 1 - 4 = 0.
        EXPECT_NEAR(r, 6.0, 1e-14);
    }
    {
        // Elements: no aval read (it is not a number here); xval refreshed.
        Problem P(p, 0.0, 1.0);
        std::fill(P.da("aval"), P.da("aval") + p.aval.size(), std::numeric_limits<double>::quiet_NaN());
        P.i("xlen") = 2;
        P.w.ia("xhead", {1, 3}), P.w.ia("xrow", {1, 2}), P.w.ia("xcol", {1, 1});
        P.w.da("xval", {0.0, 0.0});
        g_xval = {1.5, 0.25};
        P.set("tt", Mat{2.0, 0.0, 0.0, 1.0});
        double r = -1.0;
        const int32_t nl = 1;
        getresdp(&r, &nl);
        EXPECT_NEAR(r, 0.5 + 0.25 + 0.25 + 1.0, 1e-14);
        EXPECT_EQ(P.da("xval")[0], 1.5);
        EXPECT_EQ(P.da("xval")[1], 0.25);
        g_xval.clear();
    }
    {
        Problem P(Packed(1, {}, {}), 0.0, 1.0);
        double r = -1.0;
        const int32_t lin = 0;
        getresdp(&r, &lin);
        EXPECT_EQ(r, 0.0) << "no blocks";
    }
}

// ---- line search ----

struct Calls {
    int count = 0;
    std::function<double(double)> f = [](double) { return 0.0; };
    bool fail = false;
};

SdpStepSeams seams_for(Calls& c) {
    SdpStepSeams s;
    s.refresh = [](const double*, int, double*, int, double*) {};
    s.calfun = [&c](int32_t*, const double* x, double*, double* f) {
        ++c.count;
        *f = c.f(x[0]);
        return c.fail ? 10 : 0;
    };
    return s;
}

struct SeamScope {
    explicit SeamScope(const SdpStepSeams& s) { sdp_steps_set_seams(&s); }
    ~SeamScope() { sdp_steps_set_seams(nullptr); }
};

// A problem whose block directions are dX = dZ = I at X = Z = tt = tt2 = I
// (tt, tt2 hold the factors).
void block_direction(Problem& P, int d) {
    P.set("xx", identity(d)), P.set("zz", identity(d));
    P.set("tt", identity(d)), P.set("tt2", identity(d));
    P.set("delxx", identity(d)), P.set("delzz", identity(d));
}

TEST(SdpLineSearch, StepLengthAndPlainMoveWithoutMerit) {
    struct Case {
        const char* name;
        int nblk;
        double gamma, want;
    } cases[] = {
        {"no blocks: the dual bounds carry gamma", 0, 0.9, 0.9},
        {"positive semidefinite block directions allow 0.95", 1, 0.99, 0.95},
        {"gamma below 0.95 wins", 1, 0.9, 0.9},
    };
    for (const Case& c : cases) {
        Problem P(c.nblk ? identity_block(2) : Packed(1, {}, {}), 1.0, 1.0);
        if (c.nblk) block_direction(P, 2);
        P.d("gamma") = c.gamma;
        P.i("ismerit") = 0;
        P.set("delx", {1.0});
        P.d("rhosdp") = std::numeric_limits<double>::quiet_NaN();  // a merit would show
        Calls calls;
        SeamScope scope(seams_for(calls));
        EXPECT_EQ(stapxssdp_entry(), 0) << c.name;
        EXPECT_NEAR(P.d("alphx"), c.want, 1e-14) << c.name;
        EXPECT_EQ(P.d("alphz"), P.d("alphx"));
        EXPECT_NEAR(P.da("xt")[0], 1.0 + c.want, 1e-14);
        EXPECT_EQ(calls.count, 1);
        EXPECT_EQ(P.i("neval"), -1) << "no backtracking without the merit";
        if (c.nblk) {
            EXPECT_NEAR(P.da("zz")[0], 1.0 + c.want, 1e-14) << c.name;
        }
    }
}

TEST(SdpLineSearch, AcceptsADecreaseAndMovesZ) {
    Problem P(identity_block(2), 1.0, 1.0);
    block_direction(P, 2);
    // X = F(x) = x I: the residual stays 0 along dx = 1, dX = I.
    P.set("delx", {1.0});
    P.set("delzz", Mat{-0.5, 0.0, 0.0, -0.5});
    Calls calls;
    calls.f = [](double x) { return -10.0 * x; };
    P.set("df", {-10.0});
    SeamScope scope(seams_for(calls));
    EXPECT_EQ(stapxssdp_entry(), 0);
    EXPECT_EQ(P.i("neval"), 0);
    const double a = P.d("alphx");
    EXPECT_NEAR(P.da("zz")[0], 1.0 - 0.5 * a, 1e-14);
    EXPECT_NEAR(P.da("tt")[0], 1.0 + a, 1e-14) << "tt holds the trial X";
}

TEST(SdpLineSearch, ARiseRaisesThePenaltiesOnceAndTheLimitEndsTheSearch) {
    const int saved = get_output_level();
    set_output_level(2);
    Problem P(identity_block(2), 1.0, 1.0);
    block_direction(P, 2);
    P.set("delx", {1.0});
    P.set("delzz", Mat{2.0, 0.0, 0.0, 0.0});
    Calls calls;
    calls.f = [](double) { return 1e9; };  // every trial rises
    SeamScope scope(seams_for(calls));
    testing::internal::CaptureStdout();
    const int st = stapxssdp_entry();
    const std::string out = testing::internal::GetCapturedStdout();
    set_output_level(saved);
    EXPECT_EQ(st, 10);
    EXPECT_EQ(P.i("neval"), 101);
    EXPECT_EQ(calls.count, 101);
    EXPECT_EQ(P.i("imup"), 1);
    EXPECT_NEAR(P.d("rhosdp"), 1.1 * 3.0, 1e-14) << "reset from Z + dZ";
    EXPECT_NE(out.find("stapxs: Step reduction limit exceeded(neval,nevmx) = (       101,       100)\n"),
              std::string::npos)
        << out;
    EXPECT_EQ(P.da("zz")[0], 1.0) << "Z unchanged";
}

TEST(SdpLineSearch, FailuresOfTheTrial) {
    {
        // The factors in tt say X = I while X is 0.1 I: the eigenvalue step
        // (0.95) would leave the cone; the step is halved until X + a dX has
        // a factor, so no trial point lies outside.
        Problem P(identity_block(1), 1.0, 1.0);
        P.set("xx", {0.1}), P.set("zz", {1.0}), P.set("tt", {1.0}), P.set("tt2", {1.0});
        P.set("delxx", {-1.0}), P.set("delzz", {0.0});
        Calls calls;
        SeamScope scope(seams_for(calls));
        EXPECT_NE(stapxssdp_entry(), 111);
        EXPECT_LT(P.d("alphx"), 0.1);
    }
    {
        // X itself has lost its factor (-0.1): no step gives a factorable
        // trial, and the trial's block barrier fails with 111.
        Problem P(identity_block(1), 1.0, 1.0);
        P.set("xx", {-0.1}), P.set("zz", {1.0}), P.set("tt", {1.0}), P.set("tt2", {1.0});
        P.set("delxx", {0.5}), P.set("delzz", {0.0});
        Calls calls;
        SeamScope scope(seams_for(calls));
        testing::internal::CaptureStdout();
        EXPECT_EQ(stapxssdp_entry(), 111);
        testing::internal::GetCapturedStdout();
        EXPECT_EQ(P.da("zz")[0], 1.0) << "Z unchanged";
    }
    {
        Problem P(identity_block(1), 1.0, 1.0);
        block_direction(P, 1);
        Calls calls;
        calls.fail = true;
        SeamScope scope(seams_for(calls));
        const int saved = get_output_level();
        set_output_level(2);
        testing::internal::CaptureStdout();
        EXPECT_EQ(stapxssdp_entry(), 10);
        const std::string out = testing::internal::GetCapturedStdout();
        set_output_level(saved);
        EXPECT_NE(out.find("stapxs"), std::string::npos) << out;
        EXPECT_EQ(P.da("zz")[0], 1.0);
    }
}

// ---- trust-region pieces ----

TEST(SdpTrust, DirectionNormAndScaling) {
    Problem P(identity_block(2), 1.0, 1.0);
    P.i("mi") = 1, P.i("nlo") = 1;
    const double dx[1] = {3.0}, ds[1] = {4.0}, dzl[1] = {0.0}, none[1] = {0.0};
    const Mat dX{1.0, 1.0, 1.0, 1.0}, dZ(4, 0.0);
    // 9 + 16 + 4 (the off-diagonal of dX twice)
    EXPECT_NEAR(calcDirNormSDP(dx, ds, dzl, none, none, none, dX.data(), dZ.data()), std::sqrt(29.0), 1e-14);
    Mat v{1.0, -2.0, 3.0};
    scaleVectorSDP(-0.5, 2, v.data());
    EXPECT_EQ(v, (Mat{-0.5, 1.0, 3.0}));
}

TEST(SdpTrust, MappedListsAreMadeOnceAndReleased) {
    struct Case {
        const char* name;
        bool withNexh;
        int nexh;
    } cases[] = {{"mapped through ipfc", true, 2}, {"negative count", true, -3}, {"no count item", false, 0}};
    for (const Case& c : cases) {
        Problem P(identity_block(1), 1.0, 1.0);
        if (c.withNexh) P.w.i("nexh", c.nexh);
        P.w.ia("xhrow", {1, 3}), P.w.ia("xhcol", {2, 2}), P.w.ia("ipfc", {7, 8, 9});
        P.w.i("itm", -1);
        for (const char* a : {"delxp", "delsp", "dzlp", "dzup", "dwlp", "dwup", "delxn", "delsn", "dzln", "dzun",
                              "dwln", "dwun", "dels", "dely", "delzl", "delzu", "delwl", "delwu"})
            P.w.da(a, std::vector<double>(2, 0.0));
        // The first direction solve fails: the call ends with its status.
        SdpStepSeams s;
        s.setdv = [](int32_t, double, double, double*, double*, double*, double*, double*, double*, double*) {
            return 5;
        };
        SeamScope scope(s);
        EXPECT_EQ(stxzstsdp(), 5) << c.name;
        EXPECT_EQ(P.i("itm"), 0);
        DataPool* pool = DataPool::instance();
        ASSERT_TRUE(pool->exists("xhrowKelvo")) << c.name;
        const int len = pool->get("xhrowKelvo", "t", 0)->length();
        EXPECT_EQ(len, std::max(c.nexh, 0)) << c.name;
        if (len == 2) {
            const int* r = pool->get("xhrowKelvo", "t", 0)->intArray();
            const int* k = pool->get("xhcolKelvo", "t", 0)->intArray();
            EXPECT_EQ((std::vector<int>{r[0], r[1], k[0], k[1]}), (std::vector<int>{7, 9, 8, 8}));
        }
        stxzstsdpRelease();
        EXPECT_FALSE(pool->exists("xhrowKelvo"));
        EXPECT_FALSE(pool->exists("xhcolKelvo"));
        stxzstsdpRelease();  // nothing left to release
    }
}

// The trust-region step on one variable x = 1 with the block X = x (order
// 1) at X = Z = X^-1 = 1, mu = 1. The direction solve is a double that
// writes dx = sd for the first-order direction and dx = nd for the Newton
// direction (and clears tt3, the right-hand-side term it would leave); the
// block parts follow from dx by the real routines. The step routine is a
// double: step min(1, 0.5 / |dx|), slope -dx (or +|dx|), no curvature. The
// evaluations give f = 0 at x and then the listed values: a large rise
// refuses a trial, a large fall accepts it.
struct TrustCase {
    const char* name;
    double sd, nd, M;
    bool rising;  // slope +|dx|: every stage but the last is passed over
    int dltrs;
    double delta;  // < 0: that multiple of |N|
    std::vector<double> fs;
    // expected
    int calls, neval, ilp, nmnst, itm, idlt;
    double dx;  // the taken direction's dx
    bool shrunk;
    double alpha;
    int halvings;  // refused trials of the path before the taken one
};

TEST(SdpTrust, StepBranches) {
    const TrustCase cases[] = {
        // dpf < 0: the Newton step is tried first and kept when the merit falls.
        {"non-monotone step kept", 0.1, 0.4, 10.0, false, 0, 1e9, {-1e6}, 1, 0, 0, -1, 0, -1, 0.4, false, 1.0, 0},
        // dpf >= 0: no non-monotone trial; stages 0..9 are passed over and
        // the pure first-order stage is taken.
        {"rising slope takes stage 10", 0.3, 0.4, 10.0, true, 0, 1e9, {-1e6}, 1, 10, 1, -1, 0, 2, 0.3, false, 1.0, 0},
        // |N| >= M |SD|: N is scaled to M |SD|.
        {"long Newton direction scaled", 0.1, 1.0, 2.0, false, 0, 1e9, {1e6, -1e6}, 2, 0, 0, 0, 0, 2, 0.2, true, 1.0,
         0},
        {"short Newton direction kept", 0.1, 0.15, 2.0, false, 0, 1e9, {1e6, -1e6}, 2, 0, 0, 0, 0, 2, 0.15, false,
         1.0, 0},
        // dltrs: the radius becomes 0.75 max(|SD|, |N|) at stage 0.
        {"radius set afresh", 0.1, 0.4, 10.0, false, 1, 123.0, {1e6, -1e6}, 2, 0, 0, 0, 0, 2, 0.4, false, 0.75, 0},
        // So does a radius worn down to nothing: a zero radius would take
        // zero steps for ever.
        {"zero radius set afresh", 0.1, 0.4, 10.0, false, 0, 0.0, {1e6, -1e6}, 2, 0, 0, 0, 0, 2, 0.4, false, 0.75, 0},
        // A refused trial halves the radius and restarts at stage 0.
        {"refused trial restarts", 0.1, 0.4, 10.0, false, 0, -0.5, {1e6, 1e6, -1e6}, 3, 0, 0, 0, 1, 2, 0.4, false,
         0.25, 1},
    };
    const int saved = get_output_level();
    for (const TrustCase& c : cases) {
        Problem P(identity_block(1), 1.0, 1.0);
        P.set("xx", {1.0}), P.set("zz", {1.0}), P.set("xx1", {1.0});
        P.w.i("itm", -1), P.w.i("nmnst", -1), P.w.i("ilp", 0), P.w.i("idlt", -1), P.w.i("dltrs", c.dltrs);
        P.w.d("delta", c.delta), P.w.d("Mmu_TIPM", c.M);
        P.w.i("nexh", 0), P.w.ia("ipfc", {1}), P.w.i("irup", 0);
        for (const char* a : {"delxp", "delsp", "dzlp", "dzup", "dwlp", "dwup", "delxn", "delsn", "dzln", "dzun",
                              "dwln", "dwun"})
            P.w.da(a, std::vector<double>(1, 0.0));
        SdpStepSeams s;
        s.refresh = [](const double*, int, double*, int, double*) {};
        s.setdv = [&](int32_t hdmode, double, double, double* dx, double*, double*, double*, double*, double*,
                      double*) {
            dx[0] = hdmode == 1 ? c.sd : c.nd;
            std::fill(P.da("tt3"), P.da("tt3") + 1, 0.0);
            return 0;
        };
        s.step = [&](double* alpha, double* dpf, double* h, const double* dx, const double*, const double*,
                     const double*, const double*, const double*, const double*, const double*) {
            const double a = std::fabs(dx[0]);
            *alpha = std::min(1.0, 0.5 / a);
            *dpf = c.rising ? a : -dx[0];
            *h = 0.0;
            return 0;
        };
        size_t calls = 0;
        s.calfun = [&](int32_t*, const double*, double*, double* f) {
            *f = calls < c.fs.size() ? c.fs[calls] : 0.0;
            ++calls;
            return 0;
        };
        SeamScope scope(s);
        // |N| in the direction norm: dx, dX = dx and dZ = -dx.
        const double nN = std::sqrt(3.0) * std::fabs(c.nd);
        if (c.delta < 0.0) P.d("delta") = -c.delta * nN;
        const bool fresh = c.dltrs != 0 || c.delta == 0.0;
        const double delta0 =
            fresh ? 0.75 * std::sqrt(3.0) * std::max(std::fabs(c.sd), std::fabs(c.nd)) : P.d("delta");
        set_output_level(2);
        testing::internal::CaptureStdout();
        const int st = stxzstsdp();
        const std::string out = testing::internal::GetCapturedStdout();
        set_output_level(saved);
        const std::string what = std::string(c.name) + "\n" + out;
        EXPECT_EQ(st, 0) << what;
        EXPECT_EQ(calls, static_cast<size_t>(c.calls)) << what;
        EXPECT_EQ(P.i("neval"), c.neval) << what;
        EXPECT_EQ(P.i("ilp"), c.ilp) << what;
        EXPECT_EQ(P.i("nmnst"), c.nmnst) << what;
        EXPECT_EQ(P.i("itm"), c.itm) << what;
        EXPECT_EQ(P.i("idlt"), c.idlt) << what;
        EXPECT_NEAR(P.da("delx")[0], c.dx, 1e-14) << what;
        EXPECT_EQ(out.find("TRSDP: Newton Direction Shrinked!") != std::string::npos, c.shrunk) << what;
        const double d = calcDirNormSDP(P.da("delx"), P.da("dels"), P.da("delzl"), P.da("delzu"), P.da("delwl"),
                                        P.da("delwu"), P.da("delxx"), P.da("delzz"));
        EXPECT_NEAR(d, std::sqrt(3.0) * std::fabs(c.dx), 1e-12) << what;
        // The radius the taken trial used (halved by each refused trial),
        // then its update by idlt; a step below 1 is the radius over |D|.
        const double radius = std::ldexp(delta0, -c.halvings);
        EXPECT_NEAR(P.d("alphx"), c.alpha, 1e-12) << what;
        if (c.alpha < 1.0) {
            EXPECT_NEAR(P.d("alphx"), radius / d, 1e-12) << what;
        }
        for (const char* a : {"alphs", "alphz", "alphw"}) EXPECT_EQ(P.d(a), P.d("alphx")) << what << a;
        if (c.idlt == 2) {
            EXPECT_NEAR(P.d("delta"), 2.0 * radius, 1e-12 * radius) << what;
        }
        EXPECT_EQ(P.i("dltrs"), 0) << what;
        // Z moved to the trial's Z = 1 - a dx.
        EXPECT_NEAR(P.da("zz")[0], 1.0 - P.d("alphx") * c.dx, 1e-12) << what;
        stxzstsdpRelease();
    }
}

}  // namespace
