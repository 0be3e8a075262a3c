// Variable input, the first phase of preprocessing: the variables of the
// problem with their bound kinds, bounds, names and types, checked and
// normalised, numbered by bound kind, and the initial point.
//
// Conventions of the numerical code: arguments by pointer, arrays as a
// pointer to their entry 1, work areas as a pointer to element 1; an array
// inside a work area is given by its 1-based position.
#pragma once
#include <cstdint>
#include <vector>

// Return codes: 0, 30 infeasible bounds, 40 another type/bound failure,
// 10 a callee failure or iw too short, 20 dw too short.
int vrbin(const int32_t* maxint, const int32_t* maxdou, int32_t* nvmax, int32_t* nvar, int32_t* noncontinuous,
          int32_t* kvar_ptr, int32_t* vrnam_ptr, int32_t* bl_ptr, int32_t* bu_ptr, int32_t* itvar_ptr,
          int32_t* xini_ptr, int32_t* order_ptr, int32_t* ist, int32_t* idst, int32_t* iw, double* dw, int32_t* iret);

// Integer bounds of [lb, ub]: rounded inwards within epsint; a missing bound
// (|bound| >= 1e49) becomes +-2,000,000,000.
void integer_bounds(const double* epsint, const double* lb, const double* ub, double* ilb, double* iub);

// The integer variables (0-based numbers) whose missing lower (side -1) or
// upper (side 1) bound cktpv replaced by -+2,000,000,000: a result with
// such a variable at that bound rests on the replacement, not on the model.
struct SubstitutedIntBound {
    int32_t var;
    int32_t side;
};
const std::vector<SubstitutedIntBound>& substituted_int_bounds();
// Empties the list; a run does so before its first type check, as the
// later checks of the run keep what the earlier ones listed.
void clear_substituted_int_bounds();
// 1 when a variable of substituted_int_bounds() has its value x[var] at the
// replacement bound (rounding to it), else 0.
int at_substituted_int_bound(const double* x);

// Type and bound check of every variable that is not fixed; 30 infeasible
// bounds, 10 an unknown type.
int cktpv(const int32_t* nvar, int32_t* itvar, const double* vrnam, int32_t* kvar, double* bl, double* bu,
          int32_t* iret);

// order(i) := the place of variable i when numbered by kind 1, 2, 3, 4, 0.
int vpprm(const int32_t* nvar, const int32_t* kvar, int32_t* order, int32_t* iret);

// Initial point by kind, then the model's values, fixed variables at bl.
int initx0(const int32_t* nvar, double* xini, const int32_t* kvar, const double* bl, const double* bu,
           int32_t* iret);

// The variables that are the model's own among nvar: nvar less the elastic
// and derivative-free slacks appended behind them.
int32_t model_variable_count(int32_t nvar);

// Variable listing on the report unit (output level 3 or more).
int disvr(const int32_t* nvar, const int32_t* kvar, const double* bl, const double* bu, const double* vrnam);
