// Scaling of the internal form (the second step of phase 11): a factor per
// column (scvc, x' = scvc x) and per row (scvr, rows 0..m, row' = scvr row),
// the sign of a maximised objective, the geometric-mean equilibration of
// the linear part and the global scaling of matrix, right-hand sides and
// objective. The linear data, bounds and quadratic coefficients are
// rewritten in scaled form: a' = scvr(i) a / scvc(j).
#pragma once
#include <cstdint>

struct PrepAreas;

// Over prep_scalars; scvc and scvr stay in dw. Codes: 0, 10 iw short or a
// failed equilibration (non-finite data), 20 dw short.
int sclvf(PrepAreas& a);

// The internal form's linear part and bounds, as the scaling and the
// rescaling read them; arrays as pointers to entry 1 (il, scvr: to row 0).
struct ScaledForm {
    int32_t n = 0, m = 0, nl = 0, nu = 0, nlu = 0, me = 0, ml = 0, mu = 0, mlu = 0;
    const int32_t* il = nullptr;  // rows 0..m and the end
    const int32_t* jl = nullptr;
    double* al = nullptr;
    double *xl = nullptr, *xu = nullptr, *ge = nullptr, *gl = nullptr, *gu = nullptr;
    double* scvr = nullptr;  // [m + 1]
    double* scvc = nullptr;  // [n]
};

// Divides the problem by a variable factor b and an objective factor c:
// rows with an entry besides their constant, and the factors and finite
// bounds of the columns; constraint coefficients stay.
int rescale_by_factors(const double& b, const double& c, ScaledForm& f);

// The element of rank floor(k/2) (the value itself for k = 1) of the k
// values |v(i)| above the threshold, and their mean; 1.0 for both when
// none is above it; 0 for both when n < 1.
int abs_median_above(const int32_t& n, const double* v, const double& threshold, double& median, double& mean);

// The objective's factor for a mean coefficient magnitude `mean` (of its
// linear and quadratic coefficients, or of its gradient at the start): a
// power of two, so the scaling is exact and undone exactly, that brings the
// mean to order one when it lies outside [1/band, band]; else 1 (problems
// in ordinary units keep their results). 1 for a zero or non-finite mean.
double objective_scale_factor(double mean, double band = 1e2);

// The objective's divisor for costs of mean size `mean`, smallest nonzero
// `cmin` and largest `cmax`: the mean, lowered where it would bring the
// smallest cost below the simplex's reach (a big penalty beside unit costs).
double objective_divisor(double mean, double cmin, double cmax);
