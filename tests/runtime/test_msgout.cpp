// Location lines, context lines and the message buffer.
#include <gtest/gtest.h>

#include <string>

#include "runtime/expansion_item.h"
#include "runtime/msg.h"
#include "runtime/run_info.h"

namespace {

using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStdout;

// Language, source position, expanded item and context sources are process-wide, so each test
// starts from English with the other three empty.
class MsgOutTest : public testing::Test {
protected:
    void SetUp() override {
        set_message_language(MessageLanguage::English);
        // Line -1 stands for "no statement executed yet", for which no location line is printed.
        set_source_position(-1, nullptr);
        expansion_item() = ExpansionItem{};
        set_error_context_sources(ErrorContextSources{});
    }
    void TearDown() override {
        // Resets everything as before a test, then leaves Japanese as the language, not the
        // English that SetUp chooses.
        SetUp();
        set_message_language(MessageLanguage::Japanese);
    }

    // Runs `f` as one buffered text; returns {stdout, buffer}.
    template <class F>
    std::pair<std::string, std::string> piece(F f) {
        // Rewinding drops the text of an earlier piece. The buffer is read after msgout_finish,
        // which closes the text but leaves it readable.
        msgout_rewind();
        CaptureStdout();
        f();
        std::string out = GetCapturedStdout();
        msgout_finish();
        return {out, message_buffer_text()};
    }

    std::string location(MessageLanguage lang) {
        set_message_language(lang);
        auto got = piece([] { print_error_location(); });
        // A location line must reach stdout and the buffer alike, so returning one of them is
        // enough. The chosen language stays set afterwards.
        EXPECT_EQ(got.first, got.second);
        return got.second;
    }

    // The index counts from 0 while the printed number counts from 1: index 2 appears as Eq#3. A
    // nonzero objective selects the objective wording, zero the constraint wording.
    void expanding(int index, const char* name, int line, int objective) {
        ExpansionItem& item = expansion_item();
        item.itemCount = 10;
        item.currentItem = index;
        item.itemName = name;
        item.itemLine = line;
        item.itemIsObjective = objective;
        item.itemFile = "f";
    }
};

constexpr MessageLanguage JA = MessageLanguage::Japanese;
constexpr MessageLanguage EN = MessageLanguage::English;

TEST_F(MsgOutTest, LocationLineOfAnExpandedItem) {
    expanding(0, nullptr, 12, 0);
    EXPECT_EQ(location(EN), "Error occurred in expanding constraint in f:12(Eq#1)\n");
    EXPECT_EQ(location(JA), "f の 12行目 制約式(1番目の式)の展開中にエラーが起きました．\n");
    // An empty name is treated like a null one: no quotes are printed.
    expanding(0, "", 12, 0);
    EXPECT_EQ(location(EN), "Error occurred in expanding constraint in f:12(Eq#1)\n");
    expanding(0, "c1", 12, 0);
    EXPECT_EQ(location(EN), "Error occurred in expanding constraint in f:12\"c1\"(Eq#1)\n");
    EXPECT_EQ(location(JA), "f の 12行目 制約式(1番目の式)\"c1\"の展開中にエラーが起きました．\n");
    expanding(2, "obj", 18, 1);
    EXPECT_EQ(location(EN), "Error occurred in expanding objective in f:18\"obj\"(Eq#3)\n");
    EXPECT_EQ(location(JA), "f の 18行目 目的関数(3番目の式)\"obj\"の展開中にエラーが起きました．\n");
}

TEST_F(MsgOutTest, LocationLineOfTheStatementBeingExecuted) {
    EXPECT_EQ(location(EN), "");  // before the first statement
    EXPECT_EQ(location(JA), "");
    set_source_position(19, "tarnel2.tvk");
    EXPECT_EQ(location(JA), "tarnel2.tvkの19行目の実行中にエラーが起きました．\n");
    EXPECT_EQ(location(EN), "Error occurred in tarnel2.tvk:19\n");
    // An item without a line: English prints nothing, Japanese falls back to
    // the statement.
    expanding(0, "c1", -1, 0);
    EXPECT_EQ(location(EN), "");
    EXPECT_EQ(location(JA), "tarnel2.tvkの19行目の実行中にエラーが起きました．\n");
}

TEST_F(MsgOutTest, ContextLineTakesTheFirstSourceThatAnswers) {
    // With no source set, a fixed general line is printed.
    EXPECT_EQ(piece([] { print_error_context(); }).second, "\t In some nonlinear function operation.\n");

    ErrorContextSources sources;
    sources.current_expansion_text = [](const char** t) { *t = "sum(x)"; return true; };
    set_error_context_sources(sources);
    EXPECT_EQ(piece([] { print_error_context(); }).second, "\t In expansion of \"sum(x)\"\n");

    // Static, so that the lambda can use it without a capture. The source answers on its first
    // call only; the second print therefore falls through to the expansion text.
    static int taken = 0;
    sources.take_initial_value_name = [](const char** t) {
        if (taken++) return false;
        *t = "v";
        return true;
    };
    set_error_context_sources(sources);
    EXPECT_EQ(piece([] { print_error_context(); }).second, "\t In evaluation of initial value of Var \"v\"\n");
    EXPECT_EQ(piece([] { print_error_context(); }).second, "\t In expansion of \"sum(x)\"\n");

    sources.take_evaluation_error_text = [](const char** t) { *t = "log(-1) in c1"; return true; };
    set_error_context_sources(sources);
    // The expansion source would still answer, but the evaluation error text is asked before it.
    EXPECT_EQ(piece([] { print_error_context(); }).second, "\tlog(-1) in c1\n");
}

TEST_F(MsgOutTest, PiecesGoToStdoutAndBufferStreamOnlyToStdout) {
    auto got = piece([] {
        MsgOut << "a" << 12 << " " << 0.25 << " " << 1e20;
        MsgStream << "[s]" << 'c' << 7 << 2u << 1.5;
        MsgOut << "z";
    });
    // MsgStream's part, "[s]", c, 7, 2 and 1.5, shows up between the MsgOut pieces on stdout and
    // is missing from the buffer.
    EXPECT_EQ(got.first, "a12 0.25 1e+20[s]c721.5z");
    EXPECT_EQ(got.second, "a12 0.25 1e+20z");
}

TEST_F(MsgOutTest, UnfinishedPiecesReplaceThePreviousText) {
    piece([] { MsgOut << "a long earlier message"; });
    CaptureStdout();
    msgout_rewind();
    MsgOut << "short";
    GetCapturedStdout();
    // Read before msgout_finish: the buffer must be terminated after each piece, with no remains
    // of the longer text behind "short".
    EXPECT_STREQ(message_buffer_text(), "short");
    msgout_finish();
}

TEST_F(MsgOutTest, NewlineStartsAFreshText) {
    auto got = piece([] {
        MsgOut << "abc";
        msgout_newline();
        MsgOut << "x";
    });
    EXPECT_EQ(got.first, "abc\nx");
    // msgout_newline discards the buffered "abc", and the new text begins with the newline itself;
    // stdout keeps both.
    EXPECT_EQ(got.second, "\nx");
}

bool valid_utf8(const std::string& s) {
    for (std::size_t i = 0; i < s.size();) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        // The lead byte gives the length: 0xE3, which begins "あ", gives 3. A continuation byte in
        // this place gives 0 and fails.
        std::size_t len = c < 0x80 ? 1 : c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 0;
        // A sequence running past the end is what a cut inside a character leaves behind.
        if (len == 0 || i + len > s.size()) return false;
        for (std::size_t k = 1; k < len; ++k)
            if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
        i += len;
    }
    return true;
}

TEST_F(MsgOutTest, LongMessageIsCutAtACharacterBoundary) {
    set_message_language(JA);
    std::string name;
    for (int k = 0; k < 400; ++k) name += "あ";  // 1200 bytes
    CaptureStdout();
    message2(193, name.c_str());
    std::string out = GetCapturedStdout();
    std::string full = "<<TALVIK 193>> KELVOのエラー: \"" + name + "\".\n";
    EXPECT_EQ(out, full);
    std::string buffer = message_buffer_text();
    EXPECT_LE(buffer.size(), 1023u);
    // The text may take 1023 bytes. Backing up to the start of a three-byte character loses at
    // most two of them, hence 1021.
    EXPECT_GE(buffer.size(), 1021u);
    EXPECT_EQ(full.compare(0, buffer.size(), buffer), 0);
    EXPECT_TRUE(valid_utf8(buffer));

    // Pieces after the cut are dropped even when they would fit.
    std::string ascii(1022, 'a');
    // 1022 bytes leave room for one more. The three-byte character does not fit, and "b", which
    // would, must not follow the gap.
    piece([&] { MsgOut << ascii.c_str() << "あ" << "b"; });
    EXPECT_EQ(std::string(message_buffer_text()), ascii);

    // The next message starts afresh.
    CaptureStdout();
    message1(12);
    GetCapturedStdout();
    // A new message also clears the cut state, or nothing would be stored here.
    EXPECT_EQ(std::string(message_buffer_text()), "<<TALVIK 12>> システム内部エラー!\n");
}

}  // namespace
