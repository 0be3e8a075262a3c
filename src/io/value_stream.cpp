/*
 * Turns the tokens of one data statement into a flat list of items, held in four parallel arrays:
 * node, kind, the lexer's line when the item was added, and the line of the item itself. readData
 * drives the lexer: plain values pass through the current <> template, ranges are written out term
 * by term unless they are the whole statement, and each [] or {} becomes one item. Tuples of a
 * statement share the nodes of repeated components through a memo that is dropped when reading
 * ends. A statement with sets is checked as a table before the arrays are trimmed. checkWildcards
 * works on the finished list, so it has to follow readData, and it shortens that list in place.
 * Errors in the data end the run.
 */
#include "io/value_stream.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "graph/const_elem_node.h"
#include "graph/const_set_sequence.h"
#include "io/data_input.h"
#include "io/data_lex.h"
#include "io/data_seams.h"
#include "io/data_table.h"
#include "platform/memory_info.h"
#include "runtime/msg.h"
#include "runtime/names.h"
#include "runtime/pool_registry.h"

TALVIK_POOLED_TRACKED_IMPL(ValueStream)

namespace {

// In bytes. Texts are cut through utf8_prefix_len rather than at this length directly, so that a
// multi-byte character is not split.
constexpr std::size_t kNameMax = 99;

std::string cut_name(const char* s) {
    std::size_t n = std::strlen(s);
    return std::string(s, utf8_prefix_len(s, n, kNameMax));
}

// Doubles from the present capacity, or from 1 when that is 0, until `needed` fits: 0 with 5
// needed goes 1, 2, 4, 8. Appending one item at a time therefore copies each item only a few times
// on average.
template <class T, class B>
void ensure_capacity(B& b, long needed) {
    if (b.capacity >= needed) return;
    long c = b.capacity > 1 ? static_cast<long>(b.capacity) : 1;
    while (c < needed) c *= 2;
    b.resize(c);
}

// The range marker item: the runtime's shared empty element when it exists.
ConstElemNode* range_marker() {
    if (ConstElemNode* shared = shared_constant<ConstElemNode>(SharedConstant::defaultConstElem)) return shared;
    return new ConstElemNodeGeneral();
}

// True for an empty text as well, so make_data_value keeps a quoted empty item as text.
bool all_blank(const char* s) {
    for (; *s; ++s)
        if (*s != ' ' && *s != '\t' && *s != '\n' && *s != '\r') return false;
    return true;
}

// The least an element of a set costs once it is made: a range larger than
// the machine's memory can hold this way is refused before it is made.
constexpr long long kMinBytesPerElement = 48;
// The least a range costs per term when the reader writes its terms out as
// items (the item, its value and its slot: about 140 bytes measured).
constexpr long long kMinBytesPerExpandedTerm = 128;

}  // namespace

// The component nodes of one statement's tuples by item text (and whether
// it was quoted): an item equal to one read before gives the same value, so
// the tuples share that node, as the components of a table's keys may.
// Only tuples of two or more components share them: a tuple of one is its
// component itself, an item of its own.
class TupleComponents {
public:
    // Component 0: the first component of the tuple before when that tuple
    // had two or more components and its item text was this one; while
    // that pays, as for the later components.
    bool firstActive() const { return firstActive_; }
    // The trial is judged only on a miss: from the 256th look on, fewer than one hit in eight
    // turns the comparison off for the rest of the statement. At 256 looks, 31 hits (31 * 8 = 248)
    // turn it off and 32 keep it.
    ConstElemNode* sameFirst(const char* s, std::size_t n, bool quoted) {
        ++firstLooks_;
        if (!firstNode_ || quoted != firstQuoted_ || n != first_.size() || std::memcmp(s, first_.data(), n) != 0) {
            if (firstLooks_ >= kFirstTrialLooks && firstHits_ * 8 < firstLooks_) firstActive_ = false;
            return nullptr;
        }
        ++firstHits_;
        return firstNode_;
    }
    // The item text of the tuple's first component, read anew.
    void noteFirst(const char* s, std::size_t n, bool quoted) {
        // The node is not known yet, so it stays null and nothing can match this text until
        // tupleDone supplies it.
        first_.assign(s, n);
        firstQuoted_ = quoted;
        firstNode_ = nullptr;
    }
    // The tuple is complete.
    void tupleDone(ConstElemNodeGeneral& tuple) {
        // A tuple of one component is dissolved into that component by readData, so its node must
        // not be handed to the next tuple. A leading star gives null here too, which also means no
        // sharing.
        firstNode_ = tuple.n >= 2 ? tuple.getComponent(0) : nullptr;
    }

    // Later components: while look-ups pay (one item in eight or more seen
    // before), the node of an equal item read before, else null with h set
    // for add.
    bool active() const { return active_; }
    // Open addressing with linear probing. The slot count is a power of two, so the mask replaces
    // a modulo, and add keeps at least half of the slots empty, so the probe always meets an empty
    // one and ends. h is set on a miss too, because add needs it.
    ConstElemNode* find(const char* s, std::size_t n, bool quoted, std::uint64_t& h) {
        h = hashOf(s, n, quoted);
        ++looks_;
        if (!slots_.empty()) {
            const std::size_t mask = slots_.size() - 1;
            for (std::size_t k = h & mask;; k = (k + 1) & mask) {
                const Entry& e = slots_[k];
                if (!e.node) break;
                // The hash and length are compared first, so the text is read only for a likely
                // match. The quoted flag must agree as well: "1" in quotes is text, while a bare 1
                // is a number.
                if (e.hash == h && e.length == n && e.quoted == quoted && std::memcmp(texts_.data() + e.at, s, n) == 0) {
                    ++hits_;
                    return e.node;
                }
            }
        }
        if (looks_ >= kTrialLooks && hits_ * 8 < looks_) active_ = false;
        return nullptr;
    }
    void add(const char* s, std::size_t n, bool quoted, std::uint64_t h, ConstElemNode* node) {
        // An item left out here is still read correctly, it just gets a node of its own each time.
        // The two limits bound the kept text to 65536 * 256 bytes, 16 MiB, which the 32-bit
        // offsets of Entry can address.
        if (!active_ || count_ >= kMaxEntries || n > kMaxText) return;
        // Grows before the table is more than half full: 64 slots take 32 entries, and the 33rd (2
        // * 33 = 66) doubles them to 128. The first call finds no slots and makes 64. This must
        // come before the mask is taken.
        if (2 * (count_ + 1) > slots_.size()) grow();
        const std::size_t mask = slots_.size() - 1;
        std::size_t k = h & mask;
        while (slots_[k].node) k = (k + 1) & mask;
        // The offset is the size of texts_ before the append below, so these two steps cannot
        // change places.
        slots_[k] = Entry{h, static_cast<std::uint32_t>(texts_.size()), static_cast<std::uint32_t>(n), quoted, node};
        texts_.append(s, n);
        ++count_;
    }

private:
    // A null node marks an empty slot. The text is kept as an offset into texts_ and not as a
    // pointer, since texts_ may move when it grows.
    struct Entry {
        std::uint64_t hash = 0;
        std::uint32_t at = 0;
        std::uint32_t length = 0;
        bool quoted = false;
        ConstElemNode* node = nullptr;
    };
    static constexpr std::size_t kMaxEntries = std::size_t{1} << 16;
    static constexpr std::size_t kMaxText = 256;
    static constexpr std::size_t kTrialLooks = 4096;
    static constexpr std::size_t kFirstTrialLooks = 256;

    // Quoted and bare items start from different values, so the same text in both forms normally
    // lands in different slots. The last step folds high bits into the low ones, which are all
    // that the slot mask looks at.
    static std::uint64_t hashOf(const char* s, std::size_t n, bool quoted) {
        std::uint64_t h = quoted ? 0x84222325cbf29ce4ull : 0xcbf29ce484222325ull;
        for (std::size_t i = 0; i < n; ++i) h = (h ^ static_cast<unsigned char>(s[i])) * 0x100000001b3ull;
        return h ^ (h >> 29);
    }
    void grow() {
        std::vector<Entry> old = std::move(slots_);
        slots_.assign(old.empty() ? 64 : 2 * old.size(), Entry{});
        const std::size_t mask = slots_.size() - 1;
        // Entries are distinct and never removed singly, so each one goes to the first free slot
        // from its stored hash, without comparing texts. texts_ stays as it is, and the offsets
        // remain valid.
        for (const Entry& e : old) {
            if (!e.node) continue;
            std::size_t k = e.hash & mask;
            while (slots_[k].node) k = (k + 1) & mask;
            slots_[k] = e;
        }
    }

    std::string first_;
    bool firstQuoted_ = false;
    ConstElemNode* firstNode_ = nullptr;
    std::size_t firstLooks_ = 0;
    std::size_t firstHits_ = 0;
    bool firstActive_ = true;
    std::vector<Entry> slots_;
    std::string texts_;
    std::size_t count_ = 0;
    std::size_t looks_ = 0;
    std::size_t hits_ = 0;
    bool active_ = true;
};

void refuse_byte_order_mark(const std::string& name, const char* source) {
    // A byte-order mark reads as part of the first word but prints as
    // nothing: say what it is rather than report an invisible name.
    if (name.compare(0, 3, "\xEF\xBB\xBF") != 0) return;
    int ln = data_line_number();
    if (message4(123, source, &ln, "<byte-order mark>"))
        MsgStream << "readData: a UTF-8 byte-order mark (bytes EF BB BF) at line " << ln
                  << "; save the file without it.\n";
    fatal_exit();
}

// Returns a new node in every case. A quoted blank text is handled first because it is kept with
// its blanks, cut to kNameMax bytes; other texts go through Value, which decides between number
// and text.
ConstElemNode* make_data_value(const char* text, bool quoted) {
    if (quoted && all_blank(text)) {
        Value v;
        std::size_t n = std::strlen(text);
        std::string cut(text, utf8_prefix_len(text, n, kNameMax));
        v.setText(cut.c_str());
        return new ConstElemNodeValue(v);
    }
    Value v(text);
    // A quoted item is text even where it reads as a number: "1" is no cost.
    if (quoted && v.getType() != VT_TEXT) {
        // Outer blanks and tabs are dropped, so a quoted " 12 " becomes the two-byte text 12. The
        // text is known not to be all blank here, so something is left.
        const char* b = text;
        while (*b == ' ' || *b == '\t') ++b;
        std::size_t n = std::strlen(b);
        while (n > 0 && (b[n - 1] == ' ' || b[n - 1] == '\t')) --n;
        v.setTextBytes(b, n);
    }
    return new ConstElemNodeValue(v);
}

ValueStream::ValueStream() = default;

// The text is read as bare data: without a head, the name stays empty, and no items are reported.
ValueStream::ValueStream(const char* text) {
    install_data_text(text);
    readData(0, 0);
}

ValueStream::ValueStream(const char* source, int* lastToken, const char* dataName)
    : sourceName(source ? source : ""), name(dataName ? dataName : "") {
    DataReaderSeams& seams = data_reader_seams();
    seams.report_reading(name.c_str());
    // Taken before reading, so it is the line where the data starts. The wildcard checks fall back
    // on it when the values run out and no item is left to give a line.
    line = data_line_number();
    int last = readData(1, 0);
    if (lastToken) *lastToken = last;
    seams.reset_schedule();
}

ValueStream::ValueStream(DataTable* t) { attachTable(t); }

// The stream owns the table from here on, and the destructor deletes it. count becomes the number
// of cells while items is left alone, so code that indexes items has to test table first, as
// firstItemText does.
void ValueStream::attachTable(DataTable* t) {
    table = t;
    if (t) {
        count = t->nCol * t->nRows;
        sourceName = t->name;
        name = t->name;
    }
}

ValueStream::~ValueStream() { delete table; }

// The callers count on this not returning: they go on as if the token had been a good one.
// message4 only decides whether the detail text is printed, and the run ends either way.
void ValueStream::syntaxError(int no, const char* detail) {
    int ln = data_line_number();
    if (message4(no, messageSource(), &ln, name.c_str())) MsgStream << detail;
    fatal_exit();
}

// The result can be an empty text, which is why several callers test its first character and put a
// fixed name in its place.
const char* ValueStream::messageSource() const {
    if (!sourceName.empty()) return sourceName.c_str();
    return data_input_source().c_str();
}

ConstElemNode* ValueStream::dataValue() {
    const char* text = data_lex_text();
    // An unquoted item is one run of word characters: no blanks in it.
    if (!data_lex_text_quoted()) {
        Value v;
        if (v.readWordItem(text, data_lex_text_length())) return new ConstElemNodeValue(v);
    }
    // Reached by quoted items and by bare ones that the quick reader turned down. The test comes
    // before the node is made, so the message can show the item as it was written.
    if (number_out_of_range(text)) {
        const std::string detail = std::string("number out of the range of a double: ") + text + "\n";
        syntaxError(123, detail.c_str());
    }
    return make_data_value(text, data_lex_text_quoted());
}

// Gives the node for component d and says through `shared` whether an earlier tuple already holds
// it. Component 0 is compared with the previous tuple only, while later ones share one table
// whatever their position. In [a,x] [a,y] [b,x] the second a and the second x are reused, and b is
// read anew.
ConstElemNode* ValueStream::tupleComponent(int d, bool* shared) {
    *shared = false;
    if (!tupleComponents_) tupleComponents_ = std::make_unique<TupleComponents>();
    TupleComponents& memo = *tupleComponents_;
    const char* text = data_lex_text();
    const std::size_t n = data_lex_text_length();
    const bool quoted = data_lex_text_quoted();
    if (d == 0) {
        if (!memo.firstActive()) return dataValue();
        if (ConstElemNode* e = memo.sameFirst(text, n, quoted)) {
            *shared = true;
            return e;
        }
        memo.noteFirst(text, n, quoted);
        return dataValue();
    }
    if (!memo.active()) return dataValue();
    std::uint64_t h;
    if (ConstElemNode* e = memo.find(text, n, quoted, h)) {
        *shared = true;
        return e;
    }
    ConstElemNode* e = dataValue();
    memo.add(text, n, quoted, h, e);
    return e;
}

void ValueStream::addItem(ConstElemNode* item, int kind, int reportProgress) {
    // The four arrays run in step, so all are grown together when one of them is full.
    if (count >= items.capacity || count >= kinds.capacity || count >= lines.capacity ||
        count >= tokenLines.capacity) {
        ensure_capacity<ConstElemNode*>(items, count + 1);
        ensure_capacity<unsigned char>(kinds, count + 1);
        ensure_capacity<int>(lines, count + 1);
        ensure_capacity<int>(tokenLines, count + 1);
    }
    items[count] = item;
    kinds[count] = kind;
    lines[count] = data_line_number();
    // A plain value is added after the lexer has already read the token behind it, which may stand
    // on a later line. readData sets tokenLine_ to the value's own line for that time; at -1 the
    // current line serves.
    tokenLines[count] = tokenLine_ >= 0 ? tokenLine_ : lines[count];
    ++count;
    if (reportProgress && (kind == DI_TUPLE || kind == DI_SET))
        data_reader_seams().report_item(count, this, item, kind);
}

// Adds the fixed slots from *p up to the next wildcard (a null slot) or the end of the template.
// With n == 0 there is no template and nothing happens. Each cycle adds the same nodes again, so
// several items can point to one node.
void ValueStream::applyTemplate(int n, Block<ConstElemNode*>& slots, int* p, int reportProgress) {
    while (n != 0 && *p < n && slots[*p] != nullptr) {
        addItem(slots[*p], DI_PLAIN, reportProgress);
        ++*p;
    }
}

// A value with the template around it: fixed slots before, the value in the
// next wildcard slot, fixed slots after; a full cycle starts over.
void ValueStream::appendAsValue(ConstElemNode* item, int n, Block<ConstElemNode*>& slots, int* p, int rp) {
    // With the template <1 * 3> and the value 7, this adds 1, then 7, then 3, while *p goes 0, 1,
    // 2, 3 and back to 0. Without a template *p just counts on, and the next <> sets it to 0.
    applyTemplate(n, slots, p, rp);
    addItem(item, DI_PLAIN, rp);
    ++*p;
    applyTemplate(n, slots, p, rp);
    if (*p == n) *p = 0;
}

// The last three items are first, marker, last: they give way to the terms
// of the arithmetic sequence they describe, each a plain value with the
// template around it.
void ValueStream::checkRangeFits(long long nTerms, long long bytesPerTerm) {
    // When the memory size cannot be found out, the range is let through.
    platform::SystemMemory mem;
    if (!platform::system_memory(&mem, 0) || mem.total_physical <= 0) return;
    // An address-space limit of the process bounds it as the machine does.
    const long long memory = std::min<long long>(mem.total_physical, mem.total_virtual);
    // Dividing the memory avoids the overflow that nTerms * bytesPerTerm could give. With 16 GiB
    // and 48 bytes per element, up to 357913941 elements pass.
    if (nTerms <= memory / bytesPerTerm) return;
    std::fflush(stdout);
    std::fprintf(stderr, "Block<T>: Out of memory (%s, line %d: a range of %lld elements)\n",
                 *messageSource() ? messageSource() : "data text", data_line_number(), nTerms);
    fatal_exit();
}

// A set holds fewer than INT_MAX elements: a numeric range first .. last
// (unit steps) with more ends the run here, with the data file and line.
void ValueStream::checkRangeCount(int at) {
    // `at` is the index of the first value, with the marker and the last value behind it.
    const Value& f = items[at]->getValue(0);
    const Value& l = items[at + 2]->getValue(0);
    if (f.getType() == VT_TEXT || l.getType() == VT_TEXT) return;
    // Worked out in double, where the difference of two large ends cannot overflow an int. The
    // range 0 .. 2147483645 passes with 2147483646 elements; 1 .. 2147483647 has one more and is
    // refused.
    const double span = std::fabs(static_cast<double>(l) - static_cast<double>(f));
    if (span < static_cast<double>(INT_MAX) - 1) return;
    char text[160];
    std::snprintf(text, sizeof text, "range %.17g .. %.17g has more than %d elements", static_cast<double>(f),
                  static_cast<double>(l), INT_MAX - 1);
    data_input_fault(messageSource(), data_line_number(), text);
}

// For a range that is the whole statement and stays as three items. It is not written out here, so
// its elements are reckoned from the ends: 3 .. 10 has span 7 and so 8 elements. The count check
// comes first and keeps that number within an int.
void ValueStream::checkRangeStatementFits() {
    // first .. last with unit steps; only numbers make a sequence.
    checkRangeCount(0);
    const Value& f = items[0]->getValue(0);
    const Value& l = items[2]->getValue(0);
    if (f.getType() == VT_TEXT || l.getType() == VT_TEXT) return;
    const double span = std::fabs(static_cast<double>(l) - static_cast<double>(f));
    checkRangeFits(static_cast<long long>(span) + 1, kMinBytesPerElement);
}

void ValueStream::expandRange(int n, Block<ConstElemNode*>& slots, int* p, int rp) {
    checkRangeCount(count - 3);
    // The sequence is built while the three items are still in place; then count drops by 3 and
    // the terms are written over them. For 1 .. 4 behind two other items, count goes from 5 to 2
    // and then to 6. Terms are copied because seq ends with this method.
    ConstSetNodeSequence seq(count - 3, *this);
    count -= 3;
    const int nTerms = seq.getnElem();
    checkRangeFits(nTerms, kMinBytesPerExpandedTerm);
    for (int i = 0; i < nTerms; ++i) appendAsValue(new ConstElemNodeGeneral(*seq.getElem(i)), n, slots, p, rp);
}

// Returns -1 when the input ends before a head, 0 when it ends before any data, and otherwise the
// token that closed the statement, DT_SEMICOLON or DT_END. Each turn of the loop starts with t
// already read, so a case that has looked ahead continues with its own next token.
int ValueStream::readData(int reportProgress, int readHead) {
    int t;
    if (readHead) {
        t = data_lex();
        if (t == DT_END) return -1;
        name = cut_name(data_lex_text());
        refuse_byte_order_mark(name, *messageSource() ? messageSource() : "argumentString");
        if (data_lex() != DT_EQUAL) {
            int ln = data_line_number();
            if (message4(122, *messageSource() ? messageSource() : "argumentString", &ln, name.c_str()))
                MsgStream << "readData: = expected.\n";
            fatal_exit();
        }
    }
    inputName_ = messageSource();
    t = data_lex();
    if (t == DT_END) return 0;
    // Tuples share equal components within the statement only.
    tupleComponents_.reset();
    // Clears the memo on each way out of the loop. The memo holds plain pointers and deletes no
    // nodes, so the tuples keep theirs.
    struct DropComponents {
        std::unique_ptr<TupleComponents>& memo;
        ~DropComponents() { memo.reset(); }
    } dropComponents{tupleComponents_};

    // n is the number of template slots (0 for no template), p the next slot to use, and w tells
    // whether the last <> held a star.
    int n = 0, p = 0, w = 0;
    Block<ConstElemNode*> slots;
    bool prevRange = false;
    bool setRead = false;
    DataReaderSeams& seams = data_reader_seams();

    while (t != DT_END) {
        if (t == DT_RANGE && prevRange) syntaxError(132, "Read: Syntax Error.\n");
        prevRange = t == DT_RANGE;
        if (t == DT_RANGLE) p = 0;
        // Only values may follow until the template is complete. After <1 * *> a single 7 leaves p
        // at 2 of 3, and a semicolon there is an error.
        if (t != DT_VALUE && n != 0 && p != 0) syntaxError(133, "wild card in <> and following data mismatch.\n");

        seams.poll_run_control("User Termination(at Data Input)\n", "ユーザによるデータの読み込み停止中",
                               "データの読み込みを再開します");

        switch (t) {
        case DT_SEMICOLON:
            if (count == 0) syntaxError(132, "Read: Syntax Error.\n");
            if (setRead) checkSets();
            fitToCount();
            return DT_SEMICOLON;
        case DT_VALUE: {
            ConstElemNode* v = dataValue();
            // The value and its line are taken before the look-ahead, which replaces the lexer's
            // text and may move to another line.
            tokenLine_ = data_line_number();
            int next = data_lex();
            // Either end of a range is added bare, because template slots between first, marker
            // and last would break up the three items that expandRange expects at the end of the
            // list.
            if (next == DT_RANGE || (count > 0 && kinds[count - 1] == DI_RANGE))
                addItem(v, DI_PLAIN, reportProgress);
            else
                appendAsValue(v, n, slots, &p, reportProgress);
            // The value just added closed a range. A lone range before a semicolon stays as three
            // items, the form isRange recognises; others are written out at once. That lets ranges
            // chain: 1 .. 3 .. 5 becomes 1 2 3 first, and then the last 3 starts 3 .. 5, giving 1
            // 2 3 4 5.
            if (count >= 3 && kinds[count - 2] == DI_RANGE) {
                bool rangeStatement = next == DT_SEMICOLON && count == 3 && w == 0;
                if (!rangeStatement)
                    expandRange(n, slots, &p, reportProgress);
                else
                    checkRangeStatementFits();
            }
            tokenLine_ = -1;
            t = next;
            continue;
        }
        case DT_RANGE: {
            int next = data_lex();
            // A range needs a plain value on both sides, so a tuple or a set cannot be an end.
            if (next != DT_VALUE || count == 0 || kinds[count - 1] != DI_PLAIN)
                syntaxError(132, "Read: Syntax Error.\n");
            addItem(range_marker(), DI_RANGE, reportProgress);
            t = next;
            continue;
        }
        case DT_LBRACKET: {
            n = 0;  // a tuple ends any template
            ConstElemNodeGeneral* tuple = new ConstElemNodeGeneral();
            int closer = ReadValueInBrace(tuple, &wildcard);
            ConstElemNode* item;
            // [*] has to stay a node with a component list, since isWildcardTuple looks for a null
            // component. The flag is not reset between tuples, so one-component tuples after a
            // star are kept this way too.
            if (wildcard && tuple->n == 1) {
                item = new ConstElemNodeGeneral(*tuple);
                delete tuple;
            } else if (tuple->n == 1) {
                item = tuple->simplify();
                // A shared component is no item of its own: a node of the same value.
                if (firstComponentShared_) item = new ConstElemNodeValue(item->getValue(0));
                delete tuple;
            } else {
                item = tuple;
            }
            addItem(item, DI_TUPLE, reportProgress);
            // The end of input is passed on to the loop instead of asking the lexer for another
            // token.
            if (closer == DT_END) {
                t = DT_END;
                continue;
            }
            break;
        }
        case DT_LBRACE: {
            setRead = true;
            ConstElemNodeGeneral* set = new ConstElemNodeGeneral();
            int closer = ReadValueInMiddleBrace(set);
            ConstElemNode* item = set;
            // A set of one element is replaced by that element, but its kind stays DI_SET, so
            // checkSets still counts it as a dimension.
            if (set->n == 1) {
                item = set->simplify();
                delete set;
            }
            addItem(item, DI_SET, reportProgress);
            if (closer == DT_END) {
                t = DT_END;
                continue;
            }
            break;
        }
        case DT_LANGLE: {
            int closer = ReadValueInAngularBrace(&n, slots, &w);
            p = 0;
            // Without a star there is nothing to fill in: <1 2 3> is just three plain items, and n
            // goes back to 0 so that later values are not wrapped.
            if (!w) {
                for (int i = 0; i < n; ++i) addItem(slots[i], DI_PLAIN, reportProgress);
                n = 0;
            }
            if (closer == DT_END) {
                t = DT_END;
                continue;
            }
            break;
        }
        case DT_RBRACKET:
        case DT_RANGLE:
        case DT_RBRACE:
            break;  // a stray closer is passed over
        default:
            syntaxError(123, "Read: Syntax Error.\n");
        }
        t = data_lex();
    }
    if (setRead) checkSets();
    fitToCount();
    return DT_END;
}

void ValueStream::fitToCount() {
    // The arrays grew by doubling; the statement is complete, so the unused
    // tail goes back to the allocator for the phases that follow.
    items.resize(count);
    kinds.resize(count);
    lines.resize(count);
    tokenLines.resize(count);
}

// A statement of sets is a table: the leading sets label its dimensions and
// exactly the product of their sizes values follow.
void ValueStream::checkSets() {
    // Sets of 2 and 3 elements ask for exactly 6 items behind them. A set that comes after other
    // items is refused before the number is compared.
    int k = 0;
    long product = 1;
    bool any = false;
    while (k < count && kinds[k] == DI_SET) {
        product *= items[k]->getDim();
        ++k;
        any = true;
    }
    for (int i = k; i < count; ++i) {
        if (kinds[i] == DI_SET) {
            int ln = data_line_number();
            if (message4(202, messageSource(), &ln, name.c_str()))
                MsgStream << "{...} が不正な場所に現れています．\n";
            fatal_exit();
        }
    }
    if (!any) return;
    if (count - k != product) {
        int need = static_cast<int>(product), have = count - k;
        if (message4(203, &need, &have, name.c_str()))
            MsgStream << "{...}..{...} にひきつづくデータ個数が足りません．\n";
        fatal_exit();
    }
}

int ValueStream::ReadValueInBrace(ConstElemNodeGeneral* tuple, int* wildcardFlag) {
    firstComponentShared_ = false;
    for (;;) {
        int t = data_lex();
        switch (t) {
        case DT_VALUE: {
            bool shared;
            // Taken before the append, which raises tuple->n.
            const int d = tuple->n;
            tuple->append(tupleComponent(d, &shared));
            if (d == 0) firstComponentShared_ = shared;
            break;
        }
        case DT_STAR:
            // A null component stands for the star until fillWildcard puts a value in its place.
            tuple->append(nullptr);
            *wildcardFlag = 1;
            break;
        case DT_RBRACKET:
        case DT_END:
            // Must run before the caller simplifies or deletes the tuple, as it reads the first
            // component from it.
            if (tupleComponents_) tupleComponents_->tupleDone(*tuple);
            return t;
        default:
            syntaxError(135, "ReadValueInBrace: Syntax Error\n");
        }
    }
}

// Elements are appended in the order read, without a test for duplicates, and {} gives a set of
// none. A star is an error here. The closing token is returned so that readData can tell the end
// of input from a closed set.
int ValueStream::ReadValueInMiddleBrace(ConstElemNodeGeneral* set) {
    for (;;) {
        int t = data_lex();
        switch (t) {
        case DT_VALUE:
            set->append(dataValue());
            break;
        case DT_RBRACE:
        case DT_END:
            return t;
        default:
            syntaxError(135, "ReadValueInMiddleBrace: Syntax Error\n");
        }
    }
}

// A new template overwrites the slots of the one before, and nSlots says how many count. A null
// slot is a star, which applyTemplate stops at.
int ValueStream::ReadValueInAngularBrace(int* nSlots, Block<ConstElemNode*>& slots, int* wildcardFlag) {
    *nSlots = 0;
    *wildcardFlag = 0;
    for (;;) {
        int t = data_lex();
        switch (t) {
        case DT_VALUE:
            ensure_capacity<ConstElemNode*>(slots, *nSlots + 1);
            slots[(*nSlots)++] = dataValue();
            break;
        case DT_STAR:
            ensure_capacity<ConstElemNode*>(slots, *nSlots + 1);
            slots[(*nSlots)++] = nullptr;
            *wildcardFlag = 1;
            break;
        case DT_RANGLE:
        case DT_END:
            return t;
        default:
            syntaxError(136, "ReadValueInAngularBrace: Syntax Error\n");
        }
    }
}

int ValueStream::isRange() const {
    return count == 3 && kinds[0] == DI_PLAIN && kinds[1] == DI_RANGE && kinds[2] == DI_PLAIN;
}

// Null for a table, an empty statement, an item of several components or a number. The text
// belongs to the item's value and is not copied.
const char* ValueStream::firstItemText() const {
    if (count == 0 || table || !items[0]) return nullptr;
    const ConstElemNode* e = items[0];
    if (e->getDim() != 1) return nullptr;
    const Value& v = e->getValue(0);
    return v.getType() == VT_TEXT ? v.textValue() : nullptr;
}

int ValueStream::isWildcardTuple(int i) const {
    if (i < 0 || i >= count || kinds[i] != DI_TUPLE || !items[i]) return 0;
    ConstElemNode* e = items[i];
    for (int d = 0; d < e->getDim(); ++d)
        if (e->getComponent(d) == nullptr) return 1;
    return 0;
}

// Makes one tuple from the pattern at t, taking a value from *pos on for each star. The tuple goes
// into the place of the first value used and the other places become null: [a,*,*] with 1 2 gives
// [a,1,2] and a null. The pattern itself is not changed, so it can be filled again.
void ValueStream::fillWildcard(int t, int* pos) {
    ConstElemNode* pattern = items[t];
    ConstElemNodeGeneral* tuple = new ConstElemNodeGeneral();
    int firstConsumed = -1;
    for (int d = 0; d < pattern->getDim(); ++d) {
        ConstElemNode* c = pattern->getComponent(d);
        if (c) {
            tuple->append(c);
            continue;
        }
        if (*pos >= count || !items[*pos] || kinds[*pos] != DI_PLAIN) {
            // Past the end of the list there is no item to take a line from, so the line where the
            // data began is given.
            int ln = *pos < count ? lines[*pos] : line;
            if (message4(138, messageSource(), &ln, name.c_str()))
                MsgStream << "wild card in [] and" << " following data mismatch" << "(Value expected).\n";
            fatal_exit();
        }
        tuple->appendComponents(*items[*pos]);
        if (firstConsumed < 0) firstConsumed = *pos;
        items[*pos] = nullptr;
        ++*pos;
    }
    ConstElemNode* done = tuple;
    // [*] with 5 gives plain 5 as the node, though the item is still marked DI_TUPLE.
    if (tuple->n == 1) {
        done = tuple->simplify();
        delete tuple;
    }
    if (firstConsumed >= 0) {
        items[firstConsumed] = done;
        kinds[firstConsumed] = DI_TUPLE;
    }
}

// nExtra is how many plain values follow each filled tuple and stay as items. With nExtra 1, [a,*]
// x 1 y 2 becomes [a,x] 1 [a,y] 2: the first turn uses items 1 and 2, the second 3 and 4, and then
// the pattern goes.
void ValueStream::checkWildcards(int nExtra) {
    if (!wildcard) return;
    int i = 0;
    while (i < count) {
        if (!isWildcardTuple(i)) {
            ++i;
            continue;
        }
        int pos = i + 1;
        // The pattern is used again until the next tuple or the end of the list. It holds at least
        // one star, so each turn moves pos forward and the loop ends.
        do {
            fillWildcard(i, &pos);
            for (int k = 0; k < nExtra; ++k) {
                int at = pos + k;
                if (at >= count || !items[at] || kinds[at] != DI_PLAIN) {
                    int ln = at < count ? lines[at] : line;
                    if (message4(137, messageSource(), &ln, name.c_str()))
                        MsgStream << "Wild card in [] and " << " following data mismatch" << "(Value expected).\n";
                    fatal_exit();
                }
            }
            pos += nExtra;
        } while (pos < count && kinds[pos] != DI_TUPLE);
        // Cleared only after the last turn, because fillWildcard reads the pattern from this place
        // each time.
        items[i] = nullptr;
        i = pos;
    }
    removeNullItems();
}

// Closes the gaps in place and keeps the order. k never passes i, so no item is overwritten before
// it has been moved, and the four arrays stay in step.
void ValueStream::removeNullItems() {
    int k = 0;
    for (int i = 0; i < count; ++i) {
        if (!items[i]) continue;
        items[k] = items[i];
        kinds[k] = kinds[i];
        lines[k] = lines[i];
        tokenLines[k] = tokenLines[i];
        ++k;
    }
    count = k;
}

// Writes into the caller's buffer and returns it. A range marker is shown without looking at its
// node, and a null item gives only the brackets of its kind.
char* describe_data_item(const ConstElemNode* item, int kind, int size, char* buf) {
    BoundedText out(buf, size);
    if (kind == DI_RANGE) {
        out << "...";
        return buf;
    }
    if (kind == DI_TUPLE) out << "[";
    if (kind == DI_SET) out << "{";
    if (item) {
        int nd = item->getDim();
        auto component = [&](int d) {
            // A null component is an unfilled wildcard and is shown as it was written.
            const ConstElemNode* c = item->getComponent(d);
            if (!c) {
                out << "*";
                return;
            }
            char text[257];
            c->ContChar(sizeof text, text);
            out << text;
        };
        if (nd <= 20) {
            for (int d = 0; d < nd; ++d) {
                if (d > 0) out << ",";
                component(d);
            }
        } else {
            for (int d = 0; d <= 20; ++d) {
                component(d);
                out << ",";
            }
            out << "...,";
            for (int d = nd - 20; d < nd; ++d) {
                if (d > nd - 20) out << ",";
                component(d);
            }
        }
    }
    if (kind == DI_TUPLE) out << "]";
    if (kind == DI_SET) out << "}";
    return buf;
}
