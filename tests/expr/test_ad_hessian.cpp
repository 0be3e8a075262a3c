// Hessian structure, Lagrangian Hessian values and per-function Hessians.
#include "ad_eval_helpers.h"

namespace {

using HessianTest = ExprTest;
using HessianCacheTest = CacheModeTest;

// One Hessian entry as getHessElem reports it. A mixed derivative is reported once, in the lower
// triangle, so row is at least col.
struct Elem {
    int row, col;
    double value;
};

// Copies the elements out by value, in the engine's own order. A copy taken before a further ghAD
// call keeps the old numbers, so it can be compared with the new ones.
std::vector<Elem> hessian(AD& ad) {
    std::vector<Elem> out;
    for (int e = 0; e < ad.getNumHessElems(); ++e) {
        Elem h;
        ad.getHessElem(e, h.row, h.col, h.value);
        out.push_back(h);
    }
    return out;
}

// The one nonzero second derivative of x0*x1 is the mixed one, and it is 1 at every point. The
// element is therefore 1 times the multiplier 2.5, whatever the values 2 and 3 are.
TEST_F(HessianTest, ProductGivesOneOffDiagonalElementWithTheMultiplier) {
    AD ad;
    PGVar* x0 = new PGVar("x0", 2.0);
    PGVar* x1 = new PGVar("x1", 3.0);
    ad.entryFunction(named("f0", entity(ProdEF_instance, {V(x0), V(x1)})));
    ad.setup();
    const double y = 2.5;
    ad.ghAD(1, &y);
    auto h = hessian(ad);
    ASSERT_EQ(h.size(), 1u);
    EXPECT_EQ(h[0].row, 1);
    EXPECT_EQ(h[0].col, 0);
    EXPECT_DOUBLE_EQ(h[0].value, 2.5);
    EXPECT_EQ(ad.ev.colStart[1], ad.ev.colStart[2]);  // column 1 is empty
}

TEST_F(HessianTest, LinearTermOfASumAddsNoElement) {
    AD ad;
    PGVar* x0 = new PGVar("x0", 2.0);
    PGVar* x1 = new PGVar("x1", 3.0);
    PGVar* x2 = new PGVar("x2", 4.0);
    PGExprEntity* p = entity(ProdEF_instance, {V(x0), V(x1)});
    ad.entryFunction(named("f0", entity(SumEF_instance, {E(p), V(x2)})));
    ad.setup();
    // A negative multiplier must reach the element with its sign: the mixed derivative 1 of x0*x1
    // becomes -1.
    const double y = -1.0;
    ad.ghAD(1, &y);
    auto h = hessian(ad);
    ASSERT_EQ(h.size(), 1u);
    EXPECT_EQ(h[0].row, 1);
    EXPECT_EQ(h[0].col, 0);
    EXPECT_DOUBLE_EQ(h[0].value, -1.0);
    // The column of x2 holds nothing.
    EXPECT_EQ(ad.ev.colStart[2], ad.ev.colStart[3]);
}

// Multipliers are kept from the first Hessian on; before it (and after a
// new setup) there are none, which reads as all zeros.
TEST_F(HessianTest, MultipliersAreKeptFromTheFirstHessianOn) {
    AD ad;
    PGVar* x0 = new PGVar("x0", 2.0);
    PGVar* x1 = new PGVar("x1", 3.0);
    ad.entryFunction(named("f0", entity(ProdEF_instance, {V(x0), V(x1)})));
    ad.entryFunction(named("f1", entity(ProdEF_instance, {V(x0), V(x0)})));
    ad.setup();
    // A capacity of 0 is the state without kept multipliers. In that state yIsUptoDate compares
    // its argument with zeros, so {0, 0} passes and {0, 1} does not.
    EXPECT_EQ(ad.savedMultipliers.capacity, 0);
    const double zeros[2] = {0.0, 0.0}, one[2] = {0.0, 1.0}, mixed[2] = {2.0, -0.5};
    EXPECT_TRUE(ad.yIsUptoDate(2, zeros));
    EXPECT_FALSE(ad.yIsUptoDate(2, one));
    ad.ghAD(2, mixed);
    EXPECT_EQ(ad.savedMultipliers.capacity, 2);
    EXPECT_TRUE(ad.yIsUptoDate(2, mixed));
    EXPECT_FALSE(ad.yIsUptoDate(2, zeros));
    // d2(2 x0 x1 - 0.5 x0^2): (0,0) -1, (1,0) 2.
    auto h = hessian(ad);
    double d00 = 0.0, d10 = 0.0;
    // In the lower triangle row 0 can only hold (0,0), so the row alone picks the sum. The second
    // derivative of x0*x0 is 2, which times -0.5 gives -1; x0*x1 gives 1 times 2 at (1,0).
    for (const Elem& e : h) (e.row == 0 ? d00 : d10) += e.value;
    EXPECT_DOUBLE_EQ(d00, -1.0);
    EXPECT_DOUBLE_EQ(d10, 2.0);
    // The kept multipliers belong to one setup. Once it is undone and made again, {0, 0} counts as
    // up to date although the last ghAD call used {2, -0.5}.
    ad.undoSetup();
    ad.setup();
    EXPECT_EQ(ad.savedMultipliers.capacity, 0);
    EXPECT_TRUE(ad.yIsUptoDate(2, zeros));
}

TEST_F(HessianTest, UnchangedPointAndMultipliersDoNoWork) {
    AD ad;
    CountingProd prod;
    PGVar* x0 = new PGVar("x0", 2.0);
    PGVar* x1 = new PGVar("x1", 3.0);
    // The variable x0 is both the first and the third operand, so this one product node stands for
    // x0*x0*x1 and has second derivatives on the diagonal as well as off it.
    ad.entryFunction(named("f0", entity(&prod, {V(x0), V(x1), V(x0)})));
    ad.setup();
    double y = 1.0;
    ad.ghAD(1, &y);
    // The counters are read after the first ghAD call, and later calls are judged by how far they
    // move from here. The tape holds one product node, hence one local Hessian for one point.
    const int patterns = prod.patterns, hess = prod.hess, evals = prod.evals;
    EXPECT_GT(patterns, 0);
    EXPECT_EQ(hess, 1);
    auto first = hessian(ad);
    ad.ghAD(1, &y);
    EXPECT_EQ(prod.hess, hess);
    EXPECT_EQ(prod.evals, evals);
    EXPECT_TRUE(ad.yIsUptoDate(1, &y));
    // A new multiplier alone: new values, same structure, no re-evaluation.
    y = 3.0;
    EXPECT_FALSE(ad.yIsUptoDate(1, &y));
    ad.ghAD(1, &y);
    EXPECT_EQ(prod.patterns, patterns);
    EXPECT_EQ(prod.hess, hess);
    EXPECT_EQ(prod.evals, evals);
    auto second = hessian(ad);
    ASSERT_EQ(first.size(), second.size());
    for (size_t e = 0; e < first.size(); ++e) {
        EXPECT_EQ(first[e].row, second[e].row);
        // The Hessian of the Lagrangian is linear in the multipliers, so raising y from 1 to 3
        // triples each value. Local Hessians can be reused because they do not contain y.
        EXPECT_DOUBLE_EQ(second[e].value, 3.0 * first[e].value);
    }
    // A new point: the local Hessians are recomputed.
    ad.setVarValue(0, 1.0);
    ad.ghAD(1, &y);
    // Moving x0 from 2 to 1 costs one more local Hessian for the product. The pattern count stays,
    // because the structure depends on the tape and not on the point.
    EXPECT_EQ(prod.hess, hess + 1);
    EXPECT_EQ(prod.patterns, patterns);
}

TEST_P(HessianCacheTest, LagrangianHessianAgreesWithCentralDifferencesOfTheGradient) {
    AD ad;
    PGVar* x0 = new PGVar("x0", 1.3);
    PGVar* x1 = new PGVar("x1", 0.7);
    PGVar* x2 = new PGVar("x2", 2.1);
    enter_small_nonlinear(ad, x0, x1, x2);
    ad.setup();
    // These are the starting values of x0, x1 and x2 again, in variable order. The two places must
    // agree, since x is what the point is set back to below.
    const std::vector<double> x = {1.3, 0.7, 2.1};
    const double y[3] = {0.5, -1.2, 2.0};
    // Gradient of the Lagrangian at a point.
    auto gradL = [&](const std::vector<double>& at) {
        auto g = gradients_at(ad, at);
        std::vector<double> s(3, 0.0);
        for (int f = 0; f < 3; ++f)
            for (int i = 0; i < 3; ++i) s[i] += y[f] * g[f][i];
        // The result is the sum of y[f] times the gradient of function f. Differencing it by x_j
        // gives column j of the matrix that ghAD is asked for with the same y.
        return s;
    };
    double H[3][3] = {};
    bool inStructure[3][3] = {};
    for (int i = 0; i < 3; ++i) ad.setVarValue(i, x[i]);
    // The analytic Hessian is copied into H before any differencing, because gradL works on the
    // same engine with shifted points.
    ad.ghAD(3, y);
    for (const Elem& e : hessian(ad)) {
        ASSERT_GE(e.row, e.col);
        // The value is assigned, not added, so a position reported twice would lose its first part
        // and show up in the comparison with the differences.
        H[e.row][e.col] = e.value;
        inStructure[e.row][e.col] = true;
    }
    // The truncation error of a central difference is of order h squared, about 1e-12, and
    // rounding adds roughly 1e-10. The tolerance of 1e-5 leaves ample room for both.
    const double h = 1e-6;
    for (int j = 0; j < 3; ++j) {
        std::vector<double> xp = x, xm = x;
        xp[j] += h;
        xm[j] -= h;
        auto gp = gradL(xp), gm = gradL(xm);
        // Starting at i = j restricts the comparison to the lower triangle, the half that H was
        // filled for.
        for (int i = j; i < 3; ++i) {
            const double fd = (gp[i] - gm[i]) / (2 * h);
            EXPECT_NEAR(H[i][j], fd, 1e-5 * (1.0 + std::fabs(fd))) << i << "," << j;
            // A derivative of 1e-7 would pass the tolerance above even with H left at 0, so its
            // place in the structure is asked for separately. The converse is not required: a
            // structural entry may happen to be zero at this point.
            if (std::fabs(fd) > 1e-8) {
                EXPECT_TRUE(inStructure[i][j]) << i << "," << j;
            }
        }
    }
    // Rows strictly decrease within each column.
    for (int j = 0; j < 3; ++j)
        for (int e = ad.ev.colStart[j] + 1; e < ad.ev.colStart[j + 1]; ++e)
            EXPECT_GT(ad.ev.hessRow[e - 1], ad.ev.hessRow[e]);

    // Per-function Hessians: the count equals what the fill writes, and
    // their weighted sum is the Lagrangian Hessian.
    for (int i = 0; i < 3; ++i) ad.setVarValue(i, x[i]);
    // funcHessians is used in two passes. With 0 as the first argument it only counts, and the
    // arrays may be null; with 1 it fills arrays that the caller has sized from that count.
    int count = 0;
    ad.funcHessians(0, nullptr, &count, nullptr, nullptr, nullptr, nullptr);
    std::vector<int> fo(count), co(count), ro(count);
    std::vector<double> vo(count);
    int filled = 0;
    ad.funcHessians(1, nullptr, &filled, fo.data(), co.data(), ro.data(), vo.data());
    EXPECT_EQ(filled, count);
    double S[3][3] = {};
    for (int k = 0; k < filled; ++k) {
        if (k > 0) {
            // The order is by column, then by function, both rising, and then by row, falling. For
            // example (column 0, function 1, row 2) comes before (column 0, function 1, row 0).
            // Strict comparisons also rule out a repeated triple.
            const bool ordered = co[k - 1] < co[k] || (co[k - 1] == co[k] && (fo[k - 1] < fo[k] ||
                                                                              (fo[k - 1] == fo[k] && ro[k - 1] > ro[k])));
            EXPECT_TRUE(ordered) << k;
        }
        // Weighting each entry by its function's multiplier and adding rebuilds the Lagrangian
        // Hessian. Both sides come from analytic derivatives, so the tolerance can be 1e-12
        // instead of the 1e-5 used for differences.
        S[ro[k]][co[k]] += y[fo[k]] * vo[k];
    }
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j <= i; ++j) EXPECT_NEAR(S[i][j], H[i][j], 1e-12 * (1.0 + std::fabs(H[i][j]))) << i << "," << j;
    // Skipped functions are left out.
    const int skip[3] = {0, 1, 1};
    // The count must be taken with the same skip array as the fill, or the arrays would have the
    // wrong size. A nonzero skip entry drops that function, so just function 0 is left.
    int only0 = 0;
    ad.funcHessians(0, skip, &only0, nullptr, nullptr, nullptr, nullptr);
    std::vector<int> f0(only0), c0(only0), r0(only0);
    std::vector<double> v0(only0);
    int n0 = 0;
    ad.funcHessians(1, skip, &n0, f0.data(), c0.data(), r0.data(), v0.data());
    EXPECT_EQ(n0, only0);
    EXPECT_GT(n0, 0);
    EXPECT_LT(n0, count);
    for (int k = 0; k < n0; ++k) EXPECT_EQ(f0[k], 0);
}

// Two functions asked for a Hessian with three multipliers.
void three_multipliers_for_two_functions() {
    // A gtest exit test matches its pattern against stderr, so whatever the engine prints on
    // stdout has to be sent there first.
    stdout_to_stderr();
    AD ad;
    PGVar* x0 = new PGVar("x0", 2.0);
    PGVar* x1 = new PGVar("x1", 3.0);
    ad.entryFunction(named("f0", entity(ProdEF_instance, {V(x0), V(x1)})));
    ad.entryFunction(named("f1", entity(SumEF_instance, {V(x0), V(x1)})));
    ad.setup();
    const double y[3] = {1, 1, 1};
    ad.ghAD(3, y);
}

// The count given to ghAD must equal the number of entered functions. Here 3 against 2 ends the
// process with code 1, and the message names both numbers.
TEST_F(HessianTest, WrongMultiplierCountStops) {
    EXPECT_EXIT(three_multipliers_for_two_functions(),
        testing::ExitedWithCode(1), "ghAD:Dimension of y differs from M\\(\\) \n m   = 3\n NumFuncs\\(\\) = 2\n");
}

// Runs the difference test under three cache settings with the same expectations, so the results
// may not depend on the setting.
INSTANTIATE_TEST_SUITE_P(CacheModes, HessianCacheTest, testing::Values(-1LL, 0LL, 12LL));

}  // namespace

namespace {

// Semidefinite data that record what the engine hands them.
class RecordingSdp : public ADSdpData {
public:
    int nExprSeen = -1, lenstr = 0, spread = 0, evals = 0;
    // Holds the tape order of each element's expression, or -1 for an element that has none. The
    // test fills it before setup, which asks for these orders.
    std::vector<int> orders;
    std::map<int, std::pair<double, int>> aConst;
    const double* evalArg = nullptr;
    std::vector<std::string> calls;
    // Weights by unified index, that is nVar plus the node's order. An index without an entry
    // reads as 0.
    std::map<int, double> weight;
    std::map<std::pair<int, int>, double> xh;
    void setupStr(int n) override { nExprSeen = n; }
    int getLenstr() override { return static_cast<int>(orders.size()); }
    int getStrOrder(int i) override { return orders[i]; }
    void set_aConst(int i, double c, int d) override { aConst[i] = {c, d}; }
    void spreadConstants() override { ++spread; }
    void evalElements(const double* v) override {
        ++evals;
        evalArg = v;
    }
    void initEvalWork(int second) override { calls.push_back("init" + std::to_string(second)); }
    void storeXh(int second) override { calls.push_back("store" + std::to_string(second)); }
    void addXhTerms(int, int, int, double) override {}
    // Contributions to the same position add up, as several elements may reach one (row, col)
    // pair.
    void addXhEntry(int row, int col, double v) override { xh[{row, col}] += v; }
    void zmapClear() override {}
    // The lookup goes through count first, because operator[] alone would insert a zero entry for
    // each index asked about.
    double zmapGet(int entry) override { return weight.count(entry) ? weight[entry] : 0.0; }
    const char* matrixPositionText(int, int) override { return ""; }
};

TEST_F(HessianTest, SemidefiniteDataGetConstantsValuesAndSecondDerivatives) {
    AD ad;
    TestHost host;
    RecordingSdp sdp;
    host.sdp = &sdp;
    ad.host = &host;
    PGVar* x = new PGVar("x", 2.0);
    PGVar* y = new PGVar("y", 3.0);
    PGExprEntity* c = entity(ProdEF_instance, {N(2.0), N(4.0)});
    PGExprEntity* lin = entity(SumEF_instance, {V(x, 2.0), N(3.0), E(c)});
    PGExprEntity* xy = entity(ProdEF_instance, {V(x), V(y)});
    ad.entryFunction(named("f", entity(SumEF_instance, {E(lin), E(xy)})));
    // The orders exist only after entryFunction has sorted the nodes into the tape, and setup
    // needs them, so this line has to stand between the two calls.
    sdp.orders = {lin->order, -1, xy->order};
    ad.setup();
    EXPECT_EQ(sdp.nExprSeen, ad.nExpr);
    EXPECT_EQ(sdp.spread, 1);
    ASSERT_EQ(sdp.aConst.size(), 2u);  // the element without expression is skipped
    // The first element is 2x + 3 + 2*4, so its constant is 11 and its degree 1. The product xy
    // has constant 0 and degree 2.
    EXPECT_DOUBLE_EQ(sdp.aConst[0].first, 11.0);
    EXPECT_EQ(sdp.aConst[0].second, 1);
    EXPECT_DOUBLE_EQ(sdp.aConst[2].first, 0.0);
    EXPECT_EQ(sdp.aConst[2].second, 2);
    ad.updateFuncValues();
    EXPECT_EQ(sdp.evals, 1);
    // The engine passes a pointer into its own value array, starting at the first node after the
    // variables, so a node's order can serve directly as an index.
    EXPECT_EQ(sdp.evalArg, ad.values.data + ad.nVar);
    ad.evalAllFuncs();
    // Only the element xy gets a weight. Its mixed derivative is 1, so 2 times 1 must arrive at
    // (y, x) in xh.
    sdp.weight[ad.nVar + xy->order] = 2.0;
    const double m = 1.0;
    ad.ghAD(1, &m);
    // There are two rounds, first with 0 and then with 1, and in each the work is initialised
    // before it is stored.
    const std::vector<std::string> want = {"init0", "store0", "init1", "store1"};
    EXPECT_EQ(sdp.calls, want);
    EXPECT_DOUBLE_EQ((sdp.xh[{y->order, x->order}]), 2.0);
}

}  // namespace
