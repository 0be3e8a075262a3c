// The three converters (psplib2dat, sdpa2dat, mps2dat) as a user meets them:
// counts a header cannot back, targets that are not regular files, and a
// write that fails part way.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>
#include <vector>

#include "support/test_support.h"

namespace {

using testsupport::list_dir;
using testsupport::RunResult;
using testsupport::TempDir;

// A three-job instance (source, one job, sink); line numbers below count on it.
const std::string kSm =
    "jobs (incl. supersource/sink ):  3\n"            // 1
    "horizon                       :  5\n"            // 2
    "RESOURCES\n"                                     // 3
    "  - renewable                 :  1   R\n"        // 4
    "  - nonrenewable              :  0   N\n"        // 5
    "  - doubly constrained        :  0   D\n"        // 6
    "PRECEDENCE RELATIONS:\n"                         // 7
    "jobnr.    #modes  #successors   successors\n"    // 8
    "   1        1          1           2\n"          // 9
    "   2        1          1           3\n"          // 10
    "   3        1          0\n"                      // 11
    "REQUESTS/DURATIONS:\n"                           // 12
    "jobnr. mode duration  R 1\n"                     // 13
    "------------------------------------------\n"    // 14
    "  1      1     0       0\n"                      // 15
    "  2      1     3       2\n"                      // 16
    "  3      1     0       0\n"                      // 17
    "RESOURCEAVAILABILITIES:\n"                       // 18
    "  R 1\n"                                         // 19
    "    4\n";                                        // 20

std::string with_line(const std::string& text, int line, const std::string& replacement) {
    std::size_t at = 0;
    for (int k = 1; k < line; ++k) at = text.find('\n', at) + 1;
    const std::size_t end = text.find('\n', at);
    return text.substr(0, at) + replacement + text.substr(end);
}

TEST(Psplib2dat, FixtureConverts) {
    TempDir dir;
    testsupport::write_file(dir.path() + "/in.sm", kSm);
    const RunResult r = testsupport::run_in(dir.path(), std::string(PSPLIB2DAT_BIN) + " in.sm out.dat");
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string text = testsupport::read_file(dir.path() + "/out.dat");
    EXPECT_NE(text.find("Time = 0 .. 4 ;"), std::string::npos) << text;
    EXPECT_NE(text.find("[j2m1 R1 3] 2"), std::string::npos) << text;
    EXPECT_EQ(list_dir(dir.path()), (std::vector<std::string>{"in.sm", "out.dat"}));
}

// Every count and value is bounded, with the line and the reason, before
// anything is written.
TEST(Psplib2dat, UnboundedCountsAreRefusedWithFileAndLine) {
    struct Case {
        int line;
        const char* text;
        const char* reason;
    };
    const Case cases[] = {
        {1, "jobs (incl. supersource/sink ):  2000000000", "job count 2000000000 outside 2..20"},
        {1, "jobs (incl. supersource/sink ):  99999999999", "job count 99999999999 outside 2..20"},
        {1, "jobs (incl. supersource/sink ):  0x10", "job count: '0x10' is not an integer"},
        {2, "horizon                       :  2000000000", "horizon 2000000000 outside 1..1000000"},
        {4, "  - renewable                 :  -1   R", "renewable count -1 outside 0..1000"},
        {5, "  - nonrenewable              :  5000   N", "nonrenewable count 5000 outside 0..1000"},
        {9, "   1        1          2147483647           2", "successor count differs"},
        {9, "   1        1          1           -2", "precedence -2 outside 0..2147483647"},
        {10, "   2        2000000000          1           3", "more than 1000 modes"},
        {16, "  2      1     3       99999999999", "request 99999999999 outside 0..2147483647"},
        {16, "  2      1     9       2", "duration 9 longer than the horizon 5"},
        {20, "    4000000000", "availability 4000000000 outside 0..2147483647"},
    };
    for (const Case& c : cases) {
        TempDir dir;
        testsupport::write_file(dir.path() + "/in.sm", with_line(kSm, c.line, c.text));
        const RunResult r = testsupport::run_in(dir.path(), std::string(PSPLIB2DAT_BIN) + " in.sm out.dat");
        EXPECT_EQ(r.status, 1) << c.text;
        EXPECT_EQ(r.err, "psplib2dat: in.sm:" + std::to_string(c.line) + ": " + c.reason + "\n") << c.text;
        EXPECT_EQ(list_dir(dir.path()), std::vector<std::string>{"in.sm"}) << c.text;
    }
    // Counts each within bounds can still ask for too many items together:
    // 60 resources over 1000000 time steps.
    TempDir dir;
    std::string zeros, ones;
    for (int r = 0; r < 60; ++r) zeros += " 0", ones += " 1";
    std::string big = with_line(kSm, 2, "horizon                       :  1000000");
    big = with_line(big, 4, "  - renewable                 :  60   R");
    big = with_line(big, 15, "  1      1     0" + zeros);
    big = with_line(big, 16, "  2      1     3" + ones);
    big = with_line(big, 17, "  3      1     0" + zeros);
    big = with_line(big, 20, ones);
    testsupport::write_file(dir.path() + "/in.sm", big);
    const RunResult r = testsupport::run_in(dir.path(), std::string(PSPLIB2DAT_BIN) + " in.sm out.dat");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "psplib2dat: in.sm:15: the data would hold more than 50000000 items\n");
}

struct Converter {
    const char* name;
    std::string bin;
    std::string input;  // a small valid input
    const char* file;
};

std::vector<Converter> converters() {
    const std::string data = KELVO_TEST_DATA_DIR;
    return {{"psplib2dat", PSPLIB2DAT_BIN, kSm, "in.sm"},
            {"sdpa2dat", SDPA2DAT_BIN, testsupport::read_file(data + "/bench/sdplib/example.dat-s"), "in.dat-s"},
            {"mps2dat", MPS2DAT_BIN,
             "NAME x\nROWS\n N obj\n L c\nCOLUMNS\n x obj 1 c 1\nRHS\n R c 4\nENDATA\n", "in.mps"}};
}

// An OUT that exists and is not a regular file is left as it is.
TEST(Converters, TargetThatIsNoRegularFileIsRefused) {
    for (const Converter& c : converters()) {
        TempDir dir;
        testsupport::write_file(dir.path() + "/" + c.file, c.input);
        ASSERT_EQ(::mkfifo((dir.path() + "/pipe").c_str(), 0600), 0);
        ASSERT_EQ(::mkdir((dir.path() + "/sub").c_str(), 0700), 0);
        for (const char* target : {"pipe", "sub"}) {
            const RunResult r =
                testsupport::run_in(dir.path(), c.bin + " " + c.file + " " + target + " </dev/null");
            EXPECT_EQ(r.status, 1) << c.name << " " << target;
            EXPECT_EQ(r.err, std::string(c.name) + ": " + target + ": exists and is not a regular file\n") << c.name;
        }
        struct stat st;
        ASSERT_EQ(::stat((dir.path() + "/pipe").c_str(), &st), 0);
        EXPECT_TRUE(S_ISFIFO(st.st_mode)) << c.name;
        EXPECT_EQ(list_dir(dir.path()), (std::vector<std::string>{c.file, "pipe", "sub"})) << c.name;
        // A regular target is replaced as before.
        const RunResult ok = testsupport::run_in(dir.path(), c.bin + " " + c.file + " out.dat");
        EXPECT_EQ(ok.status, 0) << c.name << ": " << ok.err;
    }
}

// A write that fails (here the file-size limit) ends the run with the
// system's reason, no OUT and no temporary file; an existing OUT is kept.
TEST(Converters, FailedWriteEndsAtOnceAndKeepsTheOldFile) {
    for (const Converter& c : converters()) {
        TempDir dir;
        testsupport::write_file(dir.path() + "/" + c.file, c.input);
        testsupport::write_file(dir.path() + "/out.dat", "old\n");
        // The limit holds in a subshell whose output goes through a pipe, so
        // that the captured output is not limited.
        const RunResult r = testsupport::run_in(dir.path(), "{ (trap '' XFSZ; ulimit -f 0; " + c.bin + " " + c.file +
                                                                " out.dat; echo \"exit $?\") 2>&1 | cat; }");
        EXPECT_EQ(r.out, std::string(c.name) + ": out.dat: cannot write (File too large)\nexit 1\n") << c.name;
        EXPECT_EQ(testsupport::read_file(dir.path() + "/out.dat"), "old\n") << c.name;
        EXPECT_EQ(list_dir(dir.path()), (std::vector<std::string>{c.file, "out.dat"})) << c.name;
    }
}

}  // namespace
