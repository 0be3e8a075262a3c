// The MPS reading library: sections, bounds, ranges, the quadratic
// sections and their quirks, fixed and free format, gzip, the errors, and
// the counts of the copied benchmark instances.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cmath>
#include <fstream>
#include <limits>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "support/test_support.h"
#include "tools/mps_read.h"

namespace {

using mpsread::Problem;
using testsupport::TempDir;
using testsupport::write_file;

// Missing bounds are compared with this by exact equality, so the reader has to store a real
// infinity; a large finite number such as 1e30 would fail the tests.
constexpr double kInf = std::numeric_limits<double>::infinity();
const std::string kBench = std::string(KELVO_TEST_DATA_DIR) + "/bench";

// gtest builds a new fixture object for each test, so every test gets its own temporary directory
// and error text, and nothing carries over from one test to the next.
class MpsRead : public ::testing::Test {
protected:
    // Reads the text as a file named name; the error text goes to error_.
    bool read(const std::string& text, Problem& p, const std::string& name = "t.mps") {
        // The default name gives the same path on each call, so tests that loop over cases reuse
        // one file, and the error tests can predict the path quoted in the message.
        const std::string path = dir_.path() + "/" + name;
        write_file(path, text);
        // Cleared first, so that a message left by an earlier failing read cannot be printed for a
        // later one.
        error_.clear();
        return mpsread::read_mps(path, p, &error_);
    }
    std::string path(const std::string& name) const { return dir_.path() + "/" + name; }
    // Linear search for the first column of that name. It returns -1 when there is none, which is
    // no valid index, so check the result before using it where the name may be absent.
    int col(const Problem& p, const std::string& name) const {
        for (int j = 0; j < p.cols(); ++j)
            if (p.colNames[j] == name) return j;
        return -1;
    }
    // Works as col does, over the rows. The objective is not among rowNames, so asking for its
    // name gives -1.
    int row(const Problem& p, const std::string& name) const {
        for (int r = 0; r < p.rows(); ++r)
            if (p.rowNames[r] == name) return r;
        return -1;
    }
    // Q as a map (i, j) -> value over column names.
    std::map<std::pair<std::string, std::string>, double> q(const Problem& p) const {
        std::map<std::pair<std::string, std::string>, double> m;
        for (const mpsread::Triplet& t : p.Q) {
            // The reader keeps Q as one triangle, row index not above column index. The keys of
            // the map therefore follow the column order of the file, not the order in which an
            // entry names its columns.
            EXPECT_LE(t.row, t.col);
            // Adding, not assigning, makes the result independent of whether the reader merges
            // repeated triplets: two (x, y) triplets of 2 compare equal to one of 4.
            m[{p.colNames[t.row], p.colNames[t.col]}] += t.value;
        }
        return m;
    }

    TempDir dir_;
    std::string error_;
};

// A fixed-format line: the fields at columns 2, 5, 15, 25, 40 and 50.
std::string fixed(const std::string& type, const std::string& a, const std::string& b = "",
                  const std::string& v = "", const std::string& c = "", const std::string& w = "") {
    // The columns count from 1 and the string from 0, so column 5 is index 4. Each replace swaps
    // as many blanks as the field has characters, which keeps later fields in place. A field
    // longer than its gap would be partly overwritten by the next one; the last field has 12
    // characters, from index 49 to 60.
    std::string s(61, ' ');
    s.replace(1, type.size(), type);
    s.replace(4, a.size(), a);
    s.replace(14, b.size(), b);
    s.replace(24, v.size(), v);
    s.replace(39, c.size(), c);
    s.replace(49, w.size(), w);
    return s + "\n";
}

// Fixed columns: names with blanks inside, two pairs on a line, a marker
// run, the objective constant, and every bound type.
TEST_F(MpsRead, FixedFormatWithBlanksInNamesMarkersAndBounds) {
    // The order of the lines matters here. Y 1 and Y 2 stand between the INTORG and INTEND
    // markers, and the W columns come after them, so those can become integer only through their
    // bound type. In BOUNDS, Z gets MI before UP, and W6 gets LO before a negative UP. The second
    // RHS line leaves the set name blank.
    const std::string text =
        "* a comment line\tarbitrary\n"
        "NAME          SMALL   (A TEST)\r\n"
        "ROWS\n" + fixed("N", "COST") + fixed("G", "ROW 1") + fixed("L", "ROW 2") + fixed("E", "ROW 3") +
        fixed("N", "SPARE") + "COLUMNS\n" + fixed("", "X 1", "COST", "1.5", "ROW 1", "2.") +
        fixed("", "X 1", "ROW 2", "0.0") + "    MARKER                 'MARKER'                 'INTORG'\n" +
        fixed("", "Y 1", "ROW 1", "3.", "ROW 3", "-1.") + fixed("", "Y 2", "ROW 2", ".25", "SPARE", "4.") +
        "    MARKER                 'MARKER'                 'INTEND'\n" +
        fixed("", "Z", "ROW 3", "1.", "COST", "-2") + fixed("", "Z", "ROW 2", "2.") +
        fixed("", "W1", "ROW 1", "1.") + fixed("", "W2", "ROW 1", "1.") + fixed("", "W3", "ROW 1", "1.") +
        fixed("", "W4", "ROW 1", "1.") + fixed("", "W5", "ROW 1", "1.") + fixed("", "W6", "ROW 1", "1.") +
        fixed("", "W7", "ROW 1", "1.") + "RHS\n" + fixed("", "RHS", "COST", "7.5", "ROW 1", "1.") +
        fixed("", "", "ROW 2", "5.") + "BOUNDS\n" + fixed("UP", "BND", "X 1", "-4.") + fixed("MI", "BND", "Z") +
        fixed("UP", "BND", "Z", "9.") + fixed("BV", "BND", "W1") + fixed("LI", "BND", "W2", "-3.") +
        fixed("UI", "BND", "W3", "12.") + fixed("FX", "BND", "W4", "6.") + fixed("FR", "BND", "W5") +
        fixed("LO", "BND", "W6", "-1.") + fixed("UP", "BND", "W6", "-0.5") + fixed("PL", "BND", "W7") +
        "ENDATA\n";
    Problem p;
    ASSERT_TRUE(read(text, p)) << error_;
    // The name is the rest of the line with its inner blanks and brackets, without the carriage
    // return that ends this line.
    EXPECT_EQ(p.name, "SMALL   (A TEST)");
    EXPECT_EQ(p.objName, "COST");
    // The first N row becomes the objective and leaves the row list; the second one, SPARE, stays
    // as a row without bounds. The others keep their file order.
    EXPECT_EQ(p.rowNames, (std::vector<std::string>{"ROW 1", "ROW 2", "ROW 3", "SPARE"}));
    EXPECT_EQ(p.rowType, (std::vector<char>{'G', 'L', 'E', 'N'}));
    // A right-hand side on the objective row enters the constant with its sign reversed: 7.5 gives
    // -7.5.
    EXPECT_EQ(p.objConstant, -7.5);
    EXPECT_EQ(p.rowLower[row(p, "ROW 1")], 1.0);
    EXPECT_EQ(p.rowUpper[row(p, "ROW 1")], kInf);
    EXPECT_EQ(p.rowLower[row(p, "ROW 2")], -kInf);
    EXPECT_EQ(p.rowUpper[row(p, "ROW 2")], 5.0);
    // ROW 3 has no RHS entry, so its right-hand side is zero and, as an E row, both of its sides
    // are 0.
    EXPECT_EQ(p.rowLower[row(p, "ROW 3")], 0.0);
    EXPECT_EQ(p.rowUpper[row(p, "ROW 3")], 0.0);
    EXPECT_EQ(p.rowLower[row(p, "SPARE")], -kInf);
    EXPECT_EQ(p.rowUpper[row(p, "SPARE")], kInf);

    const int x = col(p, "X 1"), y1 = col(p, "Y 1"), y2 = col(p, "Y 2"), z = col(p, "Z");
    ASSERT_GE(x, 0);
    EXPECT_EQ(p.cost[x], 1.5);
    EXPECT_EQ(p.cost[z], -2.0);
    EXPECT_EQ(p.isInteger[y1], 1);
    EXPECT_EQ(p.isInteger[y2], 1);
    EXPECT_EQ(p.isInteger[x], 0);
    EXPECT_EQ(p.isInteger[z], 0);
    // The explicit zero of X 1 in ROW 2 is dropped; Z has both its rows.
    int zRows = 0;
    for (const mpsread::Triplet& t : p.A) {
        EXPECT_NE(t.value, 0.0);
        if (t.col == z) {
            ++zRows;
            // Z also has a COST entry of -2, but that goes to p.cost and must not turn up among
            // the triplets of A.
            EXPECT_EQ(t.value, t.row == row(p, "ROW 3") ? 1.0 : 2.0);
        }
    }
    EXPECT_EQ(zRows, 2);
    // X 1 gives 1 entry, Y 1, Y 2 and Z give 2 each, and W1 to W7 give 1 each: 1 + 6 + 7 = 14.
    // Objective entries and the explicit zero are left out, while those of the free row SPARE
    // count.
    EXPECT_EQ(p.A.size(), 14u);

    struct Expected {
        const char* name;
        double lo, up;
        int integer;
    };
    // A negative UP opens the lower bound only while that is still the default: X 1 drops to -inf,
    // but W6 keeps the -1 its LO line set. BV, LI and UI also make the column integer. LI changes
    // only the lower bound, so W2 is [-3, inf), and UI only the upper, so W3 is [0, 12].
    const Expected bounds[] = {
        {"X 1", -kInf, -4.0, 0},  // UP < 0 on the default lower bound
        {"Y 1", 0.0, kInf, 1},    // integer without bounds: [0, inf)
        {"Z", -kInf, 9.0, 0},    {"W1", 0.0, 1.0, 1},   {"W2", -3.0, kInf, 1}, {"W3", 0.0, 12.0, 1},
        {"W4", 6.0, 6.0, 0},     {"W5", -kInf, kInf, 0}, {"W6", -1.0, -0.5, 0}, {"W7", 0.0, kInf, 0},
    };
    for (const Expected& e : bounds) {
        const int j = col(p, e.name);
        ASSERT_GE(j, 0) << e.name;
        EXPECT_EQ(p.colLower[j], e.lo) << e.name;
        EXPECT_EQ(p.colUpper[j], e.up) << e.name;
        EXPECT_EQ(p.isInteger[j], e.integer) << e.name;
    }
}

// On G and L rows the size of the range counts and its sign does not; on an E row the sign decides
// to which side of the right-hand side the interval extends.
TEST_F(MpsRead, RangesFollowTheRowTypeAndTheSign) {
    const std::string text =
        "NAME RANGES\n"
        "ROWS\n N obj\n G g\n L l\n E ep\n E em\n E ez\n"
        "COLUMNS\n x g 1 l 1\n x ep 1 em 1\n x ez 1\n"
        "RHS\n rhs g 2 l 10\n rhs ep 4 em 4\n rhs ez 4\n"
        "RANGES\n rng g -3 l 3\n rng ep 2 em -2\n"
        "ENDATA\n";
    Problem p;
    ASSERT_TRUE(read(text, p)) << error_;
    struct Expected {
        const char* row;
        double lo, up;
    };
    // Worked out from RHS and RANGES: g has 2 and -3, giving [2, 2 + 3]; l has 10 and 3, giving
    // [10 - 3, 10]; ep has 4 and 2, giving [4, 4 + 2]; em has 4 and -2, giving [4 - 2, 4]. Without
    // a range, ez stays at [4, 4].
    const Expected rows[] = {{"g", 2, 5}, {"l", 7, 10}, {"ep", 4, 6}, {"em", 2, 4}, {"ez", 4, 4}};
    for (const Expected& e : rows) {
        const int r = row(p, e.row);
        EXPECT_EQ(p.rowLower[r], e.lo) << e.row;
        EXPECT_EQ(p.rowUpper[r], e.up) << e.row;
    }
}

TEST_F(MpsRead, FreeFormatWithObjsenseAndGzip) {
    // The fields are split at single blanks and sit at no fixed columns, and the value of OBJSENSE
    // stands on a line of its own below the keyword.
    const std::string text =
        "NAME free\nOBJSENSE\n    MAX\nROWS\n N profit\n L cap\n"
        "COLUMNS\n a profit 3 cap 1\n b profit 2 cap 1\n"
        "RHS\n cap 4\nBOUNDS\n UP BND a 3\nENDATA\n";
    const std::string gz = path("free.mps.gz");
    gzFile f = gzopen(gz.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    // gzwrite returns the number of uncompressed bytes it took, or 0 on an error, so this compares
    // with the length of the text and not with the size of the file.
    ASSERT_EQ(gzwrite(f, text.data(), static_cast<unsigned>(text.size())), static_cast<int>(text.size()));
    // The file is complete only after the close, which writes out the buffered data and the gzip
    // trailer; reading before it would find a cut stream.
    gzclose(f);
    Problem p;
    ASSERT_TRUE(mpsread::read_mps(gz, p, &error_)) << error_;
    // Maximizing is recorded in sense alone. The costs stay as written, as b's cost of 2 below
    // shows, so whoever uses the problem has to apply the sign.
    EXPECT_EQ(p.sense, -1);
    EXPECT_EQ(p.rows(), 1);
    EXPECT_EQ(p.cols(), 2);
    EXPECT_EQ(p.rowUpper[0], 4.0);  // RHS without a set name
    EXPECT_EQ(p.colUpper[col(p, "a")], 3.0);
    EXPECT_EQ(p.cost[col(p, "b")], 2.0);
}

// QUADOBJ mirrors its entries; a pair given in both orders with the same
// value counts once; QMATRIX gives each off-diagonal entry twice; sections
// add up; a problem goes on after ENDATA and a second NAME line.
TEST_F(MpsRead, QuadraticSections) {
    // The columns come in the order x, y, z, and the keys expected below follow it: an entry
    // written as "y x" is looked up as {x, y}.
    const std::string head =
        "NAME q\nROWS\n N obj\nCOLUMNS\n x obj 1\n y obj 1\n z obj 1\nRHS\n";
    struct Case {
        const char* label;
        std::string body;
        std::map<std::pair<std::string, std::string>, double> expected;
    };
    // Repeating a pair in the same order adds, 2 + 2 = 4, while giving it in both orders with
    // equal values yields 2. With both sections, QUADOBJ gives 2 for (x, y) and the two QMATRIX
    // lines give another 2, so 4, and the diagonal gives 1 + 1 = 2. The last case also has an
    // unknown section after the second ENDATA, which must not cause an error.
    const Case cases[] = {
        {"quadobj mirrored", "QUADOBJ\n y x 2\n x x 4\nENDATA\n", {{{"x", "y"}, 2}, {{"x", "x"}, 4}}},
        {"both orders once", "QUADOBJ\n x y 2\n y x 2\n z z 1\nENDATA\n", {{{"x", "y"}, 2}, {{"z", "z"}, 1}}},
        {"repeated order adds", "QUADOBJ\n x y 2\n x y 2\nENDATA\n", {{{"x", "y"}, 4}}},
        {"qsection of the objective", "QSECTION obj\n x z -1\nENDATA\n", {{{"x", "z"}, -1}}},
        {"qmatrix", "QMATRIX\n z x 3\n x z 3\n y y 5\nENDATA\n", {{{"x", "z"}, 3}, {{"y", "y"}, 5}}},
        {"quadobj and qmatrix add", "QUADOBJ\n x y 2\n x x 1\nQMATRIX\n x y 2\n y x 2\n x x 1\nENDATA\n",
         {{{"x", "y"}, 4}, {{"x", "x"}, 2}}},
        {"after ENDATA", "ENDATA\nNAME q\nQUADOBJ\n x y 1\nENDATA\nIMPORTANCES\nX 1\n", {{{"x", "y"}, 1}}},
    };
    for (const Case& c : cases) {
        Problem p;
        ASSERT_TRUE(read(head + c.body, p)) << c.label << ": " << error_;
        EXPECT_EQ(q(p), c.expected) << c.label;
        EXPECT_EQ(p.name, "q") << c.label;
    }
}

TEST_F(MpsRead, ErrorsNameFileLineAndReason) {
    const std::string head = "NAME e\nROWS\n N obj\n L c\nCOLUMNS\n x obj 1 c 1\n";
    struct Case {
        std::string text;
        int line;
        const char* reason;
    };
    // A number has to be used up whole: "1.2.3" is an error and is not read as 1.2. A missing
    // ENDATA is reported at the last line of the text, here 8.
    const Case cases[] = {
        {head + "RHSX\n", 7, "unknown section \"RHSX\""},
        {head + " y nope 1\nENDATA\n", 7, "unknown row \"nope\""},
        {head + "RHS\n rhs nope 1\nENDATA\n", 8, "unknown row \"nope\""},
        {head + "RANGES\n rng nope 1\nENDATA\n", 8, "unknown row \"nope\""},
        {head + "BOUNDS\n UP BND nope 1\nENDATA\n", 8, "unknown column \"nope\""},
        {head + "QUADOBJ\n x nope 1\nENDATA\n", 8, "unknown column \"nope\""},
        {head + " y c 1.2.3\nENDATA\n", 7, "bad number \"1.2.3\""},
        {head + "BOUNDS\n XX BND x 1\nENDATA\n", 8, "unknown bound type \"XX\""},
        {head + "RHS\n rhs c 1\n", 8, "missing ENDATA"},
    };
    for (const Case& c : cases) {
        Problem p;
        EXPECT_FALSE(read(c.text, p)) << c.reason;
        // The whole message is compared, so the path, the line number, the separators and the
        // reason are all fixed by this test.
        EXPECT_EQ(error_, path("t.mps") + ":" + std::to_string(c.line) + ": " + c.reason);
    }

    // A gzip stream cut short.
    std::string text = "NAME big\nROWS\n N obj\nCOLUMNS\n";
    // Many columns make the compressed file long enough for half of it to end inside the data. The
    // costs run from 1 to 7 and start again, so none is zero.
    for (int j = 0; j < 20000; ++j) text += " x" + std::to_string(j) + " obj " + std::to_string(j % 7 + 1) + "\n";
    text += "ENDATA\n";
    const std::string gz = path("cut.mps.gz");
    gzFile f = gzopen(gz.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    gzwrite(f, text.data(), static_cast<unsigned>(text.size()));
    gzclose(f);
    const std::string whole = testsupport::read_file(gz);
    // Dropping the second half removes the end of the compressed data and the trailer.
    write_file(gz, whole.substr(0, whole.size() / 2));
    Problem p;
    EXPECT_FALSE(mpsread::read_mps(gz, p, &error_));
    // rfind with start 0 can match only at the beginning, so this is a prefix test. The line
    // number is left open, as it depends on how much text can be unpacked before the cut.
    EXPECT_EQ(error_.rfind(gz + ":", 0), 0u) << error_;
    EXPECT_NE(error_.find("truncated"), std::string::npos) << error_;
}

// Lines ending in CR LF or CR CR LF read as lines; control bytes a message
// quotes are written as escapes.
TEST_F(MpsRead, CarriageReturnsEndLinesAndControlBytesAreEscaped) {
    Problem p;
    ASSERT_TRUE(read("NAME t\r\r\nROWS\r\r\n N obj\r\n L c\r\r\nCOLUMNS\r\r\n x obj 1 c 2\r\r\n"
                     "RHS\r\r\n R c 4\r\r\nENDATA\r\r\n",
                     p))
        << error_;
    // A carriage return taken as part of the line would show up here as a name "c\r".
    EXPECT_EQ(p.rowNames, std::vector<std::string>{"c"});
    EXPECT_EQ(p.rowUpper[0], 4.0);
    EXPECT_EQ(p.cost, std::vector<double>{1.0});
    const struct {
        std::string text;
        std::string error;
    } cases[] = {
        {"NAME t\nRO\rWS\n", ":2: unknown section \"RO\\rWS\""},
        {"NAME t\nRO\x1b[2JWS\n", ":2: unknown section \"RO\\x1B[2JWS\""},
        {"NAME t\nROWS\n N obj\nCOLUMNS\n x\tobj 1\n y obj\x7f 1\n", ":6: unknown row \"obj\\x7F\""},
    };
    for (const auto& c : cases) {
        EXPECT_FALSE(read(c.text, p));
        EXPECT_EQ(error_, path("t.mps") + c.error);
    }
}

TEST(MpsDataNames, NumbersGetAPrefixThatNoOtherNameHas) {
    // "1" gets two underscores because "_1" is already taken; the other numbers need only one.
    // "1..2" and "e5" are not numbers and stay as they are, as do "_1" and "R1". Each result keeps
    // the position of its input.
    const std::vector<std::string> in = {"1", "_1", "R1", "001", "1e5", "-2.5", "1..2", "e5"};
    const std::vector<std::string> out = mpsread::data_names(in);
    EXPECT_EQ(out, (std::vector<std::string>{"__1", "_1", "R1", "_001", "_1e5", "_-2.5", "1..2", "e5"}));
}

// Reads a tab-separated table into rows of fields.
std::vector<std::vector<std::string>> read_tsv(const std::string& path) {
    // A file that cannot be opened gives an empty table and no error, so callers have to check the
    // size.
    std::ifstream in(path);
    std::vector<std::vector<std::string>> rows;
    std::string line;
    while (std::getline(in, line)) {
        std::vector<std::string> fields;
        // An empty field between two tabs is kept, but one after a final tab is lost: "a\t\tb"
        // gives three fields, "a\t" gives one.
        std::stringstream s(line);
        std::string f;
        while (std::getline(s, f, '\t')) fields.push_back(f);
        rows.push_back(fields);
    }
    return rows;
}

// Rows (the objective counted), columns and nonzeros (objective
// coefficients counted) of the copied Netlib instances.
TEST(MpsReadInstances, NetlibCountsEqualTheTable) {
    const auto table = read_tsv(kBench + "/netlib/optima.tsv");
    // Row 0 is the header and is skipped below. Without this check a missing or empty table would
    // let the test pass with no instance read.
    ASSERT_GT(table.size(), 1u);
    for (std::size_t k = 1; k < table.size(); ++k) {
        const auto& t = table[k];
        Problem p;
        std::string error;
        ASSERT_TRUE(mpsread::read_mps(kBench + "/netlib/" + t[0] + ".mps.gz", p, &error)) << error;
        // rows() leaves out the objective, which the table counts, hence the 1. The nonzeros are
        // joined in the same way, since A holds no objective coefficients.
        EXPECT_EQ(p.rows() + 1, std::stoi(t[1])) << t[0];
        EXPECT_EQ(p.cols(), std::stoi(t[2])) << t[0];
        EXPECT_EQ(static_cast<std::int64_t>(p.A.size()) + p.costNonzeros(), std::stoll(t[3])) << t[0];
    }
}

TEST(MpsReadInstances, Miplib3CountsEqualTheTable) {
    const auto table = read_tsv(kBench + "/miplib3/optima.tsv");
    ASSERT_GT(table.size(), 1u);
    for (std::size_t k = 1; k < table.size(); ++k) {
        const auto& t = table[k];
        Problem p;
        std::string error;
        ASSERT_TRUE(mpsread::read_mps(kBench + "/miplib3/" + t[0] + ".mps.gz", p, &error)) << error;
        int rows = 0, ints = 0;
        // This table counts no N rows at all, so free rows that the reader keeps are left out too.
        for (char c : p.rowType) rows += c != 'N';
        // The flags are 0 or 1, so their sum is the number of integer columns.
        for (char c : p.isInteger) ints += c;
        EXPECT_EQ(rows, std::stoi(t[1])) << t[0];
        EXPECT_EQ(p.cols(), std::stoi(t[2])) << t[0];
        EXPECT_EQ(ints, std::stoi(t[3])) << t[0];
    }
}

// The readings of the QP files that decide their optimum.
TEST_F(MpsRead, QpInstancesReadAsTheirOptimaNeed) {
    // EXPECT is used because a failing ASSERT returns without a value, which does not compile in a
    // function that returns a Problem. After a failed read the test goes on with whatever the
    // reader left in p.
    auto load = [](const std::string& name) {
        Problem p;
        std::string error;
        EXPECT_TRUE(mpsread::read_mps(kBench + "/qp/" + name, p, &error)) << error;
        return p;
    };
    const Problem quadobj = load("qjh_quadobj.mps");
    const Problem both = load("qjh_quadobj_qmatrix.mps");
    auto qo = q(quadobj), qb = q(both);
    // With equal sizes, finding every pair of qo in qb means that both have the same pairs. The
    // lookup in qb inserts 0 for a missing pair, which then differs from twice a nonzero value.
    ASSERT_EQ(qo.size(), qb.size());
    // The second file gives the same matrix in both sections and sections add up, so each entry is
    // doubled.
    for (const auto& e : qo) EXPECT_EQ(qb[e.first], 2 * e.second) << e.first.first << "," << e.first.second;
    EXPECT_EQ(q(load("qjh.mps")), qo);
    EXPECT_EQ(q(load("qjh_qmatrix.mps")), qo);
    EXPECT_EQ(q(load("2821-quadobj.mps")), q(load("2821-qmatrix.mps")));

    // share2qp: the quadratic section after ENDATA and a second NAME line,
    // each off-diagonal pair listed in both orders and counted once.
    const Problem share = load("share2qp.mps");
    EXPECT_EQ(share.name, "SHARE2B");
    EXPECT_EQ(share.cols(), 79);
    EXPECT_EQ(share.rows(), 96);
    ASSERT_FALSE(share.Q.empty());
    // The expected counts are taken from the raw text, independently of the reader under test.
    const std::string text = testsupport::read_file(kBench + "/qp/share2qp.mps");
    const std::size_t at = text.find("QUADOBJ");
    ASSERT_NE(at, std::string::npos);
    std::stringstream s(text.substr(at));
    std::string line;
    // Skips the rest of the header line, so that counting starts at the first entry.
    std::getline(s, line);
    int offDiagonalLines = 0, diagonalLines = 0;
    while (std::getline(s, line) && line.rfind("ENDATA", 0) != 0) {
        std::stringstream w(line);
        std::string a, b;
        w >> a >> b;
        (a == b ? diagonalLines : offDiagonalLines) += 1;
    }
    std::size_t diagonal = 0;
    for (const mpsread::Triplet& t : share.Q) diagonal += t.row == t.col;
    EXPECT_EQ(diagonal, static_cast<std::size_t>(diagonalLines));
    // An off-diagonal pair has two lines in the file but one triplet in Q: 3 such triplets would
    // need 6 lines. Counting both orders, or losing one pair, breaks the equality.
    EXPECT_EQ(2 * (share.Q.size() - diagonal), static_cast<std::size_t>(offDiagonalLines));
}

}  // namespace
