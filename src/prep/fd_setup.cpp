// Phase 6 of preprocessing: the finite-difference areas, and the removal of
// the variables that cleaning dropped from the difference groups.
#include <algorithm>
#include <cstdint>
#include <cstring>

#include "io/result_file.h"
#include "prep/calc_params.h"
#include "prep/element_lists.h"
#include "prep/eval_core.h"
#include "prep/finite_diff.h"
#include "prep/prep_driver.h"
#include "prep/trace_units.h"
#include "prep/work_area.h"

namespace {

// The areas of the running phase, for the gradient pairs below.
const PrepAreas* g_areas = nullptr;

// The (function, variable) pairs of the nonlinear functions at xini; the
// pairs of linear functions are left out.
int nonlinear_gradient_pairs(const int32_t*, const int32_t*, const int32_t* capacity, int32_t* npairs,
                             int32_t* nlinear, int32_t* rows, int32_t* cols, double* vals, int32_t* ierr) {
    // Runs as the gradient hook of gnijgf. It evaluates the gradient once at xini, then squeezes
    // out the pairs of functions whose khess entry is 0.
    const PrepScalars& s = prep_scalars;
    *npairs = 0;
    *nlinear = 0;
    *ierr = 0;
    // The pointer is set only while inifdf runs fdfini, so a call at another time ends with code
    // 10 instead of reading through a null pointer.
    if (g_areas == nullptr) {
        *ierr = 10;
        return 0;
    }
    int32_t nvarex = 0, ne = 0, ir = 0;
    adjvnm(&nvarex);
    std::fill(vals, vals + std::max<int32_t>(*capacity, 0), 0.0);
    element_sources().gradnl(&nvarex, g_areas->dw + (s.xini - 1), capacity, &ne, rows, cols, vals, &ir);
    // ne goes out on failure too, because gnijgf compares it with the capacity: a larger count is
    // reported there as a memory shortage.
    if (ir != 0) {
        *npairs = ne;
        *ierr = 10;
        return 0;
    }
    const int32_t* khess = g_areas->iw + (s.khess - 1);
    int32_t w = 0;
    // Packs in place. w never passes k, so no unread pair is overwritten; with khess 0 for
    // function 2, rows 1, 2, 3 become 1, 3 and npairs is 2.
    for (int32_t k = 0; k < ne; ++k) {
        const int32_t i = rows[k];
        // A function number outside 1..nfnc cannot be looked up in khess. It is kept, so that the
        // range check in gnijgf rejects it instead of the pair vanishing here.
        if (i >= 1 && i <= s.nfnc && khess[i - 1] == 0) continue;
        rows[w] = rows[k];
        cols[w] = cols[k];
        vals[w] = vals[k];
        ++w;
    }
    *npairs = w;
    return 0;
}

void line7(const char* a, int64_t x, const char* b, int64_t y) {
    both_units_write("(a,i7,a,i7)", {ftn_text(a), ftn_int(static_cast<int32_t>(x)), ftn_text(b),
                                     ftn_int(static_cast<int32_t>(y))});
}

}  // namespace

// Integer data start at position 3, because the first two words of iwf are kept for the used
// lengths. Those words are written only on success.
int fdfini(const int32_t* nvar, const int32_t* nfnc, const int32_t* kfun, const int32_t* niwf,
           const int32_t* ndwf, int32_t* iwf, double* dwf, int32_t* ierr) {
    int32_t ist = 3, idst = 1;
    *ierr = 0;
    fdprep(nvar, nfnc, kfun, iwf, niwf, dwf, ndwf, &ist, &idst, ierr);
    if (*ierr != 0) {
        trace_failed_call("fdfini", "fdprep");
        return 0;
    }
    // ist and idst are next free positions, so one less is the length in use: ist = 41 means 40
    // integers, the two leading words included.
    iwf[0] = ist - 1;
    iwf[1] = idst - 1;
    return 0;
}

int inifdf(PrepAreas& a) {
    PrepScalars& s = prep_scalars;
    // The estimate and the requests in 64 bits: a dense objective passes
    // the int32 range.
    const int64_t g = s.nanmx0;
    const int64_t nfnc = std::max<int32_t>(s.nfnc, 1);
    // The square of an even share per function stands for the Hessian elements: g = 1000 and nfnc
    // = 10 give root 101 and neh 10201.
    const int64_t root = g / nfnc + 1;
    const int64_t neh = root * root;
    const int64_t nreqi = 3 * neh + 2 * (s.nfnc + 4 * (g + s.nvar));
    const int64_t nreqd = 3 * (g + s.nvar) + neh + 2 * static_cast<int64_t>(s.nfnc);
    if (get_output_level() >= 2) {
        line7("inifdf: istof = ", prep_mem.istof, " idstof = ", prep_mem.idstof);
        both_units_write("(a,i7,a,i7,a,i7)",
                         {ftn_text("inifdf: nreqi = "), ftn_int(static_cast<int32_t>(std::min<int64_t>(nreqi, INT32_MAX))),
                          ftn_text(" nreqd = "), ftn_int(static_cast<int32_t>(std::min<int64_t>(nreqd, INT32_MAX))),
                          ftn_text(" neh(estimated) = "),
                          ftn_int(static_cast<int32_t>(std::min<int64_t>(neh, INT32_MAX)))});
    }
    // Room for the requests; a shortage asks for them and the caller
    // enlarges the block.
    const int64_t needI = static_cast<int64_t>(s.ist) + nreqi, needD = static_cast<int64_t>(s.idst) + nreqd;
    const int32_t kindI = 1, kindD = 2;
    if (needI > INT32_MAX) {
        memory_short(&kindI, "inifdf", &needI, 6);
        return 10;
    }
    const int32_t needI32 = static_cast<int32_t>(needI);
    if (iimckp(&needI32, a.maxint)) {
        s.ist = needI32;
        memory_short(&kindI, "inifdf", &needI32, 6);
        return 10;
    }
    if (needD > INT32_MAX) {
        memory_short(&kindD, "inifdf", &needD, 6);
        return 10;
    }
    const int32_t needD32 = static_cast<int32_t>(needD);
    if (iimckp_dw(&needD32, a.maxdou)) {
        s.idst = needD32;
        memory_short(&kindD, "inifdf", &needD32, 6);
        return 10;
    }
    s.iwf = s.ist;
    s.dwf = s.idst;
    // fdfini gets the whole rest of both areas, not just the estimate: maxint 1000 and ist 201
    // leave 800 integers.
    const int32_t availI = *a.maxint - s.ist + 1, availD = *a.maxdou - s.idst + 1;
    // fdfini counts positions from the start of its slices, so the offsets are raised for the call
    // and lowered again before ir is tested.
    prep_mem.istof += s.ist - 1;
    prep_mem.idstof += s.idst - 1;
    g_areas = &a;
    FdHooks saved = fd_hooks();
    fd_hooks().gradient_pairs = nonlinear_gradient_pairs;
    int32_t ir = 0;
    fdfini(&s.nvar, &s.nfnc, a.iw + (s.kfun - 1), &availI, &availD, a.iw + (s.ist - 1), a.dw + (s.idst - 1), &ir);
    // Hook and area pointer are put back on failure too, so neither outlives the caller's areas.
    fd_hooks() = saved;
    g_areas = nullptr;
    prep_mem.istof -= s.ist - 1;
    prep_mem.idstof -= s.idst - 1;
    if (ir != 0) return ir;
    // These are iwf[0] and iwf[1] of fdfini; they must be read before s.ist moves on.
    s.niwf = a.iw[s.ist - 1];
    s.ndwf = a.iw[s.ist];
    s.ist += s.niwf;
    s.idst += s.ndwf;
    if (get_output_level() >= 2)
        both_units_write("(a,i5,a,i5)",
                         {ftn_text("inifdf: niwf = "), ftn_int(s.niwf), ftn_text(" ndwf = "), ftn_int(s.ndwf)});
    return 0;
}

int fd_mark_removed_variables(const int32_t* nvar, const int32_t* ipfc, int32_t* iwf, int32_t*) {
    const FdState& f = fd_state;
    if (f.gptr <= 0 || f.gmem <= 0) return 0;
    const int32_t* gptr = iwf + (f.gptr - 1);
    int32_t* gmem = iwf + (f.gmem - 1);
    for (int32_t g = 1; g <= f.nft; ++g)
        for (int32_t q = gptr[g - 1]; q < gptr[g]; ++q) {
            const int32_t j = gmem[q - 1];
            // The entry is overwritten, not taken out, so the group bounds in gptr stay valid. A
            // second call passes over entries that are already -1.
            if (j >= 1 && j <= *nvar && ipfc[j - 1] < 0) gmem[q - 1] = -1;
        }
    return 0;
}
