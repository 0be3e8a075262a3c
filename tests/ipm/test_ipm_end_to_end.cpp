// Continuous problems through data file, expansion, preprocessing, mncal
// and the interior-point driver, by the automatic choice and by method.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "ipm/ipm_start.h"
#include "kelvo/kelvo_result.h"
#include "model/data_front.h"
#include "models/nlp_models.h"
#include "prep/model_bridge.h"
#include "support/driver_run.h"
#include "support/genlp_run.h"

namespace {

std::string field(const std::string& out, const std::string& key) {
    const size_t at = out.find("\n" + key);
    if (at == std::string::npos) return "";
    const size_t start = out.find_first_not_of(' ', at + 1 + key.size());
    return out.substr(start, out.find('\n', start) - start);
}

void expect_optimum(const std::string& out, double optimum, const std::string& what) {
    EXPECT_EQ(field(out, "STATUS"), "OPTIMAL") << what << "\n" << out;
    const double v = std::atof(field(out, "VALUE_OF_OBJECTIVE").c_str());
    EXPECT_LE(std::fabs(v - optimum), 1e-6 * std::max(1.0, std::fabs(optimum))) << what << " " << v;
}

// min -2 x1 - 5 x2 + x1^2 + x2^2 over three rows, x >= 0: -6.45 at (1.4, 1.7).
mpsread::Problem qptestnw() {
    mpsread::Problem p;
    p.name = "qptestnw";
    p.rowNames = {"c1", "c2", "c3"};
    p.rowType = {'G', 'G', 'G'};
    p.rowLower = {-2.0, -6.0, -2.0};
    p.rowUpper.assign(3, HUGE_VAL);
    p.colNames = {"x1", "x2"};
    p.colLower = {0.0, 0.0};
    p.colUpper.assign(2, HUGE_VAL);
    p.cost = {-2.0, -5.0};
    p.isInteger.assign(2, 0);
    p.A = {{0, 0, 1.0}, {1, 0, -1.0}, {2, 0, -1.0}, {0, 1, -2.0}, {1, 1, -2.0}, {2, 1, 2.0}};
    p.Q = {{0, 0, 2.0}, {1, 1, 2.0}};
    return p;
}

mpsread::Problem load(const std::string& relative) {
    if (relative == "qptestnw") return qptestnw();
    mpsread::Problem p;
    std::string error;
    EXPECT_TRUE(mpsread::read_mps(std::string(KELVO_TEST_DATA_DIR) + "/bench/" + relative, p, &error)) << error;
    return p;
}

// One solve per test: each runs in a fresh runtime.
struct Case {
    const char* label;
    const char* file;  // under the benchmark data; "qptestnw" the QP built above
    const char* prm;   // lines of "kelvo.prm"; "" leaves the choice to the program
    double optimum;
    const char* method;  // the METHOD line, "" not checked
};

class InteriorPoint : public DriverRun, public testing::WithParamInterface<Case> {};

TEST_P(InteriorPoint, SolvesToTheKnownOptimum) {
    const Case& c = GetParam();
    GenlpRun how;
    how.prm = c.prm;
    const std::string out = run_genlp(load(c.file), how);
    if (*c.method) {
        EXPECT_EQ(field(out, "METHOD"), c.method) << out;
    }
    expect_optimum(out, c.optimum, c.label);
    const size_t begin = out.find("<iteration begin>"), end = out.find("<iteration end>");
    EXPECT_NE(begin, std::string::npos);
    EXPECT_LT(begin, end);
}

INSTANTIATE_TEST_SUITE_P(
    Runs, InteriorPoint,
    testing::Values(Case{"afiro", "netlib/afiro.mps.gz", "", -464.7531429, "HIGHER_ORDER"},
                    Case{"sc50a", "netlib/sc50a.mps.gz", "", -64.57507706, "HIGHER_ORDER"},
                    Case{"sc50b", "netlib/sc50b.mps.gz", "", -70.0, "HIGHER_ORDER"},
                    Case{"blend", "netlib/blend.mps.gz", "", -30.81214985, "HIGHER_ORDER"},
                    Case{"adlittle", "netlib/adlittle.mps.gz", "", 225494.9632, "HIGHER_ORDER"},
                    Case{"kb2", "netlib/kb2.mps.gz", "", -1749.90013, "HIGHER_ORDER"},
                    // Variables the preprocessing removes keep the values it
                    // fixed them at through the start point's initial values.
                    Case{"standgub", "netlib/standgub.mps.gz", "", 1257.6995, "HIGHER_ORDER"},
                    Case{"afiro_line", "netlib/afiro.mps.gz", "meth: line\n", -464.7531429, ""},
                    Case{"afiro_lipm", "netlib/afiro.mps.gz", "meth: lipm\n", -464.7531429, ""},
                    Case{"afiro_lepm", "netlib/afiro.mps.gz", "meth: lepm\n", -464.7531429, ""},
                    Case{"afiro_trust", "netlib/afiro.mps.gz", "meth: trust\n", -464.7531429, ""},
                    Case{"afiro_tepm", "netlib/afiro.mps.gz", "meth: tepm\n", -464.7531429, ""},
                    Case{"afiro_tipm", "netlib/afiro.mps.gz", "meth: tipm\n", -464.7531429, ""},
                    Case{"afiro_lbfgs", "netlib/afiro.mps.gz", "meth: lbfgs\n", -464.7531429, ""},
                    // An LP gives the quasi-Newton pair no curvature.
                    Case{"afiro_bfgs", "netlib/afiro.mps.gz", "meth: bfgs\n", -464.7531429, "BFGS_LINE_SEARCH"},
                    Case{"afiro_dbfgs", "netlib/afiro.mps.gz", "meth: bfgs\npara: hessian = dbfgs\n", -464.7531429,
                         ""},
                    Case{"qptestnw", "qptestnw", "", -6.45, "TRUST_REGION_IPM"},
                    Case{"qptestnw_bfgs", "qptestnw", "meth: bfgs\n", -6.45, "BFGS_LINE_SEARCH"},
                    Case{"qptestnw_lbfgs", "qptestnw", "meth: lbfgs\n", -6.45, ""},
                    Case{"qptestnw_lipm", "qptestnw", "meth: lipm\n", -6.45, ""},
                    Case{"afiro_crossover", "netlib/afiro.mps.gz", "cross: on\n", -464.7531429,
                         "HIGHER_ORDER_WITH_CROSSOVER"},
                    Case{"qjh_quadobj", "qp/qjh_quadobj.mps", "", -5.25, "TRUST_REGION_IPM"},
                    // Both quadratic sections: their terms add up.
                    Case{"qjh_quadobj_qmatrix", "qp/qjh_quadobj_qmatrix.mps", "", -2.75, "TRUST_REGION_IPM"},
                    Case{"qjh_uncon", "qp/qjh_uncon.mps", "", -5.5, "TRUST_REGION_IPM"},
                    Case{"quadobj2821", "qp/2821-quadobj.mps", "", -6.0, "TRUST_REGION_IPM"},
                    // The start point scales the objective down by 1e-5: the gap
                    // test in scaled units stopped 7.6e-5 short of the optimum.
                    Case{"share2qp", "qp/share2qp.mps", "", -400.9235763, "TRUST_REGION_IPM"}),
    [](const testing::TestParamInfo<Case>& i) { return std::string(i.param.label); });

class InteriorPointRun : public DriverRun {};

TEST_F(InteriorPointRun, AnIterationLimitOfZeroEndsWithTheLimitMessage) {
    GenlpRun how;
    how.prm = "crit: maxitn = 0\n";
    const std::string out = run_genlp(load("netlib/afiro.mps.gz"), how);
    EXPECT_EQ(field(out, "STATUS"), "NON_OPTIMAL") << out;
    EXPECT_NE(out.find("<<KELVO 10>> IPM iteration limit exceeded."), std::string::npos) << out;
}

TEST_F(InteriorPointRun, AGlobalRunFramesTheSearchWithTheNodeSolverBudgets) {
    GenlpRun how;
    how.prm = "meth: global\n";
    const std::string out = run_genlp(load("miplib3/p0033.mps.gz"), how);
    EXPECT_NE(out.find("IPM_maxtime/total = 3600, IPM_maxtime/call = 360\n"), std::string::npos) << out;
    EXPECT_NE(out.find("IPM total succCount/totalCount = 0/0, totaltime(IPM) = 0\n"), std::string::npos) << out;
    expect_optimum(out, 3089.0, "p0033 by global");
}

// What a global run leaves behind must not steer a later interior-point
// solve of another problem in the same process: the boxing of every
// variable ends with the global solve.
TEST_F(InteriorPointRun, AnInteriorPointSolveAfterAGlobalRunReachesItsOptimum) {
    GenlpRun global;
    global.prm = "meth: global\n";
    EXPECT_EQ(field(run_genlp(load("miplib3/p0033.mps.gz"), global), "STATUS"), "OPTIMAL");
    for (const char* prm : {"", "meth: lipm\n"}) {
        // A fresh runtime for each model; the solver state is not reset.
        TearDown();
        SetUp();
        GenlpRun ipm;
        ipm.prm = prm;
        expect_optimum(run_genlp(load("netlib/afiro.mps.gz"), ipm), -464.7531429, std::string("afiro ") + prm);
    }
}

}  // namespace


// The point of a converged solve is saved (svvar) and a second solve of the
// same problem starts from it (varini's restart): the save file is named
// through the driver's own setting, which no parameter reaches.
TEST_F(InteriorPointRun, ARestartFromTheSavedPointOfAConvergedSolve) {
    const std::string file = std::string(testing::TempDir()) + "/afiro_ipm_restart.var";
    std::remove(file.c_str());
    GenlpRun how;
    how.prm = "meth: lipm\n";
    ipm_set_save_file(file.c_str());
    const std::string first = run_genlp(load("netlib/afiro.mps.gz"), how);
    ipm_set_save_file(nullptr);
    expect_optimum(first, -464.7531429, "afiro, saving");
    ASSERT_NE(first.find("svvar: SAVE IPM variable in " + file), std::string::npos) << first;
    // A fresh runtime for the second solve, as for a second program run.
    TearDown();
    SetUp();
    ipm_set_load_file(file.c_str());
    const std::string second = run_genlp(load("netlib/afiro.mps.gz"), how);
    ipm_set_load_file(nullptr);
    std::remove(file.c_str());
    expect_optimum(second, -464.7531429, "afiro, restarted");
    const int firstIterations = std::atoi(field(first, "ITERATION_COUNT").c_str());
    const int secondIterations = std::atoi(field(second, "ITERATION_COUNT").c_str());
    EXPECT_GT(firstIterations, 3);
    // Started at the optimum: a few iterations only.
    EXPECT_LT(secondIterations, firstIterations) << second;
}

// The traces of an iteration at output level 2, in order: the iteration
// line and its penalty line, the point, the dump announcement with the
// residual dump; so a change in the order of the steps shows.
TEST_F(InteriorPointRun, LevelTwoTracesOfTheIterationsInTheirOrder) {
    GenlpRun how;
    how.prm = "meth: lipm\nout: mode = ver\n";
    const std::string out = run_genlp(load("netlib/afiro.mps.gz"), how);
    expect_optimum(out, -464.7531429, "afiro at level 2");
    const char* order[] = {"VARNOTCH# ", "  (initial state)", "   0 g:", "rhomax     :", "#NOTCH ",
                           "   1 g:", "rhomax     :", "VARNOTCH# ", "  (at itn = 1)", "MODIFIED_KKT residual",
                           "   2 g:", "VARNOTCH# ", "  (at itn = 2)"};
    size_t at = 0;
    for (const char* what : order) {
        const size_t next = out.find(what, at);
        ASSERT_NE(next, std::string::npos) << "missing after position " << at << ": " << what << "\n" << out;
        at = next + 1;
    }
}

namespace {

int g_evaluations = 0;

// hs071 (tests/models) from its data file, in this process.
std::string run_hs071(const GenlpRun& how) {
    return run_model(
        how,
        [] {
            select_nlp_model("hs071");
            run_nlp_model();
        },
        [] {
            std::ifstream in(std::string(KELVO_TEST_DATA_DIR) + "/nlp/hs071.dat");
            std::stringstream text;
            text << in.rdbuf();
            read_data_text(text.str().c_str());
            return true;
        });
}

size_t occurrences(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

}  // namespace

// FUNC_EVAL_COUNT is the number of evaluations of the problem's functions
// the run made (the preprocessing's first one included), counted where they
// are made; FACTORIZATION_COUNT the factorisations the sparse solver traces
// at output level 2 ("factorization succeeded", or "failed" when it stops
// to grow a work area).
TEST_F(InteriorPointRun, ResultCountsAreTheEvaluationsAndFactorisationsMade) {
    struct Case {
        const char* label;
        bool hs071;
        const char* prm;
        double optimum;
        bool factorisations;  // the method reports them
    };
    const Case cases[] = {
        {"afiro higher", false, "meth: higher\n", -464.7531429, true},
        {"afiro lipm", false, "meth: lipm\n", -464.7531429, true},
        {"hs071 tipm", true, "meth: tipm\n", 17.0140173, true},
        {"hs071 lipm", true, "meth: lipm\n", 17.0140173, true},
        {"hs071 lsqp", true, "meth: lsqp\n", 17.0140173, false},
        {"hs071 tsqp", true, "meth: tsqp\n", 17.0140173, false},
    };
    bool first = true;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // A fresh runtime for each solve, as for a program run.
        if (!first) {
            TearDown();
            SetUp();
        }
        first = false;
        GenlpRun how;
        how.prm = std::string(c.prm) + "out: mode = ver\n";
        g_evaluations = 0;
        funnl_observer = [] { ++g_evaluations; };
        const std::string out = c.hs071 ? run_hs071(how) : run_genlp(load("netlib/afiro.mps.gz"), how);
        funnl_observer = nullptr;
        expect_optimum(out, c.optimum, c.label);
        EXPECT_GT(g_evaluations, 0);
        EXPECT_EQ(field(out, "FUNC_EVAL_COUNT"), std::to_string(g_evaluations)) << out;
        if (c.factorisations) {
            const size_t traced = occurrences(out, "preSolve:factorize_dspsi factorization ");
            EXPECT_GT(traced, 0u);
            EXPECT_EQ(field(out, "FACTORIZATION_COUNT"), std::to_string(traced));
        } else {
            EXPECT_EQ(field(out, "FACTORIZATION_COUNT"), "") << out;
        }
    }
}
