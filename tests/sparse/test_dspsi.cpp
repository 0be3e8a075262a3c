// The partitioned solver through its jobs: small saddle-point matrices with
// every partition shape, the netlib LP matrices, element entry, the stream,
// the dsls layer, the dump and the iterative solve.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "front/gn_matrix.h"
#include "sparse/dense_part.h"
#include "sparse/dense_vector.h"
#include "sparse/dspsi.h"
#include "sparse/dspsi_store.h"
#include "sparse/dspsl_settings.h"
#include "sparse/gs_solver.h"
#include "tools/mps_read.h"

namespace {

// K as an element list (caller numbering, one triangle).
struct Kmat {
    int n = 0, m = 0;
    std::vector<int> i, j, code;
    std::vector<double> a;
    void add(int r, int c, double v, int cd = 0) {
        i.push_back(r), j.push_back(c), a.push_back(v), code.push_back(cd);
    }
    int nelm() const { return static_cast<int>(i.size()); }
    std::vector<double> mul(const std::vector<double>& x) const {
        std::vector<double> y(n + m, 0.0);
        for (size_t k = 0; k < i.size(); ++k) {
            y[i[k] - 1] += a[k] * x[j[k] - 1];
            if (i[k] != j[k]) y[j[k] - 1] += a[k] * x[i[k] - 1];
        }
        return y;
    }
    double relres(const std::vector<double>& x, const std::vector<double>& b) const {
        const std::vector<double> y = mul(x);
        double r = 0, nb = 0;
        for (size_t k = 0; k < b.size(); ++k) r += (y[k] - b[k]) * (y[k] - b[k]), nb += b[k] * b[k];
        return std::sqrt(r / nb);
    }
};

void resetAll() {
    int job = -10, z = 0, ierr = 0;
    DSPSL(&job, &z, &z, &z, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &ierr);
    gs_reset_for_tests();
    dspsl_settings() = DspslSettings();
    dense_detect_settings() = DenseDetectSettings();
    dspsi_output_level = 0;
}

int job(int j, Kmat& k, std::vector<double>* b = nullptr, std::vector<double>* x = nullptr,
        bool list = true) {
    int ierr = -7, n = k.n, m = k.m, ne = list ? k.nelm() : 0;
    DSPSL(&j, &n, &m, &ne, k.i.data(), k.j.data(), k.a.data(), k.code.data(),
          b ? b->data() : nullptr, x ? x->data() : nullptr, &ierr);
    return ierr;
}

std::vector<double> rhs(int N) {
    std::vector<double> b(N);
    for (int i = 0; i < N; ++i) b[i] = std::sin(i + 1.0) + 0.5;
    return b;
}

// n = 3, m = 2: D diagonal, A full, C = -1e-2·I.
Kmat smallK(int diagCode = 0) {
    Kmat k;
    k.n = 3, k.m = 2;
    k.add(1, 1, 4.0, diagCode), k.add(2, 2, 3.0, diagCode), k.add(3, 3, 5.0, diagCode);
    k.add(4, 1, 1.0), k.add(4, 2, 2.0), k.add(5, 2, -1.0), k.add(5, 3, 1.5), k.add(4, 3, 0.5);
    k.add(4, 4, -1e-2), k.add(5, 5, -1e-2);
    return k;
}

class Dspsi : public ::testing::Test {
protected:
    void SetUp() override { resetAll(); }
    void TearDown() override { resetAll(); }
};

TEST_F(Dspsi, SmallKAllEntryFormsAgree) {
    for (int diagCode : {0, -1}) {
        SCOPED_TRACE(diagCode);
        resetAll();
        Kmat k = smallK(diagCode);
        const int N = k.n + k.m;
        std::vector<double> b = rhs(N), b0 = b, x1(N), x2(N), x3(N);
        // Structure by one call, values as a list.
        ASSERT_EQ(job(-1, k), 0);
        EXPECT_EQ(dspsi_info().ns, diagCode == -1 ? 0 : 3);
        ASSERT_EQ(job(11, k, &b, &x1), 0);
        EXPECT_LE(k.relres(x1, b), 1e-10);
        EXPECT_EQ(b, b0);
        ASSERT_EQ(job(2, k, &b, &x2), 0);
        EXPECT_EQ(x1, x2);
        // Structure element by element, values through DSPAIJ.
        resetAll();
        Kmat e = smallK(diagCode);
        ASSERT_EQ(job(-5, e), 0);
        for (int t = 0; t < e.nelm(); ++t) {
            int ierr = -1;
            DSPIJ(&e.i[t], &e.j[t], &e.code[t], &ierr);
            ASSERT_EQ(ierr, 0);
        }
        int end = 0, ierr = -1, z = 0;
        DSPIJ(&end, &z, &z, &ierr);
        ASSERT_EQ(ierr, 0);
        // 30 asks for the values again (a work area grew).
        int rc = 30;
        for (int round = 0; round < 5 && rc == 30; ++round) {
            ASSERT_EQ(job(5, e), 0);
            for (int t = 0; t < e.nelm(); ++t) {
                dspaij_entry(&e.i[t], &e.j[t], &e.a[t], &ierr);
                ASSERT_EQ(ierr, 0);
            }
            rc = job(1, e, &b, &x3, false);
        }
        ASSERT_EQ(rc, 0);
        for (int t = 0; t < N; ++t) EXPECT_NEAR(x3[t], x1[t], 1e-12 * (1 + std::fabs(x1[t])));
    }
}

TEST_F(Dspsi, NothingDenseGivesNormalEquations) {
    // Every D diagonal present and short columns: ns = n, nd = md = 0.
    Kmat k;
    k.n = 4, k.m = 2;
    for (int c = 1; c <= 4; ++c) k.add(c, c, 1.0 + c);
    k.add(5, 1, 1.0), k.add(5, 2, 1.0), k.add(6, 3, 2.0), k.add(6, 4, -1.0), k.add(6, 2, 0.25);
    k.add(5, 5, -1e-3), k.add(6, 6, -1e-3);
    ASSERT_EQ(job(-1, k), 0);
    DspsiInfo in = dspsi_info();
    EXPECT_EQ(in.nd, 0);
    EXPECT_EQ(in.md, 0);
    EXPECT_EQ(in.N, 2);
    std::vector<double> b = rhs(6), x(6);
    ASSERT_EQ(job(1, k, &b, &x), 0);
    EXPECT_LE(k.relres(x, b), 1e-10);
}

}  // namespace

namespace {

// K = [D Aᵀ; A -1e-4·I] of a netlib LP, D seeded random in [0.1, 10].
bool netlibK(const char* name, Kmat& k) {
    mpsread::Problem p;
    std::string error;
    const std::string path = std::string(KELVO_TEST_DATA_DIR) + "/bench/netlib/" + name + ".mps.gz";
    if (!mpsread::read_mps(path, p, &error)) return false;
    k = Kmat();
    k.n = p.cols(), k.m = p.rows();
    std::mt19937 rng(11);
    std::uniform_real_distribution<double> dv(0.1, 10.0);
    for (int c = 1; c <= k.n; ++c) k.add(c, c, dv(rng));
    for (const mpsread::Triplet& t : p.A) k.add(k.n + t.row + 1, t.col + 1, t.value);
    for (int r = 1; r <= k.m; ++r) k.add(k.n + r, k.n + r, -1e-4);
    return true;
}

}  // namespace

TEST_F(Dspsi, NetlibSaddlePointMatrices) {
    struct Case {
        const char* name;
        int nd, md;  // -1: not checked, -2: some
        double tol;
    };
    // blend and kb2 stop a little above 1e-10 with the default threshold;
    // israel's reduced matrix is so badly scaled that the factor's pivot
    // shifts dominate (see the report): it is checked with them off.
    const Case cases[] = {{"afiro", 0, 0, 1e-10},     {"sc50a", -1, -1, 1e-10},
                          {"blend", -1, -1, 1e-9},    {"adlittle", -1, -1, 1e-10},
                          {"kb2", -1, -1, 1e-9},      {"israel", -1, -2, 1e-4},
                          {"fit1p", 24, 0, 1e-10}};
    for (const Case& c : cases)
        for (int type : {1, 2}) {
            SCOPED_TRACE(std::string(c.name) + " type " + std::to_string(type));
            resetAll();
            DSPPRM(nullptr, nullptr, &type, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                   nullptr, nullptr, nullptr, nullptr);
            if (c.md == -2) {
                const double tiny = 1e-30;
                GSPRM(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                      nullptr, nullptr, nullptr, nullptr, &tiny, nullptr, nullptr, nullptr, nullptr,
                      nullptr);
            }
            Kmat k;
            ASSERT_TRUE(netlibK(c.name, k));
            const int N = k.n + k.m;
            ASSERT_EQ(job(-1, k), 0);
            const DspsiInfo in = dspsi_info();
            if (c.nd >= 0) {
                EXPECT_EQ(in.nd, c.nd);
            }
            if (c.md >= 0) {
                EXPECT_EQ(in.md, c.md);
            }
            if (c.md == -2) {
                EXPECT_GT(in.md, 0);
            }
            std::vector<double> b = rhs(N), x(N), b2(N), x2(N);
            ASSERT_EQ(job(1, k, &b, &x), 0);
            EXPECT_LE(k.relres(x, b), c.tol);
            for (int t = 0; t < N; ++t) b2[t] = std::cos(3.0 * t);
            ASSERT_EQ(job(2, k, &b2, &x2), 0);
            EXPECT_LE(k.relres(x2, b2), c.tol);
        }
}

TEST_F(Dspsi, Fit1pWithoutDenseColumnsSameSolutionMoreFill) {
    Kmat k;
    ASSERT_TRUE(netlibK("fit1p", k));
    const int N = k.n + k.m;
    std::vector<double> b = rhs(N), x1(N), x2(N);
    ASSERT_EQ(job(-1, k), 0);
    const int64_t lnnzDefault = gs_state().Lnnz;
    ASSERT_EQ(job(1, k, &b, &x1), 0);
    resetAll();
    int crit = -1;
    DSPPRM(nullptr, nullptr, nullptr, nullptr, &crit, nullptr, nullptr, nullptr, nullptr, nullptr,
           nullptr, nullptr, nullptr);
    ASSERT_EQ(job(-1, k), 0);
    EXPECT_EQ(dspsi_info().nd, 0);
    const int64_t lnnzNoDense = gs_state().Lnnz;
    ASSERT_EQ(job(1, k, &b, &x2), 0);
    EXPECT_GT(lnnzNoDense, 10 * lnnzDefault);
    for (int t = 0; t < N; ++t) EXPECT_NEAR(x1[t], x2[t], 1e-8 * (1 + std::fabs(x1[t])));
}
