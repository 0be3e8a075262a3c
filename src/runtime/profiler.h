// The Profiler: named timing slots with nested begin/end, timed on the
// monotonic clock.
#pragma once

#include "runtime/block.h"

struct ProfilerSlot {
    const char* name = nullptr;  // the caller's text, not copied
    int calls = 0;
    int depth = 0;
    double start = 0.0;  // clock at the outermost begin
    double total = 0.0;  // accumulated seconds
    int maxDepth = 0;
};

class Profiler {
public:
    int count = 0;
    Block<ProfilerSlot> slots;

    // Index of the first slot named `name`; a new slot is appended when
    // there is none.
    int find(const char* name);
    // n outside [0, count) writes "Profiler::begin(int n) invalid parameter
    // n = <n>" and takes the fatal exit; end likewise.
    void begin(int n);
    void end(int n);
    int beginByName(const char* name);
    int endByName(const char* name);
};

// The profiler of the current start-up; null outside one.
Profiler* profiler();
void create_profiler();
void delete_profiler();

// The clock the profiler reads, in seconds; null puts the monotonic clock
// back (tests step their own).
void set_profiler_clock(double (*clock)());

// Seconds since the epoch modulo 50000 plus the milliseconds times 0.001.
// Wraps every 50000 seconds, so intervals are never taken from it.
double wallclock_seconds();
