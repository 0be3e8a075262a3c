// The Hessian update: unchanged stamps, the exact Hessian scattered into
// its pattern, the damped dense and diagonal BFGS updates, the one-time
// rescaling and the limited-memory diagonal.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "../prep/kernel_test_util.h"
#include "ipm/hessian_update.h"
#include "prep/calc_params.h"
#include "prep/core_settings.h"
#include "prep/eval_core.h"
#include "prep/prep_driver.h"
#include "prep/work_views.h"
#include "sparse/dense_vector.h"
#include "work_store_fixture.h"

namespace {

using Mat = std::vector<std::vector<double>>;

double dotv(const std::vector<double>& a, const std::vector<double>& b) {
    double t = 0.0;
    for (size_t i = 0; i < a.size(); ++i) t += a[i] * b[i];
    return t;
}

std::vector<double> mul(const Mat& B, const std::vector<double>& v) {
    std::vector<double> out(v.size(), 0.0);
    for (size_t i = 0; i < v.size(); ++i)
        for (size_t j = 0; j < v.size(); ++j) out[i] += B[i][j] * v[j];
    return out;
}

// One damped BFGS step on a dense matrix; answers r.
std::vector<double> dense_bfgs(Mat& B, const std::vector<double>& s, const std::vector<double>& y, double gq) {
    const std::vector<double> bs = mul(B, s);
    const double sbs = dotv(s, bs), sy = dotv(s, y);
    const double th = sy >= gq * sbs ? 1.0 : (1.0 - gq) * sbs / (sbs - sy);
    std::vector<double> r(s.size());
    for (size_t i = 0; i < s.size(); ++i) r[i] = th * y[i] + (1.0 - th) * bs[i];
    const double sr = dotv(s, r);
    for (size_t i = 0; i < s.size(); ++i)
        for (size_t j = 0; j < s.size(); ++j) B[i][j] += -bs[i] * bs[j] / sbs + r[i] * r[j] / sr;
    return r;
}

Mat scaled_identity(int n, double t) {
    Mat B(static_cast<size_t>(n), std::vector<double>(static_cast<size_t>(n), 0.0));
    for (int i = 0; i < n; ++i) B[static_cast<size_t>(i)][static_cast<size_t>(i)] = t;
    return B;
}

// A quasi-Newton set-up on n variables. Without linear or quadratic lists
// the gradient of the Lagrangian is 0, so the difference formed by hsupdt
// is minus the saved gradient: the test stores -d to get the difference d.
class HsupdtTest : public testing::Test {
protected:
    static constexpr int n = 3;
    ipm_test::WorkStore store;
    std::vector<double> H, s, y, bs, r, S, Y, K, kwork;
    std::vector<int32_t> ipvt;
    HsupdtArgs a;
    int32_t mgx = 0, mgy = 0;
    std::vector<double> x = std::vector<double>(n, 0.5), ym = std::vector<double>(1, 0.0);

    void SetUp() override {
        reset_eval_core();
        set_output_level(0);
        store.i("n", n);
        store.i("m", 1);
        coretol::epsmch = 2.2e-16;
        calcprm::theta0 = 2.0;
        calcprm::gqalp = 0.2;
        calcprm::modth = 0;
        calcprm::mkmax = 2;
        calc_sizes.yhfac = 1.0;
        calc_sizes.mghx = calc_sizes.mghy = calc_sizes.mgxqh = -1;
    }
    void TearDown() override {
        calcprm::iquas = 0;
        calc_sizes.mghx = calc_sizes.mghy = calc_sizes.mgxqh = -1;
        set_output_level(0);
    }
    void start(int mode) {
        calcprm::iquas = mode;
        const int mk = calcprm::mkmax;
        H.assign(mode == 1 ? n * (n + 1) / 2 : n, -9.0);
        s.assign(n, 0.0), y.assign(n, 0.0), bs.assign(n, 0.0), r.assign(n, 0.0);
        S.assign(n * mk, 7.0), Y.assign(n * mk, 7.0), K.assign(4 * mk * mk, 7.0), kwork.assign(2 * mk, 7.0);
        ipvt.assign(2 * mk, 0);
        a.n = n, a.m = 1, a.H = H.data(), a.neh = static_cast<int32_t>(H.size());
        a.s = s.data(), a.y = y.data(), a.bs = bs.data(), a.r = r.data();
        a.S = S.data(), a.Y = Y.data(), a.K = K.data(), a.kwork = kwork.data(), a.ipvt = ipvt.data();
        int32_t st = -1;
        mgx = 0;
        ASSERT_EQ(hsupdt(a, &mgx, x.data(), &mgy, ym.data(), &st), 0);
        EXPECT_EQ(st, 0);
    }
    // The step saved before the move (gqsv0's part) and the next call.
    void step(const std::vector<double>& sv, const std::vector<double>& d) {
        calc_sizes.mgxqh = mgx;
        for (int i = 0; i < n; ++i) s[i] = sv[static_cast<size_t>(i)], y[i] = -d[static_cast<size_t>(i)];
        ++mgx;
        int32_t st = -1;
        hsupdt(a, &mgx, x.data(), &mgy, ym.data(), &st);
        EXPECT_EQ(st, 0);
    }
};

TEST_F(HsupdtTest, UnchangedStampsDoNothing) {
    start(2);
    EXPECT_EQ(H, std::vector<double>(n, 2.0));
    H.assign(n, 5.0);
    int32_t st = 0;
    hsupdt(a, &mgx, x.data(), &mgy, ym.data(), &st);
    EXPECT_EQ(H, std::vector<double>(n, 5.0));
}

TEST_F(HsupdtTest, DiagonalAndDenseUpdatesDampOnlyBelowTheThreshold) {
    const std::vector<double> sv{1.0, -2.0, 0.5};
    struct Case {
        int mode;
        std::vector<double> d;
        bool damped;
    } cases[] = {
        {2, {3.0, -1.0, 0.25}, false},  // s'y = 5.125 >= 0.2 * s'Bs = 2.1
        {2, {0.1, 0.3, -1.0}, true},    // s'y = -1.0
        {1, {3.0, -1.0, 0.25}, false},
        {1, {0.1, 0.3, -1.0}, true},
        // No gradient difference (a linear problem): no curvature along s,
        // the damped update takes H towards it (s'Hs = 0.2 * s'Bs).
        {2, {0.0, 0.0, 0.0}, true},
        {1, {0.0, 0.0, 0.0}, true},
    };
    for (const Case& c : cases) {
        calc_sizes.mghx = calc_sizes.mghy = calc_sizes.mgxqh = -1;
        start(c.mode);
        step(sv, c.d);
        Mat B = scaled_identity(n, 2.0);
        const double sbs = dotv(sv, mul(B, sv));
        const std::vector<double> rr = dense_bfgs(B, sv, c.d, 0.2);
        EXPECT_EQ(rr == c.d, !c.damped);
        if (c.damped) {
            EXPECT_NEAR(dotv(sv, r), 0.2 * sbs, 1e-12);
        }

        int p = 0;
        for (int j = 0; j < n; ++j)
            for (int i = j; i < (c.mode == 1 ? n : j + 1); ++i, ++p) {
                const double want = c.mode == 1 ? B[i][j] : 2.0 - std::pow(2.0 * sv[i], 2) / sbs + rr[i] * rr[i] / dotv(sv, rr);
                EXPECT_NEAR(H[static_cast<size_t>(p)], want, 1e-12) << c.mode << " " << i << " " << j;
            }
    }
}

TEST_F(HsupdtTest, RescalingOnceAndZeroStepKeepsH) {
    calcprm::modth = 1;
    start(2);
    const std::vector<double> sv{1.0, 2.0, -1.0}, d{2.0, 1.0, 1.0};
    step(sv, d);
    // theta = s'r / s's with r the difference damped against theta0 * I.
    Mat B0 = scaled_identity(n, 2.0);
    const std::vector<double> r0 = dense_bfgs(B0, sv, d, 0.2);
    const double theta = dotv(sv, r0) / dotv(sv, sv);
    EXPECT_NEAR(calc_sizes.theta, theta, 1e-14);
    Mat B = scaled_identity(n, theta);
    const std::vector<double> rr = dense_bfgs(B, sv, d, 0.2);
    for (int i = 0; i < n; ++i) EXPECT_NEAR(H[i], B[i][i], 1e-12);

    // A zero step: no curvature, H as it was (no NaN).
    const std::vector<double> before = H;
    step({0.0, 0.0, 0.0}, d);
    EXPECT_EQ(H, before);
    // The rescaling ran once: a second proper step does not rescale.
    step(sv, d);
    EXPECT_NEAR(calc_sizes.theta, theta, 1e-14);
}

TEST_F(HsupdtTest, LimitedMemoryThreeUpdatesWrapTheStore) {
    start(3);
    EXPECT_EQ(H, std::vector<double>(n, 2.0));
    const std::vector<std::vector<double>> steps{{1.0, 0.5, -1.0}, {0.2, -1.0, 0.4}, {-0.3, 0.8, 1.5}};
    const std::vector<std::vector<double>> diffs{{2.5, 0.4, -1.8}, {0.1, -3.0, 1.2}, {-0.2, 1.1, 2.9}};
    for (int k = 0; k < 3; ++k) step(steps[k], diffs[k]);
    EXPECT_EQ(calc_sizes.mk, 2);
    EXPECT_EQ(calc_sizes.nxodst, n + 1);
    EXPECT_EQ(calc_sizes.nxnwst, 1);
    EXPECT_EQ(hsupdt_next_position(), n + 1);
    // The stored pairs, oldest first, replayed densely from theta0 * I.
    Mat B = scaled_identity(n, 2.0);
    for (int col : {n + 1, 1}) {
        std::vector<double> sc(S.begin() + col - 1, S.begin() + col - 1 + n);
        std::vector<double> yc(Y.begin() + col - 1, Y.begin() + col - 1 + n);
        dense_bfgs(B, sc, yc, 0.0);  // r is stored already: no further damping
    }
    for (int i = 0; i < n; ++i) EXPECT_NEAR(H[i], std::fabs(B[i][i]), 1e-10) << i;
    EXPECT_EQ(std::vector<double>(S.begin(), S.begin() + n), steps[2]);
    EXPECT_EQ(std::vector<double>(S.begin() + n, S.end()), steps[1]);
}

// On a linear problem every gradient difference vanishes: the pair is still
// stored, damped (s'y = 0.2 s'Bs), and the product the iterative solve and
// the Hessian products call applies the matrix from the work blocks.
TEST_F(HsupdtTest, LimitedMemoryStoresAZeroDifferenceAndItsProductIsRecorded) {
    start(3);
    const std::vector<double> sv{1.0, 0.5, -1.0};
    step(sv, {0.0, 0.0, 0.0});
    ASSERT_EQ(calc_sizes.mk, 1);
    const std::vector<double> yc(Y.begin(), Y.begin() + n);
    EXPECT_NEAR(dotv(sv, yc), 0.2 * 2.0 * dotv(sv, sv), 1e-12);

    // The store in work blocks at the offsets of the preparation.
    const PrepScalars savedPrep = prep_scalars;
    const LmqnLayout savedLayout = lmqn_layout();
    std::vector<double> dw{-1.0, -1.0};
    std::vector<int32_t> iw{-1};
    prep_scalars.shc = static_cast<int32_t>(dw.size()) + 1;
    dw.insert(dw.end(), S.begin(), S.end());
    prep_scalars.whc = static_cast<int32_t>(dw.size()) + 1;
    dw.insert(dw.end(), Y.begin(), Y.end());
    prep_scalars.wklm = static_cast<int32_t>(dw.size()) + 1;
    dw.insert(dw.end(), K.begin(), K.end());
    prep_scalars.dwklm = static_cast<int32_t>(dw.size()) + 1;
    dw.insert(dw.end(), kwork.begin(), kwork.end());
    prep_scalars.iwklm = static_cast<int32_t>(iw.size()) + 1;
    iw.insert(iw.end(), ipvt.begin(), ipvt.end());
    eval_core.n = n;
    record_lmqn_layout();

    Mat B = scaled_identity(n, 2.0);
    dense_bfgs(B, sv, yc, 0.0);
    const std::vector<double> v{0.3, -1.0, 2.0}, want = mul(B, v);
    std::vector<double> out(n, 5.0);
    lmqn_product_entry(v.data(), out.data(), iw.data(), dw.data());
    for (int i = 0; i < n; ++i) EXPECT_NEAR(out[i], want[i], 1e-12) << i;
    // Accumulating: out += -1 * B v.
    lmqn_product_entry2(v.data(), -1.0, out.data(), iw.data(), dw.data());
    for (int i = 0; i < n; ++i) EXPECT_NEAR(out[i], 0.0, 1e-12) << i;
    // Any other mode clears the record: the product does nothing.
    calcprm::iquas = 2;
    record_lmqn_layout();
    std::fill(out.begin(), out.end(), 5.0);
    lmqn_product_entry(v.data(), out.data(), iw.data(), dw.data());
    EXPECT_EQ(out, std::vector<double>(n, 5.0));
    prep_scalars = savedPrep;
    lmqn_layout() = savedLayout;
}

TEST_F(HsupdtTest, MagicNumberContradictionStops) {
    start(2);
    calc_sizes.mgxqh = 5;
    mgx = 9;
    EXPECT_EXIT(
        {
            dup2(2, 1);
            int32_t st = 0;
            hsupdt(a, &mgx, x.data(), &mgy, ym.data(), &st);
        },
        testing::ExitedWithCode(1), "hsupdt: Impossible. Magic number contradict.\n\\(mgx,mgxqh\\) =     9    5");
}

// Mode 0: model variables 1..3 (2 removed), functions objective and one
// row; internal columns 1 (variable 3) and 2 (variable 1). The pattern
// holds (1,1), (2,1), (2,2).
struct ExactStore {
    std::vector<int32_t> j2h{1, 3, 4}, j1h{1, 2, 2}, iprc{3, 1}, ipfc{2, -1, 1}, ipfr{1, 0};
    std::vector<double> scvc{2.0, 4.0}, scvr{3.0, 0.5}, sft{0.0, 0.0}, xorg{0, 0, 0}, yorg{0, 0};
    std::vector<int32_t> rows = std::vector<int32_t>(8), cols = std::vector<int32_t>(8);
    std::vector<double> vals = std::vector<double>(8), H = std::vector<double>(3, 9.0);
};
// Points the exact update's arrays at the store.
void bind_store(HsupdtArgs& a, ExactStore& e) {
    a.H = e.H.data(), a.j2h = e.j2h.data(), a.j1h = e.j1h.data(), a.iprc = e.iprc.data();
    a.ipfc = e.ipfc.data(), a.ipfr = e.ipfr.data(), a.scvc = e.scvc.data(), a.scvr = e.scvr.data();
    a.sftvar = e.sft.data(), a.xorg = e.xorg.data(), a.yorg = e.yorg.data();
    a.capacity = 8, a.hrows = e.rows.data(), a.hcols = e.cols.data(), a.hvals = e.vals.data();
}
// Objective x1^2 + x1 x3 (model numbering), row 3 x3^2 + x2 x3: Hessian of
// the Lagrangian with weights w (objective -1, row y * scale ratio).
int hand_hessian(const int32_t*, const int32_t*, const double*, const double* w, const int32_t*, int32_t* ne,
                 int32_t* rows, int32_t* cols, double* vals, int32_t* ier) {
    const double wo = -w[1], wr = -w[0];  // function 2 is the objective
    const int32_t rr[] = {1, 3, 3, 3}, cc[] = {1, 1, 3, 2};
    const double vv[] = {2.0 * wo, 1.0 * wo, 6.0 * wr, 1.0 * wr};
    *ne = 4;
    for (int e = 0; e < *ne; ++e) rows[e] = rr[e], cols[e] = cc[e], vals[e] = vv[e];
    *ier = 0;
    return 0;
}

TEST(HsupdtExact, ScattersScaledElementsAndRejectsOnesOutsideThePattern) {
    reset_eval_core();
    calcprm::iquas = 0;
    calcprm::ifdf = 0;
    calc_sizes.mghx = calc_sizes.mghy = -1;
    ExactStore e;
    HsupdtArgs a;
    a.nvar = 3, a.nfnc = 2, a.n = 2, a.m = 1, a.neh = 3;
    bind_store(a, e);
    a.analytic = hand_hessian;
    const double x[2] = {4.0, 8.0}, y[1] = {1.5};
    int32_t mgx = 1, mgy = 1, st = -1;
    hsupdt(a, &mgx, x, &mgy, y, &st);
    EXPECT_EQ(st, 0);
    EXPECT_EQ(e.xorg, (std::vector<double>{2.0, 0.0, 2.0}));
    EXPECT_EQ(e.yorg, (std::vector<double>{1.5 * 0.5 / 3.0, -1.0}));
    // Model (1,1) -> column 2 twice: 2 * 3 / 16; model (3,1) -> (2,1):
    // 1 * 3 / 8; model (3,3) -> (1,1): -6 * 0.25 * 3 / 4; (3,2) is removed.
    EXPECT_DOUBLE_EQ(e.H[0], -6.0 * 0.25 * 3.0 / 4.0);
    EXPECT_DOUBLE_EQ(e.H[1], 3.0 / 8.0);
    EXPECT_DOUBLE_EQ(e.H[2], 2.0 * 3.0 / 16.0);
    EXPECT_EQ(calc_sizes.mghx, 1);

    // A pattern without (2,1): the element is reported and the call fails.
    e.j2h = {1, 2, 3};
    e.j1h = {1, 2, 2};
    a.j2h = e.j2h.data();
    mgx = 2;
    set_output_level(2);
    const std::string out = kernel_test::stdout_of([&] { hsupdt(a, &mgx, x, &mgy, y, &st); });
    set_output_level(0);
    EXPECT_EQ(st, 10);
    EXPECT_EQ(out, "hsupdt: Element (         2,         1) is not entried in hessian data.\n");
    EXPECT_EQ(calc_sizes.mghx, 1);
    calc_sizes.mghx = calc_sizes.mghy = -1;
}

// An empty pattern with linear blocks: the Hessian is zero and the model's
// second derivatives are not swept; nonlinear blocks or a run without
// blocks still sweep them.
int g_sweeps = 0;
int counting_hessian(const int32_t*, const int32_t*, const double*, const double*, const int32_t*, int32_t* ne,
                     int32_t*, int32_t*, double*, int32_t* ier) {
    ++g_sweeps;
    *ne = 0;
    *ier = 0;
    return 0;
}

TEST(HsupdtExact, EmptyPatternWithLinearBlocksSkipsTheSweep) {
    struct Case {
        int issdp, isnlsdp, neh, sweeps;
    };
    for (const Case c : {Case{1, 0, 0, 0}, Case{1, 1, 0, 1}, Case{0, 0, 0, 1}, Case{1, 0, 3, 1}}) {
        reset_eval_core();
        calcprm::iquas = 0;
        calcprm::ifdf = 0;
        calc_sizes.mghx = calc_sizes.mghy = -1;
        ipm_test::WorkStore w;
        w.i("issdp", c.issdp);
        w.i("isnlsdp", c.isnlsdp);
        ExactStore e;
        HsupdtArgs a;
        a.nvar = 3, a.nfnc = 2, a.n = 2, a.m = 1, a.neh = c.neh;
        bind_store(a, e);
        a.analytic = counting_hessian;
        const double x[2] = {4.0, 8.0}, y[1] = {1.5};
        int32_t mgx = 1, mgy = 1, st = -1;
        g_sweeps = 0;
        hsupdt(a, &mgx, x, &mgy, y, &st);
        EXPECT_EQ(st, 0);
        EXPECT_EQ(g_sweeps, c.sweeps) << c.issdp << c.isnlsdp << c.neh;
        calc_sizes.mghx = calc_sizes.mghy = -1;
    }
}

}  // namespace
