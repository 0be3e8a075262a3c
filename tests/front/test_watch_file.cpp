// The watch file on a bridge model: header, iteration lines with the
// model's own function values, the model's point left alone, the dormant
// state without a name and the fatal exits.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "../prep/bridge_run.h"
#include "front/watch_file.h"
#include "model/system.h"
#include "support/scratch_dir.h"

namespace {

using namespace bridgetest;

// watch_check leaves its results in these globals, and the test body compares them after run() has
// returned.
std::string g_out, g_file;
std::vector<std::vector<double>> g_want;  // per line: x then function values
std::vector<double> g_before, g_after;
std::vector<std::string> g_names;

std::string read_all(const char* path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

void watch_check(System* m) {
    System* const previous = current_system();
    set_current_system(m);
    g_before = model_point(m);
    g_names.clear();
    for (int i = 0; i < m->NumVars(); ++i) g_names.push_back(m->getVarName(i));
    for (int j = 0; j < m->NumFuncs(); ++j) g_names.push_back(m->getFuncName(j));
    const int n = m->NumVars();
    // The first point is 1.5 everywhere. The second differs per variable, -0.25, 0, 0.25 and so
    // on, so swapped columns would show up.
    std::vector<std::vector<double>> points{std::vector<double>(static_cast<size_t>(n), 1.5),
                                            std::vector<double>(static_cast<size_t>(n), 0.0)};
    for (int i = 0; i < n; ++i) points[1][static_cast<size_t>(i)] = 0.25 * (i + 1) - 0.5;
    // The expected function values at each point, set and restored here.
    g_want.clear();
    for (const std::vector<double>& x : points) {
        std::vector<double> row = x;
        for (int i = 0; i < n; ++i) m->setVarValue(i, x[static_cast<size_t>(i)]);
        for (int j = 0; j < m->NumFuncs(); ++j) row.push_back(model_value(m, j));
        g_want.push_back(row);
    }
    // The starting point goes back before the watch calls, so a difference between g_before and
    // g_after can only come from those calls.
    for (int i = 0; i < n; ++i) m->setVarValue(i, g_before[static_cast<size_t>(i)]);
    m->updateFuncValues();

    // Capture spans exwbgn to exwend because the test looks for a message from each of them.
    testing::internal::CaptureStdout();
    set_watch_file_name("w.csv");
    exwbgn();
    for (int k = 0; k < 2; ++k) {
        const int it = k + 1;
        exwtds(&it, &n, points[static_cast<size_t>(k)].data());
    }
    exwend();
    g_out = testing::internal::GetCapturedStdout();
    g_after = model_point(m);
    g_file = read_all("w.csv");
    // The name and the current system outlive this function, so both are put back for whatever
    // runs next.
    set_watch_file_name(nullptr);
    set_current_system(previous);
}

class WatchFile : public BridgeRun {
protected:
    void SetUp() override {
        BridgeRun::SetUp();
        ASSERT_TRUE(dir_.emplace("watchfile").ok());
    }
    void TearDown() override {
        // Released before the base teardown, the reverse of the order in SetUp.
        dir_.reset();
        BridgeRun::TearDown();
    }
    std::optional<ScratchDir> dir_;
};

TEST_F(WatchFile, HeaderAndLinesWithTheModelsValues) {
    run(System_bridge::Linear, watch_check);
    EXPECT_NE(g_out.find("watchFileOutput(exwbgn): Open file w.csv as watch file.\n"), std::string::npos) << g_out;
    EXPECT_NE(g_out.find("watchFileOutput(exwend):  Watch file w.csv created.\n"), std::string::npos) << g_out;
    std::istringstream lines(g_file);
    std::string header;
    std::getline(lines, header);
    // Variable names come first, then function names, the same order as the values in a g_want
    // row.
    std::string want = "\"itr.\"";
    for (const std::string& nm : g_names) want += ",\"" + nm + "\"";
    EXPECT_EQ(header, want);
    for (int k = 0; k < 2; ++k) {
        std::string line;
        ASSERT_TRUE(std::getline(lines, line));
        SCOPED_TRACE(line);
        EXPECT_EQ(line.substr(0, 2), std::to_string(k + 1) + ",");
        const size_t gap = line.find("  ,");
        ASSERT_NE(gap, std::string::npos);
        std::vector<double> got;
        // Each number is read from just after a comma, so the iteration number is skipped: "1,1.5"
        // gives got[0] = 1.5, which lines up with w[0].
        for (size_t p = line.find(','); p != std::string::npos; p = line.find(',', p + 1))
            got.push_back(std::strtod(line.c_str() + p + 1, nullptr));
        const std::vector<double>& w = g_want[static_cast<size_t>(k)];
        ASSERT_EQ(got.size(), w.size());
        // The tolerance is absolute near zero and relative for large values: 1e-9 for 0, about
        // 1e-6 for 1000.
        for (size_t i = 0; i < w.size(); ++i) EXPECT_NEAR(got[i], w[i], 1e-9 * (1 + std::fabs(w[i]))) << i;
        EXPECT_EQ(line.find(",", 0), 1u);
    }
    EXPECT_EQ(g_after, g_before);
}

TEST_F(WatchFile, DormantWithoutAName) {
    set_watch_file_name(nullptr);
    testing::internal::CaptureStdout();
    exwbgn();
    const int it = 1, n = 1;
    const double x = 2.0;
    exwtds(&it, &n, &x);
    exwend();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    // Silence on stdout would not prove that no file was made, so its existence is checked too.
    EXPECT_EQ(access("w.csv", F_OK), -1);
}

void unopenable() {
    set_watch_file_name("/nonexistent-dir/w.csv");
    exwbgn();
}

void too_many(System* m) {
    set_current_system(m);
    set_watch_file_name("w.csv");
    exwbgn();
    // One more entry than the model has variables. The vector really holds n values, so the size
    // itself must cause the exit.
    const int it = 1, n = m->NumVars() + 1;
    std::vector<double> x(static_cast<size_t>(n), 0.0);
    exwtds(&it, &n, x.data());
}

// EXPECT_EXIT runs each statement in a child process, so the names and system set there never
// reach this one. The empty pattern matches any error text, leaving exit status 1 as the
// condition.
TEST_F(WatchFile, UnopenableNameAndOversizedIterateEndTheRun) {
    EXPECT_EXIT(unopenable(), testing::ExitedWithCode(1), "");
    EXPECT_EXIT(run(System_bridge::Linear, too_many), testing::ExitedWithCode(1), "");
}

}  // namespace
