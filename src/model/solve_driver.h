// The solve driver: one solve of the current module, guarded against
// floating-point traps; the module's expansion step; fixing a variable.
#pragma once

class System;
class Variable;
class kelvoResult;
struct kelvoPrm;

// Solves the current module. objectiveIndex >= 0 picks the objective of
// that equation; -1 takes the last objective. The other objective rows are
// free rows during the solve and objective rows again afterwards.
void solve_driver(int objectiveIndex);

// The same preparation, then the problem is written as an MPS file instead
// of being solved (null name: the run's problem name). Returns what the
// writer returns (1 when the file is complete).
int solve_driver_write_mps(int objectiveIndex, const char* problemName);

// Brings the current module's expansion up to date; output 1 lets the
// expansion report its progress (unless the output mode is "silent").
void expand_current_system(int output);

// Expands and refreshes the current module, then fixes the variable there.
void fix_variable(Variable variable);

// The SIGFPE handler of the solve: records the code and returns to the
// driver's recovery point. Does nothing when no solve is guarded.
void fpe_signal_handler(int signal, int code);
// Puts back the SIGFPE handler and the masks found before the solve.
void restore_fpe_handler();

// The trap switch taken from the parameter block at the last solve
// (1 before any solve).
int solve_trap_switch();

// Steps of a solve that tests may replace. Null entries take the module's
// own step (the library's front-end for `front_end`); the two without one
// (`dfo_setup_objective`, `has_activities`) do nothing and answer 0.
struct SolveDriverSeams {
    kelvoResult* (*front_end)(kelvoPrm* prm, System* m) = nullptr;
    // System expansion with its label and incremental flag.
    void (*expand)(System* m, const char* label, int incremental) = nullptr;
    void (*order_variables)(System* m) = nullptr;
    void (*load_start_values)(System* m) = nullptr;
    void (*load_previous_duals)(System* m) = nullptr;
    // Derivative-free mode: finds the objective and the function list.
    void (*dfo_setup_objective)() = nullptr;
    // 1 when the scheduling model has activities (null: 0).
    int (*has_activities)() = nullptr;
};
SolveDriverSeams& solve_driver_seams();
// Empties the seams and takes the trap switch back to 1.
void reset_solve_driver_seams();
