// Mode requirements and state entries, booking on resources and the
// consumers of a period.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>

#include "marvek_test_util.h"

namespace {

using Mode = MarvekImpl::Mode;
using Resource = MarvekImpl::Resource;
using State = MarvekImpl::State;
using Pattern = std::vector<ExecutionSegment>;

// Returns the text of the runtime_error that f throws, derived types included. A different kind of
// exception passes through and fails the test.
template <class F>
std::string errorOf(F&& f) {
    try {
        f();
    } catch (const std::runtime_error& e) {
        return e.what();
    }
    return "(no error)";
}

TEST(MarvekRequirements, ClippingKindsAndTypes) {
    Mode m("m", 0, 4);
    Resource r("r", 3), q("q", 5);
    // Units run from 1 to the duration, and the last piece, at 4 + 1 = 5, closes the chain. A
    // start of 0 is lifted to 1, so units 1 and 2 take the amount 3.
    EXPECT_EQ(m.setRequirements(r, 3, 0, 2, 0, false), 0);  // kind 0 starts at unit 1
    EXPECT_EQ(pieces(*m.requirements[0].perUnit), (Pieces{{1, 2, 3}, {3, 4, 0}, {5, 5, 0}}));
    // The kind 1 chain starts at 0 because it is indexed by the units already done when a pause
    // falls.
    EXPECT_EQ(m.setRequirements(r, 2, 0, 1, 1, false), 0);  // kind 1 keeps 0
    EXPECT_EQ(pieces(*m.requirements[0].perPause), (Pieces{{0, 1, 2}, {2, 4, 0}, {5, 5, 0}}));
    EXPECT_EQ(m.setRequirements(r, 5, 2, 99, 0, false), 0);  // cut at the duration; overwrites unit 2
    EXPECT_EQ(pieces(*m.requirements[0].perUnit), (Pieces{{1, 1, 3}, {2, 4, 5}, {5, 5, 0}}));

    // Four calls must be refused without a trace: a negative amount, a start past the duration, a
    // start after the end, and a type that differs from the slot's. q must not gain a slot by its
    // refused call, so the size stays 1.
    const Pieces unitBefore = pieces(*m.requirements[0].perUnit);
    EXPECT_EQ(errorOf([&] { m.setRequirements(r, -1, 1, 2, 0, false); }), "invalid arguments (setRequirements).");
    EXPECT_EQ(errorOf([&] { m.setRequirements(r, 1, 5, 9, 0, false); }), "invalid arguments (setRequirements).");
    EXPECT_EQ(errorOf([&] { m.setRequirements(q, 1, 3, 2, 1, true); }), "invalid arguments (setRequirements).");
    EXPECT_EQ(errorOf([&] { m.setRequirements(r, 1, 1, 2, 0, true); }), "inconsistent requirement-type declaration.");
    EXPECT_EQ(pieces(*m.requirements[0].perUnit), unitBefore);
    EXPECT_EQ(m.requiredResources.size(), 1);

    // Slots go by first use: q has index 5 but gets slot 1, and requirementPosition maps the index
    // to the slot.
    EXPECT_EQ(m.setRequirements(q, 1, 1, 4, 0, true), 1);
    EXPECT_EQ(m.requiredResources.at(1), &q);
    EXPECT_EQ(m.requirementPosition.at(5), 1);
    EXPECT_TRUE(m.requirementType.test(1));
    EXPECT_FALSE(m.requirementType.test(0));
}

TEST(MarvekRequirements, StateEntriesShareASlotPerState) {
    Mode m("m", 0, 3);
    State s("s", 2), u("u", 7);
    // true sets the value the mode needs at its start and false the value it leaves; u is given
    // only the latter, so its fromValue stays 0.
    EXPECT_EQ(m.setStateEntry(s, 3, true), 0);
    EXPECT_EQ(m.setStateEntry(s, 4, false), 0);
    EXPECT_EQ(m.setStateEntry(u, 1, false), 1);
    EXPECT_EQ(m.fromValue, (std::vector<int>{3, 0}));
    EXPECT_EQ(m.toValue, (std::vector<int>{4, 1}));
    EXPECT_EQ(m.modeStates.at(1), &u);
}

// A resource of capacity 20 on every period, reset as a construction does.
struct Fixture {
    Resource r{"r", 0};
    Fixture() {
        // reset copies the capacity into the residual, so the capacity has to be set first.
        r.capacity.setKey(20, 1, INF);
        r.reset();
    }
    // Holds only while the capacity is 20 at t.
    int booked(int t) { return 20 - r.residual.find(t)->value; }
};

TEST(MarvekBooking, PerUnitAndPerPeriodAmounts) {
    for (bool perPeriod : {false, true}) {
        // Two units per period, 3 per unit.
        Fixture f;
        Mode m("m", 0, 4);
        m.setRequirements(f.r, 3, 1, 4, 0, perPeriod);
        MarvekImpl engine;
        // The segment from 10 to 12 covers periods 11 and 12 with two units each. Booked per unit,
        // 3 + 3 = 6 falls in a period; booked per period, the largest demand, 3, counts once.
        engine.occupy(2, m, {{10, 10, 0}, {10, 12, 2}, {12, 12, 0}}, 1);
        EXPECT_EQ(f.booked(10), 0);
        EXPECT_EQ(f.booked(11), perPeriod ? 3 : 6);
        EXPECT_EQ(f.booked(12), perPeriod ? 3 : 6);
        EXPECT_EQ(f.booked(13), 0);

        // Units 3 and 4 share period 2 across two requirement pieces.
        Fixture g;
        Mode n("n", 1, 4);
        n.setRequirements(g.r, 2, 1, 3, 0, perPeriod);
        n.setRequirements(g.r, 5, 4, 4, 0, perPeriod);
        engine.occupy(2, n, {{0, 0, 0}, {0, 2, 2}, {2, 2, 0}}, 1);
        EXPECT_EQ(g.booked(1), perPeriod ? 2 : 4);
        // Period 2 holds unit 3 with demand 2 and unit 4 with demand 5: the sum is 7, the largest
        // 5.
        EXPECT_EQ(g.booked(2), perPeriod ? 5 : 7);
        // A sign of -1 releases what the same pattern booked.
        engine.occupy(2, n, {{0, 0, 0}, {0, 2, 2}, {2, 2, 0}}, -1);
        EXPECT_EQ(g.booked(1), 0);
        EXPECT_EQ(g.booked(2), 0);
    }
}

TEST(MarvekBooking, PausesBookTheKindOneAmount) {
    Fixture f;
    Mode m("m", 0, 2);
    m.setRequirements(f.r, 1, 0, 2, 1, false);
    MarvekImpl engine;
    // The pause spans periods 2 to 4, after one unit is done. There is no kind 0 demand, so the
    // working periods 1 and 5 book nothing.
    engine.occupy(2, m, {{0, 0, 0}, {0, 1, 1}, {4, 5, 1}, {5, 5, 0}}, 1);
    EXPECT_EQ(f.booked(1), 0);
    for (int t = 2; t <= 4; ++t) EXPECT_EQ(f.booked(t), 1) << t;
    EXPECT_EQ(f.booked(5), 0);
}

TEST(MarvekBooking, OneRecordPerConsecutiveBooking) {
    Fixture f;
    Mode m("m", 0, 3);
    m.setRequirements(f.r, 3, 1, 2, 0, false);
    m.setRequirements(f.r, 5, 3, 3, 0, false);
    MarvekImpl engine;
    engine.occupy(4, m, {{10, 10, 0}, {10, 13, 1}, {13, 13, 0}}, 1);
    EXPECT_EQ(f.booked(12), 3);
    EXPECT_EQ(f.booked(13), 5);
    // The amounts differ, but the bookings adjoin, so periods 11 to 13 share record 0; -1 marks
    // periods without a consumer.
    ASSERT_EQ(f.r.consumers.size(), 1u);
    EXPECT_EQ(piecesFrom(f.r.consumerFirst),
              (Pieces{{1, 10, -1}, {11, 13, 0}, {14, INF, -1}, {INF + 1, INF + 1, INF}}));
}

TEST(MarvekBooking, StatesFollowTheStart) {
    Fixture f;
    State s("s", 0);
    Mode m("m", 0, 2);
    m.setStateEntry(s, 0, true);
    MarvekImpl engine;
    engine.occupy(6, m, {{4, 4, 0}, {4, 6, 1}, {6, 6, 0}}, 1);
    // The activity starts at 4, so its state holds from period 5. It is stored as minus the
    // activity's number, -6, rather than as the value itself.
    EXPECT_EQ(pieces(s.valueAt), (Pieces{{0, 4, 0}, {5, INF, -6}, {INF + 1, INF + 1, 0}}));
    engine.occupy(6, m, {{4, 4, 0}, {4, 6, 1}, {6, 6, 0}}, -1);
    EXPECT_EQ(pieces(s.valueAt), (Pieces{{0, INF, 0}, {INF + 1, INF + 1, 0}}));
}

TEST(MarvekBooking, ConsumersOfAPeriodAndDoubleBookings) {
    Fixture f;
    f.r.consume(5, 5, 1, 3);
    f.r.consume(4, 6, 2, 7);
    SolutionRecord record;
    record.blockerSets.resize(10);
    record.blockers.resize(10);
    MarvekImpl::addConsumerBlockers(record, 9, f.r, 5, 5);
    // Activity 7 booked period 5 after activity 3, so it comes first: the latest booking is listed
    // before the older one below it.
    EXPECT_EQ(record.blockers[9], (std::vector<int>{7, 3}));
    MarvekImpl::addConsumerBlockers(record, 9, f.r, 1, 8);  // nobody new
    EXPECT_EQ(record.blockers[9], (std::vector<int>{7, 3}));
    EXPECT_THROW(record.addBlocker(10, 1), std::range_error);

    // The same single period again by the same activity: accepted.
    f.r.consume(6, 6, 1, 7);
    // 2 + 1 = 3. Activity 3's booking at 5 splits the range 4 to 6, so period 6 is a piece of its
    // own and the repeat covers it exactly.
    EXPECT_EQ(f.booked(6), 3);
    EXPECT_EQ(errorOf([&] { f.r.consume(5, 6, 1, 7); }), "consume");
    f.r.consume(20, 25, 1, 7);
    EXPECT_EQ(errorOf([&] { f.r.consume(22, 22, 1, 7); }), "consume");  // its piece runs on past 22
}

TEST(MarvekBooking, ResetRestoresTheCapacity) {
    Fixture f;
    f.r.capacity.setKey(5, 30, 40);
    f.r.reset();
    f.r.consume(3, 35, 2, 1);
    EXPECT_EQ(f.r.touchedUntil, 35);
    f.r.reset();
    EXPECT_EQ(pieces(f.r.residual), pieces(f.r.capacity));
    EXPECT_EQ(f.r.touchedUntil, 0);
    EXPECT_TRUE(f.r.consumers.empty());
    EXPECT_EQ(piecesFrom(f.r.consumerFirst), (Pieces{{1, INF, -1}, {INF + 1, INF + 1, INF}}));
}

// Amount booked per period by one slot of a mode, unit by unit.
std::map<int, int> reference(Mode& m, int slot, const Pattern& P) {
    std::map<int, int> out;
    DiscreteFunction& unit = *m.requirements[static_cast<size_t>(slot)].perUnit;
    DiscreteFunction& pause = *m.requirements[static_cast<size_t>(slot)].perPause;
    const bool perPeriod = m.requirementType.test(slot);
    // Units done so far. A pause is charged at the demand for this count, which is 0 before the
    // first unit, and the next period takes its units from done + 1 on.
    int done = 0;
    for (size_t i = 1; i < P.size(); ++i) {
        for (int t = P[i - 1].end + 1; t <= P[i].start; ++t) out[t] += pause.find(done)->value;
        for (int t = P[i].start + 1; t <= P[i].end; ++t) {
            int amount = 0;
            for (int u = done + 1; u <= done + P[i].count; ++u) {
                const int v = unit.find(u)->value;
                amount = perPeriod ? std::max(amount, v) : amount + v;
            }
            out[t] += amount;
            done += P[i].count;
        }
    }
    return out;
}

TEST(MarvekBooking, RandomPatternsBookAsUnitByUnitAndReleaseExactly) {
    std::mt19937 gen(122);
    auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(gen); };
    for (int round = 0; round < 300; ++round) {
        Resource r0("r0", 0), r1("r1", 1);
        Resource* rs[2] = {&r0, &r1};
        for (Resource* r : rs) {
            for (int k = pick(0, 3); k > 0; --k) {
                const int from = pick(1, 60);
                // Capacities may be 0 where periods get booked: booking does not check them, and
                // the comparison below uses differences only.
                r->capacity.setKey(pick(0, 50), from, from + pick(0, 20));
            }
            r->reset();
            // Bookings by other activities already in place.
            for (int k = pick(0, 6); k > 0; --k) {
                const int from = pick(1, 60);
                try {
                    // The numbers 10 to 14 keep these bookings apart from activity 5, booked
                    // below, so that one cannot clash with its own.
                    r->consume(from, from + pick(0, 8), pick(1, 4), pick(10, 14));
                } catch (const std::runtime_error&) {
                    // a clash with that activity's own booking: skip it
                }
            }
        }
        const int d = pick(1, 12);
        Mode m("m", 0, d);
        for (int k = pick(1, 6); k > 0; --k) {
            Resource& r = *rs[pick(0, 1)];
            const int kind = pick(0, 1);
            const int from = pick(0, d), to = pick(from, d);
            const int slot = m.requirementPosition.count(r.index) ? m.requirementPosition.at(r.index) : -1;
            // A slot keeps the type it was first given, since a differing one is refused.
            const bool type = slot >= 0 ? m.requirementType.test(slot) : pick(0, 1) == 1;
            // Kind 0 begins at unit 1, so an end of 0 would leave an empty range, which is
            // refused.
            if (kind == 0 && to == 0) continue;
            m.setRequirements(r, pick(0, 6), from, to, kind, type);
        }
        Pattern P;
        int t = pick(0, 30);
        P.push_back({t, t, 0});
        for (int left = d; left > 0;) {
            t += pick(0, 1) ? 0 : pick(1, 3);  // a pause
            const int c = pick(1, std::min(3, left));
            // c * periods never exceeds left, so the pattern ends with exactly d units: with 5
            // left and c = 2 there are at most two periods, leaving 1.
            const int periods = pick(1, left / c);
            P.push_back({t, t + periods, c});
            t += periods;
            left -= c * periods;
        }
        P.push_back({t, t, 0});

        // The state before booking, with the order and links of the consumer records, since a
        // release has to restore more than the amounts.
        std::vector<Pieces> residualBefore, chainBefore;
        std::vector<std::vector<std::pair<int, int>>> recordsBefore;
        for (Resource* r : rs) {
            residualBefore.push_back(pieces(r->residual));
            chainBefore.push_back(piecesFrom(r->consumerFirst));
            recordsBefore.emplace_back();
            for (const auto& c : r->consumers) recordsBefore.back().emplace_back(c.activity, c.below);
        }
        MarvekImpl engine;
        engine.occupy(5, m, P, 1);
        for (int slot = 0; slot < m.requiredResources.size(); ++slot) {
            Resource& r = *m.requiredResources.at(slot);
            DiscreteFunction before(1, INF, 0);
            for (const auto& [from, to, v] : residualBefore[static_cast<size_t>(r.index)]) {
                // The closing piece lies at INF + 1, outside the range of before, and is left out.
                if (to <= INF) before.setKey(v, from, to);
            }
            for (const auto& [period, amount] : reference(m, slot, P)) {
                ASSERT_EQ(before.find(period)->value - r.residual.find(period)->value, amount)
                    << "round " << round << " period " << period;
            }
        }
        engine.occupy(5, m, P, -1);
        for (int i = 0; i < 2; ++i) {
            ASSERT_EQ(pieces(rs[i]->residual), residualBefore[static_cast<size_t>(i)]) << round;
            ASSERT_EQ(piecesFrom(rs[i]->consumerFirst), chainBefore[static_cast<size_t>(i)]) << round;
            std::vector<std::pair<int, int>> records;
            for (const auto& c : rs[i]->consumers) records.emplace_back(c.activity, c.below);
            ASSERT_EQ(records, recordsBefore[static_cast<size_t>(i)]) << round;
        }
    }
}

}  // namespace
