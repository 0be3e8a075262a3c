/*
 * Does the bookkeeping for arrays placed inside the two work areas: it assigns positions, packs
 * arrays, checks the needed size and records a shortage. A typical caller uses prefix_offsets,
 * then iimckp or iimckp_dw, and on a shortage memory_short, which leaves the required size in
 * prep_mem. Sums are formed in 64 bits and narrowed only at the end. The step timers are separate
 * global accumulators that are merely reset here.
 */
#include "prep/work_area.h"

#include <cstdio>
#include <cstring>
#include <limits>

#include "io/result_file.h"
#include "prep/trace_units.h"
#include "runtime/msg.h"

PrepMemState prep_mem = {0, 0, 0, 0, 0, 0, 0};
StepTimers step_timers = {0.0f, 0.0f, 0.0f, 0.0f, 0, 0, 0, 0};

namespace {

constexpr int64_t kMaxPosition = std::numeric_limits<int32_t>::max();

int g_request_unrepresentable = 0;

// A position past the int32 range cannot be addressed; it is held at the
// largest position so that the area check reports a shortage instead of a
// wrapped, negative position.
int32_t clamp_position(int64_t p) {
    if (p > kMaxPosition) return static_cast<int32_t>(kMaxPosition);
    if (p < std::numeric_limits<int32_t>::min()) return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(p);
}

// Moves the arrays in order, each one before the next, so a destination covers only space that was
// already vacated or belongs to the array itself. This relies on the pointers ascending. The
// pointers are updated in place and the lengths count elements of T, not bytes.
template <typename T>
void compact(const char* routine, const int32_t* start, const int32_t* k, const int32_t* lengths,
             int32_t* pointers, int32_t* end, T* area) {
    const int32_t count = *k;
    int64_t pos = *start;
    for (int32_t i = 0; i < count; ++i) {
        const int32_t from = pointers[i];
        const int32_t len = lengths[i];
        if (from < pos && len > 0) {
            // Ascending copy upwards would overwrite the array's own tail,
            // and the room above belongs to live data.
            std::fprintf(stderr, "%s: Impossible. array %d moves up from %d to %lld\n", routine,
                         i + 1, from, static_cast<long long>(pos));
            fatal_exit();
        }
        // memmove is needed because the ranges can overlap: 5 elements moving from position 4 to 2
        // share positions 4 to 6.
        if (from != pos && len > 0)
            std::memmove(area + (pos - 1), area + (from - 1), static_cast<size_t>(len) * sizeof(T));
        pointers[i] = static_cast<int32_t>(pos);
        pos += len;
    }
    // With no arrays *end keeps its value.
    if (count >= 1) *end = clamp_position(static_cast<int64_t>(pointers[count - 1]) + lengths[count - 1]);
}

// The mark is raised before the size is tested, so it also records requests that did not fit. A
// need equal to the size still fits.
int area_check(const char* mark_name, int32_t* mark, int32_t needed, int32_t size) {
    if (needed > *mark) {
        if (get_output_level() >= 2)
            both_units_write("(a,a,a,i10,a,i10)",
                             {ftn_text("iimckp: "), ftn_text(mark_name), ftn_text(" updated from "),
                              ftn_int(*mark), ftn_text(" to "), ftn_int(needed)});
        *mark = needed;
    }
    return needed > size ? 1 : 0;
}

}  // namespace

// Reflects the latest memory_short call only, as each call sets the flag anew.
int memory_request_unrepresentable() { return g_request_unrepresentable; }

// With first = 5 and lengths {3, 0, 4} the positions are 5, 8, 8 and the end is 12; an empty array
// shares its position with the next one. No array contents are touched.
int prefix_offsets(const int32_t* first, const int32_t* k, const int32_t* lengths,
                   int32_t* pointers, int32_t* end) {
    const int32_t count = *k;
    int64_t pos = *first;  // read before *end is written: callers pass one variable for both
    for (int32_t i = 0; i < count; ++i) {
        pointers[i] = clamp_position(pos);
        pos += lengths[i];
    }
    if (count >= 1) *end = clamp_position(pos);
    return 0;
}

int compact_int(const int32_t* /*ignored*/, const int32_t* start, const int32_t* k,
                const int32_t* lengths, int32_t* pointers, int32_t* end, int32_t* iw) {
    compact("compact_int", start, k, lengths, pointers, end, iw);
    return 0;
}

int compact_double(const int32_t* /*ignored*/, const int32_t* start, const int32_t* k,
                   const int32_t* lengths, int32_t* pointers, int32_t* end, double* dw) {
    compact("compact_double", start, k, lengths, pointers, end, dw);
    return 0;
}

int iimckp(const int32_t* needed, const int32_t* size) {
    return area_check("ismxp", &prep_mem.ismxp, *needed, *size);
}

int iimckp_dw(const int32_t* needed, const int32_t* size) {
    return area_check("idsmxp", &prep_mem.idsmxp, *needed, *size);
}

// Widens the need and hands it to the 64-bit overload, so the offset is added without int32
// overflow.
int memory_short(const int32_t* kind, const char* routine_name, const int32_t* needed,
                 int name_length) {
    const int64_t wide = *needed;
    return memory_short(kind, routine_name, &wide, name_length);
}

// Any kind other than 1 counts as dw. A need of 2,147,483,000 with an offset of 1,000 gives
// 2,147,484,000, past the int32 maximum, so the request is stored as -1 and the flag is set. The
// state is recorded at any output level; only the message depends on it.
int memory_short(const int32_t* kind, const char* routine_name, const int64_t* needed,
                 int name_length) {
    const bool iw_area = *kind == 1;
    int32_t* request = iw_area ? &prep_mem.istrq : &prep_mem.idstrq;
    const int64_t want = *needed + (iw_area ? prep_mem.istof : prep_mem.idstof);
    prep_mem.memstt = iw_area ? 10 : 20;
    g_request_unrepresentable = want > kMaxPosition ? 1 : 0;
    *request = g_request_unrepresentable ? -1 : static_cast<int32_t>(want);
    if (get_output_level() >= 2) {
        // The true request, also when it is past the int32 range.
        char num[24];
        std::snprintf(num, sizeof num, "%10lld", static_cast<long long>(want));
        both_units_write("(a6,a,a)",
                         {ftn_text(routine_name, name_length),
                          ftn_text(iw_area ? ": iw() too short. Needed at least "
                                           : ": dw() too short. Needed at least "),
                          ftn_text(num)});
    }
    return 0;
}

int trace_failed_call(const char* caller, const char* callee, int caller_length,
                      int callee_length) {
    if (get_output_level() >= 2)
        both_units_write("(a6,a,a6)", {ftn_text(caller, caller_length), ftn_text(": Error in "),
                                       ftn_text(callee, callee_length)});
    return 0;
}

// Both names must be null-terminated, as their lengths are measured here.
int trace_failed_call(const char* caller, const char* callee) {
    return trace_failed_call(caller, callee, static_cast<int>(std::strlen(caller)),
                             static_cast<int>(std::strlen(callee)));
}

// Leaves tfact and nfact alone, so factorisation totals keep accumulating across this reset.
int step_timers_reset() {
    step_timers.tfunc = step_timers.tgrad = step_timers.thess = 0.0f;
    step_timers.nfunc = step_timers.ngrad = step_timers.nhess = 0;
    return 0;
}

int solver_timers_reset() {
    step_timers_reset();
    step_timers.tfact = 0.0f;
    step_timers.nfact = 0;
    return 0;
}
