// The last check of a schedule: a small problem as the validation hands it
// to the engines, its right schedule, and one corruption per constraint
// kind, each failing by its name; the final report of either engine turns
// a failed check into message 131.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "kelvo/kelvo_result.h"
#include "sched/sched_answer_check.h"
#include "sched/sched_report.h"

namespace {

// Activities 0 (source) and 3 (sink) in the dummy mode; activity 1 in mode
// 10 (3 units, 2 of resource 0 each); activity 2 in mode 20 (2 units, 1 of
// resource 0) or 21 (1 unit, 3 of it). Resource 0 holds 3 over 10 units,
// hard. Precedences source -> 1, source -> 2, 1 -> sink, 2 -> sink and
// 1 -> 2 with lag -1 (2 may start one unit before 1 ends). A hard row of
// one term: the completion of 2 at most 6. A hard general row (a
// non-renewable limit): 1 for activity 1 in mode 10 plus 5 for activity 2
// in mode 21, at most 4. The objective: the sink's completion.
struct Problem {
    std::vector<int> candidateStart = {0, 0, 1, 3, 3};
    std::vector<int> candidateModes = {10, 20, 21};
    SchedArrays a;
    Problem() {
        SchedModeRows& m = a.modes;
        m.nModes = 3;
        m.modeIds = {-1, 10, 20, 21};
        m.modeDurations = {0, 3, 2, 1};
        m.modeFirstGroup = {0, 0, 1, 2, 3};
        m.groupResource = {0, 0, 0};
        // Amounts at offsets 0 .. duration (offset 0 unused).
        m.groupFirstAmount = {0, 4, 7, 9};
        m.groupAmounts = {0, 2, 2, 2, 0, 1, 1, 0, 3};
        SchedCapacityRows& c = a.caps;
        c.nResources = 1;
        c.horizon = 10;
        c.capacityResource = {0};
        c.capacityRowStart = {0, 10};
        c.capacityValues.assign(10, 3);
        c.capacityWeights = {-2};
        a.cands.nActivities = 4;
        a.cands.candidateStart = candidateStart.data();
        a.cands.candidateModes = candidateModes.data();
        a.objectiveActivity = 3;
        a.rel.precedencePred = {0, 0, 1, 2, 1};
        a.rel.precedenceSucc = {1, 2, 3, 3, 2};
        a.rel.precedenceLag = {kNoLag, kNoLag, kNoLag, kNoLag, -1};
        a.fix.add(2, -2, 3, -1, -1, 6);
        SchedLinearRows& l = a.lin;
        l.nModelRows = 1;
        l.row = {0};
        l.termStart = {0, 2};
        l.hasIndicator = {0};
        l.termActivity = {1, 2};
        l.termMode = {10, 21};
        l.termCode = {1, 1};
        l.termCoef = {1, 5};
        l.sense = {-1};
        l.rhsStart = {0, 1};
        l.rhs = {4};
        a.generalWeights = {-1};
    }
    // The validation's arrays own no candidate arrays here.
    ~Problem() { a.cands = SchedCandidates(); }
};

SchedAnswerSchedule right_schedule() {
    SchedAnswerSchedule s;
    s.mode = {-1, 10, 20, -1};
    s.start = {0, 0, 2, 4};
    s.end = {0, 3, 4, 4};
    s.value = 4;
    return s;
}

TEST(SchedAnswerCheck, EachBrokenConstraintFailsByItsName) {
    Problem pr;
    const SchedAnswerProblem p = sched_answer_problem(pr.a);
    EXPECT_TRUE(sched_check_answer(p, right_schedule(), true).ok);

    struct Case {
        const char* name;
        std::function<void(SchedAnswerSchedule&)> spoil;
        const char* what;
        int index;
    };
    const Case cases[] = {
        {"mode outside the candidates", [](auto& s) { s.mode[2] = 10; s.end[2] = 5; }, "mode", 2},
        {"shorter than its mode", [](auto& s) { s.end[1] = 2; }, "duration", 1},
        {"start before the lag allows", [](auto& s) { s.start[2] = 1, s.end[2] = 3; }, "precedence", 4},
        {"sink before its predecessor ends", [](auto& s) { s.start[2] = 3, s.end[2] = 5; }, "precedence", 3},
        {"renewable use above capacity", [](auto& s) { s.mode[2] = 21, s.end[2] = 3; }, "resource", 0},
        {"non-renewable limit", [](auto& s) { s.mode[2] = 21, s.start[2] = 3; }, "row", 1},
        {"row of one term",
         [](auto& s) { s.start[2] = 5, s.end[2] = 7, s.start[3] = s.end[3] = 7, s.value = 7; }, "row", 0},
        {"makespan", [](auto& s) { s.value = 5; }, "makespan", 3},
    };
    for (const Case& c : cases) {
        SchedAnswerSchedule s = right_schedule();
        c.spoil(s);
        const SchedAnswerCheck k = sched_check_answer(p, s, true);
        EXPECT_FALSE(k.ok) << c.name;
        EXPECT_EQ(k.what, c.what) << c.name;
        EXPECT_EQ(k.index, c.index) << c.name;
    }
    // The resource's failure names the time unit and both figures.
    SchedAnswerSchedule s = right_schedule();
    s.mode[2] = 21, s.end[2] = 3;
    const SchedAnswerCheck k = sched_check_answer(p, s, true);
    EXPECT_EQ(k.time, 2);
    EXPECT_EQ(sched_answer_check_text(k), "answer check failed: resource 1 uses 5 > capacity 3 at time 2.");
    // A value that is not the makespan (due dates weigh in) is not compared.
    s = right_schedule();
    s.value = 9;
    EXPECT_TRUE(sched_check_answer(p, s, false).ok);
}

// Soft capacities and soft rows are the penalty's: a schedule over them
// passes.
TEST(SchedAnswerCheck, SoftLimitsAreNotRefused) {
    Problem pr;
    pr.a.caps.capacityWeights.assign(10, -1);
    pr.a.caps.capacityWeights[2] = 1000;
    pr.a.generalWeights = {1000};
    SchedAnswerSchedule s = right_schedule();
    s.mode[2] = 21, s.end[2] = 3;
    EXPECT_TRUE(sched_check_answer(sched_answer_problem(pr.a), s, true).ok);
    // The same overuse one unit later meets a hard unit.
    s.start[2] = 3, s.end[2] = 4;
    pr.a.caps.capacityValues[3] = 2;
    const SchedAnswerCheck k = sched_check_answer(sched_answer_problem(pr.a), s, true);
    EXPECT_FALSE(k.ok);
    EXPECT_EQ(k.what, "resource");
    EXPECT_EQ(k.time, 3);
}

class SchedFinalCheck : public testing::Test {
protected:
    void SetUp() override {
        saved_ = current_result;
        current_result = &r;
    }
    void TearDown() override {
        sched_forget_answer();
        current_result = saved_;
    }
    kelvoResult r;

private:
    kelvoResult* saved_ = nullptr;
};

// The engines keep the problem as they load it and the schedule as they
// hand it back; their final report then ends a broken schedule with
// message 131, a right one normally.
TEST_F(SchedFinalCheck, BrokenScheduleEndsWithMessage131) {
    Problem pr;
    SchedAnswerSchedule s = right_schedule();
    s.mode[2] = 21, s.end[2] = 3;
    sched_keep_answer_problem(pr.a, true);
    sched_keep_answer_schedule(s.mode.data(), s.start.data(), s.end.data(), s.value);
    sched_report_final(2, 100, 0.0, 1.0, s.value);
    EXPECT_STREQ(r.terminateReason, "End_by_Iteration_limit");
    EXPECT_EQ(r.errorCode, 131);
    EXPECT_EQ(r.errorMessage, "<<KELVO 131>> answer check failed: resource 1 uses 5 > capacity 3 at time 2.");

    // Checked once: the next report has nothing kept to measure.
    kelvoResult fresh;
    current_result = &fresh;
    sched_report_final(2, 100, 0.0, 1.0, s.value);
    EXPECT_FALSE(fresh.hasMessage());
    current_result = &r;

    s = right_schedule();
    sched_keep_answer_problem(pr.a, true);
    sched_keep_answer_schedule(s.mode.data(), s.start.data(), s.end.data(), s.value);
    r.setMessage("");
    sched_report_final(1, 100, 0.0, 1.0, s.value);
    EXPECT_FALSE(r.hasMessage()) << r.errorMessage;
    EXPECT_EQ(r.optimal, 4.0);
}

// A message the engine already gives (a broken soft non-renewable limit)
// stays the run's.
TEST_F(SchedFinalCheck, EngineMessageStaysFirst) {
    Problem pr;
    SchedAnswerSchedule s = right_schedule();
    s.value = 7;
    sched_keep_answer_problem(pr.a, true);
    sched_keep_answer_schedule(s.mode.data(), s.start.data(), s.end.data(), s.value);
    sched_report_final_broken(2, 10, 0.0, 1.0, s.value, "<<KELVO 67>> limit", 67);
    EXPECT_EQ(r.errorCode, 67);
    EXPECT_EQ(r.errorMessage, "<<KELVO 67>> limit");
}

}  // namespace
