/*
 * Pins down how a 16-byte Value cell is read from text and how it then converts, compares, hashes
 * and prints. Many tests walk a table of inputs and expected results, while several hash tests
 * recompute the fold in wide arithmetic and compare. Strings given to the constructor go through
 * the item parser, whereas setText stores its argument as a text unparsed, so tests that need a
 * text whatever its characters use setText. The text quoting switch and the float format of
 * std::cout outlive a test, so the tests that change them put them back.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <iostream>
#include <limits>
#include <string>
#include <vector>

#include "runtime/value.h"
#include "support/stops.h"

namespace {

// One row of the parsing table. The kind selects which other field is checked: number is cast to
// int for VT_INT and compared as it is for VT_DOUBLE, and text counts for VT_TEXT alone.
struct ParseCase {
    const char* item;
    ValueType kind;
    double number;     // for ints and doubles
    const char* text;  // for texts
};

TEST(ValueParse, ItemsBecomeIntsDoublesOrTexts) {
    // The type follows the value, not the spelling: .5e1 equals 5 and becomes an int. Blank items
    // read as int 0. Blanks around a single number are dropped, but an item of several tokens
    // keeps them. Quotes force a text even around digits. The words nan and inf and hexadecimal
    // forms stay texts, although strtod would accept them.
    const ParseCase cases[] = {
        {"12", VT_INT, 12, nullptr},
        {"1e3", VT_INT, 1000, nullptr},
        {"-7", VT_INT, -7, nullptr},
        {"  7  ", VT_INT, 7, nullptr},
        {"2.5", VT_DOUBLE, 2.5, nullptr},
        {".5e1", VT_INT, 5, nullptr},
        {"", VT_INT, 0, nullptr},
        {"   ", VT_INT, 0, nullptr},
        {"abc", VT_TEXT, 0, "abc"},
        {"12abc", VT_TEXT, 0, "12abc"},
        {"nan", VT_TEXT, 0, "nan"},
        {"inf", VT_TEXT, 0, "inf"},
        {"0x10", VT_TEXT, 0, "0x10"},
        {"1e", VT_TEXT, 0, "1e"},
        {"a b", VT_TEXT, 0, "a b"},
        {" 1  2 ", VT_TEXT, 0, " 1  2 "},
        {"\"x y\"", VT_TEXT, 0, "x y"},
        {"\"12\"", VT_TEXT, 0, "12"},
        {"\"", VT_TEXT, 0, ""},
        {"\"\"", VT_TEXT, 0, ""},
    };
    for (const ParseCase& c : cases) {
        SCOPED_TRACE(c.item);
        Value v(c.item);
        // A wrong type ends the test here, because the getters below are picked by the expected
        // kind and would read the wrong member of the cell.
        ASSERT_EQ(v.getType(), c.kind);
        if (c.kind == VT_INT) { EXPECT_EQ(v.intValue(), static_cast<int>(c.number)); }
        if (c.kind == VT_DOUBLE) { EXPECT_EQ(v.doubleValue(), c.number); }
        if (c.kind == VT_TEXT) { EXPECT_STREQ(v.textValue(), c.text); }
    }
}

// The 99-byte limit applies to a quoted text and to a single token; an item of several tokens is
// exempt.
TEST(ValueParse, LongItemsKeepTheirFirst99BytesWithoutSplittingACharacter) {
    std::string inner(150, 'q');
    Value quoted(("\"" + inner + "\"").c_str());
    EXPECT_EQ(std::string(quoted.textValue()), std::string(99, 'q'));

    Value token(inner.c_str());  // one long unquoted token
    EXPECT_EQ(std::string(token.textValue()), std::string(99, 'q'));

    // Byte 99 would be the first half of the 50th character, so the cut falls back to 98 bytes,
    // which is 49 whole characters.
    std::string accents;
    for (int i = 0; i < 60; ++i) accents += "\xC3\xA9";  // 120 bytes of 2-byte characters
    Value cut(("\"" + accents + "\"").c_str());
    EXPECT_EQ(std::string(cut.textValue()), accents.substr(0, 98));

    std::string words = std::string(300, 'w') + " " + std::string(300, 'v');
    Value whole(words.c_str());  // several tokens: the whole item, uncut
    EXPECT_EQ(std::string(whole.textValue()), words);
}

// Size in characters does not decide the result: e308 and big309 both have 309 digits, yet 1e308
// fits a double and 309 nines do not. Underflow, as in 1e-400, is in range, and so are items that
// are no numbers at all.
TEST(ValueParse, NumberOutOfRangeOnlyWhereADoubleOverflows) {
    const std::string max308 = std::string(308, '9');       // below 1e308: in range
    const std::string e308 = "1" + std::string(308, '0');   // 1e308 written out (309 digits)
    const std::string big309 = std::string(309, '9');       // about 1e309: too large
    const std::string small = "0." + std::string(400, '0') + "1";  // long, but tiny
    struct Case {
        std::string item;
        bool out;
    } cases[] = {
        {"12", false},           {"-3.5", false},        {"1e308", false},
        {"1.7976931348623157e308", false},              {"1e309", true},
        {"-2E400", true},        {"1e-400", false},      {max308, false},
        {"-" + max308 + ".5", false},                    {e308, false},
        {big309, true},          {"-" + big309, true},   {small, false},
        {"  " + big309 + " ", true},                     {"abc", false},
        {"", false},             {"inf", false},
    };
    // Items run to 403 characters, so a failure shows the first 40 and the full size.
    for (const Case& c : cases)
        EXPECT_EQ(number_out_of_range(c.item.c_str()), c.out) << c.item.substr(0, 40) << " (" << c.item.size() << ")";
}

// The word-item path takes short integers and items that cannot start a
// number exactly as the general parser reads them, and leaves the rest to it.
TEST(ValueParse, WordItemPathAgreesWithTheGeneralParser) {
    const std::string longWord(150, 'w');
    // These 101 bytes would be cut after the first byte of the accented letter if byte 99 were
    // kept blindly, so both readers have to stop at the 98 letters before it.
    std::string cutUtf8(98, 'a');
    cutUtf8 += "\xc3\xa9z";  // the cut falls inside the two-byte character
    const struct {
        std::string item;
        bool taken;
    } cases[] = {
        {"0", true},          {"-0", true},         {"+0", true},          {"007", true},
        {"7", true},          {"-12", true},        {"+12", true},         {"123456789", true},
        {"-999999999", true}, {"1234567890", false}, {"2147483648", false}, {"+", false},
        {"-", false},         {"--1", false},       {"+-1", false},        {".", false},
        {".5", false},        {"5.", false},        {"1e5", false},        {"12a", false},
        {"0x10", false},      {"c001", true},       {"_x", true},          {"inf", true},
        {"NaN", true},        {"#1", true},         {"\xc3\xa9t\xc3\xa9", true}, {longWord, true},
        {cutUtf8, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.item.substr(0, 20));
        // A refused item must leave the fresh Value at VT_NONE, so that the general parser can
        // still be given the item.
        Value fast;
        ASSERT_EQ(fast.readWordItem(c.item.data(), c.item.size()), c.taken);
        if (!c.taken) {
            EXPECT_EQ(fast.getType(), VT_NONE);
            continue;
        }
        const Value general(c.item.c_str());
        // Items taken by the short path must not need the overflow check either. Nine digits, the
        // longest integer taken here, stay below 2147483647, while 1234567890 is left to the
        // general parser although it would fit an int.
        EXPECT_FALSE(number_out_of_range(c.item.c_str()));
        ASSERT_EQ(fast.getType(), general.getType());
        if (general.getType() == VT_TEXT)
            EXPECT_STREQ(fast.textValue(), general.textValue());
        else {  // the whole cell: the int and the bytes beside it
            // The bytes are compared instead of the doubles, because == would call 0.0 and -0.0
            // equal and would reject two identical NaN patterns.
            const double a = fast.doubleValue(), b = general.doubleValue();
            EXPECT_EQ(std::memcmp(&a, &b, sizeof a), 0);
            EXPECT_EQ(fast.intValue(), general.intValue());
        }
    }
}

// A lone quote reads as an empty text in the first table; once characters follow it, the missing
// closing quote is an error.
TEST(ValueParse, UnclosedQuoteStopsWithMessage127) {
    EXPECT_STOPS(Value("\"abc"), testing::HasSubstr("<<TALVIK 127>> 不完全な String (  '\"' が足りません ) .\n"));
}

// The int range is narrower than that of the C++ type: 2147483647 and -2147483648 are integral but
// stay doubles, while -2147483646 becomes an int.
TEST(ValueNumber, SetNumberChoosesIntOnlyForIntegralValuesInRange) {
    const struct {
        double d;
        ValueType kind;
    } cases[] = {
        {3.0, VT_INT},
        {-0.0, VT_INT},
        {-2147483646.0, VT_INT},
        {2147483647.0, VT_DOUBLE},
        {-2147483648.0, VT_DOUBLE},
        {2.5, VT_DOUBLE},
        {std::numeric_limits<double>::quiet_NaN(), VT_DOUBLE},
        {std::numeric_limits<double>::infinity(), VT_DOUBLE},
        {-std::numeric_limits<double>::infinity(), VT_DOUBLE},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.d);
        Value v;
        v = c.d;
        EXPECT_EQ(v.getType(), c.kind);
        if (c.kind == VT_INT) { EXPECT_EQ(static_cast<double>(v.intValue()), c.d); }
    }
    // An int has no negative zero, so the sign of -0.0 is lost. This goes through setNumber, where
    // the loop above used assignment.
    Value z;
    z.setNumber(-0.0);
    EXPECT_EQ(z.intValue(), 0);
}

TEST(ValueCast, NumbersConvertAndTruncateTowardZero) {
    EXPECT_EQ(static_cast<int>(Value(-2.7)), -2);
    EXPECT_EQ(static_cast<int>(Value(5)), 5);
    EXPECT_EQ(static_cast<double>(Value(5)), 5.0);
    // A Value that was given nothing converts to zero instead of stopping as a text does.
    EXPECT_EQ(static_cast<int>(Value()), 0);
    EXPECT_EQ(static_cast<double>(Value()), 0.0);
}

TEST(ValueCast, TextsAndUnrepresentableDoublesStop) {
    EXPECT_STOPS((void)static_cast<int>(Value("abc")), testing::HasSubstr("<<TALVIK 130>> 文字から数字へのキャストが行なわれました.\n"));
    EXPECT_STOPS((void)static_cast<double>(Value("abc")), testing::HasSubstr("<<TALVIK 131>> 文字から double へのキャストが行なわれました.\n"));
    // The last two patterns are regular expressions, hence the escaped parentheses and dot. NaN
    // has no int value, and 3e9 lies above 2147483647.
    EXPECT_STOPS((void)static_cast<int>(Value(std::nan(""))), "Value::operator int\\(\\) : nan");
    EXPECT_STOPS((void)static_cast<int>(Value(3e9)), "Value::operator int\\(\\) : 3\\.0+e\\+09");
}

// The table has no column for notEquals, which must be the exact complement of equals, so it
// yields 1 for two NaNs. The other relations are not complements: NaN against NaN and empty
// against empty give 0 for greater, less and greater-or-equal alike.
TEST(ValueCompare, ExactOrderWithTextsAboveNumbers) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const struct {
        Value a, b;
        int eq, gt, lt, ge;
    } cases[] = {
        {Value(2), Value(2.0), 1, 0, 0, 1},
        {Value(2.0), Value(2), 1, 0, 0, 1},
        {Value("\"2\""), Value(2), 0, 1, 0, 1},
        {Value(2), Value("\"2\""), 0, 0, 1, 0},
        {Value(nan), Value(nan), 0, 0, 0, 0},
        {Value(3), Value(2.5), 0, 1, 0, 1},
        {Value("a"), Value("b"), 0, 0, 1, 0},
        {Value("\xC3\xA9"), Value("z"), 0, 1, 0, 1},  // bytes compare unsigned
        {Value(), Value(), 0, 0, 0, 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Value::equals(c.a, c.b), c.eq);
        EXPECT_EQ(Value::notEquals(c.a, c.b), !c.eq);
        EXPECT_EQ(Value::greaterThan(c.a, c.b), c.gt);
        EXPECT_EQ(Value::lessThan(c.a, c.b), c.lt);
        EXPECT_EQ(Value::greaterOrEqual(c.a, c.b), c.ge);
    }
}

// The first argument is the starting hash and the second the modulus. For "abc" the fold runs c,
// b, a: 99 * 256 + 98 = 25442, then 25442 * 256 + 97 = 6513249, which is below 1 << 23 and leaves
// 249 modulo 1000. The int 256 has bytes 0, 1, 0, 0, so folding starts at the 1 and takes in the 0
// below it.
TEST(ValueHash, FoldsBytesFromTheLastNonZeroOne) {
    EXPECT_EQ(Value(1).hash(0, 7), 1);
    EXPECT_EQ(Value(1).hash(0, 1000), 1);
    EXPECT_EQ(Value("abc").hash(0, 1 << 23), (99 * 256 + 98) * 256 + 97);
    EXPECT_EQ(Value("abc").hash(0, 1000), ((99 * 256 + 98) * 256 + 97) % 1000);
    EXPECT_EQ(Value(0).hash(3, 7), 3);  // no non-zero byte: nothing folded
    EXPECT_EQ(Value(256).hash(0, 1 << 23), 256);
}

// Value::equals treats 2 and 2.0 as equal, so their hashes have to match, or a table keyed by hash
// would miss one of them. 2147483647.0 matters most, since setting that number keeps it a double
// while the int constructor is given the same value.
TEST(ValueHash, EqualNumbersHashAlike) {
    for (int m : {7, 157, 1 << 23}) {
        EXPECT_EQ(Value(3).hash(0, m), Value(3.0).hash(0, m));
        EXPECT_EQ(Value(-5).hash(11 % m, m), Value(-5.0).hash(11 % m, m));
        EXPECT_EQ(Value(2147483647).hash(0, m), Value(2147483647.0).hash(0, m));
    }
}

TEST(ValueHash, LargeModuliStayInRange) {
    // Reference: the same fold in exact arithmetic.
    std::string t(40, '\xFF');
    // With this modulus a partial hash can be close to 2^31, and multiplying by 256 needs about 39
    // bits, so the reference is kept in a long long.
    const int m = 2147483647;
    long long ref = 0;
    for (int i = 39; i >= 0; --i) ref = (ref * 256 + 0xFF) % m;
    int h = Value(t.c_str()).hash(0, m);
    EXPECT_EQ(h, ref);
    EXPECT_GE(Value(-1.5).hash(5, m), 0);
    EXPECT_LT(Value(-1).hash(m - 1, m), m);
}

TEST(ValueHash, TextsOfEveryLengthFoldAsOneByteAtATime) {
    // The fold takes several bytes per division; it must equal the one-byte
    // fold for every remainder of the length and any start value.
    const std::string chars = "c0d9Z\x7F\x80\xFE";
    for (int m : {2, 157, 65521, 1 << 23, 2147483647}) {
        for (int len = 1; len <= 13; ++len) {
            std::string t;
            // Stepping by 5 through eight characters varies the order with the length and mixes in
            // bytes above 0x7F, which must count as unsigned.
            for (int k = 0; k < len; ++k) t += chars[static_cast<size_t>(k * 5 + len) % chars.size()];
            for (int h0 : {0, 1, m - 1, -3}) {
                // A negative start is first brought into 0..m-1: with m = 157, -3 becomes 154.
                long long ref = h0 % m;
                if (ref < 0) ref += m;
                for (int i = len - 1; i >= 0; --i) ref = (ref * 256 + static_cast<unsigned char>(t[i])) % m;
                Value v;
                // The constructor would parse some of these strings; the one of length 1 is "0"
                // and would become an int.
                v.setText(t.c_str());
                EXPECT_EQ(v.hash(h0, m), ref) << "len " << len << " m " << m << " h0 " << h0;
            }
        }
    }
}

TEST(ValueHash, NumbersFoldTheirLittleEndianBytesOneAtATime) {
    // Ints (and integral doubles) fold their four bytes, other doubles their
    // eight, from the last non-zero byte down to the first.
    auto ref_fold = [](std::uint64_t w, int nBytes, int h0, int m) {
        long long ref = h0 % m;
        if (ref < 0) ref += m;
        // Drops zero bytes from the top. For w = 256, i falls from 4 to 2, and the loop below
        // folds 1 and then 0 to give 256; for w = 0 nothing is folded and the start remains.
        int i = nBytes;
        while (i > 0 && ((w >> (8 * (i - 1))) & 0xFF) == 0) --i;
        for (; i > 0; --i) ref = (ref * 256 + static_cast<long long>((w >> (8 * (i - 1))) & 0xFF)) % m;
        return ref;
    };
    for (int m : {2, 157, 65521, 1 << 23, 2147483647}) {
        for (int h0 : {0, 1, m - 1, -3}) {
            for (int x : {0, 1, 255, 256, 65535, 65536, 16777215, 16777216, -1, -256, 2147483647}) {
                // The cast to uint32_t keeps a negative int at four bytes; sign extension to 64
                // bits would add 0xFF bytes to the reference.
                EXPECT_EQ(Value(x).hash(h0, m), ref_fold(static_cast<std::uint32_t>(x), 4, h0, m)) << x;
                EXPECT_EQ(Value(static_cast<double>(x)).hash(h0, m), ref_fold(static_cast<std::uint32_t>(x), 4, h0, m));
            }
            // 3e9 is integral but too large for an int, so its eight bytes are folded. 5e-324 has
            // just its lowest bit set, which leaves a single byte to fold.
            for (double d : {0.5, -1.5, 1e300, 3e9, 1e-310, 5e-324}) {
                std::uint64_t w;
                std::memcpy(&w, &d, 8);
                EXPECT_EQ(Value(d).hash(h0, m), ref_fold(w, 8, h0, m)) << d << " m " << m << " h0 " << h0;
            }
        }
    }
}

TEST(ValueText, QuotedAndPlainForms) {
    EXPECT_STREQ(Value(2.5).toQuotedText(), "2.500000000000000e+00");
    EXPECT_STREQ(Value(12).toQuotedText(), "12");
    EXPECT_STREQ(Value("ab").toQuotedText(), "\"ab\"");
    EXPECT_EQ(Value().toQuotedText(), nullptr);
    // The switch is static and shared by all Values, so the returned old setting is restored below
    // for later tests.
    int old = Value::setTextQuoting(0);
    EXPECT_STREQ(Value("ab").toQuotedText(), "ab");
    Value::setTextQuoting(old);

    std::string longText(3000, 'x');
    Value lt;
    lt.setText(longText.c_str());
    EXPECT_EQ(std::string(lt.toQuotedText()), "\"" + longText + "\"");

    char buf[8];
    // The size includes the terminating zero: 4 leaves three bytes of text. Two accented letters
    // need four bytes, so one whole letter is kept instead of one and a half.
    EXPECT_STREQ(Value("abcdefghij").toText(4, buf), "abc");
    EXPECT_STREQ(Value("\xC3\xA9\xC3\xA9").toText(4, buf), "\xC3\xA9");
    EXPECT_STREQ(Value(-12).toText(sizeof buf, buf), "-12");
    EXPECT_STREQ(Value().toText(sizeof buf, buf), "");
}

TEST(ValuePrint, WritesOnTheMessageStreamAndSwitchesToScientific) {
    testing::internal::CaptureStdout();
    Value(5).print();
    std::cout << " ";
    Value("x").print();
    std::cout << " ";
    Value(2.5).print();
    // A plain double written after print shows that the scientific format stays set on std::cout;
    // by default this would read 0.25.
    std::cout << " " << 0.25;
    std::cout.flush();
    std::string out = testing::internal::GetCapturedStdout();
    // Clears that format again, so later output in the same process is not affected.
    std::cout.unsetf(std::ios::floatfield);
    EXPECT_EQ(out, "5 \"x\" 2.500000e+00 2.500000e-01");
}

TEST(ValueLayout, IsOneSixteenByteCellAndCopiesShareText) {
    EXPECT_EQ(sizeof(Value), 16u);
    Value a("hello");
    Value b(a);
    // The getters return const char*, so this compares addresses, not characters: the copy points
    // at the same text.
    EXPECT_EQ(a.textValue(), b.textValue());
}

// The step form of the hash against the hash itself: every kind of value,
// texts of every length class (UTF-8 and Shift_JIS bytes among them), moduli
// from tiny to the largest int and any starting hash.
TEST(ValueHash, StepAgreesWithTheHashOverKindsLengthsAndModuli) {
    std::vector<Value> values = {Value(), Value(0), Value(1), Value(-1), Value(255), Value(256), Value(65536),
                                 Value(std::numeric_limits<int>::max()), Value(std::numeric_limits<int>::min()),
                                 Value(0.0), Value(-0.0), Value(3.0), Value(2.5), Value(-1e300), Value(1e-300),
                                 Value(4294967296.0), Value(-2147483648.0), Value(std::nan("")),
                                 Value(std::numeric_limits<double>::infinity())};
    const char* texts[] = {"", "a", "ab", "abc", "abcd", "abcde", "c001", "d290", "abcdefgh", "abcdefghi",
                           "a text of seventeen", "a much longer text that spans many chunks of four bytes",
                           "\xe6\x9d\xb1\xe4\xba\xac", "\x93\x8c\x8b\x9e", "\xff\xfe\x80"};
    for (const char* t : texts) {
        Value v;
        // Stored through setText, the empty string is an empty text here, not the int 0 that the
        // parser would make of it.
        v.setText(t);
        values.push_back(v);
    }
    const int moduli[] = {1, 2, 3, 7, 157, 1511, 1000003, 2147483629, 2147483647};
    for (const int m : moduli) {
        const HashModulus mod(m);
        for (std::size_t k = 0; k < values.size(); ++k) {
            // The step is made before any start is known and then applied to several, so it may
            // depend on the value and the modulus but not on the starting hash.
            const HashStep step = values[k].hashStep(mod);
            const int starts[] = {0, 1, m / 2, m - 1};
            for (const int h0 : starts) {
                ASSERT_EQ(static_cast<int>(step.apply(static_cast<std::uint64_t>(h0), static_cast<std::uint64_t>(m))),
                          values[k].hash(h0, m))
                    << "value " << k << " m " << m << " h0 " << h0;
            }
        }
    }
    // Long runs of 256^n beyond the kept powers.
    const HashModulus mod(1000003);
    // p is 256^n modulo 1000003, beginning with 1 for n = 0. For n = 3 it is 16777216 - 16 *
    // 1000003 = 777168.
    std::uint64_t p = 1;
    for (std::size_t n = 0; n < 40; ++n) {
        ASSERT_EQ(mod.scaleFor(n), p) << n;
        p = p * 256 % 1000003;
    }
}

}  // namespace
