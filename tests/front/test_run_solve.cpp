// The solve run: one dispatcher run, the elastic cycle and the elastic
// columns built from a record.
#include "front/method_choice.h"
#include "kelvo/result_hooks.h"
#include "kelvo/solve_progress.h"
#include "solve_doubles.h"

namespace {

using namespace solvetest;
using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStdout;

class RunSolve : public SolveTest {
protected:
    void SetUp() override {
        SolveTest::SetUp();
        build({{}, {{facttest::Min, facttest::Linear}, {facttest::Lower, facttest::Linear}}});
        parameters_for(3);
    }
    kelvoResult* solve() {
        CaptureStdout();
        kelvoResult* r = run_solve();
        GetCapturedStdout();
        return r;
    }
};

TEST_F(RunSolve, FeasibleRunDispatchesOnce) {
    kelvoResult* r = solve();
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r, current_result);
    EXPECT_EQ(count("prep"), 1);
    EXPECT_EQ(elastic_state().mode, 0);
}

TEST_F(RunSolve, InfeasibleWithoutDetectionReturnsTheFirstRecord) {
    intary[86] = 0;  // iisDetect off
    rec().mncalCodes = {6};
    kelvoResult* r = solve();
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->errorMessage, "<<KELVO 11>> infeasible.");
    EXPECT_EQ(count("prep"), 1);
}

TEST_F(RunSolve, ElasticCycleStopsWhenStageZeroIsFeasible) {
    rec().mncalCodes = {6, 0};
    fallback_core_figures().objective = 1e-9;
    kelvoResult* r = solve();
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(count("prep"), 2);  // the first run and one re-run
    EXPECT_EQ(intary[22], 3);     // method forced to simplex
    EXPECT_EQ(elastic_state().stage, 0);
    // The rows were found consistent (no IIS): the first run's
    // "infeasible" is not confirmed, and the run (already scaled) ends
    // numbered.
    EXPECT_EQ(r->errorMessage, "<<KELVO 135>> infeasibility not confirmed (no IIS found).");
    EXPECT_EQ(r->errorCode, 135);
}

TEST_F(RunSolve, AnUnscaledRunWhoseInfeasibilityIsNotConfirmedSolvesAgainWithScaling) {
    parameters_for(7);
    intary[1] = 0;  // scaling off
    // The first run ends infeasible, the analysis' stage 0 finds the rows
    // consistent, the second run (scaled) solves.
    rec().mncalCodes = {6, 0};
    fallback_core_figures().objective = 1e-9;
    static std::vector<std::pair<int, int>> seen;  // method, scaling per run
    seen.clear();
    method_entries().mncal = [](MemBlock*, MemBlock*, int* err) {
        rec().calls.push_back("mncal");
        *err = pick(rec().mncalCodes, rec().mncalCalls++);
        seen.emplace_back(intary[22], intary[1]);
    };
    kelvoResult* r = solve();
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(count("prep"), 3);
    EXPECT_EQ(seen, (std::vector<std::pair<int, int>>{{7, 0}, {3, 0}, {7, 1}}));
    EXPECT_EQ(r, current_result);
    EXPECT_EQ(r->errorMessage, "");
    EXPECT_EQ(elastic_state().mode, 0);
    EXPECT_EQ(intary[1], 0);  // the setting is the user's again
}

TEST_F(RunSolve, ElasticCycleRunsEveryStageWhileInfeasible) {
    rec().mncalCodes = {6, 0};
    rec().recordKinds = {-1, 1};
    fallback_core_figures().objective = 1.0;
    kelvoResult* r = solve();
    ASSERT_NE(r, nullptr);
    // First run, stage 0, stage 1, the warm re-run (no active rows: done).
    EXPECT_EQ(count("prep"), 4);
    EXPECT_EQ(elastic_state().stage, 1);
    // Nothing kept a value for row 1: it counts as satisfied in stage 1.
    EXPECT_EQ(elastic_state().satisfied, (std::vector<int>{0, 1}));
    EXPECT_TRUE(elastic_state().colName.empty());
    EXPECT_EQ(elastic_state().warmStart, 0);
    EXPECT_EQ(basis_store(), nullptr);  // no slot of the cycle left behind
}

// The analysis' lists name row 1 as the IIS (the doubles build none).
void name_an_iis() {
    result_hooks().iis_row_flags = [](int* count) -> const int* {
        static const int rows[] = {0, 1};
        *count = 1;
        return rows;
    };
}

// What each solver run saw: its record and the warm-start flag.
std::vector<kelvoResult*> g_runRecords;
std::vector<int> g_runWarm;

TEST_F(RunSolve, ElasticCycleReachesStageTwoAfterTheWarmReRun) {
    const ResultHooks savedResultHooks = result_hooks();
    g_runRecords.clear();
    g_runWarm.clear();
    rec().mncalCodes = {6, 0};
    rec().recordKinds = {-1, 1};
    fallback_core_figures().objective = 1.0;
    method_entries().mncal = [](MemBlock*, MemBlock*, int* err) {
        rec().calls.push_back("mncal");
        *err = pick(rec().mncalCodes, rec().mncalCalls++);
        g_runRecords.push_back(current_result);
        g_runWarm.push_back(elastic_state().warmStart);
        // The warm re-run finds row 1 in the infeasible set.
        if (elastic_state().warmStart) elastic_state().active[1] = 1;
        name_an_iis();
    };
    kelvoResult* r = solve();
    ASSERT_NE(r, nullptr);
    // First run, stage 0, stage 1, the warm re-run, stage 2.
    EXPECT_EQ(count("prep"), 5);
    EXPECT_EQ(g_runWarm, (std::vector<int>{0, 0, 0, 1, 0}));
    EXPECT_EQ(elastic_state().stage, 2);
    EXPECT_EQ(elastic_state().warmStart, 0);
    // The last run's record is handed back.
    ASSERT_EQ(g_runRecords.size(), 5u);
    EXPECT_EQ(r, g_runRecords.back());
    EXPECT_EQ(r->errorMessage, "<<KELVO 11>> infeasible.");
    result_hooks() = savedResultHooks;
}

// A run by another method than the simplex keeps its record through the
// simplex re-runs of the analysis, with its own figures.
kelvoResult* g_firstRecord = nullptr;

TEST_F(RunSolve, ARunByAnotherMethodKeepsItsRecordThroughTheAnalysis) {
    parameters_for(7);
    const ResultHooks savedResultHooks = result_hooks();
    g_firstRecord = nullptr;
    rec().mncalCodes = {6, 0};
    rec().recordKinds = {-1, 1};
    fallback_core_figures().objective = 1.0;
    fallback_core_figures().iterations = 12;
    method_entries().mncal = [](MemBlock*, MemBlock*, int* err) {
        rec().calls.push_back("mncal");
        const int call = rec().mncalCalls++;
        *err = pick(rec().mncalCodes, call);
        if (call == 0) {
            g_firstRecord = current_result;
        } else {
            fallback_core_figures().iterations = 99;  // the re-runs' own
            name_an_iis();
        }
    };
    // The summary is made of the record handed back, last.
    static kelvoResult* summarised;
    summarised = nullptr;
    const SolveHooks savedHooks = solve_hooks();
    solve_hooks().output_summary = [](kelvoResult* s) { summarised = s; };
    kelvoResult* r = solve();
    solve_hooks() = savedHooks;
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(summarised, r);
    EXPECT_EQ(count("prep"), 4);  // the first run and three re-runs
    EXPECT_EQ(intary[22], 3);
    EXPECT_EQ(r, g_firstRecord);
    EXPECT_EQ(r, current_result);
    EXPECT_EQ(r->iteration, 12);
    EXPECT_EQ(r->errorMessage, "<<KELVO 11>> infeasible.");
    result_hooks() = savedResultHooks;
}

TEST_F(RunSolve, StatusTenLeavesNoRecord) {
    rec().dspslError = 1;
    EXPECT_EQ(solve(), nullptr);
    EXPECT_EQ(current_result, nullptr);
    // Elastic mode switched on in a run that then failed: no cycle.
    rec() = Recorder();
    rec().dspslError = 1;
    rec().mncalCodes = {6};
    EXPECT_EQ(solve(), nullptr);
    EXPECT_EQ(count("prep"), 1);
}

// A record with the given row kinds.
kelvoResult* record(const std::vector<int>& kinds, int dummy = 0) {
    kelvoResult* r = new kelvoResult();
    r->nVar = 4;
    r->nFnc = static_cast<int>(kinds.size());
    r->fncType = kinds;
    r->dummyObjective = dummy;
    r->minimize = 1;
    return r;
}

TEST(ElasticStage, ColumnsByRowKind) {
    reset_elastic_state();
    std::vector<int> kinds(13, 4);
    kinds[0] = -1;
    kinds[12] = 3;
    kinds[7] = 1;
    kinds[3] = 0;
    kinds[5] = 2;
    kelvoResult* r = record(kinds);
    setup_elastic_stage(0, r);
    const ElasticState& e = elastic_state();
    EXPECT_EQ(e.nConsOrg, 13);
    EXPECT_EQ(e.objectiveRow, 0);
    EXPECT_EQ(e.nRows, 13);
    EXPECT_EQ(e.colName, (std::vector<std::string>{"EU3     ", "EL3     ", "UU5     ", "LL7     ", "BU12    ",
                                                   "BL12    "}));
    EXPECT_EQ(e.colCoef, (std::vector<double>{-1.0, 1.0, -1.0, 1.0, -1.0, 1.0}));
    EXPECT_EQ(e.colRow, (std::vector<int>{3, 3, 5, 7, 12, 12}));
    EXPECT_EQ(e.nElements, 12);
    EXPECT_EQ(e.stage, 0);
    delete r;

    // Nonlinear rows and rows the clean step dropped get no columns.
    reset_elastic_state();
    elastic_state().nonlinear = std::vector<int>(13, 0);
    elastic_state().nonlinear[7] = 1;
    elastic_state().keep = std::vector<int>(13, 1);
    elastic_state().keep[12] = 0;
    r = record(kinds);
    setup_elastic_stage(0, r);
    EXPECT_EQ(elastic_state().colName, (std::vector<std::string>{"EU3     ", "EL3     ", "UU5     "}));
    delete r;
    reset_elastic_state();
}

TEST(ElasticStage, DummyObjectiveGetsANewRow) {
    reset_elastic_state();
    kelvoResult* r = record({1, 2, -1}, 1);  // the last row is the dummy objective
    setup_elastic_stage(0, r);
    EXPECT_EQ(elastic_state().nConsOrg, 2);
    EXPECT_EQ(elastic_state().objectiveRow, 2);
    EXPECT_EQ(elastic_state().nRows, 3);
    EXPECT_EQ(elastic_state().colName, (std::vector<std::string>{"LL0     ", "UU1     "}));
    delete r;
    reset_elastic_state();
}

TEST(ElasticStage, LaterStagesUseKeptValuesAndActiveRows) {
    reset_elastic_state();
    kelvoResult* r = record({-1, 1, 1, 0});
    setup_elastic_stage(0, r);
    ElasticState& e = elastic_state();
    e.kept = {0.0, 0.0, 2.0, 1e-13};  // row 1 and row 3 satisfied
    setup_elastic_stage(1, r);
    EXPECT_EQ(e.colName, (std::vector<std::string>{"LL2     "}));
    EXPECT_EQ(e.satisfied, (std::vector<int>{0, 1, 0, 1}));
    e.active = {0, 1, 1, 1};
    setup_elastic_stage(2, r);
    EXPECT_EQ(e.colName, (std::vector<std::string>{"LL2     "}));

    int done = -1;
    e.mode = 1;
    e.warmStart = 1;
    e.stage = 1;
    elastic_run_done(&done);
    EXPECT_EQ(done, 0);  // active rows remain
    e.active = {0, 0, 0, 0};
    elastic_run_done(&done);
    EXPECT_EQ(done, 1);
    e.mode = 0;
    e.stage = 5;
    elastic_run_done(&done);
    EXPECT_EQ(done, 1);  // elastic mode off
    delete r;
    reset_elastic_state();
}

TEST(ElasticStageDeath, ImpossibleStatesEndWithStatusOne) {
    reset_elastic_state();
    kelvoResult r;
    auto stage_one = [&r] {
        modeltest::stdout_to_stderr();
        setup_elastic_stage(1, &r);
    };
    EXPECT_EXIT(stage_one(), testing::ExitedWithCode(1), "Impossible, nConsOrg = 0\n");
    r.nFnc = 2;
    r.fncType = {1, 1};
    setup_elastic_stage(0, &r);
    r.nFnc = 3;
    r.fncType = {1, 1, 1};
    EXPECT_EXIT(stage_one(), testing::ExitedWithCode(1),
                "Impossible, nConsOrg = 2, r->NumFuncs\\(\\) \\+ r->DummyObjExist\\(\\) = 3\n");
    reset_elastic_state();
}

}  // namespace

// The elastic re-runs share the solve's time limit on a clock the test
// moves: every dispatcher run takes `step` seconds.
float g_now = 0.0f, g_step = 0.0f;
std::vector<int> g_limits;

class RunSolveShared : public RunSolve {
protected:
    void SetUp() override {
        RunSolve::SetUp();
        // The doubles stand for the numerical core: its figures are the fallback ones.
        solve_hooks().load_core_figures = nullptr, solve_hooks().set_core_objective = nullptr;
        g_now = 0.0f, g_limits.clear();
        run_solve_clock = [] { return g_now; };
        method_entries().mncal = [](MemBlock*, MemBlock*, int* err) {
            rec().calls.push_back("mncal");
            g_limits.push_back(intary[66]);
            g_now += g_step;
            *err = pick(rec().mncalCodes, rec().mncalCalls++);
        };
        rec().mncalCodes = {6, 0};
        rec().recordKinds = {-1, 1};
        fallback_core_figures().objective = 1.0;
        elastic_state().kept.clear();
    }
    void TearDown() override {
        run_solve_clock = timer_now;
        RunSolve::TearDown();
    }
};

TEST_F(RunSolveShared, ReRunsGetWhatRemainsOfTheLimit) {
    intary[66] = 100;
    g_step = 30.0f;
    ASSERT_NE(solve(), nullptr);
    EXPECT_EQ(g_limits, (std::vector<int>{100, 70, 40, 10}));
    EXPECT_EQ(intary[66], 100);  // the solve's own setting again
}

TEST_F(RunSolveShared, NothingLeftStopsWithTheLastRecord) {
    intary[66] = 100;
    g_step = 60.0f;
    kelvoResult* r = solve();
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(g_limits, (std::vector<int>{100, 40}));  // the first run and stage 0
    EXPECT_EQ(r, current_result);
    EXPECT_EQ(elastic_state().stage, 0);
    EXPECT_EQ(basis_store(), nullptr);
    EXPECT_EQ(intary[66], 100);
    // No limit: every stage runs whatever the clock says.
    delete current_result;  // the caller owns the record it got
    current_result = nullptr;
    intary[66] = -1;
    g_limits.clear();
    rec().mncalCalls = 0;
    ASSERT_NE(solve(), nullptr);
    EXPECT_EQ(g_limits, (std::vector<int>{-1, -1, -1, -1}));
}
