// The data scanner, the statement reader, templates, ranges, sets, wildcard
// tuples and the text conversions.
#include <gtest/gtest.h>
#include <unistd.h>

#include <iconv.h>

#include <cstring>
#include <string>
#include <vector>

#include "graph/const_elem_node.h"
#include "io/data_input.h"
#include "io/data_lex.h"
#include "io/value_stream.h"
#include "model/data_front.h"
#include "runtime/value.h"
#include "support/runtime_pools.h"
#include "support/stops.h"

namespace {

class DataReader : public RuntimePools {
protected:
    void SetUp() override {
        RuntimePools::SetUp();
        dataObjects().clear();
    }
    // The objects are dropped while the pools still exist, so the order is the reverse of SetUp().
    void TearDown() override {
        dataObjects().clear();
        RuntimePools::TearDown();
    }

    // The statements of a "-data" text; the first object read.
    ValueStream* readText(const std::string& text) {
        // Reading appends to the shared list and the result is its first object, so a test that
        // reads again has to clear the list first or it gets the old statement back.
        read_data_text(text.c_str());
        return dataObjects().count() > 0 ? dataObjects().at(0) : nullptr;
    }
};

// Items as their progress texts, separated by blanks.
std::string items_of(const ValueStream& s) {
    std::string r;
    for (int i = 0; i < s.count; ++i) {
        // Longer texts are cut to the buffer, so a test with very long items needs a larger one.
        char buf[512];
        describe_data_item(s.items[i], s.kinds[i], sizeof buf, buf);
        if (i) r += " ";
        r += buf;
    }
    return r;
}

// One digit per item: 0 a plain item, 1 a tuple, 2 a range mark, 3 a set. "[a b] 1 [c] 2" gives
// "1010".
std::string kinds_of(const ValueStream& s) {
    std::string r;
    for (int i = 0; i < s.count; ++i) r += static_cast<char>('0' + s.kinds[i]);
    return r;
}

std::string to_sjis(const std::string& utf8) {
    iconv_t cd = iconv_open("SHIFT_JIS", "UTF-8");
    // A character takes no more bytes in Shift_JIS than in UTF-8 for the texts used here, so twice
    // the size plus 8 leaves room to spare.
    std::string out(utf8.size() * 2 + 8, '\0');
    char* in = const_cast<char*>(utf8.data());
    std::size_t inLeft = utf8.size(), outLeft = out.size();
    char* o = &out[0];
    iconv(cd, &in, &inLeft, &o, &outLeft);
    iconv_close(cd);
    out.resize(out.size() - outLeft);
    return out;
}

// Dots mark a range only when they stand alone: "1 .. 5" is three items, "1..5" one text. A
// template with "*" is repeated for the values, so <a * c> 1 2 becomes a 1 c a 2 c; without "*" it
// is put in front once. A tuple ends the repetition, so the 2 after [k] gets no "a". Closing
// brackets with no opening one are dropped, and the end of the text closes an open bracket and the
// statement.
TEST_F(DataReader, StatementForms) {
    const struct {
        const char* text;
        const char* name;
        const char* items;
        const char* kinds;
    } cases[] = {
        {"x = 1 2 3 ;", "x", "1 2 3", "000"},
        {"x =", "x", "", ""},
        {"s = 1 .. 5 ;", "s", "1 ... 5", "020"},
        {"s = 1 ... 5 ;", "s", "1 ... 5", "020"},
        {"s = 1..5 ;", "s", "1..5", "0"},
        {"s = ..5 .... ;", "s", "..5 ....", "00"},
        {"t = <a * c> 1 2 ;", "t", "a 1 c a 2 c", "000000"},
        {"t = <* b> 1 2 ;", "t", "1 b 2 b", "0000"},
        {"t = <a * c *> 1 2 3 4 ;", "t", "a 1 c 2 a 3 c 4", "00000000"},
        {"t = <a b> 1 ;", "t", "a b 1", "000"},
        {"t = <a *> 1 [k] 2 ;", "t", "a 1 [k] 2", "0010"},
        {"u = [a b] 1 [c] 2 ;", "u", "[a,b] 1 [c] 2", "1010"},
        {"u = [a *] d 1 ;", "u", "[a,*] d 1", "100"},
        {"p = {x y} {1 2 3} 1 2 3 4 5 6 ;", "p", "{x,y} {1,2,3} 1 2 3 4 5 6", "33000000"},
        {"p = {x} 7 ;", "p", "{x} 7", "30"},
        {"v = 1 ] 2 > 3 } ;", "v", "1 2 3", "000"},
        {"w = 1 [a b", "w", "1 [a,b]", "01"},
        {"w = 1 [a", "w", "1 [a]", "01"},
        {"w = 1 <a b", "w", "1 a b", "000"},
        {"c = 1 /* ; */ 2 // ;\n 3 ;", "c", "1 2 3", "000"},
        {"c = 1 /** x **/ 2 ;", "c", "1 2", "00"},
        {"crlf = 1\r\n2\r\n;", "crlf", "1 2", "00"},
        {"q = \"a b\" \"x;y\" \"l1\nl2\" ;", "q", "a b x;y l1\nl2", "000"},
        {"j = 東京 ｶﾀ ;", "j", "東京 ｶﾀ", "00"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        dataObjects().clear();
        ValueStream* s = readText(c.text);
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(s->name, c.name);
        EXPECT_EQ(s->sourceName, "");
        EXPECT_EQ(items_of(*s), c.items);
        EXPECT_EQ(kinds_of(*s), c.kinds);
    }
}

// isRange() holds when a range is the whole body and ";" ends it. Another item, a second range, a
// template or the end of the text in place of ";" makes the reader write out the terms instead.
TEST_F(DataReader, RangeStatementAndExpandedRanges) {
    ValueStream* s = readText("s = 1 .. 5 ;");
    ASSERT_NE(s, nullptr);
    EXPECT_TRUE(s->isRange());

    // A range gives way to the terms of its sequence: the first keeps the
    // value read, the others (the last included) are doubles.
    const struct {
        const char* text;
        std::vector<double> values;
        const char* types;
    } cases[] = {
        {"s = 1 .. 5 7 ;", {1, 2, 3, 4, 5, 7}, "iddddi"},
        {"s = 1 .. 5", {1, 2, 3, 4, 5}, "idddd"},
        {"s = 0 1 .. 3 ;", {0, 1, 2, 3}, "iidd"},
        {"s = 5 .. 3 9 ;", {5, 4, 3, 9}, "iddi"},
        {"s = 3 .. 3 7 ;", {3, 7}, "ii"},
        {"s = 1 .. 3 .. 5 ;", {1, 2, 3, 4, 5}, "idddd"},  // 3 ends one range and starts the next
        {"s = -1.5 ... 0.5", {-1.5, -0.5, 0.5}, "ddd"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        dataObjects().clear();
        // Whatever the reader prints while expanding is captured and discarded; warnings have
        // their own test.
        testing::internal::CaptureStdout();
        s = readText(c.text);
        testing::internal::GetCapturedStdout();
        ASSERT_NE(s, nullptr);
        EXPECT_FALSE(s->isRange());
        // The count has to match before the loop, because i also indexes the expected values and
        // the letters of types.
        ASSERT_EQ(s->count, static_cast<int>(c.values.size()));
        for (int i = 0; i < s->count; ++i) {
            EXPECT_EQ(s->kinds[i], DI_PLAIN);
            EXPECT_EQ(s->items[i]->getDim(), 1);
            const Value& v = s->items[i]->getValue(0);
            // The step is 1 towards the last value, so 5 .. 3 counts down to 5, 4, 3. When both
            // ends are equal there is one term, and it keeps the integer type as read.
            EXPECT_EQ(v.getType(), c.types[i] == 'i' ? VT_INT : VT_DOUBLE) << i;
            EXPECT_EQ(static_cast<double>(v), c.values[i]) << i;
        }
    }

    // Range terms fill the template's wildcard like values.
    dataObjects().clear();
    s = readText("s = <a *> 1 .. 2 ;");
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(s->count, 4);
    // The second term is a double and prints in long form, so only the text up to it is compared
    // and its value is checked as a number.
    EXPECT_EQ(items_of(*s).substr(0, 6), "a 1 a ");
    EXPECT_EQ(static_cast<double>(s->items[3]->getValue(0)), 2.0);
}

TEST_F(DataReader, RangesThatMissTheirLastValueOrCannotBeCounted) {
    dataObjects().clear();
    testing::internal::CaptureStdout();
    ValueStream* s = readText("s = 1 .. 3.5 ;");
    // A range statement is left to its consumer: no sequence yet.
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    ASSERT_NE(s, nullptr);
    EXPECT_TRUE(s->isRange());
    // A last value that the steps do not reach is warned about and left out.
    dataObjects().clear();
    testing::internal::CaptureStdout();
    // The terms 1, 2 and 3 are kept. The next step would pass 3.5, so 3.5 is left out and 9
    // follows as the fourth item.
    s = readText("s = 1 .. 3.5 9 ;");
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "<<TALVIK 35>> Warning: The last term 3.5 of sequence (1 .. 3.5) may not be included.\n");
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(s->count, 4);
    EXPECT_EQ(static_cast<double>(s->items[2]->getValue(0)), 3.0);
    EXPECT_EQ(static_cast<double>(s->items[3]->getValue(0)), 9.0);

    // Too many terms to hold stops instead of counting them one by one;
    // texts have no sequence: named at their place.
    EXPECT_STOPS(readText("s = 1 .. 1e12 2 ;"), "range 1 .. 1000000000000 has more than 2147483646 elements");
    EXPECT_STOPS(readText("s = a .. c 2 ;"), "<<TALVIK 377>> -data:1: text \"a\" in a range where a number is needed");
}

TEST_F(DataReader, QuotedTextsAndEmptyText) {
    // An empty quoted text is still an item, and blanks inside quotes are kept. Each type is
    // asserted first, so a wrong one ends the test before textValue() is called.
    ValueStream* s = readText("q = \"\" \"  \" \"12\" ;");
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(s->count, 3);
    ASSERT_EQ(s->items[0]->getValue(0).getType(), VT_TEXT);
    EXPECT_STREQ(s->items[0]->getValue(0).textValue(), "");
    ASSERT_EQ(s->items[1]->getValue(0).getType(), VT_TEXT);
    EXPECT_STREQ(s->items[1]->getValue(0).textValue(), "  ");
    // A quoted number stays text: it never turns into the number.
    ASSERT_EQ(s->items[2]->getValue(0).getType(), VT_TEXT);
    EXPECT_STREQ(s->items[2]->getValue(0).textValue(), "12");
}

TEST_F(DataReader, SeveralStatementsAndTheirLines) {
    read_data_text("a = 1 ; b = 2 3 ;\nc = [x y]\n 4 ;\nd = [x] 5\n[y] 6 ;");
    ASSERT_EQ(dataObjects().count(), 4);
    EXPECT_EQ(dataObjects().at(0)->name, "a");
    EXPECT_EQ(dataObjects().at(1)->name, "b");
    EXPECT_EQ(items_of(*dataObjects().at(1)), "2 3");
    ValueStream* c = dataObjects().at(2);
    ASSERT_EQ(c->count, 2);
    EXPECT_EQ(c->lines[0], 2);
    EXPECT_EQ(c->lines[1], 3);
    EXPECT_EQ(c->line, -1);
    // A value is appended once the token after it is read; its own line is
    // kept beside.
    ValueStream* d = dataObjects().at(3);
    ASSERT_EQ(d->count, 4);
    EXPECT_EQ(d->lines[1], 5);
    EXPECT_EQ(d->tokenLines[0], 4);
    EXPECT_EQ(d->tokenLines[1], 4);
    EXPECT_EQ(d->tokenLines[2], 5);
    EXPECT_EQ(d->tokenLines[3], 5);
}

// A read statement's arrays hold its items and no more; a later item still
// goes in behind them.
TEST_F(DataReader, ItemArraysEndAtTheLastItem) {
    ValueStream* s = readText("w = 1 2 3 4 5 [p q] 6 ;");
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(s->count, 7);
    EXPECT_EQ(s->items.capacity, 7);
    EXPECT_EQ(s->kinds.capacity, 7);
    EXPECT_EQ(s->lines.capacity, 7);
    EXPECT_EQ(items_of(*s), "1 2 3 4 5 [p,q] 6");
    EXPECT_EQ(s->kinds[5], DI_TUPLE);
    // With capacity equal to count, this call has to enlarge the arrays. The checks that follow
    // cover both the new item and the former last one, which must survive the move.
    s->addItem(new ConstElemNodeValue(8), DI_PLAIN, 0);
    ASSERT_EQ(s->count, 8);
    EXPECT_EQ(s->items[7]->getValue(0).getType(), VT_INT);
    EXPECT_EQ(s->kinds[7], DI_PLAIN);
    EXPECT_EQ(s->items[6]->getValue(0).getType(), VT_INT);
}

// A lone one-component tuple is held as a ConstElemNodeValue, while one that follows a wildcard
// tuple is a ConstElemNodeGeneral with n equal to 1. The kind is DI_TUPLE in both cases, so code
// must tell tuples by the kind and not by the node's class.
TEST_F(DataReader, OneComponentTupleAfterAWildcardTupleStaysATuple) {
    ValueStream* s = readText("u = [a] 1 ;");
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->kinds[0], DI_TUPLE);
    EXPECT_NE(dynamic_cast<ConstElemNodeValue*>(s->items[0]), nullptr);

    dataObjects().clear();
    s = readText("u = [b *] c 1 [a] 2 ;");
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(s->count, 5);
    EXPECT_EQ(s->kinds[3], DI_TUPLE);
    auto* tuple = dynamic_cast<ConstElemNodeGeneral*>(s->items[3]);
    ASSERT_NE(tuple, nullptr);
    EXPECT_EQ(tuple->n, 1);
}

// The argument of checkWildcards() is the number of values that follow each filled tuple. With 1,
// [a *] takes d for its "*" and keeps 10, then starts again with e and 20 until the next tuple.
// With 2, [* x *] takes a and b, then keeps 1 and 2. The statement is rewritten in place, and the
// fillers disappear as separate items.
TEST_F(DataReader, WildcardTuplesExpand) {
    ValueStream* s = readText("c = [a *] d 10 e 20 [b *] d 5 ;");
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->wildcard, 1);
    EXPECT_TRUE(s->isWildcardTuple(0));
    s->checkWildcards(1);
    EXPECT_EQ(items_of(*s), "[a,d] 10 [a,e] 20 [b,d] 5");
    EXPECT_EQ(kinds_of(*s), "101010");

    dataObjects().clear();
    s = readText("c = [* x *] a b 1 2 c d 3 4 ;");
    ASSERT_NE(s, nullptr);
    s->checkWildcards(2);
    EXPECT_EQ(items_of(*s), "[a,x,b] 1 2 [c,x,d] 3 4");

    dataObjects().clear();
    s = readText("c = [a b] 1 ;");
    ASSERT_NE(s, nullptr);
    s->checkWildcards(1);  // no "*": nothing changes
    EXPECT_EQ(items_of(*s), "[a,b] 1");
}

// In the first case d fills the "*" but the one value asked for is missing. In the second, two
// wildcards find a single filler. In the third, a tuple stands where the filler should be.
TEST_F(DataReader, WildcardMismatchesStop) {
    EXPECT_STOPS(readText("c = [a *] d ;")->checkWildcards(1),
                 "<<TALVIK 137>> Wild card in \\[\\] and  following data mismatch\\(Value expected\\)\\.");
    EXPECT_STOPS(readText("c = [a * *] d ;")->checkWildcards(0),
                 "<<TALVIK 138>> wild card in \\[\\] and following data mismatch\\(Value expected\\)\\.");
    EXPECT_STOPS(readText("c = [a *] [b] ;")->checkWildcards(0), "<<TALVIK 138>>");
}

// "x = ;" stops, although "x =" at the end of the text gives an empty object. "a*b" fails like "1
// * 2" because "*" is a token of its own even without blanks. The sets {x y} {1 2 3} need 2 * 3 =
// 6 values, so five stop the reading. A set may only stand before the values.
TEST_F(DataReader, SyntaxErrorsStop) {
    const struct {
        const char* text;
        const char* regex;
    } cases[] = {
        {"x = ;", "<<TALVIK 132>> データファイル -data の 1 行目に記述エラーです"},
        {"x = 1 .. .. 3 ;", "<<TALVIK 132>>"},
        {"x = .. 3 ;", "<<TALVIK 132>>"},
        {"x = 1 .. [a] ;", "<<TALVIK 132>>"},
        {"x = 1 = 2 ;", "<<TALVIK 123>>"},
        {"x = 1 * 2 ;", "<<TALVIK 123>>"},
        {"x = 1 ' 2 ;", "<<TALVIK 123>>"},
        {"x = a*b ;", "<<TALVIK 123>>"},
        {"x = <* *> 1 ;", "<<TALVIK 133>> wild card in <> and following data mismatch\\."},
        {"x = <a * b *> 1 [b] ;", "<<TALVIK 133>>"},
        {"x = [a ;] ;", "<<TALVIK 135>> データ書式の\\[\\.\\.\\.\\] の中に文法エラー"},
        {"x = {a *} ;", "<<TALVIK 135>>"},
        {"x = <a ;> ;", "<<TALVIK 136>>"},
        {"p = 1 {x} ;", "<<TALVIK 202>> \\{\\.\\.\\.\\} が不正な場所に現れています"},
        {"p = {x y} {1 2 3} 1 2 3 4 5 ;",
         "<<TALVIK 203>> \\{\\.\\.\\.\\}\\.\\.\\{\\.\\.\\.\\} にひきつづくデータ個数が不正です\\(6 個必要ですが 5 個あります．"},
        {"a 1", "<<TALVIK 122>> データファイル -data の 1 行目に記述エラーです．"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_STOPS(read_data_text(c.text), c.regex);
    }
}

// This constructor takes a body without a name and "=", and reads up to the first ";", so "e f" is
// ignored. firstItemText() is null when the first item is a number and when there is no item.
TEST_F(DataReader, InMemoryTextReadsOneBody) {
    ValueStream s("a b [c d] ; e f");
    EXPECT_EQ(s.name, "");
    EXPECT_EQ(items_of(s), "a b [c,d]");
    EXPECT_EQ(s.firstItemText(), std::string("a"));

    ValueStream n("12");
    EXPECT_EQ(n.firstItemText(), nullptr);
    ValueStream e("");
    EXPECT_EQ(e.count, 0);
    EXPECT_EQ(e.firstItemText(), nullptr);
}

// A long tuple shows its first 21 components, then "...", then its last 20. With 45 of them, 0 to
// 20 and 25 to 44 are printed and 21 to 24 are left out.
TEST_F(DataReader, ProgressTextOfLongItems) {
    std::string text = "[";
    for (int i = 0; i < 45; ++i) text += " " + std::to_string(i);
    text += "]";
    ValueStream s(text.c_str());
    char buf[512];
    describe_data_item(s.items[0], s.kinds[0], sizeof buf, buf);
    std::string expected = "[";
    for (int i = 0; i <= 20; ++i) expected += std::to_string(i) + ",";
    expected += "...,";
    for (int i = 25; i < 45; ++i) expected += (i > 25 ? "," : "") + std::to_string(i);
    expected += "]";
    EXPECT_EQ(buf, expected);

    // Six bytes hold five characters and the terminator, so the text is cut after "[0,1,".
    char small[6];
    describe_data_item(s.items[0], s.kinds[0], sizeof small, small);
    EXPECT_STREQ(small, "[0,1,");
    // A range mark is described by its kind alone, so its item may be null.
    describe_data_item(nullptr, DI_RANGE, sizeof buf, buf);
    EXPECT_STREQ(buf, "...");
}

TEST(DataScanner, Tokens) {
    const struct {
        const char* text;
        std::vector<int> tokens;
    } cases[] = {
        {"a*b", {6, 10, 6}},
        {"1 .. 3 1..3 ..3 .... ... .", {6, 7, 6, 6, 6, 6, 7, 6}},
        {"; [ ] = < > { } * , \t\r\n", {1, 2, 3, 5, 8, 9, 12, 13, 10}},
        {"' \\ ` \x01 \x7f", {11, 11, 11, 11, 11}},
        {"\"a \" b \"\"", {6, 6, 6}},
        {"\"open", {11, 6}},
        {"a /* x */ b", {6, 6}},
        {"a /* a * / b */", {6, 11, 10, 6, 10, 11, 6, 10, 11}},
        {"/*/ x */", {}},
        {"a // rest\nb", {6, 6}},
        {"a // rest", {6, 11, 11, 6}},
        {"!#$%&()+-.:?^_|~@", {6}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        install_data_text(c.text);
        std::vector<int> got;
        for (int t; (t = data_lex()) != DT_END;) got.push_back(t);
        EXPECT_EQ(got, c.tokens);
    }
}

TEST(DataScanner, LineCounterCountsEveryLineFeedOnce) {
    install_data_text("a\n/* \n */ b // c\n \"x\ny\" c\r\nd");
    const int lines[] = {1, 3, 5, 5, 6};
    for (int expected : lines) {
        ASSERT_EQ(data_lex(), DT_VALUE);
        EXPECT_EQ(data_line_number(), expected) << data_lex_text();
    }
    EXPECT_EQ(data_lex(), DT_END);
    install_data_text("z");
    EXPECT_EQ(data_line_number(), 1);
}

TEST(DataScanner, NulIsAnOtherByteAndTheTextIsReadToItsEnd) {
    // The length is passed because a plain C string would end at the NUL.
    install_data_text("a\0b", 3);
    EXPECT_EQ(data_lex(), DT_VALUE);
    EXPECT_EQ(data_lex(), DT_OTHER);
    EXPECT_EQ(data_lex(), DT_VALUE);
    EXPECT_STREQ(data_lex_text(), "b");
    EXPECT_EQ(data_lex(), DT_END);
}

// A token may have 16382 bytes, and its delimiters count. The quoted text and the comment below
// each hold 16381 bytes inside, which would fit alone, but their marks take them over the limit. A
// quote that is never closed is refused as well.
TEST(DataScanner, TokenLimit) {
    // (digits: a name this long is refused on its own limit)
    std::string fits = "x = " + std::string(16382, '1') + " ;";
    install_data_text(fits.c_str());
    EXPECT_EQ(data_lex(), DT_VALUE);
    EXPECT_EQ(data_lex(), DT_EQUAL);
    EXPECT_EQ(data_lex(), DT_VALUE);
    EXPECT_EQ(std::strlen(data_lex_text()), 16382u);

    const std::string tooLong[] = {
        std::string(16383, 'a'),
        "\"" + std::string(16381, 'a') + "\"",
        "/*" + std::string(16381, ' ') + "*/",
        "\"" + std::string(20000, 'a'),
    };
    // The run ends with status 1 and the place (the message is checked where
    // a whole run's output is, in the data-object runs).
    for (const std::string& text : tooLong) {
        install_data_text(text.c_str());
        // EXPECT_EXIT runs the scanner in a child process, so the exit does not end the loop over
        // the texts.
        EXPECT_EXIT(data_lex(), testing::ExitedWithCode(1), "");
    }
}

// Each pair is converted both ways. Two rows of kanji share a Shift_JIS lead byte: 0x88 serves
// rows 15 and 16, and the trail 0x9F is the first cell of row 16, which gives 0xB0 0xA1 in EUC-JP.
// Half-width katakana are one byte in Shift_JIS and two in EUC-JP, with 0x8E in front.
TEST(TextConversion, ShiftJisAndEucJp) {
    const struct {
        const char* sjis;
        const char* euc;
    } cases[] = {
        {"A\x93\x8c\x8b\x9e", "A\xc5\xec\xb5\xfe"},  // A東京
        {"\x81\x40", "\xa1\xa1"},                    // ideographic space
        {"\x88\x9f", "\xb0\xa1"},                    // first level-1 kanji
        {"\xea\xa4", "\xf4\xa6"},                    // last of row 84
        {"\xb1\xdf", "\x8e\xb1\x8e\xdf"},            // half-width katakana
    };
    for (const auto& c : cases) {
        std::string euc = sjis_to_euc_text(c.sjis, std::strlen(c.sjis));
        EXPECT_EQ(euc, c.euc);
        EXPECT_EQ(euc_to_sjis_text(euc.data(), euc.size()), c.sjis);
    }
    // A lead byte at the end, or without a trail byte, is never joined with
    // what follows it.
    EXPECT_EQ(sjis_to_euc_text("a\x93", 2), "a\xff");
    EXPECT_EQ(sjis_to_euc_text("\x93 b", 3), "\xff b");
    // A byte that can start no character becomes 0xFF, one for one, and the conversion goes on
    // with the next byte.
    EXPECT_EQ(sjis_to_euc_text("\x80\xa0\xfd", 3), "\xff\xff\xff");
}

// Whatever the encoding of the input, the installed bytes are the same UTF-8, so the scanner has
// only one encoding to handle.
TEST(TextConversion, InstalledTextsAreUtf8) {
    const std::string utf8 = "地点 = 東京 大阪 ;";
    install_data_text(to_sjis(utf8).c_str());
    std::string installed(reinterpret_cast<const char*>(data_input_bytes()), data_input_length());
    EXPECT_EQ(installed, utf8);

    install_data_text(utf8.c_str());
    installed.assign(reinterpret_cast<const char*>(data_input_bytes()), data_input_length());
    EXPECT_EQ(installed, utf8);

    // The same from files: a UTF-8 file is taken as it is, a Shift_JIS one converted.
    for (const std::string& content : {utf8, to_sjis(utf8)}) {
        FILE* f = std::tmpfile();
        ASSERT_NE(f, nullptr);
        std::fwrite(content.data(), 1, content.size(), f);
        // The stream stands at its end after the write, so without this the loader would find
        // nothing to read.
        std::rewind(f);
        load_data_file_text(f, "f.dat");
        std::fclose(f);
        installed.assign(reinterpret_cast<const char*>(data_input_bytes()), data_input_length());
        EXPECT_EQ(installed, utf8);
        EXPECT_EQ(data_input_source(), "f.dat");
        // Loading leaves the reading position at the first byte. The cast is needed because that
        // byte is above 0x7F and would be negative as a signed char.
        EXPECT_EQ(read_data_char(), static_cast<unsigned char>(utf8[0]));
    }
}

// A text valid as neither UTF-8 nor Shift_JIS is refused with its place: the
// offset is where the reading that got further fails.
TEST(TextConversion, TextsValidAsNeitherEncodingEndTheRun) {
    const struct {
        std::string text;
        const char* where;
    } cases[] = {
        {"x = \x93 b ;", "f.dat: line 1, byte offset 4: "},                          // a lead byte alone
        {"// 東京\n/* \xFF */\nx = 1 ;", "f.dat: line 2, byte offset 13: "},         // UTF-8 with one bad byte
        {"a = 1 ;\n" + to_sjis("地点 = 東京 ;") + "\x80 ;", "f.dat: line 2, byte offset 21: "},  // Shift_JIS, then 0x80
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.where);
        // The exit check matches only what the child writes to stderr, so stdout is redirected
        // there. It is flushed first so that text already buffered does not land in the matched
        // output. The redirection stays in the child process.
        EXPECT_EXIT(
            {
                std::fflush(stdout);
                dup2(2, 1);
                install_data_text(c.text.c_str(), "f.dat");
            },
            testing::ExitedWithCode(1),
            std::string(c.where) + "the text is neither valid UTF-8 nor valid Shift_JIS");
    }
}

TEST_F(DataReader, ShiftJisStatementsGiveUtf8Values) {
    const std::string utf8 = "地点 = 東京 大阪 ;";
    // The list is not cleared between the two reads, so both statements are there to compare.
    read_data_text(to_sjis(utf8).c_str());
    read_data_text(utf8.c_str());
    ASSERT_EQ(dataObjects().count(), 2);
    for (int i = 0; i < 2; ++i) {
        ValueStream* s = dataObjects().at(i);
        EXPECT_EQ(s->name, "地点");
        EXPECT_EQ(items_of(*s), "東京 大阪");
    }
}

// Tuples of a statement share the node of an equal item (same text, quoted
// or not alike); a tuple of one component stays an item of its own. Each
// component holds the value the item read alone gives.
TEST_F(DataReader, TuplesShareEqualComponentNodes) {
    const std::string sjis = to_sjis("u = [東京 x] 1 [東京 y] 2 [\"大阪\" x] 3 [\"大阪\" y] 4 ;");
    // Names two components by item index and position in the tuple, and tells whether they must be
    // one node. Item indexes count the values as well, so in "[a b] 1 [a c] 2" the second tuple is
    // item 2.
    struct Same {
        int item, comp, otherItem, otherComp;
        bool shared;
    };
    struct Case {
        std::string text;
        std::string items;
        std::vector<Same> nodes;
    };
    // Sharing goes by the text as written, so 007 and 7 get separate nodes although both print as
    // 7. A number and a quoted text of the same characters are also kept apart. Cases without node
    // pairs rely on the loops below for their checks.
    const Case cases[] = {
        {"u = [a b] 1 [a c] 2 [d b] 3 [a b] 4 ;", "[a,b] 1 [a,c] 2 [d,b] 3 [a,b] 4",
         {{0, 0, 2, 0, true}, {0, 1, 4, 1, true}, {4, 1, 6, 1, true}, {2, 1, 0, 1, false}, {4, 0, 0, 0, false}}},
        // One component: no sharing with the tuple before nor between them.
        {"u = [a b] 1 [a] 2 [a] 3 ;", "[a,b] 1 [a] 2 [a] 3", {}},
        // A quoted text and a number of the same characters are two values.
        {"u = [\"7\" x] 1 [7 x] 2 [7 y] 3 ;", "[7,x] 1 [7,x] 2 [7,y] 3",
         {{0, 0, 2, 0, false}, {2, 0, 4, 0, true}, {0, 1, 2, 1, true}}},
        {"u = [007 x] 1 [7 x] 2 ;", "[7,x] 1 [7,x] 2", {{0, 0, 2, 0, false}}},
        {"u = [a b c] 1 [a b c] 2 [a b d] 3 ;", "[a,b,c] 1 [a,b,c] 2 [a,b,d] 3",
         {{0, 0, 2, 0, true}, {0, 1, 2, 1, true}, {2, 1, 4, 1, true}, {0, 2, 2, 2, true}, {2, 2, 4, 2, false}}},
        {"u = [東京 x] 1 [東京 y] 2 [\"大阪\" x] 3 [\"大阪\" y] 4 ;", "[東京,x] 1 [東京,y] 2 [大阪,x] 3 [大阪,y] 4",
         {{0, 0, 2, 0, true}, {4, 0, 6, 0, true}}},
        // A Shift_JIS text reads as its UTF-8 form.
        {sjis, "[東京,x] 1 [東京,y] 2 [大阪,x] 3 [大阪,y] 4", {{0, 0, 2, 0, true}, {4, 0, 6, 0, true}}},
        {"u = [1 2.5] 1 [1 -0] 2 [1 2.5] 3 ;", "[1,2.500000000000000e+00] 1 [1,0] 2 [1,2.500000000000000e+00] 3",
         {{0, 0, 2, 0, true}, {0, 1, 4, 1, true}, {0, 1, 2, 1, false}}},
        {"u = [\"  \" x] 1 [\"  \" y] 2 [\"\" y] 3 ;", "[  ,x] 1 [  ,y] 2 [,y] 3",
         {{0, 0, 2, 0, true}, {2, 1, 4, 1, true}, {2, 0, 4, 0, false}}},
        {"u = [a *] b 1 c 2 [a *] d 3 ;", "[a,*] b 1 c 2 [a,*] d 3", {{0, 0, 5, 0, true}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        dataObjects().clear();
        ValueStream* s = readText(c.text);
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(items_of(*s), c.items);
        for (const Same& n : c.nodes) {
            ASSERT_EQ(s->kinds[n.item], DI_TUPLE);
            ASSERT_EQ(s->kinds[n.otherItem], DI_TUPLE);
            // The pointers are compared, not the values, since equal values in separate nodes
            // would hide a missing share.
            EXPECT_EQ(s->items[n.item]->getComponent(n.comp) == s->items[n.otherItem]->getComponent(n.otherComp),
                      n.shared)
                << n.item << "." << n.comp << " " << n.otherItem << "." << n.otherComp;
        }
        // A one-component tuple is no other item's component.
        for (int a = 0; a < s->count; ++a) {
            if (s->kinds[a] != DI_TUPLE || s->items[a]->getDim() != 1) continue;
            // The conditions in the inner loop's header act as a filter: for the item itself and
            // for items that are not tuples, its body does not run.
            for (int b = 0; b < s->count; ++b)
                for (int d = 0; b != a && s->kinds[b] == DI_TUPLE && d < s->items[b]->getDim(); ++d)
                    EXPECT_NE(s->items[a], s->items[b]->getComponent(d)) << a << " " << b;
        }
        // Each component's value is that of its item read alone.
        std::vector<const ConstElemNode*> comps;
        // Collects the components in the order they are written. A "*" has a null component and is
        // skipped here, just as the splitter below skips its text, so both lists stay in step. The
        // nodes are compared after the list is cleared, so they have to outlive it.
        for (int a = 0; a < s->count; ++a)
            if (s->kinds[a] == DI_TUPLE)
                for (int d = 0; d < s->items[a]->getDim(); ++d)
                    if (s->items[a]->getComponent(d)) comps.push_back(s->items[a]->getComponent(d));
        dataObjects().clear();
        std::string alone = "v =";
        std::vector<std::string> texts;
        {
            // The component items in order, as plain items of one statement.
            std::string body = c.text.substr(c.text.find('=') + 1);
            std::string item;
            bool inTuple = false, inQuote = false;
            // Splits the body byte by byte and keeps only what stands inside brackets. A Shift_JIS
            // trail byte can equal "[" or "]", so a name added to such a case must have none of
            // these.
            for (char ch : body) {
                if (inQuote) {
                    item += ch;
                    if (ch == '"') inQuote = false;
                    continue;
                }
                if (ch == '[') inTuple = true;
                else if (ch == '"' && inTuple) {
                    // The quotes stay part of the item, so it reads back as text, blanks inside it
                    // do not split it, and "" is not taken for an empty item below.
                    item += ch;
                    inQuote = true;
                } else if ((ch == ' ' || ch == ']') && inTuple) {
                    if (!item.empty() && item != "*") texts.push_back(item);
                    item.clear();
                    if (ch == ']') inTuple = false;
                } else if (inTuple) {
                    item += ch;
                }
            }
        }
        for (const std::string& t : texts) alone += " " + t;
        ValueStream* plain = readText(alone + " ;");
        ASSERT_NE(plain, nullptr);
        // Both lists must be equally long before they are compared by position; a component lost
        // or split by the loop above shows up here.
        ASSERT_EQ(plain->count, static_cast<int>(comps.size()));
        for (int k = 0; k < plain->count; ++k) {
            const Value& want = plain->items[k]->getValue(0);
            const Value& got = comps[static_cast<size_t>(k)]->getValue(0);
            EXPECT_EQ(got.getType(), want.getType()) << k;
            EXPECT_TRUE(Value::equals(got, want)) << k;
        }
    }
}

}  // namespace
