// The compiled model tarnel2 through the real solve driver and expansion,
// with a front-end that records what the solvers would read.
#include <gtest/gtest.h>

#include <vector>

#include "front/kelvo_result.h"
#include "model/data_front.h"
#include "model/solve_driver.h"
#include "model/system.h"
#include "model/system_interface.h"
#include "model/system_tarnel2.h"
#include "runtime/run_info.h"
#include "support/runtime_run.h"

namespace {

struct VarView {
    int kind;
    int type;
    double four[4];
};
std::vector<VarView> g_vars;
int g_frontEndCalls = 0;

class Tarnel2Solve : public RuntimeRun {
protected:
    void SetUp() override {
        RuntimeRun::SetUp();
        reset_system_interface_state();
        saved_ = solve_seams();
        bind_solve_driver();
        reset_solve_driver_seams();
        g_vars.clear();
        g_frontEndCalls = 0;
        solve_driver_seams().front_end = [](kelvoPrm*, System* m) -> kelvoResult* {
            ++g_frontEndCalls;
            for (int i = 0; i < m->getNumVars(); ++i) {
                VarView v{};
                v.kind = m->getVarTypeAndBounds(i, &v.type, v.four);
                g_vars.push_back(v);
            }
            return new kelvoResult;
        };
        read_data_text("City = a b c ; City2 = p q ;\n"
                       "cost = [a p] 0 [a q] 1 [b p] 2 [b q] 3 [c p] 1 [c q] 0 ;\n");
    }
    void TearDown() override {
        reset_solve_driver_seams();
        solve_seams() = saved_;
        reset_system_interface_state();
        set_source_position(-1, "");
        RuntimeRun::TearDown();
    }
    SolveSeams saved_;
};

// The integer variables x and y (type code 3) reach the solvers as discrete
// variables with the default bound numbers 0, -1, -1, 0.
TEST_F(Tarnel2Solve, IntegerVariablesReachTheSolversWithTheirKindAndBounds) {
    { System_tarnel2 model; }
    EXPECT_EQ(g_frontEndCalls, 1);
    ASSERT_EQ(g_vars.size(), 5u);
    for (const VarView& v : g_vars) {
        EXPECT_EQ(v.kind, 2);
        EXPECT_EQ(v.four[0], 0.0);
        EXPECT_EQ(v.four[1], -1.0);
        EXPECT_EQ(v.four[2], -1.0);
        EXPECT_EQ(v.four[3], 0.0);
    }
}

}  // namespace
