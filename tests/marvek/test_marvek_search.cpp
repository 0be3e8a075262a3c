// The schedule search: its ends, the neighbourhood, the tabu rules, the
// choice among equal neighbours and a small instance solved from both orders.
#include <gtest/gtest.h>

#include <iomanip>
#include <iostream>
#include <regex>
#include <string>
#include <vector>

#include "kelvo/solve_hooks.h"
#include "marvek_schedule_util.h"

namespace {

// Runs the schedule search on very small problems and checks how it ends, how many iterations it
// counts, which objective it keeps and what it prints. A test declares its activities and limits
// on an Engine, calls `start` to prepare it and build the current schedule, and then calls
// `search` directly. Results are read from the solution records through the `role` indices, from
// the captured output and from `g_progress`, which the progress hook fills. The clock source, hook
// and stop flag are globals, so the fixture sets them before each test.
struct ProgressCall {
    double objective;
    int iteration;
};
// The hook is a plain function pointer and can carry no state, so the calls are collected here.
// SetUp empties the list, which lets a test check the exact number of calls.
std::vector<ProgressCall> g_progress;
void recordProgress(double objective, int iteration, double, const char*, int, int, int) {
    g_progress.push_back({objective, iteration});
}

double g_now = 0.0;
double fixedClock() { return g_now; }
// Each read moves the time on by one second, so elapsed time counts clock reads and does not
// depend on the machine.
double tickingClock() { return g_now += 1.0; }

// Test clock, the recording progress double and the fixed two-decimal
// stream of a run, all put back afterwards.
class MarvekSearch : public testing::Test {
protected:
    void SetUp() override {
        savedSource_ = MarvekImpl::clockSource;
        savedOrigin_ = MarvekImpl::clockOrigin;
        MarvekImpl::clockSource = fixedClock;
        MarvekImpl::clockOrigin = -1.0;
        // The fixed clock stays at this value while a test runs, which is why the expected texts
        // can spell out a time of 0.00(s).
        g_now = 100.0;
        g_progress.clear();
        marvekProgressHook = recordProgress;
        marvekStopRequested = 0;
        savedFlags_ = std::cout.flags();
        savedPrecision_ = std::cout.precision();
        std::cout << std::fixed << std::setprecision(2);
    }
    void TearDown() override {
        MarvekImpl::clockSource = savedSource_;
        MarvekImpl::clockOrigin = savedOrigin_;
        marvekProgressHook = nullptr;
        std::cout.flags(savedFlags_);
        std::cout.precision(savedPrecision_);
    }

    // Prepares the engine and builds `current` from the order.
    static void start(Engine& g, const std::vector<int>& order) {
        // `prepare` sizes the solution records from the declared activities, so the problem must
        // be complete here and the order can only be set afterwards.
        g.prepare();
        SolutionRecord& cur = g.e.solutions[static_cast<size_t>(g.e.role.current)];
        g.setOrder(cur, order);
        g.e.buildSchedule(cur);
    }
    static const SolutionRecord& best(Engine& g) { return g.e.solutions[static_cast<size_t>(g.e.role.best)]; }

    // Activities of durations 3 and 2 with completion due dates 3 and 2 on
    // one unit of one resource.
    static std::vector<int> twoOnOne(Engine& g) {
        // Order (a, b) completes at 3 and 5, so b is 3 late and the objective is 3. Order (b, a)
        // completes at 2 and 5, so a is 2 late and the objective is 2. The second order is the
        // optimum the tests look for.
        const int r = g.resource("r", 1);
        const int a = g.activity("a", {3});
        const int b = g.activity("b", {2});
        for (int x : {a, b}) g.e.setRequirements(g.modeOf(x, 0), r, 1, 1, 5, 0, false);
        g.e.setDueDate(a, 3, true);
        g.e.setDueDate(b, 2, true);
        return {a, b};
    }
    // Six activities on one unit, all due early.
    static std::vector<int> sixOnOne(Engine& g) {
        const int r = g.resource("r", 1);
        std::vector<int> acts;
        // Durations run 1, 2, 3, 1, 2, 3 and add up to 12, while the latest due date is 7.
        // Whichever activity comes last is therefore at least 5 late, so the objective cannot
        // reach 0 and end a run before the limit under test does.
        for (int i = 0; i < 6; ++i) {
            const int a = g.activity("a" + std::to_string(i), {1 + i % 3});
            g.e.setRequirements(g.modeOf(a, 0), r, 1, 1, 3, 0, false);
            g.e.setDueDate(a, 2 + i, true);
            g.e.setTardinessWeight(a, 1 + (i * 7) % 4, true);
            acts.push_back(a);
        }
        return acts;
    }

    double (*savedSource_)() = nullptr;
    double savedOrigin_ = 0.0;
    std::ios::fmtflags savedFlags_;
    std::streamsize savedPrecision_ = 6;
};

TEST_F(MarvekSearch, ObjectiveZeroEndsAfterTheReport) {
    Engine g;
    // Without a due date nothing can be late, so the starting schedule already has objective 0.
    // The search returns true before making a move, and the iteration count stays 0.
    const int a = g.activity("a", {3});
    start(g, {a});
    testing::internal::CaptureStdout();
    EXPECT_TRUE(g.e.search(1));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "(objective value) value= 0, time= 0.00(s),iteration= 0\n");
    ASSERT_EQ(g_progress.size(), 1u);
    EXPECT_EQ(g_progress[0].objective, INF);  // the best before this iteration
    EXPECT_EQ(g.e.getNumIterations(), 0);
    EXPECT_EQ(g.e.getBestObjective(), 0);
}

TEST_F(MarvekSearch, NoMoveMeansRestart) {
    Engine g;
    const int a = g.activity("a", {3});
    // Duration 3 against due date 0 gives objective 3, so the search has a reason to go on. A
    // single activity with a single mode leaves it neither an order move nor a mode move.
    g.e.setDueDate(a, 0, true);
    g.e.setReportInterval(1);
    start(g, {a});
    testing::internal::CaptureStdout();
    EXPECT_FALSE(g.e.search(0));
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("No neighbor (0.00(s)). Restart.\n"), std::string::npos) << out;
    // The iteration is counted although no move was made, and the false result above tells this
    // case apart from a run that reached one of its ends.
    EXPECT_EQ(g.e.getNumIterations(), 1);
    EXPECT_EQ(g.e.getBestObjective(), 3);
}

TEST_F(MarvekSearch, TwoActivitiesFromEitherOrder) {
    for (int reversed : {0, 1}) {
        Engine g;
        std::vector<int> acts = twoOnOne(g);
        g.e.setIterationLimit(20);
        // The reversed start is already optimal. The search still moves away from it, so this pass
        // checks that the best record is kept while the current one gets worse.
        start(g, reversed ? std::vector<int>{acts[1], acts[0]} : acts);
        // It goes back and forth until the tabu list leaves no move.
        g.e.search(0);
        EXPECT_EQ(g.e.getBestObjective(), 2) << reversed;
        // Activity 0 is the source, so the chain read here is source, b, a.
        EXPECT_EQ(g.e.getBestNext(0), acts[1]) << reversed;
        EXPECT_EQ(g.e.getBestNext(acts[1]), acts[0]) << reversed;
    }
}

TEST_F(MarvekSearch, IterationLimit) {
    Engine g;
    std::vector<int> acts = sixOnOne(g);
    g.e.setIterationLimit(5);
    start(g, acts);
    EXPECT_TRUE(g.e.search(0));
    EXPECT_EQ(g.e.getNumIterations(), 5);
    // Five iterations give six calls because the starting schedule is reported before the first
    // move. The last call carries iteration 5.
    EXPECT_EQ(g_progress.size(), 6u);
    EXPECT_EQ(g_progress.back().iteration, 5);
}

TEST_F(MarvekSearch, TimeLimitByTheTestClock) {
    Engine g;
    std::vector<int> acts = sixOnOne(g);
    g.e.setTimeLimit(10.0);
    start(g, acts);
    // The clock is swapped only after `start`, so preparation uses up none of the limit. From here
    // on about ten clock reads make up the 10 seconds.
    MarvekImpl::clockSource = tickingClock;
    EXPECT_TRUE(g.e.search(0));
    EXPECT_GE(g.e.getElapsedSeconds(), 10.0);
    EXPECT_GT(g.e.getNumIterations(), 0);
    // How many iterations fit depends on how often the search reads the clock, so the test sets a
    // range of 1 to 9 and not an exact count.
    EXPECT_LT(g.e.getNumIterations(), 10);
}

TEST_F(MarvekSearch, StopRequest) {
    Engine g;
    std::vector<int> acts = sixOnOne(g);
    start(g, acts);
    // The request is in place before the search begins, so it must end without a single iteration.
    set_solve_run_control_word(2);
    const bool ended = g.e.search(0);
    // The control word is global and SetUp does not reset it, so it is cleared before any check.
    // The check below also shows that clearing the word leaves `marvekStopRequested` at 1.
    set_solve_run_control_word(0);
    EXPECT_TRUE(ended);
    EXPECT_EQ(marvekStopRequested, 1);
    EXPECT_EQ(g.e.getNumIterations(), 0);
}

TEST_F(MarvekSearch, CandidateLimitCutsTheEvaluations) {
    for (int limit : {1, 10}) {
        Engine g;
        std::vector<int> acts = sixOnOne(g);
        g.e.setCandidateLimit(limit);
        g.e.setReportInterval(1);
        g.e.setIterationLimit(8);
        start(g, acts);
        testing::internal::CaptureStdout();
        g.e.search(0);
        const std::string out = testing::internal::GetCapturedStdout();
        // A trace line gives the number of evaluated neighbours in the form ": # = 2:". With a
        // report interval of 1 there is one such line per iteration, hence 8 for the limit of 8.
        std::regex counted(": # = ([0-9]+):");
        int lines = 0, above = 0;
        for (auto it = std::sregex_iterator(out.begin(), out.end(), counted); it != std::sregex_iterator(); ++it) {
            ++lines;
            // The comparison adds 0 or 1, so `above` counts the iterations that evaluated more
            // than one neighbour. It must be 0 under limit 1 and positive under limit 10, which
            // shows that the limit made the difference.
            above += std::stoi((*it)[1]) > 1;
        }
        EXPECT_EQ(lines, 8) << out;
        if (limit == 1) {
            EXPECT_EQ(above, 0) << out;
        } else {
            EXPECT_GT(above, 0) << out;
        }
    }
}

TEST_F(MarvekSearch, CandidateLimitLooksPastFailedConstructions) {
    // a needs 2 units of r, which has 2 only in periods 1 .. 3. Putting b
    // first pushes a past them and its construction fails; the mode move of
    // a behind it is then still evaluated.
    Engine g;
    const int r = g.e.declareResource("r");
    g.e.setCapacity(r, 1, 1, INF);
    // The raised level covers just the three periods a needs. If b takes one unit of period 1, a
    // would have to run in periods 2 to 4, and period 4 offers only 1 unit.
    g.e.setCapacity(r, 2, 1, 3);
    const int a = g.activity("a", {3, 3});
    const int b = g.activity("b", {1});
    g.e.setRequirements(g.modeOf(a, 0), r, 2, 1, 3, 0, false);
    g.e.setRequirements(g.modeOf(a, 1), r, 2, 1, 3, 0, false);
    g.e.setRequirements(g.modeOf(b, 0), r, 1, 1, 1, 0, false);
    // Even when placed first, b completes at 1 and is late, so the objective stays above 0 and the
    // search goes on to its neighbours.
    g.e.setDueDate(b, 0, true);
    g.e.setCandidateLimit(1);
    g.e.setReportInterval(0);
    g.e.setIterationLimit(1);
    start(g, {a, b});
    testing::internal::CaptureStdout();
    g.e.search(0);
    const std::string out = testing::internal::GetCapturedStdout();
    ASSERT_EQ(g.e.moves.size(), 2u) << out;
    // Type 1 is an order move and type 0 a mode move. The order move has to come first in the
    // list, otherwise the mode move would fill the limit of 1 and the failing construction would
    // never be tried.
    EXPECT_EQ(g.e.moves[0].type, 1);
    EXPECT_EQ(g.e.moves[1].type, 0);
    // The count is 2 under a candidate limit of 1: the failed construction is counted as evaluated
    // but does not use up the limit.
    EXPECT_NE(out.find("+.: # = 2: (0) a: -> a_m1"), std::string::npos) << out;
}

TEST_F(MarvekSearch, SingleModeGivesOnlyOrderMoves) {
    for (int modes : {1, 2}) {
        Engine g;
        std::vector<int> acts = sixOnOne(g);
        if (modes == 2) g.e.addMode(acts[5], g.e.declareMode("second", 1));
        // One iteration is enough, since the moves it generated are still in `moves` after the
        // search and can be checked there.
        g.e.setIterationLimit(1);
        start(g, acts);
        g.e.search(0);
        ASSERT_FALSE(g.e.moves.empty());
        int modeMoves = 0;
        for (const MarvekImpl::Move& m : g.e.moves) {
            modeMoves += m.type == 0;
            if (m.type == 1) {
                // An order move only takes an activity forward, so its target must stand earlier
                // in the sequence.
                EXPECT_LT(g.e.solutions[1].position[static_cast<size_t>(m.target)],
                          g.e.solutions[1].position[static_cast<size_t>(m.activity)]);
            }
        }
        EXPECT_EQ(modeMoves > 0, modes == 2);
    }
}

TEST_F(MarvekSearch, TabuMovesFollowTheRules) {
    // From (a, b) the only move puts b first: value 2 from 3.
    struct Case {
        int64_t recordedValue;
        int64_t recordedChange;
        int bestSoFar;
        bool taken;
    };
    const Case cases[] = {
        {0, -1, INF, false},  // not positive: not even evaluated
        {5, 1, INF, false},   // change was positive: not evaluated
        {10, -1, 1, true},    // lowers the current and stays below 10
        {1, -1, 1, false},    // 2 is not below the recorded 1, nor below the best
        {1, -1, INF, true},   // ... but it beats the best (3 then)
    };
    for (const Case& c : cases) {
        Engine g;
        std::vector<int> acts = twoOnOne(g);
        g.e.setIterationLimit(1);
        start(g, acts);
        // With INF the search finds its own best, the starting value 3, which the neighbour's 2
        // beats. With 1 a better solution is made up in record 0, so that 2 cannot pass as a new
        // best.
        if (c.bestSoFar != INF) {
            g.e.role.best = 0;
            g.e.solutions[0].objective = c.bestSoFar;
        }
        // Keys 0 to 2n - 1 belong to mode moves, two per activity, and one key per component
        // follows. With source, sink, a and b the key is 8 plus the component of a, the activity b
        // is put ahead of.
        const int key = 2 * g.e.getNumActivities() + g.e.component[static_cast<size_t>(acts[0])];
        TabuList::Entry& entry = g.e.tabu.entries[static_cast<size_t>(key)];
        // A key is still tabu in the step equal to its expiry, so this puts the only move inside
        // its period.
        entry.expiry = g.e.tabu.step;
        entry.value = c.recordedValue;
        entry.change = c.recordedChange;
        const bool ended = g.e.search(0);
        // If the only move is refused, no neighbour is left and the search returns false. If it is
        // taken, the run reaches its iteration limit and returns true.
        EXPECT_EQ(ended, c.taken) << c.recordedValue << " " << c.bestSoFar;
        EXPECT_EQ(g.e.tabu.moveCount(key), c.taken ? 1 : 0);
        if (c.taken) {
            EXPECT_EQ(g.e.solutions[static_cast<size_t>(g.e.role.current)].objective, 2);
        }
    }
}

TEST_F(MarvekSearch, EqualNeighboursPreferTheLessMovedKey) {
    for (int busy : {0, 1, 2}) {  // 0: neither key moved before; 1: u1's; 2: u2's
        Engine g;
        const int a = g.activity("a", {1});
        const int u1 = g.activity("u1", {1, 1});
        const int u2 = g.activity("u2", {1, 1});
        // Completing at 1 against due date 0, a is always late, so the run does not end on
        // objective 0. Both modes of u1 and of u2 last 1, so changing either one gives the same
        // objective.
        g.e.setDueDate(a, 0, true);
        g.e.addLinkedActivity(a, u1);
        g.e.addLinkedActivity(a, u2);
        g.e.setIterationLimit(1);
        start(g, {a, u1, u2});
        if (busy == 1) g.e.tabu.entries[static_cast<size_t>(2 * u1)].moves = 3;
        if (busy == 2) g.e.tabu.entries[static_cast<size_t>(2 * u2)].moves = 3;
        EXPECT_TRUE(g.e.search(0));
        const SolutionRecord& cur = g.e.solutions[static_cast<size_t>(g.e.role.current)];
        const int moved = cur.modes[static_cast<size_t>(u1)] == 1 ? u1 : u2;
        EXPECT_EQ(moved, busy == 1 ? u2 : u1) << busy;
        // The modes start at 0, so a sum of 1 means that exactly one of the two activities was
        // changed.
        EXPECT_EQ(cur.modes[static_cast<size_t>(u1)] + cur.modes[static_cast<size_t>(u2)], 1);
    }
}

TEST_F(MarvekSearch, SameSeedSameRun) {
    std::string outputs[2];
    int found[2];
    for (int run = 0; run < 2; ++run) {
        Engine g;
        std::vector<int> acts = sixOnOne(g);
        // Besides the seed, the fixed clock matters here: every printed time is the same in both
        // runs, so the whole output can be compared.
        g.e.setRandomSeed(17);
        g.e.setReportInterval(0);
        g.e.setIterationLimit(25);
        start(g, acts);
        testing::internal::CaptureStdout();
        g.e.search(1);
        outputs[run] = testing::internal::GetCapturedStdout();
        found[run] = g.e.getBestObjective();
    }
    EXPECT_EQ(outputs[0], outputs[1]);
    EXPECT_EQ(found[0], found[1]);
    // Two empty outputs would also be equal, so this makes sure that the compared text really
    // contains a trace.
    EXPECT_NE(outputs[0].find("!a"), std::string::npos) << outputs[0];
}

}  // namespace
