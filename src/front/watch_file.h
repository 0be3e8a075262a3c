// The watch file: an optional comma-separated trace of an interior-point
// solve, a header with the model's variable and function names and one
// line per iteration with the iterate and the model's own function values
// there. Nothing in the program sets its name, so it stays dormant unless
// set_watch_file_name is called.
#pragma once

// The name of the watch file; null or "" clears it.
void set_watch_file_name(const char* name);
const char* watch_file_name();

// Opens the file and writes the header (when a name is set); an unopenable
// file is message 360 and the fatal exit.
void exwbgn();
// One iteration line for the iterate x[0..*n-1] (when the file is open);
// the model's variable values are left as they were. *n above the model's
// variable count is an internal error (fatal exit).
void exwtds(const int* iteration, const int* n, const double* x);
// Closes the file (when open).
void exwend();
