// Element values and constant elements read from data texts.
#include <gtest/gtest.h>

#include "support/runtime_pools.h"

#include <cstring>
#include <string>
#include <vector>

#include "graph/const_elem_node.h"
#include "graph/elem_value.h"
#include "io/value_stream.h"
#include "runtime/msg.h"
#include "support/stops.h"

namespace {

// Turns data texts into element values along two routes and checks what each accepts.
// parseConstElemNode builds constant nodes, one value node for a single item and a tuple
// otherwise, while ElemValue takes its components from a ValueStream or straight from a text. Both
// stop on ranges and bracketed tuples, with message 6 and message 60 respectively. They differ on
// a set in braces, which stops the first route and leaves an empty component in the second.
class ElemParse : public RuntimePools {};

TEST_F(ElemParse, SingleNumberGivesTheValueNodeItself) {
    ConstElemNode* e = parseConstElemNode("1");
    auto* v = dynamic_cast<ConstElemNodeValue*>(e);
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v->value.getType(), VT_INT);
    EXPECT_EQ(e->asInt(), 1);
}

TEST_F(ElemParse, ItemsBecomeComponentsInOrder) {
    struct Case {
        const char* text;
        std::vector<ValueType> types;
    };
    const Case cases[] = {
        {"1 \"x y\" 2.5", {VT_INT, VT_TEXT, VT_DOUBLE}},
        {"a b", {VT_TEXT, VT_TEXT}},
        {"3 4 ; 5 6", {VT_INT, VT_INT}},  // the text is read up to its first ";"
        {"", {}},
        {"  /* only a comment */ ", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        ConstElemNode* e = parseConstElemNode(c.text);
        ASSERT_NE(e, nullptr);
        ASSERT_EQ(e->getDim(), static_cast<int>(c.types.size()));
        // Only a lone item comes back as a bare value node. Other counts give a general tuple,
        // including 0 for an empty text or one holding just a comment.
        if (c.types.size() != 1) {
            EXPECT_NE(dynamic_cast<ConstElemNodeGeneral*>(e), nullptr);
        }
        for (int i = 0; i < e->getDim(); ++i) {
            ASSERT_NE(e->getComponent(i), nullptr);
            EXPECT_EQ(e->getValue(i).getType(), c.types[i]) << "component " << i;
        }
    }
    ConstElemNode* mixed = parseConstElemNode("1 \"x y\" 2.5");
    // Integer, text and double share no type, so the answer is VT_NONE; 7 8 9 below are all
    // integers and give VT_INT.
    EXPECT_EQ(mixed->getCommonType(), VT_NONE);
    EXPECT_STREQ(mixed->getValue(1).textValue(), "x y");
    EXPECT_EQ(static_cast<double>(mixed->getValue(2)), 2.5);
    EXPECT_EQ(parseConstElemNode("7 8 9")->getCommonType(), VT_INT);
}

TEST_F(ElemParse, TextConstructorAppendsToAnEmptyTupleAndSimplifyShares) {
    ConstElemNodeGeneral g("p q r");
    ASSERT_EQ(g.getDim(), 3);
    ConstElemNode* s = g.simplify();
    ASSERT_NE(s, &g);
    ASSERT_EQ(s->getDim(), 3);
    // The simplified node is a new object but holds the same component pointers, so the components
    // are shared and not copied.
    for (int i = 0; i < 3; ++i) EXPECT_EQ(s->getComponent(i), g.getComponent(i));
    g.appendInt(4);  // still a growable tuple after the text
    EXPECT_EQ(g.getDim(), 4);
    EXPECT_EQ(g.getValue(3).getType(), VT_INT);
}

TEST_F(ElemParse, ItemsThatAreNotPlainValuesStopWithMessage6) {
    // One unsuitable item is enough to stop, wherever it stands: the bracketed tuple comes last in
    // its text, the set first.
    for (const char* text : {"1 [2 3]", "1 .. 3 ;", "1 ... 3 ;", "{a b} 1 2"}) {
        SCOPED_TRACE(text);
        EXPECT_STOPS(
            {
                set_message_detail_switch(1);
                parseConstElemNode(text);
            },
            testing::HasSubstr("<<TALVIK 6>> 添字の中に、無効な文字 (\"[\", \"]\", \"...\" など) が含まれています.\n"
                               "talvik::invalid formatted string for construction of ConstElemNode.\n"));
    }
}

TEST_F(ElemParse, ElemValueTakesThePlainItemsOfAStream) {
    ValueStream vs("1 \"t\" 2.5");
    ElemValue v(vs);
    ASSERT_EQ(v.nDim, 3);
    EXPECT_EQ(v.getType(0), VT_INT);
    EXPECT_EQ(v.getType(1), VT_TEXT);
    EXPECT_EQ(v.getType(2), VT_DOUBLE);
    EXPECT_STREQ(v[1].textValue(), "t");

    ElemValue fromText("1 \"t\" 2.5");
    // Building from the text directly must give the same value as going through a stream.
    EXPECT_TRUE(ElemValueEqual(v, fromText));
    EXPECT_EQ(ElemValue("").nDim, 0);
    EXPECT_EQ(ElemValue("x").nDim, 1);
}

TEST_F(ElemParse, ElemValueLeavesASetItemEmpty) {
    ValueStream vs("{a b} 1 2");
    // The braces count as one item, so the stream has 3 items and 1 and 2 keep positions 1 and 2.
    // Component 0 stays without a type.
    ASSERT_EQ(vs.count, 3);
    ASSERT_EQ(vs.kinds[0], DI_SET);
    ElemValue v(vs);
    ASSERT_EQ(v.nDim, 3);
    EXPECT_EQ(v.getType(0), VT_NONE);
    EXPECT_EQ(static_cast<int>(v[1]), 1);
    EXPECT_EQ(static_cast<int>(v[2]), 2);
}

TEST_F(ElemParse, ElemValueFromATupleOrRangeStopsWithMessage60) {
    const char* detail =
        "<<TALVIK 60>> 添字に無効な文字が含まれています.\n"
        "ElemValue::ElemValue( const ValueStream& vs ) :\n"
        "\tInvalid Data for Element\n"
        "\t( [], ... are not available.\n";
    for (const char* text : {"1 .. 3 ;", "a [b c]"}) {
        SCOPED_TRACE(text);
        // The detail lines are written only with the switch on, so it is set inside the statement,
        // before the value is built.
        EXPECT_STOPS(
            {
                set_message_detail_switch(1);
                ValueStream vs(text);
                ElemValue v(vs);
            },
            testing::HasSubstr(detail));
    }
    // Without the detail switch only the message is written.
    EXPECT_STOPS(ElemValue("1 .. 3 ;"), testing::AllOf(testing::HasSubstr("<<TALVIK 60>>"),
                                                      testing::Not(testing::HasSubstr("Invalid Data"))));
}

}  // namespace
