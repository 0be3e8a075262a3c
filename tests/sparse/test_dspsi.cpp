// The partitioned solver through its jobs: small saddle-point matrices with
// every partition shape, the netlib LP matrices, element entry, the stream,
// the dsls layer, the dump and the iterative solve.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstdio>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "kelvo/gn_matrix.h"
#include "sparse/dense_part.h"
#include "sparse/dense_vector.h"
#include "sparse/dspsi.h"
#include "sparse/dspsi_order.h"
#include "sparse/dspsi_store.h"
#include "sparse/dspsl_settings.h"
#include "sparse/gs_solver.h"
#include "support/scratch_dir.h"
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
        double tol, refinedTol;
    };
    // The reduced matrix is A·D⁻¹·Aᵀ + 1e-4·I on the sparse rows, whose
    // conditioning sets the first solve's accuracy: blend and kb2 stop at
    // 4e-10 and 3e-10, israel (entries up to 1.6e3) at 5e-7 to 1.1e-6. One refinement
    // step with the same factor goes below 1e-10; for israel to the rounding
    // level of K·x (1e-9; even its exact solution rounded to double leaves
    // 2e-10).
    const Case cases[] = {{"afiro", 0, 0, 1e-10, 1e-10},     {"sc50a", -1, -1, 1e-10, 1e-10},
                          {"blend", -1, -1, 1e-9, 1e-10},    {"adlittle", -1, -1, 1e-10, 1e-10},
                          {"kb2", -1, -1, 1e-9, 1e-10},      {"israel", -1, -2, 1e-5, 1e-9},
                          {"fit1p", 24, 0, 1e-10, 1e-10}};
    for (const Case& c : cases)
        for (int type : {1, 2}) {
            SCOPED_TRACE(std::string(c.name) + " type " + std::to_string(type));
            resetAll();
            DSPPRM(nullptr, nullptr, &type, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                   nullptr, nullptr, nullptr, nullptr);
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
            // Quasi-definite: no pivot of either sign is shifted.
            EXPECT_EQ(gs_state().diagAddCount, 0);
            EXPECT_EQ(gs_state().cnsAddCount, 0);
            EXPECT_LE(k.relres(x, b), c.tol);
            for (int t = 0; t < N; ++t) b2[t] = std::cos(3.0 * t);
            ASSERT_EQ(job(2, k, &b2, &x2), 0);
            EXPECT_LE(k.relres(x2, b2), c.tol);
            const std::vector<double> kx = k.mul(x2);
            std::vector<double> r(N), dx(N);
            for (int t = 0; t < N; ++t) r[t] = b2[t] - kx[t];
            ASSERT_EQ(job(2, k, &r, &dx), 0);
            for (int t = 0; t < N; ++t) x2[t] += dx[t];
            EXPECT_LE(k.relres(x2, b2), c.refinedTol);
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

TEST(DspsiDeath, InvalidJobsEndTheRun) {
    for (int j : {7, 0, -2}) {
        Kmat k = smallK();
        const std::string msg = "DSPSL: invalid job \\(=" + std::to_string(j) + "\\)";
        EXPECT_EXIT(job(j, k), ::testing::ExitedWithCode(1), msg);
    }
}

namespace {

void aijBeforeJob5() {
    Kmat k = smallK();
    job(-1, k);
    int i = 1, j = 1, ierr = 0;
    double a = 1.0;
    DSPAIJ(&i, &j, &a, &ierr);
}

void aijIndex(int i) {
    Kmat k = smallK();
    job(-1, k);
    job(5, k);
    int j = 1, ierr = 0;
    double a = 1.0;
    DSPAIJ(&i, &j, &a, &ierr);
}

void nonlinearRowsMismatch() {
    Kmat k = smallK();
    job(-1, k);
    int nin = 3, min = 3, ierr = 0;
    std::vector<int> marks(4, 0);
    dspsi_set_nonlinear_rows(&nin, &min, marks.data(), &ierr);
}

void unknownSolverType() {
    Kmat k = smallK();
    int st = 3;
    DSPPRM(nullptr, nullptr, &st, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
           nullptr, nullptr, nullptr);
    job(-1, k);
}

}  // namespace

TEST(DspsiDeath, WrongOrderAndArgumentsEndTheRun) {
    Kmat k = smallK();
    std::vector<double> b(5, 1.0), x(5);
    EXPECT_EXIT(job(2, k, &b, &x), ::testing::ExitedWithCode(1), "dsls2: structure is not set.");
    EXPECT_EXIT(aijBeforeJob5(), ::testing::ExitedWithCode(1), "");
    // Index 0 and n + m + 1 read outside the order: both end the run.
    EXPECT_EXIT(aijIndex(0), ::testing::ExitedWithCode(1), "");
    EXPECT_EXIT(aijIndex(6), ::testing::ExitedWithCode(1), "");
    EXPECT_EXIT(nonlinearRowsMismatch(), ::testing::ExitedWithCode(1), "");
    EXPECT_EXIT(EMISET(3), ::testing::ExitedWithCode(1), "");
    EXPECT_EXIT(unknownSolverType(), ::testing::ExitedWithCode(1), "dsls4:Unknown solverType\\(3\\)");
}

TEST_F(Dspsi, EmptyEndAndIterativeSetUpAnswerZero) {
    Kmat k = smallK();
    EXPECT_EQ(job(-10, k), 0);
    EXPECT_EQ(job(-6, k), 0);
    EXPECT_EQ(itrInitialized(), 1);
    EXPECT_EQ(job(-10, k), 0);
    EXPECT_EQ(itrInitialized(), 0);
}

TEST_F(Dspsi, DspprmPrintsInOrderAtLevelTwo) {
    testing::internal::CaptureStdout();
    DSPPRM(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
           nullptr, nullptr, nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    const int lv = 2;
    testing::internal::CaptureStdout();
    DSPPRM(&lv, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
           nullptr, nullptr, nullptr);
    const std::string out = testing::internal::GetCapturedStdout();
    const char* order[] = {"DSPPRM: outputLevel = 2\n", "DSPPRM: dumpswitch =     0\n",
                           "DSPPRM: itr_epsm", "DSPPRM: solverType = 1\n",
                           "DSPPRM: orderingPackageType = 2\n"};
    size_t at = 0;
    for (const char* line : order) {
        const size_t f = out.find(line, at);
        ASSERT_NE(f, std::string::npos) << line;
        at = f;
    }
}

TEST_F(Dspsi, DspijExtraCallsReportTenAndSetUpTheFirst) {
    Kmat k = smallK();
    ASSERT_EQ(job(-5, k), 0);
    int ierr = -1;
    for (int t = 0; t < k.nelm(); ++t) {
        DSPIJ(&k.i[t], &k.j[t], &k.code[t], &ierr);
        ASSERT_EQ(ierr, 0);
    }
    int one = 1, two = 2, zero = 0;
    for (int extra = 0; extra < 2; ++extra) {
        DSPIJ(&one, &two, &zero, &ierr);
        EXPECT_EQ(ierr, 10);
    }
    DSPIJ(&zero, &zero, &zero, &ierr);
    EXPECT_EQ(ierr, 0);
    std::vector<double> b = rhs(5), x(5);
    ASSERT_EQ(job(1, k, &b, &x), 0);
    EXPECT_LE(k.relres(x, b), 1e-10);
}

TEST_F(Dspsi, PacksFixedEntriesAndResetFlag) {
    // Column 1 meets rows 1, 2 (variable) and row 3 (fixed).
    Kmat k;
    k.n = 2, k.m = 3;
    k.add(1, 1, 4.0), k.add(2, 2, 4.0);
    k.add(3, 1, 1.0, 0), k.add(5, 1, 2.0, 1), k.add(4, 1, 1.0, 0), k.add(4, 2, 1.0, 0);
    for (int r = 3; r <= 5; ++r) k.add(r, r, -1.0);
    int crit = -1;
    DSPPRM(nullptr, nullptr, nullptr, nullptr, &crit, nullptr, nullptr, nullptr, nullptr, nullptr,
           nullptr, nullptr, nullptr);
    ASSERT_EQ(job(-1, k), 0);
    DspsiInfo in = dspsi_info();
    ASSERT_EQ(in.ns, 2);
    ASSERT_EQ(in.jhdAss[1] - in.jhdAss[0], 3);
    EXPECT_EQ(in.nveAss[0], 2);
    EXPECT_EQ(in.inumAss[0], 0);
    EXPECT_EQ(in.inumAss[1], 1);
    EXPECT_EQ(in.inumAss[2], 2);  // the fixed one last
    EXPECT_EQ(in.fixedPairs, 1);
    std::vector<double> b = rhs(5), x(5), x2(5);
    ASSERT_EQ(job(1, k, &b, &x), 0);
    EXPECT_LE(k.relres(x, b), 1e-10);
    // A changed fixed value is ignored after the first factorisation ...
    Kmat k2 = k;
    k2.a[3] = 5.0;
    ASSERT_EQ(job(1, k2, &b, &x2), 0);
    EXPECT_LE(k.relres(x2, b), 1e-10);
    // ... and entered again after the reset.
    dspsi_reset_pack_flag();
    ASSERT_EQ(job(1, k2, &b, &x2), 0);
    EXPECT_LE(k2.relres(x2, b), 1e-10);
}

TEST_F(Dspsi, DumpFileHoldsTheChosenFactorisation) {
    ScratchDir dir("dspsi");
    ASSERT_TRUE(dir.ok());
    const int sw = 2;
    DSPPRM(nullptr, &sw, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
           nullptr, nullptr, nullptr);
    Kmat k = smallK();
    std::vector<double> b = rhs(5), x(5);
    testing::internal::CaptureStdout();
    job(-1, k);
    job(1, k, &b, &x);
    k.a[0] = 7.0;
    job(1, k, &b, &x);
    job(2, k, &b, &x);
    testing::internal::GetCapturedStdout();
    std::ifstream in("dspsi.matrix");
    std::vector<std::string> lines;
    for (std::string l; std::getline(in, l);) lines.push_back(l);
    const size_t ne = k.i.size();
    ASSERT_EQ(lines.size(), 1 + ne + ne + 1 + 5);
    EXPECT_EQ(lines[0], "         3          2         10");
    EXPECT_EQ(lines[1 + ne], "         1          1  7.000000000000000000e+00");
    EXPECT_EQ(lines[1 + 2 * ne], "        -1         -1  0.000000000000000000e+00");
}

TEST_F(Dspsi, StreamPhasesAndStoredPositions) {
    // One sparse column with 2 variable and 2 fixed Ass entries.
    Kmat k;
    k.n = 1, k.m = 4;
    k.add(1, 1, 2.0);
    k.add(2, 1, 1.0, 0), k.add(3, 1, 1.0, 0), k.add(4, 1, 1.0, 1), k.add(5, 1, 1.0, 1);
    for (int r = 2; r <= 5; ++r) k.add(r, r, -1.0);
    int crit = -1, nm = 100;
    DSPPRM(nullptr, nullptr, nullptr, nullptr, &crit, nullptr, nullptr, &nm, nullptr, nullptr,
           nullptr, nullptr, nullptr);
    ASSERT_EQ(job(-1, k), 0);
    ASSERT_EQ(job(5, k), 0);
    for (int t = 0; t < k.nelm(); ++t) {
        int ierr = 0;
        DSPAIJ(&k.i[t], &k.j[t], &k.a[t], &ierr);
        ASSERT_EQ(ierr, 0);
    }
    // Pull the stream by hand: count what each phase gives.
    int req = 1, ierr = 0;
    setEmiOpt(&req, &ierr);
    ASSERT_EQ(ierr, 0);
    for (int round = 0; round < 2; ++round) {
        int counts[5] = {0, 0, 0, 0, 0}, byPos = 0;
        for (;;) {
            int i = 0, j = 0, st = 0;
            double a = 0;
            int64_t pos = -1;
            EMIAIJ(&i, &j, &a, &pos, &st);
            if (st == 0) break;
            const int ph = dspsi_info().elemIntPhase;
            ++counts[ph];
            if (ph == 1 && round == 0) EMISET(100 + counts[1]);
            if (st == 2) {
                EXPECT_EQ(pos, 100 + counts[1]);
                ++byPos;
            }
        }
        EXPECT_EQ(counts[1], 3);      // f(f+1)/2
        EXPECT_EQ(counts[2], 3 + 4);  // v(v+1)/2 + v·f
        EXPECT_EQ(counts[3] + counts[4], 0);
        EXPECT_EQ(byPos, round == 0 ? 0 : 3);
        if (round == 0) {
            // D became D⁻¹: enter again for the second stream.
            ASSERT_EQ(job(5, k), 0);
            for (int t = 0; t < k.nelm(); ++t) DSPAIJ(&k.i[t], &k.j[t], &k.a[t], &ierr);
        }
    }
}

namespace {

// Quasi-Newton double: y += u·(uᵀx), a rank-one positive semidefinite term.
std::vector<double> g_u;
// As the limited-memory product: flag 0 overwrites out, any other flag adds
// factor times the product.
void rankOne(int flag, double factor, int n, int, int, double, double*, int*, double*, double*, double*,
             const double* v, double* out) {
    double s = 0;
    for (int i = 0; i < n; ++i) s += g_u[i] * v[i];
    for (int i = 0; i < n; ++i) out[i] = flag == 0 ? g_u[i] * s : out[i] + factor * g_u[i] * s;
}

// Job 5, every value through dspaij_with_record, then job jb.
int enterAndFactor(Kmat& k, int jb, std::vector<double>& b, std::vector<double>& x) {
    int rc = 30;
    for (int round = 0; round < 10 && rc == 30; ++round) {
        job(5, k);
        for (int t = 0; t < k.nelm(); ++t) {
            int ierr = 0;
            dspaij_with_record(&k.i[t], &k.j[t], &k.a[t], &ierr);
        }
        rc = job(jb, k, &b, &x, false);
    }
    return rc;
}

}  // namespace

TEST_F(Dspsi, IterativeSolveCountsAndRecord) {
    Kmat k = smallK();
    const int N = 5;
    std::vector<double> b(N, 0.0), x(N, 9.0);
    testing::internal::CaptureStdout();
    job(-1, k);
    EXPECT_EQ(enterAndFactor(k, 6, b, x), 3);
    EXPECT_EQ(testing::internal::GetCapturedStdout().find("itrSolve: NOT INITIALIZED ITR.METHOD"), 0u);
    ASSERT_EQ(job(-6, k), 0);
    // b = 0: no iteration, two products, one preconditioner solve.
    ASSERT_EQ(enterAndFactor(k, 6, b, x), 0);
    DspsiInfo in = dspsi_info();
    EXPECT_EQ(in.cgCount, 1);
    EXPECT_EQ(in.cgIterations, 0);
    EXPECT_EQ(in.matProd, 2);
    EXPECT_EQ(in.precSolve, 1);
    for (double v : x) EXPECT_EQ(v, 0.0);
    // The record's product is K's own: (i, i) once, (i, j) both ways.
    std::vector<double> e(N), y(N);
    for (int t = 0; t < N; ++t) {
        std::fill(e.begin(), e.end(), 0.0);
        e[t] = 1.0;
        itrClearDiag();
        itrMatProd(e.data(), y.data());
        const std::vector<double> ref = k.mul(e);
        for (int s = 0; s < N; ++s) EXPECT_DOUBLE_EQ(y[s], ref[s]);
    }
    // Iteration limit: -1 means N.
    b = rhs(N);
    ASSERT_EQ(enterAndFactor(k, 6, b, x), 0);
    EXPECT_LE(dspsi_info().cgIterations, N);
    testing::internal::CaptureStdout();
    int lv = 2;
    DSPPRM(&lv, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
           nullptr, nullptr, nullptr);
    job(-10, k);
    const std::string out = testing::internal::GetCapturedStdout();
    for (const char* name : {"CGSOLVE_COUNT       ", "CGSOLVE_ERROR_COUNT ", "CGITERATION         ",
                             "MATPROD             ", "PRECSOLVE           "})
        EXPECT_NE(out.find(name), std::string::npos) << name;
}

TEST_F(Dspsi, IterativeSolveReachesTheTrueMatrix) {
    // The factor lacks a rank-one term that the operator has.
    Kmat k = smallK();
    const int N = 5;
    g_u = {0.3, -0.2, 0.5, 0.0, 0.0};
    LmqnLayout saved = lmqn_layout();
    lmqn_layout().n = N;
    lmqn_layout().multiply = rankOne;
    std::vector<int> iw(8, 0);
    std::vector<double> dw(8, 0.0);
    itrSetLmqnWork(iw.data(), dw.data());
    // The true K: the double's term added to the entries.
    Kmat t = k;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j <= i; ++j) t.add(i + 1, j + 1, g_u[i] * g_u[j]);
    job(-1, k);
    ASSERT_EQ(job(-6, k), 0);
    const double eps = 1e-12;
    DSPPRM(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
           nullptr, &eps, nullptr);
    std::vector<double> b = rhs(N), x1(N), x6(N);
    ASSERT_EQ(enterAndFactor(k, 1, b, x1), 0);
    EXPECT_GT(t.relres(x1, b), 1e-6);
    ASSERT_EQ(enterAndFactor(k, 6, b, x6), 0);
    EXPECT_LE(t.relres(x6, b), 1e-10);
    // A row shift and the rank-one term both stay in the product.
    std::vector<double> y0(N), y1(N);
    const std::vector<double> xs = rhs(N);
    itrClearDiag();
    itrMatProd(xs.data(), y0.data());
    const std::vector<double> ref = t.mul(xs);
    for (int s = 0; s < N; ++s) EXPECT_NEAR(y0[s], ref[s], 1e-12) << s;
    itrSetDiag(1, -2.0);
    itrMatProd(xs.data(), y1.data());
    int shifted = 0;
    for (int s = 0; s < N; ++s)
        if (y1[s] != y0[s]) {
            ++shifted;
            EXPECT_NEAR(y1[s] - y0[s], -2.0 * xs[s], 1e-12) << s;
        }
    EXPECT_EQ(shifted, 1);
    lmqn_layout() = saved;
    itrSetLmqnWork(nullptr, nullptr);
}

TEST_F(Dspsi, RepeatedFailuresLowerTheThreshold) {
    // Work areas that hardly grow: every factorisation asks to be repeated.
    const double one = 1.0, tiny = 1e-6;
    auto starve = [&] {
        GSPRM(&tiny, &one, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
              &one, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
    };
    starve();
    Kmat k;
    ASSERT_TRUE(netlibK("afiro", k));
    const int N = k.n + k.m;
    std::vector<double> b = rhs(N), x(N);
    ASSERT_EQ(job(-1, k), 0);
    double u0 = 0;
    gsmlu_(&u0, nullptr);
    std::vector<double> us;
    int rc = 30;
    for (int call = 0; call < 20 && rc == 30; ++call) {
        ASSERT_EQ(job(5, k), 0);
        for (int t = 0; t < k.nelm(); ++t) {
            int ierr = 0;
            dspaij_entry(&k.i[t], &k.j[t], &k.a[t], &ierr);
        }
        rc = job(1, k, &b, &x, false);
        us.push_back(dspsi_info().currentU);
    }
    // Element entry hands every 30 back; from the fourth call on each call
    // starts with a tenfold lower threshold.
    ASSERT_EQ(rc, 0);
    ASSERT_GE(us.size(), 5u);
    EXPECT_EQ(us[0], u0);
    EXPECT_EQ(us[2], u0);
    EXPECT_DOUBLE_EQ(us[3], u0 * 0.1);
    EXPECT_DOUBLE_EQ(us[4], u0 * 0.01);
    EXPECT_LE(k.relres(x, b), 1e-10);
}

TEST_F(Dspsi, ValuesOutsideTheStructureAnswer21AndCodeTwoCreatesNothing) {
    Kmat k = smallK();
    k.add(5, 1, 3.0, 2);  // ignored by the structure
    ASSERT_EQ(job(-1, k), 0);
    ASSERT_EQ(job(5, k), 0);
    int i = 5, j = 1, ierr = 0;
    double a = 3.0;
    DSPAIJ(&i, &j, &a, &ierr);
    EXPECT_EQ(ierr, 21);
    i = 4, j = 1;
    DSPAIJ(&i, &j, &a, &ierr);
    EXPECT_EQ(ierr, 0);
}

TEST_F(Dspsi, DenseAsdSwitchKeepsTheSolution) {
    // 10 dense columns (diagonal code -1), 10 sparse rows, one sparse column.
    for (int count : {85, 79}) {
        SCOPED_TRACE(count);
        resetAll();
        Kmat k;
        k.n = 11, k.m = 10;
        for (int c = 1; c <= 10; ++c) k.add(c, c, 2.0 + c, -1);
        k.add(11, 11, 3.0);
        for (int e = 0; e < count; ++e) {
            const int r = e % 10 + 1, c = (e / 10 + e) % 10 + 1;
            k.add(11 + r, c, 1.0 + 0.01 * e);
        }
        k.add(12, 11, 1.0), k.add(13, 11, -1.0);
        for (int r = 1; r <= 10; ++r) k.add(11 + r, 11 + r, -1.0);
        const int lv = 2;
        DSPPRM(&lv, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
               nullptr, nullptr, nullptr, nullptr);
        testing::internal::CaptureStdout();
        ASSERT_EQ(job(-1, k), 0);
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(dspsi_info().nd, 10);
        EXPECT_EQ(hasAsdDense(), count == 85 ? 1 : 0);
        EXPECT_EQ(out.find("Use AsdDense, and accelarate dspaij\n") != std::string::npos,
                  count == 85);
        const int zero = 0;
        DSPPRM(&zero, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
               nullptr, nullptr, nullptr, nullptr);
        std::vector<double> b = rhs(21), x1(21), x2(21);
        ASSERT_EQ(job(1, k, &b, &x1), 0);
        EXPECT_LE(k.relres(x1, b), 1e-10);
        ASSERT_EQ(enterAndFactor(k, 1, b, x2), 0);
        EXPECT_LE(k.relres(x2, b), 1e-10);
    }
}

TEST_F(Dspsi, DumpOfALaterOrElementwiseFactorisation) {
    ScratchDir dir("dspsi");
    ASSERT_TRUE(dir.ok());
    auto readLines = [] {
        std::ifstream in("dspsi.matrix");
        std::vector<std::string> lines;
        for (std::string l; std::getline(in, l);) lines.push_back(l);
        return lines;
    };
    Kmat k = smallK();
    const size_t ne = k.i.size();
    std::vector<double> b = rhs(5), x(5);
    // Switch 3 with two factorisations: header and structure only.
    int sw = 3;
    DSPPRM(nullptr, &sw, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
           nullptr, nullptr, nullptr);
    testing::internal::CaptureStdout();
    job(-1, k);
    job(1, k, &b, &x);
    job(1, k, &b, &x);
    job(-10, k);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(readLines().size(), 1 + ne);
    // Element entry: the DSPAIJ lines, then the end line, then b.
    sw = 1;
    DSPPRM(nullptr, &sw, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
           nullptr, nullptr, nullptr);
    testing::internal::CaptureStdout();
    job(-1, k);
    // Only the first entry round is dumped; the right-hand side follows
    // the solve of the round that succeeds.
    ASSERT_EQ(enterAndFactor(k, 1, b, x), 0);
    testing::internal::GetCapturedStdout();
    const std::vector<std::string> lines = readLines();
    ASSERT_EQ(lines.size(), 1 + ne + ne + 1 + 5);
    EXPECT_EQ(lines[1 + ne], "         1          1  4.000000000000000000e+00");
    EXPECT_EQ(lines[1 + 2 * ne], "        -1         -1  0.000000000000000000e+00");
}

TEST_F(Dspsi, RankDefectIsTracedAndReportedInTheCallersNumbering) {
    // Solver type 2 factorises the second time in its regularising mode,
    // which refuses a zero primal pivot of a nonlinear problem, reports its
    // row as a rank defect and asks for the values again (30). Column 2 goes
    // to the reduced system (diagonal code -1); columns 1 and 3 are
    // eliminated before it, so its reduced position is not its own index.
    const int two = 2;
    DSPPRM(nullptr, nullptr, &two, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
           nullptr, nullptr, nullptr);
    Kmat k;
    k.n = 3, k.m = 2;
    k.add(1, 1, 4.0), k.add(2, 2, 3.0, -1), k.add(3, 3, 5.0);
    k.add(4, 1, 1.0), k.add(4, 2, 2.0), k.add(5, 2, -1.0), k.add(5, 3, 1.5);
    k.add(4, 4, -1e-2), k.add(5, 5, -1e-2);
    ASSERT_EQ(job(-1, k), 0);
    ASSERT_EQ(dspsi_info().ns, 2);
    int nin = 3, min = 2, ierr = -1;
    int marks[3] = {0, 0, 1};  // the objective, then the rows: row 5 is nonlinear
    dspsi_set_nonlinear_rows(&nin, &min, marks, &ierr);
    ASSERT_EQ(ierr, 0);
    auto enter = [&] {
        ASSERT_EQ(job(5, k), 0);
        for (int t = 0; t < k.nelm(); ++t) {
            int e = -1;
            dspaij_entry(&k.i[t], &k.j[t], &k.a[t], &e);
            ASSERT_EQ(e, 0);
        }
    };
    std::vector<double> b = rhs(5), x(5);
    dspsi_output_level = 2;
    // 30 here: a work area grew, the values go in again.
    testing::internal::CaptureStdout();
    int first = 30;
    for (int round = 0; round < 5 && first == 30; ++round) {
        enter();
        first = job(1, k, &b, &x, false);
    }
    std::string out = testing::internal::GetCapturedStdout();
    ASSERT_EQ(first, 0) << out;
    EXPECT_LE(k.relres(x, b), 1e-10);
    // No defect, no trace.
    EXPECT_EQ(out.find("Rank defect"), std::string::npos) << out;
    // Column 2 becomes zero: the matrix is singular.
    for (size_t t = 0; t < k.i.size(); ++t)
        if (k.j[t] == 2) k.a[t] = 0.0;
    testing::internal::CaptureStdout();
    enter();
    const int second = job(1, k, &b, &x, false);
    out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(second, 30) << out;
    const std::string trace = "dsls1: Rank defect. ndrnk = 1\nat: ";
    const size_t at = out.find(trace);
    ASSERT_NE(at, std::string::npos) << out;
    const int reduced = std::atoi(out.c_str() + at + trace.size());
    EXPECT_GE(reduced, 1);
    EXPECT_LE(reduced, dspsi_info().N);
    // The caller gets its own index of that position: column 2.
    int count = 3, list[3] = {-1, -1, -1}, ndrnk = -1;
    dspsi_getRankDefects(&count, list, &ndrnk);
    EXPECT_EQ(ndrnk, 1);
    EXPECT_EQ(count, 1);
    EXPECT_EQ(list[0], 2);
    EXPECT_EQ(list[1], -1);
    // The order list of the interior-point method reads the same, zero-filled.
    int len = 3, order[3] = {-1, -1, -1};
    dspsi_getOrder(&len, order);
    EXPECT_EQ(order[0], 2);
    EXPECT_EQ(order[1], 0);
    EXPECT_EQ(order[2], 0);
    // The repeat runs the threshold factor, which shifts the zero column;
    // the defect list belongs to the factorisation that reported it.
    testing::internal::CaptureStdout();
    enter();
    const int third = job(1, k, &b, &x, false);
    out = testing::internal::GetCapturedStdout();
    dspsi_output_level = 0;
    EXPECT_EQ(third, 0) << out;
    EXPECT_EQ(out.find("Rank defect"), std::string::npos) << out;
    count = 3;
    dspsi_getRankDefects(&count, list, &ndrnk);
    EXPECT_EQ(ndrnk, 0);
    EXPECT_EQ(count, 0);
}
