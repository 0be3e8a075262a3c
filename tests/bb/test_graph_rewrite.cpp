// Graph rewriting: substitution, fixing, dead nodes, term constructors and
// canonical sums. Every edit is followed by the graph consistency check.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "bb/global_stats.h"
#include "simplex/bound_codes.h"
#include "store_fixture.h"

namespace {

struct RewriteTest : StoreTest {
    void set(int n, int bc, double l, double u) {
        eng->boundClass_[n] = bc;
        eng->lower_[n] = l;
        eng->upper_[n] = u;
    }
    // The store's check, plus: every row root is live.
    std::string consistent() {
        const std::string r = checkGraph(*eng);
        if (!r.empty()) return r;
        for (int k = 0; k < eng->rowNode_.count; ++k) {
            const int m = eng->rowNode_[k];
            if (m >= 0 && (eng->opcode_[m] == -99 || eng->nodeCol_[m] == -8))
                return "row " + std::to_string(k) + " rooted at a dead node";
        }
        return "";
    }
    int addRow(int node) {
        if (eng->rowNode_.count == 0) eng->rowNode_.push(-1);
        eng->rowNode_.push(node);
        eng->nodeRow_[node] = eng->rowNode_.count - 1;
        return eng->rowNode_.count - 1;
    }
    int live(int n) const { return eng->opcode_[n] != -99 && eng->nodeCol_[n] != -8; }
};

TEST_F(RewriteTest, SubstituteAndFix) {
    GlobalNodeEngine& g = e();
    // u := 0*w + 4 fixes u at 4 and folds it into its user.
    const int x = var(0, 10), w = var(0, 10), u = sum({x, w}, {1.0, 1.0});
    const int ex = unary(12, u, 1.0, 0.0);
    addRow(ex);
    const int ex2 = unary(12, u, 1.0, 0.0, 0, 0.0, 2.0);
    const int keep = sum({ex2, x}, {1.0, 1.0});
    addRow(keep);
    g.substituteNode(u, w, 0.0, 4.0);
    EXPECT_EQ(consistent(), "");
    EXPECT_EQ(g.opcode_[u], -99);
    EXPECT_EQ(g.rowNode_[1], -9);  // a row on a fixed node is gone, the node too
    EXPECT_EQ(g.opcode_[ex], -99);
    // The other user folded into the row's sum, which kept one term: the
    // row now bounds x itself (x = keep - 2e^4).
    const int rk = g.nodeRow_[x];
    ASSERT_GE(rk, 1);
    EXPECT_EQ(g.rowNode_[rk], x);
    EXPECT_EQ(g.opcode_[keep], -99);
    // Fixing one variable of a two-term sum: the sum's user sees y + 3.
    const int a = var(0, 10), y = var(-1, 1), s = sum({a, y}, {1.0, 1.0});
    const int e2 = unary(12, s);
    const int r2 = addRow(e2);
    EXPECT_EQ(g.fixNode(a, 3.0), 1);
    EXPECT_EQ(consistent(), "");
    EXPECT_FALSE(live(s));
    ASSERT_EQ(g.opcode_[e2], 12);
    int arg = -1;
    double ac = 0, ab = 0;
    g.innerAffine(e2, arg, ac, ab);
    EXPECT_EQ(arg, y);
    EXPECT_EQ(ac, 1.0);
    EXPECT_EQ(ab, 3.0);
    EXPECT_EQ(g.rowNode_[r2], e2);
    // Terms that cancel exactly: x + z with z := -x is the constant 0.
    const int p = var(0, 1), q = var(-1, 0), t = sum({p, q}, {1.0, 1.0}, 2.0);
    const int e3 = unary(12, t);
    addRow(e3);
    const int r3 = addRow(sum({e3, p}, {1.0, 1.0}));
    g.substituteNode(q, p, -1.0, 0.0);
    EXPECT_EQ(consistent(), "");
    EXPECT_EQ(g.opcode_[t], -99);
    EXPECT_EQ(g.opcode_[e3], -99);
    EXPECT_EQ(g.rowNode_[r3], p);
    // A row rooted at a sum whose terms all get fixed is removed.
    const int m = var(0, 5), m2 = var(0, 5), rs = sum({m, m2}, {1.0, 2.0});
    const int r4 = addRow(rs);
    g.fixNode(m, 1.0);
    g.fixNode(m2, 2.0);
    EXPECT_EQ(consistent(), "");
    EXPECT_EQ(g.rowNode_[r4], -9);
    EXPECT_EQ(sx.status_, 4);
}

TEST_F(RewriteTest, FixOutsideAUsersBoundsStops) {
    GlobalNodeEngine& g = e();
    const int x = var(0, 10), ex = unary(12, x);
    set(ex, 1, 1, 2);
    const int sq = unary(2, ex, 1.0, 0.0, 2);
    addRow(sq);
    EXPECT_EQ(g.fixNode(x, 5.0), 1);
    EXPECT_EQ(sx.status_, -1);
    EXPECT_EQ(consistent(), "");
    ok();
    // A value outside the node's own bounds: -1 at once.
    const int z = var(0, 1);
    EXPECT_EQ(g.fixNode(z, 3.0), -1);
    EXPECT_EQ(consistent(), "");
    ok();
}

TEST_F(RewriteTest, DeadVariablesAreFixed) {
    GlobalNodeEngine& g = e();
    g.varNode_.setCount(3);
    g.varScale_.setCount(3);
    g.varShift_.setCount(3);
    auto problemVar = [&](int j, int bc, double l, double u) {
        const int v = g.newVariableNode(bc, l, u);
        g.varNode_[j] = v, g.varScale_[j] = 1.0, g.varShift_[j] = 0.0;
        g.nodeVar_[v] = j;
        return v;
    };
    const int up = problemVar(0, 3, 0, 5), fr = problemVar(1, 4, 0, 0), bx = problemVar(2, 1, -2, 3);
    const int unused = var(1, 2);  // no problem variable, no user: deleted
    const long long vfix = global_stat(gsVfix);
    EXPECT_EQ(g.sweepDeadNodes(), 4);
    EXPECT_EQ(consistent(), "");
    EXPECT_EQ(global_stat(gsVfix), vfix + 3);
    EXPECT_EQ(g.opcode_[unused], -99);
    // Upper bound only: at it; no bound: at 1; two-sided around 0: at 0.
    EXPECT_EQ(g.varShift_[0], 5);
    EXPECT_EQ(g.varShift_[1], 1);
    EXPECT_EQ(g.varShift_[2], 0);
    EXPECT_EQ(g.varNode_[0], -1);
    // Fixed, handed to the variable map, then deleted as unused.
    EXPECT_EQ(g.opcode_[up], -99);
    EXPECT_EQ(g.opcode_[fr], -99);
    EXPECT_EQ(g.opcode_[bx], -99);
    EXPECT_EQ(g.sweepDeadNodes(), 0);
}

TEST_F(RewriteTest, Constructors) {
    GlobalNodeEngine& g = e();
    const int x = var(-3, 3), y = var(1, 2);
    // 2*x*x*y = 2*p2(PI(x, 2), y).
    double k = 2.0;
    const int f[3] = {x, x, y};
    const int p = g.productNodeOf(k, 3, f, nullptr);
    EXPECT_EQ(consistent(), "");
    EXPECT_EQ(k, 2.0);
    ASSERT_EQ(g.opcode_[p], 66);
    int a = -1, b = -1;
    g.bilinearPair(p, a, b);
    const int sq = a == y ? b : a;
    EXPECT_EQ(a == y ? a : b, y);
    ASSERT_EQ(g.opcode_[sq], 2);
    EXPECT_EQ(g.unIntParam_[g.opSlot_[sq]], 2);
    EXPECT_EQ(g.unArg_[g.opSlot_[sq]], x);
    // Asked again: the same node.
    double k2 = 3.0;
    EXPECT_EQ(g.productNodeOf(k2, 3, f, nullptr), p);
    EXPECT_EQ(k2, 3.0);
    // A factor fixed at 0: the constant 0.
    const int z = fixedVar(0.0);
    double k3 = 5.0;
    const int fz[2] = {x, z};
    EXPECT_EQ(g.productNodeOf(k3, 2, fz, nullptr), -1);
    EXPECT_EQ(k3, 0.0);
    // exp(3x + 1) twice: one node.
    double c1 = 0, c2 = 0;
    const int e1 = g.expNodeOf(x, 3.0, 1.0, 1.0, c1), e2 = g.expNodeOf(x, 3.0, 1.0, 1.0, c2);
    EXPECT_EQ(e1, e2);
    EXPECT_EQ(c1, 1.0);
    // sin(-2x) is -sin(2x).
    double cs = 0;
    const int s = g.unaryNodeOf(26, x, -2.0, 0.0, 1.0, 0, 0.0, cs);
    EXPECT_EQ(cs, -1.0);
    EXPECT_EQ(g.unArgCoef_[g.opSlot_[s]], 2.0);
    // (exp(t))^2 = exp(2t); affine forms and linear forms.
    double ce = 0;
    const int pe = g.powerNodeOf(2, e1, 1.0, 0.0, ce);
    EXPECT_EQ(g.opcode_[pe], 12);
    EXPECT_EQ(g.unArgCoef_[g.opSlot_[pe]], 6.0);
    double ca = 0;
    const int af = g.affineNodeOf(x, 2.0, 1.0, ca);
    double cb = 0;
    EXPECT_EQ(g.affineNodeOf(x, 4.0, 2.0, cb), af);
    EXPECT_EQ(cb, 2.0);
    int ln = -1;
    double lc = 0, lk = 0;
    const int nodes[3] = {x, y, af};
    const double coefs[3] = {1.0, 2.0, 1.0};
    EXPECT_EQ(g.linearNodeOf(ln, lc, lk, 3, nodes, coefs, 0.5), -9);
    EXPECT_EQ(g.opcode_[ln], 4);
    // A problem variable's node is made once and linked both ways.
    g.varNode_.setCount(2);
    g.varNode_[0] = g.varNode_[1] = -1;
    const int v1 = g.variableNodeOf(1);
    EXPECT_EQ(g.variableNodeOf(1), v1);
    EXPECT_EQ(g.nodeVar_[v1], 1);
    EXPECT_EQ(g.varNode_[1], v1);
    EXPECT_EQ(g.varNode_[0], -1);
    EXPECT_EQ(consistent(), "");
    EXPECT_EQ(sx.status_, 4);
}

TEST_F(RewriteTest, RebuildProductsWithFixedFactors) {
    GlobalNodeEngine& g = e();
    const int x = var(-3, 3), y = var(1, 2), z = var(1, 4);
    const int p = bil(x, y), user = unary(12, p, 0.1);
    addRow(user);
    g.fixNode(y, 2.0);
    EXPECT_EQ(consistent(), "");
    // x*2: the exp's argument now reads 0.2*x.
    int arg = -1;
    double ac = 0, ab = 0;
    g.innerAffine(user, arg, ac, ab);
    EXPECT_EQ(arg, x);
    EXPECT_DOUBLE_EQ(ac, 0.2);
    // Three factors with one fixed at 1: a p2 of the rest.
    const int w = var(1, 2), three = g.newNode();
    const int ops[3] = {x, z, w};
    g.defineMultilinear(three, 1.5, 3, ops);
    const int u2 = unary(12, three, 0.1);
    addRow(u2);
    g.fixNode(w, 1.0);
    EXPECT_EQ(consistent(), "");
    EXPECT_EQ(g.opcode_[three], 66);
    EXPECT_EQ(g.bilCoef_[g.opSlot_[three]], 1.5);
}

// A product row rebuilt in normal form keeps its range: the image of the
// factors ([1, 625], [1, 9]) is wider than the row's.
TEST_F(RewriteTest, RebuiltProductRowsKeepTheirRange) {
    struct Case {
        int factors;
        double factorUp;
        int code;  // after the rebuild
        double lo, up;
    };
    for (const Case& c : {Case{4, 5.0, 67, 25.0, 625.0}, Case{2, 3.0, 66, 3.0, 7.0}}) {
        SCOPED_TRACE(c.factors);
        SetUp();
        GlobalNodeEngine& g = e();
        std::vector<int> f;
        for (int k = 0; k < c.factors; ++k) f.push_back(var(1, c.factorUp));
        const int p = g.newNode();
        g.defineMonomial(p, 1.0, c.factors, f.data(), nullptr);
        set(p, 1, c.lo, c.up);
        const int r = addRow(p);
        EXPECT_EQ(g.rebuildAllProducts(), 1);
        EXPECT_EQ(consistent(), "");
        EXPECT_EQ(g.opcode_[p], c.code);
        EXPECT_EQ(g.rowNode_[r], p);
        EXPECT_EQ(g.boundClass_[p], 1);
        EXPECT_DOUBLE_EQ(g.lower_[p], c.lo);
        EXPECT_DOUBLE_EQ(g.upper_[p], c.up);
    }
}

TEST_F(RewriteTest, LongChainFoldsWithoutRecursion) {
    GlobalNodeEngine& g = e();
    const int x = var(0, 10);
    int node = x;
    for (int k = 0; k < 200000; ++k) node = affine(node, 1.0, 1.0);
    const int y = var(0, 1e9);
    const int top = sum({node, y}, {1.0, 1.0});
    const int row = addRow(top);
    EXPECT_EQ(g.fixNode(x, 1.0), 1);
    EXPECT_EQ(sx.status_, 4);
    // The chain folded into the row's sum: y + 200001; the chain is gone.
    int n = 0;
    const int* ops = nullptr;
    const double* cs = nullptr;
    double k = 0;
    const int r = g.rowNode_[row];
    ASSERT_GE(r, 0);
    if (g.opcode_[r] == 4) {
        g.sumTerm(r, n, ops, cs, k);
        EXPECT_EQ(n, 1);
        EXPECT_EQ(k, 200001.0);
    } else {
        EXPECT_EQ(r, y);  // re-rooted at y with the row's bounds moved
    }
    EXPECT_EQ(g.opcode_[node], -99);
    EXPECT_EQ(consistent(), "");
    // Substituting the base of an affine chain: each link becomes an affine
    // image of the new base, down the whole chain.
    const int b = var(0, 10), nb = var(-10, 10);
    int link = b;
    for (int k = 0; k < 200000; ++k) link = affine(link, 1.0, 1.0);
    const int user = unary(12, link, 1e-6);
    addRow(user);
    g.substituteNode(b, nb, 2.0, 0.0);
    EXPECT_EQ(sx.status_, 4);
    int arg = -1;
    double ac = 0, ab = 0;
    g.innerAffine(user, arg, ac, ab);
    EXPECT_EQ(arg, nb);
    EXPECT_DOUBLE_EQ(ac, 2e-6);
    EXPECT_NEAR(ab, 0.2, 1e-12);
    EXPECT_EQ(consistent(), "");
}

TEST_F(RewriteTest, CanonicalSums) {
    GlobalNodeEngine& g = e();
    const int x = var(0, 1), y = var(0, 1), z = fixedVar(2.0);
    const int ax = affine(x, 2.0, 1.0);
    const int s = sum({ax, y, z}, {1.0, 1.0, 3.0}, 0.5);
    const int user = unary(12, s, 0.1);
    addRow(user);
    const long long spdf = global_stat(gsSPDF);
    EXPECT_GT(g.sumSplitPass(), 0);
    EXPECT_EQ(global_stat(gsSPDF), spdf + 1);
    EXPECT_EQ(consistent(), "");
    int n = 0;
    const int* ops = nullptr;
    const double* cs = nullptr;
    double k = 0;
    g.sumTerm(s, n, ops, cs, k);
    ASSERT_EQ(n, 2);
    EXPECT_EQ(ops[0], x);
    EXPECT_EQ(cs[0], 2.0);
    EXPECT_EQ(ops[1], y);
    EXPECT_EQ(k, 7.5);
    EXPECT_EQ(g.sumSplitPass(), 0);
    // A sum proportional to an existing one becomes an affine copy of it.
    const int s2 = sum({x, y}, {4.0, 2.0}, 1.0);
    addRow(unary(12, s2, 0.1));
    g.canonicalSum(s2);  // already canonical: nothing
    EXPECT_TRUE(live(s2));
}

// Random graphs over boxed variables: every edit keeps the objective's value
// at random points (the objective is objScale_ * node + objConst_).
struct RandomGraph {
    std::vector<int> vars, nodes;
    int root = -1;
};

RandomGraph buildRandom(StoreTest& t, std::mt19937& rng) {
    GlobalNodeEngine& g = t.e();
    RandomGraph r;
    std::uniform_real_distribution<double> U(-1.0, 1.0);
    for (int k = 0; k < 5; ++k) r.vars.push_back(t.var(0.5, 2.0));
    r.nodes = r.vars;
    auto pick = [&]() { return r.nodes[rng() % r.nodes.size()]; };
    for (int k = 0; k < 12; ++k) {
        const int kind = static_cast<int>(rng() % 7);
        int m = -1;
        if (kind == 0) {
            int a = pick(), b = pick();
            while (b == a) b = pick();
            m = t.sum({a, b}, {std::round(U(rng) * 4) / 2 + 0.25, U(rng)}, U(rng));
        } else if (kind == 1) {
            m = t.bil(pick(), pick(), 1 + U(rng) * 0.5);
        } else if (kind == 2) {
            m = t.unary(12, pick(), 0.3 * U(rng), 0.1 * U(rng));
        } else if (kind == 3) {
            m = t.unary(2, pick(), U(rng), U(rng), 2);
        } else if (kind == 4) {
            m = t.unary(54, pick(), U(rng), U(rng), 0, 0.0, 1 + U(rng) * 0.5);
        } else {
            // max or min of two arguments, or a junction.
            const int a = pick(), b = pick(), c = pick();
            m = g.newNode();
            if (kind == 5) {
                const int ab[2] = {a, b};
                const double co[2] = {1 + U(rng) * 0.5, U(rng)}, of[2] = {U(rng), U(rng)};
                g.defineSelect(m, rng() % 2 ? 52 : 53, ab, co, of);
            } else {
                const int abc[3] = {c, a, b};
                const double co[3] = {1.0, U(rng), U(rng)}, of[3] = {-1.2, U(rng), U(rng)};
                g.defineSelect(m, 59, abc, co, of);
            }
        }
        r.nodes.push_back(m);
    }
    const int n = static_cast<int>(r.nodes.size());
    r.root = t.sum({r.nodes[n - 1], r.nodes[n - 2], r.nodes[n - 3], r.vars[0]},
                   {1.0, -0.5, 2.0, 1.0}, 0.25);
    g.rowNode_.clear();
    g.rowNode_.push(r.root);
    g.objNode_ = r.root, g.objScale_ = 1.0, g.objConst_ = 0.0, g.objRowScale_ = 1.0;
    return r;
}

double objectiveAt(GlobalNodeEngine& g, const std::vector<int>& vars, const std::vector<double>& x) {
    const int n = g.nodeCount();
    g.hasValue_.setCount(n);
    g.value_.setCount(n);
    for (int k = 0; k < n; ++k) g.hasValue_[k] = 0;
    for (size_t k = 0; k < vars.size(); ++k) {
        g.value_[vars[k]] = x[k];
        g.hasValue_[vars[k]] = 1;
    }
    if (g.objNode_ < 0) return g.objConst_;
    g.evaluateNode(g.objNode_);
    EXPECT_EQ(g.hasValue_[g.objNode_], 1);
    return g.objScale_ * g.value_[g.objNode_] + g.objConst_;
}

TEST_F(RewriteTest, RandomEditsKeepTheObjective) {
    std::mt19937 rng(2024);
    std::uniform_real_distribution<double> box(0.5, 2.0);
    for (int trial = 0; trial < 120; ++trial) {
        SetUp();
        GlobalNodeEngine& g = e();
        RandomGraph r = buildRandom(*this, rng);
        ASSERT_EQ(consistent(), "");
        // Points, with the fixed and substituted variables tied.
        std::vector<std::vector<double>> pts(5, std::vector<double>(r.vars.size()));
        for (auto& p : pts)
            for (double& v : p) v = box(rng);
        const int edit = trial % 6;
        const int fx = static_cast<int>(rng() % r.vars.size());
        int other = static_cast<int>(rng() % r.vars.size());
        if (other == fx) other = (other + 1) % static_cast<int>(r.vars.size());
        const double value = box(rng);
        for (auto& p : pts) {
            if (edit == 0) p[fx] = value;
            if (edit == 1) p[fx] = 0.25 * p[other] + 1.0;  // within [0.5, 2]
        }
        std::vector<double> before;
        for (auto& p : pts) before.push_back(objectiveAt(g, r.vars, p));
        switch (edit) {
        case 0: g.fixNode(r.vars[fx], value); break;
        case 1: g.substituteNode(r.vars[fx], r.vars[other], 0.25, 1.0); break;
        case 2:
            g.rebuildAllProducts();
            g.rebuildAllBilinear();
            g.sumSplitPass();
            break;
        case 4:
            g.simplifyLoop();
            break;
        case 5:
            g.normaliseJunctions();
            g.simplifyLoop();
            break;
        default: {
            SxVec<int> sums;
            sums.assign(g.sumNode_);
            for (int k = 0; k < sums.count; ++k)
                if (sums[k] >= 0) g.canonicalSum(sums[k]);
            g.sweepAndSplitSums();
        }
        }
        ASSERT_EQ(sx.status_, 4) << "trial " << trial;
        ASSERT_EQ(consistent(), "") << "trial " << trial;
        for (size_t k = 0; k < pts.size(); ++k) {
            const double after = objectiveAt(g, r.vars, pts[k]);
            EXPECT_NEAR(after, before[k], 1e-9 * (1 + std::fabs(before[k])))
                << "trial " << trial << " edit " << edit;
        }
    }
}

}  // namespace

namespace {

struct ReductionTest : RewriteTest {};

TEST_F(ReductionTest, FreeVariableInEquality) {
    GlobalNodeEngine& g = e();
    // x + y = 3 with x free and used by the objective: x := 3 - y.
    const int x = g.newVariableNode(4, 0, 0), y = var(0, 5);
    const int obj = sum({x, y}, {1.0, 2.0});
    const int row = sum({x, y}, {1.0, 1.0});
    g.rowNode_.push(obj);
    addRow(row);
    set(row, 0, 3, 3);
    const long long esf0 = global_stat(gsEsf0);
    EXPECT_GT(g.freeVariableInEquality(), 0);
    EXPECT_EQ(global_stat(gsEsf0), esf0 + 1);
    EXPECT_EQ(consistent(), "");
    EXPECT_EQ(g.rowNode_[1], -9);
    // The objective reads x + 2y = 3 + y.
    const int o = g.rowNode_[0];
    ASSERT_GE(o, 0);
    int n = 0;
    const int* ops = nullptr;
    const double* cs = nullptr;
    double k = 0;
    if (g.opcode_[o] == 4) {
        g.sumTerm(o, n, ops, cs, k);
        ASSERT_EQ(n, 1);
        EXPECT_EQ(ops[0], y);
        EXPECT_EQ(cs[0], 1.0);
        EXPECT_EQ(k, 3.0);
    } else {
        EXPECT_EQ(o, y);
        EXPECT_EQ(g.objRowConst_, 3.0);
    }
    EXPECT_EQ(g.freeVariableInEquality(), 0);
}

TEST_F(ReductionTest, TwoTermEquality) {
    GlobalNodeEngine& g = e();
    // 2x - y = 0 with x in [0, 10], y in [0, 4]: one becomes a copy of the
    // other and the bound reaches the kept one.
    const int x = var(0, 10), y = var(0, 4);
    const int u1 = unary(12, x, 0.1), u2 = unary(12, y, 0.1);
    const int row = sum({x, y}, {2.0, -1.0});
    g.rowNode_.push(-1);
    addRow(row);
    set(row, 0, 0, 0);
    addRow(u1);
    addRow(u2);
    const long long es2 = global_stat(gsEs2);
    EXPECT_EQ(g.twoTermEqualityPass(), 1);
    EXPECT_EQ(global_stat(gsEs2), es2 + 1);
    EXPECT_EQ(consistent(), "");
    // Whichever was kept: x within [0, 2] (y <= 4), y within [0, 4].
    int ax = -1;
    double ac = 0, ab = 0;
    g.innerAffine(u1, ax, ac, ab);
    int ay = -1;
    double yc = 0, yb = 0;
    g.innerAffine(u2, ay, yc, yb);
    EXPECT_EQ(ax, ay);  // both read the same variable now
    const int kept = ax;
    EXPECT_TRUE(kept == x || kept == y);
    if (kept == x) EXPECT_EQ(up(x), 2);
    else EXPECT_EQ(up(y), 4);
    EXPECT_EQ(sx.status_, 4);
}

TEST_F(ReductionTest, Junctions) {
    GlobalNodeEngine& g = e();
    // Condition interval [0, 1]: branch 1.
    const int c = var(0, 1), b1 = var(2, 3), b2 = var(5, 6);
    const int j = g.newNode();
    const int ops[3] = {c, b1, b2};
    const double a[3] = {1.0, 2.0, 1.0}, b[3] = {0.0, 1.0, 0.0};
    g.defineSelect(j, 59, ops, a, b);
    const int user = unary(12, j, 0.1);
    addRow(user);
    g.junctionPass();
    EXPECT_EQ(consistent(), "");
    int arg = -1;
    double ac = 0, ab = 0;
    g.innerAffine(user, arg, ac, ab);
    EXPECT_EQ(arg, b1);
    EXPECT_DOUBLE_EQ(ac, 0.2);
    EXPECT_DOUBLE_EQ(ab, 0.1);
    // max(x, y) with x in [2, 3], y in [0, 1] is x; min is y.
    const int x = var(2, 3), y = var(0, 1);
    const int mx = g.newNode(), mn = g.newNode();
    const int xy[2] = {x, y};
    const double one[2] = {1.0, 1.0}, zero[2] = {0.0, 0.0};
    g.defineSelect(mx, 53, xy, one, zero);
    g.defineSelect(mn, 52, xy, one, zero);
    const int ux = unary(12, mx, 0.1), un = unary(12, mn, 0.1);
    addRow(ux);
    addRow(un);
    // Overlapping: a junction on sgn(p - q).
    const int p = var(0, 2), q = var(1, 3), mo = g.newNode();
    const int pq[2] = {p, q};
    g.defineSelect(mo, 53, pq, one, zero);
    const int uo = unary(12, mo, 0.1);
    addRow(uo);
    // Constant branches 5 and -5: 5*sgn(condition).
    const int cnd = var(-1, 1), jc = g.newNode();
    const int opc[3] = {cnd, -1, -1};
    const double ca[3] = {1.0, 0.0, 0.0}, cb[3] = {0.0, 5.0, -5.0};
    g.defineSelect(jc, 59, opc, ca, cb);
    const int uc = unary(12, jc, 0.1);
    addRow(uc);
    EXPECT_EQ(g.normaliseJunctions(), 4);
    EXPECT_EQ(consistent(), "");
    g.innerAffine(ux, arg, ac, ab);
    EXPECT_EQ(arg, x);
    g.innerAffine(un, arg, ac, ab);
    EXPECT_EQ(arg, y);
    EXPECT_EQ(g.opcode_[mo], 59);
    int s = -1;
    double sc = 0, sd = 0;
    g.junctionArgument(mo, 0, s, sc, sd);
    ASSERT_GE(s, 0);
    EXPECT_EQ(g.opcode_[s], 68);
    g.innerAffine(uc, arg, ac, ab);
    EXPECT_EQ(g.opcode_[arg], 68);
    EXPECT_DOUBLE_EQ(ac, 0.5);  // 0.1 * 5
    EXPECT_EQ(sx.status_, 4);
}

TEST_F(ReductionTest, AbsAndSingleFunctionRows) {
    GlobalNodeEngine& g = e();
    // |x - 1| with x in [2, 3]: x - 1.
    const int x = var(2, 3), ab = unary(54, x, 1.0, -1.0, 0, 0.0, 2.0);
    const int user = unary(12, ab, 0.1);
    addRow(user);
    const long long fa = global_stat(gsFixAbs);
    EXPECT_GT(g.simplifyLoop(), 0);
    EXPECT_EQ(global_stat(gsFixAbs), fa + 1);
    EXPECT_EQ(consistent(), "");
    int arg = -1;
    double ac = 0, ob = 0;
    g.innerAffine(user, arg, ac, ob);
    EXPECT_EQ(arg, x);
    EXPECT_DOUBLE_EQ(ac, 0.2);
    EXPECT_DOUBLE_EQ(ob, -0.2);
    EXPECT_EQ(g.simplifyLoop(), 0);
    // A row on exp(y) <= e: the row bounds y (<= 1) instead.
    const int y = var(-5, 5), ey = unary(12, y);
    set(ey, 3, 0, std::exp(1.0));
    const int r = addRow(ey);
    const long long sg = global_stat(gsSgF1);
    EXPECT_GT(g.singleFunctionRows(), 0);
    EXPECT_EQ(global_stat(gsSgF1), sg + 2);  // the row on exp(0.2x - 0.2) too
    EXPECT_EQ(g.rowNode_[1], x);
    EXPECT_EQ(g.rowNode_[r], y);
    EXPECT_NEAR(up(y), 1.0, 1e-12);
    EXPECT_EQ(consistent(), "");
    // sin within [-1, 1] says nothing: the row goes.
    const int z = var(-5, 5), sz = unary(26, z);
    set(sz, 1, -1, 1);
    const int rz = addRow(sz);
    g.singleFunctionRows();
    EXPECT_EQ(g.rowNode_[rz], -9);
    EXPECT_EQ(consistent(), "");
}

}  // namespace

namespace {

TEST_F(RewriteTest, LogsOfFactorsAndExpSplits) {
    GlobalNodeEngine& g = e();
    // log(3*(x - 1)^2), x of no settled sign: 2*log|x - 1| + log 3.
    const int x = var(-2, 5);
    const int f = unary(2, x, 1.0, -1.0, 2, 0.0, 3.0);
    int node = -1;
    double coef = 0, constant = 0;
    g.logOfFactor(f, 1, node, coef, constant);
    EXPECT_EQ(consistent(), "");
    ASSERT_GE(node, 0);
    EXPECT_EQ(g.opcode_[node], 8);
    EXPECT_EQ(coef, 2.0);
    EXPECT_NEAR(constant, std::log(3.0), 1e-15);
    const int ab = g.unArg_[g.opSlot_[node]];
    EXPECT_EQ(g.opcode_[ab], 54);
    int ax = -1;
    double aa = 0, abb = 0;
    g.innerAffine(ab, ax, aa, abb);
    EXPECT_EQ(ax, x);
    EXPECT_EQ(aa, 1.0);
    EXPECT_EQ(abb, -1.0);
    // With a negative base, the base is negated instead: (1 - y) for y < 1.
    const int y = var(-3, 0.5), fy = unary(2, y, 1.0, -1.0, 2);
    g.logOfFactor(fy, 1, node, coef, constant);
    EXPECT_EQ(g.unArg_[g.opSlot_[node]], y);
    EXPECT_EQ(g.unArgCoef_[g.opSlot_[node]], -1.0);
    EXPECT_EQ(constant, 0.0);
    // exp(2z + 1) * w with w > 0: exponent 2z + log w + 1, remaining none;
    // a factor of unknown sign stays.
    const int z = var(0, 1), w = var(1, 2), v = var(-1, 1);
    g.sign_[w] = 1;
    const int ez = unary(12, z, 2.0, 1.0, 0, 0.0, 4.0);
    const int fs[3] = {ez, w, v};
    SxVec<int> en, rest;
    SxVec<double> ec;
    double k = 0, c = 1.0;
    EXPECT_EQ(g.splitExpFactors(3, fs, en, ec, k, c, rest), 1);
    EXPECT_EQ(rest[0], v);
    EXPECT_EQ(c, 4.0);
    EXPECT_EQ(k, 1.0);
    ASSERT_EQ(en.count, 2);
    EXPECT_EQ(en[0], z);
    EXPECT_EQ(ec[0], 2.0);
    EXPECT_EQ(g.opcode_[en[1]], 8);
    // powerArgs folds constant factors: 2*(3t)^2 is base t, 18.
    const int t = var(1, 2), pt = unary(2, t, 3.0, 0.0, 2, 0.0, 2.0);
    int base = -1;
    double ex = 0, pc = 0;
    g.powerArgs(pt, base, ex, pc);
    EXPECT_EQ(base, t);
    EXPECT_EQ(ex, 2.0);
    EXPECT_EQ(pc, 18.0);
    EXPECT_EQ(consistent(), "");
}

}  // namespace
