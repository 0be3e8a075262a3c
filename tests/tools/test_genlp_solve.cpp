// Numerical solves end to end through the program genlp: LPs by the
// simplex, QPs by the active-set method, the hand LP with its duals and
// diagnostics, the infeasible and unbounded ends, and the dispatcher's
// refusals.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "support/test_support.h"
#include "tools/mps_read.h"

namespace {

using testsupport::RunResult;
using testsupport::TempDir;

// Runs the converter and the solver as commands inside a temporary directory and judges them by
// exit status, printed output and the text of genlp.sol. An MPS instance passes through convert to
// become model.dat, while other cases write or name a data file directly; solve then puts
// kelvo.prm into the directory and runs genlp there. The result text is read back by result_value
// and result_word for single entries, and by rows_of with element_of for its tables. genlp.sol has
// one name per directory, so a test that solves repeatedly in one directory has to read it before
// the next run.
const std::string kBench = std::string(KELVO_TEST_DATA_DIR) + "/bench";

// The text in prm is pasted between "begin" and "end" as it is, so each option line in it must
// bring its own newline; without one, "end" would join the last option. A second call in the same
// directory replaces the parameter file. The data path is quoted for the shell, which lets it
// contain blanks.
RunResult solve(const TempDir& dir, const std::string& data, const std::string& prm) {
    testsupport::write_file(dir.path() + "/kelvo.prm", "begin\n" + prm + "end\n");
    return testsupport::run_in(dir.path(), std::string(GENLP_BIN) + " '" + data + "'");
}

// Converts an MPS instance into dir/model.dat.
std::string convert(const TempDir& dir, const std::string& mps) {
    const RunResult c =
        testsupport::run_in(dir.path(), std::string(MPS2DAT_BIN) + " '" + mps + "' model.dat");
    // EXPECT rather than ASSERT, because gtest's fatal assertions return without a value and so do
    // not compile in a function that returns a string. After a failed conversion the path is still
    // returned and the caller carries on.
    EXPECT_EQ(c.status, 0) << c.err;
    return dir.path() + "/model.dat";
}

// The number after a "KEY   value" line of the result file; NaN when absent.
double result_value(const std::string& text, const std::string& key) {
    std::istringstream in(text);
    std::string line;
    // The blank added to the key keeps a longer key with the same beginning from matching, and the
    // first matching line wins. A matching line without a number makes std::stod throw. The NaN
    // for a missing key fails every tolerance comparison, so an absent entry cannot pass as a
    // match.
    while (std::getline(in, line))
        if (line.rfind(key + " ", 0) == 0) return std::stod(line.substr(key.size()));
    return std::nan("");
}

// Like result_value, but returns the first blank-separated word after the key; a missing key and a
// key with nothing behind it both give an empty string.
std::string result_word(const std::string& text, const std::string& key) {
    std::istringstream in(text);
    std::string line, word;
    while (std::getline(in, line))
        if (line.rfind(key + " ", 0) == 0) {
            std::istringstream w(line.substr(key.size()));
            w >> word;
            return word;
        }
    return "";
}

// Lines of the result file that start with `tag` ("V#", "F#", "C#"), split
// into blank-separated fields.
std::vector<std::vector<std::string>> rows_of(const std::string& text, const std::string& tag) {
    std::vector<std::vector<std::string>> rows;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        // The tag counts only at the very start of a line. It stays in the row as the beginning of
        // field 0, so the callers' indices include it: in V# rows they take the name from 2, the
        // value from 3 and the state from 4.
        if (line.rfind(tag, 0) != 0) continue;
        std::istringstream w(line);
        std::vector<std::string> f;
        std::string s;
        while (w >> s) f.push_back(s);
        rows.push_back(f);
    }
    return rows;
}

// The element of "x[NAME]" / "y[NAME]".
std::string element_of(const std::string& name) {
    // First opening and last closing bracket, so brackets inside the element survive: x[a[1]]
    // gives a[1]. A name lacking either bracket is returned whole.
    const size_t open = name.find('['), close = name.rfind(']');
    return open == std::string::npos || close == std::string::npos ? name : name.substr(open + 1, close - open - 1);
}

// Relative to b once its magnitude exceeds 1, absolute below that, so an expected value near zero
// does not demand an exact match. With rel 1e-6, an optimum of 225494.9632 allows a difference of
// about 0.225.
bool near_rel(double a, double b, double rel) { return std::fabs(a - b) <= rel * std::max(1.0, std::fabs(b)); }

TEST(GenlpSolve, LpInstancesReachTheirOptimaWithinBounds) {
    const std::map<std::string, double> optima = {{"afiro", -464.7531429}, {"sc50a", -64.57507706},
                                                  {"sc50b", -70.0},        {"blend", -30.81214985},
                                                  {"adlittle", 225494.9632}, {"kb2", -1749.90013}};
    for (const auto& [name, optimum] : optima) {
        SCOPED_TRACE(name);
        TempDir dir;
        const std::string mps = kBench + "/netlib/" + name + ".mps.gz";
        const RunResult r = solve(dir, convert(dir, mps), "meth: simplex\n");
        EXPECT_EQ(r.status, 0) << r.out;
        const std::string sol = testsupport::read_file(dir.path() + "/genlp.sol");
        EXPECT_EQ(result_word(sol, "STATUS"), "OPTIMAL");
        EXPECT_TRUE(near_rel(result_value(sol, "VALUE_OF_OBJECTIVE"), optimum, 1e-6))
            << result_value(sol, "VALUE_OF_OBJECTIVE");

        // The bounds come from the MPS file itself, not from the solver's output, so the check on
        // the point is independent of what genlp reports.
        mpsread::Problem p;
        std::string error;
        // A failed ASSERT leaves the whole test, so the instances later in the map are then not
        // run, whereas a failed EXPECT lets the loop go on.
        ASSERT_TRUE(mpsread::read_mps(mps, p, &error)) << error;
        std::map<std::string, int> col;
        const std::vector<std::string> names = mpsread::data_names(p.colNames);
        // Result rows are matched by name rather than by position. The keys are the names as
        // data_names gives them, since the raw MPS names may differ from those in the data file.
        for (int j = 0; j < p.cols(); ++j) col[names[j]] = j;
        const auto vars = rows_of(sol, "V#");
        EXPECT_EQ(static_cast<int>(vars.size()), p.cols());
        for (const auto& v : vars) {
            ASSERT_GE(v.size(), 5u);
            const auto it = col.find(element_of(v[2]));
            // Must precede the lookups of the bounds, which dereference the iterator.
            ASSERT_NE(it, col.end()) << v[2];
            const double x = std::stod(v[3]), lo = p.colLower[it->second], up = p.colUpper[it->second];
            // The slack grows with the size of the bound: 1e-6 at a bound of 0, about 1e-4 at 100.
            // An infinite bound stays infinite and the comparison then holds for any finite x.
            EXPECT_GE(x, lo - 1e-6 * (1.0 + std::fabs(lo))) << v[2];
            EXPECT_LE(x, up + 1e-6 * (1.0 + std::fabs(up))) << v[2];
            EXPECT_NE(v[4], "INFS") << v[2];
        }
    }
}

TEST(GenlpSolve, MipsByBranchAndBoundHaveIntegralValues) {
    const std::map<std::string, double> optima = {{"p0033", 3089.0}, {"flugpl", 1201500.0}};
    for (const auto& [name, optimum] : optima) {
        SCOPED_TRACE(name);
        TempDir dir;
        const RunResult r = solve(dir, convert(dir, kBench + "/miplib3/" + name + ".mps.gz"), "meth: simplex\n");
        EXPECT_EQ(r.status, 0) << r.out;
        const std::string sol = testsupport::read_file(dir.path() + "/genlp.sol");
        EXPECT_EQ(result_word(sol, "STATUS"), "OPTIMAL");
        EXPECT_TRUE(near_rel(result_value(sol, "VALUE_OF_OBJECTIVE"), optimum, 1e-6));
        int integers = 0;
        for (const auto& v : rows_of(sol, "V#")) {
            ASSERT_GE(v.size(), 4u);
            if (v[2].rfind("y[", 0) != 0) continue;  // integer columns are y[...]
            ++integers;
            const double x = std::stod(v[3]);
            // Exact equality on purpose: the printed value itself has to be a whole number, not
            // merely lie within a tolerance of one.
            EXPECT_EQ(x, std::round(x)) << v[2];
        }
        // Without this, a result with no y[...] rows would skip the integrality check entirely and
        // still pass.
        EXPECT_GT(integers, 0);
    }
}

// Minimises -x - y under x + 2y <= 4 and 3x + y <= 6. Both rows hold with equality at x = 1.6, y =
// 1.2, giving -2.8. The cost statement must remain last, because the maximised variant cuts the
// text from there to the end.
const char* const kHandLp =
    "Row = r1 r2 ;\nRL = r1 r2 ;\nCol = x y ;\nCnt = x y ;\nXL = x y ;\n"
    "A = [r1 *] x 1 y 2\n    [r2 *] x 3 y 1 ;\nrup = [r1] 4 [r2] 6 ;\ncost = [x] -1 [y] -1 ;\n";

TEST(GenlpSolve, HandLpValuesDualsAndResiduals) {
    for (const char* sense : {"sense = 1 ;\n", "sense = -1 ;\ncost = [x] 1 [y] 1 ;\n"}) {
        SCOPED_TRACE(sense);
        TempDir dir;
        // The maximised form states the negated objective: same point.
        std::string data = kHandLp;
        // Drops the cost statement so that the one carried in sense is the sole definition.
        if (std::string(sense).find("-1") != std::string::npos) data.erase(data.find("cost"));
        testsupport::write_file(dir.path() + "/hand.dat", data + sense);
        const RunResult r = solve(dir, dir.path() + "/hand.dat", "meth: simplex\nout: mode = ver\n");
        ASSERT_EQ(r.status, 0) << r.out;
        const std::string sol = testsupport::read_file(dir.path() + "/genlp.sol");
        const double objective = result_value(sol, "VALUE_OF_OBJECTIVE");
        const bool maximised = std::string(sense).find("-1") != std::string::npos;
        EXPECT_NEAR(objective, maximised ? 2.8 : -2.8, 1e-9);
        const auto vars = rows_of(sol, "V#");
        ASSERT_EQ(vars.size(), 2u);
        EXPECT_NEAR(std::stod(vars[0][3]), 1.6, 1e-9);
        EXPECT_NEAR(std::stod(vars[1][3]), 1.2, 1e-9);
        const auto fns = rows_of(sol, "F#");
        ASSERT_EQ(fns.size(), 3u);
        // Both rows are active at the optimum: 1.6 + 2.4 = 4 and 4.8 + 1.2 = 6.
        EXPECT_EQ(fns[1][4], "UPPER");
        EXPECT_EQ(fns[2][4], "UPPER");
        // Duals of the two rows: magnitude 0.4 and 0.2 with the sign of an
        // upper side; the objective's multiplier (-1 minimised, 1
        // maximised) carries the sense, and the residual below shows the
        // two agree.
        const auto cons = rows_of(sol, "C#");
        ASSERT_EQ(cons.size(), 2u);
        // The magnitudes solve the stationarity conditions of the two columns: 0.4 + 3 * 0.2 = 1
        // for x and 2 * 0.4 + 0.2 = 1 for y.
        EXPECT_NEAR(std::stod(cons[0].back()), -0.4, 1e-9);
        EXPECT_NEAR(std::stod(cons[1].back()), -0.2, 1e-9);

        // The residual lines before and after the restoration, and the summary.
        const size_t at = r.out.find("I =         1(/        1)  rlnm = ");
        ASSERT_NE(at, std::string::npos) << r.out;
        // 34 is the length of the label searched for above and 17 the width of the text handed to
        // stod, so a change to the label needs a new offset. The ASSERT before it matters, since
        // npos + 34 would wrap round to position 33.
        EXPECT_LT(std::stod(r.out.substr(at + 34, 17)), 1e-9);
        EXPECT_NE(r.out.find("I =         0(/        1)  rlnm = "), std::string::npos);
        EXPECT_NE(r.out.find("nrsvec: genlp       rl0 = "), std::string::npos) << r.out;
        EXPECT_NE(r.out.find("ENTER calculation routine\n"), std::string::npos);
        EXPECT_NE(r.out.find("EXIT  calculation routine\n"), std::string::npos);
    }
}

TEST(GenlpSolve, InfeasibleAndUnboundedLpsEndWithTheirMessages) {
    struct Case {
        // Also selects the model: empty text means the unbounded LP, anything else is put in front
        // of the remaining hand LP statements.
        const char* extra;
        const char* message;
    };
    const Case cases[] = {
        {"Row = r1 r2 r3 ;\nRG = r3 ;\nA = [r1 *] x 1 y 2\n    [r2 *] x 3 y 1\n    [r3 *] x 1 y 1 ;\n"
         "rlo = [r3] 10 ;\n",
         "\"<<KELVO 11>> infeasible.\""},
        {"", "\"<<KELVO 13>> unbounded.\""},
    };
    for (const Case& c : cases) {
        TempDir dir;
        std::string data;
        // Infeasible because the first two rows allow x + y to reach 2.8 at most.
        if (*c.extra) {
            // The hand LP with x + y >= 10 added.
            data = std::string(c.extra) + "RL = r1 r2 ;\nCol = x y ;\nCnt = x y ;\nXL = x y ;\n"
                   "rup = [r1] 4 [r2] 6 ;\ncost = [x] -1 [y] -1 ;\nsense = 1 ;\n";
        } else {
            // With x - y >= 1, the points x = y + 1 stay feasible as y grows, while the objective
            // -(2y + 1) falls without limit.
            data = "Row = r1 ;\nRG = r1 ;\nCol = x y ;\nCnt = x y ;\nXL = x y ;\nA = [r1 *] x 1 y -1 ;\n"
                   "rlo = [r1] 1 ;\ncost = [x] -1 [y] -1 ;\nsense = 1 ;\n";
        }
        testsupport::write_file(dir.path() + "/lp.dat", data);
        const RunResult r = solve(dir, dir.path() + "/lp.dat", "meth: simplex\n");
        EXPECT_EQ(r.status, 1) << r.out;
        EXPECT_NE(r.out.find(c.message), std::string::npos) << r.out;
    }
}

TEST(GenlpSolve, QpsByTheActiveSetMethod) {
    const std::map<std::string, double> optima = {
        {"qjh_quadobj.mps", -5.25}, {"qjh_qmatrix.mps", -5.25}, {"qjh_quadobj_qmatrix.mps", -2.75},
        {"qjh_uncon.mps", -5.5},    {"2821-quadobj.mps", -6.0}, {"2821-qmatrix.mps", -6.0}};
    for (const auto& [name, optimum] : optima) {
        SCOPED_TRACE(name);
        TempDir dir;
        const RunResult r = solve(dir, convert(dir, kBench + "/qp/" + name), "meth: asqp\n");
        EXPECT_EQ(r.status, 0) << r.out;
        const std::string sol = testsupport::read_file(dir.path() + "/genlp.sol");
        EXPECT_EQ(result_word(sol, "STATUS"), "OPTIMAL");
        EXPECT_NEAR(result_value(sol, "VALUE_OF_OBJECTIVE"), optimum, 1e-6);
    }
    // This directory serves three solves in a row, so the result file of the first is read before
    // the next one starts.
    TempDir dir;
    const RunResult r = solve(dir, kBench + "/qp/qptestnw.dat", "meth: asqp\n");
    EXPECT_EQ(r.status, 0) << r.out;
    const std::string sol = testsupport::read_file(dir.path() + "/genlp.sol");
    EXPECT_NEAR(result_value(sol, "VALUE_OF_OBJECTIVE"), -6.45, 1e-6);
    const auto vars = rows_of(sol, "V#");
    ASSERT_EQ(vars.size(), 2u);
    EXPECT_NEAR(std::stod(vars[0][3]), 1.4, 1e-6);
    EXPECT_NEAR(std::stod(vars[1][3]), 1.7, 1e-6);

    // The unbounded QP; the infeasible one is already found by the
    // preprocessing from its row and the variable bounds.
    const RunResult u = solve(dir, kBench + "/qp/qpunbounded.dat", "meth: asqp\n");
    EXPECT_EQ(u.status, 1);
    EXPECT_NE(u.out.find("\"<<KELVO 13>> unbounded.\""), std::string::npos) << u.out;
    // Without the infeasibility analysis, whose re-runs would hand back
    // their own record.
    const RunResult i = solve(dir, kBench + "/qp/qpinfeasible.dat", "meth: asqp\npara: iis = off\n");
    EXPECT_EQ(i.status, 1);
    EXPECT_NE(i.out.find("\"<<KELVO 2>> infeasible(linear constraints and variable bounds).\""),
              std::string::npos)
        << i.out;
    // Message 2: what preprocessing removed gets the dual 1e50.
    const std::string isol = testsupport::read_file(dir.path() + "/genlp.sol");
    const auto bounds = rows_of(isol, "B#"), cons = rows_of(isol, "C#");
    ASSERT_EQ(bounds.size(), 2u);
    ASSERT_EQ(cons.size(), 1u);
    // Compared exactly, as 1e50 is a fixed marker and not a computed figure that could carry
    // rounding.
    for (const auto& b : bounds) EXPECT_EQ(std::stod(b.back()), 1e50);
    EXPECT_EQ(std::stod(cons[0].back()), 1e50);
}

TEST(GenlpSolve, SimplexRefusesAQpTheOtherMethodsSolve) {
    TempDir dir;
    // One conversion serves all the runs below; between them solve changes just the method in
    // kelvo.prm.
    const std::string qjh = convert(dir, kBench + "/qp/qjh.mps");
    const RunResult r = solve(dir, qjh, "meth: simplex\n");
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("\"<<KELVO 15>> simplex misapplied to QP.\""), std::string::npos) << r.out;
    // The interior-point, SQP and global methods solve it (the search
    // radius clips its free variables, but no node closes on a clip).
    for (const char* method : {"tipm", "line", "lsqp", "global"}) {
        const RunResult m = solve(dir, qjh, std::string("meth: ") + method + "\n");
        EXPECT_EQ(m.status, 0) << method << "\n" << m.out;
        const std::string sol = testsupport::read_file(dir.path() + "/genlp.sol");
        EXPECT_EQ(result_word(sol, "STATUS"), "OPTIMAL") << method;
        EXPECT_NEAR(result_value(sol, "VALUE_OF_OBJECTIVE"), -5.25, 1e-6) << method;
        EXPECT_EQ(m.out.find("<<KELVO 126>>"), std::string::npos) << m.out;
    }
}

}  // namespace
