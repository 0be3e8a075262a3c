// Input text echoed in a message: control bytes and DEL written as escapes
// (a raw CR or escape sequence would garble the terminal); other bytes,
// those of multi-byte characters among them, as read. Header only, so that
// the standalone converters need no library.
#pragma once
#include <cstdio>
#include <string>

namespace tools {

inline std::string escaped(const std::string& s) {
    std::string out;
    for (unsigned char c : s) {
        if (c >= 0x20 && c != 0x7F) {
            out += static_cast<char>(c);
        } else if (c == '\r') {
            out += "\\r";
        } else if (c == '\t') {
            out += "\\t";
        } else {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\x%02X", c);
            out += buf;
        }
    }
    return out;
}

}  // namespace tools
