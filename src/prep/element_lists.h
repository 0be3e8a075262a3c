// Phases 3 to 7 of preprocessing: the element lists of the problem (linear
// with the constant terms, quadratic, gradient and Hessian patterns) fetched
// from the model and stored in the work areas, and the finite-difference
// set-up.
//
// Conventions of the numerical code: arguments by pointer, arrays as a
// pointer to their entry 1, work areas as a pointer to element 1; an array
// inside a work area is given by its 1-based position. Return codes: 0,
// 10 iw too short or another failure, 20 dw too short, 30 the model or a
// list builder failed.
#pragma once
#include <cstdint>
#include <vector>

struct PrepAreas;

// The model's element sources, replaceable by tests.
struct ElementSources {
    int (*funl)(const int32_t* nemax, int32_t* ne, int32_t* funcs, int32_t* vars, double* vals, int32_t* ierr);
    int (*funq)(const int32_t* nemax, int32_t* ne, int32_t* funcs, int32_t* var1, int32_t* var2, double* vals,
                int32_t* ierr);
    int (*gradnl)(const int32_t* nvarex, const double* x, const int32_t* nemax, int32_t* ne, int32_t* rows,
                  int32_t* cols, double* vals, int32_t* ierr);
    int (*hessnl)(const int32_t* n, const int32_t* m, const double* x, const double* y, const int32_t* nemax,
                  int32_t* ne, int32_t* rows, int32_t* cols, double* vals, int32_t* ierr);
};
ElementSources& element_sources();
// Back to the model's own sources.
void reset_element_sources();

// The nonzero entries the last linear list in the model's numbering
// (gnllst without renumbering) left out as too small beside their
// function's largest (function and variable from 1): with the list they
// make the rows as the model holds them.
struct DroppedEntry {
    int32_t function, variable;
    double value;
};
const std::vector<DroppedEntry>& dropped_linear_entries();

// Inner steps: room for *nemax raw elements at ist / idst (self-sized when
// *nemax < 0), the model asked, the room raised and the call repeated when
// the model answers 10, the arrays packed to *ne. Pointers out: the integer
// arrays (two, three for the quadratic elements) and the values.
int linin0(PrepAreas& a, int32_t* nemax, int32_t* ne, int32_t* rows, int32_t* cols, int32_t* vals);
int qudin0(PrepAreas& a, int32_t* nemax, int32_t* ne, int32_t* funcs, int32_t* var1, int32_t* var2, int32_t* vals);
int grdin0(PrepAreas& a, int32_t* nemax, int32_t* ne, int32_t* rows, int32_t* cols, int32_t* vals);
int hesin0(PrepAreas& a, int32_t* nemax, int32_t* ne, int32_t* rows, int32_t* cols, int32_t* vals);

// Constant terms of the linear functions at xini: c(i) := values(i) minus
// the gradient times xini; list(1..*count) the functions whose |c| lies beyond the
// rounding of that sum (epsmch times the sizes of its terms).
int linear_constants(const int32_t* nfnc, const int32_t* ifdf, const int32_t* khess, const double* xini,
                     const double* values, const int32_t* ng, const int32_t* grow, const int32_t* gcol,
                     const double* gval, double* c, int32_t* list, int32_t* count);

// The final linear list (first[nfnc], column, next, value) from the raw
// linear elements, the gradient elements of the linear functions (exact
// derivatives only) and the listed constants; renumbered by the orders when
// *renumber is 1. *count := the elements kept, *dropped := the zeros and the
// entries below both epsmch and kTinyEntry of their function's largest one
// (or too small to have a reciprocal). Code 10 on an invalid number.
constexpr double kTinyEntry = 1e-300;
int gnllst(const int32_t* linearOnly, const int32_t* renumber, const int32_t* nvar, const int32_t* nfnc,
           const int32_t* nl, const int32_t* lrow, const int32_t* lcol, const double* lval, const int32_t* ng,
           const int32_t* grow, const int32_t* gcol, const double* gval, const int32_t* nc, const int32_t* clist,
           const double* cval, const int32_t* ifdf, const int32_t* khess, const int32_t* vorder,
           const int32_t* forder, int32_t* first, int32_t* column, int32_t* next, double* value, int32_t* marker,
           int32_t* count, int32_t* dropped, int32_t* iret);

// The outer steps of phases 3, 4, 5 and 7 over the shared scalars.
int linin(PrepAreas& a);
int qudin(PrepAreas& a);
int grdin(PrepAreas& a);
int hesin(PrepAreas& a);

// Phase 6: the finite-difference areas at ist / idst.
int inifdf(PrepAreas& a);
// The finite-difference preparation over one area pair; words 1 and 2 of
// the integer area receive the words used.
int fdfini(const int32_t* nvar, const int32_t* nfnc, const int32_t* kfun, const int32_t* niwf,
           const int32_t* ndwf, int32_t* iwf, double* dwf, int32_t* ierr);
// Marks every group entry of a variable with ipfc(j) < 0 as -1.
int fd_mark_removed_variables(const int32_t* nvar, const int32_t* ipfc, int32_t* iwf, int32_t* ierr);
