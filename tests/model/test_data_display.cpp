// Displays of parameters, variables and objectives through their output
// entries: rows, index tags, the modes, the scalar value, the failures;
// parameters on the front-end; the trace of parameter declarations; the
// solve statement with a named objective.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "expr/expr_name_node.h"
#include "expr/pgvar.h"
#include "graph/const_set_node.h"
#include "graph/ef_operators.h"
#include "graph/plain_area_cond.h"
#include "io/show_data_record.h"
#include "kelvo/kelvo_prm.h"
#include "model/argument.h"
#include "model/bound.h"
#include "model/data_display.h"
#include "model/data_front.h"
#include "model/element.h"
#include "model/expression.h"
#include "model/output_entry.h"
#include "model/set.h"
#include "model/system.h"
#include "model/system_interface.h"
#include "model/variable.h"
#include "models/objective_model.h"
#include "runtime/death_text.h"
#include "runtime/frontend.h"
#include "support/runtime_run.h"

namespace {

// Drives OutputEntry for parameters, variables and objectives and checks the ShowDataRecord it
// returns, the scalar it yields or the list it sends to the front-end. The fixture reads a small
// table over two sets, builds an element for each set, and replaces the solve hooks so that a
// solve statement records its objective instead of running a solver. Name lists reach the tests
// through a listener that stores them as the records below. Hooks, parameters and front-end mode
// are global, so they are put back after each test.
struct NameList {
    int listNo;
    std::string name, className, text;
};

class NameLists : public KelvoAuxOutputListener {
public:
    void writeNameList(int listNo, const char* name, const char* className, const char*,
                       const char* text) override {
        // Calls without a name are not recorded. Null class names and texts become empty strings,
        // because a std::string must not be built from a null pointer.
        if (name) lists.push_back({listNo, name, className ? className : "", text ? text : ""});
    }
    void writeStatus(const StatusRecord&) override {}
    void finish(const char*) override {}
    std::vector<NameList> lists;
};

// The replacement driver is a lambda without captures, so it needs a place outside the fixture to
// record its calls; SetUp empties it for each test.
std::vector<int> g_driverObjectives;

class DataDisplay : public RuntimeRun {
protected:
    void SetUp() override {
        RuntimeRun::SetUp();
        // The hooks and parameters are saved before anything is replaced, so that TearDown can
        // restore exactly what was there.
        savedSolve_ = solve_seams();
        savedPrm_ = g_kelvoPrm;
        g_driverObjectives.clear();
        solve_seams().solve_driver = [](int objective) { g_driverObjectives.push_back(objective); };
        solve_seams().expand_current_system = [](int) {};
        set_aux_output_listener(&lists_);
        // Read before the sets are declared, since the declarations refer to this data by name.
        // The costs count up from 0 in row order, so an expected column also shows which rows were
        // picked.
        read_data_text("City = a b c ; City2 = p q ;\n"
                       "cost = [a p] 0 [a q] 1 [b p] 2 [b q] 3 [c p] 4 [c q] 5 ;\n"
                       "scale = 7 ;\n");
        city_ = new Set(ArgumentList(bind(keywords().name, "City")));
        city2_ = new Set(ArgumentList(bind(keywords().name, "City2")));
        i_ = new Element(bind(keywords().set, *city_), bind(keywords().name, "i"));
        j_ = new Element(bind(keywords().set, *city2_), bind(keywords().name, "j"));
    }
    void TearDown() override {
        // Elements go before the sets they were built over, in reverse order of creation.
        delete j_;
        delete i_;
        delete city2_;
        delete city_;
        // Switches the mode off even when a test turned it on and then stopped at a failed
        // assertion.
        set_front_end_mode(0);
        g_kelvoPrm = savedPrm_;
        solve_seams() = savedSolve_;
        RuntimeRun::TearDown();
    }
    Parameter cost() const {
        return Parameter(ArgumentList(bind(keywords().name, "cost"), bind(keywords().index, (*i_, *j_))));
    }
    Variable x() const { return Variable(ArgumentList(bind(keywords().name, "x"), bind(keywords().index, *i_))); }

    // The record of the expression in a display mode (the entry's aspect).
    static ShowDataRecord* show(Expression& e, int kind, int aspect) {
        OutputEntry entry;
        // The cast is unchecked, so kindVariable may be passed only with an expression that really
        // is a Variable.
        if (kind == OutputEntry::kindVariable)
            entry.forVariable(static_cast<Variable*>(&e), aspect, nullptr);
        else
            entry.forExpression(&e, aspect, nullptr);
        // The record outlives the local entry, and the tests delete it themselves.
        return entry.getShowData();
    }
    // Collects one cell position down the rows: position 0 is the value, and front-end records
    // have further cells after it.
    static std::vector<double> column(const ShowDataRecord& r, int entry) {
        std::vector<double> v;
        for (int k = 0; k < r.rowCount(); ++k) v.push_back(r.valueAt(k, entry));
        return v;
    }
    // Index cells are numbered straight through, row after row: 6 rows with 2 indices give cells 0
    // to 11, where cell 3 is the second index of the second row.
    static std::string index_texts(const ShowDataRecord& r) {
        std::string s;
        char buf[64];
        for (int k = 0; k < r.rowCount() * r.indexCount(); ++k)
            s += std::string(k ? " " : "") + r.indexCellAt(k).toText(sizeof buf, buf);
        return s;
    }

    Set* city_ = nullptr;
    Set* city2_ = nullptr;
    Element* i_ = nullptr;
    Element* j_ = nullptr;
    NameLists lists_;
    SolveSeams savedSolve_;
    kelvoPrm savedPrm_;
};

// ---- values ----

TEST_F(DataDisplay, ScalarParameterIsOneRowWithoutIndexAndAScalarValue) {
    Parameter scale(ArgumentList(bind(keywords().name, "scale")));
    ShowDataRecord* r = show(scale, OutputEntry::kindExpression, 0);
    ASSERT_NE(r, nullptr);
    EXPECT_STREQ(r->getName(), "scale");
    EXPECT_EQ(r->rowCount(), 1);
    EXPECT_EQ(r->indexCount(), 0);
    // A scalar has no index cells but still has one row with one cell, so code that loops over
    // rows needs no special case for it.
    EXPECT_EQ(r->rowLengthOf(0), 1);
    EXPECT_EQ(r->valueAt(0, 0), 7.0);
    delete r;
    OutputEntry entry;
    entry.forExpression(&scale, 0, nullptr);
    EXPECT_EQ(entry.asDouble(), 7.0);
    // A constant, as an objective's target is written.
    Parameter target(80000);
    // The same entry is pointed at another expression, and the new value must replace the earlier
    // 7.
    entry.forExpression(&target, 0, nullptr);
    EXPECT_EQ(entry.asDouble(), 80000.0);
}

TEST_F(DataDisplay, IndexedParameterShowsEveryPairInIterationOrder) {
    Parameter c = cost();
    ShowDataRecord* r = show(c, OutputEntry::kindExpression, 0);
    ASSERT_NE(r, nullptr);
    EXPECT_STREQ(r->getName(), "cost");
    // Stops here on a wrong count, because the next lines read index names by position.
    ASSERT_EQ(r->indexCount(), 2);
    EXPECT_STREQ(r->indexNameOf(0), "i");
    EXPECT_STREQ(r->indexNameOf(1), "j");
    ASSERT_EQ(r->rowCount(), 6);
    // The first index varies slowest: both partners of a come before the first one of b.
    EXPECT_EQ(index_texts(*r), "a p a q b p b q c p c q");
    EXPECT_EQ(column(*r, 0), (std::vector<double>{0, 1, 2, 3, 4, 5}));
    // The listing shows the same rows under the name.
    testing::internal::CaptureStdout();
    r->print(nullptr);
    const std::string listing = testing::internal::GetCapturedStdout();
    // The heading leaves one empty field for each of the two index columns before the name.
    EXPECT_EQ(listing.substr(0, 7), ",,cost\n");
    EXPECT_NE(listing.find("\"c\",\"q\",5 "), std::string::npos);
    delete r;
    // Restricted to one element: the free element's rows only.
    read_data_text("One = b ;");
    Set one(ArgumentList(bind(keywords().name, "One")));
    Element k(bind(keywords().set, one), bind(keywords().name, "k"));
    // Element k replaces i in the first index place, and its set holds b alone. What remains of
    // the six costs is b's pair, 2 and 3.
    Parameter ck = c[(k, *j_)];
    r = show(ck, OutputEntry::kindExpression, 0);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(index_texts(*r), "b p b q");
    EXPECT_EQ(column(*r, 0), (std::vector<double>{2, 3}));
    delete r;
}

TEST_F(DataDisplay, AsDoubleOfAnIndexedParameterStops) {
    Parameter c = cost();
    OutputEntry entry;
    entry.forExpression(&c, 0, nullptr);
    // An indexed parameter has no single value, so the call ends the run with a message naming the
    // object instead of picking a row.
    EXPECT_FATAL_TEXT(entry.asDouble(),
                      "<<TALVIK 229>> asDouble() のコールを行ったオブジェクト cost はスカラではありません.\n");
}

TEST_F(DataDisplay, TwoComponentIndexElementGivesNumberedTags) {
    read_data_text("P = x 1 y 2 ; q = [x 1] 5 [y 2] 6 ;");
    // With dimension 2 the flat data x 1 y 2 is read as the pairs (x, 1) and (y, 2). One element p
    // then fills two index columns, hence the tags p1 and p2.
    Set P(ArgumentList(bind(keywords().name, "P"), bind(keywords().dim, 2)));
    Element p(bind(keywords().set, P), bind(keywords().name, "p"));
    Parameter q(ArgumentList(bind(keywords().name, "q"), bind(keywords().index, p)));
    ShowDataRecord* r = show(q, OutputEntry::kindExpression, 0);
    ASSERT_NE(r, nullptr);
    ASSERT_EQ(r->indexCount(), 2);
    EXPECT_STREQ(r->indexNameOf(0), "p1");
    EXPECT_STREQ(r->indexNameOf(1), "p2");
    EXPECT_EQ(index_texts(*r), "x 1 y 2");
    EXPECT_EQ(column(*r, 0), (std::vector<double>{5, 6}));
    delete r;
}

TEST_F(DataDisplay, DiscreteVariableOverTextsShowsTheChosenElement) {
    Variable d(kExprDiscreteVariable, ArgumentList(bind(keywords().name, "d"), bind(keywords().domain, *city_)));
    // The variable stores a position in its domain, counted from 0, so 1.0 stands for b in a b c.
    d.loadValue(1.0);
    ShowDataRecord* r = show(d, OutputEntry::kindVariable, 0);
    ASSERT_NE(r, nullptr);
    ASSERT_EQ(r->rowCount(), 1);
    EXPECT_EQ(r->indexCellAt(0).getType(), VT_NONE);  // no index cells
    EXPECT_EQ(r->toText(), "\"b\"  ");
    delete r;
    // A value that is no position of the domain shows the number.
    d.loadValue(7.0);
    r = show(d, OutputEntry::kindVariable, 0);
    // The domain has positions 0 to 2, so 7 names no element and the record falls back to the
    // stored number.
    EXPECT_EQ(r->valueAt(0, 0), 7.0);
    delete r;
}

// ---- duals, bounds and the front-end record ----

TEST_F(DataDisplay, DualsBeforeAnySolveAreReportedAndShownAsZero) {
    Variable v(ArgumentList(bind(keywords().name, "v")));
    // A value other than 0 shows that the zero below is the dual and not the variable's value.
    v.loadValue(2.0);
    testing::internal::CaptureStdout();
    ShowDataRecord* r = show(v, OutputEntry::kindVariable, 2);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out, "制約式\"v\"の双対変数は 0 として出力されます\n\t一度も求解を行っていません.\n");
    ASSERT_NE(r, nullptr);
    // The notice does not stop the display: the record still has its full row.
    EXPECT_EQ(r->rowCount(), 1);
    EXPECT_EQ(r->valueAt(0, 0), 0.0);
    delete r;
}

TEST_F(DataDisplay, BoundsWithoutAVariableOrOutsideTheSolverVariablesAreInfinite) {
    Variable v = x();
    // No program-graph variable exists yet.
    for (int aspect : {3, 4}) {
        ShowDataRecord* r = show(v, OutputEntry::kindVariable, aspect);
        ASSERT_NE(r, nullptr);
        // Aspect 3 is the lower and aspect 4 the upper bound. There is one row per city even
        // though no solver variable backs it.
        EXPECT_EQ(column(*r, 0), std::vector<double>(3, aspect == 3 ? -HUGE_VAL : HUGE_VAL)) << aspect;
        delete r;
    }
    // Once they exist: the bound record at b's solver position; a position
    // beyond the module's solver variables (stale) counts as none.
    v.materialise(0);
    ExprNameNode* decl = v.node->asExprNameNode();
    ExprEntryTable* t = decl->varEntries.table(0);
    ASSERT_NE(t, nullptr);
    // Goes from the city's name to its position in the set and from there to the cell of the
    // variable's table. The cast relies on materialise having filled that cell.
    auto var_of = [&](const char* city) {
        return static_cast<PGVar*>(t->cells[t->set->getElemPos(ElemValue(city))]);
    };
    System* m = current_system();
    // Lives on the stack while the module holds its address, so the module's pointer has to be
    // cleared before the test returns.
    Bound bound(2, -3.0, 7.0);
    m->solverVariableCount = 1;
    // The arrays must have room for position 0 before it is written.
    m->solverVariables.grow(1);
    m->fixedBounds.grow(1);
    m->solverVariables[0] = var_of("b");
    m->fixedBounds[0] = &bound;
    var_of("b")->setSysIndex(0);
    // With a count of 1, position 0 is the only valid one, so 4 imitates an index left behind by
    // an earlier expansion.
    var_of("c")->setSysIndex(4);
    ShowDataRecord* lower = show(v, OutputEntry::kindVariable, 3);
    ShowDataRecord* upper = show(v, OutputEntry::kindVariable, 4);
    // Both records are already made, so the module is emptied before the checks. Later code then
    // cannot follow a pointer to the local bound or count a variable that is gone.
    m->fixedBounds[0] = nullptr;
    m->solverVariables[0] = nullptr;
    m->solverVariableCount = 0;
    // Rows are a, b, c: a was given no position and c has one out of range, so b alone shows its
    // limits -3 and 7.
    EXPECT_EQ(column(*lower, 0), (std::vector<double>{-HUGE_VAL, -3.0, -HUGE_VAL}));
    EXPECT_EQ(column(*upper, 0), (std::vector<double>{HUGE_VAL, 7.0, HUGE_VAL}));
    delete lower;
    delete upper;
}

TEST_F(DataDisplay, FrontEndRecordHasFourCellsOnlyInFrontEndMode) {
    Variable v = x();
    v.loadValue(1.0);
    ShowDataRecord* r = show(v, OutputEntry::kindVariable, 5);
    ASSERT_NE(r, nullptr);
    ASSERT_EQ(r->rowCount(), 3);
    // Outside front-end mode the same aspect yields the value alone, so readers must ask for the
    // row length before reading further cells.
    for (int k = 0; k < 3; ++k) EXPECT_EQ(r->rowLengthOf(k), 1);
    EXPECT_EQ(column(*r, 0), std::vector<double>(3, 1.0));
    delete r;

    set_front_end_mode(1);
    r = show(v, OutputEntry::kindVariable, 5);
    ASSERT_NE(r, nullptr);
    for (int k = 0; k < 3; ++k) EXPECT_EQ(r->rowLengthOf(k), 4);
    // Value, lower, upper, dual: the columns of the variable's name list.
    EXPECT_EQ(column(*r, 0), std::vector<double>(3, 1.0));
    // Nothing was expanded or solved here, so the bounds are infinite and the dual is 0.
    EXPECT_EQ(column(*r, 1), std::vector<double>(3, -HUGE_VAL));
    EXPECT_EQ(column(*r, 2), std::vector<double>(3, HUGE_VAL));
    EXPECT_EQ(column(*r, 3), std::vector<double>(3, 0.0));
    // The first 21 characters are the whole heading with its line end: the index tag, the
    // variable's name over the value, then the three further columns.
    EXPECT_EQ(r->csvText("x", "IntegerVariable").substr(0, 21), "i,x,lower,upper,dual\n");
    delete r;
}

TEST_F(DataDisplay, MatrixExpressionShowsOnlyItsValues) {
    Expression m(kExprGenerated, "M", nullptr);
    // A generated expression asked for anything this call does not support ends the run with the
    // text; no null record comes back for a caller to test.
    EXPECT_FATAL_TEXT(expression_display(&m, nullptr, nullptr, nullptr, 1),
                      "showDataCoreAsMatrix: Impossible. datatype = 1 invalid\n");
}

TEST_F(DataDisplay, SelectionRestrictsTheRowsAndMayNameOnlyTheExpressionsElements) {
    read_data_text("Other = z ; Some = b c ;");
    Set other(ArgumentList(bind(keywords().name, "Other")));
    Set some(ArgumentList(bind(keywords().name, "Some")));
    Element o(bind(keywords().set, other), bind(keywords().name, "o"));
    Parameter c = cost();
    OutputEntry value;
    value.forExpression(&c, 0, nullptr);
    // The condition keeps rows whose i lies in Some, that is b and c. The two rows of a drop out,
    // leaving four of six.
    ShowDataRecord* r = value.getShowData(new PlainAreaCondElemAndSet(theOps.belongTo, some.node, nullptr, i_->node));
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(index_texts(*r), "b p b q c p c q");
    EXPECT_EQ(column(*r, 0), (std::vector<double>{2, 3, 4, 5}));
    delete r;
    EXPECT_EQ(c.index, nullptr);  // the handle's own index is back
    // The exit happens in a child process, so the test run itself goes on. The child's standard
    // output is sent to standard error because that is the stream the pattern is matched against,
    // and the pattern lets other lines stand between the number and the element's name.
    EXPECT_EXIT(
        {
            dup2(STDERR_FILENO, STDOUT_FILENO);
            OutputEntry entry;
            entry.forExpression(&c, 0, nullptr);
            entry.getShowData(new PlainAreaCondElemAndSet(theOps.belongTo, other.node, nullptr, o.node));
        },
        testing::ExitedWithCode(1), "<<TALVIK 70>>(.|\n)*unmatched Element: o");
}

// ---- the front-end and the trace ----

TEST_F(DataDisplay, ParameterIsSentOnlyWithItsSwitchAndOnlyWhenItChanged) {
    Parameter scale(ArgumentList(bind(keywords().name, "scale")));
    OutputEntry entry;
    // These two strings reach the listener: the type as the class name, the object as the heading
    // of the text.
    entry.typeName = "Parameter";
    entry.objectName = "scale";
    entry.forExpression(&scale, 0, nullptr);
    set_front_end_mode(1);
    // Front-end mode alone is not enough; parameters also need their own switch, and a result of 0
    // means nothing was sent.
    EXPECT_EQ(entry.sendToFrontEnd(0), 0);  // the switch is off by default
    g_kelvoPrm.outputParameter = 1;
    EXPECT_EQ(entry.sendToFrontEnd(0), 1);
    EXPECT_EQ(entry.sendToFrontEnd(1), 0);  // unchanged
    // The entry holds the handle's address, so assigning to the handle is enough for it to see new
    // data.
    scale = Parameter(9);                   // a new definition
    EXPECT_EQ(entry.sendToFrontEnd(2), 1);
    // Four calls produce two lists: the first was switched off and the third found nothing new.
    // The argument of the call becomes the list number, as the 2 below shows.
    ASSERT_EQ(lists_.lists.size(), 2u);
    EXPECT_EQ(lists_.lists[0].className, "Parameter");
    EXPECT_EQ(lists_.lists[0].text.substr(0, 8), "scale\n7 ");
    EXPECT_EQ(lists_.lists[1].listNo, 2);
    EXPECT_EQ(lists_.lists[1].text.substr(0, 8), "scale\n9 ");
}

TEST_F(DataDisplay, ParameterDeclarationTracesItsData) {
    current_system()->assignmentTrace = 1;
    testing::internal::CaptureStdout();
    Parameter scale(ArgumentList(bind(keywords().name, "scale")));
    // Built from the data of scale but without a name. The exact comparison below shows that it
    // adds nothing to the trace.
    Parameter unnamed(ArgumentList(bind(keywords().data, scale)));
    const std::string out = testing::internal::GetCapturedStdout();
    // Switched off before the check, so that a failure cannot leave the trace on.
    current_system()->assignmentTrace = 0;
    EXPECT_EQ(out, "<Parameter scale is assigned by: \n\"7.000000000000000e+00  \">\n");
}

// ---- solving with a named objective ----

TEST_F(DataDisplay, SolveWithAnObjectiveThatWasNeverAssignedStops) {
    // Asking for the objective by 0 before any assignment stops the run, whereas the call with 1
    // below goes through to the driver.
    EXPECT_FATAL_TEXT(System_objective(0), "<<TALVIK 172>> 目的関数(Objective)に対する代入が行なわれていません.\n");
    auto* model = new System_objective(1);
    // Constructing the statement already runs the solve, once, without a further call. The size is
    // asserted first because the next lines read element 0.
    ASSERT_EQ(g_driverObjectives.size(), 1u);
    // The driver receives the row of the objective in the model's own module, which is the last
    // equation: with n equations it gets n - 1.
    EXPECT_EQ(g_driverObjectives[0], model->ownModule()->equationCount - 1);
    // Rules out the case where no equation was created, in which the comparison above would also
    // hold with -1.
    EXPECT_GE(g_driverObjectives[0], 0);
    delete model;
}

}  // namespace
