// The work-store forms of the Newton-list kernels.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "io/result_file.h"
#include "ipm/newton_list_entries.h"
#include "ipm/newton_lists.h"
#include "prep/calc_params.h"
#include "prep/eval_core.h"
#include "prep/work_views.h"
#include "work_store_fixture.h"

namespace {

// The diagonal is built from two sources, the stored Hessian columns and the quadratic terms.
// Magnitudes are summed term by term, so terms of opposite sign cannot cancel.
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
    // The first position is (3, 3) and owns terms 1 and 2; the second is (1, 3) and owns term 3,
    // whose 7 must not reach the result.
    ws.ia("j1q", {3, 1});
    ws.ia("ipq", {1, 3, 4});
    // An entry 0 marks an objective term, which counts with weight 1; an entry r takes the
    // multiplier of row r, here y = -4.
    ws.ia("iq", {0, 1, 0});
    ws.da("aq", {-1.0, 0.5, 7.0});
    // The mode and the counters are globals shared with other tests, so they are saved here and
    // put back at the end.
    const int saved = calcprm::iquas;
    calcprm::iquas = 0;
    const int32_t gx = calc_sizes.mghx, gy = calc_sizes.mghy;
    int32_t mgx = 41, mgy = 42;
    calc_sizes.mghx = mgx, calc_sizes.mghy = mgy;  // current: no update
    const double x[3] = {0, 0, 0}, y[1] = {-4.0};
    // The 9s must be gone afterwards: the kernel overwrites d and does not add to it.
    double d[3] = {9, 9, 9};
    int32_t mi = 0, md = 0, ier = -1;
    // The null workspace pointers go with the matching counters: no update runs that would need
    // them.
    ipm::hess_abs_diag_entry(&mgx, x, &mgy, y, d, &mi, &md, nullptr, nullptr, &ier);
    EXPECT_EQ(ier, 0);
    EXPECT_DOUBLE_EQ(d[0], 2.0);
    EXPECT_DOUBLE_EQ(d[1], 3.0);
    EXPECT_DOUBLE_EQ(d[2], 1.0 + 2.0);  // |-1| + |-4 * 0.5|
    calcprm::iquas = 1;  // not exact: the quadratic terms do not count
    ipm::hess_abs_diag_entry(&mgx, x, &mgy, y, d, &mi, &md, nullptr, nullptr, &ier);
    // Column 3 has no stored Hessian entry, so without the quadratic terms its sum is 0.
    EXPECT_DOUBLE_EQ(d[2], 0.0);
    calcprm::iquas = saved;
    calc_sizes.mghx = gx, calc_sizes.mghy = gy;
}

// The update adds alpha times the linear part of each row to w. Column 0 marks a row constant,
// which does not belong to the product.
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
    // 1 + 0.5 * 3 * 2 = 4; had the constant 100 been counted, the result would be far larger.
    EXPECT_DOUBLE_EQ(w[0], 1.0 + 0.5 * 3.0 * 2.0);
    EXPECT_DOUBLE_EQ(w[1], 1.0 + 0.5 * -1.0 * 5.0);
    *nel = 0;
    ipm::linear_part_update(&alpha, v, w);
    // With nel = 0 the second call adds nothing, so w keeps the 4.0 of the first.
    EXPECT_DOUBLE_EQ(w[0], 4.0);
}

// Each solver value is divided by its scale, shifted, and written to the model position that the
// index list names. Position 3 receives 6 / 2 + 10 = 13.
TEST(NewtonListEntries, UnscaledPointPlacesModelValues) {
    // The whole core is copied, so one assignment at the end restores the fields set below.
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
    // Model variable 2 is not in the index list, so its slot keeps the value it had.
    EXPECT_DOUBLE_EQ(out[1], 0.0);
    eval_core = saved;
}

TEST(NewtonListEntries, HessnlFillsTheListFromTheWorkStore) {
    ipm_test::WorkStore ws;
    ws.i("n", 2);
    int* neh = ws.i("neh", 3);
    ws.ia("j2h", {1, 3, 4});  // column 1: rows 1, 2; column 2: row 2
    ws.ia("j1h", {1, 2, 2});
    ws.da("ah", {4.0, -1.0, 5.0});
    // The capacity equals the three stored entries, so the list just fits.
    ws.i("nhnmx1", 3);
    std::vector<int>& r = ws.ia("ihrw1", {0, 0, 0});
    std::vector<int>& c = ws.ia("jhcl1", {0, 0, 0});
    std::vector<double>& h = ws.da("hnl1", {0, 0, 0});
    const int32_t gx = calc_sizes.mghx, gy = calc_sizes.mghy;
    int32_t mgx = 3, mgy = 4, mi = 0, md = 0, st = 0;
    // The counters match the stamps passed in, so the stored Hessian is used as it is and null
    // workspace is enough.
    calc_sizes.mghx = mgx, calc_sizes.mghy = mgy;
    const double x[2] = {0, 0}, y[1] = {0};
    ipm::hessnl(&mgx, x, &mgy, y, &mi, &md, nullptr, nullptr, &st);
    EXPECT_EQ(st, 0);
    EXPECT_EQ(r, (std::vector<int>{1, 2, 2}));
    EXPECT_EQ(c, (std::vector<int>{1, 1, 2}));
    EXPECT_EQ(h, (std::vector<double>{4.0, -1.0, 5.0}));
    *neh = 0;  // no stored entries: the list stays as it is, status 0
    // The list is cleared first, because otherwise the entries of the first call would hide
    // whether the second one wrote anything.
    r.assign(3, 0);
    ipm::hessnl(&mgx, x, &mgy, y, &mi, &md, nullptr, nullptr, &st);
    EXPECT_EQ(st, 0);
    EXPECT_EQ(r, (std::vector<int>{0, 0, 0}));
    calc_sizes.mghx = gx, calc_sizes.mghy = gy;
}

// A core whose gradient update fails (difference gradients have no
// routine in this build) unless the stamp is current.
struct CoreScope {
    // Both initialisers run before the constructor body, so they capture the globals before it
    // overwrites them.
    EvalCore saved = eval_core;
    int ifdf = calcprm::ifdf, level = get_output_level();
    CoreScope() {
        eval_core = EvalCore{};
        eval_core.mggnx = -1, eval_core.mgfnx = 5;
        // The offsets count from 1, so each points to the start of the small zeroed arrays that
        // the test passes.
        eval_core.iprc = eval_core.ipfc = eval_core.ipfr = eval_core.khess = eval_core.ig = eval_core.jg = 1;
        eval_core.iarw0 = eval_core.jacl0 = eval_core.iwf = eval_core.scvc = eval_core.scvr = 1;
        eval_core.sftvar = eval_core.xorg = eval_core.fnl0 = eval_core.ag = eval_core.anl0 = eval_core.dwf = 1;
        calcprm::ifdf = 2;
        set_output_level(2);
    }
    // The destructor puts back all three globals when the test body ends, so a forced failure
    // cannot affect later tests.
    ~CoreScope() {
        eval_core = saved;
        calcprm::ifdf = ifdf;
        set_output_level(level);
    }
};

TEST(NewtonListEntries, Clanl1EntryListsRowsAndTracesAFailedUpdate) {
    CoreScope core;
    ipm_test::WorkStore ws;
    ws.i("m", 2);
    ws.i("neg", 4);
    // The pointers begin with row 0, the objective, whose entry 9.0 must be left out of the list.
    ws.ia("ig", {1, 2, 4, 5});  // row 0: entry 1 (not listed); row 1: 2, 3; row 2: 4
    ws.ia("jg", {1, 1, 3, 2});
    ws.da("ag", {9.0, 1.5, -2.0, 7.0});
    // Three places are enough for the four stored entries because the one of row 0 is skipped.
    ws.i("nanmx1", 3);
    std::vector<int>& r = ws.ia("iarw1", {0, 0, 0});
    std::vector<int>& c = ws.ia("jacl1", {0, 0, 0});
    std::vector<double>& a = ws.da("anl1", {0, 0, 0});
    std::vector<int32_t> iw(4, 0);
    std::vector<double> dw(4, 0.0);
    const double x[3] = {0, 0, 0};
    int32_t stamp = 5, st = 0;
    eval_core.mggx = stamp;  // current: no update
    ipm::clanl1_entry(&stamp, x, iw.data(), dw.data(), &st);
    EXPECT_EQ(st, 0);
    EXPECT_EQ(r, (std::vector<int>{1, 1, 2}));
    EXPECT_EQ(c, (std::vector<int>{1, 3, 2}));
    EXPECT_EQ(a, (std::vector<double>{1.5, -2.0, 7.0}));
    // The stamp 5 no longer matches, so the entry has to update the gradient first, and that
    // update fails.
    eval_core.mggx = -1;
    r.assign(3, 0);
    testing::internal::CaptureStdout();
    ipm::clanl1_entry(&stamp, x, iw.data(), dw.data(), &st);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(st, 10);
    EXPECT_NE(out.find("clanl1: Error in grupdt"), std::string::npos) << out;
    // After a failed update the list is not filled: the cleared entries stay 0 although old values
    // are still stored.
    EXPECT_EQ(r, (std::vector<int>{0, 0, 0}));
}

}  // namespace
