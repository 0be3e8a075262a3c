// General constant sets: sorted order, duplicates, maximum, grouping,
// matching rests, equality and printing.
#include "graph/const_elem_hash_table.h"
#include "graph/const_set_sequence.h"
#include "graph/graph_seams.h"
#include "graph/set_algebra_support.h"

namespace {

using namespace setalg;

// The tests fill sets by hand and compare the results as text or position lists. Several of them
// run the same query before and after a set grows, is copied or gets a hash table, because cached
// orders and tables must never change an answer.
class GeneralSets : public SetAlgebra {};

std::vector<int> order_of(ConstSetNodeGeneral& s) {
    // The list holds positions in ascending order of value, with -2 after a position for each
    // further equal element and -1 at the end. It is read up to its capacity, so the end mark is
    // compared too.
    Block<int> o;
    s.setOrder(o);
    return std::vector<int>(o.data, o.data + o.capacity);
}

// The profiler hook is a lambda without captures, so its counter has to live outside the test.
int g_sorts = 0;

TEST_F(GeneralSets, SetOrderSortsAndMarksRepeats) {
    struct Case {
        std::vector<const char*> items;
        std::vector<int> order;
    };
    // Items 2, 1, 2 give 1, 0, -2, -1: position 1 is smallest, position 0 follows, and -2 stands
    // for the other 2. In the case with two 1.5 values position 2 leads instead of 0, so which of
    // the equal elements comes first must not be relied on.
    const Case cases[] = {
        {{"3", "1", "2"}, {1, 2, 0, -1}},
        {{"2", "1", "2"}, {1, 0, -2, -1}},
        {{"\"b\"", "\"a\""}, {1, 0, -1}},
        {{"1.5", "-2.5", "1.5", "0.25"}, {1, 3, 2, -2, -1}},
        {{"\"c\"", "2", "\"a\""}, {1, 2, 0, -1}},  // numbers below texts
    };
    for (const Case& c : cases) {
        auto* s = new ConstSetNodeGeneral();
        for (const char* it : c.items) s->addElem(new ConstElemNodeValue(it));
        EXPECT_EQ(order_of(*s), c.order) << c.items[0];
    }
}

TEST_F(GeneralSets, SetOrderOfMixedIntAndDoubleMarksTheLaterEqualOne) {
    ConstSetNodeGeneral* s = set1({"2", "2.5", "1"});
    s->addElem(new ConstElemNodeValue(2.0));  // equal to the int 2
    std::vector<int> o = order_of(*s);
    ASSERT_EQ(o.size(), 5u);
    EXPECT_EQ(o[0], 2);
    // The int 2 at position 0 and the double 2.0 at position 3 compare equal, so either may lead;
    // the other one becomes the -2.
    EXPECT_TRUE((o[1] == 0 || o[1] == 3)) << o[1];
    EXPECT_EQ(o[2], -2);
    EXPECT_EQ(o[3], 1);
    EXPECT_EQ(o[4], -1);
}

TEST_F(GeneralSets, SetOrderOfTuplesIsLexicographic) {
    ConstSetNodeGeneral* s = setn({{"2", "a"}, {"1", "b"}, {"2", "a"}, {"1", "a"}});
    std::vector<int> o = order_of(*s);
    ASSERT_EQ(o.size(), 5u);
    EXPECT_EQ(o[0], 3);
    EXPECT_EQ(o[1], 1);
    // Both (2,a) tuples tie in every component, so only the pair of entries is fixed, not which
    // position is named.
    EXPECT_TRUE(o[2] == 0 || o[2] == 2) << o[2];
    EXPECT_EQ(o[3], -2);
    EXPECT_EQ(o[4], -1);
}

TEST_F(GeneralSets, SetOrderLeavesAnEmptySetsListAloneAndAnswersTheCache) {
    ConstSetNodeGeneral empty;
    // The block is filled beforehand to show that an empty set writes nothing, not even the end
    // mark. A caller has to check for emptiness before reading the list.
    Block<int> o(2);
    o[0] = 7;
    o[1] = 8;
    empty.setOrder(o);
    EXPECT_EQ(o.capacity, 2);
    EXPECT_EQ(o[0], 7);
    EXPECT_EQ(o[1], 8);

    // The hooks are shared state, so the previous ones are kept and put back at the end of the
    // test.
    const GraphProfilerHooks saved = graph_profiler_hooks();
    GraphProfilerHooks hooks;
    hooks.begin = [](const char* slot) {
        if (std::string(slot) == "setOrder") ++g_sorts;
    };
    set_graph_profiler_hooks(hooks);
    g_sorts = 0;
    ConstSetNodeGeneral* s = set1({"3", "1", "2"});
    EXPECT_EQ(order_of(*s), (std::vector<int>{1, 2, 0, -1}));
    EXPECT_EQ(order_of(*s), (std::vector<int>{1, 2, 0, -1}));
    // Two requests cost one sort, because the second is answered from the stored order.
    EXPECT_EQ(g_sorts, 1);
    s->addElem(new ConstElemNodeValue(0));  // drops the cache
    // The new 0 sits at position 3 but is the smallest value, so a stale order would be wrong both
    // in length and in its first entry.
    EXPECT_EQ(order_of(*s), (std::vector<int>{3, 1, 2, 0, -1}));
    EXPECT_EQ(g_sorts, 2);
    // A copy takes the cache along.
    ConstSetNodeGeneral copy(*s);
    EXPECT_EQ(order_of(copy), (std::vector<int>{3, 1, 2, 0, -1}));
    EXPECT_EQ(g_sorts, 2);
    set_graph_profiler_hooks(saved);
}

TEST_F(GeneralSets, SetOrderOfMixedDimensionsStops) {
    ConstSetNodeGeneral* s = setn({{"1", "2"}, {"3"}});
    // Tuples of dimension 2 and 1 have no common order, so sorting stops instead of giving an
    // arbitrary list.
    EXPECT_STOPS(order_of(*s), lit("<<TALVIK 5>> "));
}

TEST_F(GeneralSets, RemoveDuplicatesKeepsFirstOccurrences) {
    ConstSetNodeGeneral* s = set1({"a", "b", "a", "c", "b"});
    s->removeDuplicates();
    EXPECT_EQ(set_text(*s), "(a) (b) (c)");
    // Removing the second a moves c from position 3 to 2. Lookups must answer with the new
    // positions, not those from before the removal.
    EXPECT_EQ(s->getElemPos(ev({"c"})), 2);
    EXPECT_EQ(s->getElemPos(ev({"b"})), 1);
}

TEST_F(GeneralSets, GetMaxElemGivesTheFirstOfEqualMaxima) {
    ConstSetNodeGeneral* s = setn({{"1", "2"}, {"3", "0"}, {"3", "0"}});
    // Elements are compared by pointer here: positions 1 and 2 hold equal maxima, and the earlier
    // one has to be returned.
    EXPECT_EQ(s->getMaxElem(), s->getElem(1));
    ConstSetNodeGeneral empty;
    EXPECT_STOPS(empty.getMaxElem(), lit("<<TALVIK 24>> 空集合から最大要素を求めようとしました.\n"));
}

TEST_F(GeneralSets, GroupingSplitsByKey) {
    ConstSetNodeGeneral* s = setn({{"1", "a"}, {"2", "b"}, {"1", "c"}});
    // Each start and count pair names a run of components that goes into the key; here it is just
    // component 0. The part at position k holds the whole tuples, key included, that belong to key
    // k.
    const int start[] = {0};
    const int count[] = {1};
    int nKeys = -1;
    Block<ConstSetNodeGeneral*> parts;
    ConstSetNodeGeneral keys(*s, 1, start, count, nKeys, parts);
    EXPECT_EQ(nKeys, 2);
    EXPECT_EQ(set_text(keys), "(1) (2)");
    EXPECT_EQ(set_text(*parts[0]), "(1,a) (1,c)");
    EXPECT_EQ(set_text(*parts[1]), "(2,b)");

    // Two groups: components 2 and 0 make the key.
    ConstSetNodeGeneral* t = setn({{"1", "x", "a"}, {"2", "y", "a"}, {"1", "z", "a"}, {"1", "x", "b"}});
    // Key components follow the order of the runs, not that of the tuple: (1,x,a) gives component
    // 2 and then component 0, so its key is (a,1). It shares that key with (1,z,a), while (1,x,b)
    // gets (b,1).
    const int start2[] = {2, 0};
    const int count2[] = {1, 1};
    Block<ConstSetNodeGeneral*> parts2;
    ConstSetNodeGeneral keys2(*t, 2, start2, count2, nKeys, parts2);
    EXPECT_EQ(nKeys, 3);
    EXPECT_EQ(set_text(keys2), "(a,1) (a,2) (b,1)");
    EXPECT_EQ(set_text(*parts2[0]), "(1,x,a) (1,z,a)");
    EXPECT_EQ(set_text(*parts2[2]), "(1,x,b)");
}

TEST_F(GeneralSets, CollectMatchingAddsEachRestOnceWithOrWithoutAPrefixTable) {
    for (int keyed : {0, 1}) {
        ConstSetNodeGeneral* s = setn({{"1", "a"}, {"2", "b"}, {"1", "c"}, {"1", "a"}});
        // The second round has a table keyed by the first component, so both the plain search and
        // the table search must give the same rests.
        if (keyed) s->newHashTable(-1, 1);
        ConstSetNodeGeneral r;
        // Prefix 1 matches three tuples with the rests a, c and a; the last is already in r and is
        // not added again.
        s->collectMatching(ev({"1"}), 1, r);
        EXPECT_EQ(set_text(r), "(a) (c)") << keyed;
    }
}

TEST_F(GeneralSets, WholeElementLookupIgnoresAPrefixKeyedTable) {
    ConstSetNodeGeneral* s = setn({{"1", "a"}, {"2", "b"}});
    s->newHashTable(-1, 1);
    // A tuple with prefix 1 exists, but (1,b) does not. Answering from the prefix table alone
    // would wrongly report a hit.
    EXPECT_EQ(s->getElemPos(ev({"1", "b"})), -1);
    EXPECT_EQ(s->getElemPos(ev({"2", "b"})), 1);
    EXPECT_FALSE(s->includes(ev({"2", "a"})));
}

TEST_F(GeneralSets, AddIfAbsentAppendsTheExtractedPartOnce) {
    ConstSetNodeGeneral r;
    // The numbers are the first component and the end, which is exclusive, with -1 meaning up to
    // the last component. So (1,a,x) from 1 gives (a,x), the second call gives the same part and
    // adds nothing, and the range 1 to 2 of (2,b,x) gives (b).
    r.addIfAbsent(ev({"1", "a", "x"}), 1, -1);
    r.addIfAbsent(ev({"2", "a", "x"}), 1, -1);
    r.addIfAbsent(ev({"2", "b", "x"}), 1, 2);
    EXPECT_EQ(set_text(r), "(a,x) (b)");
}

TEST_F(GeneralSets, EqualIsOrderedAndOnlyBetweenGeneralSets) {
    ConstSetNodeGeneral* ab = set1({"1", "2"});
    ConstSetNodeGeneral* ab2 = set1({"1", "2.0"});
    ConstSetNodeGeneral* ba = set1({"2", "1"});
    auto* seq = new ConstSetNodeSequence(*el({"1", "2"}));
    // The int 2 and the double 2.0 count as equal here, while the same elements in another order
    // do not.
    EXPECT_EQ(ab->Equal(ab2, 0), 1);
    EXPECT_EQ(ab->Equal(ba, 0), 0);
    EXPECT_EQ(ab->Equal(ab2, 1), 0);
    // The sequence holds the same values 1 and 2, yet the kind of set decides, whichever side is
    // asked.
    EXPECT_EQ(ab->Equal(seq, 0), 0);
    EXPECT_EQ(seq->Equal(ab, 0), 0);
    EXPECT_FALSE(ab->equals(ab2));  // as set nodes: identity
    EXPECT_TRUE(ab->equals(ab));
}

TEST_F(GeneralSets, DescribeElidesTheMiddleOfLongSets) {
    auto make = [](int n) {
        auto* s = new ConstSetNodeGeneral();
        for (int i = 0; i < n; ++i) s->addElem(new ConstElemNodeValue(i));
        return s;
    };
    ConstSetNodeGeneral* s22 = make(22);
    // With 22 elements, 0 to 10 and 12 to 21 are printed and only 11 is left out. The 21-element
    // set below is printed in full, which fixes the limit between the two.
    std::string expect22 = "{0 1 2 3 4 5 6 7 8 9 10 < ... > ";
    for (int i = 12; i < 22; ++i) expect22 += std::to_string(i) + (i < 21 ? " " : "");
    expect22 += "}";
    // The two argument pairs differ in the line end: the first call finishes the line, the second
    // leaves it open for more text.
    EXPECT_EQ(capture([&] { s22->describe(0, 0); }), expect22 + "\n");
    EXPECT_EQ(capture([&] { s22->describe(1, -1); }), expect22);

    ConstSetNodeGeneral* s21 = make(21);
    std::string expect21 = "{";
    for (int i = 0; i < 21; ++i) expect21 += std::to_string(i) + (i < 20 ? " " : "");
    EXPECT_EQ(capture([&] { s21->describe(1, -1); }), expect21 + "}");

    char* text = nullptr;
    s22->describeAsRangeChar(text);
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(std::string(text), expect22);
    // The text is handed over to the caller, who must release it with free.
    std::free(text);
}

// Writes every call into one log in order, so a single comparison covers the kind, position, value
// and sequence of the cells.
class CellRecorder : public ShowDataCells {
public:
    std::vector<std::string> log;
    void setRowLength(int row, int length) override {
        log.push_back("row " + std::to_string(row) + " " + std::to_string(length));
    }
    void setValueCell(int position, const Value& v) override {
        char buf[64];
        log.push_back("value " + std::to_string(position) + " " + v.toText(sizeof buf, buf));
    }
    void setIndexCell(int position, const Value& v) override {
        char buf[64];
        log.push_back("index " + std::to_string(position) + " " + v.toText(sizeof buf, buf));
    }
};

TEST_F(GeneralSets, ShowDataWritesIndexCellsForGeneralAndValueCellsForSequences) {
    ConstSetNodeGeneral* s = setn({{"1", "a"}, {"2", "b"}});
    CellRecorder rec;
    int p = 4;
    s->showData(3, p, rec);
    // The position is carried through the call: two pairs fill cells 4 to 7, so 4 becomes 8, the
    // next free cell. The row length counts cells, not tuples.
    EXPECT_EQ(p, 8);
    EXPECT_EQ(rec.log, (std::vector<std::string>{"row 3 4", "index 4 1", "index 5 a", "index 6 2",
                                                 "index 7 b"}));
    ConstSetNodeGeneral empty;
    CellRecorder none;
    empty.showData(0, p, none);
    // An empty set reports no cells and no row length either.
    EXPECT_TRUE(none.log.empty());

    auto* seq = new ConstSetNodeSequence(*el({"1", "3"}));
    CellRecorder srec;
    seq->showData(0, p, srec);
    // The bounds 1 and 3 expand to three value cells numbered from 0, so the position ends at 3
    // and the log has four entries with the row length.
    EXPECT_EQ(p, 3);
    ASSERT_EQ(srec.log.size(), 4u);
    EXPECT_EQ(srec.log[0], "row 0 3");
    EXPECT_EQ(srec.log[1], "value 0 1");
}

TEST_F(GeneralSets, CopiesThatGrowKeepTheSourceTableConsistent) {
    ConstSetNodeGeneral* a = set1({"a", "b"});
    EXPECT_EQ(a->getElemPos(ev({"b"})), 1);  // builds a's table
    // The copy is taken after the table exists. Adding c to the copy must not make the original
    // find an element it does not hold.
    ConstSetNodeGeneral copy(*a);
    copy.addElem(new ConstElemNodeValue("c"));
    EXPECT_EQ(copy.getElemPos(ev({"c"})), 2);
    EXPECT_EQ(a->getElemPos(ev({"c"})), -1);
    EXPECT_EQ(a->getnElem(), 2);
}

TEST_F(GeneralSets, FirstOnAGeneralSetIsAMisuse) {
    ConstSetNodeGeneral* s = set1({"a"});
    EXPECT_STOPS(s->first(nullptr), lit("SetNode::first() is only valid for SetNameNode. \n"));
}

}  // namespace
