/*
 * Checks how the search changes its constraint weights: weightingPass decides when a phase ends,
 * raiseWeights lifts the weights of violated constraints towards a wanted penalty, and
 * rescaleWeights shrinks the weights and adapts the phase length. Most tests call these steps
 * directly on a small hand-made problem and compare exact numbers. The set-up order matters:
 * variables first, then constraints, which register with them, then the dynamic weights, and
 * evaluateAll last, since penalties and scores are computed from all of these. The last test runs
 * a whole solve with recorded reports.
 */
#include <gtest/gtest.h>

#include "wcsp/wcsp_tabu.h"
#include "wcsp_fixtures.h"

using namespace wcsp_test;

namespace {

// Used on captured output to count how often a message was printed. The search resumes one
// character after each hit, so overlapping hits count too.
size_t countOf(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t p = text.find(what); p != std::string::npos; p = text.find(what, p + 1)) ++n;
    return n;
}

// One soft constraint (base weight 100, dynamic 10, amount 1) so that a
// phase end always finds something to raise.
struct PhaseFixture {
    RealWcsp w;
    ScriptedConstraint* c;
    WcspTabuList tabu{2, 1};
    WcspPhase ph;
    int numState = 0;
    PhaseFixture() {
        // The variables must exist before the constraint is made, because its constructor
        // registers them with the host.
        w.setVariables(2, {2, 2});
        c = new ScriptedConstraint(&w, 100, WcspConstraint::Soft, {0, 1});
        c->amount = 1;
        w.constraints[0]->weight = 10.0;
        w.evaluateAll();
        w.best = w.current;
        w.best.soft = 1000;  // X = 1000, far above every weighted penalty here
        // The phase needs a starting assignment of the right size before the first pass.
        ph.bestValues = w.current.values;
        tabu.resetAll(1);
    }
    // Runs passes 1..last with the given weighted penalty per pass; returns
    // the pass in which a phase ended, or 0.
    int64_t run(int64_t last, const std::function<double(int64_t)>& weightedAt) {
        // No moves are made: the penalty is simply written into the current solution, so only the
        // scripted course decides when the phase ends.
        for (int64_t it = 1; it <= last; ++it) {
            w.current.iteration = it;
            w.current.weighted = weightedAt(it);
            if (w.weightingPass(ph, tabu, it, numState)) return it;
        }
        return 0;
    }
};

}  // namespace

TEST(WcspWeighting, PhaseEndsAfterItsLengthUnlessANewBestWasJustRecorded) {
    {
        PhaseFixture f;
        // The length of 10 is reached at pass 10, but passes 10 and 11 each bring a new best (190,
        // then 189) and put the end off to pass 12.
        int64_t ended = f.run(20, [](int64_t it) { return it == 10 ? 190.0 : it == 11 ? 189.0 : 200.0; });
        EXPECT_EQ(ended, 12);
        EXPECT_EQ(f.ph.start, 12);
        EXPECT_EQ(f.ph.runs, 1);
        EXPECT_EQ(f.ph.summedLengths, 11);  // phase best at 11, phase start 0
    }
    {
        PhaseFixture f;
        // With a constant penalty only pass 1 sets a best, so the phase ends at 10 and adds 1 - 0
        // = 1 to the summed lengths.
        EXPECT_EQ(f.run(20, [](int64_t) { return 200.0; }), 10);
        EXPECT_EQ(f.ph.summedLengths, 1);
    }
    {
        // L truncated toward zero: 12.9 ends at 12.
        PhaseFixture f;
        f.ph.length = 12.9;
        EXPECT_EQ(f.run(20, [](int64_t) { return 200.0; }), 12);
    }
}

TEST(WcspWeighting, PhaseEndRestoresPhaseBestAndResetsTabu) {
    RealWcsp w;
    w.setVariables(3, {3, 3, 3});
    // Each constraint wants its variable to be 1. From (1, 1, 0) only the third is off, by 1,
    // which at weight 2 gives a penalty of 2.
    for (int k = 0; k < 3; ++k)
        new LinearFixture(&w, 7, WcspConstraint::Soft, {k}, LinearFixture::identity(1, 3),
                          LinearFixture::Eq, 1);
    for (auto& e : w.constraints) e->weight = 2.0;
    w.current.values = {1, 1, 0};
    w.evaluateAll();
    w.best = w.current;
    WcspPhase ph;
    ph.bestValues = w.current.values;
    WcspTabuList tabu(3, 1);
    tabu.resetAll(1);
    int numState = 0;
    // Pass 1 records the phase best (1, 1, 0), weighted 2.
    w.current.iteration = 1;
    ASSERT_FALSE(w.weightingPass(ph, tabu, 1, numState));
    // Later moves make it worse.
    for (int64_t it = 2; it <= 10; ++it) {
        // Even passes move variable 0, odd ones variable 1. Each goes from 1 to 2 and then between
        // 0 and 2, so it stays one off and the penalty never returns to 2.
        int v = static_cast<int>(it % 2);
        int old = w.current.values[v];
        w.current.values[v] = old == 2 ? 0 : 2;
        w.current.iteration = it;
        // The new value is already in place here; the old one has to be passed along, as the
        // solution no longer holds it.
        w.reevaluateMove(v, old);
        ph.moved.push_back(v);
        tabu.recordMove(v, w.current.weighted, 1.0, 0, false);
        bool ended = w.weightingPass(ph, tabu, it, numState);
        ASSERT_EQ(ended, it == 10);
    }
    EXPECT_EQ(w.current.values, (std::vector<int>{1, 1, 0}));
    EXPECT_EQ(numState, 0);
    EXPECT_EQ(tabu.newlyMoved, 0);
    // The new phase starts from the restored assignment, with its penalty under the raised weights
    // as the first best.
    EXPECT_EQ(ph.best, w.current.weighted);
    EXPECT_EQ(ph.bestIteration, 10);
    // Penalty and scores agree with a full evaluation after the raise.
    Bookkeeping incremental = Bookkeeping::of(w);
    w.evaluateAll();
    Bookkeeping full = Bookkeeping::of(w);
    EXPECT_DOUBLE_EQ(incremental.weighted, full.weighted);
    EXPECT_EQ(incremental.scores, full.scores);
    EXPECT_EQ(incremental.soft, full.soft);
}

TEST(WcspWeighting, RescalingScalesWeightsAndScores) {
    RealWcsp w;
    w.setVariables(2, {2, 2});
    auto* a = new ScriptedConstraint(&w, 400, WcspConstraint::Soft, {0, 1});
    auto* b = new ScriptedConstraint(&w, 200, WcspConstraint::Soft, {0, 1});
    a->moves = {{0, 1, 3}};
    b->amount = 2;
    b->moves = {{0, 1, -1}, {1, 1, -2}};
    w.constraints[0]->weight = 400.0;
    w.constraints[1]->weight = 50.0;
    w.evaluateAll();
    // Only b is violated: 2 * 50 = 100. a has amount 0 and adds nothing.
    ASSERT_DOUBLE_EQ(w.current.weighted, 100.0);
    WcspPhase ph;
    ph.runs = 1;
    w.rescaleWeights(ph);
    // One factor applies to all weights: 400 becomes 50, so it is 0.125, and 50 becomes 6.25.
    EXPECT_DOUBLE_EQ(w.constraints[0]->weight, 50.0);
    EXPECT_DOUBLE_EQ(w.constraints[1]->weight, 6.25);
    EXPECT_DOUBLE_EQ(w.current.weighted, 12.5);
    // Variable 0 to value 1 costs 3 * 400 from a and saves 1 * 50 from b, all times the factor.
    EXPECT_DOUBLE_EQ(w.valueEntries[0][1].score, (1200.0 - 50.0) * 0.125);
    EXPECT_DOUBLE_EQ(w.valueEntries[1][1].score, -100.0 * 0.125);
    EXPECT_EQ(w.current.soft, 400);  // static penalties unchanged
}

TEST(WcspWeighting, PhaseLengthAdaptation) {
    RealWcsp w;
    w.setVariables(1, {2});
    new ScriptedConstraint(&w, 1, WcspConstraint::Soft, {0});
    w.evaluateAll();
    w.current.weighted = 1.0;
    w.best.soft = 5;
    WcspPhase ph;
    // Equal to best.soft, so the first rescalings count as being without progress.
    ph.refSoft = 5;
    // Three rescalings with the best unchanged double L; avg 0 keeps it.
    for (int k = 1; k <= 3; ++k) {
        // Set anew each time, because rescaleWeights puts runs back to 0.
        ph.runs = 1;
        w.rescaleWeights(ph);
        EXPECT_DOUBLE_EQ(ph.length, k < 3 ? 10.0 : 20.0) << k;
        EXPECT_EQ(ph.stall, k < 3 ? k : 0);
    }
    // A long average lifts L to it.
    ph.runs = 2;
    ph.summedLengths = 100;
    w.rescaleWeights(ph);
    // The average is 100 / 2 = 50, more than the current 20, so it becomes the length.
    EXPECT_DOUBLE_EQ(ph.length, 50.0);
    EXPECT_EQ(ph.summedLengths, 0);
    EXPECT_EQ(ph.runs, 0);
    // A changed best halves L, never below 10.
    for (double expected : {25.0, 12.5, 10.0, 10.0}) {
        // From 50 the halves are 25, 12.5 and 6.25; the last is lifted to the floor of 10. refSoft
        // follows the best, so each round needs another change.
        w.best.soft -= 1;
        ph.runs = 1;
        w.rescaleWeights(ph);
        EXPECT_DOUBLE_EQ(ph.length, expected);
        EXPECT_EQ(ph.stall, 0);
        EXPECT_EQ(ph.refSoft, w.best.soft);
    }
}

TEST(WcspWeighting, RaiseMovesWeightedPenaltyTowardStaticValue) {
    RealWcsp w;
    w.setVariables(1, {3});
    auto* c = new ScriptedConstraint(&w, 100, WcspConstraint::Soft, {0});
    c->amount = 2;
    c->moves = {{0, 1, -2}, {0, 2, 1}};
    w.constraints[0]->weight = 10.0;
    w.evaluateAll();
    ASSERT_DOUBLE_EQ(w.current.weighted, 20.0);
    int numState = 0;
    // Q is the squared amount, 2 * 2. The weight rises by step times amount, 15 * 2 = 30, from 10
    // to 40, and 40 * 2 meets the wanted 80.
    EXPECT_TRUE(w.raiseWeights(80.0, numState));  // D = 60, Q = 4, step 15
    EXPECT_DOUBLE_EQ(w.constraints[0]->weight, 40.0);
    EXPECT_DOUBLE_EQ(w.current.weighted, 80.0);
    EXPECT_DOUBLE_EQ(w.valueEntries[0][1].score, -80.0);
    EXPECT_DOUBLE_EQ(w.valueEntries[0][2].score, 40.0);
    // Capped at the base weight.
    EXPECT_TRUE(w.raiseWeights(10000.0, numState));
    EXPECT_DOUBLE_EQ(w.constraints[0]->weight, 100.0);
    EXPECT_EQ(numState, 0);
}

TEST(WcspWeighting, ViolatedConstraintsAtBaseWeightAreReducedFirst) {
    RealWcsp w;
    w.setVariables(1, {2});
    auto* c = new ScriptedConstraint(&w, 100, WcspConstraint::Soft, {0});
    c->amount = 1;
    c->moves = {{0, 1, -1}};
    // Already at the base weight, so there is nothing to raise and the sum of squares is 0 until
    // the weight has been cut.
    w.constraints[0]->weight = 100.0;
    w.evaluateAll();
    int numState = 0;
    testing::internal::CaptureStdout();
    bool ok = w.raiseWeights(95.0, numState);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_TRUE(ok);
    EXPECT_EQ(out, "sum squares = 0; recalculate\n");
    // 100 x 0.9 = 90, then raised by D = 95 - 90 = 5.
    EXPECT_DOUBLE_EQ(w.constraints[0]->weight, 95.0);
    EXPECT_DOUBLE_EQ(w.current.weighted, 95.0);
    EXPECT_DOUBLE_EQ(w.valueEntries[0][1].score, -95.0);
}

TEST(WcspWeighting, NothingToRaiseFiveTimesSetsState2) {
    RealWcsp w;
    w.setVariables(1, {2});
    auto* c = new ScriptedConstraint(&w, 0, WcspConstraint::Soft, {0});
    // Cutting a weight of 0 leaves it at 0, so each retry fails like the one before, and the call
    // gives up after five.
    c->amount = 1;  // violated, base weight 0: never below it
    w.evaluateAll();
    int numState = 0;
    testing::internal::CaptureStdout();
    EXPECT_FALSE(w.raiseWeights(10.0, numState));
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(numState, RealWcsp::NumNothingToRaise);
    EXPECT_EQ(countOf(out, "sum squares = 0; recalculate\n"), 5u);
}

TEST(WcspWeighting, NonPositiveWeightSetsState1) {
    RealWcsp w;
    w.setVariables(1, {2});
    auto* c = new ScriptedConstraint(&w, 100, WcspConstraint::Soft, {0});
    c->amount = 1;
    w.constraints[0]->weight = 10.0;
    w.evaluateAll();
    int numState = 0;
    testing::internal::CaptureStdout();
    // With amount 1, Q is 1 and the weight would become 10 - 50 = -40. That value is printed
    // without a line break and the call fails.
    EXPECT_FALSE(w.raiseWeights(-40.0, numState));  // D = -50
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(numState, RealWcsp::NumBadWeight);
    EXPECT_EQ(out, "-40");
}

TEST(WcspWeighting, FiveFailedRaisesEndTheSearchWithStatus5) {
    Recorder rec;
    // Declared after the recorder, so it is destroyed first and the seams never point to a dead
    // one.
    ScopedSeams seams(rec);
    RealWcsp w;
    w.setVariables(2, {2, 2});
    auto* stuck = new ScriptedConstraint(&w, 0, WcspConstraint::Soft, {0});
    stuck->amount = 1;  // violated for ever, base weight 0
    auto* lure = new ScriptedConstraint(&w, 1, WcspConstraint::Soft, {0, 1});
    lure->moves = {{0, 0, -1}, {0, 1, -1}, {1, 0, -1}, {1, 1, -1}};  // always a candidate
    w.setTarget(-1);  // never reached
    testing::internal::CaptureStdout();
    // The return value is 0 all the same; the reason for stopping shows only in the reported code.
    EXPECT_EQ(w.solve(0), 0);
    std::string out = testing::internal::GetCapturedStdout();
    // One failing raiseWeights call prints five messages, so five in total mean that the first
    // failed call ended the search.
    EXPECT_EQ(countOf(out, "sum squares = 0; recalculate\n"), 5u);
    ASSERT_NE(rec.finalReport(), nullptr);
    EXPECT_EQ(rec.finalReport()->code, 5);
    EXPECT_EQ(rec.reports.back().code, 5);
}
