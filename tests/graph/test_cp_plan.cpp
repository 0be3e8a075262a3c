// The equation expansion plan: rows of sums and indexed bodies, loops over
// the defined tuples of sparse parameters, caches, flattening and the
// decision of the loops that give the rows; equation index areas.
#include "expr/const_expr_node.h"
#include "expr/ef.h"
#include "expr/expr_entity_node.h"
#include "graph/const_elem_node.h"
#include "io/value_stream.h"
#include "plan_support.h"
#include "support/stops.h"

namespace plantest {
namespace {

const ValueStream& statement(const std::string& text) {
    dataObjects().clear();
    read_data_text(text.c_str());
    return *dataObjects().at(0);
}

// A plan over one equation area (or none) made from p[i]·x[i].
CPForStmt* product_plan(ExprNode* p, ElemNode* pi, ExprNode* x, ElemNode* xi) {
    auto* a = new CPForStmt(new ExprArc(p, pi), 0);
    auto* b = new CPForStmt(new ExprArc(x, xi), 1);
    return a->multiply(b);
}

// True when every node below the root has an area, a factor or a term.
bool no_empty_below(const CPForStmt* n, bool isRoot) {
    if (!isRoot && !n->area && n->consts.count == 0 && n->vars.count == 0 && n->terms.count == 0) return false;
    for (int i = 0; i < n->children.count; ++i)
        if (!no_empty_below(n->children[i], false)) return false;
    return true;
}

class Plans : public PlanFixture {
protected:
    void SetUp() override {
        PlanFixture::SetUp();
        I = dataSet("I", "1 2 3");
        i = elem("i", I);
    }
    SetNameNode* I = nullptr;
    ElemNameNode* i = nullptr;
};

TEST_F(Plans, SumOverAnAreaGivesOneRowFromTheExpressionNodes) {
    ConstExprNode p(statement("p = [1] 10 [2] 20 [3] 30 ;"));
    PlanVar x("x");
    ExprEntityNode prod(ProdEF_instance, &p, i, &x, i);
    ExprEntityNode sum(SumEF_instance, &prod, nullptr, i, nullptr);
    ExprArc self(&sum, nullptr);
    ElemRefList bound, out;
    CPForStmt* plan = sum.makeExpandPlan(&self, bound, out);
    ASSERT_NE(plan, nullptr);
    CPResult* rows = plan->buildPlan(nullptr);
    EXPECT_EQ(rows->rowCount(), 1);
    EXPECT_EQ(rows_text(rows), "10*x[1] 20*x[2] 30*x[3]");
    EXPECT_EQ(rows->degree(), 1);
}

TEST_F(Plans, BodyOverTheEquationAreaGivesOneRowPerTupleInOrder) {
    ConstExprNode p(statement("p = [1] 10 [2] 20 [3] 30 ;"));
    PlanVar x("x");
    auto* eq = new CPEquationIndexArea(new IndexArea(i));
    EXPECT_EQ(eq->rowCount(), 3);
    // The tuple of each row is published while its row is made.
    static std::string published;
    published.clear();
    cp_plan_hooks().publishElement = [](const ElemValue& t) { published += "<" + elem_text(t); };
    cp_plan_hooks().withdrawElement = [] { published += ">"; };
    CPResult* rows = product_plan(&p, i, &x, i)->buildPlan(eq);
    cp_plan_hooks() = CPPlanHooks();
    EXPECT_EQ(rows_text(rows), "10*x[1]|20*x[2]|30*x[3]");
    EXPECT_EQ(published, "<1><2><3>");
    // The data items are numbers: look the row up by the element's value.
    i->setCurrentValue(eq->tuples()->getElemValue(1), nullptr, 0);
    EXPECT_EQ(eq->currentRow(), 1);
}

TEST_F(Plans, ConstantBodyOverTheEquationAreaGivesItsTermInEveryRow) {
    ConstExprNode c(statement("c = 7 ;"));
    ConstExprNode p(statement("p = [1] 10 [2] 20 [3] 30 ;"));
    PlanVar x("x");
    auto* eq = new CPEquationIndexArea(new IndexArea(i));
    static std::string published;
    published.clear();
    cp_plan_hooks().publishElement = [](const ElemValue& t) { published += "<" + elem_text(t); };
    cp_plan_hooks().withdrawElement = [] { published += ">"; };
    // The constant reads no index element: each row still gets its term
    // and its tuple.
    CPResult* same = (new CPForStmt(new ExprArc(&c, nullptr), 0))->buildPlan(eq);
    EXPECT_EQ(rows_text(same), "7|7|7");
    EXPECT_EQ(same->degree(), 0);
    EXPECT_EQ(published, "<1><2><3>");
    // Beside a term that reads the element, each row keeps its own terms.
    published.clear();
    CPForStmt* both = CPForStmt::makeSum(product_plan(&p, i, &x, i), new CPForStmt(new ExprArc(&c, nullptr), 0));
    CPResult* mixed = both->buildPlan(eq);
    cp_plan_hooks() = CPPlanHooks();
    EXPECT_EQ(rows_text(mixed), "10*x[1] 7|20*x[2] 7|30*x[3] 7");
    EXPECT_EQ(published, "<1><2><3>");
}

TEST_F(Plans, EquationAreasWithoutTuplesOrWithoutArea) {
    PlanVar x("x");
    // No area: one row.
    CPResult* one = (new CPForStmt(new ExprArc(&x, nullptr), 1))->buildPlan(nullptr);
    EXPECT_EQ(rows_text(one), "1*x[]");
    // An area without tuples: one row, empty.
    ElemNameNode* e = elem("e", new ConstSetNodeGeneral());
    auto* eq = new CPEquationIndexArea(new IndexArea(e));
    EXPECT_EQ(eq->rowCount(), 1);
    EXPECT_EQ(eq->currentRow(), 0);
    EXPECT_EQ(eq->tuples(), nullptr);
    CPResult* empty = (new CPForStmt(new ExprArc(&x, e), 1))->buildPlan(eq);
    EXPECT_EQ(empty->rowCount(), 1);
    EXPECT_EQ(rows_text(empty, true), "");
    // An element over the same set is not the area's index.
    ElemNameNode* other = elem("k", I);
    auto* overI = new CPEquationIndexArea(new IndexArea(i));
    EXPECT_TRUE(overI->usesIndexElem(i));
    EXPECT_FALSE(overI->usesIndexElem(other));
    EXPECT_STOPS(CPEquationIndexArea(nullptr), "bug in CPEquationIndexArea::CPEquationIndexArea\\(\\)\n");
}

// ------------------------------------------------------------------ sparsity

class SparsePlans : public PlanFixture {
protected:
    void SetUp() override {
        PlanFixture::SetUp();
        I = dataSet("I", upTo(100));
        i = elem("i", I);
    }
    // The rows expected of p[i]·x[i] over i: p's value with x[t] at t's row.
    static std::string expectedRows(PlanParam* p) {
        std::string r;
        for (int t = 1; t <= 100; ++t) {
            if (t > 1) r += "|";
            auto it = p->values.find(std::to_string(t));
            if (it != p->values.end()) r += std::to_string(static_cast<int>(it->second)) + "*x[" + std::to_string(t) + "]";
        }
        return r;
    }
    SetNameNode* I = nullptr;
    ElemNameNode* i = nullptr;
};

TEST_F(SparsePlans, FivePercentDefinedRunsOverTheDefinedTuplesOnly) {
    PlanParam* p = sparseParam({3, 17, 42, 77, 99});
    PlanVar x("x");
    auto* eq = new CPEquationIndexArea(new IndexArea(i));
    CPResult* rows = product_plan(p, i, &x, i)->buildPlan(eq);
    EXPECT_EQ(rows->rowCount(), 100);
    EXPECT_EQ(rows_text(rows), expectedRows(p));
    EXPECT_EQ(rows_text(rows, true), expectedRows(p));  // no zero terms either
    EXPECT_EQ(p->evals, 5);

    // The same as a sum without equation area: one row of five terms.
    p->evals = 0;
    auto* sum = new CPForStmt(product_plan(p, i, &x, i), new IndexArea(i));
    EXPECT_EQ(rows_text(sum->buildPlan(nullptr)), "30*x[3] 170*x[17] 420*x[42] 770*x[77] 990*x[99]");
    EXPECT_EQ(p->evals, 5);
}

TEST_F(SparsePlans, EquationIndexOutsideTheDefinedSetLoopsInsideTheSparseLoop) {
    // Over k in {1, 2, 3}: sum over i of p[i]·x[i], p defined on 5 of 100.
    ElemNameNode* k = elem("k", dataSet("K", "1 2 3"));
    PlanParam* p = sparseParam({3, 17, 42, 77, 99});
    PlanVar x("x");
    auto* body = new CPForStmt(product_plan(p, i, &x, i), new IndexArea(i));
    auto* eq = new CPEquationIndexArea(new IndexArea(k));
    CPResult* rows = body->buildPlan(eq);
    const std::string row = "30*x[3] 170*x[17] 420*x[42] 770*x[77] 990*x[99]";
    EXPECT_EQ(rows_text(rows, true), row + "|" + row + "|" + row);
    EXPECT_LE(p->evals, 15);
}

TEST_F(SparsePlans, TenPercentKeepsTheFullLoopWithTheSameRows) {
    PlanParam* p = sparseParam({1, 2, 3, 4, 5, 6, 7, 8, 9, 10});
    PlanVar x("x");
    auto* eq = new CPEquationIndexArea(new IndexArea(i));
    CPResult* rows = product_plan(p, i, &x, i)->buildPlan(eq);
    EXPECT_EQ(rows_text(rows), expectedRows(p));
    EXPECT_EQ(p->evals, 100);
}

TEST_F(SparsePlans, ParameterDefinedNowhereMakesItsTermVanish) {
    auto* p = new PlanParam();  // definition 0 only, no area
    PlanVar x("x");
    PlanVar y("y");
    // p[i]·x[i] + y[i] over i
    CPForStmt* body = CPForStmt::makeSum(product_plan(p, i, &x, i), new CPForStmt(new ExprArc(&y, i), 1));
    auto* eq = new CPEquationIndexArea(new IndexArea(i));
    CPResult* rows = body->buildPlan(eq);
    EXPECT_EQ(p->evals, 0);
    std::string expect;
    for (int t = 1; t <= 100; ++t) expect += (t > 1 ? "|1*y[" : "1*y[") + std::to_string(t) + "]";
    EXPECT_EQ(rows_text(rows, true), expect);
}

TEST_F(SparsePlans, RepeatedStackedElementLeavesTheTermInItsLoop) {
    PlanParam* p = sparseParam({3, 17, 42, 77, 99});
    PlanVar x("x");
    // sum over i of (sum over i of p[i]·x[i]): i stacked twice.
    auto* inner = new CPForStmt(product_plan(p, i, &x, i), new IndexArea(i));
    auto* outer = new CPForStmt(inner, new IndexArea(i));
    CPResult* rows = outer->buildPlan(nullptr);
    EXPECT_GT(p->evals, 5);
    // Every outer iteration repeats the inner sum.
    std::string once = "30*x[3] 170*x[17] 420*x[42] 770*x[77] 990*x[99]";
    EXPECT_EQ(rows_text(rows).substr(0, once.size()), once);
    EXPECT_EQ(rows->termCount(), 100 * 100);
}

TEST_F(SparsePlans, ProductOfTwoIndexedPlansNeedsOneSparse) {
    PlanVar x("x");
    ElemNameNode* j = elem("j", dataSet("J", upTo(100)));
    ConstExprNode dense(statement("q = [1] 1 [2] 2 ;"));
    // (sum over i of x[i]) · (sum over j of q[j]): both bind indices, q is dense.
    ExprEntityNode sumX(SumEF_instance, &x, i, i, nullptr);
    ExprEntityNode sumQ(SumEF_instance, &dense, j, j, nullptr);
    ExprEntityNode prod(ProdEF_instance, &sumX, nullptr, &sumQ, nullptr);
    ExprArc self(&prod, nullptr);
    ElemRefList bound, out;
    EXPECT_EQ(prod.makeExpandPlan(&self, bound, out), nullptr);

    // With a sparse q the product has a plan.
    PlanParam* sparse = sparseParam({1, 2});
    ExprEntityNode sumS(SumEF_instance, sparse, i, i, nullptr);
    ExprEntityNode prod2(ProdEF_instance, &sumS, nullptr, &sumX, nullptr);
    ExprArc self2(&prod2, nullptr);
    ElemRefList bound2, out2;
    EXPECT_NE(prod2.makeExpandPlan(&self2, bound2, out2), nullptr);
}

TEST_F(SparsePlans, LargeLoopProductsAreNotCached) {
    ElemNameNode* a = elem("a", dataSet("A", upTo(1000)));
    ElemNameNode* b = elem("b", dataSet("B", upTo(1000)));
    ElemNameNode* c = elem("c", dataSet("C", upTo(999)));
    auto* p = new PlanParam();
    auto stackOf = [](std::vector<CPForStmt*> nodes) { return nodes; };
    auto* root = new CPForStmt();
    auto* loopA = new CPForStmt(nullptr, new IndexArea(a));
    auto* loopB = new CPForStmt(nullptr, new IndexArea(b));
    auto* loopC = new CPForStmt(nullptr, new IndexArea(c));
    CPConst f(new ExprArc(p, nullptr));
    f.elems.append(a, a->getlastContNum());
    f.elems.append(b, b->getlastContNum());
    std::vector<CPForStmt*> stack = stackOf({root, loopA, loopB});
    f.setupCache(stack.data(), 3);
    EXPECT_EQ(f.cache.cacheOn, 0);  // 1000 · 1000 entries

    CPConst g(new ExprArc(p, nullptr));
    g.elems.append(a, a->getlastContNum());
    g.elems.append(c, c->getlastContNum());
    stack = stackOf({root, loopA, loopC});
    g.setupCache(stack.data(), 3);
    EXPECT_EQ(g.cache.cacheOn, 1);
    EXPECT_EQ(g.cache.entries, 999000);
    // A factor that depends on every loop of the stack has nothing to gain.
    stack = stackOf({loopA, loopC});
    g.setupCache(stack.data(), 2);
    EXPECT_EQ(g.cache.cacheOn, 0);
}

TEST_F(SparsePlans, CachedFactorIsEvaluatedOncePerTupleOfItsLoop) {
    ElemNameNode* j = elem("j", dataSet("J", "1 2 3 4"));
    auto* p = new PlanParam();
    p->defAreas.push_back(new IndexArea(elem("d", I)));  // defined everywhere
    for (int t = 1; t <= 100; ++t) p->values[std::to_string(t)] = 1.0;
    PlanVar x("x");
    // sum over i, sum over j of p[i]·x[j]: p[i] is cached over j.
    auto* inner = new CPForStmt(product_plan(p, i, &x, j), new IndexArea(j));
    auto* outer = new CPForStmt(inner, new IndexArea(i));
    CPResult* rows = outer->buildPlan(nullptr);
    EXPECT_EQ(rows->termCount(), 400);
    EXPECT_EQ(p->evals, 100);
}

TEST_F(SparsePlans, FlattenLeavesNoEmptyNodeBelowTheRoot) {
    PlanVar x("x");
    auto* p = new PlanParam();
    CPForStmt* nested = CPForStmt::makeSum(
        CPForStmt::makeSum(new CPForStmt(new ExprArc(&x, nullptr), 1), nullptr),
        CPForStmt::makeSum(nullptr, new CPForStmt(CPForStmt::makeSum(new CPForStmt(new ExprArc(p, nullptr), 0),
                                                                     nullptr),
                                                  new IndexArea(i))));
    auto* root = new CPForStmt(nested, nullptr);
    const int before = root->nodeCount();
    root->optimize();
    EXPECT_TRUE(no_empty_below(root, true));
    EXPECT_LT(root->nodeCount(), before);
}

TEST_F(SparsePlans, OnlySomeChildrenDecidingTheRowStops) {
    PlanVar x("x");
    ElemNameNode* j = elem("j", dataSet("J", "1 2"));
    auto* root = CPForStmt::makeSum(new CPForStmt(new CPForStmt(new ExprArc(&x, i), 1), new IndexArea(i)),
                                    new CPForStmt(new CPForStmt(new ExprArc(&x, j), 1), new IndexArea(j)));
    auto* eq = new CPEquationIndexArea(new IndexArea(i));
    EXPECT_STOPS(root->setEquationIndexAreaDecision(eq), "Bug in CPForStmt::setEquationIndexAreaDecision\\(\\)\n");
    EXPECT_EQ(root->setEquationIndexAreaDecision(nullptr), 1);
}

TEST_F(SparsePlans, ThreeVariableFactorsInOneTermStop) {
    PlanVar x("x");
    CPForStmt* cube = new CPForStmt(new ExprArc(&x, nullptr), 1);
    cube = cube->multiply(new CPForStmt(new ExprArc(&x, nullptr), 1));
    cube = cube->multiply(new CPForStmt(new ExprArc(&x, nullptr), 1));
    EXPECT_STOPS(cube->buildPlan(nullptr), "CPTerm::emit Impossible\\. 3 variable factors");
}

}  // namespace
}  // namespace plantest
