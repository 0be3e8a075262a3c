// Operations on the elastic problem state: accessors, slack-column lookup,
// solver positions, the elastic variables, objective row and elements, the
// IIS lists and the infeasible-row print.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "front/run_solve.h"
#include "kelvo/kelvo_result.h"
#include "kelvo/result_hooks.h"
#include "prep/elastic_model.h"

namespace {

// A record with the given row kinds (4 variables, minimising).
kelvoResult* record(const std::vector<int>& kinds, int dummy = 0) {
    // The caller owns the record. nFnc follows the length of kinds, so a test sets its rows just
    // by listing their kinds.
    kelvoResult* r = new kelvoResult();
    r->nVar = 4;
    r->nFnc = static_cast<int>(kinds.size());
    r->fncType = kinds;
    r->dummyObjective = dummy;
    r->minimize = 1;
    return r;
}

// The elastic state is shared by the whole process, so it is reset on both sides of each test;
// otherwise the stage, mode or flags set by one test would reach the next.
class ElasticModel : public testing::Test {
protected:
    void SetUp() override { reset_elastic_state(); }
    void TearDown() override { reset_elastic_state(); }
    // Stage 0 over rows: 0 objective, 1 equality, 2 lower, 3 free, 4 both.
    void stage0(int minimise = 1) {
        // Kinds are -1 objective, 0 equality, 1 lower bound, 4 free and 3 both bounds. Equality
        // and two-sided rows take two slack columns, the lower-bound row one and the free row
        // none: 2 + 1 + 0 + 2 = 5 columns.
        kelvoResult* r = record({-1, 0, 1, 4, 3});
        r->minimize = minimise;
        setup_elastic_stage(0, r);
        // The record is freed as soon as the stage is set up, so nothing in a test may reach back
        // to it.
        delete r;
    }
};

TEST_F(ElasticModel, OutsideElasticModeNothingIsKept) {
    stage0();
    const double values[] = {1, 2, 3, 4, 5};
    keep_elastic_values(values);
    keep_row_values(values);
    // With mode still 0 both calls leave the zeros from the stage setup. The length 5 of colValue
    // is the number of slack columns, which here happens to equal the number of rows.
    EXPECT_EQ(elastic_state().colValue, std::vector<double>(5, 0.0));
    EXPECT_EQ(elastic_state().kept, std::vector<double>(5, 0.0));
    const int khess[] = {0, 1, 0, 0, 0}, kfun[] = {-1, 0, 1, 4, 3};
    mark_elastic_rows(5, khess, kfun);
    int count = -1;
    EXPECT_EQ(get_nonlinear_rows(&count), nullptr);
    EXPECT_EQ(count, 0);
    // In elastic mode: the values and the nonlinear mark.
    elastic_state().mode = 1;
    keep_elastic_values(values);
    keep_row_values(values);
    EXPECT_EQ(elastic_state().colValue, (std::vector<double>{1, 2, 3, 4, 5}));
    EXPECT_EQ(elastic_state().kept, (std::vector<double>{1, 2, 3, 4, 5}));
    // Marking happens only before any stage.
    EXPECT_EQ(get_nonlinear_rows(&count), nullptr);
    // The reset also clears mode, and no stage setup follows it. Mode and the row count nConsOrg
    // are therefore set by hand after the marking, before the marks are read.
    reset_elastic_state();
    mark_elastic_rows(5, khess, kfun);
    elastic_state().mode = 1;
    elastic_state().nConsOrg = 5;
    const int* marks = get_nonlinear_rows(&count);
    ASSERT_NE(marks, nullptr);
    EXPECT_EQ(count, 1);
    EXPECT_EQ(std::vector<int>(marks, marks + 5), (std::vector<int>{0, 1, 0, 0, 0}));
    // A marked row keeps its kind from kfun, here 0 for the equality. Unmarked rows hold -10,
    // because 0 is itself a valid kind and could not mean unmarked.
    EXPECT_EQ(elastic_state().nonlinearKind, (std::vector<int>{-10, 0, -10, -10, -10}));
}

TEST_F(ElasticModel, IisListsOnlyInStageTwo) {
    stage0();
    // head and next hold element numbers counted from 1, with 0 ending a chain. Row 0 is free and
    // has no elements; row 1 has the single element 1 on variable 1.
    const int kfun[] = {4, 0}, head[] = {0, 1}, var[] = {1}, next[] = {0};
    const double coef[] = {1.0};
    build_iis_lists(2, 2, kfun, 1, head, var, next, coef);
    int count = -1;
    EXPECT_EQ(get_iis_rows(&count), nullptr);
    EXPECT_EQ(count, 0);
    elastic_state().stage = 2;
    build_iis_lists(2, 2, kfun, 1, head, var, next, coef);
    const int* rows = get_iis_rows(&count);
    ASSERT_NE(rows, nullptr);
    // The count is the number of rows flagged, not the length of the array: two rows, of which
    // only the second is in the set.
    EXPECT_EQ(count, 1);
    EXPECT_EQ(rows[0], 0);
    EXPECT_EQ(rows[1], 1);
    const int* vars = get_iis_variables(&count);
    ASSERT_NE(vars, nullptr);
    EXPECT_EQ(count, 1);
    EXPECT_EQ(vars[0], 1);
}

// Columns of stage 0: EU1 EL1 (row 1), LL2 (row 2), BU4 BL4 (row 4).
TEST_F(ElasticModel, SlackColumnsOfASolverRow) {
    stage0();
    ASSERT_EQ(elastic_state().colRow, (std::vector<int>{1, 1, 2, 4, 4}));
    // Variables: 4 base ones, then the 5 columns at solver positions 9..5;
    // functions 0..4 at solver rows 5..1, the new objective last.
    const int varMap[] = {1, 2, 3, 4, 10, 9, 8, 7, 6};
    // Both maps count from 1 while the lookups count from 0. Function 1 has entry 5 and so is
    // found at solver row 4; its first column has entry 10 in varMap and comes back as 9.
    const int fncMap[] = {6, 5, 4, 3, 2, 1};
    pesord(9, varMap, 6, fncMap);
    int v1, v2, k1, k2;
    EXPECT_EQ(find_row_slack_columns(4, &v1, &v2, &k1, &k2), 1);  // function 1, an equality
    EXPECT_EQ(std::vector<int>({v1, v2, k1, k2}), std::vector<int>({9, 8, 0, 1}));
    EXPECT_EQ(find_row_slack_columns(3, &v1, &v2, &k1, &k2), 1);  // function 2, lower bound
    // Function 2 owns only column 2, whose map entry varMap[4 + 2] = 8 gives position 7. The
    // missing second column is reported as -1 in both its position and its index.
    EXPECT_EQ(std::vector<int>({v1, v2, k1, k2}), std::vector<int>({7, -1, 2, -1}));
    EXPECT_EQ(find_row_slack_columns(2, &v1, &v2, &k1, &k2), 0);  // function 3, free
    EXPECT_EQ(std::vector<int>({v1, v2, k1, k2}), std::vector<int>({-1, -1, -1, -1}));
    EXPECT_EQ(find_row_slack_columns(99, &v1, &v2, &k1, &k2), 0);
    // Active flags through the columns; the defaults from the keep flags.
    elastic_state().kept = {1, 1, 1, 1, 1};
    // This record is static and stays alive after the call, unlike the one in stage0.
    setup_elastic_stage(1, [] {
        static kelvoResult* r = record({-1, 0, 1, 4, 3});
        return r;
    }());
    set_elastic_row_active(2);
    EXPECT_EQ(elastic_state().active, (std::vector<int>{0, 0, 1, 0, 0}));
    clear_elastic_row_flags();
    EXPECT_EQ(elastic_state().active, std::vector<int>(5, 0));
    set_elastic_row_active(-1);  // no keep flags: nothing
    EXPECT_EQ(elastic_state().active, std::vector<int>(5, 0));
    const int position[] = {1, 2, 3, 4, 5}, flag[] = {1, 0, 1, 1, 0};
    keep_row_first_positions(5, position, flag);
    // The argument -1 names no single entry: it takes over the flags stored by
    // keep_row_first_positions, which is why the same call did nothing before they were stored.
    set_elastic_row_active(-1);
    EXPECT_EQ(elastic_state().active, (std::vector<int>{1, 0, 1, 1, 0}));
}

// The cleaning removed functions 1 and 4 (both two columns wide): their
// columns have no solver row and come out in order, then nothing.
TEST_F(ElasticModel, SlackColumnsOfRowsWithoutASolverRow) {
    stage0();
    ASSERT_EQ(elastic_state().colRow, (std::vector<int>{1, 1, 2, 4, 4}));
    const int varMap[] = {1, 2, 3, 4, 10, 9, 8, 7, 6};
    // A 0 in the function map means that the function has no solver row. Here that holds for
    // functions 1 and 4, while function 2 has entry 2 and so sits at row 1.
    const int fncMap[] = {3, 0, 2, 1, 0, 4};
    pesord(9, varMap, 6, fncMap);
    int v1, v2, k1;
    EXPECT_EQ(find_unplaced_slack_columns(0, &v1, &v2, &k1), 1);
    EXPECT_EQ(std::vector<int>({v1, v2, k1}), std::vector<int>({9, 8, 0}));
    EXPECT_EQ(find_unplaced_slack_columns(1, &v1, &v2, &k1), 1);
    // The second unplaced function is 4. Its columns start at index 3, and their map entries 7 and
    // 6 become positions 6 and 5.
    EXPECT_EQ(std::vector<int>({v1, v2, k1}), std::vector<int>({6, 5, 3}));
    EXPECT_EQ(find_unplaced_slack_columns(2, &v1, &v2, &k1), 0);
    EXPECT_EQ(std::vector<int>({v1, v2, k1}), std::vector<int>({-1, -1, -1}));
    // Function 2 keeps its row: no lookup of it finds it unplaced.
    int w1, w2, j1, j2;
    EXPECT_EQ(find_row_slack_columns(1, &w1, &w2, &j1, &j2), 1);
    EXPECT_EQ(j1, 2);
}

TEST(ElasticModelDeathTest, PesordStopsOnWrongCounts) {
    const int map[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    auto run = [&](int nvar, int nfnc, const int* varMap) {
        // EXPECT_EXIT matches only stderr, so stdout is sent there first. The statement runs in
        // the death test's child process, which leaves the parent's output and elastic state
        // untouched.
        dup2(2, 1);
        reset_elastic_state();
        kelvoResult* r = record({-1, 0, 1, 4, 3});
        setup_elastic_stage(0, r);
        pesord(nvar, varMap, nfnc, map);
    };
    // The setup expects 4 base variables plus 5 slack columns, so 9 is the only count accepted;
    // likewise the functions must number 5 + 1 for the new objective.
    EXPECT_EXIT(run(8, 6, map), testing::ExitedWithCode(1),
                "^pesord: Impossible, nv = 5, \\*nvar = 8, nVarOrg = 4\n$");
    EXPECT_EXIT(run(9, 5, map), testing::ExitedWithCode(1), "^pesord: Impossible, nfnc = 5, nConsOrg = 5$");
    // The 0 stands at index 6, that is slack column 2 after the 4 base variables. Counted from 0
    // it becomes -1, which is what the message reports. A function may have entry 0, a slack
    // column may not.
    const int bad[] = {1, 2, 3, 4, 5, 6, 0, 8, 9};
    EXPECT_EXIT(run(9, 6, bad), testing::ExitedWithCode(1), "^pesord: Impossible, vnumInside\\[2\\] < 0 \n$");
}

TEST_F(ElasticModel, VariablesObjectiveRowAndElements) {
    stage0(1);
    const int n = 9, len = 10;
    std::vector<int> kvar(n, 3);
    std::vector<double> lo(n, -1), up(n, -1);
    std::string names(static_cast<size_t>(n * len), '?');
    init_elastic_variables(kvar.data(), lo.data(), up.data(), &names[0], len);
    // Only the entries after the 4 base variables are written; the fill values 3, -1 and '?' show
    // that the base part is left alone.
    EXPECT_EQ(kvar, (std::vector<int>{3, 3, 3, 3, 1, 1, 1, 1, 1}));
    EXPECT_EQ(lo[4], 0.0);
    EXPECT_EQ(up[8], 0.0);
    EXPECT_EQ(lo[3], -1.0);
    EXPECT_EQ(names.substr(0, 4 * len), std::string(4 * len, '?'));
    // Each name joins the row's type letter, U or L for the side, and the row number counted from
    // 0, padded with blanks to the given width and not terminated.
    EXPECT_EQ(names.substr(4 * len, 2 * len), "EU1       EL1       ");
    EXPECT_EQ(names.substr(8 * len), "BL4       ");

    // The new objective at row 5; the old objective and row 4 (not kept by
    // the clean step) become free.
    elastic_state().keep = {1, 1, 1, 1, 0};
    // The sixth entry is the slot of the new objective, and its 7 must be overwritten. khess
    // starts at 1 throughout so that each cleared entry shows.
    std::vector<int> kfun = {-1, 0, 1, 4, 3, 7}, khess = {1, 1, 1, 1, 1, 1};
    std::vector<double> fl(6, -1), fu(6, -1);
    std::string fnames(6 * 8, '?');
    elastic_define_objective(kfun.data(), fl.data(), fu.data(), &fnames[0], 8, khess.data());
    EXPECT_EQ(kfun, (std::vector<int>{4, 0, 1, 4, 4, -1}));
    // The flag is cleared for the old and the new objective only. Row 4 becomes free but keeps its
    // 1.
    EXPECT_EQ(khess, (std::vector<int>{0, 1, 1, 1, 1, 0}));
    EXPECT_EQ(fnames.substr(40), "infamt  ");
    EXPECT_EQ(fl[5], 0.0);
    EXPECT_EQ(fu[5], 0.0);

    // Row entries first, then objective entries (+1 minimising).
    std::vector<int> rows(10), cols(10);
    std::vector<double> coefs(10);
    append_elastic_linear_elements(rows.data(), cols.data(), coefs.data());
    EXPECT_EQ(rows, (std::vector<int>{2, 2, 3, 5, 5, 6, 6, 6, 6, 6}));
    EXPECT_EQ(cols, (std::vector<int>{5, 6, 7, 8, 9, 5, 6, 7, 8, 9}));
    // Rows and columns count from 1. An upper slack enters its row with -1 and a lower one with
    // +1, so EU1 and EL1 give -1, 1 in row 2. The last five entries are the sum of all slacks in
    // row 6.
    EXPECT_EQ(coefs, (std::vector<double>{-1, 1, 1, -1, 1, 1, 1, 1, 1, 1}));
    reset_elastic_state();
    stage0(0);
    append_elastic_linear_elements(rows.data(), cols.data(), coefs.data());
    // Index 5 is the first objective entry; when maximising, the slack sum changes sign so that it
    // is still driven down.
    EXPECT_EQ(coefs[5], -1.0);
}

TEST_F(ElasticModel, TheBaseObjectiveMustBeAnObjective) {
    // Entry 0 has kind 2 instead of -1. The stop must come before names are written, since the
    // name array passed is null.
    stage0();
    std::vector<int> kfun = {2, 0, 1, 4, 3, 7}, khess(6, 0);
    std::vector<double> fl(6), fu(6);
    EXPECT_EXIT(
        {
            dup2(2, 1);
            elastic_define_objective(kfun.data(), fl.data(), fu.data(), nullptr, 8, khess.data());
        },
        testing::ExitedWithCode(1), "^elastic: Impossible\\. kfun\\[iobjOrg\\(0\\)\\] = 2\n$");
}

TEST_F(ElasticModel, BoundConflictKeepsAtMostEightBytes) {
    record_bound_conflict("averylongname", 7, 1.0, 0.5);
    std::string name;
    int number = 0;
    double lo = 0, up = 0;
    get_bound_conflict(&name, &number, &lo, &up);
    EXPECT_EQ(name, "averylon");
    EXPECT_EQ(number, 7);
    EXPECT_EQ(lo, 1.0);
    EXPECT_EQ(up, 0.5);
    // A multi-byte character is not split: three bytes each.
    record_bound_conflict("xyz\xe5\xa4\xa7\xe9\x98\xaa", 1, 0, 0);
    get_bound_conflict(&name, &number, &lo, &up);
    // The text has 3 + 3 + 3 = 9 bytes. Cutting at 8 would split the last character, so it is
    // dropped whole and 6 bytes remain.
    EXPECT_EQ(name, "xyz\xe5\xa4\xa7");
}

std::string printed(int n, const int* kind, const double* act, const double* lo, const double* up,
                    const char* const* rowName, const char* const* varName) {
    FILE* f = std::tmpfile();
    print_infeasible_rows(f, n, kind, act, lo, up, rowName, varName);
    std::rewind(f);
    std::string s;
    for (int c; (c = std::fgetc(f)) != EOF;) s.push_back(static_cast<char>(c));
    std::fclose(f);
    return s;
}

TEST_F(ElasticModel, InfeasibleRowsPrintByteForByte) {
    ElasticState& e = elastic_state();
    // Variables numbered above 6 count as slacks and are left out of the printed rows, so e1 does
    // not appear. Stage 2 is needed for build_iis_lists to store anything.
    e.nBaseVars = 6;
    e.stage = 2;
    // Row 0: -x1 + 2*x2 + x3 - x4 + 0*x5 + x6 + e(slack) + 3 (constant);
    // row 1: both bounds, 1e-4 above the upper one; row 2: equality, met.
    const int kind[] = {1, 3, 0};
    // Row 0 chains elements 1 to 8, row 1 has element 10 and row 2 element 11; element 9 belongs
    // to no chain. Variable 0 marks a constant, printed as +3, and the zero coefficient of x5 is
    // skipped.
    const int head[] = {1, 10, 11};
    const int var[] = {1, 2, 3, 4, 5, 6, 7, 0, 0, 2, 3};
    const int next[] = {2, 3, 4, 5, 6, 7, 8, 0, 0, 0, 0};
    const double coef[] = {-1, 2, 1, -1, 0, 1, 1, 3, 0, 1, -2.5};
    build_iis_lists(7, 3, kind, 11, head, var, next, coef);
    // Row 0 has a lower bound only, so its upper value 0 plays no part and 5 < 10 makes it
    // infeasible. Row 1 is marked INFS for an excess of 1e-4 although its activity prints as 4.
    const double act[] = {5, 4 + 1e-4, 1}, lo[] = {10, 1, 1}, up[] = {0, 4, 1};
    const char* rows[] = {"r1", "r2", "r3"};
    const char* vars[] = {"x1", "x2", "x3", "x4", "x5", "x6", "e1"};
    const std::string rule(60, '-');
    const std::string blanks(25, ' ');
    const std::string want = rule + "\n" +
                             "#1      r1       INFS :   -x1+2*x2+x3-x4\n" + blanks + "+x6+3\n" + blanks +
                             "\t\t\t\t>=         10   (         5)\n" + rule + "\n" +
                             "#2      r2       INFS :   x2\n" + blanks +
                             "\t\t\t>\t=          1 & <=          4  (         4)\n" + rule + "\n" +
                             "#3      r3            :   -2.5*x3\n" + blanks +
                             "\t\t\t\t=           1   (         1)\n" + rule + "\n";
    EXPECT_EQ(printed(3, kind, act, lo, up, rows, vars), want);
    // Only the set's rows are printed.
    e.iisRows[1] = 0;
    EXPECT_EQ(printed(3, kind, act, lo, up, rows, vars).find("#2"), std::string::npos);
}

TEST_F(ElasticModel, ResultHooksReadTheState) {
    // The hooks are global too, and the fixture does not reset them. The copy is put back at the
    // end; the checks between are all EXPECT, so a failing one does not skip that.
    const ResultHooks saved = result_hooks();
    bind_elastic_result_hooks();
    ResultHooks& h = result_hooks();
    EXPECT_FALSE(h.elastic_mode());
    int count = -1;
    EXPECT_EQ(h.iis_row_flags(&count), nullptr);
    EXPECT_EQ(count, 0);
    stage0();
    elastic_state().mode = 1;
    EXPECT_TRUE(h.elastic_mode());
    EXPECT_EQ(h.original_objective_index(), 0);
    EXPECT_EQ(h.print_infeasible_rows, &print_infeasible_rows);
    result_hooks() = saved;
}

}  // namespace
