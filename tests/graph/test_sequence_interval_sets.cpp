// Sequence and interval sets: counting, terms, lookup, bounds and stops.
#include <cmath>

#include "graph/const_set_sequence.h"
#include "graph/set_algebra_support.h"

namespace {

using namespace setalg;

// Checks constant sequence and interval sets built from the values that el makes: first, last and
// an optional step for a sequence, or each bound followed by its open flag for an interval.
// Constructions that may print run inside capture, so that the printed text and the finished
// object can both be checked. EXPECT_STOPS takes a construction or call that must end with the
// given message. The two fixtures add nothing to SetAlgebra and serve to group the tests.
class SequenceSets : public SetAlgebra {};
class IntervalSets : public SetAlgebra {};

std::string terms_of(const ConstSetNodeSequence& s) {
    std::string r;
    // Positions count from 0, and the separator goes before each term but the first, so a set
    // without terms gives an empty string.
    for (int i = 0; i < s.getnElem(); ++i) r += (i ? " " : "") + elem_text(s.getElemValue(i));
    return r;
}

TEST_F(SequenceSets, CountsTermsFromTheirElement) {
    struct Case {
        std::initializer_list<const char*> e;
        const char* terms;
        double step;
        bool warns;
    };
    // Without a step, the bounds decide it: 1 to 5 gives 1, 5 to 1 gives -1, and equal bounds give
    // 0 with a single term. With 1, 10, 4 the term after 9 would be 13, so the terms end at 9 and
    // a warning is due.
    const Case cases[] = {
        {{"1", "10", "3"}, "1 4 7 10", 3, false},
        {{"1", "10", "4"}, "1 5 9", 4, true},
        {{"5", "1", "-2"}, "5 3 1", -2, false},
        {{"3", "3", "0"}, "3", 0, false},
        {{"1", "5"}, "1 2 3 4 5", 1, false},
        {{"5", "1"}, "5 4 3 2 1", -1, false},
        {{"2", "2"}, "2", 0, false},
        {{"0", "1", "0.1"}, "0 0.1 0.2 0.3 0.4 0.5 0.6 0.7 0.8 0.9 1", 0.1, false},
        {{"0", "0.3", "0.1"}, "0 0.1 0.2", 0.1, true},  // 3 * 0.1 lies above 0.3
    };
    for (const Case& c : cases) {
        ConstSetNodeSequence* s = nullptr;
        std::string out = capture([&] { s = new ConstSetNodeSequence(*el(c.e)); });
        EXPECT_EQ(terms_of(*s), c.terms);
        EXPECT_EQ(static_cast<double>(s->stepTerm->getValue(0)), c.step);
        // Message 35 must appear exactly when warns is set, so an exact fit such as 1 4 7 10 has
        // to stay silent.
        EXPECT_EQ(out.find("<<TALVIK 35>>") != std::string::npos, c.warns) << c.terms << out;
        EXPECT_EQ(s->lastTerm->getValue(0).getType(), VT_DOUBLE);
    }
}

TEST_F(SequenceSets, LastTermWarningNamesTheGivenBounds) {
    ConstSetNodeSequence* s = nullptr;
    std::string out = capture([&] { s = new ConstSetNodeSequence(*el({"1", "10", "4"})); });
    // The message quotes the last value as given, 10, while the stored last term is the one really
    // reached, 9.
    EXPECT_EQ(out, "<<TALVIK 35>> Warning: The last term 10 of sequence (1 .. 10) may not be included.\n");
    EXPECT_EQ(s->lastTerm->getValue(0).doubleValue(), 9.0);
}

TEST_F(SequenceSets, CountsLongSequencesArithmetically) {
    auto* s = new ConstSetNodeSequence(*el({"0", "999999999"}));
    // The count is 999999999 + 1, which still fits a 32-bit int. With first term 0 and step 1 a
    // value equals its own position.
    EXPECT_EQ(s->getnElem(), 1000000000);
    EXPECT_EQ(s->getElemPos(ev({"123456789"})), 123456789);
    // Converting 1e300 or NaN to int is undefined in C++, so the lookup has to answer -1 without
    // such a conversion.
    EXPECT_EQ(s->getElemPos(ev({"1e300"})), -1);
    EXPECT_EQ(s->getElemPos(ElemValue(std::nan(""))), -1);
    EXPECT_STOPS(new ConstSetNodeSequence(*el({"1", "1e12"})), lit("has too many terms"));
}

TEST_F(SequenceSets, TermsPositionsAndNeighbours) {
    auto* s = new ConstSetNodeSequence(*el({"1", "3"}));
    ConstElemNode* first = s->firstTerm;
    EXPECT_EQ(s->getElem(0), first);
    EXPECT_EQ(first->getValue(0).getType(), VT_INT);
    ConstElemNode* mid = s->getElem(1);
    EXPECT_EQ(mid->getValue(0).getType(), VT_DOUBLE);
    EXPECT_EQ(mid->getValue(0).doubleValue(), 2.0);
    EXPECT_EQ(s->getElem(2), s->lastTerm);
    // Position 3 is one past the end: getElem answers null and getElemValue a value without
    // components.
    EXPECT_EQ(s->getElem(3), nullptr);
    // Read by value, even the first term is a double, unlike its node, which keeps the int it was
    // built from.
    EXPECT_EQ(s->getElemValue(0).getType(0), VT_DOUBLE);
    EXPECT_EQ(s->getElemValue(3).nDim, 0);

    // A number between two terms, a text and a pair are all answered with -1 rather than a stop.
    EXPECT_EQ(s->getElemPos(ev({"2.5"})), -1);
    EXPECT_EQ(s->getElemPos(ev({"\"a\""})), -1);
    EXPECT_EQ(s->getElemPos(ev({"1", "1"})), -1);
    EXPECT_EQ(s->getElemPos(ev({"2"})), 1);
    EXPECT_TRUE(s->includes(ev({"3"})));
    EXPECT_FALSE(s->includes(ev({"0"})));

    // Unlike getElemPos, position counts from 1 and keeps 0 for values outside the set.
    EXPECT_EQ(s->position(nullptr, ev({"3"})), 3);
    EXPECT_EQ(s->position(nullptr, ev({"7"})), 0);
    EXPECT_EQ(s->next(nullptr, ev({"3"})), nullptr);
    // A value outside the set leads to the first term, whereas null means that the last term was
    // passed.
    EXPECT_EQ(s->next(nullptr, ev({"7"})), first);
    EXPECT_EQ(s->prev(nullptr, ev({"1"})), nullptr);
    EXPECT_EQ(s->prev(nullptr, ev({"3"}))->getValue(0).doubleValue(), 2.0);
    EXPECT_EQ(s->first(nullptr), first);
    EXPECT_EQ(s->last(nullptr), s->lastTerm);
    EXPECT_EQ(s->elementAt(nullptr, 1), first);

    Block<int> o;
    s->setOrder(o);
    // The order ends with -1. The vector is built from the whole capacity, so the block must hold
    // exactly four numbers for three terms.
    EXPECT_EQ(std::vector<int>(o.data, o.data + o.capacity), (std::vector<int>{0, 1, 2, -1}));
    EXPECT_EQ(s->getMaxElem(), s->lastTerm);
    auto* down = new ConstSetNodeSequence(*el({"10", "1"}));
    EXPECT_EQ(down->getMaxElem(), down->firstTerm);
}

TEST_F(SequenceSets, EqualityAndPrinting) {
    auto* a = new ConstSetNodeSequence(*el({"1", "10"}));
    auto* b = new ConstSetNodeSequence(*el({"1", "10"}));
    auto* c = new ConstSetNodeSequence(*el({"1", "10", "2"}));
    EXPECT_EQ(a->Equal(b, 0), 1);
    EXPECT_EQ(a->Equal(c, 0), 0);
    EXPECT_EQ(a->Equal(b, 1), 0);
    // The same ten values in a general set do not make it equal to a sequence.
    EXPECT_EQ(a->Equal(set1({"1", "2", "3", "4", "5", "6", "7", "8", "9", "10"}), 0), 0);
    auto* small = new ConstSetNodeSequence(*el({"1", "3", "2"}));
    std::string text = capture([&] { small->describe(0, 0); });
    // A match at position 0 means that the text starts this way; how the last term is printed is
    // left open.
    EXPECT_EQ(text.rfind("{ 1st = {1}, last = {", 0), 0u) << text;
    EXPECT_NE(text.find("}, step = {2}; }\n"), std::string::npos) << text;
}

TEST_F(SequenceSets, Failures) {
    // Steps of 1 from 1 can never arrive at 0, so there would be no term at all.
    EXPECT_STOPS(new ConstSetNodeSequence(*el({"1", "0", "1"})), lit("<<TALVIK 36>> Sequence が空となっています.\n"));
    EXPECT_STOPS(new ConstSetNodeSequence(*el({"1", "2", "3", "4"})), lit("<<TALVIK 39>> "));
    EXPECT_STOPS(new ConstSetNodeSequence(*el({"1", "\"z\""})), lit("<<TALVIK 131>> "));
}

TEST_F(IntervalSets, MembershipEmptinessAndBounds) {
    auto* closed = new ConstSetNodeInterval(*el({"1", "0", "5", "0"}));
    EXPECT_TRUE(closed->includes(ev({"1"})));
    EXPECT_TRUE(closed->includes(ev({"5"})));
    EXPECT_FALSE(closed->includes(ev({"0.5"})));
    EXPECT_FALSE(closed->includes(ev({"5.5"})));
    EXPECT_FALSE(closed->includes(ElemValue()));
    auto* leftOpen = new ConstSetNodeInterval(*el({"1", "1", "5", "0"}));
    EXPECT_FALSE(leftOpen->includes(ev({"1"})));
    EXPECT_TRUE(leftOpen->includes(ev({"1.5"})));
    EXPECT_EQ(capture([&] { leftOpen->describe(1, -1); }), "(1, 5]");

    struct Case {
        std::initializer_list<const char*> e;
        bool empty;
    };
    // Equal bounds hold their one point only when both ends are closed: [2, 2] contains 2, while
    // (2, 2] and [2, 2) are empty.
    for (const Case& c : {Case{{"2", "0", "2", "0"}, false}, Case{{"2", "1", "2", "0"}, true},
                          Case{{"2", "0", "2", "1"}, true}}) {
        auto* s = new ConstSetNodeInterval(*el(c.e));
        EXPECT_EQ(s->isEmpty(), c.empty);
    }

    // Reversed bounds: each open flag goes with its bound.
    auto* reversed = new ConstSetNodeInterval(*el({"5", "0", "1", "1"}));
    EXPECT_EQ(reversed->lowerBound->getValue(0).doubleValue(), 1.0);
    EXPECT_EQ(reversed->upperBound->getValue(0).doubleValue(), 5.0);
    EXPECT_EQ(reversed->lowerOpen, 1);
    EXPECT_EQ(reversed->upperOpen, 0);
    // The input 5 closed, 1 open becomes (1, 5], so 1 is outside and 5 inside.
    EXPECT_FALSE(reversed->includes(ev({"1"})));
    EXPECT_TRUE(reversed->includes(ev({"5"})));

    EXPECT_EQ(closed->Equal(new ConstSetNodeInterval(*el({"1", "0", "5", "0"})), 0), 1);
    EXPECT_EQ(closed->Equal(leftOpen, 0), 0);
    EXPECT_EQ(closed->getDim(), 1);
    EXPECT_EQ(closed->getSetType(), 4);
}

TEST_F(IntervalSets, ElementOperationsAndSetOperatorsStop) {
    auto* s = new ConstSetNodeInterval(*el({"1", "0", "5", "0"}));
    const std::string wrong = "<<TALVIK 33>> Interval に対して(要素取り出しなど)無効な関数呼び出しが行なわれました.\n";
    // An interval has no list of elements, so set operators, element access and position lookup
    // share one message; includes and isEmpty still work.
    EXPECT_STOPS(s->eval(theOps.unionSet), lit(wrong));
    EXPECT_STOPS(s->eval(theOps.intersectionSet, *set1({"1"})), lit(wrong));
    EXPECT_STOPS(s->getElem(0), lit(wrong));
    EXPECT_STOPS(s->getElemPos(ev({"1"})), lit(wrong));
    Block<int> o;
    EXPECT_STOPS(s->setOrder(o), lit("ConstSetNode::setOrder is only valid for\n"));
    char* text = nullptr;
    EXPECT_STOPS(s->describeAsRangeChar(text), lit("ConstSetNode:: describeAsRangeChar(char*& range) const called\n"));
}

}  // namespace
