// Runs the bridge test models through the real solve driver; the front-end
// collects the problem facts of the expanded module and hands it to the
// test's check instead of solving.
#pragma once
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "front/solve_front_end.h"
#include "kelvo/kelvo_result.h"
#include "model/data_front.h"
#include "model/problem_facts.h"
#include "model/solve_driver.h"
#include "model/system.h"
#include "models/bridge_model.h"
#include "prep/eval_core.h"
#include "support/driver_run.h"

namespace bridgetest {

// Solver numbers of the bridge models' variables (p, fixed, goes last).
enum Var { Xa = 0, Xb = 1, Xc = 2, Y = 3, P = 4, kVars = 5 };
// Function numbers: the free objective aux, then the objective cost.
enum Func { Aux = 0, Cost = 1 };
constexpr double kFixedP = 2.0;

inline void (*g_check)(System* m) = nullptr;
inline int g_checks = 0;

class BridgeRun : public DriverRun {
protected:
    void SetUp() override {
        DriverRun::SetUp();
        reset_problem_facts();
        reset_eval_core();
        set_range_analysis_variable(-1);
        g_checks = 0;
        solve_driver_seams().front_end = [](kelvoPrm*, System* m) -> kelvoResult* {
            collect_problem_facts(nullptr, nullptr, nullptr);
            ++g_checks;
            if (g_check) g_check(m);
            return new kelvoResult;
        };
    }
    void TearDown() override {
        g_check = nullptr;
        set_range_analysis_variable(-1);
        reset_problem_facts();
        reset_eval_core();
        DriverRun::TearDown();
    }
    // Runs the model of the shape with the check at its solve.
    void run(int shape, void (*check)(System* m)) {
        g_check = check;
        read_data_text("S = a b c ;");
        { System_bridge model(shape); }
        EXPECT_EQ(g_checks, 1);
        g_checks = 0;
    }
};

// A function's whole value in the model: its tape part and its quadratic,
// linear and constant parts.
inline double model_value(System* m, int f) {
    m->updateFuncValues();
    return m->getFuncVal(f) + m->evalQuadraticPart(f) + m->evalLinearPart(f);
}

inline std::vector<double> model_point(System* m) {
    std::vector<double> v;
    for (int i = 0; i < m->NumVars(); ++i) v.push_back(*m->getVarValue(i));
    return v;
}

}  // namespace bridgetest
