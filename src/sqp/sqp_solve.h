// Entries of the SQP methods and what they share: the evaluation table the
// caller binds, and the end of a solve.
#pragma once
#include <cstdint>

#include "sqp/sqp_problem.h"

struct SqpResidual;
struct SqpSubproblem;

// The caller (the method dispatcher) binds the evaluation entries before it
// calls a driver.
void sqp_bind(const SqpEvaluation& eval);
const SqpEvaluation& sqp_bound_evaluation();
// The entries of a program run, on the work store and the evaluation core.
SqpEvaluation sqp_work_store_evaluation();

// Statuses of both methods.
enum SqpStatus : int32_t {
    kSqpConverged = 0,
    kSqpInfeasible = 6,
    // The weights passed their limit while every subproblem had a feasible
    // linearisation: no infeasibility shown.
    kSqpPenaltyLimit = 37,
    kSqpIterationLimit = 101,
    kSqpFailed = 102,
};

// End of a solve, shared by both methods: the iteration limit counts when
// count = itnmax and the residual did not pass (res starts at +inf, and a
// solve without iterations passes the start's residual, so a NaN residual
// or an unmeasured start is no success): status
// 101 and itntot = count + 1; otherwise the status as set and itntot =
// count. vg, vl, ve take the residual's parts; the log ends.
// A run that makes no iteration still reports its start point: the
// functions and the residual are evaluated there (with the start's
// multipliers); *res := that residual.
void sqp_measure_start(SqpProblem& p, SqpResidual& r, double* res);

void sqp_finish(const SqpResidual& r, int32_t status, int32_t count, int32_t itnmax, double res, double eps,
                int32_t* statusCell, int32_t* itntot, double* vg, double* vl, double* ve);

// The size of the data: the largest magnitude among the bounds, the
// right-hand sides, the start point and the objective there, at least 1.
// The weight limit and the run-away bounds follow it.
double sqp_data_size(const SqpCounts& k, const SqpProblemArrays& a, double f);

// The end of a run, applied to sqp_finish's status: a run that failed,
// reached the weight limit or the iteration limit ends 13 (diverged)
// when the objective or the point has run away beyond bounds scaled with
// the data's size; at the weight limit 37 (the penalty limit) when the point
// meets the constraints, 6 (infeasible) when not; a penalty limit (37)
// stays; otherwise result.
int32_t sqp_end_status(int32_t result, double f, const double* x, int32_t n, double size, double infeasibility);

// The status of a run whose weights reached their limit: infeasible (6)
// only after a subproblem whose linearised constraints had no point (the
// elastic form); while every one had, the weights grew with multipliers
// far from the optimum's, which shows no infeasibility (37).
int32_t sqp_weight_limit_status(const SqpSubproblem& sp);

// Counts and work-store references of the drivers' argument list.
void sqp_inputs(const int32_t* n, const int32_t* nl, const int32_t* nu, const int32_t* nlu, const int32_t* nf,
                const int32_t* m, const int32_t* me, const int32_t* ml, const int32_t* mu, const int32_t* mlu,
                const double* xLower, const double* xUpper, const double* b, const double* cLower,
                const double* cUpper, double* x, double* s, double* lambda, double* zl, double* zu, double* wl,
                double* wu, double* f, double* c, double* gradF, const int32_t* nanmx1, int32_t* gradFunc,
                int32_t* gradVar, double* gradVal, const int32_t* linStart, const int32_t* linVar,
                const double* linCoef, const int32_t* nel, const int32_t* neq, const int32_t* quadOther,
                const int32_t* quadStart, const int32_t* quadTermStart, const int32_t* quadFunc,
                const double* quadCoef, const int32_t* nhnmx1, int32_t* hessRow, int32_t* hessCol, double* hessVal,
                SqpCounts* k, SqpProblemArrays* a);

// The trust-region SQP method (method tsqp): the same arguments as the
// line-search method, with isfbfgs (1 dense, 0 diagonal quasi-Newton data)
// after sqpdv.
void tsqp_solve(int32_t* maxint, int32_t* maxdou, int32_t* iw, double* dw, int32_t* status,
                double* f, double* c, const double* eps, const int32_t* itnmax,
                const int32_t* n, const int32_t* nl, const int32_t* nu, const int32_t* nlu, const int32_t* nf,
                const int32_t* nlo, const int32_t* nup,
                const int32_t* m, const int32_t* me, const int32_t* ml, const int32_t* mu, const int32_t* mlu,
                const int32_t* mlo, const int32_t* mup, const int32_t* mi,
                const double* xLower, const double* xUpper, const double* b, const double* cLower,
                const double* cUpper, double* x, double* s, double* lambda, double* zl, double* zu, double* wl,
                double* wu,
                double* vg, double* vl, double* ve,
                double* unused1, double* unused2, double* unused3, double* unused4,
                const int32_t* nanmx1, int32_t* gradFunc, int32_t* gradVar, double* gradVal, double* gradF,
                const int32_t* linStart, const int32_t* linVar, const double* linCoef, const int32_t* nel,
                const int32_t* neq, const int32_t* quadOther, const int32_t* quadStart,
                const int32_t* quadTermStart, const int32_t* quadFunc, const double* quadCoef,
                const int32_t* nhnmx1, int32_t* hessRow, int32_t* hessCol, double* hessVal,
                const int32_t* outputLevel, const double* sqpdv, const int32_t* isfbfgs, const double* omega,
                const double* rhotol, int32_t* itntot, const int32_t* isdumpsp);

// The line-search SQP method (method lsqp). Arguments as the dispatcher
// hands them: the evaluation context (two passed-on sizes, integer and
// double work arrays, the status cell); f, c, eps, itnmax; the variable
// counts n, nl, nu, nlu, nf and two unused; the function counts m, me, ml,
// mu, mlu and three unused; bounds, right-hand sides, point, slacks and
// multipliers; the residual parts (out); four unused arrays; the element
// lists; output level, sqpdv, omega, rhotol, itntot (out), isdumpsp.
void lsqp_solve(int32_t* maxint, int32_t* maxdou, int32_t* iw, double* dw, int32_t* status,
                double* f, double* c, const double* eps, const int32_t* itnmax,
                const int32_t* n, const int32_t* nl, const int32_t* nu, const int32_t* nlu, const int32_t* nf,
                const int32_t* nlo, const int32_t* nup,
                const int32_t* m, const int32_t* me, const int32_t* ml, const int32_t* mu, const int32_t* mlu,
                const int32_t* mlo, const int32_t* mup, const int32_t* mi,
                const double* xLower, const double* xUpper, const double* b, const double* cLower,
                const double* cUpper, double* x, double* s, double* lambda, double* zl, double* zu, double* wl,
                double* wu,
                double* vg, double* vl, double* ve,
                double* unused1, double* unused2, double* unused3, double* unused4,
                const int32_t* nanmx1, int32_t* gradFunc, int32_t* gradVar, double* gradVal, double* gradF,
                const int32_t* linStart, const int32_t* linVar, const double* linCoef, const int32_t* nel,
                const int32_t* neq, const int32_t* quadOther, const int32_t* quadStart,
                const int32_t* quadTermStart, const int32_t* quadFunc, const double* quadCoef,
                const int32_t* nhnmx1, int32_t* hessRow, int32_t* hessCol, double* hessVal,
                const int32_t* outputLevel, const double* sqpdv, const double* omega, const double* rhotol,
                int32_t* itntot, const int32_t* isdumpsp);
