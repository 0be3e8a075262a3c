// Requirement profiles of the mode rows, capacity rows with their weights,
// and the horizon extension.
#include <functional>
#include <string>
#include <vector>

#include "sched_fixture.h"

namespace {

using Ints = std::vector<int>;

// Turns small data texts into a scheduling model and checks the flat row vectors that are built
// from it. A test loads its text through the shared declaring helper, which also declares the
// requirement and the capacity and prepares the derived sets; it then passes an empty row struct
// to a build call and compares the vectors. Input that must stop the program is declared and built
// inside one lambda, so that the fatal text can be matched. The tests of weight layout and horizon
// extension need no model: they fill maps or rows by hand and call static functions.
class SchedProfiles : public SchedModel {
public:
    // Capture lasts just for the run of f. Googletest allows one stdout capture at a time, so f
    // must not start another.
    static std::string captured(const std::function<void()>& f) {
        testing::internal::CaptureStdout();
        f();
        return testing::internal::GetCapturedStdout();
    }

    // req over (Mode, Res, Offset) with the given default, cap over
    // (Res, Time); the data text defines both.
    static SchedulingProblemData* declare(const std::string& text, int defaultAmount = 0) {
        // The text is loaded before anything is declared, because the names used below (Mode, Res,
        // req, cap and so on) are the ones it gives data for.
        data(text);
        Set mode = set("Mode"), res = set("Res"), off = set("Offset"), time = set("Time");
        Element m = element(mode, "m"), r = element(res, "r"), d = element(off, "d"), t = element(time, "t");
        ArgumentList req(bind(keywords().name, "req"), bind(keywords().mode, m), bind(keywords().resource, r));
        req.append(bind(keywords().duration, d));
        // A default of 0 means that no defaultval argument is bound at all. Offsets without data
        // then read as 0, as the expected amounts of the truncation test show.
        if (defaultAmount) req.append(bind(keywords().defaultval, defaultAmount));
        // q and c are destroyed when this function returns, while callers go on building from the
        // model. What the builds need must therefore be held by the model and not by these two
        // objects.
        ResourceRequire q(req);
        ResourceCapacity c(
            ArgumentList(bind(keywords().name, "cap"), bind(keywords().resource, r), bind(keywords().timeStep, t)));
        SchedulingProblemData* s = scheduling_model();
        // Old derived data is dropped before the mode and resource sets are built again. The ids
        // in the rows are positions in these sets, so this has to precede any profile build.
        s->resetDerivedData();
        s->buildModeAndResourceSets();
        return s;
    }
};

// Leaves req out, so that each test appends its own requirement data. Used alone, it gives the
// case of a ResourceRequire without data.
constexpr const char* kSets = "Mode = a b ; Res = R ; Offset = 0 1 2 3 ; Time = 0 1 2 ; cap = [R 0] 4 [R 1] 4 [R 2] 4 ;";

TEST_F(SchedProfiles, OneModeRowWithDefaultsBeforeTheFirstOffset) {
    // The first stated offset is 1, so offset 0 takes the default 7. The 0 stated at offset 2 is
    // data and is not replaced by the default, which gives 7, 2, 0, 1.
    SchedulingProblemData* s = declare(std::string(kSets) + " req = [a R 1] 2 [a R 2] 0 [a R 3] 1 ;", 7);
    SchedModeRows rows;
    s->buildRequirementProfiles(rows);
    // Counts the values of Mode, including b, which has no requirement and gets no row. It can
    // therefore differ from the length of modeIds.
    EXPECT_EQ(rows.nModes, 2);
    EXPECT_EQ(rows.modeIds, Ints({0}));
    // The duration is the largest offset with data, here 3, while the group holds one amount more
    // because offsets start at 0.
    EXPECT_EQ(rows.modeDurations, Ints({3}));
    // Start lists have one closing entry more than there are rows: the groups of row k run from
    // entry k up to, but not including, entry k + 1. groupFirstAmount bounds the amounts of a
    // group in the same way.
    EXPECT_EQ(rows.modeFirstGroup, Ints({0, 1}));
    EXPECT_EQ(rows.groupResource, Ints({0}));
    EXPECT_EQ(rows.groupFirstAmount, Ints({0, 4}));
    EXPECT_EQ(rows.groupAmounts, Ints({7, 2, 0, 1}));
    ASSERT_EQ(rows.modeNames.size(), 1u);
    EXPECT_EQ(rows.modeNames[0], "\"a\"");
    // Mode b, at position 1 of Mode, is reported here instead of getting an empty row.
    ASSERT_EQ(s->modesWithoutData.count, 1);
    EXPECT_EQ(s->modesWithoutData[0], 1);
}

TEST_F(SchedProfiles, DummyModeFirstAndShortGroupsCompletedWithTheDefault) {
    SchedulingProblemData* s = declare(
        "Mode = DummyMode a b ; Res = R S ; Offset = 0 1 2 3 ; Time = 0 1 ;"
        " cap = [R 0] 4 [R 1] 4 [S 0] 4 [S 1] 4 ;"
        " req = [DummyMode R 0] 1 [a R 2] 3 [a S 0] 5 [b S 1] 6 ;",
        9);
    SchedModeRows rows;
    s->buildRequirementProfiles(rows);
    EXPECT_EQ(rows.nModes, 2);  // a and b; the dummy mode is no value of modeSet
    // The dummy mode has no position in modeSet, so its row carries -1. The rows of a and b keep
    // their set positions 0 and 1.
    EXPECT_EQ(rows.modeIds, Ints({-1, 0, 1}));
    // A mode has one duration over all its resources: a has offset 2 on R but only offset 0 on S,
    // and the larger one counts.
    EXPECT_EQ(rows.modeDurations, Ints({0, 2, 1}));
    // The dummy mode owns group 0, a owns groups 1 and 2 (R and S), and b owns group 3.
    EXPECT_EQ(rows.modeFirstGroup, Ints({0, 1, 3, 4}));
    EXPECT_EQ(rows.groupResource, Ints({0, 0, 1, 1}));
    // Both groups of a have three amounts, since S is filled up to the mode's duration: they start
    // at 1 and 4. The two amounts of b start at 7, and 9 closes the list.
    EXPECT_EQ(rows.groupFirstAmount, Ints({0, 1, 4, 7, 9}));
    // a: R (9, 9, 3), S (5, 9, 9); b: S (9, 6).
    EXPECT_EQ(rows.groupAmounts, Ints({1, 9, 9, 3, 5, 9, 9, 9, 6}));
    // Names taken from the set carry quotation marks, the dummy mode's name does not.
    EXPECT_EQ(rows.modeNames, std::vector<std::string>({"DummyMode", "\"a\"", "\"b\""}));
    EXPECT_EQ(s->modesWithoutData.count, 0);
}

TEST_F(SchedProfiles, RealAmountsWarnOnceAndAreTruncated) {
    // Two amounts are real, so a warning for each value would show up twice. Truncation gives 1
    // for 1.5 and 2 for 2.5; the leading 0 in the expected amounts is offset 0 of mode a.
    SchedulingProblemData* s = declare(std::string(kSets) + " req = [a R 1] 1.5 [b R 0] 2.5 ;");
    SchedModeRows rows;
    const std::string out = captured([&] { s->buildRequirementProfiles(rows); });
    const std::string text = "<<TALVIK 306>>";
    const size_t at = out.find(text);
    ASSERT_NE(at, std::string::npos) << out;
    // The search resumes one character after the first hit, so any second copy of the warning
    // would be found.
    EXPECT_EQ(out.find(text, at + 1), std::string::npos);
    EXPECT_EQ(rows.groupAmounts, Ints({0, 1, 2}));
}

TEST_F(SchedProfiles, RequirementFaultsStop) {
    struct Case {
        std::string data;
        const char* text;
    } cases[] = {
        {std::string(kSets) + " req = [a R 1] -1 ;", "ResourceRequrie \"req\"に負の値が与えられています."},
        {"Mode = a ; Res = R ; Offset = -1 0 ; Time = 0 ; cap = [R 0] 1 ; req = [a R -1] 1 ;",
         "ResourceRequire の 引数 duration に負の値が用いられています"},
        {std::string(kSets), "ResourceRequire にデータが設定されていません"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // The parentheses around the lambda keep the commas in its body from splitting the macro's
        // arguments.
        EXPECT_FATAL_TEXT(([&] {
                              SchedModeRows rows;
                              declare(c.data)->buildRequirementProfiles(rows);
                          })(),
                          c.text);
    }
    // No declare here: a ResourceRequire that exists without data gives the last text of the table
    // above, one that was never declared gives this text.
    EXPECT_FATAL_TEXT(([&] {
                          SchedModeRows rows;
                          scheduling_model()->buildRequirementProfiles(rows);
                      })(),
                      "rcpsp を適用するのに必要な ResourceRequire が定義されていません.");
}

TEST_F(SchedProfiles, CapacityRowsCoverEveryResourceOverTheHorizon) {
    // Each resource shows another state of the data: R is complete with one real value, S ends
    // before the horizon and T has nothing.
    SchedulingProblemData* s = declare(
        "Mode = a ; Res = R S T ; Offset = 0 ; Time = 0 1 2 ; req = [a R 0] 1 ;"
        " cap = [R 0] 4 [R 1] 2.5 [R 2] 4 [S 0] 1 [S 1] 1 ;");
    SchedCapacityRows caps;
    const std::string out = captured([&] { s->buildCapacityProfiles(caps); });
    // The real capacity 2.5 of R at unit 1 causes the warning and is stored as 2.
    EXPECT_NE(out.find("ResourceCapacity \"cap\""), std::string::npos) << out;  // warning 304
    EXPECT_EQ(caps.horizon, 3);
    EXPECT_EQ(caps.nResources, 3);
    EXPECT_EQ(caps.capacityResource, Ints({0, 1, 2}));
    // S stops at unit 1 and T has no data: their missing units hold 0.
    EXPECT_EQ(caps.capacityValues, Ints({4, 2, 4, 1, 1, 0, 0, 0, 0}));
    // Rows all have the width of the horizon, so resource r starts at r * 3 whatever data it has.
    EXPECT_EQ(caps.capacityRowStart, Ints({0, 3, 6, 9}));
    EXPECT_EQ(caps.capacityWeights, Ints({-2, -2, -2}));
    EXPECT_EQ(caps.resourceNames, std::vector<std::string>({"\"R\"", "\"S\"", "\"T\""}));
}

TEST_F(SchedProfiles, CapacityFaultsStop) {
    // The requirement data is valid in every case, so the stop comes from the capacity side: time
    // starting at 1, a gap from 1 to 3, and a negative amount.
    struct Case {
        std::string data;
        const char* text;
    } cases[] = {
        {"Mode = a ; Res = R ; Offset = 0 ; Time = 1 2 ; req = [a R 0] 1 ; cap = [R 1] 1 [R 2] 1 ;",
         "ResourceCapacity の引数 \"timeStep\" に与える集合の要素は 0 始まりでなければなりません"},
        {"Mode = a ; Res = R ; Offset = 0 ; Time = 0 1 3 ; req = [a R 0] 1 ; cap = [R 0] 1 [R 1] 1 [R 3] 1 ;",
         "ResourceCapacity の引数 \"timeStep\" に与える集合の要素は 1 刻みでなければなりません."},
        {"Mode = a ; Res = R ; Offset = 0 ; Time = 0 ; req = [a R 0] 1 ; cap = [R 0] -1 ;",
         "ResourceCapacity \"cap\"に負の値が与えられています."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_FATAL_TEXT(([&] {
                              SchedCapacityRows caps;
                              declare(c.data)->buildCapacityProfiles(caps);
                          })(),
                          c.text);
    }
}

TEST_F(SchedProfiles, TimeStepSetsOfDifferentSizesStop) {
    EXPECT_FATAL_TEXT(([&] {
                          SchedulingProblemData* s = declare(
                              "Mode = a ; Res = R ; Offset = 0 ; Time = 0 1 2 3 4 5 6 7 8 9 ;"
                              " T2 = 0 1 2 3 4 5 6 7 8 9 10 11 ; req = [a R 0] 1 ; cap = [R 0] 1 ; cap2 = [R 0] 1 ;");
                          Set res = set("Res"), t2 = set("T2");
                          // The second capacity runs over T2 with 12 units, while the one made by
                          // declare runs over Time with 10. It uses the same Res set, so the mode
                          // and resource sets built before stay valid.
                          ResourceCapacity c(ArgumentList(bind(keywords().name, "cap2"),
                                                          bind(keywords().resource, element(res, "r2")),
                                                          bind(keywords().timeStep, element(t2, "u"))));
                          SchedCapacityRows caps;
                          s->buildCapacityProfiles(caps);
                      })(),
                      "異なる ResourceCapacity の引数 \"timeStep\" に与えられている集合が同一ではありません.");
}

TEST_F(SchedProfiles, NegativeWeightStops) {
    EXPECT_FATAL_TEXT(([&] {
                          data("Mode = a ; Res = R ; Offset = 0 ; Time = 0 ; req = [a R 0] 1 ; cap = [R 0] 1 ; w = -3 ;");
                          // Declared step by step because the shared helper has no way to pass a
                          // weight.
                          Set mode = set("Mode"), res = set("Res"), off = set("Offset"), time = set("Time");
                          Element r = element(res, "r");
                          ArgumentList req(bind(keywords().name, "req"), bind(keywords().mode, element(mode, "m")),
                                           bind(keywords().resource, r));
                          req.append(bind(keywords().duration, element(off, "d")));
                          ResourceRequire q(req);
                          Parameter w(ArgumentList(bind(keywords().name, "w")));
                          ArgumentList args(bind(keywords().name, "cap"), bind(keywords().resource, r),
                                            bind(keywords().timeStep, element(time, "t")));
                          args.append(bind(keywords().weight, w));
                          ResourceCapacity c(args);
                          SchedulingProblemData* s = scheduling_model();
                          s->resetDerivedData();
                          s->buildModeAndResourceSets();
                          SchedCapacityRows caps;
                          s->buildCapacityProfiles(caps);
                      })(),
                      "ResourceCapacity \"cap\"の重みに負の値が与えられています.");
}

// The weight list: per resource one entry per unit or a single -2.
TEST(SchedCapacityRowsTest, WeightLayoutPerResource) {
    std::map<SchedCapKey, int> caps;
    for (int r = 0; r < 3; ++r)
        for (int t = 0; t < 3; ++t) caps[{r, t}] = 5;
    // A resource with no weight at all takes one entry, a weighted one takes three here, so the
    // list has no fixed stride. With only (0, 1) weighted, resource 0 becomes -1, 3, -1 and the
    // other two add -2 each.
    struct Case {
        std::map<SchedCapKey, int> weights;
        Ints expected;
    } cases[] = {
        {{{{1, 0}, 4}, {{1, 1}, 5}, {{1, 2}, 6}, {{2, 0}, 7}, {{2, 1}, 8}, {{2, 2}, 9}}, {-2, 4, 5, 6, 7, 8, 9}},
        {{{{1, 0}, 4}, {{1, 1}, 5}, {{1, 2}, 6}}, {-2, 4, 5, 6, -2}},
        // A unit without a stated weight is hard.
        {{{{0, 1}, 3}}, {-1, 3, -1, -2, -2}},
        {{}, {-2, -2, -2}},
    };
    for (const Case& c : cases) {
        SchedCapacityRows out;
        // The number of resources and the horizon are inputs of the build and must be set before
        // the call.
        out.nResources = 3;
        out.horizon = 3;
        SchedulingProblemData::buildCapacityRows(caps, c.weights, out);
        EXPECT_EQ(out.capacityWeights, c.expected);
    }
}

TEST(SchedCapacityRowsTest, ExtensionStepsPastUnweightedResources) {
    // r0 unweighted before r1 weighted over 10 units; durations 3 and 5.
    // The added units keep each row's last capacity (4 and 7), never more.
    SchedCapacityRows caps;
    caps.nResources = 2;
    caps.horizon = 10;
    caps.capacityResource = {0, 1};
    caps.capacityValues.assign(20, 3);
    // Index 9 is the last unit of the first row and 19 that of the second. Their values differ
    // from the other 3s, so it shows which value is carried into the added units.
    caps.capacityValues[9] = 4;
    caps.capacityValues[19] = 7;
    caps.capacityRowStart = {0, 10, 20};
    // One entry for the first resource, then ten for the second, 11 in all. Its weights thus start
    // at index 1 and not at 10.
    caps.capacityWeights = {-2};
    for (int t = 0; t < 10; ++t) caps.capacityWeights.push_back(t);
    SchedulingProblemData::extendHorizon(caps, {3, 5});
    EXPECT_EQ(caps.horizon, 25);
    // Rows lie one behind the other, so lengthening the first by 15 units moves the second from 10
    // to 25.
    EXPECT_EQ(caps.capacityRowStart, Ints({0, 25, 50}));
    ASSERT_EQ(caps.capacityValues.size(), 50u);
    const int last[2] = {4, 7};
    for (int r = 0; r < 2; ++r)
        for (int t = 0; t < 25; ++t) EXPECT_EQ(caps.capacityValues[r * 25 + t], t < 9 ? 3 : last[r]) << r << " " << t;
    // The unweighted resource keeps its single entry, and the weighted one grows to 25: 1 + 25 =
    // 26.
    ASSERT_EQ(caps.capacityWeights.size(), 26u);
    EXPECT_EQ(caps.capacityWeights[0], -2);
    // The ten stated weights stay in place; the added units 10 to 24 get -1, which makes them
    // hard.
    for (int t = 0; t < 25; ++t) EXPECT_EQ(caps.capacityWeights[1 + t], t < 10 ? t : -1);
}

}  // namespace
