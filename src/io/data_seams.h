// Where the data readers meet parts of the program that live elsewhere: the
// progress indicator, the status titles for the front-end and the
// run-control poll. The program's defaults are set here; the owners of
// those parts install theirs, and tests put recording doubles in place.
#pragma once

class ConstElemNode;
class ValueStream;

struct DataReaderSeams {
    // Progress indicator: the data name being read.
    void (*report_reading)(const char* name);
    // Progress indicator: a tuple or set item was added (count of items).
    void (*report_item)(int count, const ValueStream* stream, const ConstElemNode* item, int kind);
    // Progress indicator: back to the initial reporting schedule.
    void (*reset_schedule)();
    // Sends the status record {"ステータス", title} to the front-end.
    void (*send_status_title)(const char* title);
    // The run-control poll while data are read: stop text, paused and
    // resumed titles.
    void (*poll_run_control)(const char* stopText, const char* pausedTitle, const char* resumedTitle);
};

DataReaderSeams& data_reader_seams();
void reset_data_reader_seams();

// The default status-title sender: the record goes to the listener, if any.
void data_send_status_title(const char* title);
