// The engine object: defaults, name maps, checked indexes, reads of the
// declared records, destruction and the clock.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "marvek_test_util.h"

namespace {

// Catches range_error alone. An exception of another type escapes and fails the test, which makes
// this stricter than a comparison of texts.
template <class F>
std::string rangeErrorOf(F&& f) {
    try {
        f();
    } catch (const std::range_error& e) {
        return e.what();
    }
    return "(no error)";
}

TEST(MarvekEngine, FreshEngineDefaults) {
    MarvekImpl e;
    EXPECT_EQ(e.getNumResources(), 0);
    EXPECT_EQ(e.getNumStates(), 0);
    EXPECT_EQ(e.getNumModes(), 0);
    EXPECT_EQ(e.getNumActivities(), 0);
    EXPECT_EQ(e.getNumTemporals(), 0);
    EXPECT_EQ(e.getNumNonRenewables(), 0);
    EXPECT_EQ(e.modeSelection, nullptr);
    EXPECT_EQ(e.randomSeed, 1);
    EXPECT_EQ(e.timeLimit, 600.0);
    EXPECT_EQ(e.iterationLimit, INF);
    EXPECT_TRUE(e.initialSolutionFile.empty());
    EXPECT_EQ(e.candidateLimit, 10);
    EXPECT_EQ(e.reportInterval, INF);
    EXPECT_EQ(e.placementLimit, 100);
    EXPECT_EQ(e.initialTenure, 1);
    EXPECT_EQ(e.randomState, 1);
    EXPECT_EQ(e.iteration, 0);
    // All four solution slots must start without a solution, since the roles can be moved between
    // them.
    for (const SolutionRecord& s : e.solutions) {
        EXPECT_EQ(s.objective, INF);
        EXPECT_TRUE(s.modes.empty());
    }
    // The four roles name four different slots, so writing the record of one cannot overwrite that
    // of another.
    EXPECT_EQ(e.role.best, 0);
    EXPECT_EQ(e.role.current, 1);
    EXPECT_EQ(e.role.scratch, 2);
    EXPECT_EQ(e.role.bestNeighbour, 3);
    // Equals 2^30 - 1, so INF + 1 and even INF + INF = 2147483646 still fit in an int.
    EXPECT_EQ(INF, 1073741823);
}

// An engine holding records made through their constructors.
struct Filled {
    // Built without the declare functions, so the query tests do not depend on them. The
    // constructor therefore has to keep tables, name maps and positions in step by hand.
    MarvekImpl e;
    Filled() {
        const char* names[] = {"source", "sink", "a2"};
        for (int i = 0; i < 3; ++i) {
            e.activities.append(new MarvekImpl::Activity(names[i], i));
            // The index given to the map must equal both the position that append gives the record
            // and the index passed to its constructor.
            e.activityIndex.insert(names[i], i);
        }
        e.resources.append(new MarvekImpl::Resource("a2", 0));  // a resource may share a name
        e.resourceIndex.insert("a2", 0);
        e.states.append(new MarvekImpl::State("s", 0));
        e.stateIndex.insert("s", 0);
        for (int i = 0; i < 2; ++i) {
            // Makes "dummy" with duration 0 and m1 with duration 3.
            e.modes.append(new MarvekImpl::Mode(i ? "m1" : "dummy", i, 3 * i));
            e.modeIndex.insert(i ? "m1" : "dummy", i);
        }
        MarvekImpl::Mode& m1 = *e.modes.at(1);
        m1.setRequirements(*e.resources.at(0), 4, 1, 2, 0, true);
        // The flag picks the side: true stores the "from" value 2 and false the "to" value 5, both
        // in one entry for the state.
        m1.setStateEntry(*e.states.at(0), 2, true);
        m1.setStateEntry(*e.states.at(0), 5, false);
        m1.maxParallel.setKey(2, 1, 3);
        MarvekImpl::Activity& a2 = *e.activities.at(2);
        a2.activityModes.append(e.modes.at(0));
        a2.activityModes.append(e.modes.at(1));
        // Has to agree with the order of the two appends above, because terms refer to modes by
        // position.
        a2.modePosition = {{0, 0}, {1, 1}};
        a2.linked.push_back(1);
        a2.dueDate[1] = 40;
        // Fields are index, predecessor, successor, type and delay. The activities' incoming and
        // outgoing lists are not filled here, so this fixture suits queries on the constraint
        // itself.
        e.temporals.append(new MarvekImpl::Temporal{0, e.activities.at(0), &a2, 3, 7});
        auto* nr = new MarvekImpl::NonRenewable(0);
        nr->capacity = 9;
        // Coefficient 6, activity 2, and then the position of the mode in that activity's list,
        // not the mode's index.
        nr->terms.push_back({6, 2, 1});
        e.nonRenewables.append(nr);
    }
};

TEST(MarvekEngine, NameMapsAndCheckedIndexes) {
    Filled f;
    MarvekImpl& e = f.e;
    EXPECT_EQ(e.findActivity("a2"), 2);
    EXPECT_EQ(e.findResource("a2"), 0);
    // A failed lookup gives the table size: 3 for activities and 1 for resources and for states.
    EXPECT_EQ(e.findActivity("zz"), 3);
    EXPECT_EQ(e.findResource("zz"), 1);
    EXPECT_EQ(e.findState("zz"), 1);
    EXPECT_EQ(e.findMode("m1"), 1);
    EXPECT_EQ(e.getActivity(2).name, "a2");
    // Feeds the result of a failed lookup straight into a query, so an unchecked miss ends in an
    // error instead of reading past the table.
    for (int bad : {e.findActivity("zz"), -1}) {
        EXPECT_EQ(rangeErrorOf([&] { e.getActivity(bad); }), "Out of range") << bad;
    }
    EXPECT_EQ(rangeErrorOf([&] { e.getResource(1); }), "Out of range");
    EXPECT_EQ(rangeErrorOf([&] { e.getMode(2); }), "Out of range");
    EXPECT_EQ(rangeErrorOf([&] { e.getState(-5); }), "Out of range");
    EXPECT_EQ(rangeErrorOf([&] { e.getTemporalType(1); }), "Out of range");
    EXPECT_EQ(rangeErrorOf([&] { e.getNonRenewableCapacity(1); }), "Out of range");
    // Due dates have the two slots 0 and 1, so 2 is the first index refused.
    EXPECT_EQ(rangeErrorOf([&] { e.getDueDate(2, 2); }), "Out of range");
    EXPECT_EQ(rangeErrorOf([&] { e.getLinkedActivity(2, 1); }), "Out of range");
    EXPECT_EQ(rangeErrorOf([&] { e.getRequirementResource(1, 1); }), "Out of range");
    EXPECT_EQ(rangeErrorOf([&] { e.getModeStateTo(1, 1); }), "Out of range");
    EXPECT_EQ(rangeErrorOf([&] { e.getNonRenewableTermMode(0, 1); }), "Out of range");
}

TEST(MarvekEngine, GetOperationsReadTheRecords) {
    Filled f;
    MarvekImpl& e = f.e;
    EXPECT_EQ(e.getModeDuration(1), 3);
    EXPECT_EQ(e.getNumRequirements(1), 1);
    EXPECT_EQ(e.getRequirementResource(1, 0), 0);
    EXPECT_EQ(e.getNumModeStates(1), 1);
    EXPECT_EQ(e.getModeState(1, 0), 0);
    EXPECT_EQ(e.getModeStateFrom(1, 0), 2);
    EXPECT_EQ(e.getModeStateTo(1, 0), 5);
    // The limit was set on units 1 to 3, the whole duration, so the first piece already holds 2.
    EXPECT_EQ(e.getMaxNumsParallel(1)->getValue(), 2);
    // Breaks are indexed from 0 and parallel limits from 1. No break was set, so a single piece
    // covers 0 to 3.
    EXPECT_EQ(e.getMaxBreakDurations(1)->getFrom(), 0);
    EXPECT_EQ(e.getMaxBreakDurations(1)->getTo(), 3);
    EXPECT_EQ(e.getNumActivityModes(2), 2);
    EXPECT_EQ(e.getActivityMode(2, 1), 1);
    EXPECT_EQ(e.getDueDate(2, 0), INF);
    EXPECT_EQ(e.getDueDate(2, 1), 40);
    EXPECT_EQ(e.getTardinessWeight(2, 1), 1);
    EXPECT_EQ(e.getAutoSelect(2), 0);
    EXPECT_EQ(e.getNumLinkedActivities(2), 1);
    EXPECT_EQ(e.getLinkedActivity(2, 0), 1);
    EXPECT_EQ(e.getTemporalType(0), 3);
    EXPECT_EQ(e.getTemporalPredecessor(0), 0);
    EXPECT_EQ(e.getTemporalSuccessor(0), 2);
    EXPECT_EQ(e.getTemporalDelay(0), 7);
    EXPECT_EQ(e.getNonRenewableCapacity(0), 9);
    EXPECT_EQ(e.getNumNonRenewableTerms(0), 1);
    EXPECT_EQ(e.getNonRenewableTermCoefficient(0, 0), 6);
    EXPECT_EQ(e.getNonRenewableTermActivity(0, 0), 2);
    EXPECT_EQ(e.getNonRenewableTermMode(0, 0), 1);
    // A state starts with one entry, value 0 from time 0, before anything is declared for it.
    EXPECT_EQ(e.getStateValues(0), (std::vector<std::pair<int, int>>{{0, 0}}));
}

TEST(MarvekEngine, DestructionReturnsEveryPiece) {
    // The pool is shared by the whole process and may hold pieces of other objects, so the test
    // compares with this count and not with 0.
    const int64_t live = MarvekImpl::IntervalImpl::pool.liveCount();
    {
        Filled f;
        MarvekImpl::Resource& r = *f.e.resources.at(0);
        // Splitting the capacity, consuming from the resource and changing the state create pieces
        // beyond those made by the constructors, so destruction is tested on edited functions too.
        r.capacity.setKey(3, 5, 50);
        r.reset();
        r.consume(6, 9, 1, 2);
        f.e.states.at(0)->change(4, 2);
        // Shows that pieces were in use inside the block. Without this the final comparison could
        // pass with nothing allocated.
        EXPECT_GT(MarvekImpl::IntervalImpl::pool.liveCount(), live);
    }
    EXPECT_EQ(MarvekImpl::IntervalImpl::pool.liveCount(), live);
}

TEST(MarvekEngine, ClockStartsAtTheOriginInMilliseconds) {
    static double now = 0.0;
    const auto savedSource = MarvekImpl::clockSource;
    const double savedOrigin = MarvekImpl::clockOrigin;
    MarvekImpl::clockSource = [] { return now; };
    // Marks the origin as unset, so the first engine below defines it and starts at 0.
    MarvekImpl::clockOrigin = -1.0;
    now = 100.25;
    {
        MarvekImpl first;
        EXPECT_EQ(first.startTime, 0.0);
        EXPECT_EQ(MarvekImpl::clockOrigin, 100.25);
        now = 102.5009;  // read at millisecond resolution
        MarvekImpl second;
        // 102.5009 - 100.25 is 2.2509, cut to 2.250. The tolerance is far below a millisecond, so
        // an uncut reading would fail.
        EXPECT_NEAR(second.startTime, 2.25, 1e-9);
        EXPECT_EQ(MarvekImpl::clockOrigin, 100.25);
    }
    MarvekImpl::clockSource = savedSource;
    MarvekImpl::clockOrigin = savedOrigin;
}

TEST(MarvekEngine, TheSolveIsNotBuiltYet) {
    MarvekImpl e;
    EXPECT_THROW(e.solve(0), std::logic_error);
}

}  // namespace

namespace {

TEST(MarvekBitSet, PackedBitsGrowAndShrink) {
    BitSet b;
    // 130 is two more than a multiple of 64, so bits packed into 64-bit words would leave the last
    // word partly filled.
    for (int i = 0; i < 130; ++i) b.push_back(i % 3 == 0);
    EXPECT_EQ(b.size(), 130);
    for (int i = 0; i < 130; ++i) ASSERT_EQ(b.test(i), i % 3 == 0) << i;
    // Bits 66, 69 and so on were set before the shrink. After growing to 200 they must read false,
    // so the resizes may not let old bits reappear.
    b.resize(65);
    b.resize(200);
    for (int i = 0; i < 200; ++i) ASSERT_EQ(b.test(i), i < 65 && i % 3 == 0) << i;
    b.assign(199, true);
    EXPECT_TRUE(b.test(199));
    // Unlike clear() on a standard vector, this resets the bits and keeps the size at 200. Bit 0
    // was set before, so the check sees a real change.
    b.clear();
    EXPECT_FALSE(b.test(0));
    EXPECT_EQ(b.size(), 200);
}

}  // namespace
