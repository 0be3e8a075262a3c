// Function input, the second phase of preprocessing: the objective and the
// constraints with their bound kinds, bounds, names and Hessian kinds, a
// dummy objective when the model has none, the functions of the
// derivative-free mode, the numbering by kind and the values at the
// initial point.
#pragma once
#include <cstdint>

// Return codes: 0, 30 the definition or the evaluation failed, 10 another
// failure or iw too short, 20 dw too short.
int fncin(const int32_t* nvar, const double* xini, const int32_t* maxint, const int32_t* maxdou, int32_t* nfmax,
          char* title, int32_t* nfnc, int32_t* kfun_ptr, int32_t* funam_ptr, int32_t* cl_ptr, int32_t* cu_ptr,
          int32_t* khess_ptr, int32_t* values_ptr, int32_t* isobdm, int32_t* order_ptr, int32_t* ist, int32_t* idst,
          int32_t* iw, double* dw, int32_t* iret, int title_length);

// The functions of the model, the dummy objective and the additions.
int fncin0(const int32_t* nfmax, int32_t* nfnc, int32_t* kfun, double* cl, double* cu, char* funam, int32_t* khess,
           char* title, int32_t* isobdm, int32_t* iret);

// order(i) := the place of function i when numbered by kind -1, 0, 1, 2, 3, 4.
int fnprm(const int32_t* nfnc, const int32_t* kfun, int32_t* order, int32_t* iret);

// The model's own functions among nfnc (less the dummy objective and the
// derivative-free functions).
int adjfnm(const int32_t* nfnc, const int32_t* isobdm, int32_t* nfncex);

// Function listing on the report unit (output level 3 or more).
int disfu(const int32_t* nfnc, const int32_t* kfun, const double* cl, const double* cu, const double* funam,
          const int32_t* khess);
