// The preprocessing of a solve.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "marvek_schedule_util.h"

namespace {

// Checks what preparing a problem leaves in the engine before any search: added constraints, error
// texts, groups, precedences, spans and storage sizes. Tests declare a small problem and call
// `prepare`, or call `preprocess` with 1 when the printed progress matters, and then read the
// engine's members. `errorOf` turns a std::runtime_error into its text so that messages can be
// compared, while other exceptions pass through and fail the test.
template <class F>
std::string errorOf(F&& f) {
    try {
        f();
    } catch (const std::runtime_error& e) {
        return e.what();
    }
    // A text of its own makes a missing error show up as a readable mismatch.
    return "(no error)";
}

TEST(MarvekPreprocess, SourceAndSinkOnly) {
    Engine g;
    // The flag is global and may still be set from an earlier run, so it is cleared to show that
    // this call sets it.
    marvekResultReady = 0;
    testing::internal::CaptureStdout();
    g.e.preprocess(1);
    // A complete run prints nine dots. The cycle test below expects only five, because preparation
    // stops there.
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "<preprocess begin>.........<preprocess end>\n<interation begin>\n");
    EXPECT_EQ(marvekResultReady, 1);
    ASSERT_EQ(g.e.getNumTemporals(), 1);
    EXPECT_EQ(g.e.getTemporalPredecessor(0), 0);
    EXPECT_EQ(g.e.getTemporalSuccessor(0), 1);
    EXPECT_EQ(g.e.getTemporalType(0), 3);
    EXPECT_EQ(g.e.getTemporalDelay(0), 0);
    // The capture starts before the engine is built, so its construction must be silent as well.
    testing::internal::CaptureStdout();
    Engine quiet;
    quiet.e.preprocess(0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

TEST(MarvekPreprocess, ActivityWithoutMode) {
    Engine g;
    g.activity("a2", {1});
    g.e.declareActivity("a3");
    // The error arises while activities are handled one after another, and the work done for a2 is
    // not rolled back. An engine that failed this way is left partly prepared.
    EXPECT_EQ(errorOf([&] { g.prepare(); }), "a3: no mode defined.");
    // a2 got its two constraints, a3 none.
    EXPECT_EQ(g.e.getNumTemporals(), 2);
}

TEST(MarvekPreprocess, PositiveCycleIsReportedAfterItsNodes) {
    Engine g;
    const int a = g.activity("a", {5});
    const int b = g.activity("b", {1});
    // b starts at least 2 after a completes, which is 5 + 2 = 7 after a starts, and the next
    // constraint wants a to start no earlier than b. Going round the cycle adds 7, so no start
    // times can satisfy both.
    g.e.addTemporal(a, b, 3, 2);
    g.e.addTemporal(b, a, 0, 0);
    testing::internal::CaptureStdout();
    // `errorOf` catches the exception, so control always comes back to end the capture below.
    const std::string error = errorOf([&] { g.e.preprocess(1); });
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(error, "positive cycle detected in the temporal scheduling network --- no feasible schedule.\n");
    const std::string head = "<preprocess begin>.....";
    // Only the beginning is compared exactly. The order of the node numbers after it is left open,
    // and just their count is checked.
    ASSERT_EQ(out.compare(0, head.size(), head), 0) << out;
    // Eight node numbers (four activities), each followed by a blank.
    int numbers = 0;
    for (char ch : out.substr(head.size())) numbers += ch == ' ';
    EXPECT_EQ(numbers, 8) << out;
    EXPECT_EQ(out.back(), '\n');
}

TEST(MarvekPreprocess, GroupsAndFollowers) {
    Engine g;
    const int a = g.activity("a", {3});
    const int b = g.activity("b", {3});
    const int c = g.activity("c", {2});
    const int d = g.activity("d", {2});
    // Together the two constraints let b start 2 to 4 after a starts. As a lasts 3, b may start
    // before a completes, so the two share a component and neither must precede the other.
    g.e.addTemporal(a, b, 0, 2);   // tied both ways
    g.e.addTemporal(b, a, 0, -4);
    g.e.addTemporal(c, d, 3, 0);   // a precedence
    g.prepare();
    EXPECT_EQ(g.e.component[static_cast<size_t>(a)], g.e.component[static_cast<size_t>(b)]);
    EXPECT_NE(g.e.component[static_cast<size_t>(c)], g.e.component[static_cast<size_t>(d)]);
    EXPECT_FALSE(g.e.mustPrecede[static_cast<size_t>(a)].test(b));
    EXPECT_FALSE(g.e.mustPrecede[static_cast<size_t>(b)].test(a));
    EXPECT_TRUE(g.e.mustPrecede[static_cast<size_t>(c)].test(d));
    EXPECT_FALSE(g.e.mustPrecede[static_cast<size_t>(d)].test(c));
    // Everything follows the source and precedes the sink.
    EXPECT_TRUE(g.e.mustPrecede[0].test(a));
    EXPECT_TRUE(g.e.mustPrecede[static_cast<size_t>(d)].test(1));
    // The group of a and b is one entry.
    const auto& group = g.e.groups[static_cast<size_t>(g.e.component[static_cast<size_t>(a)])];
    EXPECT_EQ(group, (std::vector<int>{a, b}));
}

TEST(MarvekPreprocess, DeadlineBindsToTheSource) {
    // Same activities with and without a deadline on a.
    Engine plain, bound;
    int a = 0, b = 0;
    for (Engine* g : {&plain, &bound}) {
        a = g->activity("a", {2});
        b = g->activity("b", {2});
    }
    // A negative delay towards the source acts as an upper limit: the source must lie no earlier
    // than 10 before the completion of a.
    bound.e.addTemporal(a, 0, 2, -10);  // a completes by 10
    plain.prepare();
    bound.prepare();
    // The deadline ties a to the source in both directions, yet the grouping must come out the
    // same as without it.
    EXPECT_EQ(plain.e.component, bound.e.component);
    EXPECT_EQ(plain.e.componentCount, bound.e.componentCount);
    const int ca = bound.e.component[static_cast<size_t>(a)], cb = bound.e.component[static_cast<size_t>(b)];
    ASSERT_NE(ca, cb);
    // Groups are ordered as (earlier, later) components; here a's comes first.
    ASSERT_LT(ca, cb);
    // No constraint links a and b directly. The plain engine has the same activities and lacks
    // this precedence, so it comes from the deadline alone.
    EXPECT_TRUE(bound.e.mustPrecede[static_cast<size_t>(a)].test(b));
    EXPECT_FALSE(plain.e.mustPrecede[static_cast<size_t>(a)].test(b));
    EXPECT_FALSE(bound.e.mustPrecede[static_cast<size_t>(b)].test(a));
}

TEST(MarvekPreprocess, SpansModeChoiceAndStorage) {
    Engine g;
    const int a = g.activity("a", {4, 2});
    const int b = g.activity("b", {3});
    const int unused = g.e.declareMode("unused", 5);
    g.e.setMaxNumsParallel(unused, 2, 1, 5);
    g.e.setMaxBreakDurations(unused, 1, 0, 5);
    const int nr = g.e.declareNonRenewable();
    g.e.setNonRenewableCapacity(nr, 3);
    g.e.addNonRenewableTerm(nr, 2, a, g.modeOf(a, 1));
    g.e.addNonRenewableTerm(nr, 4, b, g.modeOf(b, 0));
    g.prepare();
    const MarvekImpl::Mode& u = *g.e.modes.at(unused);
    // Duration 5 with up to two periods' work done in parallel needs at least 3 periods. A break
    // of up to 1 at each of the six points 0 to 5 gives at most 5 + 6 = 11.
    EXPECT_EQ(u.minSpan, 3);
    EXPECT_EQ(u.maxSpan, 11);
    // An activity's span covers all its modes, here of durations 4 and 2.
    EXPECT_EQ(g.e.activities.at(a)->minSpan, 2);
    EXPECT_EQ(g.e.activities.at(a)->maxSpan, 4);
    EXPECT_EQ(g.e.modeSelectionLimit, 5);  // source, sink, a twice, b
    ASSERT_NE(g.e.modeSelection, nullptr);
    EXPECT_EQ(g.e.modeSelection->getIterationLimit(), 5);
    // There is one variable per activity, source and sink included, and its domain is the set of
    // that activity's modes.
    EXPECT_EQ(g.e.modeSelection->getNumVariables(), 4);
    EXPECT_EQ(g.e.modeSelection->getDomainSize(a), 2);
    ASSERT_EQ(g.e.modeSelectionConstraints.size(), 1u);
    EXPECT_EQ(g.e.modeSelectionConstraints[0]->bound, 3);
    EXPECT_EQ(g.e.modeSelectionConstraints[0]->terms.size(), 2u);
    // One key per component is followed by two for each of the four activities, however many modes
    // they have.
    EXPECT_EQ(g.e.tabu.keyCount, g.e.componentCount + 2 * 4);
    EXPECT_EQ(g.e.tabu.entries.size(), static_cast<size_t>(g.e.componentCount + 8));
    EXPECT_EQ(g.e.tabu.moveCount(0), 0);
    for (const SolutionRecord& r : g.e.solutions) {
        EXPECT_EQ(r.next.size(), 5u);
        EXPECT_EQ(r.objective, INF);
    }
    EXPECT_EQ(g.e.resultIntervals.size(), 4u);
    // The mode repair honours the constraint: a's mode 1 (2) plus b (4) > 3.
    std::vector<int> values{0, 0, 1, 0};
    // The only mode of b already needs 4 of the 3 available, so no choice for a can repair it. A
    // returned count above the iteration limit is how `solve` reports failure.
    EXPECT_GT(g.e.modeSelection->solve(0, values, a), g.e.modeSelection->getIterationLimit());
}

TEST(MarvekPreprocess, StateUsersInIncreasingOrder) {
    Engine g;
    const int s = g.e.declareState("s");
    const int a = g.activity("a", {1, 1});
    const int b = g.activity("b", {1});
    const int c = g.activity("c", {1});
    g.e.setModeStateFrom(g.modeOf(c, 0), s, 0);
    g.e.setModeStateTo(g.modeOf(a, 0), s, 1);
    g.e.setModeStateTo(g.modeOf(a, 1), s, 1);
    g.prepare();
    // The use by c was declared first, but the list follows activity numbers. Both modes of a
    // change the state and a is listed once, while b does not touch the state and is left out.
    EXPECT_EQ(g.e.states.at(s)->changes, (std::vector<int>{a, c}));
    (void)b;
}

}  // namespace
