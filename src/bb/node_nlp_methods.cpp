// The program's local solvers of a node box: the two SQP methods on the
// running solve's preparation block. The interior-point framework's node
// solve (run_framework) stays unbound: run inside a global search it still
// leaves that search ending "infeasible" on the product model.
#include <cstdint>

#include "bb/node_nlp.h"
#include "front/mem_block.h"
#include "front/wkfrbc.h"
#include "ipm/ipm_framework.h"
#include "ipm/mncal_sqp.h"

namespace {

// Outside a solve there is no preparation block: the method fails (10).
int run_sqp(int method) {
    MemBlock* b = prep_block();
    if (!b) return 10;
    int32_t ier = 0;
    mncal_sqp(method, &b->maxint, b->iw, &b->maxdou, b->dw, &ier);
    return ier;
}

int run_lsqp() { return run_sqp(7); }
int run_tsqp() { return run_sqp(8); }

int run_framework(int mode, double* xfac, double* cfac) {
    const int32_t phase = 1, m = mode;
    double ffac = 1.0;
    int32_t status = 0;
    ipmfwk_(&phase, &m, xfac, cfac, &ffac, &status);
    return status;
}

}  // namespace

NodeNlpMethods program_node_nlp_methods() {
    NodeNlpMethods m;
    m.lsqp = run_lsqp;
    m.tsqp = run_tsqp;
    (void)run_framework;
    return m;
}
