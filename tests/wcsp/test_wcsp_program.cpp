// The tarnel2 program solved by the weighted-CSP method, run as a
// subprocess in a scratch directory with its own parameter file.
#include <gtest/gtest.h>

#include <map>
#include <regex>
#include <string>

#include "support/test_support.h"

namespace {

const std::string kBin = TARNEL2_BIN;
const std::string kExamples = std::string(KELVO_SOURCE_DIR) + "/examples";

// cost[i j] of a data file.
std::map<std::pair<std::string, std::string>, int> costs(const std::string& data) {
    std::map<std::pair<std::string, std::string>, int> c;
    const std::regex entry(R"(\[(\w+) (\w+)\]\s+(\d+))");
    for (auto it = std::sregex_iterator(data.begin(), data.end(), entry); it != std::sregex_iterator(); ++it)
        c[{(*it)[1].str(), (*it)[2].str()}] = std::stoi((*it)[3].str());
    return c;
}

// Values of the variables x[..] and y[..] in a solution file.
std::map<std::string, double> values(const std::string& sol, char name) {
    std::map<std::string, double> v;
    const std::regex line(std::string(R"(V#\s+\d+\s+)") + name + R"(\[(\w+)\]\s+(\S+))");
    for (auto it = std::sregex_iterator(sol.begin(), sol.end(), line); it != std::sregex_iterator(); ++it)
        v[(*it)[1].str()] = std::stod((*it)[2].str());
    return v;
}

std::string field(const std::string& sol, const std::string& key) {
    const std::regex line(key + R"(\s+(\S+))");
    std::smatch m;
    return std::regex_search(sol, m, line) ? m[1].str() : std::string();
}

// The small example under an iteration limit: the best product over the
// assignments that meet every row, and the objective's penalty row alone.
TEST(WcspProgram, SmallExampleReachesTheBestFeasibleProduct) {
    testsupport::TempDir tmp;
    testsupport::write_file(tmp.path() + "/kelvo.prm", "begin\nmeth: wcsp\ncrit: maxitn = 2000\nend\n");
    auto r = testsupport::run_in(tmp.path(), "'" + kBin + "' '" + kExamples + "/small.dat'");
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string sol = testsupport::read_file(tmp.path() + "/tarnel2.sol");
    EXPECT_EQ(field(sol, "TERMINATE_REASON"), "End_by_Iteration_limit");

    const auto cost = costs(testsupport::read_file(kExamples + "/small.dat"));
    const auto x = values(sol, 'x');
    const auto y = values(sol, 'y');
    ASSERT_EQ(x.size(), 3u);
    ASSERT_EQ(y.size(), 2u);
    auto feasible = [&](const std::map<std::string, double>& xs, const std::map<std::string, double>& ys) {
        double sx = 0, sy = 0;
        for (const auto& e : xs) sx += e.second;
        for (const auto& e : ys) sy += e.second;
        if (sx < 1 || sy < 1) return -1.0;
        for (const auto& c : cost)
            if (c.second + xs.at(c.first.first) + ys.at(c.first.second) == 3.0) return -1.0;
        return sx * sy;
    };
    const double got = feasible(x, y);
    ASSERT_GE(got, 0.0) << sol;
    // Every assignment of the five binaries.
    double best = -1.0;
    for (int bits = 0; bits < 32; ++bits) {
        std::map<std::string, double> xs, ys;
        int b = 0;
        for (const auto& e : x) xs[e.first] = (bits >> b++) & 1;
        for (const auto& e : y) ys[e.first] = (bits >> b++) & 1;
        best = std::max(best, feasible(xs, ys));
    }
    EXPECT_EQ(got, best);
    EXPECT_EQ(field(sol, "VALUE_OF_OBJECTIVE"), std::to_string(static_cast<int>(best)));

    const size_t at = sol.find("%% WCSP_PENALTY");
    ASSERT_NE(at, std::string::npos);
    const std::string table = sol.substr(at, sol.find("%% FUNCTIONS", at) - at);
    const std::regex row(R"(\nF#\s+\d+\s+(\S+)\s+(\S+)\s+(\d+)\s+>=\s+80000)");
    std::smatch m;
    ASSERT_TRUE(std::regex_search(table, m, row)) << table;
    EXPECT_EQ(m[1].str(), "地点数");
    EXPECT_EQ(m[2].str(), "SOFT");
    EXPECT_EQ(m[3].str(), std::to_string(static_cast<int>(best)));
    size_t rows = 0;
    for (size_t p = table.find("\nF#"); p != std::string::npos; p = table.find("\nF#", p + 1)) ++rows;
    EXPECT_EQ(rows, 1u) << table;
}

// The README's main job: the example data with no parameter file (automatic
// choice, the model's own 600 s limit). Seconds, not milliseconds: disabled
// by default; run with --gtest_also_run_disabled_tests.
TEST(WcspProgram, DISABLED_ExampleDataReachesTheTarget) {
    testsupport::TempDir tmp;
    auto r = testsupport::run_in(tmp.path(), "'" + kBin + "' '" + kExamples + "/tarnel2.dat'");
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string sol = testsupport::read_file(tmp.path() + "/tarnel2.sol");
    EXPECT_EQ(field(sol, "TERMINATE_REASON"), "All_constraints_satisfied");
    const auto cost = costs(testsupport::read_file(kExamples + "/tarnel2.dat"));
    const auto x = values(sol, 'x');
    const auto y = values(sol, 'y');
    double sx = 0, sy = 0;
    for (const auto& e : x) sx += e.second;
    for (const auto& e : y) sy += e.second;
    EXPECT_GE(sx * sy, 80000.0);
    int violated = 0;
    for (const auto& c : cost)
        if (c.second + x.at(c.first.first) + y.at(c.first.second) == 3.0) ++violated;
    EXPECT_EQ(violated, 0);
    std::printf("tarnel2.dat: objective %s, %s\n", field(sol, "VALUE_OF_OBJECTIVE").c_str(),
                field(sol, "ELAPSED_TIME\\(sec\\.\\)").c_str());
}

}  // namespace
