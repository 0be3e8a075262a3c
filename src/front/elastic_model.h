// Operations on the elastic problem state of a solve (ElasticState,
// front/run_solve.h): what the preprocessing, the output phase, the simplex
// engine and the result writers read and write of it while the elastic
// re-runs narrow an infeasible problem down to an irreducible infeasible
// set. Row kinds are the preprocessing's kfun codes (-1 objective, 0
// equality, 1 lower, 2 upper, 3 both, 4 free).
#pragma once
#include <cstdio>
#include <string>

// ---- accessors ----
void elastic_mode(int* out);
void elastic_variable_count(int* out);
void elastic_linear_element_count(int* out);
void base_objective_index(int* out);
void elastic_pending_flag(int* out);
// In elastic mode: the elastic columns' values (ncol) and the base rows'
// values (nConsOrg) of the last run.
void keep_elastic_values(const double* values);
void keep_row_values(const double* values);
// Per-row element counts (*len of them).
const int* elastic_row_counts(int* len);
void set_row_counts_from_pointers(int n, const int* start);
// Keep flag of row k := flag[position[k] - 1], k < n.
void keep_row_first_positions(int n, const int* position, const int* flag);
// k >= 0: the base row of elastic column k is active; k < 0: every active
// flag takes the row's keep flag (when keep flags exist).
void set_elastic_row_active(int k);
void clear_elastic_row_flags();
void record_bound_conflict(const char* name, int number, double lower, double upper);
void get_bound_conflict(std::string* name, int* number, double* lower, double* upper);
// In elastic mode with marks: the nonlinear marks and their count; else
// none and 0.
const int* get_nonlinear_rows(int* count);
const int* get_iis_rows(int* count);
const int* get_iis_variables(int* count);

// ---- operations ----
// Marks nonlinear rows (khess nonzero) before any elastic stage.
void mark_elastic_rows(int n, const int* khess, const int* kfun);
// Output phase: nonlinear rows get their stored kinds back; the base
// objective row is the objective again and row n - 1 is free.
void restore_nonlinear_row_kinds(int n, int* kfun);
// The elastic columns on solver row `row`: variables and column numbers
// (-1 for a missing second one); 0 when there is none.
int find_row_slack_columns(int row, int* var1, int* var2, int* k1, int* k2);
// Solver positions of the elastic columns from the two 1-based maps.
void pesord(int nvar, const int* varMap, int nfnc, const int* fncMap);
// The ncol elastic variables after the base ones: kind 1, bounds 0, their
// names (nameLength bytes per name, blank-padded).
void init_elastic_variables(int* kvar, double* lower, double* upper, char* names, int nameLength);
// The new objective row "infamt" at the elastic problem's row count; the
// base objective and the rows left out become free rows.
void elastic_define_objective(int* kfun, double* lower, double* upper, char* names, int nameLength, int* khess);
// 2 * ncol linear elements (1-based): each column in its row, then each in
// the new objective.
void append_elastic_linear_elements(int* rows, int* cols, double* coefs);
// Stage 2: the IIS rows and the variables in them, from the row-wise lists.
void build_iis_lists(int nvar, int nrow, const int* kfun, int nelem, const int* rowHead, const int* elemVar,
                     const int* elemNext, const double* elemCoef);
// The IIS rows with their terms and relations.
void print_infeasible_rows(FILE* f, int n, const int* kind, const double* act, const double* lower,
                           const double* upper, const char* const* rowName, const char* const* varName);
// The result writers' hooks onto these operations (bound once the
// preprocessing builds the elastic problem).
void bind_elastic_result_hooks();
// Those hooks, the solve hook of the elastic count and the output phase's
// elastic operations (bound when a solve starts its elastic re-runs).
void bind_elastic_operations();
