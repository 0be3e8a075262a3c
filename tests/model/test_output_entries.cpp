// Output entries of sets and elements, the compiled model's module switching
// and its solves, with a test model built as the model translator writes
// one and a solve driver that records its calls.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "graph/const_set_node.h"
#include "graph/ef_operators.h"
#include "graph/plain_area_cond.h"
#include "graph/set_name_node.h"
#include "io/show_data_record.h"
#include "kelvo/kelvo_prm.h"
#include "model/argument.h"
#include "model/bound.h"
#include "model/data_display.h"
#include "model/data_front.h"
#include "model/element.h"
#include "model/output_entry.h"
#include "model/set.h"
#include "model/system.h"
#include "model/system_interface.h"
#include "models/city_sets_model.h"
#include "runtime/death_text.h"
#include "runtime/dfo_mode.h"
#include "runtime/frontend.h"
#include "support/runtime_run.h"

namespace {

// One call of the solve driver: the objective index it was given, the name of the module that was
// current at that moment, and whether a model constructor was still running.
struct DriverCall {
    int objective;
    std::string module;
    bool inConstructor;
};
// The seam lambdas capture nothing, so what they see goes into globals. SetUp empties both lists
// for each test.
std::vector<DriverCall> g_driver;
std::vector<int> g_expand;

// One call of the name list listener, with null texts stored as empty strings. When end is true
// the call was the end mark and the other texts are empty.
struct NameListCall {
    int listNo;
    std::string name, className, description, text;
    bool end;
};

class NameListLog : public KelvoAuxOutputListener {
public:
    void writeNameList(int listNo, const char* name, const char* className, const char* description,
                       const char* text) override {
        // A null name is the end mark of a list, so it has to be handled before the name is turned
        // into a string.
        if (!name) {
            calls.push_back({listNo, "", "", "", "", true});
            return;
        }
        calls.push_back({listNo, name, className ? className : "", description ? description : "",
                         text ? text : "", false});
    }
    void writeStatus(const StatusRecord&) override {}
    void finish(const char*) override {}
    std::vector<NameListCall> calls;
};

// Data for the two sets that the test model declares. Many tests depend on the sizes, three cities
// in City and two in City2, and on the order of the elements.
const char* const kCities = "City = Tokyo Osaka Kyoto ; City2 = Nagoya Kobe ;";

// Replaces the solver with doubles that only record, listens to the name lists and loads the city
// data. The seams, the two mode flags and the interface state are global, so TearDown puts them
// back before the runtime itself is taken down.
class OutputEntries : public RuntimeRun {
protected:
    void SetUp() override {
        RuntimeRun::SetUp();
        reset_system_interface_state();
        // Saved before the doubles go in, because TearDown restores the seams from this copy.
        savedSolve_ = solve_seams();
        g_driver.clear();
        g_expand.clear();
        solve_seams().solve_driver = [](int objective) {
            const System* m = current_system();
            g_driver.push_back({objective, m && m->name ? m->name : "", _SystemInterface_InConstructor != nullptr});
        };
        solve_seams().expand_current_system = [](int output) { g_expand.push_back(output); };
        set_aux_output_listener(&names_);
        // The data is read before a test body runs, so that a set named City or City2 finds its
        // elements when it is constructed.
        read_data_text(kCities);
    }
    void TearDown() override {
        solve_seams() = savedSolve_;
        set_dfo_mode_flag(0);
        set_front_end_mode(0);
        reset_system_interface_state();
        RuntimeRun::TearDown();
    }
    // Joins the type names of a module's entries with blanks, in registration order, so one string
    // comparison checks both the order and the count.
    static std::string type_names(const System* m) {
        std::string r;
        for (int k = 0; k < m->outputEntryCount; ++k) r += std::string(k ? " " : "") + m->outputEntries[k]->typeName;
        return r;
    }
    NameListLog names_;
    SolveSeams savedSolve_;
};

// ---- the test model: registration, module switching, solves ----

TEST_F(OutputEntries, ModelRegistersItsDeclarationsInOrderAndReturnsToRoot) {
    // The constructor makes the model's own module current while it runs. Keeping the root here
    // lets the test check that the same system is current again afterwards.
    System* root = current_system();
    auto* model = new System_citysets(1);
    System* own = model->ownModule();
    ASSERT_NE(own, root);
    EXPECT_STREQ(own->name, "citysets");
    EXPECT_EQ(own->modelModule, 1);
    EXPECT_EQ(type_names(own), "Set Element Set Element");
    // The element entries show their domain set under the element's name.
    EXPECT_EQ(own->outputEntries[1]->set->node, model->City.set.node);
    // The entry is labelled with the element's name "i", although the set it holds is the domain
    // City.
    EXPECT_STREQ(own->outputEntries[1]->objectName, "i");
    EXPECT_EQ(own->outputEntries[3]->set->node, model->City2.set.node);
    EXPECT_STREQ(own->outputEntries[3]->objectName, "j");
    // Members hold the declared objects.
    EXPECT_EQ(model->City.assigned, 1);
    EXPECT_EQ(model->i.assigned, 1);
    EXPECT_EQ(model->i.element.domain, model->City.set.node);
    // One solve, in the model's module, inside the constructor; end did not solve again.
    ASSERT_EQ(g_driver.size(), 1u);
    // An objective of -1 is what the driver receives when a solve names no objective.
    EXPECT_EQ(g_driver[0].objective, -1);
    EXPECT_EQ(g_driver[0].module, "citysets");
    EXPECT_EQ(model->solveCount(), 1);
    EXPECT_EQ(g_expand, std::vector<int>{1});
    EXPECT_EQ(current_system(), root);
    EXPECT_EQ(_SystemInterface_InConstructor, nullptr);
    EXPECT_STREQ(solve_problem_name(), "citysets");
    delete model;
    EXPECT_EQ(current_system(), root);
}

TEST_F(OutputEntries, EndSolvesOnlyWhenTheModelDidNot) {
    // Each row gives the solves made in the constructor, the switch and the driver calls expected.
    // With no solve, the end of the model adds one unless the switch forbids it: {0, 0} gives 1
    // and {0, 1} gives 0. With two solves the result is 2 under either switch value, since the end
    // adds nothing.
    struct Case {
        int solves;
        int noDefaultSolve;
        size_t runs;
    } cases[] = {{0, 0, 1}, {0, 1, 0}, {1, 0, 1}, {2, 0, 2}, {2, 1, 2}};
    for (const Case& c : cases) {
        g_driver.clear();
        g_kelvoPrm.noDefaultSolve = c.noDefaultSolve;
        run_citysets(c.solves);
        EXPECT_EQ(g_driver.size(), c.runs) << c.solves << " solves, switch " << c.noDefaultSolve;
        for (const DriverCall& d : g_driver) {
            EXPECT_EQ(d.objective, -1);
            EXPECT_EQ(d.module, "citysets");
        }
    }
    // The switch is a global, so it goes back to 0 for whatever runs next.
    g_kelvoPrm.noDefaultSolve = 0;
}

TEST_F(OutputEntries, SecondSolveInDerivativeFreeModeStops) {
    set_dfo_mode_flag(1);
    run_citysets(1);  // one solve is allowed
    EXPECT_EQ(g_driver.size(), 1u);
    EXPECT_FATAL_TEXT(run_citysets(2), "<<DFO 49>> solve() is called more than once.\n");
}

TEST_F(OutputEntries, SolveOutsideTheConstructorSwitchesToTheModelAndBack) {
    System* root = current_system();
    auto* model = new System_citysets(1);
    // Drops the solve recorded during construction, so the one call left is the solve made from
    // outside.
    g_driver.clear();
    model->solveDefault();
    ASSERT_EQ(g_driver.size(), 1u);
    EXPECT_EQ(g_driver[0].module, "citysets");
    // The module was switched for the solve although no constructor was running, so the switch
    // does not depend on the constructor pointer.
    EXPECT_FALSE(g_driver[0].inConstructor);
    EXPECT_EQ(current_system(), root);
    EXPECT_EQ(model->solveCount(), 1);  // only solves in the constructor count
    delete model;
}

TEST_F(OutputEntries, DeclarationOutsideAModelConstructorStops) {
    // A Set can be built anywhere. Only entryOutput() needs a model under construction, because it
    // registers the entry with that model.
    EXPECT_FATAL_TEXT(Set(ArgumentList(bind(keywords().name, "City"))).entryOutput(),
                      "Set::entryOutput() Impossible: _SystemInterface_InConstructor is null\n");
    Set city(ArgumentList(bind(keywords().name, "City")));
    EXPECT_FATAL_TEXT(Element(bind(keywords().set, city), bind(keywords().name, "i")).entryOutput(),
                      "Element::entryOutput() Impossible: _SystemInterface_InConstructor is null\n");
}

TEST_F(OutputEntries, VersionGoesToTheListenerOnlyAfterASolveThatWroteNoNameList) {
    run_citysets(1);
    // The solve sends two calls on list 0: the version row and then the end mark. The name and
    // class of the version row carry their own quotes, unlike the plain "Set" and "Element" of
    // ordinary entries.
    ASSERT_EQ(names_.calls.size(), 2u);
    EXPECT_EQ(names_.calls[0].listNo, 0);
    EXPECT_EQ(names_.calls[0].name, "\"KELVOVersion\"");
    EXPECT_EQ(names_.calls[0].className, "\"Set\"");
    EXPECT_EQ(names_.calls[0].description, "");
    EXPECT_EQ(names_.calls[0].text, "((()(11.1.9)))");
    EXPECT_TRUE(names_.calls[1].end);
}

TEST_F(OutputEntries, FrontEndModeSendsNoSetOrElementAndNoVersion) {
    // The mode is set before construction because the model already solves, and writes its lists,
    // inside the constructor.
    set_front_end_mode(1);
    auto* model = new System_citysets(1);
    // The solve's name lists: only the end mark, no entry, no version.
    ASSERT_EQ(names_.calls.size(), 1u);
    EXPECT_TRUE(names_.calls[0].end);
    System* own = model->ownModule();
    // A return of 0 means nothing was sent. Asking the entries directly shows that the mode is
    // checked in the entry itself and not only by the solve.
    for (int k = 0; k < own->outputEntryCount; ++k) EXPECT_EQ(own->outputEntries[k]->sendToFrontEnd(0), 0);
    EXPECT_EQ(names_.calls.size(), 1u);
    delete model;
}

TEST_F(OutputEntries, SetEntriesFollowTheirSwitchAndAreNotSentUnchanged) {
    auto* model = new System_citysets(1);
    // The constructor's solve already reached the listener, so its calls are dropped before the
    // entries are sent by hand.
    names_.calls.clear();
    System* own = model->ownModule();
    OutputEntry* city = own->outputEntries[0];
    OutputEntry* i = own->outputEntries[1];

    // With the switches off both entries return 0. That refusal does not count as a send, because
    // the same entries go out once the switches are on.
    g_kelvoPrm.outputSet = 0;
    g_kelvoPrm.outputElement = 0;
    EXPECT_EQ(city->sendToFrontEnd(0), 0);
    EXPECT_EQ(i->sendToFrontEnd(0), 0);
    EXPECT_TRUE(names_.calls.empty());
    g_kelvoPrm.outputSet = 1;
    g_kelvoPrm.outputElement = 1;

    // The argument is the list number and reaches the listener as given. The first send returns 1
    // and sets lastSent to 1; the next call finds the set unchanged and returns 0, even though it
    // asks for list 3.
    EXPECT_EQ(city->sendToFrontEnd(2), 1);
    ASSERT_EQ(names_.calls.size(), 1u);
    EXPECT_EQ(names_.calls[0].listNo, 2);
    EXPECT_EQ(names_.calls[0].className, "Set");
    EXPECT_EQ(city->lastSent, 1);
    // Unchanged since: not sent again.
    EXPECT_EQ(city->sendToFrontEnd(3), 0);
    EXPECT_EQ(names_.calls.size(), 1u);
    // The element entry goes under its own name.
    EXPECT_EQ(i->sendToFrontEnd(3), 1);
    ASSERT_EQ(names_.calls.size(), 2u);
    EXPECT_EQ(names_.calls[1].name, "i");
    EXPECT_EQ(names_.calls[1].className, "Element");
    delete model;
}

// ---- the assignment trace ----

TEST_F(OutputEntries, TraceOfASetDeclarationWithTheSwitchOn) {
    // The trace is printed while the Set is being constructed, so the switch must be on and the
    // capture running before the declaration.
    current_system()->assignmentTrace = 1;
    testing::internal::CaptureStdout();
    Set city(ArgumentList(bind(keywords().name, "City")));
    // This set has neither a name nor data, and the expected output holds no text for it.
    Set unnamed{ArgumentList(bind(keywords().description, "no name"))};
    const std::string out = testing::internal::GetCapturedStdout();
    // Texts appear in their quoted data form.
    EXPECT_EQ(out, "<Set City is assigned by: \n\"[\"Tokyo\"]  [\"Osaka\"]  [\"Kyoto\"]  \">\n");

    // The same declaration with the switch off prints nothing, so the text above came from the
    // trace alone.
    current_system()->assignmentTrace = 0;
    testing::internal::CaptureStdout();
    Set again(ArgumentList(bind(keywords().name, "City")));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

TEST_F(OutputEntries, NoTraceForASetWithoutData) {
    current_system()->assignmentTrace = 1;
    testing::internal::CaptureStdout();
    // The name does not occur in the data text, so the set stays empty. An empty set leaves no
    // trace even with the switch on.
    Set empty(ArgumentList(bind(keywords().name, "Nowhere")));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

// ---- displays ----

TEST_F(OutputEntries, SetDisplayOfAPlainSet) {
    Set city(ArgumentList(bind(keywords().name, "City")));
    // The null second argument means no selection, so all three elements are shown.
    ShowDataRecord* r = set_display(city, nullptr);
    ASSERT_NE(r, nullptr);
    EXPECT_STREQ(r->getName(), "City");
    EXPECT_EQ(r->rowCount(), 3);
    EXPECT_EQ(r->indexCount(), 1);
    // A plain set has no index element to name its column, so the column name is empty rather than
    // null.
    EXPECT_STREQ(r->indexNameOf(0), "");
    EXPECT_STREQ(r->indexCellAt(2).textValue(), "Kyoto");
    // The elements are stored as index cells, one per row. The value part of a row stays empty,
    // which is why its length is 0.
    EXPECT_EQ(r->rowLengthOf(0), 0);
    delete r;

    Set nowhere(ArgumentList(bind(keywords().name, "Nowhere")));
    // A set without data still gives a record, with zero rows, and the caller frees it like any
    // other.
    r = set_display(nowhere, nullptr);
    EXPECT_EQ(r->rowCount(), 0);
    delete r;
}

TEST_F(OutputEntries, ElementEntryPrintsItsDomainUnderItsName) {
    auto* model = new System_citysets(1);
    // The registration order is City, i, City2, j, so position 3 is the entry of j over the set
    // City2.
    OutputEntry* j = model->ownModule()->outputEntries[3];
    testing::internal::CaptureStdout();
    j->print(nullptr);
    // The heading row carries the element's name, each element follows on a line of its own, and
    // "#" closes the table.
    EXPECT_EQ(testing::internal::GetCapturedStdout(), ",j\n\"Nagoya\",\n\"Kobe\",\n#\n");
    delete model;
}

TEST_F(OutputEntries, MemberEntryShowsInTheModelsModule) {
    auto* model = new System_citysets(1);
    System* root = current_system();
    System* seen = nullptr;
    // The seam lambda cannot capture the local variable, so it reaches it through a static pointer
    // that is set anew on each run.
    static System** s_seen;
    s_seen = &seen;
    // The display calls this seam while it works, so the system that is current here is the one
    // the entry switched to. The checks below then confirm that the root is back.
    solve_seams().expand_current_system = [](int) { *s_seen = current_system(); };
    ShowDataRecord* r = model->City2.entry.getShowData();
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(seen, model->ownModule());
    EXPECT_EQ(current_system(), root);
    EXPECT_EQ(r->rowCount(), 2);
    delete r;
    delete model;
}

TEST_F(OutputEntries, IntervalSetDisplayStops) {
    // A set without name or data is enough, because the set type alone stops the display.
    Set s;
    s.node->setSetType(SetNameNode::typeInterval);
    set_message_language(MessageLanguage::Japanese);
    EXPECT_FATAL_TEXT(set_display(s, nullptr), "<<TALVIK 190>> ");
}

TEST_F(OutputEntries, AsDoubleNeedsExactlyOneValueRow) {
    Set city(ArgumentList(bind(keywords().name, "City")));
    OutputEntry e;
    // The second argument is the aspect and the third the owner, which a free-standing entry does
    // not have.
    e.forSet(&city, 0, nullptr);
    // City shows three rows with no value in them, so there is no single number to return.
    EXPECT_FATAL_TEXT(e.asDouble(), "<<TALVIK 229>> asDouble() のコールを行ったオブジェクト City はスカラではありません.\n");
}

TEST_F(OutputEntries, KindsWithoutTheirClassesShowNothing) {
    OutputEntry e;
    // A new entry starts at -1, which differs from the 1 that a first send leaves behind, so it
    // does not count as already sent.
    EXPECT_EQ(e.lastSent, -1);
    // Kind 3, which forSet() assigns, is left out here. The other kinds in the list have no object
    // behind them and give a null record instead of stopping.
    for (int kind : {0, 1, 2, 7, 8, 4}) {
        e.kind = kind;
        e.aspect = 0;
        EXPECT_EQ(e.getShowData(), nullptr) << kind;
    }
    Set city(ArgumentList(bind(keywords().name, "City")));
    OutputEntry copy;
    e.forSet(&city, 3, nullptr);
    // The copy takes over the kind, the aspect and the pointer to the set. Both entries then refer
    // to the same Set, which has to outlive them.
    copy.copyHead(e);
    EXPECT_EQ(copy.kind, 3);
    EXPECT_EQ(copy.aspect, 3);
    EXPECT_EQ(copy.set, &city);
}

TEST_F(OutputEntries, EmbeddedEntriesFreeNothing) {
    // A member's entry points at the member's own set: destroying the
    // member must not free it twice (the sanitizer build would report it).
    {
        auto* model = new System_citysets(1);
        // This member is built outside the model's constructor and outlives the model, which is
        // deleted first. Its own destructor runs at the end of the block.
        SetMember extra(model);
        extra = Set(ArgumentList(bind(keywords().name, "City2")));
        // The entry points into the member that contains it, both at its set and at the member as
        // owner, so assigning the set must leave these two pointers aimed at extra.
        EXPECT_EQ(extra.entry.set, &extra.set);
        EXPECT_EQ(extra.entry.owner, &extra);
        delete model;
    }
}

}  // namespace

namespace {

TEST_F(OutputEntries, IndexedSetDisplayShowsEveryTupleWithItsElements) {
    // A bracketed index opens a slice: a and b belong to index 1 and c to index 2, which makes
    // three tuples in all.
    read_data_text("I = 1 2 ; S = [1] a b [2] c ;");
    Set I(ArgumentList(bind(keywords().name, "I")));
    // The element ties S to its domain I, and its name becomes the heading of the index column.
    Element k(bind(keywords().set, I), bind(keywords().name, "k"));
    Set S(ArgumentList(bind(keywords().name, "S"), bind(keywords().index, k)));
    ShowDataRecord* r = set_display(S, nullptr);
    ASSERT_NE(r, nullptr);
    // One column comes from k and one from the elements of S itself. Only the first has a name.
    EXPECT_EQ(r->indexCount(), 2);
    EXPECT_STREQ(r->indexNameOf(0), "k");
    EXPECT_STREQ(r->indexNameOf(1), "");
    EXPECT_EQ(r->toText(), "[1,\"a\"]  [1,\"b\"]  [2,\"c\"]  ");
    delete r;
}

TEST_F(OutputEntries, TwoComponentIndexElementGivesNumberedTags) {
    // With dimension 2 the items of P are read in pairs, giving (x,1) and (y,2). Each index of T
    // therefore names two components.
    read_data_text("P = x 1 y 2 ; T = [x 1] a [y 2] b c ;");
    Set P(ArgumentList(bind(keywords().name, "P"), bind(keywords().dim, 2)));
    Element p(bind(keywords().set, P), bind(keywords().name, "p"));
    Set T(ArgumentList(bind(keywords().name, "T"), bind(keywords().index, p)));
    ShowDataRecord* r = set_display(T, nullptr);
    ASSERT_NE(r, nullptr);
    // The element p fills two columns, numbered p1 and p2, and the third holds the elements of T.
    // The index (y,2) has two elements, so it is repeated on two rows.
    ASSERT_EQ(r->indexCount(), 3);
    EXPECT_STREQ(r->indexNameOf(0), "p1");
    EXPECT_STREQ(r->indexNameOf(1), "p2");
    EXPECT_EQ(r->toText(), "[\"x\",1,\"a\"]  [\"y\",2,\"b\"]  [\"y\",2,\"c\"]  ");
    delete r;
}

}  // namespace

namespace {

TEST_F(OutputEntries, DiscreteValueShowsTheDomainTextOnlyAtAPosition) {
    Set city(ArgumentList(bind(keywords().name, "City")));
    ConstSetNode* domain = city.node->evalConstSet(nullptr);
    char buf[64];
    // The value is a position in the domain, counted from 0. City has positions 0 to 2, so 2.0
    // shows Kyoto, while 3.0 and -1.0 fall outside and 1.5 is not a whole position; these three
    // show the number itself.
    struct Case {
        double value;
        const char* shown;
    } cases[] = {{0.0, "Tokyo"}, {2.0, "Kyoto"}, {3.0, "3"}, {-1.0, "-1"}, {1.5, "1.500000000000000e+00"}};
    for (const Case& c : cases)
        EXPECT_STREQ(discrete_value_cell(c.value, domain).toText(sizeof buf, buf), c.shown) << c.value;
    // Without a domain there is no text to look up, so the number is shown.
    EXPECT_STREQ(discrete_value_cell(1.0, nullptr).toText(sizeof buf, buf), "1");
    Set nowhere(ArgumentList(bind(keywords().name, "Nowhere")));
    // In an empty domain even position 0 does not exist, so 0 also stays a number.
    EXPECT_STREQ(discrete_value_cell(0.0, nowhere.node->evalConstSet(nullptr)).toText(sizeof buf, buf), "0");
}

TEST_F(OutputEntries, BoundsOutsideTheSolverVariablesCountAsNone) {
    System* m = current_system();
    Bound* b = new Bound(2, -3.0, 7.0);
    // The system gets a single position whose solver variable is null, so the values can only come
    // from the fixed bound stored beside it.
    m->solverVariableCount = 1;
    m->solverVariables.grow(1);
    m->solverVariables[0] = nullptr;
    m->fixedBounds.grow(1);
    m->fixedBounds[0] = b;
    // The last argument picks the side: 0 for the lower bound, 1 for the upper.
    EXPECT_EQ(display_bound(m, 0, 0), -3.0);
    EXPECT_EQ(display_bound(m, 0, 1), 7.0);
    // With a count of 1 only position 0 is valid. Below it, just past it and far past it the
    // answer is minus or plus infinity, meaning no bound.
    for (int position : {-1, 1, 5}) {
        EXPECT_EQ(display_bound(m, position, 0), -HUGE_VAL) << position;
        EXPECT_EQ(display_bound(m, position, 1), HUGE_VAL) << position;
    }
    EXPECT_EQ(display_bound(nullptr, 0, 1), HUGE_VAL);
    // The slot is cleared before the bound is deleted, so the root system keeps no pointer to
    // freed memory.
    m->fixedBounds[0] = nullptr;
    m->solverVariableCount = 0;
    delete b;
}

// Counts the fills that were handed the current system; a fill with another system adds 0.
int g_fills = 0;

TEST_F(OutputEntries, MatrixDisplayOnlyInModeZeroAndOnlyWithAMatrix) {
    EXPECT_FATAL_TEXT(matrix_display(nullptr, nullptr, 1, nullptr, "M"),
                      "showDataCoreAsMatrix: Impossible. datatype = 1 invalid\n");
    // The fixture does not save these seams, so the test keeps a copy and puts it back at the end.
    const MatrixDisplaySeams saved = matrix_display_seams();
    matrix_display_seams().fill = nullptr;
    EXPECT_FATAL_TEXT(matrix_display(nullptr, nullptr, 0, nullptr, "M"),
                      "showDataCoreAsMatrix: Impossible. mat is null\n");
    matrix_display_seams().fill = [](Expression*, IndexArea*, System* m, ShowDataRecord& rec) {
        // The caller passes only null pointers, so a match here shows that the display put in the
        // current system itself.
        g_fills += m == current_system();
        rec.setRowLength(0, 1);
        rec.setValueCell(0, Value(2.5));
        return 1;
    };
    ShowDataRecord* r = matrix_display(nullptr, nullptr, 0, nullptr, "M");
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(g_fills, 1);
    EXPECT_TRUE(r->isMatrixLayout());
    // The two index columns are named "row" and "col" by the display, since the fill sets only a
    // value cell.
    EXPECT_EQ(r->indexCount(), 2);
    EXPECT_STREQ(r->indexNameOf(0), "row");
    EXPECT_STREQ(r->indexNameOf(1), "col");
    delete r;
    matrix_display_seams() = saved;
}

}  // namespace

// ---- entries of the classes that bind their seams later (doubles) ----

namespace {

int g_exprStore[4];
Expression* fake_expression(int k) { return reinterpret_cast<Expression*>(&g_exprStore[k]); }
std::vector<Expression*> g_deletedExpressions;
int g_definition = 0;
std::vector<int> g_shownModes;

// Adds doubles for the expression seams on top of the base fixture. They are installed after the
// base has started the runtime and removed before it ends.
class EntryDoubles : public OutputEntries {
protected:
    void SetUp() override {
        OutputEntries::SetUp();
        saved_ = output_entry_seams();
        g_deletedExpressions.clear();
        g_shownModes.clear();
        g_definition = 1;
        OutputEntrySeams& s = output_entry_seams();
        s.expression_delete = [](Expression* e) { g_deletedExpressions.push_back(e); };
        s.expression_definition = [](const Expression*) { return g_definition; };
        // The stand-ins are no real expressions: nothing may read them.
        s.expression_description = [](const Expression*) -> const char* { return nullptr; };
        // Notes the mode and returns a new record with one row and one value, the shape that
        // asDouble() accepts. The record belongs to the caller.
        s.expression_show = [](Expression*, AreaCond*, int mode) {
            g_shownModes.push_back(mode);
            auto* r = new ShowDataRecord(1, 0, "cost");
            r->setRowLength(0, 1);
            r->setValueCell(0, Value(80000));
            return r;
        };
    }
    void TearDown() override {
        output_entry_seams() = saved_;
        OutputEntries::TearDown();
    }
    OutputEntrySeams saved_;
};

TEST_F(EntryDoubles, ModuleFreesTheCopiesOfItsRegisteredEntriesOnly) {
    {
        OutputEntry embedded;
        // This entry is never registered with a module, so its end must leave the expression
        // alone.
        embedded.forExpression(fake_expression(0), 0, nullptr);
    }
    EXPECT_TRUE(g_deletedExpressions.empty());

    auto* model = new System_citysets(1);
    auto* e = new OutputEntry;
    e->typeName = "Parameter";
    e->forExpression(fake_expression(1), 0, nullptr);
    // Registering hands the entry over: the test does not delete it, and deleting the model frees
    // the expression it holds.
    model->ownModule()->addOutputEntry(e);
    delete model;  // also frees the registered sets' copies
    // Exactly one expression is freed, and only once. The embedded entry's expression, number 0,
    // does not appear.
    EXPECT_EQ(g_deletedExpressions, std::vector<Expression*>{fake_expression(1)});
}

TEST_F(EntryDoubles, ParameterIsSentWhenSwitchedOnAndOnlyWhenReassigned) {
    OutputEntry e;
    e.typeName = "Parameter";
    e.forExpression(fake_expression(0), 0, nullptr);
    // Front-end mode holds back sets and elements but not parameters, which follow their own
    // switch.
    set_front_end_mode(1);
    g_kelvoPrm.outputParameter = 0;
    EXPECT_EQ(e.sendToFrontEnd(0), 0);
    g_kelvoPrm.outputParameter = 1;
    EXPECT_EQ(e.sendToFrontEnd(0), 1);
    EXPECT_EQ(e.lastSent, 1);
    EXPECT_EQ(e.sendToFrontEnd(1), 0);  // unchanged
    // The entry last sent definition 1, so 2 counts as changed and the next call sends it.
    g_definition = 2;                   // assigned again
    EXPECT_EQ(e.sendToFrontEnd(2), 1);
    g_kelvoPrm.outputParameter = 0;
    // Of the four attempts only two reached the listener: the one with the switch off and the one
    // without a change left no call.
    ASSERT_EQ(names_.calls.size(), 2u);
    EXPECT_EQ(names_.calls[0].name, "cost");
    EXPECT_EQ(names_.calls[0].className, "Parameter");
    EXPECT_EQ(names_.calls[1].listNo, 2);
}

TEST_F(EntryDoubles, ExpressionAspectsAndScalarValue) {
    OutputEntry e;
    e.forExpression(fake_expression(0), 0, nullptr);
    EXPECT_EQ(e.asDouble(), 80000.0);
    e.aspect = 1;
    // The record belongs to the caller, so it is deleted at once; only the mode it was asked for
    // matters here.
    delete e.getShowData();
    e.aspect = 2;
    EXPECT_EQ(e.getShowData(), nullptr);
    // The two calls come from asDouble() with aspect 0 and from aspect 1, both in mode 0. Aspect 2
    // returned null without asking for a record.
    EXPECT_EQ(g_shownModes, (std::vector<int>{0, 0}));
}

TEST_F(EntryDoubles, SolveCountsOnlyTheSolvesThatWroteNameLists) {
    set_front_end_mode(1);
    g_kelvoPrm.outputParameter = 1;
    // With 0 the constructor makes no solve of its own. Front-end mode holds back the set and
    // element entries, so the solve at the end has nothing to write.
    auto* model = new System_citysets(0);
    // end() solved once; nothing was written yet (no parameter entry).
    EXPECT_EQ(name_list_counter(), 0);
    auto* e = new OutputEntry;
    e->typeName = "Parameter";
    e->forExpression(fake_expression(2), 0, nullptr);
    // From here on the module has one entry that can be sent in this mode, so the next solve
    // writes a list and raises the counter from 0 to 1.
    model->ownModule()->addOutputEntry(e);
    names_.calls.clear();
    model->solveDefault();
    EXPECT_EQ(name_list_counter(), 1);
    ASSERT_EQ(names_.calls.size(), 2u);
    EXPECT_EQ(names_.calls[0].listNo, 0);
    EXPECT_TRUE(names_.calls[1].end);
    g_kelvoPrm.noDefaultSolout = 1;  // name lists off
    // The solve still runs, but without name lists, so the counter stays at 1.
    model->solveDefault();
    EXPECT_EQ(name_list_counter(), 1);
    g_kelvoPrm.noDefaultSolout = 0;
    g_kelvoPrm.outputParameter = 0;
    delete model;
}

int g_objectiveStore;

TEST_F(EntryDoubles, SolveWithAnObjective) {
    auto* model = new System_citysets(1);
    // Only the address is passed on. The seam below ignores it and returns the stored number as
    // the objective's index.
    Objective* o = reinterpret_cast<Objective*>(&g_objectiveStore);
    g_driver.clear();
    solve_seams().objective_index = [](const Objective*) { return g_objectiveStore; };
    g_objectiveStore = 3;
    // The index 3 reaches the driver unchanged, in place of the -1 of a solve without an
    // objective.
    model->solve(o);
    ASSERT_EQ(g_driver.size(), 1u);
    EXPECT_EQ(g_driver[0].objective, 3);
    // An index of -1 stands for an objective that was never assigned, so this solve stops with a
    // message.
    g_objectiveStore = -1;
    EXPECT_FATAL_TEXT(model->solve(o), "<<TALVIK 172>> 目的関数(Objective)に対する代入が行なわれていません.\n");
    delete model;
}

}  // namespace

namespace {

TEST_F(OutputEntries, SelectionRestrictsASetDisplayAndMayNameOnlyItsElements) {
    read_data_text("I = 1 2 ; S = [1] a b [2] c ; Sel = 2 ;");
    Set I(ArgumentList(bind(keywords().name, "I")));
    Element k(bind(keywords().set, I), bind(keywords().name, "k"));
    Set S(ArgumentList(bind(keywords().name, "S"), bind(keywords().index, k)));
    Set sel(ArgumentList(bind(keywords().name, "Sel")));
    // The condition asks that k lies in Sel, which holds only 2. Rows a and b, under index 1, drop
    // out and c remains.
    ShowDataRecord* r = set_display(S, new PlainAreaCondElemAndSet(theOps.belongTo, sel.node, nullptr, k.node));
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->toText(), "[2,\"c\"]  ");
    delete r;

    // This element runs over Sel but is not the index element of S, so the condition names
    // something the display cannot match.
    Element other(bind(keywords().set, sel), bind(keywords().name, "m"));
    // The death test compares only stderr, while the unmatched-element report goes to stdout.
    // Joining the two streams in the child process lets one pattern cover both texts, and the
    // group with the line break lets it span lines.
    EXPECT_EXIT(
        {
            dup2(STDERR_FILENO, STDOUT_FILENO);
            set_display(S, new PlainAreaCondElemAndSet(theOps.belongTo, sel.node, nullptr, other.node));
        },
        testing::ExitedWithCode(1), "<<TALVIK 70>>(.|\n)*unmatched Element: m");
}

}  // namespace

namespace {

TEST_F(OutputEntries, SequenceSetFillsOneRowWithoutIndexColumns) {
    // The range stands for the numbers 1 to 4.
    read_data_text("Seq = 1 .. 4 ;");
    Set seq(ArgumentList(bind(keywords().name, "Seq")));
    // The type is changed after the set is built and before it is shown, since the display chooses
    // its layout by the type.
    seq.node->setSetType(SetNameNode::typeSequence);
    ShowDataRecord* r = set_display(seq, nullptr);
    ASSERT_NE(r, nullptr);
    // Unlike a plain set, whose elements fill index cells on separate rows, a sequence puts all
    // its elements as values into a single row.
    EXPECT_EQ(r->indexCount(), 0);
    EXPECT_EQ(r->rowCount(), 1);
    ASSERT_EQ(r->rowLengthOf(0), 4);
    // Columns count from 0 and the sequence from 1, so column 0 holds 1.0 and column 3 holds 4.0.
    for (int k = 0; k < 4; ++k) EXPECT_EQ(r->valueAt(0, k), k + 1.0);
    delete r;
}

}  // namespace
