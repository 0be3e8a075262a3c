// The constraint-satisfaction local search of the Marvek engine and its
// linear constraint.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <memory>
#include <random>
#include <tuple>
#include <vector>

#include "marvek/csp.h"
#include "marvek/csp_impl.h"

namespace {

// Runs a search and its linear rows on small instances and compares the outcome with plain
// recomputation. A Row is the plain description of one constraint. Instance turns a list of them
// into live constraints on a real search, and rowViolation evaluates the same rows independently,
// so that expectConsistent can compare the two after a solve. The linear constraint is also driven
// alone against RecordingOwner, which logs its calls. Constraints must be created and filled
// before prepare, and prepare must come before solve. The search keeps its state between calls,
// and several tests solve repeatedly on one instance to exercise that.
struct Row {
    int64_t bound;
    std::vector<CSP::Linear::Term> terms;  // coefficient, variable, value
};

// A linear constraint that counts its evaluations.
class CountingLinear : public CSP::Linear {
public:
    using CSP::Linear::Linear;
    int64_t evaluate(const std::vector<int>& assignment) override {
        // Counting happens in the override, so the search's own calls are seen, not just those
        // made by a test.
        ++evaluations;
        return CSP::Linear::evaluate(assignment);
    }
    int evaluations = 0;
};

// A search with its rows; the rows are deleted here, as their creator must.
struct Instance {
    // Declared before rows, so it is destroyed after them: the constraints go first while the
    // search they were registered with still exists.
    std::unique_ptr<CSPImpl> csp;
    std::vector<std::unique_ptr<CountingLinear>> rows;

    Instance(const std::vector<int>& domains, const std::vector<Row>& rowList, int limit) {
        // The cast to the implementation class gives the tests access to internals such as
        // assignment, tabu and valueRecords.
        csp.reset(static_cast<CSPImpl*>(make_csp(domains)));
        for (const Row& r : rowList) {
            // Rows are created in list order, and expectConsistent relies on this: it reads
            // constraintStates[r] as the state of rowList[r].
            rows.emplace_back(new CountingLinear(csp.get()));
            rows.back()->bound = r.bound;
            rows.back()->terms = r.terms;
        }
        // Bounds and terms must be complete by now, because preparing a linear constraint sorts
        // and merges its terms and registers the pairs to watch.
        csp->prepare();
        csp->setIterationLimit(limit);
    }
};

// The violation is the amount by which the sum of matching coefficients exceeds the bound, never
// below 0. With bound 3 and matching coefficients 8 and 2 it is 7. Repeated pairs simply add up
// here, which must agree with the merging done by the constraint.
int64_t rowViolation(const Row& r, const std::vector<int>& x) {
    int64_t sum = -r.bound;
    for (const auto& t : r.terms) {
        if (x[static_cast<size_t>(t.variable)] == t.value) sum += t.coefficient;
    }
    return std::max<int64_t>(sum, 0);
}

// Checks every record, every constraint state and the improving list against
// a from-scratch evaluation of the search's current assignment.
void expectConsistent(const Instance& in, const std::vector<int>& domains, const std::vector<Row>& rowList) {
    const CSPImpl& c = *in.csp;
    const std::vector<int>& x = c.assignment;
    int64_t total = 0;
    std::vector<int64_t> viol;
    for (size_t r = 0; r < rowList.size(); ++r) {
        viol.push_back(rowViolation(rowList[r], x));
        total += viol.back();
        EXPECT_EQ(c.constraintStates[r].violation, viol.back()) << "row " << r;
    }
    EXPECT_EQ(c.totalViolation, total);
    size_t improving = 0;
    // Tries each single-variable move, including the one to the current value, for which y equals
    // x and both expected numbers are 0.
    for (size_t i = 0; i < domains.size(); ++i) {
        for (int k = 0; k < domains[i]; ++k) {
            std::vector<int> y = x;
            y[i] = k;
            int64_t change = 0;
            int count = 0;
            for (size_t r = 0; r < rowList.size(); ++r) {
                const int64_t d = rowViolation(rowList[r], y) - viol[r];
                change += d;
                // A row counts as improved even if other rows get worse by as much. With one row
                // charging 5 for x0 = 0 and another 5 for x0 = 1, swapping has change 0 but an
                // improving count of 1, so it still belongs in the list.
                if (d < 0) ++count;
            }
            const CSPImpl::ValueRecord& rec = c.valueRecords[i][static_cast<size_t>(k)];
            EXPECT_EQ(rec.change, change) << i << "=" << k;
            EXPECT_EQ(rec.improvingCount, count) << i << "=" << k;
            if (count > 0) {
                ++improving;
                // Must stop here on failure, since the next line indexes with this value. A
                // negative index becomes huge through the cast and fails too.
                ASSERT_LT(static_cast<size_t>(rec.improvingIndex), c.improvingMoves.size());
                EXPECT_EQ(c.improvingMoves[static_cast<size_t>(rec.improvingIndex)], &rec);
            }
        }
    }
    // Each expected record was found at its own index above, so equal sizes rule out leftover
    // entries.
    EXPECT_EQ(c.improvingMoves.size(), improving);
}

// Park-Miller by plain 64-bit arithmetic, the reference for the generator.
int parkMiller(int s) { return static_cast<int>(static_cast<int64_t>(s) * 48271 % 2147483647); }

TEST(MarvekCsp, FeasibleStartReturnsOneWithoutAMove) {
    Instance in({2, 2}, {{1, {{1, 0, 1}, {1, 1, 1}}}}, 100);
    std::vector<int> values{1, 0};
    EXPECT_EQ(in.csp->solve(0, values, 2), 1);
    EXPECT_EQ(values, (std::vector<int>{1, 0}));
    EXPECT_EQ(in.csp->totalViolation, 0);
    // Feasibility is tested before the first iteration: the sum 1 meets the bound 1, so the answer
    // is 1 and the tabu list has recorded no move.
    EXPECT_EQ(in.csp->tabu.moveCount(0) + in.csp->tabu.moveCount(1), 0);
}

TEST(MarvekCsp, LimitsAndTheCopyOfTheResult) {
    // One move repairs x0 = 0.
    const std::vector<Row> oneMove{{0, {{1, 0, 0}}}};
    {
        Instance in({2}, oneMove, 0);
        std::vector<int> values{0};
        // An answer of limit + 1 does not tell success from failure: here it comes with the row
        // still violated, below with the row repaired in the last iteration. Only totalViolation
        // separates the two cases.
        EXPECT_EQ(in.csp->solve(0, values, 1), 1);  // limit 0: no iteration
        EXPECT_EQ(values, std::vector<int>{0});
    }
    {
        Instance in({2}, oneMove, 1);
        std::vector<int> values{0};
        EXPECT_EQ(in.csp->solve(0, values, 1), 2);  // feasible in the last iteration
        EXPECT_EQ(values, std::vector<int>{1});
    }
    // Both values of x0 violate: the search swaps back and forth to the limit.
    Instance in({2, 3}, {{0, {{5, 0, 1}}}, {0, {{5, 0, 0}}}}, 7);
    // x1 appears in neither row, so no change of it can help; the total stays 5 whichever value x0
    // takes.
    std::vector<int> values{0, 2};
    EXPECT_EQ(in.csp->solve(0, values, 2), 8);
    // The caller's vector is overwritten only by a feasible result, although moves were made on
    // the search's own assignment.
    EXPECT_EQ(values, (std::vector<int>{0, 2}));
    EXPECT_GT(in.csp->tabu.moveCount(0), 0);
    EXPECT_EQ(in.csp->totalViolation, 5);
}

// The stop check is asked every kStopCheckPeriod iterations; true ends the
// search unfinished: an answer above the limit, the values as given.
TEST(MarvekCsp, StopCheckEndsTheSearchUnfinished) {
    // Both values of x0 violate: nothing ends the search before its limit.
    const std::vector<Row> rows{{0, {{5, 0, 1}}}, {0, {{5, 0, 0}}}};
    const int limit = 1000000;
    Instance free({2, 3}, rows, 4 * static_cast<int>(CSP::kStopCheckPeriod));
    std::vector<int> values{0, 2};
    EXPECT_EQ(free.csp->solve(0, values, 2), 4 * CSP::kStopCheckPeriod + 1);
    // Reference count of moves over four full periods, used to show below that the stopped search
    // did less and the quiet one exactly as much.
    const int freeMoves = free.csp->tabu.moveCount(0);

    Instance in({2, 3}, rows, limit);
    int calls = 0;
    // Answers true on the third call, so calls also proves that the check is not asked again after
    // it ended the search.
    in.csp->setStopCheck([&] { return ++calls == 3; });
    values = {0, 2};
    EXPECT_EQ(in.csp->solve(0, values, 2), limit + 1);
    EXPECT_EQ(calls, 3);
    EXPECT_EQ(values, (std::vector<int>{0, 2}));
    // 3 * period - 1 iterations ran: fewer moves than in 4 periods.
    EXPECT_GT(in.csp->tabu.moveCount(0), 0);
    EXPECT_LT(in.csp->tabu.moveCount(0), freeMoves);

    // A check that never answers true changes nothing.
    Instance quiet({2, 3}, rows, 4 * static_cast<int>(CSP::kStopCheckPeriod));
    calls = 0;
    // The counter only grows from 0, so this is false on each call while still counting them.
    quiet.csp->setStopCheck([&] { return ++calls < 0; });
    values = {0, 2};
    EXPECT_EQ(quiet.csp->solve(0, values, 2), 4 * CSP::kStopCheckPeriod + 1);
    EXPECT_EQ(calls, 4);
    EXPECT_EQ(quiet.csp->tabu.moveCount(0), freeMoves);
}

TEST(MarvekCsp, FixedVariableNeverMovesAndItsIterationsOnlyResetTheTabuList) {
    Instance in({2, 2}, {{0, {{1, 0, 0}}}}, 3);
    std::vector<int> values{0, 1};
    // Read after construction, so the test depends only on how far solve advances the step, not on
    // where preparation left it.
    const int64_t step = in.csp->tabu.step;
    // Only moving x0 away from 0 can repair the row, and x0 is fixed, so all three iterations pass
    // without a move and the answer is 3 + 1.
    EXPECT_EQ(in.csp->solve(0, values, 0), 4);
    EXPECT_EQ(values, (std::vector<int>{0, 1}));
    EXPECT_EQ(in.csp->assignment, (std::vector<int>{0, 1}));
    EXPECT_EQ(in.csp->tabu.step, step + 2 + 3 * 2);  // the opening reset and one per iteration
    EXPECT_EQ(in.csp->tabu.moveCount(0), 0);
    // Still the starting state: with no candidate to choose, the generator is not drawn.
    EXPECT_EQ(in.csp->randomState, 1);
    // Released, the same variable repairs the row.
    EXPECT_EQ(in.csp->solve(0, values, 2), 2);
    EXPECT_EQ(values, (std::vector<int>{1, 1}));
}

TEST(MarvekCsp, GeneratorFollowsParkMiller) {
    CSPImpl c({});
    // A new search starts from state 1, so the first number is the multiplier itself.
    EXPECT_EQ(c.nextRandom(), 48271);
    std::mt19937 gen(5);
    for (int i = 0; i < 1000; ++i) {
        // Maps onto 1 to 2147483646, the valid states; 0 would reproduce itself forever.
        const int s = static_cast<int>(gen() % 2147483646u) + 1;
        c.randomState = s;
        ASSERT_EQ(c.nextRandom(), parkMiller(s)) << s;
    }
}

TEST(MarvekCsp, EqualCandidatesAreDrawnByTheGenerator) {
    // Four variables, each improving the row by 1 when moved to 1.
    const std::vector<Row> row{{3, {{1, 0, 0}, {1, 1, 0}, {1, 2, 0}, {1, 3, 0}}}};
    // The first four seeds lead to draws in four different quarters of the range, so each variable
    // is picked once: seed 1 gives 48271 and index 0, 536870912 gives 1610624803 and index 3,
    // 1073741824 gives index 2 and 1610612736 gives index 1.
    for (int seed : {1, 536870912, 1073741824, 1610612736, 2147483000, 777}) {
        int moved[2] = {-1, -1};
        for (int copy = 0; copy < 2; ++copy) {
            Instance in({2, 2, 2, 2}, row, 1);
            in.csp->randomState = seed;
            std::vector<int> values{0, 0, 0, 0};
            ASSERT_EQ(in.csp->solve(0, values, 4), 2);
            // The position of the single 1 is the variable that moved, since all values started at
            // 0.
            moved[copy] = static_cast<int>(std::find(values.begin(), values.end(), 1) - values.begin());
        }
        EXPECT_EQ(moved[0], moved[1]);
        // The divisor is 536870911 + 1 = 536870912, which cuts the generator's range into four
        // parts. The largest state, 2147483646, still gives 3, so the index cannot run past the
        // last candidate.
        EXPECT_EQ(moved[0], parkMiller(seed) / (2147483646 / 4 + 1)) << seed;
    }
}

// Random small instances go through repeated solves on one search. After each, the incrementally
// kept records are compared with a full recomputation, and the evaluation counters show that
// re-synchronising touches only the rows it has to.
TEST(MarvekCsp, IncrementalBookkeepingMatchesAFreshEvaluation) {
    std::mt19937 gen(71);
    auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(gen); };
    for (int round = 0; round < 150; ++round) {
        const int n = pick(1, 20);
        std::vector<int> domains(static_cast<size_t>(n));
        for (int& d : domains) d = pick(1, 4);
        std::vector<Row> rows(static_cast<size_t>(pick(0, 6)));
        for (Row& r : rows) {
            const int terms = pick(1, 12);
            int64_t top = 0;
            for (int t = 0; t < terms; ++t) {
                const int v = pick(0, n - 1);
                const int coef = pick(-3, 9);
                // The same variable and value may be drawn twice in one row, which exercises the
                // merging of terms.
                r.terms.push_back({coef, v, pick(0, domains[static_cast<size_t>(v)] - 1)});
                top += std::max(coef, 0);
            }
            // A bound of -1 can make a row impossible to satisfy, so unfinished searches occur as
            // well.
            r.bound = pick(-1, static_cast<int>(top));
        }
        // The index n lies past the last variable and means that none is fixed.
        const int fixed = pick(0, 1) ? pick(0, n - 1) : n;
        Instance in(domains, rows, pick(0, 40));
        std::vector<int> values(static_cast<size_t>(n));
        for (int i = 0; i < n; ++i) values[static_cast<size_t>(i)] = pick(0, domains[static_cast<size_t>(i)] - 1);

        for (int call = 0; call < 5; ++call) {
            const std::vector<int> before = values;
            const int64_t ret = in.csp->solve(0, values, fixed);
            ASSERT_GE(ret, 1);
            if (fixed < n) {
                EXPECT_EQ(in.csp->assignment[static_cast<size_t>(fixed)], before[static_cast<size_t>(fixed)]);
            }
            if (in.csp->totalViolation == 0) {
                EXPECT_EQ(values, in.csp->assignment);
            } else {
                EXPECT_EQ(values, before);
                EXPECT_EQ(ret, in.csp->getIterationLimit() + 1);
            }
            expectConsistent(in, domains, rows);

            // Change some values; re-synchronise alone (limit 0) and count.
            const int limit = in.csp->getIterationLimit();
            // After an unfinished solve, values and the search's assignment can differ. Starting
            // from the assignment makes the changes chosen below the only differences.
            values = in.csp->assignment;
            std::vector<bool> affected(rows.size(), false);
            for (int changes = pick(0, 3); changes > 0; --changes) {
                const int i = pick(0, n - 1);
                const int k = pick(0, domains[static_cast<size_t>(i)] - 1);
                values[static_cast<size_t>(i)] = k;
            }
            // Compares the end result instead of noting the picks, because a pick may repeat a
            // variable or choose the value it already has.
            for (int i = 0; i < n; ++i) {
                const int a = in.csp->assignment[static_cast<size_t>(i)], b = values[static_cast<size_t>(i)];
                if (a == b) continue;
                for (size_t r = 0; r < rows.size(); ++r) {
                    for (const auto& t : rows[r].terms) {
                        // A row's sum can change only if it has a term on the value left or the
                        // value entered; other rows need no evaluation.
                        if (t.variable == i && (t.value == a || t.value == b)) affected[r] = true;
                    }
                }
            }
            for (auto& row : in.rows) row->evaluations = 0;
            in.csp->setIterationLimit(0);
            std::vector<int> copy = values;
            in.csp->solve(0, copy, fixed);
            EXPECT_EQ(in.csp->assignment, values);
            for (size_t r = 0; r < rows.size(); ++r) {
                // Exactly one evaluation per affected row, even when several of its variables
                // changed at once.
                EXPECT_EQ(in.rows[r]->evaluations, affected[r] ? 1 : 0) << "row " << r;
            }
            expectConsistent(in, domains, rows);
            in.csp->setIterationLimit(limit);
        }
        // Later rounds would draw on after a failure and bury it, so the first failing round is
        // named and ends the test.
        if (HasFailure()) {
            ADD_FAILURE() << "round " << round;
            return;
        }
    }
}

TEST(MarvekCsp, ModeRepairUnderTwoBudgets) {
    for (unsigned seed = 1; seed <= 20; ++seed) {
        std::mt19937 gen(seed);
        auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(gen); };
        const std::vector<int> domains(8, 3);
        std::vector<Row> rows(2);
        std::vector<int> target(8);
        // A hidden assignment that makes each instance solvable: the bounds below are exactly its
        // row sums, so its violation is 0.
        for (int& v : target) v = pick(0, 2);
        for (Row& r : rows) {
            r.bound = 0;
            for (int i = 0; i < 8; ++i) {
                for (int k = 0; k < 3; ++k) {
                    const int coef = pick(1, 9);
                    r.terms.push_back({coef, i, k});
                    if (target[static_cast<size_t>(i)] == k) r.bound += coef;
                }
            }
        }
        std::vector<int> results[2];
        for (int copy = 0; copy < 2; ++copy) {
            Instance in(domains, rows, 1000);
            std::vector<int> values(8, 0);
            const int64_t ret = in.csp->solve(0, values, 8);
            // Stricter than a feasible end: a repair completed only in the last allowed iteration
            // would answer 1001.
            EXPECT_LE(ret, 1000) << seed;
            EXPECT_EQ(in.csp->totalViolation, 0) << seed;
            for (const Row& r : rows) EXPECT_EQ(rowViolation(r, values), 0) << seed;
            results[copy] = values;
        }
        // Two new searches on the same instance must agree, so the result depends on nothing but
        // the input and the starting state.
        EXPECT_EQ(results[0], results[1]) << seed;
    }
}

// Takes a linear constraint's calls without a search behind them.
class RecordingOwner : public CSP {
public:
    explicit RecordingOwner(std::vector<int> d) : domains(std::move(d)) {}
    void prepare() override {}
    int64_t solve(int, std::vector<int>&, int) override { return 0; }
    int getIterationLimit() const override { return 0; }
    int setIterationLimit(int v) override { return v; }
    int getNumVariables() const override { return static_cast<int>(domains.size()); }
    int getDomainSize(int i) const override { return domains[static_cast<size_t>(i)]; }
    // A fixed index other than 0, so that a constraint failing to pass on the index it was given
    // shows up in watch and reportChange.
    int addConstraint(Constraint*) override { return 3; }
    void watch(int c, int variable, int value) override { watched.emplace_back(c, variable, value); }
    void reportChange(int c, int variable, int value, int64_t change) override {
        EXPECT_EQ(c, 3);
        reports.emplace_back(variable, value, change);
    }
    std::vector<int> domains;
    std::vector<std::tuple<int, int, int>> watched;
    std::vector<std::tuple<int, int, int64_t>> reports;
};

using Report = std::tuple<int, int, int64_t>;

// Reports depend on whether the variable's current value has a term. If so, its whole domain is
// reported, since leaving that value changes the sum; if not, only the values with terms are.
TEST(MarvekCspLinear, ReportsChangesOfThePairs) {
    {
        // Excess 0: adding 3 on x1 reports 3; x1's current value has no term.
        RecordingOwner o({2, 3});
        CSP::Linear l(&o);
        EXPECT_EQ(l.index, 3);
        l.bound = 2;
        l.terms = {{3, 1, 1}, {2, 0, 0}};
        l.prepare();
        EXPECT_EQ(l.evaluate({0, 0}), 0);
        EXPECT_EQ(l.excess, 0);
        // Leaving x0 = 0 lowers the sum by 2, but the violation is already 0, so its change is 0
        // and not -2.
        EXPECT_EQ(o.reports, (std::vector<Report>{{0, 0, 0}, {0, 1, 0}, {1, 1, 3}}));
    }
    {
        // Excess 5 lowered by 8 reports only the part above the bound.
        RecordingOwner o({3});
        CSP::Linear l(&o);
        l.bound = 3;
        l.terms = {{8, 0, 0}, {7, 0, 2}};
        l.prepare();
        EXPECT_EQ(l.evaluate({0}), 5);
        // Moving to 1 takes the excess from 5 to -3, clipped to 0, hence -5. Moving to 2 swaps 8
        // for 7 and leaves 4, hence -1.
        EXPECT_EQ(o.reports, (std::vector<Report>{{0, 0, 0}, {0, 1, -5}, {0, 2, -1}}));
    }
    {
        // Domain of size 0 with a term on the current value: nothing reported.
        RecordingOwner o({0});
        CSP::Linear l(&o);
        l.terms = {{4, 0, 0}};
        l.prepare();
        EXPECT_EQ(l.evaluate({0}), 4);
        EXPECT_TRUE(o.reports.empty());
    }
}

TEST(MarvekCspLinear, PrepareSortsAsUnsignedAndMergesPairs) {
    RecordingOwner o({4, 4, 4});
    CSP::Linear l(&o);
    l.bound = 10;
    // The pair (0, 2) occurs twice, and the value -1, read as unsigned, is the largest and sorts
    // after 2.
    l.terms = {{1, 2, 3}, {2, 0, 2}, {4, 2, 0}, {3, 0, 2}, {5, 1, 1}, {6, 0, -1}};
    l.prepare();
    EXPECT_EQ(o.watched, (std::vector<std::tuple<int, int, int>>{
                             {3, 0, 2}, {3, 0, -1}, {3, 1, 1}, {3, 2, 0}, {3, 2, 3}}));
    ASSERT_EQ(l.terms.size(), 5u);
    EXPECT_EQ(l.terms[0].coefficient, 5);  // 2 + 3 on (0, 2)
    // x0 = 3 has no term: only the values with terms, in stored order.
    EXPECT_EQ(l.evaluate({3, 1, 3}), 0);
    // Only x1 = 1 and x2 = 3 match: 5 + 1 - 10 = -4. The excess keeps its sign while evaluate
    // returns 0, so a move of x0 to 2 is known to cost -4 + 5 = 1.
    EXPECT_EQ(l.excess, -4);
    EXPECT_EQ(o.reports, (std::vector<Report>{{0, 2, 1}, {0, -1, 2}, {1, 0, 0}, {1, 1, 0},
                                             {1, 2, 0}, {1, 3, 0}, {2, 0, 0}, {2, 1, 0},
                                             {2, 2, 0}, {2, 3, 0}}));
}

TEST(MarvekCspLinear, SumsDoNotWrapNearTwoToThe31) {
    Instance in({2, 2}, {{0, {{INT_MAX, 0, 0}, {INT_MAX, 1, 0}}}}, 0);
    std::vector<int> values{0, 0};
    in.csp->solve(0, values, 2);
    // Both terms match and the bound is 0, so the sum is 4294967294, beyond a 32-bit integer.
    EXPECT_EQ(in.csp->totalViolation, 2 * int64_t{INT_MAX});
    EXPECT_EQ(in.csp->valueRecords[0][1].change, -int64_t{INT_MAX});
    in.csp->setIterationLimit(2);
    // Each move removes one of the two terms, so both iterations are needed and the answer is 2 +
    // 1.
    EXPECT_EQ(in.csp->solve(0, values, 2), 3);
    EXPECT_EQ(values, (std::vector<int>{1, 1}));
}

// Each misuse must end the process with exit code 1. EXPECT_EXIT runs the statement in a child
// process, so the test itself survives, and the empty pattern accepts whatever is printed.
TEST(MarvekCspDeath, CallerErrorsEndTheRun) {
    auto unknownConstraint = [] {
        CSPImpl c({2});
        // No constraint was added, so index 0 is already out of range.
        c.watch(0, 0, 0);
    };
    auto valueOutsideDomain = [] {
        CSPImpl c({2});
        CSP::Linear l(&c);
        // A domain of size 2 holds the values 0 and 1, so 2 is the first one outside; the error
        // surfaces in prepare, not when the term is set.
        l.terms = {{1, 0, 2}};
        c.prepare();
    };
    auto unknownVariable = [] {
        CSPImpl c({2});
        c.getDomainSize(1);
    };
    auto solveUnprepared = [] {
        CSPImpl c({2});
        std::vector<int> v{0};
        c.solve(0, v, 1);
    };
    EXPECT_EXIT(unknownConstraint(), testing::ExitedWithCode(1), "");
    EXPECT_EXIT(valueOutsideDomain(), testing::ExitedWithCode(1), "");
    EXPECT_EXIT(unknownVariable(), testing::ExitedWithCode(1), "");
    EXPECT_EXIT(solveUnprepared(), testing::ExitedWithCode(1), "");
}

}  // namespace
