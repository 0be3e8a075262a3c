// Evaluation rows of declared sets: pending leaves, threads, the shared
// leaves of sets with several references, the row buffer, and the
// assignment tables that extend superSets.
#include "declared_set_support.h"

namespace dset {
namespace {

// Checks how declared sets are evaluated through leaves, rows and threads, then the buffer that
// stores rows and the tables that assign to sets. In these tests eval in mode 2 hands out a
// pending leaf, mode 0 also records a row for it in the open thread, and mode 1 returns it filled.
// A thread opened by pushEvalRowThread is closed by processEvalRowThread, which fills the leaves
// of its rows. AssignTable adds definitions to sets in rebuild and takes them back in cancelAll.
ConstIndexArea* const kNoArea = nullptr;

class SetEvalRows : public DeclaredSets {
protected:
    // S over i in I = {1 2}: S[i] = {a} (definition 1), then {b} (definition 2).
    void makeIndexed() {
        I = valued("I", {"1", "2"});
        i = elem("i", I);
        S = indexed("S", i);
        S->assign(i, set1({"a"}), nullptr);
        S->assign(i, set1({"b"}), nullptr);
    }
    // Chooses the tuple for which S is evaluated next. It needs makeIndexed first, since i is null
    // until then.
    void at(const char* k) { i->setCurrentValue(setalg::ev({k}), nullptr, 0); }

    SetNameNode* I = nullptr;
    ElemNameNode* i = nullptr;
    SetNameNode* S = nullptr;
};

TEST_F(SetEvalRows, OneReferenceGivesANewUnnamedLeafEveryTime) {
    SetNameNode* s = valued("S", {"a"});
    // The arc is made for its effect on the set alone. One reference is not enough for sharing, so
    // each call gives a new leaf without a name.
    new SetArc(s, nullptr);
    PGSet* first = s->eval(nullptr, 1, 2, nullptr);
    PGSet* second = s->eval(nullptr, 1, 2, nullptr);
    EXPECT_NE(first, second);
    EXPECT_EQ(first->name, nullptr);
    EXPECT_TRUE(first->isPending());
}

TEST_F(SetEvalRows, TwoReferencesShareOneNamedLeafPerTupleAndDefinition) {
    makeIndexed();
    new SetArc(S, i);
    new SetArc(S, i);
    at("1");
    PGSet* leaf = S->eval(i, 1, 2, nullptr);
    // A shared leaf is found by tuple and definition together: definition 2 for the same tuple, or
    // definition 1 for tuple 2, has a leaf of its own. The name shows the set and tuple but not
    // the definition.
    EXPECT_EQ(S->eval(i, 1, 2, nullptr), leaf);
    ASSERT_NE(leaf->name, nullptr);
    EXPECT_STREQ(leaf->name, "S[1]");
    EXPECT_NE(S->eval(i, 2, 2, nullptr), leaf);
    at("2");
    EXPECT_NE(S->eval(i, 1, 2, nullptr), leaf);
    // Definition 0 never shares.
    EXPECT_NE(S->eval(i, 0, 2, nullptr), S->eval(i, 0, 2, nullptr));
    EXPECT_EQ(S->eval(i, 0, 2, nullptr)->name, nullptr);
}

TEST_F(SetEvalRows, ModeOneFillsTheLeafOfTheDefinitionThatHolds) {
    makeIndexed();
    at("2");
    EXPECT_EQ(set_text(*S->eval(i, 1, 1, nullptr)->evalConst()), "(a)");
    // Definition -1 stands for the latest one, here the second. The first stays reachable by its
    // number.
    EXPECT_EQ(set_text(*S->eval(i, -1, 1, nullptr)->evalConst()), "(b)");
    // Mode 1 needs no thread from the caller and leaves neither a thread nor a row behind.
    EXPECT_EQ(setEvalThreadDepth(), 0);
    EXPECT_EQ(setEvalRowCount(), 0);
}

TEST_F(SetEvalRows, ModeZeroWaitsForItsThread) {
    makeIndexed();
    new SetArc(S, i);
    new SetArc(S, i);
    at("1");
    // A thread is opened before the mode 0 call, so that the row has a place to wait.
    pushEvalRowThread();
    PGSet* leaf = S->eval(i, 2, 0, nullptr);
    EXPECT_TRUE(leaf->isPending());
    EXPECT_EQ(setEvalRowCount(), 1);
    processEvalRowThread();
    // The leaf handed out earlier is filled in place, so whoever holds the pointer sees the value
    // without calling eval again.
    EXPECT_FALSE(leaf->isPending());
    EXPECT_EQ(set_text(*leaf->evalConst()), "(b)");
    EXPECT_EQ(setEvalRowCount(), 0);
    EXPECT_EQ(setEvalThreadDepth(), 0);

    // A row whose leaf is already filled is not evaluated again.
    PGSetArgPGSet* value = leaf->args[0];
    pushEvalRowThread();
    recordEvalRow(S, 2, i, setalg::ev({"1"}), leaf, nullptr);
    processEvalRowThread();
    EXPECT_EQ(leaf->args[0], value);
}

TEST_F(SetEvalRows, OperationNodeEvaluatesItsOperandsInItsThread) {
    SetNameNode* a = valued("A", {"a"});
    SetNameNode* b = valued("B", {"b"});
    SetEntityNode u(theOps.unionSet, a, nullptr, b, nullptr);
    pushEvalRowThread();
    PGSet* pending = u.eval(nullptr, 0, 0, nullptr);
    // One row for each operand, A and B; the union node adds none of its own.
    EXPECT_EQ(setEvalRowCount(), 2);
    processEvalRowThread();
    EXPECT_EQ(set_text(*pending->evalConst()), "(a) (b)");
    EXPECT_EQ(set_text(*u.eval(nullptr, 0, 1, nullptr)->evalConst()), "(a) (b)");
    EXPECT_EQ(setEvalThreadDepth(), 0);
}

TEST_F(SetEvalRows, DefinitionPastTheLatestStops) {
    SetNameNode* s = valued("S", {"a"});
    // The set has one definition, so 2 is already past the latest.
    EXPECT_STOPS(s->eval(nullptr, 2, 1, nullptr), setalg::lit("SetNameNode::eval() cn exceeds getlastContNum().\n"));
}

TEST_F(SetEvalRows, ThreadMisuseStops) {
    // No thread has been pushed, so there is nothing to process.
    EXPECT_STOPS(processEvalRowThread(), "Impossible");
    auto* orphan = new PGSet("orphan");
    EXPECT_STOPS(entryPreviousEvalRowThread(orphan), "entryPreviousEvalRowThread::Impossible");
}

TEST_F(SetEvalRows, PendingLeafIsMovedIntoTheCurrentThread) {
    makeIndexed();
    new SetArc(S, i);
    new SetArc(S, i);
    at("1");
    pushEvalRowThread();
    PGSet* leaf = S->eval(i, 2, 0, nullptr);
    // An inner evaluation in mode 1 meets the shared leaf still pending
    // and fills it from the row of the outer thread.
    pushEvalRowThread();
    PGSet* again = S->eval(i, 2, 1, nullptr);
    EXPECT_EQ(again, leaf);
    processEvalRowThread();
    // Two pushes and one processed thread leave a depth of 1; the outer thread must still be
    // processed to close it.
    EXPECT_EQ(setEvalThreadDepth(), 1);
    processEvalRowThread();
    EXPECT_EQ(set_text(*leaf->evalConst()), "(b)");
}

TEST_F(SetEvalRows, MissingKeyMakesTheKeySetTheEntrysOwn) {
    EvalTable table;
    table.setName("S");
    ConstSetNodeGeneral* keys = set1({"a", "b", "c"});
    PGSet* la = table.lookup(1, setalg::ev({"a"}), keys, 0);
    // The last argument is the position of the tuple in the key set, counted from 0, so c goes
    // with 2.
    PGSet* lc = table.lookup(1, setalg::ev({"c"}), keys, 2);
    EvalTableEntry* e = table.entryFor(1);
    // As long as the tuples come from keys, the entry borrows the caller's set instead of copying
    // it, which csnIsOriginal 0 records.
    EXPECT_EQ(e->keySet, keys);
    EXPECT_EQ(e->csnIsOriginal, 0);
    // As d is not in keys, the entry changes to a key set of its own and leaves the caller's
    // untouched. It takes over only tuples that have a leaf, so b, never looked up, is missing.
    PGSet* ld = table.lookup(1, setalg::ev({"d"}), nullptr, 0);
    EXPECT_EQ(e->csnIsOriginal, 1);
    EXPECT_NE(e->keySet, keys);
    EXPECT_EQ(set_text(*e->keySet), "(a) (c) (d)");
    // Position 2 refers to keys, while c now stands at position 1 in the entry's own set; the old
    // leaf must be found all the same.
    EXPECT_EQ(table.lookup(1, setalg::ev({"c"}), keys, 2), lc);
    EXPECT_EQ(table.lookup(1, setalg::ev({"a"}), nullptr, 0), la);
    EXPECT_EQ(table.lookup(1, setalg::ev({"d"}), nullptr, 0), ld);
    EXPECT_STREQ(ld->name, "S[d]");
    EXPECT_STOPS(e->makeCsnOriginal(), "makeCsnOriginal:: Impossible. csnIsOriginal = 1");
}

// ------------------------------------------------------------------ row buffer

using EvalRowBuffers = RuntimePools;

TEST_F(EvalRowBuffers, RowsThatCrossAChunkEndAreKeptApart) {
    EvalRowBuffer b("T", 100);
    auto row = [](int n, int base) {
        ElemValue v(n, 0);
        for (int k = 0; k < n; ++k) v[k] = Value(base + k);
        return v;
    };
    // With 100 cells to a chunk, row 0 fills cells 0 to 59. Row 1 would need 60 to 109, so 40 of
    // its cells fall in chunk 0 and 10 in chunk 1, and row 2 starts at position 10 of chunk 1.
    b.putRow(0, row(60, 0));
    b.putRow(1, row(50, 1000));
    b.putRow(2, row(10, 2000));
    b.putRow(3, ElemValue());
    EXPECT_EQ(b.getRowCount(), 4);
    EXPECT_EQ(b.rowChunk(0), 0);
    EXPECT_EQ(b.rowPosition(0), 0);
    EXPECT_EQ(b.rowChunk(1), 0);
    // Position -1 marks a row that does not lie in one piece inside a chunk; longRows then has an
    // entry for it.
    EXPECT_EQ(b.rowPosition(1), -1);
    ASSERT_GE(b.longRows.capacity, 1);
    EXPECT_NE(b.longRows[0], nullptr);
    EXPECT_EQ(b.rowChunk(2), 1);
    EXPECT_EQ(b.rowPosition(2), 10);
    EXPECT_EQ(b.numberOfChunks(), 2);
    for (int r = 0; r < 3; ++r) {
        ElemValue v;
        b.getRow(v, r);
        const int n = r == 0 ? 60 : r == 1 ? 50 : 10;
        ASSERT_EQ(v.nDim, n);
        EXPECT_EQ(v[0].intValue(), r * 1000);
        EXPECT_EQ(v[n - 1].intValue(), r * 1000 + n - 1);
    }
    // Starts with one cell, so that reading the empty row has to reduce it to none.
    ElemValue empty(setalg::ev({"x"}));
    b.getRow(empty, 3);
    EXPECT_EQ(empty.nDim, 0);
}

// Rows read one after another into the same value: it takes each row's
// size and cells, whether it grows, shrinks, keeps its size or empties.
TEST_F(EvalRowBuffers, RowsReadIntoOneValueTakeEachRowsCells) {
    EvalRowBuffer b("T", 16);
    // The sizes 2, 2, 1, 4, 3, 0 and 2 add up to 14 cells, so all rows fit into the 16 given and
    // none crosses an end.
    const std::vector<std::vector<int>> rows = {{1, 2}, {3, 4}, {5}, {6, 7, 8, 9}, {10, 11, 12}, {}, {13, 14}};
    for (std::size_t r = 0; r < rows.size(); ++r) {
        ElemValue v(static_cast<int>(rows[r].size()), 0);
        for (std::size_t k = 0; k < rows[r].size(); ++k) v[static_cast<int>(k)] = Value(rows[r][k]);
        // Gives one row mixed types. Row 6 later puts an int into the same cell, so the type must
        // change back as well.
        if (r == 4) v[1] = Value("text");
        b.putRow(static_cast<int>(r), v);
    }
    ElemValue into(setalg::ev({"x", "y", "z"}));
    for (std::size_t r = 0; r < rows.size(); ++r) {
        b.getRow(into, static_cast<int>(r));
        ASSERT_EQ(into.nDim, static_cast<int>(rows[r].size())) << r;
        for (int k = 0; k < into.nDim; ++k) {
            if (r == 4 && k == 1) {
                EXPECT_EQ(into.getType(k), VT_TEXT);
                EXPECT_STREQ(into[k].textValue(), "text");
            } else {
                EXPECT_EQ(into.getType(k), VT_INT) << r << "/" << k;
                EXPECT_EQ(into[k].intValue(), rows[r][static_cast<std::size_t>(k)]) << r << "/" << k;
            }
        }
    }
}

// ------------------------------------------------------------------ assignment tables

using AssignTables = DeclaredSets;

TEST_F(AssignTables, OneEntryAssignsTheWholeSetByOneUnion) {
    SetNameNode* a = valued("A", {"a"});
    SetArc* arcs[1] = {new SetArc(a, nullptr)};
    AssignTable t(nullptr, 1, arcs);
    ASSERT_EQ(t.nGroups, 1);
    ASSERT_EQ(t.nEntries, 1);
    t.rebuild("T", set1({"b", "c"}));
    // Both new elements arrive in one added definition: the number goes from 1 to 2, not to 3.
    EXPECT_EQ(a->getlastContNum(), 2);
    EXPECT_EQ(value_of(a), "(a) (b) (c)");
    EXPECT_EQ(t.assigned[0], 1);
    t.cancelAll();
    EXPECT_EQ(value_of(a), "(a)");
}

TEST_F(AssignTables, EntryWhoseSetHoldsItsProjectionStaysUnmarked) {
    SetNameNode* a = valued("A", {"a"});
    SetNameNode* b = valued("B", {"x"});
    SetArc* arcs[2] = {new SetArc(a, nullptr), new SetArc(b, nullptr)};
    AssignTable t(nullptr, 2, arcs);
    ASSERT_EQ(t.nGroups, 2);
    EXPECT_EQ(t.offset[1], 1);
    // The tuple splits into a for A and x for B. Each set already holds its part, so neither gets
    // a new definition.
    t.rebuild("T", setn({{"a", "x"}}));
    EXPECT_EQ(t.assigned[0], 0);
    EXPECT_EQ(t.assigned[1], 0);
    EXPECT_EQ(a->getlastContNum(), 1);
    EXPECT_EQ(b->getlastContNum(), 1);
    t.cancelAll();
    EXPECT_EQ(value_of(a), "(a)");
    EXPECT_EQ(value_of(b), "(x)");

    // Only y is new, so B alone gets a definition. A has none to give back, and cancelAll must
    // leave its value as it was.
    t.rebuild("T", setn({{"a", "y"}}));
    EXPECT_EQ(t.assigned[0], 0);
    EXPECT_EQ(t.assigned[1], 1);
    EXPECT_EQ(value_of(b), "(x) (y)");
    t.cancelAll();
    EXPECT_EQ(value_of(b), "(x)");
    EXPECT_EQ(value_of(a), "(a)");

    // No tuples: nothing assigned, nothing marked.
    t.rebuild("T", new ConstSetNodeGeneral());
    EXPECT_EQ(t.assigned[0] + t.assigned[1], 0);
}

TEST_F(AssignTables, SetBehindTwoComponentsFormsOneGroup) {
    SetNameNode* a = valued("A", {"a"});
    SetArc* arcs[2] = {new SetArc(a, nullptr), new SetArc(a, nullptr)};
    AssignTable t(nullptr, 2, arcs);
    ASSERT_EQ(t.nGroups, 1);
    ASSERT_EQ(t.nEntries, 2);
    EXPECT_EQ(t.offset[0], 0);
    // offset goes by entry, not by group: it names the component of the tuple that the entry
    // takes, 0 and 1 here, although both entries belong to one group.
    EXPECT_EQ(t.offset[1], 1);
    t.rebuild("T", setn({{"b", "c"}}));
    EXPECT_EQ(value_of(a), "(a) (b) (c)");
}

TEST_F(AssignTables, ProductElementGivesItsComponentsTheirProjections) {
    SetNameNode* I = valued("I", {"1"});
    SetNameNode* J = valued("J", {"x"});
    ElemNameNode* i = elem("i", I);
    ElemNameNode* j = elem("j", J);
    auto* area = new IndexArea(i);
    // The order of adding fixes the components: i takes the first part of a tuple and j the
    // second.
    area->addIndexElem(j);
    AssignTable t(area);
    ASSERT_EQ(t.nGroups, 2);
    EXPECT_EQ(t.compElem[0], i);
    EXPECT_EQ(t.compElem[1], j);
    t.rebuild("T", setn({{"2", "y"}}));
    EXPECT_EQ(value_of(I), "(1) (2)");
    EXPECT_EQ(value_of(J), "(x) (y)");
    EXPECT_EQ(elem_text(i->getElemValue()), "2");
    EXPECT_EQ(elem_text(j->getElemValue()), "y");
}

}  // namespace
}  // namespace dset
