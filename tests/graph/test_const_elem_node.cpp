/*
 * Checks constant index elements, which are either one value or a tuple of component nodes. Tuples
 * are built from texts, integers or item lists, then compared, cut, hashed, printed and converted.
 * Cutting and copying a tuple reuse its component nodes, so several tests compare node addresses
 * and not only values. A node and the ElemValue taken from it must hash alike. Bad ranges,
 * dimensions and flagged items stop the program with a message, whereas a name too long for its
 * buffer is cut with a warning.
 */
#include <gtest/gtest.h>

#include "support/runtime_pools.h"

#include <string>

#include "graph/const_elem_node.h"
#include "support/stops.h"

namespace {

class ConstElems : public RuntimePools {};

// Text that reads as a number becomes one and other text stays text: {"1", "x"} prints as 1,"x".
// The caller deletes the tuple.
ConstElemNodeGeneral* tuple(std::initializer_list<const char*> items) {
    auto* g = new ConstElemNodeGeneral();
    for (const char* it : items) g->appendValueText(it);
    return g;
}

TEST_F(ConstElems, ItemListGivesComponentsOfEachKind) {
    ConstElemNodeValue one("1"), x("\"x\""), d("2.5");
    ConstElemNode* items[] = {&one, &x, &d};
    unsigned char kinds[] = {0, 0, 0};
    ConstElemNodeGeneral g;
    g.appendItems(3, items, kinds);
    ASSERT_EQ(g.getDim(), 3);
    EXPECT_EQ(g.getValue(0).getType(), VT_INT);
    EXPECT_EQ(g.getValue(1).getType(), VT_TEXT);
    EXPECT_EQ(g.getValue(2).getType(), VT_DOUBLE);
    // The common type is VT_NONE when the components differ in type, as here, and also when there
    // are none.
    EXPECT_EQ(g.getCommonType(), VT_NONE);

    ConstElemNodeGeneral single;
    single.appendItems(1, items, kinds);
    EXPECT_EQ(single.simplify(), &one);  // one component: the component itself
    ConstElemNodeGeneral same;
    same.appendInt(1);
    same.appendInt(2);
    EXPECT_EQ(same.getCommonType(), VT_INT);
    EXPECT_EQ(ConstElemNodeGeneral().getCommonType(), VT_NONE);
}

TEST_F(ConstElems, FlaggedItemStopsWithMessage6) {
    ConstElemNodeValue one("1");
    ConstElemNode* items[] = {&one};
    unsigned char kinds[] = {1};
    ConstElemNodeGeneral g;
    // The item is an ordinary 1; its flag of 1 alone makes appendItems stop, where flags of 0 are
    // accepted.
    EXPECT_STOPS(g.appendItems(1, items, kinds), testing::HasSubstr("<<TALVIK 6>> 添字の中に、無効な文字 (\"[\", \"]\", \"...\" など) が含まれています.\n"));
}

TEST_F(ConstElems, ExtractRefSharesComponents) {
    ConstElemNodeGeneral* t = tuple({"a", "b", "c"});
    // The range runs from the first position up to but not including the second, and -1 means to
    // the end. A range of one component returns that node itself; a longer one returns a new tuple
    // over the same component nodes.
    EXPECT_EQ(t->extractRef(1, 2), t->getComponent(1));
    ConstElemNode* rest = t->extractRef(1, -1);
    ASSERT_NE(rest, t);
    ASSERT_EQ(rest->getDim(), 2);
    EXPECT_EQ(rest->getComponent(0), t->getComponent(1));
    EXPECT_EQ(rest->getComponent(1), t->getComponent(2));
    ConstElemNodeGeneral byValue = t->extract(0, 2);
    EXPECT_EQ(byValue.getDim(), 2);
    EXPECT_EQ(byValue.getComponent(0), t->getComponent(0));
    // The start must lie below the dimension and the end may not pass it, so 3 and 5 both fail for
    // a tuple of three.
    EXPECT_STOPS(t->extract(3, -1),
                 "ConstElemNode::extract invalid parameter  ip = 3, ie = -1, nDim = 3\n");
    EXPECT_STOPS(t->extractRef(0, 5),
                 "ConstElemNode::extractRef invalid parameter  ip = 0, ie = 5, nDim = 3\n");
    delete rest;
    delete t;
}

TEST_F(ConstElems, LexicographicGreaterThan) {
    ConstElemNodeGeneral* b = tuple({"1", "b"});
    ConstElemNodeGeneral* a = tuple({"1", "a"});
    ConstElemNodeGeneral empty;
    EXPECT_EQ(ElemGreaterThan(*b, *a), 1);
    EXPECT_EQ(ElemGreaterThan(*a, *b), 0);
    EXPECT_EQ(ElemGreaterThan(*a, *a), 0);
    // An empty left side is greater than nothing and skips the dimension check, which stops the
    // comparison of two components with one below.
    EXPECT_EQ(ElemGreaterThan(empty, *a), 0);
    EXPECT_EQ(ElemGreaterThan(ConstElemNodeValue(3), ConstElemNodeValue(2.5)), 1);
    EXPECT_STOPS(ElemGreaterThan(*a, ConstElemNodeValue(1)), testing::HasSubstr("<<TALVIK 5>> 添字の次元が合致しません.\n"));
    delete a;
    delete b;
}

TEST_F(ConstElems, ComponentArrayGrowsFromTheBlockToTheHeap) {
    ConstElemNodeGeneral g;
    // Capacity follows the count up to eight; the ninth component takes it to 16 and the
    // seventeenth to 32. A copy is sized to its contents, 17, and shares the component nodes.
    EXPECT_EQ(g.capacity, 0);
    for (int i = 1; i <= 8; ++i) {
        g.appendInt(i);
        EXPECT_EQ(g.capacity, i);
    }
    g.appendInt(9);
    EXPECT_EQ(g.capacity, 16);
    for (int i = 10; i <= 17; ++i) g.appendInt(i);
    EXPECT_EQ(g.capacity, 32);
    for (int i = 0; i < 17; ++i) EXPECT_EQ(g.getValue(i).intValue(), i + 1);
    ConstElemNodeGeneral copy(g);
    EXPECT_EQ(copy.capacity, 17);
    EXPECT_EQ(copy.getComponent(16), g.getComponent(16));
}

TEST_F(ConstElems, AsIntOfOneComponentOnly) {
    EXPECT_EQ(ConstElemNodeValue(7).asInt(), 7);
    ConstElemNodeGeneral* p = tuple({"1", "2"});
    EXPECT_STOPS(p->asInt(), "ConstElemNode::asInt\\(\\) nDim is 2 \\( > 1\\)\n");
    ConstElemNodeGeneral empty;
    // Any dimension but one stops, so the empty tuple does too. The single text "x" passes that
    // check and stops later, with another message, because it is no integer.
    EXPECT_STOPS(empty.asInt(), "ConstElemNode::asInt\\(\\) nDim is 0 \\( > 1\\)\n");
    EXPECT_STOPS(ConstElemNodeValue("x").asInt(), testing::HasSubstr("<<TALVIK 130>> "));
    delete p;
}

TEST_F(ConstElems, ContCharCutsAndWarnsButGoesOn) {
    std::string a(20, 'a'), b(20, 'b');
    ConstElemNodeGeneral g;
    g.appendValueText(a.c_str());
    g.appendValueText(b.c_str());
    char buf[30];
    testing::internal::CaptureStdout();
    g.ContChar(sizeof buf, buf);
    std::string out = testing::internal::GetCapturedStdout();
    // The 30 bytes include the closing zero, which leaves 29 characters: 20 of a, the comma and 8
    // of b.
    EXPECT_EQ(std::string(buf), a + "," + std::string(8, 'b'));
    EXPECT_EQ(out, "<<TALVIK 4>> 警告: 添字の名前の長さが 30 文字を越えました.\n");

    ConstElemNodeGeneral* fits = tuple({"1", "a"});
    testing::internal::CaptureStdout();
    fits->ContChar(sizeof buf, buf);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_STREQ(buf, "1,a");
    delete fits;
}

TEST_F(ConstElems, EqualityHashingAndMatching) {
    ConstElemNodeValue i1(1), d1(1.0), t1("\"1\"");
    EXPECT_TRUE(i1.equals(&d1));
    EXPECT_FALSE(i1.equals(&t1));
    ConstElemNodeGeneral* p = tuple({"1", "x"});
    ConstElemNodeGeneral* q = tuple({"1.0", "x"});
    EXPECT_TRUE(p->equals(q));
    EXPECT_FALSE(p->equals(&i1));
    ElemValue v = p->getElemValue();
    // A node and its value must give the same hash, and so must q, whose 1.0 equals the 1 in p;
    // otherwise equal tuples could be missed in a hash table.
    EXPECT_EQ(p->hashForward(157, -1), v.hashForward(157, -1));
    EXPECT_EQ(p->hashBackward(157, 1), v.hashBackward(157, 1));
    EXPECT_EQ(q->hashForward(157, -1), v.hashForward(157, -1));
    // The last argument is the number of leading components to compare, and -1 asks for the whole
    // tuple. The value 1 matches the first component of (1,x), but not all of it.
    EXPECT_EQ(p->matchesValue(ElemValue(1), 1), 1);
    EXPECT_EQ(p->matchesValue(ElemValue(1), -1), 0);
    EXPECT_EQ(p->matchesValue(ElemValue(1), 2), 0);
    EXPECT_EQ(p->matchesElem(*q, -1), 1);
    EXPECT_EQ(p->matchesElem(i1, 1), 1);
    delete p;
    delete q;
}

TEST_F(ConstElems, ElementNodeAnswersOfAConstant) {
    ConstElemNodeGeneral* p = tuple({"1", "x"});
    EXPECT_TRUE(p->isFixed());
    EXPECT_EQ(p->getFixedValue(), nullptr);
    EXPECT_EQ(p->refresh(), p);
    EXPECT_EQ(p->getOpenFlag(), 1);
    EXPECT_EQ(p->asElemNameNode(), nullptr);
    Block<ElemNode*> list(4);
    p->getComponents(list);
    // A constant has no open components to report, so the list comes back emptied although it had
    // room for four.
    EXPECT_EQ(list.capacity, 0);
    int count = 0;
    Block<ElemNode*> factors;
    // The result is the position where the node was put; the same node given twice is listed
    // twice.
    EXPECT_EQ(p->appendFactors(count, factors), 0);
    EXPECT_EQ(p->appendFactors(count, factors), 1);
    EXPECT_EQ(factors[1], p);
    testing::internal::CaptureStdout();
    p->print(1, -1);
    // Flushing brings buffered stream output into the capture before it is read.
    std::cout.flush();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "1,\"x\"");
    EXPECT_STOPS(p->setFixedVal(nullptr),
                 "ElemNode:: setFixedVal available only for ElemNameNode and ConstElemNode.\n");
    delete p;
}

}  // namespace
