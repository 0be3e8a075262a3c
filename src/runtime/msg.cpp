// Numbered messages: the catalogue call, MsgOut and its buffer, the location
// line, the tag, the context line and the fatal exit.
#include "runtime/msg.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>

#include "platform/platform.h"
#include "runtime/expansion_item.h"
#include "runtime/frontend.h"
#include "runtime/msg_catalog.h"
#include "runtime/reset_hooks.h"
#include "runtime/run_info.h"

// Turns a message number and up to four pointers into printed text. issue() rewinds the buffer,
// prints location and tag, looks up the template for the language and lets TemplatePrinter walk
// it, filling in arguments and testing conditions. Pieces sent through MsgOut reach stdout and a
// fixed buffer; those sent through MsgStream reach standard output only. msgout_finish closes the
// buffered text but leaves it readable, and fatal_exit relies on that when it sends the text with
// the error status. Language, detail switch, context sources and object printers are shared
// settings that must be registered before the messages that need them.
MsgStreamType MsgStream;
MsgOutType MsgOut;

// A null pointer is replaced because streaming a null const char* is undefined.
MsgStreamType& MsgStreamType::operator<<(const char* s) { std::cout << (s ? s : "(null)"); return *this; }
MsgStreamType& MsgStreamType::operator<<(char c) { std::cout << c; return *this; }
MsgStreamType& MsgStreamType::operator<<(int v) { std::cout << v; return *this; }
MsgStreamType& MsgStreamType::operator<<(unsigned int v) { std::cout << v; return *this; }
MsgStreamType& MsgStreamType::operator<<(long v) { std::cout << v; return *this; }
MsgStreamType& MsgStreamType::operator<<(unsigned long v) { std::cout << v; return *this; }
MsgStreamType& MsgStreamType::operator<<(double v) { std::cout << v; return *this; }

// ---------------------------------------------------------------------------
// Message buffer

namespace {

struct MessageBuffer {
    // The extra byte holds the terminating null, so pos may reach kMessageBufferCapacity itself.
    char text[kMessageBufferCapacity + 1] = {};
    int pos = 0;
    bool full = false;  // a piece was cut: everything after it is dropped
};

MessageBuffer& msgbuf() {
    // Built on the first call, so messages printed during static initialization already find a
    // buffer.
    static MessageBuffer b;
    return b;
}

// Continuation bytes have the bits 10xxxxxx: 0x81 & 0xC0 is 0x80 and matches, while the lead byte
// 0xE3 gives 0xC0 and does not.
bool is_utf8_continuation(unsigned char c) { return (c & 0xC0) == 0x80; }

void buffer_append(const char* s, std::size_t len) {
    MessageBuffer& b = msgbuf();
    // Once a piece was cut, later pieces are dropped even if they would fit; otherwise the text
    // would have a hole in the middle.
    if (b.full) return;
    std::size_t room = static_cast<std::size_t>(kMessageBufferCapacity - b.pos);
    std::size_t take = len;
    // With room for 4 bytes and two three-byte characters, s[4] is a continuation byte and s[3] a
    // lead byte, so 3 bytes are taken. Reading s[take] stays in range because take is below len
    // here.
    if (len > room) {
        take = room;
        // Never end inside a multi-byte character.
        while (take > 0 && is_utf8_continuation(static_cast<unsigned char>(s[take]))) --take;
        b.full = true;
    }
    std::memcpy(b.text + b.pos, s, take);
    b.pos += static_cast<int>(take);
    b.text[b.pos] = '\0';  // a text cut short by the fatal exit still reads whole
}

void out_text(const char* s) {
    if (!s) s = "(null)";
    std::size_t len = std::strlen(s);
    // stdout gets the whole text; only the buffered copy is limited by the capacity.
    std::fwrite(s, 1, len, stdout);
    std::fflush(stdout);
    buffer_append(s, len);
}

}  // namespace

MsgOutType& MsgOutType::operator<<(const char* s) {
    out_text(s);
    return *this;
}

MsgOutType& MsgOutType::operator<<(int v) {
    char tmp[32];
    std::snprintf(tmp, sizeof tmp, "%d", v);
    out_text(tmp);
    return *this;
}

MsgOutType& MsgOutType::operator<<(double v) {
    char tmp[64];
    std::snprintf(tmp, sizeof tmp, "%g", v);
    out_text(tmp);
    return *this;
}

// The old characters stay until the next append overwrites them, so message_buffer_text() still
// returns the previous text right after a rewind.
void msgout_rewind() {
    msgbuf().pos = 0;
    msgbuf().full = false;
}

// Resetting pos makes the next append start a new text, while the finished one stays readable
// until then.
void msgout_finish() {
    MessageBuffer& b = msgbuf();
    b.text[b.pos] = '\0';
    b.pos = 0;
    b.full = false;
}

void msgout_newline() {
    msgout_rewind();
    MsgOut << "\n";
}

// The pointer refers to the shared buffer, so its content changes with the next MsgOut output;
// copy it to keep it.
const char* message_buffer_text() { return msgbuf().text; }

// ---------------------------------------------------------------------------
// Settings and registered sources

namespace {
MessageLanguage g_language = MessageLanguage::Japanese;
int g_detail_switch = 0;
ErrorContextSources g_context_sources;
MessageObjectPrinters g_object_printers;
}  // namespace

void set_message_language(MessageLanguage lang) { g_language = lang; }
MessageLanguage message_language() { return g_language; }
int message_detail_switch() { return g_detail_switch; }
void set_message_detail_switch(int value) { g_detail_switch = value; }
// Replaces all slots at once; an owner that fills one slot starts from a copy of
// error_context_sources().
void set_error_context_sources(const ErrorContextSources& sources) { g_context_sources = sources; }
const ErrorContextSources& error_context_sources() { return g_context_sources; }
void set_message_object_printers(const MessageObjectPrinters& printers) { g_object_printers = printers; }

// ---------------------------------------------------------------------------
// Location line, tag, context line

void print_error_location() {
    const ExpansionItem& item = expansion_item();
    const char* file = item.itemFile ? item.itemFile : "";
    bool named = item.itemName && item.itemName[0] != '\0';
    if (g_language == MessageLanguage::English) {
        // A currentItem of zero or more means that an objective or constraint is being expanded,
        // and its position is named in place of the current source line.
        if (item.currentItem >= 0) {
            if (item.itemLine < 0) return;
            MsgOut << "Error occurred in expanding " << (item.itemIsObjective ? "objective" : "constraint")
                   << " in " << file << ":" << item.itemLine;
            if (named) MsgOut << "\"" << item.itemName << "\"";
            // Items count from 0 inside and from 1 in the text: item 0 prints as "(Eq#1)".
            MsgOut << "(Eq#" << item.currentItem + 1 << ")\n";
            return;
        }
        int line = current_source_line();
        // A negative line number means that there is no position to name, and the location line is
        // left out.
        if (line < 0) return;
        MsgOut << "Error occurred " << "in " << current_source_file() << ":" << line << "\n";
        return;
    }
    // An item without a line falls through to the current source line here.
    if (item.currentItem >= 0 && item.itemLine >= 0) {
        MsgOut << file << " の " << item.itemLine << "行目 " << (item.itemIsObjective ? "目的関数" : "制約式")
               << "(" << item.currentItem + 1 << "番目の式)";
        if (named) MsgOut << "\"" << item.itemName << "\"";
        MsgOut << "の展開中にエラーが起きました．\n";
        return;
    }
    int line = current_source_line();
    if (line < 0) return;
    MsgOut << current_source_file() << "の" << line << "行目の実行中にエラーが起きました．\n";
}

void print_message_prefix(int no) {
    // Numbers from 1000 up carry their own tag and count: 1003 prints "<<DFO 3>> ", 233 prints
    // "<<TALVIK 233>> ".
    if (no >= 1000)
        MsgOut << "<<DFO " << no - 1000 << ">> ";
    else
        MsgOut << "<<TALVIK " << no << ">> ";
}

// Asks the sources in a fixed order and stops at the first that answers, so a later one is not
// called then. With no answer the general line is printed, and the report still has a context
// line.
void print_error_context() {
    const char* text = nullptr;
    if (g_context_sources.take_evaluation_error_text && g_context_sources.take_evaluation_error_text(&text)) {
        MsgOut << "\t" << text << "\n";
        return;
    }
    if (g_context_sources.take_initial_value_name && g_context_sources.take_initial_value_name(&text)) {
        MsgOut << "\t In evaluation of initial value of Var " << "\"" << text << "\"" << "\n";
        return;
    }
    if (g_context_sources.current_expansion_text && g_context_sources.current_expansion_text(&text)) {
        MsgOut << "\t In expansion of " << "\"" << text << "\"" << "\n";
        return;
    }
    MsgOut << "\t In some nonlinear function operation.\n";
}

// ---------------------------------------------------------------------------
// Template interpreter

namespace {

struct MessageArgs {
    // The pointers are untyped; the directive or test in the template decides how each is read, so
    // caller and template must agree on the types.
    const void* a[3];
    const int* n;
};

// A text counts as a name unless it is empty or exactly one blank character.
bool is_name(const char* s) {
    if (!s || s[0] == '\0') return false;
    // A single blank is no name, but two blanks are. The empty text has to be ruled out first,
    // since strchr also finds the terminating null.
    if (s[1] == '\0' && std::strchr(" \t\n\v\f\r", s[0])) return false;
    return true;
}

// Which pointer an operand such as "a2" or "n" names; -1 if none.
int operand_slot(const char* s, std::size_t len) {
    // "a1" to "a3" give slots 0 to 2 and "n" gives 3; callers that need a text argument therefore
    // check for a slot below 3.
    if (len == 1 && s[0] == 'n') return 3;
    if (len == 2 && s[0] == 'a' && s[1] >= '1' && s[1] <= '3') return s[1] - '1';
    return -1;
}

const void* operand_ptr(const MessageArgs& args, int slot) {
    return slot == 3 ? static_cast<const void*>(args.n) : args.a[slot];
}

// Parses "aK[i]" (or "n[i]") at s; sets slot and index, returns chars used.
std::size_t parse_int_element(const char* s, std::size_t len, int* slot, int* index) {
    // For "a2[10]" the slot is 1, the index 10 and the result 6. Characters after the bracket are
    // left to the caller, so "a2[0]+2" returns 5. The result 0 means no match, and slot may have
    // been overwritten by then.
    std::size_t k = 0;
    while (k < len && s[k] != '[') ++k;
    if (k == len) return 0;
    *slot = operand_slot(s, k);
    if (*slot < 0) return 0;
    std::size_t p = k + 1;
    if (p >= len || s[p] < '0' || s[p] > '9') return 0;
    int v = 0;
    while (p < len && s[p] >= '0' && s[p] <= '9') v = v * 10 + (s[p++] - '0');
    if (p >= len || s[p] != ']') return 0;
    *index = v;
    return p + 1;
}

int int_element(const MessageArgs& args, int slot, int index) {
    const int* arr = static_cast<const int*>(operand_ptr(args, slot));
    // A missing array reads as 0; otherwise the caller's array must be long enough for the index
    // in the template.
    return arr ? arr[index] : 0;
}

// One test of a condition, e.g. "a1 name", "a2 == a3", "a2[0] >= 0".
// Returns -1 when malformed, else 0 or 1.
int eval_test(const MessageArgs& args, const char* s, std::size_t len) {
    // Trimming allows blanks around the "," and "|" separators.
    while (len && s[0] == ' ') { ++s; --len; }
    while (len && s[len - 1] == ' ') --len;
    std::size_t sp = 0;
    while (sp < len && s[sp] != ' ') ++sp;
    if (sp == len) return -1;
    std::string lhs(s, sp);
    std::string rest(s + sp + 1, len - sp - 1);
    int slot = operand_slot(lhs.c_str(), lhs.size());
    // A bare a1 to a3 is tested as text or as a pointer; what has an index goes on to the integer
    // comparison below.
    if (slot >= 0 && slot < 3) {
        const char* text = static_cast<const char*>(args.a[slot]);
        if (rest == "name") return is_name(text);
        if (rest == "noname") return !is_name(text);
        if (rest == "empty") return !text || text[0] == '\0';
        if (rest == "nonempty") return text && text[0] != '\0';
        if (rest == "null") return args.a[slot] == nullptr;
        if (rest == "notnull") return args.a[slot] != nullptr;
        if (rest.size() > 3 && (rest.compare(0, 3, "== ") == 0 || rest.compare(0, 3, "!= ") == 0)) {
            std::string other = rest.substr(3);
            int oslot = operand_slot(other.c_str(), other.size());
            if (oslot < 0 || oslot > 2) return -1;
            const char* t2 = static_cast<const char*>(args.a[oslot]);
            // Two null pointers are equal, but null and an empty text are not.
            bool eq = (text && t2) ? std::strcmp(text, t2) == 0 : text == t2;
            return rest[0] == '=' ? eq : !eq;
        }
        return -1;
    }
    int index = 0;
    // The element must fill the whole left side, so "a2[0]+2 > 1" is malformed.
    if (parse_int_element(lhs.c_str(), lhs.size(), &slot, &index) != lhs.size()) return -1;
    std::size_t op_end = rest.find(' ');
    if (op_end == std::string::npos) return -1;
    std::string op = rest.substr(0, op_end);
    std::string num = rest.substr(op_end + 1);
    // Checked before strtol, which would read an empty text as 0 and leave endp at the terminator,
    // as if it were a valid number.
    if (num.empty()) return -1;
    char* endp = nullptr;
    long v = std::strtol(num.c_str(), &endp, 10);
    if (*endp != '\0') return -1;
    long x = int_element(args, slot, index);
    if (op == "==") return x == v;
    if (op == "!=") return x != v;
    if (op == "<") return x < v;
    if (op == "<=") return x <= v;
    if (op == ">") return x > v;
    if (op == ">=") return x >= v;
    return -1;
}

// A condition: tests separated by ",", alternatives by "|". -1 when malformed.
int eval_condition(const MessageArgs& args, const char* s, std::size_t len) {
    // "|" binds tighter than ",": "a1 name,a2 null|a3 null" asks for a1 to be a name and for a2 or
    // a3 to be null. Evaluation does not stop at a decided result, so a malformed later test is
    // still found.
    int all = 1;
    std::size_t start = 0;
    // The bound includes len, so an empty condition or a trailing comma yields an empty test and
    // counts as malformed.
    while (start <= len) {
        std::size_t comma = start;
        while (comma < len && s[comma] != ',') ++comma;
        int any = 0;
        std::size_t alt = start;
        while (alt <= comma) {
            std::size_t bar = alt;
            while (bar < comma && s[bar] != '|') ++bar;
            int r = eval_test(args, s + alt, bar - alt);
            if (r < 0) return -1;
            any |= r;
            alt = bar + 1;
        }
        all &= any;
        start = comma + 1;
    }
    return all;
}

class TemplatePrinter {
public:
    // Keeps the text pointer and a reference to the arguments, so both must outlive the printer.
    // With emit false the template is parsed without printing.
    TemplatePrinter(const char* text, const MessageArgs& args, bool emit) : t_(text), args_(args), emit_(emit) {}

    // Runs the whole template; false when it is malformed.
    bool run() {
        std::size_t i = 0;
        if (!block(i, emit_, false, false)) return false;
        return t_[i] == '\0';
    }

private:
    void literal(const char* s, std::size_t len, bool stream) {
        if (len == 0) return;
        std::string piece(s, len);
        if (stream)
            MsgStream << piece.c_str();
        else
            MsgOut << piece.c_str();
    }

    // Processes pieces from i up to the matching "${end}" (nested) or the
    // end of the text (top level).
    bool block(std::size_t& i, bool emit, bool stream, bool nested) {
        for (;;) {
            std::size_t start = i;
            while (t_[i] != '\0' && t_[i] != '$') ++i;
            if (emit) literal(t_ + start, i - start, stream);
            // Reaching the end of the text is right at top level only; inside a nested block the
            // "${end}" is missing.
            if (t_[i] == '\0') return !nested;
            // "$$" is the escape for one dollar sign.
            if (t_[i + 1] == '$') {
                if (emit) literal("$", 1, stream);
                i += 2;
                continue;
            }
            if (t_[i + 1] != '{') return false;
            const char* close = std::strchr(t_ + i + 2, '}');
            if (!close) return false;
            std::string d(t_ + i + 2, close);
            // i is shared by reference and moves past the brace before any recursion, so a nested
            // block starts after its opening directive and leaves i after its "${end}".
            i = static_cast<std::size_t>(close - t_) + 1;
            if (d == "end") return nested;
            if (d == "stream") {
                // The stream flag is passed down, so conditions nested in this block print to
                // MsgStream as well.
                if (!block(i, emit, true, true)) return false;
                continue;
            }
            if (d.compare(0, 3, "if ") == 0) {
                int c = eval_condition(args_, d.c_str() + 3, d.size() - 3);
                if (c < 0) return false;
                // A block whose condition fails is still parsed, with emit off, to find its
                // matching "${end}" and to detect malformed directives in it.
                if (!block(i, emit && c == 1, stream, true)) return false;
                continue;
            }
            if (!directive(d, emit, stream)) return false;
        }
    }

    const char* text_arg(int slot) const { return static_cast<const char*>(args_.a[slot]); }

    // Tries the directive forms one after another. A known form returns true even when nothing is
    // printed, and false marks the whole template as malformed.
    bool directive(const std::string& d, bool emit, bool stream) {
        auto out_int = [&](long long v) {
            if (!emit) return;
            char tmp[32];
            std::snprintf(tmp, sizeof tmp, "%lld", v);
            literal(tmp, std::strlen(tmp), stream);
        };
        auto emit_text = [&](const char* s) {
            if (!emit) return;
            if (!s) s = "(null)";
            literal(s, std::strlen(s), stream);
        };
        int slot = operand_slot(d.c_str(), d.size());
        if (slot >= 0 && slot < 3) {
            emit_text(text_arg(slot));
            return true;
        }
        int index = 0;
        std::size_t used = parse_int_element(d.c_str(), d.size(), &slot, &index);
        if (used > 0 && used == d.size()) {
            if (emit) out_int(operand_ptr(args_, slot) ? int_element(args_, slot, index) : 0);
            return true;
        }
        if (used > 0 && d.compare(used, std::string::npos, "+2") == 0) {
            // Widened before the addition, so the largest int does not overflow; an element of 5
            // prints 7.
            if (emit) out_int(static_cast<long long>(int_element(args_, slot, index)) + 2);
            return true;
        }
        if (d.size() == 4 && d[0] == 'a' && d[1] == '3' && d[2] == '.' && (d[3] == '0' || d[3] == '1')) {
            // Here a3 is read as an array of text pointers, and "a3.0" and "a3.1" choose its first
            // or second entry.
            const char* const* texts = static_cast<const char* const*>(args_.a[2]);
            emit_text(texts ? texts[d[3] - '0'] : nullptr);
            return true;
        }
        if (d == "int a3") {
            // The integer travels in the pointer value itself, which is not dereferenced.
            out_int(static_cast<long long>(reinterpret_cast<intptr_t>(args_.a[2])));
            return true;
        }
        auto arg_after = [&](const char* word) -> int {
            std::size_t w = std::strlen(word);
            // The word must be followed by exactly a two-character operand: "dbl a1" gives slot 0,
            // "dbl n" gives -1.
            if (d.size() != w + 2 || d.compare(0, w, word) != 0) return -1;
            int s = operand_slot(d.c_str() + w, 2);
            return s >= 0 && s < 3 ? s : -1;
        };
        if ((slot = arg_after("dbl ")) >= 0) {
            if (emit) {
                const double* p = static_cast<const double*>(args_.a[slot]);
                char tmp[64];
                std::snprintf(tmp, sizeof tmp, "%g", p ? *p : 0.0);
                literal(tmp, std::strlen(tmp), stream);
            }
            return true;
        }
        if ((slot = arg_after("dim ")) >= 0) {
            if (emit) {
                if (g_object_printers.index_area_dimension && args_.a[slot])
                    out_int(g_object_printers.index_area_dimension(args_.a[slot]));
                else
                    emit_text("?");
            }
            return true;
        }
        if ((slot = arg_after("elem ")) >= 0) {
            // The printer writes by its own means and is not told the stream flag; without a
            // printer or argument nothing appears.
            if (emit && g_object_printers.print_element && args_.a[slot])
                g_object_printers.print_element(args_.a[slot]);
            return true;
        }
        if ((slot = arg_after("cond ")) >= 0) {
            if (emit && g_object_printers.print_condition && args_.a[slot])
                g_object_printers.print_condition(args_.a[slot]);
            return true;
        }
        if (d.size() > 7 && d.compare(0, 4, "set ") == 0) {
            int s = operand_slot(d.c_str() + 4, 2);
            // In "set a2 full" the operand is at positions 4 and 5, and the form starts at 6 with
            // its blank.
            std::string form = d.substr(6);
            if (s < 0 || s > 2 || (form != " brief" && form != " full")) return false;
            if (emit && g_object_printers.describe_set && args_.a[s])
                g_object_printers.describe_set(args_.a[s], form == " full");
            return true;
        }
        return false;
    }

    const char* t_;
    const MessageArgs& args_;
    bool emit_;
};

// Number -> template, per language, built on first use.
struct CatalogueIndex {
    // Indexed by message number, with null for a number without text. The ranges in the text
    // tables must stay within 0 to 1049, since the constructor stores them unchecked.
    const char* ja[1050] = {};
    const char* en[1050] = {};
    CatalogueIndex() {
        // An entry gives one text to all numbers from first to last; where ranges overlap, the
        // later entry wins.
        for (std::size_t k = 0; k < kMessageTextsJaCount; ++k)
            for (int no = kMessageTextsJa[k].first; no <= kMessageTextsJa[k].last; ++no) ja[no] = kMessageTextsJa[k].text;
        for (std::size_t k = 0; k < kMessageTextsEnCount; ++k)
            for (int no = kMessageTextsEn[k].first; no <= kMessageTextsEn[k].last; ++no) en[no] = kMessageTextsEn[k].text;
    }
};

const char* catalogue_text(MessageLanguage lang, int no) {
    static const CatalogueIndex index;
    if (no < 1 || no > 1049) return nullptr;
    return lang == MessageLanguage::Japanese ? index.ja[no] : index.en[no];
}

// For these numbers issue() returns 1 whatever the detail switch says.
bool is_internal_error(int no) { return (no >= 12 && no <= 18) || no == 93 || no == 511; }

int issue(MessageLanguage lang, int no, const void* a1, const void* a2, const void* a3, const int* n) {
    msgout_rewind();
    // Number 124, and 165 in Japanese only, print their text without location line and tag.
    bool silent_head = no == 124 || (lang == MessageLanguage::Japanese && no == 165);
    if (!silent_head) {
        print_error_location();
        print_message_prefix(no);
    }
    const char* text = catalogue_text(lang, no);
    if (text) {
        MessageArgs args{{a1, a2, a3}, n};
        // The result of run() is not used: a malformed template prints its pieces up to the bad
        // directive. message_template_well_formed tells beforehand.
        TemplatePrinter(text, args, true).run();
    }
    if (no == 193 || no == 194) set_error_status();
    msgout_finish();
    if (!text || is_internal_error(no)) return 1;
    return g_detail_switch;
}

}  // namespace

bool message_template_well_formed(const char* text) {
    // Conditions are evaluated even in a dry run, so they need readable memory: the zeros serve as
    // empty text and as integers, and an index used in a condition must be below 4.
    static const int zeros[4] = {0, 0, 0, 0};
    MessageArgs args{{nullptr, zeros, zeros}, zeros};
    return TemplatePrinter(text, args, false).run();
}

bool message_has_text(MessageLanguage lang, int no) { return catalogue_text(lang, no) != nullptr; }

// The language here chooses the template; the location line follows the language set by
// set_message_language.
int message_ja(int no, const void* a1, const void* a2, const void* a3, const int* n) {
    return issue(MessageLanguage::Japanese, no, a1, a2, a3, n);
}

int message_en(int no, const void* a1, const void* a2, const void* a3, const int* n) {
    return issue(MessageLanguage::English, no, a1, a2, a3, n);
}

int message(int no, const void* a1, const void* a2, const void* a3, const int* n) {
    if (g_language == MessageLanguage::Japanese) return message_ja(no, a1, a2, a3, n);
    return message_en(no, a1, a2, a3, n);
}

// Arguments left out arrive as null, which a template prints as "(null)" for a text and as 0 for a
// number.
int message1(int no) { return message(no, nullptr, nullptr, nullptr, nullptr); }
int message2(int no, const void* a1) { return message(no, a1, nullptr, nullptr, nullptr); }
int message3(int no, const void* a1, const void* a2) { return message(no, a1, a2, nullptr, nullptr); }
int message4(int no, const void* a1, const void* a2, const void* a3) { return message(no, a1, a2, a3, nullptr); }

// ---------------------------------------------------------------------------
// Fatal exit

void fatal_exit() {
    static bool exiting = false;
    // Reached when a hook or the sending below fails and asks for the fatal exit again; leaving at
    // once prevents endless recursion.
    if (exiting) std::exit(1);  // a failure while reporting a failure
    exiting = true;
    // The hooks run before the flushes, so output they leave in the streams goes out before the
    // status is sent.
    run_fatal_reset_hooks();
    std::cout.flush();
    std::fflush(stdout);
    // Uses the last text in the buffer, so callers must not rewind and print something else before
    // they come here.
    send_error_status(message_buffer_text());
    notify_finish();
    std::fflush(stdout);
    std::fflush(stderr);
    // A harness that unwinds goes on to its next input: the next failure is
    // a first one again.
    if (platform::exit_unwinds()) exiting = false;
    platform::end_process(1);
}
