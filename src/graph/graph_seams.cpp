#include "graph/graph_seams.h"

namespace {
GraphProfilerHooks g_profiler;
MapEntityOps g_map_ops;
}  // namespace

void set_graph_profiler_hooks(const GraphProfilerHooks& hooks) { g_profiler = hooks; }
const GraphProfilerHooks& graph_profiler_hooks() { return g_profiler; }

GraphProfileScope::GraphProfileScope(const char* slot) : slot_(slot) {
    if (g_profiler.begin) g_profiler.begin(slot_);
}

GraphProfileScope::~GraphProfileScope() {
    if (g_profiler.end) g_profiler.end(slot_);
}

void set_map_entity_ops(const MapEntityOps& ops) { g_map_ops = ops; }
const MapEntityOps& map_entity_ops() { return g_map_ops; }
