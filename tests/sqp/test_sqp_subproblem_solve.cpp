// Solving the QP subproblem on its simplex objects: warm re-solves from the
// saved snapshot agree with cold solves, and each form keeps its own basis.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "simplex/sx_ad.h"
#include "sqp/sqp_subproblem.h"
#include "sqp_fixture.h"

using namespace sqptest;

namespace {

// Variables: d0 two-sided, d1 free; rows: one equality, one lower-only
// inequality with slack column 2. ncolQP 3, ncolElastic 6.
SqpCounts qp_counts() { return counts(0, 0, 1, 1, 1, 1, 0, 0); }

struct QpData {
    double d0Lower = -3.0, d0Upper = 3.0;
    double slackLower = -5.0;
    double rhsEq = 1.0, rhsIneq = 0.0;
    std::vector<double> cost = {-2.0, -4.0};
    double weight = 10.0;  // elastic penalty
};

// min 1/2 (2 d0^2 + 2 d1^2) + cost'd  s.t.  d0 + d1 = rhsEq,
// d0 - d1 - ds = rhsIneq, ds >= slackLower, d0 in [d0Lower, d0Upper].
void fill(SqpSubproblem& sp, const QpData& q) {
    sp.stepLower[0] = q.d0Lower;
    sp.stepUpper[0] = q.d0Upper;
    sp.stepLower[2] = q.slackLower;
    sp.triplets.clear();
    // (0, 0) arrives in two parts, as a linear and a nonlinear element would.
    sp.addTriplet(0, 0, 0.25);
    sp.addTriplet(0, 1, 1.0);
    sp.addTriplet(1, 0, 1.0);
    sp.addTriplet(1, 1, -1.0);
    sp.addTriplet(0, 0, 0.75);
    sp.addTriplet(1, 2, -1.0);
    sp.rhs = {q.rhsEq, q.rhsIneq};
    sp.hessian.count = 2;
    sp.hessian.rows = {0, 1};
    sp.hessian.cols = {0, 1};
    sp.hessian.vals = {2.0, 2.0};
    std::fill(sp.cost.begin(), sp.cost.end(), 0.0);
    sp.cost[0] = q.cost[0];
    sp.cost[1] = q.cost[1];
    if (sp.normalMode == 0) {
        // P columns 3 (equality), 4 (lower-only row); N column 5 (equality).
        sp.addTriplet(0, 3, 1.0);
        sp.addTriplet(0, 5, -1.0);
        sp.addTriplet(1, 4, 1.0);
        for (int j = 3; j < 6; ++j) {
            sp.stepLower[j] = 0.0;
            sp.cost[j] = q.weight;
        }
    }
}

double qp_objective(const SqpSubproblem& sp) {
    const int cols = sp.normalMode ? sp.ncolQP : sp.ncolElastic;
    double v = 0.0;
    for (int j = 0; j < cols; ++j) v += sp.cost[j] * sp.solution[j];
    for (int64_t k = 0; k < sp.hessian.count; ++k)
        v += 0.5 * sp.hessian.vals[k] * sp.solution[sp.hessian.rows[k]] * sp.solution[sp.hessian.cols[k]];
    return v;
}

// Largest violation of the rows (as the triplets state them) and the bounds.
double violation(const SqpSubproblem& sp) {
    const int cols = sp.normalMode ? sp.ncolQP : sp.ncolElastic;
    std::vector<double> act(sp.m, 0.0);
    for (int64_t k = 0; k < sp.triplets.count; ++k)
        act[sp.triplets.row[k]] += sp.triplets.value[k] * sp.solution[sp.triplets.col[k]];
    double worst = 0.0;
    for (int i = 0; i < sp.m; ++i) worst = std::max(worst, std::fabs(act[i] - sp.rhs[i]));
    for (int j = 0; j < cols; ++j) {
        const int c = sp.boundCode[j];
        if (c == kSqpLower || c == kSqpBoth) worst = std::max(worst, sp.stepLower[j] - sp.solution[j]);
        if (c == kSqpUpper || c == kSqpBoth) worst = std::max(worst, sp.solution[j] - sp.stepUpper[j]);
    }
    return worst;
}

}  // namespace

TEST(SqpSubproblemSolve, WarmResolvesMatchColdSolvesAndKeepTheSnapshot) {
    Fx fx;
    fx.size(qp_counts());
    auto p = fx.make();
    SqpSubproblem sp(*p);
    ASSERT_EQ(sp.ncolQP, 3);

    struct Step {
        const char* what;
        QpData q;
        double d0, d1, obj;
    };
    std::vector<Step> steps(4);
    steps[0] = {"no inequality active", QpData{}, 0.0, 1.0, -3.0};
    steps[1] = {"slack bound active", QpData{}, 0.25, 0.75, -2.875};
    steps[1].q.slackLower = -0.5;
    steps[2] = {"variable bound active", steps[1].q, 0.5, 0.5, -2.5};
    steps[2].q.d0Lower = 0.5;
    steps[3] = {"new right-hand side and costs", QpData{}, 1.0, 1.0, -4.0};
    steps[3].q.rhsEq = 2.0;
    steps[3].q.cost = {-3.0, -3.0};

    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        fill(sp, s.q);
        ASSERT_EQ(sp.triplets.count, 5);  // the split (0, 0) entry was summed
        std::vector<int32_t> atLower, atUpper;
        ASSERT_EQ(sp.reoptimize(&atLower, &atUpper), 3);
        EXPECT_NEAR(sp.solution[0], s.d0, 1e-9);
        EXPECT_NEAR(sp.solution[1], s.d1, 1e-9);
        EXPECT_NEAR(qp_objective(sp), s.obj, 1e-9);
        EXPECT_LE(violation(sp), 1e-9);
        EXPECT_EQ(sp.normalBasisSaved, 1);
        EXPECT_EQ(sp.elasticBasisSaved, 0);
        EXPECT_EQ(sp.basisNormal->nBasic, sp.m);
        EXPECT_TRUE(std::is_sorted(atLower.begin(), atLower.end()));

        SqpSubproblem cold(*p);
        fill(cold, s.q);
        std::vector<int32_t> coldLower, coldUpper;
        ASSERT_EQ(cold.reoptimize(&coldLower, &coldUpper), 3);
        for (int j = 0; j < sp.ncolQP; ++j) {
            EXPECT_NEAR(sp.solution[j], cold.solution[j], 1e-9) << "column " << j;
            EXPECT_NEAR(sp.colDuals[j], cold.colDuals[j], 1e-9) << "column " << j;
        }
        for (int i = 0; i < sp.m; ++i) EXPECT_NEAR(sp.rowDuals[i], cold.rowDuals[i], 1e-9) << "row " << i;
        EXPECT_EQ(atLower, coldLower);
        EXPECT_EQ(atUpper, coldUpper);
    }
}

TEST(SqpSubproblemSolve, AFailedSolveKeepsTheSnapshotAndARepeatNeedsNoPivot) {
    Fx fx;
    fx.size(qp_counts());
    auto p = fx.make();
    SqpSubproblem sp(*p);
    QpData q;
    q.slackLower = -0.5;
    fill(sp, q);
    ASSERT_EQ(sp.reoptimize(), 3);
    const std::vector<double> first(sp.solution.begin(), sp.solution.begin() + sp.ncolQP);

    // Same subproblem again: loaded from the snapshot, it needs no pivot.
    ASSERT_EQ(sp.reoptimize(), 3);
    EXPECT_EQ(sp.sxNormal->iterCount_, 0);
    for (int j = 0; j < sp.ncolQP; ++j) EXPECT_NEAR(sp.solution[j], first[j], 1e-12);

    // An infeasible try leaves the snapshot as it was; the next solve starts
    // from it and agrees.
    const auto saved = [&sp] {
        const SxBasis& b = *sp.basisNormal;
        return std::vector<int>(b.variables.data, b.variables.data + b.variables.count);
    };
    const std::vector<int> before = saved();
    ASSERT_FALSE(before.empty());
    QpData bad = q;
    bad.slackLower = 10.0;  // 2 d0 - 1 >= 10 needs d0 >= 5.5 > 3
    fill(sp, bad);
    EXPECT_NE(sp.reoptimize(), 3);
    EXPECT_EQ(sp.normalBasisSaved, 1);
    EXPECT_EQ(saved(), before);
    fill(sp, q);
    ASSERT_EQ(sp.reoptimize(), 3);
    for (int j = 0; j < sp.ncolQP; ++j) EXPECT_NEAR(sp.solution[j], first[j], 1e-9);
}

TEST(SqpSubproblemSolve, ElasticFormSolvesOnItsOwnObjectAndSnapshot) {
    Fx fx;
    fx.size(qp_counts());
    auto p = fx.make();
    SqpSubproblem sp(*p);
    ASSERT_EQ(sp.ncolElastic, 6);
    QpData q;
    fill(sp, q);
    ASSERT_EQ(sp.reoptimize(), 3);
    ASSERT_EQ(sp.normalBasisSaved, 1);
    const int normalRows = sp.basisNormal->nBasic;

    // Infeasible in the normal form; the elastic columns absorb it.
    q.slackLower = 10.0;
    fill(sp, q);
    EXPECT_NE(sp.reoptimize(), 3);
    sp.normalMode = 0;
    fill(sp, q);
    ASSERT_EQ(sp.triplets.count, 8);
    ASSERT_EQ(sp.reoptimize(), 3);
    EXPECT_EQ(sp.normalBasisSaved, 0);
    EXPECT_EQ(sp.elasticBasisSaved, 1);
    EXPECT_EQ(sp.basisElastic->nBasic, sp.m);
    EXPECT_EQ(sp.basisNormal->nBasic, normalRows);  // the normal snapshot is untouched
    EXPECT_LE(violation(sp), 1e-9);
    // The violation is absorbed: d0 at its upper bound 3, the lower-only row
    // short by 10 - (2*3 - 1) = 5, taken by its P column.
    EXPECT_NEAR(sp.solution[0], 3.0, 1e-9);
    EXPECT_NEAR(sp.solution[4], 5.0, 1e-9);

    // A warm elastic re-solve with a smaller violation agrees with a cold one.
    q.slackLower = 8.0;
    fill(sp, q);
    ASSERT_EQ(sp.reoptimize(), 3);
    SqpSubproblem cold(*p);
    cold.normalMode = 0;
    fill(cold, q);
    ASSERT_EQ(cold.reoptimize(), 3);
    for (int j = 0; j < sp.ncolElastic; ++j) EXPECT_NEAR(sp.solution[j], cold.solution[j], 1e-9) << j;
    EXPECT_NEAR(qp_objective(sp), qp_objective(cold), 1e-9);
}

TEST(SqpSubproblemSolve, StepsNearTheTopOfTheDoublesAreSolvedToTheirOwnSize) {
    // The subproblem of a line-search SQP run on min x0 + 2 x1 + x2,
    // x0 + x1 >= 1e14, x1 + x2 >= 0.01, 0 <= x0 <= 1e14 - 0.03 (columns
    // x1, x2, x0, two slacks) at x1 = a, x0 = 1e14 - a, x2 = 0, as the run
    // built it: the quasi-Newton block on (x1, x0) is all but rank one, so
    // along d0 = -t, d2 = t the model's curvature is k = 7.9e-13 and its
    // minimum t = 0.75 / k lies inside the bounds at 9.5e11. Its simplex
    // ran to its iteration limit (-70) with the feasibility tests absolute.
    // Data in other units: bounds times u, the Hessian over u.
    Fx fx;
    fx.size(counts(2, 0, 1, 0, 0, 2, 0, 0));
    auto p = fx.make();
    const double a = 46192901910511.711, x0 = 53807098089488.289;
    const double h = 0.40000000000019714, h02 = 0.39999999999980312;
    const double k = 2 * h - 2 * h02;
    for (const double u : {1e-6, 1e-3, 1.0, 1e2}) {
        for (const int normal : {1, 0}) {
            SCOPED_TRACE(std::string(normal ? "normal" : "elastic") + " form, units " + std::to_string(u));
            SqpSubproblem sp(*p);
            ASSERT_EQ(sp.ncolQP, 5);
            ASSERT_EQ(sp.ncolElastic, 7);
            sp.normalMode = normal;
            sp.stepLower[0] = -u * a;
            sp.stepLower[1] = 0.0;
            sp.stepLower[2] = -u * x0;
            sp.stepUpper[2] = u * 46192901910511.68;
            sp.stepLower[3] = 0.0;
            sp.stepLower[4] = -u * 46192901910511.703;
            sp.triplets.clear();
            sp.addTriplet(0, 0, 1.0);
            sp.addTriplet(0, 2, 1.0);
            sp.addTriplet(0, 3, -1.0);
            sp.addTriplet(1, 0, 1.0);
            sp.addTriplet(1, 1, 1.0);
            sp.addTriplet(1, 4, -1.0);
            sp.rhs = {0.0, 0.0};
            sp.hessian.count = 4;
            sp.hessian.rows = {0, 0, 1, 2};
            sp.hessian.cols = {0, 2, 1, 2};
            sp.hessian.vals = {h / u, h02 / u, 1.0 / u, h / u};
            std::fill(sp.cost.begin(), sp.cost.end(), 0.0);
            sp.cost[0] = 1.5;
            sp.cost[1] = 0.75;
            sp.cost[2] = 0.75;
            if (normal == 0) {
                sp.addTriplet(0, 5, 1.0);
                sp.addTriplet(1, 6, 1.0);
                for (int j = 5; j < 7; ++j) {
                    sp.stepLower[j] = 0.0;
                    sp.cost[j] = 100.0;
                }
            }
            ASSERT_EQ(sp.reoptimize(), 3);
            // The minimum along the free direction, by hand. k is the
            // difference of numbers 5e11 times larger: t carries about four
            // digits. Tolerances relative to the data's size.
            const double t = u * 0.75 / k, size = u * 1e14;
            EXPECT_NEAR(sp.solution[0], -t, 1e-3 * t);
            EXPECT_NEAR(sp.solution[2], t, 1e-3 * t);
            EXPECT_NEAR(sp.solution[1], 0.0, 1e-12 * size);
            EXPECT_LE(violation(sp), 1e-12 * size);
        }
    }
}
