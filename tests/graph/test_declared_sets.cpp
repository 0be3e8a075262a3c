// Declared sets: numbered definitions, assignment and its checks, ordered
// access, and values read from data files into the ROOT module.
#include <cstdio>
#include <string>

#include "declared_set_support.h"
#include "graph/const_set_sequence.h"
#include "model/data_front.h"
#include "model/system.h"
#include "runtime/alloc.h"
#include "runtime/reset_hooks.h"
#include "runtime/runtime_root.h"

namespace dset {
namespace {

// Follows numbered definitions through their life: a set starts with definition 0, an assignment
// appends the next number, and an arc keeps its number until it is updated. Tests build sets with
// the support helpers and compare text, value_of reading the current definition and value_at a
// chosen one. FindDefinition shares one partly defined set among the lookup tests. DeclaredSetData
// starts the root itself and must read its file before constructing a set, because the constructor
// picks up the data by the set's name.
ConstIndexArea* const kNoArea = nullptr;

// ------------------------------------------------------------------ definitions

TEST_F(DeclaredSets, NewSetHasOnlyTheEmptyDefinition) {
    SetNameNode* s = plain("S");
    // Definition 0 exists before any assignment, so the highest number is 0 and evaluating the set
    // gives an empty constant, not null.
    EXPECT_EQ(s->getlastContNum(), 0);
    EXPECT_TRUE(s->eval(nullptr, -1, 1, nullptr)->evalConst()->isEmpty());
}

TEST_F(DeclaredSets, AssignmentsAppendDefinitionsAndArcsKeepTheirs) {
    SetNameNode* s = plain("S");
    s->assign(kNoArea, set1({"a"}), nullptr);
    // The arc is made between the two assignments and so holds number 1. The second assignment
    // leaves it there: it still yields (a) while value_of already yields (b) (c), and only
    // update() moves cn from 1 to 2.
    auto* arc = new SetArc(s, nullptr);
    s->assign(kNoArea, set1({"b", "c"}), nullptr);
    EXPECT_EQ(s->getlastContNum(), 2);
    EXPECT_EQ(arc->cn, 1);
    EXPECT_FALSE(arc->isUpToDate());
    EXPECT_EQ(set_text(*arc->evalConst()), "(a)");
    EXPECT_EQ(value_of(s), "(b) (c)");
    arc->update();
    EXPECT_EQ(arc->cn, 2);
    EXPECT_TRUE(arc->isUpToDate());
}

TEST_F(DeclaredSets, CancelAssignKeepsTheNumberWithThePreviousValue) {
    SetNameNode* s = plain("S");
    s->assign(kNoArea, set1({"a"}), nullptr);
    s->assign(kNoArea, set1({"b"}), nullptr);
    // Cancelling does not lower the count. Number 2 stays in use but takes over the value of
    // definition 1, so both numbers now read (a) and {b} is gone.
    s->cancelAssign();
    EXPECT_EQ(s->getlastContNum(), 2);
    EXPECT_EQ(value_at(s, 2), "(a)");
    EXPECT_EQ(value_at(s, 1), "(a)");
}

TEST_F(DeclaredSets, CancelAssignWithoutAnAssignmentStops) {
    SetNameNode* s = plain("S");
    // nCont counts definition 0 as well, so a fresh set reports 1 here although getlastContNum()
    // answers 0.
    EXPECT_STOPS(s->cancelAssign(), setalg::lit("removeCont called when nCont = 1\n"));
}

TEST_F(DeclaredSets, IncrementalAssignAddsTheUnion) {
    SetNameNode* s = valued("S", {"a"});
    // valued() has already made definition 1, so the result is appended as number 2 and definition
    // 1 keeps (a). The right-hand elements come first in the result.
    s->incrementalAssign(nullptr, set1({"b"}), nullptr, nullptr);
    EXPECT_EQ(s->getlastContNum(), 2);
    // The union of the right-hand set and the old value.
    EXPECT_EQ(value_of(s), "(b) (a)");
    EXPECT_EQ(value_at(s, 1), "(a)");
}

TEST_F(DeclaredSets, OperateConstWithPresentElementsAddsAnEqualDefinition) {
    SetNameNode* s = valued("S", {"a", "b"});
    // The element a is present already, so the union changes nothing, yet a new number is still
    // used. A higher number therefore does not prove that the value changed.
    s->operateConst(nullptr, theOps.unionSet, 0, set1({"a"}));
    EXPECT_EQ(s->getlastContNum(), 2);
    EXPECT_EQ(value_of(s), "(a) (b)");
}

TEST_F(DeclaredSets, OperateConstWithAnIndexAssignsEachMemberItsTuples) {
    SetNameNode* I = valued("I", {"1", "2"});
    ElemNameNode* i = elem("i", I);
    SetNameNode* s = indexed("S", i);
    s->assign(i, set1({"a"}), nullptr);
    // With 1 as the third argument, the first component of a tuple selects the member and the rest
    // is the element to add: (1, x) adds x for i = 1 and (2, y) adds y for i = 2.
    s->operateConst(nullptr, theOps.unionSet, 1, setn({{"1", "x"}, {"2", "y"}}));
    // value_of(s, i) reads the member for the current value of i, so that value has to be set
    // before each read.
    i->setCurrentValue(setalg::ev({"1"}), nullptr, 0);
    EXPECT_EQ(value_of(s, i), "(a) (x)");
    i->setCurrentValue(setalg::ev({"2"}), nullptr, 0);
    EXPECT_EQ(value_of(s, i), "(a) (y)");
}

TEST_F(DeclaredSets, OperateAddsTheTuplesOfAnElementsArea) {
    SetNameNode* E = valued("E", {"a", "b"});
    SetNameNode* s = valued("S", {"c"});
    // The operand is the range of the element e, here E = {a, b}. The old value comes first in
    // this union, unlike in incrementalAssign.
    s->operate(theOps.unionSet, nullptr, elem("e", E), nullptr);
    EXPECT_EQ(s->getlastContNum(), 2);
    EXPECT_EQ(value_of(s), "(c) (a) (b)");

    SetNameNode* I = valued("I", {"1", "2"});
    ElemNameNode* i = elem("i", I);
    SetNameNode* t = indexed("T", i);
    // An empty set over i gives T a definition for every member before the union is applied. The
    // element f does not depend on i, so each member gains the same a and b; i = 2 is the one
    // checked.
    t->assign(i, new ConstSetNodeGeneral(), nullptr);
    t->operate(theOps.unionSet, i, elem("f", E), nullptr);
    i->setCurrentValue(setalg::ev({"2"}), nullptr, 0);
    EXPECT_EQ(value_of(t, i), "(a) (b)");
}

TEST_F(DeclaredSets, DescribeNamesTheSetAndListsItsDefinitions) {
    SetNameNode* s = valued("S", {"a"});
    EXPECT_EQ(capture([&] { s->describe(1, -1); }), "S");
    // A first argument of 0 asks for the full listing, where the empty definition 0 appears beside
    // the assigned one. With 1 only the name is written.
    const std::string full = capture([&] { s->describe(0, -1); });
    EXPECT_NE(full.find("S{\nC(0){\n"), std::string::npos) << full;
    EXPECT_NE(full.find("C(1){\n"), std::string::npos) << full;
}

TEST_F(DeclaredSets, FailedRecordAllocationIsTheOutOfMemoryReport) {
    SetNameNode* s = valued("S", {"a"});
    s->assign(kNoArea, set1({"b"}), nullptr);
    // Removing a definition needs an allocation of its own. The failure is armed inside the
    // stopping statement, with a count of 0, so that the assignments above are not affected and
    // the removal meets it.
    EXPECT_STOPS(
        {
            talvik_alloc_fail_after(0);
            s->defs.removeCont();
        },
        "IndexDefList: Out of memory");
}

// ------------------------------------------------------------------ assignment errors

TEST_F(DeclaredSets, AssignmentOfAnotherDimensionStops) {
    SetNameNode* s = plain("S");
    // S takes elements of one component and the tuple has two. The language is switched inside the
    // statement because the expected text is the Japanese one.
    EXPECT_STOPS(
        {
            set_message_language(MessageLanguage::Japanese);
            s->assign(kNoArea, setn({{"a", "b"}}), nullptr);
        },
        setalg::lit("<<TALVIK 102>> 集合に対する代入で等号の右辺と左辺の集合の要素の次元が合致しません.\n"));
}

TEST_F(DeclaredSets, RightHandSetOfUnknownDimensionIsAccepted) {
    SetNameNode* s = plain("S");
    auto* unknown = new ConstSetNodeGeneral();
    // A general set node without elements reports dimension -1, meaning not known yet. The
    // assertion makes sure the assignment below really meets that case and not a matching
    // dimension.
    ASSERT_EQ(unknown->getDim(), -1);
    s->assign(kNoArea, unknown, nullptr);
    EXPECT_EQ(s->getlastContNum(), 1);
}

TEST_F(DeclaredSets, IndexedSetAssignedWithoutIndexStops) {
    SetNameNode* I = valued("I", {"1"});
    SetNameNode* s = indexed("S", elem("i", I));
    // Messages 77 and 75 are a pair: 77 for an indexed set used without an index, 75 for a scalar
    // set given one. findDef reports the same two numbers.
    EXPECT_STOPS(s->assign(kNoArea, set1({"a"}), nullptr), "<<TALVIK 77>>");
}

TEST_F(DeclaredSets, ScalarSetAssignedWithIndexStops) {
    SetNameNode* I = valued("I", {"1"});
    SetNameNode* s = plain("S");
    ElemNameNode* i = elem("i", I);
    EXPECT_STOPS(s->assign(i, set1({"a"}), nullptr), "<<TALVIK 75>>");
}

TEST_F(DeclaredSets, SuperSetParentsMustAddUpToTheDimension) {
    SetNameNode* p = valued("P", {"a"});
    SetNameNode* q = valued("Q", {"b"});
    SetNameNode* s = plain("S", 2);
    SetArc* wrong[1] = {new SetArc(p, nullptr)};
    // The parents' dimensions are summed: P alone gives 1 against the 2 of S and stops, while P
    // and Q together give 2 and are accepted.
    EXPECT_STOPS(s->setParent(nullptr, 1, wrong), "<<TALVIK 103>>");
    SetArc* right[2] = {new SetArc(p, nullptr), new SetArc(q, nullptr)};
    s->setParent(nullptr, 2, right);
    EXPECT_EQ(s->parentsActive, 1);
}

TEST_F(DeclaredSets, SuperSetParentsGrowWithTheSubset) {
    SetNameNode* p = valued("P", {"a"});
    SetNameNode* s = plain("S");
    SetArc* parent[1] = {new SetArc(p, nullptr)};
    s->setParent(nullptr, 1, parent);
    // P lacks b, and the assignment adds it to the parent instead of refusing the element. It also
    // takes parentsActive from 1, as setParent leaves it, to 0.
    s->assign(kNoArea, set1({"a", "b"}), nullptr);
    EXPECT_EQ(value_of(p), "(a) (b)");
    EXPECT_EQ(s->parentsActive, 0);
    // Cancelling the subset's assignment cancels what the parent received.
    s->cancelAssign();
    EXPECT_EQ(value_of(p), "(a)");
}

TEST_F(DeclaredSets, SuperSetOverTheIndexDomainMakesAGraph) {
    SetNameNode* N = valued("N", {"a", "b"});
    SetNameNode* M = valued("M", {"x", "y"});
    ElemNameNode* i = elem("i", N);
    SetNameNode* s = indexed("S", i);
    SetArc* parent[1] = {new SetArc(M, nullptr)};
    // S is indexed by i, and the superset M is given over that same index. The call defines S at
    // once as an adjacency set in definition 1, and M is not kept as an ordinary parent, so
    // nParents stays 0.
    s->setParent(i, 1, parent);
    EXPECT_EQ(s->isGraph(), 1);
    EXPECT_EQ(s->nParents, 0);
    ASSERT_EQ(s->getlastContNum(), 1);
    SetNode* adjacency = s->defs.record(1)->arc->target;
    EXPECT_NE(adjacency->asAdjacencySet(), nullptr);
}

TEST_F(DeclaredSets, CheckIndexAnswersTheDeclaredArea) {
    SetNameNode* I = valued("I", {"1"});
    ElemNameNode* i = elem("i", I);
    SetNameNode* s = indexed("S", i);
    auto* arc = new SetArc(s, i);
    EXPECT_NE(arc->area, nullptr);
    // The arc shares the declared area itself, which the pointer comparison checks; an equal copy
    // would fail.
    EXPECT_EQ(arc->area, s->defs.getDeclaredArea());
    SetNameNode* pairs = valued("R", {"1"});
    EXPECT_STOPS(new SetArc(pairs, i), "<<TALVIK 76>>");
}

// ------------------------------------------------------------------ finding a definition

class FindDefinition : public DeclaredSets {
protected:
    // S over i in I = {1 2}, defined {a} over j in J = {1}.
    void SetUp() override {
        DeclaredSets::SetUp();
        I = valued("I", {"1", "2"});
        J = valued("J", {"1"});
        i = elem("i", I);
        j = elem("j", J);
        S = indexed("S", i);
        // J covers only 1 of I = {1, 2}. That leaves 2 inside the declared area without a
        // definition, the gap the lookup tests rely on.
        S->assign(j, set1({"a"}), nullptr);
    }
    SetNameNode *I = nullptr, *J = nullptr, *S = nullptr;
    ElemNameNode *i = nullptr, *j = nullptr;
};

TEST_F(FindDefinition, TupleFindsTheLatestDefinitionWhoseAreaHoldsIt) {
    ASSERT_EQ(S->defs.record(1)->table, nullptr);  // J lies within I: no auto-assignment
    int n = -1;
    // findDef returns the arc and also writes the definition number through its last argument,
    // which may be null. Starting n at -1 shows that the number was really written.
    EXPECT_EQ(S->defs.findDef(1, setalg::ev({"1"}), nullptr, 0, nullptr, &n), S->defs.record(1)->arc);
    EXPECT_EQ(n, 1);
    // Inside the declared area but in no definition: the empty definition 0.
    IndexArea* declared = S->defs.getDeclaredArea();
    EXPECT_EQ(S->defs.findDef(1, setalg::ev({"2"}), nullptr, 0, declared, &n), S->defs.record(0)->arc);
    EXPECT_EQ(n, 0);
}

TEST_F(FindDefinition, TupleOutsideEveryAreaStops) {
    IndexArea* declared = S->defs.getDeclaredArea();
    // The tuple (3) lies outside I, and the message depends on the declared area: 82 when it is
    // passed, 81 when it is null.
    EXPECT_STOPS(S->defs.findDef(1, setalg::ev({"3"}), nullptr, 0, declared, nullptr), "<<TALVIK 82>>");
    EXPECT_STOPS(S->defs.findDef(1, setalg::ev({"3"}), nullptr, 0, nullptr, nullptr), "<<TALVIK 81>>");
    EXPECT_STOPS(S->defs.findDef(1, ElemValue(), nullptr, 0, nullptr, nullptr), "<<TALVIK 77>>");
    SetNameNode* scalar = valued("T", {"a"});
    EXPECT_STOPS(scalar->defs.findDef(1, setalg::ev({"1"}), nullptr, 0, nullptr, nullptr), "<<TALVIK 75>>");
}

TEST_F(FindDefinition, ConditionOnADefinition) {
    SetNameNode* scalar = valued("T", {"a"});
    // A condition on a scalar set is reported but does not stop the run, so the output is captured
    // and the definition count is checked afterwards.
    const std::string out = capture([&] { scalar->addCond(cond({})); });
    EXPECT_NE(out.find("<<TALVIK 78>>"), std::string::npos) << out;
    EXPECT_EQ(scalar->getlastContNum(), 1);
    // A condition over an element the definition's area does not bind.
    ElemNameNode* k = elem("k", I);
    EXPECT_STOPS(S->addCond(cond({k})), "element report of S: group 1 k");
    // Definition 1 was assigned over j, so j is bound there and the condition is stored on that
    // definition's own area.
    S->addCond(cond({j}));
    EXPECT_NE(S->defs.record(1)->definingArea->cond, nullptr);
}

// ------------------------------------------------------------------ ordered access

TEST_F(DeclaredSets, PlainSetHasNoOrderedAccess) {
    SetNameNode* s = valued("S", {"a"});
    // The expected text is a regular expression, so the parentheses must be escaped.
    EXPECT_STOPS(s->first(nullptr), "first\\(\\) is not valid for plain Set");
    EXPECT_STOPS(s->elementAt(nullptr, 1), "elementAt\\(\\) is not valid for plain Set");
}

TEST_F(DeclaredSets, CyclicAndOrderedAccess) {
    SetNameNode* cyc = valued("C", {"a", "b", "c"}, SetNameNode::typeCyclic);
    SetNameNode* ord = valued("O", {"a", "b", "c"}, SetNameNode::typeOrdered);
    // Positions count from 1. In the cyclic set of three, position 4 wraps to a, but 0 and -1 do
    // not wrap and give null. The ordered set gives null past either end.
    struct Case {
        SetNameNode* set;
        std::string got;
        const char* want;
    } cases[] = {
        {cyc, node_text(cyc->next(nullptr, setalg::ev({"c"}))), "a"},
        {cyc, node_text(cyc->prev(nullptr, setalg::ev({"a"}))), "c"},
        {cyc, node_text(cyc->elementAt(nullptr, 4)), "a"},
        {cyc, node_text(cyc->elementAt(nullptr, 0)), "null"},
        {cyc, node_text(cyc->elementAt(nullptr, -1)), "null"},
        {cyc, node_text(cyc->first(nullptr)), "a"},
        {cyc, node_text(cyc->last(nullptr)), "c"},
        {ord, node_text(ord->next(nullptr, setalg::ev({"c"}))), "null"},
        {ord, node_text(ord->next(nullptr, setalg::ev({"a"}))), "b"},
        {ord, node_text(ord->prev(nullptr, setalg::ev({"a"}))), "null"},
        {ord, node_text(ord->elementAt(nullptr, 4)), "null"},
        {ord, node_text(ord->elementAt(nullptr, 2)), "b"},
    };
    for (const Case& c : cases) EXPECT_EQ(c.got, c.want);
    // 0 means not found, which cannot clash with a real position.
    EXPECT_EQ(ord->position(nullptr, setalg::ev({"z"})), 0);
    EXPECT_EQ(ord->position(nullptr, setalg::ev({"c"})), 3);
}

TEST_F(DeclaredSets, EmptyCyclicSetHasNoElementAt) {
    SetNameNode* cyc = plain("C", 1, SetNameNode::typeCyclic);
    // With no elements there is nothing to wrap to, so even a cyclic set answers null and callers
    // must check for it.
    EXPECT_EQ(cyc->elementAt(nullptr, 1), nullptr);
    EXPECT_EQ(cyc->next(nullptr, setalg::ev({"a"})), nullptr);
}

// ------------------------------------------------------------------ data files

class DeclaredSetData : public testing::Test {
protected:
    void SetUp() override {
        talvik_start_root();
        set_message_language(MessageLanguage::English);
        iatest::bind_stand_ins();
        register_named_elem_ops();
        bind_eval_threads();
    }
    // Hooks, recorded conditions, report text and language outlive a single test, so they are put
    // back here before the root is ended.
    void TearDown() override {
        model_seams().element_report_close = nullptr;
        reset_index_area_seams();
        iatest::Stand& s = iatest::stand();
        s.conds.clear();
        s.report.clear();
        set_message_language(MessageLanguage::Japanese);
        talvik_end_root();
    }
    void read(const char* file) {
        const std::string path = std::string(KELVO_TEST_DATA_DIR) + "/" + file;
        FILE* in = std::fopen(path.c_str(), "r");
        // A fatal assertion leaves only this helper, not the calling test, which goes on to its
        // own checks.
        ASSERT_NE(in, nullptr) << path;
        read_data_file(in, path.c_str());
        std::fclose(in);
    }
};

TEST_F(DeclaredSetData, OneRangeItemIsReadAsASequence) {
    read("set_range.dat");
    auto* s = new SetNameNode(SetNameNode::typeSet, "S", nullptr, nullptr, nullptr, 1, nullptr);
    ASSERT_EQ(s->getlastContNum(), 1);
    ConstSetNode* def = s->defs.record(1)->arc->target->asConstSetNode();
    ASSERT_NE(def, nullptr);
    // The text of the value would be the same for four listed elements, so the kind is checked as
    // well.
    EXPECT_EQ(def->getConstKind(), 2);
    EXPECT_EQ(value_of(s), "(1) (2) (3) (4)");
}

TEST_F(DeclaredSetData, TwoStatementsMakeTwoDefinitionsInOrder) {
    read("set_two_statements.dat");
    auto* s = new SetNameNode(SetNameNode::typeSet, "S", nullptr, nullptr, nullptr, 1, nullptr);
    ASSERT_EQ(s->getlastContNum(), 2);
    EXPECT_EQ(value_at(s, 1), "(a) (b)");
    EXPECT_EQ(value_at(s, 2), "(c)");
}

TEST_F(DeclaredSetData, IndexedDataExtendsTheIndexSet) {
    read("set_indexed.dat");
    auto* I = new SetNameNode(SetNameNode::typeSet, "I", nullptr, nullptr, nullptr, 1, nullptr);
    auto* i = new ElemNameNode("i", nullptr, I, nullptr);
    auto* s = new SetNameNode(SetNameNode::typeSet, "S", nullptr, new IndexArea(i), nullptr, 1, nullptr);
    ASSERT_EQ(s->getlastContNum(), 1);
    EXPECT_EQ(value_of(I), "(1) (2)");
    EXPECT_EQ(value_at(I, 1), "(1)");
    EXPECT_NE(s->defs.record(1)->table, nullptr);
    auto* k = new ConstElemNodeValue("1");
    EXPECT_EQ(value_of(s, k), "(a) (b)");
    auto* k2 = new ConstElemNodeValue("2");
    EXPECT_EQ(value_of(s, k2), "(c)");
}

TEST_F(DeclaredSetData, ModuleCreationAndTheFatalExitResetTheRows) {
    pushEvalRowThread();
    pushEvalRowThread();
    ASSERT_EQ(setEvalThreadDepth(), 2);
    // The root is remembered so that it can be made current again once M is deleted; otherwise
    // later code could run with a deleted module as the current one.
    System* root = current_system();
    auto* m = new System("M");
    EXPECT_EQ(setEvalThreadDepth(), 0);
    delete m;
    set_current_system(root);
    pushEvalRowThread();
    // The hooks are run directly, so the reset of the fatal exit can be checked without ending the
    // process.
    run_fatal_reset_hooks();
    EXPECT_EQ(setEvalThreadDepth(), 0);
    EXPECT_EQ(setEvalRowCount(), 0);
}

}  // namespace
}  // namespace dset
