// Answers reported optimal are right, whatever the units of the data and
// however large the penalty costs: LPs and a QP with penalty columns (costs
// 1e8..1e15), and afiro with its columns rescaled, under every method an LP
// or QP may take. Each run ends OPTIMAL at the optimum (1e-8 relative) or
// NON_OPTIMAL with the answer check's message, never OPTIMAL off; the
// simplex and the active-set method end OPTIMAL and right on all.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "support/test_support.h"
#include "tools/mps_read.h"

namespace {


constexpr double kInf = std::numeric_limits<double>::infinity();

struct Known {
    const char* name;
    mpsread::Problem problem;
    double optimum;  // by hand (the peers agree)
    bool quadratic;
};

mpsread::Problem lp(const std::vector<std::string>& cols, const std::vector<double>& cost,
                    const std::vector<std::vector<double>>& A, const std::vector<char>& type,
                    const std::vector<double>& rhs) {
    mpsread::Problem p;
    p.name = "hand";
    p.objName = "obj";
    p.colNames = cols;
    p.cost = cost;
    p.colLower.assign(cols.size(), 0.0);
    p.colUpper.assign(cols.size(), kInf);
    p.isInteger.assign(cols.size(), 0);
    for (size_t i = 0; i < A.size(); ++i) {
        p.rowNames.push_back("R" + std::to_string(i));
        p.rowType.push_back(type[i]);
        p.rowLower.push_back(type[i] == 'L' ? -kInf : rhs[i]);
        p.rowUpper.push_back(type[i] == 'G' ? kInf : rhs[i]);
        for (size_t j = 0; j < cols.size(); ++j)
            if (A[i][j] != 0.0) p.A.push_back({static_cast<int>(i), static_cast<int>(j), A[i][j]});
    }
    return p;
}

// min -2x0 + 2x1 + x2 + 1e15 (n0 + p1 + n1 + p2 + n2); x0 + x2 - n0 <= 2;
// 2x0 + 3x1 - 2x2 + p1 - n1 = 7; 2x1 + p2 - n2 = 2; x2 <= 3. Optimum -2 at
// (2, 1, 0), a degenerate vertex.
Known w28() {
    const double R = 1e15;
    Known k{"w28", lp({"x0", "x1", "x2", "n0", "p1", "n1", "p2", "n2"}, {-2, 2, 1, R, R, R, R, R},
                      {{1, 0, 1, -1, 0, 0, 0, 0}, {2, 3, -2, 0, 1, -1, 0, 0}, {0, 2, 0, 0, 0, 0, 1, -1}},
                      {'L', 'E', 'E'}, {2, 7, 2}),
            -2.0, false};
    k.problem.colUpper[2] = 3;
    return k;
}

// min x1 + 2x2 + R s; x1 + x2 + s >= 5; x1 <= 4; x2 <= 3. Optimum 6.
Known bm(double R, const char* name) {
    Known k{name, lp({"x1", "x2", "s"}, {1, 2, R}, {{1, 1, 1}}, {'G'}, {5}), 6.0, false};
    k.problem.colUpper[0] = 4, k.problem.colUpper[1] = 3;
    return k;
}

// min x0^2 + x1^2 - 4x0 - 6x1 + 1e11 (p0 + n0 + p1); x0 + x1 + p0 - n0 = 3;
// x0 - x1 - p1 <= 5. Optimum -11 at (1, 2), multipliers -2 and 0.
Known qp() {
    const double R = 1e11;
    Known k{"qp", lp({"x0", "x1", "p0", "n0", "p1"}, {-4, -6, R, R, R}, {{1, 1, 1, -1, 0}, {1, -1, 0, 0, -1}},
                     {'E', 'L'}, {3, 5}),
            -11.0, true};
    k.problem.Q = {{0, 0, 2.0}, {1, 1, 2.0}};
    return k;
}

// Every column's value divided by u, every row multiplied by r, the
// objective by o.
mpsread::Problem in_units(mpsread::Problem p, double u, double r, double o) {
    for (auto& t : p.A) t.value *= u * r;
    for (auto& t : p.Q) t.value *= u * u * o;
    for (double& c : p.cost) c *= u * o;
    for (double& b : p.colLower) b /= u;
    for (double& b : p.colUpper) b /= u;
    for (double& b : p.rowLower) b *= r;
    for (double& b : p.rowUpper) b *= r;
    p.objConstant *= o;
    return p;
}

struct Outcome {
    int status = -1;
    std::string word, method, out;
    double value = std::nan("");
    double residual = std::nan("");  // NaN: no residual line
    int iterations = -1;
};

Outcome solve(const mpsread::Problem& p, const std::string& prm) {
    const testsupport::ProgramRun r =
        testsupport::run_program_with(GENLP_BIN, "m.dat", prm, "genlp.sol", [&p](const std::string& path) {
            std::string error;
            const bool ok = mpsread::write_data_file(p, path, "hand", &error);
            EXPECT_TRUE(ok) << error;
            return ok;
        });
    Outcome o;
    o.status = r.run.status;
    o.out = r.run.out;
    const testsupport::SolRead sol = testsupport::read_sol(r.sol, [&o](const std::string& key, std::istream& w) {
        if (key == "METHOD") w >> o.method;
        if (key == "RESIDUAL") w >> o.residual;
        if (key == "ITERATION_COUNT") w >> o.iterations;
    });
    o.word = sol.word;
    o.value = sol.value;
    return o;
}

struct Method {
    const char* name;
    const char* prm;
    bool exact;      // ends OPTIMAL and right on every problem
    bool quadratic;  // takes QPs
};

const Method kMethods[] = {
    {"simplex", "meth: simplex\n", true, false},
    {"asqp", "meth: asqp\n", true, true},
    {"higher", "meth: higher\n", false, false},
    {"higher with crossover", "meth: higher\ncross: on\n", false, false},
    {"default", "", false, true},
};

// OPTIMAL at the optimum, or (only where the method need not be exact)
// NON_OPTIMAL with a numbered message: the answer check's, or the method's
// own end short of an answer.
void expect_right_or_refused(const Outcome& o, double optimum, bool exact) {
    if (o.word == "OPTIMAL") {
        EXPECT_EQ(o.status, 0) << o.out;
        EXPECT_NEAR(o.value, optimum, 1e-8 * std::fabs(optimum)) << o.out;
        // No optimum with a residual above the stopping tolerance (1e-8).
        if (!std::isnan(o.residual)) {
            EXPECT_LE(o.residual, 1e-8) << o.out;
        }
        return;
    }
    EXPECT_FALSE(exact) << o.word << "\n" << o.out;
    EXPECT_EQ(o.word, "NON_OPTIMAL");
    EXPECT_EQ(o.status, 1);
    EXPECT_NE(o.out.find("<<KELVO "), std::string::npos) << o.out;
}

TEST(GenlpAnswers, PenaltyColumnsInEveryUnitUnderEveryMethod) {
    const Known problems[] = {w28(), bm(1e8, "bm 1e8"), bm(1e10, "bm 1e10"), bm(1e12, "bm 1e12"), qp()};
    // Columns, rows and objective in units of their own.
    const double units[][3] = {{1, 1, 1}, {1e-6, 1e6, 1e-3}, {1e6, 1e-6, 1e6}};
    for (const Known& k : problems)
        for (const Method& m : kMethods) {
            if (k.quadratic && !m.quadratic) continue;
            for (const auto& u : units) {
                SCOPED_TRACE(std::string(k.name) + " by " + m.name + " in units " + std::to_string(u[0]) + " " +
                             std::to_string(u[1]) + " " + std::to_string(u[2]));
                const Outcome o = solve(in_units(k.problem, u[0], u[1], u[2]), m.prm);
                expect_right_or_refused(o, k.optimum * u[2], m.exact);
            }
        }
}

// The automatic choice for an LP goes on with crossover where its
// interior-point run fails the check or stalls (bm's penalty column keeps
// the gap open at its last digits): bm ends OPTIMAL 6 at the vertex. A
// stall is found by the stall watch, long before the iteration limit (150):
// the interior point alone ends with message 134, the automatic choice's
// crossover starts from there.
TEST(GenlpAnswers, AutomaticChoiceGoesOnWithCrossover) {
    for (double R : {1e8, 1e10, 1e12}) {
        SCOPED_TRACE(R);
        const Outcome higher = solve(bm(R, "bm").problem, "meth: higher\n");
        const Outcome automatic = solve(bm(R, "bm").problem, "");
        EXPECT_EQ(automatic.word, "OPTIMAL") << automatic.out;
        EXPECT_EQ(automatic.status, 0);
        EXPECT_NEAR(automatic.value, 6.0, 6e-8) << automatic.out;
        EXPECT_LT(automatic.iterations, 150) << automatic.out;
        if (higher.word != "OPTIMAL") {
            EXPECT_EQ(automatic.method, "HIGHER_ORDER_WITH_CROSSOVER");
            EXPECT_EQ(higher.status, 1);
            EXPECT_NE(higher.out.find("<<KELVO 134>> IPM stalled (no progress in 20 iterations)."),
                      std::string::npos)
                << higher.out;
            EXPECT_LT(higher.iterations, 150) << higher.out;
        }
    }
}

// afiro with every column rescaled (A_j and c_j times 1e6, bounds / 1e6)
// by the automatic choice: OPTIMAL at the set's optimum.
TEST(GenlpAnswers, RescaledAfiroByTheAutomaticChoice) {
    mpsread::Problem p;
    std::string error;
    ASSERT_TRUE(mpsread::read_mps(std::string(KELVO_TEST_DATA_DIR) + "/bench/netlib/afiro.mps.gz", p, &error))
        << error;
    const Outcome o = solve(in_units(p, 1e6, 1, 1), "");
    EXPECT_EQ(o.word, "OPTIMAL") << o.out;
    EXPECT_EQ(o.status, 0);
    EXPECT_NEAR(o.value, -464.7531429, 1e-8 * 464.7531429) << o.out;
}

// Coefficients below the machine epsilon whose terms are as large as any
// other of their row are kept: min x2 with x2 - 1e-16 x1 >= 0, x1 fixed at
// 1e14 (0.01; with x2 integer 1), and min x1 + x2 with a x1 + a x2 >= 1e-10
// (1e-10 / a). They once vanished from the rows, leaving OPTIMAL 0.
TEST(GenlpAnswers, TinyCoefficientsWithLargeTermsAreKept) {
    struct Case {
        const char* name;
        Known known;
        bool integer;
    };
    std::vector<Case> cases;
    for (bool integer : {false, true}) {
        Known k{"fixed 1e14", lp({"x1", "x2"}, {0, 1}, {{-1e-16, 1}}, {'G'}, {0}), integer ? 1.0 : 0.01, false};
        k.problem.colLower[0] = k.problem.colUpper[0] = 1e14;
        k.problem.isInteger[1] = integer ? 1 : 0;
        cases.push_back({integer ? "fixed 1e14, x2 integer" : "fixed 1e14", k, integer});
    }
    for (double a : {1e-16, 2e-16, 5e-16})
        cases.push_back({"row of tiny entries",
                         Known{"tiny", lp({"x1", "x2"}, {1, 1}, {{a, a}}, {'G'}, {1e-10}), 1e-10 / a, false}, false});
    for (const Case& c : cases)
        for (const Method& m : kMethods) {
            if (c.integer && std::string(m.name) != "simplex" && std::string(m.name) != "default") continue;
            SCOPED_TRACE(std::string(c.name) + " (" + std::to_string(c.known.optimum) + ") by " + m.name);
            const Outcome o = solve(c.known.problem, m.prm);
            expect_right_or_refused(o, c.known.optimum, m.exact);
        }
}

}  // namespace
