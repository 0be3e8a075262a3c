// Plain access functions of the scheduling-problem object for both
// scheduling engines and the solver front-end. They reach the object
// through scheduling_model(), which makes it on first use.
#pragma once

// sched_wants_marvek() itself is the parameter block's (kelvo/kelvo_prm.h); it
// answers through the hook bound here.
extern "C" {
void sched_reset_run_control();
void sched_pause_run_control();
const char* sched_get_save_file();
const char* sched_get_load_file();
// One newly allocated copy of each activity name, in activity order; the
// caller frees every name and the array (sched_free_array_list).
void sched_get_activity_names(char*** out);
int sched_has_tardiness_objective();
// Engine modes of the inner activities (-2: none given); *count
// activities - 2, *out null when empty.
void sched_get_initial_modes(int** out, int* count);
// The inner activities in their initial processing order; *count 0 and
// *out null without one.
void sched_get_initial_order(int** out, int* count);
void sched_free_array(void** array);
void sched_free_array_list(char*** array, int n);
// The hand-back of a schedule, in order: modes, start, end and processing
// times, the result value, the order positions.
void sched_store_schedule(const int* modes, const int* starts, const int* ends, const int* processes, int value,
                          const int* positions);
}
