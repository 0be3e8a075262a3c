// The fixing step: modes and a resource of their own for hard-fixed times.
#include <string>
#include <vector>

#include "expr/pgvar.h"
#include "sched_fixture.h"

namespace {

using Ints = std::vector<int>;

class SchedFixing : public SchedModel {
public:
    // Carries the tables from one building step to the next: buildFixedModes() extends the modes,
    // the capacities and the candidates in place. The candidates hold memory that a test gives
    // back with freeCandidates() when it is done.
    struct Built {
        SchedulingProblemData* s = nullptr;
        SchedModeRows modes;
        SchedCapacityRows caps;
        SchedCandidates cands;
    };
    // act[2] may run in a (duration 2) or b (duration 1), act[3] in a.
    void declare(Built& b) {
        data("Inner = 2 3 ; Mode = a b ; JobMode = [2] a b [3] a ; Res = R ; Offset = 0 1 2 ;"
             " Time = 0 1 2 3 4 5 6 7 8 9 ; req = [a R 1] 1 [a R 2] 1 [b R 1] 2 ;"
             " cap = [R 0] 3 [R 1] 3 [R 2] 3 [R 3] 3 [R 4] 3 [R 5] 3 [R 6] 3 [R 7] 3 [R 8] 3 [R 9] 3 ;");
        Set inner = set("Inner"), mode = set("Mode"), res = set("Res"), off = set("Offset"), time = set("Time");
        Element j = element(inner, "j");
        Set jobMode = indexed_set("JobMode", j);
        resources(element(mode, "m"), element(res, "r"), element(off, "d"), element(time, "t"));
        Activity act(ArgumentList(bind(keywords().name, "act"), bind(keywords().index, j),
                                  bind(keywords().mode, jobMode[j])));
        SourceActivity source;
        SinkActivity sink;
        b.s = expand();
        b.s->buildRequirementProfiles(b.modes);
        b.s->buildCapacityProfiles(b.caps);
        b.s->buildModeCandidates(b.cands);
    }
    // Marks a hard fixing: the flag, a weight of -1 and the time have to be set together. A
    // positive weight with the same flag makes the fixing soft, and buildFixedModes() then adds
    // nothing for it.
    static void fix(PGVar* v, double t) {
        v->schedFixed = 1;
        v->fixWeight = -1.0;
        v->setValue(t);
    }
};

TEST_F(SchedFixing, HardStartMakesModesAndAResourceOfItsOwn) {
    Built b;
    declare(b);
    SchedulingProblemData* s = b.s;
    ASSERT_EQ(b.cands.candidateStart[2] - b.cands.candidateStart[1], 2);
    fix(s->startVars[1], 5);
    s->buildFixedModes(b.modes, b.caps, b.cands);
    // Modes a, b are 0, 1; 2 is the dummy mode; the new modes 3 and 4.
    const int c = b.cands.candidateStart[1];
    EXPECT_EQ(b.cands.candidateModes[c], 3);
    EXPECT_EQ(b.cands.candidateModes[c + 1], 4);
    EXPECT_EQ(b.modes.nModes, 5);
    // Five modes are counted but only four have a row, because the dummy mode 2 has none. Row and
    // mode number therefore differ from here on: mode 3 is in row 2 and takes its duration 2 from
    // a, mode 4 is in row 3 with duration 1 from b.
    EXPECT_EQ(b.modes.modeIds, Ints({0, 1, 3, 4}));
    EXPECT_EQ(b.modes.modeDurations, Ints({2, 1, 2, 1}));
    // Mode 3: a's group on R, then the fixing resource 1 at offset 1.
    EXPECT_EQ(b.modes.modeFirstGroup, Ints({0, 1, 2, 4, 6}));
    EXPECT_EQ(b.modes.groupResource, Ints({0, 0, 0, 1, 0, 1}));
    // groupFirstAmount cuts this list into groups. Group 2 is entries 5 to 7, the 0 1 1 copied
    // from a on R; group 3 is entries 8 to 10, the 0 1 0 on the new resource. Mode 4 has 0 2 and 0
    // 1 in the same way.
    EXPECT_EQ(b.modes.groupAmounts, Ints({0, 1, 1, 0, 2, 0, 1, 1, 0, 1, 0, 0, 2, 0, 1}));
    EXPECT_EQ(b.modes.groupFirstAmount, Ints({0, 3, 5, 8, 11, 13, 15}));
    const std::string act = s->activityVars[1]->getName();
    ASSERT_EQ(b.modes.modeNames.size(), 4u);
    EXPECT_EQ(b.modes.modeNames[2], "a_" + act + "_fixed");
    EXPECT_EQ(b.modes.modeNames[3], "b_" + act + "_fixed");
    // The two maps are inverse to each other, keyed by activity position and mode: engine mode 4
    // of activity 1 is the model's b at 1, and the model's a at 0 is engine mode 3. The inner
    // parentheses keep the comma from splitting the macro argument.
    EXPECT_EQ((s->modelModeOf[{1, 4}]), 1);
    EXPECT_EQ((s->engineModeOf[{1, 0}]), 3);
    EXPECT_EQ(b.caps.nResources, 2);
    EXPECT_EQ(b.caps.capacityResource, Ints({0, 1}));
    EXPECT_EQ(b.caps.capacityRowStart, Ints({0, 10, 20}));
    // The new modes need one unit at offset 1, which is time step 5 when the activity starts at 5.
    // As the resource has capacity in that step alone, no other start fits.
    for (int t = 0; t < 10; ++t) EXPECT_EQ(b.caps.capacityValues[10 + t], t == 5 ? 1 : 0);
    EXPECT_EQ(b.caps.capacityWeights, Ints({-2, -2}));
    EXPECT_EQ(b.caps.resourceNames.back(), "dummy_" + act + "_fixed");
    SchedulingProblemData::freeCandidates(b.cands);
}

TEST_F(SchedFixing, SoftFixingsAndCompletionAtZero) {
    Built b;
    declare(b);
    b.s->startVars[1]->schedFixed = 1;
    b.s->startVars[1]->fixWeight = 3.0;  // soft: becomes a row, not a mode
    b.s->buildFixedModes(b.modes, b.caps, b.cands);
    EXPECT_EQ(b.modes.nModes, 2);
    EXPECT_EQ(b.caps.nResources, 1);
    EXPECT_FATAL_TEXT(([&] {
                          // Modes a and b last 2 and 1 steps, so no activity could be complete at
                          // time 0. The request is refused with a message instead of being turned
                          // into a mode.
                          fix(b.s->endVars[2], 0);
                          b.s->buildFixedModes(b.modes, b.caps, b.cands);
                      })(),
                      "終了時刻を 0 に固定する事は出来ません(");
    SchedulingProblemData::freeCandidates(b.cands);
}

TEST_F(SchedFixing, SoftFixingsBecomeRows) {
    Built b;
    declare(b);
    SchedulingProblemData* s = b.s;
    PGVar* act = s->activityVars[1];
    act->schedFixed = 1;
    act->fixWeight = 3.0;
    act->setValue(0.0);  // mode a of the candidates a, b
    s->startVars[2]->schedFixed = 1;
    s->startVars[2]->fixWeight = 4.0;
    s->startVars[2]->setValue(6.0);
    // Taken before the call because buildFixRows() adds to the running count. The test then checks
    // the increase, one for each row, whatever the model already held.
    const int soft = s->nSoftConstraints;
    SchedFixRows rows;
    s->buildFixRows(0, nullptr, b.cands, -1, rows);
    ASSERT_EQ(rows.count(), 2);
    // b is ruled out with weight 3; act[3] should start by 6, weight 4.
    EXPECT_EQ(rows.activity, Ints({1, 2}));
    // The columns are parallel. Entry 0 reads activity 1, mode 1, weight 3, bound 0: preferring a
    // is expressed by a row against the other candidate b. Entry 1 reads activity 2, weight 4,
    // bound 6.
    EXPECT_EQ(rows.mode, Ints({1, -2}));
    EXPECT_EQ(rows.code, Ints({1, 2}));
    EXPECT_EQ(rows.weight, Ints({3, 4}));
    EXPECT_EQ(rows.sense, Ints({-1, -1}));
    EXPECT_EQ(rows.rhs, Ints({0, 6}));
    EXPECT_EQ(s->nSoftConstraints, soft + 2);
    // The due-date route takes no weighted fixing.
    EXPECT_FATAL_TEXT(s->buildFixRows(1, nullptr, b.cands, -1, rows),
                      "納期最小化時は fixActivity に重みを与える事は出来ません");
    // Adds a weighted completion time to the fixings already set. The route that accepted the mode
    // and the start above refuses this one.
    s->endVars[2]->schedFixed = 1;
    s->endVars[2]->fixWeight = 2.0;
    EXPECT_FATAL_TEXT(s->buildFixRows(0, nullptr, b.cands, -1, rows),
                      "fixActivity に重みを与えた場合は終了時刻の固定は出来ません");
    SchedulingProblemData::freeCandidates(b.cands);
}

}  // namespace
