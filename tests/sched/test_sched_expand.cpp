// Activity expansion, role indexes, the mode and resource sets and the
// checks of the declaration layer, on models declared as a compiled model
// declares them.
#include <string>
#include <vector>

#include "expr/pgvar.h"
#include "graph/const_set_node.h"
#include "graph/elem_value.h"
#include "io/show_data_record.h"
#include "model/output_entry.h"
#include "sched_fixture.h"

namespace {

// Gives the text of the first component only, so a tuple of several components is cut to its
// first. A value without components yields an empty string instead of a read of v[0]. The result
// is turned into a std::string before buf goes out of scope, so no pointer into the local buffer
// reaches the caller.
std::string text_of(const ElemValue& v) {
    char buf[64];
    return v.nDim > 0 ? v[0].toText(sizeof buf, buf) : "";
}

// Joins the element texts with single blanks in stored order, so a comparison such as "a b" checks
// the order as well as the members. An empty set gives an empty string, and no blank stands at
// either end.
std::string elements(const ConstSetNode* s) {
    std::string r;
    for (int i = 0; i < s->getnElem(); ++i) r += (i ? " " : "") + text_of(s->getElemValue(i));
    return r;
}

// The handles a test needs after declare() has returned, to build further declarations over the
// same sets. jobMode is indexed by j and has to be subscripted with s.j to serve as the mode set
// of an activity indexed by j.
struct Small {
    Set inner, mode, jobMode, res, offset, time;
    Element j, m, r, d, t;
};

// The small model's sets and elements, the resources and, when asked,
// act[j] with the modes JobMode[j], the source and the sink.
class SchedExpand : public SchedModel {
public:
    // Loads the data before the sets that are named in it, then declares the resources. With
    // activities false it stops there, so a test can add an incomplete or faulty Activity of its
    // own. With true, act, source and sink are locals that end with their block, yet a later
    // expand() still finds them: the problem object keeps the declarations, not the C++ handles.
    Small declare(bool activities = true) {
        data(kSmallData);
        Small s;
        s.inner = set("Inner");
        s.mode = set("Mode");
        s.j = element(s.inner, "j");
        s.jobMode = indexed_set("JobMode", s.j);
        s.res = set("Res");
        s.offset = set("Offset");
        s.time = set("Time");
        s.m = element(s.mode, "m");
        s.r = element(s.res, "r");
        s.d = element(s.offset, "d");
        s.t = element(s.time, "t");
        resources(s.m, s.r, s.d, s.t);
        if (activities) {
            // The index and the subscript of the mode set are the same element j, which gives each
            // activity its own modes. An activity whose mode set runs over another element is
            // stopped during expansion.
            Activity act(ArgumentList(bind(keywords().name, "act"), bind(keywords().index, s.j),
                                      bind(keywords().mode, s.jobMode[s.j])));
            SourceActivity source;
            SinkActivity sink;
        }
        return s;
    }
};

// The four expected entries are the source at 0, act[2] at 1, act[3] at 2 and the sink at 3. Other
// tests rely on this order when they address an activity by its position.
TEST_F(SchedExpand, ActivitiesExpandSourceFirstSinkLastWithTheirKinds) {
    declare();
    SchedulingProblemData* s = expand();
    ASSERT_EQ(s->activityVars.count, 4);
    // The attribute lists run parallel to activityVars: one position means the same activity in
    // each of them. The loop below indexes them together and needs the equal lengths.
    for (auto* list : {&s->startVars, &s->endVars, &s->processVars, &s->orderVars}) EXPECT_EQ(list->count, 4);
    EXPECT_EQ(s->modeSets.count, 4);
    EXPECT_EQ(s->dueDates.count, 4);
    EXPECT_STREQ(s->activityVars[0]->getName(), "sourceActivity");
    EXPECT_STREQ(s->activityVars[3]->getName(), "sinkActivity");
    EXPECT_NE(std::string(s->activityVars[1]->getName()).find("act"), std::string::npos);
    // kind tells which role a variable plays: 0 activity, 1 start, 2 end, 3 processing time, 4
    // order. It has to be set on the expanded variables because indexOf takes the kind into
    // account besides the name.
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(s->activityVars[i]->kind, 0);
        EXPECT_EQ(s->startVars[i]->kind, 1);
        EXPECT_EQ(s->endVars[i]->kind, 2);
        EXPECT_EQ(s->processVars[i]->kind, 3);
        EXPECT_EQ(s->orderVars[i]->kind, 4);
        EXPECT_EQ(s->dueDates[i], kNoDueDate);
    }
    // Source and sink get a set holding just DummyMode, so they have a mode like the others and
    // the lists keep their full length. Positions 1 and 2 carry JobMode[2] and JobMode[3].
    EXPECT_EQ(elements(s->modeSets[0]), "DummyMode");
    EXPECT_EQ(elements(s->modeSets[1]), "a b");
    EXPECT_EQ(elements(s->modeSets[2]), "c");
    EXPECT_EQ(elements(s->modeSets[3]), "DummyMode");
    // The lookups find each attribute by the variable's name.
    EXPECT_EQ(s->indexOf(s->startVars[2]), 2);
    // These compare pointers, so each lookup has to return the very variable stored at the
    // activity's position, not another one of the same name.
    EXPECT_EQ(s->startTimeOf(s->activityVars[2]), s->startVars[2]);
    EXPECT_EQ(s->endTimeOf(s->activityVars[1]), s->endVars[1]);
    EXPECT_EQ(s->processTimeOf(s->activityVars[3]), s->processVars[3]);
    EXPECT_TRUE(s->hasActivities());
    EXPECT_TRUE(s->hasSourceActivity());
    EXPECT_TRUE(s->hasSinkActivity());
    EXPECT_TRUE(s->hasResourceRequires());
    EXPECT_TRUE(s->hasResourceCapacities());
}

// Each block leaves out or spoils one thing and expects the message that belongs to it. The lambda
// is called on the spot and stands in its own parentheses, since the preprocessor would otherwise
// split the macro argument at the commas between the declarations.
TEST_F(SchedExpand, ExpansionFaultsStopWithTheirMessages) {
    // No Activity at all.
    EXPECT_FATAL_TEXT(([&] {
                          declare(false);
                          expand();
                      })(),
                      "rcpsp を適用するのに必要な Activity が定義されていません.");
    // Activities without the source and the sink.
    EXPECT_FATAL_TEXT(([&] {
                          // The activity itself is complete here, so the run gets past the check
                          // for a missing Activity. Source and sink are both absent, and the
                          // message names the source.
                          Small s = declare(false);
                          Activity act(ArgumentList(bind(keywords().name, "act"), bind(keywords().index, s.j),
                                                    bind(keywords().mode, s.jobMode[s.j])));
                          expand();
                      })(),
                      "SchedulingProblemData::expandActivities Impossible. sourceActivity is not declared");
    // An empty mode set of one activity.
    EXPECT_FATAL_TEXT(
        ([&] {
            // E[3] is declared without elements while E[2] holds a, so one empty set among several
            // is enough to stop the expansion. declare() is not called, and this text supplies the
            // whole data of the case.
            data(
                "Inner = 2 3 ; E = [2] a [3] ; Mode = a ; Res = R ; Offset = 1 ; Time = 0 ; req = [a R 1] 1 ;"
                " cap = [R 0] 1 ;");
            Set inner = set("Inner");
            Element j = element(inner, "j");
            Set e = indexed_set("E", j);
            Set mode = set("Mode"), res = set("Res"), off = set("Offset"), time = set("Time");
            resources(element(mode, "m"), element(res, "r"), element(off, "d"), element(time, "t"));
            Activity act(
                ArgumentList(bind(keywords().name, "act"), bind(keywords().index, j), bind(keywords().mode, e[j])));
            SourceActivity source;
            SinkActivity sink;
            expand();
        })(),
        "Activity \"act\" の引数 mode に与えられた集合に空のものがあります.");
    // A mode set indexed over another set than the activity.
    EXPECT_FATAL_TEXT(([&] {
                          Small s = declare(false);
                          Set other = set("Res");
                          Element o = element(other, "o");
                          // Reuses the name JobMode but indexes it by o from Res, while the
                          // activity runs over j from Inner. The name reappears in the message,
                          // which shows that the mode argument is the one reported.
                          Set byRes = indexed_set("JobMode", o);
                          Activity act(ArgumentList(bind(keywords().name, "act"), bind(keywords().index, s.j),
                                                    bind(keywords().mode, byRes[o])));
                          SourceActivity source;
                          SinkActivity sink;
                          expand();
                      })(),
                      "Activity \"act\" の index と引数 mode \"JobMode\" の index とが異なります.");
}

TEST_F(SchedExpand, DueDateIndexMustFitTheActivity) {
    EXPECT_FATAL_TEXT(([&] {
                          Small s = declare(false);
                          data("due = [R] 5 ;");
                          Element o = element(s.res, "o");
                          Parameter due(ArgumentList(bind(keywords().name, "due"), bind(keywords().index, o)));
                          // The activity has no index and its mode set has none either, so the two
                          // agree. The index o of due is then the sole mismatch, and the message
                          // can only come from the due-date check.
                          ArgumentList args(bind(keywords().name, "act"), bind(keywords().mode, s.mode));
                          args.append(bind(keywords().duedate, due));
                          Activity act(args);
                          SourceActivity source;
                          SinkActivity sink;
                          expand();
                      })(),
                      "Activity \"act\" の引数 duedate \"due\" の index が異なります.");
}

TEST_F(SchedExpand, InitialModesOfActivities) {
    // A text that is a mode becomes the mode's position.
    {
        Small s = declare(false);
        Activity act(ArgumentList(bind(keywords().name, "act"), bind(keywords().index, s.j),
                                  bind(keywords().mode, s.jobMode[s.j])));
        SourceActivity source;
        SinkActivity sink;
        // The initial mode is given as text before expand(), because the positions it is
        // translated to are known only once the expansion has the mode set. act[3] is found at
        // position 2 afterwards.
        set_initial_mode(act[Element("3")], "c");
        SchedulingProblemData* m = expand();
        // The value is the position in the set of all modes, a b c, where c is at 2. Within the
        // activity's own set, which holds c alone, it would be 0. act[2] was given nothing and
        // keeps initialised at 0.
        EXPECT_EQ(m->activityVars[2]->getValue(), 2.0);
        EXPECT_EQ(m->activityVars[2]->initialised, 1);
        EXPECT_EQ(m->activityVars[1]->initialised, 0);
    }
    EXPECT_FATAL_TEXT(([&] {
                          Small s = declare(false);
                          Activity act(ArgumentList(bind(keywords().name, "act"), bind(keywords().index, s.j),
                                                    bind(keywords().mode, s.jobMode[s.j])));
                          SourceActivity source;
                          SinkActivity sink;
                          set_initial_mode(act[Element("2")], "zz");
                          expand();
                      })(),
                      "ResourceRequire で定義されていない zz が Activity の初期値に与えられました");
    EXPECT_FATAL_TEXT(([&] {
                          Small s = declare(false);
                          Activity act(ArgumentList(bind(keywords().name, "act"), bind(keywords().index, s.j),
                                                    bind(keywords().mode, s.jobMode[s.j])));
                          SourceActivity source;
                          SinkActivity sink;
                          // A number is looked up among the modes as well. None of them matches 7,
                          // and the message prints the value with six decimals, unlike the plain
                          // text zz above.
                          set_initial_mode(act[Element("2")], 7.0);
                          expand();
                      })(),
                      "ResourceRequire で定義されていない 7.000000 が Activity の初期値に与えられました");
}

// ---- role indexes

TEST_F(SchedExpand, RoleOrderFollowsTheArguments) {
    Small s = declare(false);
    // Gives the resource before the mode, the reverse of the requirement that declare() makes. The
    // two declarations then describe the same facts with their tuple components in a different
    // order.
    ArgumentList args(bind(keywords().name, "req2"), bind(keywords().resource, s.r), bind(keywords().mode, s.m));
    args.append(bind(keywords().duration, s.d));
    ResourceRequire swapped(args);
    SchedulingProblemData* m = scheduling_model();
    // Has to run before the decoding below: the mode and resource numbers that decodeRoles returns
    // are positions in the sets built here. The full expand() is not needed, as no activity takes
    // part.
    m->buildModeAndResourceSets();
    const ResourceDecl* first = m->resourceRequires[0];
    const ResourceDecl* second = swapped.decl;
    // Positions count from 1 for the first role argument after the name. The first requirement has
    // mode, resource, duration at 1, 2, 3; the swapped one has its mode at 2 and its resource at
    // 1.
    EXPECT_EQ(first->modePos, 1);
    EXPECT_EQ(first->resourcePos, 2);
    EXPECT_EQ(first->durationPos, 3);
    EXPECT_EQ(second->resourcePos, 1);
    EXPECT_EQ(second->modePos, 2);
    EXPECT_EQ(second->durationPos, 3);
    RoleMap a, b;
    // Both tuples state mode b, resource R, duration 2, each in the order of its own declaration.
    // They must decode to equal maps: m is 1, as b follows a in the mode set, r is 0 for the only
    // resource, and d is 2.
    ElemValue t1("b R 2"), t2("R b 2");
    m->decodeRoles(first, t1, a);
    m->decodeRoles(second, t2, b);
    EXPECT_EQ(a, b);
    EXPECT_EQ(a['m'], 1);
    EXPECT_EQ(a['r'], 0);
    EXPECT_EQ(a['d'], 2);
    // A value outside the sets decodes to -1.
    RoleMap c;
    ElemValue t3("DummyMode R 0");
    // DummyMode is kept out of the mode set, so the lookup fails. That is no fault here:
    // decodeRoles returns, and the caller has to test for -1 before using the number as a
    // position.
    m->decodeRoles(first, t3, c);
    EXPECT_EQ(c['m'], -1);
}

TEST_F(SchedExpand, RoleIndexFaults) {
    EXPECT_FATAL_TEXT(ResourceRequire(ArgumentList(bind(keywords().name, "q"))),
                      "ResourceRequire \"q\" の引数に mode が与えられていません");
    EXPECT_FATAL_TEXT(
        ([&] {
            // Calls the static builder directly with a list that holds a name and no role at all.
            // Through a constructor this case would not be reached: the ResourceRequire above
            // stops earlier because its mode is missing.
            ArgumentList none(bind(keywords().name, "x"));
            SchedulingProblemData::buildRoleIndex(none, nullptr);
        })(),
        "rcpsp のオブジェクト(Activity, ResourceRequire, ResourceCapacity)に添字が与えられていないものがあります.");
    // The duration of a tuple has to be an integer. 1.5 is a number but not whole, and x is no
    // number; both end with the same message, which names the requirement req and the argument at
    // fault.
    struct Case {
        const char* tuple;
        const char* text;
    } cases[] = {
        {"a R 1.5", "ResourceRequire \"req\" の引数 \"duration\" は整数の集合でなければなりません."},
        {"a R x", "ResourceRequire \"req\" の引数 \"duration\" は整数の集合でなければなりません."},
    };
    for (const Case& c : cases) {
        EXPECT_FATAL_TEXT(([&] {
                              declare(false);
                              SchedulingProblemData* m = scheduling_model();
                              m->buildModeAndResourceSets();
                              RoleMap roles;
                              m->decodeRoles(m->resourceRequires[0], ElemValue(c.tuple), roles);
                          })(),
                          c.text)
            << c.tuple;
    }
    EXPECT_FATAL_TEXT(([&] {
                          declare(false);
                          SchedulingProblemData* m = scheduling_model();
                          RoleMap roles;
                          // No mode or resource sets are built in this case. The time step x is
                          // rejected for what it is, without any lookup in them.
                          m->decodeRoles(m->resourceCapacities[0], ElemValue("R x"), roles);
                      })(),
                      "ResourceRequire \"cap\" の引数 \"timeStep\" に与える集合の要素は整数でなければなりません");
}

// ---- mode and resource sets

TEST_F(SchedExpand, SetsTakeEachValueOnceWithoutTheDummyMode) {
    Small s = declare(false);
    // Of these four, c and a are already known from Mode and DummyMode is left out, so just d is
    // new. The set grows from a b c to a b c d, and c stays at position 2.
    data("Mode2 = c d DummyMode a ;");
    Set mode2 = set("Mode2");
    Element m2 = element(mode2, "m2");
    ArgumentList args(bind(keywords().name, "req2"), bind(keywords().mode, m2), bind(keywords().resource, s.r));
    args.append(bind(keywords().duration, s.d));
    ResourceRequire second(args);
    SchedulingProblemData* m = scheduling_model();
    m->buildModeAndResourceSets();
    EXPECT_EQ(elements(m->modeSet), "a b c d");
    EXPECT_EQ(elements(m->resourceSet), "R");
    EXPECT_EQ(m->findModeByText("c"), 2);
    EXPECT_EQ(m->findModeByText("DummyMode"), -1);
    // The number is compared with the modes themselves, not used as a position. Position 3 exists
    // and holds d, but no mode is the number 3, so the result is -1.
    EXPECT_EQ(m->findModeByNumber(3.0), -1);
}

TEST_F(SchedExpand, ResourcesOfRequirementsNeedACapacity) {
    // R1 holds X and Y, R2 only X. With true the requirement runs over R1 and the capacity over
    // R2, so Y is required without a capacity; with false the two are exchanged and Y has a
    // capacity that no requirement uses. The check runs in buildModeAndResourceSets(), so no
    // activities are needed.
    auto twoResources = [](bool extraOnRequire) {
        data("Mode = a ; R1 = X Y ; R2 = X ; Offset = 1 ; Time = 0 ;");
        Set mode = set("Mode"), r1 = set("R1"), r2 = set("R2"), off = set("Offset"), time = set("Time");
        Element m = element(mode, "m"), a = element(r1, "a"), b = element(r2, "b"), d = element(off, "d"),
                t = element(time, "t");
        ArgumentList req(bind(keywords().name, "req"), bind(keywords().mode, m),
                         bind(keywords().resource, extraOnRequire ? a : b));
        req.append(bind(keywords().duration, d));
        ResourceRequire q(req);
        ResourceCapacity c(ArgumentList(bind(keywords().name, "cap"), bind(keywords().resource, extraOnRequire ? b : a),
                                        bind(keywords().timeStep, t)));
        scheduling_model()->buildModeAndResourceSets();
    };
    EXPECT_FATAL_TEXT(twoResources(true),
                      "ResourceRequire で定義されている資源\"Y\"が ResourceCapacity に定義されていません.");
    // A capacity without requirement is only a warning.
    testing::internal::CaptureStdout();
    twoResources(false);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("警告： ResourceCapacity で定義されている資源\"Y\"が ResourceRequire で使われていません."),
              std::string::npos)
        << out;
    // The set is the union of both sides: Y stays in it although only the capacity mentions it.
    EXPECT_EQ(elements(scheduling_model()->resourceSet), "X Y");
}

TEST_F(SchedExpand, ModeUsageWarningsAndFaults) {
    // Mode b is used by no activity.
    {
        declare(false);
        // The single inner activity 7 may run in a or c. That leaves b as a mode the requirements
        // declare but no activity offers, which is the state the warnings need.
        data("Inner2 = 7 ; Only = [7] a c ;");
        Set inner = set("Inner2");
        Element k = element(inner, "k");
        Set only = indexed_set("Only", k);
        Activity act(
            ArgumentList(bind(keywords().name, "act"), bind(keywords().index, k), bind(keywords().mode, only[k])));
        SourceActivity source;
        SinkActivity sink;
        SchedulingProblemData* m = expand();
        // The capture starts after expand(), so the text examined holds just what the three calls
        // below print.
        testing::internal::CaptureStdout();
        m->warnUnusedModes(1);
        // b without requirement data: a warning while no inner activity uses it.
        m->recordModeWithoutData(1);
        m->checkModesWithoutData(1);
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_NE(out.find("警告: モード\"b\"が ResourceRequire に定義されていますが使われていません."),
                  std::string::npos)
            << out;
        EXPECT_NE(out.find("警告:  モード \"b\"が ResourceRequire に設定されていません"), std::string::npos) << out;
        // Mode a is offered by the activity, so it must appear in no warning. Without this check,
        // code that warned about each mode would pass too.
        EXPECT_EQ(out.find("モード\"a\""), std::string::npos) << out;
    }
    // A mode of an activity that no ResourceRequire declares.
    EXPECT_FATAL_TEXT(([&] {
                          declare(false);
                          // zz occurs in the activity's set and in no requirement. Unlike the next
                          // case, this one needs no recordModeWithoutData() call to be fatal.
                          data("Inner2 = 7 ; Only = [7] a zz ;");
                          Set inner = set("Inner2");
                          Element k = element(inner, "k");
                          Set only = indexed_set("Only", k);
                          Activity act(ArgumentList(bind(keywords().name, "act"), bind(keywords().index, k),
                                                    bind(keywords().mode, only[k])));
                          SourceActivity source;
                          SinkActivity sink;
                          expand()->checkModesWithoutData(1);
                      })(),
                      "ResourceRequire で設定されていないモード\"zz\"が Activity に与えられています.");
    // A mode without requirement data that an inner activity may use.
    EXPECT_FATAL_TEXT(([&] {
                          declare();
                          SchedulingProblemData* m = expand();
                          // Records the same position, 1 for mode b, as the warning case above.
                          // Here act[2] may run in b, so checkModesWithoutData() stops the run
                          // instead of warning: the use by an inner activity decides between the
                          // two. Recording has to come before the check.
                          m->recordModeWithoutData(1);
                          m->checkModesWithoutData(1);
                      })(),
                      "ResourceRequire で設定されていないモード\"b\"が Activity に与えられています.");
}

// ---- the declaration layer

TEST_F(SchedExpand, DeclarationFaultsStopTheRun) {
    struct Case {
        const char* what;
        // A plain function pointer, so the lambdas in the table cannot capture anything. The
        // fixture comes in as self, and the cases that need no sets leave the parameter unnamed.
        void (*run)(SchedExpand* self);
        const char* text;
    };
    const Case cases[] = {
        {"activity without mode", [](SchedExpand*) { Activity a(ArgumentList(bind(keywords().name, "act"))); },
         "Activity \"act\" の 引数に mode が設定されていません."},
        {"requirement without resource",
         [](SchedExpand* self) {
             Small s = self->declare(false);
             ResourceRequire q(
                 ArgumentList(bind(keywords().name, "q"), bind(keywords().mode, s.m), bind(keywords().duration, s.d)));
         },
         "ResourceRequire \"q\" の引数に resource が与えられていません"},
        {"requirement without duration",
         [](SchedExpand* self) {
             Small s = self->declare(false);
             ResourceRequire q(
                 ArgumentList(bind(keywords().name, "q"), bind(keywords().mode, s.m), bind(keywords().resource, s.r)));
         },
         "ResourceRequire \"q\"の引数に duration が与えられていません"},
        {"negative default",
         [](SchedExpand* self) {
             Small s = self->declare(false);
             ArgumentList args(bind(keywords().name, "q"), bind(keywords().mode, s.m), bind(keywords().resource, s.r));
             args.append(bind(keywords().duration, s.d));
             // Mode, resource and duration are all given and valid, which leaves the negative
             // default as the one thing that can stop the constructor.
             args.append(bind(keywords().defaultval, -1));
             ResourceRequire q(args);
         },
         "ResourceRequire \"q\" の引数 default に負の値が与えられています"},
        {"capacity without time step",
         [](SchedExpand* self) {
             Small s = self->declare(false);
             ResourceCapacity c(ArgumentList(bind(keywords().name, "c"), bind(keywords().resource, s.r)));
         },
         "ResourceCapacity \"c\"の引数に timeStep が与えられていません"},
        {"weight over another index",
         [](SchedExpand* self) {
             Small s = self->declare(false);
             data("w = [a] 1 [b] 1 [c] 1 ;");
             // The weight is indexed by the mode element m, which is not among the capacity's
             // arguments r and t, so no weight could be matched to a capacity entry.
             Parameter w(ArgumentList(bind(keywords().name, "w"), bind(keywords().index, s.m)));
             ArgumentList args(bind(keywords().name, "c"), bind(keywords().resource, s.r),
                               bind(keywords().timeStep, s.t));
             args.append(bind(keywords().weight, w));
             ResourceCapacity c(args);
         },
         "ResourceCapacity \"c\" の index と 引数 weight \"w\" の index が異なります"},
        {"source without activities", [](SchedExpand*) { SourceActivity s; },
         "sourceActivity は Activity を定義した時のみ使用出来ます."},
        {"sink without activities", [](SchedExpand*) { SinkActivity s; },
         "sinkActivity は Activity を定義した時のみ使用出来ます."},
        {"completion time without activities",
         [](SchedExpand* self) {
             Small s = self->declare(false);
             Activity a(ArgumentList(bind(keywords().name, "solo"), bind(keywords().mode, s.mode)));
             // The objective's constructor takes an Activity, so one has to be declared first.
             // Setting the count to 0 afterwards makes the problem object look as if none had
             // been, which is what the check reads.
             scheduling_model()->activities.count = 0;
             CompletionTime c(ArgumentList(bind(keywords().name, "z")), a);
         },
         "completionTime は Activity を定義した時のみ使用できます."},
        {"tardiness without activities",
         [](SchedExpand* self) {
             Small s = self->declare(false);
             Activity a(ArgumentList(bind(keywords().name, "solo"), bind(keywords().mode, s.mode)));
             scheduling_model()->activities.count = 0;
             Tardiness c(ArgumentList(bind(keywords().name, "z")), a);
         },
         "tardiness は Activity を定義した時のみ使用出来ます."},
        {"two objectives",
         [](SchedExpand* self) {
             self->declare();
             // Serves only as the argument of the objectives. The mode argument is present, which
             // satisfies the constructor, and its empty set goes unnoticed because this case never
             // calls expand(). The first objective is accepted and the second, though of another
             // class, stops the run.
             Activity a(ArgumentList(bind(keywords().name, "solo"), bind(keywords().mode, Set())));
             CompletionTime c(ArgumentList(bind(keywords().name, "z")), a);
             Tardiness t(ArgumentList(bind(keywords().name, "y")), a);
         },
         "rcpsp において目的関数が複数定義されています."},
        {"maximised objective",
         [](SchedExpand* self) {
             self->declare();
             Activity a(ArgumentList(bind(keywords().name, "solo"), bind(keywords().mode, Set())));
             CompletionTime c(ArgumentList(bind(keywords().name, "z"), bind(keywords().type, talvik_type_object(1))),
                              a);
         },
         "rcpsp において Objective に type=maximize が与えられています."},
        {"two resources on an immediate precedence",
         [](SchedExpand* self) {
             Small s = self->declare(false);
             Activity a(ArgumentList(bind(keywords().name, "solo"), bind(keywords().mode, s.mode)));
             Parameter r(1);
             // The resource can be given as a parameter or as a text, but not as both. The test
             // below passes a null parameter with the text "R" and is accepted.
             ImmediatePrecedence p(a, a, RelationIndex(), &r, "R");
         },
         "直前先行制約に複数の資源が与えられています."},
    };
    for (const Case& c : cases) EXPECT_FATAL_TEXT(c.run(this), c.text) << c.what;
}

TEST_F(SchedExpand, DeclarationsRegisterWithTheProblemObject) {
    Small s = declare();
    Activity act = Activity(ArgumentList(bind(keywords().name, "more"), bind(keywords().mode, s.mode)));
    Precedence p(act, act);
    ModeOrder o(act, act);
    ImmediatePrecedence ip(act, act, RelationIndex(), nullptr, "R");
    Tardiness z(ArgumentList(bind(keywords().name, "z")), act);
    set_restart_files("save.txt", "load.txt");
    SchedulingProblemData* m = scheduling_model();
    // The two kinds of precedence are counted apart: one Precedence and one ImmediatePrecedence
    // give 1 and 1, not 2.
    EXPECT_EQ(m->countPrecedences(), 1);
    EXPECT_EQ(m->countImmediatePrecedences(), 1);
    EXPECT_EQ(m->modeOrders.count, 1);
    // Counts declarations, not expanded activities: act and more give 2, although act stands for
    // act[2] and act[3]. Source and sink were declared as well and are not included.
    EXPECT_EQ(m->activities.count, 2);
    EXPECT_TRUE(m->hasTardinessObjective());
    EXPECT_TRUE(m->wantsMarvek());
    EXPECT_STREQ(m->getSaveFile(), "save.txt");
    EXPECT_STREQ(m->getLoadFile(), "load.txt");
    EXPECT_STREQ(ip.decl->thirdText, "R");
}

}  // namespace

namespace {

// The data display shows an activity's start, completion and processing
// times where an ordinary variable shows its lower and upper limit and its
// dual value.
TEST_F(SchedExpand, DataDisplayShowsTheTimesOfActivities) {
    Small s = declare(false);
    Activity act(ArgumentList(bind(keywords().name, "act"), bind(keywords().index, s.j),
                              bind(keywords().mode, s.jobMode[s.j])));
    SourceActivity source;
    SinkActivity sink;
    // Expansion creates the time variables, so it has to come before any value can be set on them.
    SchedulingProblemData* m = expand();
    // The tens digit tells the list and the units digit the position, so 21 can only be the
    // completion time of the activity at position 1. A mixed-up list or a shifted row would show
    // in the numbers.
    for (int i = 0; i < m->activityVars.count; ++i) {
        m->startVars[i]->setValue(10 + i);
        m->endVars[i]->setValue(20 + i);
        m->processVars[i]->setValue(30 + i);
    }
    const struct {
        int aspect;
        // Two rows are expected, not four: the entry is made for act, which covers positions 1 and
        // 2. The source at 0 and the sink at 3 also hold values, such as 10 and 13 for the start,
        // and these must not appear.
        std::vector<double> values;
    } cases[] = {{3, {11, 12}}, {4, {21, 22}}, {2, {31, 32}}};  // aspect 2: display mode 1
    for (const auto& c : cases) {
        OutputEntry entry;
        entry.forVariable(&act, c.aspect, nullptr);
        // The caller owns the returned record, hence the delete at the end of each round. The null
        // check has to precede the first use.
        ShowDataRecord* r = entry.getShowData();
        ASSERT_NE(r, nullptr);
        std::vector<double> got;
        for (int k = 0; k < r->rowCount(); ++k) got.push_back(r->valueAt(k, 0));
        EXPECT_EQ(got, c.values) << c.aspect;
        delete r;
    }
}

}  // namespace
