// Constant index areas: constructors, positioning, filters, materialisation,
// lookups, order, tuples appended later, the adjacency area and the dumps;
// and the joint expansion of index elements into an area.
#include "index_area_doubles.h"

namespace areas {
namespace {

class ConstAreas : public IndexAreas {
protected:
    // i over {1,2} and j over {a,b}, i made first.
    void SetUp() override {
        // The joint expansion sorts its nodes by order of creation, so making i before j puts i at
        // the outer level in the tests below.
        IndexAreas::SetUp();
        I = set1({"1", "2"});
        J = set1({"a", "b"});
        i = new FakeElem("i", I);
        j = new FakeElem("j", J);
    }
    ConstSetNodeGeneral* I = nullptr;
    ConstSetNodeGeneral* J = nullptr;
    FakeElem* i = nullptr;
    FakeElem* j = nullptr;

    // The tuples of an area by walking it with getElem.
    static std::string walked(ConstIndexArea* a) {
        // Besides returning the tuple, getElem moves the base elements to it, so a walk leaves
        // them at the last tuple.
        std::string r;
        for (int t = 0; t < a->getnElem(); ++t) r += (t ? " (" : "(") + elem_text(a->getElem(t)) + ")";
        return r;
    }
};

TEST_F(ConstAreas, ScalarAreaHasOneEmptyTuple) {
    // An area over no index still has one tuple, of dimension 0, so a loop over it runs once. A
    // position past the end gives an empty value, and a negative one gives no node.
    ConstIndexAreaGeneral scalar(new ConstSetNodeGeneral());
    EXPECT_EQ(scalar.getnElem(), 1);
    EXPECT_EQ(scalar.getElem(0).nDim, 0);
    EXPECT_EQ(scalar.getElem(1).nDim, 0);
    EXPECT_EQ(scalar.getElemNode(-1), nullptr);

    ElemRefList none, outer;
    ConstIndexArea* joint = expandElementsJointly(none, nullptr, outer, nullptr);
    EXPECT_EQ(joint->getnElem(), 1);
    EXPECT_EQ(joint->getElem(0).nDim, 0);
}

TEST_F(ConstAreas, ProductListsTuplesInLexicographicOrderAndPositions) {
    ElemRefList nodes, outer;
    nodes.append(j, 0);  // out of creation order on purpose
    nodes.append(i, 0);
    ElemEntityNode ij(theOps.dprodElem, i, j);
    // The last argument says how each stored tuple is composed from the elements, here as the pair
    // (i,j).
    ConstIndexArea* a = expandElementsJointly(nodes, nullptr, outer, &ij);
    EXPECT_EQ(nodes.nodes[0], i);
    EXPECT_EQ(a->getnElem(), 4);
    EXPECT_EQ(tuples_of(a), "(1,a) (1,b) (2,a) (2,b)");
    EXPECT_EQ(walked(a), "(1,a) (1,b) (2,a) (2,b)");
    EXPECT_EQ(elem_text(a->getElem(2)), "2,a");
    EXPECT_EQ(i->valueText(), "2");
    EXPECT_EQ(i->valueSet, I);
    EXPECT_EQ(i->valuePos, 1);
    EXPECT_EQ(j->valueText(), "a");
    EXPECT_EQ(j->valueSet, J);
    EXPECT_EQ(j->valuePos, 0);
    EXPECT_EQ(a->getDim(), 2);
    int count = 0;
    Block<ElemNode*> bases;
    a->getBaseElems(count, bases);
    ASSERT_EQ(count, 2);
    EXPECT_EQ(bases[0], i);
    EXPECT_EQ(bases[1], j);
    EXPECT_EQ(a->asGeneral()->bases[1]->multiple, nullptr);  // one domain set for j throughout
}

TEST_F(ConstAreas, ConditionDropsValuesBeforeDeeperLevelsAreBuilt) {
    std::vector<std::string> iWhenJWalked;
    // Records the value of i whenever the domain of j is asked for. A single entry "2" at the end
    // shows that i = 1 was dropped before the level of j was built.
    j->domainFn = [&] {
        iWhenJWalked.push_back(i->valueText());
        return static_cast<ConstSetNode*>(J);
    };
    // The final false means that the condition offers no generator, so it can only act as a
    // filter.
    InSetCond cond("i in T", {i}, set1({"2"}), false);
    ElemRefList nodes, outer;
    nodes.append(i, 0);
    nodes.append(j, 0);
    ElemEntityNode ij(theOps.dprodElem, i, j);
    ConstIndexArea* a = expandElementsJointly(nodes, &cond, outer, &ij);
    EXPECT_EQ(tuples_of(a), "(2,a) (2,b)");
    EXPECT_EQ(iWhenJWalked, std::vector<std::string>{"2"});
    EXPECT_EQ(cond.marked, 1);
}

TEST_F(ConstAreas, DependentDomainsGivePerTupleSets) {
    ConstSetNodeGeneral* J1 = set1({"a"});
    ConstSetNodeGeneral* J2 = set1({"b", "c"});
    // The domain of j follows the current value of i, so i must be placed before this is asked.
    j->domainFn = [&] { return static_cast<ConstSetNode*>(i->valueText() == "1" ? J1 : J2); };
    ElemRefList nodes, outer;
    nodes.append(i, 0);
    nodes.append(j, 0);
    ElemEntityNode ij(theOps.dprodElem, i, j);
    ConstIndexArea* a = expandElementsJointly(nodes, nullptr, outer, &ij);
    EXPECT_EQ(tuples_of(a), "(1,a) (2,b) (2,c)");
    const BaseData* jc = a->asGeneral()->bases[1];
    // When the domain changes from tuple to tuple, a set and an offset are kept for each one.
    // Tuple 2 is (2,c): its set is J2 and c has offset 1 there.
    ASSERT_NE(jc->multiple, nullptr);
    EXPECT_EQ(jc->setAt(0), J1);
    EXPECT_EQ(jc->setAt(2), J2);
    EXPECT_EQ(jc->offsetAt(2), 1);
    a->getElem(2);
    EXPECT_EQ(j->valueSet, J2);
    EXPECT_EQ(j->valuePos, 1);
}

TEST_F(ConstAreas, GeneratorCoveringEveryNodeListsTheTuples) {
    // (i,j) in S lists the tuples itself; the condition is used up.
    ConstSetNodeGeneral* S = setn({{"2", "b"}, {"1", "a"}, {"7", "a"}});
    InSetCond cond("(i,j) in S", {i, j}, S);
    ElemRefList nodes, outer;
    nodes.append(i, 0);
    nodes.append(j, 0);
    ElemEntityNode ij(theOps.dprodElem, i, j);
    ConstIndexArea* a = expandElementsJointly(nodes, &cond, outer, &ij);
    // The tuples keep the order of S and are not sorted; (7,a) is left out because 7 is not in I.
    EXPECT_EQ(tuples_of(a), "(2,b) (1,a)");
    // Unmarked and not evaluated once: the listing alone stood in for the condition.
    EXPECT_EQ(cond.marked, 0);
    EXPECT_EQ(cond.evals, 0);

    // A generator over part of the nodes: the product, then the filter.
    InSetCond onI("i in T", {i}, set1({"1"}));
    ElemRefList both;
    both.append(i, 0);
    both.append(j, 0);
    ConstIndexArea* b = expandElementsJointly(both, &onI, outer, &ij);
    // The generator fixes i only, so j still runs over its whole domain.
    EXPECT_EQ(tuples_of(b), "(1,a) (1,b)");
    EXPECT_EQ(onI.marked, 1);
}

TEST_F(ConstAreas, DecompositionKeepsTheTuplesInsideTheDomains) {
    ConstSetNodeGeneral* S = setn({{"1", "a"}, {"3", "b"}, {"2", "c"}, {"2", "b"}});
    ElemNode* nodes[] = {i, j};
    int cns[] = {0, 0};
    ConstIndexAreaGeneral a(S, 2, nodes, cns);
    // Each tuple is split into its components, and both must be found in their domains: (3,b)
    // fails on 3 and (2,c) on c, which leaves two.
    EXPECT_EQ(a.getnElem(), 2);
    ElemEntityNode ij(theOps.dprodElem, i, j);
    a.materialize(&ij);
    EXPECT_EQ(tuples_of(&a), "(1,a) (2,b)");
    a.getElem(1);
    EXPECT_EQ(i->valuePos, 1);
    EXPECT_EQ(j->valuePos, 1);
}

TEST_F(ConstAreas, LocateAndSearch) {
    ConstIndexAreaGeneral a(0, i, nullptr);
    put(i, setalg::ev({"1"}), I);
    // A miss makes locate return 0, which is also a valid position, and leaves the element where
    // it stood. Use search, which returns -1, where a miss must be told apart from the first
    // tuple.
    EXPECT_EQ(a.locate(setalg::ev({"5"}), nullptr, 0), 0);
    EXPECT_EQ(i->valueText(), "1");
    EXPECT_EQ(a.search(setalg::ev({"5"}), nullptr, 0), -1);
    EXPECT_EQ(a.locate(setalg::ev({"2"}), nullptr, 0), 1);
    EXPECT_EQ(i->valueText(), "2");
    EXPECT_EQ(a.search(setalg::ev({"2"}), nullptr, 0), 1);
    // A position into the area's own set is taken without a lookup.
    EXPECT_EQ(a.search(setalg::ev({"5"}), I, 0), 0);

    // After a filter the set positions map to the kept tuples.
    InSetCond only2("i in {2}", {i}, set1({"2"}));
    a.filter(&only2, 0);
    EXPECT_EQ(a.getnElem(), 1);
    EXPECT_EQ(a.search(setalg::ev({"1"}), nullptr, 0), -1);
    EXPECT_EQ(a.search(setalg::ev({"2"}), nullptr, 0), 0);
    // With the set given, the number is a position in I: position 1 holds 2, which is now tuple 0
    // of the filtered area.
    EXPECT_EQ(a.search(setalg::ev({"2"}), I, 1), 0);
    EXPECT_EQ(elem_text(a.getElem(0)), "2");
    EXPECT_EQ(elem_text(a.getElemNode(0)->getElemValue()), "2");
    EXPECT_EQ(a.getBaseSet(), I);
}

TEST_F(ConstAreas, SetOrderWritesOnlyTheAreasTuples) {
    // Five set elements (one value twice), two kept.
    ConstSetNodeGeneral* S = set1({"5", "3", "1", "3", "2"});
    FakeElem k("k", S);
    ConstIndexAreaGeneral a(0, &k, nullptr);
    Block<int> full;
    a.setOrder(full);
    EXPECT_EQ(full.capacity, 6);
    // Capacity is one slot per tuple plus one for the closing -1. The values 1, 2, 3, 5 stand at
    // 2, 4, 1, 0; the second 3 is skipped, so the -1 comes one slot early and the sixth slot is
    // not read.
    std::vector<int> got(full.data, full.data + 5);
    EXPECT_EQ(got, (std::vector<int>{2, 4, 1, 0, -1}));

    // Keep 2 of the 5: the list is sized for the area's tuples, not the set.
    InSetCond keep("k in {5,2}", {&k}, set1({"5", "2"}));
    a.filter(&keep, 0);
    ASSERT_EQ(a.getnElem(), 2);  // 5, 2
    Block<int> order(a.getnElem() + 1);
    a.setOrder(order);
    ASSERT_EQ(order.capacity, 3);
    EXPECT_EQ(order[0], 1);  // value 2
    EXPECT_EQ(order[1], 0);  // value 5
    EXPECT_EQ(order[2], -1);

    // As in the set's own order, a repeated value is listed at its first
    // occurrence only.
    ConstIndexAreaGeneral b(0, &k, nullptr);
    InSetCond threes("k in {3}", {&k}, set1({"3"}));
    b.filter(&threes, 0);
    // The filter keeps both occurrences of 3 as tuples, but the order lists only the first, so it
    // can be shorter than the area.
    ASSERT_EQ(b.getnElem(), 2);
    Block<int> order2;
    b.setOrder(order2);
    ASSERT_EQ(order2.capacity, 3);
    EXPECT_EQ(order2[0], 0);
    EXPECT_EQ(order2[1], -1);
}

TEST_F(ConstAreas, SnapshotFiltersStartFromTheFullList) {
    ConstSetNodeGeneral* K = set1({"1", "2", "3", "4"});
    FakeElem k("k", K);
    ConstIndexAreaGeneral a(0, &k, nullptr);
    // Taken before filtering, the snapshot lets each filter start again from all four values.
    // Applying high to what low had left would give nothing.
    a.takeSnapshot();
    EXPECT_EQ(a.hasSnapshot(), 1);
    InSetCond low("low", {&k}, set1({"1", "2"})), high("high", {&k}, set1({"3", "4"}));
    a.filter(&low, 0);
    EXPECT_EQ(tuples_of(&a), "(1) (2)");
    a.filter(&high, 0);
    EXPECT_EQ(tuples_of(&a), "(3) (4)");
    EXPECT_EQ(a.search(setalg::ev({"4"}), nullptr, 0), 1);
    // The same alternation in mode 1, where materialize makes the tuple set after each filter.
    a.filter(&low, 1);
    a.materialize(&k);
    EXPECT_EQ(tuples_of(&a), "(1) (2)");
    a.filter(&high, 1);
    a.materialize(&k);
    EXPECT_EQ(tuples_of(&a), "(3) (4)");
}

TEST_F(ConstAreas, ModeOneFilterWithoutMaterializeGivesTheKeptTuples) {
    ConstIndexAreaGeneral single(setn({{"x"}}));
    FixedCond no(0);
    single.filter(&no, 1);
    EXPECT_EQ(single.getnElem(), 0);
    // The count and the set must agree even though materialize was not called after the mode 1
    // filter.
    EXPECT_EQ(single.getConstSet()->getnElem(), 0);

    ConstIndexAreaGeneral a(0, i, nullptr);
    InSetCond only2("i in {2}", {i}, set1({"2"}));
    a.filter(&only2, 1);
    EXPECT_EQ(tuples_of(&a), "(2)");
    EXPECT_EQ(a.search(setalg::ev({"1"}), nullptr, 0), -1);
    // The declared domain set is never appended to.
    ElemEntityNode twice(theOps.dprodElem, i, i);
    a.materialize(&twice);
    EXPECT_EQ(I->nElem, 2);
    EXPECT_EQ(tuples_of(&a), "(2,2)");
}

TEST_F(ConstAreas, TuplesAppendedLater) {
    ConstIndexAreaGeneral src(0, i, nullptr);
    ElemNode* bases[] = {i};
    ConstIndexAreaGeneral a(1, bases);
    EXPECT_EQ(a.getnElem(), 0);
    // The first argument is the tuple's position in src, from which the base element's place is
    // taken: 2 stands at 1 and 1 at 0. Tuples keep the order in which they were appended.
    a.appendTuple(1, &src, setalg::ev({"2"}));
    a.appendTuple(0, &src, setalg::ev({"1"}));
    EXPECT_EQ(tuples_of(&a), "(2) (1)");
    a.getElem(1);
    EXPECT_EQ(i->valueText(), "1");
    EXPECT_EQ(i->valuePos, 0);
    // An element added afterwards gets the area's own tuple set as its domain, so at tuple 0 it
    // takes the value 2.
    a.addBaseElem(j);
    EXPECT_EQ(a.nBase, 2);
    EXPECT_EQ(a.bases[1]->single, a.getBaseSet());
    a.getElem(0);
    EXPECT_EQ(j->valueText(), "2");
}

TEST_F(ConstAreas, ReferenceArea) {
    ConstSetNodeGeneral* R = set1({"a", "b", "c"});
    ConstSetNodeGeneral* c = set1({"c", "a"});
    ConstSetNodeGeneral* base = set1({"x", "y", "z"});
    ConstSetNodeGeneral* d = set1({"z", "x"});
    FakeElem e("e", base);
    SetArc A(R, nullptr), B(base, nullptr);
    int f1 = 1, f2 = 1;
    // The sets c and d are paired by position: c goes with z and a with x. Locating a therefore
    // gives tuple 1 and puts e at x, with base, not d, as its value set.
    ConstIndexAreaGeneral a(&e, &A, c, &f1, &B, d, &f2, nullptr);
    EXPECT_EQ(f1, 1);
    EXPECT_EQ(f2, 1);
    EXPECT_EQ(a.getnElem(), 2);
    EXPECT_EQ(a.getBaseSet(), R);
    EXPECT_EQ(tuples_of(&a), "(c) (a)");
    EXPECT_EQ(a.locate(setalg::ev({"a"}), nullptr, 0), 1);
    EXPECT_EQ(e.valueText(), "x");
    EXPECT_EQ(e.valueSet, base);
    // The value b is in the base set R but not among the area's tuples, so it is not found.
    EXPECT_EQ(a.search(setalg::ev({"b"}), nullptr, 0), -1);

    // Arcs that depend on an element: the given sets, flags cleared.
    FakeElem ix("ix", R);
    SetArc indexed(R, &ix);
    // The flags go in as 1 and are cleared here, because an arc that varies with an element has no
    // fixed set to hold positions in.
    ConstIndexAreaGeneral b(&e, &indexed, c, &f1, &indexed, d, &f2, nullptr);
    EXPECT_EQ(f1, 0);
    EXPECT_EQ(f2, 0);
    EXPECT_EQ(b.getBaseSet(), c);
    EXPECT_EQ(b.bases[0]->single, d);

    Block<int> list;
    // Every value of the smaller set needs a position in the larger one; q has none in R, so the
    // call stops.
    EXPECT_STOPS(ConstIndexAreaGeneral::setReferenceIndex(R, list, set1({"a", "q"})),
                 setalg::lit("setReferenceIndex: Impossible. s is not included by sOrg.\n"));
}

TEST_F(ConstAreas, GraphAdjacencyArea) {
    ConstSetNodeGeneral* nodes = set1({"1", "2", "3"});
    auto* declared = new GraphEntity(nullptr, nodes, nodes, 0);
    GraphEntity* g = GraphEntity::expand(declared, setn({{"1", "2"}, {"1", "3"}}), 0);
    FakeElem node("node", nodes), nb("nb", nodes);
    // The area lists the neighbours of the node's current value, so the node is placed at 1 first.
    put(&node, setalg::ev({"1"}));
    ConstIndexAreaGraphAdj a(&node, &nb, g);
    EXPECT_EQ(a.getnElem(), 2);
    // Neighbours come in the reverse of the order in which the edges were given: 3, then 2. Taking
    // one also moves the edge element, here to (1,3).
    EXPECT_EQ(elem_text(a.getElem(0)), "3");
    EXPECT_EQ(nb.valueText(), "3");
    EXPECT_EQ(nb.valueSet, g->expandedM);
    EXPECT_EQ(fake(g->edgeElem)->valueText(), "1,3");
    EXPECT_EQ(a.getElem(2).nDim, 0);
    EXPECT_EQ(a.search(setalg::ev({"2"}), nullptr, 0), 1);
    EXPECT_EQ(nb.valueText(), "2");
    // As in the general area, a miss returns 0 and leaves nb at 2, although 2 is tuple 1.
    EXPECT_EQ(a.locate(setalg::ev({"9"}), nullptr, 0), 0);
    EXPECT_EQ(nb.valueText(), "2");
    EXPECT_EQ(tuples_of(&a), "(3) (2)");
    EXPECT_EQ(a.asGeneral(), nullptr);
    EXPECT_EQ(a.isSameBase(&a), 0);
    Block<int> order;
    EXPECT_STOPS(a.setOrder(order), setalg::lit("ConstIndexAreaGraphAdj::setOrder should not be called.\n"));
}

TEST_F(ConstAreas, GeneralAreaDump) {
    ConstIndexAreaGeneral a(0, i, nullptr);
    InSetCond only2("i in {2}", {i}, set1({"2"}));
    a.filter(&only2, 0);
    const std::string out = capture([&] { a.print(0); });
    // The two lists map positions both ways: tuple 0 is element 1 of the set, while set element 0
    // has no tuple (-1) and element 1 is tuple 0. An unfiltered area needs no such lists and
    // prints none.
    EXPECT_THAT(out, testing::MatchesRegex("ConstIndexAreaGeneral\\(nElem = 1, nBase = 1\\)\\{\n"
                                           "set:AttributedSet\\(add=0x[0-9a-f]+, nElem = 1\\)\\{\n"
                                           "set:\\{1 2\\}\n"
                                           "\\*thisOfsToSetOfs:1 \n"
                                           "\\*setOfsToThisOfs:-1 0 \n"
                                           "\n\\}\n"
                                           "bases:BaseData\\(nElem = 1, BaseElem = i\\)\\{\n"
                                           "BaseSet\\(Single\\)<0x[0-9a-f]+>:\\{1 2\\}\n"
                                           "BaseElemOffset:1 \n"
                                           "\\}\n"));
    ConstIndexAreaGeneral plain(0, i, nullptr);
    EXPECT_THAT(capture([&] { plain.print(0); }), testing::HasSubstr("BaseElemOffset:Omitted\n}\n"));
    EXPECT_THAT(capture([&] { plain.print(0); }), testing::Not(testing::HasSubstr("thisOfsToSetOfs")));
}

TEST_F(ConstAreas, SameBase) {
    ConstIndexAreaGeneral a(0, i, nullptr), b(0, i, nullptr), c(0, j, nullptr);
    // Two separate areas over the same element count as the same base until one is filtered; after
    // that equal positions no longer mean equal tuples.
    EXPECT_EQ(a.isSameBase(&b), 1);
    EXPECT_EQ(a.isSameBase(&c), 0);
    InSetCond only2("i in {2}", {i}, set1({"2"}));
    a.filter(&only2, 0);
    EXPECT_EQ(a.isSameBase(&b), 0);
}

}  // namespace
}  // namespace areas
