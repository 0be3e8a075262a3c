// The method dispatcher of one run: the search and scheduling methods are
// called directly; every numerical method goes through preprocessing,
// calculation and output, each in its own work block.
#pragma once

struct MemBlock;

// *status := 10 when the run failed, else 0; *phase and *code: the last
// phase and its internal code. Returns 0.
int wkfrbc(int* status, int* phase, int* code);
void prepbc(int* err);
void mnclbc(int* err);
void outnrsbc(int* code, int* kelvoNumber, float* elapsed, int* err);
void release_linear_solver(int* err);
// The run's final figures into the current record; with `print` (and
// output level 1 or more) its status section on standard output too.
void transfer_final_status(bool print = true);
// Runs the Marvek engine and, when mode is 1 or more, prints the result body. Returns 1.
int marvek_method(int* mode, double* maxtim, double* maxitn);

// The preparation block of the running solve (none outside it).
MemBlock* prep_block();
