// A declared area records the defining areas that made it take new tuples.
#include "declared_set_support.h"

namespace dset {
namespace {

using AreaReferrers = DeclaredSets;

TEST_F(AreaReferrers, AutoAssignmentRegistersTheDefiningAreaOnce) {
    SetNameNode* I = valued("I", {"1"});
    SetNameNode* J = valued("J", {"1", "2"});
    ElemNameNode* i = elem("i", I);
    ElemNameNode* j = elem("j", J);
    SetNameNode* S = indexed("S", i);
    S->assign(j, set1({"a"}), nullptr);
    ASSERT_NE(S->defs.record(1)->table, nullptr);  // J does not lie within I
    IndexArea* declared = S->defs.getDeclaredArea();
    IndexArea* defining = S->defs.record(1)->definingArea;
    ASSERT_EQ(declared->referrerCount, 1);
    EXPECT_EQ(declared->referrers[0], defining);

    // Registering again keeps one entry; another area is added behind it.
    declared->addUniqueRef(defining);
    auto* other = new IndexArea(j);
    declared->addUniqueRef(other);
    declared->addUniqueRef(nullptr);
    ASSERT_EQ(declared->referrerCount, 2);
    EXPECT_EQ(declared->referrers[1], other);
}

TEST_F(AreaReferrers, NoTableNoReferrer) {
    SetNameNode* I = valued("I", {"1", "2"});
    SetNameNode* J = valued("J", {"1"});
    SetNameNode* S = indexed("S", elem("i", I));
    S->assign(elem("j", J), set1({"a"}), nullptr);
    ASSERT_EQ(S->defs.record(1)->table, nullptr);
    EXPECT_EQ(S->defs.getDeclaredArea()->referrerCount, 0);
}

}  // namespace
}  // namespace dset
