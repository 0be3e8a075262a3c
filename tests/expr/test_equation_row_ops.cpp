// The rows of an expanded equation: values, duals and bounds, activation,
// printing, the data display and the parameter text from the data.
#include "equation_support.h"

#include "graph/index_area.h"
#include "io/result_file.h"
#include "io/show_data_record.h"
#include "kelvo/kelvo_result.h"
#include "kelvo/param_arrays.h"
#include "model/system.h"
#include "runtime/frontend.h"
#include "runtime/msg.h"

namespace eqtest {
namespace {

class EquationRows : public EquationFixture {
protected:
    // Output level and front-end mode are global settings that some tests raise, so they are put
    // back before the base fixture is torn down.
    void TearDown() override {
        set_output_level(0);
        set_front_end_mode(0);
        EquationFixture::TearDown();
    }
    // An equation over i (or scalar) whose rows are entered as the module
    // would: function rows f0, f1, ... with the given tuples.
    EquationNameNode* withRows(const char* name, ElemNode* index, std::vector<std::string> tuples) {
        // Rows are entered directly, without any definition or expand. An empty tuple text makes a
        // scalar row named like the equation; "2" makes the row c[2] with the integer tuple 2.
        auto* eq = new EquationNameNode(name, nullptr, index ? new IndexArea(index) : nullptr);
        for (const std::string& t : tuples) {
            ElemValue v = t.empty() ? ElemValue() : ElemValue(std::stoi(t));
            std::string rn = t.empty() ? name : std::string(name) + "[" + t + "]";
            // Function numbers run on across all equations of a test, so the F numbers expected
            // below depend on the order in which the equations are built.
            eq->entryRow(func(), 0, rn.c_str(), module().nextFunc++, 0, &v);
        }
        return eq;
    }
    // Any function node: the doubles tell the rows apart by number.
    PGExpr* func() {
        // One node serves all rows. Its name f differs from the row names used here, so no row
        // reads its name from this root.
        if (!f) f = new PGExprName("f");
        return f;
    }
    PGExprName* f = nullptr;
};

TEST_F(EquationRows, BoundRowValuesAndDualsFollowTheCoefficientAndSide) {
    EquationNameNode* c = withRows("c", nullptr, {});
    ElemValue none;
    // A row without a root is a bound row. Its figures come from the facts set below and not from
    // a function.
    c->entryRow(nullptr, 4, "c", 0, 0, &none);
    module().facts.hasVariable = 1;
    module().facts.engineIndex = 1;
    module().facts.coefficient = -2.0;
    module().facts.value = 2.0;
    module().facts.lower = 1.0;
    module().facts.upper = 3.0;
    // Values are scaled by the coefficient: 2 * -2 = -4. As it is negative the limits change
    // places: the lower one is -2 * 3 = -6 and the upper one is -2 * 1 = -2.
    EXPECT_EQ(c->getDualValue(nullptr, nullptr, 0, 0), -4.0);
    EXPECT_EQ(c->getDualValue(nullptr, nullptr, 0, 3), -6.0);
    EXPECT_EQ(c->getDualValue(nullptr, nullptr, 0, 4), -2.0);

    kelvoResult r;
    // engineIndex is 1, so the dual is read from the second entry.
    r.varDual = {0.0, 4.0};
    struct Case {
        double d;
        int flags;
        double want;
    } cases[] = {{4.0, 1, -2.0}, {4.0, 2, 0.0}, {-4.0, 2, 2.0}, {-4.0, 1, 0.0}, {4.0, 3, -2.0}};
    for (const Case& k : cases) {
        r.varDual[1] = k.d;
        module().facts.flags = k.flags;
        EXPECT_EQ(c->getDualValue(nullptr, &r, 0, 2), k.want) << k.d << " " << k.flags;
    }
    // A fixed variable gives no dual to the row, whatever the flags say.
    module().facts.fixed = 1;
    EXPECT_EQ(c->getDualValue(nullptr, &r, 0, 2), 0.0);
    module().facts.fixed = 0;
    module().facts.hasVariable = 0;
    // Without a variable behind the row even its value is zero.
    EXPECT_EQ(c->getDualValue(nullptr, &r, 0, 0), 0.0);
}

TEST_F(EquationRows, FunctionRowValuesAndRowsOutOfRange) {
    EquationNameNode* c = withRows("c", i, {"1", "2"});
    kelvoResult r;
    r.fncDual = {0.5, 0.25};
    // The double gives function n the value 10 + n and the limits -n and n, so row 1 with function
    // 1 yields 11, -1 and 1. Selectors 0 and 1 both read the value, and an unknown one such as 7
    // gives zero.
    EXPECT_EQ(c->getDualValue(nullptr, &r, 1, 0), 11.0);
    EXPECT_EQ(c->getDualValue(nullptr, &r, 1, 1), 11.0);
    EXPECT_EQ(c->getDualValue(nullptr, &r, 1, 2), 0.25);
    EXPECT_EQ(c->getDualValue(nullptr, &r, 1, 3), -1.0);
    EXPECT_EQ(c->getDualValue(nullptr, &r, 1, 4), 1.0);
    EXPECT_EQ(c->getDualValue(nullptr, &r, 1, 7), 0.0);
    // One below the first row, one past the last and far outside: each must answer zero without
    // reading the row arrays.
    for (int row : {-1, 2, 100}) {
        EXPECT_EQ(c->getDualValue(nullptr, &r, row, 0), 0.0) << row;
        EXPECT_EQ(c->rowIsActive(row), 0) << row;
        EXPECT_EQ(c->applyToRowItem(nullptr, row), 0) << row;
    }
    int line = 0;
    ElemValue t;
    EXPECT_EQ(c->findRowOfFunction(1, &line, &t), 1);
    // Function 1 belongs to the second row, so the tuple handed back is 2.
    EXPECT_EQ(elem_text(t), "2");
    EXPECT_EQ(c->findRowOfFunction(9, &line, &t), 0);
}

TEST_F(EquationRows, DualBeforeAnySolveWarnsAndIsZero) {
    EquationNameNode* c = withRows("c", nullptr, {""});
    double d = 1.0;
    // There is no result to read from, so the dual is taken as zero with a warning and the run
    // goes on.
    std::string out = capture([&] { d = c->getDualValue(nullptr, nullptr, 0, 2); });
    EXPECT_EQ(d, 0.0);
    EXPECT_NE(out.find("<<TALVIK 165>> Dual value of constraint \"c\"is assmed zero."), std::string::npos) << out;

    set_message_language(MessageLanguage::Japanese);
    out = capture([&] { d = c->getDualValue(nullptr, nullptr, 0, 2); });
    EXPECT_EQ(d, 0.0);
    EXPECT_FALSE(out.empty());
    // The Japanese text has no message number in front, so the test can only ask for some output
    // without the marker.
    EXPECT_EQ(out.find("<<TALVIK"), std::string::npos) << out;
}

TEST_F(EquationRows, SwitchedOffRowsStayOffWhenPrintedUntilActivated) {
    EquationNameNode* c = withRows("c", i, {"1", "2"});
    ElemValue none;
    // A bound row next to two function rows: the module sets it aside by its number 5, while
    // function rows are freed by function number.
    c->entryRow(nullptr, 5, "c[3]", 0, 0, &none);
    c->deactivateRow(0, nullptr);
    c->deactivateRow(2, nullptr);
    EXPECT_EQ(module().calls, (std::vector<std::string>{"free 0", "intersect", "set aside 5", "intersect"}));
    EXPECT_EQ(c->rowState[0], -1);
    // A switched-off row stores -1 - state: 0 becomes -1 and 5 becomes -6. A plain minus sign
    // could not mark state 0 as off, and activateRow gets the old number back from this.
    EXPECT_EQ(c->rowState[2], -6);
    EXPECT_EQ(c->rowIsActive(0), 0);
    // Function 0 would give 10, but a row that is off reads as zero.
    EXPECT_EQ(c->getDualValue(nullptr, nullptr, 0, 0), 0.0);

    module().calls.clear();
    EXPECT_EQ(capture([&] { c->printRow(nullptr, 0); }), "(c[1]): F0 >= 0  <<<deleted>>> \n");
    EXPECT_TRUE(module().calls.empty());  // printing switches nothing
    EXPECT_EQ(c->rowState[0], -1);

    c->activateRow(0, nullptr);
    c->activateRow(2, nullptr);
    EXPECT_EQ(module().calls, (std::vector<std::string>{"restore 0", "intersect", "put back 5", "intersect"}));
    EXPECT_EQ(c->rowState[0], 0);
    EXPECT_EQ(c->rowState[2], 5);

    module().calls.clear();
    // The rows just outside the range on both sides must not reach the module at all.
    for (int row : {-1, 3}) {
        c->deactivateRow(row, nullptr);
        c->activateRow(row, nullptr);
    }
    EXPECT_TRUE(module().calls.empty());

    c->deactivateAllRows(nullptr);
    // Switching all rows makes no "intersect" call, while switching a single row makes one each
    // time.
    EXPECT_EQ(module().calls, (std::vector<std::string>{"free 0", "free 1", "set aside 5"}));
    module().calls.clear();
    c->activateAllRows(nullptr);
    EXPECT_EQ(module().calls, (std::vector<std::string>{"restore 0", "restore 1", "put back 5"}));
}

TEST_F(EquationRows, RowHeadsAndDegreeComments) {
    EquationNameNode* obj = withRows("obj", nullptr, {""});
    // The kind is set for function 0, which is the row of obj. It changes the head to the
    // objective form.
    module().kinds[0] = kBoundMinimize;
    EXPECT_EQ(obj->applyToRowItem(nullptr, 0), 1);
    EXPECT_EQ(capture([&] { obj->printRow(nullptr, 0); }), "obj<objective>: F0 >= 0\n");

    EquationNameNode* anon = withRows("", nullptr, {""});
    EXPECT_EQ(capture([&] { anon->printRow(nullptr, 0); }), ":  F1 >= 0\n");

    // At level 1 each printed row gets a comment on its degree.
    set_output_level(1);
    EquationNameNode* c = withRows("c", i, {"1", "2", "3"});
    // Keyed by function number: 0 and 1 went to obj and anon, so the rows of c start at 2. Degrees
    // 0, 2 and 5 print as linear, quadratic and nonlinear; the bound row needs no entry.
    module().degrees = {{2, 0}, {3, 2}, {4, 5}};
    ElemValue none;
    c->entryRow(nullptr, 0, "c[4]", 0, 0, &none);
    EXPECT_EQ(capture([&] {
                  for (int r = 0; r < 4; ++r) c->printRow(nullptr, r);
              }),
              "(c[1]): F2 >= 0 //Linear\n(c[2]): F3 >= 0 //Quadratic\n(c[3]): F4 >= 0 //NonLinear\n"
              "(c[4]): x bound 0 //Bound\n");
}

// A function row whose root carries the row's name reads the root's text
// (no second copy); the text stays readable through either holder once the
// other is gone.
TEST_F(EquationRows, RowNamesHeldByTheirRootsAreShared) {
    EquationNameNode* c = withRows("c", i, {});
    auto* r1 = new PGExprName("c[1]");
    auto* other = new PGExprName("g");
    auto* marked = new PGExprName("c[3]");
    marked->markAsTermination();
    struct Case {
        PGExpr* root;
        const char* name;
        bool shared;
    };
    // The text is shared only if the root has exactly the row's name and is not marked as a
    // termination. The other rows miss one condition each: another name, a marked root, no root.
    const Case cases[] = {{r1, "c[1]", true}, {other, "c[2]", false}, {marked, "c[3]", false}, {nullptr, "c[4]", false}};
    for (const Case& k : cases) {
        // The case's position in the array gives the tuple, 1 to 4.
        ElemValue v(static_cast<int>(&k - cases) + 1);
        c->entryRow(k.root, k.root ? 0 : 4, k.name, k.root ? module().nextFunc++ : 0, 0, &v);
    }
    for (int r = 0; r < 4; ++r) {
        const Case& k = cases[r];
        EXPECT_STREQ(c->rowName[r], k.name) << r;
        // Pointers are compared here, because the text is equal whether or not it is shared.
        EXPECT_EQ(k.root && c->rowName[r] == k.root->getName(), k.shared) << r;
    }
    marked->unmarkTermination();
    delete r1;
    delete other;
    delete marked;
    // The root is gone but the row still reads its name, so the shared text must live as long as
    // either holder does.
    EXPECT_STREQ(c->rowName[0], "c[1]");
    EXPECT_EQ(capture([&] { c->printRow(nullptr, 0); }), "(c[1]): F0 >= 0\n");

    EquationNameNode* d = withRows("d", nullptr, {});
    auto* root = new PGExprName("d");
    ElemValue none;
    d->entryRow(root, 0, "d", module().nextFunc++, 0, &none);
    EXPECT_EQ(d->rowName[0], root->getName());
    // The other order: the equation goes first and the root must keep its text.
    delete d;
    EXPECT_STREQ(root->getName(), "d");
    delete root;
}

TEST_F(EquationRows, MatchingRowsArePrintedOrSwitched) {
    EquationNameNode* c = withRows("c", i, {"1", "2", "3", "2", "2"});
    SetNameNode* K = dataSet("K", "2");
    ElemNameNode* k = elem("k", K);
    IndexArea area(k);
    // K holds only 2, so rows 2, 4 and 5 match, counted from one after the dash. Their functions
    // are F1, F3 and F4, counted from zero.
    EXPECT_EQ(capture([&] { c->applyToMatchingRows(&area, 0, nullptr); }),
              "1-2 (c[2]): F1 >= 0\n1-4 (c[2]): F3 >= 0\n1-5 (c[2]): F4 >= 0\n");
    c->applyToMatchingRows(&area, 1, nullptr);
    // Action 0 prints, 1 switches off and 2 switches on. The module gets one "intersect" after all
    // matching rows and not one for each.
    EXPECT_EQ(module().calls, (std::vector<std::string>{"free 1", "free 3", "free 4", "intersect"}));
    EXPECT_EQ(c->rowIsActive(0), 1);
    EXPECT_EQ(c->rowIsActive(3), 0);
    module().calls.clear();
    c->applyToMatchingRows(&area, 2, nullptr);
    EXPECT_EQ(module().calls, (std::vector<std::string>{"restore 1", "restore 3", "restore 4", "intersect"}));
}

// ---------------------------------------------------------------- display

std::vector<double> cells(const ShowDataRecord& r) {
    // Flattens the record row by row; the length is asked for each row, as rows need not be
    // equally long.
    std::vector<double> v;
    for (int row = 0; row < r.rowCount(); ++row)
        for (int j = 0; j < r.rowLengthOf(row); ++j) v.push_back(r.valueAt(row, j));
    return v;
}

TEST_F(EquationRows, DisplayOfScalarAndIndexedEquations) {
    EquationNameNode* s = withRows("s", nullptr, {""});
    ShowDataRecord* r = s->showData(5, nullptr, nullptr);
    // Selector 5 gives value, dual, lower and upper limit together. Function 0 has the value 10
    // and limits of zero. The caller owns the record and deletes it.
    EXPECT_EQ(cells(*r), (std::vector<double>{10.0, 0.0, 0.0, 0.0}));
    delete r;
    std::string out;
    r = s->showData(0, nullptr, nullptr);
    EXPECT_EQ(cells(*r), (std::vector<double>{10.0}));
    delete r;

    // Tuple 3 has no row.
    EquationNameNode* c = withRows("c", i, {"1", "2"});
    r = c->showData(5, nullptr, nullptr);
    EXPECT_EQ(r->indexCount(), 1);
    EXPECT_STREQ(r->indexNameOf(0), "i");
    // Outside front-end mode selector 5 yields a single zero for each tuple of an indexed
    // equation; the four figures come only once the mode is switched on below.
    EXPECT_EQ(cells(*r), (std::vector<double>{0.0, 0.0, 0.0}));
    delete r;
    r = c->showData(0, nullptr, nullptr);
    EXPECT_EQ(cells(*r), (std::vector<double>{11.0, 12.0, 0.0}));
    delete r;
    set_front_end_mode(1);
    r = c->showData(5, nullptr, nullptr);
    // Four figures for each tuple: 11, 0, -1, 1 for function 1, then 12, 0, -2, 2 for function 2,
    // and zeros for tuple 3.
    EXPECT_EQ(cells(*r), (std::vector<double>{11.0, 0.0, -1.0, 1.0, 12.0, 0.0, -2.0, 2.0, 0.0, 0.0, 0.0, 0.0}));
    delete r;
}

TEST_F(EquationRows, DisplayWarnsOnEmptyAndDuplicatedEquations) {
    EquationNameNode* e = withRows("e", i, {});
    ShowDataRecord* r = nullptr;
    std::string out = capture([&] { r = e->showData(0, nullptr, nullptr); });
    EXPECT_NE(out.find("<<TALVIK 164>>"), std::string::npos) << out;
    // An equation without rows still gives a full record, with a zero for each of the three tuples
    // of its area.
    EXPECT_EQ(cells(*r), (std::vector<double>{0.0, 0.0, 0.0}));
    delete r;

    EquationNameNode* d = withRows("d", i, {"1", "2", "2"});
    out = capture([&] { r = d->showData(0, nullptr, nullptr); });
    EXPECT_NE(out.find("<<TALVIK 167>>"), std::string::npos) << out;
    // After three rows nextFunc is 3, so the expected values are 10 and 11. For the duplicated
    // tuple 2 the first row counts, not the later one with 12.
    EXPECT_EQ(cells(*r), (std::vector<double>{10.0 + module().nextFunc - 3, 10.0 + module().nextFunc - 2, 0.0}));
    delete r;
}

TEST_F(EquationRows, ParameterTextFromTheDataIsTheValueText) {
    struct Case {
        const char* given;
        const char* lines;
    } cases[] = {{"\"a=1\"", "a=1"}, {"a=1", "a=1"}, {"'b=2'", "b=2"}, {"\"c", "\"c"}};
    // A pair of matching quotes, single or double, is removed; a lone opening quote stays part of
    // the text.
    for (const Case& k : cases) {
        set_parameter_text_from_data(k.given);
        char record[16];
        int eof = 0;
        read_memory_line(record, &eof, sizeof record);
        std::string got(record, sizeof record - 1);
        // The line arrives padded with blanks to the record's size, so they are cut before
        // comparing.
        got.erase(got.find_last_not_of(' ') + 1);
        EXPECT_EQ(got, k.lines) << k.given;
        // Reading the only line does not yet report the end of the text.
        EXPECT_EQ(eof, 0);
    }
}

}  // namespace
}  // namespace eqtest
