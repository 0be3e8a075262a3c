// Settings of the simplex engine and their file "smxparam.cc".
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "simplex/sx_param.h"
#include "support/scratch_dir.h"
#include "support/stops.h"

namespace {

// Runs in a fresh temporary directory, made current for the test.
class SxParamFile : public testing::Test {
protected:
    // A fatal failure here makes the test framework skip the test body, so no test goes on to
    // write its settings file into the caller's directory.
    void SetUp() override { ASSERT_TRUE(dir_.emplace("sxparam").ok()); }
    // Destroys the directory object right after the test body instead of waiting for the fixture's
    // destructor.
    void TearDown() override { dir_.reset(); }
    // The name is relative, so the text lands in whatever directory SetUp made current. Opening
    // truncates an earlier file, which lets one test write several texts in turn. The temporary
    // stream closes at the end of the statement, so a load that follows sees the complete text.
    static void write(const std::string& text) {
        std::ofstream("smxparam.cc") << text;
    }
    // Optional because the directory is created in SetUp, where a failure can still be asserted,
    // and not in the fixture's constructor.
    std::optional<ScratchDir> dir_;
};

// The 36 lines in file order, every value different from its default.
std::vector<std::string> all_lines() {
    return {"test_mode = 1;",     "print_mode = 2;",    "itrmod_prim = 0;",   "itrmod_dual = 0;",
            "rmaxp_ = 123;",      "rmaxd_ = -1;",       "itrrat_prim = 3.5;", "itrrat_dual = 4.5;",
            "radx = 1e12;",       "tolx = 3e-7;",       "toly = 4e-7;",       "tola = 5e-9;",
            "mA_tolb = 0;",       "mA_told = 1e-12;",   "tolxn = 77;",        "tolxr0 = 0.25;",
            "tolxr1 = 0.75;",     "pcs_tolaveg = 0.5;", "pcs_nsampleg = 9;",  "pcs_nperiod = 99;",
            "rat_gq = 50;",       "memrat = 3;",        "du0 = 0.02;",        "du1 = 0.2;",
            "duc = 1e-7;",        "mB_reinv_nmax = 40;", "modeUi_ = 2;",      "printUi_ = 1;",
            "mindimBsp_ = 500;",  "nzUN = 1.5;",        "nzUB = 2.5;",        "sortMode_ = 0;",
            "xexpMode_ = 1;",     "xexpCoef_ = 1e8;",   "axmbMode_ = 1;",     "statMode_ = 1;"};
}

// Every item as a double, in file order.
std::vector<double> fields(const SxParam& p) {
    // Converting to double lets one vector comparison cover items of different types. The order
    // has to follow all_lines, since a mismatch is reported by item number. An item left out here
    // escapes the comparisons built on this vector.
    return {double(p.test_mode), double(p.print_mode), double(p.itrmod_prim), double(p.itrmod_dual),
            double(p.rmaxp_), double(p.rmaxd_), p.itrrat_prim, p.itrrat_dual, p.radx, p.tolx,
            p.toly, p.tola, double(p.mA_tolb), p.mA_told, double(p.tolxn), p.tolxr0, p.tolxr1,
            p.pcs_tolaveg, double(p.pcs_nsampleg), double(p.pcs_nperiod), p.rat_gq, p.memrat,
            p.du0, p.du1, p.duc, double(p.mB_reinv_nmax), double(p.modeUi_), double(p.printUi_),
            double(p.mindimBsp_), p.nzUN, p.nzUB, double(p.sortMode_), double(p.xexpMode_),
            p.xexpCoef_, double(p.axmbMode_), double(p.statMode_)};
}

// Takes the first n lines, or all of them if n is larger. A smaller n makes a file that ends early
// but cleanly: 5 stops after rmaxp_.
std::string join(const std::vector<std::string>& lines, size_t n) {
    std::string s;
    for (size_t i = 0; i < n && i < lines.size(); ++i) s += lines[i] + "\n";
    return s;
}

TEST(SxParamDefaults, DefaultsAndStatusTable) {
    const SxParam p;
    EXPECT_EQ(p.rmaxp_, 10000);
    EXPECT_EQ(p.tolx, 2e-7);
    EXPECT_EQ(p.tolxn, 10000);
    EXPECT_EQ(p.du1, 0.1);
    EXPECT_EQ(p.modeUi_, 1);
    EXPECT_EQ(p.xexpCoef_, 1e10);
    struct Row { int s; const char* name; int code; };
    // Result code -1 is shared by status 4 and by the unknown values, so only the name tells them
    // apart. 5 and 0 probe values on either side of the known 3 and 4.
    for (Row r : {Row{4, "SxTBI", -1}, Row{3, "optimized", 0}, Row{-1, "infe/prim", 6},
                  Row{-3, "infe/dual", 7}, Row{-2, "unbounded", 31}, Row{-70, "iter over", 11},
                  Row{-90, "interrupted", 14}, Row{-80, "time over", 26},
                  Row{-9, "internal error(broken)", 10}, Row{5, "unknown", -1}, Row{0, "unknown", -1}}) {
        EXPECT_STREQ(status_name(r.s), r.name) << r.s;
        EXPECT_EQ(status_result_code(r.s), r.code) << r.s;
    }
    EXPECT_EQ(sxQuietMarks, 0);
}

TEST_F(SxParamFile, AllItemsAreRead) {
    write(join(all_lines(), 36));
    SxParam p;
    // The return value 1 means that the file was found and read; a missing file gives 0.
    ASSERT_EQ(p.load("smxparam.cc"), 1);
    EXPECT_EQ(p.test_mode, 1);
    EXPECT_EQ(p.print_mode, 2);
    EXPECT_EQ(p.itrmod_prim, 0);
    EXPECT_EQ(p.itrmod_dual, 0);
    EXPECT_EQ(p.rmaxp_, 123);
    EXPECT_EQ(p.rmaxd_, -1);
    EXPECT_EQ(p.itrrat_prim, 3.5);
    EXPECT_EQ(p.itrrat_dual, 4.5);
    EXPECT_EQ(p.radx, 1e12);
    // Compared exactly, so the parsed value must be the same double as the compiler's literal.
    // Reading 3e-7 through a float would already fail.
    EXPECT_EQ(p.tolx, 3e-7);
    EXPECT_EQ(p.toly, 4e-7);
    EXPECT_EQ(p.tola, 5e-9);
    EXPECT_EQ(p.mA_tolb, 0);
    EXPECT_EQ(p.mA_told, 1e-12);
    EXPECT_EQ(p.tolxn, 77);
    EXPECT_EQ(p.tolxr0, 0.25);
    EXPECT_EQ(p.tolxr1, 0.75);
    EXPECT_EQ(p.pcs_tolaveg, 0.5);
    EXPECT_EQ(p.pcs_nsampleg, 9);
    EXPECT_EQ(p.pcs_nperiod, 99);
    EXPECT_EQ(p.rat_gq, 50.0);
    EXPECT_EQ(p.memrat, 3.0);
    EXPECT_EQ(p.du0, 0.02);
    EXPECT_EQ(p.du1, 0.2);
    EXPECT_EQ(p.duc, 1e-7);
    EXPECT_EQ(p.mB_reinv_nmax, 40);
    EXPECT_EQ(p.modeUi_, 2);
    EXPECT_EQ(p.printUi_, 1);
    EXPECT_EQ(p.mindimBsp_, 500);
    EXPECT_EQ(p.nzUN, 1.5);
    EXPECT_EQ(p.nzUB, 2.5);
    EXPECT_EQ(p.sortMode_, 0);
    EXPECT_EQ(p.xexpMode_, 1);
    EXPECT_EQ(p.xexpCoef_, 1e8);
    EXPECT_EQ(p.axmbMode_, 1);
    EXPECT_EQ(p.statMode_, 1);
    // Every item differs from its default.
    const std::vector<double> got = fields(p), def = fields(SxParam());
    // Guards the test data itself: an item whose file value equalled its default would pass the
    // checks above even if load had skipped it.
    for (size_t i = 0; i < got.size(); ++i) EXPECT_NE(got[i], def[i]) << "item " << i + 1;
}

TEST_F(SxParamFile, DefaultFileChangesOnlyTolx) {
    // Apart from tolx, these values repeat the defaults in varied spelling, such as 20.0 and 1e15.
    // A default changed in the engine therefore has to be changed here as well.
    std::vector<std::string> lines = {
        "test_mode = 0;", "print_mode = 0;", "itrmod_prim = 1;", "itrmod_dual = 1;",
        "rmaxp_ = 10000;", "rmaxd_ = 10000;", "itrrat_prim = 20.0;", "itrrat_dual = 10.0;",
        "radx = 1e15;", "tolx = 1e-6;", "toly = 1e-7;", "tola = 1e-8;", "mA_tolb = 1;",
        "mA_told = 1e-10;", "tolxn = 10000;", "tolxr0 = 0.5;", "tolxr1 = 0.99;",
        "pcs_tolaveg = 0.4;", "pcs_nsampleg = 20;", "pcs_nperiod = 200;", "rat_gq = 100.0;",
        "memrat = 2.0;", "du0 = 0.01;", "du1 = 0.1;", "duc = 1e-8;", "mB_reinv_nmax = 50;",
        "modeUi_ = 1;", "printUi_ = 0;", "mindimBsp_ = 10000;", "nzUN = 2.0;", "nzUB = 2.0;",
        "sortMode_ = 1;", "xexpMode_ = 0;", "xexpCoef_ = 1e10;", "axmbMode_ = 0;", "statMode_ = 0;"};
    // White space between items is free.
    std::string text;
    // Gives carriage returns, indentation before each later item, and trailing white space after
    // the last one, none of which may count as an error.
    for (auto& l : lines) text += l + "\r\n  ";
    write(text);
    SxParam p;
    ASSERT_EQ(p.load("smxparam.cc"), 1);
    // Starting from the defaults and changing one item makes the comparison check the other 35 as
    // well.
    SxParam want;
    want.tolx = 1e-6;
    EXPECT_EQ(fields(p), fields(want));
    // ... and around "=", down to none.
    write("test_mode=0;print_mode   =\n 7;");
    // A fresh object, so the 7 can only come from this text, where the value even stands on the
    // line after its "=". The file stops after two items, which is accepted.
    SxParam q;
    ASSERT_EQ(q.load("smxparam.cc"), 1);
    EXPECT_EQ(q.print_mode, 7);
}

TEST_F(SxParamFile, FileEndingEarlyKeepsTheRest) {
    write(join(all_lines(), 5));
    SxParam p;
    ASSERT_EQ(p.load("smxparam.cc"), 1);
    EXPECT_EQ(p.test_mode, 1);
    EXPECT_EQ(p.rmaxp_, 123);
    // The sixth line of the full set would give -1, so 10000 shows that reading ended after the
    // fifth item and left the default in place.
    EXPECT_EQ(p.rmaxd_, 10000);
    EXPECT_EQ(p.tolx, 2e-7);
    EXPECT_EQ(p.statMode_, 0);
    // Ending inside an item's name or after its "=" is an early end too.
    write(join(all_lines(), 5) + "rmaxd_ =");
    // The text now breaks off before a value. That counts as the end of the file and not as a
    // format error, so load still returns 1.
    SxParam q;
    ASSERT_EQ(q.load("smxparam.cc"), 1);
    EXPECT_EQ(q.rmaxd_, 10000);
}

TEST_F(SxParamFile, MissingFileChangesNothing) {
    SxParam p;
    // 5.0 is neither the default nor a value from a file, so a load that reset the object before
    // finding the file missing would be noticed.
    p.tolx = 5.0;
    EXPECT_EQ(p.load("smxparam.cc"), 0);
    EXPECT_EQ(p.tolx, 5.0);
}

TEST_F(SxParamFile, FormatErrorsStopTheRun) {
    std::vector<std::string> swapped = all_lines();
    std::swap(swapped[8], swapped[9]);
    write(join(swapped, 36));
    EXPECT_STOPS(
        {
            SxParam p;
            p.load("smxparam.cc");
        },
        "\n<<PARAMETER 5>> smxparam\\.cc:9: expected \"radx = %lf;\", found \"tolx = 3e-7;\"\\.\n");
    // A missing ";" makes the next item fail.
    std::vector<std::string> noSemi = all_lines();
    noSemi[2] = "itrmod_prim = 0";
    write(join(noSemi, 36));
    EXPECT_STOPS(
        {
            SxParam p;
            p.load("smxparam.cc");
        },
        "<<PARAMETER 5>> smxparam\\.cc:3: expected \"itrmod_dual = %d;\", found the end of the line\\.\n");
}

// Values out of their type's or item's range are format errors of that item.
TEST_F(SxParamFile, OutOfRangeValuesAreFormatErrors) {
    struct Case {
        // Index into all_lines, counted from 0; the message counts from 1.
        size_t line;
        // Also inserted unescaped into the expected pattern. The dot in "du0 = 1.5;" matches
        // itself, but a text with a plus sign or parentheses would need escaping.
        const char* text;
        const char* pattern;
    };
    // The rows cover three kinds of refusal: numbers too large for their type (99999999999 for an
    // int, 1e999 for a double), values outside the item's own range, and nan or infinity.
    const Case cases[] = {
        {4, "rmaxp_ = 99999999999;", "rmaxp_ = %d;"},
        {9, "tolx = 0;", "tolx = %lf;"},
        {11, "tola = -1e-8;", "tola = %lf;"},
        {14, "tolxn = 0;", "tolxn = %d;"},
        {18, "pcs_nsampleg = 0;", "pcs_nsampleg = %d;"},
        {19, "pcs_nperiod = -5;", "pcs_nperiod = %d;"},
        {21, "memrat = 0;", "memrat = %lf;"},
        {22, "du0 = 1.5;", "du0 = %lf;"},
        {23, "du1 = 0;", "du1 = %lf;"},
        {24, "duc = nan;", "duc = %lf;"},
        {8, "radx = 1e999;", "radx = %lf;"},
        // nan and inf are refused also where any value is allowed.
        {15, "tolxr0 = nan;", "tolxr0 = %lf;"},
        {16, "tolxr1 = inf;", "tolxr1 = %lf;"},
        {8, "radx = -infinity;", "radx = %lf;"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> lines = all_lines();
        lines[c.line] = c.text;
        write(join(lines, 36));
        EXPECT_STOPS(
            {
                SxParam p;
                p.load("smxparam.cc");
            },
            "<<PARAMETER 5>> smxparam\\.cc:" + std::to_string(c.line + 1) + ": expected \"" + c.pattern +
                "\", found \"" + c.text + "\"\\.\n")
            << c.text;
    }
    // A directory, and an input without end, stop with the file's name.
    ::mkdir("smxparam.cc.d", 0700);
    EXPECT_STOPS(
        {
            SxParam p;
            p.load("smxparam.cc.d");
        },
        "<<PARAMETER 5>> smxparam\\.cc\\.d:0: is a directory\\.\n");
    // The device yields zero bytes without end and without a newline, so the line stays 1 and only
    // the size limit of 1024 * 1024 bytes can end the reading.
    EXPECT_STOPS(
        {
            SxParam p;
            p.load("/dev/zero");
        },
        "<<PARAMETER 5>> /dev/zero:1: file longer than 1048576 bytes\\.\n");
    // du0 = 1 and du1 = 1 are inside (0, 1].
    std::vector<std::string> lines = all_lines();
    // The upper end belongs to the range: 1 is accepted here, while 1.5 for du0 and 0 for du1 were
    // refused above.
    lines[22] = "du0 = 1;";
    lines[23] = "du1 = 1.0;";
    write(join(lines, 36));
    SxParam p;
    ASSERT_EQ(p.load("smxparam.cc"), 1);
    EXPECT_EQ(p.du0, 1.0);
}

}  // namespace
