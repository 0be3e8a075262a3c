// What the solve front-end and the dispatcher call of the methods and
// phase bodies that live in other folders: preprocessing, the numerical
// method dispatcher, the output phase, the sparse solver's release, the
// simplex engine's warm start and range query, the scheduling engines and
// the weighted-CSP side. One function pointer each; the program's assembly
// (program/method_bindings.cpp) binds the owning folders' functions here,
// tests bind doubles.
#pragma once

struct MemBlock;
class LpRecord;
class kelvoResult;

struct MethodEntries {
    // --- preprocessing ---
    // Resets offsets, step timers, statistics and high-water marks.
    void (*prep_begin)();
    // Initial sizes of the preparation block.
    void (*prep_initial_sizes)(int* maxint, int* maxdou);
    // One run of the preprocessing in the block; *err := its code.
    void (*prep)(MemBlock* block, int* err);
    // After prep: 0 done, 10 integers short, 20 doubles short, with the sizes needed.
    void (*prep_memory_status)(int* status, int* needInt, int* needDou);
    // High-water marks of the two areas, and the sizes of the data kept.
    void (*prep_highwater)(int* ints, int* dous);
    void (*prep_saved_sizes)(int* ints, int* dous);
    // Binds the block's arrays by name in the work store.
    void (*bind_prep_work)(MemBlock* block);
    // Phase statistics at output level 2 or more.
    void (*print_profiles)();

    // --- calculation ---
    // Sizes of the calculation block; nonzero answers an error.
    int (*layout_calc_block)(int* maxint, int* maxdou);
    void (*bind_calc_work)(MemBlock* calc);
    void (*mncal)(MemBlock* prep, MemBlock* calc, int* err);

    // --- output ---
    int (*layout_output_block)(int* maxint, int* maxdou);
    void (*outnrs)(int* code, int* kelvoNumber, MemBlock* prep, MemBlock* out, int* err);

    // --- sparse solver ---
    int (*linear_solver_type)();
    // Job -10: releases the solver's data; *err := 0 when nothing failed.
    void (*dspsl_release)(int* err);

    // --- simplex engine ---
    // 1 when the record handed in matches the loaded problem.
    int (*warm_start_switch)();
    // The present solve's problem record.
    LpRecord* (*current_basis)();
    void (*set_range_analysis_state)(int state);
    // Range of the parameter and of the objective: 0 valid, -1, -2.
    int (*lp_range_query)(double* lo, double* hi, double* objLo, double* objHi);
    void (*delete_basis)(LpRecord* b);

    // --- scheduling engines: output mode, time limit, iteration limit ---
    void (*rcpsp_solve)(int* mode, double* maxtim, double* maxitn);
    void (*marvek_run)(int* mode, double* maxtim, double* maxitn);

    // --- weighted-CSP side ---
    void (*wcsp_method_entry)(int* mode, double* maxtim, double* maxitn);
    void (*wcsp_store_result)(kelvoResult* r);
    void (*wcsp_name_result)(kelvoResult* r);
    void (*wcsp_free_globals)();
};

// The bindings in force: the program's own (program/method_bindings.h)
// until a test puts doubles in their place. Defined where the program is
// assembled, above the methods.
MethodEntries& method_entries();
