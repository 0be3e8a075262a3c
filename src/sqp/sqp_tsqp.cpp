// The trust-region SQP method: per iteration a QP subproblem with a
// diagonal Hessian for the step and the active set, a Newton step on that
// active set, multiplier estimates, the residual test, the penalty weights
// and a trust-region move along a blend of the Cauchy and Newton points;
// then the quasi-Newton update.
#include <algorithm>
#include <limits>

#include "ipm/ipm_kernels.h"
#include "sqp/sqp_common.h"
#include "sqp/sqp_hessian_update.h"
#include "sqp/sqp_merit.h"
#include "sqp/sqp_problem.h"
#include "sqp/sqp_residual.h"
#include "sqp/sqp_solve.h"
#include "sqp/sqp_subproblem.h"

namespace {

constexpr int32_t kGoOn = -1;
constexpr int kSubproblemTries = 50, kNewtonChecks = 50, kTrustTries = 100;

struct TrustObjects {
    SqpProblem& p;
    SqpSubproblem& sp;
    SqpMerit& merit;
    SqpResidual& resid;
    SqpHessianUpdate& qn;
};

int32_t trust_iteration(TrustObjects& o, int32_t k, double eps, int32_t dump, int32_t dense, int32_t count,
                        double* res) {
    SqpProblem& p = o.p;
    SqpSubproblem& sp = o.sp;
    SqpMerit& merit = o.merit;
    const int32_t* level = p.outputLevel;
    sp.resetHessianShift();
    for (int t = 0; t < kSubproblemTries; ++t) {
        if (sp.buildTrust(p, o.qn, merit) != 0) return kSqpFailed;
        const int r = sp.solveTrust(p, merit, dump);
        if (r < 0) return kSqpFailed;
        if (r == 0) break;
    }
    sp.resetRegularization();
    if (sp.newtonStep(p) != 0) return kSqpFailed;
    for (int t = 0; t < kNewtonChecks; ++t) {
        if (merit.checkNewtonStep(sp) != 1) break;
        sp.raiseRegularization(level);
        // A failed repeat shows in newtonExhausted; the next check marks
        // the step unusable.
        sp.newtonStep(p);
    }
    // The elastic variables take the subproblem's step once per iteration.
    sp.moveElasticVariables(p);
    sp.takeNewtonMultipliers(p);
    o.qn.saveReference(p);
    p.lagrangianGradient(p.gradL.data());
    *res = o.resid.compute(p);
    if (*res < eps) return kSqpConverged;
    itlog_residual(&count, res);
    if (k == 0) merit.initialRadius(sp);
    merit.updateWeights(sp);
    if (merit.weightLimitReached()) return sqp_weight_limit_status(sp);
    merit.computeCurrentMerit(p);
    for (int t = 0; t < kTrustTries; ++t) {
        sqp_trace(level, "---------- TRUST %d ----------\n", t);
        merit.trustStep(p, sp);
        merit.tryStep(p);
        if (merit.acceptStep(p) == 1) break;
    }
    const int q = dense != 0 ? o.qn.updateDense(p) : o.qn.updateDiagonal(p);
    if (q != 0) return kSqpFailed;
    return kGoOn;
}

}  // namespace

void tsqp_solve(int32_t* maxint, int32_t* maxdou, int32_t* iw, double* dw, int32_t* status,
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
                const int32_t* outputLevel, const double* sqpdv, const int32_t* isfbfgs, const double* omega,
                const double* rhotol, int32_t* itntot, const int32_t* isdumpsp) {
    SqpContext ctx{maxint, maxdou, iw, dw, status};
    SqpCounts k;
    SqpProblemArrays a;
    sqp_inputs(n, nl, nu, nlu, nf, m, me, ml, mu, mlu, xLower, xUpper, b, cLower, cUpper, x, s, lambda, zl, zu, wl,
               wu, f, c, gradF, nanmx1, gradFunc, gradVar, gradVal, linStart, linVar, linCoef, nel, neq, quadOther,
               quadStart, quadTermStart, quadFunc, quadCoef, nhnmx1, hessRow, hessCol, hessVal, &k, &a);

    *status = 0;
    SqpProblem p(ctx, sqp_bound_evaluation(), k, a, outputLevel);
    const bool startFailed = *status != 0;
    SqpSubproblem sp(p);
    sp.initTrustExtension();
    // The weight limit follows the data's size: a problem stated in large
    // units needs large weights.
    const double size = sqp_data_size(k, a, *f);
    SqpMerit merit(p, *rhotol * std::min(size, 1e200));
    SqpResidual resid(p);
    SqpHessianUpdate qn(p.n, *isfbfgs != 0 ? 1 : 0, *omega, *sqpdv);
    TrustObjects objects{p, sp, merit, resid, qn};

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
            const int32_t end = trust_iteration(objects, it, *eps, *isdumpsp, *isfbfgs, count, &res);
            if (end != kGoOn) {
                result = end;
                break;
            }
        }
    }
    if (!startFailed && count == 0) sqp_measure_start(p, resid, &res);
    // The last iteration moved the point after measuring it: the residual
    // reported belongs to the point reported.
    if (!startFailed && count == *itnmax && result == kSqpConverged) sqp_measure_start(p, resid, &res);
    sqp_finish(resid, result, count, *itnmax, res, *eps, status, itntot, vg, vl, ve);
    *status = sqp_end_status(*status, *f, x, *n, size, resid.ve);
    qn.release();
    sp.release();
    p.release();
}
