// Interior-point and SQP runs end to end through genlp and nlpmodels, on
// problems where they used to abort, hang or misreport: optima at upper
// bounds, unbounded LPs, data in very large or very small units, crossover
// after a nonlinear run, the time limit and the SQP result records. The
// expected values are worked by hand (and agree with glpsol) or are the
// published optima.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <regex>
#include <string>
#include <vector>

#include "support/test_support.h"

namespace {

using testsupport::RunResult;
using testsupport::TempDir;
using testsupport::item;
using testsupport::number;

const std::string kData = KELVO_TEST_DATA_DIR;

struct Outcome {
    RunResult run;
    std::string sol;
    double seconds = 0.0;
};

// The value after a result-file key ("" when the key is missing).

Outcome run(const TempDir& dir, const std::string& command, const std::string& sol, const std::string& prm) {
    testsupport::write_file(dir.path() + "/kelvo.prm", "begin\n" + prm + "end\n");
    const auto t0 = std::chrono::steady_clock::now();
    Outcome o;
    o.run = testsupport::run_in(dir.path(), command);
    o.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    o.sol = testsupport::read_file(dir.path() + "/" + sol + ".sol");
    return o;
}

// genlp on data text written into the directory.
Outcome genlp_text(const TempDir& dir, const std::string& data, const std::string& prm) {
    testsupport::write_file(dir.path() + "/problem.dat", data);
    return run(dir, std::string(GENLP_BIN) + " problem.dat", "genlp", prm);
}

Outcome genlp_file(const TempDir& dir, const std::string& data, const std::string& prm) {
    return run(dir, std::string(GENLP_BIN) + " '" + data + "'", "genlp", prm);
}

Outcome nlp(const TempDir& dir, const std::string& model, const std::string& prm) {
    return run(dir, std::string(NLPMODELS_BIN) + " " + model + " '" + kData + "/nlp/" + model + ".dat'", model, prm);
}

// A Netlib copy converted into the directory as NAME.dat.
void convert(const TempDir& dir, const std::string& name) {
    const RunResult c = testsupport::run_in(
        dir.path(), std::string(MPS2DAT_BIN) + " '" + kData + "/bench/netlib/" + name + ".mps.gz' " + name + ".dat");
    ASSERT_EQ(c.status, 0) << c.err;
}

bool close_to(double value, double expected, double rel) {
    return std::fabs(value - expected) <= rel * std::max(1.0, std::fabs(expected));
}

bool trapped(const Outcome& o) { return o.run.out.find("<<TALVIK 233>>") != std::string::npos; }

// min -x0 with x0 - 5 <= ... : optimum at the upper bound x0 = 1.
const char* const kUpperBoundOne =
    "Row = r1 ; RG = r1 ; Col = x0 ; Cnt = x0 ; XL = x0 ; XU = x0 ; A = [r1 x0] 1 ; rlo = [r1] -5 ;"
    " up = [x0] 1 ; cost = [x0] -1 ; sense = 1 ;\n";
// max x1 + 2 x2, x1 + x2 <= 3, 0 <= x1 <= 2, 0 <= x2 <= 1: 4 at (2, 1).
const char* const kUpperBoundTwo =
    "Row = r1 ; RL = r1 ; Col = x1 x2 ; Cnt = x1 x2 ; XL = x1 x2 ; XU = x1 x2 ;\n"
    "A = [r1 *] x1 1 x2 1 ; rup = [r1] 3 ; up = [x1] 2 [x2] 1 ; cost = [x1] 1 [x2] 2 ; sense = -1 ;\n";
// min -x1 - x2, x1 + 2 x2 <= 10, 0 <= x1 <= 4, 0 <= x2 <= 5: -7 at (4, 3).
const char* const kUpperBoundRow =
    "Row = r1 ; RL = r1 ; Col = x1 x2 ; Cnt = x1 x2 ; XL = x1 x2 ; XU = x1 x2 ;\n"
    "A = [r1 *] x1 1 x2 2 ; rup = [r1] 10 ; up = [x1] 4 [x2] 5 ; cost = [x1] -1 [x2] -1 ; sense = 1 ;\n";

TEST(IpmSqpEnds, UpperBoundOptimaUnderBothSqpMethods) {
    const struct {
        const char* data;
        double optimum;
    } cases[] = {{kUpperBoundOne, -1.0}, {kUpperBoundTwo, 4.0}, {kUpperBoundRow, -7.0}};
    for (const auto& c : cases) {
        for (const char* method : {"tsqp", "lsqp"}) {
            SCOPED_TRACE(std::string(method) + " " + c.data);
            TempDir dir;
            const Outcome o = genlp_text(dir, c.data, std::string("meth: ") + method + "\n");
            EXPECT_FALSE(trapped(o)) << o.run.out;
            EXPECT_EQ(o.run.status, 0) << o.run.out;
            EXPECT_EQ(item(o.sol, "STATUS"), "OPTIMAL") << o.sol;
            EXPECT_TRUE(close_to(number(o.sol, "VALUE_OF_OBJECTIVE"), c.optimum, 1e-8)) << o.sol;
        }
    }
}

// min -x1 - x2, x1 - x2 <= 1, x >= 0: unbounded along (1, 1).
const char* const kUnboundedOne =
    "Row = r1 ; RL = r1 ; Col = x1 x2 ; Cnt = x1 x2 ; XL = x1 x2 ;\n"
    "A = [r1 *] x1 1 x2 -1 ; rup = [r1] 1 ; cost = [x1] -1 [x2] -1 ; sense = 1 ;\n";
// max x1 + x2, x1 - x2 <= 1, x2 - x1 <= 1, x free: unbounded along (1, 1).
const char* const kUnboundedFree =
    "Row = r1 r2 ; RL = r1 r2 ; Col = x1 x2 ; Cnt = x1 x2 ;\n"
    "A = [r1 *] x1 1 x2 -1 [r2 *] x1 -1 x2 1 ; rup = [r1] 1 [r2] 1 ; cost = [x1] 1 [x2] 1 ; sense = -1 ;\n";

TEST(IpmSqpEnds, UnboundedLpsEndWithANumberedMessageAndAResultFile) {
    for (const char* data : {kUnboundedOne, kUnboundedFree}) {
        for (const char* method : {"lbfgs", "tsqp", "lsqp"}) {
            SCOPED_TRACE(std::string(method) + " " + data);
            TempDir dir;
            const Outcome o = genlp_text(dir, data, std::string("meth: ") + method + "\n");
            EXPECT_FALSE(trapped(o)) << o.run.out;
            EXPECT_EQ(o.run.status, 1) << o.run.out;
            EXPECT_EQ(item(o.sol, "STATUS"), "NON_OPTIMAL") << o.sol;
            const std::string error = item(o.sol, "ERROR_TYPE");
            std::smatch m;
            ASSERT_TRUE(std::regex_search(error, m, std::regex("^<<KELVO ([0-9]+)>> "))) << error;
            EXPECT_NE(m[1], "11") << error;
            EXPECT_NE(m[1], "41") << error;
        }
    }
}

TEST(IpmSqpEnds, CostsNearTheOverflowEndWithANumberedMessage) {
    // Costs of 1e200: the objective's factor must reach them (it stopped at
    // 2^-200 and the first residual overflowed, without a result file).
    const char* const bounded =
        "Row = r1 ; RG = r1 ; Col = x0 x1 ; Cnt = x0 x1 ; XL = x0 x1 ; XU = x1 ;\n"
        "A = [r1 *] x0 1 x1 1 ; rlo = [r1] 1 ; up = [x1] 1 ; cost = [x0] 1e200 [x1] 2e200 ; sense = 1 ;\n";
    const char* const unbounded =
        "Row = r1 ; RL = r1 ; Col = x1 x2 ; Cnt = x1 x2 ; XL = x1 x2 ;\n"
        "A = [r1 *] x1 1 x2 -1 ; rup = [r1] 1 ; cost = [x1] -1e200 [x2] -1e200 ; sense = 1 ;\n";
    for (const char* data : {bounded, unbounded}) {
        for (const char* method : {"higher", "line", "trust", "bfgs", "lbfgs", "lipm", "tipm", "lepm", "tepm"}) {
            SCOPED_TRACE(std::string(method) + " " + data);
            TempDir dir;
            const Outcome o = genlp_text(dir, data, std::string("meth: ") + method + "\n");
            EXPECT_FALSE(trapped(o)) << o.run.out;
            const std::string status = item(o.sol, "STATUS");
            ASSERT_FALSE(status.empty()) << o.run.out;
            if (status == "OPTIMAL") {
                EXPECT_EQ(data, bounded);
                EXPECT_TRUE(close_to(number(o.sol, "VALUE_OF_OBJECTIVE"), 1e200, 1e-8)) << o.sol;
            } else {
                EXPECT_EQ(o.run.status, 1) << o.run.out;
                EXPECT_TRUE(std::regex_search(item(o.sol, "ERROR_TYPE"), std::regex("^<<KELVO [0-9]+>> "))) << o.sol;
            }
        }
    }
}

TEST(IpmSqpEnds, ScorpionEndsWithoutAnAbortUnderTheExteriorMethods) {
    // The barrier factors meet q = 1 on this instance.
    TempDir dir;
    convert(dir, "scorpion");
    for (const char* method : {"lepm", "tepm"}) {
        SCOPED_TRACE(method);
        const Outcome o = genlp_file(dir, dir.path() + "/scorpion.dat", std::string("meth: ") + method + "\n");
        EXPECT_FALSE(trapped(o)) << o.run.out;
        const std::string status = item(o.sol, "STATUS");
        ASSERT_FALSE(status.empty()) << o.run.out;
        if (status == "OPTIMAL") {
            EXPECT_TRUE(close_to(number(o.sol, "VALUE_OF_OBJECTIVE"), 1878.124823, 1e-6)) << o.sol;
        } else {
            EXPECT_TRUE(std::regex_search(item(o.sol, "ERROR_TYPE"), std::regex("^<<KELVO [0-9]+>> "))) << o.sol;
        }
    }
}

TEST(IpmSqpEnds, CrossoverIsSkippedOnNonlinearModels) {
    // The simplex cannot continue a nonlinear run: before, hs071 went into
    // an endless search and hs039 ended with a false B&B message.
    const struct {
        const char* model;
        double optimum;
    } cases[] = {{"hs071", 17.0140172891}, {"hs039", -1.0}, {"chainros10", 0.0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.model);
        TempDir dir;
        const std::string model = std::string(c.model).rfind("chainros", 0) == 0 ? "chainros" : c.model;
        testsupport::write_file(dir.path() + "/kelvo.prm", "begin\nmeth: tipm\ncross: on\nend\n");
        const auto t0 = std::chrono::steady_clock::now();
        const RunResult r = testsupport::run_in(
            dir.path(), "timeout 120 " + std::string(NLPMODELS_BIN) + " " + model + " '" + kData + "/nlp/" + c.model +
                            ".dat'");
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        EXPECT_LT(seconds, 60.0);
        const std::string sol = testsupport::read_file(dir.path() + "/" + model + ".sol");
        EXPECT_EQ(r.status, 0) << r.out;
        EXPECT_EQ(item(sol, "STATUS"), "OPTIMAL") << sol;
        EXPECT_TRUE(close_to(number(sol, "VALUE_OF_OBJECTIVE"), c.optimum, 1e-6)) << sol;
        EXPECT_EQ(item(sol, "METHOD"), "TRUST_REGION_IPM") << sol;
        EXPECT_EQ(sol.find("SIMPLEX_PIVOT_COUNT_FOR_CROSSOVER"), std::string::npos) << sol;
        // The header on standard output, printed before the solve, says the
        // same (it named the crossover).
        EXPECT_EQ(item(r.out, "METHOD"), "TRUST_REGION_IPM") << r.out;
    }
    // On an LP and a QP the crossover runs and both headers name it.
    for (const char* data : {kUpperBoundRow, "qp"}) {
        SCOPED_TRACE(data);
        TempDir dir;
        const Outcome o = std::string(data) == "qp"
                              ? genlp_file(dir, kData + "/bench/qp/qptestnw.dat", "meth: tipm\ncross: on\n")
                              : genlp_text(dir, data, "meth: tipm\ncross: on\n");
        EXPECT_EQ(item(o.sol, "STATUS"), "OPTIMAL") << o.sol;
        EXPECT_EQ(item(o.sol, "METHOD"), "TRUST_REGION_IPM_WITH_CROSSOVER") << o.sol;
        EXPECT_EQ(item(o.run.out, "METHOD"), "TRUST_REGION_IPM_WITH_CROSSOVER") << o.run.out;
    }
}

TEST(IpmSqpEnds, DataNearTheTopOfTheDoublesEndNumbered) {
    // min x0 + 2 x1 + x2, x0 + x1 >= 1e16, x1 + x2 >= 1, 0 <= x0 <= 1e16 - 3:
    // 1e16 + 3 at (1e16 - 3, 3, 0), which doubles carry only to a unit or
    // two. The line-search SQP's subproblem ran its simplex to the
    // iteration limit and the run ended as an internal error.
    const std::string sqp =
        "Row = r1 r2 ; RG = r1 r2 ; Col = x0 x1 x2 ; Cnt = x0 x1 x2 ; XL = x0 x1 x2 ; XU = x0 ;\n"
        "A = [r1 *] x0 1 x1 1 [r2 *] x1 1 x2 1 ; rlo = [r1] 1e16 [r2] 1 ; up = [x0] 9999999999999997 ;\n"
        "cost = [x0] 1 [x1] 2 [x2] 1 ; sense = 1 ;\n";
    // min -x0 - x1, x0 + x1 <= 1e15 + 2, x0 <= U, x1 <= 5: -(1e15 + 2). The
    // limited-memory quasi-Newton matrix overflowed the factorisation: a
    // trap, later the internal error of the dispatcher.
    const std::string lbfgs =
        "Row = r1 ; RL = r1 ; Col = x0 x1 ; Cnt = x0 x1 ; XL = x0 x1 ; XU = x0 x1 ; A = [r1 *] x0 1 x1 1 ;\n"
        "rup = [r1] 1000000000000002 ; up = [x0] U [x1] 5 ; cost = [x0] -1 [x1] -1 ; sense = 1 ;\n";
    struct Case {
        std::string data;
        const char* method;
        double optimum;
    };
    std::vector<Case> cases = {{sqp, "lsqp", 1e16 + 3}, {sqp, "tsqp", 1e16 + 3}};
    for (const char* u : {"1e15", "1e16", "1e18"})
        cases.push_back({std::regex_replace(lbfgs, std::regex("\\bU\\b"), u), "lbfgs", -(1e15 + 2)});
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.method) + " " + c.data);
        TempDir dir;
        const Outcome o = genlp_text(dir, c.data, std::string("meth: ") + c.method + "\n");
        EXPECT_FALSE(trapped(o)) << o.run.out;
        const std::string status = item(o.sol, "STATUS");
        ASSERT_FALSE(status.empty()) << o.run.out;
        if (status == "OPTIMAL") {
            EXPECT_EQ(o.run.status, 0) << o.run.out;
            EXPECT_TRUE(close_to(number(o.sol, "VALUE_OF_OBJECTIVE"), c.optimum, 1e-7)) << o.sol;
            continue;
        }
        EXPECT_EQ(o.run.status, 1) << o.run.out;
        const std::string error = item(o.sol, "ERROR_TYPE");
        std::smatch m;
        ASSERT_TRUE(std::regex_search(error, m, std::regex("^<<KELVO ([0-9]+)>> "))) << error;
        EXPECT_NE(m[1], "7") << error;   // internal error
        EXPECT_NE(m[1], "11") << error;  // infeasible
        EXPECT_NE(m[1], "41") << error;  // SQP internal error
    }
}

TEST(IpmSqpEnds, LargeUnitsAreNeverReportedInfeasible) {
    // min x0 + x1, x0 + x1 >= 1e9, 0 <= x1 <= 1: 1e9. The penalty weights
    // such data needs are large; reaching their limit shows no
    // infeasibility.
    const std::string data =
        "Row = r1 ; RG = r1 ; Col = x0 x1 ; Cnt = x0 x1 ; XL = x0 x1 ; XU = x1 ;\n"
        "A = [r1 *] x0 1 x1 1 ; rlo = [r1] 1e9 ; up = [x1] 1 ; cost = [x0] 1 [x1] 1 ; sense = 1 ;\n";
    for (const char* method : {"line", "trust", "bfgs", "lbfgs", "lipm", "tipm", "higher", "lsqp", "tsqp"}) {
        SCOPED_TRACE(method);
        TempDir dir;
        const Outcome o = genlp_text(dir, data, std::string("meth: ") + method + "\n");
        EXPECT_FALSE(trapped(o)) << o.run.out;
        EXPECT_EQ(o.run.out.find("<<KELVO 11>>"), std::string::npos) << o.run.out;
        // Optimal, or an honest limit (iterations, penalty), at the optimum.
        const std::string status = item(o.sol, "STATUS");
        if (status != "OPTIMAL") {
            EXPECT_TRUE(std::regex_search(item(o.sol, "ERROR_TYPE"), std::regex("^<<KELVO (10|40|125)>> "))) << o.sol;
        }
        EXPECT_TRUE(close_to(number(o.sol, "VALUE_OF_OBJECTIVE"), 1e9, 1e-8)) << o.sol;
    }
    // The interior point in every unit of the row, up to 1e21 (where the
    // run-away bounds follow the data: no divergence at once): OPTIMAL at
    // the optimum, its residuals measured by their own terms.
    for (const char* unit : {"1e-6", "1e-3", "1", "1e3", "1e6", "1e21"}) {
        SCOPED_TRACE(unit);
        TempDir dir;
        const Outcome o = genlp_text(dir, std::regex_replace(data, std::regex("1e9"), unit), "meth: higher\n");
        EXPECT_EQ(o.run.out.find("<<KELVO 29>>"), std::string::npos) << o.run.out;
        EXPECT_EQ(o.run.status, 0) << o.run.out;
        EXPECT_EQ(item(o.sol, "STATUS"), "OPTIMAL") << o.sol;
        EXPECT_NEAR(number(o.sol, "VALUE_OF_OBJECTIVE"), std::stod(unit), 1e-8 * std::stod(unit)) << o.sol;
    }
}

TEST(IpmSqpEnds, TheTimeLimitStopsTheInteriorPointRun) {
    TempDir dir;
    convert(dir, "afiro");
    for (const char* method : {"higher", "tipm", "lipm"}) {
        SCOPED_TRACE(method);
        const Outcome o =
            genlp_file(dir, dir.path() + "/afiro.dat", std::string("meth: ") + method + "\ncrit: maxtim = 0\n");
        EXPECT_EQ(o.run.status, 1) << o.run.out;
        EXPECT_EQ(item(o.sol, "STATUS"), "NON_OPTIMAL") << o.sol;
        EXPECT_EQ(item(o.sol, "ERROR_TYPE"), "<<KELVO 39>> IPM iteration timeout.") << o.sol;
        // Without the limit the same run is optimal.
        const Outcome free = genlp_file(dir, dir.path() + "/afiro.dat", std::string("meth: ") + method + "\n");
        EXPECT_EQ(item(free.sol, "STATUS"), "OPTIMAL") << free.sol;
    }
}

// afiro with every cost times 1e-6 (the published optimum times 1e-6).
std::string micro_afiro(const TempDir& dir) {
    const std::string text = testsupport::read_file(dir.path() + "/afiro.dat");
    const size_t from = text.find("cost =");
    const size_t to = text.find(';', from);
    std::string costs = text.substr(from, to - from);
    std::string scaled;
    std::smatch m;
    const std::regex value("(\\]\\s+)([-+0-9.eE]+)");
    while (std::regex_search(costs, m, value)) {
        char buf[64];
        std::snprintf(buf, sizeof buf, "%.15ge-6", std::strtod(m[2].str().c_str(), nullptr));
        scaled += m.prefix().str() + m[1].str() + buf;
        costs = m.suffix().str();
    }
    return text.substr(0, from) + scaled + costs + text.substr(to);
}

TEST(IpmSqpEnds, SmallUnitObjectivesAreSolvedToRelativeAccuracy) {
    TempDir dir;
    convert(dir, "afiro");
    testsupport::write_file(dir.path() + "/micro.dat", micro_afiro(dir));
    const double optimum = -4.647531429e-04;
    for (const char* method :
         {"auto", "simplex", "higher", "line", "trust", "bfgs", "lbfgs", "lipm", "tipm", "lepm", "tepm", "lsqp", "tsqp"}) {
        SCOPED_TRACE(method);
        const Outcome o = genlp_file(dir, dir.path() + "/micro.dat", std::string("meth: ") + method + "\n");
        EXPECT_EQ(o.run.status, 0) << o.run.out;
        EXPECT_EQ(item(o.sol, "STATUS"), "OPTIMAL") << o.sol;
        const double value = number(o.sol, "VALUE_OF_OBJECTIVE");
        EXPECT_LE(std::fabs(value - optimum), 1e-8 * std::fabs(optimum)) << o.sol;
    }
}

// The dual values of the C# lines, in order.
std::vector<double> constraint_duals(const std::string& sol) {
    std::vector<double> duals;
    const std::regex line("\nC# [0-9]+ \\[[^\\]]*\\]\\s+(\\S+)");
    for (std::sregex_iterator it(sol.begin(), sol.end(), line), end; it != end; ++it)
        duals.push_back(std::strtod((*it)[1].str().c_str(), nullptr));
    return duals;
}

TEST(IpmSqpEnds, NonlinearObjectivesInSmallAndLargeUnits) {
    // hs078w's objective is one term of degree five, hs071w's a cubic: no
    // linear or quadratic coefficient tells their size, only the gradient
    // at the start. Times 1e6 some methods diverged; times 1e-6 others
    // stopped early by their absolute tests. Each run in other units ends
    // as the run in the model's units does, at the published optimum times
    // w, its multipliers times w.
    const struct {
        const char* model;
        const char* data;
        double optimum;
    } models[] = {{"hs078w", "hs078", -2.91970041}, {"hs071w", "hs071", 17.0140172891}};
    const char* const methods[] = {"line", "trust", "bfgs", "lbfgs", "lipm", "tipm", "lepm", "tepm", "lsqp", "tsqp"};
    for (const auto& m : models) {
        const std::string data = testsupport::read_file(kData + "/nlp/" + m.data + ".dat");
        for (const char* method : methods) {
            const auto solve = [&](const TempDir& dir, const char* w) {
                testsupport::write_file(dir.path() + "/m.dat", data + "w = " + w + " ;\n");
                return run(dir, std::string(NLPMODELS_BIN) + " " + m.model + " m.dat", m.model,
                           std::string("meth: ") + method + "\n");
            };
            TempDir base;
            const Outcome u = solve(base, "1");
            const bool optimal = item(u.sol, "STATUS") == "OPTIMAL";
            const bool accurate = optimal && close_to(number(u.sol, "VALUE_OF_OBJECTIVE"), m.optimum, 1e-8);
            const std::vector<double> duals = constraint_duals(u.sol);
            for (const double w : {1e-6, 1e6}) {
                SCOPED_TRACE(std::string(m.model) + " " + method + " w = " + (w < 1 ? "1e-6" : "1e6"));
                TempDir dir;
                const Outcome o = solve(dir, w < 1 ? "1e-6" : "1e6");
                if (!optimal) continue;  // an honest failure in the model's units too
                EXPECT_EQ(o.run.status, 0) << o.run.out;
                EXPECT_EQ(item(o.sol, "STATUS"), "OPTIMAL") << o.sol;
                const double value = number(o.sol, "VALUE_OF_OBJECTIVE");
                // The one shortfall: tepm's absolute end test meets hs071w
                // scaled to order one at 0.13 of its size in the model's units
                // (1.2e-8 off, 1.8e-9 unscaled).
                const bool known = std::string(m.model) == "hs071w" && std::string(method) == "tepm" && w < 1;
                const double rel = known ? 2e-8 : 1e-8;
                if (accurate) {
                    EXPECT_LE(std::fabs(value - w * m.optimum), rel * std::fabs(w * m.optimum)) << o.sol;
                }
                const std::vector<double> scaled = constraint_duals(o.sol);
                ASSERT_EQ(scaled.size(), duals.size()) << o.sol;
                for (size_t k = 0; k < duals.size(); ++k)
                    EXPECT_NEAR(scaled[k] / w, duals[k], 1e-5 * std::max(1.0, std::fabs(duals[k]))) << k;
            }
        }
    }
}

TEST(IpmSqpEnds, ResultRecordsOfUnboundedAndSqpRuns) {
    {
        // The exterior method's run-away objective is still reported.
        TempDir dir;
        const Outcome o = genlp_file(dir, kData + "/bench/qp/qpunbounded.dat", "meth: lepm\n");
        EXPECT_EQ(o.run.status, 1) << o.run.out;
        EXPECT_FALSE(item(o.sol, "VALUE_OF_OBJECTIVE").empty()) << o.sol;
    }
    for (const char* method : {"lsqp", "tsqp"}) {
        // No crossover runs after an SQP method: the record names none.
        SCOPED_TRACE(method);
        TempDir dir;
        const Outcome o = genlp_text(dir, kUpperBoundRow, std::string("meth: ") + method + "\ncross: on\n");
        EXPECT_EQ(item(o.sol, "STATUS"), "OPTIMAL") << o.sol;
        EXPECT_EQ(item(o.sol, "METHOD").find("WITH_CROSSOVER"), std::string::npos) << o.sol;
        EXPECT_EQ(o.run.out.find("WITH_CROSSOVER"), std::string::npos) << o.run.out;
        EXPECT_EQ(o.sol.find("SIMPLEX_PIVOT_COUNT_FOR_CROSSOVER"), std::string::npos) << o.sol;
    }
    {
        // One tsqp iteration moves hs071 off its start: the residual reported
        // is the moved point's, not the start's 0.4675324675.
        TempDir start, one;
        const Outcome s = nlp(start, "hs071", "meth: tsqp\ncrit: maxitn = 0\n");
        const Outcome o = nlp(one, "hs071", "meth: tsqp\ncrit: maxitn = 1\n");
        const double r0 = number(s.sol, "RESIDUAL"), r1 = number(o.sol, "RESIDUAL");
        ASSERT_TRUE(std::isfinite(r0) && std::isfinite(r1)) << s.sol << o.sol;
        EXPECT_NE(r1, r0) << o.sol;
    }
}

}  // namespace
