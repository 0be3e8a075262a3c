// The search direction of the trust-region iterations (setdv) and the two
// trust-region steps: stsst (trust, tepm) on x and s, stxsst (tipm) on x,
// s and the bound multipliers together.
#pragma once
#include <cfloat>
#include <cstdint>
#include <functional>

#include "ipm/ipm_newton.h"

// Switches of setdv.
struct SetdvSwitches {
    int32_t retry = 0;   // after a rank defect: raise the shift by dbase, solve again
    int32_t hdmode = 0;  // 1: base diagonal from |diag H|; else omega * dbase
    int32_t idmeth = 0;  // 1: the slack block gets omega * dbase too
    int32_t nodual = 0;  // non-zero: the bound-dual directions are left alone
    double dbase = 1.0;
    double hweight = 1.0;  // weight of the Hessian in the matrix
    double omega = 1.0;    // multiplier of the base diagonal
    double theta = 0.0;    // damping of the primal residual
    double slackFloor = 0.0;  // least diagonal of a slack in the matrix
    double columnFloor = 0.0;  // least diagonal of a column, times its share squared
};

// The trust loop's least slack diagonal, for a row whose largest coefficient
// is at most 1; a row of size a > 1 gets it over a, so that rows of large
// coefficients (big-M rows) keep their own diagonals. Where free columns
// give the optimal set a zero-cost ray, the barrier drives the slacks of the
// rows the ray leaves along it without end, and a slack's diagonal falls as
// mu/g^2 below the factorisation's tiny-pivot level: the pivot is then
// changed, the direction misses its own row equations, the merit model turns
// uphill and the steps go backwards; the residuals' rounding grows with the
// walk. The floor is a small proximal term that stops the walk: eliminating
// a slack pivot d against its row rounds the row by about eps/d, held here
// to 1e-7. The direction's row equations stay exact, and beside a slack near
// its bounds (diagonal w/g, large) the floor is nothing.
constexpr double kTrustSlackFloor = 1e7 * DBL_EPSILON;

// The least column diagonal of the trust and tipm loops, for a column whose
// coefficient is the largest of one of its rows; a column of share q (its
// largest ratio to its rows' largest coefficients) gets it times q^2, so that
// it follows the column's unit. Near the optimum a bound multiplier can collapse far below
// mu/g after a full step; the column's diagonal then falls many orders below
// the rows' scale, eliminating it leaves row pivots that are rounding noise,
// and the factorisation's changed pivots stall every later step.
constexpr double kTrustColumnFloor = DBL_EPSILON;

// What setdv calls besides its own arithmetic; tests bind doubles.
struct SetdvOps {
    std::function<int(double* diag)> hdiag;    // |diag H| at (x, y) into n entries; 0 ok
    std::function<int()> lists;                // Jacobian and Hessian lists; 0, or 10 traced
    std::function<int(double hweight)> solve;  // assembles and solves; the solver layer's answer
};
SetdvOps setdv_real_ops(const ipm::NewtonItems& a);

// Retries after rank defects that one call allows before it gives up.
constexpr int kSetdvRetryLimit = 30;

// Direction into a.delx, a.dels, a.dely (and the bound-dual directions
// unless nodual). *ier unchanged on success; 5 deviated, 2 from the
// solver, 10 any other failure.
int setdv(const SetdvSwitches& sw, const ipm::NewtonItems& a, const SetdvOps& ops, int32_t* ier);

// A Newton shift past this marks the Newton direction unavailable.
constexpr double kTrustShiftLimit = 1e10;

// The seams of the trust-region steps; a null member is the real routine.
struct TrustSeams {
    std::function<int(const SetdvSwitches&, const ipm::NewtonItems&, int32_t*)> setdv;
    std::function<int(int32_t* stamp, const double* x, double* gi, double* f)> calfun;
    std::function<int(const double* d, double* out)> hprod;  // Hessian of the Lagrangian times d
};
void trust_set_seams(const TrustSeams* s);  // null: the real ones
