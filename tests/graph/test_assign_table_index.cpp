// Assignment tables built from an index area whose element runs over a
// product set.
#include "declared_set_support.h"
#include "graph/set_entity_node.h"

namespace {

using setalg::elem_text;
using setalg::setn;

using AssignTableIndex = dset::DeclaredSets;

TEST_F(AssignTableIndex, ElementOverAProductSetJoinsItsTwoProjections) {
    SetNameNode* I = valued("I", {"1"});
    SetNameNode* J = valued("J", {"x"});
    ElemNameNode* k = elem("k", new SetEntityNode(theOps.dprodSet, I, nullptr, J, nullptr));
    AssignTable t(new IndexArea(k));
    ASSERT_EQ(t.nEntries, 2);
    EXPECT_EQ(t.compElem[0], k);
    EXPECT_EQ(t.compElem[1], k);
    EXPECT_EQ(t.offset[0], 0);
    EXPECT_EQ(t.offset[1], 1);
    t.rebuild("T", setn({{"2", "y"}}));
    EXPECT_EQ(dset::value_of(I), "(1) (2)");
    EXPECT_EQ(dset::value_of(J), "(x) (y)");
    EXPECT_EQ(elem_text(k->getElemValue()), "2,y");
    EXPECT_EQ(t.assigned[0] + t.assigned[1], 2);
    t.cancelAll();
    EXPECT_EQ(dset::value_of(I), "(1)");
    EXPECT_EQ(dset::value_of(J), "(x)");
}

}  // namespace
