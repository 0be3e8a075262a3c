// Loading from the work store: netlib problems through the generic model,
// the real preprocessing and a calculation entry that loads the work store
// into a simplex object and solves it from the start.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "front/method_entries.h"
#include "kelvo/data_pool.h"
#include "kelvo/kelvo_result.h"
#include "kelvo/mem_block.h"
#include "model/data_front.h"
#include "models/system_genlp.h"
#include "simplex/sx_ad.h"
#include "simplex/sx_load.h"
#include "simplex/sx_neighbour.h"
#include "support/driver_run.h"
#include "support/genlp_run.h"
#include "tools/mps_read.h"

namespace {

struct Seen {
    int calls = 0, status = -99, cols = 0, rows = 0, n = 0, mi = 0, codes[5] = {0, 0, 0, 0, 0};
    double objective = 0.0;
    bool unscaled = false;
};
Seen g_seen;
int g_quadratic = 0;

void loading_mncal(MemBlock*, MemBlock*, int* err) {
    DataPool* pool = DataPool::instance();
    g_seen.n = *pool->get("n", "test", 0)->intValue();
    g_seen.mi = *pool->get("mi", "test", 0)->intValue();
    SxAD a;
    a.loadProblem(g_quadratic);
    g_seen.cols = sx_loaded_dims.cols;
    g_seen.rows = sx_loaded_dims.rows;
    for (int j = 0; j < a.numCols(); ++j)
        if (a.boundType_[j] >= 0 && a.boundType_[j] < 5) ++g_seen.codes[a.boundType_[j]];
    sx_solve_from_start(a, 0);
    g_seen.status = a.status_;
    const double value = a.objective();
    g_seen.unscaled = work_unscale_objective(&value, pool->get("dw", "test", 0)->doubleArray(), &g_seen.objective) == 0;
    ++g_seen.calls;
    *err = 10;
}

class SxLoad : public DriverRun {
protected:
    // Runs the instance through the generic model with the loading entry.
    void run(const std::string& name) {
        // Each run reads its data afresh.
        if (runs_++ > 0) {
            DriverRun::TearDown();
            DriverRun::SetUp();
        }
        mpsread::Problem p;
        std::string error;
        const std::string mps = std::string(KELVO_TEST_DATA_DIR) + "/bench/" + name;
        ASSERT_TRUE(mpsread::read_mps(mps, p, &error)) << error;
        GenlpRun how;
        how.source = mps;
        how.mncal = loading_mncal;
        g_seen = Seen();
        out_ = run_genlp(p, how);
    }
    std::string out_;
    int runs_ = 0;
};

TEST_F(SxLoad, AfiroLoadsInTheSlackLayoutAndSolvesToItsOptimum) {
    run("netlib/afiro.mps.gz");
    ASSERT_EQ(g_seen.calls, 1) << out_;
    // 32 structural columns (30 with a lower bound only, 2 with both) and
    // 17 slacks of rows with an upper bound only.
    EXPECT_EQ(g_seen.cols, g_seen.n + g_seen.mi);
    EXPECT_EQ(g_seen.cols, 49);
    EXPECT_EQ(g_seen.rows, 25);
    EXPECT_EQ(g_seen.codes[1], 2);
    EXPECT_EQ(g_seen.codes[2], 30);
    EXPECT_EQ(g_seen.codes[3], 17);
    EXPECT_EQ(g_seen.status, 3);
    EXPECT_TRUE(g_seen.unscaled);
    EXPECT_NEAR(g_seen.objective, -464.7531429, 464.7531429e-6);
}

struct Instance {
    const char* name;
    double optimum;
};

class SxLoadNetlib : public SxLoad, public ::testing::WithParamInterface<Instance> {};

TEST_P(SxLoadNetlib, SolvesToTheKnownOptimum) {
    run(std::string("netlib/") + GetParam().name + ".mps.gz");
    ASSERT_EQ(g_seen.calls, 1) << out_;
    EXPECT_EQ(g_seen.status, 3);
    EXPECT_NEAR(g_seen.objective, GetParam().optimum, 1e-6 * std::fabs(GetParam().optimum));
}

INSTANTIATE_TEST_SUITE_P(
    Work, SxLoadNetlib,
    ::testing::Values(Instance{"sc50a", -64.57507706}, Instance{"sc50b", -70.0}, Instance{"blend", -30.81214985},
                      Instance{"adlittle", 225494.9632}, Instance{"kb2", -1749.900130}),
    [](const ::testing::TestParamInfo<Instance>& i) { return std::string(i.param.name); });

// The objective's quadratic part loads only with the quadratic flag.
TEST_F(SxLoad, QuadraticObjectiveLoadsWithTheFlag) {
    struct Case {
        const char* file;
        int flag;
        double optimum;
    };
    const Case cases[] = {{"qp/qjh_quadobj.mps", 1, -5.25}, {"qp/2821-quadobj.mps", 1, -6.0}};
    for (const Case& c : cases) {
        g_quadratic = c.flag;
        run(c.file);
        g_quadratic = 0;
        ASSERT_EQ(g_seen.calls, 1) << out_;
        EXPECT_EQ(g_seen.status, 3) << c.file;
        EXPECT_NEAR(g_seen.objective, c.optimum, 1e-6 * std::fabs(c.optimum)) << c.file;
    }
    // Without the flag only the linear part is solved.
    run("qp/qjh_quadobj.mps");
    ASSERT_EQ(g_seen.calls, 1) << out_;
    EXPECT_TRUE(g_seen.status != 3 || std::fabs(g_seen.objective + 5.25) > 1e-3) << g_seen.objective;
}

}  // namespace
