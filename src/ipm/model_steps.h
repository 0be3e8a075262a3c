// Model steps of the trust-region loop (variant T) and of the primal-dual
// loop (variant P): a one-dimensional quadratic model of the merit function
// along a direction, minimised inside the interior and the trust radius;
// the initial trust radius and the penalty update.
#pragma once
#include <cstdint>

#include "ipm/step_kernels.h"

// The six parts of a direction (x, s, and the multipliers of the four
// bound lists).
struct IpmDirection {
    const double* dx = nullptr;
    const double* ds = nullptr;
    const double* dzl = nullptr;
    const double* dzu = nullptr;
    const double* dwl = nullptr;
    const double* dwu = nullptr;
};

// What the model steps read of the current point.
struct IpmStepData {
    IpmBoundView b;  // counts, lists, gaps, multipliers, weights, emu
    const double* x = nullptr;
    const double* s = nullptr;
    const double* xl = nullptr;
    const double* xu = nullptr;
    const double* gl = nullptr;
    const double* gu = nullptr;
    const double* df = nullptr;
    const double* re = nullptr;
    const double* rho = nullptr;
    double gamma = 0.995;
    double delta = 1.0;
    double nyu = 0.0;
    int32_t ipmmst = 0, ipmmqv = 0;
    // Hessian product out := H d (calgdx for the loops); null: no Hessian
    // term. hwork: n doubles for the product.
    int (*hprod)(void* ctx, const double* d, double* out) = nullptr;
    void* hctx = nullptr;
    double* hwork = nullptr;
};

// Minimiser of a t^2/2 + b t over [-1, 1] and its value.
int quad_step_unit(const double* a, const double* b, double* t, double* q);

// Newton direction: equal steps *alx = *als = t and the model change *q.
int stNUxs_T(const IpmStepData& d, const IpmDirection& dir, double* alx, double* als, double* q);
// Variant P; a status set on entry becomes 1 after the upper limit.
int stNUxs_P(const IpmStepData& d, const IpmDirection& dir, double* alx, double* als, double* q, int32_t* status);
// Second direction; status 10 when the model predicts no decrease.
int stLPxs_T(const IpmStepData& d, const IpmDirection& dir, double* alx, double* als, double* q, int32_t* status);
int stLPxs_P(const IpmStepData& d, const IpmDirection& dir, double* alx, double* als, double* q, int32_t* status);

// delta = max(1e-6, delr0 max(|second direction|, |Newton direction| when
// have_newton)); variant T over the x and s parts, P over all six.
int init_delta_T(const IpmBoundView& b, const IpmDirection& lp, const IpmDirection& nw, const int32_t* have_newton,
                 const double* delr0, double* delta);
int init_delta_P(const IpmBoundView& b, const IpmDirection& lp, const IpmDirection& nw, const int32_t* have_newton,
                 const double* delr0, double* delta);

// Penalty parameters from q_i = |y_i + dely_i| over the m rows.
int penalty_update(const int32_t* m, const int32_t* imup, const int32_t* lgmax, int32_t* large, double* rhomax,
                   const double* rhomin, const double* rhofac, const double* y, const double* dely, double* rho,
                   int32_t* irup);
