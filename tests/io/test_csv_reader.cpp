// The CSV record scanner and grammar, DataTable and its lookups.
#include <gtest/gtest.h>

#include <iconv.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "io/data_input.h"
#include "io/data_lex.h"
#include "io/data_table.h"
#include "runtime/value.h"
#include "support/runtime_pools.h"
#include "support/stops.h"
#include "support/test_support.h"

namespace {

// Calls read_csv_record() until it returns -2, when no record is left, or -1, when the record is
// malformed. Each return value goes to results when the caller passes a vector, the closing one
// included. The guard caps a reader that never ends at 100 calls, so the test fails instead of
// hanging.
std::vector<std::vector<std::string>> records_of(const std::string& text, std::vector<int>* results = nullptr) {
    install_data_text(text.data(), text.size());
    // The end flag is state shared between reads, so each text starts with it cleared.
    csv_end_of_input() = false;
    std::vector<std::vector<std::string>> records;
    std::vector<std::string> fields;
    for (int guard = 0; guard < 100; ++guard) {
        int r = read_csv_record(fields);
        if (results) results->push_back(r);
        // -2 is tested before the push because no record came with it. -1 is tested after it, so
        // the fields left by the failed read stay visible: "\"open\nx\n" gives the record {"x"}
        // and the result -1.
        if (r == -2) break;
        records.push_back(fields);
        if (r == -1) break;
    }
    return records;
}

using Rec = std::vector<std::string>;

// A result above zero is the number of fields, so "a,,b\n,d,\n" gives 3, 3 and then -2. An empty
// line is still a record of one empty field here; leaving such lines out is the table's work. A
// last line without a line feed counts in full.
TEST(CsvRecords, FieldsAndGrammar) {
    const struct {
        const char* text;
        std::vector<Rec> records;
        std::vector<int> results;
    } cases[] = {
        {"\"x,y\",z\n", {{"x,y", "z"}}, {2, -2}},
        {"  a b , c \n", {{"a b", "c"}}, {2, -2}},
        {"a,,b\n,d,\n", {{"a", "", "b"}, {"", "d", ""}}, {3, 3, -2}},
        {"\n\n", {{""}, {""}}, {1, 1, -2}},
        {"a,b\n1,2", {{"a", "b"}, {"1", "2"}}, {2, 2, -2}},
        {"a,b\r\n1,2\r\n", {{"a", "b"}, {"1", "2"}}, {2, 2, -2}},
        {"\"q\"\r\n", {{"q"}}, {1, -2}},
        {"\"open\n,x\n", {{"open", "x"}}, {2, -2}},
        {"\"open\nx\n", {{"x"}}, {-1}},  // the field that lacks its comma
        {"a /* c, */ ,b // d, e\n", {{"a", "b"}}, {2, -2}},
        {"地点,費用\n", {{"地点", "費用"}}, {2, -2}},
        {"1,b;c,3\n", {{";"}}, {-1}},
        {"\"a\" b\n", {{"b"}}, {-1}},
        {"a,b\rc\n", {{"\r"}}, {-1}},
        {"", {}, {-2}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        std::vector<int> results;
        EXPECT_EQ(records_of(c.text, &results), c.records);
        EXPECT_EQ(results, c.results);
    }
}

// iconv() moves the pointers and lowers the counts it is given, so outLeft ends as the unused
// space and the final resize trims exactly that. The const_cast only suits iconv's signature.
std::string to_sjis(const std::string& utf8) {
    iconv_t cd = iconv_open("SHIFT_JIS", "UTF-8");
    std::string out(utf8.size() * 2 + 8, '\0');
    char* in = const_cast<char*>(utf8.data());
    std::size_t inLeft = utf8.size(), outLeft = out.size();
    char* o = &out[0];
    iconv(cd, &in, &inLeft, &o, &outLeft);
    iconv_close(cd);
    out.resize(out.size() - outLeft);
    return out;
}

class CsvTable : public RuntimePools {
protected:
    // The table gets the bare name, not the path, so messages quote "t.csv" whatever the temporary
    // directory is. The stream is closed before the table is returned: its cells must be complete
    // when the constructor ends.
    std::unique_ptr<DataTable> read(const std::string& name, const std::string& content) {
        std::string path = dir_.path() + "/" + name;
        testsupport::write_file(path, content);
        FILE* in = std::fopen(path.c_str(), "rb");
        EXPECT_NE(in, nullptr);
        std::unique_ptr<DataTable> t(new DataTable(name.c_str(), in));
        std::fclose(in);
        return t;
    }
    static std::string cell_text(const DataTable& t, int r, int c) {
        const Value* v = t.cell(r, c);
        // A cell can be null, as an empty header field is, and this mark keeps it apart from an
        // empty text.
        if (!v) return "<null>";
        char buf[128];
        return v->toText(sizeof buf, buf);
    }
    static std::string table_text(const DataTable& t) {
        std::string s;
        for (int r = 0; r < t.nRows; ++r) {
            for (int c = 0; c < t.nCol; ++c) s += (c ? "," : "") + cell_text(t, r, c);
            s += "\n";
        }
        return s;
    }
    testsupport::TempDir dir_;
};

// Five lines give three rows: the empty line and the one of blanks are dropped, and nRows includes
// the header. The quoted "q,r" is one cell, though table_text() prints it like two. The entry
// fields stay -1 until noteEntry() is called.
TEST_F(CsvTable, ReadsRecordsIntoCells) {
    auto t = read("t.csv", "a, b\n\n1,x y\n  \n2.5,\"q,r\"");
    EXPECT_EQ(t->name, "t.csv");
    EXPECT_EQ(t->nCol, 2);
    EXPECT_EQ(t->nRows, 3);
    EXPECT_EQ(table_text(*t), "a,b\n1,x y\n2.500000000000000e+00,q,r\n");
    EXPECT_EQ(t->cell(1, 0)->getType(), VT_INT);
    EXPECT_EQ(t->cell(2, 0)->getType(), VT_DOUBLE);
    EXPECT_EQ(t->entryA, -1);
    EXPECT_EQ(t->entryB, -1);
    EXPECT_EQ(t->entryCell, -1);
}

// A label is turned into a value before the comparison, so "1.0" finds the header 1 at index 2. An
// empty label does not match the empty header cell, and "2" is not found because it stands only in
// a data row.
TEST_F(CsvTable, IndexOfComparesLabelsAsValues) {
    auto t = read("t.csv", ",b,1,x\n1,2,3,4\n");
    EXPECT_EQ(t->cell(0, 0), nullptr);
    const struct {
        const char* label;
        int index;
    } cases[] = {{"", -1}, {"b", 1}, {"1", 2}, {"1.0", 2}, {"x", 3}, {"y", -1}, {"2", -1}};
    for (const auto& c : cases) EXPECT_EQ(t->indexOf(c.label), c.index) << c.label;
}

TEST_F(CsvTable, CrLfAndShiftJisReadLikeUtf8WithLf) {
    const std::string utf8 = "地点,費用\n東京,3\n";
    auto a = read("a.csv", utf8);
    std::string crlf = "地点,費用\r\n東京,3\r\n";
    auto b = read("b.csv", to_sjis(crlf));
    EXPECT_EQ(table_text(*a), "地点,費用\n東京,3\n");
    EXPECT_EQ(table_text(*b), table_text(*a));
    EXPECT_EQ(b->indexOf("費用"), 1);
}

// The new column goes in at index 0 and moves the others right by one. Its header is the word
// itself, and the rows below it are numbered from 1 as integers.
TEST_F(CsvTable, OstrelFormAddsTheRowNumberColumn) {
    auto t = read("t_ostrel.csv", "a,b\n1,2\n3,4\n");
    t->applyOstrel();
    EXPECT_EQ(t->nCol, 3);
    EXPECT_EQ(table_text(*t), "ostrel,a,b\n1,1,2\n2,3,4\n");
    EXPECT_EQ(t->cell(1, 0)->getType(), VT_INT);
    EXPECT_EQ(t->indexOf("ostrel"), 0);

    // The name has to end in "ostrel.csv" all in lower case or all in upper case; mixed case is
    // refused.
    const struct {
        const char* name;
        bool ostrel;
    } names[] = {{"t_ostrel.csv", true}, {"ostrel.csv", true}, {"X_OSTREL.CSV", true},
                 {"t_ostrel.CSV", false}, {"strel.csv", false}, {"t_Ostrel.csv", false}};
    for (const auto& n : names) EXPECT_EQ(is_ostrel_csv_name(n.name), n.ostrel) << n.name;
}

// The second call agrees with the first in its leading two arguments, so it changes nothing and
// entryCell stays 1. The third differs, and the message names the header of the noted cell, "b" at
// 1, before that of the new one, "a" at 0.
TEST_F(CsvTable, NoteEntryKeepsTheFirstAndStopsOnAnother) {
    auto t = read("t.csv", "a,b\n1,2\n");
    t->noteEntry(1, 0, 1);
    t->noteEntry(1, 0, 0);
    EXPECT_EQ(t->entryA, 1);
    EXPECT_EQ(t->entryB, 0);
    EXPECT_EQ(t->entryCell, 1);
    EXPECT_STOPS(t->noteEntry(2, 1, 0),
                 "<<TALVIK 226>> データ \"b\" \\(添字の数 0, 2D 書式\\)\n\tと\"a\" \\(添字の数 1, 2D 書式\\)");
}

// Row and field numbers in the messages start at 1, with the header as row 1. Blank lines are not
// counted: in "a,b\n\n1\n" the short row is number 2. For "a,b,c,b,a" the pair reported is 1 and
// 5, since the search goes by the leftmost name that occurs again.
TEST_F(CsvTable, MalformedTablesStop) {
    const struct {
        const char* content;
        const char* regex;
    } cases[] = {
        {"a,b\n", "<<TALVIK 219>> CSV ファイル \"t.csv\" のエラーです\n\tヘッダー行しかありません"},
        {"\n \n", "<<TALVIK 220>>"},
        {"", "<<TALVIK 220>>"},
        {"a,b,a\n1,2,3\n", "<<TALVIK 221>> .*名前 \"a\" .*フィールド番号 1 と 3 に現れています"},
        {"a,b,c,b,a\n1,2,3,4,5\n", "フィールド番号 1 と 5 に"},
        {"a,b,c\n1,2,3\n1,2,3,4\n",
         "<<TALVIK 218>> .*ヘッダー行には 3 個のフィールドがありますが、3 番目の行は 4 個のフィールドがあります\\."},
        {"a,b\n\n1\n", "<<TALVIK 218>> .*2 番目の行は 1 個"},
        {"a,b,c\n1,,3\n", "<<TALVIK 223>> .*\t2行目の, フィールド 2が空です\\."},
        {"a,b\n1,  \n", "<<TALVIK 223>> .*2行目の, フィールド 2が空です"},
        {"a,b,c\n1,b;c,3\n", "<<TALVIK 222>> .*不適切な文字 \";\" が 2行目に現れています"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.content);
        EXPECT_STOPS(read("t.csv", c.content), c.regex);
    }
}

}  // namespace
