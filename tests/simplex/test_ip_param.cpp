// The branch-and-bound settings record and its file.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "simplex/ip_param.h"

namespace {

// The process id keeps test processes running side by side apart. Within one process the same tag
// gives the same path, so a later write replaces the earlier file.
std::string temp_path(const char* tag) {
    return ::testing::TempDir() + "ip_param_" + tag + "_" + std::to_string(getpid());
}

std::string write_temp(const char* tag, const std::string& text) {
    const std::string p = temp_path(tag);
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // file before the path is handed to a reader.
    std::ofstream(p) << text;
    return p;
}

std::string slurp(const std::string& p) {
    std::ifstream f(p);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

// All 49 keys in file order with values that differ from the defaults.
const char* kFullFile =
    "nincMax_ = 4;\nnsort_ = 11;\nnsearch_ = 501;\nitrMod_ = 6;\nitrSep_ = 3;\nqimp_ = 0;\n"
    "bstr_ = 7;\nwl_ = 2.5;\nwu_ = 1.5;\ngcheck_ = 0;\npres_mode = 2;\ncutMode_ = 3;\n"
    "fpMode_ = 2;\nfpRmax_ = 201;\nfpTmax_ = 5.5;\nfpMix_ = 1;\nfpMixRi_ = 0.5;\n"
    "fpMixRd_ = 0.9;\nfpNprint_ = 9;\nfpNmax_ = 1;\nfpNmax1_ = 2;\nfpNmax2_ = 3;\n"
    "fpTmaxi_ = 1;\nfpTmaxd_ = 11.0;\nfpImaxi_ = 1;\nfpImaxd_ = 2.0;\nfpPmax_ = 5;\n"
    "printMode_ = 1;\nprintFreq_ = 99;\nrepFreqN_ = 7;\nrepFreqT_ = 0.5;\ntrLoad_ = 1;\n"
    "trSave_ = 1;\ntolxDiv_ = 1e-6;\nnzMode_ = 0;\nnzTolx_ = 1e-9;\nlsMeth_ = -7;\n"
    "lsPres_ = 0;\nlsDmin_ = 2;\nlsDmax_ = 3;\nftMode_ = 0;\nftTolx_ = 1e-6;\nblMode_ = 3;\n"
    "blTolx_ = 1e8;\nhessMode_ = 1;\nmodiMode_ = 0;\nelimMode_ = 0;\nmksqMode_ = 0;\n"
    "juncMode_ = 1;\n";

TEST(IpParam, AbsentFileKeepsDefaults) {
    IpParam p;
    testing::internal::CaptureStdout();
    // An absent file is no error: load returns 0, prints nothing and leaves the defaults in place.
    EXPECT_EQ(p.load(temp_path("absent").c_str()), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(p.nincMax_, 0);
    EXPECT_EQ(p.nsort_, 10);
    EXPECT_EQ(p.nsearch_, 500);
    EXPECT_EQ(p.wl_, 2.0);
    EXPECT_EQ(p.fpTmax_, -200.0);
    EXPECT_EQ(p.repFreqT_, 3.0);
    EXPECT_EQ(p.blTolx_, 1e9);
    EXPECT_EQ(p.lsDmax_, -666);
    EXPECT_EQ(p.fpPmax_, -1000);
    EXPECT_EQ(p.juncMode_, 0);
}

TEST(IpParam, FirstLineOnly) {
    IpParam p, d;
    // A file may end after any complete line checked here: with one key given, load still returns
    // 1 and the later keys keep their defaults.
    const std::string path = write_temp("first", "nincMax_ = 3;\n");
    EXPECT_EQ(p.load(path.c_str()), 1);
    EXPECT_EQ(p.nincMax_, 3);
    p.nincMax_ = d.nincMax_;
    // The other keys keep their defaults.
    EXPECT_EQ(p.nsort_, d.nsort_);
    EXPECT_EQ(p.qimp_, d.qimp_);
    EXPECT_EQ(p.juncMode_, d.juncMode_);
    EXPECT_EQ(p.blTolx_, d.blTolx_);
    std::remove(path.c_str());
}

TEST(IpParam, FullFileInFileOrder) {
    IpParam p;
    const std::string path = write_temp("full", kFullFile);
    ASSERT_EQ(p.load(path.c_str()), 1);
    EXPECT_EQ(p.nincMax_, 4);
    EXPECT_EQ(p.qimp_, 0);  // sixth line, before bstr_
    EXPECT_EQ(p.bstr_, 7);
    EXPECT_EQ(p.wl_, 2.5);
    EXPECT_EQ(p.wu_, 1.5);
    EXPECT_EQ(p.fpTmax_, 5.5);
    EXPECT_EQ(p.repFreqN_, 7);
    EXPECT_EQ(p.tolxDiv_, 1e-6);
    EXPECT_EQ(p.blTolx_, 1e8);
    EXPECT_EQ(p.juncMode_, 1);
    std::remove(path.c_str());
}

TEST(IpParam, WhiteSpaceAndCarriageReturns) {
    IpParam p;
    // Tabs, carriage returns, an empty line and leading blanks are accepted. This text differs
    // from the one loaded below only in the blank before the last semicolon, so that blank alone
    // causes the stop.
    const std::string path = write_temp("ws", "nincMax_ =\t2;\r\n\r\n  nsort_   =   -4 ;\r\n");
    // "-4 ;" : a blank before the semicolon does not match the pattern.
    EXPECT_EXIT(p.load(path.c_str()), testing::ExitedWithCode(1), "");
    const std::string ok = write_temp("ws2", "nincMax_ =\t2;\r\n\r\n  nsort_   =   -4;\r\n");
    // The exit test above ran load in a child process, so p still holds its defaults here.
    ASSERT_EQ(p.load(ok.c_str()), 1);
    EXPECT_EQ(p.nincMax_, 2);
    EXPECT_EQ(p.nsort_, -4);
    std::remove(path.c_str());
    std::remove(ok.c_str());
}

// Each bad file stops with status 1 and its place: the file, the line, the
// expected pattern and the text found.
TEST(IpParamDeathTest, BadLinesStop) {
    struct Case {
        const char* text;
        // The expected line number counts empty lines too: the text with an empty third line
        // expects 4. With a null text it also selects the input, 0 for the directory and 1 for the
        // endless device.
        int line;
        // A value out of range is reported in the same words as a malformed one, so nsearch_ = 0
        // also yields the pattern and the text found.
        std::string reason;
    } cases[] = {
        {"nincMax_ = 3;\nnsort_ = x;\n", 2, "expected \"nsort_ = %d;\", found \"nsort_ = x;\""},
        // key out of order
        {"nincMax_ = 3;\nnsearch_ = 5;\n", 2, "expected \"nsort_ = %d;\", found \"nsearch_ = 5;\""},
        // int overflow
        {"nincMax_ = 99999999999;\n", 1, "expected \"nincMax_ = %d;\", found \"nincMax_ = 99999999999;\""},
        {"nincMax_ = 3;\nnsort_ = 1;\n\nnsearch_ = 0;\n", 4, "expected \"nsearch_ = %d;\", found \"nsearch_ = 0;\""},
        {"nincMax_ = 3;\nnsort_ = 1;\nnsearch_ = 5;\nitrMod_ = -1;\n", 4,
         "expected \"itrMod_ = %d;\", found \"itrMod_ = -1;\""},
        // not a whole int
        {"nincMax_ = 3.5;\n", 1, "expected \"nincMax_ = %d;\", found \"nincMax_ = 3.5;\""},
        // a directory and an input without end
        {nullptr, 0, "is a directory"},
        {nullptr, 1, "file longer than 1048576 bytes"},
    };
    const std::string dir = temp_path("dir");
    ::mkdir(dir.c_str(), 0700);
    for (const Case& c : cases) {
        const std::string in = c.text ? write_temp("bad", c.text) : c.line == 0 ? dir : "/dev/zero";
        const std::string out = temp_path("out");
        // EXPECT_EXIT matches only standard error, while the report goes to standard output. The
        // child therefore sends stdout to a file that the parent reads afterwards. Status 3 keeps
        // a failed redirection from passing as the expected status 1.
        EXPECT_EXIT(
            {
                if (!std::freopen(out.c_str(), "w", stdout)) std::_Exit(3);
                IpParam p;
                p.load(in.c_str());
            },
            testing::ExitedWithCode(1), "")
            << in;
        const std::string got = slurp(out);
        // The leading newline, the place and the closing blank line are part of the match; for the
        // first case the place ends in ":2: ".
        EXPECT_NE(got.find("\n<<PARAMETER 5>> " + in + ":" + std::to_string(c.line) + ": " + c.reason + ".\n\n"),
                  std::string::npos)
            << got;
        // Only files written by this loop are removed. A null text stands for the directory, which
        // is removed after the loop, or for /dev/zero, which must stay.
        if (c.text) std::remove(in.c_str());
        std::remove(out.c_str());
    }
    ::rmdir(dir.c_str());
}

TEST(IpParamDeathTest, RepFreqNBelowOneStops) {
    // Lines 1..29 as in the full file, then repFreqN_ = 0.
    std::string text(kFullFile);
    const size_t at = text.find("repFreqN_ = 7;");
    // The text is cut just before the key, so the lines ahead of it are valid ones and the zero is
    // the only reason left to stop.
    text = text.substr(0, at) + "repFreqN_ = 0;\n";
    const std::string in = write_temp("rep", text);
    IpParam p;
    EXPECT_EXIT(p.load(in.c_str()), testing::ExitedWithCode(1), "");
    std::remove(in.c_str());
}

}  // namespace
