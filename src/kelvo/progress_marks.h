// Progress marks of the simplex and branch-and-bound codes on the console
// line discipline shared with the iteration log: one program-wide column
// counter, lines wrapped at 78 columns (log) and 73 (marks) with a 7-blank
// indent.
#pragma once

// The console column of the current line.
extern int progress_column;

// Counts width columns of the iteration log; 1 when the line wrapped
// (a line end and the 7-blank indent are written).
int itlog_advance(int width);
// The same with the 73-column limit of the progress marks.
int progress_advance(int width);
// One progress mark: kind 1 writes 8 blanks; otherwise ch (a wrap puts a
// blank before it), and after the letter B a line end.
void progress_char(const int* kind, char ch);
