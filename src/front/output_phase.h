// The output phase of the numerical methods: the solution of the internal
// problem restored to the model's variables and functions (values, duals
// with their lower and upper parts, rounding of integer variables, the
// reductions of preprocessing undone, two dual-residual figures), the
// status check, and the hand-over to the result record. Every array is a
// view of the preparation block or of the output block "kelvoOutnrsMB".
#pragma once
#include <cstdint>

struct MemBlock;

// Elastic bookkeeping the phase calls. Until the elastic runs bind them,
// the phase behaves as with elastic mode off.
struct OutputElasticOps {
    int (*elastic_variable_count)() = nullptr;         // 0
    int (*elastic_mode)() = nullptr;                   // 0
    int (*base_objective_index)() = nullptr;           // unused while off
    void (*keep_elastic_values)(int count, const double* values) = nullptr;
    void (*keep_row_values)(const double* yorg) = nullptr;
    void (*restore_nonlinear_row_kinds)(int nfnc, int* kfun) = nullptr;
    // nvar, the rows, their kinds, the elements and the row-wise lists.
    void (*build_iis_lists)(int nvar, int nrow, const int* kfun, int nelem, const int* rowHead,
                            const int* elemVar, const int* elemNext, const double* elemCoef) = nullptr;
};
OutputElasticOps& output_elastic_ops();

// Sizes of the output block for nvar variables, nfnc functions and nsort
// spare entries; also the positions of its arrays. Returns *err (0).
int layout_output_block(int* maxint, int* maxdou, int* err);

// code: in the status of the earlier phases (0, 5, 10), out the violation
// code of the status check; kelvoNumber: the run's message number.
int outnrs(int* code, int* kelvoNumber, int* maxint, int* iw, int* maxdou, double* dw, int* omaxint, int* oiw,
           int* omaxdou, double* odw, int* err);

// The objective's linear coefficients per model variable into out (nvar).
int objective_coefficients(const int* nvar, const int* nfnc, const int* kfun, const int* nel0s, const int* ills,
                           const int* jlls, const int* jplls, const double* alls, double* out);

// The rounding of one integer value (type 1, 2; 3 and 4 below their
// threshold): to its nearest integer when within epsint of it, never after
// a run that ended without an integer-feasible point (messages 14, 16, 19,
// 20, 22, 32, 44). Answers whether *v changed to an integer.
bool stvfog_round_value(int message, int type, double threshold, double* v);

// A value of the internal problem, x between its internal bounds lo and up
// (+-HUGE_VAL where there is none), as printed in the model's units: an
// internal bound, or 0 where the bounds hold it and shift is 0, within the
// solve's rounding of x takes x's place; the value unscaled,
// x / scale + shift, that lies within its own rounding (a few ulps of its
// terms) of a bound of the model (kind as kvar: 0 fixed, 1 lower, 2 upper,
// 3 both, 4 free) is that bound. A value farther from them keeps its place.
double snap_value(double x, double lo, double up, double rounding, double scale, double shift, int kind,
                  double bl, double bu);

// Moves of linear model columns (moved[j]: x[j] to go to target[j]), kept
// only where no constraint row (kind 0..3, sides cl, cu, constant fnl0,
// row-wise lists ills, jlls, jplls, alls) ends farther from its sides than
// before, beyond 8 ulps of its terms at the moved point, and the objective
// and free rows move by no more than that; moved[j] is cleared for each
// column of a row that would. Rows still worse after three passes clear
// every move.
void keep_moves_holding_rows(int nvar, int nfnc, const int* kfun, const double* cl, const double* cu,
                             const double* fnl0, const int* ills, const int* jlls, const int* jplls,
                             const double* alls, const double* x, const double* target, char* moved);

// Moves of columns the cleaning removed (their values set from its rows,
// with no internal value to measure the solve's rounding by), kept only
// where the move changes each term it makes, a_ij (target[j] - x[j]) in
// every row and the objective, by no more than 8 ulps of that row's terms
// and sides at x: a change the row cannot tell from its rounding. A column
// with no terms keeps its value. Same lists as keep_moves_holding_rows.
void keep_moves_within_row_rounding(int nvar, int nfnc, const int* kfun, const double* cl, const double* cu,
                                    const double* fnl0, const int* ills, const int* jlls, const int* jplls,
                                    const double* alls, const double* x, const double* target, char* moved);

// The two dual-residual figures of the last output phase: before and after
// the reductions of the cleaning were undone. Answers false (both 0) when no
// output phase measured them since the last clear_output_residuals(), or
// when the problem is not linear (the output phase's gradient then does not
// hold the whole model).
bool output_residuals(double* rl0, double* rl1);
void note_output_residuals(double rl0, double rl1);
void clear_output_residuals();

// The objective at the point the result file prints (integer columns as
// rounded), summed with its rounding carried, from the last output phase
// of a normal end whose lists hold the whole objective (linear or
// quadratic). Answers false when there is none since the last
// clear_output_residuals().
bool output_printed_objective(double* value);

// Binds the output phase's layout and body in the method table.
struct MethodEntries;
void output_phase_set_method_entries(MethodEntries& e);
