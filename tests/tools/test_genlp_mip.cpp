// Problems with integer variables solved end to end by genlp with the
// simplex method: the optimum of small MIPLIB instances with integral
// values in the result file, and the ends of the search on small data
// files (integral root, infeasible problem, node and time limits); tree
// save and replay on p0033; the stop at the first pump incumbent.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <climits>
#include <map>
#include <numeric>
#include <sstream>
#include <string>
#include <vector>

#include "support/test_support.h"
#include "tools/mps_read.h"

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

// The value of the variable `name` in the VARIABLES table (NaN if absent).
double variable_value(const std::string& sol, const std::string& name) {
    std::istringstream in(sol);
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("V#", 0) != 0) continue;
        std::istringstream l(line.substr(2));
        std::string number, n, value;
        l >> number >> n >> value;
        if (n == name) return std::strtod(value.c_str(), nullptr);
    }
    return std::nan("");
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

// ---- integer bounds beyond the 32-bit range ----

// A one- or two-column MPS model; `ints` puts the columns in an integer
// block (false: the continuous twin).
std::string big_model(bool ints, const std::string& rows, const std::string& columns,
                      const std::string& rhs, const std::string& bounds) {
    std::string t = "NAME          BIG\nROWS\n N  COST\n" + rows + "COLUMNS\n";
    if (ints) t += "    MARKER    'MARKER'    'INTORG'\n";
    t += columns;
    if (ints) t += "    MARKER    'MARKER'    'INTEND'\n";
    return t + "RHS\n" + rhs + "BOUNDS\n" + bounds + "ENDATA\n";
}

// Finite integer bounds keep their values beyond 2^31 (the search's bound
// records are 64-bit), and a missing bound stays missing for the search.
// Objectives: the integer ones from the peer MIP solver, the continuous
// twins by hand, both to the printed precision (ten digits).
TEST(GenlpMip, IntegerBoundsBeyondTheIntRangeAgainstThePeerAndTheContinuousTwin) {
    const struct Case {
        const char* what;
        const char* rows;
        const char* columns;
        const char* rhs;
        const char* bounds;
        double integer;     // the peer's optimum
        double continuous;  // the twin's optimum
    } cases[] = {
        {"min -x, 3x <= 10000000001, x <= 5e9", " L  R1\n", "    X         COST        -1.0         R1          3.0\n",
         "    RHS       R1          10000000001\n", " UP BND       X           5000000000\n", -3333333333.0,
         -10000000001.0 / 3.0},
        {"min x, x >= -2900000000.5, x in [-3e9, -2.5e9]", " G  R1\n",
         "    X         COST        1.0          R1          1.0\n", "    RHS       R1          -2900000000.5\n",
         " LO BND       X           -3000000000\n UP BND       X           -2500000000\n", -2900000000.0,
         -2900000000.5},
        {"min -x, 7x <= 2e10, no upper bound", " L  R1\n", "    X         COST        -1.0         R1          7.0\n",
         "    RHS       R1          20000000000\n", " PL BND       X\n", -2857142857.0, -20000000000.0 / 7.0},
        {"lower bound 2500000000.3 rounded up", " G  R1\n", "    X         COST        1.0          R1          1.0\n",
         "    RHS       R1          0\n", " LO BND       X           2500000000.3\n UP BND       X           3000000000\n",
         2500000001.0, 2500000000.3},
        {"two columns, bounds of both signs", " L  R1\n L  R2\n",
         "    X         COST        -1.0         R1          2.0\n    X         R2          1.0\n"
         "    Y         COST        -1.0         R1          1.0\n    Y         R2          3.0\n",
         "    RHS       R1          7000000001   R2          9000000001\n",
         " UP BND       X           4000000000\n LO BND       Y           -3000000000\n UP BND       Y           4000000000\n",
         -4600000000.0, -4600000000.6},
        {"a binary beside a large integer", " L  R1\n",
         "    X         COST        -1.0         R1          1.0\n    B         COST        -3000000000  R1          2000000000\n",
         "    RHS       R1          4500000000.7\n", " UP BND       X           4000000000\n UP BND       B           1\n",
         -5500000000.0, -5500000000.7},
    };
    for (const Case& c : cases)
        for (bool ints : {true, false}) {
            SCOPED_TRACE(std::string(c.what) + (ints ? " (integer)" : " (continuous)"));
            TempDir dir;
            testsupport::write_file(dir.path() + "/p.mps", big_model(ints, c.rows, c.columns, c.rhs, c.bounds));
            const RunResult r = solve_mps(dir, dir.path() + "/p.mps", "");
            const std::string sol = testsupport::read_file(dir.path() + "/genlp.sol");
            const double v = std::strtod(field(sol, "VALUE_OF_OBJECTIVE").c_str(), nullptr);
            EXPECT_EQ(r.status, 0) << r.out;
            EXPECT_EQ(field(sol, "STATUS"), "OPTIMAL") << sol;
            EXPECT_NEAR(v, ints ? c.integer : c.continuous, ints ? 0.5 : 1.0) << field(sol, "VALUE_OF_OBJECTIVE");
            if (ints) {
                EXPECT_GT(integral_variables(sol), 0);
            }
        }
}

// min x s.t. 3x + 7y = s, x and y integer in [0, U]: the root LP point
// (x = 0) is integral when 7 divides s, and its y carries a rounding error
// of the row's size; the bound tightening of the row forms rooms of that
// size. The optimum by exact arithmetic: the least x >= 0 with 7 | s - 3x.
TEST(GenlpMip, EqualityWithLargeIntegersReachesTheExactOptimum) {
    const struct Case {
        int64_t s, u;
    } cases[] = {
        {1000001, 1000000},          {100000001, 100000000},         {1000000001, 1000000000},
        {10000000001, 10000000000},  {1000000000001, 1000000000000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.s);
        int64_t x = 0;
        while ((c.s - 3 * x) % 7 != 0) ++x;
        const int64_t y = (c.s - 3 * x) / 7;
        ASSERT_EQ(3 * x + 7 * y, c.s);
        ASSERT_LE(y, c.u);
        TempDir dir;
        testsupport::write_file(
            dir.path() + "/p.mps",
            big_model(true, " E  R1\n",
                      "    X         COST        1.0          R1          3.0\n"
                      "    Y         R1          7.0\n",
                      "    RHS       R1          " + std::to_string(c.s) + "\n",
                      " UP BND       X           " + std::to_string(c.u) + "\n UP BND       Y           " +
                          std::to_string(c.u) + "\n"));
        const RunResult r = solve_mps(dir, dir.path() + "/p.mps", "maxtim = 60");
        const std::string sol = testsupport::read_file(dir.path() + "/genlp.sol");
        EXPECT_EQ(r.status, 0) << r.out;
        EXPECT_EQ(field(sol, "STATUS"), "OPTIMAL") << sol;
        const double v = std::strtod(field(sol, "VALUE_OF_OBJECTIVE").c_str(), nullptr);
        EXPECT_NEAR(v, static_cast<double>(x), 1e-6) << sol;
        EXPECT_EQ(integral_variables(sol), 2);
        // The point read back from the file holds the row exactly.
        const double vx = variable_value(sol, "y[X]"), vy = variable_value(sol, "y[Y]");
        ASSERT_EQ(vx, std::trunc(vx)) << sol;
        ASSERT_EQ(vy, std::trunc(vy)) << sol;
        EXPECT_EQ(3 * static_cast<int64_t>(vx) + 7 * static_cast<int64_t>(vy), c.s) << sol;
        EXPECT_EQ(static_cast<int64_t>(vx), x);
    }
}

// The model of the next test as MPS text.
std::string three_integers_model() {
    return big_model(true, " L  R1\n E  R2\n L  R3\n E  R4\n",
                  "    X0        COST        1.0          R2          -2.0\n"
                  "    X0        R3          3.0          R4          -2.0\n"
                  "    X1        COST        1.0          R1          3.0\n"
                  "    X1        R2          -5.0         R3          2.0\n"
                  "    X2        COST        1.0          R1          2.0\n"
                  "    X2        R2          2.0          R3          -1.0\n"
                  "    X2        R4          -1.0\n",
                  "    RHS       R1          30547093179  R2          -22919237236\n"
                  "    RHS       R3          6277104999   R4          -3191168962\n",
                  " LO BND       X0          -10000000000\n UP BND       X0          0\n"
                  " UP BND       X1          10000000000\n UP BND       X2          10000000000\n");
}

// Two integers in one equality row, min c0 x + c1 y, bounds [0, u] on both.
std::string two_integer_equality(int64_t a0, int64_t a1, int64_t side, int c0, int c1, int64_t u) {
    const std::string us = std::to_string(u);
    return big_model(true, " E  R1\n",
                     "    X0        COST        " + std::to_string(c0) + "          R1          " + std::to_string(a0) +
                         "\n    X1        COST        " + std::to_string(c1) + "          R1          " +
                         std::to_string(a1) + "\n",
                     "    RHS       R1          " + std::to_string(side) + "\n",
                     " UP BND       X0          " + us + "\n UP BND       X1          " + us + "\n");
}

// Bounds of 2^31 - 1, 2^31 + 1 and 1e12 + 1 on integers whose values stay
// below 1e7: the bound tightening summed the rows' activities from the
// large bounds down and kept their rounding (a feasible model ended
// infeasible, others at a wrong optimum). Equalities whose terms near
// 5.9e15 a rounded point missed by a few units while passing as integral.
// Optima by exact integer arithmetic (the equality's solutions
// x = x0 + (a1/g) t, y = y0 - (a0/g) t, ends of the range of t); the point
// as printed holds the row exactly.
TEST(GenlpMip, TwoIntegerEqualitiesAtLargeBoundsReachTheExactOptimum) {
    const int64_t b31 = 2147483647;
    const struct Case {
        int64_t a0, a1, side;
        int c0, c1;
        int64_t u;
        int64_t optimum;
    } cases[] = {
        {1, 13, 10319, -1, 1, b31, -10319},
        {-5, -3, -66924, 1, 0, b31, 0},
        {13, 3, 7354620, 1, 2, b31 - 1, 565740},
        {13, 3, 7354620, 1, 2, b31, 565740},
        {13, 3, 7354620, 1, 2, b31 + 2, 565740},
        {13, 3, 7354620, 1, 2, 1000000000001, 565740},
        {-1000003, 7, -54887246516157, 2, 2, 10000000000, 109815618},
        {65537, 17, 226725843836301, 1, 2, 1000000000000, 3459541392},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.a0 << " x + " << c.a1 << " y = " << c.side << ", u " << c.u);
        TempDir dir;
        testsupport::write_file(dir.path() + "/p.mps", two_integer_equality(c.a0, c.a1, c.side, c.c0, c.c1, c.u));
        const RunResult r = solve_mps(dir, dir.path() + "/p.mps", "maxtim = 60");
        const std::string sol = testsupport::read_file(dir.path() + "/genlp.sol");
        EXPECT_EQ(r.status, 0) << r.out;
        ASSERT_EQ(field(sol, "STATUS"), "OPTIMAL") << sol;
        const double v0 = variable_value(sol, "y[X0]"), v1 = variable_value(sol, "y[X1]");
        ASSERT_TRUE(std::isfinite(v0) && std::isfinite(v1)) << sol;
        const int64_t x0 = static_cast<int64_t>(v0), x1 = static_cast<int64_t>(v1);
        EXPECT_EQ(static_cast<double>(x0), v0);
        EXPECT_EQ(static_cast<double>(x1), v1);
        EXPECT_EQ(c.a0 * x0 + c.a1 * x1, c.side);
        EXPECT_EQ(c.c0 * x0 + c.c1 * x1, c.optimum);
    }
}

// Three general integers with bounds of 1e10 and both signs, two equalities
// and two inequalities; the optimum 10957323776 from the peer MIP solver,
// attained only at (-866290810, 6899864004, 4923750582). The search
// branches down to a node whose point lies on its new integer bounds.
TEST(GenlpMip, GeneralIntegersNearTenToTheTenAgainstThePeer) {
    TempDir dir;
    testsupport::write_file(dir.path() + "/p.mps", three_integers_model());
    const RunResult r = solve_mps(dir, dir.path() + "/p.mps", "maxtim = 60");
    const std::string sol = testsupport::read_file(dir.path() + "/genlp.sol");
    EXPECT_EQ(r.status, 0) << r.out;
    ASSERT_EQ(field(sol, "STATUS"), "OPTIMAL") << sol;
    const int64_t x0 = static_cast<int64_t>(variable_value(sol, "y[X0]"));
    const int64_t x1 = static_cast<int64_t>(variable_value(sol, "y[X1]"));
    const int64_t x2 = static_cast<int64_t>(variable_value(sol, "y[X2]"));
    EXPECT_LE(3 * x1 + 2 * x2, 30547093179);
    EXPECT_EQ(-2 * x0 - 5 * x1 + 2 * x2, -22919237236);
    EXPECT_LE(3 * x0 + 2 * x1 - x2, 6277104999);
    EXPECT_EQ(-2 * x0 - x2, -3191168962);
    EXPECT_EQ(x0 + x1 + x2, 10957323776);
    const double v = std::strtod(field(sol, "VALUE_OF_OBJECTIVE").c_str(), nullptr);
    EXPECT_NEAR(v, 10957323776.0, 1e-6 * 10957323776.0) << field(sol, "VALUE_OF_OBJECTIVE");
}

// ---- integer models with large values in every unit ----

// An all-integer model with integer data: rows "E", "L" or "G" over the
// columns, costs, bounds. Its MPS text multiplies the rows, their sides and
// the costs by `unit`.
struct IntModel {
    const char* what;
    std::vector<int64_t> cost, lo, up;
    struct Row {
        char type;
        std::vector<int64_t> a;
        int64_t rhs;
    };
    std::vector<Row> rows;
    int64_t optimum;  // from enumeration, the lattice of the equalities or the peer

    std::string mps(double unit) const {
        auto num = [](double v) {
            char b[40];
            std::snprintf(b, sizeof b, "%.17g", v);
            return std::string(b);
        };
        std::string rs, cs, rhs, bs;
        for (size_t i = 0; i < rows.size(); ++i)
            rs += std::string(" ") + rows[i].type + "  R" + std::to_string(i) + "\n";
        for (size_t j = 0; j < cost.size(); ++j) {
            const std::string c = "X" + std::to_string(j);
            cs += "    " + c + "  COST  " + num(unit * static_cast<double>(cost[j])) + "\n";
            for (size_t i = 0; i < rows.size(); ++i)
                if (rows[i].a[j] != 0)
                    cs += "    " + c + "  R" + std::to_string(i) + "  " +
                          num(unit * static_cast<double>(rows[i].a[j])) + "\n";
            bs += " LO BND  " + c + "  " + std::to_string(lo[j]) + "\n UP BND  " + c + "  " +
                  std::to_string(up[j]) + "\n";
        }
        for (size_t i = 0; i < rows.size(); ++i)
            rhs += "    RHS  R" + std::to_string(i) + "  " + num(unit * static_cast<double>(rows[i].rhs)) + "\n";
        return big_model(true, rs, cs, rhs, bs);
    }
    // The point holds every row and bound exactly.
    bool holds(const std::vector<int64_t>& x) const {
        for (size_t j = 0; j < x.size(); ++j)
            if (x[j] < lo[j] || x[j] > up[j]) return false;
        for (const Row& r : rows) {
            int64_t act = 0;
            for (size_t j = 0; j < x.size(); ++j) act += r.a[j] * x[j];
            if ((r.type == 'E' && act != r.rhs) || (r.type == 'L' && act > r.rhs) || (r.type == 'G' && act < r.rhs))
                return false;
        }
        return true;
    }
    int64_t value(const std::vector<int64_t>& x) const {
        int64_t v = 0;
        for (size_t j = 0; j < x.size(); ++j) v += cost[j] * x[j];
        return v;
    }
};

// min x0 s.t. 3 x0 + 7 x1 = u + 1, both in [0, u]: the least x0 >= 0 with
// 7 | u + 1 - 3 x0.
IntModel one_equality(int64_t u) {
    int64_t x = 0;
    while ((u + 1 - 3 * x) % 7 != 0) ++x;
    return {"3x + 7y = u + 1", {1, 0}, {0, 0}, {u, u}, {{'E', {3, 7}, u + 1}}, x};
}

// max v.x s.t. w.x <= cap, three general integers in [0, 1000]: the
// optimum by enumeration of the first two counts (the third takes what
// room is left, every value being positive).
IntModel knapsack(int64_t base) {
    const std::vector<int64_t> w = {base - 63, base + 7, base + 123}, v = {base - 59, base + 13, base + 127};
    const int64_t cap = 1000 * base + 12345;
    int64_t best = 0;
    for (int64_t a = 0; a <= 1000; ++a)
        for (int64_t b = 0; b <= 1000 && w[0] * a + w[1] * b <= cap; ++b) {
            const int64_t c = std::min<int64_t>(1000, (cap - w[0] * a - w[1] * b) / w[2]);
            best = std::max(best, v[0] * a + v[1] * b + v[2] * c);
        }
    return {"knapsack", {-v[0], -v[1], -v[2]}, {0, 0, 0}, {1000, 1000, 1000}, {{'L', w, cap}}, -best};
}

// Two equalities in three integers: their integer points are x0 + t d, d the
// primitive cross product of the rows; the optimum lies at an end of t's
// range within the bounds.
IntModel two_equalities(const char* what, std::vector<int64_t> a1, std::vector<int64_t> a2,
                        std::vector<int64_t> x0, std::vector<int64_t> lo, std::vector<int64_t> up,
                        std::vector<int64_t> c) {
    std::vector<int64_t> d = {a1[1] * a2[2] - a1[2] * a2[1], a1[2] * a2[0] - a1[0] * a2[2],
                              a1[0] * a2[1] - a1[1] * a2[0]};
    int64_t g = 0;
    for (int64_t e : d) g = std::gcd(g, e);
    for (int64_t& e : d) e /= g;
    auto fdiv = [](int64_t p, int64_t q) { return p / q - ((p % q != 0) && ((p < 0) != (q < 0))); };
    int64_t tlo = INT64_MIN / 4, thi = INT64_MAX / 4;
    for (int j = 0; j < 3; ++j) {
        if (d[j] > 0) {
            tlo = std::max(tlo, -fdiv(x0[j] - lo[j], d[j]));
            thi = std::min(thi, fdiv(up[j] - x0[j], d[j]));
        } else if (d[j] < 0) {
            tlo = std::max(tlo, -fdiv(up[j] - x0[j], -d[j]));
            thi = std::min(thi, fdiv(x0[j] - lo[j], -d[j]));
        }
    }
    const int64_t cd = c[0] * d[0] + c[1] * d[1] + c[2] * d[2];
    const int64_t t = cd < 0 ? thi : tlo;
    std::vector<int64_t> x(3);
    int64_t best = 0;
    for (int j = 0; j < 3; ++j) {
        x[j] = x0[j] + t * d[j];
        best += c[j] * x[j];
    }
    auto side = [&](const std::vector<int64_t>& a) { return a[0] * x0[0] + a[1] * x0[1] + a[2] * x0[2]; };
    IntModel m{what, c, lo, up, {{'E', a1, side(a1)}, {'E', a2, side(a2)}}, best};
    EXPECT_TRUE(m.holds(x)) << what;
    return m;
}

// One run of the model in the unit: the status word, and when OPTIMAL the
// checks of the answer: the unit times the optimum, and the point read back
// from genlp.sol holds every row in integer arithmetic with the optimum's
// value. An answer that is not OPTIMAL must not claim a value either way.
std::string run_in_unit(const IntModel& m, double unit) {
    SCOPED_TRACE(testing::Message() << m.what << ", optimum " << m.optimum << ", unit " << unit);
    TempDir dir;
    testsupport::write_file(dir.path() + "/p.mps", m.mps(unit));
    const RunResult r = solve_mps(dir, dir.path() + "/p.mps", "maxtim = 60");
    const std::string sol = testsupport::read_file(dir.path() + "/genlp.sol");
    const std::string status = field(sol, "STATUS");
    if (status != "OPTIMAL") {
        EXPECT_EQ(r.status, 1) << r.out;
        return status;
    }
    EXPECT_EQ(r.status, 0) << r.out;
    const double v = std::strtod(field(sol, "VALUE_OF_OBJECTIVE").c_str(), nullptr);
    const double want = unit * static_cast<double>(m.optimum);
    EXPECT_NEAR(v, want, 1e-9 * std::fabs(want) + 1e-12) << field(sol, "VALUE_OF_OBJECTIVE");
    std::vector<int64_t> x;
    for (size_t j = 0; j < m.cost.size(); ++j) {
        const double xj = variable_value(sol, "y[X" + std::to_string(j) + "]");
        EXPECT_EQ(xj, std::trunc(xj)) << sol;
        x.push_back(static_cast<int64_t>(xj));
    }
    EXPECT_TRUE(m.holds(x)) << sol;
    EXPECT_EQ(m.value(x), m.optimum) << sol;
    return status;
}

// The models of the last tests and more, each in units 1e-6..1e6 (rows,
// sides and costs multiplied): OPTIMAL at the unit times the optimum.
// 3x + 7y = 1e10 + 1 in units below one: the root's basic x lands 1.4e-8
// below its tightened bound 4, the rounding of a row whose terms are 1e7
// (the simplex must not call the node infeasible). The knapsack with
// weights near 1e12: a node LP holds the row to 1e-8 of its scaled size, 1e4
// of its integer units, so values within the integrality tolerance of
// integers round to points beyond the capacity (the search must split such
// nodes rather than take them as incumbents).
TEST(GenlpMip, LargeIntegerModelsInEveryUnitReachTheirOptimum) {
    std::vector<IntModel> models;
    for (int64_t u : {1000000LL, 100000000LL, 1000000000LL, 10000000000LL, 1000000000000LL})
        models.push_back(one_equality(u));
    // The peer's optimum (the three-integer model above).
    models.push_back({"three integers", {1, 1, 1}, {-10000000000, 0, 0}, {0, 10000000000, 10000000000},
                      {{'L', {0, 3, 2}, 30547093179},
                       {'E', {-2, -5, 2}, -22919237236},
                       {'L', {3, 2, -1}, 6277104999},
                       {'E', {-2, 0, -1}, -3191168962}},
                      10957323776});
    models.push_back(knapsack(1000000000));
    models.push_back(knapsack(1000000000000));
    models.push_back(two_equalities("equalities near 1e10", {5, -11, 13}, {-7, 3, 2},
                                    {1234567891, -2345678901, 987654321}, {-10000000000, -10000000000, -10000000000},
                                    {10000000000, 10000000000, 10000000000}, {1, 2, -1}));
    models.push_back(two_equalities("equalities near 1e12", {-4, 9, -6}, {3, 5, -8},
                                    {-123456789012, 345678901234, -567890123456}, {-1000000000000, 0, -1000000000000},
                                    {0, 1000000000000, 0}, {-3, 1, 2}));
    for (const IntModel& m : models)
        for (double unit : {1e-6, 1e-3, 1.0, 1e3, 1e6}) EXPECT_EQ(run_in_unit(m, unit), "OPTIMAL") << m.what << " " << unit;
}

// Integers a double holds exactly up to 2^53: max x with x <= 2^53 - 1 ends
// OPTIMAL at it; a bound past 2^53, or a row over integers spanning more
// than 2^53 units of its smallest coefficient (1e9 x + y = 1e17 + 3, whose
// side a double cannot even hold), ends with the numbered message, exit 1.
TEST(GenlpMip, IntegersBeyondTwoToTheFiftyThreeAreNeverOptimal) {
    const struct Case {
        const char* what;
        IntModel m;
        bool exact;
    } cases[] = {
        {"bound 2^53 - 1", {"", {-1}, {0}, {9007199254740991}, {{'L', {1}, 9007199254740991}}, -9007199254740991}, true},
        {"bound 2^53 + 2", {"", {-1}, {0}, {9007199254740994}, {{'L', {1}, 9007199254740994}}, -9007199254740994}, false},
        {"row beyond 2^53", {"", {0, 1}, {0, 0}, {100000000, 10}, {{'E', {1000000000, 1}, 100000000000000003}}, 3},
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        testsupport::write_file(dir.path() + "/p.mps", c.m.mps(1.0));
        const RunResult r = solve_mps(dir, dir.path() + "/p.mps", "");
        const std::string sol = testsupport::read_file(dir.path() + "/genlp.sol");
        if (c.exact) {
            EXPECT_EQ(r.status, 0) << r.out;
            EXPECT_EQ(field(sol, "STATUS"), "OPTIMAL");
            EXPECT_EQ(field(sol, "VALUE_OF_OBJECTIVE"), "-9007199254740991");
            continue;
        }
        EXPECT_EQ(r.status, 1) << r.out;
        EXPECT_NE(field(sol, "STATUS"), "OPTIMAL");
        EXPECT_NE(r.out.find("<<KELVO 132>> integers beyond 2^53 in the data (result not proved)."), std::string::npos)
            << r.out;
    }
}

// ---- tree save and replay, and the stop at the first pump incumbent ----


// The settings file in its key order up to trSave_, defaults but for `set`.
std::string ip_param(const std::map<std::string, std::string>& set) {
    static const char* const keys[][2] = {
        {"nincMax_", "0"},    {"nsort_", "10"},      {"nsearch_", "500"},   {"itrMod_", "5"},
        {"itrSep_", "2"},     {"qimp_", "1"},        {"bstr_", "5"},        {"wl_", "2.0"},
        {"wu_", "1.0"},       {"gcheck_", "1"},      {"pres_mode", "1"},    {"cutMode_", "2"},
        {"fpMode_", "0"},     {"fpRmax_", "200"},    {"fpTmax_", "-200.0"}, {"fpMix_", "0"},
        {"fpMixRi_", "1.0"},  {"fpMixRd_", "0.95"},  {"fpNprint_", "10"},   {"fpNmax_", "0"},
        {"fpNmax1_", "0"},    {"fpNmax2_", "0"},     {"fpTmaxi_", "0"},     {"fpTmaxd_", "10.0"},
        {"fpImaxi_", "0"},    {"fpImaxd_", "1.0"},   {"fpPmax_", "-1000"},  {"printMode_", "0"},
        {"printFreq_", "100"}, {"repFreqN_", "10"},  {"repFreqT_", "3.0"},  {"trLoad_", "0"},
        {"trSave_", "0"}};
    std::string text;
    for (const auto& k : keys) {
        const auto it = set.find(k[0]);
        text += std::string(k[0]) + " = " + (it == set.end() ? k[1] : it->second) + ";\n";
    }
    return text;
}

struct BbRun {
    RunResult r;
    std::string sol;
};

// An instance by branch and bound in dir with the given settings.
BbRun run_with(const TempDir& dir, const std::string& name, const std::map<std::string, std::string>& set) {
    if (testsupport::read_file(dir.path() + "/model.dat").empty()) {
        const RunResult c = testsupport::run_in(
            dir.path(), std::string(MPS2DAT_BIN) + " '" + kMiplib + "/" + name + ".mps.gz' model.dat");
        EXPECT_EQ(c.status, 0) << c.err;
    }
    testsupport::write_file(dir.path() + "/kelvo.prm", "begin\nmeth: simplex\nend\n");
    testsupport::write_file(dir.path() + "/ip_param.cc", ip_param(set));
    std::remove((dir.path() + "/genlp.sol").c_str());
    BbRun run;
    run.r = testsupport::run_in(dir.path(), std::string(GENLP_BIN) + " model.dat");
    run.sol = testsupport::read_file(dir.path() + "/genlp.sol");
    return run;
}

// The entries of a "Vi( cap, count )" file.
std::vector<int> int_vector(const std::string& text) {
    std::istringstream in(text);
    std::string header;
    std::getline(in, header);
    EXPECT_EQ(header.rfind("Vi( ", 0), 0u) << header;
    std::vector<int> v;
    int x;
    while (in >> x) v.push_back(x);
    return v;
}

std::string vector_file(const std::vector<int>& v) {
    std::string text = "Vi( " + std::to_string(v.size()) + ", " + std::to_string(v.size()) + " )\n";
    for (int x : v) text += std::to_string(x) + "\n";
    return text;
}

// The saved state of the last incumbent as values: an integral node holds
// code 5 for a binary at 0 and 6 for one at 1.
std::vector<int> saved_values(const TempDir& dir) {
    std::vector<int> v = int_vector(testsupport::read_file(dir.path() + "/mip.out"));
    for (int& x : v) {
        EXPECT_TRUE(x == 5 || x == 6) << x;
        x = x == 6 ? 1 : 0;
    }
    return v;
}

TEST(GenlpTreeFiles, SavedIncumbentReplaysToTheOptimum) {
    TempDir dir;
    const BbRun saved = run_with(dir, "p0033", {{"trSave_", "1"}});
    ASSERT_EQ(saved.r.status, 0) << saved.r.out;
    EXPECT_EQ(field(saved.sol, "VALUE_OF_OBJECTIVE"), "3089");
    const std::vector<int> values = saved_values(dir);
    ASSERT_EQ(values.size(), 33u);

    testsupport::write_file(dir.path() + "/mip.in", vector_file(values));
    const BbRun replay = run_with(dir, "p0033", {{"trLoad_", "1"}});
    EXPECT_EQ(replay.r.status, 0) << replay.r.out;
    EXPECT_EQ(field(replay.sol, "STATUS"), "OPTIMAL");
    EXPECT_EQ(field(replay.sol, "VALUE_OF_OBJECTIVE"), "3089");
    EXPECT_EQ(replay.r.out.find("stop -"), std::string::npos) << replay.r.out;
    // The two children of a division are disjoint: never both hold the state.
    EXPECT_EQ(replay.r.out.find("trDiv"), std::string::npos) << replay.r.out;
}

std::vector<int> with_entry(std::vector<int> v, size_t k, int value) {
    v.at(k) = value;
    return v;
}

TEST(GenlpTreeFiles, ReplayFailuresStopTheRun) {
    TempDir dir;
    // A feasible state worse than the optimum: the first incumbent.
    const BbRun first = run_with(dir, "p0033", {{"trSave_", "1"}, {"nincMax_", "1"}});
    ASSERT_EQ(first.r.status, 0) << first.r.out;
    const std::vector<int> worse = saved_values(dir);
    ASSERT_EQ(worse.size(), 33u);
    ASSERT_NE(field(first.sol, "VALUE_OF_OBJECTIVE"), "3089");

    const std::string replays = "; trLoad_ = 1 of ip_param.cc replays it.\n";
    struct Case {
        const char* what;
        std::string file;      // "" : no mip.in; "/": a directory
        std::string expected;  // in the output
    } cases[] = {
        {"wrong count", "Vi( 3, 3 )\n0\n1\n0\n", "<<PARAMETER 5>> mip.in:1: 3 values for 33 discrete columns.\n"},
        // Entries outside a binary's range, named with their line.
        {"saved codes read as values", vector_file(std::vector<int>(33, 5)),
         "<<PARAMETER 5>> mip.in:2: entry 1 (5) lies outside the range of its discrete column" + replays},
        {"a binary at 2", vector_file(with_entry(worse, 4, 2)),
         "<<PARAMETER 5>> mip.in:6: entry 5 (2) lies outside the range of its discrete column" + replays},
        {"a binary at -1", vector_file(with_entry(worse, 32, -1)),
         "<<PARAMETER 5>> mip.in:34: entry 33 (-1) lies outside the range of its discrete column" + replays},
        // Values in range that are no point of the LP: a fault of the file, named.
        {"every value 1", vector_file(std::vector<int>(33, 1)),
         "<<PARAMETER 5>> mip.in:1: the loaded values are no point of the problem's LP"},
        {"state lost by the search", vector_file(worse), ">> stop - trLost.\n"},
        // The replay file is named with its place and the setting that reads it.
        {"no file", "", "<<PARAMETER 5>> mip.in:0: cannot open (No such file or directory)" + replays},
        {"a directory", "/", "<<PARAMETER 5>> mip.in:0: is a directory" + replays},
        {"entry that is no integer", "Vi( 33, 33 )\n0\n1\nx\n", "<<PARAMETER 5>> mip.in:4: entry 3 \"x\" is not a 32-bit integer" + replays},
        {"no entries", "Vi( 0, 0 )\n", "<<PARAMETER 5>> mip.in:1: no entries" + replays},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string in = dir.path() + "/mip.in";
        std::remove(in.c_str());
        if (c.file == "/")
            ASSERT_EQ(::mkdir(in.c_str(), 0700), 0);
        else if (!c.file.empty())
            testsupport::write_file(in, c.file);
        const BbRun r = run_with(dir, "p0033", {{"trLoad_", "1"}});
        if (c.file == "/") ::rmdir(in.c_str());
        EXPECT_EQ(r.r.status, 1) << r.r.out;
        EXPECT_NE(r.r.out.find(c.expected), std::string::npos) << r.r.out;
        EXPECT_NE(field(r.sol, "STATUS"), "OPTIMAL");
    }
}

// A general integer's entry beyond its column's bound is no state of the
// problem, and one beyond 2^31 (the optimum's x1 = 6899864004) does not fit
// the file's 32-bit entries: both are the loader's stop with the entry's
// line.
TEST(GenlpTreeFiles, ReplayEntriesOfGeneralIntegersOutOfReachStopTheRun) {
    TempDir dir;
    testsupport::write_file(dir.path() + "/p.mps", three_integers_model());
    const RunResult c = testsupport::run_in(dir.path(), std::string(MPS2DAT_BIN) + " p.mps model.dat");
    ASSERT_EQ(c.status, 0) << c.err;
    const struct Case {
        const char* what;
        std::string file;
        std::string expected;
    } cases[] = {
        // The first column's upper bound is 0.
        {"beyond the bound", vector_file({5, 689986400, 492375058}),
         "<<PARAMETER 5>> mip.in:2: entry 1 (5) lies outside the range of its discrete column; trLoad_ = 1 of "
         "ip_param.cc replays it."},
        {"beyond 2^31", "Vi( 3, 3 )\n-866290810\n6899864004\n4923750582\n",
         "<<PARAMETER 5>> mip.in:3: entry 2 \"6899864004\" is not a 32-bit integer (entries are 32-bit: a value "
         "beyond 2^31 cannot be replayed); trLoad_ = 1 of ip_param.cc replays it."},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        testsupport::write_file(dir.path() + "/mip.in", k.file);
        const BbRun r = run_with(dir, "", {{"trLoad_", "1"}});
        EXPECT_EQ(r.r.status, 1) << r.r.out;
        EXPECT_NE(r.r.out.find(k.expected), std::string::npos) << r.r.out;
        EXPECT_NE(field(r.sol, "STATUS"), "OPTIMAL");
    }
}

// A model whose root LP is integral is solved without branching; its
// replay entries are still checked: a binary's entry 99 stops the run,
// named with its line, where it ended OPTIMAL before.
TEST(GenlpTreeFiles, ReplayEntriesAreCheckedWhenTheRootIsIntegral) {
    TempDir dir;
    // min -4a - 6b - c, 2a + 3b + c <= 9, binaries: the root LP is a = b = c = 1.
    testsupport::write_file(dir.path() + "/p.mps",
                            big_model(true, " L  R1\n",
                                      "    A         COST        -4           R1          2\n"
                                      "    B         COST        -6           R1          3\n"
                                      "    C         COST        -1           R1          1\n",
                                      "    RHS       R1          9\n",
                                      " UP BND       A           1\n UP BND       B           1\n"
                                      " UP BND       C           1\n"));
    const RunResult c = testsupport::run_in(dir.path(), std::string(MPS2DAT_BIN) + " p.mps model.dat");
    ASSERT_EQ(c.status, 0) << c.err;
    const BbRun plain = run_with(dir, "", {});
    EXPECT_EQ(plain.r.status, 0) << plain.r.out;
    EXPECT_EQ(field(plain.sol, "VALUE_OF_OBJECTIVE"), "-11");
    testsupport::write_file(dir.path() + "/mip.in", "Vi( 3, 3 )\n1\n99\n0\n");
    const BbRun r = run_with(dir, "", {{"trLoad_", "1"}});
    EXPECT_EQ(r.r.status, 1) << r.r.out;
    EXPECT_NE(r.r.out.find("<<PARAMETER 5>> mip.in:3: entry 2 (99) lies outside the range of its discrete column"),
              std::string::npos)
        << r.r.out;
    EXPECT_NE(field(r.sol, "STATUS"), "OPTIMAL");
}

// With a negative print mode the search ends at the pump's first incumbent:
// a stop with that incumbent found, never a proven optimum unless it is
// one. The pump's incumbent is saved like any other: the saved state is a
// point of the instance with the reported value.
TEST(GenlpPump, FirstPumpIncumbentEndsTheSearchUnprovenAndIsSaved) {
    for (const Instance& c : {Instance{"lseu", 1120.0}, Instance{"p0201", 7615.0}}) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const BbRun r = run_with(dir, c.name,
                               {{"fpMode_", "2"}, {"fpNmax_", "-1"}, {"fpNmax1_", "-1"},
                                {"fpNmax2_", "-1"}, {"fpNprint_", "-1"}, {"printMode_", "-1"},
                                {"trSave_", "1"}});
        EXPECT_NE(r.r.out.find("(by FP)"), std::string::npos) << r.r.out;
        const double v = std::strtod(field(r.sol, "VALUE_OF_OBJECTIVE").c_str(), nullptr);
        EXPECT_GE(v, c.optimum - 1e-6 * c.optimum);
        if (v > c.optimum + 1e-6 * c.optimum) {
            EXPECT_NE(field(r.sol, "STATUS"), "OPTIMAL") << r.sol;
            // The user's stop, not the incumbent count limit nobody set.
            EXPECT_NE(r.r.out.find("<<KELVO 31>> B&B terminated by user (with feas.sol.)."), std::string::npos)
                << r.r.out;
            EXPECT_EQ(r.r.out.find("<<KELVO 37>>"), std::string::npos) << r.r.out;
        }

        mpsread::Problem p;
        std::string error;
        ASSERT_TRUE(mpsread::read_mps(kMiplib + "/" + c.name + ".mps.gz", p, &error)) << error;
        const std::vector<int> x = saved_values(dir);
        ASSERT_EQ(static_cast<int>(x.size()), p.cols());
        // All columns are binary: the catalogue holds them in column order.
        double obj = p.objConstant;
        for (int j = 0; j < p.cols(); ++j) obj += p.cost[j] * x[j];
        EXPECT_NEAR(obj, v, 1e-9 * std::fabs(v));
        std::vector<double> act(p.rows(), 0.0);
        for (const auto& t : p.A) act[t.row] += t.value * x[t.col];
        for (int i = 0; i < p.rows(); ++i) {
            EXPECT_GE(act[i], p.rowLower[i] - 1e-9) << i;
            EXPECT_LE(act[i], p.rowUpper[i] + 1e-9) << i;
        }
    }
}

// The incumbent count limit keeps its own message (a warning).
TEST(GenlpPump, IncumbentCountLimitKeepsItsMessage) {
    TempDir dir;
    const BbRun r = run_with(dir, "p0033", {{"nincMax_", "1"}});
    EXPECT_EQ(r.r.status, 0) << r.r.out;
    EXPECT_NE(r.r.out.find("<<KELVO 37>> B&B terminated with given # of feas.sol."), std::string::npos) << r.r.out;
    EXPECT_NE(field(r.sol, "STATUS"), "OPTIMAL");
}

// A state saved by a search with the pump replays through the same search:
// the pump's incumbent has no node of its own, and its point holding the
// loaded state keeps the replay going to the optimum.
TEST(GenlpTreeFiles, PumpIncumbentHoldsTheReplayedState) {
    const std::map<std::string, std::string> pump = {{"fpMode_", "2"},  {"fpNprint_", "-1"}, {"fpNmax_", "-1"},
                                                     {"fpNmax1_", "-1"}, {"fpNmax2_", "-1"},  {"printMode_", "1"}};
    TempDir dir;
    std::map<std::string, std::string> save = pump;
    save["trSave_"] = "1";
    const BbRun saved = run_with(dir, "p0033", save);
    ASSERT_EQ(saved.r.status, 0) << saved.r.out;
    EXPECT_EQ(field(saved.sol, "VALUE_OF_OBJECTIVE"), "3089");
    const std::vector<int> values = saved_values(dir);
    ASSERT_EQ(values.size(), 33u);

    testsupport::write_file(dir.path() + "/mip.in", vector_file(values));
    std::map<std::string, std::string> load = pump;
    load["trLoad_"] = "1";
    const BbRun replay = run_with(dir, "p0033", load);
    EXPECT_EQ(replay.r.status, 0) << replay.r.out;
    EXPECT_EQ(field(replay.sol, "STATUS"), "OPTIMAL");
    EXPECT_EQ(field(replay.sol, "VALUE_OF_OBJECTIVE"), "3089");
    EXPECT_NE(replay.r.out.find("(by FP)"), std::string::npos) << replay.r.out;
    EXPECT_EQ(replay.r.out.find("stop -"), std::string::npos) << replay.r.out;
}

}  // namespace
