/*
 * Checks how solver progress and results reach a result record through bridge functions that take
 * most of their arguments by address. A fixture points the global current_result at its own record
 * and installs hooks that count calls; the tests then call a bridge and read back the record, the
 * counters or the process exit. Text travels separately: it is set as the progress text first, and
 * a later bridge call picks it up as message, problem name or variable name. Hooks, output level,
 * residuals and fallback figures are process-wide, so the fixture puts them back to a known state
 * after each test.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "front/numeric_utils.h"
#include "front/output_phase.h"
#include "io/result_file.h"
#include "kelvo/kelvo_result.h"
#include "kelvo/progress_text.h"
#include "kelvo/result_bridges.h"
#include "kelvo/result_hooks.h"
#include "kelvo/solve_hooks.h"
#include "kelvo/solve_progress.h"

namespace {

// What the hooks saw. They are lambdas without captures, so they reach these counters through the
// global g, which SetUp zeroes; elastic is the one input, read by the elastic_mode hook.
struct Calls {
    int summaries = 0;
    int reportSets = 0;
    int bodies = 0;
    bool elastic = false;
};
Calls g;

// Passes the length by address with trailing blanks counted: "transport   " goes in with 12
// characters. The tests expect the blanks to be gone from what the record holds.
void set_text(const char* s) {
    const int n = static_cast<int>(std::string(s).size());
    set_progress_text(&n, s);
}

class BridgeTest : public ::testing::Test {
protected:
    // Member initialisers run before SetUp, so these copies hold the hooks as they were before the
    // test changed them, and TearDown can put them back.
    SolveHooks savedSolveHooks_ = solve_hooks();
    ResultHooks savedResultHooks_ = result_hooks();
    void SetUp() override {
        g = Calls();
        SolveHooks& h = solve_hooks();
        h = SolveHooks();
        h.output_summary = [](kelvoResult*) { ++g.summaries; };
        h.give_report_set = [](kelvoResult*) { ++g.reportSets; };
        h.print_result_body = [] { ++g.bodies; };
        h.memory_report = [](int64_t* v, int64_t* w, int64_t* p) {
            *v = *w = *p = int64_t(1) << 30;
            return int64_t(1) << 20;
        };
        h.elastic_variable_count = [] { return 2; };
        result_hooks() = ResultHooks();
        result_hooks().elastic_mode = [] { return g.elastic; };
        fallback_core_figures() = CoreFinalFigures();
        reset_progress();
        clear_progress_text();
        set_output_level(0);
        record.setProblemInfo(2, 0, 2, 1, 0, 0, 0, 0, 0, 0, 0);
        // The global points into the fixture, so TearDown must clear it before the record is
        // destroyed.
        current_result = &record;
    }
    void TearDown() override {
        current_result = nullptr;
        reset_progress();
        clear_progress_text();
        set_output_level(0);
        clear_output_residuals();
        fallback_core_figures() = CoreFinalFigures();
        solve_hooks() = savedSolveHooks_;
        result_hooks() = savedResultHooks_;
        set_solve_run_control_word(0);
    }

    kelvoResult record;
};

TEST_F(BridgeTest, ProblemInfoSetsHeaderMessageAndName) {
    // Starts the branch and bound progress so that the last check can show set_problem_info
    // resetting it.
    bb_progress(1, 0, 3.0, 1.0, 1, 1);
    ASSERT_TRUE(bb_progress_started());
    set_text("transport   ");
    const int nvar = 4, nint = 1, nfnc = 3, minimize = 0, alg = 5, z = 0, cross = 1;
    set_problem_info(&nvar, &nint, &nfnc, &minimize, &alg, &z, &z, &z, &z, &z, &cross);
    EXPECT_EQ(record.nVar, 4);
    EXPECT_EQ(record.nIntVar, 1);
    EXPECT_EQ(record.nFnc, 3);
    EXPECT_EQ(record.minimize, 0);
    EXPECT_EQ(record.algorithm_, 5);
    EXPECT_EQ(record.errorMessage, "最適化開始");
    ASSERT_TRUE(record.problemName.has_value());
    EXPECT_EQ(*record.problemName, "transport");
    EXPECT_EQ(g.reportSets, 1);
    EXPECT_GE(g.summaries, 1);
    EXPECT_FALSE(bb_progress_started());
}

TEST_F(BridgeTest, PhaseTextsAndProblemClass) {
    const int zero = 0, one = 1, two = 2, cls = 3;
    set_phase_text(&zero);
    EXPECT_EQ(record.errorMessage, "データ構造を作成しています");
    set_phase_text(&one);
    EXPECT_EQ(record.errorMessage, "内点法用の行列前処理中です");
    const int before = g.summaries;
    // Phase 2 has no text: the earlier message stays and no summary goes out.
    set_phase_text(&two);
    EXPECT_EQ(record.errorMessage, "内点法用の行列前処理中です");
    EXPECT_EQ(g.summaries, before);
    set_problem_class(&cls);
    EXPECT_EQ(record.problemClass, 3);
    EXPECT_EQ(g.summaries, before + 1);
}

TEST_F(BridgeTest, NamesComeFromTheProgressText) {
    const int var = 1, fnc = 2, i0 = 0, i1 = 1;
    set_text("x_total ");
    // nrsetc_ takes 1 for a variable or 2 for a function, then a 0-based index: varName[1] gets
    // "x_total" without its trailing blank.
    nrsetc_(&var, &i1);
    set_text("c1");
    nrsetc_(&fnc, &i0);
    EXPECT_EQ(record.varName[1], "x_total");
    EXPECT_EQ(record.fncName[0], "c1");

    const int bad = 3;
    // A death test matches the child's stderr only, so the child sends its stdout there with dup2.
    // Flushing first keeps text still buffered for the old stdout out of the match.
    EXPECT_EXIT(
        {
            std::fflush(stdout);
            dup2(2, 1);
            nrsetc_(&bad, &i0);
        },
        testing::ExitedWithCode(1), "nrsetc_: Impossible\\. \\*where = 3");
}

TEST_F(BridgeTest, SimplexProgressIsUnscaledAndStopsOnceBranchAndBoundStarted) {
    const double scale = 2.0, offset = 1.0;
    set_objective_scaling(&scale, &offset);
    const int phase = 2, pivots = 17;
    const double viol = 0.5, opt = 0.25, obj = 10.0;
    set_lp_iteration_progress(&phase, &pivots, &viol, &opt, &obj);
    EXPECT_EQ(record.errorMessage, "単体法の反復中");
    EXPECT_EQ(record.phase, 2);
    EXPECT_EQ(record.pivotCountA, 17);
    // 10 / 2 + 1 = 6: the scale divides and the offset is added after that.
    EXPECT_EQ(record.optimal, 6.0);

    bb_progress(0, 0, 1e50, 0.0, 0, 0);  // returns at once, but progress has started
    const double later = 30.0;
    const int pivots2 = 99;
    // If this call went through, it would leave 99 pivots and 30 / 2 + 1 = 16; the old figures
    // must stand.
    set_lp_iteration_progress(&phase, &pivots2, &viol, &opt, &later);
    EXPECT_EQ(record.errorMessage, "単体法の反復中");
    EXPECT_EQ(record.pivotCountA, 17);
    EXPECT_EQ(record.optimal, 6.0);

    // The factors persist between calls, so the identity scaling is put back for whatever runs
    // next.
    const double one = 1.0, zero = 0.0;
    set_objective_scaling(&one, &zero);
}

TEST_F(BridgeTest, ResultVectorsLeaveOutTheElasticColumnsAndRow) {
    const double x[] = {3.0, -2.0, 7.0, 8.0}, dual[] = {0, 0, 0, 0}, lo[] = {0, 0, 0, 0},
                 up[] = {10, 10, 10, 10};
    const int kvar[] = {3, 3, 1, 1}, st[] = {0, 0, 0, 0};
    const double fv[] = {5.0, 1.0, 9.0}, fd[] = {0, 0, 0}, flo[] = {0, 0, 0}, fup[] = {4, 4, 4};
    const int kfnc[] = {2, -1, 2}, fst[] = {0, 0, 0};

    const int two = 2;
    set_result_vectors(&two, x, kvar, dual, lo, up, st, &two, fv, kfnc, fd, flo, fup, fst, nullptr, nullptr);
    EXPECT_EQ(record.vectorsSet, 1);
    EXPECT_EQ(record.varValue[1], -2.0);

    // With elastic mode on, the hook's two elastic variables and one function are left out: 4 - 2
    // = 2 and 3 - 1 = 2 entries remain.
    g.elastic = true;
    const int four = 4, three = 3;
    set_result_vectors(&four, x, kvar, dual, lo, up, st, &three, fv, kfnc, fd, flo, fup, fst, nullptr,
                       nullptr);
    EXPECT_EQ(record.varValue.size(), 2u);
    EXPECT_EQ(record.fncValue.size(), 2u);
}

TEST_F(BridgeTest, IterationAndFinalResults) {
    const int iter = 12, status = 0, number = 0, ge = 1, he = 2, fe = 3, fa = 4, z = 0;
    const double obj = 42.0, resid = 1e-9, elapsed = 1.5, tol = 1e-8, gt = 0.1, ht = 0.2, ft = 0.3,
                 fat = 0.4;
    // The counts and the times all differ, so the two read back below, 2 and 0.4, cannot come from
    // a neighbouring argument.
    set_iteration_result(&iter, &obj, &resid, &elapsed, &tol, &status, &number, &ge, &he, &fe, &fa, &gt, &ht,
                         &ft, &fat, &z, &z, &z, &z, &z);
    EXPECT_EQ(record.errorMessage, "内点法の反復中です");
    EXPECT_EQ(record.iteration, 12);
    EXPECT_EQ(record.optimal, 42.0);
    EXPECT_EQ(record.hessEvalCount, 2);
    EXPECT_EQ(record.factorizationTime, 0.4);

    set_text("<<KELVO 11>> infeasible.   ");
    set_final_result(&iter, &obj, &resid, &elapsed, &tol, &status, &number, &ge, &he, &fe, &fa, &gt, &ht, &ft,
                     &fat, &z, &z, &z, &z, &z);
    EXPECT_EQ(record.errorMessage, "<<KELVO 11>> infeasible.");
}

// Where this test's preprocessing put scvr and sfr in the double work array.
constexpr int kScvr = 3, kSfr = 5;
// Unscales with the figures the test puts in the work array: with dw[3] = 2 and dw[5] = 1 an
// objective of 10 becomes 10 / 2 + 1 = 6.
int unscale_double(int*, double* objective, double* dw, double* out) {
    *out = *objective / dw[kScvr] + dw[kSfr];
    return 0;
}

TEST_F(BridgeTest, FinalHandOverUnscalesTheObjective) {
    solve_hooks().unscale_objective = unscale_double;
    CoreFinalFigures& core = fallback_core_figures();
    core.objective = 10.0;
    core.residual[0] = 1e-7;
    core.residual[1] = 3e-7;
    core.residual[2] = 2e-7;
    core.iterations = 9;
    core.tolerance = 1e-6;
    core.funcEvals = 5;
    core.funcTime = 0.5f;
    set_text("<<KELVO 0>> normal end");

    double dw[8] = {0, 0, 0, 2.0, 0, 1.0, 0, 0};
    int dlen = 8, ilen = 1, iw = 0;
    const int print = 1, status = 0, number = 0;
    const float elapsed = 2.5f;
    report_final_result(&print, &status, &number, &elapsed, &ilen, &iw, &dlen, dw);
    EXPECT_EQ(record.optimal, 6.0);
    // The largest of the three core residuals counts, wherever it stands.
    EXPECT_EQ(record.residual, 3e-7);
    EXPECT_EQ(record.iteration, 9);
    EXPECT_EQ(record.tolerance, 1e-6);
    EXPECT_EQ(record.funcEvalCount, 5);
    // 0.5 and 2.5 are exact in float, so widening them to double still allows a comparison for
    // equality.
    EXPECT_EQ(record.funcEvalTime, 0.5);
    EXPECT_EQ(record.elapsedtime, 2.5);
    EXPECT_EQ(record.errorMessage, "<<KELVO 0>> normal end");
    double f = 0.0;
    // This returns the core's own objective, still scaled, while the record holds the unscaled 6.
    get_final_objective(&f);
    EXPECT_EQ(f, 10.0);
    EXPECT_EQ(g.bodies, 0);  // output level 0

    set_output_level(1);
    report_final_result(&print, &status, &number, &elapsed, &ilen, &iw, &dlen, dw);
    EXPECT_EQ(g.bodies, 1);
    // The body needs both a print flag and an output level above 0: the first call lacked the
    // level, this one lacks the flag.
    const int noPrint = 0;
    report_final_result(&noPrint, &status, &number, &elapsed, &ilen, &iw, &dlen, dw);
    EXPECT_EQ(g.bodies, 1);
}

// RESIDUAL holds for the model: the dual residual that the output phase
// measured after undoing the cleaning's reductions counts when it is the
// larger, not the method's figure for its reduced problem alone.
TEST_F(BridgeTest, FinalResidualTakesTheOneMeasuredAfterTheReductions) {
    fallback_core_figures().residual[0] = 1e-9;
    double dw[8] = {0, 0, 0, 1.0, 0, 0, 0, 0};
    int dlen = 8, ilen = 1, iw = 0;
    const int print = 0, status = 0, number = 0;
    const float elapsed = 0.0f;
    struct Case {
        bool measured;
        double rl0, rl1, residual;
    };
    const Case cases[] = {
        {false, 0.0, 0.0, 1e-9},  // no output phase ran: the method's figure
        {true, 0.0, 1.0, 1.0},    // a multiplier lost in the restoration
        {true, 0.5, 1e-12, 1e-9}, // the method's figure is the larger
    };
    for (const Case& c : cases) {
        // Noted residuals outlast a call, so each case starts by dropping those of the case
        // before.
        clear_output_residuals();
        if (c.measured) note_output_residuals(c.rl0, c.rl1);
        report_final_result(&print, &status, &number, &elapsed, &ilen, &iw, &dlen, dw);
        // Only rl1 competes with the method's figure: in the last case rl0 = 0.5 is larger than
        // both, yet 1e-9 is expected.
        EXPECT_EQ(record.residual, c.residual) << c.rl1;
    }
    // A run without a result shows none, whatever was measured before.
    note_output_residuals(0.0, 1.0);
    const int noResult = 5;
    report_final_result(&print, &noResult, &number, &elapsed, &ilen, &iw, &dlen, dw);
    EXPECT_TRUE(std::isinf(record.residual));
}

TEST_F(BridgeTest, FinalHandOverWithoutResult) {
    solve_hooks().unscale_objective = unscale_double;
    fallback_core_figures().objective = 10.0;
    fallback_core_figures().residual[0] = 4.0;
    double dw[8] = {0, 0, 0, 2.0, 0, 1.0, 0, 0};
    int dlen = 8, ilen = 1, iw = 0;
    const int print = 1, ok = 0, noResult = 5, number = 7;
    const float elapsed = 1.0f;
    // A run with a result comes first so that the record holds 6; the run without one must then
    // leave that value alone.
    report_final_result(&print, &ok, &number, &elapsed, &ilen, &iw, &dlen, dw);
    ASSERT_EQ(record.optimal, 6.0);

    report_final_result(&print, &noResult, &number, &elapsed, &ilen, &iw, &dlen, dw);
    double f = 0.0;
    get_final_objective(&f);
    EXPECT_EQ(f, 1e50);
    EXPECT_EQ(record.errorFlag, 5);
    EXPECT_EQ(record.errorCode, 7);
    EXPECT_TRUE(std::isinf(record.residual));  // no residual to show
    EXPECT_EQ(record.optimal, 6.0);           // the record takes no objective
}

TEST_F(BridgeTest, FinalSolutionCopyOnlyWithTheKeepSwitch) {
    const double a[3] = {1.5, -2.0, 0.0}, b[2] = {7.0, 8.0};
    keep_final_solution_copy(3, a);
    EXPECT_TRUE(record.finalSolutionCopy.empty());
    record.keepFinalSolution = 1;
    keep_final_solution_copy(3, a);
    EXPECT_EQ(record.finalSolutionCopy, (std::vector<double>{1.5, -2.0, 0.0}));
    // A later copy replaces the kept one whole.
    keep_final_solution_copy(2, b);
    EXPECT_EQ(record.finalSolutionCopy, (std::vector<double>{7.0, 8.0}));
    current_result = nullptr;
    keep_final_solution_copy(3, a);
    EXPECT_EQ(record.finalSolutionCopy, (std::vector<double>{7.0, 8.0}));
}

TEST_F(BridgeTest, NoCurrentRecordIsNoFault) {
    current_result = nullptr;
    const int zero = 0, one = 1;
    // With no record to write to, the bridges must simply return, and no summary goes out either.
    set_phase_text(&zero);
    set_problem_class(&one);
    nrsetc_(&one, &zero);
    EXPECT_EQ(g.summaries, 0);
}

}  // namespace
