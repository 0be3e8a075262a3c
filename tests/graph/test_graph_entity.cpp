// Graphs in compressed-row form: declared graphs expanded with their edges,
// graphs over pair sets, neighbour queries and the graph set nodes.
#include "index_area_doubles.h"

namespace areas {
namespace {

// The tests declare a graph over a node set, expand it with edges, and then query the rows through
// elements that stand on a node value. Expansion returns the graph to query and may add nodes, so
// expectations are checked against expandedN and expandedM instead of the declared sets.
class Graphs : public IndexAreas {
protected:
    // The expanded graph over node set `nodes` with the given edges.
    GraphEntity* expanded(ConstSetNodeGeneral* nodes, ConstSetNodeGeneral* edges) {
        // The same set is given for both ends of the edges, which is why expandedM and expandedN
        // are later one object.
        auto* declared = new GraphEntity(nullptr, nodes, nodes, 0);
        return GraphEntity::expand(declared, edges, 0);
    }
    // An element standing on node value v.
    FakeElem* at(const char* v) {
        auto* e = new FakeElem("node");
        // Only the value is set, with no set or position, so the graph has to look the node up by
        // value.
        put(e, setalg::ev({v}));
        return e;
    }
};

TEST_F(Graphs, AdjacencyInReverseInputOrder) {
    GraphEntity* g = expanded(set1({"1", "2", "3"}), setn({{"1", "2"}, {"1", "3"}, {"2", "3"}}));
    EXPECT_EQ(g->n, 3);
    EXPECT_EQ(g->m, 3);
    // Edges were given as (1,2), (1,3), but a row lists the latest edge first. The row indexes
    // used below follow this order: 0 is node 3 and 1 is node 2.
    EXPECT_EQ(set_text(*g->adjacencySet(at("1"))), "(3) (2)");
    EXPECT_EQ(set_text(*g->adjacencySet(at("2"))), "(3)");
    EXPECT_EQ(g->adjacencySet(at("3"))->getnElem(), 0);
    EXPECT_EQ(g->degree(at("1")), 2);
    EXPECT_EQ(g->degree(at("3")), 0);
    // Node 9 is not in the graph at all; it is treated like a node without neighbours and does not
    // stop.
    EXPECT_EQ(g->degree(at("9")), 0);
    EXPECT_EQ(g->adjacencySet(at("9"))->getnElem(), 0);
    EXPECT_EQ(g->expandedM, g->expandedN);

    // The queries set the edge element to the edge they pass.
    FakeElem* edge = fake(g->edgeElem);
    EXPECT_EQ(edge->name, "edgeSetElemOfGraph");
    // The argument is an index in the row, the result a position in the node set: row entry 1 is
    // node 2, which stands at position 1.
    EXPECT_EQ(g->neighbourAt(at("1"), 1), 1);  // node 2
    EXPECT_EQ(edge->valueText(), "1,2");
    // The edge element records the position in the edge set, where (1,2) was given first, not the
    // index in the row.
    EXPECT_EQ(edge->valuePos, 0);
    int pos = -1;
    // Two numbers come back: the return value 0 is the place in the row, and pos receives 2, the
    // place of node 3 in the node set.
    EXPECT_EQ(g->findNeighbour(at("1"), setalg::ev({"3"}), nullptr, 0, &pos), 0);
    EXPECT_EQ(pos, 2);
    EXPECT_EQ(edge->valueText(), "1,3");
    EXPECT_EQ(g->findNeighbour(at("1"), setalg::ev({"1"}), nullptr, 0, &pos), -1);
    // With expandedM as the set, the position decides.
    EXPECT_EQ(g->findNeighbour(at("1"), ElemValue(), g->expandedM, 1, &pos), 1);
    EXPECT_TRUE(g->containsNeighbour(at("2"), setalg::ev({"3"})));
    EXPECT_EQ(g->neighbourPos(at("1"), setalg::ev({"2"})), 1);
    EXPECT_EQ(elem_text(g->neighbourValue(at("1"), 0)), "3");
    // The row of node 1 has entries 0 and 1, so index 2 lies past its end and gives a value of
    // dimension 0. The element query below answers a missing entry with null.
    EXPECT_EQ(g->neighbourValue(at("1"), 2).nDim, 0);
    EXPECT_EQ(g->neighbourElem(at("3"), 0), nullptr);
    EXPECT_EQ(elem_text(g->maxNeighbour(at("1"))->getElemValue()), "3");

    // The edge element now ranges over an edge set of the expanded graph.
    auto* domain = static_cast<SetGraphNode*>(edge->domain);
    EXPECT_EQ(domain->type, SetGraphNode::typeEdge);
    EXPECT_EQ(domain->graph, g);
    EXPECT_EQ(fake(g->indexElem)->defs, 1);

    // A node's position recorded with the node set is used as it is.
    FakeElem onSet("n");
    put(&onSet, setalg::ev({"2"}), g->expandedN);
    EXPECT_EQ(g->nodeIndex(&onSet), 1);
}

TEST_F(Graphs, NodesNamedOnlyInEdgesAreAppended) {
    ConstSetNodeGeneral* nodes = set1({"1", "2", "3"});
    // The table is built before expansion on purpose: an expansion that shared it would leave node
    // 4 in the declared set's lookups.
    nodes->ensureHashTable(-1, -1);
    GraphEntity* g = expanded(nodes, setn({{"2", "4"}, {"1", "2"}}));
    // New nodes go to the end, so the positions of the declared nodes stay valid.
    EXPECT_EQ(set_text(*g->expandedN), "(1) (2) (3) (4)");
    EXPECT_EQ(g->n, 4);
    EXPECT_EQ(set_text(*g->adjacencySet(at("2"))), "(4)");
    // The declared node set is untouched and its table knows nothing of 4.
    EXPECT_EQ(nodes->nElem, 3);
    EXPECT_EQ(nodes->getElemPos(setalg::ev({"4"})), -1);
}

TEST_F(Graphs, EntryElemExtendsACopyWithItsOwnTable) {
    ConstSetNodeGeneral* base = set1({"1", "2"});
    base->ensureHashTable(-1, -1);
    ConstSetNodeGeneral* ext = nullptr;
    // An element found in the base set just yields its position, and no copy is made.
    EXPECT_EQ(GraphEntity::entryElem(base->getElem(1), base, &ext), 1);
    EXPECT_EQ(ext, nullptr);
    // The value 3 is new, so the base set is copied, 3 is appended at position 2, and the copy
    // comes back through the last argument. The base keeps its own elements and table.
    EXPECT_EQ(GraphEntity::entryElem(new ConstElemNodeValue(3), base, &ext), 2);
    ASSERT_NE(ext, nullptr);
    EXPECT_NE(ext->getHashTable(), base->getHashTable());
    EXPECT_EQ(base->getElemPos(setalg::ev({"3"})), -1);
    EXPECT_EQ(ext->getElemPos(setalg::ev({"3"})), 2);
    // This is another object with the same value. The search has to cover the extended set as
    // well, or 3 would be entered twice.
    EXPECT_EQ(GraphEntity::entryElem(new ConstElemNodeValue(3), base, &ext), 2);
    EXPECT_EQ(ext->nElem, 3);
    EXPECT_STOPS(GraphEntity::entryElem(nullptr, base, &ext),
                 setalg::lit("GraphEntity::entryElem Impossible. e = 0 on entry.\n"));
}

TEST_F(Graphs, PairSetIndexedByFirstOrSecondComponent) {
    ConstSetNodeGeneral* pairs = setn({{"1", "a"}, {"2", "a"}, {"1", "b"}});
    // The second argument picks the component that names the rows. With 0 the nodes are 1 and 2,
    // with 1 they are a and b.
    auto* byFirst = new GraphEntity(*pairs, 0);
    EXPECT_EQ(set_text(*byFirst->expandedN), "(1) (2)");
    // For pair sets a row holds the whole pairs, not just the other component, again with the
    // latest first.
    EXPECT_EQ(set_text(*byFirst->adjacencySet(at("1"))), "(1,b) (1,a)");
    auto* bySecond = new GraphEntity(*pairs, 1);
    EXPECT_EQ(set_text(*bySecond->expandedN), "(a) (b)");
    EXPECT_EQ(set_text(*bySecond->adjacencySet(at("a"))), "(2,a) (1,a)");
    EXPECT_EQ(set_text(*bySecond->adjacencySet(at("b"))), "(1,b)");
    EXPECT_EQ(fake(bySecond->indexElem)->name, "indexSetElemOfGraph");
    EXPECT_EQ(bySecond->edgeElem, nullptr);

    // A graph without nodes: one row start, no rows.
    auto* empty = new GraphEntity(*new ConstSetNodeGeneral(), 0);
    EXPECT_EQ(empty->n, 0);
    // A row ends where the next one starts, so the start list needs one entry more than there are
    // nodes, even for none.
    EXPECT_EQ(empty->start[0], 0);
    EXPECT_EQ(empty->degree(at("1")), 0);
}

TEST_F(Graphs, MaxNeighbourOfANodeWithoutNeighboursStops) {
    GraphEntity* g = expanded(set1({"1", "2", "3"}), setn({{"1", "2"}}));
    FakeElem* lonely = at("3");
    FakeElem* outside = at("7");
    // A maximum over nothing has no value to return, so this query stops where adjacencySet would
    // answer with an empty set. A known node without edges and an unknown node are treated alike.
    EXPECT_STOPS(g->maxNeighbour(lonely), "TALVIK 24");
    EXPECT_STOPS(g->maxNeighbour(outside), "TALVIK 24");
}

TEST_F(Graphs, SetGraphNodes) {
    ConstSetNodeGeneral* nodes = set1({"1", "2", "3"});
    GraphEntity* g = expanded(nodes, setn({{"1", "2"}, {"1", "3"}}));
    SetGraphNode edges(g, SetGraphNode::typeEdge), adj(g, SetGraphNode::typeAdj);
    // The edge set needs no element and keeps the input order; the adjacency set depends on the
    // node passed and lists its row in reverse.
    EXPECT_EQ(set_text(*edges.evalConstSet(nullptr)), "(1,2) (1,3)");
    EXPECT_EQ(set_text(*adj.evalConstSet(at("1"))), "(3) (2)");
    EXPECT_EQ(edges.getDim(), 2);
    EXPECT_EQ(adj.getDim(), 1);
    EXPECT_EQ(adj.asAdjacencySet(), &adj);
    EXPECT_EQ(edges.asAdjacencySet(), nullptr);
    SetGraphNode edges2(g, SetGraphNode::typeEdge);
    // Equality goes by graph and type, so two separate nodes for the same edge set are equal.
    EXPECT_TRUE(edges.equals(&edges2));
    EXPECT_FALSE(edges.equals(&adj));
    // Searching backwards from position 0 can only match at the start, so this tests a prefix and
    // leaves out the address that follows.
    EXPECT_EQ(capture([&] { adj.describe(0, 0); }).rfind("SetGraphNode(type=typeAdj){\ngraph:\nGraphEntity(", 0),
              0u);

    // The adjacency set depends on the graph's index element.
    ElemRefList named, own;
    adj.collectElemNameNodes(nullptr, &named, &own);
    ASSERT_EQ(named.count, 1);
    // Callers that collect names have to see this element, since the adjacency set changes with
    // it. The edge set does not, and reports none.
    EXPECT_EQ(named.nodes[0], g->indexElem);
    ElemRefList none;
    edges.collectElemNameNodes(nullptr, &none, &own);
    EXPECT_EQ(none.count, 0);
}

TEST_F(Graphs, AssigningEdgesExpandsTheDeclaredGraph) {
    // The hook is a lambda without captures and can reach this variable only because it is static.
    static GraphEntity* handed = nullptr;
    set_graph_carrier_hook([](SetNode*, GraphEntity* g) { handed = g; });
    ConstSetNodeGeneral* nodes = set1({"1", "2"});
    auto* declared = new GraphEntity(nullptr, nodes, nodes, 0);
    SetGraphNode edges(declared, SetGraphNode::typeEdge);
    handed = nullptr;
    // A union with no edges must not expand the graph, so the hook stays silent.
    edges.operateConst("E", theOps.unionSet, 0, new ConstSetNodeGeneral());
    EXPECT_EQ(handed, nullptr);  // nothing to add
    edges.operateConst("E", theOps.unionSet, 0, setn({{"2", "1"}}));
    ASSERT_NE(handed, nullptr);
    // The hook receives the expanded graph, and the new edge must already be in its rows.
    EXPECT_EQ(set_text(*handed->adjacencySet(at("2"))), "(1)");
    // Without this, later tests that assign edges would still call the lambda above.
    set_graph_carrier_hook(nullptr);
}

TEST_F(Graphs, MisuseStops) {
    ConstSetNodeGeneral* nodes = set1({"1", "2"});
    auto* declared = new GraphEntity(nullptr, nodes, nodes, 0);
    SetGraphNode edges(declared, SetGraphNode::typeEdge), adj(declared, SetGraphNode::typeAdj);
    ConstSetNodeGeneral* e = setn({{"1", "2"}});
    // Each of the three calls breaks one rule: the operation must be a union, sdim must be 0, and
    // the node must be of the edge type.
    EXPECT_STOPS(edges.operateConst("E", theOps.intersectionSet, 0, e),
                 setalg::lit("SetGraphNode::operateConst op is not *UnionSet.\n"));
    EXPECT_STOPS(edges.operateConst("E", theOps.unionSet, 1, e),
                 setalg::lit("SetGraphNode::operateConst sdim is not 0.\n"));
    EXPECT_STOPS(adj.operateConst("E", theOps.unionSet, 0, e),
                 setalg::lit("SetGraphNode::operateConst type is not typeEdge.\n"));

    FakeElem i("i", nodes);
    ElemArc index(&i);
    // The edge set takes no index, and the adjacency set needs one of dimension 1. Those two calls
    // pass; the three below give an index too many, one that is too wide, and none.
    EXPECT_EQ(edges.checkIndex(nullptr), nullptr);
    EXPECT_EQ(adj.checkIndex(&index), nullptr);
    EXPECT_STOPS(edges.checkIndex(&index), "TALVIK 76");
    FakeElem wide("w", nodes);
    wide.dim = 2;
    ElemArc wideIndex(&wide);
    EXPECT_STOPS(adj.checkIndex(&wideIndex), "TALVIK 76");
    EXPECT_STOPS(adj.checkIndex(nullptr), "TALVIK 76");
}

TEST_F(Graphs, PrintLayout) {
    GraphEntity* g = expanded(set1({"1", "2"}), setn({{"1", "2"}, {"2", "1"}}));
    const std::string out = capture([&] { g->print(); });
    // The whole text has to match, with patterns only for the addresses, which differ from run to
    // run. In the matrix rows the first number is the neighbour's node position and the one in
    // brackets the edge position: edge (2,1) is edge 1 and leads from row 1 to node 0.
    EXPECT_THAT(out, testing::MatchesRegex("GraphEntity\\(0x[0-9a-f]+\\)\\{\n"
                                           "edgeSetElem:edgeSetElemOfGraph\n"
                                           "indexSetElem:indexSetElemOfGraph\n"
                                           "edgeSet\\(0x[0-9a-f]+\\):\\{1,2 2,1\\}\n"
                                           "AdjSet\\(\\(nil\\)\\):\n"
                                           "expandedN:\\{1 2\\}\n"
                                           "expandedM:\\(M is same as N\\)\n"
                                           "Adjacent Matrix\\(n = 2 nElem = 2\\)\\{\n"
                                           "\\[0\\]:1\\(0\\)\n"
                                           "\\[1\\]:0\\(1\\)\n"
                                           "\\}\n\\}\n"));
    // This graph was never expanded and has no rows, so NULL is printed in place of the body.
    auto* empty = new GraphEntity(nullptr, set1({"1"}), nullptr, 0);
    EXPECT_THAT(capture([&] { empty->print(); }), testing::MatchesRegex("GraphEntity\\(0x[0-9a-f]+\\)\\{\nNULL\n\\}\n"));
}

}  // namespace
}  // namespace areas
