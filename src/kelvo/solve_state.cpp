/*
 * Holds the single SolveRunState and the registered solve entry behind small accessors. Both start
 * from constant initial values, so an entry registered by another file's start-up code is not
 * overwritten by later initialisation here.
 */
#include "kelvo/solve_state.h"

namespace {

SolveRunState g_state;

}  // namespace

SolveRunState& solve_run_state() { return g_state; }

void global_method_selected(int* flag) { *flag = g_state.globalFlag ? 1 : 0; }
int global_method_latch() { return g_state.globalLatch; }
// Stores any non-zero argument as 1 and leaves globalFlag alone.
void set_global_method_latch(int on) { g_state.globalLatch = on ? 1 : 0; }
int range_subsolve_flag() { return g_state.rangeSubsolve; }
int range_analysis_variable() { return g_state.rangeVariable; }
int range_run_flag() { return g_state.rangeRun; }
void set_range_analysis_variable(int i) { g_state.rangeVariable = i; }

namespace {

LibrarySolveEntry g_entry = nullptr;

}  // namespace

void set_library_solve_entry(LibrarySolveEntry f) { g_entry = f; }
LibrarySolveEntry library_solve_entry() { return g_entry; }
