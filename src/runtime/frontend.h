// The front-end listener slot, front-end mode and the records sent to it.
#pragma once
#include <string>
#include <vector>

// A status record: rows of texts; the first row begins with "ステータス".
using StatusRow = std::vector<std::string>;
using StatusRecord = std::vector<StatusRow>;

// Receives what a graphical front-end follows: name lists, status records
// and the end of the run.
class KelvoAuxOutputListener {
public:
    virtual void writeNameList(int listNo, const char* name, const char* className,
                               const char* description, const char* text) = 0;
    virtual void writeStatus(const StatusRecord& status) = 0;
    virtual void finish(const char* text) = 0;
    virtual ~KelvoAuxOutputListener() = default;
};

// The current listener (none until front-end mode is switched on). The slot
// does not own the listener.
KelvoAuxOutputListener* aux_output_listener();
void set_aux_output_listener(KelvoAuxOutputListener* listener);

// 1 once front-end mode is on.
int front_end_mode();
void set_front_end_mode(int on);

// The result directory of front-end mode ("." until one is given).
const char* result_path();
void set_result_path(const char* path);

// Sends a status record to the listener; dropped when there is none.
void send_status_record(const StatusRecord& record);

// Sends {"ステータス", "モデル記述エラー発生"} and the message: split after
// its last ">" into {prefix, rest after the next character}, or
// {"メッセージ", text} when it has no ">".
void send_error_status(const char* text);

// Sends "Finish" to the listener when one is installed.
void notify_finish();
