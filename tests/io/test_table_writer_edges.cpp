#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "io/table_writer.h"

namespace {

// Everything the table prints, through a temporary file.
std::string printed(TableWriter& t, bool csv = false) {
    FILE* f = std::tmpfile();
    EXPECT_NE(f, nullptr);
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

std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    size_t start = 0;
    for (size_t p; (p = text.find('\n', start)) != std::string::npos; start = p + 1)
        out.push_back(text.substr(start, p - start));
    return out;
}

}  // namespace

TEST(TableWriterEdges, FreqWidthTakesNineTenthsOfTheCells) {
    TableWriter t;
    t.defineColumn("_c", "left", "freq");
    t.defineColumn("_z", "left", "max");
    for (int n = 1; n <= 10; ++n) {
        t.setCell(n, "_c", std::string(n, 'a'));
        t.setCell(n, "_z", "z");
    }
    std::vector<std::string> out = lines(printed(t));
    EXPECT_EQ(t.freqWidthOf(0), 10);
    EXPECT_EQ(out[1], "a          z");  // 1-character cell padded to 10

    t.setCell(11, "_c", std::string(11, 'a'));
    t.setCell(11, "_z", "z");
    out = lines(printed(t));
    EXPECT_EQ(t.freqWidthOf(0), 10);
    EXPECT_EQ(t.maxWidthOf(0), 11);
    EXPECT_EQ(out[10], std::string(10, 'a') + " z");
    // the longer cell runs to the next tab stop (12), then the separator
    EXPECT_EQ(out[11], std::string(11, 'a') + "  z");
    EXPECT_EQ(out[11].find('z') - 1, 12u);
}

// Cells longer than 65536 bytes are counted apart from the short ones: the
// nine-tenths width is the same wherever it falls among them.
TEST(TableWriterEdges, FreqWidthOverShortAndVeryLongCells) {
    struct Case {
        int shortCells;  // lengths 1, 2, ...
        int longCells;   // lengths 70000 + i, set longest first
        int want;        // the (0.9 n + 1)-th smallest length
    };
    for (const Case& k : {Case{5, 15, 70013}, Case{19, 1, 19}, Case{18, 2, 70000}, Case{0, 3, 70002},
                          Case{0, 1, 70000}}) {
        TableWriter t;
        t.defineColumn("_c", "left", "freq");
        int row = 0;
        for (int i = k.longCells - 1; i >= 0; --i)
            t.setCell(row++, "_c", std::string(static_cast<size_t>(70000 + i), 'L'));
        for (int i = 1; i <= k.shortCells; ++i) t.setCell(row++, "_c", std::string(static_cast<size_t>(i), 's'));
        const std::vector<std::string> out = lines(printed(t));
        EXPECT_EQ(t.freqWidthOf(0), k.want) << k.shortCells << " " << k.longCells;
        ASSERT_EQ(out.size(), static_cast<size_t>(row) + 1);
        // a short cell is padded to that width
        if (k.shortCells > 0) {
            EXPECT_EQ(out.back().size(), static_cast<size_t>(k.want));
        }
    }
}

TEST(TableWriterEdges, HiddenKeysPrintBlankAndAddNoWidth) {
    TableWriter t;
    t.setCell(0, "_hidden", "ab");
    t.setCell(0, "LONGKEY", "ab");
    const std::vector<std::string> out = lines(printed(t));
    EXPECT_EQ(t.maxWidthOf(0), 2);
    EXPECT_EQ(t.maxWidthOf(1), 7);
    EXPECT_EQ(out[0], "   LONGKEY");
    EXPECT_EQ(out[1], "ab ab     ");
}

TEST(TableWriterEdges, AsisCellsAreNeverPaddedAndHeadersAreCentred) {
    TableWriter t;
    t.defineColumn("A", "asis", "max");
    t.defineColumn("C", "center", "max");
    t.defineColumn("R", "right", "max");
    t.setCell(0, "A", "xyz");
    t.setCell(0, "C", "abcd");
    t.setCell(0, "R", "r");
    t.setCell(1, "A", "x");
    t.setCell(1, "C", "a");
    t.setCell(1, "R", "rrrr");
    const std::vector<std::string> out = lines(printed(t));
    ASSERT_EQ(out.size(), 3u);
    // header: every column centred, the odd extra blank on the left
    EXPECT_EQ(out[0], " A    C    R ");
    EXPECT_EQ(out[1], "xyz abcd    r");
    EXPECT_EQ(out[2], "x   a  rrrr");  // "a" in 4: two blanks left, one right
}

TEST(TableWriterEdges, CommaSeparatedOutputBlanksCommasInNamesOnly) {
    TableWriter t;
    t.setCell(0, "NAME", "a,b");
    t.setCell(0, "TEXT", "a,b");
    EXPECT_EQ(printed(t, true), "NAME,TEXT\na b ,a,b \n");
    // the separator is back to a blank afterwards
    EXPECT_EQ(lines(printed(t))[1], "a,b  a,b ");
}

TEST(TableWriterEdges, CellSetTwiceKeepsLastTextAndFirstPosition) {
    TableWriter t;
    t.setCell(5, "_k", "first");
    t.setCell(2, "_k", "two");
    t.setCell(5, "_k", "last");
    EXPECT_EQ(t.rowCount(), 2);
    const std::vector<std::string> out = lines(printed(t));
    ASSERT_EQ(out.size(), 3u);
    EXPECT_EQ(out[1], "last");
    EXPECT_EQ(out[2], "two ");
}

// Row numbers of any size keep their first-seen order; a replaced cell may
// grow or shrink; a table longer than one write buffer comes out whole.
TEST(TableWriterEdges, RowNumbersAnywhereAndManyRows) {
    TableWriter t;
    const int rows[] = {7, -3, 2000000000, 0, 5000, -2147483647 - 1};
    for (int r : rows) t.setCellInt(r, "_v", "%d", r);
    t.setCell(0, "_v", "zero-is-longer");
    t.setCell(7, "_v", "s");
    t.setCell(-3, "_v", "");
    EXPECT_EQ(t.rowCount(), 6);
    EXPECT_EQ(*t.cell(2000000000, "_v"), "2000000000");
    EXPECT_EQ(*t.cell(-3, "_v"), "");
    EXPECT_FALSE(t.cell(1, "_v"));
    EXPECT_FALSE(t.cell(0, "_none"));
    const std::vector<std::string> out = lines(printed(t));
    const std::vector<std::string> want = {"",          "s",    "",     "2000000000", "zero-is-longer",
                                           "5000",      "-2147483648"};
    ASSERT_EQ(out.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i)
        EXPECT_EQ(out[i], want[i] + std::string(14 - want[i].size(), ' ')) << i;

    TableWriter big;
    big.defineColumn("N", "right", "max");
    const int n = 30000;
    for (int r = 0; r < n; ++r) big.setCellInt(r, "N", "%d", r);
    const std::vector<std::string> all = lines(printed(big));
    ASSERT_EQ(all.size(), static_cast<size_t>(n) + 1);
    EXPECT_EQ(all[0], "  N  ");  // headers are centred
    EXPECT_EQ(all[1], "    0");
    EXPECT_EQ(all[n], "29999");
}

// Whole numbers take a shortcut past printf for "%g"; every value must still
// read exactly as printf writes it.
TEST(TableWriterEdges, GeneralFormatMatchesPrintf) {
    const double values[] = {0.0,      -0.0,   1.0,   -1.0,  7.0,    999999.0, -999999.0, 1e6,
                             123456.5, 0.5,    1e-7,  2e9,   -3e12,  1e300,    std::nan(""),
                             HUGE_VAL, -HUGE_VAL, 80000.0, 4294967296.0};
    TableWriter t;
    int row = 0;
    for (double v : values) t.setCellDouble(row++, "V", "%g", v);
    row = 0;
    for (double v : values) {
        char want[64];
        std::snprintf(want, sizeof want, "%g", v);
        EXPECT_EQ(*t.cell(row++, "V"), want) << want;
    }
}

TEST(TableWriterEdges, LongLinesAndNumbersAreWrittenWhole) {
    TableWriter t;
    t.setCell(0, "_a", std::string(9000, 'x'));
    t.setCellDouble(0, "_b", "%.1000f", 1.0);
    const std::vector<std::string> out = lines(printed(t));
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[1].size(), 9000u + 1 + 1002);
    EXPECT_EQ(out[1].substr(9001, 2), "1.");
}

TEST(TableWriterEdges, EmptyTablePrintsItsHeaderOnly) {
    TableWriter t;
    t.defineColumn("A", "left", "max");
    t.defineColumn("B", "left", "max");
    EXPECT_TRUE(t.isEmpty());
    EXPECT_EQ(printed(t), "A B\n");
}

TEST(TableWriterEdges, QuoteTextDoublesInnerQuotes) {
    EXPECT_EQ(quote_text("plain"), "\"plain\"");
    EXPECT_EQ(quote_text("say \"hi\""), "\"say \"\"hi\"\"\"");
    EXPECT_EQ(quote_text(""), "\"\"");
    EXPECT_EQ(copy_text("abc"), "abc");
}

// Rows set again after later rows, cells replaced by longer and shorter
// texts, and a cell larger than the writer's storage blocks: every cell reads
// back and prints as last set, rows in first-seen order.
TEST(TableWriterEdges, RowsRevisitedAndHugeCellsKeepTheirLastTexts) {
    TableWriter t;
    for (const char* key : {"_a", "_b", "_h"}) t.defineColumn(key, "asis", "max");
    const int n = 20000;
    std::vector<std::string> a(n + 1), b(n + 1), h(n + 1);
    for (int r = 0; r < n; ++r) {
        a[r] = std::string(static_cast<size_t>(r % 23), 'a');
        t.setCell(r, "_a", a[r]);
        if (r >= 7) {
            const int back = r - 7;  // an earlier row gets a second column
            b[back] = "b" + std::to_string(back);
            t.setCell(back, "_b", b[back]);
        }
        if (r % 5 == 0) {  // replaced: longer, then shorter
            t.setCell(r, "_a", a[r] + "+++++++++++++++++++++++++++++++++++++++");
            a[r] = "s" + std::to_string(r);
            t.setCell(r, "_a", a[r]);
        }
    }
    h[3] = std::string(300000, 'h');
    t.setCell(3, "_h", h[3]);
    b[3] = "after-huge";
    t.setCell(3, "_b", b[3]);
    a[n] = "last";
    t.setCell(n, "_a", a[n]);
    EXPECT_EQ(t.rowCount(), n + 1);
    for (int r : {0, 1, 3, 5, 6, 7, n - 8, n - 7, n - 1, n}) {
        EXPECT_EQ(*t.cell(r, "_a"), a[r]) << r;
        if (r < n - 7)
            EXPECT_EQ(*t.cell(r, "_b"), b[r]) << r;
        else
            EXPECT_FALSE(t.cell(r, "_b")) << r;
    }
    EXPECT_EQ(*t.cell(3, "_h"), h[3]);
    EXPECT_FALSE(t.cell(4, "_h"));
    const std::vector<std::string> out = lines(printed(t));
    ASSERT_EQ(out.size(), static_cast<size_t>(n) + 2);
    EXPECT_EQ(t.maxWidthOf(2), 300000);
    for (int r = 0; r <= n; ++r)
        ASSERT_EQ(out[static_cast<size_t>(r) + 1], a[r] + " " + b[r] + " " + h[r]) << r;
}

// The same cells given row by row through column numbers (each row appended
// as it is filled, the store's blocks filling up mid-row) and column by column
// through keys, rows taken up again in reverse order after all were
// registered: the widths and the print are the same, and the widths are those
// of the cells (the first non-empty one, the longest, the nine-tenths one).
TEST(TableWriterEdges, FillOrderKeepsWidthsAndPrint) {
    const int nRows = 6000;
    const int nCols = 70;  // cells in columns 0-7 and 66-67 only
    const std::vector<int> used = {0, 1, 2, 3, 4, 5, 6, 7, 66, 67};
    auto text = [](int r, int c) -> std::string {
        if (c == 2 && r < 3) return "";  // the first non-empty cell comes later
        if (c == 5 && r % 97 == 0) return std::string(130 + r % 11, 'L');  // longer than one length byte
        const int len = (r * 7 + c * 13) % (c == 66 ? 40 : 12);
        return std::string(static_cast<size_t>(len), static_cast<char>('a' + c % 26));
    };
    auto define = [&](TableWriter& t) {
        for (int c = 0; c < nCols; ++c) t.columnNumber("C" + std::to_string(c));
        t.defineColumn("C1", "right", "max");
        t.defineColumn("C2", "center", "freq");
        t.defineColumn("C3", "left", "tabstop");
        t.defineColumn("C4", "asis", "max");
        t.defineColumn("C66", "right", "freq");
        t.setDecoration("C6", "[", "left");
        t.setDecoration("C7", "]", "right");
    };
    TableWriter byRow;
    define(byRow);
    for (int r = 0; r < nRows; ++r)
        for (int c : used) byRow.setCell(r, c, text(r, c));
    TableWriter byColumn;
    define(byColumn);
    for (int r = 0; r < nRows; ++r) byColumn.registerRow(r);
    for (int c : used)
        for (int r = nRows - 1; r >= 0; --r) byColumn.setCell(r, "C" + std::to_string(c), text(r, c));

    const std::string out = printed(byRow);
    EXPECT_EQ(printed(byColumn), out);
    EXPECT_EQ(lines(out).size(), static_cast<size_t>(nRows) + 1);
    for (int c : used) {
        std::vector<int> lengths;
        int first = 0;
        for (int r = 0; r < nRows; ++r) {
            const int len = static_cast<int>(text(r, c).size());
            lengths.push_back(len);
            if (first == 0) first = len;
        }
        std::sort(lengths.begin(), lengths.end());
        const int key = static_cast<int>(("C" + std::to_string(c)).size());
        const int freq = std::max(lengths[static_cast<size_t>(0.9 * nRows)], key);
        for (TableWriter* t : {&byRow, &byColumn}) {
            EXPECT_EQ(t->firstWidthOf(c), first) << c;
            EXPECT_EQ(t->maxWidthOf(c), std::max(lengths.back(), key)) << c;
            EXPECT_EQ(t->freqWidthOf(c), freq) << c;
        }
    }
}

TEST(TableWriterEdges, ReservedRowsPrintAsRowsGivenWithoutReserving) {
    // Rows out of order, one past the reserve and a negative one: the same
    // lines in the same order as in a table given no reserve.
    auto fill = [](TableWriter& t) {
        t.defineColumn("NAME", "center", "freq");
        t.defineColumn("_v", "right", "max");
        const int rows[] = {3, 1, 9, -2, 0};
        for (int r : rows) {
            t.setCell(r, "NAME", std::string(static_cast<size_t>(r < 0 ? 1 : r + 1), 'n'));
            t.setCellInt(r, "_v", "%d", r * 7);
        }
    };
    TableWriter reserved;
    reserved.reserveRows(5);
    EXPECT_TRUE(reserved.isEmpty());
    fill(reserved);
    TableWriter plain;
    fill(plain);
    EXPECT_EQ(reserved.rowCount(), 5);
    const std::string out = printed(reserved);
    EXPECT_EQ(out, printed(plain));
    EXPECT_EQ(lines(out)[2], "    nn       7");  // row 1, second given
}

TEST(TableWriterEdges, RowsKeptApartFromTheFlatRangeAreFoundAfterItGrows) {
    // A row number far ahead of the row count is kept apart from the flat
    // row array; once that array has grown past it (by a reserve, or by the
    // rows below), the row must still be found: a later cell of it (a long
    // one goes the general way) joins the same row and is read back.
    for (const bool reserve : {true, false}) {
        TableWriter t;
        if (reserve) t.reserveRows(6000);
        t.setCell(5000, "A", "far");
        for (int r = 0; r < 4200; ++r) t.setCellInt(r, "A", "%d", r);
        t.setCell(5000, "B", std::string(200, 'b'));
        t.setCell(5000, "A", "far again");
        EXPECT_EQ(t.rowCount(), 4201) << reserve;
        EXPECT_EQ(*t.cell(5000, "A"), "far again") << reserve;
        EXPECT_EQ(*t.cell(5000, "B"), std::string(200, 'b')) << reserve;
        const std::vector<std::string> out = lines(printed(t));
        ASSERT_EQ(out.size(), 4202u) << reserve;
        EXPECT_EQ(out[1].substr(0, 9), "far again") << reserve;
    }
}

TEST(TableWriterEdges, CellsOfEveryLengthUpToFortyAreFilledToTheColumnWidth) {
    // Texts and fills of every length across the block sizes the lines are
    // copied in, one column per alignment; the last row leaves two cells out.
    TableWriter t;
    t.defineColumn("_l", "left", "max");
    t.defineColumn("_r", "right", "max");
    t.defineColumn("_c", "center", "max");
    const int width = 40;
    for (int n = 0; n <= width; ++n) {
        const std::string text(static_cast<size_t>(n), static_cast<char>('a' + n % 26));
        t.setCell(n, "_l", text);
        t.setCell(n, "_r", text);
        t.setCell(n, "_c", text);
    }
    t.setCell(width + 1, "_r", "x");
    const std::vector<std::string> out = lines(printed(t));
    ASSERT_EQ(out.size(), static_cast<size_t>(width + 3));
    for (int n = 0; n <= width; ++n) {
        const std::string text(static_cast<size_t>(n), static_cast<char>('a' + n % 26));
        const size_t fill = static_cast<size_t>(width - n);
        const std::string expected = text + std::string(fill, ' ') + " " + std::string(fill, ' ') + text + " " +
                                     std::string(fill - fill / 2, ' ') + text + std::string(fill / 2, ' ');
        EXPECT_EQ(out[static_cast<size_t>(n) + 1], expected) << "length " << n;
    }
    EXPECT_EQ(out.back(), std::string(width + 1 + width - 1, ' ') + "x " + std::string(width, ' '));
}
