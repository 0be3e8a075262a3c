// The calculation parameters of the numerical core: process-wide scalars
// set again from the parameter arrays before every solve and bound by name
// in the work store, where the methods of other folders read and write them.
//
// intary(k) / dblary(k) are the parameter arrays, 1-based by the keyword
// table's index (kelvo/param_arrays.h). A few names are bound to slots of
// those arrays themselves; the others to the core variables below.
#pragma once
#include <array>
#include <cstddef>
#include <type_traits>
#include <utility>

#include "kelvo/param_arrays.h"
#include "prep/calc_params_table.h"

class DataPool;

// ---- the core variables, named as in the work store ----
namespace calcprm {
#define CP_DECL_I(ident, ...) extern int ident;
#define CP_DECL_D(ident, ...) extern double ident;
#define CP_NONE(...)
CALC_PARAM_TABLE(CP_DECL_I, CP_DECL_I, CP_NONE, CP_DECL_D, CP_DECL_D, CP_NONE, CP_DECL_I, CP_DECL_D)
#undef CP_DECL_I
#undef CP_DECL_D
#undef CP_NONE

// Switches of the run that the parameter set-up sets beside them.
extern int nelmax, neqmax, negmax, nehmax;  // element-size limits, -1: not set
extern int shift_switch;                    // the constant shift of preprocessing
extern int output_unit;                     // 6
extern int report_unit;                     // 22
extern int debug_switch;                    // 1 at output level 3 or more
extern int iquas;                           // quasi-Newton mode (the hessian item)
extern int ifdf;                            // 0 exact, 1 Hessian, 2 gradient and Hessian by differences

// The working copies that fetch_adjusted_params fills for the preparation
// and sizing steps.
struct AdjustedParams {
    int minimise = 0, scaling = 0, cleaning = 0;
    int maxcol = 0, maxrow = 0, maxint = 0, maxdou = 0, mxsint = 0, mxsdou = 0;
    double rmrate = 0.0, epsm = 0.0, epsadd = 0.0, u = 0.0;
    int nonz = 0;
    double beta = 0.0, gap = 0.0;
    int outputMode = 0, nsort = 0;
    double epsscl = 0.0;
};
extern AdjustedParams adjusted;
}  // namespace calcprm

// ---- the table as data ----
namespace calcprm_table {

enum Storage { kCore, kIntSlot, kDoubleSlot, kWorkingCopy };

struct Row {
    bool isInt;
    const char* name;  // null for a working copy
    Storage storage;
    int* ip;           // the variable (int rows)
    double* dp;        // the variable (double rows)
    int source;        // intary / dblary index copied by fetch_calc_params, 0: none
    int position;      // 1-based position in fetch_calc_params, 0: none
};

#define CP_ROW_CI(ident, src, k, pos) {true, #ident, kCore, &calcprm::ident, nullptr, k, pos},
#define CP_ROW_CI0(ident) {true, #ident, kCore, &calcprm::ident, nullptr, 0, 0},
#define CP_ROW_SI(label, name, k) {true, name, kIntSlot, &intary[(k) - 1], nullptr, 0, 0},
#define CP_ROW_CD(ident, src, k, pos) {false, #ident, kCore, nullptr, &calcprm::ident, k, pos},
#define CP_ROW_CD0(ident) {false, #ident, kCore, nullptr, &calcprm::ident, 0, 0},
#define CP_ROW_SD(label, name, k) {false, name, kDoubleSlot, nullptr, &dblary[(k) - 1], 0, 0},
#define CP_ROW_WI(ident, src, k, pos) {true, nullptr, kWorkingCopy, &calcprm::ident, nullptr, k, pos},
#define CP_ROW_WD(ident, src, k, pos) {false, nullptr, kWorkingCopy, nullptr, &calcprm::ident, k, pos},
inline constexpr Row kRows[] = {CALC_PARAM_TABLE(CP_ROW_CI, CP_ROW_CI0, CP_ROW_SI, CP_ROW_CD, CP_ROW_CD0,
                                                 CP_ROW_SD, CP_ROW_WI, CP_ROW_WD)};
#undef CP_ROW_CI
#undef CP_ROW_CI0
#undef CP_ROW_SI
#undef CP_ROW_CD
#undef CP_ROW_CD0
#undef CP_ROW_SD
#undef CP_ROW_WI
#undef CP_ROW_WD

inline constexpr std::size_t kRowCount = sizeof kRows / sizeof kRows[0];
inline constexpr int kBoundCount = 153;
inline constexpr int kFetchCount = 112;

constexpr int count_rows(int wantInt, bool bound) {
    int n = 0;
    for (const Row& r : kRows)
        if ((r.name != nullptr) == bound && (wantInt < 0 || r.isInt == (wantInt == 1))) ++n;
    return n;
}
constexpr bool same_text(const char* a, const char* b) {
    while (*a != '\0' && *a == *b) ++a, ++b;
    return *a == *b;
}
constexpr bool names_unique() {
    for (std::size_t i = 0; i < kRowCount; ++i)
        for (std::size_t j = i + 1; j < kRowCount; ++j)
            if (kRows[i].name && kRows[j].name && same_text(kRows[i].name, kRows[j].name)) return false;
    return true;
}
// Ints bind before doubles.
constexpr bool ints_first() {
    bool seenDouble = false;
    for (const Row& r : kRows) {
        if (!r.name) continue;
        if (!r.isInt) seenDouble = true;
        else if (seenDouble) return false;
    }
    return true;
}
// The copy's rows by position; every position 1..112 exactly once, each
// from an entry inside its array.
constexpr std::array<int, kFetchCount> fetch_order() {
    std::array<int, kFetchCount> order{};
    for (int& o : order) o = -1;
    for (std::size_t i = 0; i < kRowCount; ++i) {
        const Row& r = kRows[i];
        if (r.position == 0) continue;
        if (r.position < 1 || r.position > kFetchCount || order[r.position - 1] != -1) return {};
        if (r.source < 1 || r.source > (r.isInt ? kIntaryLen : kDblaryLen)) return {};
        order[r.position - 1] = static_cast<int>(i);
    }
    return order;
}
inline constexpr std::array<int, kFetchCount> kFetchOrder = fetch_order();
constexpr bool fetch_order_complete() {
    for (int o : kFetchOrder)
        if (o < 0) return false;
    return true;
}

static_assert(count_rows(1, true) == 81, "81 int names");
static_assert(count_rows(0, true) == 72, "72 double names");
static_assert(count_rows(-1, true) == kBoundCount, "153 names");
static_assert(names_unique(), "one row per name");
static_assert(ints_first(), "ints bind before doubles");
static_assert(count_rows(-1, false) + 79 == kFetchCount, "112 copy targets");
static_assert(fetch_order_complete(), "copy positions 1..112 once each");

template <std::size_t K>
constexpr auto fetch_target() {
    constexpr const Row& r = kRows[kFetchOrder[K]];
    if constexpr (r.isInt) return r.ip;
    else return r.dp;
}

template <class... T, std::size_t... K>
constexpr bool types_follow(std::index_sequence<K...>) {
    return ((std::is_same_v<T, int> == kRows[kFetchOrder[K]].isInt) && ...);
}

}  // namespace calcprm_table

// ---- parameter arrays, checked ----
// value := intary(index) / intary(index) := value. An index outside 1..118
// is an internal fault: "Impossible" and the fatal exit.
void intary_get(const int* index, int* value);
void intary_set(const int* index, const int* value);

// ---- copies of the parameter items ----
// Copies one parameter entry into each of the 112 targets, in the table's
// order, then hands intary(88) (`maxmem`) to set_memory_limit and
// dblary(110) (`gaptol`) to set_gap_tolerance. Returns 0.
int fetch_calc_params_targets(void* const* targets);
template <class... T>
int fetch_calc_params(T*... targets) {
    static_assert(sizeof...(T) == calcprm_table::kFetchCount, "112 targets");
    static_assert(calcprm_table::types_follow<T...>(std::index_sequence_for<T...>{}),
                  "each target has its entry's type");
    void* const list[] = {static_cast<void*>(targets)...};
    return fetch_calc_params_targets(list);
}
// fetch_calc_params into the core variables and working copies of the table.
int fetch_calc_params_into_core();

// Runs adjprm (phase 2) on the arrays, then writes 19 of its 21 targets
// (the 4th and the 19th are not used and may be null). Returns 0.
int fetch_adjusted_params(int* minimise, int* scaling, int* cleaning, int* unused4, int* maxcol, int* maxrow,
                          int* maxint, int* maxdou, int* mxsint, int* mxsdou, double* rmrate, double* epsm,
                          double* epsadd, double* u, int* nonz, double* beta, double* gap, int* outputMode,
                          void* unused19, int* nsort, double* epsscl);

// ---- names in the work store ----
// Removes the 153 names where present, then binds each again: ints by
// reference, doubles as items over the variable.
void calprmToDP();
// The one work store.
DataPool* work_store_instance();

// ---- the report unit ----
// Opens unit 22 on the name in the name buffer (trailing blanks dropped,
// the whole name otherwise): *opened := 1 on success, else 0.
void open_report_unit(int* opened);
void close_report_unit();

// Back to zero: every core variable, working copy and run switch (tests).
void reset_calc_params();
