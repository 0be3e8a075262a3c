// The data-object front: the three readers, the list, the lookups, the
// status titles and seams, and whole program runs on small data files.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "graph/const_elem_node.h"
#include "io/data_input.h"
#include "io/data_seams.h"
#include "io/data_table.h"
#include "io/value_stream.h"
#include "kelvo/kelvo_prm.h"
#include "model/data_front.h"
#include "runtime/frontend.h"
#include "runtime/value.h"
#include "support/runtime_pools.h"
#include "support/stops.h"
#include "support/test_support.h"

namespace {

// Tests the data readers and the lookups over dataObjects() at two levels. The DataObjects fixture
// calls them inside the test process on files written to a temporary directory, while DataRuns
// starts the built program and compares its exit status and output. The in-process tests share
// process-wide state: the object list, the reader seams, the auxiliary output listener and
// g_kelvoPrm.outputMode, which the fixture clears or restores around each test. The list keeps
// growing with each file read, so expected indexes depend on the order of the readFile calls.
// g_seam_log holds what replaced seams report, in call order.
std::vector<std::string> g_seam_log;

class DataObjects : public RuntimePools {
protected:
    void SetUp() override {
        RuntimePools::SetUp();
        dataObjects().clear();
        g_seam_log.clear();
    }
    // Undoes what a test may have replaced. The listener must be dropped because
    // StatusTitlesAndTheSilentMode registers a local object, which no longer exists once the test
    // body has returned. The list is emptied before the base fixture tears down, the reverse of
    // the order in SetUp.
    void TearDown() override {
        dataObjects().clear();
        reset_data_reader_seams();
        set_aux_output_listener(nullptr);
        g_kelvoPrm.outputMode = "normal";
        RuntimePools::TearDown();
    }
    // Writes the content, then passes it to a reader chosen by the file name. The readers get the
    // bare name and not the path, which is why sourceName and the printed lines show only "d.dat".
    // A failed ASSERT_NE leaves this helper only; the calling test goes on.
    void readFile(const std::string& name, const std::string& content) {
        std::string path = dir_.path() + "/" + name;
        testsupport::write_file(path, content);
        FILE* in = std::fopen(path.c_str(), "rb");
        ASSERT_NE(in, nullptr);
        // The length test comes first because size() - 4 would wrap around for a shorter name and
        // compare would throw. The match is case-sensitive, so only a lower-case ".csv" selects
        // the table reader here.
        bool csv = name.size() > 4 && (name.compare(name.size() - 4, 4, ".csv") == 0);
        if (csv)
            read_csv_file(in, name.c_str());
        else
            read_data_file(in, name.c_str());
        std::fclose(in);
    }
    // Needs a stream with at least one item, since items[0] is read unchecked.
    static int firstInt(const ValueStream* s) { return s->items[0]->getValue(0).intValue(); }
    testsupport::TempDir dir_;
};

TEST_F(DataObjects, ObjectIdRenamesTheSourceAndHidesTheObjects) {
    readFile("d.dat", "b = 0 ;\n_objectID_ = 7 ;\na = 1 ;\n");
    // Three statements give two objects: _objectID_ leaves no entry of its own and changes only
    // what follows it. So b at 0 keeps "d.dat", while a at 1 gets the new source and can no longer
    // be found by name.
    ASSERT_EQ(dataObjects().count(), 2);
    EXPECT_EQ(dataObjects().at(0)->sourceName, "d.dat");
    EXPECT_EQ(dataObjects().at(1)->sourceName, "iobject_7.dat");
    EXPECT_EQ(dataObjects().at(1)->name, "a");
    EXPECT_EQ(find_data_object_index("a", 0), -1);
    EXPECT_EQ(find_data_object_index("b", 0), 0);
}

TEST_F(DataObjects, LongNamesAreCutAtACharacterBoundary) {
    std::string kanji;
    // 99 bytes: the longest name read (a longer one ends the run with its place)
    for (int i = 0; i < 33; ++i) kanji += "地";
    readFile("n.dat", kanji + " = 1 ;\n_objectID_ = " + kanji + " ;\nb = 2 ;\n");
    ASSERT_EQ(dataObjects().count(), 2);
    EXPECT_EQ(dataObjects().at(0)->name, kanji.substr(0, 99));
    // "iobject_" takes 8 bytes; 30 characters of 3 bytes fit in the rest.
    EXPECT_EQ(dataObjects().at(1)->sourceName, "iobject_" + kanji.substr(0, 90));
}

TEST_F(DataObjects, SameNameInTwoFilesFirstThenNext) {
    readFile("one.dat", "a = 1 ;\n");
    readFile("two.dat", "b = 0 ;\na = 2 ;\n");
    // The position is both input and output: the search starts there, and it comes back as one
    // past the match, or -1 when there is none. The list is a, b, a, so the calls go from 0 to 1
    // (match at 0), from 1 to 3 (match at 2), then to -1.
    int position = 0;
    ValueStream* first = find_data_object("a", &position);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(firstInt(first), 1);
    EXPECT_EQ(position, 1);
    ValueStream* next = find_data_object("a", &position);
    ASSERT_NE(next, nullptr);
    EXPECT_EQ(firstInt(next), 2);
    EXPECT_EQ(next->sourceName, "two.dat");
    EXPECT_EQ(position, 3);
    EXPECT_EQ(find_data_object("a", &position), nullptr);
    EXPECT_EQ(position, -1);
    // A start beyond the three entries is answered with -1 and not treated as an error.
    EXPECT_EQ(find_data_object_index("a", 5), -1);
    EXPECT_EQ(require_data_object("a"), 0);
}

TEST_F(DataObjects, FileTextIsFreedOnceReadAndTheObjectsKeepWhatTheyRead) {
    readFile("one.dat", "a = 1 ;\nb = 4 5 ;\n\n");
    EXPECT_EQ(data_input_length(), 0u);
    // Counting starts at 1, and the three newlines of one.dat, the empty last line included, bring
    // it to 4.
    EXPECT_EQ(data_line_number(), 4);  // the counter stays where reading left it
    readFile("two.dat", "c = 3 ;\n");
    EXPECT_EQ(data_input_length(), 0u);
    ASSERT_EQ(dataObjects().count(), 3);
    // Checked after a second file has been read, so values that still pointed into the first
    // file's released text would show up here.
    EXPECT_EQ(firstInt(dataObjects().at(0)), 1);
    const ValueStream* b = dataObjects().at(1);
    ASSERT_EQ(b->count, 2);
    EXPECT_EQ(b->items[1]->getValue(0).intValue(), 5);
    EXPECT_EQ(b->line, 2);
    EXPECT_EQ(firstInt(dataObjects().at(2)), 3);
    EXPECT_EQ(dataObjects().at(2)->sourceName, "two.dat");
}

TEST_F(DataObjects, TablesAreFoundUnderEachColumnLabel) {
    readFile("p.dat", "v = 9 ;\n");
    readFile("t.csv", "u,v,3\n1,2,4\n");
    readFile("q.dat", "\nw = 1 ;\n");
    ASSERT_EQ(dataObjects().count(), 3);
    ValueStream* table = dataObjects().at(1);
    ASSERT_NE(table->table, nullptr);
    EXPECT_EQ(table->name, "t.csv");
    EXPECT_EQ(table->sourceName, "t.csv");
    // A table is one object in the list, and its count covers the header too: two lines of three
    // fields.
    EXPECT_EQ(table->count, 6);

    // Each row gives a name, the index to start from and the expected index. The list is v (0),
    // the table (1), w (2), so v is found at 0 from the start and as a column label from 1. "3.0"
    // finds the label 3, so a numeric label is matched by value and not by spelling. The table's
    // own name finds nothing, and neither does an empty name.
    const struct {
        const char* name;
        int start;
        int index;
    } cases[] = {{"u", 0, 1}, {"v", 0, 0}, {"v", 1, 1}, {"3", 0, 1}, {"3.0", 0, 1},
                 {"w", 0, 2}, {"t.csv", 0, -1}, {"x", 0, -1}, {"", 0, -1}};
    for (const auto& c : cases)
        EXPECT_EQ(find_data_object_index(c.name, c.start), c.index) << c.name << " from " << c.start;

    int isTable = -1;
    EXPECT_EQ(data_object_position_in_source(table, "v", &isTable), 1);
    EXPECT_EQ(isTable, 1);
    EXPECT_EQ(data_object_position_in_source(table, "z", &isTable), -1);
    EXPECT_EQ(data_object_position_in_source(dataObjects().at(2), "w", &isTable), 2);
    EXPECT_EQ(isTable, 0);
}

TEST_F(DataObjects, RequireStopsWhenNothingCarriesTheName) {
    EXPECT_STOPS(require_data_object("q"), "removeData: impossible\\. data q not found\\.\n");
}

TEST_F(DataObjects, StatusTitlesAndTheSilentMode) {
    testsupport::RecordingListener listener;
    set_aux_output_listener(&listener);
    const struct {
        const char* mode;
        const char* printed;
    } modes[] = {{"normal", "<reading data_file: s.dat>\n"}, {"silent", ""}};
    // The mode governs only the printed line; the listener gets both status rows either way. The
    // text holds nothing but empty statements, which must be accepted and add no object.
    for (const auto& m : modes) {
        SCOPED_TRACE(m.mode);
        listener.log.clear();
        g_kelvoPrm.outputMode = m.mode;
        testing::internal::CaptureStdout();
        readFile("s.dat", " ; ;\n;");
        std::fflush(stdout);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), m.printed);
        EXPECT_EQ(dataObjects().count(), 0);
        EXPECT_EQ(listener.log, (std::vector<std::string>{"row|ステータス|データのバッファリング中",
                                                          "row|ステータス|データ入力完了"}));
    }
    testing::internal::CaptureStdout();
    // outputMode is still "silent" from the last pass of the loop, so this checks that the table
    // reader obeys it as well.
    readFile("t.csv", "a\n1\n");
    std::fflush(stdout);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

TEST_F(DataObjects, ReadersReportToTheirSeams) {
    DataReaderSeams& seams = data_reader_seams();
    seams.report_reading = [](const char* name) { g_seam_log.push_back(std::string("reading ") + name); };
    // The count is the item's place in its object. In "a = 1 [x y]" the bracketed item comes
    // second and is logged as item 2, while in b the braces come first and give item 1. The plain
    // numbers are not reported at all.
    seams.report_item = [](int count, const ValueStream*, const ConstElemNode* item, int kind) {
        char buf[64];
        describe_data_item(item, kind, sizeof buf, buf);
        g_seam_log.push_back("item " + std::to_string(count) + " " + buf);
    };
    seams.reset_schedule = [] { g_seam_log.push_back("reset"); };
    seams.send_status_title = [](const char* title) { g_seam_log.push_back(std::string("title ") + title); };
    // Static, so that the lambda can count in it without a capture. An initialiser would run only
    // once per process, hence the separate assignment.
    static int polls;
    polls = 0;
    seams.poll_run_control = [](const char* stop, const char* paused, const char* resumed) {
        ++polls;
        EXPECT_STREQ(stop, "User Termination(at Data Input)\n");
        EXPECT_STREQ(paused, "ユーザによるデータの読み込み停止中");
        EXPECT_STREQ(resumed, "データの読み込みを再開します");
    };
    readFile("d.dat", "a = 1 [x y] ;\nb = {p q} 1 2 ;\n");
    EXPECT_EQ(g_seam_log, (std::vector<std::string>{"title データのバッファリング中", "reading a", "item 2 [x,y]",
                                                    "reset", "reading b", "item 1 {p,q}", "reset",
                                                    "title データ入力完了"}));
    // Only a lower bound is required, so the readers may poll more often without breaking the
    // test.
    EXPECT_GE(polls, 5);

    // "-data" texts report no progress.
    g_seam_log.clear();
    read_data_text("c = [1 2] ;");
    EXPECT_TRUE(g_seam_log.empty());
}

// ---- whole program runs ----

const std::string kBin = TARNEL2_BIN;

class DataRuns : public testing::Test {
protected:
    // Each call is a separate process, so nothing carries over between runs except the files in
    // the directory. Only the program path is quoted; args goes in as written, which lets a case
    // name several files or quote a -data text itself.
    testsupport::RunResult run(const std::string& args) {
        return testsupport::run_in(dir_.path(), "'" + kBin + "' " + args);
    }
    void write(const std::string& name, const std::string& content) {
        testsupport::write_file(dir_.path() + "/" + name, content);
    }
    testsupport::TempDir dir_;
};

// Data without the model's sets: the model runs, its sums are empty and
// the solve is refused on the constraints that can never hold (each named),
// with the refusal in the result file.
const char* const kModelOutput =
    "tarnel2.tvk の 19行目 目的関数(1番目の式)\"地点数\"の展開中にエラーが起きました．\n"
    "<<TALVIK 196>> 警告: 目的関数がコンスタントとなっています.\n\n"
    "tarnel2.tvk の 29行目 制約式(2番目の式)\"tarnel2.tvk:29\"の展開中にエラーが起きました．\n"
    "<<TALVIK 215>> 制約式2(tarnel2.tvk:29) は以下の式に等価です \"1 <= 0\" (常に満たされない).\n"
    "tarnel2.tvk の 29行目 制約式(2番目の式)\"tarnel2.tvk:29\"の展開中にエラーが起きました．\n"
    "<<TALVIK 216>> 常に Infeasible な制約式が現れました．\n\n"
    "tarnel2.tvk の 30行目 制約式(3番目の式)\"tarnel2.tvk:30\"の展開中にエラーが起きました．\n"
    "<<TALVIK 215>> 制約式3(tarnel2.tvk:30) は以下の式に等価です \"1 <= 0\" (常に満たされない).\n"
    "tarnel2.tvk の 30行目 制約式(3番目の式)\"tarnel2.tvk:30\"の展開中にエラーが起きました．\n"
    "<<TALVIK 216>> 常に Infeasible な制約式が現れました．\n"
    "KELVO 11.1.9 - optimisation library of the tarnel2 program\n"
    "tarnel2.tvkの35行目の実行中にエラーが起きました．\n"
    "<<TALVIK 194>> KELVOの重大エラー: \"<<TALVIK 216>> 常に Infeasible な制約式が現れました．\".\n";

std::string syntax_error(const char* file, int line, const char* near) {
    return std::string("<<TALVIK 123>> データファイル ") + file + " の " + std::to_string(line) +
           " 行目に記述エラーです．\nオブジェクト " + near + " の定義の付近です．\n 文法エラーが起きました．\n";
}

TEST_F(DataRuns, DataFileErrorsNameTheFileAndLine) {
    write("good.dat", "City = a b ;\n");
    write("bad.dat", "City = a b ;\nCity2 c d ;\n");
    write("third.dat", "x = 1 ;\ny = 2 ;\n= 3 ;\n");
    write("eof.dat", "a = 1 ; // end");
    write("eofnl.dat", "a = 1 ; // end\n");
    write("slash.dat", "a = 1 ;\n/* a * / b */\n");
    write("block.dat", "a = 1 ;\n/* a ; b */\n");
    const struct {
        const char* args;
        // The status is 1 even for files that read well, because the model then fails for want of
        // its sets. Only the text tells the two apart: kModelOutput means that reading succeeded.
        // A -data text prints no reading line and is called "-data" in messages.
        int status;
        std::string out;
    } cases[] = {
        {"bad.dat", 1,
         "<reading data_file: bad.dat>\n<<TALVIK 122>> データファイル bad.dat の 2 行目に記述エラーです．\n"
         "オブジェクト名 City2 の右辺に等号 \"=\" がありません．\n"},
        {"good.dat third.dat", 1,
         "<reading data_file: good.dat>\n<reading data_file: third.dat>\n" + syntax_error("third.dat", 3, "y")},
        {"eof.dat", 1, "<reading data_file: eof.dat>\n" + syntax_error("eof.dat", 1, "a")},
        {"eofnl.dat", 1, std::string("<reading data_file: eofnl.dat>\n") + kModelOutput},
        {"slash.dat", 1, "<reading data_file: slash.dat>\n" + syntax_error("slash.dat", 2, "a")},
        {"block.dat", 1, std::string("<reading data_file: block.dat>\n") + kModelOutput},
        {"-data 'a = 1 ; b = 2 3 ;'", 1, kModelOutput},
        {"-data 'a 1'", 1,
         "<<TALVIK 122>> データファイル -data の 1 行目に記述エラーです．\n"
         "オブジェクト名 a の右辺に等号 \"=\" がありません．\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args);
        auto r = run(c.args);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.err, "");
    }
}

TEST_F(DataRuns, CsvErrorsAndForms) {
    const std::string head = "<reading csv_file: t.csv>\n<<TALVIK ";
    // Rows and fields are counted from 1 with the header as row 1, so the second data row with
    // four fields is reported as row 3. The last two cases show that the "_ostrel.csv" ending is
    // matched by case: with ".CSV" the file is still read as a table but announced as an ordinary
    // one. That file also lacks a final newline, which is accepted.
    const struct {
        const char* name;
        const char* content;
        int status;
        std::string out;
    } cases[] = {
        {"t.csv", "a,b\n", 1, head + "219>> CSV ファイル \"t.csv\" のエラーです\n\tヘッダー行しかありません\n"},
        {"t.csv", "\n\n", 1, head + "220>> CSV ファイル \"t.csv\" のエラーです\n\t有効行がまったくありません。\n"},
        {"t.csv", "a,b,a\n1,2,3\n", 1,
         head + "221>> CSV ファイル \"t.csv\" のエラーです\n\t名前 \"a\" がヘッダー行で重複しています ( フィールド番号 1 と 3 "
                "に現れています)\n"},
        {"t.csv", "a,b,c\n1,2,3\n4,5,6,7\n", 1,
         head + "218>> CSV ファイル \"t.csv\" のエラーです\n\tヘッダー行には 3 個のフィールドがありますが、3 "
                "番目の行は 4 個のフィールドがあります.\n"},
        {"t.csv", "a,b,c\n1,,3\n", 1, head + "223>> CSV ファイル \"t.csv\" のエラーです\n\t2行目の, フィールド 2が空です.\n"},
        {"t.csv", "a,b,c\n1,b;c,3\n", 1,
         head + "222>> CSV ファイル \"t.csv\" のエラーです\n\tフィールドデータとして不適切な文字 \";\" が 2行目に現れています\n"},
        {"t_ostrel.csv", "a,b\n1,2\n", 1, std::string("<reading csv_file(from Ostrel): t_ostrel.csv>\n") + kModelOutput},
        {"t_ostrel.CSV", "a,b\n1,2", 1, std::string("<reading csv_file: t_ostrel.CSV>\n") + kModelOutput},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.content);
        write(c.name, c.content);
        auto r = run(c.name);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.err, "");
    }
}

// A token the scanner cannot hold, and a name the runtime would cut, end the
// run with the file and line.
TEST_F(DataRuns, TooLongATokenOrNameEndsTheRunWithItsPlace) {
    const struct {
        std::string text;
        std::string message;
    } cases[] = {
        {"x = " + std::string(16383, 'a') + " ;\n", "long.dat:1: token longer than 16382 bytes"},
        {"x = 1 ;\ny = \"" + std::string(16381, 'a') + "\" ;\n", "long.dat:2: token longer than 16382 bytes"},
        {"x = a\n" + std::string(100, 'b') + " ;\n",
         "long.dat:2: name or text longer than 99 bytes: \"" + std::string(99, 'b') + "...\""},
    };
    for (const auto& c : cases) {
        write("long.dat", c.text);
        auto r = run("long.dat");
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, "<reading data_file: long.dat>\n<<TALVIK 377>> " + c.message + "\n");
        EXPECT_EQ(r.err, "");
    }
    // 99 bytes, and a number of any length, are read.
    write("fits.dat", "x = " + std::string(99, 'a') + " 0." + std::string(200, '1') + " ;\n");
    auto r = run("fits.dat");
    // The number is 202 bytes long, well over the limit for names. Only the absence of message 377
    // is checked, since the run goes on to fail in the model without its sets.
    EXPECT_EQ(r.out.find("<<TALVIK 377>>"), std::string::npos) << r.out;
}

}  // namespace
