// Dynamic scaling: the factor rule on its cases, the rescaling of the problem
// data and its undoing, and the corrector count of the higher-order start.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "io/result_file.h"
#include "ipm/ipm_start.h"
#include "prep/eval_core.h"
#include "prep/work_views.h"
#include "work_store_fixture.h"

namespace {

TEST(SclgRule, FactorsOnTheCases) {
    struct Case {
        const char* what;
        SclgOrders o;
        double sx, sc, sf;
    };
    auto orders = [](double zord, double xord, int gcount, double gord, int scount, double sord, int gecount,
                     double geord) {
        SclgOrders o;
        o.zord = zord, o.xord = xord, o.gcount = gcount, o.gord = gord;
        o.scount = scount, o.sord = sord, o.gecount = gecount, o.geord = geord;
        return o;
    };
    const double r1000 = std::sqrt(1000.0);
    const Case cases[] = {
        {"zord capped at 1000, no G", orders(5000, 10, 0, 0, 0, 0, 0, 0), 100.0, 1.0, 100.0},
        {"small X, gord 100", orders(5000, 10, 3, 100, 0, 0, 0, 0), r1000, 1.0, 10.0},
        {"small X, gord 0.002, SX 1.1", orders(11, 10, 3, 0.002, 0, 0, 0, 0), 1.0, 1.0, 1.0},
        {"small X, gord large enough", orders(5000, 10, 3, 5000, 0, 0, 0, 0), 100.0, 1.0, 1e4 / 5000.0},
        {"large X, floor of SF", orders(1, 100, 3, 1e4, 0, 0, 0, 0), 0.01 * r1000, 1.0, 1e-5},
        {"large X, gord capped", orders(1, 2, 3, 1e6, 0, 0, 0, 0), 0.5, 1.0, 2.5e-5},
        {"gord too small: SF = SX", orders(1, 4, 3, 1e-5, 0, 0, 0, 0), 0.25, 1.0, 0.25},
        {"no multiplier step", orders(0, 4, 0, 0, 0, 0, 0, 0), 0.25, 1.0, 0.25},
        {"no primal step", orders(50, 0, 0, 0, 0, 0, 0, 0), 1.0, 1.0, 1.0},
        {"SC from sord", orders(5, 5, 0, 0, 2, 4.0, 0, 0), 0.2, 0.25, 0.2},
        {"SC from sord below 1", orders(5, 5, 0, 0, 2, 0.5, 0, 0), 0.2, 2.0, 0.2},
        {"SC from geord", orders(5, 5, 0, 0, 2, 4.0, 1, 8.0), 0.2, 0.125, 0.2},
        {"SC with margin", orders(1, 100, 3, 1e4, 1, 2.0 * r1000, 0, 0), 0.01 * r1000, 0.5, 1e-5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        double sx = 0, sc = 0, sf = 0;
        sclg_rule(c.o, 0, &sx, &sc, &sf);
        EXPECT_NEAR(sx, c.sx, 1e-12 * c.sx);
        EXPECT_NEAR(sc, c.sc, 1e-12 * c.sc);
        EXPECT_NEAR(sf, c.sf, 1e-12 * c.sf);
    }
}

TEST(SclgRule, LevelTwoNamesTheMode) {
    const int saved = get_output_level();
    set_output_level(2);
    SclgOrders o;
    o.zord = 5000, o.xord = 10, o.gcount = 1, o.gord = 100;
    double sx, sc, sf;
    testing::internal::CaptureStdout();
    sclg_rule(o, 2, &sx, &sc, &sf);
    o.zord = 1, o.xord = 100, o.gord = 1e4;
    sclg_rule(o, 2, &sx, &sc, &sf);
    const std::string out = testing::internal::GetCapturedStdout();
    set_output_level(saved);
    for (const char* piece : {"small X (x small mode):\n", "too large SF", "reset SX = ",
                              "large X mode (SX should be small):\n", "RESET SX = "})
        EXPECT_NE(out.find(piece), std::string::npos) << piece << "\n" << out;
}

// A problem of n 2, m 2 (row 1 equality, row 2 inequality) in a small work
// store: linear rows with constants, quadratic entries of the objective and
// of row 2, bounds of which two are infinite.
struct ScaledData {
    ScaledData() {
        w.i("n", 2), w.i("m", 2), w.i("me", 1), w.i("mlo", 1), w.i("mup", 1), w.i("nlo", 2), w.i("nup", 2);
        w.i("nel", 6), w.i("neqi", 3), w.i("maxint", 1), w.i("maxdou", 1);
        w.ia("iw", {0});
        w.da("dw", {0.0});
        w.da("scvr", {1.5, 2.0, 0.5});
        w.da("sfr", {0.25, 0.0, 0.0});
        w.da("ge", {3.0});
        w.da("gl", {-1.0});
        w.da("gu", {4.0});
        w.da("scvc", {1.0, 4.0});
        w.da("xl", {-1e50, 2.0});
        w.da("xu", {7.0, 1e50});
        // Row 0: constant 1, 2 x1; row 1: 3 x1 + 4 x2; row 2: constant 5, 6 x2.
        w.ia("il", {1, 3, 5, 7});
        w.ia("jl", {0, 1, 1, 2, 0, 2});
        w.da("al", {1.0, 2.0, 3.0, 4.0, 5.0, 6.0});
        // Column 1: pair (1,1) with an objective entry; column 2: pair (2,1)
        // with entries of the objective and of row 2.
        w.ia("j2q", {1, 2, 3});
        w.ia("j1q", {1, 1});
        w.ia("ipq", {1, 2, 4});
        w.ia("iq", {0, 0, 2});
        w.da("aq", {7.0, 8.0, 9.0});
    }
    std::vector<double> all() {
        std::vector<double> v;
        for (const char* n : {"scvr", "ge", "gl", "gu", "scvc", "xl", "xu", "al", "aq"}) {
            DataItem* d = DataPool::instance()->get(n, "test", __LINE__);
            v.insert(v.end(), d->doubleArray(), d->doubleArray() + d->length());
        }
        return v;
    }
    ipm_test::WorkStore w;
};

TEST(Sclprb, AppliesTheFactorsAndUnsclgUndoesThem) {
    const CalcSizes savedSizes = calc_sizes;
    const EvalCore savedCore = eval_core;
    ScaledData p;
    const std::vector<double> before = p.all();
    calc_sizes.mghx = calc_sizes.mghy = calc_sizes.mgxqh = 4;
    eval_core.mgfnx = 4;
    const double sx = 2.0, sc = 3.0, sf = 5.0;
    int32_t one = 1, iw = 0;
    double dw = 0.0;
    sclprb(&sx, &sc, &sf, &one, &one, &iw, &dw);
    sclg_keep_factors(sx, sc, sf);
    const std::vector<double> after = p.all();
    // scvr, ge, gl, gu, scvc, xl, xu, al, aq in that order.
    const std::vector<double> want = {1.5 * 5, 2.0 * 3, 0.5 * 3, 3.0 * 3, -1.0 * 3, 4.0 * 3, 1.0 * 2, 4.0 * 2,
                                      -1e50, 2.0 * 2, 7.0 * 2, 1e50,
                                      1.0 * 5, 2.0 * 5 / 2, 3.0 * 3 / 2, 4.0 * 3 / 2, 5.0 * 3, 6.0 * 3 / 2,
                                      7.0 * 5 / 4, 8.0 * 5 / 4, 9.0 * 3 / 4};
    ASSERT_EQ(after.size(), want.size());
    for (size_t k = 0; k < want.size(); ++k) EXPECT_DOUBLE_EQ(after[k], want[k]) << k;
    EXPECT_EQ(calc_sizes.mghx, -1);
    EXPECT_EQ(calc_sizes.mghy, -1);
    EXPECT_EQ(calc_sizes.mgxqh, -1);
    EXPECT_EQ(eval_core.mgfnx, -1);

    double c[3] = {0, 0, 0};
    unsclg(&c[0], &c[1], &c[2]);
    EXPECT_DOUBLE_EQ(c[0], 0.5);
    EXPECT_DOUBLE_EQ(c[1], 1.0 / 3.0);
    EXPECT_DOUBLE_EQ(c[2], 0.2);
    const std::vector<double> back = p.all();
    for (size_t k = 0; k < before.size(); ++k) EXPECT_NEAR(back[k], before[k], 1e-15 * std::fabs(before[k])) << k;
    // Nothing in force any more: unit cells, nothing changes.
    double f[3];
    sclg_factors(&f[0], &f[1], &f[2]);
    EXPECT_EQ(f[0], 1.0);
    EXPECT_EQ(f[1], 1.0);
    EXPECT_EQ(f[2], 1.0);
    unsclg(&c[0], &c[1], &c[2]);
    EXPECT_EQ(c[0], 1.0);
    EXPECT_EQ(c[1], 1.0);
    EXPECT_EQ(c[2], 1.0);
    EXPECT_EQ(p.all(), back);
    calc_sizes = savedSizes;
    eval_core = savedCore;
}

TEST(CorrectorCount, HalvingsOfTheCostRatio) {
    struct Case {
        double opfact, opsolve, fccorr;
        int32_t want;
    };
    const Case cases[] = {
        {50, 1, 5, 4},     // 10 -> 0.625 in four halvings
        {4, 1, 5, 1},      // below fccorr: no halving, still one corrector
        {1000, 1, 1, 10},  // 1000 -> 0.98
        {5, 0, 5, 1},      // no solve count
        {50, 1, 0, 1},     // fccorr 0: the ratio is not finite
        {50, 1, -2, 1},    // negative ratio
        {NAN, 1, 5, 1},
    };
    for (const Case& c : cases) EXPECT_EQ(corrector_count(c.opfact, c.opsolve, c.fccorr), c.want) << c.opfact << " " << c.fccorr;
}

}  // namespace

// The pieces of the higher-order start on small hand-made bounds: two
// lower-only, one upper-only and one boxed variable; one lower-only, one
// upper-only and one boxed row.
struct Bounds {
    Bounds() {
        p.nl = 2, p.nu = 1, p.nlu = 1, p.ml = 1, p.mu = 1, p.mlu = 1;
        p.xl = xl.data(), p.xu = xu.data(), p.gl = gl.data(), p.gu = gu.data();
    }
    IpmInitPoint p;
    std::vector<double> xl{0.0, -1.0, 2.0}, xu{5.0, 3.0}, gl{1.0, -4.0}, gu{6.0, 0.0};
};

TEST(Vrini2Pieces, NarrowestRangeAndPrimalScale) {
    const int saved = get_output_level();
    set_output_level(2);
    {
        Bounds b;  // no two-sided entries
        b.p.nlu = 0, b.p.mlu = 0;
        int64_t at = 0;
        EXPECT_EQ(vrini2_narrowest(b.p, 4, &at, 0), 1e50);
        EXPECT_EQ(at, -1);
        EXPECT_EQ(vrini2_primal_scale(1e3, 1e50, 0), 1e3);  // t = 1e55 never limits
    }
    {
        Bounds b;  // variable range 3 - 2 = 1, row range 0 - (-4) = 4
        int64_t at = 0;
        EXPECT_EQ(vrini2_narrowest(b.p, 4, &at, 0), 1.0);
        EXPECT_EQ(at, 4);
        b.xu[1] = 2.001;    // variable range 1e-3
        b.gu[1] = -3.9995;  // row range 5e-4, the narrower
        EXPECT_NEAR(vrini2_narrowest(b.p, 4, &at, 0), 5e-4, 1e-15);
        EXPECT_EQ(at, 4 + 1 + 1 + 1);
    }
    testing::internal::CaptureStdout();
    const double xs = vrini2_primal_scale(1e3, 1e-3, 2);
    const std::string out = testing::internal::GetCapturedStdout();
    set_output_level(saved);
    EXPECT_NEAR(xs, 100.0, 1e-12);
    EXPECT_NE(out.find("MODIFY xsscl from "), std::string::npos) << out;
    EXPECT_EQ(vrini2_primal_scale(1e-9, 1e-3, 0), 1.0);  // degenerate estimate
    EXPECT_EQ(vrini2_primal_scale(50.0, 1e-3, 0), 50.0);
}

TEST(Vrini2Pieces, Shifts) {
    Bounds b;
    // delx: x1, x2 lower only, x3 upper only (xu 5), x4 boxed; dels: rows.
    std::vector<double> inside{1.0, 0.0, 4.0, 2.5}, sInside{2.0, -5.0, -2.0};
    EXPECT_EQ(vrini2_primal_shift(b.p, inside.data(), sInside.data()), 0.001);
    std::vector<double> out{1.0, -3.0, 4.0, 100.0}, sOut{2.0, -5.0, -2.0};
    EXPECT_EQ(vrini2_primal_shift(b.p, out.data(), sOut.data()), 2.0);  // x2 2 below its bound
    std::vector<double> sFar{2.0, 9.0, -2.0};  // the upper-only row 3 above gu(1) = 6
    EXPECT_EQ(vrini2_primal_shift(b.p, inside.data(), sFar.data()), 3.0);
    EXPECT_EQ(vrini2_dual_shift(-4.0), 6.0);
    EXPECT_EQ(vrini2_dual_shift(0.0), 0.001);
    EXPECT_EQ(vrini2_dual_shift(-1e-4), 0.001);
}

TEST(SclgRule, RowsKeepTheirSizeAboveTheTolerance) {
    // sc, the largest row side before it, eps: the factor applied.
    const struct {
        const char* what;
        double sc, rowSize, eps, want;
    } cases[] = {
        {"rows stay far above the tolerance", 8e-7, 3.5, 1e-8, 8e-7},
        {"penalty and small units: sides 6.6e-10", 1.857e-7, 3.536e-3, 1e-8, 1e-6 / 3.536e-3},
        {"held at 100 eps exactly", 1e-6, 1.0, 1e-8, 1e-6},
        {"never raised above 1", 1e-7, 1e-8, 1e-8, 1.0},
        {"an SC above 1 is kept", 4.0, 1e-9, 1e-8, 4.0},
        {"no sides (homogeneous rows)", 1e-7, 0.0, 1e-8, 1e-7},
        {"no tolerance", 1e-7, 1e-3, 0.0, 1e-7},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_NEAR(sclg_row_floor(c.sc, c.rowSize, c.eps), c.want, 1e-12 * c.want);
    }
    // In every unit of the rows the scaled side is the same, as far as SC
    // reaches (1: rows 1e-9 in units 1e-6 stay as they came).
    for (const double u : {1e-3, 1.0, 1e3, 1e6}) {
        SCOPED_TRACE(u);
        const double sc = sclg_row_floor(1e-7 / u, 1e-3 * u, 1e-8);
        EXPECT_NEAR(sc * 1e-3 * u, 1e-6, 1e-18);
    }
}
