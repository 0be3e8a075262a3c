/*
 * Publishes the arrays and scalars of the preparation and calculation blocks by name in the
 * DataPool, and computes how the calculation block is laid out. Tables pair each name with a
 * variable address or a length rule, and the same row number selects the matching entry in the
 * length and pointer arrays. layout_calc_block fills those arrays for the calculation block, and
 * bindSolverWorkToDP then registers its views. bindSizesToDP must have run before that, because n
 * and m are read back from the pool. Each bind function first drops its old names, so binding can
 * be repeated.
 */
#include "prep/work_views.h"

#include "prep/sdp_setup_seams.h"

#include <algorithm>
#include <cstdint>

#include "io/result_file.h"
#include "kelvo/data_pool.h"
#include "kelvo/mem_block.h"
#include "kelvo/param_arrays.h"
#include "prep/calc_params.h"
#include "prep/core_settings.h"
#include "prep/eval_core.h"
#include "prep/finite_diff.h"
#include "prep/prep_driver.h"
#include "prep/structure.h"
#include "prep/trace_units.h"
#include "prep/work_area.h"

CalcSizes calc_sizes;
WorkArrayPositions work_array_positions;

namespace {

const char* const kSource = "kelvoDataPool";

// The order is a contract: entry k takes solLengths[k] and solPointers[k] in bindPrepWorkToDP.
const char* const kSolverNames[10] = {"x", "y", "s", "zl", "zu", "wl", "wu", "gi", "df", "aty"};

// ---- sizes: one table, name -> core variable ----
struct SizeInt {
    const char* name;
    int32_t* value;
};
struct SizeDouble {
    const char* name;
    double* value;
};

// Copies that give the pool a modifiable address for these values. They are refreshed only by
// bindSizesToDP and otherwise keep the values of its last call.
double g_epsmch = 0.0, g_rmin = 0.0, g_epsil0 = 0.0;

// Some public names differ from the fields behind them, such as neg for pneg and neq for pneq.
// kSizeInts must change together with the table: too many rows do not compile, too few leave null
// names at the end. The returned rows are static storage, so the pointer stays valid after the
// call.
const SizeInt* size_ints() {
    PrepScalars& s = prep_scalars;
    CalcSizes& c = calc_sizes;
    static SizeInt rows[kSizeInts];
    const SizeInt table[kSizeInts] = {
        {"nvar", &s.nvar},         {"nfnc", &s.nfnc},         {"n", &s.n},
        {"m", &s.m},               {"isobdm", &s.isobdm},     {"nanmx1", &c.nanmx1},
        {"nhnmx1", &c.nhnmx1},     {"nl", &s.nl},             {"nu", &s.nu},
        {"nlu", &s.nlu},           {"nf", &s.nf},             {"nlo", &s.nlo},
        {"nup", &s.nup},           {"me", &s.me},             {"ml", &s.ml},
        {"mu", &s.mu},             {"mlu", &s.mlu},           {"mlo", &s.mlo},
        {"mup", &s.mup},           {"mi", &s.mi},             {"nanmx0", &s.nanmx0},
        {"nhnmx0", &s.nhnmx0},     {"nwcv", &c.nwcv},         {"nselv", &c.nselv},
        {"nself", &c.nself},       {"ns", &c.ns},             {"nelm", &c.nelm},
        {"nels", &c.nels},         {"negs", &c.negs},         {"nehx", &c.nehx},
        {"ngrad", &step_timers.ngrad}, {"nhess", &step_timers.nhess}, {"nfact", &step_timers.nfact},
        {"mgfnx", &eval_core.mgfnx}, {"neg", &s.pneg},        {"mggx", &eval_core.mggx},
        {"negn", &eval_core.negn}, {"mggnx", &eval_core.mggnx}, {"neh", &s.pneh},
        {"mghx", &c.mghx},         {"mghy", &c.mghy},         {"iquas", &calcprm::iquas},
        {"mgxqh", &c.mgxqh},       {"mk", &c.mk},             {"nxodst", &c.nxodst},
        {"nxnwst", &c.nxnwst},     {"nel", &s.pnel},          {"nrln", &s.nrln},
        {"nerln", &s.nerln},       {"nel0s", &s.nel0s},       {"nelmax", &calcprm::nelmax},
        {"neqmax", &calcprm::neqmax}, {"negmax", &calcprm::negmax}, {"nehmax", &calcprm::nehmax},
        {"ipcnt", &s.ipcnt},       {"npcnt", &s.npcnt},       {"istph", &s.istph},
        {"idstph", &s.idstph},     {"neq", &s.pneq},          {"neqi", &s.pneqi},
        {"neq0s", &s.neq0s},       {"itntot", &c.itntot},     {"nevtot", &c.nevtot},
        {"nsxpv", &c.nsxpv},       {"nsxpvm", &c.nsxpvm},     {"nsxpp", &c.nsxpp},
        {"ist", &s.ist},           {"idst", &s.idst},         {"istof", &prep_mem.istof},
        {"idstof", &prep_mem.idstof}, {"memstt", &prep_mem.memstt}, {"istrq", &prep_mem.istrq},
        {"idstrq", &prep_mem.idstrq}, {"niwf", &s.niwf},      {"ndwf", &s.ndwf},
        {"ifdf", &calcprm::ifdf},  {"iobj", &fd_state.iobj},  {"negfd", &fd_state.negfd},
        {"negfd0", &fd_state.negfd0}, {"nft", &fd_state.nft}, {"nftvar", &fd_state.nftvar},
        {"nehfd", &fd_state.nehfd}, {"alen", &s.alen},        {"nnzero", &s.nnzero},
        {"nblk", &s.nblk},         {"atsize", &c.atsize},     {"xlen", &s.xlen},
    };
    std::copy(table, table + kSizeInts, rows);
    return rows;
}

// Built like size_ints. The three machine and tolerance values point at the file's own copies, so
// those must be filled before the pool's readers use them.
const SizeDouble* size_doubles() {
    CalcSizes& c = calc_sizes;
    static SizeDouble rows[kSizeDoubles];
    const SizeDouble table[kSizeDoubles] = {
        {"yhfac", &c.yhfac}, {"theta", &c.theta}, {"epsmch", &g_epsmch}, {"rmin", &g_rmin}, {"epsil0", &g_epsil0},
        {"vg", &c.vg},       {"vl", &c.vl},       {"ve", &c.ve},         {"f", &c.f},
    };
    std::copy(table, table + kSizeDoubles, rows);
    return rows;
}

// ---- the calculation block: names and lengths ----
struct ViewRow {
    const char* name;
    // Evaluated at layout time from the sizes then in force, and in 64 bits, so a length past the
    // int32 range can be detected instead of wrapping.
    int64_t (*length)(const PrepScalars& s, const CalcSizes& c);
};
// Wraps an expression in a lambda without captures, which converts to the plain function pointer
// of ViewRow. The void casts silence the warning for a row that uses only one of the parameters.
#define L(expr) [](const PrepScalars& s, const CalcSizes& c) -> int64_t { (void)s; (void)c; return (expr); }
// A 64-bit one: adding it makes a sum such as nblk + 1 a 64-bit calculation.
const int64_t kN1 = 1;

// Rows are laid out in this order, so inserting one shifts the positions of all that follow. Work
// arrays shared by several uses take the larger need: with nlo = 3, nup = 2 and n = 4, ixwrk gets
// 5 entries. For amat, n = 4 and nblk = 2 give (4 + 1) * 2 + 1 = 11.
const ViewRow kCalcInts[kCalcIntViews] = {
    {"ixl", L(s.nlo)},
    {"ixu", L(s.nup)},
    {"isl", L(s.mlo)},
    {"isu", L(s.mup)},
    {"iarw1", L(c.nanmx1)},
    {"jacl1", L(c.nanmx1)},
    {"ihrw1", L(c.nhnmx1)},
    {"jhcl1", L(c.nhnmx1)},
    {"ixwrk", L(std::max<int64_t>(static_cast<int64_t>(s.nlo) + s.nup, s.n))},
    {"iswrk", L(std::max<int64_t>(static_cast<int64_t>(s.mlo) + s.mup, s.n))},
    {"idefc", L(static_cast<int64_t>(s.m) + s.n + s.mi)},
    {"ifrpt", L(s.n)},
    {"idgpt", L(s.n)},
    {"arow", L(s.alen)},
    {"acol", L(s.alen)},
    {"amat", L((static_cast<int64_t>(s.n) + 1) * s.nblk + kN1)},
    {"adim", L(s.nblk)},
    {"ahead", L(s.nblk + kN1)},
    {"ahzero", L(s.nblk + kN1)},
    {"xrow", L(s.xlen)},
    {"xcol", L(s.xlen)},
    {"xhead", L(s.nblk + kN1)},
};

// Length of the vectors that span m, n and mi together, widened before the sum.
#define MNI L(static_cast<int64_t>(s.m) + s.n + s.mi)
// The casts on the first operand carry the whole sum into 64 bits. Rows sized by nanmx1, nhnmx1,
// nwcv or atsize depend on values that layout_calc_block sets just before it walks the table.
const ViewRow kCalcDoubles[kCalcDoubleViews] = {
    {"rho", L(s.m)},       {"dgxl", L(s.nlo)},   {"dgxu", L(s.nup)},   {"dgsl", L(s.mlo)},
    {"dgsu", L(s.mup)},    {"dgx", L(s.n)},      {"dgs", L(s.mi)},     {"rcx", L(static_cast<int64_t>(s.nlo) + s.nup)},
    {"rcs", L(static_cast<int64_t>(s.mlo) + s.mup)}, {"rlx", L(s.n)}, {"rls", L(s.mi)}, {"re", L(s.m)},
    {"xt", L(s.n)},        {"st", L(s.mi)},      {"git", L(s.m)},      {"delx", L(s.n)},
    {"dels", L(s.mi)},     {"dely", L(s.m)},     {"delzl", L(s.nlo)},  {"delzu", L(s.nup)},
    {"delwl", L(s.mlo)},   {"delwu", L(s.mup)},  {"delxp", L(s.n)},    {"delsp", L(s.mi)},
    {"delxn", L(s.n)},     {"delsn", L(s.mi)},   {"xwrk", L(static_cast<int64_t>(s.nlo) + s.nup + s.nf)},
    {"ywrk", L(s.m)},      {"swrk", L(static_cast<int64_t>(s.mlo) + s.mup)}, {"zlblo", L(s.nlo)},
    {"zlbup", L(s.nlo)},   {"zlwrk", L(s.nlo)},  {"zublo", L(s.nup)},  {"zubup", L(s.nup)},
    {"zuwrk", L(s.nup)},   {"wlblo", L(s.mlo)},  {"wlbup", L(s.mlo)},  {"wlwrk", L(s.mlo)},
    {"wublo", L(s.mup)},   {"wubup", L(s.mup)},  {"wuwrk", L(s.mup)},  {"agdvd", L(s.pneg)},
    {"anl1", L(c.nanmx1)}, {"hnl1", L(c.nhnmx1)}, {"b", MNI},          {"sol", MNI},
    {"solsc", MNI},        {"sol0", MNI},        {"b0", MNI},          {"wcv", L(c.nwcv)},
    {"zlt", L(s.nlo)},     {"zut", L(s.nup)},    {"wlt", L(s.mlo)},    {"wut", L(s.mup)},
    {"dzlp", L(s.nlo)},    {"dzup", L(s.nup)},   {"dwlp", L(s.mlo)},   {"dwup", L(s.mup)},
    {"dzln", L(s.nlo)},    {"dzun", L(s.nup)},   {"dwln", L(s.mlo)},   {"dwun", L(s.mup)},
    {"erh", L(static_cast<int64_t>(s.nlo) + s.nup + s.mlo + s.mup)},
    {"scmu", L(static_cast<int64_t>(s.nlo) + s.nup + s.mlo + s.mup)},
    {"aval", L(s.alen)},   {"xx", L(c.atsize)},  {"xx1", L(c.atsize)}, {"delxx", L(c.atsize)},
    {"zz", L(c.atsize)},   {"delzz", L(c.atsize)}, {"tt", L(c.atsize)}, {"tt2", L(c.atsize)},
    {"tt3", L(c.atsize)},  {"az", L(s.n)},       {"xval", L(s.xlen)},
};
#undef MNI
#undef L

// The calculation block's positions for mncal.
int32_t g_calcIntPos[kCalcIntViews], g_calcDblPos[kCalcDoubleViews];

// Removes a name only if it is present, so the first bind and a repeated bind take the same path.
void drop(DataPool* pool, const char* name) {
    if (pool->exists(name)) pool->remove(name, kSource, __LINE__);
}

// Lengths and positions by the prefix-offset rule from *size; *size ends
// behind the last view. 1 when a size passes the int32 range.
int alc(const ViewRow* rows, int count, int32_t* size, int32_t* lengths, int32_t* pointers, const char* line,
        int32_t* positions) {
    // Starting from *size = 1, lengths 3, 0 and 5 give positions 1, 4, 4 and *size = 9, one more
    // than the total length. On failure *size is unchanged, but the rows already visited have been
    // written.
    const PrepScalars& s = prep_scalars;
    int64_t pos = *size;
    for (int k = 0; k < count; ++k) {
        const int64_t len = rows[k].length(s, calc_sizes);
        // Tested before narrowing, so no wrapped value reaches the tables.
        if (len > INT32_MAX || pos > INT32_MAX) return 1;
        lengths[k] = static_cast<int32_t>(len);
        pointers[k] = static_cast<int32_t>(pos);
        positions[k] = pointers[k];
        pos += len;
    }
    // The loop tests only where each view starts; this catches an end past the range after the
    // last one.
    if (pos > INT32_MAX) return 1;
    *size = static_cast<int32_t>(pos);
    if (get_output_level() >= 2) both_units_write("(a,i10)", {ftn_text(line), ftn_int(count)});
    return 0;
}

}  // namespace

// The index is not checked here or in the three functions below: k must lie between 0 and the
// table's row count less one.
const char* calc_int_view_name(int k) { return kCalcInts[k].name; }
const char* calc_double_view_name(int k) { return kCalcDoubles[k].name; }
const char* size_int_name(int k) { return size_ints()[k].name; }
const char* size_double_name(int k) { return size_doubles()[k].name; }

// The length and pointer arrays follow the order of the handover and solver name tables. Pointers
// are 1-based positions in the block, hence the subtraction of 1 at each registration.
int bindPrepWorkToDP(MemBlock* block, const int32_t* intLengths, const int32_t* intPointers,
                     const int32_t* dblLengths, const int32_t* dblPointers, const int32_t* solLengths,
                     const int32_t* solPointers) {
    DataPool* pool = DataPool::instance();
    for (int k = 0; k < kHandoverInts; ++k) drop(pool, handover_int_name(k));
    for (int k = 0; k < kHandoverDoubles; ++k) drop(pool, handover_double_name(k));
    for (const char* name : kSolverNames) drop(pool, name);
    for (const char* name : {"maxint", "maxdou", "iw", "dw"}) drop(pool, name);
    // A null block makes this a pure unbind: the names are gone and nothing new is registered.
    if (block == nullptr) return 0;
    for (int k = 0; k < kHandoverInts; ++k)
        pool->addIntArray(handover_int_name(k), block->iw + (intPointers[k] - 1), intLengths[k], kSource, __LINE__);
    for (int k = 0; k < kHandoverDoubles; ++k)
        pool->addDoubleArray(handover_double_name(k), block->dw + (dblPointers[k] - 1), dblLengths[k], kSource,
                             __LINE__);
    for (int k = 0; k < 10; ++k)
        pool->addDoubleArray(kSolverNames[k], block->dw + (solPointers[k] - 1), solLengths[k], kSource, __LINE__);
    // maxint and maxdou must be registered first, because the entries for the whole areas iw and
    // dw read their lengths back from the pool.
    pool->addIntRef("maxint", &block->maxint, kSource, __LINE__);
    pool->addIntRef("maxdou", &block->maxdou, kSource, __LINE__);
    pool->addIntArray("iw", block->iw, *pool->get("maxint", kSource, __LINE__)->intValue(), kSource, __LINE__);
    pool->addDoubleArray("dw", block->dw, *pool->get("maxdou", kSource, __LINE__)->intValue(), kSource, __LINE__);
    return 0;
}

int bindSizesToDP() {
    DataPool* pool = DataPool::instance();
    // Refreshed before registration, so the pool's entries for these names show the current
    // settings.
    g_epsmch = machine_precision;
    g_rmin = machine_tiny;
    g_epsil0 = coretol::epsil0;
    const SizeInt* ints = size_ints();
    const SizeDouble* dbls = size_doubles();
    // All names are dropped before the first is added, so no entry of an earlier bind is left
    // among the new ones.
    for (int k = 0; k < kSizeInts; ++k) drop(pool, ints[k].name);
    for (int k = 0; k < kSizeDoubles; ++k) drop(pool, dbls[k].name);
    for (int k = 0; k < kSizeInts; ++k) pool->addIntRef(ints[k].name, ints[k].value, kSource, __LINE__);
    for (int k = 0; k < kSizeDoubles; ++k) pool->addDouble(dbls[k].name, dbls[k].value, kSource, __LINE__);
    return 0;
}

// calc supplies the calculation views; prep supplies the scaling arrays. The length and pointer
// arrays must be those filled by layout_calc_block.
int bindSolverWorkToDP(MemBlock* calc, MemBlock* prep, const int32_t* dblLengths, const int32_t* dblPointers,
                       const int32_t* intLengths, const int32_t* intPointers) {
    DataPool* pool = DataPool::instance();
    for (int k = 0; k < kCalcIntViews; ++k) drop(pool, kCalcInts[k].name);
    for (int k = 0; k < kCalcDoubleViews; ++k) drop(pool, kCalcDoubles[k].name);
    for (const char* name : {"scvc", "scvr", "sfr", "sfc", "workArrayPositions"}) drop(pool, name);
    // Both blocks are required; if either is null, the old names stay removed and none is added.
    if (calc == nullptr || prep == nullptr) return 0;
    for (int k = 0; k < kCalcIntViews; ++k)
        pool->addIntArray(kCalcInts[k].name, calc->iw + (intPointers[k] - 1), intLengths[k], kSource, __LINE__);
    for (int k = 0; k < kCalcDoubleViews; ++k)
        pool->addDoubleArray(kCalcDoubles[k].name, calc->dw + (dblPointers[k] - 1), dblLengths[k], kSource, __LINE__);
    const PrepScalars& s = prep_scalars;
    // Read from the pool, so the size entries must be registered at this point.
    const int n = *pool->get("n", kSource, __LINE__)->intValue();
    const int m = *pool->get("m", kSource, __LINE__)->intValue();
    // These four arrays stay in the preparation block at the positions held in prep_scalars. Those
    // of length m + 1 have one entry more than there are rows counted by m.
    pool->addDoubleArray("scvc", prep->dw + (s.scvc - 1), n, kSource, __LINE__);
    pool->addDoubleArray("scvr", prep->dw + (s.scvr - 1), m + 1, kSource, __LINE__);
    pool->addDoubleArray("sfr", prep->dw + (s.sfr - 1), m + 1, kSource, __LINE__);
    pool->addDoubleArray("sfc", prep->dw + (s.sfc - 1), n, kSource, __LINE__);
    // The same positions by name, for the methods that read dw directly.
    static int32_t positions[4];
    // The array is static because the pool is given its address, which must stay valid after the
    // return. Its values are refreshed on each bind, and readers depend on the order scvc, scvr,
    // objScale, objConst.
    const WorkArrayPositions& w = work_array_positions;
    positions[0] = w.scvc, positions[1] = w.scvr, positions[2] = w.objScale, positions[3] = w.objConst;
    pool->addIntArray("workArrayPositions", positions, 4, kSource, __LINE__);
    return 0;
}

// Reports failure through *err = 2, while the return value stays 0. Both sizes start at 1 because
// positions are 1-based. The calc_sizes fields must be set before alc runs, since the row lengths
// read them.
int layout_calc_block(int32_t* maxint, int32_t* maxdou, int32_t* err, int32_t* dblLengths, int32_t* dblPointers,
                      int32_t* intLengths, int32_t* intPointers) {
    const PrepScalars& s = prep_scalars;
    *err = 0;
    *maxint = 1;
    *maxdou = 1;
    // With m = 2, n = 4 and mi = 1 this gives 2 + 12 + 1 + 1 = 16. The stored value is capped at
    // the int32 maximum, so the overflow test below has to use the 64-bit one.
    const int64_t nwcv = static_cast<int64_t>(s.m) + 3LL * s.n + s.mi + 1;
    calc_sizes.nwcv = static_cast<int32_t>(std::min<int64_t>(nwcv, INT32_MAX));
    // The coordinate lists of the nonlinear Jacobian and Hessian hold every
    // stored gradient and Hessian element.
    calc_sizes.nanmx1 = s.pneg;
    calc_sizes.nhnmx1 = s.pneh;
    // Nothing the evaluation core held for an earlier solve passes for this
    // one; the interior-point path binds it to this solve's problem. The raw
    // gradient length was set by this solve's preparation.
    const int32_t negn = eval_core.negn;
    reset_eval_core();
    eval_core.negn = negn;
    // One full set of semidefinite block matrices (0 without blocks).
    calc_sizes.atsize = s.nblk > 0 && prep_sdp_seams().fullSize ? prep_sdp_seams().fullSize() : 0;
    // Evaluation stops at the first failure: if the integer views do not fit the range, the double
    // views are not laid out and *maxdou stays 1.
    if (nwcv > INT32_MAX ||
        alc(kCalcInts, kCalcIntViews, maxint, intLengths, intPointers, "alcmid:number of arrays (niary) = ",
            g_calcIntPos) ||
        alc(kCalcDoubles, kCalcDoubleViews, maxdou, dblLengths, dblPointers, "alcmdd:number of arrays (ndary) = ",
            g_calcDblPos)) {
        *err = 2;
        return 0;
    }
    return 0;
}
