// Tuple nodes of index areas made from the areas' columns or groups: the
// constant area's tuple set (materialize) and the equation area's tuples
// (the quiet node walk) against the tuple-by-tuple builds, over a table of
// areas, with where each shortcut must and must not be taken.
#include <functional>

#include "graph/const_elem_hash_table.h"
#include "graph/const_elem_node.h"
#include "graph/cp_equation_area.h"
#include "index_area_support.h"

using namespace iatest;
using setalg::set1;
using setalg::setn;

namespace {

struct Built {
    IndexArea* area = nullptr;
    std::vector<ElemNameNode*> elems;  // the area's index elements
};

// The tuples of a list of nodes as text, and for every two tuples and
// component whether they hold the same component node.
struct TupleNodes {
    std::vector<std::string> texts;
    std::vector<int> sharing;
    bool operator==(const TupleNodes& o) const { return texts == o.texts && sharing == o.sharing; }
};

TupleNodes describe(const std::vector<ConstElemNode*>& nodes) {
    TupleNodes d;
    for (ConstElemNode* n : nodes) d.texts.push_back(setalg::elem_text(n));
    for (ConstElemNode* a : nodes)
        for (ConstElemNode* b : nodes)
            for (int c = 0; c < a->getDim() && c < b->getDim(); ++c)
                d.sharing.push_back(a->getDim() > 1 && b->getDim() > 1 && a->getComponent(c) == b->getComponent(c));
    return d;
}

std::vector<ConstElemNode*> set_nodes(const ConstSetNode* s) {
    std::vector<ConstElemNode*> r;
    for (int p = 0; s && p < s->getnElem(); ++p) r.push_back(s->getElem(p));
    return r;
}

std::string places(const Built& b) {
    std::string r;
    for (ElemNameNode* e : b.elems) r += setalg::elem_text(e->getElemValue()) + ";";
    return r;
}

struct AreaCase {
    const char* name;
    // Tuples by columns in materialize; each group one tuple component in
    // the equation area's walk.
    bool byColumns;
    bool byGroups;
    std::function<Built(IndexAreaStand*, std::function<ElemNameNode*(const char*, SetNode*)>,
                        std::function<TestCond*(std::vector<ElemNode*>)>)>
        make;
};

// Conditions read the elements through these.
ElemNameNode* g_first = nullptr;
ElemNameNode* g_second = nullptr;

class AreaTupleNodes : public IndexAreaStand {
protected:
    Built build(const AreaCase& c) {
        return c.make(
            this, [this](const char* n, SetNode* s) { return elem(n, s); },
            [this](std::vector<ElemNode*> f) { return cond(std::move(f)); });
    }
    static std::vector<AreaCase> cases() {
        using E = std::function<ElemNameNode*(const char*, SetNode*)>;
        using C = std::function<TestCond*(std::vector<ElemNode*>)>;
        return {
            {"two sets", true, true,
             [](IndexAreaStand*, E elem, C) {
                 Built b;
                 b.elems = {elem("i", set1({"a1", "a2"})), elem("j", set1({"b1", "b2", "b3"}))};
                 b.area = new IndexArea(b.elems[0]);
                 b.area->addIndexElem(b.elems[1]);
                 return b;
             }},
            {"three sets", true, true,
             [](IndexAreaStand*, E elem, C) {
                 Built b;
                 b.elems = {elem("i", set1({"a1", "a2"})), elem("j", set1({"b1", "b2"})),
                            elem("k", set1({"c1", "c2", "c3"}))};
                 b.area = new IndexArea(b.elems[0]);
                 b.area->addIndexElem(b.elems[1]);
                 b.area->addIndexElem(b.elems[2]);
                 return b;
             }},
            {"repeated values", true, true,
             [](IndexAreaStand*, E elem, C) {
                 Built b;
                 b.elems = {elem("i", set1({"a1", "a1", "a2"})), elem("j", set1({"b1", "b1"}))};
                 b.area = new IndexArea(b.elems[0]);
                 b.area->addIndexElem(b.elems[1]);
                 return b;
             }},
            {"condition on one index", true, true,
             [](IndexAreaStand*, E elem, C cond) {
                 Built b;
                 b.elems = {elem("i", set1({"a1", "a2", "a3"})), elem("j", set1({"b1", "b2"}))};
                 b.area = new IndexArea(b.elems[0]);
                 b.area->addIndexElem(b.elems[1]);
                 g_first = b.elems[0];
                 TestCond* c = cond({b.elems[0]});
                 c->test = [] { return setalg::elem_text(g_first->getElemValue()) != "a2" ? 1 : 0; };
                 b.area->addCond(c);
                 return b;
             }},
            {"condition linking both", true, false,
             [](IndexAreaStand*, E elem, C cond) {
                 Built b;
                 b.elems = {elem("i", set1({"a1", "a2"})), elem("j", set1({"b1", "b2", "b3"}))};
                 b.area = new IndexArea(b.elems[0]);
                 b.area->addIndexElem(b.elems[1]);
                 g_first = b.elems[0];
                 g_second = b.elems[1];
                 TestCond* c = cond({b.elems[0], b.elems[1]});
                 c->test = [] {
                     const std::string i = setalg::elem_text(g_first->getElemValue());
                     const std::string j = setalg::elem_text(g_second->getElemValue());
                     return i == "a1" || j == "b2" ? 1 : 0;
                 };
                 b.area->addCond(c);
                 return b;
             }},
            {"one set", false, false,
             [](IndexAreaStand*, E elem, C) {
                 Built b;
                 b.elems = {elem("i", set1({"a1", "a2", "a3"}))};
                 b.area = new IndexArea(b.elems[0]);
                 return b;
             }},
            {"empty set", false, false,
             [](IndexAreaStand*, E elem, C) {
                 Built b;
                 b.elems = {elem("i", set1({"a1", "a2"})), elem("j", new ConstSetNodeGeneral())};
                 b.area = new IndexArea(b.elems[0]);
                 b.area->addIndexElem(b.elems[1]);
                 return b;
             }},
            {"set of pairs", false, false,
             [](IndexAreaStand*, E elem, C) {
                 Built b;
                 b.elems = {elem("p", setn({{"x", "1"}, {"y", "2"}})), elem("j", set1({"b1", "b2"}))};
                 b.area = new IndexArea(b.elems[0]);
                 b.area->addIndexElem(b.elems[1]);
                 return b;
             }},
        };
    }
};

// The constant area's tuple set made from the columns equals the one made
// tuple by tuple, and leaves the elements at the same places; the columns
// are used exactly where the table says.
TEST_F(AreaTupleNodes, ConstantAreaTuplesMatchTheTupleByTupleBuild) {
    for (const AreaCase& c : cases()) {
        SCOPED_TRACE(c.name);
        TupleNodes made[2];
        std::string placed[2];
        for (int pass = 0; pass < 2; ++pass) {
            // Pass 1 builds the same area again, tuple by tuple.
            ConstIndexAreaGeneral::columnBuild = pass == 0;
            Built b = build(c);
            ConstIndexArea* cia = b.area->getEquivConstIndexArea();
            ConstIndexAreaGeneral::columnBuild = true;
            ASSERT_NE(cia, nullptr);
            made[pass] = describe(set_nodes(cia->getConstSet()));
            placed[pass] = places(b);
            ConstIndexAreaGeneral* g = cia->asGeneral();
            Block<int> columns;
            EXPECT_EQ(g && g->columnFactors(b.area->member->target, columns) > 0 && g->getnElem() > 0,
                      c.byColumns);
        }
        EXPECT_EQ(made[0].texts, made[1].texts);
        EXPECT_TRUE(made[0] == made[1]);
        EXPECT_EQ(placed[0], placed[1]);
    }
}

// The equation area's tuples from the quiet walk equal those of the plain
// node walk (values, order, shared component nodes, where the elements end);
// with a tuple component per group only the closing placement composes a
// whole tuple.
TEST_F(AreaTupleNodes, EquationAreaTuplesMatchThePlainWalk) {
    for (const AreaCase& c : cases()) {
        SCOPED_TRACE(c.name);
        Built b = build(c);
        std::vector<ConstElemNode*> plainNodes;
        ElemComponentCache cache;
        const int before = stand().tuplesComposed;
        {
            IndexAreaIterator it(b.area);
            it.components = &cache;
            ElemValue v;
            ConstElemNode* node = nullptr;
            for (it.firstElemNode(v, node); node; it.nextElemNode(v, node)) plainNodes.push_back(node);
        }
        const int plainComposed = stand().tuplesComposed - before;
        const std::string plainPlaces = places(b);
        // Elsewhere before the quiet walk, so that its placing shows.
        if (!plainNodes.empty()) b.area->search(plainNodes.front()->getElemValue(), nullptr, 0);

        const int start = stand().tuplesComposed;
        auto* eq = new CPEquationIndexArea(b.area);
        const int quietComposed = stand().tuplesComposed - start;
        const std::vector<ConstElemNode*> quietNodes = set_nodes(eq->tuples());
        const TupleNodes quiet = describe(quietNodes);
        EXPECT_EQ(quiet.texts, describe(plainNodes).texts);
        EXPECT_TRUE(quiet == describe(plainNodes));
        EXPECT_EQ(places(b), plainPlaces);
        if (c.byGroups)
            EXPECT_EQ(quietComposed, 1);
        else
            EXPECT_EQ(quietComposed, plainComposed);
        delete eq;
        // The area frees its set and index, not the tuple nodes: rows keep them.
        EXPECT_TRUE(describe(quietNodes) == quiet);
    }
}

// The hash table of a set built from the shared component nodes equals the
// one the plain build makes: bucket count, every bucket's position, the
// distinctness mark, and the position each element's look-up finds.
void expect_same_table(const ConstSetNodeGeneral& set, const ConstElemHashTable& byComponents) {
    const ConstElemHashTable plain(set, -1, -1);
    EXPECT_EQ(byComponents.sdim, -1);
    EXPECT_EQ(byComponents.n, plain.n);
    EXPECT_EQ(byComponents.distinct, plain.distinct);
    ASSERT_EQ(byComponents.size, plain.size);
    for (int b = 0; b < plain.size; ++b)
        ASSERT_EQ(byComponents.buckets[b], plain.buckets[b]) << "bucket " << b;
    for (int p = 0; p < set.getnElem(); ++p) {
        const ElemValue v = set.getElem(p)->getElemValue();
        EXPECT_EQ(byComponents.findExact(set.elemArray(), set.getnElem(), v),
                  plain.findExact(set.elemArray(), set.getnElem(), v));
    }
}

// The equation area's tuple index, over the table of areas (an empty area
// gives no tuples: its index is checked on an empty set).
TEST_F(AreaTupleNodes, EquationAreaIndexMatchesThePlainBuild) {
    for (const AreaCase& c : cases()) {
        SCOPED_TRACE(c.name);
        Built b = build(c);
        auto* eq = new CPEquationIndexArea(b.area);
        if (ConstSetNodeGeneral* t = eq->tuples()) {
            ASSERT_NE(t->getHashTable(), nullptr);
            expect_same_table(*t, *t->getHashTable());
            EXPECT_EQ(eq->rowsFollowWalk(), t->getHashTable()->distinct);
        } else {
            ConstSetNodeGeneral empty;
            empty.newHashTableByComponents();
            expect_same_table(empty, *empty.getHashTable());
        }
        delete eq;
    }
}

// Sets of tuples over shared component nodes of every kind of value (ints
// with no, one and four significant bytes, negative, integral and other
// doubles, empty, short and long texts, no value), equal values in one
// node, in distinct nodes and of two kinds (3 and 3.0), one to five
// components.
TEST_F(AreaTupleNodes, ComponentHashesGiveThePlainTable) {
    std::vector<ConstElemNode*> values = {
        new ConstElemNodeValue(0),          new ConstElemNodeValue(7),
        new ConstElemNodeValue(-3),         new ConstElemNodeValue(2147483647),
        new ConstElemNodeValue(3.0),        new ConstElemNodeValue(2.5),
        new ConstElemNodeValue(-1e300),     new ConstElemNodeValue(Value("\"\"")),
        new ConstElemNodeValue(Value("a")), new ConstElemNodeValue(Value("c0123456789")),
        new ConstElemNodeValue(7),          new ConstElemNodeValue(Value("a")),
        new ConstElemNodeValue(Value()),    new ConstElemNodeValue(3),
    };
    auto tuple = [&](std::initializer_list<int> at) {
        auto* t = new ConstElemNodeGeneral();
        for (int k : at) t->append(values[k]);
        return t;
    };
    const int nv = static_cast<int>(values.size());
    struct Case {
        const char* name;
        std::function<void(ConstSetNodeGeneral&)> fill;
    };
    const std::vector<Case> cases = {
        {"empty", [](ConstSetNodeGeneral&) {}},
        {"one component", [&](ConstSetNodeGeneral& s) { for (ConstElemNode* v : values) s.addElem(v); }},
        {"two components, all pairs",
         [&](ConstSetNodeGeneral& s) {
             for (int a = 0; a < nv; ++a)
                 for (int b = 0; b < nv; ++b) s.addElem(tuple({a, b}));
         }},
        {"two components, one tuple", [&](ConstSetNodeGeneral& s) { s.addElem(tuple({8, 9})); }},
        {"three components, repeated tuples",
         [&](ConstSetNodeGeneral& s) {
             for (int r = 0; r < 2; ++r)
                 for (int a = 0; a < nv; a += 2)
                     for (int b = 1; b < nv; b += 3) s.addElem(tuple({a, b, (a + b) % nv}));
         }},
        {"two components over many distinct nodes",
         [&](ConstSetNodeGeneral& s) {
             std::vector<ConstElemNode*> many;
             for (int k = 0; k < 150; ++k) many.push_back(new ConstElemNodeValue(1000 + k));
             for (int a = 0; a < 150; ++a)
                 for (int b = a % 7; b < 150; b += 7) {
                     auto* t = new ConstElemNodeGeneral();
                     t->append(many[a]);
                     t->append(many[b]);
                     s.addElem(t);
                 }
         }},
        {"five components",
         [&](ConstSetNodeGeneral& s) {
             for (int a = 0; a < nv; ++a) s.addElem(tuple({a, (a + 1) % nv, 9, (a * 5) % nv, a}));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ConstSetNodeGeneral s;
        c.fill(s);
        s.newHashTableByComponents();
        expect_same_table(s, *s.getHashTable());
    }
}

// A quiet walk left before its end still places the elements at the last
// tuple it gave.
TEST_F(AreaTupleNodes, QuietWalkLeftEarlyPlacesItsLastTuple) {
    ElemNameNode* i = elem("i", set1({"a1", "a2"}));
    ElemNameNode* j = elem("j", set1({"b1", "b2", "b3"}));
    auto* area = new IndexArea(i);
    area->addIndexElem(j);
    ElemComponentCache cache;
    {
        IndexAreaIterator it(area);
        it.components = &cache;
        it.quiet = true;
        ElemValue v;
        ConstElemNode* node = nullptr;
        it.firstElemNode(v, node);
        for (int k = 0; k < 3; ++k) it.nextElemNode(v, node);
        EXPECT_EQ(setalg::elem_text(v), "a2,b2");
        // The elements stand where the groups' tuples were first taken.
        EXPECT_EQ(setalg::elem_text(i->getElemValue()), "a2");
        area->search(setalg::ev({"a1", "b3"}), nullptr, 0);
    }
    EXPECT_EQ(setalg::elem_text(i->getElemValue()), "a2");
    EXPECT_EQ(setalg::elem_text(j->getElemValue()), "b2");
}

}  // namespace
