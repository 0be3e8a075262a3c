/*
 * Checks what ends up on disk when platform::SafeFile and its helpers write a target: new text
 * goes to a temporary file beside it and reaches the target only at commit(). The tests follow a
 * write through open, stream output and commit, then through its other ends: refusal, destruction
 * without a commit, and death by a signal. Each test works in its own temporary directory, so a
 * listing of that directory shows whether a temporary file was left behind.
 */
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <string>
#include <vector>

#include "platform/safe_file.h"
#include "support/test_support.h"

namespace {

using testsupport::read_file;
using testsupport::write_file;

TEST(SafeFile, ReplacesOrAppendsOnlyOnCommit) {
    testsupport::TempDir tmp;
    const std::string path = tmp.path() + "/r.txt";
    write_file(path, "old\n");
    {
        platform::SafeFile f;
        // With true the old content is carried over, so the commit gives "old\nnew\n" and not just
        // the new line.
        ASSERT_TRUE(f.open(path, true));
        std::fputs("new\n", f.stream());
        EXPECT_EQ(read_file(path), "old\n");  // untouched until the commit
        ASSERT_TRUE(f.commit());
    }
    EXPECT_EQ(read_file(path), "old\nnew\n");
    {
        platform::SafeFile f;
        ASSERT_TRUE(f.open(path));
        std::fputs("dropped\n", f.stream());
    }  // never committed
    EXPECT_EQ(read_file(path), "old\nnew\n");
    ASSERT_TRUE(platform::write_file_whole(path, "whole\n", 6, nullptr));
    EXPECT_EQ(read_file(path), "whole\n");
    // ls -a also lists "." and "..", so a count of 3 means r.txt stands alone: neither the commits
    // nor the dropped write left a temporary file.
    EXPECT_EQ(std::system(("test $(ls -a '" + tmp.path() + "' | wc -l) -eq 3").c_str()), 0);
}

TEST(SafeFile, FailuresGiveTheSystemsReason) {
    testsupport::TempDir tmp;
    const struct {
        std::string target;
        const char* reason;
    } cases[] = {{tmp.path() + "/missing/r.txt", "No such file or directory"},
                 {tmp.path(), "Is a directory"},
                 {tmp.path() + "/pipe", "exists and is not a regular file"},
                 {tmp.path() + "/to-pipe", "exists and is not a regular file"}};
    ASSERT_EQ(mkfifo((tmp.path() + "/pipe").c_str(), 0600), 0);
    // The link text is relative and resolves from the link's own directory, so to-pipe reaches the
    // fifo made above.
    ASSERT_EQ(symlink("pipe", (tmp.path() + "/to-pipe").c_str()), 0);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.target);
        platform::SafeFile f;
        EXPECT_FALSE(f.open(c.target));
        EXPECT_EQ(f.reason(), c.reason);
        // A commit after a refused open must fail too, so a caller that checks only commit() still
        // notices.
        EXPECT_FALSE(f.commit());
        std::string reason;
        EXPECT_FALSE(platform::write_file_whole(c.target, "x", 1, &reason));
        EXPECT_EQ(reason, c.reason);
    }
    struct stat st;
    // lstat looks at the entry itself. A refused write must not have put a regular file in the
    // fifo's place.
    ASSERT_EQ(lstat((tmp.path() + "/pipe").c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
    std::string reason;
    EXPECT_FALSE(platform::target_writable(tmp.path() + "/to-pipe", &reason));
    EXPECT_EQ(reason, "exists and is not a regular file");
    EXPECT_TRUE(platform::target_writable(tmp.path() + "/new.txt", &reason));
    EXPECT_TRUE(platform::directory_writable(tmp.path(), &reason));
    // reason last held a different text, so the match below shows that this call filled it in.
    EXPECT_FALSE(platform::directory_writable(tmp.path() + "/missing", &reason));
    EXPECT_EQ(reason, "No such file or directory");
}

TEST(SafeFile, LinksAreFollowed) {
    testsupport::TempDir tmp;
    const std::string dir = tmp.path();
    ASSERT_EQ(symlink("b", (dir + "/a").c_str()), 0);
    ASSERT_EQ(symlink("sub/c", (dir + "/b").c_str()), 0);
    // The chain a -> b -> sub/c is resolved while sub does not exist yet, so a missing end must
    // not stop the resolution.
    EXPECT_EQ(platform::resolve_symlinks(dir + "/a"), dir + "/sub/c");
    ASSERT_EQ(mkdir((dir + "/sub").c_str(), 0755), 0);
    ASSERT_TRUE(platform::write_file_whole(dir + "/a", "via links\n", 10, nullptr));
    // Had the write replaced the link a by a regular file, sub/c would not exist here.
    EXPECT_EQ(read_file(dir + "/sub/c"), "via links\n");
    EXPECT_EQ(read_file(dir + "/a"), "via links\n");
}

}  // namespace

namespace {

// A signal that ends the process during a write takes the temporary file
// with it; the target keeps its old content.
TEST(SafeFile, SignalDuringTheWriteRemovesTheTemporaryFile) {
    for (const int sig : {SIGINT, SIGTERM, SIGHUP, SIGXFSZ}) {
        SCOPED_TRACE(sig);
        testsupport::TempDir tmp;
        const std::string path = tmp.path() + "/r.sol";
        write_file(path, "old\n");
        // The signal has to end a process, so a child does the writing and the parent inspects the
        // directory afterwards.
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // The default action of SIGXFSZ dumps core; a limit of zero keeps a core file from
            // being written.
            struct rlimit noCore {0, 0};
            ::setrlimit(RLIMIT_CORE, &noCore);
            platform::SafeFile f;
            // _exit skips the exit handlers and stdio buffers inherited from the test program.
            // Code 10 means the open failed, 11 that the signal did not end the child.
            if (!f.open(path)) _exit(10);
            std::string block(1 << 16, 'x');
            if (sig == SIGXFSZ) {
                // The size limit itself raises it during a write.
                struct rlimit lim {1 << 20, 1 << 20};
                ::setrlimit(RLIMIT_FSIZE, &lim);
                // 64 blocks of 65536 bytes make 4 MiB against a limit of 1 MiB, so the limit is
                // passed after 16 blocks.
                for (int k = 0; k < 64; ++k) std::fwrite(block.data(), 1, block.size(), f.stream());
                std::fflush(f.stream());
            } else {
                std::fwrite(block.data(), 1, block.size(), f.stream());
                // Flushing first puts data into the temporary file, so the signal meets a write
                // that is partly done.
                std::fflush(f.stream());
                ::raise(sig);
            }
            _exit(11);  // not reached: the signal ends the process
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        // The child must die by the signal itself; a cleanup that ended in a plain exit would hide
        // the cause from the parent.
        ASSERT_TRUE(WIFSIGNALED(status)) << status;
        EXPECT_EQ(WTERMSIG(status), sig);
        EXPECT_EQ(testsupport::list_dir(tmp.path()), std::vector<std::string>{"r.sol"});
        EXPECT_EQ(read_file(path), "old\n");
    }
}

// A handler of the program's own stays in place while a file is open, and
// the default action comes back once none is.
TEST(SafeFile, OwnSignalHandlersAreLeftAlone) {
    testsupport::TempDir tmp;
    static volatile sig_atomic_t seen = 0;
    struct sigaction own {}, old {};
    own.sa_handler = [](int) { seen = 1; };
    sigemptyset(&own.sa_mask);
    ASSERT_EQ(::sigaction(SIGINT, &own, &old), 0);
    {
        platform::SafeFile f;
        // The file is opened after the handler is installed, so open() finds SIGINT already taken.
        ASSERT_TRUE(f.open(tmp.path() + "/a"));
        ::raise(SIGINT);
        // raise returns only after the handler has run, so seen can be checked at once.
        EXPECT_EQ(seen, 1);
        EXPECT_TRUE(f.commit());
    }
    ::sigaction(SIGINT, &old, nullptr);
    struct sigaction now {};
    {
        // This file is never committed: its destruction alone has to bring the default action
        // back.
        platform::SafeFile f;
        ASSERT_TRUE(f.open(tmp.path() + "/b"));
        ::sigaction(SIGTERM, nullptr, &now);
        EXPECT_NE(now.sa_handler, SIG_DFL);  // the cleanup handler while open
    }
    ::sigaction(SIGTERM, nullptr, &now);
    EXPECT_EQ(now.sa_handler, SIG_DFL);
}

// Temporary files of the same target left by processes that no longer run
// go at the next successful write; those of a running process stay.
TEST(SafeFile, StaleTemporariesOfTheTargetGoAtTheNextCommit) {
    testsupport::TempDir tmp;
    const pid_t gone = ::fork();
    ASSERT_GE(gone, 0);
    if (gone == 0) _exit(0);
    // The child must be reaped before its number is used, as a zombie still counts as an existing
    // process.
    ASSERT_EQ(::waitpid(gone, nullptr, 0), gone);
    const std::string dead = "r.sol.~" + std::to_string(gone) + ".1";
    // The parent of the test program serves as a process that is still running.
    const std::string alive = "r.sol.~" + std::to_string(::getppid()) + ".1";
    // Only the first name may go. The others have a live process, another target, or no number
    // where the process id belongs.
    for (const std::string& name : {dead, alive, std::string("other.sol.~") + std::to_string(gone) + ".1",
                                    std::string("r.sol.~x.1")})
        write_file(tmp.path() + "/" + name, "part");
    platform::SafeFile f;
    ASSERT_TRUE(f.open(tmp.path() + "/r.sol"));
    EXPECT_TRUE(f.commit());
    std::vector<std::string> expected{alive, "other.sol.~" + std::to_string(gone) + ".1", "r.sol", "r.sol.~x.1"};
    // Vectors compare in order, so the expected names are sorted to match the listing.
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(testsupport::list_dir(tmp.path()), expected);
}

}  // namespace
