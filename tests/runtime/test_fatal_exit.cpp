// The fatal exit and the status records it sends to the front-end listener.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "runtime/frontend.h"
#include "runtime/msg.h"
#include "runtime/reset_hooks.h"
#include "runtime/run_info.h"
#include "support/test_support.h"

namespace {

using testsupport::read_file;
using testsupport::RecordingListener;

// The reset hooks take no arguments, so they find the log file through these globals, which the
// fixture sets before each test.
std::string g_log_path;
std::string g_stdout_path;

void log_line(const std::string& line) {
    // The file is opened for appending and closed again for each line. Every line is thus written
    // out before the process ends, and entries from the hooks and the listener stay in the order
    // they happened.
    std::FILE* f = std::fopen(g_log_path.c_str(), "a");
    std::fprintf(f, "%s\n", line.c_str());
    std::fclose(f);
}

void first_reset() { log_line("reset 1"); }
void second_reset() { log_line("reset 2"); }

// Also records what standard output held when the status arrived.
class StdoutCheckingListener : public RecordingListener {
public:
    void writeStatus(const StatusRecord& status) override {
        // The file is read before the base class logs the row, so the log proves that output had
        // already been flushed when the status arrived.
        log_line("stdout|" + testsupport::escape(read_file(g_stdout_path)));
        RecordingListener::writeStatus(status);
    }
};

class FatalExit : public testing::Test {
protected:
    void SetUp() override {
        const std::string& dir = tmp_.path();
        g_log_path = dir + "/log";
        g_stdout_path = dir + "/stdout";
    }
    // The listener pointer is process-wide, so it is cleared here lest a later test inherit it.
    void TearDown() override { set_aux_output_listener(nullptr); }
    testsupport::TempDir tmp_;
};

// The statement runs in a child process whose memory is lost to the test, so its effects come back
// through the two files.
TEST_F(FatalExit, RunsHooksFlushesAndReportsTheLastMessage) {
    EXPECT_EXIT(
        {
            std::freopen(g_stdout_path.c_str(), "w", stdout);
            static StdoutCheckingListener listener;
            listener.log_path = g_log_path;
            set_aux_output_listener(&listener);
            register_fatal_reset_hook(first_reset);
            register_fatal_reset_hook(second_reset);
            register_fatal_reset_hook(first_reset);
            set_message_language(MessageLanguage::Japanese);
            set_source_position(19, "tarnel2.tvk");
            const int line[] = {3};
            message(122, "f.dat", line, "x", nullptr);
            MsgStream << "detail\n";
            std::printf("pending");  // still in the stdio buffer
            fatal_exit();
        },
        testing::ExitedWithCode(1), "");

    std::string located = "tarnel2.tvkの19行目の実行中にエラーが起きました．\n";
    std::string text =
        "データファイル f.dat の 3 行目に記述エラーです．\nオブジェクト名 x の右辺に等号 \"=\" がありません．\n";
    std::string out = located + "<<TALVIK 122>> " + text + "detail\npending";
    EXPECT_EQ(read_file(g_stdout_path), out);
    // first_reset is registered twice but runs once, at its first place. The hooks come before the
    // flush, the flush before the status rows, and the finish record is last. "detail" was written
    // to the stream after the message, so it is in the output but not in the row.
    std::vector<std::string> expected = {
        "reset 1",
        "reset 2",
        "stdout|" + testsupport::escape(out),
        "row|ステータス|モデル記述エラー発生",
        "row|" + testsupport::escape(located + "<<TALVIK 122>>") + "|" + testsupport::escape(text),
        "finish|Finish",
    };
    std::string want;
    for (const std::string& l : expected) want += l + "\n";
    EXPECT_EQ(read_file(g_log_path), want);
}

TEST_F(FatalExit, EndsWithStatusOneWithoutAListener) {
    EXPECT_EXIT(
        {
            set_aux_output_listener(nullptr);
            std::fprintf(stderr, "before\n");
            fatal_exit();
        },
        testing::ExitedWithCode(1), "before");
}

// A harness that runs many inputs in one process: the fatal exit reports as
// always, then unwinds to it, and so does the next one.
struct Unwound {
    int status;
};
// Throws instead of returning, which carries control out of fatal_exit() to the handler in the
// loop.
[[noreturn]] void throw_unwound(int status) { throw Unwound{status}; }

TEST_F(FatalExit, UnwindsThroughTheExitHookEachTime) {
    EXPECT_EXIT(
        {
            std::freopen(g_stdout_path.c_str(), "w", stdout);
            set_aux_output_listener(nullptr);
            platform::set_exit_unwind_hook(throw_unwound);
            int unwound = 0;
            for (int k = 0; k < 2; ++k) {
                // Both rounds must unwind with status 1 to reach the count of 2. The child then
                // ends with 7, a status that cannot be confused with the 1 of an ordinary fatal
                // exit.
                try {
                    std::printf("input %d\n", k);
                    fatal_exit();
                } catch (const Unwound& u) {
                    if (u.status == 1) ++unwound;
                }
            }
            platform::set_exit_unwind_hook(nullptr);
            std::fflush(stdout);
            std::exit(unwound == 2 ? 7 : 8);
        },
        testing::ExitedWithCode(7), "");
    EXPECT_EQ(read_file(g_stdout_path), "input 0\ninput 1\n");
}

TEST(ErrorStatus, SplitsAfterTheLastCloser) {
    // The first field runs up to and including the last '>', one character is skipped, and the
    // rest is the second field: "a>b>xyz" gives "a>b>" and "yz". Without a '>' the whole text
    // becomes the second field under a fixed heading. The Japanese case needs the skip to cover a
    // whole multi-byte character, or the rest would begin with broken text.
    struct Case {
        const char* text;
        StatusRow row;
    } cases[] = {
        {"no closer here", {"メッセージ", "no closer here"}},
        {"", {"メッセージ", ""}},
        {"<<TALVIK 12>> システム内部エラー!\n", {"<<TALVIK 12>>", "システム内部エラー!\n"}},
        {"a>b>xyz", {"a>b>", "yz"}},
        {"abc>", {"abc>", ""}},
        {"abc>d", {"abc>", ""}},
        {"a>あいう", {"a>", "いう"}},  // the next character is skipped whole
    };
    // The listener is local to the test, so it must be unregistered before the function returns.
    RecordingListener listener;
    set_aux_output_listener(&listener);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        listener.log.clear();
        send_error_status(c.text);
        std::string row = "row";
        for (const std::string& f : c.row) row += "|" + testsupport::escape(f);
        EXPECT_EQ(listener.log, (std::vector<std::string>{"row|ステータス|モデル記述エラー発生", row}));
    }
    set_aux_output_listener(nullptr);
}

TEST(ErrorStatus, NothingIsSentWithoutAListener) {
    set_aux_output_listener(nullptr);
    send_error_status("x");  // must not fail
    notify_finish();
    RecordingListener listener;
    set_aux_output_listener(&listener);
    notify_finish();
    // Only the call made after registration shows up, so earlier notifications are dropped, not
    // kept for a later listener.
    EXPECT_EQ(listener.log, std::vector<std::string>{"finish|Finish"});
    set_aux_output_listener(nullptr);
}

}  // namespace
