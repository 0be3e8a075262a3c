#include "kelvo/progress_text.h"

#include <cstring>
#include <string>

namespace {

std::string g_progress_text;

bool is_ascii_space(unsigned char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

}  // namespace

void set_progress_text(const int* length, const char* text) {
    std::size_t n = 0;
    if (length != nullptr && *length > 0 && text != nullptr) {
        const void* nul = std::memchr(text, '\0', static_cast<std::size_t>(*length));
        n = nul != nullptr ? static_cast<std::size_t>(static_cast<const char*>(nul) - text)
                           : static_cast<std::size_t>(*length);
    }
    std::string t(text != nullptr ? text : "", n);
    for (char& c : t) {
        if (is_ascii_space(static_cast<unsigned char>(c))) c = ' ';
    }
    // Walk back over trailing blanks; a byte of 128 or above stops the walk
    // so that a multi-byte character is never cut.
    while (!t.empty()) {
        unsigned char c = static_cast<unsigned char>(t.back());
        if (c >= 128 || c != ' ') break;
        t.pop_back();
    }
    g_progress_text.swap(t);
}

const char* progress_text() { return g_progress_text.c_str(); }

void clear_progress_text() { g_progress_text.clear(); }
