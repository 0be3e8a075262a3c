// The wrappers through which the scheduling engines obtain a validated
// model's arrays, free them, and report a finished schedule.
#pragma once
#include "model/sched_problem.h"

// Seed word of the scheduling engines: -1 leaves each engine its own seed.
extern int schedRandomSeed;

// Validation for the rcpsp engine (engine 0) or the Marvek engine (1) into
// *out. flag 0 validates at level 1 (every engine call), 1 at level 0.
void sched_build_rcpsp_arrays(int flag, SchedArrays* out);
void sched_build_marvek_arrays(int flag, SchedArrays* out);
void sched_free_rcpsp_arrays(SchedArrays* a);
void sched_free_marvek_arrays(SchedArrays* a);

// The weight recorded for every row of the current module.
std::vector<double> sched_row_weights();

extern "C" {
// The finished schedule into the current result record.
void sched_report_schedule();
}
