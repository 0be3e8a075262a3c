// The adaptive tabu list of the Marvek engine's searches.
#include <gtest/gtest.h>

#include <climits>
#include <string>

#include "marvek/tabu_list.h"

namespace {

// Exercises the tabu list on its own, without a schedule. `update` records a move under a key,
// moves the step counter on and may change the tenure, and `isTabu` then judges a proposed move
// against the recorded one. Some tests set `step` by hand to reach a certain point of a tabu
// period. This helper runs a traced `update` and returns its text, which names the rule that
// changed the tenure.
std::string tracedUpdate(TabuList& t, int key, int64_t value, int64_t change, int extra) {
    testing::internal::CaptureStdout();
    t.update(key, value, change, extra, true);
    return testing::internal::GetCapturedStdout();
}

TEST(MarvekTabu, NeverMovedKeyIsNeverTabu) {
    TabuList t(4, 3);
    EXPECT_EQ(t.step, 0);
    EXPECT_EQ(t.mark, 0);
    EXPECT_EQ(t.freshMoves, 0);
    // Step 0 and steps beyond the int range are both tried, because an unused entry must not look
    // like a running tabu period at either end.
    for (int64_t step : {int64_t{0}, int64_t{INT_MAX}, int64_t{1} << 40}) {
        t.step = step;
        EXPECT_FALSE(t.isTabu(2, 0, -1073741823));
        EXPECT_FALSE(t.isTabu(2, 100, 5));
    }
    EXPECT_EQ(t.moveCount(2), 0);
}

TEST(MarvekTabu, TenureOneKeepsAKeyTabuForOneStepAlsoPastTwoToThe31) {
    for (int64_t start : {int64_t{0}, int64_t{INT_MAX} - 1, int64_t{INT_MAX} + 5}) {
        TabuList t(10, 1);
        t.step = start;
        // `step` and `mark` are moved together, so the list looks as if it had just begun at this
        // step.
        t.mark = start;
        t.update(3, 7, -1, 0, false);
        // From step 0 the key is tabu at 1 and free at 2. The second start crosses INT_MAX within
        // these steps, so a 32-bit step or expiry would break the comparison.
        ASSERT_EQ(t.step, start + 1);
        EXPECT_TRUE(t.isTabu(3, 8, 1)) << start;
        t.step += 1;
        EXPECT_FALSE(t.isTabu(3, 8, 1)) << start;
        EXPECT_EQ(t.moveCount(3), 1);
    }
}

TEST(MarvekTabu, RepeatedKeysRaiseTheTenure) {
    TabuList t(10, 1);
    const int A = 4, B = 7;
    t.update(A, 10, -1, 0, false);
    t.update(B, 9, -1, 0, false);
    t.update(A, 8, -1, 0, false);
    EXPECT_EQ(t.freshMoves, 3);
    t.update(B, 7, -1, 0, false);
    EXPECT_EQ(t.freshMoves, 3);
    EXPECT_EQ(t.step, 4);
    // The trace shows the tenure before the change, so it prints 1 although the tenure is 2
    // afterwards.
    EXPECT_EQ(tracedUpdate(t, A, 6, -1, 0), ": t=1, <4>(3/10) [increase]");
    EXPECT_EQ(t.tenure, 2);
    EXPECT_EQ(t.mark, 6);
    EXPECT_EQ(t.freshMoves, 0);
    // The step jumps from 4 to 7, past the expiry 6 that A has just received, so the longer tenure
    // begins with neither key tabu. The move counts are kept.
    EXPECT_EQ(t.step, 7);
    EXPECT_EQ(t.entries[A].expiry, 6);
    EXPECT_EQ(t.moveCount(A), 3);
    EXPECT_EQ(t.moveCount(B), 2);
}

TEST(MarvekTabu, EveryKeyMovedResetsWithoutIncrease) {
    TabuList t(2, 3);
    t.update(0, 5, -1, 0, false);
    // The second distinct key makes every key fresh: reset.
    EXPECT_EQ(tracedUpdate(t, 1, 4, -1, 0), ": t=3, <1>(2/2) [reset all]");
    // A reset drops the tenure straight to 1, whereas aspiration takes off only one.
    EXPECT_EQ(t.tenure, 1);
    EXPECT_EQ(t.mark, 3);
    EXPECT_EQ(t.freshMoves, 0);
    EXPECT_EQ(t.step, 4);

    // The same key twice: the reset comes first, so the update cannot also
    // take the increase.
    TabuList u(2, 1);
    u.update(0, 5, -1, 0, false);
    EXPECT_EQ(tracedUpdate(u, 0, 4, -1, 0), ": t=1, <0>(2/2) [reset all]");
    EXPECT_EQ(u.tenure, 1);
    EXPECT_EQ(u.step, 4);
}

TEST(MarvekTabu, AspirationLowersTheTenureNeverBelowOne) {
    TabuList t(10, 3);
    t.update(1, 10, -1, 0, false);
    // Equalling the recorded 10 is not enough. The update below passes with 9, so it counts as an
    // aspiration and shortens the tenure from 3 to 2.
    ASSERT_TRUE(t.isTabu(1, 10, -1));
    EXPECT_EQ(tracedUpdate(t, 1, 9, -1, 0), ": t=3, <1>(2/10) [aspiration]");
    EXPECT_EQ(t.tenure, 2);

    TabuList u(10, 1);
    u.update(1, 10, -1, 0, false);
    EXPECT_EQ(tracedUpdate(u, 1, 9, -1, 0), ": t=1, <1>(2/10) [aspiration]");
    // The aspiration is still reported in the trace, but the tenure has 1 as its floor.
    EXPECT_EQ(u.tenure, 1);
}

TEST(MarvekTabu, ExtraTenureLengthensOneKey) {
    TabuList t(10, 1);
    t.update(2, 10, -1, 2, false);  // tabu through step 0 + 2 + 1
    t.step = 3;
    EXPECT_TRUE(t.isTabu(2, 10, 1));
    t.step = 4;
    EXPECT_FALSE(t.isTabu(2, 10, 1));
}

TEST(MarvekTabu, WithinThePeriodOnlyAStrictImprovementPasses) {
    struct Case {
        int64_t recordedValue, recordedChange, value, change;
        bool tabu;
    };
    // To pass, the value must lie below the recorded one, the change must be negative and the
    // recorded change must not be positive. With 5 and -1 recorded, value 4 with change -1 passes,
    // but value 5 or change 0 does not.
    const Case cases[] = {
        // The pre-test of the schedule search: value 0, smallest change.
        {5, 0, 0, -1073741823, false},
        {5, -2, 0, -1073741823, false},
        {0, -2, 0, -1073741823, true},  // recorded value not positive
        {5, 1, 0, -1073741823, true},   // last move made things worse
        {5, -1, 5, -1, true},           // no strict improvement
        {5, -1, 4, 0, true},            // change not negative
        {5, -1, 4, -1, false},
    };
    for (const Case& c : cases) {
        TabuList t(3, 1);
        // The question follows in the very next step, which tenure 1 still covers, so each case is
        // judged inside the period.
        t.update(0, c.recordedValue, c.recordedChange, 0, false);
        EXPECT_EQ(t.isTabu(0, c.value, c.change), c.tabu)
            << c.recordedValue << " " << c.recordedChange << " " << c.value << " " << c.change;
    }
}

TEST(MarvekTabuDeath, KeyOutsideTheListEndsTheRun) {
    TabuList t(3, 1);
    // Three keys are numbered 0 to 2, so 3 is the first one outside. A bad key ends the whole
    // process with code 1, which is why each call runs in a death test.
    EXPECT_EXIT(t.isTabu(3, 0, 0), testing::ExitedWithCode(1), "");
    EXPECT_EXIT(t.update(-1, 0, 0, 0, false), testing::ExitedWithCode(1), "");
    EXPECT_EXIT(t.moveCount(7), testing::ExitedWithCode(1), "");
}

}  // namespace
