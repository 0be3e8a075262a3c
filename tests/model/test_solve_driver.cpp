// The solve driver on a module filled directly, with fake front-ends: the
// objective choice, the expansion step, the outcome messages and exit
// status, duplicate data, the floating-point trap around the solve and the
// math-error reports while it runs.
#include "model/solve_driver.h"

#include <fenv.h>
#include <signal.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "expr/expr_name_node.h"
#include "expr/expr_name_node.h"
#include "expr/pgvar.h"
#include "kelvo/kelvo_prm.h"
#include "kelvo/kelvo_result.h"
#include "model/argument.h"
#include "model/system_interface.h"
#include "model/variable.h"
#include "platform/fp_traps.h"
#include "runtime/death_text.h"
#include "runtime/dfo_mode.h"
#include "runtime/math_error.h"
#include "runtime/msg.h"
#include "runtime/run_info.h"
#include "support/driver_run.h"
#include "support/runtime_run.h"
#include "system_doubles.h"

namespace {

using namespace modeltest;

// What the fakes saw.
struct Seen {
    std::vector<std::string> expansions;  // "label/incremental/progress"
    std::vector<int> kindsAtFrontEnd;     // function bound kinds when the front-end ran
    // Counts calls, so that a test can tell a solve that was skipped from one that ran with
    // nothing to record.
    int frontEndCalls = 0;
    int dfoSetups = 0;
    int dualsLoaded = 0;
    kelvoResult* answer = nullptr;  // what the front-end returns
    bool noRecord = false;          // without an answer: null, else an empty record
    void (*work)() = nullptr;       // what the front-end computes
};
// The fakes are plain functions and reach their data through this global. Both fixtures reset it
// in SetUp, so a test sets its answer or work afterwards.
Seen g_seen;

// Volatile keeps the compiler from working out the division or the exponential beforehand or
// dropping it, so the operation really happens while the solve runs.
volatile double g_zero = 0.0;
volatile double g_one = 1.0;
volatile double g_big = 1000.0;
volatile double g_sink = 0.0;

// Notes the label, the incremental argument and the progress flag as it stands during the
// expansion, giving for instance "system/0/1".
void fake_expand(System* m, const char* label, int incremental) {
    g_seen.expansions.push_back(std::string(label) + "/" + std::to_string(incremental) + "/" +
                                std::to_string(progress_flag()));
    // Marking the module and levelling the two equation counts is what lets the next solve see
    // that nothing new has to be expanded.
    m->expanded = 1;
    m->expandedEquationCount = m->equationCount;
}

// Takes the place of the solver: it notes the row kinds it is shown, moves the variables, runs the
// test's work, if there is any, and returns the prepared answer.
kelvoResult* fake_front_end(kelvoPrm*, System* m) {
    ++g_seen.frontEndCalls;
    // Emptied first, so after several solves the list describes the latest one.
    g_seen.kindsAtFrontEnd.clear();
    for (int f = 0; f < m->funcTableCount; ++f) g_seen.kindsAtFrontEnd.push_back(tb(m->getFuncBound(f))->kind);
    for (int i = 0; i < m->solverVariableCount; ++i) m->setVarValue(i, 99.0);  // the solve moves them
    if (g_seen.work) g_seen.work();
    // Without a prepared answer the fake makes an empty record; noRecord is needed to make it
    // return null.
    if (!g_seen.answer && !g_seen.noRecord) return new kelvoResult;
    return g_seen.answer;
}

// The start values are the values before the solve.
void fake_load_start_values(System* m) {
    // The array must be grown to the variable count before its slots are written. It runs on
    // values the front-end has not yet moved to 99, which is what the later restore relies on.
    m->startValues.grow(m->solverVariableCount);
    for (int i = 0; i < m->solverVariableCount; ++i) m->startValues[i] = m->getVarPGVar(i)->getValue();
}

// Builds an outcome for the front-end to return. By default the vectors are not marked as set, so
// the driver treats the record as one without a solution.
kelvoResult* record(int code, int flag, const char* message, bool solution = false) {
    kelvoResult* r = new kelvoResult;
    r->errorCode = code;
    r->errorFlag = flag;
    r->setMessage(message);
    if (solution) r->vectorsSet = 1;  // no variables, no rows: complete vectors
    return r;
}

// Runs the real driver on a module filled by hand, with the expansion, the front-end and the
// loading steps replaced through the seams. It also notes the floating-point state before the
// test, for comparison after the solve.
class SolveDriver : public ModuleTest {
protected:
    void SetUp() override {
        ModuleTest::SetUp();
        g_seen = Seen();
        // The reset comes before the fakes are put in; the other way round it would take them out
        // again.
        reset_solve_driver_seams();
        SolveDriverSeams& s = solve_driver_seams();
        s.expand = fake_expand;
        s.front_end = fake_front_end;
        s.load_start_values = fake_load_start_values;
        s.load_previous_duals = [](System*) { ++g_seen.dualsLoaded; };
        s.dfo_setup_objective = [] { ++g_seen.dfoSetups; };
        // Tests change these global settings and flags, so they start from known values here and
        // are put back in TearDown.
        g_kelvoPrm = kelvoPrm();
        set_duplicate_data_found(0);
        set_dfo_mode_flag(0);
        set_message_language(MessageLanguage::Japanese);
        // The module is never passed to solve_driver; the driver finds it by itself, so it has to
        // exist before a test calls the driver.
        m = new System("M");
        // Taken before a solve can change anything. With a null new action, sigaction just reads
        // the current one.
        masks_before = fegetexcept();
        sigaction(SIGFPE, nullptr, &action_before);
    }
    void TearDown() override {
        // Comes first, so that a test that failed with the trap still set does not hand it on to
        // the next one.
        restore_fpe_handler();
        // The module's table points at the variables, so the module goes before them. The
        // variables belong to the fixture and are deleted here.
        delete m;
        for (PGVar* v : vars) delete v;
        reset_solve_driver_seams();
        g_kelvoPrm = kelvoPrm();
        set_duplicate_data_found(0);
        set_dfo_mode_flag(0);
        ModuleTest::TearDown();
    }
    // Two objective equations (rows 0 and 2) around a constraint (row 1).
    void twoObjectives() {
        // Kinds 5 and 6 are the two objective rows and kind 1 is the constraint. The row numbers
        // have to match those given to the TestEquation members below.
        m->addFunctionRow(make_bound(5), 0);
        m->addFunctionRow(make_bound(1, 0, 3), 0);
        m->addFunctionRow(make_bound(6), 0);
        push_system_equation(en(&first));
        push_system_equation(en(&constraint));
        push_system_equation(en(&second));
    }
    // Adds one variable under the next free index k. Its node, value and bound sit at the same k
    // in three parallel arrays, and both counts become k + 1.
    void addVariable(double value) {
        PGVar* v = new PGVar(("v" + std::to_string(vars.size())).c_str(), value);
        const int k = static_cast<int>(vars.size());
        vars.push_back(v);
        // The variable's own index must name the slot it is stored in, since values are reached
        // from either side.
        v->sysIndex = v->sysIndex2 = k;
        // Each array is grown to k + 1 entries before slot k is written.
        m->solverVariables.grow(k + 1);
        m->solverVariables[k] = v;
        m->variableValues.grow(k + 1);
        m->variableValues[k] = value;
        m->variableBounds.grow(k + 1);
        m->variableBounds[k] = make_bound(4, -1e300, 1e300);
        m->solverVariableCount = m->variableRecordCount = k + 1;
    }
    std::vector<int> kinds() const {
        // Reads the kinds as they are now. Compared with kindsAtFrontEnd, it tells a change made
        // for the solve from one that stayed behind.
        std::vector<int> k;
        for (int f = 0; f < m->funcTableCount; ++f) k.push_back(tb(m->getFuncBound(f))->kind);
        return k;
    }
    // The SIGFPE action and masks are those found before the solve.
    void expectTrapGivenBack() {
        EXPECT_FALSE(platform::fpe_trap_armed());
        EXPECT_EQ(fegetexcept(), masks_before);
        struct sigaction now;
        sigaction(SIGFPE, nullptr, &now);
        // The SA_SIGINFO flag says which form of handler the action holds, so the flag is compared
        // along with the address.
        EXPECT_EQ(now.sa_flags & SA_SIGINFO, action_before.sa_flags & SA_SIGINFO);
        EXPECT_EQ(reinterpret_cast<void*>(now.sa_handler), reinterpret_cast<void*>(action_before.sa_handler));
    }

    System* m = nullptr;
    std::vector<PGVar*> vars;
    TestEquation first{"first", {0}}, constraint{"c", {1}}, second{"second", {2}};
    int masks_before = 0;
    struct sigaction action_before;
};

TEST_F(SolveDriver, WithoutIndexTheLastObjectiveIsSolvedAndTheOthersAreFreeRowsMeanwhile) {
    twoObjectives();
    solve_driver(-1);
    // With -1 the last objective, row 2, keeps its kind 6, while row 0 turns from 5 into the free
    // kind 4. The constraint is untouched, and after the solve row 0 is 5 again.
    EXPECT_EQ(g_seen.kindsAtFrontEnd, (std::vector<int>{4, 1, 6}));
    EXPECT_EQ(kinds(), (std::vector<int>{5, 1, 6}));
}

TEST_F(SolveDriver, AnIndexTakesThatObjective) {
    twoObjectives();
    solve_driver(0);
    // Now row 0 is the chosen objective and keeps 5, and row 2 becomes 4 for the time of the
    // solve.
    EXPECT_EQ(g_seen.kindsAtFrontEnd, (std::vector<int>{5, 1, 4}));
    EXPECT_EQ(kinds(), (std::vector<int>{5, 1, 6}));
}

TEST_F(SolveDriver, ExpandsOnlyWhatIsNewLabelledByFirstOrLaterExpansion) {
    twoObjectives();
    solve_driver(-1);
    solve_driver(-1);
    // The second solve finds as many equations expanded as there are and skips the expansion, yet
    // it still calls the front-end.
    EXPECT_EQ(g_seen.expansions, (std::vector<std::string>{"system/0/1"}));
    EXPECT_EQ(g_seen.frontEndCalls, 2);
    TestEquation later("later", {});
    // One more equation puts the count above the expanded one, so the third solve expands again,
    // this time as an addition: the label is "ReEntry" and the incremental argument 1.
    push_system_equation(en(&later));
    solve_driver(-1);
    EXPECT_EQ(g_seen.expansions, (std::vector<std::string>{"system/0/1", "ReEntry/1/1"}));
}

TEST_F(SolveDriver, ProgressFlagFollowsOutputModeAndComesBack) {
    // 7 is neither 0 nor 1, the values the expansion uses, so finding it again afterwards proves
    // that the old flag was put back.
    set_progress_flag(7);
    g_kelvoPrm.outputMode = "silent";
    expand_current_system(1);
    EXPECT_EQ(progress_flag(), 7);
    // Without clearing this mark the next call would not count as a first expansion labelled
    // "system".
    m->expanded = 0;
    g_kelvoPrm.outputMode = nullptr;
    expand_current_system(1);
    m->expanded = 0;
    g_kelvoPrm.outputMode = "normal";
    expand_current_system(0);
    // The flag is 1 only in the second call, with no output mode and the argument 1. The mode
    // "silent" turns it off despite the argument 1, and the argument 0 turns it off in "normal".
    EXPECT_EQ(g_seen.expansions, (std::vector<std::string>{"system/0/0", "system/0/1", "system/0/0"}));
}

TEST_F(SolveDriver, DerivativeFreeModeCallsNoFrontEndAndRestoresTheRows) {
    twoObjectives();
    set_dfo_mode_flag(1);
    solve_driver(-1);
    EXPECT_EQ(g_seen.frontEndCalls, 0);
    // The objective is set up once in place of the front-end call, while the row kinds and the
    // trap are handed back just as after an ordinary solve.
    EXPECT_EQ(g_seen.dfoSetups, 1);
    EXPECT_EQ(kinds(), (std::vector<int>{5, 1, 6}));
    expectTrapGivenBack();
}

// In a child: the failure sets the exit-status word, which stays for the run.
TEST_F(SolveDriver, NoRecordBringsTheStartValuesBack) {
    addVariable(1.5);
    addVariable(-2.0);
    g_seen.noRecord = true;
    // EXPECT_EXIT matches the child's error output, so standard output is sent there first, and it
    // is flushed before the exit. The front-end moved both variables to 99; the printed 1.5 and -2
    // show that they came back.
    EXPECT_EXIT(
        {
            stdout_to_stderr();
            solve_driver(-1);
            MsgStream << "values " << vars[0]->getValue() << " " << vars[1]->getValue() << " "
                      << (m->lastResult ? "record" : "none") << "\n";
            std::cout.flush();
            std::exit(exit_status_word());
        },
        testing::ExitedWithCode(1), literal_re("KELVOの重大エラー(求解処理の前)\nvalues 1.5 -2 none\n"));
}

TEST_F(SolveDriver, ARecordWithASolutionIsKeptWithItsDuals) {
    addVariable(1.5);
    g_seen.answer = record(0, 0, "", true);
    solve_driver(-1);
    // The very record the front-end returned is kept, not a copy of it.
    EXPECT_EQ(m->lastResult, g_seen.answer);
    EXPECT_EQ(g_seen.dualsLoaded, 1);
    EXPECT_EQ(vars[0]->getValue(), 99.0);  // the solution stays
    EXPECT_EQ(m->variableValues[0], 1.5);   // the start value is stored
}

TEST_F(SolveDriver, ARecordWithoutSolutionBringsTheStartValuesBack) {
    addVariable(1.5);
    g_seen.answer = record(0, 0, "");
    solve_driver(-1);
    EXPECT_EQ(m->lastResult, g_seen.answer);
    // An empty solution leaves the record in place but loads no duals, and the value goes from 99
    // back to 1.5.
    EXPECT_EQ(g_seen.dualsLoaded, 0);
    EXPECT_EQ(vars[0]->getValue(), 1.5);
}

// The outcome's message and the run's exit status, in a child process that
// ends with the exit-status word after the solve.
struct OutcomeCase {
    const char* name;
    // A function rather than a record, so that each case builds its own when its turn comes.
    kelvoResult* (*make)();
    int status;
    const char* text;  // "" when no message may appear
};

TEST_F(SolveDriver, OutcomesGiveTheirMessageAndExitStatus) {
    // The warning codes win over the flag: 21 with flag 5 still ends with status 0. For the other
    // codes flag 5 gives status 1 even without a message, while flag 2 does so only when there is
    // a message to show.
    const OutcomeCase cases[] = {
        {"warning 21", [] { return record(21, 5, "m"); }, 0, "KELVO より警告: \n       m\n"},
        {"warning 31", [] { return record(31, 0, "m"); }, 0, "KELVO より警告: \n       m\n"},
        {"warning 37", [] { return record(37, 0, "m"); }, 0, "KELVO より警告: \n       m\n"},
        {"warning 43", [] { return record(43, 0, "m"); }, 0, "KELVO より警告: \n       m\n"},
        {"warning 45", [] { return record(45, 0, "m"); }, 0, "KELVO より警告: \n       m\n"},
        {"fatal class", [] { return record(3, 5, "m"); }, 1, "KELVOの重大エラー: \"m\".\n"},
        {"error", [] { return record(22, 2, "m"); }, 1, "KELVOのエラー: \"m\".\n"},
        {"no message", [] { return record(22, 2, ""); }, 0, ""},
        {"fatal class, no message", [] { return record(22, 5, ""); }, 1, ""},
        {"no record", []() -> kelvoResult* { return nullptr; }, 1, "KELVOの重大エラー(求解処理の前)\n"},
    };
    ASSERT_EQ(exit_status_word(), 0);  // the children start from a clean run
    for (const OutcomeCase& c : cases) {
        SCOPED_TRACE(c.name);
        g_seen.answer = c.make();
        // A null from make() has to be announced to the fake, which would otherwise return an
        // empty record instead of none.
        g_seen.noRecord = g_seen.answer == nullptr;
        const std::string after = "after solve\n";
        // With a text, other output may stand between the message and the closing line. Without
        // one, the pattern is anchored at both ends, so the closing line must be all that appears.
        const std::string re = *c.text ? literal_re(std::string(c.text)) + "(.|\n)*" + literal_re(after)
                                       : "^" + literal_re(after) + "$";
        EXPECT_EXIT(
            {
                stdout_to_stderr();
                solve_driver(-1);
                MsgStream << "after solve\n";
                std::cout.flush();
                std::exit(exit_status_word());
            },
            testing::ExitedWithCode(c.status), re);
        // The solve took place in the child, so the parent's record was never handed to a module
        // and is deleted here.
        delete g_seen.answer;
        g_seen.answer = nullptr;
    }
}

TEST_F(SolveDriver, DuplicateDataEndsTheRunUnlessAllowed) {
    set_duplicate_data_found(1);
    EXPECT_FATAL_TEXT(solve_driver(-1), "同一のデータ定義が二つ以上あり");
    EXPECT_EQ(g_seen.frontEndCalls, 0);
    // With this policy the same text is printed as a notice on standard output and the solve goes
    // ahead, hence one front-end call.
    g_kelvoPrm.multDataPolicy = 1;
    testing::internal::CaptureStdout();
    solve_driver(-1);
    EXPECT_NE(testing::internal::GetCapturedStdout().find("同一のデータ定義が二つ以上あり"), std::string::npos);
    EXPECT_EQ(g_seen.frontEndCalls, 1);
}

// --------------------------------------------------------------- the trap

const char kFirst[] = "<<TALVIK 233>> 浮動小数点例外が発生しました。\n";

TEST_F(SolveDriver, TrapsDuringTheSolveEndTheRunWithTheirCause) {
    struct TrapCase {
        const char* name;
        void (*work)();
        const char* cause;
    };
    // The first two cases really compute: 1/0, and exp(1000), which lies far beyond the largest
    // double. The other two call the handler directly with the signal code whose text is wanted.
    const TrapCase cases[] = {
        {"division by zero", [] { g_sink = g_one / g_zero; }, "\t零除算あるいは log(0) を計算しようとしました．\n"},
        {"overflow", [] { g_sink = std::exp(g_big); }, "\tオーバーフローしました．\n"},
        {"other code", [] { fpe_signal_handler(SIGFPE, FPE_FLTRES); },
         "\t 0割り，オーバーフロー，不正値以外のエラーです．\n"},
        {"invalid", [] { fpe_signal_handler(SIGFPE, FPE_FLTINV); }, "\t不正な数です．\n"},
    };
    for (const TrapCase& c : cases) {
        SCOPED_TRACE(c.name);
        g_seen.work = c.work;
        // Status 5 would mean that the solve returned in spite of the trap; the expected 1 comes
        // from the handler. The source position set in the child must appear in the first line of
        // the message.
        EXPECT_EXIT(
            {
                stdout_to_stderr();
                set_source_position(19, "tarnel2.tvk");
                solve_driver(-1);
                std::exit(5);
            },
            testing::ExitedWithCode(1),
            literal_re(std::string("tarnel2.tvkの19行目の実行中にエラーが起きました．\n") + kFirst + c.cause));
    }
}

TEST_F(SolveDriver, WithTheTrapSwitchOffTheSolveRunsOnWithInfinity) {
    g_kelvoPrm.fpErrorCheckEnable = 0;
    g_seen.work = [] { g_sink = g_one / g_zero; };
    g_seen.answer = record(0, 0, "");
    solve_driver(-1);
    // The setting in the parameters must have reached the driver's own switch; the division then
    // yields infinity and the solve returns normally.
    EXPECT_EQ(solve_trap_switch(), 0);
    EXPECT_TRUE(std::isinf(g_sink));
    expectTrapGivenBack();
}

TEST_F(SolveDriver, AfterTheSolveTheHandlerAndMasksAreThoseFoundBefore) {
    // Checks from inside the front-end that the trap is set, since a look after the solve could
    // not tell a trap given back from one never set.
    g_seen.work = [] { EXPECT_TRUE(platform::fpe_trap_armed()); };
    g_seen.answer = record(0, 0, "");
    solve_driver(-1);
    expectTrapGivenBack();
    g_sink = g_one / g_zero;  // no trap any more
    EXPECT_TRUE(std::isinf(g_sink));
    fpe_signal_handler(SIGFPE, FPE_FLTDIV);  // nothing to return to: nothing happens
}

// --------------------------------------------------------- math errors

TEST_F(SolveDriver, AMathErrorDuringTheSolveIsReportedAndEndsTheRun) {
    // The record carries the function's name and its argument, from which the report forms
    // "log(-1)". The run must end inside the report, so status 5 is not reached.
    g_seen.work = [] {
        MathErrorRecord r{kMathErrDomain, "log", -1.0, 0.0, 0.0};
        talvik_report_math_error(r);
    };
    EXPECT_EXIT(
        {
            stdout_to_stderr();
            set_source_position(19, "tarnel2.tvk");
            solve_driver(-1);
            std::exit(5);
        },
        testing::ExitedWithCode(1),
        literal_re(std::string("tarnel2.tvkの19行目の実行中にエラーが起きました．\n") + kFirst +
                   "log: 引数の範囲エラーです。\nlog(-1) は計算することができません。\n"));
}

// An underflow is reported and the solve goes on under its trap: a later
// division by zero in the same solve still ends the run with message 233.
TEST_F(SolveDriver, AfterAnUnderflowTheSolveStaysGuarded) {
    g_seen.work = [] {
        MathErrorRecord r{kMathErrUnderflow, "pow", 10.0, -400.0, 0.0};
        // Three statuses keep the outcomes apart: 6 if the report does not answer 1, 5 if the
        // division went through unnoticed, and 1 when the trap ended the run as expected.
        if (talvik_report_math_error(r) != 1) std::exit(6);
        g_sink = g_one / g_zero;
    };
    EXPECT_EXIT(
        {
            stdout_to_stderr();
            solve_driver(-1);
            std::exit(5);
        },
        testing::ExitedWithCode(1),
        literal_re(std::string("pow: アンダーフローしました。\npow(10,-400) は正確には計算されません。\n")) +
            "(.|\n)*" + literal_re(std::string(kFirst) + "\t零除算あるいは log(0) を計算しようとしました．\n"));
}

TEST_F(SolveDriver, AnUnderflowAloneLetsTheSolveEndNormally) {
    g_seen.work = [] {
        MathErrorRecord r{kMathErrUnderflow, "pow", 10.0, -400.0, 0.0};
        // The answer 1 tells the caller that the error was dealt with and the computation may go
        // on.
        EXPECT_EQ(talvik_report_math_error(r), 1);
    };
    g_seen.answer = record(0, 0, "");
    testing::internal::CaptureStdout();
    solve_driver(-1);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("は正確には計算されません。"), std::string::npos) << out;
    // One call and a trap given back show that the report did not cut the solve short.
    EXPECT_EQ(g_seen.frontEndCalls, 1);
    expectTrapGivenBack();
}

// ------------------------------------------------------------ MPS form

TEST_F(SolveDriver, TheMpsFormSolvesNothingAndRestoresTheRows) {
    twoObjectives();
    testing::internal::CaptureStdout();
    // The name is given without its ending; the file removed below is driver_mps_test.mps. Output
    // is captured just to keep it out of the test log.
    solve_driver_write_mps(-1, "driver_mps_test");
    testing::internal::GetCapturedStdout();
    std::remove("driver_mps_test.mps");
    EXPECT_EQ(g_seen.frontEndCalls, 0);
    // The module still has to be expanded before it can be written, although nothing is solved.
    EXPECT_EQ(g_seen.expansions.size(), 1u);
    EXPECT_EQ(kinds(), (std::vector<int>{5, 1, 6}));
    expectTrapGivenBack();
}

// ------------------------------------------------- the model's solve

class ModelSolve : public DriverRun {
protected:
    // Runs the driver from a model object rather than on a module filled by hand, so of the
    // driver's steps only the front-end is replaced here.
    void SetUp() override {
        DriverRun::SetUp();
        g_seen = Seen();
        solve_driver_seams().front_end = [](kelvoPrm* prm, System* m) -> kelvoResult* {
            ++g_seen.frontEndCalls;
            // Adds " prm" when the front-end is given the global parameter object itself, so the
            // expected "driven prm" checks the module and the parameters together.
            g_seen.expansions.push_back(std::string(m->name) + (prm == &g_kelvoPrm ? " prm" : ""));
            return new kelvoResult;
        };
    }
};

TEST_F(ModelSolve, SolveAndEndOfAModelRunTheDriverOnItsModule) {
    {
        SystemInterface model("driven");
        model.solveDefault();
        EXPECT_EQ(g_seen.frontEndCalls, 1);
        // end() solves by itself only if the model has not been solved, so the count has to stay
        // at 1.
        model.end();  // solved once already: no default solve
        EXPECT_EQ(g_seen.frontEndCalls, 1);
    }
    EXPECT_EQ(g_seen.expansions, (std::vector<std::string>{"driven prm"}));
    EXPECT_FALSE(platform::fpe_trap_armed());
}

// Global so that the expansion hook, a lambda without captures, can look at the variable.
PGVar* g_fixed = nullptr;

TEST_F(ModelSolve, FixingAVariableExpandsTheModuleFirst) {
    Variable z(ArgumentList(bind(keywords().name, "z")));
    // Creates the entry of z, so that the table and its first cell can be fetched before anything
    // is fixed.
    z.materialise(0);
    ExprEntryTable* t = z.node->asExprNameNode()->varEntries.table(0);
    ASSERT_NE(t, nullptr);
    g_fixed = static_cast<PGVar*>(t->cells[0]);
    ASSERT_NE(g_fixed, nullptr);
    // Notes the fix state at the moment of expansion. The expected "system fix 0", with the state
    // at 1 once fix_variable returns, proves that the expansion comes first.
    solve_driver_seams().expand = [](System* m, const char* label, int) {
        g_seen.expansions.push_back(std::string(label) + " fix " + std::to_string(g_fixed->fixState));
        m->expanded = 1;
    };
    fix_variable(z);
    EXPECT_EQ(g_fixed->fixState, 1);
    EXPECT_EQ(g_seen.expansions, (std::vector<std::string>{"system fix 0"}));
}

}  // namespace
