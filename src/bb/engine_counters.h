// Process-wide event counters of the node engine, printed by its
// statistics report. They live for the whole run.
#pragma once

enum EngineCounterId {
    kCountBoundLimit,  // "\bound": bound-limit findings and clips
    kCountCancel,      // "cancel": status resets
    kCountFix,         // "ffix": fixings at a bound
    kCountRefute,      // branch trials refuted by propagation
    kEngineCounterCount
};

void engine_counter_add(EngineCounterId id, long long n = 1);
long long engine_counter_value(EngineCounterId id);
const char* engine_counter_name(EngineCounterId id);
// Local solves: (count, seconds) for method 7, 8 and every other method.
void recordLocalSolveTime(int method, double seconds);
void localSolveTime(int method, int& count, double& seconds);
// Test hook: every counter and accumulator back to 0.
void reset_engine_counters_for_test();
