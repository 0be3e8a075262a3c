#include "platform/safe_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>

namespace platform {

namespace {

unsigned long temp_counter = 0;

// Temporary files open now, for the handler that removes them when a signal
// ends the process part way through a write. Fixed slots: the handler reads
// them without locks or allocation.
constexpr int kTempSlots = 16;
constexpr std::size_t kTempPathMax = 4096;
char g_temp_path[kTempSlots][kTempPathMax];
volatile sig_atomic_t g_temp_used[kTempSlots];
int g_temps_open = 0;

// The signals that end a process by default and may come during a write:
// interrupt, termination, hang-up and the file-size limit.
constexpr int kCleanSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGXFSZ};
constexpr int kCleanCount = sizeof kCleanSignals / sizeof kCleanSignals[0];
bool g_installed[kCleanCount];

void remove_temps_and_reraise(int sig) {
    for (int k = 0; k < kTempSlots; ++k)
        if (g_temp_used[k]) ::unlink(g_temp_path[k]);
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    sigemptyset(&dfl.sa_mask);
    ::sigaction(sig, &dfl, nullptr);
    ::raise(sig);  // delivered with the default action once the handler returns
}

// Handlers go only where the signal would end the process anyway (default
// action); a handler of the program's own (a solve's stop request) stays.
void install_cleanup() {
    for (int i = 0; i < kCleanCount; ++i) {
        struct sigaction old {};
        if (::sigaction(kCleanSignals[i], nullptr, &old) != 0) continue;
        if ((old.sa_flags & SA_SIGINFO) || old.sa_handler != SIG_DFL) continue;
        struct sigaction sa {};
        sa.sa_handler = remove_temps_and_reraise;
        sigemptyset(&sa.sa_mask);
        for (int sig : kCleanSignals) sigaddset(&sa.sa_mask, sig);
        g_installed[i] = ::sigaction(kCleanSignals[i], &sa, nullptr) == 0;
    }
}

void uninstall_cleanup() {
    for (int i = 0; i < kCleanCount; ++i) {
        if (!g_installed[i]) continue;
        g_installed[i] = false;
        struct sigaction cur {};
        if (::sigaction(kCleanSignals[i], nullptr, &cur) != 0) continue;
        if ((cur.sa_flags & SA_SIGINFO) || cur.sa_handler != remove_temps_and_reraise) continue;
        struct sigaction dfl {};
        dfl.sa_handler = SIG_DFL;
        sigemptyset(&dfl.sa_mask);
        ::sigaction(kCleanSignals[i], &dfl, nullptr);
    }
}

// A slot for `path` (-1 when none is free or the path is too long: the file
// is then only removed on the normal ways out).
int register_temp(const std::string& path) {
    if (path.size() >= kTempPathMax) return -1;
    for (int k = 0; k < kTempSlots; ++k) {
        if (g_temp_used[k]) continue;
        std::memcpy(g_temp_path[k], path.c_str(), path.size() + 1);
        g_temp_used[k] = 1;
        if (g_temps_open++ == 0) install_cleanup();
        return k;
    }
    return -1;
}

void unregister_temp(int slot) {
    if (slot < 0) return;
    g_temp_used[slot] = 0;
    if (--g_temps_open == 0) uninstall_cleanup();
}

// Removes the temporary files of `target` left by processes that no longer
// run ("<name>.~<pid>.<n>" beside it); those of running processes stay.
void remove_stale_temps(const std::string& target) {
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

std::string temp_name_for(const std::string& target) {
    return target + ".~" + std::to_string(static_cast<long>(::getpid())) + "." +
           std::to_string(++temp_counter);
}

// Copies the whole of `from` into `out`; a missing file copies nothing.
int copy_existing(const std::string& from, FILE* out) {
    FILE* in = std::fopen(from.c_str(), "rb");
    if (!in) return errno == ENOENT ? 0 : errno;
    char buf[1 << 16];
    int err = 0;
    for (;;) {
        const std::size_t n = std::fread(buf, 1, sizeof buf, in);
        if (n > 0 && std::fwrite(buf, 1, n, out) != n) {
            err = errno ? errno : EIO;
            break;
        }
        if (n < sizeof buf) {
            if (std::ferror(in)) err = errno ? errno : EIO;
            break;
        }
    }
    std::fclose(in);
    return err;
}

}  // namespace

std::string resolve_symlinks(const std::string& path) {
    std::string cur = path;
    for (int hop = 0; hop < 40; ++hop) {
        struct stat st;
        if (::lstat(cur.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) break;
        std::string link(static_cast<std::size_t>(st.st_size > 0 ? st.st_size : 256) + 1, '\0');
        const ssize_t n = ::readlink(cur.c_str(), &link[0], link.size());
        if (n <= 0) break;
        link.resize(static_cast<std::size_t>(n));
        if (link[0] == '/') {
            cur = link;
        } else {
            const std::size_t slash = cur.rfind('/');
            cur = slash == std::string::npos ? link : cur.substr(0, slash + 1) + link;
        }
    }
    return cur;
}

SafeFile::~SafeFile() { abandon(); }

bool SafeFile::fail(int err) {
    reason_ = std::strerror(err ? err : EIO);
    abandon();
    return false;
}

bool SafeFile::open(const std::string& target, bool append) {
    abandon();
    reason_.clear();
    // A link is written through: the file it names is the one replaced.
    target_ = resolve_symlinks(target);
    if (!replaceable_target(target_, &reason_)) {
        abandon();
        return false;
    }
    temp_ = temp_name_for(target_);
    const int fd = ::open(temp_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) {
        const int err = errno;
        temp_.clear();
        return fail(err);
    }
    fd_ = fd;
    slot_ = register_temp(temp_);
    writeError_ = 0;
    // The stream writes through our own function, which keeps the system's
    // reason for the first failed write (stdio itself keeps only a flag).
    cookie_io_functions_t io{};
    io.write = [](void* cookie, const char* buf, size_t size) -> ssize_t {
        SafeFile* self = static_cast<SafeFile*>(cookie);
        size_t done = 0;
        while (done < size) {
            const ssize_t n = ::write(self->fd_, buf + done, size - done);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) {
                if (!self->writeError_) self->writeError_ = n < 0 ? errno : ENOSPC;
                return done > 0 ? static_cast<ssize_t>(done) : -1;
            }
            done += static_cast<size_t>(n);
        }
        return static_cast<ssize_t>(done);
    };
    io.close = [](void* cookie) -> int {
        SafeFile* self = static_cast<SafeFile*>(cookie);
        const int rc = ::close(self->fd_);
        if (rc != 0 && !self->writeError_) self->writeError_ = errno;
        self->fd_ = -1;
        return rc;
    };
    f_ = ::fopencookie(this, "w", io);
    if (!f_) {
        const int err = errno;
        ::close(fd);
        fd_ = -1;
        return fail(err);
    }
    if (append) {
        if (const int err = copy_existing(target_, f_)) return fail(err);
    }
    return true;
}

bool SafeFile::commit() {
    if (!f_) {
        if (reason_.empty()) reason_ = std::strerror(EBADF);
        return false;
    }
    errno = 0;
    if (std::ferror(f_)) return fail(writeError_ ? writeError_ : errno);
    if (std::fflush(f_) != 0) return fail(writeError_ ? writeError_ : errno);
    FILE* f = f_;
    f_ = nullptr;
    if (std::fclose(f) != 0 || writeError_) return fail(writeError_ ? writeError_ : errno);
    if (std::rename(temp_.c_str(), target_.c_str()) != 0) return fail(errno);
    temp_.clear();
    unregister_temp(slot_);
    slot_ = -1;
    remove_stale_temps(target_);
    return true;
}

void SafeFile::abandon() {
    if (f_) {
        std::fclose(f_);
        f_ = nullptr;
    }
    if (!temp_.empty()) {
        std::remove(temp_.c_str());
        temp_.clear();
    }
    unregister_temp(slot_);
    slot_ = -1;
}

bool write_file_whole(const std::string& target, const void* data, std::size_t size,
                      std::string* reason) {
    SafeFile file;
    if (!file.open(target)) {
        if (reason) *reason = file.reason();
        return false;
    }
    errno = 0;
    if (size > 0 && std::fwrite(data, 1, size, file.stream()) != size) {
        const int err = errno ? errno : EIO;
        file.abandon();
        if (reason) *reason = std::strerror(err);
        return false;
    }
    if (!file.commit()) {
        if (reason) *reason = file.reason();
        return false;
    }
    return true;
}

bool replaceable_target(const std::string& path, std::string* reason) {
    struct stat st;
    if (::stat(path.c_str(), &st) != 0 || S_ISREG(st.st_mode)) return true;
    // A pipe or a device would be replaced by a regular file, and with it
    // whatever reads or is behind it.
    if (reason) *reason = S_ISDIR(st.st_mode) ? std::strerror(EISDIR) : "exists and is not a regular file";
    return false;
}

bool target_writable(const std::string& path, std::string* reason) {
    const std::string target = resolve_symlinks(path);
    if (!replaceable_target(target, reason)) return false;
    const std::size_t slash = target.rfind('/');
    const std::string dir = slash == std::string::npos ? "." : slash == 0 ? "/" : target.substr(0, slash);
    return directory_writable(dir, reason);
}

bool directory_writable(const std::string& dir, std::string* reason) {
    struct stat st;
    if (::stat(dir.c_str(), &st) != 0) {
        if (reason) *reason = std::strerror(errno);
        return false;
    }
    if (!S_ISDIR(st.st_mode)) {
        if (reason) *reason = std::strerror(ENOTDIR);
        return false;
    }
    if (::access(dir.c_str(), W_OK | X_OK) != 0) {
        if (reason) *reason = std::strerror(errno);
        return false;
    }
    return true;
}

}  // namespace platform
