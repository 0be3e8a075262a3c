#include "platform/safe_file.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

unsigned long temp_counter = 0;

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
    struct stat st;
    if (::stat(target_.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return fail(EISDIR);
    temp_ = temp_name_for(target_);
    const int fd = ::open(temp_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) {
        const int err = errno;
        temp_.clear();
        return fail(err);
    }
    fd_ = fd;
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
