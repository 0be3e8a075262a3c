// Element-name maps and the grouping of a super expression node's leaves,
// and the memo of symbolic evaluations.
#include "expr/const_expr_node.h"
#include "expr/ef.h"
#include "graph/pg_set.h"
#include "expr/expr_super_node.h"
#include "expr/pg_mold.h"
#include "graph/const_elem_node.h"
#include "graph/ef_operators.h"
#include "graph/elem_arc.h"
#include "graph/elem_entity_node.h"
#include "plan_support.h"

namespace plantest {
namespace {

class NameMaps : public PlanFixture {
protected:
    void SetUp() override {
        PlanFixture::SetUp();
        I = dataSet("I", "1 2 3");
        J = dataSet("J", "7 8");
        i = elem("i", I);
        j = elem("j", J);
        k = elem("k", I);
        l = elem("l", J);
    }
    // Element pos of the set's value, as a current value.
    static ElemValue at(SetNode* s, int pos) { return s->eval(nullptr, -1, 1, nullptr)->evalConst()->getElemValue(pos); }
    SetNameNode *I = nullptr, *J = nullptr;
    ElemNameNode *i = nullptr, *j = nullptr, *k = nullptr, *l = nullptr;
};

TEST_F(NameMaps, OneFormalElementTakesTheWholeActualElement) {
    auto* pair = new ElemArc(new ElemEntityNode(theOps.dprodElem, new ElemArc(i), new ElemArc(j)));
    auto* formalOne = new IndexArea(k);
    ElemNameMap whole;
    ASSERT_TRUE(whole.addIndexMapping(pair, formalOne));
    EXPECT_EQ(whole.nStep, 1);
    EXPECT_EQ(whole.from[0], pair);

    auto* formalTwo = new IndexArea(k);
    formalTwo->addIndexElem(l);
    ElemNameMap parts;
    ASSERT_TRUE(parts.addIndexMapping(pair, formalTwo));
    ASSERT_EQ(parts.nStep, 2);
    EXPECT_EQ(parts.to[0], k);
    EXPECT_EQ(parts.to[1], l);

    // Applied, the formal elements hold the actual values; restored, their own.
    i->setCurrentValue(at(I, 1), nullptr, 0);
    j->setCurrentValue(at(J, 0), nullptr, 0);
    k->setCurrentValue(at(I, 2), nullptr, 0);
    parts.apply();
    EXPECT_EQ(elem_text(k->getElemValue()), "2");
    EXPECT_EQ(elem_text(l->getElemValue()), "7");
    parts.restore();
    EXPECT_EQ(elem_text(k->getElemValue()), "3");
}

TEST_F(NameMaps, FormalComponentThatIsNoNamedElementRefuses) {
    auto* formal = new IndexArea(new ConstElemNodeValue("1"));
    ElemNameMap m;
    EXPECT_FALSE(m.addIndexMapping(new ElemArc(i), formal));
    EXPECT_EQ(m.nStep, 0);
    // Two formal elements against one actual component: no mapping either.
    auto* formalTwo = new IndexArea(k);
    formalTwo->addIndexElem(l);
    EXPECT_FALSE(m.addIndexMapping(new ElemArc(i), formalTwo));
    // A step onto the arc's own target is left out.
    m.addStep(new ElemArc(i), i);
    EXPECT_EQ(m.nStep, 0);
}

TEST_F(NameMaps, LeavesWithEqualMapsShareOneGroup) {
    ConstExprNode c(3.0);
    PlanVar x("x");
    ElemNameMap a, b;
    a.addStep(new ElemArc(i), k);
    b.addStep(new ElemArc(i), k);
    EXPECT_TRUE(ElemNameMap::equals(&a, &b));
    EXPECT_FALSE(ElemNameMap::equals(&a, nullptr));
    clear_super_leaves();
    PGExprName* leaves[4];
    for (auto& leaf : leaves) leaf = new PGExprName(static_cast<const char*>(nullptr));
    record_super_leaf(new ExprArc(&x, k), &a, leaves[0]);
    record_super_leaf(new ExprArc(&c, nullptr), nullptr, leaves[1]);
    record_super_leaf(new ExprArc(&x, k), &b, leaves[2]);
    record_super_leaf(new ExprArc(&x, i), nullptr, leaves[3]);
    EXPECT_EQ(super_leaf_map(1), nullptr);
    PGExpr* pattern = new PGExprEntity("sum", SumEF_instance, makeProduct(leaves[1], leaves[0]),
                                       new PGExprEntity("sum", SumEF_instance, leaves[2], leaves[3]));
    auto* node = new ExprSuperNode(pattern, 0, 4);
    ASSERT_EQ(node->nGroup, 2);
    EXPECT_EQ(node->groupStart[1] - node->groupStart[0], 2);
    EXPECT_EQ(node->leafKind[0], 0);
    EXPECT_EQ(node->leafKind[2], 1);  // the constant leaf, in the second group
    EXPECT_TRUE(node->hasLinearComponents());

    // One tuple: i = 1 (the map sets k from i for the first group).
    i->setCurrentValue(at(I, 0), nullptr, 0);
    k->setCurrentValue(at(I, 2), nullptr, 0);
    PGExpr* g = node->eval(nullptr, 0, 0, nullptr);
    ASSERT_NE(g, nullptr);
    EXPECT_NE(x.entries.find("1"), x.entries.end());
    EXPECT_EQ(x.entries.find("3"), x.entries.end());  // k was mapped to i's value
    EXPECT_EQ(elem_text(k->getElemValue()), "3");     // and given back
}

TEST_F(NameMaps, SymbolicMemoFindsByNodeDefinitionAndArea) {
    clearSymbolicEvals();
    int node1 = 0, node2 = 0;
    auto* r1 = new PGExprName(static_cast<const char*>(nullptr));
    auto* r2 = new PGExprName(static_cast<const char*>(nullptr));
    IndexArea* area = new IndexArea(i);
    addSymbolicEval(&node1, 1, r1, nullptr);
    addSymbolicEval(&node1, 1, r2, area);
    EXPECT_EQ(findSymbolicEval(&node1, 1, nullptr), r1);
    EXPECT_EQ(findSymbolicEval(&node1, 1, area), r2);
    EXPECT_EQ(findSymbolicEval(&node1, 2, nullptr), nullptr);
    EXPECT_EQ(findSymbolicEval(&node2, 1, nullptr), nullptr);
    EXPECT_EQ(findSymbolicEval(&node1, 1, new IndexArea(j)), nullptr);
    clearSymbolicEvals();
}

}  // namespace
}  // namespace plantest
