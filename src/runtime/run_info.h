// Run-wide words that messages and writers read: the exit status, the
// source position of the model statement, the run clock, the version and
// the banner.
#pragma once
#include <cstddef>
#include <cstdio>

// The value main returns: 0 at start, 1 once a solve reported an error.
int exit_status_word();
void set_error_status();

// The run clock, on the monotonic clock. elapsed_seconds returns the whole
// seconds since start_clock and stores the exact interval through `out`
// (when not null); it starts the clock first when it was never started.
void start_clock();
int elapsed_seconds(float* out);
int get_elapsed_time(float* out);
bool run_clock_started();
// Back to "not started" (a fresh run in the same process).
void reset_run_clock();

// The model statement being executed: line (-1 before the first) and file
// ("" when none). The file text is not copied.
void set_source_position(int line, const char* file);
int current_source_line();
const char* current_source_file();

// "KELVO 11.1.9".
const char* kelvo_version();

// Writes the text unchanged: on standard output through MsgStream (then
// flushed), on any other stream directly.
void put_message(FILE* stream, const char* text);

// Shared scratch buffer in which banner and report lines are formatted
// before put_message writes them.
constexpr std::size_t kTextBufferSize = 4096;
char* shared_text_buffer();

// The banner line: version and product notice.
void print_banner();
