// Declared expressions over declared sets and index areas: data read by
// name, the index rules of definitions, subscript checks, the definition
// that covers a tuple, and the domains of discrete variables.
#include <cstdio>
#include <cstring>

#include "declared_set_support.h"
#include "expr/const_expr_node.h"
#include "expr/ef.h"
#include "expr/expr_entity_node.h"
#include "expr/expr_name_node.h"
#include "graph/matrix_expression.h"
#include "graph/plain_area_cond.h"
#include "expr/pgvar.h"
#include "io/show_data_record.h"
#include "model/data_front.h"
#include "model/system.h"
#include "support/stops.h"

namespace {

using setalg::capture;
using setalg::ev;
using setalg::set1;
using setalg::setn;

class ExprNames : public dset::DeclaredSets {
protected:
    // The duplicate-data flag and the data objects outlive a single test, so they are reset on
    // both sides of it; a flag left at 1 would fail a later check for 0.
    void SetUp() override {
        dset::DeclaredSets::SetUp();
        create_ef_singletons();
        dataObjects().clear();
        set_duplicate_data_found(0);
    }
    void TearDown() override {
        dataObjects().clear();
        set_duplicate_data_found(0);
        delete_ef_singletons();
        dset::DeclaredSets::TearDown();
    }
    // Feeds text to the data reader as if it were the file called name; that name and the line
    // numbers within text turn up in messages. The stream is opened for reading only, so dropping
    // const does not lead to a write.
    static void readFile(const char* name, const char* text) {
        FILE* f = fmemopen(const_cast<char*>(text), std::strlen(text), "r");
        read_data_file(f, name);
        std::fclose(f);
    }
    // Evaluates one definition record on its own, past the search for the covering definition, and
    // drops the zero flag.
    static double valueOf(const ExprDefRecord* d) {
        Value v;
        int zero = 0;
        d->arc->evaluate(v, zero);
        return static_cast<double>(v);
    }
    // Ends with 0, so the constructor reads data stored under name; tests that want no data build
    // the node themselves with 1.
    static ExprNameNode* param(const char* name, IndexArea* area = nullptr) {
        return new ExprNameNode(ExprNameNode::kindParameter, name, nullptr, area, nullptr, 0);
    }
    static ConstExprNode* constant(double v) { return new ConstExprNode(v); }
};

TEST_F(ExprNames, DataUnderTheNameInTwoFilesGivesTwoDefinitionsAndMessage227) {
    readFile("a.dat", "p = 3 ;");
    readFile("b.dat", "\np = 4 ;");
    set_message_language(MessageLanguage::Japanese);
    ExprNameNode* p = nullptr;
    // The message is written while the constructor takes in the data objects, so the capture must
    // enclose it and the language must be chosen before.
    const std::string out = capture([&] { p = param("p"); });
    ASSERT_EQ(p->getlastContNum(), 2);
    // Record 0 is the built-in constant 0.0; the data objects follow in reading order, 3 from
    // a.dat and 4 from b.dat. Both are kept despite the message.
    EXPECT_DOUBLE_EQ(valueOf(p->record(0)), 0.0);
    EXPECT_DOUBLE_EQ(valueOf(p->record(1)), 3.0);
    EXPECT_DOUBLE_EQ(valueOf(p->record(2)), 4.0);
    EXPECT_NE(out.find("<<TALVIK 227>> "), std::string::npos) << out;
    EXPECT_NE(out.find("データ \"p\" についての記述が\n\t データファイル a.dat の 1行目\n\tと データファイル b.dat の "
                       "2行目に複数みつかりました.\n"),
              std::string::npos)
        << out;
    EXPECT_EQ(duplicate_data_found(), 1);

    // The English catalogue names the sources its own way.
    set_message_language(MessageLanguage::English);
    // Reading does not use the data up: a second node of the same name finds both objects again
    // and reports them again.
    const std::string en = capture([&] { param("p"); });
    EXPECT_NE(en.find("Multiple data entry \"p\" found\n\t in line 1 of Data File a.dat and line 2 of Data File "
                      "b.dat\n"),
              std::string::npos)
        << en;

    // One data object: no message; the no-data flag or an initial constant reads none.
    set_duplicate_data_found(0);
    dataObjects().clear();
    readFile("a.dat", "r = 5 ;");
    ExprNameNode* r = nullptr;
    EXPECT_EQ(capture([&] { r = param("r"); }), "");
    EXPECT_EQ(r->getlastContNum(), 1);
    EXPECT_EQ(duplicate_data_found(), 0);
    EXPECT_EQ((new ExprNameNode(ExprNameNode::kindParameter, "r", nullptr, nullptr, nullptr, 1))->getlastContNum(), 0);
    // An initial constant takes precedence: r = 5 is in the data, yet the single definition is the
    // 7.
    ExprNameNode* s = new ExprNameNode(ExprNameNode::kindParameter, "r", nullptr, nullptr, constant(7), 0);
    ASSERT_EQ(s->getlastContNum(), 1);
    EXPECT_DOUBLE_EQ(valueOf(s->record(1)), 7.0);
}

TEST_F(ExprNames, IndexedDataIsDefinedOverItsIndexSet) {
    SetNameNode* I = valued("I", {"1", "2", "3"});
    ElemNameNode* i = elem("i", I);
    dataObjects().clear();
    read_data_text("c = [1] 5 [3] 7 ;");
    ExprNameNode* c = param("c", new IndexArea(i));
    ASSERT_EQ(c->getlastContNum(), 1);
    IndexArea* area = c->getIndexArea(1);
    ASSERT_NE(area, nullptr);
    // The definition covers the keys of the data, not the declared set: 2 has no entry and is
    // missing from its area.
    EXPECT_EQ(setalg::set_text(*area->expand()), "(1) (3)");
    int def = -1;
    // -1 puts no limit on the definitions searched; the covering arc is returned and its number is
    // written to def.
    EXPECT_EQ(c->findDef(-1, ev({"3"}), nullptr, 0, c->getDeclaredArea(), &def), c->record(1)->arc);
    EXPECT_EQ(def, 1);
}

TEST_F(ExprNames, SubscriptsAreCheckedAgainstTheDeclaration) {
    ElemNameNode* i = elem("i", set1({"1", "2"}));
    ExprNameNode* p = param("p");
    ExprNameNode* q = param("q", new IndexArea(i));
    EXPECT_EQ((new ExprArc(q, i))->check(), q->getDeclaredArea());
    EXPECT_EQ((new ExprArc(p, nullptr))->check(), nullptr);
    // The check runs in the ExprArc constructor, so a bad reference stops where it is made and not
    // at evaluation.
    EXPECT_STOPS(new ExprArc(p, i),
                 "<<TALVIK 67>> Index error in reference of \"p\" \n\t scalar but with index of dimension 1\\.\n");
    EXPECT_STOPS(new ExprArc(q, nullptr), "<<TALVIK 67>> Index error in reference of \"q\" \n\t with no index but "
                                          "should be with index of dimension 1 \n");
    ElemNameNode* j = elem("j", set1({"a"}));
    EXPECT_STOPS(new ExprArc(q, new ElemEntityNode(theOps.dprodElem, i, j)),
                 "<<TALVIK 67>> (.|\n)*with index of dimention 2 but should be with index of dimention 1\\.\n");
}

TEST_F(ExprNames, DefinitionsMustFitTheDeclaredIndex) {
    ElemNameNode* i = elem("i", set1({"1", "2"}));
    ElemNameNode* j = elem("j", set1({"a"}));
    ExprNameNode* p = param("p");
    ExprNameNode* q = param("q", new IndexArea(i));
    // Three ways to miss the declared dimension, each with a message number of its own: no index
    // for an indexed name, an index for a scalar, and two components where one is declared.
    EXPECT_STOPS(q->assign(nullptr, constant(1), nullptr),
                 "<<TALVIK 77>> Index dimension error in assignment to object \"q\"\\.\n");
    EXPECT_STOPS(p->assign(i, constant(1), nullptr),
                 "<<TALVIK 75>> Index dimension error in assignment to object \"p\"\\.\n\t scalar but with index\\.\n");
    EXPECT_STOPS(q->assign(new ElemEntityNode(theOps.dprodElem, i, j), constant(1), nullptr),
                 "<<TALVIK 76>> Index dimension error in assignment to object \"q\"\\.\n");

    // An open declared area.
    ElemNameNode* k = elem("k", set1({"1", "2"}));
    ElemNameNode* o = elem("o", set1({"1", "2"}));
    // Its condition mentions o, which the area does not bind, so its tuples depend on an element
    // from outside. collectOuterElems records that dependence, and an area that has one is refused
    // as a declaration.
    auto* open = new IndexArea(k);
    open->addCond(cond({k, o}));
    ElemNode* outer[] = {o};
    int cns[] = {o->getlastContNum()};
    open->collectOuterElems(1, outer, cns);
    EXPECT_STOPS(param("r", open), "<<TALVIK 74>> Improper use of a dependent subscript\\.\n");

    // A fitting definition is appended.
    q->assign(i, constant(2), nullptr);
    EXPECT_EQ(q->getlastContNum(), 1);
    EXPECT_TRUE(q->isUpToDate(1));
    // Steps back without discarding the record: pushDefinition takes no argument and makes the
    // same definition current again.
    q->popDefinition();
    EXPECT_EQ(q->getlastContNum(), 0);
    q->pushDefinition();
    EXPECT_EQ(q->getlastContNum(), 1);
}

TEST_F(ExprNames, FindingTheDefinitionOfATuple) {
    SetNameNode* I = valued("I", {"1", "2", "3"});
    ElemNameNode* i = elem("i", I);
    ExprNameNode* q = param("q", new IndexArea(i));
    ElemNameNode* j = elem("j", set1({"1", "2"}));
    q->assign(j, constant(5), nullptr);
    IndexArea* check = q->getDeclaredArea();
    int def = -1;
    EXPECT_EQ(q->findDef(-1, ev({"2"}), nullptr, 0, check, &def), q->record(1)->arc);
    EXPECT_EQ(def, 1);
    // Inside the declared area but in no definition: the constant 0.0.
    EXPECT_EQ(q->findDef(-1, ev({"3"}), nullptr, 0, check, &def), q->record(0)->arc);
    EXPECT_EQ(def, 0);
    // At definition 0 only definition 0 is looked at.
    q->findDef(0, ev({"2"}), nullptr, 0, check, &def);
    EXPECT_EQ(def, 0);
    // With the declared area to check against, 7 is out of range; without one, below, the same
    // tuple is only a mismatch. A wrong number of components stops under 77 or 75 instead.
    EXPECT_STOPS(q->findDef(-1, ev({"7"}), nullptr, 0, check, &def),
                 "<<TALVIK 82>> Subscript \"\\[7\\]\" of \"q\" out of range\\.\n");
    EXPECT_STOPS(q->findDef(-1, ev({"7"}), nullptr, 0, nullptr, &def), "<<TALVIK 81>> Subscript mismatch\\.\n");
    EXPECT_STOPS(q->findDef(-1, ElemValue(), nullptr, 0, check, &def), "<<TALVIK 77>> ");
    ExprNameNode* p = param("p");
    EXPECT_EQ(p->findDef(-1, ElemValue(), nullptr, 0, nullptr, &def), p->record(0)->arc);
    EXPECT_STOPS(p->findDef(-1, ev({"1"}), nullptr, 0, nullptr, &def), "<<TALVIK 75>> ");
}

TEST_F(ExprNames, ADefinitionBeyondTheDeclaredSetAddsTheMissingTuples) {
    SetNameNode* I = valued("I", {"1", "2"});
    ElemNameNode* i = elem("i", I);
    ExprNameNode* q = param("q", new IndexArea(i));
    // Overlaps the declared set in 2 and exceeds it with 3 and 4, which are appended to I. The
    // record then carries a table; one that stays inside the declaration has none.
    ElemNameNode* j = elem("j", set1({"2", "3", "4"}));
    q->assign(j, constant(1), nullptr);
    EXPECT_EQ(dset::value_of(I), "(1) (2) (3) (4)");
    EXPECT_NE(q->record(1)->table, nullptr);
    // A definition inside the declared set needs no table.
    ElemNameNode* k = elem("k", set1({"1"}));
    q->assign(k, constant(2), nullptr);
    EXPECT_EQ(q->record(2)->table, nullptr);
    EXPECT_EQ(dset::value_of(I), "(1) (2) (3) (4)");
}

TEST_F(ExprNames, KeysOfTwoComponentDataAgainstTheDeclaredProduct) {
    // The sets afterwards are compared as ordered texts, so a change in where new members are
    // inserted shows up: the last case expects d ahead of b.
    struct Case {
        const char* data;
        bool table;         // keys beyond the declared sets
        const char* I;      // the sets afterwards
        const char* J;
        const char* i;      // where the elements stand afterwards
        const char* j;
    };
    const Case cases[] = {
        // Components repeat across keys; the elements stand at the last key
        // of the data's index set (a key given twice is one key there).
        {"c = [1 a] 5 [2 a] 6 [2 b] 7 [1 b] 8 [1 a] 9 ;", false, "(1) (2)", "(a) (b)", "1", "b"},
        {"c = [2 b] 5 ;", false, "(1) (2)", "(a) (b)", "2", "b"},
        // A key outside a set, first, later or in the last component.
        {"c = [3 a] 5 [1 a] 6 ;", true, "(1) (2) (3)", "(a) (b)", "1", "a"},
        {"c = [1 a] 5 [2 b] 6 [1 c] 7 ;", true, "(1) (2)", "(a) (b) (c)", "1", "c"},
        {"c = [1 a] 5 [2 a] 6 [4 d] 7 [2 b] 8 ;", true, "(1) (2) (4)", "(a) (d) (b)", "2", "b"},
    };
    for (const Case& t : cases) {
        SCOPED_TRACE(t.data);
        dataObjects().clear();
        SetNameNode* I = valued("I", {"1", "2"});
        SetNameNode* J = valued("J", {"a", "b"});
        ElemNameNode* i = elem("i", I);
        ElemNameNode* j = elem("j", J);
        auto* declared = new IndexArea(i);
        declared->addIndexElem(j);
        read_data_text(t.data);
        ExprNameNode* c = param("c", declared);
        ASSERT_EQ(c->getlastContNum(), 1);
        EXPECT_EQ(c->record(1)->table != nullptr, t.table);
        EXPECT_EQ(dset::value_of(I), t.I);
        EXPECT_EQ(dset::value_of(J), t.J);
        EXPECT_EQ(setalg::elem_text(i->getElemValue()), t.i);
        EXPECT_EQ(setalg::elem_text(j->getElemValue()), t.j);
    }

    // Keys of one component against the pair.
    dataObjects().clear();
    auto* declared = new IndexArea(elem("i", valued("I", {"1", "2"})));
    declared->addIndexElem(elem("j", valued("J", {"a", "b"})));
    read_data_text("c = [1] 5 [2] 6 ;");
    EXPECT_STOPS(param("c", declared), "<<TALVIK 76>> Index dimension error in assignment to object \"c\"\\.\n");
}

// The data check walks a key set's element without positioning it per key:
// afterwards it stands at the last key, as a positioning walk leaves it, and
// where a key is missing the walk of single searches answers and leaves it
// at that key. A walk that does not position gives the same tuples.
TEST_F(ExprNames, KeyWalkLeavesTheDataElementAtTheLastKey) {
    // k, i and j give the positions after the check. In the fourth case 3 is not in I, so the walk
    // stops at key 3,a with i still at 1; in the fifth, i has moved to 2 before c is missed in J,
    // and j stays at a.
    struct Case {
        std::vector<std::pair<const char*, const char*>> keys;
        bool included;
        const char* k;  // where the data's element stands afterwards
        const char* i;
        const char* j;
    };
    const Case cases[] = {
        {{{"1", "a"}, {"2", "a"}, {"2", "b"}, {"1", "b"}}, true, "1,b", "1", "b"},
        {{{"2", "b"}}, true, "2,b", "2", "b"},
        {{{"1", "a"}, {"1", "a"}, {"2", "a"}}, true, "2,a", "2", "a"},
        {{{"1", "a"}, {"3", "a"}, {"2", "b"}}, false, "3,a", "1", "a"},
        {{{"1", "a"}, {"2", "c"}}, false, "2,c", "2", "a"},
    };
    for (const Case& t : cases) {
        SCOPED_TRACE(t.k);
        SetNameNode* I = valued("I", {"1", "2"});
        SetNameNode* J = valued("J", {"a", "b"});
        ElemNameNode* i = elem("i", I);
        ElemNameNode* j = elem("j", J);
        auto* declared = new IndexArea(i);
        declared->addIndexElem(j);
        auto* keys = new ConstSetNodeGeneral();
        for (const auto& key : t.keys) {
            auto* g = new ConstElemNodeGeneral();
            g->appendValueText(key.first);
            g->appendValueText(key.second);
            keys->addElem(g);
        }
        auto* k = new ElemNameNode(keys, nullptr);
        auto* data = new IndexArea(k);

        // The same tuples with and without positioning; without, k stays.
        std::vector<std::string> placed, unplaced;
        ElemValue v;
        IndexAreaIterator walk(data);
        for (walk.first(v); v.nDim > 0; walk.next(v)) placed.push_back(setalg::elem_text(v));
        const std::string before = setalg::elem_text(k->getElemValue());
        IndexAreaIterator quiet(data);
        // Must be set before first, which would otherwise move k at once.
        quiet.placing = false;
        for (quiet.first(v); v.nDim > 0; quiet.next(v)) {
            unplaced.push_back(setalg::elem_text(v));
            EXPECT_EQ(setalg::elem_text(k->getElemValue()), before);
        }
        EXPECT_EQ(unplaced, placed);
        // Brings k to the tuple the quiet walk showed last, so code that relies on the element's
        // position afterwards sees what a placing walk leaves.
        quiet.placeShown();
        ASSERT_FALSE(placed.empty());
        EXPECT_EQ(setalg::elem_text(k->getElemValue()), placed.back());

        // The check itself.
        k->setCurrentValue(keys->getElemValue(0), keys, 0);
        // k was put back to the first key, so the positions below come from includes alone.
        EXPECT_EQ(declared->includes(data), t.included);
        EXPECT_EQ(setalg::elem_text(k->getElemValue()), t.k);
        EXPECT_EQ(setalg::elem_text(i->getElemValue()), t.i);
        EXPECT_EQ(setalg::elem_text(j->getElemValue()), t.j);
    }
}

TEST_F(ExprNames, DiscreteDomains) {
    struct Case {
        std::vector<const char*> items;
        // 0 when the members are used as integer values, 1 when they are numbered by position. For
        // 0, 2, 5 the value 2 is found at 1 and 3 gives -1; for a, b the lookup of 1 is simply 1,
        // and 2 is past the end.
        int positional;
        std::vector<int> index;  // lookups of 0, 1, ...
    } cases[] = {
        {{"0", "2", "5"}, 0, {0, -1, 1, -1, -1, 2}},
        {{"a", "b"}, 1, {0, 1, -1}},
        {{"1", "a"}, 1, {0, 1}},  // a text anywhere makes it positional
        {{"a", "1"}, 1, {0, 1}},
    };
    for (const Case& c : cases) {
        auto* s = new ConstSetNodeGeneral();
        for (const char* it : c.items) s->addElem(new ConstElemNodeValue(it));
        ExprNameNode* x = new ExprNameNode(ExprNameNode::kindDiscrete, "x", nullptr, nullptr, nullptr, 1);
        EXPECT_TRUE(x->isDiscrete());
        // A discrete variable reports the type of a plain variable; isDiscrete is what tells them
        // apart.
        EXPECT_EQ(x->getExprType(), ExprNameNode::kindVariable);
        x->setDomain(s);
        int positional = -1;
        const DomainIndex* index = nullptr;
        x->detemineDomain(positional, index);
        EXPECT_EQ(positional, c.positional) << c.items[0];
        for (size_t v = 0; v < c.index.size(); ++v) EXPECT_EQ(index->lookup(static_cast<int>(v)), c.index[v]) << v;
        int flag = -1;
        // Hands the domain out and back in: the positional flag must survive the round trip,
        // although setDomainSet is given the set alone.
        ConstSetNode* same = x->getDomainSet(&flag);
        x->setDomainSet(same);
        int again = -1;
        x->getDomainSet(&again);
        EXPECT_EQ(again, c.positional);
    }
    // A large value needs no table entry per value.
    ExprNameNode* y = new ExprNameNode(ExprNameNode::kindDiscrete, "y", nullptr, nullptr, nullptr, 1);
    auto* big = new ConstSetNodeGeneral();
    big->addElem(new ConstElemNodeValue(0));
    // A table with a slot for every value up to this one would need two billion entries; the index
    // holds 2, one per member. domainValue goes the other way, from position 1 to the value.
    big->addElem(new ConstElemNodeValue(2000000000));
    y->setDomain(big);
    int positional = -1;
    const DomainIndex* index = nullptr;
    y->detemineDomain(positional, index);
    EXPECT_EQ(index->size(), 2);
    EXPECT_EQ(index->lookup(2000000000), 1);
    EXPECT_EQ(index->lookup(1999999999), -1);
    EXPECT_EQ(y->domainValue(1), 2000000000);

    ExprNameNode* z = new ExprNameNode(ExprNameNode::kindDiscrete, "z", nullptr, nullptr, nullptr, 1);
    // 1.5 is neither an integer nor a text, so it can serve neither as a value nor by position.
    z->setDomain(set1({"1.5"}));
    EXPECT_STOPS(z->detemineDomain(positional, index),
                 "<<TALVIK 235>> DiscreteVariable z 's domain is invalid(.|\n)*illegal domainSet\n");
    ExprNameNode* e = new ExprNameNode(ExprNameNode::kindDiscrete, "e", nullptr, nullptr, nullptr, 1);
    e->setDomain(new ConstSetNodeGeneral());
    EXPECT_STOPS(e->detemineDomain(positional, index),
                 "<<TALVIK 236>> DiscreteVariable e 's domain has no element\\.(.|\n)*Domain for "
                 "DiscreteVariable\\(e\\) is null\n");
    ExprNameNode* none = new ExprNameNode(ExprNameNode::kindDiscrete, "n", nullptr, nullptr, nullptr, 1);
    // Having no domain at all is an error of the caller, unlike an invalid or empty one: whether a
    // domain exists has to be checked first.
    EXPECT_STOPS(none->detemineDomain(positional, index), "detemineDomain should not be called when domain == 0\n");
}

TEST_F(ExprNames, PrintShowsTheDefinitions) {
    ExprNameNode* p = new ExprNameNode(ExprNameNode::kindParameter, "p", nullptr, nullptr, constant(3), 0);
    const std::string brief = capture([&] { p->print(1, -1); });
    EXPECT_EQ(brief, "p");
    const std::string full = capture([&] { p->print(0, -1); });
    // rfind with start 0 can match at the beginning alone, so this is a prefix test. C(0) is the
    // built-in zero and C(1) the constant 3.
    EXPECT_EQ(full.rfind("p{\nC(0){\n", 0), 0u) << full;
    EXPECT_NE(full.find("C(1){\n"), std::string::npos) << full;
    EXPECT_EQ(full.substr(full.size() - 2), "}\n");
}

TEST_F(ExprNames, RandomParametersAndDataTexts) {
    // A random parameter without data gets a default draw definition; a
    // given one is taken as it is.
    ExprNameNode* r = new ExprNameNode(ExprNameNode::kindRandom, "r", nullptr, nullptr, nullptr, 0);
    ASSERT_EQ(r->getlastContNum(), 1);
    EXPECT_NE(dynamic_cast<ConstExprNodeRandom*>(r->record(1)->arc->target), nullptr);
    auto* given = new ConstExprNodeRandom();
    ExprNameNode* g = new ExprNameNode(ExprNameNode::kindRandom, "g", nullptr, nullptr, given, 0);
    ASSERT_EQ(g->getlastContNum(), 1);
    // Compared by address: the given node becomes the definition, with no copy and no default draw
    // beside it.
    EXPECT_EQ(g->record(1)->arc->target, given);

    // A data text over an index set; its tuples collected from definition 1 on.
    SetNameNode* I = valued("I", {"1", "2", "3"});
    ElemNameNode* i = elem("i", I);
    ExprNameNode* q = param("q", new IndexArea(i));
    q->assign("[1] 5 [2] 6 ;");
    ASSERT_EQ(q->getlastContNum(), 1);
    auto* all = new ConstSetNodeGeneral();
    q->add_index_elements_to_set(all);
    EXPECT_EQ(setalg::set_text(*all), "(1) (2)");
    EXPECT_EQ(q->addArcReference(), 1);
    EXPECT_EQ(q->addArcReference(), 2);
}

TEST_F(ExprNames, ConstantUnlessAVariableIsBehind) {
    ExprNameNode* x = new ExprNameNode(ExprNameNode::kindVariable, "x", nullptr, nullptr, nullptr, 1);
    ExprNameNode* e = new ExprNameNode(ExprNameNode::kindExpression, "e", nullptr, nullptr, nullptr, 1);
    ExprNameNode* p = new ExprNameNode(ExprNameNode::kindParameter, "p", nullptr, nullptr, constant(2), 0);
    EXPECT_FALSE(x->isConstant());
    EXPECT_TRUE(p->isConstant());
    // With no definition but the built-in zero, e is constant; it stops being so once its
    // definition leads to x.
    EXPECT_TRUE(e->isConstant());
    e->assign(nullptr, x, nullptr);
    EXPECT_FALSE(e->isConstant());
}

TEST_F(ExprNames, BoundRecordsReachTheModulesDiscreteTable) {
    // Kept so that the current system can be put back at the end. sys is not passed to
    // addBoundRecords, which finds it as the current one.
    System* before = current_system();
    auto* sys = new System("T");
    // The solver indices 2 and 0 used below must stay under this count, which has to be set before
    // the table is reset.
    sys->solverVariableCount = 3;
    sys->resetDiscreteVariableTable();
    // Builds a record with one cell per row, row k holding base + k: records(2, 10) gives 10 and
    // 11.
    auto records = [](int rows, double base) {
        auto* r = new ShowDataRecord(rows, 0, "r");
        for (int k = 0; k < rows; ++k) {
            r->setRowLength(k, 1);
            r->setValueCell(k, Value(base + k));
        }
        return r;
    };
    // A scalar variable: row 0 of each record.
    ExprNameNode* x = new ExprNameNode(ExprNameNode::kindDiscrete, "x", nullptr, nullptr, nullptr, 1);
    auto* vx = new PGVar("x", 0.0);
    vx->setSysIndex(2);
    x->varEntries.makeTable(0, nullptr)->cells[0] = vx;
    x->addBoundRecords(records(1, 1), records(1, 2), records(1, 3), records(1, 4), 7, 8, nullptr);
    ASSERT_EQ(sys->discreteCount, 1);
    // discreteIndex maps a solver index to a position in discreteEntries: the variable with index
    // 2 has entry 0.
    EXPECT_EQ(sys->discreteIndex[2], 0);
    const DiscreteVariableEntry& e = sys->discreteEntries[0];
    EXPECT_EQ(e.kind, 7);
    EXPECT_EQ(e.type, 8);
    // The first record supplies a and the fourth supplies d.
    EXPECT_DOUBLE_EQ(e.a, 1.0);
    EXPECT_DOUBLE_EQ(e.d, 4.0);

    // Indexed: the k-th tuple reads row k; a tuple without variable is passed over.
    ElemNameNode* i = elem("i", set1({"1", "2"}));
    ExprNameNode* y = new ExprNameNode(ExprNameNode::kindDiscrete, "y", nullptr, new IndexArea(i), nullptr, 1);
    auto* vy = new PGVar("y", 0.0);
    vy->setSysIndex(0);
    // Fills the cell of tuple 2 alone. Tuple 1 has no variable and adds no entry, but it still
    // uses up row 0, so vy reads row 1: 10 + 1 = 11 for a and 40 + 1 = 41 for d.
    y->varEntries.makeTable(0, set1({"1", "2"}))->cells[1] = vy;
    y->addBoundRecords(records(2, 10), records(2, 20), records(2, 30), records(2, 40), 1, 2, i);
    ASSERT_EQ(sys->discreteCount, 2);
    EXPECT_EQ(sys->discreteIndex[0], 1);
    EXPECT_DOUBLE_EQ(sys->discreteEntries[1].a, 11.0);
    EXPECT_DOUBLE_EQ(sys->discreteEntries[1].d, 41.0);
    delete vx;
    delete vy;
    delete sys;
    set_current_system(before);
}

TEST_F(ExprNames, MatrixExpressionIsDefinedOverTheTuplesIndexValues) {
    SetNameNode* S = valued("S", {"1", "2", "3"});
    ElemNameNode* i = elem("i", S);
    dataObjects().clear();
    read_data_text("c = [1] 1 [2] 2 [3] 3 ;");
    auto* c = new ConstExprNode(*dataObjects().at(0));
    ElemNameNode* k = elem("k", set1({"x", "y"}));
    // A member record as a model's matrix member holds it.
    MatrixMemberRecord m;
    m.name = "M";
    m.set = new SetArc(S, nullptr);
    m.elem = new ElemArc(i);
    m.expr = new ExprArc(c, i);
    m.area = new IndexArea(k);
    // The leading m is followed by the index values 1 and 2 that the matrix is restricted to; 3 is
    // in S but not in the tuple.
    m.tuple = setalg::el({"m", "1", "2"});
    ExprNameNode* node = makeMatrixExpression(m);
    EXPECT_EQ(m.expression, node);
    EXPECT_STREQ(node->getName(), "M");
    EXPECT_EQ(node->getExprType(), ExprNameNode::kindGenerated);
    ASSERT_EQ(node->getlastContNum(), 1);
    ExprEntityNode* body = node->record(1)->arc->target->asExprEntityNode();
    ASSERT_NE(body, nullptr);
    EXPECT_STREQ(body->op->getName(), "AsMatrix");
    // The outer area is m.area over x and y; the area inside the AsMatrix body runs over i.
    EXPECT_EQ(setalg::set_text(*node->getIndexArea(1)->expand()), "(x) (y)");
    // The scoped condition restricted the matrix to the tuple's values.
    EXPECT_EQ(setalg::set_text(*body->area->expand()), "(1) (2)");
    // The restricting condition is in force only while the expression is built. Left behind, it
    // would go on narrowing areas made later.
    EXPECT_EQ(scoped_cond_count(), 0);
}

}  // namespace
