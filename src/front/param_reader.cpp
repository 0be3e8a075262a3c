/*
 * Interprets a small command language: records come from a file or the memory text, blanks are
 * squeezed out, continued lines are joined, and each command is matched against a keyword table
 * whose fields say how to convert the argument and where to store it. zzgpia drives the loop and
 * sets the shared state; zzcdst runs one command through it, so it needs a zzgpia call first.
 * zzpulm takes table entries apart, and zzcvdt converts and stores for val, pval, parm and array
 * fields. The working buffers are static, so the reader is neither reentrant nor usable from
 * several threads at once.
 */
#include "front/param_reader.h"

#include "kelvo/param_arrays.h"

#include <cfenv>
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstring>
#include <strings.h>
#include <string>

namespace {

constexpr int kLineLen = 80;    // one record
constexpr int kCmdLen = 800;    // one command
constexpr int kWordLen = 20;    // begin and end words
constexpr int kMaxItems = 100;  // items of one parm row
constexpr int kMaxFields = 100; // fields of one item or table entry
constexpr int kFieldLen = 80;   // one field, name or value
constexpr int kMaxSwitches = 20;
constexpr int kArrayValueLen = 20;
constexpr char kTraceKeyword[] = "zzflag";
constexpr char kNine[] = "         ";

// Working storage, reused for every command.
char s_record[kLineLen + 1];
char s_line[kLineLen + 1];
char s_text[kLineLen + 1];
char s_cmd[kCmdLen + 1];
int s_cmdLen = 0;
// Copy of the command that zzcdst cuts at the separator, so the caller's string stays whole.
char s_work[kCmdLen + 1];
char s_beginWord[kWordLen + 1];
char s_endWord[kWordLen + 1];
// This takes 100 x 100 x 81 = 810,000 bytes, too much to move onto the stack lightly. zzparm fills
// it anew for each command it handles.
char s_items[kMaxItems][kMaxFields][kFieldLen + 1];
// Holds the field being run; the section lookup works in s_probe instead, so the two do not
// overwrite each other.
char s_sub[kMaxFields][kFieldLen + 1];
char s_probe[kMaxFields][kFieldLen + 1];
char s_section[kFieldLen + 1];
char s_name[kFieldLen + 1];
char s_value[kFieldLen + 1];
// Keeps its values from one reading to the next until zz_reset_trace clears them.
int s_trace[kMaxSwitches + 1];  // indexed from 1

// The reading in progress.
const char* const* s_sections = nullptr;
const char* const* s_itemRows = nullptr;
int s_nSections = 0;
char s_separator = ':';
char s_continuation[8] = "=,:";
char s_comment = '*';
ParamTargets s_targets{};

typedef char FieldArray[kFieldLen + 1];

void put_line(const char* a, const char* b = "") {
    std::fputs(a, stdout);
    std::fputs(b, stdout);
    std::fputc('\n', stdout);
}

void user_error(const char* text, const char* detail) {
    put_line(text);
    put_line(kNine, detail);
}

void system_error(const char* routine, const char* text) {
    std::fprintf(stdout, " +++system data error+++ %s: %s\n", routine, text);
}

bool is_blank(int c) { return c == ' ' || c == '\t' || c == '\r'; }

bool tracing(int n) { return n >= 1 && n <= kMaxSwitches && s_trace[n] != 0; }

// The caller must have made sure that dst holds len + 1 bytes; nothing is tested here.
void copy_bounded(char* dst, const char* src, std::size_t len) {
    std::memcpy(dst, src, len);
    dst[len] = '\0';
}

// Field n (from 1) of a table entry, split into sub-fields: a parenthesised
// field gives its comma-separated parts, a plain field itself. The number of
// sub-fields; 0 when there is no field n; -1 for a malformed entry.
int zzpulm(const char* entry, int n, FieldArray* sub, int maxSub) {
    // For scal,(pval,n,2,on=1,off=0) field 1 gives the single part scal, and field 2 gives pval,
    // n, 2, on=1 and off=0 with a result of 5.
    const char* p = entry;
    for (int field = 1; field < n; ++field) {
        if (*p == '\0') return 0;
        int depth = 0;
        // Commas inside parentheses do not end a field, hence the depth count.
        while (*p != '\0' && !(depth == 0 && *p == ',')) {
            if (*p == '(') ++depth;
            else if (*p == ')') --depth;
            ++p;
        }
        if (*p != ',') return 0;
        ++p;
    }
    if (*p == '\0') return 0;
    int count = 0;
    auto store = [&](const char* from, const char* to) {
        if (count >= maxSub) {
            system_error("zzpulm", "too many sub-fields in a table entry");
            return false;
        }
        if (to - from > kFieldLen) {
            system_error("zzpulm", "table field longer than 80 characters");
            return false;
        }
        copy_bounded(sub[count++], from, static_cast<std::size_t>(to - from));
        return true;
    };
    if (*p == '(') {
        ++p;
        for (;;) {
            // The first closing parenthesis ends the field, so parts cannot hold nested
            // parentheses. An empty part is stored as an empty string and counted.
            const char* start = p;
            while (*p != '\0' && *p != ',' && *p != ')') ++p;
            if (*p == '\0') {
                system_error("zzpulm", "unbalanced parenthesis in a table entry");
                return -1;
            }
            if (!store(start, p)) return -1;
            if (*p == ')') break;
            ++p;
        }
        return count;
    }
    const char* start = p;
    while (*p != '\0' && *p != ',') ++p;
    return store(start, p) ? count : -1;
}

// Counts the commas outside parentheses and adds one: (a,i,1),(b,d,2) gives 2.
int count_fields(const char* entry) {
    if (*entry == '\0') return 0;
    int n = 1, depth = 0;
    for (const char* p = entry; *p != '\0'; ++p) {
        if (*p == '(') ++depth;
        else if (*p == ')') --depth;
        else if (*p == ',' && depth == 0) ++n;
    }
    return n;
}

// Whether the command word of `text` (before the separator) begins with `word`.
bool command_word_begins(const char* text, const char* word) {
    std::size_t i = 0;
    // A longer word in the text passes too: for the word begin, beginning is accepted while beg is
    // not.
    for (; word[i] != '\0'; ++i) {
        if (text[i] == '\0' || text[i] == s_separator || text[i] != word[i]) return false;
    }
    return true;
}

// Parses a flag list such as 1,5(2),17 and hands each (number, value) to f.
// 0 when well formed.
template <class F>
int parse_flag_list(const char* list, F f) {
    // The list 1,5(2),17 gives (1,1), (5,2) and (17,1), as a number without parentheses has the
    // value 1. Pairs go to f as they are read, so those before a fault have already taken effect.
    const char* p = list;
    while (*p != '\0') {
        long n = 0, v = 1;
        int digits = 0;
        while (*p >= '0' && *p <= '9') {
            // Digits stop counting once n reaches 1000000, so n stays at most 9999999 and fits an
            // int; the remaining digits are still skipped.
            if (n < 1000000) n = n * 10 + (*p - '0');
            ++p;
            ++digits;
        }
        if (digits == 0) return 1;
        if (*p == '(') {
            ++p;
            bool neg = false;
            if (*p == '-' || *p == '+') neg = *p++ == '-';
            int vd = 0;
            v = 0;
            while (*p >= '0' && *p <= '9') {
                if (v < 1000000) v = v * 10 + (*p - '0');
                ++p;
                ++vd;
            }
            if (vd == 0 || *p != ')') return 1;
            ++p;
            if (neg) v = -v;
        }
        if (f(static_cast<int>(n), static_cast<int>(v)) != 0) return 1;
        // A comma at the very end is accepted, because the outer loop then sees the end of the
        // text.
        if (*p == ',') ++p;
        else if (*p != '\0') return 1;
    }
    return 0;
}

void show_switches() {
    std::fputs(" ++trace++ switches:", stdout);
    for (int i = 1; i <= kMaxSwitches; ++i)
        if (s_trace[i] != 0) std::fprintf(stdout, " %d=%d", i, s_trace[i]);
    std::fputc('\n', stdout);
}

// Index of the candidate whose keyword (field 0 of rows[i]) matches `text`;
// the longest wins, the first of equal length. -1 when none matches.
template <class KeywordOf>
int best_keyword(int count, KeywordOf keywordOf, const char* text) {
    // The index is remembered and not the pointer: keywordOf may return the same buffer each time,
    // as the section lookup in zzcdst does, so an earlier pointer would show a later keyword.
    int best = -1;
    std::size_t bestLen = 0;
    for (int i = 0; i < count; ++i) {
        const char* kw = keywordOf(i);
        if (kw == nullptr || !keyword_match(kw, text)) continue;
        std::size_t len = std::strlen(kw);
        if (best < 0 || len > bestLen) {
            best = i;
            bestLen = len;
        }
    }
    return best;
}

// A named value: the text matched against the words of word=value pairs.
// 0 and *out set; -1 when no word matches; 10 for a malformed pair.
int zzcsnm(const char* text, FieldArray* pairs, int nPairs, int* out) {
    static char words[kMaxFields][kFieldLen + 1];
    // The pairs are split before any matching, so one malformed pair fails the field even if
    // another word would match.
    for (int i = 0; i < nPairs; ++i) {
        const char* eq = std::strchr(pairs[i], '=');
        if (eq == nullptr) {
            system_error("zzcsnm", "a word=value pair has no '='");
            return 10;
        }
        copy_bounded(words[i], pairs[i], static_cast<std::size_t>(eq - pairs[i]));
    }
    // With on=1,off=0 the text off picks the second pair and gives 0. Case counts, so OFF matches
    // neither.
    int best = best_keyword(nPairs, [](int i) { return words[i]; }, text);
    if (best < 0) return -1;
    if (zzcsit(std::strchr(pairs[best], '=') + 1, out) != 0) {
        system_error("zzcsnm", "the value of a word=value pair is not an integer");
        return 10;
    }
    return 0;
}

int copy_chars(const char* value, char* cell, int cellLen) {
    while (is_blank(*value)) ++value;
    // A value that fills the cell exactly is accepted. The cell gets no terminator; blanks pad it
    // to its full length.
    std::size_t n = std::strlen(value);
    if (n > static_cast<std::size_t>(cellLen)) return 1;
    std::memset(cell, ' ', static_cast<std::size_t>(cellLen));
    std::memcpy(cell, value, n);
    return 0;
}

bool position_ok(int pos, int len, const char* routine) {
    if (pos >= 1 && pos <= len) return true;
    system_error(routine, "parameter position out of range");
    return false;
}

// Values that name something this build does not have (a solver type of
// the sparse solver): refused as not available rather than unknown.
bool value_not_available(const char* item, const char* value) {
    // Asked after no word of the item has matched, so it changes the message and not the outcome.
    // Case is ignored here, unlike in the keyword match.
    return item != nullptr && strcasecmp(item, "type") == 0 && strcasecmp(value, "chlp") == 0;
}

// Converts `value` by `type` and stores it at position `posText` of the
// array the type chooses. The error code (0 when good).
int zzcvdt(const char* type, const char* posText, const char* value, FieldArray* pairs, int nPairs,
           const char* routine, const char* itemName = nullptr) {
    // The result is 10 for a fault in the table, 91 for an unknown word and 120 for bad user data.
    // The store comes after the checks, so a failing call leaves the target arrays as they were.
    int pos = 0;
    if (zzcsit(posText, &pos) != 0) {
        system_error(routine, "parameter position is not an integer");
        return 10;
    }
    const ParamTargets& t = s_targets;
    if (std::strcmp(type, "i") == 0 || std::strcmp(type, "n") == 0) {
        int v = 0;
        if (type[0] == 'i') {
            if (zzcsit(value, &v) != 0) {
                user_error(" +error+ illegally formatted integer data in parameter field", value);
                return 120;
            }
            // An item's field after its position is the least value it takes.
            int least = 0;
            // For maxitn,i,9,-1 pairs[0] is -1, so -1 passes and -2 is refused. Without that field
            // the item takes any int.
            if (nPairs >= 1 && zzcsit(pairs[0], &least) == 0 && v < least) {
                const std::string text =
                    " +error+ integer value below the least, " + std::to_string(least) + ", in parameter field";
                user_error(text.c_str(), value);
                return 120;
            }
        } else {
            // A result of -1 is the user's doing and gets its message here; 10 is a table fault
            // that zzcsnm has already reported.
            int rc = zzcsnm(value, pairs, nPairs, &v);
            if (rc == -1) {
                user_error(value_not_available(itemName, value) ? " +error+ parameter value not available"
                                                                : " +error+ undefined parameter name",
                           value);
                return 91;
            }
            if (rc != 0) return rc;
        }
        if (!position_ok(pos, t.nInt, routine)) return 10;
        t.intary[pos - 1] = v;
        return 0;
    }
    if (std::strcmp(type, "r") == 0 || std::strcmp(type, "d") == 0) {
        double v = 0.0;
        if (parse_real(value, &v) != 0) {
            user_error(" +error+ illegally formatted numerical data in parameter field", value);
            return 120;
        }
        // A value beyond a double's range is refused, never taken as infinity.
        if (!std::isfinite(v)) {
            // A value given straight to a command has no item name, so the routine's name stands
            // in the message.
            const char* name = itemName != nullptr ? itemName : routine;
            std::string text = std::string("<<PARAMETER 3>> Invalid double value (") + value +
                               ") for parameter `" + name + "'.";
            user_error(text.c_str(), value);
            return 120;
        }
        if (type[0] == 'd') {
            if (!position_ok(pos, t.nDbl, routine)) return 10;
            t.dblary[pos - 1] = v;
        } else {
            if (!position_ok(pos, t.nRel, routine)) return 10;
            // Values outside float's range are turned into HUGE_VALF by hand, because the plain
            // cast has no defined result for them.
            t.relary[pos - 1] = v > FLT_MAX ? HUGE_VALF : v < -FLT_MAX ? -HUGE_VALF : static_cast<float>(v);
        }
        return 0;
    }
    if (std::strcmp(type, "c") == 0 || std::strcmp(type, "cq") == 0) {
        if (!position_ok(pos, t.nChr, routine)) return 10;
        // Cells lie end to end: if a cell had 60 characters, position 3 would start at offset 120.
        char* cell = t.chrary + static_cast<std::size_t>(pos - 1) * static_cast<std::size_t>(t.chrLength);
        if (type[1] == '\0') {
            if (copy_chars(value, cell, t.chrLength) != 0) {
                user_error(" +error+ illegally formatted character data in parameter field", value);
                return 120;
            }
            return 0;
        }
        // The first character of the value serves as the quote, whatever it is, so 'abc' and /abc/
        // both give abc, and text after the closing one is ignored. The test for an empty value
        // keeps value + 1 inside the string.
        const char* close = value[0] != '\0' ? std::strchr(value + 1, value[0]) : nullptr;
        if (close == nullptr) {
            user_error(" +error+ character string must be quoted at head and tail by the same character.",
                       value);
            return 120;
        }
        std::size_t n = static_cast<std::size_t>(close - (value + 1));
        // Stricter than type c: a quoted string must leave at least one blank in its cell.
        if (n >= static_cast<std::size_t>(t.chrLength)) {
            user_error(" +error+ character data is too long.", value);
            return 120;
        }
        std::memset(cell, ' ', static_cast<std::size_t>(t.chrLength));
        std::memcpy(cell, value + 1, n);
        return 0;
    }
    system_error(routine, "unknown data type");
    return 10;
}

// name=value pairs of an argument against the items of a parm row.
int zzparm(const char* arg, const char* itemRow) {
    int nItems = count_fields(itemRow);
    if (nItems > kMaxItems) {
        system_error("zzparm", "more than 100 items in a section");
        return 10;
    }
    static int nSub[kMaxItems];
    for (int i = 0; i < nItems; ++i) {
        // The row is split afresh on each call, and one malformed item refuses the command even
        // when the argument does not use it.
        nSub[i] = zzpulm(itemRow, i + 1, s_items[i], kMaxFields);
        if (nSub[i] < 3) {
            // A result of -1 was already reported by zzpulm, so just the items that are too short
            // get a message here.
            if (nSub[i] >= 0) system_error("zzparm", "an item needs a name, a type and a position");
            return 10;
        }
    }
    const char* p = arg;
    for (;;) {
        const char* eq = std::strchr(p, '=');
        if (eq == nullptr) return 0;  // a name without '=' is ignored
        if (eq - p >= kFieldLen) {
            system_error("zzparm", "parameter name of 80 characters or more");
            return 170;
        }
        copy_bounded(s_name, p, static_cast<std::size_t>(eq - p));
        // In the crit row the name eps0 matches both eps and eps0, and the longer one is taken.
        int item = best_keyword(nItems, [](int i) { return s_items[i][0]; }, s_name);
        if (item < 0) {
            user_error(" +error+ undefined parameter name in parameter field", s_name);
            return 120;
        }
        const char* v = eq + 1;
        // A comma ends the value even between quotes, so no value given to a parm item can hold
        // one.
        const char* comma = std::strchr(v, ',');
        std::size_t vlen = comma != nullptr ? static_cast<std::size_t>(comma - v) : std::strlen(v);
        if (vlen >= static_cast<std::size_t>(kFieldLen)) {
            system_error("zzparm", "parameter value of 80 characters or more");
            return 170;
        }
        copy_bounded(s_value, v, vlen);
        if (tracing(17)) std::fprintf(stdout, " ++trace++ item %s = %s\n", s_items[item][0], s_value);
        // The fields after name, type and position are the word=value pairs or the least value; an
        // item of three fields passes none.
        int rc = zzcvdt(s_items[item][1], s_items[item][2], s_value, s_items[item] + 3, nSub[item] - 3,
                        "zzparm", s_name);
        // Pairs before the failing one stay stored; those after it are not looked at.
        if (rc != 0) return rc;
        if (comma == nullptr) return 0;
        p = comma + 1;
    }
}

// A comma-separated list of values stored from a position on.
int zzarry(const char* arg, const char* type, const char* posText) {
    int pos = 0;
    if (zzcsit(posText, &pos) != 0) {
        system_error("zzarry", "parameter position is not an integer");
        return 10;
    }
    const char* p = arg;
    // With position 5 the list 1,2,3 goes to positions 5, 6 and 7. Running past the array is
    // noticed by zzcvdt, after the elements that did fit were stored.
    for (int k = pos;; ++k) {
        const char* comma = std::strchr(p, ',');
        std::size_t len = comma != nullptr ? static_cast<std::size_t>(comma - p) : std::strlen(p);
        if (len > static_cast<std::size_t>(kArrayValueLen)) {
            user_error(" +error+ array element longer than 20 characters in parameter field", p);
            return 120;
        }
        copy_bounded(s_value, p, len);
        char posBuf[16];
        // zzcvdt takes a position as text, the way it stands in the table, so the number is
        // printed first; a 32-bit int needs at most 11 characters and the terminator.
        std::snprintf(posBuf, sizeof posBuf, "%d", k);
        int rc = zzcvdt(type, posBuf, s_value, nullptr, 0, "zzarry");
        if (rc != 0) return rc;
        if (comma == nullptr) return 0;
        p = comma + 1;
    }
}

// A flag list stored from a position on: number n goes to intary(pos+n-1).
int zzflags(const char* arg, const char* posText) {
    int pos = 0;
    if (zzcsit(posText, &pos) != 0) {
        system_error("zzcdst", "parameter position is not an integer");
        return 10;
    }
    int rc = parse_flag_list(arg, [pos](int n, int v) {
        // With position 10 the list 1,5(2) puts 1 at position 10 and 2 at position 14.
        long k = static_cast<long>(pos) + n - 1;
        if (k < 1 || k > s_targets.nInt) return 1;
        s_targets.intary[k - 1] = v;
        return 0;
    });
    if (rc != 0) {
        // A flag number that falls outside the array ends up here too, with the flags before it
        // already stored.
        user_error(" +error+ illegally formatted integer data in parameter field", arg);
        return 120;
    }
    return 0;
}

// Finds the begin and end words. false when there is no usable end section.
bool zzfecd(bool* hasBegin) {
    *hasBegin = false;
    bool hasEnd = false, fault = false;
    s_beginWord[0] = s_endWord[0] = '\0';
    for (int k = 0; k < s_nSections; ++k) {
        if (zzpulm(s_sections[k], 1, s_probe, kMaxFields) != 1) continue;
        char word[kFieldLen + 1];
        // Copied out because the loop below reuses s_probe for the later fields.
        std::memcpy(word, s_probe[0], sizeof word);
        for (int f = 2;; ++f) {
            int n = zzpulm(s_sections[k], f, s_probe, kMaxFields);
            if (n == 0) break;
            if (n < 0) {
                fault = true;
                break;
            }
            bool isBegin = std::strcmp(s_probe[0], "begin") == 0;
            bool isEnd = std::strcmp(s_probe[0], "end") == 0;
            if (!isBegin && !isEnd) continue;
            if (std::strlen(word) > static_cast<std::size_t>(kWordLen)) {
                fault = true;
                continue;
            }
            std::strcpy(isBegin ? s_beginWord : s_endWord, word);
            (isBegin ? *hasBegin : hasEnd) = true;
        }
    }
    if (tracing(14)) std::fprintf(stdout, " ++trace++ begin: %s end: %s\n", s_beginWord, s_endWord);
    // A missing begin section is no fault: the first command is then simply not checked.
    if (!hasEnd || fault) {
        system_error("zzfecd", "the keyword table has no usable begin or end section");
        return false;
    }
    return true;
}

// Reads one record into s_record. 1 at the end of the source. *tooLong is set
// when a file line holds text past column 80 that is neither blank nor
// inside a comment, *nul when it holds a NUL byte.
int read_record(FILE* in, bool* tooLong, bool* nul) {
    *tooLong = false;
    *nul = false;
    if (in == nullptr) {
        int eof = 0;
        read_memory_line(s_record, &eof, kLineLen);
        s_record[kLineLen] = '\0';
        return eof;
    }
    std::memset(s_record, ' ', kLineLen);
    s_record[kLineLen] = '\0';
    int c, n = 0;
    bool any = false, textEnded = false;
    while ((c = std::fgetc(in)) != EOF) {
        // Makes a last line without a newline count as a record; the end is then reported by the
        // next call.
        any = true;
        if (c == '\n') break;
        if (c == '\0') {
            *nul = true;
            c = ' ';
        }
        if (c == s_comment || c == '@') textEnded = true;
        // Reading goes on past column 80 so that the next call starts on a new line; the surplus
        // is not stored.
        if (n < kLineLen) {
            s_record[n++] = static_cast<char>(c);
        } else if (!textEnded && !is_blank(c)) {
            *tooLong = true;
        }
    }
    return any ? 0 : 1;
}

// s_line := s_record without blanks, ended at the first end mark.
void squeeze_record() {
    // The result is never longer than the record, so it fits s_line. Blanks inside names and
    // quoted values are dropped too.
    int n = 0;
    for (int i = 0; i < kLineLen && s_record[i] != '\0'; ++i) {
        char c = s_record[i];
        if (c == '@') break;
        if (!is_blank(static_cast<unsigned char>(c))) s_line[n++] = c;
    }
    s_line[n] = '\0';
}

bool is_trace_line() {
    // sizeof counts the terminator, so k is 6. After a match s_line[6] is either the separator,
    // another character or the terminator, and thus inside the string.
    std::size_t k = sizeof kTraceKeyword - 1;
    if (std::strncmp(s_line, kTraceKeyword, k) != 0) return false;
    char sep = s_line[k];
    return sep == ':' || sep == '=' || sep == ',';
}

void read_trace_line() {
    // Skips the 6 letters and the separator, 7 characters in all.
    const char* list = s_line + sizeof kTraceKeyword;
    std::fprintf(stdout, " ++trace++ %s\n", s_line);
    // The line zzflag:1,5(2) sets switch 1 to 1 and switch 5 to 2; 5(0) turns the latter off
    // again. Numbers outside 1 to 20 are ignored without an error.
    int rc = parse_flag_list(list, [](int n, int v) {
        if (n >= 1 && n <= kMaxSwitches) s_trace[n] = v;
        return 0;
    });
    if (rc != 0) std::fputs(" ++trace++ malformed switch list; the rest is ignored\n", stdout);
    show_switches();
}

}  // namespace

bool keyword_match(const char* keyword, const char* text) {
    // The keyword has to be the beginning of the text, blanks in the text aside: minim matches
    // minimize and min im, but not min. Case counts.
    std::size_t k = 0;
    int kept = 0;
    for (const char* t = text; *t != '\0' && kept < kLineLen; ++t) {
        if (is_blank(static_cast<unsigned char>(*t))) continue;
        ++kept;
        if (keyword[k] == '\0') return true;
        if (keyword[k] != *t) return false;
        ++k;
    }
    return keyword[k] == '\0';
}

// Takes an optional sign and then digits up to the end of the text, with no blanks; *value is left
// alone on failure.
int zzcsit(const char* text, int* value) {
    const char* p = text;
    bool neg = false;
    if (*p == '+' || *p == '-') neg = *p++ == '-';
    if (*p < '0' || *p > '9') return 1;
    long long v = 0;
    // The negative range is one wider: 2147483648 is refused but -2147483648 is taken.
    const long long limit = neg ? -static_cast<long long>(INT_MIN) : INT_MAX;
    for (; *p >= '0' && *p <= '9'; ++p) {
        v = v * 10 + (*p - '0');
        // Tested after each digit, so v cannot grow far enough to overflow a long long.
        if (v > limit) return 1;
    }
    if (*p != '\0') return 1;
    *value = static_cast<int>(neg ? -v : v);
    return 0;
}

static int parse_real_held(const char* text, double* value);

int parse_real(const char* text, double* value) {
    // A value beyond a double's range overflows here: no trap may fire for it
    // (the caller refuses the infinite result), so traps are held meanwhile.
    fenv_t env;
    feholdexcept(&env);
    const int rc = parse_real_held(text, value);
    // Brings back the earlier exception flags along with the traps, so an overflow during the
    // conversion leaves no mark for the caller's code.
    fesetenv(&env);
    return rc;
}

static int parse_real_held(const char* text, double* value) {
    const char* p = text;
    bool neg = false;
    if (*p == '+' || *p == '-') neg = *p++ == '-';
    // For -12.5d-3 ipart becomes 12, frac 0.5 and ex -3, which gives -0.0125.
    double ipart = 0.0, frac = 0.0, scale = 1.0;
    bool mantissa = false;
    for (; *p >= '0' && *p <= '9'; ++p) {
        ipart = ipart * 10.0 + (*p - '0');
        mantissa = true;
    }
    if (*p == '.') {
        mantissa = true;
        for (++p; *p >= '0' && *p <= '9'; ++p) {
            scale *= 10.0;
            frac += (*p - '0') / scale;
        }
    }
    if (!mantissa) return 1;
    long ex = 0;
    if (*p == 'e' || *p == 'd' || *p == 'E' || *p == 'D') {
        ++p;
        bool eneg = false;
        if (*p == '+' || *p == '-') eneg = *p++ == '-';
        if (*p < '0' || *p > '9') return 1;
        // The exponent stops growing at six digits, which keeps ex from overflowing; ten to such a
        // power is already infinite or zero as a double.
        for (; *p >= '0' && *p <= '9'; ++p)
            if (ex < 100000) ex = ex * 10 + (*p - '0');
        if (eneg) ex = -ex;
    }
    if (*p != '\0') return 1;
    double v = (ipart + frac) * std::pow(10.0, static_cast<double>(ex));
    *value = neg ? -v : v;
    return 0;
}

void zz_reset_trace() { std::memset(s_trace, 0, sizeof s_trace); }

int zzcdst(const char* command) {
    if (s_sections == nullptr) {
        system_error("zzcdst", "no keyword table");
        return 10;
    }
    std::size_t len = std::strlen(command);
    if (len > static_cast<std::size_t>(kCmdLen)) {
        system_error("zzcdst", "command longer than 800 characters");
        return 10;
    }
    std::memcpy(s_work, command, len + 1);
    // The cut is at the first separator, so later ones belong to the argument.
    char* sep = std::strchr(s_work, s_separator);
    const char* arg = "";
    if (sep != nullptr) {
        *sep = '\0';
        arg = sep + 1;
    }
    const char* word = s_work;
    bool hasArg = arg[0] != '\0';
    if (tracing(11)) std::fprintf(stdout, " ++trace++ word: %s argument: %s\n", word, arg);

    int section = best_keyword(
        s_nSections,
        [](int k) -> const char* {
            if (zzpulm(s_sections[k], 1, s_probe, kMaxFields) != 1) return nullptr;
            std::memcpy(s_section, s_probe[0], sizeof s_section);
            return s_section;
        },
        word);
    if (section < 0) {
        user_error(" +error+ undefined command. check the command name.", word);
        return 52;
    }
    if (tracing(5)) {
        zzpulm(s_sections[section], 1, s_probe, kMaxFields);
        std::fprintf(stdout, " ++trace++ command %s runs section %s\n", word, s_probe[0]);
    }

    int err = 0;
    // Fields run in table order, and one that fails does not stop the next; a malformed entry ends
    // the loop early.
    for (int f = 2;; ++f) {
        int n = zzpulm(s_sections[section], f, s_sub, kMaxFields);
        if (n == 0) break;
        if (n < 0) {
            err = 10;
            break;
        }
        const char* tag = s_sub[0];
        int rc = 0;
        // An empty argument is a warning and not an error: rc stays 0 and the values already
        // stored stand.
        auto empty_warning = [] { put_line(" +warning+ parameter field is empty."); };
        if (std::strcmp(tag, "none") == 0 || std::strcmp(tag, "end") == 0 ||
            std::strcmp(tag, "begin") == 0) {
            // nothing
        } else if (std::strcmp(tag, "val") == 0) {
            if (n < 4) {
                system_error("zzval", "a val field needs a type, a position and a value");
                rc = 10;
            } else {
                // The value comes from the table, so the argument is not looked at:
                // minim,(val,i,1,0) puts 0 at position 1.
                rc = zzcvdt(s_sub[1], s_sub[2], s_sub[3], nullptr, 0, "zzval");
            }
        } else if (std::strcmp(tag, "pval") == 0) {
            if (n < 3) {
                system_error("zzpval", "a pval field needs a type and a position");
                rc = 10;
            } else if (!hasArg) {
                empty_warning();
            } else {
                // The whole argument is one value: meth:lsqp finds lsqp=7 and stores 7 at position
                // 23.
                rc = zzcvdt(s_sub[1], s_sub[2], arg, s_sub + 3, n - 3, "zzpval");
            }
        } else if (std::strcmp(tag, "parm") == 0) {
            if (!hasArg) empty_warning();
            else rc = zzparm(arg, s_itemRows[section]);
        } else if (std::strcmp(tag, "flags") == 0) {
            if (n < 2) {
                system_error("zzcdst", "a flags field needs a position");
                rc = 10;
            } else if (!hasArg) {
                empty_warning();
            } else {
                rc = zzflags(arg, s_sub[1]);
            }
        } else if (std::strcmp(tag, "array") == 0) {
            if (n < 3) {
                system_error("zzarry", "an array field needs a type and a position");
                rc = 10;
            } else if (!hasArg) {
                empty_warning();
            } else {
                rc = zzarry(arg, s_sub[1], s_sub[2]);
            }
        } else {
            system_error("zzcdst", "unknown field tag");
            rc = 10;
        }
        // When several fields fail, the last failure decides the code.
        if (rc != 0) err = rc;
    }
    return err;
}

void zzgpia(int* status, FILE* in, const char* const* sections, const char* const* items,
            int nSections, const char* argumentSeparator, const char* continuationChars,
            char commentChar, const ParamTargets& targets) {
    // The table pointers are kept, not copied, so the tables must outlive any later zzcdst call.
    s_sections = sections;
    s_itemRows = items;
    s_nSections = nSections;
    s_separator = argumentSeparator != nullptr && argumentSeparator[0] != '\0' ? argumentSeparator[0] : ':';
    std::snprintf(s_continuation, sizeof s_continuation, "%s",
                  continuationChars != nullptr ? continuationChars : "=,:");
    s_comment = commentChar;
    s_targets = targets;
    if (in == nullptr) rewind_memory_text();

    bool beginCompulsory = false;
    // Without a usable end word the commands are still read and run, but up to the end of the
    // source, as endReached then stays false.
    bool tableOk = zzfecd(&beginCompulsory);
    *status = tableOk ? kReaderGood : kReaderNoEndSection;
    int lineCount = 0;
    s_cmdLen = 0;
    s_cmd[0] = '\0';
    bool firstCommand = beginCompulsory;
    bool commandFault = false;  // a fault of the reader inside the current command

    for (;;) {
        bool tooLong = false, nul = false;
        if (read_record(in, &tooLong, &nul) != 0) {
            // Comment and trace lines are not counted, so a source with nothing else is empty.
            // Otherwise the source stopped before the end command, and a command still waiting for
            // its continuation is dropped without being run.
            if (lineCount == 0) {
                *status = kReaderEmpty;
                return;
            }
            *status = kReaderNoEnd;
            put_line(" +error+ last command must be end-command");
            put_line(kNine, s_endWord);
            put_line(" ---- input data error occurred ----");
            return;
        }
        squeeze_record();
        if (s_line[0] == '\0' || s_line[0] == s_comment) {
            if (tooLong) {
                // Text past column 80 behind blank columns: not a comment.
                ++lineCount;
                put_line(" +error+ text past column 80 of a parameter line is not read.");
                commandFault = true;
            }
            continue;
        }
        // Handled before the command is built, so a trace line may stand between a line and its
        // continuation.
        if (is_trace_line()) {
            read_trace_line();
            continue;
        }
        bool noBegin = false;
        // This check applies to the first command line alone; a wrong one is reported but still
        // run.
        if (firstCommand) {
            firstCommand = false;
            noBegin = !command_word_begins(s_line, s_beginWord);
        }
        ++lineCount;
        put_line("    ", s_line);
        if (noBegin) {
            *status = kReaderNoBegin;
            put_line(" +error+ first command must be begin-command");
            put_line(kNine, s_beginWord);
        }
        if (tooLong) {
            put_line(" +error+ text past column 80 of a parameter line is not read.");
            commandFault = true;
        }
        if (nul) {
            put_line(" +error+ NUL byte in a parameter line.");
            commandFault = true;
        }

        // The text before the comment, appended to the command.
        std::size_t len = 0;
        while (s_line[len] != '\0' && s_line[len] != s_comment) ++len;
        // len is at least 1, since empty lines and comment lines were passed over above; the index
        // len - 1 below depends on that.
        copy_bounded(s_text, s_line, len);
        char last = s_text[len - 1];
        // A command of exactly 800 characters fits. A line that does not fit is left out whole,
        // but its last character still decides whether the command goes on.
        if (s_cmdLen + static_cast<int>(len) > kCmdLen) {
            user_error(" +error+ command longer than 800 characters; this line is not read.", s_text);
            commandFault = true;
        } else {
            std::memcpy(s_cmd + s_cmdLen, s_text, len + 1);
            s_cmdLen += static_cast<int>(len);
        }
        if (tracing(1)) std::fprintf(stdout, " ++trace++ command buffer: %s\n", s_cmd);
        // The line crit:eps=1e-8, followed by eps0=1e-9 becomes the single command
        // crit:eps=1e-8,eps0=1e-9.
        if (std::strchr(s_continuation, last) != nullptr) continue;

        // Tests the line just read, not the joined command.
        bool endReached = tableOk && command_word_begins(s_text, s_endWord);
        int rc = zzcdst(s_cmd);
        s_cmdLen = 0;
        s_cmd[0] = '\0';
        // The command has run even after a reader fault, so its own errors are shown too. The
        // status set here replaces an earlier one such as kReaderNoBegin.
        if (rc != 0 || commandFault) *status = kReaderCommandError;
        commandFault = false;
        if (endReached) {
            // Commands after the end (a second begin/end block) would not be
            // read: refused at their line.
            for (;;) {
                // The end of the source is the good way out of this loop. Trace lines are passed
                // over here without being obeyed.
                if (read_record(in, &tooLong, &nul) != 0) break;
                squeeze_record();
                if (s_line[0] == '\0' || s_line[0] == s_comment || is_trace_line()) continue;
                put_line("    ", s_line);
                put_line(" +error+ command after the end-command");
                *status = kReaderCommandError;
                break;
            }
            if (*status != kReaderGood) put_line(" ---- input data error occurred ----");
            return;
        }
    }
}
