// A fresh temporary directory that is the working directory while the object
// lives. When it goes, the old working directory comes back and the directory
// is removed with whatever the test left in it.
#pragma once
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

class ScratchDir {
public:
    explicit ScratchDir(const std::string& stem = "scratch") {
        const std::string pattern = "/tmp/" + stem + "XXXXXX";
        std::vector<char> name(pattern.begin(), pattern.end());
        name.push_back('\0');
        if (mkdtemp(name.data()) == nullptr) {
            ADD_FAILURE() << "no temporary directory";
            return;
        }
        path_ = name.data();
        char cwd[4096];
        if (getcwd(cwd, sizeof cwd) == nullptr || chdir(path_.c_str()) != 0) {
            ADD_FAILURE() << "cannot enter " << path_;
            remove();
            return;
        }
        old_ = cwd;
    }
    ~ScratchDir() {
        if (!old_.empty()) {
            EXPECT_EQ(chdir(old_.c_str()), 0);
        }
        remove();
    }
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;

    // Whether the directory is made and entered.
    bool ok() const { return !old_.empty(); }
    const std::string& path() const { return path_; }

private:
    void remove() {
        if (path_.empty()) return;
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
        EXPECT_FALSE(ec) << "cannot remove " << path_ << ": " << ec.message();
    }
    std::string path_, old_;
};
