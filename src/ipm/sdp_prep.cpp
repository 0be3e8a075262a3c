/*
 * Moves the linear coefficients and nonlinear element values of the semidefinite blocks from the
 * model, through a replaceable table of entry functions, into work-store arrays ordered by block
 * and variable. The static state g carries the data between calls, so order matters: block setup,
 * element loading, table building, size queries, then the export, which frees most of it. The
 * position map that is kept lets later refreshes put re-evaluated coefficients in the same order
 * and scale them again. Pointers and indices start at 1, and the constants take the last slot of
 * each block.
 */
#include "ipm/sdp_prep.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "ipm/sdp_scale.h"
#include "kelvo/data_pool.h"
#include "model/sdp_entries.h"
#include "prep/eval_core.h"
#include "prep/trace_units.h"
#include "runtime/msg.h"


namespace {

constexpr const char* kSource = "mncCalled.cc";

// The current System's data.
SdpDataEntries model_entries() {
    SdpDataEntries e;
    e.sizes = sdpdata_model_sizes;
    e.vind = sdpdata_model_vind;
    e.header = sdpdata_model_header;
    e.elems = sdpdata_model_elems;
    e.values = sdpdata_model_values;
    e.headers = sdpdata_model_headers;
    e.velems = sdpdata_model_velems;
    e.degrees = sdpdata_model_degrees;
    e.has_entry = sdpdata_model_has_entry;
    return e;
}

// Any member may be null: the functions below test it before the call and go on with zeros or
// empty data.
SdpDataEntries g_entries = model_entries();

// Module state between the preprocessing calls.
struct PrepState {
    int nblk = 0, alen = 0, nvar = 0, n = 0;
    std::vector<int> vind, rows, cols, dim, head, table;
    std::vector<double> vals;
    // Packed form: pointers, rows, columns, values, packed -> sorted position.
    std::vector<int> amat, prow, pcol, posmap;
    std::vector<double> pval, buffer;
};
PrepState g;

template <class T>
void release(std::vector<T>& v) {
    std::vector<T>().swap(v);
}

// A size of the work store's 32-bit items; beyond them the run stops.
int checked_size(int64_t v, const char* what) {
    if (v < 0 || v > INT32_MAX) {
        std::fprintf(stderr, "sdpprep: %s = %lld exceeds the work store's 32-bit items\n", what, static_cast<long long>(v));
        fatal_exit();
    }
    return static_cast<int>(v);
}

// Index of the first pointer of block k, slot s in a table of `width` slots.
inline int64_t at(int width, int k, int s) { return static_cast<int64_t>(width) * k + s; }

}  // namespace

SdpDataEntries& sdp_data_entries() { return g_entries; }

void sdp_data_entries_reset() { g_entries = model_entries(); }

void sdpdata_get_sizes(int* nblk, int* lenx, int* lena) {
    *nblk = *lenx = *lena = 0;
    if (g_entries.sizes) g_entries.sizes(nblk, lenx, lena);
}

void sdpdata_get_nblk_lena(int* nblk, int* lena) {
    int lenx = 0;
    sdpdata_get_sizes(nblk, &lenx, lena);
}

int sdpdata_has_entry(int var) { return g_entries.has_entry ? g_entries.has_entry(var) : 0; }

// Keeps the largest values in descending order, at most capacity of them. With capacity 3 and 9,
// 5, 2 stored, inserting 6 drops 2 and gives 9, 6, 5. Equal values stay ahead of the new one, and
// a value not above the last of a full list is ignored.
void sdp_insert_sorted(double value, int index, int capacity, int* count, double* values, int* indexes) {
    // Move every smaller value one place up (the one at the capacity falls off).
    int p = *count;
    while (p > 0 && values[p - 1] < value) {
        if (p < capacity) {
            values[p] = values[p - 1];
            indexes[p] = indexes[p - 1];
        }
        --p;
    }
    if (p < capacity) {
        values[p] = value;
        indexes[p] = index;
    }
    *count = *count + 1 < capacity ? *count + 1 : capacity;
}

// Builds the 1-based pointer table of the entries as the model delivers them. Entries are counted,
// not moved, so the pointers hold only if each block lists its variables in ascending order with
// the constants last. With nvar = 2 and variables 1, 1, 2, 0 in one block the counts are 2, 1, 1
// and the table reads 1, 3, 4, 5.
void sdpprep_setup_blocks(int nvar) {
    sdpdata_get_nblk_lena(&g.nblk, &g.alen);
    g.nvar = nvar;
    g.vind.assign(g.alen, 0);
    if (g.alen > 0 && g_entries.vind) g_entries.vind(g.vind.data());
    g.dim.assign(g.nblk, 0);
    g.head.assign(static_cast<size_t>(g.nblk) + 1, 1);
    if (g.nblk > 0 && g_entries.header) g_entries.header(g.dim.data(), g.head.data());
    const int width = nvar + 1;
    g.table.assign(checked_size(at(width, g.nblk, 1), "(nvar+1)*nblk+1"), 0);
    g.table[0] = 1;
    std::vector<int> count(width, 0);
    for (int k = 0; k < g.nblk; ++k) {
        for (int e = g.head[k] - 1; e < g.head[k + 1] - 1; ++e) {
            const int v = g.vind[e];
            // A variable number outside 1..nvar marks a constant entry and goes to the last slot.
            ++count[v >= 1 && v <= nvar ? v - 1 : nvar];
        }
        for (int s = 0; s <= nvar; ++s) {
            // For s = nvar this writes the first pointer of block k + 1, which links the blocks
            // and leaves a closing entry after the last one. The counts are cleared on the way for
            // the next block.
            g.table[at(width, k, s + 1)] = g.table[at(width, k, s)] + count[s];
            count[s] = 0;
        }
    }
}

void sdpprep_load_elems() {
    g.rows.assign(g.alen, 0);
    g.cols.assign(g.alen, 0);
    g.vals.assign(g.alen, 0.0);
    if (g.alen > 0 && g_entries.elems) g_entries.elems(g.rows.data(), g.cols.data(), g.vals.data());
}

// Repacks the entries by the n variables of list. With nvar = 2, the table 1, 3, 4, 5 and list =
// {2}, the entries at positions 2 and 3 (from 0) are kept, amat becomes 1, 2, 3 and posmap starts
// 2, 3; entries of unlisted variables are dropped. Rows, columns and table are freed here, so a
// second call needs the setup and loading again.
void sdpprep_init_tables(int n, int nvar, const int* list) {
    g.n = n;
    const int width = nvar + 1;
    g.amat.assign(checked_size(at(n + 1, g.nblk, 1), "(n+1)*nblk+1"), 0);
    g.prow.assign(g.alen, 0);
    g.pcol.assign(g.alen, 0);
    g.pval.assign(g.alen, 0.0);
    g.posmap.assign(g.alen, 0);
    int p = 0;
    for (int k = 0; k < g.nblk; ++k) {
        for (int j = 0; j <= n; ++j) {
            // Set before the range check, so a skipped variable gets a pointer equal to the next
            // one, which marks its slot empty.
            g.amat[at(n + 1, k, j)] = p + 1;
            int s = nvar;
            if (j < n) {
                // A variable outside the entry list has an empty slot.
                if (list[j] < 1 || list[j] > nvar) continue;
                s = list[j] - 1;
            }
            for (int e = g.table[at(width, k, s)] - 1; e < g.table[at(width, k, s + 1)] - 1; ++e, ++p) {
                g.prow[p] = g.rows[e];
                g.pcol[p] = g.cols[e];
                g.pval[p] = g.vals[e];
                // Remembered because the model delivers refreshed values in its own order.
                g.posmap[p] = e;
            }
        }
    }
    // Closes the last constant slot; every slot can then find its end in the next pointer.
    g.amat[at(n + 1, g.nblk, 0)] = p + 1;
    release(g.rows);
    release(g.cols);
    release(g.table);
}

// A slot is non-empty when its pointer is below the next one; the constant slot is left out. The
// result is the length that sdpprep_list_nonempty needs for its list.
int sdpprep_count_nonempty(int n) {
    int64_t count = 0;
    for (int k = 0; k < g.nblk; ++k)
        for (int j = 0; j < n; ++j) count += g.amat[at(n + 1, k, j + 1)] > g.amat[at(n + 1, k, j)];
    return checked_size(count, "nnzero");
}

void sdpprep_list_nonempty(int n, int* list) {
    int q = 0;
    for (int k = 0; k < g.nblk; ++k)
        for (int j = 0; j < n; ++j)
            if (g.amat[at(n + 1, k, j + 1)] > g.amat[at(n + 1, k, j)]) list[q++] = j + 1;
}

void sdpprep_nonempty_pointers(int n, int* pointers) {
    pointers[0] = 1;
    for (int k = 0; k < g.nblk; ++k) {
        int c = 0;
        for (int j = 0; j < n; ++j) c += g.amat[at(n + 1, k, j + 1)] > g.amat[at(n + 1, k, j)];
        pointers[k + 1] = pointers[k] + c;
    }
}

int blocksize_sq_sum(const int* p, int count) {
    int64_t sum = 0;
    for (int k = 0; k < count; ++k) {
        const int64_t d = static_cast<int64_t>(p[k + 1]) - p[k];
        sum += d * d;
    }
    return checked_size(sum, "sum of squared block sizes");
}

int sdpprep_full_size() {
    int64_t sum = 0;
    for (int d : g.dim) sum += static_cast<int64_t>(d) * d;
    return checked_size(sum, "atsize");
}

// Must follow the size and pointer queries, which read the tables freed at the end; posmap stays,
// since sdpprep_refresh_values needs it.
void sdpprep_export_blocks(int* arow, int* acol, double* aval, int* amat, int nblk, int* adim, int* ahead, int n,
                           int /*nnzero*/, int* ahzero, int* /*anzero*/) {
    for (int k = 0; k < nblk && k < g.nblk; ++k) {
        adim[k] = g.dim[k];
        ahead[k] = g.head[k];
    }
    if (nblk == g.nblk) ahead[nblk] = g.head[nblk];
    sdpprep_nonempty_pointers(n, ahzero);
    for (int i = 0; i < g.alen; ++i) {
        arow[i] = g.prow[i];
        acol[i] = g.pcol[i];
        aval[i] = g.pval[i];
    }
    for (size_t i = 0; i < g.amat.size(); ++i) amat[i] = g.amat[i];
    release(g.amat);
    release(g.prow);
    release(g.pcol);
    release(g.pval);
    release(g.vals);
    release(g.vind);
    release(g.dim);
    release(g.head);
}

void sdpprep_export_elems(int isnlsdp, int xlen, int* xrow, int* xcol, double* xval, int* xhead, int* adim,
                          int /*nblk*/, int* ahead) {
    if (isnlsdp != 1) return;
    if (g_entries.headers) g_entries.headers(adim, xhead, ahead);
    if (xlen > 0 && g_entries.velems) g_entries.velems(xrow, xcol, xval);
}

// Re-evaluates the model at x and overwrites aval and xval with the fresh values, after which both
// scalings are applied again. rsclxx works on the work store's item aval, so the array passed here
// has to be that one for its division to reach it.
void sdpprep_refresh_values(const double* x, int alen, double* aval, int xlen, double* xval) {
    DataPool* pool = DataPool::instance();
    int32_t* mgx = pool->get("mgx", kSource, __LINE__)->intValue();
    int32_t* iw = pool->get("iw", kSource, __LINE__)->intArray();
    double* dw = pool->get("dw", kSource, __LINE__)->doubleArray();
    // The stamp is swapped for the duration of the evaluation and put back, so the item mgx looks
    // unchanged to later code.
    const int32_t stamp = *mgx;
    *mgx = -10;
    int32_t ier = 0;
    // A new evaluation at x rebuilds the entry list of the semidefinite data.
    fnupdt(mgx, x, iw, dw, &ier);
    *mgx = stamp;
    std::vector<double> xv(xlen > 0 ? xlen : 0);
    g.buffer.assign(g.posmap.size() > static_cast<size_t>(alen) ? g.posmap.size() : alen, 0.0);
    if (g_entries.values) g_entries.values(xv.data(), g.buffer.data());
    for (int i = 0; i < xlen; ++i) xval[i] = xv[i];
    for (int i = 0; i < alen && i < static_cast<int>(g.posmap.size()); ++i) aval[i] = g.buffer[g.posmap[i]];
    rsclxx();
    sdp_apply_data_factors(aval, alen, xval, xlen);
}

// Does nothing until factors are set and the work store has the block tables. The values are
// multiplied in place, so a second call on the same ones would scale them twice.
void sdp_apply_data_factors(double* aval, int alen, double* xval, int xlen) {
    if (!sdp_data_factors_set()) return;
    DataPool* pool = DataPool::instance();
    const char* src = "sdpscale.cc";
    if (!pool->exists("amat") || !pool->exists("n") || !pool->exists("nblk")) return;
    const int* amat = pool->get("amat", src, __LINE__)->intArray();
    const int n = *pool->get("n", src, __LINE__)->intValue();
    const int nblk = *pool->get("nblk", src, __LINE__)->intValue();
    // Slot (k, j) of block k: variable j's entries, j = n the constants;
    // the constants of block k end where block k + 1 begins.
    for (int k = 0; aval && k < nblk; ++k) {
        const double fb = sdp_block_factor_of(k);
        for (int j = 0; j <= n; ++j) {
            // With block factor 2 and column factor 4 the coefficients of a variable are
            // multiplied by 0.5 and the constants by 2.
            const double f = j < n ? fb / sdp_column_factor_of(j) : fb;
            const int end = std::min<int>(amat[at(n + 1, k, j + 1)] - 1, alen);
            for (int e = amat[at(n + 1, k, j)] - 1; e < end; ++e) aval[e] *= f;
        }
    }
    // The element values F_k(x) of the nonlinear methods, block by block.
    if (xval && xlen > 0 && pool->exists("xhead")) {
        const int* xhead = pool->get("xhead", src, __LINE__)->intArray();
        for (int k = 0; k < nblk; ++k) {
            const double fb = sdp_block_factor_of(k);
            const int end = std::min(xhead[k + 1] - 1, xlen);
            for (int e = xhead[k] - 1; e < end; ++e) xval[e] *= fb;
        }
    }
}

int sdpprep_max_degree() {
    int nblk = 0, lenx = 0, lena = 0;
    sdpdata_get_sizes(&nblk, &lenx, &lena);
    if (lenx <= 0 || !g_entries.degrees) return 0;
    std::vector<int> deg(lenx, 0);
    g_entries.degrees(deg.data());
    return *std::max_element(deg.begin(), deg.end());
}

// Ends the refreshing of coefficients: with posmap empty the copy loop in sdpprep_refresh_values
// does not run.
void sdpprep_free_values() {
    release(g.posmap);
    release(g.buffer);
}

namespace {

// " 1.0000000000D+00": sign position, one digit, ten decimals, D exponent.
void d_value(char* out, size_t size, double v) {
    char buf[40];
    std::snprintf(buf, sizeof buf, "%.10E", v);
    char* e = std::strchr(buf, 'E');
    // The format prints infinities and NaN without an E; they are right-aligned in the usual 17
    // columns.
    if (!e) {
        std::snprintf(out, size, "%17s", buf);
        return;
    }
    *e = '\0';
    int exponent = std::atoi(e + 1);
    // The value -0.05 is first printed as -5.0000000000E-02 and comes out as -5.0000000000D-02; a
    // positive value gets a blank in place of the sign.
    std::snprintf(out, size, "%c%sD%c%02d", v < 0 ? '-' : ' ', buf + (v < 0 ? 1 : 0), exponent < 0 ? '-' : '+',
                  exponent < 0 ? -exponent : exponent);
}

}  // namespace

// Prints the block data as the entry functions return it, using local arrays instead of g, so it
// does not depend on how far the preprocessing has gone.
void sdpcnf() {
    int nblk = 0, lenx = 0, lena = 0;
    sdpdata_get_sizes(&nblk, &lenx, &lena);
    // Arrays sized from the counts.
    std::vector<int> adim(nblk), xhead(static_cast<size_t>(nblk) + 1, 1), ahead(static_cast<size_t>(nblk) + 1, 1);
    std::vector<int> xrow(lenx), xcol(lenx), deg(lenx), arow(lena), acol(lena), vind(lena);
    std::vector<double> xval(lenx), aval(lena);
    if (nblk > 0 && g_entries.headers) g_entries.headers(adim.data(), xhead.data(), ahead.data());
    if (lenx > 0 && g_entries.velems) g_entries.velems(xrow.data(), xcol.data(), xval.data());
    if (lenx > 0 && g_entries.degrees) g_entries.degrees(deg.data());
    if (lena > 0 && g_entries.elems) g_entries.elems(arow.data(), acol.data(), aval.data());
    if (lena > 0 && g_entries.vind) g_entries.vind(vind.data());
    unit_write_list(6, {ftn_text("nblk = "), ftn_int(nblk), ftn_text(" lenx = "), ftn_int(lenx),
                        ftn_text(" lena = "), ftn_int(lena)});
    char value[40];
    for (int k = 0; k < nblk; ++k) {
        unit_write_list(6, {ftn_text("block#"), ftn_int(k + 1), ftn_text("( dim = "), ftn_int(adim[k]),
                            ftn_text(" )")});
        for (int e = xhead[k] - 1; e < xhead[k + 1] - 1 && e < lenx; ++e) {
            d_value(value, sizeof value, xval[e]);
            std::printf("sdpcnf: ELEM %5d%5d     %s deg = %1d\n", xrow[e], xcol[e], value, deg[e]);
        }
        for (int e = ahead[k] - 1; e < ahead[k + 1] - 1 && e < lena; ++e) {
            d_value(value, sizeof value, aval[e]);
            std::printf("sdpcnf: GRAD %5d%5d%5d     %s\n", vind[e], arow[e], acol[e], value);
        }
    }
    std::fflush(stdout);
}

// Good for one use per setup, as the export frees the tables it copies from. The blocks go first,
// because the element export may write adim and ahead again.
int sdpprep_copy_entry() {
    DataPool* pool = DataPool::instance();
    auto ia = [&](const char* name) { return pool->get(name, kSource, __LINE__)->intArray(); };
    auto da = [&](const char* name) { return pool->get(name, kSource, __LINE__)->doubleArray(); };
    auto iv = [&](const char* name) { return *pool->get(name, kSource, __LINE__)->intValue(); };
    int* arow = ia("arow");
    int* acol = ia("acol");
    double* aval = da("aval");
    int* amat = ia("amat");
    const int nblk = iv("nblk");
    int* adim = ia("adim");
    int* ahead = ia("ahead");
    const int n = iv("n");
    const int nnzero = iv("nnzero");
    int* ahzero = ia("ahzero");
    int* anzero = ia("anzero");
    sdpprep_export_blocks(arow, acol, aval, amat, nblk, adim, ahead, n, nnzero, ahzero, anzero);
    const int isnlsdp = iv("isnlsdp");
    const int xlen = iv("xlen");
    int* xrow = ia("xrow");
    int* xcol = ia("xcol");
    double* xval = da("xval");
    int* xhead = ia("xhead");
    sdpprep_export_elems(isnlsdp, xlen, xrow, xcol, xval, xhead, adim, nblk, ahead);
    return 0;
}

int sdpprep_refresh_entry() {
    DataPool* pool = DataPool::instance();
    const int alen = *pool->get("alen", kSource, __LINE__)->intValue();
    double* aval = pool->get("aval", kSource, __LINE__)->doubleArray();
    const int xlen = *pool->get("xlen", kSource, __LINE__)->intValue();
    double* xval = pool->get("xval", kSource, __LINE__)->doubleArray();
    const double* x = pool->get("x", kSource, __LINE__)->doubleArray();
    sdpprep_refresh_values(x, alen, aval, xlen, xval);
    return 0;
}

namespace {

// Divides the variable coefficients (not the constant slots) by c.
void divide_variable_coefficients(double c) {
    DataPool* pool = DataPool::instance();
    const char* src = "sclxx.cc";
    if (!pool->exists("amat") || !pool->exists("aval")) return;
    const int* amat = pool->get("amat", src, __LINE__)->intArray();
    double* aval = pool->get("aval", src, __LINE__)->doubleArray();
    const int n = *pool->get("n", src, __LINE__)->intValue();
    const int nblk = *pool->get("nblk", src, __LINE__)->intValue();
    // The variable slots of a block are contiguous, so one range from slot 0 up to the start of
    // slot n covers them and leaves out the constants.
    for (int k = 0; k < nblk; ++k)
        for (int e = amat[at(n + 1, k, 0)] - 1; e < amat[at(n + 1, k, n)] - 1; ++e) aval[e] /= c;
}

}  // namespace

// The factor is stored as well as applied, because each refresh brings new coefficients and rsclxx
// has to repeat the division.
void sclxx(double c) {
    sclxx_store_factor(c);
    divide_variable_coefficients(c);
}

void rsclxx() { divide_variable_coefficients(std::sqrt(sdp_scale_squared())); }

void sdpprep_reset() { g = PrepState(); }
