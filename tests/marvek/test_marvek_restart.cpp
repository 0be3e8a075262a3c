// The restart cycles: attempts per cycle and the one handed to the search,
// failed mode repairs with their doubled limit (never past the largest int),
// the cycle whose repairs all fail, the end after the time limit and the
// non-renewable limit that no mode vector meets.
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <iomanip>
#include <iostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "marvek/csp.h"
#include "marvek_schedule_util.h"

namespace {

// A mode repair that fails (one iteration past its limit) on the calls the
// script marks and otherwise sets the modes the script gives, if any.
class ScriptedRepair : public CSP {
public:
    struct Call {
        bool fails;
        std::vector<int> modes;  // empty: the modes stay
    };
    std::vector<Call> script;
    bool failBeyondScript = false;
    std::vector<int> limitsSeen;

    void prepare() override {}
    int64_t solve(int, std::vector<int>& values, int) override {
        const size_t k = limitsSeen.size();
        limitsSeen.push_back(limit_);
        const bool fails = k < script.size() ? script[k].fails : failBeyondScript;
        if (fails) return int64_t{limit_} + 1;
        if (k < script.size())
            for (size_t i = 0; i < script[k].modes.size(); ++i) values[i] = script[k].modes[i];
        return 1;
    }
    int getIterationLimit() const override { return limit_; }
    int setIterationLimit(int limit) override { return limit_ = limit; }
    int getNumVariables() const override { return 0; }
    int getDomainSize(int) const override { return 0; }
    int addConstraint(Constraint*) override { return 0; }
    void watch(int, int, int) override {}
    void reportChange(int, int, int, int64_t) override {}

private:
    int limit_ = 0;
};

double g_now = 0.0;
double tickingClock() { return g_now += 1.0; }

class MarvekRestart : public testing::Test {
protected:
    void SetUp() override {
        savedSource_ = MarvekImpl::clockSource;
        savedOrigin_ = MarvekImpl::clockOrigin;
        MarvekImpl::clockSource = tickingClock;
        MarvekImpl::clockOrigin = -1.0;
        g_now = 0.0;
        marvekStopRequested = 0;
    }
    void TearDown() override {
        MarvekImpl::clockSource = savedSource_;
        MarvekImpl::clockOrigin = savedOrigin_;
    }

    // Activities a (durations 3, 5) and b (2, 4), both due at 0, on no
    // resource: the objective is the sum of the chosen durations. The
    // search ends at once (no iteration), so its current record is the one
    // the cycles handed over.
    ScriptedRepair* prepare(Engine& g, int limit) {
        const int a = g.activity("a", {3, 5});
        const int b = g.activity("b", {2, 4});
        g.e.setDueDate(a, 0, true);
        g.e.setDueDate(b, 0, true);
        g.e.setIterationLimit(0);
        g.e.setReportInterval(1);
        g.e.setRandomSeed(7);
        g.prepare();
        auto* repair = new ScriptedRepair();
        repair->setIterationLimit(limit);
        g.e.modeSelection.reset(repair);
        g.e.modeSelectionLimit = limit;
        return repair;
    }
    // Activities a and b of two modes each under two non-renewable limits
    // of capacity 0, one over each mode position: each limit alone leaves a
    // mode vector, the two together leave none.
    static void declareUnmeetableLimits(Engine& g) {
        const int a = g.activity("a", {3, 5});
        const int b = g.activity("b", {2, 4});
        for (int pos : {0, 1}) {
            const int nr = g.e.declareNonRenewable();
            g.e.setNonRenewableCapacity(nr, 0);
            for (int act : {a, b}) g.e.addNonRenewableTerm(nr, 1, act, g.modeOf(act, pos));
        }
    }
    static std::string run(Engine& g) {
        testing::internal::CaptureStdout();
        g.e.restartCycles(0);
        return testing::internal::GetCapturedStdout();
    }

    double (*savedSource_)() = nullptr;
    double savedOrigin_ = 0.0;
};

const std::string kFailed = "# failed to find a feasible mode vector";

std::string doubled(int limit) {
    return kFailed + ", doubling CSP iteration limit to " + std::to_string(limit) + "\n";
}

TEST(MarvekRestartLimit, DoublesUpToTheCap) {
    const struct {
        int limit, cap, next;
    } cases[] = {{1, 1024, 2},
                 {36, 6144, 72},
                 {5000, 6144, 6144},
                 {6144, 6144, 6144},
                 {100, 50, 100},  // already above: never reduced
                 {INT_MAX / 2, INT_MAX, INT_MAX - 1},
                 {INT_MAX / 2 + 1, INT_MAX, INT_MAX},
                 {INT_MAX, INT_MAX, INT_MAX}};
    for (const auto& c : cases)
        EXPECT_EQ(doubled_mode_selection_limit(c.limit, c.cap), c.next) << c.limit << " cap " << c.cap;
    const struct {
        int pairs, cap;
    } caps[] = {{0, 1024}, {6, 6144}, {INT_MAX / 1024, INT_MAX / 1024 * 1024}, {INT_MAX / 1024 + 1, INT_MAX}};
    for (const auto& c : caps) EXPECT_EQ(mode_selection_cap(c.pairs), c.cap) << c.pairs;
}

// Five attempts per cycle; the lowest objective, the earliest of equal ones,
// is the search's start.
TEST_F(MarvekRestart, BestOfFiveAttemptsEarliestOnTiesIsHandedOver) {
    Engine g;
    ScriptedRepair* repair = prepare(g, 100);
    // a, b by mode position; objectives 9, 7, 7, 9, 7.
    repair->script = {{false, {0, 0, 1, 1}}, {false, {0, 0, 1, 0}}, {false, {0, 0, 0, 1}},
                      {false, {0, 0, 1, 1}}, {false, {0, 0, 0, 1}}};
    const std::string out = run(g);
    EXPECT_EQ(out, "initial solution 1: 9\ninitial solution 2: 7\ninitial solution 3: 7\n"
                   "initial solution 4: 9\ninitial solution 5: 7\n");
    EXPECT_EQ(repair->limitsSeen.size(), 5u);
    const SolutionRecord& cur = g.record(g.e.role.current);
    EXPECT_EQ(cur.objective, 7);
    EXPECT_EQ(cur.modes[2], 1);
    EXPECT_EQ(cur.modes[3], 0);
    EXPECT_EQ(g.e.getBestObjective(), 7);
}

// A failed repair doubles the limit and counts as an attempt and as an
// iteration; a cycle whose five repairs all fail hands nothing over and the
// next cycle starts; the limit stops at the cap and is printed only when it
// changes.
TEST_F(MarvekRestart, FailedRepairsDoubleTheLimitAndSkipTheCycle) {
    const struct {
        const char* what;
        int limit, cap;
        std::vector<int> seen;  // limits the repairs ran with, in order
        std::string lines;      // the failure lines before the built attempts
    } cases[] = {
        {"small limit", 36, 10000, {36, 72, 144, 288, 576, 1152},
         doubled(72) + doubled(144) + doubled(288) + doubled(576) + doubled(1152)},
        {"up to the cap", 36, 200, {36, 72, 144, 200, 200, 200},
         doubled(72) + doubled(144) + doubled(200) + kFailed + "\n" + kFailed + "\n"},
        {"near the largest int", INT_MAX / 2 + 1, INT_MAX,
         {INT_MAX / 2 + 1, INT_MAX, INT_MAX, INT_MAX, INT_MAX, INT_MAX},
         doubled(INT_MAX) + kFailed + "\n" + kFailed + "\n" + kFailed + "\n" + kFailed + "\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Engine g;
        ScriptedRepair* repair = prepare(g, c.limit);
        g.e.modeSelectionCap = c.cap;
        // Room for the five failures and one step of the search.
        g.e.setIterationLimit(6);
        // Cycle 0: five failures; cycle 1: five built attempts.
        for (int k = 0; k < 5; ++k) repair->script.push_back({true, {}});
        for (int k = 0; k < 5; ++k) repair->script.push_back({false, {0, 0, 0, 0}});
        const std::string out = run(g);
        // The search's one step (its own repairs) follows the cycles' lines.
        const std::string cycles = c.lines + "initial solution 1: 5\ninitial solution 2: 5\ninitial solution 3: 5\n"
                                             "initial solution 4: 5\ninitial solution 5: 5\n";
        EXPECT_EQ(out.substr(0, cycles.size()), cycles);
        ASSERT_GE(repair->limitsSeen.size(), 10u);
        for (size_t k = 0; k < c.seen.size(); ++k) EXPECT_EQ(repair->limitsSeen[k], c.seen[k]) << k;
        for (size_t k = c.seen.size(); k < repair->limitsSeen.size(); ++k)
            EXPECT_EQ(repair->limitsSeen[k], c.seen.back()) << k;
        EXPECT_EQ(g.e.modeSelectionLimit, c.seen.back());
        EXPECT_EQ(g.e.getBestObjective(), 5);
        EXPECT_EQ(g.e.getNumIterations(), 6);
    }
}

// Repairs that never succeed end the run once the time limit has passed,
// without a schedule and without an error of the engine (the caller reports
// the missing schedule); their limit stops at the cap.
TEST_F(MarvekRestart, RepairFailingAfterTheTimeLimitEndsTheRun) {
    Engine g;
    ScriptedRepair* repair = prepare(g, 1 << 29);
    repair->failBeyondScript = true;
    g.e.setIterationLimit(INF);
    g.e.modeSelectionCap = INT_MAX;
    g.e.setTimeLimit(6.0);
    testing::internal::CaptureStdout();
    EXPECT_NO_THROW(g.e.restartCycles(0));
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(g.e.getBestObjective(), INF);
    EXPECT_GE(g.e.getElapsedSeconds(), 6.0);
    EXPECT_EQ(out.rfind(kFailed + "\n"), out.size() - kFailed.size() - 1) << out;
    EXPECT_EQ(out.find("-"), std::string::npos) << out;
    EXPECT_NE(out.find(doubled(INT_MAX)), std::string::npos) << out;
    EXPECT_EQ(out.find(doubled(INT_MAX)), out.rfind(doubled(INT_MAX))) << out;
    EXPECT_EQ(g.e.modeSelectionLimit, INT_MAX);
}

// A non-renewable limit that the least use of every activity exceeds ends
// the cycles before any repair; a limit the least use meets (negative
// coefficients and modes without a term included) leaves them to the repair.
TEST_F(MarvekRestart, LimitBelowTheLeastUseEndsBeforeAnyRepair) {
    struct Term {
        int coefficient, activity, position;  // activity 0: a, 1: b
    };
    const struct {
        const char* what;
        std::vector<Term> terms;
        int capacity;
        int64_t least;
    } cases[] = {
        {"both modes of both used", {{2, 0, 0}, {3, 0, 1}, {4, 1, 0}, {1, 1, 1}}, 2, 3},
        {"least use met exactly", {{2, 0, 0}, {3, 0, 1}, {4, 1, 0}, {1, 1, 1}}, 3, 3},
        {"a mode without a term uses nothing", {{2, 0, 0}, {4, 1, 0}, {1, 1, 1}}, 0, 1},
        {"a lower limit as negative terms", {{-2, 0, 0}, {-5, 0, 1}, {-1, 1, 0}, {-1, 1, 1}}, -7, -6},
        {"terms of one pair add up", {{2, 0, 1}, {2, 0, 1}, {3, 0, 0}, {1, 1, 0}, {1, 1, 1}}, 3, 4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Engine g;
        const int act[2] = {g.activity("a", {3, 5}), g.activity("b", {2, 4})};
        const int nr = g.e.declareNonRenewable();
        g.e.setNonRenewableCapacity(nr, c.capacity);
        for (const Term& t : c.terms)
            g.e.addNonRenewableTerm(nr, t.coefficient, act[t.activity], g.modeOf(act[t.activity], t.position));
        g.e.setIterationLimit(0);
        g.e.setRandomSeed(7);
        g.prepare();
        EXPECT_EQ(g.e.leastNonRenewableUse(nr), c.least);
        auto* repair = new ScriptedRepair();
        repair->setIterationLimit(100);
        g.e.modeSelection.reset(repair);
        marvekResultReady = 1;
        const std::string out = run(g);
        if (c.least > c.capacity) {
            EXPECT_EQ(out, "# no mode vector meets non-renewable constraint 1: its least use " +
                               std::to_string(c.least) + " exceeds its capacity " + std::to_string(c.capacity) +
                               "\n");
            EXPECT_TRUE(repair->limitsSeen.empty());
            EXPECT_EQ(marvekResultReady, 0);
            EXPECT_EQ(g.e.getBestObjective(), INF);
        } else {
            EXPECT_EQ(out.find("# no mode vector"), std::string::npos) << out;
            EXPECT_FALSE(repair->limitsSeen.empty());
            EXPECT_EQ(marvekResultReady, 1);
        }
    }
}

double g_ticks = 0.0;
// Ten milliseconds per reading.
double readingClock() { return (g_ticks += 1.0) * 0.01; }

// The real repair on modes that never fit the non-renewable capacities
// (each activity uses 1 of n1 in its first mode and 1 of n2 in its second,
// both capacities 0; neither limit alone rules every mode vector out): the
// clock is read inside the repair, so the run ends a few readings past its
// limit instead of after a repair of 2^29 iterations.
TEST_F(MarvekRestart, RepairWatchesTheClockInside) {
    MarvekImpl::clockSource = readingClock;
    g_ticks = 0.0;
    Engine g;
    declareUnmeetableLimits(g);
    g.e.setIterationLimit(0);
    g.e.setRandomSeed(7);
    g.prepare();
    g.e.modeSelection->setIterationLimit(1 << 29);
    g.e.modeSelectionLimit = 1 << 29;
    g.e.setTimeLimit(0.5);
    // The check before the search would prove the two limits unmeetable
    // together; with no room for partial uses it gives up, and the repair
    // meets them.
    g.e.modeLimitStates = 0;
    const double start = g_ticks;
    testing::internal::CaptureStdout();
    EXPECT_NO_THROW(g.e.restartCycles(0));
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out, kFailed + "\n");
    EXPECT_EQ(g.e.getBestObjective(), INF);
    // 50 readings make the half second; a check every kStopCheckPeriod
    // iterations reads once.
    EXPECT_GE(g_ticks - start, 50.0);
    EXPECT_LE(g_ticks - start, 55.0);
    EXPECT_EQ(g.e.modeSelectionLimit, 1 << 29);
}

// The real repair on limits no mode vector meets together (as above), left
// to it by the check, with only an iteration limit: every failed repair is
// one iteration, so the run ends after 50 repairs, long before the time
// limit, and the repair's own limit stops at the cap instead of doubling on.
TEST_F(MarvekRestart, FailedRepairsCountTowardTheIterationLimit) {
    Engine g;
    declareUnmeetableLimits(g);
    g.e.setRandomSeed(7);
    g.prepare();
    g.e.modeLimitStates = 0;
    g.e.setIterationLimit(50);
    g.e.setTimeLimit(1e9);
    // Source, sink and two activities of two modes each.
    EXPECT_EQ(g.e.modeSelectionLimit, 6);
    EXPECT_EQ(g.e.modeSelectionCap, 6 * 1024);
    testing::internal::CaptureStdout();
    EXPECT_NO_THROW(g.e.restartCycles(0));
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(g.e.getNumIterations(), 50);
    EXPECT_EQ(g.e.getBestObjective(), INF);
    // Ten doublings reach the cap; the other 40 failures leave it there.
    std::string expected;
    for (int k = 1, limit = 6; k <= 50; ++k) {
        if (k < 50 && limit < 6 * 1024) {
            limit *= 2;
            expected += doubled(limit);
        } else {
            expected += kFailed + "\n";
        }
    }
    EXPECT_EQ(out, expected);
    EXPECT_EQ(g.e.modeSelectionLimit, 6 * 1024);
    EXPECT_LT(g.e.getElapsedSeconds(), 1e6);
}

}  // namespace
