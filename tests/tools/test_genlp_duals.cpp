// The multipliers of LP results, checked against each problem's own data:
// stationarity c - A'y - z = 0, the multipliers' signs and the dual
// objective (kktcheck). Rows and columns that the cleaning removes get
// their multipliers back when the reductions are undone; the cleaning
// switched off keeps the model's fixed columns in the rows' constants.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "support/test_support.h"
#include "tools/kkt_check.h"
#include "tools/mps_read.h"

namespace {

using testsupport::RunResult;
using testsupport::TempDir;

const std::string kNetlib = std::string(KELVO_TEST_DATA_DIR) + "/bench/netlib/";

// Converts the MPS file, solves it by the simplex with the extra parameter
// line and answers the result file's text ("" when none was written).
std::string solve(const TempDir& dir, const std::string& mps, const std::string& extra, RunResult* run = nullptr,
                  int status = 0) {
    const RunResult c = testsupport::run_in(dir.path(), std::string(MPS2DAT_BIN) + " '" + mps + "' model.dat");
    EXPECT_EQ(c.status, 0) << c.err;
    testsupport::write_file(dir.path() + "/kelvo.prm", "begin\nmeth: simplex\n" + extra + "\nend\n");
    const RunResult r = testsupport::run_in(dir.path(), std::string(GENLP_BIN) + " model.dat");
    if (run) *run = r;
    EXPECT_EQ(r.status, status) << r.out << r.err;
    return testsupport::read_file(dir.path() + "/genlp.sol");
}

mpsread::Problem read(const std::string& mps) {
    mpsread::Problem p;
    std::string error;
    EXPECT_TRUE(mpsread::read_mps(mps, p, &error)) << error;
    return p;
}

// The last field of each line that starts with `tag`, by the element name
// of the matching V# / F# line ("x[NAME]" -> NAME).
std::map<std::string, double> last_fields(const std::string& sol, const std::string& tag, const std::string& names) {
    std::map<std::string, std::string> nameOf;
    std::map<std::string, double> out;
    std::istringstream in(sol);
    std::string line;
    std::vector<std::pair<std::string, double>> tagged;
    while (std::getline(in, line)) {
        std::istringstream w(line);
        std::vector<std::string> f;
        std::string s;
        while (w >> s) f.push_back(s);
        if (f.size() < 4) continue;
        if (f[0] == names) {
            const size_t open = f[2].find('['), close = f[2].rfind(']');
            nameOf[f[1]] = f[2].substr(open + 1, close - open - 1);
            if (tag == names) out[nameOf[f[1]]] = std::stod(f[3]);
        } else if (f[0] == tag) {
            tagged.emplace_back(f[1], std::stod(f.back()));
        }
    }
    for (const auto& [at, v] : tagged) out[nameOf[at]] = v;
    return out;
}

// Two hand LPs whose cleaning removes a row and a column (the first: R2
// fixes X and leaves; the second: Y is fixed in the model), with their
// optimal values and multipliers worked out by hand. Each must give the same
// answer with the cleaning on and off, and pass the optimality check.
TEST(GenlpDuals, HandLpsGiveTheSameValuesAndMultipliersWithAndWithoutCleaning) {
    struct Case {
        const char* name;
        const char* mps;
        double objective;
        std::map<std::string, double> x, y, z;
    };
    const Case cases[] = {
        {"min 3x + y: x + y >= 2, x = 1",
         "NAME H1\nROWS\n N  COST\n G  R1\n E  R2\nCOLUMNS\n    X  COST  3  R1  1\n    X  R2  1\n"
         "    Y  COST  1  R1  1\nRHS\n    RHS  R1  2  R2  1\nENDATA\n",
         4.0,
         {{"X", 1.0}, {"Y", 1.0}},
         {{"R1", 1.0}, {"R2", 2.0}},
         {{"X", 0.0}, {"Y", 0.0}}},
        {"min x + 3y: x + y >= 2, x + y <= 10, y fixed at 1.5",
         "NAME H2\nROWS\n N  COST\n G  R1\n L  R2\nCOLUMNS\n    X  COST  1  R1  1\n    X  R2  1\n"
         "    Y  COST  3  R1  1\n    Y  R2  1\nRHS\n    RHS  R1  2  R2  10\nBOUNDS\n FX BND  Y  1.5\nENDATA\n",
         5.0,
         {{"X", 0.5}, {"Y", 1.5}},
         {{"R1", 1.0}, {"R2", 0.0}},
         {{"X", 0.0}, {"Y", 2.0}}},
    };
    for (const Case& c : cases) {
        for (const char* clean : {"", "clean: off"}) {
            SCOPED_TRACE(std::string(c.name) + " / " + (*clean ? clean : "cleaning on"));
            TempDir dir;
            const std::string mps = dir.path() + "/hand.mps";
            testsupport::write_file(mps, c.mps);
            const std::string sol = solve(dir, mps, clean);
            const kktcheck::Report r = kktcheck::check(read(mps), sol);
            EXPECT_TRUE(r.ok) << r.firstFault;
            EXPECT_NEAR(r.objective, c.objective, 1e-9);
            for (const auto& [name, v] : last_fields(sol, "V#", "V#")) EXPECT_NEAR(v, c.x.at(name), 1e-9) << name;
            for (const auto& [name, v] : last_fields(sol, "C#", "F#")) {
                if (c.y.count(name)) {
                    EXPECT_NEAR(v, c.y.at(name), 1e-9) << name;
                }
            }
            const auto z = last_fields(sol, "B#", "V#");
            EXPECT_EQ(z.size(), c.z.size());
            for (const auto& [name, v] : z) EXPECT_NEAR(v, c.z.at(name), 1e-9) << name;
        }
    }
}

// Netlib LPs whose cleaning removes rows and columns, solved with the
// default settings: the restored multipliers satisfy the optimality
// conditions of the original problem (bore3d and finnis undo forcing rows
// as well; forplan has names with blanks and brackets).
TEST(GenlpDuals, NetlibResultsPassTheOptimalityCheck) {
    for (const char* name : {"lotfi", "adlittle", "scagr7", "forplan", "bore3d", "finnis"}) {
        SCOPED_TRACE(name);
        TempDir dir;
        const std::string mps = kNetlib + name + ".mps.gz";
        const kktcheck::Report r = kktcheck::check(read(mps), solve(dir, mps, ""));
        EXPECT_EQ(r.status, "OPTIMAL");
        EXPECT_EQ(r.signFaults, 0) << r.firstFault;
        EXPECT_EQ(r.stationarityFaults, 0) << r.firstFault << " worst " << r.worstStationarity;
        EXPECT_LE(r.objectiveGap, 1e-7) << r.dualObjective << " against " << r.objective;
        EXPECT_TRUE(r.ok) << r.firstFault;
    }
}

// Netlib LPs with fixed columns reach their published optima with the
// cleaning off, their multipliers passing the same check.
TEST(GenlpDuals, FixedColumnsWithTheCleaningOff) {
    const std::map<std::string, double> optima = {
        {"capri", 2.690012914e+03}, {"bore3d", 1.373080394e+03}, {"finnis", 1.727910656e+05}};
    for (const auto& [name, optimum] : optima) {
        SCOPED_TRACE(name);
        TempDir dir;
        const std::string mps = kNetlib + name + ".mps.gz";
        const kktcheck::Report r = kktcheck::check(read(mps), solve(dir, mps, "clean: off"));
        EXPECT_EQ(r.status, "OPTIMAL");
        EXPECT_LE(std::fabs(r.objective - optimum), 1e-8 * std::fabs(optimum)) << r.objective;
        EXPECT_TRUE(r.ok) << r.firstFault;
    }
}

// The line of `sol` that starts with `prefix` with its last field replaced.
std::string with_last_field(std::string sol, const std::string& prefix, const std::string& value) {
    const size_t at = sol.find("\n" + prefix);
    EXPECT_NE(at, std::string::npos) << prefix;
    if (at == std::string::npos) return sol;
    const size_t end = sol.find('\n', at + 1);
    const size_t last = sol.find_last_of(' ', end) + 1;
    return sol.replace(last, end - last, value);
}

// The check itself: a multiplier moved away from its value breaks
// stationarity and the dual objective, one of the wrong sign is counted.
TEST(GenlpDuals, TheCheckFindsWrongMultipliers) {
    TempDir dir;
    const std::string mps = dir.path() + "/hand.mps";
    testsupport::write_file(mps, "NAME H1\nROWS\n N  COST\n G  R1\n E  R2\nCOLUMNS\n    X  COST  3  R1  1\n"
                                 "    X  R2  1\n    Y  COST  1  R1  1\nRHS\n    RHS  R1  2  R2  1\nENDATA\n");
    const std::string sol = solve(dir, mps, "");
    ASSERT_TRUE(kktcheck::check(read(mps), sol).ok);
    // R2's multiplier 2 read as 0 (what the result file used to say).
    kktcheck::Report r = kktcheck::check(read(mps), with_last_field(sol, "C# 3 ", "0"));
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.stationarityFaults, 1);
    EXPECT_NEAR(r.dualObjective, 2.0, 1e-12);
    // R1 (x + y >= 2) with a negative multiplier.
    r = kktcheck::check(read(mps), with_last_field(sol, "C# 2 ", "-1"));
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.signFaults, 1);
}

// The V# line of `sol` for variable `var` (e.g. "x[X]") with its value
// replaced.
std::string with_value(std::string sol, const std::string& var, const std::string& value) {
    const size_t name = sol.find(" " + var + " ");
    EXPECT_NE(name, std::string::npos) << var;
    if (name == std::string::npos) return sol;
    const size_t from = sol.find_first_not_of(' ', name + var.size() + 1);
    const size_t to = sol.find(' ', from);
    return sol.replace(from, to - from, value);
}

// The check of the printed point: hand LP 2 (x + y >= 2, x + y <= 10, y
// fixed at 1.5) with x moved from 0.5 to 2 keeps stationarity, signs and
// the dual objective, yet c'x is 3.5 + 1.5 and R1 carries its multiplier 1
// with slack 1.5; with x = 0, R1 is missed.
TEST(GenlpDuals, TheCheckFindsWrongPoints) {
    TempDir dir;
    const std::string mps = dir.path() + "/hand.mps";
    testsupport::write_file(mps, "NAME H2\nROWS\n N  COST\n G  R1\n L  R2\nCOLUMNS\n    X  COST  1  R1  1\n"
                                 "    X  R2  1\n    Y  COST  3  R1  1\n    Y  R2  1\nRHS\n    RHS  R1  2  R2  10\n"
                                 "BOUNDS\n FX BND  Y  1.5\nENDATA\n");
    const std::string sol = solve(dir, mps, "");
    kktcheck::Report r = kktcheck::check(read(mps), sol);
    ASSERT_TRUE(r.ok) << r.firstFault;
    EXPECT_NEAR(r.primalObjective, 5.0, 1e-12);

    r = kktcheck::check(read(mps), with_value(sol, "x[X]", "2"));
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.signFaults + r.stationarityFaults + r.feasibilityFaults, 0) << r.firstFault;
    EXPECT_EQ(r.complementarityFaults, 1) << r.firstFault;
    EXPECT_TRUE(r.primalObjectiveFault);
    EXPECT_NEAR(r.primalObjective, 6.5, 1e-12);

    r = kktcheck::check(read(mps), with_value(sol, "x[X]", "0"));
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.feasibilityFaults, 1) << r.firstFault;
    EXPECT_NE(r.firstFault.find("R1"), std::string::npos) << r.firstFault;

    // A bound missed: x below its lower bound 0, by more than the
    // precision of "-0.001".
    r = kktcheck::check(read(mps), with_value(sol, "x[X]", "-0.001"));
    EXPECT_FALSE(r.ok);
    EXPECT_GE(r.feasibilityFaults, 1);
    // A value within its printed precision of the right one passes.
    EXPECT_TRUE(kktcheck::check(read(mps), with_value(sol, "x[X]", "0.5000001")).ok);
}

// Signs are judged per column, not against the largest multiplier: min 5y +
// 3x + 1e12 s, x + y + s >= 2 has its optimum 6 at x = 2; the point y = 2
// with the multiplier 5 of the row leaves x the reduced cost -2 on its lower
// bound, which a tolerance of 1e-9 of the cost 1e12 would pass.
TEST(GenlpDuals, TheSignTestIsPerColumn) {
    TempDir dir;
    const std::string mps = dir.path() + "/bm.mps";
    testsupport::write_file(mps, "NAME BM\nROWS\n N  COST\n G  C1\nCOLUMNS\n    Y  COST  5  C1  1\n"
                                 "    X  COST  3  C1  1\n    S  COST  1e12  C1  1\nRHS\n    RHS  C1  2\nENDATA\n");
    auto result = [](const char* objective, const char* y, const char* x, const char* zy, const char* zx,
                     const char* zs, const char* row) {
        return std::string("STATUS OPTIMAL\nVALUE_OF_OBJECTIVE ") + objective +
               "\nV# 1 x[Y] " + y + " FREE\nV# 2 x[X] " + x + " LOWER\nV# 3 x[S] 0 LOWER\n"
               "F# 1 obj 0 FREE\nF# 2 genlp.tvk:30[C1] 2 LOWER\n"
               "B# 1 [ 0 <= x[Y] ] " + zy + "\nB# 2 [ 0 <= x[X] ] " + zx + "\nB# 3 [ 0 <= x[S] ] " + zs +
               "\nC# 2 [ 2 <= genlp.tvk:30[C1] ] " + row + "\n";
    };
    const kktcheck::Report right = kktcheck::check(read(mps), result("6", "0", "2", "2", "0", "999999999997", "3"));
    EXPECT_TRUE(right.ok) << right.firstFault;
    const kktcheck::Report wrong = kktcheck::check(read(mps), result("10", "2", "0", "0", "-2", "999999999995", "5"));
    EXPECT_FALSE(wrong.ok);
    EXPECT_EQ(wrong.signFaults, 1);
    EXPECT_EQ(wrong.stationarityFaults + wrong.feasibilityFaults + wrong.complementarityFaults, 0)
        << wrong.firstFault;
    EXPECT_NE(wrong.firstFault.find("column X"), std::string::npos) << wrong.firstFault;
}

// Signs are judged at least against the smallest cost, not only against a
// fixed unit: min c a with a - u = 1 and d - e = 0 (d, e, u without cost) leaves
// d - e = 0 the multiplier 0, and a multiplier -2.24e-7 there gives e the
// reduced cost -2.24e-7 on its lower bound. Beside costs of 554 (a reduced
// cost 4e-10 of the cheapest) that is within the solvers' dual tolerance,
// as the simplex leaves it on dfl001; beside a cost of 1 (or below), or ten
// times larger, it is a wrong sign.
TEST(GenlpDuals, TheSignTestIsRelativeToTheCosts) {
    TempDir dir;
    const struct {
        const char* cost;
        const char* y2;
        bool ok;
    } cases[] = {{"554", "-2.24e-7", true}, {"554", "-2.24e-6", false}, {"1", "-2.24e-7", false},
                   {"0.01", "-2.24e-7", false}, {"554", "0", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.cost << " " << c.y2);
        const std::string mps = dir.path() + "/t.mps";
        testsupport::write_file(mps, std::string("NAME T\nROWS\n N  COST\n E  E1\n E  E2\nCOLUMNS\n    A  COST  ") +
                                         c.cost + "  E1  1\n    U  E1  -1\n    D  E2  1\n    E  E2  -1\n"
                                                  "RHS\n    RHS  E1  1\nENDATA\n");
        const double y2 = std::stod(c.y2);
        auto text = [](double v) {
            char b[40];
            std::snprintf(b, sizeof b, "%.10g", v);
            return std::string(b);
        };
        const std::string sol = std::string("STATUS OPTIMAL\nVALUE_OF_OBJECTIVE ") + c.cost +
                                "\nV# 1 x[A] 1 BASIC\nV# 2 x[U] 0 LOWER\nV# 3 x[D] 0 LOWER\nV# 4 x[E] 0 LOWER\n"
                                "F# 1 obj 0 FREE\nF# 2 genlp.tvk:30[E1] 1 EQUAL\nF# 3 genlp.tvk:30[E2] 0 EQUAL\n"
                                "B# 1 [ 0 <= x[A] ] 0\nB# 2 [ 0 <= x[U] ] " + c.cost + "\nB# 3 [ 0 <= x[D] ] " +
                                text(-y2) + "\nB# 4 [ 0 <= x[E] ] " + text(y2) + "\nC# 2 [ genlp.tvk:30[E1] == 1 ] " +
                                c.cost + "\nC# 3 [ genlp.tvk:30[E2] == 0 ] " + c.y2 + "\n";
        const kktcheck::Report r = kktcheck::check(read(mps), sol);
        EXPECT_EQ(r.ok, c.ok) << r.firstFault;
        EXPECT_EQ(r.signFaults, c.ok ? 0 : 1) << r.firstFault;
        EXPECT_EQ(r.stationarityFaults + r.feasibilityFaults + r.complementarityFaults, 0) << r.firstFault;
        if (!c.ok) {
            EXPECT_NE(r.firstFault.find("column E"), std::string::npos) << r.firstFault;
        }
    }
}

// A row in a region without costs keeps the rounding of the solves, a few
// ulps of the largest multiplier, whatever its own columns' sizes: min 1e6 a
// + k with a - u = 1, 1e6 d - 1e6 e = 0, k >= 1 (optimum 1000001 at a = k =
// 1, multipliers 1e6, 0, 1). A multiplier -1e-12 on the second row (1e-18 of
// the largest) leaves e the reduced cost -1e-6 on its lower bound, beside a
// cost unit of 1: rounding. -1e-6 there (1e-12 of the largest, e's reduced
// cost -1) is a wrong sign.
TEST(GenlpDuals, MultipliersWithoutCostsKeepUlpsOfTheLargest) {
    TempDir dir;
    const std::string mps = dir.path() + "/z.mps";
    testsupport::write_file(mps, "NAME Z\nROWS\n N  COST\n E  E1\n E  E2\n G  G3\nCOLUMNS\n"
                                 "    A  COST  1e6  E1  1\n    U  E1  -1\n    D  E2  1e6\n    E  E2  -1e6\n"
                                 "    K  COST  1  G3  1\nRHS\n    RHS  E1  1  G3  1\nENDATA\n");
    const struct {
        const char *y2, *zd, *ze;
        bool ok;
    } cases[] = {{"-1e-12", "1e-06", "-1e-06", true}, {"1e-12", "-1e-06", "1e-06", true},
                 {"-1e-06", "1", "-1", false}, {"0", "0", "0", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.y2);
        const std::string sol =
            std::string("STATUS OPTIMAL\nVALUE_OF_OBJECTIVE 1000001\n"
                        "V# 1 x[A] 1 BASIC\nV# 2 x[U] 0 LOWER\nV# 3 x[D] 0 LOWER\nV# 4 x[E] 0 LOWER\n"
                        "V# 5 x[K] 1 BASIC\nF# 1 obj 0 FREE\nF# 2 genlp.tvk:30[E1] 1 EQUAL\n"
                        "F# 3 genlp.tvk:30[E2] 0 EQUAL\nF# 4 genlp.tvk:30[G3] 1 LOWER\n"
                        "B# 1 [ 0 <= x[A] ] 0\nB# 2 [ 0 <= x[U] ] 1e6\nB# 3 [ 0 <= x[D] ] ") +
            c.zd + "\nB# 4 [ 0 <= x[E] ] " + c.ze +
            "\nB# 5 [ 0 <= x[K] ] 0\nC# 2 [ genlp.tvk:30[E1] == 1 ] 1e6\nC# 3 [ genlp.tvk:30[E2] == 0 ] " +
            c.y2 + "\nC# 4 [ 1 <= genlp.tvk:30[G3] ] 1\n";
        const kktcheck::Report r = kktcheck::check(read(mps), sol);
        EXPECT_EQ(r.ok, c.ok) << r.firstFault;
        EXPECT_EQ(r.stationarityFaults + r.feasibilityFaults + r.complementarityFaults, 0) << r.firstFault;
        if (!c.ok) {
            EXPECT_EQ(r.signFaults, 1);
            EXPECT_NE(r.firstFault.find("column E"), std::string::npos) << r.firstFault;
        }
    }
}

// An infeasible LP runs the elastic re-runs; the problem block of the
// result report is printed once, by the first run.
TEST(GenlpDuals, ElasticReRunsDoNotRepeatTheProblemHeader) {
    TempDir dir;
    const std::string mps = dir.path() + "/infeasible.mps";
    testsupport::write_file(mps, "NAME INF\nROWS\n N  COST\n L  R1\n L  R2\n G  R3\nCOLUMNS\n"
                                 "    X  COST  -1  R1  1\n    X  R2  3\n    X  R3  1\n"
                                 "    Y  COST  -1  R1  2\n    Y  R2  1\n    Y  R3  1\n"
                                 "RHS\n    RHS  R1  4  R2  6\n    RHS  R3  10\nENDATA\n");
    RunResult run;
    const std::string sol = solve(dir, mps, "", &run, 1);
    EXPECT_NE(sol.find("<<KELVO 11>> infeasible."), std::string::npos) << sol;
    // More than one solve ran (the elastic stages each report their end).
    size_t ends = 0, headers = 0;
    for (size_t p = run.out.find("<preprocess end>"); p != std::string::npos; p = run.out.find("<preprocess end>", p + 1))
        ++ends;
    for (size_t p = run.out.find("PROBLEM_NAME"); p != std::string::npos; p = run.out.find("PROBLEM_NAME", p + 1))
        ++headers;
    EXPECT_GT(ends, 1u) << run.out;
    EXPECT_EQ(headers, 1u) << run.out;
}

// An equality written as a lower row and an upper row on one sum (E1G,
// E1L) goes to the interior point as one equality row; the printed result
// keeps both rows with their own limits and gives the multiplier to the row
// whose side it belongs to. By hand: the first LP has a, b free with only
// a - b held, optimum -4 at c = 6, d = 2, a - b = -3 (the multiplier of
// the pair is -2/3, the upper row's); the second, min c + 2d on the pair
// c + d = 3, optimum 3 at c = 3 (multiplier 1, the lower row's).
TEST(GenlpDuals, RowsWhoseSidesMeetUnderTheInteriorPointWords) {
    const struct {
        const char* name;
        const char* mps;
        double objective;
        const char* row;  // the row that carries the pair's multiplier
        double y;
    } cases[] = {
        {"free columns",
         "NAME MEET1\nROWS\n N  COST\n G  E1G\n L  E1L\n G  G1\n L  L1\nCOLUMNS\n"
         "    A  E1G  1  E1L  1\n    A  G1  1\n    B  E1G  -1  E1L  -1\n    B  G1  -1\n"
         "    C  COST  -1  E1G  1\n    C  E1L  1  L1  1\n    D  COST  1  G1  2\n    D  L1  1\n"
         "RHS\n    RHS  E1G  3  E1L  3\n    RHS  G1  1  L1  8\nBOUNDS\n FR BND  A\n FR BND  B\n"
         " UP BND  C  10\nENDATA\n",
         -4.0, "E1L", -2.0 / 3.0},
        {"lower row's multiplier",
         "NAME MEET2\nROWS\n N  COST\n G  E1G\n L  E1L\nCOLUMNS\n    C  COST  1  E1G  1\n"
         "    C  E1L  1\n    D  COST  2  E1G  1\n    D  E1L  1\nRHS\n    RHS  E1G  3  E1L  3\n"
         "BOUNDS\n UP BND  C  10\nENDATA\n",
         3.0, "E1G", 1.0},
    };
    for (const auto& c : cases) {
        for (const char* word : {"", "meth: higher", "meth: tipm", "meth: lipm", "meth: trust"}) {
            SCOPED_TRACE(std::string(c.name) + " / " + word);
            TempDir dir;
            const std::string mps = dir.path() + "/meet.mps";
            testsupport::write_file(mps, c.mps);
            const RunResult conv = testsupport::run_in(dir.path(), std::string(MPS2DAT_BIN) + " meet.mps model.dat");
            ASSERT_EQ(conv.status, 0) << conv.err;
            testsupport::write_file(dir.path() + "/kelvo.prm", std::string("begin\n") + word + "\nend\n");
            const RunResult r = testsupport::run_in(dir.path(), std::string(GENLP_BIN) + " model.dat");
            EXPECT_EQ(r.status, 0) << r.out << r.err;
            const std::string sol = testsupport::read_file(dir.path() + "/genlp.sol");
            const kktcheck::Report k = kktcheck::check(read(mps), sol);
            EXPECT_EQ(k.status, "OPTIMAL");
            EXPECT_TRUE(k.ok) << k.firstFault << "\n" << sol;
            EXPECT_NEAR(k.objective, c.objective, 1e-7 * std::fabs(c.objective));
            const auto y = last_fields(sol, "C#", "F#");
            ASSERT_EQ(y.count("E1G") + y.count("E1L"), 2u) << sol;
            for (const auto& [name, v] : y) {
                if (name == c.row) {
                    EXPECT_NEAR(v, c.y, 1e-6) << name;
                } else if (name == "E1G" || name == "E1L") {
                    EXPECT_NEAR(v, 0.0, 1e-6) << name;
                }
            }
        }
    }
}

}  // namespace
