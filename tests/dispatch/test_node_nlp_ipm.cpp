// The local solve of a node box by the interior-point framework (method -8,
// the node engine's default) on the work store of a running solve, inside
// and outside a global run, and the global method with each node solver.
//   min (x - 3)^2 + (y - 1)^2  s.t.  x + y <= 3,  0 <= x, y <= 5
// has its optimum 0.5 at (2.5, 0.5); in the node box x <= 2 it is 1 at (2, 1).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "simplex/node_nlp.h"
#include "io/result_file.h"
#include "ipm/ipm_driver.h"
#include "ipm/ipm_framework.h"
#include "kelvo/data_pool.h"
#include "kelvo/kelvo_result.h"
#include "kelvo/param_arrays.h"
#include "support/driver_run.h"
#include "support/genlp_run.h"

namespace {

const char* const kSrc = "test_node_nlp_ipm";

mpsread::Problem boxQp() {
    mpsread::Problem p;
    p.name = "boxqp";
    p.objName = "obj";
    p.objConstant = 10.0;
    p.rowNames = {"c1"};
    p.rowType = {'L'};
    p.rowLower = {-INFINITY};
    p.rowUpper = {3.0};
    p.colNames = {"x", "y"};
    p.colLower = {0.0, 0.0};
    p.colUpper = {5.0, 5.0};
    p.cost = {-6.0, -2.0};
    p.isInteger = {0, 0};
    p.A = {{0, 0, 1.0}, {0, 1, 1.0}};
    p.Q = {{0, 0, 2.0}, {1, 1, 2.0}};
    return p;
}

std::string field(const std::string& out, const std::string& key) {
    const size_t at = out.find("\n" + key);
    if (at == std::string::npos) return "";
    const size_t start = out.find_first_not_of(' ', at + 1 + key.size());
    return out.substr(start, out.find('\n', start) - start);
}

DataPool& pool() { return *DataPool::instance(); }
int32_t& ws_int(const char* name) { return *pool().get(name, kSrc, __LINE__)->intValue(); }
double* ws_array(const char* name) { return pool().get(name, kSrc, __LINE__)->doubleArray(); }

// What the framework's run saw: the output level, the work store's method
// code and the time budget of the call.
struct Seen {
    std::vector<int> levels, methods;
    std::vector<double> budgets;
};
Seen* g_seen = nullptr;

void recordingSolve(double* maxtime, double* elapsed, int32_t* status) {
    if (g_seen) {
        g_seen->levels.push_back(get_output_level());
        g_seen->methods.push_back(ws_int("method"));
        g_seen->budgets.push_back(*maxtime);
    }
    mnc001(maxtime, elapsed, status);
}

// One node solve in model space: the box [xl, xu] of (x, y) goes into the
// work store's space, the point and objective come back from it. The
// work store's columns are an affine image of the model's (boxes [0, 5]).
struct NodeResult {
    int code = -1;    // the phase code (minlp_node_nlp)
    int number = -1;  // the message number (solve_node_nlp)
    double x = NAN, y = NAN, objective = NAN;
    int methodAfter = -1, levelAfter = -1;
};

NodeResult nodeSolve(int method, bool mapped, const double (&lo)[2], const double (&hi)[2]) {
    const int n = ws_int("n");
    std::vector<int> idx(n);
    std::vector<double> scale(n), shift(n);
    ls0_variable_data(idx.data(), scale.data(), shift.data());
    // Both columns are boxed: "xl" and "xu" hold their bounds in order.
    const double* xl = ws_array("xl");
    const double* xu = ws_array("xu");
    std::vector<double> lower(n), upper(n), point(n, 0.0);
    for (int i = 0; i < n; ++i) {
        const int k = idx[i];
        lower[i] = xl[i] + lo[k] / 5.0 * (xu[i] - xl[i]);
        upper[i] = xl[i] + hi[k] / 5.0 * (xu[i] - xl[i]);
    }
    std::vector<double> x0(ws_array("x"), ws_array("x") + n);
    NodeResult r;
    double obj = 0.0;
    if (mapped)
        r.number = solve_node_nlp(method, 0, lower.data(), upper.data(), point.data(), nullptr, nullptr, &obj);
    else
        r.code = minlp_node_nlp(method, 0, lower.data(), upper.data(), point.data(), nullptr, nullptr, &obj);
    r.methodAfter = ws_int("method");
    r.levelAfter = get_output_level();
    for (int i = 0; i < n; ++i) {
        const double v = (point[i] - xl[i]) / (xu[i] - xl[i]) * 5.0;
        (idx[i] == 0 ? r.x : r.y) = v;
    }
    r.objective = obj / ws_array("scvr")[0] + ws_array("sfr")[0];
    std::copy(x0.begin(), x0.end(), ws_array("x"));
    return r;
}

struct Outside {
    int methodBefore = -1, level = -1;
    NodeResult sqp, ipm, iterationLimit, noBudget;
};
Outside* g_outside = nullptr;
void (*g_mncal)(MemBlock*, MemBlock*, int*) = nullptr;

// Before the run's own calculation (a line-search SQP run, no global run):
// node solves with budgets set as a global run's phase 0 sets them, with
// an iteration limit of 1, and with no budget at all.
void node_solves_then_mncal(MemBlock* prep, MemBlock* calc, int* err) {
    Outside& o = *g_outside;
    const double lo[2] = {0.0, 0.0}, hi[2] = {2.0, 5.0};
    o.methodBefore = ws_int("method");
    o.level = get_output_level();
    const int32_t itnmax = ws_int("itnmax"), ibbmxt = ws_int("ibbmxt");
    const int32_t phase0 = 0, minusOne = -1;
    double fac[3];
    int32_t status = 0;
    o.sqp = nodeSolve(7, true, lo, hi);
    // The budgets a global run hands over (its defaults), no time limit.
    const GlobalOptSettings settings = global_opt_settings;
    global_opt_settings.glstmax = 3600.0;
    global_opt_settings.glsrmax = 0.5;
    global_opt_settings.gls1rmax = 0.1;
    ws_int("ibbmxt") = -1;
    ipmfwk_(&phase0, &minusOne, &fac[0], &fac[1], &fac[2], &status);
    o.ipm = nodeSolve(-8, true, lo, hi);
    ws_int("itnmax") = 1;
    o.iterationLimit = nodeSolve(-8, false, lo, hi);
    ws_int("ibbmxt") = 0;  // a branch-and-bound time limit of 0: no budget
    ipmfwk_(&phase0, &minusOne, &fac[0], &fac[1], &fac[2], &status);
    o.noBudget = nodeSolve(-8, false, lo, hi);
    ws_int("itnmax") = itnmax;
    ws_int("ibbmxt") = ibbmxt;
    global_opt_settings = settings;
    // A method code left changed would send the run's own solve elsewhere
    // (a global search over an SQP run's problem never ends): fail instead.
    if (ws_int("method") != o.methodBefore) {
        *err = 10;
        return;
    }
    g_mncal(prep, calc, err);
}

class NodeNlpIpm : public DriverRun {
protected:
    Seen seen;
    void SetUp() override {
        DriverRun::SetUp();
        g_seen = &seen;
        IpmFrameworkHooks h = ipm_real_framework_hooks();
        h.solve = recordingSolve;
        ipm_set_framework_hooks(&h);
    }
    void TearDown() override {
        ipm_set_framework_hooks(nullptr);
        g_seen = nullptr;
        g_outside = nullptr;
        DriverRun::TearDown();
    }
    // Runs the box model with the settings prm, the node solves of o first.
    std::string runWithNodeSolves(const char* prm, Outside& o) {
        g_outside = &o;
        g_mncal = method_entries().mncal;
        GenlpRun how;
        how.prm = prm;
        how.mncal = node_solves_then_mncal;
        const std::string out = run_genlp(boxQp(), how);
        g_outside = nullptr;
        return out;
    }
};

// Outside a global run the framework solves the box within the limits it
// is given and returns, one output level quieter; the caller's method code
// stays (the framework leaves 10, the global optimiser's, behind: the run's
// own solve became a global search that never ended). The objective comes
// back out of the framework's own scaling.
TEST_F(NodeNlpIpm, SolvesTheBoxOutsideAGlobalRunWithinItsLimits) {
    Outside o;
    const std::string out = runWithNodeSolves("meth: trust\n", o);

    const struct {
        const char* what;
        const NodeResult& r;
        double tolerance;  // of the point: the objective is flat near (2, 1)
    } solved[] = {{"lsqp", o.sqp, 1e-6}, {"interior point", o.ipm, 1e-3}};
    for (const auto& s : solved) {
        SCOPED_TRACE(s.what);
        EXPECT_EQ(s.r.number, 0);
        EXPECT_NEAR(s.r.x, 2.0, s.tolerance);
        EXPECT_NEAR(s.r.y, 1.0, s.tolerance);
        EXPECT_NEAR(s.r.objective, 1.0, 1e-6);
        EXPECT_EQ(s.r.methodAfter, o.methodBefore);
        EXPECT_EQ(s.r.levelAfter, o.level);
    }
    EXPECT_EQ(o.iterationLimit.code, 5);
    EXPECT_EQ(o.iterationLimit.methodAfter, o.methodBefore);
    EXPECT_EQ(o.noBudget.code, 40);
    EXPECT_EQ(o.noBudget.methodAfter, o.methodBefore);

    // Phase 1 ran each time, trust (1) for mode -8, one level quieter.
    ASSERT_EQ(seen.methods.size(), 3u);
    for (size_t k = 0; k < 3; ++k) {
        EXPECT_EQ(seen.methods[k], 1);
        EXPECT_EQ(seen.levels[k], o.level - 1);
    }
    EXPECT_GT(seen.budgets[0], 0.0);
    EXPECT_EQ(seen.budgets[2], 0.0);

    // The run's own solve is still its own method over the whole range.
    EXPECT_EQ(field(out, "METHOD"), "TRUST_REGION") << out;
    EXPECT_EQ(field(out, "STATUS"), "OPTIMAL") << out;
    EXPECT_NEAR(std::atof(field(out, "VALUE_OF_OBJECTIVE").c_str()), 0.5, 1e-6) << out;
}

// In an SQP run the interior point has no evaluation core bound: it fails
// at once with its status; the run's own SQP solve follows as asked.
TEST_F(NodeNlpIpm, FailsPromptlyInAnSqpRun) {
    Outside o;
    const std::string out = runWithNodeSolves("meth: lsqp\n", o);

    EXPECT_EQ(o.methodBefore, 7);
    EXPECT_EQ(o.sqp.number, 0);
    EXPECT_NEAR(o.sqp.objective, 1.0, 1e-6);
    for (const NodeResult* r : {&o.ipm, &o.iterationLimit, &o.noBudget}) {
        EXPECT_NE(r->number == -1 ? r->code : r->number, 0);
        EXPECT_EQ(r->methodAfter, 7);
    }
    EXPECT_EQ(field(out, "METHOD"), "LINE_SEARCH_SQP") << out;
    EXPECT_EQ(field(out, "STATUS"), "OPTIMAL") << out;
    EXPECT_NEAR(std::atof(field(out, "VALUE_OF_OBJECTIVE").c_str()), 0.5, 1e-6) << out;
}

// min -x*y, x + y <= 2, 0 <= x, y <= 2: the first local solve of the
// global build finds the optimum -1; the cut-off it sets leaves no better
// point, so the build marks the root infeasible. That ends the search with
// the incumbent as the optimum (it was reported as the load's LP
// infeasibility, "<<KELVO 11>>"). Each node solver, in a child process (a
// global run leaves state behind for the later tests).
mpsread::Problem product() {
    mpsread::Problem p;
    p.name = "product";
    p.objName = "obj";
    p.rowNames = {"c1"};
    p.rowType = {'L'};
    p.rowLower = {-INFINITY};
    p.rowUpper = {2.0};
    p.colNames = {"x", "y"};
    p.colLower = {0.0, 0.0};
    p.colUpper = {2.0, 2.0};
    p.cost = {0.0, 0.0};
    p.isInteger = {0, 0};
    p.A = {{0, 0, 1.0}, {0, 1, 1.0}};
    p.Q = {{0, 1, -1.0}};
    return p;
}

// The settings file holds its keys in a fixed order: the defaults up to
// the node method, then the method; the keys after it keep their defaults.
const char* const kSettingsBeforeMethod =
    "nincMax_ = 0;\nnsort_ = 10;\nnsearch_ = 500;\nitrMod_ = 5;\nitrSep_ = 2;\nqimp_ = 1;\n"
    "bstr_ = 5;\nwl_ = 2.0;\nwu_ = 1.0;\ngcheck_ = 1;\npres_mode = 1;\ncutMode_ = 2;\n"
    "fpMode_ = 0;\nfpRmax_ = 200;\nfpTmax_ = -200.0;\nfpMix_ = 0;\nfpMixRi_ = 1.0;\n"
    "fpMixRd_ = 0.95;\nfpNprint_ = 10;\nfpNmax_ = 0;\nfpNmax1_ = 0;\nfpNmax2_ = 0;\n"
    "fpTmaxi_ = 0;\nfpTmaxd_ = 10.0;\nfpImaxi_ = 0;\nfpImaxd_ = 1.0;\nfpPmax_ = -1000;\n"
    "printMode_ = 0;\nprintFreq_ = 100;\nrepFreqN_ = 10;\nrepFreqT_ = 3.0;\ntrLoad_ = 0;\n"
    "trSave_ = 0;\ntolxDiv_ = 1e-7;\nnzMode_ = 1;\nnzTolx_ = 1e-10;\n";

// method 0: the default node method (no settings file).
void global_product_and_exit(int method) {
    GenlpRun how;
    how.prm = "meth: global\n";
    if (method != 0)
        how.files = {{"ip_param.cc", kSettingsBeforeMethod + ("lsMeth_ = " + std::to_string(method) + ";\n")}};
    const std::string out = run_genlp(product(), how);
    const bool optimum = field(out, "STATUS") == "OPTIMAL" &&
                         std::fabs(std::atof(field(out, "VALUE_OF_OBJECTIVE").c_str()) + 1.0) < 1e-6;
    const bool ipmLines = out.find("IPM total succCount/totalCount = 1/1,") != std::string::npos;
    std::fprintf(stderr, "%s %s %s", optimum ? "optimum" : "wrong", ipmLines ? "ipm" : "no-ipm",
                 out.find("<<KELVO") != std::string::npos ? "message" : "quiet");
    std::exit(0);
}

TEST_F(NodeNlpIpm, GlobalProductModelEndsAtTheFirstLocalOptimum) {
    EXPECT_EXIT(global_product_and_exit(0), testing::ExitedWithCode(0), "^optimum ipm quiet$");
    EXPECT_EXIT(global_product_and_exit(-8), testing::ExitedWithCode(0), "^optimum ipm quiet$");
    EXPECT_EXIT(global_product_and_exit(7), testing::ExitedWithCode(0), "^optimum no-ipm quiet$");
    EXPECT_EXIT(global_product_and_exit(8), testing::ExitedWithCode(0), "^optimum no-ipm quiet$");
}

}  // namespace
