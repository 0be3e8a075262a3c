// Subtree tightening: operands before the node, family dispatch, marks of
// piecewise graphs, shared operands walked once and deep graphs without
// recursion.
#include <gtest/gtest.h>

#include <vector>

#include "simplex/bound_codes.h"
#include "store_fixture.h"

namespace {

struct TightenTest : StoreTest {
    void set(int n, int bc, double l, double u) {
        eng->boundClass_[n] = bc;
        eng->lower_[n] = l;
        eng->upper_[n] = u;
    }
    int intVar(double l, double u, int sign) {
        const int v = eng->newVariableNode(10, l, u);
        eng->sign_[v] = sign;
        return v;
    }
};

TEST_F(TightenTest, IntegerNodes) {
    GlobalNodeEngine& g = e();
    // Known sign: [0, 5] cannot hold 0.
    const int v = intVar(0, 5, 1);
    EXPECT_EQ(g.opcode_[v], 71);
    EXPECT_EQ(g.tightenSubtree(v, 1), 1);
    EXPECT_EQ(lo(v), 1);
    EXPECT_EQ(up(v), 5);
    // Negative side: [-4, 0] ends at [-4, -1]; unknown sign -9 leaves 0 in.
    const int n = intVar(-4, 0, -1), u = intVar(-4, 0, -9);
    EXPECT_EQ(g.tightenSubtree(n, 0), 1);
    EXPECT_EQ(up(n), -1);
    EXPECT_EQ(g.tightenSubtree(u, 1), 0);
    EXPECT_EQ(up(u), 0);
    // A continuous class on an integer node becomes an integer one.
    const int c = intVar(0, 5, -9);
    set(c, 1, 0.5, 4.7);
    EXPECT_EQ(g.tightenSubtree(c, 1), 2);
    EXPECT_EQ(code(c), 10);
    EXPECT_EQ(lo(c), 1);
    EXPECT_EQ(up(c), 4);
    // Known non-zero sign on [-0.5, 0.5] as integers: {0}, which is empty.
    const int z = intVar(0, 0, -6);
    set(z, 10, -0, 0.5);
    EXPECT_EQ(g.tightenSubtree(z, 1), -1);
    ok();
}

TEST_F(TightenTest, SumOfContinuousVariablesVisitsNothingBelow) {
    GlobalNodeEngine& g = e();
    const int x = var(0, 1), y = var(0, 2);
    const int s = sum({x, y}, {1.0, 1.0});
    set(s, 1, -10, 1);
    const long long before = g.tightenRuleCount_;
    EXPECT_EQ(g.tightenSubtree(s, 1), 2);  // s to [0, 1], y to [0, 1]
    EXPECT_EQ(g.tightenRuleCount_ - before, 1);
    EXPECT_EQ(lo(s), 0);
    EXPECT_EQ(up(y), 1);
    // An integer operand is entered: its rule runs before the sum's.
    const int k = intVar(0, 3, 1), t = sum({x, k}, {1.0, 1.0});
    set(t, 4, 0, 0);
    const long long mid = g.tightenRuleCount_;
    EXPECT_GT(g.tightenSubtree(t, 0), 0);
    EXPECT_EQ(g.tightenRuleCount_ - mid, 2);
    EXPECT_EQ(lo(k), 1);
    EXPECT_EQ(lo(t), 1);  // the raised lower bound reached the sum
}

TEST_F(TightenTest, UnmarkedNodesUseTheForwardForm) {
    GlobalNodeEngine& g = e();
    const int x = var(0, 4), y = var(1, 2);
    const int p = bil(x, y);
    g.nSelectNodes_ = 1;
    coverNodes(g.mark_, g.nodeCount(), 0);
    set(p, 1, 0, 2);  // x*y <= 2 gives x <= 2 backward
    EXPECT_EQ(g.tightenSubtree(p, 1), 0);
    EXPECT_EQ(up(x), 4);
    g.mark_[p] = 1;
    EXPECT_GT(g.tightenSubtree(p, 1), 0);
    EXPECT_EQ(up(x), 2);
    // Flag 0 stays forward even when marked.
    const int x2 = var(0, 4), p2 = bil(x2, y);
    coverNodes(g.mark_, g.nodeCount(), 1);
    set(p2, 1, 0, 2);
    EXPECT_EQ(g.tightenSubtree(p2, 0), 0);
    EXPECT_EQ(up(x2), 4);
}

TEST_F(TightenTest, FamiliesBelowTheRoot) {
    GlobalNodeEngine& g = e();
    // A junction decided by its condition takes its branch's affine image.
    const int cnd = intVar(1, 2, 1), b1 = intVar(3, 4, 1), b2 = var(-9, 9);
    const int j = g.newNode();
    const int ops[3] = {cnd, b1, b2};
    const double a[3] = {1.0, 2.0, 1.0}, b[3] = {0.0, 1.0, 0.0};
    g.defineSelect(j, 59, ops, a, b);
    set(j, 4, 0, 0);
    EXPECT_GT(g.tightenSubtree(j, 1), 0);
    EXPECT_EQ(lo(j), 7);
    EXPECT_EQ(up(j), 9);
    // Open condition: the hull of both branches.
    const int open = var(-1, 1), j2 = g.newNode();
    const int ops2[3] = {open, b1, b2};
    g.defineSelect(j2, 59, ops2, a, b);
    set(j2, 4, 0, 0);
    g.tightenSubtree(j2, 1);
    EXPECT_EQ(lo(j2), -9);
    EXPECT_EQ(up(j2), 9);
    // A product of three operands uses all three.
    const int x = var(1, 2), y = var(1, 3), z = var(2, 5), m = g.newNode();
    const int three[3] = {x, y, z};
    g.defineMultilinear(m, 1.0, 3, three);
    set(m, 4, 0, 0);
    EXPECT_GT(g.tightenSubtree(m, 1), 0);
    EXPECT_EQ(lo(m), 2);
    EXPECT_EQ(up(m), 30);
    // Below a unary node: exp(k) with k an integer node pushed to [1, 2].
    const int k = intVar(0, 2, 1), w = unary(12, k);
    set(w, 4, 0, 0);
    EXPECT_GT(g.tightenSubtree(w, 0), 0);
    EXPECT_NEAR(lo(w), std::exp(1.0), 1e-12);
}

// Each level holds two products of the two nodes of the level below.
std::vector<int> buildLadder(StoreTest& t, int depth, int& top) {
    GlobalNodeEngine& g = t.e();
    std::vector<int> nodes;
    int a = g.newVariableNode(10, 0, 1), b = g.newVariableNode(10, 0, 1);
    g.sign_[a] = g.sign_[b] = 1;
    nodes.push_back(a);
    nodes.push_back(b);
    for (int k = 0; k < depth; ++k) {
        const int p = g.newNode(), q = g.newNode();
        g.defineBilinear(p, 1.0, a, b);
        g.defineBilinear(q, -1.0, a, b);
        a = p, b = q;
        nodes.push_back(p);
        nodes.push_back(q);
    }
    top = g.newNode();
    g.defineBilinear(top, 1.0, a, b);
    nodes.push_back(top);
    return nodes;
}

TEST_F(TightenTest, LadderWalksEachNodeOnce) {
    GlobalNodeEngine& g = e();
    int top = -1;
    const std::vector<int> nodes = buildLadder(*this, 60, top);
    const long long before = g.tightenRuleCount_;
    EXPECT_GT(g.tightenSubtree(top, 1), 0);
    const long long rules = g.tightenRuleCount_ - before;
    EXPECT_LE(rules, 2 * static_cast<long long>(nodes.size()));
    EXPECT_EQ(rules, static_cast<long long>(nodes.size()));
    // Both variables became 1, so every level is fixed at 1 and -1.
    std::vector<double> l1, u1;
    for (int n : nodes) l1.push_back(lo(n)), u1.push_back(up(n));
    EXPECT_EQ(lo(nodes[0]), 1);
    EXPECT_EQ(lo(nodes[2]), 1);
    EXPECT_EQ(lo(nodes[3]), -1);
    EXPECT_EQ(code(top), 0);
    EXPECT_EQ(lo(top), -1);
    int rounds = 0;
    while (g.tightenSubtree(top, 1) > 0 && rounds < 100) ++rounds;
    EXPECT_EQ(rounds, 0);
    for (size_t k = 0; k < nodes.size(); ++k) {
        EXPECT_EQ(lo(nodes[k]), l1[k]);
        EXPECT_EQ(up(nodes[k]), u1[k]);
    }
    EXPECT_EQ(sx.status_, 4);
}

TEST_F(TightenTest, ForwardThenTwoWayVisitsTwice) {
    GlobalNodeEngine& g = e();
    // s = p + q with p unmarked-free; the shared k below p (forward) and q
    // (two-way) is walked once in each form.
    const int k = intVar(0, 3, 1);
    const int p = unary(12, k), q = unary(16, k);
    const int s = sum({p, q}, {1.0, 1.0});
    g.nSelectNodes_ = 1;
    coverNodes(g.mark_, g.nodeCount(), 1);
    g.mark_[p] = 0;
    const long long before = g.tightenRuleCount_;
    g.tightenSubtree(s, 1);
    EXPECT_EQ(g.tightenRuleCount_ - before, 5);  // k twice, p, q, s
    // Without marks every node once.
    g.nSelectNodes_ = 0;
    const long long mid = g.tightenRuleCount_;
    g.tightenSubtree(s, 1);
    EXPECT_EQ(g.tightenRuleCount_ - mid, 4);
}

TEST_F(TightenTest, MillionNodeChainKeepsTheStack) {
    GlobalNodeEngine& g = e();
    int node = g.newVariableNode(10, 0, 7);
    g.sign_[node] = 1;
    const int bottom = node;
    for (int k = 0; k < 1000000; ++k) node = affine(node, 1.0, 0.0);
    set(node, 4, 0, 0);
    EXPECT_GT(g.tightenSubtree(node, 1), 0);
    EXPECT_EQ(lo(bottom), 1);
    EXPECT_EQ(lo(node), 1);
    EXPECT_EQ(up(node), 7);
}

}  // namespace
