// The bound record: construction, merging with its texts, membership,
// scaling and printing.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <iostream>
#include <limits>
#include <string>

#include "model/bound.h"
#include "runtime/msg.h"

namespace {

// Checks the Bound record by building small bounds, putting them through construction, merging,
// membership, scaling and printing, and comparing kind and limits afterwards. Many tests walk a
// table of cases with a fresh Bound per row, so one row cannot affect the next. Failures are
// reported as a text through an optional pointer, which successful calls must reset to null. The
// texts depend on a process-wide message language, so the fixture sets it around each test.
constexpr double kInf = std::numeric_limits<double>::infinity();

class BoundTest : public testing::Test {
protected:
    // Some tests switch to English halfway. Setting Japanese both before and after keeps a failed
    // assertion in one test from changing the texts another one expects.
    void SetUp() override { set_message_language(MessageLanguage::Japanese); }
    void TearDown() override { set_message_language(MessageLanguage::Japanese); }

    // Takes a plain function pointer, so the lambdas passed in cannot capture; the bound they act
    // on has to come through the parameter.
    static std::string captured(void (*fn)(Bound&), Bound& b) {
        testing::internal::CaptureStdout();
        fn(b);
        // Output may sit in the C++ stream or in the C buffer. Both are flushed before the capture
        // ends, or text would be missing from the result.
        std::cout.flush();
        std::fflush(stdout);
        return testing::internal::GetCapturedStdout();
    }
};

// Compares exactly, without tolerance, so infinite limits match too; table values must be ones the
// arithmetic reproduces exactly.
void expect_bound(const Bound& b, int kind, double lower, double upper) {
    EXPECT_EQ(b.kind, kind);
    EXPECT_EQ(b.lower, lower);
    EXPECT_EQ(b.upper, upper);
}

TEST_F(BoundTest, ConstructionGivesEachKindItsLimits) {
    // Columns are the requested kind, the two arguments, then the expected kind and limits. Kind 1
    // takes its upper limit from the first argument, and kind 3 ignores the second: 2 and 9 give
    // 2..2. Kind 2 with 3 and 3 turns into kind 3.
    struct Case {
        int kind;
        double a, b;
        int kindAfter;
        double lower, upper;
    } cases[] = {
        {0, 3, 0, 0, 3, kInf},     {1, 3, 0, 1, -kInf, 3},     {2, 1, 4, 2, 1, 4},
        {2, 3, 3, 3, 3, 3},        {3, 2, 9, 3, 2, 2},         {4, 1, 2, 4, -kInf, kInf},
        {5, 1, 2, 5, -kInf, kInf}, {6, 1, 2, 6, -kInf, kInf}, {7, 1, 2, 7, -kInf, kInf},
        {8, 1, 2, 8, -kInf, kInf},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        // Starting from a non-null text proves that the constructor clears it when there is
        // nothing to report.
        const char* text = "stale";
        Bound b(c.kind, c.a, c.b, &text);
        expect_bound(b, c.kindAfter, c.lower, c.upper);
        // The requested kind survives normalisation: 2 with limits 3 and 3 has kind 3 but old kind
        // 2.
        EXPECT_EQ(b.oldKind, c.kind);
        EXPECT_EQ(text, nullptr);
    }
}

TEST_F(BoundTest, EqualLimitsFixTheBound) {
    Bound b(2, 3, 3);
    double v = -1;
    EXPECT_EQ(b.fixedValue(&v), 1);
    EXPECT_EQ(v, 3);
    Bound open(2, 1, 3);
    EXPECT_EQ(open.fixedValue(&v), 0);
    // A bound that is not fixed still writes the output, as 0.0, so callers must look at the
    // return value and not at v.
    EXPECT_EQ(v, 0.0);
    // Two-sided with limits made equal by a merge.
    open.merge(Bound(0, 3, 0), nullptr);
    // Merging 1..3 with >= 3 leaves 3..3 but, unlike construction, keeps kind 2. Testing for kind
    // 3 alone would therefore miss a fixed bound; fixedValue goes by the limits here.
    EXPECT_EQ(open.kind, 2);
    EXPECT_EQ(open.fixedValue(&v), 1);
    EXPECT_EQ(v, 3);
}

TEST_F(BoundTest, InfeasibleTwoSidedBoundKeepsItsLimitsAndSaysSo) {
    const char* text = nullptr;
    Bound b(2, 5, 4, &text);
    expect_bound(b, 2, 5, 4);
    ASSERT_NE(text, nullptr);
    EXPECT_STREQ(text, "矛盾した上下限 [5 <= * <= 4] を定義しています");

    set_message_language(MessageLanguage::English);
    Bound e(2, 2.5, -1e20, &text);
    EXPECT_STREQ(text, "defining infeasible bound [2.5 <= * <= -1e+20]");
}

TEST_F(BoundTest, MergeFollowsTheKindTable) {
    // The first three columns build the receiver, the next three the argument, the last three are
    // the result. For example, >= 1 merged with 2..6 takes the larger lower limit, 2, and the
    // smaller upper limit, 6, as kind 2.
    struct Case {
        int k1;
        double a1, b1;
        int k2;
        double a2, b2;
        int kind;
        double lower, upper;
    } cases[] = {
        {0, 0, 0, 1, 5, 0, 2, 0, 5},          // lower with upper
        {1, 5, 0, 0, 0, 0, 2, 0, 5},          // upper with lower
        {0, 1, 0, 0, 3, 0, 0, 3, kInf},       // two lower limits: the larger
        {1, 7, 0, 1, 4, 0, 1, -kInf, 4},      // two upper limits: the smaller
        {0, 1, 0, 2, 2, 6, 2, 2, 6},          // lower with two-sided
        {2, 0, 9, 0, 4, 0, 2, 4, 9},          // two-sided stays two-sided
        {0, 1, 0, 3, 2, 0, 3, 2, 2},          // anything with fixed becomes fixed
        {2, 0, 9, 3, 4, 0, 3, 4, 4},
        {3, 4, 0, 2, 0, 9, 3, 4, 4},          // fixed stays fixed
        {2, 0, 5, 4, 0, 0, 2, 0, 5},          // free other: unchanged
        {4, 0, 0, 2, 1, 8, 2, 1, 8},          // free takes the other whole
        {7, 0, 0, 2, 1, 8, 7, 1, 8},          // alldiff: limits only
        {0, 1, 0, 8, 0, 0, 0, 1, kInf},       // valgroup other: limits only
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.k1 << " with " << c.k2);
        Bound b(c.k1, c.a1, c.b1);
        const char* text = "stale";
        b.merge(Bound(c.k2, c.a2, c.b2), &text);
        expect_bound(b, c.kind, c.lower, c.upper);
        EXPECT_EQ(text, nullptr);
    }
}

TEST_F(BoundTest, FreeMergedWithFixedBecomesThatFixedBound) {
    Bound b(4, 0, 0);
    Bound fixed(2, 7, 7);  // kind 3, old kind 2
    b.merge(fixed, nullptr);
    expect_bound(b, 3, 7, 7);
    // The old kind is the argument's 2, not the receiver's 4, so a free bound takes over the other
    // record's history along with its limits.
    EXPECT_EQ(b.oldKind, 2);
}

TEST_F(BoundTest, EmptyIntersectionKeepsTheLimitsAndSaysSo) {
    // The intersection would run from 6 down to 5, so it is empty. The receiver keeps 0..5, and
    // the text gives the argument's limits first.
    Bound b(2, 0, 5);
    const char* text = nullptr;
    b.merge(Bound(2, 6, 9), &text);
    expect_bound(b, 2, 0, 5);
    ASSERT_NE(text, nullptr);
    EXPECT_STREQ(text, "上下限 [6 <= * <= 9] と [0,5] の共通部分を取ったとき");

    set_message_language(MessageLanguage::English);
    // Here >= 10 meets <= 2. The result has kind 2 with an infinite upper limit, so kind 2 does
    // not promise two finite limits.
    Bound lower(0, 10, 0);
    lower.merge(Bound(1, 2, 0), &text);
    // The kind changes as the table says; the limits stay.
    expect_bound(lower, 2, 10, kInf);
    EXPECT_STREQ(text, "In marging bound [-inf <= * <= 2] and [10,inf]");
}

TEST_F(BoundTest, MinimizeMergedWithAnotherKindIsAnInternalErrorAndTheRunGoesOn) {
    Bound minimize(5, 0, 0);
    const std::string out = captured([](Bound& b) { b.merge(Bound(0, 1, 0), nullptr); }, minimize);
    EXPECT_NE(out.find("<<TALVIK 217>> 内部エラー MinMaxError() in Bound\n"), std::string::npos) << out;
    expect_bound(minimize, 5, -kInf, kInf);
    // The detail line only when the catalogue asks for it.
    EXPECT_EQ(out.find("BOUND ERROR"), std::string::npos) << out;
    // The switch is global, so it goes back to 0 right after the captured call.
    set_message_detail_switch(1);
    const std::string detailed = captured([](Bound& b) { b.merge(Bound(1, 1, 0), nullptr); }, minimize);
    set_message_detail_switch(0);
    EXPECT_NE(detailed.find("BOUND ERROR: INTERSECTION OF MINIMIZE/MAXIMIZE.\n"), std::string::npos) << detailed;

    // The same error with the roles swapped: an ordinary bound receiving a maximize one is also
    // left unchanged.
    Bound lower(0, 1, 0);
    const std::string out2 = captured([](Bound& b) { b.merge(Bound(6, 0, 0), nullptr); }, lower);
    EXPECT_NE(out2.find("MinMaxError() in Bound"), std::string::npos) << out2;
    expect_bound(lower, 0, 1, kInf);

    // The same kind twice is no error.
    Bound maximize(6, 0, 0);
    EXPECT_EQ(captured([](Bound& b) { b.merge(Bound(6, 0, 0), nullptr); }, maximize), "");
}

TEST_F(BoundTest, ContainsTestsTheValueAndLeavesTheBoundAlone) {
    // Limits are inclusive: 4 lies in >= 4, and 5 lies in 0..5. Kinds 5 and 6 accept their sample
    // values, while kinds 7 and 8 refuse theirs despite infinite limits.
    struct Case {
        int kind;
        double a, b, v;
        int in;
    } cases[] = {
        {0, 4, 0, 4, 1},  {0, 4, 0, 3.9, 0}, {1, 4, 0, 4, 1},  {1, 4, 0, 5, 0},   {2, 0, 5, 0, 1},
        {2, 0, 5, 5, 1},  {2, 0, 5, 5.5, 0}, {3, 2, 0, 2, 1},  {3, 2, 0, 2.1, 0}, {4, 0, 0, 1e300, 1},
        {5, 0, 0, -7, 1}, {6, 0, 0, 7, 1},   {7, 0, 0, 1, 0},  {8, 0, 0, 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "kind " << c.kind << " value " << c.v);
        Bound b(c.kind, c.a, c.b);
        const Bound before = b;
        const char* text = "stale";
        EXPECT_EQ(b.contains(c.v, &text), c.in);
        if (c.in) {
            EXPECT_EQ(text, nullptr);
        }
        expect_bound(b, before.kind, before.lower, before.upper);
    }
    Bound lower(0, 4, 0);
    const char* text = nullptr;
    EXPECT_EQ(lower.contains(2, &text), 0);
    ASSERT_NE(text, nullptr);
    // The tested value appears as the one-point range 2..2, in the wording used for an empty
    // merge.
    EXPECT_STREQ(text, "上下限 [2 <= * <= 2] と [4,inf] の共通部分を取ったとき");
}

TEST_F(BoundTest, DivideAndShift) {
    Bound lower(0, 4, 0);
    lower.divide(-2);
    // A negative divisor swaps the sides: 4 / -2 = -2 becomes an upper limit, and kind 0 becomes
    // kind 1.
    expect_bound(lower, 1, -kInf, -2);

    Bound upper(1, 6, 0);
    upper.divide(-3);
    expect_bound(upper, 0, -2, kInf);

    Bound two(2, -2, 8);
    two.divide(-2);
    // The limits change places as well: 8 / -2 = -4 is the new lower limit and -2 / -2 = 1 the new
    // upper one. The later steps continue from this result.
    expect_bound(two, 2, -4, 1);
    two.divide(0.5);
    expect_bound(two, 2, -8, 2);
    two.shift(3);
    expect_bound(two, 2, -5, 5);
}

TEST_F(BoundTest, PrintWritesTheKindsTextWithItsLimits) {
    struct Case {
        int kind;
        double a, b;
        const char* text;
    } cases[] = {
        {0, 3, 0, " >= 3\n"},          {1, 2.5, 0, " <= 2.5\n"},     {2, 0, 5, ">= 0, <= 5\n"},
        {3, -1, 0, " == -1\n"},        {4, 0, 0, "  (Free) \n"},     {5, 0, 0, " (minimize) \n"},
        {6, 0, 0, " (maximize) \n"},   {7, 0, 0, " (alldiff) \n"},   {8, 0, 0, " (valgroup) \n"},
    };
    for (const Case& c : cases) {
        Bound b(c.kind, c.a, c.b);
        EXPECT_EQ(captured([](Bound& x) { x.print(); }, b), c.text);
    }
    Bound b(0, 3, 0);
    // A non-zero argument leaves out the line end, so a caller can continue the line.
    EXPECT_EQ(captured([](Bound& x) { x.print(1); }, b), " >= 3");
}

TEST_F(BoundTest, NumbersInTextsPrintAsTheMessageStreamPrintsThem) {
    const char* text = nullptr;
    // The limits are crossed on purpose, since construction gives a text only for an infeasible
    // bound. Both fractions are cut to six significant digits.
    Bound b(2, 1.0 / 3.0, -1.0 / 7.0, &text);
    ASSERT_NE(text, nullptr);
    // Strictly below the size, so the terminating null fits as well.
    EXPECT_LT(std::string(text).size(), static_cast<std::size_t>(kBoundTextSize));
    EXPECT_EQ(std::string(text), "矛盾した上下限 [0.333333 <= * <= -0.142857] を定義しています");
}

}  // namespace
