#include <gtest/gtest.h>

#include <string>
#include <sys/stat.h>
#include <unistd.h>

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
    EXPECT_EQ(std::system(("test $(ls -a '" + tmp.path() + "' | wc -l) -eq 3").c_str()), 0);
}

TEST(SafeFile, FailuresGiveTheSystemsReason) {
    testsupport::TempDir tmp;
    const struct {
        std::string target;
        const char* reason;
    } cases[] = {{tmp.path() + "/missing/r.txt", "No such file or directory"},
                 {tmp.path(), "Is a directory"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.target);
        platform::SafeFile f;
        EXPECT_FALSE(f.open(c.target));
        EXPECT_EQ(f.reason(), c.reason);
        EXPECT_FALSE(f.commit());
        std::string reason;
        EXPECT_FALSE(platform::write_file_whole(c.target, "x", 1, &reason));
        EXPECT_EQ(reason, c.reason);
    }
    std::string reason;
    EXPECT_TRUE(platform::directory_writable(tmp.path(), &reason));
    EXPECT_FALSE(platform::directory_writable(tmp.path() + "/missing", &reason));
    EXPECT_EQ(reason, "No such file or directory");
}

TEST(SafeFile, LinksAreFollowed) {
    testsupport::TempDir tmp;
    const std::string dir = tmp.path();
    ASSERT_EQ(symlink("b", (dir + "/a").c_str()), 0);
    ASSERT_EQ(symlink("sub/c", (dir + "/b").c_str()), 0);
    EXPECT_EQ(platform::resolve_symlinks(dir + "/a"), dir + "/sub/c");
    ASSERT_EQ(mkdir((dir + "/sub").c_str(), 0755), 0);
    ASSERT_TRUE(platform::write_file_whole(dir + "/a", "via links\n", 10, nullptr));
    EXPECT_EQ(read_file(dir + "/sub/c"), "via links\n");
    EXPECT_EQ(read_file(dir + "/a"), "via links\n");
}

}  // namespace
