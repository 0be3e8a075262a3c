// The whole life of one run; main() is a thin wrapper over it.
#pragma once
#include <cstdio>

// The steps of a run that other parts of the program provide. The program
// uses the real ones; tests put recording doubles in their place.
struct EntryRoutines {
    int (*read_data_file)(FILE* in, const char* name);
    int (*read_data_text)(const char* text);
    int (*read_csv_file)(FILE* in, const char* name);
    void (*run_model)();
};

// The routines the next run uses (initially the program's own).
EntryRoutines& entry_routines();
// Puts the program's own routines back.
void reset_entry_routines();

int tarnel2_main(int argc, char** argv);
