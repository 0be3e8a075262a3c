// The compiled model tarnel2 on the small example as the method translates
// it, reached through the real solve driver and expansion.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kelvo/kelvo_result.h"
#include "model/data_front.h"
#include "model/problem_facts.h"
#include "model/solve_driver.h"
#include "model/system.h"
#include "model/system_interface.h"
#include "model/system_tarnel2.h"
#include "runtime/run_info.h"
#include "support/driver_run.h"
#include "support/test_support.h"
#include "wcsp/wcsp_tables.h"
#include "wcsp/wcsp_translate.h"

namespace {

struct Seen {
    int rc = -1;
    WcspProblem p;
    int slots = -1;
    std::vector<std::string> names;
    int objective = -2;
};
Seen g_seen;

class Tarnel2Translation : public DriverRun {
protected:
    void SetUp() override {
        DriverRun::SetUp();
        wcsp_reset_registration();
        g_seen = Seen();
        // In place of the front-end: the facts it records, then the translation.
        solve_driver_seams().front_end = [](kelvoPrm*, System*) -> kelvoResult* {
            int nv = 0, nf = 0, sense = 0;
            collect_problem_facts(&nv, &nf, &sense);
            g_seen.rc = wcsp_translate_model(g_seen.p);
            if (WcspBuild* b = wcsp_build()) {
                g_seen.slots = b->s;
                for (int c = 0; c < b->m; ++c) g_seen.names.push_back(wcsp_function_name(c));
            }
            g_seen.objective = wcsp_objective_constraint();
            wcsp_free_globals();
            return new kelvoResult;
        };
        read_data_text(testsupport::read_file(std::string(KELVO_SOURCE_DIR) + "/examples/small.dat").c_str());
    }
    void TearDown() override {
        wcsp_reset_registration();
        DriverRun::TearDown();
    }
};

// Five free binaries (x, y of type code 3), ten value slots; the objective
// soft towards its target, the rows of lines 29 and 30 hard and linear, the
// six rows of line 33 hard and nonlinear.
TEST_F(Tarnel2Translation, SmallExampleTranslatesWithoutRefusal) {
    { System_tarnel2 model; }
    ASSERT_EQ(g_seen.rc, 0);
    const WcspProblem& p = g_seen.p;
    EXPECT_EQ(p.n, 5);
    EXPECT_EQ(p.largestIndex, std::vector<int>(5, 1));
    EXPECT_EQ(g_seen.slots, 10);
    ASSERT_EQ(p.m, 9);
    EXPECT_EQ(p.g, 0);
    EXPECT_EQ(p.maximize, 1);
    EXPECT_EQ(g_seen.objective, 0);
    ASSERT_EQ(g_seen.names.size(), 9u);
    EXPECT_EQ(g_seen.names[0], "地点数");
    EXPECT_EQ(p.weight[0], 1.0);
    EXPECT_EQ(p.boundType[0], 5);
    EXPECT_EQ(p.lower[0], 80000.0);
    for (int c = 1; c < 9; ++c) {
        SCOPED_TRACE(c);
        EXPECT_EQ(p.weight[c], -1.0);
        EXPECT_EQ(p.kind[c], c <= 2 ? 1 : 2);
    }
    EXPECT_EQ(g_seen.names[1], "tarnel2.tvk:29");
    EXPECT_EQ(g_seen.names[2], "tarnel2.tvk:30");
    EXPECT_EQ(p.boundType[1], 2);
    EXPECT_EQ(p.lower[1], 1.0);
    // x[a..c] are variables 0 to 2, y[p], y[q] 3 and 4.
    EXPECT_EQ(std::vector<int>(p.rowVars.begin() + p.rowStart[1], p.rowVars.begin() + p.rowStart[2]),
              (std::vector<int>{0, 1, 2}));
    EXPECT_EQ(std::vector<int>(p.rowVars.begin() + p.rowStart[2], p.rowVars.begin() + p.rowStart[3]),
              (std::vector<int>{3, 4}));
    EXPECT_EQ(g_seen.names[3], "tarnel2.tvk:33[a,p]");
    // Each "!=" row: notzero(cost + x + y - 3) == 1 over one x and one y.
    for (int c = 3; c < 9; ++c) {
        SCOPED_TRACE(c);
        EXPECT_EQ(p.rowStart[c + 1] - p.rowStart[c], 2);
        EXPECT_EQ(p.boundType[c], 0);
        EXPECT_EQ(p.upper[c], 1.0);
    }
}

}  // namespace
