/*
 * Checks what a RealWcsp holds before any search: its value table, constraint registration,
 * recorded moves, default settings, random numbers and constraint ownership. The tests set the
 * variables before making constraints, because registration and moves refer to entries of the
 * value table. A constraint joins the engine passed to its constructor, takes the next index there
 * and is destroyed with that engine. The destruction tests share file-level counters, so each
 * resets what it reads.
 */
#include <gtest/gtest.h>

#include "wcsp_fixtures.h"

using namespace wcsp_test;

namespace {
int g_destroyed = 0;
std::vector<int> g_destroyedIndex;
class CountingConstraint : public ScriptedConstraint {
public:
    using ScriptedConstraint::ScriptedConstraint;
    // The base part is still alive while this body runs, so index can be read here.
    ~CountingConstraint() override {
        ++g_destroyed;
        g_destroyedIndex.push_back(index);
    }
};
}  // namespace

TEST(WcspSetup, VariablesAndValueTable) {
    RealWcsp w;
    EXPECT_EQ(w.numVariables(), 0);
    w.setVariables(3, {2, 1, 4});
    EXPECT_EQ(w.numVariables(), 3);
    EXPECT_EQ(w.domainSize(2), 4);
    // Asserted rather than expected: the lines below index the table, and a short one must end the
    // test first.
    ASSERT_EQ(w.valueEntries.size(), 4u);
    EXPECT_EQ(w.valueEntries[0].size(), 2u);
    EXPECT_EQ(w.valueEntries[1].size(), 1u);
    EXPECT_EQ(w.valueEntries[2].size(), 4u);
    // One extra entry follows the last variable; its variable number equals the variable count,
    // here 3.
    ASSERT_EQ(w.valueEntries[3].size(), 1u);
    EXPECT_EQ(w.valueEntries[3][0].variable, 3);
    EXPECT_EQ(w.valueEntries[3][0].value, 0);
    EXPECT_EQ(w.valueEntries[2][3].variable, 2);
    EXPECT_EQ(w.valueEntries[2][3].value, 3);
    EXPECT_EQ(w.valueEntries[2][3].constraintList, std::vector<int>{-1});
    EXPECT_EQ(w.best.values, std::vector<int>(3, 0));
    EXPECT_EQ(w.current.values, std::vector<int>(3, 0));
}

TEST(WcspSetup, ConstraintRegistrationBuildsAscendingLists) {
    RealWcsp w;
    w.setVariables(2, {2, 2});
    auto* c0 = new ScriptedConstraint(&w, 1, WcspConstraint::Hard, {});
    auto* c1 = new ScriptedConstraint(&w, 1, WcspConstraint::Hard, {});
    auto* c2 = new ScriptedConstraint(&w, 1, WcspConstraint::Hard, {});
    EXPECT_EQ(c0->index, 0);
    EXPECT_EQ(c1->index, 1);
    EXPECT_EQ(c2->index, 2);
    // Arguments are constraint, then variable: both values of variable 1 get constraint 0. The
    // next call adds constraint 2 to value 1 alone, giving {0, 2, -1} there and {0, -1} for value
    // 0. The -1 ends each list.
    w.addVariableToConstraint(0, 1);
    w.addValueToConstraint(2, 1, 1);
    EXPECT_EQ(w.valueEntries[1][1].constraintList, (std::vector<int>{0, 2, -1}));
    EXPECT_EQ(w.valueEntries[1][0].constraintList, (std::vector<int>{0, -1}));
    EXPECT_EQ(w.valueEntries[0][0].constraintList, std::vector<int>{-1});
    // A fresh entry starts with both move lists empty.
    EXPECT_TRUE(w.constraints[1]->previousMoves.empty());
    EXPECT_TRUE(w.constraints[1]->currentMoves.empty());
}

TEST(WcspSetup, AddCoefficientAppendsOnlyNonZeroChanges) {
    RealWcsp w;
    w.setVariables(2, {3, 3});
    new ScriptedConstraint(&w, 1, WcspConstraint::Hard, {0, 1});
    w.addCoefficient(0, 1, 2, 0);
    EXPECT_TRUE(w.constraints[0]->currentMoves.empty());
    w.addCoefficient(0, 1, 2, -5);
    ASSERT_EQ(w.constraints[0]->currentMoves.size(), 1u);
    // Comparing addresses proves the stored entry resolves to the table's own slot for variable 1,
    // value 2, not to an equal copy.
    EXPECT_EQ(&w.entryAt(w.constraints[0]->currentMoves.at(0).entry), &w.valueEntries[1][2]);
    const int64_t delta = w.constraints[0]->currentMoves.at(0).delta;  // a copy: the field is packed
    EXPECT_EQ(delta, -5);
}

TEST(WcspSetup, SettersAndDefaults) {
    RealWcsp w;
    EXPECT_EQ(w.randomState, 1);
    EXPECT_EQ(w.iterationLimit, 2147483647);
    EXPECT_EQ(w.timeLimit, 600.0);
    EXPECT_TRUE(w.weighting);
    EXPECT_EQ(w.tieTolerance, 0.0);
    // A multiplicative generator would stay at 0 forever, so seed 0 becomes 1.
    w.setRandomSeed(0);
    EXPECT_EQ(w.randomState, 1);
    w.setRandomSeed(5);
    EXPECT_EQ(w.randomState, 5);
    // A single argument sets the soft target; with two, the hard one comes first.
    w.setTarget(7);
    EXPECT_EQ(w.targetHard, 0);
    EXPECT_EQ(w.targetSoft, 7);
    EXPECT_EQ(w.targetSemiHard, 0);
    w.setTarget(3, 7);
    EXPECT_EQ(w.targetHard, 3);
    EXPECT_EQ(w.targetSoft, 7);
    EXPECT_EQ(w.targetSemiHard, 0);
    EXPECT_EQ(w.setPrintLevel(3), 3);
    EXPECT_EQ(w.setTraceInterval(9), 9);
    EXPECT_FALSE(w.setWeighting(false));
    EXPECT_FALSE(w.weighting);
}

TEST(WcspSetup, ParkMillerGenerator) {
    RealWcsp w;
    EXPECT_EQ(w.nextRandom(), 48271);
    // 48271 * 48271 = 2330089441, less the modulus 2147483647, is 182605794.
    EXPECT_EQ(w.nextRandom(), 182605794);
    // Schrage's method matches the direct 64-bit computation.
    int64_t state = w.randomState;
    for (int i = 0; i < 1000; ++i) {
        // The state stays below 2^31, so the product fits easily in 64 bits.
        state = state * 48271 % 2147483647;
        ASSERT_EQ(w.nextRandom(), state);
    }
    // Draws: x div (2147483646 div k + 1), one generator step each.
    w.randomState = 1;
    // The divisor is 2147483646 / 2 + 1 = 1073741824, so 48271 draws 0.
    EXPECT_EQ(w.draw(2), 48271 / 1073741824);
    w.randomState = 2147483646;
    // The largest state takes the negative branch: 48271 * 3398 - 3399 * 48271 = -48271, which
    // becomes 2147435376 after adding the modulus. Divided by 214748365 it draws 9, the top of the
    // range.
    int x = 48271 * (2147483646 % 44488) - 3399 * (2147483646 / 44488);
    if (x <= 0) x += 2147483647;
    EXPECT_EQ(w.draw(10), x / (2147483646 / 10 + 1));
    for (int i = 0; i < 1000; ++i) {
        int d = w.draw(7);
        ASSERT_GE(d, 0);
        ASSERT_LT(d, 7);
    }
}

TEST(WcspSetup, EngineDestroysItsConstraints) {
    g_destroyed = 0;
    {
        RealWcsp w;
        w.setVariables(1, {2});
        // No delete is needed: the engine owns the constraint from construction on.
        new CountingConstraint(&w, 1, WcspConstraint::Hard, {0});
        new CountingConstraint(&w, 1, WcspConstraint::Soft, {0});
    }
    EXPECT_EQ(g_destroyed, 2);
}

// Constraints made in the engine's room and with new, mixed, over many
// arena chunks (about 180 bytes each with its entry): each is destroyed exactly once, in index order, and its
// own members go with it (a leak or a wrong delete shows under the
// sanitizers).
TEST(WcspSetup, EngineDestroysRoomAndHeapConstraintsOnceInOrder) {
    const int n = 3000;
    g_destroyed = 0;
    g_destroyedIndex.clear();
    {
        RealWcsp w;
        w.setVariables(2, {2, 3});
        for (int k = 0; k < n; ++k) {
            ScriptedConstraint* c =
                k % 3 == 1 ? new CountingConstraint(&w, 1, WcspConstraint::Hard, {0})
                           : wcsp_new_constraint<CountingConstraint>(&w, 1, int{WcspConstraint::Soft}, std::vector<int>{1});
            ASSERT_EQ(c->index, k);
            // One to five moves give each constraint a vector buffer of its own, which only its
            // destructor frees.
            c->moves.assign(static_cast<size_t>(k % 5 + 1), ScriptedConstraint::Move{1, k % 3, -1});
        }
        ASSERT_EQ(w.constraints.size(), static_cast<size_t>(n));
        for (int k = 0; k < n; ++k) ASSERT_EQ(w.constraints[static_cast<size_t>(k)]->constraint->index, k);
        // Still zero here, so the counts after the block come from the engine's destruction alone.
        EXPECT_EQ(g_destroyed, 0);
    }
    EXPECT_EQ(g_destroyed, n);
    ASSERT_EQ(g_destroyedIndex.size(), static_cast<size_t>(n));
    for (int k = 0; k < n; ++k) ASSERT_EQ(g_destroyedIndex[static_cast<size_t>(k)], k);
}
