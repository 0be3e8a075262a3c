/*
 * Gathers the arguments of the Newton-list kernels from the data pool or from the iw and dw
 * slices, then calls the kernels. Absent pool items become 0 or null, and the entries turn these
 * into disabled terms. The Hessian entry has to run the update before it collects the matrix.
 */
#include "ipm/newton_list_entries.h"

#include "ipm/hessian_update.h"
#include "ipm/newton_lists.h"
#include "kelvo/data_pool.h"
#include "prep/calc_params.h"
#include "prep/eval_core.h"
#include "prep/work_area.h"

namespace ipm {

namespace {

const char* const kSrc = "newton_list_entries";
DataPool* pool() { return DataPool::instance(); }
// A missing item reads as 0, which the callers take as an empty count.
int32_t int_item(const char* name) {
    return pool()->exists(name) ? *pool()->get(name, kSrc, __LINE__)->intValue() : 0;
}
const int32_t* ints(const char* name) {
    return pool()->exists(name) ? pool()->get(name, kSrc, __LINE__)->intArray() : nullptr;
}
const double* doubles(const char* name) {
    return pool()->exists(name) ? pool()->get(name, kSrc, __LINE__)->doubleArray() : nullptr;
}

}  // namespace

int hess_abs_diag_entry(int32_t* mgx, const double* x, int32_t* mgy, const double* y, double* d, int32_t* maxint,
                        int32_t* maxdou, int32_t* iw, double* dw, int32_t* ier) {
    int32_t st = 0;
    hsupdt_entry(mgx, x, mgy, y, maxint, maxdou, iw, dw, &st);
    if (st != 0) {
        trace_failed_call("hdiagabs", "hsupdt");
        *ier = 10;
        return 0;
    }
    *ier = 0;
    HessDiagData h;
    h.n = int_item("n");
    h.neh = int_item("neh");
    if (h.neh > 0) h.hptr = ints("j2h"), h.hrow = ints("j1h"), h.hval = doubles("ah");
    // hess_abs_diag tests only hptr, so clearing it switches off the explicit part when rows or
    // values are missing.
    if (!h.hrow || !h.hval) h.hptr = nullptr;
    h.hessMode = calcprm::iquas;
    h.neq = int_item("neq");
    if (h.neq > 0) {
        h.j2q = ints("j2q"), h.j1q = ints("j1q"), h.ipq = ints("ipq"), h.iq = ints("iq"), h.aq = doubles("aq");
        // The kernel does not test these pointers, so an incomplete set must be disabled through
        // the count.
        if (!h.j2q || !h.j1q || !h.ipq || !h.iq || !h.aq) h.neq = 0;
    }
    return hess_abs_diag(h, y, d);
}

int linear_part_update(const double* alpha, const double* v, double* w) {
    const int32_t nel = int_item("nel");
    const int32_t* il = ints("il");
    const int32_t* jl = ints("jl");
    const double* al = doubles("al");
    // Flag 0 makes the kernel return at once and leaves w unchanged.
    const int32_t flag = il && jl && al ? 1 : 0;
    return linear_part_axpy(flag, int_item("m"), nel, il, jl, al, *alpha, v, w);
}

int unscaled_point_entry(const int32_t* itntot, const double* x, double* out, int32_t* iw, double* dw) {
    const EvalCore& c = eval_core;
    // The core's positions count from 1 and are not tested here, so the problem must be prepared
    // first.
    return unscaled_point(*itntot, c.n, x, dw + (c.scvc - 1), dw + (c.sftvar - 1), iw + (c.iprc - 1), c.nvar, out);
}

}  // namespace ipm
