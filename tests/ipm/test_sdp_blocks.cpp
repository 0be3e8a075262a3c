// Block-matrix operations of the semidefinite iteration, the direction
// pieces dX and dZ, the primal block residual, the starting X, the
// coefficient-change correction and the step of a whole direction.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "ipm/sdp_blocks.h"
#include "ipm/sdp_kernels.h"
#include "prep/calc_params.h"
#include "prep/work_views.h"
#include "sdp_structure_fixture.h"
#include "work_store_fixture.h"

namespace {

using namespace sdp_test;

// The structure items of a packed structure; the coefficient values item.
Mat& add_structure(ipm_test::WorkStore& w, const Packed& p) {
    w.i("n", p.n), w.i("nblk", p.nblk()), w.ia("adim", p.adim), w.i("atsize", p.atsize);
    w.ia("amat", p.amat), w.ia("arow", p.arow), w.ia("acol", p.acol);
    w.i("alen", static_cast<int>(p.aval.size()));
    return w.da("aval", p.aval);
}

void expect_near(const Mat& got, const Mat& want, double tol, const char* what) {
    ASSERT_EQ(got.size(), want.size()) << what;
    for (size_t i = 0; i < got.size(); ++i) EXPECT_NEAR(got[i], want[i], tol) << what << " entry " << i;
}

// ---- block operations ----

TEST(SdpBlocks, InitzzFromTheDiagonalOfX) {
    ipm_test::WorkStore w;
    Mat X = diag({2.0, 1e-30});
    X[1] = X[2] = 0.7;  // off-diagonal X is not read
    w.da("xx", X);
    Mat& Z = w.da("zz", Mat(4, 9.0));
    w.ia("adim", {2}), w.i("nblk", 1);
    double* emu = w.d("emu", 0.3);
    EXPECT_EQ(initzz_entry(), 0);
    expect_near(Z, diag({0.55, 1.1}), 1e-15, "Z");
    EXPECT_EQ(*emu, 1.0);
    // A start moved out with the barrier at 8: Z = 1.1 * 8 / diag(X).
    sdp_set_start(100.0, 8.0);
    EXPECT_EQ(initzz_entry(), 0);
    sdp_set_start(1.0, 1.0);
    expect_near(Z, diag({4.4, 8.8}), 1e-14, "Z, moved start");
    EXPECT_EQ(*emu, 8.0);
}

// Blocks of orders 2 and 1: X + t dX loses its factor at t = 1 in block 1
// (diag(1 - t, 1)), Z + t dZ at t = 0.8 in block 2 (1 - 1.25 t): the step is
// halved until both have factors; a step that keeps both stays.
TEST(SdpBlocks, FactorableStepHalvesToTheInterior) {
    const int adim[2] = {2, 1};
    const Mat X = concat({diag({1.0, 1.0}), Mat{1.0}}), Z = X;
    const Mat dX = concat({diag({-1.0, 0.0}), Mat{0.0}}), dZ = concat({diag({0.0, 0.0}), Mat{-1.25}});
    struct Case {
        double step, want;
    } cases[] = {{1.0, 0.5}, {0.9, 0.45}, {0.7, 0.7}, {0.0, 0.0}};
    for (const Case& c : cases)
        EXPECT_DOUBLE_EQ(sdp_factorable_step(X.data(), Z.data(), dX.data(), dZ.data(), 2, adim, c.step), c.want)
            << c.step;
}

TEST(SdpBlocks, CalxzgapAddsTheSignedGapOfEveryBlock) {
    // Blocks of orders 2 and 1: <X, Z> = 2*1 + 2*(0.5*0.25) + 3*2 + 4*0.5 = 10.25.
    const Mat X = concat({Mat{2.0, 0.5, 0.5, 3.0}, Mat{4.0}}), Z = concat({Mat{1.0, 0.25, 0.25, 2.0}, Mat{0.5}});
    const int adim[2] = {2, 1}, nblk = 2;
    struct Case {
        double mu, start, want;
    } cases[] = {{1.0, 0.5, 0.5 + 10.25 - 3.0}, {4.0, 0.0, 10.25 - 12.0}, {10.25 / 3.0, -1.0, -1.0}};
    for (const Case& c : cases) {
        double r = c.start;
        calxzgap(X.data(), Z.data(), &c.mu, adim, &nblk, &r);
        EXPECT_NEAR(r, c.want, 1e-14) << c.mu;
    }
}

TEST(SdpBlocks, CalatzOnTwoBlocks) {
    // Variables 1, 2; block 1 (order 2): A(1,1) = (1,1) 2 and (2,1) 3,
    // A(1,2) = (2,2) -1; block 2 (order 3): A(2,1) = (3,2) 0.5, A(2,2) =
    // (1,1) 4; constants are not read.
    const Packed p(2, {2, 3},
                   {{0, 0, 1, 1, 2.0}, {0, 0, 2, 1, 3.0}, {0, 1, 2, 2, -1.0}, {0, 2, 1, 1, 100.0},
                    {1, 0, 3, 2, 0.5}, {1, 1, 1, 1, 4.0}, {1, 2, 2, 2, 100.0}});
    const Mat Z = concat({Mat{1.0, 0.2, 0.2, 2.0}, Mat{3.0, 0.0, 0.0, 0.0, 5.0, 0.7, 0.0, 0.7, 6.0}});
    // <A(k,j), Z(k)>: block 1 j1 = 2*1 + 3*(0.2+0.2) = 3.2, j2 = -2; block 2
    // j1 = 0.5*(0.7+0.7) = 0.7, j2 = 12.
    const double az_want[2] = {3.2 + 0.7, -2.0 + 12.0};
    ipm_test::WorkStore w;
    add_structure(w, p);
    w.da("zz", Z);
    Mat& rlx = w.da("rlx", {1.0, -4.0});
    Mat& az = w.da("az", {9.0, 9.0});
    Mat& azprev = w.da("azprev", {9.0, 9.0});
    double* rlxnm = w.d("rlxnm", 77.0);
    EXPECT_EQ(calatz_entry(), 0);
    for (int j = 0; j < 2; ++j) {
        EXPECT_NEAR(az[j], az_want[j], 1e-14) << j;
        EXPECT_EQ(azprev[j], az[j]) << j;
    }
    EXPECT_NEAR(rlx[0], 1.0 - az_want[0], 1e-14);
    EXPECT_NEAR(rlx[1], -4.0 - az_want[1], 1e-14);
    EXPECT_NEAR(*rlxnm, std::fabs(rlx[0]) + std::fabs(rlx[1]), 1e-14);
}

// The terms of <A(k,j), Z(k)> are |a| |Z| summed (off-diagonal entries
// twice), whatever their signs: on the structure above 2 + 2*0.6 + 2 +
// 2*0.35 + 12 = 17.9 (the constants' 100s not read), and with Z(1) =
// [[2, -1], [-1, 1]] slot 1 of block 1 sums to 4 - 6 = -2 but its terms to
// 4 + 6 = 10, slot 2 to 1. Terms past overflow are none (0).
TEST(SdpBlocks, SlotTermsIgnoreSignsAndConstants) {
    const Packed p(2, {2, 3},
                   {{0, 0, 1, 1, 2.0}, {0, 0, 2, 1, 3.0}, {0, 1, 2, 2, -1.0}, {0, 2, 1, 1, 100.0},
                    {1, 0, 3, 2, 0.5}, {1, 1, 1, 1, 4.0}, {1, 2, 2, 2, 100.0}});
    const Mat Z = concat({Mat{1.0, 0.2, 0.2, 2.0}, Mat{3.0, 0.0, 0.0, 0.0, 5.0, 0.7, 0.0, 0.7, 6.0}});
    const Mat Zc = concat({Mat{2.0, -1.0, -1.0, 1.0}, Mat{3.0, 0.0, 0.0, 0.0, 5.0, 0.7, 0.0, 0.7, 6.0}});
    const auto terms = [&](const Mat& z) {
        return sdp_slot_terms(p.arow.data(), p.acol.data(), p.aval.data(), p.amat.data(), p.n, z.data(),
                              p.adim.data(), p.nblk());
    };
    EXPECT_NEAR(terms(Z), 17.9, 1e-13);
    EXPECT_NEAR(terms(Zc), 10.0 + 1.0 + 0.7 + 12.0, 1e-13);
    Mat Zinf = Z;
    Zinf[0] = HUGE_VAL;  // past overflow: no measure
    EXPECT_EQ(terms(Zinf), 0.0);
    ipm_test::WorkStore w;
    EXPECT_EQ(sdp_slot_terms_of_store(), 0.0);  // no blocks
    add_structure(w, p);
    w.da("zz", Z);
    EXPECT_NEAR(sdp_slot_terms_of_store(), 17.9, 1e-13);
}

TEST(SdpBlocks, CholxzStopsAtTheFirstFailingBlock) {
    const Mat good = Mat{4.0, 2.0, 2.0, 3.0}, bad = Mat{1.0, 2.0, 2.0, 1.0};
    const Mat Lgood = Mat{2.0, 1.0, 2.0, std::sqrt(2.0)};  // lower factor (upper part keeps the copy)
    struct Case {
        const char* name;
        Mat X1, Z1, X2, Z2;
        int status;
        bool block1_done, block2_done;
    } cases[] = {
        {"all positive definite", good, good, good, good, 0, true, true},
        {"X of block 1", bad, good, good, good, 1, false, false},
        {"Z of block 1", good, bad, good, good, 1, false, false},
        {"X of block 2", good, good, bad, good, 1, true, false},
    };
    for (const Case& c : cases) {
        const Mat X = concat({c.X1, c.X2}), Z = concat({c.Z1, c.Z2});
        Mat T(8, -7.0), T2(8, -7.0);
        const int adim[2] = {2, 2}, nblk = 2;
        int32_t status = -1;
        EXPECT_EQ(cholxz(X.data(), Z.data(), T.data(), T2.data(), &nblk, adim, &status), c.status) << c.name;
        EXPECT_EQ(status, c.status) << c.name;
        for (int b = 0; b < 2; ++b) {
            const bool done = b == 0 ? c.block1_done : c.block2_done;
            const bool reached = b == 0 || c.block1_done;
            for (int e = 0; e < 4; ++e) {
                if (done && e != 2) {
                    EXPECT_NEAR(T[4 * b + e], Lgood[e], 1e-15) << c.name;
                    EXPECT_NEAR(T2[4 * b + e], Lgood[e], 1e-15) << c.name;
                } else if (done) {
                    continue;  // the upper triangle keeps the copy
                } else if (!reached) {
                    EXPECT_EQ(T[4 * b + e], -7.0) << c.name << " block " << b + 1 << " untouched";
                    EXPECT_EQ(T2[4 * b + e], -7.0) << c.name << " block " << b + 1 << " untouched";
                }
            }
        }
    }
}

TEST(SdpBlocks, InvxxGivesTheInverseOfEveryBlock) {
    std::mt19937 rng(11);
    const Mat X1 = random_spd(rng, 6), X2 = random_spd(rng, 3);
    ipm_test::WorkStore w;
    w.da("xx", concat({X1, X2})), w.da("zz", concat({diag({1, 1, 1, 1, 1, 1}), diag({2, 2, 2})}));
    Mat& T = w.da("tt", Mat(45)), &T2 = w.da("tt2", Mat(45)), &Xinv = w.da("xx1", Mat(45, 5.0));
    w.i("nblk", 2), w.ia("adim", {6, 3});
    ASSERT_EQ(cholxz_entry(), 0);
    ASSERT_EQ(invxx_entry(), 0);
    (void)T, (void)T2;
    const Mat I1 = mul(X1, Mat(Xinv.begin(), Xinv.begin() + 36), 6), I2 = mul(X2, Mat(Xinv.begin() + 36, Xinv.end()), 3);
    expect_near(I1, diag({1, 1, 1, 1, 1, 1}), 1e-12, "block 1");
    expect_near(I2, diag({1, 1, 1}), 1e-12, "block 2");
}

TEST(SdpBlocks, ZerosdpEntryClearsTheBlockItemsButNotZ) {
    ipm_test::WorkStore w;
    w.i("atsize", 3);
    std::vector<Mat*> cleared;
    for (const char* name : {"xx", "xx1", "delxx", "delzz", "tt", "tt2", "tt3"}) cleared.push_back(&w.da(name, Mat(3, 1.5)));
    Mat& Z = w.da("zz", Mat(3, 1.5));
    EXPECT_EQ(zerosdp_entry(), 0);
    for (Mat* m : cleared) expect_near(*m, Mat(3, 0.0), 0.0, "cleared");
    expect_near(Z, Mat(3, 1.5), 0.0, "zz");
}

TEST(SdpBlocks, UpdxxMovesXAlongTheStep) {
    ipm_test::WorkStore w;
    Mat& X = w.da("xx", {1.0, 2.0, 3.0, 4.0});
    w.da("delxx", {1.0, -1.0, 0.5, 0.0}), w.i("atsize", 4), w.d("alphx", 0.5);
    EXPECT_EQ(updxx_entry(), 0);
    expect_near(X, {1.5, 1.5, 3.25, 4.0}, 0.0, "X");
}

// ---- direction pieces, residual, starting X ----

// Two variables, blocks of orders 2 and 3 with diagonal, off-diagonal and
// constant entries.
Packed linear_structure() {
    return Packed(2, {2, 3},
                  {{0, 0, 1, 1, 0.5}, {0, 0, 2, 1, 0.3}, {0, 1, 2, 2, -0.4}, {0, 2, 1, 1, 0.1}, {0, 2, 2, 2, 0.2},
                   {1, 0, 3, 1, 1.0}, {1, 0, 2, 2, 0.25}, {1, 1, 3, 3, 0.5}, {1, 1, 2, 1, -0.6},
                   {1, 2, 1, 1, 0.3}, {1, 2, 3, 2, 0.05}});
}

TEST(SdpDirections, InitxxLinearAndNonlinearBlocks) {
    struct Case {
        const char* name;
        int isnlsdp;
        std::vector<double> x;
        Mat want;
    } cases[] = {
        // F diagonals within +-1: identity blocks.
        {"linear, diagonal within 1", 0, {0.5, 1.0}, concat({diag({1, 1}), diag({1, 1, 1})})},
        // x = (8, -6): block 1 diag (4.1, 2.6) -> 4.1 I; block 2 diag (0.3, 2, -3) -> 3 I.
        {"linear, larger diagonal", 0, {8.0, -6.0}, concat({diag({4.1, 4.1}), diag({3, 3, 3})})},
    };
    for (const Case& c : cases) {
        const Packed p = linear_structure();
        ipm_test::WorkStore w;
        add_structure(w, p);
        w.i("isnlsdp", c.isnlsdp), w.da("x", c.x);
        Mat& X = w.da("xx", Mat(static_cast<size_t>(p.atsize), 9.0));
        EXPECT_EQ(initxx(), 0);
        expect_near(X, c.want, 1e-15, c.name);
    }
    // Nonlinear: the element values give F; all diagonals below 0.01 in
    // magnitude: 1.2 sqrt(0.01) I; otherwise 1.2 sqrt(max |F_pp|) I.
    struct NlCase {
        std::vector<double> xval;
        double v1, v2;
    } nl[] = {{{0.005, 5.0, -0.009, 0.002, 0.001}, 0.12, 0.12},
              {{-0.5, 5.0, 0.25, 4.0, 0.001}, 1.2 * std::sqrt(0.5), 2.4}};
    for (const NlCase& c : nl) {
        ipm_test::WorkStore w;
        w.i("n", 1), w.i("nblk", 2), w.ia("adim", {2, 2}), w.i("atsize", 8), w.i("isnlsdp", 1);
        // Block 1: (1,1), (2,1) off-diagonal, (2,2); block 2: (2,2), (1,1).
        w.ia("xhead", {1, 4, 6}), w.ia("xrow", {1, 2, 2, 2, 1}), w.ia("xcol", {1, 1, 2, 2, 1}), w.da("xval", c.xval);
        Mat& X = w.da("xx", Mat(8, 9.0));
        EXPECT_EQ(initxx(), 0);
        expect_near(X, concat({diag({c.v1, c.v1}), diag({c.v2, c.v2})}), 1e-15, "nonlinear");
    }
}

// How far the free variables' start moves out: on each diagonal entry
// where the constant pulls below zero (C < 0) and the free variables' part
// S at x pushes above it, t S >= 10 |C|. Block 1 (order 2): entry (1,1) has
// S = 2 x1 + 1e-3 x2, C = -1; entry (2,2) has S = -x2 < 0 (no move helps);
// an off-diagonal 100 x1 is not read. Block 2: 4e-3 x2 + 3 (C > 0). By
// hand: x = (0.001, 1) gives S = 0.003 and t = 10 / 0.003; with x1 bounded
// (not free) S = 1e-3 and t = 1e4; at x = (10, 1) the start is inside
// (t = 1). The element form reads the constant as F(x) - sum_j x_j A_j from
// its element values F(x) (the constant slot is not read): F(x)(1,1) =
// 0.003 - 1 gives t = 10 / 0.003 again, 0.003 - 2 gives 20 / 0.003.
TEST(SdpDirections, InsideFactorFromTheConstantsPull) {
    const Packed p(2, {2, 1},
                   {{0, 0, 1, 1, 2.0}, {0, 1, 1, 1, 1e-3}, {0, 2, 1, 1, -1.0}, {0, 1, 2, 2, -1.0}, {0, 2, 2, 2, -5.0},
                    {0, 0, 2, 1, 100.0}, {1, 1, 1, 1, 4e-3}, {1, 2, 1, 1, 3.0}});
    struct Case {
        const char* name;
        int isnlsdp, nl;
        std::vector<double> x;
        double t;
        double constant11 = 0.0;  // element form: the constant in F(x)(1,1)
    } cases[] = {{"both free", 0, 0, {0.001, 1.0}, 10.0 / 0.003},
                 {"x1 bounded", 0, 1, {0.001, 1.0}, 1e4},
                 {"inside", 0, 0, {10.0, 1.0}, 1.0},
                 {"element form", 1, 0, {0.001, 1.0}, 10.0 / 0.003, -1.0},
                 {"element form, its own constant", 1, 0, {0.001, 1.0}, 20.0 / 0.003, -2.0},
                 {"element form, x1 bounded", 1, 1, {0.001, 1.0}, 2e4, -2.0}};
    for (const Case& c : cases) {
        ipm_test::WorkStore w;
        add_structure(w, p);
        w.i("isnlsdp", c.isnlsdp), w.i("nl", c.nl), w.i("nu", 0), w.i("nlu", 0), w.da("x", c.x);
        if (c.isnlsdp == 1) {
            // F(x) on the diagonal: block 1 (1,1) and (2,2), block 2 (1,1).
            const double x1 = c.x[0], x2 = c.x[1];
            w.ia("xhead", {1, 3, 4}), w.ia("xrow", {1, 2, 1}), w.ia("xcol", {1, 2, 1});
            w.da("xval", {2.0 * x1 + 1e-3 * x2 + c.constant11, -x2 - 5.0, 4e-3 * x2 + 3.0});
        }
        EXPECT_NEAR(sdp_inside_factor(10.0), c.t, 1e-12 * c.t) << c.name;
    }
}

TEST(SdpDirections, SetresdpCountsEveryStoredDifference) {
    const Packed p = linear_structure();
    const std::vector<double> x{0.7, -1.3};
    const Mat F = p.F(x);
    struct Case {
        const char* name;
        int pos;  // entry changed in X (-1: none)
        double by;
        double want;
    } cases[] = {
        {"X = F(x)", -1, 0.0, 0.0},
        {"diagonal of block 2 off by 0.5", 4 + 4, 0.5, 0.5},
        {"off-diagonal of block 1 off by 0.25 in both triangles", -2, 0.25, 0.5},
        {"one triangle only", 1, 0.25, 0.25},
    };
    for (const Case& c : cases) {
        ipm_test::WorkStore w;
        add_structure(w, p);
        w.da("x", x);
        Mat X = F;
        if (c.pos >= 0) X[static_cast<size_t>(c.pos)] += c.by;
        if (c.pos == -2) X[1] += c.by, X[2] += c.by;
        w.da("xx", X), w.i("isnlsdp", 0);
        double* res = w.d("resdp", -1.0);
        EXPECT_EQ(setresdp_entry(), 0);
        EXPECT_NEAR(*res, c.want, 1e-14) << c.name;
    }
    // Nonlinear: against the element values.
    ipm_test::WorkStore w;
    w.i("n", 1), w.i("nblk", 1), w.ia("adim", {2}), w.i("atsize", 4);
    w.ia("xhead", {1, 4}), w.ia("xrow", {1, 2, 2}), w.ia("xcol", {1, 1, 2}), w.da("xval", {1.0, 0.5, 2.0});
    w.da("xx", {1.0, 0.75, 0.75, 2.5});
    double res = -1.0;
    const int isnl = 1;
    setresdp(&res, &isnl);
    EXPECT_NEAR(res, 0.25 * 2 + 0.5, 1e-15);
}

TEST(SdpDirections, CaldxxLinearAndNonlinear) {
    const Packed p = linear_structure();
    const std::vector<double> x{0.7, -1.3};
    std::mt19937 rng(21);
    const Mat X = concat({random_sym(rng, 2), random_sym(rng, 3)});
    struct Case {
        const char* name;
        std::vector<double> dx;
    } cases[] = {{"dx = 0", {0.0, 0.0}}, {"dx != 0", {0.4, 2.5}}};
    for (const Case& c : cases) {
        ipm_test::WorkStore w;
        add_structure(w, p);
        w.da("x", x), w.da("xx", X), w.i("isnlsdp", 0), w.da("delx", c.dx);
        Mat& dX = w.da("delxx", Mat(static_cast<size_t>(p.atsize), 9.0));
        EXPECT_EQ(caldxx_entry(), 0);
        const Mat F = p.F({x[0] + c.dx[0], x[1] + c.dx[1]});
        Mat want(F.size());
        for (size_t i = 0; i < F.size(); ++i) want[i] = F[i] - X[i];
        expect_near(dX, want, 1e-14, c.name);
    }
    // Nonlinear: F(x) from the elements plus the derivative part.
    ipm_test::WorkStore w;
    const Packed d(1, {2}, {{0, 0, 2, 1, 0.5}, {0, 0, 2, 2, 2.0}});
    add_structure(w, d);
    w.da("x", {100.0});  // not read
    w.ia("xhead", {1, 3}), w.ia("xrow", {1, 2}), w.ia("xcol", {1, 1}), w.da("xval", {3.0, -1.0});
    w.da("xx", {1.0, 0.0, 0.0, 1.0});
    Mat dX(4);
    const double dx[1] = {2.0};
    const int isnl = 1;
    caldxx(&isnl, dX.data(), dx);
    expect_near(dX, {3.0 - 1.0, -1.0 + 1.0, -1.0 + 1.0, 4.0 - 1.0}, 1e-15, "nonlinear");
}

TEST(SdpDirections, GetdelazAddsTheCoefficientChange) {
    // Old coefficients in avalprev, new ones in aval: y(j) gains
    // sum_k <A_old - A_new, Z_k>; avalprev keeps the difference.
    const Packed p = linear_structure();
    std::mt19937 rng(2);
    const Mat Z = concat({random_sym(rng, 2), random_sym(rng, 3)});
    Packed old = p;
    for (double& v : old.aval) v += 0.5 * v + 0.1;
    for (int nl : {1, 0}) {
        ipm_test::WorkStore w;
        Mat& aval_now = add_structure(w, p);
        aval_now = old.aval;  // the coefficients of the previous point
        w.i("isnlsdp", nl), w.da("zz", Z);
        Mat& prev = w.da("avalprev", Mat(p.aval.size(), -3.0));
        EXPECT_EQ(getdelaz_keep_prev(), 0);
        if (nl == 0) {
            EXPECT_EQ(prev, Mat(p.aval.size(), -3.0)) << "linear: keep_prev does nothing";
        } else {
            EXPECT_EQ(prev, old.aval);
        }
        aval_now = p.aval;  // moved to the new point
        std::vector<double> y{1.0, 2.0};
        EXPECT_EQ(getdelaz(y.data()), 0);
        if (nl == 0) {
            EXPECT_EQ(y, (std::vector<double>{1.0, 2.0}));
            // No evaluation: its items (mgx, iw, dw) are not even registered.
            EXPECT_EQ(getdelaz_refresh(), 0);
            EXPECT_EQ(aval_now, p.aval);
            continue;
        }
        for (size_t e = 0; e < prev.size(); ++e) EXPECT_NEAR(prev[e], old.aval[e] - p.aval[e], 1e-15);
        for (int j = 0; j < 2; ++j) {
            double want = j + 1.0;
            for (int k = 0; k < 2; ++k) {
                const Mat a = old.dense(k, j), b = p.dense(k, j);
                const int dd = p.adim[static_cast<size_t>(k)];
                for (int i = 0; i < dd * dd; ++i)
                    want += (a[static_cast<size_t>(i)] - b[static_cast<size_t>(i)]) *
                            Z[static_cast<size_t>(p.offset[static_cast<size_t>(k)]) + static_cast<size_t>(i)];
            }
            EXPECT_NEAR(y[static_cast<size_t>(j)], want, 1e-14) << j;
        }
    }
}

// ---- dual direction ----

struct DzzProblem {
    Packed p = linear_structure();
    Mat X1, Z, T;
    double mu = 0.3;
    DzzProblem() {
        std::mt19937 rng(8);
        X1 = concat({random_spd(rng, 2), random_spd(rng, 3)});
        Z = concat({random_spd(rng, 2), random_spd(rng, 3)});
        T = concat({random_sym(rng, 2), random_sym(rng, 3)});
        for (size_t i = 0; i < 4; ++i) T[i] += 0.3 * static_cast<double>(i);  // not symmetric
    }
    int run(const std::vector<double>& dx, const Mat& Tin, Mat* dZ, Mat* Tout) const {
        *Tout = Tin;
        dZ->assign(static_cast<size_t>(p.atsize), 9.0);
        const int n = p.n, nblk = p.nblk(), atsize = p.atsize, alen = static_cast<int>(p.aval.size());
        return caldzz(nullptr, nullptr, X1.data(), Z.data(), dZ->data(), Tout->data(), &mu, &n, &nblk, p.adim.data(),
                      &atsize, nullptr, p.arow.data(), p.acol.data(), p.aval.data(), p.amat.data(), &alen, dx.data(),
                      nullptr);
    }
};

TEST(SdpCaldzz, WithoutStepAndTermIsMuXinvMinusZ) {
    const DzzProblem q;
    Mat dZ, T;
    EXPECT_EQ(q.run({0.0, 0.0}, Mat(static_cast<size_t>(q.p.atsize), 0.0), &dZ, &T), 0);
    Mat want(dZ.size());
    for (size_t i = 0; i < want.size(); ++i) want[i] = q.mu * q.X1[i] - q.Z[i];
    expect_near(dZ, want, 1e-15, "dZ");
    expect_near(T, Mat(T.size(), 0.0), 0.0, "tt3");
}

TEST(SdpCaldzz, AgainstADenseComputation) {
    const DzzProblem q;
    const std::vector<double> dx{0.8, -1.7};
    Mat dZ, T;
    q.run(dx, q.T, &dZ, &T);
    for (int k = 0; k < 2; ++k) {
        const int d = q.p.adim[static_cast<size_t>(k)];
        const size_t o = static_cast<size_t>(q.p.offset[static_cast<size_t>(k)]);
        auto blk = [&](const Mat& m) { return Mat(m.begin() + static_cast<long>(o), m.begin() + static_cast<long>(o) + d * d); };
        Mat dXA(static_cast<size_t>(d) * d, 0.0);
        for (int j = 0; j < 2; ++j) {
            const Mat a = q.p.dense(k, j);
            for (size_t i = 0; i < a.size(); ++i) dXA[i] += dx[static_cast<size_t>(j)] * a[i];
        }
        const Mat W = mul(mul(blk(q.Z), dXA, d), blk(q.X1), d);
        const Mat Tin = blk(q.T), X1 = blk(q.X1), Z = blk(q.Z);
        Mat want(W.size());
        for (int c = 0; c < d; ++c)
            for (int r = 0; r < d; ++r) {
                const size_t rc = static_cast<size_t>(c * d + r), cr = static_cast<size_t>(r * d + c);
                want[rc] = q.mu * X1[rc] - Z[rc] - 0.5 * (Tin[rc] + Tin[cr]) - 0.5 * (W[rc] + W[cr]);
            }
        expect_near(blk(dZ), want, 1e-12, "dZ");
        expect_near(blk(T), W, 1e-12, "tt3");
    }
}

// ---- step and slope of a direction ----

// One free variable, no rows and no blocks: the step is gamma (the
// multiplier steps carry it), dpf = df dx - rhosdp resdp and h = H dx^2.
struct StepDpfStore {
    ipm_test::WorkStore w;
    StepDpfStore(double df, double H, int nblk = 0, Mat X = {}) {
        w.i("n", 1), w.i("m", 0), w.i("mi", 0);
        w.i("nlo", 0), w.i("nup", 0), w.i("mlo", 0), w.i("mup", 0);
        for (const char* name : {"ixl", "ixu", "isl", "isu"}) w.ia(name, {});
        for (const char* name : {"dgxl", "dgxu", "dgsl", "dgsu", "zl", "zu", "wl", "wu", "scmu", "erh", "xl", "xu",
                                 "gl", "gu", "s", "y", "re", "rho"})
            w.da(name, {});
        w.d("emu", 0.1), w.d("gamma", 0.9), w.da("x", {0.0}), w.da("df", {df});
        w.d("rhosdp", 2.0), w.d("resdp", 0.25);
        w.i("mgx", 4), w.i("mgy", 4), w.i("maxint", 1), w.i("maxdou", 1), w.ia("iw", {0}), w.da("dw", {0.0});
        w.i("neh", 1), w.i("neq", 0), w.ia("j2h", {1, 2}), w.ia("j1h", {1}), w.da("ah", {H});
        w.i("nexh", 0), w.i("nblk", nblk);
        if (nblk > 0) {
            w.ia("adim", {2}), w.i("atsize", 4), w.da("xx", X), w.da("zz", diag({1.0, 1.0}));
            w.da("tt", Mat(4)), w.da("tt2", Mat(4));
            w.ia("ahzero", {1, 1}), w.ia("anzero", {});
        }
        calcprm::iquas = 0;
        calc_sizes.mghx = calc_sizes.mghy = 4;
    }
    ~StepDpfStore() { calc_sizes.mghx = calc_sizes.mghy = -1; }
};

TEST(GetStepAndDpf, StepIsTheMinimiserOfTheModelOnTheInterval) {
    // dx = 1: dpf = df - 0.5, h = H; the largest step is 0.9.
    struct Case {
        const char* name;
        double dpf, h, want;
    } cases[] = {
        {"h < 0, dpf < 0: full step", -1.0, -1.0, 0.9},
        {"h = 0, dpf < 0: full step", -0.5, 0.0, 0.9},
        {"h < 0, dpf > 0, q(alpha) < 0: full step", 0.25, -2.0, 0.9},
        {"h < 0, dpf > 0, q(alpha) > 0: zero", 1.0, -0.5, 0.0},
        {"h = 0, dpf > 0: zero", 1.0, 0.0, 0.0},
        {"h = 0, dpf = 0: tie keeps alpha", 0.0, 0.0, 0.9},
        {"h > 0, dpf > 0: zero", 1.0, 2.0, 0.0},
        {"h > 0, dpf = 0: zero", 0.0, 2.0, 0.0},
        {"h > 0, dpf < 0, minimiser inside", -1.0, 4.0, 0.25},
        {"h > 0, dpf < 0, minimiser beyond alpha", -2.0, 1.0, 0.9},
    };
    const double dx[1] = {1.0}, none[1] = {0.0};
    for (const Case& c : cases) {
        StepDpfStore st(c.dpf + 0.5, c.h);
        double a = -1.0, dpf = -1.0, h = -1.0;
        EXPECT_EQ(getStepAndDpf(&a, &dpf, &h, dx, none, none, none, none, none, nullptr, nullptr), 0) << c.name;
        EXPECT_NEAR(dpf, c.dpf, 1e-15) << c.name;
        EXPECT_NEAR(h, c.h, 1e-15) << c.name;
        EXPECT_NEAR(a, c.want, 1e-15) << c.name;
    }
}

// The model's curvature along a direction with a block part: H dx^2 plus
// the blocks' barrier along dX, measured at a centred block (X = 0.1 I,
// Z = I, mu = 0.1, where tr(dX X^-1 dX Z) is exact) by a central second
// difference of -mu log det (X + t dX). The block term comes from dX, not
// from the change of F along dx (no entries here: that change is zero).
TEST(GetStepAndDpf, CurvatureHasTheBlockBarrierAlongDX) {
    const double H = 2.0;
    StepDpfStore st(-1.0, H, 1, diag({0.1, 0.1}));
    const double dx[1] = {1.0}, none[1] = {0.0};
    const Mat X = diag({0.1, 0.1}), Z = diag({1.0, 1.0});
    const Mat dX{0.02, 0.01, 0.01, -0.03}, dZ{0.3, -0.1, -0.1, 0.2};
    double a = -1.0, dpf = 0.0, h = 0.0;
    ASSERT_EQ(getStepAndDpf(&a, &dpf, &h, dx, none, none, none, none, none, dX.data(), dZ.data()), 0);
    const int32_t adim[1] = {2};
    auto value = [&](double t) {
        Mat xt = X, lx(4), lz(4);
        for (size_t e = 0; e < 4; ++e) xt[e] += t * dX[e];
        EXPECT_EQ(sdp_block_factors(xt.data(), Z.data(), lx.data(), lz.data(), 1, adim), 0);
        return sdp_merit_value(xt.data(), Z.data(), lx.data(), lz.data(), 1, adim, 0.1, 0.0);
    };
    const double t = 1e-4, fd2 = (value(t) - 2.0 * value(0.0) + value(-t)) / (t * t);
    EXPECT_NEAR(h, H + fd2, 1e-5 * (H + fd2));
    // The step is the model's minimiser, inside the cone.
    EXPECT_NEAR(a, -dpf / h, 1e-15);
}

TEST(GetStepAndDpf, AFailedStepComputationIsReturnedWithStepZero) {
    // X of the block is not positive definite: status 1, nothing moves.
    StepDpfStore st(-1.0, 1.0, 1, Mat{1.0, 2.0, 2.0, 1.0});
    const double dx[1] = {1.0}, none[1] = {0.0};
    const Mat dX = diag({1.0, 1.0}), dZ = diag({1.0, 1.0});
    double a = -1.0, dpf = -1.0, h = -1.0;
    EXPECT_EQ(getStepAndDpf(&a, &dpf, &h, dx, none, none, none, none, none, dX.data(), dZ.data()), 1);
    EXPECT_EQ(a, 0.0);
    EXPECT_EQ(dpf, 0.0);
    EXPECT_EQ(h, 0.0);
}

}  // namespace
