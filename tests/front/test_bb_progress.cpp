/*
 * Drives bb_progress through scripted hooks and checks what it prints, what it stores in the
 * result record and when it stops the search. The hooks read one global of settings and counters,
 * which a test changes before its call. A stop shows as control word 2 together with an end
 * reason, 1 for memory and 2 for the gap. The hooks, the scaling, the control word and
 * current_result are global state, so the fixture sets them before a test and restores or clears
 * them after it.
 */
#include <gtest/gtest.h>

#include <string>

#include "kelvo/kelvo_result.h"
#include "kelvo/solve_hooks.h"
#include "kelvo/solve_progress.h"

namespace {

constexpr int64_t kMiB = int64_t(1) << 20;

// The defaults trip no stop rule: a negative tolerance turns the gap test off, and limit -1 stops
// only when less than 1 MB of physical memory is available, while 2000 MB are reported here.
struct Fake {
    int print = 0;
    int limit = -1;
    double tol = -1.0;
    int64_t used = 50 * kMiB;
    int64_t workingSet = 40 * kMiB;
    int64_t availVirtual = 3000 * kMiB;
    int64_t availPhysical = 2000 * kMiB;
    int memoryCalls = 0;
    int summaries = 0;
};
Fake g;

class BbProgressTest : public ::testing::Test {
protected:
    // Copied while the fixture is built, before SetUp overwrites the live hooks, so that TearDown
    // can assign it back.
    SolveHooks savedSolveHooks_ = solve_hooks();
    void SetUp() override {
        g = Fake();
        SolveHooks& h = solve_hooks();
        h = SolveHooks();
        h.bb_print_switch = [] { return g.print; };
        h.bb_memory_limit_mb = [] { return g.limit; };
        h.bb_gap_tolerance = [] { return g.tol; };
        h.output_summary = [](kelvoResult*) { ++g.summaries; };
        h.memory_report = [](int64_t* v, int64_t* w, int64_t* p) {
            ++g.memoryCalls;
            *v = g.availVirtual;
            *w = g.workingSet;
            *p = g.availPhysical;
            return g.used;
        };
        reset_progress();
        set_solve_run_control_word(0);
        const double one = 1.0, zero = 0.0;
        set_objective_scaling(&one, &zero);
        record.setProblemInfo(2, 2, 1, 1, 5, 0, 0, 0, 0, 0, 0);
        current_result = &record;
    }
    void TearDown() override {
        // The record is a member of the fixture and dies with it, so the global pointer must not
        // outlast the test.
        current_result = nullptr;
        reset_progress();
        const double one = 1.0, zero = 0.0;
        set_objective_scaling(&one, &zero);
        set_solve_run_control_word(0);
        solve_hooks() = savedSolveHooks_;
    }
    std::string printed(int force, double incumbent, double bound, int llen) {
        testing::internal::CaptureStdout();
        // The fixed 7 and 3 come back in the output as #piv:7 and #prob:3.
        bb_progress(force, 7, incumbent, bound, 3, llen);
        return testing::internal::GetCapturedStdout();
    }
    int endReason() {
        int r = 0;
        // Putting the word back keeps this query from disturbing a later check of it.
        const int word = solve_run_control_word();
        get_bb_end_reason(&r);
        set_solve_run_control_word(word);
        return r;
    }

    kelvoResult record;
};

TEST_F(BbProgressTest, NothingToShowReturnsAtOnce) {
    g.print = 1;
    // An incumbent of 1e50 counts as none, and an open list of 0 gives no bound to show. Printing
    // is switched on, so the silence comes from the early return, which is taken before memory is
    // measured.
    EXPECT_EQ(printed(0, 1e50, 0.0, 0), "");
    EXPECT_EQ(g.memoryCalls, 0);
    EXPECT_EQ(g.summaries, 0);
    EXPECT_FALSE(record.hasMessage());
    EXPECT_TRUE(bb_progress_started());

    // forced, it reports
    EXPECT_NE(printed(1, 1e50, 0.0, 0), "");
    EXPECT_EQ(record.errorMessage, "分枝限定法による整数解の探索中");
    EXPECT_EQ(g.summaries, 1);
}

TEST_F(BbProgressTest, ProgressLineWithAndWithoutIncumbent) {
    g.print = 1;
    std::string first = printed(1, 1e50, 5.0, 4);
    // a blank line opens the display; no incumbent: no gap, 16 blanks
    EXPECT_EQ(first.rfind("\n    up:       1e+50 lo:           5 " + std::string(16, ' ') + " time:", 0), 0u)
        << first;
    // Used memory and working set come first, then available virtual and physical memory, all
    // turned from bytes into MB.
    EXPECT_NE(first.find("s" "mem(Mb)=50/40:avail(Mb)=3000/2000\n"), std::string::npos) << first;
    EXPECT_NE(first.find("\n" + std::string(53, ' ') + "llen:4 #prob:3 #piv:7\n"), std::string::npos);

    std::string second = printed(0, 12.0, 5.0, 4);
    // The number after # goes up with a better incumbent: 12 gives #1 here and 11 gives #2 below.
    // The gap is 12 - 5 = 7.
    EXPECT_EQ(second.rfind("#1  up:          12 lo:           5 gap:           7 time:", 0), 0u) << second;
    EXPECT_EQ(record.bbUpper, 12.0);
    EXPECT_EQ(record.bbLower, 5.0);
    EXPECT_EQ(record.gap, 7.0);
    EXPECT_EQ(record.partialProblemCount, 3);
    EXPECT_EQ(record.activeProblemCount, 4);
    EXPECT_EQ(record.memoryMb[0], 50);
    EXPECT_EQ(record.memoryMb[3], 2000);

    // nothing new within the minute: no line
    EXPECT_EQ(printed(0, 12.0, 5.0, 4), "");

    // an open list of 0 keeps the last bound and shows no gap
    std::string empty = printed(0, 11.0, 99.0, 0);
    // The bound of 99 passed with the empty list reaches neither the line nor the record. The
    // blanks keep the columns in place: "gap:" and its 12-character number take 16.
    EXPECT_EQ(empty.rfind("#2  up:          11                 " + std::string(16, ' ') + " time:", 0), 0u)
        << empty;
    EXPECT_EQ(record.bbLower, 5.0);
}

TEST_F(BbProgressTest, MaximisationSwapsTheColumns) {
    record.minimize = 0;
    g.print = 1;
    // This forced call uses up the opening blank line, so the next output starts with #1.
    printed(1, 1e50, 0.0, 0);
    std::string line = printed(0, 4.0, 9.0, 2);
    // When maximising, the incumbent 4 is the lower value and the bound 9 the upper one, so the
    // gap is 9 - 4 = 5. With an empty list it is then the up column that goes blank.
    EXPECT_EQ(line.rfind("#1  up:           9 lo:           4 gap:           5 time:", 0), 0u) << line;
    std::string noList = printed(0, 3.0, 9.0, 0);
    EXPECT_EQ(noList.rfind("#2                  lo:           3 " + std::string(16, ' '), 0), 0u) << noList;
}

TEST_F(BbProgressTest, IncumbentAndBoundAreUnscaled) {
    const double scale = 2.0, offset = 1.0;
    set_objective_scaling(&scale, &offset);
    bb_progress(1, 0, 10.0, 4.0, 1, 1);
    // Values are divided by the scale and then shifted: 10 / 2 + 1 = 6 and 4 / 2 + 1 = 3. The
    // offset cancels out of the gap.
    EXPECT_EQ(record.bbUpper, 6.0);
    EXPECT_EQ(record.bbLower, 3.0);
    EXPECT_EQ(record.gap, 3.0);
}

TEST_F(BbProgressTest, GapToleranceStopRule) {
    struct Case {
        double tol, incumbent, bound;
        bool stops;
    };
    const Case cases[] = {
        {0.0, 5.0, 5.0, true},    // a tolerance of 0 stops at a gap of exactly 0
        {0.0, 5.5, 5.0, false},
        {1.0, 5.5, 5.0, true},
        {0.5, 5.5, 5.0, false},   // the gap must be below the tolerance
        {-1.0, 5.0, 5.0, false},  // off
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "tol " << c.tol << " gap " << c.incumbent - c.bound);
        // Without the reset and the zeroed word, a stop from one case could show up in the next.
        reset_progress();
        set_solve_run_control_word(0);
        g.tol = c.tol;
        bb_progress(1, 0, c.incumbent, c.bound, 1, 1);
        EXPECT_EQ(solve_run_control_word(), c.stops ? 2 : 0);
        EXPECT_EQ(endReason(), c.stops ? 2 : -1);
    }
    // no incumbent, no gap, no stop
    reset_progress();
    set_solve_run_control_word(0);
    g.tol = 0.0;
    bb_progress(1, 0, 1e50, 5.0, 1, 1);
    EXPECT_EQ(solve_run_control_word(), 0);
}

TEST_F(BbProgressTest, MemoryStopRule) {
    struct Case {
        int limit;
        int64_t used, availPhysical;
        bool stops;
    };
    // A positive limit caps used memory in MB. A negative one ignores use and asks for that many
    // MB of available physical memory: -10 stops at 9 and goes on at 10. In the last case, 5001 MB
    // cut to 32 bits would read as 905 MB and miss the limit.
    const Case cases[] = {
        {100, 101 * kMiB, 2000 * kMiB, true},
        {100, 100 * kMiB, 2000 * kMiB, false},
        {-1, 5000 * kMiB, kMiB - 1, true},  // less than 1 MB available
        {-1, 5000 * kMiB, kMiB, false},
        {-10, 0, 9 * kMiB, true},
        {-10, 0, 10 * kMiB, false},
        {5000, int64_t(5001) * kMiB, 2000 * kMiB, true},  // beyond 2^32 bytes
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "limit " << c.limit << " used " << c.used);
        reset_progress();
        set_solve_run_control_word(0);
        g.limit = c.limit;
        g.used = c.used;
        g.availPhysical = c.availPhysical;
        // With no incumbent there is no gap, so a stop here can only come from the memory rule.
        bb_progress(1, 0, 1e50, 0.0, 1, 0);
        EXPECT_EQ(solve_run_control_word(), c.stops ? 2 : 0);
        EXPECT_EQ(endReason(), c.stops ? 1 : -1);
    }
}

TEST_F(BbProgressTest, ResetAndSampling) {
    bool reset = false;
    static bool* flag = &reset;
    solve_hooks().reset_bb_settings = [] { *flag = true; };
    bb_progress(1, 0, 3.0, 1.0, 1, 1);
    reset_progress();
    EXPECT_TRUE(reset);
    EXPECT_FALSE(bb_progress_started());

    const int a = 4, b = 5, c = 6;
    set_bb_node_sampling(&a, &b, &c);
    int x = 0, y = 0, z = 0;
    get_bb_node_sampling(&x, &y, &z);
    // Each value is a single digit, so two swapped arguments would change the 456.
    EXPECT_EQ(x * 100 + y * 10 + z, 456);
}

TEST(MemoryReport, PlatformCountersArePositiveBytes) {
    const SolveHooks saved = solve_hooks();
    // Default hooks leave memory_report to the platform's own counters. This test has no fixture,
    // so it restores the hooks itself; EXPECT carries on after a failure and still reaches that
    // line.
    solve_hooks() = SolveHooks();
    int64_t availVirtual = 0, workingSet = 0, availPhysical = 0;
    const int64_t used = memory_report(&availVirtual, &workingSet, &availPhysical);
    EXPECT_GT(used, 0);
    EXPECT_GT(workingSet, kMiB);  // a running test program holds more than 1 MB
    EXPECT_GT(availPhysical, 0);
    EXPECT_GT(availVirtual, 0);
    EXPECT_EQ(workingSet % 1024, 0);
    solve_hooks() = saved;
}

}  // namespace
