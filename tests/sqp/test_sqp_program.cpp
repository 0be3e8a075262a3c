// Both SQP methods end to end: the nonlinear test models (and the QP
// qptestnw through the generic model) run as programs with "meth: lsqp" or
// "meth: tsqp", from data file to result file.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "support/test_support.h"

namespace {

using testsupport::read_file;
using testsupport::run_in;
using testsupport::TempDir;
using testsupport::write_file;
using testsupport::item;
using testsupport::number;

const std::string kData = std::string(KELVO_TEST_DATA_DIR) + "/nlp/";
const std::string kNlp = NLPMODELS_BIN;
const std::string kGenlp = GENLP_BIN;

struct Method {
    const char* name;  // for the messages
    const char* prm;   // the parameter-file lines
    const char* word;  // METHOD in the result file
};
const Method kMethods[] = {
    {"lsqp", "meth: lsqp\n", "LINE_SEARCH_SQP"},
    {"tsqp fbfgs off", "meth: tsqp\nsqp: fbfgs = off\n", "TRUST_REGION_SQP"},
    {"tsqp fbfgs on", "meth: tsqp\nsqp: fbfgs = on\n", "TRUST_REGION_SQP"},
};

struct Outcome {
    testsupport::RunResult run;
    std::string sol;
};

// Runs `program` with the parameter lines in a fresh directory; the result
// file is <name>.sol there.
Outcome run_model(const TempDir& dir, const std::string& command, const std::string& prm, const std::string& name) {
    write_file(dir.path() + "/kelvo.prm", "begin\n" + prm + "end\n");
    Outcome r;
    r.run = run_in(dir.path(), command);
    r.sol = read_file(dir.path() + "/" + name + ".sol");
    // Under the sanitizers a report would also end the run with status 1.
    EXPECT_EQ(r.run.err.find("Sanitizer"), std::string::npos) << r.run.err;
    EXPECT_EQ(r.run.err.find("runtime error"), std::string::npos) << r.run.err;
    return r;
}

Outcome run_nlp(const TempDir& dir, const std::string& model, const std::string& prm) {
    return run_model(dir, "'" + kNlp + "' " + model + " '" + kData + model + ".dat'", prm, model);
}

// The value after a result-file key ("" when the key is missing).

size_t count_of(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

// The checks of an optimal run: status, method, residual, iteration count
// (one "ITERATION k" trace line per iteration at output level 2), the
// objective, and no trace of the dispatcher's end or of a factor count.
void expect_optimal(const Outcome& r, const Method& m, double optimum) {
    EXPECT_EQ(r.run.status, 0) << r.run.out << r.run.err;
    EXPECT_EQ(item(r.sol, "STATUS"), "OPTIMAL");
    EXPECT_EQ(item(r.sol, "METHOD"), m.word);
    EXPECT_LT(number(r.sol, "RESIDUAL"), 1e-8);
    EXPECT_EQ(number(r.sol, "ITERATION_COUNT"),
              static_cast<double>(count_of(r.run.out, "-------------------- ITERATION ")));
    EXPECT_EQ(r.sol.find("FACTORIZATION_COUNT"), std::string::npos);
    // Every iteration evaluates the functions at least once (the trial or
    // the line search), besides the preprocessing's evaluations.
    EXPECT_GT(number(r.sol, "FUNC_EVAL_COUNT"), number(r.sol, "ITERATION_COUNT"));
    const double tol = optimum == 0.0 ? 1e-6 : 1e-6 * std::fabs(optimum);
    EXPECT_NEAR(number(r.sol, "VALUE_OF_OBJECTIVE"), optimum, tol);
    EXPECT_NE(r.run.out.find("ENTER calculation routine"), std::string::npos);
    EXPECT_EQ(r.run.out.find("EXIT  calculation routine"), std::string::npos);
}

TEST(SqpProgram, TestModelsFromTheirPublishedStartsReachTheirOptima) {
    const std::pair<const char*, double> models[] = {
        {"hs006", 0.0},         {"hs007", -1.7320508},   {"hs035", 1.0 / 9.0},     {"hs039", -1.0},
        {"hs043", -44.0},       {"hs065", 0.9535288567}, {"hs071", 17.0140173},
    };
    for (const auto& model : models)
        for (const Method& m : kMethods) {
            SCOPED_TRACE(std::string(model.first) + " " + m.name);
            TempDir dir;
            expect_optimal(run_nlp(dir, model.first, std::string(m.prm) + "out: mode = ver\n"), m, model.second);
        }
}

TEST(SqpProgram, SolutionFileOfHs065HoldsTheConstraintAtItsBound) {
    // The row x1^2 + x2^2 + x3^2 <= 48 is active at the optimum: the result
    // file's function value is its bound, with the bound kind LOWER/UPPER.
    TempDir dir;
    const Outcome r = run_nlp(dir, "hs065", "meth: lsqp\n");
    ASSERT_EQ(r.run.status, 0) << r.run.out;
    const size_t row = r.sol.find("F# 2 hs065.tvk:6");
    ASSERT_NE(row, std::string::npos) << r.sol;
    const std::string line = r.sol.substr(row, r.sol.find('\n', row) - row);
    EXPECT_NEAR(std::strtod(line.c_str() + std::string("F# 2 hs065.tvk:6").size(), nullptr), 48.0, 1e-5) << line;
    EXPECT_NE(line.find("UPPER"), std::string::npos) << line;
}

TEST(SqpProgram, QpOfTheBenchmarkSet) {
    const std::string data = std::string(KELVO_TEST_DATA_DIR) + "/bench/qp/qptestnw.dat";
    for (const Method& m : kMethods) {
        SCOPED_TRACE(m.name);
        TempDir dir;
        const Outcome r = run_model(dir, "'" + kGenlp + "' '" + data + "'", std::string(m.prm) + "out: mode = ver\n",
                                "genlp");
        expect_optimal(r, m, -6.45);
        const size_t x1 = r.sol.find("V# 1 x[x1]"), x2 = r.sol.find("V# 2 x[x2]");
        ASSERT_NE(x1, std::string::npos);
        ASSERT_NE(x2, std::string::npos);
        EXPECT_NEAR(std::strtod(r.sol.c_str() + x1 + 10, nullptr), 1.4, 1e-6);
        EXPECT_NEAR(std::strtod(r.sol.c_str() + x2 + 10, nullptr), 1.7, 1e-6);
    }
}

TEST(SqpProgram, IterationLimitIsAFailureWithTheCountOfIterationsRun) {
    // The count is that of the iterations traced, at each limit (it read
    // one past the limit).
    for (const Method& m : kMethods) {
        for (const int limit : {1, 2}) {
            SCOPED_TRACE(std::string(m.name) + " maxitn " + std::to_string(limit));
            TempDir dir;
            const Outcome r = run_nlp(dir, "hs071",
                                      std::string(m.prm) + "crit: maxitn = " + std::to_string(limit) + "\nout: mode = ver\n");
            EXPECT_EQ(r.run.status, 1);
            EXPECT_NE(r.run.out.find("<<KELVO 40>> SQP iteration limit exceeded."), std::string::npos) << r.run.out;
            EXPECT_EQ(item(r.sol, "STATUS"), "NON_OPTIMAL");
            EXPECT_EQ(number(r.sol, "ITERATION_COUNT"), static_cast<double>(limit));
            EXPECT_EQ(count_of(r.run.out, "-------------------- ITERATION "), static_cast<size_t>(limit)) << r.run.out;
        }
    }
}

TEST(SqpProgram, RunWithoutIterationsReportsItsStartPoint) {
    // hs071 at x0 = (1, 5, 5, 1): f = x1 x4 (x1 + x2 + x3) + x3 = 16, the
    // product row x1 x2 x3 x4 = 25 (at its bound 25), the sum of squares 52
    // (40 wanted). Before, f and the product row read 0 and the residual 0.
    for (const Method& m : kMethods) {
        SCOPED_TRACE(m.name);
        TempDir dir;
        const Outcome r = run_nlp(dir, "hs071", std::string(m.prm) + "crit: maxitn = 0\n");
        EXPECT_EQ(r.run.status, 1);
        EXPECT_EQ(item(r.sol, "ERROR_TYPE"), "<<KELVO 40>> SQP iteration limit exceeded.");
        EXPECT_NEAR(number(r.sol, "VALUE_OF_OBJECTIVE"), 16.0, 1e-9);
        EXPECT_GT(number(r.sol, "RESIDUAL"), 1e-3);
        for (const auto& [row, value] : {std::pair<const char*, double>{"F# 2 hs071.tvk:6", 25.0},
                                         std::pair<const char*, double>{"F# 3 hs071.tvk:7", 52.0}}) {
            const size_t at = r.sol.find(row);
            ASSERT_NE(at, std::string::npos) << r.sol;
            EXPECT_NEAR(std::strtod(r.sol.c_str() + at + std::string(row).size(), nullptr), value, 1e-9) << row;
        }
    }
}

TEST(SqpProgram, NoLinearisedFeasiblePointTurnsElasticAndEndsInfeasible) {
    for (const Method& m : kMethods) {
        SCOPED_TRACE(m.name);
        TempDir dir;
        const Outcome r = run_nlp(dir, "nlpinf", std::string(m.prm) + "crit: rhotol = 1e6\nout: mode = ver\n");
        EXPECT_EQ(r.run.status, 1);
        const std::string& out = r.run.out;
        const size_t first = out.find("-------------------- ITERATION 0 ");
        const size_t elastic = out.find("Elastic mode.");
        const size_t second = out.find("-------------------- ITERATION 1 ");
        ASSERT_NE(first, std::string::npos) << out;
        ASSERT_NE(elastic, std::string::npos) << out;
        EXPECT_LT(first, elastic);
        if (second != std::string::npos) {
            EXPECT_LT(elastic, second);
        }
        EXPECT_NE(out.find("<<KELVO 11>> infeasible."), std::string::npos) << out;
        EXPECT_EQ(item(r.sol, "STATUS"), "NON_OPTIMAL");
        // The infeasibility analysis that follows (simplex re-runs) adds its
        // finding to the SQP run's own record: method, message, iterations
        // and evaluations stay the SQP's.
        EXPECT_EQ(item(r.sol, "METHOD"), m.word) << r.sol;
        EXPECT_EQ(item(r.sol, "ERROR_TYPE"), "<<KELVO 11>> infeasible.");
        EXPECT_EQ(item(r.sol, "NO_IIS_FOUND_BY"), "NON_LINEARLITY") << r.sol;
        EXPECT_EQ(number(r.sol, "(#NONLINEAR_CONSTR.)"), 1.0);
        EXPECT_EQ(number(r.sol, "ITERATION_COUNT"),
                  static_cast<double>(count_of(out, "-------------------- ITERATION ")))
            << r.sol;
        EXPECT_GT(number(r.sol, "FUNC_EVAL_COUNT"), 0.0) << r.sol;
        EXPECT_EQ(item(r.sol, "SIMPLEX_PIVOT_COUNT"), "") << r.sol;
        // The objective x1 + x2 at the point reported, which breaks the row
        // x1^2 + x2^2 <= -1 by at least 1.
        const double x1 = number(r.sol, "V# 1 x[1]"), x2 = number(r.sol, "V# 2 x[2]");
        EXPECT_NEAR(number(r.sol, "VALUE_OF_OBJECTIVE"), x1 + x2, 1e-9) << r.sol;
        EXPECT_GE(number(r.sol, "CONSTRAINT_INFEASIBILITY"), 1.0 - 1e-9);
        // Standard output shows the same status section.
        EXPECT_EQ(item(out, "ITERATION_COUNT"), item(r.sol, "ITERATION_COUNT")) << out;
        EXPECT_EQ(item(out, "NO_IIS_FOUND_BY"), "NON_LINEARLITY") << out;
    }
}

TEST(SqpProgram, UnboundedObjectiveEndsUnsolved) {
    for (const Method& m : kMethods) {
        SCOPED_TRACE(m.name);
        TempDir dir;
        const Outcome r = run_nlp(dir, "nlpunb", m.prm);
        EXPECT_EQ(r.run.status, 1);
        EXPECT_EQ(item(r.sol, "STATUS"), "NON_OPTIMAL");
        const std::string error = item(r.sol, "ERROR_TYPE");
        // The objective runs away: the divergence message, not a limit or
        // an internal error.
        EXPECT_EQ(error, "<<KELVO 29>> iteration diverged.");
    }
}

TEST(SqpProgram, ChainedModelThroughElementMaps) {
    // Ten variables, nine links, five rows; the line-search method reaches
    // the global minimum 0, the trust-region method may stop at the local
    // one near 3.9866 (both are stationary points of this model).
    for (const Method& m : kMethods) {
        SCOPED_TRACE(m.name);
        TempDir dir;
        const Outcome r = run_model(dir, "'" + kNlp + "' chainros '" + kData + "chainros10.dat'", m.prm, "chainros");
        EXPECT_EQ(r.run.status, 0) << r.run.out;
        EXPECT_EQ(item(r.sol, "NUMBER_OF_VARIABLES"), "10");
        EXPECT_EQ(item(r.sol, "NUMBER_OF_FUNCTIONS"), "6");
        EXPECT_EQ(item(r.sol, "STATUS"), "OPTIMAL");
        const double f = number(r.sol, "VALUE_OF_OBJECTIVE");
        EXPECT_TRUE(std::fabs(f) < 1e-6 || std::fabs(f - 3.98658) < 1e-4) << f;
    }
}

TEST(SqpProgram, TrustRegionTakesTinyDescentStepsNearTheLocalMinimum) {
    // Twenty variables: the trust-region method's model changes near the
    // local minimum are far below the merit's rounding unit. It must still
    // move and converge, at the global minimum 0 or at the local one where
    // x1 = -0.9933 and the others are near 1 (f = 3.98662).
    for (const Method& m : kMethods) {
        if (std::string(m.word) != "TRUST_REGION_SQP") continue;
        SCOPED_TRACE(m.name);
        TempDir dir;
        const Outcome r = run_model(dir, "'" + kNlp + "' chainros '" + kData + "chainros20.dat'", m.prm, "chainros");
        EXPECT_EQ(r.run.status, 0) << r.run.out;
        EXPECT_EQ(item(r.sol, "STATUS"), "OPTIMAL");
        EXPECT_LT(number(r.sol, "RESIDUAL"), 1e-8);
        EXPECT_LT(number(r.sol, "ITERATION_COUNT"), 150.0);
        const double f = number(r.sol, "VALUE_OF_OBJECTIVE");
        if (std::fabs(f) < 1e-6) continue;
        EXPECT_NEAR(f, 3.98662, 1e-4);
        const size_t x1 = r.sol.find("V#  1 x[1]");
        ASSERT_NE(x1, std::string::npos) << r.sol;
        EXPECT_NEAR(std::strtod(r.sol.c_str() + x1 + 10, nullptr), -0.99329, 1e-4);
    }
}

TEST(SqpProgram, LineSearchOnTheChainedModelOfAThousandVariablesKeepsSolvingItsSubproblems) {
    // From (-1.2, 1, ...) the dense BFGS matrix grows stiff: the subproblem
    // of iteration 16 has steps near 1e5 and a reduced gradient that cannot
    // be resolved below about 5e-7. Before, its QP ran into the simplex
    // iteration limit in both forms and the run ended "<<KELVO 41>> SQP
    // internal error." after about three minutes; now every subproblem is
    // solved and the run stops at the iteration limit it was given, after
    // as many iterations (a failure in the last allowed iteration would
    // read as that limit too, hence one iteration more than the failing
    // one).
    const int n = 1000;
    std::string data = "I =";
    for (int i = 1; i <= n; ++i) data += " " + std::to_string(i);
    data += " ;\nL =";
    for (int i = 1; i < n; ++i) data += " " + std::to_string(i);
    data += " ;\nnxt =";
    for (int i = 1; i < n; ++i) data += " [" + std::to_string(i) + "] " + std::to_string(i + 1);
    data += " ;\nP =";
    for (int p = 1; p <= n / 2; ++p) data += " " + std::to_string(p);
    data += " ;\nu =";
    for (int p = 1; p <= n / 2; ++p) data += " [" + std::to_string(p) + "] " + std::to_string(2 * p - 1);
    data += " ;\nv =";
    for (int p = 1; p <= n / 2; ++p) data += " [" + std::to_string(p) + "] " + std::to_string(2 * p);
    data += " ;\nx =";
    for (int i = 1; i <= n; ++i) data += " [" + std::to_string(i) + "] " + (i % 2 ? "-1.2" : "1");
    data += " ;\n";
    TempDir dir;
    write_file(dir.path() + "/chainros1000.dat", data);
    const Outcome r = run_model(dir, "'" + kNlp + "' chainros chainros1000.dat", "meth: lsqp\ncrit: maxitn = 18\n",
                                "chainros");
    EXPECT_EQ(r.run.status, 1);
    EXPECT_EQ(item(r.sol, "ERROR_TYPE"), "<<KELVO 40>> SQP iteration limit exceeded.") << r.run.out;
    EXPECT_EQ(number(r.sol, "ITERATION_COUNT"), 18.0);
    // The objective belongs to the point reported: the model's sum over the
    // links at the printed x (six digits, hence the loose tolerance).
    std::vector<double> x(n + 1, std::nan(""));
    for (size_t at = r.sol.find("\nV#"); at != std::string::npos; at = r.sol.find("\nV#", at + 1)) {
        const char* p = r.sol.c_str() + at + 4;
        char* end = nullptr;
        const long k = std::strtol(p, &end, 10);
        if (k < 1 || k > n) continue;
        const char* value = std::strchr(end + 1, ' ');
        if (value != nullptr) x[static_cast<size_t>(k)] = std::strtod(value, nullptr);
    }
    double f = 0.0;
    for (int i = 1; i < n; ++i) {
        const double a = x[i + 1] - x[i] * x[i], b = 1.0 - x[i];
        f += 100.0 * a * a + b * b;
    }
    const double reported = number(r.sol, "VALUE_OF_OBJECTIVE");
    EXPECT_TRUE(std::isfinite(f)) << r.sol.substr(0, 2000);
    EXPECT_NEAR(f, reported, 1e-3 * std::fabs(reported));
}

}  // namespace

namespace {

// Neither SQP method handles integer variables: the MIP p0033 (optimum
// 3089) ends as under every other continuous method, not OPTIMAL at its
// relaxation's bound 2520.57.
TEST(SqpProgram, IntegerVariablesEndWithTheIntegralityMessage) {
    TempDir conv;
    const auto c = run_in(conv.path(), std::string(MPS2DAT_BIN) + " '" + KELVO_TEST_DATA_DIR +
                                           "/bench/miplib3/p0033.mps.gz' p0033.dat");
    ASSERT_EQ(c.status, 0) << c.err;
    for (const Method& m : kMethods) {
        SCOPED_TRACE(m.name);
        TempDir dir;
        const Outcome r = run_model(dir, "'" + kGenlp + "' '" + conv.path() + "/p0033.dat'", m.prm, "genlp");
        EXPECT_EQ(r.run.status, 1) << r.run.out;
        EXPECT_EQ(item(r.sol, "STATUS"), "NON_OPTIMAL");
        // The trust-region method with the full BFGS update too: before the
        // quadratic simplex's stopping floor followed each column's size,
        // it stopped at its iteration limit here (150 iterations; now 64).
        EXPECT_NE(r.run.out.find("<<KELVO 14>> integrality is violated."), std::string::npos) << r.run.out;
    }
}

}  // namespace
