/*
 * Holds the function tables through which set code reaches the profiler and the map entities. The
 * profiler table starts bound to functions that look up the profiler at each call.
 */
#include "graph/graph_seams.h"

#include "runtime/profiler.h"

namespace {
// The slots go to the profiler of the current start-up, when there is one.
void profile_begin(const char* slot) {
    if (Profiler* p = profiler()) p->beginByName(slot);
}
void profile_end(const char* slot) {
    if (Profiler* p = profiler()) p->endByName(slot);
}

GraphProfilerHooks g_profiler = {profile_begin, profile_end};
MapEntityOps g_map_ops;
}  // namespace

void set_graph_profiler_hooks(const GraphProfilerHooks& hooks) { g_profiler = hooks; }
const GraphProfilerHooks& graph_profiler_hooks() { return g_profiler; }

GraphProfileScope::GraphProfileScope(const char* slot) : slot_(slot) {
    if (g_profiler.begin) g_profiler.begin(slot_);
}

// The table is read again here, so hooks replaced within a scope receive its end.
GraphProfileScope::~GraphProfileScope() {
    if (g_profiler.end) g_profiler.end(slot_);
}

void set_map_entity_ops(const MapEntityOps& ops) { g_map_ops = ops; }
const MapEntityOps& map_entity_ops() { return g_map_ops; }
