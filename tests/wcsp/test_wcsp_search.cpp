/*
 * Runs the tabu search on small models whose outcome can be worked out by hand, and checks its end
 * code, reports, printed trace and result table. A test usually installs a Recorder through
 * ScopedSeams, sets the global search parameters, attaches constraints to a RealWcsp and calls
 * solve while stdout is captured. Afterwards the Recorder holds the reports, polls and table rows
 * the search handed out, and the captured text shows how tries and passes went. Many models cannot
 * be satisfied, so that the search runs into the limit under test; others have a known best
 * assignment.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <regex>
#include <sstream>

#include "kelvo/solve_hooks.h"
#include "wcsp/wcsp_tabu.h"
#include "wcsp_fixtures.h"

using namespace wcsp_test;

namespace {

// A text that ends in a newline gives no empty last entry, because getline then has nothing left
// to read.
std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);) out.push_back(l);
    return out;
}

// The search resumes one character after a hit, so overlapping hits count as well.
size_t countOf(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t p = text.find(what); p != std::string::npos; p = text.find(what, p + 1)) ++n;
    return n;
}

// x0 must be 0 and 2 at once (hard, never satisfied); a soft row on x1.
void buildUnsatisfiable(RealWcsp& w) {
    // The hard penalty is 2 for whatever value x0 takes: 0 + 2 at x0 = 0, 1 + 1 at x0 = 1, 2 + 0
    // at x0 = 2. Tests can therefore expect exactly 2 without knowing where the search stopped.
    w.setVariables(2, {3, 3});
    new LinearFixture(&w, 1, WcspConstraint::Hard, {0}, LinearFixture::identity(1, 3),
                      LinearFixture::Eq, 0);
    new LinearFixture(&w, 1, WcspConstraint::Hard, {0}, LinearFixture::identity(1, 3),
                      LinearFixture::Eq, 2);
    new LinearFixture(&w, 3, WcspConstraint::Soft, {1}, LinearFixture::identity(1, 3),
                      LinearFixture::Eq, 1);
}

// Constant violation (hard or soft) and a soft lure that always offers
// moves of both variables, so every pass moves and nothing improves.
void buildStuck(RealWcsp& w, int stuckType) {
    w.setVariables(2, {2, 2});
    // Created first, so it becomes constraint 0 of w; the stop-request test relies on that
    // position when it casts w.constraints[0].
    auto* stuck = new ScriptedConstraint(&w, 1, stuckType, {0, 1});
    stuck->amount = 1;
    auto* lure = new ScriptedConstraint(&w, 1, WcspConstraint::Soft, {0, 1});
    // Both values of both variables are offered because a move to the present value is skipped:
    // whatever the assignment, one real move per variable is left.
    lure->moves = {{0, 0, -1}, {0, 1, -1}, {1, 0, -1}, {1, 1, -1}};
}

// Iterations of the progress reports (code 0, from the main loop).
std::vector<int> passReports(const Recorder& r) {
    // Code 0 is also used for progress during preprocessing, with iteration -1; the test on the
    // iteration number keeps those reports out.
    std::vector<int> its;
    for (const auto& rep : r.reports)
        if (rep.code == 0 && rep.iteration >= 0) its.push_back(rep.iteration);
    return its;
}

// Both ends are included: range(1, 10) has ten entries.
std::vector<int> range(int a, int b) {
    std::vector<int> v;
    for (int i = a; i <= b; ++i) v.push_back(i);
    return v;
}

}  // namespace

// No assignment reaches penalty zero, so each of the three tries runs its 30 iterations and none
// ends the series early. The printed seeds show where a try starts in the output.
TEST(WcspSearch, TriesUseConsecutiveSeedsAndKeepTheFirstEqualBest) {
    Recorder rec;
    ScopedSeams seams(rec);
    wcspRandomSeed = 0;
    wcspTryCount = 3;
    RealWcsp w;
    buildUnsatisfiable(w);
    w.setIterationLimit(30);
    testing::internal::CaptureStdout();
    ASSERT_EQ(w.solve(1), 0);
    std::string out = testing::internal::GetCapturedStdout();
    size_t s0 = out.find("# random seed = 0\n");
    size_t s1 = out.find("# random seed = 1\n");
    size_t s2 = out.find("# random seed = 2\n");
    ASSERT_NE(s0, std::string::npos);
    ASSERT_NE(s1, std::string::npos);
    ASSERT_NE(s2, std::string::npos);
    EXPECT_LT(s0, s1);
    EXPECT_LT(s1, s2);
    EXPECT_EQ(countOf(out, "# random seed = "), 3u);
    // The header "--- TryCount = 1 ---" with its newline is 21 characters long, so a hit at s0 -
    // 21 means that it stands directly before the seed line.
    EXPECT_EQ(out.find("--- TryCount = 1 ---\n# random seed = 0\n"), s0 - 21);
    // Seed 0 is stored as 1: the first two tries run alike.
    size_t t2 = out.find("--- TryCount = 2 ---\n");
    size_t t3 = out.find("--- TryCount = 3 ---\n");
    // The seed line is 18 characters long with its newline. Cutting it off, and stopping at the
    // next try header, leaves just the text of the search itself, which can then be compared
    // between tries.
    std::string try1 = out.substr(s0 + 18, t2 - (s0 + 18));
    std::string try2 = out.substr(s1 + 18, t3 - (s1 + 18));
    EXPECT_EQ(try1, try2);
    // Every try has key (2, 0, 0): only the first counts as a new best.
    EXPECT_EQ(wcspBestTrySeed, 0);
    EXPECT_EQ(rec.reports.back().code, 2);
    EXPECT_EQ(rec.reports.back().hard, 2.0);
    // The model has no semi-hard constraint, which is reported as -1 and not as 0.
    EXPECT_EQ(rec.reports.back().semiHard, -1.0);
}

namespace {
// Soft amount = value index of variable 0; reports no moves, so the greedy
// step leaves a random value and the tries differ.
class EchoConstraint : public ScriptedConstraint {
public:
    using ScriptedConstraint::ScriptedConstraint;
    // The amount is the value index itself, so with weight 1 the reported soft penalty tells which
    // of the 50 values the try drew.
    int64_t evaluate(const WcspSolution& s) override { return s.values[0]; }
    int64_t violation(const WcspSolution& s, int& value, int& bound, int& side) override {
        value = s.values[0];
        bound = 0;
        side = 1;
        return s.values[0];
    }
};

struct TryOutcome {
    int bestSeed;
    double soft;
};

// Runs the one-variable echo model for a number of tries from the given seed, and returns the
// recorded best seed with the soft penalty of the final report.
TryOutcome runEcho(int seed, int tries) {
    Recorder rec;
    ScopedSeams seams(rec);
    wcspRandomSeed = seed;
    wcspTryCount = tries;
    RealWcsp w;
    w.setVariables(1, {50});
    new EchoConstraint(&w, 1, WcspConstraint::Soft, {0});
    // With limit 0 no pass runs, so the start assignment of a try is also its result and depends
    // on the seed alone.
    w.setIterationLimit(0);
    testing::internal::CaptureStdout();
    w.solve(0);
    testing::internal::GetCapturedStdout();
    return {wcspBestTrySeed, rec.reports.back().soft};
}
}  // namespace

// Six single runs give the penalty of each seed, and one run of six tries must then choose among
// the same penalties. If the singles were 12, 7, 30, 7, 9, 20 for base 5, best would be 1 and the
// expected seed 6; the later 7 must not replace the first.
TEST(WcspSearch, BestTrySeedIsTheSeedOfTheFirstStrictlyBestTry) {
    for (int base : {5, 40, 1000}) {
        std::vector<double> single;
        for (int t = 0; t < 6; ++t) single.push_back(runEcho(base + t, 1).soft);
        size_t best = 0;
        for (size_t t = 1; t < single.size(); ++t)
            if (single[t] < single[best]) best = t;
        TryOutcome all = runEcho(base, 6);
        EXPECT_EQ(all.bestSeed, base + static_cast<int>(best)) << base;
        EXPECT_EQ(all.soft, single[best]) << base;
    }
}

// Iteration numbers are gathered from two sources, the progress reports and the "No neighbor"
// lines. Sorted together they must be exactly 1 to 10, so a pass that was skipped, counted twice
// or run beyond the limit would show.
TEST(WcspSearch, IterationLimitRunsPassesOneToLimit) {
    Recorder rec;
    ScopedSeams seams(rec);
    RealWcsp w;
    buildStuck(w, WcspConstraint::Hard);
    w.setIterationLimit(10);
    testing::internal::CaptureStdout();
    ASSERT_EQ(w.solve(0), 0);
    std::string out = testing::internal::GetCapturedStdout();
    // Each pass either moves (and reports) or finds no neighbour.
    std::vector<int> its = passReports(rec);
    for (const std::string& l : lines(out)) {
        std::smatch m;
        // A search and not a full match, since the line of the first pass can carry a leading dot,
        // as in ".1: No neighbor".
        if (std::regex_search(l, m, std::regex("(\\d+): No neighbor$"))) its.push_back(std::stoi(m[1]));
    }
    std::sort(its.begin(), its.end());
    EXPECT_EQ(its, range(1, 10));
    EXPECT_EQ(rec.reports.back().code, 2);
}

TEST(WcspSearch, IterationLimitMinusOneNeverStops) {
    Recorder rec;
    ScopedSeams seams(rec);
    // The clock moves on by one second per progress report, so the limit of 50 seconds is reached
    // after a fixed number of moving passes and without real waiting.
    rec.tickPerReport = 1.0;
    RealWcsp w;
    buildStuck(w, WcspConstraint::Hard);
    w.setIterationLimit(-1);
    w.setTimeLimit(50.0);
    testing::internal::CaptureStdout();
    ASSERT_EQ(w.solve(0), 0);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(rec.reports.back().code, 3);  // the time limit, not the iteration limit
}

TEST(WcspSearch, GreedyStartThatSatisfiesAllEndsAtOnce) {
    Recorder rec;
    ScopedSeams seams(rec);
    wcspTryCount = 3;
    RealWcsp w;
    w.setVariables(2, {2, 2});
    new LinearFixture(&w, 1, WcspConstraint::Hard, {0, 1}, LinearFixture::identity(2, 2),
                      LinearFixture::Eq, 1);
    testing::internal::CaptureStdout();
    ASSERT_EQ(w.solve(1), 0);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(countOf(out, "<iteration begin>"), 1u);
    EXPECT_EQ(countOf(out, "End Phase-I"), 0u);
    EXPECT_TRUE(passReports(rec).empty());
    EXPECT_EQ(rec.reports.back().code, 1);
    EXPECT_EQ(w.solution().values[0] + w.solution().values[1], 1);
    EXPECT_EQ(w.solution().hard, 0);
}

TEST(WcspSearch, CandidatesWithinTieTolerance) {
    RealWcsp w;
    w.setVariables(3, {2, 2, 2});
    WcspTabuList tabu(3, 1);
    tabu.resetAll(1);
    // The three entries stand for setting x0, x1 and x2 to 1. Their scores are written by hand, so
    // collectCandidates is tested without any constraint in the model.
    WcspValueEntry& a = w.valueEntries[0][1];
    WcspValueEntry& b = w.valueEntries[1][1];
    WcspValueEntry& c = w.valueEntries[2][1];
    a.score = -3.0;
    b.score = -2.5;
    c.score = -3.0;
    std::vector<WcspValueEntry*> list;
    // A score joins the list when it lies within the tolerance of the best so far, and restarts
    // the list when it is better by more than that. With tolerance 0, b first and then a, the -3.0
    // discards b. With 0.6 the gap of 0.5 is a tie, so a merely joins b and the returned score
    // depends on the order.
    struct Case {
        std::vector<WcspValueEntry*> order;
        double tol;
        std::vector<WcspValueEntry*> expected;
        double bestScore;
    } cases[] = {
        {{&a, &b, &c}, 0.0, {&a, &c}, -3.0},
        {{&b, &a, &c}, 0.0, {&a, &c}, -3.0},
        {{&a, &b, &c}, 0.6, {&a, &b, &c}, -3.0},
        {{&b, &a, &c}, 0.6, {&b, &a, &c}, -2.5},  // bestScore stays at the first
    };
    for (const Case& k : cases) {
        w.improvingMoves = k.order;
        w.setTieTolerance(k.tol);
        // The same list is passed in for all the cases, so the comparison also checks that entries
        // of the previous call are gone.
        double bs = w.collectCandidates(tabu, list);
        EXPECT_EQ(list, k.expected);
        EXPECT_EQ(bs, k.bestScore);
    }
    // A move to the present value and a tabu move are skipped.
    w.improvingMoves = {&a, &b, &c};
    w.setTieTolerance(0.0);
    // With x0 now at 1, a leads to the present value, and the move recorded for x2 makes c tabu.
    // That leaves b, although its score is the weakest of the three.
    w.current.values[0] = 1;
    tabu.recordMove(2, 0.0, 1.0, 1, false);
    EXPECT_EQ(w.collectCandidates(tabu, list), -2.5);
    EXPECT_EQ(list, std::vector<WcspValueEntry*>{&b});
}


// Preprocessing polls once per constraint, so the single constraint accounts for the one poll. The
// passes themselves offer no move, print their line and still count towards the limit of 3.
TEST(WcspSearch, NoNeighborLinesAndTabuReset) {
    Recorder rec;
    ScopedSeams seams(rec);
    RealWcsp w;
    w.setVariables(1, {2});
    auto* c = new ScriptedConstraint(&w, 1, WcspConstraint::Hard, {0});
    c->amount = 1;  // violated, no move offered
    w.setIterationLimit(3);
    testing::internal::CaptureStdout();
    ASSERT_EQ(w.solve(0), 0);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out, ".1: No neighbor\n2: No neighbor\n3: No neighbor\n");
    EXPECT_TRUE(passReports(rec).empty());
    EXPECT_EQ(rec.reports.back().code, 2);
    EXPECT_EQ(rec.polls, 1);  // preprocessing only: no poll in a pass without a move
}

// A stop has two outcomes. During preprocessing solve returns 30 and reports nothing, as there is
// no assignment yet; during the search it returns 0 and ends with code 4, keeping the best found
// so far.
TEST(WcspSearch, StopRequestDuringPreprocessingAndSearch) {
    Recorder rec;
    ScopedSeams seams(rec);
    wcspTryCount = 3;
    RealWcsp w;
    buildStuck(w, WcspConstraint::Hard);
    auto* first = static_cast<ScriptedConstraint*>(w.constraints[0]->constraint);
    rec.stopAfterPolls = 0;
    EXPECT_EQ(w.solve(0), 30);
    EXPECT_EQ(w.preprocessedCount, 0);
    EXPECT_TRUE(rec.reports.empty());

    // Polls 0 and 1 belong to preprocessing; the first poll of the search stops.
    rec.polls = 0;
    // The poll counter was put back to 0, so this counts from the start of the second solve: two
    // polls pass, one for each constraint, and the third one stops.
    rec.stopAfterPolls = 2;
    testing::internal::CaptureStdout();
    EXPECT_EQ(w.solve(1), 0);
    std::string out = testing::internal::GetCapturedStdout();
    // The counter covers both solves: the first was stopped after it had reached this constraint,
    // and the second starts preprocessing over again.
    EXPECT_EQ(first->preprocessCalls, 2);
    EXPECT_EQ(w.preprocessedCount, 2);
    EXPECT_EQ(countOf(out, "<iteration begin>"), 1u);  // no further try
    EXPECT_EQ(passReports(rec), std::vector<int>{1});
    EXPECT_EQ(rec.reports.back().code, 4);
}

TEST(WcspSearch, PhaseOneEndsInThePassAfterHardReachesZero) {
    // The hard constraint is satisfied from iteration 4 on.
    class Timed : public ScriptedConstraint {
    public:
        using ScriptedConstraint::ScriptedConstraint;
        // The result depends on the iteration stored in the solution and not on the values, so no
        // choice of moves can satisfy the constraint sooner.
        int64_t evaluate(const WcspSolution& s) override { return s.iteration >= 4 ? 0 : 1; }
    };
    Recorder rec;
    ScopedSeams seams(rec);
    rec.tickPerReport = 0.25;
    RealWcsp w;
    w.setVariables(2, {2, 2});
    new Timed(&w, 1, WcspConstraint::Hard, {0, 1});
    auto* lure = new ScriptedConstraint(&w, 1, WcspConstraint::Soft, {0, 1});
    lure->moves = {{0, 0, -1}, {0, 1, -1}, {1, 0, -1}, {1, 1, -1}};
    auto* stuck = new ScriptedConstraint(&w, 2, WcspConstraint::Soft, {});
    // With weight 2 and amount 1 this keeps the soft penalty at 2. Without it the search would end
    // as fully satisfied once the hard penalty is zero, and the "0/2" below could not appear.
    stuck->amount = 1;
    w.setIterationLimit(8);
    testing::internal::CaptureStdout();
    ASSERT_EQ(w.solve(1), 0);
    std::string out = testing::internal::GetCapturedStdout();
    std::vector<std::string> ls = lines(out);
    auto it = std::find(ls.begin(), ls.end(), "--- End Phase-I iteration ---");
    ASSERT_NE(it, ls.end()) << out;
    ASSERT_NE(it, ls.begin());
    // The pattern must match the whole line. The iteration is left open from 4 upwards because the
    // hard constraint cannot be satisfied before that.
    EXPECT_THAT(*(it - 1), testing::MatchesRegex(
        "\\(hard/soft\\) penalty= 0/2, time= [0-9]+\\.[0-9][0-9]\\(s\\), iteration= [4-9]"));
    EXPECT_EQ(countOf(out, "--- End Phase-I iteration ---"), 1u);
}

TEST(WcspSearch, TimeRulesEndTheSearch) {
    // The clock advances one second with every progress report, that is with
    // every pass that moves: the number of such passes measures the time.
    struct Case {
        int stuckType;
        double timeLimit;
        int phaseOneMaxtime, phaseTwoMaxInterval;
        size_t movePasses;
        int status;
        bool resetLine;
    } cases[] = {
        {WcspConstraint::Hard, 5.0, -1, -1, 5, 3, false},
        {WcspConstraint::Hard, 600.0, 6, -1, 6, 6, false},
        {WcspConstraint::Soft, 5.0, 6, -1, 5, 3, true},  // clock restarted at Phase I's end
        // Phase II from the start: the interval counts from -1.0.
        {WcspConstraint::Soft, 600.0, -1, 7, 6, 7, false},
        // Interval counted from the clock restart (0.0).
        {WcspConstraint::Soft, 600.0, 6, 5, 5, 7, true},
    };
    for (const Case& k : cases) {
        Recorder rec;
        ScopedSeams seams(rec);
        rec.tickPerReport = 1.0;
        wcspPhaseOneMaxtime = k.phaseOneMaxtime;
        wcspPhaseTwoMaxInterval = k.phaseTwoMaxInterval;
        RealWcsp w;
        buildStuck(w, k.stuckType);
        w.setTimeLimit(k.timeLimit);
        w.setIterationLimit(1000);  // a safety net: the test fails, not hangs
        testing::internal::CaptureStdout();
        ASSERT_EQ(w.solve(0), 0);
        std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(passReports(rec).size(), k.movePasses) << k.status;
        EXPECT_EQ(rec.reports.back().code, k.status);
        EXPECT_EQ(countOf(out, "--- reset time (wcspPhaseOneMaxtime = 6)---\n"), k.resetLine ? 1u : 0u);
    }
}

TEST(WcspSearch, ObjectiveValueGoesWithTheBest) {
    Recorder rec;
    ScopedSeams seams(rec);
    RealWcsp w;
    w.setVariables(3, {4, 4, 4});
    // The three variables must differ, so the cheapest assignment gives the smallest value to the
    // largest coefficient: 2 * 1 + 2 + 3 * 0 = 4.
    new AllDiffFixture(&w, 1, WcspConstraint::Hard, {0, 1, 2});
    // Objective row: 2 x0 + x1 + 3 x2 <= 0, soft.
    new LinearFixture(&w, 1, WcspConstraint::Soft, {0, 1, 2},
                      {{0, 2, 4, 6}, {0, 1, 2, 3}, {0, 3, 6, 9}}, LinearFixture::Le, 0);
    // The index of the constraint whose value is reported as the objective, here the second one
    // created. With bound 0 and weight 1 its value equals the soft penalty, which makes the two
    // comparable in the reports.
    rec.objective = 1;
    w.setIterationLimit(200);
    testing::internal::CaptureStdout();
    ASSERT_EQ(w.solve(0), 0);
    testing::internal::GetCapturedStdout();
    const auto& v = w.solution().values;
    const double value = 2 * v[0] + v[1] + 3 * v[2];
    EXPECT_EQ(rec.reports.back().objective, value);
    EXPECT_EQ(rec.reports.back().soft, value);
    EXPECT_EQ(value, 4.0);  // the optimum: x2 = 0, x0 = 1, x1 = 2
    for (const auto& r : rec.reports) {
        if (r.code == 0 && r.iteration > 0) {
            EXPECT_EQ(r.objective, r.soft);
        }
    }
}

// Four different values out of 0 to 7 add up to at most 7 + 6 + 5 + 4 = 22, so the soft row asking
// for 25 cannot hold together with the hard one. No try can end early, and there is a long trace
// to compare.
TEST(WcspSearch, OneSeedGivesOneRun) {
    auto run = [](std::string& out, std::vector<Recorder::Report>& reports) {
        Recorder rec;
        ScopedSeams seams(rec);
        wcspRandomSeed = 17;
        wcspTryCount = 2;
        RealWcsp w;
        w.setVariables(8, std::vector<int>(8, 8));
        new AllDiffFixture(&w, 1, WcspConstraint::Hard, {0, 1, 2, 3, 4, 5, 6, 7});
        new LinearFixture(&w, 2, WcspConstraint::Soft, {0, 1, 2, 3},
                          LinearFixture::identity(4, 8), LinearFixture::Ge, 25);
        new LinearFixture(&w, 1, WcspConstraint::SemiHard, {4, 5}, LinearFixture::identity(2, 8),
                          LinearFixture::Le, 3);
        w.setIterationLimit(300);
        w.setTraceInterval(7);
        w.setPrintLevel(3);
        testing::internal::CaptureStdout();
        w.solve(1);
        out = testing::internal::GetCapturedStdout();
        reports = rec.reports;
        return w.solution().values;
    };
    std::string out1, out2;
    std::vector<Recorder::Report> r1, r2;
    std::vector<int> v1 = run(out1, r1);
    std::vector<int> v2 = run(out2, r2);
    EXPECT_EQ(v1, v2);
    EXPECT_EQ(out1, out2);
    ASSERT_EQ(r1.size(), r2.size());
    for (size_t i = 0; i < r1.size(); ++i) {
        EXPECT_EQ(r1[i].code, r2[i].code);
        EXPECT_EQ(r1[i].soft, r2[i].soft);
        EXPECT_EQ(r1[i].iteration, r2[i].iteration);
    }
    // Makes sure that the equal outputs above really contain trace lines and are not just two
    // nearly empty texts.
    EXPECT_GT(countOf(out1, "(s), "), 10u);
}

TEST(WcspSearch, AllDifferentPlusLinearRowIsSolvedFromEverySeed) {
    for (int seed = 1; seed <= 20; ++seed) {
        Recorder rec;
        ScopedSeams seams(rec);
        wcspRandomSeed = seed;
        RealWcsp w;
        w.setVariables(6, std::vector<int>(6, 6));
        new AllDiffFixture(&w, 1, WcspConstraint::Hard, {0, 1, 2, 3, 4, 5});
        // sum k x_k <= 20 holds only for x_k = 5 - k among the permutations.
        std::vector<std::vector<int64_t>> coefs;
        for (int k = 0; k < 6; ++k) {
            coefs.emplace_back();
            // Entry t of row k is the contribution of x_k = t, so row 3 reads 0, 3, 6, 9, 12, 15.
            // The best permutation costs 0 + 4 + 6 + 6 + 4 + 0 = 20, exactly the bound.
            for (int t = 0; t < 6; ++t) coefs.back().push_back(k * t);
        }
        new LinearFixture(&w, 1, WcspConstraint::Hard, {0, 1, 2, 3, 4, 5}, coefs,
                          LinearFixture::Le, 20);
        w.setIterationLimit(100000);
        testing::internal::CaptureStdout();
        ASSERT_EQ(w.solve(0), 0);
        testing::internal::GetCapturedStdout();
        EXPECT_EQ(rec.reports.back().code, 1) << "seed " << seed;
        EXPECT_EQ(w.solution().values, (std::vector<int>{5, 4, 3, 2, 1, 0})) << "seed " << seed;
        EXPECT_EQ(w.solution().hard, 0);
    }
}

TEST(WcspSearch, NumericalFailureWithoutEarlierBestReturns7) {
    // Scores that overflow to infinity leave the greedy step without a
    // finite score.
    Recorder rec;
    ScopedSeams seams(rec);
    RealWcsp w;
    w.setVariables(1, {2});
    auto* c = new ScriptedConstraint(&w, 1, WcspConstraint::Soft, {0});
    // A weight of 1e308 times a move amount of 2 exceeds the largest double, about 1.8e308, so
    // both values of the variable score infinity.
    c->weight = 1e308;
    c->moves = {{0, 0, 2}, {0, 1, 2}};
    auto* stuck = new ScriptedConstraint(&w, 1, WcspConstraint::Hard, {0});
    stuck->amount = 1;
    // A marker from before the solve: it is still there afterwards only if the search has left the
    // table alone.
    rec.table.setCell(0, "X", "old");
    w.setIterationLimit(5);
    testing::internal::CaptureStdout();
    EXPECT_EQ(w.solve(0), 7);
    testing::internal::GetCapturedStdout();
    for (const auto& r : rec.reports) EXPECT_EQ(r.code, 0);  // no final report
    EXPECT_TRUE(rec.table.cell(0, "X"));  // no result table
}

// A first run with one try counts the evaluations a healthy try needs. The second run turns the
// constraint bad after that number, so the failure falls into a later try, when a best assignment
// already exists. The result is then 0 with end code 5, not 7.
TEST(WcspSearch, NumericalFailureAfterAGoodTryReportsThatTry) {
    // Constraint that turns bad after a given number of evaluations.
    class Souring : public ScriptedConstraint {
    public:
        using ScriptedConstraint::ScriptedConstraint;
        int64_t evaluate(const WcspSolution& s) override {
            ++calls;
            if (sourAfter >= 0 && calls > sourAfter) {
                // Adds 2 to both values of the variable, so no finite score is left to choose. A
                // negative sourAfter means that this does not happen.
                host->addCoefficient(index, 0, 0, 2);
                host->addCoefficient(index, 0, 1, 2);
            }
            (void)s;
            return 0;
        }
        int calls = 0;
        int sourAfter = -1;
    };
    auto build = [](RealWcsp& w) {
        w.setVariables(1, {2});
        auto* c = new Souring(&w, 1, WcspConstraint::Soft, {0});
        c->weight = 1e308;
        auto* stuck = new ScriptedConstraint(&w, 1, WcspConstraint::Hard, {0});
        stuck->amount = 1;
        w.setIterationLimit(5);
        return c;
    };
    int callsInFirstTry;
    {
        // The block ends the first recorder and its seams before the second pair is set up.
        Recorder rec;
        ScopedSeams seams(rec);
        RealWcsp w;
        Souring* c = build(w);
        testing::internal::CaptureStdout();
        ASSERT_EQ(w.solve(0), 0);
        testing::internal::GetCapturedStdout();
        callsInFirstTry = c->calls;
    }
    Recorder rec;
    ScopedSeams seams(rec);
    wcspTryCount = 3;
    wcspRandomSeed = 1;
    RealWcsp w;
    Souring* c = build(w);
    c->sourAfter = callsInFirstTry;
    testing::internal::CaptureStdout();
    EXPECT_EQ(w.solve(1), 0);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(countOf(out, "<iteration begin>"), 2u);  // the failing try ends the tries
    EXPECT_EQ(rec.reports.back().code, 5);
    EXPECT_EQ(rec.reports.back().hard, 1.0);
    // Seed 1 belongs to the first try, the one that finished; the failing second try must not take
    // its place.
    EXPECT_EQ(wcspBestTrySeed, 1);
    EXPECT_FALSE(rec.table.isEmpty());
}

// The vector {2, 2} is a valid assignment for this model, yet passing it must leave the printed
// run unchanged to the last character.
TEST(WcspSearch, StartVectorIsNotRead) {
    auto run = [](bool withStart) {
        Recorder rec;
        ScopedSeams seams(rec);
        RealWcsp w;
        buildUnsatisfiable(w);
        w.setIterationLimit(20);
        testing::internal::CaptureStdout();
        if (withStart)
            w.solve(1, {2, 2});
        else
            w.solve(1);
        return testing::internal::GetCapturedStdout();
    };
    EXPECT_EQ(run(true), run(false));
}

// Both preprocessing polls are accounted for by the two constraints, so the passes add none even
// though they do move. The poll of the search goes with the weighting step.
TEST(WcspSearch, WeightingOffNeitherWeightsNorPolls) {
    Recorder rec;
    ScopedSeams seams(rec);
    RealWcsp w;
    buildStuck(w, WcspConstraint::Hard);
    w.setWeighting(false);
    w.setIterationLimit(40);
    w.setPrintLevel(2);
    testing::internal::CaptureStdout();
    ASSERT_EQ(w.solve(0), 0);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(countOf(out, "#phases= "), 0u);
    EXPECT_EQ(rec.polls, 2);  // preprocessing only
    // The entry holds the working weight that the search may raise, the constraint its given one;
    // with weighting off they stay equal.
    for (auto& e : w.constraints) EXPECT_EQ(e->weight, e->constraint->weight);
    EXPECT_EQ(rec.reports.back().code, 2);
}

TEST(WcspSearch, TryCountBelowOneRunsOneTry) {
    Recorder rec;
    ScopedSeams seams(rec);
    wcspTryCount = 0;
    RealWcsp w;
    buildUnsatisfiable(w);
    w.setIterationLimit(5);
    testing::internal::CaptureStdout();
    ASSERT_EQ(w.solve(1), 0);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(countOf(out, "<iteration begin>"), 1u);
    EXPECT_EQ(countOf(out, "--- TryCount"), 0u);
    EXPECT_EQ(rec.reports.back().code, 2);
    // A count of 0 must still leave a complete assignment behind, one value for each of the two
    // variables.
    EXPECT_EQ(w.solution().values.size(), 2u);
}

TEST(WcspSearch, DefaultServicesRunASearch) {
    // The run clock, no stop request, no report and the stand-in table.
    RealWcsp w;
    buildUnsatisfiable(w);
    w.setIterationLimit(20);
    w.setTimeLimit(60.0);
    testing::internal::CaptureStdout();
    EXPECT_EQ(w.solve(0), 0);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(w.solution().hard, 2);
    EXPECT_EQ(w.solution().soft, 0);
    TableWriter* table = wcsp_seams().outputTable();
    EXPECT_EQ(table, wcsp_default_seams().outputTable());
    // The violated hard rows of x0 carry the two units of the hard penalty.
    ASSERT_GE(table->rowCount(), 1);
    // The amounts are added up because the number of rows depends on x0: at 1 both hard rows are
    // listed with 1 each, at 0 or 2 a single row is listed with 2.
    int amount = 0;
    for (int r = 0; r < table->rowCount(); ++r) {
        EXPECT_EQ(*table->cell(r, "TYPE"), "HARD");
        EXPECT_EQ(*table->cell(r, "NAME"), "");
        amount += std::stoi(*table->cell(r, "AMOUNT"));
    }
    EXPECT_EQ(amount, 2);
    EXPECT_GE(w.solution().time, 0.0);
}

// The result table lists exactly the constraints violated at the best
// assignment, with their amounts, also when the search ends elsewhere; rows
// that are satisfied and untouched since the best are not evaluated again.
TEST(WcspSearch, ResultTableHoldsTheViolationsOfTheBest) {
    class Counted : public LinearFixture {
    public:
        using LinearFixture::LinearFixture;
        int64_t violation(const WcspSolution& s, int& value, int& bound, int& side) override {
            ++calls;
            return LinearFixture::violation(s, value, bound, side);
        }
        int calls = 0;
    };
    int callsInSolve = 0, rowsInAll = 0, endedElsewhere = 0;
    for (int seed = 1; seed <= 6; ++seed) {
        Recorder rec;
        ScopedSeams seams(rec);
        wcspRandomSeed = seed;
        RealWcsp w;
        const int n = 6;
        w.setVariables(n, std::vector<int>(n, 3));
        std::vector<Counted*> rows;
        // x0 can be neither 0 nor 2 and be 1 only against a soft row: no
        // assignment is free of penalty, so the search runs to its limit.
        rows.push_back(new Counted(&w, 1, WcspConstraint::Hard, {0}, LinearFixture::identity(1, 3),
                                   LinearFixture::Ge, 1));
        rows.push_back(new Counted(&w, 1, WcspConstraint::Hard, {0}, LinearFixture::identity(1, 3),
                                   LinearFixture::Le, 1));
        rows.push_back(new Counted(&w, 2, WcspConstraint::Soft, {0}, LinearFixture::identity(1, 3),
                                   LinearFixture::Eq, 0));
        // Adds the ten pairs among x1 to x5, soft where i + j is odd and hard where it is even.
        // With the three rows on x0 that makes 13 rows per seed.
        for (int i = 1; i < n; ++i)
            for (int j = i + 1; j < n; ++j)
                rows.push_back(new Counted(&w, 1, (i + j) % 2 ? WcspConstraint::Soft : WcspConstraint::Hard,
                                           {i, j}, LinearFixture::identity(2, 3), LinearFixture::Le, 2));
        w.setIterationLimit(30);
        testing::internal::CaptureStdout();
        ASSERT_EQ(w.solve(0), 0);
        testing::internal::GetCapturedStdout();
        // Must come before the loop that builds the expected list, since that loop calls violation
        // on the same objects and would raise the counters.
        for (Counted* r : rows) callsInSolve += r->calls;
        rowsInAll += static_cast<int>(rows.size());
        const WcspSolution& best = w.solution();
        // A best from before the last iteration means the search went on without improving on it,
        // the case in which current and best assignment can differ.
        if (best.iteration < 30) ++endedElsewhere;

        // Type by type, ascending within a type.
        std::vector<std::pair<int, int64_t>> expected;
        // The outer loop over the type produces the order of the table, and the inner one keeps
        // the constraint index ascending. The position in rows equals that index because the
        // constraints were created in this order.
        for (int type = 0; type < 3; ++type)
            for (size_t c = 0; c < rows.size(); ++c) {
                int value = 0, bound = 0, side = 0;
                const int64_t a = rows[c]->violation(best, value, bound, side);
                if (rows[c]->type == type && a != 0) expected.emplace_back(static_cast<int>(c), a);
            }
        ASSERT_EQ(rec.table.rowCount(), static_cast<int>(expected.size())) << "seed " << seed;
        for (int r = 0; r < rec.table.rowCount(); ++r) {
            EXPECT_EQ(*rec.table.cell(r, "_2"), std::to_string(expected[r].first)) << "seed " << seed;
            EXPECT_EQ(*rec.table.cell(r, "AMOUNT"), std::to_string(expected[r].second)) << "seed " << seed;
        }
    }
    EXPECT_GT(endedElsewhere, 0);  // some searches moved on from their best
    // Over six seeds there are 78 rows. Fewer calls than that show that the search did not ask
    // every row for its violation when it filled the table.
    EXPECT_LT(callsInSolve, rowsInAll);
}

// The seed of a try is the start seed plus the try number, and the sum returns to 0 at 2147483647.
// The three tries thus use 2147483646, 0 and 1 and stay within the int range.
TEST(WcspSearch, SeedsAtTheTopOfTheIntRangeWrap) {
    Recorder rec;
    ScopedSeams seams(rec);
    wcspRandomSeed = 2147483646;
    wcspTryCount = 3;
    RealWcsp w;
    buildUnsatisfiable(w);
    w.setIterationLimit(3);
    testing::internal::CaptureStdout();
    ASSERT_EQ(w.solve(1), 0);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("# random seed = 2147483646\n"), std::string::npos);
    EXPECT_NE(out.find("# random seed = 0\n"), std::string::npos);  // 2^31 - 1 wrapped
    EXPECT_NE(out.find("# random seed = 1\n"), std::string::npos);  // 2^31 wrapped
}

// No seams are installed here, so the poll reads the real control word, and a value of 2 stops the
// solve at its first poll.
TEST(WcspSearch, DefaultStopPollReadsTheRunControlWord) {
    RealWcsp w;
    buildUnsatisfiable(w);
    set_solve_run_control_word(2);
    const int result = w.solve(0);
    // The word is global and is put back before the checks, so that later solves are not stopped
    // by it.
    set_solve_run_control_word(0);
    EXPECT_EQ(result, 30);
    EXPECT_EQ(w.preprocessedCount, 0);
}
