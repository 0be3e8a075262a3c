// Interior-point runs end to end through genlp and nlpmodels: diverging
// runs end with a numbered message and a result file, the result file's
// counts match the traced factorisations, and a solver type the sparse
// solver does not have is refused where the parameter file is read.
#include <gtest/gtest.h>

#include <cstdlib>
#include <regex>
#include <string>

#include "support/test_support.h"

namespace {

using testsupport::RunResult;
using testsupport::TempDir;

const std::string kData = KELVO_TEST_DATA_DIR;

RunResult run_with(const TempDir& dir, const std::string& command, const std::string& prm) {
    testsupport::write_file(dir.path() + "/kelvo.prm", "begin\n" + prm + "end\n");
    return testsupport::run_in(dir.path(), command);
}

std::string genlp(const std::string& data) { return std::string(GENLP_BIN) + " '" + data + "'"; }
std::string nlp(const std::string& model) {
    return std::string(NLPMODELS_BIN) + " " + model + " '" + kData + "/nlp/" + model + ".dat'";
}

// The value after a result-file key ("" when the key is missing).
std::string item(const std::string& text, const std::string& key) {
    const size_t at = text.find("\n" + key + " ");
    if (at == std::string::npos) return "";
    const size_t from = text.find_first_not_of(' ', at + 1 + key.size());
    return text.substr(from, text.find('\n', from) - from);
}

double number(const std::string& text, const std::string& key) {
    const std::string v = item(text, key);
    return v.empty() ? -1.0 : std::strtod(v.c_str(), nullptr);
}

size_t count_of(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

TEST(IpmRunEnds, DivergingRunsEndWithANumberedMessageAndAResultFile) {
    // The objective of qpunbounded grows without bound along x2, nlpunb's
    // along x1 x2 <= 1. Before, these runs died in a floating-point trap of
    // the factorisation or the quasi-Newton update, without a result file.
    struct Case {
        const char* model;  // genlp data or nlpmodels model
        const char* method;
        const char* message;  // expected message, or "" for any numbered one
    };
    const Case cases[] = {
        {"qpunbounded", "line", "<<KELVO 29>> iteration diverged."},
        {"qpunbounded", "lipm", "<<KELVO 29>> iteration diverged."},
        {"qpunbounded", "lepm", "<<KELVO 29>> iteration diverged."},
        {"qpunbounded", "lbfgs", ""},
        {"nlpunb", "lbfgs", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.model) + " " + c.method);
        TempDir dir;
        const bool qp = std::string(c.model) == "qpunbounded";
        const std::string command = qp ? genlp(kData + "/bench/qp/qpunbounded.dat") : nlp(c.model);
        const RunResult r = run_with(dir, command, std::string("meth: ") + c.method + "\n");
        EXPECT_EQ(r.status, 1) << r.out << r.err;
        EXPECT_EQ(r.out.find("<<TALVIK 233>>"), std::string::npos) << r.out;
        const std::string sol = testsupport::read_file(dir.path() + "/" + (qp ? "genlp" : c.model) + ".sol");
        EXPECT_EQ(item(sol, "STATUS"), "NON_OPTIMAL") << sol;
        const std::string error = item(sol, "ERROR_TYPE");
        if (*c.message) {
            EXPECT_EQ(error, c.message);
        } else {
            EXPECT_TRUE(std::regex_search(error, std::regex("^<<KELVO [0-9]+>> "))) << error;
        }
        EXPECT_NE(r.out.find(error), std::string::npos) << r.out;
    }
}

TEST(IpmRunEnds, ResultFileCountsTheFactorisationsAndEvaluationsMade) {
    // At output level 2 the sparse solver traces every numeric
    // factorisation ("factorization succeeded" or, when it stops for more
    // work area and runs again, "factorization failed").
    struct Case {
        const char* name;
        std::string command;
        const char* prm;
        const char* sol;
        bool nonlinear;
    };
    TempDir conv;
    const RunResult c = testsupport::run_in(
        conv.path(), std::string(MPS2DAT_BIN) + " '" + kData + "/bench/netlib/afiro.mps.gz' afiro.dat");
    ASSERT_EQ(c.status, 0) << c.err;
    const Case cases[] = {
        {"afiro higher", genlp(conv.path() + "/afiro.dat"), "meth: higher\n", "genlp", false},
        {"hs071 tipm", nlp("hs071"), "meth: tipm\n", "hs071", true},
        {"hs071 lipm", nlp("hs071"), "meth: lipm\n", "hs071", true},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        TempDir dir;
        const RunResult r = run_with(dir, k.command, std::string(k.prm) + "out: mode = ver\n");
        ASSERT_EQ(r.status, 0) << r.out << r.err;
        const std::string sol = testsupport::read_file(dir.path() + "/" + k.sol + ".sol");
        EXPECT_EQ(item(sol, "STATUS"), "OPTIMAL");
        const size_t traced = count_of(r.out, "preSolve:factorize_dspsi factorization ");
        EXPECT_GT(traced, 0u);
        EXPECT_EQ(number(sol, "FACTORIZATION_COUNT"), static_cast<double>(traced)) << sol;
        // An interior-point iteration needs at least one factorisation.
        EXPECT_GE(number(sol, "FACTORIZATION_COUNT"), number(sol, "ITERATION_COUNT"));
        // A nonlinear model is evaluated at every new point.
        const double evals = number(sol, "FUNC_EVAL_COUNT");
        if (k.nonlinear) {
            EXPECT_GT(evals, number(sol, "ITERATION_COUNT")) << sol;
        } else {
            EXPECT_GT(evals, 0.0) << sol;
        }
    }
}

TEST(IpmRunEnds, SolverTypeWithoutASolverIsRefusedWhereTheFileIsRead) {
    TempDir dir;
    const RunResult c = testsupport::run_in(
        dir.path(), std::string(MPS2DAT_BIN) + " '" + kData + "/bench/netlib/afiro.mps.gz' afiro.dat");
    ASSERT_EQ(c.status, 0) << c.err;
    const RunResult r = run_with(dir, genlp(dir.path() + "/afiro.dat"), "meth: higher\nlinear: type = chlp\n");
    EXPECT_EQ(r.status, 1);
    // The word is known but names nothing this build has.
    EXPECT_NE(r.out.find(" +error+ parameter value not available\n         chlp"), std::string::npos) << r.out;
    // A word nobody knows is still an undefined name.
    const RunResult unknown = run_with(dir, genlp(dir.path() + "/afiro.dat"), "meth: higher\nlinear: type = xyz\n");
    EXPECT_EQ(unknown.status, 1);
    EXPECT_NE(unknown.out.find(" +error+ undefined parameter name\n         xyz"), std::string::npos) << unknown.out;
    EXPECT_EQ(r.out.find("Unknown solverType_"), std::string::npos) << r.out;
    // The types the solver has run.
    for (const char* type : {"gs", "lp"}) {
        const RunResult ok = run_with(dir, genlp(dir.path() + "/afiro.dat"),
                                      std::string("meth: higher\nlinear: type = ") + type + "\n");
        EXPECT_EQ(ok.status, 0) << type << "\n" << ok.out;
    }
}

}  // namespace
