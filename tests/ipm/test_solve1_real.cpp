// solve1 on the Newton matrices of netlib problems: the generic model runs
// with "meth: higher" through preprocessing (whose last phase enters the
// Newton structure) to a recording method dispatcher, which fills the
// diagonal blocks and the right-hand side at random, solves, and checks the
// residual against K formed from the work-store arrays.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "front/method_entries.h"
#include "ipm/solve1.h"
#include "kelvo/data_pool.h"
#include "kelvo/kelvo_result.h"
#include "model/data_front.h"
#include "models/system_genlp.h"
#include "prep/prep_driver.h"
#include "support/driver_run.h"
#include "support/genlp_run.h"
#include "tools/mps_read.h"

namespace {

// Solves one Newton system per listed problem from inside a full model run. The test hands
// recording_mncal to the run as its dispatcher, and the callback reads the prepared sizes and
// constraint arrays from the data pool. It reports back only through g_seen, so the test resets
// that record before the run and checks it afterwards.
const char* const kSrc = "test";

struct Seen {
    // calls goes up before any solving, while code and relres start at -1, which the test rejects,
    // so a callback that stops midway cannot pass.
    int calls = 0, code = -1, n = 0;
    double relres = -1.0;
    bool stats = false;
};
Seen g_seen;

void recording_mncal(MemBlock*, MemBlock*, int* err) {
    *err = 10;
    ++g_seen.calls;
    DataPool* pool = DataPool::instance();
    auto I = [&](const char* n) { return *pool->get(n, kSrc, 0)->intValue(); };
    auto IA = [&](const char* n) { return pool->get(n, kSrc, 0)->intArray(); };
    auto DA = [&](const char* n) { return pool->get(n, kSrc, 0)->doubleArray(); };
    // Unknowns are ordered as n columns, mi slacks, then m rows. With n 3, mi 1 and m 2, N is 6
    // and row 2 is unknown 6.
    const int n = I("n"), m = I("m"), mi = I("mi"), me = I("me"), N = n + mi + m;
    // The fixed seed repeats the same draws on each run, and diagonals of at least 0.1 keep both
    // diagonal blocks positive definite.
    std::mt19937 gen(12345);
    std::uniform_real_distribution<double> diag(0.1, 10.0), any(-1.0, 1.0);
    std::vector<double> dgx(static_cast<size_t>(n)), dgs(static_cast<size_t>(mi)), b(static_cast<size_t>(N));
    for (double& v : dgx) v = diag(gen);
    for (double& v : dgs) v = diag(gen);
    for (double& v : b) v = any(gen);
    std::vector<double> sol(b.size()), sol0(b.size()), b0(b.size());
    std::vector<int32_t> idefc(b.size(), 0), nonlin(static_cast<size_t>(m), 0);
    ipm::NewtonSystem s;
    s.n = n, s.m = m, s.mi = mi;
    s.dgx = dgx.data(), s.dgs = dgs.data();
    s.il = IA("il"), s.jl = IA("jl"), s.al = DA("al"), s.nel = I("nel");
    s.idefc = idefc.data(), s.nonlinearRow = nonlin.data();
    // The solver gets a writable pointer to b, so the residual is measured against this copy.
    const std::vector<double> rhs = b;
    s.b = b.data(), s.sol = sol.data(), s.sol0 = sol0.data(), s.b0 = b0.data();
    g_seen.code = ipm::solve1_timed(s);
    g_seen.n = n;
    // K·sol from the arrays.
    std::vector<double> ks(b.size(), 0.0);
    // Takes 1-based indices of one triangle and mirrors each off-diagonal entry; a diagonal entry
    // must count once.
    auto add = [&](int r, int c, double a) {
        ks[static_cast<size_t>(r - 1)] += a * sol[static_cast<size_t>(c - 1)];
        if (r != c) ks[static_cast<size_t>(c - 1)] += a * sol[static_cast<size_t>(r - 1)];
    };
    for (int i = 1; i <= n; ++i) add(i, i, dgx[static_cast<size_t>(i - 1)]);
    for (int i = 1; i <= mi; ++i) add(n + i, n + i, dgs[static_cast<size_t>(i - 1)]);
    const int32_t* il = IA("il");
    const int32_t* jl = IA("jl");
    const double* al = DA("al");
    // il[0] is unused: row i owns entries il[i] to il[i + 1] - 1, counted from 1. Column 0 is no
    // unknown, and without the skip add would index before the start of ks.
    for (int i = 1; i <= m; ++i)
        for (int t = il[i]; t < il[i + 1]; ++t)
            if (jl[t - 1] != 0) add(n + mi + i, jl[t - 1], -al[t - 1]);
    // Inequality rows follow the me equality rows, and each couples to its own slack with
    // coefficient 1.
    for (int k = 1; k <= mi; ++k) add(n + mi + me + k, n + k, 1.0);
    double r2 = 0, b2 = 0;
    for (size_t k = 0; k < b.size(); ++k) r2 += (ks[k] - rhs[k]) * (ks[k] - rhs[k]), b2 += rhs[k] * rhs[k];
    g_seen.relres = std::sqrt(r2 / b2);
    g_seen.stats = stat_find_time("solve1", 6) != 0 && stat_find_time("solve1:setA(cons)", 17) != 0 &&
                   stat_find_time("sol:dspsl(1)", 12) != 0;
}

class Solve1Real : public DriverRun, public testing::WithParamInterface<const char*> {};

TEST_P(Solve1Real, PreparedNewtonMatrixSolves) {
    mpsread::Problem p;
    std::string error;
    const std::string mps = std::string(KELVO_TEST_DATA_DIR) + "/bench/netlib/" + GetParam() + ".mps.gz";
    ASSERT_TRUE(mpsread::read_mps(mps, p, &error)) << error;
    GenlpRun how;
    how.source = mps;
    how.prm = "meth: higher\n";
    how.mncal = recording_mncal;
    // g_seen outlives each parameter's run; without the reset the second problem would see calls
    // at 2.
    g_seen = Seen();
    const std::string out = run_genlp(p, how);
    EXPECT_EQ(out.find("  prep: Error in"), std::string::npos) << out;
    ASSERT_EQ(g_seen.calls, 1) << out;
    EXPECT_EQ(g_seen.code, 0);
    EXPECT_LE(g_seen.relres, 1e-10);
    EXPECT_GE(g_seen.relres, 0.0);
    EXPECT_TRUE(g_seen.stats);
}

INSTANTIATE_TEST_SUITE_P(Netlib, Solve1Real,
                         testing::Values("afiro", "sc50a", "sc50b", "blend", "adlittle", "kb2"));

}  // namespace
