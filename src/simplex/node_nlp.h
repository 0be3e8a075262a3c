// Local nonlinear solve of the preprocessed problem inside a node box, and
// the copies of the work store's problem data that the node engine builds
// from. Both read the problem only through the work store.
#pragma once
#include <cstdint>

// The methods a local solve can run on the problem in the work store; each
// returns the method's status (0 success) and leaves its point in "x", its
// multipliers in "y" and its objective in "f". A null entry stands for a
// method that is not available: the solve then fails (code 10).
struct NodeNlpMethods {
    int (*lsqp)() = nullptr;             // line-search SQP (method 7)
    int (*tsqp)() = nullptr;             // trust-region SQP (method 8)
    // Interior-point framework, run phase 1 in the given mode; reports the
    // factors that undo its scaling of the variables, the functions and
    // the objective ("f" is left in its scaled space).
    int (*interiorPoint)(int mode, double* xfac, double* cfac, double* ffac) = nullptr;
};
// The program's methods: the SQP methods and the interior-point framework
// on the running solve's work block.
NodeNlpMethods program_node_nlp_methods();
void set_node_nlp_methods(const NodeNlpMethods& m);
const NodeNlpMethods& node_nlp_methods();

// The local solve: keepBounds 0 puts the node box (lower, upper: n entries)
// on the variables first, >= 1 publishes the point buffer as the start
// point while the solve runs. point, multipliers and zeros (n, m, n entries)
// may be null. Returns the message number of the outcome (0 success).
int solve_node_nlp(int method, int keepBounds, const double* lower, const double* upper,
                   double* point, double* multipliers, double* zeros, double* objective);
// The solve behind it; returns the phase code before its mapping to a
// message number.
int minlp_node_nlp(int method, int keepBounds, const double* lower, const double* upper,
                   double* point, double* multipliers, double* zeros, double* objective);
// 1 while a local solve runs; the published start point (null outside one).
int node_nlp_active();
const double* node_nlp_start_point();

// The branch-and-bound object's local solve (method, start flag, bounds,
// point, objective) over solve_node_nlp.
int node_nlp_local_solve(int method, int start, const double* lower, const double* upper,
                         double* point, double* objective);

// ---- problem data from the work store ----
void ls0_problem_sizes(int& nvar, int& nfnc, int& n, int& m);
// Rows 0..m: the row's function (0-based model function, -1 none) and the
// row scale.
void ls0_function_data(int* indices, double* scales);
// Columns 1..n: the model variable (0-based), the column scale and the
// column shift.
void ls0_variable_data(int* indices, double* scales, double* shifts);
void ls0_element_counts(int& neq, int& neqi);
// Quadratic elements as (function, column, row, value), indices 1-based, a
// diagonal value halved; returns the number written (also kept for
// ls0_triplet_count).
int64_t ls0_quadratic_triplets(int* functions, int* columns, int* rows, double* values);
int64_t ls0_triplet_count();
