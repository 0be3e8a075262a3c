#include "ipm/ipm_kernels.h"
#include "sqp/sqp_residual.h"
#include "sqp/sqp_solve.h"

namespace {

SqpEvaluation g_eval;

}  // namespace

void sqp_bind(const SqpEvaluation& eval) { g_eval = eval; }

const SqpEvaluation& sqp_bound_evaluation() { return g_eval; }

void sqp_finish(const SqpResidual& r, int32_t status, int32_t count, int32_t itnmax, double res, double eps,
                int32_t* statusCell, int32_t* itntot, double* vg, double* vl, double* ve) {
    if (count == itnmax && !(res < eps)) {
        status = kSqpIterationLimit;
        *itntot = count + 1;
    } else {
        *itntot = count;
    }
    *statusCell = status;
    *vg = r.vg;
    *vl = r.vl;
    *ve = r.ve;
    const int32_t flag = 1;
    itlog_end(&flag, &res);
}
