// The output file of a converter: written to a temporary file beside the
// target, every write checked, renamed over the target only when complete.
// A target that exists and is not a regular file (a device, a directory, a
// pipe) is refused rather than replaced. Header only, so that the
// standalone converters need no library.
#pragma once
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

namespace tools {

class OutFile {
public:
    // A failed open, write or commit: the target and the system's reason.
    struct Error {
        std::string reason;
    };

    OutFile() = default;
    OutFile(const OutFile&) = delete;
    OutFile& operator=(const OutFile&) = delete;
    ~OutFile() { discard(); }

    // Opens the temporary file; throws Error.
    void open(const std::string& target) {
        target_ = target;
        struct stat st;
        if (::stat(target.c_str(), &st) == 0 && !S_ISREG(st.st_mode))
            throw Error{target + ": exists and is not a regular file"};
        std::string pattern = target + ".XXXXXX";
        const int fd = ::mkstemp(&pattern[0]);
        if (fd < 0) fail("cannot write");
        tmp_ = pattern;
        const mode_t mask = ::umask(0);
        ::umask(mask);
        ::fchmod(fd, 0666 & ~mask);
        f_ = ::fdopen(fd, "w");
        if (!f_) {
            const int e = errno;
            ::close(fd);
            errno = e;
            fail("cannot write");
        }
    }

    void put(const char* s, std::size_t n) {
        if (n > 0 && std::fwrite(s, 1, n, f_) != n) fail("cannot write");
    }
    void put(const std::string& s) { put(s.data(), s.size()); }
    void put(char c) {
        if (std::fputc(c, f_) == EOF) fail("cannot write");
    }
    void printf(const char* format, ...) __attribute__((format(printf, 2, 3))) {
        va_list ap;
        va_start(ap, format);
        const int n = std::vfprintf(f_, format, ap);
        va_end(ap);
        if (n < 0) fail("cannot write");
    }

    // Flushes, closes and renames over the target; throws Error.
    void commit() {
        FILE* f = f_;
        f_ = nullptr;
        const bool flushed = std::fflush(f) == 0 && std::ferror(f) == 0;
        const int e = errno;
        if (std::fclose(f) != 0 || !flushed) {
            if (!flushed) errno = e;
            fail("cannot write");
        }
        if (std::rename(tmp_.c_str(), target_.c_str()) != 0) fail("cannot rename the written file over it");
        tmp_.clear();
    }

    // Removes the temporary file (after a failure elsewhere).
    void discard() {
        if (f_) std::fclose(f_);
        f_ = nullptr;
        if (!tmp_.empty()) std::remove(tmp_.c_str());
        tmp_.clear();
    }

private:
    [[noreturn]] void fail(const char* what) {
        const std::string reason = target_ + ": " + what + " (" + std::strerror(errno) + ")";
        discard();
        throw Error{reason};
    }

    std::string target_, tmp_;
    FILE* f_ = nullptr;
};

}  // namespace tools
