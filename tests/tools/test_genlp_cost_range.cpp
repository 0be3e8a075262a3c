// Costs many orders of magnitude apart (a big penalty beside unit costs),
// written as MPS, converted by mps2dat and solved by genlp under the simplex,
// the active-set method and the SQP methods, against optima worked out by
// hand; the result file's multipliers are checked against the MPS source.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "support/test_support.h"
#include "tools/kkt_check.h"
#include "tools/mps_read.h"

namespace {

using testsupport::RunResult;
using testsupport::TempDir;

std::string num(double v) {
    char b[40];
    std::snprintf(b, sizeof b, "%.17g", v);
    return b;
}

// min cy y + cx x + m s, x + y + s >= 2, x, y, s >= 0.
std::string penalty_mps(double cy, double cx, double m) {
    return "NAME          BM\nROWS\n N  obj\n G  c1\nCOLUMNS\n"
           "    y         obj       " + num(cy) + "   c1   1\n"
           "    x         obj       " + num(cx) + "   c1   1\n"
           "    s         obj       " + num(m) + "   c1   1\n"
           "RHS\n    RHS       c1        2\nENDATA\n";
}

// sense * (c x - 2 y) minimised (sense -1: max -c x + 2 y), x + y <= 4,
// 0 <= x, y <= 3.
std::string two_column_mps(double c, int sense) {
    return std::string("NAME          CX\n") + (sense < 0 ? "OBJSENSE\n    MAX\n" : "") +
           "ROWS\n N  obj\n L  r1\nCOLUMNS\n"
           "    x         obj       " + num(sense * c) + "   r1   1\n"
           "    y         obj       " + num(sense * -2.0) + "   r1   1\n"
           "RHS\n    RHS       r1        4\nBOUNDS\n UP BND       x         3\n UP BND       y         3\nENDATA\n";
}

// The same with the objective constant k (the RHS of the objective row is -k).
std::string two_column_mps(double c, int sense, double k) {
    std::string mps = two_column_mps(c, sense);
    const std::string rhs = "    RHS       r1        4\n";
    return mps.replace(mps.find(rhs), rhs.size(), rhs + "    RHS       obj       " + num(-k) + "\n");
}

std::string line_value(const std::string& text, const std::string& key) {
    std::istringstream in(text);
    std::string line, word;
    while (std::getline(in, line))
        if (line.rfind(key + " ", 0) == 0) {
            std::istringstream w(line.substr(key.size()));
            w >> word;
            return word;
        }
    return "";
}

// The value of variable x[NAME] from its V# line; NaN when absent.
double variable_value(const std::string& sol, const std::string& name) {
    std::istringstream in(sol);
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("V#", 0) != 0) continue;
        std::istringstream w(line);
        std::string tag, index, var, value;
        w >> tag >> index >> var >> value;
        if (var == "x[" + name + "]") return std::stod(value);
    }
    return std::nan("");
}

struct Expect {
    double objective;
    std::vector<std::pair<std::string, double>> values;
};

void solve_and_check(const std::string& mps, const std::string& method, const Expect& e,
                     std::string* solOut = nullptr) {
    TempDir dir;
    testsupport::write_file(dir.path() + "/m.mps", mps);
    testsupport::write_file(dir.path() + "/kelvo.prm", "begin\nmeth: " + method + "\nend\n");
    const RunResult c = testsupport::run_in(dir.path(), std::string(MPS2DAT_BIN) + " m.mps m.dat");
    ASSERT_EQ(c.status, 0) << c.err;
    const RunResult r = testsupport::run_in(dir.path(), std::string(GENLP_BIN) + " m.dat");
    EXPECT_EQ(r.status, 0) << r.out;
    const std::string sol = testsupport::read_file(dir.path() + "/genlp.sol");
    if (solOut) *solOut = sol;
    EXPECT_EQ(line_value(sol, "STATUS"), "OPTIMAL") << r.out;
    const std::string obj = line_value(sol, "VALUE_OF_OBJECTIVE");
    ASSERT_FALSE(obj.empty()) << sol;
    EXPECT_NEAR(std::stod(obj), e.objective, 1e-9 * (1.0 + std::fabs(e.objective)));
    for (const auto& [name, value] : e.values) EXPECT_NEAR(variable_value(sol, name), value, 1e-9) << name;
    mpsread::Problem problem;
    std::string error;
    ASSERT_TRUE(mpsread::read_mps(dir.path() + "/m.mps", problem, &error)) << error;
    const kktcheck::Report k = kktcheck::check(problem, sol);
    EXPECT_TRUE(k.ok) << k.firstFault;
}

// Ratios of the largest to the smallest cost from 1e6 to 1e300 (and the
// largest double) for the simplex and the active-set method, to 1e50 for
// the SQP methods (whose penalty weights grow with the largest cost but
// stop far below 1e300); every optimum lies where the big cost is not paid.
TEST(GenlpCostRange, SmallCostsBesideABigOneReachTheExactOptimum) {
    const std::vector<double> wide = {1e6, 1e10, 1e12, 1e15, 1e50, 1e100, 1e200, 1e300};
    const std::vector<double> sqp = {1e6, 1e9, 1e12, 1e15, 1e20, 1e50};
    const struct {
        const char* method;
        const std::vector<double>& ratios;
        bool largestDouble;
    } runs[] = {{"simplex", wide, true}, {"asqp", wide, true}, {"lsqp", sqp, false}, {"tsqp", sqp, false}};
    for (const auto& run : runs) {
        const char* method = run.method;
        for (const double r : run.ratios) {
            SCOPED_TRACE(testing::Message() << method << " ratio " << r);
            // x costs 3 against y's 5 (or 3.1): x takes the whole row, 6.
            solve_and_check(penalty_mps(5.0, 3.0, 3.0 * r), method, {6.0, {{"x", 2.0}, {"y", 0.0}, {"s", 0.0}}});
            solve_and_check(penalty_mps(3.1, 3.0, 3.0 * r), method, {6.0, {{"x", 2.0}, {"y", 0.0}, {"s", 0.0}}});
            // y at its upper bound 3, x at 0: -6 (maximised: 6).
            solve_and_check(two_column_mps(2.0 * r, 1), method, {-6.0, {{"x", 0.0}, {"y", 3.0}}});
            solve_and_check(two_column_mps(2.0 * r, -1), method, {6.0, {{"x", 0.0}, {"y", 3.0}}});
        }
        if (!run.largestDouble) continue;
        SCOPED_TRACE(testing::Message() << method << " C = 1e308");
        solve_and_check(two_column_mps(1e308, 1), method, {-6.0, {{"x", 0.0}, {"y", 3.0}}});
    }
}

// min k (0.5 x + y + 10 s), x + y + s >= 3, y - x <= 1, x <= 2: by hand the
// vertex (2, 1, 0) with value 2k (at (1, 2) it would be 2.5k), whatever the
// common factor k of the costs. Costs far below one are costs all the same:
// none may be taken for zero (then every vertex would be optimal with 0).
TEST(GenlpCostRange, AllCostsScaledDownKeepTheirVertex) {
    auto mps = [](double k) {
        return "NAME          SMALL\nROWS\n N  obj\n G  c1\n L  c2\nCOLUMNS\n"
               "    x         obj       " + num(0.5 * k) + "   c1   1\n    x         c2   -1\n"
               "    y         obj       " + num(k) + "   c1   1\n    y         c2   1\n"
               "    s         obj       " + num(10.0 * k) + "   c1   1\n"
               "RHS\n    RHS       c1        3\n    RHS       c2        1\n"
               "BOUNDS\n UP BND       x         2\nENDATA\n";
    };
    for (const char* method : {"simplex", "asqp"})
        for (const double k : {1.0, 1e-12, 1e-16, 1e-17, 1e-50, 1e-100, 1e-200, 1e-300}) {
            SCOPED_TRACE(testing::Message() << method << " k = " << k);
            std::string sol;
            solve_and_check(mps(k), method, {2.0 * k, {{"x", 2.0}, {"y", 1.0}, {"s", 0.0}}}, &sol);
            const std::string obj = line_value(sol, "VALUE_OF_OBJECTIVE");
            ASSERT_FALSE(obj.empty()) << sol;
            EXPECT_NEAR(std::stod(obj) / k, 2.0, 1e-12) << obj;
        }
}

// The interior-point words on the same big-penalty model: their tolerances
// are absolute too, so an objective divided by its mean cost (3.3e11) would
// let them stop anywhere within 1e-8 of the penalty's scale. A run may fail
// honestly (exit 1, a numbered message); an OPTIMAL answer must be 6.
TEST(GenlpCostRange, InteriorPointWordsClaimNoOptimumTheSmallCostsWouldRefute) {
    for (const char* method : {"higher", "tipm", "lipm", "line", "trust", "bfgs", "lbfgs", "lepm", "tepm"}) {
        SCOPED_TRACE(method);
        TempDir dir;
        testsupport::write_file(dir.path() + "/m.mps", penalty_mps(5.0, 3.0, 1e12));
        testsupport::write_file(dir.path() + "/kelvo.prm", std::string("begin\nmeth: ") + method + "\nend\n");
        ASSERT_EQ(testsupport::run_in(dir.path(), std::string(MPS2DAT_BIN) + " m.mps m.dat").status, 0);
        const RunResult r = testsupport::run_in(dir.path(), std::string(GENLP_BIN) + " m.dat");
        const std::string sol = testsupport::read_file(dir.path() + "/genlp.sol");
        const std::string status = line_value(sol, "STATUS");
        ASSERT_FALSE(status.empty()) << r.out;
        if (status == "OPTIMAL") {
            EXPECT_EQ(r.status, 0);
            EXPECT_NEAR(std::stod(line_value(sol, "VALUE_OF_OBJECTIVE")), 6.0, 1e-4) << r.out;
        } else {
            EXPECT_EQ(r.status, 1) << r.out;
            EXPECT_NE(sol.find("<<KELVO"), std::string::npos) << sol;
        }
    }
}

// An objective above 1e49 is what the result record keeps as "no value": such
// an end is refused with message 130 (exit 1), never OPTIMAL without its
// value; at 1e49 and below the value is printed (clp: 1e49, -1e308, 1e40).
TEST(GenlpCostRange, ObjectiveAbove1e49EndsWithAMessage) {
    const struct {
        double constant;
        int sense;
        double objective;  // NaN: refused
    } cases[] = {
        {1e308, 1, std::nan("")}, {2e49, 1, std::nan("")}, {1e308, -1, std::nan("")},
        {1e49, 1, 1e49},          {-1e308, 1, -1e308},     {1e40, -1, 1e40},
    };
    for (const char* method : {"simplex", "asqp", "higher"}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(testing::Message() << method << " constant " << c.constant << " sense " << c.sense);
            TempDir dir;
            testsupport::write_file(dir.path() + "/m.mps", two_column_mps(2.0, c.sense, c.constant));
            testsupport::write_file(dir.path() + "/kelvo.prm", std::string("begin\nmeth: ") + method + "\nend\n");
            ASSERT_EQ(testsupport::run_in(dir.path(), std::string(MPS2DAT_BIN) + " m.mps m.dat").status, 0);
            const RunResult r = testsupport::run_in(dir.path(), std::string(GENLP_BIN) + " m.dat");
            const std::string sol = testsupport::read_file(dir.path() + "/genlp.sol");
            if (std::isnan(c.objective)) {
                EXPECT_EQ(r.status, 1) << r.out;
                EXPECT_EQ(line_value(sol, "STATUS"), "NON_OPTIMAL") << sol;
                EXPECT_NE(sol.find("<<KELVO 130>> objective value above 1e49"), std::string::npos) << sol;
                EXPECT_EQ(line_value(sol, "VALUE_OF_OBJECTIVE"), "") << sol;
            } else {
                EXPECT_EQ(r.status, 0) << r.out;
                EXPECT_EQ(line_value(sol, "STATUS"), "OPTIMAL") << sol;
                const std::string obj = line_value(sol, "VALUE_OF_OBJECTIVE");
                ASSERT_FALSE(obj.empty()) << sol;
                EXPECT_NEAR(std::stod(obj), c.objective, 1e-9 * std::fabs(c.objective));
            }
        }
    }
}

}  // namespace
