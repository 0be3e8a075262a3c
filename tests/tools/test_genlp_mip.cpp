// Problems with integer variables solved end to end by genlp with the
// simplex method: the optimum of small MIPLIB instances with integral
// values in the result file, and the ends of the search on small data
// files (integral root, infeasible problem, node and time limits).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <sstream>
#include <string>

#include "support/test_support.h"

namespace {

using testsupport::RunResult;
using testsupport::TempDir;

const std::string kMiplib = std::string(KELVO_TEST_DATA_DIR) + "/bench/miplib3";

// Converts the MPS file and solves it in dir with the simplex method and
// the given branch settings ("" for none).
RunResult solve_mps(const TempDir& dir, const std::string& mps, const std::string& branch) {
    const RunResult c =
        testsupport::run_in(dir.path(), std::string(MPS2DAT_BIN) + " '" + mps + "' model.dat");
    EXPECT_EQ(c.status, 0) << c.err;
    std::string prm = "begin\nmeth: simplex\n";
    if (!branch.empty()) prm += "branch: " + branch + "\n";
    prm += "end\n";
    testsupport::write_file(dir.path() + "/kelvo.prm", prm);
    return testsupport::run_in(dir.path(), std::string(GENLP_BIN) + " model.dat");
}

// The value of a "KEY   value" line of the result file.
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

// Integer variables of the result file ("V#" lines with status INTEG): all
// values integral; returns how many were seen.
int integral_variables(const std::string& sol) {
    std::istringstream in(sol);
    std::string line;
    int seen = 0;
    while (std::getline(in, line)) {
        if (line.rfind("V#", 0) != 0 || line.find(" INTEG ") == std::string::npos) continue;
        std::istringstream l(line.substr(2));
        std::string number, name, value;
        l >> number >> name >> value;
        const double v = std::strtod(value.c_str(), nullptr);
        EXPECT_NEAR(v, std::round(v), 1e-6) << line;
        ++seen;
    }
    return seen;
}

struct Instance {
    const char* name;
    double optimum;
};

class GenlpMiplib : public ::testing::TestWithParam<Instance> {};

TEST_P(GenlpMiplib, ReachesTheOptimumWithIntegralValues) {
    const Instance& c = GetParam();
    TempDir dir;
    const RunResult r = solve_mps(dir, kMiplib + "/" + c.name + ".mps.gz", "");
    EXPECT_EQ(r.status, 0) << r.out;
    const std::string sol = testsupport::read_file(dir.path() + "/genlp.sol");
    EXPECT_EQ(field(sol, "STATUS"), "OPTIMAL");
    const double v = std::strtod(field(sol, "VALUE_OF_OBJECTIVE").c_str(), nullptr);
    EXPECT_NEAR(v, c.optimum, 1e-6 * std::fabs(c.optimum));
    EXPECT_GT(integral_variables(sol), 0);
}

INSTANTIATE_TEST_SUITE_P(Miplib3, GenlpMiplib,
                         ::testing::Values(Instance{"p0033", 3089.0}, Instance{"flugpl", 1201500.0},
                                           Instance{"lseu", 1120.0}, Instance{"egout", 568.101},
                                           Instance{"stein27", 18.0}),
                         [](const auto& i) { return std::string(i.param.name); });

const char* const kIntegralRoot = R"(NAME          INTROOT
ROWS
 N  COST
 L  R1
COLUMNS
    MARKER    'MARKER'    'INTORG'
    X1        COST        -1.0         R1          1.0
    X2        COST        -1.0         R1          1.0
    MARKER    'MARKER'    'INTEND'
RHS
    RHS       R1          3.0
BOUNDS
 UP BND       X1          5.0
 UP BND       X2          5.0
ENDATA
)";

// 2 (x1 + x2 + x3) = 3 has LP solutions but no integral one.
const char* const kParity = R"(NAME          PARITY
ROWS
 N  COST
 E  R1
 L  R2
COLUMNS
    MARKER    'MARKER'    'INTORG'
    X1        COST        1.0          R1          2.0
    X1        R2          1.0
    X2        COST        1.0          R1          2.0
    X2        R2          1.0
    X3        COST        1.0          R1          2.0
    MARKER    'MARKER'    'INTEND'
RHS
    RHS       R1          3.0          R2          2.0
BOUNDS
 UP BND       X1          1.0
 UP BND       X2          1.0
 UP BND       X3          1.0
ENDATA
)";

TEST(GenlpMip, IntegralRootAndInfeasibleProblem) {
    {
        TempDir dir;
        testsupport::write_file(dir.path() + "/p.mps", kIntegralRoot);
        const RunResult r = solve_mps(dir, dir.path() + "/p.mps", "");
        EXPECT_EQ(r.status, 0) << r.out;
        const std::string sol = testsupport::read_file(dir.path() + "/genlp.sol");
        EXPECT_EQ(field(sol, "STATUS"), "OPTIMAL");
        EXPECT_EQ(field(sol, "VALUE_OF_OBJECTIVE"), "-3");
        EXPECT_EQ(field(sol, "PARTIAL_PROBLEM_COUNT"), "1");
        EXPECT_EQ(integral_variables(sol), 2);
    }
    TempDir dir;
    testsupport::write_file(dir.path() + "/p.mps", kParity);
    const RunResult r = solve_mps(dir, dir.path() + "/p.mps", "");
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("<<KELVO 16>> Infeasible MIP."), std::string::npos) << r.out;
}

// A free column bounded only by its own single-variable row (R2: y >= 0.5);
// the row must stay a restriction, or the search reports the problem as
// unbounded although its relaxation is bounded.
const char* const kFreeSingletonRow = R"(NAME          FREEROW
ROWS
 N  COST
 L  R1
 G  R2
 L  R3
COLUMNS
    MARKER    'MARKER'    'INTORG'
    X1        COST        -1.0         R1          2.0
    X1        R3          1.0
    X2        COST        -1.0         R1          2.0
    MARKER    'MARKER'    'INTEND'
    Y         COST        1.0          R2          1.0
    Y         R3          1.0
RHS
    RHS       R1          3.0          R2          0.5
    RHS       R3          10.0
BOUNDS
 UP BND       X1          5.0
 UP BND       X2          5.0
 FR BND       Y
ENDATA
)";

TEST(GenlpMip, FreeColumnBoundedByItsSingleRowIsNotUnbounded) {
    TempDir dir;
    testsupport::write_file(dir.path() + "/p.mps", kFreeSingletonRow);
    const RunResult r = solve_mps(dir, dir.path() + "/p.mps", "");
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(r.out.find("unbounded"), std::string::npos) << r.out;
    const std::string sol = testsupport::read_file(dir.path() + "/genlp.sol");
    EXPECT_EQ(field(sol, "STATUS"), "OPTIMAL");
    EXPECT_EQ(field(sol, "VALUE_OF_OBJECTIVE"), "-0.5");
    EXPECT_EQ(integral_variables(sol), 2);
}

TEST(GenlpMip, NodeLimitWithAnIncumbentKeepsItInTheResultFile) {
    TempDir dir;
    const RunResult r = solve_mps(dir, kMiplib + "/stein27.mps.gz", "maxnod = 2000");
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("<<KELVO 17>> B & B node limit reached (with feas.sol.)."), std::string::npos)
        << r.out;
    const std::string sol = testsupport::read_file(dir.path() + "/genlp.sol");
    const double v = std::strtod(field(sol, "VALUE_OF_OBJECTIVE").c_str(), nullptr);
    EXPECT_GE(v, 18.0 - 1e-9);
    EXPECT_EQ(v, std::round(v));
    EXPECT_EQ(integral_variables(sol), 27);
}

TEST(GenlpMip, ZeroTimeLimitWithoutIncumbent) {
    TempDir dir;
    const RunResult r = solve_mps(dir, kMiplib + "/lseu.mps.gz", "maxtim = 0");
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("<<KELVO 22>> B & B itr. timeout (no feas.sol.)."), std::string::npos) << r.out;
}

}  // namespace
