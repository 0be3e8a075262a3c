// Rewrite rules of the node engine: inversion, products with logarithms,
// compositions, periodic arguments and redundant rows. Each rule runs on a
// hand-built graph; values are compared before and after at points inside
// the bounds, and the graph consistency check runs after every rule.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "bb/global_stats.h"
#include "simplex/bound_codes.h"
#include "store_fixture.h"

namespace {

const double kPi = 3.141592653589793;

// Adds row helpers and a numeric evaluator to the fixture's graph builders. Tests that cover
// several scenarios call SetUp() again between them and then use e() afresh; node and row numbers
// from before that call belong to the earlier graph.
struct RuleTest : StoreTest {
    // The counters are global, so they are cleared here. A loop that calls SetUp() on each pass
    // can therefore expect a count of 1 every time.
    void SetUp() override {
        StoreTest::SetUp();
        reset_global_stats_for_test();
    }
    // Returns an empty string when the graph is sound, otherwise a text that the failed EXPECT_EQ
    // prints. The fixture's check runs first; the loop then makes sure that no row still points at
    // a node a rule has removed.
    std::string consistent() {
        const std::string r = checkGraph(*eng);
        if (!r.empty()) return r;
        for (int k = 0; k < eng->rowNode_.count; ++k) {
            const int m = eng->rowNode_[k];
            // Negative entries are placeholders or removed rows (-1 in slot 0, -9 after a
            // removal). They must be ruled out before m is used as an index.
            if (m >= 0 && (eng->opcode_[m] == -99 || eng->nodeCol_[m] == -8))
                return "row " + std::to_string(k) + " rooted at a dead node";
        }
        return "";
    }
    // Makes `node` the root of a new row and links both directions, row to node and node to row.
    // Returns the row number.
    int addRow(int node) {
        // Slot 0 is filled with -1 so that real rows count from 1: on an empty engine the first
        // call returns 1 and the next one 2. The random graph test relies on this when it reads
        // rowNode_[1].
        if (eng->rowNode_.count == 0) eng->rowNode_.push(-1);
        eng->rowNode_.push(node);
        eng->nodeRow_[node] = eng->rowNode_.count - 1;
        return eng->rowNode_.count - 1;
    }
    // Terms of a sum other than `skip`, with the terms of sum terms.
    std::vector<int> termsOf(int top, int skip) {
        std::vector<int> out;
        int n = 0;
        const int* ops = nullptr;
        const double* cs = nullptr;
        double k0 = 0.0;
        // Only the operand list matters here; the coefficients and the constant k0 are fetched
        // because the call returns them together.
        eng->sumTerm(top, n, ops, cs, k0);
        for (int j = 0; j < n; ++j) {
            if (ops[j] == skip) continue;
            out.push_back(ops[j]);
            // A rule may turn a term into a sum, which puts the new nodes one level lower. The
            // inner sum stays in the result and its operands follow it, so a caller can look for
            // either. Deeper levels are not opened, and `skip` is not applied to the inner
            // operands.
            if (eng->opcode_[ops[j]] == 4) {
                int m = 0;
                const int* o2 = nullptr;
                eng->sumTerm(ops[j], m, o2, cs, k0);
                out.insert(out.end(), o2, o2 + m);
            }
        }
        return out;
    }
    // Variables of the composition case being run. The shape checks read the first one through
    // vs0(), so it must be filled after the case is built and before its shape is tested.
    std::vector<int> varsOfCase_;
    int vs0() const { return varsOfCase_[0]; }
    int live(int n) const { return eng->opcode_[n] != -99 && eng->nodeCol_[n] != -8; }
    // Value of node at the given variable values (NaN when it has none).
    double at(int node, const std::map<int, double>& pt) {
        GlobalNodeEngine& g = *eng;
        const int n = g.nodeCount();
        // Rules add nodes, so both arrays are resized to the current node count at each call.
        g.hasValue_.setCount(n);
        g.value_.setCount(n);
        // Values left from an earlier point would otherwise be taken as known, and the node would
        // not be computed for this point.
        for (int k = 0; k < n; ++k) g.hasValue_[k] = 0;
        // Points are keyed by node number, not by variable, so any node can be given a value. The
        // inversion tests use this to set the former function node and compute x from it.
        for (const auto& p : pt) g.value_[p.first] = p.second, g.hasValue_[p.first] = 1;
        g.evaluateNode(node);
        // The NaN makes a following EXPECT_NEAR fail, because a comparison with NaN is never true.
        // A node that cannot be evaluated is thus reported and not passed over.
        if (g.hasValue_[node] != 1) return std::nan("");
        return g.value_[node];
    }
    // Looks the root up at call time, so the same row can be evaluated before and after a rule
    // that replaces its root.
    double rowAt(int r, const std::map<int, double>& pt) { return at(eng->rowNode_[r], pt); }
};

// The tolerance is absolute near zero and relative for large values: 1e-9 for b = 0, about 1e-6
// for b = 1000. The argument b is evaluated twice, so it must not have side effects.
#define EXPECT_REL(a, b) EXPECT_NEAR((a), (b), 1e-9 * (1 + std::fabs(b)))

// ---- inversion ----

TEST_F(RuleTest, InvertUnaryByOperator) {
    GlobalNodeEngine& g = e();
    // exp(2x + 1): x = (log y - 1)/2.
    const int x = var(-2, 2), ex = unary(12, x, 2.0, 1.0);
    g.nodeVar_[x] = 0;
    addRow(ex);
    EXPECT_GE(g.invertUnary(ex), 1);
    EXPECT_EQ(consistent(), "");
    // The two nodes swap roles: ex now stands as a variable and x is defined from it. That is why
    // the points below give a value to ex and read x.
    EXPECT_EQ(g.opcode_[ex], 1);
    EXPECT_EQ(global_stat(gsHexp1), 1);
    // With x in [-2, 2] the exponent 2x + 1 runs over [-3, 5], so exp(-3) and exp(5) are the two
    // ends of the range of y.
    for (double y : {std::exp(-3.0), 1.0, 5.0, std::exp(5.0)})
        EXPECT_REL(at(x, {{ex, y}}), (std::log(y) - 1) / 2);
    // x in [-1, 3] under x^2: the non-negative root; x in [-3, 1]: the negative one.
    for (int side = 0; side < 2; ++side) {
        // One branch has to cover the whole range [0, 9]. On [-1, 3] the non-negative root reaches
        // 3, while the negative one stops at -1 and would cover only y up to 1. The second box is
        // the mirror image.
        const int v = side == 0 ? var(-1, 3) : var(-3, 1);
        const int sq = unary(2, v, 1.0, 0.0, 2);
        addRow(sq);
        ASSERT_GE(g.invertUnary(sq), 1);
        EXPECT_EQ(consistent(), "");
        EXPECT_EQ(g.opcode_[sq], 1);
        // Once sq is a variable its own bounds carry the range of the square: the larger of (-1)^2
        // and 3^2, or its mirror image, is 9.
        EXPECT_EQ(g.upper_[sq], 9.0);
        for (double y : {0.0, 0.25, 4.0, 9.0})
            EXPECT_REL(at(v, {{sq, y}}), side == 0 ? std::sqrt(y) : -std::sqrt(y));
    }
    EXPECT_EQ(global_stat(gsHpd0), 2);
    // sin x on [0, 1]: asin y; on [2, 3]: pi - asin y; on [-1, 3] no branch fits.
    const int s1 = var(0, 1), sn1 = unary(26, s1);
    addRow(sn1);
    ASSERT_GE(g.invertUnary(sn1), 1);
    for (double y : {0.0, 0.3, std::sin(1.0)}) EXPECT_REL(at(s1, {{sn1, y}}), std::asin(y));
    const int s2 = var(2, 3), sn2 = unary(26, s2);
    addRow(sn2);
    ASSERT_GE(g.invertUnary(sn2), 1);
    // Sine falls on [2, 3], so the smallest y is sin 3, about 0.141, and the largest is sin 2,
    // about 0.909. The points go from one end to the other.
    for (double y : {std::sin(3.0), 0.5, std::sin(2.0)})
        EXPECT_REL(at(s2, {{sn2, y}}), kPi - std::asin(y));
    // Over [-1, 3] one branch still reaches every value of y.
    const int s3 = var(-1, 3), sn3 = unary(26, s3);
    addRow(sn3);
    ASSERT_GE(g.invertUnary(sn3), 1);
    // The range is [sin(-1), 1], about [-0.841, 1], and asin maps it into [-1, 1.571], inside the
    // box. The checks name no branch: x must lie in its box and give y back.
    for (double y : {g.lower_[sn3], 0.0, 0.5, 1.0}) {
        const double xv = at(s3, {{sn3, y}});
        EXPECT_REL(std::sin(xv), y);
        EXPECT_TRUE(xv >= -1 - 1e-9 && xv <= 3 + 1e-9);
    }
    EXPECT_EQ(global_stat(gsHsin), 3);
    // Affine: y = 4x - 2 gives x = (y + 2)/4; log(3x) gives x = exp(y)/3;
    // x used by another node too stays.
    const int a = var(0, 1), af = affine(a, 4.0, -2.0);
    // Ties node a to problem variable 1 in both directions. A variable is held as scale * node +
    // shift, so the pair 1 and 0 means that it equals the node.
    g.nodeVar_[a] = 1;
    g.varNode_.setCount(2);
    g.varScale_.setCount(2);
    g.varShift_.setCount(2);
    g.varNode_[1] = a, g.varScale_[1] = 1.0, g.varShift_[1] = 0.0;
    addRow(af);
    ASSERT_GE(g.invertUnary(af), 1);
    // The variable now points at af itself, and the inverse of y = 4x - 2 sits in the scale and
    // shift: 1/4 = 0.25 and 2/4 = 0.5.
    EXPECT_EQ(g.varNode_[1], af);
    EXPECT_REL(g.varScale_[1], 0.25);
    EXPECT_REL(g.varShift_[1], 0.5);
    EXPECT_EQ(global_stat(gsHs1), 1);
    const int l = var(1, 2), lg = unary(8, l, 3.0, 0.0);
    addRow(lg);
    ASSERT_GE(g.invertUnary(lg), 1);
    EXPECT_EQ(g.opcode_[l], 12);
    EXPECT_REL(at(l, {{lg, 1.5}}), std::exp(1.5) / 3);
    const int sh = var(0, 1), u1 = unary(12, sh), u2 = unary(8, sh, 1.0, 1.0);
    addRow(u1), addRow(u2);
    // The return value is left open here. What counts is that u1 keeps its exponential code,
    // because u2 also reads sh.
    g.invertUnary(u1);
    EXPECT_EQ(g.opcode_[u1], 12);
    EXPECT_EQ(consistent(), "");
    EXPECT_EQ(sx.status_, 4);
}

TEST_F(RuleTest, InvertSumKeepsTighterBounds) {
    GlobalNodeEngine& g = e();
    // v = x + y: with x in [0, 1] its bounds are not implied by v in [0, 100].
    const int x = var(0, 1), y = var(0, 10), v = sum({x, y}, {1.0, 1.0});
    // The sum itself can reach only 1 + 10 = 11, so 100 is a loose bound on v. Written as v - y, x
    // could range over [-10, 100], and its own box [0, 1] would be lost if v took its place.
    g.upper_[v] = 100;
    addRow(v);
    EXPECT_EQ(g.invertSum(v, x), 0);
    EXPECT_EQ(global_stat(gsSkipHsum), 1);
    EXPECT_EQ(g.opcode_[v], 4);
    // w = 2p + q + 1 in [0, 3], q in [0, 1], p in [-10, 10]: p = (w - q - 1)/2.
    const int p = var(-10, 10), q = var(0, 1), w = sum({p, q}, {2.0, 1.0}, 1.0);
    // Here the bounds of p follow from the others: (w - q - 1)/2 lies between (0 - 1 - 1)/2 = -1
    // and (3 - 0 - 1)/2 = 1, well inside [-10, 10]. Nothing is lost by making p the dependent
    // node.
    g.lower_[w] = 0, g.upper_[w] = 3;
    // w is used below an exponential and is not itself the root, unlike v above, so the row must
    // stay valid when w becomes a variable.
    addRow(unary(12, w));
    EXPECT_EQ(g.invertSum(w, p), 1);
    EXPECT_EQ(consistent(), "");
    EXPECT_EQ(g.opcode_[w], 1);
    EXPECT_EQ(g.opcode_[p], 4);
    EXPECT_EQ(global_stat(gsHsum), 1);
    for (double wv : {0.0, 1.5, 3.0})
        for (double qv : {0.0, 0.7}) EXPECT_REL(at(p, {{w, wv}, {q, qv}}), (wv - qv - 1) / 2);
}

// ---- products with logarithms ----

TEST_F(RuleTest, LogarithmProducts) {
    // One row of the table: a graph builder, the rule to run on its root and the code that must
    // turn up afterwards. The builder runs only after SetUp(), so its node numbers belong to the
    // fresh engine.
    struct Case {
        const char* name;
        std::function<int(std::vector<int>&)> build;  // root node; fills vars
        std::function<int(int)> rule;
        int termCode;  // a code found among the row sum's terms afterwards
    };
    // The wrappers call e() each time they run and hold no engine reference, since SetUp() is
    // repeated for every case.
    auto two = [&](int v) { return e().twoFactorProductRule(v); };
    auto fold = [&](int v) { return e().foldXLogX(v); };
    auto sumRule = [&](int v) { return e().sumTermRule(v); };
    std::vector<Case> cases = {
        {"2x log x", [&](std::vector<int>& vs) {
             const int x = var(0.5, 3);
             vs = {x};
             return bil(x, unary(8, x), 2.0);
         }, two, 64},
        {"x log 3x", [&](std::vector<int>& vs) {
             const int x = var(0.5, 3);
             vs = {x};
             return bil(x, unary(8, x, 3.0, 0.0));
         }, two, 64},
        {"(x + 1) log x", [&](std::vector<int>& vs) {
             const int x = var(0.5, 3);
             vs = {x};
             // Multiplied out this is x log x + log x, so the x log x node (64) must appear as a
             // term of its own.
             return bil(affine(x, 1.0, 1.0), unary(8, x));
         }, two, 64},
        {"x (log x + y + 1)", [&](std::vector<int>& vs) {
             const int x = var(0.5, 3), y = var(-1, 2);
             vs = {x, y};
             // Multiplied out this is x log x + x y + x. The product with y and the linear part
             // must survive beside the 64 node, which the value comparison checks.
             return bil(x, sum({unary(8, x), y}, {1.0, 1.0}, 1.0));
         }, two, 64},
        {"x log(x) z", [&](std::vector<int>& vs) {
             const int x = var(0.5, 3), z = var(-1, 2);
             vs = {x, z};
             const int ops[3] = {x, unary(8, x), z};
             const int m = e().newNode();
             // A three-factor product 1.5 * x * log x * z. Folding x and log x into one node
             // leaves two factors, hence the expected code 66.
             e().defineMultilinear(m, 1.5, 3, ops);
             return m;
         }, fold, 66},
        {"2 log(y) a + 3 log(y) b + z", [&](std::vector<int>& vs) {
             const int y = var(0.5, 3), a = var(-1, 1), b = var(0, 2), z = var(0, 1);
             vs = {y, a, b, z};
             const int L = unary(8, y);
             // Both products share one logarithm node: 2La + 3Lb = L(2a + 3b). The lone z must
             // stay outside that product.
             return sum({bil(L, a), bil(L, b), z}, {2.0, 3.0, 1.0});
         }, sumRule, 66},
    };
    // A fixed seed makes the generator repeat its sequence, so a failing case can be run again
    // with the same points.
    std::mt19937 rng(7);
    for (const Case& c : cases) {
        SetUp();
        std::vector<int> vs;
        const int root = c.build(vs);
        // Under a sum, so that replacing the root keeps the row's value.
        const int z0 = var(0, 1);
        // z0 needs a sampled value as well, because the row is a sum that contains it and could
        // not be evaluated otherwise.
        vs.push_back(z0);
        const int top = sum({root, z0}, {1.0, 1.0});
        const int r = addRow(top);
        std::vector<std::map<int, double>> pts(6);
        for (auto& p : pts)
            for (int v : vs)
                p[v] = std::uniform_real_distribution<double>(e().lower_[v], e().upper_[v])(rng);
        std::vector<double> before;
        // The reference values must be taken before the rule runs, since it edits the graph in
        // place and no copy is kept.
        for (auto& p : pts) before.push_back(rowAt(r, p));
        EXPECT_EQ(c.rule(root), 1) << c.name;
        EXPECT_EQ(consistent(), "") << c.name;
        // The search below starts from `top`, so it makes sense only while the row is still rooted
        // there; ASSERT ends the test if it is not.
        ASSERT_EQ(e().rowNode_[r], top) << c.name;
        int found = 0;
        for (int t : termsOf(top, z0)) found += e().opcode_[t] == c.termCode;
        EXPECT_GT(found, 0) << c.name;
        for (size_t k = 0; k < pts.size(); ++k) EXPECT_REL(rowAt(r, pts[k]), before[k]);
    }
    // 2x log x is exactly 2 VLP(x); x log 3x is VLP(3x)/3.
    SetUp();
    const int x = var(0.5, 3), p = bil(x, unary(8, x, 3.0, 0.0));
    const int r = addRow(p);
    e().twoFactorProductRule(p);
    // The product is the row's root here, with no sum above it, so the rule may put another node
    // in its place. The root is read again for that reason.
    const int root = e().rowNode_[r];
    ASSERT_EQ(e().opcode_[root], 64);
    EXPECT_EQ(e().unArg_[e().opSlot_[root]], x);
    // x log 3x = (3x log 3x)/3, so the factor 3 belongs to the argument of the new node and 1/3 to
    // its outside.
    EXPECT_EQ(e().unArgCoef_[e().opSlot_[root]], 3.0);
    // Sums that share no logarithm, or use each one once, stay.
    const int y = var(0.5, 2), z = var(0, 1);
    const int L1 = unary(8, y), L2 = unary(8, z, 1.0, 1.0);
    const int s = sum({bil(L1, z), bil(L2, y), z}, {1.0, 2.0, 1.0});
    addRow(s);
    EXPECT_EQ(e().sumTermRule(s), 0);
    EXPECT_EQ(e().opcode_[s], 4);
    // Factors of no logarithm: no rewrite.
    EXPECT_EQ(e().twoFactorProductRule(bil(y, z)), 0);
}

// ---- composition ----

TEST_F(RuleTest, CompositionTable) {
    // Unlike the table above, the rules take no node: they go over the whole engine. `shape` is
    // tried on the terms of the row's sum, and one match is enough.
    struct Case {
        const char* name;
        std::function<int(std::vector<int>&)> build;
        std::function<int()> rule;
        std::function<bool(int)> shape;  // of the row's root afterwards
    };
    // Wraps composePowers() in the int() form that the table needs. The 0 carries no result, and
    // the loop ignores what the rules return.
    auto compose = [&]() {
        e().composePowers();
        return 0;
    };
    // True when n applies `code` directly to x, which shows that the node between them has been
    // bypassed. The slot is tested before it is used as an index.
    auto unaryOn = [&](int n, int code, int x) {
        return e().opcode_[n] == code && e().opSlot_[n] >= 0 && e().unArg_[e().opSlot_[n]] == x;
    };
    std::vector<Case> cases = {
        {"(x^2)^3", [&](std::vector<int>& vs) {
             const int x = var(-2, 1.5);
             vs = {x};
             // The exponents multiply, 2 * 3 = 6, and the result must be a single power node. The
             // box includes negative x.
             return unary(2, unary(2, x, 1.0, 0.0, 2), 1.0, 0.0, 3);
         }, compose, [&](int n) { return e().opcode_[n] == 2 && e().unIntParam_[e().opSlot_[n]] == 6; }},
        {"(exp t)^2", [&](std::vector<int>& vs) {
             const int t = var(-1, 1);
             vs = {t};
             // (exp(t + 0.5))^2 = exp(2t + 1), so the argument coefficient doubles to 2. The
             // offset is covered by the value comparison.
             return unary(2, unary(12, t, 1.0, 0.5), 1.0, 0.0, 2);
         }, compose, [&](int n) { return unaryOn(n, 12, vs0()) && e().unArgCoef_[e().opSlot_[n]] == 2.0; }},
        {"|x|^2", [&](std::vector<int>& vs) {
             const int x = var(-2, 1);
             vs = {x};
             // (3|x|)^2 = 9x^2: an even power makes the absolute value needless, so the power must
             // sit directly on x. The box [-2, 1] has both signs to prove it.
             return unary(2, unary(54, x, 1.0, 0.0), 3.0, 0.0, 2);
         }, compose, [&](int n) { return unaryOn(n, 2, vs0()); }},
        {"sin^2 t", [&](std::vector<int>& vs) {
             const int t = var(-3, 3);
             vs = {t};
             // sin^2 t = 1/2 - sin(2t + pi/2)/2, so one sine and a constant replace the power.
             return unary(2, unary(26, t), 1.0, 0.0, 2);
         }, compose, [&](int n) { return e().opcode_[n] == 26; }},
        {"sin^3 t", [&](std::vector<int>& vs) {
             const int t = var(-3, 3);
             vs = {t};
             // sin^3 t = (3 sin t - sin 3t)/4, two sines and therefore a sum. The outer factor 2
             // must be carried into both terms.
             return unary(2, unary(26, t), 1.0, 0.0, 3, 0.0, 2.0);
         }, compose, [&](int n) { return e().opcode_[n] == 4; }},
        {"sin^6 t", [&](std::vector<int>& vs) {
             const int t = var(-3, 3);
             vs = {t};
             // With u = 2t + 1, sin^6 u = (10 - 15 cos 2u + 6 cos 4u - cos 6u)/32. At u = pi/2
             // this gives (10 + 15 + 6 + 1)/32 = 1, as it should.
             return unary(2, unary(26, t, 2.0, 1.0), 1.0, 0.0, 6);
         }, compose, [&](int n) { return e().opcode_[n] == 4; }},
        {"(x^3)^0.5", [&](std::vector<int>& vs) {
             const int x = var(0, 2);
             vs = {x};
             // On [0, 2] the base is non-negative, so (x^3)^0.5 = x^1.5 holds and the real power
             // can act on x itself.
             return unary(3, unary(2, x, 1.0, 0.0, 3), 1.0, 0.0, 0, 0.5);
         }, compose, [&](int n) { return unaryOn(n, 3, vs0()); }},
        {"log(3 e^t)", [&](std::vector<int>& vs) {
             const int t = var(-1, 1);
             vs = {t};
             // log(3e^t) = log 3 + t, so the variable t itself becomes a term of the sum and the
             // shape test compares node numbers.
             return unary(8, unary(12, t, 1.0, 0.0, 0, 0.0, 3.0));
         }, [&]() { return e().logExpRules(); }, [&](int n) { return n == vs0(); }},
        {"log(e^t * w)", [&](std::vector<int>& vs) {
             const int t = var(-1, 1), w = var(1, 2);
             // log(2e^t w) = log 2 + t + log w is valid only for positive w. The box [1, 2] agrees
             // with the sign code set here.
             e().sign_[w] = 1;
             vs = {t, w};
             return unary(8, bil(unary(12, t), w, 2.0));
         }, [&]() { return e().logExpRules(); }, [&](int n) { return n == vs0(); }},
        {"5 e^x", [&](std::vector<int>& vs) {
             const int x = var(-1, 1);
             vs = {x};
             return unary(12, x, 1.0, 0.0, 0, 0.0, 5.0);
         }, [&]() { return e().scaleIntoExp(); }, [&](int n) {
             // 5e^x = exp(x + log 5): the outer factor becomes 1 and the offset takes log 5.
             return unaryOn(n, 12, vs0()) && e().unCoef_[e().opSlot_[n]] == 1.0 &&
                    std::fabs(e().unArgOffset_[e().opSlot_[n]] - std::log(5.0)) < 1e-15;
         }},
        {"-5 e^x", [&](std::vector<int>& vs) {
             const int x = var(-1, 1);
             vs = {x};
             return unary(12, x, 1.0, 0.0, 0, 0.0, -5.0);
         }, [&]() { return e().scaleIntoExp(); }, [&](int n) {
             // A negative factor has no real logarithm, so only its size can move: -5e^x = -exp(x
             // + log 5). The factor -1 stays in front.
             return unaryOn(n, 12, vs0()) && e().unCoef_[e().opSlot_[n]] == -1.0;
         }},
        {"sin^70 t stays", [&](std::vector<int>& vs) {
             const int t = var(-3, 3);
             vs = {t};
             // This power is expected to stay as it is, so both the power code and the exponent 70
             // are checked.
             return unary(2, unary(26, t), 1.0, 0.0, 70);
         }, compose, [&](int n) { return e().opcode_[n] == 2 && e().unIntParam_[e().opSlot_[n]] == 70; }},
        {"x^y", [&](std::vector<int>& vs) {
             const int x = var(0.5, 2), y = var(-1, 1.5);
             vs = {x, y};
             const int m = e().newNode();
             const int xy[2] = {x, y};
             // The pairs scale and shift the base and the exponent: (2x + 0.5)^(y - 0.25). For x
             // in [0.5, 2] the base is at least 1.5, so exp((y - 0.25) log(2x + 0.5)) is defined
             // everywhere in the box.
             const double co[2] = {2.0, 1.0}, of[2] = {0.5, -0.25};
             e().defineSelect(m, 19, xy, co, of);
             return m;
         }, [&]() { return e().powToExpLog(); }, [&](int n) { return e().opcode_[n] == 12; }},
        {"csc x", [&](std::vector<int>& vs) {
             const int x = var(0.5, 2);
             vs = {x};
             // 2 csc x = 2/sin x, expected as a power of a sine. On [0.5, 2] the sine stays
             // positive, so no sampled point comes near a pole.
             return unary(30, x, 1.0, 0.0, 0, 0.0, 2.0);
         }, [&]() { return e().cscToSin(); }, [&](int n) { return e().opcode_[n] == 2; }},
    };
    std::mt19937 rng(11);
    for (const Case& c : cases) {
        SetUp();
        std::vector<int> vs;
        const int root = c.build(vs);
        // Copied before z is added, though the shape tests need only the first entry.
        varsOfCase_ = vs;
        const int z = var(0, 1);
        vs.push_back(z);
        const int top = sum({root, z}, {1.0, 1.0});
        const int r = addRow(top);
        std::vector<std::map<int, double>> pts(6);
        for (auto& p : pts)
            for (int v : vs)
                p[v] = std::uniform_real_distribution<double>(e().lower_[v], e().upper_[v])(rng);
        std::vector<double> before;
        for (auto& p : pts) before.push_back(at(top, p));
        c.rule();
        EXPECT_EQ(sx.status_, 4) << c.name;
        EXPECT_EQ(consistent(), "") << c.name;
        // The root may have been replaced: find its place among the sum's terms.
        const int top2 = e().rowNode_[r];
        ASSERT_EQ(top2, top) << c.name;
        int found = 0;
        std::string seen;
        for (int t : termsOf(top, z)) {
            found += c.shape(t) ? 1 : 0;
            // Collects node:code pairs, so a failed shape test shows what the rule produced
            // instead.
            seen += " " + std::to_string(t) + ":" + std::to_string(e().opcode_[t]);
        }
        EXPECT_GT(found, 0) << c.name << " terms" << seen << " first var " << vs0();
        for (size_t k = 0; k < pts.size(); ++k)
            EXPECT_REL(at(top, pts[k]), before[k]) << c.name;
    }
}

// ---- periodic arguments and redundant rows ----

TEST_F(RuleTest, PeriodicArguments) {
    GlobalNodeEngine& g = e();
    // Free x only in sin 2x and cos 2x: [0, pi - 1e-7]; free y only in tan y:
    // [-pi/2, pi/2]; a free integer keeps its bounds.
    const int x = g.newVariableNode(4, 0, 0), y = g.newVariableNode(4, 0, 0);
    // A free integer. Moving it by 2 pi would not give an integer again, so the reduction to one
    // period cannot be used on it.
    const int k = g.newVariableNode(13, 0, 0);
    // sin 2x and cos(2x + 1) both repeat in x after 2 pi/2 = pi, so one interval of that length
    // serves both. tan y has period pi too.
    addRow(sum({unary(26, x, 2.0, 0.0), unary(27, x, 2.0, 1.0), unary(28, y), unary(26, k)},
               {1.0, 1.0, 1.0, 1.0}));
    EXPECT_GE(g.boundTrigArguments(), 2);
    EXPECT_EQ(consistent(), "");
    EXPECT_EQ(g.boundClass_[x], 1);
    EXPECT_EQ(g.lower_[x], 0.0);
    // The upper end stops 1e-7 short of the period, since 0 and pi would give the same function
    // values.
    EXPECT_NEAR(g.upper_[x], kPi - 1e-7, 1e-15);
    EXPECT_NEAR(g.lower_[y], -kPi / 2, 1e-15);
    EXPECT_NEAR(g.upper_[y], kPi / 2, 1e-15);
    EXPECT_EQ(global_stat(gsBoundTri), 2);
    EXPECT_EQ(g.boundClass_[k], 13);
    // sin over [0, 6] keeps its argument; over [0, 7] it gets a period variable.
    SetUp();
    GlobalNodeEngine& h = e();
    // The period is 2 pi, about 6.283, so [0, 6] fits within one period and [0, 7] does not.
    const int a = var(0, 6), b = var(0, 7);
    const int sa = unary(26, a), sb = unary(26, b, 1.0, 0.0, 0, 0.0, 2.0);
    const int top = sum({sa, sb}, {1.0, 1.0});
    addRow(top);
    std::vector<double> before;
    for (double bv : {0.0, 3.0, 6.5, 7.0}) before.push_back(at(top, {{a, 1.0}, {b, bv}}));
    EXPECT_EQ(h.boundTrigArguments(), 1);
    EXPECT_EQ(consistent(), "");
    EXPECT_EQ(h.unArg_[h.opSlot_[sa]], a);
    // The argument of the second sine is now a new sum of b and a multiple of the period variable,
    // while b keeps its own node and bounds.
    const int s = h.unArg_[h.opSlot_[sb]];
    ASSERT_NE(s, b);
    ASSERT_EQ(h.opcode_[s], 4);
    int n = 0;
    const int* ops = nullptr;
    const double* cs = nullptr;
    double k0 = 0;
    h.sumTerm(s, n, ops, cs, k0);
    ASSERT_EQ(n, 2);
    // The order of the two operands is not fixed, so whichever is not b is the period variable.
    const int pv = ops[0] == b ? ops[1] : ops[0];
    EXPECT_EQ(h.opcode_[pv], 72);
    EXPECT_EQ(h.boundClass_[pv], 13);
    EXPECT_NEAR(h.lower_[s], 0.0, 1e-12);
    EXPECT_NEAR(h.upper_[s], 2 * kPi - 1e-7, 1e-12);
    // With the period variable at the value that brings the argument into
    // [0, 2pi), the value is unchanged.
    int i = 0;
    for (double bv : {0.0, 3.0, 6.5, 7.0}) {
        // For 6.5 the floor is 1 and the argument becomes 6.5 - 6.283, about 0.217. For 3.0 it is
        // 0 and nothing moves.
        const double kv = std::floor(bv / (2 * kPi));
        // Read into a variable first: EXPECT_REL evaluates its second argument twice, and i++
        // inside it would step two places.
        const double want = before[i++];
        EXPECT_REL(at(top, {{a, 1.0}, {b, bv}, {pv, kv}}), want);
    }
}

TEST_F(RuleTest, RedundantRows) {
    GlobalNodeEngine& g = e();
    // x + y <= 10 with x, y in [0, 3] goes; x + y <= 5 stays; exp(x) <= 30 goes.
    const int x = var(0, 3), y = var(0, 3);
    // The largest value is 3 + 3 = 6, below the limit of 10, so this row never cuts anything off.
    const int r1 = sum({x, y}, {1.0, 1.0});
    g.boundClass_[r1] = 4;
    g.upper_[r1] = 10, g.boundClass_[r1] = 3;
    // The coefficients are 1 and 2, so the sum can reach 3 + 6 = 9, which is above 5. The row
    // restricts x and y and must stay.
    const int r2 = sum({x, y}, {1.0, 2.0});
    g.boundClass_[r2] = 3, g.upper_[r2] = 5;
    // exp(3) is about 20.1, below 30, so the bounds of x already imply this row.
    const int r3 = unary(12, x);
    g.boundClass_[r3] = 3, g.upper_[r3] = 30;
    const int row1 = addRow(r1), row2 = addRow(r2), row3 = addRow(r3);
    g.redundantRows();
    EXPECT_EQ(consistent(), "");
    EXPECT_EQ(sx.status_, 4);
    // A removed row keeps its slot and is marked -9. Row numbers handed out earlier, such as row2,
    // therefore stay valid.
    EXPECT_EQ(g.rowNode_[row1], -9);
    EXPECT_EQ(g.rowNode_[row2], r2);
    EXPECT_EQ(g.rowNode_[row3], -9);
    EXPECT_EQ(global_stat(gsGred), 2);
    // The primary bounds are untouched.
    EXPECT_EQ(g.upper_[r2], 5.0);
}

// ---- products ----

TEST_F(RuleTest, PairwiseProducts) {
    GlobalNodeEngine& g = e();
    const int x = var(1, 2), y = var(-1, 1), z = var(0, 3);
    const int ops[3] = {x, y, z};
    const int m = g.newNode();
    g.defineMultilinear(m, 2.0, 3, ops);
    const int top = sum({m, z}, {1.0, 1.0});
    addRow(top);
    // At the first point the row is 2 * 1.5 * (-0.5) * 2 + 2 = -1; the second uses other signs and
    // sizes.
    std::vector<std::map<int, double>> pts = {{{x, 1.5}, {y, -0.5}, {z, 2.0}},
                                              {{x, 2.0}, {y, 1.0}, {z, 0.5}}};
    std::vector<double> before;
    for (auto& p : pts) before.push_back(at(top, p));
    EXPECT_EQ(g.pairwiseProducts(), 1);
    EXPECT_EQ(consistent(), "");
    // m = 2 * p2(p2(x, y), z).
    ASSERT_EQ(g.opcode_[m], 66);
    int a = -1, b = -1;
    g.bilinearPair(m, a, b);
    // bilinearPair gives no fixed order, so the operand that is not z is taken as the inner
    // product.
    const int inner = a == z ? b : a;
    EXPECT_EQ(a == z || b == z, true);
    ASSERT_EQ(g.opcode_[inner], 66);
    int c = -1, d = -1;
    g.bilinearPair(inner, c, d);
    EXPECT_EQ(std::min(c, d), x);
    EXPECT_EQ(std::max(c, d), y);
    for (size_t k = 0; k < pts.size(); ++k) EXPECT_REL(at(top, pts[k]), before[k]);
    // x * x' * z with x' = 3x + 1: x pairs with x' first.
    SetUp();
    GlobalNodeEngine& h = e();
    const int u = var(1, 2), w = var(0, 1), u2 = affine(u, 3.0, 1.0);
    // w stands between u and u2, so pairing the factors simply in their given order would not
    // produce u with u2.
    const int o2[3] = {u, w, u2};
    const int q = h.newNode();
    h.defineMultilinear(q, 1.0, 3, o2);
    addRow(q);
    EXPECT_EQ(h.pairwiseProducts(), 1);
    EXPECT_EQ(consistent(), "");
    EXPECT_EQ(global_stat(gsMkP2byS1), 1);
    h.bilinearPair(q, a, b);
    const int pr = a == w ? b : a;
    h.bilinearPair(pr, c, d);
    EXPECT_EQ(std::min(c, d), u);
    EXPECT_EQ(std::max(c, d), u2);
    // Only two-operand products: nothing to do.
    EXPECT_EQ(h.pairwiseProducts(), 0);
}

TEST_F(RuleTest, ProductRows) {
    GlobalNodeEngine& g = e();
    // x*y in [-100, 100] with x, y in [-2, 3]: implied, removed ("gredP").
    const int x = var(-2, 3), y = var(-2, 3), p = bil(x, y);
    // The corner products give a range of [-6, 9] for x*y, well inside [-100, 100].
    g.boundClass_[p] = 1, g.lower_[p] = -100, g.upper_[p] = 100;
    const int r = addRow(p);
    // x*y >= 5 binds.
    const int a = var(-2, 3), b = var(-2, 3), q = bil(a, b);
    // x*y reaches at most 9 and can be as low as -6, so a lower bound of 5 does restrict the
    // variables.
    g.boundClass_[q] = 2, g.lower_[q] = 5;
    const int r2 = addRow(q);
    EXPECT_EQ(g.productRowRules(), 1);
    EXPECT_EQ(consistent(), "");
    EXPECT_EQ(g.rowNode_[r], -9);
    EXPECT_EQ(g.rowNode_[r2], q);
    EXPECT_EQ(global_stat(gsGredP), 1);
    // x*y = 0 with y used nowhere else fixes y at 0, with and without a
    // positive x.
    for (int signedX = 0; signedX < 2; ++signedX) {
        // A fresh engine also clears the counter, so the 1 expected at the end holds in both
        // passes.
        SetUp();
        GlobalNodeEngine& h = e();
        const int u = var(1, 2), v = var(-1, 4), pv = bil(u, v);
        if (signedX) h.sign_[u] = 1;
        h.boundClass_[pv] = 0, h.lower_[pv] = h.upper_[pv] = 0;
        addRow(pv);
        // Gives u a second use, which leaves v as the factor that occurs only in this product.
        // Setting v to 0 meets the row whatever u is, so no sign of u is needed.
        addRow(unary(12, u));
        EXPECT_EQ(h.productRowRules(), 1);
        EXPECT_EQ(consistent(), "");
        EXPECT_EQ(sx.status_, 4);
        EXPECT_EQ(h.boundClass_[v], 0);
        EXPECT_EQ(h.lower_[v], 0.0);
        EXPECT_EQ(global_stat(gsRgpz0), 1);
    }
    // y used elsewhere, x of sign code 1: the rest of the product is fixed.
    SetUp();
    GlobalNodeEngine& k = e();
    const int u = var(1, 2), v = var(-1, 4), pv = bil(u, v);
    // v is also used in the next row, so it may be fixed only if u cannot be zero. The sign code
    // supplies this, and the rule counts the case under another counter.
    k.sign_[u] = 1;
    k.boundClass_[pv] = 0, k.lower_[pv] = k.upper_[pv] = 0;
    addRow(pv);
    const int ev = unary(12, v);
    addRow(ev);
    EXPECT_EQ(k.productRowRules(), 1);
    EXPECT_EQ(consistent(), "");
    EXPECT_EQ(k.boundClass_[v], 0);
    EXPECT_EQ(k.lower_[v], 0.0);
    EXPECT_EQ(global_stat(gsSgpz), 1);
}

TEST_F(RuleTest, ProductsOfPowersOverOneBase) {
    // (factors' codes, expected code of the merged factor and its exponent)
    struct Case {
        // The merged exponent is the sum of the powers, with sgn adding 0: 2 + 3 = 5, 0 + 3 = 3
        // and 3 + 1 = 4. Code 54 marks an even result, |x|^n; code 70 marks one that keeps the
        // sign of x.
        const char* name;
        int first, second;  // 0: x^2, 1: |x|^3, 2: sgn x, 3: x^3, 4: |x|
        int code;
        double exponent;
    } cases[] = {{"x^2 |x|^3", 0, 1, 54, 5}, {"sgn(x) x^3", 2, 3, 54, 3}, {"x^3 |x|", 3, 4, 70, 4}};
    for (const Case& c : cases) {
        SetUp();
        GlobalNodeEngine& g = e();
        // The box has both signs so that a lost sign shows: at x = -2, x^3 |x| is -16 while |x|^4
        // is 16.
        const int x = var(-2, 1.5), z = var(0, 1);
        auto make = [&](int kind) {
            switch (kind) {
            case 0: return unary(2, x, 1.0, 0.0, 2);
            case 1: return unary(2, unary(54, x), 1.0, 0.0, 3);
            case 2: return unary(68, x);
            case 3: return unary(2, x, 1.0, 0.0, 3);
            default: return unary(54, x);
            }
        };
        const int q = bil(make(c.first), make(c.second), 1.5);
        const int top = sum({q, z}, {1.0, 1.0});
        addRow(top);
        // Zero is included because sgn, the absolute value and the powers all change behaviour
        // there.
        std::vector<double> xs = {-2.0, -0.7, 0.0, 0.4, 1.5}, before;
        for (double xv : xs) before.push_back(at(top, {{x, xv}, {z, 0.5}}));
        g.composeProductPowers(q);
        EXPECT_EQ(consistent(), "") << c.name;
        EXPECT_EQ(global_stat(gsCmpPrd), 1) << c.name;
        int found = 0;
        for (int t : termsOf(top, z)) {
            int m = t;
            // |x|^n takes two nodes, a power (2) over an absolute value (54), so the exponent is
            // in the integer parameter of the outer one. Code 70 is a single node with a real
            // exponent, tested separately below.
            if (g.opcode_[m] == 2 && g.opSlot_[m] >= 0) {
                // |x|^n is a power of the abs node.
                const int s = g.opSlot_[m];
                const int b = g.unArg_[s];
                if (b >= 0 && g.opcode_[b] == 54 && g.unIntParam_[s] == c.exponent) found += c.code == 54;
            }
            if (g.opcode_[m] == 70 && g.unRealParam_[g.opSlot_[m]] == c.exponent) found += c.code == 70;
        }
        EXPECT_EQ(found, 1) << c.name;
        for (size_t k = 0; k < xs.size(); ++k) {
            const double want = before[k];
            EXPECT_REL(at(top, {{x, xs[k]}, {z, 0.5}}), want) << c.name;
        }
    }
}

// ---- randomised equivalence ----

TEST_F(RuleTest, RandomGraphsKeepTheirValues) {
    std::mt19937 rng(99);
    // Every variable lies in [0.5, 2], so logarithms with a slope of at least 0.5 have positive
    // arguments. The cosecant's argument 0.5x + 0.2 stays in [0.45, 1.2], away from its poles.
    std::uniform_real_distribution<double> U(-1.0, 1.0), box(0.5, 2.0);
    int rewritten = 0;
    for (int trial = 0; trial < 160; ++trial) {
        SetUp();
        GlobalNodeEngine& g = e();
        std::vector<int> vars, nodes;
        for (int k = 0; k < 4; ++k) vars.push_back(var(0.5, 2.0));
        nodes = vars;
        auto pick = [&]() { return nodes[rng() % nodes.size()]; };
        auto pickVar = [&]() { return vars[rng() % vars.size()]; };
        for (int k = 0; k < 10; ++k) {
            int m = -1;
            switch (rng() % 10) {
            case 0: m = unary(12, pickVar(), 0.5 * U(rng), 0.2 * U(rng), 0, 0.0, 3 * U(rng)); break;
            case 1: m = unary(8, pickVar(), 1 + 0.5 * U(rng), 0.0, 0, 0.0, U(rng)); break;
            case 2: m = unary(2, pick(), 1.0, 0.0, 2 + static_cast<int>(rng() % 3)); break;
            case 3: m = unary(26, pickVar(), U(rng), U(rng)); break;
            // Taking the newest node builds powers of powers, which gives composePowers()
            // something to merge.
            case 4: m = unary(2, nodes.back(), 1.0, 0.0, 2 + static_cast<int>(rng() % 2)); break;
            case 5: {
                const int x = pickVar();
                m = bil(x, unary(8, x, 1 + 0.5 * U(rng), 0.0), 1 + U(rng) * 0.5);
                break;
            }
            case 6: {
                // One logarithm node is used in both products, the pattern that sumTermRule looks
                // for.
                const int L = unary(8, pickVar());
                m = sum({bil(L, pickVar()), bil(L, pickVar()), pick()}, {U(rng), U(rng), 1.0});
                break;
            }
            case 7: {
                const int ops[3] = {pickVar(), pickVar(), pickVar()};
                // x * x * x is left out. The `continue` goes on with the outer loop, so a trial
                // can end with fewer than ten new nodes.
                if (ops[0] == ops[1] && ops[1] == ops[2]) continue;
                m = g.newNode();
                g.defineMultilinear(m, 1 + U(rng), 3, ops);
                break;
            }
            case 8: m = unary(30, pickVar(), 0.5, 0.2, 0, 0.0, 2.0); break;
            default: m = unary(8, unary(12, pickVar(), U(rng), 0.0, 0, 0.0, 2.0)); break;
            }
            if (m >= 0) nodes.push_back(m);
        }
        const int n = static_cast<int>(nodes.size());
        // The four variables are already in `nodes`, so n - 4 is a valid index however many nodes
        // were added. The newest nodes enter the row, and older ones matter only if these use
        // them.
        const int top = sum({nodes[n - 1], nodes[n - 2], nodes[n - 3], nodes[n - 4], vars[0]},
                            {1.0, -0.5, 2.0, 0.75, 1.0}, 0.25);
        addRow(top);
        ASSERT_EQ(consistent(), "");
        std::vector<std::map<int, double>> pts(4);
        for (auto& p : pts)
            for (int v : vars) p[v] = box(rng);
        std::vector<double> before;
        for (auto& p : pts) before.push_back(at(top, p));
        // 160 trials over 8 rules give each rule 20 graphs.
        const int rule = trial % 8;
        const std::vector<int> codesBefore(g.opcode_.data, g.opcode_.data + g.opcode_.count);
        SxVec<int> list;
        switch (rule) {
        case 0: g.composePowers(); break;
        case 1: g.logExpRules(); break;
        case 2: g.scaleIntoExp(); break;
        case 3: g.cscToSin(); break;
        case 4: g.pairwiseProducts(); break;
        case 5:
            // The rule can change bilNode_ while it runs, so the loop walks over a copy. A listed
            // node may have lost its operands to an earlier rewrite, which is why its slot is
            // tested again just before use.
            list.assign(g.bilNode_);
            for (int k = 0; k < list.count; ++k)
                if (list[k] >= 0 && g.opSlot_[list[k]] >= 0) g.twoFactorProductRule(list[k]);
            break;
        case 6:
            list.assign(g.bilNode_);
            for (int k = 0; k < list.count; ++k)
                if (list[k] >= 0 && g.opSlot_[list[k]] >= 0) g.foldXLogX(list[k]);
            break;
        default:
            list.assign(g.sumNode_);
            for (int k = 0; k < list.count; ++k)
                if (list[k] >= 0 && g.opSlot_[list[k]] >= 0) g.sumTermRule(list[k]);
        }
        ASSERT_EQ(sx.status_, 4) << "trial " << trial << " rule " << rule;
        ASSERT_EQ(consistent(), "") << "trial " << trial << " rule " << rule;
        ASSERT_EQ(g.rowNode_[1], top);
        for (size_t k = 0; k < pts.size(); ++k) {
            const double want = before[k];
            EXPECT_REL(at(top, pts[k]), want) << "trial " << trial << " rule " << rule;
        }
        // The comparison covers the length as well as the codes, so a rule that only adds nodes
        // also counts as a rewrite.
        rewritten += std::vector<int>(g.opcode_.data, g.opcode_.data + g.opcode_.count) !=
                     codesBefore;
    }
    // Many graphs change shape (in-place coefficient edits are not counted).
    EXPECT_GT(rewritten, 60);
}

TEST_F(RuleTest, RandomInversionsReachEveryValue) {
    // g = c*f(a*x + b) over random boxes; after the inversion, x computed
    // from a y in g's range maps back to y through the original operator.
    std::mt19937 rng(5);
    std::uniform_real_distribution<double> U(0.0, 1.0);
    // Fourteen codes over 140 trials give ten random boxes for each operator.
    const int ops[] = {12, 8, 2, 3, 26, 28, 38, 40, 44, 54, 32, 34, 39, 65};
    int inverted = 0;
    for (int trial = 0; trial < 140; ++trial) {
        SetUp();
        GlobalNodeEngine& g = e();
        const int op = ops[trial % 14];
        double lo = -2 + 3 * U(rng), hi = lo + 0.2 + 2 * U(rng);
        double a = (U(rng) < 0.5 ? -1 : 1) * (0.5 + U(rng)), b = U(rng) < 0.5 ? 0.0 : U(rng) - 0.5;
        // Logarithm and real power need a positive argument: with x from 0.5, a slope of at least
        // 0.5 and an offset of 0.1, the smallest is 0.35.
        if (op == 8 || op == 3) lo = 0.5, hi = 2, a = std::fabs(a), b = 0.1;
        if (op == 32) lo = -0.4, hi = 0.4, a = 1, b = 0.1;
        // b lies in [-0.5, 0.5), so the argument stays within [-1, 1], on one branch of the
        // tangent.
        if (op == 28 || op == 34) lo = -0.5, hi = 0.5, a = 1;
        // The size of c is at least 0.5, so dividing by it is always possible; its sign tests both
        // directions of the range.
        const double c = (U(rng) < 0.5 ? -1 : 1) * (0.5 + U(rng));
        // x2 is a twin of x with the same box. Only the function of x is inverted, so the one
        // built on x2 keeps the original operator for the check backwards.
        const int x = var(lo, hi), x2 = var(lo, hi);
        auto build = [&](int v) {
            if (op == 65) return affine(v, a, b);
            // The integer power varies over 2, 3 and 4, which gives both even and odd cases.
            return unary(op, v, a, b, op == 2 ? 2 + static_cast<int>(trial % 3) : 0,
                         op == 3 ? 1.5 : 0.0, c);
        };
        const int gx = build(x), ref = build(x2);
        addRow(gx);
        addRow(sum({ref, x2}, {1.0, 1.0}));
        ASSERT_GE(g.invertUnary(gx), 0);
        ASSERT_EQ(sx.status_, 4) << "op " << op;
        ASSERT_EQ(consistent(), "") << "op " << op;
        if (g.opcode_[gx] != 1) continue;  // no branch fitted
        ++inverted;
        for (int k = 0; k < 5; ++k) {
            // Five evenly spaced values, with both ends of the range (k = 0 and k = 4) included.
            const double y = g.lower_[gx] + (g.upper_[gx] - g.lower_[gx]) * k / 4.0;
            const double xv = g.nodeVar_[x] >= 0 || g.opcode_[x] != -99 ? at(x, {{gx, y}}) : 0;
            // An x with code -99 has no definition left to evaluate, so its points are skipped,
            // though the trial already counts as inverted.
            if (g.opcode_[x] == -99) break;
            EXPECT_GE(xv, lo - 1e-7) << "op " << op;
            EXPECT_LE(xv, hi + 1e-7) << "op " << op;
            // The computed x is fed into the untouched twin, which must return the y it came from.
            // This holds whichever branch was chosen.
            EXPECT_NEAR(at(ref, {{x2, xv}}), y, 1e-8 * (1 + std::fabs(y))) << "op " << op;
        }
    }
    // Up to 19 of the 140 trials may end without an inversion, which leaves room for boxes where
    // no single branch reaches every value.
    EXPECT_GT(inverted, 120);
}

}  // namespace
