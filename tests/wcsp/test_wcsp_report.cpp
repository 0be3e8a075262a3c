// Progress, end and error reports of a weighted-CSP solve, the assignment of
// value groups back into the model, and the front-end's penalty file.
#include <fstream>
#include <sstream>

#include "io/front_end_output.h"
#include "kelvo/result_hooks.h"
#include "kelvo/solve_progress.h"
#include "platform/platform.h"
#include "support/test_support.h"
#include "wcsp/wcsp_translate.h"
#include "wcsp_model.h"

namespace {

using namespace wcsp_model;

class WcspReport : public testing::Test {
protected:
    void SetUp() override {
        wcsp_reset_report_state();
        const int one = 1;
        timer_start(&one);
        r = new kelvoResult();
        r->setProblemInfo(2, 2, 1, 1, 9, 0, 0, 0, 0, 0, 0);
        current_result = r;
    }
    void TearDown() override {
        delete current_result;
        current_result = nullptr;
        wcsp_reset_report_state();
    }
    kelvoResult* r = nullptr;
};

TEST_F(WcspReport, ProgressWithinASecondIsDroppedEndAndErrorNever) {
    wcsp_report(0, 1.0, 0.0, 2.0, 5.0, 10);
    EXPECT_EQ(r->iteration, 10);
    EXPECT_EQ(r->errorMessage, "WCSP による探索中");
    EXPECT_DOUBLE_EQ(r->optimal, 5.0);
    EXPECT_DOUBLE_EQ(r->residual, 3.0);
    EXPECT_DOUBLE_EQ(r->hardPenalty, 1.0);
    EXPECT_DOUBLE_EQ(r->softPenalty, 2.0);
    // Dropped: the record keeps the first report.
    wcsp_report(0, 0.0, 0.0, 0.0, 1.0, 11);
    EXPECT_EQ(r->iteration, 10);
    // An end report: semi-hard counts when the model has such constraints.
    wcsp_report(2, 0.0, -1.0, 4.0, 7.0, 12);
    EXPECT_STREQ(r->terminateReason, "End_by_Iteration_limit");
    EXPECT_EQ(r->iteration, 12);
    EXPECT_DOUBLE_EQ(r->residual, 4.0);
    EXPECT_EQ(r->errorMessage, "");
    wcsp_report(7, 1.0, 2.0, 4.0, 7.0, 13);
    EXPECT_STREQ(r->terminateReason, "End_by_long_interval_at_phase_II");
    EXPECT_DOUBLE_EQ(r->residual, 7.0);
    // An error keeps the objective of the last progress report.
    wcsp_error_subject_text() = "v";
    wcsp_report(-46, 0.0, 0.0, 0.0, 0.0, 0);
    EXPECT_EQ(r->errorFlag, 5);
    EXPECT_EQ(r->errorCode, 46);
    EXPECT_EQ(r->errorMessage, "<<KELVO 46>> Continuous Variable v cannot be included in model for wcsp.");
}

// Timer 1 restarts with each solve while the last report time stays: a
// time before it is due at once.
TEST_F(WcspReport, ProgressAfterTheTimerRestartedIsDue) {
    const int one = 1;
    platform::sleep_ms(30);
    wcsp_report(0, 0.0, 0.0, 0.0, 1.0, 1);
    EXPECT_EQ(r->iteration, 1);
    timer_start(&one);
    wcsp_report(0, 0.0, 0.0, 0.0, 1.0, 2);
    EXPECT_EQ(r->iteration, 2);
}

TEST_F(WcspReport, PreparationProgressShowsTheCount) {
    wcsp_report(0, 3.0, 10.0, 0.0, 0.0, -1);
    EXPECT_EQ(r->errorMessage, "WCSP 用計算グラフの前処理中(3/10)");
    EXPECT_DOUBLE_EQ(r->hardPenalty, 1e50);
    EXPECT_DOUBLE_EQ(r->bestObjective, 1e50);
}

TEST_F(WcspReport, TerminateReasonsByCode) {
    const char* reasons[] = {"All_constraints_satisfied",      "End_by_Iteration_limit",
                             "End_by_CPU_time_limit",          "End_by_user_termination",
                             "End_by_numerical_error",         "End_by_CPU_time_limit_at_phase_I",
                             "End_by_long_interval_at_phase_II"};
    for (int code = 1; code <= 7; ++code) {
        wcsp_report(code, 0.0, -1.0, 0.0, 0.0, code);
        EXPECT_STREQ(r->terminateReason, reasons[code - 1]);
    }
}

class WcspGroups : public WcspModel {};

// A selection of three binaries and a direct binary: the chosen member is 1,
// the others 0, in the model and in the engine's value array.
TEST_F(WcspGroups, AssignmentOfAValueGroupAndItsRecord) {
    build({binary("z1"), binary("z2"), binary("z3"), binary("x")},
          {row("sel", ValueGroup, {{0, 1.0}, {1, 1.0}, {2, 1.0}}),
           row("r", Upper, {{0, 1.0}, {1, 2.0}, {2, 3.0}, {3, 1.0}}, 0.0, 2.0)});
    WcspProblem p;
    ASSERT_EQ(wcsp_translate_model(p), 0);
    ASSERT_EQ(p.n, 2);
    const int values[] = {1, 2};  // x = 1, z3 chosen
    wcsp_load_assignment(values);
    EXPECT_DOUBLE_EQ(value_of(0), 0.0);
    EXPECT_DOUBLE_EQ(value_of(1), 0.0);
    EXPECT_DOUBLE_EQ(value_of(2), 1.0);
    EXPECT_DOUBLE_EQ(value_of(3), 1.0);
    wcsp_update_function_values();
    EXPECT_DOUBLE_EQ(wcsp_function_value(0), 4.0);
    EXPECT_DOUBLE_EQ(wcsp_build()->functionValue[0], 4.0);

    wcsp_open_result_record(p.n, p.m + p.g, p.maximize);
    std::vector<int> solution(values, values + 2);
    wcsp_fill_result_record(current_result, &solution);
    const kelvoResult& r = *current_result;
    EXPECT_EQ(r.algorithm_, 9);
    EXPECT_EQ(r.varValue, (std::vector<double>{1.0, 2.0}));
    EXPECT_EQ(r.varStatus, (std::vector<int>{2, 5}));
    EXPECT_DOUBLE_EQ(r.varUpper[1], 2.0);
    EXPECT_EQ(r.fncStatus, (std::vector<int>{4}));  // 4 > 2 on a hard row
    // Model variables to WCSP variables; model functions to constraints.
    EXPECT_EQ(r.varIndexMap, (std::vector<int>{1, 1, 1, 0}));
    EXPECT_EQ(r.fncIndexMap, (std::vector<int>{-2, 0}));
}

TEST_F(WcspGroups, FrontEndModeWritesThePenaltyRows) {
    build_alldiff_example();
    int level = 0;
    double t = -1.0, it = 300.0;
    ASSERT_EQ(wcsp_method_entry(&level, &t, &it), 0);
    testsupport::TempDir dir;
    static std::string path;
    path = dir.path();
    ResultHooks saved = result_hooks();
    result_hooks().front_end_mode = [] { return true; };
    result_hooks().result_path = [] { return path.c_str(); };
    EXPECT_EQ(write_wcspout_csv(), 1);
    result_hooks() = saved;
    std::ifstream in(path + "/wcspout.csv");
    std::stringstream s;
    s << in.rdbuf();
    EXPECT_NE(s.str().find("cost"), std::string::npos) << s.str();
    EXPECT_NE(s.str().find("SOFT"), std::string::npos) << s.str();
}

}  // namespace
