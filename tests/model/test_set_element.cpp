// Sets and elements declared as the compiled model declares them: in a
// started runtime, with data read from files by the real reader, from
// keyword arguments bound to the global keyword objects.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "graph/const_elem_node.h"
#include "graph/const_set_node.h"
#include "graph/ef_operators.h"
#include "graph/elem_arc.h"
#include "graph/elem_entity_node.h"
#include "graph/elem_name_node.h"
#include "graph/index_area.h"
#include "graph/pg_set.h"
#include "graph/set_arc.h"
#include "graph/set_name_node.h"
#include "model/argument.h"
#include "model/data_front.h"
#include "model/element.h"
#include "model/set.h"
#include "one_group_double.h"
#include "runtime/death_text.h"
#include "runtime/pool_registry.h"
#include "runtime/runtime_root.h"
#include "runtime/value.h"
#include "support/runtime_run.h"

namespace {

// Joins the components with commas and no blanks, so the two-component element read from "1 b"
// comes out as "1,b". An element of dimension 0 gives an empty string. The one buffer serves every
// component because its text is appended to r before the next pass overwrites it.
std::string elem_text(const ElemValue& v) {
    std::string r;
    char buf[64];
    for (int i = 0; i < v.nDim; ++i) {
        if (i > 0) r += ",";
        r += v[i].toText(sizeof buf, buf);
    }
    return r;
}

// The elements of a constant set as "(a) (b)".
std::string text_of(const ConstSetNode* c) {
    // Elements keep the order in which the constant set stores them, with no sorting, so a
    // comparison with a literal checks order as well as content. An empty set gives "".
    std::string r;
    for (int i = 0; i < c->getnElem(); ++i) {
        if (i > 0) r += " ";
        r += "(" + elem_text(c->getElemValue(i)) + ")";
    }
    return r;
}

// The set's latest value (for the index element).
std::string value_of(SetNode* s, ElemNode* index = nullptr) {
    // The index element goes straight to eval, so one node can give a different text for each
    // index. The default null is for sets declared without an index.
    return text_of(s->eval(index, -1, 1, nullptr)->evalConst());
}

// Null means that the node is not of the declared kind, which is why some tests assert the result
// before reading through it.
SetNameNode* declared(const Set& s) { return s.node->asSetNameNode(); }

// One call of the assignment trace. The texts are copied into strings so that they outlive the
// call, and the member pointer is reduced to whether it was given, since it may be null.
struct TraceCall {
    SetNode* node;
    std::string typeName;
    bool hasMember;
    std::string name;
};
// Global because the trace hook is a lambda without captures and has nowhere else to write. SetUp
// empties it, so counts start from zero in each test.
std::vector<TraceCall> g_traces;

class SetElement : public RuntimeRun {
protected:
    // Both sets of seams are copied before onegroup::bind() runs, so that TearDown brings back
    // what stood there before the binding and before a test put in hooks of its own.
    void SetUp() override {
        RuntimeRun::SetUp();
        saved_ = set_output_seams();
        savedAreas_ = index_area_seams();
        onegroup::bind();
        g_traces.clear();
    }
    // The order matters: the output hooks go back first, so a test's own hook is gone while the
    // runtime is taken down, but the index-area entries stay bound until the base TearDown has
    // finished.
    void TearDown() override {
        set_output_seams() = saved_;
        RuntimeRun::TearDown();
        index_area_seams() = savedAreas_;
    }
    // Reads one file of the test data directory through the real reader. Tests call it ahead of
    // the declarations that are to pick up the data by name.
    static void read(const char* file) {
        const std::string path = std::string(KELVO_TEST_DATA_DIR) + "/" + file;
        FILE* in = std::fopen(path.c_str(), "r");
        // ASSERT_NE needs a function returning void, and on failure it leaves read() alone: the
        // calling test is marked failed but carries on without the data.
        ASSERT_NE(in, nullptr) << path;
        read_data_file(in, path.c_str());
        std::fclose(in);
    }
    SetOutputSeams saved_;
    IndexAreaSeams savedAreas_;
};

// ---- sets ----

TEST_F(SetElement, DeclaredSetTakesItsDataAndDimension) {
    read("set_element_model.dat");
    Set city(ArgumentList(bind(keywords().name, "City"), bind(keywords().description, "cities")));
    SetNameNode* n = declared(city);
    ASSERT_NE(n, nullptr);
    EXPECT_EQ(city.index, nullptr);
    EXPECT_STREQ(n->getName(), "City");
    EXPECT_EQ(n->getDim(), 1);
    // The data count as one definition of the set. Pairs and the empty set below, which receive
    // none, stay at 0.
    EXPECT_EQ(n->getlastContNum(), 1);
    EXPECT_EQ(value_of(n), "(Tokyo) (Osaka) (Kyoto)");

    // Here the dimension can come only from the dim argument, because no definition reaches the
    // set.
    Set pairs(ArgumentList(bind(keywords().name, "Pairs"), bind(keywords().dim, 2)));
    EXPECT_EQ(pairs.node->getDim(), 2);
    EXPECT_EQ(pairs.node->getlastContNum(), 0);

    // The empty member set: a new unnamed declared node of dimension 1.
    Set empty;
    ASSERT_NE(declared(empty), nullptr);
    EXPECT_NE(empty.node, city.node);
    EXPECT_EQ(empty.node->getDim(), 1);
    EXPECT_EQ(empty.node->getlastContNum(), 0);
}

TEST_F(SetElement, SetArgumentInASetDeclarationStops) {
    Set city(ArgumentList(bind(keywords().name, "City")));
    // The set argument names an element's domain, as in the Element declarations of the other
    // tests; a set declaration that receives it ends the run with this text.
    EXPECT_FATAL_TEXT(Set(ArgumentList(bind(keywords().name, "S"), bind(keywords().set, city))),
                      "\"set=\" が誤った場所に使用されています．\n");
}

TEST_F(SetElement, IndexingGivesTheSameNodeRestrictedToTheElement) {
    read("set_indexed.dat");
    Set I(ArgumentList(bind(keywords().name, "I")));
    Element i(bind(keywords().set, I), bind(keywords().name, "i"));
    Set S(ArgumentList(bind(keywords().name, "S"), bind(keywords().index, i)));
    EXPECT_EQ(value_of(I.node), "(1) (2)");
    Element one("1"), two("2");
    Set s1 = S[one], s2 = S[two];
    // Restricting makes no new set node. The handle shares the node of S and remembers the
    // element's node in index, so both must be passed to value_of to see {a, b} for 1.
    EXPECT_EQ(s1.node, S.node);
    EXPECT_EQ(s1.index, one.node);
    // Two handles on one node show different indexed definitions.
    EXPECT_EQ(value_of(s1.node, s1.index), "(a) (b)");
    // Evaluating s1 first must leave no trace on the shared node: the same node asked with the
    // element 2 gives its own definition.
    EXPECT_EQ(value_of(s2.node, s2.index), "(c)");
}

TEST_F(SetElement, SupersetsGrowWithTheirSubsetsEachItsOwn) {
    read("set_element_model.dat");
    Set P(ArgumentList(bind(keywords().name, "P")));
    Set Q(ArgumentList(bind(keywords().name, "Q")));
    // Each declaration's data reach the superset it names, and only that one.
    Set A(ArgumentList(bind(keywords().name, "A"), bind(keywords().superSet, P)));
    Set B(ArgumentList(bind(keywords().name, "B"), bind(keywords().superSet, Q)));
    // P was declared before A, so its value has to be taken now, after the subset's data have been
    // passed up to it.
    EXPECT_EQ(value_of(P.node), "(a) (b)");
    EXPECT_EQ(value_of(Q.node), "(c)");
    // Later assignments still go to each set's own parent.
    Set D(ArgumentList(bind(keywords().name, "City2")));
    // The typed null selects the assign overload that takes a ConstIndexArea; there is no index
    // here, since A is a plain set.
    A.node->assign(static_cast<ConstIndexArea*>(nullptr), D.node, nullptr);
    // City2 holds Nagoya and Kobe. They reach P through A and are listed ahead of the elements
    // that were there before, while Q, the parent of B, must not change.
    EXPECT_EQ(value_of(P.node), "(Nagoya) (Kobe) (a) (b)");
    EXPECT_EQ(value_of(Q.node), "(c)");
    // The second assignment to A must not enter its parent again, so the count is still 1.
    EXPECT_EQ(declared(A)->nParents, 1);
    EXPECT_EQ(declared(B)->nParents, 1);
    // A superset alone does not make a graph. The next test shows that it takes an index together
    // with a superset.
    EXPECT_EQ(declared(A)->isGraph(), 0);
}

TEST_F(SetElement, IndexedSetWithASupersetIsRecordedPerIndexElement) {
    read("set_element_model.dat");
    Set N(ArgumentList(bind(keywords().name, "N")));
    Set M(ArgumentList(bind(keywords().name, "M")));
    Element n(bind(keywords().set, N), bind(keywords().name, "n"));
    Set S(ArgumentList(bind(keywords().name, "S"), bind(keywords().index, n), bind(keywords().superSet, M)));
    SetNameNode* s = declared(S);
    // Having both an index and a superset is what turns the set into a graph.
    EXPECT_EQ(s->isGraph(), 1);
    // The relation per index element is the adjacency of a graph from N to M.
    ASSERT_EQ(s->getlastContNum(), 1);
    // Records are numbered from 1, so the count asserted just before guarantees that record(1)
    // exists before its arc is followed.
    EXPECT_NE(s->defs.record(1)->arc->target->asAdjacencySet(), nullptr);
}

TEST_F(SetElement, SupersetForAnIndexedSetThatDataDefinedStops) {
    read("set_indexed.dat");
    Set I(ArgumentList(bind(keywords().name, "I")));
    Set M(ArgumentList(bind(keywords().name, "M")));
    Element i(bind(keywords().set, I), bind(keywords().name, "i"));
    // The declaration has the same shape as in the test before. The difference is that
    // set_indexed.dat holds a definition of S, which would have to be assigned directly to a set
    // with both index and superset, and that ends the run.
    EXPECT_FATAL_TEXT(
        Set(ArgumentList(bind(keywords().name, "S"), bind(keywords().index, i), bind(keywords().superSet, M))),
        "添字と superSet を同時に持つような集合に対する直接の代入はできません. (データファイル経由のみが許されます)\n");
}

TEST_F(SetElement, DeclarationRunsTheAssignmentTraceAfterTheNodeIsBuilt) {
    // The name may be null, as for the set declared below with a dimension alone, and a
    // std::string must not be built from null, hence the "" in its place.
    set_output_seams().report_assignment = [](const Set& s, const ArgumentList& args, const char* type,
                                              const char* member) {
        g_traces.push_back({s.node, type, member != nullptr, args.getName() ? args.getName() : ""});
    };
    Set city(ArgumentList(bind(keywords().name, "City")));
    Set anonymous(ArgumentList(bind(keywords().dim, 1)));
    ASSERT_EQ(g_traces.size(), 2u);
    // The recorded node equals the one in the finished handle, which proves that the trace ran
    // after the node was set.
    EXPECT_EQ(g_traces[0].node, city.node);
    EXPECT_EQ(g_traces[0].typeName, "Set");
    EXPECT_FALSE(g_traces[0].hasMember);
    EXPECT_EQ(g_traces[0].name, "City");
    EXPECT_EQ(g_traces[1].node, anonymous.node);
    // Building an element, a copy or a restriction traces nothing.
    Element i(bind(keywords().set, city), bind(keywords().name, "i"));
    // city[i] covers both cases at once: it makes a restricted handle and initialises a new Set
    // from it, and the count stays at 2.
    Set copy = city[i];
    EXPECT_EQ(g_traces.size(), 2u);
}

TEST_F(SetElement, EntryOutputGoesToTheOutputEntries) {
    set_output_seams() = SetOutputSeams();  // nothing bound: nothing registered
    EXPECT_EQ(Set().entryOutput(), -1);
    EXPECT_EQ(Element().entryOutput(), -1);
    // Adding 10 makes the answer depend on the set that was passed: a set of dimension 2 must give
    // 12, which cannot be confused with the unbound result of -1.
    set_output_seams().set_entry_output = [](const Set& s) { return s.node->getDim() + 10; };
    // 21 shows that the element arrived with its domain; one without a domain would give 20.
    set_output_seams().element_entry_output = [](const Element& e) { return e.domain ? 21 : 20; };
    Set pairs(ArgumentList(bind(keywords().dim, 2)));
    EXPECT_EQ(pairs.entryOutput(), 12);
    Element e(bind(keywords().set, pairs), bind(keywords().name, "e"));
    EXPECT_EQ(e.entryOutput(), 21);
}

// ---- elements ----

TEST_F(SetElement, ElementOverASetIsADeclaredElementWithItsDomain) {
    read("set_element_model.dat");
    Set city(ArgumentList(bind(keywords().name, "City")));
    Element i(bind(keywords().set, city), bind(keywords().name, "i"));
    ElemNameNode* n = i.node->asElemNameNode();
    ASSERT_NE(n, nullptr);
    EXPECT_STREQ(n->getName(), "i");
    EXPECT_EQ(i.domain, city.node);
    ASSERT_NE(n->getDomainArc(), nullptr);
    // The domain is held twice, as a plain node in the handle and as an arc in the element's node,
    // and the two must agree.
    EXPECT_EQ(n->getDomainArc()->target, city.node);

    // Over a restricted set the domain arc keeps the index element.
    read("set_indexed.dat");
    Set I(ArgumentList(bind(keywords().name, "I")));
    Element k(bind(keywords().set, I), bind(keywords().name, "k"));
    Set S(ArgumentList(bind(keywords().name, "S"), bind(keywords().index, k)));
    Element one("1");
    Element e(ArgumentList(bind(keywords().set, S[one]), bind(keywords().name, "e"),
                           bind(keywords().description, "in S[1]")));
    ElemNameNode* en = e.node->asElemNameNode();
    ASSERT_NE(en, nullptr);
    EXPECT_STREQ(en->getSecondText(), "in S[1]");
    EXPECT_EQ(e.domain, S.node);
    // The handle's domain is just the node of S and says nothing of the restriction to 1. That
    // survives in the domain arc, so code that needs the restricted set has to go through the arc.
    EXPECT_EQ(en->getDomainArc()->getIndexElem(), one.node);
}

TEST_F(SetElement, ElementWithoutASetIsAnEmptyConstant) {
    Element named(ArgumentList(bind(keywords().name, "e")));
    Element empty;
    // A name without a set does not make a declared element: both handles must hold constants of
    // dimension 0 and no domain.
    for (const Element* e : {&named, &empty}) {
        auto* c = dynamic_cast<ConstElemNode*>(e->node);
        ASSERT_NE(c, nullptr);
        EXPECT_EQ(c->getDim(), 0);
        EXPECT_EQ(e->node->asElemNameNode(), nullptr);
        EXPECT_EQ(e->domain, nullptr);
    }
    // The empty constant is not shared; each element gets a node of its own.
    EXPECT_NE(named.node, empty.node);
}

TEST_F(SetElement, IndexArgumentInAnElementDeclarationStops) {
    Set city(ArgumentList(bind(keywords().name, "City")));
    Element i(bind(keywords().set, city), bind(keywords().name, "i"));
    // The counterpart of the set test above: an index belongs to a set declaration, and an element
    // stops on it even when its set is given.
    EXPECT_FATAL_TEXT(Element(bind(keywords().set, city), bind(keywords().index, i)),
                      "\"index=\" が誤った場所に使用されています.\n");
}

TEST_F(SetElement, ConstantAndComputedElements) {
    Element text("a");
    Element tuple("1 b");
    Element number(2.5);
    EXPECT_EQ(elem_text(text.node->getElemValue()), "a");
    // A blank inside the text separates components, so "1 b" becomes a tuple of two.
    EXPECT_EQ(elem_text(tuple.node->getElemValue()), "1,b");
    EXPECT_EQ(number.node->getElemValue()[0].doubleValue(), 2.5);
    Element sum(theOps.sum, Element(2.0), number);
    // 2.0 + 2.5 = 4.5 and floor(2.5) = 2.0 are exact in binary, so plain equality is enough.
    EXPECT_EQ(sum.node->getElemValue()[0].doubleValue(), 4.5);
    Element floor(theOps.floor, number);
    EXPECT_EQ(floor.node->getElemValue()[0].doubleValue(), 2.0);
    for (const Element* e : {&text, &tuple, &number, &sum, &floor}) EXPECT_EQ(e->domain, nullptr);
}

TEST_F(SetElement, TupleOfTwoElementsIsTheirDirectProduct) {
    read("set_element_model.dat");
    Set city(ArgumentList(bind(keywords().name, "City")));
    Set city2(ArgumentList(bind(keywords().name, "City2")));
    Element i(bind(keywords().set, city), bind(keywords().name, "i"));
    Element j(bind(keywords().set, city2), bind(keywords().name, "j"));
    // This uses the overloaded comma operator. The built-in comma would drop i and yield j alone.
    Element ij = (i, j);
    auto* p = dynamic_cast<ElemEntityNode*>(ij.node);
    ASSERT_NE(p, nullptr);
    EXPECT_TRUE(p->isProduct());
    EXPECT_EQ(p->getContArc(0)->target, i.node);
    EXPECT_EQ(p->getContArc(1)->target, j.node);
    EXPECT_EQ(ij.domain, nullptr);
    // As an index argument the tuple gives an area over both elements.
    ArgumentList args(bind(keywords().index, (i, j)));
    // The inner parentheses in the bind above keep (i, j) one argument. Without them bind would
    // receive two values, a form used further down for a set with an element.
    EXPECT_NE(args.getIndexPair().node, nullptr);
    // getIndex hands over an area that the caller must delete, as is done at the end of the test.
    IndexArea* area = args.getIndex();
    ASSERT_NE(area, nullptr);
    EXPECT_EQ(area->getDim(), 2);
    // City has 3 elements and City2 has 2, so the product holds 3 * 2 = 6.
    EXPECT_EQ(area->expand()->getnElem(), 6);
    delete area;
}

TEST_F(SetElement, PooledElementsComeFromTheElementPool) {
    ASSERT_NE(pool_of<Element>(), nullptr);
    Set city(ArgumentList(bind(keywords().name, "City")));
    Element* e = new Element(bind(keywords().set, city), bind(keywords().name, "i"));
    EXPECT_EQ(e->domain, city.node);
    delete e;
    // The pool hands the slot just given back out again.
    Element* again = new Element(2.0);
    // Nothing may create another Element between the delete and the new, or a different slot could
    // come out. Another constructor is used on purpose of showing that the slot does not depend on
    // it.
    EXPECT_EQ(again, e);
    delete again;
}

// ---- the keyword holders with real sets and elements ----

TEST_F(SetElement, KeywordHoldersKeepCopiesOfSetsAndAreasOfElements) {
    read("set_indexed.dat");
    Set I(ArgumentList(bind(keywords().name, "I")));
    Element i(bind(keywords().set, I), bind(keywords().name, "i"));
    Set S(ArgumentList(bind(keywords().name, "S"), bind(keywords().index, i)));
    Element one("1");

    // S[one] is a temporary that dies at the end of this statement, so the checks below hold only
    // because the keyword object keeps its own copy.
    bind(keywords().superSet, S[one]);
    const Set* held = keywords().superSet.get();
    ASSERT_NE(held, nullptr);
    EXPECT_EQ(held->node, S.node);
    EXPECT_EQ(held->index, one.node);
    // The arc must carry both halves of the handle, node and index element; with the node alone it
    // would not evaluate to the elements for 1.
    SetArc* arc = keywords().superSet.makeArc();
    ASSERT_NE(arc, nullptr);
    EXPECT_EQ(arc->target, S.node);
    EXPECT_EQ(arc->getIndexElem(), one.node);
    EXPECT_EQ(text_of(arc->evalConst()), "(a) (b)");

    bind(keywords().index, i);
    // One binding can be read in two ways: pair() gives the bare element and domain nodes, while
    // area() gives the index area built over them.
    EXPECT_EQ(keywords().index.pair().node, i.node);
    EXPECT_EQ(keywords().index.pair().domain, I.node);
    ASSERT_NE(keywords().index.area(), nullptr);
    EXPECT_EQ(keywords().index.area()->member->target, i.node);
    EXPECT_EQ(text_of(keywords().index.area()->expand()), "(1) (2)");

    // A set with an element: the area over the set restricted to it.
    bind(keywords().index, S, one);
    // The new binding replaces the one of i. The element is now the constant and the domain is S
    // itself, not I.
    EXPECT_EQ(keywords().index.pair().node, one.node);
    EXPECT_EQ(keywords().index.pair().domain, S.node);
    EXPECT_EQ(text_of(keywords().index.area()->expand()), "(a) (b)");

    // A set alone: an area over the whole set and a copy of the set.
    bind(keywords().mode, I);
    EXPECT_EQ(keywords().mode.pair().domain, I.node);
    // Unlike the index bindings checked above, a set given alone can be read back through
    // getSet().
    EXPECT_EQ(keywords().mode.getSet()->node, I.node);
    EXPECT_EQ(text_of(keywords().mode.area()->expand()), "(1) (2)");
}

// Binds index and superSet with real elements and sets, restarts the
// runtime, binds them again, ends and leaves the process.
[[noreturn]] void restart_and_end() {
    // In round 0 the runtime restarts while the keyword objects still hold city and i, and those
    // two locals are destroyed only after the restart. Round 1 then binds into the restarted
    // runtime.
    for (int round = 0; round < 2; ++round) {
        Set city(ArgumentList(bind(keywords().name, "City")));
        Element i(bind(keywords().set, city), bind(keywords().name, "i"));
        bind(keywords().index, i);
        bind(keywords().superSet, city);
        bind(keywords().type, talvik_type_object(3));
        if (round == 0) talvik_start_root();
    }
    talvik_end_root();
    // std::exit runs the destructors of static objects, so global holders are also taken down
    // after the runtime has ended.
    std::exit(0);
}

TEST_F(SetElement, ARunThatRestartsAndEndsWithRealHoldersExitsCleanly) {
    // The pattern lets nothing appear on the child's error output, so a message during shutdown
    // fails the test even if the status is 0.
    EXPECT_EXIT(restart_and_end(), testing::ExitedWithCode(0), "^$");
}

}  // namespace
