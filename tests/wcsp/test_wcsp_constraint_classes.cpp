// The linear and all-different constraint classes against a recording host:
// amounts, reported changes, and changes checked against recomputation.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <random>
#include <tuple>

#include "wcsp/wcsp_constraints.h"
#include "wcsp/wcsp_tables.h"

namespace {

// Records what the constraints tell the engine.
class Host : public Wcsp {
public:
    explicit Host(std::vector<int> sizes) : sizes_(std::move(sizes)) {}
    void setIterationLimit(int) override {}
    void setTimeLimit(double) override {}
    void setTarget(int, int) override {}
    void setTarget(int) override {}
    void setRandomSeed(int) override {}
    int setPrintLevel(int p) override { return p; }
    int setTraceInterval(int k) override { return k; }
    bool setWeighting(bool on) override { return on; }
    void setTieTolerance(double) override {}
    void setVariables(int, const std::vector<int>& s) override { sizes_ = s; }
    int numVariables() override { return static_cast<int>(sizes_.size()); }
    int domainSize(int v) override { return sizes_[static_cast<size_t>(v)]; }
    int solve(int, const std::vector<int>&) override { return 0; }
    int solve(int) override { return 0; }
    WcspSolution& solution() override { return best_; }
    // Ownership passes to the host here, which frees the constraint along with itself, so the
    // tests never delete what they make with new. The index returned is the position in owned and
    // serves as the key of variablesOf and valuesOf.
    int addConstraint(WcspConstraint* c) override {
        owned.emplace_back(c);
        return static_cast<int>(owned.size()) - 1;
    }
    void addVariableToConstraint(int c, int v) override { variablesOf[c].push_back(v); }
    void addValueToConstraint(int c, int v, int value) override { valuesOf[c].push_back({v, value}); }
    // The constraint number is dropped, so constraints on one host share the map, and a later
    // report for the same variable and value replaces the earlier one. Entries stay until a test
    // clears them.
    void addCoefficient(int, int v, int value, int64_t coef) override { changes[{v, value}] = coef; }

    std::vector<std::unique_ptr<WcspConstraint>> owned;
    std::map<int, std::vector<int>> variablesOf;
    std::map<int, std::vector<std::pair<int, int>>> valuesOf;
    std::map<std::pair<int, int>, int64_t> changes;

private:
    std::vector<int> sizes_;
    WcspSolution best_;
};

WcspSolution at(std::vector<int> values) {
    WcspSolution s;
    s.values = std::move(values);
    return s;
}

// Build tables for one constraint over variables with the given domain
// sizes; coefficient k of variable v at value index t is coef[v][t].
void tables(const std::vector<std::vector<double>>& coef, double constant) {
    // The values of the variables take consecutive slots. For {{0, 1}, {0, 1}} variable 0 has
    // slots 0 and 1 and variable 1 has slots 2 and 3, which gives valueBase {0, 2, 4},
    // slotCoefSlot {1, 3} and slotCoefStart {0, 2}.
    WcspBuild& b = wcsp_new_build();
    int slot = 0;
    b.m = 1;
    b.slotCoefStart = {0};
    for (size_t v = 0; v < coef.size(); ++v) {
        b.valueBase.push_back(slot);
        b.domainMax.push_back(static_cast<int>(coef[v].size()) - 1);
        for (double c : coef[v]) {
            // A zero coefficient gets no entry but still uses up its slot, since a slot number has
            // to stay valueBase[v] plus the value index.
            if (c != 0.0) {
                b.slotCoefSlot.push_back(slot);
                b.slotCoefValue.push_back(c);
            }
            ++slot;
        }
    }
    // The closing entries let the slots of variable v end at valueBase[v + 1] and the terms of row
    // 0 end at slotCoefStart[1], with no special case for the last one.
    b.valueBase.push_back(slot);
    b.slotCoefStart.push_back(static_cast<int>(b.slotCoefSlot.size()));
    b.constantTerm = {constant};
}

// Makes a linear constraint on row 0 of the tables, which tables() has to build first. The
// variables and the row number are set before preprocess(), because the listed variables are
// matched against the row's coefficients. Type 2 gets weight 1, the other types 2147483647.
WcspSimpleFuncLinear* linear(Host& h, int type, double a, double b, int boundType, double lo, double up,
                             std::vector<int> vars) {
    auto* c = new WcspSimpleFuncLinear(&h, type == 2 ? 1 : 2147483647, a, b, type);
    // setBounds() takes the upper bound before the lower one, the reverse of this helper's own
    // parameters.
    c->setBounds(boundType, up, lo);
    for (int v : vars) c->addVariable(v);
    c->functionIndex = 0;
    c->preprocess();
    return c;
}

class ConstraintClasses : public testing::Test {
protected:
    void TearDown() override { wcsp_free_globals(); }
};

TEST_F(ConstraintClasses, EqualityOverBinariesReportsBothMoves) {
    tables({{0, 1}, {0, 1}}, 0.0);  // x + y = 1
    Host h({2, 2});
    // The variables go in as {1, 0} and are expected back in ascending order.
    WcspSimpleFuncLinear* c = linear(h, 0, 0.0, 1.0, 0, 1.0, 1.0, {1, 0});
    EXPECT_EQ(c->variables, (std::vector<int>{0, 1}));
    // Value 0 has coefficient 0 for both variables, so value 1 alone is registered for each of
    // them.
    EXPECT_EQ(h.valuesOf[0], (std::vector<std::pair<int, int>>{{0, 1}, {1, 1}}));
    EXPECT_EQ(c->evaluate(at({1, 1})), 1);
    // The sum is 2, and the activity expected here is 1, the sum less the right side 1.
    // violation() below gives back the sum itself, 2, next to the bound 1.
    EXPECT_DOUBLE_EQ(c->activity, 1.0);
    // Moving either variable to 0 makes the sum 1 and the amount 0, a change of 0 - 1 = -1. Value
    // 1 is the present one and has no entry.
    EXPECT_EQ(h.changes, (std::map<std::pair<int, int>, int64_t>{{{0, 0}, -1}, {{1, 0}, -1}}));
    int value = 0, bound = 0, side = 0;
    EXPECT_EQ(c->violation(at({1, 1}), value, bound, side), 1);
    EXPECT_EQ(value, 2);
    EXPECT_EQ(bound, 1);
    EXPECT_EQ(side, 0);
    // Unchanged assignments leave the activity alone.
    c->evaluate(at({1, 1}));
    EXPECT_DOUBLE_EQ(c->activity, 1.0);
}

TEST_F(ConstraintClasses, ShapesOfSoftAndPlainRows) {
    tables({{0, 1, 2, 3}}, 0.0);
    Host h({4});
    // Upper bound 0 with activity 3: 3 (2 * 3 + 1) = 21.
    WcspSimpleFuncLinear* shaped = linear(h, 2, 2.0, 1.0, 1, 0.0, 0.0, {0});
    EXPECT_EQ(shaped->evaluate(at({3})), 21);
    // With a and b both 0 the amount is the plain excess 3, not 3 (0 * 3 + 0) = 0. The
    // all-different class behaves otherwise and gives 0 for two zero weights.
    WcspSimpleFuncLinear* plain = linear(h, 2, 0.0, 0.0, 1, 0.0, 0.0, {0});
    EXPECT_EQ(plain->evaluate(at({3})), 3);
}

TEST_F(ConstraintClasses, RangeAmountsAndSides) {
    tables({{0, 1, 2, 3, 4, 5, 6, 7}}, 0.0);
    Host h({8});
    // Bound type 3 is a range, here 2 to 5, with a = 0 and b = 1 so that the amount is the plain
    // distance to the nearer end.
    WcspSimpleFuncLinear* c = linear(h, 0, 0.0, 1.0, 3, 2.0, 5.0, {0});
    struct Case {
        int value;
        int64_t amount;
        int bound;
        int side;
    };
    // 7 is 2 above the upper end 5 (side 2), 1 is 1 below the lower end 2 (side -2), and 4 lies
    // inside, where the lower end is reported with amount 0 and side 10.
    for (const Case& k : {Case{7, 2, 5, 2}, Case{1, 1, 2, -2}, Case{4, 0, 2, 10}}) {
        int value = 0, bound = 0, side = 0;
        EXPECT_EQ(c->violation(at({k.value}), value, bound, side), k.amount) << k.value;
        EXPECT_EQ(value, k.value);
        EXPECT_EQ(bound, k.bound);
        EXPECT_EQ(side, k.side);
    }
}

TEST_F(ConstraintClasses, SumsJustBelowAWholeNumberCountInFullAndLargeShapesKeep64Bits) {
    // Ten 0.1 coefficients "<= 0" at all ones: 0.9999999999999999 is 1.
    std::vector<std::vector<double>> tenth(10, std::vector<double>{0.0, 0.1});
    tables(tenth, 0.0);
    Host h(std::vector<int>(10, 2));
    WcspSimpleFuncLinear* c = linear(h, 0, 0.0, 1.0, 1, 0.0, 0.0, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9});
    EXPECT_EQ(c->evaluate(at(std::vector<int>(10, 1))), 1);
    // Each move to 0 makes it 0.9 - 0 (truncated 0): a change of -1.
    EXPECT_EQ(h.changes.size(), 10u);
    for (const auto& e : h.changes) EXPECT_EQ(e.second, -1);

    // e (a e + b) at e = 46341, a = 1, b = 0 passes 2^31.
    tables({{0, 46341}}, 0.0);
    // A second host keeps this change apart from the ten recorded in the first.
    Host h2({2});
    WcspSimpleFuncLinear* big = linear(h2, 2, 1.0, 0.0, 1, 0.0, 0.0, {0});
    // The square is 2147488281, just above 2147483647. The int64_t operand makes the expected
    // product a 64-bit one too, as an int product would overflow.
    EXPECT_EQ(big->evaluate(at({1})), int64_t{46341} * 46341);
    EXPECT_EQ((h2.changes[std::make_pair(0, 0)]), -int64_t{46341} * 46341);
    // Both helpers stop at the end of the 64-bit range: 1e300 does not fit into it, and INT64_MAX
    // - (-5) would pass it by 5.
    EXPECT_EQ(wcsp_amount(1e300), INT64_MAX);
    EXPECT_EQ(wcsp_saturating_sub(INT64_MAX, -5), INT64_MAX);
}

TEST_F(ConstraintClasses, AllDifferentDuplicatesAndMoves) {
    Host h({4, 4, 4});
    auto* c = new WcspAlldiff(&h, 2147483647, 0.0, 1.0, 0);
    // This class is filled through its fields and needs no tables. The variables are given out of
    // order, and the host is expected to receive them as 0, 1, 2. maxValue is the largest value
    // index, 3 for domains of size 4.
    c->variables = {2, 0, 1};
    c->maxValue = 3;
    c->preprocess();
    EXPECT_EQ(h.variablesOf[0], (std::vector<int>{0, 1, 2}));
    // Three variables on value 2 count as 3 - 1 = 2 duplicates. Moving one of them to a free value
    // leaves one duplicate, hence the -1 for each of the nine moves below.
    EXPECT_EQ(c->evaluate(at({2, 2, 2})), 2);
    std::map<std::pair<int, int>, int64_t> expected;
    for (int v = 0; v < 3; ++v)
        for (int y : {0, 1, 3}) expected[{v, y}] = -1;
    EXPECT_EQ(h.changes, expected);
    int value = 0, bound = 0, side = 0;
    EXPECT_EQ(c->violation(at({2, 2, 2}), value, bound, side), 2);
    EXPECT_EQ(value, 2);
    EXPECT_EQ(bound, 0);
    EXPECT_EQ(side, 1);
    // Both weights 0: always 0.
    auto* zero = new WcspAlldiff(&h, 1, 0.0, 0.0, 2);
    zero->variables = {0, 1};
    zero->maxValue = 3;
    zero->preprocess();
    EXPECT_EQ(zero->evaluate(at({1, 1, 0})), 0);
}

TEST_F(ConstraintClasses, CoefficientOfAnUnlistedVariableIsImpossible) {
    tables({{0, 1}, {0, 2}}, 0.0);
    Host h({2, 2});
    // Row 0 has coefficient 2 on variable 1, but variable 0 alone is listed. The process is
    // expected to end with status 1 inside linear(); the death test runs that in a child, so the
    // other tests go on.
    EXPECT_EXIT(linear(h, 0, 0.0, 1.0, 1, 0.0, 0.0, {0}), testing::ExitedWithCode(1), "");
}

// Every reported change equals the amount after the move, recomputed from
// scratch, less the present amount; unreported moves change nothing; the
// incrementally kept amount agrees with a fresh computation.
TEST_F(ConstraintClasses, RandomisedChangesMatchRecomputation) {
    // The fixed seed makes a failing trial number repeatable.
    std::mt19937 rng(12345);
    auto uniform = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    for (int trial = 0; trial < 60; ++trial) {
        SCOPED_TRACE(trial);
        const int n = uniform(1, 6);
        std::vector<int> sizes(static_cast<size_t>(n));
        std::vector<std::vector<double>> coef(static_cast<size_t>(n));
        for (int v = 0; v < n; ++v) {
            sizes[v] = uniform(1, 5);
            // Multiples of 0.25, like the multiples of 0.5 used for the constant and the weights,
            // are exact in binary. The sums carry no rounding, so the amounts can be compared for
            // equality.
            for (int t = 0; t < sizes[v]; ++t) coef[v].push_back(uniform(0, 3) == 0 ? 0.0 : uniform(-12, 12) * 0.25);
        }
        const double constant = uniform(-8, 8) * 0.5;
        const int boundType = uniform(0, 5);
        // The upper bound is never below the lower one; the two may coincide.
        const double lo = uniform(-4, 2), up = lo + uniform(0, 6);
        const bool alldiff = trial % 4 == 3;
        // Both weights can come out as 0, so the special case of zero weights is drawn as well.
        const double wa = uniform(0, 2) * 0.5, wb = uniform(0, 3) * 0.5;
        tables(coef, constant);
        std::vector<int> vars(static_cast<size_t>(n));
        for (int v = 0; v < n; ++v) vars[v] = v;

        auto make = [&](Host& h) -> WcspConstraint* {
            if (!alldiff) return linear(h, 2, wa, wb, boundType, lo, up, vars);
            auto* c = new WcspAlldiff(&h, 1, wa, wb, 2);
            c->variables = vars;
            for (int s : sizes) c->maxValue = std::max(c->maxValue, s - 1);
            c->preprocess();
            return c;
        };
        // Uses a new host and a new constraint for one evaluation, so nothing kept from earlier
        // assignments can enter the reference amount.
        auto fresh_amount = [&](const std::vector<int>& values) {
            Host h(sizes);
            return make(h)->evaluate(at(values));
        };

        Host host(sizes);
        WcspConstraint* kept = make(host);
        std::vector<int> values(static_cast<size_t>(n));
        // Step 0 sets every variable. Later steps redraw each with chance 1/3, so the kept
        // constraint meets several changes at once as well as none.
        for (int step = 0; step < 8; ++step) {
            for (int v = 0; v < n; ++v)
                if (step == 0 || uniform(0, 2) == 0) values[v] = uniform(0, sizes[v] - 1);
            // Without this, a move reported for an earlier assignment would still be found below
            // and pass for a current one.
            host.changes.clear();
            const int64_t A = kept->evaluate(at(values));
            ASSERT_EQ(A, fresh_amount(values));
            for (int v = 0; v < n; ++v)
                for (int t = 0; t < sizes[v]; ++t) {
                    if (t == values[v]) continue;
                    std::vector<int> moved = values;
                    moved[v] = t;
                    const int64_t change = fresh_amount(moved) - A;
                    const auto it = host.changes.find({v, t});
                    const int64_t reported = it == host.changes.end() ? 0 : it->second;
                    ASSERT_EQ(reported, change) << "variable " << v << " to " << t;
                }
        }
    }
}

}  // namespace

// A row's variable list: in the object up to its inline room, on the heap
// beyond it, and back in the object when shrunk to fit.
TEST(WcspVarList, GrowsOutOfTheObjectAndShrinksBackIntoIt) {
    WcspVarList l;
    EXPECT_TRUE(l.empty());
    for (int v : {7, 3}) l.push_back(v);
    EXPECT_TRUE(l.isInline());
    EXPECT_EQ(l, (std::vector<int>{7, 3}));
    for (int v : {9, 3, 1}) l.push_back(v);
    // Two entries stay in the object and five do not. Together with the reservation of 3 further
    // down, which leaves the object at once, this fixes the inline room at 2.
    EXPECT_FALSE(l.isInline());
    EXPECT_EQ(l, (std::vector<int>{7, 3, 9, 3, 1}));
    // the sort and de-duplication of a nonlinear row's list
    std::sort(l.begin(), l.end());
    l.erase(std::unique(l.begin(), l.end()), l.end());
    EXPECT_EQ(l, (std::vector<int>{1, 3, 7, 9}));
    l.shrink_to_fit();
    EXPECT_EQ(l.capacity(), 4u);
    EXPECT_EQ(l, (std::vector<int>{1, 3, 7, 9}));
    // Removes positions 1 and 2, the values 3 and 7. The two entries left fit the inline room
    // again, but it is shrink_to_fit() that is relied on to move them back.
    l.erase(l.begin() + 1, l.begin() + 3);
    l.shrink_to_fit();
    EXPECT_TRUE(l.isInline());
    EXPECT_EQ(l, (std::vector<int>{1, 9}));
    // The third entry exceeds the room once more, so the list must also grow correctly after it
    // has returned to the object.
    l.push_back(4);
    EXPECT_EQ(l, (std::vector<int>{1, 9, 4}));

    WcspVarList r;
    r.reserve(3);  // an exact reservation beyond the room goes to the heap at once
    EXPECT_FALSE(r.isInline());
    EXPECT_EQ(r.capacity(), 3u);
    r = std::vector<int>{5, 6, 8};
    EXPECT_EQ(r, (std::vector<int>{5, 6, 8}));
    r = {2};
    EXPECT_EQ(r, (std::vector<int>{2}));
    // Equality compares the lengths too: {2} is a prefix of {2, 0} but not equal to it.
    EXPECT_FALSE(r == (std::vector<int>{2, 0}));
}
