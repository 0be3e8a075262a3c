// The data-display record: cells, value queries, the text listing and the
// comma-separated name list.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>

#include "graph/const_elem_node.h"
#include "graph/elem_value.h"
#include "io/front_end_output.h"
#include "io/show_data_record.h"
#include "kelvo/kelvo_result.h"
#include "model/system.h"
#include "runtime/frontend.h"
#include "runtime/runtime_root.h"
#include "support/test_support.h"

namespace {

// The runtime as main starts it: pools, value texts and the ROOT module.
class ShowData : public testing::Test {
protected:
    // Value texts and the ROOT module live only between this call and the matching end call, so
    // records are built inside the tests and never in static storage.
    void SetUp() override { talvik_start_root(); }
    // Runs even after a failed ASSERT. The listener and the activity predicate are globals, so
    // they are cleared here to keep one test's settings from reaching the next.
    void TearDown() override {
        set_aux_output_listener(nullptr);
        show_data_has_activities = nullptr;
        talvik_end_root();
    }
};

// A null FILE pointer sends the listing to standard output, where it can be captured. A null name
// selects the name given to the record's constructor.
std::string printed(const ShowDataRecord& rec, const char* name = nullptr) {
    testing::internal::CaptureStdout();
    rec.print(nullptr, name);
    return testing::internal::GetCapturedStdout();
}

// Keeps each call as "listNo|name|className", for example "2|big|Parameter", but only the text of
// the latest call. Null strings become empty ones, because a std::string must not be built from a
// null pointer.
class NameListCapture : public KelvoAuxOutputListener {
public:
    void writeNameList(int listNo, const char* name, const char* className, const char*,
                       const char* text) override {
        calls.push_back(std::to_string(listNo) + "|" + (name ? name : "") + "|" + (className ? className : ""));
        lastText = text ? text : "";
    }
    void writeStatus(const StatusRecord&) override {}
    void finish(const char*) override {}
    std::vector<std::string> calls;
    std::string lastText;
};

// Rows of (index int, values...) over one index column named "i".
void fill(ShowDataRecord& rec, const std::vector<std::vector<double>>& rows) {
    rec.setIndexName(0, "i");
    // Value cells are numbered straight through all rows, so v is not reset per row: {{1.5, 2.5},
    // {3.5}} fills cells 0, 1 and 2 with row lengths 2 and 1.
    int v = 0;
    for (int r = 0; r < static_cast<int>(rows.size()); ++r) {
        // With a single index column the cell number equals the row number. With more columns each
        // row takes that many consecutive cells.
        rec.setIndexCell(r, Value(r + 1));
        rec.setRowLength(r, static_cast<int>(rows[r].size()));
        for (double x : rows[r]) rec.setValueCell(v++, Value(x));
    }
}

// The row lengths decide where each row's values begin: with 2, 1, 1, 1 the rows start at cells 0,
// 2, 3 and 4. So 9.0, the second entry of row 0, is not listed. Finite doubles are padded on the
// right; infinities, integers and texts are not.
TEST_F(ShowData, PrintListsIndexCellsAndTheFirstValue) {
    ShowDataRecord rec(4, 1, "p");
    rec.setIndexCell(0, Value(1));
    rec.setIndexCell(1, Value(2.5));
    rec.setIndexCell(2, Value("abc"));
    rec.setIndexCell(3, Value(4));
    const double values[] = {1.5, 9.0, HUGE_VAL, 7.0, -HUGE_VAL};
    const int lengths[] = {2, 1, 1, 1};
    for (int r = 0; r < 4; ++r) rec.setRowLength(r, lengths[r]);
    for (int i = 0; i < 5; ++i) rec.setValueCell(i, Value(values[i]));
    EXPECT_EQ(printed(rec), ",p\n"
                            "1,1.5              \n"
                            " 2.5000000000e+00,+inf\n"
                            "\"abc\",7                \n"
                            "4,-inf\n"
                            "#\n");
    // Another name; integers and texts as values.
    ShowDataRecord ints(1, 0, "n");
    ints.setRowLength(0, 1);
    ints.setValueCell(0, Value(3));
    EXPECT_EQ(printed(ints, "other"), "other\n3\n#\n");
}

TEST_F(ShowData, PrintToFileWritesTheSameListing) {
    testsupport::TempDir dir;
    const std::string path = dir.path() + "/listing.txt";
    ShowDataRecord rec(1, 0, "s");
    rec.setRowLength(0, 1);
    rec.setValueCell(0, Value(2.0));
    FILE* f = std::fopen(path.c_str(), "w");
    ASSERT_NE(f, nullptr);
    rec.print(f);
    // The stream is buffered, so it must be closed before the file is read back.
    std::fclose(f);
    EXPECT_EQ(testsupport::read_file(path), "s\n2                \n#\n");
}

TEST_F(ShowData, ScalarValueAndValueAt) {
    ShowDataRecord one(1, 0, "s");
    one.setRowLength(0, 1);
    one.setValueCell(0, Value(7));
    // Starts at a value that no row count can have, so the check below shows that the call wrote
    // it.
    int n = -1;
    EXPECT_EQ(one.scalarValue(&n), 7.0);
    EXPECT_EQ(n, 1);

    ShowDataRecord two(2, 1, "t");
    fill(two, {{1.5, 2.5}, {3.5}});
    // The count returned through n is the number of rows, not of values: this record holds three
    // values in two rows. With more than one row there is no scalar and the result is 0.0.
    EXPECT_EQ(two.scalarValue(&n), 0.0);
    EXPECT_EQ(n, 2);
    EXPECT_EQ(two.valueAt(0, 1), 2.5);
    EXPECT_EQ(two.valueAt(1, 0), 3.5);
    // Positions are checked against the length of their own row. (0, 2) gives 0.0 although value
    // cell 2 exists, because that cell belongs to row 1.
    for (auto [r, j] : {std::pair{-1, 0}, {0, 2}, {1, 1}, {2, 0}, {0, -1}}) EXPECT_EQ(two.valueAt(r, j), 0.0);

    ShowDataRecord empty(1, 0, "e");  // one row without entries
    // A count of 1 does not prove that there is a value: a single row without entries also gives
    // 0.0.
    EXPECT_EQ(empty.scalarValue(&n), 0.0);
    EXPECT_EQ(n, 1);
}

TEST_F(ShowData, ToTextAndMatrixHeader) {
    ShowDataRecord rec(2, 1, "m");
    // Adds "row" and "col" behind the one declared index column. Each row then takes three index
    // cells, so the cells 0 to 5 below fill two rows.
    rec.setMatrixHeader();
    EXPECT_TRUE(rec.isMatrixLayout());
    ASSERT_EQ(rec.indexCount(), 3);
    EXPECT_STREQ(rec.indexNameOf(1), "row");
    EXPECT_STREQ(rec.indexNameOf(2), "col");
    for (int i = 0; i < 6; ++i) rec.setIndexCell(i, Value(i));
    rec.setRowLength(0, 2);
    rec.setRowLength(1, 1);
    rec.setValueCell(0, Value(1));
    rec.setValueCell(1, Value("x"));
    rec.setValueCell(2, Value(3));
    // Each value is followed by a blank and each row by one more, hence the double blanks. A
    // record without index columns has no brackets.
    EXPECT_EQ(rec.toText(), "[0,1,2] 1 \"x\"  [3,4,5] 3  ");
    ShowDataRecord bare(1, 0, "b");
    bare.setRowLength(0, 1);
    bare.setValueCell(0, Value(2));
    EXPECT_EQ(bare.toText(), "2  ");
}

TEST_F(ShowData, CsvHeadersByClass) {
    ShowDataRecord rec(1, 1, "x");
    // The four entries of the row are printed under value, lower, upper and dual in that order.
    // The class name passed to csvText selects the header, and a parameter has only the value
    // column.
    fill(rec, {{1.0, 0.0, 10.0, 0.5}});
    EXPECT_EQ(rec.csvText(nullptr, "Variable"), "i,x,lower,upper,dual\n1,1                ,0                ,10               ,0.5              \n");
    EXPECT_EQ(rec.csvText("y", "IntegerVariable").substr(0, 21), "i,y,lower,upper,dual\n");
    EXPECT_EQ(rec.csvText(nullptr, "Parameter").substr(0, 4), "i,x\n");

    // Variables of a scheduling model with activities show their times.
    show_data_has_activities = [] { return true; };
    EXPECT_EQ(rec.csvText(nullptr, "Variable").substr(0, 34), "i,x,startTime,endTime,processTime\n");
    show_data_has_activities = nullptr;

    // Equations: the dual, or the weight after a weighted-CSP solve.
    EXPECT_EQ(rec.csvText(nullptr, "Equation").substr(0, 21), "i,x,lower,upper,dual\n");
    System* m = current_system();
    ASSERT_NE(m, nullptr);
    kelvoResult* r = new kelvoResult;  // the module owns its last result
    r->setProblemInfo(1, 1, 1, 1, 9, 0, 0, 0, 0, 0, 0);
    m->lastResult = r;
    EXPECT_EQ(rec.csvText(nullptr, "Equation").substr(0, 23), "i,x,lower,upper,weight\n");
    // The header is chosen anew at each call from the module's last result, so changing the
    // algorithm there is enough to bring the dual back.
    r->algorithm_ = 3;
    EXPECT_EQ(rec.csvText(nullptr, "Equation").substr(0, 21), "i,x,lower,upper,dual\n");
}

TEST_F(ShowData, CsvCellsAndDiscreteRows) {
    ShowDataRecord rec(3, 2, "d");
    rec.setIndexName(0, "a");
    // Index column 1 has no name: an empty header cell.
    const Value idx[] = {Value(1), Value(1234567.0), Value("p,q"), Value("say \"hi\""), Value("plain"),
                         Value(0.5)};
    for (int i = 0; i < 6; ++i) rec.setIndexCell(i, idx[i]);
    // For this class the last three entries of a row are not printed: lengths 5, 3 and 4 leave 2,
    // 0 and 1 values. The rows start at value cells 0, 5 and 8, so the last line shows cell 8, and
    // the middle one ends in an empty field.
    rec.setRowLength(0, 5);
    rec.setRowLength(1, 3);
    rec.setRowLength(2, 4);
    for (int i = 0; i < 12; ++i) rec.setValueCell(i, Value(i));
    // A line break stays as it is inside the quotes, while a quote in a text is doubled.
    rec.setValueCell(1, Value("v\nw"));
    rec.setValueCell(8, Value(-HUGE_VAL));
    EXPECT_EQ(rec.csvText(nullptr, "DiscreteVariable"), "a,,d\n"
                                                        "1,1.23457e+06,0,\"v\nw\"\n"
                                                        "\"p,q\",\"say \"\"hi\"\"\",\n"
                                                        "\"plain\",0.5,-inf\n");
}

TEST_F(ShowData, WriteCsvGoesToTheListenerWhole) {
    const int rows = 70000;  // far beyond one million characters
    ShowDataRecord rec(rows, 1, "big");
    // Without rows this only names the index column; the loop below sets the cells.
    fill(rec, {});
    for (int r = 0; r < rows; ++r) {
        rec.setIndexCell(r, Value(r));
        rec.setRowLength(r, 1);
        rec.setValueCell(r, Value(r + 0.25));
    }
    rec.writeCsv(nullptr, "Parameter", "desc", 2);  // no listener: nothing happens

    NameListCapture capture;
    set_aux_output_listener(&capture);
    rec.writeCsv(nullptr, "Parameter", "desc", 2);
    rec.writeCsv("alias", "Parameter", "desc", 0);
    // The listener is a bare pointer to a local object, so it is removed before that object goes.
    // TearDown would come too late, since it runs after the test's locals are destroyed.
    set_aux_output_listener(nullptr);
    EXPECT_EQ(capture.calls, (std::vector<std::string>{"2|big|Parameter", "0|alias|Parameter"}));
    // The 60000 rows with five-digit indices alone give 24 characters each, 1440000 in all.
    EXPECT_GT(capture.lastText.size(), 1000000u);
    EXPECT_EQ(capture.lastText.substr(0, 8), "i,alias\n");
    const std::string tail = "69999,69999.25         \n";
    EXPECT_EQ(capture.lastText.substr(capture.lastText.size() - tail.size()), tail);

    // Through the front-end's adapter the section reaches its file whole.
    testsupport::TempDir dir;
    // The adapter writes the section as <name>.csv under this directory. The path is global and is
    // set back below, before the temporary directory is removed.
    set_result_path(dir.path().c_str());
    KelvoAuxOutputAdapter adapter;
    set_aux_output_listener(&adapter);
    rec.writeCsv("alias", "Parameter", "desc", 0);
    set_aux_output_listener(nullptr);
    set_result_path(".");
    EXPECT_EQ(testsupport::read_file(dir.path() + "/alias.csv"), capture.lastText);
}

TEST_F(ShowData, OwnsSelectionArraysAndAuxElement) {
    // Static because a member function of a local class cannot use the automatic variables of the
    // enclosing function.
    static int destroyed = 0;
    struct Aux {
        ~Aux() { ++destroyed; }
    };
    {
        ShowDataRecord rec(2, new int[2]{0, 1}, new int[2]{4, 5}, "sel");
        EXPECT_EQ(rec.indexCount(), 0);
        EXPECT_EQ(rec.getSelectionPosition()[1], 5);
        // The destructor must run although Aux is known only inside this test, so the record has
        // to delete the object through its real type.
        rec.setAuxElement(new Aux);
        rec.setAuxElement(new Aux);  // the earlier one goes
        EXPECT_EQ(destroyed, 1);
    }
    EXPECT_EQ(destroyed, 2);
}

TEST_F(ShowData, ElementsStoreTheirComponentsAsCells) {
    ShowDataRecord rec(1, 3, "e");
    ElemValue pair(ElemValue(1), ElemValue(2.5));
    int pos = 1;
    // Writes one cell per component from pos onwards and moves pos behind the last: 1 becomes 3.
    // Cell 0 is never set and stays without a type.
    pair.storeIndexCells(pos, rec);
    EXPECT_EQ(pos, 3);
    EXPECT_EQ(rec.indexCellAt(1).intValue(), 1);
    EXPECT_EQ(rec.indexCellAt(2).doubleValue(), 2.5);
    EXPECT_EQ(rec.indexCellAt(0).getType(), VT_NONE);

    ConstElemNodeValue* one = new ConstElemNodeValue(Value("t"));
    int vpos = 2;
    rec.setRowLength(0, 3);
    // Returns the number of cells written and advances vpos in the same way. Value cells 0 and 1
    // stay unset: they read as 0.0, and in the text only their following blanks remain.
    EXPECT_EQ(one->storeValueCells(&vpos, rec), 1);
    EXPECT_EQ(vpos, 3);
    EXPECT_EQ(rec.valueAt(0, 0), 0.0);
    EXPECT_STREQ(rec.toText().c_str(), "[,1,2.500000000000000e+00]   \"t\"  ");
    delete one;
}

}  // namespace
