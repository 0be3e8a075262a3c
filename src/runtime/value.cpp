/*
 * Parses, compares, hashes and prints a scalar whose kind tag says which union member is live.
 * Items enter through the parsing constructor or the narrower readWordItem, and end as an int, a
 * double or a pointer to text copied by alloc_value_chars. Comparison and hashing bridge the two
 * numeric kinds, so 3 and 3.0 compare equal and hash alike. hash and hashStep fold the same bytes
 * in the same order, so they have to change together. The quoting switch and the buffer of
 * toQuotedText are shared by all values.
 */
#include "runtime/value.h"

#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>

#include "runtime/msg.h"
#include "runtime/names.h"
#include "runtime/text_store.h"

TALVIK_POOLED_PLAIN_IMPL(Value)

namespace {

int g_text_quoting = 1;

// Longest text a parsed item keeps.
constexpr std::size_t kItemMax = 99;

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

// Optional sign, digits with an optional point, optional exponent; at least
// one digit in the mantissa. Nothing else (no "inf", "nan" or hex).
bool is_decimal_number(const char* s, std::size_t n) {
    std::size_t i = 0, digits = 0;
    if (i < n && (s[i] == '+' || s[i] == '-')) ++i;
    while (i < n && s[i] >= '0' && s[i] <= '9') { ++i; ++digits; }
    if (i < n && s[i] == '.') {
        ++i;
        while (i < n && s[i] >= '0' && s[i] <= '9') { ++i; ++digits; }
    }
    if (digits == 0) return false;
    if (i < n && (s[i] == 'e' || s[i] == 'E')) {
        ++i;
        if (i < n && (s[i] == '+' || s[i] == '-')) ++i;
        std::size_t ed = 0;
        while (i < n && s[i] >= '0' && s[i] <= '9') { ++i; ++ed; }
        if (ed == 0) return false;
    }
    // Leftover characters mean no number: "12x" stops with i = 2 and n = 3.
    return i == n;
}

// The integral double d as an int, when it is one within int range.
bool integral_int(double d, int* out) {
    // The range test comes before the cast, which is undefined for a double that int cannot hold.
    // Both 2147483647.0 and -2147483648.0 are refused here and stay doubles.
    if (std::isnan(d) || std::isinf(d) || std::fabs(d) >= 2147483647.0) return false;
    int i = static_cast<int>(d);
    if (static_cast<double>(i) != d) return false;
    *out = i;
    return true;
}

// Any integral double that an int can hold (for hashing alike with ints).
bool int_range_integral(double d, int* out) {
    // Written as a negated range test so that NaN, which fails both comparisons, is refused too.
    if (!(d >= -2147483648.0 && d <= 2147483647.0)) return false;
    int i = static_cast<int>(d);
    if (static_cast<double>(i) != d) return false;
    *out = i;
    return true;
}

std::string format_double(double d) {
    char tmp[64];
    std::snprintf(tmp, sizeof tmp, "%.15e", d);
    return tmp;
}

}  // namespace

int Value::setTextQuoting(int on) {
    int old = g_text_quoting;
    g_text_quoting = on;
    return old;
}

int Value::textQuoting() { return g_text_quoting; }

void Value::setNumber(double d) {
    int i;
    if (integral_int(d, &i)) {
        kind_ = VT_INT;
        u_.d = 0.0;
        u_.i = i;
    } else {
        kind_ = VT_DOUBLE;
        u_.d = d;
    }
}

void Value::setText(const char* s) { setTextBytes(s, s ? std::strlen(s) : 0); }

void Value::setTextBytes(const char* s, std::size_t n) {
    // The copy is complete before u_.s changes, so s may be this value's own text. A null s
    // arrives with n = 0 and gives an empty text.
    char* p = alloc_value_chars(n + 1);
    if (n) std::memcpy(p, s, n);
    p[n] = '\0';
    kind_ = VT_TEXT;
    u_.s = p;
}

// Keeps the first at most 99 bytes of s[0..n) as text.
static void set_cut_text(Value& v, const char* s, std::size_t n) {
    v.setTextBytes(s, utf8_prefix_len(s, n, kItemMax));
}

bool number_out_of_range(const char* item) {
    const char* s = item ? item : "";
    while (is_blank(*s)) ++s;
    std::size_t n = std::strlen(s);
    while (n > 0 && is_blank(s[n - 1])) --n;
    if (n == 0 || !is_decimal_number(s, n)) return false;
    // Without an exponent, fewer than 309 characters stay below the largest
    // double (it has 309 integer digits).
    if (n < 309 && !std::memchr(s, 'e', n) && !std::memchr(s, 'E', n)) return false;
    // The copy ends the number at n, without the trailing blanks. "1e999" gives infinity and
    // answers true; "1e5" answers false.
    return std::isinf(std::strtod(std::string(s, n).c_str(), nullptr));
}

bool Value::readWordItem(const char* s, std::size_t n) {
    if (n == 0) return false;
    const char c = s[0];
    if (!(c >= '0' && c <= '9') && c != '+' && c != '-' && c != '.') {
        set_cut_text(*this, s, n);
        return true;
    }
    std::size_t i = (c == '+' || c == '-') ? 1 : 0;
    // Nine digits reach at most 999999999, so v cannot overflow. A lone sign or a longer run of
    // digits is left to the parsing constructor.
    if (n - i == 0 || n - i > 9) return false;
    int v = 0;
    for (; i < n; ++i) {
        if (s[i] < '0' || s[i] > '9') return false;
        v = 10 * v + (s[i] - '0');
    }
    // strtod gives -0.0 for "-0", which setNumber keeps as the int 0.
    kind_ = VT_INT;
    u_.d = 0.0;
    // For "-42" the loop starts at i = 1, builds 4 and then 42, and -42 is stored. The members are
    // written only after the last digit is checked, so a false answer leaves the value as it was.
    u_.i = c == '-' ? -v : v;
    return true;
}

// Tries the forms in order: quoted text, several tokens, blank, number, single word. A null item
// reads as an empty one and becomes the int 0.
Value::Value(const char* item) : kind_(VT_NONE) {
    u_.d = 0.0;
    const char* s = item ? item : "";
    std::size_t n = std::strlen(s);
    if (n > 0 && s[0] == '"') {
        // A lone quote and an empty pair both give the empty text; otherwise the n - 2 bytes
        // between the quotes are kept, blanks included.
        if (n == 1 || s[n - 1] == '"') {
            if (n <= 2) setText("");
            else set_cut_text(*this, s + 1, n - 2);
            return;
        }
        if (message1(127)) {
            MsgStream << "Value::Value(char *s) character that begin with \" "
                      << " should end with \" ";
        }
        fatal_exit();
    }
    // Blank-separated tokens: two or more keep the whole item as text.
    const char* tok = nullptr;
    std::size_t tokLen = 0;
    int nTok = 0;
    for (std::size_t i = 0; i < n;) {
        while (i < n && is_blank(s[i])) ++i;
        if (i >= n) break;
        std::size_t b = i;
        while (i < n && !is_blank(s[i])) ++i;
        // Only the first token is remembered, since it is used only when it is the sole one: " 7 "
        // is read as 7, while "3 4" stays text.
        if (nTok == 0) { tok = s + b; tokLen = i - b; }
        ++nTok;
    }
    if (nTok >= 2) {
        // The item keeps its outer blanks too, and the kItemMax cut does not apply on this path.
        setText(s);
        return;
    }
    if (nTok == 0) {
        setNumber(0.0);
        return;
    }
    if (is_decimal_number(tok, tokLen)) {
        // strtod needs a terminated string, and the token may be followed by blanks. setNumber
        // then picks the kind: "1.0" becomes the int 1, "1.5" stays a double.
        std::string t(tok, tokLen);
        setNumber(std::strtod(t.c_str(), nullptr));
        return;
    }
    set_cut_text(*this, tok, tokLen);
}

Value::operator int() const {
    switch (kind_) {
    case VT_INT:
        return u_.i;
    case VT_DOUBLE:
        // Checked before the cast, which drops the fraction toward zero: -3.7 gives -3. A
        // magnitude of 2147483648 or more, or NaN, ends the run.
        if (std::isnan(u_.d) || std::fabs(u_.d) >= 2147483648.0) {
            MsgStream << "Value::operator int() : " << format_double(u_.d).c_str() << "\n";
            fatal_exit();
        }
        return static_cast<int>(u_.d);
    case VT_TEXT:
        if (message1(130)) {
            MsgStream << "Value::operator int() : " << "Invalid Cast ( character to int )\n";
        }
        fatal_exit();
    default:
        return 0;
    }
}

Value::operator double() const {
    switch (kind_) {
    case VT_INT:
        return static_cast<double>(u_.i);
    case VT_DOUBLE:
        return u_.d;
    case VT_TEXT:
        if (message1(131)) {
            MsgStream << "Value::operator double() : " << "Invalid Cast ( character to double )\n";
        }
        fatal_exit();
    default:
        return 0.0;
    }
}

static double as_number(const Value& v) {
    return v.getType() == VT_INT ? static_cast<double>(v.intValue()) : v.doubleValue();
}

int Value::greaterThan(const Value& a, const Value& b) {
    if (a.kind_ == b.kind_) {
        switch (a.kind_) {
        case VT_INT: return a.u_.i > b.u_.i;
        case VT_DOUBLE: return a.u_.d > b.u_.d;
        case VT_TEXT: return std::strcmp(a.u_.s, b.u_.s) > 0;
        default: return 0;
        }
    }
    // The kinds differ here, so at most one side is text, and it is the greater one, even against
    // an empty value.
    if (a.kind_ == VT_TEXT || b.kind_ == VT_TEXT) return a.kind_ == VT_TEXT;
    // An empty value is neither greater nor less than a number.
    if (a.kind_ == VT_NONE || b.kind_ == VT_NONE) return 0;
    return as_number(a) > as_number(b);
}

int Value::equals(const Value& a, const Value& b) {
    if (a.kind_ == b.kind_) {
        switch (a.kind_) {
        case VT_INT: return a.u_.i == b.u_.i;
        case VT_DOUBLE: return a.u_.d == b.u_.d;
        // Copies of a Value share the text pointer, so the pointer test often saves the strcmp.
        case VT_TEXT: return a.u_.s == b.u_.s || std::strcmp(a.u_.s, b.u_.s) == 0;
        // Two empty values are not equal, so notEquals answers 1 for them.
        default: return 0;
        }
    }
    if (a.kind_ == VT_TEXT || b.kind_ == VT_TEXT) return 0;
    if (a.kind_ == VT_NONE || b.kind_ == VT_NONE) return 0;
    return as_number(a) == as_number(b);
}

namespace {
// Bytes p[0..n) as a little-endian number, n <= 4.
inline std::uint32_t low_bytes(const unsigned char* p, std::size_t n) {
    // The highest byte is shifted in first: bytes 2, 1 with n = 2 give 1 * 256 + 2 = 258.
    std::uint32_t w = 0;
    for (std::size_t k = n; k > 0; --k) w = (w << 8) | p[k - 1];
    return w;
}

// Bytes p[i-4..i) as a little-endian number.
inline std::uint32_t word_before(const unsigned char* p, std::size_t i) {
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    std::uint32_t w;
    // memcpy because p + i - 4 need not be aligned for a 32-bit read.
    std::memcpy(&w, p + i - 4, 4);
    return w;
#else
    return low_bytes(p + i - 4, 4);
#endif
}

// Significant bytes of w (those up to its last non-zero one).
inline std::size_t significant_bytes(std::uint64_t w) {
    std::size_t n = 0;
    while (w != 0) {
        ++n;
        w >>= 8;
    }
    return n;
}
}  // namespace

int Value::hash(int h0, int m) const {
    if (m <= 0) return 0;
    std::int64_t h0m = h0 % m;
    // The remainder takes the sign of h0: -3 modulo 10 gives -3, which becomes 7.
    if (h0m < 0) h0m += m;
    std::uint64_t h = static_cast<std::uint64_t>(h0m);
    const std::uint64_t mm = static_cast<std::uint64_t>(m);
    // h = (h * 256 + byte) % m from the last non-zero byte to the first,
    // four bytes per division: h < 2^31, so h * 2^32 plus four bytes stays
    // below 2^64. A number's bytes are those of its little-endian form.
    int asInt;
    if (kind_ == VT_INT || (kind_ == VT_DOUBLE && int_range_integral(u_.d, &asInt))) {
        const std::uint32_t w = static_cast<std::uint32_t>(kind_ == VT_INT ? u_.i : asInt);
        const std::size_t n = significant_bytes(w);
        if (n == 0) return static_cast<int>(h);
        // Example: the int 258 with h0 = 7 and m = 100 has n = 2, so (7 * 65536 + 258) % 100 = 10.
        // A negative int enters as its 32-bit pattern and has four bytes.
        return static_cast<int>(((h << (8 * n)) | w) % mm);
    }
    if (kind_ == VT_DOUBLE) {
        std::uint64_t w;
        std::memcpy(&w, &u_.d, 8);
        const std::size_t n = significant_bytes(w);
        if (n > 4) {
            // Folding more than four bytes at once could overflow 64 bits, so the top four go
            // first and the remaining one to four follow. For 0.5 n is 8 and rest is 4.
            h = ((h << 32) | (w >> (8 * (n - 4)))) % mm;
            const std::size_t rest = n - 4;
            w &= (std::uint64_t{1} << (8 * rest)) - 1;
            return static_cast<int>(((h << (8 * rest)) | w) % mm);
        }
        if (n == 0) return static_cast<int>(h);
        return static_cast<int>(((h << (8 * n)) | w) % mm);
    }
    if (kind_ != VT_TEXT) return static_cast<int>(h);
    const unsigned char* p = reinterpret_cast<const unsigned char*>(u_.s);
    std::size_t i = std::strlen(u_.s);
    // Works from the end of the text to its start: "abcdef" folds "cdef" and then "ab".
    for (; i >= 4; i -= 4) h = ((h << 32) | word_before(p, i)) % mm;
    if (i > 0) h = ((h << (8 * i)) | low_bytes(p, i)) % mm;
    return static_cast<int>(h);
}

// A modulus of 0 or less becomes 1, which avoids a division by zero and makes every result 0, as
// hash answers for such an m.
HashModulus::HashModulus(int m) : m_(m > 0 ? static_cast<std::uint64_t>(m) : 1) {
    // 1 % m_ rather than 1, so that modulus 1 gives 0.
    pow_[0] = 1 % m_;
    for (int k = 1; k <= 8; ++k) pow_[k] = (pow_[k - 1] << 8) % m_;
}

std::uint64_t HashModulus::scaleFor(std::size_t n) const {
    if (n <= 8) return pow_[n];
    std::uint64_t s = 1 % m_;
    // For n = 19 pow_[8] is multiplied in twice and pow_[3] once. Each factor is below 2^31, so no
    // product overflows.
    for (; n > 8; n -= 8) s = s * pow_[8] % m_;
    return s * pow_[n] % m_;
}

// The bytes hash folds in, read as one number N of n bytes: hash(h0, m) is
// (h0 * 256^n + N) mod m, so the step is (256^n mod m, N mod m).
HashStep Value::hashStep(const HashModulus& mod) const {
    const std::uint64_t mm = mod.modulus();
    HashStep step;
    int asInt;
    if (kind_ == VT_INT || (kind_ == VT_DOUBLE && int_range_integral(u_.d, &asInt))) {
        const std::uint32_t w = static_cast<std::uint32_t>(kind_ == VT_INT ? u_.i : asInt);
        step.scale = mod.scaleFor(significant_bytes(w));
        // The int 258 with modulus 100 gives scale 65536 % 100 = 36 and rest 58; applied to 7 that
        // is (7 * 36 + 58) % 100 = 10, the same as hash.
        step.rest = w % mm;
        return step;
    }
    if (kind_ == VT_DOUBLE) {
        std::uint64_t w;
        std::memcpy(&w, &u_.d, 8);
        step.scale = mod.scaleFor(significant_bytes(w));
        // All eight bytes can be reduced at once here, because no earlier hash is shifted in above
        // them.
        step.rest = w % mm;
        return step;
    }
    if (kind_ != VT_TEXT) {
        // With rest left at 0, an empty value passes h0 through unchanged modulo m.
        step.scale = 1 % mm;
        return step;
    }
    const unsigned char* p = reinterpret_cast<const unsigned char*>(u_.s);
    const std::size_t n = std::strlen(u_.s);
    // Starts from 0 instead of h0, so the loop yields N mod m alone; scale carries the part that
    // depends on h0.
    std::uint64_t h = 0;
    std::size_t i = n;
    for (; i >= 4; i -= 4) h = ((h << 32) | word_before(p, i)) % mm;
    if (i > 0) h = ((h << (8 * i)) | low_bytes(p, i)) % mm;
    step.scale = mod.scaleFor(n);
    step.rest = h;
    return step;
}

void Value::print() const {
    switch (kind_) {
    case VT_INT:
        MsgStream << u_.i;
        break;
    case VT_DOUBLE:
        std::cout << std::scientific;
        MsgStream << u_.d;
        break;
    case VT_TEXT:
        MsgStream << "\"" << u_.s << "\"";
        break;
    default:
        break;
    }
}

const char* Value::toQuotedText() const {
    // One buffer serves every Value, so two results cannot be used side by side without copying
    // the first.
    static std::string buf;
    switch (kind_) {
    case VT_INT:
        buf = std::to_string(u_.i);
        break;
    case VT_DOUBLE:
        buf = format_double(u_.d);
        break;
    case VT_TEXT:
        buf = g_text_quoting ? std::string("\"") + u_.s + "\"" : std::string(u_.s);
        break;
    default:
        return nullptr;
    }
    return buf.c_str();
}

char* Value::toText(int size, char* buf) const {
    // The quoting switch has no effect here, and an empty value adds nothing to out. Doubles use
    // the same format as in toQuotedText.
    BoundedText out(buf, size);
    switch (kind_) {
    case VT_INT:
        out << u_.i;
        break;
    case VT_DOUBLE:
        out << format_double(u_.d).c_str();
        break;
    case VT_TEXT:
        out << u_.s;
        break;
    default:
        break;
    }
    return buf;
}
