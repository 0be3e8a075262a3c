// The run-wide state of the solve in progress that the preprocessing and the
// methods read: whether the method `global` runs, and the range analysis'
// sub-solves. The solve front end sets it.
#pragma once

struct SolveRunState {
    int rangeSubsolve = 0;   // 1 during a sub-solve of the range analysis
    int globalFlag = 0;      // 1 while the solve runs the method `global`
    int globalLatch = 0;     // the same, released when that solve ends
    int rangeVariable = -1;  // variable under range analysis, -1 none
    int rangeRun = 0;        // 1 through a range run: its main solve and sub-solves
};
SolveRunState& solve_run_state();

// *flag := 1 while the solve runs the method `global`, else 0.
void global_method_selected(int* flag);
// 1 while a solve runs the method `global` (released when that solve ends).
int global_method_latch();
// Sets or releases the latch (the global solve; tests).
void set_global_method_latch(int on);
int range_subsolve_flag();
int range_analysis_variable();
// 1 through a range run, main solve included: its problems keep the rows
// that hold a parameter, so that every sub-solve has the main solve's shape.
int range_run_flag();
// Sets the variable under range analysis (tests; -1 none).
void set_range_analysis_variable(int i);

class System;
class kelvoResult;
struct kelvoPrm;

// The library's solve front end, through which the model's solve driver
// hands over one solve. The front end registers it when the program starts;
// none before that.
using LibrarySolveEntry = kelvoResult* (*)(kelvoPrm* prm, System* sys);
void set_library_solve_entry(LibrarySolveEntry f);
LibrarySolveEntry library_solve_entry();
