// Engine data: name table, declarations and their notices, fatal data
// errors, and the preprocessing of precedences.
#include <gtest/gtest.h>

#include "rcpsp_fixtures.h"

using rcpsptest::Instance;
using rcpsptest::run_child;
using testing::ExitedWithCode;

namespace {

TEST(RcpspNames, CollidingNamesAreBothFound) {
    // Find two generated names in one bucket.
    std::string first, second;
    // The hash is below 10001, which lets it index this table directly. By the pigeonhole
    // principle 10002 distinct names are enough for a collision, so the loop ends well before its
    // limit.
    std::vector<std::string> seen(10001);
    for (int k = 0; k < 100000 && second.empty(); ++k) {
        std::string name = "a" + std::to_string(k);
        unsigned b = rcpsp_name_hash(name.c_str());
        if (seen[b].empty()) {
            seen[b] = name;
        } else {
            first = seen[b];
            second = name;
        }
    }
    ASSERT_FALSE(second.empty());
    ASSERT_EQ(rcpsp_name_hash(first.c_str()), rcpsp_name_hash(second.c_str()));
    RcpspData d;
    // The two names get different kinds and values, so a lookup that stopped at the first entry of
    // the bucket would fail with a wrong kind or return the other value.
    rcpsp_name_insert(d, first, RCPSP_NAME_ACTIVITY, 7);
    rcpsp_name_insert(d, second, RCPSP_NAME_MODE, 9);
    EXPECT_EQ(rcpsp_name_lookup(d, first, RCPSP_NAME_ACTIVITY), 7);
    EXPECT_EQ(rcpsp_name_lookup(d, second, RCPSP_NAME_MODE), 9);
}

// The hash multiplies by 31 and adds the next character in unsigned 32-bit arithmetic before
// reducing mod 10001. Plain char is unsigned on some platforms, where 0xe3 would add 227 instead
// of -29 and give another bucket; the first check catches that.
TEST(RcpspNames, HashTakesCharactersAsSignedBytes) {
    // "\xe3" is -29 as a signed byte: h = 2^32 - 29, mod 10001.
    EXPECT_EQ(rcpsp_name_hash("\xe3"), static_cast<unsigned>((4294967296ULL - 29) % 10001));
    // 97 x 31 + 98 = 3105, already below 10001, so the reduction changes nothing here.
    EXPECT_EQ(rcpsp_name_hash("ab"), static_cast<unsigned>((97 * 31 + 98) % 10001));
}

TEST(RcpspFatal, PrintsTextStopAndBellThenExitsWithOne) {
    // The fatal exit would end the test program too, so the call runs in a child that hands back
    // its output and exit status. The newline, "Stop." and the bell are added to the formatted
    // text.
    auto [out, status] = run_child([] { rcpsp_fatal("error: %s not declared.", "x"); });
    EXPECT_EQ(status, 1);
    EXPECT_EQ(out, "error: x not declared.\nStop.\n\a");
}

TEST(RcpspFatal, DataErrorsPrintTheirTexts) {
    struct Case {
        const char* what;
        std::function<void()> f;
        const char* text;
    };
    // The texts are compared exactly. Messages that carry their own newline show an empty line
    // before "Stop."; the two lookup errors do not.
    std::vector<Case> cases = {
        {"absent name",
         [] {
             RcpspData d;
             rcpsp_name_insert(d, "r1", RCPSP_NAME_RESOURCE, 1);
             rcpsp_name_lookup(d, "r2", RCPSP_NAME_RESOURCE);
         },
         "error: r2 not declared.\nStop.\n\a"},
        {"wrong kind",
         [] {
             RcpspData d;
             rcpsp_name_insert(d, "r1", RCPSP_NAME_RESOURCE, 1);
             rcpsp_name_lookup(d, "r1", RCPSP_NAME_MODE);
         },
         "error: Invalid type of r1.\nStop.\n\a"},
        {"mode without time",
         [] {
             Instance in(10);
             // Adding a resource to a mode requires its processing time first. The resource itself
             // is declared before the call, as an argument, so the missing time is the only error.
             rcpsp_declare_mode(in.d, "m5");
             int amounts[3] = {1, 1, 1};
             rcpsp_add_mode_resource(in.d, in.resource(2), amounts);
         },
         "error: MODE m5: processing time not specified.\n\nStop.\n\a"},
        {"activity without mode",
         [] {
             Instance in(10);
             rcpsp_declare_activity(in.d, "a1");
             rcpsp_check_activities(in.d);
         },
         "error: ACTIVITY a1: no mode.\n\nStop.\n\a"},
        {"activity mode without time",
         [] {
             Instance in(10);
             // Adding a mode without a time to an activity is accepted; the gap is found only by
             // rcpsp_check_activities, which then names both the activity and the mode.
             int m = rcpsp_declare_mode(in.d, "m7");
             rcpsp_declare_activity(in.d, "a1");
             rcpsp_add_activity_mode(in.d, m);
             rcpsp_check_activities(in.d);
         },
         "error: ACTIVITY a1: MODE m7: processing time not specified.\n\nStop.\n\a"},
        {"immediate without resource",
         [] {
             Instance in(10);
             int m = in.mode(1, {});
             int a = in.activity({m});
             int b = in.activity({m});
             // The last argument is the resource of the relation, and 0 stands for none. An
             // immediate precedence is refused without one, as soon as it is declared.
             rcpsp_declare_precedence(in.d, "p0", RCPSP_IMMEDIATE, a, b, 0);
         },
         "error: IMMEDIATE PRECEDENCE p0: no resource specified.\n\nStop.\n\a"},
        {"rule 3 with different mode counts",
         [] {
             Instance in(10);
             int m1 = in.mode(1, {}), m2 = in.mode(2, {});
             int a = in.activity({m1, m2});
             in.activity({m1});
             // Rule 3 picks modes by position, so both activities need equally many. The text
             // names the current activity first: a2 with 1 mode, then a1 with 2.
             rcpsp_set_mode_rule(in.d, 3, a);
         },
         "error: a2 & a1: different numberes of modes (1 & 2)\n\nStop.\n\a"},
        {"rule-3 chain a -> b -> a",
         [] {
             Instance in(10);
             int m = in.mode(1, {});
             int a = in.activity({m});
             int b = in.activity({m});
             rcpsp_set_mode_rule(in.d, 3, a);
             // rcpsp_set_mode_rule acts on the current activity, which is b after its declaration.
             // Setting the index back to a closes the loop; each rule alone is accepted, and only
             // the resolving step finds that the chain has no end.
             in.d.currentActivity = a;
             rcpsp_set_mode_rule(in.d, 3, b);
             rcpsp_resolve_mode_rules(in.d);
         },
         "error: invalid specification: activity a1's mode.\n\nStop.\n\a"},
    };
    for (const Case& c : cases) {
        auto [out, status] = run_child(c.f);
        EXPECT_EQ(status, 1) << c.what;
        EXPECT_EQ(out, c.text) << c.what;
    }
}

TEST(RcpspDeclare, EchoPrintsEachNotice) {
    testing::internal::CaptureStdout();
    {
        // The instance itself declares mode m-1 of time 0 and activity a0 before the test adds
        // anything, so their notices come first and the test's own activities begin at a1. Without
        // finish() no later step adds output.
        Instance in(4, true);
        int r = in.resource(3);
        int m = in.mode(2, {{r, {1}}});
        int a = in.activity({m});
        int b = in.activity({m});
        in.precedence(a, b, 1);
        in.immediate(a, b, r);
        in.constraint(2, -1, 5, {});
    }
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out,
              "HORIZON: 4\n"
              "MODE: m-1 declared.\n"
              "MODE: m-1: time: 0\n"
              "ACTIVITY: a0 declared.\n"
              "ACTIVITY: a0: mode: m-1 added.\n"
              "RESOURCE: r1 declared.\n"
              "RESOURCE: r1: available amounts/weights specified.\n"
              "MODE: m1 declared.\n"
              "MODE: m1: time: 2\n"
              "MODE: m1: resource: r1 added.\n"
              "ACTIVITY: a1 declared.\n"
              "ACTIVITY: a1: mode: m1 added.\n"
              "ACTIVITY: a2 declared.\n"
              "ACTIVITY: a2: mode: m1 added.\n"
              "STANDARD PRECEDENCE p0: specified.\n"
              "IMMEDIATE PRECEDENCE p1: specified.\n"
              "CONSTRAINT c1: declared.\n");
}

TEST(RcpspDeclare, OptionHorizonWins) {
    rcpsp_options o;
    rcpsp_set_default_options(o);
    o.horizon = 50;
    o.echo = true;
    RcpspData d;
    rcpsp_init_data(d, o);
    testing::internal::CaptureStdout();
    // A horizon given by option is already in the data, so the declared 20 is dropped with a
    // warning and 50 stays.
    rcpsp_set_horizon(d, 20);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "*** WARNING ***: HORIZON: already specified (50).\n");
    EXPECT_EQ(d.horizon, 50);
    EXPECT_EQ(d.target, 0);
}

TEST(RcpspDeclare, CapacityRunsBecomeSegments) {
    Instance in(6);
    in.resource(3, 5);
    ASSERT_EQ(in.d.resources[1].segments.size(), 1u);
    // Segments are half-open, from included and to excluded, so constant capacity over horizon 6
    // is the single run 0..6.
    const RcpspCapacity& c = in.d.resources[1].segments[0];
    EXPECT_EQ(c.from, 0);
    EXPECT_EQ(c.to, 6);
    EXPECT_EQ(c.amount, 3);
    EXPECT_EQ(c.weight, 5);

    // A change of amount or of weight starts a new segment.
    in.resource({2, 2, 3, 3, 3, 3}, {1, 1, 1, RCPSP_INF, RCPSP_INF, 1});
    // The amounts change at 2; the weights change at 3 and at 5 while the amount stays 3. These
    // three cuts give four segments.
    const std::vector<RcpspCapacity>& s = in.d.resources[2].segments;
    ASSERT_EQ(s.size(), 4u);
    int expect[4][4] = {{0, 2, 2, 1}, {2, 3, 3, 1}, {3, 5, 3, RCPSP_INF}, {5, 6, 3, 1}};
    for (int k = 0; k < 4; ++k) {
        EXPECT_EQ(s[k].from, expect[k][0]);
        EXPECT_EQ(s[k].to, expect[k][1]);
        EXPECT_EQ(s[k].amount, expect[k][2]);
        EXPECT_EQ(s[k].weight, expect[k][3]);
    }
    // Requirements merge equal consecutive amounts into pieces.
    int m = in.mode(5, {{1, {2, 2, 0, 1, 1}}});
    // The amounts 2 2 0 1 1 become 2 over 0..2, 0 over 2..3 and 1 over 3..5. The zero stretch
    // stays as a piece of its own, so the pieces cover the whole duration without holes.
    const std::vector<RcpspPiece>& p = in.d.modes[m].requirements[0].pieces;
    ASSERT_EQ(p.size(), 3u);
    EXPECT_EQ(p[0].to, 2);
    EXPECT_EQ(p[1].from, 2);
    EXPECT_EQ(p[1].amount, 0);
    EXPECT_EQ(p[2].from, 3);
    EXPECT_EQ(p[2].to, 5);
}

TEST(RcpspDeclare, CheckCollectsUsersAndSplitBound) {
    Instance in(20);
    int r = in.resource(3), r2 = in.resource(3);
    int m1 = in.mode(3, {{r, {1, 2, 2}}});        // 2 pieces on r
    int m2 = in.mode(2, {{r, {1}}, {r2, {1}}});    // 1 piece on r and r2
    in.activity({m1, m2});
    in.activity({m2});
    in.finish();
    // Index 1 belongs to the source, so the two activities are 2 and 3. The first uses r in both
    // of its modes but is listed once.
    EXPECT_EQ(in.d.resources[r].users, (std::vector<int>{2, 3}));
    // An activity contributes its largest number of pieces on r plus 1: the first has 2 pieces in
    // m1 and 1 in m2, giving 3; the second gives 2. Together they make 5.
    EXPECT_EQ(in.d.resources[r].splitBound, (2 + 1) + (1 + 1));
    EXPECT_EQ(in.d.resources[r2].users, (std::vector<int>{2, 3}));
}

TEST(RcpspDeclare, RuleThreeChainResolvesToItsEnd) {
    Instance in(20);
    int m1 = in.mode(1, {}), m2 = in.mode(2, {});
    int a = in.activity({m1, m2});
    int b = in.activity({m2, m1});
    // Each call follows the declaration of the activity it is meant for: this one binds b to a,
    // the next binds c to b. Moving a call past another declaration would bind the wrong activity.
    rcpsp_set_mode_rule(in.d, 3, a);
    int c = in.activity({m1, m2});
    rcpsp_set_mode_rule(in.d, 3, b);
    in.finish();
    // After finish() the chain is flattened: c refers straight to a and no longer to b, so one
    // step leads to the activity that decides the position.
    EXPECT_EQ(in.d.activities[b].ruleActivity, a);
    EXPECT_EQ(in.d.activities[c].ruleActivity, a);
    // An unknown constraint name gives 0 here, unlike rcpsp_name_lookup, which ends the program.
    EXPECT_EQ(rcpsp_find_constraint(in.d, "nothing"), 0);
}

TEST(RcpspPreprocess, CyclesAreFatal) {
    auto activities = [] {
        Instance in(20);
        int m = in.mode(1, {});
        int a = in.activity({m}), b = in.activity({m}), c = in.activity({m});
        in.precedence(a, b);
        in.precedence(b, c);
        in.precedence(c, a);
        in.finish();
    };
    // The three precedences are accepted one by one; the cycle is reported during finish(), which
    // is why the whole construction runs in the child.
    auto [out, status] = run_child(activities);
    EXPECT_EQ(status, 1);
    EXPECT_EQ(out, "error: Precedence relation (activities): not partial order.\n\nStop.\n\a");

    // a and c share a group; b lies between them but outside it.
    auto clusters = [] {
        Instance in(20);
        int m = in.mode(1, {});
        int a = in.activity({m}), b = in.activity({m}), c = in.activity({m});
        in.precedence(a, b);
        in.precedence(b, c);
        // The activities alone are in order, a before b before c. Merging a and c makes their
        // group come both before and after b's group, a cycle that only the group check can see.
        rcpsp_merge_groups(in.d, a, c);
        rcpsp_check_activities(in.d);
        rcpsp_preprocess(in.d);
    };
    auto [out2, status2] = run_child(clusters);
    EXPECT_EQ(status2, 1);
    EXPECT_EQ(out2, "error: Precedence relation (Clusters): not partial order.\n\nStop.\n\a");
}

TEST(RcpspPreprocess, RelationMatrixHoldsTransitiveClosures) {
    Instance in(50);
    int r = in.resource(5);
    int m = in.mode(1, {{r, {1}}});
    std::vector<int> a;
    for (int k = 0; k < 6; ++k) a.push_back(in.activity({m}));
    // a0 -> a1 -> a2 -> a3, a4 -> a2; a1 and a5 share a group.
    in.precedence(a[0], a[1]);
    in.precedence(a[1], a[2], 3);
    in.precedence(a[2], a[3]);
    in.precedence(a[4], a[2]);
    in.immediate(a[1], a[5], r);
    in.finish();
    const RcpspData& d = in.d;
    const int n = d.numActivities();
    // Bit 1 equals the closure computed by a plain search.
    for (int i = 1; i <= n; ++i) {
        // The start i is marked only if a path leads back to it, so on this acyclic relation the
        // test also expects precedes(i, i) to be false.
        std::vector<char> reach(static_cast<size_t>(n) + 1, 0);
        std::vector<int> stack{i};
        while (!stack.empty()) {
            int x = stack.back();
            stack.pop_back();
            // The successor lists hold indices of precedences, not of activities, hence the extra
            // step through d.precedences.
            for (int p : d.activities[x].successors) {
                int y = d.precedences[p].successor;
                if (!reach[y]) {
                    reach[y] = 1;
                    stack.push_back(y);
                }
            }
        }
        for (int j = 1; j <= n; ++j) EXPECT_EQ(d.precedes(i, j), reach[j] != 0) << i << " " << j;
    }
    // Groups: numbered in order of their first members; bit 2 closes over
    // group relations.
    const int g1 = d.activities[a[1]].group;
    EXPECT_EQ(g1, d.activities[a[5]].group);
    // The immediate precedence puts a1 and a5 into one group and the rest stay single, so there is
    // one group fewer than activities.
    EXPECT_EQ(d.numGroups(), n - 1);
    for (int g = 1; g <= d.numGroups(); ++g) EXPECT_EQ(d.activities[d.groups[g].members[0]].group, g);
    const int gsrc = d.activities[1].group, g0 = d.activities[a[0]].group, g3 = d.activities[a[3]].group;
    EXPECT_TRUE(d.groupPrecedes(g0, g1));
    // This holds only through the closure: a0's group reaches a3's by way of the groups of a1 and
    // a2, with no direct relation.
    EXPECT_TRUE(d.groupPrecedes(g0, g3));
    EXPECT_TRUE(d.groupPrecedes(gsrc, g3));
    EXPECT_FALSE(d.groupPrecedes(g3, g0));
    // The relation from a1 to a5 lies inside g1 and must not make the group precede itself, which
    // would look like a cycle.
    EXPECT_FALSE(d.groupPrecedes(g1, g1));
    // Relations inside the group stand first in each list, the immediate first.
    const RcpspActivity& x = d.activities[a[1]];
    // a1 has two successors, a2 declared first and a5 declared later. Preprocessing moves a5 to
    // the front, where it counts both as immediate and as being in the same group, so the two
    // counts can serve as prefix lengths of the list.
    EXPECT_EQ(x.succImmediate, 1);
    EXPECT_EQ(x.succSameGroup, 1);
    EXPECT_EQ(d.precedences[x.successors[0]].successor, a[5]);
}

}  // namespace
