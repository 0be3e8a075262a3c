// The method global end to end: genlp models (nonconvex quadratic
// objectives, an integer product, qjh) and small nonlinear models (a sine
// sum with several local minima, a pooling problem) reach their optima, an
// infeasible one is reported so, and tarnel2 on the example data stops at
// its not-equal rows, whose tape code the global optimiser does not
// translate, while tarnel2_rows (the same rows written linearly) is solved.
// Models with free variables, product rows and diagonal quadratic parts,
// and random nonconvex box QPs with enumerated minima, end as proved.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "support/test_support.h"

namespace {

using testsupport::RunResult;
using testsupport::TempDir;

const char* const kGlobal = "begin\nmeth: global\nend\n";

std::string field(const std::string& text, const std::string& key) {
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line))
        if (line.rfind(key, 0) == 0) {
            std::istringstream l(line.substr(key.size()));
            std::string v;
            l >> v;
            return v;
        }
    return "";
}

// The best incumbent of the progress log: the last "up:" of a minimisation,
// the last "lo:" of a maximisation on an incumbent line ("I#"). NaN: none.
double logIncumbent(const std::string& out) {
    const bool maximise = field(out, "PROBLEM_TYPE") == "MAXIMIZATION";
    std::istringstream in(out);
    std::string line;
    double best = std::nan("");
    while (std::getline(in, line)) {
        const size_t at = line.find(maximise ? "lo:" : "up:");
        if (at == std::string::npos || (maximise && line.rfind("I#", 0) != 0)) continue;
        char* end = nullptr;
        const double v = std::strtod(line.c_str() + at + 3, &end);
        if (end != line.c_str() + at + 3) best = v;
    }
    return best;
}

// Values of genlp.sol by column name ("V# k x[name] value ...").
std::map<std::string, double> solutionPoint(const std::string& sol) {
    std::map<std::string, double> x;
    std::istringstream in(sol);
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("V#", 0) != 0) continue;
        std::istringstream l(line);
        std::string tag, k, name;
        double v = 0;
        l >> tag >> k >> name >> v;
        const size_t a = name.find('['), b = name.rfind(']');
        if (a != std::string::npos && b != std::string::npos && b > a) x[name.substr(a + 1, b - a - 1)] = v;
    }
    return x;
}

// f(x) = cost'x + 1/2 sum Qd_j x_j^2 + sum Q_ij x_i x_j of a genlp data text
// at the point of its genlp.sol (lines "V# k x[name] value ...").
double genlpObjectiveAtSolution(const std::string& data, const std::string& sol) {
    std::map<std::string, double> x = solutionPoint(sol);
    // Statements "key = ... ;" of the data, comment lines left out.
    std::string text;
    {
        std::istringstream in(data);
        std::string line;
        while (std::getline(in, line))
            if (line.rfind("//", 0) != 0) text += line + "\n";
    }
    auto entries = [&](const std::string& key) {
        // ([names], value) pairs of the statement KEY.
        std::vector<std::pair<std::vector<std::string>, double>> out;
        size_t at = 0;
        for (;;) {
            at = text.find(key + " =", at);
            if (at == std::string::npos) return out;
            if (at == 0 || text[at - 1] == '\n') break;
            at += key.size();
        }
        const size_t end = text.find(';', at);
        const std::string st = text.substr(at, end - at);
        size_t p = 0;
        while ((p = st.find('[', p)) != std::string::npos) {
            const size_t q = st.find(']', p);
            std::vector<std::string> names;
            std::istringstream in(st.substr(p + 1, q - p - 1));
            std::string n;
            while (in >> n) names.push_back(n.substr(1, n.size() - 2));
            out.emplace_back(names, std::strtod(st.c_str() + q + 1, nullptr));
            p = q;
        }
        return out;
    };
    double f = 0.0;
    for (const auto& e : entries("cost")) f += e.second * x.at(e.first.at(0));
    for (const auto& e : entries("Qd")) f += 0.5 * e.second * x.at(e.first.at(0)) * x.at(e.first.at(0));
    for (const auto& e : entries("Q")) f += e.second * x.at(e.first.at(0)) * x.at(e.first.at(1));
    return f;
}

// An OPTIMAL end hands back what it found: VALUE_OF_OBJECTIVE is the log's
// best incumbent and, for a genlp model (data given, run in DIR), the
// objective at the point of genlp.sol.
void expectAnswerIsTheIncumbent(const RunResult& r, const std::string& dir = "",
                                const std::string& data = "") {
    const double v = std::strtod(field(r.out, "VALUE_OF_OBJECTIVE").c_str(), nullptr);
    const double logged = logIncumbent(r.out);
    ASSERT_FALSE(std::isnan(logged)) << "no incumbent in the log\n" << r.out;
    // The log prints eight digits.
    EXPECT_NEAR(v, logged, 1e-7 * std::max(1.0, std::fabs(v))) << r.out;
    if (data.empty()) return;
    const std::string sol = testsupport::read_file(dir + "/genlp.sol");
    EXPECT_NEAR(genlpObjectiveAtSolution(data, sol), v, 1e-5 * std::max(1.0, std::fabs(v))) << sol;
}

// Two columns x, y with one row c1 <= rhs; the rest per case.
std::string twoColumns(const char* kind, const char* a, double rhs, const char* bounds,
                       const char* quad, int sense) {
    std::ostringstream d;
    d << "Row = \"c1\" ;\nRL = \"c1\" ;\nCol = \"x\" \"y\" ;\n" << kind << "\n"
      << "A = [\"c1\" *] " << a << " ;\nrup = [\"c1\"] " << rhs << " ;\n"
      << bounds << "\n" << quad << "\nsense = " << sense << " ;\n";
    return d.str();
}

struct Model {
    const char* name;
    std::string data;
    double optimum;
};

TEST(GlobalEndToEnd, SmallModelsReachTheirOptima) {
    const char* cont = "Cnt = \"x\" \"y\" ;\nXL = \"x\" \"y\" ;\nXU = \"x\" \"y\" ;";
    const char* box2 = "lo = [\"x\"] 0 [\"y\"] 0 ;\nup = [\"x\"] 2 [\"y\"] 2 ;";
    const Model models[] = {
        // min -x*y, x + y <= 2, x, y in [0, 2]
        {"product", twoColumns(cont, "\"x\" 1 \"y\" 1", 2, box2, "Q = [\"x\" \"y\"] -1 ;", 1), -1.0},
        // min -x^2 - y^2, x + y <= 3, x, y in [0, 2]
        {"squares", twoColumns(cont, "\"x\" 1 \"y\" 1", 3, box2, "Qd = [\"x\"] -2 [\"y\"] -2 ;", 1),
         -5.0},
        // max x*y, 3x + 2y <= 13, x, y integer in [0, 5]
        {"integer", twoColumns("Int = \"x\" \"y\" ;\nYL = \"x\" \"y\" ;\nYU = \"x\" \"y\" ;",
                               "\"x\" 3 \"y\" 2", 13,
                               "lo = [\"x\"] 0 [\"y\"] 0 ;\nup = [\"x\"] 5 [\"y\"] 5 ;",
                               "Q = [\"x\" \"y\"] 1 ;", -1),
         6.0},
    };
    for (const Model& m : models) {
        SCOPED_TRACE(m.name);
        TempDir dir;
        testsupport::write_file(dir.path() + "/kelvo.prm", kGlobal);
        testsupport::write_file(dir.path() + "/model.dat", m.data);
        const RunResult r = testsupport::run_in(dir.path(), std::string(GENLP_BIN) + " model.dat");
        EXPECT_EQ(r.status, 0) << r.out << r.err;
        EXPECT_EQ(field(r.out, "STATUS"), "OPTIMAL") << r.out;
        EXPECT_NEAR(std::strtod(field(r.out, "VALUE_OF_OBJECTIVE").c_str(), nullptr), m.optimum, 1e-6);
        expectAnswerIsTheIncumbent(r, dir.path(), m.data);
    }
}

// qjh, a convex QP, has free variables in its products: the search radius
// clips them, but no node closes on a clipped side, so the optimum is
// proved (-5.25 at (0.5, 5, 1.5)).
TEST(GlobalEndToEnd, QjhIsProvedOptimalThoughTheRadiusClipsItsFreeVariables) {
    TempDir dir;
    testsupport::write_file(dir.path() + "/kelvo.prm", kGlobal);
    const std::string mps = std::string(KELVO_TEST_DATA_DIR) + "/bench/qp/qjh.mps";
    const RunResult c =
        testsupport::run_in(dir.path(), std::string(MPS2DAT_BIN) + " '" + mps + "' model.dat");
    ASSERT_EQ(c.status, 0) << c.err;
    const RunResult r = testsupport::run_in(dir.path(), std::string(GENLP_BIN) + " model.dat");
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(field(r.out, "STATUS"), "OPTIMAL") << r.out;
    EXPECT_EQ(r.out.find("ERROR_TYPE"), std::string::npos) << r.out;
    EXPECT_NEAR(std::strtod(field(r.out, "VALUE_OF_OBJECTIVE").c_str(), nullptr), -5.25, 1e-6);
    const auto x = solutionPoint(testsupport::read_file(dir.path() + "/genlp.sol"));
    ASSERT_EQ(x.size(), 3u);
    const double x1 = x.at("x1"), x2 = x.at("x2"), x3 = x.at("x3");
    EXPECT_LE(x1 + x3, 2.0 + 1e-7);
    EXPECT_NEAR(-x2 - 3 * x3 + x1 * x1 - x1 * x3 + 0.1 * x2 * x2 + x3 * x3, -5.25, 1e-5);
}

TEST(GlobalEndToEnd, NotEqualRowsOfTheExampleAreRefused) {
    TempDir dir;
    testsupport::write_file(dir.path() + "/kelvo.prm", kGlobal);
    const std::string data = std::string(KELVO_SOURCE_DIR) + "/examples/small.dat";
    const RunResult r = testsupport::run_in(dir.path(), std::string(TARNEL2_BIN) + " '" + data + "'");
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("<<GLOBAL 1>> unknown operator for GLOBAL module appeared."),
              std::string::npos)
        << r.out;
}

double value(const RunResult& r) { return std::strtod(field(r.out, "VALUE_OF_OBJECTIVE").c_str(), nullptr); }

// Runs nlpmodels MODEL under global on data naming the variables and starts.
RunResult runNlp(const char* model, const std::string& data) {
    TempDir dir;
    testsupport::write_file(dir.path() + "/kelvo.prm", kGlobal);
    testsupport::write_file(dir.path() + "/model.dat", data);
    return testsupport::run_in(dir.path(), std::string(NLPMODELS_BIN) + " " + model + " model.dat");
}

TEST(GlobalEndToEnd, NonlinearModelsReachTheirGlobalOptima) {
    struct Case {
        const char* model;
        const char* data;
        double optimum;
    };
    const Case cases[] = {
        // Started next to the local minimum at 3.387 (value about -1.28).
        {"sinsum", "I = 1 ;\nx = [1] 3.4 ;\n", -1.899599},
        // Started at the cheaper-looking split into X.
        {"pool1", "I = 1 2 3 4 5 6 7 ;\nx = [1] 50 [2] 50 [3] 100 [4] 0 [5] 0 [6] 0 [7] 2 ;\n", -400.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.model);
        const RunResult r = runNlp(c.model, c.data);
        EXPECT_EQ(r.status, 0) << r.out << r.err;
        EXPECT_EQ(field(r.out, "STATUS"), "OPTIMAL") << r.out;
        // The node solves of the interior point end at its own tolerance,
        // relative to the objective's size (pool1: -399.9999915).
        EXPECT_NEAR(value(r), c.optimum, std::max(1e-6, 1e-7 * std::fabs(c.optimum))) << r.out;
        expectAnswerIsTheIncumbent(r);
    }
}

TEST(GlobalEndToEnd, SineSumSolutionIsTheGlobalMinimiser) {
    // Started at the local minimum 7.000; the flat minimum is located to
    // the search's tolerance in x, far closer than the other minima.
    TempDir dir;
    testsupport::write_file(dir.path() + "/kelvo.prm", kGlobal);
    testsupport::write_file(dir.path() + "/model.dat", "I = 1 ;\nx = [1] 7.0 ;\n");
    const RunResult r = testsupport::run_in(dir.path(), std::string(NLPMODELS_BIN) + " sinsum model.dat");
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    expectAnswerIsTheIncumbent(r);
    const std::string sol = testsupport::read_file(dir.path() + "/sinsum.sol");
    const size_t at = sol.find("x[1]", sol.find("V# 1"));
    ASSERT_NE(at, std::string::npos) << sol;
    EXPECT_NEAR(std::strtod(sol.c_str() + at + 4, nullptr), 5.145735, 1e-3) << sol;
}

TEST(GlobalEndToEnd, DiscMissingTheHalfPlaneIsInfeasible) {
    const RunResult r = runNlp("discinf", "I = 1 2 ;\nx = [1] 0 [2] 0 ;\n");
    EXPECT_EQ(r.status, 1) << r.out << r.err;
    EXPECT_NE(r.out.find("<<KELVO 16>> Infeasible MIP."), std::string::npos) << r.out;
}

TEST(GlobalEndToEnd, LinearRowsOfTheExampleReachTheEnumeratedOptimum) {
    TempDir dir;
    testsupport::write_file(dir.path() + "/kelvo.prm", kGlobal);
    const std::string data = std::string(KELVO_SOURCE_DIR) + "/examples/small.dat";
    const RunResult r =
        testsupport::run_in(dir.path(), std::string(TARNEL2_ROWS_BIN) + " '" + data + "'");
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(field(r.out, "STATUS"), "OPTIMAL") << r.out;
    EXPECT_NEAR(value(r), 2.0, 1e-6) << r.out;
}

// Models beyond the first ones: free variables (hs039, whose root relaxation
// is unbounded, nlpunb, which is unbounded, and hs043, whose free variables
// the search radius clips though no node closes on a clipped side), a row on a product of four factors (hs071),
// convex squares beside nonconvex terms (hs043, the two QPs). Optima:
// published (hs), by hand (-4.25: x = 0.5, y = 2) and enumerated (bqp5_1r,
// see tests/data/boxqp). A run that is not proved optimal must say so.
TEST(GlobalEndToEnd, ModelsWithFreeVariablesProductRowsAndSquares) {
    struct Case {
        const char* name;
        const char* program;  // nlpmodels, genlp or a QPS file for genlp
        std::string data;
        const char* status;
        int exit;
        double lowest, highest;  // the value lies in [lowest, highest]
        const char* error;       // ERROR_TYPE, or nullptr
    };
    const std::string nlp = std::string(KELVO_TEST_DATA_DIR) + "/nlp/";
    const char* const open = "<<KELVO 127>> relaxation unbounded (no bound found).";
    const char* const standIn = "<<KELVO 129>> integer variable at 2e9 for a missing bound (result not proved).";
    const Case cases[] = {
        // The root relaxation is unbounded at a vertex that satisfies every
        // relation; no local solve reaches -1.
        {"hs039", "nlpmodels", nlp + "hs039.dat", "NON_OPTIMAL", 1, -1.0, 0.0, open},
        {"nlpunb", "nlpmodels", nlp + "nlpunb.dat", "NON_OPTIMAL", 1, -1e300, 0.0, open},
        {"hs071", "nlpmodels", nlp + "hs071.dat", "OPTIMAL", 0, 17.0140173 * (1 - 1e-6),
         17.0140173 * (1 + 1e-6), nullptr},
        {"hs043", "nlpmodels", nlp + "hs043.dat", "OPTIMAL", 0, -44.0 - 1e-6, -44.0 + 1e-6, nullptr},
        {"diagonal", "genlp",
         "Row = \"c1\" ;\nRL = \"c1\" ;\nCol = \"x\" \"y\" ;\nCnt = \"x\" \"y\" ;\n"
         "XL = \"x\" \"y\" ;\nXU = \"x\" \"y\" ;\nA = [\"c1\" *] \"x\" 1 \"y\" 1 ;\n"
         "rup = [\"c1\"] 3 ;\nlo = [\"x\"] -1 [\"y\"] -1 ;\nup = [\"x\"] 2 [\"y\"] 2 ;\n"
         "cost = [\"x\"] -1 ;\nQd = [\"x\"] 2 [\"y\"] -2 ;\nsense = 1 ;\n",
         "OPTIMAL", 0, -4.25 - 1e-6, -4.25 + 1e-6, nullptr},
        {"bqp5_1r", "qps", std::string(KELVO_TEST_DATA_DIR) + "/boxqp/bqp5_1r.qps", "OPTIMAL", 0,
         -237.0 - 1e-6, -237.0 + 1e-6, nullptr},
        // min -x, 7x <= 2e10, x integer >= 0 without an upper bound: the
        // optimum is -floor(2e10 / 7) = -2857142857, beyond the integer
        // stand-in bound 2e9, so an answer at -2e9 is not proved.
        {"intNoUpper", "genlp",
         "Row = \"r\" ;\nRL = \"r\" ;\nCol = \"x\" ;\nInt = \"x\" ;\nYL = \"x\" ;\n"
         "cost = [\"x\"] -1 ;\nrup = [\"r\"] 2e10 ;\nlo = [\"x\"] 0 ;\nA = [\"r\" \"x\"] 7 ;\n",
         "NON_OPTIMAL", 1, -2857142857.0, 0.0, standIn},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        testsupport::write_file(dir.path() + "/kelvo.prm", kGlobal);
        std::string cmd;
        if (std::string(c.program) == "nlpmodels") {
            cmd = std::string(NLPMODELS_BIN) + " " + c.name + " '" + c.data + "'";
        } else {
            if (std::string(c.program) == "qps") {
                const RunResult m = testsupport::run_in(
                    dir.path(), std::string(MPS2DAT_BIN) + " '" + c.data + "' model.dat");
                ASSERT_EQ(m.status, 0) << m.err;
            } else {
                testsupport::write_file(dir.path() + "/model.dat", c.data);
            }
            cmd = std::string(GENLP_BIN) + " model.dat";
        }
        const RunResult r = testsupport::run_in(dir.path(), cmd);
        EXPECT_EQ(r.status, c.exit) << r.out << r.err;
        EXPECT_EQ(field(r.out, "STATUS"), c.status) << r.out;
        const std::string v = field(r.out, "VALUE_OF_OBJECTIVE");
        ASSERT_FALSE(v.empty()) << r.out;
        EXPECT_GE(value(r), c.lowest) << r.out;
        EXPECT_LE(value(r), c.highest) << r.out;
        if (c.error)
            EXPECT_NE(r.out.find(c.error), std::string::npos) << r.out;
        else
            EXPECT_EQ(r.out.find("ERROR_TYPE"), std::string::npos) << r.out;
        if (std::string(c.status) == "OPTIMAL") {
            if (std::string(c.program) == "nlpmodels")
                expectAnswerIsTheIncumbent(r);
            else
                expectAnswerIsTheIncumbent(r, dir.path(),
                                           testsupport::read_file(dir.path() + "/model.dat"));
        }
    }
}

// Random nonconvex box QPs (with and without a row) reach the minimum that
// enumerating every KKT active set in rational arithmetic gives
// (tests/data/boxqp/README.md).
TEST(GlobalEndToEnd, RandomBoxQpsReachTheEnumeratedMinimum) {
    struct Case {
        const char* file;
        double minimum;
    };
    const Case cases[] = {
        {"bqp4_2", -633.0 / 2},  {"bqp6_3", -1567.0 / 2}, {"bqp7_2r", -391.0},
        {"bqp8_1", -6465.0 / 16}, {"bqp8_3r", -981.0 / 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        TempDir dir;
        testsupport::write_file(dir.path() + "/kelvo.prm", kGlobal);
        const std::string qps = std::string(KELVO_TEST_DATA_DIR) + "/boxqp/" + c.file + ".qps";
        const RunResult m =
            testsupport::run_in(dir.path(), std::string(MPS2DAT_BIN) + " '" + qps + "' model.dat");
        ASSERT_EQ(m.status, 0) << m.err;
        const RunResult r = testsupport::run_in(dir.path(), std::string(GENLP_BIN) + " model.dat");
        EXPECT_EQ(r.status, 0) << r.out << r.err;
        EXPECT_EQ(field(r.out, "STATUS"), "OPTIMAL") << r.out;
        EXPECT_NEAR(value(r), c.minimum, 1e-6 * std::fabs(c.minimum)) << r.out;
        expectAnswerIsTheIncumbent(r, dir.path(), testsupport::read_file(dir.path() + "/model.dat"));
    }
}

}  // namespace

namespace {

// A separable QP: min sum 1/2 q_j x_j^2 over a box, optionally with a row
// that no point of the box reaches. Its minimum, by enumerating each term's
// candidates (both ends, and 0 where the box holds it), is exact.
struct Separable {
    std::vector<double> q, lo, up;
    bool redundantRow;
    std::string data() const {
        std::ostringstream d, names, cost, lows, ups, qd, row;
        for (size_t j = 0; j < q.size(); ++j) {
            const std::string n = "\"x" + std::to_string(j + 1) + "\"";
            names << " " << n;
            lows << " [" << n << "] " << lo[j];
            ups << " [" << n << "] " << up[j];
            qd << " [" << n << "] " << q[j];
            row << " " << n << " 1";
        }
        if (redundantRow) d << "Row = \"c1\" ;\nRL = \"c1\" ;\n";
        d << "Col =" << names.str() << " ;\nCnt =" << names.str() << " ;\nXL =" << names.str()
          << " ;\nXU =" << names.str() << " ;\nlo =" << lows.str() << " ;\nup =" << ups.str()
          << " ;\nQd =" << qd.str() << " ;\n";
        if (redundantRow) d << "A = [\"c1\" *]" << row.str() << " ;\nrup = [\"c1\"] 100 ;\n";
        d << "sense = 1 ;\n";
        return d.str();
    }
    double minimum() const {
        double f = 0.0;
        for (size_t j = 0; j < q.size(); ++j) {
            double best = std::min(q[j] * lo[j] * lo[j], q[j] * up[j] * up[j]) / 2;
            if (lo[j] <= 0 && up[j] >= 0) best = std::min(best, 0.0);
            f += best;
        }
        return f;
    }
};

}  // namespace

// Diagonal quadratic parts without linear terms (the last node LP can hold
// no column: the answer must still be the incumbent, not the zero point),
// finite bounds inside the radius whose terms pass it (the model's own box:
// OPTIMAL at the exact minimum), a free variable in a bilinear and a
// concave term (unbounded), and the ends they must reach.
TEST(GlobalEndToEnd, DiagonalQpsTheSearchRadiusAndUnboundedModels) {
    struct Case {
        std::string name;
        std::string data;
        const char* status;
        int exit;
        double lowest, highest;  // the value lies in [lowest, highest]
        const char* error;       // ERROR_TYPE, or nullptr for none
        bool incumbent;          // the log shows the answer as its best incumbent
    };
    std::vector<Case> cases;
    const Separable diagonal[] = {
        {{-2}, {-1}, {1}, false},                                     // min -x1^2
        {{-2, -2}, {-1, -1}, {1, 1}, false},                          // -sum x^2, n = 2
        {{-2, -2, -2}, {-1, -1, -1}, {1, 1, 1}, false},               // n = 3
        {std::vector<double>(6, -2), std::vector<double>(6, -1), std::vector<double>(6, 1), false},
        {{2, -2}, {-1, -1}, {1, 1}, false},                           // x^2 - y^2
        {{2, -2}, {1, -1}, {2, 1}, false},                            // a convex square off 0
        {{2}, {1}, {2}, false},                                       // a convex square alone
        {{3, -1, 2, -4}, {-2, -3, 1, -0.5}, {5, 1, 4, 2}, false},     // mixed signs, asymmetric
        {{3, -1, 2, -4}, {-2, -3, 1, -0.5}, {5, 1, 4, 2}, true},      // the same, a redundant row
        {{-1, -3, 0.5}, {-4, -0.5, -1}, {1, 2, 3}, true},
    };
    int k = 0;
    for (const Separable& s : diagonal) {
        const double f = s.minimum();
        cases.push_back({"diagonal" + std::to_string(++k), s.data(), "OPTIMAL", 0, f - 1e-6, f + 1e-6, nullptr, true});
    }
    // x1 + x1^2 + x1*x2 - x2^2/2, x1 in [-1, 1]; x2 free: unbounded.
    const std::string u =
        "Col = \"x1\" \"x2\" ;\nCnt = \"x1\" \"x2\" ;\nXL = \"x1\" ;\nXU = \"x1\" ;\n"
        "cost = [\"x1\"] 1 ;\nlo = [\"x1\"] -1 ;\nup = [\"x1\"] 1 ;\n"
        "Q = [\"x1\" \"x2\"] 1 ;\nQd = [\"x1\"] 2 [\"x2\"] -1 ;\nsense = 1 ;\n";
    cases.push_back({"unbounded", u, "NON_OPTIMAL", 1, -1e300, -1e15, "<<KELVO 13>> unbounded.", true});
    // The same with x2 boxed; minima at an end of x2 (concave in x2), by hand.
    const std::string boxed =
        "Col = \"x1\" \"x2\" ;\nCnt = \"x1\" \"x2\" ;\nXL = \"x1\" \"x2\" ;\nXU = \"x1\" \"x2\" ;\n"
        "cost = [\"x1\"] 1 ;\nQ = [\"x1\" \"x2\"] 1 ;\nsense = 1 ;\n";
    // (a) min 0.5 x - x^2 on [-1e5, 1e5]: -1.000005e10 at x = -1e5.
    const double a = -1.000005e10, b = -5.00001e11, c = -4.00002e10;
    cases.push_back({"beyondRadiusA",
                     "Col = \"x1\" ;\nCnt = \"x1\" ;\nXL = \"x1\" ;\nXU = \"x1\" ;\ncost = [\"x1\"] 0.5 ;\n"
                     "lo = [\"x1\"] -100000 ;\nup = [\"x1\"] 100000 ;\nQd = [\"x1\"] -2 ;\nsense = 1 ;\n",
                     "OPTIMAL", 0, a * (1 + 1e-9), a * (1 - 1e-9), nullptr, true});
    // (b) x2 in [-1e6, 1e6]: -5.00001e11 at (-1, 1e6).
    cases.push_back({"beyondRadiusB",
                     boxed + "lo = [\"x1\"] -1 [\"x2\"] -1e6 ;\nup = [\"x1\"] 1 [\"x2\"] 1e6 ;\n"
                             "Qd = [\"x1\"] 2 [\"x2\"] -1 ;\n",
                     "OPTIMAL", 0, b * (1 + 1e-9), b * (1 - 1e-9), nullptr, true});
    // (c) x2 in [1e5, 2e5], -x2^2: -4.00002e10 at (-1, 2e5); never
    // reported infeasible.
    cases.push_back({"beyondRadiusC",
                     boxed + "lo = [\"x1\"] -1 [\"x2\"] 1e5 ;\nup = [\"x1\"] 1 [\"x2\"] 2e5 ;\n"
                             "Qd = [\"x1\"] 2 [\"x2\"] -2 ;\n",
                     "OPTIMAL", 0, c * (1 + 1e-9), c * (1 - 1e-9), nullptr, true});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        testsupport::write_file(dir.path() + "/kelvo.prm", kGlobal);
        testsupport::write_file(dir.path() + "/model.dat", c.data);
        const RunResult r = testsupport::run_in(dir.path(), std::string(GENLP_BIN) + " model.dat");
        EXPECT_EQ(r.status, c.exit) << r.out << r.err;
        EXPECT_EQ(field(r.out, "STATUS"), c.status) << r.out;
        ASSERT_FALSE(field(r.out, "VALUE_OF_OBJECTIVE").empty()) << r.out;
        EXPECT_GE(value(r), c.lowest - 1e-9 * std::fabs(c.lowest)) << r.out;
        EXPECT_LE(value(r), c.highest) << r.out;
        if (c.error)
            EXPECT_NE(r.out.find(c.error), std::string::npos) << r.out;
        else
            EXPECT_EQ(r.out.find("ERROR_TYPE"), std::string::npos) << r.out;
        EXPECT_EQ(r.out.find("Infeasible"), std::string::npos) << r.out;
        if (c.incumbent) expectAnswerIsTheIncumbent(r, dir.path(), c.data);
    }
}

namespace {

// A small model over a box: columns with bounds, a linear and quadratic
// objective (f = c'x + sum q_ij x_i x_j + 1/2 sum d_j x_j^2) and at most one
// row a'x <= r. Its minimum is found by enumerating the box's integer
// points (integer models) or its vertices (f concave along every column).
struct BoxModel {
    std::vector<std::string> names;
    std::vector<double> lo, up, cost, diag;
    std::vector<std::pair<std::pair<int, int>, double>> cross;
    std::vector<double> row;  // empty: no row
    double rhs = 0.0;
    bool integer = false;

    BoxModel scaled(double s) const {
        BoxModel m = *this;
        for (double& c : m.cost) c *= s;
        for (double& d : m.diag) d *= s;
        for (auto& q : m.cross) q.second *= s;
        return m;
    }
    // The same model in other units: the objective times w, every column
    // times d (x' = d x: bounds times d, linear terms over d, quadratic
    // ones over d^2, the row's entries over d).
    BoxModel inUnits(double w, double d) const {
        BoxModel m = scaled(w);
        for (double& v : m.lo) v *= d;
        for (double& v : m.up) v *= d;
        for (double& c : m.cost) c /= d;
        for (double& q : m.diag) q /= d * d;
        for (auto& q : m.cross) q.second /= d * d;
        for (double& a : m.row) a /= d;
        return m;
    }
    double f(const std::vector<double>& x) const {
        double v = 0.0;
        for (size_t j = 0; j < x.size(); ++j) v += cost[j] * x[j] + 0.5 * diag[j] * x[j] * x[j];
        for (const auto& q : cross) v += q.second * x[q.first.first] * x[q.first.second];
        return v;
    }
    bool feasible(const std::vector<double>& x, double tol) const {
        double a = 0.0;
        for (size_t j = 0; j < x.size(); ++j) {
            if (x[j] < lo[j] - tol || x[j] > up[j] + tol) return false;
            if (!row.empty()) a += row[j] * x[j];
        }
        return row.empty() || a <= rhs + tol;
    }
    double minimum() const {
        const size_t n = names.size();
        std::vector<std::vector<double>> values(n);
        for (size_t j = 0; j < n; ++j) {
            if (integer)
                for (double v = lo[j]; v <= up[j]; v += 1.0) values[j].push_back(v);
            else
                values[j] = {lo[j], up[j]};
        }
        double best = 1e300;
        std::vector<size_t> at(n, 0);
        for (;;) {
            std::vector<double> x(n);
            for (size_t j = 0; j < n; ++j) x[j] = values[j][at[j]];
            if (feasible(x, 0.0)) best = std::min(best, f(x));
            size_t j = 0;
            while (j < n && ++at[j] == values[j].size()) at[j++] = 0;
            if (j == n) break;
        }
        return best;
    }
    std::string data() const {
        std::ostringstream d, cols;
        d.precision(17);
        for (const std::string& n : names) cols << " \"" << n << "\"";
        if (!row.empty()) d << "Row = \"c1\" ;\nRL = \"c1\" ;\n";
        d << "Col =" << cols.str() << " ;\n";
        if (integer)
            d << "Int =" << cols.str() << " ;\nYL =" << cols.str() << " ;\nYU =" << cols.str() << " ;\n";
        else
            d << "Cnt =" << cols.str() << " ;\nXL =" << cols.str() << " ;\nXU =" << cols.str() << " ;\n";
        // A statement with no entry is left out.
        auto list = [&](const char* key, const std::vector<double>& v) {
            const bool bounds = std::string(key) == "lo" || std::string(key) == "up";
            std::ostringstream e;
            e.precision(17);
            for (size_t j = 0; j < v.size(); ++j)
                if (v[j] != 0.0 || bounds) e << " [\"" << names[j] << "\"] " << v[j];
            if (!e.str().empty()) d << key << " =" << e.str() << " ;\n";
        };
        list("lo", lo);
        list("up", up);
        list("cost", cost);
        list("Qd", diag);
        if (!cross.empty()) {
            d << "Q =";
            for (const auto& q : cross)
                d << " [\"" << names[q.first.first] << "\" \"" << names[q.first.second] << "\"] " << q.second;
            d << " ;\n";
        }
        if (!row.empty()) {
            d << "A = [\"c1\" *]";
            for (size_t j = 0; j < row.size(); ++j) d << " \"" << names[j] << "\" " << row[j];
            d << " ;\nrup = [\"c1\"] " << rhs << " ;\n";
        }
        d << "sense = 1 ;\n";
        return d.str();
    }
};

// Runs m under the global method: OPTIMAL at `exact`, its point inside its
// rows and box to within pointTol, and f at that point the reported value.
void expectGlobalMinimum(const BoxModel& m, double exact, double pointTol) {
    TempDir dir;
    testsupport::write_file(dir.path() + "/kelvo.prm", kGlobal);
    testsupport::write_file(dir.path() + "/model.dat", m.data());
    const RunResult r = testsupport::run_in(dir.path(), std::string(GENLP_BIN) + " model.dat");
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(field(r.out, "STATUS"), "OPTIMAL") << r.out;
    EXPECT_NEAR(value(r), exact, 1e-6 * std::fabs(exact)) << m.data() << r.out;
    const auto point = solutionPoint(testsupport::read_file(dir.path() + "/genlp.sol"));
    std::vector<double> x;
    for (const std::string& n : m.names) x.push_back(point.count(n) ? point.at(n) : std::nan(""));
    EXPECT_TRUE(m.feasible(x, pointTol)) << testsupport::read_file(dir.path() + "/genlp.sol");
    // The solution file prints six digits.
    EXPECT_NEAR(m.f(x), value(r), 1e-6 * std::fabs(exact)) << r.out;
}

}  // namespace

// Objectives in small and large units: every closing test counts relative
// to the objective's terms, so the same model at any scale ends at scale
// times its own minimum, with the point inside its bounds and rows.
TEST(GlobalEndToEnd, ObjectiveScaleDoesNotChangeTheAnswer) {
    // f concave along every column: the minimum lies at a vertex (-86 at
    // (-3, 4, 1) for the unscaled costs).
    BoxModel qp;
    qp.names = {"x1", "x2", "x3"};
    qp.lo = {-3, 0, 0};
    qp.up = {2, 4, 1};
    qp.cost = {-2, -8, 7};
    qp.diag = {-6, -3, -4};
    qp.cross = {{{0, 2}, 2.0}, {{1, 2}, -2.0}};
    // The same beside a column of cost 1 that the optimum leaves at 0.
    BoxModel beside = qp;
    beside.names.push_back("x4");
    beside.lo.push_back(0);
    beside.up.push_back(1);
    beside.cost.push_back(1e6);  // cost 1 once scaled by 1e-6
    beside.diag.push_back(0);
    // Integer models on 3x + 2y + z <= 13: a product objective and a linear one.
    BoxModel miqp;
    miqp.names = {"x", "y", "z"};
    miqp.lo = {0, 0, 0};
    miqp.up = {5, 5, 3};
    miqp.cost = {-1, 0, -2};
    miqp.diag = {0, 0, 0};
    miqp.cross = {{{0, 1}, -1.0}, {{1, 2}, 0.5}};
    miqp.row = {3, 2, 1};
    miqp.rhs = 13;
    miqp.integer = true;
    BoxModel milp = miqp;
    milp.cost = {-5, -4, -3};
    milp.cross.clear();
    struct Case {
        const char* name;
        BoxModel model;
        std::vector<double> scales;
    };
    const Case cases[] = {
        {"qp", qp, {1e-6, 1.0, 1e6}},
        {"qpBesideCostOne", beside, {1e-6}},
        {"miqp", miqp, {1e-6, 1.0, 1e6}},
        {"milp", milp, {1e-6, 1.0, 1e6}},
    };
    for (const Case& c : cases)
        for (double s : c.scales) {
            SCOPED_TRACE(std::string(c.name) + " x" + std::to_string(s));
            expectGlobalMinimum(c.model.scaled(s), s * c.model.minimum(), 1e-7);
        }
}

// Random nonconvex box QPs (bench/boxqp_kkt.py, minima by enumerating
// every KKT face in exact arithmetic) in other units: the objective and the
// columns each scaled by 1e-6 .. 1e6. Coefficients of 1e-18 were dropped
// from the objective's sums, narrow boxes were never seen violated (their
// nodes were taken as exact, left undivided: message 55), and reduced costs
// of small objectives fell below the node LP's tolerance (OPTIMAL at a
// worse vertex). Narrow boxes under large objectives lost their product
// rows (judged in the data's units) and ended undivided (55) or took long;
// wide boxes lost small relaxation entries (55) and tiny quadratic columns
// stalled the quadratic loop; under small objectives their quadratic form
// (entries of 1e-15) passed the convexity test, and the root bound lay
// above the minimum. Each ends OPTIMAL at w times the minimum, its
// point inside its box (relative to the box's size) and the value f at
// that point.
TEST(GlobalEndToEnd, BoxQpsInOtherUnitsReachTheEnumeratedMinimum) {
    BoxModel bqp4_1;  // generator seed 1, n = 4: -448.5
    bqp4_1.names = {"x1", "x2", "x3", "x4"};
    bqp4_1.lo = {0, -1, -5, -2};
    bqp4_1.up = {2, 4, 1, 5};
    bqp4_1.cost = {0, -10, -10, -10};
    bqp4_1.diag = {-8, -7, -2, -7};
    bqp4_1.cross = {{{0, 1}, 5}, {{0, 3}, 2}, {{1, 2}, 2}, {{1, 3}, -10}};
    BoxModel bqp4_2;  // seed 2, n = 4: -316.5
    bqp4_2.names = bqp4_1.names;
    bqp4_2.lo = {-5, -3, -2, -3};
    bqp4_2.up = {4, 4, 5, 2};
    bqp4_2.cost = {4, 6, -2, -9};
    bqp4_2.diag = {-9, -1, 3, 7};
    bqp4_2.cross = {{{0, 1}, 1}, {{1, 2}, -4}, {{1, 3}, 8}, {{2, 3}, 6}};
    BoxModel bqp6_2;  // seed 2, n = 6: -329
    bqp6_2.names = {"x1", "x2", "x3", "x4", "x5", "x6"};
    bqp6_2.lo = {-1, -3, -3, -2, -4, -2};
    bqp6_2.up = {4, 5, 2, 4, 3, 4};
    bqp6_2.cost = {7, -5, 4, 3, 6, 1};
    bqp6_2.diag = {-9, 8, -9, 6, -5, 6};
    bqp6_2.cross = {{{0, 1}, 1}, {{0, 4}, -1}, {{0, 5}, -4}, {{1, 2}, 3}, {{1, 3}, 6},
                    {{1, 5}, 4},  {{3, 4}, -5}, {{3, 5}, -10}, {{4, 5}, 6}};
    struct Units {
        double w, d;  // objective, columns
    };
    // Boxes of width 1e-6 under objectives of 1e3 and more, and boxes of
    // width 1e6, among them.
    const std::vector<Units> all = {{1e-6, 1}, {1e-3, 1},  {1e3, 1},   {1e6, 1},   {1, 1e-6},
                                    {1, 1e-3}, {1, 1e3},   {1e-3, 1e-3}, {1e3, 1e-6}, {1e6, 1e-6},
                                    {1, 1e6},  {1e3, 1e6}, {1e6, 1e6}, {1e-3, 1e6}, {1e-6, 1e6},
                                    {1e-6, 1e3}};
    const std::vector<Units> some = {{1e-6, 1}, {1e6, 1},    {1, 1e-3},  {1, 1e3},
                                     {1, 1e-6}, {1e3, 1e-6}, {1e-3, 1e-6}, {1, 1e6}, {1e6, 1e6}};
    struct Case {
        const char* name;
        const BoxModel* model;
        double minimum;
        const std::vector<Units>* units;
    };
    const Case cases[] = {
        {"bqp4_1", &bqp4_1, -448.5, &all},
        {"bqp4_2", &bqp4_2, -316.5, &all},
        {"bqp6_2", &bqp6_2, -329.0, &some},
    };
    for (const Case& c : cases)
        for (const Units& u : *c.units) {
            std::ostringstream name;
            name << c.name << " objective x" << u.w << " columns x" << u.d;
            SCOPED_TRACE(name.str());
            expectGlobalMinimum(c.model->inUnits(u.w, u.d), u.w * c.minimum, 1e-7 * u.d);
        }
}

// Box QPs with one row (bench/boxqp_kkt.py with a row, minima by enumerating
// every KKT face in exact arithmetic) with the objective, the columns and
// the row each in other units. A local solve hands back its point with the
// row's slack; that slack was taken as the row's value, so a row in small
// units passed with its residual (OPTIMAL 1.5e-6 below the minimum at
// columns x1e-3, 1e-3 below at x1e-6). Each ends OPTIMAL at w times the
// minimum, the row held to 2e-7 of its terms and the box to 1e-9 of its
// size; boxes of width 1e-6 may end unproved, never better than the
// minimum nor outside the row.
TEST(GlobalEndToEnd, RowsInOtherUnitsHoldAtTheEnumeratedMinimum) {
    BoxModel bqp4_1r;  // generator seed 1, n = 4, with its row: -3841/18
    bqp4_1r.names = {"x1", "x2", "x3", "x4"};
    bqp4_1r.lo = {0, -1, -5, -2};
    bqp4_1r.up = {2, 4, 1, 5};
    bqp4_1r.cost = {0, -10, -10, -10};
    bqp4_1r.diag = {-8, -7, -2, -7};
    bqp4_1r.cross = {{{0, 1}, 5}, {{0, 3}, 2}, {{1, 2}, 2}, {{1, 3}, -10}};
    bqp4_1r.row = {-2, 2, 2, 3};
    bqp4_1r.rhs = 1;
    BoxModel bqp6_1r;  // seed 1, n = 6, with its row: -1459/2
    bqp6_1r.names = {"x1", "x2", "x3", "x4", "x5", "x6"};
    bqp6_1r.lo = {0, 0, -3, -5, 0, -3};
    bqp6_1r.up = {5, 4, 5, 2, 3, 3};
    bqp6_1r.cost = {-10, 3, 7, 10, -7, -5};
    bqp6_1r.diag = {-8, 2, -10, 6, 1, -1};
    bqp6_1r.cross = {{{0, 1}, 5},  {{0, 3}, 2},  {{0, 5}, -10}, {{1, 2}, -10}, {{1, 3}, -2},
                     {{1, 5}, -7}, {{2, 3}, 10}, {{2, 4}, 2},   {{2, 5}, 3},   {{3, 4}, 4},
                     {{4, 5}, -3}};
    bqp6_1r.row = {4, 2, 3, 1, 4, -5};
    bqp6_1r.rhs = 21;
    struct Units {
        double w, d, r;  // objective, columns, row
    };
    const std::vector<Units> all = {{1, 1, 1},       {1, 1e-3, 1},    {1, 1e-3, 1e-3}, {1e-3, 1e-3, 1e-3},
                                    {1, 1, 1e-3},    {1, 1, 1e3},     {1, 1e3, 1},     {1, 1e3, 1e3},
                                    {1e-6, 1, 1},    {1e6, 1, 1},     {1, 1e-6, 1e-6}};
    // Boxes of width 1e-6 over six columns take long in the search: left out there.
    const std::vector<Units> some = {{1, 1e-3, 1}, {1e-3, 1e-3, 1e-3}};
    struct Case {
        const char* name;
        const BoxModel* model;
        double minimum;
        const std::vector<Units>* units;
    };
    const Case cases[] = {
        {"bqp4_1r", &bqp4_1r, -3841.0 / 18.0, &all},
        {"bqp6_1r", &bqp6_1r, -729.5, &some},
    };
    for (const Case& c : cases)
        for (const Units& u : *c.units) {
            std::ostringstream name;
            name << c.name << " objective x" << u.w << " columns x" << u.d << " row x" << u.r;
            SCOPED_TRACE(name.str());
            BoxModel m = c.model->inUnits(u.w, u.d);
            for (double& a : m.row) a *= u.r;
            m.rhs *= u.r;
            const double exact = u.w * c.minimum;
            TempDir dir;
            testsupport::write_file(dir.path() + "/kelvo.prm", kGlobal);
            testsupport::write_file(dir.path() + "/model.dat", m.data());
            const RunResult r = testsupport::run_in(dir.path(), std::string(GENLP_BIN) + " model.dat");
            const std::string sol = testsupport::read_file(dir.path() + "/genlp.sol");
            const auto point = solutionPoint(sol);
            std::vector<double> x;
            for (const std::string& n : m.names) x.push_back(point.count(n) ? point.at(n) : std::nan(""));
            double activity = 0.0, terms = std::fabs(m.rhs);
            for (size_t j = 0; j < x.size(); ++j) {
                activity += m.row[j] * x[j];
                terms += std::fabs(m.row[j] * x[j]);
                const double width = m.up[j] - m.lo[j];
                EXPECT_GE(x[j], m.lo[j] - 1e-9 * width) << sol;
                EXPECT_LE(x[j], m.up[j] + 1e-9 * width) << sol;
            }
            EXPECT_LE(activity - m.rhs, 2e-7 * terms) << sol;
            ASSERT_FALSE(field(r.out, "VALUE_OF_OBJECTIVE").empty()) << r.out;
            // The value is f at the point handed back.
            EXPECT_NEAR(m.f(x), value(r), 1e-7 * std::fabs(exact)) << r.out;
            if (u.d >= 1e-3 || field(r.out, "STATUS") == "OPTIMAL") {
                EXPECT_EQ(r.status, 0) << r.out << r.err;
                EXPECT_EQ(field(r.out, "STATUS"), "OPTIMAL") << r.out;
                EXPECT_NEAR(value(r), exact, 1e-6 * std::fabs(exact)) << m.data() << r.out;
            } else {
                EXPECT_EQ(r.status, 1) << r.out;
                EXPECT_EQ(field(r.out, "STATUS"), "NON_OPTIMAL") << r.out;
                EXPECT_GE(value(r), exact - 1e-6 * std::fabs(exact)) << r.out;
            }
        }
}

// Bounded models whose best point lies at a variable's own finite bound
// beyond half the search radius are never reported unbounded.
TEST(GlobalEndToEnd, FiniteBoundsNearTheRadiusAreNotUnbounded) {
    struct Case {
        const char* name;
        std::string data;
        double optimum;  // exact; the answer found within the radius is no better
        bool proved;     // must end OPTIMAL
    };
    const Case cases[] = {
        // -x - y^2, x in [0, 6e8], y in [-1e5, 1e5]: -1.06e10 at (6e8, +-1e5);
        // y^2 passes the radius, but the box is the model's own: proved.
        {"boundAtRadius",
         "Col = \"x\" \"y\" ;\nCnt = \"x\" \"y\" ;\nXL = \"x\" \"y\" ;\nXU = \"x\" \"y\" ;\n"
         "cost = [\"x\"] -1 ;\nlo = [\"x\"] 0 [\"y\"] -100000 ;\nup = [\"x\"] 600000000 [\"y\"] 100000 ;\n"
         "Qd = [\"y\"] -2 ;\nsense = 1 ;\n",
         -1.06e10, true},
        // -x + y^2 + yz - z^2, y free, z in [-1, 1]: -600000001.25.
        {"freeConvexSide",
         "Col = \"x\" \"y\" \"z\" ;\nCnt = \"x\" \"y\" \"z\" ;\nXL = \"x\" \"z\" ;\nXU = \"x\" \"z\" ;\n"
         "cost = [\"x\"] -1 ;\nlo = [\"x\"] 0 [\"z\"] -1 ;\nup = [\"x\"] 600000000 [\"z\"] 1 ;\n"
         "Q = [\"y\" \"z\"] 1 ;\nQd = [\"y\"] 2 [\"z\"] -2 ;\nsense = 1 ;\n",
         -600000001.25, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        testsupport::write_file(dir.path() + "/kelvo.prm", kGlobal);
        testsupport::write_file(dir.path() + "/model.dat", c.data);
        const RunResult r = testsupport::run_in(dir.path(), std::string(GENLP_BIN) + " model.dat");
        EXPECT_EQ(r.out.find("<<KELVO 13>>"), std::string::npos) << r.out;
        ASSERT_FALSE(field(r.out, "VALUE_OF_OBJECTIVE").empty()) << r.out;
        EXPECT_GE(value(r), c.optimum * (1 + 1e-9)) << r.out;
        if (c.proved) {
            EXPECT_EQ(field(r.out, "STATUS"), "OPTIMAL") << r.out;
        }
        if (field(r.out, "STATUS") == "OPTIMAL") {
            EXPECT_EQ(r.status, 0);
            EXPECT_NEAR(value(r), c.optimum, 1e-6 * std::fabs(c.optimum)) << r.out;
        } else {
            EXPECT_EQ(r.status, 1) << r.out;
            EXPECT_EQ(field(r.out, "STATUS"), "NON_OPTIMAL") << r.out;
        }
        expectAnswerIsTheIncumbent(r, dir.path(), c.data);
    }
}

// A run refused at the search radius before any incumbent hands back a
// point inside the bounds (min -x^2 on [0, 2e9], a bound beyond the
// radius; optimum -4e18 at 2e9).
TEST(GlobalEndToEnd, RefusedRunWithoutIncumbentKeepsAFeasiblePoint) {
    const std::string data =
        "Col = \"x\" ;\nCnt = \"x\" ;\nXL = \"x\" ;\nXU = \"x\" ;\nlo = [\"x\"] 0 ;\n"
        "up = [\"x\"] 2000000000 ;\nQd = [\"x\"] -2 ;\nsense = 1 ;\n";
    TempDir dir;
    testsupport::write_file(dir.path() + "/kelvo.prm", kGlobal);
    testsupport::write_file(dir.path() + "/model.dat", data);
    const RunResult r = testsupport::run_in(dir.path(), std::string(GENLP_BIN) + " model.dat");
    EXPECT_EQ(r.status, 1) << r.out;
    EXPECT_EQ(field(r.out, "STATUS"), "NON_OPTIMAL") << r.out;
    EXPECT_NE(r.out.find("<<KELVO 126>>"), std::string::npos) << r.out;
    EXPECT_EQ(field(r.out, "BOUND_INFEASIBILITY"), "0") << r.out;
    const auto point = solutionPoint(testsupport::read_file(dir.path() + "/genlp.sol"));
    ASSERT_EQ(point.count("x"), 1u);
    const double x = point.at("x");
    EXPECT_GE(x, 0.0);
    EXPECT_LE(x, 2e9);
    // The value is f at that point, so no better than the optimum.
    EXPECT_NEAR(value(r), -x * x, 1e-5 * x * x + 1e-9) << r.out;
    EXPECT_GE(value(r), -4e18 * (1 + 1e-9)) << r.out;
}

// Bounded convex models inside the search radius end OPTIMAL: their box is
// their own, so no radius applies, also where a term passes it (x^2 -
// 3Bx on [B, 2B]: -2.25 B^2 at 1.5 B; x^2 reaches 4e10 at B = 1e5).
TEST(GlobalEndToEnd, BoundedModelsInsideTheRadiusEndOptimal) {
    for (double b : {10.0, 1e2, 1e3, 1e4, 1e5}) {
        SCOPED_TRACE(b);
        std::ostringstream d;
        d.precision(17);
        d << "Col = \"x\" ;\nCnt = \"x\" ;\nXL = \"x\" ;\nXU = \"x\" ;\ncost = [\"x\"] " << -3 * b
          << " ;\nlo = [\"x\"] " << b << " ;\nup = [\"x\"] " << 2 * b << " ;\nQd = [\"x\"] 2 ;\nsense = 1 ;\n";
        TempDir dir;
        testsupport::write_file(dir.path() + "/kelvo.prm", kGlobal);
        testsupport::write_file(dir.path() + "/model.dat", d.str());
        const RunResult r = testsupport::run_in(dir.path(), std::string(GENLP_BIN) + " model.dat");
        EXPECT_EQ(r.status, 0) << r.out << r.err;
        EXPECT_EQ(field(r.out, "STATUS"), "OPTIMAL") << r.out;
        EXPECT_NEAR(value(r), -2.25 * b * b, 1e-6 * 2.25 * b * b) << r.out;
        const auto point = solutionPoint(testsupport::read_file(dir.path() + "/genlp.sol"));
        ASSERT_EQ(point.count("x"), 1u);
        EXPECT_NEAR(point.at("x"), 1.5 * b, 1e-5 * b);
    }
}

// The radius counts only where it decides: models with free variables or
// sides the radius clips end OPTIMAL where no node closes on a clipped side
// (published optima: hs035 1/9, hs043 -44, hs006 0, hs007 -sqrt(3); x^2 -
// 3x on x >= 0: -2.25 at 1.5), and models whose optimum lies beyond the
// radius (on a bound of their own past it, or one a row gives) end 126 at a
// point inside their bounds, never OPTIMAL, infeasible or unbounded.
TEST(GlobalEndToEnd, TheRadiusCountsOnlyWhereItDecides) {
    const char* const radius = "<<KELVO 126>> search radius 1e+09 reached (result not proved).";
    const std::string nlp = std::string(KELVO_TEST_DATA_DIR) + "/nlp/";
    struct Case {
        const char* name;  // nlpmodels model, or a genlp case
        std::string data;  // genlp data; empty: nlpmodels on NAME.dat
        double optimum;
        bool proved;
    };
    const Case cases[] = {
        {"hs035", "", 1.0 / 9.0, true},
        {"hs043", "", -44.0, true},
        {"hs006", "", 0.0, true},
        {"hs007", "", -std::sqrt(3.0), true},
        {"convexNonNegative",
         "Col = \"x\" ;\nCnt = \"x\" ;\nXL = \"x\" ;\ncost = [\"x\"] -3 ;\nlo = [\"x\"] 0 ;\n"
         "Qd = [\"x\"] 2 ;\nsense = 1 ;\n",
         -2.25, true},
        // -x - y^2, x in [0, 2e9], y in [-1, 1]: -2000000001 at (2e9, +-1).
        {"ownBoundBeyond",
         "Col = \"x\" \"y\" ;\nCnt = \"x\" \"y\" ;\nXL = \"x\" \"y\" ;\nXU = \"x\" \"y\" ;\n"
         "cost = [\"x\"] -1 ;\nlo = [\"x\"] 0 [\"y\"] -1 ;\nup = [\"x\"] 2000000000 [\"y\"] 1 ;\n"
         "Qd = [\"y\"] -2 ;\nsense = 1 ;\n",
         -2000000001.0, false},
        // The same with x <= 2e9 as a row.
        {"rowBoundBeyond",
         "Row = \"r\" ;\nRL = \"r\" ;\nCol = \"x\" \"y\" ;\nCnt = \"x\" \"y\" ;\nXL = \"x\" \"y\" ;\n"
         "XU = \"y\" ;\nA = [\"r\" *] \"x\" 1 ;\nrup = [\"r\"] 2000000000 ;\ncost = [\"x\"] -1 ;\n"
         "lo = [\"x\"] 0 [\"y\"] -1 ;\nup = [\"y\"] 1 ;\nQd = [\"y\"] -2 ;\nsense = 1 ;\n",
         -2000000001.0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        testsupport::write_file(dir.path() + "/kelvo.prm", kGlobal);
        std::string cmd;
        if (c.data.empty()) {
            cmd = std::string(NLPMODELS_BIN) + " " + c.name + " '" + nlp + c.name + ".dat'";
        } else {
            testsupport::write_file(dir.path() + "/model.dat", c.data);
            cmd = std::string(GENLP_BIN) + " model.dat";
        }
        const RunResult r = testsupport::run_in(dir.path(), cmd);
        ASSERT_FALSE(field(r.out, "VALUE_OF_OBJECTIVE").empty()) << r.out;
        const double tol = 1e-6 * std::max(1.0, std::fabs(c.optimum));
        if (c.proved) {
            EXPECT_EQ(r.status, 0) << r.out << r.err;
            EXPECT_EQ(field(r.out, "STATUS"), "OPTIMAL") << r.out;
            EXPECT_EQ(r.out.find("ERROR_TYPE"), std::string::npos) << r.out;
            EXPECT_NEAR(value(r), c.optimum, tol) << r.out;
            if (c.data.empty())
                expectAnswerIsTheIncumbent(r);
            else
                expectAnswerIsTheIncumbent(r, dir.path(), c.data);
        } else {
            EXPECT_EQ(r.status, 1) << r.out << r.err;
            EXPECT_EQ(field(r.out, "STATUS"), "NON_OPTIMAL") << r.out;
            EXPECT_NE(r.out.find(radius), std::string::npos) << r.out;
            EXPECT_GE(value(r), c.optimum - tol) << r.out;
            const auto x = solutionPoint(testsupport::read_file(dir.path() + "/genlp.sol"));
            ASSERT_EQ(x.count("x"), 1u);
            EXPECT_GE(x.at("x"), 0.0);
            EXPECT_LE(x.at("x"), 2e9);
            EXPECT_NEAR(genlpObjectiveAtSolution(c.data, testsupport::read_file(dir.path() + "/genlp.sol")),
                        value(r), 1e-6 * std::fabs(value(r)));
        }
    }
}

// Models whose optimum or terms lie past the radius, against closed forms:
// integers whose bounds pass it (one side or both missing, in a product),
// bounded convex models with optima at 5e8..9e8 (free, on a half-line, at a
// row) and squares of variables at 5e4..1e6 with objectives of 1e-9..1e6.
// Clipping a term's values at the radius cut the search box to where the
// term stays inside (x^2 <= 1e9: |x| <= 31622), so -k^2 + k ended OPTIMAL at
// k = 31622, convex optima past 31622 ended 126 and those past half the
// radius 13. A run ends OPTIMAL at the optimum or with a numbered end; a
// bounded model never ends unbounded, an unbounded one never OPTIMAL.
// Unbounded models that are not convex end unbounded where a ray from the
// best point shows it: x1 + x1^2 + x1 x2 - q x2^2 / 2, x1 in [-1, 1], x2
// and x3 free with x2 - x3 >= 0 (the ray moves x2 and x3 together and keeps
// the row).
TEST(GlobalEndToEnd, NonConvexModelsEndUnboundedAlongARay) {
    for (const char* q : {"-1", "-1e-06"}) {
        SCOPED_TRACE(q);
        const std::string data =
            std::string("Row = \"r\" ;\nRG = \"r\" ;\nCol = \"x1\" \"x2\" \"x3\" ;\nCnt = \"x1\" \"x2\" \"x3\" ;\n") +
            "XL = \"x1\" ;\nXU = \"x1\" ;\nlo = [\"x1\"] -1 ;\nup = [\"x1\"] 1 ;\nA = [\"r\" \"x2\"] 1 [\"r\" \"x3\"] -1 ;\n"
            "rlo = [\"r\"] 0 ;\ncost = [\"x1\"] 1 ;\nQd = [\"x1\"] 2 [\"x2\"] " + q +
            " ;\nQ = [\"x1\" \"x2\"] 1 ;\nsense = 1 ;\n";
        TempDir dir;
        testsupport::write_file(dir.path() + "/kelvo.prm", kGlobal);
        testsupport::write_file(dir.path() + "/model.dat", data);
        const RunResult r = testsupport::run_in(dir.path(), std::string(GENLP_BIN) + " model.dat");
        EXPECT_EQ(r.status, 1) << r.out << r.err;
        EXPECT_EQ(field(r.out, "STATUS"), "NON_OPTIMAL") << r.out;
        EXPECT_NE(r.out.find("<<KELVO 13>> unbounded."), std::string::npos) << r.out;
    }
}

TEST(GlobalEndToEnd, OptimaAndTermsPastTheRadius) {
    struct Case {
        const char* name;
        std::string data;
        double optimum;  // exact; NaN: unbounded
        bool proved;     // must end OPTIMAL
    };
    const double unbounded = std::nan("");
    auto one = [](const char* kind, const std::string& rest) {
        return std::string("Col = \"k\" ;\n") + kind + "\n" + rest + "sense = 1 ;\n";
    };
    const char* intBoth = "Int = \"k\" ;\nYL = \"k\" ;\nYU = \"k\" ;";
    const char* cnt = "Cnt = \"k\" ;";
    const char* cntLower = "Cnt = \"k\" ;\nXL = \"k\" ;";
    // c k + q k^2 / 2, k integer in [0, up], beside -y^2, y in [-1, 1].
    auto intBesideBox = [](const char* c, const char* q, const char* up) {
        return std::string("Col = \"k\" \"y\" ;\nInt = \"k\" ;\nCnt = \"y\" ;\nYL = \"k\" ;\nYU = \"k\" ;\n") +
               "XL = \"y\" ;\nXU = \"y\" ;\ncost = [\"k\"] " + c + " ;\nlo = [\"k\"] 0 [\"y\"] -1 ;\nup = [\"k\"] " + up +
               " [\"y\"] 1 ;\nQd = [\"k\"] " + q + " [\"y\"] -2 ;\nsense = 1 ;\n";
    };
    // cs s + ct t + qst s t + (qs s^2 + qt t^2) / 2 on a box.
    auto boxPair = [](const char* cs, const char* ct, const char* sl, const char* tl, const char* su,
                      const char* tu, const char* qst, const char* qs, const char* qt) {
        return std::string("Col = \"s\" \"t\" ;\nCnt = \"s\" \"t\" ;\nXL = \"s\" \"t\" ;\nXU = \"s\" \"t\" ;\n") +
               "cost = [\"s\"] " + cs + " [\"t\"] " + ct + " ;\nlo = [\"s\"] " + sl + " [\"t\"] " + tl +
               " ;\nup = [\"s\"] " + su + " [\"t\"] " + tu + " ;\nQ = [\"s\" \"t\"] " + qst + " ;\nQd = [\"s\"] " + qs +
               " [\"t\"] " + qt + " ;\nsense = 1 ;\n";
    };
    const Case cases[] = {
        // -k^2 + k, k integer in [0, 2e9]: -3.999999998e18 at 2e9.
        {"intPastRadius",
         one(intBoth, "cost = [\"k\"] 1 ;\nlo = [\"k\"] 0 ;\nup = [\"k\"] 2000000000 ;\nQd = [\"k\"] -2 ;\n"),
         -3.999999998e18, false},
        // 1e-6 (k - k^2), k integer in [-5, 1.5e9]: -2.2499999985e12 at 1.5e9.
        {"intPastRadiusSmallUnits",
         one(intBoth, "cost = [\"k\"] 1e-06 ;\nlo = [\"k\"] -5 ;\nup = [\"k\"] 1500000000 ;\nQd = [\"k\"] -2e-06 ;\n"),
         -2.2499999985e12, false},
        // Without the upper bound, and without any: unbounded.
        {"intNoUpper", one("Int = \"k\" ;\nYL = \"k\" ;", "cost = [\"k\"] 1 ;\nlo = [\"k\"] 0 ;\nQd = [\"k\"] -2 ;\n"),
         unbounded, false},
        {"intFree", one("Int = \"k\" ;", "cost = [\"k\"] 1 ;\nQd = [\"k\"] -2 ;\n"), unbounded, false},
        // -k j, k integer in [0, 2e9], j integer in [0, 3]: -6e9 at (2e9, 3).
        {"intProduct",
         "Col = \"k\" \"j\" ;\nInt = \"k\" \"j\" ;\nYL = \"k\" \"j\" ;\nYU = \"k\" \"j\" ;\n"
         "lo = [\"k\"] 0 [\"j\"] 0 ;\nup = [\"k\"] 2000000000 [\"j\"] 3 ;\nQ = [\"k\" \"j\"] -1 ;\nsense = 1 ;\n",
         -6e9, false},
        // x^2 - 1.2e9 x on x >= 0: -3.6e17 at 6e8 (clp: the same).
        {"convexHalfLine", one(cntLower, "cost = [\"k\"] -1200000000 ;\nlo = [\"k\"] 0 ;\nQd = [\"k\"] 2 ;\n"),
         -3.6e17, true},
        // x^2 - 1.4e9 x free: -4.9e17 at 7e8; 1e-6 x^2 - 1400 x: -4.9e11 at 7e8.
        {"convexFree", one(cnt, "cost = [\"k\"] -1400000000 ;\nQd = [\"k\"] 2 ;\n"), -4.9e17, true},
        {"convexFreeSmallSquare", one(cnt, "cost = [\"k\"] -1400 ;\nQd = [\"k\"] 2e-06 ;\n"), -4.9e11, true},
        // x^2 - 2e9 x free with the row x <= 9e8: -9.9e17 at 9e8.
        {"convexAtRow",
         "Row = \"r\" ;\nRL = \"r\" ;\nCol = \"k\" ;\nCnt = \"k\" ;\nA = [\"r\" \"k\"] 1 ;\nrup = [\"r\"] 900000000 ;\n"
         "cost = [\"k\"] -2000000000 ;\nQd = [\"k\"] 2 ;\nsense = 1 ;\n",
         -9.9e17, true},
        // x^2 - 1e5 x, free and on x >= 0: -2.5e9 at 5e4; x^2 - 2e6 x: -1e12
        // at 1e6; 1e-8 x^2 - 1e-3 x: -25 at 5e4; 1e-15 x^2 - 2e-9 x: -1e-3 at
        // 1e6.
        {"squareFree", one(cnt, "cost = [\"k\"] -100000 ;\nQd = [\"k\"] 2 ;\n"), -2.5e9, true},
        {"squareHalfLine", one(cntLower, "cost = [\"k\"] -100000 ;\nlo = [\"k\"] 0 ;\nQd = [\"k\"] 2 ;\n"), -2.5e9,
         true},
        {"squareAtMillion", one(cnt, "cost = [\"k\"] -2000000 ;\nQd = [\"k\"] 2 ;\n"), -1e12, true},
        {"squareSmallUnits", one(cnt, "cost = [\"k\"] -0.001 ;\nQd = [\"k\"] 2e-08 ;\n"), -25.0, true},
        {"squareTinyObjective", one(cnt, "cost = [\"k\"] -2e-09 ;\nQd = [\"k\"] 2e-15 ;\n"), -1e-3, true},
        // 4e-4 x^2 - 40 x free: -1e6 at 5e4.
        {"squareLargeObjective", one(cnt, "cost = [\"k\"] -40 ;\nQd = [\"k\"] 0.0008 ;\n"), -1e6, true},
        // Small boxes beside wide ones, inside the radius. 3s + st + s^2 -
        // t^2/2, s in [-3, 2], t in [-3e6, 4e5]: -4500005999990 at (2, -3e6)
        // (concave in t: its ends; then convex in s). Its last node's bound
        // lay 1e-2 (2e-15 of the terms) below the incumbent, and the node
        // stayed open.
        {"boxBesideWideBox",
         "Col = \"s\" \"t\" ;\nCnt = \"s\" \"t\" ;\nXL = \"s\" \"t\" ;\nXU = \"s\" \"t\" ;\n"
         "cost = [\"s\"] 3 ;\nlo = [\"s\"] -3 [\"t\"] -3000000 ;\nup = [\"s\"] 2 [\"t\"] 400000 ;\n"
         "Q = [\"s\" \"t\"] 1 ;\nQd = [\"s\"] 2 [\"t\"] -1 ;\nsense = 1 ;\n",
         -4500005999990.0, true},
        // -k^2 + k, k integer in [0, 1e5], beside -y^2, y in [-1, 1]:
        // -9999900001 at (1e5, +-1). Scaled by the term column's size, k's
        // cost of 1 fell below the loader's absolute drop and was lost; the
        // same in 1e-6 units (-10000.9) and with k to 1e6 (-999999000001).
        {"intBesideSmallBox", intBesideBox("1", "-2", "100000"), -9999900001.0, true},
        {"intBesideSmallBoxSmallUnits", intBesideBox("1e-06", "-2e-06", "100000"), -10000.9, true},
        {"intToMillionBesideSmallBox", intBesideBox("1", "-2", "1000000"), -999999000001.0, true},
        // Boxes of width 3 beside width 2.5e6 (minima by enumerating the
        // box's vertices and the stationary points on its edges and inside,
        // in exact arithmetic): at vertices, and at t's stationary point on
        // the edge s = -4.
        {"concaveBoxBesideWideBox",
         boxPair("3", "-3", "2", "-267021", "5", "2232979", "1", "-2", "-2"), -4986197447418.0, true},
        {"mixedBoxBesideWideBox",
         boxPair("-9", "5", "1", "-1184844", "4", "1315156", "2", "1", "-2"), -1729626098252.5, true},
        {"edgePointBesideWideBox",
         boxPair("-9", "-9", "-4", "-1668604", "-1", "831396", "2", "-2", "1"), -124.5, true},
        // x^2 - 1.2e9 x - y^2, x free, y in [-1, 1]: -3.6e17 - 1 at (6e8,
        // +-1); 1e-6 x^2 - 1200 x - y^2: -3.6e11 - 1. A stationary point
        // past half the radius, not a ray: these read as unbounded before.
        {"stationaryPointFar",
         "Col = \"x\" \"y\" ;\nCnt = \"x\" \"y\" ;\nXL = \"y\" ;\nXU = \"y\" ;\nlo = [\"y\"] -1 ;\nup = [\"y\"] 1 ;\n"
         "cost = [\"x\"] -1200000000 ;\nQd = [\"x\"] 2 [\"y\"] -2 ;\nsense = 1 ;\n",
         -3.6e17 - 1, false},
        {"stationaryPointFarSmallUnits",
         "Col = \"x\" \"y\" ;\nCnt = \"x\" \"y\" ;\nXL = \"y\" ;\nXU = \"y\" ;\nlo = [\"y\"] -1 ;\nup = [\"y\"] 1 ;\n"
         "cost = [\"x\"] -1200 ;\nQd = [\"x\"] 2e-06 [\"y\"] -2 ;\nsense = 1 ;\n",
         -360000000001.0, false},
        // -x + 1e-6 y^2 with x <= y, both free: -2.5e5 at x = y = 5e5.
        {"squareBesideRow",
         "Row = \"r\" ;\nRL = \"r\" ;\nCol = \"x\" \"y\" ;\nCnt = \"x\" \"y\" ;\nA = [\"r\" \"x\"] 1 [\"r\" \"y\"] -1 ;\n"
         "rup = [\"r\"] 0 ;\ncost = [\"x\"] -1 ;\nQd = [\"y\"] 2e-06 ;\nsense = 1 ;\n",
         -2.5e5, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        testsupport::write_file(dir.path() + "/kelvo.prm", kGlobal);
        testsupport::write_file(dir.path() + "/model.dat", c.data);
        const RunResult r = testsupport::run_in(dir.path(), std::string(GENLP_BIN) + " model.dat");
        ASSERT_FALSE(field(r.out, "VALUE_OF_OBJECTIVE").empty()) << r.out;
        const bool isUnbounded = std::isnan(c.optimum);
        if (c.proved) {
            EXPECT_EQ(field(r.out, "STATUS"), "OPTIMAL") << r.out;
        }
        if (field(r.out, "STATUS") == "OPTIMAL") {
            EXPECT_FALSE(isUnbounded) << r.out;
            EXPECT_EQ(r.status, 0) << r.out << r.err;
            EXPECT_EQ(r.out.find("ERROR_TYPE"), std::string::npos) << r.out;
            if (!isUnbounded) {
                EXPECT_NEAR(value(r), c.optimum, 1e-7 * std::fabs(c.optimum)) << r.out;
            }
            expectAnswerIsTheIncumbent(r, dir.path(), c.data);
        } else {
            EXPECT_EQ(r.status, 1) << r.out << r.err;
            EXPECT_EQ(field(r.out, "STATUS"), "NON_OPTIMAL") << r.out;
            EXPECT_NE(r.out.find("ERROR_TYPE"), std::string::npos) << r.out;
            if (!isUnbounded) {
                EXPECT_EQ(r.out.find("<<KELVO 13>>"), std::string::npos) << r.out;
                EXPECT_GE(value(r), c.optimum * (1 + 1e-9)) << r.out;
            }
        }
    }
}
