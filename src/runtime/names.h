// Node names, heap copies of texts and the display-name formatters.
#pragma once
#include <cstddef>
#include <string>

// A copy of name in the name character buffer, with "CPY" appended when
// asCopy is non-zero; null for a null name. Never freed one by one.
char* copy_name(const char* name, int asCopy = 0);
// A heap copy of text (release with free()); null for null.
char* dup_string(const char* text);

// Length of the longest prefix of s[0..len) that is at most max bytes and
// does not split a UTF-8 character.
std::size_t utf8_prefix_len(const char* s, std::size_t len, std::size_t max);

// Writes into a caller's buffer of `size` bytes: at most size - 1 bytes of
// text, cut at a character boundary; what does not fit is dropped and the
// writer remembers that it overflowed. The text is NUL-terminated as it goes.
class BoundedText {
public:
    BoundedText(char* buf, int size);
    BoundedText& operator<<(const char* s);
    BoundedText& operator<<(int v);
    bool overflowed() const { return overflow_; }
    char* buffer() const { return buf_; }

private:
    char* buf_;
    bool writable_;
    std::size_t cap_;
    std::size_t len_ = 0;
    bool overflow_ = false;
};

// "(a)-(b)"; the empty text when a is empty.
char* format_range_name(const char* a, const char* b, int size, char* buf);
// name, then "<index+1>" when count > 2 and the name is not empty.
char* format_node_name(const char* name, int count, int index, int size, char* buf);
// "Dimext[a,b]".
char* format_dimext_name(int a, int b, int size, char* buf);
// "SetElem[n]".
char* format_setelem_name(int n, int size, char* buf);
