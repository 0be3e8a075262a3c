/*
 * Loads search settings from a text whose keys must come in one fixed order. load opens the file;
 * read takes its whole text and walks the key table with a cursor, while match_key checks one name
 * and parses its value. A match is stored through a member pointer, the end of the text stops the
 * walk, and a mismatch ends the run through format_error. Text after the last key is not looked
 * at.
 */
#include "simplex/ip_param.h"

#include <cctype>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <string>

#include "front/numeric_utils.h"
#include "front/settings_file.h"

namespace {

enum class Kind { Int, Double };

// Just one of ip and dp is set, and kind tells which; the other is null and must not be used.
struct Key {
    const char* name;
    const char* pattern;  // as printed on a format error
    Kind kind;
    int minimum;  // smallest usable int value (INT_MIN: any)
    int IpParam::*ip;
    double IpParam::*dp;
};

// The member's name becomes the key text in the file, so renaming a member also changes the file
// format.
#define IP_INT(n) {#n, #n " = %d;\n", Kind::Int, INT_MIN, &IpParam::n, nullptr}
#define IP_INT_MIN(n, m) {#n, #n " = %d;\n", Kind::Int, m, &IpParam::n, nullptr}
#define IP_DBL(n) {#n, #n " = %lf;\n", Kind::Double, INT_MIN, nullptr, &IpParam::n}

// File order: qimp_ comes before bstr_ and the two weights.
const Key kKeys[kIpParamKeyCount] = {
    IP_INT(nincMax_),   IP_INT(nsort_),     IP_INT_MIN(nsearch_, 1), IP_INT_MIN(itrMod_, 0),
    IP_INT(itrSep_),    IP_INT(qimp_),      IP_INT(bstr_),       IP_DBL(wl_),
    IP_DBL(wu_),        IP_INT(gcheck_),    IP_INT(pres_mode),   IP_INT(cutMode_),
    IP_INT(fpMode_),    IP_INT(fpRmax_),    IP_DBL(fpTmax_),     IP_INT(fpMix_),
    IP_DBL(fpMixRi_),   IP_DBL(fpMixRd_),   IP_INT(fpNprint_),   IP_INT(fpNmax_),
    IP_INT(fpNmax1_),   IP_INT(fpNmax2_),   IP_INT(fpTmaxi_),    IP_DBL(fpTmaxd_),
    IP_INT(fpImaxi_),   IP_DBL(fpImaxd_),   IP_INT(fpPmax_),     IP_INT(printMode_),
    IP_INT(printFreq_), IP_INT_MIN(repFreqN_, 1), IP_DBL(repFreqT_), IP_INT(trLoad_),
    IP_INT(trSave_),    IP_DBL(tolxDiv_),   IP_INT(nzMode_),     IP_DBL(nzTolx_),
    IP_INT(lsMeth_),    IP_INT(lsPres_),    IP_INT(lsDmin_),     IP_INT(lsDmax_),
    IP_INT(ftMode_),    IP_DBL(ftTolx_),    IP_INT(blMode_),     IP_DBL(blTolx_),
    IP_INT(hessMode_),  IP_INT(modiMode_),  IP_INT(elimMode_),   IP_INT(mksqMode_),
    IP_INT(juncMode_),
};

#undef IP_INT
#undef IP_INT_MIN
#undef IP_DBL

struct Cursor {
    // Held by reference, so the text must outlive the cursor.
    const std::string& s;
    size_t p = 0;
    bool atEnd() const { return p >= s.size(); }
    void skipSpace() {
        while (p < s.size() && std::isspace(static_cast<unsigned char>(s[p]))) ++p;
    }
    // The rest of the current line (for the error report).
    std::string line(size_t from) const {
        size_t e = s.find('\n', from);
        if (e == std::string::npos) e = s.size();
        std::string r = s.substr(from, e - from);
        if (!r.empty() && r.back() == '\r') r.pop_back();
        return r;
    }
};

[[noreturn]] void format_error(const Key& key, const std::string& found, const char* file, long line) {
    std::string pattern(key.pattern);
    if (!pattern.empty() && pattern.back() == '\n') pattern.pop_back();
    const std::string why = "expected \"" + pattern + "\", found \"" + found + "\"";
    parameter_file_stop(file, line, why.c_str());
}

enum class Match { Ok, End, Bad };

Match match_key(Cursor& c, const Key& key, long long& iv, double& dv) {
    for (const char* n = key.name; *n; ++n) {
        // Running out of text before the number is an early end and not an error, even in the
        // middle of a name.
        if (c.atEnd()) return Match::End;
        if (c.s[c.p] != *n) return Match::Bad;
        ++c.p;
    }
    c.skipSpace();
    if (c.atEnd()) return Match::End;
    if (c.s[c.p] != '=') return Match::Bad;
    ++c.p;
    c.skipSpace();
    if (c.atEnd()) return Match::End;
    const char* begin = c.s.c_str() + c.p;
    char* end = nullptr;
    // strtoll and strtod set errno on a range error but do not clear it, so an old value could be
    // mistaken for one.
    errno = 0;
    if (key.kind == Kind::Int) {
        iv = std::strtoll(begin, &end, 10);
        if (end == begin || errno == ERANGE || iv < INT_MIN || iv > INT_MAX) return Match::Bad;
        if (iv < key.minimum) return Match::Bad;
    } else {
        dv = std::strtod(begin, &end);
        if (end == begin || !std::isfinite(dv)) return Match::Bad;
        // An underflow such as 1e-400 may set ERANGE too, but its value is near 0 and is accepted.
        if (errno == ERANGE && std::fabs(dv) > 1.0) return Match::Bad;
    }
    c.p += static_cast<size_t>(end - begin);
    // The last value may lack its semicolon; elsewhere it must follow the number directly, without
    // a space.
    if (c.atEnd()) return Match::Ok;
    if (c.s[c.p] != ';') return Match::Bad;
    ++c.p;
    c.skipSpace();
    return Match::Ok;
}

}  // namespace

int IpParam::load(const char* fileName) {
    std::FILE* f = std::fopen(fileName, "r");
    if (!f) return 0;
    read(f, fileName);
    std::fclose(f);
    return 1;
}

void IpParam::read(std::FILE* f, const char* fileName) {
    std::string text;
    read_settings_file(f, fileName, &text);
    Cursor c{text};
    c.skipSpace();
    for (const Key& key : kKeys) {
        // Kept from before the match, as the cursor may have moved on when a mismatch is found;
        // the error then shows the line where the key began.
        const size_t start = c.p;
        long long iv = 0;
        double dv = 0.0;
        const Match m = match_key(c, key, iv, dv);
        if (m == Match::End) return;
        if (m == Match::Bad) format_error(key, c.line(start), fileName, line_at(text.data(), start));
        if (key.kind == Kind::Int)
            this->*key.ip = static_cast<int>(iv);
        else
            this->*key.dp = dv;
    }
}
