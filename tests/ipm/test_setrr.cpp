// The full-system refinement step: consistency with the reduced system
// derived by eliminating the bound multipliers, the report, the kept
// direction and the bind/release lifecycle.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "ipm/ipm_kernels.h"
#include "ipm/setrr.h"
#include "ipm/setrr_copies.h"
#include "work_store_fixture.h"

namespace {

using Vec = std::vector<double>;

// Dense J (m x n) and symmetric H (n x n) behind the product hooks.
Vec g_J, g_H;
// Row counts and column counts of g_J and g_H, which are stored row by row. The Problem
// constructor sets all four globals, so the hooks serve the Problem built last.
int g_n = 0, g_m = 0;
// Overwrites out with J·d, m values. Zero is the success code; the death test returns a nonzero
// one to end the run.
int jprod(const double* d, double* out) {
    for (int i = 0; i < g_m; ++i) {
        out[i] = 0.0;
        for (int j = 0; j < g_n; ++j) out[i] += g_J[i * g_n + j] * d[j];
    }
    return 0;
}
// Overwrites out with the transposed product, n values: j is fixed while the inner loop runs down
// the rows of J.
int jtprod(const double* y, double* out) {
    for (int j = 0; j < g_n; ++j) {
        out[j] = 0.0;
        for (int i = 0; i < g_m; ++i) out[j] += g_J[i * g_n + j] * y[i];
    }
    return 0;
}
// Reads full rows of H, so both triangles of g_H have to be filled.
int hprod(const double* d, double* out) {
    for (int i = 0; i < g_n; ++i) {
        out[i] = 0.0;
        for (int j = 0; j < g_n; ++j) out[i] += g_H[i * g_n + j] * d[j];
    }
    return 0;
}
const ipm::SetrrProducts kDense{jprod, jtprod, hprod};

// Gaussian elimination on copies of a and b, so the caller keeps both. Partial pivoting is needed
// because the reduced matrix has zeros on the diagonal of its constraint rows. The matrix must be
// nonsingular, since the pivots are divided by without a check.
Vec solve_dense(Vec a, Vec b) {
    const int n = static_cast<int>(b.size());
    for (int c = 0; c < n; ++c) {
        int p = c;
        for (int r = c + 1; r < n; ++r)
            if (std::fabs(a[r * n + c]) > std::fabs(a[p * n + c])) p = r;
        for (int k = 0; k < n; ++k) std::swap(a[c * n + k], a[p * n + k]);
        std::swap(b[c], b[p]);
        for (int r = c + 1; r < n; ++r) {
            const double f = a[r * n + c] / a[c * n + c];
            // The factor f is taken before this loop because its first pass, k equal to c, clears
            // the entry f was computed from.
            for (int k = c; k < n; ++k) a[r * n + k] -= f * a[c * n + k];
            b[r] -= f * b[c];
        }
    }
    Vec x(n);
    for (int r = n - 1; r >= 0; --r) {
        double s = b[r];
        for (int k = r + 1; k < n; ++k) s -= a[r * n + k] * x[k];
        x[r] = s / a[r * n + r];
    }
    return x;
}

// A hand problem with the given bound classes of x (nl, nu, nlu, nf) and
// of s (ml, mu, mlu), me equalities, random data.
struct Problem {
    ipm_test::WorkStore ws;
    int n, m, me, mi, nlo, nup, mlo, mup;
    std::vector<int> ixl, ixu, isl, isu;
    // zl, zu, wl, wu are the bound multipliers and gxl, gxu, gsl, gsu the divisors term() pairs
    // with them. scmu and erh hold one value per bound, stacked as x lower, x upper, s lower, s
    // upper.
    Vec zl, zu, wl, wu, gxl, gxu, gsl, gsu, scmu, erh;
    double emu = 0.3;
    Vec delx, dels, dely, dzl, dzu, dwl, dwu;

    // Variables are laid out by class: lower only, upper only, both, free. With one of each, n is
    // 4, ixl is {1, 3} and ixu is {2, 3}. The s block follows the same pattern without free ones,
    // and the indices are 1-based.
    Problem(int nl, int nu, int nlu, int nf, int me_, int ml, int mu, int mlu, unsigned seed) {
        std::mt19937 rng(seed);
        // Multipliers and gaps come from 0.2 to 2, which keeps the quotients z/g in reduced()
        // finite; residuals and J take either sign.
        std::uniform_real_distribution<double> u(0.2, 2.0), sgn(-1.0, 1.0);
        n = nl + nu + nlu + nf, me = me_, mi = ml + mu + mlu, m = me + mi;
        nlo = nl + nlu, nup = nu + nlu, mlo = ml + mlu, mup = mu + mlu;
        for (int i = 1; i <= nl; ++i) ixl.push_back(i);
        for (int i = 1; i <= nlu; ++i) ixl.push_back(nl + nu + i);
        for (int i = 1; i <= nu; ++i) ixu.push_back(nl + i);
        for (int i = 1; i <= nlu; ++i) ixu.push_back(nl + nu + i);
        for (int i = 1; i <= ml; ++i) isl.push_back(i);
        for (int i = 1; i <= mlu; ++i) isl.push_back(ml + mu + i);
        for (int i = 1; i <= mu; ++i) isu.push_back(ml + i);
        for (int i = 1; i <= mlu; ++i) isu.push_back(ml + mu + i);
        // The draws share one generator, so adding or reordering a call changes the data of the
        // later ones.
        auto rnd = [&](int k, bool pos) {
            Vec v(k);
            for (double& e : v) e = pos ? u(rng) : sgn(rng);
            return v;
        };
        zl = rnd(nlo, true), zu = rnd(nup, true), wl = rnd(mlo, true), wu = rnd(mup, true);
        gxl = rnd(nlo, true), gxu = rnd(nup, true), gsl = rnd(mlo, true), gsu = rnd(mup, true);
        const int nb = nlo + nup + mlo + mup;
        scmu = rnd(nb, true), erh = rnd(nb, false);
        const char* in[] = {"n", "nl", "nu", "nlu", "nlo", "nup", "m", "me", "mi", "ml", "mu", "mlu", "mlo", "mup"};
        const int iv[] = {n, nl, nu, nlu, nlo, nup, m, me, mi, ml, mu, mlu, mlo, mup};
        // Names and values are matched by position, so in and iv must be extended together, along
        // with the count 14.
        for (int k = 0; k < 14; ++k) ws.i(in[k], iv[k]);
        ws.ia("ixl", ixl), ws.ia("ixu", ixu), ws.ia("isl", isl), ws.ia("isu", isu);
        ws.da("zl", zl), ws.da("zu", zu), ws.da("wl", wl), ws.da("wu", wu);
        ws.da("dgxl", gxl), ws.da("dgxu", gxu), ws.da("dgsl", gsl), ws.da("dgsu", gsu);
        ws.da("rcx", rnd(nlo + nup, false)), ws.da("rcs", rnd(mlo + mup, false));
        ws.da("rlx", rnd(n, false)), ws.da("rls", rnd(mi, false)), ws.da("re", rnd(m, false));
        ws.d("emu", emu), ws.da("scmu", scmu), ws.da("erh", erh);
        g_n = n, g_m = m;
        g_J = rnd(m * n, false);
        g_H.assign(static_cast<size_t>(n * n), 0.0);
        for (int i = 0; i < n; ++i)
            for (int j = 0; j <= i; ++j) g_H[i * n + j] = g_H[j * n + i] = (i == j ? 2.0 : 0.3 * sgn(rng));
        // The 7 is a marker: binding has to replace it by zero in the arrays it adopts, and in
        // mode 0 it has to survive in the bound-multiplier arrays.
        delx.assign(n, 7.0), dels.assign(mi, 7.0), dely.assign(m, 7.0);
        dzl.assign(nlo, 7.0), dzu.assign(nup, 7.0), dwl.assign(mlo, 7.0), dwu.assign(mup, 7.0);
        ipm::setrr_set_products(&kDense);
    }
    // Clears whichever table is registered at that moment, including one a test has set in place
    // of kDense.
    ~Problem() { ipm::setrr_set_products(nullptr); }

    // Mode 1 makes the step write the bound multipliers' direction into this object's arrays; with
    // mode 0 it keeps arrays of its own and these four stay untouched.
    void bind(int mode = 1) {
        ipm::setrr_bind_direction(delx.data(), dels.data(), dely.data());
        ipm::setrr_bind_bound_duals(mode, dzl.data(), dzu.data(), dwl.data(), dwu.data());
    }
    // Multiplier factor and divisor of bound k (numbered x lower, x upper, s lower, s upper).
    std::pair<double, double> term(int k, double g, double z, bool ie) const {
        if (!ie) return {z, g};
        // The smoothed form. With g = 3 and t = 4, q is 5 and g/q is 0.6, so the factor is 0.2·erh
        // + 0.6·z over the divisor 5. With t = 0, q equals g and the pair falls back to z and g,
        // as without ie.
        const double t = scmu[k] * emu, q = std::sqrt(g * g + t * t);
        return {0.5 * erh[k] * (1.0 - g / q) + z * g / q, q};
    }
    // The reduced matrix after eliminating the bound multipliers; dgx/dgs
    // given: Hessian term diag(dgx), s block diag(dgs).
    Vec reduced(bool ie, const double* dgx = nullptr, const double* dgs = nullptr) const {
        // Unknowns are ordered x, then s, then the m row multipliers. The right-hand sides and
        // solutions passed to setrr use the same order.
        const int N = n + mi + m;
        Vec K(static_cast<size_t>(N * N), 0.0);
        auto at = [&](int r, int c) -> double& { return K[r * N + c]; };
        for (int i = 0; i < n; ++i)
            for (int j = 0; j < n; ++j) at(i, j) = dgx ? (i == j ? dgx[i] : 0.0) : g_H[i * n + j];
        for (int i = 0; i < mi; ++i) at(n + i, n + i) = dgs ? dgs[i] : 0.0;
        // k runs on through the four loops without a reset because scmu and erh are stacked in
        // that order: with nlo and nup both 2, the first lower bound of s is number 4.
        int k = 0;
        for (int i = 0; i < nlo; ++i, ++k) {
            auto t = term(k, gxl[i], zl[i], ie);
            // Added rather than assigned, since a variable bounded on both sides receives a second
            // term from the upper loop.
            at(ixl[i] - 1, ixl[i] - 1) += t.first / t.second;
        }
        for (int i = 0; i < nup; ++i, ++k) {
            auto t = term(k, gxu[i], zu[i], ie);
            at(ixu[i] - 1, ixu[i] - 1) += t.first / t.second;
        }
        for (int i = 0; i < mlo; ++i, ++k) {
            auto t = term(k, gsl[i], wl[i], ie);
            at(n + isl[i] - 1, n + isl[i] - 1) += t.first / t.second;
        }
        for (int i = 0; i < mup; ++i, ++k) {
            auto t = term(k, gsu[i], wu[i], ie);
            at(n + isu[i] - 1, n + isu[i] - 1) += t.first / t.second;
        }
        for (int r = 0; r < m; ++r)
            for (int j = 0; j < n; ++j) {
                at(j, n + mi + r) = -g_J[r * n + j];
                at(n + mi + r, j) = -g_J[r * n + j];
            }
        // Inequality rows come after the me equalities, so each s couples to row me + i. With n 4,
        // mi 3 and me 1, the first s at index 4 meets index 8.
        for (int i = 0; i < mi; ++i) at(n + i, n + mi + me + i) = at(n + mi + me + i, n + i) = 1.0;
        return K;
    }
};

struct Norms {
    // A value of -1 means that the label was not found in the output.
    double v[5] = {-1, -1, -1, -1, -1};
    double res = -1;
};
Norms parse(const std::string& out) {
    Norms r;
    const char* keys[] = {"rrenm  = ", "rrlxnm = ", "rrlsnm = ", "rrcxnm = ", "rrcsnm = "};
    // Each label, like the one for res, is nine characters long, which is the offset where the
    // number starts; std::stod skips leading blanks. The first match in the text is the one read.
    for (int k = 0; k < 5; ++k) {
        const size_t p = out.find(keys[k]);
        if (p != std::string::npos) r.v[k] = std::stod(out.substr(p + 9));
    }
    const size_t p = out.find("res    = ");
    if (p != std::string::npos) r.res = std::stod(out.substr(p + 9));
    return r;
}

// One step of setrr: sol is added to the kept direction, rhs receives the right-hand side for the
// next correction and res the largest residual norm. Capturing stdout is what gives access to the
// five separate norms.
Norms run(int count, const Vec& sol, Vec& rhs, double* res) {
    testing::internal::CaptureStdout();
    ipm::setrr(count, sol.data(), rhs.data(), res);
    return parse(testing::internal::GetCapturedStdout());
}

struct Case {
    int nl, nu, nlu, nf, me, ml, mu, mlu;
    bool ie;
};

class SetrrConsistency : public testing::TestWithParam<Case> {};

// The matrix is eliminated by hand in reduced(), independently of setrr. If both agree on the
// elimination, a solution of the small system leaves all residuals of the full system at rounding
// level.
TEST_P(SetrrConsistency, ReducedSolutionLeavesFullResidualsAtRounding) {
    const Case c = GetParam();
    Problem p(c.nl, c.nu, c.nlu, c.nf, c.me, c.ml, c.mu, c.mlu, 11u + c.nl + 3u * c.mlu + (c.ie ? 100u : 0u));
    // Selects the smoothed form on a stack, so the pop at the end has to match it or later tests
    // would run with this setting.
    pushIEStatus(c.ie ? 1 : 0);
    p.bind();
    for (double v : p.delx) EXPECT_EQ(v, 0.0);  // bind zeroes
    const int N = p.n + p.mi + p.m;
    Vec zero(N, 0.0), b(N), rhs(N);
    double res0 = 0.0, res = 0.0;
    // With a zero solution the step returns the reduced right-hand side belonging to the untouched
    // residuals.
    run(0, zero, b, &res0);  // b from the residuals
    // Needed before the real solve, because steps accumulate: the next one has to start from zero
    // for delx to equal sol itself.
    ipm::setrr_restore_direction();  // the direction back to zero
    for (double v : p.dzl) EXPECT_EQ(v, 0.0);
    ASSERT_GT(res0, 0.0);
    const Vec sol = solve_dense(p.reduced(c.ie), b);
    Norms nm = run(0, sol, rhs, &res);
    for (double v : nm.v) EXPECT_LE(v, 1e-9 * res0);
    EXPECT_LE(res, 1e-9 * res0);
    EXPECT_DOUBLE_EQ(nm.res, *std::max_element(nm.v, nm.v + 5));
    for (int i = 0; i < p.n; ++i) EXPECT_NEAR(p.delx[i], sol[i], 1e-14);
    for (int i = 0; i < p.mi; ++i) EXPECT_NEAR(p.dels[i], sol[p.n + i], 1e-14);
    for (int i = 0; i < p.m; ++i) EXPECT_NEAR(p.dely[i], sol[p.n + p.mi + i], 1e-14);

    // A perturbed solution: the next right-hand side's solve brings the norms back down.
    ipm::setrr_restore_direction();
    Vec bad = sol;
    // Shifts the components by -0.001, 0 and +0.001 in turn, well above rounding, so the following
    // residual is clearly nonzero.
    for (int i = 0; i < N; ++i) bad[i] += 1e-3 * ((i % 3) - 1.0);
    double resBad = 0.0, resFixed = 0.0;
    run(0, bad, rhs, &resBad);
    EXPECT_GT(resBad, 1e-6);
    const Vec corr = solve_dense(p.reduced(c.ie), rhs);
    // The correction is added to the bad step, so bad + corr comes back to sol. b only serves as
    // an output buffer here and loses its first contents.
    run(1, corr, b, &resFixed);
    EXPECT_LE(resFixed, 1e-9 * resBad);
    for (int i = 0; i < p.n; ++i) EXPECT_NEAR(p.delx[i], sol[i], 1e-10);
    ipm::setrr_release();
    popIEStatus();
}

// The first two cases have one member of every class, without and with the smoothed form. The
// other two leave classes empty, the last one also the equalities.
INSTANTIATE_TEST_SUITE_P(BoundClasses, SetrrConsistency,
                         testing::Values(Case{1, 1, 1, 1, 1, 1, 1, 1, false}, Case{1, 1, 1, 1, 1, 1, 1, 1, true},
                                         Case{2, 0, 1, 0, 2, 0, 2, 1, false}, Case{0, 2, 0, 1, 0, 2, 0, 1, true}),
                         [](const testing::TestParamInfo<Case>& i) {
                             return "case" + std::to_string(i.index) + (i.param.ie ? "_ie" : "");
                         });

TEST(Setrr, ReportLinesAndEmptyGroups) {
    // Here n is 2, m is 3 and mi is 2; s keeps bounds, so its group still prints a vector.
    Problem p(0, 0, 0, 2, 1, 1, 0, 1, 5u);  // x all free: rrcx has no component
    pushIEStatus(0);
    p.bind();
    const int N = p.n + p.mi + p.m;
    Vec sol(N, 0.1), rhs(N);
    double res = 0.0;
    testing::internal::CaptureStdout();
    // Called directly, since run() drops the text. The count 3 has to reappear in the vector
    // labels.
    ipm::setrr(3, sol.data(), rhs.data(), &res);
    const std::string out = testing::internal::GetCapturedStdout();
    for (const char* s : {"setrr3:rre", "setrr3:rrlx", "setrr3:rrls", "setrr3:rrcs"})
        EXPECT_NE(out.find(std::string("vvord_(") + s + ","), std::string::npos) << s << "\n" << out;
    EXPECT_NE(out.find("vvord_(setrr3:rrcx) : NULL ( no component )"), std::string::npos) << out;
    // An empty group reports zero and so cannot raise the maximum in res.
    EXPECT_NE(out.find("rrcxnm =  0.0000000000e+00\n"), std::string::npos) << out;
    const Norms nm = parse(out);
    // The tolerance is relative because the parsed numbers carry only the printed digits, while
    // res has full precision.
    EXPECT_NEAR(res, *std::max_element(nm.v, nm.v + 5), 1e-9 * res);
    EXPECT_NEAR(nm.res, res, 1e-9 * res);
    ipm::setrr_release();
    popIEStatus();
}

TEST(Setrr, RestoreUndoesExactlyTheLastStep) {
    Problem p(1, 1, 1, 1, 1, 1, 1, 1, 9u);
    pushIEStatus(0);
    p.bind(1);
    const int N = p.n + p.mi + p.m;
    Vec s1(N, 0.25), s2(N, -0.5), rhs(N);
    double res = 0.0;
    run(0, s1, rhs, &res);
    const Vec x1 = p.delx, zl1 = p.dzl, wu1 = p.dwu, y1 = p.dely;
    run(1, s2, rhs, &res);
    // Guards the test: without a visible second step, the equalities below would hold even if
    // restoring did nothing.
    EXPECT_NE(p.delx, x1);
    ipm::setrr_restore_direction();
    // Exact comparison, not a tolerance: the state after the first step must come back as it was,
    // without rounding traces of adding and subtracting.
    EXPECT_EQ(p.delx, x1);
    EXPECT_EQ(p.dzl, zl1);
    EXPECT_EQ(p.dwu, wu1);
    EXPECT_EQ(p.dely, y1);
    ipm::setrr_release();
    popIEStatus();
}

TEST(Setrr, OwnedBoundDualsAllocatedAndReleased) {
    Problem p(1, 1, 1, 1, 1, 1, 1, 1, 4u);
    pushIEStatus(0);
    p.bind(0);
    // Index 0 is the lower-bound group of x, the counterpart of dzl.
    double* zl = ipm::setrr_bound_dual(0);
    ASSERT_NE(zl, nullptr);
    EXPECT_NE(zl, p.dzl.data());
    const int N = p.n + p.mi + p.m;
    Vec sol(N, 0.3), rhs(N);
    double res = 0.0;
    run(0, sol, rhs, &res);
    EXPECT_EQ(p.dzl, Vec(p.nlo, 7.0));  // the caller's arrays untouched
    EXPECT_NE(ipm::setrr_bound_dual(0)[0], 0.0);
    ipm::setrr_release();
    EXPECT_EQ(ipm::setrr_bound_dual(0), nullptr);
    // The same object can be bound again after a release; in mode 1 the accessor has to return the
    // caller's array, now zeroed.
    p.bind(1);
    EXPECT_EQ(ipm::setrr_bound_dual(0), p.dzl.data());
    EXPECT_EQ(p.dzl, Vec(p.nlo, 0.0));
    ipm::setrr_release();
    popIEStatus();
}

TEST(Setrr, KeptDiagonalBlocksReplaceTheHessian) {
    Problem p(1, 1, 1, 0, 1, 1, 0, 1, 21u);  // n 3, mi 2
    pushIEStatus(0);
    const double dgx[] = {3.0, 1.5, 2.5}, dgs[] = {0.7, 1.1};
    testing::internal::CaptureStdout();
    ipm::pshdxs(3, dgx, 2, dgs);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "pshdxs, pushed dgx,dgs, n = 3, mi = 2\n");
    // Overwritten after the problem is built, so a single use of hprod would swamp the residuals.
    g_H.assign(g_H.size(), 1e6);  // must not be used
    p.bind();
    const int N = p.n + p.mi + p.m;
    Vec zero(N, 0.0), b(N), rhs(N);
    double res0 = 0.0, res = 0.0;
    run(0, zero, b, &res0);
    ipm::setrr_restore_direction();
    // The expected solution uses the pushed diagonals: dgx in place of H and dgs in the s block,
    // which is otherwise zero apart from bound terms.
    const Vec sol = solve_dense(p.reduced(false, dgx, dgs), b);
    const Norms nm = run(0, sol, rhs, &res);
    EXPECT_LE(res, 1e-9 * res0) << nm.v[0] << " " << nm.v[1] << " " << nm.v[2] << " " << nm.v[3] << " " << nm.v[4];
    testing::internal::CaptureStdout();
    ipm::popdxs();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "popdxs, poped dgx,dgs\n");
    ipm::setrr_release();
    popIEStatus();
}

TEST(Setrr, ZeroGapIsFlooredInTheNextRightHandSide) {
    Problem p(1, 1, 1, 1, 1, 1, 1, 1, 8u);
    pushIEStatus(0);
    // Changes the stored gap that setrr reads, and does so before binding. The copy in p.gxl keeps
    // its old value, which is harmless because reduced() is not used here.
    DataPool::instance()->get("dgxl", __FILE__, __LINE__)->doubleArray()[0] = 0.0;
    p.bind();
    const int N = p.n + p.mi + p.m;
    Vec sol(N, 0.1), rhs(N);
    double res = 0.0;
    run(0, sol, rhs, &res);
    for (double v : rhs) EXPECT_FALSE(std::isnan(v));
    ipm::setrr_release();
    popIEStatus();
}

int failing(const double*, double*) { return 7; }

// Copies kDense, replaces one hook and registers the copy after the constructor has registered the
// original. Control should not come back from setrr.
void fail_product(int which) {
    Problem p(1, 1, 1, 1, 1, 1, 1, 1, 2u);
    ipm::SetrrProducts bad = kDense;
    (which == 0 ? bad.jprod : which == 1 ? bad.jtprod : bad.hprod) = failing;
    ipm::setrr_set_products(&bad);
    p.bind();
    Vec sol(p.n + p.mi + p.m, 0.1), rhs(sol.size());
    double res = 0.0;
    ipm::setrr(0, sol.data(), rhs.data(), &res);
}

// Each statement runs in a child process, so its registered hooks and output do not reach the
// other tests. The empty pattern accepts any message; the exit code 1 is what counts.
TEST(SetrrDeath, FailedProductsEndTheRun) {
    EXPECT_EXIT(fail_product(0), testing::ExitedWithCode(1), "");
    EXPECT_EXIT(fail_product(1), testing::ExitedWithCode(1), "");
    EXPECT_EXIT(fail_product(2), testing::ExitedWithCode(1), "");
}

}  // namespace
