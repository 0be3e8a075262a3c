// Timer slots on the run clock, the objective scaling used for display, the
// stop-request poll, the branch-and-bound progress line with its stop rules
// and the process memory report. The numerical routines pass every argument
// by reference.
#pragma once
#include <cstdint>

// Slots 1 .. kTimerSlots; slot 1 is the solve's run timer.
constexpr int kTimerSlots = 16;

// Stores the run clock in the slot; returns 0.
int timer_start(const int* slot);
// *seconds := run clock less the slot's start; returns 0.
int timer_elapsed(const int* slot, float* seconds);
// The run clock in seconds.
float timer_now();

// An internal objective value v shows as v / scale + offset (1 and 0 at start).
// Either argument may be null: only those given are stored.
void set_objective_scaling(const double* scale, const double* offset);
void get_objective_scaling(double* scale, double* offset);
double unscale_for_display(double v);

// The current progress of an interior-point iteration into the result
// record (progress display, and the progress file in front-end mode).
// A null argument counts as 0.
void record_ipm_progress(const int* iter, const double* objective, const double* residual,
                         const double* elapsed, const double* tolerance, const int* flag, const int* code,
                         const int* gradEvals, const int* hessEvals, const int* funcEvals,
                         const int* factorizations, const double* gradTime, const double* hessTime,
                         const double* funcTime, const double* factorTime, const int* eqSize,
                         const int* eqNelem, const int* pivotsA, const int* pivotsB, const int* partialProblems);

// *status := 10 when the solve must end (run-control word 2, or a stop-request
// file found in front-end mode), else 0; returns 0. Looks at the file at
// most every 0.5 seconds.
int check_stop_flag_file(int* status);
// Forgets the last poll (run start-up and tests).
void reset_stop_request_poll();

// One branch-and-bound progress event (see the .cpp for the rules).
void bb_progress(int force, int npiv, double incumbent, double bound, int nprob, int llen);
// Back to the start state of a solve.
void reset_progress();
// *reason := the end reason (-1 running, 1 memory limit, 2 gap reached,
// other a user stop); the run-control word becomes 0. Returns 0.
int get_bb_end_reason(int* reason);
// The search radius of the global optimiser, for the message of a run it
// limited (1e9 until a run sets it).
void set_bb_search_radius(double radius);
double bb_search_radius();
// Sampling integers kept for the branch-and-bound side.
int set_bb_node_sampling(const int* a, const int* b, const int* c);
int get_bb_node_sampling(int* a, int* b, int* c);

// Progress state that the bridges reset and read.
bool bb_progress_started();
void reset_bb_progress_for_problem();

// Available virtual memory, working set and available physical memory in
// bytes; returns the process's page-file usage (anonymous resident plus
// swapped) in bytes. Through the hook when one is bound.
int64_t memory_report(int64_t* availVirtual, int64_t* workingSet, int64_t* availPhysical);
// The same, always from the platform.
int64_t platform_memory_report(int64_t* availVirtual, int64_t* workingSet, int64_t* availPhysical);
