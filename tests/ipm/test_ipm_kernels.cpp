// The interior-point kernels: iteration-log frame, IE status stack, the
// exterior-tolerant weights, bound lists and slack starts, residuals and
// measures.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "io/result_file.h"
#include "ipm/ipm_kernels.h"
#include "kelvo/progress_marks.h"
#include "prep/calc_params.h"

namespace {

TEST(IterationLog, FifteenIterationsShowEveryFifthValue) {
    testing::internal::CaptureStdout();
    itlog_begin();
    for (int32_t k = 1; k <= 15; ++k) {
        const double r = 1.0 / k;
        itlog_residual(&k, &r);
    }
    const int32_t level = 1;
    const double last = 1e-9;
    itlog_end(&level, &last);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "<iteration begin>\n    res=1.0e+00 .... 1.7e-01 .... 9.1e-02 .... 1.0e-09 \n<iteration end>\n");
    testing::internal::CaptureStdout();
    const int32_t quiet = 2;
    itlog_close(&level);
    itlog_close(&quiet);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "\n<iteration end>\n<iteration end>\n");
}

TEST(IterationLog, ADotAtColumn78BreaksTheLine) {
    progress_column = 77;
    const int32_t itn = 3;
    const double r = 0.0;
    testing::internal::CaptureStdout();
    itlog_residual(&itn, &r);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "\n        .");
}

TEST(IeStatus, StackHoldsFourAndStextrNeedsItEmpty) {
    const int32_t two = 2, zero = 0;
    stextr(&two);
    EXPECT_EQ(ie_status_on(), 1);
    pushIEStatus(0);
    EXPECT_EQ(baseIEStatus(), 1);
    EXPECT_EQ(ie_status_on(), 0);
    for (int k = 0; k < 3; ++k) pushIEStatus(1);
    EXPECT_EQ(ie_stack_depth(), 4);
    EXPECT_EXIT(pushIEStatus(0), testing::ExitedWithCode(1), "");
    // A solve that starts with saved entries is an internal fault: status 1.
    EXPECT_EXIT(stextr(&zero), testing::ExitedWithCode(1), "");
    for (int k = 0; k < 4; ++k) popIEStatus();
    EXPECT_EQ(currentIEStatus(), 1);
    EXPECT_EXIT(popIEStatus(), testing::ExitedWithCode(1), "");
    stextr(&zero);
    EXPECT_EQ(currentIEStatus(), 0);
}

TEST(IeStatus, WeightAndSlopeKeepTheirDigits) {
    for (double b : {-3.0, 0.5, 2.0, 1e6}) {
        const double a = 1.5;
        EXPECT_NEAR(ieWeight(&a, &b), 1.0 - b / std::sqrt(a * a + b * b), 1e-15) << b;
    }
    // b >> |a|: 1 - b / sqrt(a^2 + b^2) ~ a^2 / (2 b^2), lost by the plain formula.
    const double a = 1e-6, b = 1.0;
    EXPECT_NEAR(ieWeight(&a, &b) / 5e-13, 1.0, 1e-9);
    const double zero = 0.0;
    EXPECT_EQ(ieWeight(&a, &zero), 1.0);
    const double c = 3.0, tiny = 1e-12, pos = 2.0, neg = -2.0, bb = 5.0;
    EXPECT_NEAR(ieSlope(&pos, &bb, &c, &tiny), bb, 1e-12);
    EXPECT_NEAR(ieSlope(&neg, &bb, &c, &tiny), c - bb, 1e-12);
    const double d = 1.0;
    EXPECT_NEAR(ieSlope(&pos, &bb, &c, &d), 1.5 + 3.5 * 2.0 / std::sqrt(5.0), 1e-15);
}

TEST(BoundLists, ListsFollowTheClassesAndAMismatchStops) {
    int32_t nl = 2, nu = 1, nlu = 2, nlo = 4, nup = 3, nf = 1, me = 1, ml = 1, mu = 0, mlu = 1, mlo = 2, mup = 1,
            mi = 2, status = 0;
    std::vector<int32_t> ixl(4), ixu(3), isl(2), isu(1);
    stixs(&nl, &nu, &nlu, &nlo, &nup, &nf, &me, &ml, &mu, &mlu, &mlo, &mup, &mi, ixl.data(), ixu.data(),
          isl.data(), isu.data(), &status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(ixl, (std::vector<int32_t>{1, 2, 4, 5}));
    EXPECT_EQ(ixu, (std::vector<int32_t>{3, 4, 5}));
    EXPECT_EQ(isl, (std::vector<int32_t>{1, 2}));
    EXPECT_EQ(isu, (std::vector<int32_t>{2}));

    nlo = 5;
    std::vector<int32_t> ixl2(6, -7), ixu2(3, -7);
    testing::internal::CaptureStdout();
    stixs(&nl, &nu, &nlu, &nlo, &nup, &nf, &me, &ml, &mu, &mlu, &mlo, &mup, &mi, ixl2.data(), ixu2.data(),
          isl.data(), isu.data(), &status);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "stixs:Impossible. (nlo,ip-1)(         5,         4)\n");
    EXPECT_EQ(status, 10);
    EXPECT_EQ(ixu2, (std::vector<int32_t>(3, -7)));
}

TEST(BoundLists, SlackStartsInsideTheirBoundsUnlessIeCopies) {
    const double saved = calcprm::epsivr;
    calcprm::epsivr = 0.1;
    const int32_t m = 4, ml = 1, mu = 1, mlu = 2, off = 0, two = 2;
    // Rows: lower 0 (value -5), upper 10 (value 50), [0, 1e-3] (value 7), [0, 10] (value 5).
    const std::vector<double> g{-5.0, 50.0, 7.0, 5.0}, gl{0.0, 0.0, 0.0}, gu{10.0, 1e-3, 10.0};
    std::vector<double> s(4);
    stextr(&off);
    inits(&m, &ml, &mu, &mlu, g.data(), gl.data(), gu.data(), s.data());
    EXPECT_DOUBLE_EQ(s[0], 0.1);   // pushed to gl + eps
    EXPECT_DOUBLE_EQ(s[1], 9.0);   // gu - eps * |gu|
    EXPECT_DOUBLE_EQ(s[2], 5e-4);  // crossing push-ins: the midpoint
    EXPECT_DOUBLE_EQ(s[3], 5.0);   // inside: the value
    stextr(&two);
    inits(&m, &ml, &mu, &mlu, g.data(), gl.data(), gu.data(), s.data());
    EXPECT_EQ(s, g);
    stextr(&off);
    calcprm::epsivr = saved;
}

TEST(Residuals, ComplementarityGapsAndMeasures) {
    // Two variables: x1 >= 1 (gap 2, z 3), x2 <= 4 (gap -1, z 2); one slack
    // row s >= 0 (gap 0.5, w 4).
    const int32_t highr = 0, n = 2, m = 1, nlo = 1, nup = 1, mlo = 1, mup = 0, mi = 1, off = 0;
    std::vector<int32_t> ixl{1}, ixu{2}, isl{1}, isu{1};
    std::vector<double> xl{1.0}, xu{4.0}, gl{0.0}, gu{0.0}, x{3.0, 5.0}, zl{3.0}, zu{2.0}, s{0.5}, wl{4.0}, wu{0.0};
    std::vector<double> dgxl(1), dgxu(1), dgsl(1), dgsu(1), rcx(2), rcs(1);
    std::vector<double> erh{0.0, 0.0, 0.0}, scmu{1.0, 1.0, 1.0};
    double rcxnm = 0.0, rcsnm = 0.0, mu = 0.0;
    stextr(&off);
    setrc(&highr, &n, &m, &nlo, &nup, &mlo, &mup, &mi, erh.data(), scmu.data(), nullptr, ixl.data(), ixu.data(),
          isl.data(), isu.data(), xl.data(), xu.data(), gl.data(), gu.data(), x.data(), zl.data(), zu.data(),
          s.data(), wl.data(), wu.data(), &mu, dgxl.data(), dgxu.data(), dgsl.data(), dgsu.data(), rcx.data(),
          &rcxnm, rcs.data(), &rcsnm);
    EXPECT_EQ(dgxl[0], 2.0);
    EXPECT_EQ(dgxu[0], -1.0);
    EXPECT_EQ(rcx, (std::vector<double>{6.0, -2.0}));  // mu 0: plain products
    EXPECT_EQ(rcs[0], 2.0);
    EXPECT_EQ(rcxnm, 8.0);

    mu = 0.5;
    setrc(&highr, &n, &m, &nlo, &nup, &mlo, &mup, &mi, erh.data(), scmu.data(), nullptr, ixl.data(), ixu.data(),
          isl.data(), isu.data(), xl.data(), xu.data(), gl.data(), gu.data(), x.data(), zl.data(), zu.data(),
          s.data(), wl.data(), wu.data(), &mu, dgxl.data(), dgxu.data(), dgsl.data(), dgsu.data(), rcx.data(),
          &rcxnm, rcs.data(), &rcsnm);
    EXPECT_EQ(rcx, (std::vector<double>{5.5, -2.5}));

    // Equality residual: one equality row g = 3 against 1, one inequality against s.
    const int32_t m2 = 2, me = 1, mi1 = 1;
    const std::vector<double> gi{3.0, 1.0}, ge{1.0}, sl{1.5};
    std::vector<double> re(2);
    double renm = 0.0;
    ipm_eq_residual(&m2, &me, &mi1, gi.data(), ge.data(), sl.data(), re.data(), &renm);
    EXPECT_EQ(re, (std::vector<double>{2.0, -0.5}));
    EXPECT_EQ(renm, 2.5);

    // Measures: gap = 6 - 2 + 2 = 6 over 3 bounds, xsvio 1 from the negative gap.
    const std::vector<double> df{3.0, -1.0};
    double rlxnm = 8.0, rlsnm = 2.0, renm0 = 0.0, gnom = 0.0, vg = 0.0, vl = 0.0, ve = 0.0, xsvio = 0.0;
    const int32_t ipmflg = 0;
    set_output_level(1);
    ipm_kkt_measures(&ipmflg, &n, &nlo, &nup, &m2, &mlo, &mup, &mi, zl.data(), zu.data(), wl.data(), wu.data(),
                     dgxl.data(), dgxu.data(), dgsl.data(), dgsu.data(), df.data(), &rlxnm, &rlsnm, &renm, &renm0,
                     erh.data(), IpmSdpItems(), &gnom, &vg, &vl, &ve, &xsvio);
    EXPECT_EQ(gnom, 3.0);
    EXPECT_EQ(xsvio, 1.0);
    EXPECT_DOUBLE_EQ(vg, 1.0 + 6.0 / 3.0);
    EXPECT_DOUBLE_EQ(vl, 8.0 / 4.0 + 2.0);
    EXPECT_DOUBLE_EQ(ve, 2.5 / 2.0);

    // The exterior-tolerant form: gap -1 with erh - z = 5 contributes 1 and
    // raises the running maximum to 1.
    const int32_t ie = 2;
    erh = {0.0, 7.0, 0.0};
    ipm_kkt_measures(&ie, &n, &nlo, &nup, &m2, &mlo, &mup, &mi, zl.data(), zu.data(), wl.data(), wu.data(),
                     dgxl.data(), dgxu.data(), dgsl.data(), dgsu.data(), df.data(), &rlxnm, &rlsnm, &renm, &renm0,
                     erh.data(), IpmSdpItems(), &gnom, &vg, &vl, &ve, &xsvio);
    EXPECT_DOUBLE_EQ(vg, (6.0 + 1.0 + 2.0) / 3.0 + 1.0);

    // No bounds at all: gnom 1, xsvio 0, vg 0.
    const int32_t none = 0;
    ipm_kkt_measures(&ipmflg, &none, &none, &none, &none, &none, &none, &none, nullptr, nullptr, nullptr, nullptr,
                     nullptr, nullptr, nullptr, nullptr, nullptr, &rlxnm, &rlsnm, &renm, &renm0, nullptr,
                     IpmSdpItems(), &gnom, &vg, &vl, &ve, &xsvio);
    EXPECT_EQ(gnom, 1.0);
    EXPECT_EQ(xsvio, 0.0);
    EXPECT_EQ(vg, 0.0);
}

TEST(Residuals, SlackResidualWithinTheRoundingOfLargeMultipliersIsNone) {
    // One equality row (its y first, not a slack row), then two inequality
    // rows: row 1 with a lower side whose multiplier wl is y's next double,
    // row 2 with an upper side, its rls a real residual r. tol 1e-8.
    const double big = 8.75e8, next = std::nextafter(big, 2 * big);
    const std::vector<int32_t> isl{1}, isu{2};
    const struct {
        const char* what;
        double y1, wl, y2, wu, past;  // past < 0: the plain sum
    } cases[] = {
        // An ulp of 8.75e8 (1.2e-7) alone is above the tolerance: gone.
        {"multipliers near 1e9, an ulp apart, and a residual of 1e-3", big, next, 1.0, 1.0 + 1e-3, 1e-3},
        {"the same with a residual of 10 on the big row", big, big - 10.0, 1.0, 1.0, 10.0},
        // Multipliers near 1: their rounding is far below the tolerance, and
        // the measure stays the plain sum to the last bit.
        {"multipliers near 1, an ulp apart", 1.0, std::nextafter(1.0, 2.0), 1.0, 1.0 + 1e-3, -1.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<double> y{5.0, c.y1, c.y2}, wl{c.wl}, wu{c.wu};
        const std::vector<double> rls{c.y1 - c.wl, c.y2 - c.wu};
        const double plain = std::fabs(rls[0]) + std::fabs(rls[1]);
        const double got = ipm_slack_residual_past_rounding(1, 2, y.data(), rls.data(), 1, isl.data(), wl.data(), 1,
                                                            isu.data(), wu.data(), 1e-8);
        if (c.past < 0.0)
            EXPECT_EQ(got, plain);
        else
            EXPECT_NEAR(got, c.past, 1e-6 * c.past);
        EXPECT_LE(got, plain);
    }
    // A missing multiplier array leaves the plain sum; no rows, nothing.
    const std::vector<double> y{5.0, big, 1.0}, rls{-1e-7, 1e-3};
    EXPECT_EQ(ipm_slack_residual_past_rounding(1, 2, y.data(), rls.data(), 1, isl.data(), nullptr, 0, nullptr,
                                               nullptr, 1e-8),
              1e-7 + 1e-3);
    EXPECT_EQ(ipm_slack_residual_past_rounding(1, 0, y.data(), nullptr, 0, nullptr, nullptr, 0, nullptr, nullptr,
                                               1e-8),
              0.0);
}

TEST(Residuals, IeComplementarityUsesTheBoundWeight) {
    // IE on, mu 0: R = |d|; a negative gap d = -2 with z = 1, erh = 3:
    // residual = 2 * 1 - 1/2 (2 + 2) * 3 = -4.
    const int32_t two = 2, highr = 0, n = 1, m = 0, one = 1, zero = 0;
    std::vector<int32_t> ixl{1};
    std::vector<double> xl{1.0}, x{-1.0}, zl{1.0}, erh{3.0}, scmu{1.0}, dg(1), rc(1);
    double mu = 0.0, nm = 0.0, snm = 0.0;
    stextr(&two);
    setrc(&highr, &n, &m, &one, &zero, &zero, &zero, &zero, erh.data(), scmu.data(), nullptr, ixl.data(), nullptr,
          nullptr, nullptr, xl.data(), nullptr, nullptr, nullptr, x.data(), zl.data(), nullptr, nullptr, nullptr,
          nullptr, &mu, dg.data(), nullptr, nullptr, nullptr, rc.data(), &nm, nullptr, &snm);
    EXPECT_DOUBLE_EQ(rc[0], -4.0);
    const int32_t off = 0;
    stextr(&off);
}

}  // namespace
