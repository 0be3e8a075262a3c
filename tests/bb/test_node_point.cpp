// Point side of the engine: node values from a point or the node LP, graph
// evaluation and its failure codes, bound checks of rows and nodes, and the
// mapping between the objective and the objective row.
#include <cmath>
#include <limits>

#include "relax_fixture.h"

using PointTest = RelaxTest;

TEST_F(PointTest, PointFromVariablesUndoesScaleAndShift) {
    const int a = var(-9, 9), b = var(-9, 9);
    e().nVar_ = 3;
    const int vn[] = {a, -1, b};
    const double sc[] = {2.0, 1.0, -0.5}, sh[] = {1.0, 5.0, 0.0};
    e().varNode_.assignArray(3, vn);
    e().varScale_.assignArray(3, sc);
    e().varShift_.assignArray(3, sh);
    const double x[] = {7.0, 5.0, 2.0};
    e().pointFromVariables(x);
    EXPECT_EQ(e().value_[a], 3.0);
    EXPECT_EQ(e().value_[b], -4.0);
    EXPECT_EQ(e().hasValue_[a], 1);
    SxVec<double> back;
    e().evaluateVariableMap(back);
    ASSERT_EQ(back.count, 3);
    EXPECT_EQ(back[0], 7.0);
    EXPECT_EQ(back[1], 5.0);  // no node: the constant alone
    EXPECT_EQ(back[2], 2.0);
}

TEST_F(PointTest, PointFromLPReadsTheVariableColumns) {
    const int a = var(0, 9), b = var(0, 9);
    const int A = column(a, 1, 0, 9);
    e().contVarNodes_.push(a);
    e().contVarNodes_.push(b);  // no column: stays without value
    sx.x_.fill(cols, 4.5);
    e().pointFromLP();
    EXPECT_EQ(e().value_[a], sx.x_[A]);
    EXPECT_EQ(e().hasValue_[a], 1);
    EXPECT_EQ(e().hasValue_[b], 0);
}

TEST_F(PointTest, EvaluationValuesAndFailureCodes) {
    const int x = var(0, 9), y = var(0, 9), k = fixedVar(2.0), z = var(-1, 1);
    const int p = bil(x, k, 0.5);
    const int u = unary(12, y, 2.0, -1.0, 0, 0.0, 3.0);  // 3 exp(2y - 1)
    const int s = sum({p, u, x}, {1.0, 2.0, -1.0}, 4.0);
    const int free = var(0, 1);
    const int s2 = sum({x, free}, {1.0, 1.0});
    const int q = e().newNode();
    e().defineDivision(q, 1.0, x, z);
    e().nVar_ = 3;
    const int vn[] = {x, y, z};
    const double one[] = {1, 1, 1}, zero[] = {0, 0, 0};
    e().varNode_.assignArray(3, vn);
    e().varScale_.assignArray(3, one);
    e().varShift_.assignArray(3, zero);
    const double pt[] = {3.0, 0.5, 0.0};
    e().pointFromVariables(pt);
    EXPECT_EQ(e().evaluateNode(s), -1);
    EXPECT_DOUBLE_EQ(e().value_[s], 4.0 + 3.0 + 2.0 * 3.0 - 3.0);
    EXPECT_EQ(e().hasValue_[k], 1);  // fixed leaf: its bound
    // A sum over a variable without a value.
    EXPECT_EQ(e().evaluateNode(s2), free);
    EXPECT_EQ(e().hasValue_[s2], -90);
    EXPECT_EQ(e().hasValue_[free], -70);
    // Division by a node of value 0.
    EXPECT_EQ(e().evaluateNode(q), q);
    EXPECT_EQ(e().hasValue_[q], -9);
    // A user of a failed node reports the origin.
    const int t = sum({s2, x}, {1.0, 1.0});
    e().hasValue_.resize(e().nodeCount());
    EXPECT_EQ(e().evaluateNode(t), free);
    EXPECT_EQ(e().firstFailingEvaluation(e().rowNode_), -1);
    SxVec<int> list;
    list.push(-1);
    list.push(s);
    const int w = unary(8, z);  // log 0: outside the domain
    list.push(w);
    e().hasValue_.resize(e().nodeCount());
    EXPECT_EQ(e().firstFailingEvaluation(list), w);
}

TEST_F(PointTest, JunctionEvaluatesOnlyTheSelectedBranch) {
    const int sel = var(-1, 1), a = var(0, 9), b = var(0, 9);
    const int j = e().newNode();
    const int ops[] = {sel, a, b};
    const double cs[] = {1.0, 2.0, 1.0}, ds[] = {0.0, 1.0, 0.0};
    e().defineSelect(j, 59, ops, cs, ds);
    e().nVar_ = 2;
    const int vn[] = {sel, a};
    const double one[] = {1, 1}, zero[] = {0, 0};
    e().varNode_.assignArray(2, vn);
    e().varScale_.assignArray(2, one);
    e().varShift_.assignArray(2, zero);
    const double pt[] = {0.5, 3.0};
    e().pointFromVariables(pt);
    EXPECT_EQ(e().evaluateNode(j), -1);  // b has no value but is not selected
    EXPECT_EQ(e().value_[j], 7.0);
    const double pt2[] = {-0.5, 3.0};
    e().pointFromVariables(pt2);
    EXPECT_EQ(e().evaluateNode(j), b);
}

TEST_F(PointTest, LongChainsEvaluateWithoutRecursion) {
    int m = var(0, 1);
    const int base = m;
    for (int k = 0; k < 100000; ++k) m = affine(m, 1.0, 2e-6);
    e().nVar_ = 1;
    e().varNode_.push(base);
    e().varScale_.push(1.0);
    e().varShift_.push(0.0);
    const double pt[] = {1.0};
    e().pointFromVariables(pt);
    EXPECT_EQ(e().evaluateNode(m), -1);
    EXPECT_NEAR(e().value_[m], 1.2, 1e-9);
}

TEST_F(PointTest, RowAndNodeBoundChecksUseTheFeasibilityTolerance) {
    const int x = var(-5, 0);
    const int r = affine(x, 1.0, 0.0);
    e().rowNode_.push(-9);
    e().rowNode_.push(r);
    e().lower_[r] = -5, e().upper_[r] = 0;
    e().value_.fill(e().nodeCount(), 0.0);
    e().hasValue_.fill(e().nodeCount(), 1);
    e().value_[r] = prm.ftTolx_;
    e().value_[x] = -1.0;
    EXPECT_EQ(e().firstViolatedRow(), -1);
    EXPECT_EQ(e().firstViolatedNode(), -1);
    e().value_[r] = 2 * prm.ftTolx_;
    EXPECT_EQ(e().firstViolatedRow(), r);
    e().value_[r] = 0.0;
    e().value_[x] = -5.0 - 2 * prm.ftTolx_;
    EXPECT_EQ(e().firstViolatedRow(), -1);
    EXPECT_EQ(e().firstViolatedNode(), x);
}

// A variable standing for a row (its slack) is valued from the row's terms,
// not taken from the point, and the point's entry follows; a sum is held
// to the tolerance times its terms' size where that is below one.
TEST_F(PointTest, RowsAreValuedFromTheirTermsAndHeldToTheirSize) {
    struct Case {
        double unit;     // size of x and y
        double excess;   // the row's activity past its upper bound
        bool violated;
    };
    const Case cases[] = {
        {1e-4, 0.0, false},
        {1e-4, 5e-8, true},    // below ftTolx_, 1e-5 of the terms
        {1e-4, 1e-13, false},  // 2e-10 of the terms
        {1.0, 5e-8, false},    // terms of 5: the tolerance stays ftTolx_
        {1.0, 2e-7, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.unit << " " << c.excess);
        e().rowNode_.count = 0;
        const int x = var(-1, 1), y = var(-1, 1);
        const int r = sum({x, y}, {2.0, 3.0});
        e().boundClass_[r] = e().boundClass_[x];
        e().lower_[r] = -1.0, e().upper_[r] = 5.0 * c.unit;
        e().rowNode_.push(-9);
        e().rowNode_.push(r);
        e().nVar_ = 3;
        const int vn[] = {x, y, r};
        const double one[] = {1, 1, 1}, zero[] = {0, 0, 0};
        e().varNode_.assignArray(3, vn);
        e().varScale_.assignArray(3, one);
        e().varShift_.assignArray(3, zero);
        // The slack handed back on its bound, the columns past it.
        double pt[] = {c.unit, c.unit + c.excess / 3.0, 5.0 * c.unit};
        e().pointFromVariables(pt);
        EXPECT_EQ(e().hasValue_[r], 1);
        EXPECT_DOUBLE_EQ(e().value_[r], 2.0 * pt[0] + 3.0 * pt[1]);
        EXPECT_EQ(e().firstViolatedNode(), c.violated ? r : -1);
        e().variablesFromPoint(pt);
        EXPECT_EQ(pt[2], e().value_[r]);
    }
}

TEST_F(PointTest, NarrowIntervalsAreWidened) {
    double lo[] = {1.0, 0.0, 5.0}, up[] = {1.0, 1.0, 5.0 + 5e-9};
    EXPECT_EQ(e().widenNarrowIntervals(3, lo, up), 2);
    EXPECT_DOUBLE_EQ(lo[0], 1.0 - 5e-9);
    EXPECT_DOUBLE_EQ(up[0], 1.0 + 5e-9);
    EXPECT_EQ(lo[1], 0.0);
    EXPECT_DOUBLE_EQ(up[2], 5.0 + 1e-8);
}

TEST_F(PointTest, ObjectiveValueCases) {
    const int r = var(-9, 9);
    e().rowNode_.push(r);
    e().value_.fill(e().nodeCount(), 0.0);
    e().value_[r] = 2.0;
    e().objNode_ = -1;
    e().objConst_ = 4.5;
    double v = 0;
    EXPECT_EQ(e().objectiveValue(&v, 1), 0);
    EXPECT_EQ(v, 4.5);
    e().value_[r] = 77.0;
    EXPECT_EQ(e().objectiveValue(&v, 1), 0);
    EXPECT_EQ(v, 4.5);
    // No chain: the row scaled, or the simplex objective.
    e().objNode_ = -9;
    e().objRowScale_ = -2.0;
    e().objRowConst_ = 1.0;
    EXPECT_EQ(e().objectiveValue(&v, 1), 0);
    EXPECT_EQ(v, -153.0);
    sx.objValue_ = 3.25;
    EXPECT_EQ(e().objectiveValue(&v, 0), 0);
    EXPECT_EQ(v, 3.25);
    e().value_[r] = std::numeric_limits<double>::infinity();
    EXPECT_EQ(e().objectiveValue(&v, 1), -9);
}

TEST_F(PointTest, RowTargetAndObjectiveValueAgreeThroughAnExpChain) {
    const int r = var(-50, 50);
    const int ex = unary(12, r, 0.5, 1.0, 0, 0.0, 2.0);  // 2 exp(r/2 + 1)
    const int top = affine(ex, 3.0, -1.0);                // 3 * ex - 1
    e().rowNode_.push(r);
    e().objNode_ = top;
    e().objScale_ = 0.5;
    e().objConst_ = 2.0;
    e().objChain_.push(top);
    e().objChain_.push(ex);
    for (double z : {10.0, 2.5, 1e3}) {
        mip.cutoff_ = z;
        const double t = e().objectiveRowTarget();
        e().value_.fill(e().nodeCount(), 0.0);
        e().value_[r] = t;
        double v = 0;
        ASSERT_EQ(e().objectiveValue(&v, 1), 0) << z;
        EXPECT_NEAR(v, z, 1e-9 * std::fabs(z)) << z;
        EXPECT_EQ(sx.status_, 4);
    }
    // Outside the domain of the inverse: infeasible.
    mip.cutoff_ = 1.0;  // 3 * ex - 1 = -2 needs exp < 0
    EXPECT_EQ(e().objectiveRowTarget(), 0.0);
    EXPECT_EQ(sx.status_, -1);
}

TEST_F(PointTest, RowTargetOverflowImposesNoCut) {
    const int r = var(-50, 50);
    const int lg = unary(8, r);  // log r
    e().rowNode_.push(r);
    e().objNode_ = lg;
    e().objChain_.push(lg);
    mip.cutoff_ = 1e4;  // exp(1e4) overflows
    EXPECT_EQ(e().objectiveRowTarget(), std::numeric_limits<double>::infinity());
    EXPECT_EQ(sx.status_, 4);
    e().objRowScale_ = -1.0;
    EXPECT_EQ(e().objectiveRowTarget(), -std::numeric_limits<double>::infinity());
    // Without a chain: the row scale and constant.
    e().objNode_ = -9;
    e().objRowConst_ = 4.0;
    mip.cutoff_ = 10.0;
    EXPECT_EQ(e().objectiveRowTarget(), -6.0);
}

TEST_F(PointTest, AsinOutsideItsColumnTakesTheBranchTheBoundsAdmit) {
    const int x = var(-1, 1);
    const int w = unary(32, x);
    e().lower_[w] = 2.0, e().upper_[w] = 3.0, e().boundClass_[w] = 1;
    double v = 0;
    EXPECT_EQ(e().unaryValueAt(w, &v, 0.5), 0);
    EXPECT_DOUBLE_EQ(v, std::asin(0.5));  // column not marked: plain value
    e().nodeCol_[w] = -8;
    EXPECT_EQ(e().unaryValueAt(w, &v, 0.5), 0);
    EXPECT_DOUBLE_EQ(v, M_PI - std::asin(0.5));
    e().lower_[w] = 6.0, e().upper_[w] = 7.0;
    EXPECT_EQ(e().unaryValueAt(w, &v, 0.5), 0);
    EXPECT_DOUBLE_EQ(v, std::asin(0.5) + 2 * M_PI);
    EXPECT_EQ(e().unaryValueAt(w, &v, 2.0), -1);
}
