// The table-driven reader of parameter texts: it cuts a text into commands,
// matches them against a keyword table and stores the values it finds in the
// parameter arrays. All working storage is static and of fixed size.
#pragma once

#include <cstdio>

// Where converted values go; every position is checked against its array.
struct ParamTargets {
    int* intary;
    int nInt;
    float* relary;
    int nRel;
    double* dblary;
    int nDbl;
    char* chrary;  // nChr cells of chrLength characters, blank-padded
    int nChr;
    int chrLength;
};

// Reader status values.
enum {
    kReaderGood = 0,
    kReaderNoEndSection = 1,
    kReaderNoBegin = 2,
    kReaderCommandError = 4,
    kReaderNoEnd = 5,
    kReaderEmpty = 6
};

// Reads a whole parameter source: the open file `in`, or the memory text
// (rewound first) when `in` is null. Echoes every command line to standard
// output, reports every problem there, and sets *status.
void zzgpia(int* status, FILE* in, const char* const* sections, const char* const* items,
            int nSections, const char* argumentSeparator, const char* continuationChars,
            char commentChar, const ParamTargets& targets);

// Runs one command against the tables of the reading in progress; the
// command's error code (0 when good).
int zzcdst(const char* command);

// Whether `text` (cut to 80 characters) begins with the whole keyword.
bool keyword_match(const char* keyword, const char* text);

// Converters: 0 when `text` is well formed, else non-zero.
int zzcsit(const char* text, int* value);      // integer
int parse_real(const char* text, double* value);  // real, exponent e/d/E/D

// Clears the reader's trace switches.
void zz_reset_trace();
