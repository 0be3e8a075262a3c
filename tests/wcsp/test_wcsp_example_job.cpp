// The README's main job: the tarnel2 program on the large example data,
// run as a subprocess in a scratch directory.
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

// The README's main job: the example data with no parameter file (automatic
// choice, the model's own 600 s limit): the planted solution's target is
// reached, every row holds.
TEST(WcspExampleJob, ExampleDataReachesTheTarget) {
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
