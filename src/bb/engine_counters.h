// Process-wide event counters of the node engine, printed by its
// statistics report. They live for the whole run.
#pragma once

enum EngineCounterId {
    kCountBoundLimit,  // "\bound": bound-limit findings and clips
    kCountCancel,      // "cancel": status resets
    kCountFix,         // "ffix": fixings at a bound
    kEngineCounterCount
};

void engine_counter_add(EngineCounterId id, long long n = 1);
long long engine_counter_value(EngineCounterId id);
const char* engine_counter_name(EngineCounterId id);
// Test hook: every counter back to 0.
void reset_engine_counters_for_test();
