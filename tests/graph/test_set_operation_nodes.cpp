// Set operation nodes and set arcs: dimensions, the operand check, the
// auto-assignment through products and intersections, equality, and the
// operand list of entity nodes.
#include "declared_set_support.h"

namespace dset {
namespace {

using SetOperationNodes = DeclaredSets;

// Checks the nodes that apply a set operator to operand sets, built from the operator singletons
// in theOps and operands made by the fixture's helpers. Each operand is held through an arc that
// remembers a definition number, and much of the behaviour follows from that: equality compares
// arcs, freshness compares their numbers with the latest definitions, and refresh moves them on.
// Dimension and auto-assignment depend on the operator instead. Tests that reassign an operand do
// so after building the node, since the order of the two decides which definition the node sees.
TEST_F(SetOperationNodes, ProductDimensionIsTheSumAndOtherOperatorsTakeTheFirst) {
    SetNameNode* a = plain("A", 1);
    SetNameNode* b = plain("B", 2);
    SetNameNode* c = plain("C", 2);
    EXPECT_EQ(SetEntityNode(theOps.dprodSet, a, nullptr, b, nullptr).getDim(), 3);
    EXPECT_EQ(SetEntityNode(theOps.diffSet, b, nullptr, c, nullptr).getDim(), 2);
    // The projection keeps components from 1 up to but not including 2, so a two-dimensional
    // operand leaves 2 - 1 = 1.
    EXPECT_EQ(SetEntityNode(new DimextEFSet(1, 2), b, nullptr).getDim(), 1);
}

TEST_F(SetOperationNodes, OperandsOfDifferentDimensionStopAUnion) {
    SetNameNode* a = plain("A", 1);
    SetNameNode* b = plain("B", 2);
    // The check belongs to the constructor: building the node is enough to stop, with no getDim or
    // eval call.
    EXPECT_STOPS(
        {
            set_message_language(MessageLanguage::Japanese);
            new SetEntityNode(theOps.unionSet, a, nullptr, b, nullptr);
        },
        setalg::lit("<<TALVIK 91>> 異なる次元の要素を持つ集合の間に演算が行なわれました.\n"));
}

TEST_F(SetOperationNodes, OperandOfUnknownDimensionNeverMismatches) {
    SetNameNode* b = plain("B", 2);
    // A constant set without elements has no dimension to report; the nodes show this as -1.
    auto* unknown = new ConstSetNodeGeneral();
    auto* u = new SetEntityNode(theOps.unionSet, unknown, nullptr, b, nullptr);
    EXPECT_EQ(u->getDim(), -1);
    auto* v = new SetEntityNode(theOps.unionSet, b, nullptr, unknown, nullptr);
    EXPECT_EQ(v->getDim(), 2);
    // An unknown operand makes the whole product unknown. Adding blindly would give 2 + (-1) = 1,
    // a plausible but false dimension.
    EXPECT_EQ(SetEntityNode(theOps.dprodSet, b, nullptr, unknown, nullptr).getDim(), -1);
}

TEST_F(SetOperationNodes, AutoAssignThroughProductAndIntersection) {
    SetNameNode* a = plain("A", 1);
    SetNameNode* b = plain("B", 2);
    SetNameNode* a2 = plain("A2", 1);
    AutoAssignList prod;
    // The second argument is the position of the first component. A takes position 4, and B starts
    // at 4 + 1 = 5 because A has one dimension.
    SetEntityNode(theOps.dprodSet, a, nullptr, b, nullptr).autoAssign(nullptr, 4, prod);
    ASSERT_EQ(prod.count, 2);
    EXPECT_EQ(prod.sets[0], a);
    EXPECT_EQ(prod.positions[0], 4);
    EXPECT_EQ(prod.sets[1], b);
    EXPECT_EQ(prod.positions[1], 5);
    AutoAssignList inter;
    // Both operands of an intersection constrain the same components, so both are recorded at
    // position 4.
    SetEntityNode(theOps.intersectionSet, a, nullptr, a2, nullptr).autoAssign(nullptr, 4, inter);
    ASSERT_EQ(inter.count, 2);
    EXPECT_EQ(inter.positions[0], 4);
    EXPECT_EQ(inter.positions[1], 4);
}

// A member of a union may lie in only one operand, so the request cannot be handed down to them.
// The union itself is recorded, with a message and without stopping.
TEST_F(SetOperationNodes, AutoAssignThroughAUnionWarnsAndRecordsTheNode) {
    set_message_language(MessageLanguage::Japanese);
    SetNameNode* a = plain("A", 1);
    SetNameNode* a2 = plain("A2", 1);
    auto* u = new SetEntityNode(theOps.unionSet, a, nullptr, a2, nullptr);
    AutoAssignList list;
    const std::string out = capture([&] { u->autoAssign(nullptr, 2, list); });
    EXPECT_NE(out.find("<<TALVIK 92>>"), std::string::npos) << out;
    ASSERT_EQ(list.count, 1);
    EXPECT_EQ(list.sets[0], u);
    EXPECT_EQ(list.positions[0], 2);
}

TEST_F(SetOperationNodes, EqualityNeedsTheSameOperatorKindAndArcs) {
    SetNameNode* a = plain("A", 1);
    SetNameNode* b = plain("B", 1);
    SetEntityNode u1(theOps.unionSet, a, nullptr, b, nullptr);
    SetEntityNode u2(theOps.unionSet, a, nullptr, b, nullptr);
    SetEntityNode d(theOps.diffSet, a, nullptr, b, nullptr);
    EXPECT_TRUE(u1.equals(&u2));
    EXPECT_FALSE(u1.equals(&d));
    EXPECT_FALSE(u1.equals(a));
    EXPECT_FALSE(a->equals(&u1));
    EXPECT_TRUE(a->equals(a));
    // An arc keeps the definition number current when its node was built, so u1 still refers to
    // the earlier b and the node built next to the new one.
    b->assign(static_cast<ConstIndexArea*>(nullptr), set1({"x"}), nullptr);
    SetEntityNode later(theOps.unionSet, a, nullptr, b, nullptr);
    EXPECT_FALSE(u1.equals(&later));  // another definition of b
}

TEST_F(SetOperationNodes, UpToDateWhileEveryOperandIsLatest) {
    SetNameNode* a = valued("A", {"a"});
    SetNameNode* b = valued("B", {"b"});
    SetEntityNode u(theOps.unionSet, a, nullptr, b, nullptr);
    EXPECT_TRUE(u.isUpToDate(0));
    b->assign(static_cast<ConstIndexArea*>(nullptr), set1({"c"}), nullptr);
    EXPECT_FALSE(u.isUpToDate(0));
    // A stale node still evaluates, with the definitions its arcs hold: (b) appears until refresh
    // moves the arc to the definition holding (c).
    EXPECT_EQ(set_text(*u.eval(nullptr, 0, 1, nullptr)->evalConst()), "(a) (b)");
    u.refresh();
    EXPECT_TRUE(u.isUpToDate(0));
    EXPECT_EQ(set_text(*u.eval(nullptr, 0, 1, nullptr)->evalConst()), "(a) (c)");
}

TEST_F(SetOperationNodes, OperandListPrintsAndRejectsBadIndices) {
    SetNameNode* a = plain("A", 1);
    SetNameNode* b = plain("B", 1);
    SetEntityNode u(theOps.unionSet, a, nullptr, b, nullptr);
    EXPECT_EQ(capture([&] { u.describe(1, 0); }), "Union(A,B)");
    EXPECT_EQ(u.operands.getContArc(1)->cn, 0);
    for (int bad : {2, -1}) {
        // Starting from a non-null pointer proves that null was returned and not merely left in
        // place. With two arcs, 2 is the first index past the end.
        Arc* got = reinterpret_cast<Arc*>(1);
        const std::string out = capture([&] { got = u.operands.getContArc(bad); });
        EXPECT_EQ(got, nullptr);
        EXPECT_EQ(out, "Entity::getContArc(i) : i is invalid argument.\n");
    }
    // Copying an operand list makes new arcs: the addresses differ while the contents compare
    // equal.
    Entity copy(u.operands);
    ASSERT_EQ(copy.count, 2);
    EXPECT_NE(copy.arcs[0], u.operands.arcs[0]);
    EXPECT_TRUE(static_cast<SetArc*>(copy.arcs[1])->equals(*static_cast<SetArc*>(u.operands.arcs[1])));
}

TEST_F(SetOperationNodes, ArcDependenciesLeaveOutBoundElements) {
    SetNameNode* I = valued("I", {"1", "2"});
    ElemNameNode* i = elem("i", I);
    SetNameNode* s = indexed("S", i);
    auto* arc = new SetArc(s, i);
    ElemRefList deps;
    arc->collectDependencies(deps);
    ASSERT_EQ(deps.count, 1);
    EXPECT_EQ(deps.nodes[0], i);
    // With no elements given, i is unbound: the check returns 1 and the second report entry names
    // it. Once i is listed with its latest definition number, the check returns 0.
    ElemRefList given;
    EXPECT_EQ(arc->checkIndexElements(given), 1);
    ASSERT_EQ(iatest::stand().report.size(), 2u);
    EXPECT_EQ(iatest::stand().report[1], "i");
    given.append(i, i->getlastContNum());
    EXPECT_EQ(arc->checkIndexElements(given), 0);
}

}  // namespace
}  // namespace dset
