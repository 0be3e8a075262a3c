// The entries through which preprocessing reads the problem of the current
// System in the form of the numerical code: fixed-width names, bound kinds
// (kvar, kfun), bounds with +-1e50 for a missing bound and a Hessian kind
// per function.
//
// kvar: 0 fixed, 1 lower bound only, 2 upper bound only, 3 both, 4 free.
// kfun: -1 objective, 0 equality, 1 lower only, 2 upper only, 3 both, 4 free.
// khess: 0 linear, 1 convex objective, 2 concave objective, 3 undetermined,
// 4 semidefinite.
//
// Arrays as a pointer to their entry 1; names as consecutive fields of the
// given length (an 8-byte name field is one double slot of dw).
#pragma once
#include <cstdint>

// The first n bytes of text, blanks behind its end (all blanks for none);
// a multi-byte character that does not fit whole is left out.
void copy_blank_padded(const char* text, int n, char* field);

// Variables: answers 10 with the needed count in *nvar, and writes nothing
// else, when nvmax is too small.
int defvar_C(const int32_t* nvmax, int32_t* nvar, int32_t* kvar, double* bl, double* bu, char* names,
             int32_t* iret, int name_length);
int defvar(const int32_t* nvmax, int32_t* nvar, int32_t* kvar, double* bl, double* bu, char* names,
           int32_t* iret);

// The value that a range sub-solve gives the variable parameter i (from 0)
// of the current problem: its trial value 1, or 2 for a parameter whose
// value is 1 (a trial at its own value would move nothing). A parameter
// within 1e-3 of its size of that trial value goes a power of ten times as
// far beyond it, so that the data's changes are not their round-off.
double range_trial_value(int i);
// That move over the move to the trial value itself (1 for most).
double range_trial_stretch(int i);
// Whether variable j (from 1) of the current problem is a variable parameter.
bool variable_is_parameter(int32_t j);

// Functions: the same room rule with nfmax; an all-different row cannot be
// given to the numerical methods and answers 30.
int deffun_C(char* title, const int32_t* nfmax, int32_t* nfnc, int32_t* kfun, double* cl, double* cu, char* names,
             int32_t* khess, int32_t* iret, int title_length, int name_length);
int deffun_(char* title, const int32_t* nfmax, int32_t* nfnc, int32_t* kfun, double* cl, double* cu, char* names,
            int32_t* khess, int32_t* iret);

// Name of variable (job 1) or function (job 2) number (from 1) into a
// 32-byte field; *length 0 and a blank field for a number out of range.
int lngnum_(const int32_t* job, const int32_t* number, char* name, int32_t* length);
