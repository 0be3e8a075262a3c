/*
 * Passes the first entries of scvr and sfr on as objective scaling.
 */
#include "kelvo/solve_progress.h"
#include "ipm/ipm_kernels.h"

int ipm_set_scales(const double* scvr, const double* sfr) {
    set_objective_scaling(&scvr[0], &sfr[0]);
    return 0;
}
