// What the solve bridges, the progress line and the final hand-over take
// from modules that arrive later: the run-control word, the branch-and-bound
// settings store, the record's summary and result body, the System's report
// set, the elastic state, the simplex engine's objective unscaling, the
// numerical core's final figures and the memory report. Each is one function
// pointer; null means "not there yet" and gets the fallback noted beside it.
// The owning modules bind their functions here; tests fill them with doubles.
#pragma once
#include <cstdint>

#include "kelvo/bb_settings.h"

class kelvoResult;

// The final figures of the numerical core that the result record takes.
struct CoreFinalFigures {
    double objective = 0.0;                    // f, in the core's scaling
    double residual[3] = {0.0, 0.0, 0.0};      // vg, vl, ve
    int iterations = 0;                        // itntot
    double tolerance = 0.0;                    // the core's copy of eps
    int gradEvals = 0, hessEvals = 0, funcEvals = 0, factorizations = 0;
    float gradTime = 0.0f, hessTime = 0.0f, funcTime = 0.0f, factorTime = 0.0f;
    int eqSize = 0, eqNelem = 0, pivotsA = 0, pivotsB = 0, partialProblems = 0;
};

struct SolveHooks {
    // --- Run control --- Null: the runtime's run-control word.
    int (*run_control_word)() = nullptr;
    void (*set_run_control_word)(int word) = nullptr;

    // --- Branch-and-bound settings store (print switch, memory limit in MB,
    // gap tolerance) --- Bound to the settings that the parameter set-up
    // stores (kelvo/bb_settings.h). Null: print off, limit -1, tolerance
    // -1.0, and the reset does nothing.
    int (*bb_print_switch)() = bb_settings_print_switch;
    int (*bb_memory_limit_mb)() = bb_settings_memory_limit_mb;
    double (*bb_gap_tolerance)() = bb_settings_gap_tolerance;
    // Back to print off, limit -1, tolerance -1.0.
    void (*reset_bb_settings)() = reset_bb_settings_store;

    // --- Result record --- Null: nothing.
    // Rebuilds the record's summary (and the progress file in front-end mode).
    void (*output_summary)(kelvoResult* r) = nullptr;
    // Prints the body of the current record on standard output.
    void (*print_result_body)() = nullptr;
    // Gives the current System's report set, when it has one, to the record.
    void (*give_report_set)(kelvoResult* r) = nullptr;

    // --- Elastic state --- Null: no elastic columns.
    int (*elastic_variable_count)() = nullptr;

    // --- Simplex engine --- out := objective / scvr(0) + sfr(0), both read
    // from the double work array. Null: out := objective.
    int (*unscale_objective)(int* length, double* objective, double* workDoubles,
                             double* out) = nullptr;

    // --- Numerical core --- Null: the fallback record below.
    void (*load_core_figures)(CoreFinalFigures* out) = nullptr;
    void (*set_core_objective)(double f) = nullptr;

    // --- Memory report --- Null: the platform's counters.
    int64_t (*memory_report)(int64_t* availVirtual, int64_t* workingSet,
                             int64_t* availPhysical) = nullptr;

    // --- Stop-request poll clock, seconds on a monotonic clock --- Null:
    // the platform's monotonic clock.
    double (*stop_poll_clock)() = nullptr;
};

// The one set of bindings of the program.
SolveHooks& solve_hooks();

// Run-control word through the hook or the runtime's word.
int solve_run_control_word();
void set_solve_run_control_word(int word);

// The core's figures while no core is bound (tests set them).
CoreFinalFigures& fallback_core_figures();
