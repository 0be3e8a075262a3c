// Ratio tests, step lengths, multiplier boxes and merit terms of one
// interior-point iteration on hand-computed cases.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "ipm/ipm_kernels.h"
#include "ipm/step_kernels.h"

namespace {

struct IEOn {
    IEOn() { pushIEStatus(1); }
    ~IEOn() { popIEStatus(); }
};

TEST(RatioTests, StepsStatusesAndBlockingBounds) {
    // x1 lower bound (gap 1), x2 upper bound (gap 3), x3 free.
    const int32_t one = 1, ilo[] = {1}, iup[] = {2};
    const double glo[] = {1.0}, gup[] = {3.0};
    double step = 0.0, fwd = 0.0, bwd = 0.0;
    int32_t st = -1, fs = -1, bs = -1, fb = -1, bb = -1;

    const double away[] = {2.0, -1.0, 5.0};
    max_step_bounds(&one, &one, ilo, iup, glo, gup, away, &step, &st);
    EXPECT_EQ(step, 1.0);
    EXPECT_EQ(st, 10);
    const int32_t three = 3;
    const double v[] = {1.0, 2.0, 3.0};
    max_step_vector(&three, v, away + 0, &step, &st);  // d = (2, -1, 5): 2/1
    EXPECT_EQ(step, 2.0);
    EXPECT_EQ(st, 0);
    const double up[] = {2.0, 1.0, 5.0};
    max_step_vector(&three, v, up, &step, &st);
    EXPECT_EQ(step, 1.0);
    EXPECT_EQ(st, 10);

    // Only the free variable moves: nothing blocks either way.
    const double freeOnly[] = {0.0, 0.0, 4.0};
    step_ratio_test(&one, &one, ilo, iup, glo, gup, freeOnly, &fwd, &bwd, &fs, &bs, &fb, &bb);
    EXPECT_EQ(fwd, 1.0);
    EXPECT_EQ(bwd, -1.0);
    EXPECT_EQ(fs, 10);
    EXPECT_EQ(bs, 10);
    EXPECT_EQ(fb, 0);
    EXPECT_EQ(bb, 0);
    // Moving away forward blocks backward: lower 1/(-2), upper 3/(-1).
    step_ratio_test(&one, &one, ilo, iup, glo, gup, away, &fwd, &bwd, &fs, &bs, &fb, &bb);
    EXPECT_EQ(fs, 10);
    EXPECT_EQ(bwd, -0.5);
    EXPECT_EQ(bs, 0);
    EXPECT_EQ(bb, 1);

    // Crossing: lower ratio 1/2, upper ratio 3/3 = 1.
    const double cross[] = {-2.0, 3.0, 0.0};
    max_step_bounds(&one, &one, ilo, iup, glo, gup, cross, &step, &st);
    EXPECT_EQ(step, 0.5);
    EXPECT_EQ(st, 0);
    {
        IEOn ie;
        max_step_bounds(&one, &one, ilo, iup, glo, gup, cross, &step, &st);
        EXPECT_EQ(step, 1.0);
        EXPECT_EQ(st, 10);
        step_ratio_test(&one, &one, ilo, iup, glo, gup, cross, &fwd, &bwd, &fs, &bs, &fb, &bb);
        EXPECT_EQ(fs, 10);
        EXPECT_EQ(bs, 10);
    }

    // Equal ratios: the first bound found is reported (lower before upper).
    const double tieUp[] = {2.0};
    const double tie[] = {-1.0, 2.0, 0.0};  // 1/1 and 2/2
    step_ratio_test(&one, &one, ilo, iup, glo, tieUp, tie, &fwd, &bwd, &fs, &bs, &fb, &bb);
    EXPECT_EQ(fwd, 1.0);
    EXPECT_EQ(fs, 0);
    EXPECT_EQ(fb, 1);
    const int32_t two = 2, ilo2[] = {1, 2}, zero = 0;
    const double g2[] = {2.0, 4.0}, d2[] = {-1.0, -2.0};
    step_ratio_test(&two, &zero, ilo2, iup, g2, gup, d2, &fwd, &bwd, &fs, &bs, &fb, &bb);
    EXPECT_EQ(fwd, 2.0);
    EXPECT_EQ(fb, 1);
    const double d3[] = {1.0, 2.0};  // backward -2 and -2: the first
    step_ratio_test(&two, &zero, ilo2, iup, g2, gup, d3, &fwd, &bwd, &fs, &bs, &fb, &bb);
    EXPECT_EQ(bwd, -2.0);
    EXPECT_EQ(bb, 1);
    // An upper bound blocking forward reports -j.
    const double d4[] = {0.0, 1.5, 0.0};
    step_ratio_test(&one, &one, ilo, iup, glo, gup, d4, &fwd, &bwd, &fs, &bs, &fb, &bb);
    EXPECT_EQ(fwd, 2.0);
    EXPECT_EQ(fb, -2);
}

TEST(RatioTests, CappedDualAndCommonSteps) {
    // Backward from start -1: x1 = 1 over lower 0 with d 2 gives -0.5,
    // scaled by 0.9; x3 = 0.5 with |d| <= 1e-40 is ignored although its
    // bound lies just below; x2's upper bound is not approached backward.
    const int32_t two = 2, one = 1, ilo[] = {1, 3}, iup[] = {2};
    const double x[] = {1.0, 5.0, 0.5}, lo[] = {0.0, 0.5 - 1e-60}, hi[] = {10.0};
    const double d[] = {2.0, 1.0, 1e-41}, factor = 0.9, back = -1.0, fwd = 1.0;
    double step = 0.0;
    max_step_capped(&two, &one, x, ilo, iup, lo, hi, d, &factor, &back, &step);
    EXPECT_DOUBLE_EQ(step, -0.45);
    max_step_capped(&two, &one, x, ilo, iup, lo, hi, d, &factor, &fwd, &step);  // upper: 5, not within 1
    EXPECT_DOUBLE_EQ(step, 1.0);
    const double d5[] = {2.0, 2.0, 0.0};  // upper ratio 2.5 within? no; forward stays 1
    max_step_capped(&two, &one, x, ilo, iup, lo, hi, d5, &factor, &fwd, &step);
    EXPECT_DOUBLE_EQ(step, 1.0);
    const double d6[] = {-4.0, 10.0, 0.0};  // lower 0.25, upper 0.5: both within 1
    max_step_capped(&two, &one, x, ilo, iup, lo, hi, d6, &factor, &fwd, &step);
    EXPECT_DOUBLE_EQ(step, 0.9 * 0.25);

    const int32_t n2 = 2;
    const double z[] = {1.0, 2.0}, dzAway[] = {1.0, 0.0}, dzIn[] = {-4.0, -1.0}, start = 1.0;
    max_step_dual(&n2, z, dzAway, &factor, &start, &step);
    EXPECT_DOUBLE_EQ(step, 0.9);
    max_step_dual(&n2, z, dzIn, &factor, &start, &step);
    EXPECT_DOUBLE_EQ(step, 0.9 * 0.25);

    const struct {
        double a, b;
        bool want;
    } within[] = {{0.0, -1.0, false}, {0.0, 1.0, true}, {0.5, 1.0, true}, {1.5, 1.0, false},
                  {-0.5, -1.0, true}, {-1.5, -1.0, false}, {0.5, -1.0, false}, {-0.5, 1.0, false}};
    for (const auto& w : within) EXPECT_EQ(step_within(w.a, w.b), w.want) << w.a << " " << w.b;

    double a[6] = {1.5, 2.0, 3.0, 1.1, 9.0, 1.0000001};
    common_step(&a[0], &a[1], &a[2], &a[3], &a[4], &a[5]);
    for (double v : a) EXPECT_EQ(v, 1.0);
    double b[6] = {1.5, 0.7, 3.0, 0.3, 9.0, 0.5};
    common_step(&b[0], &b[1], &b[2], &b[3], &b[4], &b[5]);
    for (double v : b) EXPECT_EQ(v, 0.3);
}

TEST(MultiplierSteps, BoxAndNonNegative) {
    // Entry 1 below its box moving down: flag 10, its dz zeroed; entry 2
    // sets the step (0 - 1)/(-2); entry 3 is above its box moving down
    // (flag 5 alone) with ratio (0 - 6)/(-100).
    const int32_t three = 3;
    const double thr = 0.0, z[] = {0.5, 1.0, 6.0}, lo[] = {1.0, 0.0, 0.0}, hi[] = {5.0, 5.0, 5.0};
    double dz[] = {-0.1, -2.0, -100.0}, step = 0.0;
    int32_t flag = -1;
    mult_step_box(&thr, &three, z, dz, lo, hi, &step, &flag);
    EXPECT_EQ(flag, 10);
    EXPECT_EQ(dz[0], 0.0);
    EXPECT_DOUBLE_EQ(step, 0.06);
    double dzNone[] = {0.0, 0.0, 0.0};
    mult_step_box(&thr, &three, z, dzNone, lo, hi, &step, &flag);
    EXPECT_EQ(step, 1.0);

    const int32_t two = 2;
    const double t = 0.1, zn[] = {0.05, 2.0}, cap[] = {1.0, 3.0};
    double dn[] = {-0.2, 0.5};
    mult_step_nonneg(&t, &two, zn, dn, cap, &step, &flag);  // IE off: only 0.05/0.2
    EXPECT_DOUBLE_EQ(step, 0.25);
    EXPECT_EQ(flag, 0);
    EXPECT_EQ(dn[0], -0.2);
    {
        IEOn ie;
        mult_step_nonneg(&t, &two, zn, dn, cap, &step, &flag);
        EXPECT_DOUBLE_EQ(dn[0], -0.05);  // clipped at zero
        EXPECT_DOUBLE_EQ(step, 0.25);    // ratio from the direction before the clip
    }
    double up[] = {0.5, 0.0};
    mult_step_nonneg(&t, &two, zn, up, cap, &step, &flag);
    EXPECT_EQ(step, 1.0);
    EXPECT_EQ(flag, 10);
}

// Three variables (x1 lower, x2 upper, x3 boxed), two inequality values
// (s1 lower, s2 boxed), two rows.
struct Hand {
    std::vector<double> x{1.5, 2.0, 0.7}, s{0.9, 1.4};
    std::vector<double> xl{1.0, 0.0}, xu{3.0, 1.0}, gl{0.5, 1.0}, gu{2.0};
    std::vector<int32_t> ixl{1, 3}, ixu{2, 3}, isl{1, 2}, isu{2};
    std::vector<double> zl{0.8, 1.2}, zu{0.6, 0.9}, wl{1.1, 0.4}, wu{0.7};
    std::vector<double> scmu{1.0, 2.0, 0.5, 1.5, 1.0, 0.8, 1.3}, erh{3.0, 2.0, 1.0, 4.0, 2.5, 1.5, 2.0};
    std::vector<double> dgxl, dgxu, dgsl, dgsu;
    std::vector<double> df{0.3, -1.0, 2.0};
    IpmBoundView b;

    explicit Hand(double mu = 0.2) {
        b.n = 3, b.m = 2, b.mi = 2, b.nlo = 2, b.nup = 2, b.mlo = 2, b.mup = 1;
        b.ixl = ixl.data(), b.ixu = ixu.data(), b.isl = isl.data(), b.isu = isu.data();
        b.zl = zl.data(), b.zu = zu.data(), b.wl = wl.data(), b.wu = wu.data();
        b.scmu = scmu.data(), b.erh = erh.data(), b.emu = mu;
        gaps();
    }
    void gaps() {
        dgxl = {x[0] - xl[0], x[2] - xl[1]};
        dgxu = {xu[0] - x[1], xu[1] - x[2]};
        dgsl = {s[0] - gl[0], s[1] - gl[1]};
        dgsu = {gu[0] - s[1]};
        b.dgxl = dgxl.data(), b.dgxu = dgxu.data(), b.dgsl = dgsl.data(), b.dgsu = dgsu.data();
    }
    // The barrier part of the merit (no rows) with f = df . x.
    double merit() {
        const int32_t me = 0;
        IpmBoundView nb = b;
        nb.m = nb.mi = 0;
        double f = df[0] * x[0] + df[1] * x[1] + df[2] * x[2], pf = 0.0;
        barrier_penalty_merit(nb, &me, x.data(), s.data(), xl.data(), xu.data(), nullptr, gl.data(), gu.data(),
                              nullptr, nullptr, &f, &pf);
        return pf;
    }
};

TEST(MeritTerms, SlopeMatchesCentralDifferenceWithIEStatusOffAndOn) {
    const std::vector<double> dx{0.4, -0.3, 0.25}, ds{-0.2, 0.1};
    for (int ie = 0; ie <= 1; ++ie) {
        if (ie) pushIEStatus(1);
        Hand h;
        double d1 = 0.0, d2 = 0.0, d = 0.0;
        const std::vector<double> re{0.0, 0.0}, rho{0.0, 0.0};
        merit_dir_derivative(h.b, dx.data(), ds.data(), h.df.data(), re.data(), rho.data(), &d1, &d2, &d);
        const double eps = 1e-6;
        auto at = [&](double t) {
            Hand p;
            for (int i = 0; i < 3; ++i) p.x[i] += t * dx[i];
            for (int i = 0; i < 2; ++i) p.s[i] += t * ds[i];
            p.gaps();
            return p.merit();
        };
        const double fd = (at(eps) - at(-eps)) / (2 * eps);
        EXPECT_NEAR(d1, fd, 1e-6 * std::fabs(fd)) << "ie " << ie;
        EXPECT_EQ(d2, 0.0);
        if (ie) popIEStatus();
    }
    // D2 = -sum rho |re|.
    Hand h;
    const std::vector<double> re{-2.0, 0.5}, rho{3.0, 4.0};
    double d1 = 0.0, d2 = 0.0, d = 0.0;
    merit_dir_derivative(h.b, dx.data(), ds.data(), h.df.data(), re.data(), rho.data(), &d1, &d2, &d);
    EXPECT_DOUBLE_EQ(d2, -8.0);
    EXPECT_DOUBLE_EQ(d, d1 + d2);
}

TEST(MeritTerms, PrimalDualSlopeAlongTheLinearisedComplementarity) {
    Hand h(0.3);
    const std::vector<double> dx{0.2, -0.1, 0.05}, ds{0.1, -0.15};
    // dz per bound from z dg + g dz = mu - g z.
    auto dz_of = [&](double g, double z, double dg) { return (h.b.emu - g * z - z * dg) / g; };
    std::vector<double> dzl{dz_of(h.dgxl[0], h.zl[0], dx[0]), dz_of(h.dgxl[1], h.zl[1], dx[2])};
    std::vector<double> dzu{dz_of(h.dgxu[0], h.zu[0], -dx[1]), dz_of(h.dgxu[1], h.zu[1], -dx[2])};
    std::vector<double> dwl{dz_of(h.dgsl[0], h.wl[0], ds[0]), dz_of(h.dgsl[1], h.wl[1], ds[1])};
    std::vector<double> dwu{dz_of(h.dgsu[0], h.wu[0], -ds[1])};
    double p1 = 0.0;
    pd_barrier_slope(h.b, h.x.data(), h.s.data(), h.xl.data(), h.xu.data(), h.gl.data(), h.gu.data(), &p1);
    auto value = [&](double t) {
        Hand p(0.3);
        for (int i = 0; i < 3; ++i) p.x[i] += t * dx[i];
        for (int i = 0; i < 2; ++i) p.s[i] += t * ds[i];
        for (int i = 0; i < 2; ++i) p.zl[i] += t * dzl[i], p.zu[i] += t * dzu[i], p.wl[i] += t * dwl[i];
        p.wu[0] += t * dwu[0];
        double c = 0.0;
        pd_barrier_value(p.b, p.x.data(), p.s.data(), p.xl.data(), p.xu.data(), p.gl.data(), p.gu.data(), &c);
        return c;
    };
    const double eps = 1e-6, fd = (value(eps) - value(-eps)) / (2 * eps);
    EXPECT_NEAR(p1, fd, 1e-6 * std::fabs(fd));

    // The curvature term: 2 dg dz + mu ((dg/g)^2 + (dz/z)^2), floors 1e-20.
    EXPECT_DOUBLE_EQ(pd_barrier_curvature_term(2.0, 4.0, 0.5, -1.0, 0.1), -1.0 + 0.1 * (0.0625 + 0.0625));
    EXPECT_DOUBLE_EQ(pd_barrier_curvature_term(0.0, 1.0, 1e-20, 0.0, 1.0), 1.0);
}

TEST(MeritTerms, PrimalDualCurvatureSumsTheBoundTerms) {
    Hand h(0.3);
    const std::vector<double> dx{0.2, -0.1, 0.05}, ds{0.1, -0.15};
    const std::vector<double> dzl{0.1, -0.2}, dzu{0.3, 0.4}, dwl{-0.5, 0.6}, dwu{0.7};
    double p2 = 0.0;
    pd_barrier_curvature(h.b, h.x.data(), h.s.data(), h.xl.data(), h.xu.data(), h.gl.data(), h.gu.data(), dx.data(),
                         ds.data(), dzl.data(), dzu.data(), dwl.data(), dwu.data(), &p2);
    auto t = [](double g, double z, double dg, double dz) { return pd_barrier_curvature_term(g, z, dg, dz, 0.3); };
    const double want = t(h.dgxl[0], h.zl[0], dx[0], dzl[0]) + t(h.dgxl[1], h.zl[1], dx[2], dzl[1]) +
                        t(h.dgxu[0], h.zu[0], -dx[1], dzu[0]) + t(h.dgxu[1], h.zu[1], -dx[2], dzu[1]) +
                        t(h.dgsl[0], h.wl[0], ds[0], dwl[0]) + t(h.dgsl[1], h.wl[1], ds[1], dwl[1]) +
                        t(h.dgsu[0], h.wu[0], -ds[1], dwu[0]);
    EXPECT_DOUBLE_EQ(p2, want);
}

TEST(MeritTerms, ZeroGapCountsAsTheFloor) {
    Hand h(0.5);
    h.x[0] = h.xl[0];  // gap 0 at the first lower bound
    h.gaps();
    const double full = h.merit();
    Hand r(0.5);
    r.x[0] = r.xl[0] + 1.0;  // the same with gap 1: log 1 = 0
    r.gaps();
    EXPECT_NEAR(full - r.merit(), -1.0 * 0.5 * std::log(1e-50) + h.df[0] * -1.0, 1e-9);
    const std::vector<double> dx{1.0, 0.0, 0.0}, ds{0.0, 0.0}, re{0.0, 0.0}, rho{0.0, 0.0};
    double d1 = 0.0, d2 = 0.0, d = 0.0;
    merit_dir_derivative(h.b, dx.data(), ds.data(), h.df.data(), re.data(), rho.data(), &d1, &d2, &d);
    EXPECT_DOUBLE_EQ(d1, h.df[0] - 0.5 / 1e-50);
    double pdv = 0.0;
    h.zl[0] = 0.0;
    pd_barrier_value(h.b, h.x.data(), h.s.data(), h.xl.data(), h.xu.data(), h.gl.data(), h.gu.data(), &pdv);
    EXPECT_TRUE(std::isfinite(pdv));
}

TEST(MeritTerms, CurvatureTermsOffAndOn) {
    Hand h(0.2);
    const std::vector<double> dx{0.0, 0.0, 0.5}, ds{0.0, 0.0}, hd{0.0, 0.0, 4.0};
    double c = 0.0;
    merit_curvature(h.b, dx.data(), ds.data(), hd.data(), &c);
    // x3: lower gap 0.7 (z 1.2), upper gap 0.3 (z 0.9); d^2 = 0.25; d.Hd = 2.
    EXPECT_DOUBLE_EQ(c, 2.0 + (1.2 / 0.7 + 0.9 / 0.3) * 0.25);
    IEOn ie;
    merit_curvature(h.b, dx.data(), ds.data(), nullptr, &c);
    auto term = [&](double g, double z, int e) {
        const double t = 0.2 * h.scmu[e], r = std::sqrt(t * t + g * g);
        return ((z * g / r + (1.0 - g / r) * 0.5 * h.erh[e]) / r) * 0.25;
    };
    EXPECT_NEAR(c, term(0.7, 1.2, 1) + term(0.3, 0.9, 3), 1e-14);
}

TEST(MeritTerms, PenaltyMeritAndIntervalMinimiser) {
    Hand h(0.0);
    h.b.mi = 1;  // rows: one equality, one inequality (value s1)
    const int32_t me = 1;
    const std::vector<double> g{2.5, 1.0}, ge{2.0}, rho{3.0, 4.0};
    double f = 1.0, pf = 0.0;
    barrier_penalty_merit(h.b, &me, h.x.data(), h.s.data(), h.xl.data(), h.xu.data(), ge.data(), h.gl.data(),
                          h.gu.data(), g.data(), rho.data(), &f, &pf);
    EXPECT_DOUBLE_EQ(pf, 1.0 + 3.0 * 0.5 + 4.0 * std::fabs(1.0 - h.s[0]));

    const struct {
        double a, b, lo, hi, t;
    } cases[] = {{0.0, -1.0, -1.0, 2.0, 2.0}, {0.0, 0.0, -1.0, 2.0, 2.0}, {0.0, 1.0, -1.0, 2.0, -1.0},
                 {2.0, -1.0, -1.0, 2.0, 0.5}, {2.0, 8.0, -1.0, 2.0, -1.0}, {2.0, -8.0, -1.0, 2.0, 2.0},
                 {-1.0, 0.0, -1.0, 2.0, 2.0}, {-1.0, 3.0, -1.0, 2.0, -1.0}};
    for (const auto& k : cases) {
        double t = 0.0;
        quad_step_interval(&k.a, &k.b, &k.lo, &k.hi, &t);
        EXPECT_EQ(t, k.t) << k.a << " " << k.b;
    }
}

TEST(Kernels, PushOffBoundsWorksInTheSizesOfTheValueAndItsBound) {
    // One column with a lower bound and one inequality row with an upper
    // one, each value at a gap from its bound. A gap that is no rounding of
    // the value and its bound stays, however small: before, a penalty
    // column 1e-18 above its zero bound went back to 1e-15 at every step
    // and the run stalled there.
    const struct {
        double bound, value, moved;
    } cases[] = {
        {0.0, 1e-18, 1e-18},                       // small, but its own size
        {0.0, 1e-300, 1e-300},                     //
        {0.0, 0.0, 1e-15},                         // exactly on a zero bound
        {1e-6, 1e-6, 1e-6 + 2e-6 * 1e-15},         // on the bound: its rounding
        {1e6, 1e6 + 1e-9, 1e6 + 1e-9},             // 5e-16 of its size: stays
        {1e6, 1e6, 1e6 + 2e6 * 1e-15},             //
        {-1.0, -1.0, -1.0 + 2e-15},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.bound) + " " + std::to_string(c.value));
        IpmBoundView b;
        const int32_t ixl[] = {1}, isu[] = {1};
        b.nlo = 1, b.mup = 1, b.ixl = ixl, b.isu = isu;
        // The row mirrors the column: s <= -bound at -value.
        const double xl[] = {c.bound}, gu[] = {-c.bound};
        double x[] = {c.value}, s[] = {-c.value};
        push_off_bounds(b, xl, nullptr, nullptr, gu, x, s);
        EXPECT_EQ(x[0], c.moved);
        EXPECT_EQ(s[0], -c.moved);
    }
}

TEST(Kernels, CorrectorTargetsPushOffAndVectors) {
    // Three lower bounds, mu 1, steps 1 (s1 = s2 = 1): p = (g + dx)(z + dz).
    const int32_t three = 3, list[] = {1, 2, 3};
    const double mu = 1.0, one = 1.0, sign = 1.0;
    const double dx[] = {0.0, 0.0, 0.0}, gap[] = {0.1, 10.0, 1.0}, dz[] = {0.0, 0.0, 0.0}, z[] = {1.0, 2.0, 1.0};
    double out[3];
    corrector_targets(&three, &mu, &one, &one, &sign, list, dx, gap, dz, z, out);
    EXPECT_DOUBLE_EQ(out[0], 0.1 - 1.0);
    EXPECT_DOUBLE_EQ(out[1], 5.0);
    EXPECT_EQ(out[2], 0.0);

    Hand h;
    h.x[0] = h.xl[0];           // on its lower bound
    h.x[1] = h.xu[0] - 1e-3;    // well inside
    h.s[1] = h.gu[0];           // on its upper bound
    const double x0 = h.x[0], x1 = h.x[1], s1 = h.s[1];
    push_off_bounds(h.b, h.xl.data(), h.xu.data(), h.gl.data(), h.gu.data(), h.x.data(), h.s.data());
    EXPECT_EQ(h.x[0], x0 + (std::fabs(x0) + std::fabs(h.xl[0])) * 1e-15);
    EXPECT_EQ(h.x[1], x1);
    EXPECT_EQ(h.s[1], s1 - (std::fabs(s1) + std::fabs(h.gu[0])) * 1e-15);

    const int32_t n = 3, none = 0;
    const double x[] = {1.0, -2.0, 3.0}, y[] = {10.0, 20.0, 30.0}, a = 0.25;
    double zz[3] = {7.0, 7.0, 7.0};
    vec_blend(&n, &a, x, y, zz);
    EXPECT_EQ(zz[0], 0.75 * 10.0 + 0.25 * 1.0);
    EXPECT_EQ(zz[1], 0.75 * 20.0 - 0.5);
    EXPECT_EQ(vec_dot(&n, x, y), 10.0 - 40.0 + 90.0);
    EXPECT_EQ(vec_asum(&n, x), 6.0);
    EXPECT_EQ(vec_asum(&none, x), 0.0);
    vec_fill(&none, &a, zz);  // a count below 1 leaves the output
    EXPECT_EQ(zz[2], 0.75 * 30.0 + 0.75);
    vec_sub(&n, x, y, zz);
    EXPECT_EQ(zz[2], -27.0);
    const double two = 2.0, half = 0.5;
    EXPECT_DOUBLE_EQ(real_power(&two, &half), std::sqrt(2.0));
}

}  // namespace
