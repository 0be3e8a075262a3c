// Messages that show model objects: conditions and index-area dimensions
// print through the graph's own printers.
#include <cstdio>
#include <string>

#include "declared_set_support.h"
#include "graph/ef_operators.h"
#include "graph/plain_area_cond.h"
#include "runtime/msg.h"

namespace {

// Checks that message texts can embed what graph objects tell about themselves: a condition's
// short print and the dimension of an index area. The fixture switches messages to English for the
// comparisons and back to Japanese before the base teardown.
class MessageModelObjects : public dset::DeclaredSets {
protected:
    void SetUp() override {
        dset::DeclaredSets::SetUp();
        set_message_language(MessageLanguage::English);
    }
    void TearDown() override {
        set_message_language(MessageLanguage::Japanese);
        dset::DeclaredSets::TearDown();
    }
};

TEST_F(MessageModelObjects, ConditionAndAreaDimensionsAppearInTheText) {
    SetNameNode* S = valued("S", {"1", "2"});
    ElemNameNode* i = elem("i", S);
    ElemNameNode* j = elem("j", S);
    PlainAreaCondElemAndSet in(theOps.belongTo, S, nullptr, i);
    // The expected text is built from the condition's own print, so the test doesn't fix its
    // wording; an empty print would make the comparison say nothing.
    const std::string brief = dset::capture([&] { in.print(1); });
    ASSERT_FALSE(brief.empty());
    EXPECT_EQ(dset::capture([&] { message2(108, &in); }),
              "<<TALVIK 108>> ERROR in check(): condition is not satisfied." + brief + "' is not satisfied.\n");

    IndexArea one(i);
    // One factor against two gives the dimensions 1 and 2 below.
    IndexArea two(new ElemEntityNode(theOps.dprodElem, i, j));
    EXPECT_EQ(dset::capture([&] { message4(76, "q", &one, &two); }),
              "<<TALVIK 76>> Index dimension error in assignment to object \"q\".\n\tDefined on index set 1 \n"
              "\tbut try to assign a value with index of dimension 2.\n");
}

}  // namespace
