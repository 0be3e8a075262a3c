// Compound conditions: evaluation, the generator choice under And, printing
// and the stops of expand.
#include "index_area_doubles.h"

namespace areas {
namespace {

class CompoundConds : public IndexAreas {};

TEST_F(CompoundConds, AndChoosesTheGeneratorListingMoreIndexNodes) {
    ConstSetNodeGeneral* s = set1({"1"});
    FakeElem i("i"), j("j"), k("k");
    struct Case {
        int leftNodes, rightNodes, rightPreferred;
        const char* winner;
    } cases[] = {
        {1, 2, 0, "right"},  // more nodes on the right
        {2, 1, 0, "left"},   // more on the left
        {1, 1, 0, "left"},   // a tie goes left
        {1, 1, 1, "right"},  // unless the right one is preferred
    };
    for (const Case& c : cases) {
        // A side that needs two nodes gets k as its second one, so the counts can differ while i
        // stays on the left and j on the right.
        std::vector<FakeElem*> ln = c.leftNodes == 1 ? std::vector<FakeElem*>{&i} : std::vector<FakeElem*>{&i, &k};
        std::vector<FakeElem*> rn = c.rightNodes == 1 ? std::vector<FakeElem*>{&j} : std::vector<FakeElem*>{&j, &k};
        // Both conditions use the same set, so the choice can rest only on the number of nodes,
        // the preferred flag and the side.
        InSetCond left("left", ln, s), right("right", rn, s);
        right.preferred = c.rightPreferred;
        CompoundAreaCond both(theOps.andOp, &left, &right);
        int count = 0;
        Block<ElemNode*> nodes;
        Block<int> cns;
        AreaCond* g = both.generatorPart(&count, nodes, cns);
        ASSERT_NE(g, nullptr);
        EXPECT_EQ(static_cast<InSetCond*>(g)->name, c.winner) << c.leftNodes << c.rightNodes << c.rightPreferred;
        // The cast holds because both operands are InSetCond. The listed nodes must be the
        // winner's own, in its order, with nothing left over from the losing side.
        const auto& won = static_cast<InSetCond*>(g)->elems;
        ASSERT_EQ(count, static_cast<int>(won.size()));
        for (int n = 0; n < count; ++n) EXPECT_EQ(nodes[n], won[n]);
    }

    // One side without a generator: the other side's.
    InSetCond gen("gen", {&i}, s), plain("plain", {&j}, s, false);
    int count = 0;
    Block<ElemNode*> nodes;
    Block<int> cns;
    // Both arrangements are tried because a tie goes left: a left operand that offers no generator
    // must not win by its place.
    CompoundAreaCond a(theOps.andOp, &plain, &gen);
    EXPECT_EQ(a.generatorPart(&count, nodes, cns), &gen);
    count = 0;
    CompoundAreaCond b(theOps.andOp, &gen, &plain);
    EXPECT_EQ(b.generatorPart(&count, nodes, cns), &gen);

    // Or and Not offer none.
    count = 0;
    // Both operands can generate here, so a null result comes from the operator alone. Under Or a
    // tuple may pass through either side, so one side's set does not bound the result; under Not
    // the set holds the values to leave out.
    CompoundAreaCond o(theOps.orOp, &gen, &gen);
    EXPECT_EQ(o.generatorPart(&count, nodes, cns), nullptr);
    CompoundAreaCond n(theOps.notOp, nullptr, &gen);
    EXPECT_EQ(n.generatorPart(&count, nodes, cns), nullptr);
}

TEST_F(CompoundConds, EvaluationThroughTheOperators) {
    FixedCond yes(1), no(0);
    struct Case {
        EFAC* op;
        AreaCond* left;
        AreaCond* right;
        int expected;
    } cases[] = {
        {theOps.andOp, &yes, &yes, 1}, {theOps.andOp, &yes, &no, 0}, {theOps.orOp, &no, &yes, 1},
        {theOps.orOp, &no, &no, 0},    {theOps.notOp, nullptr, &no, 1}, {theOps.notOp, nullptr, &yes, 0},
    };
    for (const Case& c : cases) {
        // Not takes its one operand on the right and has a null left side, so evaluation must not
        // touch the left one for that operator.
        CompoundAreaCond cond(c.op, c.left, c.right);
        EXPECT_EQ(evalAreaCond(&cond), c.expected) << c.op->getName();
    }
    // The evaluation turns text quoting off for its length only.
    const int before = Value::textQuoting();
    CompoundAreaCond cond(theOps.andOp, &yes, &yes);
    evalAreaCond(&cond);
    EXPECT_EQ(Value::textQuoting(), before);
}

TEST_F(CompoundConds, Printing) {
    ConstSetNodeGeneral* s = set1({"1"});
    FakeElem i("i");
    InSetCond a("a", {&i}, s), b("b", {&i}, s);
    CompoundAreaCond both(theOps.andOp, &a, &b);
    // Argument 0 prints a whole statement with semicolon and line end; 1 prints the bare
    // expression, which can stand inside a longer line.
    EXPECT_EQ(capture([&] { both.print(0); }), "(a) && (b);\n");
    EXPECT_EQ(capture([&] { both.print(1); }), "(a) && (b)");
    CompoundAreaCond negated(theOps.notOp, nullptr, &a);
    EXPECT_EQ(capture([&] { negated.print(0); }), "! (a);\n");
}

TEST_F(CompoundConds, MarkIndexContainsAndClone) {
    ConstSetNodeGeneral* s = set1({"1"});
    FakeElem i("i"), j("j");
    InSetCond a("a", {&i}, s), b("b", {&j}, s), c("c", {&j}, s);
    CompoundAreaCond both(theOps.andOp, &a, &b);
    // Under And the operand that restricts the given element is returned: a for i, b for j. Under
    // Or the answer is null even for i, since a tuple may pass through b whatever i is.
    EXPECT_EQ(both.markIndex(0, nullptr, &i), &a);
    EXPECT_EQ(both.markIndex(0, nullptr, &j), &b);
    CompoundAreaCond either(theOps.orOp, &a, &b);
    EXPECT_EQ(either.markIndex(0, nullptr, &i), nullptr);

    EXPECT_TRUE(both.contains(&a));
    EXPECT_TRUE(both.contains(&b));
    // The condition c tests the same element and set as b, yet it is not contained: a matching
    // element and set are not enough.
    EXPECT_FALSE(both.contains(&c));

    // The clone shares the operator but copies both operands, so a change to the copy's operands
    // leaves a and b as they were.
    auto* copy = static_cast<CompoundAreaCond*>(both.clone());
    EXPECT_EQ(copy->op, theOps.andOp);
    EXPECT_NE(copy->left, &a);
    EXPECT_NE(copy->right, &b);
    EXPECT_EQ(static_cast<InSetCond*>(copy->left)->name, "a");
    CompoundAreaCond negated(theOps.notOp, nullptr, &a);
    // The missing left operand of Not must stay null in the copy.
    auto* negCopy = static_cast<CompoundAreaCond*>(negated.clone());
    EXPECT_EQ(negCopy->left, nullptr);

    // Both sides are visited, the left one first.
    int count = 0, setCount = 0;
    Block<ElemNode*> nodes;
    Block<int> cns, setCns;
    Block<ElemNode*> sets;
    both.collectElemNameNodes(&count, nodes, cns, &setCount, sets, setCns);
    ASSERT_EQ(count, 2);
    EXPECT_EQ(nodes[0], &i);
    EXPECT_EQ(nodes[1], &j);
    both.markAll();
    EXPECT_EQ(a.marked, 1);
    EXPECT_EQ(b.marked, 1);
}

TEST_F(CompoundConds, ExpandStops) {
    FixedCond yes(1);
    CompoundAreaCond both(theOps.andOp, &yes, &yes);
    // Both calls stop, but with different texts: the first names AreaCond, the second
    // CompoundAreaCond.
    EXPECT_STOPS(both.expand(0, nullptr, nullptr), setalg::lit("AreaCond::expnad() is not valid.\n"));
    EXPECT_STOPS(both.expandAll(), setalg::lit("CompoundAreaCond::expand() is not valid.\n"));
}

}  // namespace
}  // namespace areas
