// The Hessian product, the initial-point kernels, the order statistics, and
// the model steps with the initial trust radius and the penalty update.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "../prep/kernel_test_util.h"
#include "ipm/init_kernels.h"
#include "ipm/ipm_kernels.h"
#include "ipm/model_steps.h"
#include "ipm/step_kernels.h"
#include "platform/rand15.h"
#include "prep/calc_params.h"
#include "prep/scaling.h"
#include "prep/work_views.h"
#include "sparse/dense_vector.h"
#include "work_store_fixture.h"

namespace {

using kernel_test::stdout_of;

// ---- calgdx ----

// H (lower pattern by columns) on 3 variables: (1,1) 2, (2,1) -1, (3,2) 4,
// (3,3) 1; quadratic terms: pair (1,1) objective 3 and row 1 coefficient 2,
// pair (1,3) row 2 coefficient 5 only.
struct HessStore {
    ipm_test::WorkStore w;
    HessStore() {
        w.i("n", 3), w.i("neh", 4), w.i("neq", 2);
        w.ia("j2h", {1, 3, 4, 5}), w.ia("j1h", {1, 2, 3, 3}), w.da("ah", {2.0, -1.0, 4.0, 1.0});
        w.ia("j2q", {1, 3, 3, 3}), w.ia("j1q", {1, 3}), w.ia("ipq", {1, 3, 4}), w.ia("iq", {0, 1, 2});
        w.da("aq", {3.0, 2.0, 5.0});
        calc_sizes.mghx = 7;  // the Hessian is current at stamps (7, 7)
        calc_sizes.mghy = 7;
    }
    ~HessStore() {
        calc_sizes.mghx = calc_sizes.mghy = -1;
        calcprm::iquas = 0;
    }
};

int g_lm_calls = 0;
void recording_lm(int, double, int n, int, int, double, double*, int*, double*, double*, double*, const double* v,
                  double* out) {
    ++g_lm_calls;
    for (int i = 0; i < n; ++i) out[i] = 10.0 * v[i];
}

TEST(Calgdx, PatternPlusQuadraticTermsAndTheLimitedMemoryProduct) {
    HessStore hs;
    calcprm::iquas = 0;
    int32_t mgx = 7, mgy = 7, ier = -1, maxint = 1, maxdou = 1, iw[1] = {0};
    double dw[1] = {0.0};
    const double x[3] = {0.0, 0.0, 0.0}, y[2] = {0.5, -2.0}, d[3] = {1.0, -2.0, 3.0};
    double out[3];
    calgdx(&mgx, x, &mgy, y, d, out, &maxint, &maxdou, iw, dw, &ier);
    EXPECT_EQ(ier, 0);
    // Dense H: pattern plus (1,1): 3 - 0.5*2 = 2, (3,1): -(-2)*5 = 10.
    const double H[3][3] = {{2.0 + 2.0, -1.0, 10.0}, {-1.0, 0.0, 4.0}, {10.0, 4.0, 1.0}};
    for (int i = 0; i < 3; ++i) {
        double want = 0.0;
        for (int j = 0; j < 3; ++j) want += H[i][j] * d[j];
        EXPECT_DOUBLE_EQ(out[i], want) << i;
    }
    // Mode 3: the limited-memory product alone.
    calcprm::iquas = 3;
    LmqnLayout saved = lmqn_layout();
    lmqn_layout().n = 3;
    lmqn_layout().multiply = recording_lm;
    g_lm_calls = 0;
    calgdx(&mgx, x, &mgy, y, d, out, &maxint, &maxdou, iw, dw, &ier);
    lmqn_layout() = saved;
    EXPECT_EQ(g_lm_calls, 1);
    EXPECT_EQ(out[0], 10.0);
    EXPECT_EQ(out[1], -20.0);
    EXPECT_EQ(out[2], 30.0);
}

// ---- initial-point kernels ----

// x1 lower-only, x2 upper-only, x3 boxed; s1 lower-only.
struct InitHand {
    std::vector<double> x{2.0, 3.0, 0.5}, s{1.5};
    std::vector<double> xl{1.0, 0.0}, xu{4.0, 1.0}, gl{1.0}, gu{};
    std::vector<int32_t> ixl{1, 3}, ixu{2, 3}, isl{1}, isu{};
    std::vector<double> zl{2.0, 1.0}, zu{0.5, 1.0}, wl{4.0}, wu{};
    IpmInitPoint p;
    InitHand() {
        p.nl = 1, p.nu = 1, p.nlu = 1, p.ml = 1;
        p.ixl = ixl.data(), p.ixu = ixu.data(), p.isl = isl.data(), p.isu = isu.data();
        p.xl = xl.data(), p.xu = xu.data(), p.gl = gl.data(), p.gu = gu.data();
        p.x = x.data(), p.s = s.data(), p.zl = zl.data(), p.zu = zu.data(), p.wl = wl.data(), p.wu = wu.data();
    }
};

TEST(InitKernels, Stmzw0CentresSmallProductsWithoutDividingByZero) {
    {
        InitHand h;
        for (double* z : {&h.zl[0], &h.zl[1], &h.zu[0], &h.zu[1], &h.wl[0]}) *z = 0.0;
        const std::vector<double> x = h.x, s = h.s;
        double emu = -1.0;
        stmzw0(h.p, &emu);
        EXPECT_EQ(emu, 1.0);
        EXPECT_EQ(h.x, x);
        EXPECT_EQ(h.s, s);
    }
    // Products: x1 1*2, x3 lower 0.5*1, x2 upper 1*0.5, x3 upper 0.5*1,
    // s1 0.5*4: total 5.5, target 5.5e-5. Make x1's product tiny with the
    // gap below the multiplier (primal moves), x2's with a zero multiplier
    // (multiplier set), s1 with gap and multiplier 0 (both sqrt(target)).
    InitHand h;
    h.x[0] = 1.0 + 1e-7;  // gap 1e-7, z 2
    h.zu[0] = 0.0;        // gap 1
    h.s[0] = 1.0;         // gap 0
    h.wl[0] = 0.0;
    const double total = 1e-7 * 2.0 + 0.5 * 1.0 + 0.0 + 0.5 * 1.0 + 0.0, tau = 1e-5 * total;
    double emu = 0.0;
    set_output_level(2);
    const std::string out = stdout_of([&] { stmzw0(h.p, &emu); });
    set_output_level(0);
    EXPECT_DOUBLE_EQ(h.x[0], 1.0 + tau / 2.0);
    EXPECT_DOUBLE_EQ(h.zu[0], tau / 1.0);
    EXPECT_DOUBLE_EQ(h.s[0], 1.0 + std::sqrt(tau));
    EXPECT_DOUBLE_EQ(h.wl[0], std::sqrt(tau));
    EXPECT_EQ(h.zl[1], 1.0);  // boxed: untouched
    EXPECT_EQ(emu, 1.0);      // max(1, total / 5)
    EXPECT_NE(out.find("stmzw0: ixmd     1 izmd     1 ismd     1 iwmd     0"), std::string::npos) << out;
    EXPECT_NE(out.find("stmzw0: Set emu to be "), std::string::npos);
}

TEST(InitKernels, Mhsft2ShiftsOneSidedAndBoxedClasses) {
    {
        InitHand h;  // one-sided: x1 (1, 2), x2 (1, 0.5), s1 (0.5, 4); boxed: x3 twice (0.5, 1)
        double ps = 0, ds = 0, ds2 = 0;
        mhsft2(h.p, &ps, &ds, &ds2);
        const double P1 = 2.0 + 0.5 + 2.0, G1 = 2.5, Z1 = 6.5;
        EXPECT_DOUBLE_EQ(ps, 0.5 * P1 / Z1);
        EXPECT_DOUBLE_EQ(ds, 0.5 * P1 / G1);
        EXPECT_DOUBLE_EQ(ds2, 1.0 / 1.0);
        EXPECT_DOUBLE_EQ(h.x[0], 2.0 + ps);
        EXPECT_DOUBLE_EQ(h.x[1], 3.0 - ps);
        EXPECT_EQ(h.x[2], 0.5);
        EXPECT_DOUBLE_EQ(h.zl[1], 2.0);
        EXPECT_DOUBLE_EQ(h.zu[1], 2.0);
    }
    InitHand h;
    h.p.nlu = 0;  // no boxed entries
    double ps = 0, ds = 0, ds2 = -1;
    mhsft2(h.p, &ps, &ds, &ds2);
    EXPECT_EQ(ds2, 0.0);
    EXPECT_GT(ps, 0.0);
}

TEST(InitKernels, FreePairsDetectedAndConfirmed) {
    // Free variables 1..4 with delx 1.0, -1.0, -1.0000001, 0.5.
    const int32_t lvl = 0, nfree = 4, idx[] = {1, 2, 3, 4};
    const double delx[] = {1.0, -1.0, -1.0000001, 0.5};
    std::vector<int32_t> ifrpt(4, 0), iwork(4);
    std::vector<double> dwork(4);
    const int pairs = frvdct(&lvl, &nfree, delx, idx, ifrpt.data(), dwork.data(), iwork.data());
    EXPECT_EQ(pairs, 1);
    EXPECT_EQ(ifrpt, (std::vector<int32_t>{0, 1, 0, 0}));

    // Rows: x1 + x2 (cancels? no: 1 and 1) and x3 - x4.
    const int32_t n = 4, m = 2, ia[] = {1, 3, 5}, ja[] = {1, 2, 3, 4};
    const double a[] = {1.0, 1.0, 1.0, -1.0};
    std::vector<int32_t> pt{2, 0, 4, 0};
    int32_t count = 2;
    std::vector<double> work(4, 0.0);
    frvcnf(&n, &m, ia, ja, a, pt.data(), &count, work.data());
    EXPECT_EQ(pt, (std::vector<int32_t>{0, 0, 4, 0}));
    EXPECT_EQ(count, 1);
    EXPECT_EQ(work, std::vector<double>(4, 0.0));
}

TEST(InitKernels, SlackLinksOfOneSidedVariables) {
    // n 3: x1 lower-only, x2 upper-only, x3 free. Rows: 1 equality
    // (x3), 2 lower-bounded inequality (x1 coefficient 2), 3 upper-bounded
    // inequality (x2 coefficient -1).
    const int32_t n = 3, m = 3, nl = 1, nu = 1, me = 1, ml = 1, mu = 1;
    const int32_t ia[] = {1, 2, 3, 4}, ja[] = {3, 1, 2};
    const double a[] = {1.0, 2.0, -1.0}, rlx[] = {0.0, 0.0, 0.0};
    std::vector<int32_t> ifrpt(3, 0), w1(3), w2(3);
    EXPECT_EQ(frvslk(&n, &m, &nl, &nu, &me, &ml, &mu, rlx, ia, ja, a, ifrpt.data(), w1.data(), w2.data()), 2);
    EXPECT_EQ(ifrpt, (std::vector<int32_t>{1 - 2, 1 - 3, 0}));
    const double rlx2[] = {0.0, 1e-9, 0.0};  // rlx not exactly 0: no link
    std::fill(ifrpt.begin(), ifrpt.end(), 0);
    EXPECT_EQ(frvslk(&n, &m, &nl, &nu, &me, &ml, &mu, rlx2, ia, ja, a, ifrpt.data(), w1.data(), w2.data()), 1);
}

TEST(OrderStatistics, SortMediansTestAndRandom) {
    std::mt19937 gen(11);
    std::vector<double> v(200);
    std::vector<int32_t> ix(200);
    for (int i = 0; i < 200; ++i) v[i] = static_cast<double>(gen() % 17), ix[i] = i + 1;
    const std::vector<double> orig = v;
    sort_by_value(v.data(), ix.data(), 1, 200);
    EXPECT_TRUE(std::is_sorted(v.begin(), v.end()));
    for (int i = 0; i < 200; ++i) EXPECT_EQ(orig[static_cast<size_t>(ix[i] - 1)], v[static_cast<size_t>(i)]);

    const int32_t three = 3, zero = 0, five = 5;
    const double a[] = {3.0, 0.0, -1.0}, b[] = {-5.0, 2.0, 0.0, 9.0, -1.0};
    EXPECT_EQ(abs_median_nonzero(&three, a), 1.0);
    EXPECT_EQ(abs_median_nonzero(&zero, a), 0.0);
    EXPECT_EQ(abs_median_nonzero(&five, b), 2.0);  // 1 2 5 9: rank 2
    double med = 0, mean = 0;
    abs_median_above(three, a, 10.0, med, mean);
    EXPECT_EQ(med, 1.0);
    EXPECT_EQ(mean, 1.0);

    const double gnom = 10.0;
    struct {
        double vl, rc, ve, emu;
        int want;
    } cases[] = {{0.001, 0.01, 0.001, 0.1, 1}, {0.02, 0.01, 0.001, 0.1, 0}, {0.001, 0.01, 0.02, 0.1, 0},
                 {1e-7, 1e-6, 5.0, 1e-6, 1},  {1e-7, 1e-4, 0.0, 1e-6, 0}};
    for (const auto& c : cases) {
        int32_t imup = -1;
        local_mode_test(&c.vl, &c.rc, &c.ve, &gnom, &c.emu, &imup);
        EXPECT_EQ(imup, c.want) << c.vl << " " << c.emu;
    }

    platform::srand15(1);
    std::vector<double> first;
    for (int i = 0; i < 50; ++i) {
        first.push_back(random_unit());
        EXPECT_GE(first.back(), -1.0);
        EXPECT_LE(first.back(), 1.0);
    }
    platform::srand15(1);
    for (int i = 0; i < 50; ++i) EXPECT_EQ(random_unit(), first[static_cast<size_t>(i)]);
    EXPECT_NE(first[0], first[1]);
}

// ---- model steps ----

TEST(ModelSteps, UnitAndIntervalMinimisers) {
    const struct {
        double a, b, t, q;
    } cases[] = {{2.0, -1.0, 0.5, -0.25}, {2.0, -4.0, 1.0, -3.0}, {2.0, 1.0, -0.5, -0.25}, {2.0, 4.0, -1.0, -3.0},
                 {2.0, 0.0, 0.0, 0.0},    {0.0, 2.0, -1.0, -2.0}, {0.0, -2.0, 1.0, -2.0}, {0.0, 0.0, 1.0, 0.0},
                 {-2.0, 0.0, 1.0, -1.0},  {-2.0, 1.0, -1.0, -2.0}, {-2.0, -1.0, 1.0, -2.0}};
    for (const auto& c : cases) {
        double t = 9, q = 9;
        quad_step_unit(&c.a, &c.b, &t, &q);
        EXPECT_EQ(t, c.t) << c.a << " " << c.b;
        EXPECT_EQ(q, c.q) << c.a << " " << c.b;
    }
    const double a0 = 0.0, lo = -1.0, hi = 2.0;
    for (double b : {-1.0, 0.0, 1.0}) {
        double t = 0.0;
        quad_step_interval(&a0, &b, &lo, &hi, &t);
        EXPECT_EQ(t, b > 0.0 ? lo : hi);
    }
}

// One variable with a lower bound (gap g), no rows; merit slope
// df - mu/g, curvature z/g (no Hessian).
struct OneVar {
    std::vector<double> x{2.0}, xl{0.0}, zl{1.0}, gap{2.0}, df{-3.0}, scmu{1.0}, erh{1.0}, dx{1.0}, dzl{0.0};
    std::vector<int32_t> ixl{1};
    IpmStepData d;
    IpmDirection dir;
    OneVar() {
        IpmBoundView& b = d.b;
        b.n = 1, b.nlo = 1, b.ixl = ixl.data(), b.dgxl = gap.data(), b.zl = zl.data();
        b.scmu = scmu.data(), b.erh = erh.data(), b.emu = 0.0;
        d.x = x.data(), d.xl = xl.data(), d.df = df.data(), d.gamma = 0.9, d.delta = 100.0;
        dir.dx = dx.data(), dir.dzl = dzl.data();
    }
};

TEST(ModelSteps, NewtonStepOfTheTrustRegionLoop) {
    // C = z/g = 0.5, D = -3: t0 = 1 (capped), moving away from the bound.
    OneVar o;
    double ax = 0, as = 0, q = 0;
    stNUxs_T(o.d, o.dir, &ax, &as, &q);
    EXPECT_EQ(ax, 1.0);
    EXPECT_EQ(as, 1.0);
    EXPECT_DOUBLE_EQ(q, 0.25 - 3.0);
    // A radius below N |t0|: delta / N in the search sense.
    o.d.delta = 0.25;
    o.dx[0] = 2.0;  // N = 2; C = 0.5 * 4 = 2, D = -6: t0 = 1
    stNUxs_T(o.d, o.dir, &ax, &as, &q);
    EXPECT_DOUBLE_EQ(ax, 0.125);
    o.df[0] = 6.0;  // D = 12 > 0: t0 = -1, backward; bound 2 / 2 = 1 away
    stNUxs_T(o.d, o.dir, &ax, &as, &q);
    EXPECT_DOUBLE_EQ(ax, -0.125);
    // A zero direction is not limited by the radius (t0 = 1 from a = b = 0).
    o.dx[0] = 0.0;
    stNUxs_T(o.d, o.dir, &ax, &as, &q);
    EXPECT_EQ(ax, 1.0);
    EXPECT_EQ(q, 0.0);
    // A blocking bound: toward it with ratio 2 / 4 = 0.5, gamma 0.9.
    o.d.delta = 100.0;
    o.dx[0] = -4.0;
    o.df[0] = 1.0;  // D = -4 - ..., C = 8: t0 = min(1, 4/8 ...) > 0.45
    o.zl[0] = 0.01;
    stNUxs_T(o.d, o.dir, &ax, &as, &q);
    EXPECT_DOUBLE_EQ(ax, 0.9 * 0.5);
}

TEST(ModelSteps, NewtonStepOfThePrimalDualLoop) {
    OneVar o;
    o.d.nyu = 0.0;
    double ax = 7, as = 7, q = 0;
    int32_t status = 1;
    stNUxs_P(o.d, o.dir, &ax, &as, &q, &status);
    EXPECT_EQ(status, 1);
    EXPECT_EQ(ax, 7.0);  // ended after the upper limit
    status = 0;
    o.zl[0] = 0.0;  // C = 0: no curvature, ipmmqv 0
    stNUxs_P(o.d, o.dir, &ax, &as, &q, &status);
    EXPECT_EQ(q, 1.0);
    o.d.ipmmqv = 1;
    o.d.ipmmst = 1;
    stNUxs_P(o.d, o.dir, &ax, &as, &q, &status);
    // C = 0, D = -3: the upper end, which the dual step puts at gamma (its
    // factor applies also when nothing blocks).
    EXPECT_DOUBLE_EQ(ax, 0.9);
    EXPECT_DOUBLE_EQ(q, -2.7);
    o.zl[0] = 1.0;
    o.d.ipmmst = 0;
    o.df[0] = 3.0;  // C > 0, D = 3 > 0: same sign, q = 1
    stNUxs_P(o.d, o.dir, &ax, &as, &q, &status);
    EXPECT_EQ(q, 1.0);
}

TEST(ModelSteps, SecondDirectionOfTheTrustRegionLoop) {
    OneVar o;
    o.df[0] = 1.0;  // D = 1 > eps: warned and taken as 0
    double ax = 0, as = 0, q = 0;
    int32_t status = -1;
    const std::string out = stdout_of([&] { stLPxs_T(o.d, o.dir, &ax, &as, &q, &status); });
    EXPECT_EQ(out.rfind("stLPxs: Warning dF(x^lp)     = ", 0), 0u) << out;
    EXPECT_NE(out.find(" positive."), std::string::npos);
    EXPECT_EQ(ax, 0.0);  // C = 0.5, D = 0: the model minimiser 0
    EXPECT_EQ(q, 0.0);
    EXPECT_EQ(status, 0);
    // A point outside its bound (gap -1) moving further out: the bound step
    // is negative, the model change positive: status 10.
    o.gap[0] = -1.0;
    o.dx[0] = -1.0;
    o.df[0] = 2.0;  // D = -2 with the direction -1
    stLPxs_T(o.d, o.dir, &ax, &as, &q, &status);
    EXPECT_LT(ax, 0.0);
    EXPECT_GT(q, 0.0);
    EXPECT_EQ(status, 10);
}

TEST(ModelSteps, SecondDirectionOfThePrimalDualLoop) {
    OneVar o;
    double ax = 7, as = 7, q = 0;
    int32_t status = 1;
    stLPxs_P(o.d, o.dir, &ax, &as, &q, &status);
    EXPECT_EQ(status, 1);
    EXPECT_EQ(ax, 7.0);
    // C = 0.5, D = -3: the minimiser 6 is cut at the upper limit gamma.
    status = 0;
    stLPxs_P(o.d, o.dir, &ax, &as, &q, &status);
    EXPECT_DOUBLE_EQ(ax, 0.9);
    EXPECT_DOUBLE_EQ(q, 0.25 * 0.81 - 2.7);
    EXPECT_EQ(status, 0);
    // D > 0 on [0, U]: t = 0, no change predicted; the warning is printed.
    o.df[0] = 1.0;
    const std::string out = stdout_of([&] { stLPxs_P(o.d, o.dir, &ax, &as, &q, &status); });
    EXPECT_EQ(out.rfind("[LP] stLPxs: Warning dF(x^lp) = ", 0), 0u) << out;
    EXPECT_EQ(ax, 0.0);
    EXPECT_EQ(q, 0.0);
}

TEST(ModelSteps, InitialRadiusAndPenaltyUpdate) {
    OneVar o;
    const std::vector<double> tiny{1e-9}, big{3.0}, zero{0.0};
    IpmDirection lp, nw;
    lp.dx = tiny.data(), lp.dzl = zero.data();
    nw.dx = big.data(), nw.dzl = big.data();
    const int32_t off = 0, on = 1;
    const double delr0 = 2.0;
    double delta = 0.0;
    init_delta_T(o.d.b, lp, nw, &off, &delr0, &delta);
    EXPECT_EQ(delta, 1e-6);
    init_delta_T(o.d.b, lp, nw, &on, &delr0, &delta);
    EXPECT_DOUBLE_EQ(delta, 6.0);
    init_delta_P(o.d.b, lp, nw, &on, &delr0, &delta);
    EXPECT_DOUBLE_EQ(delta, 2.0 * std::sqrt(18.0));

    const int32_t m = 3, lgmax = 2;
    const double rhomin = 0.5, rhofac = 2.0;
    const std::vector<double> y{1.0, -3.0, 0.1}, dely{0.0, 1.0, 0.0};
    std::vector<double> rho{10.0, 1.0, 0.2};
    int32_t imup = 0, large = 0, irup = -1;
    double rhomax = 0.0;
    penalty_update(&m, &imup, &lgmax, &large, &rhomax, &rhomin, &rhofac, y.data(), dely.data(), rho.data(), &irup);
    EXPECT_EQ(rho, (std::vector<double>{10.0, 4.0, 0.2}));  // only row 2: q 2 > 1
    EXPECT_EQ(irup, 1);
    EXPECT_EQ(rhomax, 4.0);
    EXPECT_EQ(large, 0);
    imup = 1;  // every row, a larger rho lowered
    penalty_update(&m, &imup, &lgmax, &large, &rhomax, &rhomin, &rhofac, y.data(), dely.data(), rho.data(), &irup);
    EXPECT_EQ(rho, (std::vector<double>{2.0, 4.0, 0.5}));
    EXPECT_EQ(irup, 3);
    imup = 0;
    rho = {10.0, 10.0, 10.0};
    for (int k = 0; k < 2; ++k) {  // quiet iterations
        penalty_update(&m, &imup, &lgmax, &large, &rhomax, &rhomin, &rhofac, y.data(), dely.data(), rho.data(),
                       &irup);
        EXPECT_EQ(irup, 0);
        EXPECT_EQ(rhomax, 0.5);
    }
    EXPECT_EQ(large, 2);
    penalty_update(&m, &imup, &lgmax, &large, &rhomax, &rhomin, &rhofac, y.data(), dely.data(), rho.data(), &irup);
    EXPECT_EQ(rho, (std::vector<double>{2.0, 4.0, 0.5}));
    EXPECT_EQ(large, 0);
}

}  // namespace
