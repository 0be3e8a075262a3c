// Solve summaries: the problem and status blocks on standard output, and
// the front-end's list of label and value pairs, rebuilt at every progress
// event and at the end of a solve and handed to the listener.
#pragma once
#include "runtime/frontend.h"

// The list holds at most this many items; later ones are dropped.
constexpr int kSummaryItemLimit = 255;

// Problem block / status block of the current record on standard output;
// nothing without a record. Return 0.
int print_result_header_to_stdout();
int print_result_body_to_stdout();

// Appends (label, value) while the list has room.
void add_summary_item(const char* label, const char* value);
// Appends a message split after its last ">" into tag and text (the one
// character after the ">" dropped); without ">" as ("メッセージ", message).
void add_message_item(const char* message);
// In front-end mode: "PATH" with the result directory and
// "PROBLEM_NAME(TITLE)" with the name of the problem being solved.
void add_path_summary_items();

// The list being built (read by tests and the hand-over).
const StatusRecord& summary_list();
void clear_summary_list();

// Binds the solve's summary and result-body seams to the functions above.
void bind_summary_hooks();
