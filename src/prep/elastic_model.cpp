/*
 * Keeps the state of an elastic form of a model and supplies its added variables, rows and
 * elements. Extra column k follows the nBaseVars model variables, belongs to row colRow[k] and
 * also enters an added objective at index nRows. pesord translates these positions into the
 * solver's numbering and must run before the slack-column lookups. The stage value steers the
 * work: -1 marks nonlinear rows, 0 and above frees rows or restores their kinds, and 2 collects
 * the rows and variables that print_infeasible_rows lists.
 */
#include "prep/elastic_model.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "kelvo/kelvo_result.h"
#include "kelvo/result_hooks.h"
#include "kelvo/solve_hooks.h"
#include "runtime/msg.h"
#include "runtime/names.h"

namespace {

ElasticState g_elastic;

}  // namespace

ElasticState& elastic_state() { return g_elastic; }

// Assigns over the same object: references from elastic_state stay valid, but pointers into its
// vectors, such as those from get_iis_rows, do not.
void reset_elastic_state() { g_elastic = ElasticState(); }

namespace {

constexpr int kNameBytes = 8;

[[noreturn]] void impossible(const char* text) {
    std::fputs(text, stdout);
    std::fflush(stdout);
    fatal_exit();
}

// Kind -1 is an objective and kind 4 a row set aside; neither restricts the solution.
bool constraint_kind(int k) { return k != -1 && k != 4; }

// name padded with blanks (or cut) to `width` bytes at dst.
void put_name(char* dst, int width, const std::string& name) {
    if (!dst || width <= 0) return;
    const int n = static_cast<int>(name.size()) < width ? static_cast<int>(name.size()) : width;
    std::memcpy(dst, name.data(), static_cast<size_t>(n));
    std::memset(dst + n, ' ', static_cast<size_t>(width - n));
}

void dashes(FILE* f) {
    for (int i = 0; i < 60; ++i) std::fputc('-', f);
    std::fputc('\n', f);
}

}  // namespace

void elastic_mode(int* out) { *out = elastic_state().mode; }
void elastic_variable_count(int* out) { *out = static_cast<int>(elastic_state().colRow.size()); }
void elastic_linear_element_count(int* out) { *out = 2 * static_cast<int>(elastic_state().colRow.size()); }
void base_objective_index(int* out) { *out = elastic_state().objectiveRow; }
void elastic_pending_flag(int* out) { *out = 0; }

void keep_elastic_values(const double* values) {
    ElasticState& e = elastic_state();
    if (!e.mode || !values) return;
    e.colValue.assign(values, values + e.colRow.size());
}

void keep_row_values(const double* values) {
    ElasticState& e = elastic_state();
    if (!e.mode || !values || e.nConsOrg <= 0) return;
    e.kept.assign(values, values + e.nConsOrg);
}

const int* elastic_row_counts(int* len) {
    const ElasticState& e = elastic_state();
    if (len) *len = static_cast<int>(e.rowCounts.size());
    return e.rowCounts.empty() ? nullptr : e.rowCounts.data();
}

void set_row_counts_from_pointers(int n, const int* start) {
    ElasticState& e = elastic_state();
    e.rowCounts.assign(static_cast<size_t>(n > 0 ? n : 0), 0);
    // start needs n + 1 entries: {0, 3, 3, 7} gives the counts 3, 0, 4.
    for (int i = 0; i < n; ++i) e.rowCounts[i] = start[i + 1] - start[i];
}

void keep_row_first_positions(int n, const int* position, const int* flag) {
    ElasticState& e = elastic_state();
    if (n <= 0) return;
    e.keep.assign(static_cast<size_t>(n), 0);
    // position counts from 1, so each entry must be at least 1; position[k] = 4 reads flag[3].
    for (int k = 0; k < n; ++k) e.keep[k] = flag[position[k] - 1];
}

// A k from 0 activates the row that extra column belongs to; a negative k instead copies the flags
// saved by keep_row_first_positions over the active ones.
void set_elastic_row_active(int k) {
    ElasticState& e = elastic_state();
    if (k >= 0) {
        if (k >= static_cast<int>(e.colRow.size())) return;
        const int row = e.colRow[k];
        if (row >= 0 && row < static_cast<int>(e.active.size())) e.active[row] = 1;
        return;
    }
    if (e.keep.empty()) return;
    for (size_t i = 0; i < e.active.size() && i < e.keep.size(); ++i) e.active[i] = e.keep[i];
}

void clear_elastic_row_flags() {
    ElasticState& e = elastic_state();
    std::fill(e.active.begin(), e.active.end(), 0);
}

void record_bound_conflict(const char* name, int number, double lower, double upper) {
    ElasticState& e = elastic_state();
    const char* s = name ? name : "";
    e.conflictName.assign(s, utf8_prefix_len(s, std::strlen(s), kNameBytes));
    e.conflictNumber = number;
    e.conflictLower = lower;
    e.conflictUpper = upper;
}

void get_bound_conflict(std::string* name, int* number, double* lower, double* upper) {
    const ElasticState& e = elastic_state();
    *name = e.conflictName;
    *number = e.conflictNumber;
    *lower = e.conflictLower;
    *upper = e.conflictUpper;
}

const int* get_nonlinear_rows(int* count) {
    const ElasticState& e = elastic_state();
    *count = 0;
    if (!e.mode || e.nonlinear.empty() || e.nConsOrg == 0) return nullptr;
    // The count is the number of flagged rows, not the array's length: flags {1, 0, 1} give 2, and
    // the caller still has to scan 3 entries.
    for (int m : e.nonlinear) *count += m ? 1 : 0;
    return e.nonlinear.data();
}

const int* get_iis_rows(int* count) {
    const ElasticState& e = elastic_state();
    *count = e.iisRows.empty() ? 0 : e.iisRowCount;
    return e.iisRows.empty() ? nullptr : e.iisRows.data();
}

const int* get_iis_variables(int* count) {
    const ElasticState& e = elastic_state();
    *count = e.iisVars.empty() ? 0 : e.iisVarCount;
    return e.iisVars.empty() ? nullptr : e.iisVars.data();
}

void mark_elastic_rows(int n, const int* khess, const int* kfun) {
    ElasticState& e = elastic_state();
    // From stage 0 on elastic_define_objective turns marked rows into kind 4, so their real kinds
    // have to be recorded at stage -1.
    if (e.stage != -1) return;
    for (int k = 0; k < n; ++k) {
        if (kfun[k] == -1 || kfun[k] == -4 || khess[k] == 0) continue;
        // The arrays are created at the first nonlinear row, so a purely linear model leaves them
        // empty and get_nonlinear_rows returns null.
        if (e.nonlinear.empty()) {
            e.nonlinear.assign(static_cast<size_t>(n), 0);
            e.nonlinearKind.assign(static_cast<size_t>(n), -10);
        }
        e.nonlinear[k] = 1;
        e.nonlinearKind[k] = kfun[k];
    }
}

void restore_nonlinear_row_kinds(int n, int* kfun) {
    const ElasticState& e = elastic_state();
    if (e.stage < 0 || n <= 0) return;
    const int marked = static_cast<int>(e.nonlinear.size());
    // Undoes the freeing of the marked rows. The last row is left out because it is set aside
    // below, where the original objective also gets kind -1 back.
    for (int k = 0; k < n - 1 && k < marked; ++k) {
        if (!e.nonlinear[k]) continue;
        kfun[k] = e.nonlinearKind[k];
        if (current_result) current_result->setProblemClass(3);
    }
    if (e.objectiveRow >= 0 && e.objectiveRow < n) kfun[e.objectiveRow] = -1;
    kfun[n - 1] = 4;
}

int find_row_slack_columns(int row, int* var1, int* var2, int* k1, int* k2) {
    const ElasticState& e = elastic_state();
    *var1 = *var2 = *k1 = *k2 = -1;
    if (row < 0 || row >= static_cast<int>(e.rowFirstCol.size())) return 0;
    // rowFirstCol holds the lowest column of a solver row, counted from 0, so a second column can
    // only be the next index.
    const int k = e.rowFirstCol[row];
    if (k < 0) return 0;
    *k1 = k;
    *var1 = e.colVar[k];
    if (k + 1 < static_cast<int>(e.colSolverRow.size()) && e.colSolverRow[k + 1] == row) {
        *k2 = k + 1;
        *var2 = e.colVar[k + 1];
    }
    return 1;
}

int find_unplaced_slack_columns(int t, int* var1, int* var2, int* k1) {
    const ElasticState& e = elastic_state();
    *var1 = *var2 = *k1 = -1;
    const int ncol = static_cast<int>(std::min({e.colRow.size(), e.colVar.size(), e.colSolverRow.size()}));
    int seen = 0;
    for (int k = 0; k < ncol; ++k) {
        // A row's columns are adjacent.
        const bool second = k + 1 < ncol && e.colRow[k + 1] == e.colRow[k];
        // t counts rows without a solver row, not columns. For colRow {0, 0, 1, 2} and
        // colSolverRow {-1, -1, 4, -1}, t = 0 finds columns 0 and 1, and t = 1 finds column 3.
        if (e.colSolverRow[k] < 0 && seen++ == t) {
            *k1 = k;
            *var1 = e.colVar[k];
            if (second) *var2 = e.colVar[k + 1];
            return 1;
        }
        if (second) ++k;
    }
    return 0;
}

// Both maps are indexed by the model's own order and hold solver numbers from 1. With nBaseVars =
// 10, varMap[11] = 8 puts extra column 1 at solver variable 7, counted from 0. Counts that
// disagree with the state end the run, since columns would be tied to wrong entries.
void pesord(int nvar, const int* varMap, int nfnc, const int* fncMap) {
    ElasticState& e = elastic_state();
    const int ncol = static_cast<int>(e.colRow.size());
    char buf[160];
    if (nvar - ncol != e.nBaseVars) {
        std::snprintf(buf, sizeof buf, "pesord: Impossible, nv = %d, *nvar = %d, nVarOrg = %d\n", ncol, nvar,
                      e.nBaseVars);
        impossible(buf);
    }
    // The rows of the elastic problem (a dummy objective included) and the
    // new objective row.
    if (nfnc != e.nRows + 1) {
        std::snprintf(buf, sizeof buf, "pesord: Impossible, nfnc = %d, nConsOrg = %d", nfnc, e.nConsOrg);
        impossible(buf);
    }
    e.colVar.assign(static_cast<size_t>(ncol), -1);
    e.colSolverRow.assign(static_cast<size_t>(ncol), -1);
    int rows = 0;
    for (int k = 0; k < ncol; ++k) {
        const int v = varMap[e.nBaseVars + k] - 1;
        if (v < 0) {
            std::snprintf(buf, sizeof buf, "pesord: Impossible, vnumInside[%d] < 0 \n", k);
            impossible(buf);
        }
        e.colVar[k] = v;
        // A row with map value 0 becomes -1, which find_unplaced_slack_columns looks for; a
        // variable without a place ends the run instead.
        const int r = e.colRow[k] >= 0 && e.colRow[k] < nfnc ? fncMap[e.colRow[k]] - 1 : -1;
        e.colSolverRow[k] = r;
        if (r + 1 > rows) rows = r + 1;
    }
    e.rowFirstCol.assign(static_cast<size_t>(rows), -1);
    // Going backwards lets the lowest column of each row be written last and stay.
    for (int k = ncol - 1; k >= 0; --k)
        if (e.colSolverRow[k] >= 0) e.rowFirstCol[e.colSolverRow[k]] = k;
}

void init_elastic_variables(int* kvar, double* lower, double* upper, char* names, int nameLength) {
    const ElasticState& e = elastic_state();
    for (size_t k = 0; k < e.colRow.size(); ++k) {
        const size_t i = static_cast<size_t>(e.nBaseVars) + k;
        kvar[i] = 1;
        lower[i] = upper[i] = 0.0;
        if (names) put_name(names + i * static_cast<size_t>(nameLength), nameLength, e.colName[k]);
    }
}

void elastic_define_objective(int* kfun, double* lower, double* upper, char* names, int nameLength, int* khess) {
    const ElasticState& e = elastic_state();
    // Row nRows, just behind the existing rows, becomes the added objective, so the arrays need
    // nRows + 1 entries.
    const int n = e.nRows;
    kfun[n] = -1;
    lower[n] = upper[n] = 0.0;
    khess[n] = 0;
    if (names) put_name(names + static_cast<size_t>(n) * static_cast<size_t>(nameLength), nameLength, "infamt");
    const int o = e.objectiveRow;
    if (o < 0 || o > n || kfun[o] != -1) {
        char buf[96];
        std::snprintf(buf, sizeof buf, "elastic: Impossible. kfun[iobjOrg(%d)] = %d\n", o,
                      o >= 0 && o <= n ? kfun[o] : 0);
        impossible(buf);
    }
    kfun[o] = 4;
    khess[o] = 0;
    for (int i = 0; i < e.nConsOrg && i < n; ++i) {
        if (!constraint_kind(kfun[i])) continue;
        bool freed = false;
        // Rows are freed in growing steps. From stage 0 those with a zero keep flag or a nonlinear
        // mark go, from stage 1 also the satisfied ones, and at stage 2 also those that are not
        // active. A row beyond the end of keep stays, but one beyond the end of active is freed.
        if (e.stage >= 0) {
            freed = (!e.keep.empty() && i < static_cast<int>(e.keep.size()) && e.keep[i] == 0) ||
                    (i < static_cast<int>(e.nonlinear.size()) && e.nonlinear[i]);
        }
        if (e.stage >= 1 && i < static_cast<int>(e.satisfied.size()) && e.satisfied[i]) freed = true;
        if (e.stage == 2 && (i >= static_cast<int>(e.active.size()) || e.active[i] == 0)) freed = true;
        if (freed) kfun[i] = 4;
    }
}

void append_elastic_linear_elements(int* rows, int* cols, double* coefs) {
    const ElasticState& e = elastic_state();
    const int ncol = static_cast<int>(e.colRow.size());
    // Row and column numbers count from 1. With nBaseVars = 10, nRows = 4 and two extra columns,
    // colRow[0] = 2 gives element (3, 11) at position 0, and the objective elements (5, 11) and
    // (5, 12) follow at positions 2 and 3.
    for (int k = 0; k < ncol; ++k) {
        rows[k] = e.colRow[k] + 1;
        cols[k] = e.nBaseVars + k + 1;
        coefs[k] = e.colCoef[k];
    }
    for (int k = 0; k < ncol; ++k) {
        rows[ncol + k] = e.nRows + 1;
        cols[ncol + k] = e.nBaseVars + k + 1;
        coefs[ncol + k] = e.objectiveSense ? 1.0 : -1.0;
    }
}

void build_iis_lists(int nvar, int nrow, const int* kfun, int nelem, const int* rowHead, const int* elemVar,
                     const int* elemNext, const double* elemCoef) {
    ElasticState& e = elastic_state();
    if (e.stage != 2) return;
    e.listHead.assign(rowHead, rowHead + (nrow > 0 ? nrow : 0));
    e.listVar.assign(elemVar, elemVar + (nelem > 0 ? nelem : 0));
    e.listNext.assign(elemNext, elemNext + (nelem > 0 ? nelem : 0));
    e.listCoef.assign(elemCoef, elemCoef + (nelem > 0 ? nelem : 0));
    e.iisVars.assign(static_cast<size_t>(nvar > 0 ? nvar : 0), 0);
    e.iisRows.assign(static_cast<size_t>(nrow > 0 ? nrow : 0), 0);
    e.iisRowCount = 0;
    for (int r = 0; r < nrow; ++r) {
        // Rows that elastic_define_objective freed carry kind 4 and drop out here, so the rows
        // still in force form the reported set.
        if (!constraint_kind(kfun[r])) continue;
        e.iisRows[r] = 1;
        ++e.iisRowCount;
        // The walk visits each element at most once.
        for (int p = rowHead[r], steps = 0; p >= 1 && p <= nelem && steps < nelem; p = elemNext[p - 1], ++steps) {
            // Elements and variables count from 1. Extra columns are left out because they are not
            // variables of the model.
            const int v = elemVar[p - 1] - 1;
            if (v >= 0 && v < e.nBaseVars && v < nvar) e.iisVars[v] = 1;
        }
    }
    e.iisVarCount = 0;
    for (int f : e.iisVars) e.iisVarCount += f;
}

void print_infeasible_rows(FILE* f, int n, const int* kind, const double* act, const double* lower,
                           const double* upper, const char* const* rowName, const char* const* varName) {
    const ElasticState& e = elastic_state();
    dashes(f);
    const int nElem = static_cast<int>(e.listVar.size());
    for (int i = 0; i < n && i < static_cast<int>(e.iisRows.size()); ++i) {
        if (!e.iisRows[i]) continue;
        const int k = kind[i];
        const double a = act[i], lo = lower[i], hi = upper[i];
        bool violated = false;
        // A row counts as violated from a miss of 1e-4 on: with kind 1 and lower limit 10, an
        // activity of 9.9998 is marked INFS and 9.99995 is not.
        if (k == 0) violated = std::fabs(a - lo) >= 1e-4;
        else if (k == 1) violated = a <= lo - 1e-4;
        else if (k == 2) violated = a >= hi + 1e-4;
        else if (k == 3) violated = a <= lo - 1e-4 || a >= hi + 1e-4;
        const char* name = rowName && rowName[i] ? rowName[i] : "";
        std::fprintf(f, violated ? "#%-6d %-8s INFS :   " : "#%-6d %-8s      :   ", i + 1, name);
        int onLine = 0;
        bool first = true;
        const int head = i < static_cast<int>(e.listHead.size()) ? e.listHead[i] : 0;
        for (int p = head, steps = 0; p >= 1 && p <= nElem && steps < nElem; p = e.listNext[p - 1], ++steps) {
            const int v = e.listVar[p - 1] - 1;
            const double c = e.listCoef[p - 1];
            if (v >= e.nBaseVars || c == 0.0) continue;
            // An element with variable number 0 in the list is a constant and prints as a plain
            // number.
            if (v < 0) {
                std::fprintf(f, first ? "%g" : "%+g", c);
            } else {
                const char* vn = varName && varName[v] ? varName[v] : "";
                // The first term gets no plus sign. Coefficients 1, -1 and 2.5 on x, y and z print
                // as x-y+2.5*z.
                if (c == 1.0) std::fprintf(f, first ? "%s" : "+%s", vn);
                else if (c == -1.0) std::fprintf(f, "-%s", vn);
                else std::fprintf(f, first ? "%g*%s" : "%+g*%s", c, vn);
            }
            first = false;
            if (++onLine == 4) {
                std::fprintf(f, "\n%25s", "");
                onLine = 0;
            }
        }
        // After four or eight terms the loop has already broken the line, so a second break is
        // avoided.
        if (onLine > 0) std::fprintf(f, "\n%25s", "");
        switch (k) {
        case 0: std::fprintf(f, "\t\t\t\t=  %10.3g   (%10.3g)\n", lo, a); break;
        case 1: std::fprintf(f, "\t\t\t\t>= %10.3g   (%10.3g)\n", lo, a); break;
        case 2: std::fprintf(f, "\t\t\t\t<= %10.3g   (%10.3g)\n", hi, a); break;
        case 3: std::fprintf(f, "\t\t\t>\t= %10.3g & <= %10.3g  (%10.3g)\n", lo, hi, a); break;
        default: break;
        }
        dashes(f);
    }
}

bool elastic_problem_set_up() {
    const ElasticState& e = elastic_state();
    // mode alone is not enough: at stage -1 the nonlinear rows are still being marked.
    return e.mode != 0 && e.stage >= 0;
}

namespace {

// The result side sees the mode only once the elastic problem is set up, unlike elastic_mode,
// which returns the raw value.
bool hook_elastic_mode() { return elastic_problem_set_up(); }
int hook_variable_count() {
    int n = 0;
    elastic_variable_count(&n);
    return n;
}
int hook_objective_index() { return elastic_state().objectiveRow; }
const int* hook_iis_rows(int* count) { return get_iis_rows(count); }
const int* hook_iis_variables(int* count) { return get_iis_variables(count); }
const int* hook_nonlinear_rows(int* count) { return get_nonlinear_rows(count); }

}  // namespace

void bind_elastic_result_hooks() {
    ResultHooks& h = result_hooks();
    h.elastic_mode = hook_elastic_mode;
    h.original_objective_index = hook_objective_index;
    h.iis_row_flags = hook_iis_rows;
    h.iis_variable_flags = hook_iis_variables;
    h.iis_nonlinear_row_flags = hook_nonlinear_rows;
    h.print_infeasible_rows = print_infeasible_rows;
}

// Includes the result hooks, so a caller needs just this one; a repeated call stores the same
// pointers again.
void bind_elastic_operations() {
    bind_elastic_result_hooks();
    solve_hooks().elastic_variable_count = hook_variable_count;
}
