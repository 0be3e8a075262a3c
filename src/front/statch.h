// The status check after a numerical solve: the status of every variable
// and function of the restored solution (0 between its bounds or free, 1 at
// its lower bound, 2 at its upper bound, 3 at its fixed value, 4 violated)
// and a violation code: 1 an equality violated, 2 another constraint
// violated, 4 a variable bound violated, added; 8 marks a reduced cost of
// the wrong sign (dual_sign_violation). Arrays 1-based as pointers to
// entry 1.
#pragma once

// |a - b| <= t * (max(|b|, |c|) + 1).
int is_close(double a, double b, double c, double t);
// a > b + t * (max(|a|, |c|) + 1).
int exceeds(double a, double b, double c, double t);

// Each value is tested against its own size: a column's by the largest of
// its value, its bounds and the caller's size of it, a row's by the largest
// of its value, the magnitudes of its terms (fs), its sides and the
// caller's size; tolerance t times that size plus the caller's floor (the
// round-off of the largest numbers of the answer). No floor of 1: data in
// small units are labelled as in their own.
struct StatchSizes {
    const double* col = nullptr;  // per column, or null
    const double* row = nullptr;  // per function, or null
    double colFloor = 0.0, rowFloor = 0.0;
};

// With the relative tolerance factor t.
int statch_sized(double t, const int* nvar, const double* x, const int* kvar, const double* bl, const double* bu,
                 const int* nfnc, const double* f, const double* fs, const int* kfun, const double* cl,
                 const double* cu, int* vstat, int* fstat, int* code, const StatchSizes& sizes);
int statch_with(double t, const int* nvar, const double* x, const int* kvar, const double* bl, const double* bu,
                const int* nfnc, const double* f, const double* fs, const int* kfun, const double* cl,
                const double* cu, int* vstat, int* fstat, int* code);

// t = sqrt(epsil0) of the work store.
double statch_tolerance();
// With statch_tolerance() and no sizes beyond the values'. Returns 0.
int statch(const int* nvar, const double* x, const int* kvar, const double* bl, const double* bu, const int* nfnc,
           const double* f, const double* fs, const int* kfun, const double* cl, const double* cu, int* vstat,
           int* fstat, int* code);

// Dual feasibility of a restored solution to a minimisation: g the
// Lagrangian's gradient (the unscaled reduced costs) and size the sum of the
// magnitudes of the terms that make up g, per variable. At its lower bound
// only a variable needs g >= -tol, at its upper bound only g <= tol,
// between its bounds (or free) |g| <= tol, tol = t * size + floor: each
// column is measured by its own terms, so one large cost elsewhere hides
// nothing; the small absolute floor takes in rounding.
// Fixed variables and variables at both bounds pass. Answers the first
// violated variable (1-based), 0 when none.
int dual_sign_violation(double t, int nvar, const double* x, const int* kvar, const double* bl, const double* bu,
                        const double* g, const double* size, double floor);
