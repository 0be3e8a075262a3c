// The scheduling-problem object on its own: flags of a model without
// scheduling declarations, keys, lookups, copies, the hand-back of a
// schedule and the initial modes handed to the engines.
#include <cstdlib>
#include <string>

#include "expr/pgvar.h"
#include "graph/const_set_node.h"
#include "graph/elem_value.h"
#include "kelvo/kelvo_prm.h"
#include "model/problem_facts.h"
#include "runtime/run_control.h"
#include "sched/sched_access.h"
#include "sched/sched_index_key.h"
#include "sched_fixture.h"

namespace {

class SchedObject : public SchedModel {
protected:
    // n activities (source and sink included) with their four attribute
    // variables, and a mode set {a, b, c}.
    SchedulingProblemData* activities(int n) {
        SchedulingProblemData* s = scheduling_model();
        for (int i = 0; i < n; ++i) {
            const std::string k = std::to_string(i);
            auto make = [&](const char* prefix, int kind) {
                auto* v = new PGVar((prefix + k).c_str(), 0.0);
                v->kind = kind;
                return v;
            };
            s->activityVars.append(make("act", 0));
            s->startVars.append(make("start", 1));
            s->endVars.append(make("end", 2));
            s->processVars.append(make("proc", 3));
            s->orderVars.append(make("order", 4));
        }
        s->modeSet = new ConstSetNodeGeneral();
        for (const char* m : {"a", "b", "c"}) {
            ElemValue v(1, 0);
            v[0].setText(m);
            s->modeSet->addIfAbsent(v, 0, -1);
        }
        return s;
    }
};

TEST_F(SchedObject, ModelWithoutSchedulingDeclarations) {
    SchedulingProblemData* s = scheduling_model();
    EXPECT_FALSE(s->hasActivities());
    EXPECT_FALSE(s->hasResourceRequires());
    EXPECT_FALSE(s->hasResourceCapacities());
    EXPECT_FALSE(s->hasTardinessObjective());
    EXPECT_FALSE(s->hasSourceActivity());
    EXPECT_FALSE(s->hasSinkActivity());
    EXPECT_FALSE(s->wantsMarvek());
    EXPECT_EQ(s->countPrecedences(), 0);
    EXPECT_EQ(s->countImmediatePrecedences(), 0);
    EXPECT_EQ(s->getSaveFile(), nullptr);
    EXPECT_EQ(s->getLoadFile(), nullptr);
    EXPECT_EQ(s->resultValue, -1);
    EXPECT_EQ(s->objectiveWeight, 1.0);
    // The method choice sees the same through its seams.
    for (int k = 0; k < kSchedFeatureCount; ++k)
        EXPECT_EQ(scheduling_feature_present(static_cast<SchedulingFeature>(k)), 0) << k;
    EXPECT_EQ(sched_wants_marvek(), 0);
    EXPECT_EQ(sched_get_save_file(), nullptr);
}

TEST_F(SchedObject, KeysCompareOverTheirOwnPositions) {
    const int a[] = {1, 2}, b[] = {1, 3}, c[] = {1, 2, 9};
    IndexKey k12(2, a), k13(2, b), k129(3, c), zero(2);
    EXPECT_TRUE(k12 < k13);
    EXPECT_FALSE(k13 < k12);
    EXPECT_FALSE(k12 < k12);
    // A two-position key reads two positions of the other.
    EXPECT_FALSE(k12 < k129);
    EXPECT_TRUE(zero < k12);
    EXPECT_EQ(zero[0], 0);
    IndexKey copy = k13;
    copy[1] = 0;
    EXPECT_EQ(k13[1], 3);
    EXPECT_TRUE(copy < k12);
}

TEST_F(SchedObject, LookupsByNameAndKind) {
    SchedulingProblemData* s = activities(4);
    PGVar third("start2", 0.0);
    third.kind = 1;
    EXPECT_EQ(s->indexOf(&third), 2);
    PGVar ordinary("start2", 0.0);
    EXPECT_EQ(s->indexOf(&ordinary), -1);
    PGVar unknown("start9", 0.0);
    unknown.kind = 1;
    EXPECT_EQ(s->indexOf(&unknown), -1);
    // The first match wins; the map follows the list as it grows.
    s->startVars.append(new PGVar("start2", 0.0));
    s->startVars[4]->kind = 1;
    EXPECT_EQ(s->indexOf(s->startVars[4]), 2);
    PGVar later("later", 0.0);
    later.kind = 1;
    EXPECT_EQ(s->indexOf(&later), -1);
    s->startVars.append(&later);
    EXPECT_EQ(s->indexOf(&later), 5);
    s->startVars.count = 4;
    EXPECT_EQ(s->findModeByText("b"), 1);
    EXPECT_EQ(s->findModeByText("z"), -1);
    EXPECT_EQ(s->findModeByNumber(1.0), -1);
}

TEST_F(SchedObject, CopiesForTheEngines) {
    SchedulingProblemData* s = activities(3);
    char** names = nullptr;
    sched_get_activity_names(&names);
    ASSERT_NE(names, nullptr);
    EXPECT_STREQ(names[0], "act0");
    EXPECT_STREQ(names[2], "act2");
    sched_free_array_list(&names, 3);
    EXPECT_EQ(names, nullptr);
    SchedList<int> ints;
    int* copy = reinterpret_cast<int*>(1);
    SchedulingProblemData::copyIntList(ints, &copy);
    EXPECT_EQ(copy, nullptr);
    ints.append(4);
    ints.append(5);
    SchedulingProblemData::copyIntList(ints, &copy);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy[1], 5);
    sched_free_array(reinterpret_cast<void**>(&copy));
    (void)s;
}

TEST_F(SchedObject, HandBackOfASchedule) {
    SchedulingProblemData* s = activities(3);
    // Two indicators on activity 1: modes b and c.
    for (const char* m : {"b", "c"}) {
        auto* b = new PGVar("B", 0.0);
        b->kind = 5;
        s->booleanVars.append(b);
        s->booleanActivity.append(s->activityVars[1]);
        auto* v = new ElemValue(1, 0);
        (*v)[0].setText(m);
        s->booleanMode.append(v);
    }
    const int modes[] = {-1, 1, 0};
    const int starts[] = {0, 2, 7}, ends[] = {0, 7, 7}, procs[] = {0, 5, 0}, order[] = {0, 1, 2};
    sched_store_schedule(modes, starts, ends, procs, 7, order);
    // -1 is the dummy mode: the count of the mode set.
    EXPECT_EQ(s->activityVars[0]->getValue(), 3.0);
    EXPECT_EQ(s->activityVars[1]->getValue(), 1.0);
    EXPECT_EQ(s->booleanVars[0]->getValue(), 1.0);
    EXPECT_EQ(s->booleanVars[1]->getValue(), 0.0);
    EXPECT_EQ(s->startVars[1]->getValue(), 2.0);
    EXPECT_EQ(s->endVars[2]->getValue(), 7.0);
    EXPECT_EQ(s->processVars[1]->getValue(), 5.0);
    EXPECT_EQ(s->orderVars[2]->getValue(), 2.0);
    EXPECT_EQ(s->resultValue, 7);

    // Engine modes beyond the model's go back through the translation.
    s->modelModeOf[{2, 5}] = 2;
    const int extra[] = {0, 0, 5};
    s->storeModes(extra);
    EXPECT_EQ(s->activityVars[2]->getValue(), 2.0);
    // A missing translation is an internal error, not a silent 0.
    const int broken[] = {0, 0, 6};
    EXPECT_FATAL_TEXT(s->storeModes(broken), "SchedulingProblemData::storeModes Impossible. activity 2 engine mode 6");
}

TEST_F(SchedObject, InitialModesOfTheInnerActivities) {
    SchedulingProblemData* s = activities(3);
    int* modes = nullptr;
    int count = -1;
    sched_get_initial_modes(&modes, &count);
    ASSERT_EQ(count, 1);
    ASSERT_NE(modes, nullptr);
    EXPECT_EQ(modes[0], -2);
    std::free(modes);
    // An initialised activity gives its engine mode, or its own position
    // when the translation has none.
    s->activityVars[1]->initialised = 1;
    s->activityVars[1]->setValue(2.0);
    s->initialModes(&modes, &count);
    EXPECT_EQ(modes[0], 2);
    std::free(modes);
    s->engineModeOf[{1, 2}] = 4;
    s->initialModes(&modes, &count);
    EXPECT_EQ(modes[0], 4);
    std::free(modes);

    s->activityVars.count = 2;
    s->initialModes(&modes, &count);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(modes, nullptr);
}

TEST_F(SchedObject, RunControlAndFiles) {
    sched_reset_run_control();
    EXPECT_EQ(run_control_word(), 0);
    sched_pause_run_control();
    EXPECT_EQ(run_control_word(), 1);
    set_restart_files("a.sav", "b.ini");
    EXPECT_STREQ(sched_get_save_file(), "a.sav");
    EXPECT_STREQ(sched_get_load_file(), "b.ini");
    set_run_control_word(0);
}

}  // namespace
