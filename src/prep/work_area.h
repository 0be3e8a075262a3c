// Layout of arrays in the 1-based work areas iw (32-bit ints) and dw
// (doubles), the area checks with their high-water marks, the shortage
// record, the failed-call trace and the step-timer accumulators.
//
// Conventions of the numerical code: every argument by pointer; a table of
// k entries is passed as a pointer to its entry 1; a work area is passed as
// a pointer to its element 1, so position p is area[p - 1].
#pragma once
#include <cstdint>

// Shortage record and high-water marks of the preprocessing steps.
struct PrepMemState {
    int32_t memstt;   // 0 none, 10 iw too short, 20 dw too short
    int32_t istrq;    // iw size needed (with memstt 10); -1: beyond the int32 range
    int32_t idstrq;   // dw size needed (with memstt 20); -1: beyond the int32 range
    int32_t istof;    // offsets added to a requested position
    int32_t idstof;
    int32_t ismxp;    // largest next-free position seen in iw
    int32_t idsmxp;   // the same for dw
};
extern PrepMemState prep_mem;

// 1 when the last shortage asked for more positions than an int32 position
// can address: the area cannot be enlarged to it, and the caller treats the
// request as a failed enlargement (error 2).
int memory_request_unrepresentable();

// Lays out k consecutive arrays from `first`: pointers[1] = first,
// pointers[i] = pointers[i-1] + lengths[i-1]; end = pointers[k] + lengths[k].
// `first` and `end` may be the same variable.
int prefix_offsets(const int32_t* first, const int32_t* k, const int32_t* lengths,
                   int32_t* pointers, int32_t* end);

// Packs the k arrays back to back from `start`, in order, and sets `end`
// behind the last one. Arrays only move towards lower positions.
int compact_int(const int32_t* ignored, const int32_t* start, const int32_t* k,
                const int32_t* lengths, int32_t* pointers, int32_t* end, int32_t* iw);
int compact_double(const int32_t* ignored, const int32_t* start, const int32_t* k,
                   const int32_t* lengths, int32_t* pointers, int32_t* end, double* dw);

// Area checks: raise the high-water mark to `needed` (traced at output level
// 2 or more); answer 1 when needed > size (the area is too short), else 0.
int iimckp(const int32_t* needed, const int32_t* size);      // iw, mark ismxp
int iimckp_dw(const int32_t* needed, const int32_t* size);   // dw, mark idsmxp

// Records a shortage: kind 1 iw (memstt 10, istrq), any other kind dw
// (memstt 20, idstrq); the request is needed + the area's offset.
int memory_short(const int32_t* kind, const char* routine_name, const int32_t* needed,
                 int name_length);
// The same for a need counted in 64 bits (sizes that can pass the int32
// range): a need beyond it is recorded as unrepresentable.
int memory_short(const int32_t* kind, const char* routine_name, const int64_t* needed,
                 int name_length);

// The one-line trace of a failed callee, at output level 2 or more.
int trace_failed_call(const char* caller, const char* callee, int caller_length,
                      int callee_length);
int trace_failed_call(const char* caller, const char* callee);

// Step-timer accumulators: seconds and calls of function, gradient and
// Hessian evaluations and of factorisations.
struct StepTimers {
    float tfunc;
    float tgrad;
    float thess;
    float tfact;
    int32_t nfunc;
    int32_t ngrad;
    int32_t nhess;
    int32_t nfact;
};
extern StepTimers step_timers;

// Adds one timed call to an accumulator pair.
inline void step_timer_add(float* total, int32_t* count, float elapsed) {
    *total += elapsed;
    *count += 1;
}

// Clears the function, gradient and Hessian accumulators.
int step_timers_reset();
// Clears all four accumulators, the factorisation one included.
int solver_timers_reset();
