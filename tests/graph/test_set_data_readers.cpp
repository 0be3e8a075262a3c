// Constant sets read from data statements.
#include "graph/const_set_sequence.h"
#include "graph/data_items.h"
#include "graph/set_algebra_support.h"
#include "io/value_stream.h"

namespace {

using namespace setalg;

class SetDataReaders : public SetAlgebra {};

ValueStream* data(const char* text) { return new ValueStream(text); }

TEST_F(SetDataReaders, ItemKindsOfTheStatementReader) {
    ValueStream* s = data("[1] a .. b");
    DataItems d = data_items_of(*s);
    ASSERT_EQ(d.count, 4);
    EXPECT_EQ(d.kinds[0], 1);
    EXPECT_EQ(d.kinds[1], 0);
    EXPECT_EQ(d.kinds[2], 2);
}

TEST_F(SetDataReaders, GeneralSets) {
    struct Case {
        int dim;
        const char* text;
        const char* elems;
    };
    const Case cases[] = {
        {1, "1 2 3", "(1) (2) (3)"},
        {1, "1 .. 4 7", "(1) (2) (3) (4) (7)"},
        {1, "3 1 3 2", "(3) (1) (2)"},
        {1, "5 .. 3", "(5) (4) (3)"},
        {2, "1 a 2 b", "(1,a) (2,b)"},
        {2, "1 a 2 b 1 a", "(1,a) (2,b)"},
        {1, "", ""},
    };
    for (const Case& c : cases) {
        ConstSetNodeGeneral* index = reinterpret_cast<ConstSetNodeGeneral*>(1);
        ConstSetNodeGeneral s(c.dim, *data(c.text), index);
        EXPECT_EQ(set_text(s), c.elems) << c.text;
        EXPECT_EQ(index, nullptr);
    }
    ConstSetNodeGeneral* index = nullptr;
    ConstSetNodeGeneral range(1, *data("1 .. 4 7"), index);
    EXPECT_EQ(range.getElemValue(0).getType(0), VT_INT);
    EXPECT_EQ(range.getElemValue(3).getType(0), VT_DOUBLE);  // range terms are doubles
}

TEST_F(SetDataReaders, IndexedGroupsKeepTheLastGroupOfEachIndex) {
    ConstSetNodeGeneral* index = nullptr;
    ConstSetNodeGeneral s(1, *data("[1] a b [2] c [1] d"), index);
    ASSERT_NE(index, nullptr);
    EXPECT_EQ(set_text(*index), "(1) (2)");
    EXPECT_EQ(set_text(s), "(2,c) (1,d)");

    ConstSetNodeGeneral t(1, *data("[3] 1 .. 3"), index);
    EXPECT_EQ(set_text(*index), "(3)");
    EXPECT_EQ(set_text(t), "(3,1) (3,2) (3,3)");
}

TEST_F(SetDataReaders, GeneralSetFailures) {
    ConstSetNodeGeneral* index = nullptr;
    EXPECT_STOPS(ConstSetNodeGeneral s(2, *data("1 a 2"), index), lit("<<TALVIK 22>> "));
    EXPECT_STOPS(ConstSetNodeGeneral s(1, *data("1 .."), index), lit("<<TALVIK 20>> "));
    EXPECT_STOPS(ConstSetNodeGeneral s(1, *data(".. 5"), index), lit("<<TALVIK 23>> "));
}

TEST_F(SetDataReaders, Sequences) {
    struct Case {
        const char* text;
        int count;
        double step;
    };
    const Case cases[] = {
        {"1 .. 10", 10, 1}, {"10 .. 1", 10, -1}, {"1 10 3", 4, 3}, {"1 .. 10 3", 10, 1}, {"1 2 3 4", 1, 3},
    };
    for (const Case& c : cases) {
        ConstSetNodeGeneral* index = nullptr;
        ConstSetNodeSequence* s = nullptr;
        capture([&] { s = new ConstSetNodeSequence(1, *data(c.text), index); });
        EXPECT_EQ(s->getnElem(), c.count) << c.text;
        EXPECT_EQ(static_cast<double>(s->stepTerm->getValue(0)), c.step) << c.text;
    }

    ConstSetNodeGeneral* index = nullptr;
    ConstSetNodeSequence* s = nullptr;
    std::string out = capture([&] { s = new ConstSetNodeSequence(1, *data("1 10 4"), index); });
    EXPECT_EQ(out, "<<TALVIK 35>> Warning: The last term 10 of sequence (1 .. 10) may not be included.\n");
    EXPECT_EQ(set_text(*s), "(1) (5) (9)");
    EXPECT_EQ(s->lastTerm->getValue(0).getType(), VT_DOUBLE);
    EXPECT_EQ(s->lastTerm->getValue(0).doubleValue(), 9.0);

    auto* fromItem = new ConstSetNodeSequence(0, *data("2 .. 4"));
    EXPECT_EQ(set_text(*fromItem), "(2) (3) (4)");
}

TEST_F(SetDataReaders, SequenceFailures) {
    ConstSetNodeGeneral* index = nullptr;
    EXPECT_STOPS(new ConstSetNodeSequence(1, *data("1 0 1"), index),
                 lit("<<TALVIK 36>> Sequence が空となっています.\n"));
    EXPECT_STOPS(new ConstSetNodeSequence(1, *data(".. 1 2"), index), lit("<<TALVIK 39>> "));
    EXPECT_STOPS(new ConstSetNodeSequence(1, *data("1 2"), index), lit("<<TALVIK 39>> "));
    EXPECT_STOPS(new ConstSetNodeSequence(2, *data("1 .. 3"), index), lit("<<TALVIK 37>> "));
}

TEST_F(SetDataReaders, Intervals) {
    ConstSetNodeGeneral* index = nullptr;
    auto* a = new ConstSetNodeInterval(1, *data("5 1"), index);
    EXPECT_EQ(capture([&] { a->describe(1, -1); }), "[1, 5]");
    EXPECT_EQ(a->lowerBound->getValue(0).getType(), VT_INT);
    EXPECT_EQ(a->upperBound->getValue(0).getType(), VT_INT);
    auto* b = new ConstSetNodeInterval(1, *data("1 5"), index);
    EXPECT_EQ(b->lowerBound->getValue(0).getType(), VT_DOUBLE);
    EXPECT_EQ(b->lowerBound->getValue(0).doubleValue(), 1.0);
    EXPECT_EQ(b->upperBound->getValue(0).doubleValue(), 5.0);
    EXPECT_EQ(b->lowerOpen + b->upperOpen, 0);
    EXPECT_EQ(index, nullptr);

    EXPECT_STOPS(new ConstSetNodeInterval(1, *data("1 5 9"), index), lit("<<TALVIK 30>> Invalid Data: need only lower&upper bound.\n"));
    EXPECT_STOPS(new ConstSetNodeInterval(1, *data("7"), index), lit("<<TALVIK 30>> Incomplete Data: need lower&upper bound.\n"));
    EXPECT_STOPS(new ConstSetNodeInterval(1, *data("1 .. 5"), index), lit("<<TALVIK 30>> Invalid Data: Dimension conflicts.\n"));
    EXPECT_STOPS(new ConstSetNodeInterval(2, *data("1 5"), index), lit("<<TALVIK 26>> "));
}

}  // namespace
