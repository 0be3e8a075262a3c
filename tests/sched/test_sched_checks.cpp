// Fixings and initial values, mode candidates and indicators, and the final
// checks of rows, products and weights. The rows that the conversion will
// build are handed in as arrays.
#include <cmath>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "expr/expr_name_node.h"
#include "expr/pgvar.h"
#include "graph/const_set_node.h"
#include "graph/set_arc.h"
#include "graph/elem_value.h"
#include "model/bound.h"
#include "sched/sched_access.h"
#include "sched_fixture.h"

namespace {

// The text goes into component 0 of a one-dimensional value, the form in which mode names are put
// into sets and compared with `ElemValueEqual` further down.
ElemValue text_value(const char* t) {
    ElemValue v(1, 0);
    v[0].setText(t);
    return v;
}

// A start or completion time fixed hard at t.
void fix_time_for_test(PGVar* v, double t) {
    // A fixing counts as hard through its weight of -1.0. With a positive weight, as
    // ModeCandidates shows with 5.0, a fixed mode no longer narrows the candidates.
    v->schedFixed = 1;
    v->fixWeight = -1.0;
    v->setValue(t);
}

// The order of the items matters: the tests use an item's position as its mode number, so {"a",
// "b", "c"} makes a 0, b 1 and c 2.
ConstSetNodeGeneral* text_set(std::initializer_list<const char*> items) {
    auto* s = new ConstSetNodeGeneral();
    for (const char* t : items) s->addIfAbsent(text_value(t), 0, -1);
    return s;
}

// Joins the first component of each element with single spaces in index order, so a comparison
// with the result also checks the order of the set.
std::string elements(const ConstSetNode* s) {
    std::string r;
    char buf[64];
    for (int i = 0; i < s->getnElem(); ++i) r += (i ? " " : "") + std::string(s->getElemValue(i)[0].toText(64, buf));
    return r;
}

// A problem object with n activities (a0 the source, the last the sink),
// modes {a, b, c} and every activity able to run in all three.
class SchedChecks : public SchedModel {
public:
    // Activity 0 and activity n - 1 stand for source and sink, so `activities(3)` leaves a1 as the
    // one inner activity. If `own` is given, all activities share that one set as their modes;
    // otherwise each gets its own {a, b, c}.
    SchedulingProblemData* activities(int n, ConstSetNodeGeneral* own = nullptr) {
        SchedulingProblemData* s = scheduling_model();
        // One test may call this several times on the object that `scheduling_model()` returns.
        // The lists must start empty and the objective flags unset, or a later problem would carry
        // the activities and objective of an earlier one.
        s->resetDerivedData();
        s->marvekFlag = false;
        s->objectiveVar = nullptr;
        s->modeSet = text_set({"a", "b", "c"});
        for (int i = 0; i < n; ++i) {
            const std::string k = std::to_string(i);
            // The number after the prefix is the activity's index, giving a1, s1, e1, p1 and o1
            // for activity 1. The kind tells the checks what a variable is, and `termCodeOf` turns
            // it into a term code.
            auto make = [&](const char* prefix, int kind) {
                auto* v = new PGVar((prefix + k).c_str(), 0.0);
                v->kind = kind;
                return v;
            };
            // All these lists grow by one entry per turn, because index i must mean the same
            // activity in each of them.
            s->activityVars.append(make("a", 0));
            s->startVars.append(make("s", 1));
            s->endVars.append(make("e", 2));
            s->processVars.append(make("p", 3));
            s->orderVars.append(make("o", 4));
            s->modeSets.append(own ? own : text_set({"a", "b", "c"}));
            s->dueDates.append(kNoDueDate);
        }
        return s;
    }
    // A mode indicator of activity i and the mode text.
    PGVar* indicator(SchedulingProblemData* s, int i, const char* mode) {
        // Naming by the current count gives B0, B1 and so on, which keeps the names distinct
        // within one problem.
        auto* b = new PGVar(("B" + std::to_string(s->booleanVars.count)).c_str(), 0.0);
        b->kind = 5;
        // The three lists are parallel: entry k of each describes indicator k. The activity is
        // kept as its variable, not as an index, so i must already exist in `activityVars`.
        s->booleanVars.append(b);
        s->booleanActivity.append(s->activityVars[i]);
        s->booleanMode.append(new ElemValue(text_value(mode)));
        return b;
    }
    // The warnings are read from standard output. `f` has to return normally, since the capture is
    // ended after it, so the fatal cases go through `EXPECT_FATAL_TEXT` instead.
    static std::string captured(const std::function<void()>& f) {
        testing::internal::CaptureStdout();
        f();
        return testing::internal::GetCapturedStdout();
    }
};

// ---- fixings and times

TEST_F(SchedChecks, FixedModesNeedAnInitialValue) {
    // The same problem is checked twice: a1 is fixed without an initial value and refused, then
    // marked as initialised and accepted. The second call has no assertion because returning is
    // the expected result.
    SchedulingProblemData* s = activities(3);
    s->activityVars[1]->schedFixed = 1;
    EXPECT_FATAL_TEXT(s->checkModeFixings(), "初期化されていない \"a1\" に対してモードの固定を行なおうとしました.");
    s->activityVars[1]->initialised = 1;
    s->checkModeFixings();
}

TEST_F(SchedChecks, FixedTimesAgainstTheHorizon) {
    struct Case {
        double start, end;  // NAN: not fixed
        const char* text;
    };
    // NAN marks a time that is left free. Zero or a negative number could not do so, since
    // negative times are themselves test inputs; `std::isnan` is needed because NAN compares
    // unequal even to itself.
    const double no = NAN;
    // With a horizon of 10 the two limits differ by one unit: a start at 10 is refused, as no time
    // would be left to run, while a completion is refused at 11 but accepted at 10.
    const Case cases[] = {
        {1.0, 2.0, "開始時刻と終了時刻の両方を固定する事は出来ません(a1)."},
        {no, 11.0, "timeStep を越える時刻の固定は行なう事が出来ません(a1)."},
        {10.0, no, "timeStep を越える時刻の固定は行なう事が出来ません(a1)."},
        {-3.0, no, "開始時刻を負の値で固定する事は出来ません(a1)."},
        {no, -1.0, "終了時刻を負の値で固定する事は出来ません(a1)."},
    };
    for (const Case& c : cases) {
        EXPECT_FATAL_TEXT(([&] {
                              // The problem is built anew for each case, so a time fixed by one
                              // case cannot trigger the message about fixing both in the next.
                              SchedulingProblemData* s = activities(3);
                              if (!std::isnan(c.start)) fix_time_for_test(s->startVars[1], c.start);
                              if (!std::isnan(c.end)) fix_time_for_test(s->endVars[1], c.end);
                              s->checkFixedTimes(10);
                          })(),
                          c.text)
            << c.start << " " << c.end;
    }
    // A fractional start is truncated with a warning; a completion at the
    // horizon itself is accepted.
    SchedulingProblemData* s = activities(3);
    // The warning speaks of a1 although the fixed variable is s1: messages about times name the
    // activity.
    fix_time_for_test(s->startVars[1], 7.5);
    fix_time_for_test(s->endVars[2], 10.0);
    const std::string out = captured([&] { s->checkFixedTimes(10); });
    EXPECT_NE(out.find("警告: a1 の時刻が実数の値で固定されています．整数に切り捨てます."), std::string::npos) << out;
    // The truncation is written back to the variable, so 7.5 is read as 7.0 from here on.
    EXPECT_EQ(s->startVars[1]->getValue(), 7.0);
    EXPECT_EQ(s->endVars[2]->getValue(), 10.0);
}

// ---- initial order and the modelling side's random numbers

TEST_F(SchedChecks, ModelRandomNumbers) {
    // The reset makes the draws repeatable. The state below is the one after exactly one draw, so
    // a change to the starting state or an extra draw shows up here.
    SchedulingProblemData::resetModelRandom();
    EXPECT_EQ(SchedulingProblemData::modelRandomInt(0, 9), 0);
    EXPECT_EQ(SchedulingProblemData::modelRandomState(), 48271);
    // Every draw stays in its range.
    for (int k = 0; k < 1000; ++k) {
        // Both ends of the range belong to it: 3 and 7 are allowed results.
        const int v = SchedulingProblemData::modelRandomInt(3, 7);
        ASSERT_GE(v, 3);
        ASSERT_LE(v, 7);
    }
    std::vector<double> values = {5, 3, 9, 1, 3, 8, 2, 7, 6, 4};
    std::vector<int> idx = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
    // The last argument is the index of the last entry, 9, not the count of 10. The values are
    // sorted in place and `idx` is moved along with them.
    SchedulingProblemData::sortByValue(values.data(), idx.data(), 0, 9);
    for (int k = 0; k < 10; ++k) {
        if (k > 0) {
            EXPECT_LE(values[k - 1], values[k]);
        }
        // Looks the value up in the unsorted list through `idx`, which proves that the pairs
        // stayed together. The value 3 occurs twice, at 1 and 4, and either index may come first.
        EXPECT_EQ(values[k], (std::vector<double>{5, 3, 9, 1, 3, 8, 2, 7, 6, 4})[idx[k]]);
    }
}

TEST_F(SchedChecks, InitialOrderOfTheInnerActivities) {
    // Entry k of `given` belongs to activity k + 1, because activity 0 is the source. Six
    // activities leave four inner ones, and a value of 0 or less leaves that activity without an
    // initial order.
    auto order = [&](std::vector<double> given) {
        SchedulingProblemData* s = activities(6);
        for (size_t k = 0; k < given.size(); ++k) {
            if (given[k] <= 0) continue;
            s->orderVars[k + 1]->initialOrder = 1;
            s->orderVars[k + 1]->setValue(given[k]);
        }
        return s;
    };
    int* out = nullptr;
    int count = -1;
    // Activity 2 has place 1, activity 1 place 2, activity 4 place 3 and activity 3 place 4. The
    // expected list 2, 1, 4, 3 reads the same as the places given, since this permutation is its
    // own inverse.
    order({2, 1, 4, 3})->initialOrder(&out, &count);
    ASSERT_EQ(count, 4);
    EXPECT_EQ(std::vector<int>(out, out + 4), (std::vector<int>{2, 1, 4, 3}));
    // The caller owns the returned array and releases it with `std::free`, so it must not be
    // released with `delete[]`.
    std::free(out);

    // Without a single given order the result is empty. `out` still holds the old pointer at this
    // point, so the null check proves that the call overwrites it.
    order({0, 0, 0, 0})->initialOrder(&out, &count);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(out, nullptr);

    // Activity 3 is left out. A partial order is dropped as a whole with a warning, and the
    // outputs are the same as when no order was given.
    std::string text = captured([&] { order({1, 2, 0, 3})->initialOrder(&out, &count); });
    EXPECT_NE(text.find("警告: 全ての Activity に対し初期値に作業リストが与えられていません．初期値設定は無効です."),
              std::string::npos)
        << text;
    EXPECT_EQ(count, 0);
    EXPECT_EQ(out, nullptr);

    // Place 2 is given twice and place 3 is missing. All inner activities have a value, so this is
    // a fatal error and not the warning for a partial list.
    EXPECT_FATAL_TEXT(order({1, 2, 2, 4})->initialOrder(&out, &count),
                      "初期値に与えられた順番が不正です(順番は 1 始まりで全ての Activity に対し与えて下さい．");
    // The engines ask through the access function.
    order({2, 1, 4, 3});
    // Takes no problem as an argument: it reads the shared object that the call to `order` just
    // before has filled. The array again belongs to the caller.
    sched_get_initial_order(&out, &count);
    EXPECT_EQ(count, 4);
    std::free(out);
}

TEST_F(SchedChecks, InitialModesMustBeModesOfTheActivity) {
    // `mode` is an index into `modeSet`, not into the activity's own set. The candidates must be
    // built before the check, which compares the initial value with them.
    auto with_initial = [&](int mode, ConstSetNodeGeneral* own) {
        SchedulingProblemData* s = activities(3, own);
        s->activityVars[1]->initialised = 1;
        s->activityVars[1]->setValue(mode);
        SchedCandidates c;
        s->buildModeCandidates(c);
        s->checkInitialModes(c.candidateStart, c.candidateModes);
        SchedulingProblemData::freeCandidates(c);
    };
    with_initial(1, nullptr);
    // Index 2 is c, which the own set {a, b} lacks. As the index lies within `modeSet`, the
    // message can quote the mode's name.
    EXPECT_FATAL_TEXT(with_initial(2, text_set({"a", "b"})), "初期値に与えられた\"c\"を a1 は取り得る事が出来ません");
    // The count of modeSet is the dummy mode; beyond it only the number.
    with_initial(3, text_set({"a", "DummyMode"}));
    EXPECT_FATAL_TEXT(with_initial(3, text_set({"a", "b"})),
                      "初期値に与えられたDummyModeを a1 は取り得る事が出来ません");
    // 7 is neither one of the three modes nor the dummy mode's 3, so there is no name to show and
    // the message carries the bare number.
    EXPECT_FATAL_TEXT(with_initial(7, nullptr), "初期値に与えられた7を a1 は取り得る事が出来ません");
}

// ---- candidates

TEST_F(SchedChecks, ModeCandidates) {
    // A negative `fixed` leaves a1 unfixed, and `weight` then has no effect. The result is the
    // candidate list of a1.
    auto candidates = [&](ConstSetNodeGeneral* own, int fixed, double weight) {
        SchedulingProblemData* s = activities(3, own);
        s->dueDates[1] = 12;
        if (fixed >= 0) {
            s->activityVars[1]->schedFixed = 1;
            s->activityVars[1]->fixWeight = weight;
            s->activityVars[1]->setValue(fixed);
        }
        SchedCandidates c;
        s->buildModeCandidates(c);
        // The candidates of activity i lie from `candidateStart[i]` up to, but not including,
        // `candidateStart[i + 1]`. They are copied out here because the arrays are freed before
        // the return.
        std::vector<int> inner(c.candidateModes + c.candidateStart[1], c.candidateModes + c.candidateStart[2]);
        EXPECT_EQ(c.nActivities, 3);
        EXPECT_EQ(c.dueDates[1], 12);
        EXPECT_STREQ(c.activityNames[2], "a2");
        SchedulingProblemData::freeCandidates(c);
        return inner;
    };
    EXPECT_EQ(candidates(nullptr, -1, 0), (std::vector<int>{0, 1, 2}));
    // A hard fixing to 1 leaves that mode alone in the list. The next case has the same mode at
    // weight 5.0, which is a wish rather than a limit, so all three modes remain.
    EXPECT_EQ(candidates(nullptr, 1, -1.0), (std::vector<int>{1}));
    EXPECT_EQ(candidates(nullptr, 1, 5.0), (std::vector<int>{0, 1, 2}));
    // The dummy mode appears as -1 among the candidates, whereas an initial value names it by the
    // count of `modeSet`, here 3. The order of the own set is kept.
    EXPECT_EQ(candidates(text_set({"c", "DummyMode"}), -1, 0), (std::vector<int>{2, -1}));
    EXPECT_FATAL_TEXT(candidates(text_set({"a", "c"}), 1, -1.0),
                      "初期値に与えられた\"b\"を a1 は取り得る事が出来ません");
    EXPECT_FATAL_TEXT(candidates(nullptr, 9, -1.0), "初期値に与えられた9を a1 は取り得る事が出来ません");
}

// ---- rows and products

TEST_F(SchedChecks, TermCodesAndRowSenses) {
    PGVar v("v", 0.0);
    // Kinds and codes run side by side: kinds 1 to 4 get the code one higher, the indicator's kind
    // 5 gets 1, and kind 6 keeps 6. Kind 0, an activity, has no code and is fatal.
    const int kinds[] = {5, 1, 2, 3, 4, 6};
    const int codes[] = {1, 2, 3, 4, 5, 6};
    for (int k = 0; k < 6; ++k) {
        v.kind = kinds[k];
        EXPECT_EQ(SchedulingProblemData::termCodeOf(&v), codes[k]);
    }
    v.kind = 0;
    EXPECT_FATAL_TEXT(SchedulingProblemData::termCodeOf(&v), "一般の制約式に Activity は用いられません.");

    // The second argument is the constant of the row's left side, which is moved to the right, and
    // the limit becomes an integer: 5.7 with a constant of 2.0 gives 3.
    RowSense r = SchedulingProblemData::rowSense(Bound(0, 5.7, 0.0), 2.0, "row");
    EXPECT_EQ(r.present, 1);
    EXPECT_EQ(r.sense, 1);
    EXPECT_EQ(r.rhs, 3);
    r = SchedulingProblemData::rowSense(Bound(1, 4.0, 0.0), 0.0, "row");
    EXPECT_EQ(r.sense, -1);
    EXPECT_EQ(r.rhs, 4);
    // A row with two limits has sense 2 and moves both by the constant: 1 to 6 with a constant of
    // 1 becomes 0 to 5, held in `rhs` and `rhs2`.
    r = SchedulingProblemData::rowSense(Bound(2, 1.0, 6.0), 1.0, "row");
    EXPECT_EQ(r.sense, 2);
    EXPECT_EQ(r.rhs, 0);
    EXPECT_EQ(r.rhs2, 5);
    r = SchedulingProblemData::rowSense(Bound(3, 2.0, 2.0), 0.0, "row");
    EXPECT_EQ(r.sense, 0);
    EXPECT_EQ(r.rhs, 2);
    // A bound of kind 4 puts no limit on the row, so `present` is 0 and the other fields are not
    // looked at.
    EXPECT_EQ(SchedulingProblemData::rowSense(Bound(4, 0, 0), 0.0, "row").present, 0);
    EXPECT_FATAL_TEXT(SchedulingProblemData::rowSense(Bound(5, 0, 0), 0.0, "row"),
                      "completionTime, tardiness 以外は Objective に設定する事は出来ません.");
    EXPECT_FATAL_TEXT(SchedulingProblemData::rowSense(Bound(7, 0, 0), 0.0, "row9"),
                      "制約row9は rcpsp では扱う事は出来ません.");
}

TEST_F(SchedChecks, ProductsOfVariables) {
    struct Case {
        const char* what;
        std::function<void(SchedulingProblemData*, SchedChecks*)> run;
        const char* text;
    };
    // The first factor is taken from activity 1 and the second from activity 2. Some cases pass
    // the kinds in the reverse of their name, such as start before activity, so the message must
    // not depend on the order of the factors.
    auto vars = [](SchedulingProblemData* s, int kindA, int kindB) {
        auto pick = [&](int kind, int i) -> PGVar* {
            switch (kind) {
                case 0:
                    return s->activityVars[i];
                case 1:
                    return s->startVars[i];
                case 2:
                    return s->endVars[i];
                case 3:
                    return s->processVars[i];
                default:
                    return s->orderVars[i];
            }
        };
        s->checkProduct(pick(kindA, 1), pick(kindB, 2), "row7");
    };
    const Case cases[] = {
        {"activity x activity", [&](SchedulingProblemData* s, SchedChecks*) { vars(s, 0, 0); },
         "rcpsp では一般の制約式において Activity 同士の積は記述できません."},
        {"activity x start", [&](SchedulingProblemData* s, SchedChecks*) { vars(s, 1, 0); },
         "Activity と Activity.startTime の積は記述できません."},
        {"activity x completion", [&](SchedulingProblemData* s, SchedChecks*) { vars(s, 0, 2); },
         "Activity と Activity.endTime の積は記述できません."},
        {"start x start", [&](SchedulingProblemData* s, SchedChecks*) { vars(s, 1, 1); },
         "Activity.startTime と Activity.startTime の積は記述できません."},
        {"start x completion", [&](SchedulingProblemData* s, SchedChecks*) { vars(s, 2, 1); },
         "Activity.startTime と Activity.endTime の積は記述できません."},
        {"completion x completion", [&](SchedulingProblemData* s, SchedChecks*) { vars(s, 2, 2); },
         "Activity.endTime と Activity.endTime の積は記述できません."},
        {"processing x start", [&](SchedulingProblemData* s, SchedChecks*) { vars(s, 3, 1); },
         "制約row7は rcpsp では扱う事は出来ません."},
        {"order x completion", [&](SchedulingProblemData* s, SchedChecks*) { vars(s, 2, 4); },
         "制約row7は rcpsp では扱う事は出来ません."},
        {"indicator x indicator",
         [](SchedulingProblemData* s, SchedChecks* t) {
             // Both indicators belong to activity 1, so the refusal comes from the product of two
             // indicators and not from differing activities.
             s->checkProduct(t->indicator(s, 1, "a"), t->indicator(s, 1, "b"), "row7");
         },
         "rcpsp では一般の制約式において Boolean 同士の積は記述できません."},
        {"indicator of a x start of b",
         [](SchedulingProblemData* s, SchedChecks* t) {
             // The indicator is of activity 1 and the start of activity 2. An indicator may be
             // multiplied only by a time of its own activity.
             s->checkProduct(t->indicator(s, 1, "a"), s->startVars[2], "r");
         },
         "一般の制約式の Boolean と startTime, endtime, processTime の積の Activity が異なります"},
        {"indicator x activity",
         [](SchedulingProblemData* s, SchedChecks* t) {
             s->checkProduct(s->activityVars[1], t->indicator(s, 1, "a"), "r");
         },
         "一般の制約式に Activity は用いられません."},
        {"unknown mode",
         [](SchedulingProblemData* s, SchedChecks* t) {
             // Indicator and completion both belong to activity 1, so the unknown mode is the one
             // fault in this product.
             s->checkProduct(t->indicator(s, 1, "zz"), s->endVars[1], "r");
         },
         "Boolean で指定しているモード \"\"zz\"\"は定義されていません."},
    };
    for (const Case& c : cases) {
        EXPECT_FATAL_TEXT(([&] {
                              SchedulingProblemData* s = activities(4);
                              c.run(s, this);
                          })(),
                          c.text)
            << c.what;
    }
    // Accepted: an indicator of a with a time of a, also for "DummyMode".
    SchedulingProblemData* s = activities(4);
    // The time may come first. The result holds the activity's index, the mode's index in
    // `modeSet` (c is 2) and the term code of the time factor, 3 for a completion.
    SchedProduct p = s->checkProduct(s->endVars[2], indicator(s, 2, "c"), "r");
    EXPECT_EQ(p.activity, 2);
    EXPECT_EQ(p.mode, 2);
    EXPECT_EQ(p.code, 3);
    p = s->checkProduct(indicator(s, 1, "DummyMode"), s->processVars[1], "r");
    EXPECT_EQ(p.mode, -1);
    EXPECT_EQ(p.code, 4);
}

TEST_F(SchedChecks, IndicatorModesInRows) {
    SchedulingProblemData* s = activities(3, text_set({"a", "DummyMode"}));
    SchedCandidates c;
    s->buildModeCandidates(c);
    // With `false` the mode must be among the activity's candidates. The dummy mode passes on the
    // next line because the own set lists it, and it comes back as -1.
    EXPECT_EQ(s->checkIndicatorMode(1, text_value("a"), c.candidateStart, c.candidateModes, false), 0);
    EXPECT_EQ(s->checkIndicatorMode(1, text_value("DummyMode"), c.candidateStart, c.candidateModes, false), -1);
    // Products check only the "DummyMode" rule.
    EXPECT_EQ(s->checkIndicatorMode(1, text_value("b"), c.candidateStart, c.candidateModes, true), 1);
    EXPECT_FATAL_TEXT(s->checkIndicatorMode(1, text_value("b"), c.candidateStart, c.candidateModes, false),
                      "Boolean で指定された a1 はモード \"b\" を取る事が出来ません");
    // A name that is not in `modeSet` at all is fatal even with `true`, the looser check used for
    // products.
    EXPECT_FATAL_TEXT(s->checkIndicatorMode(1, text_value("zz"), c.candidateStart, c.candidateModes, true),
                      "Boolean で指定しているモード \"\"zz\"\"は定義されていません.");
    SchedulingProblemData::freeCandidates(c);
}

// ---- final checks

struct FinalCase {
    const char* what;
    // The expected messages for engine 1 are those of due-date minimisation, which accepts fewer
    // kinds of rows and weights than engine 0.
    int engine;
    std::function<void(SchedulingProblemData*, SchedArrays&)> setUp;
    // Some cases give just the beginning of a long message, so this is text to be found in the
    // output, not the whole of it.
    const char* text;
    bool fatal;
    int times = 1;  // how often a warning is given
};

TEST_F(SchedChecks, FinalChecksStopOnTheFirstFault) {
    // Appends one hard general row. The mode -2 marks a term without a mode.
    auto general = [](SchedArrays& r, std::vector<std::vector<int>> terms, int sense) {
        // terms: {activity, code, coefficient}
        SchedLinearRows& l = r.lin;
        // Row i owns the terms from `termStart[i]` up to `termStart[i + 1]`, so the leading 0 is
        // added once, before the first row. A first row with two terms gives {0, 2}.
        if (l.termStart.empty()) l.termStart.push_back(0);
        for (const auto& t : terms) {
            l.termActivity.push_back(t[0]);
            l.termMode.push_back(-2);
            l.termCode.push_back(t[1]);
            l.termCoef.push_back(t[2]);
        }
        l.termStart.push_back(static_cast<int>(l.termActivity.size()));
        // The row number is the count of rows so far, so it must be taken before `sense` grows on
        // the next line.
        l.row.push_back(static_cast<int>(l.sense.size()));
        l.sense.push_back(sense);
        r.generalWeights.push_back(-1);
    };
    auto fix = [](SchedArrays& r, int activity, int mode, int code) {
        // After activity, mode and code come the weight -1 (hard), the sense -1 (at most) and the
        // right side 0.
        r.fix.add(activity, mode, code, -1, -1, 0);
    };
    // Gives a1 a due date, so that a case on engine 1 meets its own check and not the warning
    // about missing due dates.
    auto due = [](SchedulingProblemData* s) { s->dueDates[1] = 5; };
    const FinalCase cases[] = {
        {"hard general row on engine 0", 0,
         [](SchedulingProblemData*, SchedArrays& r) {
             // The first row's weight of 5 is acceptable. The -1 of the second makes it hard,
             // which engine 0 refuses for general rows.
             r.generalWeights = {5, -1};
         },
         "rcpsp は一般の制約式を hard 制約として扱えません(十分大きな重みを与える必要があります)", true},
        {"negative row weight", 0, [](SchedulingProblemData*, SchedArrays& r) { r.fix.add(1, -2, 2, -2, -1, 0); },
         "一般の制約式に負の重みが与えられています", true},
        {"weights on engine 1", 1,
         [&](SchedulingProblemData* s, SchedArrays& r) {
             due(s);
             // Two weighted rows give the warning twice, hence the count of 2 in this case.
             r.generalWeights = {3, 4};
         },
         "警告: 納期最小化では一般の制約式に重みを与える事は出来ません(全て hard制約として扱われます)", false, 2},
        {"hard objective", 0,
         [](SchedulingProblemData* s, SchedArrays& r) {
             s->marvekFlag = true;
             r.objectiveIntWeight = -1;
         },
         "目的関数(最後の作業の完了時刻最小化)は hard 制約として扱う事は出来ません", true},
        {"negative objective weight", 0,
         [](SchedulingProblemData* s, SchedArrays& r) {
             // The objective can be set through `objectiveVar` as well as through `marvekFlag`;
             // this case uses the sink's completion. Here -2 is refused as negative, while the -1
             // of the case before is refused as hard.
             s->objectiveVar = s->endVars[3];
             r.objectiveIntWeight = -2;
         },
         "目的関数(最後の作業の完了時刻最小化)の重みに負の値が与えられています", true},
        {"objective weight on engine 1", 1,
         [&](SchedulingProblemData* s, SchedArrays& r) {
             due(s);
             s->marvekFlag = true;
             r.objectiveIntWeight = 2;
         },
         "警告: 納期最小化に対して重みを設定する事は出来ません", false},
        {"resource weight 0", 0,
         [](SchedulingProblemData*, SchedArrays& r) {
             // The fault is the 0. The values -1 and -2 are both accepted for capacities, as the
             // clean rows at the end show, while -3 in the next case is not.
             r.caps.capacityWeights = {-2, 0};
         },
         "再生資源制約の重みは 0 より大きい値のみ与えられます", true},
        {"resource weight -3", 0, [](SchedulingProblemData*, SchedArrays& r) { r.caps.capacityWeights = {-3}; },
         "再生資源制約の重みは 0 より大きい値のみ与えられます", true},
        {"resource weights on engine 1", 1,
         [&](SchedulingProblemData* s, SchedArrays& r) {
             due(s);
             // Two positive weights still give one warning, unlike the general rows, where each
             // weighted row gives its own.
             r.caps.capacityWeights = {-1, 2, 3};
         },
         "警告: 納期最小化時は資源制約に重みを設定する事は出来ません．全て hard 制約として扱われます", false},
        {"no due dates", 1, [](SchedulingProblemData*, SchedArrays&) {},
         "警告: 目的関数に tardiness が設定されていますが，Activity に duedate が与えられていません", false},
        {"bound on the source", 1, [&](SchedulingProblemData* s, SchedArrays& r) { due(s), fix(r, 0, 1, 1); },
         "納期最小化時には sourceActivity は用いる事は出来ません.", true},
        {"bound on the sink", 1, [&](SchedulingProblemData* s, SchedArrays& r) { due(s), fix(r, 3, 1, 1); },
         "納期最小化時には sinkActivity は用いる事は出来ません.", true},
        {"bound on the dummy mode", 1, [&](SchedulingProblemData* s, SchedArrays& r) { due(s), fix(r, 1, -1, 1); },
         "納期最小化時には DummyMode は用いる事は出来ません.", true},
        {"bound on a start time", 1, [&](SchedulingProblemData* s, SchedArrays& r) { due(s), fix(r, 1, -2, 2); },
         "納期最小化時の一般の制約式は異なる 2 つの Activity の先行関係か Boolean "
         "のみからなる制約以外の制約は扱えません",
         true},
        {"mixed row", 1,
         [&](SchedulingProblemData* s, SchedArrays& r) {
             // Code 1 is an indicator and code 2 a start time. Engine 1 takes rows of indicators
             // alone or a precedence between two activities, not a mixture.
             due(s), general(r, {{1, 1, 1}, {2, 2, 1}}, -1);
         },
         "納期最小化時の一般の制約式は異なる 2 つの Activity", true},
        {"three time terms", 1,
         [&](SchedulingProblemData* s, SchedArrays& r) {
             due(s), general(r, {{1, 2, 1}, {2, 3, -1}, {2, 2, 1}}, -1);
         },
         "納期最小化時の一般の制約式は異なる 2 つの Activity", true},
        {"same activity twice", 1,
         [&](SchedulingProblemData* s, SchedArrays& r) {
             // Two time terms would have the shape of a precedence, but both belong to activity 1.
             due(s), general(r, {{1, 2, 1}, {1, 3, -1}}, -1);
         },
         "納期最小化時の一般の制約式は異なる 2 つの Activity", true},
        {"equality of two time terms", 1,
         [&](SchedulingProblemData* s, SchedArrays& r) {
             // Two different activities are allowed, so the equality brings a warning and no stop:
             // it is replaced by a pair of inequalities.
             due(s), general(r, {{1, 3, 1}, {2, 2, -1}}, 0);
         },
         "警告: 納期最小化時は等式制約を扱う事は出来ません．不等式制約を連立させます", false},
        {"product on engine 1", 1,
         [&](SchedulingProblemData* s, SchedArrays& r) {
             due(s);
             r.prod.coef = {1};
         },
         "納期最小化時は一般の制約式で Boolean と Activity を混合する事は出来ません.", true},
        {"immediate precedence on engine 1", 1,
         [&](SchedulingProblemData* s, SchedArrays& r) {
             due(s);
             r.rel.immediatePred = {1};
         },
         "納期最小化時は直前先行制約は定義出来ません", true},
        {"modeOrder with unequal mode counts", 0,
         [](SchedulingProblemData* s, SchedArrays& r) {
             // Activity 2 now has one mode while a1 keeps three, so their modes cannot be paired
             // by position.
             s->modeSets[2] = text_set({"a"});
             r.rel.modeOrderFirst = {1};
             r.rel.modeOrderSecond = {2};
         },
         "modeOrder 制約に与えられた 2 つの Activity a1, a2の取り得るモードの数が異なります", true},
        {"modeOrder of one activity", 0,
         [](SchedulingProblemData*, SchedArrays& r) {
             r.rel.modeOrderFirst = {2};
             r.rel.modeOrderSecond = {2};
         },
         "同一の Activity を modeOrder 制約に与える事は出来ません.", true},
        {"negative fixed start", 0,
         [](SchedulingProblemData* s, SchedArrays&) { fix_time_for_test(s->startVars[2], -3.0); },
         "開始時刻を負の値で固定する事は出来ません(a2).", true},
    };
    for (const FinalCase& c : cases) {
        // Problem and rows are made inside the lambda, so each case starts from clean data and
        // changes just what it tests.
        auto run = [&] {
            SchedulingProblemData* s = activities(4);
            SchedArrays rows;
            c.setUp(s, rows);
            s->finalChecks(1, c.engine, rows);
        };
        if (c.fatal) {
            EXPECT_FATAL_TEXT(run(), c.text) << c.what;
            continue;
        }
        const std::string out = captured(run);
        int times = 0;
        // Counts the occurrences of the text, so a warning that is repeated too often fails as
        // well as one that is missing.
        for (size_t at = out.find(c.text); at != std::string::npos; at = out.find(c.text, at + 1)) ++times;
        EXPECT_EQ(times, c.times) << c.what << "\n" << out;
    }
    // Clean rows pass on both engines; the objective weight is not checked
    // without an objective flag.
    for (int engine : {0, 1}) {
        SchedulingProblemData* s = activities(4);
        s->dueDates[1] = 3;
        SchedArrays rows;
        // -5 would be fatal with an objective set. `activities` clears both `marvekFlag` and
        // `objectiveVar`, so the weight is passed over.
        rows.objectiveIntWeight = -5;
        rows.caps.capacityWeights = {-1, -2};
        // Engine 0 needs a positive weight, as it refuses hard general rows; engine 1 needs -1, as
        // it warns about weights.
        rows.generalWeights = {engine == 0 ? 5 : -1};
        general(rows, {{1, 3, 1}, {2, 2, -1}}, -1);
        // `general` has added a weight of -1 for its row. Removing it leaves one weight for one
        // row, the one chosen for the engine; otherwise engine 0 would stop on a hard row.
        rows.generalWeights.pop_back();
        const std::string out = captured([&] { s->finalChecks(1, engine, rows); });
        EXPECT_EQ(out, "") << engine;
    }
}

TEST_F(SchedChecks, CapacityRowsWithoutAnyCapacityWarn) {
    SchedulingProblemData* s = activities(3);
    s->resourceSet = text_set({"R1", "R2"});
    SchedCapacityRows caps;
    caps.capacityResource = {0, 1};
    // R1 owns the first three values and R2 the last three. A single positive value, the 2 of R1,
    // is enough to avoid the warning.
    caps.capacityValues = {0, 2, 0, 0, 0, 0};
    caps.capacityRowStart = {0, 3, 6};
    const std::string out = captured([&] { s->warnZeroCapacities(caps, 1); });
    EXPECT_NE(out.find("警告: 資源\"R2\"が全スケジュール期間において ResourceCapacity の値が 0 となっています"),
              std::string::npos)
        << out;
    EXPECT_EQ(out.find("R1"), std::string::npos) << out;
}

// ---- declared models: indicators and the dummy-mode domains

TEST_F(SchedChecks, IndicatorsOverActivitiesAndModes) {
    data(kSmallData);
    data("mv = [a] a [b] b [c] c ;");
    Set inner = set("Inner"), mode = set("Mode");
    Element j = element(inner, "j");
    Set jobMode = indexed_set("JobMode", j);
    Set res = set("Res"), off = set("Offset"), time = set("Time");
    Element m = element(mode, "m");
    resources(m, element(res, "r"), element(off, "d"), element(time, "t"));
    Activity act(
        ArgumentList(bind(keywords().name, "act"), bind(keywords().index, j), bind(keywords().mode, jobMode[j])));
    SourceActivity source;
    SinkActivity sink;
    // `mv` maps each mode to its own name, so the indicator below gets its mode as a parameter's
    // value and not directly from the element `m`.
    Parameter mv(ArgumentList(bind(keywords().name, "mv"), bind(keywords().index, m)));
    // The parentheses around `j, m` make them one argument of `bind`. The declaration runs over
    // all pairs of job and mode, and unsuitable pairs have to be dropped when the indicators are
    // built.
    Boolean b(ArgumentList(bind(keywords().name, "B"), bind(keywords().index, (j, m))), act[j], mv[m]);
    SchedulingProblemData* s = expand();
    s->buildModeIndicators();
    // (2, a), (2, b) and (3, c): the other pairs are no modes of their job.
    ASSERT_EQ(s->booleanVars.count, 3);
    const char* modes[] = {"a", "b", "c"};
    // Job 2 is activity 1 and job 3 is activity 2, as index 0 belongs to the source.
    const int acts[] = {1, 1, 2};
    for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(s->booleanVars[k]->kind, 5);
        EXPECT_EQ(s->booleanActivity[k], s->activityVars[acts[k]]);
        EXPECT_EQ(s->booleanActivity[k]->kind, 0);
        EXPECT_EQ(ElemValueEqual(*s->booleanMode[k], text_value(modes[k])), 1) << k;
    }
    // The hand-back sets each indicator from its activity's mode.
    const int chosen[] = {-1, 1, 2, -1};
    // The array is indexed by activity, with -1 for source and sink. Activity 1 runs in mode 1, so
    // its indicator for a becomes 0 and the one for b 1; activity 2 runs in mode 2, which sets its
    // indicator for c.
    s->storeModes(chosen);
    EXPECT_EQ(s->booleanVars[0]->getValue(), 0.0);
    EXPECT_EQ(s->booleanVars[1]->getValue(), 1.0);
    EXPECT_EQ(s->booleanVars[2]->getValue(), 1.0);

    // The dummy mode joins every activity's domain.
    s->addDummyModeDomains();
    // The domain is evaluated after the change, through the arc of the declared activity. The
    // dummy mode must come last so that a, b and c keep their positions.
    ConstSetNode* domain = act.node->asExprNameNode()->domainArc->target->evalConstSet(nullptr);
    EXPECT_EQ(elements(domain), "a b c DummyMode");
}

TEST_F(SchedChecks, ModeArgumentValues) {
    Parameter number(2.9);
    // A numeric mode argument becomes an integer with the fraction cut off, 2.9 giving 2 and not
    // 3. The returned value belongs to the caller, which deletes it below.
    ElemValue* v = SchedulingProblemData::modeValueAt(number.node, nullptr);
    ASSERT_EQ(v->nDim, 1);
    EXPECT_EQ((*v)[0].getType(), VT_INT);
    EXPECT_EQ((*v)[0].intValue(), 2);
    delete v;
}

}  // namespace
