// The check of an answer about to be reported optimal, on hand-made points:
// right answers pass (multipliers as large as a penalty cost at a degenerate
// vertex too) in every unit of rows, columns and objective; each kind of
// fault fails with its name.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "front/answer_check.h"

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();

// A small problem with its answer: min or max c'x, rowLo <= A x <= rowUp,
// colLo <= x <= colUp, with the printed multipliers y (rows) and z (columns)
// and the objective value to be reported.
struct Lp {
    std::vector<std::vector<double>> A;
    std::vector<double> c, rowLo, rowUp, colLo, colUp, x, y, z;
    std::vector<char> integer;
    double reported = 0.0;
    int sense = 1;
    bool duals = true;
    double eps = 1e-8;  // the stopping tolerance the residuals are held to
};

int kind(double lo, double up) {
    if (lo == up) return 0;
    if (lo > -kInf && up < kInf) return 3;
    if (lo > -kInf) return 1;
    return up < kInf ? 2 : 4;
}

// The model as the output phase hands it over: the objective first.
AnswerModel model_of(const Lp& p) {
    AnswerModel m;
    const size_t n = p.c.size(), rows = p.A.size();
    m.sense = p.sense;
    m.x = p.x, m.bl = p.colLo, m.bu = p.colUp, m.integer = p.integer;
    for (size_t j = 0; j < n; ++j) m.kvar.push_back(kind(p.colLo[j], p.colUp[j]));
    m.objective = 0;
    m.reported = p.reported;
    m.checkObjective = true;
    m.gradient = p.c;
    double f = 0.0, size = 0.0;
    for (size_t j = 0; j < n; ++j) f += p.c[j] * p.x[j], size += std::fabs(p.c[j] * p.x[j]);
    m.f.push_back(f), m.size.push_back(size), m.kfun.push_back(-1), m.cl.push_back(0.0), m.cu.push_back(0.0);
    for (size_t i = 0; i < rows; ++i) {
        double v = 0.0, s = 0.0;
        for (size_t j = 0; j < n; ++j) {
            v += p.A[i][j] * p.x[j], s += std::fabs(p.A[i][j] * p.x[j]);
            if (p.A[i][j] != 0.0) m.terms.push_back({static_cast<int>(i + 1), static_cast<int>(j), p.A[i][j]});
        }
        m.f.push_back(v), m.size.push_back(s), m.kfun.push_back(kind(p.rowLo[i], p.rowUp[i]));
        m.cl.push_back(p.rowLo[i]), m.cu.push_back(p.rowUp[i]);
    }
    if (p.duals) {
        m.y.push_back(0.0);
        m.y.insert(m.y.end(), p.y.begin(), p.y.end());
        m.z = p.z;
        m.residualTolerance = p.eps;
    }
    return m;
}

// The same problem in other units: every column's value divided by u, every
// row multiplied by r, the objective by o.
Lp in_units(Lp p, double u, double r, double o) {
    for (auto& row : p.A)
        for (double& a : row) a *= u * r;
    for (double& v : p.c) v *= u * o;
    for (std::vector<double>* v : {&p.colLo, &p.colUp, &p.x})
        for (double& e : *v) e /= u;
    for (std::vector<double>* v : {&p.rowLo, &p.rowUp})
        for (double& e : *v) e *= r;
    for (double& v : p.y) v *= o / r;
    for (double& v : p.z) v *= o * u;
    p.reported *= o;
    return p;
}

// min x1 + 2 x2 + R s; x1 + x2 + s >= 5; x1 - x2 >= -10 (slack);
// 0 <= x1 <= 4, 0 <= x2 <= 3, s >= 0. Optimum 6 at (4, 1, 0): y = (2, 0),
// z = (-1, 0, R - 2).
Lp bm(double R) {
    Lp p;
    p.A = {{1, 1, 1}, {1, -1, 0}};
    p.c = {1, 2, R};
    p.rowLo = {5, -10}, p.rowUp = {kInf, kInf};
    p.colLo = {0, 0, 0}, p.colUp = {4, 3, kInf};
    p.x = {4, 1, 0}, p.y = {2, 0}, p.z = {-1, 0, R - 2};
    p.reported = 6;
    return p;
}

// min -2x0 + 2x1 + x2 + 1e15 (n0 + p1 + n1 + p2 + n2);
// x0 + x2 - n0 <= 2; 2x0 + 3x1 - 2x2 + p1 - n1 = 7; 2x1 + p2 - n2 = 2;
// 0 <= x2 <= 3, all >= 0. Optimum -2 at x = (2, 1, 0), n0 basic at 0 (a
// degenerate vertex); the multipliers solve the basis' equations.
Lp w28() {
    const double R = 1e15;
    Lp p;
    p.A = {{1, 0, 1, -1, 0, 0, 0, 0}, {2, 3, -2, 0, 1, -1, 0, 0}, {0, 2, 0, 0, 0, 0, 1, -1}};
    p.c = {-2, 2, 1, R, R, R, R, R};
    p.rowLo = {-kInf, 7, 2}, p.rowUp = {2, 7, 2};
    p.colLo.assign(8, 0.0), p.colUp.assign(8, kInf), p.colUp[2] = 3;
    p.x = {2, 1, 0, 0, 0, 0, 0, 0};
    p.y = {-R, R / 2 - 1, -0.75 * R + 2.5};
    p.z = {0, 0, 2 * R - 1, 0, R / 2 + 1, 1.5 * R - 1, 1.75 * R - 2.5, R / 4 + 2.5};
    p.reported = -2;
    return p;
}

// min x2 over x1, x2 free; x2 + 1e-16 x1 >= 1; x2 - 1e-16 x1 >= -1. The
// optimum 0 lies at x1 = 1e16 (y = (0.5, 0.5)); a method that cannot move
// x1's tiny column leaves it near 0 at the value 1, with x2's equation held.
Lp tiny_column(bool stuck) {
    Lp p;
    p.A = {{1e-16, 1}, {-1e-16, 1}};
    p.c = {0, 1};
    p.rowLo = {1, -1}, p.rowUp = {kInf, kInf};
    p.colLo = {-kInf, -kInf}, p.colUp = {kInf, kInf};
    p.x = stuck ? std::vector<double>{1e-15, 1} : std::vector<double>{1e16, 0};
    p.y = stuck ? std::vector<double>{1, 0} : std::vector<double>{0.5, 0.5};
    p.z = {0, 0};
    p.reported = stuck ? 1 : 0;
    return p;
}

struct Case {
    const char* name;
    std::function<Lp()> make;
    const char* fails;  // "" passes
    bool row;
    int index;          // 0-based among rows (objective 0) or columns
};

const std::vector<Case>& cases() {
    static const std::vector<Case> table = {
        {"bm right", [] { return bm(1e10); }, "", false, 0},
        {"bm right, maximised", [] {
             Lp p = bm(1e10);
             for (double& c : p.c) c = -c;
             p.reported = -6, p.sense = -1;
             return p;
         }, "", false, 0},
        {"w28 right, multipliers 1e15", w28, "", false, 0},
        {"w28 multipliers rounded to 1e15 digits", [] {
             Lp p = w28();
             for (double* v : {&p.y[1], &p.y[2], &p.z[2], &p.z[4], &p.z[5], &p.z[6], &p.z[7]})
                 *v = std::round(*v / 1e13) * 1e13;
             // Stationarity itself is then off by the rounding.
             p.eps = 0.0;
             return p;
         }, "", false, 0},
        {"row broken by 2e-6 of its size", [] {
             Lp p = bm(1e10);
             p.x[1] -= 2e-6 * 5;
             p.reported = 6 - 2e-5;
             p.duals = false;
             return p;
         }, "row", true, 1},
        {"column 2.7e-15 under its bound at cost 1e15", [] {
             Lp p = w28();
             p.x[3] = -2.7e-15;
             p.reported = -2 - 2.7;
             return p;
         }, "bound cost", false, 3},
        {"multiplier of the wrong sign", [] {
             Lp p = bm(1e10);
             p.y[0] = -2;
             return p;
         }, "sign", true, 1},
        {"multiplier on a slack row", [] {
             Lp p = bm(1e10);
             p.y[1] = 0.5;
             return p;
         }, "slack", true, 2},
        {"duality gap", [] {
             Lp p = bm(1e10);
             p.z[0] = -1.5;
             return p;
         }, "duality gap", true, 0},
        {"non-integral value", [] {
             Lp p = bm(1e10);
             p.integer = {0, 1, 0};
             p.x = {3.5, 1.5, 0};
             p.reported = 6.5;
             p.duals = false;
             return p;
         }, "integer", false, 1},
        {"free column of tiny entries at its optimum", [] { return tiny_column(false); }, "", false, 0},
        {"free column of tiny entries held near 0 short of it", [] { return tiny_column(true); }, "residual", false,
         0},
        {"objective not the point's", [] {
             Lp p = bm(1e10);
             p.reported = 6 + 1e-6;
             return p;
         }, "objective", true, 0},
    };
    return table;
}

TEST(AnswerCheck, HandMadePointsInEveryUnit) {
    const double units[] = {1e-6, 1e-3, 1.0, 1e3, 1e6};
    for (const Case& c : cases())
        for (double u : units)
            for (int which = 0; which < 4; ++which) {
                // Columns, rows, objective in the unit, and all three at once.
                const double cu = which == 0 || which == 3 ? u : 1.0, ru = which == 1 || which == 3 ? u : 1.0,
                             ou = which == 2 || which == 3 ? u : 1.0;
                // Integrality belongs to the columns' own unit.
                if (!c.make().integer.empty() && cu != 1.0) continue;
                SCOPED_TRACE(std::string(c.name) + " units " + std::to_string(cu) + " " + std::to_string(ru) +
                             " " + std::to_string(ou));
                const AnswerCheck r = check_answer(model_of(in_units(c.make(), cu, ru, ou)));
                if (*c.fails == '\0') {
                    EXPECT_TRUE(r.ok) << answer_check_text(r);
                    continue;
                }
                ASSERT_FALSE(r.ok);
                EXPECT_EQ(r.what, c.fails) << answer_check_text(r);
                EXPECT_EQ(r.row, c.row);
                EXPECT_EQ(r.index, c.index);
            }
}

TEST(AnswerCheck, MessageNamesTheCheckTheRowOrColumnAndTheLimit) {
    Lp p = bm(1e10);
    p.z[0] = -1.5;
    const AnswerCheck gap = check_answer(model_of(p));
    // primal 6, dual 2 * 5 - 1.5 * 4 = 4: a gap of 2 on |objective| 6.
    EXPECT_NEAR(gap.value, 2.0 / 6.0, 1e-12);
    EXPECT_EQ(answer_check_text(gap), "duality gap 3.3e-01 of |obj| (limit 1e-08).");

    p = bm(1e10);
    p.x[0] = 4 + 1e-3;  // of the size 5.001 its row gives it
    p.duals = false;
    p.reported = 6 + 1e-3;
    AnswerModel m = model_of(p);
    EXPECT_EQ(answer_check_text(check_answer(m)), "col 1 out of bound by 1.0e-03, 2.0e-04 of its size (limit 1e-06).");
    m.colName = {"x1", "x2", "s"};
    EXPECT_EQ(answer_check_text(check_answer(m)), "col x1 out of bound by 1.0e-03, 2.0e-04 of its size (limit 1e-06).");

    // A row broken by 3 of its size 5 (its side).
    p = bm(1e10);
    p.x = {1, 1, 0};
    p.reported = 3;
    p.duals = false;
    m = model_of(p);
    m.rowName = {"obj", "R0", "R1"};
    m.colName = {"x1", "x2", "s"};
    const AnswerCheck row = check_answer(m);
    EXPECT_EQ(answer_check_text(row), "row R0 broken by 3.0e+00, 6.0e-01 of its size (limit 1e-06).");
    // The message fits beside its number in 80 characters, names of eight.
    m.rowName = {"objectiv", "ROWNAME8", "R1"};
    EXPECT_LE(answer_check_text(check_answer(m)).size(), 66u) << answer_check_text(check_answer(m));

    // A multiplier the output phase restored says so.
    p = bm(1e10);
    p.z[2] = -p.z[2];  // the penalty column's reduced cost on the wrong side
    m = model_of(p);
    m.colName = {"x1", "x2", "s"};
    m.restored = {0, 0, 1};
    const AnswerCheck sign = check_answer(m);
    ASSERT_EQ(sign.what, "sign");
    EXPECT_NE(answer_check_text(sign).find("col s (restored)"), std::string::npos) << answer_check_text(sign);
}

TEST(AnswerCheck, NanFails) {
    Lp p = bm(1e10);
    p.x[1] = std::nan("");
    p.duals = false;
    const AnswerCheck r = check_answer(model_of(p));
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.what, "row");
}

}  // namespace

namespace {

// Points as the result file prints them, against the model as written.
// Expected outcomes by exact arithmetic: a rounded integer breaking an
// equality by 1 (the right point of the same model passes), rows sized by
// their own terms alone (a big-M row's broken side, a binary rounded under
// a big-M row: the scaling's units of 1e9 and more play no part), a point drifted along a ray of
// zero cost off the optimum by 6.4e-4 (and one drifted as far but right,
// whose terms of 2.4e10 cancel to the optimum exactly).
struct Printed {
    const char* name;
    std::function<Lp()> make;
    const char* fails;                        // "" passes
    bool row;
    int index;
};

// min 2x + 2y; -1000003x + 7y = -54887246516157; x, y integer in [0, 1e10].
// Optimum 109815618 at (54887082, 20727).
Lp integer_equality(double x, double y) {
    Lp p;
    p.A = {{-1000003, 7}};
    p.c = {2, 2};
    p.rowLo = p.rowUp = {-54887246516157.0};
    p.colLo = {0, 0}, p.colUp = {1e10, 1e10};
    p.integer = {1, 1};
    p.x = {x, y};
    p.reported = 2 * x + 2 * y;
    p.duals = false;
    return p;
}

// min 2x0 + 5x1 + 35z0 + 29z1; x0 + x1 >= 14; x_j - M z_j <= 0; x0 <= 5,
// x1 <= 11; z binary.
Lp fixed_charge(double M, std::vector<double> x) {
    Lp p;
    p.A = {{1, 1, 0, 0}, {1, 0, -M, 0}, {0, 1, 0, -M}};
    p.c = {2, 5, 35, 29};
    p.rowLo = {14, -kInf, -kInf}, p.rowUp = {kInf, 0, 0};
    p.colLo = {0, 0, 0, 0}, p.colUp = {5, 11, 1, 1};
    p.integer = {0, 0, 1, 1};
    p.x = x;
    p.reported = 0;
    for (size_t j = 0; j < x.size(); ++j) p.reported += p.c[j] * x[j];
    p.duals = false;
    return p;
}

// min -12a + 8b; 3a - 2b <= 17; 2a <= 10; a, b free. Optimum -68 on the
// face 3a - 2b = 17, a <= 5, multipliers (-4, 0): (2, 3) is a ray of zero
// cost. The point (5 - 2t + e, -1 - 3t) has objective -68 - 12e.
Lp drifted(double t, double e) {
    Lp p;
    p.A = {{3, -2}, {2, 0}};
    p.c = {-12, 8};
    p.rowLo = {-kInf, -kInf}, p.rowUp = {17, 10};
    p.colLo = {-kInf, -kInf}, p.colUp = {kInf, kInf};
    p.x = {5 - 2 * t + e, -1 - 3 * t};
    p.y = {-4, 0}, p.z = {0, 0};
    p.reported = -68 - 12 * e;
    return p;
}

TEST(AnswerCheck, PrintedPointsAgainstTheModelAsWritten) {
    const Printed table[] = {
        {"rounded integer breaks its equality by 1", [] { return integer_equality(54888456, 196307030); },
         "row", true, 1},
        {"right integer point", [] { return integer_equality(54887082, 20727); }, "", false, 0},
        // Beyond 2^53 the row's sum is not exact: held to its size.
        {"integer row beyond 2^53", [] {
             Lp p = integer_equality(0, 0);
             p.A = {{1000000, 1}};
             p.rowLo = p.rowUp = {1e16 + 4};
             p.colUp = {1e11, 1e11};
             p.x = {1e10, 2};
             p.reported = 2 * 1e10 + 4;
             return p;
         }, "", false, 0},
        {"big-M row sized by its unit", [] { return fixed_charge(1e10, {0, 0, 0, 0}); },
         "row", true, 1},
        {"binary rounded under a big-M row", [] { return fixed_charge(1e9, {3, 11, 0, 1}); },
         "row", true, 2},
        {"right fixed charge", [] { return fixed_charge(1e12, {3, 11, 1, 1}); },
         "", false, 0},
        {"drifted point off the optimum", [] { return drifted(1.7e9, -5.33e-5); }, "duality gap", true, 0},
        {"drifted point on the optimal face", [] { return drifted(1e9, 0); }, "", false, 0},
        {"optimal vertex", [] { return drifted(0, 0); }, "", false, 0},
    };
    for (const Printed& c : table) {
        SCOPED_TRACE(c.name);
        const AnswerCheck r = check_answer(model_of(c.make()));
        if (*c.fails == '\0') {
            EXPECT_TRUE(r.ok) << answer_check_text(r);
            continue;
        }
        ASSERT_FALSE(r.ok);
        EXPECT_EQ(r.what, c.fails) << answer_check_text(r);
        EXPECT_EQ(r.row, c.row);
        EXPECT_EQ(r.index, c.index);
    }
}

}  // namespace

namespace {

// The residuals, each of the size of its own terms, against the stopping
// tolerance 1e-8, in every unit: a row short by 1e-7 of its size (inside
// the primal check's 1e-6) where its multiplier is zero, a column's stationarity broken by 1e-6 of its
// terms where neither a sign, a slack nor the gap shows it (the penalty
// column at zero: its reduced cost meets no bound distance); the same
// faults a hundred times smaller pass.
TEST(AnswerCheck, ResidualsOfTheirOwnTermsInEveryUnit) {
    const double R = 1e10;
    const struct {
        const char* name;
        double rowShort, stationarity;  // of the row's size, of the column's terms
        bool row;                       // the failing item (none when both small)
        int index;
    } cases[] = {
        {"row short", 1e-7, 0.0, true, 2},
        {"stationarity", 0.0, 1e-6, false, 2},
        {"both within", 1e-9, 1e-8 / 2, false, -1},
    };
    for (const auto& c : cases)
        for (double u : {1e-6, 1e-3, 1.0, 1e3, 1e6})
            for (int which = 0; which < 4; ++which) {
                const double cu = which == 0 || which == 3 ? u : 1.0, ru = which == 1 || which == 3 ? u : 1.0,
                             ou = which == 2 || which == 3 ? u : 1.0;
                SCOPED_TRACE(std::string(c.name) + " units " + std::to_string(cu) + " " + std::to_string(ru) +
                             " " + std::to_string(ou));
                Lp p = bm(R);
                // The row x1 - x2 >= -10, of size 5 at (4, 1) and without a
                // multiplier, moved to 3 + 5d: short by d of its size.
                p.rowLo[1] = 3.0 + 5.0 * c.rowShort;
                // The penalty column's reduced cost R - 2 off by a share of
                // its largest term R.
                p.z[2] -= c.stationarity * R;
                AnswerModel m = model_of(in_units(p, cu, ru, ou));
                const AnswerCheck r = check_answer(m);
                if (c.index < 0) {
                    EXPECT_TRUE(r.ok) << answer_check_text(r);
                    continue;
                }
                ASSERT_FALSE(r.ok);
                EXPECT_EQ(r.what, "residual") << answer_check_text(r);
                EXPECT_EQ(r.row, c.row);
                EXPECT_EQ(r.index, c.index);
                // Without the stopping tolerance the residuals are not checked.
                m.residualTolerance = 0.0;
                EXPECT_TRUE(check_answer(m).ok) << answer_check_text(check_answer(m));
            }
    Lp p = bm(R);
    p.z[2] -= 1e-6 * R;
    EXPECT_EQ(answer_check_text(check_answer(model_of(p))), "residual 1.0e-06 of its size at col 3 (limit 1e-08).");
}

}  // namespace

namespace {

// Semidefinite answers on the data as the model holds it.
//
// min -x1; -1e-8 x1 + 1e-16 x2 >= 0; -x2 >= -5e8 (a diagonal block): optimum
// -5 at (5, 5e8) (csdp), multipliers (1e8, 1e-8). The lists may leave the
// 1e-16 entry out; the check then has it aside, as the model holds it.
Lp diagonal_block(double x1, double x2) {
    Lp p;
    p.A = {{-1e-8, 1e-16}, {0, -1}};
    p.c = {-1, 0};
    p.rowLo = {0, -5e8}, p.rowUp = {kInf, kInf};
    p.colLo = {-kInf, -kInf}, p.colUp = {kInf, kInf};
    p.x = {x1, x2};
    p.y = {1e8, 1e-8}, p.z = {0, 0};
    p.reported = -x1;
    return p;
}

// The model with entry (row, col) left out of its rows as the lists leave
// it, and kept aside among the dropped entries.
AnswerModel entry_aside(const Lp& p, int row, int col) {
    AnswerModel m = model_of(p);
    for (size_t k = 0; k < m.terms.size(); ++k) {
        const AnswerModel::Term t = m.terms[k];
        if (t.row != row || t.col != col) continue;
        m.f[row] -= t.a * p.x[col];
        m.size[row] -= std::fabs(t.a * p.x[col]);
        m.terms.erase(m.terms.begin() + static_cast<std::ptrdiff_t>(k));
        m.dropped.push_back(t);
        break;
    }
    return m;
}

// min 20x over x free with the block [[5x - 3, 2x], [2x, 6x - 4]]
// positive semidefinite: its determinant 26x^2 - 38x + 12 vanishes at 6/13
// (where 5x - 3 < 0) and at 1, the optimum (by hand; csdp gives 20). The
// block's entries and the objective are in the unit s, the column in u.
AnswerModel one_block(double x, double s, double u) {
    AnswerModel m;
    m.x = {x / u};
    m.bl = {-kInf}, m.bu = {kInf}, m.kvar = {4};
    m.objective = 0;
    m.reported = 20 * x * s;
    m.checkObjective = true;
    m.gradient = {20 * s * u};
    m.f = {20 * x * s, 0.0};
    m.size = {std::fabs(20 * x * s), 0.0};
    m.kfun = {-1, 4};
    m.cl = {0, 0}, m.cu = {0, 0};
    m.rowName = {"obj", "M[1]"};
    m.primalTolerance = kAnswerSemidefiniteTolerance;
    AnswerModel::Block b;
    b.row = 1, b.order = 2;
    b.entries = {{-1, 0, 0, -3 * s}, {-1, 1, 1, -4 * s}, {0, 0, 0, 5 * s * u}, {0, 1, 0, 2 * s * u},
                 {0, 1, 1, 6 * s * u}};
    m.blocks = {b};
    return m;
}

// [[x1 - x2, 0], [0, 1]] with x1 = 1e12 and x2 - x1 = d: least eigenvalue -d
// beside terms of 1e12.
AnswerModel cancelling_block(double d) {
    AnswerModel m = one_block(1, 1, 1);
    m.x = {1e12, 1e12 + d};
    m.bl = {-kInf, -kInf}, m.bu = {kInf, kInf}, m.kvar = {4, 4};
    m.gradient = {0, 0};
    m.f[0] = 0, m.size[0] = 0, m.reported = 0;
    m.blocks[0].entries = {{0, 0, 0, 1}, {1, 0, 0, -1}, {-1, 1, 1, 1}};
    return m;
}

TEST(AnswerCheck, SemidefiniteAnswersOnTheDataAsHeld) {
    const struct {
        const char* name;
        std::function<AnswerModel()> make;
        const char* fails;  // "" passes
        int row;
    } table[] = {
        {"right answer, the small entry in the lists", [] { return model_of(diagonal_block(5, 5e8)); }, "", 0},
        {"right answer, the small entry kept aside", [] { return entry_aside(diagonal_block(5, 5e8), 1, 1); },
         "", 0},
        // A point the lists' rows hold (x1 = 0, optimal there) that breaks
        // the row with its entry by all of its size.
        {"dropped entry breaks the printed point", [] {
             Lp p = diagonal_block(0, -1e8);
             p.y = {1e8, 0};
             return entry_aside(p, 1, 1);
         }, "row", 1},
        {"dropped entry breaks the printed point, maximised", [] {
             Lp p = diagonal_block(0, -1e8);
             p.c = {1, 0}, p.sense = -1, p.reported = 0;
             p.duals = false;
             return entry_aside(p, 1, 1);
         }, "row", 1},
        {"block at its optimum (singular)", [] { return one_block(1, 1, 1); }, "", 0},
        {"block at its optimum, entries 1e6, column 1e-6", [] { return one_block(1, 1e6, 1e-6); }, "", 0},
        {"block at its optimum, entries 1e-6, column 1e6", [] { return one_block(1, 1e-6, 1e6); }, "", 0},
        {"block inside", [] { return one_block(2, 1, 1); }, "", 0},
        {"block short of its optimum by 1e-6", [] { return one_block(1 - 1e-6, 1, 1); }, "block", 1},
        {"block short of its optimum, entries 1e6, column 1e-6", [] { return one_block(1 - 1e-6, 1e6, 1e-6); },
         "block", 1},
        {"block at the other root", [] { return one_block(6.0 / 13.0, 1, 1); }, "block", 1},
        {"terms of 1e12 cancelling to an ulp", [] { return cancelling_block(std::ldexp(1.0, -12)); }, "", 0},
        {"terms of 1e12 cancelling to -1e4", [] { return cancelling_block(1e4); }, "block", 1},
        {"block of a NaN", [] { return one_block(std::nan(""), 1, 1); }, "block", 1},
    };
    for (const auto& c : table) {
        SCOPED_TRACE(c.name);
        const AnswerCheck r = check_answer(c.make());
        if (*c.fails == '\0') {
            EXPECT_TRUE(r.ok) << answer_check_text(r);
            continue;
        }
        ASSERT_FALSE(r.ok);
        EXPECT_EQ(r.what, c.fails) << answer_check_text(r);
        EXPECT_TRUE(r.row);
        EXPECT_EQ(r.index, c.row);
    }
    // The message names the block and the limit: at x = 1 - 1e-6 the least
    // eigenvalue is (a + c) / 2 - sqrt(((a - c) / 2)^2 + b^2) with a = 2 - 5e-6,
    // b = 2 - 2e-6, c = 2 - 6e-6: about -3.5e-6, of the norm
    // sqrt(8^2 + 2 * 2^2 + 10^2) of the block's terms.
    const AnswerCheck r = check_answer(one_block(1 - 1e-6, 1, 1));
    EXPECT_EQ(answer_check_text(r), "block M[1] eigenvalue -3.5e-06, 2.7e-07 of its size (limit 1e-09).");
}

// min t + 2s with t I - A positive semidefinite, A = [[2, 1, 0], [1, 3, 1],
// [0, 1, 2]] (eigenvalues 1, 2 and 4), and [[s, 1], [1, t]] positive
// semidefinite: optimum 4.5 at t = 4, s = 1/4 (csdp 4.5000000). By hand, the
// dual matrices are Z1 = 7/8 v v' for A's eigenvector v = (1, 2, 1) / sqrt(6)
// of eigenvalue 4 and Z2 = [[2, -1/2], [-1/2, 1/8]]: trace Z1 + (Z2)22 = 1
// and (Z2)11 = 2 are the costs, <A, Z1> - 2 (Z2)12 = 7/2 + 1 = 4.5 is the
// dual objective, and each Z is complementary to its block at the optimum.
// Given in units: column j's value divided by u[j] (its entries and cost
// times u[j]), block k's entries times b[k], the objective times o (Z_k then
// times o / b[k]).
struct TwoBlocks {
    double t = 4, s = 0.25;
    std::vector<double> z1 = {7.0 / 48, 14.0 / 48, 7.0 / 48, 14.0 / 48, 28.0 / 48, 14.0 / 48, 7.0 / 48, 14.0 / 48,
                              7.0 / 48};
    std::vector<double> z2 = {2, -0.5, -0.5, 0.125};
    double o = 1;
    std::vector<double> u = {1, 1}, b = {1, 1};
};

AnswerModel two_blocks(const TwoBlocks& q) {
    const double t = q.t, s = q.s, o = q.o;
    const std::vector<double>&u = q.u, &b = q.b;
    AnswerModel m;
    m.x = {t / u[0], s / u[1]};
    m.bl = {-kInf, -kInf}, m.bu = {kInf, kInf}, m.kvar = {4, 4};
    m.objective = 0;
    m.reported = (t + 2 * s) * o;
    m.checkObjective = true;
    m.gradient = {o * u[0], 2 * o * u[1]};
    m.gradientSize = {o * u[0], 2 * o * u[1]};
    m.f = {m.reported, 0.0, 0.0};
    m.size = {(t + 2 * s) * o, 0.0, 0.0};
    m.kfun = {-1, 4, 4};
    m.cl = {0, 0, 0}, m.cu = {0, 0, 0};
    m.rowName = {"obj", "M[1]", "M[2]"};
    m.primalTolerance = kAnswerSemidefiniteTolerance;
    AnswerModel::Block b1, b2;
    b1.row = 1, b1.order = 3;
    b1.entries = {{0, 0, 0, b[0] * u[0]}, {0, 1, 1, b[0] * u[0]}, {0, 2, 2, b[0] * u[0]}, {-1, 0, 0, -2 * b[0]},
                  {-1, 1, 0, -b[0]},      {-1, 1, 1, -3 * b[0]},  {-1, 2, 1, -b[0]},      {-1, 2, 2, -2 * b[0]}};
    b2.row = 2, b2.order = 2;
    b2.entries = {{1, 0, 0, b[1] * u[1]}, {0, 1, 1, b[1] * u[0]}, {-1, 1, 0, b[1]}};
    for (double v : q.z1) b1.dual.push_back(v * o / b[0]);
    for (double v : q.z2) b2.dual.push_back(v * o / b[1]);
    m.blocks = {b1, b2};
    m.y = {0, 0, 0};
    m.z = {0, 0};
    m.residualTolerance = 1e-8;
    return m;
}

TEST(AnswerCheck, SemidefiniteGapByTheBlocksDualMatrices) {
    // The units: objective 1e-6, blocks 1e6 and 1e-3, columns 1e4 and 1e-5.
    const auto units = [](TwoBlocks q) {
        q.o = 1e-6, q.b = {1e6, 1e-3}, q.u = {1e4, 1e-5};
        return q;
    };
    TwoBlocks loose;  // feasible, 4.5e-5 above the optimum: 1e-5 of it
    loose.t = 4 + 4.5e-5;
    TwoBlocks near;  // 4e-7 above: 8.9e-8 of it, within what the methods stop by
    near.t = 4 + 4e-7;
    TwoBlocks indefinite;  // (Z2)12 = -0.6: det Z2 = 0.25 - 0.36 < 0
    indefinite.z2 = {2, -0.6, -0.6, 0.125};
    TwoBlocks stationary;  // Z1 one tenth larger: t's equation off by 0.0875
    for (double& v : stationary.z1) v *= 1.1;
    const struct {
        const char* name;
        TwoBlocks q;
        const char* fails;  // "" passes
        int index;
    } table[] = {
        {"at the optimum", TwoBlocks(), "", 0},
        {"at the optimum, in units", units(TwoBlocks()), "", 0},
        {"8.9e-8 of the optimum above it", near, "", 0},
        {"8.9e-8 of the optimum above it, in units", units(near), "", 0},
        {"1e-5 of the optimum above it", loose, "duality gap", 0},
        {"1e-5 of the optimum above it, in units", units(loose), "duality gap", 0},
        {"a dual matrix not semidefinite", indefinite, "sign", 2},
        {"a dual matrix not semidefinite, in units", units(indefinite), "sign", 2},
        {"a dual matrix too large for its column's equation", stationary, "duality gap", 0},
    };
    for (const auto& c : table) {
        SCOPED_TRACE(c.name);
        const AnswerCheck r = check_answer(two_blocks(c.q));
        if (*c.fails == '\0') {
            EXPECT_TRUE(r.ok) << answer_check_text(r);
            continue;
        }
        ASSERT_FALSE(r.ok);
        EXPECT_EQ(r.what, c.fails) << answer_check_text(r);
        EXPECT_EQ(r.index, c.index) << answer_check_text(r);
    }
    // The gap of the loose answer: 4.5e-5 of the objective's 4.500045.
    EXPECT_EQ(answer_check_text(check_answer(two_blocks(loose))), "duality gap 1.0e-05 of |obj| (limit 1e-06).");
}

}  // namespace
