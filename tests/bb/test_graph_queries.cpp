// Graph queries, sign codes, rescaling and randomised edits of the node
// store checked against the graph invariants.
#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "simplex/bound_codes.h"
#include "store_fixture.h"

// Builds small expression graphs by hand and checks what the engine derives from them: signs,
// directions, scales, depths, row searches and rewrites. Nodes are plain integers; helpers such as
// sum, bil, unary and affine create them bottom-up, and an operator's coefficients are then read
// from its family's arrays at opSlot_[node]. Several tests write sign_, bounds, rowNode_, nodeRow_
// or the variable map directly to set up a state, so these writes must come before the call under
// test. The randomised test instead mixes many edits on one graph and relies on checkGraph to
// compare the cross-links after a step.
TEST_F(StoreTest, SignCodesOfSumsPowersProductsAndExp) {
    const int pos = var(1, 2), pos2 = var(1, 3), nonneg = var(0, 2), neg = var(-2, -1);
    // Two variables with the same range are needed because building x^-2 in the table changes
    // sign_[mixed] to non-zero. mixed2 has no such user, so the product with it still has an
    // undecided sign (-9) while the product with mixed gives -6.
    const int mixed = var(-1, 1), mixed2 = var(-1, 1);
    ASSERT_EQ(e().sign_[nonneg], 2);
    struct Case {
        const char* what;
        int node;
        int sign;
    } cases[] = {
        {"3 + x, x positive", sum({pos}, {1}, 3), 1},
        {"0 + x, x of code 2", sum({nonneg}, {1}), 2},
        {"x - y, both positive", sum({pos, pos2}, {1, -1}), -9},
        {"-x - 1, x positive", sum({pos}, {-1}, -1), -1},
        {"-2 exp(x)", unary(12, mixed, 1, 0, 0, 0, -2), -1},
        {"x^3 of a negative x", unary(2, neg, 1, 0, 3), -1},
        {"x^2 of a mixed x", unary(2, mixed, 1, 0, 2), 2},
        {"x^-2 of a mixed x", unary(2, mixed, 1, 0, -2), 1},
        {"x * y, x positive, y negative", bil(pos, neg), -1},
        {"x * y, y mixed", bil(pos, mixed2), -9},
        {"x * y, y known non-zero", bil(pos, mixed), -6},  // x^-2 made mixed non-zero
    };
    // The table is complete before the first check, so a sign learnt while building a later entry
    // is already visible to the earlier ones.
    for (const Case& c : cases) EXPECT_EQ(e().nodeSignCode(c.node), c.sign) << c.what;
    // x - y: no result from the structure; its bounds then decide.
    const int d = sum({pos2, pos}, {1, -1}, 1);  // within [0, 3]
    // The smallest value is 1 - 2 + 1 = 0 and the largest 3 - 1 + 1 = 3, hence code 2. The earlier
    // x - y has range [-2, 1], where bounds do not help and -9 stays.
    EXPECT_EQ(e().nodeSignCode(d), 2);
}

TEST_F(StoreTest, BilinearSignDeduction) {
    const int x = var(1, 2), y = var(-3, 3);
    const int b = bil(x, y);
    // The product's sign is written by hand, as if learnt elsewhere, so that the deduction has to
    // run downwards from product to operand.
    e().sign_[b] = -6;
    EXPECT_GE(e().deduceBilinearSign(b), 1);
    EXPECT_EQ(e().sign_[y], -6);  // at most non-zero: one unknown needs a node sign of ±1
    // Non-zero only removes a point inside [-3, 3], which an interval cannot express, so the
    // bounds stay.
    EXPECT_EQ(e().upper_[y], 3);

    const int z = var(-3, 3);
    // The coefficient takes part: -x*z > 0 with x > 0 forces z < 0. Here the sign is a half-line,
    // so the upper bound must move strictly below zero as well.
    const int c = bil(x, z, -1.0);
    e().sign_[c] = 1;
    EXPECT_EQ(e().deduceBilinearSign(c), 1);
    EXPECT_EQ(e().sign_[z], -1);
    EXPECT_LT(e().upper_[z], 0.0);

    // With x in [1, 2] and w in [1, 4] the product is at least 1, so a negative sign contradicts
    // both operands and the engine must report infeasibility instead of choosing one to change.
    const int w = var(1, 4);
    const int d = bil(x, w);
    e().sign_[d] = -1;
    EXPECT_EQ(e().deduceBilinearSign(d), -1);
    EXPECT_TRUE(e().isInfeasible());
}

TEST_F(StoreTest, MonotoneDirectionTable) {
    // The three ranges lie right of, left of and across zero, since the direction of a power
    // depends on this: x^-2 falls from 1 to 0.25 over [1, 2] but rises from 0.25 to 1 over [-2,
    // -1]. The factor 0.5 used for acos and atanh keeps the argument within [-0.5, 0.5], inside
    // their domains.
    const int p = var(1, 2), n = var(-2, -1), m = var(-1, 1);
    struct Case {
        const char* what;
        int node, dir;
    } cases[] = {
        {"PD d < 0", unary(3, p, 1, 0, 0, -0.5), -1},
        {"PD d > 0", unary(3, p, 1, 0, 0, 2.0), 1},
        {"PD d = 0", unary(3, p, 1, 0, 0, 0.0), 0},
        {"PI odd positive", unary(2, m, 1, 0, 3), 1},
        {"PI even over positive", unary(2, p, 1, 0, 2), 1},
        {"PI even over negative", unary(2, n, 1, 0, 2), -1},
        {"PI even over mixed", unary(2, m, 1, 0, 2), 0},
        {"PI -2 over positive", unary(2, p, 1, 0, -2), -1},
        {"PI -2 over negative", unary(2, n, 1, 0, -2), 1},
        {"PI -1 over positive", unary(2, p, 1, 0, -1), -1},
        {"SPD d > 0", unary(70, m, 1, 0, 0, 0.5), 1},
        {"SPD d < 0 over positive", unary(70, p, 1, 0, 0, -1.0), -1},
        {"SPD d < 0 over mixed", unary(70, m, 1, 0, 0, -1.0), 0},
        {"acos", unary(33, m, 0.5), -1},
        {"log", unary(8, p), 1},
        {"atanh", unary(46, m, 0.5), 1},
        {"S1", affine(p, -2, 0), 1},
        {"cos", unary(27, p), 0},
    };
    // The result describes the operator and not its coefficients: S1 with slope -2 still gives 1.
    // For cos it is 0 even though cos falls over the whole of [1, 2], so that range is not used to
    // settle it.
    for (const Case& c : cases) EXPECT_EQ(e().monotoneDirection(c.node), c.dir) << c.what;
}

TEST_F(StoreTest, AutoScaleUsesTheGeometricMeanOfCoefficients) {
    const int x = var(0, 1), z = var(0, 1), y = var(0, 1);
    // Over the two sums x has coefficients 2 and 20, and z has 100 and 1, whose geometric mean is
    // sqrt(100 * 1) = 10. Dividing z's coefficients by 10 gives 10 and 0.1.
    const int sa = sum({x, z, y}, {2, 100, 1});
    const int sb = sum({x, z}, {20, 1});
    // Only z is tied to a problem variable. When its node grows by 10, varScale_ must shrink to
    // 0.1 so that scale times node value still gives the same user value.
    e().nVar_ = 1;
    const int vn[1] = {z};
    const double vs[1] = {1.0};
    e().varNode_.assignArray(1, vn);
    e().varScale_.assignArray(1, vs);
    e().nodeVar_[z] = 0;
    EXPECT_EQ(e().autoScaleVariables(), 1);
    const int s = e().opSlot_[sa], t = e().opSlot_[sb];
    EXPECT_EQ(e().sumTerms_.colValues(s)[0], 2.0);  // x: mean sqrt(40) < 10
    EXPECT_NEAR(e().sumTerms_.colValues(s)[1], 10.0, 1e-12);
    EXPECT_NEAR(e().sumTerms_.colValues(t)[1], 0.1, 1e-15);
    EXPECT_NEAR(e().upper_[z], 10.0, 1e-12);
    EXPECT_NEAR(e().varScale_[0], 0.1, 1e-15);

    // Many large coefficients: their plain product would overflow.
    const int w = var(0, 1);
    // 1e3 to the power 400 is 1e1200, far above the largest double (about 1.8e308); a mean taken
    // from such a product would be infinite and could not bring the coefficient to 1.
    std::vector<int> ops(400, w);
    std::vector<double> cs(400, 1e3);
    const int big = e().newNode();
    e().defineSum(big, 400, ops.data(), cs.data(), 0.0);
    // z is left alone in this second call: its coefficients are now 10 and 0.1, with mean 1.
    EXPECT_EQ(e().autoScaleVariables(), 1);
    EXPECT_NEAR(e().sumTerms_.colValues(e().opSlot_[big])[0], 1.0, 1e-9);
}

TEST_F(StoreTest, RescalingKeepsEveryUserValue) {
    // x feeds a junction branch, an S1, a power and a divisor, so one rescale has to correct four
    // different coefficient layouts.
    const int x = var(1, 2), y = var(1, 2), s = var(0, 1);
    const int j = e().newNode();
    const int jops[3] = {s, x, y};
    const double ja[3] = {1, 2, 1}, jb[3] = {0, 3, 0};
    e().defineSelect(j, 59, jops, ja, jb);
    const int a = affine(x, 2, 3);
    const int t = sum({a, y}, {4, 1});
    const int pw = unary(2, x, 1, 1, 2);  // (x + 1)^2
    const int dv = e().newNode();
    e().defineDivision(dv, 1.0, y, x);

    e().rescaleNode(x, 10.0);  // x' = 10 x
    // A junction owns three consecutive entries, condition first and then the two branches, so 3 *
    // js + 1 is the branch on x. Its 2x + 3 becomes 0.2x' + 3: the slope is divided and the offset
    // stays.
    const int js = e().opSlot_[j];
    EXPECT_DOUBLE_EQ(e().jn2Coef_[3 * js + 1], 0.2);
    EXPECT_EQ(e().jn2Offset_[3 * js + 1], 3.0);
    EXPECT_DOUBLE_EQ(e().s1Coef_[e().opSlot_[a]], 0.2);
    // The power keeps an argument slope of 1, so the factor 1/10 is pulled out and squared into
    // the outer coefficient, while the offset is multiplied by 10.
    const int ps = e().opSlot_[pw];
    // (x'/10 + 1)^2 = (x' + 10)^2 / 100
    EXPECT_DOUBLE_EQ(e().unCoef_[ps], 0.01);
    EXPECT_EQ(e().unArgOffset_[ps], 10.0);
    EXPECT_EQ(e().unArgCoef_[ps], 1.0);
    // y / x equals 10 y / x', so a divisor's scale multiplies the coefficient where an ordinary
    // operand's scale divides it.
    EXPECT_DOUBLE_EQ(e().divCoef_[e().opSlot_[dv]], 10.0);
    EXPECT_EQ(e().lower_[x], 10.0);
    EXPECT_EQ(e().upper_[x], 20.0);

    // Here the node's own definition is multiplied, 10 * (0.2x' + 3) = 2x' + 30, and its user t
    // compensates with 4 / 10 = 0.4.
    e().rescaleNode(a, 10.0);  // the S1 node itself
    EXPECT_DOUBLE_EQ(e().s1Coef_[e().opSlot_[a]], 2.0);  // 20 x with x = x'/10
    EXPECT_EQ(e().s1Offset_[e().opSlot_[a]], 30.0);
    EXPECT_DOUBLE_EQ(e().sumTerms_.colValues(e().opSlot_[t])[0], 0.4);

    const int u = var(1, 2);
    const int a2 = affine(u, 2, 3);
    e().rescaleNode(a2, 10.0);
    EXPECT_EQ(e().s1Coef_[e().opSlot_[a2]], 20.0);
    EXPECT_EQ(e().s1Offset_[e().opSlot_[a2]], 30.0);

    double lo = 0, hi = 0;
    // The range is taken over magnitudes, so -5 supplies the maximum of 5; the return value is the
    // number of terms.
    const int r = sum({x, y, u}, {-5, 0.5, 2});
    EXPECT_EQ(e().coefficientRange(r, lo, hi), 3);
    EXPECT_EQ(lo, 0.5);
    EXPECT_EQ(hi, 5.0);
}

TEST_F(StoreTest, NormalisingSumOperandsRescalesNonlinearTerms) {
    const int x = var(1, 2), y = var(1, 2);
    const int ex = unary(12, x);
    const int b = bil(x, y);
    // Only the magnitude moves into the nonlinear term: -4 * exp(x) becomes -1 * (4 exp(x)), with
    // the sign left in the sum. The plain variable y has no coefficient of its own to take the 3,
    // so its term is unchanged.
    const int t = sum({ex, b, y}, {-4, 1, 3});
    EXPECT_EQ(e().normaliseSumOperands(t), 1);
    EXPECT_EQ(e().sumTerms_.colValues(e().opSlot_[t])[0], -1.0);
    EXPECT_EQ(e().unCoef_[e().opSlot_[ex]], 4.0);
    EXPECT_EQ(e().sumTerms_.colValues(e().opSlot_[t])[2], 3.0);
}

TEST_F(StoreTest, WalksVisitSharedOperandsOnceAndNeedNoDeepStack) {
    // 60 levels of x_{k+1} = x_k * x_k: 2^60 paths.
    const int x = var(0.5, 1);
    // Both operands of a level are the same node, so a walk that does not remember visited nodes
    // would take 2^60 steps and never finish in practice.
    int top = x;
    for (int k = 0; k < 60; ++k) top = bil(top, top);
    EXPECT_EQ(e().operatorDepth(top), 60);
    EXPECT_EQ(e().countNonlinear(top), 3);  // two non-zero operands, plus 1
    EXPECT_EQ(e().dependsOn(top, x), 1);
    EXPECT_EQ(e().dependsOn(x, top), 0);

    // A chain of 200000 sines.
    const int y = var(0, 1);
    int c = y;
    // One call frame per level would exhaust the stack at this depth, so the walks must keep their
    // own work list.
    for (int k = 0; k < 200000; ++k) c = unary(26, c);
    EXPECT_EQ(e().operatorDepth(c), 200000);
    EXPECT_EQ(e().dependsOn(c, y), 1);
    EXPECT_EQ(e().dependsOn(c, x), 0);
    const int list[3] = {c, top, y};
    // The third argument is a position to leave out. Of the list only top depends on x: skipping
    // position 1 leaves none, while skipping position 0 still finds it.
    EXPECT_EQ(e().anyDependsOn(3, list, 1, x), 0);
    EXPECT_EQ(e().anyDependsOn(3, list, 0, x), 1);
    // y's own entry does not count as depending on y. It is c that gives 1 here, and without c the
    // next list gives 0.
    EXPECT_EQ(e().anyOtherDependsOn(3, list, y), 1);
    const int list2[2] = {top, y};
    EXPECT_EQ(e().anyOtherDependsOn(2, list2, y), 0);
    // c becomes the root of row 0, so a result of 0 is a row that was found and -1 means none; the
    // two must not be confused in a truth test.
    e().rowNode_.push(c);
    EXPECT_EQ(e().rowAbove(y), 0);
    EXPECT_EQ(e().rowAbove(x), -1);
}

TEST_F(StoreTest, DepthAndNonlinearCountsByOperator) {
    const int x = var(0, 1), y = var(0, 1);
    // This variable's class already gives it a nonlinear count of 1, unlike x and y. The product
    // with x therefore counts 1 + 0 + 1 = 2, against 0 + 0 + 1 = 1 for x * y.
    const int w = e().newVariableNode(10, 0, 3);
    const int b = bil(x, y);
    const int s = sum({b, x}, {1, 1});
    const int a = affine(s, 2, 0);
    const int bw = bil(w, x);
    EXPECT_EQ(e().operatorDepth(x), 0);
    EXPECT_EQ(e().operatorDepth(b), 1);
    EXPECT_EQ(e().operatorDepth(a), 1);  // S1 and sum add no level
    EXPECT_EQ(e().countNonlinear(a), 1);
    EXPECT_EQ(e().countNonlinear(bw), 2);
    EXPECT_EQ(e().nlCount_[w], 1);
    EXPECT_EQ(e().nlCount_[x], 0);
    EXPECT_EQ(e().isOddIntPower(unary(2, x, 1, 0, 3)), 1);
    EXPECT_EQ(e().isPositiveIntPower(unary(2, x, 1, 1, -2)), 0);
    const int ops[3] = {x, y, x};
    const double ca[3] = {1, 1, 1}, cb[3] = {0, 0, 0};
    const int m = e().newNode();
    e().defineSelect(m, 53, ops, ca, cb);
    EXPECT_EQ(e().countLiveSelectNodes(), 1);
    // A column mark of -8 makes the node dead while its opcode still says select, so the count has
    // to look at both.
    e().nodeCol_[m] = -8;
    EXPECT_EQ(e().countLiveSelectNodes(), 0);
}

// Random define, redefine, clear, delete, reuse, compact and rescale steps on
// a random graph; the graph invariants hold after every step.
TEST_F(StoreTest, RandomisedEditsKeepTheGraphConsistent) {
    // The fixed seed makes a failing step number repeatable; adding or reordering a draw changes
    // the whole sequence after it.
    std::mt19937 rng(3);
    std::vector<int> live;
    // Positions 0 to 7 stay reserved for these variables: redefining, clearing and deleting choose
    // from position 8 on, so operands never run out.
    for (int k = 0; k < 8; ++k) live.push_back(var(0.5, 2.0 + k));
    // Fills row 0 with a rootless entry, so rows added later have index 1 or more and the test
    // nodeRow_ < 1 below means "roots no constraint row".
    e().rowNode_.push(-9);
    auto pick = [&] { return live[rng() % live.size()]; };
    int absorbed = 0, promoted = 0;
    for (int it = 0; it < 3000; ++it) {
        const int kind = rng() % 12;
        int node = -1;
        // Creation is forced while fewer than 12 nodes are live, which leaves the other kinds
        // something to work on.
        if (kind <= 4 || live.size() < 12) {
            // Define a new node, or redefine a live one in any family.
            node = (kind == 4 && live.size() > 12) ? live[8 + rng() % (live.size() - 8)]
                                                   : e().newNode();
            const int f = rng() % 7;
            const int x = pick(), y = pick(), z = pick();
            // A redefined node may be drawn as its own operand, which would be a direct cycle, so
            // the step is abandoned. Equal operands among x, y and z are allowed and exercise
            // repeated use.
            if (x == node || y == node || z == node) {
                if (e().opcode_[node] == 75) e().deleteNode(node);
                continue;
            }
            const int ops[3] = {x, y, z};
            const int ex[3] = {1, 2, 1};
            const double a[3] = {1, 2, -1}, b[3] = {0, 1, 2};
            switch (f) {
            case 0: e().defineAffine(node, x, 2.0, 1.0); break;
            case 1: e().defineUnary(node, 26, 1.0, x, 1.0, 0.5, 0, 0.0); break;
            case 2: e().defineSum(node, 3, ops, a, 1.0); break;
            case 3: e().defineBilinear(node, 2.0, x, y); break;
            case 4: e().defineSelect(node, 59, ops, a, b); break;
            case 5: e().defineDivision(node, 1.0, x, y); break;
            default: e().defineMonomial(node, 1.0, 3, ops, ex); break;
            }
            // A redefined node is already listed. A second entry would survive the single erase on
            // deletion and later hand out a dead node.
            if (std::find(live.begin(), live.end(), node) == live.end()) live.push_back(node);
        } else if (kind == 5) {
            node = pick();
            if (e().nodeRow_[node] < 0 && e().opcode_[node] != 1) {
                // The index is the count before the push; rowNode_ and nodeRow_ must stay inverse
                // to each other.
                e().nodeRow_[node] = e().rowNode_.count;
                e().rowNode_.push(node);
            }
        } else if (kind == 6 && live.size() > 8) {
            const size_t p = 8 + rng() % (live.size() - 8);
            e().clearNodeToVariable(live[p]);
        } else if (kind == 7 && live.size() > 8) {
            // Only a node nobody uses goes; its number comes back later.
            const size_t p = 8 + rng() % (live.size() - 8);
            const int m = live[p];
            // Deleting a node that has users or roots a row would leave references to a number
            // that newNode may hand out again.
            if (e().users_.count[m] == 0 && e().nodeRow_[m] < 1) {
                e().deleteNode(m);
                live.erase(live.begin() + p);
            }
        } else if (kind == 8) {
            // The factor is one of 0.5, 1.5, 2.5 and 3.5, so it is never zero and never flips the
            // bounds.
            e().rescaleNode(pick(), 0.5 + rng() % 4);
        } else if (kind == 10) {
            // Absorb a two-operand product into the other products.
            SxVec<int> prods;
            for (int m : live)
                if (e().opcode_[m] == 66 || e().opcode_[m] == 67) prods.push(m);
            if (prods.count > 0)
                absorbed += e().absorbBilinearPair(prods[rng() % prods.count], prods);
        } else if (kind == 11) {
            // Fix an operand of some node and promote it to a root.
            node = pick();
            int n = 0;
            const int* ops = nullptr;
            e().getOperands(node, n, ops);
            // Leaves have no operands and a slot may hold a negative entry instead of a node, so
            // both are excluded before fixing. The fix has to precede the promotion, which looks
            // for fixed operands; a negative result is kept out of the total.
            if (n > 0 && ops[0] >= 0) {
                e().fixAtLower(ops[0]);
                promoted += std::max(0, e().promoteFixedOperandsToRoots(node));
            }
        } else {
            e().compactFamilies();
        }
        ok();
        const std::string bad = checkGraph(e());
        // Stops at the first inconsistent step, because later edits on a damaged graph would hide
        // the cause.
        ASSERT_EQ(bad, "") << "step " << it << " kind " << kind;
    }
    EXPECT_GT(e().freeNodes_.count + static_cast<int>(live.size()), 20);
    // These totals guard against a run in which the absorbing and promoting steps pass merely
    // because they never applied.
    EXPECT_GT(absorbed, 0);
    EXPECT_GT(promoted, 0);
}

TEST_F(StoreTest, RowSearchesMarksAndCandidates) {
    const int x = var(0, 1), y = var(1, 2), s = var(0, 1);
    const int j = e().newNode();
    const int jops[3] = {s, x, y};
    const double ja[3] = {1, 1, 1}, jb[3] = {0, 0, 0};
    e().defineSelect(j, 59, jops, ja, jb);  // s >= 0: branch x decided
    const int a = affine(y, 2, 1);
    const int t = sum({a, x}, {1, 1});
    e().rowNode_.push(-9);
    e().rowNode_.push(j);
    e().nodeRow_[j] = 1;
    EXPECT_EQ(e().rowAbove(x), 1);
    // Through the junction only: no row without climbing through it.
    EXPECT_EQ(e().rowAboveNoSelect(x), -1);
    e().rowNode_.push(t);
    e().nodeRow_[t] = 2;
    // The 1 is a position among x's users, where the junction is 0 and the sum is 1. It is not a
    // row number: the sum roots row 2.
    EXPECT_EQ(e().rowAboveNoSelect(x), 1);  // its second user, the sum

    e().markReachable(0, j);
    EXPECT_EQ(e().mark_[j], 1);
    EXPECT_EQ(e().mark_[x], 1);
    EXPECT_EQ(e().mark_[y], 0);  // the undecided-against branch
    EXPECT_EQ(e().mark_[s], 0);

    EXPECT_EQ(e().sumHasSpecialTerm(t), 1);  // a is S1
    EXPECT_EQ(e().sumHasSpecialTerm(sum({x, y}, {1, 1})), 0);

    int z = -1;
    double a2 = 0, b2 = 0;
    e().upper_[a] = 4;  // 2y + 1 <= 4 bounds y by 1.5
    // The outer map 3a + 1 is composed with a = 2y + 1 into 6y + 4, and the bound on a is carried
    // to y on the way: (4 - 1) / 2 = 1.5.
    EXPECT_GE(e().resolveNodeWithBounds(a, 3, 1, z, a2, b2), 1);
    EXPECT_EQ(z, y);
    EXPECT_EQ(a2, 6.0);
    EXPECT_EQ(b2, 4.0);
    EXPECT_LE(e().upper_[y], 1.5 + 1e-12);

    EXPECT_EQ(e().columnCandidate(x), -1);  // a leaf
    EXPECT_EQ(e().columnCandidate(a), y);
    // Moving a root has to update three places: the old root loses its row, the row names y, and y
    // names the row.
    EXPECT_EQ(e().moveRowRoot(2, y), 1);
    EXPECT_EQ(e().nodeRow_[t], -1);
    EXPECT_EQ(e().rowNode_[2], y);
    EXPECT_EQ(e().nodeRow_[y], 2);
    EXPECT_EQ(e().columnCandidate(a), -1);  // y carries a row now
}

TEST_F(StoreTest, ArgumentSignsEliminationAndSubstitution) {
    const int p = var(-1, 3), q = var(-3, 1), f = e().newVariableNode(2, -2, 0);
    EXPECT_EQ(e().dominantArgumentSign(unary(12, p)), 1);
    EXPECT_EQ(e().dominantArgumentSign(unary(12, q)), -1);
    // f is bounded from below alone, so the argument -f has just an upper bound and can run off to
    // minus infinity, hence -1.
    EXPECT_EQ(e().dominantArgumentSign(unary(12, f, -1, 0)), -1);  // upper only
    EXPECT_EQ(e().dominantArgumentSign(unary(12, p, 1, 1)), 1);     // >= 0

    const int x = var(0, 1), y = var(0, 1), w = var(0, 1);
    // These users are chosen so that x and y end up with two each, which creates the tie tested
    // below; w gets one. The results are positions in the list, not nodes.
    const int b = bil(x, y);
    sum({b, x}, {1, 1});
    affine(w, 1, 1);
    affine(y, 1, 2);
    const int list[4] = {b, x, y, w};
    // x and y sit below b; w has one user.
    EXPECT_EQ(e().chooseVariableToEliminate(4, list), 3);
    const int list2[2] = {x, y};
    EXPECT_EQ(e().chooseVariableToEliminate(2, list2), 0);  // equal users: the first

    e().nVar_ = 2;
    // Two problem variables share node x, as x and 2x + 1, so a substitution must update both:
    // with x = 6w + 4 the second becomes 2(6w + 4) + 1 = 12w + 9.
    const int vn[2] = {x, x};
    const double sc[2] = {1.0, 2.0}, sh[2] = {0.0, 1.0};
    e().varNode_.assignArray(2, vn);
    e().varScale_.assignArray(2, sc);
    e().varShift_.assignArray(2, sh);
    e().nodeVar_[x] = 0;
    const int s1 = affine(w, 2, 1);
    e().substituteVariableNode(x, s1, 3, 1);  // x = 3 (2w + 1) + 1 = 6w + 4
    EXPECT_EQ(e().varNode_[0], w);
    EXPECT_EQ(e().varScale_[0], 6.0);
    EXPECT_EQ(e().varShift_[0], 4.0);
    EXPECT_EQ(e().varScale_[1], 12.0);
    EXPECT_EQ(e().varShift_[1], 9.0);
    EXPECT_EQ(e().nodeVar_[w], 0);
    EXPECT_EQ(e().nodeVar_[x], -1);

    const int k = fixedVar(2.0);
    // w becomes 2 + 1 = 3, so the first variable is 6 * 3 + 4 = 22. With no node left, its whole
    // value sits in the shift.
    e().substituteVariableNode(w, k, 1, 1);  // a constant 3
    EXPECT_EQ(e().varNode_[0], -1);
    EXPECT_EQ(e().varShift_[0], 22.0);

    const int jl[3] = {x, y, w};
    const double sco[3] = {5, 1, 9};
    EXPECT_EQ(e().chooseDivisionCandidate(3, jl, sco), 2);
    EXPECT_EQ(e().chooseDivisionCandidate(0, jl, sco), -1);
}

TEST_F(StoreTest, RowSearchAvoidingANodeCountsEveryPathToTheObjectiveRoot) {
    const int x = var(0, 1);
    const int a = affine(x, 2, 0), b = affine(x, 3, 0);
    const int r = sum({a}, {1}), s = sum({b}, {1});
    e().rowNode_.push(s);  // objective root
    e().rowNode_.push(r);
    e().nodeRow_[r] = 1;
    int cnt = 0;
    EXPECT_EQ(e().reachesRowAvoiding(x, -1, cnt), 1);
    // The counter is added to and not reset by the call, so the caller clears it.
    cnt = 0;
    EXPECT_EQ(e().reachesRowAvoiding(x, a, cnt), 0);
    EXPECT_EQ(cnt, 1);
    // Two things are required: avoiding a, no constraint row is reached, and the objective root
    // still is. The last check below fails on the second condition alone.
    EXPECT_EQ(e().reachesRowOnlyThrough(x, a), 1);
    EXPECT_EQ(e().reachesRowOnlyThrough(x, b), 0);  // a row past a
    e().nodeCol_[r] = -8;                           // a dead user is not climbed
    EXPECT_EQ(e().reachesRowOnlyThrough(x, b), 0);  // no row, but no objective either

    // 30 stacked diamonds: 2^30 paths, each counted, each node walked once.
    int top = var(0, 1);
    const int bottom = top;
    // Each level doubles the paths. 2^30 + 5 still fits a 32-bit int, but 31 levels would overflow
    // the count.
    for (int k = 0; k < 30; ++k) top = sum({affine(top, 1, 0), affine(top, 2, 0)}, {1, 1});
    e().rowNode_[0] = top;
    cnt = 5;  // the count is added to
    EXPECT_EQ(e().reachesRowAvoiding(bottom, -1, cnt), 0);
    EXPECT_EQ(cnt, 5 + (1 << 30));
    EXPECT_EQ(e().reachesRowOnlyThrough(bottom, -1), 1);
}

TEST_F(StoreTest, ResolvedPairsAndBilinearPairAbsorption) {
    const int x = var(1, 2), y = var(1, 2), z = var(1, 2), w = var(1, 2);
    const int ax = affine(affine(x, 2, 1), -1, 0), ex = unary(12, ax);
    const int f1 = affine(fixedVar(3), 2, 0), f2 = fixedVar(7);
    struct Case {
        const char* what;
        int levels;
        std::vector<int> list;
        int found, p, q;
    } cases[] = {
        {"affine chain onto x", 1, {y, ax, -1, x}, 1, ax, x},
        {"through exp only at level 2", 1, {y, ex, x}, 0, -1, -1},
        {"exp(chain of x) and x", 2, {y, ex, x}, 1, ex, x},
        {"distinct nodes", 2, {x, y, z}, 0, -1, -1},
        {"constants pair with nothing", 2, {f1, f2, x}, 0, -1, -1},
    };
    for (const Case& c : cases) {
        // Reset for every case, since a search that finds nothing is expected to leave both
        // outputs at -1.
        int p = -1, q = -1;
        EXPECT_EQ(e().findResolvedPair(c.levels, static_cast<int>(c.list.size()), c.list.data(),
                                       p, q),
                  c.found)
            << c.what;
        EXPECT_EQ(p, c.p) << c.what;
        EXPECT_EQ(q, c.q) << c.what;
    }

    auto multi = [&](double coef, std::vector<int> ops) {
        const int m = e().newNode();
        e().defineMultilinear(m, coef, static_cast<int>(ops.size()), ops.data());
        return m;
    };
    // With p = 2xy, q1 = 6xyz becomes 3zp and q3 = 4xyzw becomes 2zwp. q2 lacks y and must keep
    // its three operands.
    const int q1 = multi(6, {x, y, z}), q2 = multi(1, {x, z, w}), q3 = multi(4, {x, y, z, w});
    const int p = bil(x, y, 2);
    SxVec<int> list;
    const int l[4] = {q1, p, q2, q3};
    list.assignArray(4, l);
    EXPECT_EQ(e().absorbBilinearPair(p, list), 2);
    // The pair's own entry is cleared, so it cannot be absorbed into itself.
    EXPECT_EQ(list[1], -1);
    double coef = 0;
    int n = 0;
    const int* ops = nullptr;
    e().bilinearTerm(q1, coef, n, ops);
    EXPECT_EQ(e().opcode_[q1], 66);
    EXPECT_EQ(coef, 3.0);
    ASSERT_EQ(n, 2);
    EXPECT_EQ(ops[0], z);  // in node order
    EXPECT_EQ(ops[1], p);
    e().bilinearTerm(q3, coef, n, ops);
    EXPECT_EQ(e().opcode_[q3], 67);
    EXPECT_EQ(coef, 2.0);
    ASSERT_EQ(n, 3);
    EXPECT_EQ(std::vector<int>(ops, ops + 3), (std::vector<int>{z, w, p}));
    EXPECT_EQ(e().operandCount(q2), 3);
    EXPECT_EQ(e().users_.count[y], 1);  // p only
    EXPECT_EQ(checkGraph(e()), "");
}

TEST_F(StoreTest, ScaledAliasesAndUnfixedIntegerColumns) {
    const int x = var(0, 1), y = var(0, 1);
    const int i = affine(x, 2, 1), k = affine(y, 3, 0);
    SxVec<int> nodes;
    SxVec<double> coefs;
    // Both arrays are indexed by node number, with -1 for a node that is no alias, so they are
    // sized to the node count first.
    nodes.resizeFill(e().nodeCount(), -1);
    coefs.resize(e().nodeCount());
    e().makeScaledAlias(i, y, 2.0, nodes, coefs);
    EXPECT_EQ(e().opcode_[i], 1);
    EXPECT_EQ(e().opSlot_[i], -1);
    EXPECT_EQ(e().users_.count[x], 0);
    EXPECT_EQ(nodes[i], y);
    EXPECT_EQ(coefs[i], 2.0);
    // The target is resolved at once, 3 * (2y) = 6y, so an entry points at the final node and
    // readers need not follow a chain.
    e().makeScaledAlias(k, i, 3.0, nodes, coefs);  // i itself stands for 2y
    EXPECT_EQ(nodes[k], y);
    EXPECT_EQ(coefs[k], 6.0);
    EXPECT_EQ(checkGraph(e()), "");

    // The checks below rest on class 0 counting as fixed and class 8 as not, so this is confirmed
    // first.
    ASSERT_TRUE(bound_class.fixed[0]);
    ASSERT_FALSE(bound_class.fixed[8]);
    const int iv = e().newVariableNode(8, 0, 3);
    EXPECT_EQ(e().hasUnfixedIntegerColumn(&sx), 0);  // no column yet
    sx.boundType_.resizeFill(2, 0);
    e().nodeCol_[x] = 0;  // a continuous column does not count
    sx.boundType_[0] = 8;
    // The node's class says whether it is integer, while the column's boundType_ says whether it
    // is fixed. At this point iv's column is still of type 0, so only changing that entry to 8
    // gives 1.
    e().nodeCol_[iv] = 1;
    EXPECT_EQ(e().hasUnfixedIntegerColumn(&sx), 0);
    sx.boundType_[1] = 8;
    EXPECT_EQ(e().hasUnfixedIntegerColumn(&sx), 1);
}
