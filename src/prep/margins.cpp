/*
 * Estimates the work space preprocessing needs, moves constant terms of the rows into their
 * right-hand sides, and lays out zeroed solver vectors in the double work area. The estimate only
 * compares sizes, while the other two steps take space from the shared position idst and move it
 * forward. Each step reports a shortage through iret and returns 0 either way, so callers must
 * test iret.
 */
#include "prep/margins.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>

#include "io/result_file.h"
#include "prep/trace_units.h"
#include "prep/work_area.h"

namespace {

// Checks the need against the area; on a shortage records it (a need past
// the int32 range as unrepresentable) and answers true.
bool short_of(const char* routine, int32_t kind, int64_t need, const int32_t* size) {
    if (need <= INT32_MAX) {
        const int32_t need32 = static_cast<int32_t>(need);
        const int over = kind == 1 ? iimckp(&need32, size) : iimckp_dw(&need32, size);
        if (!over) return false;
    }
    memory_short(&kind, routine, &need, 5);
    return true;
}

}  // namespace

int almgn(const int32_t* nvar, const int32_t* nfnc, const int32_t* nl, const int32_t* nq, const int32_t* ng,
          const int32_t* nh, const int32_t* maxint, const int32_t* maxdou, const int32_t* ist, const int32_t* idst,
          int32_t* iret) {
    // Sums of counts in 64 bits: large problems pass the int32 range.
    const int64_t V = *nvar, F = *nfnc, L = *nl, Q = *nq, G = *ng, H = *nh;
    const int64_t base = L + 2 * Q + 5 * V + 10 * F + 2;
    // The extra terms are alternatives, so only the largest counts. With V = 10, F = 3, Q = 20, G
    // = 5 and H = 0 the candidates are 10, 70 and 13, and extra is 70.
    int64_t extra = V;
    if (Q > 0) extra = std::max(extra, V + 3 * Q);
    if (G > 0) extra = std::max(extra, F + 2 * G);
    if (H > 0) extra = std::max(extra, V + 2 * H);
    const int64_t needI = *ist + base + extra;
    const int64_t needD = *idst + L + 2 * Q + 4 * V + 5 * F;
    *iret = 0;
    // An integer shortage ends the test, so the double area is then not checked and one shortage
    // is recorded.
    if (short_of("almgn", 1, needI, maxint) || short_of("almgn", 2, needD, maxdou)) *iret = 10;
    return 0;
}

int shift_row_constants(const RowCounts* rows, const int32_t* il, const int32_t* jl, double* al, double* ge,
                        double* gl, double* gu, double* sfr) {
    const RowCounts& r = *rows;
    for (int32_t i = 0; i <= r.m; ++i) {
        const int32_t first = il[i], end = il[i + 1];
        // An empty row has first == end and must not be read, since that position belongs to the
        // next row or lies past the end.
        if (first < end && jl[first - 1] == 0) {
            sfr[i] = al[first - 1];
            // The entry stays in place with value 0, which keeps the row starts in il valid.
            al[first - 1] = 0.0;
        }
    }
    for (int32_t k = 1; k <= r.me; ++k) ge[k - 1] -= sfr[k];
    for (int32_t k = 1; k <= r.ml; ++k) gl[k - 1] -= sfr[r.me + k];
    for (int32_t k = 1; k <= r.mu; ++k) gu[k - 1] -= sfr[r.me + r.ml + k];
    // A two-sided row shifts both bounds, stored after the one-sided ones. With me = 1, ml = 2, mu
    // = 1, the first such row is row 5 and changes gl[2] and gu[1].
    for (int32_t k = 1; k <= r.mlu; ++k) {
        const double s = sfr[r.me + r.ml + r.mu + k];
        gl[r.ml + k - 1] -= s;
        gu[r.mu + k - 1] -= s;
    }
    return 0;
}

int sftvar(const RowCounts* rows, const int32_t* n, const int32_t* il, const int32_t* jl, int32_t* colShift,
           int32_t* rowShift, const int32_t* maxdou, int32_t* idst, double* dw, const int32_t* al,
           const int32_t* ge, const int32_t* gl, const int32_t* gu, int32_t* iret) {
    *iret = 0;
    const int32_t k = 2, lengths[2] = {*n, rows->m + 1};
    int32_t p[2];
    prefix_offsets(idst, &k, lengths, p, idst);
    const int32_t last = *idst - 1;
    if (iimckp_dw(&last, maxdou)) {
        const int32_t kind = 2;
        memory_short(&kind, "sftvar", &last, 6);
        *iret = 20;
        return 0;
    }
    *colShift = p[0];
    *rowShift = p[1];
    // Rows without a constant are not written by the shift yet are still subtracted, so their
    // entries must already be 0.
    std::fill(dw + (p[0] - 1), dw + (last), 0.0);
    shift_row_constants(rows, il, jl, dw + (*al - 1), dw + (*ge - 1), dw + (*gl - 1), dw + (*gu - 1),
                        dw + (p[1] - 1));
    if (get_output_level() >= 2) both_units_write("(a)", {ftn_text("sftvar: SHIFT PROCESS PERFORMED.")});
    return 0;
}

int aldvar(const int32_t* n, const int32_t* m, const int32_t* mi, const int32_t* nlo, const int32_t* nup,
           const int32_t* mlo, const int32_t* mup, int32_t* lengths, int32_t* pointers, const int32_t* maxdou,
           int32_t* idst, double* dw, int32_t* iret) {
    *iret = 0;
    const int32_t len[10] = {*n, *m, *mi, *nlo, *nup, *mlo, *mup, *m, *n, *n};
    const int32_t k = 10;
    int32_t p[10];
    const int32_t start = *idst;
    int32_t end = start;
    prefix_offsets(&start, &k, len, p, &end);
    const int32_t last = end - 1;
    if (iimckp_dw(&last, maxdou)) {
        const int32_t kind = 2;
        memory_short(&kind, "aldvar", &last, 6);
        *idst = end;
        *iret = 20;
        return 0;
    }
    // The tables are filled only once the space is confirmed; on a shortage they keep their old
    // contents, though idst has moved.
    for (int i = 0; i < 10; ++i) {
        lengths[i] = len[i];
        pointers[i] = p[i];
    }
    std::fill(dw + (start - 1), dw + (end - 1), 0.0);
    *idst = end;
    return 0;
}
