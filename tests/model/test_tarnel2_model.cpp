// The compiled model tarnel2 in a build whose solve driver records its call,
// and the program on data that break one of its statements.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "expr/equation_entity_node.h"
#include "expr/equation_name_node.h"
#include "graph/cp_equation_area.h"
#include "kelvo/kelvo_prm.h"
#include "model/argument.h"
#include "model/data_front.h"
#include "model/registers.h"
#include "model/system.h"
#include "model/system_interface.h"
#include "model/system_tarnel2.h"
#include "runtime/death_text.h"
#include "runtime/run_info.h"
#include "support/runtime_run.h"
#include "support/test_support.h"

namespace {

// What the solve driver saw of the module it was handed.
struct DriverView {
    // The argument of the driver call; the model's solve statement passes -1.
    int objective = 0;
    std::string module;
    // Whether the constructor marker was still set during the call, which shows that the solve
    // runs inside the model's constructor.
    bool inConstructor = false;
    double maxtim = 0;
    std::vector<std::string> equations;  // "name kind target"
    std::vector<std::string> pending;    // "file:line"
    // Number of expansions recorded by the time of the call, which fixes the order of solve and
    // expansions.
    int expansionsBefore = 0;
};
// Global, because the recording lambdas capture nothing; SetUp clears it for each test.
std::vector<DriverView> g_calls;
// Each expansion: its output switch and the module's equation count then.
std::vector<std::pair<int, int>> g_expansions;

// Fixture that replaces the solve driver and the expansion with recorders and supplies small data.
// Building the model then runs its statements without solving anything, and the tests compare what
// was recorded with the finished model.
class Tarnel2Model : public RuntimeRun {
protected:
    void SetUp() override {
        RuntimeRun::SetUp();
        reset_system_interface_state();
        // The seams and the time limit are process-wide and are changed below or by the model
        // itself, so they are saved before anything overwrites them.
        saved_ = solve_seams();
        savedMaxtim_ = g_kelvoPrm.maxtim;
        g_calls.clear();
        solve_seams().solve_driver = [](int objective) {
            DriverView v;
            const System* m = current_system();
            v.objective = objective;
            // A missing module or name is recorded as an empty string, so that a wrong call fails
            // in the test's comparison and not in here.
            v.module = m && m->name ? m->name : "";
            v.inConstructor = _SystemInterface_InConstructor != nullptr;
            v.maxtim = g_kelvoPrm.maxtim;
            v.expansionsBefore = static_cast<int>(g_expansions.size());
            for (int k = 0; m && k < m->equationCount; ++k) {
                EquationNameNode* named = m->equations[k]->asEquationNameNode();
                // Equations that are not name nodes have no name or target to record.
                if (!named) continue;
                // Only the first definition is read, which is enough for an objective with a
                // single body.
                const EquationEntityNode* body = named->defs[0]->arc->target->asEquationEntityNode();
                v.equations.push_back(std::string(named->getName()) + " " + std::to_string(body->kind) + " " +
                                      std::to_string(named->target));
            }
            // Unnamed equations wait in a separate list until an expansion. They have no name, so
            // the source position of the body identifies them.
            for (int k = 0; k < eeqs_count(); ++k) {
                const EquationEntityNode* body = eeqs_at(k)->asEquationEntityNode();
                v.pending.push_back(body ? std::string(body->fileName ? body->fileName : "") + ":" +
                                               std::to_string(body->line)
                                         : "?");
            }
            g_calls.push_back(v);
        };
        g_expansions.clear();
        // Records the request but expands nothing, so the unnamed constraints are still pending
        // when the driver is called.
        solve_seams().expand_current_system = [](int output) {
            g_expansions.emplace_back(output, current_system()->equationCount);
        };
        // The data must be in place before a model is constructed, since its declarations read
        // them. Three cities and two of the other set give six pairs, each with a cost.
        read_data_text("City = a b c ; City2 = p q ;\n"
                       "cost = [a p] 0 [a q] 1 [b p] 2 [b q] 3 [c p] 1 [c q] 0 ;\n");
    }
    void TearDown() override {
        solve_seams() = saved_;
        g_kelvoPrm.maxtim = savedMaxtim_;
        reset_system_interface_state();
        // Running the model moves the source position used in messages; this clears it for later
        // tests.
        set_source_position(-1, "");
        RuntimeRun::TearDown();
    }
    SolveSeams saved_;
    double savedMaxtim_ = 0;
};

TEST_F(Tarnel2Model, SolvesOnceWithItsObjectiveAndConstraintsAndReturnsToRoot) {
    System* root = current_system();
    // The constructor runs the whole model, from the declarations through solve to end, so all
    // that follows looks at a finished run.
    auto* model = new System_tarnel2();
    ASSERT_EQ(g_calls.size(), 1u);  // the solve statement; end does not solve again
    const DriverView& v = g_calls[0];
    EXPECT_EQ(v.objective, -1);
    EXPECT_EQ(v.module, "tarnel2");
    EXPECT_TRUE(v.inConstructor);
    EXPECT_EQ(v.maxtim, 600.0);
    // The target goes through std::to_string just as in the recorder, so both sides read
    // 80000.000000.
    EXPECT_EQ(v.equations, std::vector<std::string>{"地点数 " + std::to_string(EquationEntityNode::kMaximize) + " " +
                                                    std::to_string(80000.0)});
    // The three constraints have no names, so they appear here by file and line and not among the
    // equations.
    EXPECT_EQ(v.pending,
              (std::vector<std::string>{"tarnel2.tvk:29", "tarnel2.tvk:30", "tarnel2.tvk:33"}));

    // The objective's target was read through its value entry, which brought
    // the module up to date before any equation existed; end expands again.
    ASSERT_EQ(g_expansions.size(), 2u);
    EXPECT_EQ(g_expansions[0], std::make_pair(0, 0));
    // Only the output switch is checked for the expansion at end: 1, against 0 for the one made
    // while the target was read.
    EXPECT_EQ(g_expansions[1].first, 1);
    EXPECT_EQ(v.expansionsBefore, 1);

    EXPECT_EQ(model->solveCount(), 1);
    // Finishing the model makes the root module current again and clears the constructor marker,
    // even though the model object still exists.
    EXPECT_EQ(current_system(), root);
    EXPECT_EQ(_SystemInterface_InConstructor, nullptr);
    EXPECT_STREQ(model->ownModule()->name, "tarnel2");

    // The module's registered entries, one per declaration, in order.
    const System* own = model->ownModule();
    std::string types;
    for (int k = 0; k < own->outputEntryCount; ++k)
        types += std::string(k ? " " : "") + own->outputEntries[k]->typeName;
    EXPECT_EQ(types, "Set Element Set Element Parameter IntegerVariable IntegerVariable Objective");
    // An assertion, because the checks below index entries up to 7.
    ASSERT_EQ(own->outputEntryCount, 8);
    EXPECT_EQ(own->outputEntries[4]->kind, OutputEntry::kindExpression);
    // The nodes are compared, not the addresses: the entry holds its own copy of the parameter,
    // and both refer to the same node.
    EXPECT_EQ(own->outputEntries[4]->expression->node, model->cost.parameter.node);
    EXPECT_EQ(own->outputEntries[5]->kind, OutputEntry::kindVariable);
    EXPECT_EQ(own->outputEntries[5]->aspect, 5);
    EXPECT_EQ(own->outputEntries[5]->variable->node, model->x.variable->node);
    EXPECT_EQ(own->outputEntries[6]->variable->node, model->y.variable->node);
    EXPECT_EQ(own->outputEntries[7]->expression->node, model->objective.objective.node);
    // Registered copies are not the members' objects.
    EXPECT_NE(own->outputEntries[4]->expression, &model->cost.parameter);

    // Every member was stored by its statement; x and y are of kind 2.
    for (const ModelMember* mm : std::vector<const ModelMember*>{&model->City, &model->i, &model->City2, &model->j,
                                                                 &model->cost, &model->x, &model->y,
                                                                 &model->objective})
        EXPECT_EQ(mm->assigned, 1);
    // These pointers are checked with assertions because the following lines dereference them.
    ASSERT_NE(model->x.variable, nullptr);
    ASSERT_NE(model->y.variable, nullptr);
    ASSERT_NE(model->x.variable->info(), nullptr);
    ASSERT_NE(model->y.variable->info(), nullptr);
    EXPECT_EQ(model->x.variable->info()->kind, 2);
    EXPECT_EQ(model->y.variable->info()->kind, 2);
    // An element's domain is the very node of the set it was declared over, not an equal set.
    EXPECT_EQ(model->i.element.domain, model->City.set.node);
    EXPECT_EQ(model->j.element.domain, model->City2.set.node);
    // The members' entries read the members' own copies.
    EXPECT_EQ(model->cost.value.expression, &model->cost.parameter);
    EXPECT_EQ(model->cost.dual.aspect, 1);
    // Entries 0, 1 and 2 carry the aspects 2, 3 and 4. Entry 3 uses the variable as an expression,
    // and entry 4 has aspect 1.
    for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(model->x.entries[k].kind, OutputEntry::kindVariable);
        EXPECT_EQ(model->x.entries[k].aspect, k + 2);
        EXPECT_EQ(model->x.entries[k].variable, model->x.variable);
    }
    EXPECT_EQ(model->x.entries[3].expression, model->x.variable);
    EXPECT_EQ(model->x.entries[4].aspect, 1);
    EXPECT_EQ(model->objective.value.expression, &model->objective.objective);
    delete model;
    // Deleting the model must not disturb the current module, which was already the root.
    EXPECT_EQ(current_system(), root);
}

TEST_F(Tarnel2Model, DeclarationsOutsideAModelConstructorStop) {
    const std::string tail = "::entryOutput() Impossible: _SystemInterface_InConstructor is null\n";
    // SetUp left the constructor marker null and no model is being built, so entryOutput has
    // nowhere to register. Each message starts with the name of the declaring type.
    EXPECT_FATAL_TEXT(Parameter(ArgumentList(bind(keywords().name, "p"))).entryOutput(), "Parameter" + tail);
    EXPECT_FATAL_TEXT(IntegerVariable(ArgumentList(bind(keywords().name, "v"))).entryOutput(),
                      "IntegerVariable" + tail);
    EXPECT_FATAL_TEXT(Objective(ArgumentList(bind(keywords().name, "o"))).entryOutput(), "Objective" + tail);
}

// ---- the program ----

const std::string kBin = TARNEL2_BIN;
const std::string kExamples = std::string(KELVO_SOURCE_DIR) + "/examples";

// Runs the built program as a separate process, so this test needs neither the fixture nor its
// seams.
TEST(Tarnel2Program, CostInTwoDataFilesIsReportedAtItsLineAndTheRunGoesOn) {
    testsupport::TempDir tmp;
    // The first data file already gives a cost for [a p], so this second value is a duplicate.
    testsupport::write_file(tmp.path() + "/more.dat", "cost = [a p] 5 ;\n");
    auto r = testsupport::run_in(tmp.path(), "'" + kBin + "' '" + kExamples + "/small.dat' more.dat");
    // The statements go on to the solve, which refuses duplicate data.
    EXPECT_EQ(r.status, 1);
    // Searched for anywhere in the output, since it comes after the report of the first error.
    EXPECT_NE(r.out.find("tarnel2.tvkの35行目の実行中にエラーが起きました．\n<<TALVIK 231>> "), std::string::npos);
    const std::string head = "<reading data_file: " + kExamples + "/small.dat>\n<reading data_file: more.dat>\n" +
                             "tarnel2.tvkの8行目の実行中にエラーが起きました．\n<<TALVIK 227>> ";
    EXPECT_EQ(r.out.substr(0, head.size()), head);
    EXPECT_NE(r.out.find("\"cost\""), std::string::npos);
    // Error reports go to standard output, so standard error stays empty even though the run
    // fails.
    EXPECT_EQ(r.err, "");
}

}  // namespace
