// Program-graph sets: operation nodes, flattening, pending leaves and the
// constant value; the set-node defaults that evaluate a set.
#include "graph/const_set_sequence.h"
#include "graph/pg_set.h"
#include "graph/set_algebra_support.h"

namespace {

using namespace setalg;

// Builds expression trees of set operations and checks their shape and their constant value.
// Nested unions and products merge their operands into the parent, and evalConst keeps its result,
// so a second call answers the same object. A named node without a value is pending, and a tree
// that holds one can't be evaluated until setValue has supplied it. The inclusion check of
// operateConst is tested on plain constant sets.
class PGSets : public SetAlgebra {};

PGSet* leaf(ConstSetNode* s) { return new PGSet(s); }

TEST_F(PGSets, NestedUnionsAndProductsFlattenOthersDoNot) {
    // The inner operands b and c move up beside a, which makes three operands instead of two.
    PGSet* u = new PGSet(nullptr, theOps.unionSet, leaf(set1({"a"})),
                         new PGSet(nullptr, theOps.unionSet, leaf(set1({"b"})), leaf(set1({"c"}))));
    EXPECT_EQ(u->nArg, 3);
    EXPECT_EQ(set_text(*u->evalConst()), "(a) (b) (c)");

    // The inner intersection stays one operand, so nArg is 2. The result lists b before c as the
    // first operand does, although the last one has them reversed.
    PGSet* i = new PGSet(nullptr, theOps.intersectionSet, leaf(set1({"a", "b", "c"})),
                         new PGSet(nullptr, theOps.intersectionSet, leaf(set1({"b", "c"})), leaf(set1({"c", "b"}))));
    EXPECT_EQ(i->nArg, 2);
    EXPECT_EQ(set_text(*i->evalConst()), "(b) (c)");

    // Merged into three factors of 2, 1 and 2 elements, the product has 4 tuples, with the last
    // factor changing fastest.
    PGSet* d = new PGSet(nullptr, theOps.dprodSet, leaf(set1({"1", "2"})),
                         new PGSet(nullptr, theOps.dprodSet, leaf(set1({"x"})), leaf(set1({"p", "q"}))));
    EXPECT_EQ(d->nArg, 3);
    EXPECT_EQ(set_text(*d->evalConst()), "(1,x,p) (1,x,q) (2,x,p) (2,x,q)");

    // A one-operand union merges into any parent; a declared set's leaf
    // (not owned) never does.
    PGSet* single = new PGSet(nullptr, theOps.unionSet, leaf(set1({"z"})));
    PGSet* diff = new PGSet(nullptr, theOps.diffSet, leaf(set1({"z", "y"})), single);
    EXPECT_EQ(diff->nArg, 2);
    EXPECT_EQ(set_text(*diff->evalConst()), "(y)");
    PGSet* declared = new PGSet("A");
    declared->setValue(leaf(set1({"k"})));
    PGSet* keep = new PGSet(nullptr, theOps.unionSet, declared, leaf(set1({"m"})));
    EXPECT_EQ(keep->nArg, 2);
}

TEST_F(PGSets, UnionShortcutsAnswerOperandObjects) {
    ConstSetNodeGeneral* empty = new ConstSetNodeGeneral();
    ConstSetNodeGeneral* B = set1({"b", "c"});
    // An empty operand adds nothing, so the other operand's own set comes back, compared here by
    // address.
    EXPECT_EQ(PGSet(nullptr, theOps.unionSet, leaf(empty), leaf(B)).evalConst(), B);

    ConstSetNodeGeneral* A = set1({"a", "b", "c"});
    // A contains all of B, so A itself is the union on whichever side it stands.
    EXPECT_EQ(PGSet(nullptr, theOps.unionSet, leaf(A), leaf(B)).evalConst(), A);
    EXPECT_EQ(PGSet(nullptr, theOps.unionSet, leaf(B), leaf(A)).evalConst(), A);  // the larger one
    EXPECT_EQ(A->getHashTable(), nullptr);  // the inclusion test leaves A as it was

    ConstSetNodeGeneral* C = set1({"c", "d"});
    // Neither set includes the other, so a new one is built: b and c from B, then d from C, with c
    // not repeated.
    ConstSetNode* ac = PGSet(nullptr, theOps.unionSet, leaf(B), leaf(C)).evalConst();
    EXPECT_NE(ac, B);
    EXPECT_NE(ac, C);
    EXPECT_EQ(set_text(*ac), "(b) (c) (d)");
    EXPECT_EQ(ac->getElem(2), C->getElem(1));  // the same element node, not a copy

    // Repeats are dropped within an operand as well as between operands, and the order is that of
    // first appearance.
    PGSet three(nullptr, theOps.unionSet, leaf(set1({"x", "y", "x"})),
                new PGSet(nullptr, theOps.unionSet, leaf(set1({"z", "y"})), leaf(set1({"w", "x", "z"}))));
    EXPECT_EQ(set_text(*three.evalConst()), "(x) (y) (z) (w)");

    ConstSetNode* none = PGSet(nullptr, theOps.unionSet, leaf(empty), leaf(new ConstSetNodeGeneral())).evalConst();
    EXPECT_EQ(none->getConstKind(), 1);
    EXPECT_EQ(none->getnElem(), 0);
}

TEST_F(PGSets, EvaluatingTwiceGivesOneObject) {
    PGSet u(nullptr, theOps.unionSet, leaf(set1({"a"})), leaf(set1({"b"})));
    ConstSetNode* first = u.evalConst();
    EXPECT_EQ(u.evalConst(), first);
    PGSet p(nullptr, theOps.dprodSet, leaf(set1({"a"})), leaf(set1({"b"})));
    EXPECT_EQ(p.evalConst(), p.evalConst());
}

TEST_F(PGSets, OperatorNodesOverSequencesAndProjections) {
    // The sequence covers 1 to 4, so 9 drops out. 1 comes before 3 as in the sequence, not as in
    // the other operand.
    auto* seq = new ConstSetNodeSequence(*el({"1", "4"}));
    PGSet inter(nullptr, theOps.intersectionSet, leaf(seq), leaf(set1({"3", "9", "1"})));
    EXPECT_EQ(set_text(*inter.evalConst()), "(1) (3)");

    // Component 1, counted from 0, gives a, a and b; the repeated a is dropped.
    DimextEFSet second(1, -1);
    PGSet proj(nullptr, &second, leaf(setn({{"1", "a"}, {"2", "a"}, {"3", "b"}})));
    EXPECT_EQ(set_text(*proj.evalConst()), "(a) (b)");
}

TEST_F(PGSets, PendingLeavesAreCollectedAndValuedLater) {
    PGSet* a = new PGSet("A");
    PGSet* b = new PGSet("B");
    EXPECT_TRUE(a->isPending());
    PGSet* root = new PGSet(nullptr, theOps.diffSet, a, new PGSet(nullptr, theOps.unionSet, b, leaf(set1({"q"}))));
    int count = 0;
    Block<PGSet*> pending;
    // Leaves are found left to right and inside nested operations, so A comes before B.
    root->collectPending(count, pending);
    ASSERT_EQ(count, 2);
    EXPECT_EQ(pending[0], a);
    EXPECT_EQ(pending[1], b);

    EXPECT_STOPS(root->evalConst(), lit("Impossible"));

    a->setValue(leaf(set1({"p", "q", "r"})));
    b->setValue(leaf(set1({"p"})));
    EXPECT_FALSE(a->isPending());
    // Reset so that the 2 from the first collection can't hide what the second one finds.
    count = 0;
    root->collectPending(count, pending);
    EXPECT_EQ(count, 0);
    // {p, q, r} without the union of {p} and {q} leaves r.
    EXPECT_EQ(set_text(*root->evalConst()), "(r)");
}

TEST_F(PGSets, PrintShowsOperandsAndTheExpandedForm) {
    PGSet u("U", theOps.unionSet, leaf(set1({"a"})), leaf(set1({"b"})));
    u.evalConst();
    std::string text = capture([&] { u.print(); });
    EXPECT_EQ(text.rfind("U(narg =2){\n", 0), 0u) << text;
    EXPECT_NE(text.find("ExpandedForm = {\"a\" \"b\"}\n"), std::string::npos) << text;
}

TEST_F(PGSets, OperateConstChecksInclusionUnderUnion) {
    ConstSetNodeGeneral* A = set1({"a", "b", "c"});
    // These two calls return: c and a are already in A, and the difference takes nothing away. The
    // stops below come from d, which A lacks, from an intersection, and from a dimension other
    // than 0.
    A->operateConst("S", theOps.unionSet, 0, set1({"c", "a"}));
    A->operateConst("S", theOps.diffSet, 0, new ConstSetNodeGeneral());
    EXPECT_STOPS(A->operateConst("S", theOps.unionSet, 0, set1({"a", "d"})), lit("<<TALVIK 104>> "));
    EXPECT_STOPS(A->operateConst("S", theOps.intersectionSet, 0, set1({"a"})), lit("<<TALVIK 104>> "));
    EXPECT_STOPS(A->operateConst("S", theOps.unionSet, 1, set1({"a"})),
                 lit("SetNode::operateConst impossible sdim = 1\n"));
}

}  // namespace
