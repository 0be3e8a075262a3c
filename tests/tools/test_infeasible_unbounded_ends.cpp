// Infeasible and unbounded problems in far units through genlp and
// nlpmodels, every method word: each run ends with a numbered message and
// its result file, never a floating-point trap, an internal abort or a hang.
// Infeasibility and unboundedness are shown by hand beside each model.
#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "support/test_support.h"

namespace {

using testsupport::RunResult;
using testsupport::item;
using testsupport::number;

using Outcome = testsupport::ProgramRun;

Outcome run_genlp(const std::string& data, const std::string& prm) {
    return testsupport::run_program(GENLP_BIN, "problem.dat", prm, "genlp.sol", data);
}

// The number of the result file's message ("" when there is none).
std::string message_number(const std::string& sol) {
    std::smatch m;
    const std::string error = item(sol, "ERROR_TYPE");
    return std::regex_search(error, m, std::regex("^<<KELVO ([0-9]+)>> ")) ? m[1].str() : "";
}

// An end every run must have: a status of 1, no trap or abort, the result
// file with a numbered message and no optimum.
void expect_numbered_end(const Outcome& o) {
    EXPECT_EQ(o.run.status, 1) << o.run.out;
    EXPECT_EQ(o.run.out.find("<<TALVIK 233>>"), std::string::npos) << o.run.out;
    EXPECT_EQ(o.run.out.find("Impossible"), std::string::npos) << o.run.out;
    EXPECT_EQ(item(o.sol, "STATUS"), "NON_OPTIMAL") << o.run.out;
    EXPECT_NE(message_number(o.sol), "") << o.sol;
    EXPECT_NE(message_number(o.sol), "7") << o.sol;  // internal error
}

// 0.1 x0 + 0.001 x1 >= 1e4 (pa) is ten times x0 + 0.01 x1 >= 1e5, against
// x0 + 0.01 x1 <= 9e4 (pb); the other rows and the costs span 1e-3..5e10.
const char* const kFarInfeasible =
    "Row = r0 r1 r2 pa pb ; RG = pa ; RL = r0 r1 r2 pb ; Col = x0 x1 x2 x3 x4 ; Cnt = x0 x1 x2 x3 x4 ;"
    " XL = x0 x1 x2 x3 x4 ; XU = x0 x3 ; A = [r0 *] x2 100000000 x4 -0.003 [r1 *] x0 100 [r2 *] x4 -0.1"
    " [pa *] x0 0.1 x1 0.001 [pb *] x0 1 x1 0.01 ; cost = [x2] 50000000000 [x3] -10000000 [x4] 0.7 ;"
    " rlo = [pa] 10000 ; rup = [r1] 400000 [pb] 90000 ; lo = [x3] -0.04 ; up = [x0] 4000 [x3] 0.02 ;"
    " sense = 1 ;\n";

// x' + y' >= 10, x' <= 3, y' <= 4 with x' = 1e6 x, y' = 1e-5 y, the rows
// times 1e-3, 1e4 and 1e-6, the objective x' + y' times 1e5: x <= 3e-6,
// y <= 4e5 leave r1 at most 7e-3 < 1e-2.
const char* const kUnitsInfeasible =
    "Row = r1 r2 r3 ; RG = r1 ; RL = r2 r3 ; Col = x y ; Cnt = x y ; XL = x y ;"
    " A = [r1 *] x 1e3 y 1e-8 [r2 *] x 1e10 [r3 *] y 1e-11 ; rlo = [r1] 1e-2 ; rup = [r2] 3e4 [r3] 4e-6 ;"
    " cost = [x] 1e11 [y] 1 ; sense = 1 ;\n";

// Two equalities, the second twice the first's terms with 3 for 2:
// 1e-6 x + 1e5 y = 1 and 2e-6 x + 2e5 y = 3.
const char* const kEqualitiesInfeasible =
    "Row = e1 e2 ; RR = e1 e2 ; Col = x y ; Cnt = x y ; XL = x y ;"
    " A = [e1 *] x 1e-6 y 1e5 [e2 *] x 2e-6 y 2e5 ; rlo = [e1] 1 [e2] 3 ; rup = [e1] 1 [e2] 3 ;"
    " cost = [x] 1e-3 [y] 1e4 ; sense = 1 ;\n";

// min -x' - y', x' - y' <= 1, x', y' >= 0 (the ray (1, 1) costs -2 per
// step) with x' = 1e-4 x, y' = 1e5 y, the row times 1e6, the objective
// times 1e-6.
const char* const kUnitsUnboundedLp =
    "Row = r ; RL = r ; Col = x y ; Cnt = x y ; XL = x y ; A = [r *] x 1e2 y -1e11 ; rup = [r] 1e6 ;"
    " cost = [x] -1e-10 [y] -0.1 ; sense = 1 ;\n";

// min x'^2 - 2 x' - u', x' - u' <= 2, x', u' >= 0: u' eases the row and
// lowers the objective without end. x' = 1e3 x, u' = 1e-5 u, the row
// times 1e-4, the objective times 1e4.
const char* const kUnitsUnboundedQp =
    "Row = r ; RL = r ; Col = x u ; Cnt = x u ; XL = x u ; A = [r *] x 0.1 u -1e-9 ; rup = [r] 2e-4 ;"
    " cost = [x] -2e7 [u] -0.1 ; Qd = [x] 2e10 ; sense = 1 ;\n";

const char* const kWords[] = {"",     "higher", "simplex", "tipm", "lipm", "tepm", "lepm",
                              "trust", "line",  "asqp",    "lsqp", "tsqp", "bfgs", "lbfgs"};

TEST(InfeasibleUnboundedEnds, EveryWordEndsNumberedInFarUnits) {
    const struct {
        const char* name;
        const char* data;
        bool infeasible;
    } models[] = {{"far infeasible", kFarInfeasible, true},
                  {"units infeasible", kUnitsInfeasible, true},
                  {"equalities infeasible", kEqualitiesInfeasible, true},
                  {"unbounded lp", kUnitsUnboundedLp, false},
                  {"unbounded qp", kUnitsUnboundedQp, false}};
    for (const auto& m : models) {
        for (const char* word : kWords) {
            SCOPED_TRACE(std::string(m.name) + " " + (*word ? word : "default"));
            const Outcome o = run_genlp(m.data, *word ? std::string("meth: ") + word + "\n" : "");
            expect_numbered_end(o);
            // No claim of the other kind.
            const std::string k = message_number(o.sol);
            if (m.infeasible) {
                EXPECT_NE(k, "13") << o.sol;
            } else {
                EXPECT_NE(k, "2") << o.sol;
                EXPECT_NE(k, "11") << o.sol;
            }
        }
    }
}

TEST(InfeasibleUnboundedEnds, TrustExteriorRunEndsBeforeItsNewtonDirectionOverflows) {
    // The exterior iteration meets the rows by leaving the bounds; its
    // barrier weight falls towards 1e-90 and the Newton direction grows
    // past 1e150: the run ends there with its reason, the point kept.
    const Outcome o = run_genlp(kFarInfeasible, "meth: tepm\n");
    expect_numbered_end(o);
    EXPECT_TRUE(message_number(o.sol) == "11" || message_number(o.sol) == "133") << o.sol;
    EXPECT_FALSE(item(o.sol, "VALUE_OF_OBJECTIVE").empty()) << o.sol;
}

// A convex QP with a column u of cost -1 (in its units) that eases every
// row, rows, columns and objective in far units: unbounded along u alone
// (x = 0, u from 2.4e-5 on keeps both rows). Its active set loses the
// curvature of its superbasics with a change of basis; that used to end
// as an internal error, and a plain retry circled without end.
const char* const kUnitsUnboundedQpEasing =
    "Row = r0 r1 ; RL = r0 r1 ; rup = [r0] 0.17433417498253356 [r1] -46.331916015220735 ;\n"
    "Col = x0 x1 x2 u ; Cnt = x0 x1 x2 u ; XL = x0 x1 x2 u ; lo = [x0] 0 [x1] 0 [x2] 0 [u] 0 ;\n"
    "XU = x2 ; up = [x2] 1.4700188166417181 ;\n"
    "A = [r0 *] x0 169.02533516861396 x2 0.2846235811551901 u -16588.292867225187\n"
    " [r1 *] x0 20418.641993071298 x1 -7217.5577969947681 u -2003903.2195629324 ;\n"
    "cost = [x0] -217452925.42434713 [x1] -35870336.546242893 [x2] -219702.79297553317 [u] -4268203708.2494812 ;\n"
    "Qd = [x1] 2926973912.5773368 [x2] 265699.14523945155 ; sense = 1 ;\n";

TEST(InfeasibleUnboundedEnds, ActiveSetQpEndsUnboundedWithinSeconds) {
    for (const char* data : {kUnitsUnboundedQp, kUnitsUnboundedQpEasing}) {
        const Outcome o = run_genlp(data, "meth: asqp\n");
        expect_numbered_end(o);
        EXPECT_TRUE(message_number(o.sol) == "13" || message_number(o.sol) == "27") << o.sol;
        EXPECT_LT(o.seconds, 10.0);
    }
}

TEST(InfeasibleUnboundedEnds, LineSqpOnAFeasibleScaledModelNeverSaysInfeasible) {
    // hs078 (published optimum -2.91970041) with its objective times 500 and
    // the published start: the line-search SQP's first steps go far out,
    // the weights follow multipliers there up to their limit while every
    // subproblem had points; that shows no infeasibility.
    const std::string data = "I = 1 2 3 4 5 ;\nx = [1] -1.7 [2] 1.6 [3] 1.8 [4] -0.8 [5] -0.8 ;\nw = 5e2 ;\n";
    const Outcome o =
        testsupport::run_program(std::string(NLPMODELS_BIN) + " hs078w", "m.dat", "meth: lsqp\n", "hs078w.sol", data);
    const RunResult& r = o.run;
    const std::string& sol = o.sol;
    EXPECT_EQ(r.out.find("<<KELVO 11>>"), std::string::npos) << r.out;
    if (item(sol, "STATUS") == "OPTIMAL") {
        EXPECT_NEAR(number(sol, "VALUE_OF_OBJECTIVE"), 500 * -2.91970041, 1e-6 * 500 * 2.91970041) << sol;
    } else {
        EXPECT_NE(message_number(sol), "") << sol;
        EXPECT_NE(message_number(sol), "11") << sol;
    }
}

}  // namespace
