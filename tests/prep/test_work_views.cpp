// The work store's views: the calculation block's layout on edge sizes, and
// afiro through the front-end and the dispatcher with a recording method
// dispatcher that reads only the work store; after the solve the views
// are gone.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "front/method_entries.h"
#include "kelvo/data_pool.h"
#include "kelvo/kelvo_result.h"
#include "kelvo/mem_block.h"
#include "model/data_front.h"
#include "models/system_genlp.h"
#include "prep/prep_driver.h"
#include "prep/problem_entries.h"
#include "prep/work_views.h"
#include "support/driver_run.h"
#include "support/genlp_run.h"
#include "tools/mps_read.h"

namespace {

const char* const kSrc = "test";

// Compares by text, since want is a std::string, and returns the length at the same index. An
// unknown name records a failure and yields -1, a length no caller expects.
int32_t length_of(int32_t* lengths, int count, const char* (*name)(int), const std::string& want) {
    for (int k = 0; k < count; ++k)
        if (want == name(k)) return lengths[k];
    ADD_FAILURE() << "no view " << want;
    return -1;
}

TEST(CalcLayout, EdgeSizes) {
    // prep_scalars is global and the layout reads its sizes from there, so the old values are put
    // back on the last line. The checks in between use EXPECT, not ASSERT, because an early return
    // would skip that.
    const PrepScalars saved = prep_scalars;
    int32_t dl[kCalcDoubleViews], dp[kCalcDoubleViews], il[kCalcIntViews], ip[kCalcIntViews];
    int32_t maxint = -1, maxdou = -1, err = -1;
    prep_scalars = PrepScalars();
    prep_scalars.n = prep_scalars.m = 0;
    layout_calc_block(&maxint, &maxdou, &err, dl, dp, il, ip);
    EXPECT_EQ(err, 0);
    EXPECT_EQ(maxint, 5);
    EXPECT_EQ(maxdou, 2);
    for (const char* v : {"amat", "ahead", "ahzero", "xhead"}) EXPECT_EQ(length_of(il, kCalcIntViews, calc_int_view_name, v), 1) << v;
    EXPECT_EQ(length_of(il, kCalcIntViews, calc_int_view_name, "adim"), 0);
    for (const char* v : {"xx", "xx1", "delxx", "zz", "delzz", "tt", "tt2", "tt3"})
        EXPECT_EQ(length_of(dl, kCalcDoubleViews, calc_double_view_name, v), 0) << v;
    // Positions follow one another from 1.
    for (int k = 1; k < kCalcIntViews; ++k) EXPECT_EQ(ip[k], ip[k - 1] + il[k - 1]);
    // Positions are 1-based. By the sum above, a view of length 0 gets the same position as the
    // view after it, so a position alone does not identify a view.
    EXPECT_EQ(ip[0], 1);
    // n above nlo + nup: ixwrk keeps n entries.
    prep_scalars.n = 4;
    prep_scalars.nl = 1;
    prep_scalars.nf = 3;
    prep_scalars.nlo = 1;
    layout_calc_block(&maxint, &maxdou, &err, dl, dp, il, ip);
    EXPECT_EQ(length_of(il, kCalcIntViews, calc_int_view_name, "ixwrk"), 4);
    EXPECT_EQ(length_of(dl, kCalcDoubleViews, calc_double_view_name, "wcv"), 13);
    prep_scalars = saved;
}

// Gives the name of a model item: job 1 asks for a column, job 2 for a row, and number counts from
// 1. If the text has brackets, what lies between the first '[' and the last ']' is returned, so
// "x[a[1]]" gives "a[1]"; otherwise the text comes back unchanged.
std::string name_of(int job, int number) {
    char field[32];
    int32_t length = 0;
    lngnum_(&job, &number, field, &length);
    // The text is taken by its reported length, not up to a terminating zero, and is capped at the
    // 32 bytes of the field.
    const std::string name(field, static_cast<size_t>(std::min(length, 32)));
    const size_t open = name.find('['), close = name.rfind(']');
    return open == std::string::npos ? name : name.substr(open + 1, close - open - 1);
}

// Indexed by the model's 1-based numbers; entry 0 is an empty filler.
std::vector<std::string> g_rowNames, g_colNames;

// What the recording dispatcher found in the work store.
struct Seen {
    // Besides the scalars read from the store, this holds the results of two address checks, "scvc
    // at" and "sfr at", as 1 or 0.
    std::map<std::string, int> ints;
    std::map<std::string, int> lengths;
    std::vector<double> al, scvr, scvc, sfr, x, xu, ge, gu;
    std::vector<int> il, jl, ipfr, iprr, iprc;
    // iw and dw are the lengths of the two work arrays, to be compared with maxint and maxdou.
    int iw = 0, dw = 0, maxint = 0, maxdou = 0, calls = 0;
};
// Global because the method dispatcher's signature has no room for an object of the test.
Seen g_seen;

// Copies the elements, because the store's arrays are gone once the run has ended. A negative
// length gives an empty vector.
template <class T>
std::vector<T> view(T* p, int n) {
    return std::vector<T>(p, p + std::max(n, 0));
}

// Takes the place of the solver. Both block arguments stay unnamed, so the data can only come from
// the pool by name. It ends with err = 10 instead of a solution, and the first afiro test expects
// an internal error naming mncal in the output.
void recording_mncal(MemBlock*, MemBlock*, int* err) {
    DataPool* pool = DataPool::instance();
    auto I = [&](const char* n) { return *pool->get(n, kSrc, 0)->intValue(); };
    for (const char* n : {"nvar", "nfnc", "n", "nl", "nlu", "nu", "nf", "m", "me", "mu", "ml", "mlu", "mi"})
        g_seen.ints[n] = I(n);
    // Reads a double view and also notes its length under the same name; N does the same for
    // integer views.
    auto D = [&](const char* n) {
        DataItem* d = pool->get(n, kSrc, 0);
        g_seen.lengths[n] = d->length();
        return view(d->doubleArray(), d->length());
    };
    auto N = [&](const char* n) {
        DataItem* d = pool->get(n, kSrc, 0);
        g_seen.lengths[n] = d->length();
        return view(d->intArray(), d->length());
    };
    g_seen.al = D("al");
    g_seen.scvr = D("scvr");
    g_seen.scvc = D("scvc");
    g_seen.sfr = D("sfr");
    g_seen.x = D("x");
    g_seen.xu = D("xu");
    g_seen.ge = D("ge");
    g_seen.gu = D("gu");
    g_seen.il = N("il");
    g_seen.jl = N("jl");
    g_seen.ipfr = N("ipfr");
    g_seen.iprr = N("iprr");
    g_seen.iprc = N("iprc");
    g_seen.lengths["iwf"] = pool->get("iwf", kSrc, 0)->length();
    g_seen.lengths["dwf"] = pool->get("dwf", kSrc, 0)->length();
    g_seen.maxint = I("maxint");
    g_seen.maxdou = I("maxdou");
    g_seen.iw = pool->get("iw", kSrc, 0)->length();
    // The simplex finds the factors and the objective's constant by position.
    g_seen.ints["scvc at"] = pool->get("scvc", kSrc, 0)->doubleArray() == pool->get("dw", kSrc, 0)->doubleArray() + (work_array_positions.scvc - 1);
    // Compares addresses, not contents: the view must lie inside dw exactly where
    // work_array_positions says. These positions are 1-based, hence the -1.
    g_seen.ints["sfr at"] = pool->get("sfr", kSrc, 0)->doubleArray() == pool->get("dw", kSrc, 0)->doubleArray() + (work_array_positions.objConst - 1);
    g_seen.dw = pool->get("dw", kSrc, 0)->length();
    // Names while the model exists.
    g_rowNames.assign(1, "");
    g_colNames.assign(1, "");
    // Runs to nfnc, not m, so that rows taken out by the cleaning have names too: for afiro 28
    // against 25.
    for (int i = 1; i <= g_seen.ints["nfnc"]; ++i) g_rowNames.push_back(name_of(2, i));
    for (int j = 1; j <= g_seen.ints["nvar"]; ++j) g_colNames.push_back(name_of(1, j));
    ++g_seen.calls;
    *err = 10;
}

class WorkViews : public DriverRun {};



// Runs the generic model on the problem through the front-end and the
// dispatcher with the recording method and "kelvo.prm" holding the given
// lines; gives back standard output.
std::string solve_recorded(const mpsread::Problem& p, const std::string& source, const char* prm) {
    GenlpRun how;
    how.source = source;
    how.prm = prm;
    how.mncal = recording_mncal;
    // Cleared before the run, so that calls == 1 afterwards proves that this run reached the
    // dispatcher exactly once.
    g_seen = Seen();
    return run_genlp(p, how);
}

TEST_F(WorkViews, AfiroReachesTheDispatcherWithTheScaledProblem) {
    mpsread::Problem p;
    std::string error;
    const std::string mps = std::string(KELVO_TEST_DATA_DIR) + "/bench/netlib/afiro.mps.gz";
    ASSERT_TRUE(mpsread::read_mps(mps, p, &error)) << error;
    const std::string out = solve_recorded(p, mps, "meth: simplex\n");

    ASSERT_EQ(g_seen.calls, 1) << out;
    EXPECT_NE(out.find("<<KELVO 7>> internal error. [mncal]"), std::string::npos) << out;
    // The counts fit together: the 28 functions are the objective and 27 rows, two rows become
    // bounds, and m = 25 splits into me = 8 and mu = 17. The 32 variables split into nl = 30 and
    // nlu = 2, the two that gained an upper bound.
    const std::map<std::string, int> want = {{"nvar", 32}, {"nfnc", 28}, {"n", 32}, {"nl", 30}, {"nlu", 2},
                                             {"nu", 0},    {"nf", 0},    {"m", 25}, {"me", 8},  {"mu", 17},
                                             {"ml", 0},    {"mlu", 0},   {"mi", 17}, {"scvc at", 1}, {"sfr at", 1}};
    EXPECT_EQ(g_seen.ints, want);
    EXPECT_EQ(g_seen.iw, g_seen.maxint);
    EXPECT_EQ(g_seen.dw, g_seen.maxdou);
    EXPECT_EQ(g_seen.x, std::vector<double>(32, 0.0));
    // Row arrays with an objective entry have m + 1 = 26 elements, element 0 belonging to the
    // objective; column arrays have n = 32.
    EXPECT_EQ(g_seen.sfr, std::vector<double>(26, 0.0));
    EXPECT_EQ(g_seen.lengths["scvc"], 32);
    EXPECT_EQ(g_seen.lengths["scvr"], 26);
    EXPECT_EQ(g_seen.lengths["iwf"], 0);
    EXPECT_EQ(g_seen.lengths["dwf"], 0);
    // Removed rows: X05 and X27 only.
    int gone = 0;
    // ipfr is looked up by model row, 1 to 28, and holds -1 for a row that is no longer in the
    // scaled problem.
    for (int i = 1; i <= 28; ++i)
        if (g_seen.ipfr[static_cast<size_t>(i - 1)] == -1) {
            ++gone;
            EXPECT_TRUE(g_rowNames[static_cast<size_t>(i)] == "X05" || g_rowNames[static_cast<size_t>(i)] == "X27");
        }
    EXPECT_EQ(gone, 2);
    // al = scvr a / scvc with a from the file.
    std::map<std::pair<std::string, std::string>, double> a;
    for (const mpsread::Triplet& t : p.A)
        a[{p.rowNames[static_cast<size_t>(t.row)], p.colNames[static_cast<size_t>(t.col)]}] += t.value;
    // The objective is filed under the empty row name, matching what row(0) returns below. Adding
    // instead of assigning sums repeated entries.
    for (int j = 0; j < p.cols(); ++j) a[{"", p.colNames[static_cast<size_t>(j)]}] += p.cost[static_cast<size_t>(j)];
    // iprr and iprc lead from a place in the scaled problem back to the model's number. iprr has
    // an entry for row 0, so i is used directly, while columns start at 1 and need c - 1.
    // Comparing by name keeps the test independent of the order chosen by the preparation.
    auto row = [&](int i) { return i == 0 ? std::string() : g_rowNames[static_cast<size_t>(g_seen.iprr[static_cast<size_t>(i)])]; };
    auto col = [&](int c) { return g_colNames[static_cast<size_t>(g_seen.iprc[static_cast<size_t>(c - 1)])]; };
    for (int i = 0; i <= 25; ++i)
        for (int k = g_seen.il[static_cast<size_t>(i)]; k < g_seen.il[static_cast<size_t>(i) + 1]; ++k) {
            // il holds 1-based starts into jl and al: row i owns the entries from il[i] up to, but
            // not including, il[i + 1].
            const int c = g_seen.jl[static_cast<size_t>(k - 1)];
            const double w = g_seen.scvr[static_cast<size_t>(i)] * a[{row(i), col(c)}] / g_seen.scvc[static_cast<size_t>(c - 1)];
            // The tolerance is purely relative. A pair that the file lacks reads as 0 from the
            // map, which leaves no tolerance, so only an exact 0 would pass.
            EXPECT_NEAR(g_seen.al[static_cast<size_t>(k - 1)], w, 1e-12 * std::fabs(w));
        }
    std::map<std::string, double> up;
    // The two variables with both bounds follow the 30 with a lower bound only, so they are
    // columns 31 and 32, while xu starts with them at index 0. Coefficients are divided by scvc,
    // so variables and their bounds are multiplied by it; dividing gives back the model's value.
    for (int k = 1; k <= 2; ++k) up[col(30 + k)] = g_seen.xu[static_cast<size_t>(k - 1)] / g_seen.scvc[static_cast<size_t>(29 + k)];
    EXPECT_NEAR(up["X01"], 80.0, 80e-12);
    EXPECT_NEAR(up["X22"], 500.0, 500e-12);
    std::map<std::string, double> rhs;
    for (int i = 0; i < p.rows(); ++i)
        rhs[p.rowNames[static_cast<size_t>(i)]] = p.rowType[static_cast<size_t>(i)] == 'L' ? p.rowUpper[static_cast<size_t>(i)] : p.rowLower[static_cast<size_t>(i)];
    for (int i = 1; i <= 25; ++i) {
        // Equalities come first: rows 1 to 8 use ge[0] to ge[7], and rows 9 to 25 use gu[0] to
        // gu[16].
        const double got = i <= 8 ? g_seen.ge[static_cast<size_t>(i - 1)] : g_seen.gu[static_cast<size_t>(i - 9)];
        const double w = rhs[row(i)] * g_seen.scvr[static_cast<size_t>(i)];
        // The floor of 1.0 keeps an absolute tolerance for right-hand sides of zero.
        EXPECT_NEAR(got, w, 1e-12 * std::max(1.0, std::fabs(w))) << row(i);
    }
    // The blocks are freed: their views are no longer in the store.
    for (const char* n : {"x", "al", "scvr", "iw", "rho", "ixl"})
        EXPECT_EQ(DataPool::instance()->get(n, kSrc, 0)->name(), "dummy_data") << n;
}

// Without the cleaning no row becomes a bound and none is removed.
TEST_F(WorkViews, AfiroWithoutCleaningKeepsEveryRow) {
    mpsread::Problem p;
    std::string error;
    const std::string mps = std::string(KELVO_TEST_DATA_DIR) + "/bench/netlib/afiro.mps.gz";
    ASSERT_TRUE(mpsread::read_mps(mps, p, &error)) << error;
    const std::string out = solve_recorded(p, mps, "meth: simplex\nclean: off\n");
    ASSERT_EQ(g_seen.calls, 1) << out;
    // All 27 rows stay, and since no row turned into an upper bound, all 32 variables stay in the
    // nl group.
    EXPECT_EQ(g_seen.ints["m"], 27);
    EXPECT_EQ(g_seen.ints["nl"], 32);
    EXPECT_EQ(std::count(g_seen.ipfr.begin(), g_seen.ipfr.end(), -1), 0);
}

// A maximisation: the objective row's factor is negative and carries the
// sign, while its constant, moved out of the row before the sign change,
// stays as the file states it; value / scvr(0) + sfr(0) is the objective.
TEST_F(WorkViews, MaximisedObjectiveKeepsItsConstant) {
    const std::string mps = testing::TempDir() + "views_max.mps";
    {
        std::ofstream f(mps);
        // The problem is max 3x + 2y + 5 with x + y <= 4, x + 3y <= 6 and x <= 3. In MPS a
        // right-hand side on the objective row is the negated constant, so -5 stands for +5.
        f << "NAME          MAXT\nOBJSENSE\n    MAX\nROWS\n N  obj\n L  c1\n L  c2\nCOLUMNS\n"
             "    x         obj       3.0          c1        1.0\n"
             "    x         c2        1.0\n"
             "    y         obj       2.0          c1        1.0\n"
             "    y         c2        3.0\n"
             "RHS\n    rhs       obj       -5.0         c1        4.0\n"
             "    rhs       c2        6.0\n"
             "BOUNDS\n UP bnd       x         3.0\nENDATA\n";
    }
    mpsread::Problem p;
    std::string error;
    ASSERT_TRUE(mpsread::read_mps(mps, p, &error)) << error;
    // The file is gone before the solve, so the run has to work from p; the path is passed on only
    // as the source.
    std::remove(mps.c_str());
    ASSERT_EQ(p.sense, -1);
    ASSERT_EQ(p.objConstant, 5.0);
    const std::string out = solve_recorded(p, mps, "meth: simplex\n");
    ASSERT_EQ(g_seen.calls, 1) << out;
    ASSERT_EQ(g_seen.ints["n"], 2);
    ASSERT_EQ(g_seen.ints["m"], 2);
    const double scvr0 = g_seen.scvr[0];
    EXPECT_LT(scvr0, 0.0);
    EXPECT_EQ(g_seen.sfr, (std::vector<double>{5.0, 0.0, 0.0}));
    // Row 0 = scvr(0) cost / scvc, its constant entry emptied; at the model
    // point x = 1, y = 2 the unscaled value is 3 + 4 + 5.
    const std::map<std::string, double> cost = {{"x", 3.0}, {"y", 2.0}}, point = {{"x", 1.0}, {"y", 2.0}};
    double f = 0.0;
    for (int k = g_seen.il[0]; k < g_seen.il[1]; ++k) {
        const int c = g_seen.jl[static_cast<size_t>(k - 1)];
        const double a = g_seen.al[static_cast<size_t>(k - 1)];
        // Column 0 marks the constant's entry. It has no name or factor, so it must be skipped
        // before c - 1 is used as an index.
        if (c == 0) {
            EXPECT_EQ(a, 0.0);
            continue;
        }
        const std::string name = g_colNames[static_cast<size_t>(g_seen.iprc[static_cast<size_t>(c - 1)])];
        const double s = g_seen.scvc[static_cast<size_t>(c - 1)];
        EXPECT_NEAR(a, scvr0 * cost.at(name) / s, 1e-12 * std::fabs(a)) << name;
        // a * s removes the column factor and leaves scvr0 * cost, so f sums to scvr0 * (3 * 1 + 2
        // * 2). Dividing by scvr0 below cancels its negative sign too and gives 7; the constant
        // makes it 12.
        f += a * s * point.at(name);
    }
    EXPECT_NEAR(f / scvr0 + g_seen.sfr[0], 12.0, 1e-12);
}

}  // namespace
