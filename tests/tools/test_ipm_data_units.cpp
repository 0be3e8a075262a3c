// Interior-point runs, with and without the crossover, on models whose data
// lie in other units: a big penalty column beside unit costs, one column,
// one row or the objective in units of 1e-6 or 1e6. Every run ends either
// OPTIMAL at the model's optimum (1e-7 relative) or with a numbered message
// and a result file: never OPTIMAL elsewhere, never "infeasible" on a
// feasible model, never a trap. The optima are worked by hand (and agree
// with glpsol --exact and the simplex); a change of units moves only the
// objective's optimum, by the objective's factor.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <random>
#include <regex>
#include <string>
#include <vector>

#include "support/test_support.h"

namespace {

using testsupport::RunResult;
using testsupport::TempDir;
using testsupport::item;
using testsupport::number;

const std::string kData = KELVO_TEST_DATA_DIR;
constexpr double kNone = HUGE_VAL;

// A small LP or QP written as genlp data.
struct Model {
    struct Row {
        std::string name;
        char kind;  // 'G' lower bound, 'L' upper bound
        double rhs;
    };
    struct Col {
        std::string name;
        double lo, up;  // kNone: no bound
        double cost, qd;
    };
    std::vector<Row> rows;
    std::vector<Col> cols;
    std::map<std::pair<std::string, std::string>, double> a;
    double optimum;
};

// Units: the column named gets units of 1/k (coefficients times k, bounds
// over k), the row named is multiplied by k, the objective by w.
struct Units {
    std::string col, row;
    double k = 1.0, w = 1.0;
};

std::string num(double v) {
    char buf[40];
    std::snprintf(buf, sizeof buf, "%.17g", v);
    return buf;
}

std::string data_text(const Model& m, const Units& u) {
    auto colk = [&](const std::string& c) { return c == u.col ? u.k : 1.0; };
    auto rowk = [&](const std::string& r) { return r == u.row ? u.k : 1.0; };
    std::string names, rg, rl, cols, xl, xu, a, rlo, rup, lo, up, cost, qd;
    for (const auto& r : m.rows) {
        names += " " + r.name;
        (r.kind == 'G' ? rg : rl) += " " + r.name;
        (r.kind == 'G' ? rlo : rup) += " [" + r.name + "] " + num(r.rhs * rowk(r.name));
        a += " [" + r.name + " *]";
        for (const auto& c : m.cols) {
            const auto it = m.a.find({r.name, c.name});
            if (it != m.a.end()) a += " " + c.name + " " + num(it->second * colk(c.name) * rowk(r.name));
        }
    }
    for (const auto& c : m.cols) {
        cols += " " + c.name;
        if (c.lo != kNone) xl += " " + c.name, lo += " [" + c.name + "] " + num(c.lo / colk(c.name));
        if (c.up != kNone) xu += " " + c.name, up += " [" + c.name + "] " + num(c.up / colk(c.name));
        cost += " [" + c.name + "] " + num(c.cost * colk(c.name) * u.w);
        if (c.qd != 0.0) qd += " [" + c.name + "] " + num(c.qd * colk(c.name) * colk(c.name) * u.w);
    }
    std::string t = "Row =" + names + " ;\nCol =" + cols + " ;\nCnt =" + cols + " ;\n";
    if (!rg.empty()) t += "RG =" + rg + " ;\nrlo =" + rlo + " ;\n";
    if (!rl.empty()) t += "RL =" + rl + " ;\nrup =" + rup + " ;\n";
    if (!xl.empty()) t += "XL =" + xl + " ;\nlo =" + lo + " ;\n";
    if (!xu.empty()) t += "XU =" + xu + " ;\nup =" + up + " ;\n";
    t += "A =" + a + " ;\ncost =" + cost + " ;\n";
    if (!qd.empty()) t += "Qd =" + qd + " ;\n";
    return t + "sense = 1 ;\n";
}

// min x1 + 2 x2 + R s, x1 + x2 + s >= 5, 0 <= x1 <= 4, 0 <= x2 <= 3: 6.
Model big_m(double r) {
    return {{{"r1", 'G', 5}},
            {{"x1", 0, 4, 1, 0}, {"x2", 0, 3, 2, 0}, {"s", 0, kNone, r, 0}},
            {{{"r1", "x1"}, 1}, {{"r1", "x2"}, 1}, {{"r1", "s"}, 1}},
            6.0};
}

// min x0 - x1 + R (e1 + e2), -x0 + 2 x1 + e1 >= 1, 2 x0 + 2 x1 - e2 <= 5,
// 0 <= x0 <= 4, 0 <= x1 <= 7: -2.5 at x1 = 2.5.
Model elastic_lp(double r) {
    return {{{"r1", 'G', 1}, {"r2", 'L', 5}},
            {{"x0", 0, 4, 1, 0}, {"x1", 0, 7, -1, 0}, {"e1", 0, kNone, r, 0}, {"e2", 0, kNone, r, 0}},
            {{{"r1", "x0"}, -1}, {{"r1", "x1"}, 2}, {{"r1", "e1"}, 1}, {{"r2", "x0"}, 2}, {{"r2", "x1"}, 2},
             {{"r2", "e2"}, -1}},
            -2.5};
}

// qptestnw (min -2 x1 - 5 x2 + x1^2 + x2^2 over three rows, x >= 0: -6.45
// at (1.4, 1.7)) with an elastic column of cost R on each row.
Model elastic_qp(double r) {
    Model m{{{"c1", 'G', -2}, {"c2", 'G', -6}, {"c3", 'G', -2}},
            {{"x1", 0, kNone, -2, 2}, {"x2", 0, kNone, -5, 2}},
            {{{"c1", "x1"}, 1}, {{"c1", "x2"}, -2}, {{"c2", "x1"}, -1}, {{"c2", "x2"}, -2}, {{"c3", "x1"}, -1},
             {{"c3", "x2"}, 2}},
            -6.45};
    if (r > 0.0)
        for (const char* row : {"c1", "c2", "c3"}) {
            const std::string e = std::string("e") + row;
            m.cols.push_back({e, 0, kNone, r, 0});
            m.a[{row, e}] = 1;
        }
    return m;
}

struct Outcome {
    RunResult run;
    std::string sol;
};

Outcome genlp(const TempDir& dir, const std::string& data, const std::string& prm) {
    testsupport::write_file(dir.path() + "/kelvo.prm", "begin\n" + prm + "end\n");
    testsupport::write_file(dir.path() + "/problem.dat", data);
    Outcome o;
    o.run = testsupport::run_in(dir.path(), std::string(GENLP_BIN) + " problem.dat");
    o.sol = testsupport::read_file(dir.path() + "/genlp.sol");
    return o;
}

// The contract of every run: OPTIMAL at the optimum, or an honest numbered
// end with a result file. Answers whether the run was OPTIMAL.
bool sound_end(const Outcome& o, double optimum) {
    EXPECT_EQ(o.run.out.find("<<TALVIK 233>>"), std::string::npos) << o.run.out;
    const std::string status = item(o.sol, "STATUS");
    EXPECT_FALSE(status.empty()) << o.run.out;
    if (status == "OPTIMAL") {
        EXPECT_EQ(o.run.status, 0) << o.run.out;
        const double value = number(o.sol, "VALUE_OF_OBJECTIVE");
        EXPECT_LE(std::fabs(value - optimum), 1e-7 * std::max(1.0, std::fabs(optimum))) << o.sol;
        return true;
    }
    EXPECT_EQ(o.run.status, 1) << o.run.out;
    const std::string error = item(o.sol, "ERROR_TYPE");
    std::smatch m;
    EXPECT_TRUE(std::regex_search(error, m, std::regex("^<<KELVO ([0-9]+)>> "))) << o.sol;
    if (!m.empty()) {
        EXPECT_NE(m[1], "11") << "a feasible model reported infeasible: " << o.sol;
    }
    return false;
}

std::string label(const Units& u) {
    if (!u.col.empty()) return "column " + u.col + " x" + num(u.k);
    if (!u.row.empty()) return "row " + u.row + " x" + num(u.k);
    return u.w != 1.0 ? "objective x" + num(u.w) : "own units";
}

TEST(IpmDataUnits, PenaltyColumnsEndAtTheOptimumOrHonestly) {
    // Before, 33 of 50 such runs were OPTIMAL 1.2e-6..2.2e-4 off the optimum
    // (the tests of convergence were absolute in an objective whose
    // ordinary costs the penalty had scaled down). The interior point alone
    // may end at its limit where the penalty column sits below the rounding
    // of its row (R times one unit in the last place); with the crossover
    // the run reaches the vertex.
    const struct {
        const char* prm;
        bool vertex;
    } methods[] = {{"", false},           {"meth: higher\n", false},           {"meth: tipm\n", false},
                   {"meth: lipm\n", false}, {"cross: on\n", true}, {"meth: tipm\ncross: on\n", true}};
    for (const double r : {1e6, 1e10, 1e14}) {
        for (const Model& m : {big_m(r), elastic_lp(r), elastic_qp(r)}) {
            for (const auto& method : methods) {
                SCOPED_TRACE(std::string(method.prm) + "R = " + num(r) + "\n" + data_text(m, {}));
                TempDir dir;
                const bool optimal = sound_end(genlp(dir, data_text(m, {}), method.prm), m.optimum);
                if (method.vertex) {
                    EXPECT_TRUE(optimal);
                }
            }
        }
    }
}

TEST(IpmDataUnits, ColumnsRowsAndObjectivesInOtherUnits) {
    const char* const methods[] = {"", "meth: higher\n", "meth: tipm\n", "meth: lipm\n"};
    const struct {
        const char* name;
        Model model;
    } models[] = {{"qptestnw", elastic_qp(0)}, {"big M 1e8", big_m(1e8)}};
    int optimal = 0, runs = 0;
    for (const auto& c : models) {
        std::vector<Units> units{{}};
        for (const double k : {1e-6, 1e6}) {
            for (const auto& col : c.model.cols) units.push_back({col.name, "", k, 1.0});
            for (const auto& row : c.model.rows) units.push_back({"", row.name, k, 1.0});
            units.push_back({"", "", 1.0, k});
        }
        for (const Units& u : units) {
            for (const char* method : methods) {
                SCOPED_TRACE(std::string(c.name) + " " + label(u) + " " + method);
                TempDir dir;
                optimal += sound_end(genlp(dir, data_text(c.model, u), method), c.model.optimum * u.w);
                ++runs;
            }
        }
    }
    EXPECT_GE(optimal, runs / 2);
}

// The optimum of min c'x over rows lo_i <= a_i'x (or a_i'x <= up_i) and a
// box, for two columns, by enumerating the vertices: every pair of active
// lines, kept when it meets every row and bound.
double vertex_optimum(const Model& m) {
    struct Line {
        double a0, a1, b;
    };
    std::vector<Line> lines;
    for (const auto& r : m.rows) {
        const auto a0 = m.a.find({r.name, m.cols[0].name}), a1 = m.a.find({r.name, m.cols[1].name});
        lines.push_back({a0 == m.a.end() ? 0.0 : a0->second, a1 == m.a.end() ? 0.0 : a1->second, r.rhs});
    }
    for (int j = 0; j < 2; ++j) {
        if (m.cols[j].lo != kNone) lines.push_back({j == 0 ? 1.0 : 0.0, j == 1 ? 1.0 : 0.0, m.cols[j].lo});
        if (m.cols[j].up != kNone) lines.push_back({j == 0 ? 1.0 : 0.0, j == 1 ? 1.0 : 0.0, m.cols[j].up});
    }
    auto feasible = [&](double x0, double x1) {
        for (size_t i = 0; i < m.rows.size(); ++i) {
            const double v = lines[i].a0 * x0 + lines[i].a1 * x1, tol = 1e-9 * (1 + std::fabs(lines[i].b));
            if (m.rows[i].kind == 'G' ? v < lines[i].b - tol : v > lines[i].b + tol) return false;
        }
        for (int j = 0; j < 2; ++j) {
            const double x = j == 0 ? x0 : x1;
            if ((m.cols[j].lo != kNone && x < m.cols[j].lo - 1e-9) || (m.cols[j].up != kNone && x > m.cols[j].up + 1e-9))
                return false;
        }
        return true;
    };
    double best = kNone;
    for (size_t p = 0; p < lines.size(); ++p)
        for (size_t q = p + 1; q < lines.size(); ++q) {
            const double det = lines[p].a0 * lines[q].a1 - lines[p].a1 * lines[q].a0;
            if (std::fabs(det) < 1e-12) continue;
            const double x0 = (lines[p].b * lines[q].a1 - lines[p].a1 * lines[q].b) / det;
            const double x1 = (lines[p].a0 * lines[q].b - lines[p].b * lines[q].a0) / det;
            if (feasible(x0, x1)) best = std::min(best, m.cols[0].cost * x0 + m.cols[1].cost * x1);
        }
    return best;
}

TEST(IpmDataUnits, CrossoverReportsOnlyWhatItsSimplexProves) {
    // Random boxed LPs in two columns, each row with an elastic column of
    // cost 1e12; the optimum is the plain model's, found by enumerating its
    // vertices. Before, the crossover priced with the interior point's costs,
    // in which the ordinary ones had fallen under the simplex's tolerances
    // (u12 ended OPTIMAL at -0.5, not -2.5; most random ones at a wrong
    // vertex).
    std::mt19937 gen(145);
    std::uniform_int_distribution<int> coef(-5, 5), side(0, 1);
    std::vector<Model> models{elastic_lp(1e12)};
    while (models.size() < 8) {
        Model m;
        m.cols = {{"x0", 0, double(1 + side(gen) * 6), double(coef(gen)), 0},
                  {"x1", 0, double(2 + side(gen) * 5), double(coef(gen)), 0}};
        // Rows through a point inside the box hold it, so the plain model is
        // feasible.
        const double p0 = 0.5, p1 = 1.0;
        for (int i = 0; i < 3; ++i) {
            const std::string r = "r" + std::to_string(i), e = "e" + std::to_string(i);
            const double a0 = coef(gen), a1 = coef(gen);
            const char kind = side(gen) ? 'G' : 'L';
            m.rows.push_back({r, kind, a0 * p0 + a1 * p1 + (kind == 'G' ? -1 : 1)});
            m.a[{r, "x0"}] = a0;
            m.a[{r, "x1"}] = a1;
        }
        m.optimum = vertex_optimum(m);
        for (size_t i = 0; i < 3; ++i) {
            const std::string e = "e" + std::to_string(i);
            m.cols.push_back({e, 0, kNone, 1e12, 0});
            m.a[{m.rows[i].name, e}] = m.rows[i].kind == 'G' ? 1.0 : -1.0;
        }
        models.push_back(m);
    }
    int optimal = 0, runs = 0;
    for (const Model& m : models) {
        for (const char* method : {"cross: on\n", "meth: higher\ncross: on\n", "meth: tipm\ncross: on\n"}) {
            SCOPED_TRACE(std::string(method) + data_text(m, {}));
            TempDir dir;
            optimal += sound_end(genlp(dir, data_text(m, {}), method), m.optimum);
            ++runs;
        }
    }
    EXPECT_EQ(optimal, runs);
}

TEST(IpmDataUnits, CrossoverFromShrunkenUnitsEndsAtTheOptimum) {
    // The elastic LP at R = 1e12 and 1e14 with each column, each row and
    // the objective in units 1e-6 and 1e6 (glpsol --exact and clp: -2.5 times
    // the objective's factor), tipm with the crossover. The interior
    // point's start shrinks the problem as a whole after its big first
    // step, so that sides and bounds lie near 1e-9. Before, with x1 in
    // units of 1e6 at R = 1e12, tipm stopped "converged" at -1.49 (a row
    // residual larger than the row's side passed) and the crossover ended
    // at a point breaking r1 by 1; at R = 1e14 with x0, x1, e1 or e2 in
    // units of 1e6 (x0 and x1 also 1e3) the crossover's simplex, whose
    // tolerances are absolute, reported OPTIMAL -7 at a point breaking r2
    // by 9.
    for (const double r : {1e12, 1e14}) {
        const Model m = elastic_lp(r);
        std::vector<Units> units{{}};
        for (const double k : {1e-6, 1e6}) {
            for (const auto& col : m.cols) units.push_back({col.name, "", k, 1.0});
            for (const auto& row : m.rows) units.push_back({"", row.name, k, 1.0});
            units.push_back({"", "", 1.0, k});
        }
        for (const Units& u : units) {
            SCOPED_TRACE("R = " + num(r) + ", " + label(u) + "\n" + data_text(m, u));
            TempDir dir;
            EXPECT_TRUE(sound_end(genlp(dir, data_text(m, u), "meth: tipm\ncross: on\n"), m.optimum * u.w));
        }
    }
}

TEST(IpmDataUnits, HigherOrderMovesAPenaltyColumnToItsBound) {
    // Big M without crossover: the penalty column's complementarity target
    // lies far under 1e-15 of its zero bound. Before, every step's trial
    // point was pushed back to 1e-15 above the bound, and from R = 1e8 on
    // the run stalled (<<KELVO 134>>) at 6.0000002 .. 6.2251.
    for (const double r : {1e8, 1e10, 1e12, 1e14}) {
        SCOPED_TRACE("R = " + num(r));
        const Model m = big_m(r);
        TempDir dir;
        EXPECT_TRUE(sound_end(genlp(dir, data_text(m, {}), "meth: higher\n"), m.optimum));
    }
}

TEST(IpmDataUnits, CrossoverAfterAQuasiNewtonRunUsesTheModelsHessian) {
    // The quasi-Newton matrix is no part of the problem: before, the
    // crossover's simplex took the QP as an LP (qptestnw OPTIMAL -6,
    // hs035 OPTIMAL 3).
    for (const char* method : {"bfgs", "lbfgs"}) {
        const std::string prm = std::string("meth: ") + method + "\ncross: on\n";
        {
            SCOPED_TRACE(std::string(method) + " qptestnw");
            TempDir dir;
            Outcome o;
            testsupport::write_file(dir.path() + "/kelvo.prm", "begin\n" + prm + "end\n");
            o.run = testsupport::run_in(dir.path(), std::string(GENLP_BIN) + " '" + kData + "/bench/qp/qptestnw.dat'");
            o.sol = testsupport::read_file(dir.path() + "/genlp.sol");
            EXPECT_TRUE(sound_end(o, -6.45));
        }
        {
            SCOPED_TRACE(std::string(method) + " hs035");
            TempDir dir;
            Outcome o;
            testsupport::write_file(dir.path() + "/kelvo.prm", "begin\n" + prm + "end\n");
            o.run = testsupport::run_in(dir.path(),
                                        std::string(NLPMODELS_BIN) + " hs035 '" + kData + "/nlp/hs035.dat'");
            o.sol = testsupport::read_file(dir.path() + "/hs035.sol");
            EXPECT_TRUE(sound_end(o, 1.0 / 9.0));
            EXPECT_FALSE(item(o.sol, "SIMPLEX_PIVOT_COUNT_FOR_CROSSOVER").empty()) << o.sol;
        }
    }
}

// Convex QPs with a planted optimum: a point with some columns at a bound
// and some between, row multipliers of the right sign on the rows it meets,
// bound multipliers on the bounds it meets, and the costs
// c = A'y + zl - zu - Q x that make it a KKT point; the optimum is its value
// (two draws of the generator, integer data).
Model planted_qp(int which) {
    if (which == 0)
        return {{{"r0", 'G', 13}, {"r1", 'L', 13}, {"r2", 'G', -13}},
                {{"x0", 0, 5, 7, 2}, {"x1", 0, 5, 2, 1}, {"x2", 0, 5, -9, 2}, {"x3", 0, 8, -2, 0}, {"x4", 0, 5, 2, 0}},
                {{{"r0", "x0"}, 3}, {{"r0", "x1"}, 2}, {{"r0", "x2"}, -1}, {{"r0", "x4"}, 1}, {{"r1", "x0"}, 1},
                 {{"r1", "x1"}, 2}, {{"r1", "x2"}, -2}, {{"r1", "x3"}, 1}, {{"r2", "x0"}, -1}, {{"r2", "x1"}, -3},
                 {{"r2", "x2"}, 3}, {{"r2", "x3"}, 1}, {{"r2", "x4"}, -3}},
                0.0};
    return {{{"r0", 'G', -14}, {"r1", 'G', -3}, {"r2", 'G', -15}},
            {{"x0", 0, 8, -20, 1}, {"x1", 0, 5, 21, 0}, {"x2", 0, 3, 9, 1}, {"x3", 0, 3, -16, 4}, {"x4", 0, 3, -8, 2}},
            {{{"r0", "x0"}, -2}, {{"r0", "x1"}, 3}, {{"r0", "x2"}, 3}, {{"r0", "x4"}, -2}, {{"r1", "x1"}, -2},
             {{"r1", "x2"}, -2}, {{"r1", "x3"}, -3}, {{"r1", "x4"}, 3}, {{"r2", "x0"}, -2}, {{"r2", "x1"}, 3},
             {{"r2", "x2"}, -2}, {{"r2", "x3"}, -1}, {{"r2", "x4"}, -1}},
            -133.0};
}

TEST(IpmDataUnits, QuadraticSimplexStopsByEachColumnsOwnSize) {
    // The quadratic simplex loop (active-set QP, and the crossover after
    // the interior point) ended when every reduced gradient was below an
    // absolute tolerance: after tipm's crossover on the first model with
    // its objective x1e6 (or x3 in units of 1e-6), the columns between
    // their bounds stayed 5e-8 off (1.0000000354, 3.9999999713,
    // 3.0000000487 for 1, 4, 3) and the run ended NON_OPTIMAL on the
    // answer check's gap; before that check, such runs ended OPTIMAL off
    // the optimum. Every run must end OPTIMAL here: the models are small
    // and well posed in their own units.
    for (const int which : {0, 5}) {
        const Model m = planted_qp(which);
        std::vector<Units> units{{}};
        // Every column in other units for the first model only: the runs
        // are whole program runs.
        for (const double k : {1e-6, 1e6}) {
            if (which == 0)
                for (const auto& col : m.cols) units.push_back({col.name, "", k, 1.0});
            units.push_back({"", "r0", k, 1.0});
        }
        for (const double w : {1e-6, 1e-3, 1e3, 1e6}) units.push_back({"", "", 1.0, w});
        for (const Units& u : units) {
            for (const char* method : {"meth: asqp\n", "meth: tipm\ncross: on\n"}) {
                SCOPED_TRACE("seed " + std::to_string(which) + " " + label(u) + " " + method);
                TempDir dir;
                EXPECT_TRUE(sound_end(genlp(dir, data_text(m, u), method), m.optimum * u.w));
            }
        }
    }
}

TEST(IpmDataUnits, EntriesNearTheTopOfTheDoublesEndNumbered) {
    // min -x0 - x1, x0 + x1 <= B + 2, x0 <= B, x1 <= 5: -(B + 2). lbfgs's
    // factorisation overflowed (a trap, no result file).
    for (const char* b : {"1e15", "1e16", "1e18"}) {
        SCOPED_TRACE(b);
        const double big = std::strtod(b, nullptr);
        const std::string data = "Row = r1 ; RL = r1 ; Col = x0 x1 ; Cnt = x0 x1 ; XL = x0 x1 ; XU = x0 x1 ;\n"
                                 "A = [r1 *] x0 1 x1 1 ; rup = [r1] " + num(big + 2) + " ; up = [x0] " + b +
                                 " [x1] 5 ; cost = [x0] -1 [x1] -1 ; sense = 1 ;\n";
        TempDir dir;
        sound_end(genlp(dir, data, "meth: lbfgs\n"), -(big + 2));
    }
}

TEST(IpmDataUnits, LimitedMemoryScaleStaysWithinTheDoubles) {
    // The limited-memory scale is a ratio of curvatures measured with the
    // matrix it scales: on these data it swung between 1e-101 and 1e115 and
    // on to an overflow, the matrix restarted and the run ended with the
    // Newton system past the doubles. Now every scale the trace shows is
    // finite and within 1e+-50 of one, the matrix never restarts, and the
    // run still ends soundly.
    for (const char* b : {"1e16", "1e18"}) {
        SCOPED_TRACE(b);
        const double big = std::strtod(b, nullptr);
        const std::string data = "Row = r1 ; RL = r1 ; Col = x0 x1 ; Cnt = x0 x1 ; XL = x0 x1 ; XU = x0 x1 ;\n"
                                 "A = [r1 *] x0 1 x1 1 ; rup = [r1] " + num(big + 2) + " ; up = [x0] " + b +
                                 " [x1] 5 ; cost = [x0] -1 [x1] -1 ; sense = 1 ;\n";
        TempDir dir;
        const Outcome o = genlp(dir, data, "meth: lbfgs\nout: mode = ver\n");
        sound_end(o, -(big + 2));
        EXPECT_EQ(o.run.out.find("non-finite quasi-Newton matrix"), std::string::npos);
        // Values as the trace writes them: 1.5E+00, or 9.8+115 past two
        // exponent digits.
        const std::regex line("theta\\(scaled\\) += +([-+0-9.]+)E?([-+][0-9]+)");
        int scales = 0;
        for (auto it = std::sregex_iterator(o.run.out.begin(), o.run.out.end(), line); it != std::sregex_iterator();
             ++it) {
            const double theta = std::strtod(((*it)[1].str() + "E" + (*it)[2].str()).c_str(), nullptr);
            EXPECT_TRUE(theta > 1e-50 && theta < 1e50) << it->str();
            ++scales;
        }
        EXPECT_GT(scales, 10);
    }
}

TEST(IpmDataUnits, PenaltiesBeyondTheLimitShowNoInfeasibility) {
    // Elastic columns of cost 1e16 and 1e20 need weights past the penalty
    // limit: the run may end there (125) but never "infeasible" (the QP at
    // 1e20 did).
    for (const double r : {1e16, 1e20}) {
        for (const Model& m : {big_m(r), elastic_lp(r), elastic_qp(r)}) {
            for (const char* method : {"meth: tipm\n", "meth: lipm\n"}) {
                SCOPED_TRACE(std::string(method) + "R = " + num(r) + "\n" + data_text(m, {}));
                TempDir dir;
                sound_end(genlp(dir, data_text(m, {}), method), m.optimum);
            }
        }
    }
}

TEST(IpmDataUnits, NonlinearObjectiveInsideTheScalingBand) {
    // hs071w at weights the objective's scaling leaves alone (its start
    // gradient within the band): the absolute tests stopped 2e-6..2e-5
    // relative off w times 17.0140172891.
    for (const char* w : {"3e-5", "1e-3"}) {
        for (const char* method : {"", "meth: tipm\n", "meth: lipm\n", "meth: lepm\n"}) {
            SCOPED_TRACE(std::string(method) + "w = " + w);
            TempDir dir;
            testsupport::write_file(dir.path() + "/kelvo.prm", std::string("begin\n") + method + "end\n");
            testsupport::write_file(dir.path() + "/m.dat",
                                    testsupport::read_file(kData + "/nlp/hs071.dat") + "w = " + w + " ;\n");
            Outcome o;
            o.run = testsupport::run_in(dir.path(), std::string(NLPMODELS_BIN) + " hs071w m.dat");
            o.sol = testsupport::read_file(dir.path() + "/hs071w.sol");
            const double optimum = std::strtod(w, nullptr) * 17.0140172891;
            EXPECT_TRUE(sound_end(o, optimum));
            EXPECT_LE(std::fabs(number(o.sol, "VALUE_OF_OBJECTIVE") - optimum), 1e-7 * optimum) << o.sol;
        }
    }
}

TEST(IpmDataUnits, PenaltyWeightsThatLargeCostsAskForReachTheOptimum) {
    // At R = 1e14 a row's multiplier may be as large as its elastic column's
    // cost before the point settles, and so may the row's penalty weight:
    // tipm and lipm ended at the penalty limit (125) on the elastic LP in its
    // own units and with a column, a row or the objective in other units,
    // on the QP with a column in units 1e-6 (also the default method), and
    // "infeasible" (11) on big M with s in units 1e-6 (cost 1e8,
    // coefficient 1e-6). The optima agree with clp. The QP runs only with
    // its own columns in other units (its elastic columns, rows and
    // objective in other units ended OPTIMAL before too).
    const double r = 1e14;
    for (const Model& m : {big_m(r), elastic_lp(r), elastic_qp(r)}) {
        const bool qp = m.cols[0].qd != 0.0;
        std::vector<Units> units{{}};
        if (!qp) units.push_back({"", "", 1.0, 1e6});
        for (const auto& col : m.cols)
            if (!qp || col.name[0] == 'x') units.push_back({col.name, "", 1e-6, 1.0});
        if (!qp)
            for (const auto& row : m.rows) units.push_back({"", row.name, 1e-6, 1.0});
        std::vector<std::string> methods = {"meth: tipm\n", "meth: lipm\n"};
        if (qp) methods.push_back("");
        for (const Units& u : units) {
            for (const std::string& method : methods) {
                SCOPED_TRACE(method + label(u) + "\n" + data_text(m, u));
                TempDir dir;
                EXPECT_TRUE(sound_end(genlp(dir, data_text(m, u), method), m.optimum * u.w));
            }
        }
    }
    // Columns of big M in units 1e6 may still end at the iteration limit,
    // but not at the penalty limit: their weights are what the costs ask.
    const Model m = big_m(r);
    for (const auto& col : m.cols) {
        const Units u{col.name, "", 1e6, 1.0};
        SCOPED_TRACE(label(u));
        TempDir dir;
        const Outcome o = genlp(dir, data_text(m, u), "meth: tipm\n");
        sound_end(o, m.optimum);
        EXPECT_EQ(item(o.sol, "ERROR_TYPE").find("<<KELVO 125>>"), std::string::npos) << o.sol;
    }
}

// An LP with a planted optimum: x = (2, 0, 3, 5, 1), x1 at its lower bound
// and x3 at its upper, every row active, y = (2, -1, 3), bound multipliers
// 4 on x1 and 3 on x3; c = A'y + zl - zu: -13 (glpsol --exact agrees).
Model planted_lp() {
    return {{{"r0", 'G', 10}, {"r1", 'L', 12}, {"r2", 'G', -2}},
            {{"x0", 0, 6, 2, 0}, {"x1", 0, 4, 13, 0}, {"x2", 0, 7, 5, 0}, {"x3", 0, 5, -8, 0}, {"x4", 0, 4, 8, 0}},
            {{{"r0", "x0"}, 3}, {{"r0", "x1"}, 2}, {{"r0", "x2"}, -1}, {{"r0", "x3"}, 1}, {{"r0", "x4"}, 2},
             {{"r1", "x0"}, 1}, {{"r1", "x1"}, -2}, {{"r1", "x2"}, 2}, {{"r1", "x3"}, 1}, {{"r1", "x4"}, -1},
             {{"r2", "x0"}, -1}, {{"r2", "x1"}, 1}, {{"r2", "x2"}, 3}, {{"r2", "x3"}, -2}, {{"r2", "x4"}, 1}},
            -13.0};
}

Outcome nlpmodels(const TempDir& dir, const std::string& model, const std::string& data, const std::string& prm) {
    testsupport::write_file(dir.path() + "/kelvo.prm", "begin\n" + prm + "end\n");
    testsupport::write_file(dir.path() + "/m.dat", data);
    Outcome o;
    o.run = testsupport::run_in(dir.path(), std::string(NLPMODELS_BIN) + " " + model + " m.dat");
    o.sol = testsupport::read_file(dir.path() + "/" + model + ".sol");
    return o;
}

// The strict table: every word on every model ends OPTIMAL within 1e-7 of
// the optimum's size (of its terms' size where the optimum is 0). The unit
// settings are those that failed at some time (bench/ipm_units.py runs the
// whole product) and a spread of the others; the crossover after higher and lipm, and the
// default choice's on a QP, take the paths of those kept.
struct Word {
    const char* name;
    const char* prm;
};
const Word kLpWords[] = {{"default", ""},
                         {"higher", "meth: higher\n"},
                         {"tipm", "meth: tipm\n"},
                         {"lipm", "meth: lipm\n"},
                         {"tipm+x", "meth: tipm\ncross: on\n"}};
const Word kQpWords[] = {{"default", ""},
                         {"tipm", "meth: tipm\n"},
                         {"lipm", "meth: lipm\n"},
                         {"tipm+x", "meth: tipm\ncross: on\n"},
                         {"bfgs+x", "meth: bfgs\ncross: on\n"},
                         {"lbfgs+x", "meth: lbfgs\ncross: on\n"}};

struct Case {
    const char* name;
    Model model;
    Units units;
    double size;  // the objective's size in its own units
};

// OPTIMAL within 1e-7 of size on these feasible models, which clp solves
// in every unit here: a numbered end fails as an OPTIMAL off the optimum
// does (and sound_end fails a trap, 11 or a missing result file).
void strict_end(const Outcome& o, double optimum, double size) {
    if (sound_end(o, optimum)) {
        EXPECT_LE(std::fabs(number(o.sol, "VALUE_OF_OBJECTIVE") - optimum), 1e-7 * size) << o.sol;
    } else {
        ADD_FAILURE() << "a numbered end on a model clp solves: " << item(o.sol, "ERROR_TYPE");
    }
}

void run_table(const std::vector<Case>& cases, const Word* words, size_t count) {
    for (const Case& c : cases) {
        for (size_t k = 0; k < count; ++k) {
            const Word& w = words[k];
            SCOPED_TRACE(std::string(w.name) + " " + c.name + " " + label(c.units) + "\n" + data_text(c.model, c.units));
            TempDir dir;
            strict_end(genlp(dir, data_text(c.model, c.units), w.prm), c.model.optimum * c.units.w,
                       c.size * c.units.w);
        }
    }
}

TEST(IpmDataUnits, EveryWordEndsAtTheLpOptimumInEveryUnit) {
    // bm 1e14 with s in units of 1e-6 ended "infeasible" and elp 1e14 at the
    // penalty limit: the limit was a fixed weight in the scaled units.
    const Model bm8 = big_m(1e8), bm10 = big_m(1e10), bm14 = big_m(1e14), elp8 = elastic_lp(1e8), elp12 = elastic_lp(1e12),
                elp14 = elastic_lp(1e14), plp = planted_lp();
    run_table({{"bm 1e8", bm8, {"", "", 1.0, 1e-6}, 6},
               {"bm 1e10", bm10, {"x1", "", 1e6, 1.0}, 6},
               {"bm 1e14", bm14, {"s", "", 1e-6, 1.0}, 6},
               {"elp 1e8", elp8, {"x0", "", 1e-6, 1.0}, 2.5},
               {"elp 1e12", elp12, {}, 2.5},
               {"elp 1e12", elp12, {"x0", "", 1e6, 1.0}, 2.5},
               {"elp 1e12", elp12, {"", "r1", 1e-6, 1.0}, 2.5},
               {"elp 1e14", elp14, {}, 2.5},
               {"elp 1e14", elp14, {"x1", "", 1e6, 1.0}, 2.5},
               {"plp", plp, {"x1", "", 1e-6, 1.0}, 13},
               {"plp", plp, {"x3", "", 1e6, 1.0}, 13},
               {"plp", plp, {"", "", 1.0, 1e-6}, 13}},
              kLpWords, std::size(kLpWords));
}

TEST(IpmDataUnits, EveryWordEndsAtTheQpOptimumInEveryUnit) {
    // Before, lbfgs with the crossover on the elastic QP at R = 1e12 with
    // x2 in units of 1e6 ended NON_OPTIMAL: the quadratic simplex took x1,
    // between its bounds and 3.5e-8 off its own size, as stationary by an
    // absolute floor.
    const Model eqp12 = elastic_qp(1e12), eqp14 = elastic_qp(1e14), nw = elastic_qp(0), pqp0 = planted_qp(0),
                pqp5 = planted_qp(5);
    run_table({{"eqp 1e12", eqp12, {"x2", "", 1e6, 1.0}, 6.45},
               {"eqp 1e14", eqp14, {"x1", "", 1e-6, 1.0}, 6.45},
               {"qptestnw", nw, {"x1", "", 1e-6, 1.0}, 6.45},
               {"pqp0", pqp0, {"x3", "", 1e6, 1.0}, 86},  // terms at x = (1, 4, 3, 8, 5)
               {"pqp0", pqp0, {"", "", 1.0, 1e-6}, 86},
               {"pqp5", pqp5, {"x1", "", 1e-6, 1.0}, 133}},
              kQpWords, std::size(kQpWords));
    // hs035 (1/9) and hs071w (17.0140172891 w) through the model
    // translator; no crossover after a nonlinear objective.
    const std::string hs035 = testsupport::read_file(kData + "/nlp/hs035.dat");
    for (const Word& w : kQpWords) {
        SCOPED_TRACE(std::string(w.name) + " hs035");
        TempDir dir;
        strict_end(nlpmodels(dir, "hs035", hs035, w.prm), 1.0 / 9.0, 1.0 / 9.0);
    }
    const std::string hs071 = testsupport::read_file(kData + "/nlp/hs071.dat");
    for (const char* wt : {"1e-6", "1e6"}) {
        for (const Word& w : {kQpWords[0], kQpWords[1]}) {
            SCOPED_TRACE(std::string(w.name) + " hs071w w = " + wt);
            TempDir dir;
            const double optimum = std::strtod(wt, nullptr) * 17.0140172891;
            strict_end(nlpmodels(dir, "hs071w", hs071 + "w = " + wt + " ;\n", w.prm), optimum, optimum);
        }
    }
}

TEST(IpmDataUnits, TrustAndLineSearchPointsGoOnToTheOptimum) {
    // Runs that stopped as converged with the objective 4e-9..2e-8 off:
    // the objective's error was weighed against the primal and the dual
    // terms together (three times the objective here), and, beside a
    // penalty cost, against a floor of the size of the objective itself.
    // The answer check then refused the point.
    const struct {
        const char* method;
        char model;  // 'b' big M, 'l' elastic LP
        double r;
        Units units;
    } cases[] = {
        {"tipm", 'b', 1e6, {"", "", 1.0, 1e-6}},   {"tipm", 'b', 1e8, {}},
        {"tipm", 'b', 1e8, {"", "r1", 1e-6, 1.0}}, {"tipm", 'b', 1e8, {"", "r1", 1e6, 1.0}},
        {"tipm", 'b', 1e10, {"x1", "", 1e6, 1.0}}, {"tipm", 'b', 1e10, {"s", "", 1e6, 1.0}},
        {"tipm", 'b', 1e12, {"", "", 1.0, 1e6}},   {"tipm", 'l', 1e8, {"x0", "", 1e-6, 1.0}},
        {"tipm", 'l', 1e10, {"e1", "", 1e-6, 1.0}}, {"tipm", 'l', 1e12, {"x1", "", 1e-6, 1.0}},
        {"lipm", 'b', 1e6, {"x1", "", 1e6, 1.0}},  {"lipm", 'b', 1e8, {}},
        {"lipm", 'b', 1e8, {"", "", 1.0, 1e-6}},   {"lipm", 'b', 1e8, {"", "r1", 1e6, 1.0}},
        {"lipm", 'b', 1e10, {"", "", 1.0, 1e-6}},  {"lipm", 'b', 1e14, {"", "", 1.0, 1e-6}},
        {"lipm", 'l', 1e6, {}},                    {"lipm", 'l', 1e6, {"", "", 1.0, 1e-6}},
        {"lipm", 'l', 1e8, {"", "r1", 1e-6, 1.0}}, {"lipm", 'l', 1e10, {"x1", "", 1e6, 1.0}},
    };
    for (const auto& c : cases) {
        const Model m = c.model == 'b' ? big_m(c.r) : elastic_lp(c.r);
        const std::string prm = std::string("meth: ") + c.method + "\n";
        SCOPED_TRACE(prm + "R = " + num(c.r) + ", " + label(c.units));
        TempDir dir;
        EXPECT_TRUE(sound_end(genlp(dir, data_text(m, c.units), prm), m.optimum * c.units.w));
    }
}

TEST(IpmDataUnits, PenaltyBesideAColumnInSmallUnitsKeepsItsRowsInView) {
    // Elastic LP at R = 1e12 with one column in units of 1e-6 (its
    // coefficients times 1e6): the first
    // direction's multipliers scaled the rows by 1e-7, the column's
    // coefficients by 1e-3 more, and the rows' sides (6.6e-10) fell under
    // the absolute tolerance. The barrier parameter then went to 1e-35 at
    // a point that violated both rows: "trust region too small" (tipm, at
    // -0.50) or the iteration limit (lipm). The peer solves each at -2.5.
    for (const char* method : {"tipm", "lipm"}) {
        for (const char* col : {"x0", "x1", "e1", "e2"}) {
            const Model m = elastic_lp(1e12);
            const Units u{col, "", 1e6, 1.0};
            const std::string prm = std::string("meth: ") + method + "\n";
            SCOPED_TRACE(prm + label(u));
            TempDir dir;
            EXPECT_TRUE(sound_end(genlp(dir, data_text(m, u), prm), m.optimum));
        }
    }
}

}  // namespace

namespace {

// A run that must end OPTIMAL within 1e-7 of the optimum's own size (for
// an optimum at zero, of the objective factor w times its unit costs).
void expect_optimal(const Outcome& o, double optimum, double w) {
    EXPECT_EQ(o.run.out.find("<<TALVIK 233>>"), std::string::npos) << o.run.out;
    ASSERT_EQ(item(o.sol, "STATUS"), "OPTIMAL") << o.sol;
    EXPECT_EQ(o.run.status, 0) << o.run.out;
    EXPECT_LE(std::fabs(number(o.sol, "VALUE_OF_OBJECTIVE") - optimum), 1e-7 * std::max(std::fabs(optimum), w))
        << o.sol;
}

std::vector<Units> unit_table(const Model& m) {
    std::vector<Units> units{{}};
    for (const double k : {1e-6, 1e6}) {
        for (const auto& c : m.cols) units.push_back({c.name, "", k, 1.0});
        for (const auto& r : m.rows) units.push_back({"", r.name, k, 1.0});
        units.push_back({"", "", 1.0, k});
    }
    return units;
}

}  // namespace

TEST(IpmDataUnits, HigherOrderWithoutCrossoverReachesThePenaltyModelsOptimum) {
    // Before, the objective in units of 1e-6 stalled (<<KELVO 134>>: the
    // barrier parameter's floor held the gap at 1e-7 of an objective of
    // 6e-6), and at R = 1e12 a row in other units, a column x0, e1 or e2 in
    // units of 1e6 (R = 1e14: x1) stopped on an absolute complementarity
    // shortcut with the gap still 1.6e-8 of the objective (<<KELVO 131>>).
    auto run = [](const Model& m, const Units& u, double r) {
        SCOPED_TRACE("R = " + num(r) + ", " + label(u) + "\n" + data_text(m, u));
        TempDir dir;
        expect_optimal(genlp(dir, data_text(m, u), "meth: higher\n"), m.optimum * u.w, u.w);
    };
    run(big_m(1e8), {"", "", 1.0, 1e-6}, 1e8);
    for (const double w : {1e-6, 1e6}) run(big_m(1e14), {"", "", 1.0, w}, 1e14);
    for (const Units& u : unit_table(elastic_lp(1e12))) run(elastic_lp(1e12), u, 1e12);
    for (const Units& u : {Units{"x1", "", 1e6, 1.0}, Units{"", "", 1.0, 1e-6}}) run(elastic_lp(1e14), u, 1e14);
}

TEST(IpmDataUnits, HigherOrderMeasuresAZeroOptimumAgainstTheObjectivesTerms) {
    // min x1 - x2, x1 - x2 >= 0, x1 + x2 + x3 >= 1, 0 <= x <= 5: 0 on a
    // face where the terms cancel. The gap relative to the objectives alone
    // never falls there; the run ends where it is at the rounding of the
    // terms, in every unit (without the absolute complementarity test it
    // ended on before, and not stalled).
    const Model m{{{"r1", 'G', 0}, {"r2", 'G', 1}},
                  {{"x1", 0, 5, 1, 0}, {"x2", 0, 5, -1, 0}, {"x3", 0, 5, 0, 0}},
                  {{{"r1", "x1"}, 1}, {{"r1", "x2"}, -1}, {{"r2", "x1"}, 1}, {{"r2", "x2"}, 1}, {{"r2", "x3"}, 1}},
                  0.0};
    std::vector<Units> units{{}};
    for (const double k : {1e-6, 1e6})
        for (const Units& u : {Units{"x1", "", k, 1.0}, Units{"", "r1", k, 1.0}, Units{"", "", 1.0, k}})
            units.push_back(u);
    for (const Units& u : units) {
        SCOPED_TRACE(label(u) + "\n" + data_text(m, u));
        TempDir dir;
        expect_optimal(genlp(dir, data_text(m, u), "meth: higher\n"), 0.0, u.w);
    }
}
