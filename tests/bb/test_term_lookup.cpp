// Shared-term lookup: normalisation of the request, constant folding,
// matches against existing nodes, and a randomised build whose lookups must
// find exactly the nodes a brute-force scan finds.
#include <cmath>
#include <random>
#include <vector>

#include "store_fixture.h"

namespace {
// Exercises the search for an existing node that equals a requested term up to a factor, or up to
// an added constant for logarithms. A lookup takes its arguments by reference and rewrites them to
// a normal form, so a request and its answer travel together. A node of 0 or more is a match to be
// scaled by the coefficient, -1 means the term folded to a constant, and -9 means nothing matched
// and the rewritten request is what the caller should define. Terms defined earlier in a test
// remain visible to its later lookups, and the randomised test relies on this by defining a term
// only after its lookup misses.
struct Req {
    int node = -9, op = 0, n = 0, x = -1;
    double coef = 0, d = 0, a = 1, b = 0;
};
// The fields are filled first because findUnaryTerm both reads and overwrites them. Even the
// opcode, operand and exponent can come back changed, as the nested power tests show.
Req lookUnary(GlobalNodeEngine& e, int op, int x, double a, double b, int n = 0, double d = 0) {
    Req r;
    r.op = op, r.x = x, r.a = a, r.b = b, r.n = n, r.d = d;
    e.findUnaryTerm(r.node, r.coef, r.op, r.n, r.d, r.x, r.a, r.b);
    return r;
}
}  // namespace

// The requested term equals wantCoef times the node found. Thus (2x)^2 is 4 times the stored x^2,
// and exp(x + 1) is a third of the stored 3 exp(x + 1). In a row without a match, the coefficient
// is the factor pulled out of the normalised request, such as 8 for (2x + 2)^3.
TEST_F(StoreTest, UnaryLookupsNormaliseTheRequest) {
    const int x = var(0, 1);
    const int sq = unary(2, x, 1, 0, 2);
    const int sn = unary(26, x);
    const int ch = unary(39, x);
    const int cs = unary(27, x);
    const int ex = unary(12, x, 1, 1, 0, 0, 3.0);  // 3 exp(x + 1)
    struct Case {
        const char* what;
        int op;
        double a, b;
        int n;
        int wantNode;
        double wantCoef;
    } cases[] = {
        {"(2x)^2 against x^2", 2, 2, 0, 2, sq, 4},
        {"(-x)^2", 2, -1, 0, 2, sq, 1},
        {"sin(-x) is -sin x", 26, -1, 0, 0, sn, -1},
        {"cosh(-x) is cosh x", 39, -1, 0, 0, ch, 1},
        {"cos(-x) is not cos x", 27, -1, 0, 0, -9, 1},
        {"cos x", 27, 1, 0, 0, cs, 1},
        {"exp(x + 1) against 3 exp(x + 1)", 12, 1, 1, 0, ex, 1.0 / 3},
        {"x^3 is new", 2, 1, 0, 3, -9, 1},
        {"(2x + 2)^3 is 8 (x + 1)^3", 2, 2, 2, 3, -9, 8},
    };
    for (const Case& c : cases) {
        const Req r = lookUnary(e(), c.op, x, c.a, c.b, c.n);
        EXPECT_EQ(r.node, c.wantNode) << c.what;
        EXPECT_DOUBLE_EQ(r.coef, c.wantCoef) << c.what;
    }
    const Req r = lookUnary(e(), 2, x, 2, 2, 3);  // normalised request left for the caller
    EXPECT_EQ(r.a, 1.0);
    EXPECT_EQ(r.b, 1.0);
    EXPECT_EQ(sq, lookUnary(e(), 2, affine(x, 2, 0), 1, 0, 2).node);  // through an S1 node
    EXPECT_FALSE(e().isInfeasible());
}

TEST_F(StoreTest, ConstantArgumentsFoldOrAreInfeasible) {
    const int two = fixedVar(2.0), zero = fixedVar(0.0);
    // (1*2 + 1)^3 = 27: the constant comes back in the coefficient and the node is -1.
    Req r = lookUnary(e(), 2, two, 1, 1, 3);
    EXPECT_EQ(r.node, -1);
    EXPECT_EQ(r.coef, 27.0);
    r = lookUnary(e(), 12, zero, 1, 0);
    EXPECT_EQ(r.node, -1);
    EXPECT_EQ(r.coef, 1.0);
    EXPECT_FALSE(e().isInfeasible());
    r = lookUnary(e(), 2, zero, 1, 0, -1);  // 1/0
    EXPECT_EQ(r.node, -9);
    EXPECT_TRUE(e().isInfeasible());
    ok();
    int node = 0, x = zero;
    double coef = 0, k = 0, a = 1, b = 0;
    e().findLogTerm(node, coef, k, x, a, b);  // log 0
    EXPECT_TRUE(e().isInfeasible());
    ok();
    // findLogTerm takes these by reference and may have rewritten them, so they are set again
    // before the next call.
    x = two, a = 1, b = 0;
    e().findLogTerm(node, coef, k, x, a, b);
    // For logarithms the folded constant arrives in k rather than in the coefficient.
    EXPECT_EQ(node, -1);
    EXPECT_DOUBLE_EQ(k, std::log(2.0));
}

// The requested log(a*x + b) equals coef * node + k. A positive common factor of a and b leaves
// the logarithm as its own log in k. For the exponential operand the two functions cancel: log(6
// exp(2y + 1)) = 2y + 1 + log 6, so the answer is y itself with coefficient 2.
TEST_F(StoreTest, LogLookupAnswersAnAdditiveConstant) {
    const int x = var(0, 1), y = var(0, 1);
    const int lg = unary(8, x, 1, 1);
    const int ex = unary(12, y, 2, 1, 0, 0, 3.0);  // 3 exp(2y + 1)
    struct Case {
        int x;
        double a, b;
        int node;
        double coef, k;
    } cases[] = {
        {x, 2, 2, lg, 1, std::log(2.0)},      // log(2x + 2) = log(x + 1) + log 2
        {x, 0.5, 0.5, lg, 1, std::log(0.5)},  //
        {x, 1, 1 + 1e-9, lg, 1, 0},           // within 5e-9 of the ratio
        {x, 1, 1.1, -9, 1, 0},
        {x, -1, -1, -9, 1, 0},                // the sign of a differs
        {ex, 2, 0, y, 2, 1 + std::log(6.0)},  // log(2*3 exp(2y + 1))
    };
    for (const Case& c : cases) {
        int node = 0, xx = c.x;
        double coef = 0, k = 0, a = c.a, b = c.b;
        e().findLogTerm(node, coef, k, xx, a, b);
        EXPECT_EQ(node, c.node) << c.a << " " << c.b;
        EXPECT_DOUBLE_EQ(coef, c.coef);
        // In the row with offset 1 + 1e-9 the expected k is 0 within 1e-15, so the tolerated
        // mismatch must not show up as a constant.
        EXPECT_NEAR(k, c.k, 1e-15);
    }
}

TEST_F(StoreTest, AbsOfAnIntegerInMinusOneToOneNeedsAKnownNonZeroSign) {
    // Over the integers -1, 0 and 1 the absolute value is 1 except at 0. Sign -9 leaves 0
    // possible, so nothing folds; sign -6 rules it out, and the term becomes the constant 1.
    const int z = e().newVariableNode(10, -1, 1);
    ASSERT_EQ(e().sign_[z], -9);
    Req r = lookUnary(e(), 54, z, -1, 0);
    EXPECT_EQ(r.node, -9);  // z may be 0
    e().sign_[z] = -6;
    r = lookUnary(e(), 54, z, -1, 0);
    EXPECT_EQ(r.node, -1);
    EXPECT_EQ(r.coef, 1.0);
}

TEST_F(StoreTest, AffineDivisionProductAndBilinearLookups) {
    const int x = var(0, 1), y = var(1, 2);
    const int s = affine(x, 1, 2);
    // The stored term is s = x + 2. The request 2x + 4 is 2s and 0.5x + 1 is 0.5s, while x + 3 is
    // no multiple of it. With offset 0 no affine node is needed: 3x is answered by x with
    // coefficient 3.
    struct Case {
        double a, b;
        int node;
        double coef;
    } cases[] = {{2, 4, s, 2}, {3, 0, x, 3}, {1, 3, -9, 1}, {0.5, 1, s, 0.5}};
    for (const Case& c : cases) {
        int node = 0, xx = x;
        double coef = 0, a = c.a, b = c.b;
        e().findAffineTerm(node, coef, xx, a, b);
        EXPECT_EQ(node, c.node) << c.a;
        EXPECT_DOUBLE_EQ(coef, c.coef);
    }
    const int dv = e().newNode();
    // The node holds 4x/y, so a request for x/y is 0.25 times it. The swapped quotient y/x must
    // not match.
    e().defineDivision(dv, 4.0, x, y);
    int node = 0;
    double coef = 0;
    e().findDivisionTerm(node, coef, x, y);
    EXPECT_EQ(node, dv);
    EXPECT_EQ(coef, 0.25);
    e().findDivisionTerm(node, coef, y, x);
    EXPECT_EQ(node, -9);

    const int b = bil(x, y);
    // Operand order counts: the same pair listed as y, x is not found.
    const int xy[2] = {x, y}, yx[2] = {y, x};
    EXPECT_EQ(e().findBilinearTerm(2, xy), b);
    EXPECT_EQ(e().findBilinearTerm(2, yx), -9);
    const int p = e().newNode();
    const int ex[2] = {2, 1};
    e().defineMonomial(p, 1.0, 2, xy, ex);
    EXPECT_EQ(e().findProductTerm(2, xy, ex), p);
    EXPECT_EQ(e().findProductTerm(2, xy, nullptr), -9);
    // A lookup can change state: a node marked -8 here still matches, and the hit resets the mark
    // to -1.
    e().nodeCol_[p] = -8;
    EXPECT_EQ(e().findProductTerm(2, xy, ex), p);
    EXPECT_EQ(e().nodeCol_[p], -1);  // taken back into use

    const int j = e().newNode();
    const int jops[3] = {x, y, x};
    const double ja[3] = {1, 1, 1}, jb[3] = {-0.5, 0, 2};
    e().defineSelect(j, 59, jops, ja, jb);
    // The third operand 1*s + 0 is rewritten in place to 1*x + 2, which equals the stored one. The
    // two lookups after it therefore start from the resolved arrays.
    int args[3] = {x, y, s};  // s = x + 2 resolves onto the stored operand
    double ac[3] = {1, 1, 1}, ab[3] = {-0.5, 0, 0};
    EXPECT_EQ(e().findSelectTerm(59, args, ac, ab), j);
    EXPECT_EQ(args[2], x);
    EXPECT_EQ(ab[2], 2.0);
    EXPECT_EQ(e().findSelectTerm(52, args, ac, ab), -9);
    // Opcode 59 is right again, but the second offset is now 1 where the stored term has 0.
    ab[1] = 1;
    EXPECT_EQ(e().findSelectTerm(59, args, ac, ab), -9);
}

// The ratio is requested over stored coefficient and must agree across the operands: (2, 4)
// against (1, 2) gives 2 twice, whereas (1, 3) gives 1 and 1.5 and finds nothing.
TEST_F(StoreTest, SumLookupFindsProportionalSums) {
    const int x = var(0, 1), y = var(0, 1), z = var(0, 1);
    const int s = sum({x, y}, {1, 2}, 1);
    const int ops[2] = {x, y};
    struct Case {
        double c0, c1;
        int node;
        double ratio;
    } cases[] = {{2, 4, s, 2}, {1, 2, s, 1}, {-1, -2, s, -1}, {1, 3, -9, 1}};
    for (const Case& c : cases) {
        const double cs[2] = {c.c0, c.c1};
        int node = 0;
        double r = 0;
        e().findSumTerm(node, r, 2, ops, cs);
        EXPECT_EQ(node, c.node) << c.c0 << " " << c.c1;
        EXPECT_EQ(r, c.ratio);
    }
    // 2x + 4y + 10 = 2 (x + 2y + 1) + 8.
    int node = 0;
    double coef = 0, k = 0;
    const double cs[2] = {2, 4};
    e().reduceLinear(node, coef, k, 2, ops, cs, 10.0);
    EXPECT_EQ(node, s);
    EXPECT_EQ(coef, 2.0);
    EXPECT_EQ(k, 8.0);
    // A single operand needs no sum node; the operand itself is the answer, with its coefficient.
    const int one[1] = {z};
    const double c1[1] = {3};
    e().reduceLinear(node, coef, k, 1, one, c1, 0.0);
    EXPECT_EQ(node, z);
    EXPECT_EQ(coef, 3.0);

    // Defined directly, without a lookup, so two proportional sums exist side by side. The search
    // must skip the node it starts from: t finds s with ratio 3, and s finds t with ratio 1/3.
    const int t = sum({x, y}, {3, 6});
    const int slot = e().opSlot_[t];
    double r = 0;
    e().findDuplicateSum(node, r, t);
    EXPECT_EQ(node, s);
    EXPECT_EQ(r, 3.0);
    // The search must leave t in its slot, with the slot still pointing back to t.
    EXPECT_EQ(e().opSlot_[t], slot);
    EXPECT_EQ(e().sumNode_[slot], t);
    e().findDuplicateSum(node, r, s);
    EXPECT_EQ(node, t);
    EXPECT_DOUBLE_EQ(r, 1.0 / 3);
}

TEST_F(StoreTest, LeastUsedOperandAndAffineResolution) {
    const int x = var(0, 1), y = var(0, 1), z = var(0, 1);
    // Gives x three users; y gets one below and z none.
    for (int k = 0; k < 3; ++k) affine(x, 1, k + 1.0);
    affine(y, 1, 1);
    const int a3[3] = {x, y, z}, a2[2] = {x, y}, a1[2] = {z, x};
    // The result is an index into the list, not a node number, and -1 stands for an empty list.
    EXPECT_EQ(e().leastUsedOperand(0, a3), -1);
    EXPECT_EQ(e().leastUsedOperand(3, a3), 2);
    EXPECT_EQ(e().leastUsedOperand(2, a2), 1);
    EXPECT_EQ(e().leastUsedOperand(2, a1), 0);  // the first has none
    EXPECT_EQ(e().leastUsedOperand(1, a2), 0);

    // s2 = 3(2z + 1) + 1 = 6z + 4. The return value 2 counts the affine levels passed through, so
    // z itself gives 0.
    const int s1 = affine(z, 2, 1), s2 = affine(s1, 3, 1);
    int r = -1;
    double a = 0, b = 0;
    EXPECT_EQ(e().resolveThroughAffine(s2, r, a, b), 2);
    EXPECT_EQ(r, z);
    EXPECT_EQ(a, 6.0);
    EXPECT_EQ(b, 4.0);
    EXPECT_EQ(e().resolveThroughAffine(z, r, a, b), 0);
}

TEST_F(StoreTest, NestedPowersLookThroughTheInnerPower) {
    const int x = var(1, 2);
    const int sq = unary(2, x, 1, 0, 2, 0, 2.0);  // 2 x^2
    const int x6 = unary(2, x, 1, 0, 6);
    const Req r = lookUnary(e(), 2, sq, 3, 0, 3);  // (3 * 2 x^2)^3 = 216 x^6
    EXPECT_EQ(r.node, x6);
    EXPECT_DOUBLE_EQ(r.coef, 216.0);

    // Real powers nest through an inner real power of the same kind.
    const int z = var(1, 2), w = var(-1, 1);
    const int p = unary(3, z, 1, 0, 0, 1.5, 4.0);    // 4 z^1.5
    const int z3 = unary(3, z, 1, 0, 0, 3.0);        // z^3
    const int q = unary(70, w, 1, 0, 0, 0.5, -2.0);  // -2 sign(w)|w|^0.5
    const int w1 = unary(70, w, 1, 0, 0, 1.0);
    struct Case {
        const char* what;
        int op, x, n;
        double a, d;
        int node;
        double coef, dOut;
    } cases[] = {
        {"(z^1.5 times 4)^2 as a real power", 3, p, 0, 1.0, 2.0, z3, 16.0, 3.0},
        {"(4 z^1.5)^2 as an integer power", 2, p, 2, 1.0, 0.0, z3, 16.0, 3.0},
        {"spd(-2 spd(w, 0.5), 2) keeps the odd sign", 70, q, 0, 1.0, 2.0, w1, -4.0, 1.0},
        {"(-2 spd(w, 0.5))^3", 2, q, 3, 1.0, 0.0, -9, -8.0, 1.5},
    };
    for (const Case& c : cases) {
        const Req r2 = lookUnary(e(), c.op, c.x, c.a, 0.0, c.n, c.d);
        EXPECT_EQ(r2.node, c.node) << c.what;
        EXPECT_DOUBLE_EQ(r2.coef, c.coef) << c.what;
        EXPECT_DOUBLE_EQ(r2.d, c.dOut) << c.what;
        // Without a match the request must still have been rewritten onto the inner operand w and
        // opcode 70, although it was made with opcode 2.
        if (c.node == -9) {
            EXPECT_EQ(r2.x, w) << c.what;
            EXPECT_EQ(r2.op, 70) << c.what;
        }
    }
    // A negative outer factor under x^d does not nest (no real power of it).
    const Req r3 = lookUnary(e(), 3, p, -1.0, 0.0, 0, 2.0);
    // The request stays on p rather than moving to z.
    EXPECT_EQ(r3.x, p);
}

// Builds random terms by look-up-else-define; every lookup must agree with a
// brute-force scan of all nodes for the normalised request.
TEST_F(StoreTest, RandomisedLookupsFindExactlyTheBruteForceDuplicates) {
    // The fixed seed repeats the same sequence of terms on each run.
    std::mt19937 rng(11);
    std::vector<int> pool;
    for (int k = 0; k < 6; ++k) pool.push_back(var(0.5 + k, 1 + 2.0 * k));
    const int ops[] = {8, 12, 26, 27, 39, 2, 2, 54};
    const double as[] = {1, 2, -1, 0.5, -3};
    const double bs[] = {0, 1, -1};
    int found = 0, made = 0;
    for (int it = 0; it < 4000; ++it) {
        const int kind = rng() % 4;
        if (kind <= 1) {
            const int op = ops[rng() % 8];
            const int n = op == 2 ? 2 + rng() % 2 : 0;
            // Mostly over the variables, so that requests repeat.
            const int x = pool[rng() % (rng() % 4 ? 6 : pool.size())];
            const Req r = lookUnary(e(), op, x, as[rng() % 5], bs[rng() % 3], n);
            ASSERT_FALSE(e().isInfeasible());
            std::vector<int> brute;
            for (int m = 0; m < e().nodeCount(); ++m) {
                // A node without a slot has no stored operands to compare, and its slot must not
                // be used as an index.
                if (e().opcode_[m] != r.op || e().opSlot_[m] < 0) continue;
                const int s = e().opSlot_[m];
                // Compared with the rewritten request, not the random one passed in. Equality can
                // be exact because new terms are defined below from that same normal form.
                if (e().unArg_[s] == r.x && e().unArgCoef_[s] == r.a &&
                    e().unArgOffset_[s] == r.b && (r.op != 2 || e().unIntParam_[s] == r.n))
                    brute.push_back(m);
            }
            // Terms are defined only after a failed lookup, so a second match would mean an
            // earlier lookup missed one.
            ASSERT_LE(brute.size(), 1u);
            if (r.node >= 0) {
                ASSERT_EQ(brute.size(), 1u);
                EXPECT_EQ(brute[0], r.node);
                ++found;
            } else {
                ASSERT_EQ(r.node, -9);
                ASSERT_TRUE(brute.empty());
                // Takes the normalised operand, factor and offset; the factor in r.coef is not
                // needed, since later requests match up to a multiple.
                const int m = unary(r.op, r.x, r.a, r.b, r.n);
                // A term empty or fixed over its argument's interval stays out of
                // the pool: lookups fold a fixed argument into a constant.
                if (!e().isInfeasible() && e().boundClass_[m] != 0) pool.push_back(m);
                ok();
                ++made;
            }
        } else if (kind == 2) {
            // Both draws come from the first six pool entries, so the same node may appear twice,
            // which makes a square.
            int xy[2] = {pool[rng() % 6], pool[rng() % 6]};
            const int b = e().findBilinearTerm(2, xy);
            int brute = -9;
            for (int m = 0; m < e().nodeCount(); ++m)
                if (e().isSameBilinear(m, 2, xy)) brute = m;
            ASSERT_EQ(b, brute);
            if (b < 0) pool.push_back(bil(xy[0], xy[1]));
            ok();
        } else {
            const int cnt = 2 + rng() % 2;
            std::vector<int> in(cnt);
            std::vector<double> cs(cnt);
            for (int k = 0; k < cnt; ++k) {
                in[k] = pool[rng() % pool.size()];
                cs[k] = 1.0 + rng() % 3;
            }
            SxVec<int> on;
            SxVec<double> oc;
            double k0 = 0;
            e().canonicalLinear(on, oc, k0, cnt, in.data(), cs.data());
            // Repeated operands can merge and leave fewer than two terms, which is no longer a
            // sum. Continuing here also skips the removal step at the end of the round.
            if (on.count < 2) continue;
            int node = 0;
            double ratio = 0;
            e().findSumTerm(node, ratio, on.count, on.data, oc.data);
            int brute = -9;
            for (int m = 0; m < e().nodeCount(); ++m) {
                if (e().opcode_[m] != 4 || e().opSlot_[m] < 0) continue;
                const int s = e().opSlot_[m];
                // Equal lengths are required before the loop below indexes both lists by the same
                // j.
                if (e().sumTerms_.count[s] != on.count) continue;
                bool same = true;
                // The first pair of coefficients fixes the candidate ratio; the remaining pairs
                // must reproduce it within 1e-15.
                const double q = oc[0] / e().sumTerms_.colValues(s)[0];
                for (int j = 0; j < on.count; ++j)
                    same = same && e().sumTerms_.colRows(s)[j] == on[j] &&
                           std::fabs(q * e().sumTerms_.colValues(s)[j] - oc[j]) <= 1e-15;
                if (same) brute = m;
            }
            ASSERT_EQ(node, brute);
            if (node < 0) {
                const int m = e().newNode();
                e().defineSum(m, on.count, on.data, oc.data, 0.0);
                pool.push_back(m);
                ok();
            }
        }
        // Now and then an unused term goes, and its number is reused.
        if (it % 50 == 49) {
            const int m = pool.back();
            // Nodes numbered below 6 are left alone, and so is a node that still has users. When
            // the last pool entry fails this test, nothing is removed in that round.
            if (m >= 6 && e().users_.count[m] == 0) {
                // Dropped from the pool before deletion, so a reused number cannot be reached
                // through a stale entry.
                pool.pop_back();
                del(m);
            }
        }
    }
    // Without enough hits and misses the comparisons above would prove little, so both branches
    // must have run more than 100 times.
    EXPECT_GT(found, 100);
    EXPECT_GT(made, 100);
    EXPECT_EQ(checkGraph(e()), "");
}
