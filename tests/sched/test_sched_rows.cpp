// General rows of a scheduling model (linear rows, products of mode
// indicators and time terms) and the report of a stored schedule.
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "expr/pgvar.h"
#include "kelvo/kelvo_prm.h"
#include "kelvo/kelvo_result.h"
#include "model/bound.h"
#include "model/expression.h"
#include "model/registers.h"
#include "model/system.h"
#include "sched_fixture.h"

namespace {

using Ints = std::vector<int>;

// act[2] and act[3] may each run in a, b or c; B[j, m] the indicators.
class SchedRowsTest : public SchedModel {
public:
    // Held by pointer because they can only be built in declare(), once the data text has been
    // read, and must last until the test has expanded and converted its rows.
    Set* inner = nullptr;
    Element* j = nullptr;
    Activity* act = nullptr;
    Variable* B = nullptr;
    Element* m = nullptr;
    SchedCandidates cands;

    void declare() {
        // The data must come first, as the sets below are looked up in it by name. w has entries
        // for [2 a] and [3 b] only, so a sum weighted by it over all six (j, m) pairs keeps two
        // non-zero terms.
        data("Job = 1 2 3 4 ; Inner = 2 3 ; Mode = a b c ; JobMode = [2] a b c [3] a b c ; Res = R ;"
             " Offset = 0 1 2 ; Time = 0 1 2 3 4 5 6 7 8 9 ;"
             " req = [a R 1] 1 [b R 2] 2 [c R 1] 3 ; cap = [R 0] 4 [R 1] 4 [R 2] 4 [R 3] 4 ;"
             " modeOf = [a] a [b] b [c] c ; w = [2 a] 2 [3 b] 5 ; k2 = 2 ; k3 = 3 ; k6 = 6 ; k9 = 9 ; k20 = 20 ;");
        inner = new Set(set("Inner"));
        Set mode = set("Mode"), res = set("Res"), off = set("Offset"), time = set("Time");
        j = new Element(element(*inner, "j"));
        m = new Element(element(mode, "m"));
        Set jobMode = indexed_set("JobMode", *j);
        resources(*m, element(res, "r"), element(off, "d"), element(time, "t"));
        act = new Activity(ArgumentList(bind(keywords().name, "act"), bind(keywords().index, *j),
                                        bind(keywords().mode, jobMode[*j])));
        SourceActivity source;
        SinkActivity sink;
        Parameter modeOf(ArgumentList(bind(keywords().name, "modeOf"), bind(keywords().index, *m)));
        B = new Boolean(ArgumentList(bind(keywords().name, "B"), bind(keywords().index, (*j, *m))), (*act)[*j],
                        modeOf[*m]);
    }
    // Expands the rows entered so far and runs the validation's steps up to
    // the candidates.
    SchedulingProblemData* build() {
        // Tests enter their rows before calling this, because the expansion works on what has been
        // entered so far. The system is expanded before the scheduling model, and the indicators
        // are built before the candidates. The candidates land in cands, which the fixture frees
        // in TearDown.
        System* sys = current_system();
        processEEqs();
        saveGlobals(sys);
        sys->expand("system", 0);
        SchedulingProblemData* s = expand();
        s->buildModeIndicators();
        s->buildModeCandidates(cands);
        return s;
    }
    void TearDown() override {
        // Goes back through the objects in reverse order of creation, and leaves the base class's
        // TearDown until last.
        SchedulingProblemData::freeCandidates(cands);
        delete B;
        delete act;
        delete m;
        delete j;
        delete inner;
        SchedModel::TearDown();
    }
    // A number of the data as an expression.
    static Parameter num(const char* name) { return Parameter(ArgumentList(bind(keywords().name, name))); }
    Parameter weights() {
        return Parameter(ArgumentList(bind(keywords().name, "w"), bind(keywords().index, (*j, *m))));
    }
};

TEST_F(SchedRowsTest, LinearRowsTermsSensesAndConstants) {
    declare();
    // per j: start[j] - end[j] + 2 <= 6 ; 2 B[2,a] + 5 B[3,b] >= 1 ;
    // 1 <= start[2] + start[3] ; start[2] + start[3] <= 9
    (void)((*act)[*j].startTime[*j] - act->endTime[*j] + num("k2") <= num("k6"));
    (void)(1.0 <= sum(weights()[(*j, *m)] * (*B)[(*j, *m)], (*j, *m)));
    // One expression serves two statements, which become two separate rows, a lower and an upper
    // one.
    Expression both = sum(act->startTime[*j], *j);
    (void)(1.0 <= both);
    (void)(both <= num("k9"));
    SchedulingProblemData* s = build();
    // Taken before the conversion because buildLinearRows itself raises the soft count, here by
    // one for each of the five rows.
    const int soft = s->nSoftConstraints;
    SchedLinearRows rows;
    s->buildLinearRows(0, current_system(), cands, rows);
    System* sys = current_system();
    // The difference gives a row for j = 2 and one for j = 3, the indicator sum gives one and the
    // shared sum two: 2 + 1 + 2 = 5.
    ASSERT_EQ(sys->NumFuncs(), 5);
    EXPECT_EQ(rows.nModelRows, 5);
    EXPECT_EQ(s->nSoftConstraints, soft + 5);
    ASSERT_EQ(rows.termStart.size(), rows.row.size() + 1);
    // Terms are delimited per converted row r, right-hand sides per model row f. Both arrays hold
    // one extra closing entry, hence 6 for five model rows.
    ASSERT_EQ(rows.rhsStart.size(), 6u);
    // Each row found by its terms.
    int diffRows = 0, indicatorRows = 0, sumRows = 0;
    std::vector<int> sumSides;
    for (int r = 0; r < rows.count(); ++r) {
        // row[] leads from r to f. Terms and hasIndicator are read with r, sense and rhs with f;
        // mixing them up would read another row's data.
        const int f = rows.row[r];
        Ints codes, acts, coefs, modes;
        for (int k = rows.termStart[r]; k < rows.termStart[r + 1]; ++k) {
            // Terms with coefficient 0 may be present, so they are left out before the count of
            // two is checked.
            if (rows.termCoef[k] == 0) continue;
            codes.push_back(rows.termCode[k]);
            acts.push_back(rows.termActivity[k]);
            coefs.push_back(rows.termCoef[k]);
            modes.push_back(rows.termMode[k]);
        }
        const Ints rhs(rows.rhs.begin() + rows.rhsStart[f], rows.rhs.begin() + rows.rhsStart[f + 1]);
        ASSERT_EQ(codes.size(), 2u);
        // The order of the rows is left open, so the term codes tell them apart: 1 is an
        // indicator, 2 a start time, 3 an end time. Mixed codes mean the difference row.
        if (codes[0] != codes[1]) {
            ++diffRows;
            EXPECT_EQ(rows.sense[f], -1);
            EXPECT_EQ(rhs, Ints({4}));  // 6 less the constant 2
            EXPECT_EQ(rows.hasIndicator[r], 0);
            EXPECT_EQ(acts[0], acts[1]);
            for (size_t k = 0; k < 2; ++k) {
                // A time term carries -2 as its mode, where an indicator carries a mode number
                // counted from 0.
                EXPECT_EQ(modes[k], -2);
                EXPECT_EQ(coefs[k], codes[k] == 2 ? 1 : -1);
            }
        } else if (codes[0] == 1) {
            ++indicatorRows;
            EXPECT_EQ(rows.sense[f], 1);
            EXPECT_EQ(rhs, Ints({1}));
            EXPECT_EQ(rows.hasIndicator[r], 1);
            // B[2,a]: activity 1, mode 0, coefficient 2; B[3,b]: activity 2, mode 1, 5.
            for (size_t k = 0; k < 2; ++k) {
                EXPECT_EQ(coefs[k], acts[k] == 1 ? 2 : 5);
                EXPECT_EQ(modes[k], acts[k] == 1 ? 0 : 1);
            }
        } else {
            ++sumRows;
            EXPECT_EQ(codes, Ints({2, 2}));
            ASSERT_EQ(rhs.size(), 1u);
            // Sense times right-hand side gives one signed number per row: "at most 9" is -1 * 9 =
            // -9, "at least 1" is 1 * 1 = 1.
            sumSides.push_back(rows.sense[f] * rhs[0]);
        }
    }
    EXPECT_EQ(diffRows, 2);
    EXPECT_EQ(indicatorRows, 1);
    EXPECT_EQ(sumRows, 2);
    std::sort(sumSides.begin(), sumSides.end());
    EXPECT_EQ(sumSides, Ints({-9, 1}));  // at least 1, at most 9
}

TEST_F(SchedRowsTest, EngineOneAddsTwoHardRowsPerFixedTime) {
    declare();
    (void)((*act)[*j].startTime[*j] - act->endTime[*j] <= num("k6"));
    SchedulingProblemData* s = build();
    // Index 1 is act[2], after the source at 0. The fixing is set after build() because
    // buildLinearRows reads it from the variable; the negative weight makes it hard.
    s->endVars[1]->schedFixed = 1;
    s->endVars[1]->fixWeight = -1.0;
    s->endVars[1]->setValue(7.0);
    SchedLinearRows rows;
    const int nf = current_system()->NumFuncs();
    s->buildLinearRows(1, current_system(), cands, rows);
    EXPECT_EQ(rows.nModelRows, nf + 2);
    ASSERT_GE(rows.count(), 2);
    // The added rows stand at the end, so everything from termStart[r] on is their four terms, two
    // per row.
    const int r = rows.count() - 2;
    EXPECT_EQ(rows.row[r], nf);
    EXPECT_EQ(rows.row[r + 1], nf + 1);
    const int k = rows.termStart[r];
    // source.end - act.end <= -7 ; act.end - source.end <= 7
    EXPECT_EQ(Ints(rows.termActivity.begin() + k, rows.termActivity.end()), Ints({0, 1, 1, 0}));
    EXPECT_EQ(Ints(rows.termCode.begin() + k, rows.termCode.end()), Ints({3, 3, 3, 3}));
    EXPECT_EQ(Ints(rows.termCoef.begin() + k, rows.termCoef.end()), Ints({1, -1, 1, -1}));
    EXPECT_EQ(Ints(rows.termMode.begin() + k, rows.termMode.end()), Ints({-2, -2, -2, -2}));
    // Both rows are "at most" rows. With the source ending at 0, the first says act.end >= 7 and
    // the second act.end <= 7, which together pin the end to 7.
    EXPECT_EQ(rows.sense[nf], -1);
    EXPECT_EQ(rows.sense[nf + 1], -1);
    EXPECT_EQ(rows.rhs[rows.rhsStart[nf]], -7);
    EXPECT_EQ(rows.rhs[rows.rhsStart[nf + 1]], 7);
}

TEST_F(SchedRowsTest, RowsThatCannotBeConverted) {
    declare();
    // Entering the row, expanding and converting all stand inside the lambda, so the whole chain
    // is covered. The sum is over the activities themselves, not over one of their times.
    EXPECT_FATAL_TEXT(([&] {
                          (void)(sum((*act)[*j], *j) <= num("k3"));
                          SchedulingProblemData* s = build();
                          SchedLinearRows rows;
                          s->buildLinearRows(0, current_system(), cands, rows);
                      })(),
                      "一般の制約式に Activity は用いられません.");
    // Here the objective is at fault, not a constraint: a sum of start times is neither a
    // completion time nor a tardiness.
    EXPECT_FATAL_TEXT(([&] {
                          Objective o("o", 0);
                          o = sum(act->startTime[*j], *j);
                          SchedulingProblemData* s = build();
                          SchedLinearRows rows;
                          s->buildLinearRows(0, current_system(), cands, rows);
                      })(),
                      "completionTime, tardiness 以外は Objective に設定する事は出来ません.");
}

TEST_F(SchedRowsTest, ProductsOfIndicatorsAndTimes) {
    declare();
    // 2 B[2,a] start[2] + 5 B[3,b] start[3] <= 20
    (void)(sum(weights()[(*j, *m)] * (*B)[(*j, *m)] * act->startTime[*j], (*j, *m)) <= num("k20"));
    SchedulingProblemData* s = build();
    SchedProductRows p;
    s->buildProductRows(current_system(), p);
    ASSERT_EQ(p.count(), 1);
    // Row 0 owns the terms from 0 up to 2, the same start-array layout as in the linear rows.
    ASSERT_EQ(p.start, Ints({0, 2}));
    for (int k = 0; k < 2; ++k) {
        // One entry holds both factors: the code says start time, as in the linear rows, and the
        // mode names the indicator's mode where a plain time term would have -2. The order of the
        // two terms is left open, so they are matched by activity.
        EXPECT_EQ(p.code[k], 2);
        EXPECT_EQ(p.coef[k], p.activity[k] == 1 ? 2 : 5);
        EXPECT_EQ(p.mode[k], p.activity[k] == 1 ? 0 : 1);
    }
}

TEST_F(SchedRowsTest, ReportOfAStoredSchedule) {
    declare();
    (void)((*act)[*j].startTime[*j] - act->endTime[*j] <= num("k6"));
    (void)(2.0 <= act->startTime[*j]);  // bounds on the start times
    SchedulingProblemData* s = build();
    // Modes: act[2] in c, act[3] in a; the first and last in the dummy mode.
    const int modes[4] = {-1, 2, 0, -1};
    // Entries follow the activity order source, act[2], act[3], sink, and fit together as start +
    // process time = end: 2 + 2 = 4 and 4 + 3 = 7.
    const int starts[4] = {0, 2, 4, 7}, ends[4] = {0, 4, 7, 7}, proc[4] = {0, 2, 3, 0}, pos[4] = {0, 1, 2, 3};
    s->storeModes(modes);
    s->storeStartTimes(starts);
    s->storeEndTimes(ends);
    s->storeProcessTimes(proc);
    s->storeOrderPositions(pos);
    System* sys = current_system();
    // The parameter is global, so it is put back right after the report, before an ASSERT can
    // leave the test early.
    const double savedDefault = g_kelvoPrm.defaultConstraintWeight;
    g_kelvoPrm.defaultConstraintWeight = -1.0;
    kelvoResult r;
    r.setScheduleCounts(2, 3, 1, 0, 0, sys->NumFuncs(), 11, 0);
    // The empty list means no row has a recorded weight, so the default of -1 set above is what
    // the weights below must show.
    s->reportResult(sys, {}, &r);
    g_kelvoPrm.defaultConstraintWeight = savedDefault;
    ASSERT_EQ(r.nVar, 4);
    EXPECT_EQ(r.varName[1], s->activityVars[1]->getName());
    // For activities the lower and upper fields carry the stored start and end times.
    EXPECT_EQ(r.varLower, (std::vector<double>{0, 2, 4, 7}));
    EXPECT_EQ(r.varUpper, (std::vector<double>{0, 4, 7, 7}));
    EXPECT_EQ(r.activityModeName, (std::vector<std::string>{"\"DummyMode\"", "\"c\"", "\"a\"", "\"DummyMode\""}));
    ASSERT_EQ(r.nFnc, sys->NumFuncs());
    ASSERT_GE(r.nFnc, 1);
    // start[2] - end[2] = 2 - 4 at the schedule; upper bound only, weight
    // from the default.
    EXPECT_EQ(r.fncValue[0], -2.0);
    EXPECT_EQ(r.fncType[0], 2);
    EXPECT_EQ(r.fncDual[0], -1.0);
    EXPECT_EQ(r.fncName[0], sys->getFuncName(0));
    // The two start-time bounds: lower only.
    ASSERT_EQ(r.scheduleRowCount, 2);
    for (int k = 0; k < 2; ++k) {
        EXPECT_EQ(r.scheduleRowType[k], 1);
        EXPECT_EQ(r.scheduleRowLower[k], 2.0);
        EXPECT_EQ(r.scheduleRowWeight[k], -1.0);
    }
    EXPECT_NE(r.scheduleRowName[0].find("startTime"), std::string::npos);
}

TEST(SchedReportCode, BoundKinds) {
    // Kinds 0 and 1 are one-sided and give 1 for lower only, 2 for upper only, the same codes the
    // stored-schedule test reads from the record.
    EXPECT_EQ(SchedulingProblemData::reportCode(Bound(0, 1, 0), "x"), 1);
    EXPECT_EQ(SchedulingProblemData::reportCode(Bound(1, 1, 0), "x"), 2);
    EXPECT_EQ(SchedulingProblemData::reportCode(Bound(2, 1, 3), "x"), 3);
    // A two-sided bound whose limits coincide is an equality and gives 0 like kind 3; with limits
    // 1 and 3 it stays a range, code 3.
    EXPECT_EQ(SchedulingProblemData::reportCode(Bound(2, 3, 3), "x"), 0);
    EXPECT_EQ(SchedulingProblemData::reportCode(Bound(3, 3, 3), "x"), 0);
    EXPECT_EQ(SchedulingProblemData::reportCode(Bound(4, 0, 0), "x"), 4);
    // The second argument is used for the message only: the row's name appears in the text when
    // the kind cannot be handled.
    EXPECT_FATAL_TEXT(SchedulingProblemData::reportCode(Bound(7, 0, 0), "row1"), "制約row1は rcpsp では扱う事は出来ません.");
}

}  // namespace
