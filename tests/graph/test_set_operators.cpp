// Condition, element and set operators on constant operands.
#include <cmath>

#include "graph/const_set_sequence.h"
#include "graph/set_algebra_support.h"
#include "runtime/msg.h"

namespace {

using namespace setalg;

// Applies the operators of theOps directly, or through a constant set's eval, to constant operands
// and compares results as numbers or text. Conditions return 0 or 1, element operators write into
// a result passed by reference, and set operators return a new set. Calling an operator with a
// number of operands it does not support ends in a base-class eval that stops with a message.
// Several tests also watch the hash table that a set builds when searched, because applying an
// operator must not leave one on its operands or share one with its result.
class Operators : public SetAlgebra {};

TEST_F(Operators, SingletonsExistOnceAndCarryTheirNames) {
    EFAC* first = theOps.gtElem;
    create_operator_singletons();  // a second call keeps the objects
    EXPECT_EQ(theOps.gtElem, first);
    // The membership operators have two spellings: index 0 has the arrow pointing right, index 1
    // pointing left.
    EXPECT_STREQ(theOps.belongTo->getName(0), "->");
    EXPECT_STREQ(theOps.belongTo->getName(1), "<-");
    EXPECT_STREQ(theOps.notBelongTo->getName(0), "!->");
    EXPECT_STREQ(theOps.notBelongTo->getName(1), "<-!");
    EXPECT_STREQ(theOps.orOp->getName(), "||");
    EXPECT_STREQ(theOps.idiv->getName(), "IDiv");
    EXPECT_STREQ(theOps.intersectionSet->getName(), "Intersection");
    DimextEFSet dimext(2, 1);
    EXPECT_STREQ(dimext.getName(), "Dimext[2,1]");
}

TEST_F(Operators, ElementComparisons) {
    struct Case {
        EFACElemAndElem* op;
        ElemValue a, b;
        int expected;
    };
    // Components are compared from left to right, so (1,2) exceeds (1,1) only by its second
    // component. Integer 2 and double 2.0 are equal, and the null value equals itself but is not
    // greater than 1.
    const Case cases[] = {
        {theOps.gtElem, ev({"1", "2"}), ev({"1", "1"}), 1},
        {theOps.ltElem, ev({"1", "2"}), ev({"1", "2"}), 0},
        {theOps.leElem, ev({"1", "2"}), ev({"1", "2"}), 1},
        {theOps.geElem, ev({"1", "1"}), ev({"1", "2"}), 0},
        {theOps.eqElem, ElemValue(2), ElemValue(2.0), 1},
        {theOps.neElem, ElemValue(2), ElemValue(2.0), 0},
        {theOps.gtElem, ev({"\"a\""}), ev({"99"}), 1},  // texts above numbers
        {theOps.gtElem, ElemValue(), ev({"1"}), 0},
        {theOps.eqElem, ElemValue(), ElemValue(), 1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.op->eval(c.a, c.b), c.expected) << c.op->getName() << " " << elem_text(c.a);
    // Values of different length have no order, so one component against two stops instead of
    // returning 0.
    EXPECT_STOPS(theOps.gtElem->eval(ev({"1"}), ev({"1", "2"})), lit("<<TALVIK 62>> "));
}

TEST_F(Operators, ExpressionValueComparisons) {
    EXPECT_EQ(theOps.geExpr->eval(Value(2), Value(2.0)), 1);
    EXPECT_EQ(theOps.ltExpr->eval(Value(1.5), Value(2)), 1);
    EXPECT_EQ(theOps.neExpr->eval(Value(1), Value(1)), 0);
}

TEST_F(Operators, AndOrShortCircuitAndNotNegates) {
    // Each condition has a fixed result and counts its evaluations, so a skipped operand shows as
    // an unchanged count: after the and, whose first operand is 0, yes is still at 0.
    CountingCond no(0), yes(1);
    EXPECT_EQ(theOps.andOp->eval(&no, &yes), 0);
    EXPECT_EQ(yes.evals, 0);
    EXPECT_EQ(theOps.orOp->eval(&yes, &no), 1);
    EXPECT_EQ(no.evals, 1);  // only from the and
    EXPECT_EQ(theOps.andOp->eval(&yes, &no), 0);
    EXPECT_EQ(theOps.orOp->eval(&no, &yes), 1);
    EXPECT_EQ(theOps.notOp->eval(&no), 1);
    EXPECT_EQ(theOps.notOp->eval(&yes), 0);
    EXPECT_STOPS(theOps.andOp->eval(&yes), lit("<<TALVIK 49>> "));
    // With the detail switch on, a wrong operand count is reported by naming the base eval that
    // was reached, where the call above gave message 49. It is switched off again at the end.
    set_message_detail_switch(1);
    EXPECT_STOPS(theOps.orOp->eval(&yes), lit("This is EFAC::eval(s)\n"));
    EXPECT_STOPS(theOps.notOp->eval(&yes, &no), lit("Wrong type of eval() invoked. \nThis is EFAC::eval(s1,s2)\n"));
    set_message_detail_switch(0);
}

TEST_F(Operators, MembershipByValueAndByGroups) {
    ConstSetNodeGeneral* s123 = set1({"1", "2", "3"});
    EXPECT_EQ(theOps.belongTo->eval(ev({"3"}), 0, nullptr, nullptr, nullptr, *s123), 1);
    EXPECT_EQ(theOps.notBelongTo->eval(ev({"4"}), 0, nullptr, nullptr, nullptr, *s123), 1);
    EXPECT_EQ(s123->getHashTable(), nullptr);  // membership builds no table on the set

    ConstSetNodeGeneral* pairs = setn({{"1", "a"}, {"2", "b"}});
    // Two nodes of one component each divide a pair into groups. Their own value 0 occurs in no
    // pair and does not affect the results; the values to look for come from the parallel array.
    ElemNode* nodes[] = {el({"0"}), el({"0"})};
    ElemValue b[] = {ElemValue(), ev({"b"})};
    ElemValue c[] = {ElemValue(), ev({"c"})};
    ElemValue none[] = {ElemValue(), ElemValue()};
    // A flag of 1 means that group must match, and 0 leaves it free. Here only the second
    // component counts, so b finds (2,b) while c finds nothing.
    const int secondOnly[] = {0, 1};
    EXPECT_EQ(theOps.belongTo->eval(ElemValue(), 2, nodes, b, secondOnly, *pairs), 1);
    EXPECT_EQ(theOps.belongTo->eval(ElemValue(), 2, nodes, c, secondOnly, *pairs), 0);
    // A group that must match but has a null value matches nothing, so membership is 0 and its
    // negation 1.
    EXPECT_EQ(theOps.belongTo->eval(ElemValue(), 2, nodes, none, secondOnly, *pairs), 0);
    EXPECT_EQ(theOps.notBelongTo->eval(ElemValue(), 2, nodes, none, secondOnly, *pairs), 1);
    ConstSetNodeGeneral empty;
    // With no group required, the question becomes whether the set has any element: 0 for the
    // empty set, 1 for the pairs.
    const int noFlags[] = {0, 0};
    EXPECT_EQ(theOps.belongTo->eval(ElemValue(), 2, nodes, none, noFlags, empty), 0);
    EXPECT_EQ(theOps.belongTo->eval(ElemValue(), 2, nodes, none, noFlags, *pairs), 1);
}

TEST_F(Operators, ElementArithmetic) {
    ElemValue r;
    theOps.sum->eval(r, ev({"1", "2"}), ev({"3", "4"}));
    ASSERT_EQ(r.nDim, 2);
    EXPECT_EQ(r.getType(0), VT_DOUBLE);
    EXPECT_EQ(r[0].doubleValue(), 4.0);
    EXPECT_EQ(r[1].doubleValue(), 6.0);

    // Division by zero yields infinity here, whereas idiv below stops on a zero divisor.
    theOps.div->eval(r, ev({"1"}), ev({"0"}));
    EXPECT_TRUE(std::isinf(r[0].doubleValue()));

    struct IDivCase {
        const char *a, *b;
        int expected;
    };
    // Despite its name, idiv gives the remainder with the sign of the dividend: -7 by 3 gives -1,
    // and 7 by -3 gives 1. The result stays an integer.
    for (IDivCase c : {IDivCase{"7", "3", 1}, IDivCase{"-7", "3", -1}, IDivCase{"7", "-3", 1}}) {
        theOps.idiv->eval(r, ev({c.a}), ev({c.b}));
        EXPECT_EQ(r.getType(0), VT_INT);
        EXPECT_EQ(r[0].intValue(), c.expected) << c.a << " % " << c.b;
    }

    // Rounding works per component and keeps the double type; -1.2 rounds up to -1.
    theOps.ceil->eval(r, ev({"1.2", "-1.2"}), nullptr, 0);
    EXPECT_EQ(r[0].doubleValue(), 2.0);
    EXPECT_EQ(r[1].doubleValue(), -1.0);
    EXPECT_EQ(r.getType(1), VT_DOUBLE);
    theOps.floor->eval(r, ev({"1.8"}), nullptr, 0);
    EXPECT_EQ(r[0].doubleValue(), 1.0);

    theOps.dprodElem->eval(r, ev({"1"}), ev({"2", "3"}));
    EXPECT_EQ(elem_text(r), "1,2,3");
    // A null operand makes the whole product null, instead of leaving the other operand's 1 as the
    // result.
    theOps.dprodElem->eval(r, ev({"1"}), ElemValue());
    EXPECT_EQ(r.nDim, 0);

    const int dims[] = {2, 3};
    // Only the product adds its operand dimensions, 2 + 3 = 5; the sum takes the first, 2.
    EXPECT_EQ(theOps.dprodElem->getDim(2, dims), 5);
    EXPECT_EQ(theOps.sum->getDim(2, dims), 2);
}

TEST_F(Operators, ElementOperatorFailures) {
    ElemValue r;
    EXPECT_STOPS(theOps.sum->eval(r, ev({"1"}), ev({"1", "2"})), lit("<<TALVIK 53>> "));
    set_message_detail_switch(1);
    EXPECT_STOPS(theOps.div->eval(r, ev({"1"}), ev({"1", "2"})), lit("DivEFElem::eval Dimension of operand differ.\n"));
    set_message_detail_switch(0);
    EXPECT_STOPS(theOps.idiv->eval(r, ev({"1"}), ev({"0"})), lit("IDivEFElem::eval division by zero.\n"));
    // The quotient of INT_MIN and -1 does not fit an int, which makes even the remainder undefined
    // in C++. It therefore stops with the same message as a zero divisor.
    EXPECT_STOPS(theOps.idiv->eval(r, ElemValue(INT_MIN), ev({"-1"})),
                 lit("IDivEFElem::eval division by zero.\n"));
    EXPECT_STOPS(theOps.ceil->eval(r, ev({"1"}), ev({"2"})), lit("This is eval(v1,v2)"));
    EXPECT_STOPS(theOps.sum->eval(r, ev({"1"}), nullptr, 0), lit("This is eval(v,s,sInd)"));
    // A null argument is rejected in the constructor, before any eval.
    EXPECT_STOPS(MapEFElem m(nullptr), lit("Impossible"));
}

TEST_F(Operators, TwoSetOperators) {
    auto run = [](EFSet* op, ConstSetNodeGeneral* a, ConstSetNodeGeneral* b) {
        return set_text(*a->eval(op, *b));
    };
    // The union keeps the first operand's order and appends what is new from the second in its
    // order, here c and then d.
    EXPECT_EQ(run(theOps.unionSet, set1({"a", "b"}), set1({"b", "c", "a", "d"})), "(a) (b) (c) (d)");
    // The order comes from the first operand, so c precedes a although the second lists a first.
    EXPECT_EQ(run(theOps.intersectionSet, set1({"c", "a", "b"}), set1({"a", "c"})), "(c) (a)");
    EXPECT_EQ(run(theOps.diffSet, set1({"a", "b", "c"}), set1({"b"})), "(a) (c)");
    // The first operand varies slowest, and an empty operand leaves no pairs at all.
    EXPECT_EQ(run(theOps.dprodSet, set1({"1", "2"}), set1({"x", "y"})), "(1,x) (1,y) (2,x) (2,y)");
    EXPECT_EQ(run(theOps.dprodSet, set1({"1", "2"}), new ConstSetNodeGeneral()), "");
    // Removing c from a set that lacks it is an error and stops; it does not return (a) (b).
    EXPECT_STOPS(run(theOps.diffSet, set1({"a", "b"}), set1({"c"})),
                 lit("<<TALVIK 58>> 集合引算: s1-s2 で，s2 は s1 に含まれていませんでした.\n"));
}

TEST_F(Operators, UnionDoesNotDisturbItsFirstOperand) {
    ConstSetNodeGeneral* a = set1({"a", "b"});
    EXPECT_EQ(a->getElemPos(ev({"b"})), 1);  // a has its own table
    ConstSetNode* u = a->eval(theOps.unionSet, *set1({"c"}));
    EXPECT_EQ(u->getElemPos(ev({"c"})), 2);
    // If the union had extended a's table instead of using its own, this search would find c at
    // position 2.
    EXPECT_EQ(a->getElemPos(ev({"c"})), -1);
}

TEST_F(Operators, LargeIntersectionAndDifferenceLeaveTheOperandsWithoutTables) {
    auto* big = new ConstSetNodeGeneral();
    auto* evens = new ConstSetNodeGeneral();
    for (int i = 0; i < 3000; ++i) {
        big->addElem(new ConstElemNodeValue(i));
        if (i % 2 == 0) evens->addElem(new ConstElemNodeValue(i));
    }
    ConstSetNode* both = big->eval(theOps.intersectionSet, *evens);
    // The 1500 even numbers keep their order, so position 1 holds 2. In the difference, position n
    // holds 2n + 1, hence 2999 at 1499.
    EXPECT_EQ(both->getnElem(), 1500);
    EXPECT_EQ(both->getElemValue(1)[0].intValue(), 2);
    ConstSetNode* odds = big->eval(theOps.diffSet, *evens);
    EXPECT_EQ(odds->getnElem(), 1500);
    EXPECT_EQ(odds->getElemValue(0)[0].intValue(), 1);
    EXPECT_EQ(odds->getElemValue(1499)[0].intValue(), 2999);
    EXPECT_EQ(big->getHashTable(), nullptr);
    EXPECT_EQ(evens->getHashTable(), nullptr);
}

TEST_F(Operators, ProjectionAndFilter) {
    // An end of -1 means up to the last component. Pairs keep only their second component, merging
    // the two a's, and a three-dimensional operand leaves 3 - 1 = 2.
    DimextEFSet proj(1, -1);
    ConstSetNodeGeneral* s = setn({{"1", "a"}, {"2", "a"}, {"3", "b"}});
    EXPECT_EQ(set_text(*s->eval(&proj)), "(a) (b)");
    const int dims[] = {3};
    EXPECT_EQ(proj.getDim(1, dims), 2);
    DimextEFSet mid(0, 1);
    EXPECT_EQ(mid.getDim(1, dims), 1);
    EXPECT_STOPS(proj.getDim(2, dims), lit("DimextEFSet::getDim() nOper is not 1. "));

    auto* prefix = new ConstElemNodeValue(2);
    // The filter selects elements whose first component equals 2 and then drops that component:
    // (2,b) becomes (b), and three dimensions become two.
    FilterEFSet filter(prefix, 1);
    EXPECT_STREQ(filter.getName(), "Filter[ <0,1> = 2]");
    ConstSetNodeGeneral* t = setn({{"1", "a"}, {"2", "b"}, {"2", "c"}});
    EXPECT_EQ(set_text(*t->eval(&filter)), "(b) (c)");
    EXPECT_EQ(filter.getDim(1, dims), 2);

    // An operator that holds an operand of its own answers with a separate operator giving the
    // same result; the union, which holds none, answers with itself.
    EFSet* fixed = filter.fixOperands();
    EXPECT_NE(fixed, &filter);
    EXPECT_EQ(set_text(*t->eval(fixed)), "(b) (c)");
    EXPECT_EQ(theOps.unionSet->fixOperands(), theOps.unionSet);

    EXPECT_STOPS(t->eval(&filter, *t), lit("This is EFSet::eval(const ConstSetNode& s1,const ConstSetNode& s2)"));
    auto* seq = new ConstSetNodeSequence(*el({"1", "3"}));
    EXPECT_STOPS(filter.eval(*seq), lit("This is EFSet::eval(const ConstSetNodeSequence& s)"));
}

// A projection onto every component: the same set whether or not the
// operand's table already knows its elements distinct, and repeats merged.
TEST_F(Operators, WholeProjectionWithAndWithoutTheOperandsTable) {
    const std::initializer_list<std::initializer_list<const char*>> tuples = {
        {"2", "b"}, {"1", "a"}, {"3", "a"}, {"1", "b"}};
    // For pairs, an end of -1 and an end of 2 both cover every component, so the two operators
    // must agree.
    for (DimextEFSet* whole : {new DimextEFSet(0, -1), new DimextEFSet(0, 2)}) {
        ConstSetNodeGeneral* plain = setn(tuples);
        ConstSetNodeGeneral* indexed = setn(tuples);
        ASSERT_EQ(indexed->getElemPos(ev({"3", "a"})), 2);  // builds the table
        ASSERT_NE(indexed->getHashTable(), nullptr);
        EXPECT_EQ(plain->getHashTable(), nullptr);
        ConstSetNode* a = plain->eval(whole);
        ConstSetNode* b = indexed->eval(whole);
        EXPECT_EQ(set_text(*b), set_text(*a));
        EXPECT_EQ(b->getnElem(), 4);
        EXPECT_EQ(b->getElemPos(ev({"1", "b"})), 3);

        // Here the table exists but the set repeats (1,a), so having a table must not be taken as
        // proof that the elements are distinct: three elements give two.
        ConstSetNodeGeneral* repeats = setn({{"1", "a"}, {"2", "a"}, {"1", "a"}});
        ASSERT_EQ(repeats->getElemPos(ev({"2", "a"})), 1);
        EXPECT_EQ(repeats->eval(whole)->getnElem(), 2);
        delete whole;
    }
}

TEST_F(Operators, OneOperandApplicationCopiesInTheSameForm) {
    ConstSetNodeGeneral* s = set1({"a", "b"});
    ConstSetNode* copy = theOps.unionSet->eval(*s);
    EXPECT_NE(copy, s);
    // Kind 1 is a general set and kind 2 a sequence, so a copy made directly by the operator keeps
    // its operand's form.
    EXPECT_EQ(copy->getConstKind(), 1);
    EXPECT_EQ(set_text(*copy), "(a) (b)");

    auto* seq = new ConstSetNodeSequence(*el({"1", "3"}));
    ConstSetNode* seqCopy = theOps.unionSet->eval(*seq);
    EXPECT_EQ(seqCopy->getConstKind(), 2);
    EXPECT_EQ(seqCopy->Equal(seq, 0), 1);
    // Through the set's own eval a sequence is applied as a general copy.
    EXPECT_EQ(seq->eval(theOps.unionSet)->getConstKind(), 1);
    // The sequence from 1 to 3 is expanded into its elements before 4 is appended.
    EXPECT_EQ(set_text(*seq->eval(theOps.unionSet, *set1({"4"}))), "(1) (2) (3) (4)");
}

}  // namespace
