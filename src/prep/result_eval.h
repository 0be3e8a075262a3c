// Result evaluation for the hand-back: function values and the Lagrangian
// gradient from the element lists, the largest term per function, the bound
// multipliers of variables and functions from the interior-point layout,
// the multipliers of rows that preprocessing removed, the bound-activity
// test, the checks and the residual measures. Model numbering; arrays
// 1-based ([k - 1]) unless stated.
#pragma once
#include <cstdint>

// The element lists of preprocessing in the model numbering.
struct ResultLists {
    int32_t nvar = 0, nfnc = 0;
    const int32_t* khess = nullptr;  // per function, nonzero: nonlinear
    int32_t ifdf = 0;
    // Linear list by function: first, column (0: constant), next, value.
    const int32_t* ills = nullptr;
    const int32_t* jlls = nullptr;
    const int32_t* jplls = nullptr;
    const double* alls = nullptr;
    // Quadratic list by variable: head, partner, next, function, value
    // (null heads: no quadratic terms).
    const int32_t* j2qls = nullptr;
    const int32_t* j1qls = nullptr;
    const int32_t* jpqls = nullptr;
    const int32_t* iqls = nullptr;
    const double* aqls = nullptr;
    // Nonlinear parts as last evaluated: values per function and the raw
    // gradient list (function, variable, value).
    const double* fnl0 = nullptr;
    int32_t nanmx0 = 0;
    const int32_t* iarw0 = nullptr;
    const int32_t* jacl0 = nullptr;
    const double* anl0 = nullptr;
};

// forg := function values at xorg; gorg := -sum_i yorg(i) * grad f_i.
int function_values_and_gradient(const ResultLists& L, const double* xorg, const double* yorg, double* forg,
                                 double* gorg);
// wlorg(k) := the largest magnitude among function k's nonlinear value and
// its linear and quadratic terms at xorg.
int function_values_and_gradient_rows(const ResultLists& L, const double* xorg, double* wlorg);
// gorg -= weight * (row's nonlinear and quadratic gradient at xorg).
int row_gradient_update(const ResultLists& L, const int32_t& row, const double& weight, const double* xorg,
                        double* gorg);
// g := -weight * (the objective's nonlinear and quadratic gradient).
int objective_gradient_part(const ResultLists& L, const int32_t& iobj, const double& weight, const double* xorg,
                            double* g);

// Bound-activity status of x for bound kind `kind`: 0 fixed, 1 at lower,
// 2 at upper, -1 elsewhere; answers whether it is at a bound.
bool xobrl(const double& x, const int32_t& kind, const double& lower, const double& upper, int32_t& status);

// Bound multipliers of model variable j from the interior-point layout
// (zl, xl: [nl lower-only, nlu two-sided]; zu, xu: [nu upper-only, nlu]).
// side: -1 none, 1 lower, 2 upper (the larger part); parts pl, pu; the
// multiplier pl - pu (-pu on an upper-only column). `given`, when not null,
// gives the reported multiplier per model variable instead.
int variable_dual_result(const int32_t& j, const int32_t& nvar, const int32_t& n, const int32_t& nl,
                         const int32_t& nu, const int32_t& nlu, const int32_t& m, const int32_t* ipfc,
                         const double* shift, const double* scvr, const double* scvc, const double* xl,
                         const double* xu, const double* zl, const double* zu, int32_t& side, double& dual,
                         double& bound, double& pl, double& pu, const double* given = nullptr);

// Bound multipliers of model function k (scvr, sfr indexed from 0, entry 0
// the objective; y over the me equalities, wl/gl over [ml, mlu], wu/gu over
// [mu, mlu]). side: -1 none, 0 equality, 1 lower, 2 upper (on a row with
// both sides the larger part; its multiplier is pl - pu).
int function_dual_result(const int32_t& k, const int32_t& nfnc, const int32_t& m, const int32_t& me,
                         const int32_t& ml, const int32_t& mu, const int32_t& mlu, const int32_t* ipfr,
                         const double* y, const double* sfr, const double* scvr, const double* ge,
                         const double* gl, const double* gu, const double* wl, const double* wu, int32_t& side,
                         double& multiplier, double& bound, double& pl, double& pu);

// Lower and upper parts of a multiplier by bound kind.
int split_dual(const double& value, const int32_t& kind, double& pl, double& pu);

// Singleton row a * x_j removed by the rewrite. The bound step picks the
// multiplier m and bound value b of x_j: m is always the Lagrangian's
// gradient gj as the reductions undone so far leave it (so what one
// reduction hands out is not handed out again by the next one on x_j); b is
// x_j's internal bound when it is in the internal problem, else its value.
int restore_reduction_type1_bound(const int32_t& internal, const double& bound, const double& gj, const double& xj,
                                  double& m, double& b);
// The value step: given x_j's kind and bounds before the rewrite, the row's
// value r, kind and limits, decides where m goes: to x_j when it sits at a
// bound of m's sign, else to the row (yrow = m / a) when that has the sign
// of the limit the row is active on, else nowhere yet (both 0).
int restore_reduction_type1_value(const double& a, const double& xj, const double& r, const int32_t& kvar_j,
                                  const double& bl_j, const double& bu_j, const int32_t& kfun_row,
                                  const double& cl_row, const double& cu_row, const double& m, const double& b,
                                  double& yrow, double& zj);

// Forcing row removed by the forcing rule: its first `nent` elements
// (variables jr, coefficients ar) are the variables it fixed. Sets their
// reduced costs zorg(j) -= a(j) * lambda and yrow := lambda.
// lowSide / upSide (optional, per variable): whether x_j sits at a lower /
// upper bound, its own or one a singleton row gave (see bound_sides); they
// decide the side an equality was forced at.
int restore_reduction_type2(const int32_t& nent, const int32_t* jr, const double* ar, const int32_t* kvar,
                            const double* bl, const double* bu, const double* xorg, double* zorg,
                            const double& rvalue, const int32_t& kfun_row, const double& cl_row,
                            const double& cu_row, double& yrow, const char* lowSide = nullptr,
                            const char* upSide = nullptr);
// For every variable: whether it sits at a lower (lowSide) or upper (upSide)
// bound, its own bounds (kvar, bl, bu) or those of the singleton rows the
// cleaning removed (type 1 reductions whose row is at a limit). One pass over
// the variables and the reductions.
int bound_sides(const int32_t& nrln, const int32_t* itrln, const int32_t* irln, const int32_t* ihrln,
                const int32_t* jrln, const double* arln, const double* forg, const int32_t* kfun, const double* cl,
                const double* cu, const int32_t& nvar, const double* xorg, const int32_t* kvar, const double* bl,
                const double* bu, char* lowSide, char* upSide);

// Scaled difference: S = max(1, sum |gorg(j)|) over mask(j) >= 0,
// residual = sum |gorg(j) - zorg(j)| / S, index of the largest term (0: none).
int dual_residual_norm(const int32_t& nvar, const int32_t* mask, const double* zorg, const double* gorg,
                       double& residual, int32_t& index);

// Sum |x(k) z(k) / s| over the items whose map is not -1 (k the mapped
// index); s is raised to max(n, 1) when smaller.
double complementarity_measure(const int32_t& count, const int32_t* map, const double* x, const double* z,
                               const double& s, const int32_t& n);

// Checks at trace level 2 or more; they change nothing.
int ckfsog(const int32_t& nvar, const double* xorg, const int32_t* kvar, const double* bl, const double* bu,
           const int32_t& nfnc, const double* forg, const int32_t* kfun, const double* cl, const double* cu);
int cksgog(const int32_t& nvar, const double* zorg, const int32_t* kvar, const int32_t& nfnc, const double* yorg,
           const int32_t* kfun);
// The method's values (fobj for row 0, gi[r - 1] for row r), unscaled by
// scvr/sfr (indexed from 0), against forg.
int cmpfog(const int32_t& nfnc, const int32_t* ipfr, const double* funam, const double* forg, const double& fobj,
           const double* gi, const double* scvr, const double* sfr);
