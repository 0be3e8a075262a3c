/*
 * Turns a set of edges into an adjacency table and answers neighbour queries from it. entryElem
 * converts the end points of edges into set positions, buildRows groups these into one row per
 * source node, and the queries use nodeIndex to find the row to read. SetGraphNode presents either
 * all edges or the neighbours of one node as a set. A union into the edge set goes through
 * operateConst, which builds a new graph with expand and leaves the rows of the old one unchanged.
 */
#include "graph/graph_entity.h"

#include <cstdio>

#include "graph/const_elem_node.h"
#include "graph/const_set_node.h"
#include "graph/ef_operators.h"
#include "graph/interim_set_arc.h"
#include "graph/named_elem_seams.h"
#include "graph/pg_set.h"
#include "runtime/msg.h"

TALVIK_POOLED_TRACKED_IMPL(GraphEntity)
TALVIK_POOLED_TRACKED_IMPL(SetGraphNode)

namespace {

// One hook for the whole process; while it is null, an expanded graph is not announced to anyone.
void (*g_carrier_hook)(SetNode*, GraphEntity*) = nullptr;

void print_address(const void* p) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%p", p);
    MsgStream << buf;
}

// A node set that grew during expansion goes back to the declared set.
void write_back(SetArc* arc, ConstSetNodeGeneral* extended) {
    // Only a named set can take the extended contents; for other set expressions the extension
    // stays in the graph alone.
    if (!arc->target->asSetNameNode()) return;
    arc->target->assign(static_cast<ElemNode*>(nullptr), extended, nullptr);
    arc->update();
}

}  // namespace

void set_graph_carrier_hook(void (*hook)(SetNode*, GraphEntity*)) { g_carrier_hook = hook; }

// ---------------------------------------------------------------- GraphEntity

GraphEntity::GraphEntity(SetNode* adjSet_, SetNode* nodeSet, SetNode* node2Set, int mode_)
    : adjSet(adjSet_), mode(mode_) {
    nodeArc = new SetArc(nodeSet, nullptr);
    // Sharing the arc records that both ends of an edge use one node set; expand tests this
    // pointer equality.
    node2Arc = (node2Set && node2Set != nodeSet) ? new SetArc(node2Set, nullptr) : nodeArc;
    edgeSet = new ConstSetNodeGeneral();
    start.resize(1);
    edgeElem = make_named_elem("edgeSetElemOfGraph", "artificialObject created in GraphEntity::GraphEntity",
                               new SetGraphNode(this, SetGraphNode::typeEdge), nullptr);
    indexElem = make_named_elem("indexSetElemOfGraph", "artificialObject created in GraphEntity::GraphEntity",
                                nodeSet, nullptr);
}

// Groups existing pairs by one component: N collects the distinct values of that component and M
// the pairs themselves, so a neighbour here is a whole pair.
GraphEntity::GraphEntity(const ConstSetNodeGeneral& pairs, int mode_) : mode(mode_) {
    ConstSetNodeGeneral* N = new ConstSetNodeGeneral();
    ConstSetNodeGeneral* M = new ConstSetNodeGeneral();
    N->newHashTable(-1, -1);
    M->newHashTable(-1, -1);
    m = pairs.nElem;
    // The edge set stays empty in this form, so setEdge returns without moving any element.
    edgeSet = new ConstSetNodeGeneral();
    indexElem = make_named_elem(
        "indexSetElemOfGraph", "artificalObject created in GraphEntity::GraphEntity(ConstSetNodeGeneral*..)",
        const_cast<ConstSetNodeGeneral*>(&pairs), nullptr);
    Block<int> sources(m > 0 ? m : 1), targets(m > 0 ? m : 1);
    // Mode 1 groups by the second component, other modes by the first. For pairs (a,x), (a,y),
    // (b,x), mode 1 gives N = {x, y}, and the row of x holds pairs 0 and 2.
    const int c = mode == 1 ? 1 : 0;
    for (int k = 0; k < m; ++k) {
        ConstElemNode* pair = pairs.getElem(k);
        sources[k] = entryElem(pair->getComponent(c), nullptr, &N);
        targets[k] = entryElem(pair, nullptr, &M);
    }
    expandedN = N;
    expandedM = M;
    n = N->nElem;
    buildRows(sources, targets);
}

// Builds a separate graph from the edges of d and e. Node sets are evaluated through cloned arcs,
// then enlarged by end points they lack.
GraphEntity* GraphEntity::expand(GraphEntity* d, ConstSetNode* e, int mode_) {
    auto* g = new GraphEntity();
    g->mode = mode_;
    g->adjSet = d->adjSet;
    g->edgeElem = d->edgeElem;
    g->indexElem = d->indexElem;
    ConstSetNodeGeneral* extE = nullptr;
    const int nOld = d->edgeSet ? d->edgeSet->getnElem() : 0;
    // The edges of e keep their positions and missing old ones follow: e = {p, q} with old edges
    // {q, r} gives {p, q, r}. If e already holds all the old edges, no copy is made and e itself
    // is used.
    for (int k = 0; k < nOld; ++k) entryElem(d->edgeSet->getElem(k), e, &extE);
    g->edgeSet = extE ? extE : e;

    g->nodeArc = d->nodeArc->clone();
    const bool same = d->node2Arc == d->nodeArc;
    g->node2Arc = same ? g->nodeArc : d->node2Arc->clone();
    ConstSetNode* N = g->nodeArc->evalConst();
    ConstSetNode* M = same ? N : g->node2Arc->evalConst();
    const int dN = g->nodeArc->getDim();
    const int dM = g->node2Arc->getDim();

    ConstSetNodeGeneral* extN = nullptr;
    ConstSetNodeGeneral* extM = nullptr;
    const int m = g->edgeSet->getnElem();
    Block<int> sources(m > 0 ? m : 1), targets(m > 0 ? m : 1);
    for (int k = 0; k < m; ++k) {
        ConstElemNode* edge = g->edgeSet->getElem(k);
        // The first dN components name the source and the next dM the target: with dN = 1 and dM =
        // 2, edge (a,b,c) runs from (a) to (b,c).
        sources[k] = entryElem(edge->extractRef(0, dN), N, &extN);
        ConstElemNode* tgt = edge->extractRef(dN, dN + dM);
        // With a shared node set both ends go through extN, so sources and targets have one
        // numbering. Positions found before the first miss stay valid, because the copy keeps the
        // base order and appends new nodes after it.
        targets[k] = same ? entryElem(tgt, N, &extN) : entryElem(tgt, M, &extM);
    }
    if (extN) {
        N = extN;
        write_back(g->nodeArc, extN);
    }
    if (extM) {
        M = extM;
        write_back(g->node2Arc, extM);
    }
    g->expandedN = N;
    // In the shared case M still points to the set before extension, so N must be used for both.
    g->expandedM = same ? N : M;
    g->n = N->getnElem();
    g->m = m;
    // n and m must be set by now, as they size the rows.
    g->buildRows(sources, targets);
    if (g->indexElem) g->indexElem->newDefinition();
    // The edge element is taken over from d, so its domain has to be moved to the edges of the new
    // graph.
    if (g->edgeElem) named_elem_set_domain_set(g->edgeElem, new SetGraphNode(g, SetGraphNode::typeEdge));
    return g;
}

// Returns the position of e, adding it if absent. The base set is left alone: the first miss makes
// a copy in *ext, and later calls search only that copy, which already contains the base elements.
int GraphEntity::entryElem(ConstElemNode* e, ConstSetNode* base, ConstSetNodeGeneral** ext) {
    if (!e) {
        MsgStream << "GraphEntity::entryElem Impossible. e = 0 on entry.\n";
        fatal_exit();
    }
    const ElemValue v = e->getElemValue();
    if (*ext) {
        const int p = (*ext)->getElemPos(v);
        return p >= 0 ? p : (*ext)->addElem(e);
    }
    // An empty base counts as a miss without a look-up.
    const int p = (base && base->getnElem() > 0) ? base->getElemPos(v) : -1;
    if (p >= 0) return p;
    // The copy gets a table of its own: the base set's table never learns
    // of the positions appended here.
    auto* x = base ? new ConstSetNodeGeneral(*base) : new ConstSetNodeGeneral();
    x->newHashTable(-1, -1);
    *ext = x;
    return x->addElem(e);
}

// A counting sort by source node. For n = 3 and sources {0, 2, 0} the counts are 2, 0, 1 and the
// running sums 2, 2, 3, with start[3] = 3. Placing the edges gives start = {0, 2, 2, 3} and
// edgeIndex = {2, 0, 1}.
void GraphEntity::buildRows(const Block<int>& sources, const Block<int>& targets) {
    start.resize(0);
    start.resize(n + 1);
    adj.resize(m);
    edgeIndex.resize(m);
    for (int k = 0; k < m; ++k) ++start[sources[k]];
    for (int i = 1; i < n; ++i) start[i] += start[i - 1];
    start[n] = n > 0 ? start[n - 1] : 0;
    for (int k = 0; k < m; ++k) {
        // Each start first marks the end of its row and moves down as edges are placed, ending at
        // the row's beginning. Within a row, later edges therefore come first.
        const int p = --start[sources[k]];
        adj[p] = targets[k];
        edgeIndex[p] = k;
    }
}

// Makes edge k the current value of the edge element; a missing element or an index out of range
// changes nothing.
void GraphEntity::setEdge(int k) {
    if (!edgeElem || !edgeSet || k < 0 || k >= edgeSet->getnElem()) return;
    named_elem_set_current_value(edgeElem, edgeSet->getElemValue(k), edgeSet, k);
}

int GraphEntity::nodeIndex(ElemNode* e) const {
    if (!e) return -1;
    // A position is usable directly only if it refers to expandedN itself; an element placed in
    // another set is looked up by value.
    if (expandedN && e->getValueSet() == expandedN) return e->getValuePosition();
    if (!expandedN || expandedN->getnElem() == 0) return -1;
    return expandedN->getElemPos(e->getElemValue());
}

// A node outside the graph has degree 0, the same as a node without edges.
int GraphEntity::degree(ElemNode* node) const {
    const int i = nodeIndex(node);
    if (i < 0 || i >= n) return 0;
    return start[i + 1] - start[i];
}

// Builds a new set on each call; an unknown node gives an empty one.
ConstSetNode* GraphEntity::adjacencySet(ElemNode* node) {
    auto* s = new ConstSetNodeGeneral();
    const int i = nodeIndex(node);
    if (m == 0 || i < 0 || i >= n) return s;
    for (int k = start[i]; k < start[i + 1]; ++k) s->addElem(expandedM->getElem(adj[k]));
    return s;
}

// Returns a position in expandedM, not an offset in the row, and also makes the matching edge
// current.
int GraphEntity::neighbourAt(ElemNode* node, int j) {
    const int i = nodeIndex(node);
    if (i < 0 || i >= n || j < 0 || j >= start[i + 1] - start[i]) return -1;
    const int k = start[i] + j;
    setEdge(edgeIndex[k]);
    return adj[k];
}

// Returns the offset within the row and puts the position in expandedM into *out. On a miss,
// neither *out nor the current edge changes.
int GraphEntity::findNeighbour(ElemNode* node, const ElemValue& v, ConstSetNode* set, int pos, int* out) {
    const int i = nodeIndex(node);
    if (i < 0 || i >= n) return -1;
    for (int k = start[i]; k < start[i + 1]; ++k) {
        // If v comes from expandedM itself, comparing positions replaces the tuple comparison; pos
        // must then be v's position in that set.
        const bool hit = (set && set == expandedM) ? adj[k] == pos
                                                   : ElemValueEqual(expandedM->getElemValue(adj[k]), v) != 0;
        if (!hit) continue;
        if (out) *out = adj[k];
        setEdge(edgeIndex[k]);
        return k - start[i];
    }
    return -1;
}

// Gives the same offset as a comparison by value in findNeighbour, but leaves the current edge
// alone.
int GraphEntity::neighbourPos(ElemNode* node, const ElemValue& v) {
    const int i = nodeIndex(node);
    if (i < 0 || i >= n) return -1;
    for (int k = start[i]; k < start[i + 1]; ++k)
        if (ElemValueEqual(expandedM->getElemValue(adj[k]), v)) return k - start[i];
    return -1;
}

bool GraphEntity::containsNeighbour(ElemNode* node, const ElemValue& v) { return neighbourPos(node, v) >= 0; }

ConstElemNode* GraphEntity::neighbourElem(ElemNode* node, int j) {
    const int i = nodeIndex(node);
    if (i < 0 || i >= n || j < 0 || j >= start[i + 1] - start[i]) return nullptr;
    return expandedM->getElem(adj[start[i] + j]);
}

ElemValue GraphEntity::neighbourValue(ElemNode* node, int j) {
    const int i = nodeIndex(node);
    if (i < 0 || i >= n || j < 0 || j >= start[i + 1] - start[i]) return ElemValue();
    return expandedM->getElemValue(adj[start[i] + j]);
}

// A node with no neighbours stops the run, so callers need to check degree first. Among equal
// maxima the earliest in the row is kept.
ConstElemNode* GraphEntity::maxNeighbour(ElemNode* node) {
    const int i = nodeIndex(node);
    if (i < 0 || i >= n || start[i + 1] == start[i]) {
        if (message1(24)) MsgStream << "ConstSetNodeGeneral::getMaxElem set is empty.\n";
        fatal_exit();
    }
    ConstElemNode* best = expandedM->getElem(adj[start[i]]);
    for (int k = start[i] + 1; k < start[i + 1]; ++k) {
        ConstElemNode* e = expandedM->getElem(adj[k]);
        if (ElemGreaterThan(*e, *best)) best = e;
    }
    return best;
}

void GraphEntity::print() const {
    MsgStream << "GraphEntity(";
    print_address(this);
    MsgStream << "){\n";
    // Leaves before the expanded sets are read, since the constructor for declared graphs does not
    // fill them.
    if (m == 0) {
        MsgStream << "NULL\n" << "}\n";
        return;
    }
    MsgStream << "edgeSetElem:";
    if (edgeElem) edgeElem->print(1, -1);
    MsgStream << "\n" << "indexSetElem:";
    if (indexElem) indexElem->print(1, -1);
    MsgStream << "\n" << "edgeSet(";
    print_address(edgeSet);
    MsgStream << "):";
    edgeSet->describe(0, -1);
    MsgStream << "AdjSet(";
    print_address(adjSet);
    MsgStream << "):";
    if (adjSet) adjSet->describe(0, -1);
    else MsgStream << "\n";
    MsgStream << "expandedN:";
    expandedN->describe(0, -1);
    MsgStream << "expandedM:";
    if (expandedM == expandedN) MsgStream << "(M is same as N)\n";
    else expandedM->describe(0, -1);
    MsgStream << "Adjacent Matrix(n = " << n << " nElem = " << m << "){\n";
    for (int i = 0; i < n; ++i) {
        MsgStream << "[" << i << "]:";
        for (int k = start[i]; k < start[i + 1]; ++k) {
            if (k > start[i]) MsgStream << ",";
            // A neighbour appears as its position in expandedM with its edge number in brackets:
            // 2(0) is node 2 reached by edge 0.
            MsgStream << adj[k] << "(" << edgeIndex[k] << ")";
        }
        MsgStream << "\n";
    }
    MsgStream << "}\n" << "}\n";
}

// Makes an element of its own on each call, so setEdge, which moves only the graph's edgeElem,
// does not affect it.
ElemNode* getEdgeSetElem(GraphEntity* g) {
    return make_named_elem("edgeSetElemOfGraph", "artificalObject created in getEdgeSetElem()",
                           new SetGraphNode(g, SetGraphNode::typeEdge), nullptr);
}

// --------------------------------------------------------------- SetGraphNode

SetGraphNode::SetGraphNode(GraphEntity* graph_, int type_) : graph(graph_), type(type_) {
    // Only an adjacency node with a declared set gets an arc; isUpToDate treats a node without one
    // as current.
    if (type == typeAdj && graph->adjSet) arc = new SetArc(graph->adjSet, graph->indexElem);
}

PGSet* SetGraphNode::eval(ElemNode* index, int, int, IndexArea*) {
    if (type == typeEdge) return new PGSet(graph->edgeSet);
    // Without an explicit index the neighbours are those of the graph's own index element.
    return new PGSet(graph->adjacencySet(index ? index : graph->indexElem));
}

void SetGraphNode::collectElemNameNodes(ElemArc*, ElemRefList* named, ElemRefList*) {
    if (type != typeAdj || !named || !graph->indexElem) return;
    graph->indexElem->collectElemNameNodes(graph->indexElem->getlastContNum(), *named);
}

bool SetGraphNode::isUpToDate(int) const {
    if (type == typeEdge || !arc) return true;
    return arc->isUpToDate();
}

int SetGraphNode::getDim() const {
    // A graph built from pairs is given no arcs, so its dimensions come from the expanded sets.
    const int dM = graph->node2Arc ? graph->node2Arc->getDim() : graph->expandedM->getDim();
    if (type == typeAdj) return dM;
    const int dN = graph->nodeArc ? graph->nodeArc->getDim() : graph->expandedN->getDim();
    return dN + dM;
}

// Accepts only a union with sdim 0 on the edge set; any other request stops the run.
void SetGraphNode::operateConst(const char*, EFSet* op, int sdim, ConstSetNode* set) {
    if (op != theOps.unionSet) {
        MsgStream << "SetGraphNode::operateConst op is not *UnionSet.\n";
        fatal_exit();
    }
    if (sdim != 0) {
        MsgStream << "SetGraphNode::operateConst sdim is not 0.\n";
        fatal_exit();
    }
    if (type != typeEdge) {
        MsgStream << "SetGraphNode::operateConst type is not typeEdge.\n";
        fatal_exit();
    }
    // This shortcut applies only while m is 0. Once there are edges, a union builds a new graph
    // even if the set adds nothing.
    if (graph->m == 0 && (set == graph->edgeSet || constSetIncludes(*graph->edgeSet, *set))) return;
    GraphEntity* g = GraphEntity::expand(graph, set, graph->mode);
    // This node keeps its old graph; the hook receives the expanded one together with the declared
    // adjacency set.
    if (g_carrier_hook) g_carrier_hook(graph->adjSet, g);
}

// A valid index gives null and a conflict stops the run. The edge set takes no index, while an
// adjacency set needs one of the source node dimension unless that dimension is 0.
IndexArea* SetGraphNode::checkIndex(ElemArc* index) {
    static const char kConflict[] = "Invalid Index Definition: Dimension conflicts.\n";
    if (type == typeEdge) {
        if (!index) return nullptr;
        if (message2(76, "Set In Graph")) MsgStream << kConflict;
        fatal_exit();
    }
    const int dN = graph->nodeArc ? graph->nodeArc->getDim() : graph->expandedN->getDim();
    if (index) {
        if (index->getDim() == dN) return nullptr;
        if (message1(76)) MsgStream << "talvik:<< INDEX ERROR >> \n" << kConflict;
        fatal_exit();
    }
    if (dN == 0) return nullptr;
    if (message2(76, "Set In Graph")) MsgStream << "talvik:<< INDEX ERROR >> \n" << kConflict;
    fatal_exit();
}

// Graphs are compared by identity, so two separate graphs with equal edges count as different.
bool SetGraphNode::equalsSetGraphNode(const SetGraphNode* other) const {
    return other->type == type && other->graph == graph;
}

void SetGraphNode::describe(int, int) const {
    MsgStream << "SetGraphNode(type=" << (type == typeEdge ? "typeEdge" : "typeAdj") << "){\n";
    MsgStream << "graph:\n";
    graph->print();
    MsgStream << "}\n";
}
