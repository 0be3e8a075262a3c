/*
 * Reads a settings file whole into a string, within a size bound, and turns a fault into a message
 * with file and line that ends the run. read_settings_file finds the line by passing the text read
 * so far to line_at.
 */
#include "front/settings_file.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "runtime/msg.h"

// Standard output is flushed first so that earlier text comes before the message.
void parameter_file_stop(const char* file, long line, const char* reason) {
    std::fflush(stdout);
    msgout_rewind();
    MsgOut << "\n<<PARAMETER 5>> " << (file ? file : "") << ":" << static_cast<int>(line) << ": "
           << (reason ? reason : "") << ".\n\n";
    msgout_finish();
    fatal_exit();
}

long line_at(const char* text, unsigned long offset) {
    long line = 1;
    for (unsigned long i = 0; i < offset; ++i)
        if (text[i] == '\n') ++line;
    return line;
}

void read_settings_file(std::FILE* f, const char* file, std::string* text) {
    struct stat st;
    if (::fstat(::fileno(f), &st) == 0 && S_ISDIR(st.st_mode)) parameter_file_stop(file, 0, "is a directory");
    text->clear();
    char buf[4096];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) {
        text->append(buf, n);
        // Checked after each block, so an endless input overshoots by at most one buffer.
        if (text->size() > kSettingsFileLimit) {
            const std::string why = "file longer than " + std::to_string(kSettingsFileLimit) + " bytes";
            parameter_file_stop(file, line_at(text->data(), text->size()), why.c_str());
        }
    }
    // fread returns 0 at the end and on an error alike.
    if (std::ferror(f)) {
        const std::string why = std::string("cannot read (") + std::strerror(errno) + ")";
        parameter_file_stop(file, line_at(text->data(), text->size()), why.c_str());
    }
}

