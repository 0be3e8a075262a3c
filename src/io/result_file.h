// The result file: one numbered section per solve of the run, each with the
// banner, the problem block, the status block and the tables of a record.
#pragma once
#include <string>
#include <cstdio>

class kelvoResult;

// Writes one section for the record into "<base>.sol" ("solfile.txt" under
// the result directory in front-end mode). "_NULL_" writes nothing. The first
// successful open of the run creates the file, later ones append.
// Whether the directory the result file of `base` goes to exists and takes
// new files; otherwise false with that directory and the system's reason.
bool result_location_ok(const char* base, std::string* where, std::string* reason);

void write_solution_file(kelvoResult* r, const char* base);

// In front-end mode the result directory, "/" and the name; otherwise the
// name. Valid until the next call.
const char* result_path_name(const char* name);

// The numbered banner (and, for the first one, the code and data-file lines).
void write_result_banner(FILE* f);

// A base name the run may write to: not empty, a last path component that
// is neither "." nor "..", and bounded lengths.
bool result_base_name_ok(const char* base);

// The solver output level copied at the start of a solve.
int get_output_level();
void set_output_level(int level);

// "CLASS": the model is compiled into the program.
const char* system_code_file_name();
// The module being solved, or "solver".
const char* current_problem_name();

// Method name of the problem block; null for a code outside the table.
const char* result_method_name(int algorithm);

// Run-wide state, back to its start (run teardown and tests).
void result_file_reset();

// Line writers of the blocks: "%-25s %35s", "%-10s %50s", "%-35s %25d",
// "%-35s %25.10g" and "%-35s %25.2f", each through put_message.
void result_line_text(FILE* f, const char* label, const char* value);
void result_line_error(FILE* f, const char* label, const char* value);
void result_line_int(FILE* f, const char* label, int value);
void result_line_double(FILE* f, const char* label, double value);
// The same line with a value whose "%25.10g" text would not read back as
// the same double printed with the fewest significant digits that do.
void result_line_double_exact(FILE* f, const char* label, double value);
// value in the printf format fmt (one double conversion) when that text
// reads back as the same double; else "%*.*g" with the given width and the
// fewest significant digits (at most 17) that read back.
std::string result_number_text(const char* fmt, int width, double value);
// An integral value below 2^63 in magnitude with all its digits; any
// other value as result_number_text("%g", 0, value).
std::string result_integer_text(double value);
void result_line_seconds(FILE* f, const char* label, double value);
