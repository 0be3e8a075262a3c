// Problem records and hot starts through the simplex driver: the generic
// model expands, the real preprocessing fills the work store, and a
// calculation entry runs a scripted sequence of driver calls with the
// record slots set as the front end sets them.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <vector>

#include "front/method_entries.h"
#include "front/solve_front_end.h"
#include "kelvo/data_pool.h"
#include "kelvo/solve_progress.h"
#include "simplex/sx_load.h"
#include "simplex/sx_record.h"
#include "sx_record_fixture.h"

namespace {

using namespace recordtest;

// Solves one model three times inside a single run. The second call gets the first call's record
// as input and must finish in zero iterations, which shows that it took over the stored basis. The
// third call has no input record and covers an output slot that is already filled.
TEST_F(SxRecord, SameProblemTwiceStartsFromTheStoredBasis) {
    run(kSmall, [] {
        LpRecord* first = nullptr;
        set_hot_record_out(&first);
        const Call a = smxmnc();
        ASSERT_EQ(a.result, 0);
        EXPECT_GT(a.iterations, 0);
        expect_hot_state_empty();
        ASSERT_NE(first, nullptr);
        ASSERT_NE(first->basis, nullptr);
        // No input record was set, so there was nothing to match.
        EXPECT_EQ(first->match, 0);
        const std::vector<double> x1 = pool_vector("x", pool_int("n"));

        LpRecord* second = nullptr;
        set_hot_record_in(first);
        set_hot_record_out(&second);
        const Call b = smxmnc();
        EXPECT_EQ(b.result, 0);
        EXPECT_EQ(b.iterations, 0);
        expect_hot_state_empty();
        const SxRecordChanges& c = sxRecordChanges;
        EXPECT_EQ(c.rhs + c.cost + c.lower + c.upper + c.matrix + c.quadratic, 0);
        ASSERT_NE(second, nullptr);
        EXPECT_EQ(second->match, 1);
        const std::vector<double> x2 = pool_vector("x", pool_int("n"));
        ASSERT_EQ(x1.size(), x2.size());
        // The tolerance is absolute for small values and relative for large ones: x1 = 0 allows
        // 1e-12, x1 = 1000 allows about 1e-9.
        for (size_t j = 0; j < x1.size(); ++j) EXPECT_NEAR(x2[j], x1[j], 1e-12 * (1 + std::fabs(x1[j])));

        // A slot that still holds a record: the old one is freed.
        set_hot_record_out(&second);
        // This call replaces the pointer in second and frees the record it held, so the two frees
        // below cover everything that is left: first and the newest record.
        EXPECT_EQ(smxmnc().result, 0);
        EXPECT_NE(second, nullptr);
        free_record(first);
        free_record(second);
    });
}

// Changes one objective coefficient in the data pool and solves again against the same base
// record. Each pass compares with base and not with the pass before, so the counts do not build
// up.
TEST_F(SxRecord, ChangedCostsCountAboveTheRelativeThreshold) {
    run(kSmall, [] {
        LpRecord* base = nullptr;
        set_hot_record_out(&base);
        ASSERT_EQ(smxmnc().result, 0);
        ASSERT_NE(base, nullptr);
        const int k = objective_element(0);
        // The index is used on al directly, so a negative result has to end the test here.
        ASSERT_GE(k, 0);
        double* al = pool_doubles("al");
        const double v = al[k];
        // The first value is the neighbouring double of v, a relative change of at most about
        // 2e-16. The second is v itself, because 1 + 1e-16 rounds to 1 in double precision. The
        // third lies 1e-10 away and must count once. The last puts the original coefficient back
        // and the count must return to 0.
        const struct {
            double value;
            int counted;
        } cases[] = {{std::nextafter(v, 2 * v), 0}, {v * (1 + 1e-16), 0}, {v * (1 + 1e-10), 1}, {v, 0}};
        for (const auto& c : cases) {
            al[k] = c.value;
            // A call uses up the slots, so the input record is set again in every pass. No output
            // slot is set, which leaves base as the one record to free.
            set_hot_record_in(base);
            EXPECT_EQ(smxmnc().result, 0);
            EXPECT_EQ(sxRecordChanges.cost, c.counted) << c.value - v;
            EXPECT_EQ(sxRecordChanges.rhs + sxRecordChanges.lower + sxRecordChanges.upper + sxRecordChanges.matrix, 0);
        }
        free_record(base);
    });
}

// Records of different problems: a record outlives the run that made it.
LpRecord* g_kept = nullptr;

// The record is made in one run and offered in another whose model has three columns. The counts
// differ, so the load must report no match and solve from scratch instead of using a basis of the
// wrong size.
TEST_F(SxRecord, AnExtraVariableTurnsTheHotStartOff) {
    run(kSmall, [] {
        set_hot_record_out(&g_kept);
        ASSERT_EQ(smxmnc().result, 0);
    });
    // A failed ASSERT inside the lambda only leaves the lambda, so the pointer is checked again
    // here before the next run relies on it.
    ASSERT_NE(g_kept, nullptr);
    const mpsread::Problem wider = lp({2, 3, 1}, {{'G', 4, {{0, 1}, {1, 1}, {2, 1}}}, {'L', 3, {{0, 1}}}});
    run(wider, [] {
        LpRecord* mine = nullptr;
        set_hot_record_in(g_kept);
        set_hot_record_out(&mine);
        const Call c = smxmnc();
        EXPECT_EQ(c.result, 0);
        EXPECT_GT(c.iterations, 0);  // an ordinary solve
        expect_hot_state_empty();
        ASSERT_NE(mine, nullptr);
        EXPECT_EQ(mine->match, 0);
        EXPECT_EQ(mine->n, 3);
        // x3 alone is cheapest: 4 units at cost 1.
        const std::vector<double> x = pool_vector("x", 3);
        ASSERT_EQ(x.size(), 3u);
        double xs[3];
        std::vector<double> sc, sr;
        work_scales(sc, sr);
        // The pool holds x in scaled units, a model value times its column factor; dividing gives
        // the model's own units. With positive costs the first row holds with equality, hence the
        // sum of 4.
        for (int j = 0; j < 3; ++j) xs[j] = x[j] / sc[j];
        EXPECT_NEAR(xs[0] + xs[1] + xs[2], 4.0, 1e-9);
        free_record(mine);
        // No slot wanted and no match: the record is dropped at once.
        set_hot_record_in(g_kept);
        EXPECT_EQ(smxmnc().result, 0);
        expect_hot_state_empty();
    });
    free_record(g_kept);
    // The next test passes this global as an output slot. A stale pointer left in it would be
    // taken for an old record and freed a second time.
    g_kept = nullptr;
}

// The data of a problem scaled apart from kSmall, with the same groups.
const mpsread::Problem kSmallApart = lp({200, 3}, {{'G', 400, {{0, 100}, {1, 1}}}, {'L', 3, {{0, 1}}}},
                                          {0, 0}, {kInf, kInf});

// Loads a model with its own scaling against a record made with other factors. A cold solve
// supplies the values in the model's own scaling; the hot load must equal them after conversion by
// the ratios of record factor to own factor, for rows and for columns.
TEST_F(SxRecord, AMatchConvertsToTheRecordsScaling) {
    run(kSmall, [] {
        set_hot_record_out(&g_kept);
        ASSERT_EQ(smxmnc().result, 0);
    });
    ASSERT_NE(g_kept, nullptr);
    run(kSmallApart, [] {
        const LpRecord& old = *g_kept;
        // The cold solve, and the record of the loaded data in the
        // problem's own scaling.
        LpRecord* cold = nullptr;
        set_hot_record_out(&cold);
        ASSERT_EQ(smxmnc().result, 0);
        ASSERT_NE(cold, nullptr);
        std::vector<double> coldCols, coldRows;
        work_scales(coldCols, coldRows);
        const int n = pool_int("n"), m = pool_int("m"), me = pool_int("me");
        // Copied and brought to model units now, because the hot solve below overwrites x and
        // works with other column factors.
        std::vector<double> xCold = pool_vector("x", n);
        for (int j = 0; j < n; ++j) xCold[j] /= coldCols[j];
        // If all factors agreed, every ratio below would be 1 and the comparisons would pass
        // without any conversion. The row loop runs to m inclusive because entry 0 belongs to the
        // objective and row r sits at r + 1.
        bool apart = false;
        for (int j = 0; j < n; ++j) apart = apart || std::fabs(old.scaleCols[j] / coldCols[j] - 1) > 1e-3;
        for (int i = 0; i <= m; ++i) apart = apart || std::fabs(old.scaleRows[i] / coldRows[i] - 1) > 1e-3;
        ASSERT_TRUE(apart) << "the two problems must be scaled apart";

        LpRecord* hot = nullptr;
        set_hot_record_in(g_kept);
        set_hot_record_out(&hot);
        ASSERT_EQ(smxmnc().result, 0);
        ASSERT_NE(hot, nullptr);
        ASSERT_EQ(hot->match, 1);
        // The work store took the record's factors back.
        std::vector<double> cols, rows;
        work_scales(cols, rows);
        // Exact equality is intended: the factors are taken over from the record, not computed
        // again.
        EXPECT_EQ(cols, old.scaleCols);
        EXPECT_EQ(rows, old.scaleRows);
        // The loaded values against the formulas.
        auto rho = [&](int r) { return old.scaleRows[r] / coldRows[r]; };
        // A scaled coefficient is the model's value times its row factor divided by its column
        // factor, while x and its bounds are multiplied by the column factor. With a row ratio of
        // 2 and a column ratio of 4, a coefficient 6 becomes 3 and a bound 5 becomes 20.
        auto gamma = [&](int c) { return old.scaleCols[c] / coldCols[c]; };
        auto near = [](double a, double b) { return std::fabs(a - b) <= 1e-12 * (std::fabs(a) + std::fabs(b)); };
        ASSERT_EQ(hot->value.size(), cold->value.size());
        for (size_t k = 0; k < hot->value.size(); ++k) {
            const int r = cold->rowIndex[k], c = cold->colIndex[k];
            // Columns from n on belong to the inequality rows and scale with their row, as their
            // bounds below do. Row and column ratio then cancel, so the coefficient stays as it
            // is.
            const double want = c < n ? cold->value[k] * rho(r + 1) / gamma(c) : cold->value[k];
            EXPECT_TRUE(near(hot->value[k], want)) << k;
        }
        for (int j = 0; j < n; ++j) {
            // Costs form row 0, so they take the objective's ratio where a constraint takes its
            // own.
            EXPECT_TRUE(near(hot->cost[j], cold->cost[j] * rho(0) / gamma(j))) << j;
            EXPECT_TRUE(near(hot->lower[j], cold->lower[j] * gamma(j))) << j;
            EXPECT_TRUE(near(hot->upper[j], cold->upper[j] * gamma(j))) << j;
        }
        for (int i = 0; i < pool_int("mi"); ++i) {
            // Inequality rows follow the me equality rows, and one more place is taken by the
            // objective: with me = 1, the bounds of i = 0 use row factor 2.
            EXPECT_TRUE(near(hot->lower[n + i], cold->lower[n + i] * rho(me + i + 1))) << i;
            EXPECT_TRUE(near(hot->upper[n + i], cold->upper[n + i] * rho(me + i + 1))) << i;
        }
        for (int r = 0; r < m; ++r) EXPECT_TRUE(near(hot->rhs[r], cold->rhs[r] * rho(r + 1))) << r;
        // The same point as the cold solve, in the model's units.
        const std::vector<double> x = pool_vector("x", n);
        for (int j = 0; j < n; ++j)
            EXPECT_NEAR(x[j] / cols[j], xCold[j], 1e-9 * (1 + std::fabs(xCold[j]))) << j;
        free_record(cold);
        free_record(hot);
    });
    free_record(g_kept);
    g_kept = nullptr;
}

// A quadratic term belongs to the objective and to two columns, so it is multiplied by the
// objective's ratio and divided by both column ratios. With ratios 2, 4 and 0.5, a value 3 becomes
// 2 * 3 / (4 * 0.5) = 3.
TEST_F(SxRecord, QuadraticTermsConvertWithTheColumnFactors) {
    mpsread::Problem a = lp({-1, -1}, {{'L', 4, {{0, 1}, {1, 1}}}});
    a.Q = {{0, 0, 1.0}, {0, 1, 0.5}, {1, 1, 2.0}};
    mpsread::Problem b = lp({-100, -1}, {{'L', 4, {{0, 10}, {1, 1}}}});
    b.Q = {{0, 0, 300.0}, {0, 1, 0.5}, {1, 1, 2.0}};
    run(a, [] {
        set_hot_record_out(&g_kept);
        ASSERT_EQ(smxmnc(1).result, 0);
    });
    ASSERT_NE(g_kept, nullptr);
    ASSERT_FALSE(g_kept->qValue.empty());
    run(b, [] {
        const LpRecord& old = *g_kept;
        LpRecord* cold = nullptr;
        set_hot_record_out(&cold);
        ASSERT_EQ(smxmnc(1).result, 0);
        std::vector<double> coldCols, coldRows;
        work_scales(coldCols, coldRows);
        LpRecord* hot = nullptr;
        set_hot_record_in(g_kept);
        set_hot_record_out(&hot);
        smxmnc(1);
        ASSERT_NE(cold, nullptr);
        ASSERT_NE(hot, nullptr);
        ASSERT_EQ(hot->match, 1);
        ASSERT_EQ(hot->qValue.size(), cold->qValue.size());
        // The comparison happens after conversion to the record's factors. The entries 0.5 and 2.0
        // are equal in both models and agree again there, although the two models are scaled
        // differently; only 1.0 against 300.0 remains.
        EXPECT_EQ(sxRecordChanges.quadratic, 1);  // one value differs
        for (size_t k = 0; k < hot->qValue.size(); ++k) {
            const int r = cold->qRow[k], c = cold->qCol[k];
            const double want = cold->qValue[k] * (old.scaleRows[0] / coldRows[0]) /
                                ((old.scaleCols[r] / coldCols[r]) * (old.scaleCols[c] / coldCols[c]));
            EXPECT_NEAR(hot->qValue[k], want, 1e-12 * std::fabs(want)) << k;
        }
        free_record(cold);
        free_record(hot);
    });
    free_record(g_kept);
    g_kept = nullptr;
}

TEST(SxRecordDeathTest, SecondConversionInOneLoadStops) {
    // The message goes to standard output: sent to the error stream here.
    EXPECT_EXIT(
        {
            dup2(2, 1);
            reset_restart_guards();
            const int one = 1;
            SmxLinOut out;
            smxlinbc(1, &one, nullptr, nullptr, out);
            smxlinbc(1, &one, nullptr, nullptr, out);
        },
        testing::ExitedWithCode(1), "^smxlinbc: Impossible job1WithRestart called twice\\.\n$");
    // Job 3 uses up the guard of job 2 as well, so a following job 2 is already the second one.
    // Each block resets the guards first, so that its first call is let through.
    EXPECT_EXIT(
        {
            dup2(2, 1);
            reset_restart_guards();
            const int one = 1;
            SmxLinOut out;
            smxlinbc(3, &one, nullptr, nullptr, out);
            smxlinbc(2, &one, nullptr, nullptr, out);
        },
        testing::ExitedWithCode(1), "^smxlinbc: Impossible job2WithRestart called twice\\.\n$");
}

// ---- comparison of records (hand-filled) ----

struct Filled {
    LpRecord r;
    // Sets only the counts and leaves the arrays to the load calls. Here m counts all rows and mi
    // the inequalities among them, so mi must not exceed m or me turns negative.
    Filled(int n, int mi, int m) {
        r.n = n, r.nl = n, r.mi = mi, r.ml = mi, r.m = m, r.me = m - mi;
    }
};

TEST(SxRecordCompare, PositionsOfTheMatrixAreCompared) {
    Filled in(2, 0, 2), now(2, 0, 2);
    const int rows[] = {0, 0}, cols[] = {0, 1}, moved[] = {0, 1};
    const double values[] = {1.0, 2.0};
    ASSERT_EQ(in.r.loadMatrix(nullptr, 2, rows, cols, values), 0);
    // The counters are global and keep what an earlier test left in them.
    sxRecordChanges = SxRecordChanges();
    ASSERT_EQ(now.r.loadMatrix(&in.r, 2, moved, cols, values), 0);
    EXPECT_EQ(sxRecordChanges.matrix, 1);  // equal count and values, another row
    // The same load with the original rows must bring the counter back to 0: a load sets its
    // counter afresh and does not add to it.
    ASSERT_EQ(now.r.loadMatrix(&in.r, 2, rows, cols, values), 0);
    EXPECT_EQ(sxRecordChanges.matrix, 0);
    const int more[] = {0, 0, 1}, moreCols[] = {0, 1, 1};
    const double moreValues[] = {1.0, 2.0, 3.0};
    ASSERT_EQ(now.r.loadMatrix(&in.r, 3, more, moreCols, moreValues), 0);
    EXPECT_EQ(sxRecordChanges.matrix, 1);  // one entry more, values not compared
    // Quadratic part: another count is 1; positions before values.
    ASSERT_EQ(in.r.loadQuadratic(nullptr, 2, rows, cols, values), 0);
    ASSERT_EQ(now.r.loadQuadratic(&in.r, 1, rows, cols, values), 0);
    EXPECT_EQ(sxRecordChanges.quadratic, 1);
    const double other[] = {5.0, 6.0};
    // Both values differ too, yet the count is 1: once the positions disagree, values are not
    // counted one by one.
    ASSERT_EQ(now.r.loadQuadratic(&in.r, 2, moved, cols, other), 0);
    EXPECT_EQ(sxRecordChanges.quadratic, 1);
    // With equal positions each differing value counts: 5 against 1 and 6 against 2.
    ASSERT_EQ(now.r.loadQuadratic(&in.r, 2, rows, cols, other), 0);
    EXPECT_EQ(sxRecordChanges.quadratic, 2);
}

TEST(SxRecordCompare, ABoundThatComesOrGoesIsAChangedBound) {
    Filled in(3, 0, 1), now(3, 0, 1);
    // Both loads use the same zeros as bounds, so a comparison of the numbers alone would find
    // nothing. The differences come from the codes only.
    const double rhs[] = {0.0}, cost[] = {1, 1, 1}, lo[] = {0, 0, 0}, up[] = {0, 0, 0};
    // Lower only, lower only, free; then: two-sided (upper 0 finite),
    // lower only, lower only (the lower bound 0 became finite).
    const int codesIn[] = {2, 2, 4}, codesNow[] = {1, 2, 2};
    ASSERT_EQ(in.r.loadLinear(nullptr, 1, rhs, 3, cost, lo, up, codesIn), 0);
    sxRecordChanges = SxRecordChanges();
    ASSERT_EQ(now.r.loadLinear(&in.r, 1, rhs, 3, cost, lo, up, codesNow), 0);
    EXPECT_EQ(sxRecordChanges.upper, 1);
    EXPECT_EQ(sxRecordChanges.lower, 1);
    EXPECT_EQ(sxRecordChanges.cost, 0);
    EXPECT_EQ(sxRecordChanges.rhs, 0);
    // Equal codes give 0 again, which also shows that the counts of the load before are not
    // carried over.
    ASSERT_EQ(now.r.loadLinear(&in.r, 1, rhs, 3, cost, lo, up, codesIn), 0);
    EXPECT_EQ(sxRecordChanges.lower + sxRecordChanges.upper, 0);
}

TEST(SxRecordCompare, SizesMustFitTheRecord) {
    Filled r(2, 1, 1);
    const double rhs[] = {0.0}, v[] = {1, 2, 3};
    const int codes[] = {1, 1, 1};
    EXPECT_EQ(r.r.loadLinear(nullptr, 1, rhs, 2, v, v, v, codes), 10);  // n + mi = 3
    EXPECT_EQ(r.r.loadLinear(nullptr, 2, rhs, 3, v, v, v, codes), 10);  // m = 1
    // Both refused loads must leave the record untouched, so the sizes have to be checked before
    // anything is stored.
    EXPECT_TRUE(r.r.cost.empty());
    EXPECT_EQ(r.r.loadLinear(nullptr, 1, rhs, 3, v, v, v, codes), 0);
    // The cost array covers the inequality columns too: n + mi = 3 entries, not n = 2.
    EXPECT_EQ(r.r.cost.size(), 3u);
    const int rows[] = {0};
    EXPECT_EQ(r.r.loadMatrix(nullptr, -1, rows, rows, v), 10);
    EXPECT_EQ(r.r.loadMatrix(nullptr, 1, nullptr, rows, v), 10);
}

// Only the counts decide on a match; the factors of same and in differ on purpose. On a match the
// caller gets the factors of the input record, and its row factor 0 becomes the objective scaling.
TEST(SxRecordCompare, HeadersMatchOnlyOnEqualCounts) {
    Filled in(2, 1, 1), same(2, 1, 1), wider(3, 1, 1);
    in.r.scaleCols = {2.0, 4.0};
    in.r.scaleRows = {8.0, 16.0};
    same.r.scaleCols = {1.0, 1.0};
    same.r.scaleRows = {1.0, 1.0};
    wider.r.scaleCols = {1.0, 1.0, 1.0};
    wider.r.scaleRows = {1.0, 1.0};
    const double* cols = nullptr;
    const double* rows = nullptr;
    EXPECT_EQ(same.r.compareHeader(&in.r, &cols, &rows), 1);
    EXPECT_EQ(cols[1], 4.0);
    EXPECT_EQ(rows[0], 8.0);
    double s = 0, o = 0;
    get_objective_scaling(&s, &o);
    EXPECT_EQ(s, 8.0);
    const double one = 1.0;
    // The objective scaling is global, so the 8 set by the match is replaced by 1 before other
    // tests run.
    set_objective_scaling(&one, nullptr);
    // Three columns against two: no match, and the record keeps its own factors.
    EXPECT_EQ(wider.r.compareHeader(&in.r, &cols, &rows), 0);
    EXPECT_EQ(wider.r.scaleCols[0], 1.0);
    EXPECT_EQ(wider.r.compareHeader(nullptr, &cols, &rows), 0);
}

// Walks through the slots without a solve. A record is handed out through the output slot, then
// offered as input, where it stays hidden until a match is set; only then do the warm start switch
// and the start basis report it.
TEST(SxRecordSlots, HandOutReplacesTheRecordInTheSlot) {
    LpRecord* slot = new LpRecord();
    set_hot_record_out(&slot);
    LpRecord* mine = new LpRecord();
    set_hot_record(mine);
    EXPECT_EQ(hot_record_if_wanted(), mine);
    hand_out_record();  // the old record is freed (the sanitizer run checks it)
    EXPECT_EQ(slot, mine);
    clear_hot_start();
    EXPECT_EQ(hot_record_if_wanted(), nullptr);
    EXPECT_EQ(basis_store(), nullptr);
    // The record still belongs to slot; the input side only borrows it, and clearing the hot start
    // below must not free it.
    set_hot_record_in(mine);
    EXPECT_EQ(hot_record_in_if_matching(), nullptr);  // no match
    set_hot_match(1);
    EXPECT_EQ(hot_record_in_if_matching(), mine);
    EXPECT_EQ(method_entries().warm_start_switch(), 1);
    EXPECT_EQ(get_start_basis(), mine);
    clear_hot_start();
    EXPECT_EQ(method_entries().warm_start_switch(), 0);
    // Releases the record through the method table; slot and mine point to the same one, so no
    // further free follows for it.
    method_entries().delete_basis(slot);
    free_record(nullptr);
}

}  // namespace
