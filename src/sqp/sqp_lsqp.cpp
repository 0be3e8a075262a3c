// The line-search SQP method: per iteration a QP subproblem with the dense
// BFGS matrix as Hessian, its duals as multipliers, the penalty weights,
// an Armijo search on the exact penalty merit, the BFGS update and the
// residual test.
#include <algorithm>
#include <limits>

#include "ipm/ipm_kernels.h"
#include "sqp/sqp_common.h"
#include "sqp/sqp_merit.h"
#include "sqp/sqp_problem.h"
#include "sqp/sqp_residual.h"
#include "sqp/sqp_solve.h"
#include "sqp/sqp_subproblem.h"

namespace {

// One iteration's outcome: go on, or end with a status.
constexpr int32_t kGoOn = -1;

int32_t line_iteration(SqpProblem& p, SqpSubproblem& sp, SqpMerit& merit, SqpResidual& resid, double eps,
                       int32_t dump, double* res) {
    // A failed normal solve returns 1 once; the next build is elastic.
    int r = 1;
    while (r == 1) {
        if (sp.buildLine(p, merit) != 0) return kSqpFailed;
        r = sp.solveLine(p, merit, dump);
    }
    if (r < 0) return kSqpFailed;
    merit.updateWeights(sp);
    if (merit.weightLimitReached()) return sqp_weight_limit_status(sp);
    if (merit.lineSearch(p, sp) != 0) return kSqpFailed;
    if (sp.updateBfgs(p) != 0) return kSqpFailed;
    *res = resid.compute(p);
    if (*res < eps) return kSqpConverged;
    return kGoOn;
}

}  // namespace

void lsqp_solve(int32_t* maxint, int32_t* maxdou, int32_t* iw, double* dw, int32_t* status,
                double* f, double* c, const double* eps, const int32_t* itnmax,
                const int32_t* n, const int32_t* nl, const int32_t* nu, const int32_t* nlu, const int32_t* nf,
                const int32_t* /*nlo*/, const int32_t* /*nup*/,
                const int32_t* m, const int32_t* me, const int32_t* ml, const int32_t* mu, const int32_t* mlu,
                const int32_t* /*mlo*/, const int32_t* /*mup*/, const int32_t* /*mi*/,
                const double* xLower, const double* xUpper, const double* b, const double* cLower,
                const double* cUpper, double* x, double* s, double* lambda, double* zl, double* zu, double* wl,
                double* wu,
                double* vg, double* vl, double* ve,
                double* /*unused1*/, double* /*unused2*/, double* /*unused3*/, double* /*unused4*/,
                const int32_t* nanmx1, int32_t* gradFunc, int32_t* gradVar, double* gradVal, double* gradF,
                const int32_t* linStart, const int32_t* linVar, const double* linCoef, const int32_t* nel,
                const int32_t* neq, const int32_t* quadOther, const int32_t* quadStart,
                const int32_t* quadTermStart, const int32_t* quadFunc, const double* quadCoef,
                const int32_t* nhnmx1, int32_t* hessRow, int32_t* hessCol, double* hessVal,
                const int32_t* outputLevel, const double* sqpdv, const double* omega, const double* rhotol,
                int32_t* itntot, const int32_t* isdumpsp) {
    SqpContext ctx{maxint, maxdou, iw, dw, status};
    SqpCounts k;
    SqpProblemArrays a;
    sqp_inputs(n, nl, nu, nlu, nf, m, me, ml, mu, mlu, xLower, xUpper, b, cLower, cUpper, x, s, lambda, zl, zu, wl,
               wu, f, c, gradF, nanmx1, gradFunc, gradVar, gradVal, linStart, linVar, linCoef, nel, neq, quadOther,
               quadStart, quadTermStart, quadFunc, quadCoef, nhnmx1, hessRow, hessCol, hessVal, &k, &a);

    *status = 0;
    SqpProblem p(ctx, sqp_bound_evaluation(), k, a, outputLevel);
    // The start point the entries could not give ends the solve.
    const bool startFailed = *status != 0;
    SqpSubproblem sp(p);
    sp.initLineExtension(p, *sqpdv, *omega);
    // The weight limit follows the data's size: a problem stated in large
    // units needs large weights.
    const double size = sqp_data_size(k, a, *f);
    SqpMerit merit(p, *rhotol * std::min(size, 1e200));
    SqpResidual resid(p);

    double res = std::numeric_limits<double>::infinity();
    int32_t result = kSqpConverged;
    int32_t count = 0;
    itlog_begin();
    if (startFailed) {
        result = kSqpFailed;
    } else {
        for (int32_t it = 0; it < *itnmax; ++it) {
            count = it + 1;
            sqp_trace(outputLevel, "-------------------- ITERATION %d --------------------\n", it);
            const int32_t end = line_iteration(p, sp, merit, resid, *eps, *isdumpsp, &res);
            if (end != kGoOn) {
                result = end;
                break;
            }
            itlog_residual(&count, &res);
        }
    }
    if (!startFailed && count == 0) sqp_measure_start(p, resid, &res);
    sqp_finish(resid, result, count, *itnmax, res, *eps, status, itntot, vg, vl, ve);
    *status = sqp_end_status(*status, *f, x, *n, size, resid.ve);
    sp.release();
    p.release();
}
