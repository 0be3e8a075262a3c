// Leaf conditions over real named elements and constant sets: the
// element-in-set generator with its slices, filtering by the comparisons,
// chains, clones and the stops of undefined chains.
#include <string>

#include "expr/const_expr_node.h"
#include "expr/ef.h"
#include "graph/plain_area_cond.h"
#include "graph/set_arc.h"
#include "declared_set_support.h"
#include "index_area_support.h"
#include "model/data_front.h"
#include "support/stops.h"

using namespace iatest;
using setalg::capture;
using setalg::ev;
using setalg::set1;
using setalg::set_text;
using setalg::setn;

namespace {

// Tests the leaf conditions that restrict an index area. Membership of plain named elements in a
// constant set can generate: it lists the set's tuples itself, or just the slice that fits the
// elements already bound. Other conditions are filters, tried on each tuple of the elements'
// domains. Further tests follow conditions through chains, clones and scopes. The helpers turn an
// area into text, either from its tuples or from the values its base elements take, and values set
// on the elements beforehand decide which slice is picked.
class PlainConds : public IndexAreaStand {
protected:
    void SetUp() override {
        IndexAreaStand::SetUp();
        create_ef_singletons();
    }
    void TearDown() override {
        dataObjects().clear();
        delete_ef_singletons();
        IndexAreaStand::TearDown();
    }
    ConstExprNode* data(const char* text) {
        // Emptied first so that at(0) is the object just read. Nodes from earlier calls are still
        // used after this, as the expression comparisons do with five of them.
        dataObjects().clear();
        read_data_text(text);
        return new ConstExprNode(*dataObjects().at(0));
    }
    // The tuples of an area as text, the area's base elements positioned on each.
    static std::string tuples(ConstIndexArea* a) {
        std::string r;
        for (int t = 0; t < a->getnElem(); ++t) r += (r.empty() ? "(" : " (") + setalg::elem_text(a->getElem(t)) + ")";
        return r;
    }
    // The values the area gives its base elements, tuple by tuple.
    static std::string positioned(ConstIndexArea* a) {
        // An area without tuples gives an empty string, which the case i = 3 of the slice test
        // expects.
        std::string r;
        int n = 0;
        Block<ElemNode*> base(4);
        a->getBaseElems(n, base);
        for (int t = 0; t < a->getnElem(); ++t) {
            // Called for its effect: it places the base elements on tuple t, and the inner loop
            // then reads their values.
            a->getElem(t);
            r += r.empty() ? "(" : " (";
            for (int k = 0; k < n; ++k) r += (k ? "," : "") + setalg::elem_text(base[k]->getElemValue());
            r += ")";
        }
        return r;
    }
    static void setValue(ElemNameNode* e, const char* v) { e->setCurrentValue(ev({v}), nullptr, -1); }
};

TEST_F(PlainConds, GeneratorListsTheSetsTuplesWithTheIndicesPositioned) {
    ConstSetNodeGeneral* S = setn({{"1", "a"}, {"1", "b"}, {"2", "a"}});
    ElemNameNode* i = elem("i", set1({"1", "2", "3"}));
    ElemNameNode* j = elem("j", set1({"a", "b"}));
    auto* pair = new ElemEntityNode(theOps.dprodElem, i, j);
    auto* c = new PlainAreaCondElemAndSet(theOps.belongTo, S, nullptr, pair);
    EXPECT_TRUE(c->isGenerator());

    int count = 0;
    Block<ElemNode*> nodes;
    Block<int> cns;
    // The condition names itself as the generator and lists the elements it gives values to, in
    // factor order.
    EXPECT_EQ(c->generatorPart(&count, nodes, cns), c);
    ASSERT_EQ(count, 2);
    EXPECT_EQ(nodes[0], i);
    EXPECT_EQ(nodes[1], j);

    // With nothing bound, all three tuples of S come out. The 3 in the domain of i never shows up,
    // because no tuple of S starts with it.
    ConstIndexArea* all = c->expandAll();
    ASSERT_EQ(all->getnElem(), 3);
    std::string seen;
    for (int t = 0; t < 3; ++t) {
        all->getElem(t);
        seen += setalg::elem_text(i->getElemValue()) + "/" + setalg::elem_text(j->getElemValue()) + " ";
    }
    EXPECT_EQ(seen, "1/a 1/b 2/a ");

    // The same through the product element's own area.
    ConstIndexArea* area = pair->makeConstIndexArea(-1, c);
    EXPECT_EQ(set_text(*area->getConstSet()), "(1,a) (1,b) (2,a)");
}

TEST_F(PlainConds, BoundIndexPicksItsSliceAndTheSetIsSlicedOnce) {
    ConstSetNodeGeneral* S = setn({{"1", "a"}, {"1", "b"}, {"2", "a"}});
    ElemNameNode* i = elem("i", set1({"1", "2", "3"}));
    ElemNameNode* j = elem("j", set1({"a", "b"}));
    auto* c = new PlainAreaCondElemAndSet(theOps.belongTo, S, nullptr, new ElemEntityNode(theOps.dprodElem, i, j));
    // With i bound, expand takes the current value of i as the key and lists only the tuples that
    // start with it.
    ElemNode* bound[] = {i};
    struct Case {
        const char* i;
        const char* tuples;
    } cases[] = {{"1", "(1,a) (1,b)"}, {"2", "(2,a)"}, {"3", ""}, {"1", "(1,a) (1,b)"}};
    ConstIndexArea* firstSlice = nullptr;
    for (const Case& k : cases) {
        setValue(i, k.i);
        ConstIndexArea* a = c->expand(1, bound, nullptr);
        EXPECT_EQ(positioned(a), k.tuples) << "i = " << k.i;
        // The first expansion cuts S into slices for all its keys, 1 and 2, so the count is 2 from
        // the first case on. Key 3 has no tuples and gives an empty area without adding a slice.
        EXPECT_EQ(c->sliceCount(), 2);
        if (!firstSlice) firstSlice = a;
    }
    // The cached slice comes back for the same key.
    setValue(i, "1");
    EXPECT_EQ(c->expand(1, bound, nullptr), firstSlice);

    // Through the product element with i bound outside.
    setValue(i, "2");
    ElemRefList outer;
    // Listing i with its latest definition number marks it as bound outside while the product
    // element builds its area.
    outer.append(i, i->getlastContNum());
    auto* pair = new ElemEntityNode(theOps.dprodElem, i, j);
    auto* c2 = new PlainAreaCondElemAndSet(theOps.belongTo, S, nullptr, pair);
    EXPECT_EQ(set_text(*pair->makeConstIndexArea(-1, c2, outer)->getConstSet()), "(2,a)");
}

TEST_F(PlainConds, ComputedElementOrIndexedSetIsNoGeneratorAndTheAreaIsFiltered) {
    ElemNameNode* i = elem("i", set1({"1", "2", "3"}));
    // The set holds values of i + 1, not of i, so it can't supply i directly. The domain is tried
    // instead: 1 and 2 give 2 and 3, which are in the set, while 3 gives 4, which isn't.
    auto* plus = new ElemEntityNode(theOps.sum, i, new ConstElemNodeValue("1"));
    auto* c = new PlainAreaCondElemAndSet(theOps.belongTo, set1({"2", "3"}), nullptr, plus);
    EXPECT_FALSE(c->isGenerator());
    int count = 0;
    Block<ElemNode*> nodes;
    Block<int> cns;
    EXPECT_EQ(c->generatorPart(&count, nodes, cns), nullptr);
    EXPECT_EQ(count, 1);  // i is still listed
    ConstIndexArea* area = i->makeConstIndexArea(-1, c);
    EXPECT_EQ(tuples(area), "(1) (2)");
    // Filtering never cuts the set into slices.
    EXPECT_EQ(c->sliceCount(), 0);

    // A not-in condition is never a generator either.
    auto* notIn = new PlainAreaCondElemAndSet(theOps.notBelongTo, set1({"2"}), nullptr, i);
    // The set lists the values shut out, not the ones wanted, so there is nothing to generate
    // from; the domain without 2 remains.
    EXPECT_FALSE(notIn->isGenerator());
    EXPECT_EQ(tuples(i->makeConstIndexArea(-1, notIn)), "(1) (3)");
}

TEST_F(PlainConds, BoundNodeThatIsNoFactorStops) {
    ElemNameNode* i = elem("i", set1({"1", "2"}));
    ElemNameNode* k = elem("k", set1({"1", "2"}));
    auto* c = new PlainAreaCondElemAndSet(theOps.belongTo, set1({"1"}), nullptr, i);
    ElemNode* other[] = {k};
    // k is not an element of this condition, so its value can't serve as a key into the set.
    EXPECT_STOPS(c->expand(1, other, nullptr), "PlainAreaCondElemAndSet::expand\\(\\) Impossible\\.\n");

}

TEST_F(PlainConds, ElementComparisonsFilterTheProduct) {
    ConstSetNodeGeneral* S = set1({"1", "2", "3"});
    ElemNameNode* i = elem("i", S);
    ElemNameNode* j = elem("j", S);
    // Of the nine pairs over S, code 0 keeps those with i < j, code 3 those with i >= j and code 5
    // those with i == j.
    struct Case {
        int code;
        const char* tuples;
    } cases[] = {{0, "(1,2) (1,3) (2,3)"}, {3, "(1,1) (2,1) (2,2) (3,1) (3,2) (3,3)"}, {5, "(1,1) (2,2) (3,3)"}};
    for (const Case& k : cases) {
        ElemArc left(i);
        auto* c = new PlainAreaCondElemAndElem(elem_compare_op(k.code), &left, j);
        auto* pair = new ElemEntityNode(theOps.dprodElem, i, j);
        EXPECT_EQ(set_text(*pair->makeConstIndexArea(-1, c)->getConstSet()), k.tuples) << k.code;
    }
}

TEST_F(PlainConds, ExpressionComparisonsUseNumbersOrTexts) {
    ConstExprNode* two = data("two = 2 ;");
    ConstExprNode* three = data("three = 3 ;");
    ConstExprNode* abc = data("t = \"abc\" ;");
    ConstExprNode* abd = data("u = \"abd\" ;");
    ConstExprNode* abc2 = data("v = \"abc\" ;");
    // Numbers compare by size and texts by their characters: under code 0 both 2 < 3 and abc < abd
    // hold. The two abc objects are separate nodes, so their equality under code 5 rests on
    // content, not on identity.
    struct Case {
        ConstExprNode* a;
        int code;
        ConstExprNode* b;
        int expected;
    } cases[] = {{two, 0, three, 1}, {two, 1, three, 0}, {abc, 5, abc2, 1},
                 {abc, 5, abd, 0},   {abc, 4, abd, 1},   {abc, 0, abd, 1}};
    for (const Case& k : cases) {
        ExprArc left(k.a, nullptr);
        PlainAreaCondExprAndExpr c(expr_compare_op(k.code), &left, k.b, nullptr);
        EXPECT_EQ(evalAreaCond(&c), k.expected) << k.code;
        EXPECT_EQ(c.leftGraph, nullptr);  // finish gave the graphs up
    }
}

TEST_F(PlainConds, CloneOfExpressionFirstComparisonKeepsItsOrder) {
    ElemNameNode* i = elem("i", set1({"1", "2", "3"}));
    ConstExprNode* two = data("two = 2 ;");
    ExprArc arc(two, nullptr);
    // 2 < i
    PlainAreaCondElemAndExpr c(expr_compare_op(0), &arc, i);
    AreaCond* copy = c.clone();
    // 2 < i leaves 3, while i < 2 would leave 1, so a clone that lost the operand order would fail
    // here.
    for (AreaCond* x : {static_cast<AreaCond*>(&c), copy}) {
        EXPECT_EQ(tuples(i->makeConstIndexArea(-1, x)), "(3)");
    }
    // Element first: i < 2.
    ElemArc iArc(i);
    PlainAreaCondElemAndExpr d(expr_compare_op(0), &iArc, two, nullptr);
    EXPECT_EQ(tuples(i->makeConstIndexArea(-1, d.clone())), "(1)");
    std::string text = capture([&] { d.print(0); });
    EXPECT_EQ(text.substr(text.size() - 2), ";\n");
    EXPECT_NE(text.find(" < "), std::string::npos);
}

TEST_F(PlainConds, ChainsContinueOnACopyOfTheRightOperand) {
    ConstSetNodeGeneral* S = set1({"1", "2", "3"});
    ElemNameNode* a = elem("a", S);
    ElemNameNode* b = elem("b", S);
    ElemNameNode* c = elem("c", S);
    ElemArc aArc(a);
    PlainAreaCondElemAndElem first(elem_compare_op(0), &aArc, b);
    // The chain goes on from the right operand: a < b followed by > c gives the condition b > c.
    // Its left arc points at b but is an object of its own, not the one first holds.
    auto* next = dynamic_cast<PlainAreaCondElemAndElem*>(first.chainElem(1, c));
    ASSERT_NE(next, nullptr);
    EXPECT_EQ(next->op, theOps.gtElem);
    EXPECT_EQ(next->left->target, b);
    EXPECT_NE(next->left, first.right);
    EXPECT_EQ(next->right->target, c);
    // a is never given a value, since the chained condition depends on b and c alone: 3 > 2 holds
    // and 3 > 3 doesn't.
    setValue(b, "3");
    setValue(c, "2");
    EXPECT_EQ(evalAreaCond(next), 1);
    setValue(c, "3");
    EXPECT_EQ(evalAreaCond(next), 0);

    // An element with a set chains to membership; with an expression to the
    // element-expression comparison.
    auto* inSet = dynamic_cast<PlainAreaCondElemAndSet*>(first.chainSet(0, set1({"1"}), nullptr));
    ASSERT_NE(inSet, nullptr);
    EXPECT_EQ(inSet->op, theOps.belongTo);
    EXPECT_EQ(inSet->elemFirst, 1);
    ConstExprNode* two = data("two = 2 ;");
    auto* withExpr = dynamic_cast<PlainAreaCondElemAndExpr*>(first.chainExpr(5, two, nullptr));
    ASSERT_NE(withExpr, nullptr);
    EXPECT_EQ(withExpr->elemFirst, 1);
    EXPECT_EQ(withExpr->elem->target, b);
}

TEST_F(PlainConds, UndefinedChainsStop) {
    ElemNameNode* i = elem("i", set1({"1"}));
    // The order of the constructor's arguments tells which operand stands on the right, and chains
    // start from that one. Here it is the element i, so the message reads Element against Set.
    PlainAreaCondElemAndSet inS(theOps.belongTo, set1({"1"}), nullptr, i);
    EXPECT_STOPS(inS.chainSet(2, set1({"1"}), nullptr),
                 "<<TALVIK 83>> (.|\n)*Invalid Conbination \\[ \\(Element\\) <= \\(Set\\) \\] \n");
    EXPECT_STOPS(inS.chainSet(5, set1({"1"}), nullptr), "<<TALVIK 85>> (.|\n)*\\[ \\(Element\\) == \\(Set\\) \\]");
    ElemArc iArc(i);
    // Now the set stands on the right, so a chained element or set is reported against Set.
    PlainAreaCondElemAndSet elemFirst(theOps.belongTo, &iArc, set1({"1"}), nullptr);
    EXPECT_STOPS(elemFirst.chainElem(4, i), "<<TALVIK 86>> (.|\n)*\\[ \\(Set\\) != \\(Element\\) \\]");
    EXPECT_STOPS(elemFirst.chainSet(0, set1({"1"}), nullptr), "<<TALVIK 88>> (.|\n)*cond\\(  \\(Set\\)  \\(Set\\) \\)");

    ConstExprNode* two = data("two = 2 ;");
    ExprArc arc(two, nullptr);
    PlainAreaCondExprAndExpr e(expr_compare_op(0), &arc, two, nullptr);
    EXPECT_STOPS(e.chainSet(0, set1({"1"}), nullptr), "<<TALVIK 90>> (.|\n)*Invalid Combination \\(Expr\\) and \\(Set\\) \n");
    // Comparing two expressions gives no set to list tuples from, so neither form of expansion can
    // answer.
    EXPECT_STOPS(e.expandAll(), "PlainAreaCond::expnad\\(\\) is not valid\\.\n");
    EXPECT_STOPS(e.expand(0, nullptr, nullptr), "AreaCond::expnad\\(\\) is not valid\\.\n");
}

TEST_F(PlainConds, ElementMatchPassReportsFreeElementsNotBound) {
    ElemNameNode* i = elem("i", set1({"1"}));
    ElemNameNode* j = elem("j", set1({"1"}));
    ElemArc iArc(i);
    PlainAreaCondElemAndElem c(elem_compare_op(0), &iArc, j);
    ElemNode* both[] = {i, j};
    int cns[] = {0, 0};
    // With both elements passed as bound nothing is free: the result is 0 and no report is
    // written.
    EXPECT_EQ(c.countElementMatches(2, both, cns), 0);
    EXPECT_TRUE(stand().report.empty());
    // Only the first entry counts now, so j is free; that gives 1 and a report.
    EXPECT_EQ(c.countElementMatches(1, both, cns), 1);
    EXPECT_FALSE(stand().report.empty());
    CompoundAreaCond both2(theOps.andOp, &c, &c);
    // The compound holds the same condition twice and still answers 1, so the results of its parts
    // are not added up.
    EXPECT_EQ(both2.countElementMatches(1, both, cns), 1);
}

TEST_F(PlainConds, ScopedConditionIsInForceWhileTheScopeLives) {
    ElemNameNode* i = elem("i", set1({"1"}));
    ConstSetNodeGeneral* S = set1({"1"});
    EXPECT_EQ(scoped_cond_count(), 0);
    {
        CondScope outer(theOps.belongTo, S, nullptr, i);
        {
            // Scopes nest: the inner condition comes after the outer one, and both are in force
            // until this block ends.
            CondScope inner(theOps.belongTo, S, nullptr, i);
            EXPECT_EQ(scoped_cond_count(), 2);
            EXPECT_EQ(scoped_cond_at(1), inner.cond);
            Block<AreaCond*> list;
            EXPECT_EQ(conds_in_force(list), 2);
            EXPECT_EQ(list[0], outer.cond);
        }
        // Leaving the block takes off the inner condition alone, and the outer one is at index 0
        // as before.
        EXPECT_EQ(scoped_cond_count(), 1);
        EXPECT_EQ(scoped_cond_at(0), outer.cond);
    }
    EXPECT_EQ(scoped_cond_count(), 0);
}

TEST_F(PlainConds, CloneHasItsOwnArcsAndSlices) {
    ConstSetNodeGeneral* S = setn({{"1", "a"}, {"2", "b"}});
    ElemNameNode* i = elem("i", set1({"1", "2"}));
    ElemNameNode* j = elem("j", set1({"a", "b"}));
    auto* c = new PlainAreaCondElemAndSet(theOps.belongTo, S, nullptr, new ElemEntityNode(theOps.dprodElem, i, j));
    // Marked before cloning, to show that the mark is carried over.
    c->preferred = 1;
    ElemNode* bound[] = {i};
    setValue(i, "1");
    // The original is expanded first so that it has slices when it is cloned; the copy must still
    // start with none and cut its own.
    ConstIndexArea* slice = c->expand(1, bound, nullptr);
    auto* copy = static_cast<PlainAreaCondElemAndSet*>(c->clone());
    EXPECT_NE(copy->elem, c->elem);
    EXPECT_NE(copy->set, c->set);
    EXPECT_EQ(copy->isPreferredGenerator(), 1);
    EXPECT_TRUE(copy->isGenerator());
    EXPECT_EQ(copy->sliceCount(), 0);
    ConstIndexArea* own = copy->expand(1, bound, nullptr);
    EXPECT_NE(own, slice);
    EXPECT_EQ(positioned(own), "(1,a)");
    // An arc or slice shared with the original would be left dangling here. The copy is then asked
    // for key 2, which it has not been expanded for yet.
    delete c;  // the copy keeps working
    setValue(i, "2");
    EXPECT_EQ(positioned(copy->expand(1, bound, nullptr)), "(2,b)");
    delete copy;
}

using DeclaredSetConds = dset::DeclaredSets;

TEST_F(DeclaredSetConds, MembershipInADeclaredSetFilters) {
    SetNameNode* S = valued("S", {"2", "3"});
    ElemNameNode* i = elem("i", set1({"1", "2", "3"}));
    // The set is reached through its declared name here. Of the domain {1, 2, 3} only 1 is missing
    // from S, so not-in keeps 1 and membership keeps 2 and 3.
    auto* notIn = new PlainAreaCondElemAndSet(theOps.notBelongTo, S, nullptr, i);
    EXPECT_EQ(set_text(*i->makeConstIndexArea(-1, notIn)->getConstSet()), "(1)");
    auto* in = new PlainAreaCondElemAndSet(theOps.belongTo, S, nullptr, i);
    EXPECT_EQ(set_text(*i->makeConstIndexArea(-1, in)->getConstSet()), "(2) (3)");
    const std::string text = capture([&] { in->print(0); });
    EXPECT_NE(text.find(" <- "), std::string::npos) << text;
}

}  // namespace
