/*
 * Checks the running totals the search keeps: hard, semi-hard, soft and weighted penalties, the
 * score of each variable and value, and the list of improving moves. The tests build a small
 * engine, set the dynamic weights, call evaluateAll() once for a starting state, then change
 * amounts, moves or values and let the update calls adjust the totals. Scripted constraints give
 * hand-computable figures; linear and all-different ones feed a random run that is compared with a
 * full evaluation. Weights have to be in place before evaluateAll(), because the weighted penalty
 * and the scores are built from them.
 */
#include <gtest/gtest.h>

#include <random>

#include "wcsp_fixtures.h"

using namespace wcsp_test;

namespace {

// Engine with n variables of domain d and dynamic weights equal to the
// base weights, as at the start of a try.
void setWeights(RealWcsp& w) {
    // Covers only constraints that exist already, so it has to run after the last one is created.
    for (auto& e : w.constraints) e->weight = e->constraint->weight;
}

// The integer figures must match exactly. The floating-point ones get a tolerance, since many
// small updates round differently from one fresh sum.
void expectSameBookkeeping(const Bookkeeping& a, const Bookkeeping& b) {
    EXPECT_EQ(a.hard, b.hard);
    EXPECT_EQ(a.soft, b.soft);
    EXPECT_EQ(a.semiHard, b.semiHard);
    // The 1.0 keeps the tolerance usable near zero, while large values get a relative one: at 1e6
    // it is about 1e-3.
    EXPECT_NEAR(a.weighted, b.weighted, 1e-9 * (1.0 + std::fabs(b.weighted)));
    EXPECT_EQ(a.violations, b.violations);
    // Guards the indexing below. A failed ASSERT leaves only this helper, so a caller that must
    // stop has to test for failure itself.
    ASSERT_EQ(a.scores.size(), b.scores.size());
    for (size_t i = 0; i < a.scores.size(); ++i)
        ASSERT_NEAR(a.scores[i], b.scores[i], 1e-9 * (1.0 + std::fabs(b.scores[i]))) << "entry " << i;
    EXPECT_EQ(a.counts, b.counts);
    EXPECT_EQ(a.improving, b.improving);
}

}  // namespace

TEST(WcspBookkeeping, MoveThatStopsImprovingLeavesImprovingMoves) {
    RealWcsp w;
    w.setVariables(3, {3, 3, 3});
    auto* c = new ScriptedConstraint(&w, 5, WcspConstraint::Soft, {0, 1, 2});
    setWeights(w);
    c->amount = 4;
    // Each triple is variable, value and the change of the amount if that value were taken. With
    // weight 5, the change -2 gives the score -10, and the amount 4 gives the soft penalty 20.
    c->moves = {{0, 1, -2}, {1, 2, -1}, {2, 0, -3}};
    w.evaluateAll();
    ASSERT_EQ(w.improvingMoves.size(), 3u);
    WcspValueEntry& first = w.valueEntries[0][1];
    WcspValueEntry& last = w.valueEntries[2][0];
    EXPECT_EQ(first.improvingPos, 0);
    EXPECT_EQ(last.improvingPos, 2);
    EXPECT_DOUBLE_EQ(first.score, -10.0);
    EXPECT_EQ(w.current.soft, 20);
    EXPECT_DOUBLE_EQ(w.current.weighted, 20.0);

    // (0,1) no longer reported: +2 x 5, out of improvingMoves, the last
    // entry takes its slot.
    c->moves = {{1, 2, -1}, {2, 0, -3}};
    w.updateConstraint(0);
    EXPECT_DOUBLE_EQ(first.score, 0.0);
    EXPECT_EQ(first.improvingCount, 0);
    ASSERT_EQ(w.improvingMoves.size(), 2u);
    // Removal fills the gap with the last entry instead of shifting the list. The moved entry's
    // stored position must follow, from 2 to 0, or its own later removal would hit the wrong slot.
    EXPECT_EQ(w.improvingMoves[0], &last);
    EXPECT_EQ(last.improvingPos, 0);
    EXPECT_TRUE(improvingPositionsConsistent(w));
}

TEST(WcspBookkeeping, MoveThatStartsImprovingJoins) {
    RealWcsp w;
    w.setVariables(2, {2, 2});
    auto* c = new ScriptedConstraint(&w, 1, WcspConstraint::Hard, {0, 1});
    // Differs from the constraint's own weight of 1 on purpose: the scores of 3 and -3 below come
    // out only if the dynamic weight is used.
    w.constraints[0]->weight = 3.0;
    c->moves = {{1, 1, 1}};
    w.evaluateAll();
    WcspValueEntry& e = w.valueEntries[1][1];
    EXPECT_DOUBLE_EQ(e.score, 3.0);
    EXPECT_TRUE(w.improvingMoves.empty());
    c->moves = {{1, 1, -1}};
    // The old contribution of +3 has to be withdrawn as the new one of -3 is added, a change of -6
    // in all.
    w.updateConstraint(0);
    EXPECT_DOUBLE_EQ(e.score, -3.0);  // -2 x weight
    EXPECT_EQ(e.improvingCount, 1);
    ASSERT_EQ(w.improvingMoves.size(), 1u);
    EXPECT_EQ(w.improvingMoves[0], &e);
}

TEST(WcspBookkeeping, ImprovingCountSpansConstraints) {
    RealWcsp w;
    w.setVariables(2, {2, 2});
    auto* a = new ScriptedConstraint(&w, 1, WcspConstraint::Hard, {0, 1});
    auto* b = new ScriptedConstraint(&w, 1, WcspConstraint::Hard, {0, 1});
    setWeights(w);
    a->moves = {{0, 1, -1}};
    b->moves = {{0, 1, -2}};
    w.evaluateAll();
    WcspValueEntry& e = w.valueEntries[0][1];
    // The count is the number of constraints that report a decrease for this move, whatever its
    // size. The entry is listed once while the count is above zero, so it stays when the first
    // constraint withdraws and leaves only with the second.
    EXPECT_EQ(e.improvingCount, 2);
    EXPECT_EQ(w.improvingMoves.size(), 1u);
    a->moves.clear();
    w.updateConstraint(0);
    EXPECT_EQ(e.improvingCount, 1);
    EXPECT_EQ(w.improvingMoves.size(), 1u);
    // A changed sign lowers the count just as a vanished move does. The score goes from -2 to 2,
    // as constraint a no longer adds anything.
    b->moves = {{0, 1, 2}};
    w.updateConstraint(1);
    EXPECT_EQ(e.improvingCount, 0);
    EXPECT_TRUE(w.improvingMoves.empty());
    EXPECT_DOUBLE_EQ(e.score, 2.0);
}

TEST(WcspBookkeeping, PenaltiesByConstraintType) {
    RealWcsp w;
    w.setVariables(1, {2});
    auto* soft = new ScriptedConstraint(&w, 0, WcspConstraint::Soft, {0});
    auto* semi = new ScriptedConstraint(&w, 1, WcspConstraint::SemiHard, {0});
    auto* hard = new ScriptedConstraint(&w, 1, WcspConstraint::Hard, {0});
    soft->weight = 2.9;  // truncated to 2 for the soft penalty
    // The two weights of a constraint serve different totals: the soft penalty uses the
    // constraint's own, cut to an integer, and the weighted penalty uses this dynamic one. An
    // amount of 1 therefore gives 2 in the first and 1.5 in the second.
    w.constraints[0]->weight = 1.5;
    w.constraints[1]->weight = 10.0;
    w.constraints[2]->weight = 100.0;
    soft->amount = 1;
    w.evaluateAll();
    EXPECT_EQ(w.current.soft, 2);
    EXPECT_DOUBLE_EQ(w.current.weighted, 1.5);

    soft->amount = 3;
    w.updateConstraint(0);
    EXPECT_EQ(w.current.soft, 6);
    EXPECT_DOUBLE_EQ(w.current.weighted, 1.5 + 2 * 1.5);

    semi->amount = 1;
    w.updateConstraint(1);
    // A semi-hard amount counts in the hard total as well as in its own, and neither is multiplied
    // by the weight of 10. The hard amount of 2 below then raises only the hard total, to 3.
    EXPECT_EQ(w.current.hard, 1);
    EXPECT_EQ(w.current.semiHard, 1);
    hard->amount = 2;
    w.updateConstraint(2);
    EXPECT_EQ(w.current.hard, 3);
    EXPECT_EQ(w.current.semiHard, 1);
    EXPECT_DOUBLE_EQ(w.current.weighted, 4.5 + 10.0 + 200.0);
}

TEST(WcspBookkeeping, LargeAmountsDoNotOverflow) {
    RealWcsp w;
    w.setVariables(1, {2});
    auto* soft = new ScriptedConstraint(&w, 1000, WcspConstraint::Soft, {0});
    setWeights(w);
    soft->amount = 3000000;
    soft->moves = {{0, 1, -3000000}};
    w.evaluateAll();
    // 1000 x 3000000 is above the 32-bit limit of 2147483647, so the product has to be formed in
    // 64 bits.
    EXPECT_EQ(w.current.soft, 3000000000LL);
    EXPECT_DOUBLE_EQ(w.valueEntries[0][1].score, -3e9);
}

TEST(WcspBookkeeping, SharedConstraintUpdatedOnceAfterAllChanges) {
    RealWcsp w;
    w.setVariables(4, {3, 3, 3, 3});
    auto* c0 = new LinearFixture(&w, 1, WcspConstraint::Hard, {0, 1},
                                 LinearFixture::identity(2, 3), LinearFixture::Le, 2);
    auto* c1 = new LinearFixture(&w, 1, WcspConstraint::Hard, {1, 2},
                                 LinearFixture::identity(2, 3), LinearFixture::Le, 2);
    auto* c2 = new LinearFixture(&w, 1, WcspConstraint::Hard, {2, 3},
                                 LinearFixture::identity(2, 3), LinearFixture::Le, 2);
    setWeights(w);
    w.evaluateAll();
    // evaluateAll() has already called the constraints, so the counters restart here to show the
    // update calls alone.
    c0->evaluateCalls = c1->evaluateCalls = c2->evaluateCalls = 0;

    // Variables 1 and 2 both change; constraint 1 holds both.
    w.current.values[1] = 2;
    // Both new values are stored before the update call, which receives only the variables with
    // their old values. Constraint 1 then sees 2 + 2 = 4 against 2, a violation of 2, while its
    // neighbours sit exactly at their limit.
    w.current.values[2] = 2;
    w.reevaluateChanges({{1, 0}, {2, 0}});
    EXPECT_EQ(c0->evaluateCalls, 1);
    EXPECT_EQ(c1->evaluateCalls, 1);
    EXPECT_EQ(c2->evaluateCalls, 1);
    EXPECT_EQ(w.constraints[1]->violation, 2);
    EXPECT_EQ(w.current.hard, 2);

    // A single move touches only its variable's constraints.
    w.current.values[3] = 1;
    w.reevaluateMove(3, 0);
    EXPECT_EQ(c0->evaluateCalls, 1);
    EXPECT_EQ(c1->evaluateCalls, 1);
    EXPECT_EQ(c2->evaluateCalls, 2);
    // Constraint 2 now has 2 + 1 = 3 against 2 and adds 1 to the 2 from constraint 1.
    EXPECT_EQ(w.current.hard, 3);
}

TEST(WcspBookkeeping, RandomMovesAgreeWithFullEvaluation) {
    // A mixed instance: linear rows of every sense and type, two
    // all-different groups, large soft weights.
    RealWcsp w;
    const int n = 12;
    std::vector<int> sizes;
    for (int v = 0; v < n; ++v) sizes.push_back(2 + v % 5);
    w.setVariables(n, sizes);
    // The fixed seed makes a failing step repeatable. Adding or reordering calls to the generator
    // changes the whole instance and the moves after it.
    std::mt19937 gen(7);
    auto coefRows = [&](const std::vector<int>& vars) {
        std::vector<std::vector<int64_t>> rows;
        for (int v : vars) {
            std::vector<int64_t> row;
            // The cast comes before the subtraction because the generator is unsigned: 0 - 3 would
            // wrap around instead of giving -3. Coefficients lie in -3 to 3.
            for (int t = 0; t < sizes[v]; ++t) row.push_back(static_cast<int64_t>(gen() % 7) - 3);
            rows.push_back(row);
        }
        return rows;
    };
    for (int k = 0; k < 14; ++k) {
        std::vector<int> vars;
        for (int v = 0; v < n; ++v)
            if (gen() % 3 == 0) vars.push_back(v);
        // Keeps a row from having no variables when the draw selects none.
        if (vars.empty()) vars.push_back(k % n);
        int type = k % 3;
        int weight = type == 2 ? static_cast<int>(1 + gen() % 50) : 1;
        new LinearFixture(&w, weight, type, vars, coefRows(vars),
                          static_cast<LinearFixture::Sense>(k % 3), static_cast<int64_t>(gen() % 5) - 2);
        if (k == 4) new AllDiffFixture(&w, 1, WcspConstraint::Hard, {0, 2, 4, 6, 8});
        if (k == 9) new AllDiffFixture(&w, 7, WcspConstraint::Soft, {1, 3, 5, 7, 9, 11});
    }
    for (auto& e : w.constraints) {
        WcspConstraint* c = e->constraint;
        if (c->type == WcspConstraint::Hard) c->weight = 1024.0;
        if (c->type == WcspConstraint::SemiHard) c->weight = 512.0;
        // Copied after the hard and semi-hard weights are raised, so the first full evaluation
        // already uses 1024 and 512.
        e->weight = c->weight;
    }
    for (int v = 0; v < n; ++v) w.current.values[v] = static_cast<int>(gen() % sizes[v]);
    w.evaluateAll();

    for (int step = 0; step < 300; ++step) {
        if (step % 7 == 3) {
            // Several variables at once, as the restore of a phase best does.
            std::vector<std::pair<int, int>> changes;
            for (int v = 0; v < n; ++v) {
                if (gen() % 4 == 0) {
                    // The old value is recorded before it is overwritten, as the update needs it.
                    // The new draw may equal the old value, so changes that change nothing are
                    // covered too.
                    changes.emplace_back(v, w.current.values[v]);
                    w.current.values[v] = static_cast<int>(gen() % sizes[v]);
                }
            }
            if (!changes.empty()) w.reevaluateChanges(changes);
        } else {
            int v = static_cast<int>(gen() % n);
            int old = w.current.values[v];
            w.current.values[v] = static_cast<int>(gen() % sizes[v]);
            w.reevaluateMove(v, old);
        }
        if (step % 11 == 5) {
            // Weight changes keep penalty and scores in step.
            auto& e = *w.constraints[gen() % w.constraints.size()];
            // The rule pulls weights towards 4 from either side, so they stay positive and bounded
            // over the run: 1024 becomes 769, and 1 becomes 1.75.
            w.changeWeight(e, e.weight * 0.75 + 1.0);
        }
        ASSERT_TRUE(improvingPositionsConsistent(w));
        if (step % 10 == 9) {
            // The snapshot has to come before evaluateAll(), which replaces the running totals.
            // The next steps go on from the fresh ones, so round-off gathers over ten steps at
            // most.
            Bookkeeping incremental = Bookkeeping::of(w);
            w.evaluateAll();
            Bookkeeping full = Bookkeeping::of(w);
            expectSameBookkeeping(incremental, full);
            // Stops at the first comparison that differs; going on would only repeat the failure
            // in later steps.
            if (testing::Test::HasFailure()) return;
        }
    }
}
