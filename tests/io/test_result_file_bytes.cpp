// The result file of the small example, byte for byte: the program run as a
// subprocess with an iteration limit so that the search ends the same way on
// every machine; only the elapsed time is masked.
#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <string>

#include "support/test_support.h"

namespace {

std::string maskTimes(const std::string& text) {
    static const std::regex elapsed(R"((ELAPSED_TIME\(sec\.\) +)[0-9.]+)");
    return std::regex_replace(text, elapsed, "$1<time>");
}

TEST(ResultFileBytes, SmallExampleIsPinned) {
    testsupport::TempDir tmp;
    {
        std::ofstream prm(tmp.path() + "/kelvo.prm");
        prm << "begin\nmeth: wcsp\ncrit: maxitn = 2000\nend\n";
    }
    // Run on a copy in the working directory: the file names the data read.
    const std::string data = std::string(KELVO_SOURCE_DIR) + "/examples/small.dat";
    testsupport::write_file(tmp.path() + "/small.dat", testsupport::read_file(data));
    auto r = testsupport::run_in(tmp.path(), "'" + std::string(TARNEL2_BIN) + "' small.dat");
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string got = testsupport::read_file(tmp.path() + "/tarnel2.sol");
    const std::string want = testsupport::read_file(std::string(KELVO_TEST_DATA_DIR) + "/small_example.sol.expected");
    ASSERT_FALSE(want.empty());
    // The mask must have found the time field in both.
    EXPECT_NE(maskTimes(want), want);
    EXPECT_EQ(maskTimes(got), maskTimes(want));
}

}  // namespace
