// Element operation nodes and the product chain of index elements.
#include "index_area_doubles.h"

namespace areas {
namespace {

class ElemProducts : public IndexAreas {};

// Returns what print writes for e. Flag 1 gives the one-line name form such as Dprod(i,j); flag 0
// gives the block form with one Oper entry per operand.
std::string printed(ElemNode* e, int flag) {
    return capture([&] { e->print(flag, 0); });
}

TEST_F(ElemProducts, IndependentElementsMakeTheLeftNestedChain) {
    FakeElem i("i"), j("j"), k("k");
    ElemRefList list;
    list.append(&i, 0);
    list.append(&j, 0);
    list.append(&k, 0);
    // Elements are folded from the left: i and j make Dprod(i,j), which becomes the left operand
    // of the product with k. With no pair to collapse, the list keeps its 3 entries.
    ElemNode* p = makeIndexProductElem(list, nullptr);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(printed(p, 1), "Dprod(Dprod(i,j),k)");
    EXPECT_EQ(list.count, 3);

    ElemRefList one;
    one.append(&j, 0);
    // One element needs no product node, so the element itself comes back; the empty list below
    // gives null, which a caller must expect.
    EXPECT_EQ(makeIndexProductElem(one, nullptr), &j);

    ElemRefList none;
    EXPECT_EQ(makeIndexProductElem(none, nullptr), nullptr);

    ElemRefList excl;
    excl.append(&j, 0);
    ElemRefList three;
    three.append(&i, 0);
    three.append(&j, 0);
    three.append(&k, 0);
    // The excluded j is skipped in the product and also taken out of the caller's list, whose
    // count drops from 3 to 2.
    EXPECT_EQ(printed(makeIndexProductElem(three, &excl), 1), "Dprod(i,k)");
    EXPECT_EQ(three.count, 2);
}

TEST_F(ElemProducts, ModeZeroPrintsEachOperand) {
    FakeElem i("i"), j("j");
    ElemEntityNode p(theOps.dprodElem, &i, &j);
    EXPECT_EQ(printed(&p, 0), "Dprod(i,j){\nOper0{ \n_(0)_i}\nOper1{ \n_(0)_j}\n}\n");
}

TEST_F(ElemProducts, PairOverAGraphsAdjacencyCollapsesIntoTheEdgeElement) {
    // j runs over the adjacency set of a graph indexed by i.
    ConstSetNodeGeneral* pairs = setn({{"1", "a"}, {"2", "b"}});
    auto* g = new GraphEntity(*pairs, 0);
    auto* adjNode = new SetGraphNode(g, SetGraphNode::typeAdj);
    // k stands between i and j in both orders, so the pair has to be found without being adjacent,
    // and also with j ahead of its index i.
    for (int order = 0; order < 2; ++order) {
        FakeElem i("i"), j("j"), k("k");
        // Ties j's domain to the adjacency set at i; this arc is what lets the pair i, j be
        // replaced by one edge element.
        j.domainArc = new SetArc(adjNode, &i);
        ElemRefList list;
        if (order == 0) {
            list.append(&i, 0);
            list.append(&k, 0);
            list.append(&j, 0);
        } else {
            list.append(&j, 0);
            list.append(&k, 0);
            list.append(&i, 0);
        }
        ElemNode* p = makeIndexProductElem(list, nullptr);
        ASSERT_EQ(list.count, 2) << order;
        // The edge element takes the first slot in both orders and k follows it. i is pairA and j
        // is pairB even when j came first in the list, so the roles follow the adjacency arc and
        // not the list order.
        FakeElem* edge = fake(list.nodes[order == 0 ? 0 : 0]);
        EXPECT_EQ(edge->name, "edgeSetElemOfGraph");
        EXPECT_EQ(edge->text, "artificalObject created in getEdgeSetElem()");
        EXPECT_EQ(edge->pairA, &i);
        EXPECT_EQ(edge->pairB, &j);
        auto* edgeDomain = static_cast<SetGraphNode*>(edge->domain);
        EXPECT_EQ(edgeDomain->type, SetGraphNode::typeEdge);
        EXPECT_EQ(edgeDomain->graph, g);
        EXPECT_EQ(printed(p, 1), order == 0 ? "Dprod(edgeSetElemOfGraph,k)" : "Dprod(edgeSetElemOfGraph,k)");
    }
    // An adjacency set indexed by another element does not collapse.
    FakeElem i("i"), j("j"), other("other");
    j.domainArc = new SetArc(adjNode, &other);
    // The graph is the same, but the arc is indexed by other and not by i, so replacement has no
    // edge to offer and returns null.
    ElemEntityNode p(theOps.dprodElem, &i, &j);
    EXPECT_EQ(p.replacement(), nullptr);
}

// A product node makes its pair in place; the value must be the one its
// operator's eval gives (component kinds and texts), over plain, paired and
// empty operands.
TEST_F(ElemProducts, PairValueIsTheOperatorsValue) {
    const ElemValue text("Paris"), whole(3), real(2.5);
    const ElemValue pair(text, whole);
    const ElemValue empty{};
    const struct {
        const ElemValue* a;
        const ElemValue* b;
    } cases[] = {{&text, &whole}, {&whole, &real}, {&pair, &text}, {&real, &pair}, {&pair, &pair},
                 {&empty, &text}, {&text, &empty}};
    for (const auto& c : cases) {
        FakeElem i("i"), j("j");
        i.current = *c.a;
        j.current = *c.b;
        ElemEntityNode p(theOps.dprodElem, &i, &j);
        ElemValue want;
        // The operator's own eval gives the expected value, so the test fixes no result of its own
        // for an empty operand; the two ways only have to agree.
        theOps.dprodElem->eval(want, *c.a, *c.b);
        const ElemValue got = p.getElemValue();
        ASSERT_EQ(got.nDim, want.nDim) << elem_text(want);
        for (int d = 0; d < want.nDim; ++d) EXPECT_EQ(got.getType(d), want.getType(d)) << elem_text(want);
        EXPECT_EQ(elem_text(got), elem_text(want));
    }
}

TEST_F(ElemProducts, ContCharWritesTheOperatorNameCutToTheBuffer) {
    FakeElem i("i"), j("j");
    ElemEntityNode p(theOps.dprodElem, &i, &j);
    char buf[16];
    EXPECT_STREQ(p.ContChar(sizeof buf, buf), "Dprod");
    // The size counts the terminating null: 3 leaves room for two characters, D and p.
    EXPECT_STREQ(p.ContChar(3, buf), "Dp");
}

TEST_F(ElemProducts, OpenFlagOfAProduct) {
    // In these cases a 0 operand gives 0 even beside -1, and -1 wins over 1; the product is 1 when
    // both operands are 1.
    struct Case {
        int a, b, expected;
    } cases[] = {{0, -1, 0}, {-1, 0, 0}, {1, -1, -1}, {-1, 1, -1}, {1, 1, 1}};
    for (const Case& c : cases) {
        FakeElem i("i"), j("j");
        i.openFlag = c.a;
        j.openFlag = c.b;
        ElemEntityNode p(theOps.dprodElem, &i, &j);
        EXPECT_EQ(p.getOpenFlag(), c.expected) << c.a << "," << c.b;
    }
}

TEST_F(ElemProducts, ValueDimensionFactorsAndEquality) {
    ConstSetNodeGeneral* s = set1({"1", "2"});
    FakeElem i("i", s), j("j", s), k("k", s);
    put(&i, setalg::ev({"1"}));
    put(&j, setalg::ev({"b"}));
    put(&k, setalg::ev({"3"}));
    auto* ij = new ElemEntityNode(theOps.dprodElem, &i, &j);
    ElemEntityNode ijk(theOps.dprodElem, ij, &k);
    EXPECT_EQ(elem_text(ijk.getElemValue()), "1,b,3");
    EXPECT_EQ(ijk.getDim(), 3);

    Block<ElemNode*> comps;
    // Nested products are flattened, so ijk gives i, j, k and not ij, k. The block is sized to the
    // number of components, which is why capacity is compared here.
    ijk.getComponents(comps);
    ASSERT_EQ(comps.capacity, 3);
    EXPECT_EQ(comps[0], &i);
    EXPECT_EQ(comps[1], &j);
    EXPECT_EQ(comps[2], &k);

    int count = 0;
    Block<ElemNode*> factors;
    ijk.appendFactors(count, factors);
    EXPECT_EQ(count, 3);

    // Equality compares the operator and the operands in order, not the node's address: same is
    // another object yet equal, while swapped has the operands the other way round and sum has
    // another operator.
    ElemEntityNode same(theOps.dprodElem, &i, &j);
    ElemEntityNode swapped(theOps.dprodElem, &j, &i);
    ElemEntityNode sum(theOps.sum, &i, &j);
    EXPECT_TRUE(ij->equals(&same));
    EXPECT_FALSE(ij->equals(&swapped));
    EXPECT_FALSE(ij->equals(&sum));

    // A non-product appends itself and has no factors.
    count = 0;
    sum.appendFactors(count, factors);
    EXPECT_EQ(count, 1);
    EXPECT_EQ(factors[0], &sum);
    sum.getComponents(comps);
    EXPECT_EQ(comps.capacity, 0);

    // An operand that moved to a newer definition makes the node out of date
    // until newDefinition brings its arcs up.
    EXPECT_TRUE(ijk.isUpToDate(0));
    k.newDefinition();
    EXPECT_FALSE(ijk.isUpToDate(0));
    ijk.newDefinition();
    EXPECT_TRUE(ijk.isUpToDate(0));

    ElemNode* copy = ijk.refresh();
    EXPECT_NE(copy, &ijk);
    EXPECT_TRUE(copy->equals(&ijk));
}

TEST_F(ElemProducts, MisuseStops) {
    FakeElem i("i"), j("j");
    ElemEntityNode p(theOps.dprodElem, &i, &j);
    EXPECT_STOPS(p.setFixedVal(&i),
                 setalg::lit("ElemNode:: setFixedVal available only for ElemNameNode and ConstElemNode.\n"));
    EXPECT_STOPS(p.getContArc(2), setalg::lit("Entity::getContArc(i) : i is invalid argument.\n"));
}

TEST_F(ElemProducts, SortBySerialAndListHelpers) {
    FakeElem a("a"), b("b"), c("c");
    ElemRefList list;
    // The numbers in cns must move with their nodes: c enters first with 3 and has to end last,
    // still with 3.
    list.append(&c, 3);
    list.append(&a, 1);
    list.append(&b, 2);
    sortBySerial(list);
    EXPECT_EQ(list.nodes[0], &a);
    EXPECT_EQ(list.nodes[1], &b);
    EXPECT_EQ(list.nodes[2], &c);
    EXPECT_EQ(list.cns[0], 1);
    EXPECT_EQ(list.cns[2], 3);

    ElemNode* ref[] = {&b};
    ElemNode* src[] = {&a, &b, &c};
    int outCount = 7;
    Block<ElemNode*> out;
    // Takes the src nodes that ref does not contain, in src order: b is dropped, a and c remain,
    // and the return value is their number.
    EXPECT_EQ(mergeUniqueNodes(1, ref, 3, src, &outCount, out), 2);
    EXPECT_EQ(out[0], &a);
    EXPECT_EQ(out[1], &c);

    removeListedNodes(list, 1, ref);
    ASSERT_EQ(list.count, 2);
    EXPECT_EQ(list.nodes[1], &c);
    EXPECT_EQ(list.cns[1], 3);
}


// A set whose value depends on element dep and which binds element own.
class DependentSet : public SetNode {
public:
    DependentSet(ElemNode* dep_, ElemNode* own_) : dep(dep_), own(own_) {}
    ElemNode* dep;
    ElemNode* own;
    PGSet* eval(ElemNode*, int, int, IndexArea*) override { return nullptr; }
    // Reports dep as used and own as bound, which lets a caller tell an outer dependency from an
    // element the set supplies itself.
    void collectElemNameNodes(ElemArc*, ElemRefList* named, ElemRefList* bound) override {
        named->append(dep, 0);
        bound->append(own, 0);
    }
    int getDim() const override { return 1; }
    bool equals(const SetNode* other) const override { return other == this; }
    void describe(int, int) const override {}
};

TEST_F(ElemProducts, DomainDependencies) {
    FakeElem a("a"), dep("dep"), own("own"), other("other");
    DependentSet domain(&dep, &own);
    a.domainArc = new SetArc(&domain, nullptr);
    ElemRefList list;
    list.append(&own, 0);
    list.append(&other, 0);
    // The list starts as own, other. own is bound by the domain and is removed, other moves to
    // position 0, and dep is appended behind it, leaving two entries.
    collectDomainDependencies(&a, -1, list);
    ASSERT_EQ(list.count, 2);
    EXPECT_EQ(list.nodes[0], &other);
    EXPECT_EQ(list.nodes[1], &dep);
}

}  // namespace
}  // namespace areas
