// Precedence, immediate-precedence and modeOrder pairs with their lags and
// resources, and the conversion of a PSPLIB instance into profiles and pairs.
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "expr/expr_node.h"
#include "expr/pgvar.h"
#include "graph/const_set_node.h"
#include "graph/set_node.h"
#include "model/expression.h"
#include "sched_fixture.h"

namespace {

using Ints = std::vector<int>;

// Jobs 1..5 (1 the source, 5 the sink), act[j] over Inner = 2 3 4 with
// mode a, one resource, and the pairs of the two-dimensional set P.
class SchedRelationsTest : public SchedModel {
public:
    // Handles that outlive the declaring function, so that a test can add a second relation on the
    // same activity. The activity is owned here through a plain pointer and freed in TearDown.
    struct Decls {
        Set inner, p, q;
        Element j, pq, qq;
        Activity* act = nullptr;
    };
    Decls d;

    void TearDown() override {
        // Deleted before the base fixture cleans up. If nothing was declared the pointer is null
        // and the delete does nothing.
        delete d.act;
        SchedModel::TearDown();
    }
    // Declares the whole model with one relation over the given pairs. The pairs are written flat,
    // two numbers each: 2 3 3 4 means (2, 3) and (3, 4).
    SchedulingProblemData* declare(const std::string& pairs, const std::string& more = "Q = 2 3 ;") {
        data("Job = 1 2 3 4 5 ; Inner = 2 3 4 ; Mode = a ; JobMode = [2] a [3] a [4] a ; Res = R ; Offset = 0 1 ;"
             " Time = 0 1 2 ; req = [a R 1] 1 ; cap = [R 0] 1 [R 1] 1 [R 2] 1 ; P = " +
             pairs + " ; " + more);
        Set job = set("Job");
        d.inner = set("Inner");
        d.j = element(d.inner, "j");
        Set jobMode = indexed_set("JobMode", d.j);
        Set mode = set("Mode"), res = set("Res"), off = set("Offset"), time = set("Time");
        resources(element(mode, "m"), element(res, "r"), element(off, "d"), element(time, "t"));
        // The activity's modes depend on its index: jobMode[d.j] picks the entry of JobMode that
        // belongs to the job.
        d.act = new Activity(ArgumentList(bind(keywords().name, "act"), bind(keywords().index, d.j),
                                          bind(keywords().mode, jobMode[d.j])));
        // The first and last values of Job become source and sink. They are not in Inner, so the
        // activity has no instance for them, yet a pair may name them.
        ConstSetNode* jobs = job.node->evalConstSet(nullptr);
        SourceActivity source(jobs->getElem(0));
        SinkActivity sink(jobs->getElem(jobs->getnElem() - 1));
        d.p = Set(ArgumentList(bind(keywords().name, "P"), bind(keywords().dim, 2)));
        d.pq = element(d.p, "pq");
        // Components 1 and 2 of the pair index the predecessor and the successor. The relation
        // object ends with this function, while its pairs are still used later.
        Precedence prec(*d.act, *d.act, RelationIndex{&d.pq, 1, 2});
        return scheduling_model();
    }
    // A second relation over Q.
    void second_relation() {
        // Q holds the single pair (2, 3) by default, enough to contradict a first relation with
        // (3, 2).
        d.q = Set(ArgumentList(bind(keywords().name, "Q"), bind(keywords().dim, 2)));
        d.qq = element(d.q, "qq");
        Precedence prec(*d.act, *d.act, RelationIndex{&d.qq, 1, 2});
    }
    // Works on the shared model and on no member, so other fixtures can call it as well. The order
    // matters: reset, then sets, then activities. It has to be called again after further
    // declarations.
    static SchedulingProblemData* expanded() {
        SchedulingProblemData* s = scheduling_model();
        s->resetDerivedData();
        s->buildModeAndResourceSets();
        s->expandActivities();
        return s;
    }
};

TEST_F(SchedRelationsTest, PairsOfJobsWithSourceAndSink) {
    // Activities are numbered source 0, jobs 2 to 4 as 1 to 3, sink 4. The result is ordered by
    // predecessor: (2, 4), written after (3, 4), comes out before it as 1 -> 3.
    declare("1 2 2 3 3 4 2 4 4 5");
    SchedulingProblemData* s = expanded();
    SchedRelations rel;
    s->buildPrecedences(0, rel);
    EXPECT_EQ(rel.precedencePred, Ints({0, 1, 1, 2, 3}));
    EXPECT_EQ(rel.precedenceSucc, Ints({1, 2, 3, 3, 4}));
    EXPECT_EQ(rel.precedenceLag, Ints(5, kNoLag));
}

TEST_F(SchedRelationsTest, ContradictoryPairsStop) {
    // Covers a job before itself, a reversed pair within one relation, the same across two
    // relations, and a cycle of three.
    struct Case {
        const char* pairs;
        bool twoRelations;
        const char* text;
    } cases[] = {
        {"2 2", false, "先行制約において同じ Activity に対し先行関係が与えられています."},
        {"2 3 3 2", false, "(直前)先行制約の先行関係に矛盾があります."},
        {"3 2", true, "(直前)先行制約の先行関係に矛盾があります."},  // Q holds 2 3
        // A longer cycle is named with its activities.
        {"1 2 2 3 3 4 4 2 4 5", false, "precedence cycle act[2] -> act[3] -> act[4] -> act[2]"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pairs);
        EXPECT_FATAL_TEXT(([&] {
                              declare(c.pairs);
                              // The second relation must exist before the expansion, and the
                              // contradiction shows only when both are taken together.
                              if (c.twoRelations) second_relation();
                              SchedRelations rel;
                              expanded()->buildPrecedences(0, rel);
                          })(),
                          c.text);
    }
}

TEST_F(SchedRelationsTest, WeightedStartFixingAddsAPairFromTheSource) {
    declare("2 3");
    SchedulingProblemData* s = expanded();
    // Position 2 is act[3]: the source is 0 and act[2] is 1.
    PGVar* start = s->startVars[2];
    start->schedFixed = 1;
    start->fixWeight = 3.0;
    start->setValue(7.0);
    SchedRelations rel;
    s->buildPrecedences(0, rel);
    // The declared pair 2 3 comes first as 1 -> 2. The weighted fixing is appended as 0 -> 2 with
    // the fixed start 7 as its lag; the weight 3 does not appear in the pairs.
    EXPECT_EQ(rel.precedencePred, Ints({1, 0}));
    EXPECT_EQ(rel.precedenceSucc, Ints({2, 2}));
    EXPECT_EQ(rel.precedenceLag, Ints({kNoLag, 7}));
    // The same fixing is refused when the first argument is 1; the text says that weights cannot
    // be used while minimising tardiness.
    EXPECT_FATAL_TEXT(s->buildPrecedences(1, rel), "納期最小化時は fixActivity に重みを与える事は出来ません");
    // Adds a fixed end to the activity whose start is already fixed with a weight, a combination
    // that stops even with 0 as the first argument.
    s->endVars[2]->schedFixed = 1;
    s->endVars[2]->fixWeight = 2.0;
    EXPECT_FATAL_TEXT(s->buildPrecedences(0, rel), "fixActivity に重みを与えた場合は終了時刻の固定は出来ません");
}

// Two activities a[i], b[i] over I and unindexed x, y.
class SchedLagsTest : public SchedModel {
public:
    Set i_;
    Element i;
    Activity *a = nullptr, *b = nullptr, *x = nullptr, *y = nullptr;
    // The four activities are owned by the fixture; those a test never created are still null.
    void TearDown() override {
        for (Activity* v : {a, b, x, y}) delete v;
        SchedModel::TearDown();
    }
    // L holds numeric lags with one real value, T holds strings, and W holds resource names, of
    // which Z is not in Res. The relation tests pick the table they need.
    SchedulingProblemData* declare() {
        data("I = 1 2 3 4 5 ; Mode = m ; Res = R ; Offset = 0 1 ; Time = 0 1 2 ; req = [m R 1] 1 ;"
             " cap = [R 0] 1 [R 1] 1 [R 2] 1 ; L = [1] 10 [2] 20 [3] 30 [4] 40 [5] 50.7 ;"
             " T = [1] u [2] u [3] u [4] u [5] u ; W = [1] R [2] Z [3] R [4] R [5] R ;");
        i_ = set("I");
        i = element(i_, "i");
        Set mode = set("Mode"), res = set("Res"), off = set("Offset"), time = set("Time");
        resources(element(mode, "m"), element(res, "r"), element(off, "d"), element(time, "t"));
        // Makes an activity over the whole mode set, with or without the index i.
        auto act = [&](const char* name, bool indexed) {
            ArgumentList args(bind(keywords().name, name), bind(keywords().mode, mode));
            if (indexed) args.append(bind(keywords().index, i));
            return new Activity(args);
        };
        // The order of creation fixes the numbers the tests expect: source 0, a 1 to 5, b 6 to 10,
        // x 11, y 12.
        a = act("a", true);
        b = act("b", true);
        x = act("x", false);
        y = act("y", false);
        SourceActivity source;
        SinkActivity sink;
        return scheduling_model();
    }
    static SchedulingProblemData* expanded() {
        SchedulingProblemData* s = scheduling_model();
        s->resetDerivedData();
        s->buildModeAndResourceSets();
        s->expandActivities();
        return s;
    }
};

TEST_F(SchedLagsTest, IndexedPairsCarryTheirLags) {
    declare();
    Parameter lag(ArgumentList(bind(keywords().name, "L"), bind(keywords().index, i)));
    // The lag is an expression over the same index as the relation, so each pair gets its own
    // value.
    Expression at = lag[i];
    Precedence p((*a)[i], (*b)[i], RelationIndex{&i}, &at);
    // Without an index the relation gives a single pair, and the null lag becomes kNoLag.
    Precedence none(*x, *y, RelationIndex(), nullptr, "none");
    SchedulingProblemData* s = expanded();
    SchedRelations rel;
    s->buildPrecedences(0, rel);
    ASSERT_EQ(rel.precedencePred.size(), 6u);
    for (int k = 0; k < 5; ++k) {
        // The shared index pairs a[i] with b[i] rather than each a with every b, so five pairs
        // result: 1 -> 6 up to 5 -> 10.
        EXPECT_EQ(rel.precedencePred[k], 1 + k);
        EXPECT_EQ(rel.precedenceSucc[k], 6 + k);
    }
    // The lag 50.7 is truncated to 50.
    EXPECT_EQ(rel.precedenceLag, Ints({10, 20, 30, 40, 50, kNoLag}));
    EXPECT_EQ(rel.precedencePred[5], 11);
    EXPECT_EQ(rel.precedenceSucc[5], 12);
}

TEST_F(SchedLagsTest, RelationFaults) {
    using Build = void (*)(SchedLagsTest*);
    // Each case builds one relation on the declared fixture. The lambdas capture nothing, so they
    // convert to the plain function pointer and reach the activities through their argument.
    struct Case {
        Build build;
        const char* text;
    } cases[] = {
        {[](SchedLagsTest* t) { Precedence p(*t->a, (*t->b)[t->i], RelationIndex{&t->i}); },
         "先行制約の 2 つの Activity 間で index が異なります．"},
        {[](SchedLagsTest* t) {
             Parameter lag(ArgumentList(bind(keywords().name, "T"), bind(keywords().index, t->i)));
             Expression at = lag[t->i];
             Precedence p((*t->a)[t->i], (*t->b)[t->i], RelationIndex{&t->i}, &at);
         },
         "先行制約の時間指定に文字列が使われています"},
        {[](SchedLagsTest* t) {
             // The lag depends on i while the relation between x and y has no index, so there is
             // no value of i to read it with.
             Parameter lag(ArgumentList(bind(keywords().name, "L"), bind(keywords().index, t->i)));
             Expression at = lag[t->i];
             Precedence p(*t->x, *t->y, RelationIndex(), &at);
         },
         "先行制約の index と時間指定の index が異なります"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_FATAL_TEXT(([&] {
                              declare();
                              // Declaring, building the relation and expanding run in this order
                              // inside the checked code, so the relation is known when the pairs
                              // are built.
                              c.build(this);
                              SchedRelations rel;
                              expanded()->buildPrecedences(0, rel);
                          })(),
                          c.text);
    }
}

TEST_F(SchedLagsTest, ImmediatePrecedencesNameTheirResources) {
    declare();
    SchedulingProblemData* s = expanded();
    SchedRelations rel;
    // A marker value: the later expectation of exactly one resource shows that a build with a
    // relation replaces it instead of appending.
    rel.immediateResource = {99};
    s->buildImmediatePrecedences(rel);  // none declared: nothing written
    EXPECT_TRUE(rel.immediatePred.empty());
    ImmediatePrecedence p(*x, *y, RelationIndex(), nullptr, "R");
    // Expanded again because the relation was declared after the first expansion.
    s = expanded();
    s->buildImmediatePrecedences(rel);
    EXPECT_EQ(rel.immediatePred, Ints({11}));
    EXPECT_EQ(rel.immediateSucc, Ints({12}));
    // The resource name is stored as its position in Res, where R is 0.
    EXPECT_EQ(rel.immediateResource, Ints({0}));
    // Gives neither an expression nor a name for the resource, which an immediate precedence must
    // have.
    EXPECT_FATAL_TEXT(([&] {
                          ImmediatePrecedence q((*a)[i], (*b)[i], RelationIndex{&i}, nullptr, nullptr);
                          SchedRelations r;
                          expanded()->buildImmediatePrecedences(r);
                      })(),
                      "直前先行制約に資源が指定されていません");
    // Here the expression supplies the resource for each pair, not a lag. The value Z for i = 2 is
    // not in Res and stops the build.
    EXPECT_FATAL_TEXT(([&] {
                          Parameter w(ArgumentList(bind(keywords().name, "W"), bind(keywords().index, i)));
                          Expression at = w[i];
                          ImmediatePrecedence q((*a)[i], (*b)[i], RelationIndex{&i}, &at, nullptr);
                          SchedRelations r;
                          expanded()->buildImmediatePrecedences(r);
                      })(),
                      "定義されていない資源 \"Z\"が直前先行制約で使われています.");
}

TEST_F(SchedLagsTest, ModeOrderWithMismatchedIndexIsSkipped) {
    declare();
    // One side has no index and the other has. For a Precedence the same mismatch stops the
    // program; here it gives a warning and the relation is left out.
    ModeOrder bad(*a, (*b)[i], RelationIndex{&i});
    ModeOrder good((*a)[i], (*b)[i], RelationIndex{&i});
    SchedulingProblemData* s = expanded();
    SchedRelations rel;
    testing::internal::CaptureStdout();
    s->buildModeOrders(rel);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("<<TALVIK 343>>"), std::string::npos) << out;
    // The skipped relation leaves no partial pairs behind: the five here all come from the
    // matching one.
    EXPECT_EQ(rel.modeOrderFirst, Ints({1, 2, 3, 4, 5}));
    EXPECT_EQ(rel.modeOrderSecond, Ints({6, 7, 8, 9, 10}));
    // Two ModeOrder relations were declared and the step reads 2, although one of them gave no
    // pairs.
    EXPECT_EQ(s->relationStep, 2);
}

// The converted instance j301_1 as the test model declares it.
class SchedInstance : public SchedModel {};

TEST_F(SchedInstance, ConvertedJ301ProfilesHorizonAndPairs) {
    std::ifstream in(std::string(KELVO_TEST_DATA_DIR) + "/psplib/j301_1.dat");
    std::stringstream text;
    // The whole converted file serves as the data text, in place of a text written in the test.
    text << in.rdbuf();
    data(text.str());
    Set job = set("Job"), inner = set("Inner"), mode = set("Mode"), res = set("Res"), off = set("Offset"),
        time = set("Time");
    // Declared before jobMode, which is indexed by it, and used again as the activity's index.
    Element j = element(inner, "j");
    Set jobMode = indexed_set("JobMode", j);
    // Elements first: a keyword holds only the value bound last.
    Element m = element(mode, "m"), r = element(res, "r"), d = element(off, "d"), t = element(time, "t");
    ArgumentList req(bind(keywords().name, "req"), bind(keywords().mode, m), bind(keywords().resource, r));
    req.append(bind(keywords().duration, d));
    ResourceRequire q(req);
    ResourceCapacity c(
        ArgumentList(bind(keywords().name, "cap"), bind(keywords().resource, r), bind(keywords().timeStep, t)));
    Activity act(ArgumentList(bind(keywords().name, "act"), bind(keywords().index, j), bind(keywords().mode, jobMode[j])));
    // The first and last jobs of the instance are source and sink, so the activity itself runs
    // over Inner.
    ConstSetNode* jobs = job.node->evalConstSet(nullptr);
    SourceActivity source(jobs->getElem(0));
    SinkActivity sink(jobs->getElem(jobs->getnElem() - 1));
    Set prec(ArgumentList(bind(keywords().name, "Prec"), bind(keywords().dim, 2)));
    Element ab = element(prec, "ab");
    Precedence p(act, act, RelationIndex{&ab, 1, 2});

    // Borrowed from the other fixture; being static, it acts on the shared model declared above.
    SchedulingProblemData* s = SchedRelationsTest::expanded();
    SchedModeRows modes;
    s->buildRequirementProfiles(modes);
    EXPECT_EQ(modes.nModes, 30);
    EXPECT_EQ(modes.modeIds.size(), 30u);
    SchedCapacityRows caps;
    s->buildCapacityProfiles(caps);
    EXPECT_EQ(caps.nResources, 4);
    EXPECT_EQ(caps.horizon, 158);
    // The mode durations feed the extension, so the requirement profiles have to be built first.
    // The horizon grows by 20 units, from 158 to 178.
    SchedulingProblemData::extendHorizon(caps, modes.modeDurations);
    EXPECT_EQ(caps.horizon, 178);
    // Every one of the four rows is lengthened to 178 units, 712 values in all.
    EXPECT_EQ(caps.capacityValues.size(), 4u * 178);
    // Resources without weights keep their single entry through the extension.
    EXPECT_EQ(caps.capacityWeights, Ints({-2, -2, -2, -2}));
    SchedRelations rel;
    s->buildPrecedences(0, rel);
    // Lags are stored in parallel with the pairs, so their list has the same length.
    EXPECT_EQ(rel.precedencePred.size(), 48u);
    EXPECT_EQ(rel.precedenceLag.size(), 48u);
    EXPECT_EQ(rel.precedencePred[0], 0);  // the source's arcs come first
    // The 32 activities are numbered 0 to 31, so the last pair leads into the sink.
    EXPECT_EQ(rel.precedenceSucc.back(), 31);
}

}  // namespace
