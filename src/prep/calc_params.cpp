/*
 * Keeps the numerical core's scalar parameters in step with the parameter arrays and publishes
 * them by name in the work store. Nearly everything is driven by one table: it defines the
 * variables, gives the order in which array entries are copied, supplies the addresses bound by
 * name and guides the reset. Values travel from intary and dblary into the variables, and users of
 * the store then reach the same variables through the bound addresses. A separate path runs adjprm
 * on the arrays before reading its values, and the remaining functions open and close the report
 * unit.
 */
#include "prep/calc_params.h"

#include <cstring>
#include <string>

#include <fcntl.h>
#include <unistd.h>

#include <f2c.h>
#undef abs
#undef min
#undef max
#undef dmin
#undef dmax

#include "kelvo/bb_settings.h"
#include "kelvo/data_pool.h"
#include "prep/adjprm.h"
#include "prep/trace_units.h"
#include "runtime/msg.h"

extern "C" {
integer f_open(olist*);
integer f_clos(cllist*);
}

namespace calcprm {
// The slot rows of the table expand to nothing here, because their storage is an element of intary
// or dblary and a second variable would split the value in two.
#define CP_DEF_I(ident, ...) int ident = 0;
#define CP_DEF_D(ident, ...) double ident = 0.0;
#define CP_NONE(...)
CALC_PARAM_TABLE(CP_DEF_I, CP_DEF_I, CP_NONE, CP_DEF_D, CP_DEF_D, CP_NONE, CP_DEF_I, CP_DEF_D)
#undef CP_DEF_I
#undef CP_DEF_D
#undef CP_NONE

int nelmax = 0, neqmax = 0, negmax = 0, nehmax = 0;
int shift_switch = 0;
int output_unit = 0;
int report_unit = 0;
int debug_switch = 0;
int iquas = 0;
int ifdf = 0;
AdjustedParams adjusted;
}  // namespace calcprm

namespace {

using calcprm_table::kRows;

constexpr char kSource[] = "calprmToDP";
constexpr ftnlen kRuntimeNameMax = 255;

// A null index is read as 0, so it fails the same range test as any other bad index. The result is
// still 1-based; callers subtract 1.
int checked_index(const char* op, const int* index) {
    const int k = index ? *index : 0;
    if (k < 1 || k > kIntaryLen) {
        MsgStream << op << ": Impossible index = " << k << " (1.." << kIntaryLen << ")\n";
        fatal_exit();
    }
    return k;
}

// Expands the positions into typed pointers, so the compile-time checks on count and types run
// before the types are lost in the void* list.
template <std::size_t... K>
int fetch_into_core(std::index_sequence<K...>) {
    return fetch_calc_params(calcprm_table::fetch_target<K>()...);
}

}  // namespace

void intary_get(const int* index, int* value) { *value = intary[checked_index("intary_get", index) - 1]; }

void intary_set(const int* index, const int* value) { intary[checked_index("intary_set", index) - 1] = *value; }

// targets[p] belongs to position p + 1, and the row found there decides the cast. A target of the
// other type would be written with the wrong size.
int fetch_calc_params_targets(void* const* targets) {
    for (int p = 0; p < calcprm_table::kFetchCount; ++p) {
        const calcprm_table::Row& r = kRows[calcprm_table::kFetchOrder[p]];
        if (r.isInt)
            *static_cast<int*>(targets[p]) = intary[r.source - 1];
        else
            *static_cast<double*>(targets[p]) = dblary[r.source - 1];
    }
    set_memory_limit(intary[88 - 1]);
    set_gap_tolerance(dblary[110 - 1]);
    return 0;
}

int fetch_calc_params_into_core() {
    return fetch_into_core(std::make_index_sequence<calcprm_table::kFetchCount>{});
}

int fetch_adjusted_params(int* minimise, int* scaling, int* cleaning, int* /*unused4*/, int* maxcol, int* maxrow,
                          int* maxint, int* maxdou, int* mxsint, int* mxsdou, double* rmrate, double* epsm,
                          double* epsadd, double* u, int* nonz, double* beta, double* gap, int* outputMode,
                          void* /*unused19*/, int* nsort, double* epsscl) {
    int phase = 2;
    int itemLength = kChrCellLen;
    adjprm(&phase, intary, dblary, &chrary[0][0], &itemLength);
    // These read the arrays when called, after adjprm has returned, so whatever it changed there
    // is picked up. The first entry is inverted: 0 gives minimise 1, anything else 0.
    auto I = [](int k) { return intary[k - 1]; };
    auto D = [](int k) { return dblary[k - 1]; };
    *minimise = I(1) == 0 ? 1 : 0;
    *scaling = I(2);
    *cleaning = I(3);
    *maxcol = I(6);
    *maxrow = I(5);
    *maxint = I(21);
    *maxdou = I(22);
    *mxsint = I(41);
    *mxsdou = I(42);
    *rmrate = D(25);
    *epsm = D(15);
    *epsadd = D(19);
    *u = D(26);
    *nonz = I(11);
    *beta = D(28);
    *gap = D(29);
    *outputMode = I(15);
    *nsort = I(32);
    *epsscl = D(92);
    return 0;
}

void calprmToDP() {
    DataPool* pool = work_store_instance();
    for (const calcprm_table::Row& r : kRows)
        if (r.name && pool->exists(r.name)) pool->remove(r.name, kSource, __LINE__);
    // Working copies have no name and are skipped. A slot row binds the array element itself, so a
    // write through its name changes the parameter array.
    for (const calcprm_table::Row& r : kRows) {
        if (!r.name) continue;
        if (r.isInt)
            pool->addIntRef(r.name, r.ip, kSource, __LINE__);
        else
            pool->addDouble(r.name, r.dp, kSource, __LINE__);
    }
}

DataPool* work_store_instance() { return DataPool::instance(); }

namespace {

// The runtime keeps its copy of a name whose open failed and drops it
// unreleased at the next close or open of the unit, so a name that cannot
// be opened for writing never reaches it. The file is made as the open
// would make it.
bool can_open_for_writing(const char* name, ftnlen len) {
    // The name is not null-terminated at len, so it is copied before the system call. Without
    // O_TRUNC, an existing file keeps its contents here.
    const std::string path(name, static_cast<size_t>(len));
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0) return false;
    ::close(fd);
    return true;
}

}  // namespace

void open_report_unit(int* opened) {
    // The name buffer is blank-padded; the name is all of it but the blanks
    // at its end.
    ftnlen len = kNameBufferLen;
    while (len > 0 && name_buffer[len - 1] == ' ') --len;
    olist o;
    std::memset(&o, 0, sizeof o);
    // With oerr set, a failed open returns a code instead of ending the program; the zeroed fields
    // leave the other open options at their defaults.
    o.oerr = 1;
    o.ounit = kReportUnit;
    o.ofnm = name_buffer;
    o.ofnmlen = len;
    // The runtime copies the name into a buffer of its own of
    // kRuntimeNameMax + 1 bytes: a longer name is refused, never cut.
    const integer rc = len > 0 && len <= kRuntimeNameMax && can_open_for_writing(name_buffer, len) ? f_open(&o) : 1;
    *opened = rc == 0 ? 1 : 0;
}

void close_report_unit() {
    cllist c;
    std::memset(&c, 0, sizeof c);
    c.cerr = 1;
    c.cunit = kReportUnit;
    f_clos(&c);
}

void reset_calc_params() {
    for (const calcprm_table::Row& r : kRows) {
        // Slot rows alias the parameter arrays, which this reset must leave untouched.
        if (r.storage == calcprm_table::kIntSlot || r.storage == calcprm_table::kDoubleSlot) continue;
        if (r.isInt)
            *r.ip = 0;
        else
            *r.dp = 0.0;
    }
    // These have no table row, so the loop above does not reach them.
    calcprm::nelmax = calcprm::neqmax = calcprm::negmax = calcprm::nehmax = 0;
    calcprm::shift_switch = calcprm::output_unit = calcprm::report_unit = 0;
    calcprm::debug_switch = calcprm::iquas = calcprm::ifdf = 0;
    calcprm::adjusted = calcprm::AdjustedParams();
}
