// The problem facts, the automatic method choice and the method rules over
// problems built into a real System.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "front/method_choice.h"
#include "kelvo/param_arrays.h"
#include "model/problem_facts.h"
#include "problem_model.h"

namespace {

using namespace facttest;

// Scheduling and semidefinite answers of the doubles.
struct Answers {
    // Tests fill these slots both by kSched constant and by bare number, while the hooks in SetUp
    // read bare numbers. The constants must therefore run from 0 in the order SetUp lists them.
    int feature[kSchedFeatureCount] = {};
    int blocks = 0;
    std::vector<int> degrees;
};
// The hooks in SetUp capture nothing, so they can reach their answers only through an object with
// static storage.
Answers g;

class MethodChoice : public ProblemModel {
protected:
    void SetUp() override {
        ProblemModel::SetUp();
        g = Answers();
        // Scheduling flags stay set across collections once seen, so without this reset a test
        // would inherit those of the one before it.
        reset_problem_facts();
        model_declares_variable = model_declares_integer_variable = 0;
        ProblemFactsSeams& s = problem_facts_seams();
        // Fresh seams first: a hook that is not assigned below falls back to its default instead
        // of one left by another test.
        s = ProblemFactsSeams();
        s.scheduling_feature[kSchedActivities] = [] { return g.feature[0]; };
        s.scheduling_feature[kSchedResourceRequires] = [] { return g.feature[1]; };
        s.scheduling_feature[kSchedResourceCapacities] = [] { return g.feature[2]; };
        s.scheduling_feature[kSchedTardinessObjective] = [] { return g.feature[3]; };
        s.scheduling_feature[kSchedSourceActivity] = [] { return g.feature[4]; };
        s.scheduling_feature[kSchedSinkActivity] = [] { return g.feature[5]; };
        s.scheduling_feature[kSchedWantsMarvek] = [] { return g.feature[6]; };
        // The second size is the number of degrees. It must agree with what the next hook writes,
        // because that one copies every entry of g.degrees without checking the room in d.
        s.sdpdata_get_sizes = [](int* nblk, int* lenx, int* lena) {
            *nblk = g.blocks;
            *lenx = static_cast<int>(g.degrees.size());
            *lena = 0;
        };
        s.sdpdata_get_degrees = [](int* d) {
            for (std::size_t k = 0; k < g.degrees.size(); ++k) d[k] = g.degrees[k];
        };
    }
    // Undoes SetUp before the base class takes the model down, so that no later test in the same
    // binary is answered from g.
    void TearDown() override {
        problem_facts_seams() = ProblemFactsSeams();
        reset_problem_facts();
        model_declares_variable = model_declares_integer_variable = 0;
        ProblemModel::TearDown();
    }
    // collect_problem_facts, then the automatic choice.
    int choose(const ProblemShape& shape) {
        build(shape);
        // No count can be -1, so a collection that leaves nv or nf unwritten fails the checks
        // below.
        int nv = -1, nf = -1, sense = -1;
        collect_problem_facts(&nv, &nf, &sense);
        // The variable count comes from the built model, not from the shape, whose variable list
        // may be empty. The row count includes objectives and free rows. These are EXPECT checks
        // because a fatal ASSERT cannot be used in a function that returns a value.
        EXPECT_EQ(nv, static_cast<int>(m->solverVarCount()));
        EXPECT_EQ(nf, static_cast<int>(shape.rows.size()));
        return auto_method();
    }
};

const std::vector<VarShape> kInts = {integer_var(), integer_var(), integer_var()};

TEST_F(MethodChoice, AutomaticChoiceByClassAndVariables) {
    VarShape fixedInt = integer_var();
    // Bounds 2 and 2 leave an integer variable nothing to decide: with linear rows the choice must
    // be 4, as for continuous variables, and not 3 as for kInts.
    fixedInt.boundKind = 3;
    fixedInt.lo = fixedInt.hi = 2.0;
    VarShape discrete;
    discrete.discrete = true;
    // Several cases differ in one point only. The nonlinear row stands first in one case and last
    // in another, and both give 9, so row order must not matter. A nonlinear free row or a
    // replaced nonlinear objective still gives 4, so neither may count.
    const struct {
        const char* name;
        ProblemShape shape;
        int want;
    } cases[] = {
        {"continuous, linear rows", {{}, {{Min, Linear}, {Lower, Linear}, {Equal, Linear}}}, 4},
        {"continuous, one quadratic row", {{}, {{Min, Linear}, {Lower, Quadratic}, {Equal, Linear}}}, 14},
        {"continuous, a nonlinear all-different row", {{}, {{Min, Linear}, {AllDiff, Nonlinear}}}, 14},
        {"integer, quadratic objective, linear rows", {kInts, {{Min, Quadratic}, {Upper, Linear}, {Both, Linear}}}, 5},
        {"integer, plus a nonlinear row first", {kInts, {{Lower, Nonlinear}, {Min, Quadratic}, {Upper, Linear}}}, 9},
        {"integer, plus a nonlinear row last", {kInts, {{Min, Quadratic}, {Upper, Linear}, {Equal, Nonlinear}}}, 9},
        {"integer, linear rows", {kInts, {{Max, Linear}, {Upper, Linear}}}, 3},
        {"integer fixed by its bounds", {{fixedInt, fixedInt, fixedInt}, {{Min, Linear}, {Upper, Linear}}}, 4},
        {"nonlinear free row", {{}, {{Min, Linear}, {Free, Nonlinear}, {Lower, Linear}}}, 4},
        {"earlier second objective", {{}, {{Min, Nonlinear}, {Lower, Linear}, {Max, Linear}}}, 4},
        {"value-group row", {{}, {{Min, Linear}, {ValueGroup, Linear}}}, 9},
        {"discrete variable", {{discrete}, {{Min, Linear}, {Lower, Linear}}}, 9},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(choose(c.shape), c.want);
    }
}

TEST_F(MethodChoice, FactsOfObjectivesAndIgnoredRows) {
    // Row 3 replaces row 0 as the objective. Row 0 is then ignored, like the free row 1, and the
    // class 2 comes from the quadratic row 3. The value group in row 4 is not marked as ignored,
    // yet its nonlinearity leaves the class alone.
    build({{}, {{Min, Nonlinear}, {Free, Quadratic}, {Lower, Linear}, {Max, Quadratic}, {ValueGroup, Nonlinear}}});
    int nv = 0, nf = 0, sense = -1;
    collect_problem_facts(&nv, &nf, &sense);
    const ProblemFacts& f = problem_facts();
    EXPECT_EQ(sense, 1);
    EXPECT_EQ(f.objectiveIndex, 3);  // the last objective row wins
    EXPECT_EQ(f.ignore, (std::vector<int>{1, 1, 0, 0, 0}));
    EXPECT_EQ(f.problemClass, 2);    // the value group does not raise it
    EXPECT_EQ(f.semidefinite, 0);

    // A semidefinite row sets its own fact and is marked as ignored, so the class stays at 1 from
    // the linear objective.
    build({{}, {{Min, Linear}, {Lower, Semidefinite}}});
    collect_problem_facts(&nv, &nf, &sense);
    EXPECT_EQ(sense, 0);
    EXPECT_EQ(problem_facts().semidefinite, 1);
    EXPECT_EQ(problem_facts().ignore, (std::vector<int>{0, 1}));
    EXPECT_EQ(problem_facts().problemClass, 1);

    // The highest class among the counted rows wins: quadratic gives 2, nonlinear gives 3.
    build({{}, {{Min, Quadratic}, {Equal, Nonlinear}}});
    collect_problem_facts(&nv, &nf, &sense);
    EXPECT_EQ(problem_facts().problemClass, 3);

    // Rows after the first nonlinear one: a semidefinite row is still found.
    build({{}, {{Min, Linear}, {Lower, Nonlinear}, {Upper, Semidefinite}, {Lower, Quadratic}}});
    collect_problem_facts(&nv, &nf, &sense);
    EXPECT_EQ(problem_facts().problemClass, 3);
    EXPECT_EQ(problem_facts().semidefinite, 1);
    EXPECT_EQ(problem_facts().ignore, (std::vector<int>{0, 0, 1, 0}));
}

TEST_F(MethodChoice, SemidefiniteDataWinsOverIntegerVariables) {
    // With kInts and linear rows the choice would be 3 without semidefinite data. One degree above
    // 1 gives 21, a quadratic row with degrees of 1 gives 19, and the rest give 18, also when
    // there are no degrees at all.
    const struct {
        std::vector<int> degrees;
        Shape shape;
        int want;
    } cases[] = {
        {{1, 2, 1}, Linear, 21},
        {{1, 1}, Quadratic, 19},
        {{1, 1}, Linear, 18},
        {{}, Linear, 18},
    };
    for (const auto& c : cases) {
        g.blocks = 1;
        g.degrees = c.degrees;
        EXPECT_EQ(choose({kInts, {{Min, Linear}, {Lower, c.shape}}}), c.want) << c.want;
    }
}

TEST_F(MethodChoice, SchedulingObjectsChooseTheSchedulingEngines) {
    g.feature[kSchedActivities] = 1;
    EXPECT_EQ(choose({kInts, {{Min, Linear}}}), 11);
    // The activity flag is still set here, so the second flag refines the choice from 11 to 12.
    g.feature[kSchedWantsMarvek] = 1;
    EXPECT_EQ(choose({kInts, {{Min, Linear}}}), 12);
    // A value-group row and discrete variables come first.
    EXPECT_EQ(choose({kInts, {{Min, Linear}, {ValueGroup, Linear}}}), 9);
    VarShape discrete;
    discrete.discrete = true;
    EXPECT_EQ(choose({{discrete}, {{Min, Linear}}}), 9);
    // The flags stay once seen, the discrete flag is computed again.
    g.feature[kSchedActivities] = 0;
    // Only the facts matter here, not the returned method. The hook now answers 0 and the model
    // has no discrete variable, which separates the fact that sticks from the one that is
    // recomputed.
    choose({{}, {{Min, Linear}}});
    EXPECT_EQ(problem_facts().scheduling[kSchedActivities], 1);
    EXPECT_EQ(problem_facts().discrete, 0);
}

TEST_F(MethodChoice, StoredCodeAndNames) {
    set_parameter_defaults();
    const int autoCode = kAutoMethod;
    // The automatic choice is taken only while the stored code is the automatic one. The first
    // choose_method stores its 9 over that code, so the later proposal of 4 changes nothing.
    set_method_code(&autoCode);
    EXPECT_EQ(choose_method(9), 9);
    // Parameter 23 counts from one, the array from zero.
    EXPECT_EQ(intary[23 - 1], 9);  // a later reading sees the choice
    EXPECT_EQ(choose_method(4), 9);
    const int simplex = 3;
    // With an explicit 3 stored, the proposal 14 is passed over by both functions and the stored
    // code stays 3.
    set_method_code(&simplex);
    int answer = 0;
    const int choice = 14;
    resolve_auto_method(&choice, &answer);
    EXPECT_EQ(answer, 3);
    EXPECT_EQ(choose_method(14), 3);
    EXPECT_EQ(intary[23 - 1], 3);

    EXPECT_STREQ(method_name(0), "line");
    EXPECT_STREQ(method_name(9), "wcsp");
    EXPECT_STREQ(method_name(12), "Hiden_marvek_Hidden");
    EXPECT_STREQ(method_name(22), "auto");
    for (int code : {30, 23, -1, -10}) EXPECT_STREQ(method_name(code), "INVALID_ALGORITHM") << code;
}

TEST_F(MethodChoice, MethodRulesInTheirOrder) {
    const char* text = nullptr;
    VarShape discrete;
    discrete.discrete = true;
    build({{discrete}, {{Min, Linear}}});
    collect_problem_facts(nullptr, nullptr, nullptr);
    // Set together with the discrete variable so that two rules could refuse method 11; 53 must be
    // reported first.
    model_declares_integer_variable = 1;
    EXPECT_EQ(check_method_rules(11, &text), 53);
    EXPECT_STREQ(text, "<<KELVO 53>> You cannot use any method but \"wcsp\" for model with DiscreteVariable.");
    EXPECT_EQ(check_method_rules(9, &text), 0);
    // The text still pointed to the refusal above, so this shows that a passing check clears it.
    EXPECT_EQ(text, nullptr);

    build({kInts, {{Min, Linear}}});
    collect_problem_facts(nullptr, nullptr, nullptr);
    for (int method : {11, 12}) {
        EXPECT_EQ(check_method_rules(method, &text), 64);
        EXPECT_STREQ(text, "<<KELVO 64>> You cannot use IntegerVariable for \"rcpsp\" .");
    }
    // Both declarations are now set, and 63 comes before 64. Method 3 passes all the same, since
    // these two rules concern the scheduling methods.
    model_declares_variable = 1;
    EXPECT_EQ(check_method_rules(12, &text), 63);
    EXPECT_STREQ(text, "<<KELVO 63>> You cannot use Variable for \"rcpsp\" .");
    EXPECT_EQ(check_method_rules(3, &text), 0);

    const char* const want[] = {
        "<<KELVO 57>> You cannot use any method but \"rcpsp\" for model with Activity.",
        "<<KELVO 58>> You cannot use any method but \"rcpsp\" for model with ResourceRequire.",
        "<<KELVO 59>> You cannot use any method but \"rcpsp\" for model with ResourceCapacity.",
        "<<KELVO 60>> You cannot use any method but \"rcpsp\" for model with tardiness and completionTime.",
        "<<KELVO 61>> You cannot use any method but \"rcpsp\" for model with sourceActivity.",
        "<<KELVO 62>> You cannot use any method but \"rcpsp\" for model with sinkActivity.",
    };
    model_declares_variable = model_declares_integer_variable = 0;
    // Each turn switches on feature first and all those after it, so only the order of the rules
    // decides the answer. With first = 2, features 2 to 5 are on and the code must be 59.
    for (int first = 0; first < 6; ++first) {
        // Without this, the flag of feature 0 from the first turn would stick and every turn would
        // answer 57.
        reset_problem_facts();
        for (int k = 0; k < 6; ++k) g.feature[k] = k >= first ? 1 : 0;
        collect_problem_facts(nullptr, nullptr, nullptr);
        EXPECT_EQ(check_method_rules(3, &text), 57 + first);
        EXPECT_STREQ(text, want[first]);
        EXPECT_EQ(check_method_rules(11, &text), 0);  // the scheduling methods pass
    }
}

TEST_F(MethodChoice, GlobalNonlinearityFlag) {
    // This comes before the loop because the flag must not have been classified yet. EXPECT_EXIT
    // matches its pattern against the child's stderr, hence the redirection of stdout.
    EXPECT_EXIT(
        {
            modeltest::stdout_to_stderr();
            global_nl_flag();
        },
        testing::ExitedWithCode(1), "Impossible, global_NLInQ = -1");
    // The flag is 0 only when a counted row is nonlinear; a quadratic objective and an empty model
    // both give 1.
    const struct {
        ProblemShape shape;
        int want;
    } cases[] = {
        {{{}, {}}, 1},
        {{{}, {{Min, Quadratic}, {Lower, Linear}}}, 1},
        {{{}, {{Min, Linear}, {Lower, Nonlinear}}}, 0},
        // Free rows, value groups and earlier objectives do not count.
        {{{}, {{Min, Nonlinear}, {Free, Nonlinear}, {ValueGroup, Nonlinear}, {Max, Linear}}}, 1},
    };
    for (const auto& c : cases) {
        build(c.shape);
        collect_problem_facts(nullptr, nullptr, nullptr);
        classify_problem_for_global();
        EXPECT_EQ(global_nl_flag(), c.want);
    }
}

// In derivative-free mode the first refusal ends the run with its message.
TEST_F(MethodChoice, DerivativeFreeRefusals) {
    VarShape parameter;
    parameter.flags = 1;
    VarShape fixedInteger = integer_var();
    // The bounds are left as they are: kind 3 alone makes the variable fixed. The expected 48 also
    // shows that this refusal comes before 39 for integer variables.
    fixedInteger.boundKind = 3;
    VarShape equalBounds;
    // Kind 2 counts as fixed only when both bounds are equal, as 4 and 4 here; bothUnequal below,
    // with 1 and 4, is the counterpart.
    equalBounds.boundKind = 2;
    equalBounds.lo = equalBounds.hi = 4.0;
    VarShape discrete;
    discrete.discrete = true;
    const struct {
        ProblemShape shape;
        const char* pattern;
    } cases[] = {
        {{{VarShape(), parameter}, {{Min, Linear}}}, "<<DFO 47>> VariableParameter \"x1\""},
        {{{fixedInteger}, {{Min, Linear}}}, "<<DFO 48>> Variable \"x0\" is fixed"},
        {{{VarShape(), VarShape(), equalBounds}, {{Min, Linear}}}, "<<DFO 48>> Variable \"x2\" is fixed"},
        {{{discrete}, {{Min, Linear}}}, "<<DFO 40>> DiscreteVariable \"x0\""},
        {{kInts, {{Min, Linear}}}, "<<DFO 39>> IntegerVariable \"x0\""},
        {{{}, {{Min, Linear}, {Lower, Semidefinite}}}, "<<DFO 41>> SDP constraint"},
    };
    for (const auto& c : cases) {
        build(c.shape);
        // The mode is set inside the statement, which runs in a child process. The parent's
        // environment stays unchanged, and the last part of the test relies on that.
        EXPECT_EXIT(
            {
                modeltest::stdout_to_stderr();
                setenv("__KELVO_DFO_MODE", "1", 1);
                collect_problem_facts(nullptr, nullptr, nullptr);
            },
            testing::ExitedWithCode(1), c.pattern);
    }
    // Without the mode the same problems pass.
    VarShape bothUnequal;
    bothUnequal.boundKind = 2;
    bothUnequal.lo = 1.0;
    bothUnequal.hi = 4.0;
    build({{parameter, fixedInteger, bothUnequal}, {{Min, Linear}, {Lower, Semidefinite}}});
    collect_problem_facts(nullptr, nullptr, nullptr);
    // The fact is set by the last row, so the collection got past the parameter and the fixed
    // integer without stopping.
    EXPECT_EQ(problem_facts().semidefinite, 1);
}

}  // namespace
