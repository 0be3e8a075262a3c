// Schedule construction and penalty evaluation.
#include <gtest/gtest.h>

#include "rcpsp_fixtures.h"

using rcpsptest::Instance;

namespace {

// Builds one activity that takes 4 units of a capacity-2 resource for 3 time units and returns the
// penalty of the schedule. The weight is finite, so the build has to succeed and the excess is
// charged: (4 - 2) x 3 = 6 times the weight. The result stays 64-bit because the largest weight
// used here passes the int range.
int64_t overload_penalty(int weight) {
    Instance in(20);
    int r = in.resource(2, weight);
    int m = in.mode(3, {{r, {4}}});
    in.activity({m});
    in.finish();
    auto s = in.solution();
    EXPECT_TRUE(in.build(*s));
    return s->penalty;
}

TEST(RcpspConstruct, NeedAboveHardCapacityEverywhereFails) {
    Instance in(20);
    int r = in.resource(2);
    int m = in.mode(2, {{r, {3}}});
    in.activity({m});
    in.finish();
    auto s = in.solution();
    EXPECT_FALSE(rcpsp_construct(in.d, *s));

    // Capacity that rises late enough lets it through at the first fitting time.
    Instance late(20);
    // All weights are RCPSP_INF, so the shortage before time 12 cannot be bought with a penalty.
    // The mode needs 3 units for 2 time units; capacity is 2 in 0..11 and 3 from 12 on, which
    // makes 12 the first start that fits.
    std::vector<int> amounts(20, 2), weights(20, RCPSP_INF);
    for (int k = 12; k < 20; ++k) amounts[static_cast<size_t>(k)] = 3;
    int r2 = late.resource(amounts, weights);
    int m2 = late.mode(2, {{r2, {3}}});
    int a = late.activity({m2});
    late.finish();
    auto s2 = late.solution();
    ASSERT_TRUE(rcpsp_construct(late.d, *s2));
    EXPECT_EQ(s2->start[a], 12);
}

TEST(RcpspConstruct, HorizonBoundsCompletion) {
    // Completion must stay below the horizon: 5 units fit a horizon of 6, not of 5.
    for (int horizon : {5, 6}) {
        Instance in(horizon);
        int m = in.mode(5, {});
        in.activity({m});
        in.finish();
        auto s = in.solution();
        // Starting at 0, the activity completes at 5. With horizon 5 that equals the horizon and
        // fails; horizon 6 is the smallest that admits it.
        EXPECT_EQ(rcpsp_construct(in.d, *s), horizon == 6) << horizon;
    }
}

TEST(RcpspEvaluate, SoftOverloadCostsWeightTimesExcessTimesLength) {
    EXPECT_EQ(overload_penalty(5), 6 * 5);
    EXPECT_EQ(overload_penalty(0), 0);
    // Large weights do not wrap: 2 x 3 x 10^9.
    EXPECT_EQ(overload_penalty(1000000000), 6000000000LL);
}

TEST(RcpspEvaluate, ConstraintPenalties) {
    struct Case {
        int sense, rhs, weight;
        int64_t penalty;
    };
    // Left side: start of x = 7.
    const Case cases[] = {
        {0, 4, 3, 9},  {0, 10, 3, 9}, {-1, 4, 3, 9}, {-1, 7, 3, 0},
        {1, 4, 3, 0},  {1, 9, 3, 6},  {0, 4, 2000000000, 6000000000LL},
    };
    for (const Case& c : cases) {
        Instance in(30);
        int m7 = in.mode(7, {}), m1 = in.mode(1, {});
        int y = in.activity({m7});
        int x = in.activity({m1});
        // y lasts 7 and must finish before x starts, which pins the left side to the 7 that the
        // table assumes. The ASSERT on start[x] below keeps a changed placement from showing up as
        // a wrong penalty.
        in.precedence(y, x);
        int k = in.constraint(c.weight, c.sense, c.rhs, {RcpspTerm{RCPSP_TERM_START, x, 0, 1}});
        in.finish();
        auto s = in.solution();
        ASSERT_TRUE(in.build(*s));
        ASSERT_EQ(s->start[x], 7);
        EXPECT_EQ(s->penalty, c.penalty) << c.sense << " " << c.rhs;
        // A constraint that is met leaves no entry in violations, so the entries may be read only
        // up to numViolations.
        if (c.penalty > 0) {
            ASSERT_EQ(s->numViolations, 1);
            EXPECT_EQ(s->violations[0].constraint, k);
            EXPECT_EQ(s->violations[0].lhs, 7);
            EXPECT_EQ(s->violations[0].penalty, c.penalty);
        } else {
            EXPECT_EQ(s->numViolations, 0);
        }
    }
}

TEST(RcpspEvaluate, PenaltiesSaturateBelowTheNoPenaltyMark) {
    Instance in(30);
    int m = in.mode(1, {});
    int a = in.activity({m});
    // The four terms count because a runs in m, its only mode. Their sum, about 2^33, still fits
    // in 64 bits; it is the product with the weight that would wrap, perhaps to a small or
    // negative penalty.
    std::vector<RcpspTerm> terms(4, RcpspTerm{RCPSP_TERM_MODE, a, m, 2147483647});
    in.constraint(2147483647, -1, 0, terms);  // (4 x (2^31 - 1)) x (2^31 - 1) > 2^63
    in.finish();
    auto s = in.solution();
    ASSERT_TRUE(in.build(*s));
    EXPECT_EQ(s->penalty, RCPSP_MAX_PENALTY);
    // A saturated penalty must stay distinguishable from the mark for "no penalty", so the order
    // of the two constants matters and not just the clamp.
    EXPECT_LT(s->penalty, RCPSP_NO_PENALTY);
}

TEST(RcpspEvaluate, TermKindsAndModeConditions) {
    Instance in(40);
    int fast = in.mode(2, {}), slow = in.mode(5, {});
    int y = in.activity({fast, slow});
    int x = in.activity({fast});
    in.precedence(y, x, 1);
    // 10 [y in slow] + start(x) + 2 completion(x) + 3 processing(y); the last
    // term counts only while x runs in the slow mode, which it never does.
    in.constraint(1, -1, 0,
                  {RcpspTerm{RCPSP_TERM_MODE, y, slow, 10}, RcpspTerm{RCPSP_TERM_START, x, 0, 1},
                   RcpspTerm{RCPSP_TERM_COMPLETION, x, 0, 2}, RcpspTerm{RCPSP_TERM_PROCESSING, y, 0, 3},
                   RcpspTerm{RCPSP_TERM_START, x, slow, 100}});
    in.finish();
    // Mode choices are positions counted from 1, one for each declared activity, not mode indices.
    // The delay of 1 on the precedence puts x at 6, one after y's completion at 5.
    auto s = in.solution({2, 1});  // y slow
    ASSERT_TRUE(in.build(*s));
    // y: 0..5, x: 6..8 -> 10 + 6 + 16 + 15 = 47
    EXPECT_EQ(s->penalty, 47);
    // With y fast, the term on y's slow mode drops out and x completes at 5: 0 + 3 + 2 x 5 + 3 x 2
    // = 19.
    auto f = in.solution({1, 1});  // y fast: x 3..5 -> 0 + 3 + 10 + 6
    ASSERT_TRUE(in.build(*f));
    EXPECT_EQ(f->penalty, 19);
}

TEST(RcpspEvaluate, MakespanConstraintIsWeightTimesMakespan) {
    Instance in(40);
    in.makespanWeight = 3;
    // With capacity 1 the two activities cannot overlap, so the sink completes at 4 + 4 = 8 and
    // not at 4.
    int r = in.resource(1);
    int m = in.mode(4, {{r, {1}}});
    in.activity({m});
    in.activity({m});
    in.finish();
    auto s = in.solution();
    ASSERT_TRUE(in.build(*s));
    EXPECT_EQ(s->completion[in.sink], 8);
    EXPECT_EQ(s->penalty, 3 * 8);
}

TEST(RcpspConstruct, IntruderBetweenImmediatePartnersIsMovedOut) {
    // p -> s immediate on r; y forces s to start at 5; x uses r and can start
    // inside the gap (2, 5]. Either x moves past s's start (p must precede x)
    // or p moves so that x starts before p's completion.
    for (bool pBeforeX : {false, true}) {
        Instance in(40);
        int r = in.resource(5);
        int onR2 = in.mode(2, {{r, {1}}}), onR1 = in.mode(1, {{r, {1}}});
        int free5 = in.mode(5, {}), free3 = in.mode(3, {});
        // The declaration order p, y, q, x, s puts x ahead of s. When s is placed at 5, x already
        // stands in the gap that s needs to lock, so the conflict has to be repaired by moving
        // something already placed.
        int p = in.activity({onR2});
        int y = in.activity({free5});
        int q = in.activity({free3});
        int x = in.activity({onR1});
        int s = in.activity({onR2});
        // The relation forbids starts on r between p's completion and s's start; r has 5 units and
        // the modes take 1, so capacity plays no part in the moves below.
        in.immediate(p, s, r);
        in.precedence(y, s);
        if (pBeforeX)
            in.precedence(p, x);
        else
            in.precedence(q, x);
        in.finish();
        auto sol = in.solution();
        ASSERT_TRUE(in.build(*sol));
        rcpsptest::expect_feasible(in.d, *sol);
        EXPECT_FALSE(sol->start[x] >= sol->completion[p] && sol->start[x] < sol->start[s]) << pBeforeX;
        // With p before x, p cannot be moved past x: p stays at 0..2 and x, which would start at
        // 2, goes to 5 beside s. Otherwise q holds x at 3, and p is delayed to 2..4 so that x
        // starts while p still runs.
        if (pBeforeX) {
            EXPECT_EQ(sol->start[p], 0);
            EXPECT_EQ(sol->start[x], 5);
        } else {
            EXPECT_EQ(sol->start[x], 3);
            EXPECT_EQ(sol->start[p], 2);  // 3 - 2 + 1
        }
        EXPECT_EQ(sol->start[s], 5);
        // The gap (p's completion, s's start] is locked by s.
        const RcpspProfile& prof = sol->profiles[r];
        // Segments form a linked list of indices into segs, with head and tail as sentinels. The
        // locked stretch is 2..5 in the first case and 4..5 in the second; outside it lockedBy
        // must be 0.
        for (int g = sol->segs[prof.head].next; g != prof.tail; g = sol->segs[g].next) {
            const RcpspProfileSegment& seg = sol->segs[g];
            bool inGap = seg.from >= sol->completion[p] && seg.to <= sol->start[s];
            EXPECT_EQ(seg.lockedBy, inGap ? s : 0) << seg.from << " " << seg.to;
        }
    }
}

TEST(RcpspConstruct, LockedGapKeepsLaterActivitiesOut) {
    // s is placed before x in the list; x's earliest start falls in the gap.
    Instance in(40);
    int r = in.resource(5);
    int onR2 = in.mode(2, {{r, {1}}}), onR1 = in.mode(1, {{r, {1}}});
    // Here s comes before x, the opposite of the previous test: the gap 2..6 is already locked
    // when x is placed, so x itself gives way.
    int p = in.activity({onR2});
    int y = in.activity({in.mode(6, {})});
    int s = in.activity({onR2});
    int q = in.activity({in.mode(3, {})});
    int x = in.activity({onR1});
    in.immediate(p, s, r);
    in.precedence(y, s);
    in.precedence(q, x);
    in.finish();
    auto sol = in.solution();
    ASSERT_TRUE(in.build(*sol));
    EXPECT_EQ(sol->start[s], 6);
    EXPECT_EQ(sol->start[x], 6);  // moved from 3 to s's start
    rcpsptest::expect_feasible(in.d, *sol);
    // The lock is recorded as a cause of x.
    bool found = false;
    for (int k = 0; k < sol->numCauses[x]; ++k) found = found || sol->cause(x, k) == s;
    EXPECT_TRUE(found);
}

TEST(RcpspConstruct, ModeRuleThreeFollowsTheReferencedPosition) {
    Instance in(40);
    int m1 = in.mode(1, {}), m2 = in.mode(4, {}), m3 = in.mode(2, {}), m4 = in.mode(6, {});
    int a = in.activity({m1, m2});
    int b = in.activity({m3, m4});
    // The rule applies to the current activity, here b as the last declared, and a is the activity
    // it refers to.
    rcpsp_set_mode_rule(in.d, 3, a);
    in.finish();
    auto s = in.solution({2, 1});
    ASSERT_TRUE(in.build(*s));
    // Rule 3 copies the position and not the mode. Position 2 chosen for a gives b its own second
    // mode, m4 with length 6, overriding the 1 passed for b.
    EXPECT_EQ(s->mode[b], in.d.activities[b].modes[1]);
    EXPECT_EQ(s->completion[b] - s->start[b], 6);
}

TEST(RcpspConstruct, RemovalOutOfOrderIsAnInternalError) {
    Instance in(20);
    int r = in.resource(3);
    int m = in.mode(2, {{r, {1}}});
    int a = in.activity({m});
    in.activity({m});
    in.finish();
    auto s = in.solution();
    ASSERT_TRUE(in.build(*s));
    // The sink was placed last (without resources); a's placement is not on top.
    auto [out, status] = rcpsptest::run_child([&] {
        rcpsp_remove_placement(in.d, *s, a);
    });
    EXPECT_EQ(status, 1);
    EXPECT_EQ(out, "in delete 1\n\nStop.\n\a");
    // Undone in reverse order, the profiles return to the capacities.
    for (int e = s->last; e; e = s->prev[e]) rcpsp_remove_placement(in.d, *s, e);
    const RcpspProfile& p = s->profiles[r];
    int g = s->segs[p.head].next;
    EXPECT_EQ(s->segs[g].from, 0);
    EXPECT_EQ(s->segs[g].to, 20);
    EXPECT_EQ(s->segs[g].remaining, 3);
    EXPECT_EQ(s->segs[g].users, -1);
    // The list is back to four segments: head, tail, the one capacity segment 0..20 and the extra
    // one after it. A larger segTop would mean that splits made by placements were not given back.
    EXPECT_EQ(p.segTop, p.segBase + 4);
}

// Checks that a reset left nothing of an earlier trial: no overloads, violations or placements,
// and profiles equal to the declared capacities. Resources are numbered from 1.
void expect_fresh_profiles(const RcpspData& d, const RcpspSolution& s) {
    EXPECT_EQ(s.ovCount, 0);
    EXPECT_EQ(s.numViolations, 0);
    EXPECT_TRUE(s.placements.empty());
    for (int r = 1; r <= d.numResources(); ++r) {
        const RcpspProfile& p = s.profiles[r];
        std::vector<RcpspCapacity> seen;
        for (int g = s.segs[p.head].next; g != p.tail; g = s.segs[g].next) {
            const RcpspProfileSegment& x = s.segs[g];
            EXPECT_EQ(x.users, -1);
            EXPECT_EQ(x.lockedBy, 0);
            seen.push_back({x.from, x.to, x.remaining, x.weight});
        }
        const std::vector<RcpspCapacity>& want = d.resources[r].segments;
        // Each profile holds one segment more than the declared capacities; only the declared ones
        // are compared below. A failing ASSERT returns from this helper alone, and the calling
        // test goes on.
        ASSERT_EQ(seen.size(), want.size() + 1);
        for (size_t k = 0; k < want.size(); ++k) {
            EXPECT_EQ(seen[k].from, want[k].from);
            EXPECT_EQ(seen[k].to, want[k].to);
            EXPECT_EQ(seen[k].amount, want[k].amount);
            EXPECT_EQ(seen[k].weight, want[k].weight);
        }
    }
}

TEST(RcpspConstruct, RandomInstancesMeetEveryRule) {
    int built = 0, failed = 0;
    for (int seed = 1; seed <= 120; ++seed) {
        std::mt19937 rng(static_cast<unsigned>(seed));
        Instance in(400);
        rcpsptest::random_instance(in, rng, 5 + seed % 20, 2 + seed % 3);
        auto s = in.solution();
        // The engine draws from its own generator, so it is seeded apart from rng to make the five
        // trials of an instance repeatable.
        rcpsp_random_seed(seed);
        for (int trial = 0; trial < 5; ++trial) {
            // The same solution serves all five trials, also after a failed build, so the reset
            // must clean up a half-built schedule as well.
            rcpsp_reset_solution(in.d, *s);
            expect_fresh_profiles(in.d, *s);
            rcpsp_random_order(in.d, *s);
            rcpsp_initial_modes(in.o, in.d, *s, nullptr);
            if (!in.build(*s)) {
                ++failed;
                continue;
            }
            ++built;
            SCOPED_TRACE("seed " + std::to_string(seed));
            rcpsptest::expect_feasible(in.d, *s);
            EXPECT_EQ(s->penalty, rcpsptest::penalty_from_scratch(in.d, *s));
            int64_t evaluated = 0;
            for (int k = 0; k < s->numViolations; ++k) evaluated += s->violations[static_cast<size_t>(k)].penalty;
            // The recorded violations cover constraints, while the penalty also includes resource
            // overloads, hence "at most" and not equality.
            EXPECT_LE(evaluated, s->penalty);
            if (HasFatalFailure()) return;
        }
    }
    // The 120 seeds give 5 trials each, 600 in total, so more than 500 built is the same as fewer
    // than 100 failed.
    EXPECT_GT(built, 500);
    EXPECT_LT(failed, 100);
}

}  // namespace
