// Infeasibility analysis end to end through the program genlp: an
// infeasible LP runs the elastic re-runs and its result file names an
// irreducible infeasible set; with the analysis off, or on a feasible LP,
// the dispatcher runs once.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "support/test_support.h"

namespace {

using testsupport::RunResult;

// x, y >= 0; r1: x + y >= 10, r2: x <= 3, r3: y <= 4, r4: x + 2y <= 100.
// The one irreducible infeasible set is {r1, r2, r3}.
const std::string kIisLp =
    "Row = r1 r2 r3 r4 ;\nRG = r1 ;\nRL = r2 r3 r4 ;\nCol = x y ;\nCnt = x y ;\nXL = x y ;\n"
    "A = [r1 *] x 1 y 1\n    [r2 *] x 1\n    [r3 *] y 1\n    [r4 *] x 1 y 2 ;\n"
    "rlo = [r1] 10 ;\nrup = [r2] 3 [r3] 4 [r4] 100 ;\ncost = [x] 1 [y] 1 ;\nsense = 1 ;\n";

struct Outcome {
    RunResult r;
    std::string sol;
    int dispatcherRuns = 0;
};

Outcome solve(const std::string& data, const std::string& prm) {
    const testsupport::ProgramRun program =
        testsupport::run_program(GENLP_BIN, "lp.dat", "meth: simplex\n" + prm, "genlp.sol", data);
    Outcome run;
    run.r = program.run;
    run.sol = program.sol;
    // Each dispatcher run preprocesses once.
    for (size_t at = run.r.out.find("<preprocess begin>"); at != std::string::npos;
         at = run.r.out.find("<preprocess begin>", at + 1))
        ++run.dispatcherRuns;
    return run;
}

// The text of the "KEY   value" line, value only.
std::string line_value(const std::string& text, const std::string& key) {
    const size_t at = text.find("\n" + key + " ");
    if (at == std::string::npos) return "";
    const size_t end = text.find('\n', at + 1);
    const std::string line = text.substr(at + 1 + key.size(), end - at - 1 - key.size());
    return line.substr(line.find_first_not_of(' '));
}

TEST(GenlpIis, InfeasibleLpNamesItsIrreducibleSet) {
    const Outcome run = solve(kIisLp, "");
    EXPECT_EQ(run.r.status, 1) << run.r.out;
    // The first run and the four elastic ones.
    EXPECT_EQ(run.dispatcherRuns, 5) << run.r.out;
    EXPECT_EQ(line_value(run.sol, "STATUS"), "NON_OPTIMAL");
    // The first run's error, re-stated: its preprocessing already finds the
    // rows x <= 3 and y <= 4 (bounds by then) in conflict with r1.
    EXPECT_EQ(line_value(run.sol, "ERROR_TYPE"),
              "<<KELVO 2>> infeasible(linear constraints and variable bounds).");
    EXPECT_EQ(line_value(run.sol, "DETECTED_IIS_SIZE"), "3");
    EXPECT_EQ(line_value(run.sol, "(#IIS_RELATED_VAR)"), "2");
    // The problem block states the base problem, not the elastic one.
    EXPECT_EQ(line_value(run.sol, "NUMBER_OF_VARIABLES"), "2");
    EXPECT_EQ(line_value(run.sol, "NUMBER_OF_FUNCTIONS"), "5");

    const size_t at = run.sol.find("%%    IIS    \n%%\n");
    ASSERT_NE(at, std::string::npos) << run.sol;
    const size_t end = run.sol.find("\n\n", at);
    const std::string iis = run.sol.substr(at, end - at);
    const std::string rule(60, '-');
    const std::string pad(25, ' ');
    EXPECT_NE(iis.find(rule + "\n#2      genlp.tvk:30[r1] INFS :   x[x]+x[y]\n" + pad +
                       "\t\t\t\t>=         10   (         7)\n" + rule + "\n"),
              std::string::npos)
        << iis;
    EXPECT_NE(iis.find("#3      genlp.tvk:31[r2]      :   x[x]\n" + pad + "\t\t\t\t<=          3   (         3)\n"),
              std::string::npos)
        << iis;
    EXPECT_NE(iis.find("#4      genlp.tvk:31[r3]      :   x[y]\n" + pad + "\t\t\t\t<=          4   (         4)\n"),
              std::string::npos)
        << iis;
    EXPECT_EQ(iis.find("[r4]"), std::string::npos) << iis;
    // Only the set's rows and variables are tabled.
    EXPECT_EQ(run.sol.find("F# 5"), std::string::npos);
    EXPECT_NE(run.sol.find("F# 2"), std::string::npos);
}

// An interior-point run that ends infeasible keeps its own record (method,
// iterations, evaluations, factorisations); the simplex re-runs of the
// analysis add the set: r1 (x + y >= 10) against x <= 3 and y <= 4, short
// by 10 - 3 - 4 = 3.
TEST(GenlpIis, AnInteriorPointRunKeepsItsFiguresAndGainsTheSet) {
    const struct {
        const char* meth;
        const char* word;
    } methods[] = {{"lipm", "LINE_SEARCH_IPM"}, {"tipm", "TRUST_REGION_IPM"}};
    for (const auto& m : methods) {
        SCOPED_TRACE(m.meth);
        // Without the cleaning the method itself meets the conflict.
        const Outcome run = solve(kIisLp, std::string("meth: ") + m.meth + "\nclean: off\n");
        EXPECT_EQ(run.r.status, 1) << run.r.out;
        EXPECT_EQ(run.dispatcherRuns, 5) << run.r.out;
        EXPECT_EQ(line_value(run.sol, "METHOD"), m.word) << run.sol;
        EXPECT_EQ(line_value(run.sol, "STATUS"), "NON_OPTIMAL");
        EXPECT_EQ(line_value(run.sol, "ERROR_TYPE"), "<<KELVO 11>> infeasible.");
        EXPECT_GT(std::atoi(line_value(run.sol, "ITERATION_COUNT").c_str()), 0) << run.sol;
        EXPECT_GT(std::atoi(line_value(run.sol, "FACTORIZATION_COUNT").c_str()), 0) << run.sol;
        EXPECT_GT(std::atoi(line_value(run.sol, "FUNC_EVAL_COUNT").c_str()), 0) << run.sol;
        EXPECT_EQ(run.sol.find("SIMPLEX_PIVOT_COUNT"), std::string::npos) << run.sol;
        EXPECT_EQ(line_value(run.sol, "DETECTED_IIS_SIZE"), "3");
        EXPECT_EQ(line_value(run.sol, "(#IIS_RELATED_VAR)"), "2");
        EXPECT_EQ(std::atof(line_value(run.sol, "INFEASIBILITY_OF_IIS").c_str()), 3.0) << run.sol;
        for (const char* row : {"#2      genlp.tvk:30[r1] INFS", "#3      genlp.tvk:31[r2]", "#4      genlp.tvk:31[r3]"})
            EXPECT_NE(run.sol.find(row), std::string::npos) << row << "\n" << run.sol;
        EXPECT_EQ(run.sol.find("F# 5"), std::string::npos);
        // Standard output shows the same figures.
        EXPECT_EQ(line_value(run.r.out, "ITERATION_COUNT"), line_value(run.sol, "ITERATION_COUNT")) << run.r.out;
    }
}

// The cleaning proves the conflict: x <= 3 and y <= 4 become bounds, r1 is
// found violated and r5 (z + w <= 5 over z = w = 1, fixed by their bounds)
// is a constant that holds; it removes them all. Every row with a bound
// keeps its slack columns in the elastic re-runs, so the set still names
// r1 to r3; r5 is not in it.
TEST(GenlpIis, RowsTheCleaningTurnedIntoBoundsStayInTheSet) {
    const std::string data =
        "Row = r1 r2 r3 r4 r5 ;\nRG = r1 ;\nRL = r2 r3 r4 r5 ;\nCol = x y z w ;\nCnt = x y z w ;\n"
        "XL = x y z w ;\nXU = z w ;\n"
        "A = [r1 *] x 1 y 1\n    [r2 *] x 1\n    [r3 *] y 1\n    [r4 *] x 1 y 2\n    [r5 *] z 1 w 1 ;\n"
        "rlo = [r1] 10 ;\nrup = [r2] 3 [r3] 4 [r4] 100 [r5] 5 ;\nlo = [z] 1 [w] 1 ;\nup = [z] 1 [w] 1 ;\n"
        "cost = [x] 1 [y] 1 ;\nsense = 1 ;\n";
    const Outcome run = solve(data, "");
    EXPECT_EQ(run.r.status, 1) << run.r.out;
    EXPECT_EQ(run.dispatcherRuns, 5) << run.r.out;
    EXPECT_EQ(line_value(run.sol, "ERROR_TYPE"),
              "<<KELVO 2>> infeasible(linear constraints and variable bounds).");
    EXPECT_EQ(line_value(run.sol, "DETECTED_IIS_SIZE"), "3") << run.sol;
    EXPECT_EQ(line_value(run.sol, "(#IIS_RELATED_VAR)"), "2");
    EXPECT_NE(run.sol.find("[r1] INFS :   x[x]+x[y]\n"), std::string::npos) << run.sol;
    EXPECT_NE(run.sol.find("[r2]      :   x[x]\n"), std::string::npos) << run.sol;
    EXPECT_NE(run.sol.find("[r3]      :   x[y]\n"), std::string::npos) << run.sol;
    EXPECT_EQ(run.sol.find("[r5] "), std::string::npos) << run.sol;
}

// pa and pb lie on x0 = 1 and x1 = 2 alone (fixed by their bounds): the
// cleaning makes both bounds of their elastic columns, so neither is a row
// of the solver. pa (x0 + x1 >= 100) fails by 97, pb (<= 90) and r0 hold:
// the set is pa. Every word ends the same way.
TEST(GenlpIis, RowsOnFixedColumnsOnlyNameTheirRow) {
    const std::string data =
        "Row = r0 pa pb ; RG = r0 pa ; RL = pb ; Col = x0 x1 x2 ; Cnt = x0 x1 x2 ; XL = x0 x1 x2 ; XU = x0 x1 ;"
        " A = [r0 *] x2 1 [pa *] x0 1 x1 1 [pb *] x0 1 x1 1 ; lo = [x0] 1 [x1] 2 ; up = [x0] 1 [x1] 2 ;"
        " cost = [x2] 1 ; rlo = [r0] 1 [pa] 100 ; rup = [pb] 90 ; sense = 1 ;\n";
    for (const char* word : {"simplex", "higher", "tipm", "lipm", "tepm", "trust", "asqp", "lsqp", "tsqp"}) {
        SCOPED_TRACE(word);
        const testsupport::ProgramRun o =
            testsupport::run_program(GENLP_BIN, "lp.dat", std::string("meth: ") + word + "\n", "genlp.sol", data);
        const RunResult& r = o.run;
        const std::string& sol = o.sol;
        EXPECT_EQ(r.status, 1) << r.out;
        EXPECT_EQ(r.out.find("Impossible"), std::string::npos) << r.out;
        EXPECT_EQ(line_value(sol, "STATUS"), "NON_OPTIMAL") << r.out;
        EXPECT_EQ(line_value(sol, "ERROR_TYPE"), "<<KELVO 2>> infeasible(linear constraints and variable bounds).");
        EXPECT_EQ(line_value(sol, "DETECTED_IIS_SIZE"), "1") << sol;
        EXPECT_EQ(std::atof(line_value(sol, "INFEASIBILITY_OF_IIS").c_str()), 97.0) << sol;
        EXPECT_NE(sol.find("[pa] INFS :   x[x0]+x[x1]\n"), std::string::npos) << sol;
        EXPECT_EQ(sol.find("[pb] "), std::string::npos) << sol;
        EXPECT_EQ(sol.find("[r0] "), std::string::npos) << sol;
    }
}

TEST(GenlpIis, InfeasibleInTheSolverRestatesItsError) {
    // r3: x + y >= 10 conflicts with r1 (x + 2y <= 4) and with r2
    // (3x + y <= 6): the filter keeps one of the two pairs.
    const std::string data =
        "Row = r1 r2 r3 ;\nRG = r3 ;\nRL = r1 r2 ;\nCol = x y ;\nCnt = x y ;\nXL = x y ;\n"
        "A = [r1 *] x 1 y 2\n    [r2 *] x 3 y 1\n    [r3 *] x 1 y 1 ;\n"
        "rlo = [r3] 10 ;\nrup = [r1] 4 [r2] 6 ;\ncost = [x] -1 [y] -1 ;\nsense = 1 ;\n";
    const Outcome run = solve(data, "");
    EXPECT_EQ(run.r.status, 1) << run.r.out;
    EXPECT_EQ(line_value(run.sol, "STATUS"), "NON_OPTIMAL");
    EXPECT_EQ(line_value(run.sol, "ERROR_TYPE"), "<<KELVO 11>> infeasible.");
    EXPECT_EQ(line_value(run.sol, "DETECTED_IIS_SIZE"), "2");
    // r3 and one of the other two; the relaxed point violates one of them.
    EXPECT_NE(run.sol.find("#2      genlp.tvk:30[r3] "), std::string::npos) << run.sol;
    EXPECT_NE(run.sol.find(" INFS :   "), std::string::npos) << run.sol;
}

TEST(GenlpIis, OneRowInConflictWithTheBoundsIsTheWholeSet) {
    // x + y <= -1 cannot hold for x, y >= 0; the other rows can.
    const std::string data =
        "Row = r1 r2 r3 ;\nRL = r1 r2 r3 ;\nCol = x y ;\nCnt = x y ;\nXL = x y ;\n"
        "A = [r1 *] x 1 y 1\n    [r2 *] x 1 y -1\n    [r3 *] x 2 y 1 ;\n"
        "rup = [r1] -1 [r2] 5 [r3] 8 ;\ncost = [x] -1 [y] -1 ;\nsense = 1 ;\n";
    const Outcome run = solve(data, "");
    EXPECT_EQ(run.r.status, 1) << run.r.out;
    EXPECT_EQ(line_value(run.sol, "DETECTED_IIS_SIZE"), "1");
    EXPECT_NE(run.sol.find("#2      genlp.tvk:31[r1] INFS :   x[x]+x[y]\n"), std::string::npos) << run.sol;
    EXPECT_EQ(run.sol.find("[r2] "), std::string::npos) << run.sol;
    EXPECT_EQ(run.sol.find("[r3] "), std::string::npos) << run.sol;
}

TEST(GenlpIis, OneDispatcherRunWithoutTheAnalysisOrWhenFeasible) {
    const Outcome off = solve(kIisLp, "para: iis = off\n");
    EXPECT_EQ(off.r.status, 1) << off.r.out;
    EXPECT_EQ(off.dispatcherRuns, 1) << off.r.out;
    EXPECT_EQ(line_value(off.sol, "ERROR_TYPE"), "<<KELVO 2>> infeasible(linear constraints and variable bounds).");
    EXPECT_EQ(off.sol.find("IIS"), std::string::npos) << off.sol;
    // The first run's record: every row tabled.
    EXPECT_NE(off.sol.find("F# 5"), std::string::npos) << off.sol;

    // r1 relaxed to x + y >= 5: feasible.
    std::string feasible = kIisLp;
    feasible.replace(feasible.find("[r1] 10"), 7, "[r1] 5");
    const Outcome on = solve(feasible, "");
    EXPECT_EQ(on.r.status, 0) << on.r.out;
    EXPECT_EQ(on.dispatcherRuns, 1) << on.r.out;
    EXPECT_EQ(line_value(on.sol, "STATUS"), "OPTIMAL");
    EXPECT_EQ(on.sol.find("IIS"), std::string::npos);
}

TEST(GenlpIis, FreeRowsAreNoRowsOfTheSolver) {
    // A free row only reports its value (x + 2y at the optimum x = 10).
    const std::string data =
        "Row = r1 r2 ;\nRG = r1 ;\nRN = r2 ;\nCol = x y ;\nCnt = x y ;\nXL = x y ;\n"
        "A = [r1 *] x 1 y 1\n    [r2 *] x 1 y 2 ;\nrlo = [r1] 10 ;\ncost = [x] 1 [y] 2 ;\nsense = 1 ;\n";
    const Outcome run = solve(data, "");
    EXPECT_EQ(run.r.status, 0) << run.r.out;
    EXPECT_EQ(line_value(run.sol, "STATUS"), "OPTIMAL");
    EXPECT_EQ(line_value(run.sol, "VALUE_OF_OBJECTIVE"), "10");
}

}  // namespace
