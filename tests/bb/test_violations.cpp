// Violation lists of a node record, the trace of the largest violation,
// term extraction, the record's bounds in the simplex object.
#include <cmath>

#include "simplex/bb_node.h"
#include "relax_fixture.h"

namespace {
// Builds small expression graphs through the relaxation fixture, puts chosen LP values into the
// simplex object and checks what the engine writes into a branch-and-bound record. Violations are
// collected by comparing each LP value with what its node's formula gives, and tracing then picks
// the candidate to branch on from the lists in that record. The simplex object, the engine and the
// record are shared within a test, so a column must exist before its value is set, and later steps
// build on values left by earlier ones.
struct ViolationTest : RelaxTest {
    BranchAndBoundNode rec{&mip};
    void lp(int node, double v) {
        // The array is sized only while it is too short, so later calls leave the values already
        // set for other columns in place.
        if (sx.x_.count < cols) sx.x_.resize(cols);
        sx.x_[colOf(node)] = v;
    }
};
}  // namespace

TEST_F(ViolationTest, IntegerDistanceIsListedOnlyBeyondTheModeTolerance) {
    const int k = e().newVariableNode(10, 0, 5);
    column(k, 10, 0, 5);
    e().intVarNodes_.push(k);
    // The value lies 5e-8 from the integer 2. Mode 0 lists that distance and mode 1 accepts it,
    // while 2.5, at distance 0.5, is listed in mode 1 too.
    lp(k, 2.00000005);
    ASSERT_EQ(e().collectViolations(0, &rec, 0), 1);
    EXPECT_EQ(rec.fractional[0], k);
    EXPECT_NEAR(rec.candidateValues[0], 5e-8, 1e-15);
    EXPECT_EQ(e().collectViolations(1, &rec, 0), 0);
    EXPECT_EQ(rec.fractional.data, nullptr);  // an empty result frees the lists
    EXPECT_EQ(rec.candidateValues.data, nullptr);
    lp(k, 2.5);
    EXPECT_EQ(e().collectViolations(1, &rec, 0), 1);
    EXPECT_EQ(rec.candidateValues[0], 0.5);
}

TEST_F(ViolationTest, FamilyDiscrepanciesAndInfiniteProducts) {
    // The wide ranges of x and y leave room for the 1e200 values used further down.
    const int x = var(-1e300, 1e300), y = var(-1e300, 1e300), z = var(1, 9);
    const int p = bil(x, y, 2.0);
    const int u = unary(12, z, 1.0, 0.0, 0, 0.0, 1.0);
    const int q = e().newNode();
    e().defineDivision(q, 1.0, x, z);
    for (int m : {x, y, z, p, u, q}) column(m, 4, 0, 0);
    // With x = 3, y = 2 and z = 1 the formulas give p = 2*3*2 = 12, u = e and q = 3/1 = 3. The LP
    // values set below miss them by 0, 0.25 and 1.
    lp(x, 3), lp(y, 2), lp(z, 1);
    lp(p, 12);            // exact
    lp(u, std::exp(1.0) + 0.25);
    lp(q, 2.0);           // 3/1 - 2
    ASSERT_EQ(e().collectViolations(0, &rec, 0), 2);
    EXPECT_EQ(rec.fractional[0], u);
    EXPECT_NEAR(rec.candidateValues[0], 0.25, 1e-12);
    EXPECT_EQ(rec.fractional[1], q);
    EXPECT_EQ(rec.candidateValues[1], 1.0);
    // An infinite product counts 1.0, not the infinite difference.
    lp(x, 1e200), lp(y, 1e200), lp(q, 1e200);
    // The product 2e200*1e200 overflows, so p is now listed, while q equals x/z = 1e200 again and
    // drops out.
    ASSERT_EQ(e().collectViolations(0, &rec, 0), 2);
    EXPECT_EQ(rec.fractional[0], u);
    EXPECT_EQ(rec.fractional[1], p);
    EXPECT_EQ(rec.candidateValues[1], 1.0);
    // Nodes kept out of the relaxation or exclusive convex terms are skipped.
    e().convexMark2_.fill(e().nodeCount(), 0);
    // The mark on p counts only when the last argument is 1, whereas the column code -8 takes u
    // out in both calls. That leaves no entry in the first call and p alone in the second.
    e().convexMark2_[p] = 1;
    e().nodeCol_[u] = -8;
    EXPECT_EQ(e().collectViolations(0, &rec, 1), 0);
    EXPECT_EQ(e().collectViolations(0, &rec, 0), 1);
}

TEST_F(ViolationTest, BrokenSignsAreListedAlone) {
    const int x = var(0, 5), k = e().newVariableNode(10, 0, 5);
    column(x, 1, 0, 5);
    column(k, 10, 0, 5);
    e().intVarNodes_.push(k);
    e().sign_[x] = 1;
    e().signedNodes_.push(x);
    // x must be strictly positive, so 0 breaks its sign. The integer k at 0.5 would be listed in
    // its own right, but a broken sign suppresses the ordinary entries.
    lp(x, 0.0), lp(k, 0.5);
    ASSERT_EQ(e().collectViolations(0, &rec, 0), 1);
    EXPECT_EQ(rec.fractional[0], x);
    EXPECT_EQ(rec.candidateValues[0], 1.0);
}

TEST_F(ViolationTest, TraceFollowsTheLargestDiscrepancyAndSkipsSums) {
    const int x = var(0, 4), y = var(0, 4), z = var(0, 4);
    const int p = bil(x, y);
    const int e2 = unary(12, z);
    const int s = sum({p, e2, z}, {1.0, 1.0, 1.0});
    const int r = sum({x}, {1.0});  // a second, linear row
    e().rowNode_.push(s);
    e().rowNode_.push(r);
    for (int m : {x, y, z, p, e2, s, r}) column(m, 4, 0, 0);
    // Point values vs LP values: p off by 2, e2 off by 0.5.
    e().value_.fill(e().nodeCount(), 0.0);
    // The sum s is off by 4.5 - 2 = 2.5, more than either of its terms, yet the trace must pass
    // through it to p, which is off by 3 - 1 = 2.
    lp(x, 1), lp(y, 1), lp(z, 0), lp(p, 3), lp(e2, 1.5), lp(s, 4.5), lp(r, 1);
    e().value_[x] = 1, e().value_[y] = 1, e().value_[z] = 0;
    e().value_[p] = 1, e().value_[e2] = 1, e().value_[s] = 2, e().value_[r] = 1;
    // The count is zero for r, so a trace that starts there finds no nonlinear term to descend to.
    e().nlCount_.fill(e().nodeCount(), 0);
    e().nlCount_[s] = 2, e().nlCount_[p] = 1, e().nlCount_[e2] = 1;
    e().addViolation(&rec, e2, 0.5);
    e().addViolation(&rec, p, 2.0);
    rec.status = 3;
    ASSERT_EQ(e().traceViolation(&rec), 1);
    EXPECT_EQ(rec.engineCandidates[0], p);  // never the sum
    EXPECT_EQ(rec.engineCandidateValues[0], 2.0);
    // Status -2 starts at the objective root whatever the violations: a
    // second row that breaks its bounds more is not the start.
    e().boundClass_[r] = 0, e().lower_[r] = e().upper_[r] = 50;
    rec.status = -2;
    ASSERT_EQ(e().traceViolation(&rec), 1);
    EXPECT_EQ(rec.engineCandidates[0], p);
    rec.status = 3;
    EXPECT_EQ(e().traceViolation(&rec), 0);  // the linear row starts, nothing below
}

TEST_F(ViolationTest, NoViolatedRowKeepsOnlyVariableEntries) {
    const int x = var(0, 4), k = e().newVariableNode(10, 0, 5);
    const int u = unary(12, x);
    e().rowNode_.push(u);
    for (int m : {x, k, u}) column(m, 4, 0, 0);
    e().value_.fill(e().nodeCount(), 0.0);
    sx.x_.fill(cols, 0.0);
    e().value_[u] = 2.0, lp(u, 2.0);  // within its bounds [1, e^4]
    e().addViolation(&rec, u, 0.5);
    e().addViolation(&rec, k, 0.25);
    e().addViolation(&rec, x, 0.125);
    // With no violated row to start from, the trace returns 0 and prunes the record: u goes, while
    // the variables k and x stay in order, each with its own value.
    EXPECT_EQ(e().traceViolation(&rec), 0);
    ASSERT_EQ(rec.fractional.count, 2);
    EXPECT_EQ(rec.fractional[0], k);
    EXPECT_EQ(rec.candidateValues[1], 0.125);
}

TEST_F(ViolationTest, ExtractTermsOfCodeMovesMatchingEntries) {
    const int x = var(0, 1), y = var(0, 1);
    const int u = unary(12, x), v = unary(12, y), p = bil(x, y);
    SxVec<int> nodes, out;
    SxVec<double> coefs, outC;
    // Each coefficient equals its node number, so a pair torn apart by the move would show up at
    // once.
    for (int m : {u, p, v, x}) nodes.push(m), coefs.push(static_cast<double>(m));
    EXPECT_EQ(e().extractTermsOfCode(12, nodes, coefs, out, outC), 1);
    ASSERT_EQ(out.count, 2);
    EXPECT_EQ(out[0], u);
    EXPECT_EQ(out[1], v);
    EXPECT_EQ(outC[1], static_cast<double>(v));
    ASSERT_EQ(nodes.count, 2);
    EXPECT_EQ(nodes[0], p);
    EXPECT_EQ(coefs[1], static_cast<double>(x));
    // Without a match the output lists are emptied of the previous result and the input lists stay
    // as they were.
    EXPECT_EQ(e().extractTermsOfCode(6, nodes, coefs, out, outC), 0);
    EXPECT_EQ(out.count, 0);
    EXPECT_EQ(nodes.count, 2);
}

TEST_F(ViolationTest, RecordBoundsAreLoadedAndAuxiliaryColumnsCleared) {
    e().nColAux_ = 5;
    // Code 1 loads both bounds, code 2 the lower only and code 3 the upper only. The 77 sits in
    // the slot that must be ignored.
    rec.boxCodes.push(1), rec.boxLower.push(-1), rec.boxUpper.push(2);
    rec.boxCodes.push(2), rec.boxLower.push(3), rec.boxUpper.push(77);
    rec.boxCodes.push(3), rec.boxLower.push(77), rec.boxUpper.push(4);
    sx.upper_.fill(5, 9.0);
    sx.lower_.fill(5, 8.0);
    sx.boundType_.fill(5, 4);
    e().loadNodeBounds(&rec);
    ASSERT_EQ(sx.boundType_.count, 5);
    EXPECT_EQ(sx.lower_[0], -1.0);
    EXPECT_EQ(sx.upper_[0], 2.0);
    EXPECT_EQ(sx.lower_[1], 3.0);
    EXPECT_EQ(sx.upper_[1], 9.0);  // lower only: the upper stays
    EXPECT_EQ(sx.lower_[2], 8.0);
    EXPECT_EQ(sx.upper_[2], 4.0);
    // The box covers three of the five columns; the remaining two lose their old type and bounds.
    for (int j = 3; j < 5; ++j) {
        EXPECT_EQ(sx.boundType_[j], 0);
        EXPECT_EQ(sx.lower_[j], 0.0);
        EXPECT_EQ(sx.upper_[j], 0.0);
    }
}
