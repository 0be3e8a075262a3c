// The work-store forms of the Newton-list kernels.
#include <gtest/gtest.h>

#include <vector>

#include "ipm/newton_list_entries.h"
#include "prep/calc_params.h"
#include "prep/eval_core.h"
#include "prep/work_views.h"
#include "work_store_fixture.h"

namespace {

TEST(NewtonListEntries, HessAbsDiagFromTheWorkStore) {
    ipm_test::WorkStore ws;
    ws.i("n", 3);
    ws.i("neh", 3);
    ws.ia("j2h", {1, 3, 4, 4});  // column 1: rows 1, 2; column 2: row 2
    ws.ia("j1h", {1, 2, 2});
    ws.da("ah", {-2.0, 9.0, 3.0});
    ws.i("neq", 2);
    // Column 3: position (3, 3) with an objective term -1 and a row-1 term 0.5,
    // position (1, 3) off the diagonal.
    ws.ia("j2q", {1, 1, 1, 3});
    ws.ia("j1q", {3, 1});
    ws.ia("ipq", {1, 3, 4});
    ws.ia("iq", {0, 1, 0});
    ws.da("aq", {-1.0, 0.5, 7.0});
    const int saved = calcprm::iquas;
    calcprm::iquas = 0;
    const int32_t gx = calc_sizes.mghx, gy = calc_sizes.mghy;
    int32_t mgx = 41, mgy = 42;
    calc_sizes.mghx = mgx, calc_sizes.mghy = mgy;  // current: no update
    const double x[3] = {0, 0, 0}, y[1] = {-4.0};
    double d[3] = {9, 9, 9};
    int32_t mi = 0, md = 0, ier = -1;
    ipm::hess_abs_diag_entry(&mgx, x, &mgy, y, d, &mi, &md, nullptr, nullptr, &ier);
    EXPECT_EQ(ier, 0);
    EXPECT_DOUBLE_EQ(d[0], 2.0);
    EXPECT_DOUBLE_EQ(d[1], 3.0);
    EXPECT_DOUBLE_EQ(d[2], 1.0 + 2.0);  // |-1| + |-4 * 0.5|
    calcprm::iquas = 1;  // not exact: the quadratic terms do not count
    ipm::hess_abs_diag_entry(&mgx, x, &mgy, y, d, &mi, &md, nullptr, nullptr, &ier);
    EXPECT_DOUBLE_EQ(d[2], 0.0);
    calcprm::iquas = saved;
    calc_sizes.mghx = gx, calc_sizes.mghy = gy;
}

TEST(NewtonListEntries, LinearPartUpdateSkipsConstantsAndNeedsElements) {
    ipm_test::WorkStore ws;
    ws.i("m", 2);
    int* nel = ws.i("nel", 3);
    ws.ia("il", {1, 1, 3, 4});  // row 0 empty, row 1: entries 1, 2, row 2: entry 3
    ws.ia("jl", {2, 0, 1});     // column 0: the row constant
    ws.da("al", {3.0, 100.0, -1.0});
    const double v[2] = {5.0, 2.0}, alpha = 0.5;
    double w[2] = {1.0, 1.0};
    ipm::linear_part_update(&alpha, v, w);
    EXPECT_DOUBLE_EQ(w[0], 1.0 + 0.5 * 3.0 * 2.0);
    EXPECT_DOUBLE_EQ(w[1], 1.0 + 0.5 * -1.0 * 5.0);
    *nel = 0;
    ipm::linear_part_update(&alpha, v, w);
    EXPECT_DOUBLE_EQ(w[0], 4.0);
}

TEST(NewtonListEntries, UnscaledPointPlacesModelValues) {
    const EvalCore saved = eval_core;
    // iw: iprc at 1 (n 2); dw: scvc at 1, sftvar at 3.
    std::vector<int32_t> iw = {3, 1};
    std::vector<double> dw = {2.0, 4.0, 10.0, -1.0};
    eval_core.n = 2, eval_core.nvar = 3, eval_core.iprc = 1, eval_core.scvc = 1, eval_core.sftvar = 3;
    const double x[2] = {6.0, 8.0};
    double out[3] = {0.0, 0.0, 0.0};
    const int32_t itn = 4;
    ipm::unscaled_point_entry(&itn, x, out, iw.data(), dw.data());
    EXPECT_DOUBLE_EQ(out[2], 6.0 / 2.0 + 10.0);
    EXPECT_DOUBLE_EQ(out[0], 8.0 / 4.0 - 1.0);
    EXPECT_DOUBLE_EQ(out[1], 0.0);
    eval_core = saved;
}

}  // namespace
