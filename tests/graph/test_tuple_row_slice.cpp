// The slice of a set of pairs by their first component: the positions it
// gives are those the set's own search gives, for pairs in any order, first
// components split over several runs, and pairs the set lacks; elements
// without a set position, and first components that change at every step,
// leave the answer to the search.
#include <string>
#include <vector>

#include "graph/tuple_row_slice.h"
#include "plan_support.h"

namespace plantest {
namespace {

class RowSlices : public PlanFixture {
protected:
    // Positions the element on value `pos` of the set, as a loop does.
    static void put(ElemNameNode* e, ConstSetNode* set, int pos) {
        named_elem_set_current_value(e, set->getElemValue(pos), set, pos);
    }
};

TEST_F(RowSlices, PositionsAreThoseOfTheSearch) {
    // Rows a and b split into runs; second components not in the order of
    // the loop's set; d is no first component, w no second one.
    ConstSetNodeGeneral* pairs = setalg::setn({{"a", "x"}, {"b", "y"}, {"a", "z"}, {"c", "x"}, {"b", "x"}, {"a", "y"}});
    ConstSetNodeGeneral* firsts = setalg::set1({"c", "a", "d", "b"});
    ConstSetNodeGeneral* seconds = setalg::set1({"y", "w", "z", "x"});
    SetNameNode* F = dataSet("F", "c a d b");
    SetNameNode* S = dataSet("S", "y w z x");
    ElemNameNode* f = elem("f", F);
    ElemNameNode* s = elem("s", S);
    TupleRowSlice slice(*pairs);
    int found = 0;
    for (int i = 0; i < firsts->getnElem(); ++i) {
        put(f, firsts, i);
        for (int j = 0; j < seconds->getnElem(); ++j) {
            put(s, seconds, j);
            const ElemValue pair(firsts->getElemValue(i), seconds->getElemValue(j));
            const int searched = pairs->getElemPos(pair);
            const int sliced = slice.locate(f, s);
            EXPECT_EQ(sliced, searched < 0 ? TupleRowSlice::kAbsent : searched) << setalg::elem_text(pair);
            found += sliced >= 0;
        }
    }
    EXPECT_EQ(found, pairs->getnElem());
    EXPECT_EQ(slice.loads(), firsts->getnElem());

    // An element whose value has no set position is left to the search.
    named_elem_set_current_value(s, seconds->getElemValue(0), nullptr, 0);
    EXPECT_EQ(slice.locate(f, s), TupleRowSlice::kUnknown);
}

TEST_F(RowSlices, FirstComponentChangingAtEveryStepIsLeftToTheSearch) {
    // Two long rows, the first component alternating: loading a row per
    // look-up would cost a row's length each time.
    const int n = 4000;
    auto* pairs = new ConstSetNodeGeneral();
    auto* seconds = new ConstSetNodeGeneral();
    std::string items;
    for (int k = 0; k < n; ++k) {
        const std::string name = "c" + std::to_string(k);
        seconds->addElem(new ConstElemNodeValue(name.c_str()));
        items += name + " ";
    }
    for (const char* row : {"a", "b"})
        for (int k = 0; k < n; ++k) {
            auto* e = new ConstElemNodeGeneral();
            e->appendValueText(row);
            e->appendValueText(("c" + std::to_string(k)).c_str());
            pairs->addElem(e);
        }
    ConstSetNodeGeneral* firsts = setalg::set1({"a", "b"});
    ElemNameNode* f = elem("f", dataSet("F", "a b"));
    ElemNameNode* s = elem("s", dataSet("S", items));
    TupleRowSlice slice(*pairs);
    int unknown = 0;
    for (int k = 0; k < n; ++k) {
        put(s, seconds, k);
        for (int r = 0; r < 2; ++r) {
            put(f, firsts, r);
            const int p = slice.locate(f, s);
            if (p == TupleRowSlice::kUnknown)
                ++unknown;
            else
                EXPECT_EQ(p, r * n + k);
        }
    }
    EXPECT_GT(unknown, n);
    EXPECT_LT(slice.loads(), n);
}

}  // namespace
}  // namespace plantest
