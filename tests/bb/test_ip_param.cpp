// The branch-and-bound settings record and its file.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>

#include "bb/ip_param.h"

namespace {

// Exercises the settings reader by writing small texts to temporary files and loading them. An
// absent file returns 0, prints nothing and leaves the defaults; a file holding the keys in their
// fixed order returns 1, and it may end early, leaving the later keys at their defaults. A line
// that fails to match or holds a refused value prints the expected pattern and a stop message to
// stdout and ends the process with status 1, so those cases run as death tests. The process id in
// each path keeps concurrent runs apart.
std::string temp_path(const char* tag) {
    return ::testing::TempDir() + "ip_param_" + tag + "_" + std::to_string(getpid());
}

// The unnamed stream is destroyed at the end of its statement, so the text is flushed and closed
// before a caller loads the path. Reusing a tag overwrites the earlier file.
std::string write_temp(const char* tag, const std::string& text) {
    const std::string p = temp_path(tag);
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
    // Captured so that the test also proves a missing file is silent, not just harmless.
    testing::internal::CaptureStdout();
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
    // The text ends after one complete line, which counts as a successful load and not as a
    // missing key.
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
    // The load below runs in the death test's child process, so the nincMax_ line read before the
    // stop leaves this p untouched.
    const std::string path = write_temp("ws", "nincMax_ =\t2;\r\n\r\n  nsort_   =   -4 ;\r\n");
    // "-4 ;" : a blank before the semicolon does not match the pattern.
    EXPECT_EXIT(p.load(path.c_str()), testing::ExitedWithCode(1), "");
    // Only the blank before the semicolon is gone; the tab, carriage returns, empty line and
    // indentation stay and must be accepted.
    const std::string ok = write_temp("ws2", "nincMax_ =\t2;\r\n\r\n  nsort_   =   -4;\r\n");
    ASSERT_EQ(p.load(ok.c_str()), 1);
    EXPECT_EQ(p.nincMax_, 2);
    EXPECT_EQ(p.nsort_, -4);
    std::remove(path.c_str());
    std::remove(ok.c_str());
}

// Each bad file stops with the expected pattern printed and status 1.
TEST(IpParamDeathTest, BadLinesStop) {
    // The pattern is that of the key the reader was waiting for, not of the key it found: with
    // nsort_ left out, the nsearch_ line is reported as "nsort_ = %d;". The values nsearch_ = 0
    // and itrMod_ = -1 are well-formed integers, yet they stop the load in the same way.
    struct Case {
        const char* text;
        const char* pattern;
    } cases[] = {
        {"nincMax_ = 3;\nnsort_ = x;\n", "nsort_ = %d;\n"},
        {"nincMax_ = 3;\nnsearch_ = 5;\n", "nsort_ = %d;\n"},            // key out of order
        {"nincMax_ = 99999999999;\n", "nincMax_ = %d;\n"},             // int overflow
        {"nincMax_ = 3;\nnsort_ = 1;\nnsearch_ = 0;\n", "nsearch_ = %d;\n"},
        {"nincMax_ = 3;\nnsort_ = 1;\nnsearch_ = 5;\nitrMod_ = -1;\n", "itrMod_ = %d;\n"},
        {"nincMax_ = 3.5;\n", "nincMax_ = %d;\n"},                     // not a whole int
    };
    for (const Case& c : cases) {
        const std::string in = write_temp("bad", c.text);
        const std::string out = temp_path("out");
        // EXPECT_EXIT matches its regular expression against stderr, but the message goes to
        // stdout, so the child sends its stdout to a file that the parent reads afterwards. Status
        // 3 tells a failed redirection from the expected 1.
        EXPECT_EXIT(
            {
                if (!std::freopen(out.c_str(), "w", stdout)) std::_Exit(3);
                IpParam p;
                p.load(in.c_str());
            },
            testing::ExitedWithCode(1), "")
            << c.text;
        const std::string got = slurp(out);
        EXPECT_NE(got.find(c.pattern), std::string::npos) << got;
        EXPECT_NE(got.find(" >> stop - ip_param.\n\n"), std::string::npos) << got;
        std::remove(in.c_str());
        std::remove(out.c_str());
    }
}

TEST(IpParamDeathTest, RepFreqNBelowOneStops) {
    // Lines 1..29 as in the full file, then repFreqN_ = 0.
    std::string text(kFullFile);
    // The text is cut just before this key, and the lines kept are ones that FullFileInFileOrder
    // loads without a stop, so only the value 0 can cause the exit.
    const size_t at = text.find("repFreqN_ = 7;");
    text = text.substr(0, at) + "repFreqN_ = 0;\n";
    const std::string in = write_temp("rep", text);
    IpParam p;
    EXPECT_EXIT(p.load(in.c_str()), testing::ExitedWithCode(1), "");
    std::remove(in.c_str());
}

}  // namespace
