// The phase pipeline on engines built from small tapes: objective
// rescaling, squares of even powers, objective substitution, eliminations,
// products into divisions and the switches that hold the rule loops back.
#include <cmath>
#include <vector>

#include "tape_fixture.h"

namespace {

struct PhaseTest : BuildTest {
    // Sum row x + y <= 1 over columns 0 and 1 (keeps both in use).
    void linkRow(int r, int a, int b) {
        entry(r, a, 1.0), entry(r, b, 1.0);
        // Row r reads a + b - s = 0, and the upper bound 1 of the new slack s makes it a + b <= 1.
        // The slack takes the next column index, so the model's own columns must be added first.
        entry(r, column(3, 0.0, 1.0, 1), -1.0);
        rhs(r, 0.0);
    }
    // Returns the coefficients sorted, so a test does not depend on the order in which the phases
    // leave the terms. The node must be a sum, so check its opcode first.
    std::vector<double> sumCoefs(const GlobalNodeEngine& e, int node) {
        int n = 0;
        const int* o = nullptr;
        const double* c = nullptr;
        e.sumTermsOf(node, n, o, c);
        std::vector<double> v(c, c + n);
        std::sort(v.begin(), v.end());
        return v;
    }
};

// Both cases share the largest coefficient 40, so the smaller one decides. With 12 the sum is
// divided by 40, giving 0.3 and 1, and objRowScale_ keeps the factor 40; with 9.5 nothing changes
// and the scale stays 1.
TEST_F(PhaseTest, ObjectiveRescaling) {
    struct Case {
        double a, b;
        std::vector<double> coefs;
        double scale;
    } cases[] = {{12.0, 40.0, {0.3, 1.0}, 40.0}, {9.5, 40.0, {9.5, 40.0}, 1.0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.a);
        // Several models are built within one test, so columns, matrix entries, counters and tape
        // are emptied by hand. Otherwise the new columns would not start at index 0 and gsScFx
        // would still include the earlier case.
        TearDown();
        sx.boundType_.count = sx.lower_.count = sx.upper_.count = 0;
        sx.colKind_.count = sx.cost_.count = 0;
        rows.count = cols.count = vals.count = 0;
        mip.varCode_.count = 0;
        reset_global_stats_for_test();
        tape = Tape{};
        tape.nv = 2, tape.n = 2, tape.m = 1;
        column(1, 0.0, 1.0, 0, c.a), column(1, 0.0, 1.0, 0, c.b);
        linkRow(0, 0, 1);
        // rowF[0] belongs to the objective and rowF[r + 1] to matrix row r; -1 means no nonlinear
        // part. The objective here comes from the column costs alone.
        tape.rowF = {-1, -1};
        GlobalNodeEngine& e = buildAndPhases();
        ASSERT_FALSE(e.isInfeasible());
        const int r = e.rowNode_[0];
        ASSERT_GE(r, 0);
        ASSERT_EQ(e.opcode_[r], 4);
        const std::vector<double> got = sumCoefs(e, r);
        ASSERT_EQ(got.size(), 2u);
        EXPECT_NEAR(got[0], c.coefs[0], 1e-12);
        EXPECT_NEAR(got[1], c.coefs[1], 1e-12);
        EXPECT_DOUBLE_EQ(e.objRowScale_, c.scale);
        EXPECT_EQ(global_stat(gsScFx), c.scale == 1.0 ? 0 : 1);
    }
}

// 3x^4 is rewritten as 3(x^2)^2 and counted once in gsPdH. An exponent of 2 is a square already,
// and a negative coefficient leaves the power as it is, so both of those cases must count 0.
TEST_F(PhaseTest, EvenPowersOfTheObjectiveBecomeSquares) {
    struct Case {
        double coef, exponent;
        long long pdH;
    } cases[] = {{3.0, 4.0, 1}, {3.0, 2.0, 0}, {-3.0, 4.0, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.coef * c.exponent);
        TearDown();
        sx.boundType_.count = sx.lower_.count = sx.upper_.count = 0;
        sx.colKind_.count = sx.cost_.count = 0;
        rows.count = cols.count = vals.count = 0;
        mip.varCode_.count = 0;
        reset_global_stats_for_test();
        tape = Tape{};
        tape.nv = 2, tape.n = 2, tape.m = 1;
        column(1, -1.0, 2.0), column(1, -1.0, 2.0);
        linkRow(0, 0, 1);
        const int pw = tape.node(19, {0, tape.C(c.exponent)});
        const int q = tape.node(7, {0, 1});
        tape.rowF = {tape.node(4, {pw, q}, {c.coef, 1.0}), -1};
        prm.mksqMode_ = 1;
        GlobalNodeEngine& e = buildAndPhases();
        ASSERT_FALSE(e.isInfeasible());
        EXPECT_EQ(global_stat(gsPdH), c.pdH);
        if (c.pdH) {
            // The term is now a square of a square.
            bool found = false;
            for (int v = 0; v < e.opcode_.count; ++v) {
                // opSlot_ serves as an index below, so nodes without a slot must be skipped first,
                // along with those marked -8 in nodeCol_.
                if (e.opcode_[v] != 2 || e.opSlot_[v] < 0 || e.nodeCol_[v] == -8) continue;
                const int s = e.opSlot_[v], x = e.unArg_[s];
                if (e.unIntParam_[s] == 2 && x >= 0 && e.opcode_[x] == 2 &&
                    e.unIntParam_[e.opSlot_[x]] == 2)
                    found = true;
            }
            EXPECT_TRUE(found);
        }
    }
}

// exp(z) as the objective: the row moves down to z; objNode_ keeps exp.
// With modiMode_ 0, or with a junction in the model and juncMode_ 0, the
// rule loop stays shut.
TEST_F(PhaseTest, ObjectiveMovesDownThroughExp) {
    struct Case {
        bool junction;
        int juncMode, modiMode;
        long long fsub;
    } cases[] = {{false, 0, 1, 1}, {false, 0, 0, 0}, {true, 0, 1, 0}, {true, 1, 1, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.junction * 100 + c.juncMode * 10 + c.modiMode);
        prm.modiMode_ = c.modiMode;
        TearDown();
        sx.boundType_.count = sx.lower_.count = sx.upper_.count = 0;
        sx.colKind_.count = sx.cost_.count = 0;
        rows.count = cols.count = vals.count = 0;
        mip.varCode_.count = 0;
        reset_global_stats_for_test();
        tape = Tape{};
        tape.nv = 3, tape.n = 3, tape.m = 2;
        column(1, 0.0, 1.0), column(1, 0.0, 1.0), column(1, -1.0, 1.0);
        linkRow(0, 0, 1);
        // The z of the heading is column 0. Column 2 appears in the junction alone.
        const int ez = tape.node(12, {0});
        int j = -1;
        if (c.junction) j = tape.node(59, {2, 0, 1});
        tape.rowF = {ez, -1, j};
        if (!c.junction) {
            tape.m = 1;
            tape.rowF = {ez, -1};
        } else {
            // Row 1 ties the junction to a new column with bounds 0.5 and 5, so its value must lie
            // in that range.
            entry(1, column(1, 0.5, 5.0, 1), -1.0);
            rhs(1, 0.0);
        }
        prm.juncMode_ = c.juncMode;
        GlobalNodeEngine& e = buildAndPhases();
        ASSERT_FALSE(e.isInfeasible());
        EXPECT_EQ(global_stat(gsFsub), c.fsub);
        if (c.fsub) {
            EXPECT_EQ(e.rowNode_[0], 0);  // the variable z
            EXPECT_EQ(e.objRowScale_, 1.0);
            ASSERT_GE(e.objNode_, 0);
            EXPECT_EQ(e.opcode_[e.objNode_], 12);
        }
    }
}

// A free variable of one equality of three terms that reaches the
// objective only through that row goes with the row.
TEST_F(PhaseTest, FreeVariableOfAThreeTermEquality) {
    for (int modi : {1}) {
        TearDown();
        sx.boundType_.count = sx.lower_.count = sx.upper_.count = 0;
        sx.colKind_.count = sx.cost_.count = 0;
        rows.count = cols.count = vals.count = 0;
        mip.varCode_.count = 0;
        reset_global_stats_for_test();
        tape = Tape{};
        tape.nv = 3, tape.n = 3, tape.m = 1;
        column(4, 0.0, 0.0), column(1, 0.0, 1.0), column(1, 0.0, 1.0);
        // Row 0 is x0 + 2 x1 + 3 x2 = 1, so x0 can be replaced by 1 - 2 x1 - 3 x2, which turns the
        // objective x1 x2 + x0 into x1 x2 - 2 x1 - 3 x2 + 1.
        entry(0, 0, 1.0), entry(0, 1, 2.0), entry(0, 2, 3.0);
        rhs(0, 1.0);
        const int p = tape.node(7, {1, 2});
        tape.rowF = {tape.node(4, {p, 0}), -1};
        prm.modiMode_ = modi;
        GlobalNodeEngine& e = buildAndPhases();
        ASSERT_FALSE(e.isInfeasible());
        int equalityRows = 0;
        // Starts at 1 because entry 0 is the objective. A sum whose bound class is fixed is an
        // equality that survived the elimination.
        for (int r = 1; r < e.rowNode_.count; ++r) {
            const int v = e.rowNode_[r];
            if (v >= 0 && e.opcode_[v] == 4 && bound_class.fixed[e.boundClass_[v]]) ++equalityRows;
        }
        EXPECT_NE(e.opcode_[0], 1);
        EXPECT_EQ(equalityRows, 0);
    }
}

// x * y^-2 becomes x / y^2.
TEST_F(PhaseTest, ProductWithANegativePowerBecomesADivision) {
    tape.nv = 2, tape.n = 2, tape.m = 1;
    column(1, 1.0, 2.0), column(1, 1.0, 2.0);
    linkRow(0, 0, 1);
    const int inv = tape.node(19, {1, tape.C(-2.0)});
    tape.rowF = {tape.node(7, {0, inv}), -1};
    // x and y are at least 1, so their sum is at least 2 and the limit 1 from linkRow cannot hold.
    // Its entries are dropped and the row is written again with a slack up to 3; the right side 0
    // stays.
    rows.count = cols.count = vals.count = 0;
    entry(0, 0, 1.0), entry(0, 1, 1.0);
    entry(0, column(3, 0.0, 3.0, 1), -1.0);
    GlobalNodeEngine& e = buildAndPhases();
    ASSERT_FALSE(e.isInfeasible());
    bool division = false;
    for (int v = 0; v < e.opcode_.count; ++v) {
        if (e.opcode_[v] != 6 || e.opSlot_[v] < 0 || e.nodeCol_[v] == -8) continue;
        int num = -1, den = -1;
        e.divisionPair(v, num, den);
        // Numerator 0 is x, and the denominator must be the power 2 of node 1, which is y. den is
        // tested before it serves as an index.
        if (num == 0 && den >= 0 && e.opcode_[den] == 2 && e.unIntParam_[e.opSlot_[den]] == 2 &&
            e.unArg_[e.opSlot_[den]] == 1)
            division = true;
    }
    EXPECT_TRUE(division);
}

}  // namespace
