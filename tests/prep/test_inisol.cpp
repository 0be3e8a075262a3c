// The Newton-matrix structure: sizes, the Hx list, the entry order of the
// ten groups with their kinds, the solver-type choice and its settings.
#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

#include "io/result_file.h"
#include "kernel_test_util.h"
#include "prep/inisol.h"
#include "sparse/dspsi.h"
#include "sparse/dspsl_settings.h"
#include "sparse/gs_solver.h"

extern int dspsi_output_level;

namespace {

using Entry = std::tuple<int, int, int>;
std::vector<Entry> g_entries;

void record(int* r, int* c, int* k, int* ierr) {
    g_entries.emplace_back(*r, *c, *k);
    *ierr = 0;
}

void reset_solver() {
    int job = -10, z = 0, ierr = 0;
    DSPSL(&job, &z, &z, &z, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &ierr);
    gs_reset_for_tests();
    dspsl_settings() = DspslSettings();
    dspsi_output_level = 0;
}

// n 4: column 1 lower bound only, column 2 both bounds, columns 3 and 4
// free, column 3 with an objective square term. Rows: 1 equality
// (constant + x1 + x2), 2 the quadratic constraint x1·x2 + x3² + x4 <= 4,
// 3 inequality x3 + x4 with one gradient entry and one Hessian entry.
struct Hand {
    std::vector<int32_t> il{1, 2, 5, 6, 8}, jl{1, 0, 1, 2, 4, 3, 4};
    std::vector<int32_t> j2q{1, 2, 2, 3, 3}, j1q{2, 3}, ipq{1, 2, 4}, iq{2, 0, 2};
    std::vector<int32_t> ig{1, 1, 1, 1, 2}, jg{1};
    std::vector<int32_t> j2h{1, 1, 1, 2, 2}, j1h{3};
    NewtonProblem p;
    Hand() {
        p.n = 4, p.nl = 1, p.nu = 0, p.nlu = 1, p.me = 1, p.m = 3, p.mi = 2;
        p.il = il.data(), p.jl = jl.data();
        p.neq = 2, p.neqi = 3, p.j2q = j2q.data(), p.j1q = j1q.data(), p.ipq = ipq.data(), p.iq = iq.data();
        p.neg = 1, p.ig = ig.data(), p.jg = jg.data();
        p.iquas = 0, p.neh = 1, p.j2h = j2h.data(), p.j1h = j1h.data();
    }
};

class Inisol : public ::testing::Test {
protected:
    void SetUp() override {
        reset_solver();
        set_output_level(0);
        g_entries.clear();
        set_structure_entry(record);
    }
    void TearDown() override {
        set_structure_entry(nullptr);
        set_output_level(0);
        reset_solver();
    }
};

TEST_F(Inisol, HxListHoldsTheQuadraticRowOncePerColumn) {
    Hand h;
    EXPECT_EQ(hx_estimate(h.p), 3);
    std::vector<int32_t> ptr(5), rows(3);
    EXPECT_EQ(gnhxl(h.p, 3, ptr.data(), rows.data()), 3);
    EXPECT_EQ(ptr, (std::vector<int32_t>{1, 2, 3, 4, 4}));
    EXPECT_EQ(rows, (std::vector<int32_t>{2, 2, 2}));
    // A row met twice in a column (two pairs of the same row) stays once;
    // the list stays sorted.
    Hand g;
    g.j2q = {1, 3, 3, 4, 4};
    g.j1q = {2, 1, 3};
    g.ipq = {1, 3, 4, 6};
    g.iq = {3, 2, 2, 0, 1};
    g.p.j2q = g.j2q.data(), g.p.j1q = g.j1q.data(), g.p.ipq = g.ipq.data(), g.p.iq = g.iq.data();
    g.p.neq = 3, g.p.neqi = 5;
    std::vector<int32_t> ptr2(5), rows2(static_cast<size_t>(hx_estimate(g.p)));
    const int32_t nehx = gnhxl(g.p, static_cast<int32_t>(rows2.size()), ptr2.data(), rows2.data());
    rows2.resize(static_cast<size_t>(nehx));
    EXPECT_EQ(ptr2, (std::vector<int32_t>{1, 3, 5, 6, 6}));
    EXPECT_EQ(rows2, (std::vector<int32_t>{2, 3, 2, 3, 1}));
    // Too little room: the Impossible lines and no count.
    const std::string out = kernel_test::stdout_of([&] { EXPECT_EQ(gnhxl(h.p, 2, ptr.data(), rows.data()), -1); });
    EXPECT_NE(out.find("gnhxl: Impossible."), std::string::npos) << out;
    EXPECT_NE(out.find("gnhxl: (nehx,nehx0) = "), std::string::npos) << out;
}

TEST_F(Inisol, EntryOrderAndKindsOfTheTenGroups) {
    Hand h;
    std::vector<int32_t> ptr(5), rows(3), rowOut(3), colOut(3);
    ASSERT_EQ(gnhxl(h.p, 3, ptr.data(), rows.data()), 3);
    const int64_t nelm = newton_entry_count(h.p, 5, 1, 3);
    EXPECT_EQ(nelm, 9 + 2 + 5 + 1 + 3 + 1 + 2);
    const std::vector<Entry> want{
        {1, 1, 0},  {2, 2, 0},                                   // bounded columns
        {3, 3, 0},  {4, 4, -1},                                  // free columns
        {5, 5, 0},  {6, 6, 0},  {7, 7, 0}, {8, 8, 0}, {9, 9, 0}, // slacks, rows
        {7, 1, 1},  {7, 2, 1},  {8, 4, 1}, {9, 3, 1}, {9, 4, 1}, // linear, constant skipped
        {8, 1, 0},  {8, 2, 0},  {8, 3, 0},                       // Hx list
        {8, 5, 1},  {9, 6, 1},                                   // slack couplings
        {9, 1, 0},                                               // gradient
        {2, 1, -1}, {3, 3, 0},                                   // quadratic pairs
        {3, 3, -1},                                              // Hessian under "gs"
        {0, 0, 0}};
    ASSERT_EQ(stmat0(5, 0, h.p, nelm, 3, ptr.data(), rows.data(), rowOut.data(), colOut.data()), 0);
    EXPECT_EQ(g_entries, want);
    EXPECT_EQ(rowOut, (std::vector<int32_t>{8, 8, 8}));
    EXPECT_EQ(colOut, (std::vector<int32_t>{1, 2, 3}));
    EXPECT_EQ(static_cast<int64_t>(g_entries.size()) - 1, nelm);

    // "pos" and "plain" enter the Hessian with kind 0; iquas 1 enters no
    // quadratic pairs and does not count them.
    for (int type : {1, 2}) {
        g_entries.clear();
        ASSERT_EQ(stmat0(type, 0, h.p, nelm, 3, ptr.data(), rows.data(), rowOut.data(), colOut.data()), 0);
        ASSERT_GE(g_entries.size(), 2u);
        EXPECT_EQ(g_entries[g_entries.size() - 2], Entry(3, 3, 0));
    }
    h.p.iquas = 1;
    g_entries.clear();
    ASSERT_EQ(stmat0(5, 0, h.p, nelm - 2, 3, ptr.data(), rows.data(), rowOut.data(), colOut.data()), 0);
    EXPECT_EQ(newton_entry_count(h.p, 5, 1, 3), nelm - 2);
    EXPECT_EQ(static_cast<int64_t>(g_entries.size()) - 1, nelm - 2);
    for (const Entry& e : g_entries) EXPECT_NE(e, Entry(2, 1, -1));
}

TEST_F(Inisol, SizesOfLinearProblems) {
    // n 3, m 2, no inequality rows: ns n + m, nelm n + m + nels.
    std::vector<int32_t> il{1, 1, 3, 4}, jl{1, 2, 3}, ig{1};
    NewtonProblem p;
    p.n = 3, p.nlu = 3, p.m = 2, p.me = 2, p.il = il.data(), p.jl = jl.data(), p.ig = ig.data();
    EXPECT_EQ(newton_entry_count(p, 3, 0, 0), 3 + 2 + 3);
    ASSERT_EQ(stmat0(5, 0, p, 8, 0, nullptr, nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(g_entries.size(), 9u);
    // With one of them an inequality: mi added twice (slack diagonal and
    // coupling).
    p.me = 1, p.mi = 1;
    EXPECT_EQ(newton_entry_count(p, 3, 0, 0), 3 + 1 + 2 + 1 + 3);
    // iquas 0 adds neq.
    p.neq = 4;
    EXPECT_EQ(newton_entry_count(p, 3, 0, 0), 3 + 1 + 2 + 1 + 3 + 4);
    p.iquas = 2;
    EXPECT_EQ(newton_entry_count(p, 3, 0, 0), 3 + 1 + 2 + 1 + 3);
}

// A semidefinite block of columns 1 and 3 enters the pairs of its lower
// triangle after the other groups; a block that names a variable the
// preprocessing removed ends the entry with 10 and no closing entry.
TEST_F(Inisol, SemidefiniteBlockAndARemovedVariable) {
    std::vector<int32_t> il{1, 1, 3, 4}, jl{1, 2, 3}, ig{1}, ptr{1, 3}, vars{1, 3};
    NewtonProblem p;
    p.n = 3, p.nlu = 3, p.m = 2, p.me = 2, p.il = il.data(), p.jl = jl.data(), p.ig = ig.data();
    p.sdpBlocks = 1, p.sdpPtr = ptr.data(), p.sdpVars = vars.data();
    const int64_t nelm = newton_entry_count(p, 3, 0, 0);
    EXPECT_EQ(nelm, 3 + 2 + 3 + 3);
    ASSERT_EQ(stmat0(5, 0, p, nelm, 0, nullptr, nullptr, nullptr, nullptr), 0);
    ASSERT_EQ(g_entries.size(), 12u);
    EXPECT_EQ(std::vector<Entry>(g_entries.end() - 4, g_entries.end()),
              (std::vector<Entry>{{1, 1, -1}, {3, 1, -1}, {3, 3, -1}, {0, 0, 0}}));

    p.sdpRemoved = 4;
    g_entries.clear();
    set_output_level(2);
    const std::string out = kernel_test::stdout_of(
        [&] { EXPECT_EQ(stmat0(5, 0, p, nelm, 0, nullptr, nullptr, nullptr, nullptr), 10); });
    EXPECT_NE(out.find("stmat0: target Variable is removed          4"), std::string::npos) << out;
    ASSERT_FALSE(g_entries.empty());
    EXPECT_NE(g_entries.back(), Entry(0, 0, 0));
}

TEST_F(Inisol, SolverTypeAndOutputLevel) {
    Hand h;
    std::vector<int32_t> ptr(5), rows(3), ro(3), co(3);
    ASSERT_EQ(gnhxl(h.p, 3, ptr.data(), rows.data()), 3);
    const int64_t nelm = newton_entry_count(h.p, 5, 1, 3);
    const struct {
        int isltyp, solverType;
    } cases[] = {{5, 2}, {1, 2}, {2, 1}, {3, 1}, {4, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.isltyp);
        dspsl_settings() = DspslSettings();
        dspsl_settings().solverType = -1;
        ASSERT_EQ(stmat0(c.isltyp, 0, h.p, nelm, 3, ptr.data(), rows.data(), ro.data(), co.data()), 0);
        EXPECT_EQ(dspsl_settings().solverType, c.solverType);
        EXPECT_EQ(dspsl_settings().orderingPackageType, 2);
    }
    for (int lvl : {0, 1, 2, 3}) {
        set_output_level(lvl);
        kernel_test::stdout_of(
            [&] { ASSERT_EQ(stmat0(5, 0, h.p, nelm, 3, ptr.data(), rows.data(), ro.data(), co.data()), 0); });
        EXPECT_EQ(dspsi_output_level, lvl >= 2 ? 2 : 0) << lvl;
    }
}

TEST_F(Inisol, DisplaysAtLevelFour) {
    Hand h;
    std::vector<int32_t> ptr(5), rows(3);
    ASSERT_EQ(gnhxl(h.p, 3, ptr.data(), rows.data()), 3);
    const std::string out = kernel_test::stdout_of([&] { dishxl(4, ptr.data(), rows.data()); });
    EXPECT_NE(out.find("dishxl: Number of nonzero in [Hx] list          3"), std::string::npos) << out;
    EXPECT_NE(out.find("(    1)       2"), std::string::npos) << out;
    EXPECT_NE(out.find("(    4)  EMPTY"), std::string::npos) << out;
    NewtonSizes z;
    z.ns = 9, z.nelm = 23;
    const std::string mt = kernel_test::stdout_of([&] { dismt0(h.p, z, ptr.data(), rows.data()); });
    EXPECT_NE(mt.find("%% dismt0 %%"), std::string::npos);
    EXPECT_NE(mt.find("Nonzero in  [Hx]"), std::string::npos) << mt;
    EXPECT_NE(mt.find("(8,1)(8,2)(8,3)"), std::string::npos) << mt;
}

void general_type() {
    Hand h;
    std::vector<int32_t> ptr(5), rows(3), ro(3), co(3);
    gnhxl(h.p, 3, ptr.data(), rows.data());
    stmat0(0, 0, h.p, 23, 3, ptr.data(), rows.data(), ro.data(), co.data());
}

void too_many_entries() {
    Hand h;
    std::vector<int32_t> ptr(5), rows(3), ro(3), co(3);
    gnhxl(h.p, 3, ptr.data(), rows.data());
    stmat0(5, 0, h.p, int64_t{1} << 31, 3, ptr.data(), rows.data(), ro.data(), co.data());
}

TEST(InisolDeath, GeneralTypeAndOversizedStructureEndTheRun) {
    EXPECT_EXIT(general_type(), testing::ExitedWithCode(1), "");
    EXPECT_EXIT(too_many_entries(), testing::ExitedWithCode(1), "");
}

}  // namespace
