// The converter sdpa2dat: the data it writes for the format example and the
// SDPLIB copies (counts against optima.tsv), and its errors.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <zlib.h>

#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "support/test_support.h"

namespace {

using testsupport::RunResult;
using testsupport::TempDir;

const std::string kSdplib = std::string(KELVO_TEST_DATA_DIR) + "/bench/sdplib";

// Any stat failure counts as absent, not only a missing file, so an unreachable path also gives
// false.
bool exists(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0;
}

// The input name is put in single quotes so that blanks in a path do not split it; a name that
// itself holds a single quote would break the command. The result is out.dat inside `dir`, which
// is why callers can pass either an absolute path or a bare name they wrote into that directory.
RunResult convert(const TempDir& dir, const std::string& in) {
    return testsupport::run_in(dir.path(), std::string(SDPA2DAT_BIN) + " '" + in + "' out.dat");
}

// The words of statement `name = ... ;` of a data file, or none.
std::vector<std::string> statement(const std::string& text, const std::string& name) {
    // An empty result means either that the statement is absent or that it has no words; callers
    // tell the two apart only by what they expect.
    std::vector<std::string> words;
    // The leading newline ties the match to the start of a line, so the short name "c" cannot
    // match the tail of a longer one. A statement on the very first line of the text would not be
    // found.
    const std::size_t at = text.find("\n" + name + " =");
    if (at == std::string::npos) return words;
    const std::size_t end = text.find(" ;", at);
    // The 3 skips the newline, the blank and the equals sign around the name. For "\nVar = 1 2 ;"
    // with at = 0, end is 10, so substr(6, 4) yields " 1 2". Without a closing " ;", end is npos
    // and substr takes the rest of the text.
    std::istringstream in(text.substr(at + name.size() + 3, end - at - name.size() - 3));
    std::string w;
    while (in >> w) words.push_back(w);
    return words;
}

TEST(Sdpa2dat, FormatExampleBecomesTheModelData) {
    TempDir dir;
    const RunResult r = convert(dir, kSdplib + "/example.dat-s");
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string text = testsupport::read_file(dir.path() + "/out.dat");
    EXPECT_EQ(statement(text, "Var"), (std::vector<std::string>{"1", "2"}));
    EXPECT_EQ(statement(text, "Blk"), (std::vector<std::string>{"1", "2"}));
    EXPECT_EQ(statement(text, "bsize"), (std::vector<std::string>{"[1]", "2", "[2]", "2"}));
    EXPECT_EQ(statement(text, "c"), (std::vector<std::string>{"[1]", "10", "[2]", "20"}));
    // Ten entries, each as "[mat blk i j] value", in file order.
    const std::vector<std::string> f = statement(text, "F");
    // Blanks inside the brackets split the index, so an entry is five words: "[mat", "blk", "i",
    // "j]" and the value. The size is asserted first because the next check reads up to word 44.
    ASSERT_EQ(f.size(), 10u * 5u);
    // Words 40 to 44 are the ninth entry (40 / 5 = 8, counted from zero): matrix 2, block 2,
    // position (1, 2), value 2.
    EXPECT_EQ(std::vector<std::string>(f.begin() + 40, f.begin() + 45),
              (std::vector<std::string>{"[2", "2", "1", "2]", "2"}));
}

TEST(Sdpa2dat, SdplibCopiesMatchTheirCounts) {
    std::ifstream tsv(kSdplib + "/optima.tsv");
    std::string line;
    // Drops the header line, which would otherwise be taken for an instance name.
    std::getline(tsv, line);
    int files = 0;
    while (std::getline(tsv, line)) {
        std::istringstream in(line);
        std::string name;
        long m = 0, n = 0;
        in >> name >> m >> n;
        // A new directory for each instance keeps the out.dat of an earlier one from being read as
        // this one's result.
        TempDir dir;
        const RunResult r = convert(dir, kSdplib + "/" + name + ".dat-s.gz");
        ASSERT_EQ(r.status, 0) << name << ": " << r.err;
        const std::string text = testsupport::read_file(dir.path() + "/out.dat");
        EXPECT_EQ(static_cast<long>(statement(text, "Var").size()), m) << name;
        // Block orders (diagonal blocks negative) add up to n.
        const std::vector<std::string> sizes = statement(text, "bsize");
        long order = 0;
        // Labels and orders alternate, so the odd words are the orders: "[1] 3 [2] -2" adds 3 + 2
        // = 5.
        for (std::size_t k = 1; k < sizes.size(); k += 2) order += std::labs(std::stol(sizes[k]));
        EXPECT_EQ(order, n) << name;
        // Every entry is in the upper triangle and no value is an explicit zero.
        const std::vector<std::string> f = statement(text, "F");
        // Must hold before the loop below, which reads five words at a time without checking the
        // end.
        ASSERT_EQ(f.size() % 5, 0u) << name;
        for (std::size_t k = 0; k < f.size(); k += 5) {
            // The column word still carries its bracket, so the last character is cut: "2]"
            // becomes 2 and is compared with the row in the word before it.
            EXPECT_LE(std::stol(f[k + 2]), std::stol(f[k + 3].substr(0, f[k + 3].size() - 1))) << name;
            EXPECT_NE(std::stod(f[k + 4]), 0.0) << name;
        }
        ++files;
    }
    // Without this count an unreadable or empty table would run the loop zero times and pass.
    EXPECT_EQ(files, 19);
}

// One small input gathers the lenient parts of the format: two kinds of comment line, text after m
// and after the block count, and braces, parentheses and commas around numbers. The expected words
// also fix how values are printed: 4.0 comes out as 4 and 1e0 as 1.
TEST(Sdpa2dat, CommentsPunctuationZerosAndLowerEntries) {
    TempDir dir;
    testsupport::write_file(dir.path() + "/in.dat-s",
                            "* a comment\n\"another\n2 trailing text\n(2) nblocks\n"
                            "{3, -2}\n(1.5, -2)\n"
                            "0 1 3 1 4.0\n1 2 2 2 0.0\n2 2 1 1 1e0\n");
    const RunResult r = convert(dir, "in.dat-s");
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string text = testsupport::read_file(dir.path() + "/out.dat");
    EXPECT_EQ(statement(text, "bsize"), (std::vector<std::string>{"[1]", "3", "[2]", "-2"}));
    EXPECT_EQ(statement(text, "c"), (std::vector<std::string>{"[1]", "1.5", "[2]", "-2"}));
    // (3, 1) turns into (1, 3); the explicit zero is dropped.
    EXPECT_EQ(statement(text, "F"), (std::vector<std::string>{"[0", "1", "1", "3]", "4", "[2", "2", "1", "1]", "1"}));
}

TEST(Sdpa2dat, BadInputStopsWithFileLineAndReason) {
    struct Case {
        // A std::string rather than a C string, because one case holds a NUL byte, at which a
        // plain literal would be cut off.
        std::string text;
        int line;
        const char* reason;
    };
    const std::string head = "2\n2\n2 -2\n1 1\n";
    const Case cases[] = {
        {"\"only a comment\n", 1, "missing or bad m"},
        {"x\n1\n1\n1\n", 1, "missing or bad m"},
        {"2\n\n2 2\n1 1\n", 2, "missing or bad nblocks"},
        {"2\n2\n2\n1 1\n", 3, "missing or bad size"},
        {"2\n2\n2 0\n1 1\n", 3, "missing or bad size"},
        {"2\n2\n2 2\n1\n", 4, "c shorter than m"},
        {"2\n2\n2 2\n", 3, "c shorter than m"},
        {(head + "3 1 1 1 1.0\n"), 5, "matno 3 outside 0..2"},
        {(head + "1 3 1 1 1.0\n"), 5, "blkno 3 outside 1..2"},
        {(head + "1 1 1 3 1.0\n"), 5, "position (1, 3) outside block 1 of order 2"},
        {(head + "1 2 1 2 1.0\n"), 5, "off-diagonal position (1, 2) in diagonal block 2"},
        {(head + "1 1 1 1 one\n"), 5, "unparsable number 'one'"},
        {(head + "1 1 1 1\n"), 5, "entry line needs <matno> <blkno> <i> <j> <entry>"},
        // Only decimal numbers that fit a double; no NUL hidden in a word.
        {(head + "1 1 1 1 0x6\n"), 5, "unparsable number '0x6'"},
        {(head + "1 1 1 1 inf\n"), 5, "unparsable number 'inf'"},
        {(head + "1 1 1 1 1e400\n"), 5, "number '1e400' outside the range of a double"},
        {(head + std::string("1 1 1 1 1.5\0x\n", 15)), 5, "NUL byte in the line"},
        {(head + "0x1 1 1 1 1.0\n"), 5, "unparsable number '0x1'"},
        // An entry given twice, also mirrored, is refused, not summed.
        {(head + "1 1 1 2 1.0\n0 1 1 1 1\n1 1 2 1 2.0\n"), 7,
         "entry of matrix 1, block 1 at (1, 2) given again (first at line 5)"},
        // A block order the file cannot back is refused before any writing.
        {"1\n1\n2000000000\n1\n", 3, "total block order 2000000000 above 1000000"},
        {"1\n1\n-1000001\n1\n", 3, "total block order 1000001 above 1000000"},
        {"1\n2\n-5 -999996\n1\n", 3, "total block order 1000001 above 1000000"},
        {"1\n1\n-2147483648\n1\n", 3, "missing or bad size"},
        {"1\n1\n-99999999999999999999\n1\n", 3, "missing or bad size"},
        // A dense block the model could not hold.
        {"1\n2\n-5 20001\n1\n", 3, "block 2 of order 20001 above 20000 (a dense block of that order cannot be held)"},
    };
    for (const Case& c : cases) {
        TempDir dir;
        testsupport::write_file(dir.path() + "/in.dat-s", c.text);
        const RunResult r = convert(dir, "in.dat-s");
        EXPECT_EQ(r.status, 1) << c.text;
        // The whole error text is compared, so a second message or extra output also fails the
        // case.
        EXPECT_EQ(r.err, "sdpa2dat: in.dat-s:" + std::to_string(c.line) + ": " + c.reason + "\n") << c.text;
        // Nothing written, no temporary file left.
        EXPECT_EQ(testsupport::list_dir(dir.path()), std::vector<std::string>{"in.dat-s"}) << c.text;
    }
}

TEST(Sdpa2dat, TruncatedGzipStreamIsAnError) {
    TempDir dir;
    // Half of a real compressed file keeps a valid gzip start, so the fault shows only while the
    // data is being read.
    const std::string whole = testsupport::read_file(kSdplib + "/theta1.dat-s.gz");
    testsupport::write_file(dir.path() + "/cut.dat-s.gz", whole.substr(0, whole.size() / 2));
    const RunResult r = convert(dir, "cut.dat-s.gz");
    EXPECT_EQ(r.status, 1);
    // The line number is left open because it depends on how much text can be unpacked before the
    // cut.
    EXPECT_TRUE(std::regex_search(r.err, std::regex("^sdpa2dat: cut\\.dat-s\\.gz:[0-9]+: damaged or truncated file")))
        << r.err;
    EXPECT_FALSE(exists(dir.path() + "/out.dat"));
}

TEST(Sdpa2dat, UsageAndUnreadableInput) {
    TempDir dir;
    // Calls the program directly, since convert() always supplies both arguments.
    RunResult r = testsupport::run_in(dir.path(), std::string(SDPA2DAT_BIN) + " only-one");
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("Usage: sdpa2dat IN OUT"), std::string::npos);
    r = convert(dir, "absent.dat-s");
    EXPECT_EQ(r.status, 1);
    // rfind with position 0 tests for a prefix, leaving the rest of the message open. The line is
    // 0 because nothing was read.
    EXPECT_EQ(r.err.rfind("sdpa2dat: absent.dat-s:0: cannot read", 0), 0u) << r.err;
    EXPECT_FALSE(exists(dir.path() + "/out.dat"));
}

}  // namespace
