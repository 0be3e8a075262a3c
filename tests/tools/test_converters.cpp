// The three converters (psplib2dat, sdpa2dat, mps2dat) as a user meets them:
// counts a header cannot back, targets that are not regular files, and a
// write that fails part way.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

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
        // Precedences must order the jobs.
        {10, "   2        1          1           2", "job 2 is its own successor"},
        {10, "   2        1          2           3   1", "precedence cycle 1 -> 2 -> 1"},
        {11, "   3        1          1           2", "precedence cycle 2 -> 3 -> 2"},
        {16, "  2      1     3       99999999999", "request 99999999999 outside 0..2147483647"},
        {16, "  2      1     9       2", "duration 9 longer than the horizon 5"},
        {20, "    4000000000", "availability 4000000000 outside 0..2147483647"},
        // Control bytes of the input are echoed as escapes.
        {16, "  2      1     3       \x01\x02", "request: '\\x01\\x02' is not an integer"},
        {16, "  2      1     3       \x1b[31m", "request: '\\x1B[31m' is not an integer"},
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

// An OUT that names IN's file, by the same path, another path or a link,
// is refused before anything is read: the source stays as it was.
TEST(Converters, OutputNamingTheInputFileIsRefused) {
    for (const Converter& c : converters()) {
        TempDir dir;
        testsupport::write_file(dir.path() + "/" + c.file, c.input);
        ASSERT_EQ(::symlink(c.file, (dir.path() + "/link").c_str()), 0);
        for (const std::string& target : {std::string(c.file), "./" + std::string(c.file), dir.path() + "/link"}) {
            const RunResult r = testsupport::run_in(dir.path(), c.bin + " " + c.file + " " + target);
            EXPECT_EQ(r.status, 1) << c.name << " " << target;
            EXPECT_EQ(r.err, std::string(c.name) + ": " + target + ": is the input file " + c.file +
                                 "; the output would replace it\n")
                << c.name;
            EXPECT_EQ(testsupport::read_file(dir.path() + "/" + c.file), c.input) << c.name << " " << target;
            EXPECT_EQ(list_dir(dir.path()), (std::vector<std::string>{c.file, "link"})) << c.name;
        }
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

// mps2dat refuses an entry given twice, whether the lines are next to each
// other or the column comes back after another one, and any value a sum or
// a range would carry past a double; each with the line that makes it.
TEST(Mps2dat, RepeatedEntriesAndSumsPastADoubleAreRefusedWithTheLine) {
    const std::string head = "NAME t\nROWS\n N obj\n L c1\n E e1\nCOLUMNS\n";  // lines 1-6
    const struct {
        std::string body;
        int line;
        std::string reason;
    } cases[] = {
        {" x obj -1 c1 1\n x c1 1\nRHS\n R c1 4\nENDATA\n", 8, "column \"x\" has a second entry in row \"c1\""},
        {" x obj -1 c1 1\n y obj 0 c1 1\n x c1 1\nRHS\n R c1 4\nENDATA\n", 9,
         "column \"x\" has a second entry in row \"c1\""},
        // Two runs away, and a zero entry counts as given.
        {" x c1 0\n y c1 1\n z c1 1\n x e1 1\n y e1 1\n x c1 2\nENDATA\n", 12,
         "column \"x\" has a second entry in row \"c1\""},
        {" x obj 1e308\n x obj 1e308\nENDATA\n", 8, "column \"x\" has a second entry in row \"obj\""},
        {" x obj 1\nQUADOBJ\n x x 1e308\n x x 1e308\nENDATA\n", 10,
         "quadratic entry (\"x\", \"x\") adds up past the range of a double"},
        {" x c1 1 e1 1\nRHS\n R e1 1e308\nRANGES\n R e1 1e308\nENDATA\n", 11,
         "range of row \"e1\" puts its bound past the range of a double"},
        {" x c1 1 e1 1\nRHS\n R c1 -1e308\nRANGES\n R c1 1e308\nENDATA\n", 11,
         "range of row \"c1\" puts its bound past the range of a double"},
        // A name the data file cannot hold, at the line that gave it, its
        // control bytes echoed as escapes.
        {" x obj 1 c1 1\n c\x1b[31m2 c1 1\nENDATA\n", 8,
         "name with a character the data file cannot hold: \"c\\x1B[31m2\""},
    };
    for (const auto& c : cases) {
        TempDir dir;
        testsupport::write_file(dir.path() + "/in.mps", head + c.body);
        const RunResult r = testsupport::run_in(dir.path(), std::string(MPS2DAT_BIN) + " in.mps out.dat");
        EXPECT_EQ(r.status, 1) << c.body;
        EXPECT_EQ(r.err, "mps2dat: in.mps:" + std::to_string(c.line) + ": " + c.reason + "\n") << c.body;
        EXPECT_EQ(list_dir(dir.path()), std::vector<std::string>{"in.mps"}) << c.body;
    }
    // A column that comes back with other rows is one column, its entries all kept.
    TempDir dir;
    testsupport::write_file(dir.path() + "/in.mps",
                            head + " x obj -1 c1 1\n y obj 1 c1 1\n x e1 2\nRHS\n R c1 4 e1 6\nENDATA\n");
    const RunResult r = testsupport::run_in(dir.path(), std::string(MPS2DAT_BIN) + " in.mps out.dat");
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string text = testsupport::read_file(dir.path() + "/out.dat");
    EXPECT_NE(text.find("Col = \"x\" \"y\" ;"), std::string::npos) << text;
    EXPECT_NE(text.find("A = [\"c1\" *] \"x\" 1 \"y\" 1 [\"e1\" *] \"x\" 2 ;"), std::string::npos) << text;
}

// One vector per RHS, RANGES and BOUNDS section and one value per row or
// column side: a second one is refused where it stands rather than merged
// or overriding the first. The lines are those at which glpsol refuses the
// same files; LO with UP and MI with UP set two sides and stay.
TEST(Mps2dat, SecondVectorsAndSecondEntriesAreRefusedWithTheLine) {
    const std::string head = "NAME t\nROWS\n N obj\n G c1\nCOLUMNS\n x obj 1 c1 1\n";  // lines 1-6
    const struct {
        std::string body;
        int line;
        std::string reason;
    } cases[] = {
        {"RHS\n RHS c1 4\n RHS2 c1 5\nENDATA\n", 9, "second RHS vector \"RHS2\" (only \"RHS\" is read)"},
        {"RHS\n RHS c1 1 c1 2\nENDATA\n", 8, "row \"c1\" has a second RHS entry (the first at line 8)"},
        {"RHS\n RHS obj 4\n RHS obj 5\nENDATA\n", 9, "row \"obj\" has a second RHS entry (the first at line 8)"},
        {"RHS\n RHS c1 4\nRANGES\n R1 c1 2\n R2 c1 10\nENDATA\n", 11,
         "second RANGES vector \"R2\" (only \"R1\" is read)"},
        {"RANGES\n R1 c1 2\n R1 c1 3\nENDATA\n", 9, "row \"c1\" has a second RANGES entry (the first at line 8)"},
        {"BOUNDS\n UP B1 x 10\n UP B2 x 3\nENDATA\n", 9, "second BOUNDS vector \"B2\" (only \"B1\" is read)"},
        {"BOUNDS\n UP B1 x 10\n UP B1 x 3\nENDATA\n", 9,
         "column \"x\" has a second upper bound (the first at line 8)"},
        {"BOUNDS\n FX B1 x 3\n UP B1 x 3\nENDATA\n", 9, "column \"x\" has a second upper bound (the first at line 8)"},
        {"BOUNDS\n UP B1 x 3\n PL B1 x\nENDATA\n", 9, "column \"x\" has a second upper bound (the first at line 8)"},
        {"BOUNDS\n BV B1 x\n UP B1 x 1\nENDATA\n", 9, "column \"x\" has a second upper bound (the first at line 8)"},
        {"BOUNDS\n LO B1 x 1\n MI B1 x\nENDATA\n", 9, "column \"x\" has a second lower bound (the first at line 8)"},
        {"BOUNDS\n FR B1 x\n LO B1 x 2\nENDATA\n", 9, "column \"x\" has a second lower bound (the first at line 8)"},
    };
    for (const auto& c : cases) {
        TempDir dir;
        testsupport::write_file(dir.path() + "/in.mps", head + c.body);
        const RunResult r = testsupport::run_in(dir.path(), std::string(MPS2DAT_BIN) + " in.mps out.dat");
        EXPECT_EQ(r.status, 1) << c.body;
        EXPECT_EQ(r.err, "mps2dat: in.mps:" + std::to_string(c.line) + ": " + c.reason + "\n") << c.body;
        EXPECT_EQ(list_dir(dir.path()), std::vector<std::string>{"in.mps"}) << c.body;
    }
    // The two sides of a column, and a fixed-format line that leaves the
    // vector name blank (it continues the vector before it).
    const struct {
        std::string body;
        std::string bounds;
    } kept[] = {
        {"RHS\n RHS c1 4\nBOUNDS\n UP B1 x 10\n LO B1 x 3\nENDATA\n", "lo = [\"x\"] 3 ;\nup = [\"x\"] 10 ;\n"},
        {"BOUNDS\n MI B1 x\n UP B1 x 3\nENDATA\n", "up = [\"x\"] 3 ;\n"},
        {"RHS\n    RHS       c1        4\n              obj       2\nENDATA\n", "objconst = -2 ;\n"},
    };
    for (const auto& k : kept) {
        TempDir dir;
        testsupport::write_file(dir.path() + "/in.mps", head + k.body);
        const RunResult r = testsupport::run_in(dir.path(), std::string(MPS2DAT_BIN) + " in.mps out.dat");
        ASSERT_EQ(r.status, 0) << k.body << r.err;
        const std::string text = testsupport::read_file(dir.path() + "/out.dat");
        EXPECT_NE(text.find(k.bounds), std::string::npos) << k.body << text;
    }
}

// An input without line ends (a device) is not read on without bound: the
// first line is refused at its limit, nothing is written.
TEST(Converters, InputWithoutLineEndsIsRefusedAtTheLineLimit) {
    const struct {
        const char* name;
        std::string bin;
        const char* limit;
    } cases[] = {{"mps2dat", MPS2DAT_BIN, "1048576"},
                 {"psplib2dat", PSPLIB2DAT_BIN, "1048576"},
                 {"sdpa2dat", SDPA2DAT_BIN, "67108864"}};
    for (const auto& c : cases) {
        TempDir dir;
        const RunResult r = testsupport::run_in(dir.path(), c.bin + " /dev/zero out.dat");
        EXPECT_EQ(r.status, 1) << c.name;
        EXPECT_EQ(r.err, std::string(c.name) + ": /dev/zero:1: line longer than " + c.limit + " bytes\n");
        EXPECT_TRUE(list_dir(dir.path()).empty()) << c.name;
    }
}

// An endless stream of short lines from a pipe ends at the bound on one
// input (at the line that crosses it), or at its first repeated entry.
TEST(Converters, EndlessStreamsEndAtTheBoundOrTheirFirstRepeat) {
    const struct {
        const char* name;
        std::string bin;
        const char* file;
        const char* generator;
        std::string error;
    } cases[] = {
        {"mps2dat", MPS2DAT_BIN, "in.mps", "yes '* c'", "in.mps:16777217: input longer than 67108864 bytes"},
        {"psplib2dat", PSPLIB2DAT_BIN, "in.sm", "yes '****'", "in.sm:3355444: input longer than 16777216 bytes"},
        {"sdpa2dat", SDPA2DAT_BIN, "in.dat-s", "printf '1\\n1\\n1\\n1\\n'; yes '1 1 1 1 1.0'",
         "in.dat-s:6: entry of matrix 1, block 1 at (1, 1) given again (first at line 5)"},
        // Distinct columns, 219 bytes a line after a header of 27: the line
        // past 64 MiB is 4 + (2^26 - 27) / 219 + 1.
        {"mps2dat", MPS2DAT_BIN, "in.mps",
         "printf 'NAME t\\nROWS\\n N obj\\nCOLUMNS\\n'; seq inf | awk '{printf \\\" x%08d%101s obj%101s 1\\\\n\\\", "
         "\\$1, \\\"\\\", \\\"\\\"}'",
         "in.mps:" + std::to_string(4 + (67108864 - 27) / 219 + 1) + ": input longer than 67108864 bytes"},
        // Explicit zeros (dropped, so never a repeat), 10 bytes a line after a
        // header of 8: the line past 128 MiB.
        {"sdpa2dat", SDPA2DAT_BIN, "in.dat-s", "printf '1\\n1\\n1\\n1\\n'; yes '1 1 1 1 0'",
         "in.dat-s:" + std::to_string(4 + (134217728 - 8) / 10 + 1) + ": input longer than 134217728 bytes"},
    };
#if defined(__SANITIZE_ADDRESS__)
    // 128 MiB through a sanitized reader takes a minute or more.
    const std::string limit = "600";
#else
    const std::string limit = "60";
#endif
    for (const auto& c : cases) {
        TempDir dir;
        ASSERT_EQ(::mkfifo((dir.path() + "/" + c.file).c_str(), 0600), 0);
        const RunResult r = testsupport::run_in(
            dir.path(), "(timeout " + limit + " sh -c \"" + c.generator + "\" >" + c.file + " 2>/dev/null &); timeout " +
                            limit + " " + c.bin + " " + c.file + " out.dat");
        EXPECT_EQ(r.status, 1) << c.name;
        EXPECT_EQ(r.err, std::string(c.name) + ": " + c.error + "\n");
        EXPECT_EQ(list_dir(dir.path()), std::vector<std::string>{c.file}) << c.name;
    }
}

// Memory running out is a message with the input and exit 1, and leaves no
// temporary file.
TEST(Converters, OutOfMemoryIsAMessageAndLeavesNoTemporaryFile) {
#if defined(__SANITIZE_ADDRESS__)
    // The sanitizer's shadow memory cannot be mapped under a memory limit.
    GTEST_SKIP() << "memory limits do not apply under AddressSanitizer";
#endif
    // Enough entries that the converters' tables outgrow the limit.
    std::string mps = "NAME t\nROWS\n N obj\n L c\nCOLUMNS\n";
    std::string sdpa = "1\n1\n-1000000\n1\n";
    for (int k = 1; k <= 1000000; ++k) {
        if (k <= 400000) mps += " x" + std::to_string(k) + " obj 1 c 1\n";
        sdpa += "1 1 " + std::to_string(k) + " " + std::to_string(k) + " 1\n";
    }
    mps += "ENDATA\n";
    const struct {
        const char* name;
        std::string bin;
        std::string text;
        const char* file;
    } cases[] = {{"mps2dat", MPS2DAT_BIN, mps, "in.mps"}, {"sdpa2dat", SDPA2DAT_BIN, sdpa, "in.dat-s"}};
    for (const auto& c : cases) {
        TempDir dir;
        testsupport::write_file(dir.path() + "/" + c.file, c.text);
        const RunResult r =
            testsupport::run_in(dir.path(), std::string("(ulimit -v 40000; ") + c.bin + " " + c.file + " out.dat)");
        EXPECT_EQ(r.status, 1) << c.name << ": " << r.err;
        EXPECT_EQ(r.err, std::string(c.name) + ": " + c.file + ": out of memory\n");
        EXPECT_EQ(list_dir(dir.path()), std::vector<std::string>{c.file}) << c.name;
    }
}

// A signal that ends the run part way removes the temporary file; one left
// by a process that no longer runs is removed by the next commit.
TEST(Converters, TemporaryFileGoesOnSignalsAndStaleOnesAreSwept) {
    TempDir dir;
    ASSERT_EQ(::mkfifo((dir.path() + "/in.dat-s").c_str(), 0600), 0);
    // sdpa2dat opens its output, then waits on the pipe to open.
    const RunResult r = testsupport::run_in(
        dir.path(), "{ " + std::string(SDPA2DAT_BIN) +
                        " in.dat-s out.dat & p=$!; n=0; until ls | grep -qF out.dat.~; do sleep 0.05; "
                        "n=$((n+1)); [ $n -gt 600 ] && break; done; ls; kill -TERM $p; wait $p; echo \"exit $?\"; }");
    EXPECT_EQ(r.out.substr(0, 8), "in.dat-s") << r.out;
    EXPECT_NE(r.out.find("out.dat.~"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("exit 143\n"), std::string::npos) << r.out;
    EXPECT_EQ(list_dir(dir.path()), std::vector<std::string>{"in.dat-s"});

    // A process that has ended: its pid names a stale file; a live one stays.
    const RunResult ended = testsupport::run_in(dir.path(), "sh -c 'echo $$'");
    const std::string pid = ended.out.substr(0, ended.out.size() - 1);
    const std::string self = std::to_string(static_cast<long>(::getpid()));
    testsupport::write_file(dir.path() + "/in.mps", "NAME x\nROWS\n N obj\nCOLUMNS\n x obj 1\nENDATA\n");
    testsupport::write_file(dir.path() + "/out.dat.~" + pid + ".1", "part");
    testsupport::write_file(dir.path() + "/out.dat.~" + self + ".1", "part");
    const RunResult ok = testsupport::run_in(dir.path(), std::string(MPS2DAT_BIN) + " in.mps out.dat");
    EXPECT_EQ(ok.status, 0) << ok.err;
    EXPECT_EQ(list_dir(dir.path()),
              (std::vector<std::string>{"in.dat-s", "in.mps", "out.dat", "out.dat.~" + self + ".1"}));
}

}  // namespace
