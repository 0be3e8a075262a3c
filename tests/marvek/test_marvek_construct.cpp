// Schedule construction: placements, blockers, pauses, failures and the
// objective, and random instances checked against a plain recomputation.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <stdexcept>

#include "marvek_schedule_util.h"

namespace {

TEST(MarvekConstruct, SingleUnitPerPeriod) {
    Engine g;
    const int a = g.activity("a", {3});
    const int r = g.resource("r", 1);
    g.e.setRequirements(g.modeOf(a, 0), r, 1, 1, 3, 0, false);
    g.prepare();
    g.setOrder(g.record(), {a});
    g.e.buildSchedule(g.record());
    // The first and last entries are marks of zero length at start and completion; only the one
    // between does work, one unit in each of periods 1 to 3.
    EXPECT_EQ(segmentsOf(g.pattern(a)), (Segments{{0, 0, 0}, {0, 3, 1}, {3, 3, 0}}));
    EXPECT_TRUE(g.record().complete);
    EXPECT_EQ(g.record().objective, 0);
    EXPECT_TRUE(g.record().penalised.empty());
}

TEST(MarvekConstruct, ParallelUnits) {
    Engine g;
    const int a = g.activity("a", {3});
    const int r = g.resource("r", 2);
    g.e.setRequirements(g.modeOf(a, 0), r, 1, 1, 3, 0, false);
    // Allows two units at once for units 1 to 3. Capacity 2 permits that too, so units 1 and 2
    // share period 1 and unit 3 is left alone in period 2.
    g.e.setMaxNumsParallel(g.modeOf(a, 0), 2, 1, 3);
    g.prepare();
    g.setOrder(g.record(), {a});
    g.e.buildSchedule(g.record());
    EXPECT_EQ(segmentsOf(g.pattern(a)), (Segments{{0, 0, 0}, {0, 1, 2}, {1, 2, 1}, {2, 2, 0}}));
}

TEST(MarvekConstruct, ZeroDurationMarksStartTwice) {
    Engine g;
    const int p = g.activity("p", {4});
    const int a = g.activity("a", {0});
    g.e.addTemporal(p, a, 3, 0);
    g.prepare();
    g.setOrder(g.record(), {p, a});
    g.e.buildSchedule(g.record());
    // With no units to place, the pattern is just the start mark and the completion mark, both at
    // 4. The sink, also of duration 0, ends up there since it waits for both.
    EXPECT_EQ(segmentsOf(g.pattern(a)), (Segments{{4, 4, 0}, {4, 4, 0}}));
    EXPECT_EQ(segmentsOf(g.pattern(1)), (Segments{{4, 4, 0}, {4, 4, 0}}));
}

TEST(MarvekConstruct, TightPredecessorIsTheBlocker) {
    Engine g;
    const int p = g.activity("p", {5});
    const int q = g.activity("q", {5});
    const int a = g.activity("a", {1});
    g.e.addTemporal(p, a, 3, 2);  // tight: 5 + 2
    g.e.addTemporal(q, a, 3, 0);  // 5 + 0 is not
    g.prepare();
    g.setOrder(g.record(), {p, q, a});
    g.e.buildSchedule(g.record());
    EXPECT_EQ(g.pattern(a).front().start, 7);
    EXPECT_EQ(g.record().blockers[static_cast<size_t>(a)], std::vector<int>{p});
    // The sink waits for a (completion 8): a is its only tight predecessor.
    EXPECT_EQ(g.record().blockers[1], std::vector<int>{a});
}

TEST(MarvekConstruct, FullResourcePausesOrDelays) {
    for (int allowance : {0, 3}) {
        Engine g;
        const int a = g.activity("a", {3});
        const int b = g.activity("b", {4});
        const int r = g.resource("r", 1);
        const int ma = g.modeOf(a, 0);
        g.e.setRequirements(ma, r, 1, 2, 3, 0, false);  // units 2 and 3 need r
        g.e.setRequirements(g.modeOf(b, 0), r, 1, 1, 4, 0, false);
        // Allows a pause of up to 3 periods after exactly one unit done; the last two arguments
        // are a range of units done.
        if (allowance > 0) g.e.setMaxBreakDurations(ma, allowance, 1, 1);
        g.prepare();
        g.setOrder(g.record(), {b, a});  // b fills r in periods 1 .. 4
        g.e.buildSchedule(g.record());
        if (allowance > 0) {
            // Unit 1 needs no resource and runs in period 1, then a pause over 2 to 4 fills the
            // allowance of 3, and units 2 and 3 take periods 5 and 6.
            EXPECT_EQ(segmentsOf(g.pattern(a)), (Segments{{0, 0, 0}, {0, 1, 1}, {4, 6, 1}, {6, 6, 0}}));
        } else {
            // Without a pause the three units must be consecutive. Units 2 and 3 fit from period 5
            // at the earliest, so unit 1 goes in period 4 and the start moves to 3.
            EXPECT_EQ(segmentsOf(g.pattern(a)), (Segments{{3, 3, 0}, {3, 6, 1}, {6, 6, 0}}));
        }
        EXPECT_EQ(g.record().blockers[static_cast<size_t>(a)], std::vector<int>{b}) << allowance;
    }
}

TEST(MarvekConstruct, StoppedConstructionValueAndKeys) {
    Engine g;
    const int r = g.resource("r", 0);  // nobody can ever use it
    std::vector<int> acts;
    for (int i = 0; i < 8; ++i) acts.push_back(g.activity("a" + std::to_string(i), {2}));
    // Order: source, a0 .. a7, sink; a6 stands at position 7.
    g.e.setRequirements(g.modeOf(acts[6], 0), r, 1, 1, 2, 0, false);
    g.prepare();
    g.setOrder(g.record(), acts);
    g.e.buildSchedule(g.record());
    EXPECT_FALSE(g.record().complete);
    // 10 is the number of activities with source and sink, and 7 the position of a6. The position
    // is subtracted, so a construction that gets further before it fails has the lower value.
    EXPECT_EQ(g.record().objective, 10 + 100000000 - 7 - 1);
    ASSERT_EQ(g.record().penalised.size(), 1u);
    EXPECT_EQ(g.record().penalised[0].activity, acts[6]);
    EXPECT_EQ(g.record().penalised[0].key, INF);
    EXPECT_TRUE(g.pattern(acts[7]).empty());
}

TEST(MarvekConstruct, PenalisedKeysLieWithinThePenalty) {
    Engine g;
    const int r = g.resource("r", 1);
    std::vector<int> acts;
    for (int i = 0; i < 6; ++i) {
        const int a = g.activity("a" + std::to_string(i), {2 + i});
        g.e.setRequirements(g.modeOf(a, 0), r, 1, 1, 2 + i, 0, false);
        g.e.setDueDate(a, 3, true);
        g.e.setTardinessWeight(a, 1 + i, true);
        // true addresses the completion and false the start. No start weight is set here, and the
        // sum below counts it as 1.
        g.e.setDueDate(a, 1, false);
        acts.push_back(a);
    }
    g.prepare();
    g.setOrder(g.record(), acts);
    for (int round = 0; round < 20; ++round) {
        g.e.buildSchedule(g.record());
        int64_t sum = 0;
        std::map<int, int64_t> penalty;
        for (int a : acts) {
            const auto& p = g.pattern(a);
            // Recomputes the penalty from the pattern. Activities are numbered from 2, after
            // source and sink, so 1 + a - 2 is the weight 1 + i given above. a1 runs from 2 to 5:
            // (2 - 1) + 2 * (5 - 3) = 5.
            const int64_t pa = std::max(0, p.front().start - 1) + int64_t{1 + a - 2} * std::max(0, p.back().end - 3);
            sum += pa;
            // An activity without a penalty, such as a0 running from 0 to 2, must not appear in
            // penalised at all.
            if (pa > 0) penalty[a] = pa;
        }
        EXPECT_EQ(g.record().objective, sum);
        ASSERT_EQ(g.record().penalised.size(), penalty.size());
        for (const PenalisedActivity& pa : g.record().penalised) {
            EXPECT_GE(pa.key, 1);
            EXPECT_LE(pa.key, penalty.at(pa.activity));
        }
    }
}

TEST(MarvekConstruct, AutoSelectedModes) {
    // Mode 0 waits for r until period 4; mode 1 needs nothing.
    for (int flag : {1, 2}) {
        for (int recorded : {0, 1}) {
            Engine g;
            const int a = g.activity("a", {2, 3});
            const int r = g.e.declareResource("r");
            // Opens r only from period 5, so mode 0 with its 2 units cannot start before 4 and
            // completes at 6, while mode 1 completes at 3.
            g.e.setCapacity(r, 1, 5, INF);
            g.e.setRequirements(g.modeOf(a, 0), r, 1, 1, 2, 0, false);
            g.e.setAutoSelect(a, flag);
            g.prepare();
            g.setOrder(g.record(), {a});
            g.record().modes[static_cast<size_t>(a)] = recorded;
            g.e.buildSchedule(g.record());
            // Flag 1 lets the engine choose and overwrite the recorded mode, here with mode 1,
            // which completes at 3 instead of 6; flag 2 keeps the recorded mode even when it is
            // the slower one.
            const int expected = flag == 1 ? 1 : recorded;
            EXPECT_EQ(g.record().modes[static_cast<size_t>(a)], expected) << flag << " " << recorded;
            EXPECT_EQ(g.pattern(a).front().start, expected == 1 ? 0 : 4);
        }
    }
}

TEST(MarvekConstruct, ViolatedSuccessorIsRepaired) {
    // b is listed first but must start 2 after a completes.
    Engine g;
    const int a = g.activity("a", {3});
    const int b = g.activity("b", {1});
    g.e.addTemporal(a, b, 3, 2);
    g.prepare();
    g.setOrder(g.record(), {b, a});
    g.e.buildSchedule(g.record());
    ASSERT_TRUE(g.record().complete);
    // b can go at 0 when it is placed first. Placing a then sets its bound at 3 + 2 = 5, so b has
    // to be moved, with a recorded as what holds it back.
    EXPECT_EQ(g.pattern(b).front().start, 5);
    EXPECT_EQ(g.record().blockers[static_cast<size_t>(b)], std::vector<int>{a});
}

TEST(MarvekConstruct, RepairsStopAtThePlacementLimit) {
    Engine g;
    const int a = g.activity("a", {3});
    const int b = g.activity("b", {1});
    g.e.addTemporal(a, b, 3, 2);
    // Leaves no room for a repair. The same instance as above then fails when a is placed and b
    // would have to move.
    g.e.setPlacementLimit(0);
    g.prepare();
    g.setOrder(g.record(), {b, a});
    g.e.buildSchedule(g.record());
    EXPECT_FALSE(g.record().complete);
    ASSERT_EQ(g.record().penalised.size(), 1u);
    EXPECT_EQ(g.record().penalised[0].activity, a);
    EXPECT_EQ(g.record().penalised[0].key, INF);
}

TEST(MarvekConstruct, CompleteSumAtTheFailureMarkIsAnError) {
    Engine g;
    const int a = g.activity("a", {10});
    g.e.setDueDate(a, 0, true);
    g.e.setTardinessWeight(a, 2000000000, true);  // 2e10 in all: past 32 bits
    g.prepare();
    g.setOrder(g.record(), {a});
    // A stopped construction scores near 100000000, so a complete schedule whose sum reaches that
    // range could not be told apart from it and has to raise an error instead.
    try {
        g.e.buildSchedule(g.record());
        ADD_FAILURE() << "no error";
    } catch (const std::runtime_error& err) {
        EXPECT_NE(std::string(err.what()).find("20000000000"), std::string::npos) << err.what();
    }
}

// ---------------------------------------------------------------------------
// Random instances against a plain recomputation.

struct RandomInstance {
    Engine g;
    std::vector<int> acts;
    std::vector<int> res;
    int state = -1;
};

void buildRandom(RandomInstance& in, std::mt19937& rng) {
    auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    Engine& g = in.g;
    for (int r = 0; r < 2; ++r) in.res.push_back(g.resource("r" + std::to_string(r), pick(1, 3)));
    g.e.setCapacity(in.res[0], pick(0, 1), pick(2, 5), pick(6, 9));
    in.state = g.e.declareState("s");
    // The state turns to 1 at a time between 3 and 8; until then it is 0 unless an activity
    // changes it.
    g.e.addStateValue(in.state, 1, pick(3, 8));
    const int count = pick(3, 6);
    for (int i = 0; i < count; ++i) {
        const int modesWanted = pick(1, 2);
        std::vector<int> durations;
        for (int m = 0; m < modesWanted; ++m) durations.push_back(pick(0, 4));
        const int a = g.activity("a" + std::to_string(i), durations);
        for (int m = 0; m < modesWanted; ++m) {
            const int mode = g.modeOf(a, m);
            const int d = durations[static_cast<size_t>(m)];
            // A mode without units gets no demands and no state entries: the unit range 1 to d
            // would be empty.
            if (d == 0) continue;
            const int r = in.res[static_cast<size_t>(pick(0, 1))];
            const bool type = pick(0, 1) == 1;
            g.e.setRequirements(mode, r, pick(1, 2), 1, d, 0, type);
            if (pick(0, 2) == 0) g.e.setMaxNumsParallel(mode, 2, 1, d);
            if (pick(0, 2) == 0) g.e.setMaxBreakDurations(mode, pick(1, 2), pick(0, d), d);
            // Kind 1 books 1 during pauses for 0 to d units done. It shares the slot with the
            // demand above, so it must use the same type.
            if (pick(0, 3) == 0) g.e.setRequirements(mode, r, 1, 0, d, 1, type);
            if (pick(0, 3) == 0) {
                g.e.setModeStateFrom(mode, in.state, pick(0, 1));
                g.e.setModeStateTo(mode, in.state, pick(0, 1));
            }
        }
        g.e.setDueDate(a, pick(0, 8), true);
        in.acts.push_back(a);
    }
    for (int t = 0; t < count; ++t) {
        const int x = pick(0, count - 1), y = pick(0, count - 1);
        if (x == y) continue;
        // Relations run from the lower activity to the higher, so they cannot form a cycle. The
        // delay may be negative, which lets the two overlap.
        g.e.addTemporal(in.acts[static_cast<size_t>(std::min(x, y))], in.acts[static_cast<size_t>(std::max(x, y))],
                        pick(0, 3), pick(-2, 3));
    }
}

// Per period, what each resource carries according to the patterns.
std::map<std::pair<int, int>, int64_t> usage(RandomInstance& in, const SolutionRecord& rec) {
    std::map<std::pair<int, int>, int64_t> use;
    MarvekImpl& e = in.g.e;
    for (int a = 0; a < e.getNumActivities(); ++a) {
        const auto& p = rec.patterns[static_cast<size_t>(a)];
        if (p.empty()) continue;
        MarvekImpl::Mode& m = *e.activities.at(a)->activityModes.at(rec.modes[static_cast<size_t>(a)]);
        for (int slot = 0; slot < m.requiredResources.size(); ++slot) {
            const int r = m.requiredResources.at(slot)->index;
            const bool perPeriod = m.requirementType.test(slot);
            DiscreteFunction& unit = *m.requirements[static_cast<size_t>(slot)].perUnit;
            DiscreteFunction& pause = *m.requirements[static_cast<size_t>(slot)].perPause;
            // Units are taken in order, so this count selects both the demand of the next unit and
            // the amount held through a pause.
            int done = 0;
            for (size_t i = 1; i < p.size(); ++i) {
                for (int t = p[i - 1].end + 1; t <= p[i].start; ++t) use[{r, t}] += pause.find(done)->value;
                for (int t = p[i].start + 1; t <= p[i].end; ++t) {
                    int64_t amount = 0;
                    for (int u = 0; u < p[i].count; ++u) {
                        const int v = unit.find(done + u + 1)->value;
                        amount = perPeriod ? std::max<int64_t>(amount, v) : amount + v;
                    }
                    use[{r, t}] += amount;
                    done += p[i].count;
                }
            }
        }
    }
    return use;
}

TEST(MarvekConstruct, RandomSchedulesKeepEveryConstraint) {
    std::mt19937 rng(7);
    int complete = 0;
    for (int round = 0; round < 300; ++round) {
        RandomInstance in;
        buildRandom(in, rng);
        MarvekImpl& e = in.g.e;
        in.g.prepare();
        std::vector<int> order = in.acts;
        // The shuffle ignores the temporal relations, so a successor may be listed before its
        // predecessor and the construction has to repair it.
        std::shuffle(order.begin(), order.end(), rng);
        SolutionRecord& rec = in.g.record();
        in.g.setOrder(rec, order);
        for (int a : in.acts) {
            rec.modes[static_cast<size_t>(a)] = std::uniform_int_distribution<int>(0, e.getNumActivityModes(a) - 1)(rng);
        }
        e.buildSchedule(rec);
        // Capacities, states and relations can leave an instance without a full schedule; those
        // rounds are skipped, and the count at the end keeps too many skips from passing
        // unnoticed.
        if (!rec.complete) continue;
        ++complete;
        const int n = e.getNumActivities();
        auto S = [&](int a) { return rec.patterns[static_cast<size_t>(a)].front().start; };
        auto C = [&](int a) { return rec.patterns[static_cast<size_t>(a)].back().end; };
        // Units and limits of the mode.
        for (int a = 0; a < n; ++a) {
            const auto& p = rec.patterns[static_cast<size_t>(a)];
            ASSERT_GE(p.size(), 2u) << round;
            MarvekImpl::Mode& m = *e.activities.at(a)->activityModes.at(rec.modes[static_cast<size_t>(a)]);
            int done = 0;
            // Starts after the start mark and stops before the completion mark, so only working
            // segments are checked; a mode of duration 0 has none.
            for (size_t i = 1; i + 1 < p.size(); ++i) {
                ASSERT_LT(p[i].start, p[i].end) << round;
                ASSERT_GE(p[i].start, p[i - 1].end) << round;
                const int gap = p[i].start - p[i - 1].end;
                // The pause limit depends on the units done before the gap, the parallel limit on
                // the next unit, done + 1.
                EXPECT_LE(gap, m.maxBreak.find(done)->value) << round << " activity " << a;
                EXPECT_LE(p[i].count, m.maxParallel.find(done + 1)->value) << round;
                done += (p[i].end - p[i].start) * p[i].count;
            }
            EXPECT_EQ(done, m.duration) << round;
            EXPECT_LE(p.back().end - p[p.size() - 2].end, m.maxBreak.find(done)->value) << round;
        }
        for (const MarvekImpl::Temporal* t : e.temporals) {
            const int pr = t->predecessor->index, su = t->successor->index;
            // The type picks the two ends: 0 is start to start, 1 start to completion, 2
            // completion to completion and 3 completion to start, predecessor first. Type 3 with
            // delay 2 gives S(su) >= C(pr) + 2.
            const int lhs = (t->type == 0 || t->type == 3) ? S(su) : C(su);
            const int rhs = ((t->type == 0 || t->type == 1) ? S(pr) : C(pr)) + t->delay;
            EXPECT_GE(lhs, rhs) << round << " type " << t->type;
        }
        for (const auto& entry : usage(in, rec)) {
            const int cap = e.resources.at(entry.first.first)->capacity.find(entry.first.second)->value;
            EXPECT_LE(entry.second, cap) << round << " resource " << entry.first.first << " period " << entry.first.second;
        }
        // States: the value each activity finds at its start.
        const auto& declared = e.states.at(in.state)->values;
        std::vector<std::pair<int, int>> events;  // (time, value), declared ones win a tie
        for (const auto& v : declared) events.emplace_back(v.second, v.first);
        for (int a = 0; a < n; ++a) {
            MarvekImpl::Mode& m = *e.activities.at(a)->activityModes.at(rec.modes[static_cast<size_t>(a)]);
            auto it = m.statePosition.find(in.state);
            if (it == m.statePosition.end()) continue;
            // A start at S changes the state from period S + 1. If a declared value falls on the
            // same period it wins, so the activity's own is left out.
            const int t = S(a) + 1;
            bool atDeclared = false;
            for (const auto& v : declared) atDeclared |= v.second == t;
            if (!atDeclared) events.emplace_back(t, m.toValue[static_cast<size_t>(it->second)]);
        }
        for (int a = 0; a < n; ++a) {
            MarvekImpl::Mode& m = *e.activities.at(a)->activityModes.at(rec.modes[static_cast<size_t>(a)]);
            auto it = m.statePosition.find(in.state);
            if (it == m.statePosition.end()) continue;
            int value = 0, when = -1;
            for (const auto& ev : events) {
                // Takes the latest event up to the start; 0 holds when there is none. The
                // activity's own change, at S + 1, is not seen by it.
                if (ev.first <= S(a) && ev.first > when) {
                    when = ev.first;
                    value = ev.second;
                }
            }
            EXPECT_EQ(value, m.fromValue[static_cast<size_t>(it->second)]) << round << " activity " << a;
        }
        // Objective and a rebuild.
        int64_t sum = 0;
        for (int a = 0; a < n; ++a) {
            const MarvekImpl::Activity& act = *e.activities.at(a);
            // Index 0 is the start and 1 the completion. Widening before the arithmetic keeps it
            // in 64 bits.
            sum += int64_t{act.tardinessWeight[0]} * std::max<int64_t>(0, S(a) - int64_t{act.dueDate[0]}) +
                   int64_t{act.tardinessWeight[1]} * std::max<int64_t>(0, C(a) - int64_t{act.dueDate[1]});
        }
        EXPECT_EQ(rec.objective, sum) << round;
        // Building again from the same record must give the same patterns, so nothing booked by
        // the first build may carry over.
        const auto before = rec.patterns;
        e.buildSchedule(rec);
        EXPECT_TRUE(
std::equal(before.begin(), before.end(), rec.patterns.begin(),
                               [](const auto& x, const auto& y) { return segmentsOf(x) == segmentsOf(y); }))
            << round;
    }
    EXPECT_GT(complete, 100);
}

}  // namespace
