// The method global end to end: genlp models (nonconvex quadratic
// objectives, an integer product, qjh) and small nonlinear models (a sine
// sum with several local minima, a pooling problem) reach their optima, an
// infeasible one is reported so, and tarnel2 on the example data stops at
// its not-equal rows, whose tape code the global optimiser does not
// translate, while tarnel2_rows (the same rows written linearly) is solved.
// Models with free variables, product rows and diagonal quadratic parts,
// and random nonconvex box QPs with enumerated minima, end as proved.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <sstream>
#include <string>

#include "support/test_support.h"

namespace {

using testsupport::RunResult;
using testsupport::TempDir;

const char* const kGlobal = "begin\nmeth: global\nend\n";

std::string field(const std::string& text, const std::string& key) {
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line))
        if (line.rfind(key, 0) == 0) {
            std::istringstream l(line.substr(key.size()));
            std::string v;
            l >> v;
            return v;
        }
    return "";
}

// Two columns x, y with one row c1 <= rhs; the rest per case.
std::string twoColumns(const char* kind, const char* a, double rhs, const char* bounds,
                       const char* quad, int sense) {
    std::ostringstream d;
    d << "Row = \"c1\" ;\nRL = \"c1\" ;\nCol = \"x\" \"y\" ;\n" << kind << "\n"
      << "A = [\"c1\" *] " << a << " ;\nrup = [\"c1\"] " << rhs << " ;\n"
      << bounds << "\n" << quad << "\nsense = " << sense << " ;\n";
    return d.str();
}

struct Model {
    const char* name;
    std::string data;
    double optimum;
};

TEST(GlobalEndToEnd, SmallModelsReachTheirOptima) {
    const char* cont = "Cnt = \"x\" \"y\" ;\nXL = \"x\" \"y\" ;\nXU = \"x\" \"y\" ;";
    const char* box2 = "lo = [\"x\"] 0 [\"y\"] 0 ;\nup = [\"x\"] 2 [\"y\"] 2 ;";
    const Model models[] = {
        // min -x*y, x + y <= 2, x, y in [0, 2]
        {"product", twoColumns(cont, "\"x\" 1 \"y\" 1", 2, box2, "Q = [\"x\" \"y\"] -1 ;", 1), -1.0},
        // min -x^2 - y^2, x + y <= 3, x, y in [0, 2]
        {"squares", twoColumns(cont, "\"x\" 1 \"y\" 1", 3, box2, "Qd = [\"x\"] -2 [\"y\"] -2 ;", 1),
         -5.0},
        // max x*y, 3x + 2y <= 13, x, y integer in [0, 5]
        {"integer", twoColumns("Int = \"x\" \"y\" ;\nYL = \"x\" \"y\" ;\nYU = \"x\" \"y\" ;",
                               "\"x\" 3 \"y\" 2", 13,
                               "lo = [\"x\"] 0 [\"y\"] 0 ;\nup = [\"x\"] 5 [\"y\"] 5 ;",
                               "Q = [\"x\" \"y\"] 1 ;", -1),
         6.0},
    };
    for (const Model& m : models) {
        SCOPED_TRACE(m.name);
        TempDir dir;
        testsupport::write_file(dir.path() + "/kelvo.prm", kGlobal);
        testsupport::write_file(dir.path() + "/model.dat", m.data);
        const RunResult r = testsupport::run_in(dir.path(), std::string(GENLP_BIN) + " model.dat");
        EXPECT_EQ(r.status, 0) << r.out << r.err;
        EXPECT_EQ(field(r.out, "STATUS"), "OPTIMAL") << r.out;
        EXPECT_NEAR(std::strtod(field(r.out, "VALUE_OF_OBJECTIVE").c_str(), nullptr), m.optimum, 1e-6);
    }
}

TEST(GlobalEndToEnd, QjhReachesItsOptimum) {
    TempDir dir;
    testsupport::write_file(dir.path() + "/kelvo.prm", kGlobal);
    const std::string mps = std::string(KELVO_TEST_DATA_DIR) + "/bench/qp/qjh.mps";
    const RunResult c =
        testsupport::run_in(dir.path(), std::string(MPS2DAT_BIN) + " '" + mps + "' model.dat");
    ASSERT_EQ(c.status, 0) << c.err;
    const RunResult r = testsupport::run_in(dir.path(), std::string(GENLP_BIN) + " model.dat");
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(field(r.out, "STATUS"), "OPTIMAL");
    EXPECT_NEAR(std::strtod(field(r.out, "VALUE_OF_OBJECTIVE").c_str(), nullptr), -5.25, 1e-6);
}

TEST(GlobalEndToEnd, NotEqualRowsOfTheExampleAreRefused) {
    TempDir dir;
    testsupport::write_file(dir.path() + "/kelvo.prm", kGlobal);
    const std::string data = std::string(KELVO_SOURCE_DIR) + "/examples/small.dat";
    const RunResult r = testsupport::run_in(dir.path(), std::string(TARNEL2_BIN) + " '" + data + "'");
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("<<GLOBAL 1>> unknown operator for GLOBAL module appeared."),
              std::string::npos)
        << r.out;
}

double value(const RunResult& r) { return std::strtod(field(r.out, "VALUE_OF_OBJECTIVE").c_str(), nullptr); }

// Runs nlpmodels MODEL under global on data naming the variables and starts.
RunResult runNlp(const char* model, const std::string& data) {
    TempDir dir;
    testsupport::write_file(dir.path() + "/kelvo.prm", kGlobal);
    testsupport::write_file(dir.path() + "/model.dat", data);
    return testsupport::run_in(dir.path(), std::string(NLPMODELS_BIN) + " " + model + " model.dat");
}

TEST(GlobalEndToEnd, NonlinearModelsReachTheirGlobalOptima) {
    struct Case {
        const char* model;
        const char* data;
        double optimum;
    };
    const Case cases[] = {
        // Started next to the local minimum at 3.387 (value about -1.28).
        {"sinsum", "I = 1 ;\nx = [1] 3.4 ;\n", -1.899599},
        // Started at the cheaper-looking split into X.
        {"pool1", "I = 1 2 3 4 5 6 7 ;\nx = [1] 50 [2] 50 [3] 100 [4] 0 [5] 0 [6] 0 [7] 2 ;\n", -400.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.model);
        const RunResult r = runNlp(c.model, c.data);
        EXPECT_EQ(r.status, 0) << r.out << r.err;
        EXPECT_EQ(field(r.out, "STATUS"), "OPTIMAL") << r.out;
        // The node solves of the interior point end at its own tolerance,
        // relative to the objective's size (pool1: -399.9999915).
        EXPECT_NEAR(value(r), c.optimum, std::max(1e-6, 1e-7 * std::fabs(c.optimum))) << r.out;
    }
}

TEST(GlobalEndToEnd, SineSumSolutionIsTheGlobalMinimiser) {
    // Started at the local minimum 7.000; the flat minimum is located to
    // the search's tolerance in x, far closer than the other minima.
    TempDir dir;
    testsupport::write_file(dir.path() + "/kelvo.prm", kGlobal);
    testsupport::write_file(dir.path() + "/model.dat", "I = 1 ;\nx = [1] 7.0 ;\n");
    const RunResult r = testsupport::run_in(dir.path(), std::string(NLPMODELS_BIN) + " sinsum model.dat");
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    const std::string sol = testsupport::read_file(dir.path() + "/sinsum.sol");
    const size_t at = sol.find("x[1]", sol.find("V# 1"));
    ASSERT_NE(at, std::string::npos) << sol;
    EXPECT_NEAR(std::strtod(sol.c_str() + at + 4, nullptr), 5.145735, 1e-3) << sol;
}

TEST(GlobalEndToEnd, DiscMissingTheHalfPlaneIsInfeasible) {
    const RunResult r = runNlp("discinf", "I = 1 2 ;\nx = [1] 0 [2] 0 ;\n");
    EXPECT_EQ(r.status, 1) << r.out << r.err;
    EXPECT_NE(r.out.find("<<KELVO 16>> Infeasible MIP."), std::string::npos) << r.out;
}

TEST(GlobalEndToEnd, LinearRowsOfTheExampleReachTheEnumeratedOptimum) {
    TempDir dir;
    testsupport::write_file(dir.path() + "/kelvo.prm", kGlobal);
    const std::string data = std::string(KELVO_SOURCE_DIR) + "/examples/small.dat";
    const RunResult r =
        testsupport::run_in(dir.path(), std::string(TARNEL2_ROWS_BIN) + " '" + data + "'");
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(field(r.out, "STATUS"), "OPTIMAL") << r.out;
    EXPECT_NEAR(value(r), 2.0, 1e-6) << r.out;
}

// Models beyond the first ones: free variables (hs039, and nlpunb, which
// is unbounded), a row on a product of four factors (hs071), convex squares
// beside nonconvex terms (hs043, the two QPs). Optima: published (hs), by
// hand (-4.25: x = 0.5, y = 2) and enumerated (bqp5_1r, see
// tests/data/boxqp). A run that is not proved optimal must say so.
TEST(GlobalEndToEnd, ModelsWithFreeVariablesProductRowsAndSquares) {
    struct Case {
        const char* name;
        const char* program;  // nlpmodels, genlp or a QPS file for genlp
        std::string data;
        const char* status;
        int exit;
        double lowest, highest;  // the value lies in [lowest, highest]
        const char* error;       // ERROR_TYPE, or nullptr
    };
    const std::string nlp = std::string(KELVO_TEST_DATA_DIR) + "/nlp/";
    const char* const open = "<<KELVO 55>> Feas.sol found (numerical error in B&B).";
    const Case cases[] = {
        // The root relaxation is unbounded at a vertex that satisfies every
        // relation; no local solve reaches -1.
        {"hs039", "nlpmodels", nlp + "hs039.dat", "NON_OPTIMAL", 1, -1.0, 0.0, open},
        {"nlpunb", "nlpmodels", nlp + "nlpunb.dat", "NON_OPTIMAL", 1, -1e300, 0.0, open},
        {"hs071", "nlpmodels", nlp + "hs071.dat", "OPTIMAL", 0, 17.0140173 * (1 - 1e-6),
         17.0140173 * (1 + 1e-6), nullptr},
        {"hs043", "nlpmodels", nlp + "hs043.dat", "OPTIMAL", 0, -44.0 - 1e-6, -44.0 + 1e-6, nullptr},
        {"diagonal", "genlp",
         "Row = \"c1\" ;\nRL = \"c1\" ;\nCol = \"x\" \"y\" ;\nCnt = \"x\" \"y\" ;\n"
         "XL = \"x\" \"y\" ;\nXU = \"x\" \"y\" ;\nA = [\"c1\" *] \"x\" 1 \"y\" 1 ;\n"
         "rup = [\"c1\"] 3 ;\nlo = [\"x\"] -1 [\"y\"] -1 ;\nup = [\"x\"] 2 [\"y\"] 2 ;\n"
         "cost = [\"x\"] -1 ;\nQd = [\"x\"] 2 [\"y\"] -2 ;\nsense = 1 ;\n",
         "OPTIMAL", 0, -4.25 - 1e-6, -4.25 + 1e-6, nullptr},
        {"bqp5_1r", "qps", std::string(KELVO_TEST_DATA_DIR) + "/boxqp/bqp5_1r.qps", "OPTIMAL", 0,
         -237.0 - 1e-6, -237.0 + 1e-6, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        testsupport::write_file(dir.path() + "/kelvo.prm", kGlobal);
        std::string cmd;
        if (std::string(c.program) == "nlpmodels") {
            cmd = std::string(NLPMODELS_BIN) + " " + c.name + " '" + c.data + "'";
        } else {
            if (std::string(c.program) == "qps") {
                const RunResult m = testsupport::run_in(
                    dir.path(), std::string(MPS2DAT_BIN) + " '" + c.data + "' model.dat");
                ASSERT_EQ(m.status, 0) << m.err;
            } else {
                testsupport::write_file(dir.path() + "/model.dat", c.data);
            }
            cmd = std::string(GENLP_BIN) + " model.dat";
        }
        const RunResult r = testsupport::run_in(dir.path(), cmd);
        EXPECT_EQ(r.status, c.exit) << r.out << r.err;
        EXPECT_EQ(field(r.out, "STATUS"), c.status) << r.out;
        const std::string v = field(r.out, "VALUE_OF_OBJECTIVE");
        ASSERT_FALSE(v.empty()) << r.out;
        EXPECT_GE(value(r), c.lowest) << r.out;
        EXPECT_LE(value(r), c.highest) << r.out;
        if (c.error)
            EXPECT_NE(r.out.find(c.error), std::string::npos) << r.out;
        else
            EXPECT_EQ(r.out.find("ERROR_TYPE"), std::string::npos) << r.out;
    }
}

// Random nonconvex box QPs (with and without a row) reach the minimum that
// enumerating every KKT active set in rational arithmetic gives
// (tests/data/boxqp/README.md).
TEST(GlobalEndToEnd, RandomBoxQpsReachTheEnumeratedMinimum) {
    struct Case {
        const char* file;
        double minimum;
    };
    const Case cases[] = {
        {"bqp4_2", -633.0 / 2},  {"bqp6_3", -1567.0 / 2}, {"bqp7_2r", -391.0},
        {"bqp8_1", -6465.0 / 16}, {"bqp8_3r", -981.0 / 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        TempDir dir;
        testsupport::write_file(dir.path() + "/kelvo.prm", kGlobal);
        const std::string qps = std::string(KELVO_TEST_DATA_DIR) + "/boxqp/" + c.file + ".qps";
        const RunResult m =
            testsupport::run_in(dir.path(), std::string(MPS2DAT_BIN) + " '" + qps + "' model.dat");
        ASSERT_EQ(m.status, 0) << m.err;
        const RunResult r = testsupport::run_in(dir.path(), std::string(GENLP_BIN) + " model.dat");
        EXPECT_EQ(r.status, 0) << r.out << r.err;
        EXPECT_EQ(field(r.out, "STATUS"), "OPTIMAL") << r.out;
        EXPECT_NEAR(value(r), c.minimum, 1e-6 * std::fabs(c.minimum)) << r.out;
    }
}

}  // namespace
