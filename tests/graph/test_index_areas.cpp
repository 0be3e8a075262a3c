// Index areas, their iterator and cursor, and the shared condition
// operations, over the stand-ins of index_area_support.h.
#include "graph/const_elem_node.h"
#include "graph/cp_equation_area.h"
#include "graph/graph_entity.h"
#include "index_area_support.h"
#include "support/stops.h"

using namespace iatest;
using setalg::capture;
using setalg::ev;
using setalg::set1;

namespace {

// Checks index areas through iteration, cursors, search, inclusion, caching and copying, and then
// the operations that conditions share. Most areas come from twoByThree(), which also leaves i_
// and j_ set, so a test can read where a walk or a search has placed the elements. Counters in
// stand(), such as polls and groupsDeleted, show whether work was done or a remembered result was
// used; a test that compares before and after saves the counter first. Walks end with an empty
// value (nDim 0) or a null node, and the loops rely on that.
class IndexAreas : public IndexAreaStand {
protected:
    // An area over i in {a1,a2} and j in {b1,b2,b3}.
    IndexArea* twoByThree() {
        i_ = elem("i", set1({"a1", "a2"}));
        j_ = elem("j", set1({"b1", "b2", "b3"}));
        auto* area = new IndexArea(i_);
        area->addIndexElem(j_);
        return area;
    }
    ElemNameNode* i_ = nullptr;
    ElemNameNode* j_ = nullptr;
};

TEST_F(IndexAreas, IteratorRunsTheFirstGroupFastest) {
    IndexArea* area = twoByThree();
    EXPECT_EQ(area->countTuples(), 6);
    EXPECT_EQ(area->getDim(), 2);
    IndexAreaIterator it(area);
    EXPECT_EQ(it.groupCount, 2);
    std::vector<std::string> seen, is, js;
    ElemValue v;
    for (it.first(v); v.nDim > 0; it.next(v)) {
        seen.push_back(setalg::elem_text(v));
        // The iterator also positions the area's own elements, so i_ and j_ must agree with the
        // tuple just returned.
        is.push_back(setalg::elem_text(i_->getElemValue()));
        js.push_back(setalg::elem_text(j_->getElemValue()));
    }
    EXPECT_EQ(seen, (std::vector<std::string>{"a1,b1", "a2,b1", "a1,b2", "a2,b2", "a1,b3", "a2,b3"}));
    EXPECT_EQ(is, (std::vector<std::string>{"a1", "a2", "a1", "a2", "a1", "a2"}));
    EXPECT_EQ(js, (std::vector<std::string>{"b1", "b1", "b2", "b2", "b3", "b3"}));
    // Each tuple is put together from the groups' own areas.
    EXPECT_EQ(stand().tuplesComposed, 6);
    Block<ConstIndexArea*> groups;
    ASSERT_EQ(area->getGroupConstAreas(groups), 0);
    // The groups keep separate constant areas of 2 and 3 elements; the 6 tuples are composed from
    // them and not stored as one area.
    EXPECT_EQ(groups[0]->getnElem(), 2);
    EXPECT_EQ(groups[1]->getnElem(), 3);
    // Five calls move on to tuples 2 to 6 and the sixth finds the end. first() does not poll.
    EXPECT_EQ(stand().polls, 6);  // one poll per next
}

TEST_F(IndexAreas, ElementNodesOfTheTuples) {
    IndexArea* area = twoByThree();
    IndexAreaIterator it(area);
    ElemValue v;
    ConstElemNode* node = nullptr;
    int n = 0;
    // A null node ends this walk, and the value is emptied along with it, as checked after the
    // loop.
    for (it.firstElemNode(v, node); node; it.nextElemNode(v, node)) {
        EXPECT_EQ(setalg::elem_text(node->getElemValue()), setalg::elem_text(v));
        ++n;
    }
    EXPECT_EQ(n, 6);
    EXPECT_EQ(v.nDim, 0);
}

TEST_F(IndexAreas, TupleNodesShareTheirComponentsThroughACache) {
    IndexArea* area = twoByThree();
    // Declared outside the loop so that it outlives both iterators and the second walk finds the
    // components made by the first.
    ElemComponentCache cache;
    std::vector<ConstElemNode*> nodes;
    for (int walk = 0; walk < 2; ++walk) {
        IndexAreaIterator it(area);
        // Has to be set before firstElemNode(), so that the very first tuple already takes its
        // components from the cache.
        it.components = &cache;
        ElemValue v;
        ConstElemNode* node = nullptr;
        std::string seen;
        for (it.firstElemNode(v, node); node; it.nextElemNode(v, node)) {
            ASSERT_EQ(node->getDim(), 2);
            EXPECT_EQ(setalg::elem_text(node->getElemValue()), setalg::elem_text(v));
            seen += setalg::elem_text(v) + " ";
            nodes.push_back(node);
        }
        EXPECT_EQ(seen, "a1,b1 a2,b1 a1,b2 a2,b2 a1,b3 a2,b3 ");
    }
    // One node per distinct component value, over both walks.
    EXPECT_EQ(cache.size(), 5);
    ASSERT_EQ(nodes.size(), 12u);
    // Compares every pair of tuple nodes in both directions: equal component text must mean the
    // same node, and different text a different one.
    for (size_t k = 0; k < nodes.size(); ++k)
        for (size_t m = 0; m < nodes.size(); ++m)
            for (int c = 0; c < 2; ++c)
                EXPECT_EQ(nodes[k]->getComponent(c) == nodes[m]->getComponent(c),
                          nodes[k]->getValue(c).textValue() == std::string(nodes[m]->getValue(c).textValue()))
                    << k << " " << m << " " << c;
}

TEST_F(IndexAreas, AnEmptyGroupGivesNoTuple) {
    auto* area = new IndexArea(elem("i", set1({"a1", "a2"})));
    // One empty factor empties the product, 2 * 0 = 0, and the walk must not return a tuple that
    // lacks a component.
    area->addIndexElem(elem("j", new ConstSetNodeGeneral()));
    EXPECT_EQ(area->countTuples(), 0);
    EXPECT_EQ(walk(area), "");
}

TEST_F(IndexAreas, OneGroupIteratesItsConstantArea) {
    // Built from a bare set, the area supplies its own anonymous element, and the walk leaves the
    // equivalent constant area in equivCIA.
    auto* area = new IndexArea(set1({"x", "y"}), nullptr);
    EXPECT_EQ(walk(area), "(x) (y)");
    EXPECT_NE(area->equivCIA, nullptr);
    EXPECT_EQ(area->member->target->asElemNameNode()->isAnonymous(), true);
}

TEST_F(IndexAreas, StopRequestedWhileIteratingEndsTheRun) {
    IndexArea* area = twoByThree();
    EXPECT_STOPS(
        {
            IndexAreaIterator it(area);
            ElemValue v;
            it.first(v);
            set_run_control_word(2);
            it.next(v);
        },
        "<<TALVIK 212>>");
}

TEST_F(IndexAreas, CursorOverOrderedDomainWalksPositions) {
    auto* area = new IndexArea(ordered_set({"c", "a", "b"}), nullptr);
    IndexAreaCursor cur(area);
    // An ordered domain already has positions to step through, so no order list is allocated and
    // the values keep their given order, c a b.
    EXPECT_EQ(cur.order.capacity, 0);
    EXPECT_EQ(cur.size(), 3);
    std::string r;
    ElemValue v;
    for (cur.first(v); v.nDim > 0; cur.next(v)) r += setalg::elem_text(v);
    EXPECT_EQ(r, "cab");
    // Calling next() again after the end is allowed and keeps giving the empty value.
    cur.next(v);
    EXPECT_EQ(v.nDim, 0);
}

TEST_F(IndexAreas, CursorOverPlainDomainFollowsTheOrderList) {
    // A duplicate value sorts as -2 and is skipped.
    ConstSetNodeGeneral* s = set1({"c", "a", "b"});
    s->addElem(new ConstElemNodeValue("a"));
    auto* area = new IndexArea(s, nullptr);
    IndexAreaCursor cur(area);
    // A plain domain needs the order list, and the walk follows it: c, a, b and the second a come
    // out as a, b, c.
    ASSERT_GT(cur.order.capacity, 0);
    std::string r;
    ElemValue v;
    for (cur.first(v); v.nDim > 0; cur.next(v)) r += setalg::elem_text(v);
    EXPECT_EQ(r, "abc");
    cur.next(v);
    EXPECT_EQ(v.nDim, 0);
}

TEST_F(IndexAreas, CursorOverEmptyAreaGivesEmpty) {
    auto* area = new IndexArea(new ConstSetNodeGeneral(), nullptr);
    IndexAreaCursor cur(area);
    // Starts out non-empty, so the check shows that first() itself clears the value when there is
    // nothing to visit.
    ElemValue v = ev({"x"});
    cur.first(v);
    EXPECT_EQ(v.nDim, 0);
    EXPECT_EQ(cur.size(), 0);
}

TEST_F(IndexAreas, GlobalAreaCannotExpandAndIncludesEverything) {
    IndexArea global(0);
    EXPECT_TRUE(global.isGlobal());
    EXPECT_STOPS(global.expand(), "IndexArea::expand\\(\\) Try to expand IA whose type is Global\\.");
    EXPECT_TRUE(global.includes(twoByThree()));
    // A global area has no members to multiply, and counts one tuple, not zero.
    EXPECT_EQ(global.countTuples(), 1);
    EXPECT_EQ(global.getIndexOpenFlag(), 0);
}

TEST_F(IndexAreas, AreaIncludesItself) {
    IndexArea* area = twoByThree();
    EXPECT_TRUE(area->includes(area));
    // An area includes itself without adding an entry to the remembered list.
    EXPECT_EQ(area->includedCount, 0);
}

TEST_F(IndexAreas, InclusionBySearchIsRememberedOnce) {
    ConstSetNodeGeneral* big = set1({"1", "2", "3", "4"});
    auto* I = new IndexArea(elem("i", big));
    auto* J = new IndexArea(elem("j", set1({"2", "4"})));
    auto* K = new IndexArea(elem("k", set1({"2", "5"})));
    // Both tuples of J, 2 and 4, are found in {1, 2, 3, 4}, and the positive answer is kept as one
    // entry.
    EXPECT_TRUE(I->includes(J));
    EXPECT_EQ(I->includedCount, 1);
    EXPECT_NE(I->includedAreas[0], J);  // a copy
    // Saved so that the second question can be shown to poll nothing, which means that J was not
    // iterated again.
    const int polls = stand().polls;
    EXPECT_TRUE(I->includes(J));
    EXPECT_EQ(stand().polls, polls);  // J is not walked again
    EXPECT_EQ(I->includedCount, 1);
    // 5 is not in the larger set. The failed answer adds no entry, so the count stays at 1.
    EXPECT_FALSE(I->includes(K));
    EXPECT_EQ(I->includedCount, 1);
    // Inclusion is one-way: 1 and 3 are missing from J.
    EXPECT_FALSE(J->includes(I));
}

TEST_F(IndexAreas, GroupWiseInclusionNeedsNoWalk) {
    ConstSetNodeGeneral* A = set1({"1", "2"});
    ConstSetNodeGeneral* B = set1({"x", "y", "z"});
    auto* first = new IndexArea(elem("i", A));
    first->addIndexElem(elem("j", B));
    auto* second = new IndexArea(elem("k", A));
    second->addIndexElem(elem("l", B));
    // The index elements differ, so the domains are not the same, yet the groups run over the same
    // sets A and B. That is enough to settle inclusion with no poll and no remembered entry.
    EXPECT_FALSE(first->isSameDomain(second));
    EXPECT_TRUE(first->includes(second));
    EXPECT_EQ(stand().polls, 0);
    EXPECT_EQ(first->includedCount, 0);
}

TEST_F(IndexAreas, OpenAreaFollowsItsOuterElement) {
    ElemNameNode* i = elem("i", set1({"1", "2", "3"}));
    ElemNameNode* o = elem("o", set1({"1", "2", "3"}));
    auto* area = new IndexArea(i);
    // i is an index of the area and o is not, so the result depends on the value o has at the time
    // of the walk.
    TestCond* differs = cond({i, o});
    static ElemNameNode *si, *so;
    si = i;
    so = o;
    differs->test = [] {
        return setalg::elem_text(si->getElemValue()) == setalg::elem_text(so->getElemValue()) ? 0 : 1;
    };
    area->addCond(differs);
    ElemNode* outer[] = {o};
    int cns[] = {o->getlastContNum()};
    area->collectOuterElems(1, outer, cns);
    ASSERT_EQ(area->outerElems.count, 1);
    EXPECT_TRUE(area->isOpen());
    EXPECT_TRUE(area->hasDependentGroup());
    // The density is 1.0 here even though the condition drops one of the three values, unlike the
    // closed area in ConditionFiltersItsGroup.
    EXPECT_DOUBLE_EQ(area->density(), 1.0);
    o->setCurrentValue(ev({"2"}), nullptr, 0);
    EXPECT_EQ(walk(area), "(1) (3)");
    o->setCurrentValue(ev({"3"}), nullptr, 0);
    EXPECT_EQ(walk(area), "(1) (2)");
    // The equivalent constant area follows too: it holds the tuples for o = 3, not those of the
    // earlier walk with o = 2.
    EXPECT_EQ(setalg::set_text(*area->getEquivConstIndexArea()->getConstSet()), "(1) (2)");
}

TEST_F(IndexAreas, IndexOverAGraphsAdjacencyBecomesTheEdgeElement) {
    // j runs over the adjacency set of a graph indexed by i.
    auto* g = new GraphEntity(*setalg::setn({{"1", "a"}, {"2", "b"}}), 0);
    auto* adjacency = new SetGraphNode(g, SetGraphNode::typeAdj);
    ElemNameNode* i = elem("i", set1({"1", "2"}));
    // i is the index of the adjacency set, so i and j together name one arc of the graph, such as
    // (1,a).
    auto* j = new ElemNameNode("j", nullptr, adjacency, i);
    auto* area = new IndexArea(i);
    area->addIndexElem(j);
    // Adding j replaces the separate member by a single pair element. The original i and j stay
    // reachable as its components 0 and 1.
    ElemNameNode* edge = area->member->target->asElemNameNode();
    ASSERT_NE(edge, nullptr);
    EXPECT_STREQ(edge->getName(), "edgeSetElemOfGraph");
    EXPECT_TRUE(edge->isPair());
    EXPECT_EQ(edge->getPairComponent(0), i);
    EXPECT_EQ(edge->getPairComponent(1), j);
    EXPECT_EQ(area->member->cn, edge->getlastContNum());
    // The edge element takes over the serial of i, while the member's cn comes from the edge
    // element itself.
    EXPECT_EQ(edge->getSerial(), i->getSerial());
}

TEST_F(IndexAreas, SearchOnOpenAreaStops) {
    ElemNameNode* i = elem("i", set1({"1", "2"}));
    ElemNameNode* outer = elem("o", set1({"1"}));
    auto* area = new IndexArea(i);
    area->addCond(cond({i, outer}));
    EXPECT_TRUE(area->isOpen());
    // An open area has no fixed set of tuples to offer, so the base set is null and search() stops
    // instead of answering.
    EXPECT_EQ(area->getBaseSet(), nullptr);
    // The middle of the pattern accepts line breaks, so other text may stand between the message
    // number and the sentence.
    EXPECT_STOPS(area->search(ev({"1"}), nullptr, 0),
                 "<<TALVIK 15>>(.|\n)*Impossible\\. IndexArea::search called for open IndexArea\\.");
}

TEST_F(IndexAreas, SearchFindsTuplesAndPositionsTheElements) {
    IndexArea* area = twoByThree();
    // A successful search also moves the elements onto the tuple it found, which the next two
    // checks read back.
    EXPECT_EQ(area->search(ev({"a2", "b3"}), nullptr, 0), 1);
    EXPECT_EQ(setalg::elem_text(i_->getElemValue()), "a2");
    EXPECT_EQ(setalg::elem_text(j_->getElemValue()), "b3");
    EXPECT_EQ(area->search(ev({"a3", "b1"}), nullptr, 0), 0);
}

TEST_F(IndexAreas, ConditionFiltersItsGroup) {
    ElemNameNode* i = elem("i", set1({"1", "2", "3"}));
    auto* area = new IndexArea(i);
    TestCond* c = cond({i});
    static ElemNameNode* seen;
    seen = i;
    c->test = [] { return setalg::elem_text(seen->getElemValue()) != "2" ? 1 : 0; };
    area->addCond(c);
    EXPECT_EQ(walk(area), "(1) (3)");
    EXPECT_EQ(area->countTuples(), 2);
    EXPECT_EQ(setalg::set_text(*area->expand()), "(1) (3)");
    // Two of the three values pass, so the density is 2/3.
    EXPECT_DOUBLE_EQ(area->density(), 2.0 / 3.0);
}

TEST_F(IndexAreas, AddingAContainedConditionKeepsItAndDropsCaches) {
    ElemNameNode* i = elem("i", set1({"1", "2"}));
    auto* area = new IndexArea(i);
    TestCond* c = cond({i});
    area->addCond(c);
    // These two calls fill the expanded set and the group data; otherwise the null checks below
    // would prove nothing.
    area->expand();
    area->countTuples();
    ASSERT_NE(area->expandedSet, nullptr);
    ASSERT_NE(area->groupData, nullptr);
    const int deleted = stand().groupsDeleted;
    // The condition is already contained, so cond keeps the same pointer and no compound is built.
    // The caches are dropped all the same, and the group data is given back exactly once.
    area->addCond(c);
    EXPECT_EQ(area->cond, c);
    EXPECT_EQ(area->expandedSet, nullptr);
    EXPECT_EQ(area->equivCIA, nullptr);
    EXPECT_EQ(area->groupData, nullptr);
    EXPECT_EQ(stand().groupsDeleted, deleted + 1);
}

TEST_F(IndexAreas, ResetGivesBackTheGroupsAndForgetsLists) {
    IndexArea* area = twoByThree();
    area->countTuples();
    area->includes(new IndexArea(elem("x", set1({"a1"}))));
    const int deleted = stand().groupsDeleted;
    EXPECT_EQ(area->reset(), 0);
    EXPECT_EQ(stand().groupsDeleted, deleted + 1);
    EXPECT_EQ(area->groupData, nullptr);
    EXPECT_EQ(area->includedCount, 0);
    EXPECT_EQ(area->outerElems.count, 0);
    // A reset area is still usable: the groups are built again on demand and give 2 * 3 = 6 as
    // before.
    EXPECT_EQ(area->countTuples(), 6);
}

TEST_F(IndexAreas, CopiesShareNoCache) {
    IndexArea* area = twoByThree();
    TestCond* c = cond({i_});
    area->addCond(c);
    area->countTuples();
    IndexArea* copy = area->clone();
    EXPECT_NE(copy->member, area->member);
    // The member is a separate object with equal content, so changing the copy's member leaves the
    // original alone.
    EXPECT_TRUE(copy->member->equals(*area->member));
    EXPECT_NE(copy->cond, area->cond);
    EXPECT_EQ(copy->groupData, nullptr);
    EXPECT_EQ(copy->equivCIA, nullptr);
    EXPECT_FALSE(copy->isSame(area));  // another condition object
    EXPECT_TRUE(area->isSame(area));
}

TEST_F(IndexAreas, OuterElementsAreTheConditionsFreeElementsBoundOutside) {
    ElemNameNode* i = elem("i", set1({"1", "2"}));
    ElemNameNode* o1 = elem("o1", set1({"1"}));
    ElemNameNode* o2 = elem("o2", set1({"1"}));
    ElemNameNode* other = elem("x", set1({"1"}));
    auto* area = new IndexArea(i);
    area->addCond(cond({i, o1, o2}));
    // other is not named by the condition and is passed over, and the second o2 is a repeat. What
    // remains is o2 with 2 and o1 with 3, in the order given.
    ElemNode* given[] = {other, o2, o1, o2};
    int cns[] = {1, 2, 3, 2};
    area->collectOuterElems(4, given, cns);
    ASSERT_EQ(area->outerElems.count, 2);
    EXPECT_EQ(area->outerElems.nodes[0], o2);
    EXPECT_EQ(area->outerElems.cns[0], 2);
    EXPECT_EQ(area->outerElems.nodes[1], o1);
    EXPECT_TRUE(stand().report.empty());

    // An index of the area bound outside is reported as ambiguous.
    ElemNode* bound[] = {i};
    int cn1[] = {1};
    area->collectOuterElems(1, bound, cn1);
    EXPECT_EQ(stand().report, (std::vector<std::string>{"group 2", "i"}));
    // The ambiguous index is reported but not added, and the two elements collected earlier stay.
    EXPECT_EQ(area->outerElems.count, 2);
}

TEST_F(IndexAreas, RelevantConditionsAreAddedLastFirstUnlessTheyShareFreeElements) {
    IndexArea* area = twoByThree();
    ElemNameNode* k = elem("k", set1({"1", "2"}));
    ElemNameNode* m = elem("m", set1({"1", "2"}));
    TestCond* early = cond({i_, k});  // shares i with onI: skipped
    TestCond* onJ = cond({j_});
    TestCond* other = cond({m});  // refers to no index of the area
    TestCond* onI = cond({i_});
    onI->upToDate = 0;  // added as a clone
    AreaCond* list[] = {early, onJ, other, onI};
    // The list is read from its end. onI goes in first, as a clone; other names no index and is
    // skipped; onJ is added; early shares i with onI and is skipped. The existing part goes left,
    // so the clone of onI is on the left and onJ on the right.
    area->addRelevantConds(4, list);
    auto* top = dynamic_cast<CompoundAreaCond*>(area->cond);
    ASSERT_NE(top, nullptr);
    EXPECT_EQ(top->right, onJ);
    auto* first = dynamic_cast<TestCond*>(top->left);
    ASSERT_NE(first, nullptr);
    EXPECT_NE(first, onI);
    // Together with the different address, equal free elements show that the left part is a clone
    // of onI.
    EXPECT_EQ(first->freeElems, onI->freeElems);
}

TEST_F(IndexAreas, PrintShowsMemberConditionAndConstantArea) {
    ElemNameNode* i = elem("i", set1({"1", "2"}));
    auto* area = new IndexArea(i);
    TestCond* c = cond({i});
    c->name = "cond";
    area->addCond(c);
    EXPECT_EQ(capture([&] { area->print(0); }), "IndexArea{i , cond}\n");
    // Builds the constant area, which print(1) then includes in its text.
    area->getEquivConstIndexArea();
    const std::string full = capture([&] { area->print(1); });
    // Finding the text at position 0 makes this a prefix test, so the rest of the constant area's
    // text may vary.
    EXPECT_EQ(full.rfind("IndexArea{i , cond  equivCIA:ConstIndexAreaGeneral(nElem = 2,", 0), 0u);
    IndexArea bare;
    // An area with no member prints a placeholder and, unlike print(0) above, no line break.
    EXPECT_EQ(capture([&] { bare.print(1); }), "IndexArea{<MEMBERISNULL>}");
}

TEST_F(IndexAreas, SharedGlobalAreaIsMadeWithTheConstants) {
    ASSERT_NE(empty_index_area(), nullptr);
    EXPECT_TRUE(empty_index_area()->isGlobal());
}

// ---------------------------------------------------------------- conditions

class SharedConditionOps : public IndexAreaStand {};

TEST_F(SharedConditionOps, AndWithJoinsOnlyWhatIsNotContained) {
    ElemNameNode* i = elem("i", set1({"1"}));
    TestCond* a = cond({i});
    TestCond* b = cond({i});
    // A null argument means there is no existing condition, so the condition itself is the result.
    EXPECT_EQ(a->andWith(nullptr), a);
    EXPECT_EQ(a->andWith(a), a);
    // The argument is the existing condition and the receiver the new one, which decides the sides
    // of the compound.
    AreaCond* ab = b->andWith(a);
    auto* joined = dynamic_cast<CompoundAreaCond*>(ab);
    ASSERT_NE(joined, nullptr);
    EXPECT_EQ(joined->left, a);  // existing left, new right
    EXPECT_EQ(joined->right, b);
    // When one side already contains the other, the containing object comes back as it is, so
    // repeated calls do not nest compounds.
    EXPECT_EQ(b->andWith(ab), ab);  // right part is the new one
    EXPECT_EQ(ab->andWith(a), ab);  // the new one contains the existing one
}

TEST_F(SharedConditionOps, FreeElementsLeaveOutTheBoundOnes) {
    ElemNameNode* i = elem("i", set1({"1"}));
    ElemNameNode* j = elem("j", set1({"1"}));
    ElemNameNode* k = elem("k", set1({"1"}));
    // The second list holds the bound elements, so j is named by c but is not free in it.
    TestCond* c = cond({i, j, k}, {j});
    ElemRefList f;
    c->collectFreeElemNameNodes(&f.count, f.nodes, f.cns);
    ASSERT_EQ(f.count, 2);
    EXPECT_EQ(f.nodes[0], i);
    EXPECT_EQ(f.nodes[1], k);

    TestCond* d = cond({j});
    // Sharing needs the element to be free on both sides, and j is free only in d.
    EXPECT_FALSE(c->sharesFreeElem(d));  // j is bound in c
    EXPECT_TRUE(c->sharesFreeElem(cond({k})));
    EXPECT_TRUE(c->refersToElem(i));
    EXPECT_FALSE(c->refersToElem(j));
    EXPECT_TRUE(c->refersToArc(new ElemArc(k)));
}

TEST_F(SharedConditionOps, ReportUnmatchedListsOnlyMissingFreeElements) {
    ElemNameNode* i = elem("i", set1({"1"}));
    ElemNameNode* k = elem("k", set1({"1"}));
    TestCond* c = cond({i, k});
    ElemNode* all[] = {k, i};
    int cns[] = {1, 1};
    EXPECT_EQ(c->reportUnmatched(2, all, cns), 0);
    EXPECT_TRUE(stand().report.empty());
    // A length of 1 offers k alone, so i is missing. The call returns 1 and writes a heading entry
    // followed by the name.
    EXPECT_EQ(c->reportUnmatched(1, all, cns), 1);
    EXPECT_EQ(stand().report, (std::vector<std::string>{"group 1", "i"}));
}

TEST_F(SharedConditionOps, EvalIsolatedRunsThreadsAndRestoresQuoting) {
    TestCond* c = cond({});
    c->answer = 1;
    const int before = Value::textQuoting();
    static int quotingSeen;
    // Neither -1 nor any leftover can pass for the expected 0, so the check fails if the predicate
    // is never run.
    quotingSeen = -1;
    c->test = [] {
        quotingSeen = Value::textQuoting();
        return 1;
    };
    EXPECT_EQ(c->evalIsolated(), 1);
    // Quoting is off while the condition is evaluated and has its earlier setting again
    // afterwards.
    EXPECT_EQ(quotingSeen, 0);
    EXPECT_EQ(Value::textQuoting(), before);
    EXPECT_EQ(stand().setThreadCalls, 2);
}

TEST_F(SharedConditionOps, DefaultExpandIsNotValid) {
    TestCond* c = cond({});
    // The qualified call bypasses virtual dispatch, so the base version runs whatever TestCond
    // defines. The pattern has to match the message letter for letter.
    EXPECT_STOPS(c->AreaCond::expand(0, nullptr, nullptr), "AreaCond::expnad\\(\\) is not valid\\.");
}

}  // namespace

namespace {

// The equation area's tuples: one node per tuple, in iterator order, found
// by value; tuples with an equal component share that component's node.
TEST_F(IndexAreas, EquationAreaTuplesShareTheirComponentNodes) {
    IndexArea* area = twoByThree();
    auto* eq = new CPEquationIndexArea(area);
    ConstSetNodeGeneral* t = eq->tuples();
    ASSERT_NE(t, nullptr);
    ASSERT_EQ(t->getnElem(), 6);
    IndexAreaIterator it(area);
    ElemValue v;
    int k = 0;
    for (it.first(v); v.nDim > 0; it.next(v), ++k) {
        // The lookup goes by value, and the position found must equal the tuple's place in the
        // iterator's order.
        EXPECT_EQ(t->getElemPos(v), k);
        EXPECT_TRUE(ElemValueEqual(t->getElem(k)->getElemValue(), v)) << k;
    }
    EXPECT_EQ(k, 6);
    // The first group runs fastest: (a1 b1) (a2 b1) (a1 b2) ...
    EXPECT_EQ(t->getElem(0)->getComponent(0), t->getElem(2)->getComponent(0));
    // Tuples 0, 1 and 2 are (a1,b1), (a2,b1) and (a1,b2). So 0 and 1 share the node of b1, while
    // their first components differ, as do the second components of 0 and 2.
    EXPECT_EQ(t->getElem(0)->getComponent(1), t->getElem(1)->getComponent(1));
    EXPECT_NE(t->getElem(0)->getComponent(0), t->getElem(1)->getComponent(0));
    EXPECT_NE(t->getElem(0)->getComponent(1), t->getElem(2)->getComponent(1));
}

}  // namespace
