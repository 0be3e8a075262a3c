/*
 * Frames an SQP solve on both sides of its iterations. Beforehand the caller's arguments become
 * one record of counts and one of pointers, and the size of the data is measured from them.
 * Afterwards sqp_finish stores the loop's result in the status cell, and sqp_end_status takes that
 * status and may replace it once the point and objective are judged against the data size. The
 * bound evaluation record is shared state, so it has to be set before a problem is built from it.
 */
#include <algorithm>
#include <cmath>

#include "ipm/ipm_driver.h"
#include "ipm/ipm_kernels.h"
#include "sqp/sqp_problem.h"
#include "sqp/sqp_residual.h"
#include "sqp/sqp_solve.h"
#include "sqp/sqp_subproblem.h"

namespace {

// A single record serves the whole process. Binding copies into it, so a reference taken earlier
// shows the newly bound contents.
SqpEvaluation g_eval;

}  // namespace

void sqp_bind(const SqpEvaluation& eval) { g_eval = eval; }

const SqpEvaluation& sqp_bound_evaluation() { return g_eval; }

// Serves a solve that ran no iteration, such as one with itnmax 0, by measuring the residual at
// the start point. The caller presets *res, because an early return leaves it untouched.
void sqp_measure_start(SqpProblem& p, SqpResidual& r, double* res) {
    if (p.evaluateFunctions() != 0 || p.evaluateConstraintGradients() != 0 || p.evaluateObjectiveGradient() != 0)
        return;  // no values: the residual stays unknown (infinite)
    p.lagrangianGradient(p.gradL.data());
    *res = r.compute(p);
}

double sqp_data_size(const SqpCounts& k, const SqpProblemArrays& a, double f) {
    // The objective's linear coefficients count too: a big cost needs
    // weights of its size before the rows can hold against it.
    const double* cost = nullptr;
    int64_t costCount = 0;
    const int32_t nel = a.nel ? *a.nel : 0;
    if (a.linStart && a.linCoef && k.m >= 0 && a.linStart[0] >= 1 && a.linStart[0] <= nel) {
        cost = a.linCoef + (a.linStart[0] - 1);
        // linStart holds 1-based positions. With linStart {1, 4} and nel 10 the count is min(3,
        // 10) - 1 + 1 = 3, and two equal entries give 0. Clipping to nel keeps the scan inside the
        // coefficients.
        costCount = std::min(a.linStart[1] - 1, nel) - a.linStart[0] + 1;
    }
    return ipm_data_size({{cost, costCount},
                          {a.xLower, k.nl + k.nlu},
                          {a.xUpper, k.nu + k.nlu},
                          {a.b, k.me},
                          {a.cLower, k.ml + k.mlu},
                          {a.cUpper, k.mu + k.mlu},
                          {a.x, k.n}},
                         f);
}

// Weights at the limit mean different things by mode: in elastic mode (normalMode 0) the result is
// infeasible, which sqp_end_status may still refine.
int32_t sqp_weight_limit_status(const SqpSubproblem& sp) {
    return sp.normalMode != 0 ? kSqpPenaltyLimit : kSqpInfeasible;
}

int32_t sqp_end_status(int32_t result, double f, const double* x, int32_t n, double size, double infeasibility) {
    if (result != kSqpFailed && result != kSqpInfeasible && result != kSqpIterationLimit &&
        result != kSqpPenaltyLimit)
        return result;
    if (ipm_point_diverged(n, x, 0, nullptr, f, 0.0, 0.0, 0.0, size)) return 13;
    // The comparison is negated so that a NaN objective also ends with 13.
    if (!(std::fabs(f) <= ipm_run_away_objective * std::min(size, 1e280))) return 13;
    if (result == kSqpInfeasible) return ipm_penalty_limit_status(f, size, infeasibility);
    // An iteration limit that the residual test would not change stays.
    return result;
}

// At the limit the incoming status is replaced unless the residual passed: with itnmax and count
// both 50, res 1e-9 and eps 1e-8 keep it. The negated test treats a NaN or infinite residual as
// not converged.
void sqp_finish(const SqpResidual& r, int32_t status, int32_t count, int32_t itnmax, double res, double eps,
                int32_t* statusCell, int32_t* itntot, double* vg, double* vl, double* ve) {
    // The count is that of the iterations run, also at the limit.
    if (count == itnmax && !(res < eps)) status = kSqpIterationLimit;
    *itntot = count;
    *statusCell = status;
    *vg = r.vg;
    *vl = r.vl;
    *ve = r.ve;
    const int32_t flag = 1;
    itlog_end(&flag, &res);
}

void sqp_inputs(const int32_t* n, const int32_t* nl, const int32_t* nu, const int32_t* nlu, const int32_t* nf,
                const int32_t* m, const int32_t* me, const int32_t* ml, const int32_t* mu, const int32_t* mlu,
                const double* xLower, const double* xUpper, const double* b, const double* cLower,
                const double* cUpper, double* x, double* s, double* lambda, double* zl, double* zu, double* wl,
                double* wu, double* f, double* c, double* gradF, const int32_t* nanmx1, int32_t* gradFunc,
                int32_t* gradVar, double* gradVal, const int32_t* linStart, const int32_t* linVar,
                const double* linCoef, const int32_t* nel, const int32_t* neq, const int32_t* quadOther,
                const int32_t* quadStart, const int32_t* quadTermStart, const int32_t* quadFunc,
                const double* quadCoef, const int32_t* nhnmx1, int32_t* hessRow, int32_t* hessCol, double* hessVal,
                SqpCounts* k, SqpProblemArrays* a) {
    k->n = *n;
    k->nl = *nl;
    k->nu = *nu;
    k->nlu = *nlu;
    k->nf = *nf;
    k->m = *m;
    k->me = *me;
    k->ml = *ml;
    k->mu = *mu;
    k->mlu = *mlu;
    // From here on addresses are stored, not values: the solve works in the caller's own arrays,
    // and scalars such as f and nel are read when needed.
    a->x = x;
    a->s = s;
    a->xLower = xLower;
    a->xUpper = xUpper;
    a->lambda = lambda;
    a->zl = zl;
    a->zu = zu;
    a->wl = wl;
    a->wu = wu;
    a->f = f;
    a->c = c;
    a->b = b;
    a->cLower = cLower;
    a->cUpper = cUpper;
    a->gradF = gradF;
    a->linStart = linStart;
    a->linVar = linVar;
    a->linCoef = linCoef;
    a->nel = nel;
    a->neq = neq;
    a->quadStart = quadStart;
    a->quadOther = quadOther;
    a->quadTermStart = quadTermStart;
    a->quadFunc = quadFunc;
    a->quadCoef = quadCoef;
    a->nanmx1 = nanmx1;
    a->gradFunc = gradFunc;
    a->gradVar = gradVar;
    a->gradVal = gradVal;
    a->nhnmx1 = nhnmx1;
    a->hessRow = hessRow;
    a->hessCol = hessCol;
    a->hessVal = hessVal;
}
