// The output file of a converter: written to a temporary file beside the
// target ("<target>.~<pid>.<n>"), every write checked, renamed over the
// target only when complete. A target that exists and is not a regular file
// (a device, a directory, a pipe) is refused rather than replaced. A signal
// that ends the process part way removes the temporary file; temporary files
// of processes that no longer run are removed after a commit. Header only,
// so that the standalone converters need no library.
#pragma once
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace tools {

namespace out_file_detail {

// Open temporary files in fixed slots: the signal handler reads them
// without locks or allocation.
constexpr int kSlots = 4;
constexpr std::size_t kPathMax = 4096;
inline char g_path[kSlots][kPathMax];
inline volatile sig_atomic_t g_used[kSlots];
inline unsigned long g_counter = 0;
constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGXFSZ};

inline void remove_and_reraise(int sig) {
    for (int k = 0; k < kSlots; ++k)
        if (g_used[k]) ::unlink(g_path[k]);
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    sigemptyset(&dfl.sa_mask);
    ::sigaction(sig, &dfl, nullptr);
    ::raise(sig);
}

// The handler goes only where the signal would end the process anyway.
inline void install() {
    for (int sig : kSignals) {
        struct sigaction old {};
        if (::sigaction(sig, nullptr, &old) != 0) continue;
        if ((old.sa_flags & SA_SIGINFO) || old.sa_handler != SIG_DFL) continue;
        struct sigaction sa {};
        sa.sa_handler = remove_and_reraise;
        sigemptyset(&sa.sa_mask);
        for (int s : kSignals) sigaddset(&sa.sa_mask, s);
        ::sigaction(sig, &sa, nullptr);
    }
}

inline int register_path(const std::string& path) {
    if (path.size() >= kPathMax) return -1;
    for (int k = 0; k < kSlots; ++k) {
        if (g_used[k]) continue;
        std::memcpy(g_path[k], path.c_str(), path.size() + 1);
        g_used[k] = 1;
        install();
        return k;
    }
    return -1;
}

inline void unregister_path(int slot) {
    if (slot >= 0) g_used[slot] = 0;
}

// Removes "<target>.~<pid>.<n>" files of processes that no longer run.
inline void remove_stale(const std::string& target) {
    const std::size_t slash = target.rfind('/');
    const std::string dir = slash == std::string::npos ? "." : slash == 0 ? "/" : target.substr(0, slash);
    const std::string prefix = (slash == std::string::npos ? target : target.substr(slash + 1)) + ".~";
    DIR* d = ::opendir(dir.c_str());
    if (!d) return;
    const long self = static_cast<long>(::getpid());
    while (const dirent* e = ::readdir(d)) {
        const char* name = e->d_name;
        if (std::strncmp(name, prefix.c_str(), prefix.size()) != 0) continue;
        const char* p = name + prefix.size();
        char* end = nullptr;
        errno = 0;
        const long pid = std::strtol(p, &end, 10);
        if (end == p || *end != '.' || errno != 0 || pid <= 0 || pid == self) continue;
        const char* q = end + 1;
        if (*q == '\0') continue;
        while (*q >= '0' && *q <= '9') ++q;
        if (*q != '\0') continue;
        if (::kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH) continue;
        ::unlink((dir + "/" + name).c_str());
    }
    ::closedir(d);
}

}  // namespace out_file_detail

class OutFile {
public:
    // A failed open, write or commit: the target and the system's reason.
    struct Error {
        std::string reason;
    };

    // Refuses an OUT that names the input's file (by another path too, or
    // through a link): the rename at the end would replace the source.
    static void refuse_source(const std::string& source, const std::string& target) {
        struct stat in, out;
        if (::stat(source.c_str(), &in) != 0 || ::stat(target.c_str(), &out) != 0) return;
        if (in.st_dev == out.st_dev && in.st_ino == out.st_ino)
            throw Error{target + ": is the input file " + source + "; the output would replace it"};
    }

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
        std::string name;
        int fd = -1;
        for (int tries = 0; fd < 0 && tries < 100; ++tries) {
            name = target + ".~" + std::to_string(static_cast<long>(::getpid())) + "." +
                   std::to_string(++out_file_detail::g_counter);
            fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
            if (fd < 0 && errno != EEXIST) break;
        }
        if (fd < 0) fail("cannot write");
        tmp_ = name;
        slot_ = out_file_detail::register_path(tmp_);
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
        out_file_detail::unregister_path(slot_);
        slot_ = -1;
        out_file_detail::remove_stale(target_);
    }

    // Removes the temporary file (after a failure elsewhere).
    void discard() {
        if (f_) std::fclose(f_);
        f_ = nullptr;
        if (!tmp_.empty()) std::remove(tmp_.c_str());
        tmp_.clear();
        out_file_detail::unregister_path(slot_);
        slot_ = -1;
    }

private:
    [[noreturn]] void fail(const char* what) {
        const std::string reason = target_ + ": " + what + " (" + std::strerror(errno) + ")";
        discard();
        throw Error{reason};
    }

    std::string target_, tmp_;
    FILE* f_ = nullptr;
    int slot_ = -1;
};

}  // namespace tools
