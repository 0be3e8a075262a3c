#include <gtest/gtest.h>

#include "wcsp/wcsp_tabu.h"

namespace {

WcspTabuList freshList(int n) {
    WcspTabuList t(n, 1);
    t.resetAll(1);
    return t;
}

}  // namespace

TEST(WcspTabu, FreshListHasNothingTabu) {
    WcspTabuList t = freshList(5);
    EXPECT_EQ(t.clock, 2);
    EXPECT_EQ(t.resetStamp, 2);
    for (int v = 0; v < 5; ++v) EXPECT_FALSE(t.isTabu(v, 0.0, 5.0));
}

TEST(WcspTabu, TenureWindowAndAspiration) {
    WcspTabuList t = freshList(3);
    t.tenure = 3;
    t.clock = 50;
    WcspTabuEntry& e = t.entries[1];
    e.totalAfter = 120.0;
    e.scoreOfMove = -2.0;
    e.stamp = 48;
    EXPECT_TRUE(t.isTabu(1, 130.0, 1.0));
    e.stamp = 46;  // 50 > 46 + 3
    EXPECT_FALSE(t.isTabu(1, 130.0, 1.0));
    e.stamp = 47;  // 50 == 47 + 3: still tabu
    EXPECT_TRUE(t.isTabu(1, 130.0, 1.0));

    e.stamp = 48;
    EXPECT_FALSE(t.isTabu(1, 119.5, -1.0));       // aspiration
    EXPECT_TRUE(t.isTabu(1, 119.99995, -1.0));    // not 0.0001 below
    EXPECT_TRUE(t.isTabu(1, 119.5, 0.5));         // worsening move
    e.scoreOfMove = 0.5;
    EXPECT_TRUE(t.isTabu(1, 119.5, -1.0));        // last move worsened
    e.scoreOfMove = 0.0;
    EXPECT_FALSE(t.isTabu(1, 119.5, -0.1));       // 0 + -0.1 < 0
    EXPECT_TRUE(t.isTabu(1, 119.5, 0.0));         // 0 + 0 not below 0
}

TEST(WcspTabu, ResetWhenEveryVariableHasMoved) {
    WcspTabuList t = freshList(4);
    t.resetAll(3);
    const int64_t before = t.clock;
    t.recordMove(0, 10.0, -1.0, 0, false);
    t.recordMove(1, 9.0, -1.0, 0, false);
    t.recordMove(2, 8.0, -1.0, 0, false);
    EXPECT_EQ(t.newlyMoved, 3);
    EXPECT_EQ(t.tenure, 3);
    t.recordMove(3, 7.0, -1.0, 0, false);
    // Reset to tenure 1 within the call, before the variable is stamped.
    EXPECT_EQ(t.tenure, 1);
    EXPECT_EQ(t.newlyMoved, 0);
    EXPECT_EQ(t.resetStamp, before + 3 + 2);
    EXPECT_EQ(t.entries[3].stamp, t.resetStamp);
    EXPECT_EQ(t.clock, t.resetStamp + 1);
    EXPECT_FALSE(t.diversify);
}

TEST(WcspTabu, CyclingRaisesTenureUnlessThroughAspiration) {
    WcspTabuList t = freshList(10);
    t.recordMove(0, 10.0, -1.0, 1, false);  // first moves
    t.recordMove(1, 9.0, -1.0, 1, false);
    EXPECT_EQ(t.newlyMoved, 2);
    // Variable 1 again at once: still tabu (aspiration, -1) and a repeat
    // with no first move in between (+1).
    t.recordMove(1, 8.0, -1.0, -1, false);
    EXPECT_EQ(t.tenure, 1);
    EXPECT_TRUE(t.diversify);
    EXPECT_EQ(t.newlyMoved, 2);
    // Once more after its tabu time: the repeat alone raises the tenure.
    EXPECT_FALSE(t.isTabu(1, 100.0, 1.0));
    t.recordMove(1, 7.0, -1.0, 0, false);
    EXPECT_EQ(t.tenure, 2);
}

TEST(WcspTabu, TenureNeverDropsBelowOne) {
    WcspTabuList t = freshList(10);
    t.recordMove(0, 10.0, -1.0, 1, false);
    t.recordMove(1, 9.0, -1.0, 1, false);
    // Variable 0 while tabu, with a first move (of 1) since its own move.
    ASSERT_LE(t.clock, t.entries[0].stamp + t.tenure);
    t.recordMove(0, 8.0, -1.0, 0, false);
    EXPECT_EQ(t.tenure, 1);
    EXPECT_FALSE(t.diversify);
}

TEST(WcspTabu, DiversificationMarksWorseningFirstMovesAndWatchesThem) {
    WcspTabuList t = freshList(10);
    // No marking before the first cycling signal.
    t.recordMove(5, 10.0, 2.0, 1, false);
    EXPECT_TRUE(t.marked.empty());

    t.recordMove(1, 9.0, -1.0, 1, false);
    t.recordMove(1, 8.0, -1.0, -1, false);
    ASSERT_TRUE(t.diversify);
    t.recordMove(2, 9.5, 1.5, 1, false);  // worsening first move: marked
    ASSERT_EQ(t.marked, std::vector<int>{2});
    EXPECT_EQ(t.entries[2].markPos, 0);
    t.recordMove(3, 9.0, -0.5, 1, false);  // improving first move: not marked
    EXPECT_EQ(t.marked, std::vector<int>{2});

    // Variable 2's tabu runs out; another variable's move resets the list.
    ASSERT_LT(t.entries[2].stamp + t.tenure, t.clock + 5);
    t.clock += 5;
    const int tenure = t.tenure;
    testing::internal::CaptureStdout();
    t.recordMove(4, 8.0, -1.0, 0, true);
    std::string trace = testing::internal::GetCapturedStdout();
    EXPECT_NE(trace.find("[attribute 2 not selected]"), std::string::npos) << trace;
    EXPECT_NE(trace.find("[Reset]"), std::string::npos) << trace;
    EXPECT_TRUE(t.marked.empty());
    EXPECT_FALSE(t.diversify);
    EXPECT_EQ(t.tenure, tenure);
    EXPECT_EQ(t.entries[2].markPos, WcspTabuEntry::kNotMarked);
}

TEST(WcspTabu, ExpiredMarkOfTheMovedVariableRaisesTenure) {
    WcspTabuList t = freshList(10);
    t.recordMove(1, 9.0, -1.0, 1, false);
    t.recordMove(1, 8.0, -1.0, -1, false);  // cycling: diversify
    t.recordMove(2, 9.5, 1.5, 1, false);    // marked
    t.recordMove(3, 9.0, -1.0, 1, false);   // a first move: no cycling for 2
    t.clock += 5;
    const int tenure = t.tenure;
    testing::internal::CaptureStdout();
    t.recordMove(2, 8.5, -1.0, 0, true);
    std::string trace = testing::internal::GetCapturedStdout();
    EXPECT_EQ(trace.find(", t= 1, <2>(3/10) [div]"), 0u) << trace;
    EXPECT_NE(trace.find("[attribute 2 selected]"), std::string::npos) << trace;
    EXPECT_EQ(t.tenure, tenure + 1);
    EXPECT_TRUE(t.marked.empty());
    EXPECT_TRUE(t.diversify);
}

TEST(WcspTabu, ClockIsSixtyFourBit) {
    WcspTabuList t = freshList(3);
    t.clock = 2147483647LL + 10;
    t.recordMove(0, 1.0, -1.0, 0, false);
    EXPECT_TRUE(t.isTabu(0, 5.0, 1.0));
    t.recordMove(1, 1.0, -1.0, 0, false);
    t.recordMove(2, 1.0, -1.0, 1, false);
    EXPECT_GT(t.clock, 2147483647LL);
    EXPECT_FALSE(t.isTabu(0, 5.0, 1.0));
}
