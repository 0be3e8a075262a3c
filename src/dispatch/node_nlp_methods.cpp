// The program's local solvers of a node box: the two SQP methods on the
// running solve's preparation block and the interior-point framework's
// run phase 1.
#include <cstdint>

#include "simplex/node_nlp.h"
#include "front/wkfrbc.h"
#include "ipm/ipm_framework.h"
#include "dispatch/mncal_sqp.h"
#include "kelvo/data_pool.h"
#include "kelvo/mem_block.h"

namespace {

const char* const kSrc = "node_nlp_methods";

// Outside a solve there is no preparation block: a method fails (10).
int run_sqp(int method) {
    MemBlock* b = prep_block();
    if (!b) return 10;
    int32_t ier = 0;
    mncal_sqp(method, &b->maxint, b->iw, &b->maxdou, b->dw, &ier);
    return ier;
}

int run_lsqp() { return run_sqp(7); }
int run_tsqp() { return run_sqp(8); }

// Phase 1 leaves the work store's method at 10, the global optimiser's
// code; outside a global run that would turn the caller's own solve into a
// global one (a search with no limits). The caller's code is put back.
int run_framework(int mode, double* xfac, double* cfac, double* ffac) {
    if (!prep_block()) return 10;
    DataPool& pool = *DataPool::instance();
    int32_t* method = pool.exists("method") ? pool.get("method", kSrc, __LINE__)->intValue() : nullptr;
    const int32_t saved = method ? *method : 0;
    const int32_t phase = 1, m = mode;
    int32_t status = 0;
    ipmfwk_(&phase, &m, xfac, cfac, ffac, &status);
    if (method) *method = saved;
    return status;
}

}  // namespace

NodeNlpMethods program_node_nlp_methods() {
    NodeNlpMethods m;
    m.lsqp = run_lsqp;
    m.tsqp = run_tsqp;
    m.interiorPoint = run_framework;
    return m;
}
