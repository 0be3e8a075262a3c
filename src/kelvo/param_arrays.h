// The library's parameter arrays, machine constants, the name buffer, the
// global optimiser's settings and the parameter text held in memory.
#pragma once

// Array sizes. Position k of an array is element k-1.
constexpr int kIntaryLen = 118;
constexpr int kDblaryLen = 126;
constexpr int kRelaryLen = 126;
constexpr int kChraryCells = 20;
constexpr int kChrCellLen = 50;
constexpr int kNameBufferLen = 512;

extern int intary[kIntaryLen];
extern double dblary[kDblaryLen];
extern float relary[kRelaryLen];
extern char chrary[kChraryCells][kChrCellLen];  // blank-padded, no terminator

// Machine constants of the numerical routines.
extern double machine_precision;  // relative machine precision
extern double machine_tiny;       // smallest normalised double
extern double machine_epsfs;      // 100 x sqrt(machine precision)
void set_machine_constants(const double* eps, const double* tiny, const double* epsfs);

// Gives the arrays their per-solve defaults; other positions keep their values.
void set_parameter_defaults();

// The 512-character blank-padded name buffer.
extern char name_buffer[kNameBufferLen];
// Fills the name buffer with the first `*len` bytes of `text` (clamped to the
// buffer and cut at a character boundary), blank-padded; `*len` 0 blanks it.
void set_name_buffer(const int* len, const char* text);
// chrary(k) := the first 50 characters of the name buffer (cut at a
// character boundary, blank-padded).
void store_chr_param(const int* k);
// Makes chrary(k) the progress text; 0, or 1 for a cell out of range.
int get_chr_param(const int* k);

// Settings of the global optimiser, in their order.
struct GlobalOptSettings {
    int glsmeth, glspsl, glsdmin, gftmod, gremake, gelmod, ghesmod, gsqrt, ipmdepth;
    double gfttol, gradius, gdvcrit, glstmax, glsrmax, gls1rmax;
};
extern GlobalOptSettings global_opt_settings;
// Copies the settings from the arrays (first elements = position 1);
// `ipmdepth` -1 becomes -666.
void set_global_settings(const int* intary, const double* dblary);

// The parameter text held in memory: one int cell per byte, then a 0 cell.
// Stores `text` as given; it stays in place for later solves until replaced.
void read_parameter_text(const char* text);
// Whether a parameter text has been placed.
bool parameter_text_placed();
// Reads the next record of the memory text into record[0..len-1]: at most
// len-1 bytes up to a newline or the end, the rest blank. *eof := 1 (and a
// blank record) once the text is exhausted.
void read_memory_line(char* record, int* eof, int len);
void rewind_memory_text();

// Clears the arrays, the name buffer, the machine constants, the settings
// record and the memory text.
void reset_parameter_arrays();

// Resets the block, the arrays, the memory text and the progress text to the
// state at program start (runtime start-up and tests).
void reset_parameter_state();
