/*
 * Holds the process-wide listener, mode flag and result path, and passes records on to the
 * listener. send_error_status builds a two-row record from a message and goes through
 * send_status_record, so it too does nothing visible without a listener.
 */
#include "runtime/frontend.h"

#include <cstring>

namespace {
KelvoAuxOutputListener* g_listener = nullptr;
int g_front_end_mode = 0;

// Built on first use, so a call during static initialisation finds it ready.
std::string& result_path_text() {
    static std::string path = ".";
    return path;
}

// Length of the UTF-8 character that starts with byte c (1 for a stray byte).
std::size_t utf8_char_length(unsigned char c) {
    if (c >= 0xF0 && c <= 0xF7) return 4;
    if (c >= 0xE0) return 3;
    if (c >= 0xC0) return 2;
    return 1;
}
}  // namespace

KelvoAuxOutputListener* aux_output_listener() { return g_listener; }
void set_aux_output_listener(KelvoAuxOutputListener* listener) { g_listener = listener; }

int front_end_mode() { return g_front_end_mode; }
void set_front_end_mode(int on) { g_front_end_mode = on ? 1 : 0; }

// The pointer may dangle after the next set_result_path.
const char* result_path() { return result_path_text().c_str(); }
void set_result_path(const char* path) { result_path_text() = path ? path : "."; }

void send_status_record(const StatusRecord& record) {
    if (g_listener) g_listener->writeStatus(record);
}

void send_error_status(const char* text) {
    std::string copy = text ? text : "";
    StatusRecord record{{"ステータス", "モデル記述エラー発生"}};
    // "<a> b" has its last ">" at 2, so the row becomes "<a>" and "b".
    std::size_t gt = copy.rfind('>');
    if (gt == std::string::npos) {
        record.push_back({"メッセージ", copy});
    } else {
        // Skip the one character after the ">" (the blank after a tag).
        std::size_t rest = gt + 1;
        if (rest < copy.size()) rest += utf8_char_length(static_cast<unsigned char>(copy[rest]));
        // A character cut short at the end would put rest past the size, where substr throws.
        if (rest > copy.size()) rest = copy.size();
        record.push_back({copy.substr(0, gt + 1), copy.substr(rest)});
    }
    send_status_record(record);
}

void notify_finish() {
    if (g_listener) g_listener->finish("Finish");
}
