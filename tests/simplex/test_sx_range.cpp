// Re-solves from a problem record: the range analysis of a changed
// parameter (the change made in the work store, as the preprocessing of a
// range sub-solve would make it) and the deletion filter of the
// infeasibility analysis over fixtures of the elastic model.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "front/method_entries.h"
#include "front/run_solve.h"
#include "front/solve_front_end.h"
#include "kelvo/solve_progress.h"
#include "simplex/sx_ad.h"
#include "simplex/sx_record.h"
#include "sx_record_fixture.h"

namespace {

using namespace recordtest;

// The work-store arrays a parameter change may touch, kept and put back.
struct WorkCopy {
    std::vector<std::vector<double>> saved;
    const char* names[6] = {"al", "ge", "xl", "xu", "gl", "gu"};
    std::vector<int> lengths;
    WorkCopy() {
        DataPool* pool = DataPool::instance();
        for (const char* n : names) {
            const int len = pool->exists(n) ? pool->get(n, "test", 0)->length() : 0;
            const double* p = pool_doubles(n);
            lengths.push_back(len);
            saved.emplace_back(p, p + (p ? len : 0));
        }
    }
    void restore() {
        for (size_t k = 0; k < saved.size(); ++k)
            if (double* p = pool_doubles(names[k]); p && !saved[k].empty())
                std::memcpy(p, saved[k].data(), saved[k].size() * sizeof(double));
    }
};

// The scaled row factor of internal row r (0 the objective).
double row_scale(int r) {
    std::vector<double> c, rows;
    work_scales(c, rows);
    return rows[r];
}
double col_scale(int j) {
    std::vector<double> c, rows;
    work_scales(c, rows);
    return c[j];
}

struct Range {
    int status = -99, result = -99;
    double lo = 0, hi = 0, objLo = 0, objHi = 0;
};

// One range sub-solve from the base record with the work store as the
// change left it; the objective ends unscaled as the front end prints them.
Range range_trial(LpRecord* base) {
    set_range_analysis_variable(0);
    set_hot_record_in(base);
    Range r;
    r.result = smxmnc().result;
    r.status = method_entries().lp_range_query(&r.lo, &r.hi, &r.objLo, &r.objHi);
    double s = 1.0, o = 0.0;
    get_objective_scaling(&s, &o);
    r.objLo = r.objLo / s + o;
    r.objHi = r.objHi / s + o;
    set_range_analysis_variable(-1);
    return r;
}

LpRecord* base_solve() {
    LpRecord* base = nullptr;
    method_entries().set_range_analysis_state(0);
    set_hot_record_out(&base);
    EXPECT_EQ(smxmnc().result, 0);
    EXPECT_NE(base, nullptr);
    return base;
}

class SxRange : public recordtest::SxRecord {};

// kSmall: min 2x1 + 3x2, x1 + x2 >= 4 (r1), x1 <= 3 (r2); x = (3, 1), 9.
TEST_F(SxRange, RangesOfTheSmallProblem) {
    run(kSmall, [] {
        LpRecord* base = base_solve();
        ASSERT_NE(base, nullptr);
        EXPECT_EQ(sxRangeBase.x.size(), 2u);
        WorkCopy work;
        double* al = pool_doubles("al");
        double* xl = pool_doubles("xl");
        double* gl = pool_doubles("gl");
        // x1 is the column at 3 (the preprocessing may reorder columns).
        int j1 = -1;
        for (int j = 0; j < 2; ++j)
            if (std::fabs(sxRangeBase.x[j] / col_scale(j) - 3.0) < 1e-9) j1 = j;
        ASSERT_GE(j1, 0);
        const int c1 = objective_element(j1);
        ASSERT_GE(c1, 0);
        int a11 = -1;  // r1's element of x1
        const int* il = pool_ints("il");
        const int* jl = pool_ints("jl");
        for (int k = il[1]; k < il[2]; ++k)
            if (jl[k - 1] == j1 + 1) a11 = k - 1;
        ASSERT_GE(a11, 0);
        const struct {
            const char* what;
            std::function<void()> change;
            int status;
            double lo, hi, objLo, objHi;
        } cases[] = {
            // c1 by +0.1 per unit: the basis stays up to c1 = 3; x1 = 3.
            {"cost", [&] { al[c1] *= 1.05; }, 0, -1e10, 10, 9 - 1e10 * 0.3, 12},
            // r1's bound by +0.5 per unit: x2 = 1 + 0.5 t stays >= 0.
            {"rhs", [&] { gl[0] += 0.5 * row_scale(1); }, 0, -2, 1e10, 6, 9 + 1e10 * 1.5},
            {"nothing", [] {}, 0, -1e10, 1e10, 9, 9},
            {"cost and bound", [&] { al[c1] *= 1.05, xl[j1] += 0.5 * col_scale(j1); }, -1, 0, 0, 0, 0},
            {"matrix", [&] { al[a11] *= 1.1; }, -2, 0, 0, 0, 0},
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(c.what);
            c.change();
            const Range r = range_trial(base);
            expect_hot_state_empty();
            EXPECT_EQ(r.result, 0);
            EXPECT_EQ(r.status, c.status);
            EXPECT_EQ(rangeStatus, c.status);
            if (c.status == 0) {
                EXPECT_EQ(rangeStep, 1.0);
                EXPECT_NEAR(r.lo, c.lo, 1e-9 * (1 + std::fabs(c.lo)));
                EXPECT_NEAR(r.hi, c.hi, 1e-9 * (1 + std::fabs(c.hi)));
                EXPECT_NEAR(r.objLo, c.objLo, 1e-9 * (1 + std::fabs(c.objLo)));
                EXPECT_NEAR(r.objHi, c.objHi, 1e-9 * (1 + std::fabs(c.objHi)));
            }
            work.restore();
        }
        // The base stays that of the base solve.
        EXPECT_NEAR(sxRangeBase.objective / row_scale(0), 9.0, 1e-9);
        free_record(base);
    });
}

// min x1 + x2 with x1 - x2 >= 0 and x1 - x2 <= 0: at x = 0 both bounds of
// the difference hold; moving both by t either way changes the duals.
TEST_F(SxRange, ADegenerateRightHandSideChangeGivesAnEmptyRange) {
    run(lp({1, 1}, {{'G', 0, {{0, 1}, {1, -1}}}, {'L', 0, {{0, 1}, {1, -1}}}}), [] {
        LpRecord* base = base_solve();
        ASSERT_NE(base, nullptr);
        pool_doubles("gl")[0] += row_scale(1);
        pool_doubles("gu")[0] += row_scale(2);
        const Range r = range_trial(base);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(rangeLow, 0.0);
        EXPECT_EQ(rangeHigh, 0.0);
        // Steps below 1e-5 are tried, down to one that moves the data by
        // 1e-10 of their size: one within the solver's tolerances keeps the
        // basis, and the ratio tests close the range at 0 on both sides.
        EXPECT_LT(std::fabs(rangeStep), 1e-5);
        EXPECT_GT(std::fabs(rangeStep), 0.99e-10);
        EXPECT_EQ(r.lo, 0.0);
        EXPECT_EQ(r.hi, 0.0);
        free_record(base);
    });
}

TEST(SxRangeResult, ANegativeStepExchangesBothPairs) {
    reset_range_state();
    rangeStep = -0.1, rangeLow = -2, rangeHigh = 3, rangeObjRate = 1, rangeStatus = 0;
    sxRangeBase.objective = 5;
    double lo, hi, olo, ohi;
    EXPECT_EQ(range_result(&lo, &hi, &olo, &ohi), 0);
    EXPECT_DOUBLE_EQ(lo, -0.3);
    EXPECT_DOUBLE_EQ(hi, 0.2);
    EXPECT_DOUBLE_EQ(olo, 8);
    EXPECT_DOUBLE_EQ(ohi, 3);
    rangeStep = 0.1, rangeStatus = -2;
    EXPECT_EQ(range_result(&lo, &hi, &olo, &ohi), -2);
    EXPECT_DOUBLE_EQ(lo, -0.2);
    EXPECT_DOUBLE_EQ(olo, 3);
    reset_range_state();
}

// The hand-back's bookkeeping by save mode.
TEST(SxRangeResult, HandBackKeepsBaseAndRates) {
    reset_range_state();
    const double x[] = {1, 2}, s[] = {3}, z[] = {4}, y[] = {5, 6};
    rangeSaveMode = 0;
    range_keep(10, 2, x, 1, s, 1, z, 1, z, 1, z, 0, nullptr, 2, y);
    const double x2[] = {1.5, 2}, y2[] = {5, 7};
    rangeSaveMode = 1;
    range_keep(11, 2, x2, 1, s, 1, z, 1, z, 1, z, 0, nullptr, 2, y2);
    EXPECT_EQ(sxRangeBase.x, (std::vector<double>{1, 2}));
    EXPECT_EQ(sxRangeRate.x, (std::vector<double>{0.5, 0}));
    EXPECT_EQ(sxRangeRate.y, (std::vector<double>{0, 1}));
    EXPECT_EQ(sxRangeRate.objective, 1.0);
    EXPECT_TRUE(sxRangeRate.wu.empty());
    rangeSaveMode = -1;
    range_keep(12, 2, x2, 1, s, 1, z, 1, z, 1, z, 0, nullptr, 2, y2);
    EXPECT_EQ(sxRangeBase.objective, 12.0);
    EXPECT_EQ(sxRangeBase.y, (std::vector<double>{5, 7}));
    EXPECT_EQ(sxRangeBase.x, (std::vector<double>{1, 2}));
    reset_range_state();
}

// ---- the deletion filter over fixtures of the elastic model ----

// The elastic columns of the problem are the structural columns with a
// cost; the fixtures find them in the base record's data.
LpRecord* g_elasticBase = nullptr;
std::vector<int> g_linkCalls;  // set_row_active(k) as k, clear as -100
std::vector<int> g_rowCounts;

int elastic_column(int row) {
    const LpRecord& b = *g_elasticBase;
    for (size_t k = 0; k < b.value.size(); ++k) {
        const int c = b.colIndex[k];
        if (b.rowIndex[k] == row && c < b.n && b.cost[c] != 0.0) return c;
    }
    return -1;
}
const int* fixture_counts(int* len) {
    *len = static_cast<int>(g_rowCounts.size());
    return g_rowCounts.data();
}
int fixture_split(int i, int* p1, int* p2, int* k1, int* k2) {
    *p1 = *p2 = *k1 = *k2 = -1;
    const int c = elastic_column(i);
    if (c < 0) return 0;
    *p1 = c, *k1 = i;
    return 1;
}
void fixture_active(int k) { g_linkCalls.push_back(k); }
void fixture_clear() { g_linkCalls.push_back(-100); }

// x1, x2 and the elastic columns e1..e3, all >= 0, minimising e1 + e2 + e3:
// r1: x1 + x2 + e1 >= 2, r2: x1 + x2 - e2 <= 10, r3: x1 - e3 <= -1 (r3
// alone cannot hold).
const mpsread::Problem kElastic = lp({0, 0, 1, 1, 1}, {{'G', 2, {{0, 1}, {1, 1}, {2, 1}}},
                                                      {'L', 10, {{0, 1}, {1, 1}, {3, -1}}},
                                                      {'L', -1, {{0, 1}, {4, -1}}}});

// The row with a single entry of a column without cost (r3).
int lonely_row(const LpRecord& b) {
    for (int r = 0; r < b.m; ++r) {
        int plain = 0;
        for (size_t k = 0; k < b.value.size(); ++k)
            if (b.rowIndex[k] == r && b.colIndex[k] < b.n && b.cost[b.colIndex[k]] == 0.0) ++plain;
        if (plain == 1) return r;
    }
    return -1;
}

int nothing_unplaced(int, int* p1, int* p2, int* k1) {
    *p1 = *p2 = *k1 = -1;
    return 0;
}

void filter_setup() {
    g_elasticBase = nullptr;
    set_hot_record_out(&g_elasticBase);
    ASSERT_EQ(smxmnc().result, 0);
    ASSERT_NE(g_elasticBase, nullptr);
    const LpRecord& b = *g_elasticBase;
    g_rowCounts.assign(static_cast<size_t>(b.m), 0);
    for (size_t k = 0; k < b.value.size(); ++k)
        if (b.colIndex[k] < b.n) ++g_rowCounts[b.rowIndex[k]];
    g_linkCalls.clear();
    sxElasticLink.row_counts = fixture_counts;
    sxElasticLink.find_split_rows = fixture_split;
    sxElasticLink.set_row_active = fixture_active;
    sxElasticLink.clear_row_flags = fixture_clear;
    sxElasticLink.find_unplaced_rows = nothing_unplaced;
}

TEST_F(SxRange, FilterMarksOnlyTheRowThatAloneIsInfeasible) {
    run(kElastic, [] {
        filter_setup();
        const int r3 = lonely_row(*g_elasticBase);
        ASSERT_GE(r3, 0);
        LpRecord* after = nullptr;
        elastic_state().warmStart = 1;
        set_hot_record_in(g_elasticBase);
        set_hot_record_out(&after);
        const Call c = smxmnc();
        elastic_state().warmStart = 0;
        EXPECT_EQ(c.result, 0);
        expect_hot_state_empty();
        EXPECT_EQ(g_linkCalls, std::vector<int>{r3});
        // The others ended relaxed or decided: their elastic costs are 0.
        ASSERT_NE(after, nullptr);
        for (int r = 0; r < after->m; ++r) {
            const int e = elastic_column(r);
            ASSERT_GE(e, 0);
            if (r == r3) EXPECT_EQ(after->cost[e], g_elasticBase->cost[e]);
            else EXPECT_EQ(after->cost[e], 0.0) << r;
        }
        free_record(after);
        free_record(g_elasticBase);
    });
}

// The cleaning may turn a row over fixed columns into bounds of its
// elastic columns: the row is then no row of the solver. The fixtures
// pretend so for r3 (the row that alone is infeasible): split rows do not
// show it, the unplaced list does (entry 100 + row).
int g_unplacedRow = -1;
int split_but_unplaced(int i, int* p1, int* p2, int* k1, int* k2) {
    if (i == g_unplacedRow) {
        *p1 = *p2 = *k1 = *k2 = -1;
        return 0;
    }
    return fixture_split(i, p1, p2, k1, k2);
}
int unplaced(int t, int* p1, int* p2, int* k1) {
    *p1 = *p2 = *k1 = -1;
    if (t > 0 || g_unplacedRow < 0) return 0;
    *p1 = elastic_column(g_unplacedRow);
    *k1 = 100 + g_unplacedRow;
    return 1;
}
int nothing_split(int, int* p1, int* p2, int* k1, int* k2) {
    *p1 = *p2 = *k1 = *k2 = -1;
    return 0;
}

// The deletion filter's warm run over the elastic record, the rows found
// by the given links.
template <class Split, class Unplaced>
Call filter_run(Split split, Unplaced unplaced_rows) {
    sxElasticLink.find_split_rows = split;
    sxElasticLink.find_unplaced_rows = unplaced_rows;
    elastic_state().warmStart = 1;
    set_hot_record_in(g_elasticBase);
    const Call c = smxmnc();
    elastic_state().warmStart = 0;
    return c;
}

TEST_F(SxRange, FilterRelaxesRowsThatHaveNoSolverRow) {
    run(kElastic, [] {
        filter_setup();
        g_unplacedRow = lonely_row(*g_elasticBase);
        ASSERT_GE(g_unplacedRow, 0);
        const Call c = filter_run(split_but_unplaced, unplaced);
        EXPECT_EQ(c.result, 0);
        // Relaxing r3 alone makes the rest feasible: it is the set; the
        // other rows, relaxed in turn, leave r3's shortfall.
        EXPECT_EQ(g_linkCalls, std::vector<int>{100 + g_unplacedRow});
        g_unplacedRow = -1;
        free_record(g_elasticBase);
    });
}

TEST_F(SxRange, FilterWithNothingToRelaxStillEndsOnASolve) {
    run(kElastic, [] {
        filter_setup();
        const Call c = filter_run(nothing_split, nothing_unplaced);
        // The record's problem as it stands (an elastic problem: always
        // feasible) solves; no row found, so the defaults come back.
        EXPECT_EQ(c.result, 0);
        EXPECT_EQ(g_linkCalls, std::vector<int>{-1});
        free_record(g_elasticBase);
    });
}

int fail_always(const SxAD&) { return 1; }

TEST_F(SxRange, FailedReSolvesClearTheFlagsAndTheDefaultsComeBack) {
    run(kElastic, [] {
        filter_setup();
        elastic_state().warmStart = 1;
        set_hot_record_in(g_elasticBase);
        sxRefactorFailHook = fail_always;
        const Call c = smxmnc();
        sxRefactorFailHook = nullptr;
        elastic_state().warmStart = 0;
        EXPECT_NE(c.result, 0);
        expect_hot_state_empty();
        // One clear per row tried, then no row found: the defaults.
        EXPECT_EQ(g_linkCalls, (std::vector<int>{-100, -100, -100, -1}));
        free_record(g_elasticBase);
    });
}

}  // namespace
