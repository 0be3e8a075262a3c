/*
 * Loads the solver's settings from text and turns its status numbers into words and result codes.
 * SxParam::load opens the file and hands it to reset, which reads the whole text and walks kItems
 * in table order with one cursor. For each item, match_item checks the name and parses the number,
 * in_range tests it, and only then is it stored through a member pointer. Text that runs out ends
 * the walk quietly, while a mismatch goes to format_error, which does not return.
 */
#include "simplex/sx_param.h"

#include <cctype>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <string>

#include "front/numeric_utils.h"
#include "front/settings_file.h"

int sxQuietMarks = 0;

namespace {

enum class Kind { Int, Double };
// Range an item's value must lie in.
enum class Range { Any, Positive, UnitInterval, AtLeastOne };

struct Item {
    const char* name;
    const char* pattern;  // as printed on a format error
    Kind kind;
    Range range;
    int SxParam::*ip;
    double SxParam::*dp;
};

// The member's own name becomes the text searched for in the file, so renaming a member changes
// the file format. Just one of ip and dp is set, and kind must agree with it, because reset picks
// the pointer by kind.
#define SX_INT(n, r) {#n, #n " = %d;\n", Kind::Int, r, &SxParam::n, nullptr}
#define SX_DBL(n, r) {#n, #n " = %lf;\n", Kind::Double, r, nullptr, &SxParam::n}

// The order here is the order required in the file. Keep the size equal to the number of entries:
// a shorter list would leave entries with a null name, which match_item dereferences.
const Item kItems[36] = {
    SX_INT(test_mode, Range::Any),         SX_INT(print_mode, Range::Any),
    SX_INT(itrmod_prim, Range::Any),       SX_INT(itrmod_dual, Range::Any),
    SX_INT(rmaxp_, Range::Any),            SX_INT(rmaxd_, Range::Any),
    SX_DBL(itrrat_prim, Range::Any),       SX_DBL(itrrat_dual, Range::Any),
    SX_DBL(radx, Range::Any),              SX_DBL(tolx, Range::Positive),
    SX_DBL(toly, Range::Positive),         SX_DBL(tola, Range::Positive),
    SX_INT(mA_tolb, Range::Any),           SX_DBL(mA_told, Range::Any),
    SX_INT(tolxn, Range::AtLeastOne),      SX_DBL(tolxr0, Range::Any),
    SX_DBL(tolxr1, Range::Any),            SX_DBL(pcs_tolaveg, Range::Any),
    SX_INT(pcs_nsampleg, Range::AtLeastOne), SX_INT(pcs_nperiod, Range::AtLeastOne),
    SX_DBL(rat_gq, Range::Any),            SX_DBL(memrat, Range::Positive),
    SX_DBL(du0, Range::UnitInterval),      SX_DBL(du1, Range::UnitInterval),
    SX_DBL(duc, Range::Positive),          SX_INT(mB_reinv_nmax, Range::Any),
    SX_INT(modeUi_, Range::Any),           SX_INT(printUi_, Range::Any),
    SX_INT(mindimBsp_, Range::Any),        SX_DBL(nzUN, Range::Any),
    SX_DBL(nzUB, Range::Any),              SX_INT(sortMode_, Range::Any),
    SX_INT(xexpMode_, Range::Any),         SX_DBL(xexpCoef_, Range::Any),
    SX_INT(axmbMode_, Range::Any),         SX_INT(statMode_, Range::Any),
};

#undef SX_INT
#undef SX_DBL

// The rest of the line at `from` (for the error report).
std::string line_text(const std::string& s, size_t from) {
    size_t e = s.find('\n', from);
    if (e == std::string::npos) e = s.size();
    std::string r = s.substr(from, e - from);
    if (!r.empty() && r.back() == '\r') r.pop_back();
    return r;
}

// `at` is where the item began, not where the match broke off, so the report shows the item from
// its start.
[[noreturn]] void format_error(const Item& item, const std::string& text, size_t at, const char* file) {
    std::string pattern(item.pattern);
    if (!pattern.empty() && pattern.back() == '\n') pattern.pop_back();
    const std::string found = line_text(text, at);
    const std::string why = "expected \"" + pattern + "\", found " +
                            (found.find_first_not_of(" \t") == std::string::npos ? std::string("the end of the line")
                                                                                 : "\"" + found + "\"");
    parameter_file_stop(file, line_at(text.data(), at), why.c_str());
}

bool in_range(const Item& item, double v) {
    switch (item.range) {
        case Range::Positive: return v > 0.0;
        // Zero is refused and 1 is accepted.
        case Range::UnitInterval: return v > 0.0 && v <= 1.0;
        case Range::AtLeastOne: return v >= 1.0;
        default: return true;
    }
}

// A cursor over the file's text with the matching rules of formatted input:
// a blank or line end of a pattern matches any run of white space.
struct Cursor {
    // A reference, so the text must outlive the cursor.
    const std::string& s;
    size_t p = 0;
    bool atEnd() const { return p >= s.size(); }
    void skipSpace() {
        while (p < s.size() && std::isspace(static_cast<unsigned char>(s[p]))) ++p;
    }
};

enum class Match { Ok, End, Bad };

// Matches one item; Ok stores the value in `out`.
Match match_item(Cursor& c, const Item& item, long long& iv, double& dv) {
    // No white space is skipped before the name, so the cursor must already stand on its first
    // letter. Text that stops inside a name, such as "to" for tolx, counts as End and not as an
    // error.
    for (const char* n = item.name; *n; ++n) {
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
    // strtoll and strtod set errno on failure but never clear it, so an old ERANGE would otherwise
    // be taken for this number's.
    errno = 0;
    if (item.kind == Kind::Int) {
        // Parsing stops at the first character that is no digit: "12.5" gives 12 and leaves ".5",
        // on which the next item's name then fails.
        iv = std::strtoll(begin, &end, 10);
        if (end == begin) return Match::Bad;
        // long long is wider than int, so 3000000000 parses without ERANGE and is caught by the
        // comparison with INT_MAX.
        if (errno == ERANGE || iv < INT_MIN || iv > INT_MAX) return Match::Bad;
    } else {
        dv = std::strtod(begin, &end);
        // nan and inf are no tolerances; an overflow is refused as well.
        if (end == begin || !std::isfinite(dv)) return Match::Bad;
        // ERANGE with a tiny result is an underflow and passes here; if it came out as 0, in_range
        // still refuses it for a Positive item.
        if (errno == ERANGE && std::fabs(dv) > 1.0) return Match::Bad;
    }
    c.p += static_cast<size_t>(end - begin);
    return Match::Ok;
}

}  // namespace

int SxParam::load(const char* fileName) {
    std::FILE* f = std::fopen(fileName, "r");
    if (!f) return 0;
    reset(f, fileName);
    std::fclose(f);
    return 1;
}

void SxParam::reset(std::FILE* f, const char* fileName) {
    std::string text;
    read_settings_file(f, fileName, &text);
    Cursor c{text};
    for (const Item& item : kItems) {
        long long iv = 0;
        double dv = 0.0;
        const size_t start = c.p;
        const Match m = match_item(c, item, iv, dv);
        if (m == Match::End) return;
        if (m == Match::Bad) format_error(item, text, start, fileName);
        const double v = item.kind == Kind::Int ? static_cast<double>(iv) : dv;
        // Tested before the store, so a value out of range never reaches the member.
        if (!in_range(item, v)) format_error(item, text, start, fileName);
        if (item.kind == Kind::Int)
            this->*item.ip = static_cast<int>(iv);
        else
            this->*item.dp = dv;
        // ";" then white space; a missing ";" is left for the next item.
        if (!c.atEnd() && c.s[c.p] == ';') {
            // White space is skipped only after the ";". With "tolx = 1e-7 ;" the cursor stays on
            // the blank before the ";", and the next item fails to match there.
            ++c.p;
            c.skipSpace();
        }
    }
}

const char* status_name(int s) {
    switch (s) {
        case 4: return "SxTBI";
        case 3: return "optimized";
        case -1: return "infe/prim";
        case -3: return "infe/dual";
        case -2: return "unbounded";
        case -70: return "iter over";
        case -90: return "interrupted";
        case -80: return "time over";
        case -9: return "internal error(broken)";
        default: return "unknown";
    }
}

// Status 4, which status_name can name, has no result code and falls to -1 like unknown values.
int status_result_code(int s) {
    switch (s) {
        case 3: return 0;
        case -1: return 6;
        case -3: return 7;
        case -2: return 31;
        case -70: return 11;
        case -90: return 14;
        case -80: return 26;
        case -9: return 10;
        default: return -1;
    }
}
