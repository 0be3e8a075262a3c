// Files written whole or not at all: the text goes to a temporary file in the
// target's directory, every write, flush and close is checked, and only a
// complete file is renamed over the target. A failure leaves the previous
// file untouched and gives the system's reason. While a temporary file is
// open, an interrupt, termination, hang-up or file-size signal that would end
// the process removes it first; a successful commit removes the temporary
// files of the same target left by processes that no longer run.
#pragma once
#include <cstdio>
#include <string>

namespace platform {

class SafeFile {
public:
    SafeFile() = default;
    SafeFile(const SafeFile&) = delete;
    SafeFile& operator=(const SafeFile&) = delete;
    ~SafeFile();  // drops an uncommitted temporary file

    // Opens a temporary file beside `target`. With `append`, the target's
    // current content (when it exists) is copied in first. A target that
    // exists and is not a regular file is refused (replaceable_target).
    bool open(const std::string& target, bool append = false);
    FILE* stream() const { return f_; }
    // Checks the stream, flushes, closes and renames over the target.
    bool commit();
    // Closes and removes the temporary file; the target stays as it was.
    void abandon();

    // The file replaced: the target with its links followed.
    const std::string& target() const { return target_; }
    // The system's reason for the last failure ("" when none).
    const std::string& reason() const { return reason_; }

private:
    bool fail(int err);
    FILE* f_ = nullptr;
    int fd_ = -1;
    int slot_ = -1;  // registration for removal on a signal
    int writeError_ = 0;
    std::string target_;
    std::string temp_;
    std::string reason_;
};

// Writes `size` bytes of `data` to `target` through a SafeFile; false with
// `reason` set on failure.
bool write_file_whole(const std::string& target, const void* data, std::size_t size,
                      std::string* reason);

// The file a chain of symbolic links ends at (the path itself when it is no
// link); a dangling link gives the path it points to.
std::string resolve_symlinks(const std::string& path);

// Whether a file written to `path` (links followed) may replace what is
// there: nothing, or a regular file. A directory, pipe, device or socket is
// refused with the reason.
bool replaceable_target(const std::string& path, std::string* reason);

// Whether a SafeFile could write `path` now: its target (links followed)
// is replaceable and lies in a directory the process can create files in.
// For checks before the work whose result goes there.
bool target_writable(const std::string& path, std::string* reason);

// Whether `dir` is an existing directory the process can create files in;
// otherwise false with the system's reason.
bool directory_writable(const std::string& dir, std::string* reason);

}  // namespace platform
