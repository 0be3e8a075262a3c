/*
 * Builds names and copies of text, either in newly allocated memory or in a buffer the caller
 * supplies. The display-name formatters each open a BoundedText on the caller's buffer, stream
 * their pieces through it and return that same buffer, so the size limit is enforced in one place,
 * with utf8_prefix_len choosing the cut.
 */
#include "runtime/names.h"

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "runtime/text_store.h"

char* copy_name(const char* name, int asCopy) {
    if (!name) return nullptr;
    std::size_t n = std::strlen(name);
    // Three extra bytes for the suffix and one for the NUL: "abc" as a copy takes 3 + 3 + 1 = 7.
    char* p = alloc_name_chars(n + (asCopy ? 3 : 0) + 1);
    std::memcpy(p, name, n + 1);
    // Four bytes, so that the literal's own NUL ends the text in place of the one overwritten
    // here.
    if (asCopy) std::memcpy(p + n, "CPY", 4);
    return p;
}

char* dup_string(const char* text) {
    if (!text) return nullptr;
    std::size_t n = std::strlen(text);
    char* p = static_cast<char*>(std::malloc(n + 1));
    if (!p) {
        std::fputs("dup_string: Out of memory\n", stderr);
        std::exit(1);
    }
    std::memcpy(p, text, n + 1);
    return p;
}

// With s = "aé" (3 bytes) and max = 2, s[2] is a continuation byte, so the cut moves back to 1 and
// "a" remains.
std::size_t utf8_prefix_len(const char* s, std::size_t len, std::size_t max) {
    if (len <= max) return len;
    std::size_t k = max;
    // Back off while the byte at the cut is a continuation byte.
    while (k > 0 && (static_cast<unsigned char>(s[k]) & 0xC0) == 0x80) --k;
    return k;
}

BoundedText::BoundedText(char* buf, int size)
    : buf_(buf), writable_(buf != nullptr && size > 0),
      cap_(size > 0 ? static_cast<std::size_t>(size) - 1 : 0) {
    if (writable_) buf_[0] = '\0';
}

BoundedText& BoundedText::operator<<(const char* s) {
    // Once a piece has been cut, later ones are dropped even if they would fit, so the buffer
    // holds an unbroken prefix of the whole text.
    if (!s || overflow_) return *this;
    if (!writable_) {
        if (*s) overflow_ = true;
        return *this;
    }
    std::size_t n = std::strlen(s);
    std::size_t k = utf8_prefix_len(s, n, cap_ - len_);
    std::memcpy(buf_ + len_, s, k);
    len_ += k;
    buf_[len_] = '\0';
    if (k < n) overflow_ = true;
    return *this;
}

BoundedText& BoundedText::operator<<(int v) {
    char tmp[16];
    *std::to_chars(tmp, tmp + sizeof tmp - 1, v).ptr = '\0';
    return *this << tmp;
}

char* format_range_name(const char* a, const char* b, int size, char* buf) {
    BoundedText out(buf, size);
    if (a && a[0] != '\0') out << "(" << a << ")" << "-" << "(" << (b ? b : "") << ")";
    return buf;
}

char* format_node_name(const char* name, int count, int index, int size, char* buf) {
    BoundedText out(buf, size);
    if (name) out << name;
    if (count > 2 && name && name[0] != '\0') out << "<" << index + 1 << ">";
    return buf;
}

char* format_dimext_name(int a, int b, int size, char* buf) {
    BoundedText out(buf, size);
    out << "Dimext[" << a << "," << b << "]";
    return buf;
}

char* format_setelem_name(int n, int size, char* buf) {
    BoundedText out(buf, size);
    out << "SetElem[" << n << "]";
    return buf;
}
