// The elastic problem state of a solve and the operations on it: what the preprocessing, the output phase, the simplex
// engine and the result writers read and write of it while the elastic
// re-runs narrow an infeasible problem down to an irreducible infeasible
// set. Row kinds are the preprocessing's kfun codes (-1 objective, 0
// equality, 1 lower, 2 upper, 3 both, 4 free).
#pragma once
#include <cstdio>
#include <string>
#include <vector>

// The elastic problem of a solve. The preprocessing, the output phase and
// the simplex engine read it while each elastic run goes through the
// ordinary dispatcher.
struct ElasticState {
    int mode = 0;              // 1 while the elastic re-runs are on
    int stage = -1;            // -1 none, 0, 1, 2
    int warmStart = 0;         // 1 only during the warm re-run of stage 1
    int triggerPhase = 0;      // phase and code of the run that started it
    int triggerCode = 0;
    int failed = 0;            // 1 after an elastic run that ended on an error
    int nConsOrg = 0;          // base rows
    int nBaseVars = 0;         // base variables
    int nRows = 0;             // rows of the elastic problem
    int objectiveRow = -1;     // row of the base objective (nConsOrg: appended)
    int objectiveSense = 0;    // the record's minimisation flag
    int nElements = 0;         // linear elements of the elastic columns
    std::vector<double> kept;  // per base row: value kept from stage 0
    std::vector<int> satisfied, active;
    std::vector<int> baseKind;   // per base row: its kind in the first run
    std::vector<int> keep;       // per row: kept by the clean step (empty: no such flags)
    std::vector<int> nonlinear;  // per row: nonlinear (empty: none)
    // The elastic columns.
    std::vector<int> colRow;
    std::vector<double> colCoef;
    std::vector<std::string> colName;  // exactly 8 characters
    std::vector<double> colValue;
    // Solver positions of the elastic columns (0-based variable and row),
    // and per solver row its first elastic column (-1 none).
    std::vector<int> colVar, colSolverRow, rowFirstCol;
    std::vector<int> nonlinearKind;  // per row: stored kind of a nonlinear row (-10 unmarked)
    std::vector<int> rowCounts;      // per row: elements of the linear part
    // The irreducible infeasible set of the last run.
    std::vector<int> iisRows, iisVars;
    int iisRowCount = 0, iisVarCount = 0;
    std::vector<int> listHead, listVar, listNext;  // row-wise linear lists (1-based)
    std::vector<double> listCoef;
    // The first variable whose bounds conflict.
    std::string conflictName;  // at most 8 bytes
    int conflictNumber = 0;
    double conflictLower = 0.0, conflictUpper = 0.0;
};
ElasticState& elastic_state();
// Back to no elastic problem.
void reset_elastic_state();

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
// The t-th base row (t = 0, 1, ...) whose elastic columns have no solver
// row: its variables (-1 for a missing second one) and first column
// number; 0 past the last such row.
int find_unplaced_slack_columns(int t, int* var1, int* var2, int* k1);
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
// Those hooks and the solve hook of the elastic count (bound when a solve
// starts its elastic re-runs; the front end binds the output phase's).
void bind_elastic_operations();
// The result writers and the output phase see elastic mode once an elastic
// problem is set up: a cycle cut short before it keeps the first run's
// whole record.
bool elastic_problem_set_up();
