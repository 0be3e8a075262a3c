// The read accessors of the set-up tape: counts, operator codes, operands
// with their positions and coefficients, values of nodes and constants.
#include "expr/ad_tape.h"
#include "expr_fixture.h"

namespace {

using TapeAccessTest = ExprTest;

TEST_F(TapeAccessTest, CodesOperandsAndValues) {
    AD ad;
    PGVar* x = new PGVar("x", 2.0);
    PGVar* y = new PGVar("y", 3.0);
    PGExprName* p = named("p", entity(ProdEF_instance, {new PGVarArg(x, 1), new PGVarArg(y, 1)}));
    PGExprEntity* e = entity(SumEF_instance, {new PGExprArg(p, -1.0), new PGDoubleArg(4.0)});
    PGExprName* f = named("f", e);
    ad.entryFunction(f);
    ad.setup();
    ad.evalAllNodes();
    EXPECT_EQ(adVarCount(ad), 2);
    EXPECT_EQ(adNodeCount(ad), ad.nVar + ad.nExpr);
    EXPECT_EQ(adConstantBase(ad), 1);
    // The function's root: row function 0 stands for the last tape node.
    const int root = 0 - adConstantBase(ad) + adNodeCount(ad);
    EXPECT_EQ(root, ad.rootIndex(0));
    const int sumNode = ad.nVar + e->order;
    EXPECT_EQ(adOpcode(ad, sumNode), 4);
    ASSERT_EQ(adOperandCount(ad, sumNode), 2);
    // A named expression is a one-term sum over its definition.
    const int name = adOperands(ad, sumNode)[0];
    EXPECT_EQ(adOpcode(ad, name), 4);
    ASSERT_EQ(adOperandCount(ad, name), 1);
    const int prodNode = adOperands(ad, name)[0];
    EXPECT_EQ(adOpcode(ad, prodNode), 7);
    EXPECT_EQ(adOperands(ad, prodNode)[1], 1);
    EXPECT_EQ(adOperandSlots(ad, prodNode)[1], 1);
    EXPECT_EQ(adCoefficients(ad, sumNode)[0], -1.0);
    EXPECT_EQ(adOperandSlots(ad, sumNode)[0], 0);
    const int k = adOperands(ad, sumNode)[1];
    EXPECT_GE(k, adNodeCount(ad));  // a constant
    EXPECT_EQ(adValue(ad, k), 4.0);
    EXPECT_EQ(adValue(ad, 0), 2.0);
    EXPECT_DOUBLE_EQ(adValue(ad, prodNode), 6.0);
    // Variables have no operator and no operands.
    EXPECT_EQ(adOperandCount(ad, 0), 0);
    EXPECT_EQ(adOperands(ad, 1), nullptr);
    EXPECT_EQ(adOpcode(ad, root), 4);
}

}  // namespace
