// Progress reports while a model is read and expanded: status records for
// the front-end, the reading schedule and the item being expanded.
#pragma once

#include "runtime/expansion_item.h"

// Sends the status record {"ステータス", title} to the front-end listener;
// nothing without one.
void send_status_title(const char* title);

// Writes a description of a data item (reader, item and its kind) into buf,
// at most size - 1 bytes and a NUL.
using ItemDescriber = void (*)(const void* reader, const void* item, int kind, char* buf, int size);

// The reading schedule: every count up to 30 is reported, then every 100th
// up to 1000, then every 10000th. The phase moves one step per call at most.
struct ProgressSchedule {
    int phase = 1;
    int reportInterval = 1;

    // One item read (count so far): moves the phase, and when the count is a
    // multiple of the interval sends {"ステータス", "データ読み込み中"},
    // {"", reading prefix + item description}.
    void update(int count, ItemDescriber describe, const void* reader, const void* item, int kind);
    void reset() { *this = ProgressSchedule(); }
};

// Counter record filled by setTotal; no output reads it.
struct ProgressMarks {
    int total = 0;
    int markInterval = 0;
    int fineInterval = 0;
    char markChar = 0;
};

class ProgressIndicator {
public:
    ProgressIndicator();
    ~ProgressIndicator();
    ProgressIndicator(const ProgressIndicator&) = delete;
    ProgressIndicator& operator=(const ProgressIndicator&) = delete;

    int mode = 0;
    ProgressMarks* marks = nullptr;
    ProgressSchedule* schedule = nullptr;
    // itemCount, currentItem, itemName, itemLine, itemIsObjective, itemFile.
    ExpansionItem item;
    // Per equation, from the system expansion: 0 no constant row, 1 one that
    // always holds, 2 one that never can.
    int constantRowFlag = 0;

    void setTotal(int count, const char* name);
    // The reading prefix (at most 255 bytes) becomes the text, and
    // {"ステータス", "データ読み込み中"}, {"", prefix} is sent.
    void reportReading(const char* text);
    void step(int count, ItemDescriber describe, const void* reader, const void* item, int kind);
    // Back to phase 1 (the argument is not used).
    void resetSchedule(int x = 0);
};

// The indicator of the current start-up; null outside one.
ProgressIndicator* progress_indicator();
void create_progress_indicator();
void delete_progress_indicator();

// The progress text of data reading as last sent.
const char* reading_progress_text();

// Before each objective or constraint is expanded (item index 0-based), and
// once at the end with item index = item count. Nothing in derivative-free
// mode. Stores the item in the indicator, sends the status record
// {"ステータス", "<item text> 展開中"} or {"ステータス", "式展開終了"}, and
// with the expansion output on writes "展開中", the item text and "\n".
void report_expansion_progress(int itemCount, int itemIndex, const char* name, int line, int isObjective,
                               const char* file);

// The module's expansion output switch (set by the module and the solve
// driver); 0 at start.
int expansion_output();
void set_expansion_output(int on);
