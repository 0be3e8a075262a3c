#include <gtest/gtest.h>

#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "io/table_writer.h"

namespace {

std::string printed(TableWriter& t, bool csv = false) {
    FILE* f = std::tmpfile();
    if (csv)
        t.printCsv(f);
    else
        t.print(f, false);
    std::rewind(f);
    std::string out;
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
    std::fclose(f);
    return out;
}

}  // namespace

TEST(TableWriter, FreqWidthIsTheNinetiethPercentile) {
    TableWriter t;
    t.defineColumn("_n", "left", "freq");
    for (int len = 1; len <= 10; ++len) t.setCell(len, "_n", std::string(static_cast<size_t>(len), 'a'));
    printed(t);
    EXPECT_EQ(t.freqWidthOf(0), 10);
    EXPECT_EQ(t.maxWidthOf(0), 10);
    EXPECT_EQ(t.firstWidthOf(0), 1);

    t.setCell(11, "_n", std::string(11, 'a'));
    std::string out = printed(t);
    EXPECT_EQ(t.freqWidthOf(0), 10);  // position 9 of 11 lengths
    EXPECT_EQ(t.maxWidthOf(0), 11);
    // Header blank over 10; short cells padded to 10; the long one to the
    // next tab stop (12).
    std::string expected = std::string(10, ' ') + "\n";
    for (int len = 1; len <= 10; ++len)
        expected += std::string(static_cast<size_t>(len), 'a') + std::string(static_cast<size_t>(10 - len), ' ') + "\n";
    expected += std::string(11, 'a') + " \n";
    EXPECT_EQ(out, expected);
}

TEST(TableWriter, HeaderKeysAndHiddenColumns) {
    TableWriter t;
    t.setCell(0, "LONGHEADER", "a");
    t.setCell(1, "LONGHEADER", "bb");
    t.setCell(0, "_x", "a");
    t.setCell(1, "_x", "bb");
    EXPECT_EQ(printed(t),
              "LONGHEADER   \n"
              "a          a \n"
              "bb         bb\n");
    EXPECT_EQ(t.maxWidthOf(0), 10);
    EXPECT_EQ(t.maxWidthOf(1), 2);
}

TEST(TableWriter, AlignmentsAndHeaderCentring) {
    TableWriter t;
    t.setCell(0, "A", "x");
    t.setCell(1, "A", "xyz");
    t.setCell(0, "C", "abcd");
    t.setCell(1, "C", "a");  // odd fill 3: two blanks left, one right
    t.setCell(0, "R", "1");
    t.setCell(1, "R", "222");
    t.setCell(0, "L", "p");
    t.defineColumn("A", "asis", "max");
    t.defineColumn("C", "center", "max");
    t.defineColumn("R", "right", "max");
    t.defineColumn("L", "whatever", "other");  // behaves as left, max
    EXPECT_EQ(printed(t),
              " A    C   R  L\n"
              "x abcd   1 p\n"
              "xyz   a  222  \n");
}

TEST(TableWriter, CommaSeparatedOutputBlanksCommasInNamesOnly) {
    TableWriter t;
    t.setCell(0, "NAME", "a,b");
    t.setCell(0, "OTHER", "a,b");
    EXPECT_EQ(printed(t, true), "NAME,OTHER\na b ,a,b  \n");
    // The separator is restored afterwards.
    EXPECT_EQ(printed(t), "NAME OTHER\na,b  a,b  \n");
}

TEST(TableWriter, TabStopsAndDecorations) {
    TableWriter t;
    t.defineColumn("_t", "left", "tabstop");
    t.setDecoration("_v", "[", "left");
    t.setDecoration("_w", "]", "right");
    t.setCell(0, "_t", "abc");
    t.setCell(1, "_t", "abcdefg");
    t.setCell(0, "_v", "1");
    t.setCell(1, "_v", "2");
    t.setCell(0, "_w", "9");
    t.setCell(1, "_w", "8");
    // Header: fill to the tab stop after firstWidth (3) -> 6 blanks.
    // Data: "abc" to column 6, "abcdefg" to column 12; decorations do not
    // move the running position.
    EXPECT_EQ(printed(t),
              "       [     ]\n"
              "abc    [ 1 9 ]\n"
              "abcdefg      [ 2 8 ]\n");
}

TEST(TableWriter, PlainIntegerCellsReadAsPrintfWrites) {
    TableWriter t;
    const int cases[] = {0, 7, -1, 42, 123456789, INT_MAX, INT_MIN};
    int row = 0;
    for (int v : cases) {
        t.setCellInt(row, "N", "%d", v);
        char want[32];
        std::snprintf(want, sizeof want, "%d", v);
        EXPECT_EQ(*t.cell(row, "N"), want) << v;
        ++row;
    }
}

TEST(TableWriter, CellsSetAgainReplaceWhateverTheOrder) {
    // Columns named in and out of order, rows left and taken up again, and
    // columns past the 64th: every cell keeps its last text, once.
    TableWriter t;
    std::map<std::pair<int, std::string>, std::string> want;
    std::vector<std::string> keyOrder;
    auto set = [&](int row, const std::string& key, const std::string& text) {
        if (std::find(keyOrder.begin(), keyOrder.end(), key) == keyOrder.end()) keyOrder.push_back(key);
        t.setCell(row, key, text);
        want[{row, key}] = text;
    };
    for (int round = 0; round < 3; ++round)
        for (int row = 0; row < 4; ++row)
            for (int k = 0; k < 70; k += (row + 1)) {
                const std::string key = "c" + std::to_string((k * 7 + round) % 70);
                // Earlier texts are longer: one left behind would widen its column.
                set(row, key, std::string(static_cast<size_t>(6 - 2 * round), '#') + key);
                if (k % 5 == 0) set(row, "c0", std::string(static_cast<size_t>(70 - k), '+'));
            }
    set(1, "c3", "late");
    for (const auto& [at, text] : want) EXPECT_EQ(*t.cell(at.first, at.second), text);
    // A stale entry left in a row would still count for the column widths:
    // the print equals that of a table given each final cell once.
    TableWriter once;
    for (const std::string& key : keyOrder) once.columnNumber(key);
    for (const auto& [at, text] : want) once.setCell(at.first, at.second, text);
    EXPECT_EQ(printed(t), printed(once));
}

TEST(TableWriter, FloatCellsReadAsPrintfWrites) {
    // Every format the result tables use, and a few others, against printf
    // over edge values and many spread over the whole range.
    const char* formats[] = {"%g", "%15.8e", "%13.6g", "%17.10g", "%e", "%.0e", "%.0g", "%5.1g", "%.3f", "%08.2e"};
    std::vector<double> values = {0.0, -0.0, 0.5, 1.5, 2.5, -2.5, 1e-5, 1e-4, 0.0001234565, 9.9999995, 999999.5,
                                  1e6, 123456789.0, 1e16, 1e21, 1e300, 5e-324, 2.2250738585072014e-308,
                                  DBL_MAX, -DBL_MAX, 1.0 / 3.0, -2.0 / 3.0, 100.0, 0.1, 0.125, 3.14159265358979,
                                  std::nan(""), HUGE_VAL, -HUGE_VAL};
    std::uint64_t x = 88172645463325252ull;
    for (int k = 0; k < 3000; ++k) {
        x ^= x << 13;
        x ^= x >> 7;
        x ^= x << 17;
        const double mantissa = static_cast<double>(x >> 11) / 9007199254740992.0;  // [0, 1)
        const int exponent = static_cast<int>(x % 81) - 40;
        values.push_back((k % 2 ? -1 : 1) * mantissa * std::pow(10.0, exponent));
    }
    // Whole numbers of every digit count up to 16, around powers of ten and
    // spread between them (their digits may or may not fit the precision).
    for (int digits = 1; digits <= 16; ++digits) {
        const double power = std::pow(10.0, digits - 1);
        for (double v : {power, power - 1, power + 1, 10 * power - 1, 5 * power})
            for (double sign : {1.0, -1.0}) values.push_back(sign * v);
        for (int k = 0; k < 20; ++k) {
            x ^= x << 13;
            x ^= x >> 7;
            x ^= x << 17;
            values.push_back((k % 2 ? -1 : 1) * std::trunc(power * (1 + static_cast<double>(x % 9000) / 1000)));
        }
    }
    TableWriter t;
    int row = 0;
    for (const char* f : formats) {
        for (double v : values) {
            t.setCellDouble(row, "V", f, v);
            char want[512];
            std::snprintf(want, sizeof want, f, v);
            ASSERT_EQ(*t.cell(row, "V"), want) << f << " of " << v;
            ++row;
        }
    }
}

TEST(TableWriter, NumbersWithAFormatObjectReadAsPrintfWrites) {
    // Numbers written in place in the open row, and first in their row,
    // through format objects that reuse the text of an equal last value:
    // runs of one value, alternating values, -0 after 0, and values only
    // printf writes. Every cell as printf writes it.
    // (Texts of up to 31 bytes are kept for reuse: "%31.3e" is, "%32.3e" not.)
    const char* formats[] = {"%g", "%15.8e", "%13.6g", "%17.10g", "%.3f", "%08.2e", "%5.1g", "%.40e", "%31.3e", "%32.3e"};
    const double values[] = {1.0, 1.0, 1.0, 0.0, 0.0, -0.0, -0.0, 0.0, -1.0, -1.0, 1.0, 0.0, 1.0, 80000.0,
                             80000.0, 999999.0, 1e6, 1e6, 0.5, 0.5, -2.5, 1e-7, 1e300, 1e300, -DBL_MAX,
                             5e-324, 1.0 / 3.0, 1.0 / 3.0, std::nan(""), std::nan(""), HUGE_VAL, -HUGE_VAL,
                             HUGE_VAL, 123456789.0, 4294967296.0, -999999.0, 2.0, 3.0, 2.0};
    std::vector<CellFormat> inRow, first;
    for (const char* f : formats) {
        inRow.emplace_back(f);
        first.emplace_back(f);
    }
    TableWriter t;
    std::vector<std::string> keys;
    std::vector<int> cols;
    for (size_t k = 0; k < inRow.size(); ++k) {
        keys.push_back("F" + std::to_string(k));
        cols.push_back(t.columnNumber(keys.back()));
    }
    const int lead = t.columnNumber("LEAD");
    const int number = t.columnNumber("N");
    std::vector<std::pair<std::pair<int, std::string>, std::string>> want;
    auto printfText = [](const char* format, double v) {
        char text[512];
        std::snprintf(text, sizeof text, format, v);
        return std::string(text);
    };
    int row = 0;
    for (double v : values) {
        // Each format first in a row of its own (no open row to write in).
        for (size_t k = 0; k < inRow.size(); ++k) {
            t.setCellDouble(row, cols[k], first[k], v);
            want.push_back({{row++, keys[k]}, printfText(formats[k], v)});
        }
        // Then all of them in one row, after a text and a whole number.
        t.setCell(row, lead, "x");
        const int n = row * 7919 - 40000;
        t.setCellInt(row, number, "%d", n);
        want.push_back({{row, "N"}, std::to_string(n)});
        for (size_t k = 0; k < inRow.size(); ++k) {
            t.setCellDouble(row, cols[k], inRow[k], v);
            want.push_back({{row, keys[k]}, printfText(formats[k], v)});
        }
        ++row;
    }
    for (const auto& [at, text] : want) {
        const std::optional<std::string> got = t.cell(at.first, at.second);
        ASSERT_TRUE(got.has_value()) << at.first << " " << at.second;
        EXPECT_EQ(*got, text) << at.first << " " << at.second;
    }
}

TEST(TableWriter, CellsRowsAndNumbers) {
    TableWriter t;
    EXPECT_TRUE(t.isEmpty());
    t.setCell(5, "A", "x");
    t.setCell(2, "A", "y");
    t.setCell(5, "A", "z");  // replaces; row 5 stays first
    t.setCellInt(2, "B", "%05d", 42);
    t.setCellDouble(5, "B", "%.3f", 1.5);
    EXPECT_FALSE(t.isEmpty());
    EXPECT_EQ(t.rowCount(), 2);
    EXPECT_EQ(*t.cell(2, "B"), "00042");
    EXPECT_FALSE(t.cell(7, "B"));
    EXPECT_EQ(t.columnNumber("B"), 1);
    EXPECT_EQ(t.columnNumber("NEW"), 2);
    EXPECT_EQ(printed(t), "A   B   NEW\nz 1.500    \ny 00042    \n");

    t.clear();
    EXPECT_TRUE(t.isEmpty());
    EXPECT_EQ(t.columnCount(), 0);
    EXPECT_EQ(t.columnNumber("C"), 0);
    EXPECT_EQ(printed(t), "C\n");  // header line only
}

TEST(TableWriter, PrintsToStandardOutputWithoutAFile) {
    TableWriter t;
    t.setCell(0, "K", "v");
    testing::internal::CaptureStdout();
    t.print(nullptr, false);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "K\nv\n");
}

TEST(TableWriter, TextHelpers) {
    EXPECT_EQ(quote_text("a\"b"), "\"a\"\"b\"");
    EXPECT_EQ(copy_text("xyz"), "xyz");
}
