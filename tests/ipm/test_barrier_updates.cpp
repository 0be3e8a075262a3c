#include <gtest/gtest.h>

#include <cfenv>
#include <cmath>
#include <string>
#include <vector>

#include "io/result_file.h"
#include "ipm/barrier_updates.h"
#include "work_store_fixture.h"

using ipm_test::WorkStore;

namespace {

struct LevelGuard {
    explicit LevelGuard(int level) : old(get_output_level()) { set_output_level(level); }
    ~LevelGuard() { set_output_level(old); }
    int old;
};

// ---- per-bound barrier factors ----

TEST(BarrierFactors, IdealValueCases) {
    WorkStore w;
    w.i("method", 15);
    w.i("mrstrt", 0);
    // no dual bound: the product, at least 1e-13; rho = 0 counts as none
    EXPECT_DOUBLE_EQ(calcMuIdeal(1e-4, 2.0, 3.0, -1.0), 6.0);
    EXPECT_DOUBLE_EQ(calcMuIdeal(1e-4, 1e-7, 1e-7, -1.0), 1e-13);
    EXPECT_DOUBLE_EQ(calcMuIdeal(1e-4, 2.0, 3.0, 0.0), 6.0);
    // x >= 0 with 2z > rho; x below -1e-4 with 2z < rho
    EXPECT_DOUBLE_EQ(calcMuIdeal(1e-4, 1.0, 3.0, 4.0), 1e-13);
    EXPECT_DOUBLE_EQ(calcMuIdeal(1e-4, -0.5, 1.0, 4.0), 1e-13);
    // a distance in [-1e-4, 0] counts as its absolute value
    EXPECT_DOUBLE_EQ(calcMuIdeal(1e-4, -5e-5, 1.0, 4.0), 5e-5 * std::sqrt(3.0));
    EXPECT_DOUBLE_EQ(calcMuIdeal(1e-4, -5e-5, 1.0, 4.0), calcMuIdeal(1e-4, 5e-5, 1.0, 4.0));
    // q = 1: capped, never infinite or NaN
    EXPECT_DOUBLE_EQ(calcMuIdeal(1e-4, 1.0, 2.0, 4.0), 1e50);
    EXPECT_DOUBLE_EQ(calcMuIdeal(1e-4, 0.0, 2.0, 4.0), 1e-13);
    EXPECT_DOUBLE_EQ(calcMuIdeal(1e-4, 1e40, 1e40, -1.0), 1e50);
}

TEST(BarrierFactors, QEqualOneNeedsNoDivisionByZero) {
    // The program runs with floating-point traps on; the values alone do
    // not show a division by zero on the way to the cap.
    WorkStore w;
    w.i("method", 15);
    w.i("mrstrt", 0);
    feclearexcept(FE_ALL_EXCEPT);
    const double up = calcMuIdeal(1e-4, 1.0, 2.0, 4.0);
    const double down = calcMuIdeal(1e-4, -0.5, 2.0, 4.0);
    const double zero = calcMuIdeal(1e-4, 0.0, 2.0, 4.0);
    EXPECT_FALSE(fetestexcept(FE_DIVBYZERO | FE_INVALID | FE_OVERFLOW));
    EXPECT_DOUBLE_EQ(up, 1e50);
    EXPECT_DOUBLE_EQ(down, 1e50);
    EXPECT_DOUBLE_EQ(zero, 1e-13);
}

TEST(BarrierFactors, TuningValues) {
    WorkStore w;
    int* method = w.i("method", 0);
    int* mrstrt = w.i("mrstrt", 0);
    double v = -7.0;
    setMuTargetTolerance(1e-8);  // the default tolerance, the objective unscaled
    struct Row { int method, mrstrt; double gap, scmuMax, tol, target; };
    const Row rows[] = {{0, 0, 0.001, 1000.0, 1e-10, 1e-8},  {1, 0, 0.001, 1000.0, 1e-10, 1e-8},
                        {15, 0, 0.01, 100000.0, 1e-10, 1e-8}, {16, 0, 0.01, 100000.0, 1e-10, 1e-8},
                        {16, 1, 0.01, 1000.0, 1e-9, 1e-9},    {2, 0, -7.0, -7.0, 1e-10, 1e-8},
                        {2, 2, -7.0, 1000.0, 1e-9, 1e-9}};
    for (const Row& r : rows) {
        *method = r.method;
        *mrstrt = r.mrstrt;
        v = -7.0;
        getGapFactor(&v);
        EXPECT_EQ(v, r.gap) << r.method;
        v = -7.0;
        getScmuMax(&v);
        EXPECT_EQ(v, r.scmuMax) << r.method << " " << r.mrstrt;
        getNmnstTol(&v);
        EXPECT_EQ(v, r.tol);
        getMuTarget(&v);
        EXPECT_EQ(v, r.target);
    }
    getErhiniRestart(&v);
    EXPECT_EQ(v, 1000.0);
}

// One upper variable bound (the lower class empty: its arrays are null).
double update_one(int method, int mrstrt, double x, double z, double emu, double scmu0, double muFactor,
                  bool restart = false) {
    WorkStore w;
    w.i("method", method);
    w.i("mrstrt", mrstrt);
    const double erh = -1.0;
    double scmu = scmu0;
    if (restart)
        updateScmuRestart(muFactor, 0, 1, 0, 0, nullptr, &x, nullptr, nullptr, nullptr, &z, nullptr, nullptr, &erh,
                          emu, &scmu);
    else
        updateScmu(muFactor, 0, 1, 0, 0, nullptr, &x, nullptr, nullptr, nullptr, &z, nullptr, nullptr, &erh, emu,
                   &scmu);
    return scmu;
}

TEST(BarrierFactors, UpdateForms) {
    // x 0.01, z 100: ideal max(p x, a0/z) z = 1e-2 (p 0.01) or 1e-3 (p 0.001)
    EXPECT_DOUBLE_EQ(update_one(15, 0, 0.01, 100.0, 1e-6, 1.0, 0.1), 1e4);
    EXPECT_DOUBLE_EQ(update_one(1, 0, 0.01, 100.0, 1e-6, 1.0, 0.1), 1000.0);
    // caps: 1000 emu (codes 0, 1 or after a restart), 100000 emu for 15, 16
    EXPECT_DOUBLE_EQ(update_one(1, 0, 0.01, 1e4, 1e-6, 1.0, 0.1), 1000.0);
    EXPECT_DOUBLE_EQ(update_one(15, 0, 0.01, 1e4, 1e-6, 1.0, 0.1), 100000.0);
    EXPECT_DOUBLE_EQ(update_one(15, 1, 0.01, 1e4, 1e-6, 1.0, 0.1), 1000.0);
    // a target above the ideal value stays
    EXPECT_DOUBLE_EQ(update_one(15, 0, 0.01, 100.0, 1e-6, 1e5, 0.1), 1e5);
    // the previous target equals the ideal value: no change
    EXPECT_DOUBLE_EQ(update_one(15, 0, 0.01, 100.0, 1e-6, 1000.0, 0.1), 1000.0);
    // restart form: capped at 1e50
    EXPECT_DOUBLE_EQ(update_one(15, 1, 0.01, 100.0, 1e-60, 1.0, 0.1, true), 1e50);
    EXPECT_DOUBLE_EQ(update_one(15, 1, 0.01, 100.0, 1e-6, 1.0, 0.1, true), 1e4);
}

TEST(BarrierFactors, ProductFloorIsTheStoppingTolerance) {
    // One bound at x 1, z 4e-9, no dual bound: its product 4e-9 lies under
    // the floor 1e-8, so the target holds it (400 emu at emu 1e-11). With the
    // objective scaled up by 16 the stopping test asks for a mean product
    // under 1e-8 / 16 = 6.25e-10: tepm's target falls to that floor, 62.5
    // emu.
    struct Reset {
        ~Reset() { setMuTargetTolerance(1e-8); }
    } reset;
    EXPECT_DOUBLE_EQ(update_one(16, 0, 1.0, 4e-9, 1e-11, 1.0, 0.1), 400.0);
    setMuTargetTolerance(6.25e-10);
    EXPECT_DOUBLE_EQ(update_one(16, 0, 1.0, 4e-9, 1e-11, 1.0, 0.1), 62.5);
    // Trust and lepm keep 1e-8.
    EXPECT_DOUBLE_EQ(update_one(1, 0, 1.0, 4e-9, 1e-11, 1.0, 0.1), 400.0);
    EXPECT_DOUBLE_EQ(update_one(15, 0, 1.0, 4e-9, 1e-11, 1.0, 0.1), 400.0);
    WorkStore w;
    int* method = w.i("method", 16);
    int* mrstrt = w.i("mrstrt", 0);
    double v = 0.0;
    getMuTarget(&v);
    EXPECT_DOUBLE_EQ(v, 6.25e-10);
    *method = 1;
    getMuTarget(&v);
    EXPECT_DOUBLE_EQ(v, 1e-8);
    *method = 16;
    *mrstrt = 1;
    getMuTarget(&v);
    EXPECT_DOUBLE_EQ(v, 6.25e-11);
    // No tolerance, or none that is finite, leaves the floor as it was.
    for (double bad : {0.0, -1.0, std::nan(""), HUGE_VAL}) {
        setMuTargetTolerance(bad);
        getMuTarget(&v);
        EXPECT_DOUBLE_EQ(v, 6.25e-11);
    }
}

// One bound of each class, gaps d, multipliers z, last steps dz, weights e.
// Raised: a crossed bound whose multiplier sits at 0.9 e or more, or whose
// step led past e; to 10 e, at most the cap. Left: a bound inside (however
// large its multiplier), a multiplier well below e with a step that stays
// below it, a bound without a weight (e < 0), one already at the cap.
TEST(BarrierFactors, CrossedBoundsPressingOnTheirWeightsGetLargerOnes) {
    const double cap = 5e3;
    //            lower x       upper x              lower s          upper s
    double d[] = {-1e-3, 2.0, -4.0, -4.0, -0.5, -0.5, -1.0, 0.0, -2.0};
    double z[] = {950.0, 999.0, 899.0, 100.0, 100.0, 5.0, 5.0, 1e3, 1e3};
    double dz[] = {0.0, 5.0, 0.0, 901.0, 900.0, 0.0, 1.0, 50.0, 10.0};
    double e[] = {1e3, 1e3, 1e3, 1e3, 1e3, -1.0, 5.0, 1e3, 5e3};
    // classes of 2, 3, 2 and 2 bounds
    const int raised = raiseCrossingWeights(2, 3, 2, 2, d, d + 2, d + 5, d + 7, z, z + 2, z + 5, z + 7, dz, dz + 2,
                                            dz + 5, dz + 7, e, cap);
    const double want[] = {cap, 1e3, 1e3, cap, 1e3, -1.0, 50.0, 1e3, 5e3};
    for (int k = 0; k < 9; ++k) EXPECT_DOUBLE_EQ(e[k], want[k]) << "bound " << k;
    EXPECT_EQ(raised, 3);
    // No step arrays: the multiplier alone decides.
    double e2[] = {1e3, 1e3};
    double d2[] = {-1.0, -1.0}, z2[] = {900.0, 899.0};
    EXPECT_EQ(raiseCrossingWeights(2, 0, 0, 0, d2, nullptr, nullptr, nullptr, z2, nullptr, nullptr, nullptr,
                                   nullptr, nullptr, nullptr, nullptr, e2, 1e12),
              1);
    EXPECT_DOUBLE_EQ(e2[0], 1e4);
    EXPECT_DOUBLE_EQ(e2[1], 1e3);
}

TEST(BarrierFactors, InitRestartAndWorkStoreStep) {
    WorkStore w;
    w.i("method", 15);
    int* mrstrt = w.i("mrstrt", 0);
    w.i("traditionalIPM", 1);
    w.i("nlo", 1);
    w.i("nup", 0);
    w.i("mlo", 1);
    w.i("mup", 0);
    w.da("dgxl", {0.01});
    w.da("dgxu", {});
    w.da("dgsl", {0.0});
    w.da("dgsu", {});
    w.da("zl", {100.0});
    w.da("zu", {});
    w.da("wl", {1.0});
    w.da("wu", {});
    w.da("erh", {-1.0, 0.0});
    double* emu = w.d("emu", 1e-60);
    std::vector<double>& scmu = w.da("scmu", {3.0, 4.0});
    EXPECT_EQ(mncInitScmu(), 0);
    EXPECT_EQ(scmu, (std::vector<double>{3.0, 4.0}));  // mrstrt 0: nothing
    *mrstrt = 1;
    mncInitScmu();
    for (double s : scmu) EXPECT_TRUE(std::isfinite(s) && s <= 1e50 && s > 0.0);
    EXPECT_DOUBLE_EQ(scmu[0], 1e50);
    *emu = 1.0;
    mncInitScmu();
    // z > x: t = max(0.01 * 0.01, 1e-7 / 100) = 1e-4, ideal t z = 1e-2
    EXPECT_DOUBLE_EQ(scmu[0], 1e-2);
    // gap 0 counts as 1e-5 and rho 0 as no dual bound: a finite factor
    EXPECT_TRUE(std::isfinite(scmu[1]) && scmu[1] > 0.0);
}

// ---- emupdt and gmmupd ----

struct EmuStore {
    WorkStore w;
    double *emu, *zeta1, *zeta2, *gamma, *rcxnm, *vg, *vl, *ve, *gnom, *epskkt, *tau1;
    int *imup, *local, *mrstrt, *highr, *issdp, *localModeExist, *ipmflg;
    EmuStore() {
        emu = w.d("emu", 0.1);
        imup = w.i("imup", 7);
        local = w.i("local", 0);
        localModeExist = w.i("localModeExist", 0);
        w.i("nonmon", 1);
        highr = w.i("highr", 0);
        mrstrt = w.i("mrstrt", 0);
        epskkt = w.d("epskkt", 1e-30);
        w.d("emtol", 1.0);
        w.d("em0", 1.0);
        w.d("emzl0", -1.0);
        w.d("gpmin", 0.0);
        w.d("emmu", 10.0);
        w.d("emmu0", 100.0);
        tau1 = w.d("tau1", 0.3);
        zeta1 = w.d("zeta1", -1.0);
        w.d("tau2", 1.0);
        zeta2 = w.d("zeta2", -1.0);
        w.d("gamma0", 0.99);
        gamma = w.d("gamma", 0.5);
        rcxnm = w.d("rcxnm", 1.0);
        w.d("rcsnm", 0.0);
        vg = w.d("vg", 1.0);
        vl = w.d("vl", 0.0);
        ve = w.d("ve", 0.0);
        gnom = w.d("gnom", 1.0);
        issdp = w.i("issdp", 0);
        w.i("nlo", 0);
        w.i("nup", 0);
        w.i("mlo", 0);
        w.i("mup", 0);
        w.i("atdim", 3);
        ipmflg = w.i("ipmflg", 0);
    }
};

TEST(Emupdt, NoReductionWhileTheResidualIsLarge) {
    EmuStore s;  // kkt 1 > emu emtol em0 = 0.1
    emupdt();
    EXPECT_EQ(*s.emu, 0.1);
    EXPECT_EQ(*s.imup, 0);
    *s.rcxnm = 0.05;  // now kkt <= 0.1 and emu/emzl0 < gpmin: munew = max(0.005, 0.001)
    emupdt();
    EXPECT_DOUBLE_EQ(*s.emu, 0.005);
    EXPECT_EQ(*s.imup, 1);
    EXPECT_EQ(*s.local, 0);
}

TEST(Emupdt, RestartCutsAndEntersLocalMode) {
    LevelGuard lg(2);
    EmuStore s;
    *s.mrstrt = 1;
    *s.emu = 1e-2;
    *s.rcxnm = 0.005;
    *s.vg = std::ldexp(1.0, -8);  // a: a power of two, so zeta1 a^(1+tau1) gives emu back exactly
    *s.tau1 = 1.0;
    *s.localModeExist = 1;
    *s.epskkt = 1.0;
    testing::internal::CaptureStdout();
    emupdt();
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out.find("SWITCH"), std::string::npos);
    EXPECT_DOUBLE_EQ(*s.emu, 1e-3);
    EXPECT_EQ(*s.mrstrt, 2);
    EXPECT_EQ(*s.local, 1);
    EXPECT_EQ(*s.imup, 1);
    EXPECT_DOUBLE_EQ(*s.zeta1, 1e-3 / std::ldexp(1.0, -16));

    // the second cut of the same call needs kkt <= 1e-8
    EmuStore t;
    *t.mrstrt = 1;
    *t.emu = 1e-2;
    *t.rcxnm = 1e-9;
    *t.vg = std::ldexp(1.0, -30);
    *t.tau1 = 1.0;
    emupdt();
    EXPECT_DOUBLE_EQ(*t.emu, 1e-4);

    // the restart threshold is 0.01 in single precision
    EmuStore u;
    *u.mrstrt = 1;
    *u.emu = 1e-6;  // keeps the ordinary path from cutting
    *u.rcxnm = 0.01;
    emupdt();
    EXPECT_EQ(*u.mrstrt, 1);
    *u.rcxnm = 0.009999999776482582;
    emupdt();
    EXPECT_EQ(*u.mrstrt, 2);
}

TEST(Emupdt, LocalModeCases) {
    {  // zeta1 not yet set: both from munew = max(1e-3 / 10, 1e-3 / 100)
        EmuStore s;
        *s.local = 1;
        *s.emu = 1e-3;
        *s.rcxnm = 1e-3;
        *s.vg = 0.01;
        emupdt();
        EXPECT_DOUBLE_EQ(*s.emu, 1e-4);
        EXPECT_DOUBLE_EQ(*s.zeta1, 1e-4 / std::pow(0.01, 1.3));
        EXPECT_EQ(*s.imup, 1);
    }
    {  // the same with mrstrt 2 (kkt > emu): unchanged
        EmuStore s;
        *s.local = 1;
        *s.mrstrt = 2;
        *s.emu = 1e-4;
        *s.rcxnm = 1e-3;
        emupdt();
        EXPECT_EQ(*s.emu, 1e-4);
        EXPECT_EQ(*s.zeta1, -1.0);
        EXPECT_EQ(*s.imup, 0);
    }
    {  // emu 1e-3, t 1e-6: the cut is limited to a factor 100
        EmuStore s;
        *s.local = 1;
        *s.emu = 1e-3;
        *s.tau1 = 1.0;
        *s.vg = std::ldexp(1.0, -10);
        *s.zeta1 = 1e-6 / std::ldexp(1.0, -20);
        emupdt();
        EXPECT_DOUBLE_EQ(*s.emu, 1e-5);
    }
    {  // higher-order mode: an update to 5e-11 becomes 1e-13
        EmuStore s;
        *s.highr = 1;
        *s.emu = 1e-9;
        *s.rcxnm = 5e-10;
        *s.vg = 5e-10;
        emupdt();
        EXPECT_EQ(*s.emu, 1e-13);
        EXPECT_EQ(*s.imup, 1);
    }
    {  // the value in the objective's own units: with the objective scaled by
       // 2e-7 an update to 5e-11 becomes 2e-20; a factor above 1 changes nothing
        struct Case {
            double scale, emu;
        } cases[] = {{1.0, 1e-13}, {2e-7, 1e-13 * 2e-7}, {-2e-7, 1e-13 * 2e-7}, {5.0, 1e-13}};
        for (const Case& c : cases) {
            EmuStore s;
            s.w.da("scvr", {c.scale, 1.0});
            *s.highr = 1;
            *s.emu = 1e-9;
            *s.rcxnm = 5e-10;
            *s.vg = 5e-10;
            emupdt();
            EXPECT_DOUBLE_EQ(*s.emu, c.emu) << c.scale;
            EXPECT_EQ(*s.imup, 1);
        }
    }
}

TEST(Emupdt, RecordsAtLevelTwo) {
    LevelGuard lg(2);
    EmuStore s;
    *s.emu = 0.01;
    *s.rcxnm = 0.5;
    *s.gnom = 2.0;
    *s.ve = 0.125;
    *s.vl = 0.125;
    testing::internal::CaptureStdout();
    emupdt();
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "MODIFIED_KKT residual : 5.0000000000D-01   2.500D-01 1.250D-01 1.250D-01\n");

    // the switch record, once per solve
    EmuStore t;
    *t.localModeExist = 1;
    *t.epskkt = 1.0;
    *t.rcxnm = 0.01;
    testing::internal::CaptureStdout();
    emupdt();
    emupdt();
    const std::string out = testing::internal::GetCapturedStdout();
    const std::string rec = " ### SWITCH to the local mode \n";
    ASSERT_NE(out.find(rec), std::string::npos) << out;
    EXPECT_EQ(out.find(rec, out.find(rec) + 1), std::string::npos);
    EXPECT_EQ(*t.local, 1);
}

TEST(Emupdt, SemidefinitePath) {
    EmuStore s;
    *s.issdp = 1;
    *s.emu = 20.0;
    *s.rcxnm = 1.0;
    *s.vg = 50.0;
    emupdt();
    EXPECT_EQ(*s.gnom, 4.0);  // max(1, 0) + atdim 3
    EXPECT_EQ(*s.imup, 1);
    EXPECT_EQ(*s.emu, 0.20000000298023224 * 50.0);

    struct Row { double emu, vg, expect; };
    const Row rows[] = {{0.5, 2.0, 0.30000001192092896 * 2.0}, {1e-3, 2e-3, 0.10000000149011612 * 2e-3},
                        {0.01, 1.0, 0.30000001192092896}, {1e-5, 1e-4, 1e-6},
                        // small: a tenth, but held within a hundredth of the gap
                        {1e-5, 1.0, 1e-5}, {1e-8, 4e-7, 4e-9}, {1e-8, 1e-8, 1e-9},
                        // vg signed: a result that is not positive becomes 0.1 emu
                        {0.5, -2.0, 0.05}, {0.5, 0.0, 0.05}};
    for (const Row& r : rows) {
        *s.emu = r.emu;
        *s.vg = r.vg;
        *s.rcxnm = 0.0;
        emupdt();
        EXPECT_EQ(*s.imup, 1);
        EXPECT_DOUBLE_EQ(*s.emu, r.expect) << r.emu << " " << r.vg;
    }
    *s.emu = 0.5;
    *s.rcxnm = 100.0;  // rc / gnom above 0.1 emu: no change
    emupdt();
    EXPECT_EQ(*s.imup, 0);
    EXPECT_EQ(*s.emu, 0.5);
}

TEST(Gmmupd, GammaFromTheResiduals) {
    LevelGuard lg(2);
    EmuStore s;
    testing::internal::CaptureStdout();
    gmmupd();  // local 0: gamma0, no record
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(*s.gamma, 0.99);

    *s.local = 1;
    *s.zeta1 = 1e-3;
    *s.vg = 0.0625;
    testing::internal::CaptureStdout();
    gmmupd();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "gmmupd: set gamma =  9.9000000000D-01\n");
    EXPECT_EQ(*s.zeta2, 0.9900000095367432 * 1e-3);
    EXPECT_EQ(*s.gamma, 0.99);
    // zeta2 set: gamma = 1 - zeta2 a when that is at least gamma0
    *s.vg = 1e-3;
    gmmupd();
    EXPECT_DOUBLE_EQ(*s.gamma, 1.0 - 0.9900000095367432e-6);
    *s.ipmflg = 2;
    gmmupd();
    EXPECT_EQ(*s.gamma, 0.99);
}

// ---- stapzw ----

struct ZwStore {
    WorkStore w;
    int *nmnst;
    double *alphz, *alphw, *gamma;
    std::vector<double>*zl, *delzl, *wl, *delwl, *zlblo, *xt;
    ZwStore() {
        nmnst = w.i("nmnst", 1);
        w.i("n", 1);
        w.i("mi", 1);
        w.i("nlo", 1);
        w.i("nup", 0);
        w.i("mlo", 1);
        w.i("mup", 0);
        w.i("mrstrt", 0);
        w.d("emu", 1.0);
        w.d("emzl", 1.0);
        w.d("emzu", 10.0);
        gamma = w.d("gamma", 0.5);
        w.da("erh", {-1.0, -1.0});
        w.da("scmu", {1.0, 1.0});
        w.ia("ixl", {1});
        w.ia("ixu", {});
        w.ia("isl", {1});
        w.ia("isu", {});
        xt = &w.da("xt", {1.0});
        w.da("st", {1.0});
        w.da("xl", {0.0});
        w.da("xu", {});
        w.da("gl", {0.0});
        w.da("gu", {});
        zl = &w.da("zl", {2.0});
        w.da("zu", {});
        wl = &w.da("wl", {1.0});
        w.da("wu", {});
        delzl = &w.da("delzl", {0.0});
        w.da("delzu", {});
        delwl = &w.da("delwl", {0.0});
        w.da("delwu", {});
        zlblo = &w.da("zlblo", {0.0});
        w.da("zlbup", {0.0});
        w.da("zublo", {});
        w.da("zubup", {});
        w.da("wlblo", {0.0});
        w.da("wlbup", {0.0});
        w.da("wublo", {});
        w.da("wubup", {});
        alphz = w.d("alphz", -1.0);
        alphw = w.d("alphw", -1.0);
    }
};

TEST(Stapzw, WithoutBoxes) {
    LevelGuard lg(2);
    ZwStore s;
    testing::internal::CaptureStdout();
    stapzw();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "stapzw: NO box constraint considered\n");
    EXPECT_EQ(*s.alphz, 1.0);  // nothing blocks: not times gamma
    EXPECT_EQ(*s.alphw, 1.0);
    *s.gamma = 0.99;
    (*s.delzl)[0] = -4.0;
    stapzw();
    EXPECT_DOUBLE_EQ(*s.alphz, 0.495);
    EXPECT_DOUBLE_EQ(*s.alphw, 0.495);
    // 0.3 and 0.8 give 0.3 for both
    *s.gamma = 1.0;
    (*s.zl)[0] = 0.3;
    (*s.delzl)[0] = -1.0;
    (*s.wl)[0] = 0.8;
    (*s.delwl)[0] = -1.0;
    stapzw();
    EXPECT_DOUBLE_EQ(*s.alphz, 0.3);
    EXPECT_DOUBLE_EQ(*s.alphw, 0.3);
}

TEST(Stapzw, BoxMode) {
    ZwStore s;
    *s.nmnst = 0;
    // box of zl: [emu/emzl, emu emzu] / gap = [1, 10]; zl below its lower end
    (*s.zl)[0] = 0.5;
    (*s.delzl)[0] = -0.25;
    (*s.wl)[0] = 2.0;
    (*s.delwl)[0] = -2.0;  // ratio (1 - 2) / -2 = 0.5
    stapzw();
    EXPECT_EQ((*s.delzl)[0], 0.0);
    EXPECT_DOUBLE_EQ(*s.alphz, 0.5);
    EXPECT_DOUBLE_EQ(*s.alphw, 0.5);
    // a trial point on its bound: the gap 1e-50
    (*s.xt)[0] = 0.0;
    stapzw();
    EXPECT_EQ((*s.zlblo)[0], 1.0 / 1e-50);
}

// The box's top at emu emzu / gap held still every multiplier above it
// that its Newton step moved up, though the point's products z * gap stood
// far above emu (the local mode cuts emu faster than they follow): the dual
// residual the step was solved for came back. In the local mode the top is
// the point's mean product times emzu; elsewhere it stays at emu.
TEST(Stapzw, BoxTopFollowsTheMeanProductInTheLocalMode) {
    for (const int local : {0, 1}) {
        SCOPED_TRACE(local);
        ZwStore s;
        *s.nmnst = 0;
        s.w.i("local", local);
        s.w.da("dgxl", {1.0});
        s.w.da("dgxu", {});
        s.w.da("dgsl", {1.0});
        s.w.da("dgsu", {});
        // products 40 and 2: mean 21, top 210 at gap 1 (emu emzu = 10)
        (*s.zl)[0] = 40.0;
        (*s.delzl)[0] = 10.0;
        (*s.wl)[0] = 2.0;
        (*s.delwl)[0] = 0.0;
        stapzw();
        if (local) {
            EXPECT_EQ((*s.delzl)[0], 10.0);
            EXPECT_EQ(*s.alphz, 1.0);  // (210 - 40) / 10 > 1
        } else {
            EXPECT_EQ((*s.delzl)[0], 0.0);
        }
    }
}

}  // namespace
