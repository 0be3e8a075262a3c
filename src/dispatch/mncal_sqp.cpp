#include "dispatch/mncal_sqp.h"

#include "io/result_file.h"
#include "prep/eval_entries.h"
#include "ipm/step_kernels.h"
#include "kelvo/data_pool.h"
#include "prep/calc_params.h"
#include "prep/eval_core_bind.h"
#include "prep/prep_driver.h"
#include "prep/work_views.h"
#include "sqp/sqp_solve.h"

namespace {

const char* const kSrc = "mncal_sqp";

// A view of length 0 may be absent; the methods never read it then.
double g_none[1] = {0.0};
int32_t g_inone[1] = {0};

double* dview(const char* name) {
    DataPool* pool = DataPool::instance();
    return pool->exists(name) ? pool->get(name, kSrc, __LINE__)->doubleArray() : g_none;
}

int32_t* iview(const char* name) {
    DataPool* pool = DataPool::instance();
    return pool->exists(name) ? pool->get(name, kSrc, __LINE__)->intArray() : g_inone;
}

void negate(double* v, int32_t count) {
    for (int32_t i = 0; i < count; ++i) v[i] = -v[i];
}

}  // namespace

void mncal_sqp(int method, int32_t* maxint, int32_t* iw, int32_t* maxdou, double* dw, int32_t* ier) {
    using namespace calcprm;
    const PrepScalars& p = prep_scalars;
    CalcSizes& c = calc_sizes;
    // The methods number their points from their own stamps: no value the
    // evaluation core cached before may pass for one of theirs.
    bind_eval_core_to_prep();
    reset_mgfnx();
    reset_mggx();
    c.mghx = c.mghy = -1;
    sqp_bind(sqp_work_store_evaluation());

    const int32_t level = get_output_level();
    double* scvc = dw + (p.scvc - 1);
    double* shift = dw + (p.sfc - 1);
    double* scvr = dw + (p.scvr - 1);
    double* sfr = dw + (p.sfr - 1);
    int32_t nel = p.pnel, neq = p.pneq;
    if (method == 7)
        lsqp_solve(maxint, maxdou, iw, dw, ier, &c.f, dview("gi"), &eps, &itnmax, &p.n, &p.nl, &p.nu, &p.nlu, &p.nf,
                   &p.nlo, &p.nup, &p.m, &p.me, &p.ml, &p.mu, &p.mlu, &p.mlo, &p.mup, &p.mi, dview("xl"),
                   dview("xu"), dview("ge"), dview("gl"), dview("gu"), dview("x"), dview("s"), dview("y"),
                   dview("zl"), dview("zu"), dview("wl"), dview("wu"), &c.vg, &c.vl, &c.ve, scvc, shift, scvr, sfr,
                   &c.nanmx1, iview("iarw1"), iview("jacl1"), dview("anl1"), dview("df"), iview("il"), iview("jl"),
                   dview("al"), &nel, &neq, iview("j1q"), iview("j2q"), iview("ipq"), iview("iq"), dview("aq"),
                   &c.nhnmx1, iview("ihrw1"), iview("jhcl1"), dview("hnl1"), &level, &sqpdv, &omega, &rhotol,
                   &c.itntot, &isdumpsp);
    else
        tsqp_solve(maxint, maxdou, iw, dw, ier, &c.f, dview("gi"), &eps, &itnmax, &p.n, &p.nl, &p.nu, &p.nlu, &p.nf,
                   &p.nlo, &p.nup, &p.m, &p.me, &p.ml, &p.mu, &p.mlu, &p.mlo, &p.mup, &p.mi, dview("xl"),
                   dview("xu"), dview("ge"), dview("gl"), dview("gu"), dview("x"), dview("s"), dview("y"),
                   dview("zl"), dview("zu"), dview("wl"), dview("wu"), &c.vg, &c.vl, &c.ve, scvc, shift, scvr, sfr,
                   &c.nanmx1, iview("iarw1"), iview("jacl1"), dview("anl1"), dview("df"), iview("il"), iview("jl"),
                   dview("al"), &nel, &neq, iview("j1q"), iview("j2q"), iview("ipq"), iview("iq"), dview("aq"),
                   &c.nhnmx1, iview("ihrw1"), iview("jhcl1"), dview("hnl1"), &level, &sqpdv, &isfbfgs, &omega,
                   &rhotol, &c.itntot, &isdumpsp);
    // The SQP methods keep an upper bound's multiplier signed (at most 0
    // where the bound holds a minimum); the work store, as the other
    // methods fill it and the output phase reads it, holds its magnitude.
    negate(dview("zu"), p.nu + p.nlu);
    negate(dview("wu"), p.mu + p.mlu);
}
