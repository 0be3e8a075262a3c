// Values, serials, lazy evaluation and gradients on the set-up tape.
#include <algorithm>

#include "ad_eval_helpers.h"

namespace {

using EvalTest = ExprTest;
using EvalCacheTest = CacheModeTest;

TEST_F(EvalTest, GradientElementsAreOrderedByVariableThenFunction) {
    AD ad;
    PGVar* x0 = new PGVar("x0", 1.0);
    PGVar* x1 = new PGVar("x1", 2.0);
    PGVar* x2 = new PGVar("x2", 3.0);
    ad.entryFunction(named("f0", entity(ProdEF_instance, {V(x0), V(x1)})));
    ad.entryFunction(named("f1", entity(ProdEF_instance, {V(x2), V(x2)})));
    ad.entryFunction(named("f2", entity(SumEF_instance, {V(x1, 2.0), V(x0, 3.0)})));
    ad.setup();
    ASSERT_EQ(ad.getNumGradElems(), 5);
    const int want[5][2] = {{0, 0}, {2, 0}, {0, 1}, {2, 1}, {1, 2}};
    for (int e = 0; e < 5; ++e) {
        int f, j;
        double v;
        ad.getGradElem(e, f, j, v);
        EXPECT_EQ(f, want[e][0]) << e;
        EXPECT_EQ(j, want[e][1]) << e;
    }
    ad.evalAllFuncs();
    const double wantVal[5] = {2.0, 3.0, 1.0, 2.0, 6.0};
    for (int e = 0; e < 5; ++e) {
        int f, j;
        double v;
        ad.getGradElem(e, f, j, v);
        EXPECT_DOUBLE_EQ(v, wantVal[e]) << e;
    }
}

// The pattern read without the structure lists the built structure's
// (function, variable) pairs in its order; it declines once the structure
// exists, and when shared nodes under many roots would make the walks long.
TEST_F(EvalTest, GradientPatternMatchesTheBuiltStructure) {
    auto built = [](AD& ad) {
        std::vector<std::pair<int, int>> out;
        for (int e = 0; e < ad.getNumGradElems(); ++e) {
            int f, j;
            double v;
            ad.getGradElem(e, f, j, v);
            out.push_back({f, j});
        }
        return out;
    };
    auto pattern = [](AD& ad, bool& done) {
        std::vector<int> f, j;
        done = ad.gradPattern(f, j);
        std::vector<std::pair<int, int>> out;
        for (size_t k = 0; k < f.size(); ++k) out.push_back({f[k], j[k]});
        return out;
    };
    bool done = false;
    {
        // Shared named node, a variable reached by two paths, a constant
        // function and a variable used by no function.
        AD ad;
        PGVar* x0 = new PGVar("x0", 1.3);
        PGVar* x1 = new PGVar("x1", 0.7);
        PGVar* x2 = new PGVar("x2", 2.1);
        PGVar* x3 = new PGVar("x3", 0.5);
        enter_small_nonlinear(ad, x0, x1, x2);
        ad.entryFunction(named("f3", entity(ProdEF_instance, {N(2.0), N(3.0)})));
        PGExprName* t = named("t", entity(ProdEF_instance, {V(x2), V(x1)}));
        ad.entryFunction(named("f4", entity(SumEF_instance, {E(t), E(t, 2.0), V(x2)})));
        ad.entryFunction(named("f5", entity(PowEF_instance, {V(x1), N(2.0)})));
        x3->enterIntoAD(&ad);
        ad.setup();
        const auto read = pattern(ad, done);
        ASSERT_TRUE(done);
        EXPECT_FALSE(ad.gradStructBuilt);
        EXPECT_FALSE(ad.parentsBuilt);
        const auto want = built(ad);
        ASSERT_FALSE(want.empty());
        EXPECT_EQ(read, want);
        // Built now: the caller reads the structure instead.
        EXPECT_TRUE(pattern(ad, done).empty());
        EXPECT_FALSE(done);
    }
    {
        // A chain of 60 shared nodes under 60 roots: declined, nothing written.
        AD ad;
        PGVar* x0 = new PGVar("x0", 1.01);
        PGVar* x1 = new PGVar("x1", 0.99);
        PGExpr* c = named("c0", entity(ProdEF_instance, {V(x0), V(x1)}));
        for (int k = 1; k < 60; ++k)
            c = named(("c" + std::to_string(k)).c_str(), entity(ProdEF_instance, {E(c), V(x0)}));
        for (int r = 0; r < 60; ++r)
            ad.entryFunction(named(("g" + std::to_string(r)).c_str(), entity(SumEF_instance, {E(c), N(r)})));
        ad.setup();
        EXPECT_TRUE(pattern(ad, done).empty());
        EXPECT_FALSE(done);
        EXPECT_EQ(built(ad).size(), 120u);
    }
}

TEST_P(EvalCacheTest, ReleasedGradientStructureIsRebuiltWithTheSameElements) {
    AD ad;
    PGVar* x0 = new PGVar("x0", 1.3);
    PGVar* x1 = new PGVar("x1", 0.7);
    PGVar* x2 = new PGVar("x2", 2.1);
    enter_small_nonlinear(ad, x0, x1, x2);
    ad.setup();
    auto elements = [&ad]() {
        ad.evalAllFuncs();
        std::vector<std::vector<double>> out;
        for (int e = 0; e < ad.getNumGradElems(); ++e) {
            int f, j;
            double v;
            ad.getGradElem(e, f, j, v);
            out.push_back({double(f), double(j), v});
        }
        return out;
    };
    const auto before = elements();
    ASSERT_FALSE(before.empty());
    ad.releaseGradStructure();
    EXPECT_EQ(ad.ngelm, 0);
    EXPECT_EQ(ad.ev.lg.capacity, 0);
    EXPECT_EQ(ad.ev.gradFunc.capacity, 0);
    EXPECT_FALSE(ad.parentsBuilt);
    EXPECT_EQ(ad.parentIndex.capacity, 0);
    EXPECT_EQ(ad.forwardMarks.capacity, 0);
    // Without the structure the dense gradient of one function still works.
    ad.setVarValue(0, 1.3);
    const double* d = ad.evalGradient(0);
    std::vector<double> dense(d, d + 3);
    EXPECT_EQ(elements(), before);
    ad.setVarValue(0, 1.3);
    d = ad.evalGradient(0);
    EXPECT_EQ(std::vector<double>(d, d + 3), dense);
    // A new value after the release reaches the rebuilt elements.
    ad.releaseGradStructure();
    ad.setVarValue(1, 1.7);
    const auto moved = elements();
    ASSERT_EQ(moved.size(), before.size());
    EXPECT_NE(moved, before);
    // The Hessian structure reads the gradient structure: no release then.
    ad.getNumHessElems();
    const int n = ad.getNumGradElems();
    ad.releaseGradStructure();
    EXPECT_EQ(ad.ngelm, n);
    EXPECT_GT(ad.ev.lg.capacity, 0);
    EXPECT_TRUE(ad.parentsBuilt);
}

TEST_F(EvalTest, ParentsAreBuiltOnFirstUseAndDegreeMemosComeBackAfterRelease) {
    AD ad;
    PGVar* x0 = new PGVar("x0", 1.3);
    PGVar* x1 = new PGVar("x1", 0.7);
    PGVar* x2 = new PGVar("x2", 2.1);
    enter_small_nonlinear(ad, x0, x1, x2);
    ad.setup();
    EXPECT_FALSE(ad.parentsBuilt);
    EXPECT_EQ(ad.parentStart.capacity, 0);
    // x0 sits under s, the cube, den and pw.
    EXPECT_EQ(ad.nParents(0), 4);
    EXPECT_TRUE(ad.parentsBuilt);
    std::vector<int> degrees;
    for (int f = 0; f < ad.nFunc; ++f) degrees.push_back(ad.entryDegree(ad.rootIndex(f), false));
    ad.releaseDegreeMemos();
    EXPECT_EQ(ad.ev.degreeMemo[0].capacity, 0);
    for (int f = 0; f < ad.nFunc; ++f) EXPECT_EQ(ad.entryDegree(ad.rootIndex(f), false), degrees[f]) << f;
}

// The walks' work lists come on first use after setup and go with
// releaseWalkVectors; a walk after the release builds them again and answers
// as before. f0 = s + s with s = x0 * x1: gradient (2 x1, 2 x0).
TEST_F(EvalTest, WalkListsAreBuiltOnFirstUseAndComeBackAfterRelease) {
    AD ad;
    PGVar* x0 = new PGVar("x0", 2.0);
    PGVar* x1 = new PGVar("x1", 3.0);
    PGExprName* s = named("s", entity(ProdEF_instance, {V(x0), V(x1)}));
    ad.entryFunction(named("f0", entity(SumEF_instance, {E(s), E(s)})));
    ad.setup();
    EXPECT_FALSE(ad.walkVectorsBuilt);
    EXPECT_EQ(ad.reverseList.capacity, 0);
    EXPECT_EQ(ad.sortStamp.capacity, 0);
    EXPECT_DOUBLE_EQ(ad.evalFunction(0), 12.0);
    EXPECT_FALSE(ad.walkVectorsBuilt);  // evaluation needs no walk list
    auto vars = [&ad]() {
        Block<int> list;
        int count = 0;
        ad.collectFuncVars(0, count, list, nullptr);
        std::vector<int> v(list.data, list.data + count);
        std::sort(v.begin(), v.end());
        return v;
    };
    for (int round = 0; round < 3; ++round) {
        ad.setVarValue(0, 2.0 + round);
        const double* d = ad.evalGradient(0);
        EXPECT_TRUE(ad.walkVectorsBuilt);
        EXPECT_DOUBLE_EQ(d[0], 6.0) << round;
        EXPECT_DOUBLE_EQ(d[1], 2.0 * (2.0 + round)) << round;
        EXPECT_EQ(vars(), (std::vector<int>{0, 1})) << round;
        ad.releaseWalkVectors();
        EXPECT_FALSE(ad.walkVectorsBuilt);
        EXPECT_EQ(ad.reverseMarks.capacity, 0);
    }
    // The Hessian's closures keep marks in the lists: no release then.
    ASSERT_GT(ad.getNumHessElems(), 0);
    ad.releaseWalkVectors();
    EXPECT_TRUE(ad.walkVectorsBuilt);
    EXPECT_GT(ad.reverseList.capacity, 0);
    // undoSetup drops them; the next setup starts without them.
    ad.undoSetup();
    EXPECT_FALSE(ad.walkVectorsBuilt);
    EXPECT_EQ(ad.reverseList.capacity, 0);
}

TEST_F(EvalTest, SharedNodeUsedTwiceGivesOneElementSummingBothPaths) {
    AD ad;
    PGVar* x0 = new PGVar("x0", 2.0);
    PGVar* x1 = new PGVar("x1", 3.0);
    PGExprName* s = named("s", entity(ProdEF_instance, {V(x0), V(x1)}));
    ad.entryFunction(named("f0", entity(SumEF_instance, {E(s), E(s)})));
    ad.setup();
    // The dense gradient before any structure exists.
    const double* d = ad.evalGradient(0);
    EXPECT_DOUBLE_EQ(d[0], 6.0);
    EXPECT_DOUBLE_EQ(d[1], 4.0);
    ad.evalAllFuncs();
    ASSERT_EQ(ad.getNumGradElems(), 2);
    int f, j;
    double v;
    ad.getGradElem(0, f, j, v);
    EXPECT_EQ(j, 0);
    EXPECT_DOUBLE_EQ(v, 6.0);
    ad.getGradElem(1, f, j, v);
    EXPECT_EQ(j, 1);
    EXPECT_DOUBLE_EQ(v, 4.0);
    EXPECT_DOUBLE_EQ(ad.getFuncVal(0), 12.0);
}

TEST_F(EvalTest, UnchangedValueKeepsTheSerialAndNothingIsRecomputed) {
    AD ad;
    CountingProd prod;
    PGVar* x = new PGVar("x", 2.0);
    PGVar* y = new PGVar("y", 5.0);
    ad.entryFunction(named("f", entity(&prod, {V(x), V(y)})));
    ad.setup();
    ad.evalAllFuncs();
    EXPECT_EQ(prod.evals, 1);
    EXPECT_EQ(prod.grads, 1);
    const int serial = ad.valueSerial;
    EXPECT_EQ(ad.setVarValue(0, 2.0), 0);
    EXPECT_EQ(ad.valueSerial, serial);
    ad.evalAllFuncs();
    ad.updateFuncValues();
    EXPECT_EQ(prod.evals, 1);
    EXPECT_EQ(prod.grads, 1);
    // A changed value is stored in the engine and in the variable.
    EXPECT_EQ(ad.setVarValue(0, 4.0), 1);
    EXPECT_EQ(ad.valueSerial, serial + 1);
    EXPECT_DOUBLE_EQ(x->value, 4.0);
    ad.evalAllFuncs();
    EXPECT_EQ(prod.evals, 2);
    EXPECT_EQ(prod.grads, 2);
    EXPECT_DOUBLE_EQ(ad.getFuncVal(0), 20.0);
    // Values loaded from the variables raise the serial.
    y->value = 1.0;
    ad.loadVarValues();
    ad.updateFuncValues();
    EXPECT_DOUBLE_EQ(ad.getFuncVal(0), 4.0);
}

TEST_F(EvalTest, VariableWithoutUsersAndConstantFunctionHaveNoElements) {
    AD ad;
    PGVar* x = new PGVar("x", 1.0);
    PGVar* lone = new PGVar("lone", 1.0);
    ad.entryFunction(named("f0", entity(SumEF_instance, {V(x, 2.0)})));
    ad.entryFunction(named("f1", entity(SumEF_instance, {N(3.0), N(4.0)})));
    lone->enterIntoAD(&ad);
    ad.setup();
    ad.evalAllFuncs();
    ASSERT_EQ(ad.getNumGradElems(), 1);
    int f, j;
    double v;
    ad.getGradElem(0, f, j, v);
    EXPECT_EQ(f, 0);
    EXPECT_EQ(j, 0);
    EXPECT_DOUBLE_EQ(v, 2.0);
    EXPECT_DOUBLE_EQ(ad.getFuncVal(1), 7.0);
}

TEST_P(EvalCacheTest, GradientsAgreeWithCentralDifferences) {
    AD ad;
    PGVar* x0 = new PGVar("x0", 1.3);
    PGVar* x1 = new PGVar("x1", 0.7);
    PGVar* x2 = new PGVar("x2", 2.1);
    enter_small_nonlinear(ad, x0, x1, x2);
    ad.setup();
    const std::vector<double> x = {1.3, 0.7, 2.1};
    auto g = gradients_at(ad, x);
    const double h = 1e-6;
    for (int f = 0; f < 3; ++f) {
        for (int j = 0; j < 3; ++j) {
            std::vector<double> xp = x, xm = x;
            xp[j] += h;
            xm[j] -= h;
            const double fd = (value_at(ad, xp, f) - value_at(ad, xm, f)) / (2 * h);
            EXPECT_NEAR(g[f][j], fd, 1e-6 * (1.0 + std::fabs(fd))) << "f" << f << " x" << j;
        }
    }
    // The dense gradient of one function agrees with the elements.
    for (int f = 0; f < 3; ++f) {
        for (int i = 0; i < 3; ++i) ad.setVarValue(i, x[i]);
        const double* d = ad.evalGradient(f);
        for (int j = 0; j < 3; ++j) EXPECT_NEAR(d[j], g[f][j], 1e-12 * (1.0 + std::fabs(g[f][j]))) << f << "/" << j;
    }
}

TEST_F(EvalTest, EvalFunctionAfterAChangeDoesNotReturnStaleValues) {
    AD ad;
    PGVar* x = new PGVar("x", 2.0);
    PGVar* y = new PGVar("y", 3.0);
    ad.entryFunction(named("f0", entity(ProdEF_instance, {V(x), V(y)})));
    ad.entryFunction(named("f1", entity(SumEF_instance, {V(x), V(y)})));
    ad.setup();
    EXPECT_DOUBLE_EQ(ad.evalFunction(0), 6.0);
    ad.updateFuncValues();  // marks every active entry
    ad.setVarValue(0, 5.0);
    EXPECT_DOUBLE_EQ(ad.evalFunction(0), 15.0);
    EXPECT_DOUBLE_EQ(ad.evalFunction(1), 8.0);
    // Lazy mode: the gradients are still complete afterwards.
    auto g = gradients_at(ad, {5.0, 3.0});
    EXPECT_DOUBLE_EQ(g[0][0], 3.0);
    EXPECT_DOUBLE_EQ(g[0][1], 5.0);
    EXPECT_DOUBLE_EQ(g[1][0], 1.0);
    // eval of a root adds nothing beyond the tape here and keeps the marks.
    EXPECT_DOUBLE_EQ(ad.eval(ad.functions[0]), 15.0);
    ad.setVarValue(1, 1.0);
    EXPECT_DOUBLE_EQ(ad.eval(ad.functions[1]), 6.0);
    g = gradients_at(ad, {5.0, 1.0});
    EXPECT_DOUBLE_EQ(g[0][0], 1.0);
    EXPECT_DOUBLE_EQ(g[0][1], 5.0);
}

TEST_P(EvalCacheTest, JunctionBranchSwitchKeepsTheNewBranchGradient) {
    AD ad;
    PickEF pick;
    PGVar* z = new PGVar("z", 1.0);
    PGVar* x = new PGVar("x", 2.0);
    PGVar* y = new PGVar("y", 3.0);
    PGExprEntity* yy = entity(ProdEF_instance, {V(y), V(y)});
    ad.entryFunction(named("f", entity(&pick, {V(z), V(x, 4.0), E(yy)})));
    ad.setup();
    // Lazy mode from the start: the structure is built while branch x is active.
    EXPECT_DOUBLE_EQ(ad.evalFunction(0), 8.0);
    auto g = gradients_at(ad, {1.0, 2.0, 3.0});
    EXPECT_DOUBLE_EQ(ad.getFuncVal(0), 8.0);
    EXPECT_DOUBLE_EQ(g[0][1], 4.0);
    EXPECT_DOUBLE_EQ(g[0][2], 0.0);
    // The other branch: its gradient appears although it was inactive before.
    g = gradients_at(ad, {-1.0, 2.0, 3.0});
    EXPECT_DOUBLE_EQ(ad.getFuncVal(0), 9.0);
    EXPECT_DOUBLE_EQ(g[0][1], 0.0);
    EXPECT_DOUBLE_EQ(g[0][2], 6.0);
    // The Lagrangian Hessian of the active branch: 2 * y0 at (y, y).
    const double y0 = 1.5;
    ad.ghAD(1, &y0);
    bool found = false;
    for (int e = 0; e < ad.getNumHessElems(); ++e) {
        int r, c;
        double v;
        ad.getHessElem(e, r, c, v);
        if (r == 2 && c == 2) {
            found = true;
            EXPECT_DOUBLE_EQ(v, 3.0);
        }
    }
    EXPECT_TRUE(found);
}

TEST_F(EvalTest, IndexSortGivesTheSameOrderByQuicksortAndStampSweep) {
    AD ad;
    std::vector<PGVar*> v;
    std::vector<Arg*> args;
    for (int i = 0; i < 30; ++i) {
        v.push_back(new PGVar(nullptr, i));
        args.push_back(V(v.back()));
    }
    ad.entryFunction(named("f", new PGExprEntity(SumEF_instance, static_cast<int>(args.size()), args.data())));
    ad.setup();
    const int total = ad.nVar + ad.nExpr;
    // Short lists take the quicksort, long ones the stamp sweep.
    for (int n : {5, total / 3, total / 3 + 1, total}) {
        std::vector<int> list;
        for (int k = 0; k < n; ++k) list.push_back((k * 7 + 3) % total);
        std::sort(list.begin(), list.end());
        list.erase(std::unique(list.begin(), list.end()), list.end());
        std::vector<int> up = list;
        std::reverse(up.begin(), up.end());
        std::vector<int> down = list;
        ad.sortIndices(false, static_cast<int>(up.size()), up.data());
        ad.sortIndices(true, static_cast<int>(down.size()), down.data());
        EXPECT_EQ(up, list) << n;
        std::reverse(list.begin(), list.end());
        EXPECT_EQ(down, list) << n;
    }
}

INSTANTIATE_TEST_SUITE_P(CacheModes, EvalCacheTest, testing::Values(-1LL, 0LL, 12LL));

}  // namespace
