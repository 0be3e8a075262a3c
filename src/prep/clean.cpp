#include "prep/clean.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "front/param_arrays.h"
#include "io/result_file.h"
#include "prep/calc_params.h"
#include "prep/prep_driver.h"
#include "prep/trace_units.h"
#include "prep/work_area.h"

namespace {

int take(const char* routine, int32_t k, const int32_t* lengths, int32_t* pointers, int32_t* next,
         const int32_t* size, int32_t kind) {
    prefix_offsets(next, &k, lengths, pointers, next);
    const int32_t last = *next - 1;
    const int over = kind == 1 ? iimckp(&last, size) : iimckp_dw(&last, size);
    if (!over) return 0;
    memory_short(&kind, routine, &last, static_cast<int>(std::strlen(routine)));
    return 1;
}

}  // namespace

int clean(PrepAreas& a) {
    PrepScalars& s = prep_scalars;
    // 1. The saved problem and the working copies.
    const int32_t ilen[3] = {s.nvar, s.nfnc, s.nvar};
    int32_t ip[3];
    if (take("clean", 3, ilen, ip, &s.ist, a.maxint, 1)) return 10;
    const int32_t dlen[6] = {s.nvar, s.nfnc, s.nfnc, s.nvar, s.nvar, s.nfnc};
    int32_t dp[6];
    if (take("clean", 6, dlen, dp, &s.idst, a.maxdou, 2)) return 20;
    s.fixedFlags = ip[0];
    s.removedFlags = ip[1];
    s.kvarw = ip[2];
    s.xorg = dp[0];
    s.forg = dp[1];
    s.yorg = dp[2];
    s.blw = dp[3];
    s.buw = dp[4];
    s.fnl = dp[5];
    int32_t* iw = a.iw;
    double* dw = a.dw;
    std::fill(iw + (s.fixedFlags - 1), iw + (s.fixedFlags - 1) + s.nvar, 0);
    std::fill(iw + (s.removedFlags - 1), iw + (s.removedFlags - 1) + s.nfnc, 0);
    std::copy(iw + (s.kvar - 1), iw + (s.kvar - 1) + s.nvar, iw + (s.kvarw - 1));
    std::copy(dw + (s.xini - 1), dw + (s.xini - 1) + s.nvar, dw + (s.xorg - 1));
    std::fill(dw + (s.forg - 1), dw + (s.forg - 1) + s.nfnc, 0.0);
    std::fill(dw + (s.yorg - 1), dw + (s.yorg - 1) + s.nfnc, 0.0);
    std::copy(dw + (s.bl - 1), dw + (s.bl - 1) + s.nvar, dw + (s.blw - 1));
    std::copy(dw + (s.bu - 1), dw + (s.bu - 1) + s.nvar, dw + (s.buw - 1));
    const int32_t* khess = iw + (s.khess - 1);
    for (int32_t i = 0; i < s.nfnc; ++i)
        dw[s.fnl - 1 + i] = calcprm::ifdf == 0 && khess[i] == 0 ? 0.0 : dw[s.fvalues - 1 + i];

    // 2. Cleaning off: an empty reduction store and no added linear data.
    if (intary[2] == 0) {
        if (get_output_level() >= 2) both_units_write("(a)", {ftn_text("clean: CLEANING PROCESS OMITTED.")});
        s.nrln = 0;
        s.nerln = 0;
        s.ihrln = s.jrln = s.irln = s.njrln = s.itrln = s.arln = 1;
        s.nadd = 0;
        s.addRow = s.addCol = s.addVal = 1;
        return 0;
    }
    // The simplification itself comes with its own step.
    trace_failed_call("clean", "gnfix");
    return 40;
}
