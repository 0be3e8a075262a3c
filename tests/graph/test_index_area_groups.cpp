// The group data of index areas: grouping by shared elements, dependent
// domains and conditions, open groups, and tuples put back in node order.
#include <cstdio>
#include <string>

#include "declared_set_support.h"
#include "graph/index_area_group_data.h"
#include "model/data_front.h"
#include "runtime/runtime_root.h"
#include "support/stops.h"

namespace {

using setalg::elem_text;
using setalg::ev;
using setalg::set1;

// Builds index areas from named elements and conditions, then checks how their group data splits
// the nodes, which groups are open or dependent, and which tuples come out of a walk. A test makes
// its elements with elem() and its conditions with cond(), adds them to an area and reads the
// result through getGroupData(). grouping() renders the split as text, so one string comparison
// covers the number of groups and their nodes. I, S and i stay null until readIndexedSet() has
// run. The conditions and the report live in a stand shared between tests, so TearDown empties it
// before the runtime root is closed.
class GroupData : public testing::Test {
protected:
    void SetUp() override {
        talvik_start_root();
        set_message_language(MessageLanguage::English);
        register_named_elem_ops();
        dset::bind_eval_threads();
    }
    // Clearing the stand destroys the conditions made by cond(), so no area that points to one may
    // be used afterwards. The language goes to Japanese, so the English chosen in SetUp does not
    // carry over to later tests.
    void TearDown() override {
        model_seams().element_report_close = nullptr;
        reset_index_area_seams();
        iatest::stand().conds.clear();
        iatest::stand().report.clear();
        set_message_language(MessageLanguage::Japanese);
        talvik_end_root();
    }
    // I = {1, 2} and S[1] = {a, b}, S[2] = {c}.
    void readIndexedSet() {
        const std::string path = std::string(KELVO_TEST_DATA_DIR) + "/set_indexed.dat";
        FILE* in = std::fopen(path.c_str(), "r");
        ASSERT_NE(in, nullptr) << path;
        read_data_file(in, path.c_str());
        std::fclose(in);
        I = new SetNameNode(SetNameNode::typeSet, "I", nullptr, nullptr, nullptr, 1, nullptr);
        // The order matters: i ranges over I, and S is declared over an area of i, so each object
        // needs the one before it.
        i = new ElemNameNode("i", nullptr, I, nullptr);
        S = new SetNameNode(SetNameNode::typeSet, "S", nullptr, new IndexArea(i), nullptr, 1, nullptr);
    }
    ElemNameNode* elem(const char* name, SetNode* set, ElemNode* index = nullptr) {
        return new ElemNameNode(name, nullptr, set, index);
    }
    // The stand owns the condition and the caller gets a plain pointer, valid until TearDown. The
    // elements passed here are the ones the condition names; a test sets the predicate itself
    // afterwards.
    iatest::TestCond* cond(std::vector<ElemNode*> freeElems) {
        auto c = std::make_unique<iatest::TestCond>();
        c->freeElems = std::move(freeElems);
        iatest::TestCond* r = c.get();
        iatest::stand().conds.push_back(std::move(c));
        return r;
    }
    // The nodes of each group, as "0,2|1".
    static std::string grouping(IndexAreaGroupData* g) {
        std::string r;
        for (int k = 0; k < g->groupCount(); ++k) {
            if (k) r += "|";
            // groupEnd(k) is exclusive, and nodeAt() turns a position in the grouped order into a
            // node number. With groups {0, 2} and {1}, positions 0 and 1 give nodes 0 and 2, and
            // position 2 gives node 1.
            for (int p = g->groupBegin(k); p < g->groupEnd(k); ++p)
                r += (p > g->groupBegin(k) ? "," : "") + std::to_string(g->nodeAt(p));
        }
        return r;
    }

    SetNameNode* I = nullptr;
    SetNameNode* S = nullptr;
    ElemNameNode* i = nullptr;
};

TEST_F(GroupData, UnlinkedIndicesMakeOneGroupEachAndMultiplyOut) {
    ElemNameNode* a = elem("a", set1({"1", "2", "3"}));
    ElemNameNode* b = elem("b", set1({"x", "y"}));
    auto* area = new IndexArea(a);
    area->addIndexElem(b);
    IndexAreaGroupData* g = area->getGroupData();
    EXPECT_EQ(grouping(g), "0|1");
    EXPECT_EQ(g->hasOpenGroup(), 0);
    EXPECT_EQ(g->hasDependentGroup(), 0);
    g->refreshGroups();
    Block<int> sizes;
    g->getGroupSizes(sizes);
    EXPECT_EQ(sizes[0], 3);
    EXPECT_EQ(sizes[1], 2);
    // The group sizes multiply, 3 * 2 = 6, and the walk below moves a fastest because its group
    // comes first.
    EXPECT_EQ(area->countTuples(), 6);
    EXPECT_EQ(iatest::walk(area), "(1,x) (2,x) (3,x) (1,y) (2,y) (3,y)");
}

TEST_F(GroupData, DomainOverAnotherIndexJoinsItsGroup) {
    readIndexedSet();
    // S is indexed by i, so the values open to j depend on i. With both in the area they form one
    // group of 2 + 1 = 3 tuples, not a product of two sizes.
    ElemNameNode* j = elem("j", S, i);
    auto* area = new IndexArea(i);
    area->addIndexElem(j);
    IndexAreaGroupData* g = area->getGroupData();
    EXPECT_EQ(grouping(g), "0,1");
    EXPECT_EQ(g->hasDependentGroup(), 0);
    EXPECT_EQ(iatest::walk(area), "(1,a) (1,b) (2,c)");
    EXPECT_EQ(area->search(ev({"2", "c"}), nullptr, 0), 1);
    EXPECT_EQ(area->search(ev({"2", "a"}), nullptr, 0), 0);
}

TEST_F(GroupData, DomainOverAnEnclosingIndexIsOpenAndRebuiltAtEachRefresh) {
    readIndexedSet();
    ElemNameNode* j = elem("j", S, i);
    // i is left out of this area, so the domain of j hangs on whatever value i holds outside it.
    auto* area = new IndexArea(j);
    IndexAreaGroupData* g = area->getGroupData();
    EXPECT_EQ(g->hasOpenGroup(), 1);
    EXPECT_EQ(g->groupFlag(0), 1);
    i->setCurrentValue(ev({"1"}), nullptr, 0);
    EXPECT_EQ(iatest::walk(area), "(a) (b)");
    // The outer value changes between two walks: the group follows it.
    i->setCurrentValue(ev({"2"}), nullptr, 0);
    EXPECT_EQ(iatest::walk(area), "(c)");
    i->setCurrentValue(ev({"1"}), nullptr, 0);
    // Back at 1, the count must be the 2 of S[1], not the 1 left from the walk over S[2].
    EXPECT_EQ(area->countTuples(), 2);
}

TEST_F(GroupData, ConditionLinksOnlyTheIndicesItNames) {
    ElemNameNode* a = elem("a", set1({"1", "2"}));
    ElemNameNode* b = elem("b", set1({"x", "y"}));
    ElemNameNode* c = elem("c", set1({"p", "q"}));
    // c linked to a by the condition: the groups are {a, c} and {b}.
    auto* area = new IndexArea(a);
    area->addIndexElem(b);
    area->addIndexElem(c);
    iatest::TestCond* link = cond({a, c});
    // The predicate captures nothing, so it reaches the elements through statics that are set
    // before it runs.
    static ElemNameNode *sa, *sc;
    sa = a;
    sc = c;
    link->test = [] {
        // True when both comparisons agree: (1,p) and (2,q) pass, (1,q) and (2,p) fail. That
        // leaves 2 of 4 pairs, and times the 2 values of b gives 4 tuples.
        return (elem_text(sa->getElemValue()) == "1") == (elem_text(sc->getElemValue()) == "p") ? 1 : 0;
    };
    area->addCond(link);
    IndexAreaGroupData* g = area->getGroupData();
    EXPECT_EQ(grouping(g), "0,2|1");
    EXPECT_EQ(g->conditionGroup(), 0);
    // The components come back in node order (a, b, c), not group order.
    EXPECT_EQ(iatest::walk(area), "(1,x,p) (2,x,q) (1,y,p) (2,y,q)");
    EXPECT_EQ(area->search(ev({"2", "y", "q"}), nullptr, 0), 1);
    EXPECT_EQ(area->search(ev({"2", "y", "p"}), nullptr, 0), 0);

    // Without the condition the three stay apart.
    auto* plain = new IndexArea(a);
    plain->addIndexElem(b);
    plain->addIndexElem(c);
    EXPECT_EQ(grouping(plain->getGroupData()), "0|1|2");
}

TEST_F(GroupData, ConditionNamingNoIndexMakesOneGroupThatCarriesIt) {
    ElemNameNode* a = elem("a", set1({"1", "2"}));
    ElemNameNode* b = elem("b", set1({"x", "y"}));
    auto* area = new IndexArea(a);
    area->addIndexElem(b);
    iatest::TestCond* none = cond({});
    static int calls;
    calls = 0;
    // Passes on odd calls. Four calls in a row hold two odd ones wherever the count starts, so 2
    // of the 2 * 2 tuples survive.
    none->test = [] { return ++calls % 2; };
    area->addCond(none);
    IndexAreaGroupData* g = area->getGroupData();
    // Without the condition this would be "0|1"; a condition that names no index pulls both nodes
    // into one group.
    EXPECT_EQ(grouping(g), "0,1");
    EXPECT_EQ(g->conditionGroup(), 0);
    EXPECT_EQ(g->hasDependentGroup(), 0);
    EXPECT_EQ(area->countTuples(), 2);
    EXPECT_GT(calls, 0);
}

TEST_F(GroupData, ConditionOnAnOuterElementOpensTheGroup) {
    ElemNameNode* a = elem("a", set1({"1", "2"}));
    ElemNameNode* b = elem("b", set1({"x", "y"}));
    ElemNameNode* outer = elem("o", set1({"1", "2"}));
    auto* area = new IndexArea(a);
    area->addIndexElem(b);
    // outer is not an index of the area, so it opens the group of a but links nothing to b, whose
    // flag stays 0.
    area->addCond(cond({a, outer}));
    IndexAreaGroupData* g = area->getGroupData();
    EXPECT_EQ(grouping(g), "0|1");
    EXPECT_EQ(g->groupFlag(0), 1);
    EXPECT_EQ(g->groupFlag(1), 0);
    EXPECT_EQ(g->hasOpenGroup(), 1);
}

TEST_F(GroupData, SameGroupingNeedsTheSameSetsGroupedAlike) {
    ConstSetNodeGeneral* A = set1({"1", "2"});
    ConstSetNodeGeneral* B = set1({"x", "y"});
    // Each call makes new elements u and v, so two areas can agree only through the sets they
    // share. The groups are prepared before the data is handed out for comparison.
    auto make = [&](SetNode* first, SetNode* second) {
        auto* area = new IndexArea(elem("u", first));
        area->addIndexElem(elem("v", second));
        area->prepareGroups();
        return area->getGroupData();
    };
    IndexAreaGroupData* ab = make(A, B);
    EXPECT_EQ(ab->sameGrouping(make(A, B)), 1);
    // The same two sets in the other order do not count as the same grouping.
    EXPECT_EQ(ab->sameGrouping(make(B, A)), 0);
    auto* single = new IndexArea(elem("w", A));
    single->prepareGroups();
    EXPECT_EQ(ab->sameGrouping(single->getGroupData()), 0);
}

}  // namespace
