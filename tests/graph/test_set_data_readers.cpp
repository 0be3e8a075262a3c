// Constant sets read from data statements.
#include "graph/const_set_sequence.h"
#include "graph/data_items.h"
#include "graph/set_algebra_support.h"
#include "io/value_stream.h"
#include "runtime/msg.h"

namespace {

using namespace setalg;

// Checks how general, sequence and interval sets are built from data, either text read through a
// ValueStream or items arranged by HandItems. The constructors take a dimension, the data and, in
// most calls, an index pointer by reference. Bracketed items become a prefix of the elements that
// follow them and are collected in a set handed back through that pointer, while plain data leave
// it null. Messages are matched by number, and by their detail line where the switch is on.
class SetDataReaders : public SetAlgebra {
protected:
    // The detail lines after a message print only while the switch is on.
    void TearDown() override {
        // Tear-down also runs after a failed ASSERT has ended a test early, so a switch left at 1
        // cannot change the messages of the next test.
        set_message_detail_switch(0);
        SetAlgebra::TearDown();
    }
};

ValueStream* data(const char* text) { return new ValueStream(text); }

// Items made by hand, for arrangements that the statement reader itself
// rejects or expands before a set sees them: ".." is a range marker, "[x]"
// a bracketed item, anything else a plain value.
struct HandItems {
    // The two vectors run in parallel: kinds[n] tells whether items[n] is plain (0), bracketed (1)
    // or a range marker (2). The view holds raw pointers into them, so the object must outlive the
    // use of its view, and a copy would still point at the source's storage.
    std::vector<ConstElemNode*> items;
    std::vector<unsigned char> kinds;
    DataItems view;

    HandItems(std::initializer_list<const char*> texts) {
        for (const char* t : texts) {
            std::string s(t);
            if (s == "..") {
                items.push_back(new ConstElemNodeValue("..."));
                kinds.push_back(2);
            } else if (s.size() > 2 && s.front() == '[') {
                // The brackets are cut off: "[7]" has three characters, so one character from
                // position 1 leaves "7". The size test sends "[]" to the plain branch, so no empty
                // bracketed item can arise.
                items.push_back(new ConstElemNodeValue(s.substr(1, s.size() - 2).c_str()));
                kinds.push_back(1);
            } else {
                items.push_back(new ConstElemNodeValue(t));
                kinds.push_back(0);
            }
        }
        // The pointers are taken only after the loop, because push_back may move the storage of
        // either vector.
        view.count = static_cast<int>(items.size());
        view.items = items.data();
        view.kinds = kinds.data();
    }
};

TEST_F(SetDataReaders, ItemKindsOfTheStatementReader) {
    DataItems d = data_items_of(*data("[1] a b"));
    ASSERT_EQ(d.count, 3);
    EXPECT_EQ(d.kinds[0], 1);
    EXPECT_EQ(d.kinds[1], 0);
    // A statement that is exactly first .. last keeps its marker.
    d = data_items_of(*data("1 .. 10;"));
    // The three items are 1, the marker and 10; the values between are not filled in yet.
    ASSERT_EQ(d.count, 3);
    EXPECT_EQ(d.kinds[1], 2);
}

TEST_F(SetDataReaders, GeneralSets) {
    struct Case {
        int dim;
        const char* text;
        const char* elems;
    };
    // A repeated element keeps its first place, so 3 1 3 2 gives 3 1 2. With dimension 2 the
    // values are taken in pairs: six values make three tuples, and the third repeats (1,a) and is
    // dropped.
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
        // A made-up non-null address, never to be followed. Only with such a start does the later
        // null check show that the constructor itself writes the pointer.
        ConstSetNodeGeneral* index = reinterpret_cast<ConstSetNodeGeneral*>(1);
        ConstSetNodeGeneral s(c.dim, *data(c.text), index);
        EXPECT_EQ(set_text(s), c.elems) << c.text;
        EXPECT_EQ(index, nullptr);
    }
}

TEST_F(SetDataReaders, RangesFromTheStatementReader) {
    // Expanded by the statement reader ("1 .. 4 7") or kept as a range
    // statement and expanded by the set ("1 .. 4;"): the first term as read,
    // the terms after it doubles.
    const struct {
        const char* text;
        int items;
        const char* elems;
    } cases[] = {{"1 .. 4 7", 5, "(1) (2) (3) (4) (7)"}, {"1 .. 4;", 3, "(1) (2) (3) (4)"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        ConstSetNodeGeneral* index = nullptr;
        ValueStream* d = data(c.text);
        // Five counts the expanded values 1 2 3 4 7, while three counts 1, the marker and 4.
        EXPECT_EQ(d->count, c.items);
        ConstSetNodeGeneral s(1, *d, index);
        EXPECT_EQ(set_text(s), c.elems);
        EXPECT_EQ(s.getElemValue(0).getType(0), VT_INT);
        EXPECT_EQ(s.getElemValue(3).getType(0), VT_DOUBLE);
    }
    // A marker without a value on both sides never reaches a set: the
    // statement reader stops first.
    ConstSetNodeGeneral* index = nullptr;
    for (const char* text : {"1 ..", "1 .. ;", ".. 5", ".. 1 2"}) {
        SCOPED_TRACE(text);
        EXPECT_STOPS(ConstSetNodeGeneral s(1, *data(text), index), lit("<<TALVIK 132>> "));
        EXPECT_STOPS(new ConstSetNodeSequence(1, *data(text), index), lit("<<TALVIK 132>> "));
    }
}

TEST_F(SetDataReaders, IndexedGroupsKeepTheLastGroupOfEachIndex) {
    ConstSetNodeGeneral* index = nullptr;
    // The second [1] group replaces the first, so a and b are gone and (1,d) comes after (2,c),
    // where it was read. The index set still lists 1 before 2.
    ConstSetNodeGeneral s(1, *data("[1] a b [2] c [1] d"), index);
    ASSERT_NE(index, nullptr);
    EXPECT_EQ(set_text(*index), "(1) (2)");
    EXPECT_EQ(set_text(s), "(2,c) (1,d)");

    // The pointer still holds the earlier index set; it is replaced by a new one, not added to.
    ConstSetNodeGeneral t(1, *data("[3] 1 .. 3"), index);
    EXPECT_EQ(set_text(*index), "(3)");
    EXPECT_EQ(set_text(t), "(3,1) (3,2) (3,3)");
}

TEST_F(SetDataReaders, GeneralSetFailures) {
    ConstSetNodeGeneral* index = nullptr;
    // Three values cannot be cut into pairs, as the last 2 has no partner.
    EXPECT_STOPS(ConstSetNodeGeneral s(2, *data("1 a 2"), index), lit("<<TALVIK 22>> "));
    // The statement reader rejects a marker at either end itself; a set
    // given such items stops too.
    HandItems tail({"1", ".."}), head({"..", "5"});
    // A marker at the end has no value to run to and one at the start none to run from, and each
    // case has its own message.
    EXPECT_STOPS(ConstSetNodeGeneral s(1, tail.view, index), lit("<<TALVIK 20>> "));
    EXPECT_STOPS(ConstSetNodeGeneral s(1, head.view, index), lit("<<TALVIK 23>> "));
    // Marker items that reach the set are expanded there.
    HandItems range({"1", "..", "4", "7"});
    ConstSetNodeGeneral s(1, range.view, index);
    EXPECT_EQ(set_text(s), "(1) (2) (3) (4) (7)");
    // The index value goes before each expanded term, so data of dimension 1 give tuples of two
    // components.
    HandItems indexed({"[9]", "1", "..", "3"});
    ConstSetNodeGeneral t(1, indexed.view, index);
    EXPECT_EQ(set_text(t), "(9,1) (9,2) (9,3)");
}

TEST_F(SetDataReaders, Sequences) {
    struct Case {
        const char* text;
        int count;
        double step;
    };
    // In 1 2 3 4 the third value is the step and the fourth is not used: from 1 a step of 3 leads
    // to 4, past the last value 2, so one term remains.
    const Case cases[] = {
        {"1 .. 10;", 10, 1}, {"10 .. 1;", 10, -1}, {"1 10 3", 4, 3}, {"1 2 3 4", 1, 3},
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

    auto* fromItem = new ConstSetNodeSequence(0, *data("2 .. 4;"));
    EXPECT_EQ(set_text(*fromItem), "(2) (3) (4)");

    // A fourth item after first .. last is not read.
    HandItems four({"1", "..", "10", "3"});
    auto* fourth = new ConstSetNodeSequence(1, four.view, index);
    // A step of 3 would have given the four terms 1 4 7 10; ten terms show a step of 1.
    EXPECT_EQ(fourth->getnElem(), 10);
    // A bracketed item prefixes the terms.
    HandItems prefixed({"[7]", "1", "..", "3"});
    auto* withIndex = new ConstSetNodeSequence(1, prefixed.view, index);
    ASSERT_NE(index, nullptr);
    EXPECT_EQ(set_text(*index), "(7)");
    // The prefix 7 and the term itself make two components, although the set was built with
    // dimension 1.
    EXPECT_EQ(withIndex->firstTerm->getDim(), 2);
}

TEST_F(SetDataReaders, SequenceFailures) {
    ConstSetNodeGeneral* index = nullptr;
    // Needed for the patterns below that go on to a detail line; their ".*" covers whatever is
    // printed between the message number and that line.
    set_message_detail_switch(1);
    EXPECT_STOPS(new ConstSetNodeSequence(1, *data("1 0 1"), index),
                 lit("<<TALVIK 36>> ") + ".*" + lit("Sequence が空となっています.\n"));
    HandItems markerFirst({"..", "1", "2"});
    EXPECT_STOPS(new ConstSetNodeSequence(1, markerFirst.view, index), lit("<<TALVIK 39>> "));
    HandItems bracketInside({"1", "[2]", "3"});
    EXPECT_STOPS(new ConstSetNodeSequence(1, bracketInside.view, index),
                 lit("<<TALVIK 39>> ") + ".*" + lit("Invalid Data: Dimension conflicts or Element with bracket exists.\n"));
    // Without a marker the data must also give the step, so two plain values are not enough here.
    EXPECT_STOPS(new ConstSetNodeSequence(1, *data("1 2"), index), lit("<<TALVIK 39>> "));
    EXPECT_STOPS(new ConstSetNodeSequence(2, *data("1 .. 3;"), index), lit("<<TALVIK 37>> "));
}

TEST_F(SetDataReaders, Intervals) {
    ConstSetNodeGeneral* index = nullptr;
    // Bounds given high first are exchanged and stay ints, while b, given in rising order, holds
    // doubles. Code reading the bounds must accept both types.
    auto* a = new ConstSetNodeInterval(1, *data("5 1"), index);
    EXPECT_EQ(capture([&] { a->describe(1, -1); }), "[1, 5]");
    EXPECT_EQ(a->lowerBound->getValue(0).getType(), VT_INT);
    EXPECT_EQ(a->upperBound->getValue(0).getType(), VT_INT);
    auto* b = new ConstSetNodeInterval(1, *data("1 5"), index);
    set_message_detail_switch(1);
    EXPECT_EQ(b->lowerBound->getValue(0).getType(), VT_DOUBLE);
    EXPECT_EQ(b->lowerBound->getValue(0).doubleValue(), 1.0);
    EXPECT_EQ(b->upperBound->getValue(0).doubleValue(), 5.0);
    // Data carry no open flags, so both ends are closed.
    EXPECT_EQ(b->lowerOpen + b->upperOpen, 0);
    EXPECT_EQ(index, nullptr);

    EXPECT_STOPS(new ConstSetNodeInterval(1, *data("1 5 9"), index), lit("<<TALVIK 30>> ") + ".*" + lit("Invalid Data: need only lower&upper bound.\n"));
    EXPECT_STOPS(new ConstSetNodeInterval(1, *data("7"), index), lit("<<TALVIK 30>> ") + ".*" + lit("Incomplete Data: need lower&upper bound.\n"));
    HandItems marker({"1", "..", "5"});
    EXPECT_STOPS(new ConstSetNodeInterval(1, marker.view, index), lit("<<TALVIK 30>> ") + ".*" + lit("Invalid Data: Dimension conflicts.\n"));
    // The group [1] has a single value when [2] begins, and this stops the construction even
    // though the second group is complete.
    HandItems cut({"[1]", "2", "[2]", "3", "4"});
    EXPECT_STOPS(new ConstSetNodeInterval(1, cut.view, index), lit("<<TALVIK 30>> ") + ".*" + lit("Incomplete Data: need lower&upper bound.\n"));
    HandItems groups({"[1]", "2", "1", "[2]", "3", "4"});
    auto* last = new ConstSetNodeInterval(1, groups.view, index);
    EXPECT_EQ(set_text(*index), "(1) (2)");
    EXPECT_EQ(elem_text(last->lowerBound), "2,4");  // the later group: its second value is the lower bound
    EXPECT_STOPS(new ConstSetNodeInterval(2, *data("1 5"), index), lit("<<TALVIK 26>> "));
}

}  // namespace
