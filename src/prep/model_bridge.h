// The bridge between the numerical core and the current System: points go
// to the model, and what its automatic differentiation computes comes back
// as 1-based element lists (function and variable numbers from 1; variable
// 0 is a function's constant term in linear lists).
//
// Conventions of the numerical code: every argument by pointer, arrays
// passed as a pointer to their entry 1, a result code through the last
// argument (0 success, 10 when the caller's capacity is too small, with the
// needed count in *ne). Nothing is written to the caller's lists when the
// capacity is too small.
//
// What the bridge reads besides its arguments: the problem facts of the
// solve (degree class, exclusion flags, objective, semidefinite flag) and
// the variable under range analysis.
#pragma once
#include <cstdint>

// Gradient entries of all functions at the point x (the first nvarex values
// go to the model). Linear and quadratic problems answer none.
int gradnl(const int32_t* nvarex, const double* x, const int32_t* nemax, int32_t* ne, int32_t* rows,
           int32_t* cols, double* vals, int32_t* ierr);

// The count gradnl and hessnl answer when it is known without evaluating: 0
// for linear and quadratic problems, which answer none; -1 otherwise.
int32_t model_known_count();

// Every function of the problem is linear and every element of its
// semidefinite blocks at most linear in x: the Hessian of the Lagrangian is
// zero at every point and for every multiplier.
bool model_hessian_is_zero();

// Lower-triangle entries (row >= column) of the Hessian of the Lagrangian
// at x with multipliers y(1..m): the model's weights are -y.
int hessnl(const int32_t* n, const int32_t* m, const double* x, const double* y, const int32_t* nemax,
           int32_t* ne, int32_t* rows, int32_t* cols, double* vals, int32_t* ierr);

// Quadratic elements (function, variable, variable, coefficient; diagonal
// coefficients doubled). In a quadratic problem the Hessians of the
// objective and of the quadratic rows that the model's quadratic store
// does not hold are appended, without entries on fixed variables or zeros.
int funq(const int32_t* nemax, int32_t* ne, int32_t* funcs, int32_t* var1, int32_t* var2, double* vals,
         int32_t* ierr);

// Linear elements (function, variable, coefficient), variable 0 for a
// constant. In a linear or quadratic problem the first derivatives at a
// reference point are appended, and each function's value there as its
// constant; the model's variable values are restored afterwards.
int funl(const int32_t* nemax, int32_t* ne, int32_t* funcs, int32_t* vars, double* vals, int32_t* ierr);

// The model's starting values into x(1..count); with semidefinite data a
// zero starting value keeps the caller's value.
int initvr(const int32_t* count, double* x, int32_t* ierr);

// Variable kinds of the first count variables (0 continuous, 1 integer,
// 2 binary, 3 and 4 semi-continuous; 0 for an index the model lacks).
int variable_types(const int32_t* count, int32_t* itvar);

// Attributes of model variable j (from 1): direction preference (the
// model's fifth attribute, truncated and held within +-2,000,000,000), the
// two pseudo-costs, the priority and the integer threshold (the model's
// type word). A variable without attributes leaves the outputs unchanged.
int get_variable_attributes(const int32_t* j, int32_t* count, double* limit1, double* limit2, double* number,
                            int32_t* type);

// Function values f(1..nfnc) at x(1..nvar) in the model's numbering. In a
// linear or quadratic problem only the excluded functions keep a value.
int function_values(const int32_t* nvar, const int32_t* nfnc, const double* x, double* f);

// Clears *ierr and f(1..nfnc), then function_values.
int funnl(const int32_t* nvar, const int32_t* nfnc, const double* x, double* f, int32_t* ierr);
// Called once for every funnl when set (none at start): tests count the
// evaluations a run makes with it.
extern void (*funnl_observer)();
