// Starting bases (crash, crossover with its push phase, artificial repair)
// and the clean-up operations after optimality.
#include <gtest/gtest.h>

#include <vector>

#include "sx_lp_harness.h"

namespace {

using sxlp::kInf;
using sxlp::Lp;

Lp make_lp(const std::vector<std::vector<double>>& A, const std::vector<double>& rl,
           const std::vector<double>& ru, const std::vector<double>& c,
           const std::vector<double>& cl, const std::vector<double>& cu) {
    Lp lp;
    lp.m = static_cast<int>(A.size());
    lp.n = static_cast<int>(c.size());
    lp.cost = c;
    lp.colLower = cl;
    lp.colUpper = cu;
    lp.rowLower = rl;
    lp.rowUpper = ru;
    for (int i = 0; i < lp.m; ++i)
        for (int j = 0; j < lp.n; ++j)
            if (A[i][j] != 0.0) lp.A.push_back({i, j, A[i][j]});
    return lp;
}

void prepare(sxlp::Harness& h) {
    h.a.clearBasis();
    h.a.initRowFlags();
    h.a.setupRowCopy();
    h.a.beginSolve();
    h.a.updateGradient();
}

std::vector<int> basics(const SxAD& a) { return std::vector<int>(a.head_.data, a.head_.data + a.nBasic_); }

TEST(CrashBasis, TriangularAndClassifiedInColumnOrder) {
    // Row 0 (an inequality, slack column 5) holds x0, x1, x4; rows 1 and 2
    // are equalities over x1, x2 and x2, x3.
    sxlp::Harness h;
    h.load(make_lp({{1, 1, 0, 0, 1}, {0, 1, 1, 0, 0}, {0, 0, 1, 1, 0}}, {-kInf, 1, 1}, {4, 1, 1},
                   {1, 1, 1, 1, 1}, {-kInf, -kInf, 0, 0, 0}, {5, kInf, 9, kInf, kInf}));
    prepare(h);
    SxColPattern rows;
    h.a.buildRowPattern(rows);
    h.a.crashBasis(rows);
    // x1 has an entry in row 0, which has its slack: never chosen for row 1.
    EXPECT_EQ(basics(h.a), (std::vector<int>{5, 2, 3}));
    EXPECT_EQ(h.a.nArtInBasis_, 0);
    // Nonbasic: at lower (x4), at upper (x0), free (x1).
    ASSERT_EQ(h.a.nNonbasic_, 3);
    EXPECT_EQ(h.a.head_[3], 4);
    EXPECT_EQ(h.a.head_[4], 0);
    EXPECT_EQ(h.a.head_[5], 1);
    EXPECT_EQ(h.a.nbStatus_[0], kNbLower);
    EXPECT_EQ(h.a.nbStatus_[1], kNbUpper);
    EXPECT_EQ(h.a.nbStatus_[2], kNbZero);
    EXPECT_TRUE(h.a.countersAgree());
    // A row left without a candidate gets its artificial.
    sxlp::Harness g;
    g.load(make_lp({{1, 1}, {1, 0}}, {-kInf, 2}, {4, 2}, {1, 1}, {0, 0}, {kInf, kInf}));
    prepare(g);
    g.a.buildRowPattern(rows);
    g.a.crashBasis(rows);
    EXPECT_EQ(g.a.colKind_[g.a.head_[1]], -1);
    EXPECT_EQ(g.a.nArtInBasis_, 1);
}

TEST(RepairArtificials, MarksTheRowWhoseArtificialAdmitsNoPivot) {
    sxlp::Harness h;
    h.load(make_lp({{1, 1}, {1, 1}}, {2, 2}, {2, 2}, {1, 2}, {0, 0}, {10, 10}));
    prepare(h);
    SxColPattern rows;
    h.a.buildRowPattern(rows);
    h.a.crashBasis(rows);
    h.a.setupNonbasicCopy();
    h.a.refactor();
    h.a.computeBasicValues();
    ASSERT_EQ(h.a.nArtInBasis_, 1);
    EXPECT_EQ(h.a.repairArtificials(), 1);
    EXPECT_EQ(h.a.rowFlag_[1], 1);
    ASSERT_EQ(h.a.basicFlag_.count, 2);
    EXPECT_EQ(h.a.basicFlag_[1], 1);
    // A row whose artificial (at zero) can be pivoted out loses it.
    sxlp::Harness g;
    g.load(make_lp({{1, 1}, {1, 0}}, {-kInf, 0}, {4, 0}, {1, 1}, {0, 0}, {kInf, kInf}));
    prepare(g);
    g.a.buildRowPattern(rows);
    g.a.crashBasis(rows);
    g.a.setupNonbasicCopy();
    g.a.refactor();
    g.a.computeBasicValues();
    EXPECT_EQ(g.a.repairArtificials(), 0);
    EXPECT_EQ(g.a.nArtInBasis_, 0);
    EXPECT_EQ(basics(g.a), (std::vector<int>{2, 0}));
    EXPECT_TRUE(g.a.countersAgree());
}

TEST(RepairArtificials, RoundingNoisePivotOnADependentRowMarksTheRow) {
    // Row 2 is row 0 plus row 1, summed in floating point; with entries near
    // 1e8 the one artificial left after the other repair pivot sees alphas of
    // rounding noise (about 2e-7, above the absolute pivot floor). Pivoting on
    // one would make the basis singular: the row must be marked instead.
    const double s = 1e9;
    const std::vector<double> r0 = {0.1 * s, 0.7 * s, 0.2 * s}, r1 = {0.13 * s, 0.9 * s, 0.6 * s};
    const std::vector<double> r2 = {r0[0] + r1[0], r0[1] + r1[1], r0[2] + r1[2]};
    sxlp::Harness h;
    h.load(make_lp({r0, r1, r2}, {0, 0, 0}, {0, 0, 0}, {1, 1, 1}, {0, 0, 0}, {kInf, kInf, kInf}));
    prepare(h);
    SxColPattern rows;
    h.a.buildRowPattern(rows);
    h.a.crashBasis(rows);
    h.a.setupNonbasicCopy();
    h.a.refactor();
    h.a.computeBasicValues();
    ASSERT_EQ(h.a.nArtInBasis_, 2);
    EXPECT_EQ(h.a.repairArtificials(), 1);
    EXPECT_EQ(h.a.rowFlag_[0] + h.a.rowFlag_[1] + h.a.rowFlag_[2], 1);
    EXPECT_EQ(h.a.nArtInBasis_, 1);
    EXPECT_TRUE(h.a.countersAgree());
    // Only x = 0 is feasible (the dependent rows' null direction has mixed signs).
    h.a.solveLoop(1);
    h.a.finishSolve(0);
    EXPECT_EQ(h.a.status_, 3);
    EXPECT_NEAR(h.objective(), 0.0, 1e-9);
    EXPECT_LE(h.maxViolation(), 1e-9);
}

// One inequality row x0 + x1 <= 10 (slack 2), x0 in [0, 4], x1 in [0, 10],
// no costs.
struct Cross {
    sxlp::Harness h;
    Cross() {
        h.load(make_lp({{1, 1}}, {-kInf}, {10}, {0, 0}, {0, 0}, {4, 10}));
        prepare(h);
    }
    void build(std::vector<int> hint, std::vector<double> x) {
        h.a.crossoverBasis(hint.data(), x.data());
        h.a.setupNonbasicCopy();
        h.a.refactor();
        h.a.computeBasicValues();
    }
};

TEST(CrossoverBasis, HintsAndPointDecideTheStatuses) {
    Cross c;
    // The slack's hint is nonzero: the row takes a structural column.
    c.build({0, 0, 1}, {1.0, 0.0, 1.0});
    EXPECT_NE(c.h.a.head_[0], 2);
    EXPECT_EQ(c.h.a.colKind_[c.h.a.head_[0]], 0);
    // A point exactly at a bound gives +-91, between bounds +-73.
    Cross d;
    d.build({0, 0, 0}, {4.0, 0.0, 4.0});
    EXPECT_EQ(d.h.a.head_[0], 2);
    EXPECT_EQ(d.h.a.nbStatus_[0], kNbLower);  // x1 = 0
    EXPECT_EQ(d.h.a.nbStatus_[1], kNbUpper);  // x0 = 4
    Cross e;
    e.build({0, 0, 0}, {1.0, 7.0, 8.0});
    EXPECT_EQ(e.h.a.nbStatus_[0], kNbPushLower);  // x0 nearer its lower bound
    EXPECT_EQ(e.h.a.nbStatus_[1], kNbPushUpper);  // x1 nearer its upper bound
    EXPECT_TRUE(e.h.a.countersAgree());
}

TEST(PushPhase, ShorterWayWithUpwardsOnTiesAndNoPushStatusLeft) {
    struct Row {
        double x0, x1, want0, want1;
    };
    const Row rows[] = {
        {1.0, 0.0, 0.0, 0.0},  // x0: down 1, up 3
        {2.0, 0.0, 4.0, 0.0},  // x0: 2 either way: upwards
        // x1 first: down 4, up 3 until the row's slack reaches 10 (x1 enters
        // the basis); then x0 up 1 to its bound.
        {3.0, 4.0, 4.0, 6.0},
    };
    for (const Row& r : rows) {
        Cross c;
        c.build({0, 0, 0}, {r.x0, r.x1, r.x0 + r.x1});
        c.h.a.pushPhase();
        EXPECT_EQ(c.h.a.status_, 4);
        EXPECT_EQ(c.h.a.nPushLower_ + c.h.a.nPushUpper_, 0);
        EXPECT_TRUE(c.h.a.countersAgree());
        c.h.a.computeBasicValues();
        SxVec<double> x;
        c.h.a.solution(x);
        EXPECT_NEAR(x[0], r.want0, 1e-12) << r.x0;
        EXPECT_NEAR(x[1], r.want1, 1e-12) << r.x0;
    }
}

TEST(DriveOut, NothingFixedInAnOptimalBasisGivesZero) {
    sxlp::Harness h;
    h.load(make_lp({{1, 2}, {3, 1}}, {-kInf, -kInf}, {4, 6}, {-1, -1}, {0, 0}, {kInf, kInf}));
    ASSERT_EQ(h.solve(), 3);
    const int iters = h.a.iterCount_;
    EXPECT_EQ(h.a.driveOutFixedBasics(), 0);
    EXPECT_EQ(h.a.status_, 3);
    EXPECT_EQ(h.a.iterCount_, iters);
}

TEST(DriveOut, FixedBasicPivotedOutKeepsTheOptimum) {
    // x2 fixed at 1 by a range row; x0 + x1 + x2 = 3 with costs favouring x0.
    sxlp::Harness h;
    h.load(make_lp({{1, 1, 1}, {0, 0, 1}}, {3, 1}, {3, 1}, {1, 2, 0}, {0, 0, 0}, {kInf, kInf, kInf}));
    ASSERT_EQ(h.solve(), 3);
    EXPECT_NEAR(h.objective(), 2.0, 1e-12);
    for (int k = 0; k < h.a.nBasic_; ++k) EXPECT_NE(h.a.colKind_[h.a.head_[k]], -1);
    EXPECT_TRUE(h.a.countersAgree());
}

TEST(PairRemovalRows, Modes0And2OnHandCases) {
    // Optimal basis of a problem with a duplicated row: the artificial of
    // the second row stays basic (marked redundant).
    sxlp::Harness h;
    h.load(make_lp({{1, 1}, {1, 1}, {1, 0}}, {2, 2, -kInf}, {2, 2, 5}, {1, 2}, {0, 0}, {10, 10}));
    prepare(h);
    SxColPattern rows;
    h.a.buildRowPattern(rows);
    h.a.crashBasis(rows);
    h.a.setupNonbasicCopy();
    h.a.refactor();
    h.a.computeBasicValues();
    ASSERT_EQ(h.a.repairArtificials(), 1);
    SxVec<int> list, result;
    h.a.collectFlaggedRows(list);
    ASSERT_EQ(list.count, 1);
    EXPECT_EQ(h.a.pairRemovalRows(list, result, 0), 1);
    EXPECT_EQ(h.a.colKind_[h.a.head_[result[0]]], -1);  // its own artificial
    // Row 0 listed: its only basic column x1 also has an entry in row 1, so
    // no column is row 0's alone; mode 0 then takes the single basic column.
    list.count = 0;
    list.push(0);
    h.a.pairRemovalRows(list, result, 0);
    EXPECT_GE(result[0], 0);
    EXPECT_EQ(h.a.colKind_[h.a.head_[result[0]]], 0);
    // Mode 2: row 0 has a nonbasic column with a position: it stays.
    EXPECT_EQ(h.a.pairRemovalRows(list, result, 2), 0);
    EXPECT_EQ(result[0], -9);
}

TEST(RemoveRows, StructuralPartnerComesBackAtItsBoundOrAtValue) {
    struct Row {
        double value;
        int code;
    };
    const Row rows[] = {{1e-11, kNbLower}, {0.5, kNbValued}, {3.0 - 1e-11, kNbUpper}};
    for (const Row& r : rows) {
        sxlp::Harness h;
        h.load(make_lp({{0, 1}, {1, 0}}, {-kInf, 0}, {4, 0}, {1, 1}, {0, 0}, {3, kInf}));
        prepare(h);
        SxColPattern pat;
        h.a.buildRowPattern(pat);
        h.a.crashBasis(pat);
        h.a.setupNonbasicCopy();
        h.a.refactor();
        h.a.computeBasicValues();
        ASSERT_EQ(h.a.head_[1], 0);  // row 1 holds x0
        h.a.value_[1] = r.value;
        SxVec<int> list, result;
        list.push(1);
        result.push(1);
        h.a.removeRows(list, result);
        EXPECT_EQ(h.a.rowPos_[1], -1);
        EXPECT_EQ(h.a.rowFlag_[1], -1);
        EXPECT_EQ(h.a.nBasic_, 1);
        const int k = h.a.nNonbasic_ - 1;
        EXPECT_EQ(h.a.head_[h.a.nBasic_ + k], 0);
        EXPECT_EQ(h.a.nbStatus_[k], r.code) << r.value;
        if (r.code == kNbValued) {
            EXPECT_DOUBLE_EQ(h.a.value_[h.a.nBasic_ + k], 0.5);
        }
        EXPECT_TRUE(h.a.countersAgree());
    }
}

}  // namespace
