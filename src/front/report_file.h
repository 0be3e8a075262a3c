// The report file "<base>.rep" on unit 22, open during a verbose or debug solve.
#pragma once

// Opens it when the output mode is 2 or more; when it cannot be opened the
// run goes on in normal mode. False, with the message printed, when a pipe,
// device or directory stands in its place: writing it would replace that.
bool open_report_file(const char* base);
// Closes it and prints its name.
void close_report_file();
