// Process-wide event counters of the node engine.
#include "bb/engine_counters.h"

namespace {
long long g_counts[kEngineCounterCount] = {};
const char* const kNames[kEngineCounterCount] = {"\\bound", "cancel", "ffix"};
}  // namespace

void engine_counter_add(EngineCounterId id, long long n) { g_counts[id] += n; }
long long engine_counter_value(EngineCounterId id) { return g_counts[id]; }
const char* engine_counter_name(EngineCounterId id) { return kNames[id]; }

void reset_engine_counters_for_test() {
    for (long long& c : g_counts) c = 0;
}
