// The compiled model tarnel2 through the real solve driver and expansion,
// with a front-end that records what the solvers would read.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "kelvo/kelvo_result.h"
#include "model/bound.h"
#include "model/data_front.h"
#include "model/solve_driver.h"
#include "model/system.h"
#include "model/system_interface.h"
#include "model/system_tarnel2.h"
#include "runtime/run_info.h"
#include "support/driver_run.h"

namespace {

struct VarView {
    int kind;
    int type;
    double four[4];
};
struct FuncView {
    int boundKind;
    double lower, upper;
    int degreeClass;
    std::vector<std::pair<int, double>> linear;  // (solver variable, coefficient)
};
std::vector<VarView> g_vars;
std::vector<std::string> g_varNames;
std::vector<int> g_varFixed;
std::vector<FuncView> g_funcs;
int g_fixedCount = -1;
int g_frontEndCalls = 0;

// What the solvers would read of the expanded module.
void record_problem(System* m) {
    g_fixedCount = m->fixedVariableCount;
    for (int i = 0; i < m->getNumVars(); ++i) {
        VarView v{};
        v.kind = m->getVarTypeAndBounds(i, &v.type, v.four);
        g_vars.push_back(v);
        g_varNames.push_back(m->getVarName(i));
        g_varFixed.push_back(m->getVarBoundRec(i) && m->getVarBoundRec(i)->kind == 3);
    }
    const int nf = m->NumFuncs();
    g_funcs.resize(nf);
    for (int f = 0; f < nf; ++f) {
        const Bound* b = m->getFuncBound(f);
        g_funcs[f] = {b->kind, b->lower, b->upper, m->getFuncDegreeClass(f), {}};
    }
    const int nl = m->getNumLinearElems();
    std::vector<int> funcs(nl), vars(nl);
    std::vector<double> vals(nl);
    m->getLinearElems(funcs.data(), vars.data(), vals.data());
    for (int k = 0; k < nl; ++k) g_funcs[funcs[k]].linear.push_back({vars[k], vals[k]});
}

class Tarnel2Solve : public DriverRun {
protected:
    void SetUp() override {
        DriverRun::SetUp();
        g_vars.clear();
        g_varNames.clear();
        g_varFixed.clear();
        g_funcs.clear();
        g_fixedCount = -1;
        g_frontEndCalls = 0;
        solve_driver_seams().front_end = [](kelvoPrm*, System* m) -> kelvoResult* {
            ++g_frontEndCalls;
            record_problem(m);
            return new kelvoResult;
        };
        const std::string path = std::string(KELVO_SOURCE_DIR) + "/examples/small.dat";
        FILE* in = std::fopen(path.c_str(), "r");
        ASSERT_NE(in, nullptr) << path;
        read_data_file(in, path.c_str());
        std::fclose(in);
    }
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

// The expanded problem on the small data (cities a, b, c and p, q): the
// objective, the two sums and one notzero row per pair of cities, in the
// order of the model's equations; the variables x in City's order, then y.
TEST_F(Tarnel2Solve, SmallDataExpandsIntoTheModelsRowsAndVariables) {
    { System_tarnel2 model; }
    ASSERT_EQ(g_frontEndCalls, 1);
    const std::vector<std::string> names = {"x[a]", "x[b]", "x[c]", "y[p]", "y[q]"};
    EXPECT_EQ(g_varNames, names);
    EXPECT_EQ(g_fixedCount, 0);
    for (int fixed : g_varFixed) EXPECT_EQ(fixed, 0);

    ASSERT_EQ(g_funcs.size(), 9u);
    // sum(x) * sum(y), maximized: quadratic, no linear element.
    EXPECT_EQ(g_funcs[0].boundKind, 6);
    EXPECT_EQ(g_funcs[0].degreeClass, 1);
    // 1 <= sum(x) and 1 <= sum(y).
    const std::vector<std::vector<std::pair<int, double>>> sums = {{{0, 1.0}, {1, 1.0}, {2, 1.0}},
                                                                   {{3, 1.0}, {4, 1.0}}};
    for (int s = 0; s < 2; ++s) {
        const FuncView& f = g_funcs[1 + s];
        EXPECT_EQ(f.boundKind, 0) << s;
        EXPECT_EQ(f.lower, 1.0) << s;
        EXPECT_EQ(f.degreeClass, 0) << s;
        EXPECT_EQ(f.linear, sums[s]) << s;
    }
    // cost[i,j] + x[i] + y[j] != 3, one row per pair.
    for (int r = 3; r < 9; ++r) {
        EXPECT_EQ(g_funcs[r].boundKind, 3) << r;
        EXPECT_EQ(g_funcs[r].lower, 1.0) << r;
    }
}

}  // namespace
