// The validation of a scheduling model: the objective's place and weight,
// the weights of general rows, the order of its steps, the progress frame
// of the relation steps and the routes of the two engines.
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "expr/pgvar.h"
#include "kelvo/kelvo_prm.h"
#include "model/expression.h"
#include "model/registers.h"
#include "model/system.h"
#include "sched_fixture.h"

namespace {

using Ints = std::vector<int>;

class SchedValidate : public SchedModel {
public:
    void SetUp() override {
        SchedModel::SetUp();
        savedPrm_ = g_kelvoPrm;
    }
    void TearDown() override {
        g_kelvoPrm = savedPrm_;
        SchedModel::TearDown();
    }
    // The small model: act[2] in a or b, act[3] in c, one resource R over
    // 4 time units; options add an objective, a row, relations.
    struct Options {
        bool objective = false;
        bool row = false;
        bool precedence = false;
        bool immediate = false;
        bool uncoveredResource = false;
        bool modeOrder = false;
        bool contradiction = false;  // source -> sink and sink -> source
    };
    void declare(const Options& o) {
        std::string text = kSmallData;
        if (o.uncoveredResource) {
            // Q is required but has no capacity.
            text += " ReqRes = R Q ;";
            text.replace(text.find("[c R 1] 3"), 9, "[c R 1] 3 [c Q 1] 1");
        }
        data(text + " k1 = 1 ; pm = [2] 1 [3] -1 ;");
        Set inner = set("Inner"), mode = set("Mode"), res = set("Res"), off = set("Offset"), time = set("Time");
        Element j = element(inner, "j");
        Set jobMode = indexed_set("JobMode", j);
        Set reqRes = o.uncoveredResource ? set("ReqRes") : res;
        const Element capR = element(res, "r");
        resources(element(mode, "m"), element(reqRes, "q"), element(off, "d"), element(time, "t"),
                  &capR);
        Activity act(ArgumentList(bind(keywords().name, "act"), bind(keywords().index, j),
                                  bind(keywords().mode, jobMode[j])));
        SourceActivity source;
        SinkActivity sink;
        if (o.objective) CompletionTime(ArgumentList(bind(keywords().name, "span")), sink);
        if (o.precedence || o.contradiction) Precedence(source, sink);
        if (o.contradiction) Precedence(sink, source);
        if (o.modeOrder) ModeOrder(source, sink);
        if (o.immediate) {
            const char* r = "R";
            ImmediatePrecedence(source, sink, RelationIndex(), nullptr, r);
        }
        if (o.row) {
            // start[2] - start[3] <= 1
            Parameter k1(ArgumentList(bind(keywords().name, "k1")));
            Parameter pm(ArgumentList(bind(keywords().name, "pm"), bind(keywords().index, j)));
            (void)(sum(pm[j] * act.startTime[j], j) <= k1);
            System* sys = current_system();
            processEEqs();
            saveGlobals(sys);
            sys->expand("system", 0);
        }
    }
    static std::string captured(const std::function<void()>& f) {
        testing::internal::CaptureStdout();
        f();
        return testing::internal::GetCapturedStdout();
    }
    kelvoPrm savedPrm_;
};

TEST_F(SchedValidate, ObjectivePlaceAndWeight) {
    Options o;
    o.objective = true;
    declare(o);
    SchedulingProblemData* s = scheduling_model();
    // 2.7: warning 308, weight 2; the objective is the sink's completion.
    g_kelvoPrm.defaultObjectiveWeight = 2.7;
    SchedArrays a;
    const std::string out = captured([&] { s->validate(0, 1, {}, a); });
    EXPECT_NE(out.find("警告: 目的関数(最後の作業の完了時刻最小化) に与えられた重みに実数のものがあります"),
              std::string::npos)
        << out;
    EXPECT_EQ(a.objectiveIntWeight, 2);
    EXPECT_EQ(a.objectiveActivity, 3);
    SchedulingProblemData::freeArrays(a);
    g_kelvoPrm.defaultObjectiveWeight = 0.0;
    EXPECT_FATAL_TEXT(s->validate(0, 1, {}, a), "目的関数(最後の作業の完了時刻最小化)は hard 制約として扱う事は出来ません");
}

TEST_F(SchedValidate, WithoutObjectiveOrRowsWarns312) {
    declare(Options());
    SchedulingProblemData* s = scheduling_model();
    g_kelvoPrm.defaultObjectiveWeight = 3.9;
    SchedArrays a;
    std::string out = captured([&] { s->validate(0, 1, {}, a); });
    EXPECT_EQ(out.find("目的関数(最後の作業の完了時刻最小化) に与えられた重み"), std::string::npos) << out;
    EXPECT_NE(out.find("警告: rcpsp において目的関数も一般の制約式も定義されていません."), std::string::npos) << out;
    EXPECT_EQ(a.objectiveActivity, -1);
    EXPECT_EQ(a.objectiveIntWeight, 3);
    // The places are filled all the same.
    EXPECT_EQ(a.cands.nActivities, 4);
    EXPECT_EQ(a.modes.nModes, 3);
    EXPECT_EQ(a.caps.nResources, 1);
    SchedulingProblemData::freeArrays(a);
    // Level 0 leaves the warning out and takes the route from marvekFlag.
    out = captured([&] { s->validate(0, 0, {}, a); });
    EXPECT_EQ(out.find("警告: rcpsp において"), std::string::npos) << out;
    SchedulingProblemData::freeArrays(a);
}

TEST_F(SchedValidate, WeightsOfGeneralRows) {
    Options o;
    o.row = true;
    declare(o);
    SchedulingProblemData* s = scheduling_model();
    ASSERT_EQ(current_system()->NumFuncs(), 1);
    struct Case {
        std::vector<double> recorded;
        int entry;
        bool warning;
    };
    // The due-date route takes hard rows; 0.4 and no recorded weight both
    // become the default (-1).
    const Case cases[] = {{{0.4}, -1, true}, {{-1.5}, -1, false}, {{}, -1, false}, {{7.0}, 7, false}};
    for (const Case& c : cases) {
        SchedArrays a;
        const std::string out = captured([&] { s->validate(1, 1, c.recorded, a); });
        EXPECT_EQ(out.find("に与えられた重みに実数のものがあります") != std::string::npos, c.warning) << out;
        ASSERT_EQ(a.generalWeights.size(), 1u);
        EXPECT_EQ(a.generalWeights[0], c.entry);
        EXPECT_EQ(a.lin.nModelRows, 1);
        SchedulingProblemData::freeArrays(a);
    }
}

TEST_F(SchedValidate, FirstFaultEndsTheRun) {
    // A requirement on a resource without capacity, and an objective weight
    // of 0 that a later step would refuse: only the first is reported.
    Options o;
    o.objective = true;
    o.uncoveredResource = true;
    declare(o);
    g_kelvoPrm.defaultObjectiveWeight = 0.0;
    SchedArrays a;
    // Step 3 finds the first; the objective's weight (step 14) would be
    // refused had it run first.
    EXPECT_FATAL_TEXT(scheduling_model()->validate(0, 1, {}, a), "ResourceRequire で定義されている資源\"Q\"が");
}

TEST_F(SchedValidate, ModeOrderOnTheDueDateRouteAfterThePrecedences) {
    Options o;
    o.modeOrder = true;
    declare(o);
    SchedArrays a;
    EXPECT_FATAL_TEXT(scheduling_model()->validate(1, 1, {}, a), "納期最小化時は modeOrder 制約を定義出来ません");
}

TEST_F(SchedValidate, PrecedenceFaultsComeBeforeTheModeOrderCheck) {
    Options o;
    o.modeOrder = true;
    o.contradiction = true;
    declare(o);
    SchedArrays a;
    EXPECT_FATAL_TEXT(scheduling_model()->validate(1, 1, {}, a), "先行制約の先行関係に矛盾があります.");
}

TEST_F(SchedValidate, HardFixingChangesPlacesOnlyOnTheRcpspRoute) {
    declare(Options());
    SchedulingProblemData* s = scheduling_model();
    SchedArrays plain;
    captured([&] { s->validate(0, 1, {}, plain); });
    // Fix act[2]'s start hard at 1, then validate on both routes.
    PGVar* start = nullptr;
    for (int engine : {0, 1}) {
        SchedArrays a;
        captured([&] {
            s->validate(engine, 1, {}, a);
            SchedulingProblemData::freeArrays(a);
            start = s->startVars[1];
            start->schedFixed = 1;
            start->fixWeight = -1.0;
            start->setValue(1.0);
            s->validate(engine, 1, {}, a);
        });
        if (engine == 0) {
            // Two candidates of act[2] got modes of their own (numbered after
            // the dummy mode), one fixing resource.
            EXPECT_EQ(a.modes.nModes, plain.modes.nModes + 3);
            EXPECT_EQ(a.caps.nResources, plain.caps.nResources + 1);
            EXPECT_EQ(a.modes.modeIds.size(), plain.modes.modeIds.size() + 2);
            EXPECT_EQ(a.caps.capacityWeights.size(), plain.caps.capacityWeights.size() + 1);
            // The fixing resource: 1 at time 1 only, the added units too hold nothing.
            const SchedCapacityRows& c = a.caps;
            const int last = static_cast<int>(c.capacityResource.size()) - 1;
            std::vector<int> row(c.capacityValues.begin() + c.capacityRowStart[last],
                                 c.capacityValues.begin() + c.capacityRowStart[last + 1]);
            ASSERT_EQ(static_cast<int>(row.size()), c.horizon);
            for (int t = 0; t < c.horizon; ++t) EXPECT_EQ(row[static_cast<size_t>(t)], t == 1 ? 1 : 0) << t;
        } else {
            EXPECT_EQ(a.modes.nModes, plain.modes.nModes);
            EXPECT_EQ(a.caps.nResources, plain.caps.nResources);
            EXPECT_EQ(a.modes.modeIds, plain.modes.modeIds);
        }
        EXPECT_EQ(a.caps.horizon, plain.caps.horizon);
        SchedulingProblemData::freeArrays(a);
        start->schedFixed = 0;
    }
    SchedulingProblemData::freeArrays(plain);
}

TEST_F(SchedValidate, RelationStepsCountOnFromTheEquationList) {
    Options o;
    o.precedence = true;
    o.immediate = true;
    o.row = true;
    declare(o);
    SchedulingProblemData* s = scheduling_model();
    const int c = static_cast<int>(current_system()->equations.capacity);
    ASSERT_GT(c, 0);
    SchedArrays a;
    captured([&] { s->validate(0, 0, {5.0}, a); });
    EXPECT_EQ(s->relationProgressTotal, c + 2);
    EXPECT_EQ(s->relationStep, c + 1);  // the two declarations announced c and c + 1
    EXPECT_EQ(a.rel.precedencePred, Ints({0}));
    EXPECT_EQ(a.rel.immediatePred, Ints({0}));
    SchedulingProblemData::freeArrays(a);
}

TEST_F(SchedValidate, ValidatingTwiceGivesTheSamePlaces) {
    Options o;
    o.objective = true;
    o.precedence = true;
    declare(o);
    SchedulingProblemData* s = scheduling_model();
    SchedArrays a, b;
    captured([&] {
        s->validate(0, 1, {}, a);
        s->validate(0, 1, {}, b);
    });
    EXPECT_EQ(a.modes.modeIds, b.modes.modeIds);
    EXPECT_EQ(a.modes.groupAmounts, b.modes.groupAmounts);
    EXPECT_EQ(a.caps.capacityValues, b.caps.capacityValues);
    EXPECT_EQ(a.caps.horizon, b.caps.horizon);
    EXPECT_EQ(a.rel.precedencePred, b.rel.precedencePred);
    EXPECT_EQ(a.objectiveActivity, b.objectiveActivity);
    const int n = a.cands.nActivities;
    ASSERT_EQ(n, b.cands.nActivities);
    EXPECT_EQ(Ints(a.cands.candidateStart, a.cands.candidateStart + n + 1),
              Ints(b.cands.candidateStart, b.cands.candidateStart + n + 1));
    SchedulingProblemData::freeArrays(a);
    SchedulingProblemData::freeArrays(b);
}

}  // namespace
