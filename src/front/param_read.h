// Parameter reading at the start of every solve: defaults, the model's
// parameter block, the parameter file and the parameter text, then the
// problem's size and objective sense.
#pragma once

struct kelvoPrm;

constexpr int kPrmSections = 22;

// The keyword table of the parameter file: section entries and, for the
// parm sections, their item rows (blank for the others).
void prmKeywordTable(const char* const** sections, const char* const** items);

// 1 on success, 0 on failure (after its message). The three pointers may be null.
int read_parameters(kelvoPrm* prm, const int* nVariables, const int* nFunctions, const int* maximise);

enum ParameterSourceMode { kParameterFile = 1, kParameterMemory = 2 };

// Reads the file named by the name buffer, or the memory text. 0 good,
// 10 nothing but comments, 20 a syntax error, 30 the file cannot be opened.
int read_parameter_source(int mode);

// The block most recently handed to read_parameters.
kelvoPrm* library_prm();
