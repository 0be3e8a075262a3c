// Finite differences in the model's numbering: the preparation fdprep
// (objective, gradient pattern by function and by variable, variable groups
// that share no function, lower-triangle Hessian pattern), the grouped
// forward-difference gradient grdfin and the difference Hessian of the
// Lagrangian hesfin. Everything lives in the function-evaluation areas iwf
// and dwf (1-based positions); fd_state holds the counts and the start
// positions of the slices.
//
// Conventions of the numerical code: every argument by pointer, arrays as a
// pointer to their entry 1, a result code through the last argument (0
// success, 10 failure).
#pragma once
#include <cstdint>

struct FdState {
    int32_t n = 0, m = 0;  // model variables and functions
    int32_t iobj = 0;      // the objective's function number
    int32_t negfd0 = 0;    // raw pairs from the gradient-list set-up
    int32_t negfd = 0;     // distinct (function, variable) pairs
    int32_t nft = 0;       // groups
    int32_t nftvar = 0;    // variables in groups
    int32_t nehfd = 0;     // entries of the Hessian pattern
    // iwf slices
    int32_t raw_fun = 0, raw_var = 0;  // [negfd0]
    int32_t fptr = 0, fvar = 0;        // by function: [m+1], [negfd]
    int32_t vptr = 0, vfun = 0;        // by variable: [n+1], [negfd]
    int32_t gptr = 0, gmem = 0;        // groups: [nft+1], [nftvar]
    int32_t hptr = 0, hrow = 0;        // Hessian pattern: [n+1], [nehfd]
    // dwf slices
    int32_t raw_val = 0;               // [negfd0]
    int32_t g0 = 0, g1 = 0;            // [negfd] base and perturbed gradients
    int32_t xsave_h = 0, xsave_g = 0;  // [n] saved points of hesfin and grdfin
    int32_t hval = 0;                  // [nehfd] Hessian values
    int32_t fpert_h = 0, fpert_g = 0;  // [m] perturbed function values
    // 1 while hval holds a completed difference Hessian.
    int32_t hessian_valid = 0;
};
extern FdState fd_state;
void reset_fd_state();

// Calls the preparation and the differences make, replaceable (tests, and
// the gradient-list set-up until it exists).
struct FdHooks {
    // The (function, variable) pairs of the nonlinear functions: at most
    // *capacity of them into rows/cols (vals alongside); *npairs := the
    // count (beyond the capacity: ierr 10 with the count), *nlinear := the
    // pairs of linear functions.
    int (*gradient_pairs)(const int32_t* n, const int32_t* m, const int32_t* capacity, int32_t* npairs,
                          int32_t* nlinear, int32_t* rows, int32_t* cols, double* vals, int32_t* ierr);
    int (*funnl)(const int32_t* nvar, const int32_t* nfnc, const double* x, double* f, int32_t* ierr);
    int (*gradnl)(const int32_t* nvarex, const double* x, const int32_t* nemax, int32_t* ne, int32_t* rows,
                  int32_t* cols, double* vals, int32_t* ierr);
};
FdHooks& fd_hooks();

// Preparation. kfun[m]: function kinds (-1 the objective). iwf/dwf with
// their lengths; *ist / *idst the first free positions (3 and 1 when the
// preparation starts), advanced by what it keeps. Connects grdfin to the
// core's raw-gradient refresh.
int fdprep(const int32_t* n, const int32_t* m, const int32_t* kfun, int32_t* iwf, const int32_t* niwf,
           double* dwf, const int32_t* ndwf, int32_t* ist, int32_t* idst, int32_t* ierr);

// Step of fdprep: the lower-triangle Hessian pattern ((j, k), k <= j, for
// every two variables that share a function) from the pattern by function
// and the groups in fd_state; sizes counted in 64 bits.
int gnfhst(int32_t* iwf, const int32_t* niwf, int32_t* ist, int32_t* ierr);

// The raw gradient list at xorg by grouped forward differences; f0 the
// function values at xorg, h the step. *ne := negfd. xorg is unchanged
// afterwards, also on failure.
int grdfin(const int32_t* nvar, const int32_t* nfnc, double* xorg, const int32_t* capacity, const double* f0,
           int32_t* ne, int32_t* rows, int32_t* cols, double* vals, const double* h, int32_t* iwf,
           int32_t* niwf, double* dwf, int32_t* ndwf, int32_t* ierr);

// Lower triangle of the difference Hessian of f_obj - sum y(i) f(i) at x,
// by column with rows ascending. flag 0: the list of the last successful
// computation without any evaluation. f0: function values at x (needed
// when ifdf >= 2). *ne := nehfd.
int hesfin(const int32_t* flag, const int32_t* n, const int32_t* m, const double* h, double* x, const double* y,
           const double* f0, const int32_t* ifdf, const int32_t* capacity, int32_t* ne, int32_t* rows,
           int32_t* cols, double* vals, int32_t* iwf, const int32_t* niwf, double* dwf, const int32_t* ndwf,
           int32_t* ierr);
