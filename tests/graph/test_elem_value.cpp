/*
 * Checks ElemValue, the tuple of Value cells, from construction, copy and move through hashing,
 * comparison and slicing to its conversion into constant element nodes. The helper ev turns short
 * texts into typed tuples, and many tests apply one operation to them and read the cells back. The
 * empty tuple is treated as a value of its own, with zero components and a null cell pointer. The
 * last tests pass one ElemComponentCache through a series of newConstElemNode calls, so that equal
 * components become one shared node; the cache is declared ahead of the tuples and outlives them.
 */
#include <gtest/gtest.h>

#include "support/runtime_pools.h"

#include <cstdio>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "graph/const_elem_node.h"
#include "graph/elem_value.h"
#include "support/stops.h"

namespace {

class ElemValues : public RuntimePools {};

// A tuple from items parsed as data ("a" a text, "1" an int, ...).
ElemValue ev(std::initializer_list<const char*> items) {
    ElemValue v(static_cast<int>(items.size()), 0);
    int i = 0;
    for (const char* it : items) v[i++] = Value(it);
    return v;
}

TEST_F(ElemValues, HashesOfTheEmptyValueAndNeverZeroStep) {
    ElemValue empty;
    EXPECT_EQ(empty.hashForward(7, -1), 0);
    // The backward hash is meant as a probe step, hence 1 and not 0 for an empty value: a step of
    // 0 would keep a probe on one slot.
    EXPECT_EQ(empty.hashBackward(7, -1), 1);
    for (int i = -50; i <= 50; ++i) {
        ElemValue v(2, 0);
        v[0] = Value(i);
        v[1] = Value(i * 7);
        EXPECT_NE(v.hashBackward(7, -1), 0);
        EXPECT_GE(v.hashForward(7, -1), 0);
        EXPECT_LT(v.hashForward(7, -1), 7);
    }
    // Forward folds first to last, backward last to first.
    ElemValue ab = ev({"1", "2"});
    EXPECT_EQ(ab.hashForward(1 << 23, -1), Value(2).hash(Value(1).hash(0, 1 << 23), 1 << 23));
    EXPECT_EQ(ab.hashBackward(1 << 23, -1), Value(1).hash(Value(2).hash(0, 1 << 23), 1 << 23));
    // The second argument limits how many leading components are folded: 1 takes the first alone,
    // 0 takes none and leaves the start value 0, and -1 above takes the whole tuple.
    EXPECT_EQ(ab.hashForward(1 << 23, 1), 1);
    EXPECT_EQ(ab.hashForward(1 << 23, 0), 0);
}

TEST_F(ElemValues, ConstructionCopyAndConcatenation) {
    ElemValue a = ev({"1", "2"});
    // An empty operand makes the joined value empty; it does not return the other operand
    // unchanged.
    EXPECT_EQ(ElemValue(a, ElemValue()).nDim, 0);
    EXPECT_EQ(ElemValue(ElemValue(), a).nDim, 0);
    ElemValue c(a, ev({"x"}));
    ASSERT_EQ(c.nDim, 3);
    EXPECT_STREQ(c[2].textValue(), "x");
    // A start position alone takes the rest of the tuple, here the 2 at position 1; the form with
    // 1, 1 below is a half-open range and holds nothing.
    ElemValue one(a, 1);
    ASSERT_EQ(one.nDim, 1);
    EXPECT_EQ(one[0].intValue(), 2);
    EXPECT_EQ(ElemValue(a, 1, 1).nDim, 0);
    ElemValue d(2.5);
    EXPECT_EQ(d.getType(0), VT_DOUBLE);

    ElemValue t = ev({"abc"});
    ElemValue copy(t);
    EXPECT_EQ(copy[0].textValue(), t[0].textValue());  // texts are shared
    copy = a;                                          // count changes: new storage
    EXPECT_EQ(copy.nDim, 2);
    copy = ElemValue();
    EXPECT_EQ(copy.nDim, 0);
    EXPECT_EQ(copy.values, nullptr);

    // A move takes the cells over (copied when they sit in the value) and
    // leaves the source empty.
    for (int n = 1; n <= 3; ++n) {
        ElemValue src(n, 0);
        for (int i = 0; i < n; ++i) src[i] = Value(10 + i);
        ElemValue moved(std::move(src));
        EXPECT_EQ(src.nDim, 0);
        EXPECT_EQ(src.values, nullptr);
        ElemValue target = ev({"x", "y"});
        target = std::move(moved);
        EXPECT_EQ(moved.nDim, 0);
        ASSERT_EQ(target.nDim, n);
        for (int i = 0; i < n; ++i) EXPECT_EQ(target[i].intValue(), 10 + i);
        // One write comes before the copy and one after it: copied must keep 99 while target
        // changes to 7, which fails if the two share cells.
        target[0] = Value(99);
        ElemValue copied(target);
        target[0] = Value(7);
        EXPECT_EQ(copied[0].intValue(), 99);
    }
}

TEST_F(ElemValues, StorageGivenBackComesAgainEmptyAndApart) {
    // Tuples of one to five components are dropped, moved and made again many
    // times (the short ones hold their cells, the storage of the others is
    // kept for reuse): every new value has empty components, and live values
    // never share storage.
    for (int round = 0; round < 3; ++round) {
        std::vector<ElemValue> live;
        for (int n = 1; n <= 5; ++n) {
            for (int k = 0; k < 50; ++k) {
                ElemValue v(n, 0);
                for (int i = 0; i < n; ++i) {
                    EXPECT_EQ(v.getType(i), VT_NONE);
                    // Distinct per size and k, such as 3010 for n = 3 and k = 10, so cells shared
                    // by two live values would show as a wrong number.
                    v[i] = Value(1000 * n + k);
                }
                if (k % 2 == 0) live.push_back(std::move(v));
            }
        }
        size_t at = 0;
        for (int n = 1; n <= 5; ++n)
            for (int k = 0; k < 50; k += 2, ++at) {
                ASSERT_EQ(live[at].nDim, n);
                for (int i = 0; i < n; ++i) EXPECT_EQ(live[at][i].intValue(), 1000 * n + k);
            }
    }
}

TEST_F(ElemValues, GetTypeOutsideTheValueStops) {
    ElemValue a = ev({"1"});
    EXPECT_STOPS(a.getType(1), "ValueType ElemValue::getType\\(int d\\) const\nindex is out of range.\n");
}

TEST_F(ElemValues, LexicographicOrderAndEquality) {
    // gt is the expected greater-than result; -1 marks a pair for which that call is left out,
    // since tuples of different non-zero sizes stop it. Equality may be asked for such a pair and
    // is false.
    const struct {
        ElemValue a, b;
        int gt, eq;
    } cases[] = {
        {ElemValue(), ev({"1", "2"}), 0, 0},
        {ev({"1"}), ElemValue(), 0, 0},
        {ElemValue(), ElemValue(), 0, 1},
        {ev({"2", "0"}), ev({"1", "9"}), 1, 0},
        {ev({"1", "2"}), ev({"1", "3"}), 0, 0},
        {ev({"1", "b"}), ev({"1", "a"}), 1, 0},
        {ev({"1", "a"}), ev({"1", "a"}), 0, 1},
        {ev({"1"}), ElemValue(1.0), 0, 1},
        {ev({"1"}), ev({"1", "1"}), -1, 0},
    };
    for (const auto& c : cases) {
        if (c.gt >= 0) { EXPECT_EQ(ElemValueGreaterThan(c.a, c.b), c.gt); }
        EXPECT_EQ(ElemValueEqual(c.a, c.b), c.eq);
    }
}

TEST_F(ElemValues, ComparingDifferentDimensionsStops) {
    EXPECT_STOPS(ElemValueGreaterThan(ev({"1"}), ev({"1", "2"})),
                 testing::HasSubstr("<<TALVIK 62>> 異なる次元を持つ要素の間に比較が行なわれました.\n"));
}

TEST_F(ElemValues, ExtractChecksItsRange) {
    ElemValue abc = ev({"a", "b", "c"});
    // The range is half-open and an end of -1 means the end of the tuple: 1, -1 gives b and c. The
    // start must lie inside the tuple, so 3 is refused below, while the end may equal the size.
    ElemValue bc = abc.extract(1, -1);
    ASSERT_EQ(bc.nDim, 2);
    EXPECT_STREQ(bc[0].textValue(), "b");
    EXPECT_STREQ(bc[1].textValue(), "c");
    EXPECT_EQ(abc.extract(2, 2).nDim, 0);
    EXPECT_EQ(abc.extract(0, 3).nDim, 3);
    EXPECT_STOPS(abc.extract(3, -1),
                 "ConstElemNode::extract invalid parameter  ip = 3, ie = -1, nDim = 3\n");
    EXPECT_STOPS(abc.extract(1, 4),
                 "ConstElemNode::extract invalid parameter  ip = 1, ie = 4, nDim = 3\n");
    EXPECT_STOPS(abc.extract(-1, 2),
                 "ConstElemNode::extract invalid parameter  ip = -1, ie = 2, nDim = 3\n");
    EXPECT_STOPS(abc.extract(2, 1),
                 "ConstElemNode::extract invalid parameter  ip = 2, ie = 1, nDim = 3\n");
}

TEST_F(ElemValues, GatherAndScatterAreInverse) {
    ElemValue src = ev({"a", "b", "c", "d", "e"});
    // Pairs of start and count name segments of the full tuple: 3, 2 picks d and e, then 0, 1
    // picks a, so packed is d, e, a. The first argument of gather is the sum of the counts.
    Block<int> start(2), count(2);
    start[0] = 3; count[0] = 2;  // d e
    start[1] = 0; count[1] = 1;  // a
    ElemValue packed;
    packed.gather(3, src, 2, start, count);
    ASSERT_EQ(packed.nDim, 3);
    EXPECT_STREQ(packed[0].textValue(), "d");
    EXPECT_STREQ(packed[2].textValue(), "a");
    // scatter is given no total size, so the target gets its 5 cells first; positions 1 and 2
    // belong to no segment and stay VT_NONE.
    ElemValue back(5, 0);
    back.scatter(packed, 2, start, count);
    EXPECT_STREQ(back[3].textValue(), "d");
    EXPECT_STREQ(back[4].textValue(), "e");
    EXPECT_STREQ(back[0].textValue(), "a");
    EXPECT_EQ(back[1].getType(), VT_NONE);
}

TEST_F(ElemValues, NewConstElemNodeByCount) {
    EXPECT_EQ(ElemValue().newConstElemNode(), nullptr);
    ConstElemNode* one = ev({"7"}).newConstElemNode();
    ASSERT_NE(dynamic_cast<ConstElemNodeValue*>(one), nullptr);
    EXPECT_EQ(one->asInt(), 7);
    ConstElemNode* two = ev({"a", "b"}).newConstElemNode();
    auto* g = dynamic_cast<ConstElemNodeGeneral*>(two);
    ASSERT_NE(g, nullptr);
    ASSERT_EQ(g->getDim(), 2);
    EXPECT_NE(dynamic_cast<ConstElemNodeValue*>(g->getComponent(1)), nullptr);
    EXPECT_STREQ(g->getValue(1).textValue(), "b");
    delete one;
    delete two;
}

TEST_F(ElemValues, PrintSeparatesComponentsWithCommas) {
    testing::internal::CaptureStdout();
    ev({"1", "x"}).print();
    // print writes to std::cout; without the flush, buffered text could miss the capture.
    std::cout.flush();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "1,\"x\"");
}

}  // namespace

namespace {

TEST_F(ElemValues, TuplesMadeThroughOneCacheShareTheirEqualComponents) {
    ElemComponentCache cache;
    ConstElemNode* a = ev({"x", "1"}).newConstElemNode(cache);
    ConstElemNode* b = ev({"y", "1"}).newConstElemNode(cache);
    ConstElemNode* c = ev({"x", "1.5"}).newConstElemNode(cache);
    ASSERT_EQ(a->getDim(), 2);
    EXPECT_EQ(a->getComponent(1), b->getComponent(1));
    EXPECT_NE(a->getComponent(0), b->getComponent(0));
    EXPECT_EQ(a->getComponent(0), c->getComponent(0));
    EXPECT_EQ(c->getValue(1).doubleValue(), 1.5);
    // Four nodes for six components: x, 1, y and 1.5, with x and the integer 1 used twice.
    EXPECT_EQ(cache.size(), 4);
    // Equal numbers of different kinds keep their own nodes (the kind shows
    // when the element is written).
    ElemValue one(2, 0);
    one[0] = Value(1.0);
    one[1] = Value(1);
    ConstElemNode* d = one.newConstElemNode(cache);
    EXPECT_NE(d->getComponent(0), d->getComponent(1));
    EXPECT_EQ(d->getComponent(1), a->getComponent(1));
    EXPECT_EQ(d->getValue(0).getType(), VT_DOUBLE);
    // A one-component element is a node of its own, outside the cache.
    ConstElemNode* e = ev({"x"}).newConstElemNode(cache);
    EXPECT_NE(e, a->getComponent(0));
    EXPECT_EQ(cache.size(), 5);
    // a, b and d share the node of the integer 1, so deleting a tuple must not delete components
    // that belong to the cache.
    for (ConstElemNode* t : {a, b, c, d, e}) delete t;
}

TEST_F(ElemValues, ComponentCacheKeepsEveryValueThroughItsGrowth) {
    ElemComponentCache cache;
    std::vector<ConstElemNode*> tuples;
    for (int i = 0; i < 500; ++i) {
        ElemValue v(2, 0);
        v[0] = Value(i);
        v[1] = Value(i % 7);
        tuples.push_back(v.newConstElemNode(cache));
    }
    EXPECT_EQ(cache.size(), 500);
    for (int i = 0; i < 500; ++i) {
        EXPECT_EQ(tuples[i]->getValue(0).intValue(), i);
        // For i = 10 the second component is 3, already stored as the first component of tuple 3;
        // growth of the table must not give it a second node.
        EXPECT_EQ(tuples[i]->getComponent(1), tuples[i % 7]->getComponent(0));
    }
    for (ConstElemNode* t : tuples) delete t;
}

// Names that differ only in their last characters (column names of a
// converted matrix) spread over the table instead of queueing in a few slots.
TEST_F(ElemValues, ComponentCacheSpreadsNamesWithACommonPrefix) {
    ElemComponentCache cache;
    std::vector<ConstElemNode*> tuples;
    char name[16];
    for (int i = 0; i < 4000; ++i) {
        std::snprintf(name, sizeof name, "C%06d", i);
        tuples.push_back(ev({name, "r"}).newConstElemNode(cache));
    }
    // 4000 names and the one r that the tuples share.
    EXPECT_EQ(cache.size(), 4001);
    EXPECT_LT(cache.longestProbe(), 64);
    ConstElemNode* again = ev({"C001234", "r"}).newConstElemNode(cache);
    EXPECT_EQ(again->getComponent(0), tuples[1234]->getComponent(0));
    delete again;
    for (ConstElemNode* t : tuples) delete t;
}

}  // namespace
