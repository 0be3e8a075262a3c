// Hand-written scanners over the in-memory input. Each token is the longest
// text a rule matches (the earlier rule on a tie), as in the data format.
#include "io/data_lex.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "io/data_input.h"

namespace {

// The current value text, NUL after it; the buffer is kept across tokens.
struct ValueText {
    std::unique_ptr<char[]> data;
    std::size_t size = 0;
    std::size_t capacity = 0;
    void assign(const char* s, std::size_t n) {
        if (n + 1 > capacity) {
            capacity = n + 1 < 64 ? 64 : 2 * (n + 1);
            data.reset(new char[capacity]);
        }
        std::memcpy(data.get(), s, n);
        data[n] = '\0';
        size = n;
    }
    const char* c_str() const { return data ? data.get() : ""; }
};
ValueText g_value_text;
bool g_value_quoted = false;
std::string g_other_text;
bool g_csv_eof = false;

// Word characters of the ASCII range, one flag per byte value.
struct WordChars {
    bool flag[256] = {};
    constexpr WordChars() {
        for (int c = 'A'; c <= 'Z'; ++c) flag[c] = true;
        for (int c = 'a'; c <= 'z'; ++c) flag[c] = true;
        for (int c = '0'; c <= '9'; ++c) flag[c] = true;
        for (const char* s = "!#$%&()+-.:?^_|~@"; *s; ++s) flag[static_cast<unsigned char>(*s)] = true;
    }
};
constexpr WordChars kWordChars;

inline bool ascii_word_char(unsigned char c) { return kWordChars.flag[c]; }

bool csv_blank(unsigned char c) { return c == ' ' || c == '\t'; }

// Too long a token: the scanner cannot hold it and the run ends at once.
[[noreturn]] void token_overflow() {
    data_input_fault(data_input_source(), data_line_number(),
                     "token longer than " + std::to_string(kScannerTokenLimit - 1) + " bytes");
}

// Optional sign, digits with an optional point, optional exponent.
bool decimal_number(const char* s, std::size_t n) {
    std::size_t i = 0, digits = 0;
    if (i < n && (s[i] == '+' || s[i] == '-')) ++i;
    while (i < n && s[i] >= '0' && s[i] <= '9') ++i, ++digits;
    if (i < n && s[i] == '.') {
        ++i;
        while (i < n && s[i] >= '0' && s[i] <= '9') ++i, ++digits;
    }
    if (digits == 0) return false;
    if (i < n && (s[i] == 'e' || s[i] == 'E')) {
        ++i;
        if (i < n && (s[i] == '+' || s[i] == '-')) ++i;
        std::size_t e = 0;
        while (i < n && s[i] >= '0' && s[i] <= '9') ++i, ++e;
        if (e == 0) return false;
    }
    return i == n;
}

// A name or text value is kept to kDataTextLimit bytes; a longer one would
// be cut and could meet another name, so it ends the run with its place.
// Numbers of any length are left to the number reader.
void check_text_length(const char* s, std::size_t n, bool quoted) {
    if (n <= kDataTextLimit || (!quoted && decimal_number(s, n))) return;
    data_input_fault(data_input_source(), data_line_number(),
                     "name or text longer than " + std::to_string(kDataTextLimit) + " bytes: \"" +
                         std::string(s, kDataTextLimit) + "...\"");
}

// `length` bytes matched, `examined` bytes looked at from the token start.
void check_token(std::size_t length, std::size_t examined) {
    if (length >= kScannerTokenLimit || examined > kScannerTokenLimit) token_overflow();
}

int count_line_feeds(const unsigned char* p, std::size_t from, std::size_t to) {
    int n = 0;
    for (std::size_t i = from; i < to; ++i)
        if (p[i] == '\n') ++n;
    return n;
}

// A block comment starting with "/*" at i: the length of the longest text
// that ends at a completion, 0 when there is none. `examined` is the number
// of bytes looked at.
std::size_t block_comment_length(const unsigned char* p, std::size_t i, std::size_t len,
                                 std::size_t* examined) {
    enum { A, B, C, D, E, Done };
    std::size_t j = i + 2, best = 0;
    int st = A;
    bool afterCompletionInC = false;
    while (j < len) {
        if (j - i > kScannerTokenLimit) break;  // longer than any token can be
        unsigned char c = p[j++];
        if (afterCompletionInC) {
            afterCompletionInC = false;
            if (c == '/') {
                st = D;
                continue;
            }
            --j;  // not part of the comment
            break;
        }
        if (st == A) {
            st = c == '*' ? B : A;
        } else if (st == B) {
            if (c == '*') st = C;
            else if (c == '/') { best = j - i; break; }
            else st = D;
        } else if (st == C) {
            if (c == '*') st = B;
            else if (c == '/') { best = j - i; afterCompletionInC = true; }
            else st = A;
        } else if (st == D) {
            if (c == '*') st = B;
            else if (c == '/') st = E;
            else st = A;
        } else {  // E
            if (c == '/') st = D;
            else break;
        }
    }
    *examined = j - i;
    return best;
}

// Length of the run of word characters at i (complete UTF-8 characters of
// two bytes or more count as word characters).
std::size_t word_length(const unsigned char* p, std::size_t i, std::size_t len) {
    std::size_t j = i;
    while (j < len) {
        if (p[j] < 0x80) {
            if (!ascii_word_char(p[j])) break;
            ++j;
        } else {
            std::size_t n = utf8_sequence_length(p, j, len);
            if (n == 0) break;
            j += n;
        }
    }
    return j - i;
}

}  // namespace

const char* data_lex_text() { return g_value_text.c_str(); }
std::size_t data_lex_text_length() { return g_value_text.size; }
bool data_lex_text_quoted() { return g_value_quoted; }
const std::string& csv_other_text() { return g_other_text; }
void csv_other_text_clear() { g_other_text.clear(); }
bool& csv_end_of_input() { return g_csv_eof; }

int data_lex() {
    const unsigned char* p = data_input_bytes();
    const std::size_t len = data_input_length();
    std::size_t& pos = data_input_position();
    for (;;) {
        if (pos >= len) return DT_END;
        unsigned char c = p[pos];
        switch (c) {
        case ' ': case '\t': case ',': case '\r':
            ++pos;
            continue;
        case '\n':
            ++pos;
            add_data_lines(1);
            continue;
        case ';': ++pos; return DT_SEMICOLON;
        case '[': ++pos; return DT_LBRACKET;
        case ']': ++pos; return DT_RBRACKET;
        case '<': ++pos; return DT_LANGLE;
        case '>': ++pos; return DT_RANGLE;
        case '*': ++pos; return DT_STAR;
        case '=': ++pos; return DT_EQUAL;
        case '{': ++pos; return DT_LBRACE;
        case '}': ++pos; return DT_RBRACE;
        case '"': {
            const void* q = std::memchr(p + pos + 1, '"', len - pos - 1);
            if (!q) {
                check_token(1, len - pos);
                ++pos;
                return DT_OTHER;
            }
            std::size_t end = static_cast<std::size_t>(static_cast<const unsigned char*>(q) - p);
            check_token(end + 1 - pos, end + 1 - pos);
            check_text_length(reinterpret_cast<const char*>(p + pos + 1), end - pos - 1, true);
            g_value_text.assign(reinterpret_cast<const char*>(p + pos + 1), end - pos - 1);
            g_value_quoted = true;
            add_data_lines(count_line_feeds(p, pos, end));
            pos = end + 1;
            return DT_VALUE;
        }
        case '/': {
            if (pos + 1 < len && p[pos + 1] == '*') {
                std::size_t examined = 0;
                std::size_t n = block_comment_length(p, pos, len, &examined);
                check_token(n, examined);
                if (n > 0) {
                    add_data_lines(count_line_feeds(p, pos, pos + n));
                    pos += n;
                    continue;
                }
            } else if (pos + 1 < len && p[pos + 1] == '/') {
                const void* q = std::memchr(p + pos + 2, '\n', len - pos - 2);
                if (q) {
                    // The line feed is given back and read again.
                    std::size_t lf = static_cast<std::size_t>(static_cast<const unsigned char*>(q) - p);
                    check_token(lf + 1 - pos, lf + 1 - pos);
                    pos = lf;
                    continue;
                }
                check_token(1, len - pos);
            }
            ++pos;
            return DT_OTHER;
        }
        default:
            break;
        }
        std::size_t w = word_length(p, pos, len);
        if (w == 0) {
            ++pos;
            return DT_OTHER;
        }
        check_token(w, pos + w < len ? w + 1 : w);
        if ((w == 2 && p[pos] == '.' && p[pos + 1] == '.') ||
            (w == 3 && p[pos] == '.' && p[pos + 1] == '.' && p[pos + 2] == '.')) {
            pos += w;
            return DT_RANGE;
        }
        check_text_length(reinterpret_cast<const char*>(p + pos), w, false);
        g_value_text.assign(reinterpret_cast<const char*>(p + pos), w);
        g_value_quoted = false;
        pos += w;
        return DT_VALUE;
    }
}

namespace {

// Length of an unquoted field at i: a run of blanks, field characters and
// multi-byte characters (a carriage return before a line feed counts as a
// blank inside the run).
std::size_t field_length(const unsigned char* p, std::size_t i, std::size_t len) {
    std::size_t j = i;
    while (j < len) {
        unsigned char c = p[j];
        if (csv_blank(c) || (c < 0x80 && ascii_word_char(c))) {
            ++j;
        } else if (c == '\r' && j > i && j + 1 < len && p[j + 1] == '\n') {
            ++j;
        } else if (c >= 0x80) {
            std::size_t n = utf8_sequence_length(p, j, len);
            if (n == 0) break;
            j += n;
        } else {
            break;
        }
    }
    return j - i;
}

void assign_trimmed(std::string& text, const unsigned char* p, std::size_t from, std::size_t to) {
    auto white = [](unsigned char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
    while (from < to && white(p[from])) ++from;
    while (to > from && white(p[to - 1])) --to;
    text.assign(reinterpret_cast<const char*>(p + from), to - from);
}

}  // namespace

int csv_lex(std::string& text) {
    const unsigned char* p = data_input_bytes();
    const std::size_t len = data_input_length();
    std::size_t& pos = data_input_position();
    for (;;) {
        if (pos >= len) {
            g_csv_eof = true;
            return CT_END;
        }
        unsigned char c = p[pos];
        if (c == '\r' && pos + 1 < len && p[pos + 1] == '\n') {  // CRLF reads like LF
            ++pos;
            continue;
        }
        // A block comment with the blanks around it, against an unquoted field.
        std::size_t b = pos;
        while (b < len && csv_blank(p[b])) ++b;
        std::size_t commentRun = 0, commentLen = 0;
        if (b + 1 < len && p[b] == '/' && p[b + 1] == '*') {
            std::size_t examined = 0;
            commentLen = block_comment_length(p, b, len, &examined);
            check_token(commentLen + (b - pos), examined + (b - pos));
            if (commentLen > 0) {
                std::size_t e = b + commentLen;
                while (e < len && csv_blank(p[e])) ++e;
                commentRun = e - pos;
            }
        }
        std::size_t fieldRun = field_length(p, pos, len);
        if (commentRun > 0 && commentRun >= fieldRun) {
            add_data_lines(count_line_feeds(p, b, b + commentLen));
            pos += commentRun;
            continue;
        }
        if (fieldRun > 0) {
            check_token(fieldRun, pos + fieldRun < len ? fieldRun + 1 : fieldRun);
            assign_trimmed(text, p, pos, pos + fieldRun);
            check_text_length(text.data(), text.size(), false);
            pos += fieldRun;
            return CT_FIELD;
        }
        if (c == '/' && pos + 1 < len && p[pos + 1] == '/') {
            const void* q = std::memchr(p + pos + 2, '\n', len - pos - 2);
            std::size_t end = q ? static_cast<std::size_t>(static_cast<const unsigned char*>(q) - p) : len;
            check_token(end - pos, end < len ? end + 1 - pos : end - pos);
            pos = end;
            continue;
        }
        if (c == '"') {
            std::size_t q = pos + 1;
            while (q < len && p[q] != '"' && p[q] != '\n') ++q;
            if (q < len) {
                check_token(q + 1 - pos, q + 1 - pos);
                std::size_t to = q;
                if (p[q] == '\n') {
                    if (to > pos + 1 && p[to - 1] == '\r') --to;
                    add_data_lines(1);
                }
                text.assign(reinterpret_cast<const char*>(p + pos + 1), to - pos - 1);
                check_text_length(text.data(), text.size(), true);
                pos = q + 1;
                return CT_FIELD;
            }
            check_token(1, len - pos);
        }
        if (c == '\n') {
            ++pos;
            add_data_lines(1);
            return CT_END;
        }
        if (c == ',') {
            ++pos;
            return CT_COMMA;
        }
        g_other_text.assign(1, static_cast<char>(c));
        ++pos;
        return CT_OTHER;
    }
}
