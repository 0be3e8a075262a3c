// Dense kernels of the semidefinite iteration: block factors and
// log-determinants, the smallest generalised eigenvalue, the block step,
// the block merit and its slope, the semidefinite Hessian product, and the
// slope, curvature and common step length of the whole merit function.
#include <gtest/gtest.h>

#include <algorithm>
#include <cfenv>
#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "../prep/kernel_test_util.h"
#include "ipm/sdp_kernels.h"
#include "ipm/sdp_scale.h"
#include "ipm/sdp_tape.h"
#include "ipm/step_kernels.h"
#include "prep/calc_params.h"
#include "prep/work_views.h"
#include "work_store_fixture.h"

namespace {

using kernel_test::stdout_of;
using Mat = std::vector<double>;  // column-major, order n

double& at(Mat& a, int n, int i, int j) { return a[static_cast<size_t>(j) * n + i]; }
double at(const Mat& a, int n, int i, int j) { return a[static_cast<size_t>(j) * n + i]; }

Mat random_sym(std::mt19937& rng, int n) {
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    Mat a(static_cast<size_t>(n) * n);
    for (int j = 0; j < n; ++j)
        for (int i = j; i < n; ++i) at(a, n, i, j) = at(a, n, j, i) = u(rng);
    return a;
}

// B B^T + n I: safely positive definite.
Mat random_spd(std::mt19937& rng, int n) {
    const Mat b = random_sym(rng, n);
    Mat a(static_cast<size_t>(n) * n, 0.0);
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j) {
            double s = i == j ? n : 0.0;
            for (int k = 0; k < n; ++k) s += at(b, n, i, k) * at(b, n, j, k);
            at(a, n, i, j) = s;
        }
    return a;
}

Mat diag(std::vector<double> d) {
    const int n = static_cast<int>(d.size());
    Mat a(static_cast<size_t>(n) * n, 0.0);
    for (int i = 0; i < n; ++i) at(a, n, i, i) = d[static_cast<size_t>(i)];
    return a;
}

// ---- an independent dense reference: Cholesky, triangular solves, Jacobi ----

Mat ref_cholesky(const Mat& a, int n) {
    Mat l(a.size(), 0.0);
    for (int j = 0; j < n; ++j) {
        double s = at(a, n, j, j);
        for (int k = 0; k < j; ++k) s -= at(l, n, j, k) * at(l, n, j, k);
        at(l, n, j, j) = std::sqrt(s);
        for (int i = j + 1; i < n; ++i) {
            double t = at(a, n, i, j);
            for (int k = 0; k < j; ++k) t -= at(l, n, i, k) * at(l, n, j, k);
            at(l, n, i, j) = t / at(l, n, j, j);
        }
    }
    return l;
}

// L^-1 A L^-T.
Mat ref_reduce(const Mat& a, const Mat& l, int n) {
    Mat y = a;  // Y := L^-1 A, column by column
    for (int c = 0; c < n; ++c)
        for (int i = 0; i < n; ++i) {
            double s = at(y, n, i, c);
            for (int k = 0; k < i; ++k) s -= at(l, n, i, k) * at(y, n, k, c);
            at(y, n, i, c) = s / at(l, n, i, i);
        }
    Mat c(a.size());  // C := Y L^-T, i.e. C^T = L^-1 Y^T
    for (int r = 0; r < n; ++r)
        for (int i = 0; i < n; ++i) {
            double s = at(y, n, r, i);
            for (int k = 0; k < i; ++k) s -= at(l, n, i, k) * at(c, n, r, k);
            at(c, n, r, i) = s / at(l, n, i, i);
        }
    return c;
}

// Smallest eigenvalue of a symmetric matrix by cyclic Jacobi rotations.
double ref_min_eig(Mat a, int n) {
    for (int sweep = 0; sweep < 100; ++sweep) {
        double off = 0.0;
        for (int j = 0; j < n; ++j)
            for (int i = j + 1; i < n; ++i) off += at(a, n, i, j) * at(a, n, i, j);
        if (off < 1e-30) break;
        for (int p = 0; p < n; ++p)
            for (int q = p + 1; q < n; ++q) {
                const double apq = at(a, n, p, q);
                if (std::fabs(apq) < 1e-300) continue;
                const double theta = (at(a, n, q, q) - at(a, n, p, p)) / (2.0 * apq);
                const double t = (theta >= 0 ? 1.0 : -1.0) / (std::fabs(theta) + std::sqrt(theta * theta + 1.0));
                const double c = 1.0 / std::sqrt(t * t + 1.0), s = t * c;
                for (int k = 0; k < n; ++k) {  // columns p, q
                    const double akp = at(a, n, k, p), akq = at(a, n, k, q);
                    at(a, n, k, p) = c * akp - s * akq;
                    at(a, n, k, q) = s * akp + c * akq;
                }
                for (int k = 0; k < n; ++k) {  // rows p, q
                    const double apk = at(a, n, p, k), aqk = at(a, n, q, k);
                    at(a, n, p, k) = c * apk - s * aqk;
                    at(a, n, q, k) = s * apk + c * aqk;
                }
            }
    }
    double m = at(a, n, 0, 0);
    for (int i = 1; i < n; ++i) m = std::min(m, at(a, n, i, i));
    return m;
}

double ref_trace_inv_prod(const Mat& m, const Mat& dm, int n) {
    const Mat c = ref_reduce(dm, ref_cholesky(m, n), n);
    double t = 0.0;
    for (int i = 0; i < n; ++i) t += at(c, n, i, i);
    return t;
}

Mat lower_factor(const Mat& a, int n) { return ref_cholesky(a, n); }

// ---- sdp_min_eig ----

TEST(SdpMinEig, MatchesAnIndependentDenseComputation) {
    for (int n : {1, 2, 7, 60}) {
        std::mt19937 rng(static_cast<unsigned>(100 + n));
        const Mat M = random_spd(rng, n), dM = random_sym(rng, n);
        const Mat L = lower_factor(M, n);
        Mat W(M.size(), 7.0);
        double lambda = 0.0, trace = 0.0;
        ASSERT_EQ(sdp_min_eig(dM.data(), L.data(), W.data(), n, &lambda, &trace), 0) << n;
        const double want = ref_min_eig(ref_reduce(dM, L, n), n);
        EXPECT_NEAR(lambda, want, 1e-10 * std::max(1.0, std::fabs(want))) << "order " << n;
        const double tr = ref_trace_inv_prod(M, dM, n);
        EXPECT_NEAR(trace, tr, 1e-10 * std::max(1.0, std::fabs(tr))) << "order " << n;
    }
    // The scratch has grown to the largest order and stays there.
    EXPECT_GE(sdp_eig_work().capacity, 60);
}

TEST(SdpMinEig, NonFiniteDirectionIsAFailureNotAnEigenvalue) {
    const int n = 3;
    const Mat L = lower_factor(diag({1.0, 2.0, 3.0}), n);
    Mat dM = diag({1.0, 1.0, 1.0});
    at(dM, n, 1, 1) = std::numeric_limits<double>::quiet_NaN();
    Mat W(dM.size());
    double lambda = 1.0, trace = 1.0;
    const int st = sdp_min_eig(dM.data(), L.data(), W.data(), n, &lambda, &trace);
    EXPECT_TRUE(st == 113 || st == 114 || st == 115) << st;
}

// ---- sdp_block_step ----

struct BlockStepCase {
    const char* name;
    Mat X, dX, Z, dZ;
    double step;
};

TEST(SdpBlockStep, TableOfCases) {
    const BlockStepCase cases[] = {
        {"psd in X and Z: 0.95, not 1.0", diag({1.0, 2.0}), diag({0.3, 0.0}), diag({1.0, 1.0}), diag({0.0, 5.0}),
         0.95},
        {"lambda -0.5 in X, Z boundary farther (alpha_z 10): alpha 2, step 1.0", diag({1.0, 1.0}),
         diag({-0.5, 1.0}), diag({2.0, 1.0}), diag({-0.2, 0.0}), 1.0},
        {"lambda -0.5 in X, Z psd (alpha_z 1): 0.95", diag({1.0, 1.0}), diag({-0.5, 1.0}), diag({2.0, 1.0}),
         diag({1.0, 1.0}), 0.95},
        {"order 1, x 2, dx -4: 0.95 x/(-dx)", diag({2.0}), diag({-4.0}), diag({1.0}), diag({0.0}), 0.475},
        {"Z limits: lambda -4", diag({1.0, 1.0}), diag({0.0, 0.0}), diag({1.0, 2.0}), diag({-4.0, 0.0}), 0.2375},
        {"X nearer than Z", diag({1.0, 1.0}), diag({-2.0, 0.0}), diag({1.0, 1.0}), diag({0.0, -1.0}), 0.475},
    };
    for (const BlockStepCase& c : cases) {
        const int n = static_cast<int>(std::lround(std::sqrt(static_cast<double>(c.X.size()))));
        const Mat Lx = lower_factor(c.X, n), Lz = lower_factor(c.Z, n);
        Mat W(c.X.size());
        double step = -1.0, tx = 0.0, tz = 0.0;
        ASSERT_EQ(sdp_block_step(c.dX.data(), c.dZ.data(), Lx.data(), Lz.data(), W.data(), n, 0, &step, &tx, &tz), 0)
            << c.name;
        EXPECT_NEAR(step, c.step, 1e-14) << c.name;
        EXPECT_NEAR(tx, ref_trace_inv_prod(c.X, c.dX, n), 1e-14) << c.name;
        EXPECT_NEAR(tz, ref_trace_inv_prod(c.Z, c.dZ, n), 1e-14) << c.name;
    }
}

TEST(SdpBlockStep, TracesOfAFullBlockAtAnOffset) {
    std::mt19937 rng(5);
    const int n = 4;
    const Mat X = random_spd(rng, n), Z = random_spd(rng, n), dX = random_sym(rng, n), dZ = random_sym(rng, n);
    // The block sits after a block of order 1 in every array.
    auto shifted = [](const Mat& a) {
        Mat s(1, 9.0);
        s.insert(s.end(), a.begin(), a.end());
        return s;
    };
    const Mat Lx = shifted(lower_factor(X, n)), Lz = shifted(lower_factor(Z, n));
    const Mat sdX = shifted(dX), sdZ = shifted(dZ);
    Mat W(X.size());
    double step = 0.0, tx = 0.0, tz = 0.0;
    ASSERT_EQ(sdp_block_step(sdX.data(), sdZ.data(), Lx.data(), Lz.data(), W.data(), n, 1, &step, &tx, &tz), 0);
    EXPECT_NEAR(tx, ref_trace_inv_prod(X, dX, n), 1e-12);
    EXPECT_NEAR(tz, ref_trace_inv_prod(Z, dZ, n), 1e-12);
    const double lx = ref_min_eig(ref_reduce(dX, lower_factor(X, n), n), n);
    const double lz = ref_min_eig(ref_reduce(dZ, lower_factor(Z, n), n), n);
    const double a = 0.95 * std::min(lx < 0 ? -1.0 / lx : 1.0, lz < 0 ? -1.0 / lz : 1.0);
    EXPECT_NEAR(step, std::min(a, 1.0), 1e-12);
}

TEST(SdpBlockStep, AFailedEigenvalueComputationGivesStepZeroWithItsStatus) {
    const Mat X = diag({1.0, 1.0}), Lx = lower_factor(X, 2);
    Mat dX = diag({1.0, 1.0});
    dX[1] = dX[2] = std::numeric_limits<double>::quiet_NaN();
    const Mat dZ = diag({0.0, 0.0});
    Mat W(4);
    double step = 1.0, tx = 0.0, tz = 0.0;
    const int st = sdp_block_step(dX.data(), dZ.data(), Lx.data(), Lx.data(), W.data(), 2, 0, &step, &tx, &tz);
    EXPECT_NE(st, 0);
    EXPECT_EQ(step, 0.0);
}

// The blocks of the infeasible run (second block the constant -I) that
// trapped in the eigenvalue routine: X's block had shrunk to a factor
// 3.88e-78 I against the direction -I, Z's grown to a factor 1.6e17 I
// against 8.6e187 I. The reduced matrices (-6.6e154 I) square beyond the
// range; the step routine answers a status and raises no overflow.
TEST(SdpBlockStep, TheBlocksThatOverflowedGiveAStatus) {
    const int n = 2;
    const double lx = 3.8789596144490675e-78, lz = 1.6112226980131757e+17, dz = 8.6268179052996755e+187;
    const Mat Lx = diag({lx, lx}), dX = diag({-1.0, -1.0}), Lz = diag({lz, lz}), dZ = diag({dz, dz});
    Mat W(4);
    double step = 1.0, tx = 0.0, tz = 0.0;
    std::feclearexcept(FE_ALL_EXCEPT);
    const int st = sdp_block_step(dX.data(), dZ.data(), Lx.data(), Lz.data(), W.data(), n, 0, &step, &tx, &tz);
    EXPECT_FALSE(std::fetestexcept(FE_OVERFLOW | FE_DIVBYZERO | FE_INVALID));
    EXPECT_TRUE(st == 113 || st == 114 || st == 115) << st;
    EXPECT_EQ(step, 0.0);
    // X's factor 1e-3 (X = 1e-6 I) against the same direction: a step of
    // 0.95 X / -dX as usual.
    const Mat Lx2 = diag({1e-3, 1e-3});
    std::feclearexcept(FE_ALL_EXCEPT);
    ASSERT_EQ(sdp_block_step(dX.data(), diag({0.0, 0.0}).data(), Lx2.data(), Lx2.data(), W.data(), n, 0, &step, &tx,
                             &tz),
              0);
    EXPECT_FALSE(std::fetestexcept(FE_OVERFLOW | FE_DIVBYZERO | FE_INVALID));
    EXPECT_NEAR(step, 0.95e-6, 1e-20);
}

// ---- log-determinant, block merit and its slope ----

TEST(SdpCholLogdet, DiagonalAndNotPositiveDefinite) {
    Mat L(4);
    double v = -1.0;
    const Mat A = diag({2.0, 3.0});
    EXPECT_EQ(sdp_chol_logdet(A.data(), 2, L.data(), &v), 0);
    EXPECT_NEAR(v, std::log(6.0), 1e-15);
    EXPECT_EQ(A, diag({2.0, 3.0}));  // the input is not touched
    const Mat B = {1.0, 2.0, 2.0, 1.0};
    EXPECT_EQ(sdp_chol_logdet(B.data(), 2, L.data(), &v), 111);
    EXPECT_EQ(v, 0.0);
}

TEST(SdpMeritBlocks, IdentityBlocksAndAFailingBlock) {
    for (int d : {1, 3}) {
        // Two identity blocks of orders d and 2: -0 + 0.5 (d + 2 - 0).
        const int32_t adim[2] = {d, 2};
        Mat X = diag(std::vector<double>(static_cast<size_t>(d), 1.0));
        const Mat I2 = diag({1.0, 1.0});
        X.insert(X.end(), I2.begin(), I2.end());
        Mat work(static_cast<size_t>(std::max(d, 2) * std::max(d, 2)));
        double out = -1.0;
        EXPECT_EQ(sdp_merit_blocks(X.data(), X.data(), work.data(), 1, adim, 1.0, 0.5, &out), 0);
        EXPECT_NEAR(out, d / 2.0, 1e-15) << d;
        // The second block of Z not positive definite: 111 at once.
        Mat Z = X;
        Z[static_cast<size_t>(d * d)] = -1.0;
        out = 42.0;
        EXPECT_EQ(sdp_merit_blocks(X.data(), Z.data(), work.data(), 2, adim, 1.0, 0.5, &out), 111);
        EXPECT_EQ(out, 42.0);
    }
}

TEST(SdpMeritSlope, EqualsTheCentralDifferenceOfTheMeritValue) {
    std::mt19937 rng(11);
    const int32_t adim[3] = {3, 1, 5};
    Mat X, Z, dX, dZ;
    for (int n : adim) {
        for (auto* p : {&X, &Z}) {
            const Mat b = random_spd(rng, n);
            p->insert(p->end(), b.begin(), b.end());
        }
        for (auto* p : {&dX, &dZ}) {
            const Mat b = random_sym(rng, n);
            p->insert(p->end(), b.begin(), b.end());
        }
    }
    const double mu = 0.3, nu = 0.5;
    auto value = [&](double t) {
        Mat xt = X, zt = Z, lx(X.size()), lz(X.size());
        for (size_t e = 0; e < X.size(); ++e) xt[e] += t * dX[e], zt[e] += t * dZ[e];
        EXPECT_EQ(sdp_block_factors(xt.data(), zt.data(), lx.data(), lz.data(), 3, adim), 0);
        return sdp_merit_value(xt.data(), zt.data(), lx.data(), lz.data(), 3, adim, mu, nu);
    };
    Mat lx(X.size()), lz(X.size()), W(25);
    ASSERT_EQ(sdp_block_factors(X.data(), Z.data(), lx.data(), lz.data(), 3, adim), 0);
    double tx = 0.0, tz = 0.0;
    int64_t off = 0;
    for (int n : adim) {
        double step, a, b;
        ASSERT_EQ(sdp_block_step(dX.data(), dZ.data(), lx.data(), lz.data(), W.data(), n, off, &step, &a, &b), 0);
        tx += a, tz += b, off += n * n;
    }
    const double D = sdp_merit_slope(Z.data(), X.data(), dZ.data(), dX.data(), mu, nu, tx, tz, 3, adim);
    const double h = 1e-5, fd = (value(h) - value(-h)) / (2 * h);
    EXPECT_NEAR(D, fd, 1e-6 * std::fabs(fd));
    // The value at t = 0 agrees with the block part of the merit.
    Mat work(25);
    double blocks = 0.0;
    ASSERT_EQ(sdp_merit_blocks(X.data(), Z.data(), work.data(), 3, adim, mu, nu, &blocks), 0);
    EXPECT_NEAR(value(0.0), blocks, 1e-10 * std::fabs(blocks));
}

// tr(dX X^-1 dX Z) against a dense reference on random blocks of orders 3,
// 1 and 5, and at a centred point Z = mu X^-1, where it is mu tr((X^-1
// dX)^2), against the central second difference of the barrier -mu log det
// (X + t dX) (the merit value with nu = 0).
TEST(SdpBlockCurvature, DenseReferenceAndTheBarriersSecondDifference) {
    std::mt19937 rng(17);
    const int32_t adim[3] = {3, 1, 5};
    const double mu = 0.3;
    auto blocks = [&](bool centred, Mat* X, Mat* Z, Mat* dX) {
        for (int n : adim) {
            Mat x = random_spd(rng, n), z = random_spd(rng, n);
            if (centred) {
                // X = M^T M and Z = mu M^-1 M^-T = mu X^-1, M a lower factor.
                const Mat m = ref_cholesky(random_spd(rng, n), n);
                const Mat inv = ref_reduce(diag(std::vector<double>(static_cast<size_t>(n), 1.0)), m, n);
                for (int i = 0; i < n; ++i)
                    for (int j = 0; j < n; ++j) {
                        double t = 0.0;
                        for (int k = 0; k < n; ++k) t += at(m, n, k, i) * at(m, n, k, j);
                        at(x, n, i, j) = t;
                        at(z, n, i, j) = mu * at(inv, n, i, j);
                    }
            }
            const Mat dx = random_sym(rng, n);
            X->insert(X->end(), x.begin(), x.end());
            Z->insert(Z->end(), z.begin(), z.end());
            dX->insert(dX->end(), dx.begin(), dx.end());
        }
    };
    auto weighted_of = [&](const Mat& X, const Mat& Z, const Mat& dX) {
        Mat lx(X.size()), lz(X.size());
        EXPECT_EQ(sdp_block_factors(X.data(), Z.data(), lx.data(), lz.data(), 3, adim), 0);
        double w = 0.0;
        EXPECT_EQ(sdp_block_curvature(Z.data(), lx.data(), dX.data(), 3, adim, &w), 0);
        return w;
    };
    {
        Mat X, Z, dX;
        blocks(false, &X, &Z, &dX);
        double want = 0.0;
        size_t off = 0;
        for (int n : adim) {
            auto blk = [&](const Mat& m) { return Mat(m.begin() + off, m.begin() + off + n * n); };
            const Mat x = blk(X), z = blk(Z), dx = blk(dX);
            Mat dxzdx(dx.size(), 0.0);  // dX Z dX
            for (int i = 0; i < n; ++i)
                for (int j = 0; j < n; ++j)
                    for (int k = 0; k < n; ++k)
                        for (int l = 0; l < n; ++l)
                            at(dxzdx, n, i, j) += at(dx, n, i, k) * at(z, n, k, l) * at(dx, n, l, j);
            want += ref_trace_inv_prod(x, dxzdx, n);
            off += static_cast<size_t>(n) * n;
        }
        EXPECT_NEAR(weighted_of(X, Z, dX), want, 1e-11 * std::fabs(want));
    }
    {
        Mat X, Z, dX;
        blocks(true, &X, &Z, &dX);
        auto value = [&](double t) {
            Mat xt = X, lx(X.size()), lz(X.size());
            for (size_t e = 0; e < X.size(); ++e) xt[e] += t * dX[e];
            EXPECT_EQ(sdp_block_factors(xt.data(), Z.data(), lx.data(), lz.data(), 3, adim), 0);
            return sdp_merit_value(xt.data(), Z.data(), lx.data(), lz.data(), 3, adim, mu, 0.0);
        };
        const double h = 1e-4, fd2 = (value(h) - 2.0 * value(0.0) + value(-h)) / (h * h);
        EXPECT_NEAR(weighted_of(X, Z, dX), fd2, 1e-4 * std::fabs(fd2));
    }
}

// The line search compares the merit at a trial point, factored afresh,
// with the merit at the current point from the iteration's factors: at the
// same matrices both must give the same number to the last bit, or near
// the optimum (decreases of 1e-13) a step of zero length already counts as
// a rise. Ill-conditioned blocks (eigenvalues 1e-8 .. 1e6) whose triangles
// differ in the last digits show it: both must read the same triangle.
TEST(SdpMeritBlocks, FreshFactorsMatchTheIterationFactorsExactly) {
    std::mt19937 rng(5);
    for (int n : {7, 80, 150}) {
        const int32_t adim[1] = {n};
        auto spread = [&] {
            // Q diag(10^e) Q^T with Q from a QR-like Gram-Schmidt of a random matrix.
            Mat Q = random_sym(rng, n);
            for (int j = 0; j < n; ++j) {
                for (int k = 0; k < j; ++k) {
                    double p = 0.0;
                    for (int i = 0; i < n; ++i) p += at(Q, n, i, j) * at(Q, n, i, k);
                    for (int i = 0; i < n; ++i) at(Q, n, i, j) -= p * at(Q, n, i, k);
                }
                double nn = 0.0;
                for (int i = 0; i < n; ++i) nn += at(Q, n, i, j) * at(Q, n, i, j);
                for (int i = 0; i < n; ++i) at(Q, n, i, j) /= std::sqrt(nn);
            }
            Mat A(static_cast<size_t>(n) * n, 0.0);
            for (int k = 0; k < n; ++k) {
                const double lam = std::pow(10.0, -8.0 + 14.0 * k / (n - 1));
                for (int j = 0; j < n; ++j)
                    for (int i = 0; i < n; ++i) at(A, n, i, j) += lam * at(Q, n, i, k) * at(Q, n, j, k);
            }
            // Updates by rounded sums leave the two triangles a few units
            // of the last place apart.
            for (int j = 0; j < n; ++j)
                for (int i = j + 1; i < n; ++i) at(A, n, j, i) = at(A, n, i, j) * (1.0 + 1e-13 * ((i + j) % 3 - 1));
            return A;
        };
        const Mat X = spread();
        Mat Z(X.size(), 0.0);
        for (int i = 0; i < n; ++i) at(Z, n, i, i) = 1e-6;
        Mat lx(X.size()), lz(X.size()), work(X.size());
        ASSERT_EQ(sdp_block_factors(X.data(), Z.data(), lx.data(), lz.data(), 1, adim), 0) << n;
        const double mu = 1.0, nu = 0.01;
        double fresh = 0.0;
        ASSERT_EQ(sdp_merit_blocks(X.data(), Z.data(), work.data(), 1, adim, mu, nu, &fresh), 0) << n;
        EXPECT_EQ(sdp_merit_value(X.data(), Z.data(), lx.data(), lz.data(), 1, adim, mu, nu), fresh) << n;
    }
}

TEST(SdpScaledIdentity, OverwritesEveryEntry) {
    Mat m(9, 5.0);
    sdp_scaled_identity(m.data(), 3, 2.5);
    EXPECT_EQ(m, diag({2.5, 2.5, 2.5}));
}

TEST(SdpBlockFactors, StopsAtTheFirstFailingBlock) {
    // Block 1 fine; block 2 of X fails; block 3 keeps the old contents.
    const int32_t adim[3] = {1, 2, 1};
    const Mat X = {4.0, 1.0, 2.0, 2.0, 1.0, 9.0}, Z = {1.0, 1.0, 0.0, 0.0, 1.0, 1.0};
    Mat LX(6, -7.0), LZ(6, -7.0);
    EXPECT_EQ(sdp_block_factors(X.data(), Z.data(), LX.data(), LZ.data(), 3, adim), 1);
    EXPECT_EQ(LX[0], 2.0);
    EXPECT_EQ(LZ[0], 1.0);
    EXPECT_EQ(LX[5], -7.0);
    EXPECT_EQ(LZ[5], -7.0);
}

// ---- gvprodsdp ----

// Block 1 holds variables 1 and 3, block 2 variables 2 and 3; S1, S2 are
// their Schur parts (lower triangles on the tape in the reading order).
struct HessianStore {
    ipm_test::WorkStore w;
    double s1_11 = 2.0, s1_31 = -1.0, s1_33 = 3.0, s2_22 = 4.0, s2_32 = 0.5, s2_33 = -2.0;
    HessianStore(int nexh, std::vector<int> rows, std::vector<int> cols, std::vector<double> vals) {
        w.i("n", 3), w.i("nblk", 2);
        w.ia("ahzero", {1, 3, 5}), w.ia("anzero", {1, 3, 2, 3});
        w.i("nexh", nexh), w.ia("xhrowKelvo", rows), w.ia("xhcolKelvo", cols), w.da("xhval", vals);
        sdp_tape_clear();
        for (double v : {s1_11, s1_31, s1_33, s2_22, s2_32, s2_33}) sdp_tape_put(v);
    }
    ~HessianStore() {
        sdp_tape_clear();
        sclxx_reset_factor();
    }
    // Dense block part (variables 1..3).
    void block_part(const double* x, double* y) const {
        const double G[3][3] = {{s1_11, 0.0, s1_31}, {0.0, s2_22, s2_32}, {s1_31, s2_32, s1_33 + s2_33}};
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j) y[i] += G[i][j] * x[j];
    }
};

TEST(Gvprodsdp, BlockPartExtendedEntriesAndScale) {
    const double x[3] = {1.0, -2.0, 0.5};
    {  // nexh 0: only the block part, added to y
        HessianStore hs(0, {}, {}, {});
        double y[3] = {10.0, 20.0, 30.0}, want[3] = {10.0, 20.0, 30.0};
        hs.block_part(x, want);
        EXPECT_EQ(gvprodsdp(y, x), 0);
        for (int i = 0; i < 3; ++i) EXPECT_DOUBLE_EQ(y[i], want[i]) << i;
        // Read twice: the tape is rewound by every product.
        double y2[3] = {10.0, 20.0, 30.0};
        EXPECT_EQ(gvprodsdp(y2, x), 0);
        for (int i = 0; i < 3; ++i) EXPECT_DOUBLE_EQ(y2[i], want[i]) << i;
    }
    {  // entries (2,1) 8, a skipped (-1,2), a skipped (0,1), (3,3) 4; scale 2
        HessianStore hs(4, {2, -1, 0, 3}, {1, 2, 1, 3}, {8.0, 100.0, 100.0, 4.0});
        sclxx_store_factor(2.0);
        double y[3] = {0.0, 0.0, 0.0}, want[3] = {0.0, 0.0, 0.0};
        hs.block_part(x, want);
        want[1] -= 8.0 * x[0] / 4.0;
        want[0] -= 8.0 * x[1] / 4.0;
        want[2] -= 4.0 * x[2] / 4.0;
        EXPECT_EQ(gvprodsdp(y, x), 0);
        for (int i = 0; i < 3; ++i) EXPECT_DOUBLE_EQ(y[i], want[i]) << i;
    }
}

TEST(Gvprodsdp, ATapeShorterThanTheBlocksIsReported) {
    HessianStore hs(0, {}, {}, {});
    sdp_tape_clear();
    sdp_tape_put(1.0);
    const double x[3] = {1.0, 1.0, 1.0};
    double y[3] = {0.0, 0.0, 0.0};
    EXPECT_EQ(gvprodsdp(y, x), 1);
}

// ---- the merit function Phi on a small problem ----

// Two variables: x1 >= 0, -1 <= x2 <= 3; rows: x1 + 2 x2 = 1 and
// x1 - x2 - s1 = 0 with s1 >= -5; f = x^T Q x / 2 + c^T x; one block of
// order 2 with the constraint X = A0 + x1 A1 + x2 A2 (residual R).
struct MeritProblem {
    ipm_test::WorkStore w;
    double mu = 0.2, gamma = 0.9, rhosdp = 1.7;
    std::vector<double> x{0.7, 0.4}, s{-0.5}, xl{0.0, -1.0}, xu{3.0}, gl{-5.0}, gu{};
    std::vector<int> ixl{1, 2}, ixu{2}, isl{1}, isu{};
    std::vector<double> zl{0.8, 1.3}, zu{0.6}, wl{0.9}, wu{};
    std::vector<double> scmu{1.0, 0.5, 2.0, 1.5}, erh{1.0, 1.0, 1.0, 1.0}, rho{3.0, 2.0};
    double Q[2][2] = {{2.0, 0.5}, {0.5, 3.0}}, c[2] = {-1.0, 0.25}, ge = 1.0;
    Mat A0 = {2.0, 0.3, 0.3, 1.5}, A1 = {1.0, 0.2, 0.2, 0.0}, A2 = {0.0, -0.4, -0.4, 1.0};
    Mat X = {2.5, 0.1, 0.1, 1.6}, Z = {0.9, -0.2, -0.2, 1.1};
    // Direction.
    std::vector<double> dx, ds, dzl, dzu, dwl, dwu;
    Mat dX, dZ{0.3, 0.15, 0.15, -0.4};

    double f(const std::vector<double>& v) const {
        double t = c[0] * v[0] + c[1] * v[1];
        for (int i = 0; i < 2; ++i)
            for (int j = 0; j < 2; ++j) t += 0.5 * v[i] * Q[i][j] * v[j];
        return t;
    }
    std::vector<double> rows(const std::vector<double>& v) const { return {v[0] + 2 * v[1], v[0] - v[1]}; }
    Mat residual(const std::vector<double>& v, const Mat& xm) const {
        Mat r(4);
        for (int e = 0; e < 4; ++e) r[e] = A0[e] + v[0] * A1[e] + v[1] * A2[e] - xm[e];
        return r;
    }
    static double fnorm(const Mat& r) {
        double t = 0.0;
        for (double e : r) t += e * e;
        return std::sqrt(t);
    }

    MeritProblem() {
        const std::vector<double> g = rows(x);
        const std::vector<double> re{g[0] - ge, g[1] - s[0]};
        // Linearised rows: dx1 + 2 dx2 = -re1, dx1 - dx2 - ds1 = -re2.
        dx = {0.3, 0.0};
        dx[1] = (-re[0] - dx[0]) / 2.0;
        ds = {dx[0] - dx[1] + re[1]};
        // Linearised complementarity: z dg + g dz = mu - g z.
        auto dz_of = [&](double gap, double z, double dg) { return (mu - gap * z - z * dg) / gap; };
        dzl = {dz_of(x[0] - xl[0], zl[0], dx[0]), dz_of(x[1] - xl[1], zl[1], dx[1])};
        dzu = {dz_of(xu[0] - x[1], zu[0], -dx[1])};
        dwl = {dz_of(s[0] - gl[0], wl[0], ds[0])};
        // dX zeroes the linearised block residual.
        const Mat R = residual(x, X);
        dX.resize(4);
        for (int e = 0; e < 4; ++e) dX[e] = dx[0] * A1[e] + dx[1] * A2[e] + R[e];

        w.i("n", 2), w.i("m", 2), w.i("me", 1), w.i("mi", 1);
        w.i("nlo", 2), w.i("nup", 1), w.i("mlo", 1), w.i("mup", 0);
        w.ia("ixl", ixl), w.ia("ixu", ixu), w.ia("isl", isl), w.ia("isu", isu);
        w.da("dgxl", {x[0] - xl[0], x[1] - xl[1]}), w.da("dgxu", {xu[0] - x[1]});
        w.da("dgsl", {s[0] - gl[0]}), w.da("dgsu", {});
        w.da("x", x), w.da("s", s), w.da("xl", xl), w.da("xu", xu), w.da("gl", gl), w.da("gu", gu);
        w.da("zl", zl), w.da("zu", zu), w.da("wl", wl), w.da("wu", wu);
        w.da("scmu", scmu), w.da("erh", erh), w.d("emu", mu), w.d("gamma", gamma);
        w.da("df", {Q[0][0] * x[0] + Q[0][1] * x[1] + c[0], Q[1][0] * x[0] + Q[1][1] * x[1] + c[1]});
        w.da("re", re), w.da("rho", rho);
        w.i("nblk", 1), w.ia("adim", {2}), w.i("atsize", 4);
        w.da("xx", X), w.da("zz", Z), w.da("tt", Mat(4)), w.da("tt2", Mat(4));
        w.d("rhosdp", rhosdp), w.d("resdp", fnorm(R));
    }

    // Phi at the point moved by t along the direction.
    double phi(double t) const {
        auto moved = [t](const std::vector<double>& v, const std::vector<double>& d) {
            std::vector<double> r = v;
            for (size_t i = 0; i < r.size(); ++i) r[i] += t * d[i];
            return r;
        };
        const std::vector<double> xt = moved(x, dx), st = moved(s, ds), zlt = moved(zl, dzl), zut = moved(zu, dzu),
                                  wlt = moved(wl, dwl);
        const Mat Xt = moved(X, dX), Zt = moved(Z, dZ);
        IpmBoundView b;
        b.n = 2, b.m = 2, b.mi = 1, b.nlo = 2, b.nup = 1, b.mlo = 1, b.mup = 0;
        b.ixl = ixl.data(), b.ixu = ixu.data(), b.isl = isl.data(), b.isu = isu.data();
        b.zl = zlt.data(), b.zu = zut.data(), b.wl = wlt.data(), b.wu = wu.data();
        b.scmu = scmu.data(), b.erh = erh.data(), b.emu = mu;
        const int32_t me = 1;
        const double ft = f(xt), get = ge;
        const std::vector<double> g = rows(xt);
        double bp = 0.0, pd = 0.0, blocks = 0.0;
        barrier_penalty_merit(b, &me, xt.data(), st.data(), xl.data(), xu.data(), &get, gl.data(), gu.data(),
                              g.data(), rho.data(), &ft, &bp);
        pd_barrier_value(b, xt.data(), st.data(), xl.data(), xu.data(), gl.data(), gu.data(), &pd);
        Mat work(4);
        const int32_t adim = 2;
        EXPECT_EQ(sdp_merit_blocks(Xt.data(), Zt.data(), work.data(), 1, &adim, mu, 0.5, &blocks), 0);
        return bp + 0.5 * pd + blocks + rhosdp * fnorm(residual(xt, Xt));
    }
};

TEST(CalcDelMeritFunctionSDP, EqualsTheCentralDifferenceOfTheWholeMerit) {
    MeritProblem p;
    double s1 = 0.0, s2 = 0.0;
    int32_t status = 0;
    const double step = getStepSizeSDP(p.dx.data(), p.ds.data(), p.dzl.data(), p.dzu.data(), p.dwl.data(),
                                       p.dwu.data(), p.dX.data(), p.dZ.data(), &s1, &s2, &status);
    ASSERT_EQ(status, 0);
    EXPECT_GT(step, 0.0);
    EXPECT_NEAR(s1, ref_trace_inv_prod(p.X, p.dX, 2), 1e-13);
    EXPECT_NEAR(s2, ref_trace_inv_prod(p.Z, p.dZ, 2), 1e-13);
    const double D = calcDelMeritFunctionSDP(p.dx.data(), p.ds.data(), p.dX.data(), p.dZ.data(), s1, s2);
    const double h = 1e-6, fd = (p.phi(h) - p.phi(-h)) / (2 * h);
    EXPECT_NEAR(D, fd, 1e-6 * std::fabs(fd));
}

// ---- clacqsdp ----

TEST(Clacqsdp, WithoutBoundsIsTheHessianPlusTheElementsSecondDerivatives) {
    // No bounds: the curvature in x is d^T H d minus the second derivatives
    // weighted by Z; the Schur part on the tape is no curvature of the merit
    // (the block terms in X and Z are added by getStepAndDpf).
    HessianStore hs(1, {3}, {1}, {6.0});
    ipm_test::WorkStore& w = hs.w;
    w.i("m", 0), w.i("mi", 0), w.i("nlo", 0), w.i("nup", 0), w.i("mlo", 0), w.i("mup", 0);
    for (const char* name : {"ixl", "ixu", "isl", "isu"}) w.ia(name, {});
    for (const char* name : {"dgxl", "dgxu", "dgsl", "dgsu", "zl", "zu", "wl", "wu", "scmu", "erh", "xl", "xu",
                             "gl", "gu", "s", "y"})
        w.da(name, {});
    w.d("emu", 0.1), w.da("x", {0.0, 0.0, 0.0});
    w.i("mgx", 7), w.i("mgy", 7), w.i("maxint", 1), w.i("maxdou", 1), w.ia("iw", {0}), w.da("dw", {0.0});
    // H by columns, lower pattern: (1,1) 2, (2,1) -1, (3,2) 4, (3,3) 1.
    w.i("neh", 4), w.i("neq", 0);
    w.ia("j2h", {1, 3, 4, 5}), w.ia("j1h", {1, 2, 3, 3}), w.da("ah", {2.0, -1.0, 4.0, 1.0});
    calcprm::iquas = 0;
    calc_sizes.mghx = calc_sizes.mghy = 7;
    const double d[3] = {1.0, -2.0, 3.0};
    int32_t ier = -1;
    const double C = clacqsdp(d, nullptr, nullptr, nullptr, nullptr, nullptr, &ier);
    calc_sizes.mghx = calc_sizes.mghy = -1;
    EXPECT_EQ(ier, 0);
    const double H[3][3] = {{2.0, -1.0, 0.0}, {-1.0, 0.0, 4.0}, {0.0, 4.0, 1.0}};
    double gd[3] = {0.0, 0.0, 0.0}, want = 0.0;
    gd[2] -= 6.0 * d[0], gd[0] -= 6.0 * d[2];
    for (int i = 0; i < 3; ++i) {
        double hd = 0.0;
        for (int j = 0; j < 3; ++j) hd += H[i][j] * d[j];
        want += d[i] * (hd + gd[i]);
    }
    EXPECT_NEAR(C, want, 1e-12);
}

TEST(Clacqsdp, BoundTermsAddTheBarrierAndHalfThePrimalDualCurvature) {
    MeritProblem p;
    ipm_test::WorkStore& w = p.w;
    w.i("nblk", 0);  // replaces the block count: no semidefinite Hessian part
    w.da("y", {0.0, 0.0});
    w.i("mgx", 3), w.i("mgy", 3), w.i("maxint", 1), w.i("maxdou", 1), w.ia("iw", {0}), w.da("dw", {0.0});
    w.i("neh", 0), w.i("neq", 0), w.i("nexh", 0);
    calcprm::iquas = 0;
    calc_sizes.mghx = calc_sizes.mghy = 3;
    int32_t ier = -1;
    const double C =
        clacqsdp(p.dx.data(), p.ds.data(), p.dzl.data(), p.dzu.data(), p.dwl.data(), p.dwu.data(), &ier);
    calc_sizes.mghx = calc_sizes.mghy = -1;
    EXPECT_EQ(ier, 0);
    // sum z/g d^2 + 0.5 sum (2 dg dz + mu ((dg/g)^2 + (dz/z)^2)).
    struct B { double g, z, dg, dz; };
    const B bs[] = {{p.x[0] - p.xl[0], p.zl[0], p.dx[0], p.dzl[0]},
                    {p.x[1] - p.xl[1], p.zl[1], p.dx[1], p.dzl[1]},
                    {p.xu[0] - p.x[1], p.zu[0], -p.dx[1], p.dzu[0]},
                    {p.s[0] - p.gl[0], p.wl[0], p.ds[0], p.dwl[0]}};
    double want = 0.0;
    for (const B& b : bs)
        want += b.z / b.g * b.dg * b.dg +
                0.5 * (2 * b.dg * b.dz + p.mu * (b.dg * b.dg / (b.g * b.g) + b.dz * b.dz / (b.z * b.z)));
    EXPECT_NEAR(C, want, 1e-12 * std::fabs(want));
}

// ---- getStepSizeSDP ----

// One variable x >= 0 (x = 1, z = 1) and one block of order 2 with
// X = diag(1, 2), Z = diag(2, 1); gamma 0.99 (the multiplier steps carry
// it even when nothing blocks them, so the vector step is at most 0.99).
struct StepStore {
    ipm_test::WorkStore w;
    StepStore(Mat X = diag({1.0, 2.0})) {
        w.i("n", 1), w.i("m", 0), w.i("mi", 0);
        w.i("nlo", 1), w.i("nup", 0), w.i("mlo", 0), w.i("mup", 0);
        w.ia("ixl", {1}), w.ia("ixu", {}), w.ia("isl", {}), w.ia("isu", {});
        w.da("dgxl", {1.0}), w.da("dgxu", {}), w.da("dgsl", {}), w.da("dgsu", {});
        w.da("zl", {1.0}), w.da("zu", {}), w.da("wl", {}), w.da("wu", {});
        w.da("scmu", {1.0}), w.da("erh", {1.0}), w.d("emu", 0.1), w.d("gamma", 0.99);
        w.i("nblk", 1), w.ia("adim", {2}), w.i("atsize", 4);
        w.da("xx", X), w.da("zz", diag({2.0, 1.0})), w.da("tt", Mat(4)), w.da("tt2", Mat(4));
    }
};

struct StepCase {
    const char* name;
    double dx, dz;
    Mat dX, dZ;
    double want;
};

TEST(GetStepSizeSDP, SmallerOfVectorAndBlockStepsNeverAboveOne) {
    const StepCase cases[] = {
        {"nothing limits, directions psd: 0.95", 1.0, 1.0, diag({1.0, 0.0}), diag({0.0, 2.0}), 0.95},
        {"bound blocks: 0.99 * 0.5", -2.0, 0.0, diag({1.0, 1.0}), diag({1.0, 1.0}), 0.495},
        {"multiplier blocks: 0.99 * 0.25", 0.0, -4.0, diag({0.0, 0.0}), diag({0.0, 0.0}), 0.2475},
        {"block X blocks: 0.95 / 4", 0.0, 0.0, diag({-4.0, 0.0}), diag({0.0, 0.0}), 0.2375},
        {"block Z nearer than the bound", -1.0, 0.0, diag({0.0, 0.0}), diag({0.0, -2.0}), 0.475},
        {"far boundaries everywhere: block 1.0, vector 0.99", -0.01, -0.01, diag({-0.01, -0.01}),
         diag({-0.01, -0.01}), 0.99},
    };
    for (const StepCase& c : cases) {
        StepStore st;
        const double dx[1] = {c.dx}, dz[1] = {c.dz};
        double s1 = -1.0, s2 = -1.0;
        int32_t status = 0;
        const double a = getStepSizeSDP(dx, nullptr, dz, nullptr, nullptr, nullptr, c.dX.data(), c.dZ.data(), &s1,
                                        &s2, &status);
        EXPECT_EQ(status, 0) << c.name;
        EXPECT_NEAR(a, c.want, 1e-14) << c.name;
        EXPECT_LE(a, 1.0) << c.name;
        EXPECT_NEAR(s1, ref_trace_inv_prod(diag({1.0, 2.0}), c.dX, 2), 1e-14) << c.name;
        EXPECT_NEAR(s2, ref_trace_inv_prod(diag({2.0, 1.0}), c.dZ, 2), 1e-14) << c.name;
    }
}

TEST(GetStepSizeSDP, FailuresGiveStepZeroWithTheirStatus) {
    const double dx[1] = {0.0}, dz[1] = {0.0};
    const Mat dX = diag({1.0, 1.0}), dZ = diag({1.0, 1.0});
    double s1 = 0.0, s2 = 0.0;
    {  // a status on entry
        StepStore st;
        int32_t status = 7;
        double a = -1.0;
        const std::string out = stdout_of([&] {
            a = getStepSizeSDP(dx, nullptr, dz, nullptr, nullptr, nullptr, dX.data(), dZ.data(), &s1, &s2, &status);
        });
        EXPECT_EQ(out, "error in setalh\n");
        EXPECT_EQ(a, 0.0);
        EXPECT_EQ(status, 7);
    }
    {  // X not positive definite
        StepStore st(Mat{1.0, 2.0, 2.0, 1.0});
        int32_t status = 0;
        const double a =
            getStepSizeSDP(dx, nullptr, dz, nullptr, nullptr, nullptr, dX.data(), dZ.data(), &s1, &s2, &status);
        EXPECT_EQ(a, 0.0);
        EXPECT_EQ(status, 1);
    }
    {  // an eigenvalue computation that fails
        StepStore st;
        Mat bad = dX;
        bad[1] = bad[2] = std::numeric_limits<double>::quiet_NaN();
        int32_t status = 0;
        const double a =
            getStepSizeSDP(dx, nullptr, dz, nullptr, nullptr, nullptr, bad.data(), dZ.data(), &s1, &s2, &status);
        EXPECT_EQ(a, 0.0);
        EXPECT_TRUE(status == 113 || status == 114 || status == 115) << status;
    }
}

}  // namespace
