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
