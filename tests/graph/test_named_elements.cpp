// Named elements and element arcs over stand-in set arcs.
#include "index_area_support.h"
#include "model/registers.h"
#include "runtime/alloc.h"
#include "support/stops.h"

using namespace iatest;
using setalg::capture;
using setalg::ev;
using setalg::set1;

namespace {

// Exercises named elements and the arcs that refer to them: how an element takes and gives up a
// fixed value, passes a value on to its components, numbers its definitions and builds an index
// area under a condition. An arc pairs a target with a definition number. Over a fixed element it
// resolves to a value node instead, and on release it returns to the element.
class NamedElements : public IndexAreaStand {};

TEST_F(NamedElements, FixedValueOutsideDomainStops) {
    ElemNameNode* i = elem("i", set1({"1", "2"}));
    ConstElemNodeValue three("3");
    // 3 is missing from the domain {1, 2}, so fixing stops the run instead of storing the value.
    EXPECT_STOPS(i->setFixedVal(&three), "<<TALVIK 59>>");
}

TEST_F(NamedElements, FixedValuesInDomainOrEmpty) {
    ElemNameNode* i = elem("i", set1({"1", "2"}));
    EXPECT_EQ(i->getFixedValue(), nullptr);  // free

    ConstElemNodeValue two("2");
    i->setFixedVal(&two);
    EXPECT_TRUE(i->isFixed());
    // Positions count from 0, so 2 is at position 1 of {1, 2}.
    EXPECT_EQ(i->getValuePosition(), 1);
    ConstElemNode* a = i->getFixedValue();
    ConstElemNode* b = i->getFixedValue();
    ASSERT_NE(a, nullptr);
    EXPECT_NE(a, b);  // a new node every time
    EXPECT_EQ(setalg::elem_text(a->getElemValue()), "2");

    // The empty value passes the domain check; fixed but empty is no value.
    ElemNameNode* j = elem("j", set1({"1"}));
    // This element is never given a value, so it hands over an empty one although its domain is
    // not empty.
    ElemNameNode* none = elem("none", set1({"x"}));
    j->setFixedVal(none);
    EXPECT_EQ(j->getFixedValue(), nullptr);
    EXPECT_FALSE(j->isFixed());
}

TEST_F(NamedElements, ReleaseFreesAndQueuesPendingOnce) {
    ElemNameNode* i = elem("i", set1({"1", "2"}));
    ConstElemNodeValue one("1");
    i->setFixedVal(&one);
    const int before = pending_elem_count();
    i->releaseFixedVal();
    // The second release finds nothing fixed and must not queue again: the pending count rises by
    // one in all, not by two.
    i->releaseFixedVal();
    EXPECT_EQ(pending_elem_count(), before + 1);
    EXPECT_EQ(i->getFixedValue(), nullptr);
}

TEST_F(NamedElements, PairElementSetsItsComponents) {
    ElemNameNode* i = elem("i", set1({"1", "2"}));
    ElemNameNode* j = elem("j", set1({"a", "b"}));
    ElemNameNode* e = elem("e", setalg::setn({{"1", "a"}, {"2", "b"}}));
    e->setPairComponents(i, j);
    EXPECT_TRUE(e->isPair());
    EXPECT_EQ(e->getSerial(), i->getSerial());  // the smaller one
    // Setting the pair splits (2,b) over the components: i takes 2 and j takes b.
    e->setCurrentValue(ev({"2", "b"}), nullptr, 1);
    EXPECT_EQ(setalg::elem_text(i->getElemValue()), "2");
    EXPECT_EQ(setalg::elem_text(j->getElemValue()), "b");
    EXPECT_EQ(e->getPairComponent(1), j);
    // Component 1 is j, the second and last one, so 2 is past the end and answers null.
    EXPECT_EQ(e->getPairComponent(2), nullptr);
    EXPECT_NE(e->standsFor(), nullptr);

    // Taken from a set's element node: the same value, set, position and
    // components as from the value.
    ConstSetNodeGeneral* pairs = setalg::setn({{"1", "a"}, {"2", "b"}});
    e->setCurrentNode(*pairs->getElem(0), pairs, 0);
    EXPECT_EQ(setalg::elem_text(e->getElemValue()), "1,a");
    EXPECT_EQ(e->getValueSet(), pairs);
    EXPECT_EQ(e->getValuePosition(), 0);
    EXPECT_EQ(setalg::elem_text(i->getElemValue()), "1");
    EXPECT_EQ(setalg::elem_text(j->getElemValue()), "a");
    ElemNameNode* k = elem("k", set1({"x", "y"}));
    ConstSetNodeGeneral* ks = set1({"x", "y"});
    k->setCurrentValue(ev({"p", "q", "r"}), nullptr, 0);  // another length first
    // Position 1 of {x, y} is y; none of the three parts set just before may survive.
    k->setCurrentNode(*ks->getElem(1), ks, 1);
    EXPECT_EQ(setalg::elem_text(k->getElemValue()), "y");
    EXPECT_EQ(k->getValuePosition(), 1);
}

TEST_F(NamedElements, ComponentsFromANodeThatIsNoPairStop) {
    ElemNameNode* i = elem("i", set1({"1"}));
    ElemNameNode* e = elem("e", set1({"1"}));
    // i was never given pair components, so there is nothing to copy from it.
    EXPECT_STOPS(e->setComponentsFrom(i), "ElemNameNode::setComponentsFrom: Impossible");
}

TEST_F(NamedElements, AnonymousNameAndContChar) {
    auto* a = new ElemNameNode(set1({"1"}), nullptr);
    EXPECT_TRUE(a->isAnonymous());
    // Without a name of its own the element gets one from its serial number.
    EXPECT_EQ(std::string(a->getName()), "SetElem[" + std::to_string(a->getSerial()) + "]");
    char buf[5];
    // Five characters of buffer hold four letters and the terminator, so the generated name is cut
    // to SetE.
    EXPECT_STREQ(a->ContChar(5, buf), "SetE");
    ElemNameNode* noname = elem(nullptr, set1({"1"}));
    char big[32];
    EXPECT_STREQ(noname->ContChar(32, big), "<NONAME>");
}

TEST_F(NamedElements, EqualityIsAskedOfTheOtherNode) {
    ConstSetNodeGeneral* s = set1({"1", "2"});
    auto* anon = new ElemNameNode(s, nullptr);
    auto* anon2 = new ElemNameNode(s, nullptr);
    ElemNameNode* d = elem("d", s);
    ElemNameNode* d2 = elem("d2", s);
    // The argument decides how to compare, so the relation is not symmetric: swapping the two
    // nodes can change the answer, as the next two checks show.
    EXPECT_TRUE(d->equals(anon));   // anon compares the domain arcs
    EXPECT_FALSE(anon->equals(d));  // d is equal only to itself
    EXPECT_TRUE(anon->equals(anon2));
    EXPECT_FALSE(d->equals(d2));
    EXPECT_TRUE(d->equals(d));
}

TEST_F(NamedElements, DefinitionsFollowTheDomainArc) {
    ElemNameNode* i = elem("i", set1({"1", "2", "3"}));
    EXPECT_EQ(i->getlastContNum(), 1);
    EXPECT_EQ(i->getDim(), 1);
    // A number is up to date only while it is the latest: 1 is and 0 isn't, and once newDefinition
    // has given 2, 1 is stale too.
    EXPECT_TRUE(i->isUpToDate(1));
    EXPECT_FALSE(i->isUpToDate(0));
    EXPECT_EQ(i->newDefinition(), 2);
    EXPECT_FALSE(i->isUpToDate(1));
    // refresh answers the element itself and adds no definition; the number stays 2.
    EXPECT_EQ(i->refresh(), i);
    EXPECT_EQ(i->getlastContNum(), 2);
    EXPECT_EQ(i->getDomainConstSet(-1)->getnElem(), 3);

    Block<ElemNode*> list(4);
    // The block shrinks from 4 to the number of components. A plain element is its own single
    // component.
    i->getComponents(list);
    EXPECT_EQ(list.capacity, 1);
    EXPECT_EQ(list[0], i);
}

TEST_F(NamedElements, ElementWithoutSetNeedsNoDomainArc) {
    ElemNameNode* x = elem("x", nullptr);
    EXPECT_EQ(x->domainArc(), nullptr);
    // With no set there is nothing to define again, so the call answers the current number instead
    // of raising it.
    EXPECT_EQ(x->newDefinition(), x->getlastContNum());
    EXPECT_EQ(x->getOpenFlag(), 1);
    EXPECT_FALSE(x->domainHasSetType());
    EXPECT_EQ(x->getDim(), 0);
    EXPECT_EQ(x->refresh(), x);
}

TEST_F(NamedElements, DefinitionThatCannotBeStoredEndsTheRun) {
    ElemNameNode* i = elem("i", set1({"1"}));
    ASSERT_EQ(i->getlastContNum(), 1);  // two records: the next one grows the array
    // The allowance of zero is set right before the append, so the allocation that fails is the
    // one that grows the definition array.
    EXPECT_STOPS(
        {
            talvik_alloc_fail_after(0);
            i->appendDefinition(i->domainArc());
        },
        "Out of memory");
}

TEST_F(NamedElements, AreaUnderAConditionLeavesTheCallersOuterListAlone) {
    ElemNameNode* i = elem("i", set1({"1", "2", "3"}));
    ElemNameNode* o = elem("o", set1({"1"}));
    ElemNameNode* b = elem("b", set1({"1"}));
    // Refers to i, the outer o and its own bound b: nothing else remains.
    TestCond* c = cond({i, o, b}, {b});
    // The test lambda captures nothing, so it reaches the element through this static pointer.
    static ElemNameNode* seen;
    seen = i;
    c->test = [] { return setalg::elem_text(seen->getElemValue()) != "2" ? 1 : 0; };
    ElemRefList outer;
    outer.append(o, 1);
    // Address and capacity are noted besides the count: entries appended and taken off again would
    // leave the count at 1 but could have moved the array.
    ElemNode** before = outer.nodes.data;
    const std::int64_t capacity = outer.nodes.capacity;
    ConstIndexArea* a = i->makeConstIndexArea(-1, c, outer);
    EXPECT_EQ(outer.count, 1);
    EXPECT_EQ(outer.nodes.data, before);
    EXPECT_EQ(outer.nodes.capacity, capacity);
    ASSERT_NE(a, nullptr);
    // The condition turns down 2 only, so 1 and 3 remain of the domain.
    EXPECT_EQ(setalg::set_text(*a->getConstSet()), "(1) (3)");
}

// ---------------------------------------------------------------- arcs

class ElementArcs : public IndexAreaStand {};

TEST_F(ElementArcs, ArcOverFixedElementResolvesAndFollowsRelease) {
    ElemNameNode* i = elem("i", set1({"1", "2"}));
    ConstElemNodeValue two("2");
    i->setFixedVal(&two);
    // Made while i is fixed, the arc resolves at once: its target is a separate value node,
    // resolvedFrom remembers i, and cn is 0 instead of a definition number.
    auto* arc = new ElemArc(i);
    EXPECT_TRUE(arc->isResolved());
    EXPECT_EQ(arc->resolvedFrom, i);
    EXPECT_EQ(arc->cn, 0);
    EXPECT_NE(arc->target, static_cast<ElemNode*>(i));
    EXPECT_EQ(setalg::elem_text(arc->getElemValue()), "2");
    EXPECT_FALSE(arc->isUpToDate());

    auto* plain = new ElemArc(elem("k", set1({"1", "2"})));
    EXPECT_FALSE(arc->equals(*plain));
    EXPECT_FALSE(plain->equals(*arc));

    const int before = i->getlastContNum();
    // Releasing through the arc also starts a new definition of i. The arc points at i again and
    // carries that number, before + 1, so it counts as up to date.
    arc->releaseFixedVal();
    EXPECT_FALSE(arc->isResolved());
    EXPECT_EQ(arc->target, static_cast<ElemNode*>(i));
    EXPECT_EQ(arc->cn, before + 1);
    EXPECT_EQ(arc->cn, i->getlastContNum());
    EXPECT_TRUE(arc->isUpToDate());
}

TEST_F(ElementArcs, ResolvedAndUnresolvedArcsOverTheSameElementDiffer) {
    ElemNameNode* i = elem("i", set1({"1", "2"}));
    auto* free = new ElemArc(i);
    ConstElemNodeValue one("1");
    i->setFixedVal(&one);
    auto* fixed = new ElemArc(i);
    EXPECT_FALSE(free->equals(*fixed));
    EXPECT_FALSE(free->isUpToDate());  // the target now holds a value
    // update brings an arc made before the value was fixed to the resolved state.
    free->update();
    EXPECT_TRUE(free->isResolved());
}

TEST_F(ElementArcs, ArcsOverOneElementAtDifferentDefinitionsDiffer) {
    ElemNameNode* i = elem("i", set1({"1", "2"}));
    auto* first = new ElemArc(i);
    // The two arcs share their target but hold the numbers 1 and 2, which is enough to make them
    // differ. A clone keeps both and equals its source.
    i->newDefinition();
    auto* second = new ElemArc(i);
    EXPECT_FALSE(first->equals(*second));
    EXPECT_TRUE(second->equals(*second->clone()));
}

TEST_F(ElementArcs, PrintWritesDefinitionNumberOnlyInFullForm) {
    ElemNameNode* i = elem("i", set1({"1"}));
    // The first definition and two new ones give number 3, which the full form prints before the
    // name.
    i->newDefinition();
    i->newDefinition();
    auto* arc = new ElemArc(i);
    ASSERT_EQ(arc->cn, 3);
    EXPECT_EQ(capture([&] { arc->print(1); }), "i");
    EXPECT_EQ(capture([&] { arc->print(0); }).rfind("_(3)_i", 0), 0u);
}

TEST_F(ElementArcs, RebindWithoutElementOrTargetDoesNothing) {
    ElemNameNode* i = elem("i", set1({"1"}));
    auto* arc = new ElemArc(i);
    arc->target = nullptr;
    // With the target gone there is nothing to follow, so the null and the number 1 both stay.
    arc->rebind();
    EXPECT_EQ(arc->target, nullptr);
    EXPECT_EQ(arc->cn, 1);
}

TEST_F(ElementArcs, ForwardersReachTheTarget) {
    ElemNameNode* i = elem("i", ordered_set({"1", "2"}));
    auto* arc = new ElemArc(i);
    EXPECT_EQ(arc->getDim(), 1);
    EXPECT_TRUE(arc->domainHasSetType());
    EXPECT_EQ(arc->asElemNameNode(), i);
    EXPECT_EQ(arc->getDomainArc(), i->getDomainArc(1));
    ElemRefList names;
    arc->collectElemNameNodes(names);
    // The second pass finds i already listed with the same number, so the count stays 1.
    arc->collectElemNameNodes(names);
    ASSERT_EQ(names.count, 1);
    EXPECT_EQ(names.nodes[0], i);
    EXPECT_EQ(names.cns[0], 1);
    int count = 0;
    Block<ElemArc*> factors;
    // The factor list receives the arc itself, not the element behind it.
    arc->appendTo(count, factors);
    EXPECT_EQ(count, 1);
    EXPECT_EQ(factors[0], arc);
}

}  // namespace
