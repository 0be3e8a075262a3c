// Declarations, parameters, the clock and the result queries of the engine.
#include <gtest/gtest.h>

#include <climits>
#include <functional>
#include <set>
#include <stdexcept>
#include <string>

#include "marvek_test_util.h"

namespace {

// What a failed call must leave as it was.
struct Snapshot {
    // Sizes of the engine's tables, of a1's and the source's mode lists, and of the terms and
    // requirements, in the order that snapshot() fills them.
    std::vector<int> counts;
    // Indexes that the name maps give for the declared names, so a failed call that re-registers a
    // name under a new index shows up.
    std::vector<int> finds;
    std::vector<Pieces> functions;
    std::vector<int> lists;
    // The four vectors are compared whole, so one changed count, index, piece or list length is
    // enough to make two snapshots differ.
    bool operator==(const Snapshot& o) const {
        return counts == o.counts && finds == o.finds && functions == o.functions && lists == o.lists;
    }
};

// An engine as the loader leaves it after its first declarations.
struct Declared {
    // Indexes follow declaration order within each kind. After the constructor the source is
    // activity 0, the sink 1 and a1 2; "dummy" is mode 0, m1 1 and m2 2. The tests below use the
    // literals 0, 1 and 2 on that basis, so a declaration inserted here shifts them.
    MarvekImpl e;
    int r1, s1, m1, m2, a1, nr;
    Declared() {
        e.declareMode("dummy", 0);
        e.declareActivity("source");
        e.declareActivity("sink");
        // The source and the sink take mode 0, which therefore has to be declared before this
        // call. Other modes are refused for these two activities, as the first test checks.
        e.addMode(0, 0);
        e.addMode(1, 0);
        r1 = e.declareResource("r1");
        s1 = e.declareState("s1");
        m1 = e.declareMode("m1", 4);
        m2 = e.declareMode("m2", 2);
        a1 = e.declareActivity("a1");
        e.addMode(a1, m1);
        nr = e.declareNonRenewable();
        // Gives r1 capacity 3 from 1 to 20, so the snapshot compares a function with several
        // pieces instead of a flat one.
        e.setCapacity(r1, 3, 1, 20);
    }
    Snapshot snapshot() {
        Snapshot s;
        // Calls the query functions themselves, so a snapshot also needs a1, nr and m1 to be valid
        // indexes.
        s.counts = {e.getNumResources(), e.getNumStates(), e.getNumModes(), e.getNumActivities(),
                    e.getNumTemporals(), e.getNumNonRenewables(), e.getNumActivityModes(a1),
                    e.getNumActivityModes(0), e.getNumNonRenewableTerms(nr), e.getNumRequirements(m1)};
        s.finds = {e.findResource("r1"), e.findState("s1"), e.findMode("m2"), e.findActivity("a1")};
        // Copies the pieces out as plain tuples. Holding pointers instead would compare the engine
        // with itself and miss an edit made in place.
        s.functions = {pieces(e.resources.at(r1)->capacity), pieces(e.states.at(s1)->valueAt),
                       pieces(e.modes.at(m1)->maxBreak), pieces(e.modes.at(m1)->maxParallel)};
        s.lists = {static_cast<int>(e.states.at(s1)->values.size()),
                   static_cast<int>(e.activities.at(a1)->outgoing.size())};
        return s;
    }
};

// Returns the text of whatever standard exception f throws. A call that does not throw gives "(no
// error)", so a missing failure shows up as a text mismatch rather than passing unnoticed.
std::string errorText(const std::function<void()>& f) {
    try {
        f();
    } catch (const std::exception& e) {
        return e.what();
    }
    return "(no error)";
}

TEST(MarvekDeclare, FailuresByTextLeaveTheEngineAsItWas) {
    Declared d;
    MarvekImpl& e = d.e;
    struct Case {
        std::function<void()> call;
        std::string text;
    };
    // Some cases break two rules at once and so pin the order of the checks. Declaring "m1" with
    // duration -1 reports the duplicate name, not the duration, and addTemporal(3, 3, ...) reports
    // equal ends although activity 3 does not exist. Limits also differ by function: a parallel
    // range starting at 0 is refused, while a break range may start at 0. For m1, with duration 4,
    // a break range starting at 5 lies past the end.
    const Case cases[] = {
        {[&] { e.declareResource("r1"); }, "resource r1: already declared."},
        {[&] { e.declareState("s1"); }, "states1: already declared."},
        {[&] { e.declareMode("m1", 3); }, "mode m1: already declared."},
        {[&] { e.declareMode("m1", -1); }, "mode m1: already declared."},
        {[&] { e.declareMode("m3", -1); }, "mode m3: invalid duration."},
        {[&] { e.declareActivity("a1"); }, "activity a1: already declared."},
        {[&] { e.addMode(0, d.m1); }, "source: no user-specified mode permitted."},
        {[&] { e.addMode(1, d.m2); }, "sink: no user-specified mode permitted."},
        {[&] { e.addMode(0, 0); }, "mode dummy: already added to source."},
        {[&] { e.addMode(d.a1, d.m1); }, "mode m1: already added to a1."},
        {[&] { e.addMode(d.a1, 9); }, "Out of range"},
        {[&] { e.addTemporal(3, 3, 3, 0); }, "predecessor and successor must be different."},
        {[&] { e.addTemporal(d.a1, 7, 3, 0); }, "Out of range"},
        {[&] { e.addTemporal(d.a1, 0, 4, 0); }, "Out of range"},
        {[&] { e.addNonRenewableTerm(d.nr, 1, d.a1, d.m2); }, "m2: not a mode of a1"},
        {[&] { e.addNonRenewableTerm(d.nr, 1, d.a1, 17); }, "Out of range"},
        {[&] { e.addNonRenewableTerm(5, 1, d.a1, d.m1); }, "Out of range"},
        {[&] { e.addLinkedActivity(d.a1, 4); }, "Out of range"},
        {[&] { e.setCapacity(d.r1, 5, 3, 2); }, "invalid arguments (setKey)."},
        {[&] { e.addCapacity(d.r1, 5, 3, 2); }, "invalid arguments (addKey)."},
        {[&] { e.addStateValue(d.s1, 4, 1073741825); }, "invalid arguments (find)."},
        {[&] { e.addStateValue(d.s1, 4, 1073741824); }, "invalid arguments (find)."},
        {[&] { e.setMaxBreakDurations(d.m1, 2, 5, 100); }, "invalid arguments (setMaxBreakDurations)."},
        {[&] { e.setMaxBreakDurations(d.m1, -1, 0, 2); }, "invalid arguments (setMaxBreakDurations)."},
        {[&] { e.setMaxNumsParallel(d.m1, 1, 0, 5); }, "invalid arguments (setMaxNumsParallel)."},
        {[&] { e.setMaxNumsParallel(d.m1, 0, 1, 2); }, "invalid arguments (setMaxNumsParallel)."},
        {[&] { e.setRequirements(d.m1, d.r1, -2, 1, 2, 0, false); }, "invalid arguments (setRequirements)."},
        {[&] { e.setRequirements(d.m1, 3, 1, 1, 2, 0, false); }, "Out of range"},
        {[&] { e.getRequirement(d.m1, 0, 0, false); }, "Out of range"},
    };
    // Taken once, before the loop. The cases share one engine, so each comparison also covers
    // whatever the earlier cases did.
    const Snapshot before = d.snapshot();
    for (const Case& c : cases) {
        EXPECT_EQ(errorText(c.call), c.text);
        EXPECT_TRUE(d.snapshot() == before) << c.text;
    }

    // Auto-selection refuses terms even on the activity's own mode.
    e.setAutoSelect(d.a1, 1);
    // The same activity and mode are accepted a few lines further down once auto-selection is off,
    // so the flag alone causes this refusal.
    EXPECT_EQ(errorText([&] { e.addNonRenewableTerm(d.nr, 1, d.a1, d.m1); }),
              "Error in adding a term to Non-renewable resource constraint\n  mode of a1 will be auto-selected.");
    EXPECT_EQ(e.getNumNonRenewableTerms(d.nr), 0);
    e.setAutoSelect(d.a1, 0);
    // The refused calls left no term behind, so this one gets position 0.
    e.addNonRenewableTerm(d.nr, 6, d.a1, d.m1);
    EXPECT_EQ(e.getNonRenewableTermMode(d.nr, 0), d.m1);
    EXPECT_EQ(e.getNonRenewableTermCoefficient(d.nr, 0), 6);
}

TEST(MarvekDeclare, NamesAreUniquePerKind) {
    Declared d;
    MarvekImpl& e = d.e;
    // The names r1 and a1 are swapped between the kinds. Both declarations succeed because each
    // kind looks names up in its own map: activity "r1" gets the next activity index, 3, while
    // resource "r1" keeps 0.
    EXPECT_EQ(e.declareActivity("r1"), 3);
    EXPECT_EQ(e.declareResource("a1"), 1);
    EXPECT_EQ(e.findActivity("r1"), 3);
    EXPECT_EQ(e.findResource("r1"), 0);
    EXPECT_EQ(e.findResource("a1"), 1);
    EXPECT_EQ(e.getResource(1).name, "a1");
    // An unknown name gives the number of records, one past the last valid index, and does not
    // throw.
    EXPECT_EQ(e.findMode("nothing"), e.getNumModes());
}

TEST(MarvekDeclare, FunctionsThroughTheInterface) {
    Declared d;
    MarvekImpl& e = d.e;
    const int r = e.declareResource("r2");
    e.setCapacity(r, 5, 0, 10);
    // Pieces read (from, to, value). The start 0 is raised to 1, where capacity begins. The
    // closing piece at INF + 1 keeps its own entry although its value equals that of the piece
    // before it.
    EXPECT_EQ(pieces(e.resources.at(r)->capacity), (Pieces{{1, 10, 5}, {11, INF, 0}, {INF + 1, INF + 1, 0}}));
    const Marvek::Interval* first = e.getCapacity(r);
    EXPECT_EQ(first->getFrom(), 1);
    EXPECT_EQ(first->getValue(), 5);
    EXPECT_EQ(first->getNext()->getFrom(), 11);
    e.addCapacity(r, 2, 3, 6);
    e.addCapacity(r, 2, 5, 8);
    // Additions pile up where they overlap: at 5 both ranges apply, 5 + 2 + 2 = 9, while 7 lies in
    // the second alone, 5 + 2 = 7.
    EXPECT_EQ(e.resources.at(r)->capacity.find(5)->value, 9);
    EXPECT_EQ(e.resources.at(r)->capacity.find(7)->value, 7);
    e.setCapacity(r, 1, 5, INT_MAX);  // clamped to INF
    // INF is the last time a range may cover. An end left at INT_MAX would lie beyond the closing
    // piece, and the call would fail.
    EXPECT_EQ(e.resources.at(r)->capacity.find(INF)->value, 1);

    MarvekImpl::State& s = *e.states.at(d.s1);
    // The later start is declared first on purpose. Value 2 from 5 must then stop at 9 and leave
    // value 1 in force from 10 on, so the order of the calls does not matter for different start
    // times.
    e.addStateValue(d.s1, 1, 10);
    e.addStateValue(d.s1, 2, 5);
    // The function stores a position in s.values, not the state value itself, so a lookup takes
    // two steps: time to position, then position to value.
    auto valueAt = [&](int t) { return s.values[static_cast<size_t>(s.valueAt.find(t)->value)].first; };
    for (int t : {0, 4}) EXPECT_EQ(valueAt(t), 0) << t;
    for (int t : {5, 9}) EXPECT_EQ(valueAt(t), 2) << t;
    for (int t : {10, 1000, INF}) EXPECT_EQ(valueAt(t), 1) << t;
    // A negative start is moved to 0. The value 7 then replaces the initial 0 there, as the lookup
    // at time 3 shows.
    e.addStateValue(d.s1, 7, -3);
    EXPECT_EQ(e.getStateValues(d.s1).back(), (std::pair<int, int>{7, 0}));
    EXPECT_EQ(valueAt(3), 7);

    const int m = e.declareMode("m10", 10);
    e.setMaxBreakDurations(m, 2, 0, 100);
    // The end 100 is cut to the duration 10. Breaks are indexed from 0, so the piece starts there
    // and the closing piece sits at 11.
    EXPECT_EQ(pieces(e.modes.at(m)->maxBreak), (Pieces{{0, 10, 2}, {11, 11, 0}}));
    EXPECT_EQ(e.getMaxBreakDurations(m)->getValue(), 2);
    // Cutting the end to 10 leaves the range 11 to 10, which is empty and therefore refused.
    EXPECT_EQ(errorText([&] { e.setMaxBreakDurations(m, 2, 11, 100); }), "invalid arguments (setMaxBreakDurations).");
    e.setMaxNumsParallel(m, 3, 4, 50);
    // Units run from 1 to the duration. Units without a limit of their own keep the default of 1.
    EXPECT_EQ(pieces(e.modes.at(m)->maxParallel), (Pieces{{1, 3, 1}, {4, 10, 3}, {11, 11, 1}}));
    EXPECT_EQ(e.declareMode("zero", 0), m + 1);

    // The return value is the position of the requirement in the mode. A resource has one entry
    // per mode, so the second call for r1 gives 0 again although it fills another of the entry's
    // functions, and resource r gets 1.
    EXPECT_EQ(e.setRequirements(m, d.r1, 4, 2, 3, 0, true), 0);
    EXPECT_EQ(e.setRequirements(m, d.r1, 6, 0, 0, 1, true), 0);
    EXPECT_EQ(e.setRequirements(m, r, 1, 1, 10, 0, false), 1);
    // Requirement 0 exists, but nothing was set for it with the flag false, so the result is null
    // and not an error. Position 2 further down does not exist and throws.
    EXPECT_EQ(e.getRequirement(m, 0, 0, false), nullptr);
    const Marvek::Interval* unit = e.getRequirement(m, 0, 0, true);
    ASSERT_NE(unit, nullptr);
    EXPECT_EQ(unit->getFrom(), 1);
    EXPECT_EQ(unit->getValue(), 0);
    // The requirement of 4 starts at unit 2, so the first piece holds 0 for unit 1 and the second
    // holds 4.
    EXPECT_EQ(unit->getNext()->getValue(), 4);
    EXPECT_EQ(e.getRequirement(m, 0, 1, true)->getValue(), 6);
    EXPECT_EQ(e.getRequirementResource(m, 1), r);
    EXPECT_EQ(errorText([&] { e.getRequirement(m, 2, 0, true); }), "Out of range");

    EXPECT_EQ(e.setModeStateFrom(m, d.s1, 3), 0);
    // The "from" and "to" values of one state share one entry, so both calls return position 0.
    EXPECT_EQ(e.setModeStateTo(m, d.s1, 4), 0);
    EXPECT_EQ(e.getModeStateFrom(m, 0), 3);
    EXPECT_EQ(e.getModeStateTo(m, 0), 4);
    EXPECT_EQ(e.getModeState(m, 0), d.s1);
}

TEST(MarvekDeclare, ActivitiesTemporalsAndNonRenewables) {
    Declared d;
    MarvekImpl& e = d.e;
    // addMode returns the position within the activity's own list. m1 went in first, in the
    // fixture, so m2 gets 1.
    EXPECT_EQ(e.addMode(d.a1, d.m2), 1);
    EXPECT_EQ(e.getActivityMode(d.a1, 1), d.m2);
    // The flag picks one of two slots: true writes slot 1 and false slot 0. The slot not written
    // keeps its default, INF for a due date.
    e.setDueDate(d.a1, 30, true);
    e.setTardinessWeight(d.a1, 4, false);
    EXPECT_EQ(e.getDueDate(d.a1, 0), INF);
    EXPECT_EQ(e.getDueDate(d.a1, 1), 30);
    EXPECT_EQ(e.getTardinessWeight(d.a1, 0), 4);
    e.addLinkedActivity(d.a1, 1);
    EXPECT_EQ(e.getLinkedActivity(d.a1, 0), 1);

    EXPECT_EQ(e.addTemporal(0, d.a1, 3, 0), 0);
    EXPECT_EQ(e.addTemporal(d.a1, 1, 1, -4), 1);
    EXPECT_EQ(e.getTemporalPredecessor(1), d.a1);
    EXPECT_EQ(e.getTemporalSuccessor(1), 1);
    EXPECT_EQ(e.getTemporalType(1), 1);
    EXPECT_EQ(e.getTemporalDelay(1), -4);
    const MarvekImpl::Activity& a = *e.activities.at(d.a1);
    // Adding a constraint also links it into the lists of its two activities: number 0 ends at a1
    // and is incoming, number 1 starts there and is outgoing.
    ASSERT_EQ(a.incoming.size(), 1u);
    ASSERT_EQ(a.outgoing.size(), 1u);
    EXPECT_EQ(a.incoming[0]->index, 0);
    EXPECT_EQ(a.outgoing[0]->index, 1);

    e.setNonRenewableCapacity(d.nr, 12);
    EXPECT_EQ(e.getNonRenewableCapacity(d.nr), 12);
    e.addNonRenewableTerm(d.nr, 5, d.a1, d.m2);
    EXPECT_EQ(e.getNonRenewableTermActivity(d.nr, 0), d.a1);
    // The term keeps the mode's position in a1's list, and the query turns it back into a mode
    // index. Position 1 stands for m2, whose index is 2.
    EXPECT_EQ(e.nonRenewables.at(d.nr)->terms[0].modePosition, 1);
    EXPECT_EQ(e.getNonRenewableTermMode(d.nr, 0), d.m2);
}

TEST(MarvekParameters, DefaultsSettersAndTheGenerator) {
    MarvekImpl e;
    EXPECT_EQ(e.getRandomSeed(), 1);
    EXPECT_EQ(e.getTimeLimit(), 600.0);
    EXPECT_EQ(e.getIterationLimit(), INF);
    EXPECT_EQ(e.getCandidateLimit(), 10);
    EXPECT_EQ(e.getReportInterval(), INF);
    EXPECT_EQ(e.getPlacementLimit(), 100);
    EXPECT_EQ(e.getInitialTenure(), 1);

    e.setTimeLimit(-2.5);
    e.setIterationLimit(0);
    e.setCandidateLimit(3);
    e.setReportInterval(1);
    e.setPlacementLimit(7);
    e.setInitialTenure(4);
    e.setInitialSolutionFile("start.txt");
    EXPECT_EQ(e.getTimeLimit(), -2.5);
    EXPECT_EQ(e.getIterationLimit(), 0);
    EXPECT_EQ(e.getCandidateLimit(), 3);
    EXPECT_EQ(e.getReportInterval(), 1);
    EXPECT_EQ(e.getPlacementLimit(), 7);
    EXPECT_EQ(e.getInitialTenure(), 4);
    EXPECT_EQ(e.initialSolutionFile, "start.txt");

    // The seed and the generator's state are separate. Seed 0 starts from state 1, because a
    // multiplicative generator at state 0 would stay at 0, yet getRandomSeed still reports 0.
    EXPECT_EQ(e.setRandomSeed(0), 1);
    EXPECT_EQ(e.getRandomSeed(), 0);
    EXPECT_EQ(e.randomInt(0, 9), 0);
    // One draw multiplies the state by 48271 modulo 2147483647. From state 1 no reduction is
    // needed, so the state equals the multiplier.
    EXPECT_EQ(e.randomState, 48271);
    EXPECT_EQ(e.setRandomSeed(12345), 12345);
    // Seeds the generator cannot use directly still give draws in range.
    for (int seed : {-5, INT_MIN, INT_MAX}) {
        const int state = e.setRandomSeed(seed);
        EXPECT_GE(state, 1);
        EXPECT_LE(state, 2147483646);
        EXPECT_EQ(e.getRandomSeed(), seed);
        for (int k = 0; k < 100; ++k) {
            const int v = e.randomInt(3, 5);
            ASSERT_GE(v, 3);
            ASSERT_LE(v, 5);
        }
        EXPECT_EQ(e.randomInt(7, 7), 7);
    }
    // An empty range throws, whereas a range of one value, as in randomInt(7, 7), is valid.
    EXPECT_EQ(errorText([&] { e.randomInt(2, 1); }), "Out of range");
}

TEST(MarvekResults, QueriesOnTheBestRecord) {
    Declared d;
    MarvekImpl& e = d.e;
    EXPECT_EQ(e.getBestObjective(), 1073741823);
    EXPECT_EQ(e.getNumIterations(), 0);
    // Before a solution is recorded the best record holds no modes, so even the source's index is
    // refused.
    for (int act : {0, 2}) {
        EXPECT_EQ(errorText([&] { e.getBestMode(act); }), "Out of range");
        EXPECT_EQ(errorText([&] { e.getBestNext(act); }), "Out of range");
        EXPECT_EQ(errorText([&] { e.getBestIntervals(act); }), "Out of range");
    }

    // The best record by hand: source, a1, sink.
    e.role.best = 2;
    SolutionRecord& best = e.solutions[2];
    best.objective = 17;
    best.timeFound = 1.5;
    best.iterationFound = 8;
    // Entries are positions in each activity's mode list. Position 0 of a1 is m1, so
    // getBestMode(2) has to return mode index 1, not 0.
    best.modes = {0, 0, 0};
    // Indexed by activity: the source leads to 2, a1 to 1, and the sink to 3, the number of
    // activities, which ends the walk.
    best.next = {2, 3, 1};
    // Also in index order, so a1's pattern comes last. It runs from 0 to 2 and from 4 to 6,
    // together the 4 units of m1, with zero-length pieces at both ends.
    best.patterns = {{{0, 0, 0}, {0, 0, 0}}, {{9, 9, 0}, {9, 9, 0}}, {{0, 0, 0}, {0, 2, 1}, {4, 6, 1}, {6, 6, 0}}};
    e.iteration = 12;
    EXPECT_EQ(e.getBestObjective(), 17);
    EXPECT_EQ(e.getBestTime(), 1.5);
    EXPECT_EQ(e.getBestIteration(), 8);
    EXPECT_EQ(e.getNumIterations(), 12);
    EXPECT_EQ(e.getBestMode(2), d.m1);
    EXPECT_EQ(errorText([&] { e.getBestMode(3); }), "Out of range");
    std::vector<int> walk;
    for (int a = 0; a < e.getNumActivities(); a = e.getBestNext(a)) walk.push_back(a);
    EXPECT_EQ(walk, (std::vector<int>{0, 2, 1}));
    EXPECT_EQ(e.getBestNext(1), 3);  // the end of the order

    const Marvek::Interval* first = e.getBestIntervals(2);
    const Pieces expected{{0, 0, 0}, {0, 2, 1}, {4, 6, 1}, {6, 6, 0}};
    std::vector<const Marvek::Interval*> nodes;
    Pieces read;
    for (const Marvek::Interval* p = first; p; p = p->getNext()) {
        nodes.push_back(p);
        read.emplace_back(p->getFrom(), p->getTo(), p->getValue());
        if (p->getNext()) {
            EXPECT_EQ(p->getNext()->getPrev(), p);
        }
    }
    EXPECT_EQ(read, expected);
    // Counted after the first read, which may create nodes. The second read must leave the count
    // alone, so callers can query repeatedly without the pool growing.
    const int64_t live = MarvekImpl::IntervalImpl::pool.liveCount();
    const Marvek::Interval* again = e.getBestIntervals(2);
    EXPECT_EQ(piecesFrom(static_cast<const MarvekImpl::IntervalImpl*>(again)), expected);
    std::vector<const Marvek::Interval*> nodesAgain;
    for (const Marvek::Interval* p = again; p; p = p->getNext()) nodesAgain.push_back(p);
    EXPECT_EQ(nodesAgain, nodes);  // the same nodes, in the same places
    EXPECT_EQ(MarvekImpl::IntervalImpl::pool.liveCount(), live);
}

TEST(MarvekClock, ElapsedSecondsFollowTheClock) {
    // Static storage lets the lambda read the variable without a capture.
    static double now = 0.0;
    // The source and the origin are static members shared by all engines in the process, so both
    // are saved here and put back at the end. Otherwise later tests would run on the stopped
    // clock.
    const auto savedSource = MarvekImpl::clockSource;
    const double savedOrigin = MarvekImpl::clockOrigin;
    MarvekImpl::clockSource = [] { return now; };
    // A negative origin counts as unset: the next engine constructed stores the current reading
    // there, here 50.
    MarvekImpl::clockOrigin = -1.0;
    now = 50.0;
    {
        MarvekImpl e;
        EXPECT_EQ(e.getElapsedSeconds(), 0.0);
        now = 50.0127;
        // Time is cut to whole milliseconds: 0.0127 becomes 0.012, where rounding would give
        // 0.013.
        EXPECT_NEAR(e.getElapsedSeconds(), 0.012, 1e-9);
        now = 53.5;
        EXPECT_NEAR(e.getElapsedSeconds(), 3.5, 1e-9);
        EXPECT_EQ(MarvekImpl::clockOrigin, 50.0);
        MarvekImpl later;  // shares the origin
        EXPECT_NEAR(later.startTime, 3.5, 1e-9);
        // An engine measures from its own start, 3.5 after the shared origin, so its elapsed time
        // begins at 0.
        EXPECT_EQ(later.getElapsedSeconds(), 0.0);
    }
    MarvekImpl::clockSource = savedSource;
    MarvekImpl::clockOrigin = savedOrigin;
}

}  // namespace
