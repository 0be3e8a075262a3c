// Graphs: node sets, an edge set and the adjacency of each node in
// compressed-row form. GraphEntity holds a graph; SetGraphNode shows it to
// the model graph as its edge set (typeEdge) or as the adjacency set of the
// current node (typeAdj). Graphs over constant sets of pairs serve the graph
// index of a constant set.
#pragma once
#include "graph/set_node.h"
#include "runtime/block.h"
#include "runtime/pooled.h"

class ConstElemNode;
class ConstSetNode;
class ConstSetNodeGeneral;
class SetArc;
class SetGraphNode;

class GraphEntity {
    TALVIK_POOLED_CLASS(GraphEntity)
public:
    // A declared graph before expansion: arcs to the node sets (one arc when
    // they are the same set), no edges, and its two artificial elements.
    GraphEntity(SetNode* adjSet, SetNode* nodeSet, SetNode* node2Set, int mode);
    // A graph over a constant set of pairs: the node of a pair is its first
    // component (the second in mode 1); each node's entries are pair positions.
    GraphEntity(const ConstSetNodeGeneral& pairs, int mode);
    ~GraphEntity() = default;
    GraphEntity(const GraphEntity&) = delete;
    GraphEntity& operator=(const GraphEntity&) = delete;

    // The expanded graph of a declared graph with the edge set e.
    static GraphEntity* expand(GraphEntity* declared, ConstSetNode* e, int mode);
    // The position of element e among the nodes: in *ext when it exists (e
    // appended when absent), else in base; when base lacks e, *ext becomes a
    // copy of base with a hash table of its own and e is appended.
    static int entryElem(ConstElemNode* e, ConstSetNode* base, ConstSetNodeGeneral** ext);

    // The node of e's current value in expandedN; -1 when it is not a node.
    int nodeIndex(ElemNode* e) const;
    int degree(ElemNode* node) const;
    // A new set of node's neighbours in adjacency order.
    ConstSetNode* adjacencySet(ElemNode* node);
    // Neighbour j of node (its position in expandedM); the edge element is
    // set to the edge.
    int neighbourAt(ElemNode* node, int j);
    // The offset of the first neighbour equal to v (or, when set is
    // expandedM, at position pos); *out gets its position in expandedM and
    // the edge element is set to the edge. -1 when none.
    int findNeighbour(ElemNode* node, const ElemValue& v, ConstSetNode* set, int pos, int* out);
    bool containsNeighbour(ElemNode* node, const ElemValue& v);
    ConstElemNode* neighbourElem(ElemNode* node, int j);
    ElemValue neighbourValue(ElemNode* node, int j);
    int neighbourPos(ElemNode* node, const ElemValue& v);
    // The largest neighbour; a node without neighbours stops the run.
    ConstElemNode* maxNeighbour(ElemNode* node);

    void print() const;

    SetArc* nodeArc = nullptr;
    SetArc* node2Arc = nullptr;
    ConstSetNode* expandedN = nullptr;
    ConstSetNode* expandedM = nullptr;
    int n = 0;
    int m = 0;
    Block<int> start;
    Block<int> adj;
    Block<int> edgeIndex;
    SetNode* adjSet = nullptr;
    ConstSetNode* edgeSet = nullptr;
    ElemNode* edgeElem = nullptr;
    ElemNode* indexElem = nullptr;
    int mode = 0;

private:
    GraphEntity() = default;
    // Compressed rows of the m edges from the sources to the targets.
    void buildRows(const Block<int>& sources, const Block<int>& targets);
    void setEdge(int k);
};

// A new element "edgeSetElemOfGraph" over the edge set of graph g.
ElemNode* getEdgeSetElem(GraphEntity* g);

// Where an expanded graph goes: the set node that carries the declared graph
// keeps it. Registered by the declared sets; unset, nothing is handed over.
void set_graph_carrier_hook(void (*hook)(SetNode* carrier, GraphEntity* expanded));

class SetGraphNode : public SetNode {
    TALVIK_POOLED_CLASS(SetGraphNode)
public:
    enum { typeAdj = 0, typeEdge = 1 };
    SetGraphNode(GraphEntity* graph, int type);
    ~SetGraphNode() override = default;

    PGSet* eval(ElemNode* index, int cn, int mode, IndexArea* extra) override;
    void collectElemNameNodes(ElemArc* index, ElemRefList* named, ElemRefList* own) override;
    bool isUpToDate(int cn) const override;
    int getDim() const override;
    // Assigning edges: only a Union with a set of whole edges to the edge set.
    void operateConst(const char* name, EFSet* op, int sdim, ConstSetNode* set) override;
    IndexArea* checkIndex(ElemArc* index) override;
    bool equalsSetGraphNode(const SetGraphNode* other) const override;
    bool equals(const SetNode* other) const override { return other->equalsSetGraphNode(this); }
    SetNode* asAdjacencySet() override { return type == typeAdj ? this : nullptr; }
    void describe(int flag, int cn) const override;

    GraphEntity* graph;
    int type;
    SetArc* arc = nullptr;  // typeAdj: to the graph's adjSet, indexed by its indexElem
};
