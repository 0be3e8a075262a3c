// The program in front-end mode: after the solve the model's variables and
// objective reach the front-end as name lists, whose values agree with the
// solution the program reports.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "support/test_support.h"

namespace {

const std::string kBin = TARNEL2_BIN;
const std::string kExamples = std::string(KELVO_SOURCE_DIR) + "/examples";

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}

// The first value column of every data row of a name list.
double sum_of_values(const std::vector<std::string>& lines) {
    double sum = 0;
    for (std::size_t k = 1; k < lines.size(); ++k) {
        const std::size_t comma = lines[k].find(',');
        sum += std::atof(lines[k].c_str() + comma + 1);
    }
    return sum;
}

TEST(DisplayProgram, FrontEndNameListsCarryTheSolution) {
    testsupport::TempDir tmp;
    const std::string dir = tmp.path();
    testsupport::write_file(dir + "/kelvo.prm", "begin\nmeth: wcsp\ncrit: maxitn = 200\nend\n");
    auto r = testsupport::run_in(dir, "PLX_FLAG=1 PLX_KELVO_RESULT_PATH=. PLX_KELVO_STOP_FLAG_FILE=./stop.flag "
                                      "PLX_KELVO_PROGRESS_FILE=./progress.txt '" +
                                          kBin + "' '" + kExamples + "/small.dat'");
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(r.err, "");

    // Integer variables: value, lower, upper and dual per element, in the
    // order of their index set.
    const auto x = lines_of(testsupport::read_file(dir + "/x.csv"));
    const auto y = lines_of(testsupport::read_file(dir + "/y.csv"));
    ASSERT_EQ(x.size(), 4u);
    ASSERT_EQ(y.size(), 3u);
    EXPECT_EQ(x[0], "i,x,lower,upper,dual");
    EXPECT_EQ(y[0], "j,y,lower,upper,dual");
    const char* cities[] = {"\"a\",", "\"b\",", "\"c\","};
    for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(x[k + 1].rfind(cities[k], 0), 0u) << x[k + 1];
        EXPECT_EQ(std::count(x[k + 1].begin(), x[k + 1].end(), ','), 4) << x[k + 1];
    }

    // The objective's list holds its value at the solution: the product of
    // the two sums, as the program reports it.
    const auto objective = lines_of(testsupport::read_file(dir + "/地点数.csv"));
    ASSERT_EQ(objective.size(), 2u);
    EXPECT_EQ(objective[0], "地点数");
    const double value = std::atof(objective[1].c_str());
    EXPECT_EQ(value, sum_of_values(x) * sum_of_values(y));
    const std::size_t at = r.out.find("VALUE_OF_OBJECTIVE");
    ASSERT_NE(at, std::string::npos);
    EXPECT_EQ(std::atof(r.out.c_str() + r.out.find_first_not_of(' ', at + 18)), value);
    EXPECT_GT(value, 0.0);
    // Sets, elements and (by default) parameters are not listed.
    for (const char* name : {"City", "City2", "i", "j", "cost"})
        EXPECT_NE(testsupport::run_in(dir, std::string("test -e ") + name + ".csv").status, 0) << name;
}

}  // namespace
