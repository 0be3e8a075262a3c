// Node store: creation and reuse of nodes, slot tables, removal, the row
// list, the definitions' first bounds and the canonical linear form.
#include <cmath>
#include <map>
#include <random>
#include <vector>

#include "store_fixture.h"

// Builds small expression graphs in an empty store and compares the store's arrays with values
// worked out by hand. Helpers such as var, affine, sum and bil create the nodes; the tests then
// delete, redefine, compact or index them. A node number indexes the per-node arrays, and opSlot_
// leads from a node to its slot in the table of its operator family, so a move of a slot must show
// on both sides. checkGraph closes many of the tests, and an empty string from it means no
// complaint. Some tests write node numbers as literals, which relies on numbering from 0 in
// creation order.
TEST_F(StoreTest, NewVariableNodeCodeSignAndBounds) {
    struct Case {
        int bc;
        double l, u;
        int opcode, sign;
        double wantL, wantU;
    } cases[] = {
        {14, 0, 5, 1, 2, 0, 5},     // second integer family: continuous code 1
        {8, 0, 1, 71, 2, 0, 1},     // binary: integer node
        {6, 1, 1, 0, 1, 1, 1},      // fixed at 1: a constant
        {1, -3, -1, 1, -1, -3, -1}, // negative interval
        {2, 2, 99, 1, 1, 2, 0},     // lower only: the upper is not copied
        {4, 7, 8, 1, -9, 0, 0},     // free: nothing copied, sign unknown
    };
    // The bound class decides which ends are stored: class 2 drops the passed upper 99 and leaves
    // upper_ at 0, and class 4 leaves both ends at 0. The sign follows from the stored interval: 2
    // for [0, 5], 1 for [1, 1], -1 for [-3, -1] and -9 when there is no bound to judge by.
    for (const Case& c : cases) {
        const int n = e().newVariableNode(c.bc, c.l, c.u);
        EXPECT_EQ(e().opcode_[n], c.opcode) << c.bc;
        EXPECT_EQ(e().sign_[n], c.sign) << c.bc;
        EXPECT_EQ(e().boundClass_[n], c.bc);
        EXPECT_EQ(e().lower_[n], c.wantL) << c.bc;
        EXPECT_EQ(e().upper_[n], c.wantU) << c.bc;
        EXPECT_EQ(e().opSlot_[n], -1);
        EXPECT_EQ(e().nodeCol_[n], -1);
    }
    // users_ holds one column per operand node, so with fewer columns than nodes a use of the
    // newest node would have no place.
    EXPECT_GE(e().users_.nCols(), e().nodeCount());
}

// The free list works as a stack: a is freed first and b second, so b is handed out first. Every
// per-node field has to be reset on reuse, because the number still carries the data of its former
// life.
TEST_F(StoreTest, NewNodeTakesFreeNodesFromTheEndWithNoUses) {
    const int x = var(0, 1);
    const int a = affine(x, 2, 1), b = affine(x, 3, 1);
    const int c = affine(b, 1, 1);
    EXPECT_EQ(e().users_.count[b], 1);
    del(a);
    del(b);  // still used by c: its user list goes with the reuse
    ASSERT_EQ(e().freeNodes_.count, 2);
    const int r1 = e().newNode();
    EXPECT_EQ(r1, b);
    EXPECT_EQ(e().users_.count[r1], 0);
    EXPECT_EQ(e().opcode_[r1], 75);
    EXPECT_EQ(e().nodeCol_[r1], -1);
    EXPECT_EQ(e().boundClass_[r1], 4);
    EXPECT_EQ(e().newNode(), a);
    EXPECT_EQ(e().newNode(), c + 1);  // a fresh number once the list is empty
}

TEST_F(StoreTest, ReleasingTrailingSlotsShortensListsAndCompanions) {
    const int x = var(0, 1), y = var(1, 2);
    int s[4];
    // The four nodes take slots 0 to 3 in order, so s[k] sits in slot k and the deletions below
    // can be read as slot numbers.
    for (int k = 0; k < 4; ++k) s[k] = affine(x, k + 1.0, 0.5);
    del(s[1]);
    // A hole in the middle does not shorten the lists, since the nodes in slots 2 and 3 keep their
    // positions.
    EXPECT_EQ(e().s1Node_.count, 4);
    del(s[3]);  // slot 2 is the last occupied one
    EXPECT_EQ(e().s1Node_.count, 3);
    EXPECT_EQ(e().s1Arg_.count, 3);
    EXPECT_EQ(e().s1Coef_.count, 3);
    del(s[2]);  // slot 1 is free as well
    // Freeing slot 2 exposes the hole left at slot 1, so the trim goes on past both and stops at
    // slot 0, which is still occupied.
    EXPECT_EQ(e().s1Node_.count, 1);
    EXPECT_EQ(e().s1Offset_.count, 1);
    del(s[0]);
    EXPECT_EQ(e().s1Node_.count, 0);
    EXPECT_EQ(e().s1Arg_.count, 0);

    const int d0 = e().newNode(), d1 = e().newNode();
    e().defineDivision(d0, 1.0, x, y);
    e().defineDivision(d1, 2.0, y, y);
    del(d0);
    // A division stores two operands per slot. d0 leaves a hole at slot 0 while d1 holds slot 1,
    // hence 2 * 2 = 4 entries until d1 goes as well.
    EXPECT_EQ(e().divArgs_.count, 4);
    del(d1);
    EXPECT_EQ(e().divNode_.count, 0);
    EXPECT_EQ(e().divArgs_.count, 0);
    EXPECT_EQ(e().divCoef_.count, 0);

    const int j = e().newNode();
    const int ops[3] = {x, y, x};
    const double a[3] = {1, 1, 1}, b[3] = {0, 0, 0};
    e().defineSelect(j, 59, ops, a, b);
    // One select slot owns three operands with their coefficients; the repeated x is stored twice
    // and not merged.
    EXPECT_EQ(e().jn2Args_.count, 3);
    del(j);
    EXPECT_EQ(e().jn2Args_.count, 0);
    EXPECT_EQ(e().jn2Coef_.count, 0);

    const int t = sum({x, y}, {1, 1});
    EXPECT_EQ(e().sumTerms_.count[e().opSlot_[t]], 2);
    del(t);
    EXPECT_EQ(e().sumNode_.count, 0);
    EXPECT_EQ(e().sumConst_.count, 0);
    // The column of a released sum slot is emptied too, so the slot's next owner does not inherit
    // terms.
    EXPECT_EQ(e().sumTerms_.count[0], 0);
    EXPECT_EQ(checkGraph(e()), "");
}

// The order of deletion does not matter here: slot 2 is freed before slot 0, yet the next sum gets
// 0, the one after it 2, and the third is appended at 4 because slots 1 and 3 are still in use.
TEST_F(StoreTest, FreedSlotsAreReusedLowestFirst) {
    const int x = var(0, 1), y = var(0, 1);
    int n[4];
    for (int k = 0; k < 4; ++k) n[k] = sum({x, y}, {1.0 + k, 1});
    del(n[2]);
    del(n[0]);
    const int p = sum({x}, {5});
    const int q = sum({y}, {6});
    const int r = sum({x, y}, {7, 7});
    EXPECT_EQ(e().opSlot_[p], 0);
    EXPECT_EQ(e().opSlot_[q], 2);
    EXPECT_EQ(e().opSlot_[r], 4);
    // The reused slots' companions were overwritten.
    EXPECT_EQ(e().sumTerms_.count[0], 1);
    // Slot 2 held the coefficient 3 of the deleted n[2]; reading 6 shows that the new sum's term
    // replaced it.
    EXPECT_EQ(e().sumTerms_.colValues(2)[0], 6.0);
    EXPECT_EQ(checkGraph(e()), "");
}

TEST_F(StoreTest, ListsGrowByHalfAndOperandMatricesToTwiceSlotsPlusTwenty) {
    const int x = var(0, 1);
    int cap = 0;
    // The list capacities run 1, 3, 6, 10, 16, 25: the append of entry 4, for example, does not
    // fit in 3 and gives 4 + 4 / 2 = 6. The operand matrix starts with 2 * 0 + 20 = 20 columns
    // and, when slot 20 is needed, goes to 2 * 20 + 20 = 60.
    for (int k = 0; k < 25; ++k) {
        sum({x}, {1.0 + k});
        // Growth to (n + 1) + (n + 1)/2 when an append does not fit.
        if (k + 1 > cap) cap = (k + 1) + (k + 1) / 2;
        EXPECT_EQ(e().sumNode_.capacity, cap) << k;
        EXPECT_EQ(e().sumTerms_.nCols(), k < 20 ? 20 : 60) << k;
    }
    // A family that has no node yet owns no columns; the first bilinear node brings the initial
    // 20.
    EXPECT_EQ(e().bilArgs_.nCols(), 0);
    bil(x, x);
    EXPECT_EQ(e().bilArgs_.nCols(), 20);
}

TEST_F(StoreTest, RebuildRootListKeepsEachLiveRootOnce) {
    for (int k = 0; k < 8; ++k) e().newNode();
    const int v = var(0, 1);
    // Of the five entries only 7 and the first 3 survive. The second 3 is a duplicate, v is a
    // plain variable and -9 is an empty entry, so three are dropped and the call returns 3.
    const int rows[5] = {7, 3, 3, v, -9};
    e().rowNode_.assignArray(5, rows);
    EXPECT_EQ(e().rebuildRootList(), 3);
    ASSERT_EQ(e().rowNode_.count, 2);
    EXPECT_EQ(e().rowNode_[0], 7);
    EXPECT_EQ(e().rowNode_[1], 3);
    EXPECT_EQ(e().nodeRow_[3], 1);
    // Position 0 is not recorded in nodeRow_: node 7 sits there and keeps -1, while node 3 at
    // position 1 gets its index.
    EXPECT_EQ(e().nodeRow_[7], -1);
}

// Turning a defined node into a variable must undo its slot, its uses of x and y and its row entry
// together. The row entry is overwritten with -9 rather than removed, so that later rows keep
// their positions.
TEST_F(StoreTest, ClearingToVariableLeavesTheRowList) {
    const int x = var(0, 1), y = var(0, 1);
    const int r = sum({x, y}, {1, 1});
    const int rows[2] = {-9, r};
    e().rowNode_.assignArray(2, rows);
    e().nodeRow_[r] = 1;
    const int before = e().changed_;
    e().clearNodeToVariable(r);
    EXPECT_EQ(e().changed_, before + 1);
    EXPECT_EQ(e().opcode_[r], 1);
    EXPECT_EQ(e().opSlot_[r], -1);
    EXPECT_EQ(e().rowNode_[1], -9);
    EXPECT_EQ(e().nodeRow_[r], -1);
    EXPECT_EQ(e().users_.count[x], 0);
    EXPECT_EQ(checkGraph(e()), "");
}

// A node counts as a column node when nodeCol_ is 0 or more. y keeps -1 and survives, while x and
// z end with opcode -99 and nodeCol_ -9 and join the free list.
TEST_F(StoreTest, DeleteColumnNodesFreesEveryColumnNode) {
    const int x = var(0, 1), y = var(0, 1), z = var(0, 1);
    e().nodeCol_[x] = 0;
    e().nodeCol_[z] = 1;
    EXPECT_EQ(e().deleteColumnNodes(), 2);
    EXPECT_EQ(e().opcode_[x], -99);
    EXPECT_EQ(e().opcode_[y], 1);
    EXPECT_EQ(e().nodeCol_[z], -9);
    EXPECT_EQ(e().freeNodes_.count, 2);
    e().deleteNode(x);  // already free: not listed twice
    EXPECT_EQ(e().freeNodes_.count, 2);
}

// ---- definitions ----

TEST_F(StoreTest, DefinitionsGiveFirstBounds) {
    const int x = var(0, 1), y = var(2, 3);
    const int p = var(-1, 2), q = var(-3, 4);
    const int n = var(1, 2), d = var(2, 4);
    const int sel = var(0, 5);
    struct Case {
        const char* what;
        int node;
        double l, u;
    };
    const int jn = e().newNode();
    // The first operand is the selector and the other two are the branches. sel lies in [0, 5], so
    // the first branch is certain and the node gets the bounds of 2 n + 1 with n in [1, 2], which
    // is [3, 5]; q has no influence.
    const int jops[3] = {sel, n, q};
    const double ja[3] = {1, 2, 1}, jb[3] = {0, 1, 0};
    e().defineSelect(jn, 59, jops, ja, jb);
    const int mono = e().newNode();
    const int mops[2] = {p, n}, mexp[2] = {2, 1};
    e().defineMonomial(mono, 1.0, 2, mops, mexp);
    const int ml = e().newNode();
    const int lops[3] = {x, y, n};
    e().defineMultilinear(ml, -2.0, 3, lops);
    const int dv = e().newNode();
    e().defineDivision(dv, 1.0, n, d);
    // The bounds come from interval arithmetic on the operands. For p q the corner products are 3,
    // -4, -6 and 8, giving [-6, 8]; p^2 n is [0, 4] times [1, 2], where the square keeps the lower
    // end at 0; -2 x y n turns [0, 6] into [-12, 0].
    const Case cases[] = {
        {"sum", sum({x, y}, {1, 1}), 2, 4},
        {"sum with constant", sum({x, y}, {-1, 2}, 1), 4, 7},
        {"p2", bil(p, q), -6, 8},
        {"scaled p2", bil(p, q, 0.5), -3, 4},
        {"division", dv, 0.25, 1},
        {"junction branch 1", jn, 3, 5},
        {"affine", affine(x, 2, 3), 3, 5},
        {"monomial", mono, 0, 8},
        {"multilinear", ml, -12, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(e().boundClass_[c.node], 1) << c.what;
        EXPECT_DOUBLE_EQ(e().lower_[c.node], c.l) << c.what;
        EXPECT_DOUBLE_EQ(e().upper_[c.node], c.u) << c.what;
    }
    const int ex = unary(12, x);
    // The bounds of a transcendental function may be rounded outward, so the test asks that they
    // enclose [1, e] and that the upper end exceeds e by no more than a relative 1e-12.
    EXPECT_LE(e().lower_[ex], 1.0);
    EXPECT_GE(e().upper_[ex], std::exp(1.0));
    EXPECT_LE(e().upper_[ex], std::exp(1.0) * (1 + 1e-12));
    EXPECT_EQ(checkGraph(e()), "");
}

TEST_F(StoreTest, InfeasibleRuleLeavesTheBoundsFoundSoFar) {
    const int x = var(1, 2), zero = fixedVar(0.0);
    const int dv = e().newNode();
    // The node gets recognisable bounds first, so that a rule which writes before it detects the
    // division by zero would be noticed.
    e().boundClass_[dv] = 1;
    e().lower_[dv] = -7;
    e().upper_[dv] = 7;
    EXPECT_EQ(e().defineDivision(dv, 1.0, x, zero), 1);
    EXPECT_TRUE(e().isInfeasible());
    EXPECT_EQ(e().boundClass_[dv], 1);
    EXPECT_EQ(e().lower_[dv], -7);
    EXPECT_EQ(e().upper_[dv], 7);
    EXPECT_EQ(e().opcode_[dv], 6);  // the node is stored all the same
}

// A redefinition has to release the old family's slot and uses before it takes new ones. The sum
// list is empty afterwards, y has no user left, and x lists m once with multiplicity 2, because x
// * x uses it twice.
TEST_F(StoreTest, RedefiningInAnotherFamilyMovesUsesAndSlot) {
    const int x = var(0, 1), y = var(0, 1);
    const int m = sum({x, y}, {1, 1});
    e().defineBilinear(m, 1.0, x, x);
    EXPECT_EQ(e().opcode_[m], 66);
    EXPECT_EQ(e().sumNode_.count, 0);
    EXPECT_EQ(e().users_.count[y], 0);
    EXPECT_EQ(e().users_.colValues(x)[0], 2);
    EXPECT_EQ(checkGraph(e()), "");
}

// ---- canonical linear form ----

TEST_F(StoreTest, CanonicalLinearMergesFoldsAndRemoves) {
    // Five filler nodes take the numbers 0 to 4, so that the variable becomes node 5 and can be
    // written as a literal in ops.
    for (int k = 0; k < 5; ++k) e().newNode();
    const int five = var(0, 1);
    ASSERT_EQ(five, 5);
    SxVec<int> on;
    SxVec<double> oc;
    double k = 0.0;
    const int ops[3] = {5, 5, -1};
    const double cs[3] = {2.0, -2.0, 3.0};
    // The two terms in node 5 cancel, 2 - 2 = 0, and disappear. The operand -1 stands for the
    // constant 1, so its coefficient 3 goes into k.
    EXPECT_EQ(e().canonicalLinear(on, oc, k, 3, ops, cs), 3);
    EXPECT_EQ(on.count, 0);
    EXPECT_EQ(k, 3.0);

    // A small coefficient of its own stays (an objective in small units);
    // what cancels to the rounding of its parts goes.
    struct Tiny {
        double a, b;
        int kept;
    } tiny[] = {{1e-16, 0.0, 1}, {-1e-18, 0.0, 1}, {1.0, -1.0 + 1e-16, 0}, {1.0, -1.0 + 1e-13, 1}};
    // The third case does not cancel exactly: -1 + 1e-16 rounds to the double next to -1, which
    // leaves about 1.1e-16. That is rounding noise against parts of size 1 and is dropped, while a
    // remainder of 1e-13 is kept.
    for (const Tiny& t : tiny) {
        double k2 = 0.0;
        const int two[2] = {five, five};
        const double c2[2] = {t.a, t.b};
        // A zero b means a single term is passed, so that the tiny coefficient is judged by itself
        // and not as a sum with zero.
        e().canonicalLinear(on, oc, k2, t.b == 0.0 ? 1 : 2, two, c2);
        EXPECT_EQ(on.count, t.kept) << t.a << " " << t.b;
    }
}

TEST_F(StoreTest, CanonicalLinearResolvesChainsAndExpandsSums) {
    const int f = fixedVar(2.0), x = var(0, 1), y = var(0, 1);
    const int s1 = affine(f, 3, 1);   // 7
    const int s2 = affine(s1, 2, 5);  // 19
    SxVec<int> on;
    SxVec<double> oc;
    double k = 0.0;
    int ops[2] = {s2, x};
    double cs[2] = {1.0, 1.0};
    // The affine chain ends in a variable fixed at 2, so s2 folds wholly into the constant 19 and
    // only x remains as a term.
    EXPECT_EQ(e().canonicalLinear(on, oc, k, 2, ops, cs), 2);
    EXPECT_DOUBLE_EQ(k, 19.0);
    ASSERT_EQ(on.count, 1);
    EXPECT_EQ(on[0], x);

    const int ax = affine(x, 2, 1);  // not fixed: resolves to x
    const int s = sum({x, y}, {2, 3}, 1);
    k = 0.0;
    int ops2[3] = {s, ax, y};
    double cs2[3] = {2.0, 1.0, -6.0};
    // Worked out, 2 s = 4 x + 6 y + 2 and ax = 2 x + 1. With -6 y the total is 6 x + 3, since the
    // y terms cancel only after the sum has been expanded. The output lists still hold the
    // previous result and are overwritten, not extended.
    e().canonicalLinear(on, oc, k, 3, ops2, cs2);
    EXPECT_DOUBLE_EQ(k, 3.0);
    ASSERT_EQ(on.count, 1);  // y: 6 - 6 removed
    EXPECT_EQ(on[0], x);
    EXPECT_DOUBLE_EQ(oc[0], 6.0);
}

TEST_F(StoreTest, CanonicalLinearOrdersByNode) {
    for (int k = 0; k < 6; ++k) var(0, 1);
    struct Case {
        std::vector<int> in;
    } cases[] = {{{1, 2, 4}}, {{4, 3, 1}}, {{3, 1, 2, 5}}, {{5, 0, 5, 4}}};
    for (const Case& c : cases) {
        std::vector<double> cs(c.in.size());
        // The coefficient 10 + node ties each value to its node, so a sort that moved the nodes
        // without their coefficients would show. In the last case node 5 occurs twice and merges
        // to 15 + 15 = 30.
        for (size_t i = 0; i < cs.size(); ++i) cs[i] = 10.0 + c.in[i];
        SxVec<int> on;
        SxVec<double> oc;
        double k = 0.0;
        e().canonicalLinear(on, oc, k, static_cast<int>(c.in.size()), c.in.data(), cs.data());
        // The strict comparison checks two things at once, ascending order and that no node is
        // left twice.
        for (int i = 1; i < on.count; ++i) EXPECT_LT(on[i - 1], on[i]);
        for (int i = 0; i < on.count; ++i)
            EXPECT_EQ(oc[i], on[i] == 5 && c.in[0] == 5 ? 30.0 : 10.0 + on[i]);
    }
}

// Compares random inputs of 9, 10 and 11 terms with a std::map, which sums by node and iterates in
// ascending order as the canonical form must. The coefficients are whole numbers from -3 to 3, so
// the sums are exact and can be compared with EXPECT_EQ.
TEST_F(StoreTest, CanonicalLinearAgreesWithAReferenceAcrossTheMapSwitch) {
    std::vector<int> vars;
    for (int k = 0; k < 14; ++k) vars.push_back(var(0, 1));
    std::mt19937 rng(7);
    SxVec<int> on;
    SxVec<double> oc;
    for (int rep = 0; rep < 300; ++rep) {
        const int n = 9 + rep % 3;  // 9, 10 and 11 terms
        std::vector<int> ops(n);
        std::vector<double> cs(n);
        std::map<int, double> ref;
        double refK = 0.0;
        for (int i = 0; i < n; ++i) {
            ops[i] = rng() % 5 == 0 ? -1 : vars[rng() % (rep % 2 ? 14 : 12)];
            cs[i] = static_cast<int>(rng() % 7) - 3;
            if (ops[i] < 0)
                refK += cs[i];
            else if (cs[i] != 0.0)
                ref[ops[i]] += cs[i];
        }
        double k = 0.0;
        e().canonicalLinear(on, oc, k, n, ops.data(), cs.data());
        EXPECT_EQ(k, refK);
        int i = 0;
        for (const auto& t : ref) {
            // A node whose coefficients cancel stays in the map with value 0 but must be absent
            // from the canonical form, so it is skipped without advancing i.
            if (t.second == 0.0) continue;
            ASSERT_LT(i, on.count);
            EXPECT_EQ(on[i], t.first);
            EXPECT_EQ(oc[i], t.second);
            ++i;
        }
        EXPECT_EQ(i, on.count);
    }
    // The position map is clean between calls.
    for (int m = 0; m < e().linPos_.count; ++m) EXPECT_EQ(e().linPos_[m], -1);
}

TEST_F(StoreTest, CollectionsAndCountedKeys) {
    const int x = var(0, 1), y = var(0, 1);
    const int b = bil(x, x);
    const int s = sum({b, y}, {1, 1});
    SxVec<int> out;
    e().collectVariableLeaves(s, nullptr, out);
    ASSERT_EQ(out.count, 3);  // x once per path
    EXPECT_EQ(out[0], x);
    EXPECT_EQ(out[1], x);
    EXPECT_EQ(out[2], y);
    std::vector<int> mark(e().nodeCount(), 0);
    // A marked node stops the walk: b is not entered, so both paths to x vanish and only y is
    // collected.
    mark[b] = 1;
    out.count = 0;
    e().collectVariableLeaves(s, mark.data(), out);
    ASSERT_EQ(out.count, 1);
    EXPECT_EQ(out[0], y);

    SxVec<int> list;
    const int l[5] = {s, -1, b, x, s};
    list.assignArray(5, l);
    // With -8 in nodeCol_ the node s counts as dead, so its two list entries give nothing. out
    // still holds y from before, so the count of 0 also shows that the call clears its output.
    e().nodeCol_[s] = -8;
    e().collectNodesOfCode(4, list, out);
    EXPECT_EQ(out.count, 0);
    e().collectNodesOfCode(66, list, out);
    ASSERT_EQ(out.count, 1);
    EXPECT_EQ(out[0], b);

    SxVec<int> keys, counts;
    const int k0[5] = {5, 2, 5, 3, 2}, c0[5] = {1, 2, -1, 4, 1};
    keys.assignArray(5, k0);
    counts.assignArray(5, c0);
    // Equal keys are summed and the result is sorted: 5 gets 1 - 1 = 0 and is dropped, 2 gets 2 +
    // 1 = 3, and 3 keeps 4.
    mergeCountedKeys(keys, counts);
    ASSERT_EQ(keys.count, 2);
    EXPECT_EQ(keys[0], 2);
    EXPECT_EQ(counts[0], 3);
    EXPECT_EQ(keys[1], 3);
    EXPECT_EQ(counts[1], 4);

    SxVec<int> v;
    const int src[4] = {4, -1, 7, -3};
    appendRange(v, 4, src);
    appendRange(v, 2, src);
    ASSERT_EQ(v.count, 6);
    EXPECT_GE(v.capacity, 6);
    // The six entries are 4, -1, 7, -3, 4, -1; removing the negative ones keeps the rest in order.
    removeNegative(v);
    ASSERT_EQ(v.count, 3);
    EXPECT_EQ(v[0], 4);
    EXPECT_EQ(v[1], 7);
    EXPECT_EQ(v[2], 4);
    SxVec<double> dv;
    const double ds[2] = {1.5, -2.5};
    appendRange(dv, 2, ds);
    ASSERT_EQ(dv.count, 2);
    EXPECT_EQ(dv[1], -2.5);
    assignZeros(v, 10, 5);
    ASSERT_EQ(v.count, 5);
    EXPECT_GE(v.capacity, 10);
    for (int i = 0; i < 5; ++i) EXPECT_EQ(v[i], 0);
}

TEST_F(StoreTest, CompactionMovesSlotsDownWithTheirOperands) {
    const int x = var(0, 1), y = var(0, 2);
    std::vector<int> sums, s1s, divs;
    for (int k = 0; k < 5; ++k) {
        sums.push_back(sum({x, y}, {1.0 + k, 2.0}, k));
        s1s.push_back(affine(y, 1.0 + k, k));
        const int d = e().newNode();
        e().defineDivision(d, 1.0 + k, x, y);
        divs.push_back(d);
    }
    // Slot 4 stays occupied in each family, so these deletions leave holes at 0 and 2 that
    // trimming the end cannot remove.
    for (int k : {0, 2}) {
        del(sums[k]);
        del(s1s[k]);
        del(divs[k]);
    }
    e().compactFamilies();
    EXPECT_EQ(e().sumNode_.count, 3);
    EXPECT_EQ(e().s1Node_.count, 3);
    EXPECT_EQ(e().divArgs_.count, 6);
    for (int j = 0; j < 3; ++j) {
        // The survivors 1, 3 and 4 move to the slots 0, 1 and 2 in their old order. Their
        // coefficients 1 + k identify them, so operands or constants left behind by the move would
        // be noticed.
        const int k = j == 0 ? 1 : j + 2;
        EXPECT_EQ(e().opSlot_[sums[k]], j);
        EXPECT_EQ(e().sumTerms_.colValues(j)[0], 1.0 + k);
        EXPECT_EQ(e().sumConst_[j], k);
        EXPECT_EQ(e().s1Coef_[e().opSlot_[s1s[k]]], 1.0 + k);
        EXPECT_EQ(e().divCoef_[e().opSlot_[divs[k]]], 1.0 + k);
    }
    EXPECT_EQ(e().contVarNodes_.count, 2);
    EXPECT_EQ(checkGraph(e()), "");
    // A new node after compaction takes the next slot.
    EXPECT_EQ(e().opSlot_[sum({x}, {1})], 3);
}

TEST_F(StoreTest, FixedOperandsBecomeRootsAndRootsMarkWhatTheyReach) {
    const int x = var(0, 4), y = var(0, 1), v = var(0, 9);
    const int u = unary(12, x);            // exp(x)
    const int a = affine(u, 2, 1);         // 2 exp(x) + 1
    const int t = sum({a, y, v}, {1, 1, 1});
    // The empty entry takes position 0, so the promoted node lands at position 1, where nodeRow_
    // records it.
    e().rowNode_.push(-9);
    e().fixAtLower(v);                     // a fixed variable: no candidate
    e().boundClass_[a] = 0;
    e().lower_[a] = e().upper_[a] = 5;     // fixed, used by t alone
    // a is fixed at 5 and used by t alone, so the node below it can become a row of its own.
    // Solving 2 u + 1 = 5 gives u = 2, which is stored as both bounds of u.
    EXPECT_EQ(e().promoteFixedOperandsToRoots(t), 1);
    ASSERT_EQ(e().rowNode_.count, 2);
    EXPECT_EQ(e().rowNode_[1], u);  // the base of the affine chain
    EXPECT_EQ(e().nodeRow_[u], 1);
    EXPECT_EQ(e().lower_[u], 2.0);  // bounded through the link
    EXPECT_EQ(e().upper_[u], 2.0);
    EXPECT_EQ(e().promoteFixedOperandsToRoots(t), 0);  // already a root

    const int b = affine(unary(12, y), 1, 1);
    const int t2 = sum({b}, {1}), t3 = sum({b, x}, {1, 1});
    e().boundClass_[b] = 0;
    e().lower_[b] = e().upper_[b] = 2;
    // Promotion needs t2 to be the only live user of b; t3 uses b as well and blocks it until it
    // is marked dead.
    EXPECT_EQ(e().promoteFixedOperandsToRoots(t2), 0);  // shared with t3
    e().nodeCol_[t3] = -8;                               // unless t3 is dead
    EXPECT_EQ(e().promoteFixedOperandsToRoots(t2), 1);
    EXPECT_EQ(checkGraph(e()), "");

    e().reviseRoots(0);
    EXPECT_EQ(e().mark_[u], 1);
    EXPECT_EQ(e().mark_[x], 1);
    EXPECT_EQ(e().mark_[t3], 1);  // dead nodes are walked too
    // The walk goes from a root down to its operands, so it reaches x from u but not a or t, which
    // lie above u and are not roots.
    EXPECT_EQ(e().mark_[t], 0);
    EXPECT_EQ(e().mark_[a], 0);
    e().mark_[a] = 1;
    e().nodeCol_[t3] = -1;
    e().reviseRoots(0);  // marks are cleared first
    EXPECT_EQ(e().mark_[a], 0);
    EXPECT_EQ(e().mark_[t3], 0);
}

TEST_F(StoreTest, IndexingNodesForTheRelaxation) {
    const int x = var(1, 2), y = var(-1, 1), s = var(0, 1);
    const int root = sum({x, y}, {1, 1});
    const int lg = unary(8, root), obj = affine(lg, 2, 0);
    const int sq = unary(2, y, 1, 0, 2), gone = unary(12, x), dead = unary(12, y);
    const int ops[3] = {s, x, y}, ops2[3] = {y, x, s};
    const double a[3] = {1, 1, 1}, b[3] = {0, 0, 0};
    const int j1 = e().newNode(), j2 = e().newNode();
    e().defineSelect(j1, 59, ops, a, b);   // s >= 0: decided
    e().defineSelect(j2, 59, ops2, a, b);  // y in [-1, 1]: open
    e().rowNode_.push(root);
    e().rowNode_.push(sq);
    e().nodeRow_[sq] = 1;
    e().objNode_ = obj;
    e().deleteNode(gone);
    e().nodeCol_[dead] = -8;
    e().colNode_.push(x);
    e().colNode_.push(y);
    e().colNode_.push(-1);
    e().nodeSignCode(x);
    // The count of live select nodes is stored before indexNodes runs, so both see the same graph
    // with gone deleted and dead marked.
    e().nSelectNodes_ = e().countLiveSelectNodes();
    e().indexNodes();

    // The objective chain runs from obj down to lg and stops before the sum, because that node is
    // a root itself.
    EXPECT_EQ(std::vector<int>(e().objChain_.data, e().objChain_.data + e().objChain_.count),
              (std::vector<int>{obj, lg}));
    ASSERT_EQ(e().signedNodes_.count, 1);
    EXPECT_EQ(e().signedNodes_[0], x);
    // Variables, S1 and sums, deleted and dead nodes get no index.
    std::vector<int> indexed;
    for (int k = 0; k < e().nodeCount(); ++k)
        if (e().nlColIndex_[k] >= 0) {
            // Indices are handed out in ascending node order without gaps, so an index must equal
            // the number of indexed nodes seen so far.
            EXPECT_EQ(e().nlColIndex_[k], static_cast<int>(indexed.size()));
            indexed.push_back(k);
        }
    EXPECT_EQ(indexed, (std::vector<int>{lg, sq, j1, j2}));
    EXPECT_EQ(e().nNlCol_, 4);
    EXPECT_EQ(e().jn2State_[e().opSlot_[j1]], 0);
    EXPECT_EQ(e().jn2State_[e().opSlot_[j2]], 1);
    // The sum of two variables has no indexed node in it and counts 0, while sq counts itself.
    EXPECT_EQ(e().nlCount_[root], 0);
    EXPECT_EQ(e().nlCount_[sq], 1);
    EXPECT_EQ(e().nlCount_[lg], -1);  // above the roots: not counted
}
