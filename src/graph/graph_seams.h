// Points where the set code reaches services that other folders provide:
// the run's profiler, the data-display record and the map entities. Each
// owner registers its functions; unset entries do nothing or stop the run
// as noted.
#pragma once

class ConstSetNode;
class ElemValue;
class MapEntity;
class Value;

// Timing slots of the run's profiler; bound to the profiler of the current
// start-up (nothing is timed outside one). Unset: nothing is timed.
struct GraphProfilerHooks {
    void (*begin)(const char* slot) = nullptr;
    void (*end)(const char* slot) = nullptr;
};
void set_graph_profiler_hooks(const GraphProfilerHooks& hooks);
const GraphProfilerHooks& graph_profiler_hooks();

// Opens a profiler slot for the length of a scope.
class GraphProfileScope {
public:
    explicit GraphProfileScope(const char* slot);
    ~GraphProfileScope();
    GraphProfileScope(const GraphProfileScope&) = delete;
    GraphProfileScope& operator=(const GraphProfileScope&) = delete;

private:
    const char* slot_;
};

// The cells of a data display that constant sets fill: row lengths, value
// cells and index cells, each growing as needed.
class ShowDataCells {
public:
    virtual void setRowLength(int row, int length) = 0;
    virtual void setValueCell(int position, const Value& v) = 0;
    virtual void setIndexCell(int position, const Value& v) = 0;
    virtual ~ShowDataCells() = default;
};

// What the map operator needs of a map. Unset: a map operator stops the run
// as an impossible call.
struct MapEntityOps {
    const char* (*name)(const MapEntity* map) = nullptr;
    int (*definitionCount)(const MapEntity* map) = nullptr;
    // The dimension of the map's range set.
    int (*rangeDim)(const MapEntity* map) = nullptr;
    void (*eval)(const MapEntity* map, ElemValue& out, int cn, const ElemValue& v, ConstSetNode* s,
                 int sInd) = nullptr;
};
void set_map_entity_ops(const MapEntityOps& ops);
const MapEntityOps& map_entity_ops();
