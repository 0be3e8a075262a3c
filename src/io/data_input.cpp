/*
 * Holds the input of a run as one text in static storage, with a read position and a line counter
 * that the scanners share. A text comes from a caller's buffer or from a stream; streams are first
 * checked for line length and total size. Bytes that are valid UTF-8 are kept unchanged, and
 * others pass through Shift_JIS, EUC-JP and iconv in turn. An install replaces the former text and
 * resets position and counter, so reading starts after it. Scanners may advance the position
 * directly, and then have to report the line feeds they pass themselves.
 */
#include "io/data_input.h"

#include <iconv.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "runtime/msg.h"

namespace {

std::string g_text;
std::string g_source;  // what messages call the installed text
std::size_t g_pos = 0;
int g_line = 1;

// No well-formed UTF-8 contains this byte and euc_byte() excludes it, so a marker set by
// sjis_to_euc_text cannot join a neighbour into a character: euc_to_utf8_text turns it into
// exactly one marker again.
constexpr unsigned char kInvalid = 0xFF;

// The gap between the two lead ranges holds the single-byte katakana, 0xA1 to 0xDF.
bool sjis_lead(unsigned char c) { return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xEF); }
bool sjis_user_lead(unsigned char c) { return c >= 0xF0 && c <= 0xFC; }
bool sjis_trail(unsigned char c) { return (c >= 0x40 && c <= 0x7E) || (c >= 0x80 && c <= 0xFC); }
bool euc_byte(unsigned char c) { return c >= 0xA1 && c <= 0xFE; }

}  // namespace

void install_data_text(const char* text, std::size_t len, const char* source) {
    // A null text counts as empty. Empty input always decodes, so the error branch below never
    // indexes a null pointer.
    if (!text) len = 0;
    g_source = source ? source : "";
    std::size_t bad = 0;
    if (!decode_data_text(text ? text : "", len, &g_text, &bad)) {
        int line = 1;
        for (std::size_t i = 0; i < bad; ++i)
            if (text[i] == '\n') ++line;
        MsgStream << (source && *source ? source : "data text") << ": line " << line << ", byte offset "
                  << static_cast<long>(bad) << ": the text is neither valid UTF-8 nor valid Shift_JIS\n";
        fatal_exit();
    }
    g_pos = 0;
    g_line = 1;
}

void install_data_text(const char* text, const char* source) {
    install_data_text(text, text ? std::strlen(text) : 0, source);
}

void data_input_fault(const std::string& source, int line, const std::string& reason) {
    const std::string where = source.empty() ? "data text" : source;
    message4(377, where.c_str(), &line, reason.c_str());
    fatal_exit();
}

namespace {

// Counts the lines of raw[from, raw.size()) on from *line (whose text began
// at *lineStart) and ends the run at a line longer than the limit.
void check_line_lengths(const std::string& raw, std::size_t from, std::size_t* lineStart, int* line,
                        const char* source) {
    // lineStart and line persist between calls, so a line spread over several chunks is measured
    // from its true start while each byte is searched once.
    const char* p = raw.data();
    std::size_t i = from;
    for (;;) {
        const void* q = std::memchr(p + i, '\n', raw.size() - i);
        const std::size_t end = q ? static_cast<std::size_t>(static_cast<const char*>(q) - p) : raw.size();
        // Tested for an unfinished last line too, which stops input without line feeds while it is
        // still being read. The line feed itself is not counted: a line of exactly kDataLineLimit
        // bytes passes.
        if (end - *lineStart > kDataLineLimit)
            data_input_fault(source ? source : "", *line,
                             "line longer than " + std::to_string(kDataLineLimit) + " bytes");
        if (!q) return;
        ++*line;
        *lineStart = end + 1;
        i = end + 1;
    }
}

}  // namespace

void load_data_file_text(FILE* in, const char* source) {
    std::string raw;
    std::size_t lineStart = 0;
    int line = 1;
    struct stat st;
    // An input past the bound (an endless pipe, say) is refused at the line
    // where it crosses it, before memory runs out.
    const auto check_size = [&]() {
        if (raw.size() <= kDataFileLimit) return;
        // The line that holds the first byte past the bound.
        int at = line;
        // check_line_lengths has already counted to the end of raw, so the line feeds from the
        // bound on are taken off again. With a bound of 10 and line feeds at offsets 10 and 12,
        // line is 3 and the result is 1, the line that byte 10 ends.
        for (std::size_t i = kDataFileLimit; i < raw.size(); ++i)
            if (raw[i] == '\n') --at;
        data_input_fault(source ? source : "", at, "input longer than " + std::to_string(kDataFileLimit) + " bytes");
    };
    // A file reported as larger than the bound skips the single read and goes through the chunk
    // loop, which stops it near the bound instead of allocating its full size. A null stream skips
    // both reads and installs an empty text.
    if (in && fstat(fileno(in), &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0 &&
        static_cast<unsigned long long>(st.st_size) <= kDataFileLimit) {
        // One read of the whole file; the loop below picks up anything that
        // was appended meanwhile.
        raw.resize(static_cast<std::size_t>(st.st_size));
        std::size_t got = std::fread(&raw[0], 1, raw.size(), in);
        // The read may return less than fstat promised; without this cut the zero bytes from
        // resize would become input.
        raw.resize(got);
        check_line_lengths(raw, 0, &lineStart, &line, source);
    }
    if (in) {
        char chunk[65536];
        std::size_t got;
        while ((got = std::fread(chunk, 1, sizeof chunk, in)) > 0) {
            const std::size_t from = raw.size();
            raw.append(chunk, got);
            check_line_lengths(raw, from, &lineStart, &line, source);
            // Has to follow check_line_lengths, because it counts back from the updated line.
            check_size();
        }
    }
    if (is_valid_utf8(raw.data(), raw.size())) {
        // Already the text the scanners read: installed as it is, not copied.
        g_source = source ? source : "";
        g_text = std::move(raw);
        g_pos = 0;
        g_line = 1;
        return;
    }
    install_data_text(raw.data(), raw.size(), source);
}

void release_data_text() {
    // Swapping with an empty string gives the storage back, where clear() may keep the capacity.
    std::string().swap(g_text);
    g_pos = 0;
    g_line = 1;
}

void release_consumed_data_text() {
    std::string().swap(g_text);
    g_pos = 0;
}

int read_data_char() {
    if (g_pos >= g_text.size()) return -1;
    // Going through unsigned char keeps a 0xFF byte at 255, distinct from the -1 that means end of
    // input.
    unsigned char c = static_cast<unsigned char>(g_text[g_pos++]);
    if (c == '\n') ++g_line;
    return c;
}

// The pointer holds until the next install or release replaces the text.
const unsigned char* data_input_bytes() { return reinterpret_cast<const unsigned char*>(g_text.data()); }
std::size_t data_input_length() { return g_text.size(); }
// Writing through this reference does not touch g_line; a scanner that skips line feeds calls
// add_data_lines for them.
std::size_t& data_input_position() { return g_pos; }
int data_line_number() { return g_line; }
const std::string& data_input_source() { return g_source; }

// Looks ahead without moving the position or the counter. A carriage return before the line end is
// dropped as well.
std::string rest_of_input_line() {
    std::size_t end = g_text.find('\n', g_pos);
    if (end == std::string::npos) end = g_text.size();
    std::size_t stop = end;
    if (stop > g_pos && g_text[stop - 1] == '\r') --stop;
    // The comparison also covers a position past the end, where substr would throw.
    return g_pos < stop ? g_text.substr(g_pos, stop - g_pos) : std::string();
}
void add_data_lines(int n) { g_line += n; }

std::string sjis_to_euc_text(const char* s, std::size_t len) {
    const unsigned char* p = reinterpret_cast<const unsigned char*>(s);
    std::string out;
    out.reserve(2 * len + 1);
    // When a lead byte has no proper trail byte, just the lead is replaced and the next byte is
    // read afresh: 0x81 0x20 gives 0xFF 0x20.
    for (std::size_t i = 0; i < len; ++i) {
        unsigned char c = p[i];
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c >= 0xA1 && c <= 0xDF) {
            out += static_cast<char>(0x8E);
            out += static_cast<char>(c);
        } else if ((sjis_lead(c) || sjis_user_lead(c)) && i + 1 < len && sjis_trail(p[i + 1])) {
            unsigned char t = p[++i];
            if (sjis_user_lead(c)) {  // no JIS X 0208 row for these
                out += static_cast<char>(kInvalid);
                continue;
            }
            // Taking off 0x40 closes the katakana gap, so 0xE0 follows 0x9F directly. One lead
            // byte covers two rows of 94 cells, and trail bytes from 0x9F on belong to the second.
            // For 0x82 0xA0, j1 is 0x23, then 0x24, and j2 is 0x22, giving 0xA4 0xA2.
            int j1 = (c >= 0xE0 ? c - 0x40 : c);
            j1 = (j1 - 0x81) * 2 + 0x21;
            int j2;
            if (t >= 0x9F) {
                j1 += 1;
                j2 = t - 0x9F + 0x21;
            } else {
                // 0x7F is no trail byte, so those above it move down by one: 0x7E gives 0x5F and
                // 0x80 gives 0x60.
                j2 = (t >= 0x80 ? t - 1 : t) - 0x40 + 0x21;
            }
            out += static_cast<char>(j1 | 0x80);
            out += static_cast<char>(j2 | 0x80);
        } else {
            // A lead byte without its trail byte (also at the very end), or
            // a byte that starts no character.
            out += static_cast<char>(kInvalid);
        }
    }
    return out;
}

std::string euc_to_sjis_text(const char* s, std::size_t len) {
    const unsigned char* p = reinterpret_cast<const unsigned char*>(s);
    std::string out;
    out.reserve(len + 1);
    for (std::size_t i = 0; i < len; ++i) {
        unsigned char c = p[i];
        if (c == 0x8E && i + 1 < len && p[i + 1] >= 0xA1 && p[i + 1] <= 0xDF) {
            out += static_cast<char>(p[++i]);
        } else if (euc_byte(c) && i + 1 < len && euc_byte(p[i + 1])) {
            int j1 = c & 0x7F, j2 = p[++i] & 0x7F;
            // Two rows share a lead byte again: 0xA4 0xA2 has j1 0x24 and j2 0x22, so s1 is 0x82
            // and, the row being even, s2 is 0xA0. Values above 0x9F jump over the katakana range
            // to 0xE0 and up.
            int s1 = ((j1 - 0x21) >> 1) + 0x81;
            if (s1 > 0x9F) s1 += 0x40;
            int s2;
            if (j1 & 1) {
                s2 = j2 + 0x1F;
                if (s2 >= 0x7F) ++s2;
            } else {
                s2 = j2 + 0x7E;
            }
            out += static_cast<char>(s1);
            out += static_cast<char>(s2);
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

std::string euc_to_utf8_text(const char* s, std::size_t len) {
    std::string out;
    // Two EUC-JP bytes commonly become three in UTF-8, hence the extra half.
    out.reserve(len + len / 2 + 16);
    iconv_t cd = iconv_open("UTF-8", "EUC-JP");
    if (cd == reinterpret_cast<iconv_t>(-1)) {
        // No converter: keep ASCII, mark everything else.
        for (std::size_t i = 0; i < len; ++i) {
            unsigned char c = static_cast<unsigned char>(s[i]);
            out += c < 0x80 ? static_cast<char>(c) : static_cast<char>(kInvalid);
        }
        return out;
    }
    char buf[4096];
    char* in = const_cast<char*>(s);
    std::size_t left = len;
    while (left > 0) {
        char* o = buf;
        std::size_t room = sizeof buf;
        std::size_t rc = iconv(cd, &in, &left, &o, &room);
        // iconv may have converted a good stretch before it stopped, so its output is saved before
        // the error is looked at.
        out.append(buf, static_cast<std::size_t>(o - buf));
        if (rc != static_cast<std::size_t>(-1)) continue;
        // The buffer is merely full; in and left already stand at the unconverted rest, and the
        // next turn starts with an empty buffer.
        if (errno == E2BIG) continue;
        // An invalid or cut sequence: one marker byte for it, then go on.
        unsigned char c = static_cast<unsigned char>(*in);
        std::size_t skip = 1;
        // Skipping both bytes of a pair yields one marker for one character; the test on left
        // keeps the subtraction below from wrapping.
        if ((c == 0x8E || euc_byte(c)) && left >= 2) skip = 2;
        out += static_cast<char>(kInvalid);
        in += skip;
        left -= skip;
        // Puts the converter back into its initial state before it resumes after the skipped
        // bytes.
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
    }
    iconv_close(cd);
    return out;
}

// Needs i < len. An ASCII byte also gives 0, so callers step over those first.
std::size_t utf8_sequence_length(const unsigned char* s, std::size_t i, std::size_t len) {
    unsigned char c = s[i];
    std::size_t n;
    unsigned char lo = 0x80, hi = 0xBF;
    // 0xC0 and 0xC1 could only start overlong forms. The narrowed second-byte ranges below reject
    // further overlong forms (0xE0, 0xF0), surrogates (0xED) and values above U+10FFFF (0xF4);
    // 0xE0 0x80 0x80 fails for that reason.
    if (c >= 0xC2 && c <= 0xDF) {
        n = 2;
    } else if (c >= 0xE0 && c <= 0xEF) {
        n = 3;
        if (c == 0xE0) lo = 0xA0;
        if (c == 0xED) hi = 0x9F;
    } else if (c >= 0xF0 && c <= 0xF4) {
        n = 4;
        if (c == 0xF0) lo = 0x90;
        if (c == 0xF4) hi = 0x8F;
    } else {
        return 0;
    }
    if (i + n > len) return 0;
    if (s[i + 1] < lo || s[i + 1] > hi) return 0;
    for (std::size_t k = 2; k < n; ++k)
        if (s[i + k] < 0x80 || s[i + k] > 0xBF) return 0;
    return n;
}

bool is_valid_utf8(const char* s, std::size_t len) {
    const unsigned char* p = reinterpret_cast<const unsigned char*>(s);
    for (std::size_t i = 0; i < len;) {
        if (p[i] < 0x80) {
            ++i;
            continue;
        }
        std::size_t n = utf8_sequence_length(p, i, len);
        if (n == 0) return false;
        i += n;
    }
    return true;
}

std::size_t utf8_valid_prefix(const char* s, std::size_t len) {
    const unsigned char* p = reinterpret_cast<const unsigned char*>(s);
    std::size_t i = 0;
    while (i < len) {
        if (p[i] < 0x80) {
            ++i;
            continue;
        }
        const std::size_t n = utf8_sequence_length(p, i, len);
        if (n == 0) break;
        i += n;
    }
    return i;
}

// Pairs led by 0xF0 to 0xFC count as valid here although sjis_to_euc_text maps them to kInvalid,
// so a text with such pairs is accepted and carries 0xFF in their place.
std::size_t sjis_valid_prefix(const char* s, std::size_t len) {
    const unsigned char* p = reinterpret_cast<const unsigned char*>(s);
    std::size_t i = 0;
    while (i < len) {
        const unsigned char c = p[i];
        if (c < 0x80 || (c >= 0xA1 && c <= 0xDF)) {
            ++i;
        } else if ((sjis_lead(c) || sjis_user_lead(c)) && i + 1 < len && sjis_trail(p[i + 1])) {
            i += 2;
        } else {
            break;
        }
    }
    return i;
}

bool decode_data_text(const char* s, std::size_t len, std::string* out, std::size_t* badOffset) {
    // UTF-8 has to be tried first, since its bytes can also pass as Shift_JIS: 0xE3 0x81 0x82
    // twice over splits into three valid pairs. On failure, out is left untouched.
    const std::size_t utf8 = utf8_valid_prefix(s, len);
    if (utf8 == len) {
        out->assign(s, len);
        return true;
    }
    const std::size_t sjis = sjis_valid_prefix(s, len);
    if (sjis == len) {
        const std::string euc = sjis_to_euc_text(s, len);
        *out = euc_to_utf8_text(euc.data(), euc.size());
        return true;
    }
    // The reading that got further is the one the file was meant in.
    if (badOffset) *badOffset = utf8 > sjis ? utf8 : sjis;
    return false;
}

// Cannot fail: whatever is not valid UTF-8 is converted as Shift_JIS, with markers where that does
// not fit.
std::string data_text_to_utf8(const char* s, std::size_t len) {
    if (is_valid_utf8(s, len)) return std::string(s, len);
    std::string euc = sjis_to_euc_text(s, len);
    return euc_to_utf8_text(euc.data(), euc.size());
}
