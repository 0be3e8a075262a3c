// The solvers' accessors on the module's real engine: element lists in
// solver numbers, the Hessian of the Lagrangian, degree classes and values.
#include <vector>

#include "expr/ad.h"
#include "expr/ad_host.h"
#include "expr/ef.h"
#include "expr/pg.h"
#include "expr/pgvar.h"
#include "graph/elem_value.h"
#include "runtime/death_text.h"
#include "system_doubles.h"

namespace {

using namespace modeltest;

// Checks what a solver reads from a module: Hessian, gradient, linear and quadratic element lists,
// degree classes, and variable and function values. Small helpers build expression nodes, and the
// fixture enters them into the module's engine and fills in the numbering between engine and
// solver by hand. The tests then evaluate and read back through the module, so expected positions
// are in solver numbers while the engine keeps its own. Two death tests cover a multiplier vector
// of the wrong length and a variable that has no solver number.
Arg* V(PGVar* v, double c = 1.0) { return new PGVarArg(v, c); }
PGExprName* named(const char* label, PGExpr* e) {
    PGExprName* n = new PGExprName(label);
    n->setDefinitionPlain(e);
    return n;
}
// The array belongs to the by-value vector and ends with this call, so only the Arg pointers in it
// may outlive the construction.
PGExprEntity* entity(EF* ef, std::vector<Arg*> args) {
    return new PGExprEntity(ef, static_cast<int>(args.size()), args.data());
}

// f0 = a·b; with `linear`, also f1 = 2a + b + 3 as a linear row with its
// constant part. The solver numbers of a and b are given.
class Accessors : public ModuleTest {
protected:
    // The operation singletons must exist before a test passes ProdEF_instance or SumEF_instance
    // to entity(). With the start values 2 and 3, f0 is 6.
    void SetUp() override {
        ModuleTest::SetUp();
        create_ef_singletons();
        m = new System("M");
        a = new PGVar("a", 2.0);
        b = new PGVar("b", 3.0);
    }
    // Undoes SetUp in reverse, so the module goes before the operation singletons its expressions
    // were built on.
    void TearDown() override {
        delete m;
        delete_ef_singletons();
        ModuleTest::TearDown();
    }
    // solverA and solverB must be 0 and 1 in either order, because they index a two-element table.
    // Call it once per module: a second call would enter f0 again and change NumFuncs().
    void build(int solverA, int solverB, bool linear = false) {
        m->ad->entryFunction(named("f0", entity(ProdEF_instance, {V(a), V(b)})));
        m->addFunctionRow(make_bound(5), 1);
        if (linear) {
            PGExprEntity* sum = entity(SumEF_instance, {V(a, 2.0), V(b, 1.0), new PGDoubleArg(3.0)});
            const int f = m->ad->entryFunction(named("f1", sum));
            double constant = 0.0;
            // The constant term is collected in `constant`, so this call has to come before
            // entryConstPart, which enters what it holds.
            m->ad->entryLinearPart(f, 1.0, sum, constant);
            m->ad->entryConstPart(f, constant);
            m->addFunctionRow(make_bound(1, 0, 10), 2);
        }
        m->ad->setup();
        // The numbering the expansion makes.
        m->adToSolver.resize(2);
        // The two tables must stay inverse to each other: adToSolver leads from engine index to
        // solver number, solverVariables from solver number back to the variable.
        m->adToSolver[a->adIndex()] = solverA;
        m->adToSolver[b->adIndex()] = solverB;
        m->solverVariables.resize(2);
        m->solverVariables[solverA] = a;
        m->solverVariables[solverB] = b;
        m->solverVariableCount = 2;
    }
    System* m = nullptr;
    PGVar* a = nullptr;
    PGVar* b = nullptr;
};

// The second derivative of a·b by a and b is 1, so the multiplier 1.5 gives 1.5. The element is at
// row 1, column 0 in both passes: a is the row variable in the first, b in the second, so the
// triangle is chosen by solver number.
TEST_F(Accessors, HessianOfAProductIsOneLowerElementInBothNumberings) {
    for (int flip = 0; flip < 2; ++flip) {
        SCOPED_TRACE(flip);
        if (flip) {
            // The second pass needs a new module, with new variables, so that f0 is again its only
            // function and one multiplier still fits.
            delete m;
            m = new System("M");
            a = new PGVar("a", 2.0);
            b = new PGVar("b", 3.0);
        }
        build(flip ? 0 : 1, flip ? 1 : 0);
        ASSERT_EQ(a->adIndex(), 0);
        ASSERT_EQ(b->adIndex(), 1);
        const double y = 1.5;
        m->evalHessLagrangian(1, &y);
        ASSERT_EQ(m->getNumHessElems(), 1);
        int rows[1] = {-7}, cols[1] = {-7};
        double vals[1] = {0.0};
        EXPECT_EQ(m->getHessElems(rows, cols, vals), 1);
        EXPECT_EQ(rows[0], 1);
        EXPECT_EQ(cols[0], 0);
        EXPECT_DOUBLE_EQ(vals[0], 1.5);

        // The same through the per-function form: the count sizes the
        // arrays; zero elements are dropped on filling.
        const int mask[1] = {0};
        int count = 0;
        m->getFuncHessElems(0, mask, &count, nullptr, nullptr, nullptr, nullptr);
        ASSERT_GE(count, 1);
        // One extra slot in front stands for an element already stored, so the filling call has to
        // begin at index 1 and leave count at 2.
        const int room = 1 + count;
        std::vector<int> f(room, -1), r(room, -1), c(room, -1);
        std::vector<double> v(room, 0.0);
        count = 1;  // appended after what is there
        m->getFuncHessElems(1, mask, &count, f.data(), r.data(), c.data(), v.data());
        ASSERT_EQ(count, 2);
        EXPECT_EQ(f[1], 0);
        EXPECT_EQ(r[1], 1);
        EXPECT_EQ(c[1], 0);
        EXPECT_DOUBLE_EQ(v[1], 1.0);
        // A masked function gives nothing.
        const int skip[1] = {1};
        count = 0;
        m->getFuncHessElems(0, skip, &count, nullptr, nullptr, nullptr, nullptr);
        EXPECT_EQ(count, 0);
    }
}

// Elements may come in either order, so each value is checked against its own variable number, and
// the two numbers must differ.
TEST_F(Accessors, GradientElementsInSolverNumbers) {
    build(1, 0);
    m->evalAllFuncs();
    const int n = m->getNumGradElems();
    ASSERT_EQ(n, 2);
    int funcs[2], vars[2];
    double vals[2];
    EXPECT_EQ(m->getGradElems(funcs, vars, vals), n);
    // d(ab)/da = b = 3 at solver 1, d(ab)/db = a = 2 at solver 0.
    for (int k = 0; k < n; ++k) {
        EXPECT_EQ(funcs[k], 0);
        EXPECT_DOUBLE_EQ(vals[k], vars[k] == 1 ? 3.0 : 2.0) << k;
    }
    EXPECT_NE(vars[0], vars[1]);
    m->updateFuncValues();
    EXPECT_DOUBLE_EQ(m->getFuncVal(0), 6.0);
    EXPECT_STREQ(m->getFuncName(0), "f0");
    EXPECT_EQ(m->NumFuncs(), 1);

    Block<int> list;
    int count = 0;
    m->getFuncVarList(0, list, count);
    ASSERT_EQ(count, 2);
    EXPECT_EQ(list[0] + list[1], 1);  // solver numbers 0 and 1
}

// Each element is function, variable, coefficient. f1 gives 2 for a (solver 1), 1 for b (solver 0)
// and its constant 3 under variable -1, hence three elements for two variables. The linear value
// includes the constant: 2·2 + 3 + 3 = 10. Function number -1 evaluates to 0.
TEST_F(Accessors, LinearElementsKeepMinusOneForTheConstant) {
    build(1, 0, true);
    const int n = m->getNumLinearElems();
    ASSERT_EQ(n, 3);
    int funcs[3], vars[3];
    double vals[3];
    m->getLinearElems(funcs, vars, vals);
    std::vector<std::vector<double>> got;
    for (int k = 0; k < n; ++k) got.push_back({double(funcs[k]), double(vars[k]), vals[k]});
    const std::vector<std::vector<double>> want = {{1, 1, 2.0}, {1, 0, 1.0}, {1, -1, 3.0}};
    EXPECT_EQ(got, want);
    EXPECT_EQ(m->getFuncDegreeClass(0), 1);  // quadratic
    EXPECT_EQ(m->getFuncDegreeClass(1), 0);  // linear
    EXPECT_DOUBLE_EQ(m->evalLinearPart(1), 2 * 2.0 + 3.0 + 3.0);
    EXPECT_EQ(m->evalLinearPart(-1), 0.0);
    EXPECT_EQ(m->evalQuadraticPart(-1), 0.0);
}

// Skips build() and setup(): the coefficients are entered directly and only adToSolver is filled,
// which is all these getters need here.
TEST_F(Accessors, QuadraticElementsInSolverNumbers) {
    m->ad->entryFunction(named("f0", entity(ProdEF_instance, {V(a), V(b)})));
    m->ad->entryQuadraticCoef(0, a, b, 4.0);
    m->ad->entryQuadraticCoef(0, a, a, 1.5);
    m->adToSolver.resize(2);
    m->adToSolver[a->adIndex()] = 1;
    m->adToSolver[b->adIndex()] = 0;
    ASSERT_EQ(m->getNumQuadElems(), 2);
    int funcs[2], v1[2], v2[2];
    double vals[2];
    m->getQuadElems(funcs, v1, v2, vals);
    EXPECT_EQ(funcs[0], 0);
    EXPECT_EQ(v1[0], 1);  // a
    EXPECT_EQ(v2[0], 0);  // b
    EXPECT_EQ(vals[0], 4.0);
    EXPECT_EQ(v1[1], 1);
    EXPECT_EQ(v2[1], 1);
    EXPECT_EQ(vals[1], 3.0);  // diagonal doubled by the engine
}

// The product f0 would be class 1 by its degree; a stored kind of 3 or 0 takes precedence over
// that.
TEST_F(Accessors, DegreeClassOfKindsZeroAndThreeIsTheKind) {
    build(0, 1);
    m->funcKinds[0] = 3;
    EXPECT_EQ(m->getFuncDegreeClass(0), 3);
    m->funcKinds[0] = 0;
    EXPECT_EQ(m->getFuncDegreeClass(0), 0);
}

TEST_F(Accessors, ValuesGoThroughTheEngine) {
    build(1, 0);
    m->updateFuncValues();
    EXPECT_DOUBLE_EQ(m->getFuncVal(0), 6.0);
    m->setVarValue(1, 5.0);  // a
    EXPECT_EQ(a->getValue(), 5.0);
    // While the engine is set up, the pointer leads into the engine's value array. After
    // releaseSolveData it leads to the variable's own value, so a pointer fetched earlier must not
    // be kept across the release.
    EXPECT_EQ(m->getVarValue(1), &m->ad->values[a->adIndex()]);
    EXPECT_EQ(*m->getVarValue(1), 5.0);
    m->updateFuncValues();
    EXPECT_DOUBLE_EQ(m->getFuncVal(0), 15.0);  // the engine saw the change
    const double x[2] = {4.0, 1.0};
    set_all_var_values(x, 2);
    m->updateFuncValues();
    EXPECT_DOUBLE_EQ(m->getFuncVal(0), 4.0);

    EXPECT_EQ(mark_last_function(), 0);
    EXPECT_EQ(m->ad->lastFunctionMarker, 0);
    m->releaseSolveData();
    EXPECT_FALSE(m->ad->DataIsSet);
    EXPECT_EQ(m->getVarValue(1), a->getValuePtr());  // no engine values now
}

// The engine reads the bound kind through its host at each request, so freeing the row shows at
// once as 5 turning into 4. This row has no source to report: funcSource returns false and sets
// line to -1.
TEST_F(Accessors, EngineAsksTheModuleForBoundKinds) {
    build(1, 0);
    ASSERT_NE(m->ad->host, nullptr);
    EXPECT_EQ(m->ad->host->funcBoundKind(0), 5);
    m->freeFunction(0);
    EXPECT_EQ(m->ad->host->funcBoundKind(0), 4);
    int line = 0;
    ElemValue tuple;
    EXPECT_FALSE(m->ad->host->funcSource(0, line, tuple));
    EXPECT_EQ(line, -1);
}

using AccessorsDeath = Accessors;

// The multiplier vector needs one entry per function; build() enters one function and two entries
// are announced.
TEST_F(AccessorsDeath, LagrangianWithTheWrongDimension) {
    build(1, 0);
    const double y[2] = {1.0, 1.0};
    EXPECT_FATAL_TEXT(m->evalHessLagrangian(2, y), "ghAD:Dimension of y differs from M() \n m   = 2\n NumFuncs() = 1\n");
}

TEST_F(AccessorsDeath, HessianElementOfAVariableOutsideTheSolve) {
    build(1, 0);
    // -1 marks a variable without a solver number. The evaluation still succeeds; the run stops
    // only when getHessElems has to translate b's index.
    m->adToSolver[b->adIndex()] = -1;
    const double y = 1.0;
    m->evalHessLagrangian(1, &y);
    int rows[1], cols[1];
    double vals[1];
    EXPECT_FATAL_TEXT(m->getHessElems(rows, cols, vals), "SYSTEM error in System::getHessElems()!\n");
}

}  // namespace
