// The solve driver under a model built with the real model classes: the
// floating-point trap and the math-error reports when the front-end
// evaluates the model's rows, and two objectives seen by the front-end.
#include <fenv.h>
#include <signal.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "expr/ef.h"
#include "expr/ef_numeric.h"
#include "expr/equation_name_node.h"
#include "kelvo/kelvo_prm.h"
#include "kelvo/kelvo_result.h"
#include "model/argument.h"
#include "model/expression.h"
#include "model/solve_driver.h"
#include "model/system.h"
#include "model/system_interface.h"
#include "model/system_seams.h"
#include "model/variable.h"
#include "platform/fp_traps.h"
#include "runtime/msg.h"
#include "runtime/run_info.h"
#include "support/driver_run.h"
#include "support/test_support.h"

namespace {

using testsupport::escape;
using testsupport::read_file;

// The comparisons and objectives build their equation nodes through seams
// that the equation code binds when it is linked; this reference links it.
__attribute__((used)) EquationNameNode* (*const kEquationNodes)(int, ExprNode*, ElemNode*,
                                                                 const char*) = &create_equation_for_expr;

const char kFile[] = "errors.tvk";

// What the front-end saw.
struct Seen {
    int frontEndCalls = 0;
    std::vector<double> values;                 // every row's value at the start point
    std::vector<std::string> rows;              // "name:kind" of every row
};
Seen g_seen;

// Evaluates every row at the start point, as a solver's first step does.
kelvoResult* evaluating_front_end(kelvoPrm*, System* m) {
    ++g_seen.frontEndCalls;
    std::fputs("front-end evaluates\n", stdout);
    std::fflush(stdout);
    m->evalAllFuncs();
    for (int f = 0; f < m->NumFuncs(); ++f) g_seen.values.push_back(m->getFuncVal(f));
    return new kelvoResult;
}

// Lists the rows with their bound kinds and evaluates nothing.
kelvoResult* listing_front_end(kelvoPrm*, System* m) {
    ++g_seen.frontEndCalls;
    for (int f = 0; f < m->NumFuncs(); ++f) {
        const char* name = m->getFuncName(f);
        g_seen.rows.push_back(std::string(name ? name : "") + ":" +
                              std::to_string(model_seams().bound_kind(m->getFuncBound(f))));
    }
    return new kelvoResult;
}

// The body of the test model's one objective over its variable x (start 0).
Expression (*g_body)(const Variable& x) = nullptr;

// A model: variable x, objective q = body(x) on line 6, then solve.
class OneObjectiveModel : public SystemInterface {
public:
    OneObjectiveModel() : SystemInterface("errors") {
        set_source_position(3, kFile);
        Variable x(ArgumentList(bind(keywords().name, "x")));
        x.entryOutput();
        set_source_position(5, kFile);
        Objective q(ArgumentList(bind(keywords().name, "q")));
        q.entryOutput();
        set_source_position(6, kFile);
        q = g_body(x);
        set_source_position(8, kFile);
        solveDefault();
        end();
    }
};

// A model: variable x, objectives first = x + 1 and second = x + 2, then
// solve (with objective `first` when asked).
class TwoObjectiveModel : public SystemInterface {
public:
    explicit TwoObjectiveModel(bool solveFirst) : SystemInterface("two") {
        set_source_position(3, kFile);
        Variable x(ArgumentList(bind(keywords().name, "x")));
        x.entryOutput();
        set_source_position(4, kFile);
        Objective first(ArgumentList(bind(keywords().name, "first")));
        first.entryOutput();
        first = x + Parameter(1.0);
        set_source_position(5, kFile);
        Objective second(ArgumentList(bind(keywords().name, "second")));
        second.entryOutput();
        second = x + Parameter(2.0);
        set_source_position(7, kFile);
        if (solveFirst)
            solve(&first);
        else
            solveDefault();
        // After the solve both rows are objective rows again.
        System* m = ownModule();
        for (int f = 0; f < m->NumFuncs(); ++f) {
            const char* name = m->getFuncName(f);
            after.push_back(std::string(name ? name : "") + ":" +
                            std::to_string(model_seams().bound_kind(m->getFuncBound(f))));
        }
        end();
    }
    std::vector<std::string> after;
};

std::string g_stdout_path;
std::string g_log_path;

class ModelSolveErrors : public DriverRun {
protected:
    void SetUp() override {
        DriverRun::SetUp();
        g_seen = Seen();
        g_kelvoPrm = kelvoPrm();
        g_stdout_path = tmp_.path() + "/stdout";
        g_log_path = tmp_.path() + "/log";
        masks_before_ = fegetexcept();
    }
    void TearDown() override {
        g_kelvoPrm = kelvoPrm();
        DriverRun::TearDown();
    }

    // In the death-test child: standard output to a file and a listener
    // that appends what it receives to the log file.
    static void start_child() {
        std::freopen(g_stdout_path.c_str(), "w", stdout);
        static testsupport::RecordingListener listener;
        listener.log_path = g_log_path;
        set_aux_output_listener(&listener);
    }
    void clear_files() {
        std::remove(g_stdout_path.c_str());
        std::remove(g_log_path.c_str());
    }

    testsupport::TempDir tmp_;
    int masks_before_ = 0;
};

// What the listener gets from the fatal exit after `report`.
std::string status_log(const std::string& report) {
    const std::size_t gt = report.rfind('>');
    return "row|ステータス|モデル記述エラー発生\nrow|" + escape(report.substr(0, gt + 1)) + "|" +
           escape(report.substr(gt + 2)) + "\nfinish|Finish\n";
}

const char kLocation[] = "errors.tvkの8行目の実行中にエラーが起きました．\n";
const char kFirst[] = "<<TALVIK 233>> 浮動小数点例外が発生しました。\n";

struct ErrorCase {
    const char* label;
    Expression (*body)(const Variable& x);
    std::string description;  // between the first line and the context line
    const char* operation;    // the failing operation named by the context line
};

TEST_F(ModelSolveErrors, FailingRowEvaluationEndsTheRunWithMessage233) {
    const ErrorCase cases[] = {
        {"1 / x at x = 0",
         [](const Variable& x) { return Expression(DivEF_instance, Parameter(1.0), x); },
         "\t零除算あるいは log(0) を計算しようとしました．\n", "div"},
        {"exp(x + 1000) at x = 0",
         [](const Variable& x) { return Expression(ExpEF_instance, x + Parameter(1000.0)); },
         "\tオーバーフローしました．\n", "exp"},
        {"log(x - 1) at x = 0",
         [](const Variable& x) { return Expression(LogEF_instance, x - Parameter(1.0)); },
         std::string("log: 引数の範囲エラーです。\nlog(-1) は計算することができません。\n") +
             "\tこのエラーは pow(-1,x) の計算でも起こります．\n",
         "log"},
    };
    for (const ErrorCase& c : cases) {
        SCOPED_TRACE(c.label);
        clear_files();
        g_body = c.body;
        solve_driver_seams().front_end = evaluating_front_end;
        EXPECT_EXIT(
            {
                start_child();
                OneObjectiveModel model;
                std::exit(5);
            },
            testing::ExitedWithCode(1), "");
        // The failure comes from the front-end's evaluation, after the
        // expansion: the report follows the front-end's mark.
        const std::string out = read_file(g_stdout_path);
        const std::string mark = "front-end evaluates\n";
        const std::size_t at = out.find(mark);
        ASSERT_NE(at, std::string::npos) << out;
        const std::string report = out.substr(at + mark.size());
        const std::string head = std::string(kLocation) + kFirst + c.description;
        ASSERT_EQ(report.substr(0, head.size()), head) << report;
        // The context line names the failing operation and the row it is in.
        EXPECT_EQ(report.substr(head.size()), std::string("\tIn Operation \"") + c.operation +
                                                  "\" in \"q\"(objective (in line 6))\n"
                                                  "\t that depends on Variable(s)\"x\"\n");
        // The listener's last record, sent by the fatal exit, holds exactly
        // the report (the expansion's progress records come before it).
        const std::string log = read_file(g_log_path);
        const std::size_t last = log.rfind("row|ステータス|モデル記述エラー発生\n");
        ASSERT_NE(last, std::string::npos) << log;
        EXPECT_EQ(log.substr(last), status_log(report));
    }
}

// With the trap switch off the division runs on with an infinite value;
// after the solve the masks and the SIGFPE action are those found before.
TEST_F(ModelSolveErrors, WithTheTrapSwitchOffTheDivisionGivesInfinity) {
    struct sigaction before;
    sigaction(SIGFPE, nullptr, &before);
    g_body = [](const Variable& x) { return Expression(DivEF_instance, Parameter(1.0), x); };
    solve_driver_seams().front_end = evaluating_front_end;
    g_kelvoPrm.fpErrorCheckEnable = 0;
    testing::internal::CaptureStdout();
    { OneObjectiveModel model; }
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(solve_trap_switch(), 0);
    ASSERT_EQ(g_seen.frontEndCalls, 1);
    ASSERT_EQ(g_seen.values.size(), 1u);
    EXPECT_TRUE(std::isinf(g_seen.values[0]));
    EXPECT_EQ(exit_status_word(), 0);

    EXPECT_FALSE(platform::fpe_trap_armed());
    EXPECT_EQ(fegetexcept(), masks_before_);
    struct sigaction now;
    sigaction(SIGFPE, nullptr, &now);
    EXPECT_EQ(reinterpret_cast<void*>(now.sa_handler), reinterpret_cast<void*>(before.sa_handler));
}

// With the trap on and a row that evaluates cleanly, the driver gives the
// trap back: a division by zero afterwards yields infinity and no report.
TEST_F(ModelSolveErrors, AfterAGuardedSolveADivisionByZeroIsInfinity) {
    g_body = [](const Variable& x) { return Expression(DivEF_instance, x, Parameter(4.0)); };
    solve_driver_seams().front_end = evaluating_front_end;
    testing::internal::CaptureStdout();
    { OneObjectiveModel model; }
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(solve_trap_switch(), 1);
    ASSERT_EQ(g_seen.values.size(), 1u);
    EXPECT_EQ(g_seen.values[0], 0.0);
    EXPECT_EQ(fegetexcept(), masks_before_);
    volatile double zero = 0.0;
    const double r = 1.0 / zero;
    EXPECT_TRUE(std::isinf(r));
    EXPECT_EQ(out.find("233"), std::string::npos) << out;
}

TEST_F(ModelSolveErrors, TwoObjectivesTheLaterIsSolvedUnlessOneIsNamed) {
    solve_driver_seams().front_end = listing_front_end;
    testing::internal::CaptureStdout();
    std::vector<std::string> after;
    {
        TwoObjectiveModel model(false);
        after = model.after;
    }
    testing::internal::GetCapturedStdout();
    ASSERT_EQ(g_seen.frontEndCalls, 1);
    // Kind 4 is a free row, 5 an objective to be minimised.
    EXPECT_EQ(g_seen.rows, (std::vector<std::string>{"first:4", "second:5"}));
    EXPECT_EQ(after, (std::vector<std::string>{"first:5", "second:5"}));

    // The objective's index is the equation it entered.
    g_seen = Seen();
    reset_system_interface_state();
    solve_seams().objective_index = [](const Objective* o) { return o->entered; };
    testing::internal::CaptureStdout();
    {
        TwoObjectiveModel model(true);
        after = model.after;
    }
    testing::internal::GetCapturedStdout();
    ASSERT_EQ(g_seen.frontEndCalls, 1);
    EXPECT_EQ(g_seen.rows, (std::vector<std::string>{"first:5", "second:4"}));
    EXPECT_EQ(after, (std::vector<std::string>{"first:5", "second:5"}));
}

}  // namespace
