// Tabu search: random numbers, the tabu list, activity-list edits and steps.
#include <gtest/gtest.h>

#include "rcpsp_fixtures.h"

using rcpsptest::Instance;

namespace {

using SolutionPtr = std::unique_ptr<RcpspSolution, void (*)(RcpspSolution*)>;

// The solution belongs to the returned pointer, whose deleter hands it to rcpsp_free_solution,
// also when a failed ASSERT leaves the test early.
SolutionPtr fresh(const RcpspData& d) { return SolutionPtr(rcpsp_new_solution(d), rcpsp_free_solution); }

// A search as a run does it: 30 random constructions, then steps until the
// target or the step limit. Returns the best penalty; `trace` gets the
// current penalty after every step.
int64_t search(Instance& in, int seed, int steps, int64_t target, const rcpsp_options& o, int* used = nullptr,
               std::vector<int64_t>* trace = nullptr) {
    const RcpspData& d = in.d;
    rcpsp_random_seed(seed);
    rcpsp_init_search(d);
    rcpsp_tabu_init(2 * d.numActivities());
    SolutionPtr best = fresh(d), cur = fresh(d);
    // This marks best as empty, so that the first schedule built replaces it. If the value is
    // still there after the trials, none could be built.
    best->penalty = RCPSP_NO_PENALTY;
    for (int trial = 0; trial < 30; ++trial) {
        // cur is reused, so each trial clears the previous schedule before a new order and new
        // modes are chosen.
        rcpsp_reset_solution(d, *cur);
        rcpsp_initial_order(o, d, *cur, nullptr, 0);
        rcpsp_initial_modes(o, d, *cur, nullptr);
        // A random order with its modes may have no feasible schedule; such a trial is dropped
        // before it can be evaluated or kept.
        if (!rcpsp_construct(d, *cur)) continue;
        rcpsp_evaluate(d, *cur);
        rcpsp_keep_better(d, *best, *cur, false);
    }
    EXPECT_NE(best->penalty, RCPSP_NO_PENALTY);
    // The current solution starts from the best, rebuilt so that its
    // violations and profiles are its own.
    rcpsp_reset_solution(d, *cur);
    rcpsp_copy_order(d, *cur, *best);
    rcpsp_copy_modes(d, *cur, *best);
    EXPECT_TRUE(rcpsp_construct(d, *cur));
    rcpsp_evaluate(d, *cur);
    rcpsp_tabu_reset(o.initialTenure);
    int k = 0;
    // The loop ends as soon as best is at or below the target. A target of -1 lies below any
    // penalty of zero or more, so such a run takes all its steps.
    for (; k < steps && best->penalty > target; ++k) {
        rcpsp_tabu_step(o, d, *best, *cur);
        EXPECT_GE(rcpsp_tabu_tenure(), 1);
        cur->iteration = k + 1;
        rcpsp_keep_better(d, *best, *cur, false);
        if (trace) trace->push_back(cur->penalty);
    }
    // This is the number of steps taken: 0 when a random construction already reached the target,
    // and the full limit when the target was not reached.
    if (used) *used = k;
    // The penalty is copied out before best is released.
    int64_t result = best->penalty;
    best.reset();
    cur.reset();
    rcpsp_free_search();
    return result;
}

TEST(RcpspRandom, ParkMillerSequence) {
    rcpsp_random_seed(1);
    // One step is state * 48271 mod 2^31 - 1, and seeding already takes one, so 1 becomes 48271.
    // The next draw gives 48271 * 48271 = 2330089441, and taking off 2147483647 leaves 182605794.
    EXPECT_EQ(rcpsp_random_state(), 48271);
    // The draw scales the new state to the range instead of taking a remainder: 182605794 /
    // 2147483647 * 1000 is about 85.03, hence 85, while the remainder by 1000 would be 794.
    EXPECT_EQ(rcpsp_random_int(0, 999), 85);
    EXPECT_EQ(rcpsp_random_state(), 182605794);
    // A zero seed would keep the state at zero for ever; it runs as seed 1.
    rcpsp_random_seed(0);
    EXPECT_EQ(rcpsp_random_state(), 48271);
    // Values stay in range.
    rcpsp_random_seed(12345);
    for (int k = 0; k < 10000; ++k) {
        int v = rcpsp_random_int(-1, 1);
        ASSERT_GE(v, -1);
        ASSERT_LE(v, 1);
    }
}

TEST(RcpspSearch, MovesEvaluatedFollowThePercentage) {
    struct Case {
        int percent, count, evaluated;
    };
    // The result is percent * count / 100 rounded down: 50 percent of 7 is 3.5 and gives 3, 15
    // percent is 1.05 and gives 1. A small share can leave no move at all, as 10 percent of 7 does
    // with 0.7.
    const Case cases[] = {{50, 7, 3}, {100, 7, 7}, {10, 7, 0}, {15, 7, 1}, {0, 5, 0}, {99, 100, 99}, {100, 0, 0}};
    for (const Case& c : cases)
        EXPECT_EQ(rcpsp_moves_to_evaluate(c.percent, c.count), c.evaluated) << c.percent << " " << c.count;
}

// Two jobs on one machine of capacity 1 and a due-date constraint on each.
void two_jobs(Instance& in) {
    // Three activities compete for the single unit, so they run one after another and their order
    // decides when each one ends.
    int r = in.resource(1);
    int m3 = in.mode(3, {{r, {1}}}), m2 = in.mode(2, {{r, {1}}});
    int a = in.activity({m3, m2});
    int b = in.activity({m3});
    int c = in.activity({m2});
    // Sense -1 with right-hand side 0 asks for a completion of at most 0, which a cannot meet, so
    // the excess is paid at weight 5. In the order a, b, c with a in its 3-period mode the penalty
    // is 5 * 3 + 2 * 6 + 1 * 6 = 33. With a in its 2-period mode it is 10 + 10 + 5 = 25, so the
    // modes matter as well as the order.
    in.constraint(5, -1, 0, {RcpspTerm{RCPSP_TERM_COMPLETION, a, 0, 1}});
    in.constraint(2, -1, 0, {RcpspTerm{RCPSP_TERM_START, c, 0, 1}});
    in.constraint(1, -1, 0, {RcpspTerm{RCPSP_TERM_COMPLETION, b, 0, 1}});
    in.finish();
}

TEST(RcpspSearch, StepEvaluatesTheShareOfNominatedMoves) {
    // Instance, generator, search storage and tabu list are set up anew for each share, so the
    // three runs start alike.
    for (int percent : {100, 50, 20}) {
        Instance in(100);
        two_jobs(in);
        rcpsp_options o = in.o;
        o.evaluatePercent = percent;
        rcpsp_random_seed(3);
        rcpsp_init_search(in.d);
        rcpsp_tabu_init(2 * in.d.numActivities());
        rcpsp_tabu_reset(1);
        SolutionPtr cur = in.solution(), best = fresh(in.d);
        ASSERT_TRUE(in.build(*cur));
        best->penalty = 0;  // nothing beats it, so no early stop
        rcpsp_tabu_step(o, in.d, *best, *cur);
        const RcpspStepInfo& info = rcpsp_last_step();
        // With at least 4 moves the three shares give different counts, for instance 4, 2 and 0.
        EXPECT_GT(info.nominated, 3);
        EXPECT_EQ(info.evaluated, rcpsp_moves_to_evaluate(percent, info.nominated)) << percent;
        // One step moves the clock on by one, whatever share of the moves it evaluated.
        EXPECT_EQ(rcpsp_tabu_clock(), 1);
        rcpsp_free_search();
    }
}

TEST(RcpspSearch, StepMovesToTheBestAdmissibleNeighbour) {
    Instance in(100);
    two_jobs(in);
    rcpsp_random_seed(1);
    rcpsp_init_search(in.d);
    rcpsp_tabu_init(2 * in.d.numActivities());
    rcpsp_tabu_reset(1);
    SolutionPtr cur = in.solution({1, 1, 1}), best = fresh(in.d);
    ASSERT_TRUE(in.build(*cur));
    // Kept apart because the step overwrites cur with the chosen neighbour.
    const int64_t before = cur->penalty;
    best->penalty = before;  // only a better trial ends the evaluation early
    rcpsp_tabu_step(in.o, in.d, *best, *cur);
    // Attribute 0 means that the step made no move; the comparison below would then say nothing
    // about the choice.
    ASSERT_NE(rcpsp_last_step().chosenAttribute, 0);
    EXPECT_LT(cur->penalty, before);
    rcpsptest::expect_feasible(in.d, *cur);
    // The penalty the step leaves behind must equal one computed anew from the schedule, which
    // exposes bookkeeping that has drifted.
    EXPECT_EQ(cur->penalty, rcpsptest::penalty_from_scratch(in.d, *cur));
    rcpsp_free_search();
}

TEST(RcpspSearch, PenaltyZeroNominatesNothingAndRebuilds) {
    Instance in(100);
    // Two units serve two activities that need one each, and there is no constraint, so both run
    // at once at penalty 0 and no violation is left to nominate moves from.
    int r = in.resource(2);
    int m = in.mode(2, {{r, {1}}});
    in.activity({m});
    in.activity({m});
    in.finish();
    rcpsp_random_seed(7);
    rcpsp_init_search(in.d);
    const int attributes = 2 * in.d.numActivities();
    rcpsp_tabu_init(attributes);
    rcpsp_tabu_reset(5);
    // Get some marks: repeated uses of two attributes make the list detect a
    // cycle; a worsening move on a fresh attribute is then marked.
    for (int k = 0; k < 1000 && rcpsp_tabu_marked_count() == 0; ++k) {
        // Source and sink included there are 4 activities and so 8 attributes. Below k = 10 the
        // uses alternate between 1 and 2; then k = 10 gives 3, k = 15 gives 8 and k = 16 wraps to
        // 3. Each use records penalty 10 and a change of +1.
        rcpsp_tabu_update(false, k < 10 ? 1 + k % 2 : 3 + (k - 10) % (attributes - 2), 10, 1);
        rcpsp_tabu_advance();
    }
    // Without a mark here, the count of zero expected after the step would prove nothing.
    ASSERT_GT(rcpsp_tabu_marked_count(), 0);
    // Both are read after the loop, which works on the same tabu list and advances its clock.
    const int tenure = rcpsp_tabu_tenure(), clock = rcpsp_tabu_clock();
    SolutionPtr cur = in.solution(), best = fresh(in.d);
    ASSERT_TRUE(in.build(*cur));
    ASSERT_EQ(cur->penalty, 0);
    // The serial changes with a rebuild even when the start times do not, so it tells a rebuilt
    // solution from an untouched one.
    const int serial = cur->serial;
    const std::vector<int> starts = cur->start;
    rcpsp_tabu_step(in.o, in.d, *best, *cur);
    EXPECT_EQ(rcpsp_last_step().nominated, 0);
    EXPECT_EQ(rcpsp_last_step().chosenAttribute, 0);
    EXPECT_NE(cur->serial, serial);
    EXPECT_EQ(cur->start, starts);
    EXPECT_EQ(cur->penalty, 0);
    // A step without moves shortens the tenure by one, though not below 1, and drops the marks,
    // while the clock still advances.
    EXPECT_EQ(rcpsp_tabu_tenure(), std::max(1, tenure - 1));
    EXPECT_EQ(rcpsp_tabu_marked_count(), 0);
    EXPECT_EQ(rcpsp_tabu_clock(), clock + 1);
    rcpsp_free_search();
}

TEST(RcpspTabu, AspirationAndTabuTest) {
    rcpsp_random_seed(1);
    rcpsp_tabu_init(4);
    rcpsp_tabu_reset(3);
    EXPECT_FALSE(rcpsp_tabu_is_tabu(1));
    // This makes attribute 1 tabu with last penalty 20 and last change -3, the values the cases
    // below are measured against.
    rcpsp_tabu_update(false, 1, 20, -3);
    EXPECT_TRUE(rcpsp_tabu_is_tabu(1));
    struct Case {
        bool plain;
        int64_t best, trial, change;
        bool admitted;
    };
    // A trial below the best is admitted with or without plain. Otherwise plain admits nothing,
    // and the other setting asks for three things at once: a trial below the attribute's last
    // penalty, a negative trial change and a negative last change. The fifth row passes with 15 <
    // 20, -1 and -3; the last one fails because 20 is not below 20.
    const Case cases[] = {
        {true, 10, 9, -1, true},    // below the best
        {true, 10, 10, -1, false},  // plain: only below the best
        {true, 10, 15, -1, false},
        {false, 10, 9, 5, true},
        {false, 10, 15, -1, true},   // below its last penalty, both changes down
        {false, 10, 15, 1, false},   // a worsening change
        {false, 10, 20, -1, false},  // not below its last penalty
    };
    for (const Case& c : cases)
        EXPECT_EQ(rcpsp_tabu_aspiration(c.plain, c.best, c.trial, c.change, 1), c.admitted)
            << c.plain << " " << c.trial << " " << c.change;
    // An attribute whose last change went up is not aspired to.
    rcpsp_tabu_update(false, 2, 20, 4);
    // The trial is that of the admitted fifth row; the recorded change of +4 instead of -3 turns
    // the answer round.
    EXPECT_FALSE(rcpsp_tabu_aspiration(false, 10, 15, -1, 2));
}

TEST(RcpspTabu, TenureStaysAtLeastOne) {
    rcpsp_random_seed(5);
    rcpsp_tabu_init(6);
    rcpsp_tabu_reset(1);
    rcpsp_tabu_shorten();
    EXPECT_EQ(rcpsp_tabu_tenure(), 1);
    // This generator picks the scenario and is separate from the engine's own, which is seeded
    // above.
    std::mt19937 rng(9);
    for (int k = 0; k < 5000; ++k) {
        // Attributes run from 1 to the 6 given to rcpsp_tabu_init.
        int a = 1 + static_cast<int>(rng() % 6);
        // A tabu attribute is used again whenever it comes up, others about one time in three, so
        // repetitions are frequent. The changes run from -3 to 3; the cast precedes the
        // subtraction because the remainder is unsigned.
        if (rcpsp_tabu_is_tabu(a) || rng() % 3 == 0)
            rcpsp_tabu_update(rng() % 5 == 0, a, static_cast<int64_t>(rng() % 50), static_cast<int>(rng() % 7) - 3);
        if (rng() % 11 == 0) rcpsp_tabu_shorten();
        rcpsp_tabu_advance();
        ASSERT_GE(rcpsp_tabu_tenure(), 1);
    }
    testing::internal::CaptureStdout();
    rcpsp_tabu_print_statistics();
    std::string out = testing::internal::GetCapturedStdout();
    // With position 0, rfind can match only at the very start, so this tests the prefix.
    EXPECT_EQ(out.rfind("# tabu tenure = ", 0), 0u);
    // Reset also clears the statistics, and without an advance since then there is nothing to
    // print.
    rcpsp_tabu_reset(2);
    testing::internal::CaptureStdout();
    rcpsp_tabu_print_statistics();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    // Advancing is what samples the tenure: two samples of 2 give the average 2.00 and the maximum
    // 2.
    rcpsp_tabu_advance();
    rcpsp_tabu_advance();
    testing::internal::CaptureStdout();
    rcpsp_tabu_print_statistics();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "# tabu tenure = 2.00/2 (average/max)\n");
}

// Three single activities x, y, z between source and sink, and a group of
// three with u -> w.
struct ListFixture {
    Instance in{50};
    int x, y, z, u, v, w;
    ListFixture() {
        // The mode needs no resource, so capacities play no part and the tests can look at the
        // list alone.
        int m = in.mode(1, {});
        x = in.activity({m});
        y = in.activity({m});
        z = in.activity({m});
        u = in.activity({m});
        v = in.activity({m});
        w = in.activity({m});
        in.precedence(u, w);
        // Both merges go through u and so put all three into one group. Inside it only u and w are
        // bound to an order; v is free.
        rcpsp_merge_groups(in.d, u, v);
        rcpsp_merge_groups(in.d, u, w);
        in.finish();
    }
    std::vector<int> order(const RcpspSolution& s) const {
        std::vector<int> o;
        // Activity numbers start at 1, so a 0 in next marks the end of the list.
        for (int a = s.first; a; a = s.next[a]) o.push_back(a);
        return o;
    }
    int group(int a) const { return in.d.activities[a].group; }
};

TEST(RcpspList, GroupMoves) {
    ListFixture f;
    auto s = f.in.solution();
    const int src = 1, sink = f.in.sink;
    // x is already before z: the scan from z runs into the sink's group.
    EXPECT_FALSE(rcpsp_move_group_before(f.in.d, *s, f.group(f.x), f.group(f.z)));
    EXPECT_FALSE(rcpsp_move_group_before(f.in.d, *s, f.group(f.x), f.group(src)));
    EXPECT_FALSE(rcpsp_move_group_after(f.in.d, *s, f.group(f.z), f.group(f.x)));
    // Refused moves leave the list as it was, so the next move starts from the original order.
    EXPECT_EQ(f.order(*s), (std::vector<int>{src, f.x, f.y, f.z, f.u, f.v, f.w, sink}));
    // The whole group moves as one block.
    ASSERT_TRUE(rcpsp_move_group_before(f.in.d, *s, f.group(f.u), f.group(f.y)));
    EXPECT_EQ(f.order(*s), (std::vector<int>{src, f.x, f.u, f.v, f.w, f.y, f.z, sink}));
    ASSERT_TRUE(rcpsp_move_group_after(f.in.d, *s, f.group(f.x), f.group(f.z)));
    EXPECT_EQ(f.order(*s), (std::vector<int>{src, f.u, f.v, f.w, f.y, f.z, f.x, sink}));
    // The ends of each group and of the group list are stored beside the activity chain, and a
    // move has to keep them all in step.
    EXPECT_EQ(s->groupFirst[f.group(f.u)], f.u);
    EXPECT_EQ(s->groupLast[f.group(f.u)], f.w);
    EXPECT_EQ(s->firstGroup, f.group(src));
    EXPECT_EQ(s->lastGroup, f.group(sink));
}

TEST(RcpspList, GroupMoveTakesAlongWhatMustPrecede) {
    Instance in(50);
    int m = in.mode(1, {});
    int a = in.activity({m}), b = in.activity({m}), c = in.activity({m});
    in.precedence(b, c);
    in.finish();
    // No groups are merged here, and the list starts as a, b, c. Each move works on the list left
    // by the one before.
    auto s = in.solution();
    // c before a drags its predecessor b along: b c a.
    ASSERT_TRUE(rcpsp_move_group_before(in.d, *s, in.d.activities[c].group, in.d.activities[a].group));
    std::vector<int> o;
    for (int x = s->first; x; x = s->next[x]) o.push_back(x);
    EXPECT_EQ(o, (std::vector<int>{1, b, c, a, in.sink}));
    // b after a drags its successor c along: a b c.
    ASSERT_TRUE(rcpsp_move_group_after(in.d, *s, in.d.activities[b].group, in.d.activities[a].group));
    o.clear();
    for (int x = s->first; x; x = s->next[x]) o.push_back(x);
    EXPECT_EQ(o, (std::vector<int>{1, a, b, c, in.sink}));
    // c must follow b: c before b is refused.
    EXPECT_FALSE(rcpsp_move_group_before(in.d, *s, in.d.activities[c].group, in.d.activities[b].group));
}

TEST(RcpspList, InsertionsInsideAGroup) {
    ListFixture f;
    auto s = f.in.solution();
    const int g = f.group(f.u);
    // Collects the group from its first to its last member. The end test follows the push because
    // the last member belongs to the result, while its next already leads out of the group.
    auto inner = [&] {
        std::vector<int> o;
        for (int a = s->groupFirst[g];; a = s->next[a]) {
            o.push_back(a);
            if (a == s->groupLast[g]) break;
        }
        return o;
    };
    EXPECT_FALSE(rcpsp_insert_before(f.in.d, *s, g, f.w, f.u));  // u must precede w
    EXPECT_FALSE(rcpsp_insert_before(f.in.d, *s, g, f.u, f.w));  // already before
    EXPECT_FALSE(rcpsp_insert_before(f.in.d, *s, g, f.u, f.u));
    // v has no precedence inside the group, so it may pass u and w: the accepted moves take it to
    // the front, to the end and back between them.
    ASSERT_TRUE(rcpsp_insert_before(f.in.d, *s, g, f.v, f.u));
    EXPECT_EQ(inner(), (std::vector<int>{f.v, f.u, f.w}));
    ASSERT_TRUE(rcpsp_insert_after(f.in.d, *s, g, f.v, f.w));
    EXPECT_EQ(inner(), (std::vector<int>{f.u, f.w, f.v}));
    EXPECT_FALSE(rcpsp_insert_after(f.in.d, *s, g, f.u, f.w));  // u must precede w
    ASSERT_TRUE(rcpsp_insert_before(f.in.d, *s, g, f.v, f.w));
    EXPECT_EQ(inner(), (std::vector<int>{f.u, f.v, f.w}));
    // The links at the group's borders must survive the inner moves: the sink is still last, and z
    // leads to u, which is first in the group again.
    EXPECT_EQ(f.order(*s).back(), f.in.sink);
    EXPECT_EQ(s->next[f.z], f.u);

    // x is not in group g, which the engine treats as fatal: it prints the message and exits with
    // status 1. A child process takes the call so that the test itself goes on.
    auto [out, status] = rcpsptest::run_child([&] { rcpsp_insert_before(f.in.d, *s, g, f.x, f.u); });
    EXPECT_EQ(status, 1);
    EXPECT_EQ(out, "error: in insertActBefore\nStop.\n\a");
}

TEST(RcpspList, RandomOrderRespectsPrecedencesAndKeepsGroupsTogether) {
    for (int seed = 1; seed <= 40; ++seed) {
        std::mt19937 rng(static_cast<unsigned>(seed));
        Instance in(400);
        rcpsptest::random_instance(in, rng, 6 + seed % 15, 2);
        auto s = in.solution();
        rcpsp_random_seed(seed);
        rcpsp_random_order(in.d, *s);
        // Indexed by activity number from 1, so entry 0 stays unused. An activity missing from the
        // list would keep -1.
        std::vector<int> pos(static_cast<size_t>(in.d.numActivities()) + 1, -1);
        int k = 0;
        for (int a = s->first; a; a = s->next[a]) pos[static_cast<size_t>(a)] = k++;
        ASSERT_EQ(k, in.d.numActivities());
        EXPECT_EQ(s->first, 1);
        EXPECT_EQ(s->last, in.sink);
        for (int p = 1; p <= in.d.numPrecedences(); ++p)
            EXPECT_LT(pos[in.d.precedences[p].predecessor], pos[in.d.precedences[p].successor]);
        for (int g = 1; g <= in.d.numGroups(); ++g) {
            // Positions are distinct, so a group is contiguous exactly when its span equals its
            // size: members at 4, 5 and 6 give 6 - 4 + 1 = 3, and a stranger among them would give
            // 4. The start values lie outside the positions, so the first member replaces both.
            int lo = k, hi = -1;
            for (int a : in.d.groups[g].members) {
                lo = std::min(lo, pos[a]);
                hi = std::max(hi, pos[a]);
            }
            EXPECT_EQ(hi - lo + 1, static_cast<int>(in.d.groups[g].members.size())) << "group " << g;
        }
    }
}

TEST(RcpspList, InitialOrderFromTheModel) {
    ListFixture f;
    auto s = f.in.solution();
    // Model numbers k name "a<k>", which stands at engine position k + 1.
    const int model[] = {3, 2, 1, 4, 5, 6};
    // Model number 3 is engine activity 4, which is z, so the order begins z, y, x. Source and
    // sink are not in the model list and still come first and last.
    rcpsp_initial_order(f.in.o, f.in.d, *s, model, 6);
    EXPECT_EQ(f.order(*s), (std::vector<int>{1, f.z, f.y, f.x, f.u, f.v, f.w, f.in.sink}));
    // The group list must follow the new order as well: x is now the last single activity before
    // the group of u.
    EXPECT_EQ(s->groupNext[f.group(f.x)], f.group(f.u));
}

TEST(RcpspList, RestartFileGivesOrderAndModes) {
    Instance in(50);
    int m1 = in.mode(1, {}), m2 = in.mode(2, {});
    int a = in.activity({m1, m2});
    int b = in.activity({m1});
    in.finish();
    // The leading numbers are what counts. The order section gives engine activity numbers, the
    // mode section a place from 1 in the activity's own mode list, so 2 for a1 selects modes[1].
    // Mode lines go by activity number, not by the order read above them.
    const char* text =
        "### data of incumbent or best solution\n"
        "# order\n"
        "1 (a0)\n"
        "3 (a2)\n"
        "2 (a1)\n"
        "4 (a3)\n"
        "# mode\n"
        "1 (a0: m-1)\n"
        "2 (a1: m2)\n"
        "1 (a2: m1)\n"
        "1 (a3: m-1)\n";
    FILE* f = std::tmpfile();
    ASSERT_NE(f, nullptr);
    std::fputs(text, f);
    // Writing leaves the position at the end, and reading has to begin at the start.
    std::rewind(f);
    rcpsp_options o = in.o;
    o.loadFile = f;
    auto s = in.solution();
    // No model order or modes are passed, so the restart file has to supply both.
    rcpsp_initial_order(o, in.d, *s, nullptr, 0);
    rcpsp_initial_modes(o, in.d, *s, nullptr);
    std::fclose(f);
    std::vector<int> order;
    for (int x = s->first; x; x = s->next[x]) order.push_back(x);
    EXPECT_EQ(order, (std::vector<int>{1, b, a, in.sink}));
    EXPECT_EQ(s->mode[a], in.d.activities[a].modes[1]);
    EXPECT_EQ(s->mode[b], in.d.activities[b].modes[0]);

    // An order that names an activity twice is refused.
    auto [out, status] = rcpsptest::run_child([&] {
        FILE* g = std::tmpfile();
        // Activity 3 comes a second time before 2 was named. The engine answers by exiting, hence
        // the child process; bad is a copy, so in.o keeps its settings.
        std::fputs("# order\n1\n3\n3\n4\n", g);
        std::rewind(g);
        rcpsp_options bad = in.o;
        bad.loadFile = g;
        rcpsp_initial_order(bad, in.d, *s, nullptr, 0);
    });
    EXPECT_EQ(status, 1);
    EXPECT_EQ(out, "error: restart file: invalid activity 3 in order.\n\nStop.\n\a");
}

TEST(RcpspSearch, OneSeedGivesOneRun) {
    std::mt19937 rng(77);
    Instance in(600);
    rcpsptest::random_instance(in, rng, 20, 3);
    // The traces also catch runs that differ on the way but end at the same best penalty.
    std::vector<int64_t> first, second;
    // Both runs share one instance, so nothing the first leaves in the data or the search state
    // may influence the second.
    int64_t b1 = search(in, 4, 150, -1, in.o, nullptr, &first);
    int64_t b2 = search(in, 4, 150, -1, in.o, nullptr, &second);
    EXPECT_EQ(b1, b2);
    EXPECT_EQ(first, second);
    EXPECT_EQ(first.size(), 150u);
}

TEST(RcpspSearch, StepsKeepSchedulesFeasible) {
    for (int seed = 1; seed <= 6; ++seed) {
        std::mt19937 rng(static_cast<unsigned>(seed) * 31);
        Instance in(600);
        rcpsptest::random_instance(in, rng, 15, 3);
        rcpsp_options o = in.o;
        // The options are mixed by seed: even seeds set singleViolation, 3 and 6 evaluate 60
        // percent and sort by weight, 5 runs plain tabu. Seed 1 has none of these, and 6 combines
        // singleViolation with the other two.
        o.singleViolation = seed % 2 == 0;
        o.evaluatePercent = seed % 3 == 0 ? 60 : 100;
        o.sortByWeight = seed % 3 == 0;
        o.plainTabu = seed == 5;
        rcpsp_random_seed(seed);
        rcpsp_init_search(in.d);
        rcpsp_tabu_init(2 * in.d.numActivities());
        rcpsp_tabu_reset(2);
        SolutionPtr cur = fresh(in.d), best = fresh(in.d);
        best->penalty = RCPSP_NO_PENALTY;
        bool built = false;
        // Not every random order can be built, so up to 30 are tried; the steps below need a
        // feasible start.
        for (int t = 0; t < 30 && !built; ++t) {
            rcpsp_reset_solution(in.d, *cur);
            rcpsp_random_order(in.d, *cur);
            rcpsp_initial_modes(o, in.d, *cur, nullptr);
            built = in.build(*cur);
        }
        ASSERT_TRUE(built);
        rcpsp_keep_better(in.d, *best, *cur, false);
        for (int k = 0; k < 60; ++k) {
            rcpsp_tabu_step(o, in.d, *best, *cur);
            // Adds the seed and step to failure messages of the checks that follow in this pass.
            SCOPED_TRACE("seed " + std::to_string(seed) + " step " + std::to_string(k));
            rcpsptest::expect_feasible(in.d, *cur);
            ASSERT_EQ(cur->penalty, rcpsptest::penalty_from_scratch(in.d, *cur));
            rcpsp_keep_better(in.d, *best, *cur, false);
        }
        cur.reset();
        best.reset();
        rcpsp_free_search();
    }
}

// Eight activities, two resources of capacity 2, two modes each: A takes 2
// units of r1 for 2 periods, B 1 unit of r2 for 4. Either mode uses 4
// unit-periods and the two resources offer 4 per period, so no schedule of
// the eight ends before 32 / 4 = 8; with 1 -> 2 -> 7 -> 8 and 3 -> 4, 5 -> 6,
// the schedule r1: 1, 2, 7, 8 in mode A back to back and r2: 3 and 5, then
// 4 and 6 in mode B reaches 8.
TEST(RcpspSearch, ReachesTheKnownOptimum) {
    for (int seed = 1; seed <= 5; ++seed) {
        Instance in(100);
        // With this weight the penalty is the length of the schedule, so the optimum of 8 serves
        // directly as the target.
        in.makespanWeight = 1;
        int r1 = in.resource(2), r2 = in.resource(2);
        std::vector<int> a;
        for (int k = 0; k < 8; ++k) a.push_back(in.activity({in.mode(2, {{r1, {2}}}), in.mode(4, {{r2, {1}}})}));
        // Indices are one below the numbers used above: a[0], a[1], a[6] and a[7] form the chain 1
        // -> 2 -> 7 -> 8.
        in.precedence(a[0], a[1]);
        in.precedence(a[2], a[3]);
        in.precedence(a[4], a[5]);
        in.precedence(a[6], a[7]);
        in.precedence(a[1], a[6]);
        in.finish();
        int used = 0;
        // The search stops on reaching 8, the lower bound derived above; a higher result means
        // that 2000 steps were not enough.
        EXPECT_EQ(search(in, seed, 2000, 8, in.o, &used), 8) << "seed " << seed;
        EXPECT_LE(used, 2000);
        EXPECT_GT(used, 0);  // no random construction of these seeds reaches 8
    }
}

}  // namespace
