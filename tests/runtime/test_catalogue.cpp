// The message catalogues: which numbers have a text, and what a call prints
// to standard output and leaves in the message buffer.
#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <string>

#include "runtime/expansion_item.h"
#include "runtime/msg.h"
#include "runtime/msg_catalog.h"
#include "runtime/run_info.h"

namespace {

using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStdout;

constexpr MessageLanguage JA = MessageLanguage::Japanese;
constexpr MessageLanguage EN = MessageLanguage::English;

class Catalogue : public testing::Test {
protected:
    // Language, detail switch, source position and expansion item are shared by the whole process,
    // so each test starts from known values. With position -1 and no file name, no location line
    // is printed.
    void SetUp() override {
        set_message_language(JA);
        set_message_detail_switch(0);
        set_source_position(-1, nullptr);
        expansion_item() = ExpansionItem{};
    }
    // Running the same reset afterwards keeps a test's settings from reaching tests outside this
    // fixture.
    void TearDown() override { SetUp(); }
};

struct Issued {
    std::string out;
    std::string buffer;
    int result;
};

// Sends one message and returns what it printed, what it left in the message buffer and its
// result. Only the call itself is captured. The language goes back to Japanese before returning,
// so a test that needs English must ask for it on each call.
Issued issue(MessageLanguage lang, int no, const void* a1 = nullptr, const void* a2 = nullptr,
             const void* a3 = nullptr, const int* n = nullptr) {
    set_message_language(lang);
    CaptureStdout();
    int r = message(no, a1, a2, a3, n);
    std::string out = GetCapturedStdout();
    set_message_language(JA);
    return {out, message_buffer_text(), r};
}

const int k3[] = {3};
// Message 67 gets the two elements through separate pointers: 2 is the required dimension, and -1
// comes out as "with no index".
const int kDims[] = {2, -1};
// For message 226 the first two values are the index counts of "p" and "q", and the last two
// choose their formats: 0 prints as 1D and 1 as 2D.
const int kFormats[] = {1, 2, 0, 1};
const char* const kNames[] = {"p", "q"};
const double kHalf = 0.5, kMinusOne = -1.0;
const int kLine7[] = {7};
// Message 371 prints this value as it is for the Matrix and increased by 2 for the Element, so 3
// gives "3" and "5".
const int kMatrix[] = {3};
const int kOne[] = {1};

// One call and its expected effects. The arguments are untyped, so a row must pass the kind of
// pointer its message number reads: text, int, double, an array of these, or an integer carried in
// the pointer itself.
struct Case {
    const char* what;
    MessageLanguage lang;
    int no;
    const void* a1;
    const void* a2;
    const void* a3;
    const int* n;
    const char* out;
    const char* buffer;  // null: same as out
    int result;
};

// With the detail switch at 0, the result is 1 for numbers without text and for the internal
// errors 12 and 511, and 0 for the others. Numbers above 1000 are shown less 1000 under the DFO
// tag, as in 1049 to 49. For 1 and 3 the bracketed tail goes to standard output but not to the
// buffer, so these rows give both texts. The value in 224 exceeds 32 bits, which shows that it is
// not cut to an int.
const Case kCases[] = {
    {"124 prints nothing", JA, 124, nullptr, nullptr, nullptr, nullptr, "", "", 0},
    {"65 has no text", JA, 65, nullptr, nullptr, nullptr, nullptr, "<<TALVIK 65>> ", nullptr, 1},
    {"DFO tag", JA, 1049, nullptr, nullptr, nullptr, nullptr, "<<DFO 49>> solve() is called more than once.\n",
     nullptr, 0},
    {"internal error", JA, 12, nullptr, nullptr, nullptr, nullptr, "<<TALVIK 12>> システム内部エラー!\n", nullptr, 1},
    {"internal error 511", EN, 511, nullptr, nullptr, nullptr, nullptr, "<<TALVIK 511>> Internal Error!\n", nullptr, 1},
    {"out of range", EN, 1050, nullptr, nullptr, nullptr, nullptr, "<<DFO 50>> ", nullptr, 1},
    {"105 without a2, a3", JA, 105, "x", nullptr, nullptr, nullptr, "<<TALVIK 105>> 引数エラー: xの", nullptr, 0},
    {"105 without a2, a3 (en)", EN, 105, "x", nullptr, nullptr, nullptr, "<<TALVIK 105>> Argument error: xof", nullptr,
     0},
    {"105 with a3", EN, 105, "x", nullptr, "z", nullptr, "<<TALVIK 105>> Argument error: xofz\n", nullptr, 0},
    {"1 stream piece", JA, 1, "v", "0 <= v <= -1", nullptr, nullptr,
     "<<TALVIK 1>> 変数 v について矛盾した上下限が与えられました \n\t( 0 <= v <= -1 )\n",
     "<<TALVIK 1>> 変数 v について矛盾した上下限が与えられました ", 0},
    {"3 unnamed (one blank)", EN, 3, " ", "b", nullptr, nullptr,
     "<<TALVIK 3>> Infeasible bound for unnamed constraint \n\t( b )\n",
     "<<TALVIK 3>> Infeasible bound for unnamed constraint ", 0},
    {"26 ends in a full stop", JA, 26, nullptr, nullptr, nullptr, nullptr,
     "<<TALVIK 26>> １次元のデータに限って、interval の指定は有効です\n．", nullptr, 0},
    {"287 Japanese", JA, 287, nullptr, nullptr, nullptr, nullptr, "<<TALVIK 287>> rcpsp では 納期最小化は行なえません\n",
     nullptr, 0},
    {"287 English has no text", EN, 287, nullptr, nullptr, nullptr, nullptr, "<<TALVIK 287>> ", nullptr, 1},
    {"224 pointer-wide integer", EN, 224, "s", "t.csv", reinterpret_cast<const void*>(intptr_t{5000000000}), nullptr,
     "<<TALVIK 224>> In reading scalar \"s\" from CSV file \"t.csv\",\n\tfound too many (5000000000) lines for scalar.\n",
     nullptr, 0},
    {"226 text array and format choice", EN, 226, "t.csv", kFormats, kNames, nullptr,
     "<<TALVIK 226>> Try to read data \"p\" (with 1 index , 1D format)\n\tand \"q\" (with 2 index , 2D format)\n"
     "\tfrom the same CSV file \"t.csv\". (This file looks ambiguous.)\n",
     nullptr, 0},
    {"67 no index branch", EN, 67, "p", kDims, kDims + 1, nullptr,
     "<<TALVIK 67>> Index error in reference of \"p\" \n\t with no index but should be with index of dimension 2 \n",
     nullptr, 0},
    {"227 same file", JA, 227, "d", "f.dat", "f.dat", nullptr,
     "<<TALVIK 227>> データ \"d\" についての記述が\n\t f.dat\n\tに複数みつかりました.\n", nullptr, 0},
    {"227 two files", JA, 227, "d", "f.dat", "g.dat", nullptr,
     "<<TALVIK 227>> データ \"d\" についての記述が\n\t f.dat\n\tと g.datに複数みつかりました.\n", nullptr, 0},
    {"373 doubles", EN, 373, "w", &kHalf, &kMinusOne, nullptr,
     "<<TALVIK 373>> Weight coefficients of the constraint \"w\" is invalid.\n\t (a: Quadratic b: Linear) = (0.5 -1).\n"
     " a and b both should be non-negative.\n",
     nullptr, 0},
    {"371 element plus 2", EN, 371, "M", kMatrix, kOne, nullptr,
     "<<TALVIK 371>> Invalid index dim of the Matrix \"M\" or its Element.\n\tNow its index is dim 1, but should be 3"
     "\t(as Matrix) or 5 (as Element).\n",
     nullptr, 0},
    {"10 data-file line", JA, 10, "f.dat", "p", "3", kLine7,
     "<<TALVIK 10>> データファイル f.datの 7 行目に記述エラーです．\nオブジェクト p の右辺で 3 "
     "とあるところには添字がなくてはなりません．\n",
     nullptr, 0},
    {"10 quoted string", JA, 10, "", "p", "3", kLine7,
     "<<TALVIK 10>> モデル中の文字列の記述エラーです．\n3 とあるところには添字がなくてはなりません．\n", nullptr, 0},
    {"122", JA, 122, "f.dat", k3, "x",  nullptr,
     "<<TALVIK 122>> データファイル f.dat の 3 行目に記述エラーです．\nオブジェクト名 x の右辺に等号 \"=\" がありません．\n",
     nullptr, 0},
};

TEST_F(Catalogue, PrintsTextsAndFillsBuffer) {
    // SCOPED_TRACE adds the row's label to a failure, since all rows share the same checks.
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        Issued got = issue(c.lang, c.no, c.a1, c.a2, c.a3, c.n);
        EXPECT_EQ(got.out, c.out);
        EXPECT_EQ(got.buffer, c.buffer ? c.buffer : c.out);
        EXPECT_EQ(got.result, c.result);
    }
}

TEST_F(Catalogue, Message193ReportsAndSetsTheExitStatusWord) {
    Issued got = issue(JA, 193, "x");
    EXPECT_EQ(got.out, "<<TALVIK 193>> KELVOのエラー: \"x\".\n");
    EXPECT_EQ(exit_status_word(), 1);
    // The run goes on: later messages still print.
    EXPECT_EQ(issue(JA, 12).out, "<<TALVIK 12>> システム内部エラー!\n");
}

TEST_F(Catalogue, Message165HeadDependsOnLanguage) {
    // The position is set for both calls, yet only the English text carries the location line and
    // the tag. The Japanese text starts directly with the message.
    set_source_position(19, "tarnel2.tvk");
    EXPECT_EQ(issue(JA, 165, "c1").out,
              "制約式\"c1\"の双対変数は 0 として出力されます\n\t一度も求解を行っていません.\n");
    // A null name is allowed here and is printed as "(noname)".
    EXPECT_EQ(issue(EN, 165, nullptr).out,
              "Error occurred in tarnel2.tvk:19\n<<TALVIK 165>> Dual value of constraint  (noname) is assmed zero.\n"
              "\t constraint is empty or model is not solved.\n");
}

TEST_F(Catalogue, LocationLinePrecedesTagAndText) {
    set_source_position(19, "tarnel2.tvk");
    // Number 65 has no text, but the location line and the tag still appear, both in the output
    // and in the buffer.
    Issued got = issue(JA, 65);
    EXPECT_EQ(got.out, "tarnel2.tvkの19行目の実行中にエラーが起きました．\n<<TALVIK 65>> ");
    EXPECT_EQ(got.buffer, got.out);
}

// A number with text returns the detail switch itself. A result of 1 therefore does not by itself
// mean that the text is absent: 65 also returns 1 while the switch is 0.
TEST_F(Catalogue, DetailSwitchIsTheResultOfNumbersWithText) {
    set_message_detail_switch(1);
    EXPECT_EQ(issue(JA, 2).result, 1);
    set_message_detail_switch(0);
    EXPECT_EQ(issue(JA, 2).result, 0);
}

// The numbers that have a text, as ranges; Japanese also has 287.
std::set<int> numbers_with_text(MessageLanguage lang) {
    // Both ends are inclusive, and the gaps are numbers without text, such as 27, 28 and 35.
    // Number 124 is inside a range although it prints nothing. 287 is left out between 286 and 288
    // because only Japanese has it.
    const int ranges[][2] = {{1, 26},    {29, 34},   {36, 55},   {58, 60},   {62, 62},   {64, 64},   {67, 67},
                             {70, 70},   {74, 78},   {81, 82},   {91, 93},   {97, 111},  {113, 125}, {127, 132},
                             {134, 136}, {139, 143}, {148, 148}, {150, 165}, {167, 232}, {234, 253}, {255, 255},
                             {258, 286}, {288, 308}, {310, 362}, {370, 377}, {500, 511}, {514, 519}, {1039, 1049}};
    std::set<int> s;
    for (auto& r : ranges)
        for (int k = r[0]; k <= r[1]; ++k) s.insert(k);
    if (lang == JA) s.insert(287);
    return s;
}

TEST_F(Catalogue, NumbersWithTextAreExactlyTheListedOnes) {
    for (MessageLanguage lang : {JA, EN}) {
        std::set<int> expected = numbers_with_text(lang);
        std::set<int> got;
        // The scan runs past both ends of the list, so a text wrongly reported for a negative
        // number, for 0 or above 1049 is caught too.
        for (int no = -5; no <= 1200; ++no)
            if (message_has_text(lang, no)) got.insert(no);
        EXPECT_EQ(got, expected);
        // The fixed totals guard the range list itself: a slip made there and in the catalogue
        // alike would pass the set comparison but change the count.
        EXPECT_EQ(got.size(), lang == JA ? 356u : 355u);
    }
}

TEST_F(Catalogue, EveryTemplateIsWellFormed) {
    for (std::size_t k = 0; k < kMessageTextsJaCount; ++k)
        EXPECT_TRUE(message_template_well_formed(kMessageTextsJa[k].text)) << "ja " << kMessageTextsJa[k].first;
    for (std::size_t k = 0; k < kMessageTextsEnCount; ++k)
        EXPECT_TRUE(message_template_well_formed(kMessageTextsEn[k].text)) << "en " << kMessageTextsEn[k].first;
    // The check itself rejects broken templates.
    for (const char* bad : {"${if a1 name}x", "x${end}", "${a4}", "${if a1 tall}x${end}", "${if a2[0] >> 1}${end}",
                            "a$b", "${stream}", "${}", "${a2[}", "${dim a4}"})
        EXPECT_FALSE(message_template_well_formed(bad)) << bad;
}

// The printers are process-wide and the fixture's reset does not touch them, so this test must put
// back an empty set at its end.
TEST_F(Catalogue, ModelObjectsPrintThroughRegisteredPrinters) {
    MessageObjectPrinters printers;
    // The element printer writes straight to MsgStream, so its "E" reaches standard output but not
    // the message buffer. The buffer text keeps two blanks between the brackets instead.
    printers.print_element = [](const void*) { MsgStream << "E"; };
    // A plain int stands in for an index area, with its value as the dimension. That is why the
    // calls below can pass the address of two.
    printers.index_area_dimension = [](const void* area) { return *static_cast<const int*>(area); };
    set_message_object_printers(printers);
    const int two = 2, three = 3;
    Issued got = issue(EN, 59, "r", &two);
    EXPECT_EQ(got.out, "<<TALVIK 59>> Fixed value ( E ) out of defined range ( r ).\n");
    EXPECT_EQ(got.buffer, "<<TALVIK 59>> Fixed value (  ) out of defined range ( r ).\n");
    got = issue(EN, 76, "p", &two, &three);
    EXPECT_EQ(got.out,
              "<<TALVIK 76>> Index dimension error in assignment to object \"p\".\n\tDefined on index set 2 \n"
              "\tbut try to assign a value with index of dimension 3.\n");
    set_message_object_printers(MessageObjectPrinters{});
}

}  // namespace
