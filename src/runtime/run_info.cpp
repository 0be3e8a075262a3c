/*
 * Holds run-wide values in file-level variables: exit status, run clock, source position and a
 * scratch buffer for text. The clock starts explicitly or on the first elapsed query, and a reset
 * only clears the started flag. The banner is formatted in the scratch buffer and passed to
 * put_message, which picks the output path by stream.
 */
#include "runtime/run_info.h"

#include <cmath>
#include <cstdio>

#include "platform/platform.h"
#include "runtime/msg.h"

namespace {
int g_exit_status = 0;
bool g_clock_started = false;
double g_clock_start = 0.0;  // monotonic seconds
int g_source_line = -1;
const char* g_source_file = nullptr;
char g_text_buffer[kTextBufferSize];
}  // namespace

int exit_status_word() { return g_exit_status; }
void set_error_status() { g_exit_status = 1; }

void start_clock() {
    g_clock_start = platform::monotonic_seconds();
    g_clock_started = true;
}

int elapsed_seconds(float* out) {
    // A first call without start_clock therefore yields an interval close to 0.
    if (!g_clock_started) start_clock();
    double elapsed = platform::monotonic_seconds() - g_clock_start;
    if (elapsed < 0.0) elapsed = 0.0;
    if (out) *out = static_cast<float>(elapsed);
    // An interval of 2.9 s returns 2, while out receives about 2.9.
    return static_cast<int>(std::floor(elapsed));
}

int get_elapsed_time(float* out) { return elapsed_seconds(out); }
bool run_clock_started() { return g_clock_started; }
void reset_run_clock() { g_clock_started = false; }

void set_source_position(int line, const char* file) {
    g_source_line = line;
    g_source_file = file;
}
int current_source_line() { return g_source_line; }
const char* current_source_file() { return g_source_file ? g_source_file : ""; }

const char* kelvo_version() { return "KELVO 11.1.9"; }

void put_message(FILE* stream, const char* text) {
    if (!text) return;
    if (stream == stdout) {
        MsgStream << text;
        std::fflush(stdout);
    } else {
        std::fputs(text, stream);
    }
}

char* shared_text_buffer() { return g_text_buffer; }

void print_banner() {
    // Overwrites whatever the shared buffer held. This part has no newline; the second one ends
    // the line.
    std::snprintf(g_text_buffer, kTextBufferSize, "%s", kelvo_version());
    put_message(stdout, g_text_buffer);
    std::snprintf(g_text_buffer, kTextBufferSize, "%s", " - optimisation library of the tarnel2 program\n");
    put_message(stdout, g_text_buffer);
}
