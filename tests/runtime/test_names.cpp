/*
 * Checks the helpers that copy strings and those that build names of elements, nodes, ranges and
 * filters. The formatters write into a buffer passed with its size, and small sizes show where the
 * text is cut. The element pair (1, "a") serves both the tuple and the filter names.
 */
#include <gtest/gtest.h>

#include "graph/elem_names.h"
#include "support/runtime_pools.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "graph/const_elem_node.h"
#include "graph/elem_value.h"
#include "runtime/names.h"

namespace {

class NameStrings : public RuntimePools {};

ElemValue pair_1_a() {
    ElemValue v(2, 0);
    v[0] = Value(1);
    v[1] = Value("a");
    return v;
}

TEST_F(NameStrings, CopyNameAndDupString) {
    EXPECT_EQ(copy_name(nullptr, 0), nullptr);
    EXPECT_EQ(copy_name(nullptr, 1), nullptr);
    // A nonzero second argument appends "CPY", even to an empty name; null stays null either way.
    EXPECT_STREQ(copy_name("", 1), "CPY");
    const char* src = "abc";
    char* c = copy_name(src, 0);
    EXPECT_STREQ(c, "abc");
    EXPECT_NE(c, src);
    EXPECT_STREQ(copy_name("abc", 1), "abcCPY");
    std::string longName(5000, 'n');  // longer than one chunk of the buffer
    EXPECT_EQ(std::string(copy_name(longName.c_str(), 0)), longName);

    EXPECT_EQ(dup_string(nullptr), nullptr);
    char* d = dup_string("xyz");
    EXPECT_STREQ(d, "xyz");
    // The caller owns the result of dup_string and releases it with free.
    std::free(d);
}

TEST_F(NameStrings, ElementTuple) {
    char buf[100];
    ElemValue v = pair_1_a();
    EXPECT_STREQ(format_element_tuple("x", 0, v, sizeof buf, buf), "x[1,a]");
    EXPECT_STREQ(format_element_tuple(nullptr, 0, v, sizeof buf, buf), "[1,a]");
    EXPECT_STREQ(format_element_tuple("", 0, v, sizeof buf, buf), "");
    EXPECT_STREQ(format_element_tuple("x", 0, ElemValue(), sizeof buf, buf), "x");
    // The size includes the terminating null, so 4 leaves three characters.
    EXPECT_STREQ(format_element_tuple("x", 0, v, 4, buf), "x[1");

    ElemValue longComp(1, 0);
    std::string forty(40, 'L');
    longComp[0].setText(forty.c_str());
    // A component of 40 characters is shortened to 29, although the buffer has room for all of it.
    EXPECT_EQ(std::string(format_element_tuple("y", 0, longComp, sizeof buf, buf)),
              "y[" + std::string(29, 'L') + "]");
}

TEST_F(NameStrings, BoundedTextCutsAtCharacterBoundariesAndStaysCut) {
    // "日" and "本" are three bytes each.
    const struct {
        // "ab日本" takes 8 bytes and a null, so size 9 holds it exactly; size 8 loses "本" as a
        // whole.
        int size;
        const char* want;
        bool overflowed;
    } cases[] = {{16, "ab日本x-42", false}, {9, "ab日本", true}, {8, "ab日", true},
                 {6, "ab日", true}, {5, "ab", true}, {1, "", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.size);
        char buf[16];
        BoundedText out(buf, c.size);
        // After a cut nothing more is written, even a text that would fit.
        out << "ab" << "日本" << "x" << -42;
        EXPECT_STREQ(buf, c.want);
        EXPECT_EQ(out.overflowed(), c.overflowed);
    }
    char buf[16];
    BoundedText out(buf, sizeof buf);
    // Written as a difference because 2147483648 does not fit in an int; the subtraction binds
    // tighter than <<.
    out << -2147483647 - 1;
    EXPECT_STREQ(buf, "-2147483648");
}

TEST_F(NameStrings, NodeRangeAndGeneratedNames) {
    char buf[64];
    EXPECT_STREQ(format_node_name("eq", 2, 0, sizeof buf, buf), "eq");
    EXPECT_STREQ(format_node_name("x", 3, 0, sizeof buf, buf), "x<1>");
    // The printed index is one higher than the third argument.
    EXPECT_STREQ(format_node_name("x", 5, 3, sizeof buf, buf), "x<4>");
    EXPECT_STREQ(format_node_name("", 3, 0, sizeof buf, buf), "");
    EXPECT_STREQ(format_range_name("a", "b", sizeof buf, buf), "(a)-(b)");
    EXPECT_STREQ(format_range_name("", "b", sizeof buf, buf), "");
    EXPECT_STREQ(format_dimext_name(2, 1, sizeof buf, buf), "Dimext[2,1]");
    EXPECT_STREQ(format_setelem_name(17, sizeof buf, buf), "SetElem[17]");
    EXPECT_STREQ(format_setelem_name(17, 9, buf), "SetElem[");
    char untouched[2] = {'Q', 'Q'};
    format_setelem_name(17, 0, untouched);  // no room at all: nothing written
    EXPECT_EQ(untouched[0], 'Q');
    EXPECT_STREQ(format_setelem_name(17, 1, untouched), "");

    ConstElemNodeGeneral e(pair_1_a());
    EXPECT_STREQ(format_filter_name(0, 1, &e, sizeof buf, buf), "Filter[ <0,1> = 1,a]");
    // Eleven characters and the null fill the 12 bytes.
    EXPECT_STREQ(format_filter_name(0, 1, &e, 12, buf), "Filter[ <0,");
}

}  // namespace
