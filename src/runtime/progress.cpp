/*
 * Turns reading and expansion progress into status records for the front-end. During reading, the
 * indicator passes the item count to its schedule, which decides whether to describe the item,
 * joins the description to the file-wide prefix and keeps the result as the last progress text.
 * Expansion reports bypass the schedule: they fill the shared expansion item first, then build and
 * send its text within a fixed byte limit.
 */
#include "runtime/progress.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "runtime/dfo_mode.h"
#include "runtime/frontend.h"
#include "runtime/msg.h"
#include "runtime/names.h"

namespace {

ProgressIndicator* g_indicator = nullptr;
int g_expansion_output = 0;

// These limits count bytes without the terminating NUL, hence the + 1 in the array sizes.
constexpr std::size_t kPrefixMax = 255;
constexpr std::size_t kDescriptionMax = 255;
constexpr std::size_t kProgressTextMax = 511;
constexpr std::size_t kItemTextMax = 1023;

// Kept outside the indicator, so the prefix survives a schedule reset and a newly created
// indicator.
char g_reading_prefix[kPrefixMax + 1] = {};
char g_progress_text[kProgressTextMax + 1] = {};

// Appends at most what fits in `max` bytes in all, cut at a character boundary.
void append_bounded(std::string& out, const char* s, std::size_t max) {
    if (!s || out.size() >= max) return;
    out.append(s, utf8_prefix_len(s, std::strlen(s), max - out.size()));
}

// dst needs max + 1 bytes; a null s leaves it an empty string.
void copy_bounded(char* dst, const char* s, std::size_t max) {
    std::size_t n = s ? utf8_prefix_len(s, std::strlen(s), max) : 0;
    if (n) std::memcpy(dst, s, n);
    dst[n] = '\0';
}

void send_reading_record(const char* text) {
    send_status_record(StatusRecord{{"ステータス", "データ読み込み中"}, {"", text}});
}

}  // namespace

void send_status_title(const char* title) { send_status_record(StatusRecord{{"ステータス", title ? title : ""}}); }

void ProgressSchedule::update(int count, ItemDescriber describe, const void* reader, const void* item, int kind) {
    // Counting singly, 31 is silent, 100 to 1000 report by hundreds, and 10000 comes next. A jump
    // needs two calls to reach phase 3: 5000 in phase 1 sets interval 100 and is reported, and
    // only the next call sets 10000.
    if (phase == 1) {
        if (count > 30) {
            phase = 2;
            reportInterval = 100;
        }
    } else if (phase == 2) {
        if (count > 1000) {
            phase = 3;
            reportInterval = 10000;
        }
    }
    if (count % reportInterval != 0) return;
    char description[kDescriptionMax + 1] = {};
    if (describe) describe(reader, item, kind, description, static_cast<int>(sizeof description));
    std::string text;
    // Prefix and description hold at most 255 bytes each, so their 510 fit in 511 uncut.
    append_bounded(text, g_reading_prefix, kProgressTextMax);
    append_bounded(text, description, kProgressTextMax);
    copy_bounded(g_progress_text, text.c_str(), kProgressTextMax);
    send_reading_record(g_progress_text);
}

ProgressIndicator::ProgressIndicator() : mode(1), marks(new ProgressMarks()), schedule(new ProgressSchedule()) {}

ProgressIndicator::~ProgressIndicator() {
    delete marks;
    delete schedule;
}

void ProgressIndicator::setTotal(int count, const char*) {
    if (!marks) return;
    marks->total = count;
    // The floor of 1 keeps this interval from becoming 0 for small totals. A total of 100 gives 20
    // and 2; below 50 the fine interval is 0.
    marks->markInterval = count < 5 ? 1 : count / 5;
    marks->fineInterval = marks->markInterval / 10;
    marks->markChar = '.';
}

void ProgressIndicator::reportReading(const char* text) {
    if (!schedule) return;
    copy_bounded(g_reading_prefix, text, kPrefixMax);
    send_reading_record(g_reading_prefix);
}

void ProgressIndicator::step(int count, ItemDescriber describe, const void* reader, const void* it, int kind) {
    if (schedule) schedule->update(count, describe, reader, it, kind);
}

void ProgressIndicator::resetSchedule(int) {
    if (schedule) schedule->reset();
}

ProgressIndicator* progress_indicator() { return g_indicator; }

void create_progress_indicator() {
    // A pointer fetched earlier from progress_indicator() is invalid after this.
    delete g_indicator;
    g_indicator = new ProgressIndicator();
}

void delete_progress_indicator() {
    delete g_indicator;
    g_indicator = nullptr;
}

const char* reading_progress_text() { return g_progress_text; }

int expansion_output() { return g_expansion_output; }
void set_expansion_output(int on) { g_expansion_output = on; }

void report_expansion_progress(int itemCount, int itemIndex, const char* name, int line, int isObjective,
                               const char* file) {
    if (dfo_mode_enabled()) return;
    ExpansionItem& item = expansion_item();
    item.itemCount = itemCount;
    item.currentItem = itemIndex;
    item.itemName = name;
    item.itemLine = line;
    item.itemIsObjective = isObjective;
    item.itemFile = file;
    const bool finished = itemIndex == itemCount;
    if (finished) item.currentItem = -1;

    std::string text;
    if (!finished) {
        const bool japanese = message_language() == MessageLanguage::Japanese;
        const char* label = isObjective ? (japanese ? " 目的関数 " : " objective  ")
                                        : (japanese ? " 制約式   " : " constraint ");
        char numbers[64];
        // The index is 0-based but shown from 1: index 2 of 5 prints (3/5, and the last append
        // closes the bracket.
        std::snprintf(numbers, sizeof numbers, "(%d/%d", itemIndex + 1, itemCount);
        append_bounded(text, label, kItemTextMax);
        append_bounded(text, numbers, kItemTextMax);
        // A negative line drops the file name as well as the number.
        if (line >= 0) {
            char where[32];
            std::snprintf(where, sizeof where, ":%d", line);
            append_bounded(text, " ", kItemTextMax);
            append_bounded(text, file ? file : "", kItemTextMax);
            append_bounded(text, where, kItemTextMax);
        }
        if (name && name[0] != '\0') {
            append_bounded(text, " name=\"", kItemTextMax);
            append_bounded(text, name, kItemTextMax);
            append_bounded(text, "\"", kItemTextMax);
        }
        append_bounded(text, ")", kItemTextMax);
    }
    // The suffix is added after the cut, so it is sent even when the item text is full.
    send_status_record(StatusRecord{{"ステータス", finished ? std::string("式展開終了") : text + " 展開中"}});

    // The end report stored -1 above, so it writes nothing here.
    if (g_expansion_output && item.currentItem >= 0) {
        MsgStream << (message_language() == MessageLanguage::Japanese ? "展開中" : "Expanding") << text.c_str()
                  << "\n";
        std::fflush(stdout);
    }
}
