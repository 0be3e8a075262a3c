/*
 * Connects argument-free entry functions to the numerical kernels of the interior-point residual
 * step. Each entry fetches its operands by name from the shared DataPool, passes them on as
 * pointers and hands back the kernel's code, so results reach later steps through the store. The
 * strict-interior test of the bounds and the semidefinite gap of one block are computed here. The
 * rlsnm that setrl_entry leaves in the store is the one ipm_kkt_measures_entry passes on, so the
 * order of these two calls matters.
 */
#include "ipm/ipm_residual_entries.h"

#include <cmath>

#include "io/result_file.h"
#include "ipm/ipm_kernels.h"
#include "kelvo/data_pool.h"
#include "prep/trace_units.h"

namespace {

constexpr const char* kSource = "mncCalled";

// Typed access to the work store for one call.
struct Items {
    DataPool* pool = DataPool::instance();
    int32_t* i(const char* name) const { return pool->get(name, kSource, __LINE__)->intValue(); }
    int32_t* ia(const char* name) const { return pool->get(name, kSource, __LINE__)->intArray(); }
    double* d(const char* name) const { return pool->get(name, kSource, __LINE__)->doubleValue(); }
    double* da(const char* name) const { return pool->get(name, kSource, __LINE__)->doubleArray(); }
    // An optional array: null when the item is absent.
    int32_t* ia_opt(const char* name) const { return pool->exists(name) ? ia(name) : nullptr; }
    double* da_opt(const char* name) const { return pool->exists(name) ? da(name) : nullptr; }
};

// One bound list of chkdgp: gap(i) = sign * (value(list(i)) - bound(i)).
int check_list(int32_t count, const int32_t* list, const double* values, const double* bound, double sign,
               const char* title, const char* caption) {
    int code = 0;
    const bool trace = get_output_level() >= 2;
    for (int32_t i = 1; i <= count; ++i) {
        // The list entry is a 1-based position in values, while bound is packed in list order:
        // with list = {3}, values[2] is compared with bound[0].
        const int32_t j = list[i - 1];
        // With sign -1 an upper bound gives a positive gap inside: value 3 and bound 5 give -1 *
        // (3 - 5) = 2.
        const double gap = sign * (values[j - 1] - bound[i - 1]);
        // A point exactly on its bound has gap 0 and fails too, so only strictly interior points
        // pass.
        if (gap > 0.0) continue;  // NaN fails as well
        // The code is set whatever the trace level, and the loop goes on so that the trace shows
        // every violated entry of the list.
        code = 10;
        if (trace)
            both_units_write("(a,a/i8,2x,i8,2x,d20.10,2x,d20.10)",
                             {ftn_text(title), ftn_text(caption), ftn_int(i), ftn_int(j), ftn_real(values[j - 1]),
                              ftn_real(bound[i - 1])});
    }
    return code;
}

}  // namespace

int chkdgp(const int32_t* /*n*/, const int32_t* /*mi*/, const int32_t* nlo, const int32_t* nup, const int32_t* mlo,
           const int32_t* mup, const int32_t* ixl, const int32_t* ixu, const int32_t* isl, const int32_t* isu,
           const double* x, const double* s, const double* xl, const double* xu, const double* gl,
           const double* gu) {
    int code = 0;
    // Each list answers 0 or 10, so OR-ing keeps the result at 0 or 10, and all four lists are
    // checked even after a failure.
    code |= check_list(*nlo, ixl, x, xl, 1.0, "chkdgp: Infeasible XL. ", "(  i,ixl(i),x(ixl(i)),xl(i)  )");
    code |= check_list(*nup, ixu, x, xu, -1.0, "chkdgp: Infeasible XU. ", "(  i,ixu(i),x(ixu(i)),xu(i)  )");
    code |= check_list(*mlo, isl, s, gl, 1.0, "chkdgp: Infeasible SL. ", "(  i,isl(i),s(isl(i)),gl(i)  )");
    code |= check_list(*mup, isu, s, gu, -1.0, "chkdgp: Infeasible SU. ", "(  i,isu(i),s(isu(i)),gu(i)  )");
    return code;
}

int chkdgp_entry() {
    const Items w;
    return chkdgp(w.i("n"), w.i("mi"), w.i("nlo"), w.i("nup"), w.i("mlo"), w.i("mup"), w.ia("ixl"), w.ia("ixu"),
                  w.ia("isl"), w.ia("isu"), w.da("x"), w.da("s"), w.da("xl"), w.da("xu"), w.da("gl"), w.da("gu"));
}

int setrc_entry() {
    const Items w;
    // idgpt may be missing from the store, in which case the kernel receives null.
    return setrc(w.i("highr"), w.i("n"), w.i("m"), w.i("nlo"), w.i("nup"), w.i("mlo"), w.i("mup"), w.i("mi"),
                 w.da("erh"), w.da("scmu"), w.ia_opt("idgpt"), w.ia("ixl"), w.ia("ixu"), w.ia("isl"), w.ia("isu"),
                 w.da("xl"), w.da("xu"), w.da("gl"), w.da("gu"), w.da("x"), w.da("zl"), w.da("zu"), w.da("s"),
                 w.da("wl"), w.da("wu"), w.d("emu"), w.da("dgxl"), w.da("dgxu"), w.da("dgsl"), w.da("dgsu"),
                 w.da("rcx"), w.d("rcxnm"), w.da("rcs"), w.d("rcsnm"));
}

int setrl_entry() {
    const Items w;
    // The status is kept because rlsnm may still be replaced below. That happens only after a
    // successful setrl, with ipmflg equal to 2 and eps present; each exists test comes before the
    // fetch it guards.
    const int status =
        setrl(w.da("x"), w.i("highr"), w.i("n"), w.i("nl"), w.i("nlo"), w.i("nup"), w.i("m"), w.i("ml"), w.i("mlo"),
              w.i("mup"), w.i("me"), w.i("mi"), w.ia("ixl"), w.ia("ixu"), w.ia("isl"), w.ia("isu"), w.da("zl"),
              w.da("zu"), w.da("wl"), w.da("wu"), w.ia_opt("ifrpt"), w.ia_opt("idgpt"), w.i("mgx"), w.da("y"),
              w.da("s"), w.d("f"), w.da("xl"), w.da("xu"), w.da("ge"), w.da("gl"), w.da("gu"), w.i("maxint"),
              w.i("maxdou"), w.ia("iw"), w.da("dw"), w.da("df"), w.da("aty"), w.d("dobj"), w.d("pmod"), w.da("rlx"),
              w.d("rlxnm"), w.da("rls"), w.d("rlsnm"));
    // The exterior mode weighs the slack part beyond its rounding.
    if (status != 0 || !w.pool->exists("ipmflg") || *w.i("ipmflg") != 2 || !w.pool->exists("eps")) return status;
    *w.d("rlsnm") = ipm_slack_residual_past_rounding(*w.i("me"), *w.i("mi"), w.da("y"), w.da("rls"), *w.i("mlo"),
                                                     w.ia("isl"), w.da("wl"), *w.i("mup"), w.ia("isu"), w.da("wu"),
                                                     *w.d("eps"));
    return status;
}

int ipm_eq_residual_entry() {
    const Items w;
    return ipm_eq_residual(w.i("m"), w.i("me"), w.i("mi"), w.da("gi"), w.da("ge"), w.da("s"), w.da("re"),
                           w.d("renm"));
}

int ipm_kkt_measures_entry() {
    const Items w;
    IpmSdpItems sdp;
    sdp.issdp = *w.i("issdp");
    // The block sizes and matrices are fetched only when issdp is 1; otherwise sdp keeps its
    // defaults and those names are not looked up.
    if (sdp.issdp == 1) {
        sdp.nblk = *w.i("nblk");
        sdp.atdim = *w.i("atdim");
        sdp.atsize = *w.i("atsize");
        sdp.adim = w.ia_opt("adim");
        sdp.xx = w.da_opt("xx");
        sdp.zz = w.da_opt("zz");
    }
    return ipm_kkt_measures(w.i("ipmflg"), w.i("n"), w.i("nlo"), w.i("nup"), w.i("m"), w.i("mlo"), w.i("mup"),
                            w.i("mi"), w.da("zl"), w.da("zu"), w.da("wl"), w.da("wu"), w.da("dgxl"), w.da("dgxu"),
                            w.da("dgsl"), w.da("dgsu"), w.da("df"), w.d("rlxnm"), w.d("rlsnm"), w.d("renm"),
                            w.d("renm0"), w.da("erh"), sdp, w.d("gnom"), w.d("vg"), w.d("vl"), w.d("ve"),
                            w.d("xsvio"));
}

// Pointer form of sdp_block_gap: the gap goes to *result, and the return value is a status that is
// always 0.
int calcBlockGap(const double* X, const double* Z, const int32_t* d, const double* shift, double* result,
                 const int64_t* offset) {
    *result = sdp_block_gap(X, Z, *d, *shift, *offset);
    return 0;
}

double sdp_block_gap(const double* X, const double* Z, int32_t d, double mu, int64_t offset) {
    // Widening before the multiplication keeps d * d from overflowing 32 bits, as it would from d
    // = 46341 on.
    const int64_t len = static_cast<int64_t>(d) * d;
    double sum = 0.0;
    for (int64_t e = 0; e < len; ++e) sum += X[offset + e] * Z[offset + e];
    return sum - d * mu;
}
