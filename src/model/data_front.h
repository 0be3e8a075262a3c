// Reading the command line's data sources into the run's data objects.
#pragma once
#include <cstdio>

// A plain data file, opened by the caller.
int read_data_file(FILE* in, const char* name);
// The data text that follows "-data" on the command line.
int read_data_text(const char* text);
// A CSV data file, opened by the caller.
int read_csv_file(FILE* in, const char* name);
