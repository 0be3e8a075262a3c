// Process-wide event counters of the node engine.
#include "bb/engine_counters.h"

namespace {
// Adds up event counts by id and local-solve counts and seconds by method slot, in static arrays
// that start at zero; ids index the arrays directly, so they must stay below kEngineCounterCount.
long long g_counts[kEngineCounterCount] = {};
int g_solveCount[3] = {};
double g_solveTime[3] = {};
// Shared by writer and reader, so both agree on the slot of a method.
int solveSlot(int method) { return method == 7 ? 0 : (method == 8 ? 1 : 2); }
// Kept in the order of EngineCounterId.
const char* const kNames[kEngineCounterCount] = {"\\bound", "cancel", "ffix", "refute"};
}  // namespace

void engine_counter_add(EngineCounterId id, long long n) { g_counts[id] += n; }
long long engine_counter_value(EngineCounterId id) { return g_counts[id]; }
const char* engine_counter_name(EngineCounterId id) { return kNames[id]; }

void reset_engine_counters_for_test() {
    for (long long& c : g_counts) c = 0;
    for (int i = 0; i < 3; ++i) g_solveCount[i] = 0, g_solveTime[i] = 0.0;
}

void recordLocalSolveTime(int method, double seconds) {
    const int s = solveSlot(method);
    ++g_solveCount[s];
    g_solveTime[s] += seconds;
}

void localSolveTime(int method, int& count, double& seconds) {
    const int s = solveSlot(method);
    count = g_solveCount[s];
    seconds = g_solveTime[s];
}
