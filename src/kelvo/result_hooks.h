// Services that the result record and the result-file writers take from
// modules that arrive later (the System module, the program entry, the
// elastic runs, the derivative-free mode, the semidefinite data and the
// weighted-CSP search). Each is one function pointer; a null pointer means
// "not there yet" and gets the neutral answer noted beside it. The owning
// modules bind their functions here; tests fill them with doubles.
#pragma once
#include <cstdint>
#include <cstdio>

class SDPData;
class TableWriter;

struct ResultHooks {
    // --- System module ---
    // Sets every model variable of the current System from x (n values);
    // the System skips this while its values are frozen. Null: nothing.
    void (*set_all_var_values)(const double* x, int n) = nullptr;
    // Names of the data files read into the solved module. Null: none.
    int (*data_file_count)() = nullptr;
    const char* (*data_file_name)(int i) = nullptr;
    // Name of the module being solved. Null, or a null answer: unknown.
    const char* (*current_module_name)() = nullptr;

    // --- Program entry and front-end mode ---
    // Writes text to the file; standard output goes through the message
    // stream. Null: the program's put_message.
    void (*put_message)(FILE* f, const char* text) = nullptr;
    // Front-end mode and its result directory. Null: the program's own settings.
    bool (*front_end_mode)() = nullptr;
    const char* (*result_path)() = nullptr;
    // Marks the run to end with exit status 1 while it goes on.
    // Null: sets the exit-status word.
    void (*mark_run_failed)() = nullptr;

    // --- Elastic runs and the IIS ---
    // Null: elastic mode off, no objective index, no IIS.
    bool (*elastic_mode)() = nullptr;
    int (*original_objective_index)() = nullptr;  // negative when none
    const int* (*iis_row_flags)(int* count) = nullptr;
    const int* (*iis_variable_flags)(int* count) = nullptr;
    const int* (*iis_nonlinear_row_flags)(int* count) = nullptr;
    void (*print_infeasible_rows)(FILE* f, int nFnc, const int* fncType, const double* fncValue,
                                  const double* fncLower, const double* fncUpper,
                                  const char* const* fncName, const char* const* varName) = nullptr;

    // --- Derivative-free mode --- Null: the runtime's mode switch, no method name.
    bool (*dfo_mode_enabled)() = nullptr;
    const char* (*dfo_method_name)() = nullptr;

    // --- Semidefinite data --- Null: no matrices, no elements.
    int (*sdp_matrix_count)(const SDPData* d) = nullptr;
    double (*sdp_matrix_rhs)(const SDPData* d, int k) = nullptr;
    int (*sdp_element_count)(const SDPData* d) = nullptr;
    void (*sdp_element)(const SDPData* d, int k, const char** name, double* value,
                        const char** degreeWord) = nullptr;

    // --- Weighted-CSP search --- Null: seed 0, no result table.
    int (*wcsp_random_seed)() = nullptr;
    TableWriter* (*wcsp_output_table)() = nullptr;
};

// The one set of bindings of the program.
ResultHooks& result_hooks();

// Neutral answers and built-in fallbacks, used by the record and writers.
void result_put_message(FILE* f, const char* text);
bool result_front_end_mode();
bool result_elastic_mode();
bool result_dfo_mode();
void result_mark_run_failed();
bool result_run_failed();
void result_clear_run_failed();
