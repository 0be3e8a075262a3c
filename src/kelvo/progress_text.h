// The run-wide progress text: one solver text that the progress display and
// the result hand-over read.
#pragma once

// Replaces the progress text by the first `*length` bytes of `text` (fewer
// when a NUL comes first). Whitespace bytes below 128 become blanks and
// trailing whitespace is cut; bytes of 128 and above are kept as they are.
void set_progress_text(const int* length, const char* text);

// The current progress text; an empty text before the first call.
const char* progress_text();

// Drops the progress text (runtime start-up and tests).
void clear_progress_text();
